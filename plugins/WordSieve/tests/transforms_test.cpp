// The dictionary's scan: leftmost and longest hits, first replacement kept,
// folding of the text only, double-byte characters stepped over whole, and
// results longer than the old fixed working buffer produced whole.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "TransformAndZip/transforms.h"

namespace
{
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The filtered text (up to its terminating zero) and the words found, for a
// text passed as callers pass it: with its terminating zero counted.
struct Outcome
{
    std::string filtered;
    std::vector<std::string> found;
};

Outcome run(const Pairs& pairs, const std::string& text, bool fold)
{
    TransformS dict;
    for (const auto& [word, replacement] : pairs)
        dict.StoreWord(word, replacement, false);
    uint32_t n = uint32_t(text.size() + 1);
    const std::string out = dict.Transfrom(text.c_str(), n, fold);
    EXPECT_EQ(n, out.size());
    EXPECT_GE(out.size(), 2u);
    EXPECT_EQ(out.back(), '\0');
    return {std::string(out.c_str()), dict.FindWords(text.c_str(), uint32_t(text.size() + 1), fold)};
}

TEST(TransformS, FindsLeftmostLongestWordsAndReplacesThem)
{
    const std::string lead = "\xB0\xA1"; // one GBK character
    const struct
    {
        const char* what;
        Pairs pairs;
        std::string text;
        bool fold;
        std::string filtered;
        std::vector<std::string> found;
    } cases[] = {
        {"longer word wins at a position", {{"bad", "***"}, {"ba", "#"}}, "a bad bat", false, "a *** #t", {"bad", "ba"}},
        {"an earlier start wins over overlap", {{"abc", "1"}, {"bcd", "2"}}, "abcd", false, "1d", {"abc"}},
        {"scan resumes after a hit", {{"ab", "x"}, {"abc", "y"}}, "abcab", false, "yx", {"abc", "ab"}},
        {"a word right before the end", {{"end", "E"}}, "the end", false, "the E", {"end"}},
        {"first replacement is kept", {{"bad", "x"}, {"bad", "y"}}, "bad", false, "x", {"bad"}},
        {"empty replacement", {{"no", ""}}, "a no b", false, "a  b", {"no"}},
        {"replacement equal to the word", {{"same", "same"}}, "same here", false, "same here", {"same"}},
        {"folding finds a folded word, spelled as in the text", {{"BAD", "***"}}, "a Bad day", true, "a *** day", {"Bad"}},
        {"an unfolded word is never found with folding", {{"bad", "***"}}, "a bad day", true, "a bad day", {}},
        {"without folding case matters", {{"BAD", "***"}}, "a Bad day", false, "a Bad day", {}},
        {"no word inside a double-byte character", {{"\xA1", "!"}}, lead + "x", false, lead + "x", {}},
        {"a whole double-byte word", {{lead, "*"}}, "x" + lead + "y", false, "x*y", {lead}},
        {"a lone lead byte at the end stays", {{"zz", "*"}}, "ab\xB0", false, "ab\xB0", {}},
        {"a word found twice is listed twice", {{"ha", "."}}, "haha", false, "..", {"ha", "ha"}},
    };
    for (const auto& c : cases)
    {
        const Outcome o = run(c.pairs, c.text, c.fold);
        EXPECT_EQ(o.filtered, c.filtered) << c.what;
        EXPECT_EQ(o.found, c.found) << c.what;
    }
}

TEST(TransformS, AnEmptyWordIsNotStored)
{
    TransformS dict;
    EXPECT_FALSE(dict.StoreWord("", "x", false));
    EXPECT_TRUE(dict.empty());
    EXPECT_TRUE(dict.StoreWord("w", "", false));
    EXPECT_FALSE(dict.empty());
}

TEST(TransformS, ReplaceExistingOverwritesOnlyWhenAsked)
{
    TransformS dict;
    dict.StoreWord("bad", "x", false);
    dict.StoreWord("bad", "y", true);
    uint32_t n = 4;
    EXPECT_STREQ(dict.Transfrom("bad", n, false).c_str(), "y");
}

TEST(TransformS, AnEmptyDictionaryOrLengthCopiesTheText)
{
    TransformS dict;
    const std::string big(5000, 'q');
    uint32_t n = uint32_t(big.size() + 1);
    const std::string out = dict.Transfrom(big.c_str(), n, false);
    EXPECT_EQ(n, big.size() + 1); // left as it was
    EXPECT_EQ(out.size(), big.size() + 2);
    EXPECT_EQ(std::string(out.c_str()), big);
    EXPECT_TRUE(dict.FindWords(big.c_str(), n, false).empty());

    dict.StoreWord("q", "Q", false);
    uint32_t zero = 0;
    const std::string none = dict.Transfrom("q", zero, false);
    EXPECT_EQ(zero, 0u);
    EXPECT_EQ(none, std::string(1, '\0'));
    EXPECT_TRUE(dict.FindWords("q", 0, false).empty());
}

TEST(TransformS, LongResultsAreProducedWhole)
{
    // Growing replacements push the result well past 1 KiB.
    TransformS dict;
    dict.StoreWord("a", "<<<a>>>", false);
    const std::string text(600, 'a');
    uint32_t n = uint32_t(text.size() + 1);
    const std::string out = dict.Transfrom(text.c_str(), n, false);
    EXPECT_EQ(n, 600u * 7 + 2);
    EXPECT_EQ(std::string(out.c_str()).size(), 600u * 7);
    EXPECT_EQ(out.compare(0, 14, "<<<a>>><<<a>>>"), 0);
}

TEST(TransformS, WordsAndTextsMayHoldAnyBytes)
{
    TransformS dict;
    const std::string word("\x00\xFF\x01", 3);
    dict.StoreWord(word, "!", false);
    const std::string text = std::string("x") + word + "y";
    uint32_t n = uint32_t(text.size());
    const std::string out = dict.Transfrom(text.data(), n, false);
    EXPECT_EQ(out, std::string("x!y\0", 4));
    EXPECT_EQ(dict.FindWords(text.data(), uint32_t(text.size()), false), std::vector<std::string>{word});
}
} // namespace
