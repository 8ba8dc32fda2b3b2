// A debug tool page read by the runtime's markup reader: the game's event
// hub (a test hub that moves itself to index 1 of the window), a string list and a string
// event item that hear the game, a timeline that pushes lines as the fake
// clock runs, and a console whose commands walk the page.
#include <gtest/gtest.h>

#include <string>

#include "child.h"
#include "cmdexe.h"
#include "gameevents.h"
#include "start.h"
#include "strlist.h"

namespace
{
class DebugPage : public gameevents::Tree
{
protected:
    void SetUp() override
    {
        Tree::SetUp();
        InspectKitStart(&script::ScrivoObject::addClass);
        static const bool hub = []
        {
            auto* prototype = new gameevents::TestEvtMgr();
            prototype->AddRef(); // kept for the process, as the engine keeps prototypes
            script::ScrivoObject::addClass("TestEvtMgr", prototype);
            return true;
        }();
        (void)hub;
    }
    void TearDown() override
    {
        window->_tidyVar();
        for (const char* name : {"GameEvtMgr", "log", "ev", "t", "con"})
            if (Item* i = window->find(name, 0))
                i->del();
        Tree::TearDown();
    }
    std::string Row(UIStrList* l, int k)
    {
        const char* s = l->get_Rows()[k]->getSrc();
        return s ? s : "";
    }
};
} // namespace

TEST_F(DebugPage, ThePagesItemsHearTheGameRunTheirTimesAndWalkThePage)
{
    window->scripttxt("<TestEvtMgr name=GameEvtMgr/>"
                      "<strlist name=log width=300 height=100 listnum(20) txtnum(4)/>"
                      "<StrEvtItem name=ev><lml>"
                      "void E_Hit(n) { window.find('log', 5).push('hit ' + n, 0xFF0000); }"
                      "</lml></StrEvtItem>"
                      "<TimeLine name=t setcmd(0,\"window.find('log',5).push('go',255);\",300,"
                      "\"window.find('log',5).push('later',255);\")>"
                      "<lml>void OnEnd() { window.find('log', 5).push('end', 255); }</lml></TimeLine>"
                      "<cmdexe name=con/>",
                      "debug.lml");
    auto* hub = dynamic_cast<gameevents::TestEvtMgr*>(window->find("GameEvtMgr", 0));
    auto* log = dynamic_cast<UIStrList*>(window->find("log", 0));
    auto* con = dynamic_cast<CmdExe*>(window->find("con", 0));
    ASSERT_TRUE(hub && log && con);
    Create();
    EXPECT_EQ(log->get_EventMgr(), static_cast<IEventMgr*>(hub));
    EXPECT_EQ(Row(log, 3), "go");

    hub->Fire(GEVT_NAMED_INT, "Hit", 12);
    hub->Fire(GEVT_DBGTEXT, "from the game", 0x00FF00);
    EXPECT_EQ(Row(log, 2), "hit 12");
    EXPECT_EQ(log->get_Rows()[2]->getColor(), 0xFF0000);
    EXPECT_EQ(Row(log, 3), "from the game");

    harness->advance(301);
    Frame();
    EXPECT_EQ(Row(log, 0), "hit 12");
    EXPECT_EQ(Row(log, 2), "later");
    EXPECT_EQ(Row(log, 3), "end");

    // The console stands on the window: into the list and back.
    int n = 0;
    for (const script::VREFT<Item>& i : window->getChild()->getVector())
    {
        if (i.get() == log)
            break;
        n += i && !i->isDestroyed() ? 1 : 0;
    }
    con->RunCmd(("toobj," + std::to_string(n)).c_str());
    EXPECT_EQ(con->get_Current().object.get(), log);
    con->RunCmd("toparent");
    EXPECT_EQ(con->get_Current().object.get(), window.get());
    con->RunCmd("fun,find('log', 5).push('from the console', 255);");
    EXPECT_EQ(Row(log, 3), "from the console");
}
