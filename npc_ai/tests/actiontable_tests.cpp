// An NPC's action tables read from a generated a10000user.mdb: names to
// ids, idle and move kinds, the move lookup, switches and the behaviour
// record.
#include <cmath>
#include <gtest/gtest.h>
#include <set>

#include "behavior/aiaction.h"
#include "behavior/aiconfig.h"
#include "npcdb.h"
#include "npchooks.h"
#include "npcrand.h"

namespace
{
// Each test gets its own AIConfig, freshly loaded from a10000user.mdb, and compares its lookups
// with the rows of that generated database. A test may therefore push switches or load a second
// time without disturbing the others. Tests that need an unloaded config or another database use
// plain TEST and set up their own.
struct ActionTables : ::testing::Test
{
    void SetUp() override
    {
        npcdb::DataFolder();
        config.SetUserDB("a10000user.mdb");
        // A fatal failure in SetUp keeps the test body from running, so no lookup is judged
        // against tables that did not load.
        ASSERT_EQ(config.loaded, 1);
    }
    AIConfig config;
};

TEST(ActionTableDefaults, NothingLoadedUntilSetUserDB)
{
    AIConfig config;
    EXPECT_STREQ(config.GetDbName(), "a10000user.mdb");
    EXPECT_EQ(config.loaded, 0);
    EXPECT_EQ(config.FindActByName("Attack1"), -1);
    // Ids 0 and 1 count as idle even with no table loaded.
    EXPECT_TRUE(config.IsIdleAct(0));
    EXPECT_TRUE(config.IsIdleAct(1));
    EXPECT_FALSE(config.IsMoveAct(1));
    EXPECT_EQ(config.FindMoveAct(2, 100), -1);
}

TEST_F(ActionTables, NamesResolveToEveryIdOfTheName)
{
    std::set<int> seen;
    // Two ids share the name and each call picks one of them, so many draws are collected in a
    // set. The fixed seed keeps the run repeatable.
    npcmind::SeedRandom(7);
    for (int i = 0; i < 200; ++i)
        seen.insert(config.FindActByName("Attack1"));
    EXPECT_EQ(seen, (std::set<int>{10, 11}));
    EXPECT_EQ(config.FindActByName("NoSuchAct"), -1);
    EXPECT_EQ(config.FindActByName("转向"), 30);
}

TEST_F(ActionTables, IdleAndMoveKinds)
{
    EXPECT_TRUE(config.IsIdleAct(0));
    EXPECT_TRUE(config.IsIdleAct(1));
    EXPECT_TRUE(config.IsIdleAct(40));
    EXPECT_FALSE(config.IsIdleAct(20));
    EXPECT_FALSE(config.IsMoveAct(1));
    EXPECT_TRUE(config.IsMoveAct(21));
    EXPECT_FALSE(config.IsMoveAct(40));
    EXPECT_EQ(config.GetWalkActIds(), (std::vector<int32_t>{20, 21, 22, 23, 24}));
    EXPECT_EQ(config.GetTurnActIds(), (std::vector<int32_t>{30}));
}

TEST_F(ActionTables, MoveLookupByDirectionAndNearestSpeed)
{
    // Direction 2 gives act 20 at speed 200 but 21 at 250. Direction 4 gives 24 at 4500 and
    // nothing at 100, so a matching direction alone is not enough.
    struct Case
    {
        int dir;
        float speed;
        int act;
    } cases[] = {
        {2, 250, 21}, {2, 200, 20}, {2, 199.9f, 20}, {3, 2500, 23}, {4, 100, -1}, {4, 4500, 24}, {5, 100, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(config.FindMoveAct(c.dir, c.speed), c.act) << c.dir << " " << c.speed;
    // The list limits the candidates: the full table answers 21 for the same direction and speed,
    // but only 20 is offered here. An empty list finds nothing.
    EXPECT_EQ(config.FindMoveActIn(2, 250, {20}), 20);
    EXPECT_EQ(config.FindMoveActIn(2, 250, {}), -1);
}

TEST_F(ActionTables, SwitchesFromTheTableAndByRule)
{
    ASSERT_EQ(config.switches.size(), 2u);
    struct Case
    {
        // Leaving 3 calls for act 5 and entering 9 calls for act 6, so 3 to 9 plays both, while 3
        // to 4 or 2 to 9 needs just one, with -1 in the second place. Staying in the same act, or
        // coming from -1, gives no switch.
        int from, to, first, second;
    } cases[] = {{3, 9, 5, 6}, {3, 4, 5, -1}, {2, 9, 6, -1}, {3, 3, -1, -1}, {-1, 9, -1, -1}, {2, 4, -1, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(config.FindSwitch(c.from, c.to), std::make_pair(c.first, c.second))
            << c.from << "->" << c.to;
    // A row naming both ends replaces the pair 5 and 6 with act 7 alone, although it stands last
    // in the list.
    config.switches.push_back({7, 3, 9});
    EXPECT_EQ(config.FindSwitch(3, 9), std::make_pair(7, -1));
    // The same act both ways is played once.
    AIConfig same;
    // -1 in a row matches any act on that side.
    same.switches = {{8, 3, -1}, {8, -1, 9}};
    EXPECT_EQ(same.FindSwitch(3, 9), std::make_pair(8, -1));
}

TEST_F(ActionTables, BehaviourRecordNeverKeepsAnEarlierDisplacement)
{
    BehavProp* turn = config.GetBehavProp(30);
    EXPECT_EQ(turn->actId, 30);
    EXPECT_EQ(turn->actTime, 600);
    EXPECT_FLOAT_EQ(turn->value5, 1.0f);
    EXPECT_FLOAT_EQ(turn->value6, 2.0f);
    EXPECT_NEAR(turn->turnAngle, 3.1415927f / 2, 1e-6);
    EXPECT_FLOAT_EQ(turn->value8, 1.5f);
    EXPECT_FLOAT_EQ(turn->value9, -2.5f);

    // An act only in AIActProp: its own numbers, and no displacement.
    BehavProp* prop = config.GetBehavProp(50);
    // The config hands out one record and refills it on each call, so turn now describes act 50
    // too. Read or copy the values before asking for another act.
    EXPECT_EQ(prop, turn);
    EXPECT_EQ(prop->actTime, 1200);
    EXPECT_EQ(prop->param2, 7);
    EXPECT_EQ(prop->param3, 8);
    EXPECT_FLOAT_EQ(prop->value4, 1.0f);
    EXPECT_NEAR(prop->turnAngle, 3.1415927f, 1e-6);
    EXPECT_FLOAT_EQ(prop->value8, 0.0f);
    EXPECT_FLOAT_EQ(prop->value9, 0.0f);

    // The play time from statedef wins over the record's.
    EXPECT_EQ(config.GetBehavProp(10)->actTime, 800);
    EXPECT_FLOAT_EQ(config.GetBehavProp(10)->value5, 0.5f);
    EXPECT_EQ(config.GetActTmFromStateDB(10), 800);
    EXPECT_EQ(config.GetActTmFromStateDB(99), 0);

    // An act nowhere: only the play time (0).
    BehavProp* none = config.GetBehavProp(99);
    EXPECT_EQ(none->actTime, 0);
    EXPECT_EQ(none->param2, 0);
}

TEST(ActionTableNarrow, EightColumnsReadNoDisplacement)
{
    npcdb::DataFolder();
    AIConfig wide;
    wide.SetUserDB("a10000user.mdb");
    AIConfig narrow;
    narrow.SetUserDB("a20000user.mdb");
    ASSERT_EQ(narrow.loaded, 1);
    narrow.prop.value8 = 9.0f; // what a wider act left
    BehavProp* p = narrow.GetBehavProp(60);
    EXPECT_FLOAT_EQ(p->value5, 4.0f);
    EXPECT_NEAR(p->turnAngle, 3.1415927f / 4, 1e-6);
    EXPECT_FLOAT_EQ(p->value8, 0.0f);
    EXPECT_FLOAT_EQ(p->value9, 0.0f);
}

TEST_F(ActionTables, SecondLoadListsTheRowsAgain)
{
    // Loading again into the same config appends: 5 walk ids become 10 and 2 switches become 4.
    config.SetUserDB("a10000user.mdb");
    EXPECT_EQ(config.GetWalkActIds().size(), 10u);
    EXPECT_EQ(config.switches.size(), 4u);
    // The names are read afresh, not doubled.
    EXPECT_EQ(config.actsByName["Attack1"].size(), 2u);

    AIConfig missing;
    missing.SetUserDB("nosuch.mdb");
    EXPECT_EQ(missing.loaded, 0);
    EXPECT_TRUE(missing.actsByName.empty());
}

TEST_F(ActionTables, DoActResolvesNamesThroughTheTables)
{
    AIAction* byName = AIAction::CreateAction(&config, "DoAct,转向;500");
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(static_cast<AIActDoAct*>(byName)->actId, 30);
    EXPECT_EQ(byName->duration, 500);
    byName->Release();
    // A number that is no name is read as the id.
    AIAction* byId = AIAction::CreateAction(&config, "DoAct,12");
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(static_cast<AIActDoAct*>(byId)->actId, 12);
    byId->Release();
    // The hooks must exist before the failing call, so that its log line is caught.
    NpcHooks hooks;
    EXPECT_EQ(AIAction::CreateAction(&config, "DoAct,Nothing"), nullptr);
    EXPECT_TRUE(hooks.Logged("DoAct 参数不对，数据库[a10000user.mdb]中不存在动作 Nothing"));
}
} // namespace
