// Conversions between GBK, UTF-16 and UTF-8: round trips and replacement of
// bad input.
#include "codepage.h"

#include <gtest/gtest.h>

#include <string>

using namespace codepage;

namespace
{
struct RoundTrip
{
    const char* name;
    std::string gbk;
    std::u16string utf16;
    std::string utf8;
};

// Text that exists in both code pages converts there and back unchanged.
const RoundTrip kRoundTrips[] = {
    {"empty", "", u"", ""},
    {"ascii", "Hello, world\\ ~", u"Hello, world\\ ~", "Hello, world\\ ~"},
    {"chinese", "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587", "\xE4\xB8\xAD\xE6\x96\x87"},
    {"mixed",
     "a\xD6\xD0"
     "b\xCE\xC4"
     "c",
     u"a\u4E2Db\u6587c",
     "a\xE4\xB8\xAD"
     "b\xE6\x96\x87"
     "c"},
    {"euro sign", "\x80", u"\u20AC", "\xE2\x82\xAC"},
    {"backslash trail byte", "\xD5\x5C\\", u"\u8AA0\\", "\xE8\xAA\xA0\\"},
    {"embedded zero", std::string("a\0\xD6\xD0", 4), std::u16string(u"a\0\u4E2D", 3),
     std::string("a\0\xE4\xB8\xAD", 5)},
    {"full-width space", "\xA1\xA1", u"\u3000", "\xE3\x80\x80"},
};

void PrintTo(const RoundTrip& c, std::ostream* os)
{
    *os << c.name;
}

class CodepageRoundTrip : public testing::TestWithParam<RoundTrip>
{
};

TEST_P(CodepageRoundTrip, AllDirections)
{
    const RoundTrip& c = GetParam();
    EXPECT_EQ(GbkToUtf16(c.gbk), c.utf16);
    EXPECT_EQ(Utf16ToGbk(c.utf16), c.gbk);
    EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8);
    EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
    EXPECT_EQ(GbkToTerminal(c.gbk), c.utf8);
}

TEST(CodepageConvert, TerminalTextLosesTheReturnOfEachLineEnd)
{
    struct Case
    {
        std::string gbk, terminal;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", "a\nb\n"}, {"a\rb\r", "a\rb\r"}, // a return of its own stays
        {"\r\r\n\n", "\r\n\n"},   {"\xD6\xD0\r\n\xCE\xC4", "\xE4\xB8\xAD\n\xE6\x96\x87"},
        {"\r\n", "\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GbkToTerminal(c.gbk), c.terminal) << c.gbk;
}

// A writer skips the conversion for text that is its own terminal form. Each
// byte that needs one, at every place of lines up to two and a half blocks
// of sixteen long, makes the text not plain; its neighbours in value do not.
TEST(CodepageConvert, PlainTerminalTextIsAsciiWithoutReturns)
{
    struct Byte
    {
        char c;
        bool plain;
    };
    const Byte bytes[] = {{'\r', false},  {'\x80', false}, {'\xD6', false}, {'\xFF', false}, {'\x8D', false},
                          {'\x0C', true}, {'\x0E', true},  {'\n', true},    {'\x7F', true},  {'\0', true}};
    for (size_t length = 1; length <= 40; ++length)
        for (size_t at = 0; at < length; ++at)
            for (const Byte& b : bytes)
            {
                std::string line(length, 'a');
                line[at] = b.c;
                EXPECT_EQ(IsTerminalPlain(line), b.plain) << length << " " << at << " " << int(b.c);
                if (b.plain)
                {
                    EXPECT_EQ(GbkToTerminal(line), line);
                }
            }
    EXPECT_TRUE(IsTerminalPlain(""));
    EXPECT_TRUE(
        IsTerminalPlain("Weapon_P_Effect::CreateParticleFromInfo index 0 , i 6 , strOffsetIni  , x.ini\n"));
}

INSTANTIATE_TEST_SUITE_P(Table, CodepageRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const testing::TestParamInfo<RoundTrip>& info)
                         {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

TEST(CodepageConvert, BadGbkIsReplacedCharacterByCharacter)
{
    struct Case
    {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"\xFF", u"\uFFFD"},       // never a GBK byte
        {"a\x81", u"a\uFFFD"},     // lead byte cut off at the end
        {"\x81 b", u"\uFFFD b"},   // lead byte before ASCII: the ASCII survives
        {"\xAA\xA1x", u"\uFFFDx"}, // well-formed pair without a mapping: one replacement
        {"\xD6\xD0\xFF\xCE\xC4", u"\u4E2D\uFFFD\u6587"}, // conversion goes on after the fault
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GbkToUtf16(c.in), c.out) << testing::PrintToString(c.in);
        EXPECT_EQ(GbkToUtf8(c.in), Utf16ToUtf8(c.out)) << testing::PrintToString(c.in);
    }
}

TEST(CodepageConvert, UnmappableUtf16BecomesOneQuestionMarkPerCharacter)
{
    struct Case
    {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"\u0100", "?"},                                  // not in GBK
        {u"a\U0001F600b", "a?b"},                          // a surrogate pair is one character
        {std::u16string(u"\xD800x", 2), "?x"},             // lone high surrogate
        {std::u16string(u"x\xDC00", 2), "x?"},             // lone low surrogate
        {std::u16string(u"\u4E2D\xD800", 2), "\xD6\xD0?"}, // pair cut at the end
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Utf16ToGbk(c.in), c.out);
        EXPECT_EQ(Utf8ToGbk(Utf16ToUtf8(c.in)), c.out);
    }
}

TEST(CodepageConvert, BadUtf8IsReplacedByMaximalSubpart)
{
    struct Case
    {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // overlong form
        {"\xE4\xB8", u"\uFFFD"},                           // cut-off sequence
        {"\xE4\xB8x", u"\uFFFDx"},                         // cut off by ASCII
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\x80", u"\uFFFD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(Utf8ToGbk("a\xC0z"), "a?z");
}

TEST(CodepageConvert, NeverReadsPastTheView)
{
    // The views end inside a double-byte character of a longer buffer; the
    // byte beyond must not complete it.
    const std::string gbk = "x\xD6\xD0";
    EXPECT_EQ(GbkToUtf16(std::string_view(gbk.data(), 2)), u"x\uFFFD");
    const std::u16string wide = u"x\U0001F600";
    EXPECT_EQ(Utf16ToGbk(std::u16string_view(wide.data(), 2)), "x?");
    EXPECT_EQ(Utf16ToUtf8(std::u16string_view(wide.data(), 2)), "x\xEF\xBF\xBD");
    const std::string utf8 = "x\xE4\xB8\xAD";
    EXPECT_EQ(Utf8ToUtf16(std::string_view(utf8.data(), 3)), u"x\uFFFD");
}

TEST(CodepageConvert, LongTextCrossesTheConversionChunks)
{
    std::string gbk;
    std::u16string wide;
    for (int i = 0; i < 1000; ++i)
    {
        gbk += "\xD6\xD0"
               "a\xFF";
        wide += u"\u4E2Da\uFFFD";
    }
    EXPECT_EQ(GbkToUtf16(gbk), wide);
    std::string back;
    for (int i = 0; i < 1000; ++i)
        back += "\xD6\xD0"
                "a?";
    EXPECT_EQ(Utf16ToGbk(wide), back);
}
} // namespace

TEST(CodepageConvert, StrictConversionsRefuseWhatCannotComeBack)
{
    struct Case
    {
        const char* what;
        std::string from;
        bool ok;
        std::string to;
    };
    // GBK to UTF-8: narrow literals are GBK in this build.
    const Case toUtf8[] = {
        {"ASCII", "a\\b.gml", true, "a\\b.gml"},
        {"Chinese", "登录", true, reinterpret_cast<const char*>(u8"登录")},
        {"trail byte 0x5C", "\xD5\x5C", true, reinterpret_cast<const char*>(u8"誠")},
        {"lead byte at the end", "a\x81", false, ""},
        {"lead byte before a space", "\x81 ", false, ""},
        {"0xFF", "\xFF", false, ""},
    };
    for (const Case& c : toUtf8)
    {
        std::string out = "stale";
        EXPECT_EQ(codepage::GbkToUtf8Strict(c.from, out), c.ok) << c.what;
        EXPECT_EQ(out, c.to) << c.what;
        EXPECT_EQ(codepage::IsValidGbk(c.from), c.ok) << c.what;
    }
    const Case toGbk[] = {
        {"ASCII", "plain", true, "plain"},
        {"Chinese", reinterpret_cast<const char*>(u8"登录"), true, "登录"},
        {"no GBK form", reinterpret_cast<const char*>(u8"😀"), false, ""},
        {"overlong slash", "\xC0\xAF", false, ""},
        {"encoded surrogate", "\xED\xA0\x80", false, ""},
        {"cut sequence", "\xE7\x99", false, ""},
    };
    for (const Case& c : toGbk)
    {
        std::string out = "stale";
        EXPECT_EQ(codepage::Utf8ToGbkStrict(c.from, out), c.ok) << c.what;
        EXPECT_EQ(out, c.to) << c.what;
    }
    EXPECT_TRUE(codepage::IsValidUtf8(reinterpret_cast<const char*>(u8"登录/😀")));
    EXPECT_FALSE(codepage::IsValidUtf8("\xF4\x90\x80\x80")); // above U+10FFFF
}

// The terminal form is taken from remembered pair forms when it can be: it
// must stay the general conversion's, byte for byte, for every pair, on a
// first meeting and after, and for lines the forms cannot serve.
TEST(CodepageConvert, TerminalTextIsTheGeneralConversionForEveryPair)
{
    for (int round = 0; round < 2; ++round)
        for (int lead = 0x80; lead <= 0xFF; ++lead)
            for (int trail = 0x00; trail <= 0xFF; ++trail)
            {
                std::string line = "Obj(";
                line.push_back(char(lead));
                line.push_back(char(trail));
                line += ") x\n";
                ASSERT_EQ(GbkToTerminal(line), GbkToUtf8(line)) << std::hex << lead << " " << trail;
            }
}

TEST(CodepageConvert, TerminalTextOfAsciiGbkAndMixedLines)
{
    struct Case
    {
        std::string gbk, terminal;
    };
    const Case cases[] = {
        {"Notify Click Type(1) Obj(0x1f)\n", "Notify Click Type(1) Obj(0x1f)\n"},
        {"\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"\xA1\xBEPick\xA1\xBF Notify\r\n", "\xE3\x80\x90Pick\xE3\x80\x91 Notify\n"},
        // A trail byte in the ASCII range belongs to its lead.
        {"\x81\x40"
         "a",
         "\xE4\xB8\x82"
         "a"},
        {"\x80", "\xE2\x82\xAC"}, // the euro sign, a byte of its own
        // Bytes no pair holds: replaced where they stand, the rest kept.
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"a\xD6", "a\xEF\xBF\xBD"},
        {"\xD6"
         "\x0A"
         "b",
         "\xEF\xBF\xBD\nb"},
        {"\xA1\xBE\xD6", "\xE3\x80\x90\xEF\xBF\xBD"},
    };
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases)
            EXPECT_EQ(GbkToTerminal(c.gbk), c.terminal) << c.gbk;
}
