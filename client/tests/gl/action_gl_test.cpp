// A character drawn for real on the OpenGL back-end, headless: a ksAction
// built from the fixture's part tables (role 4: a head, hair and a weapon
// on the bone "upper") in a scene, standing on a textured ground whose
// colour texture is the map's colour texture (MapCTexture), with a circle
// shadow laid on that ground through a test physics scene's ray. The
// model's skin files name an effect that draws the material colour times
// the render-able's custom colour, blended by its alpha, as the game's own
// character shaders do. Frames before the ground colour, with it, and half
// way through a fade go to PNG for a person to look at; probe pixels show
// the body and the weapon, the shadow on the ground, the tint on the body
// and the blended colour at half alpha; a footprint lands on the ground's
// mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "actionfixture.h"
#include "gamelib/texturecolor/mapctexture.h"
#include "lm3dfmodel.h"
#include "lm3dglpage.h"
#include "lm3dmodelfiles.h"
#include "lm3dscene.h"
#include "lm3dskinfiles.h"
#include "sceneinterface.h"
#include "scriptvalue.h"
#include "start/kscclasses.h"
#include "texfixture.h"

namespace
{
using lm3dtest::FrameSpec;

// The character effect: material colour times the custom colour, alpha
// from the custom colour; the skinned variant skins by the bone palette.
const char kCharacterFx[] = R"(/*xml
<effect>
	<technique Name="techTint" Alpha="true" Priority="0"/>
</effect>
*/
float4x4 WorldViewProjection : WorldViewProjection;
float4 Custom : CustomVector0;
float4 Diffuse : MaterialDiffuse;
#if VERTEX_TYPE == 1
float4x3 Bones[CURRENT_BONE_COUNT] : BoneMatrix;
#endif

vertex_input float3 Pos0 : POSITION0;
#if VERTEX_TYPE == 1
vertex_input float4 BlendIndices : BLENDINDICES;
vertex_input float4 BlendWeights : BLENDWEIGHT;
#endif

glsl {
void vs_main()
{
    vec3 p = Pos0;
#if VERTEX_TYPE == 1
    vec3 skinned = vec3(0.0);
    for (int i = 0; i < 4; ++i)
    {
        int b = int(BlendIndices[i]);
        if (b < 0 || b >= CURRENT_BONE_COUNT)
            b = 0;
        skinned += BlendWeights[i] * (Bones[b] * vec4(p, 1.0));
    }
    p = skinned;
#endif
    gl_Position = WorldViewProjection * vec4(p, 1.0);
}

void ps_main()
{
    color0 = vec4(Diffuse.rgb * Custom.rgb, Custom.a);
}
}

technique techTint
{
    pass P0
    {
        VertexShader = compile VS_VERSION vs_main();
        PixelShader = compile PS_VERSION ps_main();
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
    }
}
)";

// The ground's colour, one opaque texel over all of it: the tint the
// character takes.
constexpr uint32_t kGroundTexel = 0xFF80FFFFu;
constexpr uint32_t kGround = 0x80FFFFu;
constexpr uint32_t kBody = 0xFF8000u;                  // orange
constexpr uint32_t kBodyTinted = 0x808000u;            // orange times the ground
constexpr uint32_t kWeapon = 0x1A66FFu;                // blue; the tint hardly changes it
constexpr uint32_t kShadow = 0x4C4C4Cu;                // dark grey
constexpr float kShadowGrey = 0.3f;
// Where the character stands.
const K3Vector3 kAt(0.5f, 0, 0);

// A flat ground at y 0 over x and z from -4 to 4, facing up (its normals
// too: the footprints take them), textured over
// once by the colour texture and lit by its own colour.
FrameSpec Ground(const std::string& texture)
{
    FrameSpec s;
    s.positions = {{-4, 0, -4, 4, 0, -4, -4, 0, 4, 4, 0, 4}};
    s.indices = {0, 2, 1, 1, 2, 3};
    s.subsets = {6};
    s.box = K3Box3{{-4, -0.1f, -4}, {4, 0.1f, 4}};
    s.uvAndColour = true;
    s.uv = {0, 0, 1, 0, 0, 1, 1, 1};
    s.normalValues = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    s.material = [texture](k3d::_SharedMtlAtom& atom, size_t)
    {
        atom.Mtl.Diffuse = {1, 1, 1, 1};
        atom.Mtl.Emissive = {1, 1, 1, 1};
        atom.Mtl.Ambient = {0, 0, 0, 1};
        atom.Mtl.set_DoubleFace(true);
        atom.Mtl.dwTextureStage = 1;
        atom.TextFile[0] = texture.c_str();
    };
    return s;
}

// The circle shadow: a dark square 1.2 wide lying flat at its origin,
// drawn by the character effect (it fades with the model).
FrameSpec Shadow(const std::string& effect)
{
    FrameSpec s;
    s.positions = {{-0.6f, 0, -0.6f, 0.6f, 0, -0.6f, -0.6f, 0, 0.6f, 0.6f, 0, 0.6f}};
    s.indices = {0, 2, 1, 1, 2, 3};
    s.subsets = {6};
    s.box = K3Box3{{-0.6f, -0.1f, -0.6f}, {0.6f, 0.1f, 0.6f}};
    s.uvAndColour = true;
    s.material = [effect](k3d::_SharedMtlAtom& atom, size_t)
    {
        atom.Mtl.Diffuse = {kShadowGrey, kShadowGrey, kShadowGrey, 1};
        atom.Mtl.Emissive = {kShadowGrey, kShadowGrey, kShadowGrey, 1};
        atom.Mtl.Ambient = {0, 0, 0, 1};
        atom.Mtl.set_DoubleFace(true);
        atom.ShaderFile = effect.c_str();
    };
    return s;
}

// The fixture's strip skin of that colour, drawn by the effect.
modeltest::Bytes SkinFile(float r, float g, float b, const std::string& effect)
{
    skintest::SkinSpec spec = lm3dtest::StripSkin(r, g, b);
    spec.material = [plain = spec.material, effect](k3d::_SharedMtlAtom& atom, size_t i)
    {
        plain(atom, i);
        atom.ShaderFile = effect.c_str();
    };
    return lm3dtest::DocumentBytes(*skintest::SkinNode(spec));
}

// The footprint manager: the footprints asked for.
class Footprints : public SceneInterface
{
public:
    void CreateFootPrint(const D3DXQUATERNION& rotation, D3DXMATRIX& foot, int, int) override
    {
        placed.push_back({rotation, foot});
    }
    std::vector<std::pair<D3DXQUATERNION, D3DXMATRIX>> placed;
};

// The physics scene's ray: the ground at y 0, facing up.
class FlatPhysics : public Item
{
public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        if (id != script::ScrivoObject::hascord("CastRay", -1))
            return Item::script_callfunc(id, args, extra);
        if (args.size() < 8)
            return script::CFUN_ERR;
        if (auto* distance = dynamic_cast<script::Vector3Object*>(args[6]))
            distance->set(0, float(VREF(args[1])->to_double()));
        if (auto* n = dynamic_cast<script::Vector3Object*>(args[7]))
        {
            n->set(0, 0);
            n->set(1, 1);
            n->set(2, 0);
        }
        ++rays;
        return script::CFUN_OK;
    }
    int rays = 0;
};

int Channel(uint32_t rgb, int shift)
{
    return int((rgb >> shift) & 255);
}

// a over b at alpha.
uint32_t Blend(uint32_t a, uint32_t b, float alpha)
{
    uint32_t out = 0;
    for (int shift : {16, 8, 0})
        out |= uint32_t(std::lround(alpha * float(Channel(a, shift)) + (1 - alpha) * float(Channel(b, shift))))
               << shift;
    return out;
}

class CharacterDrawn : public lm3dgltest::PageOnOpenGL
{
protected:
    static void SetUpTestSuite()
    {
        actionfixture::dataFolder();
        const std::string a003 = actionfixture::modelRoot() + "a003/";
        // The role's skin files again, drawn by the character effect: the
        // head and hair orange, the weapon blue.
        effect() = a003 + "character.fx";
        std::ofstream(effect()) << kCharacterFx;
        for (const char* name : {"head2.k3skn", "hair.k3skn"})
            lm3dtest::WriteBytes(a003 + name, SkinFile(1.0f, 0.5f, 0.0f, effect()));
        lm3dtest::WriteBytes(a003 + "weapon.k3skn", SkinFile(0.1f, 0.4f, 1.0f, effect()));
        lumo2::registerPluginClasses(ksc::builtClasses());
        script::ScrivoObject::addClass("Item", new Item());
    }
    static std::string& effect()
    {
        static std::string path;
        return path;
    }
    void SetUp() override
    {
        PageOnOpenGL::SetUp();
        Window::CURTIME = 100000;
    }

    lm3dtest::ModelFolder folder{"ksc_action_gl"};
};
} // namespace

TEST_F(CharacterDrawn, TheBuiltCharacterShowsItsWeaponShadowGroundTintAndFade)
{
    const std::string colour = folder.Write("colour.tga", k3dtest::SolidTga(4, 4, kGroundTexel));
    const std::string ground = folder.Write("ground.k3f", lm3dtest::FrameFile(Ground(colour)));
    const std::string shadow = folder.Write("shadow.k3f", lm3dtest::FrameFile(Shadow(effect())));
    Page("<scene name=s width=200 height=150>"
         "  <fmodel name=ground Src=\"" +
         ground +
         "\"/>"
         "</scene>");
    if (!Ready())
        GTEST_SKIP() << "no OpenGL device here";
    auto* scene = Named<LM3D_Scene>("s");
    ASSERT_NE(scene, nullptr);
    // In front of the character and above it, looking at its middle.
    Run("var s = find(\"s\"); s.camera.pos = \"0.5,2.5,-8\"; s.camera.dir = \"0,-0.16,1\";"
        "s.camera.up = \"0,1,0\";");
    // The circle shadows are on in this window.
    window->setVar("_circleshadow", script::VREF(new script::LongObject(1)).get());

    // The character: a body with the model and the state machine's stand-in.
    ksAction::CreatePartsDB();
    auto* body = new Item();
    body->setName("body");
    body->setParent(scene, nullptr);
    body->setObjectType(1);
    auto* fsm = new actionfixture::RecordingFsm();
    fsm->setName("FSM");
    fsm->setParent(body, nullptr);
    auto* action = new ksAction();
    action->setName("Action");
    action->setParent(body, nullptr);
    action->OnCreat();
    action->OnCreated();
    action->SetUserPath(actionfixture::modelRoot().c_str());
    action->SetActRootPath(actionfixture::modelRoot().c_str());
    action->m_nRoleId = 4;
    action->m_bReadyToShow = 1;
    // Off the origin, where the shadow model starts: a shadow is laid only
    // when the model has moved across from it.
    action->set_Pos(K3Vector3(kAt.x, kAt.y, kAt.z));

    FrameAt(100100, "ksc_action_built");
    ASSERT_TRUE(action->HasModel());
    auto* weapon = dynamic_cast<LM3D_SkinModel*>(action->GetSubModel(0));
    ASSERT_NE(weapon, nullptr) << "the weapon of slot 0";

    // The physics scene under the feet and the shadow on it.
    script::VREFT<FlatPhysics> physics(new FlatPhysics());
    action->m_pPhyMgr = physics.get();
    action->AddShadow(-1, shadow.c_str(), 1);
    ASSERT_EQ(action->m_shadows.size(), 1u);
    LM3D_FModel* disc = action->m_shadows[0].model.get();
    ASSERT_NE(disc, nullptr);
    EXPECT_FALSE(disc->isVisible()) << "the circle shadows are still off for the model";
    action->SwitchShadows(1, 1);
    EXPECT_TRUE(disc->isVisible());
    EXPECT_GT(physics->rays, 0);
    EXPECT_NEAR(disc->get_WorldMatrix()._41, kAt.x, 1e-4f);
    EXPECT_NEAR(disc->get_WorldMatrix()._42, 0.03f, 1e-4f) << "just above the ground";
    EXPECT_NEAR(disc->get_WorldMatrix()._43, kAt.z, 1e-4f);

    // Where the parts stand: the body's strip from its feet up to the joint
    // at y 1, then bent with the upper bone; the weapon starts at the
    // joint, where the body's upper half lies too, and its own upper half
    // turns on: its probe is half way along the weapon's upper bone.
    // The act plays on: the weapon's probe is taken at each frame's time.
    const D3DXVECTOR3 onBody(kAt.x, 0.5f, kAt.z);
    const int weaponBone = weapon->FindBoneByName("upper");
    ASSERT_GE(weaponBone, 0);
    auto onWeapon = [&]
    {
        D3DXVECTOR3 at(0, 0, 0);
        const D3DXVECTOR3 along(0, 0.5f, 0);
        if (const K3Matrix4* upper = weapon->get_CurBoneMatrix(weaponBone))
            D3DXVec3TransformCoord(&at, &along, upper);
        EXPECT_GT(at.y, 2.05f) << "above the body's top";
        return at;
    };
    const D3DXVECTOR3 onShadow(kAt.x + 0.4f, 0.03f, kAt.z - 0.4f);
    const D3DXVECTOR3 onGround(kAt.x + 1.5f, 0, kAt.z - 1.0f);

    const ::Frame plain = FrameAt(100200, "ksc_action_shadow");
    EXPECT_TRUE(lm3dgltest::Near(At(plain, scene, onBody), kBody, 30)) << std::hex << At(plain, scene, onBody);
    EXPECT_TRUE(lm3dgltest::Near(At(plain, scene, onWeapon()), kWeapon, 30))
        << std::hex << At(plain, scene, onWeapon());
    EXPECT_TRUE(lm3dgltest::Near(At(plain, scene, onShadow), kShadow, 30))
        << std::hex << At(plain, scene, onShadow);
    EXPECT_TRUE(lm3dgltest::Near(At(plain, scene, onGround), kGround, 12)) << std::hex << At(plain, scene, onGround);

    // The map's colour texture under the feet tints the model and its
    // attachments.
    script::VREFT<MapCTexture> tex(new MapCTexture());
    tex->setParent(scene, nullptr);
    tex->OnCreat();
    tex->setName("TextrueInfo");
    ASSERT_TRUE(tex->SetGroundModel("ground"));
    const std::string picked = folder.Write("colour_pick.tga", k3dtest::SolidTga(4, 4, kGroundTexel));
    tex->LoadTexture(picked.c_str());
    tex->LoadInfoTexture(picked.c_str());
    tex->LoadGroundTexture(picked.c_str());
    tex->set_ColorQueryName("ground");
    action->m_pGroundTexture = tex.get();
    static_cast<GroundPosInterface*>(action)->OnGroundPos(kAt.x, kAt.y, kAt.z);
    EXPECT_EQ(action->get_CustomColor() & 0xFFFFFFu, kGround);
    EXPECT_EQ(weapon->get_CustomColor(), 0xFF000000u | kGround);

    // A footprint of the standing state at half its act lands on the drawn
    // ground's mesh, raised by the area's offset, lying flat.
    Footprints prints;
    action->m_pFootPrintMgr = &prints;
    action->InitFootPrints(actionfixture::row(actionfixture::kUserDb, "statedef", 1).get());
    action->FootPrintCheck(actionfixture::kStandLength / 2, actionfixture::kStandLength);
    ASSERT_EQ(prints.placed.size(), 1u);
    const D3DXMATRIX& foot = prints.placed[0].second;
    EXPECT_NEAR(foot._41, kAt.x, 1e-3);
    EXPECT_NEAR(foot._42, 0.01f, 1e-3) << "the ground's hit plus the area's offset";
    EXPECT_NEAR(foot._43, kAt.z, 1e-3);
    const D3DXQUATERNION& turn = prints.placed[0].first;
    EXPECT_NEAR(turn.w, 1.0f, 1e-5) << "flat ground: no turn";
    EXPECT_NEAR(turn.x * turn.x + turn.y * turn.y + turn.z * turn.z, 0.0f, 1e-8);
    action->m_pFootPrintMgr = nullptr;

    const ::Frame tinted = FrameAt(100300, "ksc_action_tinted");
    const uint32_t body1 = At(tinted, scene, onBody);
    const uint32_t weapon1 = At(tinted, scene, onWeapon());
    const uint32_t ground1 = At(tinted, scene, onGround);
    EXPECT_TRUE(lm3dgltest::Near(body1, kBodyTinted, 30)) << std::hex << body1;
    EXPECT_TRUE(lm3dgltest::Near(weapon1, kWeapon, 30)) << std::hex << weapon1;
    EXPECT_TRUE(lm3dgltest::Near(At(tinted, scene, onShadow), kShadow, 30))
        << std::hex << At(tinted, scene, onShadow);

    // Half way through a fade out of a second: the model, its weapon and
    // its shadow at alpha 0.5 over the ground.
    EXPECT_EQ(action->FadeTo(0.0f, 1000), 1);
    const ::Frame half = FrameAt(100800, "ksc_action_half_faded");
    ASSERT_NEAR(action->GetAlpha(), 0.5f, 0.01f);
    const float alpha = action->GetAlpha();
    EXPECT_NEAR(float(action->m_nAlphaByte), 127.0f, 1.5f);
    // The head and the hair are one strip each at the same place: two
    // layers of the body over the ground.
    const uint32_t bodyHalf = At(half, scene, onBody);
    const uint32_t twoLayers = Blend(body1, Blend(body1, ground1, alpha), alpha);
    EXPECT_TRUE(lm3dgltest::Near(bodyHalf, twoLayers, 16)) << std::hex << bodyHalf << " for " << twoLayers;
    EXPECT_FALSE(lm3dgltest::Near(bodyHalf, body1, 16)) << "not opaque";
    const uint32_t weaponHalf = At(half, scene, onWeapon());
    EXPECT_TRUE(lm3dgltest::Near(weaponHalf, Blend(weapon1, kBackground, alpha), 16))
        << std::hex << weaponHalf << " for " << Blend(weapon1, kBackground, alpha);
    EXPECT_TRUE(lm3dgltest::Near(At(half, scene, onShadow), Blend(kShadow, ground1, alpha), 20))
        << std::hex << At(half, scene, onShadow);
    EXPECT_TRUE(lm3dgltest::Near(At(half, scene, onGround), ground1, 6));

    tex->del();
}
