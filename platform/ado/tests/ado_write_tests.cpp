// Writing back through recordsets of the updatable shape, transactions,
// commands, and the failures every operation reports.
#include "ado_fixture.h"
#include "select_shape.h"

namespace
{
class AdoWrite : public GameDbTest
{
protected:
    // Dumps the table through a fresh handle on the file, so the tests compare what was committed
    // to disk and not what a recordset holds. The order by id makes two dumps comparable row by
    // row.
    std::vector<std::string> AllRows() { return RawDb(path).Rows("SELECT * FROM t ORDER BY id"); }
};

// Removes the row of the given id from a dump.
std::vector<std::string> Without(std::vector<std::string> rows, const std::string& idPrefix)
{
    // Matches at position 0 only, and callers include the separator: "5|" drops id 5, where a bare
    // "5" would also drop id 50.
    std::erase_if(rows, [&](const std::string& r) { return r.rfind(idPrefix, 0) == 0; });
    return rows;
}
} // namespace

TEST_F(AdoWrite, UpdateChangesExactlyTheSelectedRecord)
{
    std::vector<std::string> before = AllRows();
    _RecordsetPtr rs = OpenRecordset(conn, "SELECT * FROM t WHERE id=5");
    ASSERT_EQ(rs->GetRecordCount(), 1);
    // Values arrive as the back-ends write them: numbers as texts, dates as VT_DATE.
    rs->PutCollect("small", _variant_t("42"));
    rs->PutCollect("flag", _variant_t("255"));
    // The third member is the day of the week, not the day, so this is 2011-03-04 05:06:07.
    SYSTEMTIME st{2011, 3, 0, 4, 5, 6, 7, 0};
    DATE when;
    ASSERT_TRUE(SystemTimeToVariantTime(&st, &when));
    rs->PutCollect("born", _variant_t(when, VT_DATE));
    rs->PutCollect("name", _variant_t(kGbkName.c_str()));
    rs->PutCollect("price", _variant_t("19.99"));
    EXPECT_EQ(rs->GetCollect("small").vt, VT_BSTR); // pending until Update
    rs->Update();
    EXPECT_EQ(rs->GetCollect("small").vt, VT_I2); // read back as stored
    EXPECT_EQ(rs->GetCollect("small").iVal, 42);
    EXPECT_EQ(rs->GetCollect("price").cyVal.int64, 199900);

    std::vector<std::string> after = AllRows();
    EXPECT_EQ(Without(after, "5|"), Without(before, "5|"));
    RawDb raw(path);
    EXPECT_EQ(
        raw.Rows("SELECT small, flag, born, name, price FROM t WHERE id = 5"),
        std::vector<std::string>{"42|1|2011-03-04 05:06:07|" + codepage::GbkToUtf8(kGbkName) + "|19.99"});
}

// The new row counts from AddNew on, so the recordset has 5 rows before anything is stored. Update
// inserts the values put so far and reads the row back, which is how the key 7 becomes visible. A
// column that was not put, such as `note`, ends up null.
TEST_F(AdoWrite, AddNewThenUpdateInsertsARow)
{
    _RecordsetPtr rs = OpenRecordset(conn, "SELECT * FROM t");
    rs->AddNew();
    EXPECT_EQ(rs->GetRecordCount(), 5);
    rs->PutCollect("name", _variant_t("new"));
    rs->PutCollect("tiny", _variant_t("9"));
    rs->PutCollect("ratio", _variant_t("1.250000"));
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 2);
    static_cast<unsigned char*>(bytes->pvData)[0] = 0xAB;
    _variant_t chunk;
    chunk.vt = VT_ARRAY | VT_UI1;
    chunk.parray = bytes;
    FieldPtr data = rs->GetFields()->GetItem("data");
    data->AppendChunk(chunk);
    // Each AppendChunk adds to the value instead of replacing it. One chunk is AB 00, since only
    // its first byte was set and the vector starts zeroed, so two of them are stored as AB00AB00,
    // size 4.
    data->AppendChunk(chunk);
    rs->Update();
    EXPECT_EQ(rs->GetCollect("id").lVal, 7); // the key the table gave it
    EXPECT_EQ(data->GetActualSize(), 4);

    RawDb raw(path);
    EXPECT_EQ(raw.Rows("SELECT id, name, tiny, ratio, hex(data), note FROM t WHERE id = 7"),
              std::vector<std::string>{"7|new|9|1.25|AB00AB00|<null>"});
    EXPECT_EQ(raw.Rows("SELECT count(*) FROM t"), std::vector<std::string>{"5"});
}

// The doubled quote in the SQL stands for one quote, so the key is O'Brien. The write must land on
// that row alone, which the dumps without id 6 confirm.
TEST_F(AdoWrite, QuotedTextKeySelectsItsOwnRowOnly)
{
    std::vector<std::string> before = AllRows();
    _RecordsetPtr rs = OpenRecordset(conn, "SELECT * FROM [t] WHERE [name]='O''Brien'");
    ASSERT_EQ(rs->GetRecordCount(), 1);
    EXPECT_EQ(rs->GetCollect("id").lVal, 6);
    rs->PutCollect("note", _variant_t("changed"));
    rs->Update();
    EXPECT_EQ(Without(AllRows(), "6|"), Without(before, "6|"));
    EXPECT_EQ(RawDb(path).Rows("SELECT note FROM t WHERE id = 6"), std::vector<std::string>{"changed"});

    // A literal that tries to close the quote early is still one value.
    _RecordsetPtr none = OpenRecordset(conn, "SELECT * FROM t WHERE name='x'' OR ''1''=''1'");
    EXPECT_EQ(none->GetRecordCount(), 0);
}

// A recordset is writable only if its text has the updatable shape and its lock type allows it.
// Each case breaks one condition: a column list, a comparison other than =, an ORDER BY, a
// read-only lock. The refusal already comes at PutCollect or AddNew, not at Update.
TEST_F(AdoWrite, WritesOnOtherRecordsetsFailAndChangeNothing)
{
    std::vector<std::string> before = AllRows();
    struct Case
    {
        const char* sql;
        LockTypeEnum lock;
    };
    const Case cases[] = {
        {"SELECT id, name FROM t WHERE id=5", adLockOptimistic},
        {"SELECT * FROM t WHERE id>4", adLockOptimistic},
        {"SELECT * FROM t WHERE id=5 ORDER BY id", adLockOptimistic},
        {"SELECT * FROM t WHERE id=5", adLockReadOnly},
    };
    for (const Case& c : cases)
    {
        _RecordsetPtr rs = OpenRecordset(conn, c.sql, c.lock);
        ASSERT_GT(rs->GetRecordCount(), 0) << c.sql;
        try
        {
            rs->PutCollect("name", _variant_t("x"));
            ADD_FAILURE() << c.sql;
        }
        catch (const _com_error& e)
        {
            EXPECT_EQ(e.Error(), adErrFeatureNotAvailable) << c.sql;
            EXPECT_FALSE(e.Description().empty());
        }
        EXPECT_THROW(rs->AddNew(), _com_error) << c.sql;
        EXPECT_GT(conn->GetErrors()->GetCount(), 0);
    }
    EXPECT_EQ(AllRows(), before);
}

// PutCollect takes a value without checking it, so conversion errors come out of Update. Text that
// is no number is a type mismatch, while 70000 in a 16-bit column (at most 32767) and -1 in an
// unsigned byte overflow. The description has to name the column.
TEST_F(AdoWrite, ValuesThatDoNotFitAreRefusedAndNothingIsWritten)
{
    std::vector<std::string> before = AllRows();
    struct Case
    {
        const char* column;
        _variant_t value;
        HRESULT expected;
    };
    const Case cases[] = {
        {"small", _variant_t("abc"), DISP_E_TYPEMISMATCH},
        {"small", _variant_t("70000"), DISP_E_OVERFLOW},
        {"tiny", _variant_t(-1), DISP_E_OVERFLOW},
        {"born", _variant_t("not a date"), DISP_E_TYPEMISMATCH},
        {"data", _variant_t("text"), DISP_E_TYPEMISMATCH},
        {"flag", _variant_t("maybe"), DISP_E_TYPEMISMATCH},
    };
    for (const Case& c : cases)
    {
        _RecordsetPtr rs = OpenRecordset(conn, "SELECT * FROM t WHERE id=5");
        // A valid value goes in first. If Update wrote columns one at a time, this one would reach
        // the file before the bad one is refused; the final dump shows that it does not.
        rs->PutCollect("note", _variant_t("first"));
        rs->PutCollect(c.column, c.value);
        try
        {
            rs->Update();
            ADD_FAILURE() << c.column;
        }
        catch (const _com_error& e)
        {
            EXPECT_EQ(e.Error(), c.expected) << c.column;
            EXPECT_NE(e.Description().find(c.column), std::string::npos) << e.Description();
        }
        rs->CancelUpdate();
        rs->Close();
    }
    EXPECT_EQ(AllRows(), before);
}

TEST_F(AdoWrite, MovingOnSavesThePendingEdit)
{
    _RecordsetPtr rs = OpenRecordset(conn, "SELECT * FROM t");
    rs->PutCollect("tiny", _variant_t(uint8_t{99}));
    // No Update is called: leaving the row saves the edit, so code that wants to discard it must
    // call CancelUpdate before moving.
    rs->MoveNext();
    EXPECT_EQ(RawDb(path).Rows("SELECT tiny FROM t WHERE id = 1"), std::vector<std::string>{"99"});
}

// Transactions nest, and BeginTrans returns the new depth. The first rollback undoes only the
// inner level (tiny = 2), and the commit then keeps the outer one (tiny = 1).
TEST_F(AdoWrite, StateAndTransactions)
{
    EXPECT_EQ(conn->GetState(), adStateOpen);
    EXPECT_EQ(conn->BeginTrans(), 1);
    conn->Execute("UPDATE t SET tiny = 1 WHERE id = 1");
    EXPECT_EQ(conn->BeginTrans(), 2);
    conn->Execute("UPDATE t SET tiny = 2 WHERE id = 1");
    conn->RollbackTrans();
    conn->CommitTrans();
    EXPECT_EQ(RawDb(path).Rows("SELECT tiny FROM t WHERE id = 1"), std::vector<std::string>{"1"});

    conn->BeginTrans();
    _RecordsetPtr rs = OpenRecordset(conn, "SELECT * FROM t WHERE id=1");
    rs->PutCollect("tiny", _variant_t(uint8_t{3}));
    // A recordset's Update belongs to the transaction of its connection, so the rollback below
    // takes it back although Update succeeded.
    rs->Update();
    conn->RollbackTrans();
    EXPECT_EQ(RawDb(path).Rows("SELECT tiny FROM t WHERE id = 1"), std::vector<std::string>{"1"});
    EXPECT_THROW(conn->CommitTrans(), _com_error);

    // Closing with a transaction open rolls it back and leaves no lock behind,
    // though an updatable recordset is still alive.
    conn->BeginTrans();
    rs->PutCollect("tiny", _variant_t(uint8_t{5}));
    rs->Update();
    conn->Close();
    RawDb other(path);
    // A write through a second handle needs the lock that the closed connection held; it can go
    // through only if Close gave it up.
    other.Exec("UPDATE t SET small = 8 WHERE id = 2");
    EXPECT_EQ(other.Rows("SELECT tiny FROM t WHERE id = 1"), std::vector<std::string>{"1"});
    EXPECT_EQ(conn->GetState(), adStateClosed);
    // The recordset outlives its connection but writes no more.
    EXPECT_THROW(rs->PutCollect("tiny", _variant_t(uint8_t{4})), _com_error);
    EXPECT_THROW(conn->Close(), _com_error);
    conn->Open(path.c_str(), "", "", -1);
    EXPECT_EQ(conn->GetState(), adStateOpen);
}

TEST_F(AdoWrite, ALockedDatabaseFailsAfterTheCommandTimeout)
{
    conn->PutCommandTimeout(1);
    RawDb other(path);
    // Holds the database against readers too, so even a SELECT has to wait and then fail.
    other.Exec("BEGIN EXCLUSIVE");
    try
    {
        OpenRecordset(conn, "SELECT * FROM t");
        ADD_FAILURE();
    }
    catch (const _com_error& e)
    {
        EXPECT_NE(e.Description().find("locked"), std::string::npos) << e.Description();
        EXPECT_EQ(conn->GetErrors()->GetItem(0)->GetNativeError(), SQLITE_BUSY);
    }
    other.Exec("ROLLBACK");
    EXPECT_EQ(OpenRecordset(conn, "SELECT * FROM t")->GetRecordCount(), 4);
}

TEST_F(AdoWrite, CommandBindsItsParameters)
{
    _CommandPtr cmd;
    cmd.CreateInstance();
    cmd->PutActiveConnection(_variant_t(static_cast<IDispatch*>(conn.GetInterfacePtr())));
    cmd->PutCommandText("SELECT id FROM t WHERE name = ? AND small > ?");
    // Values go to the ? marks in the order they are appended; the parameter names play no part in
    // the SQL text. A bound text is plain data, so O'Brien needs no doubled quote here.
    cmd->GetParameters()->Append(
        cmd->CreateParameter("name", adVarWChar, adParamInput, 32, _variant_t("O'Brien")));
    cmd->GetParameters()->Append(cmd->CreateParameter("min", adInteger, adParamInput, 4, _variant_t(0)));
    _RecordsetPtr rs = cmd->Execute(nullptr, nullptr, adCmdText);
    ASSERT_EQ(rs->GetRecordCount(), 1);
    EXPECT_EQ(rs->GetCollect(0).lVal, 6);

    cmd->GetParameters()->Clear();
    EXPECT_THROW(cmd->Execute(nullptr, nullptr, adCmdText), _com_error); // two marks, no values
    EXPECT_THROW(cmd->Execute(nullptr, nullptr, adCmdStoredProc), _com_error);
    EXPECT_GT(conn->GetErrors()->GetCount(), 0);
}

// The text is refused as a whole; the table is unchanged, so the DELETE after the semicolon did
// not run.
TEST_F(AdoWrite, OnlyOneStatementRuns)
{
    std::vector<std::string> before = AllRows();
    EXPECT_THROW(OpenRecordset(conn, "SELECT * FROM t; DELETE FROM t"), _com_error);
    EXPECT_EQ(AllRows(), before);
}

// Each case fails either in Open, when `sql` is null, or in the query after a good Open. In both,
// the first entry of the connection's Errors must agree with the exception in number and
// description, and the description must contain the file or the name at fault.
TEST(AdoFailures, EveryFailureRaisesAndFillsErrors)
{
    TempFolder folder;
    std::string good = folder.File("good.mdb");
    BuildGameDb(good);
    std::string jet = folder.File("old.mdb");
    // The length is given because the text holds zero bytes: 4 + 15 for the name + 5 = 24. Without
    // it the string would end at the first byte and be empty.
    WriteFile(jet, std::string("\x00\x01\x00\x00Standard Jet DB\x00\x01\x00\x00\x00", 24));
    std::string garbage = folder.File("garbage.mdb");
    WriteFile(garbage, "this is not a database at all, only text");
    std::string damaged = folder.File("damaged.mdb");
    // A correct 16-byte SQLite signature followed by filler, so a check of the signature alone
    // would let it pass.
    WriteFile(damaged, std::string("SQLite format 3\0", 16) + std::string(200, '\x7F'));
    std::string sqliteNamedOtherwise = folder.File("really.txt");
    std::filesystem::copy_file(good, sqliteNamedOtherwise);

    struct Case
    {
        const char* what;
        std::string path;
        const char* sql;    // null: the open itself fails
        const char* inText; // part of the description
    };
    const Case cases[] = {
        {"missing file", folder.File("none.mdb"), nullptr, "none.mdb"},
        {"Jet signature", jet, nullptr, "old.mdb"},
        {"garbage", garbage, nullptr, "garbage.mdb"},
        {"damaged SQLite", damaged, nullptr, "damaged.mdb"},
        {"missing table", good, "SELECT * FROM nosuch", "nosuch"},
        {"missing column", good, "SELECT * FROM t WHERE nosuch=1", "nosuch"},
    };
    for (const Case& c : cases)
    {
        _ConnectionPtr conn;
        conn.CreateInstance();
        conn->PutProvider("Microsoft.Jet.OLEDB.4.0");
        try
        {
            conn->Open(c.path.c_str(), "", "", -1);
            ASSERT_NE(c.sql, nullptr) << c.what;
            OpenRecordset(conn, c.sql);
            ADD_FAILURE() << c.what;
        }
        catch (const _com_error& e)
        {
            EXPECT_TRUE(FAILED(e.Error())) << c.what;
            EXPECT_NE(e.Description().find(c.inText), std::string::npos) << c.what << ": " << e.Description();
            ErrorsPtr errors = conn->GetErrors();
            ASSERT_GT(errors->GetCount(), 0) << c.what;
            EXPECT_EQ(errors->GetItem(0)->GetDescription().gbk(), e.Description());
            EXPECT_EQ(errors->GetItem(0)->GetNumber(), e.Error());
        }
        // A failed Open leaves the connection closed; a failed query leaves it open for further
        // use.
        EXPECT_EQ(conn->GetState(), c.sql ? adStateOpen : adStateClosed) << c.what;
    }

    // The first bytes decide, not the name.
    _ConnectionPtr conn = OpenAccess(sqliteNamedOtherwise);
    // A second Open on an open connection.
    try
    {
        conn->Open(good.c_str(), "", "", -1);
        ADD_FAILURE();
    }
    catch (const _com_error& e)
    {
        EXPECT_EQ(e.Error(), adErrObjectOpen);
        EXPECT_EQ(conn->GetErrors()->GetCount(), 1);
        EXPECT_EQ(conn->GetErrors()->GetItem(0)->GetNumber(), adErrObjectOpen);
    }
    EXPECT_EQ(conn->GetState(), adStateOpen);

    // A provider this layer does not offer.
    _ConnectionPtr odbc;
    odbc.CreateInstance();
    EXPECT_THROW(odbc->Open("Provider=OraOLEDB.Oracle;Data Source=game;", "sa", "secret", -1), _com_error);
    EXPECT_EQ(odbc->GetErrors()->GetItem(0)->GetNumber(), adErrProviderNotFound);
    // The password was passed to Open and must not appear in the error text.
    EXPECT_EQ(odbc->GetErrors()->GetItem(0)->GetDescription().gbk().find("secret"), std::string::npos);
}

TEST(AdoConnectionString, KeywordsOrABarePath)
{
    TempFolder folder;
    std::string path = folder.File("k.mdb");
    BuildGameDb(path);
    _ConnectionPtr conn;
    conn.CreateInstance();
    // The path is quoted and a space follows the semicolon; both are accepted. The provider comes
    // from the string here, not from PutProvider.
    conn->Open(("Provider=Microsoft.Jet.OLEDB.4.0; Data Source=\"" + path + "\";").c_str(), "", "", -1);
    EXPECT_EQ(conn->GetState(), adStateOpen);
    EXPECT_EQ(conn->GetProvider().gbk(), "Microsoft.Jet.OLEDB.4.0");
}

// Runs the parser alone, without a database. It returns a value only for SELECT * from one table,
// optionally with a single column = literal test. Keywords match in lower case too, bracketed
// names may hold spaces and lose their brackets, and a closing semicolon is allowed, but not
// another statement after it.
TEST(AdoSelectShape, WhichTextsWriteBack)
{
    using ado_detail::EditableSelect;
    struct Case
    {
        const char16_t* text;
        bool editable;
        const char16_t* table;
        const char16_t* column;
        EditableSelect::Literal kind;
        const char16_t* literal;
    };
    // In n='a''b' the doubled quote is part of the value a'b. In n='a'' OR 1=1 it is too, so the
    // literal never closes and the text is refused instead of being read as a value followed by
    // OR. A number must also end cleanly: 5x is refused.
    const Case cases[] = {
        {u"SELECT * FROM t", true, u"t", u"", EditableSelect::Literal::None, u""},
        {u"  select *  from [物品 表]  where [编号] = -12 ; ", true, u"物品 表", u"编号",
         EditableSelect::Literal::Integer, u"-12"},
        {u"SELECT * FROM t WHERE id=5", true, u"t", u"id", EditableSelect::Literal::Integer, u"5"},
        {u"SELECT * FROM t WHERE x=1.5", true, u"t", u"x", EditableSelect::Literal::Decimal, u"1.5"},
        {u"SELECT * FROM t WHERE n='a''b'", true, u"t", u"n", EditableSelect::Literal::Text, u"a'b"},
        {u"SELECT * FROM t WHERE n='a'' OR 1=1", false, u"", u"", {}, u""},
        {u"SELECT * FROM t WHERE id=5 OR id=6", false, u"", u"", {}, u""},
        {u"SELECT * FROM t WHERE id>5", false, u"", u"", {}, u""},
        {u"SELECT a FROM t", false, u"", u"", {}, u""},
        {u"SELECT * FROM t; DROP TABLE t", false, u"", u"", {}, u""},
        {u"SELECT * FROM t WHERE id=5x", false, u"", u"", {}, u""},
        {u"SELECT * FROMt", false, u"", u"", {}, u""},
        {u"SELECT * FROM []", false, u"", u"", {}, u""},
    };
    for (const Case& c : cases)
    {
        std::optional<EditableSelect> s = ado_detail::ParseEditableSelect(c.text);
        ASSERT_EQ(s.has_value(), c.editable) << codepage::Utf16ToUtf8(c.text);
        if (s)
        {
            EXPECT_EQ(s->table, c.table);
            EXPECT_EQ(s->column, c.column);
            EXPECT_EQ(s->kind, c.kind);
            EXPECT_EQ(s->literal, c.literal);
        }
    }
}
