#pragma once
// The select texts of the table objects: the two splitters (the whole select
// text, then its WHERE text), the comparator table the conditions are
// compiled against and the compiled conditions themselves.
//
// No SQL engine runs here. A select text is cut into its FROM table, its
// WHERE text, its ORDER BY column and direction and its TOP count; the WHERE
// text into groups of words joined by OR, the words of one group being
// (column, operator, value) triples joined by AND. The texts come from
// scripts and the network, so the splitters read nothing past the text's NUL
// and every word is checked when the conditions are compiled.
#include <cstdint>
#include <string>
#include <vector>

// What a select text names. The direction is left as the caller set it
// unless the text says ASC or DESC; the TOP count is -1 without TOP.
struct DbSelectWords
{
    std::string table;
    std::string where;
    std::string orderColumn;
    bool desc = false;
    int top = -1;
};

// Splits a select text at blanks. FROM, WHERE, ORDER and TOP (any case, as
// whole words, also between quotes) switch the clause; words before the
// first keyword are ignored. The last FROM word is the table; the WHERE
// words are joined by one blank each; in ORDER, BY is skipped, DESC and ASC
// set the direction and any other word is the sort column; TOP reads the
// next word as a decimal count. Null reads as an empty text.
void SplitSelectWords(const char* sql, DbSelectWords& out);

// One word of a WHERE text. Operator words are one character: the operator
// itself, or, for an operator directly followed by '=', the character whose
// code is the sum of the two (">=" '{', "<=" 'y', "==" 'z', "!=" '^').
struct DbWhereWord
{
    std::string text;
    bool isOperator = false;
    bool operator==(const std::string& other) const { return text == other; }
};
using DbWhereGroup = std::vector<DbWhereWord>;

// Splits a WHERE text into groups, appended to groups (which starts with one
// empty group of its own). Blank, '=', '<', '>', '!' and the end separate
// words; an operator character forms an operator word only right after a
// word and is dropped elsewhere. A word that starts with a single quote runs
// to the next single quote that is not doubled (a doubled quote is one quote
// of the text, as DbQuoteText writes it). OR starts a new group, AND is dropped (any
// case). A parenthesis is traced ("SQL WHERE 子句中有括号\n") and is an
// ordinary word character.
void SplitWhereWords(const char* where, std::vector<DbWhereGroup>& groups);

// The comparators: (row value, condition value) -> 1 when the relation
// holds. Six operators: equal, greater, less, greater or equal, less or
// equal, not equal; eight value kinds. Every relation with a NaN is false.
using DbCmpFun = int (*)(const void* left, const void* right);

enum DbValueKind : uint8_t
{
    DBKIND_TEXT = 0,
    DBKIND_DOUBLE,
    DBKIND_FLOAT,
    DBKIND_INT64,
    DBKIND_INT32,
    DBKIND_INT16,
    DBKIND_UINT8,
    DBKIND_INT8,
    DBKIND_COUNT,
    DBKIND_NONE = 0xFF
};

enum DbCmpOp : uint8_t
{
    DBOP_EQ = 0,
    DBOP_GT,
    DBOP_LT,
    DBOP_GE,
    DBOP_LE,
    DBOP_NE,
    DBOP_COUNT,
    DBOP_NONE = 0xFF
};

// The plain comparator of a kind and operator; null outside the table.
DbCmpFun DbGetCompare(int kind, int op);
// The near equality of the selects: |a - b| < 1e-7, the single one with the
// difference rounded to single precision. False with a NaN.
int DbNearEqualDouble(const void* left, const void* right);
int DbNearEqualFloat(const void* left, const void* right);
// The operator of an operator word's character; DBOP_NONE for a lone '!'
// or any other character.
DbCmpOp DbOperatorOf(char word);
// The value kind a column type is compared as; DBKIND_NONE for a type
// without comparators (dates, binaries).
DbValueKind DbKindOfType(int adoType);
// Bytes a kind's value takes in a row (0 for texts, which end at their NUL).
uint32_t DbKindBytes(DbValueKind kind);

// One compiled condition: the column, its type, the operator, the constant
// converted once to the column's kind and the comparator.
struct DbCondition
{
    DbCmpFun compare = nullptr;
    char opChar = '=';
    DbCmpOp op = DBOP_EQ;
    DbValueKind kind = DBKIND_NONE;
    uint16_t column = 0;
    uint8_t type = 0;
    union
    {
        int64_t i;
        float f;
        double d;
    } value{};
    std::string text; // the constant of a text column

    const void* constant() const { return kind == DBKIND_TEXT ? static_cast<const void*>(text.c_str()) : &value; }
    // Tests a row's stored value (null or too short: no value, false). A
    // text need not end within its length.
    bool Test(const char* data, uint16_t length) const;
};
using DbConditionGroup = std::vector<DbCondition>;

// Compile results.
enum : int
{
    DBSELECT_OK = 0,
    DBSELECT_BADWORDS = -1,  // a group that is not whole triples, or a bad operator
    DBSELECT_BADTEXT = -2,   // a quoted text of two characters or fewer
    DBSELECT_BADCOLUMN = -3, // a column the table lacks, or of a type without comparators
};

// Compiles one condition: value is converted by the column's type (integers
// as decimal text, booleans to -1 or 0, floating values as decimal text,
// texts without their enclosing quotes). Answers one of the codes above; a
// type without comparators shows "DbTable::SaclOne:未支持的数据类型:%d\n".
int DbCompileCondition(int column, int adoType, const DbWhereWord& op, const DbWhereWord& value,
                       DbCondition& out);

// The decimal readings of constants: leading blanks, an optional sign, the
// digits up to the first other character; 0 when there are none.
int64_t DbReadInt(const char* text);
double DbReadDouble(const char* text);
