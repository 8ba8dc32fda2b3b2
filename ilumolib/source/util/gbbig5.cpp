// GB2312 <-> Big5 over the tables that tools/gbbig5 generates.
#include "gbbig5.h"

#include "gbbig5tables.inc"

namespace
{
// Converts text between the two encodings one character at a time by table lookup. Both public
// functions run the same template, each with its own byte ranges and table. Every character keeps
// its length, so the output is exactly as long as the input, and no terminator is added.
constexpr unsigned kGbFirst = 0xA1, kGbLast = 0xF7, kGbSecondFirst = 0xA1, kGbSecondLast = 0xFE;
constexpr unsigned kBig5First = 0xA1, kBig5Last = 0xF9, kBig5SecondFirst = 0x40, kBig5SecondLast = 0xFE;

template <unsigned First, unsigned Last, unsigned SecondFirst, unsigned SecondLast, class Table>
void convert(const Table& table, const char* src, int length, char* dest)
{
    if (!src || !dest || length <= 0)
        return;
    int i = 0;
    while (i < length)
    {
        const auto first = static_cast<unsigned char>(src[i]);
        if (first >= First && first <= Last && i + 1 < length)
        {
            const auto second = static_cast<unsigned char>(src[i + 1]);
            if (second >= SecondFirst && second <= SecondLast)
            {
                // A cell is two bytes: for GB2312 0xB0 0xA3 the row is 15 and the offset (0xA3 -
                // 0xA1) * 2 = 4. Both source bytes are read before the writes, so dest may be src.
                const char* cell = &table[first - First][(second - SecondFirst) * 2];
                dest[i] = cell[0];
                dest[i + 1] = cell[1];
                i += 2;
                continue;
            }
        }
        // ASCII, a lead byte at the end and a pair outside the ranges pass through bytewise.
        dest[i] = src[i];
        ++i;
    }
}
} // namespace

void gb2312ToBig5(const char* src, int length, char* dest)
{
    convert<kGbFirst, kGbLast, kGbSecondFirst, kGbSecondLast>(kGb2312ToBig5, src, length, dest);
}

void big5ToGb2312(const char* src, int length, char* dest)
{
    convert<kBig5First, kBig5Last, kBig5SecondFirst, kBig5SecondLast>(kBig5ToGb2312, src, length, dest);
}
