// The custom shader variables: their names and descriptions, and the values
// an effect's parameters of those semantics receive when a technique starts
// on the null device, read from the record at that moment.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "k3dshader.h"
#include "k3dtechnique.h"
#include "k3dtest.h"
#include "lm3dshadervar.h"

namespace
{
// The record put back as it was at load: all zero.
struct RecordKept
{
    // The record is one global shared by the tests in this program. Clearing it on entry and again
    // on exit keeps slots written by one test out of the next, even when an assertion leaves the
    // test early.
    RecordKept() { std::memset(&g_ShaderCustomData, 0, sizeof g_ShaderCustomData); }
    ~RecordKept() { std::memset(&g_ShaderCustomData, 0, sizeof g_ShaderCustomData); }
};

// Builds an effect from text in memory instead of from a file. The checks are EXPECT and not
// ASSERT because a function that returns a value cannot use the fatal form, so a failed build
// still returns the shader to the caller.
REF<k3d::_Shader> Compiled(k3d::_Device& device, const std::string& text)
{
    REF<k3d::_Shader> s(new k3d::_Shader(&device));
    s->m_nSourceKind = k3d::_Shader::SOURCE_MEMORY;
    s->m_strSource = text.c_str();
    EXPECT_EQ(s->RestoreObjects(), 1);
    EXPECT_NE(s->m_pEffect, nullptr);
    return s;
}

// Each parameter has its own type and slot number, so a value delivered from the wrong family or
// index shows up. Past asks for boolean 16, one beyond the last slot, 15, and so matches no
// registered variable.
const char kEffect[] = R"(
bool B2 : CustomBool2;
int I5 : CustomInt5;
float F15 : CustomFloat15;
float4 V0 : CustomVector0;
float4x4 M3 : CustomMatrix3;
float4 Past : CustomBool16;
glsl {
void ps() { color0 = (B2 ? vec4(float(I5) + F15) : V0) + M3[0] + Past; }
}
technique T { pass P { PixelShader = compile ps_3_0 ps(); } }
)";
} // namespace

TEST(CustomShaderVars, EachSlotIsNamedByItsFamilyAndIndex)
{
    struct Case
    {
        _ShaderAutoVar_CustomSlot* var;
        const char* name;
        const char* description;
    };
    // The indices take in both ends of the range, 0 and 15, and both one-digit and two-digit
    // names.
    Case cases[] = {
        {new _ShaderAutoVar_CustomBool(0), "CustomBool0", "自定义BOOL"},
        {new _ShaderAutoVar_CustomInt(7), "CustomInt7", "自定义INT"},
        {new _ShaderAutoVar_CustomFloat(9), "CustomFloat9", "自定义Float"},
        {new _ShaderAutoVar_CustomVector(10), "CustomVector10", "自定义Vector"},
        {new _ShaderAutoVar_CustomMatrix(15), "CustomMatrix15", "自定义Matrix"},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.var->m_Name, c.name);
        EXPECT_STREQ(c.var->m_Description, c.description);
        // Without an effect nothing is written.
        EXPECT_EQ(c.var->Apply(nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
        c.var->Release(); // its creator's reference: the last
    }
}

TEST(CustomShaderVars, RegisteringPutsEightyVariablesInTheEnginesTable)
{
    RegisterCustomData();
    struct Family
    {
        const char* name;
        const char* description;
        // The table hands back base pointers, so the class is checked by a dynamic cast. The
        // lambdas capture nothing, which lets them convert to this plain function pointer.
        bool (*isOfClass)(k3d::_ShaderAutoVar*);
    };
    const Family families[] = {
        {"CustomBool", "自定义BOOL",
         [](k3d::_ShaderAutoVar* v) { return !!dynamic_cast<_ShaderAutoVar_CustomBool*>(v); }},
        {"CustomInt", "自定义INT",
         [](k3d::_ShaderAutoVar* v) { return !!dynamic_cast<_ShaderAutoVar_CustomInt*>(v); }},
        {"CustomFloat", "自定义Float",
         [](k3d::_ShaderAutoVar* v) { return !!dynamic_cast<_ShaderAutoVar_CustomFloat*>(v); }},
        {"CustomVector", "自定义Vector",
         [](k3d::_ShaderAutoVar* v) { return !!dynamic_cast<_ShaderAutoVar_CustomVector*>(v); }},
        {"CustomMatrix", "自定义Matrix",
         [](k3d::_ShaderAutoVar* v) { return !!dynamic_cast<_ShaderAutoVar_CustomMatrix*>(v); }},
    };
    // Counts the variables found over the whole run: five families of sixteen slots give the 80
    // expected at the end.
    int found = 0;
    for (const Family& f : families)
    {
        for (int i = 0; i < ShaderCustomData::kCount; ++i)
        {
            const std::string name = f.name + std::to_string(i);
            SCOPED_TRACE(name);
            k3d::_ShaderAutoVar* var = k3d::g_MgrEffectAutoVar.FindAutoData(name.c_str());
            // Fatal, since the lines after it read through the pointer.
            ASSERT_NE(var, nullptr);
            EXPECT_TRUE(f.isOfClass(var));
            EXPECT_STREQ(var->m_Description, f.description);
            EXPECT_EQ(static_cast<_ShaderAutoVar_CustomSlot*>(var)->m_nIndex, i);
            ++found;
        }
        // Slots run from 0 to 15, so the name ending in 16 is the first that must be unknown.
        EXPECT_EQ(k3d::g_MgrEffectAutoVar.IsAutoData((std::string(f.name) + "16").c_str()), 0);
    }
    EXPECT_EQ(found, 80);

    // Registering again replaces each with a new one of the same name.
    k3d::_ShaderAutoVar* before = k3d::g_MgrEffectAutoVar.FindAutoData("CustomVector0");
    // The size is taken after the first registration, so an unchanged size afterwards means
    // replacement and not addition.
    const size_t size = k3d::g_MgrEffectAutoVar.m_AutoVars.size();
    RegisterCustomData();
    EXPECT_EQ(k3d::g_MgrEffectAutoVar.m_AutoVars.size(), size);
    // The old pointer is only compared and not read, because the variable it named may be gone
    // once it has been replaced.
    EXPECT_NE(k3d::g_MgrEffectAutoVar.FindAutoData("CustomVector0"), before);
}

TEST(CustomShaderVars, ParametersReceiveTheRecordAsItStandsWhenTheTechniqueStarts)
{
    k3dtest::BuiltDevice d;
    ASSERT_TRUE(d.built);
    // Clears the record before the test writes to it, and again on leaving, whichever way the test
    // ends.
    RecordKept kept;
    // Comes before the effect is compiled, so that the names are in the table when the effect's
    // semantics are matched against it.
    RegisterCustomData();
    REF<k3d::_Shader> s = Compiled(d.device(), kEffect);
    k3d::_Technique* t = s->get_Technique(0);
    ASSERT_NE(t, nullptr);
    // Five bound; a sixteenth boolean is nothing's.
    EXPECT_EQ(t->m_UsedVariable.m_Vars.size(), 5u);
    EXPECT_EQ(t->m_UsedVariable.m_Unbound.count("CustomBool16"), 1u);

    ID3DXEffect* e = s->m_pEffect;
    // The second round uses other values without compiling again. B2 goes from true to false, I5
    // from 40 to 41, F15 from 0.5 to 1 and the first component of V0 from 0.25 to 0.5. Values kept
    // from the first Begin would fail here.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        const float f = static_cast<float>(round + 1);
        g_ShaderCustomData.bools[2] = round == 0;
        g_ShaderCustomData.ints[5] = 40 + round;
        g_ShaderCustomData.floats[15] = 0.5f * f;
        g_ShaderCustomData.vectors[0] = D3DXVECTOR4(0.25f * f, 0.5f, 0.75f, 1);
        // Other slots of the same kinds are not what the parameters get.
        g_ShaderCustomData.vectors[1] = D3DXVECTOR4(9, 9, 9, 9);
        g_ShaderCustomData.matrices[2]._11 = 9;
        ASSERT_EQ(t->Begin(&d.device()), 1u);
        BOOL b = -1;
        // The integer, float and vector start at -1, which no expected result equals, so a getter
        // that leaves its output alone is noticed.
        int n = -1;
        float fl = -1;
        D3DXVECTOR4 v(-1, -1, -1, -1);
        D3DXMATRIX m;
        // Bytes of 0xFF make each float a NaN, which compares unequal to zero. An element that is
        // not filled in therefore fails the loop below.
        std::memset(&m, 0xFF, sizeof m);
        EXPECT_EQ(e->GetBool("B2", &b), D3D_OK);
        EXPECT_EQ(e->GetInt("I5", &n), D3D_OK);
        EXPECT_EQ(e->GetFloat("F15", &fl), D3D_OK);
        EXPECT_EQ(e->GetVector("V0", &v), D3D_OK);
        EXPECT_EQ(e->GetMatrix("M3", &m), D3D_OK);
        // BOOL is an integer type, so the check is for non-zero and not for the exact value 1.
        EXPECT_EQ(b != 0, round == 0);
        EXPECT_EQ(n, 40 + round);
        // Exact comparison is sound here: 0.5 and 1 have exact float forms.
        EXPECT_EQ(fl, 0.5f * f);
        EXPECT_EQ(v, D3DXVECTOR4(0.25f * f, 0.5f, 0.75f, 1));
        // No native caller wrote the fourth matrix: all zero.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ((&m._11)[i], 0.0f) << "element " << i;
        // Closes the Begin of this round before the next round starts the technique again.
        t->End(&d.device());
    }
    // A slot past the record writes nothing.
    REF<_ShaderAutoVar_CustomVector> past(new _ShaderAutoVar_CustomVector(16));
    const D3DXVECTOR4 marker(7, 7, 7, 7);
    // Overwrites what the second round left in V0, so the comparison below tells an untouched
    // parameter from one written again.
    e->SetVector("V0", &marker);
    EXPECT_EQ(past->Apply(&d.device(), e, e->GetParameterByName(nullptr, "V0")), D3DERR_INVALIDCALL);
    D3DXVECTOR4 v;
    e->GetVector("V0", &v);
    EXPECT_EQ(v, marker);
    s->DeleteObjects();
}
