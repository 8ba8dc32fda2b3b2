// The ODBC provider against SQLite ODBC data sources that the tests write
// themselves: connection strings, bound parameters, field types, schema
// rowsets, the edit shape, the dialect rewrite, stored procedure calls,
// transactions and errors. Statement texts are watched through the
// provider's statement hook; effects are checked in the SQLite file.
#include "ado_fixture.h"
#include "odbc_calls.h"
#include "odbc_provider.h"
#include "odbc_test_env.h"
#include "provider.h"

namespace
{
// Holds both ';' and '}', the characters that separate and close values in a connection string, so
// every fixture test connects with a password that needs quoting. The word "secret" comes after
// them, which lets the failed connect test notice even a leaked tail.
const char kPassword[] = "pw;}secret";

std::string UniqueDsn()
{
    // Numbers run on for the whole process, so two tests in one run do not get the same data
    // source name.
    static int counter = 0;
    return "adoodbc" + std::to_string(++counter);
}

// The statement hook captures nothing and reaches the running test's list through this pointer. It
// is null outside a fixture test, and the hook checks for that before it writes.
std::vector<std::string>* g_seen = nullptr;

class AdoOdbc : public testing::Test
{
protected:
    void SetUp() override
    {
        // A skip here returns from SetUp and the test body does not run, but googletest still
        // calls TearDown, which therefore must not rely on an open connection.
        if (!odbctest::OdbcTestEnv::get().available())
        {
            GTEST_SKIP() << "the SQLite ODBC driver (libsqliteodbc) is not installed";
        }
        dsn = UniqueDsn();
        path = odbctest::OdbcTestEnv::get().addDataSource(dsn);
        RawDb raw(path);
        // The tests count on these rows. The small values 10, 20 and 30 give the filters a
        // boundary, row 2 alone has a value in "at", row 3 has no "born", and the first big value
        // does not fit in 32 bits.
        raw.Exec("CREATE TABLE t(id INTEGER, name VARCHAR(32), small SMALLINT, tiny TINYINT, flag BIT, big BIGINT, "
                 "ratio DOUBLE, born TIMESTAMP, data BLOB, at DATETIME);"
                 "CREATE INDEX ix_pair ON t(small, name);"
                 "INSERT INTO t VALUES(1, 'one', 10, 1, 1, 10000000000, 0.5, '2011-03-04 05:06:07', x'AB00', NULL);"
                 "INSERT INTO t VALUES(2, 'two', 20, 2, 0, 2, 1.5, '2012-01-02 00:00:00', NULL, '2012-01-02 03:04:05');"
                 "INSERT INTO t VALUES(3, 'three', 30, 3, 1, 3, 2.5, NULL, NULL, NULL);");
        g_seen = &statements;
        ado_odbc::SetStatementHook(
            [](const std::u16string& sql, void*)
            {
                if (g_seen)
                {
                    g_seen->push_back(codepage::Utf16ToUtf8(sql));
                }
            },
            nullptr);
        conn.CreateInstance();
        conn->Open(_bstr_t(("Provider=MSDASQL;DSN=" + dsn + ";").c_str()), "tester", kPassword, -1);
        // Drops whatever the hook saw while connecting, so a test can compare the whole list with
        // just the statements it ran itself.
        statements.clear();
    }
    void TearDown() override
    {
        // Must happen before the fixture is destroyed. Members go in reverse order, so the
        // statement list dies before the connection, and a statement sent while the connection
        // closes would otherwise be written to a dead vector.
        ado_odbc::SetStatementHook(nullptr, nullptr);
        g_seen = nullptr;
    }

    // Ties the command to the fixture's open connection, so its statements reach the same database
    // and its errors show up in conn. The command type is left to the caller, who passes it to
    // Execute.
    _CommandPtr Command(const char* text)
    {
        _CommandPtr cmd;
        cmd.CreateInstance();
        cmd->PutActiveConnection(_variant_t(static_cast<IDispatch*>(conn.GetInterfacePtr())));
        cmd->PutCommandText(text);
        return cmd;
    }

    std::string dsn;
    std::string path;
    _ConnectionPtr conn;
    std::vector<std::string> statements;
};

// Builds the restriction array for OpenSchema: count elements, all left empty (no restriction)
// except the last, which holds the table name. With count 3 the name lands at index 2. The count
// must be at least 1, and the returned variant owns the array.
_variant_t Restrictions(int count, const char* table)
{
    _variant_t list;
    list.vt = VT_ARRAY | VT_VARIANT;
    list.parray = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<uint32_t>(count));
    int32_t last = count - 1;
    _variant_t name(table);
    SafeArrayPutElement(list.parray, &last, &name);
    return list;
}
} // namespace

TEST(AdoOdbcText, ConnectionStringsQuoteEveryValue)
{
    ado_detail::ConnectTarget parsed = ado_detail::ParseConnectionString(
        "Provider=SQLOLEDB;Data Source=db.example;Initial Catalog={game;main};User ID=sa;Password={a;b}}c};"
        "Persist Security Info=False",
        "");
    EXPECT_EQ(parsed.provider, "SQLOLEDB");
    EXPECT_EQ(parsed.dataSource, "db.example");
    EXPECT_EQ(parsed.catalog, "game;main");
    EXPECT_EQ(parsed.user, "sa");
    // Inside braces a doubled "}}" stands for one '}', and ';' does not end the value, so {a;b}}c}
    // is read as a;b}c.
    EXPECT_EQ(parsed.password, "a;b}c"); // one value, ';' and '}' inside
    // A brace that is not closed is an error; the rest of the string is not taken as the value.
    EXPECT_THROW(ado_detail::ParseConnectionString("Provider=SQLOLEDB;Password={open", ""), _com_error);

    ado_detail::SetSqlServerOdbcDriver("FreeTDS");
    // The way back: values with a ';' or '}' are put in braces with each '}' doubled, while plain
    // ones such as db.example and sa stay bare. Persist Security Info is not passed on.
    EXPECT_EQ(codepage::Utf16ToUtf8(ado_detail::OdbcConnectionString(parsed, true)),
              "DRIVER={FreeTDS};SERVER=db.example;DATABASE={game;main};UID=sa;PWD={a;b}}c};");
    ado_detail::ConnectTarget dsn;
    dsn.dsn = "game";
    dsn.user = "u}";
    // The user u} becomes {u}}}: an opening brace, u, the doubled brace, then the closing one. An
    // empty password is still written, as "PWD=;".
    EXPECT_EQ(codepage::Utf16ToUtf8(ado_detail::OdbcConnectionString(dsn, false)), "DSN=game;UID={u}}};PWD=;");
}

TEST(AdoOdbcText, TopBecomesLimitForSqliteDriversOnly)
{
    // The count moves from TOP to a LIMIT at the end, in front of a closing semicolon, and leading
    // blanks stay. PERCENT, a count in parentheses and a column that merely starts with "top"
    // leave the text as it was.
    const struct
    {
        const char16_t* in;
        const char16_t* sqlite;
    } cases[] = {
        {u"SELECT TOP 2 * FROM t", u"SELECT * FROM t LIMIT 2"},
        {u"  select top 10 id, name FROM t ORDER BY id;", u"  select id, name FROM t ORDER BY id LIMIT 10;"},
        {u"SELECT DISTINCT TOP 3 name FROM t", u"SELECT DISTINCT name FROM t LIMIT 3"},
        {u"SELECT TOP 50 PERCENT * FROM t", u"SELECT TOP 50 PERCENT * FROM t"},
        {u"SELECT TOP (5) * FROM t", u"SELECT TOP (5) * FROM t"},
        {u"SELECT top_score FROM t", u"SELECT top_score FROM t"},
        {u"UPDATE t SET v = 1", u"UPDATE t SET v = 1"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ado_detail::RewriteForDriver(c.in, true), c.sqlite) << codepage::Utf16ToUtf8(c.in);
        EXPECT_EQ(ado_detail::RewriteForDriver(c.in, false), c.in);
    }
    // One question mark per parameter, with the parentheses kept even when there are none.
    EXPECT_EQ(ado_detail::ProcedureCallText(u"p_save", 2), u"{call p_save(?,?)}");
    EXPECT_EQ(ado_detail::ProcedureCallText(u"p_none", 0), u"{call p_none()}");
}

TEST_F(AdoOdbc, ParametersSelectRowsWithMappedFieldTypes)
{
    _CommandPtr cmd = Command("SELECT * FROM t WHERE small > ? AND name <> ? ORDER BY id");
    // The comparison is strict, so small > 10 drops row 1 and leaves rows 2 and 3, in id order.
    cmd->GetParameters()->Append(cmd->CreateParameter("min", adInteger, adParamInput, 4, _variant_t(10)));
    cmd->GetParameters()->Append(
        cmd->CreateParameter("name", adVarWChar, adParamInput, 32, _variant_t("O'Brien; DROP TABLE t")));
    EXPECT_EQ(cmd->GetParameters()->GetCount(), 2);
    _RecordsetPtr rs = cmd->Execute(nullptr, nullptr, adCmdText);
    ASSERT_EQ(rs->GetRecordCount(), 2);
    // The text arrives with its question marks still in place, which shows that the values
    // travelled as bound parameters and were not pasted into the SQL.
    EXPECT_EQ(statements, std::vector<std::string>{"SELECT * FROM t WHERE small > ? AND name <> ? ORDER BY id"});

    const struct
    {
        const char* field;
        int type;
    } types[] = {{"id", adInteger},    {"name", adVarChar},  {"small", adSmallInt},     {"tiny", adUnsignedTinyInt},
                 {"flag", adBoolean},  {"big", adBigInt},    {"ratio", adDouble},       {"born", adDBTimeStamp},
                 {"data", adBinary},   {"at", adDBTimeStamp}};
    FieldsPtr fields = rs->GetFields();
    for (const auto& t : types)
    {
        EXPECT_EQ(fields->GetItem(t.field)->GetType(), t.type) << t.field;
    }
    EXPECT_EQ(rs->GetCollect("id").lVal, 2);
    EXPECT_EQ(Gbk(rs->GetCollect("name")), "two");
    EXPECT_EQ(rs->GetCollect("small").iVal, 20);
    EXPECT_EQ(rs->GetCollect("born").vt, VT_DATE);
    EXPECT_EQ(rs->GetCollect("data").vt, VT_NULL);
    _variant_t at = rs->GetCollect("at");
    ASSERT_EQ(at.vt, VT_DATE);
    SYSTEMTIME st{};
    ASSERT_TRUE(VariantTimeToSystemTime(at.date, &st));
    // Packs the date into one number, 2012 * 10000 + 1 * 100 + 2 = 20120102; the time below works
    // the same way, 03:04:05 giving 30405.
    EXPECT_EQ(st.wYear * 10000 + st.wMonth * 100 + st.wDay, 20120102);
    EXPECT_EQ(st.wHour * 10000 + st.wMinute * 100 + st.wSecond, 30405);
    rs->MoveNext();
    EXPECT_EQ(rs->GetCollect("id").lVal, 3);
    // The value is just 3, yet it comes back as 64 bits: the variant type follows the column's
    // declared type, not the size of the value.
    EXPECT_EQ(rs->GetCollect("big").vt, VT_I8);
    EXPECT_EQ(rs->GetCollect("flag").vt, VT_BOOL);
    EXPECT_EQ(rs->GetCollect("born").vt, VT_NULL);

    // A text parameter carrying SQL stays a value.
    RawDb raw(path);
    EXPECT_EQ(raw.Rows("SELECT count(*) FROM t"), std::vector<std::string>{"3"});
}

TEST_F(AdoOdbc, SchemaGivesColumnsInOrderAndTheIndexColumns)
{
    RawDb(path).Exec("CREATE TABLE s(id INTEGER, name VARCHAR(32), small SMALLINT);"
                     "CREATE INDEX ix_two ON s(small, name);");
    // For columns the table name is the third restriction, after catalogue and schema. It keeps
    // out the columns of t, which is in the same file.
    _RecordsetPtr rs = conn->OpenSchema(adSchemaColumns, Restrictions(3, "s"));
    std::vector<std::string> columns;
    for (; !rs->GetEOF(); rs->MoveNext())
    {
        _variant_t length = rs->GetCollect("CHARACTER_MAXIMUM_LENGTH");
        // Joins name, type, length and position, so "name:200:32:2" is an adVarChar of 32
        // characters in second place. Columns without a character length report null, shown as
        // "-".
        columns.push_back(Gbk(rs->GetCollect("COLUMN_NAME")) + ":" +
                          std::to_string(rs->GetCollect("DATA_TYPE").iVal) + ":" +
                          (length.vt == VT_NULL ? std::string("-") : std::to_string(length.ulVal)) + ":" +
                          std::to_string(rs->GetCollect("ORDINAL_POSITION").lVal));
    }
    EXPECT_EQ(columns, (std::vector<std::string>{"id:3:-:1", "name:200:32:2", "small:2:-:3"}));

    // For indexes the table name is the fifth restriction. Each indexed column gives its own row,
    // numbered from 1 in index order, so small precedes name although the table declares them the
    // other way round.
    rs = conn->OpenSchema(adSchemaIndexes, Restrictions(5, "s"));
    std::vector<std::string> indexes;
    for (; !rs->GetEOF(); rs->MoveNext())
    {
        indexes.push_back(Gbk(rs->GetCollect("INDEX_NAME")) + ":" + Gbk(rs->GetCollect("COLUMN_NAME")) + ":" +
                          std::to_string(rs->GetCollect("ORDINAL_POSITION").lVal));
    }
    EXPECT_EQ(indexes, (std::vector<std::string>{"ix_two:small:1", "ix_two:name:2"}));
}

TEST_F(AdoOdbc, TheEditShapeInsertsAMissingKeyAndUpdatesOnlyWrittenFields)
{
    _RecordsetPtr rs = OpenRecordset(conn, "SELECT * FROM t WHERE id=5");
    EXPECT_EQ(rs->GetRecordCount(), 0);
    rs->AddNew();
    rs->PutCollect("id", _variant_t(5));
    rs->PutCollect("name", _variant_t("fi've"));
    statements.clear();
    rs->Update();
    ASSERT_FALSE(statements.empty());
    // Only the two assigned columns are named, so small stays NULL in the file. The quote in fi've
    // needs no doubling because the value is bound. Just the first statement is compared, which
    // leaves Update free to send others after it.
    EXPECT_EQ(statements[0], "INSERT INTO \"t\" (\"id\", \"name\") VALUES (?, ?)");
    RawDb raw(path);
    EXPECT_EQ(raw.Rows("SELECT id, name, small FROM t WHERE id = 5"), std::vector<std::string>{"5|fi've|<null>"});

    rs = OpenRecordset(conn, "SELECT * FROM t WHERE id=2");
    ASSERT_EQ(rs->GetRecordCount(), 1);
    rs->PutCollect("small", _variant_t("21"));
    statements.clear();
    rs->Update();
    ASSERT_FALSE(statements.empty());
    // The table declares no primary key; the row is found again by id, the column the query
    // filtered on. The text "21" ends up as the number 21, and name and tiny keep their values.
    EXPECT_EQ(statements[0], "UPDATE \"t\" SET \"small\" = ? WHERE \"id\" = ?");
    EXPECT_EQ(raw.Rows("SELECT id, name, small, tiny FROM t WHERE id = 2"), std::vector<std::string>{"2|two|21|2"});
    // Three rows from SetUp plus the inserted row 5; the update added none.
    EXPECT_EQ(raw.Rows("SELECT count(*) FROM t"), std::vector<std::string>{"4"});

    // A key beyond 64 bits is compared as given and finds nothing.
    EXPECT_EQ(OpenRecordset(conn, "SELECT * FROM t WHERE id=123456789012345678901234567890")->GetRecordCount(), 0);
}

TEST_F(AdoOdbc, TopTwoGivesTwoRowsOnTheSqliteDriver)
{
    _RecordsetPtr rs = OpenRecordset(conn, "SELECT TOP 2 * FROM t ORDER BY id", adLockReadOnly);
    EXPECT_EQ(rs->GetRecordCount(), 2);
    // The hook sees the text after the rewrite. LIMIT stands behind ORDER BY, so the rows are
    // sorted before they are cut to two.
    EXPECT_EQ(statements, std::vector<std::string>{"SELECT * FROM t ORDER BY id LIMIT 2"});
}

TEST_F(AdoOdbc, AFailingStatementRaisesWithTheDriversMessage)
{
    try
    {
        conn->Execute("SELECT v FROM missing_table", nullptr, adCmdText);
        FAIL() << "no error";
    }
    catch (const _com_error& e)
    {
        EXPECT_NE(e.Description().find("missing_table"), std::string::npos) << e.Description();
    }
    // The failure is reported twice, as the exception and as a single entry in the connection's
    // error list, and it leaves the connection open.
    ASSERT_EQ(conn->GetErrors()->GetCount(), 1);
    EXPECT_NE(conn->GetErrors()->GetItem(0)->GetDescription().gbk().find("missing_table"), std::string::npos);
    EXPECT_EQ(conn->GetState(), adStateOpen);
}

TEST_F(AdoOdbc, AStoredProcedureCallBindsItsParameters)
{
    _CommandPtr cmd = Command("p_save");
    cmd->GetParameters()->Append(cmd->CreateParameter("id", adInteger, adParamInput, 4, _variant_t(7)));
    cmd->GetParameters()->Append(cmd->CreateParameter("out", adInteger, adParamOutput, 4, _variant_t()));
    // SQLite has no stored procedures, so the call is bound to fail. What counts is the text sent,
    // in which the output parameter takes a question mark just like the input one.
    EXPECT_THROW(cmd->Execute(nullptr, nullptr, adCmdStoredProc), _com_error);
    EXPECT_EQ(statements, std::vector<std::string>{"{call p_save(?,?)}"});
    EXPECT_GT(conn->GetErrors()->GetCount(), 0);
    // The connection goes on.
    EXPECT_EQ(OpenRecordset(conn, "SELECT * FROM t", adLockReadOnly)->GetRecordCount(), 3);
}

TEST_F(AdoOdbc, TransactionsCommitOrRollBack)
{
    conn->BeginTrans();
    conn->Execute("INSERT INTO t(id) VALUES(8)", nullptr, adCmdText);
    conn->RollbackTrans();
    // Starting again right after the rollback also shows that the first transaction has ended. The
    // query covers both ids, so finding 9 alone proves that 8 was undone and 9 was kept.
    conn->BeginTrans();
    conn->Execute("INSERT INTO t(id) VALUES(9)", nullptr, adCmdText);
    conn->CommitTrans();
    RawDb raw(path);
    EXPECT_EQ(raw.Rows("SELECT id FROM t WHERE id > 7"), std::vector<std::string>{"9"});
}

TEST_F(AdoOdbc, ADriverConnectionTakesAPasswordWithSeparators)
{
    // The SQLite driver ignores server and password; the file is the catalogue.
    ado_detail::SetSqlServerOdbcDriver(odbctest::kDriverName);
    std::string other = odbctest::OdbcTestEnv::get().filePath(dsn + "_kind2");
    RawDb(other).Exec("CREATE TABLE k(v INTEGER); INSERT INTO k VALUES(42)");
    _ConnectionPtr c;
    c.CreateInstance();
    c->PutConnectionTimeout(5);
    // The braces carry the file path and the password p;w}d through parsing. Reading 42 afterwards
    // shows that the catalogue reached the driver whole, since only that file has table k.
    c->Open(_bstr_t(("Provider=SQLOLEDB;Data Source=localhost;Initial Catalog={" + other +
                     "};User ID=sa;Password={p;w}}d};")
                        .c_str()),
            "", "", -1);
    EXPECT_EQ(c->GetState(), adStateOpen);
    _RecordsetPtr rs = OpenRecordset(c, "SELECT v FROM k", adLockReadOnly);
    EXPECT_EQ(rs->GetCollect("v").lVal, 42);
    // The driver name is a setting shared beyond this connection, so it is put back for tests that
    // run later in the same process.
    ado_detail::SetSqlServerOdbcDriver("FreeTDS");
}

TEST_F(AdoOdbc, AFailedConnectNamesSourceAndUserButNotThePassword)
{
    _ConnectionPtr c;
    c.CreateInstance();
    try
    {
        c->Open("Provider=MSDASQL;DSN=no_such_source;", "tester", kPassword, -1);
        FAIL() << "connected";
    }
    catch (const _com_error& e)
    {
        EXPECT_NE(e.Description().find("no_such_source"), std::string::npos) << e.Description();
        EXPECT_NE(e.Description().find("tester"), std::string::npos) << e.Description();
        // The source and user must appear in the message, to make it useful, but no part of the
        // password from "secret" on; the stored error entry is held to the same rule below.
        EXPECT_EQ(e.Description().find("secret"), std::string::npos) << e.Description();
    }
    ASSERT_EQ(c->GetErrors()->GetCount(), 1);
    EXPECT_EQ(c->GetErrors()->GetItem(0)->GetDescription().gbk().find("secret"), std::string::npos);
    EXPECT_EQ(c->GetState(), adStateClosed);
}
