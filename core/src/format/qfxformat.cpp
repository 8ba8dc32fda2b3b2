// The exported printf front-end: the engine fed from a va_list.
#include "qfxformat.h"

#include "qfxformat_engine.h"

namespace
{
class VaListSource final : public qfxformat::ArgSource
{
public:
    explicit VaListSource(va_list args) { va_copy(m_args, args); }
    ~VaListSource() { va_end(m_args); }
    VaListSource(const VaListSource&) = delete;
    VaListSource& operator=(const VaListSource&) = delete;

    uint64_t nextInteger(qfxformat::IntArg kind) override
    {
        using qfxformat::IntArg;
        switch (kind)
        {
        case IntArg::Int:
            return static_cast<uint64_t>(static_cast<int64_t>(va_arg(m_args, int)));
        case IntArg::UInt:
            return va_arg(m_args, unsigned);
        case IntArg::Long:
            return static_cast<uint64_t>(static_cast<int64_t>(va_arg(m_args, long)));
        case IntArg::ULong:
            return va_arg(m_args, unsigned long);
        case IntArg::LongLong:
            return static_cast<uint64_t>(va_arg(m_args, long long));
        case IntArg::ULongLong:
            return va_arg(m_args, unsigned long long);
        case IntArg::IntMax:
            return static_cast<uint64_t>(va_arg(m_args, intmax_t));
        case IntArg::UIntMax:
            return va_arg(m_args, uintmax_t);
        case IntArg::PtrDiff:
            return static_cast<uint64_t>(va_arg(m_args, ptrdiff_t));
        case IntArg::Size:
            return va_arg(m_args, size_t);
        }
        return 0;
    }
    double nextDouble() override { return va_arg(m_args, double); }
    long double nextLongDouble() override { return va_arg(m_args, long double); }
    const void* nextPointer() override { return va_arg(m_args, const void*); }
    const char* nextNarrowString() override { return va_arg(m_args, const char*); }
    const char16_t* nextWideString() override { return va_arg(m_args, const char16_t*); }

private:
    va_list m_args;
};
} // namespace

int _qfxVFormatA(char* buf, size_t size, const char* fmt, va_list args)
{
    VaListSource src(args);
    return qfxformat::Format(buf, size, fmt, src);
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
    VaListSource src(args);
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
    int n = _qfxVFormatA(nullptr, 0, fmt, args);
    std::string out;
    if (n <= 0)
        return out;
    out.resize(static_cast<size_t>(n));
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
