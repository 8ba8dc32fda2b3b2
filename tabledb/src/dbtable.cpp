// The table object (dbtable.h).
#include "dbtable.h"

#include <cstring>
#include <new>
#include <string>

#include "dataset.h"
#include "dbrow.h"
#include "dbset.h"
#include "ixcallback.h"
#include "ixprobe.h"
#include "tablecache_main.h"
#include "xvar.h"

// The single-thread guard, reporting the operation by its class.
#define DBTABLE_GUARD(name) DbCheckMainThread(__FILE__, __LINE__, "DbTable::" name)

namespace
{
// A key value as the driver and the sort search take it: integers at their
// stored bytes, texts as a NUL-terminated copy (a stored text need not end
// within its length).
struct KeyValue
{
    const void* value = nullptr;
    std::string text;

    KeyValue(const FieldDef* field, const char* data, uint16_t length)
    {
        if (!field || !data || length == 0)
            return;
        if (DbIsTextType(field->adoType))
        {
            text.assign(data, strnlen(data, length));
            value = text.c_str();
        }
        else
            value = data;
    }
};

FieldDef* fieldOf(DbTableDriver* driver, int column)
{
    if (!driver || column < 0 || size_t(column) >= driver->m_DataDef.fields.size())
        return nullptr;
    return driver->m_DataDef.fields[size_t(column)];
}

// The buffer of a value text, as large as any field's text may be.
constexpr int32_t kValueTextBytes = 10240;
} // namespace

DbTable::DbTable()
{
    DBTABLE_GUARD("DbTable");
}

DbTable::~DbTable()
{
    DBTABLE_GUARD("~DbTable");
    if (!m_pDriver)
        return;
    DbTableDriver* driver = m_pDriver;
    // Rows that only the table and this selection hold leave the table with
    // the last view of them; read-only rows never leave.
    if (driver->m_DbUseType != DBUSETYPE_BUF)
    {
        FieldDef* keyField = fieldOf(driver, int(driver->m_KeyColumn));
        DatasetDataOper oper;
        for (size_t i = 0; i < m_DbRows.size(); ++i)
        {
            // The rows lie anywhere: each one's count is asked for ahead.
            if (i + 8 < m_DbRows.size())
                __builtin_prefetch(m_DbRows[i + 8].get());
            const xref<DbMemMgr>& row = m_DbRows[i];
            // A row someone else holds stays: the driver would find more
            // than the slot, the selection and the accessor on it.
            if (!row || row->getref() != 2)
                continue;
            oper.Init(&driver->m_DataDef, row, driver->m_VarDataBuf, driver->m_DbUseType);
            uint16_t length = 0;
            char* data = oper.GetData(int(driver->m_KeyColumn), length);
            KeyValue key(keyField, data, length);
            // Held: the table's slot, this selection and the accessor.
            if (key.value)
                DbTableDriver::DeleteRowDataOper_Normal(key.value, row, driver, 3);
        }
    }
    driver->DelDbTable(this);
}

bool DbTable::bind(const char* dbName, const char* tableName)
{
    uint32_t tableNo = DbSet::GetTableNo(dbName, tableName);
    DbTableDriver* driver = tableNo ? DbSet::GetTableDriver(tableNo) : nullptr;
    if (!driver)
    {
        // Never left attached to the old table while naming a missing one.
        unbind();
        return false;
    }
    if (driver != m_pDriver.get())
    {
        if (m_pDriver)
            m_pDriver->DelDbTable(this);
        m_pDriver = driver;
        driver->AddDbTable(this);
    }
    return true;
}

void DbTable::unbind()
{
    if (!m_pDriver)
        return;
    m_pDriver->DelDbTable(this);
    m_pDriver = nullptr;
}

int DbTable::GetRowCount()
{
    return int(m_DbRows.size());
}

xref<CDBRowInterface> DbTable::GetDbRow(int column, const void* value)
{
    DBTABLE_GUARD("GetDbRow");
    if (!m_pDriver)
        return nullptr;
    xref<DbRow> row(new (std::nothrow) DbRow);
    if (!row)
        return nullptr;
    row->Attach(m_pDriver, column, value, 0);
    if (!row->IsValid())
        return nullptr;
    return xref<CDBRowInterface>(row.get());
}

xref<CDBRowInterface> DbTable::GetDbRow(int index)
{
    DBTABLE_GUARD("GetDbRow");
    if (!m_pDriver || index < 0 || size_t(index) >= m_DbRows.size())
        return nullptr;
    xref<DbRow> row(new (std::nothrow) DbRow);
    if (!row)
        return nullptr;
    // Selections are mostly read in order, from either end, and their rows
    // lie anywhere: the buffer objects of the rows 8 places on either way
    // are asked for now (both lines an object may span), and the records of
    // the rows 4 places on, whose objects were asked for before.
    const size_t at = size_t(index);
    for (size_t ahead : {at + 8, at - 8})
        if (ahead < m_DbRows.size())
            if (const char* object = reinterpret_cast<const char*>(m_DbRows[ahead].get()))
            {
                __builtin_prefetch(object);
                __builtin_prefetch(object + 63);
            }
    for (size_t ahead : {at + 4, at - 4})
        if (ahead < m_DbRows.size() && m_DbRows[ahead])
            __builtin_prefetch(m_DbRows[ahead]->GetBuf());
    row->Init(m_pDriver, m_DbRows[size_t(index)]);
    return xref<CDBRowInterface>(row.get());
}

bool DbTable::KeepRange(int start, int count)
{
    const int size = int(m_DbRows.size());
    if (start < 0 || count < 0 || start >= size)
        return false;
    if (count > size - start)
        count = size - start;
    m_DbRows.erase(m_DbRows.begin(), m_DbRows.begin() + start);
    m_DbRows.erase(m_DbRows.begin() + count, m_DbRows.end());
    return true;
}

bool DbTable::IsReady()
{
    return m_pDriver != nullptr;
}

void DbTable::SetRegName(const char* name)
{
    m_RegName = name ? name : "";
}

const char* DbTable::GetRegName()
{
    return m_RegName.c_str();
}

uint32_t DbTable::GetMyhascode()
{
    uint32_t code = 0;
    if (m_DbRows.empty() || !m_pDriver)
        return code;
    xref<DbRow> scratch(new (std::nothrow) DbRow);
    if (!scratch)
        return code;
    for (const xref<DbMemMgr>& row : m_DbRows)
    {
        scratch->Init(m_pDriver, row);
        scratch->GetMyhascode(&code);
    }
    return code;
}

void DbTable::UpdateTable()
{
    SendEvent(-2, nullptr);
}

void DbTable::SendEvent(int kind, CDBRowInterface* row)
{
    // By index over the live list: a listener may add or remove listeners
    // while it runs. Held meanwhile: a listener may let go of the last
    // reference to this very table object (its page item deleted).
    xref<DbTable> hold(this);
    for (size_t i = 0; i < m_Events.size(); ++i)
    {
        ixcallback* listener = m_Events[i];
        if (!listener)
            continue;
        listener->setId(1);
        listener->setObject(0, this);
        // A notice without a row clears the slot, so a listener never sees
        // the row of an earlier notice.
        listener->setObject(1, row);
        listener->setValue(xvar(kind));
        listener->run();
    }
}

uint8_t DbTable::GetFieldType(int column)
{
    FieldDef* field = fieldOf(m_pDriver, column);
    return field ? field->adoType : 0;
}

void DbTable::AddEvent(ixcallback* listener)
{
    for (ixcallback*& place : m_Events)
        if (!place)
        {
            place = listener;
            return;
        }
    m_Events.push_back(listener);
}

void DbTable::DelEvent(ixcallback* listener)
{
    for (ixcallback*& place : m_Events)
        if (place == listener)
        {
            place = nullptr;
            return;
        }
}

const char* DbTable::GetDbName()
{
    return m_pDriver ? m_pDriver->m_DbName.c_str() : "";
}

const char* DbTable::GetTableName()
{
    return m_pDriver ? m_pDriver->m_TableName.c_str() : "";
}

int DbTable::GetFieldCount()
{
    return m_pDriver ? int(m_pDriver->m_DataDef.fields.size()) : 0;
}

uint32_t DbTable::GetTableHascode()
{
    uint32_t code = 0;
    return m_pDriver ? m_pDriver->GetTableHascode(&code) : 0;
}

int DbTable::GetFieldIndex(const char* name)
{
    return m_pDriver ? DatasetDataDefOper::GetFieldIndex(name, m_pDriver->m_DataDef) : -1;
}

void DbTable::AppendDbRow(CDBRowInterface* row)
{
    DbMemMgr* record = row ? row->GetRowMem() : nullptr;
    if (record)
        m_DbRows.emplace_back(record);
}

void DbTable::ShowTableData()
{
    if (!m_pDriver)
        return;
    ixprobe* probe = ixprobe::getInstance();
    const std::vector<FieldDef*>& fields = m_pDriver->m_DataDef.fields;
    std::string line;
    for (FieldDef* field : fields)
        line.append("[").append(field ? field->name : "").append("] ");
    probe->trace("%s\n", line.c_str());
    xref<DbRow> scratch(new (std::nothrow) DbRow);
    if (!scratch)
        return;
    std::string text(size_t(kValueTextBytes), '\0');
    for (size_t i = 0; i < m_DbRows.size(); ++i)
    {
        scratch->Init(m_pDriver, m_DbRows[i]);
        line.clear();
        for (size_t f = 0; f < fields.size(); ++f)
        {
            scratch->GetDataToString(int(f), text.data(), kValueTextBytes);
            line.append("[").append(text.c_str()).append("] ");
        }
        probe->trace("%d->%s\n", int(i), line.c_str());
    }
}

bool DbTable::BindTable(const char* dbName, const char* tableName)
{
    if (bind(dbName, tableName))
        m_SortColumn = uint16_t(m_pDriver->m_KeyColumn);
    return IsReady();
}

int DbTable::findRow(DbMemMgr* record, CDBRowInterface* row)
{
    if (m_pDriver && m_SortColumn == m_pDriver->m_KeyColumn)
    {
        FieldDef* field = fieldOf(m_pDriver, m_SortColumn);
        uint16_t length = 0;
        char* data = row->GetData(m_SortColumn, &length);
        KeyValue key(field, data, length);
        if (field && key.value)
        {
            auto it = DbRowSort::GetDataInIndex2(m_DbRows, m_SortColumn, key.value, field->adoType,
                                                 &m_pDriver->m_DataDef, m_pDriver->m_VarDataBuf,
                                                 m_pDriver->m_DbUseType);
            if (it != m_DbRows.end() && it->get() == record)
                return int(it - m_DbRows.begin());
        }
        // A selection that is not in ascending key order (appended rows, a
        // descending sort) still holds the row somewhere: look from the front.
    }
    for (size_t i = 0; i < m_DbRows.size(); ++i)
        if (m_DbRows[i].get() == record)
            return int(i);
    return -1;
}

bool DbTable::DelDbRow(xref<CDBRowInterface> row)
{
    DbMemMgr* record = row && m_pDriver ? row->GetRowMem() : nullptr;
    if (!record)
        return false;
    int place = findRow(record, row);
    if (place < 0)
        return false;
    DbTableDriver* driver = m_pDriver;
    if (driver->m_DbUseType != DBUSETYPE_BUF)
    {
        uint16_t length = 0;
        char* data = row->GetData(int(driver->m_KeyColumn), &length);
        KeyValue key(fieldOf(driver, int(driver->m_KeyColumn)), data, length);
        // Held: the table's slot, this selection and the row object.
        if (key.value)
            DbTableDriver::DeleteRowDataOper_Normal(key.value, record, driver, 3);
    }
    m_DbRows.erase(m_DbRows.begin() + place);
    return true;
}

// Live updates.

bool DbTable::matchesConditions(CDBRowInterface* row)
{
    // Without groups every row matches, unless the last select failed.
    if (m_Groups.empty())
        return !m_bNoMatch;
    for (const DbConditionGroup& group : m_Groups)
    {
        bool holds = !group.empty();
        for (size_t i = 0; i < group.size() && holds; ++i)
        {
            uint16_t length = 0;
            const char* data = row->GetData(group[i].column, &length);
            holds = group[i].Test(data, length);
        }
        if (holds)
            return true;
    }
    return false;
}

bool DbTable::CheckDbRow(CDBRowInterface* row, bool testOnly)
{
    DBTABLE_GUARD("CheckDbRow");
    DbMemMgr* record = row && m_pDriver ? row->GetRowMem() : nullptr;
    if (!record)
        return false;
    bool matches = matchesConditions(row);
    if (testOnly)
        return matches;
    if (!matches)
    {
        for (size_t i = 0; i < m_DbRows.size(); ++i)
            if (m_DbRows[i].get() == record)
            {
                m_DbRows.erase(m_DbRows.begin() + long(i));
                break;
            }
        return false;
    }
    uint16_t length = 0;
    if (!row->GetData(m_SortColumn, &length))
        return true;
    if (findRow(record, row) < 0)
    {
        FieldDef* field = fieldOf(m_pDriver, m_SortColumn);
        DbRowSort::AddDbRow(&m_pDriver->m_DataDef, field ? field->adoType : 0, m_DbRows, record, m_SortColumn,
                            m_bDesc ? 1 : 0, m_pDriver->m_VarDataBuf, m_pDriver->m_DbUseType);
    }
    return true;
}

void DbTable::OnRowChanged(CDBRowInterface* row, int kind)
{
    if (kind == -1)
        kind = CheckDbRow(row, false) ? -1 : 2;
    SendEvent(kind, row);
}
