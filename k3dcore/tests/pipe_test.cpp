// The render pipe's order and passes, copies and resets; the eye culling
// frustum; and the device's projections between world and screen.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "k3deye.h"
#include "k3dpipe.h"
#include "k3dtest.h"

using k3dtest::BuiltDevice;

namespace
{
// An atom that notes its draws as "<name>" or "<name>(a,b)".
class NotingAtom : public k3d::_RenderAtom
{
public:
    // The key and distance are written straight into the base class, where the pipe's sort finds
    // them. The log is borrowed and has to outlive the draws.
    NotingAtom(std::string name, DWORD key, float distance, std::vector<std::string>* log)
        : m_name(std::move(name)), m_log(log)
    {
        m_dwKey = key;
        m_fDistance = distance;
    }
    void Draw(k3d::_Device*, k3d::_RenderPipe*) override { m_log->push_back(m_name); }
    void DrawEx(k3d::_Device*, k3d::_RenderPipe*, DWORD a, DWORD b) override
    {
        m_log->push_back(m_name + "(" + std::to_string(a) + "," + std::to_string(b) + ")");
    }
    // AddRef followed by Release leaves the count as it was and returns it, so the figure includes
    // the caller's own reference.
    int Count()
    {
        AddRef();
        return Release();
    }

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};
} // namespace

// Shared by the pipe tests. The pipe is declared last, so the device it is given already exists,
// and it is destroyed first, before the log and the device.
class RenderPipe : public ::testing::Test
{
protected:
    // A pipe of atoms named by their place of submission.
    void Fill(std::initializer_list<std::pair<DWORD, float>> atoms)
    {
        int i = 0;
        for (auto [key, distance] : atoms)
            pipe.Add(new NotingAtom(std::string(1, char('a' + i++)), key, distance, &log));
    }
    std::vector<std::string> Submit()
    {
        log.clear();
        pipe.SubmitPipe();
        return log;
    }
    k3d::_Device device;
    std::vector<std::string> log;
    k3d::_RenderPipe pipe{&device};
};

// The constructor must reject a null device by throwing. Message, code, file, line and function
// are compared literally, so a change to one of them at the throw has to be carried over here.
TEST_F(RenderPipe, ANullDeviceThrows)
{
    const k3dtest::Thrown t = k3dtest::Catch([] { k3d::_RenderPipe pipe(nullptr); });
    EXPECT_EQ(t.message, "_RenderPipe要求一个合法的设备指针");
    EXPECT_EQ(t.code, 0x80070057u);
    EXPECT_EQ(t.file, "src/atompipe");
    EXPECT_EQ(t.line, 12);
    EXPECT_EQ(t.function, "k3d::_RenderPipe::_RenderPipe");
}

// Fixes the draw order. Keys without bit 31 come first, from high to low; keys with it follow,
// from low to high. Between equal keys, bit 7 set means nearest first and bit 7 clear means
// farthest first.
TEST_F(RenderPipe, SortsByKeyThenByDistanceAsBit7Says)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<DWORD, float>> atoms;
        std::vector<std::string> sorted;
    };
    const float nan = std::nanf("");
    // Letters follow the order of submission. In the last row a is 2, b is NaN and c is 5: key
    // 0x01 sorts far to near and NaN counts as farthest, giving b, c, a.
    const Case cases[] = {
        {"higher key first", {{6, 0}, {7, 0}}, {"b", "a"}},
        {"alpha after opaque", {{0x80000001u, 0}, {5, 0}}, {"b", "a"}},
        {"bit 7: near to far", {{0x80, 3.0f}, {0x80, 1.0f}}, {"b", "a"}},
        {"no bit 7: far to near", {{0x01, 1.0f}, {0x01, 3.0f}}, {"b", "a"}},
        {"alpha keys by value", {{0x80000002u, 0}, {0x80000001u, 0}, {0x7FFFFFFFu, 0}}, {"c", "a", "b"}},
        {"NaN is farthest, near to far", {{0x80, nan}, {0x80, 2.0f}, {0x80, 1.0f}}, {"c", "b", "a"}},
        {"NaN is farthest, far to near", {{0x01, 2.0f}, {0x01, nan}, {0x01, 5.0f}}, {"b", "c", "a"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        pipe.Reset();
        int i = 0;
        for (auto [key, distance] : c.atoms)
            pipe.Add(new NotingAtom(std::string(1, char('a' + i++)), key, distance, &log));
        pipe.SortPipe(0);
        EXPECT_EQ(Submit(), c.sorted);
    }
}

// Sorts 200 atoms of one key, 67 of them with NaN. A plain < on NaN is false both ways, which
// would make it look equal to every number and break the ordering rule a comparison sort relies
// on.
TEST_F(RenderPipe, ManyNaNDistancesSortSafely)
{
    // Enough atoms for the sort's inner loops; an order that is not strict
    // weak would run past the ends here (sanitizers see it).
    for (int i = 0; i < 200; ++i)
        pipe.Add(new NotingAtom(std::to_string(i), 0x80, i % 3 == 0 ? std::nanf("") : float(i % 17), &log));
    pipe.SortPipe(0);
    const auto& atoms = pipe.GetAtoms();
    ASSERT_EQ(atoms.size(), 200u);
    bool seenNaN = false;
    float last = -FLT_MAX;
    for (const k3d::_RenderAtom* a : atoms)
    {
        if (std::isnan(a->m_fDistance))
            seenNaN = true;
        else
        {
            EXPECT_FALSE(seenNaN) << "a number after a NaN";
            EXPECT_GE(a->m_fDistance, last);
            last = a->m_fDistance;
        }
    }
}

// Sorted, the pipe holds a (5), c (3), b (bit 31 set). The opaque pass draws a and c, the alpha
// pass b, and SubmitPipe both in that order. With two arguments the atoms are drawn through
// DrawEx, which gets them unchanged.
TEST_F(RenderPipe, TheTwoPassesSplitOnBit31AndPassTheirArguments)
{
    Fill({{5, 0}, {0x80000001u, 0}, {3, 0}});
    pipe.SortPipe(0);
    log.clear();
    pipe.SubmitPipeNoAlpha();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
    log.clear();
    pipe.SubmitPipeAlpha();
    EXPECT_EQ(log, (std::vector<std::string>{"b"}));
    log.clear();
    pipe.SubmitPipeNoAlpha(1, 2);
    pipe.SubmitPipeAlpha(3, 4);
    pipe.SubmitPipe(5, 6);
    EXPECT_EQ(log, (std::vector<std::string>{"a(1,2)", "c(1,2)", "b(3,4)", "a(5,6)", "c(5,6)", "b(5,6)"}));
}

// Reset must give up one reference per atom yet keep the allocated storage, so a refilled pipe
// does not allocate again up to kReserved atoms.
TEST_F(RenderPipe, ResetReleasesEveryAtomAndKeepsTheCapacity)
{
    EXPECT_GE(pipe.GetAtoms().capacity(), k3d::_RenderPipe::kReserved);
    pipe.Reset(); // empty: nothing happens
    EXPECT_TRUE(pipe.GetAtoms().empty());
    REF<NotingAtom> kept(new NotingAtom("kept", 1, 0, &log));
    // Add takes a reference over without counting it, hence the AddRef after it; without that,
    // Reset would use up the reference that kept holds.
    pipe.Add(kept);
    kept->AddRef(); // the pipe's reference
    EXPECT_EQ(kept->Count(), 2);
    const auto* storage = pipe.GetAtoms().data();
    // Starts at 1 because kept already fills one place, so the queue ends exactly at kReserved.
    for (size_t i = 1; i < k3d::_RenderPipe::kReserved; ++i)
        pipe.Add(new NotingAtom("x", 1, 0, &log));
    // Up to the reserve no allocation moved the queue.
    EXPECT_EQ(pipe.GetAtoms().data(), storage);
    pipe.Reset();
    EXPECT_TRUE(pipe.GetAtoms().empty());
    EXPECT_EQ(kept->Count(), 1);
    EXPECT_EQ(pipe.GetAtoms().data(), storage);
    EXPECT_GE(pipe.GetAtoms().capacity(), k3d::_RenderPipe::kReserved);
}

// Copying a pipe counts its atoms once more, and emptying or destroying the copy returns just
// those references. A null entry is copied as it is.
TEST_F(RenderPipe, ACopyHoldsItsOwnReferences)
{
    REF<NotingAtom> atom(new NotingAtom("a", 1, 0, &log));
    atom->AddRef();
    pipe.Add(atom);
    pipe.Add(nullptr);
    {
        // Null as the second argument means the source's device is taken over.
        k3d::_RenderPipe copy(pipe, nullptr);
        EXPECT_EQ(copy.GetDevice(), &device);
        ASSERT_EQ(copy.GetAtoms().size(), 2u);
        EXPECT_EQ(copy.GetAtoms()[0], atom.get());
        EXPECT_EQ(copy.GetAtoms()[1], nullptr);
        EXPECT_EQ(atom->Count(), 3);
        copy.Reset();
        EXPECT_EQ(atom->Count(), 2);
        // Assignment resets the target first.
        copy = pipe;
        // Assigning again must replace, not append: appending would leave four entries and a count
        // of 4.
        copy = pipe;
        EXPECT_EQ(copy.GetAtoms().size(), 2u);
        EXPECT_EQ(atom->Count(), 3);
    }
    EXPECT_EQ(atom->Count(), 2);
    log.clear();
    pipe.SubmitPipe(); // the null entry is passed over
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
}

// ---- eye culling ----

namespace
{
// A camera, projection and frustum that need no device. Update has to be called after the camera
// or the projection changes, since the frustum is computed from both matrices as they are at that
// moment.
struct Scene
{
    k3d::_Camera camera{nullptr};
    k3d::_EyeProjInfo projection{nullptr};
    k3d::_EyeCulling culling;
    void Update()
    {
        // Vectors are rows here, so the view comes before the projection. UpdateFrustum takes the
        // inverse, which maps the clip volume back into the world.
        D3DXMATRIX vp = camera.m_matView * projection.m_matProj, inverse;
        D3DXMatrixInverse(&inverse, nullptr, &vp);
        culling.UpdateFrustum(inverse);
    }
};
} // namespace

// Tries points around a camera at height 2, then around its mirror image in the plane y = 0.
// Mirroring reverses handedness, which could turn the planes' normals outward; the test fixes that
// they keep pointing inward.
TEST(EyeCulling, InsideInFrontOutsideBehindAlsoWhenMirrored)
{
    for (bool mirrored : {false, true})
    {
        SCOPED_TRACE(mirrored);
        Scene s;
        s.camera.SetPosLookAtUp({0, 2, -10}, {0, 2, 0}, {0, 1, 0}, 1);
        if (mirrored)
            s.camera.Reflect(D3DXPLANE(0, 1, 0, 0));
        // The projection must follow the camera's handedness, which Reflect may have changed, and
        // must know it before MakePerspective builds the matrix.
        s.projection.m_bLeftHand = s.camera.m_bLeftHand;
        s.projection.MakePerspective(float(M_PI / 3), 800, 600, 1, 100);
        s.Update();
        const D3DXVECTOR3 eye = s.camera.m_vEye, front = s.camera.m_vFront, right = s.camera.m_vRight;
        EXPECT_EQ(s.culling.m_Frustum.MaybeVisual(eye + front * 10), 1);
        EXPECT_EQ(s.culling.m_Frustum.MaybeVisual(eye + front * 10 + right * 3), 1);
        EXPECT_EQ(s.culling.m_Frustum.MaybeVisual(eye - front * 10), 0);
        EXPECT_EQ(s.culling.m_Frustum.MaybeVisual(eye + front * 10 + right * 30), 0); // beside the view
        EXPECT_EQ(s.culling.m_Frustum.MaybeVisual(eye + front * 200), 0);              // beyond the far plane
        // Every normal points into the volume: its centre is on the inner
        // side of all six planes.
        const D3DXVECTOR3 centre = eye + front * 50;
        // The centre is 50 in front of the eye, between the near plane at 1 and the far plane at
        // 100.
        for (const D3DXPLANE& p : s.culling.m_Frustum.planes)
            EXPECT_GT(D3DXPlaneDotCoord(&p, &centre), 0.0f);
    }
}

// The state machine keeps its own frustum and has to refresh it when the view is set. Scene
// supplies just the matrices here; its Update is not called.
TEST(EyeCulling, TheStateMachineRebuildsItWithTheView)
{
    k3d::_StateMachine sm;
    Scene s;
    s.camera.SetPosLookAtUp({0, 0, 0}, {0, 0, 1}, {0, 1, 0}, 1);
    s.projection.MakePerspective(1.0f, 800, 600, 1, 100);
    sm.set_MatrixProjection(s.projection.m_matProj);
    sm.set_MatrixView(s.camera.m_matView);
    EXPECT_EQ(sm.GetEyeFrustum().MaybeVisual(D3DXVECTOR3(0, 0, 10)), 1);
    // Turned round, the same point is behind.
    s.camera.SetPosLookAtUp({0, 0, 0}, {0, 0, -1}, {0, 1, 0}, 1);
    sm.set_MatrixView(s.camera.m_matView);
    EXPECT_EQ(sm.GetEyeFrustum().MaybeVisual(D3DXVECTOR3(0, 0, 10)), 0);
    EXPECT_EQ(sm.GetEyeFrustum().MaybeVisual(D3DXVECTOR3(0, 0, -10)), 1);
}

// ---- world and screen ----

TEST(DeviceView, ScreenPointsAndPickRaysAgree)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Device& dev = d.device();
    // Marker values. Without a camera Trans2Screen returns 0 and leaves them alone, unlike the
    // point behind the eye below, which also returns 0 but is written as -FLT_MAX.
    D3DXVECTOR3 out(7, 7, 7);
    EXPECT_EQ(dev.Trans2Screen(&out, D3DXVECTOR3(0, 0, 0)), 0); // no camera
    EXPECT_EQ(out, D3DXVECTOR3(7, 7, 7));

    REF<k3d::_Camera> camera = k3d::_HlpCreateCamera(&dev);
    REF<k3d::_EyeProjInfo> projection(new k3d::_EyeProjInfo(&dev));
    camera->SetPosLookAtUp({2, 3, -10}, {0, 0, 5}, {0, 1, 0}, 1);
    projection->MakePerspective(float(M_PI / 4), 800, 600, 1, 1000);
    dev.set_Camera(camera);
    dev.set_EyeProject(projection);
    const D3DVIEWPORT9& vp = dev.GetStateMachine()->m_Viewport;
    ASSERT_EQ(vp.Width, 800u);
    ASSERT_EQ(vp.Height, 600u);

    // The look-at point is at the viewport's centre.
    EXPECT_EQ(dev.Trans2Screen(&out, camera->m_vLookAt), 1);
    EXPECT_NEAR(out.x, 400, 1e-2f);
    EXPECT_NEAR(out.y, 300, 1e-2f);
    EXPECT_GT(out.z, 0);
    EXPECT_LT(out.z, 1);
    // Behind the camera.
    EXPECT_EQ(dev.Trans2Screen(&out, camera->m_vEye - camera->m_vFront), 0);
    EXPECT_EQ(out, D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX));

    // At the centre the pick ray is the front direction.
    D3DXVECTOR3 ray;
    dev.GetPickRay(&ray, 400, 300);
    EXPECT_NEAR(ray.x, camera->m_vFront.x, 1e-4f);
    EXPECT_NEAR(ray.y, camera->m_vFront.y, 1e-4f);
    EXPECT_NEAR(ray.z, camera->m_vFront.z, 1e-4f);

    // A point off the axis: the pick line through its pixel passes it.
    const D3DXVECTOR3 point(4, -1, 8);
    // The view axis runs from (2, 3, -10) toward (0, 0, 5). At z = 8 it has covered 18 / 15 = 1.2
    // of that step and is at (-0.4, -0.6, 8), so x = 4 lies well to its right.
    ASSERT_EQ(dev.Trans2Screen(&out, point), 1);
    EXPECT_GT(out.x, 400); // right of the axis, as the viewport predicts
    K3Line3 line;
    dev.GetPickLine(&line, out.x, out.y);
    EXPECT_NEAR(line.origin.x, 2, 1e-3f);
    EXPECT_NEAR(line.origin.y, 3, 1e-3f);
    EXPECT_NEAR(line.origin.z, -10, 1e-3f);
    const D3DXVECTOR3 toward = point - line.origin;
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &toward, &line.direction);
    // The length of the cross product over the length of the direction is the distance of the
    // point from the line, so the direction need not be a unit vector.
    const float miss = D3DXVec3Length(&cross) / D3DXVec3Length(&line.direction);
    EXPECT_LT(miss, 1e-2f);
    // A small distance would also hold for a line pointing backwards; the positive dot product
    // rules that out.
    EXPECT_GT(D3DXVec3Dot(&toward, &line.direction), 0);
}

namespace
{
int Count(VIUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// Compares bit for bit, without tolerance, so a matrix that was recomputed with rounding
// differences instead of restored would fail.
bool SameMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

// A camera lent to the device for a projection: current while lent, the
// device's own bindings and matrices exactly back afterwards, nothing
// counted and nothing sent to Direct3D; what the lend's user does
// meanwhile (nothing, a nested lend, a camera of its own set) and whether
// the device had a camera of its own do not change that.
TEST(DeviceView, ALentCameraProjectsThroughItAndTheDevicesOwnComeBack)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Device& dev = d.device();
    k3d::_StateMachine* sm = dev.GetStateMachine();
    REF<k3d::_Camera> own = k3d::_HlpCreateCamera(&dev), lent = k3d::_HlpCreateCamera(&dev),
                      third = k3d::_HlpCreateCamera(&dev);
    REF<k3d::_EyeProjInfo> ownProjection(new k3d::_EyeProjInfo(&dev)), lentProjection(new k3d::_EyeProjInfo(&dev));
    // Placed at x = 50 and looking along +x, with a projection of its own, so a mix-up with the
    // lent pair shows in the results.
    own->SetPosFrontUp({50, 50, 50}, {1, 0, 0}, {0, 1, 0}, 1, 1);
    ownProjection->MakePerspective(0.3f, 100, 50, 2, 20);
    lent->SetPosLookAtUp({0, 0, -10}, {0, 0, 0}, {0, 1, 0}, 1);
    D3DXMATRIX annex;
    D3DXMatrixTranslation(&annex, 1, 0, 0);
    lent->set_AnnexMatrix(annex);
    lentProjection->MakePerspective(float(M_PI / 4), 800, 600, 1, 1000);
    third->SetPosLookAtUp({0, 30, 0}, {0, 0, 0}, {0, 0, 1}, 1);

    // The point as the lent camera and projection put it on the 800 x 600
    // viewport.
    const D3DXVECTOR3 point(4, -1, 8);
    // The expected pixel is worked out without the device. The annex moves the point by 1 along x
    // before the view applies: (4, -1, 8) becomes (5, -1, 8), 18 units in front of the eye at z =
    // -10.
    D3DXMATRIX through;
    D3DXMatrixMultiply(&through, &annex, &lent->m_matView);
    D3DXMatrixMultiply(&through, &through, &lentProjection->m_matProj);
    D3DXVECTOR3 unit;
    D3DXVec3TransformCoord(&unit, &point, &through);
    // From -1..1 to pixels: x = 0 goes to 400, and y is flipped, so y = 1 goes to 0. Depth stays
    // as it is.
    const D3DXVECTOR3 want((unit.x + 1) * 400, (1 - unit.y) * 300, unit.z);

    enum Meanwhile
    {
        kNothing,
        kNestedLend,
        kOwnCameraSet
    };
    for (bool hadOwn : {true, false})
        for (Meanwhile meanwhile : {kNothing, kNestedLend, kOwnCameraSet})
        {
            SCOPED_TRACE(std::string(hadOwn ? "own camera, " : "no camera, ") +
                         (meanwhile == kNothing ? "nothing" : meanwhile == kNestedLend ? "nested" : "set"));
            dev.set_Camera(hadOwn ? own.get() : nullptr);
            dev.set_EyeProject(hadOwn ? ownProjection.get() : nullptr);
            k3d::_Camera* const camera = sm->get_Camera();
            k3d::_EyeProjInfo* const projection = sm->get_EyeProject();
            // Copies, not references, so that changes during the lend do not reach them.
            const D3DXMATRIX view = sm->m_View, proj = sm->m_Projection;
            // Counted after binding, so the references the device holds on its own pair are
            // included.
            const int counts[] = {Count(own), Count(ownProjection), Count(lent), Count(lentProjection), Count(third)};
            auto expectCounts = [&]
            {
                const int now[] = {Count(own), Count(ownProjection), Count(lent), Count(lentProjection), Count(third)};
                for (int i = 0; i < 5; ++i)
                    EXPECT_EQ(now[i], counts[i]) << "object " << i;
            };
            const bool ownVisible = sm->GetEyeFrustum().MaybeVisual(point) != 0;
            d.ClearLog();
            {
                k3d::_LentView lend(&dev, lent, lentProjection);
                EXPECT_EQ(sm->get_Camera(), lent.get());
                EXPECT_EQ(sm->get_EyeProject(), lentProjection.get());
                // A lend borrows the pointers without counting them, so the caller has to keep
                // both objects alive until it ends.
                expectCounts();
                D3DXVECTOR3 out;
                ASSERT_EQ(dev.Trans2Screen(&out, point), 1);
                EXPECT_NEAR(out.x, want.x, 1e-2f);
                EXPECT_NEAR(out.y, want.y, 1e-2f);
                EXPECT_NEAR(out.z, want.z, 1e-4f);
                EXPECT_EQ(sm->GetEyeFrustum().MaybeVisual(point), 1);
                if (meanwhile == kNestedLend)
                {
                    // A null projection keeps the lent one.
                    k3d::_LentView inner(&dev, third, nullptr);
                    EXPECT_EQ(sm->get_Camera(), third.get());
                    EXPECT_EQ(sm->get_EyeProject(), lentProjection.get());
                    expectCounts();
                }
                else if (meanwhile == kOwnCameraSet)
                {
                    dev.set_Camera(third);
                    dev.set_EyeProject(ownProjection);
                    // set_Camera, unlike the lend, takes a reference. It has to be given back when
                    // the lend ends, which the counts after the scope check.
                    EXPECT_EQ(Count(third), counts[4] + 1);
                }
                if (meanwhile != kOwnCameraSet)
                    EXPECT_EQ(sm->get_Camera(), lent.get());
            }
            EXPECT_EQ(sm->get_Camera(), camera);
            EXPECT_EQ(sm->get_EyeProject(), projection);
            EXPECT_TRUE(SameMatrix(sm->m_View, view));
            EXPECT_TRUE(SameMatrix(sm->m_Projection, proj));
            expectCounts();
            EXPECT_EQ(sm->GetEyeFrustum().MaybeVisual(point) != 0, ownVisible);
            // Setting a camera through the device may reach Direct3D, so those runs are left out.
            if (meanwhile != kOwnCameraSet)
                EXPECT_EQ(d.log().size(), 0u); // Direct3D was not told
        }
    // Without a camera nothing is lent.
    dev.set_Camera(own);
    dev.set_EyeProject(ownProjection);
    {
        // A null camera turns the whole lend off, so the projection passed with it is not used
        // either.
        k3d::_LentView lend(&dev, nullptr, lentProjection);
        EXPECT_EQ(sm->get_Camera(), own.get());
        EXPECT_EQ(sm->get_EyeProject(), ownProjection.get());
    }
    dev.set_Camera(nullptr);
    dev.set_EyeProject(nullptr);
}

// A point projected through a camera and projection handed to the device
// lands where lending them would put it, and the device's bindings,
// matrices and view counter stay as they were; a null projection is the
// device's own, a camera without an annex uses its view as it is, and a
// point behind the eye is refused.
TEST(DeviceView, APointProjectsThroughAGivenCameraWithoutLendingIt)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Device& dev = d.device();
    k3d::_StateMachine* sm = dev.GetStateMachine();
    REF<k3d::_Camera> own = k3d::_HlpCreateCamera(&dev), annexed = k3d::_HlpCreateCamera(&dev),
                      plain = k3d::_HlpCreateCamera(&dev);
    REF<k3d::_EyeProjInfo> ownProjection(new k3d::_EyeProjInfo(&dev)), given(new k3d::_EyeProjInfo(&dev));
    own->SetPosFrontUp({50, 50, 50}, {1, 0, 0}, {0, 1, 0}, 1, 1);
    ownProjection->MakePerspective(0.3f, 100, 50, 2, 20);
    annexed->SetPosLookAtUp({0, 0, -10}, {0, 0, 0}, {0, 1, 0}, 1);
    D3DXMATRIX annex;
    D3DXMatrixTranslation(&annex, 1, 0, 0);
    annexed->set_AnnexMatrix(annex);
    plain->SetPosLookAtUp({0, 5, -20}, {0, 0, 0}, {0, 1, 0}, 1);
    given->MakePerspective(float(M_PI / 4), 800, 600, 1, 1000);
    dev.set_Camera(own);
    dev.set_EyeProject(ownProjection);

    // Each point is projected twice, first through a lend and then through the overload that takes
    // a camera; inFront is the return value expected from both.
    struct Case
    {
        const char* name;
        k3d::_Camera* camera;
        k3d::_EyeProjInfo* projection;
        D3DXVECTOR3 point;
        int inFront;
    } cases[] = {
        {"annex, given projection", annexed.get(), given.get(), {4, -1, 8}, 1},
        {"no annex, given projection", plain.get(), given.get(), {-3, 2, 1}, 1},
        {"device's projection", plain.get(), nullptr, {1, 1, 1}, 1},
        {"behind the eye", plain.get(), given.get(), {0, 5, -30}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        D3DXVECTOR3 want;
        int wantFront;
        {
            // In the third case the null projection leaves the device's own in place, which is
            // what the overload must match.
            k3d::_LentView lend(&dev, c.camera, c.projection);
            wantFront = dev.Trans2Screen(&want, c.point);
        }
        // Taken after the lend has ended, so that only the overload's effect on the matrices and
        // the counter is measured.
        const D3DXMATRIX view = sm->m_View, proj = sm->m_Projection;
        const uint32_t counter = sm->GetViewProjCounter();
        d.ClearLog();
        D3DXVECTOR3 out;
        EXPECT_EQ(dev.Trans2Screen(&out, c.point, *c.camera, c.projection), c.inFront);
        EXPECT_EQ(wantFront, c.inFront);
        // Holds for the refused point too: both calls write -FLT_MAX, so the differences are 0.
        EXPECT_NEAR(out.x, want.x, 1e-3f);
        EXPECT_NEAR(out.y, want.y, 1e-3f);
        EXPECT_NEAR(out.z, want.z, 1e-5f);
        EXPECT_EQ(sm->get_Camera(), own.get());
        EXPECT_EQ(sm->get_EyeProject(), ownProjection.get());
        EXPECT_TRUE(SameMatrix(sm->m_View, view));
        EXPECT_TRUE(SameMatrix(sm->m_Projection, proj));
        EXPECT_EQ(sm->GetViewProjCounter(), counter);
        EXPECT_EQ(d.log().size(), 0u);
    }
    dev.set_Camera(nullptr);
    dev.set_EyeProject(nullptr);
}
