// Relation definitions in the database set and the relation tables of rows
// (dbrelate.h).
#include "dbrelate.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "dberrorbox.h"
#include "dbhash.h"
#include "dbrow.h"
#include "dbset.h"
#include "ixmalloc.h"
#include "ixprobe.h"
#include "xassert.h"

namespace
{
const char* orEmpty(const char* text)
{
    return text ? text : "";
}
} // namespace

// Definitions.

RelateInfo::RelateInfo(const char* relateName, const char* originDb, const char* originTable,
                       int originColumn, const char* relatedDb, const char* relatedTable, int relatedColumn)
    : kind(DBRELATE_PLAIN), name(orEmpty(relateName)), oriDbName(orEmpty(originDb)),
      oriTableName(orEmpty(originTable)), oriColumn(originColumn), relDbName(orEmpty(relatedDb)),
      relTableName(orEmpty(relatedTable)), relColumn(relatedColumn)
{
}

RelateInfo::RelateInfo(const char* relateName, const char* nameList) : name(orEmpty(relateName))
{
    SplitCommaList(nameList, names);
}

namespace
{
// The relations of a database's record; null, with a trace naming the
// operation, when the database has no record.
std::unordered_map<std::string, RelateInfo>* relationsOf(const char* database, const char* func)
{
    DbDataSource* record = DbSet::GetDataSource(database);
    if (!record)
    {
        ixprobe::getInstance()->trace("%s:数据库没有定义数据源[%s]\n", func, orEmpty(database));
        return nullptr;
    }
    return &record->relations;
}
} // namespace

bool DbSet::SetRelation(const char* name, const char* oriDb, const char* oriTable, int oriColumn,
                        const char* relDb, const char* relTable, int relColumn, bool reportConflict)
{
    if (!name)
        return false;
    auto* relations = relationsOf(oriDb, "DbSet::SetRelation");
    if (!relations)
        return false;
    if (relations->count(name) && reportConflict)
    {
        DbErrorBox("DbSet::SetRelation:名字冲突:[%s][%s]", name, oriDb);
        return false;
    }
    RelateInfo info(name, oriDb, oriTable, oriColumn, relDb, relTable, relColumn);
    info.reportConflict = reportConflict;
    (*relations)[name] = std::move(info);
    return true;
}

namespace
{
bool defineComposite(const char* name, const char* nameList, const char* database, int kind)
{
    const bool sum = kind == DBRELATE_SUM;
    const char* func = sum ? "DbSet::SetRelateSum" : "DbSet::SetRelateLink";
    if (!name)
        return false;
    auto* relations = relationsOf(database, func);
    if (!relations)
        return false;
    if (relations->count(name))
    {
        if (sum)
            DbErrorBox("DbSet::SetRelateSum:名字冲突:[%s]", name);
        else
            DbErrorBox("DbSet::SetRelateLink:名字冲突:[%s][%s]", name, database);
        return false;
    }
    RelateInfo info(name, nameList);
    info.kind = kind;
    relations->emplace(name, std::move(info));
    return true;
}
} // namespace

bool DbSet::SetRelateSum(const char* name, const char* nameList, const char* database)
{
    return defineComposite(name, nameList, database, DBRELATE_SUM);
}

bool DbSet::SetRelateLink(const char* name, const char* nameList, const char* database)
{
    return defineComposite(name, nameList, database, DBRELATE_LINK);
}

const RelateInfo* DbSet::GetRelateInfo(const char* name, const char* database)
{
    if (!name || !database)
        return nullptr;
    DbDataSource* record = GetDataSource(database);
    if (!record)
        return nullptr;
    auto found = record->relations.find(name);
    return found == record->relations.end() ? nullptr : &found->second;
}

// Allocation.

#define DBRELATE_ALLOCATOR(Class)                                                                            \
    void* Class::operator new(size_t size, const char* func) noexcept                                        \
    {                                                                                                        \
        return ixmalloc::getInstance()->allocate(size, 0, __FILE__, __LINE__, func);                         \
    }                                                                                                        \
    void Class::operator delete(void* block, const char*) noexcept                                           \
    {                                                                                                        \
        ixmalloc::getInstance()->free(block, __FILE__, __LINE__, #Class "::operator delete");                \
    }                                                                                                        \
    void Class::operator delete(void* block) noexcept                                                        \
    {                                                                                                        \
        ixmalloc::getInstance()->free(block, __FILE__, __LINE__, #Class "::operator delete");                \
    }

DBRELATE_ALLOCATOR(RelateData)
DBRELATE_ALLOCATOR(iRelateTable)

// Building.

namespace
{
// The relations being built now, outermost first, as (database, name), the
// relation tables building them, and the relations already reported during
// the outermost build.
struct RelateBuild
{
    std::vector<std::pair<std::string, std::string>> active;
    std::vector<iRelateTable*> tables;
    std::set<std::pair<std::string, std::string>> reported;
};

RelateBuild& currentBuild()
{
    static RelateBuild build;
    return build;
}

// Marks one relation as being built for its scope.
class BuildScope
{
public:
    BuildScope(iRelateTable* table, std::string database, std::string name)
    {
        currentBuild().active.emplace_back(std::move(database), std::move(name));
        currentBuild().tables.push_back(table);
    }
    ~BuildScope()
    {
        RelateBuild& build = currentBuild();
        build.active.pop_back();
        build.tables.pop_back();
        if (build.active.empty())
            build.reported.clear();
    }
    BuildScope(const BuildScope&) = delete;
    BuildScope& operator=(const BuildScope&) = delete;
};

// Whether the key lookup can take value as a key of the field: 4 bytes for
// a 32-bit key, 8 for a 64-bit one, a text ending in its only NUL. The
// lookup reads the value as the key's type, so a shorter value would be read
// past its end.
bool hasKeyForm(const FieldDef& key, const char* value, uint16_t length)
{
    switch (key.adoType)
    {
    case DBTYPE_INTEGER:
        return length == 4;
    case DBTYPE_BIGINT:
    case DBTYPE_NUMERIC:
        return length == 8;
    default:
        break;
    }
    if (DbIsTextType(key.adoType))
        return length > 0 && std::memchr(value, '\0', length) == value + length - 1;
    return false;
}

// Appends the rows of from at the front of to, in their order.
void prepend(std::vector<RelateRow>& to, const std::vector<RelateRow>& from)
{
    to.insert(to.begin(), from.begin(), from.end());
}
} // namespace

iRelateTable::~iRelateTable()
{
    if (m_OriRow && m_OriRow->relateTable == this)
        m_OriRow->relateTable = nullptr;
}

iRelateTable* iRelateTable::OfRow(DbMemMgr* row, DbTableDriver* table)
{
    if (!row || !table)
        return nullptr;
    iRelateTable* relate = row->relateTable;
    if (!relate)
    {
        relate = new ("DbRow::GetRelateTable") iRelateTable;
        if (!relate)
            return nullptr;
        row->relateTable = relate;
    }
    relate->SetOriDBRow(row, table);
    return relate;
}

void iRelateTable::SetOriDBRow(DbMemMgr* row, DbTableDriver* table)
{
    m_OriRow = row;
    m_OriTable = table;
}

const char* iRelateTable::GetDbName()
{
    return m_OriTable ? m_OriTable->m_DbName.c_str() : "";
}

const char* iRelateTable::GetTableName()
{
    return m_OriTable ? m_OriTable->m_TableName.c_str() : "";
}

int iRelateTable::GetRowCount()
{
    return m_Current ? int(m_Current->rows.size()) : 0;
}

namespace
{
xref<CDBRowInterface> rowHandle(DbTableDriver* table, DbMemMgr* row)
{
    if (!table || !row)
        return nullptr;
    xref<DbRow> handle(new DbRow);
    handle->Init(table, row);
    return xref<CDBRowInterface>(handle.get());
}
} // namespace

xref<CDBRowInterface> iRelateTable::GetDbRow(int index)
{
    if (!m_Current || index < 0 || size_t(index) >= m_Current->rows.size())
        return nullptr;
    const RelateRow& at = m_Current->rows[size_t(index)];
    return rowHandle(at.table, at.row);
}

xref<CDBRowInterface> iRelateTable::GetOriDBRow()
{
    return rowHandle(m_OriTable, m_OriRow);
}

bool iRelateTable::BindDbRow(int index, CDBRowInterface* handle)
{
    if (!m_Current || index < 0 || size_t(index) >= m_Current->rows.size())
        return false;
    const RelateRow& at = m_Current->rows[size_t(index)];
    DbRow* row = dynamic_cast<DbRow*>(handle);
    if (!row || !at.table || !at.row)
        return false;
    row->Rebind(at.table, at.row);
    return true;
}

int iRelateTable::GetRelatedRows(std::vector<xref<CDBRowInterface>>& rows)
{
    rows.clear();
    int count = GetRowCount();
    for (int i = 0; i < count; ++i)
        rows.push_back(GetDbRow(i));
    return int(rows.size());
}

bool iRelateTable::SelectRelate(const char* name)
{
    if (!name)
        return false;
    auto kept = m_Relations.find(name);
    if (kept != m_Relations.end())
    {
        m_Current = kept->second;
        return true;
    }
    xref<RelateData> built = SetRelate(name, false);
    if (!built)
        return false;
    m_Current = built;
    return true;
}

bool iRelateTable::ReSetRelate(const char* name)
{
    return SetRelate(name, true) != nullptr;
}

xref<RelateData> iRelateTable::SetRelate(const char* name, bool reset)
{
    const char* database = GetDbName();
    const RelateInfo* found = DbSet::GetRelateInfo(name, database);
    if (!found)
        return nullptr;
    // Copied: building may define nothing, but the record must not be read
    // through a pointer while other relations are built.
    const RelateInfo info = *found;
    RelateBuild& build = currentBuild();
    std::pair<std::string, std::string> key(database, info.name);
    if (std::find(build.active.begin(), build.active.end(), key) != build.active.end())
    {
        if (build.reported.insert(key).second)
            DbErrorBox("iRelateTable::SetRelate:关系循环引用[%s][%s]", info.name.c_str(), database);
        return xref<RelateData>(new ("iRelateTable::SetRelate") RelateData);
    }
    BuildScope scope(this, key.first, key.second);
    switch (info.kind)
    {
    case DBRELATE_SUM:
        return _SetRelateSum(info, reset);
    case DBRELATE_LINK:
        return _SetRelateLink(info, reset);
    default:
        return _SetRelate(info, reset);
    }
}

void iRelateTable::keep(const std::string& name, RelateData* set)
{
    m_Relations[name] = set;
}

void iRelateTable::forget(const std::string& name)
{
    m_Relations.erase(name);
}

xref<RelateData> iRelateTable::_SetRelate(const RelateInfo& info, bool reset)
{
    if (reset)
        forget(info.name);
    xref<RelateData> set(new ("iRelateTable::_SetRelate") RelateData);
    if (!set || !m_OriTable || !m_OriRow)
        return set;

    DatasetDataOper origin;
    origin.Init(&m_OriTable->m_DataDef, m_OriRow, m_OriTable->m_VarDataBuf, m_OriTable->m_DbUseType);
    uint16_t length = 0;
    const char* value = info.oriColumn >= 0 ? origin.GetData(info.oriColumn, length) : nullptr;
    if (!value || length == 0)
        return set;

    // The set's lookup shows its own box for a table it does not define.
    xref<DbTableDriver> related(
        DbSet::GetTableDriver(DbSet::GetTableNo(info.relDbName.c_str(), info.relTableName.c_str())));
    if (!related)
        return set;
    const std::vector<FieldDef*>& fields = related->m_DataDef.fields;
    if (info.relColumn < 0 || size_t(info.relColumn) >= fields.size() || !fields[size_t(info.relColumn)])
    {
        keep(info.name, set);
        return set;
    }

    if (uint32_t(info.relColumn) == related->m_KeyColumn)
    {
        if (hasKeyForm(*fields[size_t(info.relColumn)], value, length))
        {
            xref<DbMemMgr> row = related->GetDataFromMap(info.relColumn, value, false);
            if (row)
                set->rows.push_back({related, row});
        }
        keep(info.name, set);
        return set;
    }

    // Any other column: every row whose value has the origin value's size
    // and bytes, in slot order; through the column's index where it has
    // keys, else by walking every row.
    std::vector<DbMemMgr*> found;
    if (related->RowsHolding(info.relColumn, value, length, found))
    {
        set->rows.reserve(found.size());
        for (DbMemMgr* row : found)
            set->rows.push_back({related, row});
        keep(info.name, set);
        return set;
    }
    DatasetDataOper reader;
    for (size_t i = 0; i < related->m_DbRowVector.size(); ++i)
    {
        DbMemMgr* row = related->m_DbRowVector[i];
        if (!row)
            continue;
        reader.Init(&related->m_DataDef, row, related->m_VarDataBuf, related->m_DbUseType);
        uint16_t size = 0;
        const char* data = reader.GetData(info.relColumn, size);
        if (data && size == length && std::memcmp(data, value, length) == 0)
            set->rows.push_back({related, row});
    }
    keep(info.name, set);
    return set;
}

xref<RelateData> iRelateTable::_SetRelateSum(const RelateInfo& info, bool reset)
{
    if (reset)
        forget(info.name);
    xref<RelateData> set(new ("iRelateTable::_SetRelateSum") RelateData);
    if (!set)
        return set;
    for (const std::string& part : info.names)
    {
        xref<RelateData> sub = SetRelate(part.c_str(), reset);
        if (sub)
            prepend(set->rows, sub->rows);
    }
    keep(info.name, set);
    return set;
}

xref<RelateData> iRelateTable::_SetRelateLink(const RelateInfo& info, bool reset)
{
    if (reset)
        forget(info.name);
    xref<RelateData> set(new ("iRelateTable::_SetRelateLink") RelateData);
    if (!set)
        return set;
    std::vector<RelateRow> rows;
    if (!info.names.empty())
    {
        xref<RelateData> first = SetRelate(info.names.front().c_str(), reset);
        if (first)
            rows = first->rows;
        int level = 1;
        __RelateLink(info, level, rows, reset);
    }
    set->rows = std::move(rows);
    keep(info.name, set);
    return set;
}

void iRelateTable::__RelateLink(const RelateInfo& info, int& level, std::vector<RelateRow>& rows, bool reset)
{
    while (size_t(level) < info.names.size())
    {
        const char* name = info.names[size_t(level)].c_str();
        std::vector<RelateRow> next;
        for (const RelateRow& from : rows)
        {
            // The row's own relation table, as a handle on it would get it;
            // found without a handle, whose end could take a row nobody
            // else holds out of a writable table. One made here for an
            // intermediate row lives only while the walk holds it, unless
            // someone else holds it too.
            iRelateTable* relate = OfRow(from.row, from.table);
            if (!relate)
            {
                xassert(false, "0", __FILE__, __LINE__);
                return;
            }
            // A relation table that is building (this one, or one whose build
            // led here) is not held: its caller may hold no reference, and a
            // release would end it in the middle of its build.
            const std::vector<iRelateTable*>& building = currentBuild().tables;
            bool busy = std::find(building.begin(), building.end(), relate) != building.end();
            xref<iRelateTable> hold(busy ? nullptr : relate);
            xref<RelateData> sub = relate->SetRelate(name, reset);
            if (sub)
                prepend(next, sub->rows);
        }
        rows = std::move(next);
        ++level;
    }
}

std::vector<std::string> iRelateTable::KeptNames() const
{
    std::vector<std::string> names;
    for (const auto& [name, set] : m_Relations)
        names.push_back(name);
    return names;
}
