// The thinking client's line of sight from the body to the part's bone,
// cast in the physics plug-in's scene: the area's map scene loads a scene
// physics file written by the fixture writer (a wall at x = 0.5, facing -x,
// z in [-10, 10], up to 10) and its physics manager casts the ray. Blocked
// answers the body's matrix ("Out"), clear the bone's ("In").
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "game/map/mapscene.h"
#include "partsfixture.h"
#include "phyfixture.h"

using namespace partsfixture;

namespace
{
class RecordingIo : public Item
{
    LUMO_SCRIPT_CLASS(RecordingIo, "PartsSightIo", Item, Item)

public:
    bool isConnected() override { return true; }
    void send(const void* data, int length, IPADDRESS*) override
    {
        sent.emplace_back(static_cast<const char*>(data), size_t(length));
    }
    std::vector<std::string> sent;
};

class PartsSight : public PartsTree
{
protected:
    static void SetUpTestSuite()
    {
        // The physics plug-in, linked, registered its "Physics" and
        // "PhyBody" as it was loaded.
        PartsTree::SetUpTestSuite();
        ASSERT_TRUE(script::ScrivoObject::hasClass("Physics"));
    }
    void SetUp() override
    {
        PartsTree::SetUp();
        folder = std::filesystem::path(dataFolder()).parent_path().parent_path() / "sight";
        std::filesystem::create_directories(folder);
        phyfixture::SceneFile file;
        file.statics.push_back(phyfixture::wall({0.5f, 0, -10}, {0.5f, 0, 10}, 0, 10));
        file.statics.back().id = 5;
        const std::vector<uint8_t> bytes = file.bytes();
        std::ofstream(folder / "wall.phy", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

        display = new DisplayMap();
        display->setGroup(1);
        display->setParent(windowA.get(), nullptr);
        logic = new LogicMap();
        logic->setParent(display, nullptr);
        display->setVar("_LogicMap", logic);
        display->OnCreated();
        scene = new MapScene();
        scene->setName("partsscene3");
        scene->setParent(windowA.get(), nullptr);
        scene->LoadPhy((folder / "wall.phy").string().c_str(), K3Vector3(0, 0, 0), 0, 1);

        // The character stands in the display map instead of the room.
        makeCharacter();
        character->setParent(display, nullptr);
        makeNeighbours();
        io = new RecordingIo();
        io->setParent(windowA.get(), nullptr);
        character->setIo(io.get());
        D3DXMatrixTranslation(&body->world, 0, 1, 0);
    }
    void TearDown() override
    {
        io = nullptr;
        // The scene's physics goes first: its bodies leave the physics
        // world's registry with it.
        if (scene)
        {
            if (Item* physics = scene->GetPhyMgr())
                physics->del();
            scene->del();
        }
        if (display)
            display->_tidyVar();
        if (room)
            room->_tidyVar();
        display = nullptr;
        logic = nullptr;
        scene = nullptr;
        character = nullptr;
        parts = nullptr;
        room = nullptr;
        mapScript = nullptr;
        body = nullptr;
        pose = nullptr;
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        // The bodies a scene physics file made keep the screen alive after
        // the tree is gone (the physics plug-in's own tests do not ask);
        // the screen is let go here so that the next test starts clean.
        Screen::screen = nullptr;
        itemtest::TreeTest::TearDown();
        std::filesystem::remove_all(folder);
    }
    // The matrix of the answer to a break of part 1.
    D3DXMATRIX answer()
    {
        IOMSG msg;
        const std::string data = i32(1);
        msg.data = data.data();
        msg.length = 4;
        EXPECT_EQ(parts->netFun(script::idOf("_stocPartsBreaken"), data.data(), &msg), 1);
        D3DXMATRIX m;
        D3DXMatrixIdentity(&m);
        if (io->sent.empty() || io->sent.back().size() < 68)
        {
            ADD_FAILURE() << "no answer";
            return m;
        }
        const std::string payload = io->sent.back().substr(io->sent.back().size() - 68);
        EXPECT_EQ(readI32(payload, 0), 1);
        float* e = &m._11;
        for (int i = 0; i < 16; ++i)
            e[i] = readF32(payload, 4 + 4 * size_t(i));
        return m;
    }

    std::filesystem::path folder;
    script::VREFT<DisplayMap> display;
    script::VREFT<LogicMap> logic;
    script::VREFT<MapScene> scene;
    script::VREFT<RecordingIo> io;
};

TEST_F(PartsSight, AWallBetweenBodyAndBoneAnswersTheBodysMatrix)
{
    ASSERT_NE(scene->GetPhyMgr(), nullptr);
    ASSERT_EQ(GetItemLogicMap(parts), logic.get());
    // The bone at (0, 2, 3) with the offset (scale 2, 1 along x): the piece
    // at (1, 2, 3), behind the wall at x = 0.5.
    const D3DXMATRIX m = answer();
    EXPECT_EQ(m, body->world);
    EXPECT_EQ(tracesWith("ShowId=1, 场景=Out").size(), 1u);
}

TEST_F(PartsSight, AClearLineAnswersTheBonesMatrix)
{
    ASSERT_NE(scene->GetPhyMgr(), nullptr);
    // The bone on the body's side of the wall.
    pose->places[0] = D3DXVECTOR3(-3, 2, 3);
    const D3DXMATRIX m = answer();
    D3DXMATRIX bone;
    D3DXMatrixTranslation(&bone, -3, 2, 3);
    EXPECT_EQ(m, bone);
    EXPECT_EQ(tracesWith("ShowId=1, 场景=In").size(), 1u);
}

TEST_F(PartsSight, AnAreaWithoutSceneCountsAsBlocked)
{
    pose->places[0] = D3DXVECTOR3(-3, 2, 3);
    character->lml("function GetAreaID() { return 99; }");
    const D3DXMATRIX m = answer();
    EXPECT_EQ(m, body->world);
    EXPECT_EQ(tracesWith("ShowId=1, 场景=Out").size(), 1u);
}
} // namespace
