// The ODBC connection object against SQLite ODBC data sources that the test
// writes itself: the statements its builders make (seen through the
// statement hook), their effects in the SQLite file, return codes, traces,
// and the refusals that leave the object as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "cdatabase.h"
#include "db_test_hooks.h"
#include "dbset_fakes.h"
#include "odbc_api.h"
#include "odbc_test_env.h"
#include "tablecachefactory.h"

using namespace dbtest;
using namespace odbc;

namespace
{
// The semicolon and the closing brace are characters with a meaning in ODBC connection strings, so
// a password with both shows that they pass through intact. TearDown searches the traces for the
// tail of this string; change the two together.
const char kPassword[] = "pw;}secret-48";

// The counter is shared by every stem and lasts for the whole process, so no number comes twice:
// "cdb" and then "nosuch" give cdb1 and nosuch2.
std::string uniqueDsn(const char* stem)
{
    static int counter = 0;
    return std::string(stem) + std::to_string(++counter);
}

// Runs SQL on the SQLite file itself, outside ODBC.
void sqliteExec(const std::string& file, const std::string& sql)
{
    sqlite3* db = nullptr;
    // A failed ASSERT returns from this helper only; the calling test records the failure and runs
    // on.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // EXPECT rather than ASSERT, so that the error text is still freed and the file closed after a
    // failure. Freeing a null message does nothing.
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

// The rows of a query on the SQLite file, each as "a|b|c".
std::vector<std::string> sqliteRows(const std::string& file, const std::string& sql)
{
    // An empty result can mean no rows, but also a file that did not open or a query that did not
    // compile, as none of these is reported here.
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
        return rows;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK)
    {
        while (sqlite3_step(stmt) == SQLITE_ROW)
        {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i)
            {
                const unsigned char* text = sqlite3_column_text(stmt, i);
                // The separator goes before each column but the first, and a null column is
                // spelled out: id NULL, a 1, b 'x' gives "NULL|1|x".
                row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
            }
            rows.push_back(row);
        }
    }
    // The statement must go before the connection, because sqlite3_close refuses while a statement
    // is unfinalized. After a failed prepare stmt is null and finalizing it does nothing.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// Gives each test its own data source, SQLite file and table t, and an object that is not yet
// connected. Tests call open() when the connection itself is not the subject, act through db, then
// compare statements, probe and the file.
class CDataBaseTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The skip leaves SetUp before the hook is set and the test body does not run. TearDown
        // still does, so it must work without a data source.
        if (!odbctest::OdbcTestEnv::get().available())
            GTEST_SKIP() << "the SQLite ODBC driver (libsqliteodbc) is not installed";
        dsn = uniqueDsn("cdb");
        file = odbctest::OdbcTestEnv::get().addDataSource(dsn);
        sqliteExec(file, "CREATE TABLE t(id INTEGER, a INTEGER, b VARCHAR(16), v INTEGER)");
        // The hook is static, one for all CDataBase objects, and takes a plain function pointer.
        // The lambda therefore captures nothing and gets the fixture back through the self
        // argument.
        CDataBase::SetStatementHook([](const char* sql, void* self)
                                    { static_cast<CDataBaseTest*>(self)->statements.push_back(sql); },
                                    this);
    }
    void TearDown() override
    {
        // The hook holds a raw pointer to this fixture, so it has to be cleared before the fixture
        // and its statements list are destroyed.
        CDataBase::SetStatementHook(nullptr, nullptr);
        // Whatever a test did, no trace carries the password.
        EXPECT_EQ(probe.text().find("secret-48"), std::string::npos) << probe.text();
    }

    // A connected object, its statements and traces collected from here.
    void open()
    {
        // Only the statement list is emptied afterwards; probe keeps the traces of the opening
        // too. Being fatal only to open(), a failed ASSERT does not stop the calling test.
        ASSERT_EQ(db->OpenDataBase(dsn.c_str(), "tester", kPassword), kSuccess) << probe.text();
        statements.clear();
    }

    ProbeCapture probe;
    // Declared after probe and so destroyed before it: the capture still exists while the object
    // goes away.
    xref<CDataBase> db{new CDataBase};
    std::string dsn;
    std::string file;
    std::vector<std::string> statements;
};
} // namespace

// A code outside the known set answers the text "NULL", not a null pointer, so the result can go
// straight into a trace. 3 and -3 stand for the codes on either side of the known range.
TEST(CDataBaseNew, NamesOfReturnCodes)
{
    const struct
    {
        int16_t code;
        const char* name;
    } cases[] = {{-2, "SQL_INVALID_HANDLE"}, {-1, "SQL_ERROR"},       {0, "SQL_SUCCESS"},
                 {1, "SQL_SUCCESS_WITH_INFO"}, {2, "SQL_STILL_EXECUTING"}, {99, "SQL_NEED_DATA"},
                 {100, "SQL_NO_DATA"},      {3, "NULL"},             {-3, "NULL"}};
    CDataBase db;
    for (const auto& c : cases)
        EXPECT_STREQ(db.GetRetName(c.code), c.name) << c.code;
}

// The check for silence has to come before the failing codes, since probe accumulates.
// SQL_NEED_DATA (99) counts as success here while SQL_NO_DATA (100) does not, which is what ends a
// fetch loop.
TEST(CDataBaseNew, InfoPassesSuccessCodesQuietlyAndTracesTheRest)
{
    CDataBase db;
    ProbeCapture probe;
    EXPECT_TRUE(db.INFO(0));
    EXPECT_TRUE(db.INFO(1));
    EXPECT_TRUE(db.INFO(99));
    EXPECT_EQ(probe.text().find("CDataBase::INFO"), std::string::npos) << probe.text();
    EXPECT_FALSE(db.INFO(100));
    EXPECT_NE(probe.text().find("CDataBase::INFO:SQL_NO_DATA\n"), std::string::npos) << probe.text();
    EXPECT_FALSE(db.INFO(-1));
    EXPECT_NE(probe.text().find("CDataBase::INFO:SQL_ERROR\n"), std::string::npos) << probe.text();
}

TEST(CDataBaseNew, ANewObjectHasNoConnectionAndNothingToRead)
{
    CDataBase db;
    EXPECT_FALSE(db.IsConnected());
    EXPECT_FALSE(db.Fetch());
    char buffer[16] = {};
    // On failure the result is the name of the return code instead of the buffer, so a caller
    // tells the two apart by comparing pointers.
    EXPECT_STREQ(db.GetCharData(1, buffer, sizeof buffer, nullptr), "SQL_INVALID_HANDLE");
    EXPECT_EQ(db.Execute("SELECT 1"), kInvalidHandle);
    EXPECT_EQ(db.GetRowCount(), 0);
    EXPECT_EQ(db.GetColCount(), 0);
}

TEST(CDataBaseNew, TheFactoryHandsOutANewUnconnectedObjectHeldOnce)
{
    TableCacheFactory factory;
    xref<iDataBase> first = factory.CreateDataBase();
    xref<iDataBase> second = factory.CreateDataBase();
    ASSERT_NE(first.get(), nullptr);
    ASSERT_NE(second.get(), nullptr);
    EXPECT_NE(first.get(), second.get());
    // A count of 1 shows that the returned reference is the only one and the factory keeps none,
    // so the object dies with its holder.
    EXPECT_EQ(first->getref(), 1);
    EXPECT_FALSE(first->IsConnected());
    EXPECT_NE(dynamic_cast<CDataBase*>(first.get()), nullptr);
}

TEST_F(CDataBaseTest, OpensRunsFetchesAndReadsText)
{
    sqliteExec(file, "INSERT INTO t VALUES(1, 10, 'one', 0); INSERT INTO t VALUES(2, 20, 'two', 0)");
    ASSERT_EQ(db->OpenDataBase(dsn.c_str(), "tester", kPassword), kSuccess) << probe.text();
    EXPECT_NE(probe.text().find(gbk("数据库打开成功：DsnName=") + dsn), std::string::npos) << probe.text();
    EXPECT_TRUE(db->IsConnected());

    ASSERT_EQ(db->Execute("SELECT id, b FROM t ORDER BY id"), kSuccess);
    EXPECT_EQ(db->GetColCount(), 2);
    std::vector<std::string> seen;
    char buffer[32];
    while (db->Fetch())
    {
        // No real length is -7, so the comparison below fails if the call leaves the out parameter
        // unwritten.
        int64_t length = -7;
        const char* id = db->GetCharData(1, buffer, sizeof buffer, &length);
        // Compares addresses, not text: getting the caller's own buffer back is the sign of
        // success.
        ASSERT_EQ(id, buffer);
        EXPECT_EQ(length, int64_t(std::strlen(buffer)));
        std::string row = id;
        char other[32];
        ASSERT_EQ(db->GetCharValue(2, other, sizeof other), other);
        seen.push_back(row + "|" + other);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"1|one", "2|two"}));
    // After the last row the cursor is closed: a read answers the failure's
    // name, not the buffer.
    EXPECT_NE(probe.text().find("CDataBase::INFO:SQL_NO_DATA"), std::string::npos);
    EXPECT_FALSE(db->Fetch());
    const char* after = db->GetCharData(1, buffer, sizeof buffer, nullptr);
    EXPECT_NE(after, buffer);
    EXPECT_STREQ(after, "SQL_ERROR");

    ASSERT_EQ(db->ExecSQL("UPDATE t SET v=3"), kSuccess);
    // The UPDATE has no WHERE clause and so touches both rows inserted above. A single statement
    // leaves no further result, hence kNoData from SkipResults.
    EXPECT_EQ(db->GetRowCount(), 2);
    EXPECT_EQ(db->SkipResults(), kNoData);

    db->CloseDataBase();
    EXPECT_FALSE(db->IsConnected());
    EXPECT_NE(probe.text().find(gbk("数据库关闭成功：DsnName=") + dsn), std::string::npos);
    // After closing, the object answers with the same code as one that was never opened.
    EXPECT_EQ(db->Execute("SELECT 1"), kInvalidHandle);
    // Closed objects may be opened again.
    ASSERT_EQ(db->OpenDataBase(dsn.c_str(), "tester", kPassword), kSuccess);
    EXPECT_TRUE(db->IsConnected());
}

TEST_F(CDataBaseTest, AppendInsertsTheCallersFragmentsUnchanged)
{
    open();
    // Nothing is quoted or escaped on the way, so the caller writes the quotes around 'x' itself.
    // The column left out, id, reads back as NULL.
    ASSERT_EQ(db->Append("t", "a,b", "1,'x'"), kSuccess);
    EXPECT_EQ(statements, std::vector<std::string>{"INSERT INTO t(a,b) VALUES(1,'x')"});
    EXPECT_EQ(sqliteRows(file, "SELECT id, a, b FROM t"), std::vector<std::string>{"NULL|1|x"});

    // A failing insert is traced with its text and answers the code.
    statements.clear();
    EXPECT_EQ(db->Append("missing", "a", "1"), kError);
    EXPECT_NE(probe.text().find("CDataBase::Append:INSERT INTO missing(a) VALUES(1)\n"), std::string::npos)
        << probe.text();
}

// The steps are a SELECT for the key, an INSERT of the key alone if no row came back, and an
// UPDATE if a SET clause was given. For an absent row and "SET v=2" that makes three statements
// and the row 5|2; with a null clause the new row stays 5|NULL.
TEST_F(CDataBaseTest, SetAndAppendMakesTheRowExistThenUpdatesIt)
{
    const struct
    {
        bool present;
        const char* set;
        std::vector<std::string> statements;
        const char* row; // id|v afterwards
    } cases[] = {
        {false,
         "SET v=2",
         {"SELECT * FROM t WHERE id=5", "INSERT INTO t(id) VALUES(5)", "UPDATE t SET v=2 WHERE id = 5"},
         "5|2"},
        {true, "SET v=2", {"SELECT * FROM t WHERE id=5", "UPDATE t SET v=2 WHERE id = 5"}, "5|2"},
        {true, nullptr, {"SELECT * FROM t WHERE id=5"}, "5|7"},
        {false, nullptr, {"SELECT * FROM t WHERE id=5", "INSERT INTO t(id) VALUES(5)"}, "5|NULL"},
    };
    open();
    for (const auto& c : cases)
    {
        // These changes go straight to the file, so the hook does not see them. The prepared row
        // has v = 7, which tells an untouched row (5|7) from a newly inserted one (5|NULL).
        sqliteExec(file, "DELETE FROM t");
        if (c.present)
            sqliteExec(file, "INSERT INTO t(id, v) VALUES(5, 7)");
        statements.clear();
        EXPECT_EQ(db->SetAndAppend("t", "id", "5", c.set), kSuccess) << c.present << (c.set ? c.set : "null");
        EXPECT_EQ(statements, c.statements);
        EXPECT_EQ(sqliteRows(file, "SELECT id, v FROM t"), std::vector<std::string>{c.row});
    }
    EXPECT_NE(probe.text().find("CDataBase::SetAndAppend:UPDATE t SET v=2 WHERE id = 5\n"), std::string::npos);
}

TEST_F(CDataBaseTest, AFailingInsertOfTheKeyStopsBeforeTheUpdate)
{
    open();
    // The SELECT on a missing table yields no row, so the INSERT is still tried. Its error is what
    // the caller gets, and no UPDATE follows.
    EXPECT_EQ(db->SetAndAppend("missing", "id", "5", "SET v=2"), kError);
    EXPECT_EQ(statements, (std::vector<std::string>{"SELECT * FROM missing WHERE id=5",
                                                    "INSERT INTO missing(id) VALUES(5)"}));
}

TEST_F(CDataBaseTest, ParametersAreBoundOnTheStatement)
{
    open();
    const char text[] = "it's \"quoted\"";
    // ODBC reads bound variables at execution, not at binding, so number, text and textLength must
    // all live until Execute. This marker makes the driver find the end of the text by its
    // terminator, and the quotes in it need no escaping.
    int64_t textLength = kNullTerminated;
    int32_t number = 42;
    ASSERT_EQ(db->BindParameter(1, kParamInput, kCSLong, kSqlInteger, 0, 0, &number, 0, nullptr),
              kSuccess);
    ASSERT_EQ(db->BindParameter(2, kParamInput, kCChar, kSqlVarChar, 16, 0, const_cast<char*>(text), 0,
                                &textLength),
              kSuccess);
    ASSERT_EQ(db->Execute("INSERT INTO t(id, b) VALUES(?, ?)"), kSuccess) << probe.text();
    EXPECT_EQ(sqliteRows(file, "SELECT id, b FROM t"), std::vector<std::string>{"42|it's \"quoted\""});
}

TEST_F(CDataBaseTest, ALongDsnIsRefusedAndTheConnectionStays)
{
    open();
    // One character over the limit. The name is checked before the old connection is closed, which
    // the Append below proves by still reaching the first file.
    const std::string longDsn(32, 'd');
    EXPECT_EQ(db->OpenDataBase(longDsn.c_str(), "tester", kPassword), kError);
    EXPECT_NE(probe.text().find("OpenDataBase"), std::string::npos);
    EXPECT_TRUE(db->IsConnected());
    ASSERT_EQ(db->Append("t", "a", "3"), kSuccess);
    EXPECT_EQ(sqliteRows(file, "SELECT a FROM t"), std::vector<std::string>{"3"});
    EXPECT_EQ(db->OpenDataBase(nullptr, "tester", kPassword), kError);
    EXPECT_TRUE(db->IsConnected());

    // 31 characters still fit.
    std::string fits = dsn + std::string(31 - dsn.size(), 'x');
    std::string otherFile = odbctest::OdbcTestEnv::get().addDataSource(fits);
    EXPECT_EQ(db->OpenDataBase(fits.c_str(), "tester", kPassword), kSuccess) << probe.text();
}

TEST_F(CDataBaseTest, OpeningAgainClosesTheEarlierConnectionFirst)
{
    open();
    std::string second = uniqueDsn("cdb");
    std::string secondFile = odbctest::OdbcTestEnv::get().addDataSource(second);
    // Both files have the same table, so the INSERT would succeed on either connection; only the
    // contents of the files show which one was used.
    sqliteExec(secondFile, "CREATE TABLE t(id INTEGER, a INTEGER, b VARCHAR(16), v INTEGER)");
    ASSERT_EQ(db->OpenDataBase(second.c_str(), "tester", kPassword), kSuccess);
    EXPECT_NE(probe.text().find(gbk("数据库关闭成功：DsnName=") + dsn), std::string::npos) << probe.text();
    ASSERT_EQ(db->Append("t", "a", "9"), kSuccess);
    EXPECT_EQ(sqliteRows(secondFile, "SELECT a FROM t"), std::vector<std::string>{"9"});
    EXPECT_TRUE(sqliteRows(file, "SELECT a FROM t").empty());
}

TEST_F(CDataBaseTest, AFailedConnectNamesSourceAndUserOnly)
{
    // The object held a connection; the failed open leaves it closed.
    open();
    // Never registered as a data source, so the failure comes from connecting. By then the earlier
    // connection is closed, unlike with a name refused for its length.
    const std::string unknown = uniqueDsn("nosuch");
    int16_t code = db->OpenDataBase(unknown.c_str(), "tester", kPassword);
    EXPECT_EQ(code, kError);
    EXPECT_FALSE(db->IsConnected());
    EXPECT_NE(probe.text().find("SQLConnect err " + unknown + " tester"), std::string::npos) << probe.text();
    EXPECT_NE(probe.text().find("OpenDataBase " + unknown + " err=-1"), std::string::npos) << probe.text();
}

TEST_F(CDataBaseTest, OpenDataSourceUsesTheDatabaseRecord)
{
    // The database's record supplies user and password; its name is the DSN.
    testSet().SetDBDriver("", dsn.c_str(), "Access", "tester", kPassword);
    ASSERT_EQ(db->OpenDataSource(dsn.c_str()), kSuccess) << probe.text();
    EXPECT_TRUE(db->IsConnected());

    // A database without a record is refused and the connection stays.
    const std::string unknown = uniqueDsn("norecord");
    // The lookup comes before anything is closed, so a missing record, like a null name, costs the
    // caller nothing.
    EXPECT_EQ(db->OpenDataSource(unknown.c_str()), kError);
    EXPECT_NE(probe.text().find(unknown), std::string::npos) << probe.text();
    EXPECT_TRUE(db->IsConnected());
    EXPECT_EQ(db->OpenDataSource(nullptr), kError);
}
