// The selects of the table object (dbtable.h): a select text compiled into
// condition groups, candidates taken from the driver's indexes, the rows
// kept in order of the sort column.
#include <algorithm>
#include <cstring>
#include <new>

#include "dataset.h"
#include "dbhash.h"
#include "dbrow.h"
#include "dbsetservices.h"
#include "dbtable.h"
#include "ixprobe.h"
#include "tablecache_main.h"

namespace
{
// A timing section of the trace service around one select.
class Timing
{
public:
    explicit Timing(const char* text) : m_text(text)
    {
        ixprobe::getInstance()->BeginTiming("DbTable", __LINE__, text);
    }
    ~Timing() { ixprobe::getInstance()->EndTiming("DbTable", __LINE__, m_text); }
    Timing(const Timing&) = delete;
    Timing& operator=(const Timing&) = delete;

private:
    const char* m_text;
};

void traceFailure(const char* dbName, const char* sql, int code)
{
    ixprobe::getInstance()->LevelPrintf(56, "DbTable::Select:[%s][%s] err=%d\r\n", dbName ? dbName : "",
                                        sql ? sql : "", code);
}

// The index key of a condition's constant, as the driver keys the column;
// false when the column's index does not order the condition's operator
// (floating values have no keys; booleans key true as 1, above false, while
// they compare as -1 below 0; texts key by hash, so only equality).
bool indexKeyOf(const DbCondition& c, int64_t& key)
{
    switch (c.type)
    {
    case DBTYPE_SMALLINT:
        key = int16_t(c.value.i);
        break;
    case DBTYPE_INTEGER:
        key = int32_t(c.value.i);
        break;
    case DBTYPE_UNSIGNEDTINYINT:
        key = uint8_t(c.value.i);
        break;
    case DBTYPE_BIGINT:
    case DBTYPE_NUMERIC:
        key = c.value.i;
        break;
    case DBTYPE_BOOLEAN:
        if (c.op != DBOP_EQ)
            return false;
        key = c.value.i ? 1 : 0;
        break;
    default:
        if (!DbIsTextType(c.type) || c.op != DBOP_EQ)
            return false;
        key = int64_t(HashText(c.text.c_str()));
        break;
    }
    return c.op <= DBOP_LE;
}

// The composite key of an equality group, as the driver keys its rows;
// false when a column's kind has no key bytes.
bool compositeKeyOf(const DbConditionGroup& group, int64_t& key)
{
    uint32_t k = 0;
    for (const DbCondition& c : group)
    {
        unsigned char fed[8] = {};
        uint32_t count;
        switch (c.kind)
        {
        case DBKIND_UINT8:
            count = 1;
            break;
        case DBKIND_INT16:
            count = 2;
            break;
        case DBKIND_INT32:
            count = 4;
            break;
        case DBKIND_INT64:
            count = 8;
            break;
        case DBKIND_TEXT:
        {
            uint64_t h = HashText(c.text.c_str());
            std::memcpy(fed, &h, 8);
            MixKeyBytes(k, fed, 8);
            continue;
        }
        default:
            return false;
        }
        std::memcpy(fed, &c.value.i, count);
        MixKeyBytes(k, fed, count);
    }
    key = int64_t(uint64_t(k));
    return true;
}

// The composite index whose used places are exactly the group's columns in
// order; -1 when none is.
int compositeIndexOf(const DatasetDataDef& def, const DbConditionGroup& group)
{
    if (group.size() < 2 || group.size() > 10)
        return -1;
    for (const DbCondition& c : group)
        if (c.op != DBOP_EQ)
            return -1;
    for (size_t j = 0; j < def.indexes.size(); ++j)
    {
        const IndexDef* index = def.indexes[j];
        if (!index)
            continue;
        size_t used = 0;
        for (int16_t number : index->fields)
            if (number != -1)
                ++used;
        if (used != group.size())
            continue;
        bool fits = true;
        for (size_t i = 0; i < used && fits; ++i)
            fits = index->fields[i] == int16_t(group[i].column);
        if (fits)
            return int(j);
    }
    return -1;
}
// Whether the column index of a column orders its rows as the row sort
// does: integers and booleans are keyed by their value, texts by a hash and
// floating values not at all.
bool keysOrderValues(const DatasetDataDef& def, uint16_t column)
{
    if (column >= def.fields.size() || !def.fields[column])
        return false;
    switch (def.fields[column]->adoType)
    {
    case DBTYPE_BOOLEAN:
    case DBTYPE_UNSIGNEDTINYINT:
    case DBTYPE_SMALLINT:
    case DBTYPE_INTEGER:
    case DBTYPE_BIGINT:
    case DBTYPE_NUMERIC:
        return true;
    default:
        return false;
    }
}

// Rows found in ascending index order of the sort column, runs of one key
// starting at runs, put in the order sortRows gives them: later-found rows
// first among equals, so descending is the whole list reversed and
// ascending each run reversed.
void orderFoundRows(DbRowList& rows, const std::vector<size_t>& runs, bool desc)
{
    if (desc)
    {
        std::reverse(rows.begin(), rows.end());
        return;
    }
    for (size_t r = 0; r < runs.size(); ++r)
    {
        size_t end = r + 1 < runs.size() ? runs[r + 1] : rows.size();
        std::reverse(rows.begin() + std::ptrdiff_t(runs[r]), rows.begin() + std::ptrdiff_t(end));
    }
}

// Orders a select's rows by the sort column as inserting them one by one
// would: later-found rows first among equals.
void sortRows(DbTableDriver* driver, DbRowList& rows, uint16_t column, bool desc)
{
    FieldDef* field = column < driver->m_DataDef.fields.size() ? driver->m_DataDef.fields[column] : nullptr;
    DbRowSort::SortDbRows(&driver->m_DataDef, field ? field->adoType : 0, rows, column, desc ? 1 : 0,
                          driver->m_VarDataBuf, driver->m_DbUseType);
}
} // namespace

void DbTable::clearConditions(bool noMatch)
{
    m_Groups.clear();
    m_bNoMatch = noMatch;
}

int DbTable::_initSelectWords(const char* where)
{
    clearConditions(false);
    if (!m_pDriver)
    {
        clearConditions(true);
        return DBSELECT_BADCOLUMN;
    }
    std::vector<DbWhereGroup> words;
    SplitWhereWords(where, words);
    std::vector<DbConditionGroup> groups(words.size());
    for (size_t g = 0; g < words.size(); ++g)
    {
        const DbWhereGroup& group = words[g];
        if (group.size() < 3 || group.size() % 3 != 0)
        {
            clearConditions(true);
            return DBSELECT_BADWORDS;
        }
        groups[g].resize(group.size() / 3);
        for (size_t i = 0; i < group.size(); i += 3)
        {
            const DbWhereWord& name = group[i];
            int column = name.isOperator ? -1 : GetFieldIndex(name.text.c_str());
            int code = name.isOperator ? DBSELECT_BADWORDS
                       : column < 0    ? DBSELECT_BADCOLUMN
                                       : DbCompileCondition(column, GetFieldType(column), group[i + 1],
                                                            group[i + 2], groups[g][i / 3]);
            if (code != DBSELECT_OK)
            {
                clearConditions(true);
                return code;
            }
        }
    }
    m_Groups = std::move(groups);
    return DBSELECT_OK;
}

bool DbTable::compileWhere(const char* dbName, const char* sql, const char* where)
{
    int code = _initSelectWords(where);
    if (code == DBSELECT_OK)
        return true;
    traceFailure(dbName, sql, code);
    return false;
}

bool DbTable::applyOrder(const char* dbName, const char* sql, const DbSelectWords& words)
{
    if (words.orderColumn.empty())
        return true;
    int column = GetFieldIndex(words.orderColumn.c_str());
    if (column < 0)
    {
        clearConditions(true);
        traceFailure(dbName, sql, DBSELECT_BADCOLUMN);
        return false;
    }
    m_SortColumn = uint16_t(column);
    return true;
}

bool DbTable::testGroup(const DbConditionGroup& group, char* row, size_t proven)
{
    if (group.empty())
        return false;
    if (group.size() == 1 && proven == 0)
        return true;
    for (size_t i = 0; i < group.size(); ++i)
    {
        if (i == proven)
            continue;
        const DbCondition& c = group[i];
        uint16_t length = 0;
        const char* data = m_pDriver->FieldOfBytes(row, c.column, length);
        if (!c.Test(data, length))
            return false;
    }
    return true;
}

void DbTable::addRow(DbMemMgr* row, bool checkDuplicates)
{
    // A sorted select orders the rows once it has them all (sortRows).
    if (checkDuplicates && !m_Added.insert(row).second)
        return;
    m_DbRows.emplace_back(row);
}

bool DbTable::gatherGroup(const DbConditionGroup& group, bool checkDuplicates, int orderBy,
                          std::vector<size_t>* runs)
{
    DbTableDriver* driver = m_pDriver;
    DbRowSlots& slots = driver->m_DbRowVector;
    // Candidates are tested against every condition but one whose index key
    // is the very value compared (integers): composite keys and text keys
    // are hashes, and a boolean stored as neither word keys as false.
    size_t proven = kNoCondition;
    bool ordered = false;
    int64_t lastKey = 0;
    auto take = [&](DbIndexSet::iterator first, DbIndexSet::iterator last)
    {
        // Rows added to the selection do not change the index, so the range
        // stays valid. Candidates are tested on their bytes, when a condition
        // is left to test: only the rows taken get their views made.
        const bool tested = !(group.size() == 1 && proven == 0);
        for (auto it = first; it != last; ++it)
        {
            const uint32_t slot = it.slot();
            if (slots.IsEmpty(slot) || (tested && !testGroup(group, slots.RowBytes(slot), proven)))
                continue;
            if (ordered && (runs->empty() || it.key() != lastKey))
                runs->push_back(m_DbRows.size());
            lastKey = it.key();
            addRow(slots[slot], checkDuplicates);
        }
    };

    int composite = compositeIndexOf(driver->m_DataDef, group);
    int64_t key = 0;
    if (composite >= 0 && compositeKeyOf(group, key))
    {
        if (DbIndexSet* set = driver->_GetIndexesArray(composite))
        {
            auto range = set->equal_range(key);
            take(range.first, range.second);
            return false;
        }
    }
    for (size_t i = 0; i < group.size(); ++i)
    {
        const DbCondition& c = group[i];
        if (!indexKeyOf(c, key))
            continue;
        DbIndexSet* set = driver->_GetIndexDbRowArray(c.column);
        if (!set)
            continue;
        if (c.type != DBTYPE_BOOLEAN && !DbIsTextType(c.type))
            proven = i;
        ordered = runs && int(c.column) == orderBy && keysOrderValues(driver->m_DataDef, c.column);
        switch (c.op)
        {
        case DBOP_EQ:
        {
            auto range = set->equal_range(key);
            take(range.first, range.second);
            break;
        }
        case DBOP_GT:
            take(set->upper_bound(key), set->end());
            break;
        case DBOP_LT:
            take(set->begin(), set->lower_bound(key));
            break;
        case DBOP_GE:
            take(set->lower_bound(key), set->end());
            break;
        default: // DBOP_LE
            take(set->begin(), set->upper_bound(key));
            break;
        }
        return ordered;
    }
    // No condition an index serves: every row in slot order.
    for (size_t i = 0; i < slots.size(); ++i)
        if (!slots.IsEmpty(i) && testGroup(group, slots.RowBytes(i)))
            addRow(slots[i], checkDuplicates);
    return false;
}

bool DbTable::beginSelect(const char* dbName, const char* sql, DbSelectWords& words)
{
    m_DbRows.clear();
    clearConditions(false);
    SplitSelectWords(sql, words);
    if (!bind(dbName, words.table.c_str()))
        return false;
    m_SortColumn = uint16_t(m_pDriver->m_KeyColumn);
    m_bDesc = words.desc;
    return true;
}

bool DbTable::takeSavedResult(const char* dbName, const char* sql)
{
    if (!DbSaveSelect::IsOn() || m_pDriver->m_DbUseType != DBUSETYPE_BUF)
        return false;
    return DbSaveSelect::GetSaveSelectResult(dbName, sql, m_DbRows) >= 0;
}

void DbTable::Select(const char* dbName, const char* sql, CDBTableInterface* source, bool sort)
{
    DbCheckMainThread(__FILE__, __LINE__, "DbTable::Select");
    if (source)
    {
        Timing timing("DbTable::Select2");
        m_bLive = false;
        // The source may be this very object: its rows are copied first.
        auto* from = dynamic_cast<DbTable*>(source);
        DbRowList rows = from ? from->m_DbRows : DbRowList();
        DbTableDriver* fromDriver = from ? from->m_pDriver.get() : nullptr;
        DbSelectWords words;
        if (!beginSelect(dbName, sql, words))
            return;
        // The source's rows are read with this table's definition: another
        // table's rows would be read out of their layout.
        if (fromDriver != m_pDriver.get())
        {
            clearConditions(true);
            traceFailure(dbName, sql, DBSELECT_BADCOLUMN);
            return;
        }
        if (takeSavedResult(dbName, sql))
            return;
        if (words.where.empty() || words.where == "NOCOPY")
        {
            if (!applyOrder(dbName, sql, words) || words.where == "NOCOPY")
                return;
            for (const xref<DbMemMgr>& row : rows)
                if (row)
                    m_DbRows.push_back(row);
            return;
        }
        if (!compileWhere(dbName, sql, words.where.c_str()) || !applyOrder(dbName, sql, words))
            return;
        m_Added.clear();
        for (const DbConditionGroup& group : m_Groups)
            for (const xref<DbMemMgr>& row : rows)
                if (row && testGroup(group, row->GetBuf()))
                    addRow(row, true);
        m_Added.clear();
        if (sort)
            sortRows(m_pDriver, m_DbRows, m_SortColumn, m_bDesc);
        return;
    }

    m_bLive = true;
    Timing timing("DbTable::Select");
    DbSelectWords words;
    if (!beginSelect(dbName, sql, words) || takeSavedResult(dbName, sql))
        return;
    if (!words.where.empty() && words.where != "NOCOPY")
    {
        if (!compileWhere(dbName, sql, words.where.c_str()) || !applyOrder(dbName, sql, words))
            return;
        // A row two groups match is selected once.
        bool checkDuplicates = m_Groups.size() > 1;
        m_Added.clear();
        if (m_Groups.size() == 1 && sort)
        {
            // One group read through the sort column's index comes in its
            // order already.
            std::vector<size_t> runs;
            if (gatherGroup(m_Groups.front(), false, m_SortColumn, &runs))
                orderFoundRows(m_DbRows, runs, m_bDesc);
            else
                sortRows(m_pDriver, m_DbRows, m_SortColumn, m_bDesc);
            return;
        }
        for (const DbConditionGroup& group : m_Groups)
            gatherGroup(group, checkDuplicates);
        m_Added.clear();
        if (sort)
            sortRows(m_pDriver, m_DbRows, m_SortColumn, m_bDesc);
        return;
    }
    if (!applyOrder(dbName, sql, words) || words.where == "NOCOPY")
        return;
    DbTableDriver* driver = m_pDriver;
    m_DbRows.reserve(driver->GetRowCount());
    for (size_t i = 0; i < driver->m_DbRowVector.size(); ++i)
        if (DbMemMgr* row = driver->m_DbRowVector[i])
            addRow(row, false);
    if (sort)
        sortRows(driver, m_DbRows, m_SortColumn, m_bDesc);
}

void DbTable::SelectCmpFun(const char* dbName, const char* tableName, DbRowCmpFun compare, void* context,
                           CDBTableInterface* source)
{
    m_bLive = false;
    auto* from = source ? dynamic_cast<DbTable*>(source) : nullptr;
    DbRowList rows = from ? from->m_DbRows : DbRowList();
    DbTableDriver* fromDriver = from ? from->m_pDriver.get() : nullptr;
    m_DbRows.clear();
    if (!bind(dbName, tableName) || !compare)
        return;
    // Only rows of this table can be read with its definition.
    if (source && fromDriver != m_pDriver.get())
        return;
    DbTableDriver* driver = m_pDriver;
    xref<DbRow> scratch(new (std::nothrow) DbRow);
    if (!scratch)
        return;
    auto offer = [&](DbMemMgr* row)
    {
        scratch->Init(driver, row);
        if (compare(scratch.get(), context))
            m_DbRows.emplace_back(row);
    };
    if (source)
    {
        for (const xref<DbMemMgr>& row : rows)
            if (row)
                offer(row);
    }
    else
        for (size_t i = 0; i < driver->m_DbRowVector.size(); ++i)
            if (DbMemMgr* row = driver->m_DbRowVector[i])
                offer(row);
    // Unbound before it goes: the scratch object holds no row of its own, so
    // its release must not take a row that only the table holds out of it.
    scratch->Init(nullptr, nullptr);
}
