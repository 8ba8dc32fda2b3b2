// The model pose over a skinned model on the null device, with the
// two-bone skeleton and bending action the 3D tests write: the script
// methods, the reports to the user data, bone matrices now and back in
// time at the state machine's action speed, and the model bound or not.
#include <gtest/gtest.h>

#include <cmath>

#include "body/objectpose.h"
#include "fsminterface.h"
#include "lm3danictrl.h"
#include "lm3dconvert.h"
#include "lm3dmovabletest.h"
#include "lm3dskinfiles.h"
#include "lm3dskinmodel.h"
#include "userdtmgrinterface.h"
#include "window.h"

namespace
{
// User data that keeps every report and may refuse them.
class TestSink : public Item, public userdtmgrinterface
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        // For another id the method returns 0 before out is touched, so a caller must look at the
        // result and not at the pointer.
        if (id != userdtmgrinterface::kId)
            return 0;
        *out = static_cast<userdtmgrinterface*>(this);
        return 1;
    }
    bool SetRolePos(float x, float y, float z) override
    {
        // The report is kept before the answer is given, so a refused report is counted like an
        // accepted one. The refusal part of the sink test rests on this.
        positions.push_back(D3DXVECTOR3(x, y, z));
        return accept;
    }
    bool SetRoleRote(float a, float b, float c) override
    {
        angles.push_back(D3DXVECTOR3(a, b, c));
        return accept;
    }
    std::vector<D3DXVECTOR3> positions, angles;
    bool accept = true;
};

// A state machine running its actions at a speed.
class TestFsm : public Item, public FsmInterface
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id != FsmInterface::kId)
            return 0;
        *out = static_cast<FsmInterface*>(this);
        return 1;
    }
    // This is the number the pose takes as its time scale: with speed at 2, GetTimeScale answers
    // 2.
    float GetActBlend() override { return speed; }
    void SyncPosIp(float, float, float) override {}
    void SyncPosEx(const float*, float, float, float) override {}
    void SendAIEvent(const char*) override {}
    void ClearPosUpOff() override {}
    void ClearPosPlanOff() override {}
    int IFSM_GetNexAct(int) override { return -1; }
    void SetStateParamF(float) override {}
    void Reserved28() override {}
    void Reserved29() override {}
    void SetStateValueD(uint8_t) override {}
    float speed = 1.0f;
};

// Fixture with a skinned model known to scripts as "m" and a pose known as "p", not yet bound to
// each other. Each test binds them with setmodel when it needs to, so the unbound case can be
// tested too.
class ModelPoses : public lm3dtest::MovableWindow
{
protected:
    void SetUp() override
    {
        // The clock is one global for the whole process, so its value is saved before it is set to
        // a fixed start and put back in TearDown.
        saved = Window::CURTIME;
        Window::CURTIME = 10000;
        MovableWindow::SetUp();
        files.Write(4);
        skin = MakeUnder<LM3D_SkinModel>("m");
        skin->set_Skeleton(files.skeleton.c_str());
        skin->set_SkinCount(1);
        skin->set_Skin(0, files.skin.c_str(), true);
        skin->set_ActPart(1, files.bend.c_str());
        pose = MakeUnder<ObjectPose>("p");
    }
    void TearDown() override
    {
        // The base is torn down while the test's clock still stands; the saved time comes back
        // last.
        MovableWindow::TearDown();
        Window::CURTIME = saved;
    }
    // The control half way through the bend.
    void Advance(int ms)
    {
        // The control starts before the clock moves, so the ms that follow count as played time
        // when update reads the clock.
        skin->get_AniCtrl()->Start();
        Window::CURTIME += ms;
        skin->update();
    }
    static bool Same(const D3DXMATRIX& a, const D3DXMATRIX& b)
    {
        // Walks the sixteen floats in a row from _11, each allowed to differ by 1e-5.
        for (int i = 0; i < 16; ++i)
            if (std::fabs((&a._11)[i] - (&b._11)[i]) > 1e-5f)
                return false;
        return true;
    }

    lm3dtest::SkinFiles files;
    LM3D_SkinModel* skin = nullptr;
    ObjectPose* pose = nullptr;
    int64_t saved = 0;
};

TEST_F(ModelPoses, RotateTakesDegreesInPitchYawRollOrder)
{
    Run("p.rotate(0, 90, 0);");
    EXPECT_FLOAT_EQ(pose->yprCache.x, 0);
    // 90 degrees are pi / 2 = 1.5707964, so the cache holds radians although scripts speak
    // degrees.
    EXPECT_NEAR(pose->yprCache.y, 1.5707964f, 1e-6f);
    EXPECT_FLOAT_EQ(pose->yprCache.z, 0);
    // Assigning text to the method's name goes the same way as a call: 10 degrees become
    // 0.17453292.
    Run("p.rotate = \"10,0,0\";");
    EXPECT_NEAR(pose->yprCache.x, 0.17453292f, 1e-6f) << "the property write";
}

TEST_F(ModelPoses, TheSinkHearsPositionsBeyondAThousandthAndAnglesOnAnyChange)
{
    TestSink* sink = MakeUnder<TestSink>("sink");
    Run("p.setdbrw(sink);");
    ASSERT_EQ(pose->poseSink, static_cast<userdtmgrinterface*>(sink));
    struct Row
    {
        float x;
        size_t reports;
    } rows[] = {{1.0f, 1}, {1.0005f, 1}, {1.002f, 2}};
    for (const Row& r : rows)
    {
        // The step from 1 to 1.0005 is half a thousandth and stays silent, while 1.002 is past the
        // limit and makes the second report. to_string writes six decimals, so the small step
        // survives the trip through the script text.
        Run(("p.pos(" + std::to_string(r.x) + ", 2, 3);").c_str());
        EXPECT_EQ(sink->positions.size(), r.reports) << r.x;
    }
    EXPECT_FLOAT_EQ(sink->positions.back().x, 1.002f);
    Run("p.rotate(0, 1, 0);");
    // How many reports one rotate makes is left open. The count is taken here so that the update
    // below can be shown to add none.
    const size_t angles = sink->angles.size();
    EXPECT_GE(angles, 1u);
    EXPECT_NEAR(sink->angles.back().y, 0.017453292f, 1e-7f);
    pose->OnUpdate(0);
    EXPECT_EQ(sink->angles.size(), angles) << "nothing changed";

    // A sink that refuses hears the same again at every update.
    sink->accept = false;
    Run("p.pos(5, 2, 3);");
    // Counted after the first refused report, so the two updates below must add exactly one each.
    const size_t refused = sink->positions.size();
    pose->OnUpdate(0);
    pose->OnUpdate(0);
    EXPECT_EQ(sink->positions.size(), refused + 2);
    EXPECT_FLOAT_EQ(sink->positions.back().x, 5);

    // Anything else clears the sink; a deleted sink is forgotten.
    Run("p.setdbrw(m);");
    // The model does not offer the user data interface, so handing it over empties the pointer and
    // does not keep the earlier sink.
    EXPECT_EQ(pose->poseSink, nullptr);
    Run("p.setdbrw(sink);");
    sink->del();
    // After the deletion this call has a new position to report, so the pose has to notice here
    // that its sink is gone.
    Run("p.pos(9, 2, 3);");
    EXPECT_EQ(pose->poseSink, nullptr);
}

TEST_F(ModelPoses, BoneMatricesNowAndBackInTimeAtTheActionSpeed)
{
    // The second argument decides how the model is bound: "s" makes it the skinned model, while
    // "x" further down binds it as a movable alone.
    Run("p.setmodel(m, \"s\");");
    Advance(400);
    D3DXMATRIX out;
    EXPECT_FALSE(pose->GetBoneMatrixAt(1, 5, &out)) << "no future";
    // Bone -1 stands for no bone and gives the identity, whatever the time.
    ASSERT_TRUE(pose->GetBoneMatrixAt(-1, -100, &out));
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_TRUE(Same(out, identity));
    ASSERT_TRUE(pose->GetBoneMatrixAt(1, 0, &out));
    EXPECT_TRUE(Same(out, *skin->get_CurBoneMatrixRel(1)));

    // The state machine runs at 2: 100 back is 50 units of the control.
    TestFsm* fsm = MakeUnder<TestFsm>();
    // The pose is never handed this item; once it is named, the pose's time scale reads its speed.
    fsm->setName("FSM");
    fsm->speed = 2.0f;
    EXPECT_FLOAT_EQ(pose->GetTimeScale(), 2.0f);
    const int at = skin->get_AniCtrl()->get_Position();
    // Keeps at - 100 below from going negative, which would spoil the comparison.
    ASSERT_GE(at, 100);
    ASSERT_TRUE(pose->GetBoneMatrixAt(1, -100, &out));
    // Both matrices are copied out of the returned pointers, so the second query cannot change the
    // first result. With speed 2 an offset of -100 becomes -50, hence at - 50.
    const D3DXMATRIX half = *skin->get_BoneMatrix(1, int64_t(at - 50));
    const D3DXMATRIX full = *skin->get_BoneMatrix(1, int64_t(at - 100));
    EXPECT_TRUE(Same(out, half));
    // Were the two equal, the check above would pass even if the speed were ignored.
    EXPECT_FALSE(Same(half, full)) << "the bend differs between the two";
    // Far back stops at the start.
    ASSERT_TRUE(pose->GetBoneMatrixAt(1, -100000, &out));
    // -100000 at speed 2 is 50000 units back, far before the start, and is held at position 0.
    EXPECT_TRUE(Same(out, *skin->get_BoneMatrix(1, int64_t(0))));
    // Looking back must leave the control's own position alone.
    EXPECT_EQ(pose->GetAnimPosition(), at);

    // Without a skinned model nothing answers.
    Run("p.setmodel(m, \"x\");");
    EXPECT_EQ(pose->skinModel, nullptr);
    EXPECT_EQ(pose->movable, static_cast<LM3D_Movable*>(skin));
    // Even bone -1, which gave the identity while a skinned model was bound, now fails.
    EXPECT_FALSE(pose->GetBoneMatrixAt(-1, -100, &out));
    EXPECT_FALSE(pose->GetBoneMatrixAt(1, 0, &out));
    EXPECT_EQ(pose->GetAnimPosition(), 0);
}

TEST_F(ModelPoses, FindBoneAnswersTheSkeletonsIndexOrWhyNot)
{
    EXPECT_EQ(pose->FindBone("upper"), -1) << "no skinned model";
    Run("p.setmodel(m, \"s\");");
    // The answer is the bone's index in the skeleton, the same 1 the other tests pass for the
    // upper bone.
    EXPECT_EQ(pose->FindBone("upper"), 1);
    EXPECT_EQ(pose->FindBone("lower"), 0);
    LM3D_SkinModel* bare = MakeUnder<LM3D_SkinModel>("bare");
    Run("p.setmodel(bare, \"s\");");
    EXPECT_EQ(pose->FindBone("upper"), -2) << "no skeleton";
    Run("p.setmodel(5, \"s\");");
    // The failed call leaves the earlier binding in place, so callers cannot use a wrong argument
    // to unbind a model.
    EXPECT_EQ(pose->skinModel, bare) << "not a model: nothing changes";
}

TEST_F(ModelPoses, EveryUpdatePushesThePoseIntoTheModel)
{
    // With unit scale and no rotation the world matrix is a pure translation, so its fourth row
    // shows the position directly.
    Run("p.setmodel(m, \"s\"); p.scale(1, 1, 1); p.rotate(0, 0, 0); p.pos(4, 0, 2);");
    pose->OnUpdate(0);
    const K3Matrix4& w = skin->get_WorldMatrix();
    EXPECT_NEAR(w._41, 4, 1e-5f);
    EXPECT_NEAR(w._43, 2, 1e-5f);
    Run("v = p.GetPos();");
    D3DVECTOR v{};
    // Stops here if the conversion fails, since v would still hold its zeros.
    ASSERT_TRUE(_FromScriptObject(Var("v").get(), v));
    EXPECT_FLOAT_EQ(v.x, 4);
    // The upper bone's world matrix through the pose: on the moved model.
    D3DXMATRIX bone;
    pose->GetBoneWorldMatrix(&bone, 1, -1);
    EXPECT_NEAR(bone._41, 4, 1e-4f);
    // The pose stands at height 0 and the upper bone's joint one unit above it, which gives 1.
    EXPECT_NEAR(bone._42, 1, 1e-4f);
}

TEST_F(ModelPoses, ANamedPoseIsItsParentsThirdChildAndMember)
{
    Run("p.name(\"BodyPose\");");
    EXPECT_STREQ(pose->getName(), "BodyPose");
    // Naming also stores the pose in its parent under that name, as the same object and not a
    // copy.
    EXPECT_EQ(parent->getOwnVar("BodyPose").get(), static_cast<script::ScriptObject*>(pose));
    void* itf = nullptr;
    ASSERT_TRUE(pose->QueryInterface2(IID_IObjPoseMgr, &itf));
    EXPECT_EQ(itf, static_cast<IObjPoseMgr*>(pose));
    ASSERT_TRUE(pose->QueryInterface2(IID_IBeRefObject, &itf));
    EXPECT_EQ(itf, static_cast<IBeRefObject*>(pose));
    // Its own address is a value no query would write, so a stray write, even of null, would show
    // below.
    itf = &itf;
    EXPECT_FALSE(pose->QueryInterface2(FsmInterface::kId, &itf));
    EXPECT_EQ(itf, &itf) << "not written";
}

TEST_F(ModelPoses, APoseAttachedToAnotherFollowsItsBone)
{
    ObjectPose* hand = MakeUnder<ObjectPose>("hand");
    Run("p.setmodel(m, \"s\"); p.scale(1, 1, 1); p.rotate(0, 0, 0); p.pos(4, 0, 0); hand.attachto(p, "
        "\"upper\");");
    pose->OnUpdate(0);
    D3DXMATRIX w;
    // The hand was given no position of its own, so its matrix shows the parent pose's 4 along x
    // plus the joint's height of 1.
    hand->GetWorldMatrix(&w);
    EXPECT_NEAR(w._41, 4, 1e-4f);
    EXPECT_NEAR(w._42, 1, 1e-4f) << "on the upper bone's joint";
    Run("hand.attachto(m, \"upper\");");
    // A failed attach does not fall back to the earlier parent: the link to p is dropped as well.
    EXPECT_FALSE(hand->ParentAlive()) << "not a pose: detached";
}
} // namespace
