// The shared text splitters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "textsplit.h"

namespace
{
// Copies each piece into a std::string through its const char* conversion, so a result compares
// directly with a plain list of expected texts.
std::vector<std::string> texts(const std::vector<qfx_singlebyte::XString>& pieces)
{
    std::vector<std::string> out;
    for (const auto& p : pieces)
        out.emplace_back(static_cast<const char*>(p));
    return out;
}

TEST(XStringSplit, SkipsEmptyPiecesButAlwaysKeepsTheRest)
{
    struct Case
    {
        const char* text;
        const char* delimiter;
        // The most pieces to return, with the remainder left uncut in the last one: "a,b,c,d" with
        // 2 gives "a" and "b,c,d". 0 sets no limit.
        int largest;
        std::vector<std::string> want;
    };
    // Empty pieces at the start or in the middle are dropped, but what follows the last delimiter
    // is kept even when empty: "a,b," gives three pieces and the empty text gives one.
    const Case cases[] = {
        {"a,b,c", ",", 0, {"a", "b", "c"}},
        {"a,,b", ",", 0, {"a", "b"}},
        {"a,b,", ",", 0, {"a", "b", ""}},
        {"", ",", 0, {""}},
        {",a", ",", 0, {"a"}},
        {"a::b::c", "::", 0, {"a", "b", "c"}},
        {"a,b,c,d", ",", 2, {"a", "b,c,d"}},
        {"a,b,c", ",", 1, {"a,b,c"}},
        {"abc", ",", 0, {"abc"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(XStringSplit(c.text, c.delimiter, c.largest)), c.want) << c.text << " / " << c.largest;
}

TEST(SplitQuotedAnyOfStd, QuotedPartsStayWholeAndEmptyPiecesGo)
{
    struct Case
    {
        const char* text;
        const char* delims;
        bool removeQuotes;
        std::vector<std::string> want;
    };
    // A quote is closed by its own kind, so 'it"s' keeps its double quote. A quote left open runs
    // to the end of the text: the ';' in "a 'b;c" does not split.
    const Case cases[] = {
        {"0,3,,'5'", ",", true, {"0", "3", "5"}},
        {"0,3,,'5'", ",", false, {"0", "3", "'5'"}},
        {"\"a,b\",c", ",", true, {"a,b", "c"}},
        {"'it\"s',x", ",", true, {"it\"s", "x"}},
        {"a 'b;c", " ;", true, {"a", "b;c"}},
        {" a; b", ";", true, {" a", " b"}},
        {"", ",", true, {}},
        {",,,", ",", true, {}},
        {"''", ",", true, {}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> out;
        EXPECT_EQ(SplitQuotedAnyOfStd(c.text, c.delims, out, c.removeQuotes), int(c.want.size())) << c.text;
        EXPECT_EQ(out, c.want) << c.text;
    }
    std::vector<std::string> kept{"first"};
    // Pieces are appended to what the list already holds and the result is the new total: one kept
    // plus one found gives 2.
    EXPECT_EQ(SplitQuotedAnyOfStd("x", ",", kept, true), 2);
    EXPECT_EQ(SplitQuotedAnyOfStd(nullptr, ",", kept, true), -1);
    EXPECT_EQ(kept.size(), 2u);
}
} // namespace
