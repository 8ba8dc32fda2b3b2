// The throw preview on the null device: what it builds, what the emitter
// manager's members answer, and the states its draw sets and restores.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "k3ddevice.h"
#include "k3dstate.h"
#include "lm3dconvert.h"
#include "lm3dtestwindow.h"
#include "mgrms.h"
#include "trackaim.h"

using VMissile::CMgrMs;
using VMissile::CTrackAim;

namespace
{
D3DXMATRIX identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

D3DXMATRIX translated(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

class MsPreview : public lm3dtest::DeviceWindow
{
protected:
    void SetUp() override { Open(); }

    k3d::_Device* engine() { return LM3D_Device::GetDevice(); }
    k3d::_StateMgr::RenderState& states() { return engine()->GetStateMgr()->m_RenderState; }
    void apply() { engine()->GetStateMgr()->ApplyAll(d3d(), 1); }
    // The last value the log sent for a render state after position from.
    bool lastSent(D3DRENDERSTATETYPE state, size_t from, size_t to, DWORD& value)
    {
        bool found = false;
        for (size_t i = from; i < to && i < log().size(); ++i)
            if (log()[i].kind == D3D9_CALL_SET_RENDERSTATE && log()[i].state == state)
            {
                value = log()[i].value;
                found = true;
            }
        return found;
    }
};
} // namespace

TEST_F(MsPreview, WithoutASpeedOrPosesNothingIsBuiltOrDrawn)
{
    CTrackAim aim;
    EXPECT_FALSE(aim.build(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), 1.0f));
    aim.setLaunchPoses({identity()});
    EXPECT_FALSE(aim.build(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), 1.0f)) << "speed -1: not set";
    aim.setLaunchPoses({});
    aim.setBallistics(10, -10);
    EXPECT_FALSE(aim.build(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), 1.0f)) << "no launch poses";
    ClearLog();
    aim.draw();
    EXPECT_EQ(Count(D3D9_CALL_DRAW_UP), 0);
}

TEST_F(MsPreview, OneStripPerPoseAlongTheLaunchFrame)
{
    CTrackAim aim;
    aim.setBallistics(10, -10);
    aim.setLaunchPoses({identity(), translated(0, 0, 1)});
    // Direction +z: the frame's row 2 is -z and row 0 (the launch axis) is
    // its u x -d; the throw leaves horizontally from (1, 2, 3).
    ASSERT_TRUE(aim.build(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(0, 0, 1), 1.0f));
    ASSERT_EQ(aim.strips().size(), 2u);
    for (const auto& strip : aim.strips())
        ASSERT_EQ(strip.size(), 2u * 32) << "falls 2 units after 0.632 s at a step of 0.02 s";
    const std::vector<VMissile::ArcVertex> first = aim.strips()[0];
    EXPECT_NEAR((first[0].x + first[1].x) / 2, 1, 1e-5f);
    EXPECT_NEAR((first[0].y + first[1].y) / 2, 2, 1e-5f);
    EXPECT_NEAR((first[0].z + first[1].z) / 2, 3, 1e-5f);
    // The second pose sits one unit along the frame's row 2 (-z).
    const auto& second = aim.strips()[1];
    EXPECT_NEAR((second[0].z + second[1].z) / 2, 2, 1e-5f);
    // A doubled speed scale reaches twice as far per sample.
    ASSERT_TRUE(aim.build(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(0, 0, 1), 2.0f));
    const auto& fast = aim.strips()[0];
    // Row 0 of the frame of +z is -x: 10 units/s, 0.02 s a sample.
    EXPECT_NEAR((first[2].x + first[3].x) / 2, 1 - 0.2f, 1e-4f);
    EXPECT_NEAR((fast[2].x + fast[3].x) / 2, 1 - 0.4f, 1e-4f);
    aim.clear();
    EXPECT_TRUE(aim.strips().empty());
}

TEST_F(MsPreview, DrawSetsItsStatesDrawsStripsAndRestores)
{
    // States the scene had before the preview.
    states().Set(D3DRS_FOGENABLE, TRUE);
    states().Set(D3DRS_ALPHABLENDENABLE, TRUE);
    states().Set(D3DRS_LIGHTING, TRUE);
    states().Set(D3DRS_CULLMODE, D3DCULL_CW);
    apply();

    CTrackAim aim;
    aim.setBallistics(10, -10);
    aim.setLaunchPoses({identity(), translated(0, 0, 1)});
    ASSERT_TRUE(aim.build(D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(1, 0, 0), 1.0f));
    ClearLog();
    aim.draw();
    apply();

    std::vector<size_t> draws;
    for (size_t i = 0; i < log().size(); ++i)
        if (log()[i].kind == D3D9_CALL_DRAW_UP)
            draws.push_back(i);
    ASSERT_EQ(draws.size(), 2u);
    for (size_t k = 0; k < 2; ++k)
    {
        const D3D9NullCall& c = log()[draws[k]];
        EXPECT_EQ(c.primitiveType, D3DPT_TRIANGLESTRIP);
        EXPECT_EQ(c.primitiveCount, aim.strips()[k].size() - 2);
        EXPECT_EQ(c.stride, 16u);
        ASSERT_EQ(c.vertices.size(), aim.strips()[k].size() * 16);
        uint32_t colour;
        std::memcpy(&colour, c.vertices.data() + 12, 4);
        EXPECT_EQ(colour, 0xBF007FFFu);
    }
    // Before the first draw: the four states off, the format, stage 0 and
    // the identity world.
    DWORD v = 0;
    ASSERT_TRUE(lastSent(D3DRS_FOGENABLE, 0, draws[0], v));
    EXPECT_EQ(v, DWORD(FALSE));
    ASSERT_TRUE(lastSent(D3DRS_ALPHABLENDENABLE, 0, draws[0], v));
    EXPECT_EQ(v, DWORD(FALSE));
    ASSERT_TRUE(lastSent(D3DRS_LIGHTING, 0, draws[0], v));
    EXPECT_EQ(v, DWORD(FALSE));
    ASSERT_TRUE(lastSent(D3DRS_CULLMODE, 0, draws[0], v));
    EXPECT_EQ(v, DWORD(D3DCULL_NONE));
    bool fvf = false, colorOp = false, colorArg = false, world = false;
    const D3DXMATRIX one = identity();
    for (size_t i = 0; i < draws[0]; ++i)
    {
        const D3D9NullCall& c = log()[i];
        fvf |= c.kind == D3D9_CALL_SET_FVF && c.fvf == (D3DFVF_XYZ | D3DFVF_DIFFUSE);
        colorOp |= c.kind == D3D9_CALL_SET_TEXTURESTAGESTATE && c.stage == 0 && c.type == D3DTSS_COLOROP &&
                   c.value == D3DTOP_SELECTARG1;
        colorArg |= c.kind == D3D9_CALL_SET_TEXTURESTAGESTATE && c.stage == 0 && c.type == D3DTSS_COLORARG1 &&
                    c.value == D3DTA_DIFFUSE;
        world |= c.kind == D3D9_CALL_SET_TRANSFORM && c.type == D3DTS_WORLD &&
                 std::memcmp(&c.matrix, &one, sizeof(D3DMATRIX)) == 0;
    }
    EXPECT_TRUE(fvf);
    EXPECT_TRUE(colorOp);
    EXPECT_TRUE(colorArg);
    EXPECT_TRUE(world);
    // The second strip is drawn with the same states: nothing goes back to
    // the scene's between the two draws.
    for (D3DRENDERSTATETYPE s : {D3DRS_FOGENABLE, D3DRS_ALPHABLENDENABLE, D3DRS_LIGHTING, D3DRS_CULLMODE})
        EXPECT_FALSE(lastSent(s, draws[0], draws[1], v)) << s;
    for (size_t i = draws[0]; i < draws[1]; ++i)
        EXPECT_FALSE(log()[i].kind == D3D9_CALL_SET_TEXTURESTAGESTATE && log()[i].stage == 0) << i;
    // After the draws the scene's states come back.
    ASSERT_TRUE(lastSent(D3DRS_FOGENABLE, draws[1], log().size(), v));
    EXPECT_EQ(v, DWORD(TRUE));
    ASSERT_TRUE(lastSent(D3DRS_ALPHABLENDENABLE, draws[1], log().size(), v));
    EXPECT_EQ(v, DWORD(TRUE));
    ASSERT_TRUE(lastSent(D3DRS_LIGHTING, draws[1], log().size(), v));
    EXPECT_EQ(v, DWORD(TRUE));
    ASSERT_TRUE(lastSent(D3DRS_CULLMODE, draws[1], log().size(), v));
    EXPECT_EQ(v, DWORD(D3DCULL_CW));
}

TEST_F(MsPreview, ManagerMembersBuildDrawAndClearThePreview)
{
    script::VREFT<CMgrMs> mgr(new CMgrMs());
    mgr->setParent(window.get(), nullptr);
    script::ARGS args;
    args.add(_ToScriptObject(D3DXVECTOR3(0, 1, 0)).get());
    args.add(_ToScriptObject(D3DXVECTOR3(1, 0, 0)).get());
    script::CFUNRESULT r = mgr->fun("EnableTrack", args);
    ASSERT_TRUE(r.hasValue());
    EXPECT_EQ(r.value()->to_long(), 0) << "without SetTrackEmit";
    ClearLog();
    mgr->OnUpdate(1);
    EXPECT_EQ(Count(D3D9_CALL_DRAW_UP), 0);

    mgr->trackAim().setBallistics(10, -10);
    mgr->trackAim().setLaunchPoses({identity()});
    // A negative scale counts as 1.
    args.add(-3.0);
    r = mgr->fun("EnableTrack", args);
    ASSERT_TRUE(r.hasValue());
    EXPECT_EQ(r.value()->to_long(), 1);
    ASSERT_EQ(mgr->trackAim().strips().size(), 1u);
    EXPECT_EQ(mgr->trackAim().strips()[0].size(), 2u * 32);
    ClearLog();
    mgr->OnUpdate(2);
    EXPECT_EQ(Count(D3D9_CALL_DRAW_UP), 1);

    EXPECT_FALSE(mgr->fun("DisableTrack", script::ARGS()).isError());
    ClearLog();
    mgr->OnUpdate(3);
    EXPECT_EQ(Count(D3D9_CALL_DRAW_UP), 0);
    mgr->del();
}

TEST_F(MsPreview, AScriptsTextsAreReadAsThePositionAndDirection)
{
    // A script passes vectors as texts of numbers: they build the arc a
    // vector value builds, not one from the origin straight down.
    script::VREFT<CMgrMs> byValue(new CMgrMs());
    script::VREFT<CMgrMs> byText(new CMgrMs());
    for (CMgrMs* m : {byValue.get(), byText.get()})
    {
        m->setParent(window.get(), nullptr);
        m->trackAim().setBallistics(10, -10);
        m->trackAim().setLaunchPoses({identity()});
    }
    script::ARGS args;
    args.add(_ToScriptObject(D3DXVECTOR3(0, 1, 2)).get());
    args.add(_ToScriptObject(D3DXVECTOR3(1, 0, 0)).get());
    ASSERT_EQ(byValue->fun("EnableTrack", args).value()->to_long(), 1);
    byText->lml("built = EnableTrack(\"0,1,2\", \"1,0,0\");");
    VREF built = byText->getVar("built");
    ASSERT_TRUE(built);
    EXPECT_EQ(built->to_long(), 1);
    const auto& want = byValue->trackAim().strips();
    const auto& got = byText->trackAim().strips();
    ASSERT_EQ(want.size(), 1u);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), want[0].size());
    EXPECT_GT(want[0].size(), 4u) << "a thrown arc, not a drop";
    EXPECT_EQ(std::memcmp(got[0].data(), want[0].data(), want[0].size() * sizeof(want[0][0])), 0);
    byValue->del();
    byText->del();
}
