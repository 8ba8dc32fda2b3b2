// The help flags' bit packing. Every count and position is computed in 64
// bits: indexes and widths come from scripts and the server.
#include "public/gamehelp/helpflags.h"

#include <cstring>

#include "qfxformat.h"
#include "screen.h"
#include "system.h"
#include "tbdata.h"

namespace
{
// One sink for the whole process; null sends the refusal texts to the screen or the message box.
HelpFlagAlertSink g_sink = nullptr;

void alertText(const std::string& text)
{
    if (g_sink)
        g_sink(text.c_str());
    else if (Screen::screen)
        Screen::screen->alert("%s", text.c_str());
    else
        System::Alert("%s", text.c_str());
}

constexpr int64_t kMaxColumn = 65535;

// The field's place, or false when the index has none.
bool fieldOf(int index, const HelpFlagLayout* layout, int64_t& offset, int& width)
{
    if (index < 0)
        return false;
    // An empty layout counts as none, so both cases fall through to the single-bit rule below.
    if (layout && !layout->empty())
    {
        if (static_cast<size_t>(index) >= layout->size())
            return false;
        offset = (*layout)[static_cast<size_t>(index)].offset;
        width = (*layout)[static_cast<size_t>(index)].width;
        // A width of 0, the default of HelpFlagField, makes the field unusable. The upper bound
        // keeps the shifts in SetFlagValue and GetFlagValue within what 64 bits hold.
        return width >= 1 && width <= 32;
    }
    offset = index;
    width = 1;
    return true;
}
} // namespace

// Hands back the sink it replaces, so a test can put the earlier one back when it is done.
HelpFlagAlertSink SetHelpFlagAlertSink(HelpFlagAlertSink sink)
{
    HelpFlagAlertSink previous = g_sink;
    g_sink = sink;
    return previous;
}

bool SetFlagValue(int index, int64_t value, uint8_t* buffer, int size, const HelpFlagLayout* layout)
{
    if (index < 0 || !buffer || size < 1)
        return false;
    int64_t offset = 0;
    int width = 1;
    if (!fieldOf(index, layout, offset, width))
        return false;
    const int64_t bits = int64_t(size) * 8;
    if (layout && !layout->empty())
    {
        if (bits < offset + width)
            return false;
        // Width 3 gives 7 and width 32 gives 4294967295, which is why the shift is done on a
        // 64-bit one.
        const int64_t largest = (int64_t(1) << width) - 1;
        if (value < 0 || value > largest)
        {
            alertText(_qfxFormatStringA("第%d个数据只能在0~%I64d之间", index, largest));
            return false;
        }
    }
    else
    {
        if (bits <= offset)
            return false;
        if (value != 0 && value != 1)
        {
            alertText(_qfxFormatStringA("第%d个数据只能在0~1之间", index));
            return false;
        }
    }
    // All refusals come before this loop, so a refused value leaves no half-written field. Value 5
    // in a field of offset 6 and width 4 sets bit 6 and clears bit 7 of byte 0, then sets bit 0
    // and clears bit 1 of byte 1. Clearing matters as much as setting: the old value's bits would
    // otherwise stay.
    for (int i = 0; i < width; ++i)
    {
        const int64_t p = offset + i;
        const uint8_t mask = static_cast<uint8_t>(1u << (p % 8));
        if ((value >> i) & 1)
            buffer[p / 8] |= mask;
        else
            buffer[p / 8] &= static_cast<uint8_t>(~mask);
    }
    return true;
}

int64_t GetFlagValue(int index, const uint8_t* buffer, int size, const HelpFlagLayout* layout)
{
    if (index < 0 || !buffer || size < 1)
        return 0;
    int64_t offset = 0;
    int width = 1;
    if (!fieldOf(index, layout, offset, width))
        return 0;
    const int64_t bits = int64_t(size) * 8;
    // The same bounds as in SetFlagValue. The 0 returned here looks like a stored 0 to the caller.
    if (layout && !layout->empty() ? bits < offset + width : bits <= offset)
        return 0;
    int64_t value = 0;
    for (int i = 0; i < width; ++i)
    {
        const int64_t p = offset + i;
        if (buffer[p / 8] & (1u << (p % 8)))
            value |= int64_t(1) << i;
    }
    return value;
}

int LayoutBytes(const HelpFlagLayout* layout)
{
    if (!layout || layout->empty())
        return 0;
    const HelpFlagField& last = layout->back();
    // The last field is taken to end highest, which holds for layouts built by appending. Offset
    // 11 and width 6 end at bit 16, so the result is 16 / 8 + 1 = 3 bytes.
    return static_cast<int>((int64_t(last.offset) + last.width - 1) / 8 + 1);
}

std::string PackHelpFlag(const std::string& column, int index, int64_t value, const HelpFlagLayout* layout)
{
    const int64_t need = LayoutBytes(layout);
    const int64_t length = static_cast<int64_t>(column.size());
    int64_t size = length;
    // The column is kept at its size when it already covers the whole layout or, without one, the
    // bit itself. One byte does not hold bit 8 (8 > 8 is false), so it grows to (8 + 1 + 7) / 8 =
    // 2 bytes.
    if (length == 0 || !((need > 0 && length >= need) || (need == 0 && length * 8 > index)))
    {
        size = need > 0 ? need : (int64_t(index) + 1 + 7) / 8;
        if (size < 1)
            size = 1;
        if (size < length)
            size = length;
    }
    // Tested before anything is allocated: without a layout, index 600000 would ask for 75001
    // bytes.
    if (size > kMaxColumn)
        return column;
    // Zero-filled, so the fields in the added bytes read as 0 until they are written.
    std::string out(static_cast<size_t>(size), '\0');
    std::memcpy(out.data(), column.data(), column.size());
    if (!SetFlagValue(index, value, reinterpret_cast<uint8_t*>(out.data()), static_cast<int>(size), layout))
    {
        // A refused value leaves the column's length too.
        return column;
    }
    return out;
}

void SetHelpFlag(int index, int64_t value, int column, const HelpFlagLayout* layout, TBDATA::CDBRow& row)
{
    int length = 0;
    const char* bytes = row.GetBinary(column, &length);
    // A null or empty column becomes an empty string, which PackHelpFlag grows from nothing. The
    // bytes are copied out before the row is written again.
    const std::string old = bytes && length > 0 ? std::string(bytes, static_cast<size_t>(length)) : std::string();
    const std::string packed = PackHelpFlag(old, index, value, layout);
    row.SetBinary(column, packed.data(), static_cast<int32_t>(packed.size()));
}
