#pragma once
// The fixture of the game's network tests: the runtime's item tree with a
// room (a group item) in window A, the loopback test game server, and the
// frames that run both (the tree on the fake clock, the transport pumped).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frame_harness.h"
#include "item/itemtest.h"
#include "start/kscclasses.h"
#include "testgameserver.h"
#include "xio.h"
#include "xlumoimp.h"

namespace loopbacktree
{
class LoopbackTree : public itemtest::TreeTest
{
protected:
    static void SetUpTestSuite() { lumo2::registerPluginClasses(ksc::builtClasses()); }
    void SetUp() override
    {
        TreeTest::SetUp();
        XIo::setController(&ctr);
        harness = std::make_unique<frameharness::FrameHarness>(screen.get());
        room = new Item();
        room->setName("room");
        room->setGroup(1);
        room->setParent(windowA.get(), nullptr);
    }
    void TearDown() override
    {
        room = nullptr;
        for (int i = 0; i < 20; ++i)
            ctr.pump();
        if (server)
            server->Stop();
        harness.reset();
        windowA = nullptr;
        windowB = nullptr;
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        XIo::setController(nullptr);
        TreeTest::TearDown();
    }
    // A new server (the running one stops first).
    void startServer(const testserver::TestGameServer::Options& options = {})
    {
        if (server)
            server->Stop();
        server = std::make_unique<testserver::TestGameServer>(options);
    }
    // Frames until done, at most ms of real time. The limit only bounds a
    // failing wait: on a loaded machine the server's thread can take seconds
    // to be scheduled.
    bool until(const std::function<bool()>& done, int ms = 30000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
        {
            harness->frame();
            ctr.pump();
            if (done())
                return true;
            ctr.wait(2);
        }
        return false;
    }
    // Frames until the connection held in the owner's variable "io" is up:
    // it has answered the server's encryption set-up. Before that it drops
    // what it is asked to send.
    bool untilConnected(Item* owner = nullptr)
    {
        Item* holder = owner ? owner : room.get();
        return until([&] {
            auto* io = dynamic_cast<XIo*>(holder->getObjectOfValue("io"));
            return io && io->isConnected();
        });
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            harness->frame();
            ctr.pump();
            ctr.wait(1);
        }
    }
    // The server's last received call of that name.
    std::optional<testserver::Received> last(const std::string& function)
    {
        std::optional<testserver::Received> out;
        for (const testserver::Received& r : server->ReceivedCalls())
            if (r.function == function)
                out = r;
        return out;
    }
    std::string address() const { return "tcp://127.0.0.1:" + std::to_string(server->Port()); }

    xlumo::Controller ctr;
    std::unique_ptr<frameharness::FrameHarness> harness;
    std::unique_ptr<testserver::TestGameServer> server;
    script::VREFT<Item> room;
};
} // namespace loopbacktree
