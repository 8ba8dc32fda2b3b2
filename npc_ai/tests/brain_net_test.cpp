// The brain's AI messages on loopback: the loopback test game server sends
// them to a named "AI" through the window's connection, and records what
// the brain sends: the decision-mode messages once per change (none for a
// change the server made), the area change's 16 bytes, nothing while the
// network switch is off. Short bodies are taken and ignored; the same
// names from anything but the game connection are dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "aiswitches.h"
#include "brain/newai4.h"
#include "event/aieventobj.h"
#include "iomsg.h"
#include "npcdb.h"
#include "brainloopback.h"
#include "npcscript.h"
#include "scrivomembers.h"
#include "testgameserver.h"
#include "xio.h"
#include "xlumoimp.h"

namespace
{
TEST_F(BrainLoopback, IncomingMessagesSetTargetHeadModeAndTurns)
{
    ai->data.selfThink = 0;
    Deliver("AITar", I32(55));
    EXPECT_EQ(ai->data.targetId, 55);
    Deliver("SAICMD", std::string("hello") + '\0');
    EXPECT_EQ(Said(), "mark2") << "the marker came after it";

    ai->data.decisionMode = 2;
    Deliver("AIAtk0", "");
    EXPECT_EQ(ai->data.decisionMode, 0);
    Deliver("AIAtk1", "");
    EXPECT_EQ(ai->data.decisionMode, 2);

    Deliver("airotr", std::string("\x07\x00", 2));
    EXPECT_EQ(ai->Proxy()->moveState.rate, 7);
    Deliver("airott", F32(1.25f));
    EXPECT_FLOAT_EQ(ai->Proxy()->moveState.target, 1.25f);

    // A self-thinking brain is the NPC's agent: it takes none of these.
    ai->data.selfThink = 1;
    AISwitches().HasNet = false; // so that its own mode change sends nothing
    Deliver("AIAtk0", "");
    EXPECT_EQ(ai->data.decisionMode, 2);
    Deliver("airotr", std::string("\x09\x00", 2));
    EXPECT_EQ(ai->Proxy()->moveState.rate, 7);
    Settle();
    EXPECT_TRUE(Sent("AIAtk0").empty());
    EXPECT_TRUE(Sent("AIAtk1").empty()) << "a mode the server set is not echoed";
}

TEST_F(BrainLoopback, ShortBodiesAreTakenAndIgnored)
{
    ai->data.selfThink = 0;
    ai->data.targetId = 9;
    hooks.Reset();
    Deliver("AITar", "abc");
    EXPECT_EQ(ai->data.targetId, 9);
    Deliver("airotr", "x");
    EXPECT_EQ(ai->Proxy()->moveState.rate, 0);
    Deliver("airott", "xyz");
    EXPECT_EQ(ai->Proxy()->moveState.target, 0.0f);
    Deliver("LookTar", "1234567");
    Deliver("AiSwitchAtk", "1234");
    Deliver("AiFade", "");
    Deliver("NewAIEvt", std::string(31, '\0'));
    // A name longer than the body.
    Deliver("NewAIEvt", F32(1) + F32(2) + F32(3) + F32(4) + I32(1) + I32(2) + I32(0) + I32(50) + "abc");
    Deliver("SAICMD", "no zero");
    EXPECT_TRUE(hooks.Logged("AITar of 3 bytes is too short"));
    EXPECT_TRUE(hooks.Logged("SAICMD of 7 bytes is too short"));
    EXPECT_TRUE(hooks.Logged("NewAIEvt of 31 bytes is too short"));
    EXPECT_TRUE(hooks.Logged("NewAIEvt of 35 bytes is too short"));
    EXPECT_EQ(Said(), "mark" + std::to_string(marks)) << "\"no zero\" never reached the script";
}

TEST_F(BrainLoopback, TheSameNamesFromAPeerAreDropped)
{
    ai->data.selfThink = 0;
    ai->data.targetId = 3;
    const std::string body = I32(77);
    IOMSG m;
    m.name = "AITar";
    m.data = body.data();
    m.length = 4;
    EXPECT_EQ(ai->netFun(script::idOf("AITar"), m.data, &m), 1);
    EXPECT_EQ(ai->data.targetId, 3) << "no connection: not the server";
}

TEST_F(BrainLoopback, ANewAIEvtMakesAnEventWithTheBodysValues)
{
    ai->data.selfThink = 0;
    Deliver("NewAIEvt",
            F32(1.5f) + F32(2) + F32(-3) + F32(8) + I32(4) + I32(31) + I32(-1) + I32(5) + "noise");
    AIEventObj* made = nullptr;
    for (int i = 0; i < window->node_size(); ++i)
        if (auto* e = dynamic_cast<AIEventObj*>(window->node_getChild(i)))
            made = e;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->info.name, "noise");
    EXPECT_FLOAT_EQ(made->info.pos[0], 1.5f);
    EXPECT_FLOAT_EQ(made->info.pos[2], -3.0f);
    EXPECT_FLOAT_EQ(made->info.radius, 8.0f);
    EXPECT_EQ(made->info.area, 4);
    EXPECT_EQ(made->info.target, 31);
    EXPECT_EQ(made->lifetime, -1);
}

TEST_F(BrainLoopback, ModeChangesAndTheAreaChangeGoToTheServer)
{
    ai->data.selfThink = 1;
    ai->SetDecisionMode(2, false);
    ai->SetDecisionMode(2, false);
    ai->SetDecisionMode(0, false);
    ai->SetDecisionMode(2, true);
    ai->ToArea(12, 1.0f, 2.0f, 3.0f, 500, 0);
    EXPECT_FALSE(ai->aiOn) << "off until the wake-up time";
    ASSERT_TRUE(until([&] { return !Sent("ToArea").empty(); }));
    Settle();
    EXPECT_EQ(Sent("AIAtk0").size(), 1u) << "once per change, none from the server's own";
    EXPECT_EQ(Sent("AIAtk1").size(), 1u);
    const auto area = Sent("ToArea");
    ASSERT_EQ(area.size(), 1u);
    EXPECT_EQ(area[0].data, I32(12) + F32(1) + F32(2) + F32(3));

    // Nothing while the network switch is off.
    AISwitches().HasNet = false;
    ai->SetDecisionMode(0, false);
    ai->SendAIMessage("AIAtk1", nullptr, 0);
    Settle();
    EXPECT_EQ(Sent("AIAtk1").size(), 1u);
}

TEST_F(BrainLoopback, CreatedEngineEventsAreGuardedUntilTheirLifePasses)
{
    npcdb::DataFolder();
    ASSERT_TRUE(npcdb::UseServerRows());
    ai->data.selfThink = 1;
    ai->Proxy()->npcInfo.npcType = 1;
    ai->data.clock = 1000;
    // Area 0 has no row of its own: the every-map row 102.
    ai->CreateAIEEvt(500, 0, 5000, -1);
    ai->CreateAIEEvt(500, 0, 5000, -1);
    ai->data.clock = 6000;
    ai->CreateAIEEvt(500, 0, 5000, -1);
    ai->data.clock = 6001;
    ai->CreateAIEEvt(500, 0, 5000, -1);
    ASSERT_TRUE(until([&] { return Sent("CreateAIEEvt").size() >= 2; }));
    // Anchored and living 0: once, until the server says "DelMyEvt".
    ai->CreateAIEEvt(500, 31, 0, 7);
    ai->data.clock = 900000;
    ai->CreateAIEEvt(500, 31, 0, 7);
    ai->data.selfThink = 0;
    Deliver("DelMyEvt", "");
    ai->data.selfThink = 1;
    ai->CreateAIEEvt(500, 31, 0, 7);
    hooks.Reset();
    ai->CreateAIEEvt(501, 0, 0, -1);
    EXPECT_TRUE(hooks.Logged("CreateAIEEvt 从数据库中查询数据失败")) << "no row";
    ASSERT_TRUE(until([&] { return Sent("CreateAIEEvt").size() >= 4; }));
    Settle();
    const auto sent = Sent("CreateAIEEvt");
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].data, I32(102) + I32(0) + std::string(1, '\0') + I32(5000) + I32(-1) + I32(42));
    EXPECT_EQ(sent[0].data.size(), 21u);
    EXPECT_EQ(sent[2].data, I32(102) + I32(31) + std::string(1, '\0') + I32(0) + I32(7) + I32(42));
    EXPECT_EQ(sent[3].data, sent[2].data);
}
} // namespace
