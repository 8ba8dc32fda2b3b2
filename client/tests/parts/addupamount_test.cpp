// A part's accumulator of one damage type against the fixture's
// parts_criticaldef rows: sums, overflows at and above the maximum, the own
// operations that column 3 names, and the clients' check.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gamelib/cbody/parts/addupamount.h"
#include "partsfixture.h"

using partsfixture::criticalRow;

namespace
{
// Opens the row and binds it to a fresh accumulator of type 0. An invalid key is reported but does
// not stop the test, so later failures may stem from it.
AddupAmount bound(int32_t rowKey)
{
    AddupAmount a(0, partsfixture::kPartsDb);
    xref<TBDATA::CDBRow> row = criticalRow(rowKey);
    EXPECT_TRUE(row->IsValid()) << rowKey;
    a.SetRow(row);
    return a;
}

struct Step
{
    float add;
    // An empty string is not the same as nullopt: it means that the sum did overflow but the row
    // had no text to return.
    std::optional<std::string> returned; // nullopt: nothing overflowed
};

struct Case
{
    const char* what;
    int32_t row;
    std::vector<Step> steps;
    // State after the last step. In these cases last is the sum that most recently overflowed, for
    // example 12 after three fours, while cur is already back at 0.
    float cur, max, last;
    // Counts the overflows: three in the case where every add overflows, and two where the second
    // comes from row 7.
    int level;
    bool enabled;
    bool keepsRow;
};

class AddupAmountCases : public testing::TestWithParam<Case>
{
};

// Plays the steps on one accumulator, so each add builds on the sum, maximum and row left by the
// one before, then compares the final state.
TEST_P(AddupAmountCases, AddsOverflowsAndRunsItsOwnOperation)
{
    const Case& c = GetParam();
    AddupAmount a = bound(c.row);
    for (size_t i = 0; i < c.steps.size(); ++i)
    {
        // Filled beforehand so that an overflow with an empty text is seen to overwrite it.
        std::string out = "untouched";
        const char* r = a.MyAddup(c.steps[i].add, out);
        if (!c.steps[i].returned)
            EXPECT_EQ(r, nullptr) << c.what << " step " << i;
        else
        {
            // Must be an ASSERT, since the next line builds a string from the pointer and that is
            // undefined for null.
            ASSERT_NE(r, nullptr) << c.what << " step " << i;
            EXPECT_EQ(std::string(r), *c.steps[i].returned) << c.what << " step " << i;
            EXPECT_EQ(out, *c.steps[i].returned) << c.what << " step " << i;
        }
    }
    EXPECT_FLOAT_EQ(a.CurAt(), c.cur) << c.what;
    EXPECT_FLOAT_EQ(a.MaxAt(), c.max) << c.what;
    EXPECT_FLOAT_EQ(a.GetLastAt(), c.last) << c.what;
    EXPECT_EQ(a.Level(), c.level) << c.what;
    EXPECT_EQ(a.Enabled(), c.enabled) << c.what;
    EXPECT_EQ(a.Row() != nullptr, c.keepsRow) << c.what;
}

const std::string kOver1 = "over1 = over1 + 1;";

// Row 6 traced: 5 reaches its maximum, returns s6 and moves on to row 7 with maximum 50; 49 stays
// below; 1 more makes 50 and returns later6. With a maximum of 0, even an add of 0 overflows, as
// reaching the maximum is enough. CurAt(2) leaves 2 and not 0, so the sum is cleared before the
// row's own operation runs.
INSTANTIATE_TEST_SUITE_P(
    Rows, AddupAmountCases,
    testing::Values(
        Case{"three fours against ten", 1, {{4, {}}, {4, {}}, {4, kOver1}}, 0, 10, 12, 1, true, true},
        Case{"exactly the maximum", 1, {{10, kOver1}}, 0, 10, 10, 1, true, true},
        Case{"negative amounts lower the sum", 1, {{-5, {}}, {14, {}}, {1, kOver1}}, 0, 10, 10, 1, true, true},
        Case{"AddMaxDt from 100", 2, {{100, "s2 = s2 + 1;"}}, 0, 110, 100, 1, true, true},
        Case{"AddMaxDt held at its limit", 3, {{495, "s3 = s3 + 1;"}}, 0, 500, 495, 1, true, true},
        Case{"MaxAt() makes every add overflow", 4, {{5, "s4 = s4 + 1;"}, {0, "s4 = s4 + 1;"}, {3, "s4 = s4 + 1;"}},
             0, 0, 3, 3, true, true},
        Case{"clearAccumulate(0) drops later adds", 5, {{5, "s5 = s5 + 1;"}, {100, {}}}, 0, 5, 5, 1, false, true},
        Case{"NextRow(7) takes row 7's maximum and script", 6,
             {{5, "s6 = s6 + 1;"}, {49, {}}, {1, "later6 = later6 + 1;"}}, 0, 50, 50, 2, true, true},
        Case{"NextRow to a missing row stops it", 8, {{5, ""}, {100, {}}}, 0, 5, 5, 1, true, false},
        Case{"a text without a bar is returned whole", 12, {{5, "plain text without a bar"}}, 0, 5, 5, 1, true, true},
        Case{"an unknown operation changes nothing", 13, {{6, "s13 = 1;"}}, 0, 5, 6, 1, true, true},
        Case{"AddMaxDt with one argument changes nothing", 14, {{5, "s14 = 1;"}}, 0, 5, 5, 1, true, true},
        Case{"an operation without parentheses matches nothing", 15, {{5, "s15 = 1;"}}, 0, 5, 5, 1, true, true},
        Case{"CurAt(2) after the overflow", 10, {{5, "abc"}}, 2, 5, 5, 1, true, true}));

TEST(AddupAmount, TheOperationsFailuresAreTraced)
{
    partsfixture::clearTraces();
    AddupAmount unknown = bound(13);
    std::string out;
    // The script is still returned when its operation fails, so the trace is the sign that
    // something in the row was wrong.
    unknown.MyAddup(5, out);
    EXPECT_EQ(partsfixture::tracesWith("AddupAmount 脚本操作 失败").size(), 1u);
    AddupAmount bare = bound(15);
    bare.MyAddup(5, out);
    EXPECT_EQ(partsfixture::tracesWith("[par:CurAt]").size(), 1u);
}

TEST(AddupAmount, CheckOverflowGivesTheReactionAtTheMaximumOnly)
{
    AddupAmount a = bound(1);
    std::string out;
    // Judges the sum passed in, not the accumulator's own, which is still 0 here, and returns the
    // row's reaction text rather than its overflow text.
    const char* r = a.CheckOverflow(10, out);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r, "react1 = react1 + 1;");
    EXPECT_NE(a.CheckOverflow(11, out), nullptr);
    EXPECT_EQ(a.CheckOverflow(9.99f, out), nullptr);

    AddupAmount unbound(1, partsfixture::kPartsDb);
    // Without a row there is no maximum to reach, so even a huge sum gives nothing.
    EXPECT_EQ(unbound.CheckOverflow(1e9f, out), nullptr);
}

TEST(AddupAmount, WithoutARowNothingIsAddedOrReopened)
{
    partsfixture::clearTraces();
    AddupAmount a(1, partsfixture::kPartsDb);
    std::string out;
    EXPECT_EQ(a.MyAddup(100, out), nullptr);
    EXPECT_FLOAT_EQ(a.CurAt(), 0);
    // A valid key and database name are not enough: NextRow re-opens a row already held and cannot
    // create the first one.
    a.NextRow(1);
    EXPECT_EQ(a.Row(), nullptr);

    // A row that is not valid empties the reference, with the trace.
    a.SetRow(criticalRow(4242));
    EXPECT_EQ(a.Row(), nullptr);
    EXPECT_EQ(partsfixture::tracesWith("AddupAmount 初始化DB 设置记录为空!").size(), 1u);

    // A database name shorter than 3 characters never re-opens the row.
    AddupAmount shortName(1, "ab");
    shortName.SetRow(criticalRow(1));
    shortName.NextRow(7);
    ASSERT_NE(shortName.Row(), nullptr);
    EXPECT_FLOAT_EQ(shortName.MaxAt(), 10);
    // Column 4 still reads 1 and the maximum is still 10, so the refused move left the old row
    // fully in use.
    EXPECT_EQ(shortName.Row()->GetInt(4), 1);
}

TEST(AddupAmount, NextRowReopensTheSharedRowWrapper)
{
    xref<TBDATA::CDBRow> row = criticalRow(6);
    AddupAmount a(6, partsfixture::kPartsDb);
    a.SetRow(row);
    // Moves the wrapper itself to another row instead of replacing the reference, so every holder
    // of the same xref sees the change.
    a.NextRow(7);
    // The caller's wrapper (the part's list entry) follows.
    EXPECT_EQ(row->GetInt(4), 7);
    EXPECT_FLOAT_EQ(a.MaxAt(), 50);
}

// The text begins after the opening parenthesis. Each piece between commas gives one number, and a
// piece without a leading number gives 0, so "x,3" becomes 0 and 3 and an empty text still gives
// one argument. The closing parenthesis may be absent.
TEST(AddupAmount, OperationArgumentsReadLeadingNumbers)
{
    struct Row
    {
        const char* text;
        std::vector<int32_t> args;
    };
    for (const Row& r : {Row{"5,100)", {5, 100}}, Row{"", {0}}, Row{")", {0}}, Row{"7)", {7}},
                         Row{"x,3", {0, 3}}, Row{" 4, 9 )", {4, 9}}})
        EXPECT_EQ(AddupAmount::OperationArguments(r.text), r.args) << r.text;
}
} // namespace
