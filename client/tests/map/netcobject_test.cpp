// The server's network object for static models ("netCObj") on loopback:
// the loopback test game server sends "cinit" to the object ("netobj")
// under a display map on the null device; its logic map finds area 10's
// scene (origin 100, 0, 200) by the "mapareadef" rows, and the models come
// from the "SvModelParam" rows 601 to 604 of game.mdb. Alerts are seen
// through the message-box hook.
#include <gtest/gtest.h>

#include <string>

#include "d3dx9math.h"
#include "game/user/netcobj/netcobject.h"
#include "servedmap.h"

namespace
{
using servedmap::ServerProp;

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

class NetCObjectTest : public servedmap::ServedMapTest
{
protected:
    void SetUp() override
    {
        SetUpWorld({"scene10"});
        if (HasFatalFailure())
            return;
        display->lml("obj = new netCObj;\nobj.name = \"netobj\";");
        obj = dynamic_cast<CNetCObject*>(display->getObjectOfValue("obj"));
        ASSERT_NE(obj.get(), nullptr);
        Connect();
    }
    void TearDown() override
    {
        obj = nullptr;
        ServedMapTest::TearDown();
    }
    // Sends "cinit" and waits until the object has taken it.
    void send(const std::string& payload) { call("netobj", "cinit", payload); }
    std::vector<ServerProp*> models() { return props(scene10); }

    script::VREFT<CNetCObject> obj;
};

TEST_F(NetCObjectTest, CinitPlacesTheRowsModelInItsAreaSceneAtItsPositionAndYaw)
{
    send(cinit("CModFromDB", "601"));
    const std::vector<ServerProp*> made = models();
    ASSERT_EQ(made.size(), 1u);
    ServerProp* m = made[0];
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
    std::vector<ServerProp*> made = models();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(obj->Model(), made[1]);
    script::VREFT<ServerProp> older = made[0], newer = made[1];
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
    const std::vector<ServerProp*> made = models();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->src, "m/CommonModel/crate.k3f");
}
} // namespace
