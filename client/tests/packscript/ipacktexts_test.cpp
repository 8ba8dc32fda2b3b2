// The item package's table-free answers: clock texts, repair prices, the
// flag test, pair and id lists and the search text's alternatives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "dbfieldtype.h"
#include "gamelib/business/tools/ipacktexts.h"

namespace
{
// Checks the plain functions behind the package's answers with literal inputs, without a script
// runtime or database. The functions share no state; only the time zone is set once for the suite,
// because the expected calendar texts and second counts hold for UTC alone.
class IPackTexts : public ::testing::Test
{
protected:
    // The calendar texts are local time: the tests pin the zone.
    static void SetUpTestSuite()
    {
        setenv("TZ", "UTC0", 1);
        tzset();
    }
};

TEST_F(IPackTexts, TimeTextsPadMonthDayMinuteAndSecondButNotYearOrHour)
{
    // 2010-03-07 09:05:00 UTC
    const int64_t t = 1267952700;
    EXPECT_EQ(ipack::TimeText(t, true), "2010-03-07 9:05:00");
    EXPECT_EQ(ipack::TimeText(t, false), "9:05:00");
    // Adding 11:54:09 to 9:05:00 gives 20:59:09, an hour of two digits.
    EXPECT_EQ(ipack::TimeText(t + 11 * 3600 + 54 * 60 + 9, true), "2010-03-07 20:59:09");
    DbDateTime when{2011, 12, 0, 25, 23, 10, 3, 0};
    EXPECT_EQ(ipack::DateTimeText(when, true), "2011-12-25 23:10:03");
    EXPECT_EQ(ipack::DateTimeSeconds(when), 1324854603);
    // A year before the epoch gives 0 and not a negative count.
    when.wYear = 1899;
    EXPECT_EQ(ipack::DateTimeSeconds(when), 0);
}

TEST_F(IPackTexts, DeadlinesCountWholeMinutesAndStopAtZero)
{
    struct Case
    {
        int64_t deadline, now, minutes;
    };
    // 59 seconds left are no minute, 60 are one, and a past deadline stays at 0. The last case
    // needs 64-bit arithmetic.
    for (const Case& k : {Case{1119, 1000, 1}, Case{1059, 1000, 0}, Case{1060, 1000, 1}, Case{999, 1000, 0},
                          Case{int64_t(1) << 40, 0, (int64_t(1) << 40) / 60}})
        EXPECT_EQ(ipack::DeadLineMinutes(k.deadline, k.now), k.minutes) << k.deadline;
}

TEST_F(IPackTexts, RepairPricesCountWholeStepsAndRefuseBadStepsAndMaxima)
{
    struct Case
    {
        long current, maximum, unit, step, price;
    };
    // A condition above the maximum costs nothing instead of giving a negative price; zero or
    // negative steps and maxima do the same.
    const Case cases[] = {
        {45, 100, 7, 10, 42}, {100, 100, 7, 10, 0}, {0, 0, 7, 10, 0}, {45, 100, 7, 20, 21},
        {45, 100, 7, 0, 0},   {45, 100, 7, -5, 0},  {120, 100, 7, 10, 0}, {-30, -1, 7, 10, 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ipack::RepairPrice(k.current, k.maximum, k.unit, k.step), k.price)
            << k.current << " " << k.maximum << " " << k.step;
}

TEST_F(IPackTexts, TheFlagTestAdmitsOnlyTheKindsMask)
{
    struct Case
    {
        long flags, kind, answer;
    };
    for (const Case& k : {Case{0, 7, 1}, Case{1, 1, 1}, Case{1, 7, 0}, Case{3, 1, 0}, Case{0, 1, 1}})
        EXPECT_EQ(ipack::ItemsFlagType(k.flags, k.kind), k.answer) << k.flags << " " << k.kind;
}

TEST_F(IPackTexts, PairListsNeedAnEvenCountAndIdListsSkipEmptyPieces)
{
    std::map<int, int> pairs;
    EXPECT_TRUE(ipack::ReadPairs("7,1,3,-2", pairs));
    // The map sorts by key, so the pair of 3 comes first.
    EXPECT_EQ(ipack::PairList(pairs), "3,-2,7,1");
    std::map<int, int> odd;
    EXPECT_FALSE(ipack::ReadPairs("7,1,3", odd));
    // A refused list leaves no partial pairs behind.
    EXPECT_TRUE(odd.empty());
    // The space before 7 is tolerated.
    EXPECT_EQ(ipack::SplitNumbers("5;;-6; 7;", ';'), (std::vector<int>{5, -6, 7}));
    EXPECT_EQ(ipack::JoinIds({4, 10, 2}), "4;10;2");
    EXPECT_EQ(ipack::JoinIds({}), "");
}

TEST_F(IPackTexts, EverySearchAlternativeRepeatsTheConditions)
{
    // The ids 9 and 5 come out ascending. The first alternative lacks the conditions because the
    // caller's text already ends with them.
    EXPECT_EQ(ipack::SearchAlternatives("ownerId=1 AND packId=2", {9, 5}),
              " AND entryId=5 OR ownerId=1 AND packId=2 AND entryId=9");
    EXPECT_EQ(ipack::SearchAlternatives("x=1", {3}), " AND entryId=3");
    EXPECT_EQ(ipack::SearchAlternatives("x=1", {}), "");
}
} // namespace
