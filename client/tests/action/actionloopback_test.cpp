// The player's model against the loopback test game server: applying a
// rotate frame reports its index and the camera path's pitch.
#include <cstring>

#include "actionfixture.h"
#include "gamebodyshare.h"
#include "loopbacktree.h"

namespace
{
// Sends rotate frames from a ksAction to a loopback game server and checks which SetRotateFrame
// calls arrive there as "_tosRotateFrame". SetUp starts the server and waits for the room's socket
// before it makes the hero, the model and its frames. The tests choose the own body with
// ownbody::Set and then pump the tree until the server has received a report.
class ActionLoopback : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        LoopbackTree::SetUpTestSuite();
        if (!script::ScrivoObject::hasClass("Item"))
            script::ScrivoObject::addClass("Item", new Item());
    }
    void SetUp() override
    {
        LoopbackTree::SetUp();
        startServer();
        ASSERT_TRUE(server->Start());
        room->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
        ASSERT_TRUE(until([&] { return room->getIo() && room->getIo()->isConnected(); }));
        room->lml("<Item name=\"hero\"><Item name=\"selfcharacter\"/></Item>");
        hero = room->find("hero", 0);
        ASSERT_NE(hero, nullptr);
        action = new ksAction();
        action->setName("Action");
        action->setParent(hero, nullptr);
        point = new Item();
        action->m_pBindingPoint = point;
        // Three frames make 0 to 2 the valid indexes, so 3 and -1 are the nearest ones outside.
        for (int i = 0; i < 3; ++i)
        {
            ksaction::BoneMatrix pose;
            pose.bone = 1;
            D3DXMatrixTranslation(&pose.matrix, float(i), 0, 0);
            action->m_rotateFrames.push_back({pose});
        }
    }
    void TearDown() override
    {
        // The own body registration names hero, so it is cleared before the base takes the tree
        // down.
        ownbody::Set(0, nullptr);
        action->m_pBindingPoint = nullptr;
        point = nullptr;
        action = nullptr;
        hero = nullptr;
        LoopbackTree::TearDown();
    }
    size_t sent()
    {
        size_t n = 0;
        for (const testserver::Received& r : server->ReceivedCalls())
            n += r.function == "_tosRotateFrame";
        return n;
    }

    Item* hero = nullptr;
    script::VREFT<ksAction> action;
    script::VREFT<Item> point;
};

TEST_F(ActionLoopback, ThePlayersRotateFrameGoesToTheServerWithItsIndexAndPitch)
{
    action->m_nRoleId = 7;
    ownbody::Set(7, hero);
    action->SetRotateFrame(2, 0.0f);
    ASSERT_TRUE(until([&] { return last("_tosRotateFrame").has_value(); }));
    const testserver::Received r = *last("_tosRotateFrame");
    // The payload is the index in bytes 0 to 3 and the pitch in bytes 4 to 7.
    ASSERT_EQ(r.data.size(), 8u);
    int32_t index = 0;
    float pitch = -1;
    std::memcpy(&index, r.data.data(), 4);
    std::memcpy(&pitch, r.data.data() + 4, 4);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(pitch, action->BindingPointPitch());
}

TEST_F(ActionLoopback, OtherModelsFramesOutOfRangeAndModelsWithoutABindingPointSendNothing)
{
    action->m_nRoleId = 7;
    // The model has role 7 while the own body is 8, so this valid frame belongs to another's
    // model. The next Set makes them match, which leaves the index or the binding point as the
    // only reason to refuse.
    ownbody::Set(8, hero);
    action->SetRotateFrame(1, 0.0f);
    ownbody::Set(7, hero);
    action->SetRotateFrame(3, 0.0f);
    action->SetRotateFrame(-1, 0.0f);
    action->m_pBindingPoint = nullptr;
    action->SetRotateFrame(1, 0.0f);
    // A report that is sent passes these by: one to wait for.
    action->m_pBindingPoint = point;
    action->SetRotateFrame(0, 0.0f);
    ASSERT_TRUE(until([&] { return sent() > 0; }));
    // Extra frames give a late report time to arrive before the count is taken.
    frames(20);
    EXPECT_EQ(sent(), 1u);
    EXPECT_EQ(last("_tosRotateFrame")->data.substr(0, 4), std::string(4, '\0'));
}
} // namespace
