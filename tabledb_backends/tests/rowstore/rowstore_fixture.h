#pragma once
// A SQLite ODBC data source per test with a small table, the captures of
// every output channel, and a clock the tests move by hand.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <string>

#include "db_test_hooks.h"
#include "ixsystemTimer.h"
#include "odbc_test_env.h"
#include "provider.h"
#include "sqldbset.h"

namespace rowstoretest
{
inline constexpr char kPassword[] = "Pw;Secret=9";

inline void rawExec(const std::string& path, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

inline std::string uniqueName(const char* stem)
{
    static std::atomic<int> counter{0};
    return std::string(stem) + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

// The base services' clock, as the tests set it.
inline std::atomic<int64_t> g_clock{1000000};
inline int64_t testClock()
{
    return g_clock.load();
}

// Kind-2 connections reach the test driver while it lives.
struct TestDriver
{
    TestDriver() { ado_detail::SetSqlServerOdbcDriver(odbctest::kDriverName); }
    ~TestDriver() { ado_detail::SetSqlServerOdbcDriver("FreeTDS"); }
};

// Every channel a report can take: boxes, trace text and the console.
struct Outputs
{
    BoxCapture boxes;
    ProbeCapture probe;
    Outputs() { testing::internal::CaptureStdout(); }
    std::string console;
    // Ends the console capture; call once.
    void finish() { console = testing::internal::GetCapturedStdout(); }
    std::string all()
    {
        std::string text = console + probe.text();
        for (const auto& box : boxes.boxes)
            text += box.text;
        return text;
    }
};

class RowStoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!odbctest::OdbcTestEnv::get().available())
            GTEST_SKIP() << "the SQLite ODBC driver (libsqliteodbc) is not installed";
        ixsystemTimer::getInstance()->setClock(testClock);
        AdoSetErrorMode(3);
        dsn = uniqueName("rs");
        path = odbctest::OdbcTestEnv::get().addDataSource(dsn);
        rawExec(path, "CREATE TABLE t(id INTEGER PRIMARY KEY, name VARCHAR(20), memo TEXT, born DATETIME, "
                      "data BLOB, small SMALLINT);"
                      "INSERT INTO t VALUES(1, 'hello', 'hello', '2011-03-04 05:06:07', x'AB00CD', 7);"
                      "INSERT INTO t VALUES(2, '', NULL, NULL, NULL, -3);");
        SQLDBSet::instance().SetDBDriver("", dsn.c_str(), "Sql", "tester", kPassword);
    }
    void TearDown() override
    {
        ixsystemTimer::getInstance()->setClock(nullptr);
        AdoSetErrorMode(0);
    }

    std::string dsn;
    std::string path;
};
} // namespace rowstoretest
