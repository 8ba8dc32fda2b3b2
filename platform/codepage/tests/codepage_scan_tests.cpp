// Double-byte-aware searches: a trail byte (0x5C '\\' above all) is never
// taken as a character of its own.
#include "codepage.h"

#include <gtest/gtest.h>

#include <string>

using namespace codepage;

namespace
{
// "\xD5\x5C" is one character whose trail byte is a backslash.
const char kTrailBackslash[] = "a\xD5\x5C"
                               "b\\c";

TEST(CodepageScan, LeadByteRuleIsFixed)
{
    EXPECT_FALSE(IsDBCSLeadByte(0x80));
    EXPECT_TRUE(IsDBCSLeadByte(0x81));
    EXPECT_TRUE(IsDBCSLeadByte(0xFE));
    EXPECT_FALSE(IsDBCSLeadByte(0xFF));
    EXPECT_FALSE(IsDBCSLeadByte('\\'));
}

TEST(CodepageScan, StrChrASkipsTrailBytes)
{
    struct Case
    {
        const char* text;
        unsigned ch;
        int offset; // -1: absent
    } cases[] = {
        {kTrailBackslash, '\\', 4}, // the trail 0x5C at 2 is skipped
        {"\xD5\x5C", '\\', -1},
        {"\xD5\x5C\xD5\x5C", '\\', -1},
        {kTrailBackslash, 0xD55C, 1}, // a double-byte character is found whole
        {"\xD6\xD0\xD5", 0xD5, 2},    // lone lead byte before the terminator
        {"\xB0\x41"
         "A",
         'A', 2}, // ASCII-range trail byte
        {"abc", 'c', 2},
        {"abc", 'z', -1},
        {"abc", 0, -1},
    };
    for (const Case& c : cases)
    {
        const char* r = StrChrA(c.text, c.ch);
        if (c.offset < 0)
            EXPECT_EQ(r, nullptr) << testing::PrintToString(c.text) << " " << c.ch;
        else
            EXPECT_EQ(r, c.text + c.offset) << testing::PrintToString(c.text) << " " << c.ch;
    }
    EXPECT_EQ(StrChrA(nullptr, 'a'), nullptr);
}

TEST(CodepageScan, StrStrANeverStartsOrEndsInsideACharacter)
{
    struct Case
    {
        const char* text;
        const char* sub;
        int offset;
    } cases[] = {
        {kTrailBackslash, "\\", 4},
        {kTrailBackslash, "\\c", 4},
        {"\xD5\x5C"
         "b",
         "\\b", -1}, // would start on the trail byte
        {kTrailBackslash, "\xD5\x5C", 1},
        {kTrailBackslash, "\xD5", -1},        // would cut the character in two
        {"x\xD5", "\xD5", 1},                 // a lone lead byte at the end matches itself
        {"\xD6\xD0\xCE\xC4", "\xD0\xCE", -1}, // straddles two characters
        {"\xD6\xD0\xCE\xC4", "\xCE\xC4", 2},
        {"abcabc", "cab", 2},
        {"abc", "", 0},
        {"", "a", -1},
    };
    for (const Case& c : cases)
    {
        const char* r = StrStrA(c.text, c.sub);
        if (c.offset < 0)
            EXPECT_EQ(r, nullptr) << testing::PrintToString(c.text) << " / " << testing::PrintToString(c.sub);
        else
            EXPECT_EQ(r, c.text + c.offset)
                << testing::PrintToString(c.text) << " / " << testing::PrintToString(c.sub);
    }
    EXPECT_EQ(StrStrA(nullptr, "a"), nullptr);
    EXPECT_EQ(StrStrA("a", nullptr), nullptr);
}

TEST(CodepageScan, CharStartAgreesWithAForwardWalk)
{
    const std::string texts[] = {
        kTrailBackslash,
        "\xD6\xD0\xCE\xC4",
        "\xB0\xB0\xB0\xB0\xB0",           // runs of lead-range bytes pair up from their start
        "a\xB0\x41\xB0\xB0z",             // ASCII-range trail ends a character
        std::string("\xB0\0\xB0\xB0", 4), // a lead byte before a zero stands alone
        "\x80\xB0\xB0\xFF\xB0\xB0",
    };
    for (const std::string& t : texts)
    {
        size_t start = 0;
        for (size_t i = 0; i < t.size();)
        {
            size_t len =
                IsDBCSLeadByte(static_cast<unsigned char>(t[i])) && i + 1 < t.size() && t[i + 1] != '\0' ? 2
                                                                                                         : 1;
            start = i;
            for (size_t k = i; k < i + len; ++k)
                EXPECT_EQ(CharStart(t, k), start) << testing::PrintToString(t) << " at " << k;
            i += len;
        }
        EXPECT_EQ(CharStart(t, t.size()), t.size());
        EXPECT_EQ(CharStart(t, t.size() + 5), t.size());
    }
    // The trail byte of a character cut by the view's end still belongs to it.
    EXPECT_EQ(CharStart(std::string_view("a\xD5\x5C", 3), 2), 1u);
}

TEST(CodepageScan, EqualNoCaseFoldsOnlyAsciiLetters)
{
    struct Case
    {
        std::string_view a, b;
        bool equal;
    };
    const Case cases[] = {
        {"Section", "sECTION", true},
        {"", "", true},
        {"key", "keys", false},
        {"a_1", "A_1", true},
        {"[", "{", false},                      // 0x5B and 0x7B are not letters
        {"\xD6\xD0Name", "\xD6\xD0nAME", true}, // ASCII around a GBK character folds
        {"\xB0\x41", "\xB0\x61", false},        // a trail byte in the letter range compares exactly
        {"\xB0\x41", "\xB1\x41", false},
        {"x\xB0", "X\xB0", true}, // a lead byte cut by the end stands alone
        {"\xC1", "\xE1", false},  // bytes above ASCII never fold
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(EqualNoCase(c.a, c.b), c.equal)
            << testing::PrintToString(std::string(c.a)) << " vs " << testing::PrintToString(std::string(c.b));
        EXPECT_EQ(EqualNoCase(c.b, c.a), c.equal);
    }
}

TEST(CodepageScan, BackslashesToSlashesKeepsTrailBytes)
{
    struct Case
    {
        std::string_view text, expected;
    };
    const Case cases[] = {
        {"data\\ui\\a.ini", "data/ui/a.ini"},
        {"mixed/sep\\x", "mixed/sep/x"},
        {"", ""},
        {kTrailBackslash, "a\xD5\x5C"
                          "b/c"}, // the trail byte stays, the lone backslash turns
        {"\xD5\x5C\\", "\xD5\x5C/"},
        {"x\xD5", "x\xD5"}, // a lead byte cut by the end
        {"\\\\server", "//server"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BackslashesToSlashes(c.text), c.expected) << testing::PrintToString(std::string(c.text));
}
} // namespace
