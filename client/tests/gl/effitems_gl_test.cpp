// Effect items drawn for real on the OpenGL back-end, headless, on the
// process clock of the test: a scene with an effect group; a pooled
// AlphaModel given a white quad whose side-settings file fades it from 1 to
// 0 over a second, and a pooled KSParticle bound by EffTools::BindMovable
// to the upper bone of a bending skin model (one unit along the bone's own
// x axis). Frames at 0, 500 and 1000 ms go to PNG for a person to look at;
// probe pixels show the quad opaque, half faded and gone, and the sparks at
// the bone's screen position before and after the bone has turned. Also
// a composed hit effect driven by the group, and a particle object bound
// to a fixed emission point by the scripts' effect tools.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "effdrawn.h"
#include "effect/composeeff.h"
#include "effect/effectgroup.h"
#include "effect/effitems.h"
#include "effect/efftools.h"
#include "effect/subeffect.h"
#include "k3ddevice.h"
#include "k3dparticle.h"
#include "lm3ddev.h"
#include "lm3danictrl.h"
#include "lm3dgleffects.h"
#include "lm3dglpage.h"
#include "lm3dmodelfiles.h"
#include "lm3dscene.h"
#include "lm3dskinfiles.h"
#include "lm3dskinmodel.h"
#include "scripttools/scripttools.h"

namespace
{
using effdrawn::Grey;
using effdrawn::kFadeFx;
using effdrawn::TestTimer;
using lm3dgltest::Bright;
using lm3dgltest::WriteWhite;
using lm3dtest::FrameSpec;

// A 2 x 2 quad at z 0 from x -3 to -1 and y 0 to 2, drawn by the fading
// shader.
FrameSpec Quad(const std::string& shader)
{
    FrameSpec s;
    s.positions = {{-3, 0, 0, -1, 0, 0, -3, 2, 0, -1, 2, 0}};
    s.indices = {0, 2, 1, 1, 2, 3};
    s.subsets = {6};
    s.box = K3Box3{{-3, 0, -0.1f}, {-1, 2, 0.1f}};
    s.uvAndColour = true;
    s.material = [shader](k3d::_SharedMtlAtom& atom, size_t)
    {
        atom.Mtl.Diffuse = {1, 1, 1, 1};
        atom.Mtl.Emissive = {1, 1, 1, 1};
        atom.Mtl.Ambient = {0, 0, 0, 1};
        atom.Mtl.set_DoubleFace(true);
        atom.ShaderFile = shader.c_str();
    };
    return s;
}

class EffItemsDrawn : public lm3dgltest::PageOnOpenGL
{
protected:
    void SetUp() override
    {
        PageOnOpenGL::SetUp();
        static const bool registered = []
        {
            script::ScrivoObject::addClass("AlphaModel", new AlphaModel());
            script::ScrivoObject::addClass("KSParticle", new KSParticle());
            script::ScrivoObject::addClass("KSBlade", new KSBlade());
            script::ScrivoObject::addClass("KS3DSound", new KS3DSound());
            script::ScrivoObject::addClass("EffItemMgr", new EffItemMgr());
            script::ScrivoObject::addClass("EffectGroup", new EffectGroup());
            return true;
        }();
        (void)registered;
        // No effect tables here; the model's own side-settings file is read.
        savedLoad = EffectGroup::sm_nLoadData;
        EffectGroup::sm_nLoadData = 0;
        savedEdit = EffTools::m_iEdit;
        EffTools::m_iEdit = 1;
        saved = Window::CURTIME;
    }
    void TearDown() override
    {
        if (LM3D_Device::GetDevice())
            LM3D_Device::GetDevice()->set_MgrTimer(nullptr);
        PageOnOpenGL::TearDown();
        EffectGroup::sm_nLoadData = savedLoad;
        EffTools::m_iEdit = savedEdit;
        Window::CURTIME = saved;
    }
    // Frames every 25 ms until the clock reads t, the item clock alongside;
    // the frame at t captured.
    ::Frame RunTo(int64_t t, const std::string& name)
    {
        while (now < t)
        {
            now += 25;
            Window::CURTIME = now;
            MoveClock(25);
            if (timer)
                timer->now += 25;
            window->update();
        }
        return FrameAt(now, name);
    }

    lm3dtest::ModelFolder folder{"effitems_gl"};
    lm3dtest::SkinFiles skins;
    int64_t now = 100000;
    TestTimer* timer = nullptr; // the device holds it
    int savedLoad = 1;
    int savedEdit = 0;
    int64_t saved = 0;
};
} // namespace

TEST_F(EffItemsDrawn, TheQuadFadesOutAndTheSparksFollowTheBone)
{
    {
        std::ofstream(folder.Path("fade.fx")) << kFadeFx;
    }
    const std::string quad = folder.Write("quad.k3f", lm3dtest::FrameFile(Quad(folder.Path("fade.fx"))));
    {
        std::ofstream(folder.Path("quad.ini")) << "[effalpha1]\nstart=1\nend=0\nlast=1000\n";
    }
    WriteWhite(folder.Path("white.tga"));
    // Still white sparks, 0.6 wide, living 0.2 s.
    ASSERT_TRUE(lm3dgltest::WriteSparks(folder.Path("sparks.k3p"), folder.Path("white.tga"), 0.2f, 0.6f));
    skins.Write(4);
    Window::CURTIME = now;

    Page("<scene name=s width=200 height=150><skinmodel name=body/><EffectGroup name=g/></scene>");
    if (!Ready())
        GTEST_SKIP() << "no OpenGL device here";
    auto* scene = Named<LM3D_Scene>("s");
    auto* body = Named<LM3D_SkinModel>("body");
    auto* group = Named<EffectGroup>("g");
    ASSERT_TRUE(scene && body && group);
    timer = new TestTimer();
    timer->now = 50000;
    LM3D_Device::GetDevice()->set_MgrTimer(timer);
    timer->Release();
    Run("var s = find(\"s\"); s.camera.pos = \"0,1,10\"; s.camera.dir = \"0,0,-1\"; s.camera.up = "
        "\"0,1,0\";");
    body->set_Skeleton(skins.skeleton.c_str());
    body->set_SkinCount(1);
    body->set_Skin(0, skins.skin.c_str(), true);
    body->set_ActPart(1, skins.bend.c_str());
    body->set_Pos(K3Vector3(2, 0, 0));
    body->get_AniCtrl()->set_Loopes(1);
    body->get_AniCtrl()->Start();

    auto* model = dynamic_cast<AlphaModel*>(EffectGroup::GetAlphaModel(body));
    ASSERT_NE(model, nullptr);
    model->SetAlphaSrc(quad.c_str());
    EffectGroup::ItemOnWork(model);
    ASSERT_EQ(model->GetAlphaTrack().Stages().size(), 1u) << "the side-settings file was read";

    auto* sparks = dynamic_cast<KSParticle*>(EffectGroup::GetParticle(body));
    ASSERT_NE(sparks, nullptr);
    sparks->SetAlphaSrc(folder.Path("sparks.k3p").c_str());
    EffectGroup::ItemOnWork(sparks);
    SubEffBindInfo bind;
    bind.iFound = 1;
    bind.bEnable = 1;
    bind.sBone = "upper";
    // The bone control's extra matrix: one unit along the bone's own x.
    bind.sBone2 = "1,0,0,0, 0,1,0,0, 0,0,1,0, 1,0,0,1";
    bind.iType = 1;
    bind.iPart = -1;
    K3Matrix4 offset = K3Matrix4::IDENTITY;
    ASSERT_EQ(EffTools::BindMovable(sparks, 1, offset, body, &bind), 1);
    ASSERT_NE(sparks->get_Location(), nullptr);

    const D3DXVECTOR3 onQuad(-2, 1, 0);
    const D3DXVECTOR3 straight(3, 1, 0); // the joint (2, 1, 0) plus the bone's x axis
    const D3DXVECTOR3 bent(2, 2, 0);     // after the quarter turn about z

    const ::Frame start = RunTo(100025, "effitems_fade_0ms");
    EXPECT_TRUE(Bright(At(start, scene, onQuad))) << std::hex << At(start, scene, onQuad) << ": opaque";
    EXPECT_TRUE(Bright(At(start, scene, straight)))
        << std::hex << At(start, scene, straight) << ": the sparks";
    EXPECT_FALSE(Bright(At(start, scene, bent))) << std::hex << At(start, scene, bent);

    const ::Frame half = RunTo(100500, "effitems_fade_500ms");
    // Half the colour at half the alpha over the dark background.
    const int mid = Grey(At(half, scene, onQuad));
    EXPECT_GT(mid, 60) << std::hex << At(half, scene, onQuad) << ": half faded";
    EXPECT_LT(mid, 120) << std::hex << At(half, scene, onQuad);

    const ::Frame end = RunTo(101000, "effitems_fade_1000ms");
    EXPECT_LT(Grey(At(end, scene, onQuad)), 48) << std::hex << At(end, scene, onQuad) << ": gone";
    EXPECT_TRUE(Bright(At(end, scene, bent)))
        << std::hex << At(end, scene, bent) << ": the sparks moved with the bone";
    EXPECT_FALSE(Bright(At(end, scene, straight))) << std::hex << At(end, scene, straight);
}

// A hit effect as the effect classes show it: a composed effect whose fading
// quad follows the upper bone of the bending body (its position, not its
// turn), and a particle sub-effect at the hit point living a second; both
// owned by the effect group, which drives them each frame. Frames at 0, 500
// and 1100 ms go to PNG; probe pixels show the quad at the bone, its fade,
// and nothing left once the effect's life has passed, every pooled item out
// of work again.
TEST_F(EffItemsDrawn, AHitEffectFadesAtTheBoneAndLeavesNothingAfterItsLife)
{
    {
        std::ofstream(folder.Path("fade.fx")) << kFadeFx;
    }
    folder.Write("quad.k3f", lm3dtest::FrameFile(Quad(folder.Path("fade.fx"))));
    {
        std::ofstream(folder.Path("quad.ini")) << "[effalpha1]\nstart=1\nend=0\nlast=1000\n";
        std::ofstream(folder.Path("bonefade.ini")) << "[eff1]\nsrc=quad.k3f\nstart=0\nlast=1000\n";
    }
    WriteWhite(folder.Path("white.tga"));
    ASSERT_TRUE(lm3dgltest::WriteSparks(folder.Path("sparks.k3p"), folder.Path("white.tga"), 0.2f, 0.6f));
    skins.Write(4);
    Window::CURTIME = now;

    Page("<scene name=s width=200 height=150><skinmodel name=body/><EffectGroup name=g/></scene>");
    if (!Ready())
        GTEST_SKIP() << "no OpenGL device here";
    auto* scene = Named<LM3D_Scene>("s");
    auto* body = Named<LM3D_SkinModel>("body");
    auto* group = Named<EffectGroup>("g");
    ASSERT_TRUE(scene && body && group);
    timer = new TestTimer();
    timer->now = 50000;
    LM3D_Device::GetDevice()->set_MgrTimer(timer);
    timer->Release();
    Run("var s = find(\"s\"); s.camera.pos = \"0,1,10\"; s.camera.dir = \"0,0,-1\"; s.camera.up = "
        "\"0,1,0\";");
    body->set_Skeleton(skins.skeleton.c_str());
    body->set_SkinCount(1);
    body->set_Skin(0, skins.skin.c_str(), true);
    body->set_ActPart(1, skins.bend.c_str());
    body->set_Pos(K3Vector3(2, 0, 0));
    body->get_AniCtrl()->set_Loopes(1);
    body->get_AniCtrl()->Start();

    // The quad on the bone: its corner (-3, 0) to (-1, 2) moves with the
    // joint at (2, 1, 0).
    SubEffBindInfo bind;
    bind.iFound = 1;
    bind.bEnable = 1;
    bind.sBone = "upper";
    bind.iType = 1;
    auto* composed = new ComposeEff(group, body);
    const std::string dir = folder.path.string() + "/";
    ASSERT_TRUE(composed->Init("bonefade.ini", dir.c_str(), nullptr, &bind, body, nullptr, 15000));

    // The sparks at the hit point.
    const D3DXVECTOR3 hit(-2, 0.5f, 0);
    SubEffMainInfo main;
    main.iFound = 1;
    main.sFile = "sparks.k3p";
    main.sKind = "particle";
    main.iLife = 1000;
    auto* sparks = new SubEffect(group, body);
    EffTransInfo transform;
    transform.vPos = K3Vector3(hit.x, hit.y, hit.z);
    ASSERT_TRUE(sparks->CreateByData(15000, &main, -1, -1, body, dir.c_str(), transform, 2, HeldSoundMgr(), 1,
                                     0, 1.0f, 1.0f, 1));

    const D3DXVECTOR3 onQuad(0, 2, 0);
    const ::Frame start = RunTo(100025, "effplay_hit_0ms");
    EXPECT_TRUE(Bright(At(start, scene, onQuad)))
        << std::hex << At(start, scene, onQuad) << ": the quad at the bone";
    EXPECT_TRUE(Bright(At(start, scene, hit))) << std::hex << At(start, scene, hit) << ": the sparks";
    EXPECT_EQ(group->GetUsers().size(), 2u);

    const ::Frame half = RunTo(100500, "effplay_hit_500ms");
    const int mid = Grey(At(half, scene, onQuad));
    EXPECT_GT(mid, 60) << std::hex << At(half, scene, onQuad) << ": half faded";
    EXPECT_LT(mid, 120) << std::hex << At(half, scene, onQuad);

    const ::Frame end = RunTo(101100, "effplay_hit_1100ms");
    EXPECT_LT(Grey(At(end, scene, onQuad)), 48) << std::hex << At(end, scene, onQuad) << ": the quad is gone";
    EXPECT_LT(Grey(At(end, scene, hit)), 48) << std::hex << At(end, scene, hit) << ": the sparks are gone";
    // The sub-effect went by itself; the composed effect waits for its
    // owner, its elements gone.
    ASSERT_EQ(group->GetUsers().size(), 1u);
    EXPECT_TRUE(composed->GetUsers().empty());
    for (int p = 0; p < EffectGroup::kPools; ++p)
        for (EffItemInterface* item : group->GetPool(EffectGroup::Pool(p))->Items())
            EXPECT_FALSE(item->IsWorking()) << "pool " << p;
    delete composed;
}

// The scripts' fixed emission point drawn: a pooled particle object at the
// origin bound through ScriptTools' BindParticleTest to (0, 1, 0). The
// sparks show at the point's screen position, not at the object's own
// place, and the background elsewhere; the frame goes to PNG.
TEST_F(EffItemsDrawn, ParticlesBoundToAFixedPointShowThereAndNotAtTheirObject)
{
    WriteWhite(folder.Path("white.tga"));
    ASSERT_TRUE(lm3dgltest::WriteSparks(folder.Path("sparks.k3p"), folder.Path("white.tga"), 0.2f, 0.6f));
    Window::CURTIME = now;
    static const bool registered = []
    {
        script::ScrivoObject::addClass("ScriptTools", new ScriptTools());
        return true;
    }();
    (void)registered;

    Page("<scene name=s width=200 height=150><skinmodel name=body/><EffectGroup name=g/></scene>");
    if (!Ready())
        GTEST_SKIP() << "no OpenGL device here";
    auto* scene = Named<LM3D_Scene>("s");
    auto* body = Named<LM3D_SkinModel>("body");
    ASSERT_TRUE(scene && body);
    timer = new TestTimer();
    timer->now = 50000;
    LM3D_Device::GetDevice()->set_MgrTimer(timer);
    timer->Release();
    Run("var s = find(\"s\"); s.camera.pos = \"0,1,10\"; s.camera.dir = \"0,0,-1\"; s.camera.up = "
        "\"0,1,0\";");

    auto* sparks = dynamic_cast<KSParticle*>(EffectGroup::GetParticle(body));
    ASSERT_NE(sparks, nullptr);
    sparks->SetAlphaSrc(folder.Path("sparks.k3p").c_str());
    EffectGroup::ItemOnWork(sparks);
    window->setVar("p", sparks);
    Run("tools = new ScriptTools; tools.BindParticleTest(p, 0, 1, 0);");
    ASSERT_NE(sparks->get_Location(), nullptr);

    const D3DXVECTOR3 point(0, 1, 0);
    const D3DXVECTOR3 own(0, 0, 0);
    const D3DXVECTOR3 away(2.5f, -1, 0);
    const ::Frame f = RunTo(100200, "effplay_fixedpoint");
    EXPECT_TRUE(Bright(At(f, scene, point)))
        << std::hex << At(f, scene, point) << ": the sparks at the point";
    EXPECT_LT(Grey(At(f, scene, own)), 48) << std::hex << At(f, scene, own) << ": nothing at the object";
    EXPECT_LT(Grey(At(f, scene, away)), 48) << std::hex << At(f, scene, away) << ": background";
    Run("tools = 0; p = 0;");
}
