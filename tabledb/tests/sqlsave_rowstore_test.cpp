// Saving rows through the worker into a SQLite ODBC data source by way of
// RowStore's command service, with the pump run by the test.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "dbset.h"
#include "dbset_fakes.h"
#include "ixsystemTimer.h"
#include "odbc_test_env.h"
#include "rowstore_services.h"
#include "save_test_hooks.h"
#include "qfxmodule.h"
#include "sqldbsetinterface.h"
#include "sqlthread.h"
#include "sqlthread_fakes.h"
#include "tablecache_main.h"
#include "xsharedatamap.h"

using namespace sqltest;
using savetest::done;
using savetest::Done;
using savetest::fileRows;

namespace
{
// The ASSERT macros return only from this helper, so a failure here marks the test failed but the
// caller goes on. sqlite3_exec runs all the semicolon-separated statements in the string, which
// lets SetUp create and fill the table in one call.
void exec(const std::string& path, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

class SQLSaveRowStoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A skip returns from SetUp and the test body does not run, but gtest still calls
        // TearDown, so TearDown must work without a data source.
        if (!odbctest::OdbcTestEnv::get().available())
            GTEST_SKIP() << "the SQLite ODBC driver (libsqliteodbc) is not installed";
        const RowStoreServices& services = rowStoreServices();
        ASSERT_NE(services.set, nullptr);
        ASSERT_NE(services.command, nullptr);
        // A worker still running from an earlier test has to end before the command service
        // beneath it is exchanged.
        SQLThreadShutdown();
        publishCommand(services.command);
        DbForgetBackEnds();
        static int counter = 0;
        // The process id keeps names apart between test processes and the counter between tests of
        // one process: save4120_0, then save4120_1. Each test so starts from its own file.
        dsn = "save" + std::to_string(getpid()) + "_" + std::to_string(counter++);
        path = odbctest::OdbcTestEnv::get().addDataSource(dsn);
        // Ids 1 and 2 exist from the start, so saving id 3 takes the new-record path. The doubled
        // quote is SQL escaping; the stored name is it's.
        exec(path, "CREATE TABLE items(id INTEGER PRIMARY KEY, name VARCHAR(20), price INTEGER);"
                   "INSERT INTO items VALUES(1, 'old', 5);"
                   "INSERT INTO items VALUES(2, 'it''s', 6);");
        services.set->SetDBDriver("", dsn.c_str(), "Sql", "tester", "pw");
    }
    void TearDown() override
    {
        dbtest::testSet().SetSQLThread(false, 0, 0);
        SQLThreadShutdown();
        DbForgetBackEnds();
    }

    // Runs the worker thread until the done function has run `calls` times,
    // pumping on this thread; bounded so that a fault fails instead of hangs.
    bool saveAndWait(Done& d, size_t calls)
    {
        // The tests call SaveData before this, so their requests are already queued when the
        // worker starts.
        if (!dbtest::testSet().SetSQLThread(true, 1000, 25))
            return false;
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The results are read without a lock because the done function runs inside run() below,
        // on this same thread.
        while (d.results.size() < calls && std::chrono::steady_clock::now() < giveUp)
        {
            UpdateCallback::getInstance()->run();
            std::this_thread::yield();
        }
        dbtest::testSet().SetSQLThread(false, 0, 0);
        SQLThread::getInstance()->join();
        // The worker has been joined, so this last run delivers replies it posted after the loop's
        // final pass. The exact comparison that follows then catches a surplus call as well as a
        // missing one.
        UpdateCallback::getInstance()->run();
        return d.results.size() == calls;
    }

    // The key argument is a field index, not a value: 0 selects id, 1 selects name. The name
    // carries its terminating zero as part of its bytes, so "new" is four bytes long.
    xref<FakeRow> row(int32_t id, const std::string& name, int32_t price, int key = 0)
    {
        return xref<FakeRow>(new FakeRow(dsn, "items", key,
                                         {{"id", DBTYPE_INTEGER, intBytes(id)},
                                          {"name", DBTYPE_VARCHAR, name + std::string(1, '\0')},
                                          {"price", DBTYPE_INTEGER, intBytes(price)}}));
    }

    std::string dsn, path;
};
} // namespace

TEST_F(SQLSaveRowStoreTest, NewAndExistingRecordsAreWrittenByKey)
{
    xref<FakeRow> added = row(3, "new", 30), changed = row(1, "renamed", 50);
    CDBRowInterface* rows[] = {added.get(), changed.get()};
    Done d;
    // A null field list with count 0 asks for all fields. Id 3 is not in the table and is added,
    // while id 1 is found and changed; the untouched id 2 shows that nothing else was written.
    dbtest::testSet().SaveData(rows, 2, nullptr, 0, done, &d);
    ASSERT_TRUE(saveAndWait(d, 1));
    EXPECT_EQ(d.results, std::vector<int>{1});
    EXPECT_EQ(d.threads[0], std::this_thread::get_id());
    EXPECT_EQ(fileRows(path, "SELECT id, name, price FROM items ORDER BY id"),
              (std::vector<std::string>{"1|renamed|50", "2|it's|6", "3|new|30"}));
}

TEST_F(SQLSaveRowStoreTest, AFieldListWritesOnlyItsNonKeyFields)
{
    // Key field 1 (the name, with a quote in it), fields (1, 2): only the price.
    xref<FakeRow> keyed = row(99, "it's", 60, 1);
    CDBRowInterface* rows[] = {keyed.get()};
    // Field 0 is left out, so the 99 must not reach the table: the record found by name keeps id
    // 2, and its price goes from 6 to 60.
    int32_t fields[] = {1, 2};
    Done d;
    dbtest::testSet().SaveData(rows, 1, fields, 2, done, &d);
    ASSERT_TRUE(saveAndWait(d, 1));
    EXPECT_EQ(d.results, std::vector<int>{1});
    EXPECT_EQ(fileRows(path, "SELECT id, name, price FROM items ORDER BY id"),
              (std::vector<std::string>{"1|old|5", "2|it's|60"}));
}

TEST_F(SQLSaveRowStoreTest, MixedDataSourcesEndFalseAndLaterRequestsRun)
{
    xref<FakeRow> first = row(1, "first", 7);
    xref<FakeRow> elsewhere(new FakeRow("another", "items", 0,
                                        {{"id", DBTYPE_INTEGER, intBytes(2)},
                                         {"name", DBTYPE_VARCHAR, std::string("x") + '\0'},
                                         {"price", DBTYPE_INTEGER, intBytes(8)}}));
    // The row of the test's own data source comes first, so it is written before the foreign one
    // makes the request fail.
    CDBRowInterface* mixed[] = {first.get(), elsewhere.get()};
    xref<FakeRow> later = row(2, "later", 9);
    CDBRowInterface* laterRows[] = {later.get()};
    Done d;
    dbtest::testSet().SaveData(mixed, 2, nullptr, 0, done, &d);
    dbtest::testSet().SaveData(laterRows, 1, nullptr, 0, done, &d);
    ASSERT_TRUE(saveAndWait(d, 2));
    EXPECT_EQ(d.results, (std::vector<int>{0, 1}));
    // A request that ends false keeps what it had already written: record 1 holds first and 7
    // although its result is 0. The price 8 meant for the other data source does not appear.
    EXPECT_EQ(fileRows(path, "SELECT id, name, price FROM items ORDER BY id"),
              (std::vector<std::string>{"1|first|7", "2|later|9"}));
}
