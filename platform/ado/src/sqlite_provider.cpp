// The SQLite provider. Texts are stored as UTF-8 and cross as BSTRs; each
// column's declared type decides what its values become (values.h). Every
// value from a caller is bound as a parameter; the only names put into SQL
// text are table and column names, and those are always quoted.
#include "sqlite_provider.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>

#include "codepage.h"
#include "select_shape.h"
#include "values.h"

namespace ado_detail
{
namespace
{
// Passed to the Failure that Database::Raise throws, naming SQLite as the source of the error.
const char kSource[] = "SQLite";

// SQLite reports its messages in UTF-8, so Raise and Bind pass them through here before putting
// them into a failure.
std::string Gbk(std::string_view utf8)
{
    return codepage::Utf8ToGbk(utf8);
}

std::string Utf8(std::u16string_view text)
{
    return codepage::Utf16ToUtf8(text);
}

// A null pointer, which is what sqlite3_column_text gives for SQL NULL, becomes an empty string.
// The length is found from the terminating zero, so text with a zero byte inside ends there;
// readers that need the full length go through CellText.
std::u16string Wide(const char* utf8)
{
    return utf8 ? codepage::Utf8ToUtf16(utf8) : std::u16string();
}

// Identifiers go into SQL text only in this form.
std::string Quote(std::string_view utf8Name)
{
    std::string out = "\"";
    for (char c : utf8Name)
    {
        out += c;
        // A quote inside the name is doubled so that it cannot end the identifier: the name a"b
        // comes out as "a""b".
        if (c == '"')
        {
            out += '"';
        }
    }
    return out + "\"";
}

// Owns the connection. The provider and its editors hold it through shared_ptr, so the connection
// closes when the last of them goes, in whatever order the caller releases them.
class Database
{
public:
    explicit Database(sqlite3* db) : m_db(db) {}
    ~Database() { sqlite3_close_v2(m_db); }
    sqlite3* get() const { return m_db; }

    // Reads the connection's most recent error, so it must be called straight after the call that
    // failed, before any other call on the same connection replaces the message and the code.
    [[noreturn]] void Raise() const
    {
        throw Failure(E_FAIL, Gbk(sqlite3_errmsg(m_db)), sqlite3_extended_errcode(m_db), kSource);
    }

private:
    sqlite3* m_db;
};

class Statement
{
public:
    // One statement only: a second one after it is refused, not ignored.
    Statement(const Database& db, const std::string& sql) : m_db(db)
    {
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db.get(), sql.c_str(), static_cast<int>(sql.size()), &m_stmt, &tail) !=
            SQLITE_OK)
        {
            // Throwing here leaks nothing although the destructor will not run: a failed prepare
            // leaves m_stmt null.
            db.Raise();
        }
        // SQLite reports success but gives no statement when the text is empty or holds just
        // blanks or comments.
        if (!m_stmt)
        {
            Fail(E_FAIL, "The command text holds no statement.");
        }
        // The tail points just past the first statement. Blanks and further semicolons may follow,
        // so "SELECT 1; ;" passes; any other character counts as more text, even the start of a
        // comment after the semicolon.
        for (; tail && *tail; ++tail)
        {
            if (!std::strchr(" \t\r\n;", *tail))
            {
                // A constructor that throws gets no destructor call, so the prepared statement has
                // to be finalized by hand before Fail.
                sqlite3_finalize(m_stmt);
                m_stmt = nullptr;
                Fail(E_FAIL, "The command text holds more than one statement.");
            }
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    // A copy would finalize the same handle a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return m_stmt; }
    // True for a row, false when done.
    bool Step()
    {
        int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
        {
            return true;
        }
        if (rc == SQLITE_DONE)
        {
            return false;
        }
        // Every result other than a row or the end lands here, including a lock still held when
        // the busy timeout runs out. Raise does not return, so no value is needed after it.
        m_db.Raise();
    }

private:
    // A plain reference: the Database must outlive the statement. The statements here are locals
    // of objects that hold the Database by shared_ptr.
    const Database& m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// Puts the column name in front of the reason. Being noreturn, it lets callers use their converted
// value straight after the check and lets a switch case end without a break.
[[noreturn]] void BadValue(HRESULT hr, const std::u16string& column, const char* what)
{
    Fail(hr, "Column '" + codepage::Utf16ToGbk(column) + "': " + what);
}

// The text is fetched before its length because the fetch may convert the value, and the byte
// count then refers to the converted UTF-8. The view points into SQLite's memory and holds until
// the next step, a further conversion of the same cell or the end of the statement, so callers
// must convert or copy it at once. A null result gives an empty view.
std::string_view CellText(sqlite3_stmt* s, int col)
{
    const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
    return t ? std::string_view(t, static_cast<size_t>(sqlite3_column_bytes(s, col))) : std::string_view();
}

// A stored value as a column of `type` shows it.
_variant_t ReadCell(sqlite3_stmt* s, int col, const Column& c)
{
    // SQLite types each value, not the column, so the storage class may differ from the declared
    // type and each case below checks it. It is read first because the result of
    // sqlite3_column_type is undefined once another accessor has converted the cell.
    int storage = sqlite3_column_type(s, col);
    if (storage == SQLITE_NULL)
    {
        return NullVariant();
    }
    switch (c.type)
    {
    case adInteger:
    case adSmallInt:
    case adUnsignedTinyInt:
    case adBigInt:
    {
        int64_t n = 0;
        if (storage == SQLITE_INTEGER)
        {
            n = sqlite3_column_int64(s, col);
        }
        else if (storage == SQLITE_FLOAT)
        {
            double d = sqlite3_column_double(s, col);
            // The limit lies just under 2^63 (about 9.22e18), so llround cannot overflow; NaN and
            // infinity are refused too. Halves round away from zero: 2.5 reads as 3 and -2.5 as
            // -3.
            if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
            {
                BadValue(DISP_E_OVERFLOW, c.name, "the value does not fit the column's type.");
            }
            n = std::llround(d);
        }
        else
        {
            DECIMAL dec;
            // The storage test comes first, so a blob is refused without being parsed. Text goes
            // through DECIMAL to reach an integer, and a failure of either conversion is reported
            // as a type mismatch.
            if (storage != SQLITE_TEXT || !ParseDecimal(CellText(s, col), dec) || !DecimalToInt64(dec, n))
            {
                BadValue(DISP_E_TYPEMISMATCH, c.name, "the stored value is not a number.");
            }
        }
        _variant_t v;
        // Big integers are handed out as decimals and return before the range check, which covers
        // the narrower types.
        if (c.type == adBigInt)
        {
            return _variant_t(DecimalFromInt(n));
        }
        // The limits of the three narrower types; adUnsignedTinyInt takes 0 to 255, so a stored -1
        // or 256 is reported as an overflow rather than wrapped.
        int64_t lo = c.type == adInteger ? INT32_MIN : c.type == adSmallInt ? INT16_MIN : 0;
        int64_t hi = c.type == adInteger ? INT32_MAX : c.type == adSmallInt ? INT16_MAX : UINT8_MAX;
        if (n < lo || n > hi)
        {
            BadValue(DISP_E_OVERFLOW, c.name, "the value does not fit the column's type.");
        }
        if (c.type == adInteger)
        {
            return _variant_t(static_cast<int>(n));
        }
        if (c.type == adSmallInt)
        {
            return _variant_t(static_cast<int16_t>(n));
        }
        return _variant_t(static_cast<uint8_t>(n));
    }
    case adBoolean:
    {
        if (storage == SQLITE_INTEGER)
        {
            // Any non-zero number counts as true, so a stored 2 or -1 reads the same as the 1 that
            // Bind writes.
            return _variant_t(sqlite3_column_int64(s, col) != 0);
        }
        if (storage == SQLITE_FLOAT)
        {
            return _variant_t(sqlite3_column_double(s, col) != 0.0);
        }
        bool b;
        // Stored text is wrapped in a variant so that VariantToBool judges it by the same rules
        // Bind applies to a caller's value. A blob is still refused by the storage test below.
        _variant_t text = TextVariant(Wide(std::string(CellText(s, col)).c_str()));
        if (storage != SQLITE_TEXT || !VariantToBool(text, b))
        {
            BadValue(DISP_E_TYPEMISMATCH, c.name, "the stored value is not a yes/no value.");
        }
        return _variant_t(b);
    }
    case adSingle:
    case adDouble:
    {
        double d;
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT)
        {
            // Integers are accepted as well; beyond 2^53 a double can no longer hold every one of
            // them exactly.
            d = sqlite3_column_double(s, col);
        }
        else if (storage != SQLITE_TEXT ||
                 !VariantToDouble(TextVariant(Wide(std::string(CellText(s, col)).c_str())), d))
        {
            BadValue(DISP_E_TYPEMISMATCH, c.name, "the stored value is not a number.");
        }
        if (c.type == adSingle)
        {
            // Tested before the cast, since converting a double outside float's range is
            // undefined. A stored 1e39 is refused in an adSingle column but returned as it is in
            // an adDouble one.
            if (std::fabs(d) > FLT_MAX)
            {
                BadValue(DISP_E_OVERFLOW, c.name, "the value does not fit the column's type.");
            }
            return _variant_t(static_cast<float>(d));
        }
        return _variant_t(d);
    }
    case adDate:
    {
        DATE date;
        // Dates are accepted from text alone, the form Bind writes; a number stored in a date
        // column is a type mismatch.
        if (storage != SQLITE_TEXT || !ParseDateText(CellText(s, col), date))
        {
            BadValue(DISP_E_TYPEMISMATCH, c.name, "the stored value is not a date (YYYY-MM-DD HH:MM:SS).");
        }
        // DATE is a plain double, so the variant must be told VT_DATE or it would carry an
        // ordinary number.
        return _variant_t(date, VT_DATE);
    }
    case adNumeric:
    case adCurrency:
    {
        DECIMAL dec;
        bool ok;
        // Integers and text reach DECIMAL without passing through a double; a value stored as a
        // float is converted from its double and may be refused.
        if (storage == SQLITE_INTEGER)
        {
            dec = DecimalFromInt(sqlite3_column_int64(s, col));
            ok = true;
        }
        else if (storage == SQLITE_FLOAT)
        {
            ok = DecimalFromDouble(sqlite3_column_double(s, col), dec);
        }
        else
        {
            ok = storage == SQLITE_TEXT && ParseDecimal(CellText(s, col), dec);
        }
        if (!ok)
        {
            BadValue(DISP_E_TYPEMISMATCH, c.name, "the stored value is not a number.");
        }
        if (c.type == adNumeric)
        {
            return _variant_t(dec);
        }
        CY cy;
        // CY counts ten-thousandths in a 64-bit integer, so 12.5 becomes 125000. It spans less
        // than DECIMAL, hence an overflow check that adNumeric does not need.
        if (!DecimalToCurrency(dec, cy.int64))
        {
            BadValue(DISP_E_OVERFLOW, c.name, "the value does not fit the column's type.");
        }
        return _variant_t(cy);
    }
    case adBinary:
        if (storage == SQLITE_BLOB)
        {
            return BytesVariant(sqlite3_column_blob(s, col),
                                static_cast<size_t>(sqlite3_column_bytes(s, col)));
        }
        else
        {
            // A value that is not a blob is given as the bytes of its text form: the integer 12
            // yields the two bytes 0x31 and 0x32.
            std::string_view t = CellText(s, col);
            return BytesVariant(t.data(), t.size());
        }
    case adGUID:
        // A 16-byte blob is taken in the Windows memory layout, where the first three groups are
        // little-endian: bytes 00 11 22 33 44 55 66 77 begin the text as {33221100-5544-7766-. The
        // result is 38 characters plus the ending zero, which fits the 40-byte buffer.
        if (storage == SQLITE_BLOB && sqlite3_column_bytes(s, col) == 16)
        {
            const auto* b = static_cast<const unsigned char*>(sqlite3_column_blob(s, col));
            char text[40];
            std::snprintf(text, sizeof text,
                          "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[3],
                          b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13],
                          b[14], b[15]);
            return TextVariant(Wide(text));
        }
        // A GUID stored as text, or a blob of another size, is read as text.
        [[fallthrough]];
    default:
    {
        // Blob bytes are taken as UTF-8 text. Both branches carry an explicit length, so a zero
        // byte does not cut the value short.
        std::string_view t = storage == SQLITE_BLOB
                                 ? std::string_view(static_cast<const char*>(sqlite3_column_blob(s, col)),
                                                    static_cast<size_t>(sqlite3_column_bytes(s, col)))
                                 : CellText(s, col);
        return TextVariant(codepage::Utf8ToUtf16(t));
    }
    }
}

// What a result column is: its declared type when it has one; for an
// expression, the kind of its first non-null value.
Column DescribeColumn(sqlite3_stmt* s, int col)
{
    Column c;
    c.name = Wide(sqlite3_column_name(s, col));
    // Null for an expression such as count(*), and also for a table column declared without a
    // type.
    const char* declared = sqlite3_column_decltype(s, col);
    if (declared)
    {
        DeclaredType t = MapDeclaredType(declared);
        c.type = t.type;
        c.definedSize = static_cast<int32_t>(t.length);
    }
    else
    {
        // ReadAll looks for this mark to choose ReadLoose over ReadCell for each cell, and calls
        // SettleLooseColumn to replace it once the rows are in.
        c.type = adEmpty; // decided from the values
    }
    return c;
}

// Keeps each value in its own storage kind. Integers stay VT_I8 for the time being, which is how
// SettleLooseColumn recognises the ones it must rewrite.
_variant_t ReadLoose(sqlite3_stmt* s, int col)
{
    switch (sqlite3_column_type(s, col))
    {
    case SQLITE_NULL:
        return NullVariant();
    case SQLITE_INTEGER:
    {
        _variant_t v;
        v.vt = VT_I8;
        v.llVal = sqlite3_column_int64(s, col);
        return v;
    }
    case SQLITE_FLOAT:
        return _variant_t(sqlite3_column_double(s, col));
    case SQLITE_BLOB:
        return BytesVariant(sqlite3_column_blob(s, col), static_cast<size_t>(sqlite3_column_bytes(s, col)));
    default:
        return TextVariant(codepage::Utf8ToUtf16(CellText(s, col)));
    }
}

// Settles the type of an expression column once its values are known:
// integers that all fit 32 bits are adInteger, wider ones adBigInt (decimals).
void SettleLooseColumn(RowSet& rows, size_t col)
{
    Column& c = rows.columns[col];
    bool wide = false;
    VARTYPE first = VT_NULL;
    for (auto& row : rows.rows)
    {
        const VARIANT& v = row[col];
        // The first non-null value decides the kind of the whole column; the loop still visits
        // every row, because one wide integer anywhere changes the type.
        if (first == VT_NULL && v.vt != VT_NULL)
        {
            first = v.vt;
        }
        if (v.vt == VT_I8 && (v.llVal < INT32_MIN || v.llVal > INT32_MAX))
        {
            wide = true;
        }
    }
    // With no rows, or nothing but nulls, first is still VT_NULL and the column becomes adWChar.
    c.type = first == VT_I8                 ? (wide ? adBigInt : adInteger)
             : first == VT_R8               ? adDouble
             : first == (VT_ARRAY | VT_UI1) ? adBinary
                                            : adWChar;
    // A second pass is needed because the width is known only after all rows were seen. With 1 and
    // 3000000000 in the column, both become decimals; with 1 and 2, both become 32-bit integers.
    // Values of other kinds stay as they were read.
    for (auto& row : rows.rows)
    {
        _variant_t& v = row[col];
        if (v.vt == VT_I8)
        {
            int64_t n = v.llVal;
            v = wide ? _variant_t(DecimalFromInt(n)) : _variant_t(static_cast<int>(n));
        }
    }
}

// Binds a caller's value for a column of `type`; adEmpty binds it as it comes.
void Bind(sqlite3_stmt* s, int index, DataTypeEnum type, const VARIANT& v, const std::u16string& column)
{
    int rc = SQLITE_OK;
    // Empty and null variants both store NULL, whatever the column's type; whether the column
    // allows it is left to SQLite when the statement runs.
    if (v.vt == VT_EMPTY || v.vt == VT_NULL)
    {
        rc = sqlite3_bind_null(s, index);
    }
    else if (v.vt == (VT_ARRAY | VT_UI1))
    {
        if (type != adBinary && type != adEmpty)
        {
            BadValue(DISP_E_TYPEMISMATCH, column, "bytes cannot be stored in this column.");
        }
        // The count comes from the first dimension, so the array is taken to be one-dimensional.
        uint32_t n = v.parray ? v.parray->rgsabound[0].cElements : 0;
        // SQLite binds a null pointer as NULL, so an empty array passes the address of "" with
        // length 0 and stays a zero-length blob. SQLITE_TRANSIENT makes SQLite take its own copy,
        // so the caller's array need not live until the step.
        rc = sqlite3_bind_blob64(s, index, n ? v.parray->pvData : "", n, SQLITE_TRANSIENT);
    }
    else
    {
        switch (type)
        {
        case adInteger:
        case adSmallInt:
        case adUnsignedTinyInt:
        case adBigInt:
        {
            int64_t n;
            HRESULT why;
            if (!VariantToInt64(v, n, why))
            {
                BadValue(why, column,
                         why == DISP_E_OVERFLOW ? "the value does not fit the column's type."
                                                : "the value is not a whole number.");
            }
            // The same limits that ReadCell applies, so an integer accepted here can be read back
            // from the same column: 40000 for an adSmallInt column is refused because it exceeds
            // 32767.
            int64_t lo = type == adInteger    ? INT32_MIN
                         : type == adSmallInt ? INT16_MIN
                         : type == adBigInt   ? INT64_MIN
                                              : 0;
            int64_t hi = type == adInteger    ? INT32_MAX
                         : type == adSmallInt ? INT16_MAX
                         : type == adBigInt   ? INT64_MAX
                                              : 255;
            if (n < lo || n > hi)
            {
                BadValue(DISP_E_OVERFLOW, column, "the value does not fit the column's type.");
            }
            rc = sqlite3_bind_int64(s, index, n);
            break;
        }
        case adBoolean:
        {
            bool b;
            if (!VariantToBool(v, b))
            {
                BadValue(DISP_E_TYPEMISMATCH, column, "the value is not a yes/no value.");
            }
            rc = sqlite3_bind_int(s, index, b ? 1 : 0);
            break;
        }
        case adSingle:
        case adDouble:
        {
            double d;
            if (!VariantToDouble(v, d))
            {
                BadValue(DISP_E_TYPEMISMATCH, column, "the value is not a number.");
            }
            if (type == adSingle && std::fabs(d) > FLT_MAX)
            {
                BadValue(DISP_E_OVERFLOW, column, "the value does not fit the column's type.");
            }
            // The cast rounds to single precision before the value is stored as a double: 0.1 in
            // an adSingle column is stored as about 0.10000000149.
            rc = sqlite3_bind_double(s, index, type == adSingle ? static_cast<float>(d) : d);
            break;
        }
        case adDate:
        {
            DATE date;
            std::string text;
            // An empty text means the date has no stored form and is refused like a failed
            // conversion. The conversion must stand first, since DateText uses the date it fills
            // in.
            if (!VariantToDate(v, date) || (text = DateText(date)).empty())
            {
                BadValue(DISP_E_TYPEMISMATCH, column, "the value is not a date.");
            }
            rc = sqlite3_bind_text(s, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            break;
        }
        case adNumeric:
        case adCurrency:
        {
            DECIMAL dec;
            if (!VariantToDecimal(v, dec))
            {
                BadValue(DISP_E_TYPEMISMATCH, column, "the value is not a number.");
            }
            std::string text;
            // Currency goes through its scaled integer, which checks the range and holds the value
            // to four decimals before the text is made. Binding text rather than a double adds no
            // binary rounding at this point.
            if (type == adCurrency)
            {
                int64_t cy;
                if (!DecimalToCurrency(dec, cy))
                {
                    BadValue(DISP_E_OVERFLOW, column, "the value does not fit the column's type.");
                }
                text = CurrencyText(cy);
            }
            else
            {
                text = DecimalText(dec);
            }
            // The column's numeric affinity stores the text as a number.
            rc = sqlite3_bind_text(s, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            break;
        }
        case adBinary:
            // Byte arrays were dealt with above, so whatever reaches this case is not bytes.
            // BadValue does not return, so control does not run on into the next case.
            BadValue(DISP_E_TYPEMISMATCH, column, "only bytes can be stored in this column.");
        // Query binds its parameters this way: no column is known, so the variant's own kind
        // chooses the storage class.
        case adEmpty:
            if (v.vt == VT_R4 || v.vt == VT_R8)
            {
                rc = sqlite3_bind_double(s, index, v.vt == VT_R4 ? v.fltVal : v.dblVal);
                break;
            }
            if (v.vt == VT_BOOL)
            {
                // VT_BOOL holds -1 for true; storing 1 matches what the adBoolean case writes, so
                // a comparison with such a column works.
                rc = sqlite3_bind_int(s, index, v.boolVal ? 1 : 0);
                break;
            }
            // Strings, dates, decimals and currency skip this block and are bound as text below.
            // Every other remaining kind must convert to an integer or it is refused.
            if (int64_t n; v.vt != VT_BSTR && v.vt != VT_DATE && v.vt != VT_DECIMAL && v.vt != VT_CY)
            {
                HRESULT why;
                if (!VariantToInt64(v, n, why))
                {
                    BadValue(DISP_E_TYPEMISMATCH, column, "this kind of value cannot be bound.");
                }
                rc = sqlite3_bind_int64(s, index, n);
                break;
            }
            [[fallthrough]];
        // Text columns and any type without a case of its own, adGUID among them, are stored as
        // text.
        default:
        {
            std::string text;
            if (!VariantToText(v, text))
            {
                BadValue(DISP_E_TYPEMISMATCH, column, "the value cannot be stored as text.");
            }
            rc = sqlite3_bind_text(s, index, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            break;
        }
        }
    }
    // All the branches leave their result in rc, so this one check covers them. The message is
    // made from rc itself and does not depend on the connection's last error.
    if (rc != SQLITE_OK)
    {
        Fail(E_FAIL, "A value could not be bound: " + Gbk(sqlite3_errstr(rc)), rc);
    }
}

// Runs the statement to its end, which is also how Query executes statements that return no
// columns. Callers that select the row id in front pass firstColumn 1 to keep it out of the
// result; when rowIds is given, it receives column 0 of each row, so rowIds[i] belongs to
// rows.rows[i].
RowSet ReadAll(Statement& stmt, int firstColumn, std::vector<int64_t>* rowIds)
{
    sqlite3_stmt* s = stmt.get();
    RowSet rows;
    int count = sqlite3_column_count(s);
    for (int col = firstColumn; col < count; ++col)
    {
        rows.columns.push_back(DescribeColumn(s, col));
    }
    while (stmt.Step())
    {
        std::vector<_variant_t> row;
        row.reserve(rows.columns.size());
        for (int col = firstColumn; col < count; ++col)
        {
            // Column positions in the result are shifted by firstColumn: with firstColumn 1,
            // SQLite's column 1 is described by columns[0].
            const Column& c = rows.columns[static_cast<size_t>(col - firstColumn)];
            row.push_back(c.type == adEmpty ? ReadLoose(s, col) : ReadCell(s, col, c));
        }
        if (rowIds)
        {
            rowIds->push_back(sqlite3_column_int64(s, 0));
        }
        rows.rows.push_back(std::move(row));
    }
    // Loose columns are settled after the last row, since a value in any row can widen the type.
    for (size_t col = 0; col < rows.columns.size(); ++col)
    {
        if (rows.columns[col].type == adEmpty)
        {
            SettleLooseColumn(rows, col);
        }
    }
    return rows;
}

// Writes the records of one table by row id (or one of its other names).
class SqliteEditor : public TableEditor
{
public:
    // The columns must be those ReadAll produced for this table, without the leading row id,
    // because Update and Insert receive positions in that list. The row id name goes into SQL
    // unquoted; QueryForUpdate picks it from rowid, _rowid_ and oid.
    SqliteEditor(std::shared_ptr<Database> db, std::string table, std::string rowIdName,
                 std::vector<Column> columns)
        : m_db(std::move(db)), m_table(std::move(table)), m_rowId(std::move(rowIdName)),
          m_columns(std::move(columns))
    {
    }

    // Columns and values run in parallel, and at least one column is needed, since SET cannot be
    // empty. For columns 0 and 2 of a table t with columns a, b and c the text is UPDATE "t" SET
    // "a" = ?1, "c" = ?2 WHERE rowid = ?3, the row id taking the mark after the last value.
    void Update(int64_t rowId, const std::vector<int32_t>& columns,
                const std::vector<const VARIANT*>& values) override
    {
        std::string sql = "UPDATE " + Quote(m_table) + " SET ";
        for (size_t i = 0; i < columns.size(); ++i)
        {
            sql += (i ? ", " : "") + Quote(Utf8(m_columns[static_cast<size_t>(columns[i])].name)) + " = ?" +
                   std::to_string(i + 1);
        }
        sql += " WHERE " + m_rowId + " = ?" + std::to_string(columns.size() + 1);
        Statement stmt(*m_db, sql);
        BindValues(stmt, columns, values);
        sqlite3_bind_int64(stmt.get(), static_cast<int>(columns.size() + 1), rowId);
        stmt.Step();
        // Counts the rows changed by the update just completed, so no other statement may run on
        // the connection in between. Zero means the row id no longer exists, for instance because
        // the record was deleted meanwhile.
        if (sqlite3_changes(m_db->get()) != 1)
        {
            Fail(E_FAIL,
                 "Row cannot be located for updating. Some values may have been changed since it was last "
                 "read.");
        }
    }

    // Columns the caller leaves out receive their defaults. The returned row id is the one that
    // Read and Update take.
    int64_t Insert(const std::vector<int32_t>& columns, const std::vector<const VARIANT*>& values) override
    {
        std::string sql = "INSERT INTO " + Quote(m_table);
        // SQLite does not accept an empty column list with empty VALUES, so a record with nothing
        // set needs this form.
        if (columns.empty())
        {
            sql += " DEFAULT VALUES";
        }
        else
        {
            std::string names, marks;
            for (size_t i = 0; i < columns.size(); ++i)
            {
                names += (i ? ", " : "") + Quote(Utf8(m_columns[static_cast<size_t>(columns[i])].name));
                marks += (i ? ", ?" : "?") + std::to_string(i + 1);
            }
            sql += " (" + names + ") VALUES (" + marks + ")";
        }
        Statement stmt(*m_db, sql);
        BindValues(stmt, columns, values);
        stmt.Step();
        // The last row id belongs to the connection, not the statement, so it is taken before
        // anything else can insert.
        return sqlite3_last_insert_rowid(m_db->get());
    }

    // Fetches the record as the table now holds it, which shows defaults, affinity conversions and
    // the effects of triggers that the caller's own values would not.
    std::vector<_variant_t> Read(int64_t rowId) override
    {
        Statement stmt(*m_db,
                       "SELECT " + m_rowId + ", * FROM " + Quote(m_table) + " WHERE " + m_rowId + " = ?1");
        sqlite3_bind_int64(stmt.get(), 1, rowId);
        RowSet rows = ReadAll(stmt, 1, nullptr);
        // A row id is unique, so the result is one row or none; none means the record is gone.
        if (rows.rows.size() != 1)
        {
            Fail(E_FAIL, "The record written cannot be read back.");
        }
        return std::move(rows.rows[0]);
    }

private:
    void BindValues(Statement& stmt, const std::vector<int32_t>& columns,
                    const std::vector<const VARIANT*>& values)
    {
        for (size_t i = 0; i < columns.size(); ++i)
        {
            // The column's type goes to Bind, so a value is checked and converted for the column
            // it is written to; the column's name is there for the error message.
            const Column& c = m_columns[static_cast<size_t>(columns[i])];
            Bind(stmt.get(), static_cast<int>(i + 1), c.type, *values[i], c.name);
        }
    }

    // Keeps the connection open while the editor lives, even after the provider is gone.
    std::shared_ptr<Database> m_db;
    std::string m_table;
    std::string m_rowId;
    std::vector<Column> m_columns;
};

// Keeps a missing text as null instead of the empty string Wide would make of it, so a column
// without a default differs from one whose default is text.
_variant_t TextOrNull(const char* utf8)
{
    return utf8 ? TextVariant(Wide(utf8)) : NullVariant();
}

class SqliteProvider : public Provider
{
public:
    SqliteProvider(sqlite3* db, int32_t commandTimeout) : m_db(std::make_shared<Database>(db))
    {
        // Set before the probe so that the probe too waits for a lock held by another connection.
        SetCommandTimeout(commandTimeout);
        // A damaged file passes the header test; reading the catalogue finds it now.
        Statement probe(*m_db, "SELECT count(*) FROM sqlite_master");
        probe.Step();
    }

    void SetCommandTimeout(int32_t seconds) override
    {
        // Zero, negative and very large values all become INT_MAX milliseconds, about 24 days,
        // because SQLite takes 0 as "do not wait". INT_MAX / 1000 is 2147483, the most seconds
        // that can be multiplied without overflow; 30 gives 30000. The limit applies to waiting
        // for locks, not to the running time of a query.
        int ms = seconds <= 0 || seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000;
        sqlite3_busy_timeout(m_db->get(), ms);
    }

    RowSet Query(std::u16string_view text, const std::vector<const VARIANT*>& parameters,
                 int32_t* recordsAffected) override
    {
        Statement stmt(*m_db, Utf8(text));
        // This is the highest parameter number, not the number of marks written: a statement that
        // uses ?1 twice needs one value.
        int marks = sqlite3_bind_parameter_count(stmt.get());
        // SQLite would treat an unbound parameter as NULL and run anyway, so a wrong count is
        // refused before anything executes.
        if (marks != static_cast<int>(parameters.size()))
        {
            Fail(adErrInvalidArgument, "The statement has " + std::to_string(marks) + " parameter marks; " +
                                           std::to_string(parameters.size()) + " values were given.");
        }
        for (int i = 0; i < marks; ++i)
        {
            // Marks count from 1 and the vector from 0. The made-up name "?1" stands where a
            // column name would in an error message.
            Bind(stmt.get(), i + 1, adEmpty, *parameters[static_cast<size_t>(i)],
                 u"?" + Wide(std::to_string(i + 1).c_str()));
        }
        // This is where the statement executes; the change count below is meaningful only after
        // it.
        RowSet rows = ReadAll(stmt, 0, nullptr);
        if (recordsAffected)
        {
            *recordsAffected = sqlite3_column_count(stmt.get()) == 0 ? sqlite3_changes(m_db->get()) : -1;
        }
        return rows;
    }

    // Returns null when the text is not a select whose records can be written back, and the
    // caller's rows are then left untouched, as they are assigned only at the very end.
    std::unique_ptr<TableEditor> QueryForUpdate(std::u16string_view text, RowSet& rows) override
    {
        std::optional<EditableSelect> shape = ParseEditableSelect(text);
        if (!shape)
        {
            return nullptr;
        }
        std::string table = Utf8(shape->table);
        // The row id under a name no column of the table takes.
        std::vector<std::u16string> names;
        {
            Statement info(*m_db, "SELECT name FROM pragma_table_info(?1)");
            sqlite3_bind_text(info.get(), 1, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
            while (info.Step())
            {
                names.push_back(Wide(reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 0))));
            }
        }
        if (names.empty())
        {
            return nullptr; // no such table: the plain query reports it
        }
        // Only names the table has go into the statement: SQLite would take an
        // unknown double-quoted name for a text.
        std::u16string column;
        if (!shape->column.empty())
        {
            auto found = std::find_if(names.begin(), names.end(),
                                      [&](const std::u16string& n) { return EqualNoCase(n, shape->column); });
            if (found == names.end())
            {
                return nullptr; // the plain query reports the unknown column
            }
            // The table's own spelling is used from here on, whatever case the query was written
            // in.
            column = *found;
        }
        std::string rowId;
        // A column of the same name hides the row id, so a table with a column called RowId is
        // read through _rowid_. If all three names are taken there is no way to address a record,
        // and no editor is returned.
        for (const char16_t* candidate : {u"rowid", u"_rowid_", u"oid"})
        {
            if (std::none_of(names.begin(), names.end(),
                             [&](const std::u16string& n) { return EqualNoCase(n, candidate); }))
            {
                rowId = Utf8(candidate);
                break;
            }
        }
        if (rowId.empty())
        {
            return nullptr;
        }
        // The row id comes first and * after it, the layout that ReadAll expects with firstColumn
        // 1. For a table t filtered on id the text is SELECT rowid, * FROM "t" WHERE "id" = ?1.
        std::string sql = "SELECT " + rowId + ", * FROM " + Quote(table);
        if (!column.empty())
        {
            sql += " WHERE " + Quote(Utf8(column)) + " = ?1";
        }
        // Prepared by hand because Statement would throw on failure, while here a failure just
        // means that no editor can be offered.
        sqlite3_stmt* probe = nullptr;
        if (sqlite3_prepare_v2(m_db->get(), sql.c_str(), -1, &probe, nullptr) != SQLITE_OK)
        {
            // A table without row ids, or an unknown column: the plain query
            // reads it or reports what is wrong.
            return nullptr;
        }
        sqlite3_finalize(probe);
        Statement stmt(*m_db, sql);
        std::string literal = Utf8(shape->literal);
        switch (shape->kind)
        {
        case EditableSelect::Literal::Integer:
        {
            // strtoll sets errno on failure but does not clear it on success, so an older ERANGE
            // would be mistaken for one from this call.
            errno = 0;
            char* end = nullptr;
            long long n = std::strtoll(literal.c_str(), &end, 10);
            if (errno == ERANGE)
            {
                // An integer too large for 64 bits is taken as a double, as SQLite does with such
                // a literal in SQL text: 9223372036854775808 becomes about 9.22e18.
                sqlite3_bind_double(stmt.get(), 1, std::strtod(literal.c_str(), nullptr));
            }
            else
            {
                sqlite3_bind_int64(stmt.get(), 1, n);
            }
            break;
        }
        case EditableSelect::Literal::Decimal:
            sqlite3_bind_double(stmt.get(), 1, std::strtod(literal.c_str(), nullptr));
            break;
        case EditableSelect::Literal::Text:
            sqlite3_bind_text(stmt.get(), 1, literal.c_str(), static_cast<int>(literal.size()),
                              SQLITE_TRANSIENT);
            break;
        case EditableSelect::Literal::None:
            break;
        }
        std::vector<int64_t> ids;
        RowSet read = ReadAll(stmt, 1, &ids);
        read.rowIds = std::move(ids);
        rows = std::move(read);
        // The editor copies the columns after ReadAll has settled their types, so it binds by the
        // same types the caller sees.
        return std::make_unique<SqliteEditor>(m_db, table, rowId, rows.columns);
    }

    // The third restriction is the table name and the fourth the table type; one that is missing
    // or empty does not restrict.
    RowSet SchemaTables(const std::vector<std::u16string>& restrictions) override
    {
        RowSet out;
        out.columns = SchemaTablesShape();
        std::u16string type = restrictions.size() > 3 ? restrictions[3] : u"";
        for (const auto& [name, kind] : Tables(restrictions.size() > 2 ? restrictions[2] : u""))
        {
            std::u16string shown = kind == "view" ? u"VIEW" : u"TABLE";
            // Compared with the shown name, so a type other than TABLE or VIEW yields no rows.
            if (!type.empty() && !EqualNoCase(type, shown))
            {
                continue;
            }
            // The values must stand in the order of SchemaTablesShape. The first two are null.
            out.rows.push_back({NullVariant(), NullVariant(), TextVariant(name), TextVariant(shown)});
        }
        return out;
    }

    // Restrictions three and four are the table and the column name. Views are included, since
    // Tables lists them too.
    RowSet SchemaColumns(const std::vector<std::u16string>& restrictions) override
    {
        RowSet out;
        out.columns = SchemaColumnsShape();
        std::u16string onlyColumn = restrictions.size() > 3 ? restrictions[3] : u"";
        for (const auto& [table, kind] : Tables(restrictions.size() > 2 ? restrictions[2] : u""))
        {
            std::string name = Utf8(table);
            // The reads below go by position in this select list, so its order must not change
            // without them. The name notnull is quoted because it is also an SQL keyword.
            Statement info(*m_db,
                           "SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1) "
                           "ORDER BY cid");
            sqlite3_bind_text(info.get(), 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
            while (info.Step())
            {
                sqlite3_stmt* s = info.get();
                std::u16string column = Wide(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
                if (!onlyColumn.empty() && !EqualNoCase(column, onlyColumn))
                {
                    continue;
                }
                const char* declared = reinterpret_cast<const char*>(sqlite3_column_text(s, 2));
                DeclaredType t = MapDeclaredType(declared ? declared : "");
                const char* dflt = reinterpret_cast<const char*>(sqlite3_column_text(s, 4));
                _variant_t length = NullVariant();
                // The length stays null unless the declaration gives one, so that "no length" is
                // not confused with a length of 0.
                if (t.hasLength)
                {
                    length.vt = VT_UI4;
                    length.ulVal = t.length;
                }
                // The value order follows SchemaColumnsShape. SQLite numbers columns from 0 and
                // the schema from 1, hence the added 1; the nullable flag is the reverse of
                // notnull.
                out.rows.push_back({NullVariant(), NullVariant(), TextVariant(table), TextVariant(column),
                                    _variant_t(sqlite3_column_int(s, 0) + 1), _variant_t(dflt != nullptr),
                                    TextOrNull(dflt), _variant_t(sqlite3_column_int(s, 3) == 0),
                                    _variant_t(static_cast<int16_t>(t.type)), length});
            }
        }
        return out;
    }

    // The third restriction names the index and the fifth the table. Each index gives one row per
    // column.
    RowSet SchemaIndexes(const std::vector<std::u16string>& restrictions) override
    {
        RowSet out;
        out.columns = SchemaIndexesShape();
        std::u16string onlyIndex = restrictions.size() > 2 ? restrictions[2] : u"";
        for (const auto& [table, kind] : Tables(restrictions.size() > 4 ? restrictions[4] : u""))
        {
            if (kind != "table")
            {
                continue;
            }
            std::string tableName = Utf8(table);
            struct Index
            {
                std::string name;
                bool unique;
                bool primary;
            };
            // The list is read completely and its statement closed before the columns of each
            // index are queried.
            std::vector<Index> indexes;
            {
                Statement list(*m_db,
                               "SELECT name, \"unique\", origin FROM pragma_index_list(?1) ORDER BY name");
                sqlite3_bind_text(list.get(), 1, tableName.c_str(), static_cast<int>(tableName.size()),
                                  SQLITE_TRANSIENT);
                while (list.Step())
                {
                    // The origin "pk" marks an index SQLite made for a PRIMARY KEY. An INTEGER
                    // PRIMARY KEY is the row id itself and has no index, so it does not appear
                    // here.
                    const char* origin = reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 2));
                    indexes.push_back({reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 0)),
                                       sqlite3_column_int(list.get(), 1) != 0,
                                       origin && std::strcmp(origin, "pk") == 0});
                }
            }
            for (const Index& index : indexes)
            {
                std::u16string indexName = Wide(index.name.c_str());
                if (!onlyIndex.empty() && !EqualNoCase(indexName, onlyIndex))
                {
                    continue;
                }
                std::vector<std::u16string> columns;
                bool expression = false;
                Statement info(*m_db, "SELECT name FROM pragma_index_info(?1) ORDER BY seqno");
                sqlite3_bind_text(info.get(), 1, index.name.c_str(), static_cast<int>(index.name.size()),
                                  SQLITE_TRANSIENT);
                while (info.Step())
                {
                    const char* column = reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 0));
                    // SQLite gives a null name for an index part that is not a plain column; one
                    // such part drops the whole index from the result, not just that part.
                    expression = expression || !column;
                    columns.push_back(Wide(column));
                }
                if (expression)
                {
                    continue; // an index over expressions names no columns to report
                }
                for (size_t i = 0; i < columns.size(); ++i)
                {
                    // An index on (a, b) yields two rows with the same index name and the
                    // positions 1 and 2; the order comes from seqno.
                    out.rows.push_back({NullVariant(), NullVariant(), TextVariant(table), NullVariant(),
                                        NullVariant(), TextVariant(indexName), _variant_t(index.primary),
                                        _variant_t(index.unique), _variant_t(static_cast<int>(i + 1)),
                                        TextVariant(columns[i])});
                }
            }
        }
        return out;
    }

    // SQLite does not nest BEGIN, so level 1 opens the real transaction and deeper levels are
    // savepoints: level 2 runs SAVEPOINT ado_level_2. Commit and rollback must be given the level
    // used here, since the savepoint name is built from it.
    void BeginTrans(int32_t level) override
    {
        Exec(level == 1 ? "BEGIN" : "SAVEPOINT ado_level_" + std::to_string(level));
    }

    // Releasing a savepoint merges its changes into the level around it; they become permanent
    // only with the COMMIT of level 1.
    void CommitTrans(int32_t level) override
    {
        Exec(level == 1 ? "COMMIT" : "RELEASE ado_level_" + std::to_string(level));
    }

    void RollbackTrans(int32_t level) override
    {
        if (level == 1)
        {
            Exec("ROLLBACK");
            return;
        }
        std::string name = "ado_level_" + std::to_string(level);
        // ROLLBACK TO undoes the work but leaves the savepoint open, so the RELEASE after it is
        // needed to close the level.
        Exec("ROLLBACK TO " + name);
        Exec("RELEASE " + name);
    }

private:
    // For statements without parameters or results; a failure is raised at once while the
    // connection still holds its message.
    void Exec(const std::string& sql)
    {
        if (sqlite3_exec(m_db->get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        {
            m_db->Raise();
        }
    }

    // Tables and views in name order, optionally only the one named (without case).
    std::vector<std::pair<std::u16string, std::string>> Tables(const std::u16string& only)
    {
        std::vector<std::pair<std::u16string, std::string>> tables;
        // The underscore is a wildcard in LIKE, so it is escaped to match SQLite's own sqlite_
        // names and not, say, a table called sqliteXlog. NOCASE ignores case for ASCII letters
        // only.
        Statement list(*m_db,
                       "SELECT name, type FROM sqlite_master WHERE type IN ('table', 'view') AND name NOT "
                       "LIKE 'sqlite\\_%' ESCAPE '\\' AND (?1 IS NULL OR name = ?1 COLLATE NOCASE) ORDER BY "
                       "name");
        // When no name is given, ?1 stays unbound, which SQLite treats as NULL, and the condition
        // lets every table and view through.
        if (!only.empty())
        {
            std::string name = Utf8(only);
            sqlite3_bind_text(list.get(), 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
        }
        while (list.Step())
        {
            tables.emplace_back(Wide(reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 0))),
                                reinterpret_cast<const char*>(sqlite3_column_text(list.get(), 1)));
        }
        return tables;
    }

    std::shared_ptr<Database> m_db;
};
} // namespace

// Takes over the connection, even on failure: if the probe in the constructor throws, the Database
// already built closes it, so the caller must not close it again.
std::unique_ptr<Provider> MakeSqliteProvider(sqlite3* db, int32_t commandTimeout)
{
    return std::make_unique<SqliteProvider>(db, commandTimeout);
}
} // namespace ado_detail
