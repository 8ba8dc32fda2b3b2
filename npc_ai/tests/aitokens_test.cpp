// Token lists, the repeating timer and the one-shot flag.
#include <gtest/gtest.h>

#include "aitokens.h"

namespace
{
// The cases fix the quoting rules. Empty stretches between delimiters give no token, so "|||"
// gives none, but an empty quoted part counts as a token. A quote opening inside a word ends that
// word first: "ab'cd'" gives "ab" and "cd". Blanks stay unless they are listed as delimiters.
TEST(AITokens, SplitTokensCutsAtAnyDelimiterAndKeepsQuotedPartsWhole)
{
    struct Case
    {
        const char* text;
        const char* delims;
        TokenList want;
    } cases[] = {
        {"a||b", "|", {"a", "b"}},
        {"|a|", "|", {"a"}},
        {"a.'b.c'.d", ".", {"a", "b.c", "d"}},
        {"''", ".", {""}},
        {"'cd'ef", "|", {"cd", "ef"}},
        {"a|'b|c", "|", {"a", "b|c"}},
        {"ab'cd'", "|", {"ab", "cd"}},
        {"x\"y'z|w", "|", {"x", "y", "z", "w"}}, // either quote closes either
        {"p,q;r s", ",; ", {"p", "q", "r", "s"}},
        {"", "|", {}},
        {"|||", "|", {}},
        {"DoAct,12;2000|MovPos,3.5,0,-2;4000", "|", {"DoAct,12;2000", "MovPos,3.5,0,-2;4000"}},
        {" a b ", "|", {" a b "}},
        {"\"a|b\"|c", "", {"a|b", "|c"}},
    };
    for (const Case& c : cases)
    {
        TokenList got;
        EXPECT_EQ(SplitTokens(c.text, c.delims, got), int32_t(c.want.size())) << c.text;
        EXPECT_EQ(got, c.want) << c.text;
    }
}

// The return value is the size of the list after the call, not the number of tokens added: 2 + 3 =
// 5, then 5 + 2 = 7. A null delimiter set gives -1 and leaves the list alone.
TEST(AITokens, SplitTokensAppendsAndRefusesAMissingSet)
{
    TokenList list{"x", "y"};
    EXPECT_EQ(SplitTokens("1|2|3", "|", list), 5);
    EXPECT_EQ(list.back(), "3");
    EXPECT_EQ(SplitTokens("4|5", nullptr, list), -1);
    EXPECT_EQ(list.size(), 5u) << "unchanged";
    EXPECT_EQ(SplitTokensByChar("6,7", ',', list), 7);
}

// Blanks before a token go, even in front of a quote, while those after it stay, as in "2 ".
// SplitTokens keeps both kinds.
TEST(AITokens, SplitTokensByCharSkipsLeadingBlanksOnly)
{
    struct Case
    {
        const char* text;
        char delim;
        TokenList want;
    } cases[] = {
        {" 1, 2 ,3", ',', {"1", "2 ", "3"}}, {"   ", ',', {}},         {"a,,b", ',', {"a", "b"}},
        {" 'x, y' ,z", ',', {"x, y", "z"}},  {"a|b", '|', {"a", "b"}},
    };
    for (const Case& c : cases)
    {
        TokenList got;
        EXPECT_EQ(SplitTokensByChar(c.text, c.delim, got), int32_t(c.want.size())) << c.text;
        EXPECT_EQ(got, c.want) << c.text;
    }
}

// Overshoot is not carried over. In the second case 60 + 60 passes 100 and a full 100 starts
// again, which is why the closing step of 99 stays silent. A count of -1 sets no limit; a count or
// period of 0 stays silent.
TEST(AITimers, RepeatTimerFiresOnTheStepThatRunsItOut)
{
    struct Case
    {
        int32_t period, count;
        int32_t steps[6];
        bool fires[6];
    } cases[] = {
        {100, 1, {50, 50, 100, 100, 100, 100}, {false, true, false, false, false, false}},
        {100, -1, {60, 60, 60, 60, 100, 99}, {false, true, false, true, true, false}},
        {0, -1, {100, 1000, 10000, 1, 1, 1}, {false, false, false, false, false, false}},
        {100, 2, {100, 100, 100, 100, 100, 100}, {true, true, false, false, false, false}},
        {100, 0, {100, 100, 100, 100, 100, 100}, {false, false, false, false, false, false}},
    };
    for (const Case& c : cases)
    {
        RepeatTimer timer;
        timer.Set(c.period, c.count);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(timer.Tick(c.steps[i]), c.fires[i]) << c.period << "/" << c.count << " step " << i;
    }
}

TEST(AITimers, RepeatTimerStartsSilentAndFiresOnceForAStepOfThreePeriods)
{
    RepeatTimer silent;
    EXPECT_EQ(silent.period, 0);
    EXPECT_EQ(silent.count, 1);
    EXPECT_FALSE(silent.Tick(100000));

    RepeatTimer timer(100, -1);
    EXPECT_TRUE(timer.Tick(300));
    EXPECT_EQ(timer.remaining, 100) << "one full period again";
    EXPECT_FALSE(timer.Tick(99));
    EXPECT_TRUE(timer.Tick(1));
    EXPECT_EQ(timer.countLeft, -1);
    EXPECT_EQ(timer.count, -1);
}

// A new flag starts raised, so the first test succeeds without a Raise.
TEST(AITimers, OnceFlagIsTakenOnceUntilRaised)
{
    OnceFlag flag;
    EXPECT_TRUE(flag.TestAndClear());
    EXPECT_FALSE(flag.TestAndClear());
    EXPECT_FALSE(flag.TestAndClear());
    flag.Raise();
    EXPECT_TRUE(flag.TestAndClear());
}
} // namespace
