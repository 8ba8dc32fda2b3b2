// The exported printf front-end: the engine fed from a va_list.
#include "qfxformat.h"

#include "qfxformat_engine.h"
#include "qfxformatplain.h"

int _qfxVFormatA(char* buf, size_t size, const char* fmt, va_list args)
{
    qfxformat::VaListArgs src(args);
    return qfxformat::Format(buf, size, fmt, src);
}

int _qfxVFormatPlainA(char* buf, size_t size, const char* fmt, va_list args, int* plain)
{
    qfxformat::VaListArgs src(args);
    bool known = false;
    const int n = qfxformat::Format(buf, size, fmt, src, known);
    // 1 is a promise, 0 only means not known: a cut result, or a format that takes the engine's
    // general path, gives 0 even if its text is plain.
    if (plain)
        *plain = known ? 1 : 0;
    return n;
}

int _qfxFormatA(char* buf, size_t size, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = _qfxVFormatA(buf, size, fmt, args);
    va_end(args);
    return n;
}

int _qfxVFormatW(char16_t* buf, size_t size, const char16_t* fmt, va_list args)
{
    qfxformat::VaListArgs src(args);
    return qfxformat::Format(buf, size, fmt, src);
}

int _qfxFormatW(char16_t* buf, size_t size, const char16_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int n = _qfxVFormatW(buf, size, fmt, args);
    va_end(args);
    return n;
}

// A counting pass, then the real one into a string of exactly that length.
// A malformed format gives the empty string.
std::string _qfxVFormatStringA(const char* fmt, va_list args)
{
    // With no buffer the engine only counts. Both passes read from args, so the first must leave
    // the caller's list where it was.
    int n = _qfxVFormatA(nullptr, 0, fmt, args);
    std::string out;
    // Covers failure (-1) as well as an empty result (0), so a negative count never reaches
    // resize.
    if (n <= 0)
        return out;
    out.resize(static_cast<size_t>(n));
    // The engine keeps one unit of the size for the terminator, which lands on the string's own.
    // For 1234 from %d, n is 4 and the size passed is 5; passing 4 would lose the last digit.
    _qfxVFormatA(out.data(), out.size() + 1, fmt, args);
    return out;
}

std::string _qfxFormatStringA(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string out = _qfxVFormatStringA(fmt, args);
    va_end(args);
    return out;
}

std::u16string _qfxVFormatStringW(const char16_t* fmt, va_list args)
{
    // The count is in char16_t units, not characters, so a surrogate pair counts as two.
    int n = _qfxVFormatW(nullptr, 0, fmt, args);
    std::u16string out;
    if (n <= 0)
        return out;
    out.resize(static_cast<size_t>(n));
    _qfxVFormatW(out.data(), out.size() + 1, fmt, args);
    return out;
}

std::u16string _qfxFormatStringW(const char16_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::u16string out = _qfxVFormatStringW(fmt, args);
    va_end(args);
    return out;
}
