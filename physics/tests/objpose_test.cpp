// The pose base without a model: angles, quaternion, scale and position
// composed and converted back, the matrix-to-angles conversion with its
// vertical-axis and zero-row cases and elements rounded past one, and the
// parent's world matrix while its owner lives and after.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "body/objposebase.h"
#include "motionkit_test.h"

namespace
{
// The base with the derived class's five operations answering nothing.
class BarePose : public ObjPoseBase
{
public:
    bool GetBoneMatrixAt(int, int, D3DXMATRIX*) override { return false; }
    void GetActionMatrices(uint32_t, std::vector<K3Matrix4>&) override {}
    void GetActionMatricesFrom(uint32_t, std::vector<K3Matrix4>&, const K3Matrix4&) override {}
    int GetAnimPosition() override { return 0; }
    float GetTimeScale() override { return 1.0f; }
};

D3DXMATRIX YawPitchRoll(float y, float p, float r)
{
    D3DXMATRIX m;
    D3DXMatrixRotationYawPitchRoll(&m, y, p, r);
    return m;
}

void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tol, const std::string& what)
{
    // Walks the matrix as sixteen floats in a row from _11, so elements 12 to 14 are the
    // translation. A tolerance of 0 demands equality.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&a._11)[i], (&b._11)[i], tol) << what << " element " << i;
}

int VerticalTraces()
{
    int n = 0;
    // Counts what was traced since the last clearTraced, so a test has to clear first. The message
    // may stand anywhere in a line.
    for (const std::string& line : motionkit_test::traced())
        if (line.find("z与up重叠") != std::string::npos)
            ++n;
    return n;
}

TEST(ObjPose, StoredAnglesArePitchYawRollAndGiveTheYawPitchRollQuaternion)
{
    BarePose p;
    // Whatever the setter's name suggests, the vector holds pitch in x, yaw in y and roll in z:
    // 0.3 here comes back below as the pitch argument and 1.0 as the yaw.
    p.SetYPR(D3DXVECTOR3(0.3f, 1.0f, 0.0f));
    D3DXQUATERNION q, want;
    p.GetQuat(&q);
    D3DXQuaternionRotationYawPitchRoll(&want, 1.0f, 0.3f, 0.0f);
    EXPECT_NEAR(q.x, want.x, 1e-6f);
    EXPECT_NEAR(q.y, want.y, 1e-6f);
    EXPECT_NEAR(q.z, want.z, 1e-6f);
    EXPECT_NEAR(q.w, want.w, 1e-6f);
}

TEST(ObjPose, MatrixToAnglesInvertsYawPitchRollWithinAQuarterTurn)
{
    struct Row
    {
        float yaw, pitch, roll;
    } rows[] = {{1.0f, 0.3f, 0.2f}, {-2.5f, -1.2f, 1.4f}, {0, 0, 0}, {3.0f, 1.5f, -1.5f}};
    // Pitch stays inside a quarter turn, up to 1.5 against 1.5708, because past it another triple
    // of angles gives the same rotation and a comparison angle by angle would fail. Yaw has the
    // whole turn: 3.0 is still under pi.
    for (const Row& r : rows)
    {
        const D3DXVECTOR3 a =
            PoseMath::MatrixToAngles(PoseMath::NormalizedAxes(YawPitchRoll(r.yaw, r.pitch, r.roll)));
        EXPECT_NEAR(a.x, r.pitch, 1e-4f) << r.yaw;
        EXPECT_NEAR(a.y, r.yaw, 1e-4f) << r.yaw;
        EXPECT_NEAR(a.z, r.roll, 1e-4f) << r.yaw;
    }
}

TEST(ObjPose, AVerticalZAxisTakesTheYawFromTheXAxisAndTracesOnce)
{
    // Pitch -90 degrees after a yaw: the Z axis points up.
    D3DXMATRIX m = YawPitchRoll(0.7f, -1.5707964f, 0);
    // The cosine of the rounded quarter turn is not exactly zero, so the Z row is set to (0, 1, 0)
    // by hand.
    m._31 = m._33 = 0;
    m._32 = 1;
    motionkit_test::clearTraced();
    const D3DXVECTOR3 a = PoseMath::MatrixToAngles(PoseMath::NormalizedAxes(m));
    EXPECT_EQ(VerticalTraces(), 1);
    // With no roll _11 is cos 0.7 and _13 is -sin 0.7, so the expected yaw is 0.7 again.
    EXPECT_NEAR(a.y, -std::atan2(m._13, m._11), 1e-6f);
    EXPECT_TRUE(std::isfinite(a.x) && std::isfinite(a.z));
    PoseMath::MatrixToAngles(PoseMath::NormalizedAxes(YawPitchRoll(0.2f, 0.1f, 0)));
    EXPECT_EQ(VerticalTraces(), 1) << "only the vertical case traces";
}

TEST(ObjPose, AZeroRowConvertsAsTheIdentityRow)
{
    D3DXMATRIX m = YawPitchRoll(0.4f, 0, 0);
    // Row Y zero: normalised it is (0, 1, 0), as the yaw alone has it.
    m._21 = m._22 = m._23 = 0;
    m._41 = 7;
    const D3DXMATRIX n = PoseMath::NormalizedAxes(m);
    EXPECT_EQ(n._21, 0.0f);
    EXPECT_EQ(n._22, 1.0f);
    EXPECT_EQ(n._23, 0.0f);
    EXPECT_EQ(n._41, 0.0f) << "no translation";
    const D3DXVECTOR3 a = PoseMath::MatrixToAngles(n);
    EXPECT_NEAR(a.x, 0, 1e-5f);
    EXPECT_NEAR(a.y, 0.4f, 1e-5f);
    EXPECT_NEAR(a.z, 0, 1e-5f);
}

TEST(ObjPose, ALocalMatrixReplacesACachedQuaternion)
{
    BarePose p;
    p.SetQuat(D3DXQUATERNION(0, 0, 0, 1));
    D3DXQUATERNION q;
    // Read once before the matrix arrives, so that there is an old quaternion which could wrongly
    // be served again.
    p.GetQuat(&q);
    const D3DXMATRIX m = YawPitchRoll(0.9f, 0.2f, 0);
    p.SetLocalMatrix(m);
    p.GetQuat(&q);
    D3DXQUATERNION want;
    D3DXQuaternionRotationYawPitchRoll(&want, 0.9f, 0.2f, 0);
    // A quaternion and its negative are the same rotation, so the size of the dot product is
    // compared with 1 and its sign is dropped.
    EXPECT_NEAR(std::fabs(q.x * want.x + q.y * want.y + q.z * want.z + q.w * want.w), 1.0f, 1e-5f);
}

TEST(ObjPose, PositionScaleAndAnglesComposeTheLocalMatrix)
{
    BarePose p;
    p.SetPos(D3DXVECTOR3(1, 2, 3));
    p.SetScale(D3DXVECTOR3(2, 2, 2));
    p.SetYPR(D3DXVECTOR3(0, 0, 0));
    D3DXMATRIX m;
    p.GetLocalMatrix(&m);
    D3DXMATRIX want;
    D3DXMatrixScaling(&want, 2, 2, 2);
    // Scale comes before translation, so the position is not doubled: _41 stays 1.
    want._41 = 1;
    want._42 = 2;
    want._43 = 3;
    ExpectMatrixNear(m, want, 1e-6f, "composed");
    EXPECT_FALSE(p.IsLocalStale());
    D3DXMATRIX w;
    p.GetWorldMatrix(&w);
    ExpectMatrixNear(w, want, 1e-6f, "world without a parent");
}

TEST(ObjPose, CompositionIsTheYawPitchRollMatrixScaledAndPlaced)
{
    std::mt19937 rng(172);
    // Nearly a half turn either way for all three angles: composing, unlike converting back, has
    // to be right for a pitch past a quarter turn too.
    std::uniform_real_distribution<float> u(-3.1f, 3.1f);
    for (int i = 0; i < 1000; ++i)
    {
        const D3DXVECTOR3 ypr(u(rng), u(rng), u(rng));
        const D3DXVECTOR3 scale(1.5f, 0.5f, 2.0f), pos(u(rng), u(rng), u(rng));
        const D3DXMATRIX m = PoseMath::Compose(&ypr, D3DXQUATERNION(0, 0, 0, 1), scale, pos);
        D3DXMATRIX want = YawPitchRoll(ypr.y, ypr.x, ypr.z);
        // Vectors are rows multiplied from the left, so scaling first means scaling whole rows:
        // row X by 1.5, row Y by 0.5, row Z by 2.
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                (&want._11)[row * 4 + col] *= (&scale.x)[row];
        want._41 = pos.x;
        want._42 = pos.y;
        want._43 = pos.z;
        ExpectMatrixNear(m, want, 2e-6f, "angles " + std::to_string(i));
    }
}

TEST(ObjPose, AnAttachedPoseFollowsItsParentWhileTheOwnerLives)
{
    BarePose parent;
    parent.SetLocalMatrix(YawPitchRoll(0.5f, 0, 0) *
                          []
                          {
                              D3DXMATRIX t;
                              D3DXMatrixTranslation(&t, 10, 0, 5);
                              return t;
                          }());
    auto owner = std::make_unique<IBeRefObject>();
    BarePose child;
    D3DXMATRIX offset;
    D3DXMatrixTranslation(&offset, 1, 0, 0);
    child.Attach(&parent, owner.get(), nullptr, offset);
    D3DXMATRIX w, pw;
    child.GetWorldMatrix(&w);
    parent.GetWorldMatrix(&pw);
    D3DXMATRIX want;
    // The offset (1, 0, 0) is turned by the parent's yaw of 0.5 before the parent's place is
    // added, which puts the child near (10.878, 0, 4.521).
    D3DXMatrixMultiply(&want, &offset, &pw);
    ExpectMatrixNear(w, want, 1e-5f, "local times parent");

    // SetPos moves the world translation by exactly the local change.
    const D3DXVECTOR3 before(w._41, w._42, w._43);
    child.SetPos(D3DXVECTOR3(1.5f, 2, 0));
    // The local position went from (1, 0, 0) to (1.5, 2, 0), and the difference is added unturned:
    // with the parent's yaw applied, x would move by about 0.439 and not by 0.5.
    EXPECT_NEAR(child.worldMatrix._41 - before.x, 0.5f, 1e-5f);
    EXPECT_NEAR(child.worldMatrix._42 - before.y, 2.0f, 1e-5f);
    EXPECT_NEAR(child.worldMatrix._43 - before.z, 0.0f, 1e-5f);

    // The owner gone: the parent's matrix is the identity.
    owner.reset();
    // The parent pose itself still stands on the stack; its owner went, and that alone has to cut
    // the tie.
    EXPECT_FALSE(child.ParentAlive());
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    ExpectMatrixNear(child.ParentWorldMatrix(), identity, 0, "dead parent");
}

TEST(ObjPose, GettersWithoutAModelKeepTheirCacheAndReservedSlotsWriteNothing)
{
    BarePose p;
    D3DXVECTOR3 v(9, 9, 9);
    p.GetPos(&v);
    EXPECT_EQ(v, D3DXVECTOR3(0, 0, 0));
    EXPECT_FALSE(p.posValid) << "nothing to read the position from";
    D3DXVECTOR3 r(4, 5, 6);
    EXPECT_EQ(p.GetReservedA(&r), &r);
    EXPECT_EQ(r, D3DXVECTOR3(4, 5, 6));
    EXPECT_EQ(p.FindBone("any"), -1) << "no skinned model";
    EXPECT_EQ(p.GetParent(1, 2), nullptr);
}

// Random rotations, and the same with elements pushed a rounding step past
// one, convert to finite angles whose rotation is the matrix again.
TEST(ObjPose, RandomRotationsAndElementsRoundedPastOneGiveFiniteAnglesThatRecompose)
{
    std::mt19937 rng(150);
    std::normal_distribution<float> n(0, 1);
    std::uniform_int_distribution<int> pick(0, 3);
    int worst = 0;
    for (int i = 0; i < 100000; ++i)
    {
        D3DXQUATERNION q(n(rng), n(rng), n(rng), n(rng));
        D3DXQuaternionNormalize(&q, &q);
        D3DXMATRIX m;
        D3DXMatrixRotationQuaternion(&m, &q);
        if (pick(rng) == 0)
        {
            // Straight up or down, with the element a hair past one.
            const float s = (i & 1) ? 1.0f : -1.0f;
            // _32 is minus the sine of the pitch, so -s times a quarter turn gives it the sign of
            // s. The next line then sets its size to about 1.0000001, where an arcsine without a
            // clamp gives NaN.
            D3DXMatrixRotationYawPitchRoll(&m, n(rng), -s * 1.5707964f, n(rng));
            m._32 = s * std::nextafter(1.0f, 2.0f);
        }
        const D3DXVECTOR3 a = PoseMath::MatrixToAngles(PoseMath::NormalizedAxes(m));
        ASSERT_TRUE(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z)) << i;
        const D3DXMATRIX back = YawPitchRoll(a.y, a.x, a.z);
        // Compared with the normalised axes and not with m, whose _32 may lie past one.
        const D3DXMATRIX want = PoseMath::NormalizedAxes(m);
        float err = 0;
        for (int k = 0; k < 16; ++k)
            err = std::max(err, std::fabs((&back._11)[k] - (&want._11)[k]));
        // Each rotation more than 1e-5 off is counted, but only the first four are reported, so a
        // broad break does not flood the output.
        if (err > 1e-5f && ++worst < 5)
            ADD_FAILURE() << "rotation " << i << " recomposes " << err << " away";
    }
    EXPECT_EQ(worst, 0);
}
} // namespace
