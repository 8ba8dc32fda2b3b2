// RowStore's SQL command service over SQLite ODBC data sources: table ids,
// queries laid out by the definition, the connection cache, the edit path
// and transactions. Each test runs on a service object of its own.
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "adodatabase.h"
#include "dataset.h"
#include "rowstore_fixture.h"
#include "sqldbcommand.h"

using namespace rowstoretest;

namespace
{
// Opens the file with SQLite itself, past the service, so a test sees what has reached the file
// and not what the service holds. No row and a NULL value both come back as an empty string. The
// checks are EXPECT because a fatal assertion cannot be used in a function that returns a value.
std::string scalar(const std::string& path, const char* sql)
{
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sql;
    std::string out;
    // The statement stays null when the prepare fails, so it is tested before the step. The text
    // has to be copied here, since SQLite releases it with the statement.
    if (statement && sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
        out = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
}

// Rows are packed without padding, for example an INTEGER at offset 2 in table w, so the value is
// copied out bytewise. Reading through a cast pointer would be a misaligned access.
template <class T> T at(DbMemMgr* row, int offset)
{
    T value;
    std::memcpy(&value, row->GetBuf() + offset, sizeof value);
    return value;
}

// The value block of a variable field: its stored bytes.
std::string block(DbMemMgr* row, int offset)
{
    // The row holds the block's address as a 64-bit number. The marker for a null address keeps a
    // field with no block apart from a block of length 0, which gives an empty string.
    auto* data = reinterpret_cast<const char*>(uintptr_t(at<uint64_t>(row, offset)));
    if (!data)
        return "<none>";
    // Two bytes of length come first, then that many bytes. A stored NUL is counted, so "one" has
    // length 4.
    uint16_t length;
    std::memcpy(&length, data, 2);
    return std::string(data + 2, length);
}

VARIANT intValue(int v)
{
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = v;
    return value;
}

class CommandTest : public RowStoreTest
{
protected:
    void SetUp() override
    {
        RowStoreTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so it has to be looked
        // for here before the database is touched.
        if (IsSkipped())
            return;
        // Later tests lean on these rows: the NULL name in row 2, the count of three, and the ids
        // from 5 up being free in q.
        rawExec(path, "CREATE TABLE q(id INTEGER, name VARCHAR(20), n SMALLINT);"
                      "INSERT INTO q VALUES(1, 'one', 5);"
                      "INSERT INTO q VALUES(2, NULL, 6);"
                      "INSERT INTO q VALUES(3, 'three', 7);"
                      "CREATE TABLE w(a SMALLINT, b INTEGER);"
                      "INSERT INTO w VALUES(9, 10);");
    }
    SQLDBCommand service;
};
} // namespace

TEST_F(CommandTest, TableIdsCountFromOne)
{
    EXPECT_EQ(service.SetDbTable(dsn.c_str(), "q"), 1);
    // Selecting a table again gives back its first id, also after another table came in between. A
    // null table name gives 0, which lies outside the ids handed out.
    EXPECT_EQ(service.SetDbTable(dsn.c_str(), "q"), 1);
    EXPECT_EQ(service.SetDbTable(dsn.c_str(), "w"), 2);
    EXPECT_EQ(service.SetDbTable(dsn.c_str(), "q"), 1);
    EXPECT_EQ(service.SetDbTable(dsn.c_str(), nullptr), 0);
}

TEST_F(CommandTest, QueriesComeBackAsRowsOfTheDefinition)
{
    service.SetDbTable(dsn.c_str(), "q");
    // A query that finds nothing is no error: the recordset still carries the definition, so a
    // caller can learn the layout without any row.
    xref<CSQLDBRecordsetInterface> none = service.CallSQLParameter("SELECT id, name, n FROM q WHERE id > 100");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->GetRowCount(), 0);
    EXPECT_EQ(none->GetError(), 0);
    ASSERT_NE(none->GetDbDefBuf(), nullptr);
    DatasetDataDef def;
    ASSERT_TRUE(DatasetDataDefOper::LoadImage(def, none->GetDbDefBuf()));
    // 4 bytes for id, 8 for the address of name's value block and 2 for n make 14, which puts name
    // at offset 4 and n at offset 12.
    EXPECT_EQ(def.rowSize, 14u);

    // An integer parameter; the NULL text is an empty value block.
    service.AddParameter("id", adInteger, 4, adParamInput, intValue(2));
    xref<CSQLDBRecordsetInterface> two = service.CallSQLParameter("SELECT id, name, n FROM q WHERE id = ?");
    ASSERT_EQ(two->GetRowCount(), 1);
    EXPECT_EQ(two->GetError(), 0);
    // The same address, not merely equal bytes: both recordsets of table q share one definition.
    EXPECT_EQ(two->GetDbDefBuf(), none->GetDbDefBuf());
    DbMemMgr* row = two->GetRow(0);
    EXPECT_EQ(row->size, 14u);
    EXPECT_EQ(at<int32_t>(row, 0), 2);
    EXPECT_EQ(block(row, 4), "");
    EXPECT_EQ(at<int16_t>(row, 12), 6);

    // A text parameter; the value keeps its NUL.
    VARIANT name;
    VariantInit(&name);
    name.vt = VT_BSTR;
    name.bstrVal = SysAllocStringGbk("three");
    service.AddParameter("name", adVarChar, 20, adParamInput, name);
    // The query has a single marker and finds row 3, so the id parameter of the previous call no
    // longer takes part. Had it still come first, the marker would have been compared with 2.
    xref<CSQLDBRecordsetInterface> three = service.CallSQLParameter("SELECT id, name, n FROM q WHERE name = ?");
    ASSERT_EQ(three->GetRowCount(), 1);
    EXPECT_EQ(at<int32_t>(three->GetRow(0), 0), 3);
    // The explicit length 6 takes in the terminating NUL; building the string from the literal
    // alone would stop at 5 characters.
    EXPECT_EQ(block(three->GetRow(0), 4), std::string("three", 6));

    xref<CSQLDBRecordsetInterface> all = service.CallSQLParameter("SELECT id, name, n FROM q ORDER BY id");
    ASSERT_EQ(all->GetRowCount(), 3);
    EXPECT_EQ(block(all->GetRow(0), 4), std::string("one", 4));
    EXPECT_EQ(at<int16_t>(all->GetRow(2), 12), 7);

    // Dropped parameters are not bound any more.
    service.AddParameter("id", adInteger, 4, adParamInput, intValue(1));
    service.ClearParameters();
    AdoDataBase* db = service.GetAdoDataBase(dsn.c_str());
    ASSERT_NE(db, nullptr);
    EXPECT_FALSE(db->HasCommand());
    service.SetDbTable(dsn.c_str(), "q");
    // With the dropped value 1 still bound, this would return row 1. A marker without a value must
    // match nothing.
    xref<CSQLDBRecordsetInterface> unbound = service.CallSQLParameter("SELECT id, name, n FROM q WHERE id = ?");
    ASSERT_TRUE(unbound);
    EXPECT_EQ(unbound->GetRowCount(), 0);

    // A failed command: a recordset all the same.
    xref<CSQLDBRecordsetInterface> failed = service.CallSQLParameter("SELEC id FROM q");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->GetRowCount(), 0);
    EXPECT_EQ(failed->GetError(), -1001);
}

TEST_F(CommandTest, DefinitionsAreBuiltForAnyIdFirst)
{
    EXPECT_EQ(service.SetDbTable(dsn.c_str(), "q"), 1);
    EXPECT_EQ(service.SetDbTable(dsn.c_str(), "w"), 2);
    // Both ids exist before the first query, and the higher one is queried first, so a definition
    // has to find its place by table id and not by the order in which definitions are built.
    xref<CSQLDBRecordsetInterface> w = service.CallSQLParameter("SELECT a, b FROM w");
    ASSERT_EQ(w->GetRowCount(), 1);
    EXPECT_EQ(w->GetRow(0)->size, 6u);
    EXPECT_EQ(at<int16_t>(w->GetRow(0), 0), 9);
    // The SMALLINT takes 2 bytes and b follows at once at offset 2, so the row is 2 + 4 = 6 bytes.
    EXPECT_EQ(at<int32_t>(w->GetRow(0), 2), 10);
    service.SetDbTable(dsn.c_str(), "q");
    xref<CSQLDBRecordsetInterface> q = service.CallSQLParameter("SELECT id, name, n FROM q");
    ASSERT_EQ(q->GetRowCount(), 3);
    EXPECT_EQ(q->GetRow(0)->size, 14u);
    ASSERT_NE(service.GetDbDef(1), nullptr);
    ASSERT_NE(service.GetDbDef(2), nullptr);
    // Each table id keeps an image of its own; building the one for q must not replace the one for
    // w.
    EXPECT_NE(service.GetDbDef(1)->image.get(), service.GetDbDef(2)->image.get());
}

TEST_F(CommandTest, AFailedFirstOpenIsReportedOnceAndRetriedFromTheCache)
{
    // The data source's file is a folder for now, so it cannot open.
    std::string name = uniqueName("late");
    std::string latePath = odbctest::OdbcTestEnv::get().addDataSource(name);
    // SQLite cannot open a directory as a database, which makes the first open fail without
    // touching the data source's settings.
    ASSERT_EQ(mkdir(latePath.c_str(), 0700), 0);
    SQLDBSet::instance().SetDBDriver("", name.c_str(), "Sql", "tester", kPassword);
    {
        Outputs out;
        // The table gets its id although the connection cannot be opened; the failure shows up in
        // the query's error code.
        EXPECT_EQ(service.SetDbTable(name.c_str(), "q"), 1);
        xref<CSQLDBRecordsetInterface> none = service.CallSQLParameter("SELECT id, name, n FROM q");
        out.finish();
        EXPECT_EQ(none->GetError(), -1001);
        // Two calls ran against the dead source, but the user sees one message box.
        ASSERT_EQ(out.boxes.boxes.size(), 1u);
        EXPECT_NE(out.boxes.boxes[0].text.find("数据库第一次就没有打开[" + name + "]"), std::string::npos);
        EXPECT_EQ(out.all().find("Secret"), std::string::npos);
    }
    // The file can be made now; the next selection reconnects the cached
    // connection once the reconnect pause is over.
    ASSERT_EQ(rmdir(latePath.c_str()), 0);
    rawExec(latePath, "CREATE TABLE q(id INTEGER, name VARCHAR(20), n SMALLINT); INSERT INTO q VALUES(4, 'x', 1);");
    // The clock is moved on by hand instead of sleeping through the pause.
    g_clock += 6000;
    Outputs out;
    // The id given during the failed open is still valid and is not handed out anew.
    EXPECT_EQ(service.SetDbTable(name.c_str(), "q"), 1);
    xref<CSQLDBRecordsetInterface> rows = service.CallSQLParameter("SELECT id, name, n FROM q");
    out.finish();
    EXPECT_TRUE(out.boxes.boxes.empty());
    EXPECT_NE(out.probe.text().find("CThread::GetAdoDataBase:在缓存中却没有连接上[" + name + "]\r\n"),
              std::string::npos)
        << out.probe.text();
    EXPECT_EQ(rows->GetError(), 0);
    ASSERT_EQ(rows->GetRowCount(), 1);
    // Id 4 is only in the file made above, while the fixture's own q holds 1 to 3, so the row
    // proves which source was read.
    EXPECT_EQ(at<int32_t>(rows->GetRow(0), 0), 4);
}

TEST_F(CommandTest, AnOverLongValueIsCutAndReported)
{
    // SQLite does not enforce the 10 of VARCHAR(10), and its printf repeats the character 70000
    // times, which is more than the 16-bit length of a value block can tell.
    rawExec(path, "CREATE TABLE big(id INTEGER, body VARCHAR(10));"
                  "INSERT INTO big VALUES(1, printf('%.*c', 70000, 'z'));");
    service.SetDbTable(dsn.c_str(), "big");
    ProbeCapture probe;
    xref<CSQLDBRecordsetInterface> rows = service.CallSQLParameter("SELECT id, body FROM big");
    ASSERT_EQ(rows->GetRowCount(), 1);
    // The cut is an error code on the recordset, yet the row is still delivered.
    EXPECT_EQ(rows->GetError(), -1004);
    std::string body = block(rows->GetRow(0), 4);
    ASSERT_EQ(body.size(), 65535u);
    EXPECT_EQ(body.back(), '\0');
    // 65535 is the largest block length. The closing NUL takes the last byte, so 65534 of the
    // 70000 characters survive, at indexes 0 to 65533.
    EXPECT_EQ(body.find_first_not_of('z'), 65534u);
    EXPECT_NE(probe.text().find("读表数据错误[body][0][1][65535]\r\n"), std::string::npos) << probe.text();
}

TEST_F(CommandTest, AFailedSchemaReadIsNotKept)
{
    service.SetDbTable(dsn.c_str(), "later");
    // The statement itself is valid SQL; the error comes from the selected table, which does not
    // exist yet.
    xref<CSQLDBRecordsetInterface> before = service.CallSQLParameter("SELECT 1");
    EXPECT_EQ(before->GetError(), -1003);
    EXPECT_EQ(before->GetRowCount(), 0);
    rawExec(path, "CREATE TABLE later(x INTEGER); INSERT INTO later VALUES(42);");
    // There is no new SetDbTable here. The query works only if the failed definition was not
    // remembered and the schema is read again for the same id.
    xref<CSQLDBRecordsetInterface> after = service.CallSQLParameter("SELECT x FROM later");
    EXPECT_EQ(after->GetError(), 0);
    ASSERT_EQ(after->GetRowCount(), 1);
    EXPECT_EQ(at<int32_t>(after->GetRow(0), 0), 42);
}

TEST_F(CommandTest, EditPathAndTransactions)
{
    // The edit calls below name no data source, so the connection they work on is fetched first.
    ASSERT_NE(service.GetAdoDataBase(dsn.c_str()), nullptr);
    // GetRecord succeeds on an empty result too. The record count tells whether to call AddNew or
    // to change the record that was found.
    ASSERT_TRUE(service.GetRecord("SELECT * FROM q WHERE id=5"));
    EXPECT_EQ(service.GetEditRecordCount(), 0);
    service.AddNew();
    int32_t id = 5;
    int16_t n = 55;
    EXPECT_TRUE(service.SetFieldData(0, &id, 4));
    // Fields go by their position in the SELECT, from 0, and the length is in bytes. For text it
    // leaves out the NUL, so "five" is 4.
    EXPECT_TRUE(service.SetFieldData(1, "five", 4));
    EXPECT_TRUE(service.SetFieldData(2, &n, 2));
    ASSERT_TRUE(service.Update());
    EXPECT_EQ(scalar(path, "SELECT name || '/' || n FROM q WHERE id=5"), "five/55");

    // An existing record: its fields are overwritten, its key left alone.
    ASSERT_TRUE(service.GetRecord("SELECT * FROM q WHERE id=5"));
    EXPECT_EQ(service.GetEditRecordCount(), 1);
    n = 56;
    EXPECT_TRUE(service.SetFieldData(1, "FIVE", 4));
    EXPECT_TRUE(service.SetFieldData(2, &n, 2));
    ASSERT_TRUE(service.Update());
    EXPECT_EQ(scalar(path, "SELECT name || '/' || n FROM q WHERE id=5"), "FIVE/56");
    // Three rows from SetUp and one added make 4, so the second Update changed the record and did
    // not insert another.
    EXPECT_EQ(scalar(path, "SELECT count(*) FROM q"), "4");

    // A rolled-back transaction leaves the file as it was.
    std::string before = scalar(path, "SELECT group_concat(id || name || n, ',') FROM q");
    ASSERT_TRUE(service.BeginTrans());
    ASSERT_TRUE(service.GetRecord("SELECT * FROM q WHERE id=6"));
    service.AddNew();
    id = 6;
    EXPECT_TRUE(service.SetFieldData(0, &id, 4));
    EXPECT_TRUE(service.SetFieldData(1, "six", 3));
    ASSERT_TRUE(service.Update());
    ASSERT_TRUE(service.GetRecord("SELECT * FROM q WHERE id=1"));
    EXPECT_TRUE(service.SetFieldData(1, "uno", 3));
    ASSERT_TRUE(service.Update());
    ASSERT_TRUE(service.RollbackTrans());
    EXPECT_EQ(scalar(path, "SELECT group_concat(id || name || n, ',') FROM q"), before);

    // The same edit as before, now committed, shows that the rollback left the service ready for
    // another transaction.
    ASSERT_TRUE(service.BeginTrans());
    ASSERT_TRUE(service.GetRecord("SELECT * FROM q WHERE id=1"));
    EXPECT_TRUE(service.SetFieldData(1, "uno", 3));
    ASSERT_TRUE(service.Update());
    ASSERT_TRUE(service.CommitTrans());
    // The value is read over a separate connection, which sees committed data only.
    EXPECT_EQ(scalar(path, "SELECT name FROM q WHERE id=1"), "uno");
}

TEST_F(CommandTest, BufferReportsGoToTheTraceAndTheConsole)
{
    Outputs out;
    service.ShowBuffers();
    service.ShowBufferCount();
    out.finish();
    // One string covers the output of both calls, so the search also checks that the three lines
    // follow each other in this order with nothing in between.
    const char* expected = "DbMemMgr::0********************\nDbMemMgr::1********************\n"
                           "DbMemMgr::Debugmap=[0]\n";
    EXPECT_NE(out.console.find(expected), std::string::npos) << out.console;
    EXPECT_NE(out.probe.text().find(expected), std::string::npos) << out.probe.text();
}

TEST_F(CommandTest, AnUnhandledColumnStaysEmptyAndLeavesItsNeighboursIntact)
{
    // The long text (201) between two integers is reported once and never read.
    rawExec(path, "CREATE TABLE mixed(a INTEGER, memo TEXT, b INTEGER); INSERT INTO mixed VALUES(11, 'long', 22);");
    service.SetDbTable(dsn.c_str(), "mixed");
    BoxCapture boxes;
    xref<CSQLDBRecordsetInterface> rows = service.CallSQLParameter("SELECT a, memo, b FROM mixed");
    // The second query meets the same column again, but the box count below stays at one.
    xref<CSQLDBRecordsetInterface> again = service.CallSQLParameter("SELECT a, memo, b FROM mixed");
    EXPECT_EQ(boxes.boxes.size(), 1u);
    ASSERT_EQ(rows->GetRowCount(), 1);
    EXPECT_EQ(rows->GetError(), 0);
    DbMemMgr* row = rows->GetRow(0);
    // The unread column keeps its 8 bytes: 4 + 8 + 4 = 16. That is why b is found at offset 12 and
    // not at 4.
    EXPECT_EQ(row->size, 16u);
    EXPECT_EQ(at<int32_t>(row, 0), 11);
    EXPECT_EQ(block(row, 4), "");
    EXPECT_EQ(at<int32_t>(row, 12), 22);
}
