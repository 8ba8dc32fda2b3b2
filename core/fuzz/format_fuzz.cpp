// Runs the printf engine over arbitrary narrow and wide formats with
// arguments from fixed tables, and checks that the counting pass, a short
// buffer and a full buffer agree.
#include "qfxformat_engine.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

class TableArgs final : public qfxformat::ArgSource
{
public:
    uint64_t nextInteger(qfxformat::IntArg kind) override
    {
        static const int64_t values[] = {0,     1,         -1,        42,        -42,       255,
                                         65536, INT32_MAX, INT32_MIN, INT64_MAX, INT64_MIN, 0x80};
        int64_t v = values[m_i++ % std::size(values)];
        if (kind == qfxformat::IntArg::Int || kind == qfxformat::IntArg::UInt)
            v = static_cast<int32_t>(v);
        return static_cast<uint64_t>(v);
    }
    double nextDouble() override
    {
        static const double values[] = {
            0.0,         -0.0, 1.5, -2.25, 1e300, 1e-300, 0x1p-1074, std::numeric_limits<double>::infinity(),
            std::nan("")};
        return values[m_d++ % std::size(values)];
    }
    long double nextLongDouble() override { return static_cast<long double>(nextDouble()) * 3.0L; }
    const void* nextPointer() override { return reinterpret_cast<const void*>(m_p++ * 0x1234567u); }
    const char* nextNarrowString() override
    {
        static const char* values[] = {"abc", "\xD6\xD0\xCE\xC4", "", nullptr, "\xD5\x5C\\", "x\x80\xFF"};
        return values[m_s++ % std::size(values)];
    }
    const char16_t* nextWideString() override
    {
        static const char16_t* values[] = {u"abc", u"\u4E2D\u6587", u"", nullptr, u"\U0001F600", u"\xD800x"};
        return values[m_w++ % std::size(values)];
    }

private:
    size_t m_i = 0, m_d = 0, m_s = 0, m_w = 0;
    uintptr_t m_p = 0;
};

template <class Ch> void Run(const std::basic_string<Ch>& fmt)
{
    TableArgs countArgs;
    const int n = qfxformat::Format(static_cast<Ch*>(nullptr), 0, fmt.c_str(), countArgs);
    if (n < 0 || n > (1 << 20))
        return;

    std::vector<Ch> full(static_cast<size_t>(n) + 1, Ch(1));
    TableArgs fullArgs;
    Check(qfxformat::Format(full.data(), full.size(), fmt.c_str(), fullArgs) == n);
    Check(full[static_cast<size_t>(n)] == Ch(0));

    // A short buffer holds a terminated prefix of the full text, shortened at
    // most by one unit so as not to split a character.
    Ch small[16];
    std::memset(small, 0x7F, sizeof(small));
    TableArgs smallArgs;
    Check(qfxformat::Format(small, std::size(small), fmt.c_str(), smallArgs) == n);
    const size_t room = std::min<size_t>(static_cast<size_t>(n), std::size(small) - 1);
    size_t len = 0;
    while (len < std::size(small) && small[len] != Ch(0))
        ++len;
    size_t fullLen = 0;
    while (full[fullLen] != Ch(0))
        ++fullLen;
    Check(len <= room);
    if (fullLen >= room)
        Check(len + 1 >= room);
    Check(std::memcmp(small, full.data(), len * sizeof(Ch)) == 0);
}
} // namespace

// The first byte picks narrow or wide; the rest is the format (two bytes per
// unit when wide).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    if (data[0] & 1)
    {
        std::u16string fmt((size - 1) / 2, u'\0');
        std::memcpy(fmt.data(), data + 1, fmt.size() * 2);
        fmt.resize(std::char_traits<char16_t>::length(fmt.c_str()));
        Run(fmt);
    }
    else
    {
        std::string fmt(reinterpret_cast<const char*>(data + 1), size - 1);
        fmt.resize(std::strlen(fmt.c_str()));
        Run(fmt);
    }
    return 0;
}
