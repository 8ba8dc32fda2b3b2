// The "DecisionMode" property on loopback: the loopback test game server
// records what a self-thinking brain sends when an AI script writes the
// mode: "AIAtk0" only when engine decision is entered from script decision,
// "AIAtk1" only when it is left for script decision by a live NPC, nothing
// for any other change.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "aiswitches.h"
#include "brain/newai4.h"
#include "npcscript.h"
#include "scrivomembers.h"
#include "testgameserver.h"
#include "xio.h"
#include "xlumoimp.h"

namespace
{
class PropsLoopback : public NpcScript
{
protected:
    void SetUp() override
    {
        NpcScript::SetUp();
        saved = AISwitches();
        AISwitches().HasNet = true;
        XIo::setController(&ctr);
        server = std::make_unique<testserver::TestGameServer>(testserver::TestGameServer::Options{});
        ASSERT_TRUE(server->Start());
        Run("io = new XIo; io.open(\"tcp://127.0.0.1:" + std::to_string(server->Port()) + "\");");
        io = Var<XIo>("io");
        ASSERT_NE(io.get(), nullptr);
        ASSERT_TRUE(until([&] { return io->isConnected(); }));
        Run("p = new AIProxy; ai = new AI { name = \"ai1\"; function Mode(m) { DecisionMode = m; } };");
        window->update();
        ai = Var<NewAI4>("ai");
        CAIProxy* p = Var<CAIProxy>("p");
        ASSERT_TRUE(ai && p);
        ASSERT_TRUE(ai->SetAIProxy(p));
        ai->data.selfThink = 1;
    }
    void TearDown() override
    {
        for (int i = 0; i < 20; ++i)
            ctr.pump();
        server->Stop();
        io = nullptr;
        ai = nullptr;
        Run("ai = null; p = null; io = null;");
        NpcScript::TearDown();
        XIo::setController(nullptr);
        AISwitches() = saved;
    }
    bool until(const std::function<bool()>& done, int ms = 30000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
        {
            ctr.pump();
            if (io)
                io->update();
            if (done())
                return true;
            ctr.wait(2);
        }
        return false;
    }
    size_t Sent(const char* function)
    {
        size_t n = 0;
        for (const testserver::Received& r : server->ReceivedCalls())
            if (r.id == uint32_t(script::idOf(function)))
                ++n;
        return n;
    }
    // Sends a marker the server records after everything before it.
    void Flush()
    {
        ++marks;
        ai->SendAIMessage("AIMark", nullptr, 0);
        ASSERT_TRUE(until([&] { return Sent("AIMark") == marks; }, 10000));
    }

    AIGlobalSwitches saved;
    xlumo::Controller ctr;
    std::unique_ptr<testserver::TestGameServer> server;
    script::VREFT<XIo> io;
    script::VREFT<NewAI4> ai;
    size_t marks = 0;
};

TEST_F(PropsLoopback, DecisionModeWritesTellTheServerOnlyAtTheEngineModesEdges)
{
    struct Row
    {
        int mode;
        bool dead;
        size_t atk0, atk1; // the totals sent after the write
    } rows[] = {
        {2, false, 1, 0},                  // entering engine decision
        {2, false, 1, 0},                  // again: no change
        {1, false, 1, 0},                  // from 2 to formation: nothing
        {2, false, 1, 0},                  // from 1: nothing
        {0, false, 1, 1},                  // leaving engine decision
        {2, false, 2, 1}, {0, true, 2, 1}, // a dead NPC does not attack again
    };
    for (const Row& r : rows)
    {
        ai->dead = r.dead;
        Run("ai.Mode(" + std::to_string(r.mode) + ");");
        EXPECT_EQ(ai->data.decisionMode, r.mode);
        Flush();
        EXPECT_EQ(Sent("AIAtk0"), r.atk0) << "after writing " << r.mode;
        EXPECT_EQ(Sent("AIAtk1"), r.atk1) << "after writing " << r.mode;
    }
}
} // namespace
