// The help flags' packing on arbitrary column bytes, indexes, values and
// layouts: input is a widths count and widths (1..32), then index and value
// words, then the column bytes. The result is either the column unchanged or
// a column at least as long that keeps the other fields' bits, and the
// written field reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "public/gamehelp/helpflags.h"

namespace
{
void quiet(const char*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 14 || size > 70000)
        return 0;
    SetHelpFlagAlertSink(&quiet);
    size_t at = 0;
    const size_t widths = data[at++] % 48;
    HelpFlagLayout layout;
    int64_t offset = 0;
    for (size_t i = 0; i < widths && at < size; ++i)
    {
        const int w = data[at++] % 32 + 1;
        if (offset > 65535)
            break;
        layout.push_back(HelpFlagField{static_cast<uint16_t>(offset), static_cast<uint8_t>(w)});
        offset += w;
    }
    if (size - at < 13)
        return 0;
    int32_t index;
    int64_t value;
    std::memcpy(&index, data + at, 4);
    std::memcpy(&value, data + at + 4, 8);
    const bool useLayout = data[at + 12] & 1;
    at += 13;
    // Keep indexes near the fields most of the time.
    if (data[at - 1] & 2)
        index %= 80;
    if (data[at - 1] & 4)
        value &= 0xFFFFFFFFll;
    const std::string column(reinterpret_cast<const char*>(data + at), size - at);
    const HelpFlagLayout* l = useLayout ? &layout : nullptr;

    const std::string out = PackHelpFlag(column, index, value, l);
    if (out.size() > 65535 && out != column)
        std::abort();
    if (out != column)
    {
        if (out.size() < column.size())
            std::abort();
        const auto* p = reinterpret_cast<const uint8_t*>(out.data());
        if (GetFlagValue(index, p, static_cast<int>(out.size()), l) != value)
            std::abort();
        // Bytes that hold no bit of the field are the old ones.
        int64_t first = index, last = index;
        if (l && !l->empty())
        {
            first = (*l)[size_t(index)].offset;
            last = first + (*l)[size_t(index)].width - 1;
        }
        for (size_t b = 0; b < out.size(); ++b)
        {
            const bool holdsField = int64_t(b) >= first / 8 && int64_t(b) <= last / 8;
            const uint8_t old = b < column.size() ? uint8_t(column[b]) : 0;
            if (!holdsField && uint8_t(out[b]) != old)
                std::abort();
        }
    }
    // Reads never go past the buffer.
    GetFlagValue(index, reinterpret_cast<const uint8_t*>(column.data()), static_cast<int>(column.size()), l);
    return 0;
}
