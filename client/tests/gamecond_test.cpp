// Row conditions parsed from the buff code's texts and matched over a table
// built in memory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gameservertables.h"

namespace
{
// Fills the in-memory database once and hands out one table view built on it. The static view
// comes after call_once because the rows, the database definition and the row key must exist
// before it is made. ASSERT_NE returns from the lambda alone, so a test still has to check
// IsReady.
const TBDATA::CDBTable& condTable()
{
    static std::once_flag once;
    std::call_once(once, []
    {
        // Rows 2 and 3 agree in column 3 and differ in column 5, so key 3 shows what the test on
        // column 5 decides.
        tbdatafixture::TableBuilder rows(gameservertables::columns(6));
        rows.row().set(0, int32_t(1)).set(3, int32_t(2)).set(5, int32_t(9));
        rows.row().set(0, int32_t(2)).set(3, int32_t(1)).set(5, int32_t(7));
        rows.row().set(0, int32_t(3)).set(3, int32_t(1)).set(5, int32_t(0));
        tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
        ASSERT_NE(store, nullptr);
        store->tables.emplace(std::make_pair(std::string("cond.mdb"), std::string("buffdef")), rows);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        tbdatafixture::defineDatabase("cond.mdb");
        set->SetRowKey("cond.mdb", "buffdef", 0, DBUSETYPE_BUF);
    });
    static TBDATA::CDBTable table("cond.mdb", "buffdef", true);
    return table;
}

TEST(RowConditionsTest, TextsBecomeGroupsOfTests)
{
    std::vector<CGameStatic::CondGroup> groups(1); // appended after what is there
    // The result counts tests, not groups: 2 + 0 + 2 + 1 = 5. The empty text still adds a group,
    // so groups keep the positions of their texts, while the blank piece inside &&&& adds no test.
    EXPECT_EQ(CGameStatic::ParseCondGroups({" =3.1 &&&& !5.0 ", "", ">7.4&=12.1.2", "=9"}, groups), 5);
    ASSERT_EQ(groups[1].size(), 2u);
    EXPECT_EQ(groups[1][0].op, '=');
    EXPECT_EQ(groups[1][0].column, 3);
    EXPECT_EQ(groups[1][0].value, 1);
    EXPECT_EQ(groups[1][1].op, '!');
    EXPECT_EQ(groups[1][1].column, 5);
    EXPECT_EQ(groups[1][1].value, 0);
    EXPECT_TRUE(groups[2].empty());
    ASSERT_EQ(groups[3].size(), 2u);
    EXPECT_EQ(groups[3][1].column, 12); // before the first dot
    EXPECT_EQ(groups[3][1].value, 2);   // after the last
    ASSERT_EQ(groups[4].size(), 1u);
    EXPECT_EQ(groups[4][0].column, 9);
}

TEST(RowConditionsTest, ASetMatchesWhenOneGroupHolds)
{
    const TBDATA::CDBTable& table = condTable();
    ASSERT_TRUE(table.IsReady());
    std::vector<CGameStatic::CondGroup> set;
    // Tests within a group must hold together and groups are alternatives: key 1 passes by the
    // second group, key 2 by the first.
    CGameStatic::ParseCondGroups({"=3.1&&!5.0", "=3.2"}, set);
    struct Case
    {
        int key, match;
    } cases[] = {{1, 1} /* 3 = 2 */, {2, 1} /* 3 = 1, 5 = 7 */, {3, 0} /* 3 = 1, 5 = 0 */, {4, 0} /* no row */};
    for (const Case& c : cases)
        EXPECT_EQ(CGameStatic::MatchCondGroups(&table, set, c.key), c.match) << c.key;

    std::vector<CGameStatic::CondGroup> always;
    CGameStatic::ParseCondGroups({">3.99&&<5.99"}, always);
    EXPECT_EQ(CGameStatic::MatchCondGroups(&table, always, 3), 1); // other operators always hold
    std::vector<CGameStatic::CondGroup> empty;
    CGameStatic::ParseCondGroups({""}, empty);
    // A group without tests does not match, unlike the group above whose operators always hold.
    EXPECT_EQ(CGameStatic::MatchCondGroups(&table, empty, 1), 0);
    EXPECT_EQ(CGameStatic::MatchCondGroups(&table, {}, 1), 0);
    EXPECT_EQ(CGameStatic::MatchCondGroups(nullptr, set, 1), 0);
}
} // namespace
