// The server's network object for static models ("netCObj") on loopback:
// the loopback test game server sends "cinit" to the object ("netobj")
// under a display map on the null device; its logic map finds area 10's
// scene (origin 100, 0, 200) by the "mapareadef" rows, and the models come
// from the "SvModelParam" rows 601 to 604 of game.mdb. Alerts are seen
// through the message-box hook.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "frame_harness.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "game/map/mapscene.h"
#include "game/user/netcobj/netcobject.h"
#include "d3dx9math.h"
#include "iomsg.h"
#include "lm3dfmodel.h"
#include "lm3dmovabletest.h"
#include "mapload.h"
#include "testgameserver.h"
#include "xio.h"
#include "xlumoimp.h"

namespace
{
// The item class the fixture rows name.
class ServerModel : public LM3D_FModel
{
    LUMO_SCRIPT_CLASS(ServerModel, "ServerProp", LM3D_FModel, LM3D_FModel)
    SCRIVO_MEMBER_TABLE(ServerModel, LM3D_FModel)

public:
    // The model file is only noted: there is none.
    void setSrc(const char* text) override { src = text ? text : ""; }
    std::string src;
};

// Counts the calls "Mark" it is sent: every call sent before has been taken.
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
} // namespace

const script::MemberTable& ServerModel::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<ServerModel, LM3D_FModel>({});
    return t;
}

namespace
{
// One text of "cinit": its length as 32 bits, then its bytes.
std::string lengthText(const std::string& text, int32_t length)
{
    std::string out(4, '\0');
    const auto u = static_cast<uint32_t>(length);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
    return out + text;
}
std::string lengthText(const std::string& text)
{
    return lengthText(text, int32_t(text.size()));
}
std::string cinit(const std::string& command, const std::string& argument)
{
    return lengthText(command) + lengthText(argument);
}

class NetCObjectTest : public lm3dtest::MovableWindow
{
protected:
    static void SetUpTestSuite()
    {
        mapload::define();
        lumo2::registerPluginClasses(ksc::builtClasses());
        script::ScrivoObject::addClass("ServerProp", new ServerModel());
    }
    void SetUp() override
    {
        MovableWindow::SetUp();
        ASSERT_NE(LM3D_Device::GetDevice(), nullptr);
        XIo::setController(&ctr);
        harness = std::make_unique<frameharness::FrameHarness>(screen.get());
        server = std::make_unique<testserver::TestGameServer>(testserver::TestGameServer::Options{});
        ASSERT_TRUE(server->Start());

        // The room holds the connection and the world: calls to "netobj"
        // are looked up in the connection's group.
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
        auto* s = new MapScene();
        s->setName("scene10");
        s->setParent(display.get(), nullptr);
        scene10 = dynamic_cast<MapScene*>(display->find("scene10", 0));
        ASSERT_NE(scene10, nullptr);
        scene10->SetAreaId(10);
        // The area's origin, as loading its scene file places it.
        scene10->loadXmlFile("noscene.xml", K3Vector3(100, 0, 200), 0, 0, 0);
        marker = new Marker();
        marker->setName("marker");
        marker->setParent(room.get(), nullptr);
        window->setVar("_mappath", "maps/m1/");
        room->lml(
            ("io = new CGameSocket;\nio.open(\"tcp://127.0.0.1:" + std::to_string(server->Port()) + "\");")
                .c_str());
        display->lml("obj = new netCObj;\nobj.name = \"netobj\";");
        io = dynamic_cast<XIo*>(room->getObjectOfValue("io"));
        obj = dynamic_cast<CNetCObject*>(display->getObjectOfValue("obj"));
        ASSERT_NE(io.get(), nullptr);
        ASSERT_NE(obj.get(), nullptr);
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
        obj = nullptr;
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
            harness->frame();
            if (io)
                io->update();
            if (done())
                return true;
            ctr.wait(2);
        }
        return false;
    }
    // Sends "cinit" and waits until the object has taken it.
    void send(const std::string& payload)
    {
        const size_t before = marker->marks;
        server->Send(0, "netobj", "cinit", payload);
        server->Send(0, "marker", "Mark", "");
        ASSERT_TRUE(until([&] { return marker->marks > before; }));
    }
    std::vector<ServerModel*> models()
    {
        std::vector<ServerModel*> out;
        for (int i = 0; i < scene10->node_size(); ++i)
            if (auto* p = dynamic_cast<ServerModel*>(scene10->node_getChild(i)))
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
    script::VREFT<CNetCObject> obj;
    script::VREFT<Marker> marker;
};

TEST_F(NetCObjectTest, CinitPlacesTheRowsModelInItsAreaSceneAtItsPositionAndYaw)
{
    send(cinit("CModFromDB", "601"));
    const std::vector<ServerModel*> made = models();
    ASSERT_EQ(made.size(), 1u);
    ServerModel* m = made[0];
    EXPECT_EQ(obj->Model(), m);
    EXPECT_EQ(obj->Scene(), scene10);
    EXPECT_EQ(m->src, "maps/m1/CommonModel/barrel.k3f");
    const K3Vector3 pos = m->get_Pos();
    EXPECT_FLOAT_EQ(pos.x, 101);
    EXPECT_FLOAT_EQ(pos.y, 2);
    EXPECT_FLOAT_EQ(pos.z, 203);
    // Turned by the yaw about the up axis and scaled by 2.
    D3DXMATRIX turn;
    D3DXMatrixRotationY(&turn, 1.5f);
    const K3Matrix4& w = m->get_Matrix();
    EXPECT_NEAR(w._31 / 2, turn._31, 1e-4);
    EXPECT_NEAR(w._33 / 2, turn._33, 1e-4);
    EXPECT_NEAR(w._32, 0, 1e-4);
    EXPECT_FLOAT_EQ(m->get_Scale().y, 2);
    // Column 10 ran in the new model, which the scene lists.
    VREF placed = m->getOwnVar("placed");
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->to_long(), 601);
    const std::vector<Item*> listed = scene10->GetModels();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], m);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(NetCObjectTest, DeletingTheObjectTakesItsNewestModelOutOfTheScene)
{
    send(cinit("CModFromDB", "601"));
    send(cinit("CModFromDB", "602"));
    std::vector<ServerModel*> made = models();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(obj->Model(), made[1]);
    script::VREFT<ServerModel> older = made[0], newer = made[1];
    display->lml("obj.KsMapDel();");
    EXPECT_TRUE(obj->isDestroyed());
    EXPECT_TRUE(newer->isDestroyed());
    // The scene keeps the older one.
    EXPECT_FALSE(older->isDestroyed());
    const std::vector<Item*> listed = scene10->GetModels();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], older.get());
}

TEST_F(NetCObjectTest, WhatPlacesNothing)
{
    struct Case
    {
        const char* what;
        std::string payload;
    } cases[] = {
        {"an unknown id", cinit("CModFromDB", "999")},
        {"an argument that is no number reads as id 0", cinit("CModFromDB", "abc")},
        {"a row without model file", cinit("CModFromDB", "604")},
        {"the command in other letter case", cinit("cmodfromdb", "601")},
        {"another command", cinit("Other", "601")},
        {"a negative first length", lengthText("CModFromDB", -1) + lengthText("601")},
        {"a second text past the payload", lengthText("CModFromDB") + lengthText("601", 9)},
        {"a length cut short", lengthText("CModFromDB") + std::string(2, '\x03')},
        {"nothing", ""},
    };
    for (const Case& c : cases)
    {
        send(c.payload);
        EXPECT_TRUE(models().empty()) << c.what;
        EXPECT_EQ(obj->Model(), nullptr) << c.what;
    }
    EXPECT_TRUE(boxes.empty());
    // Deleting it now removes nothing and does not fail.
    display->lml("obj.KsMapDel();");
    EXPECT_TRUE(obj->isDestroyed());
}

TEST_F(NetCObjectTest, AnAreaWithoutSceneAndAMissingMapPathAlert)
{
    send(cinit("CModFromDB", "603"));
    EXPECT_EQ(alerts("服务器种静态模型错误，得不到区域：id=603, area=77"), 1);
    EXPECT_EQ(obj->Model(), nullptr);
    EXPECT_TRUE(models().empty());

    // A map path under three characters alerts, and the model is still
    // made from it.
    boxes.clear();
    window->setVar("_mappath", "m/");
    send(cinit("CModFromDB", "602"));
    EXPECT_EQ(alerts("没有在window下面定义 _mappath 变量。"), 1);
    const std::vector<ServerModel*> made = models();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->src, "m/CommonModel/crate.k3f");
}
} // namespace
