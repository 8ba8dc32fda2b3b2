// The game library's text helpers: the three quote-aware splitters, the
// plain splitters, trimming, replacing, bounded copying and case conversion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keeping_probe.h"
#include "kscutil.h"

namespace
{
using Pieces = std::vector<std::string>;

Pieces texts(const std::vector<ksc::XString>& list)
{
    Pieces out;
    for (const ksc::XString& s : list)
        out.emplace_back(static_cast<const char*>(s), size_t(s.GetLength()));
    return out;
}

std::string show(const Pieces& p)
{
    std::string s = "[";
    for (const std::string& x : p)
        s += "<" + x + ">";
    return s + "]";
}

struct SplitCase
{
    const char* text;
    Pieces pieces;
};

TEST(SplitQuoted, FieldsQuotesAndSpacesAtCommas)
{
    const std::vector<SplitCase> cases = {
        // A quoted field keeps its commas and loses its quotes; a space after
        // the closing quote starts nothing; spaces before a field are skipped.
        {"a,\"b,c\", d", {"a", "b,c", "d"}},
        {"\"a\" b,c", {"a", "b", "c"}},
        // A quote in the middle of a field drops what came before it.
        {"ab\"cd\",e", {"cd", "e"}},
        // Empty fields add nothing; an empty quoted piece is one empty piece.
        {"a,,b", {"a", "b"}},
        {",a,", {"a"}},
        {"\"\",x", {"", "x"}},
        {"", {}},
        {",,,", {}},
        // Either quote closes a quoted piece.
        {"'a\"b',c", {"a", ",c"}},
        // An unclosed quoted piece takes the rest of the text, even when empty.
        {"a,\"bc", {"a", "bc"}},
        {"a,\"", {"a", ""}},
        // Spaces inside and after a piece stay; a tab starts one.
        {" a b ,c", {"a b ", "c"}},
        {"\tx", {"\tx"}},
    };
    for (const SplitCase& c : cases)
    {
        std::vector<ksc::XString> list;
        const int n = SplitQuoted(c.text, ',', list);
        EXPECT_EQ(show(texts(list)), show(c.pieces)) << c.text;
        EXPECT_EQ(n, int(c.pieces.size())) << c.text;
    }
}

TEST(SplitQuoted, AppendsToTheCallersListAndLeavesTheTextAlone)
{
    std::vector<ksc::XString> list{ksc::XString("kept")};
    char text[] = "x,'y'";
    EXPECT_EQ(SplitQuoted(text, ',', list), 3);
    EXPECT_EQ(show(texts(list)), show({"kept", "x", "y"}));
    EXPECT_STREQ(text, "x,'y'");
    EXPECT_EQ(SplitQuoted(nullptr, ',', list), 3);
}

TEST(SplitQuotedAnyOf, AnyDelimiterOfTheSetAndWholeDoubleByteCharacters)
{
    const std::vector<SplitCase> cases = {
        // A doubled separator is one break.
        {"a&&b|c", {"a", "b", "c"}},
        // A piece may start with a space.
        {" a& b", {" a", " b"}},
        // A field of double-byte characters is appended whole.
        {"\xC4\xE3\xBA\xC3&x", {"\xC4\xE3\xBA\xC3", "x"}},
        // A second byte that equals a delimiter or a quote is part of its
        // character.
        {"\x81|&b", {"\x81|", "b"}},
        {"\x81\"x&y", {"\x81\"x", "y"}},
        {"\x81'|z", {"\x81'", "z"}},
        // A double-byte character can start a piece after a delimiter.
        {"a|\xB0\xA1", {"a", "\xB0\xA1"}},
        // Quotes keep delimiters; the text ends at a lead byte with no trail byte.
        {"\"a&b\"&c", {"a&b", "c"}},
        {"ab\x81", {"ab\x81"}},
        {"&|&", {}},
    };
    for (const SplitCase& c : cases)
    {
        std::vector<ksc::XString> list;
        EXPECT_EQ(SplitQuotedAnyOf(c.text, "&|", list), int(c.pieces.size())) << c.text;
        EXPECT_EQ(show(texts(list)), show(c.pieces)) << c.text;
    }
}

TEST(SplitQuotedAnyOf, ANullDelimiterSetAnswersMinusOneAndLeavesTheList)
{
    std::vector<ksc::XString> list{ksc::XString("kept")};
    EXPECT_EQ(SplitQuotedAnyOf("a&b", nullptr, list), -1);
    EXPECT_EQ(show(texts(list)), show({"kept"}));
    // An empty set splits nothing.
    EXPECT_EQ(SplitQuotedAnyOf("a&b", "", list), 2);
    EXPECT_EQ(texts(list)[1], "a&b");
}

TEST(SplitQuotedStd, OnlyTheOpeningQuoteClosesAndQuotesStayUnlessStripped)
{
    struct Case
    {
        const char* text;
        bool strip;
        Pieces pieces;
    };
    const std::vector<Case> cases = {
        {"\"a,b\",c", false, {"\"a,b\"", "c"}},
        {"\"a,b\",c", true, {"a,b", "c"}},
        // The other kind of quote inside a quoted piece is an ordinary character.
        {"\"it's\",x", true, {"it's", "x"}},
        {"\"it's\",x", false, {"\"it's\"", "x"}},
        {"ab'cd',e", true, {"cd", "e"}},
        {"ab'cd',e", false, {"'cd'", "e"}},
        {"'',x", true, {"", "x"}},
        {"'',x", false, {"''", "x"}},
        {"x,'ab", false, {"x", "'ab"}},
        {"x,'ab", true, {"x", "ab"}},
        {" a ,,b", true, {"a ", "b"}},
    };
    for (const Case& c : cases)
    {
        Pieces list;
        EXPECT_EQ(SplitQuotedStd(c.text, ',', list, c.strip), int(c.pieces.size())) << c.text;
        EXPECT_EQ(show(list), show(c.pieces)) << c.text << " strip " << c.strip;
    }
}

TEST(SplitString, RunsOfDelimitersCountAsOneAndTheMaximumCutsTheRest)
{
    struct Case
    {
        std::string text;
        std::string delimiters;
        int maximum;
        Pieces pieces;
    };
    const std::vector<Case> cases = {
        {",a,,b,", ",", 0, {"a", "b"}},
        {"a b\tc", " \t", 0, {"a", "b", "c"}},
        {"a,b,c,d", ",", 2, {"a", "b", "c,d"}},
        // A step over a leading delimiter counts towards the maximum.
        {",,a,b", ",", 1, {"a,b"}},
        {"", ",", 0, {""}},
        {",,,", ",", 0, {}},
        {"abc", "", 0, {"abc"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(show(SplitString(c.text, c.delimiters, c.maximum)), show(c.pieces)) << c.text;
}

TEST(SplitStringBySeparator, EverySeparatorEndsOnePieceEmptyOnesIncluded)
{
    struct Case
    {
        std::string text;
        int maximum;
        Pieces pieces;
    };
    const std::vector<Case> cases = {
        {",a,,b,", 0, {"", "a", "", "b", ""}},
        {"a,b,c", 1, {"a", "b,c"}},
        {"a;b", 0, {"a", "b"}},
        {"", 0, {""}},
        {",", 0, {"", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(show(SplitStringBySeparator(c.text, ",;", c.maximum)), show(c.pieces)) << c.text;
}

TEST(SplitStringToInts, PiecesReadAsAtoiReadsThem)
{
    struct Case
    {
        std::string text;
        int maximum;
        std::vector<int> values;
    };
    const std::vector<Case> cases = {
        {"12,abc,3x, 7", 0, {12, 0, 3, 7}},
        {"-5,,+6,", 0, {-5, 6}},
        {"1,2,3", 1, {1, 2}},
        {"", 0, {0}},
        {",,", 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitStringToInts(c.text, ",", c.maximum), c.values) << c.text;
}

TEST(TrimString, BlanksAreSpacesTabsAndCarriageReturnsNotLineFeeds)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  ab \t\r", "ab"},  {" \t\r ", ""},       {"", ""},
        {"ab  \n", "ab  \n"}, {" ab \n ", "ab \n"}, {"a b", "a b"},
    };
    for (auto [in, out] : cases)
    {
        std::string s = in;
        EXPECT_EQ(&TrimString(s), &s);
        EXPECT_EQ(s, out) << "[" << in << "]";
    }
}

TEST(ReplaceAll, InsertedTextIsNeverSearchedAgain)
{
    struct Case
    {
        std::string text, search, replacement, result;
    };
    const std::vector<Case> cases = {
        {"aba", "a", "aa", "aabaa"}, {"aaa", "aa", "b", "ba"}, {"xyx", "x", "", "y"},
        {"abc", "", "x", "abc"},     {"abc", "d", "x", "abc"},
    };
    for (Case c : cases)
    {
        ReplaceAll(c.text, c.search, c.replacement);
        EXPECT_EQ(c.text, c.result) << c.search << " -> " << c.replacement;
    }
}

TEST(StringCase, OnlyAsciiLettersChangeAndDoubleByteCharactersStayWhole)
{
    // The trail bytes 0x41 ('A') and 0x61 ('a') are parts of characters.
    std::string lower = "ABC\x81\x41xY\xB0\x61Z";
    StringToLower(lower);
    EXPECT_EQ(lower, "abc\x81\x41xy\xB0\x61z");
    std::string upper = "abc\x81\x61xY\xB0\x41z";
    StringToUpper(upper);
    EXPECT_EQ(upper, "ABC\x81\x61XY\xB0\x41Z");
}

class SafeStrcpyTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        keepingprobe::g_traced.clear();
    }
    static std::vector<std::string> traces()
    {
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        return keepingprobe::g_traced;
    }
};

TEST_F(SafeStrcpyTest, ACutCopyKeepsWhatFitsAndABadSizeWritesNothingBothTraced)
{
    char buffer[8] = "zzzzzzz";
    SafeStrcpy(buffer, 4, "abcdef");
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], 'z');
    EXPECT_EQ(traces(), std::vector<std::string>{"strcpy 目标buffer空间不足\n"});

    SetUp();
    char untouched[4] = "xyz";
    SafeStrcpy(untouched, 0, "abc");
    SafeStrcpy(untouched, -3, "abc");
    EXPECT_STREQ(untouched, "xyz");
    EXPECT_EQ(traces(),
              (std::vector<std::string>{"strcpy的size参数不对:size=0\n", "strcpy的size参数不对:size=-3\n"}));

    SetUp();
    SafeStrcpy(buffer, 4, "abc");
    EXPECT_STREQ(buffer, "abc");
    SafeStrcpy(buffer, 1, "");
    EXPECT_STREQ(buffer, "");
    SafeStrcpy(buffer, 4, nullptr);
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(traces().empty());
}
} // namespace
