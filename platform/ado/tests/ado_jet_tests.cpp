// Genuine Access (Jet 4) files, written by our fixture writer, checked first
// with the mdbtools programs as an independent reader, then read through the
// layer: schema, rows, the two statement shapes, refused writes and damaged
// files.
#include <stdio.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

#include "ado_fixture.h"
#include "jet2sqlite.h"
#include "jet_game_fixture.h"
#include "values.h"

namespace
{
// Binary mode keeps every byte, which the comparisons of whole files rely on. A file that cannot
// be opened gives an empty string, with no failure reported here.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Standard output of a command (stderr dropped); fails the test unless it
// exits 0.
std::string RunTool(const std::string& command)
{
    std::string out;
    FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
    if (!p)
    {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char buf[4096];
    size_t n;
    // Output is collected by count, so zero bytes survive, and is read to its end before the
    // status is asked for.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    {
        out.append(buf, n);
    }
    int status = pclose(p);
    // A command killed by a signal has no exit code, hence the first test. A program that is not
    // installed makes the shell exit with a code other than 0, which also ends here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << command << " failed; is mdbtools installed?";
    return out;
}

// Single quotes keep the shell from interpreting the path, provided that it holds no single quote
// itself.
std::string Quoted(const std::string& path)
{
    return "'" + path + "'";
}

// Each test gets its own folder and a newly written file, so it may damage or convert that file
// freely. A failed write in SetUp is fatal, and the test body is then not run.
class JetFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        path = folder.File("game.mdb");
        std::string error;
        ASSERT_TRUE(jetfixture::WriteFile(path, GameJetTables(), error)) << error;
    }
    TempFolder folder;
    std::string path;
};

struct SchemaColumn
{
    std::string name;
    int type;
    int length; // -1: no CHARACTER_MAXIMUM_LENGTH
};
} // namespace

// Checks the fixture writer against a separate reader. Without this, a mistake shared by the
// writer and the layer could make the tests below agree with each other on a wrong file.
TEST_F(JetFile, MdbToolsReadTheFixtureAsWritten)
{
    std::string schema = RunTool("mdb-schema --no-relations " + Quoted(path) + " access");
    const char* const columns[] = {"[id]\t\t\tLong Integer",
                                   "[name]\t\t\tText (32)",
                                   "[note]\t\t\tMemo/Hyperlink",
                                   "[small]\t\t\tInteger",
                                   "[tiny]\t\t\tByte",
                                   "[flag]\t\t\tBoolean",
                                   "[ratio]\t\t\tDouble",
                                   "[weight]\t\t\tSingle",
                                   "[born]\t\t\tDateTime",
                                   "[data]\t\t\tOLE",
                                   "[amount]\t\t\tNumeric (18, 2)",
                                   "[price]\t\t\tCurrency",
                                   "[tag]\t\t\tReplication ID"};
    size_t at = schema.find("CREATE TABLE [items]");
    ASSERT_NE(at, std::string::npos) << schema;
    for (const char* c : columns)
    {
        size_t next = schema.find(c, at);
        EXPECT_NE(next, std::string::npos) << c << " in order in\n" << schema;
        // Each search starts where the last one ended, so the columns have to appear in order.
        // After a miss the position stays put, and the remaining columns are still looked for.
        at = next == std::string::npos ? at : next;
    }
    EXPECT_NE(schema.find("CREATE TABLE [empty]"), std::string::npos);

    // The index statements show what the column listing cannot: the order of the two columns in
    // ix_pair and which index is the primary key.
    std::string indexes = RunTool("mdb-schema --indexes --no-relations " + Quoted(path) + " mysql");
    for (const char* index :
         {"ALTER TABLE `items` ADD INDEX `ix_pair` (`small`, `name`);",
          "ALTER TABLE `items` ADD PRIMARY KEY (`id`);", "ALTER TABLE `items` ADD INDEX `ix_tiny` (`tiny`);"})
    {
        EXPECT_NE(indexes.find(index), std::string::npos) << index << " in\n" << indexes;
    }

    // The options drop the header line, separate cells with a bar, print NULL as a word, write
    // binary as hex and fix the date form. The bar and the angle brackets need their quotes, or
    // the shell would act on them.
    std::string rows =
        RunTool("mdb-export -H -d '|' -0 '<null>' -b hex -T '%Y-%m-%d %H:%M:%S' " + Quoted(path) + " items");
    // The identifier goes through the binary mode as its text, grouped
    // 8-4-4-16 by mdb-export; an empty long text is printed as NULL by
    // mdb-export (the layer keeps it apart).
    std::string guidHex;
    // The first three groups of the identifier are stored low byte first: the bytes 00 01 02 03
    // read as 03020100. Each character of this text is then turned into two hex digits, so the
    // opening brace becomes 7B.
    for (char c : std::string("{03020100-0504-0706-08090A0B0C0D0E0F}"))
    {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(c));
        guidHex += two;
    }
    // The numbers show the column's scale and not the text the fixture was given: -7 in a column
    // with two decimals prints as -7.00, and 125000 ten-thousandths as 12.5000. The blob holding
    // the character 5 prints as its code, 35.
    const std::string expected =
        "1|\"alpha\"|\"" + codepage::GbkToUtf8(kJetGbkMemo) +
        "\"|300|7|1|0.3|1.5|\"2009-06-18 15:33:25\"|\"0001FF\"|123.45|12.5000|\"" + guidHex +
        "\"\n"
        "2|\"" +
        codepage::GbkToUtf8(kJetGbkName) +
        "\"|<null>|-2|0|0|-0.25|<null>|<null>|<null>|-7.00|<null>|<null>\n"
        "5|\"O'Brien\"|<null>|5|255|1|5.5|-2.25|\"1998-02-03 04:05:06\"|\"35\"|0.05|-5.0000|<null>\n";
    EXPECT_EQ(rows, expected);
    // With the header left out, a table without rows prints nothing at all.
    EXPECT_EQ(RunTool("mdb-export -H " + Quoted(path) + " empty"), "");
}

// Compares the three schema rowsets with the fixture. Tables and indexes are expected by name,
// columns in the order in which they were defined.
TEST_F(JetFile, SchemaRowsetsReportTheColumnsAndIndexes)
{
    _ConnectionPtr conn = OpenAccess(path);
    _RecordsetPtr tables = conn->OpenSchema(adSchemaTables, _variant_t(), _variant_t());
    std::vector<std::string> names;
    for (; !tables->GetEOF(); tables->MoveNext())
    {
        names.push_back(Gbk(tables->GetCollect("TABLE_NAME")));
        EXPECT_EQ(Gbk(tables->GetCollect("TABLE_TYPE")), "TABLE");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"empty", "items"})); // the catalogue itself is not listed

    // A text column has its declared length, and a memo reports 0 for none, which is not the same
    // as -1, where the cell is expected to be NULL. The boolean reports 2, as MapDeclaredType does
    // for its declared types.
    const SchemaColumn expected[] = {
        {"id", adInteger, -1},     {"name", adWChar, 32},           {"note", adWChar, 0},
        {"small", adSmallInt, -1}, {"tiny", adUnsignedTinyInt, -1}, {"flag", adBoolean, 2},
        {"ratio", adDouble, -1},   {"weight", adSingle, -1},        {"born", adDate, -1},
        {"data", adBinary, -1},    {"amount", adNumeric, -1},       {"price", adCurrency, -1},
        {"tag", adGUID, -1}};
    // Restrictions are taken by position, and the third is the table name; the first two are left
    // empty and so restrict nothing.
    SAFEARRAY* filter = SafeArrayCreateVector(VT_VARIANT, 0, 3);
    // Detach hands the string over to the array. Otherwise the temporary would free it at the end
    // of this statement and leave the array with a dead pointer.
    static_cast<VARIANT*>(filter->pvData)[2] = _variant_t("items").Detach();
    _variant_t restrictions;
    restrictions.vt = VT_ARRAY | VT_VARIANT;
    // From here on the variant owns the array and releases it, so the test does not destroy it.
    restrictions.parray = filter;
    _RecordsetPtr columns = conn->OpenSchema(adSchemaColumns, restrictions, _variant_t());
    size_t i = 0;
    for (; !columns->GetEOF(); columns->MoveNext(), ++i)
    {
        // Stops a rowset with too many rows before the table above is read past its end.
        ASSERT_LT(i, std::size(expected));
        const SchemaColumn& e = expected[i];
        EXPECT_EQ(Gbk(columns->GetCollect("TABLE_NAME")), "items");
        EXPECT_EQ(Gbk(columns->GetCollect("COLUMN_NAME")), e.name);
        EXPECT_EQ(columns->GetCollect("ORDINAL_POSITION").lVal, static_cast<int>(i + 1)) << e.name;
        EXPECT_EQ(columns->GetCollect("DATA_TYPE").iVal, e.type) << e.name;
        _variant_t length = columns->GetCollect("CHARACTER_MAXIMUM_LENGTH");
        if (e.length < 0)
        {
            EXPECT_EQ(length.vt, VT_NULL) << e.name;
        }
        else
        {
            EXPECT_EQ(static_cast<int>(length.ulVal), e.length) << e.name;
        }
    }
    // The loop alone would accept a rowset that ends early, so the count is checked too.
    EXPECT_EQ(i, std::size(expected));

    // Indexes by name, their columns in key order.
    _RecordsetPtr indexes = conn->OpenSchema(adSchemaIndexes, _variant_t(), _variant_t());
    // Each index column becomes one text of table, index, position and column, with its flags, so
    // that a single comparison covers both content and order.
    std::vector<std::string> seen;
    for (; !indexes->GetEOF(); indexes->MoveNext())
    {
        seen.push_back(Gbk(indexes->GetCollect("TABLE_NAME")) + "." + Gbk(indexes->GetCollect("INDEX_NAME")) +
                       "." + std::to_string(indexes->GetCollect("ORDINAL_POSITION").lVal) + "." +
                       Gbk(indexes->GetCollect("COLUMN_NAME")) +
                       (indexes->GetCollect("PRIMARY_KEY").boolVal ? " primary" : "") +
                       (indexes->GetCollect("UNIQUE").boolVal ? " unique" : ""));
    }
    // PrimaryKey comes before ix_pair because capitals sort before small letters by byte value;
    // the fixture defines ix_pair first. Positions count from 1.
    EXPECT_EQ(seen, (std::vector<std::string>{"items.PrimaryKey.1.id primary unique", "items.ix_pair.1.small",
                                              "items.ix_pair.2.name", "items.ix_tiny.1.tiny"}));
}

// Checks the VARIANT type before the value of most cells, since reading a member of the union that
// does not match the type would give a meaningless number.
TEST_F(JetFile, RowsCrossWithTheirTypesTextsByteForByteAndNulls)
{
    _ConnectionPtr conn = OpenAccess(path);
    _RecordsetPtr r = OpenRecordset(conn, "SELECT * FROM items", adLockReadOnly);
    ASSERT_EQ(r->GetRecordCount(), 3);
    FieldsPtr fields = r->GetFields();
    // Fields are numbered from 0, so 1 is the name column and 12 the tag.
    EXPECT_EQ(fields->GetItem(_variant_t(1))->GetType(), adWChar);
    EXPECT_EQ(fields->GetItem(_variant_t(1))->GetDefinedSize(), 32);
    EXPECT_EQ(fields->GetItem(_variant_t(12))->GetType(), adGUID);

    // Row 1: every kind with a value.
    EXPECT_EQ(r->GetCollect("id").vt, VT_I4);
    EXPECT_EQ(r->GetCollect("id").lVal, 1);
    EXPECT_EQ(Gbk(r->GetCollect("name")), "alpha");
    EXPECT_EQ(Gbk(r->GetCollect("note")), kJetGbkMemo);
    _variant_t v = r->GetCollect("small");
    EXPECT_EQ(v.vt, VT_I2);
    EXPECT_EQ(v.iVal, 300);
    v = r->GetCollect("tiny");
    EXPECT_EQ(v.vt, VT_UI1);
    EXPECT_EQ(v.bVal, 7);
    v = r->GetCollect("flag");
    EXPECT_EQ(v.vt, VT_BOOL);
    EXPECT_EQ(v.boolVal, VARIANT_TRUE);
    v = r->GetCollect("ratio");
    EXPECT_EQ(v.vt, VT_R8);
    EXPECT_EQ(v.dblVal, 0.1 + 0.2); // exact, not as a rounded text
    v = r->GetCollect("weight");
    EXPECT_EQ(v.vt, VT_R4);
    EXPECT_EQ(v.fltVal, 1.5f);
    v = r->GetCollect("born");
    EXPECT_EQ(v.vt, VT_DATE);
    EXPECT_EQ(v.date, kJetBorn1);
    v = r->GetCollect("data");
    ASSERT_EQ(v.vt, VT_ARRAY | VT_UI1);
    // The bytes start with a zero, so both sides are built with an explicit length; a plain C
    // string would end at once.
    EXPECT_EQ(std::string(static_cast<const char*>(v.parray->pvData), v.parray->rgsabound[0].cElements),
              std::string("\x00\x01\xFF", 3));
    v = r->GetCollect("amount");
    ASSERT_EQ(v.vt, VT_DECIMAL);
    EXPECT_EQ(ado_detail::DecimalText(v.decVal), "123.45");
    v = r->GetCollect("price");
    ASSERT_EQ(v.vt, VT_CY);
    // Currency is held in ten-thousandths: 125000 is 12.5.
    EXPECT_EQ(v.cyVal.int64, 125000);
    EXPECT_EQ(Gbk(r->GetCollect("tag")), "{03020100-0504-0706-0809-0A0B0C0D0E0F}");

    // Row 2: the GBK text with 0x5C trail bytes, and NULLs.
    r->MoveNext();
    EXPECT_EQ(Gbk(r->GetCollect("name")), kJetGbkName);
    for (const char* column : {"note", "weight", "born", "data", "price", "tag"})
    {
        EXPECT_EQ(r->GetCollect(column).vt, VT_NULL) << column;
    }
    EXPECT_EQ(r->GetCollect("flag").boolVal, VARIANT_FALSE);
    // The decimal keeps the two decimals of its column, so -7 comes back as -7.00.
    EXPECT_EQ(ado_detail::DecimalText(r->GetCollect("amount").decVal), "-7.00");

    // Row 3: an empty text is not NULL.
    r->MoveNext();
    v = r->GetCollect("note");
    // The type is settled first, because a NULL cell holds no string whose length could be asked
    // for.
    ASSERT_EQ(v.vt, VT_BSTR);
    EXPECT_EQ(SysStringLen(v.bstrVal), 0u);
    EXPECT_EQ(r->GetCollect("tiny").bVal, 255);
    EXPECT_EQ(r->GetCollect("price").cyVal.int64, -50000);
    EXPECT_EQ(r->GetCollect("born").date, kJetBorn5);
    r->MoveNext();
    EXPECT_TRUE(r->GetEOF());

    _RecordsetPtr none = OpenRecordset(conn, "SELECT * FROM [empty]", adLockReadOnly);
    EXPECT_EQ(none->GetRecordCount(), 0);
    // The columns are known even when there is no row to take them from.
    EXPECT_EQ(none->GetFields()->GetCount(), 2);
}

// Runs conditions on different column types and compares the ids found, then goes through
// statements that have to be refused.
TEST_F(JetFile, TheConditionIsTestedOnTheRowsRead)
{
    _ConnectionPtr conn = OpenAccess(path);
    struct Case
    {
        std::string sql;
        std::vector<int> ids;
    };
    // Among the cases: an id that is not there gives no rows rather than an error, 123.450 equals
    // a stored 123.45, and a price is compared as 12.5 although 125000 is stored. The GBK name
    // ends in the byte 0x5C just before the closing quote, which must not be taken for an escape.
    const Case cases[] = {
        {"SELECT * FROM items WHERE id=2", {2}},
        {"select * from [ITEMS] where [ID] = 5;", {5}},
        {"SELECT * FROM items WHERE id=3", {}},
        {"SELECT * FROM items WHERE name='o''brien'", {5}}, // texts compare without case
        {"SELECT * FROM items WHERE name='" + kJetGbkName + "'", {2}},
        {"SELECT * FROM items WHERE amount=123.450", {1}},
        {"SELECT * FROM items WHERE amount=-7", {2}},
        {"SELECT * FROM items WHERE ratio=-0.25", {2}},
        {"SELECT * FROM items WHERE flag=0", {2}},
        {"SELECT * FROM items WHERE born='1998-02-03 04:05:06'", {5}},
        {"SELECT * FROM items WHERE note='" + kJetGbkMemo + "'", {1}},
        {"SELECT * FROM items WHERE price=12.5", {1}},
    };
    for (const Case& c : cases)
    {
        _RecordsetPtr r = OpenRecordset(conn, c.sql.c_str(), adLockReadOnly);
        std::vector<int> ids;
        for (; !r->GetEOF(); r->MoveNext())
        {
            ids.push_back(r->GetCollect("id").lVal);
        }
        EXPECT_EQ(ids, c.ids) << c.sql;
    }
    // These cover a column list, a comparison other than equality, literals that do not suit the
    // column, unknown names, a write and a second statement after the first.
    for (const char* refused :
         {"SELECT id FROM items", "SELECT * FROM items WHERE id>1", "SELECT * FROM items WHERE name=5",
          "SELECT * FROM items WHERE id='x'", "SELECT * FROM items WHERE nosuch=1", "SELECT * FROM nosuch",
          "DELETE FROM items", "SELECT * FROM items; DELETE FROM items"})
    {
        EXPECT_THROW(OpenRecordset(conn, refused, adLockReadOnly), _com_error) << refused;
        // The failure has to be left in the connection's Errors collection as well as thrown.
        EXPECT_GT(conn->GetErrors()->GetCount(), 0) << refused;
    }
}

TEST_F(JetFile, WritesFailNamingTheFileAndLeaveItAsItWas)
{
    // Taken before the layer touches the file, for the byte comparison at the end.
    const std::string before = ReadAll(path);
    _ConnectionPtr conn = OpenAccess(path);
    _RecordsetPtr r = OpenRecordset(conn, "SELECT * FROM items WHERE id=1", adLockOptimistic);
    // Runs one write and passes only when it throws a _com_error whose text names the file and
    // says read-only. A write that returns normally is reported, and the test goes on to the next
    // one.
    auto expectRefused = [&](const char* what, const std::function<void()>& write)
    {
        try
        {
            write();
            ADD_FAILURE() << what << " reported success";
        }
        catch (const _com_error& e)
        {
            EXPECT_NE(e.Description().find("game.mdb"), std::string::npos) << what << ": " << e.Description();
            EXPECT_NE(e.Description().find("read-only"), std::string::npos)
                << what << ": " << e.Description();
        }
    };
    expectRefused("PutCollect", [&] { r->PutCollect("name", _variant_t("beta")); });
    expectRefused("AddNew", [&] { r->AddNew(); });
    expectRefused("UPDATE",
                  [&] { conn->Execute("UPDATE items SET name='beta' WHERE id=1", nullptr, adCmdText); });
    expectRefused("INSERT", [&] { conn->Execute("INSERT INTO items (id) VALUES (9)", nullptr, adCmdText); });
    EXPECT_EQ(r->Update(), S_OK); // nothing was pending
    // The refused PutCollect must not have changed the row held in memory either.
    EXPECT_EQ(Gbk(r->GetCollect("name")), "alpha");
    r->Close();
    conn->Close();
    // Compared after both objects are closed, so that anything written on closing would show up
    // too.
    EXPECT_EQ(ReadAll(path), before);
}

// Reads a table too large for one page and checks every row, so that a page skipped, repeated or
// read out of order is noticed.
TEST(JetFiles, ATableOverManyPagesReadsWhole)
{
    TempFolder folder;
    std::string path = folder.File("big.mdb");
    jetfixture::Table t;
    t.name = "big";
    t.columns = {{"k", jetfixture::Type::Long}, {"text", jetfixture::Type::Text, 60}};
    for (int i = 0; i < 700; ++i)
    {
        // Length and letter follow from the row number, with different periods. Row 61 is a single
        // j, since 61 % 60 is 1 and 61 % 26 is 9, and row 0 is an empty text.
        t.rows.push_back(
            {int64_t{i}, std::string(static_cast<size_t>(i % 60), static_cast<char>('a' + i % 26))});
    }
    std::string error;
    ASSERT_TRUE(jetfixture::WriteFile(path, {t}, error)) << error;
    // Makes sure that the file is longer than ten pages of 4096 bytes; a smaller one would not
    // test what the name promises.
    ASSERT_GT(std::filesystem::file_size(path), 10 * 4096u);
    _ConnectionPtr conn = OpenAccess(path);
    _RecordsetPtr r = OpenRecordset(conn, "SELECT * FROM big", adLockReadOnly);
    ASSERT_EQ(r->GetRecordCount(), 700);
    for (int i = 0; !r->GetEOF(); r->MoveNext(), ++i)
    {
        ASSERT_EQ(r->GetCollect("k").lVal, i);
        ASSERT_EQ(Gbk(r->GetCollect("text")),
                  std::string(static_cast<size_t>(i % 60), static_cast<char>('a' + i % 26)));
    }
}

// The ratio column stands after both long ones, so a wrong reading of their place in the row would
// be likely to show in its value.
TEST(JetFiles, LongValuesOnPagesOfTheirOwnKeepTheRowAroundThem)
{
    TempFolder folder;
    std::string path = folder.File("long.mdb");
    jetfixture::Table t;
    t.name = "t";
    t.columns = {{"id", jetfixture::Type::Long},
                 {"memo", jetfixture::Type::Memo},
                 {"pic", jetfixture::Type::Ole},
                 {"ratio", jetfixture::Type::Double}};
    std::string memo;
    // Builds 600 characters, of which 200 are the letter a and 400 are Chinese, so that one-byte
    // and two-byte characters alternate in the GBK text.
    for (int i = 0; i < 600; ++i)
    {
        memo += i % 3 ? "文" : "a";
    }
    const std::string pic(3000, '\x5C');
    t.rows = {{int64_t{1}, memo, pic, 0.1 + 0.2},
              {int64_t{2}, std::string("short"), jetfixture::Null{}, -1.5}};
    std::string error;
    ASSERT_TRUE(jetfixture::WriteFile(path, {t}, error)) << error;
    // The binary column is stripped from the export; its bytes are checked through the layer
    // below.
    const std::string exported = RunTool("mdb-export -H -b strip " + Quoted(path) + " t");
    // Searching backwards from position 0 can only match at the very start, which makes this a
    // test for a prefix.
    EXPECT_EQ(exported.rfind("1,\"" + codepage::GbkToUtf8(memo) + "\",", 0), 0u);
    // Ties the end of the first row to the start of the second, so the rows are known to follow
    // each other directly.
    EXPECT_NE(exported.find(",0.3\n2,\"short\","), std::string::npos) << exported;
    _ConnectionPtr conn = OpenAccess(path);
    _RecordsetPtr r = OpenRecordset(conn, "SELECT * FROM t", adLockReadOnly);
    ASSERT_EQ(r->GetRecordCount(), 2);
    EXPECT_EQ(Gbk(r->GetCollect("memo")), memo);
    _variant_t v = r->GetCollect("pic");
    ASSERT_EQ(v.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(std::string(static_cast<const char*>(v.parray->pvData), v.parray->rgsabound[0].cElements), pic);
    EXPECT_EQ(r->GetCollect("ratio").dblVal, 0.1 + 0.2);
    r->MoveNext();
    EXPECT_EQ(Gbk(r->GetCollect("memo")), "short");
    EXPECT_EQ(r->GetCollect("ratio").dblVal, -1.5);
}

// Names outside ASCII are written in GBK and have to work in statements, with and without
// brackets, and come back unchanged from the schema and the field list.
TEST(JetFiles, TablesAndColumnsNamedInChinese)
{
    TempFolder folder;
    std::string path = folder.File("names.mdb");
    jetfixture::Table t;
    t.name = "道具";
    t.columns = {{"编号", jetfixture::Type::Long}, {"名字", jetfixture::Type::Text, 10}};
    t.rows = {{int64_t{1}, std::string("剑")}, {int64_t{2}, std::string("盾")}};
    // The index takes the columns in the reverse of their order in the table, so its first schema
    // row must name the second column.
    t.indexes = {{"名字索引", {"名字", "编号"}, false, false}};
    std::string error;
    ASSERT_TRUE(jetfixture::WriteFile(path, {t}, error)) << error;
    EXPECT_NE(
        RunTool("mdb-schema " + Quoted(path)).find("CREATE TABLE [" + codepage::GbkToUtf8("道具") + "]"),
        std::string::npos);

    _ConnectionPtr conn = OpenAccess(path);
    _RecordsetPtr r = OpenRecordset(conn, "SELECT * FROM [道具] WHERE 名字='盾'", adLockReadOnly);
    ASSERT_EQ(r->GetRecordCount(), 1);
    EXPECT_EQ(r->GetCollect("编号").lVal, 2);
    EXPECT_EQ(SysStringToGbk(r->GetFields()->GetItem(_variant_t(1))->GetName().GetBSTR()), "名字");
    _RecordsetPtr indexes = conn->OpenSchema(adSchemaIndexes, _variant_t(), _variant_t());
    ASSERT_FALSE(indexes->GetEOF());
    EXPECT_EQ(Gbk(indexes->GetCollect("TABLE_NAME")), "道具");
    EXPECT_EQ(Gbk(indexes->GetCollect("INDEX_NAME")), "名字索引");
    EXPECT_EQ(Gbk(indexes->GetCollect("COLUMN_NAME")), "名字");
}

TEST(JetFiles, ShortBinaryColumnsCrossAsBytes)
{
    TempFolder folder;
    std::string path = folder.File("bin.mdb");
    jetfixture::Table t;
    t.name = "b";
    t.columns = {{"k", jetfixture::Type::Long}, {"raw", jetfixture::Type::Binary, 8}};
    // Three bytes in a column declared for eight, one of them zero: the value has to return at its
    // own length, neither padded nor cut at the zero.
    t.rows = {{int64_t{1}, std::string("\x00\x5C\xFF", 3)}, {int64_t{2}, jetfixture::Null{}}};
    std::string error;
    ASSERT_TRUE(jetfixture::WriteFile(path, {t}, error)) << error;
    // mdb-export prints no values of this type; its schema knows the column.
    EXPECT_NE(RunTool("mdb-schema " + Quoted(path)).find("[raw]\t\t\tBinary"), std::string::npos);
    _ConnectionPtr conn = OpenAccess(path);
    _RecordsetPtr r = OpenRecordset(conn, "SELECT * FROM b", adLockReadOnly);
    EXPECT_EQ(r->GetFields()->GetItem(_variant_t(1))->GetType(), adBinary);
    _variant_t v = r->GetCollect("raw");
    ASSERT_EQ(v.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(std::string(static_cast<const char*>(v.parray->pvData), v.parray->rgsabound[0].cElements),
              std::string("\x00\x5C\xFF", 3));
    r->MoveNext();
    EXPECT_EQ(r->GetCollect("raw").vt, VT_NULL);
}

// The writer must throw rather than store something else than it was asked to; otherwise a test
// could run on a file that does not match its own description.
TEST(JetFiles, TheWriterRefusesWhatItCannotHold)
{
    using jetfixture::Type;
    // Makes one table with a single column and a single row, so that the given value is the only
    // thing that can be refused.
    auto table = [](Type type, jetfixture::Value value, uint16_t length = 4)
    {
        jetfixture::Table t;
        t.name = "t";
        t.columns = {{"c", type, length}};
        t.rows = {{value}};
        return std::vector<jetfixture::Table>{t};
    };
    // Eight characters go into a column of four. The next cases are a text for a number column,
    // 256 where a byte ends at 255, a memo of 2100 characters and two bytes that are no GBK
    // character.
    EXPECT_THROW(jetfixture::Write(table(Type::Text, std::string("too long"))), std::invalid_argument);
    EXPECT_THROW(jetfixture::Write(table(Type::Long, std::string("1"))), std::invalid_argument);
    EXPECT_THROW(jetfixture::Write(table(Type::Byte, int64_t{256})), std::invalid_argument);
    EXPECT_THROW(jetfixture::Write(table(Type::Memo, std::string(2100, 'x'))), std::invalid_argument);
    EXPECT_THROW(jetfixture::Write(table(Type::Text, std::string("\xFF\xFF"))), std::invalid_argument);
    // Starts from a table with a fitting value, so that the index over an unknown column is the
    // only fault.
    std::vector<jetfixture::Table> badIndex = table(Type::Long, int64_t{1});
    badIndex[0].indexes = {{"ix", {"nosuch"}, false, false}};
    EXPECT_THROW(jetfixture::Write(badIndex), std::invalid_argument);
}

namespace
{
// Page p, byte at, of the fixture file.
size_t At(size_t page, size_t at)
{
    // Pages count from 0 and have 4096 bytes, so page 4 starts at byte 16384.
    return page * 4096 + at;
}

// Where the fixture writer puts things: page 2 is the catalogue's
// definition, page 3 its rows; "items" has its definition on page 4 and its
// rows on page 5. A column definition is 25 bytes, after 63 bytes of table
// header and 12 bytes per index.
size_t ItemsColumn(size_t column, size_t field)
{
    // The 3 is the number of indexes on "items"; it has to follow the fixture if an index is added
    // or removed. Column 1, field 23 is 63 + 36 + 25 + 23 = 147 bytes into page 4.
    return At(4, 63 + 12 * 3 + 25 * column + field);
}
} // namespace

// Damages one place of a good file at a time and expects an error that names the file, at the step
// where the damage first matters.
TEST_F(JetFile, DamagedFilesFailWithAnError)
{
    const std::string good = ReadAll(path);
    struct Case
    {
        const char* what;
        std::function<void(std::string&)> damage;
        // True when Open itself has to fail, false when the file opens and only reading the table
        // meets the damage.
        bool failsToOpen;
        // Left empty it matches any message, because an empty text is found in every string.
        const char* says = ""; // besides the file's name
    };
    // The cuts end at page borders or inside a page, and the other cases change single bytes.
    // Field 23 alters the width of a column. The last case writes F0 1F, low byte first, which is
    // 8176 and so beyond a page of 4096 bytes.
    const Case cases[] = {
        {"cut inside the header", [](std::string& b) { b.resize(100); }, true},
        {"cut after the header", [](std::string& b) { b.resize(4096); }, true},
        {"cut before the catalogue's rows", [](std::string& b) { b.resize(3 * 4096); }, true},
        {"cut before the table's definition", [](std::string& b) { b.resize(4 * 4096); }, true},
        {"cut inside the catalogue", [](std::string& b) { b.resize(2 * 4096 + 100); }, true},
        {"signature broken", [](std::string& b) { b[6] = 'X'; }, true},
        {"an unknown format version", [](std::string& b) { b[0x14] = 0x7F; }, true},
        {"header page mark broken", [](std::string& b) { b[0] = 0x05; }, true},
        {"catalogue definition not a definition", [](std::string& b) { b[At(2, 0)] = 0x01; }, true},
        {"table definition not a definition", [](std::string& b) { b[At(4, 0)] = 0x01; }, true},
        {"a text longer than its column", [](std::string& b) { b[ItemsColumn(1, 23)] = 4; }, false,
         "column 'name': a text is longer than its column"},
        {"a whole number narrower than its type", [](std::string& b) { b[ItemsColumn(0, 23)] = 2; }, false,
         "column 'id': a value does not have the size of its column"},
        {"a decimal narrower than its type", [](std::string& b) { b[ItemsColumn(10, 23)] = 9; }, false,
         "column 'amount': a value does not have the size of its column"},
        {"a row placed past its page", [](std::string& b) { b[At(5, 14)] = '\xF0', b[At(5, 15)] = 0x1F; },
         false},
    };
    for (const Case& c : cases)
    {
        // Each case starts from a new copy, so damages do not add up.
        std::string bytes = good;
        c.damage(bytes);
        std::string damaged = folder.File("damaged.mdb");
        WriteFile(damaged, bytes);
        // The connection is made here and not by OpenAccess, since it must still exist in the
        // handler for its Errors to be read after Open has thrown.
        _ConnectionPtr conn;
        conn.CreateInstance();
        conn->PutProvider("Microsoft.Jet.OLEDB.4.0");
        bool opened = false;
        try
        {
            conn->Open(damaged.c_str(), "", "", -1);
            // Reached only when Open returned, which lets the check after the handler tell the two
            // kinds of failure apart.
            opened = true;
            OpenRecordset(conn, "SELECT * FROM items", adLockReadOnly);
            ADD_FAILURE() << c.what << ": read without an error";
        }
        catch (const _com_error& e)
        {
            EXPECT_NE(e.Description().find("damaged.mdb"), std::string::npos)
                << c.what << ": " << e.Description();
            EXPECT_NE(e.Description().find(c.says), std::string::npos) << c.what << ": " << e.Description();
            EXPECT_GT(conn->GetErrors()->GetCount(), 0) << c.what;
        }
        EXPECT_EQ(opened, !c.failsToOpen) << c.what;
    }
}

namespace
{
// A value as text for comparing two files: numbers without trailing zeros.
std::string Shown(const _variant_t& v)
{
    switch (v.vt)
    {
    case VT_NULL:
        return "<null>";
    case VT_BSTR:
        return "'" + SysStringToGbk(v.bstrVal) + "'";
    case VT_ARRAY | VT_UI1:
        return "bytes:" +
               std::string(static_cast<const char*>(v.parray->pvData), v.parray->rgsabound[0].cElements);
    case VT_DECIMAL:
    case VT_CY:
    {
        DECIMAL d;
        EXPECT_TRUE(ado_detail::VariantToDecimal(v, d));
        std::string text = ado_detail::DecimalText(d);
        // Two files may hold the same number at different scales, so zeros after the point are
        // removed: 12.5000 becomes 12.5, and -7.00 becomes -7. without its zeros and then -7. The
        // search for a point keeps 100 from shrinking to 1.
        if (text.find('.') != std::string::npos)
        {
            text.erase(text.find_last_not_of('0') + 1);
            if (text.back() == '.')
            {
                text.pop_back();
            }
        }
        return "decimal:" + text;
    }
    default:
    {
        std::string text;
        EXPECT_TRUE(ado_detail::VariantToText(v, text));
        // The type number is part of the text, so equal values of different types do not match.
        // Floating values pass through 15 digits, and a difference beyond those is not seen.
        return std::to_string(v.vt) + ":" + text;
    }
    }
}

// One string for each row, in the order read, with a bar after every cell.
std::vector<std::string> Dump(const _ConnectionPtr& c, const char* table)
{
    std::vector<std::string> rows;
    _RecordsetPtr r = OpenRecordset(c, (std::string("SELECT * FROM ") + table).c_str(), adLockReadOnly);
    for (; !r->GetEOF(); r->MoveNext())
    {
        std::string row;
        for (long i = 0; i < r->GetFields()->GetCount(); ++i)
        {
            row += Shown(r->GetCollect(_variant_t(static_cast<int>(i)))) + "|";
        }
        rows.push_back(row);
    }
    return rows;
}

// Without restrictions the rowset covers all the tables; only the named columns are kept, which
// lets a caller leave out facts that may differ.
std::vector<std::string> Schema(const _ConnectionPtr& c, SchemaEnum which,
                                const std::vector<const char*>& columns)
{
    std::vector<std::string> rows;
    _RecordsetPtr r = c->OpenSchema(which, _variant_t(), _variant_t());
    for (; !r->GetEOF(); r->MoveNext())
    {
        std::string row;
        for (const char* column : columns)
        {
            row += Shown(r->GetCollect(column)) + "|";
        }
        rows.push_back(row);
    }
    return rows;
}
} // namespace

// Opens the original and the converted file through the same layer and compares what it reports
// for both.
TEST_F(JetFile, TheConverterWritesTheSameTablesTypesRowsAndIndexes)
{
    const std::string out = folder.File("converted.mdb");
    std::string error;
    ASSERT_TRUE(jet2sqlite::Convert(path, out, error)) << error;
    EXPECT_FALSE(std::filesystem::exists(out + ".partial"));
    // The marker at the start of a SQLite file is 16 bytes including its closing zero, hence the
    // explicit length.
    EXPECT_EQ(ReadAll(out).substr(0, 16), std::string("SQLite format 3\0", 16));

    _ConnectionPtr jet = OpenAccess(path);
    _ConnectionPtr sqlite = OpenAccess(out);
    EXPECT_EQ(Schema(sqlite, adSchemaTables, {"TABLE_NAME"}), Schema(jet, adSchemaTables, {"TABLE_NAME"}));
    const std::vector<const char*> columnFacts = {"TABLE_NAME", "COLUMN_NAME", "ORDINAL_POSITION",
                                                  "DATA_TYPE", "CHARACTER_MAXIMUM_LENGTH"};
    EXPECT_EQ(Schema(sqlite, adSchemaColumns, columnFacts), Schema(jet, adSchemaColumns, columnFacts));
    // SQLite keeps no primary-key mark on a named index: it stays unique.
    const std::vector<const char*> indexFacts = {"TABLE_NAME", "INDEX_NAME", "UNIQUE", "ORDINAL_POSITION",
                                                 "COLUMN_NAME"};
    EXPECT_EQ(Schema(sqlite, adSchemaIndexes, indexFacts), Schema(jet, adSchemaIndexes, indexFacts));
    for (const char* table : {"items", "empty"})
    {
        EXPECT_EQ(Dump(sqlite, table), Dump(jet, table)) << table;
    }
    // Two empty dumps would also be equal, so the number of rows is pinned.
    EXPECT_EQ(Dump(jet, "items").size(), 3u);

    // Texts are stored as UTF-8.
    RawDb raw(out);
    // Read with SQLite directly, since the layer would hand the name back as GBK and hide how it
    // is stored.
    EXPECT_EQ(raw.Rows("SELECT name FROM items WHERE id=2"),
              std::vector<std::string>{codepage::GbkToUtf8(kJetGbkName)});
}

TEST_F(JetFile, TheConverterLeavesTheOutputAloneWhenItFails)
{
    const std::string out = folder.File("out.mdb");
    // Puts a file at the target beforehand; its content must be there after every failed
    // conversion.
    WriteFile(out, "kept");
    std::string bytes = ReadAll(path);
    bytes[At(4, 0)] = 0x01; // the table's definition damaged
    const std::string damaged = folder.File("damaged.mdb");
    WriteFile(damaged, bytes);
    std::string error;
    // Three kinds of input must fail: a damaged file, a missing one, and one that is already
    // SQLite.
    EXPECT_FALSE(jet2sqlite::Convert(damaged, out, error));
    EXPECT_NE(error.find("damaged.mdb"), std::string::npos) << error;
    EXPECT_FALSE(jet2sqlite::Convert(folder.File("none.mdb"), out, error));
    BuildGameDb(folder.File("sqlite.mdb"));
    EXPECT_FALSE(jet2sqlite::Convert(folder.File("sqlite.mdb"), out, error));
    EXPECT_NE(error.find("not a genuine Access file"), std::string::npos) << error;
    EXPECT_EQ(ReadAll(out), "kept");
    EXPECT_FALSE(std::filesystem::exists(out + ".partial"));
}

// Index names are unique across a whole SQLite database, while here each table has its own
// PrimaryKey and pair.
TEST(JetFiles, TheConverterKeepsIndexNamesThatTwoTablesShare)
{
    TempFolder folder;
    const std::string path = folder.File("two.mdb"), out = folder.File("two.sqlite");
    std::vector<jetfixture::Table> tables(2);
    for (size_t i = 0; i < 2; ++i)
    {
        tables[i].name = i ? "b" : "a";
        tables[i].columns = {{"k", jetfixture::Type::Long}, {"v", jetfixture::Type::Integer}};
        tables[i].rows = {{int64_t{1}, int64_t{2}}};
        tables[i].indexes = {{"PrimaryKey", {"k"}, true, true}, {"pair", {"v", "k"}, false, false}};
    }
    std::string error;
    ASSERT_TRUE(jetfixture::WriteFile(path, tables, error)) << error;
    ASSERT_TRUE(jet2sqlite::Convert(path, out, error)) << error;
    RawDb raw(out);
    // The first table keeps its names and the second has its own name put in front: pair on b
    // becomes b_pair.
    EXPECT_EQ(raw.Rows("SELECT tbl_name, name FROM sqlite_master WHERE type='index' ORDER BY tbl_name, name"),
              (std::vector<std::string>{"a|PrimaryKey", "a|pair", "b|b_PrimaryKey", "b|b_pair"}));
    // Ordered by name, b_PrimaryKey comes first with 1 and b_pair second with 0, so the renaming
    // has not changed which index is unique.
    EXPECT_EQ(raw.Rows("SELECT \"unique\" FROM pragma_index_list('b') ORDER BY name"),
              (std::vector<std::string>{"1", "0"}));
}
