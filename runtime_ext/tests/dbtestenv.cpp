// The database of the DbManage tests (see dbtestenv.h), loaded once for the
// program.
#include "dbtestenv.h"

#include "tbdatafixture.h"

namespace dbtestenv
{
namespace
{
// Notes each table request and then lets the fake store answer it, so tests can check which folder
// was used and how often a table was read.
class RecordingDocStore : public tbdatafixture::FakeDocStore
{
public:
    bool GetDbTableData(const char* folder, const char* database, const char* table, int number,
                        bool definitionOnly) override
    {
        // Null names are stored as empty texts, since a std::string cannot be built from null. The
        // entry is written before the base class answers, so a request that fails is counted too.
        asked.emplace_back(table ? table : "", folder ? folder : "");
        return FakeDocStore::GetDbTableData(folder, database, table, number, definitionOnly);
    }
    // The folder the table was last asked for with; "<none>" when never.
    std::string folderOf(const std::string& table) const
    {
        // Searches from the newest entry back, so a table asked for twice gives the folder of the
        // later request.
        for (auto it = asked.rbegin(); it != asked.rend(); ++it)
            if (it->first == table)
                return it->second;
        return "<none>";
    }

    // Pairs of table and folder in the order of the requests, with repeats kept: folderOf relies
    // on the order and timesAsked on the repeats.
    std::vector<std::pair<std::string, std::string>> asked;
};

RecordingDocStore& docStore()
{
    // Made on first use and never deleted, so it stays valid for code that still runs while static
    // objects are destroyed.
    static RecordingDocStore* store = new RecordingDocStore;
    return *store;
}

} // namespace

FakeSqlSet& sqlSet()
{
    static FakeSqlSet* set = new FakeSqlSet;
    return *set;
}

namespace
{
tbdatafixture::TableBuilder itemsTable()
{
    // The columns must stand in the order of ItemField, because its values are used as column
    // indexes here and in the row lookups.
    tbdatafixture::TableBuilder t({{"id", DBTYPE_INTEGER, 4, true},
                                   {"name", DBTYPE_VARCHAR, 32, false},
                                   {"price", DBTYPE_INTEGER, 4, true}});
    // Ids 5 and 6 have no row. Name and price follow from the id: 7 gives "item7" and 700.
    for (int32_t id : {1, 2, 3, 4, 7})
        t.row().set(kId, id).text(kName, "item" + std::to_string(id)).set(kPrice, id * 100);
    return t;
}

tbdatafixture::TableBuilder codesTable()
{
    // The key is text here, so lookups pass "7" and not a pointer to an integer. The column order
    // must match CodeField.
    tbdatafixture::TableBuilder t({{"code", DBTYPE_VARCHAR, 16, false}, {"value", DBTYPE_INTEGER, 4, true}});
    t.row().text(cCode, "7").set(cValue, int32_t(70));
    t.row().text(cCode, "8").set(cValue, int32_t(80));
    return t;
}

// Loads TableCache once with the tables defined; the loaded rows stay held
// for the run.
class Environment : public testing::Environment
{
public:
    void SetUp() override
    {
        RecordingDocStore& store = docStore();
        store.tables.emplace(std::make_pair(std::string(kDb), std::string("items")), itemsTable());
        store.tables.emplace(std::make_pair(std::string(kDb), std::string("codes")), codesTable());
        // The store has to be filled and installed before the first CDBRow is made below, as the
        // rows are read through it.
        ASSERT_TRUE(tbdatafixture::installFakeDocStore(&store));
        static const char date[] = "2010-2-25";
        xservice::publish("CSQLDBSetInterface", static_cast<CSQLDBSetInterface*>(&sqlSet()), date);

        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        set->SetDBDriver("", kDb, "Access", "", "");
        // The key column set here must be the one the CDBRow lookups below name: kId for items,
        // cCode for codes.
        set->SetRowKey(kDb, "items", kId, DBUSETYPE_NORMAL);
        set->SetRowKey(kDb, "codes", cCode, DBUSETYPE_NORMAL);
        for (int32_t id : {1, 2, 3, 4, 7})
            m_keep.emplace_back(new TBDATA::CDBRow(kDb, "items", kId, &id, 0));
        // Only code "7" is held; "8" is in the table but gets no row object here.
        m_keep.emplace_back(new TBDATA::CDBRow(kDb, "codes", cCode, "7", 0));
        for (const xref<TBDATA::CDBRow>& row : m_keep)
            ASSERT_TRUE(row->IsValid());
    }
    // Drops the held rows after the last test but before static objects are destroyed.
    void TearDown() override { m_keep.clear(); }

private:
    std::vector<xref<TBDATA::CDBRow>> m_keep;
};

// The initializer registers the environment before main runs the tests. GoogleTest takes ownership
// of the object, so it must not be deleted here.
const auto* const g_environment = testing::AddGlobalTestEnvironment(new Environment);
} // namespace

std::string folderAsked(const std::string& table)
{
    return docStore().folderOf(table);
}

// Counts over the whole run, not per test, so a test that wants its own requests has to compare
// the count before and after.
int timesAsked(const std::string& table)
{
    int n = 0;
    for (const auto& asked : docStore().asked)
        n += asked.first == table ? 1 : 0;
    return n;
}
} // namespace dbtestenv
