// Value forms: declared types, decimals held exactly (a 96-bit magnitude and a
// scale), date texts, and VARIANT conversions. Nothing here touches a
// database; the providers call these on the way in and out.
#include "values.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "codepage.h"

namespace ado_detail
{
namespace
{
using u128 = unsigned __int128;
// Twelve bytes hold the digits of a DECIMAL, so this is the largest magnitude, 2^96 - 1. Working
// values are 128 bits wide, which lets a result pass the limit first and be tested against it
// afterwards.
constexpr u128 kMaxMagnitude = (u128(1) << 96) - 1;

// Changes the bytes a to z only, whatever the locale, so other bytes pass through as they are.
std::string Upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
    {
        if (c >= 'a' && c <= 'z')
        {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

// The result is a view into the caller's text, not a copy, so that text has to outlive it.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    {
        s.remove_suffix(1);
    }
    return s;
}

// Hi32 holds the bits above the 64 of Lo64; sign and scale play no part here.
u128 Magnitude(const DECIMAL& d)
{
    return (u128(d.Hi32) << 64) | d.Lo64;
}

// Bits above the 96th are cut off without notice, so a caller whose value may be larger has to
// compare it with kMaxMagnitude first, as DecimalToCurrency does.
void SetMagnitude(DECIMAL& d, u128 m)
{
    d.Lo64 = static_cast<uint64_t>(m);
    d.Hi32 = static_cast<uint32_t>(m >> 64);
}

u128 Pow10(unsigned n)
{
    u128 p = 1;
    while (n--)
    {
        p *= 10;
    }
    return p;
}

// Rounds the magnitude to `scale` decimals, half away from zero.
bool Rescale(const DECIMAL& d, unsigned scale, u128& out)
{
    u128 m = Magnitude(d);
    // Fewer decimals: 2.345 is 2345 at scale 3, and for scale 2 the divisor is 10, giving 234
    // remainder 5; twice 5 reaches 10, so the result is 235. The sign is not looked at, which is
    // why negative values round away from zero too.
    if (d.scale > scale)
    {
        u128 div = Pow10(d.scale - scale);
        u128 q = m / div, r = m % div;
        out = q + (r * 2 >= div ? 1 : 0);
        return true;
    }
    u128 mul = Pow10(scale - d.scale);
    // The division tests for overflow of 128 bits before the multiplication happens. A result that
    // passes may still be wider than 96 bits, so callers check their own limit.
    if (m != 0 && m > (~u128(0)) / mul)
    {
        return false;
    }
    out = m * mul;
    return true;
}
} // namespace

DeclaredType MapDeclaredType(std::string_view declared)
{
    std::string text = Upper(Trim(declared));
    std::string name = text;
    uint32_t length = 0;
    bool lengthGiven = false;
    size_t open = text.find('(');
    // The part before the parenthesis is the name and the part inside may be a length: "text (32)"
    // gives TEXT and 32. Without a closing parenthesis the rest of the text counts as the inside.
    if (open != std::string::npos)
    {
        name = std::string(Trim(std::string_view(text).substr(0, open)));
        size_t close = text.find(')', open);
        std::string_view inner = Trim(std::string_view(text).substr(
            open + 1, close == std::string::npos ? std::string::npos : close - open - 1));
        // Nine digits at most keep the number within 32 bits. The inside of "DECIMAL(12,2)" has a
        // comma, so it gives no length and the type is still found by its name.
        if (!inner.empty() && inner.size() <= 9 &&
            inner.find_first_not_of("0123456789") == std::string_view::npos)
        {
            length = static_cast<uint32_t>(std::strtoul(std::string(inner).c_str(), nullptr, 10));
            lengthGiven = true;
        }
    }
    struct Entry
    {
        const char* name;
        DataTypeEnum type;
    };
    static const Entry table[] = {
        {"INTEGER", adInteger},      {"INT", adInteger},       {"LONG", adInteger},
        {"SMALLINT", adSmallInt},    {"SHORT", adSmallInt},    {"TINYINT", adUnsignedTinyInt},
        {"BYTE", adUnsignedTinyInt}, {"BIT", adBoolean},       {"BOOLEAN", adBoolean},
        {"YESNO", adBoolean},        {"BIGINT", adBigInt},     {"SINGLE", adSingle},
        {"REAL4", adSingle},         {"DOUBLE", adDouble},     {"FLOAT", adDouble},
        {"REAL", adDouble},          {"DATETIME", adDate},     {"DATE", adDate},
        {"TIMESTAMP", adDate},       {"TEXT", adWChar},        {"VARCHAR", adWChar},
        {"CHAR", adWChar},           {"MEMO", adWChar},        {"LONGTEXT", adWChar},
        {"BLOB", adBinary},          {"LONGBINARY", adBinary}, {"OLE", adBinary},
        {"DECIMAL", adNumeric},      {"NUMERIC", adNumeric},   {"CURRENCY", adCurrency},
        {"MONEY", adCurrency},       {"GUID", adGUID},
    };
    // The whole name has to match an entry; a name that matches none falls through to the end and
    // becomes text without a length.
    for (const Entry& e : table)
    {
        if (name == e.name)
        {
            if (e.type == adBoolean)
            {
                // A boolean reports a length of 2 although it is no text column; the schema tests
                // expect that figure.
                return {adBoolean, 2, true};
            }
            if (e.type == adWChar)
            {
                // Only these three names keep their declared length. MEMO and LONGTEXT report 0
                // even when a number was given.
                bool sized = lengthGiven && (name == "TEXT" || name == "VARCHAR" || name == "CHAR");
                return {adWChar, sized ? length : 0, true};
            }
            return {e.type, 0, false};
        }
    }
    return {adWChar, 0, true};
}

// Digits are gathered into one whole number while scale counts those after the point; the exponent
// then only shifts scale. "1.5e3" gives 15 at scale 1, then scale -2, and is brought back to 1500
// at scale 0. `out` is written on success only.
bool ParseDecimal(std::string_view text, DECIMAL& out)
{
    text = Trim(text);
    DECIMAL d{};
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    {
        d.sign = text[i] == '-' ? DECIMAL_NEG : 0;
        ++i;
    }
    u128 m = 0;
    int scale = 0;
    bool digits = false, point = false;
    for (; i < text.size(); ++i)
    {
        char c = text[i];
        if (c >= '0' && c <= '9')
        {
            digits = true;
            if (m > kMaxMagnitude / 10)
            {
                // Once the magnitude is this large, a further decimal costs only precision and is
                // skipped without raising scale. Dropping a digit before the point would change
                // the size of the number, so that is refused.
                if (point)
                {
                    continue; // further decimals cannot be held; they are dropped
                }
                return false;
            }
            m = m * 10 + static_cast<unsigned>(c - '0');
            if (point)
            {
                ++scale;
            }
        }
        else if (c == '.' && !point)
        {
            point = true;
        }
        else
        {
            break;
        }
    }
    if (!digits)
    {
        return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        {
            negative = text[i] == '-';
            ++i;
        }
        int exponent = 0;
        bool expDigits = false;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        {
            expDigits = true;
            // The cap keeps a long run of exponent digits from overflowing the int.
            exponent = std::min(exponent * 10 + (text[i] - '0'), 1000);
            ++i;
        }
        if (!expDigits)
        {
            return false;
        }
        scale += negative ? exponent : -exponent;
    }
    if (i != text.size())
    {
        return false;
    }
    // A DECIMAL has no negative scale, so the missing zeros are multiplied in. A zero magnitude
    // passes this loop whatever the exponent.
    while (scale < 0)
    {
        if (m > kMaxMagnitude / 10)
        {
            return false;
        }
        m *= 10;
        ++scale;
    }
    // Decimals past the 28th are cut, not rounded: "25e-30" goes from 25 at scale 30 to 0 at scale
    // 28.
    while (scale > 28)
    {
        m /= 10;
        --scale;
    }
    d.scale = static_cast<uint8_t>(scale);
    SetMagnitude(d, m);
    // Zero carries no sign, so "-0.00" is later written as "0.00".
    if (m == 0)
    {
        d.sign = 0;
    }
    out = d;
    return true;
}

std::string DecimalText(const DECIMAL& d)
{
    u128 m = Magnitude(d);
    std::string digits;
    // The loop runs at least once, so that zero still gives the digit 0.
    do
    {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m);
    if (d.scale > 0)
    {
        // There must be one digit more than the scale, or nothing would stand before the point: 5
        // at scale 2 is padded to 005 and becomes 0.05.
        while (digits.size() <= d.scale)
        {
            digits.insert(digits.begin(), '0');
        }
        digits.insert(digits.end() - d.scale, '.');
    }
    if (d.sign & DECIMAL_NEG)
    {
        digits.insert(digits.begin(), '-');
    }
    return digits;
}

DECIMAL DecimalFromInt(int64_t value)
{
    DECIMAL d{};
    // Negating in unsigned arithmetic gives the right magnitude for the lowest int64 too, which
    // has no positive counterpart.
    uint64_t m = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    d.Lo64 = m;
    d.sign = value < 0 ? DECIMAL_NEG : 0;
    return d;
}

bool DecimalFromDouble(double value, DECIMAL& out)
{
    if (!std::isfinite(value))
    {
        return false;
    }
    char text[64];
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 becomes 0.3. The format may produce
    // an exponent, which ParseDecimal reads; it also refuses values too large for a DECIMAL.
    std::snprintf(text, sizeof text, "%.15g", value);
    return ParseDecimal(text, out);
}

bool DecimalToInt64(const DECIMAL& d, int64_t& out)
{
    u128 m;
    if (!Rescale(d, 0, m))
    {
        return false;
    }
    bool negative = d.sign & DECIMAL_NEG;
    // The negative range reaches one further, to 2^63, so the limit depends on the sign.
    if (m > (negative ? u128(1) << 63 : (u128(1) << 63) - 1))
    {
        return false;
    }
    out = negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(m)) : static_cast<int64_t>(m);
    return true;
}

// Scaling to four decimals and then reading the magnitude as a whole number gives ten-thousandths:
// 123.45 is 12345 at scale 2 and becomes 1234500. `scaled` starts as a copy of `d` to keep its
// sign.
bool DecimalToCurrency(const DECIMAL& d, int64_t& out)
{
    DECIMAL scaled = d;
    u128 m;
    if (!Rescale(d, 4, m))
    {
        return false;
    }
    scaled.scale = 0;
    if (m > kMaxMagnitude)
    {
        return false;
    }
    SetMagnitude(scaled, m);
    return DecimalToInt64(scaled, out);
}

std::string CurrencyText(int64_t tenThousandths)
{
    DECIMAL d = DecimalFromInt(tenThousandths);
    d.scale = 4;
    return DecimalText(d);
}

bool ParseDateText(std::string_view text, DATE& out)
{
    std::string s(Trim(text));
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
    int used = 0;
    char sep1 = 0, sep2 = 0;
    // `used` receives the number of characters read, so that the rest can be examined below. Both
    // separators must be the same: "2009-06/18" is refused.
    if (std::sscanf(s.c_str(), "%4u%c%2u%c%2u%n", &y, &sep1, &mo, &sep2, &d, &used) != 5 || sep1 != sep2 ||
        (sep1 != '-' && sep1 != '/'))
    {
        return false;
    }
    size_t pos = static_cast<size_t>(used);
    if (pos < s.size() && (s[pos] == ' ' || s[pos] == 'T'))
    {
        int more = 0;
        std::string rest = s.substr(pos + 1);
        if (std::sscanf(rest.c_str(), "%2u:%2u:%2u%n", &h, &mi, &se, &more) == 3)
        {
        }
        else if (std::sscanf(rest.c_str(), "%2u:%2u%n", &h, &mi, &more) == 2)
        {
            se = 0;
        }
        else
        {
            return false;
        }
        pos += 1 + static_cast<size_t>(more);
        if (pos < s.size() && s[pos] == '.')
        {
            ++pos;
            // The fraction is stepped over without being kept, so "15:33:25.750" reads as
            // 15:33:25.
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')
            {
                ++pos;
            }
        }
    }
    // Leftover characters refuse the whole text. "15:33:" is read as hours and minutes and then
    // fails here on its last colon.
    if (pos != s.size())
    {
        return false;
    }
    SYSTEMTIME st{};
    st.wYear = static_cast<uint16_t>(y);
    st.wMonth = static_cast<uint16_t>(mo);
    st.wDay = static_cast<uint16_t>(d);
    st.wHour = static_cast<uint16_t>(h);
    st.wMinute = static_cast<uint16_t>(mi);
    st.wSecond = static_cast<uint16_t>(se);
    // Month, day and hour are not range-checked above; whether they form a date is left to this
    // call.
    return SystemTimeToVariantTime(&st, &out) != 0;
}

std::string DateText(DATE date)
{
    SYSTEMTIME st;
    if (!VariantTimeToSystemTime(date, &st))
    {
        return {};
    }
    char text[80];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond);
    return text;
}

bool VariantToInt64(const VARIANT& v, int64_t& out, HRESULT& why)
{
    // Set first as the usual reason; the branches below replace it when the value is a number that
    // does not fit.
    why = DISP_E_TYPEMISMATCH;
    switch (v.vt)
    {
    case VT_I2:
        out = v.iVal;
        return true;
    case VT_I4:
    case VT_INT:
        out = v.lVal;
        return true;
    case VT_UI1:
        out = v.bVal;
        return true;
    case VT_UI2:
        out = v.uiVal;
        return true;
    case VT_UI4:
    case VT_UINT:
        out = v.ulVal;
        return true;
    case VT_I8:
        out = v.llVal;
        return true;
    case VT_BOOL:
        // True is -1, the value of VARIANT_TRUE, and not 1.
        out = v.boolVal ? -1 : 0;
        return true;
    case VT_R4:
    case VT_R8:
    {
        double d = v.vt == VT_R4 ? v.fltVal : v.dblVal;
        // The bound lies a little below 2^63, about 9.223e18, so llround cannot leave the int64
        // range.
        if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
        {
            why = DISP_E_OVERFLOW;
            return false;
        }
        out = std::llround(d);
        return true;
    }
    case VT_CY:
        // Half a unit is added away from zero before the division cuts: 125000, which is 12.5,
        // becomes 13, and -25000 becomes -3.
        out = (v.cyVal.int64 >= 0 ? v.cyVal.int64 + 5000 : v.cyVal.int64 - 5000) / 10000;
        return true;
    case VT_DECIMAL:
        if (!DecimalToInt64(v.decVal, out))
        {
            why = DISP_E_OVERFLOW;
            return false;
        }
        return true;
    case VT_BSTR:
    {
        DECIMAL d;
        if (!ParseDecimal(SysStringToGbk(v.bstrVal), d))
        {
            return false;
        }
        if (!DecimalToInt64(d, out))
        {
            why = DISP_E_OVERFLOW;
            return false;
        }
        return true;
    }
    default:
        return false;
    }
}

bool VariantToDecimal(const VARIANT& v, DECIMAL& out)
{
    switch (v.vt)
    {
    case VT_DECIMAL:
        out = v.decVal;
        return true;
    case VT_CY:
        out = DecimalFromInt(v.cyVal.int64);
        // The integer already counts ten-thousandths, so setting the scale makes it exact without
        // any arithmetic.
        out.scale = 4;
        return true;
    case VT_R4:
        return DecimalFromDouble(v.fltVal, out);
    case VT_R8:
        return DecimalFromDouble(v.dblVal, out);
    case VT_BSTR:
        return ParseDecimal(SysStringToGbk(v.bstrVal), out);
    default:
    {
        int64_t i;
        HRESULT why;
        if (!VariantToInt64(v, i, why))
        {
            return false;
        }
        out = DecimalFromInt(i);
        return true;
    }
    }
}

bool VariantToDouble(const VARIANT& v, double& out)
{
    switch (v.vt)
    {
    case VT_R4:
        out = v.fltVal;
        return true;
    case VT_R8:
        out = v.dblVal;
        return true;
    case VT_BSTR:
    {
        std::string s(Trim(SysStringToGbk(v.bstrVal)));
        if (s.empty())
        {
            return false;
        }
        char* end = nullptr;
        errno = 0;
        out = std::strtod(s.c_str(), &end);
        // The whole text has to be used up, and a value out of range, or one that reads as
        // infinity or NaN, is refused.
        return end && *end == '\0' && errno != ERANGE && std::isfinite(out);
    }
    case VT_DECIMAL:
        // Going through the exact text lets strtod choose the nearest double in one rounding.
        out = std::strtod(DecimalText(v.decVal).c_str(), nullptr);
        return true;
    case VT_CY:
        out = static_cast<double>(v.cyVal.int64) / 10000.0;
        return true;
    default:
    {
        int64_t i;
        HRESULT why;
        if (!VariantToInt64(v, i, why))
        {
            return false;
        }
        out = static_cast<double>(i);
        return true;
    }
    }
}

bool VariantToBool(const VARIANT& v, bool& out)
{
    if (v.vt == VT_BSTR)
    {
        std::string s = Upper(Trim(SysStringToGbk(v.bstrVal)));
        if (s == "TRUE" || s == "YES" || s == "ON")
        {
            out = true;
            return true;
        }
        if (s == "FALSE" || s == "NO" || s == "OFF")
        {
            out = false;
            return true;
        }
    }
    if (v.vt == VT_BOOL)
    {
        out = v.boolVal != 0;
        return true;
    }
    // Other texts and the numeric types are judged as numbers, so "0" is false, "-1" is true and a
    // word not listed above fails.
    double d;
    if (!VariantToDouble(v, d))
    {
        return false;
    }
    out = d != 0;
    return true;
}

bool VariantToDate(const VARIANT& v, DATE& out)
{
    switch (v.vt)
    {
    case VT_DATE:
    // A DATE is itself a double counting days, so both types are read through the same member.
    case VT_R8:
        out = v.dblVal;
        return true;
    case VT_R4:
        out = v.fltVal;
        return true;
    case VT_I2:
        out = v.iVal;
        return true;
    case VT_I4:
        out = v.lVal;
        return true;
    case VT_BSTR:
        return ParseDateText(SysStringToGbk(v.bstrVal), out);
    default:
        return false;
    }
}

bool VariantToText(const VARIANT& v, std::string& utf8)
{
    char text[64];
    switch (v.vt)
    {
    case VT_BSTR:
        // A null BSTR stands for an empty text. The length comes from the BSTR and not from a
        // terminator, so zeros inside the text do not end it.
        utf8 =
            codepage::Utf16ToUtf8(std::u16string_view(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal)));
        return true;
    case VT_R4:
    case VT_R8:
        std::snprintf(text, sizeof text, "%.15g", v.vt == VT_R4 ? v.fltVal : v.dblVal);
        utf8 = text;
        return true;
    case VT_BOOL:
        utf8 = v.boolVal ? "True" : "False";
        return true;
    case VT_DATE:
        utf8 = DateText(v.date);
        // DateText answers an empty text for a date it cannot convert, which is a failure here.
        return !utf8.empty();
    case VT_DECIMAL:
        utf8 = DecimalText(v.decVal);
        return true;
    case VT_CY:
        utf8 = CurrencyText(v.cyVal.int64);
        return true;
    default:
    {
        int64_t i;
        HRESULT why;
        if (!VariantToInt64(v, i, why))
        {
            return false;
        }
        utf8 = std::to_string(i);
        return true;
    }
    }
}
} // namespace ado_detail
