// The world page through the runtime, drawn for real on the OpenGL back-end,
// headless: a gml page makes the display map with its logic map
// ("KsLogicMap") and game map, loads map 1 of the fixture tables (two
// areas, each a scene file with a model, a fog and a navigation ground) and
// switches areas with "setCfg". The frame of area 0 shows its red model and
// not area 1's blue one, and after "setCfg"(1) the reverse; the frames go to
// PNG for a person to look at.
#include <gtest/gtest.h>

#include <string>

#include "game/map/displaymap.h"
#include "game/map/gamemap.h"
#include "game/map/logicmap.h"
#include "game/map/mapscene.h"
#include "lm3dfmodel.h"
#include "lm3dfog.h"
#include "lm3dglpage.h"
#include "lm3dmodelfiles.h"
#include "map/mapworld.h"
#include "texfixture.h"

namespace
{
using lm3dtest::FrameSpec;

constexpr uint32_t kRed = 0xE01010u;
constexpr uint32_t kBlue = 0x1010E0u;

// A flat ground quad at y -1 over x and z from -5 to 5, facing up: the
// scene's navigation ground.
FrameSpec Ground()
{
    FrameSpec s;
    s.positions = {{-5, -1, -5, 5, -1, -5, -5, -1, 5, 5, -1, 5}};
    s.indices = {0, 2, 1, 1, 2, 3};
    s.subsets = {6};
    s.box = K3Box3{{-5, -1.1f, -5}, {5, -0.9f, 5}};
    return s;
}

class WorldPage : public lm3dgltest::PageOnOpenGL
{
protected:
    static void SetUpTestSuite()
    {
        mapworld::world();
        lumo2::registerPluginClasses(ksc::builtClasses());
    }
    void TearDown() override
    {
        // The page's display map goes with the window.
        PageOnOpenGL::TearDown();
        EXPECT_EQ(DisplayMap::GetInstance(), nullptr);
    }
    // Area n's scene file under the map folder: a quad of the colour at x0
    // (area coordinates), a fog far off, the ground.
    void WriteArea(int n, float x0, D3DCOLORVALUE colour)
    {
        const std::string dir = "meadow/area" + std::to_string(n);
        std::filesystem::create_directories(folder.path / dir);
        const std::string white = folder.Write(dir + "/white.tga", k3dtest::SolidTga(2, 2, 0xFFFFFFFFu));
        FrameSpec quad = lm3dtest::SlidingQuad(1000, 0, x0, -0.5f, 1, colour);
        quad.material = [colour = quad.material, white](k3d::_SharedMtlAtom& atom, size_t i)
        {
            colour(atom, i);
            atom.Mtl.dwTextureStage = 1;
            atom.TextFile[0] = white.c_str();
        };
        folder.Write(dir + "/tree" + std::to_string(n) + ".k3f", lm3dtest::FrameFile(quad));
        folder.Write(dir + "/ground.k3f", lm3dtest::FrameFile(Ground()));
        const std::string xml = "<scene>\n"
                                "  <model file=\"tree" +
                                std::to_string(n) +
                                ".k3f\"/>\n"
                                "  <fog Color=\"202020\" Start=\"500\" End=\"1000\" enablefog=\"1\"/>\n"
                                "  <model file=\"ground.k3f\" GroundT=\"1\"/>\n"
                                "</scene>\n";
        const std::vector<uint8_t> bytes(xml.begin(), xml.end());
        folder.Write(dir + ".xml", bytes);
    }
    template <class T> T* Under(Item* root, const char* name)
    {
        return dynamic_cast<T*>(root->find(name, 10));
    }
    std::string Text(Item* on, const char* var)
    {
        VREF v = on->getOwnVar(var);
        return v ? std::string(v->to_string()) : std::string("(none)");
    }

    lm3dtest::ModelFolder folder{"ksc_worldpage"};
};
} // namespace

TEST_F(WorldPage, SetCfgShowsTheAreasSceneAndHidesTheOther)
{
    WriteArea(0, -1.5f, {0.88f, 0.06f, 0.06f, 1});
    // Area 1 lies 2 to the right (its row's origin): its quad draws at 0.5.
    WriteArea(1, -1.5f, {0.06f, 0.06f, 0.88f, 1});
    Run("var world = new DisplayMap {"
        "  name = \"world\"; width = 200; height = 150; group(1);"
        "  var _LogicMap = new LogicMap { name = \"KsLogicMap\"; };"
        "  var _GameMap = new GameMap { name = \"game\"; };"
        "  var lights = \"\"; var others = \"\";"
        "  void SetMLight(c, s, p, d) { lights = c + \"|\" + s + \"|\" + p + \"|\" + d; }"
        "  void SetOther(a, h) { others = a + \"|\" + h; }"
        "};");
    if (!Ready())
        GTEST_SKIP() << "no OpenGL device here";
    auto* world = Named<DisplayMap>("world");
    ASSERT_NE(world, nullptr);
    // The first frame runs the display map's OnCreated, which links the two.
    FrameAt(100000, "ksc_worldpage_empty");
    ASSERT_EQ(DisplayMap::GetInstance(), world);
    auto* logic = Under<LogicMap>(world, "KsLogicMap");
    auto* game = Under<GameMap>(world, "game");
    ASSERT_NE(logic, nullptr);
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(world->GetLogicMap(), logic);
    EXPECT_EQ(world->GetGameMap(), game);

    // The display map passes the game map's calls on.
    Run("world.setMapPath(\"" + folder.path.string() +
        "/\"); world.loadMap(1); world.selfInitEnd();"
        "world.camera.pos = \"0,0,-5\"; world.camera.dir = \"0,0,1\"; world.camera.up = \"0,1,0\";");
    ASSERT_EQ(game->GetScenes().size(), 2u);
    MapScene* area0 = game->GetScenes()[0].get();
    MapScene* area1 = game->GetScenes()[1].get();
    for (MapScene* scene : {area0, area1})
    {
        SCOPED_TRACE(scene->getName());
        EXPECT_EQ(scene->GetModels().size(), 1u) << "the tree; the ground makes no item";
        EXPECT_FALSE(scene->GetNavMesh().triangles.empty()) << "the ground built the mesh";
        EXPECT_NE(scene->GetFog(), nullptr);
    }
    EXPECT_EQ(logic->GetMapIds()[0], 1);
    EXPECT_EQ(logic->GetMapIds()[2], 10);
    EXPECT_EQ(Text(world, "lights"), "ffffff|100|0,10,0|0,-1,0");
    EXPECT_EQ(Text(world, "others"), "808080|000000");

    const D3DXVECTOR3 left(-1.0f, 0, 0), right(1.0f, 0, 0);
    struct Probe
    {
        const char* what;
        D3DXVECTOR3 at;
        uint32_t colour;
    };
    auto check = [&](const Frame& f, std::initializer_list<Probe> probes)
    {
        for (const Probe& p : probes)
        {
            const uint32_t got = At(f, world, p.at);
            EXPECT_TRUE(lm3dgltest::Near(got, p.colour, p.colour == kBackground ? 8 : 40))
                << p.what << ": " << std::hex << got;
        }
    };
    const Frame first = FrameAt(100100, "ksc_worldpage_area0");
    EXPECT_TRUE(area0->isVisible());
    EXPECT_FALSE(area1->isVisible());
    EXPECT_TRUE(area0->GetFog()->isVisible());
    EXPECT_FALSE(area1->GetFog()->isVisible());
    check(first, {{"area 0's tree", left, kRed}, {"not area 1's", right, kBackground}});

    Run("world.setCfg(1);");
    EXPECT_EQ(game->GetShownScene(), "meadow/area1.xml");
    EXPECT_EQ(logic->GetMapIds()[2], 11);
    EXPECT_EQ(Text(world, "others"), "404040|000000");
    const Frame second = FrameAt(100200, "ksc_worldpage_area1");
    EXPECT_FALSE(area0->isVisible());
    EXPECT_TRUE(area1->isVisible());
    EXPECT_FALSE(area0->GetFog()->isVisible());
    check(second, {{"area 1's tree, at its origin", right, kBlue}, {"not area 0's", left, kBackground}});

    // And back.
    Run("world.setCfg(0);");
    const Frame third = FrameAt(100300, "ksc_worldpage_area0_again");
    check(third, {{"area 0's tree", left, kRed}, {"not area 1's", right, kBackground}});
}
