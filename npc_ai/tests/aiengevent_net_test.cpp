// The engine event on loopback: the loopback test game server initialises
// a named "AIE_Event" with "AIEInit" through the window's connection; the
// event, which offers nothing, tells the server "DelMe" on its first
// update and deletes itself. One made by a script says nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "flock/aiengeventitem.h"
#include "npcscript.h"
#include "scrivomembers.h"
#include "testgameserver.h"
#include "xio.h"
#include "xlumoimp.h"

namespace
{
std::string I32(int32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char((uint32_t(v) >> (8 * i)) & 0xFF);
    return s;
}

class EngineEventLoopback : public NpcScript
{
protected:
    void SetUp() override
    {
        NpcScript::SetUp();
        XIo::setController(&ctr);
        server = std::make_unique<testserver::TestGameServer>(testserver::TestGameServer::Options{});
        ASSERT_TRUE(server->Start());
        Run("io = new XIo; io.open(\"tcp://127.0.0.1:" + std::to_string(server->Port()) + "\");");
        io = Var<XIo>("io");
        ASSERT_NE(io.get(), nullptr);
        ASSERT_TRUE(until([&] { return io->isConnected(); }));
    }
    void TearDown() override
    {
        for (int i = 0; i < 20; ++i)
            ctr.pump();
        server->Stop();
        io = nullptr;
        NpcScript::TearDown();
        XIo::setController(nullptr);
    }
    // Pumps the transport and the connection's frame until done; the limit
    // only bounds a failing wait on a loaded machine.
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
    size_t DelMes(const std::string& target)
    {
        size_t n = 0;
        for (const testserver::Received& r : server->ReceivedCalls())
            n += r.id == uint32_t(script::idOf("DelMe")) && r.target == target;
        return n;
    }

    xlumo::Controller ctr;
    std::unique_ptr<testserver::TestGameServer> server;
    script::VREFT<XIo> io;
};

TEST_F(EngineEventLoopback, AnEventTheServerInitialisedSaysDelMeWhenItRunsOut)
{
    Run("e = new AIE_Event; e.name = \"evt7\"; quiet = new AIE_Event; quiet.name = \"evt8\";");
    AIEng_Event* e = Var<AIEng_Event>("e");
    AIEng_Event* quiet = Var<AIEng_Event>("quiet");
    ASSERT_TRUE(e && quiet);
    // Record 0 of no data source, no NPC to follow, area 2, hate 0, creator 31.
    server->Send(0, "evt7", "AIEInit", I32(0) + I32(0) + std::string(1, '\2') + I32(0) + I32(31));
    ASSERT_TRUE(until([&] { return e->networkInitialised; }));
    EXPECT_EQ(e->areaIndex, 2);
    EXPECT_EQ(e->creatorId, 31);

    // The quiet one first: a word from it would come before the other's.
    quiet->update();
    e->update();
    EXPECT_TRUE(e->isDestroyed());
    EXPECT_TRUE(quiet->isDestroyed());
    ASSERT_TRUE(until([&] { return DelMes("evt7") > 0; }));
    EXPECT_EQ(DelMes("evt7"), 1u);
    EXPECT_EQ(DelMes("evt8"), 0u) << "an event no server made tells it nothing";
}
} // namespace
