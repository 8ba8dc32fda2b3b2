// The debug log list on a debug page: lines made and deleted as an NPC's
// decision log grows and shrinks, their places, and "ShowNpc" with values
// that are not proxies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aiproxy/aiproxy.h"
#include "debugview/dbgstrlist.h"
#include "npcscript.h"

namespace
{
std::vector<int> g_deletedAt; // the y of each line deleted, in order

// One line of the list: keeps its text and notes its deletion.
class TestLogLine : public Item
{
    LUMO_SCRIPT_CLASS(TestLogLine, "TestLogLine", Item, Item)

public:
    void setSrc(const char* text) override { src = text ? text : ""; }
    const char* getSrc() override { return src.c_str(); }
    bool OnDelete() override
    {
        g_deletedAt.push_back(getY());
        return Item::OnDelete();
    }
    std::string src;
};

class DebugLog : public NpcScript
{
protected:
    void SetUp() override
    {
        NpcScript::SetUp();
        static const bool added = []
        {
            script::ScrivoObject::addClass("TestLogLine", new TestLogLine());
            script::ScrivoObject::addClass("TestAIProxy", new CAIProxy());
            return true;
        }();
        (void)added;
        g_deletedAt.clear();
    }
    // The proxy's log holds n lines, scores 1 to n.
    static void Log(CAIProxy* proxy, int n)
    {
        proxy->npcInfo.log = new AINpcLog(proxy->npcInfo.npcId);
        for (int i = 1; i <= n; ++i)
            proxy->npcInfo.log->AddLogInfo(i % 8, 100 + i, 1.0f, 2.0f, float(i), 0.5f, 1.0f, float(i));
    }
    static std::vector<std::string> Texts(StrList* list)
    {
        std::vector<std::string> texts;
        for (const auto& line : list->Lines())
            texts.emplace_back(line->getSrc());
        return texts;
    }
    static std::vector<int> Ys(StrList* list)
    {
        std::vector<int> ys;
        for (const auto& line : list->Lines())
            ys.push_back(line->getY());
        return ys;
    }
    static std::vector<std::string> Expected(CAIProxy* proxy)
    {
        std::vector<std::string> lines;
        proxy->npcInfo.GetAILogVector(lines);
        return lines;
    }
    void Page(const char* height)
    {
        window->scripttxt(
            (std::string("<DbgStrList name=dbg ItemCls=TestLogLine ItemH=") + height + "/>").c_str(),
            "debug.lml");
        list = dynamic_cast<StrList*>(window->find("dbg", 0));
        ASSERT_NE(list, nullptr);
        Run("npc = new TestAIProxy; dbg = find(\"dbg\", 0); dbg.ShowNpc = npc;");
        proxy = Var<CAIProxy>("npc");
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(list->Npc(), proxy);
    }

    StrList* list = nullptr;
    CAIProxy* proxy = nullptr;
};

TEST_F(DebugLog, AShrinkingLogDeletesTheLastLinesFirst)
{
    Page("10");
    Log(proxy, 5);
    list->update();
    ASSERT_EQ(list->LineCount(), 5);
    EXPECT_EQ(Texts(list), Expected(proxy));
    EXPECT_FALSE(Texts(list)[0].empty());
    EXPECT_EQ(Ys(list), (std::vector<int>{0, 10, 20, 30, 40}));

    Log(proxy, 2);
    list->update();
    EXPECT_EQ(g_deletedAt, (std::vector<int>{40, 30, 20})) << "the fifth, fourth and third, in that order";
    EXPECT_EQ(list->LineCount(), 2);
    EXPECT_EQ(Texts(list), Expected(proxy));
}

TEST_F(DebugLog, LinesSitOneHeightApartWithTheValuesSetWhenTheyAreMade)
{
    Page("16");
    Log(proxy, 3);
    list->update();
    EXPECT_EQ(Ys(list), (std::vector<int>{0, 16, 32}));
    Run("dbg.ItemH = 5;");
    Log(proxy, 4);
    list->update();
    EXPECT_EQ(Ys(list), (std::vector<int>{0, 16, 32, 15})) << "only the new line takes the new height";

    // A class that makes nothing: the count grows only by what was made,
    // and the next frame tries again.
    Run("dbg.ItemCls = \"NoSuchLineClass\";");
    Log(proxy, 6);
    list->update();
    EXPECT_EQ(list->LineCount(), 4);
    Run("dbg.ItemCls = \"TestLogLine\";");
    list->update();
    EXPECT_EQ(list->LineCount(), 6);
    EXPECT_EQ(Texts(list), Expected(proxy));
}

TEST_F(DebugLog, ShowNpcWithSomethingElseKeepsTheNpcAndAGoneProxyKeepsTheLines)
{
    Page("20");
    Log(proxy, 3);
    list->update();
    Run("other = new Item; dbg.ShowNpc = other; dbg.ShowNpc = 7; dbg.ShowNpc = \"npc\";");
    EXPECT_EQ(list->Npc(), proxy);

    Run("npc2 = new TestAIProxy; dbg.ShowNpc = npc2;");
    auto* second = Var<CAIProxy>("npc2");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(list->Npc(), second);
    Log(second, 1);
    list->update();
    EXPECT_EQ(Texts(list), Expected(second));

    const std::vector<std::string> shown = Texts(list);
    Run("npc2.del(); npc2 = 0;");
    EXPECT_EQ(list->Npc(), nullptr);
    list->update();
    EXPECT_EQ(Texts(list), shown) << "the last lines stay";

    // An NPC without a log shows none.
    Run("dbg.ShowNpc = npc;");
    proxy->npcInfo.log = nullptr;
    list->update();
    EXPECT_EQ(list->LineCount(), 0);
}
} // namespace
