// Render-ables: fresh values, flags, the custom colour, distance fade and
// light selection at render, the render callback's effect on the null
// device, shaders and textures on the materials of a test engine
// render-able, and every member on a deleted object.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "k3ddevice.h"
#include "k3dtest.h"
#include "k3dtexturemgr.h"
#include "k3deye.h"
#include "k3dmaterial.h"
#include "k3dstate.h"
#include "lm3dnames.h"
#include "lm3drenderable.h"
#include "lm3dshadervar.h"
#include "lm3dtestwindow.h"
#include "lm3dtexture.h"
#include "scriptvalue.h"
#include "texfixture.h"
#include "xevent.h"

namespace
{
// An engine render-able of parts with materials (a null slot: no atom).
class TestEngineRenderAble : public AuxIUnknown<TestEngineRenderAble, k3d::_RenderAble>
{
public:
    // Takes the number of materials for each part: {2, 1} makes two parts, the first with two
    // materials and the second with one. The atoms are held by pointer, so their addresses stay
    // the same for tests that keep a raw one.
    explicit TestEngineRenderAble(std::vector<int> materialsPerPart)
    {
        for (int n : materialsPerPart)
        {
            parts.emplace_back();
            for (int i = 0; i < n; ++i)
                parts.back().push_back(std::make_unique<k3d::_MtlAtom>());
        }
    }
    unsigned get_PartCount() const override { return unsigned(parts.size()); }
    unsigned get_MtlCount(unsigned part) const override
    {
        return part < parts.size() ? unsigned(parts[part].size()) : 0;
    }
    // An index out of range gives null and no failure; the shader test asks for part 4 of a
    // two-part object and relies on this.
    k3d::_MtlAtom* get_Mtl(unsigned part, unsigned index) const override
    {
        if (part >= parts.size() || index >= parts[part].size())
            return nullptr;
        return parts[part][index].get();
    }
    std::vector<std::vector<std::unique_ptr<k3d::_MtlAtom>>> parts;
};

class TestRenderAble : public LM3D_RenderAble
{
public:
    // Null until a test assigns an engine object. The distance and light tests leave it so, and
    // OnRender must still report 1 for them.
    k3d::_RenderAble* GetRenderAble() override { return engine.get(); }
    const K3RadiusBox3& get_BoundBox() const override { return box; }
    // Keeps the alpha derived from the custom colour; the starting -1 lies outside the range of
    // real alphas and so shows that no call came.
    void _SetAlpha(float alpha) override { lastAlpha = alpha; }
    REF<TestEngineRenderAble> engine;
    K3RadiusBox3 box = K3RadiusBox3::IDENTITY;
    float lastAlpha = -1;
};

class RenderAbles : public lm3dtest::DeviceWindow
{
protected:
    void SetUp() override
    {
        Open();
        ASSERT_NE(LM3D_Device::GetDevice(), nullptr);
        r = new TestRenderAble();
        r->setParent(window.get(), nullptr);
        r->OnCreat();
        r->OnCreated();
        // Under this name the script texts run by the tests reach the object.
        window->setVar("r", r);
        camera = REF<k3d::_Camera>(k3d::_HlpCreateCamera(engine()));
        // The state machine is given a raw pointer while the fixture holds the reference, which is
        // why TearDown takes the camera out before letting it go.
        engine()->GetStateMachine()->set_Camera(camera.get());
        // The light method is static and would carry over into the next test; TearDown puts the
        // saved value back.
        savedMethod = LM3D_Device::LightMethod;
    }
    void TearDown() override
    {
        LM3D_Device::LightMethod = savedMethod;
        if (engine())
            engine()->GetStateMachine()->set_Camera(nullptr);
        camera = nullptr;
        window->_tidyVar();
        // A test that has deleted the object itself sets r to null, which keeps it from being
        // deleted a second time here.
        if (r)
            r->del();
        lm3dtest::DeviceWindow::TearDown();
    }
    k3d::_Device* engine() { return LM3D_Device::GetDevice(); }
    void Run(const char* text) { window->scripttxt(text); }
    VREF Var(const char* name) { return window->getOwnVar(name); }
    // The eye d units beyond the unit box's bounding sphere along x.
    void EyeAt(float distance)
    {
        // The sphere's radius is added so that the depth OnRender works out, measured from the
        // sphere and not from the centre, equals the distance asked for. The camera looks back
        // along x at the object.
        const float x = distance + K3RadiusBox3::IDENTITY.radius;
        camera->SetPosFrontUp(D3DXVECTOR3(x, 0, 0), D3DXVECTOR3(-1, 0, 0), D3DXVECTOR3(0, 1, 0), 1.0f, 1);
    }
    // Updates the object and renders it with the given lights, passing null entries on as they
    // are. The result is 1 when the object was drawn and 0 when it was hidden or deleted.
    int Render(std::vector<k3d::_MovableLighting*> lights = {})
    {
        k3d::_LightList list;
        for (auto* l : lights)
            list.push_back(l);
        r->update();
        return r->OnRender(engine(), 2, 0, list);
    }

    TestRenderAble* r = nullptr;
    REF<k3d::_Camera> camera;
    uint32_t savedMethod = 1;
};
} // namespace

TEST_F(RenderAbles, AFreshObjectAnswersItsDefaults)
{
    Run("c = r.CustomColor; s = r.Shader; t = r.Technique; u = r.UseTrack; l = r.LodEnable; n = r.NoCulling;"
        "q = r.BoneQuality; m = r.NoMaterial;");
    // The cast drops the sign, since a script number can hold this 32-bit colour as -1.
    EXPECT_EQ(static_cast<uint32_t>(Var("c")->to_long()), 0xFFFFFFFFu);
    EXPECT_EQ(Var("s")->to_long(), -1);
    EXPECT_EQ(Var("t")->to_long(), -1);
    // Compared with 0 and not with 1, because a flag property answers with its own bit. LodEnable
    // is no such flag and answers 1.
    EXPECT_NE(Var("u")->to_long(), 0);
    EXPECT_EQ(Var("l")->to_long(), 1);
    EXPECT_EQ(Var("n")->to_long(), 0);
    EXPECT_EQ(Var("q")->to_long(), 0);
    EXPECT_EQ(Var("m")->to_long(), 0);
    EXPECT_EQ(r->get_RenderArgument().Flags, LM3D_RenderAble::kInitialFlags);
    // The callback is there from creation, before the first render.
    ASSERT_NE(r->get_RenderArgument().Callback.get(), nullptr);
    EXPECT_TRUE(r->ParentIsShow());
    EXPECT_EQ(r->QueryInterface("LM3D_RenderAble").get(), r);
    EXPECT_EQ(r->QueryInterface("LM3D_Movable").get(), r);
}

TEST_F(RenderAbles, FlagPropertiesSetAndClearTheirBits)
{
    struct Row
    {
        const char* name;
        uint32_t bits;
    };
    // UseMorpher stands for two bits, 0x2000 and 0x0008, which are set and cleared together.
    const Row rows[] = {
        {"NoMaterial", 0x00200000u}, {"OnlyBox", 0x00800000u},    {"ShowBox", 0x00040000u},
        {"UseTrack", 0x08000000u},   {"ActBlend", 0x00000400u},   {"BlendInWorld", 0x00000800u},
        {"NoSkeleton", 0x00000040u}, {"UseMorpher", 0x00002008u},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const uint32_t before = r->get_RenderArgument().Flags;
        // 7 shows that a nonzero value switches the flag on without being stored: NoMaterial = 7
        // reads back as 0x00200000.
        const std::string on = std::string("r.") + row.name + " = 7; v = r." + row.name + ";";
        Run(on.c_str());
        // The whole word is compared with its earlier value, so a setter that touched a
        // neighbouring bit would be noticed. UseTrack is already on at the start, and for it the
        // clearing half is the real check.
        EXPECT_EQ(r->get_RenderArgument().Flags, before | row.bits);
        EXPECT_EQ(static_cast<uint32_t>(Var("v")->to_long()), row.bits);
        const std::string off = std::string("r.") + row.name + " = 0;";
        Run(off.c_str());
        EXPECT_EQ(r->get_RenderArgument().Flags, before & ~row.bits);
    }
    // 7 is more than the property can hold and reads back as 3.
    Run("r.BoneQuality = 7; q = r.BoneQuality;");
    EXPECT_EQ(Var("q")->to_long(), 3);
}

TEST_F(RenderAbles, TheCustomColourRoundTripsAndClamps)
{
    Run("r.CustomColor = 0x80FF0000; c = r.CustomColor;");
    EXPECT_EQ(static_cast<uint32_t>(Var("c")->to_long()), 0x80FF0000u);
    // The top byte of the colour is alpha: 0x80 is 128, handed on as 128/255.
    EXPECT_FLOAT_EQ(r->lastAlpha, 128.0f / 255.0f);
    // The parts come as red, green, blue and alpha. 1.5 is cut to 1 and gives FF, -0.2 is raised
    // to 0, and 0.5 times 255 is 127.5, which rounds up to 0x80; plain truncation would give 7F.
    r->set_CustomColorValue(1.5f, -0.2f, 0.5f, 1.0f);
    EXPECT_EQ(r->get_CustomColor(), 0xFFFF0080u);
}

TEST_F(RenderAbles, DistanceFadesFromLodBeginOverLodRange)
{
    struct Row
    {
        float distance;
        bool fading;
        float fade;
        bool inShadowRange;
    };
    // The fading rows fit 1 - (distance - 30) / 40: 60 gives 0.25 and 80 gives -0.25. At 20 fading
    // has not begun, so the flag is off and the detail is 0. Past the end the value goes negative
    // without a clamp and OnRender still answers 1. The near row stands between two far ones, so
    // the flag has to be cleared again as well as set.
    const Row rows[] = {{60, true, 0.25f, false}, {20, false, 0.0f, true}, {80, true, -0.25f, false}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.distance);
        EyeAt(row.distance);
        ASSERT_EQ(Render(), 1);
        const k3d::_RenderArgument& a = r->get_RenderArgument();
        EXPECT_NEAR(a.Depth, row.distance, 1e-3);
        EXPECT_EQ((a.Flags & LM3D_RenderAble::kFadeFlag) != 0, row.fading);
        EXPECT_NEAR(a.LOD.Detail, row.fade, 1e-4);
        EXPECT_EQ(r->m_bInShadowRange, row.inShadowRange);
        EXPECT_EQ(a.Flags & LM3D_RenderAble::kClearedFlag, 0u);
    }
    // Without LOD nothing fades.
    Run("r.LodEnable = 0;");
    // 60 faded in the first row, and the last row left the flag set, so this render has to remove
    // it.
    EyeAt(60);
    Render();
    EXPECT_EQ(r->get_RenderArgument().Flags & LM3D_RenderAble::kFadeFlag, 0u);
    // Hidden: nothing drawn.
    r->setVisible(false);
    EXPECT_EQ(Render(), 0);
}

TEST_F(RenderAbles, OnlyOverlappingLightsAreCollectedAndApplied)
{
    REF<k3d::_PointLighting> near(new k3d::_PointLighting());
    REF<k3d::_PointLighting> far(new k3d::_PointLighting());
    // The near light reaches 2 units about the origin and covers the object. The far one reaches 1
    // unit about x = 50, well away from a box that ends at 0.5. Range and position are set before
    // Update, which works out the world box used for the choice.
    near->light.Range = 2;
    far->light.Range = 1;
    far->localMatrix._41 = 50;
    near->Update(K3Matrix4::IDENTITY, nullptr);
    far->Update(K3Matrix4::IDENTITY, nullptr);
    EyeAt(5);
    ASSERT_EQ(Render({near.get(), far.get()}), 1);
    ASSERT_EQ(r->get_Lights().size(), 1u);
    EXPECT_EQ(r->get_Lights()[0], near.get());
    EXPECT_EQ(r->get_LightMethod(), 1u);

    // The callback: custom vector 0, the light factors, render state 137
    // and the light in the light manager.
    Run("r.CustomColor = 0x80FF0000;");
    ClearLog();
    // A copy is taken, so the later render leaves these arguments unchanged for the last callback
    // call.
    k3d::_RenderArgument arg = r->get_RenderArgument();
    // With 0 as its last argument the callback sends nothing to the device; the same call with 1
    // does the work.
    arg.Callback->OnCall(engine(), r->GetRenderAble(), K3Matrix4::IDENTITY, arg, 0);
    EXPECT_TRUE(log().empty());
    arg.Callback->OnCall(engine(), r->GetRenderAble(), K3Matrix4::IDENTITY, arg, 1);
    // Vector 0 carries the colour as fractions, red in x and alpha in w, so 0x80FF0000 gives 1 and
    // 128/255.
    EXPECT_FLOAT_EQ(g_ShaderCustomData.vectors[0].x, 1.0f);
    EXPECT_FLOAT_EQ(g_ShaderCustomData.vectors[0].w, 128.0f / 255.0f);
    EXPECT_EQ(engine()->GetStateMachine()->m_vLightIntensity, D3DXVECTOR4(1, 1, 1, 1));
    // The state may be set more than once; the loop keeps the last value, the one a draw would
    // use.
    bool lightingOn = false;
    for (const D3D9NullCall& c : log())
        if (c.kind == D3D9_CALL_SET_RENDERSTATE && c.state == D3DRS_LIGHTING)
            lightingOn = c.value == 1;
    EXPECT_TRUE(lightingOn);
    EXPECT_EQ(engine()->GetLightMgr().m_nUsed, 1u);

    // Light method 0: lighting off, no light applied.
    LM3D_Device::LightMethod = 0;
    // A render comes after the change of method and before the callback. The log is cleared in
    // between, so the calls found below are the callback's own.
    Render({near.get()});
    ClearLog();
    arg.Callback->OnCall(engine(), r->GetRenderAble(), K3Matrix4::IDENTITY, arg, 1);
    bool lightingOff = false;
    for (const D3D9NullCall& c : log())
        if (c.kind == D3D9_CALL_SET_RENDERSTATE && c.state == D3DRS_LIGHTING)
            lightingOff = c.value == 0;
    EXPECT_TRUE(lightingOff);
    // The light applied by the earlier call must be gone from the manager, not just left unlit.
    EXPECT_EQ(engine()->GetLightMgr().m_nUsed, 0u);
    EXPECT_EQ(engine()->GetProfile()->m_LightMethod, 0u);
}

TEST_F(RenderAbles, LightsAreCollectedByBoxOverlapOnEveryAxisInListOrder)
{
    // The object's box is the unit cube about the origin (-0.5 to 0.5).
    // A light box touching it on a face counts; one a hair beyond it on
    // any single axis, on either side, does not.
    struct Row
    {
        const char* name;
        D3DXVECTOR3 min, max;
        bool picked;
    };
    // 0.0001 is far above the rounding of a float near 0.5, so these boxes really lie apart from
    // the object's.
    const float gap = 0.5f + 1e-4f;
    const Row rows[] = {
        {"inside", {-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}, true},
        {"around", {-5, -5, -5}, {5, 5, 5}, true},
        {"touching +x", {0.5f, -1, -1}, {2, 1, 1}, true},
        {"touching -y", {-1, -2, -1}, {1, -0.5f, 1}, true},
        {"touching +z", {-1, -1, 0.5f}, {1, 1, 2}, true},
        {"beyond +x", {gap, -1, -1}, {2, 1, 1}, false},
        {"beyond -x", {-2, -1, -1}, {-gap, 1, 1}, false},
        {"beyond +y", {-1, gap, -1}, {1, 2, 1}, false},
        {"beyond -y", {-1, -2, -1}, {1, -gap, 1}, false},
        {"beyond +z", {-1, -1, gap}, {1, 1, 2}, false},
        {"beyond -z", {-1, -1, -2}, {1, 1, -gap}, false},
        {"empty", {1, 1, 1}, {-1, -1, -1}, false},
    };
    std::vector<REF<k3d::_PointLighting>> held;
    std::vector<k3d::_MovableLighting*> list;
    std::vector<k3d::_MovableLighting*> expected;
    for (const Row& row : rows)
    {
        held.emplace_back(new k3d::_PointLighting());
        // The box is written directly and Update is not called, so each row decides its exact
        // bounds whatever the light's range.
        held.back()->worldBox.min = row.min;
        held.back()->worldBox.max = row.max;
        list.push_back(held.back().get());
        if (row.picked)
            expected.push_back(held.back().get());
        // A hole in the list is passed over.
        list.push_back(nullptr);
    }
    EyeAt(5);
    ASSERT_EQ(Render(list), 1);
    // Compared by position as well as by content: the chosen lights keep the order of the list,
    // with the nulls between them leaving no gap.
    const auto& got = r->get_Lights();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], expected[i]) << "light " << i;
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        const bool in = std::find(got.begin(), got.end(), held[i].get()) != got.end();
        EXPECT_EQ(in, rows[i].picked) << rows[i].name;
        // The same answer as the box member.
        EXPECT_EQ(held[i]->worldBox.Overlap(r->get_Node()->worldBox) != 0, rows[i].picked) << rows[i].name;
    }
    // The next pass starts its list afresh.
    ASSERT_EQ(Render({held[0].get()}), 1);
    EXPECT_EQ(r->get_Lights().size(), 1u);
}

TEST_F(RenderAbles, ShadersReachTheMaterials)
{
    r->engine = REF<TestEngineRenderAble>(new TestEngineRenderAble({2, 1}));
    // The first number is the shader and the second the technique; both go to each material of
    // each part.
    Run("r.SetShader(5, 2); s = r.Shader; t = r.Technique;");
    EXPECT_EQ(Var("s")->to_long(), 5);
    EXPECT_EQ(Var("t")->to_long(), 2);
    for (auto& part : r->engine->parts)
        for (auto& m : part)
        {
            EXPECT_EQ(m->m_uShader, 5u);
            EXPECT_EQ(m->m_uTechnique, 2u);
        }
    // Part and material come first, then shader and technique. For part 4, which does not exist,
    // the shader reads as -1 but the technique as 0.
    Run("r.SetMtlShader(0, 1, 9, 3); a = r.MtlShader(0, 1); b = r.MtlTechnique(0, 1); c = r.MtlShader(4, 0);"
        "d = r.MtlTechnique(4, 0);");
    EXPECT_EQ(Var("a")->to_long(), 9);
    EXPECT_EQ(Var("b")->to_long(), 3);
    EXPECT_EQ(Var("c")->to_long(), -1);
    EXPECT_EQ(Var("d")->to_long(), 0);
    EXPECT_TRUE(r->script_callfunc(lm3dname::SetShader, script::ARGS(), nullptr).isError());
    EXPECT_TRUE(r->script_callfunc(lm3dname::MtlShader, script::ARGS(1L), nullptr).isError());

    // A table is applied only when it matches part for part.
    LM3D_RenderAble::ShaderTable saved;
    // The table is indexed by part and then by material, and each entry pairs shader with
    // technique.
    r->SaveShader(saved);
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0][1], std::make_pair(9, 3));
    // The first table has the right materials for part 0 but lacks part 1. The second has two
    // parts but one material too few in part 0. Both must be refused whole, before any entry is
    // written.
    const LM3D_RenderAble::ShaderTable wrongParts = {{{1, 1}, {1, 1}}};
    const LM3D_RenderAble::ShaderTable wrongMaterials = {{{1, 1}}, {{1, 1}}};
    r->SetShader(wrongParts);
    r->SetShader(wrongMaterials);
    LM3D_RenderAble::ShaderTable now;
    r->SaveShader(now);
    EXPECT_EQ(now, saved);
    r->SetShader(LM3D_RenderAble::ShaderTable{{{1, 2}, {3, 4}}, {{5, 6}}});
    r->SaveShader(now);
    EXPECT_EQ(now[1][0], std::make_pair(5, 6));

    // By file: the shader manager's index and name.
    Run("r.SetShader(\"fx/test_shader.fx\", 1); n = r.ShaderName;");
    EXPECT_NE(std::string(Var("n")->to_string()).find("test_shader.fx"), std::string::npos);

    // A name with capitals is registered as written (the manager folds only
    // its key), for the whole object and for one material.
    Run("r.SetShader(\"fx/Case_Shader.FX\", 1); n = r.ShaderName;"
        "r.SetMtlShader(0, 0, \"fx/Mtl_Shader.FX\"); m = r.MtlShaderName(0, 0);");
    EXPECT_EQ(std::string(Var("n")->to_string()), "fx/Case_Shader.FX");
    EXPECT_EQ(std::string(Var("m")->to_string()), "fx/Mtl_Shader.FX");
}

TEST_F(RenderAbles, ATextureNamedByFileOpensTheFileOfThatName)
{
    r->engine = REF<TestEngineRenderAble>(new TestEngineRenderAble({1}));
    k3dtest::TempDir folder{"lumo3d_renderable"};
    // Two files whose names differ only in case: the one named opens.
    folder.Write("tex/stone.tga", k3dtest::SolidTga(32, 2, 0xFFFF0000));
    const std::string upper = folder.Write("tex/Stone.tga", k3dtest::SolidTga(8, 4, 0xFF00FF00));
    Run(("r.Texture = \"" + upper + "\";").c_str());
    // The Texture property works on stage 0 of the first material.
    k3d::_Texture* loaded = r->engine->parts[0][0]->m_pTextures[0].get();
    ASSERT_NE(loaded, nullptr) << upper;
    EXPECT_EQ(loaded->GetImageInfo().Width, 8u);
    Run(("r.SetTexture(0, 0, 1, \"" + upper + "\");").c_str());
    // Naming the same file again for stage 1 yields the same texture object and not a second copy.
    EXPECT_EQ(r->engine->parts[0][0]->m_pTextures[1].get(), loaded);
}

TEST_F(RenderAbles, TexturesGoToStagesZeroToSeven)
{
    r->engine = REF<TestEngineRenderAble>(new TestEngineRenderAble({1}));
    REF<k3d::_Texture> texture(new k3d::_Texture(engine()));
    const VREF value(new LM3D_Texture(texture.get()));
    window->setVar("tx", value.get());
    Run("r.SetTexture(0, 0, 2, tx); g = r.GetTexture(0, 0, 2); ok = r.SetTexture(0, 0, 9, tx);");
    k3d::_MtlAtom* atom = r->engine->parts[0][0].get();
    EXPECT_EQ(atom->m_pTextures[2].get(), texture.get());
    // The stage count is one more than the highest stage in use: setting stage 2 makes it 3, even
    // with stages 0 and 1 empty. The refused stage 9 must leave it at 3.
    EXPECT_EQ(atom->Mtl.dwTextureStage, 3u);
    auto* got = dynamic_cast<LM3D_TextureBase*>(Var("g").get());
    ASSERT_NE(got, nullptr);
    // The script receives a wrapper, which need not be the one it passed in, so the engine
    // textures inside are compared.
    EXPECT_EQ(got->GetTexture(), texture.get());
    EXPECT_EQ(r->get_Texture(0, 0, 9), nullptr);
    EXPECT_EQ(atom->Mtl.dwTextureStage, 3u);
    // Part, material and stage without a texture is an error. With all four arguments a bad stage
    // is accepted as a call and ignored, so a script does not stop there.
    script::ARGS three(0L, 0L);
    three.add(9L);
    EXPECT_TRUE(r->script_callfunc(lm3dname::SetTexture, three, nullptr).isError());
    // Stage 9 with four arguments: handled, nothing changed.
    script::ARGS four = three;
    four.add(value.get());
    const script::CFUNRESULT ok = r->script_callfunc(lm3dname::SetTexture, four, nullptr);
    EXPECT_TRUE(ok.IsCall());
    EXPECT_FALSE(ok.isError());
    EXPECT_EQ(atom->m_pTextures[0].get(), nullptr);
    Run("r.Texture = tx; t0 = r.Texture;");
    EXPECT_EQ(atom->m_pTextures[0].get(), texture.get());
    window->setVar("tx", static_cast<script::ScriptObject*>(nullptr));
}

TEST_F(RenderAbles, ThePropertyEditEventHandsOverTheEngineObject)
{
    r->engine = REF<TestEngineRenderAble>(new TestEngineRenderAble({1}));
    Event e(Event::EVENT_PROPERTY_EDIT, 0, 0);
    EXPECT_TRUE(r->OnEvent(Event::EVENT_PROPERTY_EDIT, &e));
    // The event starts with 0 in lParam and comes back with the address of the engine's
    // render-able as an integer.
    EXPECT_EQ(e.lParam, reinterpret_cast<intptr_t>(r->engine.get()));
}

TEST_F(RenderAbles, EveryMemberAnswersOnADeletedObject)
{
    r->engine = REF<TestEngineRenderAble>(new TestEngineRenderAble({1}));
    // This reference keeps the object's memory after del(), so the scripts below meet a deleted
    // object and not a dangling pointer. The callback is held apart, to outlive even that.
    script::VREFT<TestRenderAble> held(r);
    REF<k3d::_RenderCallback> callback = r->get_RenderArgument().Callback;
    r->del();
    // Reads, writes and method calls are run one at a time. No value is checked; what counts is
    // that each returns on an object whose engine side is gone. A new script member belongs in
    // this list.
    const char* const scripts[] = {
        "x = r.ShaderName;",
        "x = r.Shader;",
        "x = r.Technique;",
        "x = r.NoCulling;",
        "x = r.LodEnable;",
        "x = r.NoMaterial;",
        "x = r.OnlyBox;",
        "x = r.ShowBox;",
        "x = r.UseTrack;",
        "x = r.ActBlend;",
        "x = r.BlendInWorld;",
        "x = r.NoSkeleton;",
        "r.LodEnable = 0;",
        "r.NoMaterial = 1;",
        "r.OnlyBox = 1;",
        "r.ShowBox = 1;",
        "r.ActBlend = 1;",
        "r.BlendInWorld = 1;",
        "r.NoSkeleton = 1;",
        "r.UseMorpher = 1;",
        "x = r.UseMorpher;",
        "x = r.BoneQuality;",
        "x = r.CustomColor;",
        "x = r.Texture;",
        "r.NoCulling = 1;",
        "r.UseTrack = 0;",
        "r.BoneQuality = 2;",
        "r.CustomColor = 5;",
        "r.Texture = 3;",
        "r.SetShader(2);",
        "x = r.GetTexture(0, 0, 0);",
        "r.SetTexture(0, 0, 0, 1);",
        "r.SetMtlShader(0, 0, 1);",
        "x = r.MtlShaderName(0, 0);",
        "x = r.MtlShader(0, 0);",
        "x = r.MtlTechnique(0, 0);",
        "r.CheckParentShow();",
        "x = r.worldmatrix;",
        "r.pos(1, 2, 3);",
    };
    for (const char* s : scripts)
    {
        SCOPED_TRACE(s);
        Run(s);
    }
    k3d::_LightList lights;
    EXPECT_EQ(r->OnRender(engine(), 2, 0, lights), 0);
    // TearDown must not delete the object again. Then the window's variable and the held reference
    // are given up, which frees the object before the last call.
    r = nullptr;
    window->setVar("r", static_cast<script::ScriptObject*>(nullptr));
    held = nullptr;
    // The object is gone; its callback, still held, reaches nothing.
    k3d::_RenderArgument arg;
    // The final 1 is the value with which the callback does its work in the light test, so it gets
    // as far as looking for its object and has to cope with finding none.
    callback->OnCall(engine(), nullptr, K3Matrix4::IDENTITY, arg, 1);
}
