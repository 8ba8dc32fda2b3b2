#pragma once
// The world the server's map objects are tested in, on loopback: a room
// holding the game connection to the loopback test game server and a
// display map on the null device, whose logic map finds the area scenes by
// the "mapareadef" rows (scene10 for area 10, origin 100, 0, 200); models
// come from "SvModelParam" of game.mdb as items of the class "ServerProp".
// A test makes its object under the display map; alerts are seen through
// the message-box hook.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "frame_harness.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "game/map/mapscene.h"
#include "iomsg.h"
#include "lm3dfmodel.h"
#include "lm3dmovabletest.h"
#include "mapload.h"
#include "testgameserver.h"
#include "xio.h"
#include "xlumoimp.h"

namespace servedmap
{
// The item class the fixture rows name.
class ServerProp : public LM3D_FModel
{
    LUMO_SCRIPT_CLASS(ServerProp, "ServerProp", LM3D_FModel, LM3D_FModel)
    SCRIVO_MEMBER_TABLE(ServerProp, LM3D_FModel)

public:
    // The model file is only noted: there is none.
    void setSrc(const char* text) override { src = text ? text : ""; }
    std::string src;
};

// Counts the calls "Mark" it is sent: the test's sign that every call sent
// before has been taken.
class Marker : public Item
{
public:
    long netFun(int id, const char* data, IOMSG* msg) override
    {
        if (id != script::idOf("Mark"))
            return ItemIo::netFun(id, data, msg);
        ++marks;
        return 1;
    }
    using ItemIo::netFun;
    size_t marks = 0;
};

inline const script::MemberTable& ServerProp::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<ServerProp, LM3D_FModel>({});
    return t;
}

class ServedMapTest : public lm3dtest::MovableWindow
{
protected:
    static void SetUpTestSuite()
    {
        mapload::define();
        lumo2::registerPluginClasses(ksc::builtClasses());
        script::ScrivoObject::addClass("ServerProp", new ServerProp());
    }
    // The world with the area scenes of those names, connected.
    void SetUpWorld(std::initializer_list<const char*> scenes)
    {
        MovableWindow::SetUp();
        ASSERT_NE(LM3D_Device::GetDevice(), nullptr);
        XIo::setController(&ctr);
        harness = std::make_unique<frameharness::FrameHarness>(screen.get());
        server = std::make_unique<testserver::TestGameServer>(testserver::TestGameServer::Options{});
        ASSERT_TRUE(server->Start());

        // The room holds the connection and the world: calls to the test's
        // object are looked up in the connection's group.
        room = new Item();
        room->setGroup(1);
        room->setParent(parent.get(), nullptr);
        display = new DisplayMap();
        display->setGroup(1);
        display->setParent(room.get(), nullptr);
        logic = new LogicMap();
        logic->setParent(display.get(), nullptr);
        display->setVar("_LogicMap", logic.get());
        display->OnCreated();
        ASSERT_EQ(display->GetLogicMap(), logic.get());
        for (const char* name : scenes)
        {
            auto* s = new MapScene();
            s->setName(name);
            s->setParent(display.get(), nullptr);
        }
        scene10 = dynamic_cast<MapScene*>(display->find("scene10", 0));
        ASSERT_NE(scene10, nullptr);
        scene10->SetAreaId(10);
        // The area's origin, as loading its scene file places it (the file
        // itself is not there: nothing else is loaded).
        scene10->loadXmlFile("noscene.xml", K3Vector3(100, 0, 200), 0, 0, 0);
        ASSERT_FLOAT_EQ(scene10->GetOrigin().x, 100);
        marker = new Marker();
        marker->setName("marker");
        marker->setParent(room.get(), nullptr);
        window->setVar("_mappath", "maps/m1/");
        room->lml(
            ("io = new CGameSocket;\nio.open(\"tcp://127.0.0.1:" + std::to_string(server->Port()) + "\");")
                .c_str());
        io = dynamic_cast<XIo*>(room->getObjectOfValue("io"));
        ASSERT_NE(io.get(), nullptr);
    }
    // After the test's object is made: the connection is up, no box yet.
    void Connect()
    {
        ASSERT_TRUE(until([&] { return io->isConnected(); }));
        boxes.clear();
    }
    void TearDown() override
    {
        for (int i = 0; i < 20; ++i)
            ctr.pump();
        server->Stop();
        if (display)
        {
            display->_tidyVar();
            display->OnDelete();
        }
        io = nullptr;
        marker = nullptr;
        logic = nullptr;
        display = nullptr;
        if (room)
            room->_tidyVar();
        room = nullptr;
        harness.reset();
        XIo::setController(nullptr);
        MovableWindow::TearDown();
    }
    bool until(const std::function<bool()>& done, int ms = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
        {
            ctr.pump();
            // Received calls are handed to their targets in the
            // connection's frame.
            harness->frame();
            if (io)
                io->update();
            if (done())
                return true;
            ctr.wait(2);
        }
        return false;
    }
    // Sends the call and waits until its target has taken it (a marker call
    // after it comes back through the same connection).
    void call(const char* target, const char* function, const std::string& payload)
    {
        const size_t before = marker->marks;
        server->Send(0, target, function, payload);
        server->Send(0, "marker", "Mark", "");
        ASSERT_TRUE(until([&] { return marker->marks > before; }));
    }
    // The models standing under an item.
    std::vector<ServerProp*> props(Item* under)
    {
        std::vector<ServerProp*> out;
        for (int i = 0; i < under->node_size(); ++i)
            if (auto* p = dynamic_cast<ServerProp*>(under->node_getChild(i)))
                if (!p->isDestroyed())
                    out.push_back(p);
        return out;
    }
    int alerts(const std::string& text) const
    {
        int n = 0;
        for (const auto& b : boxes)
            n += b.text == text;
        return n;
    }

    xlumo::Controller ctr;
    std::unique_ptr<frameharness::FrameHarness> harness;
    std::unique_ptr<testserver::TestGameServer> server;
    script::VREFT<Item> room;
    script::VREFT<DisplayMap> display;
    script::VREFT<LogicMap> logic;
    MapScene* scene10 = nullptr;
    script::VREFT<XIo> io;
    script::VREFT<Marker> marker;
};
} // namespace servedmap
