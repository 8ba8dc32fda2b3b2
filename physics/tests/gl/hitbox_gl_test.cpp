// The physics debug drawing for real on the OpenGL back-end, headless: a
// scene with a camera and an "inspectkit" item, "Physics" drawing the
// wireframes of a generated map ("phydebug" 1), "PhysVaCollisionSys"
// drawing a body's boxes ("setDebugRendering" 1), and a "HitBoxMgr"
// drawing the attack and hurt boxes of two characters ("debug" 3). The
// frame is written as PNG (ORVANE_FRAME_DIR) for a person to look at;
// probe pixels on a mesh edge, the body's fine box, the attack box and the
// hurt box show their colours.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "body/hitbody.h"
#include "body/objectpose.h"
#include "body/testbody.h"
#include "d3dx9math.h"
#include "lm3ddev.h"
#include "lm3dglwindow.h"
#include "lm3dscene.h"
#include "movcontrol/movcontrol.h"
#include "movestate.h"
#include "phyfixture.h"
#include "phyworld/phyhitworld.h"
#include "scrivoobject.h"
#include "start.h"

namespace
{
class HitBoxesOnOpenGL : public lm3dgltest::WindowOnOpenGL
{
protected:
    HitBoxesOnOpenGL() : WindowOnOpenGL(320, 240, 0x00000000) {}
    static void SetUpTestSuite()
    {
        static bool started = false;
        if (!started)
        {
            started = true;
            MotionKit2Start(&script::ScrivoObject::addClass);
        }
    }
    void TearDown() override
    {
        WindowOnOpenGL::TearDown();
        if (!mapPath.empty())
            std::filesystem::remove(mapPath);
    }
    // The floor: 2-unit cells over [-10, 10], y 0.
    void WriteMap()
    {
        using namespace phyfixture;
        SceneFile file;
        MeshRecord floor = groundGrid(10, 2, -10, -10, [](float, float) { return 0.0f; });
        floor.id = 1;
        file.statics.push_back(floor);
        mapPath =
            (std::filesystem::temp_directory_path() / ("hitboxmap_" + std::to_string(getpid()) + ".phy"))
                .string();
        const std::vector<uint8_t> bytes = file.bytes();
        std::ofstream(mapPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::string mapPath;
};

TEST_F(HitBoxesOnOpenGL, MeshesBodyBoxesAttackAndHurtBoxesShowInTheirColours)
{
    WriteMap();
    auto* scene = new LM3D_Scene();
    scene->setParent(window.get(), nullptr);
    scene->OnCreat();
    if (!LM3D_Device::GetD3DDevice())
        GTEST_SKIP() << "no OpenGL device here";
    scene->setSize(kWidth, kHeight);
    scene->get_Camera()->get_Eye()->SetPosLookAtUp(D3DXVECTOR3(0, 5, -7), D3DXVECTOR3(0, 0.8f, 0.5f),
                                                   D3DXVECTOR3(0, 1, 0), 1);
    // The debug-drawing item as a page makes it, by its script name.
    script::VREFT<script::ScrivoObject> made(
        script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, "inspectkit", nullptr));
    auto* kit = dynamic_cast<Item*>(made.get());
    ASSERT_NE(kit, nullptr);
    kit->setParent(scene, nullptr);
    kit->OnCreat();

    // The map, the collision system, the hit-box world, a body with one
    // fine box, and two characters with their hit boxes.
    window->lml("<Item name=world group=1><Physics name=phys/></Item><PhysVaCollisionSys name=sys/>"
                "<HitBoxMgr name=hits/>"
                "<Item name=rock><PhyBody name=rock_body><MovControl name=MovControl/></PhyBody></Item>",
                "hitbox_gl.lml");
    window->find("phys", 16)->lml(("loadphy(\"" + mapPath + "\"); phydebug(1);").c_str());
    window->find("sys", 0)->lml("setDebugRendering(1);");
    auto* hits = dynamic_cast<CPhyHitWorld*>(window->find("hits", 0));
    ASSERT_NE(hits, nullptr);
    hits->lml("debug(3);");
    auto* rock = dynamic_cast<CTestBody*>(window->find("rock_body", 16));
    ASSERT_NE(rock, nullptr);
    window->find("rock_body", 16)
        ->find("MovControl", 1)
        ->lml("addCbv(\"1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1\", \"0.5,0.5,0.5\");");

    struct Side
    {
        script::VREFT<ObjectPose> pose;
        script::VREFT<HitBody> body;
    };
    auto character = [&](float x, int group, int shape, int hurt, const D3DXVECTOR3& size)
    {
        Side s;
        s.pose = new ObjectPose();
        s.pose->SetScale(D3DXVECTOR3(1, 1, 1));
        s.pose->SetYPR(D3DXVECTOR3(0, 0, 0));
        s.pose->SetPos(D3DXVECTOR3(x, 0, 0));
        s.body = new HitBody();
        s.body->flags |= 1;
        s.body->group = group;
        s.body->SetPose(s.pose.get(), s.pose.get());
        HitBox b;
        b.shape = shape;
        b.hurtType = hurt;
        b.size = size;
        b.enabled = true;
        b.owner = s.body.get();
        b.BuildOutline();
        s.body->boxes.push_back(b);
        s.body->JoinWorld(hits);
        return s;
    };
    Side foe = character(-1.5f, 1, 0, 0, D3DXVECTOR3(1, 2, 1));
    Side hero = character(1.5f, 2, 1, 1, D3DXVECTOR3(0.3f, 1.5f, 0));

    for (int i = 0; i < 3; ++i)
    {
        // The rock stays in the air where it was put.
        if (MoveState* m = rock->GetMoveState())
        {
            m->gravity = D3DXVECTOR3(0, 0, 0);
            m->fallVelocity = D3DXVECTOR3(0, 0, 0);
            m->radius = 0.05f;
            m->pose._41 = 0;
            m->pose._42 = 1.5f;
            m->pose._43 = 2.5f;
        }
        window->update();
        window->flip(nullptr);
    }
    const Frame frame = Capture("physics_hitboxes");
    ASSERT_FALSE(frame.pixels.empty());

    struct Probe
    {
        const char* what;
        D3DXVECTOR3 at;
        uint32_t rgb;
    } probes[] = {
        // The floor's grid line z = 0, between the two characters.
        {"mesh wireframe", D3DXVECTOR3(0.4f, 0, 0), 0x777700},
        // The rock's fine box: its top front edge.
        {"fine box", D3DXVECTOR3(0.25f, 2.0f, 2.0f), 0xFFFF00},
        // The sword capsule's edge at angle 0: x + radius.
        {"attack box", D3DXVECTOR3(1.8f, 0.75f, 0), 0xFF0000},
        // The hurt box's front right edge.
        {"hurt box", D3DXVECTOR3(-1.0f, 1.0f, -0.5f), 0x007700},
    };
    for (const Probe& p : probes)
    {
        const D3DXVECTOR3 s = Screen(scene, p.at);
        const bool inside = s.x >= 0 && s.y >= 0 && s.x < kWidth && s.y < kHeight;
        EXPECT_TRUE(inside) << p.what << " in the frame: " << s.x << "," << s.y;
        if (!inside)
            continue;
        EXPECT_TRUE(NearAround(frame, s, p.rgb))
            << p.what << " at " << s.x << "," << s.y << ": " << std::hex << frame.Rgb(UINT(s.x), UINT(s.y));
    }
    hits->lml("debug(0);");
    kit->del();
    scene->del();
}
} // namespace
