// The printf engine: Windows C runtime format forms, narrow (GBK) and wide
// (UTF-16) output.
//
// Differences from the C library's printf that callers rely on:
// - %I64, %I32 and %I (pointer-sized, 64 bits here) length prefixes; %w as %l.
// - In a wide format %s/%c are wide and %hs/%hc narrow; %S/%C take the other
//   width than %s/%c. Text of the other width converts through the code page.
// - %p prints the pointer as 16 upper-case hex digits without a prefix.
// - %n is refused: the whole call fails rather than writing through an
//   argument.
// - Neither a precision nor a short buffer cuts a double-byte GBK character
//   or a surrogate pair in half.
// - Width and precision cost no memory: padding is counted, not built.
#include "qfxformat_engine.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "codepage.h"

namespace qfxformat
{
namespace
{
// Whether the last unit of text[0..n) is the first half of a character.
bool EndsOnSplitCharacter(const char* text, size_t n)
{
    return codepage::IsDBCSLeadByte(static_cast<unsigned char>(text[n - 1])) &&
           codepage::CharStart(std::string_view(text, n), n - 1) == n - 1;
}

bool EndsOnSplitCharacter(const char16_t* text, size_t n)
{
    return text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF;
}

// Whether any of the n bytes at s is 0x80 or above, eight at a time.
bool HasHighByte(const char* s, size_t n)
{
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
    {
        uint64_t word;
        std::memcpy(&word, s + i, sizeof word);
        if (word & kHigh)
            return true;
    }
    for (; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) & 0x80)
            return true;
    return false;
}

template <class Ch> class Sink
{
public:
    Sink(Ch* buf, size_t size) : m_buf(size > 0 ? buf : nullptr), m_room(size > 0 ? size - 1 : 0) {}

    void put(Ch c) { fill(c, 1); }

    void fill(Ch c, size_t n)
    {
        size_t w = n < m_room - m_pos ? n : m_room - m_pos;
        for (size_t i = 0; i < w; ++i)
            m_buf[m_pos + i] = c;
        m_pos += w;
        add(n);
    }

    template <class Src> void write(const Src* s, size_t n)
    {
        size_t w = n < m_room - m_pos ? n : m_room - m_pos;
        if constexpr (std::is_same_v<Src, Ch>)
        {
            if (w)
                std::memcpy(m_buf + m_pos, s, w * sizeof(Ch));
        }
        else
            for (size_t i = 0; i < w; ++i)
                m_buf[m_pos + i] = static_cast<Ch>(s[i]);
        m_pos += w;
        add(n);
    }

    // Units that can still be stored, and the n units just stored at
    // next() by the caller, who checked they fit.
    size_t roomLeft() const { return m_room - m_pos; }
    Ch* next() const { return m_buf + m_pos; }
    void stored(size_t n)
    {
        m_pos += n;
        add(n);
    }

    int finish()
    {
        if (m_buf)
        {
            // A cut never leaves half a character behind.
            if (m_total > m_pos && m_pos > 0 && EndsOnSplitCharacter(m_buf, m_pos))
                --m_pos;
            m_buf[m_pos] = Ch(0);
        }
        return m_total > static_cast<size_t>(INT_MAX) ? -1 : static_cast<int>(m_total);
    }

    void fail()
    {
        if (m_buf)
            m_buf[0] = Ch(0);
    }

private:
    void add(size_t n) { m_total = n > SIZE_MAX - m_total ? SIZE_MAX : m_total + n; }

    Ch* m_buf;
    size_t m_room;
    size_t m_pos = 0;
    size_t m_total = 0;
};

enum class Length
{
    None,
    hh,
    h,
    l,
    ll,
    L,
    j,
    z,
    t,
    w,
    I,
    I32,
    I64,
};

struct Spec
{
    bool minus = false;
    bool plus = false;
    bool space = false;
    bool hash = false;
    bool zero = false;
    long long width = 0;
    long long precision = -1; // -1: none
    Length length = Length::None;
    char conv = 0;
};

// Writes field text of n units with the spec's width, right-justified with
// spaces unless '-' is given.
template <class Ch, class Src> void PutPadded(Sink<Ch>& out, const Spec& spec, const Src* text, size_t n)
{
    size_t width = static_cast<size_t>(spec.width);
    size_t pad = width > n ? width - n : 0;
    if (!spec.minus)
        out.fill(Ch(' '), pad);
    out.write(text, n);
    if (spec.minus)
        out.fill(Ch(' '), pad);
}

constexpr size_t kDigitRoom = 24;

constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                          "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                          "8081828384858687888990919293949596979899";

// The decimal digits of m, none for 0, ending at the end of digits[];
// answers their count. Two digits per division.
size_t SpellDecimal(uint64_t m, char (&digits)[kDigitRoom])
{
    size_t nd = 0;
    while (m >= 100)
    {
        const unsigned r = unsigned(m % 100);
        m /= 100;
        digits[kDigitRoom - 1 - nd++] = kPairs[2 * r + 1];
        digits[kDigitRoom - 1 - nd++] = kPairs[2 * r];
    }
    if (m >= 10)
    {
        digits[kDigitRoom - 1 - nd++] = kPairs[2 * m + 1];
        digits[kDigitRoom - 1 - nd++] = kPairs[2 * m];
    }
    else if (m != 0)
        digits[kDigitRoom - 1 - nd++] = char('0' + m);
    return nd;
}

// %d/%i/%u of an int without flags, width, precision or length: the digits
// of the general path with no padding to work out.
template <class Ch, class Src> void FormatPlainDecimal(Sink<Ch>& out, bool isSigned, Src& args)
{
    const uint64_t bits = args.nextInteger(isSigned ? IntArg::Int : IntArg::UInt);
    const int64_t value = static_cast<int64_t>(bits);
    const bool negative = isSigned && value < 0;
    const uint64_t magnitude = negative ? 0 - bits : bits;
    char digits[kDigitRoom];
    size_t nd = SpellDecimal(magnitude, digits);
    if (nd == 0)
        digits[kDigitRoom - 1 - nd++] = '0';
    if (negative)
        digits[kDigitRoom - 1 - nd++] = '-';
    out.write(digits + kDigitRoom - nd, nd);
}

// The digits of m (at least one) at p, as SpellDecimal spells them;
// answers the end. The caller has room for 20.
char* PutDecimal(char* p, uint64_t m)
{
    size_t nd = 1;
    for (uint64_t rest = m; rest >= 10 && nd < 20; rest /= 10)
        ++nd;
    char* at = p + nd;
    while (m >= 100)
    {
        const unsigned r = unsigned(m % 100);
        m /= 100;
        *--at = kPairs[2 * r + 1];
        *--at = kPairs[2 * r];
    }
    if (m >= 10)
    {
        *--at = kPairs[2 * m + 1];
        *--at = kPairs[2 * m];
    }
    else
        *--at = char('0' + m);
    return p + nd;
}

IntArg IntKind(Length length, bool isSigned)
{
    switch (length)
    {
    case Length::l:
    case Length::w:
        return isSigned ? IntArg::Long : IntArg::ULong;
    case Length::ll:
    case Length::L:
    case Length::I64:
        return isSigned ? IntArg::LongLong : IntArg::ULongLong;
    case Length::j:
        return isSigned ? IntArg::IntMax : IntArg::UIntMax;
    case Length::z:
    case Length::t:
    case Length::I:
        return isSigned ? IntArg::PtrDiff : IntArg::Size;
    default:
        return isSigned ? IntArg::Int : IntArg::UInt;
    }
}

template <class Ch, class Src> void FormatInteger(Sink<Ch>& out, const Spec& spec, Src& args)
{
    const bool isSigned = spec.conv == 'd' || spec.conv == 'i';
    uint64_t bits = args.nextInteger(IntKind(spec.length, isSigned));
    bool negative = false;
    uint64_t magnitude;
    if (isSigned)
    {
        int64_t v = static_cast<int64_t>(bits);
        if (spec.length == Length::hh)
            v = static_cast<signed char>(v);
        else if (spec.length == Length::h)
            v = static_cast<short>(v);
        negative = v < 0;
        magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    }
    else
    {
        magnitude = bits;
        if (spec.length == Length::hh)
            magnitude = static_cast<unsigned char>(magnitude);
        else if (spec.length == Length::h)
            magnitude = static_cast<unsigned short>(magnitude);
    }

    unsigned base = 10;
    const char* digitSet = "0123456789abcdef";
    if (spec.conv == 'o')
        base = 8;
    else if (spec.conv == 'x')
        base = 16;
    else if (spec.conv == 'X')
    {
        base = 16;
        digitSet = "0123456789ABCDEF";
    }

    char digits[kDigitRoom];
    size_t nd = 0;
    // Each base with its own constant divisor: the compiler turns those into
    // multiplications and shifts instead of a 64-bit division per digit.
    const auto spell = [&](auto radix)
    {
        for (uint64_t m = magnitude; m != 0; m /= radix)
            digits[sizeof(digits) - 1 - nd++] = digitSet[m % radix];
    };
    if (base == 10)
        nd = SpellDecimal(magnitude, digits);
    else if (base == 16)
        spell(std::integral_constant<uint64_t, 16>());
    else
        spell(std::integral_constant<uint64_t, 8>());
    const char* first = digits + sizeof(digits) - nd;

    // Precision is the minimum digit count; 0 with a zero value prints none.
    size_t zeros = 0;
    if (spec.precision >= 0)
    {
        if (static_cast<unsigned long long>(spec.precision) > nd)
            zeros = static_cast<size_t>(spec.precision) - nd;
    }
    else if (nd == 0)
        zeros = 1;
    if (spec.conv == 'o' && spec.hash && zeros == 0 && (nd == 0 || first[0] != '0'))
        zeros = 1;

    char prefix[3];
    size_t np = 0;
    if (isSigned)
    {
        if (negative)
            prefix[np++] = '-';
        else if (spec.plus)
            prefix[np++] = '+';
        else if (spec.space)
            prefix[np++] = ' ';
    }
    if (base == 16 && spec.hash && magnitude != 0)
    {
        prefix[np++] = '0';
        prefix[np++] = spec.conv;
    }

    size_t len = np + zeros + nd;
    size_t width = static_cast<size_t>(spec.width);
    size_t pad = width > len ? width - len : 0;
    if (spec.minus)
    {
        out.write(prefix, np);
        out.fill(Ch('0'), zeros);
        out.write(first, nd);
        out.fill(Ch(' '), pad);
    }
    else if (spec.zero && spec.precision < 0)
    {
        out.write(prefix, np);
        out.fill(Ch('0'), zeros + pad);
        out.write(first, nd);
    }
    else
    {
        out.fill(Ch(' '), pad);
        out.write(prefix, np);
        out.fill(Ch('0'), zeros);
        out.write(first, nd);
    }
}

template <class Ch, class Src> void FormatPointer(Sink<Ch>& out, const Spec& spec, Src& args)
{
    uintptr_t v = reinterpret_cast<uintptr_t>(args.nextPointer());
    char text[2 * sizeof(uintptr_t)];
    for (size_t i = 0; i < sizeof(text); ++i)
        text[sizeof(text) - 1 - i] = "0123456789ABCDEF"[(v >> (4 * i)) & 0xF];
    PutPadded(out, spec, text, sizeof(text));
}

// Digits beyond this precision are zeros for every double and long double
// (their exact decimal expansions end before), so larger precisions are
// produced from this one plus zeros, without a buffer of that size.
constexpr long long kDoublePrecisionCap = 1100;
constexpr long long kLongDoublePrecisionCap = 16500;

template <class Ch, class Src> void FormatFloat(Sink<Ch>& out, const Spec& spec, Src& args)
{
    const bool isLong = spec.length == Length::L;
    const long long cap = isLong ? kLongDoublePrecisionCap : kDoublePrecisionCap;
    long long precision = spec.precision;
    size_t extraZeros = 0;
    if (precision > cap)
    {
        extraZeros = static_cast<size_t>(precision - cap);
        precision = cap;
    }

    char cfmt[16];
    size_t k = 0;
    cfmt[k++] = '%';
    if (spec.plus)
        cfmt[k++] = '+';
    if (spec.space)
        cfmt[k++] = ' ';
    if (spec.hash)
        cfmt[k++] = '#';
    if (precision >= 0)
    {
        cfmt[k++] = '.';
        cfmt[k++] = '*';
    }
    if (isLong)
        cfmt[k++] = 'L';
    cfmt[k++] = spec.conv;
    cfmt[k] = '\0';

    char small[128];
    std::string big;
    const char* text = small;
    int n;
    const int prec = static_cast<int>(precision);
    if (isLong)
    {
        long double v = args.nextLongDouble();
        n = precision >= 0 ? snprintf(small, sizeof(small), cfmt, prec, v)
                           : snprintf(small, sizeof(small), cfmt, v);
        if (n >= static_cast<int>(sizeof(small)))
        {
            big.resize(static_cast<size_t>(n) + 1);
            n = precision >= 0 ? snprintf(big.data(), big.size(), cfmt, prec, v)
                               : snprintf(big.data(), big.size(), cfmt, v);
            text = big.data();
        }
    }
    else
    {
        double v = args.nextDouble();
        n = precision >= 0 ? snprintf(small, sizeof(small), cfmt, prec, v)
                           : snprintf(small, sizeof(small), cfmt, v);
        if (n >= static_cast<int>(sizeof(small)))
        {
            big.resize(static_cast<size_t>(n) + 1);
            n = precision >= 0 ? snprintf(big.data(), big.size(), cfmt, prec, v)
                               : snprintf(big.data(), big.size(), cfmt, v);
            text = big.data();
        }
    }
    if (n < 0)
        n = 0;
    const size_t len = static_cast<size_t>(n);

    // Sign and hex prefix stay in front of zero padding.
    size_t lead = 0;
    if (len > 0 && (text[0] == '-' || text[0] == '+' || text[0] == ' '))
        lead = 1;
    const bool hex = spec.conv == 'a' || spec.conv == 'A';
    if (hex && len >= lead + 2 && text[lead] == '0' && (text[lead + 1] == 'x' || text[lead + 1] == 'X'))
        lead += 2;
    const bool finite = len > lead && text[lead] >= '0' && text[lead] <= '9';

    // Zeros beyond the capped precision go before the exponent, if any. %g
    // without '#' strips trailing zeros, so it needs none.
    size_t split = len;
    if (!finite || ((spec.conv == 'g' || spec.conv == 'G') && !spec.hash))
        extraZeros = 0;
    else if (spec.conv != 'f' && spec.conv != 'F')
    {
        const char mark1 = hex ? 'p' : 'e';
        const char mark2 = hex ? 'P' : 'E';
        for (size_t i = lead; i < len; ++i)
            if (text[i] == mark1 || text[i] == mark2)
            {
                split = i;
                break;
            }
    }

    const size_t total = len + extraZeros;
    const size_t width = static_cast<size_t>(spec.width);
    const size_t pad = width > total ? width - total : 0;
    if (!spec.minus && !(spec.zero && finite))
        out.fill(Ch(' '), pad);
    out.write(text, lead);
    if (!spec.minus && spec.zero && finite)
        out.fill(Ch('0'), pad);
    out.write(text + lead, split - lead);
    out.fill(Ch('0'), extraZeros);
    out.write(text + split, len - split);
    if (spec.minus)
        out.fill(Ch(' '), pad);
}

// Bytes of a narrow text that a precision of max bytes allows without
// cutting a double-byte character; reads no byte at or past max.
size_t NarrowPrefixBytes(const char* s, size_t max)
{
    // Without a precision the whole text is taken: its C length.
    if (max == SIZE_MAX)
        return std::strlen(s);
    size_t i = 0;
    while (i < max && s[i] != '\0')
    {
        if (codepage::IsDBCSLeadByte(static_cast<unsigned char>(s[i])))
        {
            if (i + 1 >= max)
                break;
            i += s[i + 1] != '\0' ? 2 : 1;
        }
        else
            ++i;
    }
    return i;
}

// Bytes of a narrow text that hold its first max characters.
size_t NarrowPrefixChars(const char* s, size_t max)
{
    size_t i = 0;
    for (size_t c = 0; c < max && s[i] != '\0'; ++c)
        i += codepage::IsDBCSLeadByte(static_cast<unsigned char>(s[i])) && s[i + 1] != '\0' ? 2 : 1;
    return i;
}

// Units of a wide text up to its terminator or max, without a surrogate
// pair cut at max.
size_t WideLength(const char16_t* s, size_t max)
{
    size_t n = 0;
    while (n < max && s[n] != u'\0')
        ++n;
    if (n == max && n > 0 && EndsOnSplitCharacter(s, n))
        --n;
    return n;
}

// Whether a %s/%c conversion reads a wide argument.
template <class Ch> bool WideArgument(const Spec& spec)
{
    if (spec.length == Length::h)
        return false;
    if (spec.length == Length::l || spec.length == Length::w)
        return true;
    const bool native = spec.conv == 's' || spec.conv == 'c';
    return native == std::is_same_v<Ch, char16_t>;
}

template <class Src> void FormatString(Sink<char>& out, const Spec& spec, Src& args)
{
    const size_t max = spec.precision >= 0 ? static_cast<size_t>(spec.precision) : SIZE_MAX;
    if (!WideArgument<char>(spec))
    {
        const char* s = args.nextNarrowString();
        if (!s)
            s = "(null)";
        PutPadded(out, spec, s, NarrowPrefixBytes(s, max));
        return;
    }
    const char16_t* s = args.nextWideString();
    if (!s)
        s = u"(null)";
    std::string text = codepage::Utf16ToGbk(std::u16string_view(s, WideLength(s, max)));
    PutPadded(out, spec, text.data(), NarrowPrefixBytes(text.c_str(), max));
}

template <class Src> void FormatString(Sink<char16_t>& out, const Spec& spec, Src& args)
{
    const size_t max = spec.precision >= 0 ? static_cast<size_t>(spec.precision) : SIZE_MAX;
    if (WideArgument<char16_t>(spec))
    {
        const char16_t* s = args.nextWideString();
        if (!s)
            s = u"(null)";
        PutPadded(out, spec, s, WideLength(s, max));
        return;
    }
    const char* s = args.nextNarrowString();
    if (!s)
        s = "(null)";
    std::u16string text = codepage::GbkToUtf16(std::string_view(s, NarrowPrefixChars(s, max)));
    PutPadded(out, spec, text.data(), text.size() < max ? text.size() : max);
}

template <class Ch, class Src> void FormatChar(Sink<Ch>& out, const Spec& spec, Src& args)
{
    const uint64_t v = args.nextInteger(IntArg::Int);
    if constexpr (std::is_same_v<Ch, char>)
    {
        if (!WideArgument<char>(spec))
        {
            const char c = static_cast<char>(v);
            PutPadded(out, spec, &c, 1);
            return;
        }
        const char16_t u = static_cast<char16_t>(v);
        std::string text = codepage::Utf16ToGbk(std::u16string_view(&u, 1));
        PutPadded(out, spec, text.data(), text.size());
    }
    else
    {
        if (WideArgument<char16_t>(spec))
        {
            const char16_t u = static_cast<char16_t>(v);
            PutPadded(out, spec, &u, 1);
            return;
        }
        const char c = static_cast<char>(v);
        std::u16string text = codepage::GbkToUtf16(std::string_view(&c, 1));
        PutPadded(out, spec, text.data(), text.size());
    }
}

template <class Ch> bool IsDigit(Ch c)
{
    return c >= Ch('0') && c <= Ch('9');
}

// Reads a decimal field; false when it exceeds INT_MAX.
template <class Ch> bool ReadNumber(const Ch*& p, long long& value)
{
    value = 0;
    while (IsDigit(*p))
    {
        value = value * 10 + (*p - Ch('0'));
        if (value > INT_MAX)
            return false;
        ++p;
    }
    return true;
}

// Parses one conversion after its '%'. Returns false when it is malformed.
template <class Ch, class Src> bool ParseSpec(const Ch*& p, Spec& spec, Src& args)
{
    for (;; ++p)
    {
        if (*p == Ch('-'))
            spec.minus = true;
        else if (*p == Ch('+'))
            spec.plus = true;
        else if (*p == Ch(' '))
            spec.space = true;
        else if (*p == Ch('#'))
            spec.hash = true;
        else if (*p == Ch('0'))
            spec.zero = true;
        else
            break;
    }

    if (*p == Ch('*'))
    {
        ++p;
        long long w = static_cast<int>(args.nextInteger(IntArg::Int));
        if (w < 0)
        {
            spec.minus = true;
            w = -w;
        }
        spec.width = w;
    }
    else if (!ReadNumber(p, spec.width))
        return false;

    if (*p == Ch('.'))
    {
        ++p;
        if (*p == Ch('*'))
        {
            ++p;
            long long v = static_cast<int>(args.nextInteger(IntArg::Int));
            spec.precision = v < 0 ? -1 : v;
        }
        else if (!ReadNumber(p, spec.precision))
            return false;
    }

    switch (*p)
    {
    case Ch('h'):
        ++p;
        spec.length = Length::h;
        if (*p == Ch('h'))
        {
            ++p;
            spec.length = Length::hh;
        }
        break;
    case Ch('l'):
        ++p;
        spec.length = Length::l;
        if (*p == Ch('l'))
        {
            ++p;
            spec.length = Length::ll;
        }
        break;
    case Ch('L'):
        ++p;
        spec.length = Length::L;
        break;
    case Ch('j'):
        ++p;
        spec.length = Length::j;
        break;
    case Ch('z'):
        ++p;
        spec.length = Length::z;
        break;
    case Ch('t'):
        ++p;
        spec.length = Length::t;
        break;
    case Ch('w'):
        ++p;
        spec.length = Length::w;
        break;
    case Ch('I'):
        ++p;
        if (p[0] == Ch('6') && p[1] == Ch('4'))
        {
            p += 2;
            spec.length = Length::I64;
        }
        else if (p[0] == Ch('3') && p[1] == Ch('2'))
        {
            p += 2;
            spec.length = Length::I32;
        }
        else
            spec.length = Length::I;
        break;
    default:
        break;
    }

    const Ch c = *p;
    if (c == Ch(0) || static_cast<std::make_unsigned_t<Ch>>(c) > 0x7F)
        return false;
    spec.conv = static_cast<char>(c);
    ++p;
    return true;
}

// A narrow format met before, taken apart once: each step is a run of plain
// text (maybe empty) and the plain conversion that follows it (%d, %i, %u,
// %s), or the format's end. Kept per thread for the formats last used, by
// address; a format whose text changed at the same address is taken apart
// again.
struct CompiledFormat
{
    enum Kind : uint8_t
    {
        End,
        Signed,
        Unsigned,
        String,
    };
    struct Op
    {
        uint16_t offset; // of the text run
        uint16_t length; // of the text run
        Kind kind;       // what follows the run
    };
    static constexpr size_t kMaxText = 191;
    static constexpr size_t kMaxOps = 24;

    // The most units the text runs and the integers can take (an int's
    // digits and sign: 11): with that much room and room for each string,
    // nothing needs checking.
    static constexpr size_t kIntRoom = 11;

    const char* key;
    bool usable;    // every conversion plain and the format short enough
    bool textPlain; // the format's own text is plain terminal text
    uint8_t count;
    uint16_t fixedRoom;
    Op ops[kMaxOps];
    char text[kMaxText + 1];
};

constexpr size_t kCompiledSlots = 16;
struct CompiledFormats
{
    CompiledFormat slots[kCompiledSlots];
};

// Each thread's formats live on the heap behind a pointer: the library's
// thread-local block stays a few bytes, as a library loaded at run time
// may only get that much of it. The owner frees them when the thread ends;
// a trace made after that (from another thread-local object's destructor,
// or a static one at exit) takes the general path.
thread_local CompiledFormats* t_compiled = nullptr;
thread_local bool t_compiledGone = false;

struct CompiledFormatsOwner
{
    ~CompiledFormatsOwner()
    {
        delete t_compiled;
        t_compiled = nullptr;
        t_compiledGone = true;
    }
};
thread_local CompiledFormatsOwner t_compiledOwner;

CompiledFormats* ThreadFormats()
{
    if (t_compiled || t_compiledGone)
        return t_compiled;
    static_cast<void>(&t_compiledOwner); // its destructor now runs when the thread ends
    t_compiled = new (std::nothrow) CompiledFormats();
    return t_compiled;
}

// Takes fmt apart into entry, walking it as the general loop below does
// (a double-byte character whole, so its trail byte never starts a
// conversion).
void Compile(CompiledFormat& entry, const char* fmt)
{
    entry.key = fmt;
    entry.usable = false;
    entry.textPlain = false;
    entry.count = 0;
    entry.fixedRoom = 0;
    const size_t length = std::strlen(fmt);
    if (length > CompiledFormat::kMaxText)
    {
        entry.text[0] = '\0';
        return;
    }
    std::memcpy(entry.text, fmt, length + 1);
    const char* p = fmt;
    for (;;)
    {
        if (entry.count == CompiledFormat::kMaxOps)
            return;
        CompiledFormat::Op& op = entry.ops[entry.count++];
        const char* run = p;
        while (*p && *p != '%')
            p += codepage::IsDBCSLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0' ? 2 : 1;
        op.offset = static_cast<uint16_t>(run - fmt);
        op.length = static_cast<uint16_t>(p - run);
        entry.fixedRoom = static_cast<uint16_t>(entry.fixedRoom + op.length);
        if (!*p)
        {
            op.kind = CompiledFormat::End;
            break;
        }
        switch (p[1])
        {
        case 'd':
        case 'i':
            op.kind = CompiledFormat::Signed;
            break;
        case 'u':
            op.kind = CompiledFormat::Unsigned;
            break;
        case 's':
            op.kind = CompiledFormat::String;
            break;
        default:
            return; // a form the general path handles
        }
        if (op.kind != CompiledFormat::String)
            entry.fixedRoom = static_cast<uint16_t>(entry.fixedRoom + CompiledFormat::kIntRoom);
        p += 2;
    }
    // The conversions' own letters are plain, so the whole text can be
    // checked at once.
    entry.textPlain = codepage::IsTerminalPlain(std::string_view(fmt, length));
    entry.usable = true;
}

// The entry of fmt when its conversions are all plain; null otherwise.
const CompiledFormat* FindCompiled(const char* fmt)
{
    CompiledFormats* formats = ThreadFormats();
    if (!formats)
        return nullptr;
    CompiledFormat& entry = formats->slots[(reinterpret_cast<uintptr_t>(fmt) >> 3) % kCompiledSlots];
    if (entry.key != fmt || std::strcmp(fmt, entry.text) != 0)
        Compile(entry, fmt);
    return entry.usable ? &entry : nullptr;
}

// n bytes, sizeof(Word) <= n <= 2 * sizeof(Word): the first and the last
// word, both read before either is stored.
template <class Word> inline void CopyEnds(char* d, const char* s, size_t n)
{
    Word a, b;
    std::memcpy(&a, s, sizeof a);
    std::memcpy(&b, s + n - sizeof b, sizeof b);
    std::memcpy(d, &a, sizeof a);
    std::memcpy(d + n - sizeof b, &b, sizeof b);
}

// Copies the n bytes at s to d in blocks that stay inside both: the short
// runs of a format and its string arguments are mostly under 48 bytes, where
// a call to memcpy costs more than the copy.
inline void CopyRun(char* d, const char* s, size_t n)
{
    if (n >= 16)
    {
        if (n > 48)
        {
            std::memcpy(d, s, n);
            return;
        }
        for (size_t i = 0; i + 16 < n; i += 16)
            std::memcpy(d + i, s + i, 16);
        std::memcpy(d + n - 16, s + n - 16, 16);
    }
    else if (n >= 8)
        CopyEnds<uint64_t>(d, s, n);
    else if (n >= 4)
        CopyEnds<uint32_t>(d, s, n);
    else if (n > 0)
    {
        d[0] = s[0];
        d[n / 2] = s[n / 2];
        d[n - 1] = s[n - 1];
    }
}

// Whether the n bytes at s are plain terminal text (no byte with its high
// bit, no '\r'); the short strings of trace lines without a call.
inline bool PlainRun(const char* s, size_t n)
{
    if (n >= 16)
        return codepage::IsTerminalPlain(std::string_view(s, n));
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kCr = kOnes * '\r';
    uint64_t a = 0, b = 0;
    if (n >= 8)
    {
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + n - 8, 8);
    }
    else if (n >= 4)
    {
        uint32_t x, y;
        std::memcpy(&x, s, 4);
        std::memcpy(&y, s + n - 4, 4);
        a = x | uint64_t(y) << 32;
        b = a;
    }
    else if (n > 0)
    {
        a = uint64_t(uint8_t(s[0])) | uint64_t(uint8_t(s[n / 2])) << 8 | uint64_t(uint8_t(s[n - 1])) << 16;
        // The bytes not taken stay 0x01: neither high nor '\r'.
        a |= kOnes & ~uint64_t(0xFFFFFF);
        b = a;
    }
    else
        return true;
    // A zero byte of the word xor "\r\r..." is a '\r'.
    const auto marked = [&](uint64_t w)
    {
        const uint64_t cr = w ^ kCr;
        return (w & kHigh) || ((cr - kOnes) & ~cr & kHigh);
    };
    return !marked(a) && !marked(b);
}

// plain, when given, is set to whether the result is known to be plain
// terminal text: it is known only when every part was stored whole here.
template <class Src>
int RunCompiled(Sink<char>& out, const char* fmt, const CompiledFormat& entry, Src& args, bool* plain)
{
    if (plain)
        *plain = false;
    size_t i = 0;
    // While the room left holds what the rest can take, the parts are
    // stored directly; from a string that might not fit, the checked
    // writes below carry on after it.
    if (out.roomLeft() > 0 && out.roomLeft() >= entry.fixedRoom)
    {
        char* const start = out.next();
        char* p = start;
        char* const end = start + out.roomLeft();
        size_t fixedLeft = entry.fixedRoom;
        bool stringsPlain = true;
        bool handedOver = false;
        for (; i < entry.count; ++i)
        {
            const CompiledFormat::Op& op = entry.ops[i];
            CopyRun(p, fmt + op.offset, op.length);
            p += op.length;
            fixedLeft -= op.length;
            if (op.kind == CompiledFormat::String)
            {
                const char* s = args.nextNarrowString();
                if (!s)
                    s = "(null)";
                const size_t n = std::strlen(s);
                if (n > static_cast<size_t>(end - p) - fixedLeft)
                {
                    out.stored(static_cast<size_t>(p - start));
                    out.write(s, n);
                    handedOver = true;
                    ++i;
                    break;
                }
                CopyRun(p, s, n);
                p += n;
                if (plain && stringsPlain)
                    stringsPlain = PlainRun(s, n);
            }
            else if (op.kind != CompiledFormat::End)
            {
                const bool isSigned = op.kind == CompiledFormat::Signed;
                const uint64_t bits = args.nextInteger(isSigned ? IntArg::Int : IntArg::UInt);
                const bool negative = isSigned && static_cast<int64_t>(bits) < 0;
                if (negative)
                    *p++ = '-';
                p = PutDecimal(p, negative ? 0 - bits : bits);
                fixedLeft -= CompiledFormat::kIntRoom;
            }
        }
        if (!handedOver)
        {
            out.stored(static_cast<size_t>(p - start));
            if (plain)
                *plain = entry.textPlain && stringsPlain;
        }
    }
    for (; i < entry.count; ++i)
    {
        const CompiledFormat::Op& op = entry.ops[i];
        out.write(fmt + op.offset, op.length);
        switch (op.kind)
        {
        case CompiledFormat::End:
            break;
        case CompiledFormat::Signed:
        case CompiledFormat::Unsigned:
            FormatPlainDecimal(out, op.kind == CompiledFormat::Signed, args);
            break;
        case CompiledFormat::String:
        {
            const char* s = args.nextNarrowString();
            if (!s)
                s = "(null)";
            out.write(s, std::strlen(s));
            break;
        }
        }
    }
    int n = out.finish();
    if (n < 0)
        out.fail();
    return n;
}

template <class Ch, class Src>
int FormatImpl(Ch* buf, size_t size, const Ch* fmt, Src& args, bool* plain = nullptr)
{
    if (plain)
        *plain = false;
    Sink<Ch> out(buf, size);
    if (!fmt)
    {
        out.fail();
        return -1;
    }
    if constexpr (std::is_same_v<Ch, char>)
    {
        if (const CompiledFormat* compiled = FindCompiled(fmt))
            return RunCompiled(out, fmt, *compiled, args, plain);
    }
    const Ch* p = fmt;
    while (*p)
    {
        if (*p != Ch('%'))
        {
            // The run of plain text up to the next conversion, written at
            // once. A double-byte character is taken whole, so a trail byte
            // is never read as the start of a conversion.
            const Ch* run = p;
            if constexpr (std::is_same_v<Ch, char>)
            {
                // A trail byte is never '%' (GBK trail bytes start at 0x40),
                // so a run without lead bytes ends at the next '%' found by
                // the C library's scan; a run holding one is walked below.
                const char* end = strchrnul(p, '%');
                if (!HasHighByte(p, static_cast<size_t>(end - p)))
                {
                    out.write(run, static_cast<size_t>(end - run));
                    p = end;
                    continue;
                }
            }
            while (*p && *p != Ch('%'))
            {
                if constexpr (std::is_same_v<Ch, char>)
                {
                    if (codepage::IsDBCSLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0')
                    {
                        p += 2;
                        continue;
                    }
                }
                ++p;
            }
            out.write(run, static_cast<size_t>(p - run));
            continue;
        }
        ++p;
        // The plain forms most lines use skip the general parse.
        if (*p == Ch('d') || *p == Ch('i') || *p == Ch('u'))
        {
            FormatPlainDecimal(out, *p != Ch('u'), args);
            ++p;
            continue;
        }
        if constexpr (std::is_same_v<Ch, char>)
        {
            if (*p == 's')
            {
                const char* s = args.nextNarrowString();
                if (!s)
                    s = "(null)";
                out.write(s, std::strlen(s));
                ++p;
                continue;
            }
        }
        Spec spec;
        if (!ParseSpec(p, spec, args))
        {
            out.fail();
            return -1;
        }
        switch (spec.conv)
        {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            FormatInteger(out, spec, args);
            break;
        case 'c':
        case 'C':
            FormatChar(out, spec, args);
            break;
        case 's':
        case 'S':
            FormatString(out, spec, args);
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            FormatFloat(out, spec, args);
            break;
        case 'p':
            FormatPointer(out, spec, args);
            break;
        case '%':
            out.put(Ch('%'));
            break;
        default: // %n and anything unknown
            out.fail();
            return -1;
        }
    }
    int n = out.finish();
    if (n < 0)
        out.fail();
    return n;
}
} // namespace

int Format(char* buf, size_t size, const char* fmt, ArgSource& args)
{
    return FormatImpl(buf, size, fmt, args);
}

int Format(char16_t* buf, size_t size, const char16_t* fmt, ArgSource& args)
{
    return FormatImpl(buf, size, fmt, args);
}

// The exported front-end's source is known here, so its reads are direct
// calls, not virtual ones.
int Format(char* buf, size_t size, const char* fmt, VaListArgs& args)
{
    return FormatImpl(buf, size, fmt, args);
}

int Format(char16_t* buf, size_t size, const char16_t* fmt, VaListArgs& args)
{
    return FormatImpl(buf, size, fmt, args);
}

int Format(char* buf, size_t size, const char* fmt, VaListArgs& args, bool& plain)
{
    return FormatImpl(buf, size, fmt, args, &plain);
}
} // namespace qfxformat
