// The debugging object DBDebug (dbdebug.h). It keeps no state but the
// reload's keep-alive list.
//
// "Held by the set" means loaded: a table whose driver is not in the set's
// list is neither listed nor loaded for a listing, and is not reloaded.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "dataset.h"
#include "dbconvert.h"
#include "dbdebug.h"
#include "dbrow.h"
#include "dbset.h"
#include "dbtable.h"
#include "dbtabledriver.h"
#include "filedatainterface.h"
#include "ixprobe.h"
#include "qfxformat.h"
#include "qfxtrace.h"
#include "tablecache_main.h"
#include "xassert.h"

namespace
{
// Room for one value's text.
constexpr int kValueText = 1024;
// Room for one variable value read from the file.
constexpr int kValueBuffer = 65537;

// The loaded driver of the pair, null when the set holds none.
DbTableDriver* heldDriver(const char* database, const char* table)
{
    uint32_t tableNo = DbSet::GetTableNo(database, table);
    std::vector<DbTableDriver*>& list = DbTableDriverList();
    return tableNo != 0 && tableNo < list.size() ? list[tableNo] : nullptr;
}

void appendTitles(DbTableDriver* driver, CDBDebugInterface::TextList& titles)
{
    titles.emplace_back("引用计数");
    titles.emplace_back("序号");
    for (FieldDef* field : driver->m_DataDef.fields)
        titles.emplace_back(field ? field->name : "");
}

// One line to the trace and the same to the standard output.
void showLine(const std::string& text)
{
    ixprobe::getInstance()->Printf("%s", text.c_str());
    _qfxTraceStdout(text.data(), text.size());
}

// The rows _InitTableData wrote, referenced until the library unloads.
std::vector<xref<CDBRowInterface>>& keepAlive()
{
    static std::vector<xref<CDBRowInterface>> rows;
    return rows;
}
} // namespace

bool DBDebug::GetTableData(const char* database, const char* table, TextList& titles, TextRows& rows)
{
    xref<DbTableDriver> driver(heldDriver(database, table));
    if (!driver)
        return true;
    appendTitles(driver, titles);
    driver->ShowDbRows(rows);
    return true;
}

void DBDebug::GetTableFields(const char* database, const char* table, const char* where, TextList& titles,
                             TextRows& rows)
{
    if (!heldDriver(database, table))
        return;
    std::string sql = _qfxFormatStringA("SELECT * FROM %s WHERE %s", table ? table : "", where ? where : "");
    xref<DbTable> view(new (std::nothrow) DbTable);
    if (!view)
        return;
    view->Select(database, sql.c_str(), nullptr, true);
    xref<DbTableDriver> driver = view->GetDriver();
    if (!driver)
        return;
    appendTitles(driver, titles);
    const int fieldCount = int(driver->m_DataDef.fields.size());
    std::vector<char> text(kValueText);
    const int count = view->GetRowCount();
    for (int i = 0; i < count; ++i)
    {
        xref<CDBRowInterface> row = view->GetDbRow(i);
        if (!row)
            continue;
        DbMemMgr* block = row->GetRowMem();
        int refs = !block ? 0 : block->parent ? block->parent->getref() : block->getref();
        TextList cells;
        cells.push_back(_qfxFormatStringA("%d", refs));
        cells.push_back(_qfxFormatStringA("%d", i));
        for (int f = 0; f < fieldCount; ++f)
        {
            text[0] = '\0';
            row->GetDataToString(f, text.data(), kValueText);
            cells.emplace_back(text[0] ? text.data() : "NA");
        }
        rows.push_back(std::move(cells));
    }
}

void DBDebug::ShowTableData(const char* database, const char* table)
{
    const char* db = database ? database : "";
    const char* name = table ? table : "";
    xref<DbTableDriver> driver(heldDriver(database, table));
    if (!driver)
    {
        showLine(_qfxFormatStringA("ShowTableData:Start...%s,%s 没有数据...\n", db, name));
        return;
    }
    showLine(_qfxFormatStringA("ShowTableData:Start...%s,%s\n", db, name));
    DatasetDataDef& def = driver->m_DataDef;
    std::string line;
    for (FieldDef* field : def.fields)
        line.append("[").append(field ? field->name : "").append("] ");
    showLine(line + "\n");

    DatasetDataOper oper;
    std::vector<char> text(kValueText);
    int number = 0;
    for (size_t i = 0; i < driver->m_DbRowVector.size(); ++i)
    {
        DbMemMgr* row = driver->m_DbRowVector[i];
        if (!row)
            continue;
        // Counted before the accessor takes its own reference.
        int refs = row->getref();
        oper.Init(&def, row, driver->m_VarDataBuf, driver->m_DbUseType);
        line.clear();
        for (size_t f = 0; f < def.fields.size(); ++f)
        {
            uint16_t length = 0;
            char* data = oper.GetData(int(f), length);
            text[0] = '\0';
            if (data && length)
            {
                // A stored value need not end in a NUL; the conversion reads
                // texts up to one and dates at their 16 bytes.
                std::string value(data, length);
                value.resize(std::max<size_t>(size_t(length) + 1, 24), '\0');
                GetStrByDataType(text.data(), kValueText, def.fields[f]->adoType, value.data());
            }
            line.append("[").append(text.data()).append("] ");
        }
        showLine(_qfxFormatStringA("[this=%p][Ref=%d][%d]->%s\n", static_cast<void*>(row), refs, number,
                                   line.c_str()));
        ++number;
    }
    showLine(_qfxFormatStringA("ShowTableData:End...%s,%s\n\n", db, name));
}

void DBDebug::_InitTableData(const char* database, const char* table)
{
    if (!database || !table)
        return;
    uint32_t tableNo = DbSet::GetTableNo(database, table);
    const DbTableInfo* info = DbSet::GetTableInfo(tableNo);
    xref<DbTableDriver> driver(heldDriver(database, table));
    if (!info || !driver)
        return;
    xref<iAdoDataBase> db;
    DbGetFileDataInterface()->CreateAdoDataBase(db);
    if (!db)
        return;
    const char* folder = DbSet::GetAdoDbPath(tableNo);
    std::string path = _qfxFormatStringA("%s%s", folder ? folder : "", database);
    // Failures of the file or the record set leave nothing to read; the
    // reload goes on with what the record set delivers.
    db->OpenAccess(path.c_str());
    db->GetRecord(_qfxFormatStringA("SELECT * FROM %s", table).c_str());
    const int records = db->GetRecordCount();

    const DatasetDataDef& def = driver->m_DataDef;
    const size_t fieldCount = def.fields.size();
    const int keyIndex = int(driver->m_KeyColumn);
    if (size_t(keyIndex) >= fieldCount || !def.fields[size_t(keyIndex)])
        return;
    std::vector<char> scratch(std::max<uint32_t>(def.rowSize, 1));
    std::vector<char> buffer(kValueBuffer);

    // Reads field f of the current record: an inline value into the scratch
    // row at no more than its width, a variable one into the value buffer at
    // no more than a row's 16-bit count (the rest of the buffer stays zero, so
    // a cut text keeps its NUL). Answers the bytes and their count.
    auto readField = [&](size_t f, int size, int& length) -> char*
    {
        const FieldDef& field = *def.fields[f];
        char* into = buffer.data();
        int room = 0xFFFF;
        if (field.isInline)
        {
            into = scratch.data() + std::min<size_t>(field.offset, scratch.size());
            room = int(std::min<size_t>(field.width, scratch.size() - size_t(into - scratch.data())));
        }
        std::memset(into, 0, size_t(room) + (field.isInline ? 0 : 1));
        length = std::min(size, room);
        if (room <= 0 || !db->GetFieldData(int(f), into, room, length))
            return nullptr;
        return into;
    };

    for (int r = 0; r < records; ++r)
    {
        std::fill(scratch.begin(), scratch.end(), '\0');
        int keySize = db->GetFieldSize(keyIndex);
        int keyLength = 0;
        const char* key = keySize > 0 ? readField(size_t(keyIndex), keySize, keyLength) : nullptr;
        if (key)
        {
            xref<DbRow> row(new DbRow);
            row->Open(tableNo, keyIndex, key, 1);
            if (row->IsValid())
            {
                keepAlive().emplace_back(row.get());
                for (size_t f = 0; f < fieldCount; ++f)
                {
                    if (int(f) == keyIndex || !def.fields[f])
                        continue;
                    int size = db->GetFieldSize(int(f));
                    if (size <= 0)
                        continue;
                    xassert(kValueBuffer > size, "65537>bufsz", __FILE__, __LINE__);
                    int length = 0;
                    if (const char* value = readField(f, size, length))
                        row->SetData(int(f), value, length);
                }
            }
        }
        db->MoveNext();
    }
}

CDBDebugInterface* CDBDebugInterface::getInstance()
{
    return DbFetchInstance<DBDebug, CDBDebugInterface>("CDBDebugInterface");
}
