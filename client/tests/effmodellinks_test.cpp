// The effect model links on the null device, against the same placements
// computed here with glm (column vectors: a row-vector product A × B of the
// links is gB * gA on the same sixteen floats). Each class is made on a
// turned, scaled and moved target or on the bent skin model of the 3D tests;
// then the target moves and the bone bends on: the F links follow, the NF
// links keep the placement of the moment they were made.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "d3dx9math.h"
#include "effect/effmodellinks.h"
#include "effect/particlelocctrl.h"
#include "lm3danictrl.h"
#include "lm3dmovabletest.h"
#include "lm3dparticle.h"
#include "lm3dskinfiles.h"
#include "lm3dskinmodel.h"
#include "window.h"

namespace
{
// The sixteen floats are taken over in memory order, so a row of the row-vector form becomes a glm
// column without a transpose. The translation in _41 to _43 ends up in m[3].
glm::mat4 G(const K3Matrix4& m)
{
    return glm::make_mat4(&m._11);
}

// Rows 1..3 of the row-vector form are the columns here.
glm::mat4 NormalizedAxes(glm::mat4 m)
{
    for (int c = 0; c < 3; ++c)
    {
        glm::vec3 axis(m[c]);
        const float length = glm::length(axis);
        // An axis of length zero is left as it is; dividing by it would fill the column with NaN.
        // The links are held to the same rule in the test of the zero axis row.
        if (length > 0)
            axis /= length;
        m[c] = glm::vec4(axis, m[c][3]);
    }
    return m;
}

// Takes the place from one matrix and the turn from another. quat_cast needs a rotation without
// scale, which holds for the callers here because model and holder are placed with scale 1.
glm::mat4 Upright(const glm::vec3& at, const glm::mat4& rotationOf)
{
    const glm::quat q = glm::normalize(glm::quat_cast(glm::mat3(rotationOf)));
    return glm::translate(glm::mat4(1.0f), at) * glm::mat4_cast(q);
}

glm::mat4 Translation(const glm::mat4& m)
{
    return glm::translate(glm::mat4(1.0f), glm::vec3(m[3]));
}

glm::vec3 Position(const glm::mat4& m)
{
    return glm::vec3(m[3]);
}

// In row-vector order the left factor acts first: scale, then turn, then move, so the position is
// not scaled or turned. The pitch of 0.3 is fixed and keeps the axes off the world axes even at a
// quarter turn.
K3Matrix4 Placement(float yaw, float scale, float x, float y, float z)
{
    K3Matrix4 s, r, t, sr, out;
    D3DXMatrixScaling(&s, scale, scale, scale);
    D3DXMatrixRotationYawPitchRoll(&r, yaw, 0.3f, 0);
    D3DXMatrixTranslation(&t, x, y, z);
    D3DXMatrixMultiply(&sr, &s, &r);
    D3DXMatrixMultiply(&out, &sr, &t);
    return out;
}

void ExpectNear(const K3Matrix4& got, const glm::mat4& want, const std::string& what)
{
    const float* g = &got._11;
    const float* w = glm::value_ptr(want);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(g[i], w[i], 2e-4f) << what << ", element " << i;
}

// The limit of 1e-3 is five times the tolerance of ExpectNear. Two placements that differ by this
// measure cannot both be matched by one result, so following and staying are told apart.
bool Differs(const glm::mat4& a, const glm::mat4& b)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (std::fabs(a[c][r] - b[c][r]) > 1e-3f)
                return true;
    return false;
}

// Sixteen numbers in row order, an identity with a move of 1 along y in the last row. The blanks
// after some commas are part of what the reader has to accept.
const char* const kUpOne = "1,0,0,0, 0,1,0,0, 0,0,1,0, 0,1,0,1";

// Holds a bent skin model, a target of double size and a holder that only lends its rotation.
// Window::CURTIME drives the animation, so the test sets it by hand and puts the old value back
// afterwards.
class EffModelLinks : public lm3dtest::MovableWindow
{
protected:
    void SetUp() override
    {
        saved = Window::CURTIME;
        Window::CURTIME = 5000;
        MovableWindow::SetUp();
        files.Write(4);
        model = MakeUnder<LM3D_SkinModel>("m");
        model->set_Skeleton(files.skeleton.c_str());
        model->set_SkinCount(1);
        model->set_Skin(0, files.skin.c_str(), true);
        model->set_ActPart(1, files.bend.c_str());
        model->get_AniCtrl()->Start();
        model->set_Matrix(Placement(0.7f, 1.0f, 3, 0, 1));
        target = MakeUnder<LM3D_Movable>("t");
        target->set_Matrix(Placement(float(M_PI) / 2, 2.0f, 1, 2, 3));
        holder = MakeUnder<LM3D_Movable>("h");
        holder->set_Matrix(Placement(-1.1f, 1.0f, -4, 0, 2));
        // The offset has both a turn and a move, so a link that multiplied in another order would
        // give a different matrix.
        K3Matrix4 r, t;
        D3DXMatrixRotationX(&r, 0.5f);
        D3DXMatrixTranslation(&t, 0, 0.5f, 0.25f);
        D3DXMatrixMultiply(&offset, &r, &t);
        // The animation needs time to pass and an update before the bone matrices show the bend.
        Window::CURTIME += 200;
        model->update();
    }
    void TearDown() override
    {
        MovableWindow::TearDown();
        Window::CURTIME = saved;
    }

public:
    // The target moves and turns, the holder turns, the bone bends on.
    void MoveOn()
    {
        // Absolute placements, so calling it again moves only the clock and the animation on.
        target->set_Matrix(Placement(0.2f, 2.0f, -1, 5, 0));
        holder->set_Matrix(Placement(0.4f, 1.0f, -4, 1, 2));
        model->set_Matrix(Placement(1.3f, 1.0f, 2, 0, -1));
        Window::CURTIME += 300;
        model->update();
    }
    // Both helpers read the state at the moment of the call, which is what lets the same formula
    // give the placement before and after a move.
    glm::mat4 Bone(int index) { return G(*model->get_CurBoneMatrix(index)); }
    glm::mat4 World(LM3D_Movable* m) { return G(m->get_WorldMatrix()); }

    lm3dtest::SkinFiles files;
    LM3D_SkinModel* model = nullptr;
    LM3D_Movable* target = nullptr;
    LM3D_Movable* holder = nullptr;
    K3Matrix4 offset;
    int64_t saved = 0;
};

// One link class with its maker and the formula for its placement. The formula is evaluated when
// called, so running it before and after MoveOn yields both expected matrices.
struct LinkCase
{
    const char* name;
    bool follows;
    std::function<LM3D_ModelLink*(EffModelLinks&)> make;
    // The placement now, computed with glm.
    std::function<glm::mat4(EffModelLinks&)> want;
};
std::vector<LinkCase> Cases(const K3Matrix4& offset)
{
    using T = EffModelLinks;
    // The makers and formulas outlive this function inside the returned vector, so these two
    // matrices are captured by value.
    const glm::mat4 o = G(offset);
    const glm::mat4 up = G(effmodellink::ExtraMatrix(kUpOne));
    // Read from right to left, the glm products apply the extra matrix first, then the offset,
    // then the placement. The Weapon forms take the position from the bone but the rotation from
    // the holder; the plain NR bone forms take the rotation from the model.
    return {
        {"F_NS_NR", true, [](T& f) { return new LM3D_ModelLink_F_NS_NR(f.target, f.offset); },
         [o](T& f) { return Translation(f.World(f.target)) * o; }},
        {"F_S_R", true, [](T& f) { return new LM3D_ModelLink_F_S_R(f.target, f.offset); },
         [o](T& f) { return f.World(f.target) * o; }},
        {"F_NS_R", true, [](T& f) { return new LM3D_ModelLink_F_NS_R(f.target, f.offset); },
         [o](T& f) { return NormalizedAxes(f.World(f.target)) * o; }},
        {"NF_NS_R", false, [](T& f) { return new LM3D_ModelLink_NF_NS_R(f.target, f.offset); },
         [o](T& f) { return NormalizedAxes(f.World(f.target)) * o; }},
        {"Bone_F_NS_R", true,
         [](T& f) { return new LM3D_ModelLink_Bone_F_NS_R(f.model, "upper", f.offset, kUpOne); },
         [o, up](T& f) { return NormalizedAxes(f.Bone(1)) * o * up; }},
        {"Bone_NF_NS_R", false,
         [](T& f) { return new LM3D_ModelLink_Bone_NF_NS_R(f.model, "upper", f.offset, kUpOne); },
         [o, up](T& f) { return NormalizedAxes(f.Bone(1)) * o * up; }},
        {"Bone_F_NS_NR", true,
         [](T& f) { return new LM3D_ModelLink_Bone_F_NS_NR(f.model, "upper", f.offset, kUpOne); },
         [o, up](T& f) { return Upright(Position(f.Bone(1)), f.World(f.model)) * o * up; }},
        {"Bone_NF_NS_NR", false,
         [](T& f) { return new LM3D_ModelLink_Bone_NF_NS_NR(f.model, "upper", f.offset, kUpOne); },
         [o, up](T& f) { return Upright(Position(f.Bone(1)), f.World(f.model)) * o * up; }},
        {"Bone_Weapon_F_NS_NR", true,
         [](T& f)
         { return new LM3D_ModelLink_Bone_Weapon_F_NS_NR(f.model, "upper", f.offset, f.holder, kUpOne); },
         [o, up](T& f) { return Upright(Position(f.Bone(1)), f.World(f.holder)) * o * up; }},
        {"Bone_Weapon_NF_NS_NR", false,
         [](T& f)
         { return new LM3D_ModelLink_Bone_Weapon_NF_NS_NR(f.model, "upper", f.offset, f.holder, kUpOne); },
         [o, up](T& f) { return Upright(Position(f.Bone(1)), f.World(f.holder)) * o * up; }},
    };
}
} // namespace

TEST_F(EffModelLinks, EachLinkPlacesAsItsNameSaysAndTheFLinksFollowWhileTheNFLinksStay)
{
    for (const LinkCase& c : Cases(offset))
    {
        // Every case starts from the same moment.
        target->set_Matrix(Placement(float(M_PI) / 2, 2.0f, 1, 2, 3));
        holder->set_Matrix(Placement(-1.1f, 1.0f, -4, 0, 2));
        model->set_Matrix(Placement(0.7f, 1.0f, 3, 0, 1));
        // Restarting the animation and giving it the same 200 puts the bone back where it was,
        // since the previous case ended with MoveOn.
        model->get_AniCtrl()->Start();
        Window::CURTIME += 200;
        model->update();

        // Has to be computed before MoveOn, because an NF link is compared with this matrix again
        // after the move.
        const glm::mat4 before = c.want(*this);
        script::VREFT<LM3D_ModelLink> link(c.make(*this));
        ExpectNear(link->GetMatrix(), before, std::string(c.name) + " when made");
        MoveOn();
        const glm::mat4 after = c.want(*this);
        // If nothing had moved, a frozen link and a following one would look the same and the
        // check below would prove nothing.
        ASSERT_TRUE(Differs(before, after)) << c.name << ": the move must change the placement";
        ExpectNear(link->GetMatrix(), c.follows ? after : before, std::string(c.name) + " after the move");
        // The constant identity is the answer of a link without a target, so a link with one must
        // answer from a matrix of its own.
        EXPECT_NE(&link->GetMatrix(), &K3Matrix4::IDENTITY) << c.name;
    }
}

TEST_F(EffModelLinks, ATurnedDoubledTargetGivesAPureTranslationWithoutScaleAndUnitAxesWithRotation)
{
    // Turned a quarter about y, twice the size, at (1, 2, 3).
    target->set_Matrix(Placement(float(M_PI) / 2, 2.0f, 1, 2, 3));
    script::VREFT<LM3D_ModelLink> position(new LM3D_ModelLink_F_NS_NR(target, K3Matrix4::IDENTITY));
    const K3Matrix4& p = position->GetMatrix();
    ExpectNear(p, glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)), "position only");

    script::VREFT<LM3D_ModelLink> turned(new LM3D_ModelLink_F_NS_R(target, K3Matrix4::IDENTITY));
    const K3Matrix4& r = turned->GetMatrix();
    for (int row = 0; row < 3; ++row)
        EXPECT_NEAR(
            std::sqrt(r.m[row][0] * r.m[row][0] + r.m[row][1] * r.m[row][1] + r.m[row][2] * r.m[row][2]),
            1.0f, 1e-5f)
            << "axis " << row;
    // After the quarter turn the z axis points along x, lowered by the pitch of 0.3, so its x part
    // is cos(0.3), about 0.955. The link that keeps the scale gives twice that, about 1.911.
    EXPECT_NEAR(r._31, std::cos(0.3f), 1e-4f) << "z now points along x";
    EXPECT_NEAR(r._41, 1.0f, 1e-5f);

    script::VREFT<LM3D_ModelLink> whole(new LM3D_ModelLink_F_S_R(target, K3Matrix4::IDENTITY));
    EXPECT_NEAR(whole->GetMatrix()._31, 2.0f * std::cos(0.3f), 1e-4f) << "scale kept";
}

// A target whose second axis is all zero has no direction to normalize there. The row must stay
// zero and the other axes must still come out with length one.
TEST_F(EffModelLinks, AZeroAxisRowStaysZero)
{
    K3Matrix4 flat = Placement(0.4f, 1.0f, 1, 2, 3);
    flat._21 = flat._22 = flat._23 = 0;
    target->set_Matrix(flat);
    script::VREFT<LM3D_ModelLink> link(new LM3D_ModelLink_F_NS_R(target, K3Matrix4::IDENTITY));
    const K3Matrix4& m = link->GetMatrix();
    EXPECT_EQ(m._21, 0.0f);
    EXPECT_EQ(m._22, 0.0f);
    EXPECT_EQ(m._23, 0.0f);
    EXPECT_FALSE(std::isnan(m._11));
    EXPECT_NEAR(m._11 * m._11 + m._12 * m._12 + m._13 * m._13, 1.0f, 1e-5f);
}

// The F links hand out the shared constant itself, which is checked by address; the NF links hold
// a matrix of their own, so for them only the values are compared.
TEST_F(EffModelLinks, WithoutTargetBoneOrRotationSourceTheLinksAnswerTheIdentity)
{
    struct Missing
    {
        const char* name;
        std::function<LM3D_ModelLink*()> make;
        bool constant; // the F links answer the constant itself
    };
    // The makers capture these locals by reference, which holds because they are called only
    // inside this test.
    LM3D_SkinModel* m = model;
    LM3D_Movable* h = holder;
    const K3Matrix4 o = offset;
    const std::vector<Missing> cases = {
        {"F_NS_NR", [&] { return new LM3D_ModelLink_F_NS_NR(nullptr, o); }, true},
        {"F_S_R", [&] { return new LM3D_ModelLink_F_S_R(nullptr, o); }, true},
        {"F_NS_R", [&] { return new LM3D_ModelLink_F_NS_R(nullptr, o); }, true},
        {"Bone_F_NS_R unknown bone", [&] { return new LM3D_ModelLink_Bone_F_NS_R(m, "tail", o, nullptr); },
         true},
        {"Bone_F_NS_R no model", [&] { return new LM3D_ModelLink_Bone_F_NS_R(nullptr, "upper", o, nullptr); },
         true},
        {"Bone_F_NS_NR unknown bone", [&] { return new LM3D_ModelLink_Bone_F_NS_NR(m, "tail", o, nullptr); },
         true},
        {"Bone_F_NS_NR no name", [&] { return new LM3D_ModelLink_Bone_F_NS_NR(m, nullptr, o, nullptr); },
         true},
        {"Weapon_F no holder",
         [&] { return new LM3D_ModelLink_Bone_Weapon_F_NS_NR(m, "upper", o, nullptr, nullptr); }, true},
        {"Weapon_F unknown bone",
         [&] { return new LM3D_ModelLink_Bone_Weapon_F_NS_NR(m, "tail", o, h, nullptr); }, true},
        {"Bone_NF_NS_R unknown bone", [&] { return new LM3D_ModelLink_Bone_NF_NS_R(m, "tail", o, nullptr); },
         false},
        {"Bone_NF_NS_NR unknown bone",
         [&] { return new LM3D_ModelLink_Bone_NF_NS_NR(m, "tail", o, nullptr); }, false},
        {"Weapon_NF no holder",
         [&] { return new LM3D_ModelLink_Bone_Weapon_NF_NS_NR(m, "upper", o, nullptr, nullptr); }, false},
    };
    for (const Missing& c : cases)
    {
        script::VREFT<LM3D_ModelLink> link(c.make());
        // The second round asks again after MoveOn, so a link that began to follow something after
        // all would be noticed.
        for (int call = 0; call < 2; ++call)
        {
            const K3Matrix4& got = link->GetMatrix();
            if (c.constant)
            {
                EXPECT_EQ(&got, &K3Matrix4::IDENTITY) << c.name;
            }
            ExpectNear(got, glm::mat4(1.0f), c.name);
            MoveOn();
        }
    }
    // A frozen link without a target places at the offset itself.
    script::VREFT<LM3D_ModelLink> frozen(new LM3D_ModelLink_NF_NS_R(nullptr, offset));
    // Unlike the bone links, this one still applies its offset when the target is missing, as if
    // the target stood at the origin.
    ExpectNear(frozen->GetMatrix(), G(offset), "NF_NS_R without target");
    // The typed pointer is kept beside the reference because get_Bone is asked of the bone link
    // itself; the reference is what owns the object. An unknown bone name leaves the index at -1.
    auto* bone = new LM3D_ModelLink_Bone_F_NS_R(model, "tail", offset, nullptr);
    script::VREFT<LM3D_ModelLink> held(bone);
    EXPECT_EQ(bone->get_Bone(), -1);
}

TEST_F(EffModelLinks, AnExtraTextOfOtherThanSixteenNumbersIsTheIdentity)
{
    const glm::mat4 o = G(offset);
    // The first two texts have fifteen and seventeen numbers and otherwise look like a valid move
    // along y. The expected matrix has no such move, so a text of the wrong length is dropped
    // whole and not read in part.
    for (const char* text : {"1,0,0,0,0,1,0,0,0,0,1,0,0,1,0", "1,0,0,0,0,1,0,0,0,0,1,0,0,1,0,1,7", "", "x"})
    {
        script::VREFT<LM3D_ModelLink> link(new LM3D_ModelLink_Bone_F_NS_R(model, "upper", offset, text));
        ExpectNear(link->GetMatrix(), NormalizedAxes(Bone(1)) * o, text);
    }
    // Runs of commas count as one; pieces that are no number read 0.
    const K3Matrix4 m = effmodellink::ExtraMatrix("2,,0,0,0, 0,1,0,0,0,0,1,0,5,6,7,1");
    // With the double comma counted once the text has exactly sixteen pieces, and the thirteenth
    // and fifteenth land in _41 and _43. Counted as an empty piece it would make seventeen, and
    // _11 would be 1 from the identity.
    EXPECT_EQ(m._11, 2.0f);
    EXPECT_EQ(m._41, 5.0f);
    EXPECT_EQ(m._43, 7.0f);
    // The zero shows that the text was accepted with "a" read as 0, since a refused text would
    // give 1 here.
    EXPECT_EQ(effmodellink::ExtraMatrix("a,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1")._11, 0.0f);
}

TEST_F(EffModelLinks, TheParticleLinkFollowsTheEmissionPointAndKeepsTheLastWithoutOne)
{
    auto* particle = MakeUnder<LM3D_Particle>("p");
    script::VREFT<LM3D_ModelLink> link(new LM3D_ModelLink_Particle(particle));
    ExpectNear(link->GetMatrix(), glm::mat4(1.0f), "no control yet");
    auto* at = new Pos_ParticleLocationCtrl(K3Vector3(4, 5, 6));
    particle->set_Location(at);
    // The particle holds its own reference after set_Location, so the test gives up the one it got
    // from new.
    at->Release();
    ExpectNear(link->GetMatrix(), glm::translate(glm::mat4(1.0f), glm::vec3(4, 5, 6)), "the control's point");
    particle->set_Location(nullptr);
    // Taking the control away does not send the link back to the identity; it stays at the last
    // point it saw.
    ExpectNear(link->GetMatrix(), glm::translate(glm::mat4(1.0f), glm::vec3(4, 5, 6)), "kept");

    script::VREFT<LM3D_ModelLink> fixed(new LM3D_ModelLink_Pos(K3Vector3(-1, 2, -3)));
    ExpectNear(fixed->GetMatrix(), glm::translate(glm::mat4(1.0f), glm::vec3(-1, 2, -3)), "a position");
}

TEST_F(EffModelLinks, ALinkKeepsItsTargetUntilItGoes)
{
    // Reports its own destruction through a flag that lives outside the object, so the flag can
    // still be read afterwards.
    struct Tracked : LM3D_Movable
    {
        bool* gone;
        explicit Tracked(bool* g = nullptr) : gone(g) {}
        ~Tracked() override
        {
            if (gone)
                *gone = true;
        }
    };
    bool gone = false;
    script::VREFT<Tracked> t(new Tracked(&gone));
    t->OnCreat();
    script::VREFT<LM3D_ModelLink> link(new LM3D_ModelLink_F_S_R(t.get(), K3Matrix4::IDENTITY));
    t->del();
    // After del and this line the link holds the last reference, so the target must still exist;
    // dropping the link is what destroys it.
    t = nullptr;
    EXPECT_FALSE(gone);
    link = nullptr;
    EXPECT_TRUE(gone);
}
