// Select texts, comparators and compiled conditions (dbselect.h).
#include "dbselect.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dberrorbox.h"
#include "dbfieldtype.h"
#include "ixprobe.h"

namespace
{
// Only word is folded to upper case, so keyword must be given in capitals. The length is compared
// first, which lets word point into a longer text without a NUL of its own.
bool equalsNoCase(const char* word, size_t length, const char* keyword)
{
    size_t n = std::strlen(keyword);
    if (length != n)
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        char c = word[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
        if (c != keyword[i])
            return false;
    }
    return true;
}

// Values are read from unaligned row bytes.
template <class T> T load(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The comparators take the stored value on the left and the condition's constant on the right, as
// DbCondition::Test passes them. Both sides must hold at least sizeof(T) bytes, since load copies
// that many without asking.
template <class T> int cmpEq(const void* a, const void* b)
{
    return load<T>(a) == load<T>(b);
}
template <class T> int cmpGt(const void* a, const void* b)
{
    return load<T>(a) > load<T>(b);
}
template <class T> int cmpLt(const void* a, const void* b)
{
    return load<T>(a) < load<T>(b);
}
template <class T> int cmpGe(const void* a, const void* b)
{
    return load<T>(a) >= load<T>(b);
}
template <class T> int cmpLe(const void* a, const void* b)
{
    return load<T>(a) <= load<T>(b);
}
// Not equal is false with a NaN, like every other relation.
template <class T> int cmpNe(const void* a, const void* b)
{
    T x = load<T>(a), y = load<T>(b);
    return x < y || x > y;
}

// Orders by unsigned bytes, so a byte of 0x80 or above sorts after ASCII. Both texts must end in a
// NUL; testing only *x is enough, because the loop goes on only while the two bytes are equal.
int textOrder(const void* a, const void* b)
{
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    while (*x && *x == *y)
    {
        ++x;
        ++y;
    }
    return int(*x) - int(*y);
}
int textEq(const void* a, const void* b)
{
    return textOrder(a, b) == 0;
}
int textGt(const void* a, const void* b)
{
    return textOrder(a, b) > 0;
}
int textLt(const void* a, const void* b)
{
    return textOrder(a, b) < 0;
}
int textGe(const void* a, const void* b)
{
    return textOrder(a, b) >= 0;
}
int textLe(const void* a, const void* b)
{
    return textOrder(a, b) <= 0;
}
int textNe(const void* a, const void* b)
{
    return textOrder(a, b) != 0;
}

// DbGetCompare indexes by DbCmpOp, so the order here (equal, greater, less, greater or equal, less
// or equal, not equal) must stay that of the enumerators.
template <class T> constexpr DbCmpFun kRow[DBOP_COUNT] = {cmpEq<T>, cmpGt<T>, cmpLt<T>, cmpGe<T>, cmpLe<T>, cmpNe<T>};

// Filled at load, before any select runs, and never changed.
const DbCmpFun kCompare[DBKIND_COUNT][DBOP_COUNT] = {
    {textEq, textGt, textLt, textGe, textLe, textNe},
    {kRow<double>[0], kRow<double>[1], kRow<double>[2], kRow<double>[3], kRow<double>[4], kRow<double>[5]},
    {kRow<float>[0], kRow<float>[1], kRow<float>[2], kRow<float>[3], kRow<float>[4], kRow<float>[5]},
    {kRow<int64_t>[0], kRow<int64_t>[1], kRow<int64_t>[2], kRow<int64_t>[3], kRow<int64_t>[4], kRow<int64_t>[5]},
    {kRow<int32_t>[0], kRow<int32_t>[1], kRow<int32_t>[2], kRow<int32_t>[3], kRow<int32_t>[4], kRow<int32_t>[5]},
    {kRow<int16_t>[0], kRow<int16_t>[1], kRow<int16_t>[2], kRow<int16_t>[3], kRow<int16_t>[4], kRow<int16_t>[5]},
    {kRow<uint8_t>[0], kRow<uint8_t>[1], kRow<uint8_t>[2], kRow<uint8_t>[3], kRow<uint8_t>[4], kRow<uint8_t>[5]},
    {kRow<int8_t>[0], kRow<int8_t>[1], kRow<int8_t>[2], kRow<int8_t>[3], kRow<int8_t>[4], kRow<int8_t>[5]},
};

// Not simply the negation of DbNearEqualDouble: that answers 0 for a NaN, and negating it would
// make a NaN match "not equal".
int nearNotEqualDouble(const void* a, const void* b)
{
    double x = load<double>(a), y = load<double>(b);
    return !std::isnan(x) && !std::isnan(y) && !DbNearEqualDouble(a, b);
}
int nearNotEqualFloat(const void* a, const void* b)
{
    float x = load<float>(a), y = load<float>(b);
    return !std::isnan(x) && !std::isnan(y) && !DbNearEqualFloat(a, b);
}
} // namespace

// Splitters.

void SplitSelectWords(const char* sql, DbSelectWords& out)
{
    // The state is the last keyword seen and decides where the following words go. "SELECT TOP 5 *
    // FROM item WHERE id=3 ORDER BY id DESC" gives top 5, table "item", where "id=3", orderColumn
    // "id" and desc true; SELECT and * arrive in state None and are dropped.
    enum State
    {
        None,
        Where,
        From,
        Order,
        Top
    } state = None;
    // -1 stands for a select without TOP. Nothing else in out is reset, and where words are
    // appended to what it already holds, so the caller should pass a fresh one.
    out.top = -1;
    if (!sql)
        return;
    const char* p = sql;
    while (*p)
    {
        while (*p == ' ')
            ++p;
        if (!*p)
            break;
        const char* word = p;
        while (*p && *p != ' ')
            ++p;
        size_t length = size_t(p - word);
        // The longest keywords, WHERE and ORDER, have five letters, so longer words skip the
        // comparisons.
        if (length < 6)
        {
            State next = equalsNoCase(word, length, "WHERE")  ? Where
                         : equalsNoCase(word, length, "FROM")  ? From
                         : equalsNoCase(word, length, "ORDER") ? Order
                         : equalsNoCase(word, length, "TOP")   ? Top
                                                               : None;
            // None here means that the word is no keyword; the state then stays and the word is
            // handled by the switch below.
            if (next != None)
            {
                state = next;
                continue;
            }
        }
        switch (state)
        {
        case Where:
            // The words are joined again with one space each; the space after the last one is
            // removed once the loop ends.
            out.where.append(word, length).push_back(' ');
            break;
        case From:
            out.table.assign(word, length);
            break;
        case Order:
            if (equalsNoCase(word, length, "DESC"))
                out.desc = true;
            else if (equalsNoCase(word, length, "ASC"))
                out.desc = false;
            else if (!equalsNoCase(word, length, "BY"))
                out.orderColumn.assign(word, length);
            break;
        case Top:
            // TOP takes exactly one word. Without the return to None, the column list after the
            // number would be read as further counts.
            out.top = int(DbReadInt(std::string(word, length).c_str()));
            state = None;
            break;
        case None:
            break;
        }
    }
    if (!out.where.empty())
        out.where.pop_back();
}

// Each group holds the words of one OR alternative, and the conditions inside a group are joined
// by AND, which is itself not stored. "a>=1 AND b='x' OR c!=2" gives the group a { 1 b = 'x' and
// the group c ^ 2.
void SplitWhereWords(const char* where, std::vector<DbWhereGroup>& groups)
{
    // One group is added even for a null or empty clause, so such a clause yields a group without
    // words.
    groups.emplace_back();
    DbWhereGroup* current = &groups.back();
    if (!where)
        return;
    const char* p = where;
    const char* word = nullptr; // the open word's start
    // The closing NUL counts as a separator, so the last word is finished by the same code as the
    // others.
    auto isSeparator = [](char c) { return c == ' ' || c == '=' || c == '>' || c == '<' || c == '!' || c == 0; };
    for (;; ++p)
    {
        char c = *p;
        if (c == '(' || c == ')')
            ixprobe::getInstance()->Printf("SQL WHERE 子句中有括号\n");
        // A quoted text is jumped over as a whole, so spaces, operators and brackets inside it do
        // not split it. The quotes stay on the word: they keep 'or' from being taken for the
        // keyword, and DbCompileCondition recognises a text by them.
        if (c == '\'' && !word)
        {
            word = p;
            // A doubled quote inside the text is one quote of the text.
            const char* close = std::strchr(p + 1, '\'');
            while (close && close[1] == '\'')
                close = std::strchr(close + 2, '\'');
            if (close)
                p = close;
            continue;
        }
        if (!isSeparator(c))
        {
            if (!word)
                word = p;
            continue;
        }
        if (!word)
        {
            // An operator character that follows no word is dropped.
            if (c == 0)
                break;
            continue;
        }
        size_t length = size_t(p - word);
        if (equalsNoCase(word, length, "OR"))
        {
            groups.emplace_back();
            // emplace_back may move the groups, so the pointer has to be taken anew.
            current = &groups.back();
        }
        else if (!equalsNoCase(word, length, "AND"))
            current->push_back({std::string(word, length), false});
        word = nullptr;
        // Must come before the look at p[1], which would lie beyond the NUL.
        if (c == 0)
            break;
        if (c != ' ')
        {
            char op = c;
            if (p[1] == '=')
            {
                // A two-character operator is packed into one char by adding the codes: '>' (62) +
                // '=' (61) = 123, which is '{'. In the same way <= becomes 'y', != becomes '^' and
                // == becomes 'z', the characters DbOperatorOf expects.
                op = char(c + '=');
                ++p;
            }
            current->push_back({std::string(1, op), true});
        }
    }
}

// Comparators.

DbCmpFun DbGetCompare(int kind, int op)
{
    if (kind < 0 || kind >= DBKIND_COUNT || op < 0 || op >= DBOP_COUNT)
        return nullptr;
    return kCompare[kind][op];
}

// The tolerance is absolute, so 0.1 + 0.2 equals 0.3. From 2^29 upwards neighbouring doubles lie
// more than 1e-7 apart, and finite values there match only when identical.
int DbNearEqualDouble(const void* left, const void* right)
{
    double x = load<double>(left), y = load<double>(right);
    if (std::isnan(x) || std::isnan(y))
        return 0;
    return std::fabs(x - y) < 1e-7;
}

// From 1.0 upwards neighbouring floats are already about 1.19e-7 apart, so the tolerance only
// matters for smaller values.
int DbNearEqualFloat(const void* left, const void* right)
{
    float x = load<float>(left), y = load<float>(right);
    if (std::isnan(x) || std::isnan(y))
        return 0;
    float difference = std::fabs(float(x - y));
    return double(difference) < 1e-7;
}

DbCmpOp DbOperatorOf(char word)
{
    switch (word)
    {
    case '=':
    case 'z': // ==
        return DBOP_EQ;
    case '>':
        return DBOP_GT;
    case '<':
        return DBOP_LT;
    case '{': // >=
        return DBOP_GE;
    case 'y': // <=
        return DBOP_LE;
    case '^': // !=
        return DBOP_NE;
    default:
        return DBOP_NONE;
    }
}

// Booleans are compared as 16-bit integers; DbCompileCondition brings their constant to the
// matching form. DBKIND_NONE makes it refuse the column.
DbValueKind DbKindOfType(int adoType)
{
    switch (adoType)
    {
    case DBTYPE_SMALLINT:
    case DBTYPE_BOOLEAN:
        return DBKIND_INT16;
    case DBTYPE_INTEGER:
        return DBKIND_INT32;
    case DBTYPE_SINGLE:
        return DBKIND_FLOAT;
    case DBTYPE_DOUBLE:
        return DBKIND_DOUBLE;
    case DBTYPE_UNSIGNEDTINYINT:
        return DBKIND_UINT8;
    case DBTYPE_BIGINT:
    case DBTYPE_NUMERIC:
        return DBKIND_INT64;
    default:
        return DbIsTextType(adoType) ? DBKIND_TEXT : DBKIND_NONE;
    }
}

// The fewest bytes a stored value must have before Test lets a comparator load it. Text gives 0
// because Test handles it separately.
uint32_t DbKindBytes(DbValueKind kind)
{
    switch (kind)
    {
    case DBKIND_DOUBLE:
    case DBKIND_INT64:
        return 8;
    case DBKIND_FLOAT:
    case DBKIND_INT32:
        return 4;
    case DBKIND_INT16:
        return 2;
    case DBKIND_UINT8:
    case DBKIND_INT8:
        return 1;
    default:
        return 0;
    }
}

// Reads the leading number and ignores the rest: "12abc" gives 12, a text without digits 0. Values
// beyond 64 bits are clamped to the nearest limit.
int64_t DbReadInt(const char* text)
{
    return text ? int64_t(std::strtoll(text, nullptr, 10)) : 0;
}

double DbReadDouble(const char* text)
{
    return text ? std::strtod(text, nullptr) : 0.0;
}

// Conditions.

bool DbCondition::Test(const char* data, uint16_t length) const
{
    // A field without data matches no condition, not even "not equal".
    if (!data || !compare)
        return false;
    // A value shorter than its kind would be read past its end by the comparator, so it counts as
    // no match.
    if (kind != DBKIND_TEXT)
        return length >= DbKindBytes(kind) && compare(data, constant());
    // textOrder stops only at a NUL, so the row's bytes are compared in place only when one lies
    // within length.
    if (std::memchr(data, 0, length))
        return compare(data, constant());
    // A stored text that fills its length without a NUL.
    std::string copy(data, length);
    return compare(copy.c_str(), constant());
}

int DbCompileCondition(int column, int adoType, const DbWhereWord& op, const DbWhereWord& value,
                       DbCondition& out)
{
    if (!op.isOperator || op.text.size() != 1 || value.isOperator)
        return DBSELECT_BADWORDS;
    DbCmpOp code = DbOperatorOf(op.text[0]);
    if (code == DBOP_NONE)
        return DBSELECT_BADWORDS;
    if (column < 0 || column > 0xFFFF)
        return DBSELECT_BADCOLUMN;
    DbValueKind kind = DbKindOfType(adoType);
    if (kind == DBKIND_NONE)
    {
        DbErrorBox("DbTable::SaclOne:未支持的数据类型:%d\n", adoType);
        return DBSELECT_BADCOLUMN;
    }
    // The operator, column and type checks come before this reset, so their refusals leave out as
    // it was. DBSELECT_BADTEXT is returned later, when out is already partly filled.
    out = DbCondition();
    out.opChar = op.text[0];
    out.op = code;
    out.kind = kind;
    out.column = uint16_t(column);
    out.type = uint8_t(adoType);
    out.compare = DbGetCompare(kind, code);
    const char* word = value.text.c_str();
    switch (kind)
    {
    case DBKIND_TEXT:
        if (word[0] == '\'')
        {
            // A quoted text needs at least one character between its quotes; '' is refused.
            if (value.text.size() <= 2)
                return DBSELECT_BADTEXT;
            out.text.clear();
            // Drops the outer quotes and turns each doubled quote into one: 'O''K' becomes O'K.
            for (size_t i = 1; i + 1 < value.text.size(); ++i)
            {
                out.text += value.text[i];
                if (value.text[i] == '\'' && value.text[i + 1] == '\'' && i + 2 < value.text.size())
                    ++i;
            }
        }
        else
            out.text = value.text;
        break;
    case DBKIND_DOUBLE:
        out.value.d = DbReadDouble(word);
        // Only equal and not equal use the tolerance; the ordering operators keep the exact
        // comparators from the table.
        if (code == DBOP_EQ)
            out.compare = DbNearEqualDouble;
        else if (code == DBOP_NE)
            out.compare = nearNotEqualDouble;
        break;
    case DBKIND_FLOAT:
        // Narrowed to float like the stored value, so that 0.1 in the condition and 0.1 in the row
        // are rounded alike.
        out.value.f = float(DbReadDouble(word));
        if (code == DBOP_EQ)
            out.compare = DbNearEqualFloat;
        else if (code == DBOP_NE)
            out.compare = nearNotEqualFloat;
        break;
    default:
        out.value.i = DbReadInt(word);
        // A stored true has all 16 bits set, which reads as -1 in a 16-bit integer. Without this
        // step a condition such as flag=1 would compare 1 with -1 and miss it.
        if (adoType == DBTYPE_BOOLEAN)
            out.value.i = out.value.i ? -1 : 0;
        break;
    }
    return DBSELECT_OK;
}
