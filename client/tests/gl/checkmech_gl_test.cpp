// The nearby checks' stall regions drawn through the debug tools, for real
// on the OpenGL back-end, headless: a gml page loads the InspectKit plug-in,
// makes the display map with its logic map, the debug-drawing item and the
// check item, and sets two regions; every frame the check item draws them as
// red boxes between heights 6 and 7 (turned regions drawn unturned). The
// frame shows red at the boxes' edges and the background inside a face and
// between the boxes; it is written as PNG for a person to look at.
#include <gtest/gtest.h>

#include <string>

#include "game/checkm/kscheckmech.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "lm3dglpage.h"
#include "map/mapworld.h"
#include "qfxmodule.h"
#include "runtimestart.h"

namespace
{
class RegionsOnOpenGL : public lm3dgltest::PageOnOpenGL
{
protected:
    static void SetUpTestSuite()
    {
        mapworld::world();
        lumo2::registerPluginClasses(ksc::builtClasses());
    }
};
} // namespace

TEST_F(RegionsOnOpenGL, StallRegionsShowAsRedBoxEdges)
{
    // The plug-ins lie beside the program, as the runtime's do.
    setPluginFolder(qfxGetProgramFolder().c_str());
    Run("load(\"InspectKit.lpl\");\n"
        "var world = new DisplayMap {"
        "  name = \"world\"; width = 200; height = 150; group(1);"
        "  var _LogicMap = new LogicMap { name = \"KsLogicMap\"; };"
        "  var _GameMap = new GameMap { name = \"game\"; };"
        "  var kit = new inspectkit;"
        "  var check = new CheckMech { name = \"check\"; };"
        "};");
    if (!Ready())
        GTEST_SKIP() << "no OpenGL device here";
    auto* world = Named<DisplayMap>("world");
    ASSERT_NE(world, nullptr);
    FrameAt(100000, "ksc_checkregions_empty");
    auto* check = dynamic_cast<KsCheckMech*>(world->find("check", 0));
    ASSERT_NE(check, nullptr);
    // Area 777 has no mapareadef row: the positions stand as given.
    Run("world.check.SETBODYID(1);"
        "world.check.SetCheckRgn(0, 777, \"-2,0,0\", 2, 2, 0);"
        "world.check.SetCheckRgn(3, 777, \"2,0,0\", 2, 4, 45);"
        "world.camera.pos = \"0,13,-9\"; world.camera.dir = \"0,-0.585,0.811\"; world.camera.up = \"0,1,0\";");
    ASSERT_EQ(check->BoundMap(), world->GetLogicMap());
    EXPECT_EQ(check->Region(3).area, 777);

    const Frame frame = FrameAt(100100, "ksc_checkregions");
    ASSERT_FALSE(frame.pixels.empty());
    struct Probe
    {
        const char* what;
        D3DXVECTOR3 at;
        bool red;
    };
    const Probe probes[] = {
        {"left box, near bottom edge", {-2, 6, -1}, true},
        {"left box, far top edge", {-2, 7, 1}, true},
        {"left box, left upright", {-3, 6.5f, -1}, true},
        {"right box, near bottom edge (depth 4, unturned)", {2, 6, -2}, true},
        {"right box, right upright", {3, 6.5f, -2}, true},
        {"inside the left box's near face", {-2.5f, 6.5f, -1}, false},
        {"between the boxes", {0, 6.5f, -1}, false},
    };
    for (const Probe& p : probes)
    {
        const D3DXVECTOR3 s = Screen(world, p.at);
        ASSERT_TRUE(s.x >= 1 && s.x < kWidth - 1 && s.y >= 1 && s.y < kHeight - 1) << p.what;
        if (p.red)
            EXPECT_TRUE(NearAround(frame, s, 0xFF0000u)) << p.what;
        else
            EXPECT_FALSE(NearAround(frame, s, 0xFF0000u)) << p.what;
    }
}
