// The chat text functions: trimming, splitting with and without a limit,
// the percent decoding of received text on hostile input, and the in-place
// form of the shared decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tikotext.h"
#include "toolset.h"

namespace
{
using Parts = std::vector<std::string>;

TEST(TikoText, TrimSpacesKeepsLineFeeds)
{
    struct Case
    {
        std::string in;
        std::string out;
    } cases[] = {
        {"  a b \t\r", "a b"},     {"\t\r x", "x"}, {"x\n", "x\n"},
        {"x\n  ", "x\n"},          {" \t\r ", ""},  {"", ""},
        {"\xB0\xA1 ", "\xB0\xA1"},
    };
    for (const Case& c : cases)
    {
        std::string text = c.in;
        TrimSpaces(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(TikoText, SplitTextParts)
{
    struct Case
    {
        std::string source;
        std::string delimiters;
        unsigned most;
        Parts parts;
    } cases[] = {
        {"", ",", 0, {""}},
        {",x", ",", 0, {"", "x"}},
        {"x,", ",", 0, {"x", ""}},
        {"a,b,,c", ",", 0, {"a", "b", "", "c"}},
        {"a;b,c", ",;", 0, {"a", "b", "c"}},
        {"a,b,c", ",", 1, {"a", "b,c"}},
        {"a,b,c", ",", 2, {"a", "b", "c"}},
        {",a,b", ",", 1, {"", "a,b"}},
        // Leading delimiters still give their empty parts, and the limit
        // holds after them.
        {",,,a,b", ",", 1, {"", "", "", "a,b"}},
        {"abc", "", 0, {"abc"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitText(c.source, c.delimiters, c.most), c.parts) << c.source << " most " << c.most;
}

TEST(TikoText, DecodePercentText)
{
    struct Case
    {
        std::string in;
        std::string out;
    } cases[] = {
        {"a%Eb", "a b"},
        {"100%L", "100%"},
        {"end%", "end"},
        {"%A%B%C%D%E%F%G%H%I%J%K%L%M%N%O%P", ",;:? /\\'\"<>%(){}"},
        {"x%Qy", std::string("x\0y", 3)}, // no such letter: a zero byte
        {"x%ay", std::string("x\0y", 3)},
        {"\xB0%E", "\xB0%E"}, // a pair stays whole, '%' as trail byte included
        {"%\xB0"
         "a",
         "\xB0"
         "a"},            // an escaped lead byte is copied alone
        {"ok\xB0", "ok"}, // a lead byte at the end ends the text
        {"", ""},
    };
    for (const Case& c : cases)
    {
        std::string out;
        const char* answer = DecodePercentText(c.in.c_str(), out);
        EXPECT_EQ(answer, out.c_str());
        EXPECT_EQ(out, c.out) << c.in;
    }
    std::string kept = "pre:";
    DecodePercentText("a%E", kept);
    EXPECT_EQ(kept, "pre:a ");
    EXPECT_EQ(DecodePercentText(nullptr, kept), nullptr);
    EXPECT_EQ(kept, "pre:a ");
}

TEST(TikoText, UnEncodeInPlaceRoundTrip)
{
    std::string plain = "no escapes";
    UnEncodeInPlace(plain);
    EXPECT_EQ(plain, "no escapes");

    for (const std::string original : {"a b", "{x}", "\xD5\x5C(1)", "100% sure?", " lead"})
    {
        std::string text;
        Toolset::toEncode_ex(original.c_str(), text);
        UnEncodeInPlace(text);
        EXPECT_EQ(text, original);
    }
    std::string empty;
    UnEncodeInPlace(empty);
    EXPECT_EQ(empty, "");
}
} // namespace
