// Version 2 effects on the null device: reflection, parameter values, the
// techniques' use of parameters, vertex inputs, where a pass's states go
// and what End puts back, uniforms reaching the program, and effects from
// files and built-in texts.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "comobject.h"
#include "d3d9layer.h"
#include "d3dx9effect.h"
#include "nulldevice_fixture.h"
#include "qfxdiskname.h"

namespace
{
// Runs version 2 effects through ID3DXEffect on the null device. The fixture's Make compiles a
// text and keeps the effect in m_effect until TearDown; the tests then reach parameters,
// techniques and passes by handle or by name. Tests of rendering go through Begin, BeginPass,
// EndPass and End in that order and compare what arrived, either in a Recorder set as state
// manager or in the null device's call log, which they clear first. Others create effects directly
// to look at error texts, devices with lower shader models, files and built-in texts.
const char kEffect[] = R"(/*xml <Technique Name="A"/> */
float4x4 World : World;
float4x3 Bones[4] : BoneMatrix < int Count = 4; string Note = "palette"; >;
float3 LightDir : LightDirection < float Scale = 0.5; bool Flag = true; > = {0, -1, 0};
float2 Offsets[2] = { 1, 2, 3, 4 };
float4 Colors[2];
int Mode = 3;
bool Enabled = true;
texture2D DiffuseMap : Texture < string src = "a.dds"; int MipLevels = 1; >;
texture Extra;
string Label = "hello";
float OnlyB;
float FogAt = 2.5;
sampler2D Diffuse = sampler_state { Texture = <DiffuseMap>; MinFilter = Linear; };
vertex_input float3 Pos : POSITION;
vertex_input float3 Nrm : NORMAL0;
vertex_input float2 Uv1 : TEXCOORD[1];
vertex_input float4 Unused : COLOR0;
glsl {
varying vec2 uv;
vec4 lit(vec3 n) { return vec4(dot(n, LightDir)); }
void vs_main() { gl_Position = World * vec4(Pos, 1.0); uv = Uv1 + lit(Nrm).xy; }
void ps_main() { color0 = texture(Diffuse, uv) * Colors[0]; }
void ps_b() { color0 = vec4(OnlyB); }
}
technique A < int RTarget = 6; >
{
    pass P0 < string Name = "first"; >
    {
        VertexShader = compile vs_3_0 vs_main();
        PixelShader = compile ps_3_0 ps_main();
    }
    pass P1 { PixelShader = compile ps_3_0 ps_main(); Texture[3] = <Extra>; }
}
technique B { pass { VertexShader = compile vs_3_0 vs_main; PixelShader = compile ps_3_0 ps_b; FogStart = <FogAt>; } }
)";

// The pass of the state-routing cases: exactly these sends, then the shaders.
const char kRouted[] = R"(texture2D Tex;
glsl { void ps() { color0 = vec4(1.0); } }
technique T { pass {
    ZEnable = false; CullMode = None; AddressU[0] = Clamp; Texture[0] = <Tex>;
    PixelShader = compile ps_3_0 ps;
} }
)";

// Records what the effect sends it, in order, as text.
class Recorder final : public ComObject<ID3DXEffectStateManager>
{
public:
    // One entry a call, for example "ss 0.1=3" for sampler 0, state 1, value 3. The tests compare
    // the whole vector, so an additional, missing or misplaced call fails.
    std::vector<std::string> calls;

    // Kinds of call the tests do not expect are noted by name alone; that is enough to spoil the
    // comparison and to show in the failure what was sent.
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return Add("transform"); }
    HRESULT SetMaterial(const D3DMATERIAL9*) override { return Add("material"); }
    HRESULT SetLight(DWORD, const D3DLIGHT9*) override { return Add("light"); }
    HRESULT LightEnable(DWORD, BOOL) override { return Add("lightenable"); }
    HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override
    {
        // States and values are written as their numbers, so ZENABLE set to false reads "rs 7=0".
        return Add("rs " + std::to_string(s) + "=" + std::to_string(v));
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* t) override
    {
        // Addresses differ from run to run, so the text tells only whether a texture was bound or
        // removed. The shader calls below do the same.
        return Add("tex " + std::to_string(stage) + (t ? "=set" : "=null"));
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE s, DWORD v) override
    {
        return Add("tss " + std::to_string(stage) + "." + std::to_string(s) + "=" + std::to_string(v));
    }
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE s, DWORD v) override
    {
        return Add("ss " + std::to_string(sampler) + "." + std::to_string(s) + "=" + std::to_string(v));
    }
    HRESULT SetNPatchMode(float) override { return Add("npatch"); }
    HRESULT SetFVF(DWORD) override { return Add("fvf"); }
    HRESULT SetVertexShader(IDirect3DVertexShader9* s) override { return Add(s ? "vs=set" : "vs=null"); }
    HRESULT SetVertexShaderConstantF(UINT, const float*, UINT) override { return Add("vsf"); }
    HRESULT SetVertexShaderConstantI(UINT, const int*, UINT) override { return Add("vsi"); }
    HRESULT SetVertexShaderConstantB(UINT, const BOOL*, UINT) override { return Add("vsb"); }
    HRESULT SetPixelShader(IDirect3DPixelShader9* s) override { return Add(s ? "ps=set" : "ps=null"); }
    HRESULT SetPixelShaderConstantF(UINT, const float*, UINT) override { return Add("psf"); }
    HRESULT SetPixelShaderConstantI(UINT, const int*, UINT) override { return Add("psi"); }
    HRESULT SetPixelShaderConstantB(UINT, const BOOL*, UINT) override { return Add("psb"); }

private:
    // Appends the text and reports success, so the effect carries on with its remaining states.
    HRESULT Add(std::string s)
    {
        calls.push_back(std::move(s));
        return D3D_OK;
    }
};

// Holds at most one effect for a test. Make fills m_effect and TearDown releases it, so a test
// that lets go of the effect early has to null the member as well.
class Effects2 : public NullDeviceTest
{
protected:
    // The effect goes before the base class tears down its part, because it was created on the
    // device that the base fixture holds.
    void TearDown() override
    {
        if (m_effect)
            m_effect->Release();
        NullDeviceTest::TearDown();
    }

    // Compiles the text and returns the pointer kept in m_effect, without a reference of its own
    // for the caller. Calling it again overwrites the member, so the earlier effect has to be
    // released first. A macro list ends with a pair of null pointers.
    ID3DXEffect* Make(const std::string& text, const D3DXMACRO* macros = nullptr)
    {
        ID3DXBuffer* errors = nullptr;
        // The length is passed along, so the text needs no terminating zero.
        HRESULT hr = D3DXCreateEffect(m_device, text.data(), UINT(text.size()), macros, nullptr, 0, nullptr,
                                      &m_effect, &errors);
        // EXPECT instead of ASSERT, since gtest's ASSERT macros return without a value and cannot
        // stand in a function that returns one. Callers therefore check the result for null
        // themselves.
        EXPECT_EQ(hr, D3D_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (errors)
            errors->Release();
        return m_effect;
    }

    // Returns a texture whose one reference belongs to the caller, who has to release it even
    // after handing it to an effect or the device.
    IDirect3DTexture9* NewTexture()
    {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        return t;
    }

    // Owning pointer; null means TearDown has nothing to release.
    ID3DXEffect* m_effect = nullptr;
};

TEST_F(Effects2, ParametersDescribeThemselvesAsDeclared)
{
    ID3DXEffect* e = Make(kEffect);
    ASSERT_NE(e, nullptr);
    D3DXEFFECT_DESC ed{};
    ASSERT_EQ(e->GetDesc(&ed), D3D_OK);
    // The count covers World to FogAt. The sampler Diffuse and the four vertex_input declarations
    // are not parameters.
    EXPECT_EQ(ed.Parameters, 12u);
    EXPECT_EQ(ed.Techniques, 2u);
    // What a parameter has to report. The rows follow the order of declaration in kEffect, because
    // a row's index is also the index given to GetParameter.
    struct Row
    {
        const char* name;
        D3DXPARAMETER_CLASS cls;
        D3DXPARAMETER_TYPE type;
        // elements is 0 for anything that is not an array, and bytes covers the whole array: Bones
        // has 4 elements of 4 x 3 floats of 4 bytes, so 192. Objects are as large as a pointer.
        UINT rows, columns, elements, bytes;
        const char* semantic;
        UINT annotations;
    } rows[] = {
        {"World", D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 4, 4, 0, 64, "World", 0},
        {"Bones", D3DXPC_MATRIX_ROWS, D3DXPT_FLOAT, 4, 3, 4, 192, "BoneMatrix", 2},
        {"LightDir", D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 3, 0, 12, "LightDirection", 2},
        {"Offsets", D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 2, 2, 16, nullptr, 0},
        {"Colors", D3DXPC_VECTOR, D3DXPT_FLOAT, 1, 4, 2, 32, nullptr, 0},
        {"Mode", D3DXPC_SCALAR, D3DXPT_INT, 1, 1, 0, 4, nullptr, 0},
        {"Enabled", D3DXPC_SCALAR, D3DXPT_BOOL, 1, 1, 0, 4, nullptr, 0},
        {"DiffuseMap", D3DXPC_OBJECT, D3DXPT_TEXTURE2D, 0, 0, 0, UINT(sizeof(void*)), "Texture", 2},
        {"Extra", D3DXPC_OBJECT, D3DXPT_TEXTURE, 0, 0, 0, UINT(sizeof(void*)), nullptr, 0},
        {"Label", D3DXPC_OBJECT, D3DXPT_STRING, 0, 0, 0, UINT(sizeof(void*)), nullptr, 0},
    };
    for (UINT i = 0; i < std::size(rows); ++i)
    {
        const Row& r = rows[i];
        D3DXHANDLE h = e->GetParameter(nullptr, i);
        ASSERT_NE(h, nullptr) << r.name;
        // Both ways of asking have to give the same handle, as the tests compare handles by value.
        EXPECT_EQ(e->GetParameterByName(nullptr, r.name), h) << r.name;
        D3DXPARAMETER_DESC d{};
        ASSERT_EQ(e->GetParameterDesc(h, &d), D3D_OK) << r.name;
        EXPECT_STREQ(d.Name, r.name);
        EXPECT_EQ(d.Class, r.cls) << r.name;
        EXPECT_EQ(d.Type, r.type) << r.name;
        EXPECT_EQ(d.Rows, r.rows) << r.name;
        EXPECT_EQ(d.Columns, r.columns) << r.name;
        EXPECT_EQ(d.Elements, r.elements) << r.name;
        EXPECT_EQ(d.Bytes, r.bytes) << r.name;
        // A parameter declared without semantic answers a null pointer, which must not reach the
        // string comparison.
        if (r.semantic)
            EXPECT_STREQ(d.Semantic, r.semantic) << r.name;
        else
            EXPECT_EQ(d.Semantic, nullptr) << r.name;
        EXPECT_EQ(d.Annotations, r.annotations) << r.name;
        EXPECT_EQ(d.Flags, 0u) << r.name;
    }
    // The first index past the twelve parameters answers null.
    EXPECT_EQ(e->GetParameter(nullptr, 12), nullptr);

    // Semantics are found without regard to case; a name stands for a handle.
    D3DXHANDLE bones = e->GetParameterByName(nullptr, "Bones");
    EXPECT_EQ(e->GetParameterBySemantic(nullptr, "bonematrix"), bones);
    EXPECT_EQ(e->GetParameterBySemantic(nullptr, "Nothing"), nullptr);
    D3DXPARAMETER_DESC d{};
    ASSERT_EQ(e->GetParameterDesc("Bones", &d), D3D_OK);
    EXPECT_EQ(d.Elements, 4u);
    D3DXHANDLE third = e->GetParameterElement(bones, 2);
    // The index counts from zero, so this is the element that the name "Bones[2]" finds below.
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(e->GetParameterElement(bones, 4), nullptr);
    EXPECT_EQ(e->GetParameterByName(nullptr, "Bones[2]"), third);
    ASSERT_EQ(e->GetParameterDesc(third, &d), D3D_OK);
    // An element is no longer an array, and it has a quarter of the 192 bytes.
    EXPECT_EQ(d.Elements, 0u);
    EXPECT_EQ(d.Bytes, 48u);
    EXPECT_EQ(e->GetParameterByName(nullptr, "Bones[9]"), nullptr);
    // The string stands for a handle here, and a name that matches nothing is an invalid call.
    EXPECT_EQ(e->GetParameterDesc("Missing", &d), D3DERR_INVALIDCALL);
}

TEST_F(Effects2, AnnotationsAnswerByIndexAndByNameWithTheirValues)
{
    ID3DXEffect* e = Make(kEffect);
    ASSERT_NE(e, nullptr);
    D3DXHANDLE bones = e->GetParameterByName(nullptr, "Bones");
    // Annotations are numbered in the order they are declared, so 0 is Count and 1 is Note. The
    // handle works with the same getters as a parameter.
    D3DXHANDLE count = e->GetAnnotation(bones, 0);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(e->GetAnnotationByName(bones, "Count"), count);
    // The owner may be given by its name as well as by its handle.
    EXPECT_EQ(e->GetAnnotationByName("Bones", "Count"), count);
    EXPECT_EQ(e->GetAnnotation(bones, 2), nullptr);
    int n = 0;
    EXPECT_EQ(e->GetInt(count, &n), D3D_OK);
    EXPECT_EQ(n, 4);
    D3DXPARAMETER_DESC d{};
    ASSERT_EQ(e->GetParameterDesc(count, &d), D3D_OK);
    EXPECT_STREQ(d.Name, "Count");
    EXPECT_EQ(d.Type, D3DXPT_INT);
    EXPECT_EQ(d.Flags, D3DX_PARAMETER_ANNOTATION);
    EXPECT_EQ(e->SetInt(count, 5), D3DERR_INVALIDCALL) << "annotations are read only";
    const char* note = nullptr;
    EXPECT_EQ(e->GetString(e->GetAnnotation(bones, 1), &note), D3D_OK);
    EXPECT_STREQ(note, "palette");
    float scale = 0;
    EXPECT_EQ(e->GetFloat(e->GetAnnotationByName("LightDir", "Scale"), &scale), D3D_OK);
    EXPECT_EQ(scale, 0.5f);
    BOOL flag = FALSE;
    EXPECT_EQ(e->GetBool(e->GetAnnotationByName("LightDir", "Flag"), &flag), D3D_OK);
    EXPECT_EQ(flag, TRUE);

    // A technique's annotation read as 4 bytes, the way the post-render chain reads "RTarget".
    D3DXHANDLE rt = e->GetAnnotationByName(e->GetTechnique(0), "RTarget");
    int target = 0;
    // GetValue copies the raw bytes: the int needs 4, and a buffer given as 3 bytes is refused
    // below instead of being filled in part.
    ASSERT_EQ(e->GetValue(rt, &target, 4), D3D_OK);
    EXPECT_EQ(target, 6);
    EXPECT_EQ(e->GetValue(rt, &target, 3), D3DERR_INVALIDCALL);
    // B has no such annotation; the one on A must not be found through it.
    EXPECT_EQ(e->GetAnnotationByName(e->GetTechnique(1), "RTarget"), nullptr);
    D3DXHANDLE pass = e->GetPass("A", 0);
    EXPECT_STREQ(
        [&]
        {
            // Starts as null, so if nothing is written the string comparison fails instead of
            // reading a stray pointer. The lambda turns the out parameter into a value that can
            // stand inside the macro.
            const char* s = nullptr;
            e->GetString(e->GetAnnotationByName(pass, "Name"), &s);
            return s;
        }(),
        "first");
}

TEST_F(Effects2, TechniquesAndPassesDescribeThemselves)
{
    ID3DXEffect* e = Make(kEffect);
    ASSERT_NE(e, nullptr);
    D3DXHANDLE a = e->GetTechniqueByName("A");
    EXPECT_EQ(e->GetTechnique(0), a);
    // Two techniques, so index 2 is the first that answers null.
    EXPECT_EQ(e->GetTechnique(2), nullptr);
    D3DXTECHNIQUE_DESC td{};
    ASSERT_EQ(e->GetTechniqueDesc(a, &td), D3D_OK);
    EXPECT_STREQ(td.Name, "A");
    EXPECT_EQ(td.Passes, 2u);
    EXPECT_EQ(td.Annotations, 1u);
    // The description is filled anew from a technique named by string; B has one pass, without a
    // name.
    ASSERT_EQ(e->GetTechniqueDesc("B", &td), D3D_OK);
    EXPECT_EQ(td.Passes, 1u);
    // Pass names are looked up inside the given technique, and the handle has to equal the one
    // found by index.
    D3DXHANDLE p1 = e->GetPassByName(a, "P1");
    EXPECT_EQ(e->GetPass(a, 1), p1);
    D3DXPASS_DESC pd{};
    ASSERT_EQ(e->GetPassDesc(p1, &pd), D3D_OK);
    EXPECT_STREQ(pd.Name, "P1");
    EXPECT_EQ(pd.pVertexShaderFunction, nullptr) << "P1 leaves the vertex stage to the device";
    EXPECT_NE(pd.pPixelShaderFunction, nullptr);
    ASSERT_EQ(e->GetPassDesc(e->GetPass(a, 0), &pd), D3D_OK);
    EXPECT_EQ(pd.Annotations, 1u);
    // The high word 0xFFFE marks a vertex shader and the low word holds the version, major then
    // minor: 0x0300 for vs_3_0.
    EXPECT_EQ(D3DXGetShaderVersion(pd.pVertexShaderFunction), 0xFFFE0300u);
    EXPECT_EQ(e->GetPassDesc(a, &pd), D3DERR_INVALIDCALL) << "a technique is no pass";
}

// The profile after compile is the stage's shader model: its version
// token, which a device reporting less refuses (as Direct3D does); the
// compile flags are kept with the effect and reach the device's log.
TEST_F(Effects2, TheProfileIsTheStagesShaderModelAndTheCompileFlagsAreKept)
{
    struct Case
    {
        // Written after compile for both stages, so "vs_1_1" also stands behind PixelShader and
        // "ps_2_a" behind VertexShader. The stage comes from the assignment, the version from the
        // rest of the profile.
        const char* profile;
        // Major version in the high byte and minor in the low one, so 1.4 is 0x104. The profiles
        // 2_a, 2_b and 2_x all count as 2.1, and a profile that is not recognised as 3.0.
        DWORD model;
    };
    const Case cases[] = {{"vs_1_1", 0x101}, {"ps_1_0", 0x100}, {"ps_1_4", 0x104},
                          {"vs_2_0", 0x200}, {"ps_2_a", 0x201}, {"ps_2_b", 0x201},
                          {"vs_2_x", 0x201}, {"ps_3_0", 0x300}, {"anything", 0x300}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.profile);
        const std::string text = std::string("vertex_input float3 Pos : POSITION;\n"
                                             "glsl { void vs() { gl_Position = vec4(Pos, 1.0); }\n"
                                             "void ps() { color0 = vec4(1.0); } }\n"
                                             "technique { pass { VertexShader = compile ") +
                                 c.profile + " vs(); PixelShader = compile " + c.profile + " ps(); } }\n";
        ID3DXEffect* e = Make(text);
        ASSERT_NE(e, nullptr);
        D3DXPASS_DESC pd{};
        ASSERT_EQ(e->GetPassDesc(e->GetPass(e->GetTechnique(0), 0), &pd), D3D_OK);
        // The token joins the stage's mark, 0xFFFE for vertex and 0xFFFF for pixel, with the model
        // from the table.
        EXPECT_EQ(D3DXGetShaderVersion(pd.pVertexShaderFunction), 0xFFFE0000u | c.model);
        EXPECT_EQ(D3DXGetShaderVersion(pd.pPixelShaderFunction), 0xFFFF0000u | c.model);
        // Released and nulled on each round: the next Make overwrites the member, and TearDown
        // must not release the last effect a second time.
        e->Release();
        m_effect = nullptr;
    }

    // A device of pixel shader 2.0 takes ps_2_0 and refuses ps_3_0.
    D3D9AdapterDescription adapters = D3D9NullDefaultAdapters();
    // The default description is copied and one capability lowered, so the refusal below can come
    // only from the pixel shader version. The adapters are set before Direct3DCreate9 so that the
    // new object sees them.
    adapters.adapters[0].caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    D3D9NullSetAdapters(adapters);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(CreateWindowless(d3d, 16, &device), D3D_OK);
    const std::string ps =
        "glsl { void ps() { color0 = vec4(1.0); } }\ntechnique { pass { PixelShader = compile ";
    // The two texts differ only in the profile, which makes the profile the cause of the different
    // outcomes.
    const std::string older = ps + "ps_2_0 ps(); } }\n", newer = ps + "ps_3_0 ps(); } }\n";
    ID3DXEffect* e = nullptr;
    ID3DXBuffer* errors = nullptr;
    const DWORD flags = D3DXSHADER_DEBUG | D3DXSHADER_SKIPOPTIMIZATION | D3DXSHADER_FORCE_PS_SOFTWARE_NOOPT;
    // Emptied just before the call, so the last entry in the log belongs to this creation.
    D3D9NullClearLog(device);
    ASSERT_EQ(D3DXCreateEffect(device, older.data(), UINT(older.size()), nullptr, nullptr, flags, nullptr, &e,
                               nullptr),
              D3D_OK);
    ASSERT_FALSE(D3D9NullLog(device)->empty());
    EXPECT_EQ(D3D9NullLog(device)->back().kind, D3D9_CALL_EFFECT_CREATE);
    // DEBUG is 0x1, SKIPOPTIMIZATION 0x4 and FORCE_PS_SOFTWARE_NOOPT 0x80, together 0x85: the
    // device sees the flags unchanged.
    EXPECT_EQ(D3D9NullLog(device)->back().flags, 0x85u);
    e->Release();
    EXPECT_EQ(
        D3DXCreateEffect(device, newer.data(), UINT(newer.size()), nullptr, nullptr, 0, nullptr, &e, &errors),
        E_FAIL);
    // e still held the address of the released effect before the call, so this shows that a failed
    // creation clears the output pointer.
    EXPECT_EQ(e, nullptr);
    ASSERT_NE(errors, nullptr);
    // The pass has no name in the text, hence the empty quotes. The message says which stage was
    // refused.
    EXPECT_EQ(std::string(static_cast<const char*>(errors->GetBufferPointer())),
              "effect(2): the device refuses the pixel stage of pass ''\n");
    errors->Release();
    device->Release();
    d3d->Release();
}

TEST_F(Effects2, AParameterIsUsedByTheTechniquesWhoseCodeOrAssignmentsNameIt)
{
    ID3DXEffect* e = Make(kEffect);
    ASSERT_NE(e, nullptr);
    struct Row
    {
        const char* name;
        BOOL inA, inB;
    } rows[] = {
        {"World", TRUE, TRUE},       // both vertex stages
        {"LightDir", TRUE, TRUE},    // through lit(), called by vs_main
        {"Colors", TRUE, FALSE},     // ps_main only
        {"OnlyB", FALSE, TRUE},      // ps_b only
        {"DiffuseMap", TRUE, FALSE}, // the Texture of a sampler ps_main samples
        {"Extra", TRUE, FALSE},      // Texture[3] of pass P1
        {"FogAt", FALSE, TRUE},      // FogStart of B's pass
        {"Mode", FALSE, FALSE},
    };
    for (const Row& r : rows)
    {
        // Asked once with names on both sides and once with handles, which have to be judged
        // alike.
        EXPECT_EQ(e->IsParameterUsed(r.name, "A"), r.inA) << r.name;
        EXPECT_EQ(e->IsParameterUsed(e->GetParameterByName(nullptr, r.name), e->GetTechnique(1)), r.inB)
            << r.name;
    }
    // An unknown technique answers FALSE; the function returns a BOOL and has no error code to
    // give.
    EXPECT_EQ(e->IsParameterUsed("World", "NoSuchTechnique"), FALSE);
}

TEST_F(Effects2, AVertexFunctionAnswersTheInputsItsCodeUses)
{
    ID3DXEffect* e = Make(kEffect);
    ASSERT_NE(e, nullptr);
    D3DXPASS_DESC pd{};
    ASSERT_EQ(e->GetPassDesc(e->GetPass("A", 0), &pd), D3D_OK);
    UINT count = 0;
    // Without an array the call only counts, so a caller can learn the size before fetching.
    ASSERT_EQ(D3DXGetShaderInputSemantics(pd.pVertexShaderFunction, nullptr, &count), D3D_OK);
    // Pos, Nrm and Uv1 are used by vs_main; the declared input Unused is not, and so is left out.
    EXPECT_EQ(count, 3u);
    // Room for the longest vertex declaration, which bounds the number of inputs.
    D3DXSEMANTIC s[MAXD3DDECLLENGTH] = {};
    ASSERT_EQ(D3DXGetShaderInputSemantics(pd.pVertexShaderFunction, s, &count), D3D_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(s[0].Usage, UINT(D3DDECLUSAGE_POSITION));
    EXPECT_EQ(s[0].UsageIndex, 0u);
    EXPECT_EQ(s[1].Usage, UINT(D3DDECLUSAGE_NORMAL));
    EXPECT_EQ(s[1].UsageIndex, 0u);
    EXPECT_EQ(s[2].Usage, UINT(D3DDECLUSAGE_TEXCOORD));
    // The index comes from TEXCOORD[1]; NORMAL0 above shows the form with the number attached.
    EXPECT_EQ(s[2].UsageIndex, 1u);
    ASSERT_EQ(D3DXGetShaderInputSemantics(pd.pPixelShaderFunction, s, &count), D3D_OK);
    // A pixel function is accepted but has no vertex inputs, so the count has to be overwritten
    // with 0.
    EXPECT_EQ(count, 0u);
    // A bare Direct3D token stream, version then end token. Its first word looks right, but it did
    // not come from an effect, and the call has to refuse it.
    const DWORD foreign[] = {0xFFFE0300, 0x0000FFFF};
    EXPECT_EQ(D3DXGetShaderInputSemantics(foreign, s, &count), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXGetShaderInputSemantics(nullptr, s, &count), D3DERR_INVALIDCALL);
}

TEST_F(Effects2, ValuesConvertAndArraysSetAndGetNoMoreThanTheyHave)
{
    ID3DXEffect* e = Make(kEffect);
    ASSERT_NE(e, nullptr);
    D3DXVECTOR4 v[4] = {};
    // float2[2]: two vectors, z and w zero.
    ASSERT_EQ(e->GetVectorArray("Offsets", v, 2), D3D_OK);
    // The declared values 1, 2, 3, 4 fill the two float2 elements in turn; the components that the
    // type lacks read as 0.
    EXPECT_EQ(v[0], D3DXVECTOR4(1, 2, 0, 0));
    EXPECT_EQ(v[1], D3DXVECTOR4(3, 4, 0, 0));
    EXPECT_EQ(e->GetVectorArray("Offsets", v, 3), D3DERR_INVALIDCALL);
    // float4[2]: answers 2, refuses 4.
    const D3DXVECTOR4 colours[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    ASSERT_EQ(e->SetVectorArray("Colors", colours, 2), D3D_OK);
    // Reading more elements than there are is an error, while writing more is allowed: the next
    // set of three takes the first two and drops the third.
    EXPECT_EQ(e->GetVectorArray("Colors", v, 4), D3DERR_INVALIDCALL);
    ASSERT_EQ(e->GetVectorArray("Colors", v, 2), D3D_OK);
    EXPECT_EQ(v[1], colours[1]);
    const D3DXVECTOR4 three[3] = {{9, 9, 9, 9}, {8, 8, 8, 8}, {7, 7, 7, 7}};
    ASSERT_EQ(e->SetVectorArray("Colors", three, 3), D3D_OK) << "a longer array sets what fits";
    ASSERT_EQ(e->GetVectorArray("Colors", v, 2), D3D_OK);
    EXPECT_EQ(v[1], three[1]);
    ASSERT_EQ(e->SetVectorArray("Colors", colours, 2), D3D_OK);
    // One element is addressed through its own handle and reads as a single vector.
    ASSERT_EQ(e->GetVector(e->GetParameterElement("Colors", 1), v), D3D_OK);
    EXPECT_EQ(v[0], colours[1]);
    // A float3 takes x, y, z of a vector.
    ASSERT_EQ(e->GetVector("LightDir", v), D3D_OK);
    EXPECT_EQ(v[0], D3DXVECTOR4(0, -1, 0, 0));
    float raw[3] = {};
    ASSERT_EQ(e->GetValue("LightDir", raw, sizeof raw), D3D_OK);
    EXPECT_EQ(raw[1], -1.0f);
    EXPECT_EQ(e->GetFloatArray("LightDir", raw, 3), D3D_OK);
    // Counts floats, not vectors: LightDir has three, so asking for four fails.
    EXPECT_EQ(e->GetFloatArray("LightDir", raw, 4), D3DERR_INVALIDCALL);
    const float four[4] = {5, 6, 7, 8};
    // Writing four floats into the float3 stores 5, 6, 7 and drops the 8.
    ASSERT_EQ(e->SetFloatArray("LightDir", four, 4), D3D_OK);
    ASSERT_EQ(e->GetFloatArray("LightDir", raw, 3), D3D_OK);
    EXPECT_EQ(raw[2], 7.0f);
    ASSERT_EQ(e->SetFloatArray("LightDir", raw, 3), D3D_OK);

    // Scalars convert between types.
    int mode = 0;
    // The parameter keeps its declared type, so 2.75 is cut to the int 2, not rounded.
    ASSERT_EQ(e->SetFloat("Mode", 2.75f), D3D_OK);
    ASSERT_EQ(e->GetInt("Mode", &mode), D3D_OK);
    EXPECT_EQ(mode, 2);
    BOOL enabled = TRUE;
    ASSERT_EQ(e->SetInt("Enabled", 0), D3D_OK);
    ASSERT_EQ(e->GetBool("Enabled", &enabled), D3D_OK);
    EXPECT_EQ(enabled, FALSE);
    float fog = 0;
    ASSERT_EQ(e->GetFloat("FogAt", &fog), D3D_OK);
    EXPECT_EQ(fog, 2.5f);

    // Matrices: a float4x3 keeps three columns of each row; the rest reads as identity.
    D3DXMATRIX m[4];
    // A cell's value tells its matrix, row and column as k * 100 + r * 10 + c, so 232 is matrix 2,
    // row 3, column 2 and a mix-up shows in the number.
    for (int k = 0; k < 4; ++k)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                m[k].m[r][c] = float(k * 100 + r * 10 + c);
    ASSERT_EQ(e->SetMatrixArray("Bones", m, 4), D3D_OK);
    D3DXMATRIX got;
    ASSERT_EQ(e->GetMatrix(e->GetParameterElement("Bones", 2), &got), D3D_OK);
    EXPECT_EQ(got.m[3][2], 232.0f);
    // The fourth column is not stored in a float4x3, so the 213 and 233 that were set are gone and
    // the identity's 0 and 1 come back.
    EXPECT_EQ(got.m[1][3], 0.0f);
    EXPECT_EQ(got.m[3][3], 1.0f);
    float cells[12] = {};
    ASSERT_EQ(e->GetValue("Bones[1]", cells, sizeof cells), D3D_OK);
    // The raw bytes hold 3 floats a row, so cell 3 is already row 1, column 0 of matrix 1: 110.
    // With four to a row it would be 103.
    EXPECT_EQ(cells[3], 110.0f) << "row by row, three to a row";
    // The matrices are picked in another order than they lie in memory: Bones[0] gets m[3] and
    // Bones[1] gets m[0]. The later elements keep their values.
    const D3DXMATRIX* pointers[2] = {&m[3], &m[0]};
    ASSERT_EQ(e->SetMatrixPointerArray("Bones", pointers, 2), D3D_OK);
    ASSERT_EQ(e->GetMatrix("Bones[0]", &got), D3D_OK);
    EXPECT_EQ(got.m[0][1], 301.0f);
    D3DXMATRIX first, second;
    D3DXMATRIX* outs[2] = {&first, &second};
    ASSERT_EQ(e->GetMatrixPointerArray("Bones", outs, 2), D3D_OK);
    EXPECT_EQ(first.m[0][1], 301.0f);
    EXPECT_EQ(second.m[2][1], 21.0f);
    // Stored transposed, so row 0, column 1 holds the source's row 1, column 0: 110. Reading it
    // transposed again gives back the original 101.
    ASSERT_EQ(e->SetMatrixTranspose("World", &m[1]), D3D_OK);
    ASSERT_EQ(e->GetMatrix("World", &got), D3D_OK);
    EXPECT_EQ(got.m[0][1], 110.0f);
    ASSERT_EQ(e->GetMatrixTranspose("World", &got), D3D_OK);
    EXPECT_EQ(got.m[0][1], 101.0f);
    EXPECT_EQ(e->SetMatrix("Colors", &m[0]), D3DERR_INVALIDCALL) << "not a matrix";

    // Strings and textures.
    const char* label = nullptr;
    ASSERT_EQ(e->SetString("Label", "changed"), D3D_OK);
    ASSERT_EQ(e->GetString("Label", &label), D3D_OK);
    EXPECT_STREQ(label, "changed");
    IDirect3DTexture9* t = NewTexture();
    ASSERT_EQ(e->SetTexture("DiffuseMap", t), D3D_OK);
    // Label is an object too, but a string, so it takes no texture.
    EXPECT_EQ(e->SetTexture("Label", t), D3DERR_INVALIDCALL);
    IDirect3DBaseTexture9* back = nullptr;
    ASSERT_EQ(e->GetTexture("DiffuseMap", &back), D3D_OK);
    EXPECT_EQ(back, t);
    // GetTexture hands out a reference of its own, which the caller gives back.
    back->Release();
    t->Release(); // the effect keeps its own reference until released
}

TEST_F(Effects2, APassSendsItsStatesInOrderToTheStateManager)
{
    ID3DXEffect* e = Make(kRouted);
    ASSERT_NE(e, nullptr);
    // The test keeps its own reference until the end, so that it can read calls after handing the
    // recorder to the effect.
    Recorder* recorder = new Recorder;
    ASSERT_EQ(e->SetStateManager(recorder), D3D_OK);
    ID3DXEffectStateManager* got = nullptr;
    ASSERT_EQ(e->GetStateManager(&got), D3D_OK);
    EXPECT_EQ(got, recorder);
    // GetStateManager adds a reference for the caller.
    got->Release();
    IDirect3DTexture9* t = NewTexture();
    ASSERT_EQ(e->SetTexture("Tex", t), D3D_OK);
    D3D9NullClearLog(m_device);
    UINT passes = 0;
    // With this flag End sends nothing, so the first list holds the pass alone.
    ASSERT_EQ(e->Begin(&passes, D3DXFX_DONOTSAVESTATE), D3D_OK);
    ASSERT_EQ(e->BeginPass(0), D3D_OK);
    ASSERT_EQ(e->EndPass(), D3D_OK);
    ASSERT_EQ(e->End(), D3D_OK);
    // In the order of the text: ZENABLE (7) false, CULLMODE (22) none, ADDRESSU (1) of sampler 0
    // clamped, the texture, and the shader last.
    const std::vector<std::string> expected = {"rs 7=0", "rs 22=1", "ss 0.1=3", "tex 0=set", "ps=set"};
    EXPECT_EQ(recorder->calls, expected);
    // While a state manager is set, the device itself must not receive these calls as well.
    for (const D3D9NullCall& c : *D3D9NullLog(m_device))
        EXPECT_TRUE(c.kind != D3D9_CALL_SET_RENDERSTATE && c.kind != D3D9_CALL_SET_SAMPLERSTATE &&
                    c.kind != D3D9_CALL_SET_TEXTURE && c.kind != D3D9_CALL_SET_PIXELSHADER)
            << "the device got call " << c.kind;

    // Saving, the restore goes the same way: the device's values, read at Begin.
    recorder->calls.clear();
    // The recorder passes nothing on, so the device still has its own values; this makes the depth
    // value that Begin reads a known one.
    m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    ASSERT_EQ(e->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(e->BeginPass(0), D3D_OK);
    ASSERT_EQ(e->EndPass(), D3D_OK);
    ASSERT_EQ(e->End(), D3D_OK);
    // The five sends of the pass, then five that restore the same states in the same order: depth
    // test on, culling counter-clockwise (3), wrapped addressing (1), and no texture or shader.
    const std::vector<std::string> restored = {"rs 7=0", "rs 22=1", "ss 0.1=3", "tex 0=set",  "ps=set",
                                               "rs 7=1", "rs 22=3", "ss 0.1=1", "tex 0=null", "ps=null"};
    EXPECT_EQ(recorder->calls, restored);
    recorder->Release();
    t->Release();
}

TEST_F(Effects2, EndPutsBackWhatThePassesChangedUnlessToldNotTo)
{
    ID3DXEffect* e = Make(kRouted);
    ASSERT_NE(e, nullptr);
    IDirect3DTexture9* mine = NewTexture();
    // Two different textures, so the one that is bound after End tells whether the old binding
    // came back or the effect's stayed.
    IDirect3DTexture9* before = NewTexture();
    ASSERT_EQ(e->SetTexture("Tex", mine), D3D_OK);
    struct Case
    {
        // What is passed to Begin: no flag restores everything, one leaves the sampler states as
        // the pass set them, and the last leaves all the changes in place.
        DWORD flags;
        bool restored;
        // Kept apart from restored because the sampler flag concerns the addressing mode and not
        // the texture, which is still put back.
        bool samplerRestored;
    } cases[] = {
        {0, true, true}, {D3DXFX_DONOTSAVESAMPLERSTATE, true, false}, {D3DXFX_DONOTSAVESTATE, false, false}};
    for (const Case& c : cases)
    {
        // Each case starts from the same values, which differ from those of the pass; otherwise
        // leftovers of the case before could look like a restored state.
        m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
        m_device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        m_device->SetTexture(0, before);
        UINT passes = 0;
        ASSERT_EQ(e->Begin(&passes, c.flags), D3D_OK);
        ASSERT_EQ(e->BeginPass(0), D3D_OK);
        DWORD value = 0;
        m_device->GetRenderState(D3DRS_CULLMODE, &value);
        EXPECT_EQ(value, DWORD(D3DCULL_NONE)) << "the pass is in force";
        ASSERT_EQ(e->EndPass(), D3D_OK);
        ASSERT_EQ(e->End(), D3D_OK);
        m_device->GetRenderState(D3DRS_ZENABLE, &value);
        EXPECT_EQ(value, c.restored ? DWORD(D3DZB_TRUE) : 0u) << c.flags;
        m_device->GetRenderState(D3DRS_CULLMODE, &value);
        EXPECT_EQ(value, c.restored ? DWORD(D3DCULL_CW) : DWORD(D3DCULL_NONE)) << c.flags;
        m_device->GetSamplerState(0, D3DSAMP_ADDRESSU, &value);
        EXPECT_EQ(value, c.samplerRestored ? DWORD(D3DTADDRESS_WRAP) : DWORD(D3DTADDRESS_CLAMP)) << c.flags;
        IDirect3DBaseTexture9* bound = nullptr;
        m_device->GetTexture(0, &bound);
        // The cast gives both branches of the conditional the base texture type. The getter adds a
        // reference, released just below when a texture was bound.
        EXPECT_EQ(bound, c.restored ? static_cast<IDirect3DBaseTexture9*>(before) : mine) << c.flags;
        if (bound)
            bound->Release();
        IDirect3DPixelShader9* shader = nullptr;
        m_device->GetPixelShader(&shader);
        // No shader was set before Begin, so restoring means null. This holds because the case
        // that leaves its shader behind comes last.
        EXPECT_EQ(shader == nullptr, c.restored) << c.flags;
        if (shader)
            shader->Release();
    }
    // The last case leaves its texture and shader bound, so both are taken off the device before
    // the textures are released.
    m_device->SetTexture(0, nullptr);
    m_device->SetPixelShader(nullptr);
    mine->Release();
    before->Release();
}

TEST_F(Effects2, UniformsReachTheProgramWhenAPassBeginsAndWhenChangesAreCommitted)
{
    ID3DXEffect* e = Make(kEffect);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->SetTechnique("B"), D3D_OK);
    EXPECT_EQ(e->GetCurrentTechnique(), e->GetTechnique(1));
    // A failed call must not change the technique: the Begin below still runs B and reports its
    // one pass.
    EXPECT_EQ(e->SetTechnique("C"), D3DERR_INVALIDCALL);
    D3D9NullClearLog(m_device);
    UINT passes = 0;
    ASSERT_EQ(e->Begin(&passes, D3DXFX_DONOTSAVESTATE), D3D_OK);
    EXPECT_EQ(passes, 1u);
    EXPECT_EQ(e->SetTechnique("A"), D3DERR_INVALIDCALL) << "not while begun";
    ASSERT_EQ(e->BeginPass(0), D3D_OK);
    // Changed while the pass is active, so the new value has to wait for CommitChanges to reach
    // the program.
    ASSERT_EQ(e->SetFloat("OnlyB", 0.25f), D3D_OK);
    ASSERT_EQ(e->SetFloat("Mode", 1.0f), D3D_OK); // no stage of B uses it
    ASSERT_EQ(e->CommitChanges(), D3D_OK);
    ASSERT_EQ(e->EndPass(), D3D_OK);
    ASSERT_EQ(e->End(), D3D_OK);

    // The log is reduced to the three kinds of call that matter here. An entry such as "World 64"
    // is a uniform's name and its size in bytes, and "pass 1.0" is technique 1, pass 0.
    std::vector<std::string> seen;
    for (const D3D9NullCall& c : *D3D9NullLog(m_device))
        if (c.kind == D3D9_CALL_EFFECT_BEGIN_PASS)
            seen.push_back("pass " + std::to_string(c.index) + "." + std::to_string(c.pass));
        else if (c.kind == D3D9_CALL_EFFECT_UNIFORM)
            seen.push_back(c.name + " " + std::to_string(c.data.size()));
        else if (c.kind == D3D9_CALL_SET_RENDERSTATE)
            seen.push_back("rs " + std::to_string(c.state) + "=" + std::to_string(c.value));
    // FogStart takes the parameter's value as float bits.
    const std::vector<std::string> expected = {"rs 36=" + std::to_string(D3DFloatBits(2.5f)),
                                               "pass 1.0",
                                               "World 64",
                                               "LightDir 12",
                                               "OnlyB 4",
                                               "OnlyB 4"};
    EXPECT_EQ(seen, expected);
    float value = 0;
    const auto& log = *D3D9NullLog(m_device);
    // Each match overwrites the value, so the one from the last send remains, which is that of
    // CommitChanges.
    for (const D3D9NullCall& c : log)
        if (c.kind == D3D9_CALL_EFFECT_UNIFORM && c.name == "OnlyB")
            std::memcpy(&value, c.data.data(), 4);
    EXPECT_EQ(value, 0.25f);
    EXPECT_EQ(e->CommitChanges(), D3DERR_INVALIDCALL) << "outside a pass";
}

// Covers an array of structures, a single one, a member without semantic (Weights) and a bool
// among floats. The code reads just some of the members, while the test expects them all to be
// sent.
const char kStructures[] = R"(
struct Light
{
    float4 Diffuse : Diffuse;
    float3 Position : Position;
    bool Enable : Enable;
    float Weights[2];
};
Light Lights[3] : DirectLights;
Light Sun : Light0;
float4x3 Bones[60] : BoneMatrix;
vertex_input float3 Pos : POSITION;
glsl {
void vs() { gl_Position = vec4(Bones[59] * vec4(Pos, 1.0), 1.0) + Lights[2].Diffuse; }
void ps() { color0 = Sun.Enable ? Sun.Diffuse : vec4(Sun.Position, Sun.Weights[1]); }
}
technique T { pass { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 ps(); } }
)";

TEST_F(Effects2, StructuresReflectTheirMembersFoundBySemanticAndReachTheDeviceMemberByMember)
{
    ID3DXEffect* e = Make(kStructures);
    ASSERT_NE(e, nullptr);
    D3DXHANDLE lights = e->GetParameterBySemantic(nullptr, "DirectLights");
    ASSERT_NE(lights, nullptr);
    D3DXPARAMETER_DESC d{};
    ASSERT_EQ(e->GetParameterDesc(lights, &d), D3D_OK);
    EXPECT_EQ(d.Class, D3DXPC_STRUCT);
    // The structure as a whole has no component type; its members carry their own.
    EXPECT_EQ(d.Type, D3DXPT_VOID);
    EXPECT_EQ(d.Elements, 3u);
    EXPECT_EQ(d.StructMembers, 4u);
    EXPECT_EQ(d.Bytes, 3u * 10 * 4) << "4 + 3 + 1 + 2 cells an element";

    // Elements, then members by semantic within an element.
    D3DXHANDLE second = e->GetParameterElement(lights, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(e->GetParameter(lights, 1), second) << "an array's children are its elements";
    EXPECT_EQ(e->GetParameterElement(lights, 3), nullptr);
    D3DXHANDLE diffuse = e->GetParameterBySemantic(second, "Diffuse");
    ASSERT_NE(diffuse, nullptr);
    EXPECT_EQ(e->GetParameter(second, 0), diffuse) << "a structure's children are its members";
    // The path of element and member in one name leads to the same handle as the two steps above.
    EXPECT_EQ(e->GetParameterByName(nullptr, "Lights[1].Diffuse"), diffuse);
    EXPECT_EQ(e->GetParameterBySemantic(second, "Range"), nullptr) << "a member it does not declare";
    EXPECT_EQ(e->GetParameterBySemantic(second, "Weights"), nullptr) << "a member without semantic";
    EXPECT_EQ(e->GetParameterBySemantic(nullptr, "Diffuse"), nullptr) << "members are not top-level";
    ASSERT_EQ(e->GetParameterDesc(diffuse, &d), D3D_OK);
    EXPECT_STREQ(d.Name, "Diffuse");
    EXPECT_EQ(d.Class, D3DXPC_VECTOR);
    EXPECT_EQ(d.Columns, 4u);
    // The code reads the Diffuse of Lights[2] only, yet this handle belongs to Lights[1]: use is
    // judged for the whole parameter.
    EXPECT_TRUE(e->IsParameterUsed(diffuse, e->GetTechnique(0)));

    const D3DXVECTOR4 red(1, 0, 0, 1);
    ASSERT_EQ(e->SetVector(diffuse, &red), D3D_OK);
    const float at[3] = {1, 2, 3};
    ASSERT_EQ(e->SetFloatArray(e->GetParameterBySemantic(second, "Position"), at, 3), D3D_OK);
    ASSERT_EQ(e->SetBool(e->GetParameterBySemantic(second, "Enable"), TRUE), D3D_OK);
    float weights[2] = {0.25f, 0.75f};
    // A member without semantic is still reached by its name.
    ASSERT_EQ(e->SetFloatArray("Lights[1].Weights", weights, 2), D3D_OK);
    EXPECT_EQ(e->SetFloat(second, 1.0f), D3DERR_INVALIDCALL) << "a structure is no number";
    float cells[10] = {};
    ASSERT_EQ(e->GetValue(second, cells, sizeof cells), D3D_OK);
    // The members lie one after another in order of declaration: Diffuse in cells 0 to 3, Position
    // in 4 to 6, Enable in 7 and Weights in 8 and 9.
    const float want[10] = {1, 0, 0, 1, 1, 2, 3, 0, 0.25f, 0.75f};
    for (int i = 0; i < 10; ++i)
    {
        // Cell 7 is the bool, whose bits need not be those of a float 1, so it is checked below
        // only for not being zero.
        if (i == 7)
            continue;
        EXPECT_EQ(cells[i], want[i]) << i;
    }
    EXPECT_NE(cells[7], 0.0f) << "the bool cell";
    ASSERT_EQ(e->GetValue(e->GetParameterElement(lights, 0), cells, sizeof cells), D3D_OK);
    EXPECT_EQ(cells[0], 0.0f) << "other elements untouched";

    // A 256-matrix palette into 60 bones sets 60.
    std::vector<D3DXMATRIX> palette(256);
    // The index becomes the x translation, stored in _41, so a bone tells which matrix it was
    // filled from: Bones[59] has to read 59.
    for (size_t i = 0; i < palette.size(); ++i)
        D3DXMatrixTranslation(&palette[i], float(i), 0, 0);
    ASSERT_EQ(e->SetMatrixArray("Bones", palette.data(), 256), D3D_OK);
    D3DXMATRIX last;
    ASSERT_EQ(e->GetMatrix("Bones[59]", &last), D3D_OK);
    EXPECT_EQ(last._41, 59.0f);
    // All 256 pointers name the same matrix, so the last bone turns from 59 to 7. As with the
    // plain array, the surplus is dropped.
    std::vector<const D3DXMATRIX*> pointers(256, &palette[7]);
    ASSERT_EQ(e->SetMatrixPointerArray("Bones", pointers.data(), 256), D3D_OK);
    ASSERT_EQ(e->GetMatrix("Bones[59]", &last), D3D_OK);
    EXPECT_EQ(last._41, 7.0f);

    // The device receives every member of every element, named as GLSL
    // names them.
    D3D9NullClearLog(m_device);
    UINT passes = 0;
    ASSERT_EQ(e->Begin(&passes, D3DXFX_DONOTSAVESTATE), D3D_OK);
    ASSERT_EQ(e->BeginPass(0), D3D_OK);
    // Names and sizes are copied out of the log in the order of arrival, and the bytes of one
    // member are kept to check the value too.
    std::vector<std::string> sent;
    std::vector<uint8_t> diffuseBytes;
    for (const D3D9NullCall& c : *D3D9NullLog(m_device))
        if (c.kind == D3D9_CALL_EFFECT_UNIFORM)
        {
            sent.push_back(c.name + " " + std::to_string(c.data.size()));
            if (c.name == "Lights[1].Diffuse")
                diffuseBytes = c.data;
        }
    e->EndPass();
    e->End();
    std::vector<std::string> expected;
    // Elements come in turn, each with its members in order of declaration, then Sun as a
    // structure without index. A float4 takes 16 bytes, a float3 12, the bool 4 and the two
    // weights 8.
    for (const char* element : {"Lights[0]", "Lights[1]", "Lights[2]", "Sun"})
        for (const char* member : {".Diffuse 16", ".Position 12", ".Enable 4", ".Weights 8"})
            expected.push_back(std::string(element) + member);
    // Bones is sent in one piece: 60 matrices of 12 floats, 48 bytes each, make 2880.
    expected.push_back("Bones 2880");
    EXPECT_EQ(sent, expected);
    ASSERT_EQ(diffuseBytes.size(), 16u);
    EXPECT_EQ(std::memcmp(diffuseBytes.data(), &red, 16), 0);
}

TEST_F(Effects2, AStructureNeedsNumericMembersAndTakesNoInitialValue)
{
    // In turn: an object as member, a repeated member name, no members, an initial value on a
    // member, one on a parameter, a structure defined twice, and a structure inside another.
    const char* cases[] = {
        "struct S { texture2D T; };",
        "struct S { float A; float A; };",
        "struct S { };",
        "struct S { float A = 1; };",
        "struct S { float A; }; S P = {1};",
        "struct S { float A; }; struct S { float B; };",
        "struct S { float A; }; struct T { S Inner; };",
    };
    for (const char* c : cases)
    {
        SCOPED_TRACE(c);
        // What follows the declaration compiles by itself, so a failure can only come from the
        // structure.
        const std::string text = std::string(c) +
                                 "\nglsl { void ps() { color0 = vec4(1.0); } }\n"
                                 "technique { pass { PixelShader = compile ps_3_0 ps(); } }\n";
        ID3DXEffect* made = nullptr;
        ID3DXBuffer* errors = nullptr;
        EXPECT_EQ(D3DXCreateEffect(m_device, text.data(), UINT(text.size()), nullptr, nullptr, 0, nullptr,
                                   &made, &errors),
                  E_FAIL);
        // A failed creation hands out no effect but does hand out an error text; the wording is
        // left open apart from the word "error".
        EXPECT_EQ(made, nullptr);
        ASSERT_NE(errors, nullptr);
        EXPECT_NE(std::string(static_cast<const char*>(errors->GetBufferPointer())).find("error"),
                  std::string::npos);
        errors->Release();
    }
}

TEST_F(Effects2, AParameterNamesTheConstantRegistersItReadsWhenTheyFitItsType)
{
    struct Case
    {
        // The accepted rows go right up to the limits: four registers from c252 end at c255, i15
        // is the last int register, and two bools from b14 end at b15. One register later and the
        // declaration is refused, as with c253.
        const char* declaration;
        // Part of the expected message. In the bool2 row 8 elements of 2 bools need 16 registers,
        // and starting at b1 leaves 15.
        const char* error; // nullptr: read
    };
    const Case cases[] = {
        {"float4 P[16] : register(c128);", nullptr},
        {"float4x4 M : register(c252);", nullptr},
        {"int4 I : register(i15);", nullptr},
        {"bool B[2] : register(b14);", nullptr},
        {"float4 P[2] : register(c255);", "does not fit the registers from 'c255'"},
        {"float4x4 M : register(c253);", "does not fit the registers from 'c253'"},
        {"bool2 B[8] : register(b1);", "does not fit the registers from 'b1'"},
        {"float4 P : register(i0);", "takes a register of c, not 'i0'"},
        {"int I : register(c0);", "takes a register of i, not 'c0'"},
        {"float4 P : register(x1);", "bad constant register 'x1'"},
        {"float4 P : register(c);", "bad constant register 'c'"},
        {"texture2D T : register(c0);", "is not numeric and takes no constant register"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.declaration);
        const std::string text = std::string(c.declaration) +
                                 "\nglsl { void ps() { color0 = vec4(1.0); } }\n"
                                 "technique { pass { PixelShader = compile ps_3_0 ps(); } }\n";
        ID3DXEffect* made = nullptr;
        ID3DXBuffer* errors = nullptr;
        const HRESULT hr = D3DXCreateEffect(m_device, text.data(), UINT(text.size()), nullptr, nullptr, 0,
                                            nullptr, &made, &errors);
        // Copied before the buffer is released, because the checks below still print it.
        const std::string message = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        if (errors)
            errors->Release();
        if (!c.error)
        {
            ASSERT_EQ(hr, D3D_OK) << message;
            ASSERT_NE(made, nullptr);
            // The register is no semantic.
            D3DXPARAMETER_DESC d{};
            ASSERT_EQ(made->GetParameterDesc(made->GetParameter(nullptr, 0), &d), D3D_OK);
            // The colon also introduces semantics, so "register(...)" must not be reported as one;
            // both a null and an empty string count as none.
            EXPECT_TRUE(d.Semantic == nullptr || *d.Semantic == '\0');
            made->Release();
            // The remaining checks are for the refused declarations.
            continue;
        }
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_EQ(made, nullptr);
        EXPECT_NE(message.find(c.error), std::string::npos) << message;
    }
}

TEST_F(Effects2, MacrosChooseWhatTheEffectDeclares)
{
    // The macros act in two places: the condition chooses which parameter is declared, and
    // PS_VERSION is replaced inside the compile statement. Without its replacement the text would
    // not name a profile.
    const std::string text = "#if LIGHT_METHOD == 2\nfloat3 PointLights[4];\n#else\nfloat3 Sun;\n#endif\n"
                             "glsl { void ps() { color0 = vec4(1.0); } }\n"
                             "technique { pass { PixelShader = compile PS_VERSION ps; } }\n";
    // The pair of null pointers ends the list, as no length is passed.
    const D3DXMACRO two[] = {{"LIGHT_METHOD", "2"}, {"PS_VERSION", "ps_3_0"}, {nullptr, nullptr}};
    ASSERT_NE(Make(text, two), nullptr);
    EXPECT_NE(m_effect->GetParameterByName(nullptr, "PointLights"), nullptr);
    EXPECT_EQ(m_effect->GetParameterByName(nullptr, "Sun"), nullptr);
    // Make overwrites m_effect, so the first effect is released before the same text is compiled
    // with the other macro value.
    m_effect->Release();
    m_effect = nullptr;
    const D3DXMACRO one[] = {{"LIGHT_METHOD", "1"}, {"PS_VERSION", "ps_3_0"}, {nullptr, nullptr}};
    ASSERT_NE(Make(text, one), nullptr);
    EXPECT_NE(m_effect->GetParameterByName(nullptr, "Sun"), nullptr);
}

TEST_F(Effects2, EffectsComeFromFilesWithTheirIncludesAndFromBuiltInTexts)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs that happen at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("orvane-effect2-" + std::to_string(::getpid()));
    fs::create_directories(dir / "lib");
    // The include is relative to the file that names it, not to the working directory, and the
    // pixel function comes only from there.
    std::ofstream(dir / "main.fx") << "#include \"lib/common.fxh\"\n"
                                      "technique { pass { PixelShader = compile ps_3_0 ps; } }\n";
    std::ofstream(dir / "lib/common.fxh") << "float4 Tint;\nglsl { void ps() { color0 = Tint; } }\n";
    std::ofstream(dir / "broken.fx") << "\n#include \"lib/missing.fxh\"\n";

    ID3DXBuffer* errors = nullptr;
    ASSERT_EQ(D3DXCreateEffectFromFileA(m_device, (dir / "main.fx").string().c_str(), nullptr, nullptr, 0,
                                        nullptr, &m_effect, &errors),
              D3D_OK);
    // Success leaves no error buffer, so there is none to release.
    EXPECT_EQ(errors, nullptr);
    EXPECT_NE(m_effect->GetParameterByName(nullptr, "Tint"), nullptr);
    m_effect->Release();
    m_effect = nullptr;

    const std::string broken = (dir / "broken.fx").string();
    EXPECT_EQ(
        D3DXCreateEffectFromFileA(m_device, broken.c_str(), nullptr, nullptr, 0, nullptr, &m_effect, &errors),
        E_FAIL);
    EXPECT_EQ(m_effect, nullptr);
    ASSERT_NE(errors, nullptr);
    // The message gives the path as passed in, then line and column, then the include as it was
    // written.
    EXPECT_EQ(std::string(static_cast<const char*>(errors->GetBufferPointer())),
              broken + "(2,1): error: #include \"lib/missing.fxh\": not found\n");
    errors->Release();
    const std::string none = (dir / "none.fx").string();
    EXPECT_EQ(
        D3DXCreateEffectFromFileA(m_device, none.c_str(), nullptr, nullptr, 0, nullptr, &m_effect, &errors),
        D3DXERR_INVALIDDATA);
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(errors->GetBufferPointer())),
              none + ": cannot read the file\n");
    errors->Release();
    // The effects have been built or refused by now, so the files are no longer needed.
    fs::remove_all(dir);

    // Built-in texts: by module and name, any case; includes stay in the module.
    static const char kMain[] =
        "#include \"shared.fxh\"\ntechnique { pass { PixelShader = compile ps_3_0 ps; } }\n";
    static const char kShared[] = "glsl { void ps() { color0 = vec4(0.5); } }\n";
    // No module is loaded: these made-up handle values only tell the two groups of registered
    // texts apart.
    HMODULE mine = reinterpret_cast<HMODULE>(0x1000);
    HMODULE other = reinterpret_cast<HMODULE>(0x2000);
    // The size of the array includes the terminating zero, which is not part of the text, hence
    // the minus one.
    D3DXRegisterEffectResource(mine, "Main.fx", kMain, sizeof kMain - 1);
    D3DXRegisterEffectResource(mine, "shared.fxh", kShared, sizeof kShared - 1);
    // The same text under the other module, where no shared.fxh is registered. Its include has to
    // fail even though the first module has one.
    D3DXRegisterEffectResource(other, "lonely.fx", kMain, sizeof kMain - 1);
    // Registered as "Main.fx" and asked for as "main.FX". Null for the error buffer is accepted.
    EXPECT_EQ(D3DXCreateEffectFromResourceA(m_device, mine, "main.FX", nullptr, nullptr, 0, nullptr,
                                            &m_effect, nullptr),
              D3D_OK);
    ASSERT_NE(m_effect, nullptr);
    m_effect->Release();
    m_effect = nullptr;
    EXPECT_EQ(D3DXCreateEffectFromResourceA(m_device, other, "lonely.fx", nullptr, nullptr, 0, nullptr,
                                            &m_effect, &errors),
              E_FAIL);
    ASSERT_NE(errors, nullptr);
    // For a built-in text the message starts with the resource name that was asked for, in place
    // of a path.
    EXPECT_EQ(std::string(static_cast<const char*>(errors->GetBufferPointer())),
              "lonely.fx(1,1): error: #include \"shared.fxh\": not found\n");
    errors->Release();
    // Removing a text ignores case as well; afterwards its name counts as unreadable, like a
    // missing file.
    D3DXUnregisterEffectResource(mine, "MAIN.fx");
    EXPECT_EQ(D3DXCreateEffectFromResourceA(m_device, mine, "main.fx", nullptr, nullptr, 0, nullptr,
                                            &m_effect, nullptr),
              D3DXERR_INVALIDDATA);
    // The remaining texts are taken out too, as the registrations are not tied to the fixture and
    // would stay for later tests.
    D3DXUnregisterEffectResource(mine, "shared.fxh");
    D3DXUnregisterEffectResource(other, "lonely.fx");
}
// The system's effect names were written for a file system without case: the
// core's file-name layer finds Effects/Main.FX and its include when asked
// for effects/main.fx and lib/common.fxh.
TEST_F(Effects2, AFileAskedForInAnotherCaseIsFoundWithItsIncludes)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("orvane-effect2-case-" + std::to_string(::getpid()));
    // The names on disk differ in case from those asked for at every level: the directory Effects,
    // the file, and both parts of the include.
    fs::create_directories(dir / "Effects" / "Lib");
    std::ofstream(dir / "Effects" / "Main.FX") << "#include \"lib/common.fxh\"\n"
                                                  "technique { pass { PixelShader = compile ps_3_0 ps; } }\n";
    std::ofstream(dir / "Effects" / "Lib" / "Common.FXH") << "glsl { void ps() { color0 = vec4(1.0); } }\n";
    // Only the part below the temporary directory is changed in case, so that is what the lookup
    // has to resolve.
    const std::string asked = (dir / "effects" / "main.fx").string();
    struct stat st;
    // Checked first, so that a failure here points to the file-name layer and one further down to
    // the effect loader.
    ASSERT_EQ(qfx::disk::Stat(asked.c_str(), &st), 0) << "the core's layer is installed";
    ID3DXBuffer* errors = nullptr;
    EXPECT_EQ(
        D3DXCreateEffectFromFileA(m_device, asked.c_str(), nullptr, nullptr, 0, nullptr, &m_effect, &errors),
        D3D_OK);
    // The buffer is expected to be null; if there is one, its text is added to the failure, since
    // the result code alone does not say which file was not found.
    if (errors)
    {
        ADD_FAILURE() << static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    fs::remove_all(dir);
}
} // namespace
