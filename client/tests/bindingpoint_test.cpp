// The binding point over a movable in a 3D window on the null device: the
// fix point and the two focus points in the camera matrices, the paths and
// the shot kick added, the offsets resetting their matrices, the pitch
// steps, the debug boxes through a recording drawing service, and deletion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gamelib/action/bindingpoint.h"
#include "inspectkit.h"
#include "lm3dmovabletest.h"
#include "system.h"

namespace
{
// Milliseconds, moved only by hand: a test adds to it between calls, so an elapsed time is exact
// and two calls without a step in between see no time pass.
int64_t g_now = 0;
int64_t FakeClock()
{
    return g_now;
}

// The drawing service as a list of the boxes asked for.
class RecordingDraw : public InspectKit
{
public:
    struct BoxCall
    {
        D3DXVECTOR3 min, max;
        uint32_t argb;
    };
    IVisualRouteList* CreateVisualRouteList() override { return nullptr; }
    void DrawReserved(uint32_t, uint32_t, uint32_t) override {}
    int DrawLine(const D3DXVECTOR3&, const D3DXVECTOR3&, uint32_t) override { return 0; }
    void DrawText(const D3DXVECTOR3&, const char*, uint32_t) override {}
    void DrawBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max, uint32_t argb) override
    {
        boxes.push_back({min, max, argb});
    }
    void Clear() override { boxes.clear(); }
    // Kept in call order, since the debug test compares by index; the boxes of later updates pile
    // up behind the earlier ones until Clear().
    std::vector<BoxCall> boxes;
};

class BindingPointTest : public lm3dtest::MovableWindow
{
protected:
    void SetUp() override
    {
        // The clock is set and installed before the window and the binding point are made, so a
        // time they read while being set up already comes from it. Each test thus starts at 5000,
        // whatever the one before added.
        g_now = 5000;
        xsetClockSource(FakeClock);
        MovableWindow::SetUp();
        model = MakeUnder<LM3D_Movable>("model");
        bp = new BindingPoint();
        bp->setParent(model.get(), nullptr);
        bp->OnCreat();
        bp->Bind(model.get());
    }
    void TearDown() override
    {
        // The service is a local of the test that set it and is gone by now, so the static pointer
        // to it is dropped before anything else is torn down. The binding point is let go before
        // the model it is bound to, and the fake clock stays until the window is closed.
        BindingPoint::SetDebugDrawForTest(nullptr);
        bp = nullptr;
        model = nullptr;
        MovableWindow::TearDown();
        xsetClockSource(nullptr);
    }
    // Builds the model's world matrix with row vectors: rotation about y, then each of the three
    // axis rows multiplied by the scale, then the translation in the fourth row. The translation
    // is written last and unscaled, so the model stands exactly at x, y, z for any scale.
    void Place(float x, float y, float z, float scale = 1, float yaw = 0)
    {
        K3Matrix4 m;
        D3DXMatrixRotationY(&m, yaw);
        m._11 *= scale, m._12 *= scale, m._13 *= scale;
        m._21 *= scale, m._22 *= scale, m._23 *= scale;
        m._31 *= scale, m._32 *= scale, m._33 *= scale;
        m._41 = x, m._42 = y, m._43 = z;
        model->set_Matrix(m);
    }
    static K3Vector3 At(const K3Matrix4& m) { return K3Vector3(m._41, m._42, m._43); }
    static void ExpectNear(const K3Vector3& v, float x, float y, float z, const char* what)
    {
        EXPECT_NEAR(v.x, x, 1e-5) << what;
        EXPECT_NEAR(v.y, y, 1e-5) << what;
        EXPECT_NEAR(v.z, z, 1e-5) << what;
    }

    script::VREFT<LM3D_Movable> model;
    script::VREFT<BindingPoint> bp;
};

TEST_F(BindingPointTest, ThreeIdentityMatricesAreItsChildrenAndOnlyTwoAreHandedOut)
{
    CamMatrix* fix = bp->GetFixMatrix();
    CamMatrix* focus = bp->GetFocusMatrix();
    CamMatrix* role = bp->RoleFocusMatrix();
    ASSERT_TRUE(fix && focus && role);
    EXPECT_NE(fix, focus);
    EXPECT_NE(focus, role);
    for (CamMatrix* m : {fix, focus, role})
    {
        EXPECT_EQ(m->getParent(), bp.get());
        // Compared byte by byte, so even a negative zero in a matrix would fail; before the first
        // Update() nothing may have been written to them.
        EXPECT_EQ(0, std::memcmp(static_cast<K3Matrix4*>(m), &K3Matrix4::IDENTITY, sizeof(K3Matrix4)));
    }
    EXPECT_EQ(std::string(bp->type_name()), "BindingPoint");
}

TEST_F(BindingPointTest, WithoutOffsetsOrPathsAllThreeMatricesStandAtTheModel)
{
    // The scale and the yaw are there to show up in _11 if the model's axes were copied along with
    // its position.
    Place(3, 4, 5, 2, 0.7f);
    bp->Update();
    for (CamMatrix* m : {bp->GetFixMatrix(), bp->GetFocusMatrix(), bp->RoleFocusMatrix()})
        ExpectNear(At(*m), 3, 4, 5, "the model's position");
    EXPECT_FLOAT_EQ(bp->GetFixMatrix()->_11, 1.0f) << "only the translation is written";
}

TEST_F(BindingPointTest, TheFocusIsTurnedAndScaledByTheModelButNotMoved)
{
    // The yaw of a quarter turn maps the z axis to x, so the offset (0, 0, 1) becomes (1, 0, 0).
    // With the model at (1, 1, 1) the fix point is then (1, 2, 1) and both focus points are (2, 2,
    // 1).
    struct Case
    {
        const char* name;
        float x, y, z, scale, yaw;
        K3Vector3 focus; // world focus of the offset (0, 0, 1)
    } cases[] = {
        {"plain", 0, 0, 0, 1, 0, {0, 0, 1}},
        {"moved only", 10, -2, 7, 1, 0, {0, 0, 1}},
        {"scaled", 0, 0, 0, 3, 0, {0, 0, 3}},
        {"turned a quarter", 1, 1, 1, 1, float(M_PI / 2), {1, 0, 0}},
    };
    bp->SetFixOffset(0, 1, 0);
    bp->SetFocusOffset(0, 0, 1);
    for (const Case& c : cases)
    {
        Place(c.x, c.y, c.z, c.scale, c.yaw);
        bp->Update();
        // The world focus is a direction from the fix point, not a place: the "moved only" case
        // expects the same value as "plain".
        ExpectNear(bp->WorldFocus(), c.focus.x, c.focus.y, c.focus.z, c.name);
        // The fix point is a point of the model: scaled and moved.
        const K3Vector3 fix(c.x, c.y + c.scale, c.z);
        ExpectNear(At(*bp->GetFixMatrix()), fix.x, fix.y, fix.z, c.name);
        ExpectNear(At(*bp->GetFocusMatrix()), fix.x + c.focus.x, fix.y + c.focus.y, fix.z + c.focus.z, c.name);
        ExpectNear(At(*bp->RoleFocusMatrix()), fix.x + c.focus.x, fix.y + c.focus.y, fix.z + c.focus.z, c.name);
    }
}

TEST_F(BindingPointTest, AnOffsetResetsItsMatrixToIdentityUntilTheNextUpdate)
{
    Place(3, 4, 5);
    bp->Update();
    ASSERT_FLOAT_EQ(bp->GetFixMatrix()->_41, 3.0f);
    // Each setter resets only the matrices that depend on its offset: this one the fix matrix,
    // SetFocusOffset() both focus matrices. Update() then adds them up: fix (3, 4, 5) + (1, 0, 0)
    // = (4, 4, 5), and the focus one further along z, (4, 4, 6).
    bp->SetFixOffset(1, 0, 0);
    EXPECT_EQ(At(*bp->GetFixMatrix()), K3Vector3(0, 0, 0)) << "a camera reading now sees the origin";
    EXPECT_FLOAT_EQ(bp->GetFocusMatrix()->_41, 3.0f) << "the focus matrices keep theirs";
    bp->SetFocusOffset(0, 0, 1);
    EXPECT_EQ(At(*bp->GetFocusMatrix()), K3Vector3(0, 0, 0));
    EXPECT_EQ(At(*bp->RoleFocusMatrix()), K3Vector3(0, 0, 0));
    bp->Update();
    ExpectNear(At(*bp->GetFixMatrix()), 4, 4, 5, "fix");
    ExpectNear(At(*bp->GetFocusMatrix()), 4, 4, 6, "focus");
}

TEST_F(BindingPointTest, TheRolePathMovesTheRoleFocusAndTheCameraPathAndKickTheCameraFocus)
{
    Place(0, 0, 0);
    bp->RolePath().RegPositionParam(0, K3Vector3(1, 0, 0), 1000);
    bp->RolePath().SetActive(true);
    bp->RolePath().SetPathIndex(0);
    bp->CameraPath().RegPositionParam(0, K3Vector3(0, 0, 2), 1000);
    bp->CameraPath().SetActive(true);
    bp->CameraPath().SetPathIndex(0);
    // The limits leave room for the kick of 0.5, so it is not cut, and only y recovers. The clock
    // stands still until the first Update(), which therefore sees the whole kick.
    bp->SetShootLimits(1, 1, 1, -1, -1, -1);
    bp->SetShootRecover(0, 1, 0);
    bp->AddShootGap(0, 0.5f, 0);
    bp->Update();
    ExpectNear(At(*bp->RoleFocusMatrix()), 1, 0, 0, "role: its path only");
    ExpectNear(At(*bp->GetFocusMatrix()), 0, 0.5f, 2, "camera: its path and the kick");
    ExpectNear(At(*bp->GetFixMatrix()), 0, 0, 0, "fix: neither");
    // The kick springs back at one unit per second.
    g_now += 250;
    bp->Update();
    ExpectNear(At(*bp->GetFocusMatrix()), 0, 0.25f, 2, "a quarter second later");

    // The pitch rises both focus points, each by its own path; a pitch
    // step divides by the time since that path's last one (260 and 270 ms
    // here, counted from the paths' start).
    g_now += 10;
    // 100 degrees are 1.7453292 radians, over 260 ms about 0.0067. The step also updates the
    // matrices, so the kick in the camera focus has run on to 0.5 - 0.26 = 0.24.
    bp->StepRolePitch(100);
    EXPECT_NEAR(bp->RoleFocusMatrix()->_42, 1.7453292f / 260, 1e-6);
    EXPECT_NEAR(bp->GetFocusMatrix()->_42, 0.24f, 1e-5) << "the camera's pitch did not move";
    g_now += 10;
    bp->StepCameraPitch(100);
    // After 270 ms the kick is down to 0.23 and the camera's own pitch comes on top. The role
    // focus keeps the height of its earlier step, as it has no kick and its pitch does not decay.
    EXPECT_NEAR(bp->GetFocusMatrix()->_42, 0.23f + 1.7453292f / 270, 1e-5);
    EXPECT_NEAR(bp->RoleFocusMatrix()->_42, 1.7453292f / 260, 1e-6);
}

TEST_F(BindingPointTest, PitchStepsOnAnInactivePathChangeNothingAndDoNotUpdate)
{
    Place(1, 2, 3);
    bp->Update();
    // The model is moved without an Update(), so the fix matrix tells whether a pitch step ran
    // one: it stays at (1, 2, 3) if not and jumps to (7, 8, 9) if so.
    Place(7, 8, 9);
    g_now += 10;
    bp->StepRolePitch(1);
    bp->StepCameraPitch(1);
    EXPECT_EQ(bp->RolePath().Pitch(), 0.0f);
    EXPECT_EQ(bp->CameraPath().Pitch(), 0.0f);
    ExpectNear(At(*bp->GetFixMatrix()), 1, 2, 3, "not updated");
    // Active: the step updates at once.
    bp->RolePath().SetActive(true);
    bp->StepRolePitch(1);
    ExpectNear(At(*bp->GetFixMatrix()), 7, 8, 9, "updated");
    // One degree is 0.017453292 radians, divided by the 10 ms since the start. The refused step
    // above, at the same clock value, did not restart that interval.
    EXPECT_NEAR(bp->RolePath().Pitch(), 0.0017453292f, 1e-9);
}

TEST_F(BindingPointTest, SamplingTheCameraPathAdvancesItAndResetStopsBoth)
{
    // Both calls use index 0 and so add two points to one path, which is why PathCount() is 1 at
    // the end. The sample gives the first point's position while the current point already moves
    // on to 1.
    bp->CameraPath().RegPositionParam(0, K3Vector3(1, 0, 0), 0);
    bp->CameraPath().RegPositionParam(0, K3Vector3(2, 0, 0), 0);
    bp->CameraPath().SetActive(true);
    bp->CameraPath().SetPathIndex(0);
    g_now += 1;
    bp->SampleCameraPath();
    EXPECT_EQ(bp->CameraPathPosition(), K3Vector3(1, 0, 0));
    EXPECT_EQ(bp->CameraPath().CurrentPoint(), 1);
    bp->RolePath().SetActive(true);
    bp->ResetPaths();
    EXPECT_FALSE(bp->RolePath().IsActive());
    EXPECT_FALSE(bp->CameraPath().IsActive());
    EXPECT_EQ(bp->CameraPath().PathCount(), 1u) << "the paths stay";
}

TEST_F(BindingPointTest, TheDebugBoxesAreDrawnOnlyWithTheServiceInTheirColoursAndSizes)
{
    Place(1, 2, 3);
    bp->Update(); // no service: nothing to see, nothing fails
    RecordingDraw draw;
    BindingPoint::SetDebugDrawForTest(&draw);
    bp->CameraPath().SetOffsetLimits(K3Vector3(1, 1, 1), K3Vector3(-1, -1, -1));
    // Moves only the camera focus, so the box at z 3.5 is the one that belongs to it; the other
    // two lie at the model's position and differ by colour alone.
    bp->AddShootGap(0, 0, 0.5f);
    bp->Update();
    ASSERT_EQ(draw.boxes.size(), 3u);
    struct Want
    {
        K3Vector3 min, size;
        uint32_t argb;
    } want[] = {
        {{1, 2, 3}, {0.1f, 0.1f, 0.1f}, 0xFFFFFF00u},
        {{1, 2, 3}, {0.1f, 0.1f, 0.1f}, 0xFFFF0000u},
        {{1, 2, 3.5f}, {0.1f, 0.2f, 0.1f}, 0xFF00FF00u},
    };
    // A box starts at its point and extends from there, it is not centred on it. The size is
    // compared with a tolerance because max - min is rounded in float.
    for (int i = 0; i < 3; ++i)
    {
        ExpectNear(draw.boxes[i].min, want[i].min.x, want[i].min.y, want[i].min.z, "min");
        ExpectNear(draw.boxes[i].max - draw.boxes[i].min, want[i].size.x, want[i].size.y, want[i].size.z, "size");
        EXPECT_EQ(draw.boxes[i].argb, want[i].argb) << i;
    }
}

TEST_F(BindingPointTest, UnboundItKeepsItsMatricesAndDeletionTakesThemAndThePaths)
{
    Place(1, 2, 3);
    bp->Update();
    bp->Bind(nullptr);
    Place(9, 9, 9);
    bp->Update();
    ExpectNear(At(*bp->GetFixMatrix()), 1, 2, 3, "kept");

    // Both paths get a point first, so that the counts of 0 after del() show they were emptied.
    bp->RolePath().RegPositionParam(0, K3Vector3(1, 1, 1), 1);
    bp->CameraPath().RegPositionParam(0, K3Vector3(1, 1, 1), 1);
    // These references keep the matrices alive past del(), so that isDestroyed() can still be
    // asked; the fixture's own reference does the same for the binding point and its paths.
    script::VREFT<CamMatrix> fix(bp->GetFixMatrix()), focus(bp->GetFocusMatrix()), role(bp->RoleFocusMatrix());
    EXPECT_TRUE(bp->del());
    EXPECT_TRUE(fix->isDestroyed());
    EXPECT_TRUE(role->isDestroyed());
    EXPECT_TRUE(focus->isDestroyed()) << "with the other children";
    EXPECT_EQ(bp->RolePath().PathCount(), 0u);
    EXPECT_EQ(bp->CameraPath().PathCount(), 0u);
}
} // namespace
