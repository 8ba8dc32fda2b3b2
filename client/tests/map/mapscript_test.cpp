// The map script runner on loopback: the loopback test game server sends
// "MSInit", "MSInit2" and "CMD" to the runner ("mapscript") under a display
// map on the null device, whose logic map finds the area scenes by the
// "mapareadef" rows (scene10 for area 10, origin 100, 0, 200); the models
// come from "SvModelParam" of game.mdb. Alerts are seen through the
// message-box hook.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "d3dx9math.h"
#include "game/map/mapscript.h"
#include "scriptvalue.h"
#include "servedmap.h"

namespace
{
using servedmap::ServerProp;

std::string record(uint8_t kind, int32_t id, uint8_t ignored = 0xEE)
{
    std::string r(7, '\0');
    r[0] = static_cast<char>(ignored);
    r[1] = static_cast<char>(ignored);
    r[2] = static_cast<char>(kind);
    const auto u = static_cast<uint32_t>(id);
    for (int i = 0; i < 4; ++i)
        r[3 + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
    return r;
}

std::string init2(int16_t count, const std::string& records, int flag)
{
    std::string p(2, '\0');
    p[0] = static_cast<char>(static_cast<uint16_t>(count) & 0xFF);
    p[1] = static_cast<char>(static_cast<uint16_t>(count) >> 8);
    p += records;
    if (flag >= 0)
        p.push_back(static_cast<char>(flag));
    return p;
}

class MapScriptTest : public servedmap::ServedMapTest
{
protected:
    void SetUp() override
    {
        SetUpWorld({"scene10", "scene11"});
        if (HasFatalFailure())
            return;
        display->lml("runner = new CMapScript;\nrunner.name = \"mapscript\";");
        runner = dynamic_cast<CMapScript*>(display->getObjectOfValue("runner"));
        ASSERT_NE(runner.get(), nullptr);
        Connect();
    }
    void TearDown() override
    {
        runner = nullptr;
        ServedMapTest::TearDown();
    }
    // Sends the call to the runner and waits until it has taken it.
    void send(const char* function, const std::string& payload) { call("mapscript", function, payload); }

    script::VREFT<CMapScript> runner;
};

TEST_F(MapScriptTest, AGoodRecordPlacesItsModelInvisibleInItsAreaScene)
{
    send("CMD", record(0, 501));
    const std::vector<ServerProp*> made = props(scene10);
    ASSERT_EQ(made.size(), 1u);
    ServerProp* p = made[0];
    EXPECT_EQ(p->src, "maps/m1/CommonModel/rock.k3f");
    EXPECT_FALSE(p->isVisible());
    const K3Vector3 pos = p->get_Pos();
    EXPECT_FLOAT_EQ(pos.x, 101);
    EXPECT_FLOAT_EQ(pos.y, 2);
    EXPECT_FLOAT_EQ(pos.z, 203);
    // Turned by the row's yaw about the up axis: the model's z axis, scaled.
    D3DXMATRIX turn;
    D3DXMatrixRotationY(&turn, 90);
    const K3Matrix4& m = p->get_Matrix();
    EXPECT_NEAR(m._31 / 2.5f, turn._31, 1e-4);
    EXPECT_NEAR(m._33 / 2.5f, turn._33, 1e-4);
    EXPECT_NEAR(m._32, 0, 1e-4);
    EXPECT_FLOAT_EQ(p->get_Scale().x, 2.5f);
    EXPECT_FLOAT_EQ(p->get_Scale().z, 2.5f);
    // Column 10 ran on the new object, which the scene now holds.
    VREF placed = p->getOwnVar("placed");
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->to_long(), 501);
    const std::vector<Item*> models = scene10->GetModels();
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0], p);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MapScriptTest, MsInitRunsEveryCompleteRecordOnly)
{
    // Fifteen bytes: two records and one byte left over.
    send("MSInit", record(0, 501) + record(0, 502) + std::string(1, '\0'));
    std::vector<ServerProp*> made = props(scene10);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[1]->src, "maps/m1/CommonModel/tree.k3f");
    // Another kind is skipped; a short payload runs nothing.
    send("MSInit", record(1, 501) + record(7, 502));
    send("MSInit", record(0, 501).substr(0, 6));
    send("CMD", record(0, 501).substr(0, 5));
    EXPECT_EQ(props(scene10).size(), 2u);
}

TEST_F(MapScriptTest, MsInit2SetsTheSceneFlagOnlyFromWithinThePayload)
{
    struct Case
    {
        std::string payload;
        size_t models; // new models
        long variable; // "NSPeCf_HTiotsMe" afterwards; -1: left as it was
    } cases[] = {
        {init2(0, "", 5), 0, 5}, // count 0: the flag at offset 2
        {init2(1, record(0, 502), 9), 1, 9},
        {init2(3, record(0, 502), 4), 1, -1},                   // larger than present: no flag byte
        {init2(-2, record(0, 502) + record(0, 502), 7), 2, -1}, // negative: the records present
        {std::string(1, '\x01'), 0, -1},                        // under two bytes: nothing
        {init2(2, record(0, 502), -1), 1, -1},
    };
    size_t total = 0;
    for (const Case& c : cases)
    {
        window->setVar("NSPeCf_HTiotsMe", VREF(new script::LongObject(-1L)).get());
        send("MSInit2", c.payload);
        total += c.models;
        EXPECT_EQ(props(scene10).size(), total) << c.payload.size();
        VREF v = window->getOwnVar("NSPeCf_HTiotsMe");
        ASSERT_TRUE(v);
        EXPECT_EQ(v->to_long(), c.variable) << c.payload.size();
    }
    EXPECT_EQ(runner->SceneFlag(), 9);
}

TEST_F(MapScriptTest, MissingPiecesEndARecordQuietlyButTheAreaWithoutSceneAlerts)
{
    send("CMD", record(0, 503)); // area 77 has no row, so no scene
    EXPECT_EQ(alerts("服务器种静态模型错误，得不到区域：id=503, area=77"), 1);
    boxes.clear();
    for (int32_t id : {504, 505, 999})
        send("CMD", record(0, id));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(props(scene10).empty());
    // Area 11's scene is no MapScene of a loaded area here, but it exists:
    // placed at its own origin (none loaded).
    send("CMD", record(0, 506));
    Item* scene11 = display->find("scene11", 0);
    ASSERT_NE(scene11, nullptr);
    EXPECT_EQ(props(scene11).size(), 1u);

    // Without "_mappath" the runner alerts and goes on.
    window->setVar("_mappath", "");
    send("CMD", record(0, 502));
    EXPECT_EQ(alerts("没有在window下面定义 _mappath 变量。"), 1);
    const std::vector<ServerProp*> made = props(scene10);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->src, "CommonModel/tree.k3f");
}

TEST_F(MapScriptTest, KsMapDelDeletesTheRunner)
{
    display->lml("runner.KsMapDel();");
    EXPECT_TRUE(runner->isDestroyed());
    // Messages to it find nothing now.
    send("CMD", record(0, 501));
    EXPECT_TRUE(props(scene10).empty());
}
} // namespace
