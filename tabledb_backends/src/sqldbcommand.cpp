// SQLDBCommand (sqldbcommand.h).
#include "sqldbcommand.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "dberrorbox.h"
#include "ixmalloc.h"
#include "ixprobe.h"
#include "xmem.h"

namespace
{
// Lets a null name be stored as an empty string; building a std::string from a null pointer is
// undefined.
const char* orEmpty(const char* text)
{
    return text ? text : "";
}

// A value block holds at most this many bytes: its length is 16 bits.
constexpr int kMaxValueBytes = 65535;
constexpr size_t kWorkBufferBytes = 65537;
} // namespace

SQLDBCommand& SQLDBCommand::instance()
{
    static SQLDBCommand* service = new SQLDBCommand; // lives until the process ends
    return *service;
}

SQLDBCommand::~SQLDBCommand()
{
    // The map owns its connections; the pointers given out by GetAdoDataBase are borrowed and must
    // not be deleted.
    for (auto& [name, db] : m_connections)
        delete db;
}

// A failed first open returns null but leaves its entry in the map. Later calls find that entry,
// try CheckConnect and return the object whatever comes of it, so a pointer that is not null does
// not prove there is a connection.
AdoDataBase* SQLDBCommand::findOrOpen(const char* database)
{
    std::string name = orEmpty(database);
    auto found = m_connections.find(name);
    if (found != m_connections.end())
    {
        AdoDataBase* db = found->second;
        if (db->IsConnected())
            return db;
        ixprobe::getInstance()->LevelPrintf(56, "CThread::GetAdoDataBase:在缓存中却没有连接上[%s]\r\n",
                                            name.c_str());
        db->CheckConnect();
        return db;
    }
    // Kept whatever the open does, so that a later call reconnects instead
    // of reporting again.
    AdoDataBase* db = new AdoDataBase;
    m_connections.emplace(name, db);
    db->Open(name.c_str());
    if (db->IsConnected())
        return db;
    DbErrorBox("数据库第一次就没有打开[%s]", name.c_str());
    return nullptr;
}

AdoDataBase* SQLDBCommand::GetAdoDataBase(const char* database)
{
    m_current = findOrOpen(database);
    return m_current;
}

// Numbers the pairs from 1 in the order they are first seen: a first pair gets 1, a second 2, and
// the first again 1. Keys are only added, so an id stays valid as an index into m_defs; 0 means no
// table. The connection is switched even when the table is null.
int SQLDBCommand::SetDbTable(const char* database, const char* table)
{
    m_current = findOrOpen(database);
    m_database = orEmpty(database);
    m_table = orEmpty(table);
    if (!database || !table)
    {
        m_tableId = 0;
        return 0;
    }
    std::string key = m_database + " " + m_table;
    std::lock_guard<xlock> hold(m_registry.lock);
    auto found = m_registry.ids.find(key);
    if (found != m_registry.ids.end())
    {
        m_tableId = found->second;
        return m_tableId;
    }
    m_tableId = int(m_registry.keys.size()) + 1;
    m_registry.keys.push_back(key);
    m_registry.ids.emplace(key, m_tableId);
    return m_tableId;
}

void SQLDBCommand::AddParameter(const char* name, int adoType, int size, int direction, VARIANT value)
{
    if (!m_current)
    {
        // The value was handed to this method, so what it holds must be freed here when there is
        // no connection to pass it to.
        VariantClear(&value);
        return;
    }
    m_current->AddParameter(name, DataTypeEnum(adoType), size, ParameterDirectionEnum(direction), value);
}

void SQLDBCommand::ClearParameters()
{
    if (m_current)
        m_current->ReleaseCommand();
}

// The id only picks the slot; the schema is read from the current connection, database and table.
// It must therefore be the id that SetDbTable gave last, or another table's definition would be
// kept under it.
SQLDBCommand::DefEntry* SQLDBCommand::GetDbDef(int tableId)
{
    if (tableId <= 0)
        return nullptr;
    if (size_t(tableId) < m_defs.size() && m_defs[size_t(tableId)].def)
        return &m_defs[size_t(tableId)];
    if (!m_current)
        return nullptr;
    auto def = std::make_unique<DatasetDataDef>();
    if (!m_current->_GetFieldType(*def, m_database.c_str(), m_table.c_str()))
        return nullptr;
    xmem stream(__FILE__, __LINE__, "SQLDBCommand::GetDbDef", 64, 64);
    if (!DatasetDataDefOper::WriteImage(stream, *def))
        return nullptr;
    xref<DbMemMgr> image(new DbMemMgr);
    if (!image->CreateBuf(uint32_t(stream.size())))
        return nullptr;
    std::memcpy(image->GetBuf(), stream.getBuf(), stream.size());
    // Ids index the vector directly, so slot 0 stays unused and skipped ids hold an empty entry
    // that is filled on first use. Growing may move the entries, so a returned pointer must not be
    // kept across a later call.
    if (m_defs.size() < size_t(tableId) + 1)
        m_defs.resize(size_t(tableId) + 1);
    m_defs[size_t(tableId)] = DefEntry{std::move(def), image};
    return &m_defs[size_t(tableId)];
}

xref<CSQLDBRecordsetInterface> SQLDBCommand::CallSQLParameter(const char* sql)
{
    // Failure comes back as a recordset carrying an error code and no definition, so callers look
    // at the error rather than for null. CreateRecordset relies on the test here, as it uses
    // m_current without checking.
    if (!m_current || !m_current->ExecuteText(sql))
        return xref<CSQLDBRecordsetInterface>(new SQLDBRecordset(nullptr, -1001));
    return CreateRecordset();
}

xref<CSQLDBRecordsetInterface> SQLDBCommand::CreateRecordset()
{
    AdoDataBase& db = *m_current;
    DefEntry* entry = GetDbDef(m_tableId);
    if (!entry)
    {
        db.CloseRecordset();
        return xref<CSQLDBRecordsetInterface>(new SQLDBRecordset(nullptr, -1003));
    }
    xref<SQLDBRecordset> result(new SQLDBRecordset(entry->image.get(), 0));
    int count = db.GetRecordCount();
    if (count < 0)
    {
        result->SetError(-1003);
        return xref<CSQLDBRecordsetInterface>(result.get());
    }
    const DatasetDataDef& def = *entry->def;
    ixprobe* probe = ixprobe::getInstance();
    ixmalloc* heap = ixmalloc::getInstance();
    std::vector<char> work(kWorkBufferBytes);
    // Marks the whole result with -1004 but does not stop the loop, so a recordset with this error
    // can still hold rows.
    auto failed = [&](const FieldDef* d, int r, int i, int length)
    {
        result->SetError(-1004);
        probe->LevelPrintf(56, "读表数据错误[%s][%d][%d][%d]\r\n", d->name, r, i, length);
    };
    for (int r = 0; r < count; ++r)
    {
        xref<DbMemMgr> row(new DbMemMgr);
        if (!row->CreateBuf(def.rowSize))
        {
            result->SetError(-1004);
            break;
        }
        char* bytes = row->GetBuf();
        for (size_t f = 0; f < def.fields.size(); ++f)
        {
            const FieldDef* d = def.fields[f];
            int i = int(f);
            char* at = bytes + d->offset;
            // A type the back-ends do not handle stays an empty value.
            int length = AdoFieldTypeLoaded(d->adoType) ? db.GetFieldSize(i) : 0;
            if (d->isInline)
            {
                if (length <= 0)
                    continue;
                // Never past the field's width: a longer value is cut.
                int got = std::min<int>(length, d->width);
                // With width 10 a value of 14 bytes has 10 bytes copied, yet the result is still
                // marked as failed: a cut value counts as an error here, whereas the file loader
                // only traces it.
                if (!db.GetFieldData(i, at, d->width, &got) || length > d->width)
                    failed(d, r, i, got);
                continue;
            }
            std::memset(work.data(), 0, work.size());
            int value = 0;
            if (length > 0)
            {
                int got = std::min(length, kMaxValueBytes);
                if (db.GetFieldData(i, work.data(), kMaxValueBytes, &got))
                {
                    value = std::clamp(got, 0, kMaxValueBytes);
                    if (length > kMaxValueBytes)
                        failed(d, r, i, value);
                }
                else
                    failed(d, r, i, 0);
            }
            // An empty value gets a block too, holding just its zero length. "abc" takes five
            // bytes, the 16-bit length 3 and then the letters, without a terminator being added.
            auto* block = static_cast<char*>(
                heap->allocate(size_t(value) + 2, 0, __FILE__, __LINE__, "SQLDBCommand::CreateRecordset"));
            if (!block)
            {
                failed(d, r, i, 0);
                continue;
            }
            uint16_t stored = uint16_t(value);
            std::memcpy(block, &stored, 2);
            if (value > 0)
                std::memcpy(block + 2, work.data(), size_t(value));
            // The slot in the row is eight bytes whatever the size of a pointer, so the address is
            // widened first. Such a row is valid only within this process, unlike the rows in a
            // cache file, which hold offsets.
            uint64_t address = uint64_t(reinterpret_cast<uintptr_t>(block));
            std::memcpy(at, &address, 8);
        }
        db.MoveNext();
        result->AddRow(row.get());
    }
    db.CloseRecordset();
    return xref<CSQLDBRecordsetInterface>(result.get());
}

bool SQLDBCommand::GetRecord(const char* sql)
{
    // Without a current connection this call and the edit and transaction calls below return
    // false, so a caller cannot tell that case from a failed operation.
    return m_current && m_current->GetRecord(sql);
}

int SQLDBCommand::GetEditRecordCount()
{
    return m_current ? m_current->GetEditRecordCount() : 0;
}

void SQLDBCommand::AddNew()
{
    if (m_current)
        m_current->AddNew();
}

bool SQLDBCommand::SetFieldData(int field, const void* data, int length)
{
    return m_current && m_current->SetFieldData(field, data, length);
}

bool SQLDBCommand::Update()
{
    return m_current && m_current->Update();
}

bool SQLDBCommand::BeginTrans()
{
    // Acts on whichever connection is current. Choosing another database before the commit or
    // rollback would send that call to the other connection and leave this transaction open.
    return m_current && m_current->BeginTrans();
}

bool SQLDBCommand::CommitTrans()
{
    return m_current && m_current->CommitTrans();
}

bool SQLDBCommand::RollbackTrans()
{
    return m_current && m_current->RollbackTrans();
}

void SQLDBCommand::ShowBuffers()
{
    DbMemMgrDebugShowBuffers();
}

void SQLDBCommand::ShowBufferCount()
{
    DbMemMgrDebugShowBufferCount();
}
