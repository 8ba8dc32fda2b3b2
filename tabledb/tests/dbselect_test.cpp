// Select texts: the select and WHERE splitters, the comparator table and the
// compiling of one condition.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "db_test_hooks.h"
#include "dbfieldtype.h"
#include "dbselect.h"

namespace
{
// A group written as its word texts, operator words marked with a leading
// '@' ("@{" is the operator word of ">=").
std::vector<std::string> wordsOf(const DbWhereGroup& group)
{
    std::vector<std::string> out;
    for (const DbWhereWord& w : group)
        out.push_back(w.isOperator ? "@" + w.text : w.text);
    return out;
}

std::vector<std::vector<std::string>> split(const char* where)
{
    std::vector<DbWhereGroup> groups;
    SplitWhereWords(where, groups);
    std::vector<std::vector<std::string>> out;
    for (const DbWhereGroup& g : groups)
        out.push_back(wordsOf(g));
    return out;
}

int countOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}
} // namespace

TEST(SplitSelectWords, ClausesOfTheSelectText)
{
    const struct
    {
        const char* sql;
        bool descBefore;
        const char* table;
        const char* where;
        const char* order;
        bool desc;
        int top;
    } cases[] = {
        {"SELECT TOP 5 * FROM roles WHERE level>3 ORDER BY exp DESC", false, "roles", "level>3", "exp", true, 5},
        {"select * from t where a=1", false, "t", "a=1", "", false, -1},
        // No WHERE: the direction stays as the caller set it.
        {"SELECT * FROM t ORDER BY a", true, "t", "", "a", true, -1},
        {"SELECT * FROM t WHERE a=1 order by b asc", true, "t", "a=1", "b", false, -1},
        // Runs of blanks, also inside quotes, become one.
        {"SELECT  *  FROM  t  WHERE  name='x  y'   AND  a=1 ", false, "t", "name='x y' AND a=1", "", false, -1},
        // A lone FROM inside a quoted constant switches the clause.
        {"SELECT * FROM t WHERE name='a FROM b'", false, "b'", "name='a", "", false, -1},
        // The last FROM word and the last sort column count; TOP reads one
        // word and ignores the rest up to the next keyword.
        {"SELECT * FROM a b WHERE x=1 ORDER BY c d", false, "b", "x=1", "d", false, -1},
        {"SELECT TOP 7 9 8 FROM t", false, "t", "", "", false, 7},
        {"SELECT TOP x FROM t", false, "t", "", "", false, 0},
        // Keyword-like words that are longer are plain words.
        {"SELECT * FROMT t WHERES a=1", false, "", "", "", false, -1},
        {"", false, "", "", "", false, -1},
        {"WHERE", false, "", "", "", false, -1},
    };
    for (const auto& c : cases)
    {
        DbSelectWords words;
        words.desc = c.descBefore;
        SplitSelectWords(c.sql, words);
        EXPECT_EQ(words.table, c.table) << c.sql;
        EXPECT_EQ(words.where, c.where) << c.sql;
        EXPECT_EQ(words.orderColumn, c.order) << c.sql;
        EXPECT_EQ(words.desc, c.desc) << c.sql;
        EXPECT_EQ(words.top, c.top) << c.sql;
    }
    DbSelectWords none;
    SplitSelectWords(nullptr, none);
    EXPECT_EQ(none.top, -1);
    EXPECT_TRUE(none.table.empty() && none.where.empty());
}

TEST(SplitWhereWords, GroupsAndOperatorWords)
{
    using G = std::vector<std::vector<std::string>>;
    const struct
    {
        const char* where;
        G groups;
    } cases[] = {
        {"a>=1 AND b<2 OR c=3", {{"a", "@{", "1", "b", "@<", "2"}, {"c", "@=", "3"}}},
        {"name='x y'", {{"name", "@=", "'x y'"}}},
        // An operator character counts only right after a word.
        {"name = 'x y'", {{"name", "'x y'"}}},
        {"a = 1", {{"a", "1"}}},
        {"a= 1", {{"a", "@=", "1"}}},
        {"price >= 100", {{"price", "100"}}},
        {"a!=1", {{"a", "@^", "1"}}},
        {"a==1", {{"a", "@z", "1"}}},
        {"a<=1", {{"a", "@y", "1"}}},
        {"a!1", {{"a", "@!", "1"}}},
        {"a=", {{"a", "@="}}},
        {"", {{}}},
        {"OR", {{}, {}}},
        {"a=1 b=2", {{"a", "@=", "1", "b", "@=", "2"}}},
        {"a=1 or b=2 Or c=3 and d=4", {{"a", "@=", "1"}, {"b", "@=", "2"}, {"c", "@=", "3", "d", "@=", "4"}}},
        // Quotes: a word that starts with one runs to the next, operators
        // and blanks included; inside a word a quote is plain; unclosed, the
        // word ends like any other.
        {"n='a=b OR c'", {{"n", "@=", "'a=b OR c'"}}},
        {"n=x'y z", {{"n", "@=", "x'y", "z"}}},
        {"n='abc", {{"n", "@=", "'abc"}}},
        {"n=''", {{"n", "@=", "''"}}},
        // A doubled quote is one quote of the text: the word runs on.
        {"n='O''Neil' OR m=1", {{"n", "@=", "'O''Neil'"}, {"m", "@=", "1"}}},
        {"n>'a''' OR n<'''b c'", {{"n", "@>", "'a'''"}, {"n", "@<", "'''b c'"}}},
        // An operator word is not an ordinary word of the same letter.
        {"y y 1", {{"y", "y", "1"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split(c.where), c.groups) << c.where;
    EXPECT_EQ(split(nullptr), G{{}});
}

TEST(SplitWhereWords, ParenthesesAreTracedAndStayInTheirWords)
{
    ProbeCapture probe;
    EXPECT_EQ(split("(a=1)"), (std::vector<std::vector<std::string>>{{"(a", "@=", "1)"}}));
    EXPECT_EQ(countOf(probe.text(), gbk("SQL WHERE 子句中有括号\n")), 2);

    ProbeCapture quoted;
    split("a='(x)'");
    EXPECT_EQ(countOf(quoted.text(), gbk("SQL WHERE 子句中有括号")), 0);
}

namespace
{
bool cmp(int kind, int op, const void* a, const void* b)
{
    DbCmpFun f = DbGetCompare(kind, op);
    EXPECT_NE(f, nullptr) << kind << "," << op;
    return f && f(a, b) != 0;
}

// The six relations of a against b, as "= > < >= <= !=" flags.
template <class T> std::string relations(int kind, T a, T b)
{
    std::string out;
    for (int op = 0; op < DBOP_COUNT; ++op)
        out.push_back(cmp(kind, op, &a, &b) ? '1' : '0');
    return out;
}
std::string textRelations(const char* a, const char* b)
{
    std::string out;
    for (int op = 0; op < DBOP_COUNT; ++op)
        out.push_back(cmp(DBKIND_TEXT, op, a, b) ? '1' : '0');
    return out;
}
} // namespace

TEST(DbComparators, TextsCompareAsUnsignedBytes)
{
    //                 = > < >=<=!=
    const std::string less = "001011", greater = "010101", equal = "100110";
    EXPECT_EQ(textRelations("abc", "abd"), less);
    EXPECT_EQ(textRelations("ab", "abc"), less);
    EXPECT_EQ(textRelations("abc", "abcd"), less);
    EXPECT_EQ(textRelations("B", "a"), less);
    EXPECT_EQ(textRelations("ABC", "abc"), less);
    EXPECT_EQ(textRelations("\xB0\xA1", "zzz"), greater); // a GBK character above ASCII
    EXPECT_EQ(textRelations("", "a"), less);
    EXPECT_EQ(textRelations("", ""), equal);
    EXPECT_EQ(textRelations("Sword", "Sword"), equal);
}

TEST(DbComparators, IntegersByTheirKindsWidthAndSign)
{
    const std::string less = "001011", greater = "010101", equal = "100110";
    EXPECT_EQ(relations<int8_t>(DBKIND_INT8, int8_t(0x80), int8_t(0x7F)), less);
    EXPECT_EQ(relations<uint8_t>(DBKIND_UINT8, 0x80, 0x7F), greater);
    EXPECT_EQ(relations<uint8_t>(DBKIND_UINT8, 200, 100), greater);
    EXPECT_EQ(relations<int16_t>(DBKIND_INT16, -1, 0), less);
    EXPECT_EQ(relations<int32_t>(DBKIND_INT32, -5, 3), less);
    EXPECT_EQ(relations<int64_t>(DBKIND_INT64, -1, 0), less);
    EXPECT_EQ(relations<int64_t>(DBKIND_INT64, 4294967296LL, 4294967295LL), greater);
    for (int kind : {DBKIND_INT8, DBKIND_UINT8, DBKIND_INT16, DBKIND_INT32, DBKIND_INT64})
        EXPECT_EQ(relations<int64_t>(kind, 7, 7), equal) << kind; // reads its width of low bytes
    EXPECT_EQ(relations<double>(DBKIND_DOUBLE, 2.5, 2.5), equal);
    EXPECT_EQ(relations<float>(DBKIND_FLOAT, 1.5f, 2.5f), less);
    EXPECT_EQ(DbGetCompare(DBKIND_COUNT, 0), nullptr);
    EXPECT_EQ(DbGetCompare(0, DBOP_COUNT), nullptr);
    EXPECT_EQ(DbGetCompare(-1, 0), nullptr);
}

TEST(DbComparators, NaNHoldsNoRelationAndNearEqualityHasItsTolerance)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float nanf = std::numeric_limits<float>::quiet_NaN();
    for (double other : {nan, 1.0, 0.0})
    {
        EXPECT_EQ(relations<double>(DBKIND_DOUBLE, nan, other), "000000");
        EXPECT_EQ(relations<double>(DBKIND_DOUBLE, other, nan), "000000");
        EXPECT_FALSE(DbNearEqualDouble(&nan, &other));
        float o = float(other);
        EXPECT_EQ(relations<float>(DBKIND_FLOAT, nanf, o), "000000");
        EXPECT_FALSE(DbNearEqualFloat(&nanf, &o));
    }
    const struct
    {
        double a, b;
        bool equal;
    } cases[] = {{0.1000000001, 0.1, true}, {0.100001, 0.1, false}, {1.0, 1.00000001, true}, {1.0, 1.000001, false}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(DbNearEqualDouble(&c.a, &c.b) != 0, c.equal) << c.a;
        float fa = float(c.a), fb = float(c.b);
        // In single precision 1.00000001 rounds to 1, 1.000001 does not.
        EXPECT_EQ(DbNearEqualFloat(&fa, &fb) != 0, c.equal) << c.a;
    }
}

namespace
{
DbWhereWord op(const char* text)
{
    return {text, true};
}
DbWhereWord word(const char* text)
{
    return {text, false};
}
} // namespace

TEST(DbCompileCondition, ConstantsAreConvertedByTheColumnType)
{
    DbCondition c;
    // Booleans: every non-zero constant is true (-1), matching only the
    // stored true word.
    for (const char* constant : {"1", "5", "-3"})
    {
        ASSERT_EQ(DbCompileCondition(4, DBTYPE_BOOLEAN, op("="), word(constant), c), DBSELECT_OK);
        uint16_t stored[] = {0xFFFF, 0, 1};
        EXPECT_TRUE(c.Test(reinterpret_cast<char*>(&stored[0]), 2)) << constant;
        EXPECT_FALSE(c.Test(reinterpret_cast<char*>(&stored[1]), 2)) << constant;
        EXPECT_FALSE(c.Test(reinterpret_cast<char*>(&stored[2]), 2)) << constant;
    }
    ASSERT_EQ(DbCompileCondition(4, DBTYPE_BOOLEAN, op("="), word("0"), c), DBSELECT_OK);
    uint16_t falseWord = 0, trueWord = 0xFFFF;
    EXPECT_TRUE(c.Test(reinterpret_cast<char*>(&falseWord), 2));
    EXPECT_FALSE(c.Test(reinterpret_cast<char*>(&trueWord), 2));

    // An unsigned tiny integer holding 200 is above 100.
    ASSERT_EQ(DbCompileCondition(1, DBTYPE_UNSIGNEDTINYINT, op(">"), word("100"), c), DBSELECT_OK);
    uint8_t big = 200;
    EXPECT_TRUE(c.Test(reinterpret_cast<char*>(&big), 1));
    // A value too short for the kind is no value.
    EXPECT_FALSE(c.Test(nullptr, 0));
    ASSERT_EQ(DbCompileCondition(0, DBTYPE_INTEGER, op("{"), word("7"), c), DBSELECT_OK);
    int32_t seven = 7;
    EXPECT_TRUE(c.Test(reinterpret_cast<char*>(&seven), 4));
    EXPECT_FALSE(c.Test(reinterpret_cast<char*>(&seven), 2));

    // Numbers are read as far as they go.
    ASSERT_EQ(DbCompileCondition(0, DBTYPE_BIGINT, op("="), word("12abc"), c), DBSELECT_OK);
    EXPECT_EQ(c.value.i, 12);
    ASSERT_EQ(DbCompileCondition(0, DBTYPE_INTEGER, op("="), word("abc"), c), DBSELECT_OK);
    EXPECT_EQ(c.value.i, 0);
    ASSERT_EQ(DbCompileCondition(0, DBTYPE_DOUBLE, op("="), word("1.5e0x"), c), DBSELECT_OK);
    EXPECT_EQ(c.value.d, 1.5);
    EXPECT_EQ(c.compare, &DbNearEqualDouble);
    ASSERT_EQ(DbCompileCondition(0, DBTYPE_SINGLE, op("="), word("0.25"), c), DBSELECT_OK);
    EXPECT_EQ(c.value.f, 0.25f);
    EXPECT_EQ(c.compare, &DbNearEqualFloat);

    // Texts lose their quotes; a stored text need not end within its length.
    ASSERT_EQ(DbCompileCondition(2, DBTYPE_VARCHAR, op("="), word("'Sword'"), c), DBSELECT_OK);
    EXPECT_EQ(c.text, "Sword");
    EXPECT_TRUE(c.Test("Sword", 5));
    EXPECT_FALSE(c.Test("Swordfish", 9));
    // A doubled quote is one quote of the text (DbQuoteText's form).
    ASSERT_EQ(DbCompileCondition(2, DBTYPE_VARCHAR, op("="), word("'O''Neil'"), c), DBSELECT_OK);
    EXPECT_EQ(c.text, "O'Neil");
    ASSERT_EQ(DbCompileCondition(2, DBTYPE_VARCHAR, op("="), word("''''"), c), DBSELECT_OK);
    EXPECT_EQ(c.text, "'");
    ASSERT_EQ(DbCompileCondition(2, DBTYPE_CHAR, op("^"), word("bare"), c), DBSELECT_OK);
    EXPECT_EQ(c.text, "bare");
    EXPECT_EQ(c.op, DBOP_NE);
}

TEST(DbCompileCondition, BadWordsAndTypesAreRefused)
{
    DbCondition c;
    const struct
    {
        int type;
        DbWhereWord op, value;
        int code;
    } cases[] = {
        {DBTYPE_VARCHAR, op("="), word("''"), DBSELECT_BADTEXT},
        {DBTYPE_VARCHAR, op("="), word("'"), DBSELECT_BADTEXT},
        {DBTYPE_INTEGER, op("!"), word("1"), DBSELECT_BADWORDS},
        {DBTYPE_INTEGER, word("="), word("1"), DBSELECT_BADWORDS}, // a word, not an operator
        {DBTYPE_INTEGER, op("="), op("="), DBSELECT_BADWORDS},
        {DBTYPE_INTEGER, op("=="), word("1"), DBSELECT_BADWORDS},
        {DBTYPE_INTEGER, op("z"), word("1"), DBSELECT_OK},
    };
    for (const auto& k : cases)
        EXPECT_EQ(DbCompileCondition(0, k.type, k.op, k.value, c), k.code) << k.op.text << " " << k.value.text;

    BoxCapture boxes;
    EXPECT_EQ(DbCompileCondition(0, DBTYPE_DATE, op("="), word("1"), c), DBSELECT_BADCOLUMN);
    EXPECT_EQ(DbCompileCondition(0, DBTYPE_VARBINARY, op("="), word("1"), c), DBSELECT_BADCOLUMN);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_NE(boxes.boxes[0].text.find(gbk("DbTable::SaclOne:未支持的数据类型:7")), std::string::npos);
}
