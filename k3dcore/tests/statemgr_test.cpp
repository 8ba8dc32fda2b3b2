// The state blocks on a built null device: what Set and the draw rule send
// and restore, restore holds, the defaults Init sends, states outside the
// tables, the profile's ApplySetting and the restore-hold scope.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <functional>

#include "k3dprofile.h"
#include "k3dtest.h"

using k3dtest::BuiltDevice;
using Sends = std::vector<std::string>;

namespace
{
// Writes a render state the way TakeStates reports it. Stage and sampler states read "T1.1=4" and
// "S2.6=3": the stage or sampler, the state's type, then the value.
std::string R(D3DRENDERSTATETYPE type, DWORD value)
{
    return "R" + std::to_string(type) + "=" + std::to_string(value);
}

// Direct3D takes float render states as their bit pattern in a DWORD, so 1.0f is sent as
// 0x3F800000. A plain cast would give 1.
DWORD Bits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, sizeof d);
    return d;
}

// What a device draw does before it draws: the draw rule.
bool Draw(BuiltDevice& d, UINT primitives = 1)
{
    // Runs the rule alone, with no draw call behind it. The answer tells whether the draw should
    // go on, and is false for zero primitives.
    return d.states().BeforeDraw(d.d3d(), primitives);
}
} // namespace

TEST(StateMgr, SetAndDrawSendAndRestoreByTable)
{
    // ALPHABLENDENABLE and ALPHATESTENABLE default to 0; CULLMODE to the
    // profile's 3.
    struct Case
    {
        const char* what;
        // Runs a step and answers what the step's draw sent.
        std::vector<std::pair<std::function<void(BuiltDevice&)>, Sends>> steps;
    };
    // Captures by value, since the returned function runs long after set has returned.
    auto set = [](D3DRENDERSTATETYPE t, DWORD v) { return [t, v](BuiltDevice& d) { d.states().m_RenderState.Set(t, v); }; };
    auto none = [](BuiltDevice&) {};
    const Case cases[] = {
        {"a state set for draw n is restored just before draw n + 1",
         {{set(D3DRS_ALPHABLENDENABLE, 1), {R(D3DRS_ALPHABLENDENABLE, 1)}},
          {none, {R(D3DRS_ALPHABLENDENABLE, 0)}},
          {none, {}}}},
        {"a value the block believes current is queued but not sent, and so not restored",
         {{set(D3DRS_CULLMODE, 3), {}}, {none, {R(D3DRS_CULLMODE, 3)}}}},
        {"set again to its value for the next draw: neither sent nor restored",
         {{set(D3DRS_ALPHABLENDENABLE, 1), {R(D3DRS_ALPHABLENDENABLE, 1)}},
          {set(D3DRS_ALPHABLENDENABLE, 1), {}},
          {none, {R(D3DRS_ALPHABLENDENABLE, 0)}}}},
        {"set twice for one draw: the last value, sent once",
         {{[](BuiltDevice& d)
           {
               d.states().m_RenderState.Set(D3DRS_ALPHABLENDENABLE, 1);
               d.states().m_RenderState.Set(D3DRS_ALPHABLENDENABLE, 0);
               d.states().m_RenderState.Set(D3DRS_ALPHABLENDENABLE, 1);
               // Setting one state again changes its entry in the list and does not add a second
               // one.
               EXPECT_EQ(d.states().m_RenderState.GetCurrentList().count, 1u);
           },
           {R(D3DRS_ALPHABLENDENABLE, 1)}}}},
        {"render, stage and sampler blocks are applied in that order",
         {{[](BuiltDevice& d)
           {
               // Set in the reverse of the expected order, so the result can only come from the
               // order of the blocks and not from the order of the calls.
               d.states().m_SampleState.Set(2, D3DSAMP_MINFILTER, 3);
               d.states().m_TextStageState.Set(1, D3DTSS_COLOROP, 4);
               d.states().m_RenderState.Set(D3DRS_ZFUNC, 8);
           },
           {R(D3DRS_ZFUNC, 8), "T1.1=4", "S2.6=3"}},
          {none, {R(D3DRS_ZFUNC, 4), "T1.1=1", "S2.6=2"}}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh device, so it starts from the defaults; within a case the steps
        // build on one another.
        BuiltDevice d;
        ASSERT_TRUE(d.built);
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            SCOPED_TRACE(i);
            c.steps[i].first(d);
            // Setting sends nothing by itself.
            EXPECT_EQ(d.TakeStates(), Sends{});
            // TakeStates empties what it reports, so the next check sees only what this draw sent:
            // the restores owed from the draw before and the states queued for this one.
            ASSERT_TRUE(Draw(d));
            EXPECT_EQ(d.TakeStates(), c.steps[i].second);
        }
    }
}

TEST(StateMgr, AZeroPrimitiveDrawSendsNothingAndDropsTheBatch)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    auto& rs = d.states().m_RenderState;
    rs.Set(D3DRS_ALPHABLENDENABLE, 1);
    const DWORD batch = rs.GetBatch();
    EXPECT_FALSE(Draw(d, 0));
    // The refused draw still closes the batch: the number moves on by one and the list starts
    // empty, so the queued value cannot leak into a later draw.
    EXPECT_EQ(rs.GetBatch(), batch + 1);
    EXPECT_EQ(rs.GetCurrentList().count, 0u);
    EXPECT_EQ(d.TakeStates(), Sends{});
    EXPECT_TRUE(Draw(d));
    EXPECT_EQ(d.TakeStates(), Sends{});
    // The dropped value never reached Direct3D: setting it later sends it.
    rs.Set(D3DRS_ALPHABLENDENABLE, 1);
    // Had the block taken the dropped 1 for current, this draw would send nothing.
    EXPECT_TRUE(Draw(d));
    EXPECT_EQ(d.TakeStates(), Sends{R(D3DRS_ALPHABLENDENABLE, 1)});
    // States of the closed batch before a dropped draw are still restored.
    EXPECT_FALSE(Draw(d, 0));
    // The draw with value 1 owes a restore. The refused draw in between neither sends it nor loses
    // it, so it goes out with the next real draw.
    EXPECT_TRUE(Draw(d));
    EXPECT_EQ(d.TakeStates(), Sends{R(D3DRS_ALPHABLENDENABLE, 0)});
}

TEST(StateMgr, UnderARestoreHoldStatesStayUntilTheHoldEnds)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    auto& mgr = d.states();
    auto& rs = mgr.m_RenderState;
    mgr.AddAutoRestore(d.d3d());
    rs.Set(D3DRS_ALPHABLENDENABLE, 1);
    rs.Set(D3DRS_ALPHATESTENABLE, 1);
    Draw(d);
    EXPECT_EQ(d.TakeStates(), (Sends{R(D3DRS_ALPHABLENDENABLE, 1), R(D3DRS_ALPHATESTENABLE, 1)}));
    // Without the hold, this draw would send both states back to 0.
    Draw(d);
    EXPECT_EQ(d.TakeStates(), Sends{});
    rs.Set(D3DRS_ZFUNC, 8);
    Draw(d);
    EXPECT_EQ(d.TakeStates(), Sends{R(D3DRS_ZFUNC, 8)});

    // Ending the hold sends nothing by itself. The restores it kept back wait for the next draw.
    mgr.SubAutoRestore(d.d3d());
    EXPECT_EQ(mgr.GetAutoRestoreCount(), 0);
    EXPECT_EQ(d.TakeStates(), Sends{});
    // Set again after the hold: kept; the others go back.
    rs.Set(D3DRS_ALPHATESTENABLE, 1);
    Draw(d);
    // The alpha test was queued again for this draw with the value it already has, so it is
    // neither restored nor sent. The other two return to their defaults, in the order in which
    // they were set.
    EXPECT_EQ(d.TakeStates(), (Sends{R(D3DRS_ALPHABLENDENABLE, 0), R(D3DRS_ZFUNC, 4)}));
    Draw(d);
    // Its turn comes one draw later, by the ordinary rule, now that no hold is left.
    EXPECT_EQ(d.TakeStates(), Sends{R(D3DRS_ALPHATESTENABLE, 0)});
}

TEST(StateMgr, NestedHoldsRestoreOnlyWhenTheLastEnds)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    auto& mgr = d.states();
    mgr.AddAutoRestore(d.d3d());
    // Holds are counted, so each one needs a SubAutoRestore of its own.
    mgr.AddAutoRestore(d.d3d());
    mgr.m_SampleState.Set(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    Draw(d);
    EXPECT_EQ(d.TakeStates(), Sends{"S0.1=3"});
    mgr.SubAutoRestore(d.d3d());
    EXPECT_EQ(mgr.GetAutoRestoreCount(), 1);
    Draw(d);
    // One hold is left after the first end, so the clamp stays in force.
    EXPECT_EQ(d.TakeStates(), Sends{});
    mgr.SubAutoRestore(d.d3d());
    Draw(d);
    // Sampler 0 goes back to address mode 1, wrap, once the count has reached zero.
    EXPECT_EQ(d.TakeStates(), Sends{"S0.1=1"});
}

TEST(StateMgr, TheRestoreScopeHoldsTheDeviceAndTheStates)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Device& device = d.device();
    {
        k3d::_AutoRestoreScope scope = k3d::_Device::BeginAutoRestore(&device);
        EXPECT_EQ(scope.device.get(), &device);
        EXPECT_EQ(d.states().GetAutoRestoreCount(), 1);
        d.states().m_TextStageState.Set(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        Draw(d);
        Draw(d);
        EXPECT_EQ(d.TakeStates(), Sends{"T0.1=2"});
        // Ends the hold and clears the scope's device, so the scope no longer refers to it.
        k3d::_Device::EndAutoRestore(scope);
        EXPECT_EQ(scope.device.get(), nullptr);
        EXPECT_EQ(d.states().GetAutoRestoreCount(), 0);
    }
    Draw(d);
    // The hold's debt is paid at the first draw after it: stage 0 returns from 2, select first
    // argument, to its default 4, modulate.
    EXPECT_EQ(d.TakeStates(), Sends{"T0.1=4"});
    // Without a device there is nothing to hold.
    k3d::_AutoRestoreScope none = k3d::_Device::BeginAutoRestore(nullptr);
    // A scope begun on null carries no device, so ending it must leave the device's count at 0 and
    // not take it below.
    k3d::_Device::EndAutoRestore(none);
    EXPECT_EQ(d.states().GetAutoRestoreCount(), 0);
}

TEST(StateMgr, InitSendsEveryDefaultAndLeavesBatchOne)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Profile profile;
    // These values come from the profile, so finding them among the sent states shows that Init
    // reads the profile and not just a fixed table.
    profile.m_LightMethod = 2;
    profile.m_fFogEnd = 250.0f;
    profile.m_dwMinFilter = 3;
    auto& mgr = d.states();
    mgr.m_RenderState.Set(D3DRS_ALPHABLENDENABLE, 1); // queued work is forgotten
    mgr.Init(&profile, d.d3d());

    // The maps keep one entry per state while the counters count calls. Equal numbers of both mean
    // that no state was sent twice.
    std::map<DWORD, DWORD> render;
    std::map<std::pair<DWORD, DWORD>, DWORD> stages, samplers;
    size_t renderCalls = 0, stageCalls = 0, samplerCalls = 0;
    for (const D3D9NullCall& c : d.log())
    {
        if (c.kind == D3D9_CALL_SET_RENDERSTATE)
            ++renderCalls, render[c.state] = c.value;
        else if (c.kind == D3D9_CALL_SET_TEXTURESTAGESTATE)
            ++stageCalls, stages[{c.stage, c.type}] = c.value;
        else if (c.kind == D3D9_CALL_SET_SAMPLERSTATE)
            ++samplerCalls, samplers[{c.stage, c.type}] = c.value;
    }
    EXPECT_EQ(renderCalls, 103u);
    EXPECT_EQ(render.size(), 103u);
    // 8 samplers with 13 states each make 104 calls; the stages below make 8 * 17 = 136.
    EXPECT_EQ(samplerCalls, 8u * 13);
    EXPECT_EQ(samplers.size(), 8u * 13);
    EXPECT_EQ(stageCalls, 8u * 17);
    EXPECT_EQ(stages.size(), 8u * 17);

    const std::pair<D3DRENDERSTATETYPE, DWORD> expected[] = {
        {D3DRS_POINTSIZE, 0x42800000},  {D3DRS_POINTSIZE_MIN, Bits(1.0f)},
        {D3DRS_SRCBLEND, 5},            {D3DRS_DESTBLEND, 6},
        {D3DRS_ZFUNC, 4},               {D3DRS_ALPHAFUNC, 7},
        {D3DRS_STENCILMASK, 0xFFFFFFFF}, {D3DRS_ZWRITEENABLE, 1},
        {D3DRENDERSTATETYPE(205), 0},   {D3DRS_LIGHTING, 2},
        {D3DRS_FOGEND, Bits(250.0f)},   {D3DRS_FOGSTART, Bits(1.0f)},
        {D3DRS_AMBIENT, 0xFFFFFFFF},    {D3DRS_POINTSIZE_MAX, Bits(1.0f)},
        {D3DRS_COLORWRITEENABLE3, 15},  {D3DRS_DIFFUSEMATERIALSOURCE, 1},
    };
    for (const auto& [type, value] : expected)
    {
        SCOPED_TRACE(type);
        // Must come before the lookup: operator[] adds a missing state with value 0, which would
        // pass for the states whose expected value is 0.
        ASSERT_EQ(render.count(type), 1u);
        EXPECT_EQ(render[type], value);
    }
    for (DWORD i = 0; i < 8; ++i)
    {
        SCOPED_TRACE(i);
        // Stage 0 modulates (4) and the others are disabled (1). The second argument is the
        // diffuse colour (0) in stage 0 and the result of the stage before (1) in the rest.
        EXPECT_EQ((stages[{i, D3DTSS_COLOROP}]), i == 0 ? 4u : 1u);
        EXPECT_EQ((stages[{i, D3DTSS_COLORARG2}]), i == 0 ? 0u : 1u);
        EXPECT_EQ((stages[{i, D3DTSS_ALPHAARG2}]), i == 0 ? 0u : 1u);
        // Each stage reads the texture coordinates of its own number.
        EXPECT_EQ((stages[{i, D3DTSS_TEXCOORDINDEX}]), i);
        EXPECT_EQ(stages.count({i, D3DTSS_CONSTANT}), 0u);
        EXPECT_EQ((samplers[{i, D3DSAMP_ADDRESSW}]), 1u);
        EXPECT_EQ((samplers[{i, D3DSAMP_MINFILTER}]), 3u);
        EXPECT_EQ((samplers[{i, D3DSAMP_MIPFILTER}]), 1u);
    }

    for (const k3d::_StateBlock* block : {static_cast<const k3d::_StateBlock*>(&mgr.m_RenderState),
                                          static_cast<const k3d::_StateBlock*>(&mgr.m_TextStageState),
                                          static_cast<const k3d::_StateBlock*>(&mgr.m_SampleState)})
    {
        // Sending the defaults leaves the blocks at batch 1 with both lists empty, so no restore
        // is owed for them.
        EXPECT_EQ(block->GetBatch(), 1u);
        EXPECT_EQ(block->GetCurrentList().count, 0u);
        EXPECT_EQ(block->GetPreviousList().count, 0u);
    }
    // The profile's value becomes both the current value and the default, so a later restore goes
    // back to 2.
    EXPECT_EQ(mgr.m_RenderState.GetRecord(D3DRS_LIGHTING).value, 2u);
    EXPECT_EQ(mgr.m_RenderState.GetDefault(D3DRS_LIGHTING), 2u);
    // Nothing queued before the Init reaches Direct3D afterwards.
    d.ClearLog();
    // Two draws are needed: the first would send a leftover queued state, the second would restore
    // it.
    Draw(d);
    Draw(d);
    EXPECT_EQ(d.TakeStates(), Sends{});
}

TEST(StateMgr, StatesOutsideTheTablesGoToDirect3DAtOnceAndStay)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    auto& mgr = d.states();
    // Kept to show that direct sends leave the batch number alone.
    const DWORD batch = mgr.m_SampleState.GetBatch();
    // An effect pass's vertex sampler, a sampler and a stage above 7.
    mgr.m_SampleState.Set(257, D3DSAMP_MINFILTER, 3);
    mgr.m_SampleState.Set(9, D3DSAMP_ADDRESSU, 3);
    mgr.m_TextStageState.Set(8, D3DTSS_COLOROP, 4);
    // Sent without a draw and in the order of the calls, across the two blocks.
    EXPECT_EQ(d.TakeStates(), (Sends{"S257.6=3", "S9.1=3", "T8.1=4"}));
    EXPECT_EQ(mgr.m_SampleState.GetCurrentList().count, 0u);
    EXPECT_EQ(mgr.m_TextStageState.GetCurrentList().count, 0u);
    EXPECT_EQ(mgr.m_SampleState.GetBatch(), batch);
    // As these states have no record, no draw restores them. Whoever sets one has to set it back.
    Draw(d);
    Draw(d);
    EXPECT_EQ(d.TakeStates(), Sends{});
    // The table's own slots are untouched.
    for (uint32_t slot = 0; slot < mgr.m_SampleState.GetSlotCount(); ++slot)
        EXPECT_EQ(mgr.m_SampleState.GetRecord(slot).value, mgr.m_SampleState.GetDefault(slot)) << slot;
}

TEST(StateMgr, ProfileApplySettingSendsAtOnceAndTheStatesLast)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Profile& profile = *d.device().GetProfile();
    auto& rs = d.states().m_RenderState;
    // ApplySetting first works off the queue, with the send and its restore at the head of the
    // list, so the profile's values are the last ones the device gets.
    rs.Set(D3DRS_ALPHABLENDENABLE, 1); // queued before: sent and restored first
    profile.m_bFogEnable = 1;
    profile.m_dwFogColor = 0x00808080;
    profile.m_dwMagFilter = 1;
    profile.ApplySetting(&d.device());

    const Sends sent = d.TakeStates();
    // 2 for the queued state and its restore, 24 render states, then 8 samplers with 5 states
    // each. The samplers therefore begin at index 26 and sampler 7 ends the list at index 65.
    ASSERT_EQ(sent.size(), 2u + 24 + 40);
    EXPECT_EQ(sent[0], R(D3DRS_ALPHABLENDENABLE, 1));
    EXPECT_EQ(sent[1], R(D3DRS_ALPHABLENDENABLE, 0));
    EXPECT_EQ(sent[2], R(D3DRS_FILLMODE, 3));
    EXPECT_EQ(sent[5], R(D3DRS_FOGENABLE, 1));
    EXPECT_EQ(sent[12], R(D3DRS_FOGCOLOR, 0x00808080));
    EXPECT_EQ(sent[25], R(D3DRS_EMISSIVEMATERIALSOURCE, 0));
    EXPECT_EQ(sent[26], "S0.7=1");
    EXPECT_EQ(sent[28], "S0.5=1");
    EXPECT_EQ(sent.back(), "S7.10=1");
    EXPECT_EQ(rs.GetRecord(D3DRS_FOGENABLE).value, 1u);
    // The default moves along with the current value. Otherwise the next restore would turn the
    // fog off again.
    EXPECT_EQ(rs.GetDefault(D3DRS_FOGENABLE), 1u);
    // A sampler's slot is its number times 16 plus the state's type, so the magnification filter
    // (5) of sampler 3 is in slot 53.
    EXPECT_EQ(d.states().m_SampleState.GetRecord(3 * 16 + D3DSAMP_MAGFILTER).value, 1u);

    // The applied states are the device's from now on: draws keep them, and
    // a state set for one draw falls back to them.
    Draw(d);
    Draw(d);
    EXPECT_EQ(d.TakeStates(), Sends{});
    rs.Set(D3DRS_FOGENABLE, 0);
    Draw(d);
    Draw(d);
    // The second draw restores 1, the value that ApplySetting made the default.
    EXPECT_EQ(d.TakeStates(), (Sends{R(D3DRS_FOGENABLE, 0), R(D3DRS_FOGENABLE, 1)}));
}

TEST(StateMgr, AResetSendsTheDefaultsAgainAndForgetsQueuedStates)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    auto& rs = d.states().m_RenderState;
    rs.Set(D3DRS_ALPHABLENDENABLE, 1);
    // The draw sends the 1, so at the time of the reset the block still owes a restore to 0.
    Draw(d);
    ASSERT_TRUE(D3D9NullSetCooperativeLevels(d.d3d(), {D3DERR_DEVICENOTRESET}));
    // Clears what the draw sent, so the counts below cover the reset alone.
    d.ClearLog();
    ASSERT_EQ(d.device().AutoResetDevice(), 1);
    const Sends sent = d.TakeStates();
    // Exactly one 0: it comes with the defaults, and the owed restore does not add a second.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), R(D3DRS_ALPHABLENDENABLE, 0)), 1);
    // 103 render, 104 sampler and 136 stage states make 343, the same set that Init sends.
    EXPECT_EQ(sent.size(), 103u + 8 * 13 + 8 * 17);
    Draw(d);
    // The restore owed from before the reset is forgotten, as the defaults have replaced it.
    EXPECT_EQ(d.TakeStates(), Sends{});
}
