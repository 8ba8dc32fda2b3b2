// Techniques on the null device: the vertex inputs of their passes as one
// stream each (declaration, stream table, usage masks, element types), the
// parameters bound to automatic variables by semantic and the ones left to
// the caller, texture variables from annotations, the restore hold of
// Begin and End (nested too), and the annotations.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "autovarfixture.h"
#include "k3deffectstate.h"
#include "k3dshader.h"
#include "k3dtechnique.h"
#include "k3dtest.h"
#include "k3dtexture.h"
#include "k3dtexturemgr.h"
#include "texfixture.h"

using k3dtest::BuiltDevice;
using k3dtest::FunctionVar;
using k3dtest::ScopedAutoVar;

namespace
{
// A shader of an effect text from memory, compiled and analysed.
REF<k3d::_Shader> Compiled(k3d::_Device& device, const std::string& text)
{
    // The raw pointer goes straight into REF, so the shader lives exactly as long as the handles
    // the tests copy around.
    REF<k3d::_Shader> s(new k3d::_Shader(&device));
    // Kind and text must both be in place before RestoreObjects, which reads them to build the
    // effect.
    s->m_nSourceKind = k3d::_Shader::SOURCE_MEMORY;
    s->m_strSource = text.c_str();
    // These are EXPECT and not ASSERT because the function returns a value and googletest's fatal
    // assertions need a void one. A failed compile is therefore reported and the shader still
    // comes back, so callers test the technique pointer before using it.
    EXPECT_EQ(s->RestoreObjects(), 1);
    EXPECT_NE(s->m_pEffect, nullptr);
    return s;
}

// Pos is read by both passes, Nrm and Uv0 by the first alone, Uv1 by the second alone. This makes
// the technique's inputs a union over its passes: Pos must not get a second stream in pass B, and
// Uv1 must be added after the three found in pass A.
const char kTwoPasses[] = R"(
vertex_input float3 Pos : POSITION0;
vertex_input float3 Nrm : NORMAL0;
vertex_input float2 Uv0 : TEXCOORD0;
vertex_input float2 Uv1 : TEXCOORD1;
glsl {
varying vec2 uv;
void vs1() { gl_Position = vec4(Pos + Nrm, 1.0); uv = Uv0; }
void vs2() { gl_Position = vec4(Pos, 1.0); uv = Uv1; }
void ps() { color0 = vec4(uv, 0.0, 1.0); }
}
technique T {
    pass A { VertexShader = compile vs_3_0 vs1(); PixelShader = compile ps_3_0 ps(); }
    pass B { VertexShader = compile vs_3_0 vs2(); PixelShader = compile ps_3_0 ps(); }
}
)";

bool SameElement(const D3DVERTEXELEMENT9& a, const D3DVERTEXELEMENT9& b)
{
    // All six fields count, so a right usage on a wrong stream or offset still fails.
    return a.Stream == b.Stream && a.Offset == b.Offset && a.Type == b.Type && a.Method == b.Method &&
           a.Usage == b.Usage && a.UsageIndex == b.UsageIndex;
}

// The render states sent at one draw, as TakeStates writes them.
std::vector<std::string> DrawAndTake(BuiltDevice& d)
{
    // Three corners of x, y, z; the stride of 12 bytes below is three floats, which fits the
    // D3DFVF_XYZ format the caller sets beforehand.
    const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // State changes are held back until a draw, so a draw is needed before there is anything to
    // take. Callers rely on the log being emptied by the taking: a second call without a change in
    // between gives an empty list.
    d.device().DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, 12);
    return d.TakeStates();
}

std::string RenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    // Turning the depth test off, D3DRS_ZENABLE being 7, reads "R7=0".
    return "R" + std::to_string(state) + "=" + std::to_string(value);
}

// The uniform uploads of the parameter since the last clear.
std::vector<std::vector<uint8_t>> Uploads(BuiltDevice& d, const std::string& name)
{
    // The bytes are copied out of the log, so the result stays valid when the log is cleared
    // later. Uploads keep the order in which they were sent.
    std::vector<std::vector<uint8_t>> out;
    for (const D3D9NullCall& c : d.log())
        if (c.kind == D3D9_CALL_EFFECT_UNIFORM && c.name == name)
            out.push_back(c.data);
    return out;
}
} // namespace

// Follows the merged inputs from the analysed technique through the declaration object to restore
// and clean-up, because the element list, the stream table and the masks have to agree with each
// other.
TEST(Technique, TwoPassesGiveOneStreamPerInputInTheOrderFound)
{
    BuiltDevice d;
    REF<k3d::_Shader> s = Compiled(d.device(), kTwoPasses);
    k3d::_Technique* t = s->get_Technique(0);
    ASSERT_NE(t, nullptr);
    // Offsets are all 0 because each input has a stream of its own; only the stream number grows.
    // TEXCOORD1 comes last, as pass B is looked at after pass A.
    const D3DVERTEXELEMENT9 want[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {1, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
        {2, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {3, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
        D3DDECL_END(),
    };
    // Four inputs and the end marker, which is kept in the list as an element.
    ASSERT_EQ(t->m_VertexElements.size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_TRUE(SameElement(t->m_VertexElements[i], want[i])) << "element " << i;
    EXPECT_EQ(t->m_byStream[D3DDECLUSAGE_POSITION][0], 0);
    EXPECT_EQ(t->m_byStream[D3DDECLUSAGE_NORMAL][0], 1);
    EXPECT_EQ(t->m_byStream[D3DDECLUSAGE_TEXCOORD][0], 2);
    EXPECT_EQ(t->m_byStream[D3DDECLUSAGE_TEXCOORD][1], 3);
    // 0xFF marks a usage and index without a stream. It cannot be 0, since stream 0 is a real one,
    // here that of POSITION0.
    EXPECT_EQ(t->m_byStream[D3DDECLUSAGE_NORMAL][1], 0xFF);
    EXPECT_EQ(t->m_byStream[D3DDECLUSAGE_COLOR][0], 0xFF);
    // One bit for each usage index: TEXCOORD0 and TEXCOORD1 give 1 | 2 = 3, POSITION0 alone gives
    // 1.
    EXPECT_EQ(t->m_dwUsageIndexMask[D3DDECLUSAGE_TEXCOORD], 3u);
    EXPECT_EQ(t->m_dwUsageIndexMask[D3DDECLUSAGE_POSITION], 1u);
    EXPECT_EQ(t->m_dwUsageIndexMask[D3DDECLUSAGE_COLOR], 0u);

    // The declaration is made of exactly those elements.
    ASSERT_NE(t->m_pVertexDecl, nullptr);
    // Room for the longest declaration and its end marker, so reading it back cannot overrun the
    // array. The count that comes back includes the marker.
    D3DVERTEXELEMENT9 got[MAXD3DDECLLENGTH + 1];
    UINT count = MAXD3DDECLLENGTH + 1;
    ASSERT_EQ(t->m_pVertexDecl->GetDeclaration(got, &count), D3D_OK);
    ASSERT_EQ(count, 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_TRUE(SameElement(got[i], want[i])) << "declared " << i;

    // Made again on restore; forgotten at clean-up, the stream table kept.
    IDirect3DVertexDeclaration9* before = t->m_pVertexDecl;
    // The extra reference keeps the old declaration alive across the restore. Without it the new
    // one could be allocated at the same address, and the comparison of pointers would fail
    // although the object was made again.
    before->AddRef();
    t->RestoreObjects();
    EXPECT_NE(t->m_pVertexDecl, nullptr);
    EXPECT_NE(t->m_pVertexDecl, before);
    before->Release();
    t->FinalCleanup();
    EXPECT_EQ(t->m_pVertexDecl, nullptr);
    EXPECT_EQ(t->m_pEffect, nullptr);
    EXPECT_TRUE(t->m_VertexElements.empty());
    EXPECT_EQ(t->m_dwUsageIndexMask[D3DDECLUSAGE_TEXCOORD], 0u);
    // After clean-up the stream table still says 3 while the mask is 0, so the table alone does
    // not tell whether an input is in use.
    EXPECT_EQ(t->m_byStream[D3DDECLUSAGE_TEXCOORD][1], 3);
    t->RestoreObjects();
    // With the element list empty and the effect pointer null, a restore is a harmless call that
    // leaves the declaration null.
    EXPECT_EQ(t->m_pVertexDecl, nullptr) << "nothing to restore once cleaned up";
}

// Declares one input for each usage and checks that the element type follows from the usage and
// not from the type written in the effect.
TEST(Technique, EachUsageHasTheElementTypeOfItsTable)
{
    // A semantic as spelled in the effect text, the usage it must become, and the element type
    // that usage must get.
    struct Row
    {
        const char* usage;
        BYTE value;
        BYTE type;
    };
    // The position of a row is also its expected stream number, because the inputs are declared
    // and summed in this order. A new row needs nothing else changed.
    const Row rows[] = {
        {"POSITION", D3DDECLUSAGE_POSITION, D3DDECLTYPE_FLOAT3},
        {"BLENDWEIGHT", D3DDECLUSAGE_BLENDWEIGHT, D3DDECLTYPE_FLOAT4},
        {"BLENDINDICES", D3DDECLUSAGE_BLENDINDICES, D3DDECLTYPE_FLOAT4},
        {"NORMAL", D3DDECLUSAGE_NORMAL, D3DDECLTYPE_FLOAT3},
        {"PSIZE", D3DDECLUSAGE_PSIZE, D3DDECLTYPE_FLOAT1},
        {"TEXCOORD", D3DDECLUSAGE_TEXCOORD, D3DDECLTYPE_FLOAT2},
        {"TANGENT", D3DDECLUSAGE_TANGENT, D3DDECLTYPE_FLOAT3},
        {"BINORMAL", D3DDECLUSAGE_BINORMAL, D3DDECLTYPE_FLOAT3},
        {"TESSFACTOR", D3DDECLUSAGE_TESSFACTOR, D3DDECLTYPE_FLOAT1},
        {"POSITIONT", D3DDECLUSAGE_POSITIONT, D3DDECLTYPE_FLOAT4},
        {"COLOR", D3DDECLUSAGE_COLOR, D3DDECLTYPE_D3DCOLOR},
        {"FOG", D3DDECLUSAGE_FOG, D3DDECLTYPE_FLOAT1},
        {"DEPTH", D3DDECLUSAGE_DEPTH, D3DDECLTYPE_FLOAT1},
        {"SAMPLE", D3DDECLUSAGE_SAMPLE, D3DDECLTYPE_FLOAT1},
    };
    // The sum starts from a zero vector so that each input can be appended with a leading plus.
    // Every input has to be read by the function: one that is only declared would not be among the
    // pass's inputs.
    std::string text, sum = "vec4(0.0)";
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        // Row 3 gives "vertex_input float4 In3 : NORMAL0;". All are declared float4, so the FLOAT3
        // expected for it can only come from the usage.
        text += "vertex_input float4 In" + std::to_string(i) + " : " + rows[i].usage + "0;\n";
        sum += " + In" + std::to_string(i);
    }
    text += "glsl { void vs() { gl_Position = " + sum +
            "; }\nvoid ps() { color0 = vec4(1.0); } }\n"
            "technique { pass { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 ps(); } }\n";
    BuiltDevice d;
    REF<k3d::_Shader> s = Compiled(d.device(), text);
    k3d::_Technique* t = s->get_Technique(0);
    ASSERT_NE(t, nullptr);
    // Fourteen rows and the end marker make fifteen elements.
    ASSERT_EQ(t->m_VertexElements.size(), std::size(rows) + 1);
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        SCOPED_TRACE(rows[i].usage);
        const D3DVERTEXELEMENT9& e = t->m_VertexElements[i];
        EXPECT_EQ(e.Usage, rows[i].value);
        EXPECT_EQ(e.Type, rows[i].type);
        EXPECT_EQ(e.Stream, i);
        EXPECT_EQ(t->m_byStream[rows[i].value][0], i);
    }
    EXPECT_NE(t->m_pVertexDecl, nullptr);
}

// The effect reader never writes a usage index above 15: the input word of
// the pass's function is changed in place to show what the stream table,
// sixteen indices a usage, does with one.
TEST(Technique, UsageIndicesBeyondTheTableAreNotRecorded)
{
    BuiltDevice d;
    REF<k3d::_Shader> s = Compiled(d.device(), kTwoPasses);
    ID3DXEffect* e = s->m_pEffect;
    D3DXPASS_DESC pass{};
    // Pass 1 is B, the only one whose vertex function reads TEXCOORD1.
    ASSERT_EQ(e->GetPassDesc(e->GetPass(e->GetTechnique(0), 1), &pass), D3D_OK);
    // The description points into the effect's own storage, so writing through it changes what the
    // next analysis reads.
    auto* function = const_cast<DWORD*>(pass.pVertexShaderFunction);
    ASSERT_NE(function, nullptr);
    bool patched = false;
    // The scan stops at 0x0000FFFF, the end token of shader bytecode. An input word holds the
    // usage in its low bits and the index from bit 16 up: TEXCOORD1 is 0x00010005, and with index
    // 20 it becomes 0x00140005.
    for (DWORD* w = function + 6; *w != 0x0000FFFF; ++w)
        if (*w == (D3DDECLUSAGE_TEXCOORD | (1u << 16)))
        {
            *w = D3DDECLUSAGE_TEXCOORD | (20u << 16);
            patched = true;
        }
    // If the word was not found the function is unchanged, and the checks below would say nothing
    // about large indices.
    ASSERT_TRUE(patched);
    // Invalidate and restore make the technique analyse its passes again. The test depends on the
    // same effect being kept through this; compiling the text anew would bring back index 1.
    s->InvalidateObjects();
    ASSERT_EQ(s->RestoreObjects(), 1);
    k3d::_Technique* t = s->get_Technique(0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->m_VertexElements.size(), 4u) << "POSITION0, NORMAL0, TEXCOORD0 and the end";
    // Only TEXCOORD0 sets a bit; index 20 leaves none.
    EXPECT_EQ(t->m_dwUsageIndexMask[D3DDECLUSAGE_TEXCOORD], 1u);
    // The whole table is compared, not just the TEXCOORD row, because an unchecked write would
    // land elsewhere: row 5, column 20 of a sixteen-wide table is entry 100, which is row 6,
    // column 4.
    for (int u = 0; u < 16; ++u)
        for (int i = 0; i < 16; ++i)
        {
            int want = 0xFF;
            if (i == 0 && u == D3DDECLUSAGE_POSITION)
                want = 0;
            else if (i == 0 && u == D3DDECLUSAGE_NORMAL)
                want = 1;
            else if (i == 0 && u == D3DDECLUSAGE_TEXCOORD)
                want = 2;
            EXPECT_EQ(t->m_byStream[u][i], want) << u << "/" << i;
        }
}

// Sorts parameters into bound, unbound and ignored ones, then follows the bound one through Begin
// to the upload and through a second analysis.
TEST(Technique, ParametersBindByTheirExactSemanticAndTheRestAreLeftToTheCaller)
{
    BuiltDevice d;
    // The lambda below captures the matrix by reference, so it is declared first and outlives the
    // variable that uses it.
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 1, 2, 3);
    REF<FunctionVar> bound(new FunctionVar("K3dTestMatrix", [&m](k3d::_Device*, ID3DXEffect* e, D3DXHANDLE h)
                                           { return e->SetMatrix(h, &m); }));
    // Its semantic matches a parameter that no function reads, which shows that a match in the
    // table is not enough to be bound.
    REF<FunctionVar> unusedVar(new FunctionVar("K3dTestUnused", nullptr));
    // Both have to be registered before the shader is compiled, since the binding is made during
    // analysis.
    ScopedAutoVar a(bound), b(unusedVar);
    // Lower differs from the registered name only in case, and TexLow likewise from Texture, so
    // both must stay unbound. Plain has no semantic and Target has that of a render target;
    // neither is listed nor reported.
    const char text[] = R"(
float4x4 Bound : K3dTestMatrix;
float4 Unused : K3dTestUnused;
float4 Lower : k3dtestmatrix;
float4 TexLow : texture;
float4 Plain;
texture2D Target : RenderTarget;
sampler2D S = sampler_state { Texture = <Target>; };
vertex_input float3 Pos : POSITION;
glsl {
void vs() { gl_Position = Bound * vec4(Pos, 1.0) + Lower + TexLow + Plain; }
void ps() { color0 = texture(S, vec2(0.5)); }
}
technique T { pass P { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 ps(); } }
)";
    // Capture starts before compiling because the messages are written while the technique is
    // analysed.
    k3dtest::TraceCapture trace;
    REF<k3d::_Shader> s = Compiled(d.device(), text);
    k3d::_Technique* t = s->get_Technique(0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->m_UsedVariable.m_Vars.size(), 1u);
    EXPECT_EQ(t->m_UsedVariable.m_Vars[0].var, bound.get());
    EXPECT_EQ(t->m_UsedVariable.m_Vars[0].handle, s->m_pEffect->GetParameterByName(nullptr, "Bound"));
    EXPECT_EQ(trace.Count("不能自动设置Effect变量 var Lower : k3dtestmatrix;\r\n"), 1u) << trace.Text();
    EXPECT_EQ(trace.Count("不能自动设置Effect变量 var TexLow : texture;\r\n"), 1u);
    EXPECT_EQ(trace.Count("不能自动设置Effect变量"), 2u) << "an unused parameter, one without semantic and "
                                                            "the render target are silent";
    // Gathered into a set so the check does not depend on the order in which the unbound
    // parameters are held.
    std::set<std::string> unbound;
    for (const auto& [semantic, handle] : t->m_UsedVariable.m_Unbound)
        unbound.insert(semantic);
    EXPECT_EQ(unbound, (std::set<std::string>{"k3dtestmatrix", "texture"}));
    EXPECT_EQ(t->m_UsedVariable.m_Unbound["texture"], s->m_pEffect->GetParameterByName(nullptr, "TexLow"));
    EXPECT_EQ(bound->RefCount(), 3) << "the creator's, the table's and the technique's";
    // One reference fewer than the bound variable, as no technique took it.
    EXPECT_EQ(unusedVar->RefCount(), 2);

    // Each start writes the variable; the pass uploads the value.
    d.ClearLog();
    const UINT passes = t->Begin(&d.device());
    ASSERT_EQ(passes, 1u);
    EXPECT_EQ(bound->applied, 1);
    ASSERT_EQ(s->m_pEffect->BeginPass(0), D3D_OK);
    // Begin only sets the value in the effect; the upload comes with BeginPass. The log was
    // cleared before Begin, so exactly one entry is expected.
    const std::vector<std::vector<uint8_t>> sent = Uploads(d, "Bound");
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 64u);
    // Sixteen floats, 64 bytes, arrive in the order D3DXMATRIX holds them, without a transpose.
    EXPECT_EQ(std::memcmp(sent[0].data(), &m, 64), 0);
    s->m_pEffect->EndPass();
    EXPECT_EQ(t->End(&d.device()), D3D_OK);

    // Analysed again: the lists are made afresh, not added to.
    s->InvalidateObjects();
    // Invalidating gives up the technique's reference, leaving the creator's and the table's.
    EXPECT_EQ(bound->RefCount(), 2);
    ASSERT_EQ(s->RestoreObjects(), 1);
    EXPECT_EQ(s->get_Technique(0)->m_UsedVariable.m_Vars.size(), 1u);
    EXPECT_EQ(s->get_Technique(0)->m_UsedVariable.m_Unbound.size(), 2u);
}

// The technique holds its own reference to a bound variable, so taking the variable out of the
// table neither frees it nor stops Begin from applying it.
TEST(Technique, ABoundVariableOutlivesItsPlaceInTheTable)
{
    BuiltDevice d;
    REF<FunctionVar> var(new FunctionVar("K3dTestScalar", [](k3d::_Device*, ID3DXEffect* e, D3DXHANDLE h)
                                         { return e->SetFloat(h, 0.25f); }));
    // Declared outside the block so that the shader survives the registration, which ends with it.
    REF<k3d::_Shader> s;
    {
        ScopedAutoVar registered(var);
        s = Compiled(d.device(), "float F : K3dTestScalar;\nglsl { void ps() { color0 = vec4(F); } }\n"
                                 "technique { pass { PixelShader = compile ps_3_0 ps(); } }\n");
    }
    EXPECT_EQ(k3d::g_MgrEffectAutoVar.FindAutoData("K3dTestScalar"), nullptr);
    k3d::_Technique* t = s->get_Technique(0);
    ASSERT_EQ(t->Begin(&d.device()), 1u);
    float f = 0;
    s->m_pEffect->GetFloat("F", &f);
    EXPECT_EQ(f, 0.25f);
    t->End(&d.device());
    EXPECT_EQ(var->applied, 1);
    s->DeleteObjects();
    // Deleting the shader's objects drops the technique's reference, and only the one held here
    // remains.
    EXPECT_EQ(var->RefCount(), 1);
}

TEST(Technique, ATextureParameterLoadsTheFileItsAnnotationsName)
{
    BuiltDevice d;
    k3d::_MgrTexture* textures = d.device().GetMgrTexture();
    ASSERT_NE(textures, nullptr);
    auto* factory = new k3dtest::MemoryFactory();
    textures->set_ResFactory(factory);
    // The raw pointer stays usable afterwards, as long as the manager keeps this factory.
    factory->Release();    // the manager holds it
    k3dtest::DdsSpec spec; // 64 x 16, seven levels
    // b.dds is left out on purpose: the second case names it first and must still load c.dds.
    for (const char* name : {"a.dds", "c.dds", "d.dds"})
        factory->Add(name, k3dtest::Dds(spec));

    struct Case
    {
        const char* annotations;
        const char* file;
        UINT width, height, levels;
    };
    // Annotation names match in any case, unlike semantics. Of two sources the later one wins, and
    // an unknown name such as Foo is passed over. Without a level count the file's full chain is
    // used: 64, 32, 16, 8, 4, 2, 1 is seven levels.
    const Case cases[] = {
        {R"(string FILE = "a.dds"; int MipLevels = 1;)", "a.dds", 64, 16, 1},
        {R"(string src = "b.dds"; string Name = "c.dds"; int Foo = 3;)", "c.dds", 64, 16, 7},
        {R"(string name = "d.dds"; int WIDTH = 32; int Height = 8; int mip = 2;)", "d.dds", 32, 8, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.annotations);
        // Cleared for each case so that the first name asked for belongs to this one.
        factory->ClearAsked();
        const std::string text = std::string("texture2D Tex : Texture < ") + c.annotations + " >;\n" +
                                 "sampler2D S = sampler_state { Texture = <Tex>; };\n"
                                 "glsl { void ps() { color0 = texture(S, vec2(0.5)); } }\n"
                                 "technique { pass { PixelShader = compile ps_3_0 ps(); } }\n";
        REF<k3d::_Shader> s = Compiled(d.device(), text);
        k3d::_Technique* t = s->get_Technique(0);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->m_UsedVariable.m_Vars.size(), 1u);
        auto* var = dynamic_cast<k3d::_ShaderAutoVar_Texture*>(t->m_UsedVariable.m_Vars[0].var);
        ASSERT_NE(var, nullptr);
        EXPECT_EQ(std::string(var->m_Name), "Texture");
        EXPECT_EQ(std::string(var->m_Description), "纹理");
        ASSERT_TRUE(var->m_pTexture);
        EXPECT_EQ(std::string(var->m_pTexture->GetName()), c.file);
        EXPECT_EQ(factory->Asked().front(), c.file);
        // Analysis only names the texture; the device object appears when Begin applies the
        // variable.
        EXPECT_EQ(var->m_pTexture->GetD3DTexture(), nullptr) << "made when first applied";

        ASSERT_EQ(t->Begin(&d.device()), 1u);
        IDirect3DBaseTexture9* set = nullptr;
        ASSERT_EQ(s->m_pEffect->GetTexture("Tex", &set), D3D_OK);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set, var->m_pTexture->GetD3DTexture());
        EXPECT_EQ(set->GetLevelCount(), c.levels);
        D3DSURFACE_DESC level{};
        // The cast from the base interface holds because the parameter is a texture2D.
        static_cast<IDirect3DTexture9*>(set)->GetLevelDesc(0, &level);
        EXPECT_EQ(level.Width, c.width);
        EXPECT_EQ(level.Height, c.height);
        // GetTexture adds a reference for the caller, which has to be given back.
        set->Release();
        t->End(&d.device());
    }

    // A texture variable without a texture sets the device's default one.
    REF<k3d::_Shader> s =
        Compiled(d.device(), "texture2D Tex;\nsampler2D S = sampler_state { Texture = <Tex>; };\n"
                             "glsl { void ps() { color0 = texture(S, vec2(0.5)); } }\n"
                             "technique { pass { PixelShader = compile ps_3_0 ps(); } }\n");
    REF<k3d::_ShaderAutoVar_Texture> empty(new k3d::_ShaderAutoVar_Texture(nullptr));
    // Applied directly, without a technique; D3DX takes a parameter's name in place of its handle.
    empty->Apply(&d.device(), s->m_pEffect, "Tex");
    IDirect3DBaseTexture9* set = nullptr;
    ASSERT_EQ(s->m_pEffect->GetTexture("Tex", &set), D3D_OK);
    EXPECT_EQ(set, d.device().GetDefaultTexture());
    if (set)
        set->Release();
}

// Each case breaks one condition for binding: the parameter's type, a source given as a string,
// and a source that can be loaded. The technique must still be made, only without the variable.
TEST(Technique, ATextureParameterThatCannotBeBoundSaysWhy)
{
    BuiltDevice d;
    auto* factory = new k3dtest::MemoryFactory();
    d.device().GetMgrTexture()->set_ResFactory(factory);
    factory->Release();
    struct Case
    {
        const char* declaration;
        const char* trace;
    };
    // In the second case src is there but is a float, so it does not count as a source. In the
    // third the factory holds no files at all, so the load fails.
    const Case cases[] = {
        {R"(float4 Tex : Texture < string file = "a.dds"; >;)", "变量 var Tex : Texture 要求是纹理类型;\r\n"},
        {R"(texture2D Tex : Texture < int MipLevels = 1; float src = 2; >;)",
         "变量 var Tex : Texture 需要指定纹理源;\r\n"},
        {R"(texture2D Tex : Texture < string src = "missing.dds"; >;)",
         "为变量 var Tex : Texture 加载指定纹理源(missing.dds)失败;\r\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.declaration);
        // rfind with position 0 can match only at the start, which makes it a test for the prefix.
        const bool isTexture = std::string(c.declaration).rfind("texture2D", 0) == 0;
        // The parameter must be read by the pixel function, as unused ones are not reported. A
        // float4 cannot be sampled, so that case reads it directly.
        const std::string text = std::string(c.declaration) + "\n" +
                                 (isTexture ? "sampler2D S = sampler_state { Texture = <Tex>; };\n"
                                              "glsl { void ps() { color0 = texture(S, vec2(0.5)); } }\n"
                                            : "glsl { void ps() { color0 = Tex; } }\n") +
                                 "technique { pass { PixelShader = compile ps_3_0 ps(); } }\n";
        k3dtest::TraceCapture trace;
        REF<k3d::_Shader> s = Compiled(d.device(), text);
        ASSERT_NE(s->get_Technique(0), nullptr);
        EXPECT_TRUE(s->get_Technique(0)->m_UsedVariable.m_Vars.empty());
        EXPECT_EQ(trace.Count(c.trace), 1u) << trace.Text();
    }
}

// The hold is a count raised by Begin and lowered by End. States go back to their defaults only
// when it reaches zero, so the inner End must leave both techniques' states in place.
TEST(Technique, NestedTechniquesKeepEveryStateUntilTheOuterEnd)
{
    BuiltDevice d;
    k3d::_StateMgr& states = d.states();
    // The two techniques set different states, so each draw shows which of them was sent.
    REF<k3d::_Shader> outer = Compiled(d.device(), "glsl { void ps() { color0 = vec4(1.0); } }\n"
                                                   "technique { pass { ZEnable = false; "
                                                   "PixelShader = compile ps_3_0 ps(); } }\n");
    REF<k3d::_Shader> inner = Compiled(d.device(), "glsl { void ps() { color0 = vec4(1.0); } }\n"
                                                   "technique { pass { CullMode = None; "
                                                   "PixelShader = compile ps_3_0 ps(); } }\n");
    d.device().GetEffectStateMgr()->SetFVF(D3DFVF_XYZ);
    EXPECT_EQ(DrawAndTake(d), std::vector<std::string>{}) << "analysing the passes leaves no state behind";
    // The defaults are taken from the state manager, so the expected strings follow whatever it
    // holds.
    const std::string zBack = RenderState(D3DRS_ZENABLE, states.m_RenderState.GetDefault(D3DRS_ZENABLE));
    const std::string cullBack = RenderState(D3DRS_CULLMODE, states.m_RenderState.GetDefault(D3DRS_CULLMODE));

    k3d::_Technique* a = outer->get_Technique(0);
    k3d::_Technique* b = inner->get_Technique(0);
    ASSERT_EQ(a->Begin(&d.device()), 1u);
    EXPECT_EQ(states.GetAutoRestoreCount(), 1);
    outer->m_pEffect->BeginPass(0);
    EXPECT_EQ(DrawAndTake(d), (std::vector<std::string>{RenderState(D3DRS_ZENABLE, FALSE)}));

    ASSERT_EQ(b->Begin(&d.device()), 1u);
    EXPECT_EQ(states.GetAutoRestoreCount(), 2);
    inner->m_pEffect->BeginPass(0);
    // Only the cull mode is sent; the outer technique's depth state is unchanged and is not
    // repeated.
    EXPECT_EQ(DrawAndTake(d), (std::vector<std::string>{RenderState(D3DRS_CULLMODE, D3DCULL_NONE)}));
    inner->m_pEffect->EndPass();
    EXPECT_EQ(b->End(&d.device()), D3D_OK);
    EXPECT_EQ(states.GetAutoRestoreCount(), 1);
    EXPECT_EQ(DrawAndTake(d), std::vector<std::string>{}) << "both states still in force";
    EXPECT_EQ(DrawAndTake(d), std::vector<std::string>{});

    outer->m_pEffect->EndPass();
    EXPECT_EQ(a->End(&d.device()), D3D_OK);
    EXPECT_EQ(states.GetAutoRestoreCount(), 0);
    // Empties the log first, so that what is taken next was sent by the draw itself.
    d.TakeStates();
    const std::vector<std::string> restored = DrawAndTake(d);
    // Compared as sets, since the order in which the two states are restored does not matter.
    EXPECT_EQ(std::set<std::string>(restored.begin(), restored.end()),
              (std::set<std::string>{zBack, cullBack}));
    EXPECT_EQ(DrawAndTake(d), std::vector<std::string>{});
}

// Begin returning 0 must leave the count alone, because a caller that got no passes has no End to
// match it.
TEST(Technique, ATechniqueThatCannotBeginTakesNoHold)
{
    BuiltDevice d;
    REF<k3d::_Shader> s = Compiled(d.device(), "glsl { void ps() { color0 = vec4(1.0); } }\n"
                                               "technique { pass { PixelShader = compile ps_3_0 ps(); } }\n");
    k3d::_Technique* t = s->get_Technique(0);
    ASSERT_EQ(t->Begin(&d.device()), 1u);
    // If this failed call had raised the count, the single End below would bring it back to 1 and
    // not to 0.
    EXPECT_EQ(t->Begin(&d.device()), 0u) << "the effect is begun already";
    EXPECT_EQ(d.states().GetAutoRestoreCount(), 1);
    EXPECT_EQ(t->End(&d.device()), D3D_OK);
    EXPECT_EQ(d.states().GetAutoRestoreCount(), 0);

    // Made without a shader, so it has no effect to begin.
    k3d::_Technique unanalysed("x");
    EXPECT_EQ(unanalysed.Begin(&d.device()), 0u);
    EXPECT_EQ(d.states().GetAutoRestoreCount(), 0);
}

// The getters return 1 on success and 0 otherwise. The outputs are filled beforehand with values
// the effect does not contain, so an unwanted write would show.
TEST(Technique, AnnotationsAreReadByNameAndAMissingOneLeavesTheOutput)
{
    BuiltDevice d;
    REF<k3d::_Shader> s = Compiled(
        d.device(), "glsl { void ps() { color0 = vec4(1.0); } }\n"
                    "technique Main < int RTarget = 6; float Scale = 0.5; float4 V = {1, 2, 3, 4}; > "
                    "{ pass { PixelShader = compile ps_3_0 ps(); } }\n");
    k3d::_Technique* t = s->get_Technique("Main");
    ASSERT_NE(t, nullptr);
    int i = 1234;
    EXPECT_EQ(t->get_AnnotationInt("RTarget", &i), 1);
    EXPECT_EQ(i, 6);
    i = 1234;
    EXPECT_EQ(t->get_AnnotationInt("Missing", &i), 0);
    EXPECT_EQ(i, 1234);
    EXPECT_EQ(t->get_AnnotationInt("rtarget", &i), 0) << "names match with case";
    EXPECT_EQ(i, 1234);
    EXPECT_EQ(t->get_AnnotationInt("V", &i), 0) << "four floats do not fit an int";
    EXPECT_EQ(i, 1234);
    float f = -1;
    EXPECT_EQ(t->get_AnnotationFloat("Scale", &f), 1);
    EXPECT_EQ(f, 0.5f);
    float v[4] = {};
    // The size passed is 16 bytes, exactly the four floats of V; the same annotation was refused
    // above for a 4-byte int.
    EXPECT_EQ(t->get_AnnotationValue("V", v, sizeof v), 1);
    EXPECT_EQ(v[3], 4.0f);

    // It bears the same name as the technique above but has no effect behind it, so the lookup
    // must fail and leave 77 in place.
    k3d::_Technique unanalysed("Main");
    i = 77;
    EXPECT_EQ(unanalysed.get_AnnotationInt("RTarget", &i), 0);
    EXPECT_EQ(i, 77);
}
