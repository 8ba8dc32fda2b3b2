#pragma once
// The formatter behind _qfxFormatA/_qfxFormatW. It reads its arguments
// through ArgSource, so the exported functions hand it their va_list while the
// fuzz target hands it fixed values that are safe for any format.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace qfxformat
{
// The C type an integer conversion reads, after its length modifier.
enum class IntArg
{
    Int,
    UInt,
    Long,
    ULong,
    LongLong,
    ULongLong,
    IntMax,
    UIntMax,
    PtrDiff,
    Size,
};

class ArgSource
{
public:
    // The argument's bits; signed kinds come sign-extended.
    virtual uint64_t nextInteger(IntArg kind) = 0;
    virtual double nextDouble() = 0;
    virtual long double nextLongDouble() = 0;
    virtual const void* nextPointer() = 0;
    virtual const char* nextNarrowString() = 0;
    virtual const char16_t* nextWideString() = 0;

protected:
    ~ArgSource() = default;
};

// The arguments of a va_list (a copy, read in order).
class VaListArgs final : public ArgSource
{
public:
    explicit VaListArgs(va_list args) { va_copy(m_args, args); }
    ~VaListArgs() { va_end(m_args); }
    VaListArgs(const VaListArgs&) = delete;
    VaListArgs& operator=(const VaListArgs&) = delete;

    uint64_t nextInteger(IntArg kind) override
    {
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

// Formats into buf (at most size units, terminated when size > 0). Returns
// the length of the whole result without the terminator, or -1 for a
// malformed format, a refused %n or a result longer than INT_MAX; buf then
// holds the empty text.
int Format(char* buf, size_t size, const char* fmt, ArgSource& args);
int Format(char16_t* buf, size_t size, const char16_t* fmt, ArgSource& args);
int Format(char* buf, size_t size, const char* fmt, VaListArgs& args);
int Format(char16_t* buf, size_t size, const char16_t* fmt, VaListArgs& args);
// As above; plain tells whether the result is known to be plain terminal
// text (ASCII without '\r'): false when it is not or was not worked out.
int Format(char* buf, size_t size, const char* fmt, VaListArgs& args, bool& plain);
} // namespace qfxformat
