#pragma once
// Help flags: small on/off and counter values of a player packed as bit
// fields into one binary column of a row. Bit position p lies in byte p / 8
// at bit p % 8 (bit 0 the least significant); a field of offset o and width
// w holds bit i of its value at position o + i. Without a layout (or with an
// empty one) field i is the single bit i. Values are 64-bit here so that a
// 32-bit field takes every value up to 2^32 - 1.
#include <cstdint>
#include <string>
#include <vector>

namespace TBDATA
{
class CDBRow;
}

struct HelpFlagField
{
    uint16_t offset = 0;
    uint8_t width = 0; // 1..32
};
using HelpFlagLayout = std::vector<HelpFlagField>;

// The packing refuses values out of range with an alert; tests and tools
// without a screen see the texts through this sink (null: the screen's
// alert, or the message box when there is no screen).
using HelpFlagAlertSink = void (*)(const char* text);
HelpFlagAlertSink SetHelpFlagAlertSink(HelpFlagAlertSink sink);

// Writes the field into the buffer; false (buffer unchanged) for a bad
// index, a field beyond the buffer or a value out of the field's range.
bool SetFlagValue(int index, int64_t value, uint8_t* buffer, int size, const HelpFlagLayout* layout);
// The field's value; 0 for bad arguments or a field beyond the buffer.
int64_t GetFlagValue(int index, const uint8_t* buffer, int size, const HelpFlagLayout* layout);
// The packed size of the layout in bytes; 0 for none or an empty one.
int LayoutBytes(const HelpFlagLayout* layout);

// The column bytes after writing the field into them: grown to the layout's
// size (or to the byte that holds bit index, without a layout) when they are
// shorter, unchanged when the value is refused. A column longer than the
// 65535 bytes a binary field holds is never made: the old bytes come back.
std::string PackHelpFlag(const std::string& column, int index, int64_t value, const HelpFlagLayout* layout);
// PackHelpFlag on the row's binary column, written back (the unchanged
// bytes too when the value is refused).
void SetHelpFlag(int index, int64_t value, int column, const HelpFlagLayout* layout, TBDATA::CDBRow& row);
