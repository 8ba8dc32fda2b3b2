// The map root's debug display for real on the OpenGL back-end, headless,
// through the debug-drawing plug-in: a grid of 8-cell blocks holding a
// floor (its block encoded as one height per column), a solid block and
// one column with two solid cells (a raw block), the camera in front of
// them, and two players from the game's hub. The frames are written as PNG
// (ORVANE_FRAME_DIR) for a person to look at; probe pixels on an edge of a
// cell of each block show red, yellow and green, and the players' white
// lines; with "VisualGrid" 0 only the lines are left. An NPC brain draws
// its route in blue and its vision fan in yellow, an "AIEvent" its circle
// in yellow.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "aiproxy/aiproxy.h"
#include "aiworld/aimapinfo.h"
#include "brain/newai4.h"
#include "event/aieventobj.h"
#include "d3dx9math.h"
#include "lm3dglwindow.h"
#include "lm3dscene.h"
#include "npcmindstart.h"
#include "playerhub.h"
#include "qfxmodule.h"
#include "scrivoobject.h"
#include "test/testbodies.h"

namespace
{
// Static collision made of boxes over (0,0,0)-(24,16,8): three blocks of 8
// cells along x, two up, one deep.
class BoxWorld : public IGridWorld
{
public:
    struct Box
    {
        D3DXVECTOR3 min, max;
    };
    bool TestBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max) override
    {
        for (const Box& b : boxes)
            if (min.x < b.max.x && max.x > b.min.x && min.y < b.max.y && max.y > b.min.y && min.z < b.max.z &&
                max.z > b.min.z)
                return true;
        return false;
    }
    void GetBounds(D3DXVECTOR3& min, D3DXVECTOR3& max) override
    {
        min = D3DXVECTOR3(0, 0, 0);
        max = D3DXVECTOR3(24, 16, 8);
    }
    std::vector<Box> boxes = {
        // The floor of block (0, 0, 0): cell row y 0.
        {D3DXVECTOR3(0.2f, 0.2f, 0.2f), D3DXVECTOR3(7.8f, 0.8f, 7.8f)},
        // Block (1, 1, 0), solid.
        {D3DXVECTOR3(8.05f, 8.05f, 0.05f), D3DXVECTOR3(15.95f, 15.95f, 7.95f)},
        // Cells (20, 3, 4) and (20, 4, 4) of block (2, 0, 0).
        {D3DXVECTOR3(20.2f, 3.2f, 4.2f), D3DXVECTOR3(20.8f, 4.8f, 4.8f)},
    };
};

class MapDisplayOnOpenGL : public lm3dgltest::WindowOnOpenGL
{
protected:
    MapDisplayOnOpenGL() : WindowOnOpenGL(320, 240, 0x00000000) {}
    static void SetUpTestSuite()
    {
        static bool started = false;
        if (!started)
        {
            started = true;
            NpcMindStart(qfxGetProgramPath(), &script::ScrivoObject::addClass);
            script::ScrivoObject::addClass("PlayerHub", new PlayerHub());
        }
    }
    // A few frames, so the queued shapes are drawn by the debug item.
    void Frames()
    {
        for (int i = 0; i < 3; ++i)
        {
            window->update();
            window->flip(nullptr);
        }
    }
    bool Shows(const Frame& frame, LM3D_Scene* scene, const D3DXVECTOR3& at, uint32_t rgb, const char* what)
    {
        const D3DXVECTOR3 s = Screen(scene, at);
        const bool inside = s.x >= 0 && s.y >= 0 && s.x < kWidth && s.y < kHeight;
        EXPECT_TRUE(inside) << what << " in the frame: " << s.x << "," << s.y;
        return inside && NearAround(frame, s, rgb);
    }
};

TEST_F(MapDisplayOnOpenGL, CellsOfEachEncodingShowInTheirColoursAndPlayersAsLines)
{
    auto* scene = new LM3D_Scene();
    scene->setParent(window.get(), nullptr);
    scene->OnCreat();
    if (!LM3D_Device::GetD3DDevice())
        GTEST_SKIP() << "no OpenGL device here";
    scene->setSize(kWidth, kHeight);
    scene->get_Camera()->get_Eye()->SetPosLookAtUp(D3DXVECTOR3(12, 8, -24), D3DXVECTOR3(12, 6, 4),
                                                   D3DXVECTOR3(0, 1, 0), 1);
    script::VREFT<script::ScrivoObject> made(
        script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, "inspectkit", nullptr));
    auto* kit = dynamic_cast<Item*>(made.get());
    ASSERT_NE(kit, nullptr);
    kit->setParent(scene, nullptr);
    kit->OnCreat();

    scene->lml(
        "<Item name=g group=1><Item name=first/><PlayerHub name=GameEvtMgr/><AIMapInfo name=map/></Item>",
        "aimap_gl.lml");
    auto* hub = dynamic_cast<PlayerHub*>(scene->find("GameEvtMgr", 1));
    auto* map = dynamic_cast<AIMapInfo*>(scene->find("map", 1));
    ASSERT_TRUE(hub && map);
    BoxWorld world;
    map->envInfo.SetWorld(&world);
    ASSERT_GT(map->envInfo.Init(8.0f, 8), 0);
    ASSERT_GT(map->envInfo.Calc(), 0);
    EXPECT_EQ(map->envInfo.GetCellKind(6, 0, 4), 13) << "the floor";
    EXPECT_EQ(map->envInfo.GetCellKind(12, 8, 0), 1) << "the solid block";
    EXPECT_EQ(map->envInfo.GetCellKind(20, 4, 4), 0) << "the column";
    // Players as the hub answers the poll; the same ones at once, in case
    // no poll comes while the frames are drawn.
    hub->players = {PlayerHub::Player(7, 0, -4, 1), PlayerHub::Player(17, 0, -4, 2)};
    for (const PlayerRgnInfo& p : hub->players)
        map->AddPlayerRgnInfo(p);
    map->lml("VisualGrid(40);", "aimap_gl.gml");
    EXPECT_EQ(map->VisualGridCells(), 32);

    Frames();
    const Frame grid = Capture("aimap_grid");
    ASSERT_FALSE(grid.pixels.empty());
    struct Probe
    {
        const char* what;
        D3DXVECTOR3 at;
        uint32_t rgb;
    } cells[] = {
        // The top front edge of floor cell (6, 0, 4).
        {"floor cell (encoding 13)", D3DXVECTOR3(6.55f, 1.0f, 4.1f), 0xFF0000},
        // The bottom front edge of cell (12, 8, 0) of the solid block.
        {"solid cell (encoding 1)", D3DXVECTOR3(12.55f, 8.1f, 0.1f), 0xFFFF00},
        // The top front edge of the column's upper cell (20, 4, 4).
        {"column cell (encoding 0)", D3DXVECTOR3(20.55f, 5.0f, 4.1f), 0x00FF00},
    };
    for (const Probe& p : cells)
        EXPECT_TRUE(Shows(grid, scene, p.at, p.rgb, p.what)) << p.what;
    EXPECT_TRUE(Shows(grid, scene, D3DXVECTOR3(7, 5, -4), 0xFFFFFF, "first player")) << "first player";
    EXPECT_TRUE(Shows(grid, scene, D3DXVECTOR3(17, 5, -4), 0xFFFFFF, "second player")) << "second player";

    map->lml("VisualGrid(0);", "aimap_gl.gml");
    Frames();
    const Frame lines = Capture("aimap_players_only");
    ASSERT_FALSE(lines.pixels.empty());
    for (const Probe& p : cells)
        EXPECT_TRUE(Shows(lines, scene, p.at, 0x000000, p.what)) << p.what << " is not drawn";
    EXPECT_TRUE(Shows(lines, scene, D3DXVECTOR3(7, 5, -4), 0xFFFFFF, "first player")) << "first player";
    EXPECT_TRUE(Shows(lines, scene, D3DXVECTOR3(17, 5, -4), 0xFFFFFF, "second player")) << "second player";

    kit->del();
    scene->del();
}

TEST_F(MapDisplayOnOpenGL, ABrainShowsItsRouteAndVisionFanAndAnEventItsCircle)
{
    auto* scene = new LM3D_Scene();
    scene->setParent(window.get(), nullptr);
    scene->OnCreat();
    if (!LM3D_Device::GetD3DDevice())
        GTEST_SKIP() << "no OpenGL device here";
    scene->setSize(kWidth, kHeight);
    scene->get_Camera()->get_Eye()->SetPosLookAtUp(D3DXVECTOR3(12, 8, -24), D3DXVECTOR3(12, 6, 4),
                                                   D3DXVECTOR3(0, 1, 0), 1);
    script::VREFT<script::ScrivoObject> made(
        script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, "inspectkit", nullptr));
    auto* kit = dynamic_cast<Item*>(made.get());
    ASSERT_NE(kit, nullptr);
    kit->setParent(scene, nullptr);
    kit->OnCreat();

    scene->lml("<Item name=npc group=1><AIProxy name=p/><AI name=ai/></Item><AIEvent name=noise/>",
               "brain_gl.lml");
    auto* proxy = dynamic_cast<CAIProxy*>(scene->find("p", 1));
    auto* brain = dynamic_cast<NewAI4*>(scene->find("ai", 1));
    auto* event = dynamic_cast<AIEventObj*>(scene->find("noise", 1));
    ASSERT_TRUE(proxy && brain && event);
    // The map reads only where the NPC stands and faces.
    TestBodySet bodies;
    bodies.phy.IPhy_SetPos(D3DXVECTOR3(16, 1, 0));
    proxy->GetContext()->poseMgr = &bodies.pose;
    proxy->GetContext()->physics = &bodies.phy;
    ASSERT_TRUE(brain->SetAIProxy(proxy));
    brain->scriptLoaded = true;
    brain->bodyBound = true;
    proxy->GetContext()->route = {D3DXVECTOR3(2, 6, 0), D3DXVECTOR3(10, 6, 0)};
    brain->data.visionAngle = 1.5707964f;
    brain->data.visionDistance = 4.0f;
    event->info.pos[0] = 6.0f;
    event->info.pos[1] = 2.0f;
    event->info.pos[2] = 2.0f;
    event->info.radius = 2.0f;

    Frames();
    const Frame frame = Capture("brain_route_fan_event");
    ASSERT_FALSE(frame.pixels.empty());
    EXPECT_TRUE(Shows(frame, scene, D3DXVECTOR3(6, 6, 0), 0x0000FF, "the route"));
    // The fan's first edge, from the NPC (0.1 up) toward yaw 0's facing
    // turned back by half the angle: halfway along it.
    const float edge = -1.5707964f - 0.7853982f;
    EXPECT_TRUE(Shows(frame, scene, D3DXVECTOR3(16 + 2 * std::cos(edge), 1.1f, 2 * std::sin(edge)), 0xFFFF00,
                      "the vision fan"));
    EXPECT_TRUE(Shows(frame, scene, D3DXVECTOR3(8, 2, 2), 0xFFFF00, "the event's circle"));

    proxy->GetContext()->poseMgr = nullptr;
    proxy->GetContext()->physics = nullptr;
    kit->del();
    scene->del();
}
} // namespace
