// The effect manager on the null device: effect indices by path (letter
// case of the key only), the headers' technique tables, the variant key and
// the macros each variant is compiled with, the life cycle, and the shipped
// default effect.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "file_2_memory.h"
#include "k3dshadermgr.h"
#include "k3dtechnique.h"
#include "k3dtest.h"
#include "texfixture.h"

using k3dtest::BuiltDevice;
using k3dtest::Creations;
using k3dtest::MacroOf;
using Macros = std::vector<std::pair<std::string, std::string>>;

namespace
{
// Compiles for every variant: the macros only choose what it declares.
const char kVariantEffect[] = R"(
#if VERTEX_TYPE == 1
float4x3 Bones[CURRENT_BONE_COUNT] : BoneMatrix;
#endif
vertex_input float3 Pos : POSITION;
glsl {
void vs() { gl_Position = vec4(Pos, 1.0); }
void ps() { color0 = vec4(1.0); }
}
technique Main { pass P { VertexShader = compile VS_VERSION vs(); PixelShader = compile PS_VERSION ps(); } }
)";

// Copies by iterators, so the byte count is the string's own length: a zero byte inside the text,
// as in zero.fx below, reaches the file and no terminator is added.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The files' factory, counting what it opens.
class CountingFactory : public AuxIUnknown<CountingFactory, VResFactory>
{
public:
    VRes2Memory* CreateRes(const char* name, int flag) override
    {
        // A std::string can't be built from a null pointer, so a null name is logged as an empty
        // one; the file layer still gets the pointer as it came. The entry is made before the
        // open, so a name is logged even when no file is found.
        opened.push_back(name ? name : "");
        return m_files.CreateRes(name, flag);
    }
    std::vector<std::string> opened;

private:
    VFile2ResFactory m_files;
};

// A manager of its own over a temporary effect folder.
struct Folder
{
    // Members are built in the order they are declared, so dir exists before its path goes to the
    // manager. Destruction runs backwards: the manager goes before the folder it reads from.
    explicit Folder(k3d::_Device& device)
        : dir("k3dfxv2"), manager(new k3d::_ShaderMgr(&device, (dir.path / "fxv2").string().c_str())),
          factory(new CountingFactory)
    {
        manager->set_ResFactory(factory);
        // Drops the reference that came from new. From here factory is a plain pointer, good only
        // while the manager keeps its own reference, so read opened before the manager goes.
        factory->Release(); // the manager holds it
    }
    void Write(const std::string& name, const std::string& text) { dir.Write("fxv2/" + name, Bytes(text)); }
    k3dtest::TempDir dir;
    REF<k3d::_ShaderMgr> manager;
    CountingFactory* factory;
};

// The empty braces zero every field, and only the type and a unit direction pointing down are set.
// The tests need nothing but a light that is counted as directional.
D3DLIGHT9 Directional()
{
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Direction = {0, -1, 0};
    return l;
}
} // namespace

TEST(ShaderMgr, TheDeviceRegistersTheDefaultEffectFirstAndFindsItInAnyCase)
{
    BuiltDevice d;
    k3d::_ShaderMgr* mgr = d.device().GetShaderMgr();
    ASSERT_NE(mgr, nullptr);
    EXPECT_EQ(d.device().m_dwDefaultFx, 0u);
    EXPECT_EQ(mgr->RegisterFX("default.fx"), 0u);
    EXPECT_EQ(mgr->RegisterFX("DEFAULT.FX"), 0u);
    // Beside it only the soft-particle depth pass, which the device's
    // depth map registers.
    EXPECT_EQ(mgr->GetEffectCount(), 2u);
    // The path is already known, so its index comes back. A new path would have got 2, the count
    // checked above.
    EXPECT_EQ(mgr->RegisterFX("SoftParticleHandle.fx"), 1u);
    const std::string folder = static_cast<const char*>(mgr->m_strFolder);
    // "/fxv2" is five characters long, hence the 5. A folder name shorter than that would wrap the
    // unsigned subtraction and make substr throw.
    EXPECT_EQ(folder.substr(folder.size() - 5), "/fxv2") << "beside the library";
    void* out = nullptr;
    // Each query that succeeds adds a reference, so each is paired with a Release. The refused one
    // further down adds none and has no Release.
    EXPECT_EQ(mgr->QueryInterface(k3d::IID_ShaderMgr, &out), 1);
    EXPECT_EQ(out, static_cast<VIUnknown*>(mgr));
    mgr->Release();
    EXPECT_EQ(mgr->QueryInterface(0, &out), 1);
    mgr->Release();
    EXPECT_EQ(mgr->QueryInterface(k3d::IID_ResChain, &out), 1) << "the chain's id";
    mgr->Release();
    EXPECT_EQ(mgr->QueryInterface(k3d::IID_SharedRes, &out), 0);
    // out still held the manager from the query before, so a null here shows that a refused query
    // writes the pointer too.
    EXPECT_EQ(out, nullptr);

    // The shipped default effect, with its header's technique.
    const k3d::_ShaderMgr::EffectRecord& record = mgr->m_Records[0];
    ASSERT_EQ(record.Techniques.size(), 1u);
    EXPECT_STREQ(static_cast<const char*>(record.Techniques[0].Name), "Default");
    // After type and flags come the bone count, the effect index and the specular switch. Index 0
    // is the default effect.
    k3d::_Shader* s = mgr->GetServer(k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE, 0, 0, 0);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->m_pEffect, nullptr) << "default.fx compiles";
    EXPECT_NE(s->get_Technique(0), nullptr);
}

TEST(ShaderMgr, AKnownPathIsNotReadAgainAndFilesAreOpenedUnderTheirOwnName)
{
    BuiltDevice d;
    Folder f(d.device());
    f.Write("default.fx", kVariantEffect);
    f.Write("Grass.fx", std::string("/*xml <e><technique Name=\"g\"/></e> */\n") + kVariantEffect);
    EXPECT_EQ(f.manager->RegisterFX("default.fx"), 0u);
    ASSERT_EQ(f.factory->opened.size(), 1u);
    EXPECT_EQ(f.manager->RegisterFX("DEFAULT.FX"), 0u);
    EXPECT_EQ(f.manager->RegisterFX("Default.fx"), 0u);
    EXPECT_EQ(f.factory->opened.size(), 1u) << "not read again";

    // Registered in another case than it has on disk: the key is lower
    // case, the name opened as given, found by the file layer.
    EXPECT_EQ(f.manager->RegisterFX("grass.fx"), 1u);
    ASSERT_EQ(f.factory->opened.size(), 2u);
    EXPECT_NE(f.factory->opened[1].find("/fxv2/grass.fx"), std::string::npos) << f.factory->opened[1];
    // A file that can't be opened still gets an index but leaves this list empty, as missing.fx
    // does in the next test. One entry therefore proves that the open under the other case worked.
    ASSERT_EQ(f.manager->m_Records[1].Techniques.size(), 1u) << "the header was read";
    EXPECT_STREQ(static_cast<const char*>(f.manager->m_Records[1].strKey), "grass.fx");
    k3d::_Shader* s = f.manager->GetServer(k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE, 0, 1, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s->m_pEffect, nullptr) << "compiled from Grass.fx";
    EXPECT_EQ(f.manager->RegisterFX("GRASS.FX"), 1u);
    EXPECT_EQ(f.manager->GetEffectCount(), 2u);
}

TEST(ShaderMgr, TheHeaderListsTheTechniquesOrNothingWhenItIsNotThere)
{
    BuiltDevice d;
    Folder f(d.device());
    struct Case
    {
        const char* name;
        // A std::string and not a char pointer, because one of the texts has a zero byte in the
        // middle.
        std::string text;
        std::vector<std::tuple<std::string, int, int>> want; // name, priority, alpha
    };
    // The header counts only at the very start of the file, with its marker in either case, and
    // text before the first bracket is skipped. Direct children of the root named technique in any
    // case give an entry, so "deep" gives none. Attribute names must match exactly: the lower-case
    // name leaves Name empty. Numbers allow leading blanks, a sign and trailing text: " -7x" is
    // -7, "+12 " is 12, "q" is 0, while TRUE gives 1. Malformed XML, or a zero byte before the
    // first bracket, gives no entries at all. The 28 is the full length of zero.fx, which would
    // otherwise end at its zero byte.
    const Case cases[] = {
        {"example.fx",
         "/*XML junk <doc><Technique Name=\"a\" Alpha=\"TRUE\" Priority=\"3\"/><other/><technique "
         "name=\"b\"/>"
         "<x><technique Name=\"deep\"/></x></doc>*/\n" +
             std::string(kVariantEffect),
         {{"a", 3, 1}, {"", 0, 0}}},
        {"numbers.fx",
         "/*xml<d><technique Name=\"n\" Alpha=\" -7x\" Priority=\"+12 \"/><TECHNIQUE Alpha=\"False\" "
         "Priority=\"q\"/></d>*/",
         {{"n", 12, -7}, {"", 0, 0}}},
        {"short.fx", "/*xml<", {}},
        {"comment.fx", "// /*xml <d><technique Name=\"a\"/></d> */", {}},
        {"broken.fx", "/*xml <d><technique Name=\"a\"></d> */", {}},
        {"nobracket.fx", "/*xml only words here */", {}},
        {"zero.fx", std::string("/*xml \0<d><technique/></d>*/", 28), {}},
    };
    // Each name is new to this manager, so the indices follow the order of the cases, and a file
    // with a bad header uses one up like the others.
    uint32_t index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        f.Write(c.name, c.text);
        EXPECT_EQ(f.manager->RegisterFX(c.name), index) << "registration goes on";
        const auto& got = f.manager->m_Records[index].Techniques;
        // Stops the test when the sizes differ, since the loop below uses one index for both
        // lists.
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ(std::string(static_cast<const char*>(got[i].Name)), std::get<0>(c.want[i]));
            EXPECT_EQ(got[i].Priority, std::get<1>(c.want[i]));
            EXPECT_EQ(got[i].Alpha, std::get<2>(c.want[i]));
        }
        ++index;
    }
    // A missing file still gets an index, and variants without an effect.
    EXPECT_EQ(f.manager->RegisterFX("missing.fx"), index);
    EXPECT_TRUE(f.manager->m_Records[index].Techniques.empty());
    k3d::_Shader* s = f.manager->GetServer(k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE, 0, index, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_pEffect, nullptr);
    EXPECT_EQ(f.manager->GetServer(k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE, 0, index, 0), s)
        << "kept, also without an effect";
}

TEST(ShaderMgr, TheKeyDecidesTheVariantAndItsMacros)
{
    BuiltDevice d;
    k3d::_Device& dev = d.device();
    Folder f(dev);
    f.Write("v.fx", kVariantEffect);
    const uint32_t fx = f.manager->RegisterFX("v.fx");
    // Combining flags with | gives an integer, so the lambda takes one and casts it back. Lights
    // and profile settings are not arguments: the manager reads them at each request, which is why
    // the same call can return different variants below.
    auto get = [&](k3d::E_MODEL_TYPE type, uint32_t flags, uint32_t bones, int specular = 0)
    { return f.manager->GetServer(type, k3d::E_MODEL_FLAG(flags), bones, fx, specular); };

    // Bone counts 1 to 5 share one variant of 5 bones.
    d.ClearLog();
    // The log was cleared just before, so the creations read after these five requests are theirs
    // alone: the first compiles and the other four find its variant.
    k3d::_Shader* five = get(k3d::MODEL_TYPE_HARDWARE_SKIN, 0, 1);
    ASSERT_NE(five, nullptr);
    for (uint32_t bones = 2; bones <= 5; ++bones)
        EXPECT_EQ(get(k3d::MODEL_TYPE_HARDWARE_SKIN, 0, bones), five) << bones;
    std::vector<D3D9NullCall> made = Creations(d);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(MacroOf(made[0].macros, "CURRENT_BONE_COUNT"), "5");
    EXPECT_EQ(MacroOf(made[0].macros, "VERTEX_TYPE"), "1");
    // The top byte is the rounded bone count, 3 up to 5, and the 1 below it is the vertex type.
    EXPECT_EQ(f.manager->VariantKey(k3d::MODEL_TYPE_HARDWARE_SKIN, k3d::MODEL_FLAG_NONE, 3, 0), 0x05100000u);
    EXPECT_NE(get(k3d::MODEL_TYPE_HARDWARE_SKIN, 0, 6), five);

    // 0 bones: the rounded count 0, the macro 1; 256 acts as 0.
    d.ClearLog();
    k3d::_Shader* none = get(k3d::MODEL_TYPE_NORMAL, 0, 0);
    EXPECT_EQ(get(k3d::MODEL_TYPE_NORMAL, 0, 256), none);
    made = Creations(d);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(MacroOf(made[0].macros, "CURRENT_BONE_COUNT"), "1");
    // The variant keeps the true count of 0. Only the macro is raised to 1, so that an array sized
    // by it, like Bones above, has a legal length.
    EXPECT_EQ(none->m_nBoneCount, 0u);

    // Sixteen directional lights have the key bits of none: the variant
    // compiled first, with no light, serves them.
    k3d::_LightMgr& lights = dev.GetLightMgr();
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(lights.AddLight(Directional()), 1);
    // The counts that go into the key come from Update, so every change to the slots here is
    // followed by one before the next request.
    lights.Update();
    ASSERT_EQ(lights.m_nDirectionalLights, 16u);
    EXPECT_EQ(get(k3d::MODEL_TYPE_NORMAL, 0, 0), none);
    // Two of them give a variant of their own, compiled with the count.
    for (int i = 2; i < 16; ++i)
        lights.m_Slots[i].enabled = 0;
    lights.Update();
    d.ClearLog();
    k3d::_Shader* two = get(k3d::MODEL_TYPE_NORMAL, 0, 0);
    EXPECT_NE(two, none);
    made = Creations(d);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(MacroOf(made[0].macros, "DIRECT_LIGHT_COUNT"), "2");
    lights.Reset();
    for (auto& slot : lights.m_Slots)
        slot = {};
    // Brings the counts back to zero; the exact macro list below expects 0 for all three kinds of
    // light.
    lights.Update();

    // The profile's fog, light method and shadow switch, and the caller's
    // flags and specular switch, each give another variant; the null
    // device records the exact macros.
    k3d::_Profile* profile = dev.GetProfile();
    profile->m_bFogEnable = 1;
    profile->m_LightMethod = 2;
    profile->m_ShadowMethod = 1;
    d.ClearLog();
    k3d::_Shader* all =
        get(k3d::MODEL_TYPE_HARDWARE_SKIN, k3d::MODEL_FLAG_TWEEN | k3d::MODEL_FLAG_SLERP, 7, 1);
    EXPECT_NE(all, none);
    // The key takes no effect index because variants are stored per effect. The top byte 0A is 10,
    // the 7 bones rounded up to the next multiple of 5, and the low 16 bits are zero with no
    // lights on.
    EXPECT_EQ(f.manager->VariantKey(k3d::MODEL_TYPE_HARDWARE_SKIN,
                                    k3d::E_MODEL_FLAG(k3d::MODEL_FLAG_TWEEN | k3d::MODEL_FLAG_SLERP), 7, 1),
              0x0AdF0000u);
    made = Creations(d);
    ASSERT_EQ(made.size(), 1u);
    Macros macros = made[0].macros;
    // Keeps the 19 macros compared below and cuts off what follows them. A shorter list would be
    // padded with empty pairs and fail the comparison, which also checks the order.
    macros.resize(19);
    const Macros want = {
        {"VS_VERSION", "vs_3_0"},     {"PS_VERSION", "ps_3_0"},    {"VS_VERSION_2A", "vs_2_a"},
        {"PS_VERSION_2A", "ps_2_a"},  {"VS_NUMBER", "300"},        {"PS_NUMBER", "300"},
        {"VERTEX_TYPE", "1"},         {"BOOL_TWEEN", "true"},      {"BOOL_SLERP", "true"},
        {"BOOL_FOG", "true"},         {"LIGHT_METHOD", "2"},       {"BOOL_SPECULAR", "1"},
        {"CURRENT_BONE_COUNT", "10"}, {"DIRECT_LIGHT_COUNT", "0"}, {"POINT_LIGHT_COUNT", "0"},
        {"SPOT_LIGHT_COUNT", "0"},    {"SHADOW_METHOD", "1"},      {"FLAG_RTOUT", "1"},
        {"SOFT_PARTICLE", "0"},
    };
    EXPECT_EQ(macros, want);
    profile->m_bFogEnable = 0;
    EXPECT_NE(get(k3d::MODEL_TYPE_HARDWARE_SKIN, k3d::MODEL_FLAG_TWEEN | k3d::MODEL_FLAG_SLERP, 7, 1), all)
        << "fog off is another variant";
    profile->m_bFogEnable = 1;
    // With fog on again the key is the old one, and the variant compiled for it is still there.
    EXPECT_EQ(get(k3d::MODEL_TYPE_HARDWARE_SKIN, k3d::MODEL_FLAG_TWEEN | k3d::MODEL_FLAG_SLERP, 7, 1), all);
    profile->m_bFogEnable = 0;
    profile->m_LightMethod = 0;
    profile->m_ShadowMethod = 0;
}

TEST(ShaderMgr, IndicesOutOfRangeAndACleanedUpManagerGiveNoVariant)
{
    BuiltDevice d;
    Folder f(d.device());
    f.Write("a.fx", kVariantEffect);
    f.Write("b.fx", kVariantEffect);
    EXPECT_EQ(f.manager->RegisterFX("a.fx"), 0u);
    EXPECT_EQ(f.manager->RegisterFX("b.fx"), 1u);
    // Two effects are registered, so 2 is the first index out of range.
    EXPECT_EQ(f.manager->GetServer(k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE, 0, 2, 0), nullptr);
    k3d::_Shader* a = f.manager->GetServer(k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE, 0, 0, 0);
    ASSERT_NE(a, nullptr);
    // This extra reference keeps the variant alive through the cleanup, so that its fields can
    // still be read afterwards. The Release below returns 0 because it is then the last one.
    a->AddRef();
    EXPECT_NE(a->GetDevice(), nullptr);

    EXPECT_EQ(f.manager->FinalCleanup(), 1);
    EXPECT_EQ(f.manager->GetDevice(), nullptr) << "out of the chain";
    EXPECT_EQ(a->GetDevice(), nullptr) << "each variant cleaned up";
    EXPECT_EQ(a->m_pEffect, nullptr);
    EXPECT_EQ(a->Release(), 0) << "the manager's reference is gone";
    // Covers the two registered indices as well as the one that was never valid.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(f.manager->GetServer(k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE, 0, i, 0), nullptr);
    EXPECT_EQ(f.manager->RegisterFX("B.fx"), 1u) << "the paths keep their indices";
}

TEST(ShaderMgr, AServiceShaderIsKeptUnderTheIndexsOwnKey)
{
    BuiltDevice d;
    Folder f(d.device());
    f.Write("a.fx", kVariantEffect);
    // No such file is written, but the name takes index 0. This moves a.fx to index 1, so its
    // service key is 1 and can't be confused with the key 0 of a plain request.
    f.manager->RegisterFX("first.fx");
    REF<k3d::_Shader> mine(new k3d::_Shader(&d.device()));
    REF<k3d::_Shader> other(new k3d::_Shader(&d.device()));
    EXPECT_EQ(f.manager->RegisterService("a.fx", mine), 1u);
    // The call still returns the index of the path, so the return value doesn't tell that the
    // second shader was not stored.
    EXPECT_EQ(f.manager->RegisterService("A.FX", other), 1u);
    EXPECT_EQ(f.manager->m_Variants[1].size(), 1u);
    EXPECT_EQ(f.manager->m_Variants[1].at(1).get(), mine.get()) << "the key taken stays";
    // Found only by a request whose key equals 1: one directional light.
    k3d::_LightMgr& lights = d.device().GetLightMgr();
    lights.AddLight(Directional());
    lights.Update();
    // With no bones, flags or specular, the single light is all that sets a bit: the directional
    // count sits in the lowest bits, and one light makes the key 1.
    EXPECT_EQ(f.manager->GetServer(k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE, 0, 1, 0), mine.get());
    lights.Reset();
    lights.m_Slots[0] = {};
    lights.Update();
    // Without the light the key is 0, which is free under this index, so a variant is compiled
    // from a.fx instead.
    EXPECT_NE(f.manager->GetServer(k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE, 0, 1, 0), mine.get());
}

TEST(ShaderMgr, TheMrtFlagCompilesEveryVariantAgainWithIt)
{
    BuiltDevice d;
    k3d::_ShaderMgr* mgr = d.device().GetShaderMgr();
    const uint32_t fx = mgr->RegisterFX("default.fx");
    k3d::_Shader* a = mgr->GetServer(k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE, 0, fx, 0);
    k3d::_Shader* b = mgr->GetServer(k3d::MODEL_TYPE_HARDWARE_SKIN, k3d::MODEL_FLAG_NONE, 30, fx, 0);
    ASSERT_TRUE(a && b && a->m_pEffect && b->m_pEffect);
    ID3DXEffect* before = b->m_pEffect;
    // Holds the old effect past the recompile. Were it freed, the new one could be given the same
    // address and the comparison below would mean nothing.
    before->AddRef();
    d.ClearLog();
    d.device().set_MRTFlag(4);
    const std::vector<D3D9NullCall> made = Creations(d);
    // One creation for each of the two variants requested above. SoftParticleHandle.fx is
    // registered here as well but adds none, as registering a path compiles nothing.
    ASSERT_EQ(made.size(), 2u);
    for (const D3D9NullCall& c : made)
        EXPECT_EQ(MacroOf(c.macros, "FLAG_RTOUT"), "4");
    EXPECT_NE(b->m_pEffect, nullptr);
    // The variant object stays the same and only its effect is replaced. Code may keep the _Shader
    // pointer across a flag change, but must read m_pEffect again.
    EXPECT_NE(b->m_pEffect, before);
    EXPECT_NE(b->get_Technique(0), nullptr);
    before->Release();
}
