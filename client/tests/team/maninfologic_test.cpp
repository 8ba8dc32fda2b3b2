// The team panel's logic through a gml page that records the procedures the
// panel runs, over a four-slot team slot table, and its right-button
// request on the loopback test game server.
#include <string>

#include "interface/game/maninfologic.h"
#include "interface/game/teamposmgr.h"
#include "teamtree.h"

namespace
{
const char kPage[] = R"gml(t = new TeamPosMgr;
m = new ManInfoLogic {
    var log = "";
    void SetSelfBind(id) { log = log + "self(" + id + ")"; }
    void SetTeammateBind(s, id) { log = log + "bind(" + s + "," + id + ")"; }
    void SetTeammatePos(s, p) { log = log + "pos(" + s + "," + p + ")"; }
    void ShowApplicationBtn() { log = log + "btn"; }
};
m.SetTeamPosMgr(t);
)gml";

class ManInfoLogicTest : public teamtree::TeamTree
{
protected:
    void SetUp() override
    {
        TeamTree::SetUp();
        room->lml(kPage);
        panel = dynamic_cast<ManInfoLogic*>(room->getObjectOfValue("m"));
        ASSERT_NE(panel, nullptr);
        slots = dynamic_cast<TeamPosMgr*>(room->getObjectOfValue("t"));
        ASSERT_NE(slots, nullptr);
    }
    void TearDown() override
    {
        panel = nullptr;
        slots = nullptr;
        TeamTree::TearDown();
    }
    // The procedures one call ran.
    std::string log(const std::string& call)
    {
        room->lml("m.log = \"\";");
        room->lml(call.c_str());
        return text("return m.log;");
    }

    script::VREFT<ManInfoLogic> panel;
    script::VREFT<TeamPosMgr> slots;
};

TEST_F(ManInfoLogicTest, TheSlotTableGetsFourSlots)
{
    EXPECT_EQ(slots->GetSize(), 4);
}

TEST_F(ManInfoLogicTest, MembersComeAndGoThroughThePagesProcedures)
{
    struct Case
    {
        const char* call;
        const char* log;
        int alerts; // boxes naming the ids so far
    } const cases[] = {
        {"m.SetId(0, 500);", "self(500)btn", 0},
        {"m.SetId(0, 500);", "self(500)btn", 0},
        // A second player id is reported and ignored.
        {"m.SetId(0, 501);", "btn", 1},
        {"m.SetId(1, 7);", "bind(0,7)pos(0,0)btn", 1},
        {"m.SetId(1, 8);", "bind(1,8)pos(1,1)btn", 1},
        {"m.SetId(1, 9, 1);", "bind(2,9)pos(2,2)btn", 1},
        {"m.SetId(1, 10);", "bind(3,10)pos(3,3)btn", 1},
        // A fifth teammate on a full table binds nothing.
        {"m.SetId(1, 11);", "btn", 1},
        // Slot 1 leaves: its row empties and every position is shown again
        // (9 moves up to position 1, 10 to 2).
        {"m.SetId(1, 8, 0);", "bind(1,-1)pos(0,0)pos(1,-1)pos(2,1)pos(3,2)btn", 1},
        // An id the table does not hold leaves nothing to do.
        {"m.SetId(1, 8, 0);", "btn", 1},
        {"m.SetId(7, 8);", "btn", 1},
        // The player's own id cannot be made captain; a teammate can.
        {"m.ChangeCaptainPos(500);", "", 1},
        {"m.ChangeCaptainPos(9);", "pos(0,1)pos(1,-1)pos(2,0)pos(3,2)", 1},
        {"m.DelAllFellow();", "bind(0,-1)bind(1,-1)bind(2,-1)bind(3,-1)pos(0,-1)pos(1,-1)pos(2,-1)pos(3,-1)",
         1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(log(c.call), c.log);
        EXPECT_EQ(alerts("ManInfoLogic:: m_iSelfId 500 , iId 501"), c.alerts);
    }
    EXPECT_EQ(panel->selfId(), 500);
    EXPECT_EQ(slots->GetMateNum(), 0);
}

TEST_F(ManInfoLogicTest, WithoutATableTeammatesChangeNothingAndShortCallsFail)
{
    room->lml("m2 = new ManInfoLogic { var log = \"\"; void SetTeammateBind(s, id) { log = log + \"bind\"; } "
              "void ShowApplicationBtn() { log = log + \"btn\"; } };");
    room->lml("m2.SetId(1, 7); m2.ChangeCaptainPos(7); m2.DelAllFellow();");
    EXPECT_EQ(text("return m2.log;"), "btn");
    auto* m2 = dynamic_cast<ManInfoLogic*>(room->getObjectOfValue("m2"));
    ASSERT_NE(m2, nullptr);
    EXPECT_TRUE(m2->fun("SetId", script::ARGS(1L)).isError());
    EXPECT_TRUE(m2->fun("SetTeamPosMgr", script::ARGS()).isError());
    EXPECT_TRUE(m2->fun("ChangeCaptainPos", script::ARGS()).isError());
    EXPECT_TRUE(m2->fun("SendRBtnMsg", script::ARGS()).isError());
    // Not a slot table: none is kept.
    room->lml("m2.SetTeamPosMgr(m); m2.SetId(1, 7);");
    EXPECT_EQ(text("return m2.log;"), "btnbtn");
}

TEST_F(ManInfoLogicTest, ADeletedSlotTableReadsAsNone)
{
    room->lml("m.SetId(1, 7);");
    slots->del();
    EXPECT_EQ(panel->table(), nullptr);
    EXPECT_EQ(log("m.SetId(1, 8); m.DelAllFellow();"), "btn");
}

TEST_F(ManInfoLogicTest, TheRightButtonAsksTheServerThroughTheOwnBody)
{
    // No own body: nothing is sent or counted.
    uint64_t before = flow();
    room->lml("m.SendRBtnMsg(42);");
    EXPECT_EQ(flow(), before);

    makeSelf();
    room->lml("m.SendRBtnMsg(0); m.SendRBtnMsg(-3);");
    EXPECT_EQ(flow(), before);
    room->lml("m.SendRBtnMsg(42);");
    EXPECT_EQ(flow() - before, 12u);
    ASSERT_TRUE(until([&] { return server->CountOf("AskQuest") == 1; }));
    EXPECT_EQ(last("AskQuest")->data, std::string("\x2A\x00\x00\x00", 4));
    EXPECT_EQ(last("AskQuest")->target, "hero");
    room->lml("m.SendRBtnMsg(70000);");
    ASSERT_TRUE(until([&] { return server->CountOf("AskQuest") == 2; }));
    EXPECT_EQ(last("AskQuest")->data, std::string("\x70\x11\x01\x00", 4));
    frames(5);
    EXPECT_EQ(server->CountOf("AskQuest"), 2u);
}
} // namespace
