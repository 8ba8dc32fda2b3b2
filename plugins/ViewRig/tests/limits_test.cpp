// The camera's limits on a physics scene built through the physics
// manager: blocking meshes (group 7, switched on, a triangle mesh first),
// static boxes that only count where a blocking mesh exists, dynamic boxes
// that tilt the free camera, the bookkeeping of limit objects, and the
// debug drawing of the enabled boxes.
#include <cmath>
#include <cstring>

#include "camworld.h"
#include "ccfree.h"
#include "inspectdraw.h"
#include "inspectkit.h"
#include "phymgr.h"

namespace
{
using camtest::CamWorld;
using camtest::Dist;
using VViewRig::CLimitMgr;

// The manager's class is not exported by the physics plug-in (only its
// getter), so its operations are called where the sanitizer does not look
// for its type.
__attribute__((no_sanitize_undefined)) PhyActor* MeshActor(const std::vector<float>& v,
                                                            const std::vector<uint32_t>& i)
{
    // The manager takes counts of vertices and triangles, not of array elements: a wall's 12
    // floats and 6 indices make 4 vertices and 2 triangles.
    return GetPhyMgr()->createMeshActor(uint32_t(v.size() / 3), v.data(), uint32_t(i.size() / 3), i.data(), false);
}
__attribute__((no_sanitize_undefined)) PhyActor* BoxActor(const D3DXVECTOR3& at, float half)
{
    return GetPhyMgr()->createBoxActor(half, half, half, at.x, at.y, at.z, 0, 0, 0);
}
__attribute__((no_sanitize_undefined)) void ReleaseActor(PhyActor* a)
{
    GetPhyMgr()->releaseActor(a);
}

// A square wall across the z axis at z, facing +z.
PhyActor* Wall(float z, uint16_t group, bool on)
{
    // Both triangles run anticlockwise seen from +z, which gives them the same normal, towards +z.
    // Reversing the order of the indices would turn the wall round.
    PhyActor* a = MeshActor({-50, -50, z, 50, -50, z, 50, 50, z, -50, 50, z}, {0, 1, 2, 0, 2, 3});
    // A failed creation is passed on as null, and Keep reports it.
    if (a)
    {
        a->setGroup(group);
        a->setEnabled(on ? 1 : 0);
    }
    return a;
}

SBox Box(const D3DXVECTOR3& centre, const D3DXVECTOR3& half)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, centre.x, centre.y, centre.z);
    // The matrix only translates, so the box lies along the axes and reaches half to either side
    // of the centre.
    return SBox(m, half);
}

// A mode that answers one pose.
class PoseMode : public VViewRig::CCcBase
{
public:
    using CCcBase::CCcBase;
    script::Ret processCmd(script::MemberArgs&) override { return script::Ret::norun(); }
    bool Compute(float, D3DXVECTOR3& f, D3DXVECTOR3& e, D3DXVECTOR3& u, float& v) override
    {
        // The same focus and eye that Limited starts from: a line of 5 along -z, which makes each
        // clipped distance readable as a z value.
        f = D3DXVECTOR3(0, 0, 0);
        e = D3DXVECTOR3(0, 0, -5);
        u = D3DXVECTOR3(0, 1, 0);
        v = 1;
        return true;
    }
};

// Counts the lines drawn, by colour.
class CountingDraw : public InspectKit
{
public:
    IVisualRouteList* CreateVisualRouteList() override { return nullptr; }
    void DrawReserved(uint32_t, uint32_t, uint32_t) override {}
    int DrawLine(const D3DXVECTOR3&, const D3DXVECTOR3&, uint32_t argb) override
    {
        // One entry per line, so the size gives the number of lines and the values their colours.
        colours.push_back(argb);
        return int(colours.size() * 2);
    }
    void DrawText(const D3DXVECTOR3&, const char*, uint32_t) override {}
    void DrawBox(const D3DXVECTOR3&, const D3DXVECTOR3&, uint32_t) override {}
    void Clear() override { colours.clear(); }
    std::vector<uint32_t> colours;
};

class CamLimits : public CamWorld
{
protected:
    void TearDown() override
    {
        // The actors go back to the manager before the base class takes the world down.
        for (PhyActor* a : actors)
            ReleaseActor(a);
        actors.clear();
        // The service points to an object local to a test, so it must not stay set once that test
        // is over.
        VViewRig::SetDebugDrawServiceForTest(nullptr);
        CamWorld::TearDown();
    }
    PhyActor* Keep(PhyActor* a)
    {
        // A null actor fails the test but is not stored, so TearDown never releases one.
        EXPECT_NE(a, nullptr);
        if (a)
            actors.push_back(a);
        return a;
    }
    // The mode's pose through ApplyLimits with this minimum distance.
    D3DXVECTOR3 Limited(CLimitMgr& limits, float minDist = 1)
    {
        PoseMode mode(nullptr, camera, eye);
        mode.m_fMinDist = minDist;
        // The mode and the limits each hold a minimum distance of their own, so both are set to
        // the same value.
        limits.m_fMinDist = minDist;
        D3DXVECTOR3 f(0, 0, 0), e(0, 0, -5);
        // ApplyLimits moves e in place and looks for the blocking meshes itself. A wall added
        // after the last call therefore counts without a call to FindBlockingMeshes.
        mode.ApplyLimits(limits, f, e);
        return e;
    }
    std::vector<PhyActor*> actors;
};

TEST_F(CamLimits, BlockingMeshesShortenTheLine)
{
    struct Case
    {
        const char* what;
        float wallZ;
        uint16_t group;
        bool on;
        // The eye stops 0.01 before the hit, so a wall at 3 gives 2.99. A hit at 0.005 leaves no
        // room for that, and the eye goes to 0.00001 from the focus instead.
        D3DXVECTOR3 clipped; // after the meshes alone
        D3DXVECTOR3 limited; // after the whole limits
    } cases[] = {
        {"a hit 3 from the focus", -3, 7, true, {0, 0, -2.99f}, {0, 0, -2.99f}},
        {"a hit at 0.005: in to a hair, then out to the minimum distance", -0.005f, 7, true, {0, 0, -0.00001f},
         {0, 0, -1}},
        {"a wall of another group", -3, 3, true, {0, 0, -5}, {0, 0, -5}},
        {"a wall switched off", -3, 7, false, {0, 0, -5}, {0, 0, -5}},
        {"a wall beyond the eye", -7, 7, true, {0, 0, -5}, {0, 0, -5}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PhyActor* wall = Keep(Wall(c.wallZ, c.group, c.on));
        CLimitMgr limits;
        limits.m_fMinDist = 1;
        // Gathers the meshes that ClipByMeshes tests the line against, so it comes first.
        limits.FindBlockingMeshes();
        EXPECT_EQ(limits.MeshCount(), c.group == 7 && c.on ? 1u : 0u);
        D3DXVECTOR3 e(0, 0, -5);
        limits.ClipByMeshes(D3DXVECTOR3(0, 0, 0), e);
        EXPECT_VEC_NEAR(e, c.clipped, 1e-6);
        EXPECT_VEC_NEAR(Limited(limits), c.limited, 1e-5);
        ReleaseActor(wall);
        // The wall is already released. Leaving it in the list would make TearDown release it a
        // second time, and the next case must not meet it.
        actors.pop_back();
    }
    // A box actor in the blocking group is no mesh.
    PhyActor* box = Keep(BoxActor(D3DXVECTOR3(0, 0, -3), 0.5f));
    GetPhyMgr(); // the same manager
    // It has the right group and stands in the line, so only its shape keeps it out of the count.
    box->setGroup(7);
    CLimitMgr limits;
    limits.FindBlockingMeshes();
    EXPECT_EQ(limits.MeshCount(), 0u);
}

TEST_F(CamLimits, StaticBoxesCountOnlyWhereABlockingMeshExists)
{
    CLimitMgr limits;
    // Spans z from -6 to -4, so the line from the focus enters it at -4, short of the eye at -5.
    const SBox around = Box(D3DXVECTOR3(0, 0, -5), D3DXVECTOR3(1, 1, 1));
    // Reaches 6 to every side of the origin and so holds both the focus and the eye.
    const SBox both = Box(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(6, 6, 6));
    ASSERT_TRUE(limits.AddStatic(2, &around, 1));
    ASSERT_TRUE(limits.AddStatic(5, &both, 1));
    ASSERT_FALSE(limits.AddStatic(2, &both, 1)) << "the key is taken";
    // Static boxes are added switched off and count only once their key is switched on.
    limits.SwitchStatic(2, true);
    EXPECT_VEC_NEAR(Limited(limits), D3DXVECTOR3(0, 0, -5), 0) << "no blocking mesh in the scene";
    // The wall is far beyond the eye and clips nothing itself. It is there only so that a blocking
    // mesh exists.
    Keep(Wall(-100, 7, true));
    EXPECT_VEC_NEAR(Limited(limits), D3DXVECTOR3(0, 0, -4), 1e-5) << "where the line enters the box";
    limits.SwitchStatic(2, false);
    limits.SwitchStatic(5, true);
    D3DXVECTOR3 e(0, 0, -5);
    EXPECT_TRUE(limits.ClipByStatic(D3DXVECTOR3(0, 0, 0), e));
    // The eye keeps 0.00001 of its distance of 5, not zero, so a direction from focus to eye
    // remains.
    EXPECT_VEC_NEAR(e, D3DXVECTOR3(0, 0, -5 * 0.00001f), 1e-9) << "the focus inside: a hair of the way";
    EXPECT_VEC_NEAR(Limited(limits), D3DXVECTOR3(0, 0, -1), 1e-5) << "then out to the minimum distance";
    limits.RemoveStatic(5);
    EXPECT_VEC_NEAR(Limited(limits), D3DXVECTOR3(0, 0, -5), 0) << "removed";
    limits.SwitchStatic(5, true);
    EXPECT_EQ(limits.Static().count(5), 0u) << "switching an absent key adds nothing";
}

TEST_F(CamLimits, DynamicObjectsReuseEmptiedSlotsAndTakeOnlyMatchingUpdates)
{
    CLimitMgr limits;
    const SBox one = Box(D3DXVECTOR3(0, 0, -5), D3DXVECTOR3(1, 1, 1));
    const SBox two[2] = {one, one};
    EXPECT_EQ(limits.AddDynamic(&one, 1), 0);
    EXPECT_EQ(limits.AddDynamic(two, 2), 1);
    EXPECT_EQ(limits.AddDynamic(&one, 1), 2);
    // Removing empties the slot but does not close the gap, so the indices 1 and 2 already handed
    // out stay valid.
    limits.RemoveDynamic(0);
    EXPECT_EQ(limits.AddDynamic(two, 2), 0) << "the emptied slot";
    EXPECT_FALSE(limits.Dynamic()[0].enabled) << "new objects start off";
    D3DXVECTOR3 e(0, 0, -5);
    // The eye is at the very centre of these boxes, so only the off switch can make the answer 0.
    EXPECT_EQ(limits.ProbeDynamic(D3DXVECTOR3(0, 0, 0), e), 0) << "added but not switched on";
    float moved[32];
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 0, 0, 30);
    // Each box takes one matrix of 16 floats, 64 bytes, and the matrices lie one after the other.
    for (int i = 0; i < 2; ++i)
        std::memcpy(moved + 16 * i, static_cast<const float*>(m), 64);
    // An update reaches an object only if it is switched on and the count equals its number of
    // boxes. Otherwise the boxes keep their old z of -5.
    limits.UpdateDynamic(0, moved, 2);
    EXPECT_FLOAT_EQ(limits.Dynamic()[0].boxes[0].transform._43, -5) << "a disabled object";
    limits.SwitchDynamic(0, true);
    limits.UpdateDynamic(0, moved, 1);
    EXPECT_FLOAT_EQ(limits.Dynamic()[0].boxes[0].transform._43, -5) << "another count";
    limits.UpdateDynamic(0, moved, 0);
    EXPECT_FLOAT_EQ(limits.Dynamic()[0].boxes[0].transform._43, -5) << "no count";
    // Index 7 is past the end of the three slots and is ignored. The call after it meets every
    // condition and moves both boxes to z 30.
    limits.UpdateDynamic(7, moved, 2);
    limits.UpdateDynamic(0, moved, 2);
    EXPECT_FLOAT_EQ(limits.Dynamic()[0].boxes[1].transform._43, 30);
    EXPECT_FLOAT_EQ(limits.Dynamic()[0].boxes[1].halfSize.x, 1) << "only the matrices";
    // Indices outside the list, negative or too large, change nothing and do not make it grow.
    limits.RemoveDynamic(-1);
    limits.SwitchDynamic(9, true);
    EXPECT_EQ(limits.Dynamic().size(), 3u);
}

TEST_F(CamLimits, TheFreeCameraTiltsOutOfADynamicBoxAndBackInSmallSteps)
{
    UseCamera();
    Item* hero = Character("hero");
    ASSERT_TRUE(FreeOn(hero));
    auto* free = dynamic_cast<VViewRig::CCcFree*>(mgr->Mode());
    ASSERT_NE(free, nullptr);
    // Looking along the body's -z: the eye stands 5 behind, at +z, 0.1 rad up.
    ASSERT_NEAR(CamPos().z, 5 * std::cos(0.1f), 1e-4);
    // A box around the eye whose top is nearer than its bottom.
    const SBox box = Box(D3DXVECTOR3(0, 1.4f, 5), D3DXVECTOR3(1, 1.2f, 1));
    // The handle refers to this array and the array to box, so both stay alive while the handle is
    // in use.
    VViewRig::SBoxArray boxes{&box, 1};
    qfx::NativeCallHandle handle(VViewRig::kSBoxArrayType, &boxes);
    const long index = Call("AddLimitObj", Args({double(handle.handle()), 1})).value()->to_long();
    Frame();
    EXPECT_FLOAT_EQ(free->WorkingPitch(), -0.1f) << "not switched on";
    ASSERT_TRUE(Ok("SwitchLimitObj", Args({double(index), 1})));
    // Up by 0.015 each frame while a further 0.06 would still be inside.
    std::vector<float> pitches;
    for (int i = 0; i < 8; ++i)
    {
        Frame();
        pitches.push_back(free->WorkingPitch());
    }
    // The eye passes the top at a pitch of about -0.242. After five steps, -0.175 with the probe's
    // 0.06 more is -0.235, still inside. After the sixth, -0.19 would reach -0.25, so the tilt
    // stops there.
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(pitches[size_t(i)], -0.1f - 0.015f * float(i + 1), 1e-5) << i;
    EXPECT_NEAR(pitches[6], pitches[5], 1e-6) << "held once a probe step gets out";
    EXPECT_FLOAT_EQ(free->GetPitch(), -0.1f) << "the user's pitch stays";
    // With the box gone the pitch returns by at most 0.0075 a frame.
    ASSERT_TRUE(Ok("RemoveLimitObj", Args({double(index)})));
    float last = free->WorkingPitch();
    int frames = 0;
    // The limit of 40 frames turns a pitch that never comes back into a failed count instead of an
    // endless loop.
    while (std::fabs(free->WorkingPitch() - -0.1f) > 1e-6f && frames < 40)
    {
        Frame();
        EXPECT_LE(free->WorkingPitch() - last, 0.0075f + 1e-6f);
        // Every frame must make progress, so a return that stalls short of the user's pitch fails
        // as well.
        EXPECT_GT(free->WorkingPitch(), last);
        last = free->WorkingPitch();
        ++frames;
    }
    EXPECT_EQ(frames, 12) << "0.09 back in steps of 0.0075";
}

TEST_F(CamLimits, OnlyEnabledBoxesAreDrawnInMagenta)
{
    UseCamera();
    Item* hero = Character("hero");
    ASSERT_TRUE(FreeOn(hero));
    CountingDraw draw;
    VViewRig::SetDebugDrawServiceForTest(&draw);
    // The boxes stand 40 to the side, far from the line between focus and eye, so switching them
    // on does not move the camera.
    const SBox far1 = Box(D3DXVECTOR3(40, 0, 0), D3DXVECTOR3(1, 1, 1));
    const SBox far2[2] = {Box(D3DXVECTOR3(-40, 0, 0), D3DXVECTOR3(1, 1, 1)), far1};
    VViewRig::SBoxArray one{&far1, 1}, two{far2, 2};
    qfx::NativeCallHandle h1(VViewRig::kSBoxArrayType, &one), h2(VViewRig::kSBoxArrayType, &two);
    ASSERT_TRUE(Ok("AddLimitStatic", Args({1, double(h1.handle()), 1})));
    ASSERT_TRUE(Ok("AddLimitStatic", Args({2, double(h2.handle()), 2})));
    const long dyn = Call("AddLimitObj", Args({double(h2.handle()), 2})).value()->to_long();
    Frame();
    EXPECT_TRUE(draw.colours.empty()) << "debug rendering off";
    ASSERT_TRUE(Ok("SetDebugRendering", Args({1})));
    Frame();
    EXPECT_TRUE(draw.colours.empty()) << "nothing switched on";
    // Key 1 stays off on purpose: its box must be missing from the count below.
    ASSERT_TRUE(Ok("SwitchLimitStatic", Args({2, 1})));
    ASSERT_TRUE(Ok("SwitchLimitObj", Args({double(dyn), 1})));
    Frame();
    // Two static and two dynamic boxes are on, with 12 edges each, which makes 48 lines. The box
    // under key 1 would make it 60.
    EXPECT_EQ(draw.colours, std::vector<uint32_t>(12 * 4, 0xFFFF00FFu));
    // Emptied first, so that anything found after the next frame must have been drawn in it.
    draw.colours.clear();
    VViewRig::SetDebugDrawServiceForTest(nullptr);
    Frame();
    EXPECT_TRUE(draw.colours.empty()) << "without the service nothing is drawn";
}
} // namespace
