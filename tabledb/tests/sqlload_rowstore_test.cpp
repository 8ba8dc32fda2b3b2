// The load scripts against RowStore's command service over SQLite ODBC data
// sources named as the game's, each holding its scripts' tables reduced to a
// few columns.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <set>
#include <thread>

#include "dbset_fakes.h"
#include "odbc_test_env.h"
#include "rowstore_services.h"
#include "sqlload_fakes.h"
#include "sqlthread_fakes.h"

using namespace sqlload;

namespace
{
// One data source: the name the scripts ask for, and the SQL that creates and fills its SQLite
// file.
struct SourceFixture
{
    const char* name;
    const char* sql;
};

// Many rows are here to be left out, so a changed row can change the keys expected below. For role
// 7, PlayerItems keeps only row 1: row 2 differs in state, row 3 in num and row 4 in owner. The
// two Pellar sources divide the users, even ids in PellarDB0 and odd ones in PellarDB1. Auction
// 5000000000 does not fit 32 bits, so an id cut short on the way would miss it.
const SourceFixture kFixtures[] = {
    {"KestrinDB",
     "CREATE TABLE Kestrin(UserId INTEGER, name VARCHAR(20));"
     "INSERT INTO Kestrin VALUES(7,'seven'),(8,'eight');"
     "CREATE TABLE KSRole(RoleId INTEGER, name VARCHAR(20));"
     "INSERT INTO KSRole VALUES(7,'r7'),(8,'r8');"
     "CREATE TABLE PlayerItems(id INTEGER, ownerId INTEGER, state INTEGER, num INTEGER);"
     "INSERT INTO PlayerItems VALUES(1,7,1,1),(2,7,0,1),(3,7,1,0),(4,8,1,2);"
     "CREATE TABLE PlayerMails(id INTEGER, toRoldId INTEGER, state INTEGER, deadLine BIGINT, title VARCHAR(20));"
     "INSERT INTO PlayerMails VALUES(15,7,0,2000,'m15'),(16,7,2,2000,'m16'),(17,8,1,2000,'m17'),"
     "(18,8,0,500,'m18');"
     "CREATE TABLE PlayerSuit(id INTEGER, ownerId INTEGER);"
     "INSERT INTO PlayerSuit VALUES(1,7),(2,8);"
     "CREATE TABLE LimitItems(id INTEGER, ownerId INTEGER);"
     "INSERT INTO LimitItems VALUES(1,7),(2,9),(3,7);"
     "CREATE TABLE OnlyNkname(id INTEGER, nkname VARCHAR(20));"
     "INSERT INTO OnlyNkname VALUES(1,'neo'),(2,'trin');"
     "CREATE TABLE Auction(id BIGINT, state INTEGER);"
     "INSERT INTO Auction VALUES(1,0),(2,1),(3,2),(5000000000,1);"
     "CREATE TABLE RegTest(id INTEGER, name VARCHAR(20));"
     "INSERT INTO RegTest VALUES(1,'a'),(2,'b'),(3,'c'),(4,'d'),(5,'e');"},
    {"DIVozevoro",
     "CREATE TABLE jiveRosterINI(id INTEGER, username VARCHAR(20));"
     "INSERT INTO jiveRosterINI VALUES(1,'neo'),(2,'trin');"
     "CREATE TABLE jiveRoster(id INTEGER, username VARCHAR(20), jid VARCHAR(40));"
     "INSERT INTO jiveRoster VALUES(1,'neo','a'),(2,'neo','b'),(3,'trin','c');"
     "CREATE TABLE jiveUser(id INTEGER, username VARCHAR(20));"
     "INSERT INTO jiveUser VALUES(1,'neo'),(2,'trin');"
     "CREATE TABLE jiveWarTeamINI(id INTEGER, state INTEGER, name VARCHAR(20));"
     "INSERT INTO jiveWarTeamINI VALUES(7,1,'seven'),(8,0,'eight'),(9,1,'nine');"
     "CREATE TABLE jiveWarTeam(id INTEGER, teamID INTEGER, username VARCHAR(20));"
     "INSERT INTO jiveWarTeam VALUES(1,7,'neo'),(2,8,'trin'),(3,7,'trin');"
     "CREATE TABLE jiveConsortiaINI(id INTEGER, state INTEGER);"
     "INSERT INTO jiveConsortiaINI VALUES(12,1),(13,0);"
     "CREATE TABLE jiveConsortia(id INTEGER, teamID INTEGER, username VARCHAR(20));"
     "INSERT INTO jiveConsortia VALUES(1,12,'neo'),(2,13,'trin');"
     "CREATE TABLE jiveConsortiaApply(id INTEGER, state INTEGER);"
     "INSERT INTO jiveConsortiaApply VALUES(1,1),(2,0);"},
    {"PellarDB0",
     "CREATE TABLE Kestrin(ID INTEGER, name VARCHAR(20));"
     "INSERT INTO Kestrin VALUES(8,'p8'),(10,'p10');"
     "CREATE TABLE playerItems(id INTEGER, ownerid INTEGER, state INTEGER);"
     "INSERT INTO playerItems VALUES(1,8,1),(2,8,0);"
     "CREATE TABLE ItemPresent(id INTEGER, UserId INTEGER, state INTEGER);"
     "INSERT INTO ItemPresent VALUES(1,8,1),(2,8,2),(3,10,0);"
     "CREATE TABLE Reg(id INTEGER, NkName VARCHAR(20));"
     "INSERT INTO Reg VALUES(1,'neo'),(2,'trin');"
     "CREATE TABLE LimitTimeItem(id INTEGER, kind INTEGER);"
     "INSERT INTO LimitTimeItem VALUES(1,1),(2,2),(3,2);"
     "CREATE TABLE Rank(id INTEGER, TypeResult INTEGER, who VARCHAR(20));"
     "INSERT INTO Rank VALUES(1,5,'neo'),(2,9,'trin');"
     "CREATE TABLE x(id INTEGER);"},
    {"PellarDB1",
     "CREATE TABLE Kestrin(ID INTEGER, name VARCHAR(20));"
     "INSERT INTO Kestrin VALUES(9,'p9'),(11,'p11');"
     "CREATE TABLE playerItems(id INTEGER, ownerid INTEGER, state INTEGER);"
     "INSERT INTO playerItems VALUES(3,9,1);"
     "CREATE TABLE ItemPresent(id INTEGER, UserId INTEGER, state INTEGER);"
     "INSERT INTO ItemPresent VALUES(4,9,0);"},
    {"POpenfire",
     "CREATE TABLE jiveTopStar(id INTEGER, score INTEGER);"
     "INSERT INTO jiveTopStar VALUES(1,10),(2,20);"
     "CREATE TABLE jiveConsortia(id INTEGER, userName VARCHAR(20), consortiaID INTEGER);"
     "INSERT INTO jiveConsortia VALUES(1,'neo',31),(2,'trin',32);"
     "CREATE TABLE jiveConsortiaINI(id INTEGER, name VARCHAR(20));"
     "INSERT INTO jiveConsortiaINI VALUES(1,'a'),(2,'b');"
     "CREATE TABLE jiveConsortiaApply(id INTEGER, name VARCHAR(20));"
     "INSERT INTO jiveConsortiaApply VALUES(5,'e');"
     "CREATE TABLE jiveUser(id INTEGER, username VARCHAR(20));"
     "INSERT INTO jiveUser VALUES(1,'neo'),(2,'trin');"
     "CREATE TABLE jiveRosterINI(id INTEGER, username VARCHAR(20));"
     "INSERT INTO jiveRosterINI VALUES(1,'neo');"
     "CREATE TABLE jiveRoster(id INTEGER, username VARCHAR(20));"
     "INSERT INTO jiveRoster VALUES(1,'neo'),(2,'trin');"},
    {"CorvexDB",
     "CREATE TABLE CX_User(id INTEGER, UserName VARCHAR(20));"
     "INSERT INTO CX_User VALUES(1,'neo'),(2,'trin');"},
};

// Built from kFixtures, so a source added there is also unloaded between tests.
std::vector<std::string> sourceNames()
{
    std::vector<std::string> names;
    for (const SourceFixture& f : kFixtures)
        names.push_back(f.name);
    return names;
}

// Asked again for a source it already added, the environment has to give the same file: exec and
// the checks below count on reaching the tables SetUp made.
std::string pathOf(const std::string& source)
{
    return odbctest::OdbcTestEnv::get().addDataSource(source);
}

// Changes the file through SQLite directly, past ODBC and the command service, so a test can alter
// tables behind their back. A failed ASSERT leaves only this function, not the test that called
// it.
void exec(const std::string& source, const std::string& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(pathOf(source).c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A fixed time between the two deadlines in PlayerMails: mails with 2000 are still current and
// mail 18, with 500, has expired.
int64_t fakeNow()
{
    return 1000;
}

// Runs each test against RowStore's real services with no table of these sources loaded and the
// worker stopped. The SQLite files are made once and shared by all the tests, so a test that
// changes one must put it back.
class SQLLoadRowStoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The skip returns from SetUp and the test body does not run, but TearDown still does, so
        // it must cope with a setup that went no further than this.
        if (!odbctest::OdbcTestEnv::get().available())
            GTEST_SKIP() << "the SQLite ODBC driver (libsqliteodbc) is not installed";
        // Checked before publishRowStore, which would otherwise write null services into the
        // registry when the library could not be loaded.
        ASSERT_NE(sqltest::rowStoreServices().set, nullptr);
        ASSERT_NE(sqltest::rowStoreServices().command, nullptr);
        // The worker stops before the registry changes, so no request left from an earlier test
        // runs while the services are being exchanged.
        SQLThreadShutdown();
        sqltest::publishRowStore();
        DbForgetBackEnds();
        // The CREATE TABLE statements would fail on a second run, since the files outlast the
        // test. The flag is set before the loop, so a setup that fails half way is not tried
        // again.
        static bool made = false;
        if (!made)
        {
            made = true;
            for (const SourceFixture& f : kFixtures)
            {
                exec(f.name, f.sql);
                dbtest::testSet().SetDBDriver("", f.name, "Sql", "tester", "pw");
            }
        }
        SQLScript::SetUnixClock(&fakeNow);
        // The driver list belongs to the whole process, and rows left by an earlier test would be
        // read as this test's result.
        unloadSources(sourceNames());
    }
    void TearDown() override
    {
        // The set is told to stop using the thread before the thread is shut down.
        dbtest::testSet().SetSQLThread(false, 0, 0);
        SQLThreadShutdown();
        SQLScript::SetUnixClock(nullptr);
        unloadSources(sourceNames());
        DbForgetBackEnds();
    }
};

// A table and the first field of each row it should hold. The keys are in text order, as keysOf
// sorts whole rows as strings, so "10" would come before "9". Empty keys match a table without
// rows and also one that was never loaded, because rowsOf returns nothing for both.
struct Expected
{
    std::string source;
    std::string table;
    std::vector<std::string> keys;
};

// One request and what it should leave loaded. The argument is kept as text whatever form the
// script takes, and argumentOf converts it; value travels on the callback instead.
struct LoadCase
{
    const char* command;
    std::string argument; // the text; for integer arguments their decimal
    xvar value;
    std::vector<Expected> tables;
};

// Some scripts take the address of an integer, so the number has to outlive argumentOf. There is
// one slot of each width, which is enough because each case is drained before the next one
// overwrites it.
int32_t g_int32;
int64_t g_int64;

// Gives the argument in the form its script reads: the address of an int32_t, the address of an
// int64_t, the number itself, or a pointer to the text. The text pointer aims into the case, which
// must therefore outlive the request. A script that takes an integer has to be named here, or it
// would get the address of the digits.
intptr_t argumentOf(const LoadCase& c)
{
    std::string name = c.command;
    if (name == "LoadUserdt" || name == "LoadRoledt" || name == "PellarLoadUserdt" || name == "KestrinRegLoad")
    {
        g_int32 = std::stoi(c.argument);
        return intptr_t(&g_int32);
    }
    if (name == "KestrinAuctionReadById")
    {
        g_int64 = std::stoll(c.argument);
        return intptr_t(&g_int64);
    }
    // Here the number itself is the argument, not an address.
    if (name == "KestrinAuctionLoad")
        return intptr_t(std::stoi(c.argument));
    return intptr_t(c.argument.c_str());
}

using Keys = std::vector<std::string>;
// All rows of PlayerMails, the expired one included: what KestrinMailLoad brings when the value
// gives no usable id, as with 0, -5 or "mail".
const Keys kAllMails = {"15", "16", "17", "18"};
} // namespace

TEST_F(SQLLoadRowStoreTest, EachScriptFillsItsTablesFromItsQueries)
{
    // The values choose the filter. KestrinAllMailLoad with 0 leaves out mail 16, whose state is
    // 2, and mail 18, whose deadline of 500 is before the clock's 1000; with 8 only that user's
    // mail 17 remains. For KestrinMailLoad, 15, "15" and 15.7 all mean mail 15. In the last quoted
    // kind, the doubled quotes make one long value that equals no kind, so no row comes; had the
    // quote ended the text, the OR would have let every row through.
    const LoadCase cases[] = {
        {"LoadUserdt", "7", {}, {{"KestrinDB", "Kestrin", {"7"}}}},
        {"LoadRoledt", "7", {},
         {{"KestrinDB", "KSRole", {"7"}},
          {"KestrinDB", "PlayerItems", {"1"}},
          {"KestrinDB", "PlayerMails", {"15"}},
          {"KestrinDB", "PlayerSuit", {"1"}},
          {"KestrinDB", "LimitItems", {"1", "3"}}}},
        {"LoadFriendSqlData", "neo", {},
         {{"DIVozevoro", "jiveRosterINI", {"1"}}, {"DIVozevoro", "jiveRoster", {"1", "2"}}}},
        {"LoadOpenfireUser", "trin", {}, {{"DIVozevoro", "jiveUser", {"2"}}}},
        {"LoadWarTeamSqlData", "WarTeamUser7", {},
         {{"DIVozevoro", "jiveWarTeamINI", {"7"}}, {"DIVozevoro", "jiveWarTeam", {"1", "3"}}}},
        {"LoadWarTeamSqlData", "war:WarTeamUser7", {},
         {{"DIVozevoro", "jiveWarTeamINI", {"7"}}, {"DIVozevoro", "jiveWarTeam", {"1", "3"}}}},
        {"LoadWarTeamSqlUserData", "neo", {}, {{"DIVozevoro", "jiveWarTeam", {"1"}}}},
        {"LoadWarTeamSqlALLTeamData", "jiveWarTeamINI", {}, {{"DIVozevoro", "jiveWarTeamINI", {"7", "9"}}}},
        {"LoadConsortiaSqlFamData", "ConsortiaUser12", {},
         {{"DIVozevoro", "jiveConsortiaINI", {"12"}}, {"DIVozevoro", "jiveConsortia", {"1"}}}},
        {"LoadConsortiaSqlUserData", "trin", {}, {{"DIVozevoro", "jiveConsortia", {"2"}}}},
        {"LoadConsortiaSqlALLFamData", "jiveConsortiaINI", {},
         {{"DIVozevoro", "jiveConsortiaINI", {"12"}}, {"DIVozevoro", "jiveConsortiaApply", {"1"}}}},
        {"PellarLoadUserdt", "8", {},
         {{"PellarDB0", "Kestrin", {"8"}}, {"PellarDB0", "playerItems", {"1"}}, {"PellarDB0", "ItemPresent", {"1"}}}},
        {"PellarLoadUserdt", "9", {},
         {{"PellarDB1", "Kestrin", {"9"}}, {"PellarDB1", "playerItems", {"3"}}, {"PellarDB1", "ItemPresent", {"4"}}}},
        {"LoadPellarTopStarData", "topstarbase", {}, {{"POpenfire", "jiveTopStar", {"1", "2"}}}},
        {"LoadPellarFamilySqlData", "ReadData", {}, {{"POpenfire", "jiveConsortia", {"1", "2"}}}},
        {"LoadPellarFamilySqlINIData", "ReadINIData", {}, {{"POpenfire", "jiveConsortiaINI", {"1", "2"}}}},
        {"LoadPellarFamilySqlApplyData", "KeepApplyData", {}, {{"POpenfire", "jiveConsortiaApply", {"5"}}}},
        {"LoadPellarFamilyUserFamilyID", "neo", {}, {{"POpenfire", "jiveConsortia", {"1"}}}},
        {"LoadPellarFamilyUserFamilyData", "ConsortiaUser32", {}, {{"POpenfire", "jiveConsortia", {"2"}}}},
        {"LoadPellarOpenfireUser", "trin", {}, {{"POpenfire", "jiveUser", {"2"}}}},
        {"LoadPellarFriendSqlData", "neo", {},
         {{"POpenfire", "jiveRosterINI", {"1"}}, {"POpenfire", "jiveRoster", {"1"}}}},
        {"LoadPellarNormalTopStarData", "Rank", {}, {{"PellarDB0", "Rank", {"1", "2"}}}},
        {"PellarShopClientReadReg", "trin", {}, {{"PellarDB0", "Reg", {"2"}}}},
        {"KestrinMailReadOnlyNkName", "neo", {}, {{"KestrinDB", "OnlyNkname", {"1"}}}},
        {"KestrinAuctionLoad", "2", {}, {{"KestrinDB", "Auction", {"1", "2", "5000000000"}}}},
        {"KestrinAuctionReadById", "5000000000", {}, {{"KestrinDB", "Auction", {"5000000000"}}}},
        {"KestrinAllMailLoad", "KestrinDB", xvar(0), {{"KestrinDB", "PlayerMails", {"15", "17"}}}},
        {"KestrinAllMailLoad", "KestrinDB", xvar(8), {{"KestrinDB", "PlayerMails", {"17"}}}},
        {"KestrinMailLoad", "KestrinDB", xvar(0), {{"KestrinDB", "PlayerMails", kAllMails}}},
        {"KestrinMailLoad", "KestrinDB", xvar(-5), {{"KestrinDB", "PlayerMails", kAllMails}}},
        {"KestrinMailLoad", "KestrinDB", xvar("mail"), {{"KestrinDB", "PlayerMails", kAllMails}}},
        {"KestrinMailLoad", "KestrinDB", xvar(15), {{"KestrinDB", "PlayerMails", {"15"}}}},
        {"KestrinMailLoad", "KestrinDB", xvar("15"), {{"KestrinDB", "PlayerMails", {"15"}}}},
        {"KestrinMailLoad", "KestrinDB", xvar(15.7), {{"KestrinDB", "PlayerMails", {"15"}}}},
        {"KestrinItemsLoad", "KestrinDB", xvar(2), {{"KestrinDB", "PlayerItems", {"2"}}}},
        {"KestrinItemsLoad", "KestrinDB", xvar(0), {{"KestrinDB", "PlayerItems", {"1", "2", "3", "4"}}}},
        {"PellarPHB", "Rank", xvar("PellarDB0"), {{"PellarDB0", "Rank", {"1", "2"}}}},
        {"PellarPresentReadById", "ItemPresent WHERE UserId=10", xvar("PellarDB0"),
         {{"PellarDB0", "ItemPresent", {"3"}}}},
        {"PellarLimitBuyLoad", "kind=2", {}, {{"PellarDB0", "LimitTimeItem", {"2", "3"}}}},
        // Quoted texts are bound: a quote inside one stays a value.
        {"PellarLimitBuyLoad", "kind='2' AND id>2", {}, {{"PellarDB0", "LimitTimeItem", {"3"}}}},
        {"PellarLimitBuyLoad", "kind='1'' OR ''1''=''1'", {}, {{"PellarDB0", "LimitTimeItem", {}}}},
        {"PellarPresentReadById", "ItemPresent WHERE state<>'2' AND UserId=8", xvar("PellarDB0"),
         {{"PellarDB0", "ItemPresent", {"1"}}}},
        {"KestrinRegLoad", "3", {}, {{"KestrinDB", "RegTest", {"1", "2", "3"}}}},
        {"ReadCX_UserByUserName", "trin", {}, {{"CorvexDB", "CX_User", {"2"}}}},
    };
    std::set<std::string> commands;
    for (const LoadCase& c : cases)
    {
        // Names the case in each failure, since all of them fail on the same few lines.
        SCOPED_TRACE(std::string(c.command) + " " + c.argument + " " + c.value.toString());
        commands.insert(c.command);
        // Several cases load the same table with different filters, and rows of the previous case
        // would otherwise mix with this one's.
        unloadSources(sourceNames());
        // The request is only queued here; nothing is read until drain runs it on this thread.
        xref<LoadCallback> callback = load(c.command, argumentOf(c), c.value);
        drain();
        // Exactly one run, with -1 for success; a failed or refused request reports -1001.
        EXPECT_EQ(callback->results, std::vector<int16_t>{-1});
        for (const Expected& e : c.tables)
            EXPECT_EQ(keysOf(e.source, e.table), e.keys) << e.source << " " << e.table;
    }
    // The set counts a script once however many cases it has. A case for a new script raises this
    // number.
    EXPECT_EQ(commands.size(), 32u);
    // Values of every column arrive, texts included.
    load("LoadPellarOpenfireUser", intptr_t("neo"));
    drain();
    // The last pass of the loop unloaded this source before its own request, so the one row comes
    // from the load just made.
    EXPECT_EQ(rowsOf("POpenfire", "jiveUser"), Keys{"1|neo"});
}

// The script looks for its marker with exact case. The cases above pass with text in front of it,
// as in "war:WarTeamUser7", while the first and last arguments here differ only in case and the
// second has no marker at all.
TEST_F(SQLLoadRowStoreTest, MarkersThatDoNotMatchDropTheRequest)
{
    for (const char* argument : {"warteamuser7", "7", "WARTEAMUSER7"})
    {
        xref<LoadCallback> callback = load("LoadWarTeamSqlData", intptr_t(argument));
        drain();
        // A dropped request does not run its callback at all, not even with -1001, so a caller
        // that waits for the result would wait for good.
        EXPECT_TRUE(callback->results.empty()) << argument;
        EXPECT_EQ(loaded("DIVozevoro", "jiveWarTeamINI"), nullptr) << argument;
    }
}

// LoadRoledt fills five tables from one request. They must appear together or not at all, so that
// nobody finds a role with its items but without its mails.
TEST_F(SQLLoadRowStoreTest, AFailingQueryFillsNoTableOfTheRequest)
{
    // With the table renamed, the query on PlayerMails fails while the other four could still
    // succeed.
    exec("KestrinDB", "ALTER TABLE PlayerMails RENAME TO PlayerMailsAway;");
    int32_t role = 7;
    xref<LoadCallback> callback = load("LoadRoledt", intptr_t(&role));
    drain();
    // Put back before any check, because the files are not made again for later tests and the
    // second load below needs the table.
    exec("KestrinDB", "ALTER TABLE PlayerMailsAway RENAME TO PlayerMails;");
    // One run for the whole request, not one for each query that failed or succeeded.
    EXPECT_EQ(callback->results, std::vector<int16_t>{-1001});
    for (const char* table : {"KSRole", "PlayerItems", "PlayerMails", "PlayerSuit", "LimitItems"})
        EXPECT_EQ(loaded("KestrinDB", table), nullptr) << table;

    // With the table back the same request loads all five.
    xref<LoadCallback> again = load("LoadRoledt", intptr_t(&role));
    drain();
    EXPECT_EQ(again->results, std::vector<int16_t>{-1});
    EXPECT_EQ(keysOf("KestrinDB", "PlayerSuit"), Keys{"1"});
}

TEST_F(SQLLoadRowStoreTest, ANewTableIsMadeFromTheRecordsetsDefinition)
{
    // The brackets belong to the query only: the table is loaded, and found below, as plain Rank.
    load("LoadPellarNormalTopStarData", intptr_t("[Rank]"));
    drain();
    DbTableDriver* driver = loaded("PellarDB0", "Rank");
    ASSERT_NE(driver, nullptr);
    // The three columns are id, TypeResult and who. This is an ASSERT because the next check
    // indexes the list.
    ASSERT_EQ(driver->m_DataDef.fields.size(), 3u);
    EXPECT_STREQ(driver->m_DataDef.fields[1]->name, "TypeResult");
    EXPECT_EQ(driver->m_KeyColumn, 0u);
    EXPECT_EQ(driver->m_DbUseType, DBUSETYPE_NORMAL);
    EXPECT_EQ(rowsOf("PellarDB0", "Rank"), (Keys{"1|5|neo", "2|9|trin"}));
}

// Names and conditions that come from the caller become part of a query, so a text that is not a
// plain name, a source that is not defined or a condition with a second statement must end in
// -1001 before it can do anything.
TEST_F(SQLLoadRowStoreTest, CallerNamesThatAreNotPlainOrNotDefinedAreRefused)
{
    // Table x does exist in PellarDB0, so the "x" case with NoSuchDB is refused for its source
    // alone. The two DROP TABLE conditions begin with a valid filter, so checking only the start
    // of the text would let them pass.
    struct Case
    {
        const char* command;
        const char* argument;
        xvar value;
    } cases[] = {
        {"LoadPellarNormalTopStarData", "t; DROP TABLE x", {}},
        {"PellarPHB", "'x'", xvar("PellarDB0")},
        {"PellarPHB", "x", xvar("NoSuchDB")},
        {"KestrinAllMailLoad", "NoSuchDB", xvar(0)},
        {"PellarPresentReadById", "ItemPresent", xvar("NoSuchDB")},
        {"PellarLimitBuyLoad", "kind=2; DROP TABLE x", {}},
        {"PellarPresentReadById", "ItemPresent WHERE 1=1; DROP TABLE x --", xvar("PellarDB0")},
    };
    for (const Case& c : cases)
    {
        xref<LoadCallback> callback = load(c.command, intptr_t(c.argument), c.value);
        drain();
        // Unlike a marker that does not match, a refusal is reported to the callback.
        EXPECT_EQ(callback->results, std::vector<int16_t>{-1001}) << c.command << " " << c.argument;
    }
    // A negative user id is a valid int32_t but is refused in the same way.
    int32_t negative = -3;
    xref<LoadCallback> callback = load("PellarLoadUserdt", intptr_t(&negative));
    drain();
    EXPECT_EQ(callback->results, std::vector<int16_t>{-1001});
    // The table the refused text would have dropped is still there.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(pathOf("PellarDB0").c_str(), &db), SQLITE_OK);
    // SQLite reports an error for a table that does not exist. Table x has no rows, so success
    // here says only that it is still there.
    EXPECT_EQ(sqlite3_exec(db, "SELECT * FROM x", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // A refused request must not leave an empty table in the set either.
    EXPECT_EQ(loaded("PellarDB0", "t"), nullptr);
    EXPECT_EQ(loaded("PellarDB0", "x"), nullptr);
}

// Arguments and callback value have to be copied when the request is made. The requester changes
// and frees all of them before the worker starts, so a script that kept a pointer would load the
// wrong rows or read freed memory.
TEST_F(SQLLoadRowStoreTest, TheWorkerLoadsWhatWasAskedWhateverTheRequesterDoesAfterwards)
{
    // On the heap, so that the storage can really be gone before the worker runs.
    auto* role = new int32_t(7);
    auto* name = new std::string("neo");
    xref<LoadCallback> byRole = load("LoadUserdt", intptr_t(role));
    xref<LoadCallback> byName = load("LoadOpenfireUser", intptr_t(name->c_str()));
    xref<LoadCallback> mails = load("KestrinMailLoad", intptr_t("KestrinDB"), xvar(15));
    *role = 8;
    delete role;
    name->assign("trin");
    delete name;
    // The callback itself lives on, but its value must already have been taken: mail 15 is
    // expected, not 16.
    mails->setValue(xvar(16));

    // Started only now, after the changes, so the outcome does not depend on how the two threads
    // happen to be timed.
    ASSERT_TRUE(dbtest::testSet().SetSQLThread(true, 1000, 25));
    // A worker that never answers makes the checks below fail after 30 seconds instead of hanging
    // the run.
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Waits for the request queued last. The callbacks run inside the pump on this thread, so
    // results can be read without a lock.
    while (mails->results.empty() && std::chrono::steady_clock::now() < giveUp)
    {
        UpdateCallback::getInstance()->run();
        std::this_thread::yield();
    }
    dbtest::testSet().SetSQLThread(false, 0, 0);
    // Joined before the last pump, so whatever the worker finished after the loop's final pass is
    // delivered too.
    SQLThread::getInstance()->join();
    UpdateCallback::getInstance()->run();
    EXPECT_EQ(byRole->results, std::vector<int16_t>{-1});
    EXPECT_EQ(byName->results, std::vector<int16_t>{-1});
    EXPECT_EQ(mails->results, std::vector<int16_t>{-1});
    // The changed arguments would give 8 here, and 2 and 16 in the next two checks.
    EXPECT_EQ(keysOf("KestrinDB", "Kestrin"), Keys{"7"});
    EXPECT_EQ(keysOf("DIVozevoro", "jiveUser"), Keys{"1"});
    EXPECT_EQ(keysOf("KestrinDB", "PlayerMails"), Keys{"15"});
}
