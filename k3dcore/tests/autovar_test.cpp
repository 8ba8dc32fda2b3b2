// The table of automatic variables: registering, replacing, finding and
// removing variables by their exact name, and who holds them; binding by
// semantic with the system variables; applying without allocating; the end
// of the process when the system variables cannot be had.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "autovarfixture.h"
#include "k3dshader.h"
#include "k3dtechnique.h"
#include "k3dtest.h"
#include "model/allocwatch.h"
#include "winmsgbox.h"
#include "winprocess.h"
#include "k3dautovar.h"
#include "vref.h"

using k3dtest::FunctionVar;

// Follows one name through the table by return values and reference counts: added, pushed again,
// replaced and removed.
TEST(AutoVarTable, PushAddsReplacesAndKeepsTheIdenticalObject)
{
    // This is the table of the whole process, so sizes are compared with the one found here, and
    // the test must take its own entry out again at the end.
    k3d::_ShaderAutoVarMgr& table = k3d::g_MgrEffectAutoVar;
    const size_t before = table.m_AutoVars.size();
    // Two objects under one name, so that the second push has to replace and not add.
    REF<FunctionVar> first(new FunctionVar("K3dTestPushed", nullptr));
    REF<FunctionVar> second(new FunctionVar("K3dTestPushed", nullptr));

    EXPECT_EQ(table.IsAutoData("K3dTestPushed"), 0);
    EXPECT_EQ(table.PushAutoData(first), nullptr) << "a new name";
    EXPECT_EQ(first->RefCount(), 2) << "the creator's and the table's";
    EXPECT_EQ(table.IsAutoData("K3dTestPushed"), 1);
    EXPECT_EQ(table.IsAutoData("k3dtestpushed"), 0) << "names match with case";
    EXPECT_EQ(table.FindAutoData("K3dTestPushed"), first.get());
    EXPECT_EQ(table.m_AutoVars.size(), before + 1);

    EXPECT_EQ(table.PushAutoData(first), first.get()) << "the same object again";
    EXPECT_EQ(first->RefCount(), 2) << "changes nothing";

    // The answer is a plain pointer to the variable just dropped. The table has already released
    // it, as the count of 1 shows, so it is still valid only because first holds it.
    EXPECT_EQ(table.PushAutoData(second), first.get()) << "the one it replaces";
    EXPECT_EQ(first->RefCount(), 1) << "the table's reference is gone";
    EXPECT_EQ(second->RefCount(), 2);
    EXPECT_EQ(table.FindAutoData("K3dTestPushed"), second.get());
    EXPECT_EQ(table.m_AutoVars.size(), before + 1);

    EXPECT_EQ(table.PushAutoData(nullptr), nullptr);
    EXPECT_EQ(table.m_AutoVars.size(), before + 1) << "a null variable changes nothing";

    // Deleting matches case as finding does, so this spelling removes nothing. A null name is
    // accepted as well and has no effect.
    table.DeleteAutoData("k3dtestpushed");
    EXPECT_EQ(table.FindAutoData("K3dTestPushed"), second.get()) << "an absent name changes nothing";
    table.DeleteAutoData(nullptr);
    table.DeleteAutoData("K3dTestPushed");
    EXPECT_EQ(second->RefCount(), 1);
    EXPECT_EQ(table.IsAutoData("K3dTestPushed"), 0);
    EXPECT_EQ(table.FindAutoData(nullptr), nullptr);
    EXPECT_EQ(table.m_AutoVars.size(), before);
}

TEST(AutoVarTable, ATableReleasesItsVariablesWhenItGoesAndHoldersKeepThem)
{
    REF<FunctionVar> held(new FunctionVar("K3dTestHeld", nullptr));
    {
        // A table made with kUnbuilt registers no system variables, so the pushed one is its only
        // entry. The inner scope ends the table while held is still there to be counted.
        k3d::_ShaderAutoVarMgr own(k3d::_ShaderAutoVarMgr::kUnbuilt);
        EXPECT_TRUE(own.m_AutoVars.empty()) << "a shell holds nothing";
        own.PushAutoData(held);
        EXPECT_EQ(held->RefCount(), 2);
    }
    EXPECT_EQ(held->RefCount(), 1) << "released once by the table, alive for its holder";
}

namespace
{
// Makes a shader from text in memory and restores it, which compiles the effect and binds its
// techniques' variables from the table as it stands at that moment. The checks are EXPECT ones,
// because ASSERT needs a function that returns nothing.
REF<k3d::_Shader> Analysed(k3d::_Device& device, const std::string& text)
{
    REF<k3d::_Shader> s(new k3d::_Shader(&device));
    s->m_nSourceKind = k3d::_Shader::SOURCE_MEMORY;
    s->m_strSource = text.c_str();
    EXPECT_EQ(s->RestoreObjects(), 1);
    EXPECT_NE(s->m_pEffect, nullptr) << text;
    return s;
}

// The world matrix's first row as the technique sent it.
float SentWorld(k3d::_Device& device, k3d::_Shader& s)
{
    // Begin sets the bound variables into the effect, and the matrix is read back from there once
    // the technique has ended.
    k3d::_Technique* t = s.get_Technique(0);
    EXPECT_EQ(t->Begin(&device), 1u);
    t->End(&device);
    D3DXMATRIX m;
    s.m_pEffect->GetMatrix("W", &m);
    // This element holds the x offset of D3DXMatrixTranslation, so a test can tell which variable
    // was applied by its offset: 3, 5 or 7.
    return m._41;
}

// The pixel shader reads W, because a parameter that no shader uses would not be bound.
const char kWorld[] = "float4x4 W : World;\nglsl { void ps() { color0 = W[0]; } }\n"
                      "technique { pass { PixelShader = compile ps_3_0 ps(); } }\n";
} // namespace

TEST(AutoVarBinding, TheExactSemanticBindsAndOthersAreTracedOnceOrLeftSilently)
{
    k3dtest::BuiltDevice d;
    k3dtest::TraceCapture trace;
    // Lower and Exact are both used, but only the spelling of Exact is in the table. Unknown has
    // the same wrong spelling as Lower and is not used, which separates the two reasons for not
    // binding. Plain has no semantic, and Target is reached through the sampler.
    REF<k3d::_Shader> s = Analysed(d.device(), R"(
float4x4 Lower : world;
float4x4 Exact : World;
float4x4 Unused : WorldView;
float4x4 Unknown : world;
float4 Plain;
texture2D Target : RenderTarget;
sampler2D S = sampler_state { Texture = <Target>; };
glsl { void ps() { color0 = Lower[0] + Exact[0] + Plain + texture(S, vec2(0.5)); } }
technique { pass { PixelShader = compile ps_3_0 ps(); } }
)");
    k3d::_Technique* t = s->get_Technique(0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->m_UsedVariable.m_Vars.size(), 1u);
    EXPECT_EQ(t->m_UsedVariable.m_Vars[0].var, k3d::g_MgrEffectAutoVar.FindAutoData("World"));
    EXPECT_EQ(t->m_UsedVariable.m_Vars[0].handle, s->m_pEffect->GetParameterByName(nullptr, "Exact"));
    // The full line is counted first and then only its beginning. Both must give 1, so Lower was
    // reported once and no other variable was.
    EXPECT_EQ(trace.Count("不能自动设置Effect变量 var Lower : world;\r\n"), 1u) << trace.Text();
    EXPECT_EQ(trace.Count("不能自动设置Effect变量"), 1u)
        << "the unused, plain and render-target ones are silent";
}

TEST(AutoVarBinding, AVariablePushedUnderATakenNameServesOnlyTechniquesAnalysedAfterwards)
{
    k3dtest::BuiltDevice d;
    k3d::_Device& dev = d.device();
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 3, 0, 0);
    dev.set_WorldMatrix(K3Matrix4(world));
    k3d::_ShaderAutoVarMgr& table = k3d::g_MgrEffectAutoVar;
    k3d::_ShaderAutoVar* system = table.FindAutoData("World");
    ASSERT_NE(system, nullptr);
    // The push below drops the table's reference, and this one lets the test put the same object
    // back later.
    system->AddRef(); // held while replaced

    REF<k3d::_Shader> before = Analysed(dev, kWorld);
    // Ignores the device and always sets an offset of 7, so its result cannot be mistaken for the
    // device's world matrix with 3.
    REF<FunctionVar> mine(new FunctionVar("World",
                                          [](k3d::_Device*, ID3DXEffect* e, D3DXHANDLE h)
                                          {
                                              D3DXMATRIX m;
                                              D3DXMatrixTranslation(&m, 7, 0, 0);
                                              return e->SetMatrix(h, &m);
                                          }));
    EXPECT_EQ(table.PushAutoData(mine), system) << "the one replaced";
    EXPECT_EQ(table.PushAutoData(mine), mine.get()) << "the same object: nothing changes";
    EXPECT_EQ(mine->RefCount(), 2);
    // The same source analysed after the push: the two shaders differ only in what the table held
    // when each was bound.
    REF<k3d::_Shader> after = Analysed(dev, kWorld);
    EXPECT_EQ(SentWorld(dev, *before), 3.0f) << "bound before: the system variable";
    EXPECT_EQ(SentWorld(dev, *after), 7.0f) << "bound after: the new one";

    // The table takes its own reference again, so the test's extra one can be given back on the
    // next line.
    EXPECT_EQ(table.PushAutoData(system), mine.get());
    system->Release();
    EXPECT_EQ(SentWorld(dev, *after), 7.0f) << "until analysed again";
    // Restoring analyses the technique again, which finds the system variable and lets go of mine.
    // The count of 1 at the end is the test's own reference.
    after->InvalidateObjects();
    after->RestoreObjects();
    EXPECT_EQ(SentWorld(dev, *after), 3.0f);
    EXPECT_EQ(mine->RefCount(), 1);
}

TEST(AutoVarBinding, VariablesHeldByTechniquesOutliveTheirTable)
{
    k3dtest::BuiltDevice d;
    k3d::_Device& dev = d.device();
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 5, 0, 0);
    dev.set_WorldMatrix(K3Matrix4(world));
    REF<k3d::_Shader> s;
    // A plain pointer without a reference, so that it does not keep the variable alive and spoil
    // the count at the end.
    k3d::_ShaderAutoVar* own = nullptr;
    {
        // A whole table of its own, whose "World" stands in the process's
        // table while the technique is analysed.
        REF<k3d::_ShaderAutoVarMgr> table(new k3d::_ShaderAutoVarMgr());
        // Unlike a kUnbuilt table, this one registers the full set of system variables as objects
        // of its own, separate from those of the process.
        ASSERT_EQ(table->m_AutoVars.size(), 469u);
        own = table->FindAutoData("World");
        ASSERT_NE(own, nullptr);
        ASSERT_NE(own, k3d::g_MgrEffectAutoVar.FindAutoData("World"));
        // Declared after the table and so destroyed before it: the process's table has its own
        // variable back by the time this table goes.
        k3dtest::ScopedAutoVar standIn(own);
        s = Analysed(dev, kWorld);
        ASSERT_EQ(s->get_Technique(0)->m_UsedVariable.m_Vars[0].var, own);
    }
    // The table and the stand-in are gone; the technique's reference is
    // the variable's last.
    EXPECT_EQ(SentWorld(dev, *s), 5.0f);
    // Release returns the count that remains, so the pair reads it without changing it: 1 is the
    // technique's reference alone.
    own->AddRef();
    EXPECT_EQ(own->Release(), 1);
}

TEST(AutoVarBinding, ATechniqueStartAppliesItsVariablesWithoutAllocating)
{
    if (!modeltest::AllocWatch::Available())
        GTEST_SKIP() << "no allocation hook in this build";
    k3dtest::BuiltDevice d;
    k3d::_Device& dev = d.device();
    // One directional and one point light, so that variables fed by lights have something to work
    // on.
    k3d::_LightMgr& lights = dev.GetLightMgr();
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Direction = {0, 0, 1};
    lights.AddLight(l);
    l.Type = D3DLIGHT_POINT;
    lights.AddLight(l);
    lights.Update();
    // The palette runs backwards, entry 0 naming bone 59 and entry 59 naming bone 0, so it is not
    // the plain order of the bones.
    std::vector<D3DXMATRIX> bones(60, D3DXMATRIX(K3Matrix4::IDENTITY));
    std::vector<uint32_t> palette(60);
    for (uint32_t i = 0; i < 60; ++i)
        palette[i] = 59 - i;
    dev.set_BonePalette(60, bones.data(), 60, palette.data(), nullptr);
    REF<k3d::_Shader> s = Analysed(dev, k3dtest::kTwentyVariables);
    k3d::_Technique* t = s->get_Technique(0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->m_UsedVariable.m_Vars.size(), 20u);
    t->m_UsedVariable.Apply(&dev, s->m_pEffect); // the first evaluation may fill caches
    size_t allocations = 0;
    {
        // The watch covers the loop alone, and its count is copied out before the scope ends, so
        // nothing that the checks allocate is included.
        modeltest::AllocWatch watch;
        for (int i = 0; i < 10000; ++i)
            t->m_UsedVariable.Apply(&dev, s->m_pEffect);
        allocations = watch.Count();
    }
    EXPECT_EQ(allocations, 0u);
    // The vectors are destroyed before the device, which was declared earlier, so the palette is
    // taken off it first.
    dev.set_BonePalette(0, nullptr, 0, nullptr, nullptr);
}

TEST(AutoVarTableDeathTest, AnAllocationFailureWhileTheSystemVariablesRegisterEndsTheProcess)
{
    // Runs the death test in a fresh process started from the test program, and not in a bare fork
    // of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Places the failure at different depths, from the very start of registering to well into it.
    for (int after : {0, 1, 300})
    {
        SCOPED_TRACE(after);
        // The hook is set before the faults, so the box is caught from the first failure on. A
        // constructor that returned would reach exit with 0 and fail the test by its exit code.
        EXPECT_EXIT(
            {
                platform_win::SetMessageBoxHook(
                    [](const platform_win::MessageBoxCall& call)
                    {
                        // Prints only for the exact text and caption, so any other box leaves the
                        // expected output missing.
                        if (call.text == "注册着色器自动变量时内存不足，3D引擎无法继续运行。" &&
                            call.caption == "错误报告")
                            std::fprintf(stderr, "the fatal box\n");
                        // Answers the box at once, so that the child process does not wait for
                        // someone to close it.
                        return IDOK;
                    });
                k3d::_SetEngineAllocFaults(after, 1);
                k3d::_ShaderAutoVarMgr table;
                std::exit(0);
            },
            testing::ExitedWithCode(int(platform_win::kFatalExitCode)), "the fatal box");
    }
}
