// Cached table pointers and paged tables.
#include "dbtableptr.h"

#include <algorithm>
#include <cstring>

#include "itemio.h"
#include "util/runtables.h"
#include "xmem.h"

namespace
{
// Column numbers handed to ItemIo::GetSomeDbRowBuf in exactly this order. kPairColumns puts 1
// after 4 and leaves out 5, so sorting or filling the gaps would change what is requested.
const uint8_t kPairColumns[] = {0, 2, 3, 4, 1, 6, 7};
const uint8_t kAidColumns[] = {2, 7, 10, 4, 8, 9, 11};
const uint8_t kInburstColumns[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};

// The values index the array in fixedTable. kFixedTables must stay last, as it is both the array's
// size and the bound of the release loop.
enum FixedTable
{
    kBuffer,
    kCountTrigger,
    kCanDoEd,
    kMapInfo,
    kFixedTables
};

// The fixed tables are never destroyed: the database may be gone before
// static destructors run. They are let go at the run's end (below).
xref<TBDATA::CDBTable>& fixedTable(FixedTable which)
{
    static xref<TBDATA::CDBTable>* tables = new xref<TBDATA::CDBTable>[kFixedTables];
    return tables[which];
}

// Opens the table on the first call and reuses it until the run's end. name matters only for that
// opening, so each enum value must always come with the same name. out is null when there is no
// table.
xref<TBDATA::CDBRow>& fixedRow(FixedTable which, const char* name, xref<TBDATA::CDBRow>& out, int keyColumn,
                               const void* keyValue)
{
    xref<TBDATA::CDBTable>& table = fixedTable(which);
    if (!table)
        table = new TBDATA::CDBTable("game.mdb", name, true);
    out = table ? table->GetDbRow(keyColumn, keyValue) : xref<TBDATA::CDBRow>();
    return out;
}
// Where the tables of a destroyed table pointer go: the static pointers are
// destroyed at exit, when the database may be gone already.
std::vector<std::map<int, xref<TBDATA::CDBTable>>>& keptTables()
{
    static auto& kept = *new std::vector<std::map<int, xref<TBDATA::CDBTable>>>();
    return kept;
}
} // namespace

// The string is the table name; the database is chosen in each GetTablePtr call. A pointer added
// here must also join the list in the run-end release below.
CDBTablePtr CDBTablePtr::eff_environeff("eff_environeff");
CDBTablePtr CDBTablePtr::eff_monstertype("eff_monstertype");
CDBTablePtr CDBTablePtr::eff_pickup_scale("eff_pickup_scale");
CDBTablePtr CDBTablePtr::eff_snd("eff_snd");
CDBTablePtr CDBTablePtr::eff_weapon_dunqi("eff_weapon_dunqi");
CDBTablePtr CDBTablePtr::effect_relation("effect_relation");
CDBTablePtr CDBTablePtr::effectdef("effectdef");
CDBTablePtr CDBTablePtr::subeffect_bind("subeffect_bind");
CDBTablePtr CDBTablePtr::subeffect_main("subeffect_main");
CDBTablePtr CDBTablePtr::subeffect_transform("subeffect_transform");
CDBTablePtr CDBTablePtr::attdef("attdef");
CDBTablePtr CDBTablePtr::parts_resistdef("parts_resistdef");
CDBTablePtr CDBTablePtr::statedef("statedef");
CDBTablePtr CDBTablePtr::SkillLev("SkillLev");

// sizeof gives the number of columns only because the elements are single bytes.
PageTable PageTable::Pair(6, "k_g_server.mdb", "Pair", kPairColumns, int(sizeof kPairColumns));
PageTable PageTable::Aid(5, "k_g_server.mdb", "Aid", kAidColumns, int(sizeof kAidColumns));
PageTable PageTable::Inburst(5, "k_g_server.mdb", "Inburst", kInburstColumns, int(sizeof kInburstColumns));

namespace
{
// At the run's end every process-wide table and row of this file goes: the
// next run opens its own on first use.
[[maybe_unused]] const bool releasedAtRunEnd = ksc::releaseAtRunEnd(
    []
    {
        // Listed by hand: a pointer missing here would not have its tables released at the run's
        // end.
        for (CDBTablePtr* ptr :
             {&CDBTablePtr::eff_environeff, &CDBTablePtr::eff_monstertype, &CDBTablePtr::eff_pickup_scale,
              &CDBTablePtr::eff_snd, &CDBTablePtr::eff_weapon_dunqi, &CDBTablePtr::effect_relation,
              &CDBTablePtr::effectdef, &CDBTablePtr::subeffect_bind, &CDBTablePtr::subeffect_main,
              &CDBTablePtr::subeffect_transform, &CDBTablePtr::attdef, &CDBTablePtr::parts_resistdef,
              &CDBTablePtr::statedef, &CDBTablePtr::SkillLev})
            ptr->ReleaseTables();
        // Only the references are dropped. The array stays, so fixedRow finds an empty slot and
        // opens the table again in the next run.
        for (int n = 0; n < kFixedTables; ++n)
            fixedTable(FixedTable(n)) = nullptr;
        keptTables().clear();
        for (PageTable* pages : {&PageTable::Pair, &PageTable::Aid, &PageTable::Inburst})
            pages->Clear();
    });
} // namespace

// Moves the tables into keptTables, so that they outlive this object and go with the run-end
// release. A pointer with no tables adds no entry.
CDBTablePtr::~CDBTablePtr()
{
    if (!m_tables.empty())
        keptTables().push_back(std::move(m_tables));
}

// The cache is searched by key alone, and dbName is read only on a miss. Whichever database first
// opened a key therefore answers for it until the tables are released, and a cached key may be
// asked for with a null dbName.
xref<TBDATA::CDBTable>& CDBTablePtr::GetTablePtr(xref<TBDATA::CDBTable>& out, int key, const char* dbName)
{
    auto found = m_tables.find(key);
    if (found != m_tables.end())
    {
        out = found->second;
        return out;
    }
    // A null name or one under three characters gives a null table. Nothing is cached, so a later
    // call with a usable name can still open it.
    if (!dbName || std::strlen(dbName) < 3)
    {
        out = nullptr;
        return out;
    }
    xref<TBDATA::CDBTable> table(new TBDATA::CDBTable(dbName, m_tableName.c_str(), true));
    m_tables[key] = table;
    out = table;
    return out;
}

// Opens or reuses the table through GetTablePtr, so the same key rule applies. A null table gives
// a null row.
xref<TBDATA::CDBRow>& CDBTablePtr::GetRowPtr(xref<TBDATA::CDBRow>& out, int key, int keyColumn,
                                              const void* keyValue, const char* dbName)
{
    xref<TBDATA::CDBTable> table;
    GetTablePtr(table, key, dbName);
    out = table ? table->GetDbRow(keyColumn, keyValue) : xref<TBDATA::CDBRow>();
    return out;
}

// This and the next three use the shared fixed tables in game.mdb, not m_tables or this object's
// table name.
xref<TBDATA::CDBRow>& CDBTablePtr::GetRowPtr_Buff(xref<TBDATA::CDBRow>& out, int keyColumn, const void* keyValue)
{
    return fixedRow(kBuffer, "buffer", out, keyColumn, keyValue);
}

xref<TBDATA::CDBRow>& CDBTablePtr::GetRowPtr_CountTrigger(xref<TBDATA::CDBRow>& out, int keyColumn,
                                                           const void* keyValue)
{
    return fixedRow(kCountTrigger, "CountTrigger", out, keyColumn, keyValue);
}

xref<TBDATA::CDBRow>& CDBTablePtr::GetRowPtr_CanDoEd(xref<TBDATA::CDBRow>& out, int keyColumn, const void* keyValue)
{
    return fixedRow(kCanDoEd, "CanDoEd", out, keyColumn, keyValue);
}

xref<TBDATA::CDBRow>& CDBTablePtr::GetRowPtr_MapInfo(xref<TBDATA::CDBRow>& out, int keyColumn, const void* keyValue)
{
    return fixedRow(kMapInfo, "MapInfo", out, keyColumn, keyValue);
}

// A page size below 1 becomes 1, because PageCount divides by it.
PageTable::PageTable(int pageSize, const char* database, const char* table, const uint8_t* columns, int columnCount)
    : m_pageSize(pageSize > 0 ? pageSize : 1), m_database(database ? database : ""), m_table(table ? table : ""),
      m_columns(columns), m_columnCount(columnCount)
{
}

// Removes at most the first three matches and passes over null rows. With first columns 7, 7, 2,
// 7, 7 and value 7, the rows 2 and 7 remain.
void PageTable::RemoveByInt(int value)
{
    int removed = 0;
    for (auto it = m_rows.begin(); it != m_rows.end() && removed < 3;)
        if (*it && (*it)->GetInt(0) == value)
        {
            // erase returns the following row, so the iterator must not be advanced as well.
            it = m_rows.erase(it);
            ++removed;
        }
        else
            ++it;
}

// Removes the first match only, unlike RemoveByInt.
void PageTable::RemoveByBigInt(const int64_t* key)
{
    if (!key)
        return;
    auto it = std::find_if(m_rows.begin(), m_rows.end(),
                           [&](const xref<TBDATA::CDBRow>& row) { return row && row->GetBigInt(0) == *key; });
    if (it != m_rows.end())
        m_rows.erase(it);
}

void PageTable::FindByInt(int value, std::vector<xref<TBDATA::CDBRow>>& out) const
{
    for (const xref<TBDATA::CDBRow>& row : m_rows)
    {
        // The limit counts what out already held: with two rows in it on entry, at most one is
        // added.
        if (out.size() >= 3)
            return;
        if (row && row->GetInt(0) == value)
            out.push_back(row);
    }
}

int PageTable::PageCount() const
{
    // Rounds up: 13 rows at 6 a page give (13 + 5) / 6 = 3 pages, and no rows give 0.
    return int((m_rows.size() + size_t(m_pageSize) - 1) / size_t(m_pageSize));
}

// Appends the page number, the page count and then that page's rows.
int PageTable::GetPage(xmem& out, int page)
{
    const int count = PageCount();
    // With no rows, the requested page number is written back unchanged with a count of 0. The
    // result is 0 although out has grown.
    if (count == 0)
    {
        out.addInt(uint32_t(page));
        out.addInt(0);
        return 0;
    }
    // Pages wrap round: of three pages, -1 gives page 2 and 3 gives page 0. This also keeps first
    // below the row count, so the subtraction below cannot wrap.
    if (page < 0)
        page = count - 1;
    else if (page >= count)
        page = 0;
    out.addInt(uint32_t(page));
    out.addInt(uint32_t(count));
    const size_t first = size_t(page) * size_t(m_pageSize);
    // The last page may be short: with 13 rows at 6 a page, page 2 starts at row 12 and has one
    // row.
    const int rows = int(std::min(size_t(m_pageSize), m_rows.size() - first));
    ItemIo::GetSomeDbRowBuf(out, m_rows.data() + first, rows, m_columns, m_columnCount, m_database.c_str(),
                            m_table.c_str());
    // The size of the whole buffer, including anything it held before the call.
    return int(out.size());
}

// Builds a new row object from the database and table names, keyed on column 0. The rows held in
// m_rows are neither searched nor changed.
xref<TBDATA::CDBRow>& PageTable::get(xref<TBDATA::CDBRow>& out, int key) const
{
    const int32_t k = key;
    out = new TBDATA::CDBRow(m_database.c_str(), m_table.c_str(), 0, &k, 0);
    return out;
}

// Like get, but with a 64-bit key on a column of the caller's choice. A null key gives a null row.
xref<TBDATA::CDBRow>& PageTable::getBigInt(xref<TBDATA::CDBRow>& out, const int64_t* key, int keyColumn) const
{
    out = key ? new TBDATA::CDBRow(m_database.c_str(), m_table.c_str(), keyColumn, key, 0) : nullptr;
    return out;
}
