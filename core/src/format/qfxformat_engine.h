#pragma once
// The formatter behind _qfxFormatA/_qfxFormatW. It reads its arguments
// through ArgSource, so the exported functions hand it their va_list while the
// fuzz target hands it fixed values that are safe for any format.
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

// Formats into buf (at most size units, terminated when size > 0). Returns
// the length of the whole result without the terminator, or -1 for a
// malformed format, a refused %n or a result longer than INT_MAX; buf then
// holds the empty text.
int Format(char* buf, size_t size, const char* fmt, ArgSource& args);
int Format(char16_t* buf, size_t size, const char16_t* fmt, ArgSource& args);
} // namespace qfxformat
