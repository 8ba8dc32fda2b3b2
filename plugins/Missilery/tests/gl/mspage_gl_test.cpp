// Projectiles through the runtime, from gml, drawn for real on the OpenGL
// back-end, headless: a page with a scene, its camera and a ground (the
// physics map of the fixture writer loaded by "Physics", and a model that
// shows it), a character with its skinned model (whose bone "hand" carries
// the emitter), pose and "MgrMs" set up from the page's script, and a gml
// projectile class. "StartEmitter" launches a volley of two; the collision
// system steps their bodies frame by frame on the fake clock; they land,
// play their hit effect, tell the loopback server, burst their
// sub-projectiles and go after their removal delay. Frames mid-flight show
// the projectile model at the pixel where its computed position projects,
// and the throw preview's ribbon along the computed arcs. The frames are
// written as PNG (ORVANE_FRAME_DIR) for a person to look at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "d3dx9math.h"
#include "effectmanagerinterface.h"
#include "lm3ddev.h"
#include "lm3dglwindow.h"
#include "lm3dmodelfiles.h"
#include "lm3dskinfiles.h"
#include "lm3dscene.h"
#include "mgrms.h"
#include "missile.h"
#include "msclasses.h"
#include "mscommon.h"
#include "phyfixture.h"
#include "scrivoobject.h"
#include "system.h"
#include "tbdatafixture.h"
#include "texfixture.h"
#include "winheadless.h"
#include "xio.h"
#include "xiotest.h"
#include "xlumoimp.h"

namespace
{
using lm3dtest::FrameSpec;
using namespace VMissile;

constexpr uint32_t kBackground = 0x00202020u;
constexpr uint32_t kGround = 0x306030u;
constexpr uint32_t kArrow = 0xE01010u;
// The preview's vertex colour 0xBF007FFF drawn with alpha blending off: its
// colour channels as they are, over whatever lies behind.
constexpr uint32_t kRibbon = 0x007FFFu;

// The launch: two poses of MsInitPose 4 from the emitter at (0, 1, 0), at
// 45 degrees up to the right and to the left, at speed 5 under gravity -10.
constexpr float kSpeed = 5.0f;
constexpr float kGravity = -10.0f;
constexpr int kStepMs = 20;
const D3DXVECTOR3 kHand(0.3f, 1, 0);
// One unit above the character's hand.
const D3DXVECTOR3 kEmitterAt(0.3f, 2, 0);

// The game's effect manager as "GetEffectRenderer" answers it: every
// effect it is asked for kept with its id (the fly-end effect's type
// negated) and position.
class PageEffects : public Item, public EffectManagerInterface
{
    LUMO_SCRIPT_CLASS(PageEffects, "PageEffects", Item, Item)
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == EffectManagerInterface::kId)
        {
            if (out)
                *out = static_cast<EffectManagerInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    bool SetEnvironment(int) override { return true; }
    bool SetPosmgr(Item*) override { return true; }
    bool SetBindObj(LM3D_RenderAble*) override { return true; }
    const char* CreateEff(int, int, int, const D3DXVECTOR3*, const D3DXVECTOR3*, float, float, float) override
    {
        return "";
    }
    void CreateEffById(int effectId, const D3DXVECTOR3* pos, const D3DXVECTOR3*) override
    {
        calls.push_back({effectId, pos ? *pos : D3DXVECTOR3(0, -99, 0)});
    }
    void CreateAttackedEff(int, uint8_t, uint8_t, uint8_t, const D3DXVECTOR3*, const D3DXVECTOR3*, uint8_t,
                           int) override
    {
    }
    void CreateFlyEndEff(int propsType, const D3DXVECTOR3* pos, const D3DXVECTOR3*) override
    {
        calls.push_back({-propsType, pos ? *pos : D3DXVECTOR3(0, -99, 0)});
    }
    bool DelEff(int, int) override { return true; }
    void SetTDAnger(int) override {}
    void SetMonsterAnger(int) override {}
    void SetMonsterEye(int, int) override {}
    void DoNothing(int, int, int) override {}
    void PrepareChangeWeapon() override {}
    void SetAreaCode(int) override {}
    void SetAlpha(float) override {}
    void SetBladeOn(int) override {}
    struct Call
    {
        int effect;
        D3DXVECTOR3 at;
    };
    static std::vector<Call> calls;
};
std::vector<PageEffects::Call> PageEffects::calls;

std::vector<tbdatafixture::FieldSpec> fields(int count, std::initializer_list<std::pair<int, int>> types)
{
    static const char* const names[] = {"c0",  "c1",  "c2",  "c3",  "c4",  "c5",  "c6",  "c7",  "c8",
                                        "c9",  "c10", "c11", "c12", "c13", "c14", "c15", "c16", "c17",
                                        "c18", "c19", "c20", "c21", "c22", "c23", "c24", "c25"};
    std::vector<tbdatafixture::FieldSpec> f;
    for (int i = 0; i < count; ++i)
    {
        int type = DBTYPE_INTEGER;
        for (auto [at, t] : types)
            if (at == i)
                type = t;
        const bool text = type == DBTYPE_VARCHAR;
        const uint16_t width = text ? 255 : type == DBTYPE_UNSIGNEDTINYINT ? 1 : 4;
        f.push_back({names[i], type, width, !text});
    }
    return f;
}

// The client database of the page:
//   MsDefProps   type 7: class "PageMs", model "arrow.k3f", speed 5, gravity
//                -10, bursts type 8 from poses 6; type 8: the sub-projectile,
//                model "spark.k3f", no burst of its own
//   MsHitEffect  (7, 1) delay 60 effect 3; (8, 1) delay 30 effect 0
//   MsInitPose   4: two rows, 45 degrees up to +x and to -x, the models'
//                faces toward the camera; 6: one row, the spark's burst
//   MsDefEmitter body 20: emitter 5 on "hand", poses 4, no start delay, one
//                unit above the binding point
void defineTables()
{
    const int S = DBTYPE_SINGLE, T = DBTYPE_VARCHAR, B = DBTYPE_UNSIGNEDTINYINT;
    tbdatafixture::TableBuilder props(fields(26, {{1, T}, {2, S}, {3, T}, {4, T}, {5, T}, {7, T}, {8, S}, {9, T},
                                                  {10, S}, {19, B}, {22, T}, {23, S}, {24, S}}));
    auto row = [&](int32_t type, const char* model, float speed, int32_t subType, int32_t subPose)
    {
        props.row().set(0, type).text(1, "PageMs").set(2, kGravity).text(3, model).text(5, "");
        props.set(6, int32_t(5000)).set(8, speed).text(9, "0.4,0.1,0").set(10, 0.1f).set(12, subType);
        props.set(13, subPose).set(16, int32_t(0)).text(22, "");
    };
    row(7, "arrow.k3f", kSpeed, 8, 6);
    row(8, "spark.k3f", 3.0f, 0, 0);

    auto hitFields = fields(5, {});
    hitFields[1].name = "IdProps";
    hitFields[2].name = "IdTarget";
    tbdatafixture::TableBuilder hits(hitFields);
    hits.row().set(0, int32_t(1)).set(1, int32_t(7)).set(2, int32_t(1)).set(3, int32_t(60)).set(4, int32_t(3));
    hits.row().set(0, int32_t(2)).set(1, int32_t(8)).set(2, int32_t(1)).set(3, int32_t(30)).set(4, int32_t(0));

    auto poseFields = fields(5, {{2, T}, {3, T}, {4, T}});
    poseFields[1].name = "Id";
    tbdatafixture::TableBuilder poses(poseFields);
    // Each flies along one diagonal with its up along the other.
    const char* upRight = "0.70710678,0.70710678,0";
    const char* upLeft = "-0.70710678,0.70710678,0";
    poses.row().set(0, int32_t(1)).set(1, int32_t(4)).text(2, "0,0,0").text(3, upRight).text(4, upLeft);
    poses.row().set(0, int32_t(2)).set(1, int32_t(4)).text(2, "0,0,0").text(3, upLeft).text(4, upRight);
    poses.row().set(0, int32_t(3)).set(1, int32_t(6)).text(2, "0,0,0").text(3, "0,1,0").text(4, "0,0,1");

    auto emitterFields = fields(9, {{3, T}, {6, T}, {7, S}, {8, S}});
    emitterFields[1].name = "IdBody";
    tbdatafixture::TableBuilder emitters(emitterFields);
    emitters.row()
        .set(0, int32_t(1))
        .set(1, int32_t(20))
        .set(2, int32_t(5))
        .text(3, "hand")
        .set(4, int32_t(4))
        .set(5, int32_t(0))
        .text(6, "1,0,0,0,0,1,0,0,0,0,1,0,0,1,0,1")
        .set(7, 180.0f)
        .set(8, 90.0f);

    tbdatafixture::TableBuilder areas(fields(4, {{2, T}}));

    std::vector<tbdatafixture::TestTable> tables;
    tables.push_back({"MsDefProps", props, 0});
    tables.push_back({"MsHitEffect", hits, 0});
    tables.push_back({"MsInitPose", poses, 0});
    tables.push_back({"MsDefEmitter", emitters, 0});
    tables.push_back({"mapareadef", areas, 3});
    ASSERT_TRUE(tbdatafixture::addTestDatabase("k_g_clinet.mdb", std::move(tables)));
    // Every table held for the program's run, as the game's table cache
    // holds them: a row a select let go is there for the next one.
    static std::vector<std::unique_ptr<TBDATA::CDBTable>> held;
    for (const char* table : {"MsDefProps", "MsHitEffect", "MsInitPose", "MsDefEmitter", "mapareadef"})
        held.push_back(std::make_unique<TBDATA::CDBTable>("k_g_clinet.mdb", table, true));
}

// The semi-implicit steps of the collision system: the fall speed grows by
// g dt before each move.
D3DXVECTOR3 flown(const D3DXVECTOR3& from, const D3DXVECTOR3& velocity, int steps)
{
    const float dt = kStepMs / 1000.0f;
    D3DXVECTOR3 p = from + velocity * (dt * float(steps));
    p.y += kGravity * dt * dt * float(steps) * float(steps + 1) / 2;
    return p;
}

class MsPage : public lm3dgltest::WindowOnOpenGL
{
protected:
    MsPage() : WindowOnOpenGL(320, 240, kBackground) {}

    static void SetUpTestSuite()
    {
        static bool done = false;
        if (done)
            return;
        done = true;
        defineTables();
        lumo2::registerPluginClasses(VMissile::missileryClasses());
        for (auto [name, prototype] : {std::pair<const char*, script::ScrivoObject*>{"PageEffects", new PageEffects()},
                                       {"XioPeer", new xiotest::Peer()},
                                       {"XioTarget", new xiotest::Target()}})
        {
            prototype->AddRef();
            if (!script::ScrivoObject::hasClass(name))
                script::ScrivoObject::addClass(name, prototype);
        }
    }
    void SetUp() override
    {
        // The platform's fake clock: the items' time and the collision
        // system's counter move together, by the test's steps only.
        platform_win::UseFakeClock(100000);
        xsetClockSource(platform_win::ClockSource);
        WindowOnOpenGL::SetUp();
        PageEffects::calls.clear();
        writeFiles();
    }
    void TearDown() override
    {
        if (cli)
            cli->del();
        if (server)
            server->del();
        for (int i = 0; i < 20; ++i)
            ctr.pump();
        receiver = nullptr;
        cli = server = nullptr;
        room = nullptr;
        WindowOnOpenGL::TearDown();
        XIo::setController(nullptr);
        xsetClockSource(nullptr);
        platform_win::UseRealClock();
    }

    // The physics map (a floor at y 0 over [-8, 8]) and the models: the
    // ground's quad, the projectile's, the spark's and the character's.
    void writeFiles()
    {
        phyfixture::SceneFile file;
        phyfixture::MeshRecord floor = phyfixture::groundGrid(8, 2, -8, -8, [](float, float) { return 0.0f; });
        floor.id = 1;
        file.statics.push_back(floor);
        mapPath = folder.Path("ground.phy");
        const std::vector<uint8_t> bytes = file.bytes();
        folder.Write("ground.phy", lm3dtest::Bytes(bytes.begin(), bytes.end()));

        const std::string white = folder.Write("white.tga", k3dtest::SolidTga(2, 2, 0xFFFFFFFFu));
        auto model = [&](const std::string& name, FrameSpec spec)
        {
            spec.material = [colour = spec.material, white](k3d::_SharedMtlAtom& atom, size_t i)
            {
                colour(atom, i);
                atom.Mtl.dwTextureStage = 1;
                atom.TextFile[0] = white.c_str();
            };
            folder.Write(name, lm3dtest::FrameFile(spec));
        };
        // The ground: a horizontal quad at y 0 over x and z from -8 to 8.
        FrameSpec ground = lm3dtest::SlidingQuad(1000, 0, 0, 0, 1, {0.19f, 0.38f, 0.19f, 1});
        ground.positions = {{-8, 0, -8, 8, 0, -8, -8, 0, 8, 8, 0, 8}};
        ground.keyTimes = {0};
        ground.keyDuration = 0;
        ground.box = K3Box3{{-8, -0.1f, -8}, {8, 0.1f, 8}};
        model("ground.k3f", ground);
        // Square models facing the camera, about their origin.
        model("arrow.k3f", lm3dtest::SlidingQuad(1000, 0, -0.25f, -0.25f, 0.5f, {0.88f, 0.06f, 0.06f, 1}));
        model("spark.k3f", lm3dtest::SlidingQuad(1000, 0, -0.15f, -0.15f, 0.3f, {0.9f, 0.9f, 0.1f, 1}));
        // The character: a skinned strip on a skeleton whose bone "hand"
        // stands at (0.3, 1, 0) from its root, held there by a still action.
        modeltest::SkeletonSpec skeleton;
        skeleton.parts = {modeltest::Part(0)};
        skeleton.bones = {modeltest::Bone(u"root", -1), modeltest::Bone(u"hand", 0)};
        lm3dtest::WriteBytes(folder.Path("hero.k3ske"), modeltest::SkeletonFile(skeleton));
        modeltest::ActionSpec still;
        still.part = 0;
        still.keyTime = modeltest::Table({0, 800}, 800);
        still.bones = {modeltest::ActionBone{0, {skintest::At(0, 0, 0), skintest::At(0, 0, 0)}, {}},
                       modeltest::ActionBone{1, {skintest::At(kHand.x, kHand.y, kHand.z),
                                                 skintest::At(kHand.x, kHand.y, kHand.z)}, {}}};
        lm3dtest::WriteBytes(folder.Path("hero.k3act"), modeltest::ActionFile(still));
        lm3dtest::WriteBytes(folder.Path("hero.k3skn"),
                             lm3dtest::DocumentBytes(*skintest::SkinNode(lm3dtest::StripSkin(0.5f, 0.5f, 0.5f))));
    }

    // The loopback server and the client's connection in the character's
    // room.
    void connect()
    {
        XIo::setController(&ctr);
        server = new xiotest::Peer();
        server->setParent(window.get(), nullptr);
        server->open("tcps://127.0.0.1:0;class=XioPeer");
        ASSERT_TRUE(server->isConnected());
        receiver = new xiotest::Target();
        receiver->setName("hero");
        receiver->setParent(server.get(), nullptr);
        cli = new xiotest::Peer();
        cli->setParent(room.get(), nullptr);
        cli->open(("tcp://127.0.0.1:" + std::to_string(server->getListenPort())).c_str());
        ASSERT_TRUE(xiotest::pumpUntil(ctr, [&] { return cli->connects == 1; }));
    }
    std::vector<std::string> triggers()
    {
        std::vector<std::string> out;
        for (const xiotest::Got& g : receiver->got)
            if (g.id == System::hascord("tosPropsTrigger", -1))
                out.push_back(g.data);
        return out;
    }

    // One frame after the clock moved by ms.
    void step(int ms = kStepMs)
    {
        platform_win::AdvanceClock(uint64_t(ms));
        window->update();
    }
    // The frame drawn last, shown by one more frame on the same clock.
    Frame shot(const std::string& name)
    {
        window->update();
        return Capture(name);
    }
    std::vector<CMissilery*> projectiles(int32_t type)
    {
        std::vector<CMissilery*> out;
        for (int i = 0; room && i < room->node_size(); ++i)
            if (auto* m = dynamic_cast<CMissilery*>(room->node_getChild(i));
                m && !m->isDestroyed() && m->propsType() == type)
                out.push_back(m);
        return out;
    }
    static long varOf(Item* item, const char* name)
    {
        VREF v = item->getOwnVar(name);
        return v ? v->to_long() : -999;
    }
    D3DXVECTOR3 positionOf(CMissilery* m)
    {
        D3DXVECTOR3 p(0, 0, 0);
        if (IPhysics4Game* physics = m->physics())
            physics->IPhy_GetCtrPos(&p);
        return p;
    }
    uint32_t pixel(const Frame& f, const D3DXVECTOR3& world)
    {
        const D3DXVECTOR3 s = Screen(scene, world);
        const bool inside = s.x >= 0 && s.x < kWidth && s.y >= 0 && s.y < kHeight;
        EXPECT_TRUE(inside) << s.x << " " << s.y;
        return inside ? f.Rgb(UINT(s.x), UINT(s.y)) : 0u;
    }

    // The page: the physics items first, so that each frame's step comes
    // before the poses that place the models and before the paint.
    bool buildPage()
    {
        window->lml("<Item name=world group=1><Physics name=phys/></Item><PhysVaCollisionSys name=sys/>"
                    "<HitBoxMgr name=PhyHitWorldDef/><PageEffects name=fx/><MsCfg name=cfg/>"
                    "<scene name=s width=320 height=240><fmodel name=ground/></scene>",
                    "mspage.lml");
        scene = dynamic_cast<LM3D_Scene*>(window->find("s", 2));
        if (!scene || !LM3D_Device::GetD3DDevice())
            return false;
        const std::string dir = folder.path.string() + "/";
        window->lml(("find(\"phys\", 16).loadphy(\"" + mapPath +
                     "\");"
                     "var s = find(\"s\");"
                     "s.camera.pos = \"0,3,-12\"; s.camera.dir = \"0,-0.2,1\"; s.camera.up = \"0,1,0\";"
                     "s.find(\"ground\").Src = \"" +
                     dir + "ground.k3f\";")
                        .c_str());
        // The character's room: its connection, its user look-up, the
        // character with its model, pose and launcher.
        room = new xiotest::Target();
        room->setName("room");
        room->setGroup(1);
        room->setParent(scene, nullptr);
        room->lml("function FindUserByID(id) { if (id == 0) return find(\"hero\"); return null; }");
        room->lml(("<XioTarget name=hero><XioTarget name=selfcharacter/>"
                   "<skinmodel name=body Skeleton=\"" +
                   dir + "hero.k3ske\" SkinCount=1 setSkin=\"" + dir + "hero.k3skn\" Action=\"" + dir +
                   "hero.k3act\"/><modelpose name=pose/><MgrMs name=MgrMs/></XioTarget>")
                      .c_str());
        // The still action holds the hand where it is.
        room->lml("var c = find(\"hero\").find(\"body\").AniCtrl; c.Start();");
        // The projectile class of the game: its body, movement control, hit
        // body and pose; the target type, the activation and the effect
        // manager are the page's.
        window->lml("class PageMs Missilery {"
                    "  acts = 0; lastTarget = -9; inited = 0; cols = 0;"
                    "  lml(\"<PhyBody name=PhyBody><MovControl name=MovControl/><HitBody name=HitBody/></PhyBody>"
                    "<modelpose name=ModelPose/>\");"
                    "  var b = this.find(\"PhyBody\", 1); b.controlmod(this.find(\"ModelPose\", 1)); b.SelfMov(1);"
                    "  b.find(\"MovControl\", 1).moveventto(this);"
                    "  function OnInit(a) { inited = 1; }"
                    "  function OnCollision(kind) { this.cols = this.cols * 10 + kind; }"
                    "  function GetTgtType(q, k) { __Type = 1; return this; }"
                    "  function OnActivate(id, x, y, z) { acts = acts + 1; lastTarget = id; }"
                    "  function GetEffectRenderer() { return window.find(\"fx\", 16); }"
                    "}");
        return true;
    }

    lm3dtest::ModelFolder folder{"mspage"};
    std::string mapPath;
    LM3D_Scene* scene = nullptr;
    xlumo::Controller ctr;
    script::VREFT<xiotest::Target> room, receiver;
    script::VREFT<xiotest::Peer> server, cli;
};

TEST_F(MsPage, AVolleyFliesLandsReportsBurstsAndGoes)
{
    if (!buildPage())
        GTEST_SKIP() << "no OpenGL device here";
    connect();
    Item* hero = room->find("hero", 0);
    ASSERT_NE(hero, nullptr);
    auto* mgr = dynamic_cast<CMgrMs*>(hero->find("MgrMs", 0));
    ASSERT_NE(mgr, nullptr);
    // The character's script: its pose on its model, the launcher on the
    // pose, its body's emitters, the projectiles' settings.
    hero->lml(("var m = find(\"MgrMs\"); var p = find(\"pose\"); p.setmodel(find(\"body\"), \"s\");"
               "m.SetMgrPose(p); m.SETBODYID(20); m.ReloadAllEmitter();"
               "window.find(\"cfg\", 16).Init(\"PageMs\", \"" +
               folder.path.string() + "/\", \"\", 1, 2, 3);")
                  .c_str());
    ASSERT_EQ(mgr->emitterCount(), 1u);
    step(0);
    hero->lml("find(\"MgrMs\").StartEmitter(5, 1, 7, 0);");
    const std::vector<CMissilery*> launched = projectiles(7);
    ASSERT_EQ(launched.size(), 2u) << "one volley of the two launch poses";
    std::vector<script::VREFT<CMissilery>> ms(launched.begin(), launched.end());
    const D3DXVECTOR3 up(0, 1, 0);
    const D3DXVECTOR3 velocity[2] = {D3DXVECTOR3(1, 1, 0) * (kSpeed / std::sqrt(2.0f)),
                                     D3DXVECTOR3(-1, 1, 0) * (kSpeed / std::sqrt(2.0f))};
    // Which is which: by the direction each body was given.
    D3DXVECTOR3 v0(0, 0, 0);
    ms[0]->physics()->IPhy_GetVel(&v0);
    if (v0.x < 0)
        std::swap(ms[0], ms[1]);
    // The first frame creates the bodies' parts; the clock has not moved.
    step(0);

    // Mid-flight: each where its launch and the steps put it, its model
    // there on the frame.
    const int mid = 15;
    for (int i = 0; i < mid; ++i)
        step();
    const Frame flying = shot("mspage_flying");
    for (int k = 0; k < 2; ++k)
    {
        SCOPED_TRACE(k);
        const D3DXVECTOR3 computed = flown(kEmitterAt, velocity[k], mid);
        const D3DXVECTOR3 body = positionOf(ms[k].get());
        EXPECT_NEAR(body.x, computed.x, 0.02f);
        EXPECT_NEAR(body.y, computed.y, 0.02f);
        EXPECT_NEAR(body.z, computed.z, 0.02f);
        EXPECT_GT(body.y, 1.5f) << "still rising";
        const uint32_t got = pixel(flying, computed);
        EXPECT_TRUE(lm3dgltest::Near(got, kArrow, 40)) << std::hex << got;
        EXPECT_EQ(ms[k]->getOwnVar("inited")->to_long(), 1);
    }
    EXPECT_TRUE(lm3dgltest::Near(pixel(flying, kEmitterAt), kBackground, 8)) << "nothing left where they started";

    // Down: the ground's contact activates each once.
    int frames = mid;
    while (frames < 80 && (ms[0]->activationCount() == 0 || ms[1]->activationCount() == 0))
    {
        step();
        ++frames;
    }
    ASSERT_LT(frames, 80) << "both landed";
    // In the step where the computed arc first reaches the ground by the
    // body's radius.
    int down = 0;
    while (flown(kEmitterAt, velocity[0], down).y > 0.1f)
        ++down;
    EXPECT_EQ(frames, down);
    const Frame landed = shot("mspage_landed");
    std::vector<D3DXVECTOR3> restAt;
    for (int k = 0; k < 2; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_EQ(ms[k]->activationCount(), 1);
        EXPECT_EQ(ms[k]->getOwnVar("acts")->to_long(), 1);
        EXPECT_EQ(ms[k]->getOwnVar("lastTarget")->to_long(), 0) << "the scene";
        const D3DXVECTOR3 at = positionOf(ms[k].get());
        EXPECT_NEAR(at.y, 0.1f, 0.03f) << "resting on the ground by its radius";
        EXPECT_GT(std::fabs(at.x), 2.5f);
        EXPECT_FALSE(ms[k]->isDestroyed()) << "its removal delay runs";
        EXPECT_TRUE(ms[k]->isVisible());
        restAt.push_back(at + D3DXVECTOR3(0, 0.25f, 0));
        const uint32_t got = pixel(landed, restAt.back());
        EXPECT_TRUE(lm3dgltest::Near(got, kArrow, 40)) << "lying there: " << std::hex << got;
    }
    // The hit effect of (7, 1): effect 3, where each landed.
    int effect3 = 0;
    for (const PageEffects::Call& c : PageEffects::calls)
        if (c.effect == 3)
        {
            ++effect3;
            EXPECT_NEAR(c.at.y, 0.1f, 0.03f);
        }
    EXPECT_EQ(effect3, 2);
    // The sub-projectiles of type 8 from MsInitPose 6, one each where they
    // landed.
    const std::vector<CMissilery*> subs = projectiles(8);
    ASSERT_EQ(subs.size(), 2u);
    for (CMissilery* sub : subs)
    {
        const D3DXVECTOR3 at = positionOf(sub);
        const float fromImpact =
            std::fmin(std::fabs(at.x - positionOf(ms[0].get()).x), std::fabs(at.x - positionOf(ms[1].get()).x));
        EXPECT_LT(fromImpact, 0.05f) << "from a point of impact";
        EXPECT_LT(at.y, 0.3f);
    }

    // After the removal delay of 60 ms the two are gone; the sparks have
    // landed too, with their fly-end effect.
    for (int i = 0; i < 6; ++i)
        step();
    for (int k = 0; k < 2; ++k)
        EXPECT_TRUE(ms[k]->isDestroyed()) << k;
    const Frame after = shot("mspage_gone");
    EXPECT_TRUE(projectiles(7).empty());
    for (const D3DXVECTOR3& p : restAt)
    {
        const uint32_t got = pixel(after, p);
        EXPECT_TRUE(lm3dgltest::Near(got, kGround, 40)) << "gone from the ground: " << std::hex << got;
    }
    int flyEnd = 0;
    for (const PageEffects::Call& c : PageEffects::calls)
        flyEnd += c.effect == -8;
    EXPECT_EQ(flyEnd, 2) << "the sparks' row (8, 1): effect 0, the fly-end effect of the type";

    // The server heard each scene activation: two of type 7, two of type 8.
    ASSERT_TRUE(xiotest::pumpUntil(ctr, [&] { return triggers().size() == 4; }));
    int type7 = 0;
    for (const std::string& body : triggers())
    {
        ASSERT_EQ(body.size(), 36u);
        int32_t type = 0, target = 0;
        float y = 0;
        std::memcpy(&type, body.data(), 4);
        std::memcpy(&y, body.data() + 12, 4);
        std::memcpy(&target, body.data() + 20, 4);
        type7 += type == 7;
        EXPECT_EQ(target, 0);
        EXPECT_NEAR(y, 0.1f, 0.03f);
    }
    EXPECT_EQ(type7, 2);
}

TEST_F(MsPage, TheThrowPreviewDrawsItsRibbonAlongTheArcUntilDisabled)
{
    if (!buildPage())
        GTEST_SKIP() << "no OpenGL device here";
    // From above, so that the ribbon's width (across the throw, level)
    // faces the camera.
    window->lml("var s = find(\"s\"); s.camera.pos = \"0,8,-4\"; s.camera.dir = \"0,-7,5\";");
    Item* hero = room->find("hero", 0);
    ASSERT_NE(hero, nullptr);
    step(0);
    // The throw of type 7 (speed 5, gravity -10) from the poses of
    // MsInitPose 4, aimed along +z from one unit up: the two arcs rise to
    // -x and +x.
    hero->lml("var m = find(\"MgrMs\"); m.SetTrackEmit(4, 7); built = m.EnableTrack(\"0,1,0\", \"0,0,1\");");
    EXPECT_EQ(varOf(hero, "built"), 1);
    const D3DXVECTOR3 origin(0, 1, 0);
    const D3DXMATRIX f = frameFromDirection(D3DXVECTOR3(0, 0, 1), origin);
    const std::vector<D3DXMATRIX> poses = launchPosesOf(4);
    ASSERT_EQ(poses.size(), 2u);
    std::vector<D3DXVECTOR3> onArc, beside;
    for (const D3DXMATRIX& pose : poses)
    {
        D3DXMATRIX m;
        D3DXMatrixMultiply(&m, &pose, &f);
        const D3DXVECTOR3 u = D3DXVECTOR3(m._11, m._12, m._13) * kSpeed;
        for (float t : {0.15f, 0.3f, 0.45f})
        {
            const D3DXVECTOR3 p = origin + u * t + D3DXVECTOR3(0, 0.5f * kGravity * t * t, 0);
            onArc.push_back(p);
            beside.push_back(p + D3DXVECTOR3(0, 0, 0.3f));
        }
    }
    EXPECT_LT(onArc[0].x * onArc[3].x, 0) << "one arc to each side";

    step();
    const Frame shown = shot("mspage_track");
    for (size_t i = 0; i < onArc.size(); ++i)
    {
        SCOPED_TRACE(i);
        const D3DXVECTOR3 s = Screen(scene, onArc[i]);
        EXPECT_TRUE(NearAround(shown, s, kRibbon)) << s.x << "," << s.y << ": " << std::hex
                                                   << shown.Rgb(UINT(s.x), UINT(s.y));
        const uint32_t side = pixel(shown, beside[i]);
        EXPECT_TRUE(lm3dgltest::Near(side, kGround, 40)) << "beside it: " << std::hex << side;
    }

    hero->lml("find(\"MgrMs\").DisableTrack();");
    step();
    const Frame cleared = shot("mspage_track_cleared");
    for (size_t i = 0; i < onArc.size(); ++i)
    {
        SCOPED_TRACE(i);
        const D3DXVECTOR3 s = Screen(scene, onArc[i]);
        EXPECT_FALSE(NearAround(cleared, s, kRibbon)) << s.x << "," << s.y;
    }
}
} // namespace
