// The script tools' game data queries from gml over the fixture databases:
// titles, war-team levels and types, chat commands, the maps open to a
// level, task levels, first-time hints, GM message queues, questionnaire
// marker files and peer statistics.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "dataset.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "scripttools/scripttools.h"
#include "scripttools/scripttoolsdata.h"
#include "tooldatafixture.h"
#include "xp2pctr.h"

namespace
{
using tooldata::kGameDb;
using tooldata::kServerDb;
using tooldata::kUiDb;
using tooldata::ToolTree;
using tooldata::world;

class GameData : public ToolTree
{
protected:
    void SetUp() override
    {
        ToolTree::SetUp();
        run("t = new ScriptTools;");
    }
    // What "return t.<call>;" answers.
    long integer(const std::string& call) { return runLong("return t." + call + ";"); }
    std::string text(const std::string& call) { return runText("return t." + call + ";"); }
};

int rowCount(const char* db, const char* table)
{
    TBDATA::CDBTable all(db, table, true);
    return all.GetRowCount();
}

TEST_F(GameData, TitlesComeFromTheRolesCompositeIdAndTheDesignationTable)
{
    struct Case
    {
        const char* call;
        long id;
    };
    // Role 7 wears 500002: slots 5, 0 and 2. Slots outside 0..2 and a role
    // without a row give -1.
    for (const Case& c : {Case{"GetDesignationId(7, 0)", 5}, Case{"GetDesignationId(7, 1)", 0},
                          Case{"GetDesignationId(7, 2)", 2}, Case{"GetDesignationId(7, 3)", -1},
                          Case{"GetDesignationId(7, -1)", -1}, Case{"GetDesignationId(99, 0)", -1},
                          Case{"GetDesignationId(8, 1)", 7}, Case{"MakeDesignation(5, 0, 2)", 500002},
                          Case{"MakeDesignation(5, 0)", 0}})
        EXPECT_EQ(integer(c.call), c.id) << c.call;

    struct Named
    {
        const char* call;
        const char* name;
    };
    // Designation 7 is of kind -1 (never shown); role 9 wears 4, which has
    // no row; slot 3 reads no row at all.
    for (const Named& c : {Named{"GetDesignation(7, 0)", "B"}, Named{"GetDesignation(7, 1)", "A"},
                           Named{"GetDesignation(7, 2)", "C"}, Named{"GetDesignation(8, 1)", ""},
                           Named{"GetDesignation(9, 2)", ""}, Named{"GetDesignation(7, 3)", ""},
                           Named{"GetDesignation(99, 0)", ""}})
        EXPECT_EQ(text(c.call), c.name) << c.call;
    EXPECT_EQ(ScriptTools::GetDesignation(7, 0), "B");
}

TEST_F(GameData, AQueryForAnUnknownRoleOrSlotMakesNoRow)
{
    const int before = rowCount(kServerDb, "rolesvp");
    EXPECT_EQ(integer("GetDesignationId(99, 3)"), -1);
    EXPECT_EQ(integer("GetDesignationId(98, 0)"), -1);
    EXPECT_EQ(text("GetAllDesignation(97, 1)"), "");
    EXPECT_EQ(rowCount(kServerDb, "rolesvp"), before);
}

TEST_F(GameData, OwnedTitlesOfAKindCountTheFirstThreeAsOwned)
{
    struct Case
    {
        const char* call;
        const char* list;
    };
    // Role 7 owns one byte 0x20: designation 5, and 0 to 2 by the rule of
    // the first three; 1 has no name, 3 and 6 are not owned. Role 8 has no
    // bytes, role 9 an empty field.
    for (const Case& c :
         {Case{"GetAllDesignation(7, 1)", "0,A,5,B,"}, Case{"GetAllDesignation(7, 2)", "2,C,"},
          Case{"GetAllDesignation(7, -1)", ""}, Case{"GetAllDesignation(8, 1)", ""},
          Case{"GetAllDesignation(9, 1)", ""}, Case{"GetAllDesignation(99, 1)", ""}})
        EXPECT_EQ(text(c.call), c.list) << c.call;
}

TEST_F(GameData, TooFewArgumentsGiveTheErrorOrTheMethodsShortAnswer)
{
    auto* tools = dynamic_cast<ScriptTools*>(windowA->getObjectOfValue("t"));
    ASSERT_NE(tools, nullptr);
    script::ARGS none;
    for (const char* name :
         {"GetDesignationId", "GetDesignation", "GetAllDesignation", "AddGmMsg", "GetGmMsg",
          "CreateWenJuanFile", "WriteHintMdb", "GetPvpPing", "AccountNextSk", "GetKeyNameByShortcutIndex"})
        EXPECT_TRUE(tools->fun(name, none).isError()) << name;
    EXPECT_EQ(integer("GetWarteamLv()"), 1);
    EXPECT_EQ(text("GetWarteamType()"), "");
    EXPECT_EQ(text("TransChatCommand()"), "");
    EXPECT_EQ(integer("GetAreaAvailable(30, 10)"), 0);
    EXPECT_EQ(integer("GetAreaNew(10)"), 0);
    EXPECT_EQ(integer("IsWenJuanExist()"), 0);
    EXPECT_EQ(integer("GetPvpSinglePing()"), -1);
}

// The thresholds are cached once per process: each case starts from an
// empty cache.
class WarteamLevels : public GameData
{
protected:
    void SetUp() override
    {
        GameData::SetUp();
        ksc::scriptToolsData().warteamLevels.clear();
    }
    void TearDown() override
    {
        ksc::scriptToolsData().warteamLevels.clear();
        GameData::TearDown();
    }
};

TEST_F(WarteamLevels, TheLevelIsOnePlusTheFirstThresholdThatHoldsTheValue)
{
    struct Case
    {
        int value;
        long level;
    };
    for (const Case& c : {Case{50, 1}, Case{100, 1}, Case{300, 2}, Case{301, 3}, Case{600, 3}, Case{1000, 4}})
        EXPECT_EQ(integer("GetWarteamLv(" + std::to_string(c.value) + ")"), c.level) << c.value;
    EXPECT_EQ(ksc::scriptToolsData().warteamLevels, (std::vector<int>{100, 300, 600}));
}

TEST_F(WarteamLevels, ATableWithoutLevelOneLeavesTheCacheEmptyUntilItHasOne)
{
    // Level 1 becomes level 4: the table starts at level 2.
    const int32_t threshold = 100;
    TBDATA::CDBRow first(kUiDb, "warteamlv", 1, &threshold, 0);
    ASSERT_TRUE(first.IsValid());
    ASSERT_TRUE(first.SetInt(0, 4));
    for (int value : {50, 300, 1000})
        EXPECT_EQ(integer("GetWarteamLv(" + std::to_string(value) + ")"), 1) << value;
    EXPECT_TRUE(ksc::scriptToolsData().warteamLevels.empty());

    // Level 1 again: the next call fills the cache.
    ASSERT_TRUE(first.SetInt(0, 1));
    EXPECT_EQ(integer("GetWarteamLv(301)"), 3);
    EXPECT_EQ(ksc::scriptToolsData().warteamLevels, (std::vector<int>{100, 300, 600}));
}

TEST_F(GameData, WarteamTypeNamesAndChatCommandsAreLookedUpExactly)
{
    struct Case
    {
        const char* call;
        const char* answer;
    };
    for (const Case& c : {Case{"GetWarteamType(0)", "新兵"}, Case{"GetWarteamType(1)", "Elite"},
                          Case{"GetWarteamType(2)", ""}, Case{"GetWarteamType(5)", ""},
                          Case{"TransChatCommand(\"/w\")", "/whisper"},
                          Case{"TransChatCommand(\"/组队\")", "/team"}, Case{"TransChatCommand(\"/x\")", ""},
                          Case{"TransChatCommand(\"/W\")", ""}, Case{"TransChatCommand(\"/w \")", ""}})
        EXPECT_EQ(text(c.call), c.answer) << c.call;
    EXPECT_EQ(ScriptTools::TransChatCommand(nullptr), nullptr);
}

TEST_F(GameData, TheMapKindsOpenToALevelAreTheDigitsOfTheAnswer)
{
    struct Case
    {
        const char* call;
        long flags;
    };
    // Level 30 in 10..40: maps of kinds 0 and 3 (102 has mode 101, 103 a
    // higher limit, 105 one below the band, 106 a kind beyond 5).
    for (const Case& c :
         {Case{"GetAreaAvailable(30, 10, 40)", 1001}, Case{"GetAreaAvailable(5, 1, 100)", 10000},
          Case{"GetAreaAvailable(30, 1, 100)", 11001}, Case{"GetAreaAvailable(1, 1, 100)", 0}})
        EXPECT_EQ(integer(c.call), c.flags) << c.call;
    // The own character's maps need its character item in the current map.
    EXPECT_EQ(integer("GetAreaNew(10, 40)"), 0);
}

TEST_F(GameData, TheOwnCharactersMapsAreThoseItsScriptFindsNoDifficultyIn)
{
    // The current display map, whose logic map holds role 7 (the selfdt
    // row's role, level 30).
    script::VREFT<DisplayMap> display(new DisplayMap());
    display->setGroup(1);
    display->setParent(windowA.get(), nullptr);
    script::VREFT<LogicMap> logic(new LogicMap());
    logic->setParent(display.get(), nullptr);
    display->setVar("_LogicMap", logic.get());
    display->OnCreated();
    EXPECT_EQ(integer("GetAreaNew(10, 40)"), 0) << "no character";
    // The character's script object "user" answers GetMDiff: of the maps
    // open to level 30 in 10..40 (101 and 107 of kind 0, 104 of kind 3), 104
    // is too hard and 107 answers nothing.
    run("plain = new Item;");
    run("ch = new Item { var user = new Item { var asked = \"\"; void GetMDiff(m) {"
        " asked = asked + m + \",\"; if (m == 104) return 1; if (m == 101) return 0; } }; };");
    auto* plain = dynamic_cast<Item*>(windowA->getObjectOfValue("plain"));
    auto* character = dynamic_cast<Item*>(windowA->getObjectOfValue("ch"));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(character, nullptr);
    logic->AddUser(7, plain);
    EXPECT_EQ(integer("GetAreaNew(10, 40)"), 0) << "no \"user\" object";
    logic->DelUser(7);
    logic->AddUser(7, character);
    EXPECT_EQ(integer("GetAreaNew(10, 40)"), 1);
    EXPECT_EQ(runText("return ch.user.asked;"), "101,104,107,");
    // A band that leaves out 101 leaves nothing.
    EXPECT_EQ(integer("GetAreaNew(25, 40)"), 0);

    logic->DelUser(7);
    display->_tidyVar();
    display->OnDelete();
}

TEST_F(GameData, OrdinaryTasksGiveTheirLevelToTheirSynchronisationRows)
{
    run("t.SetNormalTaskLv();");
    struct Case
    {
        int32_t task;
        int32_t level;
    };
    // 12 and 13 are of types 1 and 3; 15 has no Task row.
    for (const Case& c : {Case{11, 15}, Case{12, -1}, Case{13, -1}, Case{14, 45}, Case{15, -1}})
    {
        const TBDATA::CDBRow row(kGameDb, "TaskSynData", 0, &c.task, 0);
        ASSERT_TRUE(row.IsValid()) << c.task;
        EXPECT_EQ(row.GetInt(5), c.level) << c.task;
    }
}

TEST_F(GameData, AHintIsWrittenIntoItsRowWhenTheRowCanBeHad)
{
    // The hint table is read-only in its block: a missing hint gets no row.
    const int before = rowCount(kUiDb, "FirstTimeTip");
    run("t.WriteHintMdb(1, 1); t.WriteHintMdb(9, 4);");
    for (const auto& [id, shown] : {std::pair<int32_t, int32_t>{1, 1}, {2, 0}})
    {
        const TBDATA::CDBRow row(kUiDb, "FirstTimeTip", 0, &id, 0);
        ASSERT_TRUE(row.IsValid()) << id;
        EXPECT_EQ(row.GetInt(1), shown) << id;
    }
    EXPECT_EQ(rowCount(kUiDb, "FirstTimeTip"), before);
    run("t.WriteHintMdb(1, 0);");
    const int32_t one = 1;
    EXPECT_EQ(TBDATA::CDBRow(kUiDb, "FirstTimeTip", 0, &one, 0).GetInt(1), 0);
}

TEST_F(GameData, GmMessagesQueueFirstInFirstOutPerKind)
{
    EXPECT_EQ(text("GetGmMsg(2)"), "");
    run("t.AddGmMsg(\"A\", 2); t.AddGmMsg(\"C\", 3); t.AddGmMsg(\"B\", 2);");
    EXPECT_EQ(text("GetGmMsg(2)"), "A");
    EXPECT_EQ(text("GetGmMsg(3)"), "C");
    EXPECT_EQ(text("GetGmMsg(2)"), "B");
    EXPECT_EQ(text("GetGmMsg(2)"), "");
}

TEST_F(GameData, AQuestionnaireMarkerNeedsItsFolderAndHoldsItsOwnPath)
{
    const std::filesystem::path folder = std::filesystem::path(world().root) / "roleconfig";
    std::filesystem::remove_all(folder);
    // Without the folder: traced, and the integer 0 in place of no value.
    script::VREF r = run("return t.CreateWenJuanFile(\"问卷1.txt\");");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->to_long(), 0);
    EXPECT_TRUE(tooldata::traced("ScriptTools::Fun_CreateWenJuanFile 打开文件"));
    EXPECT_EQ(integer("IsWenJuanExist(\"问卷1.txt\")"), 0);

    std::filesystem::create_directories(folder);
    EXPECT_FALSE(run("return t.CreateWenJuanFile(\"问卷1.txt\");"));
    EXPECT_EQ(integer("IsWenJuanExist(\"问卷1.txt\")"), 1);
    EXPECT_EQ(integer("IsWenJuanExist(\"问卷2.txt\")"), 0);
    // On disk under its UTF-8 name; its bytes are the path as the game wrote
    // it, in GBK, with nothing after it.
    const std::filesystem::path onDisk = folder / std::u8string(u8"问卷1.txt");
    ASSERT_TRUE(std::filesystem::exists(onDisk));
    EXPECT_EQ(tooldata::readFile(onDisk.string()), world().runtime + "\\..\\roleconfig\\问卷1.txt");
    std::filesystem::remove_all(folder);
}

TEST_F(GameData, PeerStatisticsComeFromThePeerControllerOfTheWindow)
{
    EXPECT_EQ(text("GetPvpPing(5)"), "-1");
    EXPECT_EQ(integer("GetPvpSinglePing(5)"), -1);

    script::VREFT<xp2pctr> p2p(new xp2pctr());
    p2p->setName("xp2pctr");
    p2p->setParent(windowA.get(), nullptr);
    EXPECT_EQ(text("GetPvpPing(5)"), "-1");
    EXPECT_EQ(integer("GetPvpSinglePing(5)"), 65535);

    XLUMOIPADDRESS pub{{1, 2, 3, 4}, 5000};
    XLUMOIPADDRESS loc{{10, 0, 0, 2}, 6000 | (7 << 16)};
    p2p->addPeer(5, pub, loc);
    EXPECT_EQ(text("GetPvpPing(5)"), "65535#65535#65535#65535#1.2.3.4:5000 0#10.0.0.2:6000 7#0.0.0.0:0 0");
    EXPECT_EQ(integer("GetPvpSinglePing(5)"), 65535);
    EXPECT_EQ(text("GetPvpPing(6)"), "-1");
    p2p->del();
}

TEST_F(GameData, TheTestCombatLogEntryReachesTheCombatLogWithItsFields)
{
    EXPECT_FALSE(run("return t.Chat_FightInfo_test();"));
    EXPECT_TRUE(tooldata::traced("WriteFightInfo 1 HitId:4, BeHitId:3, Damage:50, AttTp:11, AttDmg:20"));
}

TEST_F(GameData, WithoutAGameInputAShortcutHasNoKeyName)
{
    EXPECT_EQ(text("GetKeyNameByShortcutIndex(3)"), "");
}
} // namespace
