// Scenes on the null device: the movables created under a scene enter its
// octree or its script-drawn list, one frame's passes in their order, the
// stereo eyes, the post effect's clear colour and size, picking on
// render-ables of known triangles, the shadow properties, split distances
// and cascades, and the adapter test at creation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "k3dpick.h"
#include "k3dsoftparticle.h"
#include "k3dstate.h"
#include "lm3dcamera.h"
#include "lm3dlight.h"
#include "lm3drenderable.h"
#include "lm3dscene.h"
#include "lm3dtestwindow.h"
#include "pickfixture.h"
#include "scriptvalue.h"

namespace
{
// One log shared by renders and submitted draws, so their order against each other can be checked.
// It only grows until Start or a test clears it. Draw entries begin with "draw" and Passes filters
// on that, so a recorder's name must not begin that way.
std::vector<std::string> g_passes;

// A drawn atom: its name when the pipe submits it.
class NamedAtom : public k3d::_RenderAtom
{
public:
    explicit NamedAtom(std::string name) : m_name(std::move(name)) {}
    void Draw(k3d::_Device*, k3d::_RenderPipe*) override { g_passes.push_back("draw " + m_name); }
    void DrawEx(k3d::_Device*, k3d::_RenderPipe*, DWORD, DWORD) override
    {
        g_passes.push_back("drawex " + m_name);
    }
    std::string m_name;
};

// A movable that notes every render with the pass mask (and "shadow" while
// casters are drawn into a target) and queues one atom into the pipe.
class Recorder : public LM3D_Movable
{
public:
    // The number noted is the mask the pass asked for, not the movable's own group: a caster of
    // group 0x10 shows up as "caster 48", because its pass asks for 0x30.
    int OnRender(k3d::_Device* device, unsigned long mask, int, k3d::_LightList&) override
    {
        std::string line = name + " " + std::to_string(mask);
        if (LM3D_Scene::g_bRenderShadow)
            line += " shadow";
        g_passes.push_back(line);
        // The atom is only queued here. Its "draw" or "drawex" entry comes when the pipe submits
        // it, which tells a movable that was merely visited from one that reached the device.
        if (k3d::_RenderPipe* pipe = device->GetStateMachine()->get_RenderPipe())
            pipe->Add(new NamedAtom(name));
        return 1;
    }
    const K3RadiusBox3& get_BoundBox() const override { return K3RadiusBox3::IDENTITY; }
    std::string name;
};

// A render-able whose engine object is a mesh of known triangles.
class MeshRenderAble : public LM3D_RenderAble
{
public:
    // Null until the test sets the model, so a test has to do that before it picks.
    k3d::_RenderAble* GetRenderAble() override { return model.get(); }
    const K3RadiusBox3& get_BoundBox() const override { return box; }
    REF<k3dtest::PickModel> model;
    K3RadiusBox3 box = K3RadiusBox3::IDENTITY;
};

// Notes the camera at each world pass.
class EyeScene : public LM3D_Scene
{
public:
    // The camera and the device values are noted before the base paints, so they are what the
    // caller set up for this pass. A stereo frame leaves one entry per eye in each vector, at the
    // same index.
    void _paint(Graphics* g) override
    {
        k3d::_Camera* eye = get_Camera()->get_Eye();
        k3d::_Device* d = LM3D_Device::GetDevice();
        eyes.push_back(eye->m_vEye);
        ats.push_back(eye->m_vLookAt);
        current.push_back(d->GetStateMachine()->get_Camera() == eye);
        // The first three float slots carry the eye's colour mask as red, green, blue; StereoTwo
        // checks them.
        tmp.push_back({d->get_TmpFloat(0), d->get_TmpFloat(1), d->get_TmpFloat(2)});
        LM3D_Scene::_paint(g);
    }
    std::vector<K3Vector3> eyes, ats;
    std::vector<bool> current;
    std::vector<std::vector<float>> tmp;
};

// Opens a 640 x 480 window with its device for each test and deletes the scenes made in it. Tests
// build movables with Under or Record, call Paint, then compare g_passes or Passes with the order
// they expect.
class Scenes : public lm3dtest::DeviceWindow
{
protected:
    void SetUp() override { Start(); }
    // The log is cleared after Open, so nothing noted while the window opens counts. A failed
    // ASSERT here ends only this helper, not the test body.
    void Start(int stereo = -1)
    {
        Open(640, 480, stereo);
        ASSERT_NE(LM3D_Device::GetDevice(), nullptr);
        g_passes.clear();
    }
    // Also called from inside a test that opens several devices, so it has to stand being run
    // again: engine and window are checked, and the scene list is emptied. The static shadow
    // switches outlive the device and would otherwise leak into the next test.
    void TearDown() override
    {
        LM3D_Scene::g_bRenderShadowPlayer = true;
        LM3D_Scene::g_bRenderShadowSecond = false;
        if (engine())
            engine()->m_bSoftParticle = 0;
        // The script variables go first, since MakeScene stored each scene in one and they should
        // not outlast the scenes deleted below.
        if (window)
            window->_tidyVar();
        for (Item* s : scenes)
            s->del();
        scenes.clear();
        lm3dtest::DeviceWindow::TearDown();
    }
    k3d::_Device* engine() { return LM3D_Device::GetDevice(); }
    // The scene is known to the scripts by the variable's name, which is why the texts given to
    // Run speak of "s". A second scene under the same name would take over that variable.
    template <class S = LM3D_Scene> S* MakeScene(const char* var = "s")
    {
        S* s = new S();
        s->setParent(window.get(), nullptr);
        s->OnCreat();
        s->setSize(640, 480);
        window->setVar(var, s);
        scenes.push_back(s);
        return s;
    }
    // The parent is set before OnCreat, so the movable can find its scene from there. The fixture
    // keeps no list of these; only scenes are deleted in TearDown.
    template <class T> T* Under(Item* parent)
    {
        T* m = new T();
        m->setParent(parent, nullptr);
        m->OnCreat();
        return m;
    }
    // Puts the recorder on the z axis, by default 10 ahead of a camera at the origin looking along
    // +z. The closing update applies the position and group set just before it.
    Recorder* Record(Item* parent, const char* name, uint32_t group, float z = 10)
    {
        auto* r = Under<Recorder>(parent);
        r->name = name;
        r->set_GroupType(group);
        r->set_Pos(K3Vector3(0, 0, z));
        r->update();
        return r;
    }
    // The world passes of one painted frame, without the atoms' draws.
    std::vector<std::string> Passes()
    {
        std::vector<std::string> out;
        // A position of 0 from rfind means the entry starts with "draw", which drops both the
        // "draw" and the "drawex" entries.
        for (const std::string& p : g_passes)
            if (p.rfind("draw", 0) != 0)
                out.push_back(p);
        return out;
    }
    void Run(const char* text) { window->scripttxt(text); }
    VREF Var(const char* name) { return window->getOwnVar(name); }

    std::vector<Item*> scenes;
};

// Having a node is not enough: a movable outside the octree may still have one, but without an
// owner.
bool InOctree(LM3D_Movable* m)
{
    return m->get_Node() && m->get_Node()->ownerNode != nullptr;
}
} // namespace

TEST_F(Scenes, MovablesGoToTheOctreeAndScriptDrawnOnesToTheListWhichIsNeverCulled)
{
    LM3D_Scene* s = MakeScene();
    auto* plain = Record(s, "plain", 2);
    auto* scripted = Record(s, "scripted", 2, -50); // behind the eye
    scripted->set_ScrObj(true);
    EXPECT_TRUE(InOctree(plain));
    EXPECT_FALSE(InOctree(scripted));
    ASSERT_EQ(s->get_ScrObjs().size(), 1u);
    EXPECT_EQ(s->get_ScrObjs()[0], scripted);

    Paint();
    const std::vector<std::string> passes = Passes();
    // Script-drawn objects are rendered with mask 1 whatever their group, here 2. That the entry
    // is there at all, from 50 behind the eye, shows the list is not culled.
    EXPECT_NE(std::find(passes.begin(), passes.end(), "scripted 1"), passes.end());
    EXPECT_NE(std::find(passes.begin(), passes.end(), "plain 2"), passes.end());
    // Its atom was submitted with the script-drawn objects.
    EXPECT_NE(std::find(g_passes.begin(), g_passes.end(), "draw scripted"), g_passes.end());

    scripted->set_ScrObj(false);
    EXPECT_TRUE(s->get_ScrObjs().empty());
    EXPECT_TRUE(InOctree(scripted));
    plain->del();
    EXPECT_FALSE(plain->get_Node() && plain->get_Node()->ownerNode);
    EXPECT_EQ(GetCameraFromItem(scripted), s->get_Camera());
}

TEST_F(Scenes, AFramePaintsSoftParticlesGroupTwoShadowsGroupsOneAndEightThenScriptObjects)
{
    engine()->m_bSoftParticle = 1;
    LM3D_Scene* s = MakeScene();
    ASSERT_EQ(s->InitShadow(64, 0), 1);
    Record(s, "sky", 2);
    Record(s, "house", 1);
    Record(s, "lamp", 8);
    Record(s, "ground", 0x40);
    auto* caster = Record(s, "caster", 0x10);
    // Both flags are set by hand to put the caster in the first cascade's pass.
    caster->m_bInShadowRange = true;
    caster->m_bFirstCascadeOnly = true;
    auto* light = Under<LM3D_Lighting>(s);
    light->CreatePointLight(K3Vector3(0, 20, 10), 100);
    auto* scripted = Record(s, "script", 2);
    scripted->set_ScrObj(true);

    s->update(); // the octree places what moved
    Paint();
    // Mask 7 is 1 | 2 | 4, so the first pass takes the house (1) and the sky (2) but not the lamp
    // (8). Mask 48 is 0x30 and takes the caster of 0x10, once when it is collected and once when
    // it is drawn into the shadow target. Mask 64 takes the ground of 0x40, which receives.
    const std::vector<std::string> want = {
        "house 7", "sky 7",          // the soft-particle map (octree order sorted below)
        "sky 2",                     // group 2
        "caster 48", "caster 48 shadow", "ground 64", // the first cascade
        "house 1", "lamp 8", "script 1",
    };
    // Only the first two entries are sorted, as both belong to one pass whose order depends on the
    // octree. From the third on the order is part of the check. The size check keeps begin() + 2
    // inside the vector.
    std::vector<std::string> got = Passes();
    ASSERT_GE(got.size(), 2u);
    std::sort(got.begin(), got.begin() + 2);
    EXPECT_EQ(got, want);
    // The receivers went through the shadow pass with an effect.
    EXPECT_NE(std::find(g_passes.begin(), g_passes.end(), "drawex ground"), g_passes.end());
    EXPECT_FALSE(LM3D_Scene::g_bRenderShadow);
    EXPECT_EQ(LM3D_Scene::sm_pCurrentShadowBox, nullptr);
}

TEST_F(Scenes, WithoutALightOrWithoutAProjectorNoShadowIsSampled)
{
    LM3D_Scene* s = MakeScene();
    Record(s, "ground", 0x40);
    auto* caster = Record(s, "caster", 0x10);
    caster->m_bInShadowRange = true;
    caster->m_bFirstCascadeOnly = true;
    Paint();
    // Groups 0x40 and 0x10 lie outside the masks 1, 2 and 8 of the ordinary passes, so without a
    // shadow pass neither object is rendered at all.
    EXPECT_EQ(Passes(), std::vector<std::string>{}) << "no projector: no shadow pass";

    ASSERT_EQ(s->InitShadow(64, 0), 1);
    LM3D_EyeProj* eye = GetEyeProjFromItem(s);
    ASSERT_NE(eye, nullptr);
    // Planes and matrix are noted before the paint, because the shadow pass works on the view's
    // projection and has to hand it back unchanged even when no light is found.
    eye->set_Near(2);
    eye->set_Far(500);
    const K3Matrix4 before = eye->get_ProjMatrix();
    g_passes.clear();
    Paint();
    // Collected, but no light: neither sampled nor received.
    EXPECT_EQ(Passes(), std::vector<std::string>{"caster 48"});
    EXPECT_FLOAT_EQ(eye->get_Near(), 2);
    EXPECT_FLOAT_EQ(eye->get_Far(), 500);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ((&eye->get_ProjMatrix()._11)[i], (&before._11)[i]);
}

TEST_F(Scenes, ShadowPropertiesWorkOnTheProjectorAndRefuseHeightsOfZeroOrLess)
{
    LM3D_Scene* s = MakeScene();
    // Without a projector the getters answer 0 and the height that is set goes nowhere.
    Run("h0 = s.ShadowHeight; c0 = s.ShadowColor; s.ShadowHeight = 100;");
    EXPECT_EQ(Var("h0")->to_double(), 0.0) << "no projector";
    EXPECT_EQ(Var("c0")->to_long(), 0);
    EXPECT_EQ(s->get_ShadowHeight(), 0.0f);

    ASSERT_EQ(s->InitShadow(64, 3), 1);
    Run("c = s.ShadowColor; m = s.ShadowSmooth; s.ShadowHeight = 100; h = s.ShadowHeight; ce = s.ShadowCenter;");
    EXPECT_EQ(Var("c")->to_long(), 0x00CCCCCC);
    EXPECT_EQ(Var("m")->to_long(), 3);
    // A reference, so the later checks read the projector's current values. With height 100 and
    // centre 0, x is centre - height / 2 = -50, y is 1 / height = 0.01 and z is the height. Moving
    // the centre to 10 gives x = 10 - 50 = -40.
    const D3DXVECTOR4& a = s->get_ShadowProject()->m_vShadowParamA;
    EXPECT_FLOAT_EQ(a.x, -50);
    EXPECT_FLOAT_EQ(a.y, 0.01f);
    EXPECT_FLOAT_EQ(a.z, 100);
    EXPECT_FLOAT_EQ(a.w, 0);
    EXPECT_DOUBLE_EQ(Var("h")->to_double(), 100);
    EXPECT_DOUBLE_EQ(Var("ce")->to_double(), 0);

    // The setter hands back the value it was given even when it refuses it, so the return value
    // does not tell whether the height was taken; the parameters do.
    for (float bad : {0.0f, -5.0f})
    {
        EXPECT_EQ(s->set_ShadowHeight(bad), bad);
        EXPECT_FLOAT_EQ(a.x, -50);
        EXPECT_FLOAT_EQ(a.y, 0.01f);
        EXPECT_FLOAT_EQ(a.z, 100);
    }
    Run("s.ShadowCenter = 10; s.ShadowColor = 0x80FF0000; s.FixAtiBug = 1;");
    EXPECT_FLOAT_EQ(a.x, -40);
    EXPECT_EQ(s->get_ShadowColor(), 0x80FF0000u);
    EXPECT_EQ(s->get_ShadowProject()->m_bAtiDepth, 1);

    auto* light = Under<LM3D_Lighting>(s);
    window->setVar("l", light);
    Run("s.ShadowLight = l; a = s.ShadowLight;");
    EXPECT_EQ(s->get_ShadowLight(), light);
    // A value that is no light clears the property instead of keeping the old light.
    Run("s.ShadowLight = 5;");
    EXPECT_EQ(s->get_ShadowLight(), nullptr);
}

TEST(SceneCarve, SplitDistancesMeanTheLogarithmicAndUniformSplits)
{
    struct Row
    {
        float n, f;
        int i, count;
        float want;
    };
    // For near 1, far 100 and split 1 of 2, the logarithmic split is 1 * 100^(1/2) = 10 and the
    // uniform one 1 + 99 / 2 = 50.5; their mean is 30.25. Split 0 gives near and the last gives
    // far. An index outside 0 to count, a count of 0 or less, or a near plane of 0 or less gives
    // 0.
    const Row rows[] = {
        {1, 100, 1, 2, 30.25f}, {1, 100, 0, 2, 1.0f},  {1, 100, 2, 2, 100.0f}, {1, 100, 3, 2, 0.0f},
        {1, 100, -1, 2, 0.0f},  {1, 100, 0, 0, 0.0f},  {1, 100, 1, -2, 0.0f},  {0, 100, 1, 2, 0.0f},
        {-1, 100, 1, 2, 0.0f},
    };
    for (const Row& r : rows)
        EXPECT_FLOAT_EQ(LM3D_Scene::getCarveValues(r.n, r.f, r.i, r.count), r.want)
            << r.n << " " << r.f << " " << r.i << " " << r.count;
}

TEST_F(Scenes, PickingFineAnswersTheNearestMeshHitAndCoarseTheNearestBox)
{
    LM3D_Scene* s = MakeScene();
    auto make = [&](float z)
    {
        auto* r = Under<MeshRenderAble>(s);
        r->model = REF<k3dtest::PickModel>(
            new k3dtest::PickModel(*engine(), {k3dtest::Quad(-1, -1, 1, 1, 0)}));
        r->set_Pos(K3Vector3(0, 0, z));
        r->update();
        return r;
    };
    auto* far = make(10);
    auto* nearer = make(5);
    // A box in the way whose mesh lies off the line.
    auto* off = make(2);
    off->model = REF<k3dtest::PickModel>(new k3dtest::PickModel(*engine(), {k3dtest::Quad(3, 3, 4, 4, 0)}));
    // Placed at z = 2, this box spans z 1 to 3 and the line enters it before the others. The
    // coarse pick therefore answers it, while the fine pick passes it by, as its quad covers only
    // 3 to 4 in x and y.
    off->box.min = K3Vector3(-5, -5, -1);
    off->box.max = K3Vector3(5, 5, 1);
    off->update();

    K3Line3 line;
    line.origin = K3Vector3(0, 0, -1);
    line.direction = K3Vector3(0, 0, 1);
    EXPECT_EQ(s->PickupObject(line, 0xFFFFFFFF, 0xFFFFFFFF, 0), nearer);
    EXPECT_EQ(s->PickupObject(line, 0xFFFFFFFF, 0xFFFFFFFF, 1), off);
    std::vector<LM3D_Movable*> along;
    s->PickupObjectes(line, along, 0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_EQ(along.size(), 3u);

    nearer->set_Pos(K3Vector3(50, 0, 5));
    nearer->update();
    // The scene's update lets the octree follow the move before the next pick.
    s->update();
    EXPECT_EQ(s->PickupObject(line, 0xFFFFFFFF, 0xFFFFFFFF, 0), far);
    // Group masks filter.
    EXPECT_EQ(s->PickupObject(line, 0x40, 0xFFFFFFFF, 0), nullptr);

    K3Line3 miss;
    // At x 0.5 and y 4.5 the line crosses the wide box of ±5 but misses its quad, so the fine pick
    // must not fall back on the box.
    miss.origin = K3Vector3(0.5f, 4.5f, -1);
    miss.direction = K3Vector3(0, 0, 1);
    EXPECT_EQ(s->PickupObject(miss, 0xFFFFFFFF, 0xFFFFFFFF, 0), nullptr) << "boxes but no mesh";

    K3Box3 box;
    box.min = K3Vector3(-1, -1, 9);
    box.max = K3Vector3(1, 1, 11);
    std::vector<LM3D_Movable*> inside;
    s->SelectObjectes(box, inside, 0xFFFFFFFF, 0xFFFFFFFF);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0], far);
}

TEST_F(Scenes, ThePickupRayGoesThroughTheViewportPoint)
{
    LM3D_Scene* s = MakeScene();
    k3d::_EyeProjInfo proj(engine());
    // A 90 degree view of 200 x 100, so pixel (100, 50) is the centre and has to give the camera's
    // own front, here +x.
    proj.MakePerspective(1.5707963f, 200, 100, 1, 100);
    D3DVIEWPORT9 vp{0, 0, 200, 100, 0, 1};
    k3d::_Camera* eye = s->get_Camera()->get_Eye();
    eye->SetPosFrontUp(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0), 1.0f, 1);
    const K3Line3 centre = LM3D_GetPickupRay(proj, vp, *eye, 100, 50);
    EXPECT_NEAR(centre.origin.x, 1, 1e-5);
    EXPECT_NEAR(centre.origin.y, 2, 1e-5);
    EXPECT_NEAR(centre.origin.z, 3, 1e-5);
    EXPECT_NEAR(centre.direction.x, 1, 1e-5);
    EXPECT_NEAR(centre.direction.y, 0, 1e-5);
    EXPECT_NEAR(centre.direction.z, 0, 1e-5);
    // The top edge: up by 1 / projection[1][1].
    const K3Line3 top = LM3D_GetPickupRay(proj, vp, *eye, 100, 0);
    // The direction is not normalised: its part along the front stays 1, and the part upwards is
    // tan(45°) = 1.
    EXPECT_NEAR(top.direction.y, 1.0f / proj.m_matProj._22, 1e-5);
    EXPECT_NEAR(top.direction.x, 1, 1e-5);
}

TEST_F(Scenes, TheClearColourTakesTheRuntimeColourUnlessNoAndTheEffectKeepsItsSizeAtZero)
{
    LM3D_Scene* s = MakeScene();
    Run("s.bgcolor = \"red\";");
    EXPECT_EQ(s->get_PostEffect(), nullptr) << "no effect: nothing to colour";
    Run("s.EnablePostRenderEff = 1; e = s.EnablePostRenderEff; s.bgcolor = \"red\";");
    EXPECT_EQ(Var("e")->to_long(), 1);
    ASSERT_NE(s->get_PostEffect(), nullptr);
    DWORD colour = 0;
    EXPECT_TRUE(s->get_PostEffect()->get_ClearColor(colour));
    EXPECT_EQ(colour, 0x000000FFu) << "the runtime's red lands in the blue byte";
    // "no" in either case, and a call without an argument, leave the colour set before.
    for (const char* no : {"s.bgcolor = \"no\";", "s.bgcolor(\"NO\");", "s.bgcolor();"})
    {
        Run(no);
        s->get_PostEffect()->get_ClearColor(colour);
        EXPECT_EQ(colour, 0x000000FFu) << no;
    }

    k3d::_RenderTexture* rt = s->get_PostEffect()->GetSceneRT();
    ASSERT_NE(rt, nullptr);
    int w = 320, h = 200;
    s->OnSize(w, h);
    // The target is fetched anew after each OnSize, so the check does not depend on the pointer
    // taken above outliving a resize.
    EXPECT_EQ(s->get_PostEffect()->GetSceneRT()->m_d3dpp.BackBufferWidth, 320u);
    w = 0, h = 0;
    s->OnSize(w, h);
    EXPECT_EQ(s->get_PostEffect()->GetSceneRT()->m_d3dpp.BackBufferWidth, 320u);

    Run("s.SetTmpFloat(3, 0.5); s.SetTmpFloat(32, 9); s.SetTmpFloat(-1, 9); s.SetTmpInt(4, 7);");
    EXPECT_FLOAT_EQ(engine()->get_TmpFloat(3), 0.5f);
    EXPECT_FLOAT_EQ(engine()->get_TmpInt(4), 7.0f);
    Run("s.EnablePostRenderEff = 0;");
    EXPECT_EQ(s->get_PostEffect(), nullptr);
}

TEST_F(Scenes, ScriptPropertiesReadBackAndTheDepthBlurValuesHoldOnlyWhilePainting)
{
    LM3D_Scene* s = MakeScene<EyeScene>();
    Run("s.FogEnable = 1; s.DebugRender = 4; s.fdepth = 7; s.MaxBlur = 2.75; s.BlurNear = 3.5;"
        "s.EnableDepthBlur = 1; s.ScrExp = 1.5;"
        "f = s.FogEnable; d = s.DebugRender; x = s.fdepth; e = s.ScrExp;");
    EXPECT_EQ(Var("f")->to_long(), 1);
    EXPECT_EQ(Var("d")->to_long(), 4);
    EXPECT_EQ(Var("x")->to_long(), 7);
    EXPECT_DOUBLE_EQ(Var("e")->to_double(), 1.5);
    EXPECT_FLOAT_EQ(s->m_fMaxBlur, 2.0f) << "the integer part";
    EXPECT_EQ(s->m_bEnableDepthBlur, 1);

    // A value no script set: the probe must see the scene's 3.5 during the paint, and 42 must be
    // back afterwards.
    engine()->m_fBlurNear = 42;
    struct Probe : Recorder
    {
        int OnRender(k3d::_Device* device, unsigned long mask, int clip, k3d::_LightList& l) override
        {
            seen = device->m_fBlurNear;
            return Recorder::OnRender(device, mask, clip, l);
        }
        float seen = 0;
    };
    auto* p = Under<Probe>(s);
    p->set_Pos(K3Vector3(0, 0, 10));
    p->update();
    Paint();
    EXPECT_FLOAT_EQ(p->seen, 3.5f);
    EXPECT_FLOAT_EQ(engine()->m_fBlurNear, 42.0f);
}

TEST_F(Scenes, AnAtiAdapterSetsTheFixFlagAtCreation)
{
    struct Row
    {
        const char* description;
        const char* driver;
        int want;
    };
    // Either text may decide, in upper or lower case. "x" and "Orvane" match nothing, so each row
    // tests the other field alone.
    const Row rows[] = {
        {"ATI Mobility X1600", "x", 1}, {"AMD Radeon HD", "x", 1}, {"radeon r600", "x", 1},
        {"Orvane", "atikmdag", 1},      {"Orvane", "Atidrv", 1},   {"NVIDIA GeForce", "nvd3dum", 0},
    };
    for (const Row& r : rows)
    {
        // The device made by SetUp, or by the row before, has to go first, as the flag comes from
        // the adapter found when the device is created. For the same reason the adapters are
        // replaced before INITD3D.
        TearDown();
        D3D9AdapterDescription d = D3D9NullDefaultAdapters();
        std::snprintf(d.adapters[0].identifier.Description, sizeof d.adapters[0].identifier.Description, "%s",
                      r.description);
        std::snprintf(d.adapters[0].identifier.Driver, sizeof d.adapters[0].identifier.Driver, "%s", r.driver);
        Open(640, 480, -1, 0, false);
        D3D9NullSetAdapters(d);
        LM3D_Device::INITD3D(first.get());
        LM3D_Scene* s = MakeScene();
        EXPECT_EQ(s->get_FixAtiBug(), r.want) << r.description << " " << r.driver;
    }
}

class StereoOne : public Scenes
{
protected:
    void SetUp() override { Start(1); }
};

class StereoTwo : public Scenes
{
protected:
    void SetUp() override { Start(2); }
};

TEST_F(StereoOne, EachEyeStandsBesideTheCameraLookingAtTheFocusThenTheCameraIsRestored)
{
    surround->EyeDistance = 6.5f;
    surround->FocusDistance = 10;
    auto* s = MakeScene<EyeScene>();
    Paint();
    ASSERT_EQ(s->eyes.size(), 2u);
    // Each eye moves half the eye distance sideways, scaled down by 100: 6.5 / 2 / 100 = 0.0325,
    // the first eye towards -x. Both look at the same point, 10 ahead.
    EXPECT_NEAR(s->eyes[0].x, -0.0325f, 1e-6);
    EXPECT_NEAR(s->eyes[1].x, 0.0325f, 1e-6);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_NEAR(s->eyes[i].y, 0, 1e-6);
        EXPECT_NEAR(s->eyes[i].z, 0, 1e-6);
        EXPECT_NEAR(s->ats[i].x, 0, 1e-5);
        EXPECT_NEAR(s->ats[i].z, 10, 1e-5);
        EXPECT_TRUE(s->current[i]);
    }
    k3d::_Camera* eye = s->get_Camera()->get_Eye();
    EXPECT_NEAR(eye->m_vEye.x, 0, 1e-6);
    EXPECT_NEAR(eye->m_vFront.z, 1, 1e-6);
    // During each pass the scene's eye was the current camera; after the frame it must no longer
    // be.
    EXPECT_NE(engine()->GetStateMachine()->get_Camera(), eye) << "the device's camera is back";
}

TEST_F(StereoTwo, EachEyeMasksTheColourChannels)
{
    surround->LeftEyeColor = 0x00FF0000; // red only
    auto* s = MakeScene<EyeScene>();
    Paint();
    ASSERT_EQ(s->tmp.size(), 2u);
    // Each colour byte becomes a factor from 0 to 1: 0xFF in the red byte gives 1, 0, 0. The
    // second eye is left with green and blue.
    EXPECT_EQ(s->tmp[0], (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(s->tmp[1], (std::vector<float>{0, 1, 1}));
}
