// Quest marks: the player's character marks the NPCs of a village map from
// the task tables of game.mdb, the player's level and the completed tasks;
// the NPCs' "bodyinfo" items and the big map log the marks. Each case has
// NPCs and tasks of its own ids.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entrytree.h"
#include "gamestatic/gamestatic3d.h"

namespace
{
using entrytree::g_log;
using entrytree::LogItem;

constexpr int kLevel = 40;

struct Task
{
    int32_t id;
    int32_t type;
    int32_t level;
    int32_t taker;   // column 9: the NPC that takes it back
    int32_t offerer; // TaskLoadMap: the NPC that offers it; 0 for none
    int32_t state;   // TaskSynData state; -1 for no row
    bool completed;
};

struct Case
{
    const char* what;
    int mapType;
    std::vector<int32_t> npcs; // object ids
    std::vector<Task> tasks;
    // "object id:mark" for every NPC that got a mark, in the order given.
    std::vector<std::string> marks;
};

class QuestMarks : public entrytree::EntryTree
{
protected:
    void SetUp() override
    {
        EntryTree::SetUp();
        bigMap = add(new LogItem("bigmap", {"SetTaskState"}), gameUi, "BigMap");
        CGameStatic_3d::SetGameUI(gameUi);
        const int32_t role = 7001;
        self->m_ShareDt.rolesvp.Open(entrytree::kServerDb, "rolesvp", 0, &role, 1);
        self->m_ShareDt.rolesvp.SetInt(5, kLevel);
        self->m_UserTaskCompleteDt.SetSize(1 << 16);
    }
    void TearDown() override
    {
        CGameStatic_3d::SetGameUI(nullptr);
        for (auto& [role, group] : npcGroups)
        {
            logic->DelUser(role);
            group->_tidyVar();
            group->del();
        }
        npcGroups.clear();
        EntryTree::TearDown();
    }
    void npc(int32_t objectId)
    {
        const int32_t role = 600000 + objectId;
        script::VREFT<Item> group(new Item());
        group->setObjectType(3);
        group->setParent(display.get(), nullptr);
        script::VREFT<ksNpc> character(new ksNpc());
        character->setName("npccharacter");
        character->m_InitData.objectId = objectId;
        character->m_InitData.roleId = role;
        character->setParent(group.get(), nullptr);
        add(new LogItem("npc" + std::to_string(objectId), {"SetTag"}), group.get(), "bodyinfo");
        logic->AddUser(role, group.get());
        npcGroups.emplace_back(role, group);
    }
    void task(const Task& t)
    {
        TBDATA::CDBRow& r = row("Task", t.id, entrytree::kGameDb);
        r.SetInt(1, t.type);
        r.SetInt(9, t.taker);
        r.SetInt(17, t.level);
        r.SetInt(19, t.offerer);
        r.SetInt(20, t.offerer ? 1 : 0);
        if (t.state >= 0)
            row("TaskSynData", t.id, entrytree::kGameDb).SetInt(2, t.state);
        if (t.completed)
            self->m_UserTaskCompleteDt.Set(t.id);
    }
    // The marks the NPCs show, "object id:mark", in the order they came.
    std::vector<std::string> marks() const
    {
        std::vector<std::string> out;
        for (const std::string& line : g_log)
            if (line.rfind("npc", 0) == 0)
            {
                const size_t dot = line.find(".SetTag(");
                out.push_back(line.substr(3, dot - 3) + ":" + line.substr(dot + 8, line.size() - dot - 9));
            }
        return out;
    }

    LogItem* bigMap = nullptr;
    std::vector<std::pair<int32_t, script::VREFT<Item>>> npcGroups;
};
} // namespace

TEST_F(QuestMarks, ByTable)
{
    const Case cases[] = {
        {"a map of type 1 marks nobody", 1, {101}, {{1101, 0, 30, 0, 101, -1, false}}, {}},
        {"a running type-3 task marks nobody to hand in",
         2,
         {102},
         {{1102, 3, 30, 102, 0, 1, false}},
         {"102:5"}},
        {"a packed taker marks both NPCs",
         2,
         {123, 45678},
         {{1103, 0, 35, 12345678, 0, 1, false}},
         {"123:3", "45678:3"}},
        {"a taker up to ten million is one NPC",
         2,
         {9999999, 99},
         {{1104, 0, 35, 9999999, 0, 1, false}},
         {"9999999:3", "99:5"}},
        {"hand-in ten levels below", 2, {105}, {{1105, 2, 30, 105, 0, 1, false}}, {"105:2"}},
        {"hand-in nine levels below", 2, {106}, {{1106, 4, 31, 106, 0, 1, false}}, {"106:3"}},
        {"an offer ten levels below", 2, {107}, {{1107, 0, 30, 0, 107, -1, false}}, {"107:0"}},
        {"an offer nine levels below", 3, {108}, {{1108, 0, 31, 0, 108, -1, false}}, {"108:1"}},
        {"a completed repeatable task is still offered",
         2,
         {109},
         {{1109, 4, 35, 0, 109, -1, true}},
         {"109:1"}},
        {"a completed task is not offered again", 2, {110}, {{1110, 0, 35, 0, 110, -1, true}}, {"110:5"}},
        {"a task above the level is not offered", 2, {111}, {{1111, 0, 41, 0, 111, -1, false}}, {"111:5"}},
        {"a task the server still runs is not offered",
         2,
         {112},
         {{1112, 0, 35, 0, 112, 1, false}},
         {"112:5"}},
    };
    for (const Case& c : cases)
    {
        for (auto& [role, group] : npcGroups)
            logic->DelUser(role);
        self->m_NpcChars.clear();
        logic->SetMapType(c.mapType);
        for (int32_t id : c.npcs)
            npc(id);
        for (const Task& t : c.tasks)
            task(t);
        g_log.clear();
        self->ShowIcon();
        EXPECT_EQ(marks(), c.marks) << c.what;
        // The big map shows the same marks by the NPCs' user ids.
        EXPECT_EQ(logged({"bigmap."}).size(), c.marks.size()) << c.what;
    }
}

TEST_F(QuestMarks, AnAcceptedTaskRunsItsScriptAndMarksAgain)
{
    logic->SetMapType(2);
    npc(201);
    TBDATA::CDBRow& t = row("Task", 1201, entrytree::kGameDb);
    t.SetBOOL(22, true);
    t.SetString(24, "accepted = 1;");
    hero->lml("var accepted = 0;\n");
    g_log.clear();
    self->InceptTaskOK(1201);
    EXPECT_FALSE(t.GetBOOL(22));
    EXPECT_EQ(hero->getVar("accepted")->to_long(), 1);
    EXPECT_EQ(marks(), std::vector<std::string>{"201:5"});
    EXPECT_EQ(self->GetNpcObjId(600201), 201);
    EXPECT_EQ(self->GetNpcObjId(12345), -1);
}

TEST(BitArray, GrowsKeepingItsBits)
{
    BitArray bits;
    EXPECT_FALSE(bits.Set(0));
    EXPECT_EQ(bits.Test(-1), 0);
    const char three[] = {char(0x81), 0x00, 0x01};
    ASSERT_TRUE(bits.SetFromBytes(three, 3));
    EXPECT_EQ(bits.BitCount(), 24);
    EXPECT_EQ(bits.WordCount(), 1);
    EXPECT_FALSE(bits.Set(31));
    bits.SetSize(32);
    EXPECT_TRUE(bits.Set(31));
    EXPECT_EQ(bits.Test(0) + bits.Test(7) + bits.Test(16) + bits.Test(31), 4);
    bits.SetSize(70);
    EXPECT_EQ(bits.WordCount(), 3);
    EXPECT_EQ(bits.Test(31), 1);
    EXPECT_EQ(bits.Test(69), 0);
    // Shrinking drops the bits past the end for good.
    bits.SetSize(8);
    bits.SetSize(32);
    EXPECT_EQ(bits.Test(16) + bits.Test(31), 0);
    EXPECT_EQ(bits.Test(7), 1);
    EXPECT_FALSE(bits.SetFromBytes(nullptr, 4));
    EXPECT_FALSE(bits.SetFromBytes(three, 0));
    EXPECT_EQ(bits.BitCount(), 32);
}
