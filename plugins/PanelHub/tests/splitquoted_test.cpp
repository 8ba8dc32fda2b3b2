// The parameter splitter of the network message monitor: separators,
// quotes that keep separators, dropped empty pieces and kept blanks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "splitquoted.h"

namespace
{
// Each row gives the text, the separators and the strip flag with the pieces expected. With strip
// on, 'a,b' loses its quotes and ab'cd' gives only cd; with strip off, the quotes stay in the
// piece.
TEST(SplitQuotedStdAnyOf, CutsAtSeparatorsOutsideQuotes)
{
    using List = std::vector<std::string>;
    const struct
    {
        const char* text;
        const char* separators;
        bool strip;
        List pieces;
    } cases[] = {
        {"10,'a,b',x", ",", true, {"10", "a,b", "x"}},
        {"10,'a,b',x", ",", false, {"10", "'a,b'", "x"}},
        {"a,,b", ",", true, {"a", "b"}},
        {"", ",", true, {}},
        {",,,", ",", true, {}},
        {" a , b ", ",", true, {" a ", " b "}},
        {"ab'cd'", ",", true, {"cd"}},
        {"\"it's\",2", ",", true, {"it's", "2"}},
        {"'open,to end", ",", true, {"open,to end"}},
        {"a;b,c", ",;", true, {"a", "b", "c"}},
        {"''", ",", true, {}},
    };
    for (const auto& c : cases)
    {
        // A new list for each row is needed because the splitter appends, and the return value is
        // compared with this row's pieces alone.
        List out;
        EXPECT_EQ(SplitQuotedStdAnyOf(c.text, c.separators, out, c.strip), int(c.pieces.size())) << c.text;
        EXPECT_EQ(out, c.pieces) << c.text;
    }
}

TEST(SplitQuotedStdAnyOf, AppendsToTheListAndRefusesNoSeparators)
{
    std::vector<std::string> out{"kept"};
    // The return value is the size of the whole list, not the number added: "kept" plus a and b
    // makes 3.
    EXPECT_EQ(SplitQuotedStdAnyOf("a,b", ",", out, true), 3);
    EXPECT_EQ(SplitQuotedStdAnyOf("c", nullptr, out, true), -1);
    EXPECT_EQ(out, (std::vector<std::string>{"kept", "a", "b"}));
    // Null text adds nothing and still answers the size, 3, whereas null separators answer -1.
    EXPECT_EQ(SplitQuotedStdAnyOf(nullptr, ",", out, true), 3);
}
} // namespace
