// The load scripts against a command service that records what it is asked:
// the command names, the queries of each script with their data source,
// tables and parameters, the argument tests, the replies' checks and the
// release flag.
#include <gtest/gtest.h>

#include <map>

#include "db_driver_fixture.h"
#include "db_test_hooks.h"
#include "dbset_fakes.h"
#include "sqlload_fakes.h"
#include "sqlthread_fakes.h"

using namespace sqlload;

namespace
{
// Every recordset has the one field "id" and one row whose id is the
// number of the query (from 1).
class FakeRecordset : public xobjectT<CSQLDBRecordsetInterface>
{
public:
    // The row is one four-byte buffer holding the id, whatever the definition says, so it fits
    // only a definition of a single four-byte integer field. The definition is held by reference
    // count: giving RecordingCommand another one later leaves the recordsets already made as they
    // were.
    FakeRecordset(DbMemMgr* definition, int16_t status, int32_t id) : m_definition(definition), m_status(status)
    {
        xref<DbMemMgr> row(new DbMemMgr);
        EXPECT_TRUE(row->CreateBuf(4));
        std::memcpy(row->GetBuf(), &id, 4);
        m_row = row;
    }
    DbMemMgr* GetDbDefBuf() override { return m_definition.get(); }
    // A negative status reports no rows although GetRow(0) would still hand one out, so a reader
    // has to go by the count or the error, not by probing for a row.
    int GetRowCount() override { return m_status < 0 ? 0 : 1; }
    // The recordset keeps ownership of the row. The pointer is good only while the recordset is
    // referenced.
    DbMemMgr* GetRow(unsigned index) override { return index == 0 ? m_row.get() : nullptr; }
    int16_t GetError() override { return m_status; }

private:
    xref<DbMemMgr> m_definition;
    xref<DbMemMgr> m_row;
    int16_t m_status;
};

// Stands in for the database. Table selections, parameters, query texts and clears go into one
// list in the order they arrive, so comparing that list with an expected one checks the order of
// the calls as well as their content.
class RecordingCommand : public CSQLDBCommandInterface
{
public:
    std::vector<std::string> calls;
    // The keys count from 0 while the row ids count from 1: an entry under 2 sets the status of
    // the third query, whose row would carry id 3. Queries without an entry get status 0.
    std::map<size_t, int16_t> statusOfQuery; // query number (from 0) -> status
    // Runs on across loads until a test sets it. As it decides both the row ids and which status
    // applies, a test that relies on either sets it before the load.
    size_t queries = 0;
    // When set, a query is still recorded and counted but gets a null recordset.
    bool answerNothing = false;
    xref<DbMemMgr> definition = dbtest::imageOf({{"id", DBTYPE_INTEGER, 4, true}});

    int SetDbTable(const char* database, const char* table) override
    {
        calls.push_back(std::string("table ") + database + " " + table);
        return 1;
    }
    AdoDataBase* GetAdoDataBase(const char*) override { return nullptr; }
    // Writes a parameter as its name in brackets, type, size, direction and value. An unnamed text
    // "neo" becomes "param [] 202 3 1 text neo". Text is turned into GBK first so that it can be
    // compared with the byte strings in the tests.
    void AddParameter(const char* name, int adoType, int size, int direction, VARIANT value) override
    {
        std::string shown = value.vt == VT_I4    ? "int " + std::to_string(value.lVal)
                            : value.vt == VT_BSTR ? "text " + SysStringToGbk(value.bstrVal)
                                                  : "other";
        calls.push_back("param [" + std::string(name) + "] " + std::to_string(adoType) + " " +
                        std::to_string(size) + " " + std::to_string(direction) + " " + shown);
        // Passing a VARIANT by value copies only the pointer to its string, so this clear frees
        // the caller's string too. The caller hands over ownership and must not clear it again,
        // and the text has to be read before this point.
        VariantClear(&value);
    }
    xref<CSQLDBRecordsetInterface> CallSQLParameter(const char* sql) override
    {
        calls.push_back(std::string("sql ") + sql);
        // The number is taken before the null answer is decided, so unanswered queries count as
        // well.
        size_t n = queries++;
        if (answerNothing)
            return nullptr;
        // Looked up with find because operator[] would add an entry for each query asked about.
        auto found = statusOfQuery.find(n);
        int16_t status = found == statusOfQuery.end() ? 0 : found->second;
        return xref<CSQLDBRecordsetInterface>(new FakeRecordset(definition, status, int32_t(n + 1)));
    }
    void ClearParameters() override { calls.push_back("clear"); }
    // From here on the edit and transaction calls are stubs that record nothing. A script that
    // began to use them would leave no trace in the list.
    bool GetRecord(const char*) override { return false; }
    int GetEditRecordCount() override { return 0; }
    void AddNew() override {}
    bool SetFieldData(int, const void*, int) override { return false; }
    bool Update() override { return false; }
    bool BeginTrans() override { return true; }
    bool CommitTrans() override { return true; }
    bool RollbackTrans() override { return true; }
    void ShowBuffers() override {}
    void ShowBufferCount() override {}
};

// Adds up the amounts per key. A key first seen starts from zero, so comparing the whole map also
// shows that no other key was recorded.
class CountingHub : public xobjectT<iMeterHub>
{
public:
    bool open(const char*, int) override { return true; }
    void record(uint32_t key, uint32_t amount) override { counts[key] += amount; }
    void reserved() override {}
    std::map<uint32_t, uint32_t> counts;
};

// The data sources unloaded before and after each test, so that rows of one test don't turn up in
// the next. FakeAccess.mdb is absent because the tests only expect requests for it to be refused.
const std::vector<std::string> kSources = {"KestrinDB", "DIVozevoro", "PellarDB0", "PellarDB1",
                                           "POpenfire", "CorvexDB",   "FakeMailDB"};

// A fixed time makes the "deadLine>" condition of script 26 an exact text that can be compared.
int64_t fakeNow()
{
    return 1700000000;
}

// Publishes the recording command, the fixed clock and the counting hub for the length of one
// test. The command is published by address and is a member of the fixture, so TearDown shuts the
// SQL thread down first and then forgets the back ends, before the member is destroyed.
class SQLLoadTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SQLThreadShutdown();
        DbForgetBackEnds();
        dbtest::publishFakeBackEnds();
        sqltest::publishCommand(&command);
        // A data source of the set for the scripts that take one from the
        // caller (the fake RowStore keeps it).
        if (!DbSet::GetDataSource("FakeMailDB"))
            dbtest::testSet().SetDBDriver("", "FakeMailDB", "Sql", "u", "p");
        // Registered as "Access" where FakeMailDB is "Sql": the refusal tests need a source that
        // is known but of the wrong kind. Like the one above, it is added only if absent, since
        // the set outlives a single test.
        if (!DbSet::GetDataSource("FakeAccess.mdb"))
            dbtest::testSet().SetDBDriver("", "FakeAccess.mdb", "Access", "", "");
        SQLScript::SetUnixClock(&fakeNow);
        SQLThreadSetMeterHub(hub.get());
        unloadSources(kSources);
    }
    void TearDown() override
    {
        SQLThreadShutdown();
        SQLThreadSetMeterHub(nullptr);
        SQLScript::SetUnixClock(nullptr);
        unloadSources(kSources);
        DbForgetBackEnds();
    }

    RecordingCommand command;
    xref<CountingHub> hub{new CountingHub};
};

// One query of a script: its table, its text and the parameter each "?" binds.
struct ExpectedQuery
{
    std::string table;
    std::string sql;
    // The first word gives the kind and the rest the value: "int 7" or "text neo". The expected
    // type and size are worked out from it.
    std::string param; // "" for none
};

struct ScriptCase
{
    // Serves twice: it is the key the meter hub must count the load under, and it tells argumentOf
    // in which form the script takes its argument.
    int code;
    const char* command;
    std::string argument; // the text, or the integer's decimal
    // Travels with the callback rather than as the argument. Depending on the script it holds an
    // id or the name of the data source, and most scripts leave it empty.
    xvar value;
    std::string source;
    std::vector<ExpectedQuery> queries;
};

// The integer scripts take an address, so the values need storage that outlives argumentOf. The
// next case overwrites them, so one load has to be finished before the next argument is made.
int32_t g_int32 = 0;
int64_t g_int64 = 0;

// Turns the argument of a case into the single intptr_t a script receives: the address of a 32-bit
// or 64-bit integer, the integer itself, or the address of a text. For texts the result points
// into the caller's string and is good only while that string is neither destroyed nor
// reallocated.
intptr_t argumentOf(const ScriptCase& c, std::string& text)
{
    switch (c.code)
    {
    case 1:
    case 2:
    case 12:
    case 32:
        g_int32 = std::stoi(c.argument);
        return intptr_t(&g_int32);
    case 25:
        g_int64 = std::stoll(c.argument);
        return intptr_t(&g_int64);
    // Script 24 takes the number itself, not an address: 2 becomes "state<2" in its query.
    case 24:
        return intptr_t(std::stoi(c.argument));
    default:
        text = c.argument;
        return intptr_t(text.c_str());
    }
}

// One entry per script, with its queries in the order they must run. A "?" in the text goes with a
// param, and an empty param means the value, if there is one, is written into the text itself.
// Some arguments are cut: "WarTeamUser7" binds "7", and "[Rank_2]" keeps its brackets in the query
// but fills the table Rank_2. Script 25 uses 5000000000, which doesn't fit in 32 bits, to show
// that the id isn't shortened.
std::vector<ScriptCase> scriptCases()
{
    const std::string i7 = "int 7", u = "text neo";
    return {
        {1, "LoadUserdt", "7", {}, "KestrinDB", {{"Kestrin", "SELECT * FROM Kestrin WHERE UserId=?", i7}}},
        {2, "LoadRoledt", "7", {}, "KestrinDB",
         {{"KSRole", "SELECT * FROM KSRole WHERE RoleId=?", i7},
          {"PlayerItems", "SELECT * FROM PlayerItems WHERE ownerId=? and PlayerItems.state=1 and PlayerItems.num>=1",
           i7},
          {"PlayerMails", "SELECT * FROM PlayerMails WHERE toRoldId=? and PlayerMails.state<=1", i7},
          {"PlayerSuit", "SELECT * FROM PlayerSuit WHERE ownerId=?", i7},
          {"LimitItems", "SELECT * FROM LimitItems WHERE ownerId=?", i7}}},
        {4, "LoadFriendSqlData", "neo", {}, "DIVozevoro",
         {{"jiveRosterINI", "SELECT * FROM jiveRosterINI WHERE username=?", u},
          {"jiveRoster", "SELECT * FROM jiveRoster WHERE username=?", u}}},
        {5, "LoadOpenfireUser", "neo", {}, "DIVozevoro", {{"jiveUser", "SELECT * FROM jiveUser WHERE username=?", u}}},
        {6, "LoadWarTeamSqlData", "WarTeamUser7", {}, "DIVozevoro",
         {{"jiveWarTeamINI", "SELECT * FROM jiveWarTeamINI WHERE id=?", "text 7"},
          {"jiveWarTeam", "SELECT * FROM jiveWarTeam WHERE teamID=?", "text 7"}}},
        {7, "LoadWarTeamSqlUserData", "neo", {}, "DIVozevoro",
         {{"jiveWarTeam", "SELECT * FROM jiveWarTeam WHERE username=?", u}}},
        {8, "LoadWarTeamSqlALLTeamData", "jiveWarTeamINI", {}, "DIVozevoro",
         {{"jiveWarTeamINI", "SELECT * FROM jiveWarTeamINI WHERE state=1", ""}}},
        {9, "LoadConsortiaSqlFamData", "ConsortiaUser12", {}, "DIVozevoro",
         {{"jiveConsortiaINI", "SELECT * FROM jiveConsortiaINI WHERE id=?", "text 12"},
          {"jiveConsortia", "SELECT * FROM jiveConsortia WHERE teamID=?", "text 12"}}},
        {10, "LoadConsortiaSqlUserData", "neo", {}, "DIVozevoro",
         {{"jiveConsortia", "SELECT * FROM jiveConsortia WHERE username=?", u}}},
        {11, "LoadConsortiaSqlALLFamData", "jiveConsortiaINI", {}, "DIVozevoro",
         {{"jiveConsortiaINI", "SELECT * FROM jiveConsortiaINI WHERE state=1", ""},
          {"jiveConsortiaApply", "SELECT * FROM jiveConsortiaApply WHERE state=1", ""}}},
        {12, "PellarLoadUserdt", "8", {}, "PellarDB0",
         {{"Kestrin", "SELECT * FROM Kestrin WHERE ID=?", "int 8"},
          {"playerItems", "SELECT * FROM playerItems WHERE ownerid=? and state=1", "int 8"},
          {"ItemPresent", "SELECT * FROM ItemPresent WHERE UserId=? AND state<2", "int 8"}}},
        {13, "LoadPellarTopStarData", "TopStarBase", {}, "POpenfire",
         {{"jiveTopStar", "SELECT * FROM jiveTopStar", ""}}},
        {14, "LoadPellarFamilySqlData", "ReadData", {}, "POpenfire",
         {{"jiveConsortia", "SELECT * FROM jiveConsortia", ""}}},
        {15, "LoadPellarFamilySqlINIData", "ReadINIData", {}, "POpenfire",
         {{"jiveConsortiaINI", "SELECT * FROM jiveConsortiaINI", ""}}},
        {16, "LoadPellarFamilySqlApplyData", "KeepApplyData", {}, "POpenfire",
         {{"jiveConsortiaApply", "SELECT * FROM jiveConsortiaApply", ""}}},
        {17, "LoadPellarFamilyUserFamilyID", "neo", {}, "POpenfire",
         {{"jiveConsortia", "SELECT * FROM jiveConsortia WHERE userName=?", u}}},
        {18, "LoadPellarFamilyUserFamilyData", "xConsortiaUser31", {}, "POpenfire",
         {{"jiveConsortia", "SELECT * FROM jiveConsortia WHERE consortiaID=?", "text 31"}}},
        {19, "LoadPellarOpenfireUser", "neo", {}, "POpenfire",
         {{"jiveUser", "SELECT * FROM jiveUser WHERE username=?", u}}},
        {20, "LoadPellarFriendSqlData", "neo", {}, "POpenfire",
         {{"jiveRosterINI", "SELECT * FROM jiveRosterINI WHERE username=?", u},
          {"jiveRoster", "SELECT * FROM jiveRoster WHERE username=?", u}}},
        {21, "LoadPellarNormalTopStarData", "Rank_1", {}, "PellarDB0",
         {{"Rank_1", "SELECT * FROM Rank_1 ORDER BY TypeResult DESC", ""}}},
        {22, "PellarShopClientReadReg", "neo", {}, "PellarDB0", {{"Reg", "SELECT * FROM Reg WHERE NkName=?", u}}},
        {23, "KestrinMailReadOnlyNkName", "neo", {}, "KestrinDB",
         {{"OnlyNkname", "SELECT * FROM OnlyNkname WHERE nkname=?", u}}},
        {24, "KestrinAuctionLoad", "2", {}, "KestrinDB", {{"Auction", "SELECT * FROM Auction WHERE state<2", ""}}},
        {25, "KestrinAuctionReadById", "5000000000", {}, "KestrinDB",
         {{"Auction", "SELECT * FROM Auction WHERE id=5000000000", ""}}},
        {26, "KestrinAllMailLoad", "FakeMailDB", xvar(7), "FakeMailDB",
         {{"PlayerMails", "SELECT * FROM PlayerMails WHERE toRoldId=7 AND state<2 AND deadLine>1700000000", ""}}},
        {27, "KestrinMailLoad", "FakeMailDB", xvar("15"), "FakeMailDB",
         {{"PlayerMails", "SELECT * FROM PlayerMails WHERE id=15", ""}}},
        {28, "KestrinItemsLoad", "FakeMailDB", xvar(int64_t(6000000000)), "FakeMailDB",
         {{"PlayerItems", "SELECT * FROM PlayerItems WHERE id=6000000000", ""}}},
        {29, "PellarPHB", "[Rank_2]", xvar("FakeMailDB"), "FakeMailDB",
         {{"Rank_2", "SELECT * FROM [Rank_2]", ""}}},
        {30, "PellarPresentReadById", "ItemPresent WHERE id=3", xvar("FakeMailDB"), "FakeMailDB",
         {{"ItemPresent", "SELECT * FROM ItemPresent WHERE id=3", ""}}},
        {31, "PellarLimitBuyLoad", "kind=2", {}, "PellarDB0",
         {{"LimitTimeItem", "SELECT * FROM LimitTimeItem WHERE kind=2", ""}}},
        {32, "KestrinRegLoad", "3", {}, "KestrinDB", {{"RegTest", "SELECT TOP 3 * FROM RegTest", ""}}},
        {33, "ReadCX_UserByUserName", "neo", {}, "CorvexDB",
         {{"CX_User", "SELECT * FROM CX_User WHERE UserName=?", u}}},
    };
}

// Changes A to Z only, independent of the locale. It gives the second spelling of each command
// name, as names are matched without regard to case.
std::string lower(const char* text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}
} // namespace

TEST_F(SQLLoadTest, EveryCommandRunsItsQueriesInOrderAndFillsItsTables)
{
    std::vector<ScriptCase> cases = scriptCases();
    // Codes 1 to 33 without 3. The count stops an entry from being dropped from the list
    // unnoticed.
    ASSERT_EQ(cases.size(), 32u);
    for (const ScriptCase& c : cases)
    {
        for (const std::string& name : {std::string(c.command), lower(c.command)})
        {
            SCOPED_TRACE(name);
            // Everything is put back before each spelling: a table left loaded would keep its old
            // rows, and a query count left running would shift the ids expected below.
            unloadSources(kSources);
            command.calls.clear();
            command.queries = 0;
            hub->counts.clear();
            std::string text;
            xref<LoadCallback> callback = load(name.c_str(), argumentOf(c, text), c.value);
            // Overwrites the text between the request and its execution. A request that had kept
            // the pointer instead of a copy would show x's in the recorded calls.
            text.assign(text.size(), 'x'); // the requester's text changes at once
            drain();

            std::vector<std::string> expected;
            for (const ExpectedQuery& q : c.queries)
            {
                expected.push_back("table " + c.source + " " + q.table);
                if (!q.param.empty())
                {
                    // For "text neo" this gives "neo" and the size 3, so the kind is "202 3 1";
                    // for "int 7" the kind is the fixed "3 4 1". Counting bytes is enough here
                    // because the texts in the list are plain ASCII.
                    std::string bound = q.param.substr(q.param.find(' ') + 1);
                    std::string kind = q.param.substr(0, 3) == "int"
                                           ? "3 4 1"
                                           : "202 " + std::to_string(bound.size()) + " 1";
                    expected.push_back("param [] " + kind + " " + q.param);
                }
                expected.push_back("sql " + q.sql);
                // The parameters are cleared after each query that had one, or they would still be
                // there for the next. Queries without a parameter clear nothing.
                if (!q.param.empty())
                    expected.push_back("clear");
            }
            EXPECT_EQ(command.calls, expected);
            // A single -1 is the answer to a load that went through, however many queries it ran.
            EXPECT_EQ(callback->results, std::vector<int16_t>{-1});
            // The hub counts loads, not queries: script 2 runs five queries and still gives {2:
            // 1}.
            EXPECT_EQ(hub->counts, (std::map<uint32_t, uint32_t>{{uint32_t(c.code), 1u}}));
            // The row id is the query's number, so this also proves that each reply went to its
            // own table: PlayerMails, third in script 2, must hold "3".
            for (size_t i = 0; i < c.queries.size(); ++i)
                EXPECT_EQ(keysOf(c.source, c.queries[i].table), std::vector<std::string>{std::to_string(i + 1)})
                    << c.queries[i].table;
        }
    }
}

// Names must match in full, so a trailing space is enough to miss. An unknown name isn't answered
// at all, unlike a refused argument, which is answered with -1001.
TEST_F(SQLLoadTest, NamesOutsideTheListDoNothing)
{
    for (const char* name : {"LoadUser", "LoadUserdt ", "", "SaveData"})
    {
        int32_t id = 7;
        xref<LoadCallback> callback = load(name, intptr_t(&id));
        drain();
        EXPECT_TRUE(command.calls.empty()) << name;
        EXPECT_TRUE(callback->results.empty()) << name;
    }
    dbtest::testSet().RunSqlLoader(nullptr, 0, nullptr);
    // A known name without a callback runs nothing either.
    dbtest::testSet().RunSqlLoader("LoadUserdt", 0, nullptr);
    drain();
    EXPECT_TRUE(command.calls.empty());
}

// Keywords are compared whole and without regard to case: "topstarbase" passes, "TopStarBase2"
// doesn't. Markers may stand anywhere in the text but must match in case, and what follows the
// first one is bound, so "ConsortiaUserConsortiaUser4" gives "ConsortiaUser4".
TEST_F(SQLLoadTest, KeywordAndMarkerTests)
{
    struct Case
    {
        const char* command;
        const char* argument;
        // "-" marks a request that is accepted without a bound text to check.
        std::string bound; // "" when the request is dropped
    } cases[] = {
        {"LoadPellarTopStarData", "topstarbase", "-"},
        {"LoadPellarTopStarData", "TopStarBase2", ""},
        {"LoadWarTeamSqlALLTeamData", "JIVEWARTEAMINI", "-"},
        {"LoadWarTeamSqlData", "WarTeamUser7", "7"},
        {"LoadWarTeamSqlData", "team:WarTeamUser7", "7"},
        {"LoadWarTeamSqlData", "warteamuser7", ""},
        {"LoadWarTeamSqlData", "7", ""},
        {"LoadWarTeamSqlData", nullptr, ""},
        {"LoadConsortiaSqlFamData", "ConsortiaUserConsortiaUser4", "ConsortiaUser4"},
        {"LoadPellarFamilySqlData", nullptr, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.command) + " " + (c.argument ? c.argument : "null"));
        command.calls.clear();
        xref<LoadCallback> callback = load(c.command, intptr_t(c.argument));
        drain();
        if (c.bound.empty())
        {
            EXPECT_TRUE(command.calls.empty());
            // A dropped request leaves its callback unanswered, so the requester can't wait for a
            // result here.
            EXPECT_TRUE(callback->results.empty());
            continue;
        }
        EXPECT_EQ(callback->results, std::vector<int16_t>{-1});
        if (c.bound != "-")
        {
            // Entry 0 selects the table, so the parameter of the first query is entry 1.
            EXPECT_EQ(command.calls.at(1), "param [] 202 " + std::to_string(c.bound.size()) + " 1 text " + c.bound);
        }
    }
}

// An even id goes to PellarDB0 and an odd one to PellarDB1, for all queries of the script.
// ItemPresent is filled by the third query, hence the key "3", which holds only because the query
// count is reset for each id.
TEST_F(SQLLoadTest, ScriptTwelveChoosesItsDataSourceByParity)
{
    for (int32_t id : {8, 9})
    {
        unloadSources(kSources);
        command.calls.clear();
        command.queries = 0;
        xref<LoadCallback> callback = load("PellarLoadUserdt", intptr_t(&id));
        drain();
        std::string source = id % 2 == 0 ? "PellarDB0" : "PellarDB1";
        std::string other = id % 2 == 0 ? "PellarDB1" : "PellarDB0";
        EXPECT_EQ(command.calls.at(0), "table " + source + " Kestrin");
        EXPECT_EQ(keysOf(source, "ItemPresent"), std::vector<std::string>{"3"});
        EXPECT_EQ(loaded(other, "ItemPresent"), nullptr);
    }
}

// A value is read as a 32-bit integer: blanks and a plus sign are skipped, reading stops at the
// first other character ("  +15kg" is 15), fractions are cut off (15.7 is 15) and too large a
// number becomes 2147483647. Results of zero or less, and values without a number, leave out the
// WHERE and load the whole table.
TEST_F(SQLLoadTest, IdsFromTheCallbacksValue)
{
    struct Case
    {
        xvar value;
        std::string tail;
    } cases[] = {
        {xvar(0), ""},
        {xvar(-5), ""},
        {xvar("abc"), ""},
        {xvar(""), ""},
        {xvar(), ""},
        {xvar(15), "WHERE id=15"},
        {xvar("15"), "WHERE id=15"},
        {xvar("  +15kg"), "WHERE id=15"},
        {xvar(15.7), "WHERE id=15"},
        {xvar(-15.7), ""},
        {xvar("99999999999"), "WHERE id=2147483647"},
    };
    for (const Case& c : cases)
    {
        command.calls.clear();
        xref<LoadCallback> callback = load("KestrinMailLoad", intptr_t("FakeMailDB"), c.value);
        drain();
        // Two calls, the table and the query: the id is written into the text, so there is no
        // parameter. The assertion also guards the index below.
        ASSERT_EQ(command.calls.size(), 2u);
        // With an empty tail the expected text still ends in the blank after the table name.
        EXPECT_EQ(command.calls[1], "sql SELECT * FROM PlayerMails " + c.tail) << c.value.toString();
    }
    // Script 26 prints the low 32 bits of the role id.
    command.calls.clear();
    // The returned callback is let go at once, yet the query must still run: a load doesn't depend
    // on the requester keeping its callback.
    load("KestrinAllMailLoad", intptr_t("FakeMailDB"), xvar(int64_t(0x100000007)));
    drain();
    EXPECT_EQ(command.calls.at(1),
              "sql SELECT * FROM PlayerMails WHERE toRoldId=7 AND state<2 AND deadLine>1700000000");
    command.calls.clear();
    // A role id of 0 drops only the role condition. The state and deadline conditions stay.
    load("KestrinAllMailLoad", intptr_t("FakeMailDB"), xvar(0));
    drain();
    EXPECT_EQ(command.calls.at(1), "sql SELECT * FROM PlayerMails WHERE state<2 AND deadLine>1700000000");
}

// Covers table names that aren't one plain or bracketed name, data sources that are unknown or not
// of the "Sql" kind, null arguments and a negative id. "[t]; DROP TABLE x --]" is there because it
// starts and ends with brackets, so looking at the two ends alone would let it through.
TEST_F(SQLLoadTest, RefusedArgumentsRunNoQueryAndAnswerMinus1001)
{
    int32_t negative = -3;
    struct Case
    {
        const char* command;
        intptr_t argument;
        xvar value;
    } cases[] = {
        {"LoadPellarNormalTopStarData", intptr_t("t; DROP TABLE x"), {}},
        {"LoadPellarNormalTopStarData", intptr_t("[t]; DROP TABLE x --]"), {}},
        {"LoadPellarNormalTopStarData", intptr_t("[]"), {}},
        {"LoadPellarNormalTopStarData", intptr_t(""), {}},
        {"PellarPHB", intptr_t("'Rank'"), xvar("FakeMailDB")},
        {"PellarPHB", intptr_t("Rank"), xvar("NoSuchDB")},
        {"PellarPHB", intptr_t("Rank"), xvar("FakeAccess.mdb")},
        {"PellarPresentReadById", intptr_t("ItemPresent"), xvar()},
        {"KestrinAllMailLoad", intptr_t("NoSuchDB"), xvar(0)},
        {"KestrinMailLoad", intptr_t("FakeAccess.mdb"), xvar(0)},
        {"KestrinItemsLoad", 0, xvar(0)},
        {"PellarLoadUserdt", intptr_t(&negative), {}},
        {"LoadUserdt", 0, {}},
        {"LoadFriendSqlData", 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.command);
        command.calls.clear();
        xref<LoadCallback> callback = load(c.command, c.argument, c.value);
        drain();
        EXPECT_TRUE(command.calls.empty());
        EXPECT_EQ(callback->results, std::vector<int16_t>{-1001});
    }
    // A refusal must not leave an empty table behind either.
    EXPECT_EQ(loaded("PellarDB0", "t"), nullptr);
    EXPECT_EQ(loaded("FakeMailDB", "PlayerMails"), nullptr);
}

// Quoted texts are taken out of the condition and bound, so their content never becomes part of
// the query: 'a''b%' binds a'b%, and a quoted "DROP TABLE" is mere data. Outside quotes,
// comparisons, lists, BETWEEN, IS NULL and ORDER BY pass, while semicolons, comments, double
// quotes, function calls, subqueries, unbalanced brackets and an empty text are refused.
TEST_F(SQLLoadTest, TheCallersQueryTextAndConditionBindTheirQuotedTextsAndRefuseAnythingElse)
{
    struct Case
    {
        const char* command;
        const char* text;
        const char* sql;                 // null: refused
        std::vector<std::string> params; // the texts bound, in order
    } cases[] = {
        {"PellarLimitBuyLoad", "kind='2' AND name LIKE 'a''b%'",
         "SELECT * FROM LimitTimeItem WHERE kind=? AND name LIKE ?", {"2", "a'b%"}},
        {"PellarLimitBuyLoad", "kind='x; DROP TABLE t --'", "SELECT * FROM LimitTimeItem WHERE kind=?",
         {"x; DROP TABLE t --"}},
        {"PellarLimitBuyLoad", "(kind<>-2 OR id IN (1, 2,3)) AND NOT t.x IS NULL ORDER BY id DESC, kind",
         "SELECT * FROM LimitTimeItem WHERE (kind<>-2 OR id IN (1, 2,3)) AND NOT t.x IS NULL ORDER BY id DESC, kind",
         {}},
        {"PellarLimitBuyLoad", "id BETWEEN 1.5 AND [end] ", "SELECT * FROM LimitTimeItem WHERE id BETWEEN 1.5 AND [end] ",
         {}},
        {"PellarPresentReadById", "ItemPresent WHERE UserId=10 AND who='\xd6\xd0'",
         "SELECT * FROM ItemPresent WHERE UserId=10 AND who=?", {"\xd6\xd0"}},
        {"PellarPresentReadById", "[ItemPresent] ORDER BY id", "SELECT * FROM [ItemPresent] ORDER BY id", {}},
        {"PellarLimitBuyLoad", "kind=2; DROP TABLE LimitTimeItem", nullptr, {}},
        {"PellarLimitBuyLoad", "kind=2 -- the rest", nullptr, {}},
        {"PellarLimitBuyLoad", "kind=2 /* */", nullptr, {}},
        {"PellarLimitBuyLoad", "kind=2 #", nullptr, {}},
        {"PellarLimitBuyLoad", "kind=\"2\"", nullptr, {}},
        {"PellarLimitBuyLoad", "kind='2", nullptr, {}},
        {"PellarLimitBuyLoad", "kind=2 OR 1=1) UNION SELECT * FROM Reg WHERE (1=1", nullptr, {}},
        {"PellarLimitBuyLoad", "id IN (SELECT id FROM Reg)", nullptr, {}},
        {"PellarLimitBuyLoad", "kind=char(50)", nullptr, {}},
        {"PellarLimitBuyLoad", "kind=2x", nullptr, {}},
        {"PellarLimitBuyLoad", "", nullptr, {}},
        {"PellarPresentReadById", "ItemPresent; DELETE FROM ItemPresent", nullptr, {}},
        {"PellarPresentReadById", "ItemPresent WHERE id=3 UNION SELECT * FROM Reg", nullptr, {}},
        {"PellarPresentReadById", "WHERE id=3", nullptr, {}},
    };
    // Made before the loop so that it catches the refusal messages looked for at the end.
    ProbeCapture trace;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        command.calls.clear();
        xref<LoadCallback> callback = load(c.command, intptr_t(c.text), xvar("FakeMailDB"));
        drain();
        if (!c.sql)
        {
            EXPECT_TRUE(command.calls.empty());
            EXPECT_EQ(callback->results, std::vector<int16_t>{-1001});
            continue;
        }
        // The first call, which selects the table, is copied from the record and so isn't checked
        // here. If nothing was recorded, the empty entry makes the comparison fail instead of
        // reading past the end.
        std::vector<std::string> expected{command.calls.empty() ? std::string() : command.calls[0]};
        for (const std::string& p : c.params)
        {
            // The size is the bound text's length in UTF-16 units: a GBK pair is one.
            size_t units = 0;
            // The pair d6 d0 counts as 1, since a first byte of 0x81 or more takes the next one
            // with it; "a'b%" counts as 4.
            for (size_t i = 0; i < p.size(); ++i, ++units)
                if (uint8_t(p[i]) >= 0x81)
                    ++i;
            expected.push_back("param [] 202 " + std::to_string(units) + " 1 text " + p);
        }
        expected.push_back(std::string("sql ") + c.sql);
        if (!c.params.empty())
            expected.push_back("clear");
        EXPECT_EQ(command.calls, expected);
    }
    EXPECT_NE(trace.text().find("SQLScript::PellarLimitBuyLoad: refused, the text is not a plain condition [kind=2; DROP"),
              std::string::npos);
}

TEST_F(SQLLoadTest, AFailedQueryFillsNoTableAndAShortReplyAnswersMinus1002)
{
    int32_t role = 7;
    // The third query of the script, PlayerMails, fails. The other four succeed, but their tables
    // must stay unloaded too: a load fills all of its tables or none.
    command.statusOfQuery[2] = -1001;
    xref<LoadCallback> failed = load("LoadRoledt", intptr_t(&role));
    drain();
    EXPECT_EQ(failed->results, std::vector<int16_t>{-1001});
    EXPECT_EQ(command.queries, 5u); // every query still ran
    for (const char* table : {"KSRole", "PlayerItems", "PlayerMails", "PlayerSuit", "LimitItems"})
        EXPECT_EQ(loaded("KestrinDB", table), nullptr) << table;

    // With two failures the one from the earlier query is the answer, so -1004 wins over -1003.
    // The count has to go back to 0 because the five queries above have moved it past these keys.
    command.statusOfQuery = {{1, -1004}, {3, -1003}};
    command.queries = 0;
    xref<LoadCallback> first = load("LoadRoledt", intptr_t(&role));
    drain();
    EXPECT_EQ(first->results, std::vector<int16_t>{-1004});

    command.statusOfQuery.clear();
    // With null replies there is no status to pass on, so the load answers -1002.
    command.answerNothing = true;
    xref<LoadCallback> shortReply = load("LoadRoledt", intptr_t(&role));
    drain();
    EXPECT_EQ(shortReply->results, std::vector<int16_t>{-1002});
    EXPECT_EQ(loaded("KestrinDB", "KSRole"), nullptr);
}

TEST_F(SQLLoadTest, AGivenUpCallbackIsNeverRun)
{
    int32_t id = 7;
    // Given up before the worker takes the request: no query runs.
    xref<LoadCallback> before = load("LoadUserdt", intptr_t(&id));
    // The flag is set after the request is queued but before drain, so it must be looked at when
    // the request is taken up, not only when it is made.
    before->setReleaseFlag();
    drain();
    EXPECT_TRUE(command.calls.empty());
    EXPECT_TRUE(before->results.empty());

    // Given up after the worker ran: no table is touched.
    xref<LoadCallback> after = load("LoadUserdt", intptr_t(&id));
    {
        // Does the worker's part by hand so that the test can step in between the queries and the
        // answer, which drain would run through in one go. The queue is swapped out under its lock
        // and executed after the lock is released.
        SQLOperQueue batch;
        {
            std::lock_guard<xlock> hold(SQLQueueLock());
            batch.swap(SQLRequestQueue());
        }
        for (auto& request : batch)
            ExecuteSQLOper(request.get());
    }
    // Shows that the query did run, so the missing result below is due to the flag alone.
    EXPECT_EQ(command.queries, 1u);
    after->setReleaseFlag();
    // This step fills the tables and runs the callbacks. With the flag set it must do neither,
    // which is why Kestrin stays unloaded.
    UpdateCallback::getInstance()->run();
    EXPECT_TRUE(after->results.empty());
    EXPECT_EQ(loaded("KestrinDB", "Kestrin"), nullptr);

    // A refused argument with its callback given up is not answered either.
    xref<LoadCallback> refused = load("LoadUserdt", 0);
    // The refusal is decided in load but answered later, so a flag set in between still holds the
    // answer back.
    refused->setReleaseFlag();
    drain();
    EXPECT_TRUE(refused->results.empty());
}

// The callback is made here rather than by load so that its code can be set before the request.
// The load would otherwise answer -1.
TEST_F(SQLLoadTest, AResultCodeTheOwnerSetIsLeftAsItIs)
{
    int32_t id = 7;
    xref<LoadCallback> callback(new LoadCallback);
    callback->setId(42);
    dbtest::testSet().RunSqlLoader("LoadUserdt", intptr_t(&id), callback.get());
    drain();
    EXPECT_EQ(callback->results, std::vector<int16_t>{42});
}

TEST_F(SQLLoadTest, RowsGoIntoTheTableTheSetDefinesAndDuplicatesAreDropped)
{
    // A loaded table keeps its rows; a row whose key it has is dropped (and
    // its values freed with the reply).
    int32_t id = 7;
    load("LoadUserdt", intptr_t(&id));
    drain();
    DbTableDriver* driver = loaded("KestrinDB", "Kestrin");
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->m_DbUseType, DBUSETYPE_NORMAL);
    EXPECT_EQ(driver->m_KeyColumn, 0u);
    // Makes the second reply carry id 1 again, the key the table already has. The same driver
    // afterwards shows that a second load adds to the table instead of replacing it.
    command.queries = 0;
    xref<LoadCallback> again = load("LoadUserdt", intptr_t(&id));
    drain();
    EXPECT_EQ(again->results, std::vector<int16_t>{-1});
    EXPECT_EQ(loaded("KestrinDB", "Kestrin"), driver);
    EXPECT_EQ(keysOf("KestrinDB", "Kestrin"), std::vector<std::string>{"1"});

    // A recordset laid out otherwise than the loaded table adds nothing.
    command.definition = dbtest::imageOf({{"id", DBTYPE_INTEGER, 4, true}, {"n", DBTYPE_INTEGER, 4, true}});
    // The next row gets id 6, a key the table lacks, so its absence can only come from the
    // different layout and not from the duplicate test. The load still answers -1; only the trace
    // tells of the mismatch.
    command.queries = 5;
    ProbeCapture probe;
    xref<LoadCallback> other = load("LoadUserdt", intptr_t(&id));
    drain();
    EXPECT_EQ(other->results, std::vector<int16_t>{-1});
    EXPECT_EQ(keysOf("KestrinDB", "Kestrin"), std::vector<std::string>{"1"});
    EXPECT_NE(probe.text().find("SQLScript::FillTableFromRecordset"), std::string::npos);
}

// Uses script 29 because it takes both the table and the data source from the caller, so it can be
// pointed at tables defined just for this test.
TEST_F(SQLLoadTest, ATableTheSetDefinesTakesItsKeyFieldAndStorageType)
{
    // The set outlives the test, so the definitions are made once per process even if the test is
    // repeated.
    static bool defined = false;
    if (!defined)
    {
        defined = true;
        dbtest::testSet().SetRowKey("FakeMailDB", "DefinedNormal", 0, DBUSETYPE_NORMAL);
        dbtest::testSet().SetRowKey("FakeMailDB", "DefinedBuf", 0, DBUSETYPE_BUF);
    }
    xref<LoadCallback> normal = load("PellarPHB", intptr_t("DefinedNormal"), xvar("FakeMailDB"));
    drain();
    EXPECT_EQ(normal->results, std::vector<int16_t>{-1});
    EXPECT_EQ(keysOf("FakeMailDB", "DefinedNormal"), std::vector<std::string>{"1"});

    // A read-only table cannot take rows whose values lie at addresses.
    xref<LoadCallback> buf = load("PellarPHB", intptr_t("DefinedBuf"), xvar("FakeMailDB"));
    drain();
    // The load counts as done although no row was stored. Only the row count shows it.
    EXPECT_EQ(buf->results, std::vector<int16_t>{-1});
    DbTableDriver* driver = loaded("FakeMailDB", "DefinedBuf");
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->m_DbUseType, DBUSETYPE_BUF);
    EXPECT_EQ(driver->GetRowCount(), 0u);
}
