// The combat log over the statics fixtures: FightInfoRole and selfdt of
// GameUI.mdb, the role names of k_g_server.mdb, the start script's
// procedures from tests/fixtures/combatlog.gml run on the screen, a gml game
// UI item that keeps its "SetFightNum" and "SetHuixin" calls, and the
// characters of the current map answering "IsNknameHidden" and
// "IsInburstJoiner" from their own script variables.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "gamestatic/gamestatic3d.h"
#include "keeping_probe.h"
#include "screen.h"
#include "staticsworld.h"

namespace
{
using Record = std::array<uint8_t, 24>;

struct Hit
{
    int32_t hitter = 0, hit = 0, damage = 0;
    uint8_t attType = 0;
    int16_t attDamage = 0, third = 0;
    uint8_t critical = 0, second = 0;
    std::array<uint8_t, 4> extra{};
};

Record pack(const Hit& h)
{
    Record r{};
    auto put32 = [&](size_t at, int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            r[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
    };
    auto put16 = [&](size_t at, int16_t v)
    {
        r[at] = uint8_t(uint16_t(v));
        r[at + 1] = uint8_t(uint16_t(v) >> 8);
    };
    put32(0, h.hitter);
    put32(4, h.hit);
    put32(8, h.damage);
    r[12] = h.attType;
    r[13] = 0xEE; // reserved: never read
    put16(14, h.attDamage);
    put16(16, h.third);
    r[18] = h.critical;
    r[19] = h.second;
    for (size_t i = 0; i < 4; ++i)
        r[20 + i] = h.extra[i];
    return r;
}

std::string fixtureScript()
{
    // The source folder from the build, not __FILE__: a compiler cache may
    // make that relative to a folder the test does not run in.
    std::ifstream in(std::string(KSC_TEST_SOURCES) + "fixtures/combatlog.gml", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> tracesWith(const std::string& text)
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    std::vector<std::string> found;
    for (const std::string& line : keepingprobe::g_traced)
        if (line.find(text) != std::string::npos)
            found.push_back(line);
    return found;
}

class CombatLog : public staticsworld::Scene
{
protected:
    static void SetUpTestSuite()
    {
        Scene::SetUpTestSuite();
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        // The player's row is looked up by its column 7; the lines are read
        // whole, keyed by their row number so that a line key may repeat.
        set->SetRowKey(staticsworld::kUiDb, "selfdt", 7, DBUSETYPE_BUF);
        set->SetRowKey(staticsworld::kUiDb, "FightInfoRole", 3, DBUSETYPE_BUF);
    }
    void SetUp() override
    {
        Scene::SetUp();
        CGameStatic_3d::ResetFightInfoForTest();
        {
            std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
            keepingprobe::g_traced.clear();
        }
        const std::string script = fixtureScript();
        ASSERT_FALSE(script.empty());
        screen->lml(script.c_str());
        screen->lml("fightLog = \"\"; fightCount = 0;");
        ui = dynamic_cast<Item*>(
            screen
                ->lml("return new Item { var nums = \"\"; var huixin = \"\"; "
                      "void SetFightNum(a, b, c, d, e, f) { nums = nums + a + \",\" + b + "
                      "\",\" + c + \",\" + d + \",\" + e + \",\" + f + \";\"; } "
                      "void SetHuixin(v) { huixin = huixin + v + \";\"; } };")
                .get());
        ASSERT_NE(ui, nullptr);
        CGameStatic_3d::SetGameUI(ui.get());
        for (int role : {1, 2, 3})
        {
            Item* u = user(role, 0, 0, 0, false);
            u->lml("var hidden = 0; var joiner = 0; void IsNknameHidden() { return hidden; } "
                   "void IsInburstJoiner() { return joiner; }");
        }
    }
    void TearDown() override
    {
        CGameStatic_3d::SetGameUI(nullptr);
        if (ui)
            ui->del();
        ui = nullptr;
        CGameStatic_3d::ResetFightInfoForTest();
        Scene::TearDown();
    }
    void write(const Hit& h, bool extended)
    {
        const Record r = pack(h);
        CGameStatic_3d::WriteFightInfo(r.data(), extended ? r.data() : nullptr);
    }
    std::string var(script::ScriptObject* object, const char* name)
    {
        auto* o = dynamic_cast<script::ScrivoObject*>(object);
        script::VREF v = o ? o->getOwnVar(name) : script::VREF();
        const char* text = v ? v->to_string() : nullptr;
        return text ? text : "";
    }
    std::string log() { return var(screen.get(), "fightLog"); }
    std::string nums() { return var(ui.get(), "nums"); }
    std::string huixin() { return var(ui.get(), "huixin"); }
    void setOn(int role, const char* what)
    {
        users[size_t(role - 1)]->lml((std::string(what) + " = 1;").c_str());
    }

    script::VREFT<Item> ui;
};

TEST_F(CombatLog, HitsOfThePlayerBecomeLinesForTheLogAndNumbersForTheGameUi)
{
    struct Case
    {
        const char* what;
        Hit hit;
        const char* nums;
        const char* huixin;
        const char* log;
    } cases[] = {
        {"the player lands a critical hit with fire",
         {1, 2, 50, 11, 20, 0, 1, 0, {}},
         "1,50,20,11,1,2;",
         "1;",
         "2:Critical! You hit Smith for 50 and 20 Fire\n"},
        {"the same hit taken by the player: no critical mark, kind 0",
         {2, 1, 50, 11, 20, 0, 1, 0, {}},
         "0,50,20,11,1,1;",
         "",
         "0:Critical! Smith hit You for 50 and 20 Fire\n"},
        {"an attribute attack without attribute damage by the player",
         {1, 2, 50, 11, 0, 0, 0, 0, {}},
         "1,50,0,11,0,2;",
         "",
         "2:You hit Smith for 50 (Fire resisted)\n"},
        {"the same taken by the player: neither attribute line",
         {2, 1, 50, 11, 0, 0, 0, 0, {}},
         "0,50,0,11,0,1;",
         "",
         "0:Smith hit You for 50\n"},
        {"only a third damage, against a role without a display name, of a type without a name",
         {1, 3, 0, 12, 0, 7, 0, 0, {}},
         "1,0,0,12,0,3;",
         "",
         "2:You hit  ( resisted) +7\n"},
        {"a hit between two other characters", {2, 3, 50, 0, 0, 0, 1, 0, {}}, "", "", ""},
        {"hitter id 0", {0, 1, 50, 0, 0, 0, 0, 0, {}}, "", "", ""},
        {"a negative hitter id", {-4, 1, 50, 0, 0, 0, 0, 0, {}}, "", "", ""},
    };
    for (const Case& c : cases)
    {
        screen->lml("fightLog = \"\";");
        ui->lml("nums = \"\"; huixin = \"\";");
        write(c.hit, false);
        EXPECT_EQ(nums(), c.nums) << c.what;
        EXPECT_EQ(huixin(), c.huixin) << c.what;
        EXPECT_EQ(log(), c.log) << c.what;
    }
}

TEST_F(CombatLog, TheExtraFlagsCountOnlyInTheLongFormAndTheLaterKeyWinsASlot)
{
    Hit h{1, 2, 5, 0, 0, 0, 0, 1, {1, 1, 1, 1}};
    // The short form with the same bytes after it: the flags are not read.
    write(h, false);
    EXPECT_EQ(log(), "2:Again! You hit Smith for 5\n");
    screen->lml("fightLog = \"\";");
    // The long form: key 103 takes key 1's slot, key 101 (no translation)
    // empties key 100's, key 102's slot is beyond the twenty lines.
    write(h, true);
    EXPECT_EQ(log(), "2: x3You hit Smith for 5\n");
    screen->lml("fightLog = \"\";");
    h.extra = {1, 0, 0, 0};
    h.second = 0;
    write(h, true);
    EXPECT_EQ(log(), "2:You hit Smith for 5 x0\n");
}

TEST_F(CombatLog, HiddenNamesAreHiddenUnlessThePlayerIsAnInburstJoiner)
{
    setOn(2, "hidden");
    write({2, 1, 9, 0, 0, 0, 0, 0, {}}, false);
    write({1, 2, 9, 0, 0, 0, 0, 0, {}}, false);
    // The player's own name is never the hidden one, even when its
    // character says so.
    setOn(1, "hidden");
    write({1, 2, 9, 0, 0, 0, 0, 0, {}}, false);
    setOn(1, "joiner");
    write({2, 1, 9, 0, 0, 0, 0, 0, {}}, false);
    EXPECT_EQ(log(), "0:Someone hit You for 9\n"
                     "2:You hit Someone for 9\n"
                     "2:You hit Someone for 9\n"
                     "0:Smith hit You for 9\n");
}

TEST_F(CombatLog, ARecordWithoutDamageOnlyTracesAndBuildsNothing)
{
    write({1, 2, 0, 0, 0, 0, 1, 0, {}}, true);
    EXPECT_EQ(
        tracesWith("CGameStatic_3d::WriteFightInfo 1 HitId:1, BeHitId:2, Damage:0, AttTp:0, AttDmg:0").size(),
        1u);
    EXPECT_EQ(tracesWith("CGameStatic_3d::WriteFightInfo pbase 物理伤害和属性伤害都是0").size(), 1u);
    EXPECT_EQ(nums(), "");
    EXPECT_EQ(log(), "");
    std::string name = "stale";
    CGameStatic_3d::GetAttTypeName(11, name);
    EXPECT_EQ(name, ""); // the caches wait for a record with damage
    CGameStatic_3d::WriteFightInfo(nullptr, nullptr);
    EXPECT_EQ(tracesWith("CGameStatic_3d::WriteFightInfo 0 pbase 没有，传入的不正确").size(), 1u);
}

TEST_F(CombatLog, TheCachesAreBuiltOnceFromTheFirstRowOfAKey)
{
    write({1, 2, 50, 23, 3, 0, 0, 0, {}}, false);
    EXPECT_EQ(log(), "2:You hit Smith for 50 and 3 Wind\n");
    std::string name;
    CGameStatic_3d::GetAttTypeName(23, name);
    EXPECT_EQ(name, "Wind");
    CGameStatic_3d::GetAttTypeName(12, name);
    EXPECT_EQ(name, "");
    // The second row of key 901 never counts; slot and text of the first.
    std::string text = "stale";
    int slot = 0;
    CGameStatic_3d::GetFightInfoText("GameUI.mdb", "FightInfoRole", 0, 901, 1, "a,b,7", ',', nullptr, 2, slot,
                                     text);
    EXPECT_EQ(text, " for 7");
    EXPECT_EQ(slot, 3);
    // A key the table lacks, and no database or table name.
    CGameStatic_3d::GetFightInfoText("GameUI.mdb", "FightInfoRole", 0, 905, 1, "", ',', nullptr, 2, slot,
                                     text);
    EXPECT_EQ(text, "");
    EXPECT_EQ(slot, -1);
    slot = 0;
    CGameStatic_3d::GetFightInfoText(nullptr, "FightInfoRole", 0, 901, 1, "", ',', nullptr, 2, slot, text);
    EXPECT_EQ(slot, -1);
    // Procedures changed later are not asked again.
    screen->lml(
        "void GetInfoStr(n) { return \"Changed\"; } void TranslateLanguage(t) { return \"Changed\"; }");
    screen->lml("fightLog = \"\";");
    write({1, 2, 50, 23, 3, 0, 0, 0, {}}, false);
    // Display names are read for each record: the role's name is translated
    // anew, the table's texts and the player's name are not.
    EXPECT_EQ(log(), "2:You hit Changed for 50 and 3 Wind\n");
}

TEST_F(CombatLog, WithAScriptObjectTheTextsEmbeddedCallsRunAfterTheParameters)
{
    screen->lml("void Who(n) { return \"who:\" + n; }");
    CGameStatic_3d::SeedFightInfoForTest(77, "a %[Who,%1] b %[Nobody,1]", 3);
    std::string text;
    int slot = -1;
    CGameStatic_3d::GetFightInfoText("GameUI.mdb", "FightInfoRole", 0, 77, 1, "x", ',', screen.get(), 2, slot,
                                     text);
    EXPECT_EQ(text, "a who:x b %[Nobody,1]"); // a call without a value stays
    EXPECT_EQ(slot, 3);
    // Without the object the call is left as written.
    CGameStatic_3d::GetFightInfoText("GameUI.mdb", "FightInfoRole", 0, 77, 1, "x", ',', nullptr, 2, slot,
                                     text);
    EXPECT_EQ(text, "a %[Who,x] b %[Nobody,1]");
}

TEST(CombatLogLines, ParametersFillTheirPlaceholdersOnceAndSlotsJoinInOrder)
{
    CGameStatic_3d::ResetFightInfoForTest();
    struct Case
    {
        const char* text;
        const char* params;
        const char* line;
    } cases[] = {
        {"%1 hit %2 for %3", "Ann,Bo,12", "Ann hit Bo for 12"},
        // A name holding a placeholder stays as it is.
        {"%1 hit %2", "%2,Bo", "%2 hit Bo"},
        // With six parameters "%12" is the first one and a 2.
        {"%12|%6|%7|%0|%", "a,b,c,d,e,f", "a2|f|%7|%0|%"},
        // Empty parameters, and more than the text uses.
        {"[%2][%4]", ",,,", "[][]"},
        {"no placeholder", "x,y", "no placeholder"},
    };
    int key = 0;
    for (const Case& c : cases)
    {
        CGameStatic_3d::SeedFightInfoForTest(key, c.text, 0);
        std::string out;
        int slot = -1;
        CGameStatic_3d::GetFightInfoText("GameUI.mdb", "FightInfoRole", 0, key, 1, c.params, ',', nullptr, 2,
                                         slot, out);
        EXPECT_EQ(out, c.line) << c.text;
        EXPECT_EQ(slot, 0);
        ++key;
    }
    // Twelve parameters: "%12" now names the twelfth.
    CGameStatic_3d::SeedFightInfoForTest(50, "%12%1", 0);
    std::string out;
    int slot = -1;
    CGameStatic_3d::GetFightInfoText("GameUI.mdb", "FightInfoRole", 0, 50, 1, "1,2,3,4,5,6,7,8,9,10,11,L",
                                     ',', nullptr, 2, slot, out);
    EXPECT_EQ(out, "L1");

    CGameStatic_3d::ResetFightInfoForTest();
    CGameStatic_3d::SeedFightInfoForTest(1, "B", 19);
    CGameStatic_3d::SeedFightInfoForTest(2, "A", 0);
    CGameStatic_3d::SeedFightInfoForTest(3, "C", 19);
    CGameStatic_3d::SeedFightInfoForTest(4, "D", -1);
    CGameStatic_3d::SeedFightInfoForTest(5, "E", 20);
    const int keys[] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(CGameStatic_3d::ComposeFightLines(keys, 6, ""), "AC");
    // Every record starts from empty lines.
    EXPECT_EQ(CGameStatic_3d::ComposeFightLines(keys, 1, ""), "B");
    CGameStatic_3d::ResetFightInfoForTest();
}
} // namespace
