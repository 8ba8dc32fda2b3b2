// Shaders on the null device: the macros a variant is compiled with (the
// device's shader models, the variant's switches, the device's settings)
// and the compile flags, as the device logs them; the three kinds of
// source; what a failed compilation traces and when it is tried again; the
// techniques by index and name; the texel kernel; the device-loss cycle.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "k3deffectstate.h"
#include "k3dshader.h"
#include "k3dtechnique.h"
#include "k3dtest.h"
#include "texfixture.h"

using k3dtest::BuiltDevice;
using k3dtest::Creations;
using k3dtest::MacroOf;
using Macros = std::vector<std::pair<std::string, std::string>>;

namespace
{
// Profiles written out, so that it compiles whatever the macros say.
const char kPlain[] = R"(
float4 C = {1, 0, 0, 1};
vertex_input float3 Pos : POSITION;
glsl {
void vs() { gl_Position = vec4(Pos, 1.0); }
void ps() { color0 = C; }
}
technique Main { pass P { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 ps(); } }
)";

// The profiles the device's shader models give.
const char kModels[] = R"(
#if PS_NUMBER == 0
#error no pixel shader model
#endif
vertex_input float3 Pos : POSITION;
glsl {
void vs() { gl_Position = vec4(Pos, 1.0); }
void ps() { color0 = vec4(1.0); }
}
technique Main { pass P { VertexShader = compile VS_VERSION vs(); PixelShader = compile PS_VERSION ps(); } }
)";

// Three techniques, so that order and names can be told apart. The third has a pixel stage only.
const char kThreeTechniques[] = R"(
float4 C = {1, 0, 0, 1};
vertex_input float3 Pos : POSITION;
vertex_input float2 Uv : TEXCOORD0;
glsl {
varying vec2 uv;
void vs() { gl_Position = vec4(Pos, 1.0); uv = Uv; }
void vs2() { gl_Position = vec4(Pos, 1.0); }
void ps() { color0 = C; }
}
technique First { pass P { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 ps(); } }
technique Second { pass P { VertexShader = compile vs_3_0 vs2(); PixelShader = compile ps_3_0 ps(); } }
technique Third { pass P { PixelShader = compile ps_3_0 ps(); } }
)";

// Copies the characters without a terminating zero, so the file written holds exactly the text.
std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The high words 0xFFFE and 0xFFFF mark vertex and pixel shader versions in Direct3D's caps. The
// low word holds major and minor: 0x300 is 3.0 and 0x104 is 1.4.
D3D9AdapterDescription WithShaderModels(uint16_t vs, uint16_t ps)
{
    D3D9AdapterDescription a = D3D9NullDefaultAdapters();
    a.adapters[0].caps.VertexShaderVersion = 0xFFFE0000u | vs;
    a.adapters[0].caps.PixelShaderVersion = 0xFFFF0000u | ps;
    return a;
}

// The macros of the one compilation logged, the caller's list only.
Macros CompiledWith(BuiltDevice& d)
{
    // Reads the creations logged since the last ClearLog, so a test that compiles several times on
    // one device must clear the log in between.
    const std::vector<D3D9NullCall> made = Creations(d);
    EXPECT_EQ(made.size(), 1u);
    // EXPECT_EQ does not leave the function, so an empty list has to be caught before back() is
    // called.
    if (made.empty())
        return {};
    Macros m = made.back().macros;
    // The caller's list has 19 entries, as written out in full in the test of the variant's
    // switches. Whatever the log holds after them is cut off.
    if (m.size() > 19)
        m.resize(19);
    return m;
}

std::vector<std::string> TechniqueNames(k3d::_Shader& s)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < s.GetTechniqueCount(); ++i)
        names.push_back(static_cast<const char*>(s.get_Technique(i)->m_Name));
    return names;
}

// Counts by walking the links, so a shader that stayed in the chain after its release would show
// as one too many.
size_t ChainLength(k3d::_Device& device)
{
    size_t n = 0;
    for (k3d::ResChain* r = device.GetFirstResource(); r; r = r->GetNextRes())
        ++n;
    return n;
}

// A shader of an effect text in a file of its own.
struct FileShader
{
    // The shader is made but not compiled here, so a test can still change settings or start a
    // trace before it calls Compile.
    explicit FileShader(k3d::_Device& device, const std::string& text = kPlain,
                        const std::string& name = "e.fx")
        : dir("k3dshader"), path(dir.Write(name, Bytes(text))), shader(new k3d::_Shader(&device))
    {
    }
    // The defaults describe the plainest variant. The tests do not release the returned effect;
    // the shader's m_pEffect remains its holder.
    ID3DXEffect* Compile(k3d::E_MODEL_TYPE type = k3d::MODEL_TYPE_NORMAL,
                         k3d::E_MODEL_FLAG flags = k3d::MODEL_FLAG_NONE, uint32_t bones = 0,
                         uint32_t direct = 0, uint32_t point = 0, uint32_t spot = 0)
    {
        return shader->CreateShaderFromFile(path.c_str(), type, flags, bones, direct, point, spot);
    }
    // The order of these members matters: path comes from dir.Write, so dir must be built first,
    // and on destruction the shader is released before the directory goes.
    k3dtest::TempDir dir;
    std::string path;
    REF<k3d::_Shader> shader;
};
} // namespace

TEST(Shader, TheShaderModelsTheDeviceReportsChooseTheVersionMacros)
{
    struct Case
    {
        uint16_t vs, ps;
        Macros want; // VS_VERSION, PS_VERSION, VS_VERSION_2A, PS_VERSION_2A, VS_NUMBER, PS_NUMBER
    };
    // Versions between two profiles fall to the one below: 0x2FF becomes 2_a with number 201,
    // 0x1FF becomes vs_1_1, and 0x103 becomes ps_1_0, since only 1.4 has a step of its own there.
    // The _2A macros stop at 2_a on a 3.0 device and otherwise equal the plain ones.
    const Case cases[] = {
        {0x300,
         0x200,
         {{"VS_VERSION", "vs_3_0"},
          {"PS_VERSION", "ps_2_0"},
          {"VS_VERSION_2A", "vs_2_a"},
          {"PS_VERSION_2A", "ps_2_0"},
          {"VS_NUMBER", "300"},
          {"PS_NUMBER", "200"}}},
        {0x201,
         0x300,
         {{"VS_VERSION", "vs_2_a"},
          {"PS_VERSION", "ps_3_0"},
          {"VS_VERSION_2A", "vs_2_a"},
          {"PS_VERSION_2A", "ps_2_a"},
          {"VS_NUMBER", "201"},
          {"PS_NUMBER", "300"}}},
        {0x200,
         0x2FF,
         {{"VS_VERSION", "vs_2_0"},
          {"PS_VERSION", "ps_2_a"},
          {"VS_VERSION_2A", "vs_2_0"},
          {"PS_VERSION_2A", "ps_2_a"},
          {"VS_NUMBER", "200"},
          {"PS_NUMBER", "201"}}},
        {0x101,
         0x104,
         {{"VS_VERSION", "vs_1_1"},
          {"PS_VERSION", "ps_1_4"},
          {"VS_VERSION_2A", "vs_1_1"},
          {"PS_VERSION_2A", "ps_1_4"},
          {"VS_NUMBER", "101"},
          {"PS_NUMBER", "104"}}},
        {0x1FF,
         0x103,
         {{"VS_VERSION", "vs_1_1"},
          {"PS_VERSION", "ps_1_0"},
          {"VS_VERSION_2A", "vs_1_1"},
          {"PS_VERSION_2A", "ps_1_0"},
          {"VS_NUMBER", "101"},
          {"PS_NUMBER", "100"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << "vs " << c.vs << " ps " << c.ps);
        const D3D9AdapterDescription adapters = WithShaderModels(c.vs, c.ps);
        // Each row needs a device of its own, because the versions come from the adapter it is
        // built on.
        BuiltDevice d(800, 600, &adapters);
        FileShader f(d.device(), kModels);
        EXPECT_EQ(f.shader->m_wVSVersion, c.vs);
        EXPECT_EQ(f.shader->m_wPSVersion, c.ps);
        EXPECT_NE(f.Compile(), nullptr);
        Macros got = CompiledWith(d);
        // The six version macros come first in the list; the rest belongs to the variant and is
        // tested separately.
        got.resize(6);
        EXPECT_EQ(got, c.want);
    }

    // Below pixel shader 1.0 there is no profile: the source sees
    // PS_NUMBER 0 (and the device would refuse every pixel stage).
    const D3D9AdapterDescription adapters = WithShaderModels(0x300, 0x000);
    BuiltDevice d(800, 600, &adapters);
    FileShader f(d.device(), kModels);
    k3dtest::TraceCapture trace;
    EXPECT_EQ(f.Compile(), nullptr);
    // The text of the source's own #error line reaches the trace, which proves that PS_NUMBER was
    // 0 and that this branch was taken.
    EXPECT_EQ(trace.Count("no pixel shader model"), 1u) << trace.Text();
}

TEST(Shader, BelowVertexShader11NothingIsCompiledAndTheTraceSaysWhy)
{
    // 0x100 is vertex shader 1.0, just under the limit, while the pixel side is at 3.0 and so
    // cannot be the reason for the refusal.
    const D3D9AdapterDescription adapters = WithShaderModels(0x100, 0x300);
    BuiltDevice d(800, 600, &adapters);
    FileShader f(d.device());
    k3dtest::TraceCapture trace;
    EXPECT_EQ(f.Compile(), nullptr);
    EXPECT_EQ(trace.Count("Vertex Shader 版本低于1.1"), 1u);
    // The refusal comes before the layer is asked for an effect, so no creation is logged.
    EXPECT_TRUE(Creations(d).empty());
    EXPECT_EQ(f.shader->GetTechniqueCount(), 0u);
}

TEST(Shader, TheVariantsSwitchesBecomeTheMacroListInItsOrder)
{
    BuiltDevice d;
    {
        FileShader f(d.device());
        // Bit 21 is the low bit of the two that give LIGHT_METHOD. The four counts 30, 2, 3 and 4
        // all differ, so swapped arguments would show in the list.
        ASSERT_NE(f.Compile(k3d::MODEL_TYPE_HARDWARE_SKIN,
                            k3d::E_MODEL_FLAG(k3d::MODEL_FLAG_TWEEN | k3d::MODEL_FLAG_FOG |
                                              k3d::MODEL_FLAG_SPECULAR | (1u << 21) | k3d::MODEL_FLAG_SHADOW),
                            30, 2, 3, 4),
                  nullptr);
        // Compared as a whole, so the order of the macros is checked as well as their values.
        const Macros want = {
            {"VS_VERSION", "vs_3_0"},     {"PS_VERSION", "ps_3_0"},    {"VS_VERSION_2A", "vs_2_a"},
            {"PS_VERSION_2A", "ps_2_a"},  {"VS_NUMBER", "300"},        {"PS_NUMBER", "300"},
            {"VERTEX_TYPE", "1"},         {"BOOL_TWEEN", "true"},      {"BOOL_SLERP", "false"},
            {"BOOL_FOG", "true"},         {"LIGHT_METHOD", "1"},       {"BOOL_SPECULAR", "1"},
            {"CURRENT_BONE_COUNT", "30"}, {"DIRECT_LIGHT_COUNT", "2"}, {"POINT_LIGHT_COUNT", "3"},
            {"SPOT_LIGHT_COUNT", "4"},    {"SHADOW_METHOD", "1"},      {"FLAG_RTOUT", "1"},
            {"SOFT_PARTICLE", "0"}};
        EXPECT_EQ(CompiledWith(d), want);
    }

    struct Case
    {
        uint32_t type, flags, bones;
        const char* macro;
        const char* want;
    };
    // A bone count of 0 is raised to 1. Bits 21 and 22 are read together as a number, so 0b10
    // gives 2 and 0b11 gives 3. VERTEX_TYPE is 1 for exactly 0x100000: neither 0x200000 nor
    // 0x100001 will do.
    const Case cases[] = {
        {0, 0, 0, "CURRENT_BONE_COUNT", "1"},
        {0, 0, 1, "CURRENT_BONE_COUNT", "1"},
        {0, 0, 256, "CURRENT_BONE_COUNT", "256"},
        {0, 0b10u << 21, 0, "LIGHT_METHOD", "2"},
        {0, 0b11u << 21, 0, "LIGHT_METHOD", "3"},
        {0, 0, 0, "LIGHT_METHOD", "0"},
        {0x100000, 0, 0, "VERTEX_TYPE", "1"},
        {0, 0, 0, "VERTEX_TYPE", "0"},
        {0x200000, 0, 0, "VERTEX_TYPE", "0"},
        {0x100001, 0, 0, "VERTEX_TYPE", "0"},
        {0, k3d::MODEL_FLAG_SLERP, 0, "BOOL_SLERP", "true"},
        {0, k3d::MODEL_FLAG_TWEEN, 0, "BOOL_SLERP", "false"},
        {0, 0, 0, "BOOL_FOG", "false"},
        {0, 0, 0, "BOOL_SPECULAR", "0"},
        {0, 0, 0, "SHADOW_METHOD", "0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << "type " << c.type << " flags " << c.flags << std::dec
                                        << " bones " << c.bones);
        // The device is shared by all rows, and CompiledWith expects to find exactly one
        // compilation in the log.
        d.ClearLog();
        FileShader f(d.device());
        ASSERT_NE(f.Compile(k3d::E_MODEL_TYPE(c.type), k3d::E_MODEL_FLAG(c.flags), c.bones), nullptr);
        EXPECT_EQ(MacroOf(CompiledWith(d), c.macro), c.want);
    }
}

TEST(Shader, TheMrtFlagSoftParticlesAndCompileFlagsAreTheDevicesAtCompileTime)
{
    struct Case
    {
        DWORD mrt;
        uint8_t soft;
        DWORD softwareOnly, reference;
        const char* rtOut;
        const char* softParticle;
        DWORD flags;
    };
    // With both options set the flags are joined bit by bit: 0x45 | 0x85 = 0xC5, the bits they
    // share counting once.
    const Case cases[] = {
        {1, 0, 0, 0, "1", "0", 0},
        {0, 1, 1, 0, "0", "1", 0x45},
        {3, 0, 0, 1, "3", "0", 0x85},
        {2, 1, 1, 1, "2", "1", 0x45 | 0x85},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "MRT " << c.mrt << " soft " << int(c.soft) << " software "
                                        << c.softwareOnly << " reference " << c.reference);
        BuiltDevice d;
        // All four settings are made before Compile, since the macros and flags take their values
        // from the device when the variant is compiled.
        d.device().set_MRTFlag(c.mrt);
        d.device().m_bSoftParticle = c.soft;
        d.device().GetOptions().m_bSoftwareOnly = c.softwareOnly;
        d.device().GetOptions().m_bReference = c.reference;
        FileShader f(d.device());
        ASSERT_NE(f.Compile(), nullptr);
        const std::vector<D3D9NullCall> made = Creations(d);
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(MacroOf(made[0].macros, "FLAG_RTOUT"), c.rtOut);
        EXPECT_EQ(MacroOf(made[0].macros, "SOFT_PARTICLE"), c.softParticle);
        EXPECT_EQ(made[0].flags, c.flags);
    }
}

TEST(Shader, ACompileErrorTracesTheCompilersTextAtLevelOne)
{
    BuiltDevice d;
    FileShader f(d.device(), "technique Main { pass P { PixelShader = compile ps_3_0 nowhere(); } }\n");
    // The trace level is shared with the other tests, so it is kept here and put back at the end.
    const unsigned level = _qfxGetTraceLevel();
    {
        k3dtest::TraceCapture trace;
        _qfxSetTraceLevel(1);
        EXPECT_EQ(f.Compile(), nullptr);
        // The reader's own line: the file, the place and what is wrong.
        EXPECT_EQ(trace.Count(f.path + "(1,"), 1u) << trace.Text();
        EXPECT_EQ(trace.Count("error"), 1u) << trace.Text();
        EXPECT_EQ(trace.Count("nowhere"), 1u) << trace.Text();
        // The general message about the failed call appears only when the compiler gave no text of
        // its own.
        EXPECT_EQ(trace.Count("CreateEffectFromFile"), 0u);
    }
    {
        k3dtest::TraceCapture trace;
        _qfxSetTraceLevel(2);
        // Needed to make the next restore compile at all: a file that failed is otherwise not
        // tried again.
        f.shader->DeleteObjects();
        // The result 0 shows that the compilation ran and failed once more, so the empty trace
        // comes from the level and not from a skipped attempt.
        EXPECT_EQ(f.shader->RestoreObjects(), 0);
        EXPECT_EQ(trace.Text(), "") << "the trace is of level 1";
    }
    _qfxSetTraceLevel(level);
    EXPECT_EQ(f.shader->m_pEffect, nullptr);
    EXPECT_EQ(f.shader->GetTechniqueCount(), 0u);
}

TEST(Shader, AFailureWithoutTextTracesTheSourceAndAFailedFileIsNotCompiledAgainUntilDeleted)
{
    BuiltDevice d;
    FileShader f(d.device());
    {
        k3dtest::TraceCapture trace;
        // Fails the next creation once without any compiler text, which leaves the shader to trace
        // the path itself.
        D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_EFFECT, 1);
        EXPECT_EQ(f.Compile(), nullptr);
        EXPECT_EQ(trace.Count("CreateEffectFromFile(" + f.path + ") failed"), 1u) << trace.Text();
    }
    // The flag means that compiling was attempted, not that it succeeded; m_pEffect tells the two
    // apart.
    EXPECT_EQ(f.shader->m_bCompiled, 1u);
    // The source is sound now; the variant still is not tried again.
    d.ClearLog();
    // Reports 1 although there is no effect, so callers cannot take the result as proof that the
    // shader is usable.
    EXPECT_EQ(f.shader->RestoreObjects(), 1);
    EXPECT_EQ(f.shader->RestoreObjects(), 1);
    EXPECT_TRUE(Creations(d).empty());
    EXPECT_EQ(f.shader->m_pEffect, nullptr);
    // Deleting clears the flag: the next restore compiles.
    f.shader->DeleteObjects();
    EXPECT_EQ(f.shader->m_bCompiled, 0u);
    EXPECT_EQ(f.shader->RestoreObjects(), 1);
    EXPECT_EQ(Creations(d).size(), 1u);
    EXPECT_NE(f.shader->m_pEffect, nullptr);
    EXPECT_EQ(f.shader->GetTechniqueCount(), 1u);

    // A missing file: the layer's words.
    k3dtest::TraceCapture trace;
    FileShader missing(d.device());
    // A path next to the real file at which nothing was written.
    const std::string none = missing.path + ".none";
    EXPECT_EQ(missing.shader->CreateShaderFromFile(none.c_str(), k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE,
                                                   0, 0, 0, 0),
              nullptr);
    EXPECT_EQ(trace.Count(none + ": cannot read the file"), 1u) << trace.Text();
}

TEST(Shader, ASourceCompiledByRestoreIsTriedAgainAtTheNextRestore)
{
    BuiltDevice d;
    REF<k3d::_Shader> s(new k3d::_Shader(&d.device()));
    // Kind and text are set directly instead of through CreateShaderFromFile, so the first
    // compilation happens inside RestoreObjects.
    s->m_nSourceKind = k3d::_Shader::SOURCE_MEMORY;
    s->m_strSource = kPlain;
    {
        k3dtest::TraceCapture trace;
        D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_EFFECT, 1);
        EXPECT_EQ(s->RestoreObjects(), 0);
        EXPECT_EQ(trace.Count("failed"), 1u);
    }
    // Here the failure leaves the flag at 0, unlike CreateShaderFromFile in the test before, so
    // the next restore compiles again.
    EXPECT_EQ(s->m_bCompiled, 0u);
    EXPECT_EQ(s->RestoreObjects(), 1);
    EXPECT_NE(s->m_pEffect, nullptr);
    // Two attempts but one creation: the attempt that failed by injection is not among those
    // listed.
    EXPECT_EQ(Creations(d).size(), 1u);
    // Compiled once: further restores change nothing.
    d.ClearLog();
    EXPECT_EQ(s->RestoreObjects(), 1);
    EXPECT_TRUE(Creations(d).empty());

    // No source: nothing to do. A kind outside the three: nothing made.
    REF<k3d::_Shader> empty(new k3d::_Shader(&d.device()));
    EXPECT_EQ(empty->RestoreObjects(), 1);
    EXPECT_EQ(empty->m_pEffect, nullptr);
    REF<k3d::_Shader> odd(new k3d::_Shader(&d.device()));
    // A kind that is none of the three fails with 0 and without a trace, whereas an empty source
    // counts as success with nothing to do.
    odd->m_nSourceKind = 3;
    odd->m_strSource = kPlain;
    k3dtest::TraceCapture trace;
    EXPECT_EQ(odd->RestoreObjects(), 0);
    EXPECT_EQ(odd->m_pEffect, nullptr);
    EXPECT_EQ(trace.Text(), "");
    EXPECT_TRUE(Creations(d).empty());
}

TEST(Shader, ABuiltInTextOfTheLibraryCompilesWithItsIncludes)
{
    BuiltDevice d;
    static const char kShared[] = "float4 C = {0, 1, 0, 1};\n";
    static const char kMain[] = "#include \"Shared.fxh\"\n"
                                "glsl { void ps() { color0 = C; } }\n"
                                "technique Built { pass P { PixelShader = compile PS_VERSION ps(); } }\n";
    // The length leaves out the terminating zero that sizeof counts.
    k3d::K3_RegisterEffectText("builtin_test.fx", kMain, sizeof kMain - 1);
    k3d::K3_RegisterEffectText("shared.fxh", kShared, sizeof kShared - 1);
    REF<k3d::_Shader> s(new k3d::_Shader(&d.device()));
    s->m_nSourceKind = k3d::_Shader::SOURCE_RESOURCE;
    // Written in a different case from the registered name, as is the include in the main text;
    // both must still be found.
    s->m_strSource = "BuiltIn_Test.fx";
    EXPECT_EQ(s->RestoreObjects(), 1);
    ASSERT_NE(s->get_Technique("Built"), nullptr);
    // The effect already made is not affected. Only after DeleteObjects does the next restore look
    // the text up again and find it missing.
    k3d::K3_UnregisterEffectText("builtin_test.fx");
    s->DeleteObjects();
    k3dtest::TraceCapture trace;
    EXPECT_EQ(s->RestoreObjects(), 0);
    EXPECT_EQ(trace.Count("BuiltIn_Test.fx: no such built-in effect"), 1u) << trace.Text();
    // The registry is not tied to this device, so what is left in it would be visible to later
    // tests.
    k3d::K3_UnregisterEffectText("shared.fxh");
}

TEST(Shader, TechniquesAreFoundByIndexBelowTheirCountAndByTheirExactName)
{
    BuiltDevice d;
    FileShader one(d.device());
    ASSERT_NE(one.Compile(), nullptr);
    k3d::_Technique* main = one.shader->get_Technique(0);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(std::string(main->m_Name), "Main");
    // The one technique has index 0, so 1 is the first index past the end; -1 and 65535 have to be
    // caught by the same limit.
    EXPECT_EQ(one.shader->get_Technique(1), nullptr);
    EXPECT_EQ(one.shader->get_Technique(-1), nullptr);
    EXPECT_EQ(one.shader->get_Technique(65535u), nullptr);
    EXPECT_EQ(one.shader->get_Technique("Main"), main);
    EXPECT_EQ(one.shader->get_Technique("main"), nullptr);
    // The cast picks the overload that takes a name, as a bare null could also be read as an
    // index.
    EXPECT_EQ(one.shader->get_Technique(static_cast<const char*>(nullptr)), nullptr);

    FileShader three(d.device(), kThreeTechniques, "three.fx");
    ASSERT_NE(three.Compile(), nullptr);
    EXPECT_EQ(TechniqueNames(*three.shader), (std::vector<std::string>{"First", "Second", "Third"}));
    // Both lookups must return the same object and not an equal copy.
    EXPECT_EQ(three.shader->get_Technique("Second"), three.shader->get_Technique(1));
    EXPECT_EQ(three.shader->get_Technique(1)->m_hTechnique,
              three.shader->m_pEffect->GetTechniqueByName("Second"));
}

TEST(Shader, AfterALossTheTechniquesComeBackInOrderAndAfterDeletionTheEffectIsCompiledAgain)
{
    BuiltDevice d;
    FileShader f(d.device(), kThreeTechniques);
    ASSERT_NE(f.Compile(), nullptr);
    // Kept to show that the effect after the loss is the same object and not a new one.
    ID3DXEffect* effect = f.shader->m_pEffect;
    // The passes' states go through the device's handler.
    ID3DXEffectStateManager* handler = nullptr;
    // By COM's rule the returned handler carries a reference of its own, which is why it is
    // released right after the comparison.
    ASSERT_EQ(effect->GetStateManager(&handler), D3D_OK);
    EXPECT_EQ(handler, d.device().GetEffectStateMgr());
    if (handler)
        handler->Release();

    d.ClearLog();
    EXPECT_EQ(f.shader->InvalidateObjects(), 1);
    // A loss drops the list of techniques, so pointers fetched earlier must not be used
    // afterwards; callers have to ask for them again by index or name.
    EXPECT_EQ(f.shader->GetTechniqueCount(), 0u);
    EXPECT_EQ(f.shader->get_Technique(0), nullptr);
    EXPECT_EQ(f.shader->get_Technique("First"), nullptr);
    EXPECT_EQ(f.shader->m_pEffect, effect) << "a loss keeps the effect";
    EXPECT_EQ(f.shader->RestoreObjects(), 1);
    EXPECT_TRUE(Creations(d).empty()) << "the techniques come back without a compilation";
    EXPECT_EQ(TechniqueNames(*f.shader), (std::vector<std::string>{"First", "Second", "Third"}));
    for (const char* name : {"First", "Second", "Third"})
    {
        k3d::_Technique* t = f.shader->get_Technique(name);
        ASSERT_NE(t, nullptr) << name;
        EXPECT_EQ(t->m_hTechnique, effect->GetTechniqueByName(name));
        // Checked for all three, including Third, which has no vertex shader.
        EXPECT_NE(t->m_pVertexDecl, nullptr) << "a new declaration";
    }

    EXPECT_EQ(f.shader->DeleteObjects(), 1);
    EXPECT_EQ(f.shader->m_pEffect, nullptr);
    EXPECT_EQ(f.shader->GetTechniqueCount(), 0u);
    EXPECT_EQ(f.shader->RestoreObjects(), 1);
    // The log was last cleared before the loss, so this single creation is the one after
    // DeleteObjects.
    EXPECT_EQ(Creations(d).size(), 1u);
    EXPECT_NE(f.shader->m_pEffect, nullptr);
    EXPECT_EQ(TechniqueNames(*f.shader), (std::vector<std::string>{"First", "Second", "Third"}));
}

TEST(Shader, TheDevicesChainTakesTheShaderThroughLossResetAndCleanUp)
{
    BuiltDevice d;
    FileShader f(d.device(), kThreeTechniques);
    ASSERT_NE(f.Compile(), nullptr);
    // The shader was made last and so stands at the end of the device's chain.
    EXPECT_EQ(d.device().GetLastResource(), f.shader.get());
    d.device().InvalidateResChain();
    // The walk reaches the shader without a call on it, with the same effect as its own
    // InvalidateObjects.
    EXPECT_EQ(f.shader->GetTechniqueCount(), 0u);
    d.device().DeleteResChain();
    EXPECT_EQ(f.shader->m_pEffect, nullptr);
    EXPECT_EQ(f.shader->RestoreObjects(), 1);
    EXPECT_EQ(f.shader->GetTechniqueCount(), 3u);
    EXPECT_EQ(f.shader->FinalCleanup(), 1);
    // After FinalCleanup the shader has no device any more, so it cannot be restored from there.
    EXPECT_EQ(f.shader->GetDevice(), nullptr);
    EXPECT_EQ(f.shader->m_pEffect, nullptr);
    EXPECT_EQ(f.shader->GetTechniqueCount(), 0u);

    // A shader let go with its techniques and effect leaves the chain and
    // takes them along (the leak checker sees the rest).
    const size_t before = ChainLength(d.device());
    FileShader g(d.device(), kThreeTechniques, "g.fx");
    ASSERT_NE(g.Compile(), nullptr);
    EXPECT_EQ(ChainLength(d.device()), before + 1);
    // Drops the only reference without FinalCleanup, so leaving the chain is up to the destructor.
    g.shader = nullptr;
    EXPECT_EQ(ChainLength(d.device()), before);
}

TEST(Shader, ThePixelKernelBecomesTheTexelKernelOfTheBackBufferForFloat2AndFloat4Arrays)
{
    BuiltDevice d(800, 600);
    for (const char* type : {"float2", "float4"})
    {
        SCOPED_TRACE(type);
        // The texel kernel has room for four: only as many as the pixel
        // kernel has elements are written, the others keep their value.
        const std::string text =
            std::string(type) + " sys_PixelKernel[2] = {1, 0" +
            (std::string(type) == "float4" ? ", 0, 0, 0, 1, 0, 0};\n" : ", 0, 1};\n") + std::string(type) +
            " sys_TexelKernel[4] = {" +
            (std::string(type) == "float4" ? "9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9"
                                           : "9, 9, 9, 9, 9, 9, 9, 9") +
            "};\n" + kPlain;
        // The two kernel arrays stand in front of an ordinary effect, so the whole still compiles
        // and has a technique.
        FileShader f(d.device(), text);
        ID3DXEffect* e = f.Compile();
        ASSERT_NE(e, nullptr);
        D3DXVECTOR4 got[4];
        ASSERT_EQ(e->GetVectorArray("sys_TexelKernel", got, 4), D3D_OK);
        // Each pixel offset is divided by the back buffer's size: (1, 0) becomes (1 / 800, 0) =
        // (0.00125, 0) and (0, 1) becomes (0, 1 / 600).
        EXPECT_FLOAT_EQ(got[0].x, 0.00125f);
        EXPECT_FLOAT_EQ(got[0].y, 0.0f);
        EXPECT_FLOAT_EQ(got[1].x, 0.0f);
        EXPECT_FLOAT_EQ(got[1].y, 1.0f / 600);
        // Elements 2 and 3 have no counterpart in the pixel kernel of two and keep the 9 of the
        // source.
        EXPECT_FLOAT_EQ(got[2].x, 9.0f);
        EXPECT_FLOAT_EQ(got[3].y, 9.0f);
        // The pixel kernel itself stays.
        D3DXVECTOR4 pixel[2];
        ASSERT_EQ(e->GetVectorArray("sys_PixelKernel", pixel, 2), D3D_OK);
        EXPECT_FLOAT_EQ(pixel[1].y, 1.0f);
    }
    // Without its texel kernel the pixel kernel is left alone.
    FileShader alone(d.device(), std::string("float2 sys_PixelKernel[2] = {1, 0, 0, 1};\n") + kPlain);
    ID3DXEffect* e = alone.Compile();
    ASSERT_NE(e, nullptr);
    D3DXVECTOR4 pixel[2];
    ASSERT_EQ(e->GetVectorArray("sys_PixelKernel", pixel, 2), D3D_OK);
    // Still the source's 1: with no sys_TexelKernel to write to, the effect compiles as usual and
    // the array is not scaled in place.
    EXPECT_FLOAT_EQ(pixel[0].x, 1.0f);
}
