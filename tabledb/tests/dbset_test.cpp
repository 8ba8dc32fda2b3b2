// The database set: table numbers, definitions, folders, loading through
// DocStore, the special-mode copy, checksums, the process table name and the
// data sources of the databases.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_driver_fixture.h"
#include "db_test_hooks.h"
#include "dbhash.h"
#include "dbset.h"
#include "dbset_fakes.h"
#include "qfxdiskname.h"
#include "qfxmodule.h"
#include "windebug.h"
#include "winprofile.h"
#include "xkeel_ini_scope.h"

using namespace dbtest;

namespace
{
// The items table (id key, kind, name text, price, flag) with three rows,
// one of them with an empty name.
StoredTable itemsTable()
{
    // The image comes first because RowsBuilder lays rows out by the definition it is given, and
    // rows() and var() must be taken from the same builder for the name fields to point into their
    // own variable data.
    StoredTable t;
    t.definition = itemsImage();
    // The ids go in as 7, 9, 8, so a row's position differs from its key order and a lookup by id
    // cannot pass by counting rows.
    RowsBuilder rows(t.definition);
    rows.row().set(kId, 7).set(kKind, 2).text(kName, "sword").set(kPrice, 120).set(kFlag, 0xFFFF);
    rows.row().set(kId, 9).set(kKind, 1).set(kPrice, 5); // name empty: length 0
    rows.row().set(kId, 8).set(kKind, 2).text(kName, "").set(kPrice, 33);
    t.rows = rows.rows();
    t.varData = rows.var();
    return t;
}

// Reads the driver list as it stands, without starting a load, so a test can tell whether a table
// is already loaded. DbSet::GetTableDriver would ask DocStore instead. The list may be shorter
// than the number, hence the range check; an out-of-range number and an empty place both give
// null.
DbTableDriver* driverAt(uint32_t tableNo)
{
    std::vector<DbTableDriver*>& list = DbTableDriverList();
    return tableNo < list.size() ? list[tableNo] : nullptr;
}

// The set and the fakes outlive each test, so tests take names from unique(), compare numbers and
// call counts with values read beforehand, and pick out their own loads with callsFor. A fixed
// name can collide with a definition made by another test in the same process.
class DbSetTest : public testing::Test
{
protected:
    void SetUp() override { publishFakeBackEnds(); }
    // The set's state is process-wide; this object is not published (the
    // library publishes its own).
    CDBSetInterface* set = &testSet();
};
} // namespace

// A pair is registered as one text, database, blank, table. The cases run in order on one object,
// so each expected number depends on the rows above it: the null row takes no number and the last
// text therefore gets 4, not 5.
TEST(DbTableNames, NumbersFromOneSharedByCollidingTexts)
{
    DbTableNames names;
    const struct
    {
        const char* text;
        uint32_t number;
    } cases[] = {
        {"GameUI.mdb KEYSET", 1},
        {"GameUI.mdb KEYSET", 1},
        {"game.mdb Task", 2},
        // Database "a b" with table "c" and database "a" with table "b c".
        {"a b c", 3},
        {"a b c", 3},
        {nullptr, 0},
        {"GameUI.mdb keyset", 4}, // byte for byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(names.GetNumber(c.text), c.number) << (c.text ? c.text : "null");
    EXPECT_EQ(names.Count(), 4u); // null registered nothing
    // Number 0 stands for no pair, and with four texts registered 5 is the first number past the
    // end; both lookups answer null.
    EXPECT_EQ(names.GetText(0), nullptr);
    EXPECT_STREQ(names.GetText(2), "game.mdb Task");
    EXPECT_EQ(names.GetText(5), nullptr);
}

// Folder indexes count from 0, unlike table numbers. Using a listed folder again moves the current
// index back to its place instead of adding an entry.
TEST(DbFolderList, AnEqualFolderIsMadeCurrentAndThe257thIsRefused)
{
    DbFolderList folders;
    EXPECT_TRUE(folders.Use("A\\"));
    EXPECT_TRUE(folders.Use("B\\"));
    EXPECT_TRUE(folders.Use("A\\"));
    EXPECT_EQ(folders.Count(), 2u);
    EXPECT_EQ(folders.Current(), 0);
    EXPECT_TRUE(folders.Use("a\\")); // case-sensitive
    EXPECT_EQ(folders.Current(), 2);

    // Indexes 0 to 2 are taken by A, B and a, so the loop adds 253 more folders and ends with a
    // full list of 256 whose last index is 255.
    for (int i = 3; i < 256; ++i)
        ASSERT_TRUE(folders.Use(("f" + std::to_string(i) + "\\").c_str()));
    EXPECT_EQ(folders.Count(), 256u);
    EXPECT_EQ(folders.Current(), 255);
    {
        BoxCapture boxes;
        EXPECT_FALSE(folders.Use("one too many\\"));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_NE(boxes.boxes[0].text.find("[one too many\\]"), std::string::npos);
    }
    // The refused folder is neither added nor made current: index 255 stays selected, and
    // definitions made now would still get the last accepted folder.
    EXPECT_EQ(folders.Count(), 256u);
    EXPECT_EQ(folders.Current(), 255);
    EXPECT_TRUE(folders.Use("B\\")); // listed ones still work
    EXPECT_EQ(folders.Current(), 1);
}

TEST_F(DbSetTest, TableNumbersOfTheSet)
{
    std::string db = unique("num.mdb");
    // Other tests may have registered pairs before this one, so the first number is unknown and
    // later ones are checked relative to it.
    uint32_t first = set->GetTableNumber(db.c_str(), "t");
    EXPECT_GT(first, 0u);
    EXPECT_EQ(set->GetTableNumber(db.c_str(), "t"), first);
    // Null names answer 0 and register nothing: the next pair gets the
    // next number.
    EXPECT_EQ(set->GetTableNumber(nullptr, "t"), 0u);
    EXPECT_EQ(set->GetTableNumber(db.c_str(), nullptr), 0u);
    EXPECT_EQ(set->GetTableNumber(db.c_str(), "u"), first + 1);
    EXPECT_STREQ(DbSet::GetTableName(first), (db + " t").c_str());
    EXPECT_EQ(DbSet::GetTableName(0), nullptr);

    // The two pairs split the same text at different blanks. The database "two... words.mdb" with
    // table "c" and the database "two..." with table "words.mdb c" both join to "two... words.mdb
    // c", so they share one number.
    std::string two = unique("two") + " words.mdb";
    std::string word1 = two.substr(0, two.find(' '));
    EXPECT_EQ(set->GetTableNumber(two.c_str(), "c"), set->GetTableNumber(word1.c_str(), "words.mdb c"));
}

TEST_F(DbSetTest, InAFreshProcessTheFirstPairIsNumberOne)
{
    // The threadsafe style starts the test program anew for the child and runs just this test
    // there, so the registry is still empty. A plain fork would inherit the pairs numbered by
    // earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto body = []
    {
        CDBSetInterface* fresh = &testSet();
        bool ok = fresh->GetTableNumber("GameUI.mdb", "KEYSET") == 1 &&
                  fresh->GetTableNumber("GameUI.mdb", "KEYSET") == 1 &&
                  fresh->GetTableNumber("game.mdb", "Task") == 2;
        // The exit code carries the result to the parent, since a failed expectation in the child
        // would not count there. _Exit also skips static destructors and exit handlers.
        std::_Exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

// A runtime started again in this process after its teardown: the second
// run defines its databases and tables as the first did, with no duplicate
// reports, and reads its own folder's rows, not the first run's. The first
// run's driver still held stays as it was. In a child process: the
// teardown empties the set every test here shares.
TEST_F(DbSetTest, ASecondRunAfterTheTeardownDefinesAndLoadsItsOwnTables)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto body = []
    {
        publishFakeBackEnds();
        CDBSetInterface* s = &testSet();
        const std::string first = unique("run1") + "/", second = unique("run2") + "/";
        const std::string db = unique("rerun.mdb");
        // Expectations that fail in the child do not reach the parent, so check() prints what
        // failed to standard error and counts it; the count decides the exit code at the end.
        int failures = 0;
        const auto check = [&](bool ok, const char* what)
        {
            if (!ok)
            {
                std::fprintf(stderr, "failed: %s\n", what);
                ++failures;
            }
        };
        // This capture spans both runs, so the later check that it is empty also covers the first
        // run's definitions and load.
        BoxCapture boxes;
        docStore().tables[{db, "items"}] = itemsTable();
        s->SetAdoDbPath(first.c_str());
        s->SetDBDriver("", db.c_str(), "Access", "", "");
        s->SetRowKey(db.c_str(), "items", 0, DBUSETYPE_BUF);
        const uint32_t n = DbSet::GetTableNo(db.c_str(), "items");
        // The reference keeps the first driver alive through the teardown. It also keeps its
        // address in use, which makes the later comparison of again with held.get() meaningful.
        xref<DbTableDriver> held(DbSet::GetTableDriver(n));
        check(held && held->GetRowCount() == 3, "the first run's table loads");

        // The teardown drops loaded drivers, definitions and data sources, but not the numbers of
        // the pairs: n is used again below for the same table.
        DbSetEndRun();
        check(driverAt(n) == nullptr, "the teardown lets the loaded table go");
        check(!s->HasTableDef(db.c_str(), "items"), "the teardown forgets the definition");
        check(DbSet::GetDataSource(db.c_str()) == nullptr, "the teardown forgets the data source");

        // The second run's file holds one row, keyed by its price.
        StoredTable other = itemsTable();
        // One row instead of three, so the row count alone tells whether the second run reads its
        // own data or the first run's. A new builder is needed to make rows and variable data that
        // match each other.
        RowsBuilder rows(other.definition);
        rows.row().set(kId, 4).set(kKind, 3).text(kName, "axe").set(kPrice, 60);
        other.rows = rows.rows();
        other.varData = rows.var();
        docStore().tables[{db, "items"}] = other;
        s->SetAdoDbPath(second.c_str());
        s->SetDBDriver("", db.c_str(), "Access", "", "");
        // Key field and rows both differ from the first run, so a definition left over from it
        // would show in GetKeyField.
        s->SetRowKey(db.c_str(), "items", kPrice, DBUSETYPE_BUF);
        check(boxes.boxes.empty(), "the second run's definitions are no duplicates");
        check(DbSet::GetTableNo(db.c_str(), "items") == n, "the pair keeps its number");
        check(s->GetKeyField(db.c_str(), "items") == kPrice, "the second run's key field");
        DbTableDriver* again = DbSet::GetTableDriver(n);
        check(again && again != held.get() && again->GetRowCount() == 1, "the second run loads its own rows");
        // The fake's call list is not touched by the teardown, so it holds one load from each run,
        // in order, and the last one must name the second folder.
        const std::vector<LoadCall> calls = docStore().callsFor(db, "items");
        check(calls.size() == 2 && calls.back().folder == second, "the second load reads the second folder");
        check(held->GetRowCount() == 3, "the first run's held driver keeps its rows");
        std::_Exit(failures == 0 ? 0 : 1);
    };
    EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

TEST_F(DbSetTest, SetRowKeyRefusesUseTypesTwoAndThree)
{
    for (uint8_t useType : {uint8_t(2), uint8_t(3)})
    {
        // A new database name each time round, so the second use type is not met by anything the
        // first one left behind.
        std::string db = unique("old.mdb");
        BoxCapture boxes;
        DebugCapture debug;
        set->SetRowKey(db.c_str(), "t", 0, useType);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_NE(
            boxes.boxes[0].text.find("SetRowKey不再支持的类型[" + std::to_string(useType) + "],请改为[0]"),
            std::string::npos)
            << boxes.boxes[0].text;
        // The refusal is reported twice, as a box for the user and as an assertion text in the
        // debug output, and it leaves the pair without a definition.
        EXPECT_NE(debug.text().find("DbUseType!=2&&DbUseType!=3"), std::string::npos); // the assertion
        EXPECT_FALSE(set->HasTableDef(db.c_str(), "t"));
    }
}

TEST_F(DbSetTest, UseTypeFiveOnlyForPairsInTheSpecialModeList)
{
    const struct
    {
        const char* database;
        const char* table;
        bool accepted;
    } cases[] = {
        {"GameUI.mdb", "REQUEST_CHAT", true},
        {"UI.mdb", "KEYSET", true}, // a substring of "GameUI.mdb,KEYSET"
        {"GameUI.mdb", "NOT_LISTED", false},
    };
    // The names are fixed because they are matched against the special-mode list. No other test in
    // this process may define these pairs, or a duplicate report would appear in the captured
    // boxes.
    for (const auto& c : cases)
    {
        BoxCapture boxes;
        set->SetRowKey(c.database, c.table, 0, DBUSETYPE_SPECIAL);
        EXPECT_EQ(set->HasTableDef(c.database, c.table), c.accepted) << c.table;
        if (c.accepted)
        {
            EXPECT_TRUE(boxes.boxes.empty());
            // The stored use type is read back from the definition to show that special mode was
            // kept as asked and not turned into another type.
            EXPECT_EQ(DbSet::GetTableInfo(DbSet::GetTableNo(c.database, c.table))->useType,
                      DBUSETYPE_SPECIAL);
        }
        else
        {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_NE(boxes.boxes[0].text.find(std::string("SetRowKey::表[") + c.database + "," + c.table +
                                               "]不在特殊模式的列表中"),
                      std::string::npos)
                << boxes.boxes[0].text;
        }
    }
}

TEST_F(DbSetTest, ASecondSetRowKeyIsReportedAndTheFirstKeyStays)
{
    std::string db = unique("dup.mdb");
    // The two calls differ in both key field and use type, so a second call that changed just one
    // of them would still be noticed.
    set->SetRowKey(db.c_str(), "t", 3, DBUSETYPE_BUF);
    BoxCapture boxes;
    set->SetRowKey(db.c_str(), "t", 1, DBUSETYPE_NORMAL);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find("错误，重复设置表主键。数据库:" + db + " 表名:t"), std::string::npos);
    EXPECT_EQ(set->GetKeyField(db.c_str(), "t"), 3);
    EXPECT_EQ(DbSet::GetTableInfo(DbSet::GetTableNo(db.c_str(), "t"))->useType, DBUSETYPE_BUF);
}

TEST_F(DbSetTest, ADefinitionKeepsTheFolderCurrentWhenItWasMade)
{
    std::string a = unique("A") + "/", b = unique("B") + "/", c = unique("C") + "/";
    std::string db = unique("dir.mdb");
    // The third call finds A already listed and only makes it current. Each SetRowKey below then
    // stores the index of the folder current at that moment, so later path changes do not move the
    // table.
    set->SetAdoDbPath(a.c_str());
    set->SetAdoDbPath(b.c_str());
    set->SetAdoDbPath(a.c_str());
    set->SetRowKey(db.c_str(), "t1", 0, DBUSETYPE_BUF);
    set->SetAdoDbPath(b.c_str());
    set->SetRowKey(db.c_str(), "t2", 0, DBUSETYPE_BUF);
    set->SetAdoDbPath(c.c_str());
    set->SetRowKey(db.c_str(), "t3", 0, DBUSETYPE_BUF);

    uint32_t n1 = DbSet::GetTableNo(db.c_str(), "t1"), n2 = DbSet::GetTableNo(db.c_str(), "t2"),
             n3 = DbSet::GetTableNo(db.c_str(), "t3");
    EXPECT_STREQ(DbSet::GetAdoDbPath(n1), a.c_str());
    EXPECT_STREQ(DbSet::GetAdoDbPath(n2), b.c_str());
    EXPECT_STREQ(DbSet::GetAdoDbPath(n3), c.c_str());
    // A, B, A left [A, B]: C came right after B.
    EXPECT_EQ(DbSet::GetTableInfo(n2)->folder, DbSet::GetTableInfo(n1)->folder + 1);
    EXPECT_EQ(DbSet::GetTableInfo(n3)->folder, DbSet::GetTableInfo(n2)->folder + 1);

    // The table loads from its own folder, whatever is current now.
    set->GetFieldIndex(db.c_str(), "t1", "id");
    std::vector<LoadCall> calls = docStore().callsFor(db, "t1");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].folder, a);
}

TEST_F(DbSetTest, HasTableDefOfAnUnseenPairNumbersIt)
{
    std::string db = unique("seen.mdb");
    uint32_t before = set->GetTableNumber(db.c_str(), "first");
    EXPECT_FALSE(set->HasTableDef(db.c_str(), "second"));
    EXPECT_EQ(set->GetTableNumber(db.c_str(), "second"), before + 1);
    // A null name gets number 0, which stands for no pair, so it can have no definition.
    EXPECT_FALSE(set->HasTableDef(nullptr, "second"));
}

TEST_F(DbSetTest, APairNumberedBeforeALaterDefinitionIsNotDefined)
{
    std::string db = unique("place.mdb");
    docStore().tables[{db, "x"}] = itemsTable();
    docStore().tables[{db, "y"}] = itemsTable();
    // x gets its number first and y is defined under a later one. Definitions are found by number,
    // so defining y leaves an unfilled place at x that must not count as a definition.
    uint32_t x = set->GetTableNumber(db.c_str(), "x");
    set->SetRowKey(db.c_str(), "y", 0, DBUSETYPE_BUF);
    uint32_t y = DbSet::GetTableNo(db.c_str(), "y");
    ASSERT_GT(y, x);
    EXPECT_FALSE(set->HasTableDef(db.c_str(), "x")); // a placeholder place

    BoxCapture boxes;
    // Filling the placeholder is a first definition, so it must not be taken for a repeated key.
    // It must also leave y, defined at the later number, untouched.
    set->SetRowKey(db.c_str(), "x", 0, DBUSETYPE_BUF);
    EXPECT_TRUE(boxes.boxes.empty()); // no duplicate report
    EXPECT_TRUE(set->HasTableDef(db.c_str(), "x"));
    EXPECT_TRUE(set->HasTableDef(db.c_str(), "y"));

    // Loading both shows that each number leads to its own table and that x was not given y's
    // data. The call counts below show one DocStore request for each, although the driver is
    // fetched more than once.
    ASSERT_NE(DbSet::GetTableDriver(x), nullptr);
    ASSERT_NE(DbSet::GetTableDriver(y), nullptr);
    EXPECT_EQ(DbSet::GetTableDriver(x)->m_TableName, "x");
    EXPECT_EQ(DbSet::GetTableDriver(y)->m_TableName, "y");
    EXPECT_EQ(docStore().callsFor(db, "x").size(), 1u);
    EXPECT_EQ(docStore().callsFor(db, "y").size(), 1u);
    // The name already in the vector must survive: GetTableNames appends. x comes before y because
    // its number is lower, although it was defined later.
    std::vector<std::string> names{"kept"};
    set->GetTableNames(db.c_str(), names);
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "x", "y"})); // number order
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(DbSetTest, FirstUseAsksDocStoreWithTheDefinition)
{
    // The load flag (definition only) is set for use types 0 and 4.
    const struct
    {
        uint8_t useType;
        bool definitionOnly;
    } cases[] = {{0, true}, {1, false}, {4, true}};
    std::string folder = unique("data") + "\\";
    set->SetAdoDbPath(folder.c_str());
    // Each use type gets its own database, so exactly one recorded load belongs to it. The tables
    // are missing from the fake on purpose: the arguments of the request are what counts here.
    for (const auto& c : cases)
    {
        std::string db = unique("load.mdb");
        set->SetRowKey(db.c_str(), "items", 0, c.useType);
        uint32_t n = DbSet::GetTableNo(db.c_str(), "items");
        BoxCapture boxes;
        EXPECT_EQ(DbSet::GetTableDriver(n), nullptr); // the fake holds no such table
        std::vector<LoadCall> calls = docStore().callsFor(db, "items");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].folder, folder);
        // DocStore is given the set's own table number along with the names, so the request can be
        // matched to the definition.
        EXPECT_EQ(calls[0].tableNo, int(n));
        EXPECT_EQ(calls[0].definitionOnly, c.definitionOnly) << int(c.useType);
        EXPECT_TRUE(boxes.boxes.empty()); // DocStore reports its own failures
    }
}

TEST_F(DbSetTest, ALoadedTableIsFoundAgainAndAFailedLoadIsTriedAgain)
{
    std::string db = unique("again.mdb");
    set->SetRowKey(db.c_str(), "items", 0, DBUSETYPE_BUF);
    uint32_t n = DbSet::GetTableNo(db.c_str(), "items");
    // A failed load leaves nothing behind: the next call asks DocStore again, so two calls give
    // two recorded loads.
    EXPECT_EQ(DbSet::GetTableDriver(n), nullptr);
    EXPECT_EQ(DbSet::GetTableDriver(n), nullptr);
    EXPECT_EQ(docStore().callsFor(db, "items").size(), 2u);

    // Once the fake holds the table, the third request succeeds. The fetch after that finds the
    // driver in the list, so the count stays at 3 and the same address comes back.
    docStore().tables[{db, "items"}] = itemsTable();
    DbTableDriver* driver = DbSet::GetTableDriver(n);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver, driverAt(n));
    EXPECT_EQ(driver->m_TableNo, n);
    EXPECT_EQ(driver->m_DbName, db);
    EXPECT_EQ(driver->GetRowCount(), 3u);
    EXPECT_EQ(DbSet::GetTableDriver(n), driver);
    EXPECT_EQ(docStore().callsFor(db, "items").size(), 3u);
}

TEST_F(DbSetTest, AnUndefinedTableIsRefusedEverywhere)
{
    std::string db = unique("undef.mdb");
    uint32_t n = set->GetTableNumber(db.c_str(), "t");
    StoredTable t = itemsTable();
    const std::string report = "没有定义的数据表[" + db + " t]";
    {
        BoxCapture boxes;
        // The pair has a number but no definition. The set reports this before it turns to
        // DocStore, as the empty call list further down shows.
        EXPECT_EQ(DbSet::GetTableDriver(n), nullptr);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_NE(boxes.boxes[0].text.find(report), std::string::npos) << boxes.boxes[0].text;
    }
    {
        BoxCapture boxes;
        // CreateTable needs an existing definition even when valid blocks are handed to it. A null
        // database name is refused in the same way, which makes two boxes.
        EXPECT_FALSE(set->CreateTable(db.c_str(), "t", t.definition, t.rows, t.varData));
        EXPECT_FALSE(set->CreateTable(nullptr, "t", t.definition, nullptr, nullptr));
        EXPECT_EQ(boxes.boxes.size(), 2u);
        EXPECT_NE(boxes.boxes[0].text.find(report), std::string::npos);
    }
    EXPECT_TRUE(docStore().callsFor(db, "t").empty());
    EXPECT_EQ(driverAt(n), nullptr);
    {
        BoxCapture boxes;
        DebugCapture debug;
        uint16_t key = set->GetKeyField(db.c_str(), "t");
        // The return type is unsigned, so the failure value -1 arrives as 0xFFFF. A caller must
        // compare with 0xFFFF or convert to a signed 16-bit value first.
        EXPECT_EQ(key, 0xFFFF);
        EXPECT_EQ(int16_t(key), -1);
        EXPECT_NE(debug.text().find("pTableInfo!=NULL"), std::string::npos);
        EXPECT_EQ(set->GetFieldName(db.c_str(), "t", 0), nullptr);
        EXPECT_EQ(set->GetFieldIndex(db.c_str(), "t", "id"), -1);
    }
}

// The SQL side makes the tables its loads read even when the set has no
// definition: key field 0, rows in plain memory, with a trace and no box.
TEST_F(DbSetTest, ATableMadeFromARecordsetNeedsNoDefinition)
{
    std::string db = unique("sqlsource");
    StoredTable t = itemsTable();
    BoxCapture boxes;
    ProbeCapture probe;
    // _CreateTable takes the table name before the database name, the reverse of CreateTable, and
    // builds the driver from a definition alone, so it starts with no rows.
    DbTableDriver* made = DbSet::_CreateTable(t.definition, "t", db.c_str());
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_NE(probe.text().find("DbSet::_CreateTable:"), std::string::npos);
    EXPECT_EQ(made->m_KeyColumn, 0u);
    EXPECT_EQ(made->m_DbUseType, DBUSETYPE_NORMAL);
    EXPECT_EQ(made->GetRowCount(), 0u);
    // _CreateTable registered the pair, so GetTableNumber finds the number under which the driver
    // is listed. GetTableDriver returns a listed driver even where no definition exists; a
    // definition is needed only to load one.
    uint32_t n = set->GetTableNumber(db.c_str(), "t");
    EXPECT_EQ(DbSet::GetTableDriver(n), made);
    EXPECT_EQ(DbSet::_CreateTable(nullptr, "u", db.c_str()), nullptr);
    EXPECT_EQ(DbSet::_CreateTable(t.definition, nullptr, db.c_str()), nullptr);

    // A defined table takes its key field and storage type from the set.
    set->SetRowKey(db.c_str(), "v", 2, DBUSETYPE_NORMAL);
    DbTableDriver* defined = DbSet::_CreateTable(t.definition, "v", db.c_str());
    ASSERT_NE(defined, nullptr);
    EXPECT_EQ(defined->m_KeyColumn, 2u);
    made->release(__FILE__, __LINE__, "test");
    defined->release(__FILE__, __LINE__, "test");
}

TEST_F(DbSetTest, FieldNamesAndIndexesOfALoadedTable)
{
    std::string db = unique("fields.mdb");
    docStore().tables[{db, "items"}] = itemsTable();
    set->SetRowKey(db.c_str(), "items", 0, DBUSETYPE_BUF);
    set->SetRowKey(db.c_str(), "broken", 0, DBUSETYPE_BUF); // DocStore cannot load it
    // Field indexes count from 0 in the order of the definition: id, kind, name, price, flag. So
    // name is 2 and price is 3.
    EXPECT_STREQ(set->GetFieldName(db.c_str(), "items", 2), "name");
    EXPECT_EQ(set->GetFieldIndex(db.c_str(), "items", "price"), 3);
    // With five fields the valid indexes are 0 to 4, so 5 and -1 lie just outside. The row for
    // "broken" asks for a field that would exist, so its refusal comes from the failed load.
    const struct
    {
        const char* table;
        int index;
        const char* name;
    } refused[] = {{"items", 5, "nope"}, {"items", -1, nullptr}, {"broken", 0, "id"}};
    for (const auto& r : refused)
    {
        EXPECT_EQ(set->GetFieldName(db.c_str(), r.table, r.index), nullptr) << r.table << r.index;
        EXPECT_EQ(set->GetFieldIndex(db.c_str(), r.table, r.name), -1) << r.table;
    }
}

TEST_F(DbSetTest, RowsOfFilesAreCopiedIntoRecordsOfTheirOwnForAddressTables)
{
    // Use type 5 (special mode) and 0 keep value addresses in their slots:
    // rows from a block are copied; each row gets a record block of its own.
    const struct
    {
        const char* database;
        const char* table;
        uint8_t useType;
    } cases[] = {{"GameUI.mdb", "EVENT_ROOM", DBUSETYPE_SPECIAL}, {"copy.mdb", "items", DBUSETYPE_NORMAL}};
    for (const auto& c : cases)
    {
        StoredTable t = itemsTable();
        // The definition must come first, as CreateTable refuses an undefined pair and takes the
        // use type from it. That type decides whether rows are copied or read in place.
        set->SetRowKey(c.database, c.table, kId, c.useType);
        ASSERT_TRUE(set->CreateTable(c.database, c.table, t.definition, t.rows, t.varData));
        DbTableDriver* copy = driverAt(DbSet::GetTableNo(c.database, c.table));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->m_DbUseType, c.useType);
        EXPECT_EQ(copy->GetRowCount(), 3u);

        // The source, read in place as storage type 1.
        Driver source(DBUSETYPE_BUF, kId, t.definition, t.rows, t.varData);
        ASSERT_TRUE(source.ok);
        std::vector<DbMemMgr*> seen;
        for (int32_t id : {7, 8, 9})
        {
            xref<DbMemMgr> row = copy->GetDataFromMap(kId, &id, false);
            ASSERT_NE(row.get(), nullptr) << id;
            EXPECT_EQ(row->parent.get(), nullptr); // no view onto the block
            ASSERT_NE(row->buf, nullptr);
            // A record seen before would mean that two rows share one block, and a write to one
            // would then change the other.
            EXPECT_TRUE(std::find(seen.begin(), seen.end(), row.get()) == seen.end());
            seen.push_back(row);

            xref<DbMemMgr> original = source.find(id);
            DatasetDataOper a, b;
            // Each reader gets its own driver's use type because the name slot is read
            // differently: the copy holds an address there, while the source refers into its
            // variable data. GetData hides this, so both sides must give the same bytes.
            a.Init(&copy->m_DataDef, row, copy->m_VarDataBuf, copy->m_DbUseType);
            b.Init(&source->m_DataDef, original, source->m_VarDataBuf, DBUSETYPE_BUF);
            for (int f = 0; f < 5; ++f)
            {
                uint16_t la = 0, lb = 0;
                char* va = a.GetData(f, la);
                char* vb = b.GetData(f, lb);
                // Equal lengths are asserted first because la bounds the read from both pointers
                // in the comparison below.
                ASSERT_EQ(la, lb) << id << " field " << f;
                // An empty value is skipped: memcmp needs valid pointers even for zero bytes, and
                // an empty field need not supply one.
                if (la)
                {
                    EXPECT_EQ(std::memcmp(va, vb, la), 0) << id << " field " << f;
                }
            }
            // The variable field's slot holds a full address of a block
            // {u16 length, bytes}; an empty value has a block with count 0.
            uint64_t slot = 0;
            // Copied out as bytes because the field's offset in the record need not be a multiple
            // of 8.
            std::memcpy(&slot, row->buf + copy->m_DataDef.fields[kName]->offset, 8);
            ASSERT_NE(slot, 0u);
            uint16_t count = 0;
            std::memcpy(&count, reinterpret_cast<const char*>(uintptr_t(slot)), 2);
            // "sword" counts 6, its five letters and the ending zero byte. Row 8, whose name was
            // set, counts 1, and row 9, whose name was never set, counts 0, so the copy keeps
            // these two apart.
            EXPECT_EQ(count, id == 7 ? 6 : id == 8 ? 1 : 0) << id;
        }
        // The copy is writable: a new row can be made.
        int32_t fresh = 100;
        // The last argument asks for a row to be made when the key is absent, as 100 is here. The
        // lookups above pass false and so add nothing.
        EXPECT_NE(copy->GetDataFromMap(kId, &fresh, true).get(), nullptr);
    }
}

TEST_F(DbSetTest, CreateFromOneBlockAndReplacingALoadedTable)
{
    std::string db = unique("one.mdb");
    set->SetRowKey(db.c_str(), "items", 0, DBUSETYPE_BUF);
    StoredTable t = itemsTable();
    DbTableDriver* first = DbSet::_CreateTable(t.definition, "items", db.c_str());
    ASSERT_NE(first, nullptr);
    uint32_t n = DbSet::GetTableNo(db.c_str(), "items");
    EXPECT_EQ(driverAt(n), first);
    EXPECT_EQ(first->GetRowCount(), 0u);
    // Taken before the replacement below: without this reference the old driver could be freed,
    // and its address might be given to the new one, which would spoil the comparison.
    xref<DbTableDriver> held(first);

    // A second load replaces it; the old driver lives while it is held.
    ASSERT_TRUE(set->CreateTable(db.c_str(), "items", t.definition, t.rows, t.varData));
    EXPECT_NE(driverAt(n), first);
    EXPECT_EQ(driverAt(n)->GetRowCount(), 3u);
    // The one reference left is the test's own, so the set let go of the old driver when the new
    // one took its place.
    EXPECT_EQ(held->getref(), 1);

    // A definition that does not load leaves the loaded table in place.
    StoredTable bad;
    bad.definition = RowsBuilder::bufferOf("not a definition");
    BoxCapture boxes;
    // Remembered to show that the list still holds the very same driver, not a rebuilt one. A new
    // driver may replace the old only after its definition has loaded.
    DbTableDriver* loaded = driverAt(n);
    EXPECT_FALSE(set->CreateTable(db.c_str(), "items", bad.definition, nullptr, nullptr));
    EXPECT_EQ(driverAt(n), loaded);
}

TEST_F(DbSetTest, Checksums)
{
    std::string db = unique("sum.mdb");
    // A database without tables folds nothing, so the sum stays at its starting value 0.
    EXPECT_EQ(set->GetDBHascode(db.c_str()), 0u);

    StoredTable one = itemsTable();
    StoredTable two;
    two.definition = itemsImage();
    RowsBuilder rows(two.definition);
    // The content differs from table one on purpose: two equal tables could fold to the same sum
    // in either order and hide a wrong order.
    rows.row().set(kId, 1).text(kName, "battle axe of the north").set(kPrice, -4);
    two.rows = rows.rows();
    two.varData = rows.var();
    docStore().tables[{db, "one"}] = one;
    docStore().tables[{db, "two"}] = two;
    set->SetRowKey(db.c_str(), "one", 0, DBUSETYPE_BUF);
    set->SetRowKey(db.c_str(), "two", 0, DBUSETYPE_BUF);
    set->SetRowKey(db.c_str(), "gone", 0, DBUSETYPE_BUF); // cannot load: adds nothing

    uint32_t hashOne = set->GetTableHascode(db.c_str(), "one");
    uint32_t expectOne = 0;
    // GetTableHascode of a driver folds the table into the value passed in. Started at 0 it gives
    // the table's own sum; called for several tables on one variable it chains them, as done
    // below.
    DbSet::GetTableDriver(DbSet::GetTableNo(db.c_str(), "one"))->GetTableHascode(&expectOne);
    EXPECT_EQ(hashOne, expectOne);
    EXPECT_NE(hashOne, 0u);
    EXPECT_EQ(set->GetTableHascode(db.c_str(), "gone"), 0u);

    // The database folds its tables in number order.
    uint32_t inOrder = 0, reversed = 0;
    DbTableDriver* d1 = DbSet::GetTableDriver(DbSet::GetTableNo(db.c_str(), "one"));
    DbTableDriver* d2 = DbSet::GetTableDriver(DbSet::GetTableNo(db.c_str(), "two"));
    d1->GetTableHascode(&inOrder);
    d2->GetTableHascode(&inOrder);
    d2->GetTableHascode(&reversed);
    d1->GetTableHascode(&reversed);
    ASSERT_NE(inOrder, reversed); // the order matters, so the test can see it
    // The sum equals the fold of two tables although three are defined: "gone" fails to load and
    // is passed over.
    EXPECT_EQ(set->GetDBHascode(db.c_str()), inOrder);
}

TEST_F(DbSetTest, AllDatabasesFoldInNumberOrderSkippingPlaceholders)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a process of its own, so only these tables are defined.
    auto body = []
    {
        CDBSetInterface* s = &testSet();
        publishFakeBackEnds();
        docStore().tables[{"b.mdb", "t2"}] = itemsTable();
        docStore().tables[{"a.mdb", "t1"}] = itemsTable();
        StoredTable small;
        small.definition = itemsImage();
        RowsBuilder rows(small.definition);
        rows.row().set(kId, 3).text(kName, "bow");
        small.rows = rows.rows();
        small.varData = rows.var();
        docStore().tables[{"a.mdb", "t3"}] = small;
        // This pair gets number 1 without a definition. It must be skipped without a box, while
        // t2, t1 and t3 get 2, 3 and 4.
        s->GetTableNumber("a.mdb", "placeholder");
        // Number order here is t2, t1, t3. Going database by database would give t1, t3, t2
        // instead and move the smaller table t3 to the middle, so the two orders fold different
        // data.
        s->SetRowKey("b.mdb", "t2", 0, DBUSETYPE_BUF);
        s->SetRowKey("a.mdb", "t1", 0, DBUSETYPE_BUF);
        s->SetRowKey("a.mdb", "t3", 0, DBUSETYPE_BUF);
        BoxCapture boxes;
        uint32_t all = s->GetAllDBHascode();
        uint32_t expect = 0;
        // The second letter of the table name picks the database: "t2" belongs to b.mdb, the other
        // two to a.mdb.
        for (const char* t : {"t2", "t1", "t3"})
            DbSet::GetTableDriver(DbSet::GetTableNo(t[1] == '2' ? "b.mdb" : "a.mdb", t))
                ->GetTableHascode(&expect);
        // The sum must also be non-zero, as two zeros would be equal as well if no table had
        // loaded.
        std::_Exit(all == expect && boxes.boxes.empty() && all != 0 ? 0 : 1);
    };
    EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

TEST_F(DbSetTest, ProcessTableNameFromXkeelIni)
{
    std::string db = unique("share.mdb");
    // A number is enough here; the shared name is built from the registered text, so the table
    // needs no definition.
    uint32_t n = set->GetTableNumber(db.c_str(), "rows");
    XkeelIniScope ini;
    ASSERT_TRUE(ini.set("processname", "gamesvr"));
    {
        BoxCapture boxes;
        // The process name is put in front of the pair's text with a blank, which gives three
        // words: process, database, table.
        EXPECT_EQ(DbSet::GetShareMemName(n), "gamesvr " + db + " rows");
        EXPECT_TRUE(boxes.boxes.empty());
    }
    ASSERT_TRUE(ini.set("processname", ""));
    {
        BoxCapture boxes;
        // Without a usable process name no partial name is made from database and table alone. The
        // caller gets an empty text, and the box names the setting to fill in.
        EXPECT_EQ(DbSet::GetShareMemName(n), "");
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_NE(boxes.boxes[0].text.find("请在xkeel.ini文件中设置processname的值"), std::string::npos);
    }
}

namespace
{
// Everything said while a data-source test runs: boxes, traces, debug
// output, standard output and error.
class EverythingSaid
{
public:
    // The three capture members are built before this body runs, so they are already active when
    // the standard streams are redirected.
    EverythingSaid()
    {
        // The test library allows one capture of each stream at a time, so two of these objects
        // must not be open together.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    // Ends the stream captures, so call it once and as the last step of a test. The boxes can be
    // looked at before that through the public members.
    std::string end()
    {
        std::string all = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        for (const SeenBox& box : boxes.boxes)
            all += box.text + box.caption;
        return all + debug.text() + probe.text();
    }
    BoxCapture boxes;
    DebugCapture debug;
    ProbeCapture probe;
};

// An unusual text, so that finding it in the collected output means a password was shown and not
// that some word happened to match.
const char kPassword[] = "pw-secret-31";
} // namespace

TEST_F(DbSetTest, SetDBDriverKinds)
{
    // Kinds are compared without case but otherwise in full: "sql" is accepted, while "Sql " with
    // its trailing blank is not. A text that matches neither SQL kind, such as "Oracle", ends up
    // as Access, and those are not passed to RowStore.
    const struct
    {
        const char* kind;
        int expected;
        bool toRowStore;
    } cases[] = {{"sql", DBSOURCE_SQL, true},        {"OLEDBSQL", DBSOURCE_OLEDBSQL, true},
                 {"Access", DBSOURCE_ACCESS, false}, {"access", DBSOURCE_ACCESS, false},
                 {"Oracle", DBSOURCE_ACCESS, false}, {"Sql ", DBSOURCE_ACCESS, false}};
    EverythingSaid said;
    for (const auto& c : cases)
    {
        std::string db = unique("kind.mdb");
        // The fake RowStore is shared by the tests and its list keeps growing, so the count is
        // taken before each call and compared afterwards.
        size_t before = rowStore().calls.size();
        set->SetDBDriver("srv", db.c_str(), c.kind, "user", kPassword);
        const DbDataSource* record = DbSet::GetDataSource(db.c_str());
        ASSERT_NE(record, nullptr) << c.kind;
        EXPECT_EQ(record->kind, c.expected) << c.kind;
        EXPECT_EQ(record->password, kPassword);
        ASSERT_EQ(rowStore().calls.size(), before + (c.toRowStore ? 1 : 0)) << c.kind;
        if (c.toRowStore)
        {
            const DriverCall& call = rowStore().calls.back();
            EXPECT_EQ(call.source, "srv");
            EXPECT_EQ(call.database, db);
            EXPECT_EQ(call.kind, c.kind); // the caller's text
            EXPECT_EQ(call.user, "user");
            EXPECT_EQ(call.password, kPassword);
        }
    }
    EXPECT_TRUE(said.boxes.boxes.empty());
    // The password is stored in the record and handed to RowStore, yet must not appear in a box,
    // trace or stream.
    EXPECT_EQ(said.end().find(kPassword), std::string::npos);
}

TEST_F(DbSetTest, ASecondDefinitionOfADatabaseChangesNothing)
{
    std::string db = unique("twice.mdb");
    EverythingSaid said;
    set->SetDBDriver("srv", db.c_str(), "Sql", "user", kPassword);
    size_t calls = rowStore().calls.size();
    // Repeating the very same values is reported too: the database name alone decides what a
    // duplicate is. Together with the Access call below this makes two boxes, and RowStore hears
    // of neither.
    set->SetDBDriver("srv", db.c_str(), "Sql", "user", kPassword);
    set->SetDBDriver("other", db.c_str(), "Access", "", "");
    EXPECT_EQ(rowStore().calls.size(), calls);
    ASSERT_EQ(said.boxes.boxes.size(), 2u);
    EXPECT_NE(said.boxes.boxes[0].text.find("SetDBDriver::同一个数据库被定义成了不同的数据源[" + db + "]"),
              std::string::npos);
    EXPECT_EQ(DbSet::GetDataSource(db.c_str())->source, "srv");
    EXPECT_EQ(DbSet::GetDataSource(db.c_str())->kind, DBSOURCE_SQL);
    EXPECT_EQ(said.end().find(kPassword), std::string::npos);
}

TEST_F(DbSetTest, SetDbDriverIniReadsTheSectionBesideTheProgram)
{
    // The process id keeps test programs that run at the same time from writing to each other's
    // file.
    std::string file = "dbset_test_" + std::to_string(getpid()) + ".ini";
    // SetDbDriverIni is given the bare file name and looks in the program's folder, so the file
    // has to be written there.
    std::string path = qfxGetProgramFolder() + file;
    std::string db = unique("ini.mdb");
    ASSERT_TRUE(WritePrivateProfileStringA("Game", "Server", "10.0.0.5", path.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("Game", "DataBase", db.c_str(), path.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("Game", "Uid", "sa", path.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("Game", "Pwd", kPassword, path.c_str()));
    // The section exists but has none of the keys asked for later, which brings out the default
    // for a missing key.
    ASSERT_TRUE(WritePrivateProfileStringA("Empty", "Other", "1", path.c_str()));

    EverythingSaid said;
    size_t before = rowStore().calls.size();
    // Sections and keys without case.
    set->SetDbDriverIni(file.c_str(), "game", "server", "database", "UID", "pwd");
    const DbDataSource* record = DbSet::GetDataSource(db.c_str());
    ASSERT_NE(record, nullptr);
    // The file names no kind: a source defined this way is an OLEDBSQL one, and RowStore is told
    // so with the text "OLEDBSql".
    EXPECT_EQ(record->kind, DBSOURCE_OLEDBSQL);
    EXPECT_EQ(record->source, "10.0.0.5");
    ASSERT_EQ(rowStore().calls.size(), before + 1);
    const DriverCall& call = rowStore().calls.back();
    EXPECT_EQ(call.kind, "OLEDBSql");
    EXPECT_EQ(call.source, "10.0.0.5");
    EXPECT_EQ(call.database, db);
    EXPECT_EQ(call.user, "sa");
    EXPECT_EQ(call.password, kPassword);

    // No database key: the database "0", every other value "0"; a second
    // such call reports the duplicate "0".
    set->SetDbDriverIni(file.c_str(), "Empty", "Server", "DataBase", "Uid", "Pwd");
    // The missing database key makes "0" a real database name in the shared set, so no other test
    // may define it, or the first call here would already report a duplicate.
    ASSERT_NE(DbSet::GetDataSource("0"), nullptr);
    EXPECT_EQ(DbSet::GetDataSource("0")->source, "0");
    EXPECT_EQ(DbSet::GetDataSource("0")->password, "0");
    EXPECT_TRUE(said.boxes.boxes.empty());
    set->SetDbDriverIni(file.c_str(), "Empty", "Server", "DataBase", "Uid", "Pwd");
    ASSERT_EQ(said.boxes.boxes.size(), 1u);
    EXPECT_NE(said.boxes.boxes[0].text.find("SetDbDriverIni::同一个数据库被定义成了不同的数据源[0]"),
              std::string::npos);
    // One call came from the Game section and one from the first use of Empty; the duplicate added
    // none.
    EXPECT_EQ(rowStore().calls.size(), before + 2);

    // A value is cut at 511 bytes.
    std::string longDb = unique("long") + std::string(600, 'd');
    ASSERT_TRUE(WritePrivateProfileStringA("Long", "DataBase", longDb.c_str(), path.c_str()));
    set->SetDbDriverIni(file.c_str(), "Long", "Server", "DataBase", "Uid", "Pwd");
    EXPECT_NE(DbSet::GetDataSource(longDb.substr(0, 511).c_str()), nullptr);
    EXPECT_EQ(DbSet::GetDataSource(longDb.c_str()), nullptr);

    qfx::disk::Remove(path.c_str());
    // The password from the file was handled by several calls, including refused ones, and must
    // not show up in what they reported.
    EXPECT_EQ(said.end().find(kPassword), std::string::npos);
}

TEST_F(DbSetTest, GetDbNamesAppends)
{
    std::string a = unique("names_a.mdb"), b = unique("names_b.mdb");
    set->SetDBDriver("", a.c_str(), "Access", "", "");
    set->SetDBDriver("", b.c_str(), "Access", "", "");
    std::vector<std::string> names{"kept"};
    set->GetDbNames(names);
    // The set may hold databases of other tests as well, so the size has only a lower bound: the
    // kept entry and the two added here.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], "kept");
    // Counted rather than searched for, so a database listed twice would fail.
    EXPECT_EQ(std::count(names.begin(), names.end(), a), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), b), 1);
    EXPECT_EQ(DbSet::GetDataSource(unique("none.mdb").c_str()), nullptr);
}

TEST_F(DbSetTest, Mdb2PeltLoadsTheTablesOfAccessDatabases)
{
    std::string access = unique("pelt.mdb"), sql = unique("sqlpelt.mdb"), none = unique("nosource.mdb");
    docStore().tables[{access, "a1"}] = itemsTable();
    docStore().tables[{access, "a2"}] = itemsTable();
    set->SetDBDriver("", access.c_str(), "Access", "", "");
    set->SetDBDriver("srv", sql.c_str(), "Sql", "u", "p");
    // The four definitions cover the cases Mdb2Pelt must tell apart: an Access table with rows, an
    // SQL table, a table whose database has no data source, and an Access table of use type 0.
    set->SetRowKey(access.c_str(), "a1", 0, DBUSETYPE_BUF);
    set->SetRowKey(sql.c_str(), "s1", 0, DBUSETYPE_BUF);
    set->SetRowKey(none.c_str(), "n1", 0, DBUSETYPE_BUF);
    set->SetRowKey(access.c_str(), "a2", 0, DBUSETYPE_NORMAL);

    ProbeCapture probe;
    // The walk may also meet tables defined by other tests, so the checks below look at these
    // names instead of total counts.
    set->Mdb2Pelt();
    ASSERT_EQ(docStore().callsFor(access, "a1").size(), 1u);
    ASSERT_EQ(docStore().callsFor(access, "a2").size(), 1u);
    // Mdb2Pelt loads by the usual rule for use types, so a2, with type 0, is asked for without its
    // rows.
    EXPECT_TRUE(docStore().callsFor(access, "a2")[0].definitionOnly);
    EXPECT_TRUE(docStore().callsFor(sql, "s1").empty());
    EXPECT_TRUE(docStore().callsFor(none, "n1").empty());
    // A table whose database has no data source is not loaded; it is named in the trace, so the
    // omission can be noticed.
    EXPECT_NE(probe.text().find("[" + none + "][n1]"), std::string::npos) << probe.text();
    // The loaded driver stays in the list afterwards, so later uses of the table need no further
    // request.
    EXPECT_NE(driverAt(DbSet::GetTableNo(access.c_str(), "a1")), nullptr);
}
