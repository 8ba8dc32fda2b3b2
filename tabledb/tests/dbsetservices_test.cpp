// The database set's own services: registered table objects, the periodic
// update on timer list 2, the driver trace, the retired reader, the store of
// saved select results that selects consult, and the debugging interface's
// listings and traces.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "db_driver_fixture.h"
#include "db_test_hooks.h"
#include "dbdebug.h"
#include "dbrow.h"
#include "dbset.h"
#include "dbset_fakes.h"
#include "dbsetservices.h"
#include "dbtable.h"
#include "ixsystemTimer.h"
#include "qfxformat.h"

using namespace dbtest;

namespace
{
// Milliseconds, handed to the timer lists through fakeClock. Nothing resets the value between
// tests, so each test that depends on this clock sets it before pumping list 2.
std::atomic<int64_t> g_now{0};
int64_t fakeClock()
{
    return g_now.load();
}

// The saved select store has a clock of its own that counts in seconds. It moves independently of
// g_now: a test may pass minutes on one clock while the other stands still.
std::atomic<int64_t> g_seconds{0};
int64_t fakeSeconds()
{
    return g_seconds.load();
}

// The items table (id key, kind, name text, price, flag): ids 7, 9 and 8,
// the name of 9 without a value and that of 8 empty.
StoredTable itemsTable()
{
    StoredTable t;
    t.definition = itemsImage();
    RowsBuilder rows(t.definition);
    // The flag is stored as 0xFFFF and the debugging listings show it as 1. The next row sets
    // neither name nor flag, and its flag is listed as 0.
    rows.row().set(kId, 7).set(kKind, 2).text(kName, "sword").set(kPrice, 120).set(kFlag, 0xFFFF);
    rows.row().set(kId, 9).set(kKind, 1).set(kPrice, 5);
    rows.row().set(kId, 8).set(kKind, 2).text(kName, "").set(kPrice, 33);
    t.rows = rows.rows();
    t.varData = rows.var();
    return t;
}

// Puts fakes behind the process-wide services before each test and takes the clocks away again
// afterwards. Tests build a table with defineItems, bring its driver in with load, and look at the
// driver list with held when the look itself must not load anything.
class DbSetServicesTest : public testing::Test
{
protected:
    // The listings print to standard output and trace besides: the trace
    // stays off the captured output.
    TraceOnStderr m_traceOnStderr;

    void SetUp() override
    {
        DbRecordMainThread();
        publishFakeBackEnds();
        ixsystemTimer::getInstance()->setClock(&fakeClock);
        DbSaveSelect::SetClock(&fakeSeconds);
        // The store is static and outlives a test. Entries left behind would upset the exact sizes
        // that the sweep tests count and the "size=1" that the select test looks for in the trace.
        DbSaveSelect::Clear();
    }
    // The clocks and the switch belong to the process, not to the fixture, so they are put back
    // here. Otherwise a later test in the same binary would run with a stopped clock or have its
    // selects answered from the store.
    void TearDown() override
    {
        DbSaveSelect::Clear();
        DbSaveSelect::SetClock(nullptr);
        DbSaveSelect::SetOn(false);
        ixsystemTimer::getInstance()->setClock(nullptr);
    }

    // A table of its own in the fake DocStore, defined with the use type.
    std::string defineItems(uint8_t useType)
    {
        std::string db = unique("svc") + ".mdb";
        docStore().tables[{db, "items"}] = itemsTable();
        set->SetRowKey(db.c_str(), "items", kId, useType);
        return db;
    }
    DbTableDriver* load(const std::string& db)
    {
        return DbSet::GetTableDriver(DbSet::GetTableNo(db.c_str(), "items"));
    }
    // Rows made in a writable table, held by the handles returned (such a
    // table lets a row go with its last holder): ids 7, 9, 8 as in the file.
    std::vector<xref<DbRow>> makeRows(const std::string& db)
    {
        std::vector<xref<DbRow>> rows;
        auto make = [&](int32_t id, uint8_t kind, const char* name, int32_t price, bool flag)
        {
            xref<DbRow> row(new DbRow);
            row->Open(db.c_str(), "items", kId, &id, 1);
            EXPECT_TRUE(row->IsValid());
            row->SetByte(kKind, kind);
            // A null name leaves the column unset, which is a different case from the empty string
            // given for id 8.
            if (name)
                row->SetString(kName, name);
            row->SetInt(kPrice, price);
            row->SetBOOL(kFlag, flag);
            rows.push_back(row);
        };
        make(7, 2, "sword", 120, true);
        make(9, 1, nullptr, 5, false);
        make(8, 2, "", 33, false);
        return rows;
    }
    // Reads the slot directly instead of going through GetTableDriver, because asking for the
    // driver would load the table and hide that it had been let go. A number past the end of the
    // list and an emptied slot both give null.
    DbTableDriver* held(const std::string& db)
    {
        uint32_t n = DbSet::GetTableNo(db.c_str(), "items");
        std::vector<DbTableDriver*>& list = DbTableDriverList();
        return n < list.size() ? list[n] : nullptr;
    }

    CDBSetInterface* set = &testSet();
};

// A debugging object of the tests' own: the library publishes its own.
CDBDebugInterface* debugObject()
{
    static DBDebug debug;
    return &debug;
}

// A table object that is never bound: the register only keeps its address.
xref<CDBTableInterface> newTable()
{
    return xref<CDBTableInterface>(new DbTable);
}
} // namespace

TEST_F(DbSetServicesTest, RegisteredTablesKeepTheFirstOfANameAndAnswerNullOrFalseForOthers)
{
    // Since the register keeps bare addresses, these handles must outlive the registrations. That
    // is why the test ends by removing the name: the register would otherwise point at a destroyed
    // object once the handles go.
    xref<CDBTableInterface> first = newTable(), second = newTable();
    std::string name = unique("reg");
    EXPECT_TRUE(set->RegDbTable(name.c_str(), first));
    {
        DebugCapture debug;
        // The refusal shows in two ways, the false result and the assertion text with the failed
        // condition. The lookup after this block proves that the first object was not replaced.
        EXPECT_FALSE(set->RegDbTable(name.c_str(), second));
        EXPECT_NE(debug.text().find("m_RegDbTable.find(Name)==m_RegDbTable.end()"), std::string::npos)
            << debug.text();
    }
    EXPECT_EQ(set->GetRegDbTable(name.c_str()), first.get());
    EXPECT_EQ(set->GetRegDbTable(unique("never").c_str()), nullptr);
    EXPECT_FALSE(set->RemoveRegDbTable(unique("never").c_str()));
    EXPECT_TRUE(set->RemoveRegDbTable(name.c_str()));
    EXPECT_EQ(set->GetRegDbTable(name.c_str()), nullptr);
    EXPECT_FALSE(set->RemoveRegDbTable(name.c_str()));
    // The name is free again.
    EXPECT_TRUE(set->RegDbTable(name.c_str(), second));
    EXPECT_EQ(set->GetRegDbTable(name.c_str()), second.get());
    EXPECT_TRUE(set->RemoveRegDbTable(name.c_str()));
}

TEST_F(DbSetServicesTest, TheProcessUpdateObjectRunsEveryThirtyMillisecondsOnList2)
{
    g_now = laterOnTheTimerLists();
    Update* update = Update::Start();
    EXPECT_EQ(Update::Start(), update);
    ixtimerlist* list = ixsystemTimer::getInstance()->timerList(2);
    int64_t before = update->GetLastTime();
    list->update(g_now);
    // Its first run here turned the drivers (or an earlier run in this
    // process did, long before this clock).
    EXPECT_EQ(update->GetLastTime(), g_now.load());
    EXPECT_NE(before, g_now.load());
    // Not due again before 30 ms have passed.
    g_now += 15001;
    list->update(g_now - 15001 + 29);
    EXPECT_EQ(update->GetLastTime(), g_now - 15001);
    list->update(g_now);
    EXPECT_EQ(update->GetLastTime(), g_now.load());
}

TEST_F(DbSetServicesTest, DriverTurnsAfterMoreThan15SecondsAndSweepsOnEveryRun)
{
    std::string db = defineItems(DBUSETYPE_BUF);
    ASSERT_NE(load(db), nullptr);
    std::string turnLine = "][" + db + "][items][";

    g_now = 1'000'000;
    // Due at every pump, so that the runs fall on the times below.
    xref<Update> update(new Update);
    ixtimerlist* list = ixsystemTimer::getInstance()->timerList(2);
    list->schedule(update, g_now, 0, 0);
    // A store over 10000 entries is swept at every run: the sweep's trace
    // shows each run.
    for (int i = 0; i < 10001; ++i)
        DbSaveSelect::PutSaveSelectResult("a", std::to_string(i).c_str(), {}, 0);
    g_seconds = 100; // nothing idle for more than 180 s

    struct Step
    {
        int64_t at;
        bool turns;
    } steps[] = {
        {1'000'000, true},  // the first run: the last turn is -1
        {1'015'000, false}, // 15000 ms after: skipped
        {1'015'001, true},  // 15001 ms after
        {1'020'000, false},
    };
    for (const Step& step : steps)
    {
        g_now = step.at;
        ProbeCapture probe;
        // The turn is read from standard output and the sweep from the probe, so both captures are
        // needed. GoogleTest allows one capture of standard output at a time, hence each pass ends
        // its own before the next begins.
        testing::internal::CaptureStdout();
        list->update(g_now);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("DbTableDriver::Update:[" + std::to_string(step.at) + turnLine) !=
                      std::string::npos,
                  step.turns)
            << step.at << "\n"
            << out;
        EXPECT_NE(probe.text().find("UpdateSaveSelectResult begin size=10001"), std::string::npos) << step.at;
    }
    // The last pump came 4999 ms after this turn. It ran the sweep but left the time of the last
    // turn alone.
    EXPECT_EQ(update->GetLastTime(), 1'015'001);
    // List 2 is shared by the process. Without this, the object would stay due at every pump that
    // later tests make.
    EXPECT_TRUE(list->remove(update));
}

TEST_F(DbSetServicesTest, AnIdleLoadedTableGoesAtTheFirstTurnAMinuteAfterItWasFoundIdleAndLoadsAgain)
{
    std::string db = defineItems(DBUSETYPE_BUF);
    // The driver pointer is only compared and not kept in a handle, and no row is open. Nothing in
    // the test holds the table, so the first turn can find it idle.
    ASSERT_NE(load(db), nullptr);
    size_t loads = docStore().callsFor(db, "items").size();

    g_now = 2'000'000;
    xref<Update> update(new Update);
    ixtimerlist* list = ixsystemTimer::getInstance()->timerList(2);
    list->schedule(update, g_now, 0, 0);
    testing::internal::CaptureStdout();
    list->update(g_now); // finds it idle
    // Steps of 15001 ms are the shortest that give a turn at every pump, since exactly 15000 ms is
    // skipped. The idle time seen by the turns is thus 15001, 30002, 45003 and 60004 ms, and only
    // the last is over a minute.
    g_now += 15001;
    list->update(g_now);
    g_now += 15001;
    list->update(g_now);
    g_now += 15001;
    list->update(g_now); // 45003 ms after
    EXPECT_NE(held(db), nullptr);
    g_now += 15001;
    list->update(g_now); // 60004 ms after: let go
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(held(db), nullptr);
    EXPECT_NE(
        out.find("DbTableDriver::Update:release:[" + std::to_string(g_now.load()) + "][" + db + "][items]"),
        std::string::npos)
        << out;
    EXPECT_TRUE(list->remove(update));

    // The next use loads it again.
    xref<DbRow> row(new DbRow);
    int32_t id = 7;
    row->Open(db.c_str(), "items", kId, &id, 0);
    ASSERT_TRUE(row->IsValid());
    EXPECT_EQ(row->GetInt(kPrice), 120);
    // Compared with the count taken after the first load, one more call means that the table was
    // read once again. The definition survived the release, as the test doesn't call SetRowKey a
    // second time.
    EXPECT_EQ(docStore().callsFor(db, "items").size(), loads + 1);
}

TEST_F(DbSetServicesTest, ShowDbTableDriverTracesTheListLengthAndEachDriver)
{
    std::string db = defineItems(DBUSETYPE_BUF);
    DbTableDriver* driver = load(db);
    ASSERT_NE(driver, nullptr);
    ProbeCapture probe;
    testing::internal::CaptureStdout();
    set->ShowDbTableDriver();
    std::string out = testing::internal::GetCapturedStdout();
    std::string text = probe.text();
    std::string length = "ShowDbTableDriver=[" + std::to_string(DbTableDriverList().size()) + "]\r\n";
    std::string line = "Ref=[1] [" + db + " items]";
    EXPECT_NE(text.find(length), std::string::npos) << text;
    EXPECT_NE(out.find(line + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("ShowDbTableDriver="), std::string::npos); // channel only
    // The channel carries each driver's line twice, first ending in a bare line feed and then in
    // carriage return and line feed. The first search can't match the second form, because the
    // carriage return stands between the text and the line feed.
    size_t plain = text.find(line + "\n");
    ASSERT_NE(plain, std::string::npos) << text;
    EXPECT_NE(text.find(line + "\r\n", plain), std::string::npos) << text;

    // Each driver's count as it stands.
    xref<DbTableDriver> hold(driver);
    ProbeCapture again;
    testing::internal::CaptureStdout();
    set->ShowDbTableDriver();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Ref=[2] [" + db + " items]\n"), std::string::npos);
}

TEST_F(DbSetServicesTest, ReadDataToMemOnlyAsserts)
{
    // Both counts are taken before the call, so the comparison shows that the reader neither
    // touches the document store nor adds a driver.
    size_t calls = docStore().calls.size();
    size_t drivers = DbTableDriverList().size();
    DebugCapture debug;
    set->ReadDataToMem("GameUI.mdb");
    EXPECT_NE(debug.text().find("ReadDataToMem"), std::string::npos);
    EXPECT_EQ(docStore().calls.size(), calls);
    EXPECT_EQ(DbTableDriverList().size(), drivers);
}

TEST_F(DbSetServicesTest, ASavedResultAnswersASelectOfAPackedTableWhileTheSwitchIsOn)
{
    std::string db = defineItems(DBUSETYPE_BUF);
    DbTableDriver* driver = load(db);
    ASSERT_NE(driver, nullptr);
    int32_t id = 8;
    // Row 8 has kind 2 and is saved on purpose under the query for kind 1. A real select gives row
    // 9, so the ids tell where an answer came from: 8 means the store, 9 means the table.
    xref<DbMemMgr> eight = driver->GetDataFromMap(kId, &id, false);
    ASSERT_TRUE(eight);
    const char sql[] = "SELECT * FROM items WHERE kind=1";
    DbSaveSelect::PutSaveSelectResult(db.c_str(), sql, {eight}, 0);

    const struct
    {
        bool on;
        const char* sql;
        std::vector<int32_t> ids;
        bool asked;
    } cases[] = {
        {true, sql, {8}, true},                                   // the saved rows
        {true, "SELECT * FROM items WHERE kind=2", {7, 8}, true}, // none saved: selected
        {false, sql, {9}, false},                                 // switch off: selected
    };
    for (const auto& c : cases)
    {
        set->SetSaveSelectResult(c.on);
        ProbeCapture probe;
        xref<DbTable> table(new DbTable);
        table->Select(db.c_str(), c.sql, nullptr, true);
        std::vector<int32_t> ids;
        for (int i = 0; i < table->GetRowCount(); ++i)
            ids.push_back(table->GetDbRow(i)->GetInt(kId));
        EXPECT_EQ(ids, c.ids) << c.sql << " on=" << c.on;
        // The trace line appears when the store is asked, whether or not it has an answer: the
        // query for kind 2 finds nothing saved and still leaves the line. With the switch off the
        // line is absent.
        EXPECT_EQ(probe.text().find("GetSaveSelectResult 2 size=1\r\n") != std::string::npos, c.asked)
            << c.sql;
    }
}

TEST_F(DbSetServicesTest, ASavedResultIsNotAskedForTablesOfOtherUseTypes)
{
    std::string db = defineItems(DBUSETYPE_NORMAL);
    ASSERT_NE(load(db), nullptr);
    std::vector<xref<DbRow>> rows = makeRows(db);
    const char sql[] = "SELECT * FROM items WHERE kind=1";
    // The saved result is an empty list. If the select took it, the table would have no rows; the
    // one row found is id 9, selected from the rows made above, which must stay held until then.
    DbSaveSelect::PutSaveSelectResult(db.c_str(), sql, {}, 0);
    set->SetSaveSelectResult(true);
    ProbeCapture probe;
    xref<DbTable> table(new DbTable);
    table->Select(db.c_str(), sql, nullptr, true);
    EXPECT_EQ(table->GetRowCount(), 1);
    EXPECT_EQ(probe.text().find("GetSaveSelectResult"), std::string::npos);
}

TEST_F(DbSetServicesTest, TheSweepWaitsAMinuteUpTo10000EntriesAndRemovesEntriesIdleOver180Seconds)
{
    // The numbered names keep the keys distinct, so each call adds exactly count entries to an
    // empty store.
    auto fill = [](size_t count, int64_t lastUse)
    {
        for (size_t i = 0; i < count; ++i)
            DbSaveSelect::PutSaveSelectResult("db", ("s" + std::to_string(i)).c_str(), {}, lastUse);
    };
    // 10000 entries: the first attempt only notes the time; 60 s later they
    // are still left alone, 61 s later the idle ones go.
    g_seconds = 1000;
    // At second 1000 these are already idle for 181 s, over the limit, so only the wait keeps them
    // in the first two steps. The entry "kept" was last used at 881 and is idle for exactly 180 s
    // at 1061, which is not yet too long. With "fresh" that makes 10000 entries, the largest size
    // that still waits.
    fill(9998, 1000 - 181);
    DbSaveSelect::PutSaveSelectResult("db", "kept", {}, 1000 - 180 + 61);
    DbSaveSelect::PutSaveSelectResult("db", "fresh", {}, 1000);
    ASSERT_EQ(DbSaveSelect::Count(), 10000u);
    const struct
    {
        int64_t at;
        size_t left;
        bool traced;
    } steps[] = {{1000, 10000, false}, {1060, 10000, false}, {1061, 2, true}};
    for (const auto& step : steps)
    {
        g_seconds = step.at;
        ProbeCapture probe;
        DbSaveSelect::UpdateSaveSelectResult();
        EXPECT_EQ(DbSaveSelect::Count(), step.left) << step.at;
        std::string text = probe.text();
        EXPECT_EQ(text.find("UpdateSaveSelectResult begin size=10000\r\n") != std::string::npos, step.traced)
            << text;
        if (step.traced)
        {
            EXPECT_NE(text.find("UpdateSaveSelectResult end size=2\r\n"), std::string::npos) << text;
        }
    }

    // 10001 entries are swept at once, the first time too.
    DbSaveSelect::Clear();
    g_seconds = 5000;
    // These were used at the current second and stay. The extra entry is idle for 181 s and also
    // brings the size to 10001, so the one sweep removes it and leaves 10000.
    fill(10000, 5000);
    DbSaveSelect::PutSaveSelectResult("db", "idle", {}, 5000 - 181);
    ProbeCapture probe;
    DbSaveSelect::UpdateSaveSelectResult();
    EXPECT_EQ(DbSaveSelect::Count(), 10000u);
    EXPECT_NE(probe.text().find("UpdateSaveSelectResult begin size=10001\r\n"), std::string::npos);
    // An empty store is left alone.
    DbSaveSelect::Clear();
    ProbeCapture quiet;
    DbSaveSelect::UpdateSaveSelectResult();
    EXPECT_EQ(quiet.text().find("UpdateSaveSelectResult"), std::string::npos);
}

TEST_F(DbSetServicesTest, AFoundSavedResultIsMarkedUsedAndOutlivesTheSweep)
{
    g_seconds = 100;
    for (int i = 0; i < 10001; ++i)
        DbSaveSelect::PutSaveSelectResult("db", ("s" + std::to_string(i)).c_str(), {}, 100);
    // All entries are now idle for 190 s and due to go. Finding "s5" sets its last use to 290, so
    // it alone survives; a found result returns 0 and a missing one -1, even though the saved row
    // lists are empty.
    g_seconds = 290;
    DbRowList rows;
    EXPECT_EQ(DbSaveSelect::GetSaveSelectResult("db", "s5", rows), 0);
    EXPECT_EQ(DbSaveSelect::GetSaveSelectResult("db", "missing", rows), -1);
    DbSaveSelect::UpdateSaveSelectResult();
    EXPECT_EQ(DbSaveSelect::Count(), 1u);
    EXPECT_EQ(DbSaveSelect::GetSaveSelectResult("db", "s5", rows), 0);
}

// The debugging interface.

TEST_F(DbSetServicesTest, DebugListingsOfATableTheSetDoesNotHoldAreEmpty)
{
    std::string db = defineItems(DBUSETYPE_BUF); // defined, not loaded
    CDBDebugInterface* debug = debugObject();
    CDBDebugInterface::TextList titles;
    CDBDebugInterface::TextRows rows;
    // True does not mean that anything was listed: the call succeeds for a table that is defined
    // but not loaded and for an unknown database, and leaves even the titles empty.
    EXPECT_TRUE(debug->GetTableData(db.c_str(), "items", titles, rows));
    EXPECT_TRUE(debug->GetTableData(unique("none").c_str(), "items", titles, rows));
    debug->GetTableFields(db.c_str(), "items", "kind=2", titles, rows);
    debug->_InitTableData(db.c_str(), "items");
    EXPECT_TRUE(titles.empty());
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(docStore().callsFor(db, "items").empty()); // nothing loaded it

    testing::internal::CaptureStdout();
    ProbeCapture probe;
    debug->ShowTableData(db.c_str(), "items");
    std::string line = "ShowTableData:Start..." + db + ",items 没有数据...\n";
    // Standard output must hold this line and nothing else, while the probe only has to contain
    // it.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line);
    EXPECT_NE(probe.text().find(line), std::string::npos);
}

TEST_F(DbSetServicesTest, DebugListingsOfAHeldTable)
{
    std::string db = defineItems(DBUSETYPE_BUF);
    ASSERT_NE(load(db), nullptr);
    CDBDebugInterface* debug = debugObject();
    // Two columns come before the table's own fields: the reference count and the sequence number.
    // The id is therefore found at index 2 of a listed row.
    const std::vector<std::string> titles = {"引用计数", "序号", "id", "kind", "name", "price", "flag"};

    CDBDebugInterface::TextList allTitles;
    CDBDebugInterface::TextRows all;
    EXPECT_TRUE(debug->GetTableData(db.c_str(), "items", allTitles, all));
    EXPECT_EQ(allTitles, titles);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0][1], "0");
    EXPECT_EQ(all[0][2], "7");
    EXPECT_EQ(all[2][1], "2");

    const struct
    {
        const char* where;
        std::vector<std::vector<std::string>> cells; // from the sequence number on
    } cases[] = {
        {"id=100", {}},
        {"kind=1", {{"0", "9", "1", "NA", "5", "0"}}},
        {"price>30", {{"0", "7", "2", "sword", "120", "1"}, {"1", "8", "2", "NA", "33", "0"}}},
    };
    // The sequence number counts the matching rows, not their places in the table: id 9 is second
    // in the table but gets 0 for "kind=1", and id 8 is third but gets 1 for "price>30". A name
    // without a value and an empty name both read "NA". A condition that matches nothing still
    // fills in the titles.
    for (const auto& c : cases)
    {
        CDBDebugInterface::TextList got;
        CDBDebugInterface::TextRows rows;
        debug->GetTableFields(db.c_str(), "items", c.where, got, rows);
        EXPECT_EQ(got, titles) << c.where;
        ASSERT_EQ(rows.size(), c.cells.size()) << c.where;
        for (size_t i = 0; i < rows.size(); ++i)
        {
            // The reference count depends on who holds the row at that moment, so it only has to
            // be present and is left out of the comparison below.
            EXPECT_FALSE(rows[i][0].empty());
            EXPECT_EQ(std::vector<std::string>(rows[i].begin() + 1, rows[i].end()), c.cells[i]) << c.where;
        }
    }
}

TEST_F(DbSetServicesTest, ShowTableDataNumbersRowsAlikeInBothOutputsAndSkipsEmptySlots)
{
    std::string db = defineItems(DBUSETYPE_NORMAL);
    DbTableDriver* driver = load(db);
    ASSERT_NE(driver, nullptr);
    std::vector<xref<DbRow>> rows = makeRows(db);
    // The last holder of a row of a writable table takes it out: its slot
    // (the second) stays empty.
    rows.erase(rows.begin() + 1);
    ASSERT_EQ(driver->GetRowCount(), 2u);
    ASSERT_EQ(driver->m_DbRowVector.size(), 3u);
    ASSERT_TRUE(driver->m_DbRowVector.IsEmpty(1));
    // Read before the listing, so that the expected text carries the count the row has while only
    // the driver and this test's handles refer to it.
    const int refs = driver->m_DbRowVector[0]->getref();

    testing::internal::CaptureStdout();
    ProbeCapture probe;
    debugObject()->ShowTableData(db.c_str(), "items");
    std::string out = testing::internal::GetCapturedStdout();
    std::string text = probe.text();
    // Addresses in the runtime's %p form.
    std::string first =
        _qfxFormatStringA("[this=%p][Ref=%d][0]->", static_cast<void*>(driver->m_DbRowVector[0]), refs);
    // The row lies in slot 2 but is numbered 1, because the empty slot 1 uses up no number.
    std::string third =
        _qfxFormatStringA("[this=%p][Ref=%d][1]->", static_cast<void*>(driver->m_DbRowVector[2]), refs);
    // Unlike the GetTableFields listing, this one prints an empty name as empty brackets. The
    // title line and each row end with a space before the line feed, and the closing line is
    // followed by a blank one.
    std::string expected = "ShowTableData:Start..." + db + ",items\n" +
                           "[id] [kind] [name] [price] [flag] \n" + first + "[7] [2] [sword] [120] [1] \n" +
                           third + "[8] [2] [] [33] [0] \n" + "ShowTableData:End..." + db + ",items\n\n";
    EXPECT_EQ(out, expected);
    EXPECT_NE(text.find(first + "[7]"), std::string::npos) << text;
    EXPECT_NE(text.find(third + "[8]"), std::string::npos) << text;
    // Numbering by slot would give the last row a 2 here, in which case the channel and standard
    // output would disagree.
    EXPECT_EQ(text.find("[2]->"), std::string::npos) << text;
}
