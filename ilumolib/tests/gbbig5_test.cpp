// GB2312 <-> Big5 by the generated tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gbbig5.h"

namespace
{
std::string toBig5(const std::string& gb)
{
    std::string out(gb.size(), '\x01');
    gb2312ToBig5(gb.data(), static_cast<int>(gb.size()), out.data());
    return out;
}

std::string toGb(const std::string& big5)
{
    std::string out(big5.size(), '\x01');
    big5ToGb2312(big5.data(), static_cast<int>(big5.size()), out.data());
    return out;
}

struct Pair
{
    const char* name;
    std::string gb;
    std::string big5;
};

// Simplified characters and the Big5 codes of their traditional forms.
const std::vector<Pair> kKnown = {
    {"guo", "\xB9\xFA", "\xB0\xEA"},  // 国 / 國
    {"fa", "\xB7\xA2", "\xB5\x6F"},   // 发 / 發
    {"dong", "\xB6\xAB", "\xAA\x46"}, // 东 / 東
    {"zhong", "\xD6\xD0", "\xA4\xA4"}, // 中, the same in both
    {"shuo", "\xCB\xB5", "\xBB\xA1"}, // 说 / 說
    {"wan", "\xCD\xE5", "\xC6\x57"},  // 湾 / 灣
};
} // namespace

TEST(GbBig5, AsciiPassesUnchanged)
{
    std::string ascii;
    for (int c = 1; c < 0x80; ++c)
        ascii += static_cast<char>(c);
    EXPECT_EQ(toBig5(ascii), ascii);
    EXPECT_EQ(toGb(ascii), ascii);
}

TEST(GbBig5, KnownCharactersConvertBothWays)
{
    for (const Pair& p : kKnown)
    {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(toBig5(p.gb), p.big5);
        EXPECT_EQ(toGb(p.big5), p.gb);
        EXPECT_EQ(toBig5("a" + p.gb + "b"), "a" + p.big5 + "b");
    }
}

TEST(GbBig5, EdgesOfTheTables)
{
    const std::vector<Pair> gbCases = {
        // ¨ has no Big5 code: two spaces, the length kept.
        {"symbol without counterpart", "x\xA1\xA7y", "x  y"},
        // A GBK character outside GB2312 goes byte by byte: 0x81 passes, and
        // its trail byte 0xB9 pairs with the 0xFA after it (国).
        {"GBK outside GB2312", "\x81\xB9\xFA\x41", "\x81\xB0\xEA\x41"},
        {"lone first byte at the end", "a\xB9", "a\xB9"},
        {"second byte out of range", "\xB9\x41", "\xB9\x41"},
        {"first byte above 0xF7", "\xF8\xA1", "\xF8\xA1"},
    };
    for (const Pair& c : gbCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toBig5(c.gb), c.big5);
    }
    const std::vector<Pair> big5Cases = {
        {"second byte 0x7F", "\xA4\x7F", "??"},
        {"second byte between the ranges", "\xA4\x90", "  "},
        {"lone first byte at the end", "a\xB0", "a\xB0"},
        {"second byte below 0x40", "\xB0\x3F", "\xB0\x3F"},
    };
    for (const Pair& c : big5Cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toGb(c.gb), c.big5);
    }
}

TEST(GbBig5, ConvertsInPlaceAndWritesOnlyTheSourceLength)
{
    std::string text = "\xB9\xFA\xB7\xA2!";
    gb2312ToBig5(text.data(), static_cast<int>(text.size()), text.data());
    EXPECT_EQ(text, "\xB0\xEA\xB5\x6F!");

    char out[6] = {'#', '#', '#', '#', '#', '#'};
    gb2312ToBig5("\xD6\xD0", 2, out);
    EXPECT_EQ(std::string(out, 6), "\xA4\xA4####");
    gb2312ToBig5("\xD6\xD0", 0, out + 2);
    EXPECT_EQ(std::string(out, 6), "\xA4\xA4####");
}
