// RowStore's AdoDataBase against SQLite ODBC data sources: opening by kind,
// reconnects, field reads and writes, commands and the error log.
#include <cstring>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "rowstore_fixture.h"

using namespace rowstoretest;

namespace
{
// The sizes are compared first because the subtraction is unsigned: with a text shorter than the
// tail it would wrap round, and compare would throw.
bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
} // namespace

TEST_F(RowStoreTest, KindNamesMatchInAnyCaseAndASecondDefinitionKeepsTheFirst)
{
    const struct
    {
        const char* kind;
        int expected;
    } cases[] = {{"Sql", 1}, {"sql", 1}, {"SQL", 1}, {"OLEDBSql", 2}, {"oledbsql", 2}, {"OLEDBSQL", 2},
                 {"Access", 0}, {"", 0}};
    for (const auto& c : cases)
    {
        // Every case takes a new name, since a name keeps its first definition and a repeated one
        // would answer with the kind of an earlier case.
        std::string name = uniqueName("kind");
        SQLDBSet::instance().SetDBDriver("srv", name.c_str(), c.kind, "u", "p");
        const DataSourceDef* def = GetDataSource(name.c_str());
        ASSERT_NE(def, nullptr) << c.kind;
        EXPECT_EQ(def->kind, c.expected) << c.kind;
    }

    std::string name = uniqueName("twice");
    SQLDBSet::instance().SetDBDriver("first", name.c_str(), "Sql", "u1", "p1");
    // The capture starts after the first definition, so the single box counted below belongs to
    // the second one.
    BoxCapture boxes;
    SQLDBSet::instance().SetDBDriver("second", name.c_str(), "OLEDBSql", "u2", "p2");
    const DataSourceDef* def = GetDataSource(name.c_str());
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->server, "first");
    EXPECT_EQ(def->user, "u1");
    EXPECT_EQ(def->password, "p1");
    EXPECT_EQ(def->kind, 1);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(endsWith(boxes.boxes[0].text, "SetDBDriver::同一个数据库被定义成了不同的数据源[" + name + "]"))
        << boxes.boxes[0].text;
    EXPECT_EQ(GetDataSource(uniqueName("never").c_str()), nullptr);
}

TEST_F(RowStoreTest, OpenByDataSourceKind)
{
    // Kind 1: the ODBC data source of the database's name.
    AdoDataBase db;
    ASSERT_TRUE(db.Open(dsn.c_str()));
    EXPECT_TRUE(db.IsConnected());
    EXPECT_EQ(db.DbNameContext(), dsn);
    EXPECT_EQ(db.TableNameContext(), "[UserID]=tester");

    // Open on a connected object leaves the connection alone: the
    // transaction begun before is still there to roll back.
    ASSERT_TRUE(db.BeginTrans());
    // The row is inserted inside the transaction. Had the second Open made a new connection, the
    // transaction would be gone and the rollback below would fail.
    ASSERT_TRUE(db.ExecuteText("INSERT INTO t(id, name) VALUES(9, 'nine')"));
    EXPECT_TRUE(db.Open(dsn.c_str()));
    EXPECT_TRUE(db.RollbackTrans());
    ASSERT_TRUE(db.ExecuteText("SELECT COUNT(*) FROM t WHERE id=9"));
    // The count starts at -1, so a read that wrote nothing is not mistaken for the expected 0.
    int count = -1, length = 4;
    ASSERT_TRUE(db.GetFieldData(0, &count, sizeof count, &length));
    EXPECT_EQ(count, 0);

    // A kind that is neither: the box with 0, false.
    std::string odd = uniqueName("odd");
    // An unknown kind name is accepted when it is defined and stored as 0. It is Open that refuses
    // it.
    SQLDBSet::instance().SetDBDriver("srv", odd.c_str(), "Oracle", "u", "p");
    AdoDataBase other;
    BoxCapture boxes;
    EXPECT_FALSE(other.Open(odd.c_str()));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(endsWith(boxes.boxes[0].text, "AdoDataBase::Open:Err:错误的数据库类别:0\n")) << boxes.boxes[0].text;

    // A name without a definition: false, nothing changed.
    EXPECT_FALSE(other.Open(uniqueName("undefined").c_str()));
    EXPECT_EQ(other.DbNameContext(), "");
    EXPECT_EQ(other.TableNameContext(), "");
    EXPECT_EQ(other.GetConnectState(), 0);
    // Still the one box from the odd kind, so opening an undefined name is refused without a
    // message.
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

TEST_F(RowStoreTest, KindTwoQuotesItsValuesSoAPasswordCannotRedirectTheConnection)
{
    TestDriver driver;
    std::string decoy = odbctest::OdbcTestEnv::get().filePath(uniqueName("decoy"));
    // The decoy has the same table and the same key, so only the name read back, hello or decoy,
    // tells which file was opened.
    rawExec(decoy, "CREATE TABLE t(id INTEGER, name VARCHAR(20)); INSERT INTO t VALUES(1, 'decoy');");
    // Unquoted, this password would add a second catalogue.
    std::string password = "x;Initial Catalog=" + decoy;
    SQLDBSet::instance().SetDBDriver("localhost", path.c_str(), "OLEDBSql", "sa", password.c_str());

    AdoDataBase db;
    Outputs out;
    bool opened = db.Open(path.c_str());
    std::string dbName = db.DbNameContext(), tableName = db.TableNameContext();
    // Each step runs only if the one before it succeeded. The results are kept in variables and
    // checked after finish(), so a failed check cannot leave the test while its output is still
    // being captured.
    bool read = opened && db.ExecuteText("SELECT name FROM t WHERE id=1");
    char name[32] = {};
    int length = 0;
    bool got = read && db.GetFieldData(0, name, sizeof name, &length);
    out.finish();
    ASSERT_TRUE(got) << out.all();
    EXPECT_STREQ(name, "hello");
    EXPECT_EQ(dbName, "[localhost] [" + path + "]");
    EXPECT_EQ(tableName, "[UserID]=sa");
    EXPECT_EQ(out.all().find(password), std::string::npos);
}

TEST_F(RowStoreTest, AFailedOpenLeavesTheContextsAndNeverThePassword)
{
    // The modes report through different channels: console for 3, probe for 2 and 0, box for 1.
    // The loop therefore searches all outputs joined together, for the expected message and for
    // the password.
    for (uint8_t mode : {0, 1, 2, 3})
    {
        AdoSetErrorMode(mode);
        AdoDataBase db;
        Outputs out;
        EXPECT_FALSE(db.OpenDsn("nosuch_source", "bob", kPassword));
        out.finish();
        // The contexts are set before the connection is tried, so after a failure they still name
        // the source and the user for the error message. No statement has run, so the SQL context
        // is empty.
        EXPECT_EQ(db.DbNameContext(), "nosuch_source");
        EXPECT_EQ(db.TableNameContext(), "[UserID]=bob");
        EXPECT_EQ(db.SqlContext(), "");
        EXPECT_NE(out.all().find("index=-1000001"), std::string::npos) << int(mode) << out.all();
        EXPECT_NE(out.all().find("DbName=nosuch_source,TableName=[UserID]=bob"), std::string::npos) << out.all();
        EXPECT_EQ(out.all().find("Secret"), std::string::npos) << out.all();
        EXPECT_FALSE(db.IsConnected());
    }
}

TEST_F(RowStoreTest, CheckConnectTriesAtMostOncePerSixSeconds)
{
    AdoSetErrorMode(4);
    // The data source's file is a folder for now, so it cannot open.
    std::string late = uniqueName("late");
    std::string file = odbctest::OdbcTestEnv::get().addDataSource(late);
    // SQLite cannot open a folder as a database, so the attempts fail until it is removed. After
    // that the file can be created at the same path.
    ASSERT_EQ(mkdir(file.c_str(), 0700), 0);
    // The clock is set by hand in milliseconds, which lets the test stand exactly on both sides of
    // the limit without waiting.
    g_clock = 1000000;
    AdoDataBase db;
    ASSERT_FALSE(db.OpenDsn(late.c_str(), "u", "p"));
    // The attempts are counted by their start message in the probe's text. Each search starts one
    // place after the last hit, so the loop moves on and ends.
    auto attempts = [](const std::string& text)
    {
        size_t n = 0;
        for (size_t at = text.find("D#开始 DBDRIVER_SQL 重连"); at != std::string::npos;
             at = text.find("D#开始 DBDRIVER_SQL 重连", at + 1))
            ++n;
        return n;
    };
    ProbeCapture probe;
    g_clock = 1000000 + 5999;
    EXPECT_FALSE(db.CheckConnect()); // too soon after the open
    EXPECT_EQ(attempts(probe.text()), 0u);
    // Exactly 6000 ms after the open is enough, while 5999 was not.
    g_clock = 1000000 + 6000;
    EXPECT_FALSE(db.CheckConnect());
    EXPECT_EQ(attempts(probe.text()), 1u);
    // The failed attempt starts a new interval: at 1011999 only 5999 ms have passed since the one
    // at 1006000, so nothing is tried. The next attempt is due at 1012000.
    g_clock = 1000000 + 6000 + 5999;
    EXPECT_FALSE(db.CheckConnect());
    EXPECT_EQ(attempts(probe.text()), 1u);

    // The file can be made now; the next attempt connects and clears the flags.
    ASSERT_EQ(rmdir(file.c_str()), 0);
    g_clock = 1000000 + 12000;
    EXPECT_TRUE(db.CheckConnect());
    EXPECT_EQ(attempts(probe.text()), 2u);
    EXPECT_NE(probe.text().find("D#------------ DBDRIVER_SQL 成功\n"), std::string::npos);
    EXPECT_TRUE(db.IsConnected());
    EXPECT_EQ(db.GetLastResult(), S_OK);

    // Connected: true at once, whatever the time.
    g_clock = 1000000 + 12001;
    EXPECT_TRUE(db.CheckConnect());
    EXPECT_EQ(attempts(probe.text()), 2u);
}

TEST_F(RowStoreTest, KindTwoReconnectsWithItsStoredConnectionString)
{
    AdoSetErrorMode(4);
    TestDriver driver;
    std::string file = odbctest::OdbcTestEnv::get().filePath(uniqueName("k2"));
    ASSERT_EQ(mkdir(file.c_str(), 0700), 0); // cannot open yet
    g_clock = 2000000;
    AdoDataBase db;
    ProbeCapture probe;
    bool first = db.OpenOleDb("localhost", file.c_str(), "sa", kPassword);
    // The folder is removed before either result is checked, so a failed expectation cannot leave
    // it in the way of the reconnect.
    ASSERT_EQ(rmdir(file.c_str()), 0);
    g_clock = 2000000 + 6000;
    bool second = db.CheckConnect();
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    EXPECT_TRUE(db.IsConnected());
    EXPECT_NE(probe.text().find("D#---------------chong lian cheng gong\n"), std::string::npos) << probe.text();

    // A closed connection is broken too, and the next attempt reopens it.
    db.CloseConnect();
    EXPECT_FALSE(db.IsConnected());
    // The last attempt was at 2006000, so the closed connection may be reopened six seconds later,
    // at 2012000. The statement after it shows that the connection really works.
    g_clock = 2000000 + 12000;
    EXPECT_TRUE(db.CheckConnect());
    EXPECT_TRUE(db.ExecuteText("SELECT 1"));
    EXPECT_EQ(probe.text().find("Secret"), std::string::npos);
}

TEST_F(RowStoreTest, AnErrorWithProviderMessagesBreaksTheConnectionEvenWhenNothingIsReported)
{
    AdoSetErrorMode(4);
    AdoDataBase db;
    ASSERT_TRUE(db.Open(dsn.c_str()));
    Outputs out;
    EXPECT_FALSE(db.ExecuteText("SELECT * FROM no_such_table"));
    out.finish();
    // Mode 4 reports nowhere, yet the error flag is set. IsConnected takes the flag into account,
    // so a mere bad table name makes the connection count as broken.
    EXPECT_EQ(out.all(), "");
    EXPECT_EQ(db.GetErrorFlag(), 1);
    EXPECT_FALSE(db.IsConnected());
    // A new object without a connection logs without looking for messages.
    AdoDataBase fresh;
    fresh.LogComError(_com_error(E_FAIL, "x"), -5);
    EXPECT_EQ(fresh.GetErrorFlag(), 0);
}

TEST_F(RowStoreTest, ReadsFieldSizesAndValues)
{
    AdoDataBase db;
    ASSERT_TRUE(db.Open(dsn.c_str()));
    ASSERT_TRUE(db.ExecuteText("SELECT name, memo, small, born FROM t ORDER BY id"));
    EXPECT_EQ(db.GetRecordCount(), 2);
    EXPECT_EQ(db.GetFieldSize(0), 6); // varchar "hello" with its NUL
    EXPECT_EQ(db.GetFieldSize(1), 5); // long varchar: no NUL counted
    char text[16];
    int length = 0;
    ASSERT_TRUE(db.GetFieldData(0, text, sizeof text, &length));
    EXPECT_EQ(length, 6);
    EXPECT_STREQ(text, "hello");
    int16_t small = 0;
    // The length goes in as the number of bytes wanted and comes back as the number written, so it
    // is set again before each read of another type.
    length = 2;
    ASSERT_TRUE(db.GetFieldData(2, &small, sizeof small, &length));
    EXPECT_EQ(small, 7);
    SYSTEMTIME born{};
    length = 16;
    ASSERT_TRUE(db.GetFieldData(3, &born, sizeof born, &length));
    EXPECT_EQ(length, 16);
    EXPECT_EQ(born.wYear, 2011);
    EXPECT_EQ(born.wSecond, 7);

    ASSERT_TRUE(db.MoveNext());
    EXPECT_EQ(db.GetFieldSize(0), 0); // empty varchar
    // The table has two rows, so this step leaves the last one and still answers true. Only the
    // next call, made at the end, answers false.
    ASSERT_TRUE(db.MoveNext());
    EXPECT_FALSE(db.MoveNext()); // at the end
    // The 77 is a marker: a read that fails must leave the caller's length as it was.
    length = 77;
    EXPECT_FALSE(db.GetFieldData(0, text, sizeof text, &length));
    EXPECT_EQ(length, 77);
    EXPECT_EQ(db.GetFieldSize(0), 0);
}

TEST_F(RowStoreTest, WritesFieldsThroughTheEditRecordset)
{
    // In mode 1 errors are shown in boxes, so an empty list of boxes below means that no operation
    // reported one.
    AdoSetErrorMode(1);
    AdoDataBase db;
    ASSERT_TRUE(db.Open(dsn.c_str()));
    ASSERT_TRUE(db.GetRecord("SELECT * FROM t WHERE id=2"));
    EXPECT_EQ(db.GetEditRecordCount(), 1);
    BoxCapture boxes;
    // A null pointer or a length of 0 counts as success and leaves the field alone. The later read
    // of name would show it otherwise.
    EXPECT_TRUE(db.SetFieldData(1, nullptr, 5)); // nothing to write
    EXPECT_TRUE(db.SetFieldData(1, "zz", 0));
    SYSTEMTIME when{2012, 5, 0, 6, 7, 8, 9, 0};
    EXPECT_FALSE(db.SetFieldData(3, &when, 15)); // a date needs 16 bytes; silently refused
    EXPECT_TRUE(boxes.boxes.empty());
    // The length 7 leaves out the NUL. The field numbers follow SELECT *, where name is 1, born 3,
    // data 4 and small 5, while the check after Update selects them in an order of its own.
    EXPECT_TRUE(db.SetFieldData(1, "written", 7));
    int16_t small = -12;
    EXPECT_TRUE(db.SetFieldData(5, &small, 2));
    EXPECT_TRUE(db.SetFieldData(3, &when, 16));
    // The bytes start with a zero and end with 0xFF, so handling them as text would cut or change
    // them.
    const unsigned char bytes[] = {0, 1, 2, 0xFF};
    EXPECT_TRUE(db.SetFieldData(4, bytes, sizeof bytes));
    ASSERT_TRUE(db.Update());
    EXPECT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;

    ASSERT_TRUE(db.ExecuteText("SELECT name, small, born, data, memo FROM t WHERE id=2"));
    char text[16];
    int length = 0;
    ASSERT_TRUE(db.GetFieldData(0, text, sizeof text, &length));
    EXPECT_STREQ(text, "written");
    length = 2;
    ASSERT_TRUE(db.GetFieldData(1, &small, 2, &length));
    EXPECT_EQ(small, -12);
    SYSTEMTIME back{};
    length = 16;
    ASSERT_TRUE(db.GetFieldData(2, &back, sizeof back, &length));
    EXPECT_EQ(back.wYear, 2012);
    EXPECT_EQ(back.wMinute, 8);
    unsigned char data[8] = {};
    length = db.GetFieldSize(3);
    EXPECT_EQ(length, 4);
    ASSERT_TRUE(db.GetFieldData(3, data, sizeof data, &length));
    EXPECT_EQ(length, 4);
    EXPECT_EQ(std::memcmp(data, bytes, 4), 0);
    // memo was never written: still NULL
    length = 5;
    // The x and the length 5 are there to be overwritten: a NULL field gives length 0 and a single
    // NUL in the buffer.
    text[0] = 'x';
    ASSERT_TRUE(db.GetFieldData(4, text, sizeof text, &length));
    EXPECT_EQ(length, 0);
    EXPECT_EQ(text[0], 0);

    // A new record through AddNew.
    ASSERT_TRUE(db.GetRecord("SELECT * FROM t WHERE id=5"));
    EXPECT_EQ(db.GetEditRecordCount(), 0);
    db.AddNew();
    int id = 5;
    EXPECT_TRUE(db.SetFieldData(0, &id, 4));
    EXPECT_TRUE(db.SetFieldData(1, "five", 4));
    ASSERT_TRUE(db.Update());
    ASSERT_TRUE(db.ExecuteText("SELECT name FROM t WHERE id=5"));
    EXPECT_EQ(db.GetRecordCount(), 1);
}

TEST_F(RowStoreTest, AppToDataBaseTextsAndTheirLimit)
{
    AdoDataBase db;
    const struct
    {
        int type;
        int64_t value;
        int length;
        const char* text;
    } numbers[] = {{adSmallInt, -5, 2, "-5"}, {adInteger, -70000, 4, "-70000"}, {adBoolean, 1, 1, "1"},
                   {adUnsignedTinyInt, 200, 1, "200"}, {adBigInt, -10000000000, 8, "-10000000000"},
                   {adNumeric, 42, 8, "42"}};
    // Every value is held as int64_t but passed with the length of its type. The low bytes come
    // first, so the first 2 bytes of -5 are already the 16-bit -5.
    for (const auto& c : numbers)
        EXPECT_STREQ(db.AppToDataBase(c.type, &c.value, c.length), c.text) << c.type;
    double d = 1.5;
    EXPECT_STREQ(db.AppToDataBase(adDouble, &d, 8), "1.500000");

    // 65535 bytes is the longest text that fits, and one byte more gives an empty text. Both calls
    // run under the same capture, so the exact console text also shows that the first printed
    // nothing.
    std::string big(65535, 'a');
    testing::internal::CaptureStdout();
    EXPECT_EQ(std::string(db.AppToDataBase(adVarChar, big.data(), int(big.size()))), big);
    std::string tooBig(65536, 'b');
    EXPECT_STREQ(db.AppToDataBase(adVarChar, tooBig.data(), int(tooBig.size())), "");
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console, "AppToDataBase内部错误：数据缓存太小[65536]\n");

    BoxCapture boxes;
    EXPECT_STREQ(db.AppToDataBase(adGUID, "x", 1), "");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(endsWith(boxes.boxes[0].text, "AppToDataBase内部错误：未处理的数据类型:[72]"));
}

TEST_F(RowStoreTest, DataBaseToAppNeverWritesPastTheRoom)
{
    AdoDataBase db;
    char out[32];
    // The whole buffer is filled with a known byte before a conversion, so an untouched 0x5A right
    // after the result shows where the writing stopped.
    auto fill = [&] { std::memset(out, 0x5A, sizeof out); };

    fill();
    _variant_t null;
    null.vt = VT_NULL;
    // A null gives 0 and one NUL at the start, although 8 bytes were asked for.
    EXPECT_EQ(db.DataBaseToApp(null, out, sizeof out, 8), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0x5A);

    fill();
    // For text the requested length of 0 is not a limit. The room decides, and the result counts
    // the NUL: 4 for abc, and with a room of 4 abcdef is cut to abc and its NUL.
    EXPECT_EQ(db.DataBaseToApp(_variant_t("abc"), out, sizeof out, 0), 4);
    EXPECT_EQ(std::memcmp(out, "abc\0", 4), 0);
    fill();
    EXPECT_EQ(db.DataBaseToApp(_variant_t("abcdef"), out, 4, 0), 4); // cut, with its NUL
    EXPECT_EQ(std::memcmp(out, "abc\0", 4), 0);
    EXPECT_EQ(out[4], 0x5A);

    DECIMAL dec{};
    // 12345 with scale 2 and a negative sign is -123.45, which arrives in the 64-bit integer as
    // -123.
    dec.Lo64 = 12345;
    dec.scale = 2;
    dec.sign = DECIMAL_NEG;
    int64_t number = 0;
    EXPECT_EQ(db.DataBaseToApp(_variant_t(dec), &number, 8, 8), 8);
    EXPECT_EQ(number, -123);
    dec.scale = 28;
    // The largest 64-bit number, about 1.8e19, divided by 10 to the 28th is far below 1, so the
    // result is 0. The 7 set beforehand shows that the 0 was really written.
    dec.Lo64 = ~0ull;
    dec.sign = 0;
    number = 7;
    db.DataBaseToApp(_variant_t(dec), &number, 8, 8);
    EXPECT_EQ(number, 0);

    // ODBC sources hand big integers over as 64-bit integers.
    _variant_t big;
    big.vt = VT_I8;
    // The value does not fit into 32 bits, so a conversion by way of an int would show.
    big.llVal = -5000000000;
    number = 0;
    EXPECT_EQ(db.DataBaseToApp(big, &number, 8, 8), 8);
    EXPECT_EQ(number, -5000000000);

    // A length above the value's size or above the room is limited to them.
    fill();
    EXPECT_EQ(db.DataBaseToApp(_variant_t(int(0x11223344)), out, sizeof out, 16), 4);
    EXPECT_EQ(out[4], 0x5A);
    fill();
    // A double has 8 bytes but the room is 3, so 3 bytes are written and reported, and the fourth
    // keeps its fill. A boolean gives 2 bytes, its size in a variant.
    EXPECT_EQ(db.DataBaseToApp(_variant_t(1.25), out, 3, 8), 3);
    EXPECT_EQ(out[3], 0x5A);
    fill();
    EXPECT_EQ(db.DataBaseToApp(_variant_t(true), out, sizeof out, 8), 2);
    EXPECT_EQ(out[2], 0x5A);

    BoxCapture boxes;
    _variant_t odd;
    odd.vt = VT_CY;
    EXPECT_EQ(db.DataBaseToApp(odd, out, sizeof out, 8), 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(endsWith(boxes.boxes[0].text, "DataBaseToApp:内部错误：未处理的数据类型:[6]"));
}

TEST_F(RowStoreTest, CommandsAndParameters)
{
    AdoSetErrorMode(4);
    AdoDataBase db;
    ASSERT_TRUE(db.Open(dsn.c_str()));
    EXPECT_TRUE(db.HasCommand()); // made by the open
    ASSERT_TRUE(db.ExecuteText("SELECT id FROM t"));
    // Running a text drops the command even when it succeeds. The procedure call after it
    // therefore has nothing to run, but it sets the contexts before it fails.
    EXPECT_FALSE(db.HasCommand());
    EXPECT_FALSE(db.ExecuteProc("p_none")); // no command to run
    EXPECT_EQ(db.SqlContext(), "[p_none]=");
    EXPECT_EQ(db.TableNameContext(), "adCmdStoredProc");

    _variant_t one(1), two("two"), three(3);
    // AddParameter makes a command when there is none. The variant passed in is emptied, so the
    // caller must not count on its value afterwards.
    EXPECT_TRUE(db.AddParameter("@a", adInteger, 4, adParamInput, one));
    EXPECT_EQ(one.vt, VT_EMPTY); // taken over
    EXPECT_TRUE(db.AddParameter("@b", adVarChar, 8, adParamInput, two));
    db.ExecuteProc("p_missing"); // SQLite has no procedures; the command stays
    EXPECT_TRUE(db.AddParameter("@c", adInteger, 4, adParamOutput, three));
    // All three parameters are there, the third added after the failed call: unlike a text, a
    // procedure leaves the command and its parameters in place until ReleaseCommand.
    EXPECT_EQ(db.GetParameterCount(), 3);
    // Parameters are numbered from 0, so 1 is @b. The returned variant holds a string, which is
    // why it is cleared after the comparison.
    VARIANT value = db.GetParameterValue(1);
    EXPECT_EQ(SysStringToGbk(value.bstrVal), "two");
    VariantClear(&value);
    db.ReleaseCommand();
    // Without a command the count is -1, which sets it apart from a command with no parameters.
    EXPECT_EQ(db.GetParameterCount(), -1);

    // A failed text drops its command as well.
    EXPECT_TRUE(db.AddParameter("@a", adInteger, 4, adParamInput, one));
    EXPECT_FALSE(db.ExecuteText("SELEC nonsense"));
    EXPECT_FALSE(db.HasCommand());
}

TEST_F(RowStoreTest, EachOperationLogsItsIndexAndAnswersItsFailureValue)
{
    // Mode 3 writes errors to standard output, which is what the loop below captures.
    AdoSetErrorMode(3);
    TestDriver driver;
    AdoDataBase open;
    ASSERT_TRUE(open.Open(dsn.c_str()));
    // SQLite creates a missing file but not missing folders, so this path cannot be opened.
    const std::string badFile = odbctest::OdbcTestEnv::get().folder() + "/no/such/folder/x.db";
    const struct
    {
        const char* what;
        int index;
        std::function<int64_t(AdoDataBase&)> run;
        // The answers are bool, int and a variant's type, all widened to int64_t so that one table
        // can hold them. GetRecordCount and GetParameterCount fail with -1, the others with 0 or
        // VT_EMPTY.
        int64_t failure;
        bool connected; // on an open connection, else a new object
    } cases[] = {
        {"OpenDsn", -1000001, [](AdoDataBase& db) { return int64_t(db.OpenDsn("nosuch_dsn", "u", "p")); }, 0, false},
        {"OpenOleDb", -1000002,
         [&](AdoDataBase& db) { return int64_t(db.OpenOleDb("localhost", badFile.c_str(), "u", "p")); }, 0, false},
        {"GetRecord", -1000005, [](AdoDataBase& db) { return int64_t(db.GetRecord("SELECT * FROM nosuch")); }, 0,
         true},
        {"Update", -1000004, [](AdoDataBase& db) { return int64_t(db.Update()); }, 0, true},
        {"GetRecordCount", -1000006, [](AdoDataBase& db) { return int64_t(db.GetRecordCount()); }, -1, false},
        {"GetEditRecordCount", -1000007, [](AdoDataBase& db) { return int64_t(db.GetEditRecordCount()); }, 0,
         false},
        {"MoveNext", -1000008, [](AdoDataBase& db) { return int64_t(db.MoveNext()); }, 0, false},
        {"ExecuteText", -10000014, [](AdoDataBase& db) { return int64_t(db.ExecuteText("SELEC 1")); }, 0, true},
        {"ExecuteProc", -10000013,
         [](AdoDataBase& db)
         {
             // Opening the connection already made a command, so it is released first to leave the
             // call without one.
             db.ReleaseCommand();
             return int64_t(db.ExecuteProc("p"));
         },
         0, true},
        {"BeginTrans on a closed connection", -10000140,
         [](AdoDataBase& db)
         {
             db.CloseConnect();
             return int64_t(db.BeginTrans());
         },
         0, true},
        {"CommitTrans without a transaction", -10000141, [](AdoDataBase& db) { return int64_t(db.CommitTrans()); },
         0, true},
        {"RollbackTrans without a transaction", -10000142,
         [](AdoDataBase& db) { return int64_t(db.RollbackTrans()); }, 0, true},
        {"GetFieldSize of a bad index", 99,
         [](AdoDataBase& db)
         {
             // A valid recordset is opened first, so the field number is what fails. For field
             // operations the logged index is that number itself, here 99.
             db.ExecuteText("SELECT id FROM t");
             return int64_t(db.GetFieldSize(99));
         },
         0, true},
        {"GetFieldData of a bad index", 98,
         [](AdoDataBase& db)
         {
             db.ExecuteText("SELECT id FROM t");
             char b[8];
             int n = 4;
             return int64_t(db.GetFieldData(98, b, 8, &n));
         },
         0, true},
        {"SetFieldData of a bad index", 97,
         [](AdoDataBase& db)
         {
             db.GetRecord("SELECT * FROM t WHERE id=1");
             return int64_t(db.SetFieldData(97, "x", 1));
         },
         0, true},
        {"GetParameterCount", -100000130, [](AdoDataBase& db) { return int64_t(db.GetParameterCount()); }, -1,
         false},
        {"GetParameterValue", -100000132,
         [](AdoDataBase& db)
         {
             VARIANT v = db.GetParameterValue(3);
             return int64_t(v.vt);
         },
         VT_EMPTY, true},
    };
    for (const auto& c : cases)
    {
        AdoDataBase fresh;
        AdoDataBase* db = &fresh;
        if (c.connected)
        {
            // The connected object is made on the heap so that the loop decides when it is
            // destroyed, since its destructor prints a line.
            db = new AdoDataBase;
            ASSERT_TRUE(db->Open(dsn.c_str())) << c.what;
        }
        // The capture begins after the connection is open, so the text holds the output of the
        // tested operation and nothing earlier.
        testing::internal::CaptureStdout();
        int64_t result = c.run(*db);
        std::string console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, c.failure) << c.what;
        // The comma before and the line end after the number make the match exact: 99 would not be
        // found inside a longer index.
        EXPECT_NE(console.find(",index=" + std::to_string(c.index) + "\n"), std::string::npos)
            << c.what << ": " << console;
        // A search limited to position 0 is a test for how the text begins, so the error line must
        // come before any other output.
        EXPECT_EQ(console.rfind("ErrMsg=", 0), 0u) << c.what << ": " << console;
        if (db != &fresh)
        {
            // The destructor's line with the count of live objects is captured and thrown away, to
            // keep it out of the test's own output.
            testing::internal::CaptureStdout();
            delete db;
            testing::internal::GetCapturedStdout();
        }
    }
}

TEST_F(RowStoreTest, ErrorReportModes)
{
    AdoDataBase db;
    ASSERT_TRUE(db.Open(dsn.c_str()));
    // This part is the same in all modes. They differ in the channel and the ending: a line end in
    // 3 and 2, the count of live objects before it in 1, and the count with a carriage return and
    // line feed in 0.
    const std::string body = "DbName=" + dsn + ",TableName=adCmdText,SQL=[SELEC 1],index=-10000014";

    AdoSetErrorMode(3);
    {
        // A new set of outputs is made for each mode, so a message from the mode before cannot
        // satisfy the check.
        Outputs out;
        db.ExecuteText("SELEC 1");
        out.finish();
        EXPECT_TRUE(endsWith(out.console, body + "\n")) << out.console;
        EXPECT_TRUE(out.boxes.boxes.empty());
    }
    AdoSetErrorMode(2);
    {
        Outputs out;
        db.ExecuteText("SELEC 1");
        out.finish();
        EXPECT_TRUE(endsWith(out.probe.text(), body + "\n")) << out.probe.text();
    }
    AdoSetErrorMode(1);
    {
        Outputs out;
        db.ExecuteText("SELEC 1");
        out.finish();
        ASSERT_EQ(out.boxes.boxes.size(), 1u);
        EXPECT_TRUE(endsWith(out.boxes.boxes[0].text, body + " [" + std::to_string(AdoDataBaseCount()) + "]\n"))
            << out.boxes.boxes[0].text;
    }
    AdoSetErrorMode(0);
    {
        Outputs out;
        db.ExecuteText("SELEC 1");
        out.finish();
        EXPECT_NE(out.probe.text().find(body + " [" + std::to_string(AdoDataBaseCount()) + "]\r\n"),
                  std::string::npos)
            << out.probe.text();
    }
}

TEST_F(RowStoreTest, TheDestructorCountsTheLiveObjectsDown)
{
    // Other objects may be alive, so the counts are compared with this starting value and not with
    // fixed numbers.
    uint32_t before = AdoDataBaseCount();
    auto* db = new AdoDataBase;
    EXPECT_EQ(AdoDataBaseCount(), before + 1);
    testing::internal::CaptureStdout();
    delete db;
    std::string console = testing::internal::GetCapturedStdout();
    // The object is counted down before the line is printed. Starting from 0, the count is 1 after
    // new, and the destructor prints 0.
    EXPECT_EQ(console, "###############g_AdoDataBase=[" + std::to_string(before) + "]\n");
}
