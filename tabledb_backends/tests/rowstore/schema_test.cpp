// RowStore's schema reader over SQLite ODBC data sources, and the width
// table both builds share.
#include <algorithm>
#include <cstring>
#include <vector>
#include <string>

#include "adodatabase.h"
#include "dataset.h"
#include "rowstore_fixture.h"
#include "xmem.h"

using namespace rowstoretest;

namespace
{
// One expected field definition. Lists of these are written in column order, because expectFields
// pairs them with the definition by position and not by name.
struct Expected
{
    const char* name;
    int type;
    int width;
    bool isInline;
    // Byte position in the row. A variable-length field takes an 8-byte slot there whatever its
    // width, so in the tests below a VARCHAR(50) at 4 puts the next field at 12.
    int offset;
};

// Compares a definition with the expected list, field by field. The ASSERT macros return from this
// helper only, so the calling test runs on after a mismatch, and they need the helper to return
// void.
void expectFields(const DatasetDataDef& def, std::initializer_list<Expected> fields)
{
    // Must hold before the loop, which indexes def.fields by the position in the expected list and
    // would run past the end of a shorter definition.
    ASSERT_EQ(def.fields.size(), fields.size());
    int n = 0;
    for (const Expected& e : fields)
    {
        const FieldDef* f = def.fields[size_t(n++)];
        ASSERT_NE(f, nullptr) << e.name;
        EXPECT_STREQ(f->name, e.name);
        EXPECT_EQ(f->adoType, e.type) << e.name;
        EXPECT_EQ(f->width, e.width) << e.name;
        EXPECT_EQ(f->isInline != 0, e.isInline) << e.name;
        EXPECT_EQ(f->offset, e.offset) << e.name;
    }
}
} // namespace

// Checks the shape worked out from a type and its reported length, with no database involved.
// Narrow text takes length + 1 (50 gives 51) and wide text 2 * length + 1 (50 gives 101). Both are
// capped, so 40000 wide characters, 80001 by that sum, give 65535.
TEST(AdoFieldShape, WidthTable)
{
    const struct
    {
        int type;
        // Unsigned 32-bit so that the 0xFFFFFFFF row fits. Adding 1 to that length in 32 bits
        // would give 0, which is the wrap the cap has to prevent.
        uint32_t length;
        int width;
        bool isInline;
        // False for the types outside the table. They still get a usable shape, 65535 and not
        // inline.
        bool known;
        // False only for adVarChar and adVarWChar with length 0. The width is then still 1, so the
        // flag is what tells such a column from a sound one.
        bool lengthOk;
    } cases[] = {
        {adSmallInt, 0, 2, true, true, true},
        {adInteger, 0, 4, true, true, true},
        {adSingle, 0, 4, true, true, true},
        {adDouble, 0, 8, true, true, true},
        {adBigInt, 0, 8, true, true, true},
        {adNumeric, 0, 8, true, true, true},
        {adDate, 0, 16, true, true, true},
        {adDBTimeStamp, 0, 16, true, true, true},
        // A boolean is a 16-bit word in a row, whatever length is reported.
        {adBoolean, 0, 2, true, true, true},
        {adBoolean, 1, 2, true, true, true},
        {adBoolean, 70000, 2, true, true, true},
        {adUnsignedTinyInt, 0, 1, true, true, true},
        {adBinary, 16, 65535, false, true, true},
        {adVarBinary, 0, 65535, false, true, true},
        {adLongVarBinary, 0, 65535, false, true, true},
        {adVarChar, 50, 51, false, true, true},
        {adChar, 4, 5, false, true, true},
        {adVarChar, 0, 1, false, true, false},
        // Widths stop at 65535 instead of wrapping round.
        {adVarChar, 65535, 65535, false, true, true},
        {adVarChar, 0xFFFFFFFFu, 65535, false, true, true},
        {adVarWChar, 50, 101, false, true, true},
        {adVarWChar, 0, 1, false, true, false},
        {adVarWChar, 40000, 65535, false, true, true},
        {adWChar, 50, 101, false, true, true},
        {adWChar, 0, 65535, false, true, true},
        {adLongVarWChar, 1073741823, 65535, false, true, true},
        {adLongVarWChar, 0, 65535, false, true, true},
        // Types outside the table become empty variable-length fields.
        {adCurrency, 0, 65535, false, false, true},
        {adDecimal, 0, 65535, false, false, true},
        {adGUID, 0, 65535, false, false, true},
        {adLongVarChar, 2147483647, 65535, false, false, true},
    };
    for (const auto& c : cases)
    {
        AdoFieldShape shape = AdoFieldShapeOf(c.type, c.length);
        // The type and length are printed because several rows share a type, and the pair
        // identifies the failing one.
        EXPECT_EQ(shape.width, c.width) << c.type << " " << c.length;
        EXPECT_EQ(shape.isInline, c.isInline) << c.type << " " << c.length;
        EXPECT_EQ(shape.known, c.known) << c.type << " " << c.length;
        EXPECT_EQ(shape.lengthOk, c.lengthOk) << c.type << " " << c.length;
        // This lookup takes no length, so it has to give the same answer for each row of a type.
        EXPECT_EQ(AdoFieldTypeLoaded(c.type), c.known) << c.type;
    }
}

// An unhandled column type is not a failure: the call returns true, defines all seven fields and
// raises one box for memo.
TEST_F(RowStoreTest, SchemaReaderDefinesFieldsAndReportsUnhandledTypes)
{
    rawExec(path, "CREATE TABLE s(a INTEGER, name VARCHAR(50), memo TEXT, n SMALLINT, flag BIT, born DATETIME, "
                  "data BLOB)");
    AdoDataBase db;
    ASSERT_TRUE(db.Open(dsn.c_str()));
    DatasetDataDef def;
    // Built just before the call because its constructor starts the stdout capture. finish() has
    // to run before the console text can be read.
    Outputs out;
    EXPECT_TRUE(db._GetFieldType(def, dsn.c_str(), "s"));
    out.finish();
    // The long text (201) is reported and kept as an empty slot, so the
    // fields after it keep small offsets.
    expectFields(def, {{"a", adInteger, 4, true, 0},
                       {"name", adVarChar, 51, false, 4},
                       {"memo", adLongVarChar, 65535, false, 12},
                       {"n", adSmallInt, 2, true, 20},
                       {"flag", adBoolean, 2, true, 22},
                       {"born", adDBTimeStamp, 16, true, 24},
                       {"data", adBinary, 65535, false, 40}});
    // The last field starts at 40 and its slot takes 8 bytes, which gives 48.
    EXPECT_EQ(def.rowSize, 48u);
    EXPECT_TRUE(def.indexes.empty());
    ASSERT_EQ(out.boxes.boxes.size(), 1u);
    // The box names the data source, table, column and type number, in that order.
    std::string expected = "GetFieldType:未处理的数据类型[" + dsn + "][s][memo][201]";
    EXPECT_NE(out.boxes.boxes[0].text.find(expected), std::string::npos) << out.boxes.boxes[0].text;
    // The schema connection is the reader's own and is gone again.
    EXPECT_EQ(AdoDataBaseCount(), 1u);
    EXPECT_TRUE(db.IsConnected());
}

// The row is packed without padding: 4 bytes for a, an 8-byte slot for b and 2 bytes for c put c
// at 12 and make the row 14 bytes.
TEST_F(RowStoreTest, RowLayoutAndImageOfTheThreeColumnExample)
{
    rawExec(path, "CREATE TABLE x(a INTEGER, b VARCHAR(32), c SMALLINT)");
    AdoDataBase db;
    ASSERT_TRUE(db.Open(dsn.c_str()));
    DatasetDataDef def;
    ASSERT_TRUE(db._GetFieldType(def, dsn.c_str(), "x"));
    expectFields(def, {{"a", adInteger, 4, true, 0}, {"b", adVarChar, 33, false, 4}, {"c", adSmallInt, 2, true, 12}});
    EXPECT_EQ(def.rowSize, 14u);
    xmem image(__FILE__, __LINE__, "image", 64, 64);
    ASSERT_TRUE(DatasetDataDefOper::WriteImage(image, def));
    EXPECT_EQ(image.size(), 38u);
}

// Index entries are column positions in the definition, in key order and filled up with -1 to ten
// places. k_three on (c, a, b) becomes 2, 0, 1, and k_one is left out because it has a single
// column.
TEST_F(RowStoreTest, SchemaReaderHandsOverCompositeIndexesOnly)
{
    rawExec(path, "CREATE TABLE k(a INTEGER, b INTEGER, c VARCHAR(10), d SMALLINT);"
                  "CREATE INDEX k_one ON k(d);"
                  "CREATE INDEX k_three ON k(c, a, b);"
                  "CREATE INDEX k_two ON k(d, a);");
    AdoDataBase db;
    ASSERT_TRUE(db.Open(dsn.c_str()));
    DatasetDataDef def;
    ASSERT_TRUE(db._GetFieldType(def, dsn.c_str(), "k"));
    ASSERT_EQ(def.indexes.size(), 2u);
    const int16_t three[10] = {2, 0, 1, -1, -1, -1, -1, -1, -1, -1};
    const int16_t two[10] = {3, 0, -1, -1, -1, -1, -1, -1, -1, -1};
    // In the order the provider first names each index.
    _ConnectionPtr schema;
    // A second connection reads the index rows straight from the provider, so the expected order
    // is observed and not assumed.
    schema.CreateInstance();
    schema->Open(_bstr_t("Provider=MSDASQL;DSN=" + dsn + ";"), _bstr_t("tester"), _bstr_t(kPassword), 0);
    _RecordsetPtr rows = schema->OpenSchema(adSchemaIndexes);
    std::vector<std::string> order;
    for (; !rows->GetEOF(); rows->MoveNext())
    {
        std::string name = SysStringToGbk(rows->GetCollect(_variant_t("INDEX_NAME")).bstrVal);
        std::string table = SysStringToGbk(rows->GetCollect(_variant_t("TABLE_NAME")).bstrVal);
        // An index has one row per key column, so a name is taken only the first time it appears.
        // The table check skips indexes of other tables in the data source, and k_one is excluded
        // because the reader doesn't hand it over.
        if (table == "k" && std::find(order.begin(), order.end(), name) == order.end() && name != "k_one")
            order.push_back(name);
    }
    ASSERT_EQ(order.size(), 2u);
    // Matches each definition to its expected array whichever index the provider lists first.
    bool threeFirst = order[0] == "k_three";
    const IndexDef* first = def.indexes[threeFirst ? 0 : 1];
    const IndexDef* second = def.indexes[threeFirst ? 1 : 0];
    // Comparing all ten places also checks the -1 filling after the last key column.
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(first->fields[i], three[i]) << i;
        EXPECT_EQ(second->fields[i], two[i]) << i;
    }
}

// Each block has its own definition and captures, so boxes from one case can't count in the next.
// The open connection stays on the good data source, since the failing ones are passed by name.
TEST_F(RowStoreTest, SchemaReaderFailures)
{
    AdoDataBase db;
    ASSERT_TRUE(db.Open(dsn.c_str()));
    {
        // An unknown table: false, no box, nothing defined.
        DatasetDataDef def;
        BoxCapture boxes;
        EXPECT_FALSE(db._GetFieldType(def, dsn.c_str(), "nowhere"));
        EXPECT_TRUE(def.fields.empty());
        EXPECT_TRUE(boxes.boxes.empty());
        // A null table name is refused as well.
        EXPECT_FALSE(db._GetFieldType(def, dsn.c_str(), nullptr));
    }
    {
        // A data source of an unknown kind.
        std::string name = uniqueName("odd");
        SQLDBSet::instance().SetDBDriver("", name.c_str(), "Access", "u", kPassword);
        DatasetDataDef def;
        BoxCapture boxes;
        EXPECT_FALSE(db._GetFieldType(def, name.c_str(), "t"));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_NE(boxes.boxes[0].text.find("AdoDataBase::Open:Err:错误的数据库类别:[" + name + "]"),
                  std::string::npos)
            << boxes.boxes[0].text;
    }
    {
        // A data source that cannot be reached: logged with the reader's
        // index, the password nowhere, and the definition left empty.
        std::string name = uniqueName("gone");
        // The name is registered with a valid kind but never added as an ODBC data source, so the
        // failure comes from connecting and not from the kind check.
        SQLDBSet::instance().SetDBDriver("", name.c_str(), "Sql", "u", kPassword);
        DatasetDataDef def;
        Outputs out;
        EXPECT_FALSE(db._GetFieldType(def, name.c_str(), "t"));
        out.finish();
        EXPECT_TRUE(def.fields.empty());
        EXPECT_NE(out.console.find("index=-10000010"), std::string::npos) << out.console;
        // all() joins the console, trace and box text, so it is complete only after finish().
        EXPECT_EQ(out.all().find(kPassword), std::string::npos);
    }
    {
        // A definition of the same object read again replaces the old one.
        rawExec(path, "CREATE TABLE again(x INTEGER, y INTEGER)");
        DatasetDataDef def;
        ASSERT_TRUE(db._GetFieldType(def, dsn.c_str(), "t"));
        // The definition still holds the six fields of t here. Were they kept, the two new ones
        // would not start at offset 0.
        ASSERT_TRUE(db._GetFieldType(def, dsn.c_str(), "again"));
        expectFields(def, {{"x", adInteger, 4, true, 0}, {"y", adInteger, 4, true, 4}});
    }
}

// One expression among the keys drops the whole index. e_expr is not cut down to its plain column
// a, while e_pair on the same table is kept.
TEST_F(RowStoreTest, AnIndexOverAnExpressionIsDropped)
{
    rawExec(path, "CREATE TABLE e(a INTEGER, b VARCHAR(10));"
                  "CREATE INDEX e_expr ON e(a, lower(b));"
                  "CREATE INDEX e_pair ON e(b, a);");
    AdoDataBase db;
    ASSERT_TRUE(db.Open(dsn.c_str()));
    DatasetDataDef def;
    ASSERT_TRUE(db._GetFieldType(def, dsn.c_str(), "e"));
    // The provider names the expression's place with a column the table lacks.
    _ConnectionPtr schema;
    schema.CreateInstance();
    schema->Open(_bstr_t("Provider=MSDASQL;DSN=" + dsn + ";"), _bstr_t("tester"), _bstr_t(kPassword), 0);
    _RecordsetPtr rows = schema->OpenSchema(adSchemaIndexes);
    bool unknownColumn = false;
    for (; !rows->GetEOF(); rows->MoveNext())
    {
        _variant_t index = rows->GetCollect(_variant_t("INDEX_NAME"));
        _variant_t column = rows->GetCollect(_variant_t("COLUMN_NAME"));
        // The variant's type is checked first because bstrVal is only meaningful for VT_BSTR.
        if (index.vt == VT_BSTR && SysStringToGbk(index.bstrVal) == "e_expr")
        {
            // A column name that is not a string becomes empty text, which matches neither a nor b
            // and so counts as unknown.
            std::string name = column.vt == VT_BSTR ? SysStringToGbk(column.bstrVal) : "";
            unknownColumn = unknownColumn || (name != "a" && name != "b");
        }
    }
    // Confirms the premise of the test: if the provider named only real columns for e_expr, the
    // index count below would prove nothing about expressions.
    EXPECT_TRUE(unknownColumn);
    ASSERT_EQ(def.indexes.size(), 1u);
    // e_pair on (b, a) gives positions 1 and 0, and the -1 after them marks the end of the key.
    EXPECT_EQ(def.indexes[0]->fields[0], 1);
    EXPECT_EQ(def.indexes[0]->fields[1], 0);
    EXPECT_EQ(def.indexes[0]->fields[2], -1);
}
