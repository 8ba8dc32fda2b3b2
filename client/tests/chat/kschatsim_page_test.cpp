// The lighter form of another player through the runtime, driven by a gml
// page: the page makes the villager's group with its ksChatSim
// "bodychatsimple" and the local player's KSSELF; the loopback test server
// sends the village record and an area message; the chat-information
// answer reaches the player's character, which hands each block on to the
// villager's chat item. What the page asks the items shows in its script
// variables; position and facing in the group's "Action".
#include <gtest/gtest.h>

#include <string>

#include "chattree.h"
#include "game/user/ksself.h"

namespace
{
using chatrecords::Role;
using namespace chattree;

class ChatSimPage : public ChatTree
{
protected:
    void SetUp() override
    {
        ChatTree::SetUp();
        page = new Item();
        page->setName("page");
        page->setParent(display.get(), nullptr);
        page->lml("var villager = new Item; villager.name = \"villager\"; villager.setParent(this);\n"
                  "var sim = new ksChatSim; sim.name = \"bodychatsimple\";\n"
                  "var me = new KSSELF; me.name = \"me\"; me.setParent(this);\n"
                  "var role = -1; var ext = -1; var used = -1;\n"
                  "void Look() { role = sim.GetRoleId(); ext = sim.IsExtInit(); }\n"
                  "void Hand(h) { used = sim.SetShareVlgExt(h); ext = sim.IsExtInit(); }\n");
        villager = page->find("villager", 0);
        ASSERT_NE(villager, nullptr);
        // A character made by a script stays under the page; the villager's
        // group takes it here.
        sim = dynamic_cast<ksChatSim*>(page->getObjectOfValue("sim"));
        ASSERT_NE(sim, nullptr);
        sim->setParent(villager, nullptr);
        ASSERT_EQ(villager->find("bodychatsimple", 0), sim);
        me = dynamic_cast<ksSelf*>(page->find("me", 0));
        ASSERT_NE(me, nullptr);
        action = new ActionRecorder();
        action->setName("Action");
        action->setParent(villager, nullptr);
    }
    void TearDown() override
    {
        if (page)
            page->_tidyVar();
        page = nullptr;
        ChatTree::TearDown();
    }
    long look(const char* name)
    {
        EXPECT_FALSE(page->fun("Look", script::ARGS()).isError());
        return var(page.get(), name);
    }

    script::VREFT<Item> page;
    Item* villager = nullptr;
    ksChatSim* sim = nullptr;
    ksSelf* me = nullptr;
};
} // namespace

TEST_F(ChatSimPage, TheAreaMessageLeavesItAndTheChatInformationAnswerPlacesIt)
{
    Role r;
    r.user = 9101;
    r.role = 9102;
    r.area = 33;
    r.facing = 1.25f;
    logic->AddUser(r.role, villager);

    fromServer("ChatInit", chatrecords::village(r), "bodychatsimple");
    EXPECT_EQ(look("role"), 9102);
    EXPECT_EQ(look("ext"), 0);
    EXPECT_DOUBLE_EQ(action->px, 1.5);
    const int32_t area = sim->GetAreaId();
    EXPECT_NE(area, 33);

    fromServer("SetArea", chatrecords::Writer().i32(3).i32(31).i32(0).bytes, "bodychatsimple");
    EXPECT_EQ(sim->GetAreaId(), area) << "the server's area message leaves the light form";
    EXPECT_EQ(look("ext"), 0);

    // A number that is no block: refused, still not initialised.
    EXPECT_FALSE(page->fun("Hand", script::ARGS(12345L)).isError());
    EXPECT_EQ(var(page.get(), "used"), 0);
    EXPECT_EQ(var(page.get(), "ext"), 0);

    // The answer: an unknown player's id first ends the walk, nothing placed.
    const std::string ext = chatrecords::villageExt(r);
    const std::string unknown = chatrecords::Writer().i32(777).bytes + ext;
    me->ApplyShareVlgExt(unknown.data(), int(unknown.size()));
    EXPECT_EQ(look("ext"), 0);
    EXPECT_EQ(sim->GetAreaId(), area);

    const std::string answer = chatrecords::Writer().i32(r.role).bytes + ext;
    me->ApplyShareVlgExt(answer.data(), int(answer.size()));
    EXPECT_TRUE(me->m_bChatInfoReady);
    EXPECT_EQ(look("ext"), 1);
    EXPECT_EQ(sim->GetAreaId(), 33);
    EXPECT_EQ(sim->m_ShareDt.rolescp.GetInt(9), 33);
    EXPECT_NEAR(action->yaw, 1.25, 1e-3) << "facing from the block";

    // After it the area message still changes nothing.
    fromServer("SetArea", chatrecords::Writer().i32(3).i32(31).i32(0).bytes, "bodychatsimple");
    EXPECT_EQ(sim->GetAreaId(), 33);
}
