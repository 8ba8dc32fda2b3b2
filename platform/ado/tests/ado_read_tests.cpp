// Reading an Access-format file stored as SQLite: schema rowsets, values and
// their types, sizes and cursor positions.
#include "ado_fixture.h"
#include "values.h"

namespace
{
class AdoRead : public GameDbTest
{
};

// Builds the criteria array for OpenSchema: `count` variants with the table name in the last one.
// The vector starts out zeroed, so the slots before it stay VT_EMPTY and restrict nothing. The
// place of the table name depends on the rowset, third for columns and fifth for indexes, so
// Restrictions(3, "t") fills index 2 and Restrictions(5, "T") index 4. `count` must be at least 1,
// or the index would be -1.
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

// Checks the mapping alone, without a database. Names are accepted in upper, lower and mixed case,
// and the spaces in "varchar ( 50 )" do no harm. The number in parentheses counts only for bounded
// text: TEXT(32) gives 32, but MEMO(10) gives 0 and DECIMAL(12,2) reports no length. An unknown
// name such as VARIANT becomes unbounded text.
TEST(AdoDeclaredTypes, NamesMapToColumnTypesAndLengths)
{
    struct Case
    {
        const char* declared;
        DataTypeEnum type;
        uint32_t length;
        // Tells a length of 0, which text without a limit has, from no length at all: TEXT is 0
        // with true, INTEGER is 0 with false.
        bool hasLength;
    };
    const Case cases[] = {
        {"INTEGER", adInteger, 0, false},
        {"int", adInteger, 0, false},
        {"Long", adInteger, 0, false},
        {"SMALLINT", adSmallInt, 0, false},
        {"short", adSmallInt, 0, false},
        {"TINYINT", adUnsignedTinyInt, 0, false},
        {"BYTE", adUnsignedTinyInt, 0, false},
        {"bit", adBoolean, 2, true},
        {"BOOLEAN", adBoolean, 2, true},
        {"YesNo", adBoolean, 2, true},
        {"BIGINT", adBigInt, 0, false},
        {"SINGLE", adSingle, 0, false},
        {"REAL4", adSingle, 0, false},
        {"DOUBLE", adDouble, 0, false},
        {"FLOAT", adDouble, 0, false},
        {"REAL", adDouble, 0, false},
        {"DATETIME", adDate, 0, false},
        {"date", adDate, 0, false},
        {"TIMESTAMP", adDate, 0, false},
        {"TEXT(32)", adWChar, 32, true},
        {"varchar ( 50 )", adWChar, 50, true},
        {"CHAR(1)", adWChar, 1, true},
        {"TEXT", adWChar, 0, true},
        {"MEMO", adWChar, 0, true},
        {"LONGTEXT", adWChar, 0, true},
        {"BLOB", adBinary, 0, false},
        {"LONGBINARY", adBinary, 0, false},
        {"OLE", adBinary, 0, false},
        {"DECIMAL(12,2)", adNumeric, 0, false},
        {"NUMERIC", adNumeric, 0, false},
        {"CURRENCY", adCurrency, 0, false},
        {"money", adCurrency, 0, false},
        {"GUID", adGUID, 0, false},
        {"", adWChar, 0, true},
        {"VARIANT", adWChar, 0, true},
        {"MEMO(10)", adWChar, 0, true},
    };
    for (const Case& c : cases)
    {
        ado_detail::DeclaredType t = ado_detail::MapDeclaredType(c.declared);
        EXPECT_EQ(t.type, c.type) << c.declared;
        EXPECT_EQ(t.length, c.length) << c.declared;
        EXPECT_EQ(t.hasLength, c.hasLength) << c.declared;
    }
}

TEST_F(AdoRead, ColumnsSchemaGivesOrdinalOrderTypesAndLengths)
{
    _RecordsetPtr rs = conn->OpenSchema(adSchemaColumns, Restrictions(3, "t"));
    // The expected rows are in ordinal order, so the rowset is sorted before it is compared by
    // position.
    rs->PutSort("ORDINAL_POSITION");
    ASSERT_EQ(rs->GetRecordCount(), 10);
    struct Expected
    {
        const char* name;
        int type;
        int length; // -1: no length reported
    };
    const Expected expected[] = {{"id", 3, -1},     {"name", 130, 32}, {"note", 130, 0}, {"small", 2, -1},
                                 {"tiny", 17, -1},  {"flag", 11, 2},   {"ratio", 5, -1}, {"born", 7, -1},
                                 {"data", 128, -1}, {"price", 6, -1}};
    int i = 0;
    while (!rs->GetEOF())
    {
        ASSERT_LT(i, 10);
        FieldsPtr fields = rs->GetFields();
        EXPECT_EQ(Gbk(fields->GetItem("COLUMN_NAME")->GetValue()), expected[i].name);
        EXPECT_EQ(Gbk(fields->GetItem("TABLE_NAME")->GetValue()), "t");
        _variant_t type = fields->GetItem("DATA_TYPE")->GetValue();
        EXPECT_EQ(type.vt, VT_I2);
        EXPECT_EQ(type.iVal, expected[i].type) << expected[i].name;
        _variant_t length = fields->GetItem("CHARACTER_MAXIMUM_LENGTH")->GetValue();
        // Two different answers: a column without a length gives VT_NULL, while unbounded text
        // such as `note` gives a real VT_UI4 of 0.
        if (expected[i].length < 0)
        {
            EXPECT_EQ(length.vt, VT_NULL) << expected[i].name;
        }
        else
        {
            EXPECT_EQ(length.vt, VT_UI4) << expected[i].name;
            EXPECT_EQ(length.ulVal, static_cast<uint32_t>(expected[i].length)) << expected[i].name;
        }
        EXPECT_EQ(rs->GetCollect("ORDINAL_POSITION").lVal, i + 1);
        rs->MoveNext();
        ++i;
    }
    EXPECT_EQ(i, 10);
}

// An index over several columns gives one row for each column, numbered from 1 inside that index,
// so ix_pair appears twice with small before name. The table is asked for as "T" though it is
// named t, which shows that the restriction ignores case.
TEST_F(AdoRead, IndexesSchemaGivesCompositeColumnsInOrder)
{
    _RecordsetPtr rs = conn->OpenSchema(adSchemaIndexes, Restrictions(5, "T"));
    std::vector<std::string> rows;
    for (; !rs->GetEOF(); rs->MoveNext())
    {
        rows.push_back(Gbk(rs->GetCollect("INDEX_NAME")) + ":" + Gbk(rs->GetCollect("COLUMN_NAME")) + ":" +
                       std::to_string(rs->GetCollect("ORDINAL_POSITION").lVal));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"ix_pair:small:1", "ix_pair:name:2", "ix_tiny:tiny:1"}));

    // An unknown table has no columns and no indexes; that is not an error.
    EXPECT_EQ(conn->OpenSchema(adSchemaColumns, Restrictions(3, "nosuch"))->GetRecordCount(), 0);
    EXPECT_EQ(conn->OpenSchema(adSchemaIndexes, Restrictions(5, "nosuch"))->GetRecordCount(), 0);
    EXPECT_EQ(conn->GetErrors()->GetCount(), 0);
}

// Reads the first row column by column, the second for its nulls, then walks off the end. The
// three arrays below run parallel to the columns of t, so a change to the table must change them
// together.
TEST_F(AdoRead, SelectGivesEveryRowWithTypedValuesAndSizes)
{
    _RecordsetPtr rs = OpenRecordset(conn, "SELECT * FROM t", adLockReadOnly);
    EXPECT_EQ(rs->GetState(), adStateOpen);
    EXPECT_EQ(rs->GetRecordCount(), 4);
    EXPECT_FALSE(rs->GetBOF());
    EXPECT_FALSE(rs->GetEOF());
    FieldsPtr fields = rs->GetFields();
    ASSERT_EQ(fields->GetCount(), 10);

    const VARTYPE types[] = {VT_I4, VT_BSTR, VT_BSTR,           VT_I2, VT_UI1, VT_BOOL,
                             VT_R8, VT_DATE, VT_ARRAY | VT_UI1, VT_CY};
    // Texts and bytes report the size of the value in this row, such as 3 for the three bytes of
    // `data`. The date reports 16, not the eight bytes of a DATE.
    const int sizes[] = {4, 5, 8, 2, 1, 2, 8, 16, 3, 8};
    const DataTypeEnum fieldTypes[] = {adInteger, adWChar,  adWChar, adSmallInt, adUnsignedTinyInt,
                                       adBoolean, adDouble, adDate,  adBinary,   adCurrency};
    for (int i = 0; i < 10; ++i)
    {
        FieldPtr f = fields->GetItem(i);
        EXPECT_EQ(f->GetValue().vt, types[i]) << i;
        EXPECT_EQ(f->GetActualSize(), sizes[i]) << i;
        EXPECT_EQ(f->GetType(), fieldTypes[i]) << i;
    }
    EXPECT_EQ(rs->GetCollect("id").lVal, 1);
    EXPECT_EQ(Gbk(rs->GetCollect("note")), kGbkMemo);
    EXPECT_EQ(rs->GetCollect("small").iVal, 300);
    EXPECT_EQ(rs->GetCollect("flag").boolVal, VARIANT_TRUE);
    EXPECT_EQ(rs->GetCollect("ratio").dblVal, 2.5);
    // A currency value is an integer scaled by 10,000, so 125000 is 12.5.
    EXPECT_EQ(rs->GetCollect("price").cyVal.int64, 125000);
    SYSTEMTIME st;
    ASSERT_TRUE(VariantTimeToSystemTime(rs->GetCollect("born").date, &st));
    EXPECT_EQ(st.wYear * 10000 + st.wMonth * 100 + st.wDay, 20090618);
    EXPECT_EQ(st.wHour * 10000 + st.wMinute * 100 + st.wSecond, 153325);
    _variant_t data = rs->GetCollect("data");
    ASSERT_EQ(data.parray->rgsabound[0].cElements, 3u);
    EXPECT_EQ(static_cast<unsigned char*>(data.parray->pvData)[2], 0xFF);

    // `fields` was taken on row 1 but is used again below: it follows the cursor instead of
    // keeping the old row.
    rs->MoveNext();
    // Row 2: NULLs, a false flag, a GBK name with 0x5C trail bytes.
    EXPECT_EQ(rs->GetCollect("note").vt, VT_NULL);
    EXPECT_EQ(fields->GetItem("note")->GetActualSize(), 0);
    EXPECT_EQ(fields->GetItem("data")->GetActualSize(), 0);
    EXPECT_EQ(rs->GetCollect("flag").boolVal, VARIANT_FALSE);
    EXPECT_EQ(rs->GetCollect("born").date, 0.0);
    EXPECT_EQ(Gbk(rs->GetCollect("name")), kGbkName);
    EXPECT_EQ(fields->GetItem("name")->GetActualSize(), 6);

    rs->MoveNext();
    rs->MoveNext();
    // Three moves after the first row the cursor is on the fourth and last one, which is not yet
    // EOF. One more move goes past it without an error; only a move from there throws.
    EXPECT_FALSE(rs->GetEOF());
    rs->MoveNext();
    EXPECT_TRUE(rs->GetEOF());
    EXPECT_FALSE(rs->GetBOF());
    EXPECT_THROW(rs->MoveNext(), _com_error);
    EXPECT_THROW(rs->GetCollect("id"), _com_error);
    rs->Close();
    EXPECT_EQ(rs->GetState(), adStateClosed);
}

TEST_F(AdoRead, TextsAreUtf8OnDiskAndGbkThroughTheLayer)
{
    // Reads the file through SQLite directly, so the stored text is seen without the layer's
    // conversion.
    RawDb raw(path);
    EXPECT_EQ(raw.Rows("SELECT name FROM t WHERE id = 2"),
              std::vector<std::string>{codepage::GbkToUtf8(kGbkName)});
    _RecordsetPtr rs =
        OpenRecordset(conn, "SELECT name, note FROM t WHERE id = 1 OR id = 2 ORDER BY id DESC");
    EXPECT_EQ(Gbk(rs->GetCollect(0)), kGbkName);
    rs->MoveNext();
    EXPECT_EQ(Gbk(rs->GetCollect(1)), kGbkMemo);
}

TEST_F(AdoRead, EmptyTableIsAtBothEnds)
{
    _RecordsetPtr rs = OpenRecordset(conn, "SELECT * FROM empty");
    EXPECT_TRUE(rs->GetBOF());
    EXPECT_TRUE(rs->GetEOF());
    EXPECT_EQ(rs->GetRecordCount(), 0);
    EXPECT_EQ(rs->GetFields()->GetCount(), 2);
    EXPECT_EQ(rs->GetFields()->GetItem("v")->GetDefinedSize(), 8);

    // A field kept past a reopen with fewer columns refuses rather than reads past them.
    FieldPtr v = rs->GetFields()->GetItem(1);
    rs->Close();
    // `v` stands for position 1. A closed recordset has no such column, and the reopened one has
    // only position 0, so each access has to throw.
    EXPECT_THROW(v->GetName(), _com_error);
    rs->Open(_variant_t("SELECT k FROM empty"), vtMissing, adOpenForwardOnly, adLockReadOnly, adCmdText);
    EXPECT_THROW(v->GetType(), _com_error);
    EXPECT_THROW(v->GetValue(), _com_error);
}

TEST_F(AdoRead, NumericColumnsCrossAsDecimals)
{
    _RecordsetPtr rs = OpenRecordset(conn, "SELECT amount, big FROM extra ORDER BY k");
    _variant_t amount = rs->GetCollect("amount");
    ASSERT_EQ(amount.vt, VT_DECIMAL);
    // A decimal is a magnitude, a scale and a separate sign: 12345 with scale 2 is 123.45, and the
    // second row's negative amount has magnitude 7 with DECIMAL_NEG.
    EXPECT_EQ(amount.decVal.Lo64, 12345u);
    EXPECT_EQ(amount.decVal.scale, 2);
    EXPECT_EQ(amount.decVal.sign, 0);
    _variant_t big = rs->GetCollect("big");
    ASSERT_EQ(big.vt, VT_DECIMAL);
    EXPECT_EQ(big.decVal.Lo64, 9000000000u);
    rs->MoveNext();
    amount = rs->GetCollect("amount");
    EXPECT_EQ(amount.decVal.Lo64, 7u);
    EXPECT_EQ(amount.decVal.sign, DECIMAL_NEG);
    EXPECT_EQ(rs->GetCollect("big").vt, VT_NULL);
}

// A computed column has no declared type, so its type comes from the value. The integer count is
// reported as adInteger and read through lVal, not as a 64-bit type.
TEST_F(AdoRead, ExpressionColumnsTakeTheirValuesKind)
{
    _RecordsetPtr rs = OpenRecordset(conn, "SELECT count(*) AS n, max(ratio) AS r, 'x' || name AS s FROM t");
    EXPECT_EQ(rs->GetFields()->GetItem("n")->GetType(), adInteger);
    EXPECT_EQ(rs->GetCollect("n").lVal, 4);
    EXPECT_EQ(rs->GetFields()->GetItem("r")->GetType(), adDouble);
    EXPECT_EQ(rs->GetCollect("r").dblVal, 6.5);
    EXPECT_EQ(rs->GetCollect("s").vt, VT_BSTR);
}

TEST_F(AdoRead, SortOrdersRowsAndReturnsToTheFirst)
{
    _RecordsetPtr rs = OpenRecordset(conn, "SELECT id, small, name FROM t");
    // Moves off the first row so that the sort has something to undo. If PutSort left the cursor
    // where it was, the loop would collect fewer than four ids.
    rs->MoveNext();
    rs->PutSort("small DESC, [name]");
    std::vector<int> ids;
    for (; !rs->GetEOF(); rs->MoveNext())
    {
        ids.push_back(rs->GetCollect("id").lVal);
    }
    // `small` descends first; `name`, ascending, settles only equal values. A sort on an unknown
    // column throws.
    EXPECT_EQ(ids, (std::vector<int>{1, 6, 5, 2}));
    EXPECT_THROW(rs->PutSort("nosuch"), _com_error);
}
