// The game's particle location controllers: their shared counting (own,
// atomic, or the outer object's), no interfaces and no properties, and where
// each one emits: a fixed point, a movable, a bone moved in its own frame,
// a random point between two bones.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "d3dx9math.h"
#include "k3dbladestrip.h"
#include "effect/particlelocctrl.h"
#include "gamestatic/gamestatic.h"
#include "lm3danictrl.h"
#include "lm3dmovabletest.h"
#include "lm3dskinfiles.h"
#include "lm3dskinmodel.h"
#include "window.h"

namespace
{
// Counts its own destruction.
class ProbedCtrl : public Pos_ParticleLocationCtrl
{
public:
    explicit ProbedCtrl(int* destroyed)
        : Pos_ParticleLocationCtrl(K3Vector3(1, 2, 3)), m_pDestroyed(destroyed)
    {
    }
    // The counter belongs to the test, so it must outlive the controller. It tells a real delete
    // from a Release that merely returns zero.
    ~ProbedCtrl() override { ++*m_pDestroyed; }

private:
    int* m_pDestroyed;
};

// An outer object with a count of its own.
class Outer : public VIUnknown
{
public:
    // Answers 7 and hands out itself, while a controller on its own answers 0 and null. A test can
    // thus tell from the result alone that the call was passed on.
    int QueryInterface(uint64_t, void** out) override
    {
        ++queries;
        if (out)
            *out = this;
        return 7;
    }
    // A plain int is enough here, since the tests use this object from one thread.
    int AddRef() override { return ++count; }
    int Release() override { return --count; }
    int count = 1;
    int queries = 0;
};

// The tolerance is absolute, one ten-thousandth per axis, so results of matrix arithmetic can be
// compared with exact-looking numbers. The label names the sample that failed.
void ExpectAt(const K3Vector3& v, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(v.x, x, 1e-4f) << what;
    EXPECT_NEAR(v.y, y, 1e-4f) << what;
    EXPECT_NEAR(v.z, z, 1e-4f) << what;
}
} // namespace

// The creator holds the first reference without calling AddRef. The count runs 1, 2, 1, 0, and the
// delete must happen at the last step, not at the one before.
TEST(ParticleLocationCtrl, ANewControllerReleasedOnceFreesItself)
{
    int destroyed = 0;
    auto* ctrl = new ProbedCtrl(&destroyed);
    EXPECT_EQ(ctrl->GetOwnCount(), 1);
    EXPECT_EQ(ctrl->AddRef(), 2);
    EXPECT_EQ(ctrl->Release(), 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(ctrl->Release(), 0);
    EXPECT_EQ(destroyed, 1);
}

TEST(ParticleLocationCtrl, AnswersNoInterfaceAndNoProperties)
{
    // One controller of each kind, the last three without a movable or model, so constructing and
    // releasing them must work with null.
    std::vector<ParticleLocationCtrlBase*> ctrls = {new Pos_ParticleLocationCtrl(K3Vector3(1, 2, 3)),
                                                    new ModelPos_ParticleLocationCtrl(nullptr),
                                                    new Bone_ParticleLocationCtrl(nullptr, "b", nullptr),
                                                    new BoneRand_ParticleLocationCtrl(nullptr, "a", "b")};
    for (ParticleLocationCtrlBase* ctrl : ctrls)
    {
        for (uint64_t iid :
             {uint64_t(0), k3d::IID_PropertyEditAble, uint64_t(~0ull), qfxMakeId(0x9f79e131, 0x8691bf52)})
        {
            // Starts as a non-null address, so finding null afterwards shows that the controller
            // wrote the pointer itself and did not just leave it alone.
            void* out = &iid;
            EXPECT_EQ(ctrl->QueryInterface(iid, &out), 0);
            EXPECT_EQ(out, nullptr);
        }
        EXPECT_EQ(ctrl->QueryInterface(1, nullptr), 0) << "no out pointer";
        EXPECT_FALSE(ctrl->CreatePropertyExtraction());
        // Zero here also shows that the queries above took no reference: the count was still the
        // creator's 1.
        EXPECT_EQ(ctrl->Release(), 0);
    }
}

// Time has no influence on this kind: neither the value given to Reset nor the one given to Update
// may move the point.
TEST(ParticleLocationCtrl, AFixedControllerSamplesItsPointBeforeAndAfterResetAndUpdate)
{
    auto* ctrl = new Pos_ParticleLocationCtrl(K3Vector3(1, 2, 3));
    ExpectAt(ctrl->Sample(), 1, 2, 3, "new");
    ctrl->Reset(5.0f);
    ExpectAt(ctrl->Sample(), 1, 2, 3, "after Reset");
    ctrl->Update(9.5f);
    ExpectAt(ctrl->Sample(), 1, 2, 3, "after Update");
    ExpectAt(ctrl->Sample(), 1, 2, 3, "again");
    ctrl->Release();
}

TEST(ParticleLocationCtrl, WithAnOuterObjectTheCountingIsTheOuterObjects)
{
    Outer outer;
    auto* ctrl = new Pos_ParticleLocationCtrl(K3Vector3(0, 0, 0));
    // From here AddRef and Release act on the outer count, which starts at 1 and goes 2, 3, 2,
    // while the controller's own count stays at the creator's 1.
    ctrl->SetOuter(&outer);
    EXPECT_EQ(ctrl->AddRef(), 2);
    EXPECT_EQ(ctrl->AddRef(), 3);
    EXPECT_EQ(ctrl->Release(), 2);
    EXPECT_EQ(ctrl->GetOwnCount(), 1) << "its own count is untouched";
    void* out = nullptr;
    EXPECT_EQ(ctrl->QueryInterface(42, &out), 7);
    EXPECT_EQ(out, &outer);
    EXPECT_EQ(outer.queries, 1);
    // Release to zero frees nothing while the outer object owns it.
    EXPECT_EQ(ctrl->Release(), 1);
    // The outer count is now 0, yet the controller must still exist, because the next lines use
    // it. Its own count of 1 was not part of this countdown.
    EXPECT_EQ(ctrl->Release(), 0);
    // Detaching puts the controller's own count back in charge. Without this the last Release
    // would go to the outer object and the controller would stay allocated.
    ctrl->SetOuter(nullptr);
    EXPECT_EQ(ctrl->GetOwnCount(), 1);
    EXPECT_EQ(ctrl->Release(), 0);
}

// Each thread takes 40000 references and gives back 20000 in the first loop and 20000 in the
// second, a net of zero. The creator's reference keeps the count at 1 or more throughout, so no
// thread can trigger the delete. A lost update would show as a final count other than 1.
TEST(ParticleLocationCtrl, ReferencesFromFourThreadsEndAtTheRightCount)
{
    int destroyed = 0;
    auto* ctrl = new ProbedCtrl(&destroyed);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                // The threads wait here until all four have been created, so that their loops
                // overlap instead of running one after another.
                while (!go.load())
                    std::this_thread::yield();
                for (int i = 0; i < 20000; ++i)
                {
                    ctrl->AddRef();
                    ctrl->AddRef();
                    ctrl->Release();
                }
                for (int i = 0; i < 20000; ++i)
                    ctrl->Release();
            });
    go = true;
    for (std::thread& t : threads)
        t.join();
    // The count is read after the joins, when no thread can still change it.
    EXPECT_EQ(ctrl->GetOwnCount(), 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(ctrl->Release(), 0);
    EXPECT_EQ(destroyed, 1);
}

namespace
{
// Gives the tests a skinned model at x = 3, frozen halfway through its bend, so that bone
// positions and axes are known numbers.
class ModelCtrls : public lm3dtest::MovableWindow
{
protected:
    void SetUp() override
    {
        // The clock is static and outlives the test. It is saved before anything changes it and
        // put back after the base has torn down, so later tests see the old value.
        saved = Window::CURTIME;
        Window::CURTIME = 5000;
        MovableWindow::SetUp();
        files.Write(4);
        model = MakeUnder<LM3D_SkinModel>("m");
        model->set_Skeleton(files.skeleton.c_str());
        model->set_SkinCount(1);
        model->set_Skin(0, files.skin.c_str(), true);
        model->set_ActPart(1, files.bend.c_str());
        // Started while the clock stands at 5000. The clock has to move on before the update
        // below, or the pose would be that of the animation's beginning.
        model->get_AniCtrl()->Start();
        model->set_Pos(K3Vector3(3, 0, 0));
        // Half the bend: the upper bone turned an eighth about z.
        Window::CURTIME += 400;
        model->update();
    }
    void TearDown() override
    {
        MovableWindow::TearDown();
        Window::CURTIME = saved;
    }
    // Reads the translation from the fourth row of the bone's matrix, where Direct3D's row-vector
    // matrices keep it.
    K3Vector3 BonePos(int bone)
    {
        const K3Matrix4* b = model->get_CurBoneMatrix(bone);
        return K3Vector3(b->_41, b->_42, b->_43);
    }

    lm3dtest::SkinFiles files;
    LM3D_SkinModel* model = nullptr;
    int64_t saved = 0;
};
} // namespace

TEST_F(ModelCtrls, TheModelControllerEmitsAtTheMovablesWorldPosition)
{
    auto* movable = MakeUnder<LM3D_Movable>("mv");
    movable->set_Pos(K3Vector3(-2, 4, 1));
    auto* ctrl = new ModelPos_ParticleLocationCtrl(movable);
    ExpectAt(ctrl->Sample(), -2, 4, 1, "the movable");
    // Moved without telling the controller: the next sample must follow, so the position has to be
    // read at each Sample and not kept from construction.
    movable->set_Pos(K3Vector3(0, 1, 0));
    ExpectAt(ctrl->Sample(), 0, 1, 0, "after it moved");
    ctrl->Release();
    auto* none = new ModelPos_ParticleLocationCtrl(nullptr);
    ExpectAt(none->Sample(), 0, 0, 0, "no movable");
    none->Release();
}

TEST_F(ModelCtrls, TheBoneControllerEmitsAtTheBoneMovedInTheBonesOwnFrame)
{
    // The joint of the upper bone sits at (3, 1, 0); the bone turned an
    // eighth about z, so its own y axis points up and to the left.
    auto* plain = new Bone_ParticleLocationCtrl(model, "upper", nullptr);
    // The name is resolved to the same index that the fixture's matrix lookups use for the upper
    // bone.
    EXPECT_EQ(plain->get_Bone(), 1);
    ExpectAt(plain->Sample(), 3, 1, 0, "the bone itself");
    // One number short of a 4x4 matrix. Had the list been used, its 1 near the end would have
    // moved the point, so the bone's plain position shows that the whole list was dropped.
    auto* fifteen = new Bone_ParticleLocationCtrl(model, "upper", "1,0,0,0,0,1,0,0,0,0,1,0,0,1,0");
    ExpectAt(fifteen->Sample(), 3, 1, 0, "fifteen numbers: the identity");
    // Sixteen numbers, row by row: no rotation, and a last row of 0,1,0,1 that moves one unit
    // along y.
    auto* up = new Bone_ParticleLocationCtrl(model, "upper", "1,0,0,0,0,1,0,0,0,0,1,0,0,1,0,1");
    const K3Matrix4* b = model->get_CurBoneMatrix(1);
    // Sine and cosine of 45 degrees, about 0.7071. The moved point is therefore near (2.293,
    // 1.707, 0); a move along the world's y axis would give (3, 2, 0).
    const float h = std::sqrt(0.5f);
    EXPECT_NEAR(b->_21, -h, 1e-4f) << "the bone's y axis";
    ExpectAt(up->Sample(), 3 - h, 1 + h, 0, "one unit along the bone's y axis, not the world's");
    auto* unknown = new Bone_ParticleLocationCtrl(model, "tail", nullptr);
    EXPECT_EQ(unknown->get_Bone(), -1);
    ExpectAt(unknown->Sample(), 0, 0, 0, "an unknown bone emits at the origin");
    auto* none = new Bone_ParticleLocationCtrl(nullptr, "upper", nullptr);
    ExpectAt(none->Sample(), 0, 0, 0, "no model");
    for (auto* c : {plain, fifteen, up, unknown, none})
        c->Release();
}

TEST_F(ModelCtrls, TheRandomControllerDrawsOnTheLineFromTheSecondBoneNeverReachingTheFirst)
{
    const K3Vector3 lower = BonePos(0), upper = BonePos(1);
    // With both ends on one bone the line has no length, so whatever fraction is drawn the point
    // must stay put.
    auto* same = new BoneRand_ParticleLocationCtrl(model, "upper", "upper");
    for (int i = 0; i < 50; ++i)
        ExpectAt(same->Sample(), upper.x, upper.y, upper.z, "the same bone twice");
    auto* single = new BoneRand_ParticleLocationCtrl(model, "upper", nullptr);
    ExpectAt(single->Sample(), upper.x, upper.y, upper.z, "no second bone: the first");

    // Lower (3, 0, 0) to upper (3, 1, 0): y is the fraction of the way.
    auto* between = new BoneRand_ParticleLocationCtrl(model, "upper", "lower");
    // A fixed seed makes the draws repeatable, so the extremes checked after the loop do not
    // depend on luck from run to run.
    CGameStatic::Srand(1234);
    // Both start at the opposite end of the range, so the first draws replace them. With 100
    // possible fractions, 5000 draws give about 50 for each, enough to meet both 0.00 and 0.99.
    float highest = 0, lowest = 1;
    for (int i = 0; i < 5000; ++i)
    {
        const K3Vector3 p = between->Sample();
        EXPECT_NEAR(p.x, lower.x, 1e-5f);
        ASSERT_LT(p.y, upper.y) << "never the first bone's exact position";
        // Zero at the lower bone and one at the upper, though the upper bone is the controller's
        // first: the draw runs from the second bone towards the first.
        const float f = (p.y - lower.y) / (upper.y - lower.y);
        EXPECT_NEAR(f * 100, std::round(f * 100), 1e-3f) << "whole hundredths";
        highest = std::max(highest, f);
        lowest = std::min(lowest, f);
    }
    EXPECT_NEAR(highest, 0.99f, 1e-4f);
    EXPECT_NEAR(lowest, 0.0f, 1e-4f);

    // The two bones are not treated alike. Without the first there is no point to emit from and
    // the origin is used, even though the second exists.
    auto* unknown = new BoneRand_ParticleLocationCtrl(model, "tail", "lower");
    ExpectAt(unknown->Sample(), 0, 0, 0, "no first bone");
    auto* half = new BoneRand_ParticleLocationCtrl(model, "upper", "tail");
    ExpectAt(half->Sample(), upper.x, upper.y, upper.z, "an unknown second bone is no second bone");
    auto* none = new BoneRand_ParticleLocationCtrl(nullptr, "upper", "lower");
    ExpectAt(none->Sample(), 0, 0, 0, "no model");
    for (auto* c : {same, single, between, unknown, half, none})
        c->Release();
}
