// Static game rules on the runtime: names, teams, game time, the start
// script's buff procedures, effect items of a script-defined class and step
// events, through the real script engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "child.h"
#include "gameservertables.h"
#include "keeping_probe.h"
#include "scripttree.h"
#include "system.h"

namespace
{
// The time fakeClock hands out. Nothing here moves it on, so a test sets it before it asks for the
// game time.
int64_t g_now = 0;

// Counts whole lines that match exactly, the closing line break included. The trace list is shared
// and is not cleared in this file, so a caller takes a count before the call it tests and compares
// the difference. The lock keeps the list still while it is walked.
size_t tracedCount(const std::string& line)
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    return size_t(std::count(keepingprobe::g_traced.begin(), keepingprobe::g_traced.end(), line));
}
int64_t fakeClock()
{
    return g_now;
}

TEST(GameRulesNamesTest, RoomsMapsAreasAndTeams)
{
    gameservertables::defineTables();
    // The type picks the prefix and the number is appended, so 12 with type 3 gives "KS_Game_12".
    // The types 0 and 8, on either side of the known ones, give an empty name without the number.
    struct Room
    {
        uint8_t type;
        const char* name;
    } rooms[] = {{1, "SelfRoom_12"}, {2, "VILLAGE_12"}, {3, "KS_Game_12"}, {4, "KS_Teach_12"}, {5, "KS_Pvp_12"},
                 {6, "KS_Cull_12"},  {7, "KS_Family_12"}, {0, ""},         {8, ""}};
    for (const Room& r : rooms)
        EXPECT_EQ(CGameStatic::GetRoomName(12, r.type), r.name) << int(r.type);
    EXPECT_EQ(CGameStatic::GetMapKindName(3), "VPVEMap");
    EXPECT_EQ(CGameStatic::GetMapKindName(5), "VPVPMap");
    EXPECT_EQ(CGameStatic::GetMapKindName(6), "VCollectionMap");
    EXPECT_EQ(CGameStatic::GetMapKindName(4), "");
    // The argument is the area in column 3 of mapareadef, not the row's key: 7 finds the row with
    // key 1, named "Forest", and "Hit" goes in front. No row has area 8, so its name is empty.
    EXPECT_EQ(CGameStatic::GetHitworldName(7), "HitForest");
    EXPECT_EQ(CGameStatic::GetHitworldName(8), "");
    // On map type 1 the area decides: 101 is used, while 100 and 899990, which end in 0, are not;
    // 900000 is used although it ends in 0 too. With map type 4 or 5 even 100 is used.
    struct Area
    {
        int area, mapType;
        bool uses;
    } areas[] = {{101, 1, true}, {100, 1, false}, {100, 4, true}, {100, 5, true}, {900000, 1, true}, {899990, 1, false}};
    for (const Area& a : areas)
        EXPECT_EQ(CGameStatic::UsesAreaHitworld(a.area, a.mapType), a.uses) << a.area << "/" << a.mapType;

    // These views must stay open until the last check, because a role row goes with its last view.
    TBDATA::CDBRow teams[3];
    // The rows are keyed by user id, but IsInSameTeam is asked with role ids. Column 1 ties the
    // two together and column 3 holds the team, so roles 1301 and 1302 share team 5 through the
    // rows of users 1201 and 1202.
    const int32_t users[3] = {1201, 1202, 1203}, roles[3] = {1301, 1302, 1303}, team[3] = {5, 5, 0};
    for (int i = 0; i < 3; ++i)
    {
        teams[i].Open(CGameStatic::kServerDb, "userscp", 0, &users[i], 1);
        teams[i].SetInt(1, roles[i]);
        teams[i].SetInt(3, team[i]);
    }
    EXPECT_TRUE(CGameStatic::IsInSameTeam(1301, 1302));
    EXPECT_FALSE(CGameStatic::IsInSameTeam(1303, 1301));
    EXPECT_FALSE(CGameStatic::IsInSameTeam(1303, 1303)); // team 0 is no team
    // No row carries role 1399, and a role that cannot be found is in nobody's team.
    EXPECT_FALSE(CGameStatic::IsInSameTeam(1301, 1399));
}

TEST(GameRulesNamesTest, GameTimeWithoutAConnectionIsThisMachines)
{
    // With no game socket the game time comes from the clock source, so the exact value 123456 can
    // be expected.
    xsetClockSource(fakeClock);
    g_now = 123456;
    XIo* old = CGameStatic::SetGameSocket(nullptr);
    // A check that lets the test go on: the old socket and the normal clock must be put back below
    // even when the value is wrong, or later tests would run with the fake ones.
    EXPECT_EQ(CGameStatic::GetGameTime(), 123456);
    CGameStatic::SetGameSocket(old);
    xsetClockSource(nullptr);
}

class GameRulesScriptTest : public ksctest::ScriptTreeTest
{
protected:
    std::string onScreen(const char* expression)
    {
        script::VREF v = screen->lml(expression);
        return v ? std::string(v->to_string()) : "<none>";
    }
};

TEST_F(GameRulesScriptTest, BuffProceduresGetTheirArgumentsInOrder)
{
    // These stand in for the start script's procedures and record what they receive. Joining the
    // arguments in a fixed order shows a swapped pair, and scale packs the two reals into one
    // number: 1.5 * 100 + 0.25 = 150.25.
    screen->lml("var got = \"\"; var scale = 0;\n"
                "void AddBuffer(r, b, d, c, t, k) { got = r + \"|\" + b + \"|\" + d + \"|\" + c; scale = t * 100 + k; }\n"
                "void DelBuffer(r, b) { got = \"del \" + r + \"|\" + b; }");
    // The first two arguments change places on their way to the script: 42 arrives as r and the
    // long id as b, cut to 7. DelBuffer below does the same, so 9 and 43 arrive as 43 and 9.
    EXPECT_TRUE(CGameStatic::AddBuffer(0x100000007LL, 42, 3000, 2, 1.5f, 0.25f));
    EXPECT_EQ(onScreen("got"), "42|7|3000|2"); // low 32 bits
    // Compared as a number, so the check does not depend on how the script engine writes a real as
    // text.
    EXPECT_DOUBLE_EQ(std::stod(onScreen("scale")), 150.25);
    EXPECT_TRUE(CGameStatic::DelBuffer(9, 43));
    EXPECT_EQ(onScreen("got"), "del 43|9");
}

// The effect class is the scripts': one test sees it missing, then made by
// name and by the effect's row.
TEST_F(GameRulesScriptTest, EffectItemsOfTheScriptsClassByNameAndByTheirRow)
{
    EXPECT_EQ(CGameStatic::CreateEffect(windowA.get(), "abc", 7), nullptr); // no such class yet
    // SetSrc keeps its argument in a variable, which lets the test see that CreateEffect called it
    // with the source. The item's own name is the source followed by the number, "abc" and 7
    // giving "abc7", and DeleteEffect finds it again by the same pair.
    run("class TEffect Item { var given = \"\"; void SetSrc(s) { given = s; } }");
    Item* effect = CGameStatic::CreateEffect(windowA.get(), "abc", 7);
    ASSERT_NE(effect, nullptr);
    EXPECT_STREQ(effect->getName(), "abc7");
    EXPECT_EQ(CGameStatic::GetVarText(effect, "given"), "abc");
    EXPECT_EQ(windowA->getChild()->find("abc7", 0), effect);
    EXPECT_TRUE(CGameStatic::DeleteEffect(windowA.get(), "abc", 7));
    EXPECT_TRUE(effect->isDestroyed());
    EXPECT_FALSE(CGameStatic::DeleteEffect(windowA.get(), "abc", 7));

    // By their id, effects take the source of their row.
    gameservertables::defineTables();
    // Row 55 of effectdef has the source "abc", so id 55 with number 7 leads to the same name,
    // "abc7", as the call by name above.
    effect = Ceffect::MySetSrc(windowA.get(), 55, 7, 1.0f, 2.0f, 3.0f);
    ASSERT_NE(effect, nullptr);
    EXPECT_STREQ(effect->getName(), "abc7");
    EXPECT_EQ(CGameStatic::GetVarText(effect, "given"), "abc");
    EXPECT_FALSE(Ceffect::MyDelSrc(windowA.get(), 56, 7)); // spark7 was never made
    EXPECT_TRUE(Ceffect::MyDelSrc(windowA.get(), 55, 7));
    EXPECT_TRUE(effect->isDestroyed());

    // Id 57 has no row. Creating and deleting both trace this same line, which is why the count
    // below rises by two.
    const size_t before = tracedCount("Ceffect::MySetSrc 数据库定位错误\n");
    EXPECT_EQ(Ceffect::MySetSrc(windowA.get(), 57, 7, 0, 0, 0), nullptr);
    EXPECT_FALSE(Ceffect::MyDelSrc(windowA.get(), 57, 7));
    EXPECT_EQ(tracedCount("Ceffect::MySetSrc 数据库定位错误\n"), before + 2);
    // A missing row must not be taken for an empty source, which would have made an item named by
    // the number alone.
    EXPECT_EQ(windowA->getChild()->find("7", 0), nullptr);
}

// The scene of an area is the item of the area's name under the caller's
// window, however deep.
TEST_F(GameRulesScriptTest, TheSceneOfAnAreaIsFoundUnderTheWindow)
{
    gameservertables::defineTables();
    // The tree is window > a > b > castle, with caller beside b under a. The scene is thus neither
    // above nor below the caller, and is reached only by searching from the caller's window.
    run("var a = new Item; a.setParent(this); var b = new Item; b.setParent(a);\n"
        "var castle = new Item; castle.setParent(b); castle.name = \"Castle\";\n"
        "var caller = new Item; caller.setParent(a);");
    Item* castle = object<Item>("castle");
    Item* caller = object<Item>("caller");
    ASSERT_NE(castle, nullptr);
    ASSERT_NE(caller, nullptr);
    EXPECT_EQ(CGameStatic::GetMapScene(caller, 1203), castle);
    EXPECT_EQ(CGameStatic::GetMapScene(windowB.get(), 1203), nullptr); // no such item there
    EXPECT_EQ(CGameStatic::GetMapScene(caller, 7), nullptr);           // "Forest": none
    EXPECT_EQ(CGameStatic::GetMapScene(caller, 1204), nullptr);        // no row
    EXPECT_EQ(CGameStatic::GetMapScene(nullptr, 1203), nullptr);
}

TEST_F(GameRulesScriptTest, ScriptTextsGiveTheirNumberOrMinusOneForNone)
{
    run("var n = 5; function twice(v) { return v * 2; } void nothing() { }");
    // The cases share one script state and their order matters: n is 5 for the first three, giving
    // 5 * 2 + 32 = 42 and 5 - 12 = -7, and "n = 6;" changes it afterwards. That text yields no
    // number, hence -1, yet it has run, as the check of n after the loop shows.
    struct Case
    {
        const char* text;
        long result;
    } cases[] = {
        {"twice(n) + 32;", 42}, {"0;", 0}, {"n - 12;", -7}, {"nothing();", -1}, {"n = 6;", -1}, {"", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CGameStatic::RunScriptLong(windowA.get(), c.text), c.result) << c.text;
    EXPECT_EQ(num("n"), 6);
    EXPECT_EQ(CGameStatic::RunScriptLong(nullptr, "1;"), -1);
    EXPECT_EQ(CGameStatic::RunScriptLong(windowA.get(), nullptr), -1);
}

// Outlives a single test, so the test sets it to zero before it counts.
int g_steps = 0;
void countStep(script::ScrivoObject*)
{
    ++g_steps;
}

TEST_F(GameRulesScriptTest, StepEventsGoToTheirHandlers)
{
    // The rules' own handler is back afterwards, however the test ends.
    struct Restore
    {
        ~Restore() { CGameStatic::SetStepHandler(CGameStatic::kInyLifeStep, &CGameStatic::Script_OnInyLifeStep); }
    } restore;
    g_steps = 0;
    // The two procedures add different amounts, so the value of custom tells which one ran: 1 for
    // OnCustomStep, 100 for OnInyLifeStep.
    run("var custom = 0; void OnCustomStep() { custom = custom + 1; }\n"
        "void OnInyLifeStep() { custom = custom + 100; }");
    // The window has a script procedure of this name, but the event belongs to a handler slot and
    // is not passed to the script, so custom stays 0.
    CGameStatic::DispatchStepEvent("OnInyLifeStep", windowA.get()); // no handler yet: nothing
    EXPECT_EQ(num("custom"), 0);
    CGameStatic::SetStepHandler(CGameStatic::kInyLifeStep, countStep);
    CGameStatic::DispatchStepEvent("OnInyLifeStep", windowA.get());
    // Another event must not reach the handler set for kInyLifeStep, so the count stays at 1.
    CGameStatic::DispatchStepEvent("OndrawswordStep", windowA.get());
    EXPECT_EQ(g_steps, 1);
    // This name has no handler slot, so the window's own script procedure is called.
    CGameStatic::DispatchStepEvent("OnCustomStep", windowA.get());
    EXPECT_EQ(num("custom"), 1);
}
} // namespace

namespace
{
TEST_F(GameRulesScriptTest, EntryChecksOfMaps)
{
    gameservertables::defineTables();
    static std::once_flag once;
    // The document store is shared by the whole program, so the MapInfo table is added and keyed
    // once.
    std::call_once(once, []
    {
        using gameservertables::columns;
        tbdatafixture::TableBuilder maps({{"id", DBTYPE_INTEGER, 4, true},   {"c1", DBTYPE_INTEGER, 4, true},
                                          {"level", DBTYPE_INTEGER, 4, true}, {"c3", DBTYPE_INTEGER, 4, true},
                                          {"c4", DBTYPE_INTEGER, 4, true},    {"c5", DBTYPE_INTEGER, 4, true},
                                          {"c6", DBTYPE_INTEGER, 4, true},    {"cond", DBTYPE_VARCHAR, 64, false},
                                          {"NeedMoney", DBTYPE_VARCHAR, 64, false}});
        // NeedMoney lists one price per entry, split by semicolons: entry 0 costs 100 and entry 1
        // costs 250. The map asks for level 10 and has no condition.
        maps.row().set(0, int32_t(40)).set(2, int32_t(10)).text(7, "").text(8, "100;250");
        // The condition is script text run on the window, so the script variable allowed decides
        // about this map. Level 0 and the empty price list keep the other checks out of its way.
        maps.row().set(0, int32_t(41)).set(2, int32_t(0)).text(7, "allowed;").text(8, "");
        tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
        store->tables.emplace(std::make_pair(std::string("game.mdb"), std::string("MapInfo")), maps);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        tbdatafixture::defineDatabase("game.mdb");
        set->SetRowKey("game.mdb", "MapInfo", 0, DBUSETYPE_BUF);
    });
    run("var allowed = 0;");
    ShareDt dt;
    const int32_t roleId = 1501;
    dt.rolesvp.Open(CGameStatic::kServerDb, "rolesvp", 0, &roleId, 1);
    dt.rolesvp.SetInt(12, 200); // money
    dt.rolesvp.SetInt(5, 12);   // level
    // A result above zero is the price, 0 means free entry and a negative number names the
    // refusal. Here the map id is 0, then the shared rows are missing, then map 99 has no row.
    EXPECT_EQ(CGameStatic::Qualification(windowA.get(), 0, 0, &dt), -1);
    EXPECT_EQ(CGameStatic::Qualification(windowA.get(), 40, 0, nullptr), -2);
    EXPECT_EQ(CGameStatic::Qualification(windowA.get(), 99, 0, &dt), -30003);
    EXPECT_EQ(CGameStatic::Qualification(windowA.get(), 40, 0, &dt), 100);
    // Entry 1 costs 250 and the role has 200, so the money is refused; entry 0 passed above at
    // 100.
    EXPECT_EQ(CGameStatic::Qualification(windowA.get(), 40, 1, &dt), -30004);
    EXPECT_EQ(CGameStatic::Qualification(windowA.get(), 40, 5, &dt), 0); // no such entry: free
    dt.rolesvp.SetInt(5, 9);
    // Level 9 is below the 10 that map 40 asks for, although the money would do.
    EXPECT_EQ(CGameStatic::Qualification(windowA.get(), 40, 0, &dt), -30005);
    EXPECT_EQ(CGameStatic::Qualification(windowA.get(), 41, 0, &dt), -30006);
    run("allowed = 1;");
    EXPECT_EQ(CGameStatic::Qualification(windowA.get(), 41, 0, &dt), 0);
}
} // namespace
