#pragma once
// A named brain ("ai1") bound to its proxy in a window whose connection
// goes to the loopback test game server: calls the server sends reach the
// brain, and what the brain sends is recorded by the server. Little-endian
// body helpers for the messages' fields.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aiswitches.h"
#include "brain/newai4.h"
#include "iomsg.h"
#include "npcscript.h"
#include "scrivomembers.h"
#include "testgameserver.h"
#include "xio.h"
#include "xlumoimp.h"

inline std::string I32(int32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char((uint32_t(v) >> (8 * i)) & 0xFF);
    return s;
}
inline std::string F32(float f)
{
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    return I32(bits);
}

class BrainLoopback : public NpcScript
{
protected:
    void SetUp() override
    {
        NpcScript::SetUp();
        saved = AISwitches();
        XIo::setController(&ctr);
        server = std::make_unique<testserver::TestGameServer>(testserver::TestGameServer::Options{});
        ASSERT_TRUE(server->Start());
        Run("io = new XIo; io.open(\"tcp://127.0.0.1:" + std::to_string(server->Port()) + "\");");
        io = Var<XIo>("io");
        ASSERT_NE(io.get(), nullptr);
        ASSERT_TRUE(until([&] { return io->isConnected(); }));
        Run("p = new AIProxy; ai = new AI { name = \"ai1\"; var said = \"\";"
            "  function SAICMD(t) { said = t; } function Mode(m) { DecisionMode = m; } };");
        window->update();
        ai = Var<NewAI4>("ai");
        CAIProxy* p = Var<CAIProxy>("p");
        ASSERT_TRUE(ai && p);
        ASSERT_TRUE(ai->SetAIProxy(p));
        p->gameData.SetUid(42);
    }
    void TearDown() override
    {
        for (int i = 0; i < 20; ++i)
            ctr.pump();
        server->Stop();
        io = nullptr;
        ai = nullptr;
        Run("ai = null; p = null;");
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
    // Sends the message and waits until a marker call sent after it has
    // come back, so that the message has been handled.
    void Deliver(const std::string& function, const std::string& body)
    {
        server->Send(0, "ai1", function, body);
        ++marks;
        server->Send(0, "ai1", "SAICMD", "mark" + std::to_string(marks) + std::string(1, '\0'));
        const std::string want = "mark" + std::to_string(marks);
        ASSERT_TRUE(until([&] { return Said() == want; })) << function;
    }
    std::string Said()
    {
        script::VREF v = ai ? ai->getOwnVar("said") : script::VREF();
        return v ? std::string(static_cast<const char*>(v->to_string())) : std::string();
    }
    std::vector<testserver::Received> Sent(const char* function)
    {
        std::vector<testserver::Received> out;
        for (const testserver::Received& r : server->ReceivedCalls())
            if (r.id == uint32_t(script::idOf(function)))
                out.push_back(r);
        return out;
    }
    // Sends a marker the server records after everything sent before it.
    void Flush()
    {
        ++marks;
        ai->SendAIMessage("AIMark", nullptr, 0);
        ASSERT_TRUE(until([&] { return Sent("AIMark").size() == size_t(marks); }, 10000));
    }
    // Waits a little for calls that may still be on the way.
    void Settle()
    {
        for (int i = 0; i < 50; ++i)
        {
            ctr.pump();
            io->update();
            ctr.wait(2);
        }
    }

    AIGlobalSwitches saved;
    xlumo::Controller ctr;
    std::unique_ptr<testserver::TestGameServer> server;
    script::VREFT<XIo> io;
    script::VREFT<NewAI4> ai;
    int marks = 0;
};
