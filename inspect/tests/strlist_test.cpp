// The string list with the test event hub at index 1 of its group: the
// newest lines in the last rows in their colours, texts shown as given,
// debug-text events, debug commands fired through the hub, saving, and a
// deleted list that the hub no longer reaches.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gameevents.h"
#include "shellopen.h"
#include "strlist.h"

namespace
{
namespace fs = std::filesystem;

// Fixture with a hub under the window before each test. Paths the list asks the shell to open land
// in opened, so a test can check them and no program starts.
class StrList : public gameevents::Tree
{
protected:
    void SetUp() override
    {
        Tree::SetUp();
        hub = AddHub();
        lumo2::SetShellOpenHook(
            [this](const std::string& path)
            {
                opened.push_back(path);
                return true;
            });
    }
    void TearDown() override
    {
        // The hook captures this and is set outside the fixture, so it has to go before the
        // fixture does; a later save would otherwise call into a dead object.
        lumo2::SetShellOpenHook({});
        Tree::TearDown();
    }
    // The setup script runs after Create(). By default 50 lines are kept and 10 rows show them, so
    // lines can scroll out of view and still be held.
    UIStrList* NewList(const char* setup = "listnum(50); txtnum(10);")
    {
        auto* l = Add(new UIStrList());
        Create();
        l->lml(setup);
        return l;
    }
    // A row whose source is null reads as an empty string, so unused rows can be compared with "".
    static std::string Row(UIStrList* l, int k)
    {
        const char* s = l->get_Rows()[k]->getSrc();
        return s ? s : "";
    }

    gameevents::TestEvtMgr* hub = nullptr;
    std::vector<std::string> opened;
};
} // namespace

TEST_F(StrList, TwelvePushesIntoTenRowsShowLinesThreeToTwelve)
{
    UIStrList* l = NewList();
    ASSERT_EQ(l->get_Rows().size(), 10u);
    for (int i = 1; i <= 12; ++i)
        l->lml(("push('line " + std::to_string(i) + "', " + std::to_string(i * 0x10101) + ");").c_str());
    for (int k = 0; k < 10; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_EQ(Row(l, k), "line " + std::to_string(k + 3));
        EXPECT_EQ(l->get_Rows()[k]->getColor(), (k + 3) * 0x10101);
        EXPECT_EQ(l->get_Rows()[k]->getY(), 18 * k);
    }
}

TEST_F(StrList, ThreePushesChangeOnlyTheLastThreeRowsAndTextsStayLiteral)
{
    UIStrList* l = NewList();
    // The percent signs would be altered or read missing arguments if a text were ever used as a
    // format string.
    l->lml("push('a %s b %d', 255); push('100%', 0); push('%n%n%n', 65280);");
    // Lines fill from the bottom: three of them take rows 7, 8 and 9, and rows 0 to 6 keep no text
    // and colour 0.
    for (int k = 0; k < 7; ++k)
    {
        EXPECT_EQ(Row(l, k), "") << k;
        EXPECT_EQ(l->get_Rows()[k]->getColor(), 0) << k;
    }
    EXPECT_EQ(Row(l, 7), "a %s b %d");
    EXPECT_EQ(l->get_Rows()[7]->getColor(), 255);
    EXPECT_EQ(Row(l, 8), "100%");
    EXPECT_EQ(Row(l, 9), "%n%n%n");
}

TEST_F(StrList, ALongTextIsCutAtTheLinesLimit)
{
    UIStrList* l = NewList("listnum(2); txtnum(1);");
    const std::string text(5000, 'x');
    l->AddLine(0, text.c_str());
    EXPECT_EQ(l->get_Lines().At(0).text, std::string(UIStrList::kMaxLineLength, 'x'));
    // A double-byte character across the limit goes whole.
    std::string gbk(UIStrList::kMaxLineLength - 1, 'y');
    // The first byte of the pair would be the last one allowed and the second falls past the
    // limit, so both are dropped and the text ends one byte short.
    gbk += "\xC4\xE3z";
    l->AddLine(0, gbk.c_str());
    EXPECT_EQ(l->get_Lines().At(1).text, std::string(UIStrList::kMaxLineLength - 1, 'y'));
}

TEST_F(StrList, DebugTextEventsAddColouredLinesAndOtherKindsNothing)
{
    UIStrList* l = NewList();
    EXPECT_EQ(hub->Live(GEVT_DBGTEXT), 1);
    hub->Fire(GEVT_DBGTEXT, "from the game", 0x0000FF);
    ASSERT_EQ(l->get_Lines().Count(), 1);
    EXPECT_EQ(Row(l, 9), "from the game");
    EXPECT_EQ(l->get_Rows()[9]->getColor(), 0x0000FF);
    for (int kind : {18, 21, 9999, 10001})
    {
        GameEventRec e(kind);
        e.text = "not a line";
        // The answer is true for ignored kinds too, so only the line count below shows that
        // nothing was added.
        EXPECT_TRUE(l->OnListenEvent(&e)) << kind;
    }
    EXPECT_EQ(l->get_Lines().Count(), 1);
}

TEST_F(StrList, SendDbgCmdFiresOneCommandEventTheListenersReadDuringTheDispatch)
{
    UIStrList* l = NewList();
    gameevents::TextListener game;
    hub->AddListener(game.Ref(), GEVT_DBGCMD);
    l->lml("SendDbgCmd('god,1');");
    EXPECT_EQ(hub->fired[GEVT_DBGCMD], 1);
    // The text is compared after the dispatch has ended, so the listener must have taken its own
    // copy while the event was live.
    EXPECT_EQ(game.texts, std::vector<std::string>{"god,1"});
    // Without arguments nothing is sent.
    l->lml("SendDbgCmd();");
    EXPECT_EQ(hub->fired[GEVT_DBGCMD], 1);
}

TEST_F(StrList, AListWithoutAHubSendsNothing)
{
    // Under a group of its own, whose child at index 1 is no hub.
    auto* group = Add(new Item());
    // The fixture's hub is still there above this group, but the list does not look beyond its own
    // group. The two plain items take indexes 0 and 1.
    group->setGroup(1);
    Add(new Item(), group);
    Add(new Item(), group);
    auto* l = Add(new UIStrList(), group);
    Create();
    EXPECT_EQ(l->get_EventMgr(), nullptr);
    EXPECT_FALSE(l->SendDbgCmd("x"));
    EXPECT_EQ(hub->fired[GEVT_DBGCMD], 0);
    EXPECT_EQ(hub->Live(GEVT_DBGTEXT), 0);
}

TEST_F(StrList, SaveWritesTheTextsOldestFirstAndOpensTheFile)
{
    // Three lines are kept and two shown: the fourth push drops "one", and the save still writes
    // "two", which no row shows.
    UIStrList* l = NewList("listnum(3); txtnum(2);");
    l->lml("push('one', 1); push('two', 2); push('three', 3); push('four', 4);");
    // The process id keeps test runs side by side from sharing a file.
    const fs::path file = fs::path(testing::TempDir()) / ("strlist_" + std::to_string(::getpid()) + ".txt");
    l->lml(("save('" + file.string() + "');").c_str());
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "two\nthree\nfour\n");
    // canonical() needs an existing file, so this check comes before the removal.
    EXPECT_EQ(opened, std::vector<std::string>{fs::canonical(file).string()});
    fs::remove(file);
}

TEST_F(StrList, TheHubNoLongerReachesADeletedList)
{
    UIStrList* l = NewList();
    hub->Fire(GEVT_DBGTEXT, "before", 1);
    EXPECT_EQ(l->get_Lines().Count(), 1);
    Destroy(l);
    EXPECT_EQ(hub->Live(GEVT_DBGTEXT), 0);
    // Under the sanitizer a call into the freed list would fail here.
    hub->Fire(GEVT_DBGTEXT, "after", 1);

    // A new list takes the dead entry's place.
    NewList();
    // One entry, not two: registering again reuses the slot, so lists made and deleted in turn do
    // not grow the hub's list.
    EXPECT_EQ(hub->lists[GEVT_DBGTEXT].size(), 1u);
    EXPECT_EQ(hub->Live(GEVT_DBGTEXT), 1);
}
