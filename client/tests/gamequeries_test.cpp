// Level-ups, script damage, bounded random numbers and the game library's
// generator, and goods counts over PlayerItems (tables built in memory; the
// damage procedure is gml run by the real script engine).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "gameservertables.h"
#include "goodstables.h"
#include "keeping_probe.h"
#include "scripttree.h"

namespace
{
using tbdatafixture::TableBuilder;

// The tables go into a store shared by the tests of the process, so they are set up only once, and
// each test that needs them can call this in any order.
void defineQueryTables()
{
    static std::once_flag once;
    std::call_once(once, []
    {
        gameservertables::defineTables();
        goodstables::definePlayerItems();
        using gameservertables::columns;
        // Column 0 is the level and column 1 the experience needed to leave it: 100 for level 1
        // and 250 for level 2. There is no row for level 3, which makes 2 the highest level.
        TableBuilder levels(columns(2));
        levels.row().set(0, int32_t(1)).set(1, int32_t(100));
        levels.row().set(0, int32_t(2)).set(1, int32_t(250));

        TableBuilder attacks(columns(17, {{9, gameservertables::kReal}, {11, gameservertables::kReal},
                                          {16, gameservertables::kText}}));
        // Attack 33 (column 14) has 250 in column 9 and 4 in column 11, the two factors of its
        // damage. The script in column 16 counts its own runs in the variable after.
        attacks.row().set(0, int32_t(1)).set(14, int32_t(33)).set(9, 250.0f).set(11, 4.0f).text(16, "after = after + 1;");

        tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
        ASSERT_NE(store, nullptr);
        store->tables.emplace(std::make_pair(std::string("game.mdb"), std::string("LevelUp")), levels);
        store->tables.emplace(std::make_pair(std::string("a053user.mdb"), std::string("attdef")), attacks);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        for (const char* db : {"game.mdb", "a053user.mdb"})
            tbdatafixture::defineDatabase(db);
        // The key column decides what a row is looked up by: LevelUp by its level in column 0,
        // attdef by the attack number in column 14 and not by column 0.
        set->SetRowKey("game.mdb", "LevelUp", 0, DBUSETYPE_BUF);
        set->SetRowKey("a053user.mdb", "attdef", 14, DBUSETYPE_BUF);
    });
}

// A level's need is taken off and the rest is kept: 120 at level 1 needs 100, which leaves level 2
// with 20. Where the next level has no row, the call returns false, keeps the level and sets the
// experience to 0.
TEST(GameQueriesTest, OneLevelPerCallAndTheHighestClearsExperience)
{
    defineQueryTables();
    xref<TBDATA::CDBRow> row;
    int exp = 120, level = 1;
    EXPECT_TRUE(CGameStatic::CheckLevelUp(exp, level, row));
    EXPECT_EQ(level, 2);
    EXPECT_EQ(exp, 20);
    EXPECT_FALSE(CGameStatic::CheckLevelUp(exp, level, row));
    EXPECT_TRUE(keepingprobe::traced("CGameStatic::CheckLevelUp 没有升级[exp:20][up:250]"));

    exp = 400;
    EXPECT_FALSE(CGameStatic::CheckLevelUp(exp, level, row)); // no row for level 3
    EXPECT_EQ(level, 2);
    EXPECT_EQ(exp, 0);
    EXPECT_TRUE(keepingprobe::traced("CGameStatic::CheckLevelUp 升到最高级!"));

    // Two levels at once take two calls.
    exp = 360;
    // 360 would pay for both levels, but the first call takes only 100 and leaves 260 for the
    // second.
    level = 1;
    xref<TBDATA::CDBRow> fresh;
    EXPECT_TRUE(CGameStatic::CheckLevelUp(exp, level, fresh));
    EXPECT_FALSE(CGameStatic::CheckLevelUp(exp, level, fresh)); // 260 >= 250, but level 3 has no row
    EXPECT_EQ(exp, 0);
    level = 7;
    EXPECT_FALSE(CGameStatic::CheckLevelUp(exp, level, fresh)); // no row for the level itself
}

TEST(GameQueriesTest, RandomNumbersStayInTheirBounds)
{
    // The same seed has to give the same 50 numbers again, which holds only if no other state goes
    // into the generator.
    CGameStatic::Srand(12345);
    std::vector<int> first;
    for (int i = 0; i < 50; ++i)
        first.push_back(CGameStatic::Rand());
    CGameStatic::Srand(12345);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(CGameStatic::Rand(), first[size_t(i)]);
    CGameStatic::Srand(1);
    EXPECT_EQ(CGameStatic::Rand(), 41); // the classic generator's first value for seed 1
    // Both start at the far end of the range, so the loop has to meet 0 and 32767 themselves for
    // the checks to hold; both bounds are included.
    int low = 32767, high = 0;
    for (int i = 0; i < 100000; ++i)
    {
        const int r = CGameStatic::Rand();
        low = std::min(low, r);
        high = std::max(high, r);
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 32767);

    EXPECT_EQ(CGameStatic::RandMinMax(5, 5), 5);
    // A set keeps each value once, so 7 entries mean that all of -3 to 3 came up, both ends
    // included.
    std::set<int> seen;
    for (int i = 0; i < 1000; ++i)
    {
        const int r = CGameStatic::RandMinMax(-3, 3);
        ASSERT_GE(r, -3);
        ASSERT_LE(r, 3);
        seen.insert(r);
    }
    EXPECT_EQ(seen.size(), 7u);
    // A maximum below the minimum is not an error: the minimum is returned.
    EXPECT_EQ(CGameStatic::RandMinMax(10, 2), 10);
    // The span of 2^32 values would overflow an int. One draw gives at most 32767, so the result
    // stays within that distance of the minimum.
    const int wide = CGameStatic::RandMinMax(INT32_MIN, INT32_MAX); // the span fits in 64 bits
    EXPECT_LE(wide, INT32_MIN + 32767);
}

TEST(GameQueriesTest, GoodsCounts)
{
    defineQueryTables();
    EXPECT_EQ(CGameStatic::GetItemCountNum(9, 5, 0, 4), 2 + 4);     // by pack id
    EXPECT_EQ(CGameStatic::GetItemCountNum(9, 5, 2, 4), 2 + 6 - 1); // by pack type only
    EXPECT_EQ(CGameStatic::GetItemCountNum(9, 5, 0, 1), 0);         // the equipped one does not count
    EXPECT_EQ(CGameStatic::GetItemNum(9, 5), 2 + 3 + 4 + 7 - 1);    // packs 1, 4, 5, 8; equipped too
    EXPECT_EQ(CGameStatic::GetItemNum(11, 5), 0);
    // The list starts with an entry to show that GetItemList appends and does not clear it. The
    // result is 0 even though two serials were added, so it is no count.
    std::vector<int64_t> serials{1};
    EXPECT_EQ(CGameStatic::GetItemList(serials, 9, 5, 0, 4), 0);
    EXPECT_EQ(serials, (std::vector<int64_t>{1, 5000000001, 5000000003}));
    serials.clear();
    CGameStatic::GetItemList(serials, 9, 5, 0, 1);
    EXPECT_EQ(serials, (std::vector<int64_t>{5000000002})); // equipped included
}

class GameDamageTest : public ksctest::ScriptTreeTest
{
};

TEST_F(GameDamageTest, TheContextsScriptDecides)
{
    defineQueryTables();
    // Mode 0 returns no value, mode 1 returns 0 and mode 2 returns 37. The first two both end as a
    // damage of 1, so a script cannot bring it down to 0 by returning 0.
    run("var mode = 0; var got = 0; var after = 0;\n"
        "void OnGetDamage(who, a, b) { got = a * b; if (mode == 1) return 0; if (mode == 2) return 37; }");
    ShareDt dt;
    const int32_t roleId = 801;
    dt.rolescp.Open(CGameStatic::kServerDb, "rolescp", 0, &roleId, 1);
    // Column 6 of the role's row names the database whose attdef table is searched, here the one
    // with attack 33.
    dt.rolescp.SetString(6, "a053user.mdb");

    struct Case
    {
        int mode;
        float damage;
    } cases[] = {{0, 1.0f}, {1, 1.0f}, {2, 37.0f}};
    for (const Case& c : cases)
    {
        run("mode = " + std::to_string(c.mode) + ";");
        EXPECT_EQ(CGameStatic::GetDamage(windowA.get(), windowB.get(), &dt, 33), c.damage) << c.mode;
    }
    EXPECT_EQ(num("got"), 10); // 250 / 100 * 4
    EXPECT_EQ(num("after"), 3); // the attack's script after each damage

    EXPECT_EQ(CGameStatic::GetDamage(windowA.get(), windowB.get(), &dt, 34), 0.0f); // no such attack
    EXPECT_EQ(CGameStatic::GetDamage(windowA.get(), windowB.get(), nullptr, 33), 0.0f);
    EXPECT_TRUE(keepingprobe::traced("CGameStatic::GetDamage 攻击方伤害计算 参数错误 1, 0, 0"));
    EXPECT_EQ(CGameStatic::GetDamage(nullptr, windowB.get(), &dt, 33), 0.0f);
    // Still 3: none of the failed calls above got as far as running the attack's script.
    EXPECT_EQ(num("after"), 3);
}
} // namespace

namespace
{
// A blade bounces when grade factor x part value x strength / 100 stays at
// or below the target's threshold.
TEST(GameQueriesTest, BladesBounceOffStrongParts)
{
    defineQueryTables();
    static std::once_flag once;
    // This has its own flag because its tables sit in a database that defineQueryTables does not
    // fill.
    std::call_once(once, []
    {
        using gameservertables::columns;
        TableBuilder attacks(columns(17, {{11, gameservertables::kReal}}));
        // Column 14 is the attack number, column 10 its kind and column 11 its strength. The kind
        // picks the column of the part's row: 3 reads column 4, 1 reads column 1, and 9 reads
        // none.
        attacks.row().set(14, int32_t(5)).set(10, int32_t(3)).set(11, 50.0f);
        attacks.row().set(14, int32_t(6)).set(10, int32_t(1)).set(11, 50.0f);
        attacks.row().set(14, int32_t(7)).set(10, int32_t(9)).set(11, 50.0f);
        TableBuilder parts(columns(5));
        parts.row().set(0, int32_t(2)).set(1, int32_t(100)).set(4, int32_t(40));
        tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
        store->tables.emplace(std::make_pair(std::string("a060user.mdb"), std::string("attdef")), attacks);
        store->tables.emplace(std::make_pair(std::string("a060user.mdb"), std::string("parts_resistdef")), parts);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        tbdatafixture::defineDatabase("a060user.mdb");
        set->SetRowKey("a060user.mdb", "attdef", 14, DBUSETYPE_BUF);
        set->SetRowKey("a060user.mdb", "parts_resistdef", 0, DBUSETYPE_BUF);
    });
    const int32_t attacker = 1401, target = 1402;
    // IsFlipBlade is given role ids only, so the grade and the threshold have to reach it through
    // these rows.
    TBDATA::CDBRow aCp(CGameStatic::kServerDb, "rolescp", 0, &attacker, 1);
    TBDATA::CDBRow aSvp(CGameStatic::kServerDb, "rolessvp", 0, &attacker, 1);
    TBDATA::CDBRow tCp(CGameStatic::kServerDb, "rolescp", 0, &target, 1);
    TBDATA::CDBRow tSvp(CGameStatic::kServerDb, "rolessvp", 0, &target, 1);
    aCp.SetString(6, "a060user.mdb");
    tCp.SetString(6, "a060user.mdb");
    struct Case
    {
        int grade, attack, threshold;
        bool bounces;
    } cases[] = {
        {3, 5, 20, true},  {3, 5, 19, false}, // kind 3: part value 40, x = 20
        {1, 5, 10, true},  {1, 5, 9, false},  // grade 1 halves it
        {9, 5, 29, true},  {9, 5, 28, false}, // any other grade: 1.45
        {3, 6, 49, false}, {3, 6, 50, true},  // kind 1: column 1 (100)
        {3, 7, 0, true},                      // another kind: part value 0
        {3, 8, 100, false},                   // no such attack
    };
    for (const Case& c : cases)
    {
        aSvp.SetInt(13, c.grade);
        tSvp.SetInt(30, c.threshold);
        EXPECT_EQ(CGameStatic::IsFlipBlade(attacker, c.attack, target, 2), c.bounces)
            << c.grade << "/" << c.attack << "/" << c.threshold;
    }
    // The threshold is still 100 from the last case, which attack 5 would not exceed, so the false
    // comes from the missing part row.
    EXPECT_FALSE(CGameStatic::IsFlipBlade(attacker, 5, target, 3)); // no such part
    EXPECT_FALSE(CGameStatic::IsFlipBlade(attacker, 5, 1499, 2));   // no target rows
}
} // namespace
