// Action sets on the null device: binding skeletons, what SetPart takes and
// refuses, the bone assignments and the bound box, copies, restoring, and a
// playback that allocates nothing.
#include <gtest/gtest.h>

#include "allocwatch.h"
#include "k3dtest.h"
#include "model/action.h"
#include "modelfixture.h"

using k3d::TimeTick;
using k3d::model::_ActionPart;
using k3d::model::_ActionSet;
using k3d::model::_Skeleton;
using k3dtest::BuiltDevice;
using modeltest::ActionBone;
using modeltest::ActionSpec;
using modeltest::Pose;

namespace
{
// Two chains hang from the hips: spine 1 and head 2, then thigh 3, knee 4 and foot 5, the number
// given to each bone being its parent's index. The tests rely on valid bone indexes ending at 5
// and, by default, on parts 0 and 1.
REF<_Skeleton> SixBones(k3d::_Device& device, uint32_t parts = 2)
{
    modeltest::SkeletonSpec s;
    for (uint32_t p = 0; p < parts; ++p)
        s.parts.push_back(modeltest::Part(uint8_t(p)));
    s.bones = {modeltest::Bone(u"hips", -1), modeltest::Bone(u"spine", 0), modeltest::Bone(u"head", 1),
               modeltest::Bone(u"thigh", 0), modeltest::Bone(u"knee", 3),  modeltest::Bone(u"foot", 4)};
    REF<_Skeleton> skeleton(new _Skeleton(&device));
    REF<XbcFile> doc = modeltest::ReadBack(modeltest::SkeletonFile(s));
    EXPECT_EQ(skeleton->Load(doc.get(), "six.k3ske"), 1);
    return skeleton;
}

// An action of the part moving the given bones, in a box.
REF<_ActionPart> Action(k3d::_Device& device, int32_t part, std::vector<uint32_t> bones, K3Box3 box)
{
    ActionSpec s;
    s.part = part;
    s.box = box;
    // The order of the list fixes each bone's own index inside the action. The two middle keys are
    // alike for every bone, while the first and last vary with the skeleton index: bone 3 has (0,
    // 3, 0) in its first key.
    for (uint32_t index : bones)
        s.bones.push_back(ActionBone{index,
                                     {Pose(0.1f * index, {0, float(index), 0}), Pose(0.5f, {1, 0, 0}),
                                      Pose(0.9f, {2, 0, 0}), Pose(1.3f * index, {3, 0, 0})},
                                     {}});
    REF<_ActionPart> action(new _ActionPart(&device));
    REF<XbcFile> doc = modeltest::ReadBack(modeltest::ActionFile(s));
    action->Load(doc.get(), "act");
    return action;
}

K3Box3 Box(float lo, float hi)
{
    return K3Box3{K3Vector3(lo, lo, lo), K3Vector3(hi, hi, hi)};
}

// What SetPart may change, to compare before and after a refusal.
struct SetState
{
    // Plain pointers, compared by identity; a state holds no reference to the actions.
    std::vector<_ActionPart*> actions;
    std::vector<k3d::model::BoneAssign> bones;
    std::vector<int64_t> partTimes;
    K3RadiusBox3 box;
};

SetState StateOf(const _ActionSet& set)
{
    SetState s;
    for (uint32_t p = 0; p < set.get_PartCount(); ++p)
    {
        s.actions.push_back(set.get_Part(p)->get_Action());
        s.partTimes.push_back(set.get_PartTime(p)->m_AniTime);
    }
    // No bone count is asked for: the walk ends at the first null, which get_BoneAssign returns
    // one past the last bone.
    for (uint32_t b = 0; set.get_BoneAssign(b); ++b)
        s.bones.push_back(*set.get_BoneAssign(b));
    s.box = set.get_BoundBox();
    return s;
}

bool Same(const SetState& a, const SetState& b)
{
    // The sizes must be compared first, since the loop below indexes both lists by the length of
    // a.
    if (a.actions != b.actions || a.partTimes != b.partTimes || a.bones.size() != b.bones.size())
        return false;
    for (size_t i = 0; i < a.bones.size(); ++i)
        if (!modeltest::SameBytes(a.bones[i], b.bones[i]))
            return false;
    return modeltest::SameBytes(a.box, b.box);
}
} // namespace

// A set bound to a skeleton of six bones in two parts, on the null device.
class ActionSet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test runs without a device.
        ASSERT_TRUE(d.built);
        skeleton = SixBones(d.device());
        set.set_Skeleton(skeleton);
    }

    // Members are destroyed in reverse order: the set first, then the skeleton reference, and the
    // device last. Keep this order, as the skeleton was made on that device.
    BuiltDevice d;
    REF<_Skeleton> skeleton;
    _ActionSet set;
};

TEST_F(ActionSet, SetPartRefusalsByTable)
{
    ASSERT_EQ(set.get_Skeleton(), skeleton.get());
    // Part 0 starts out filled, with a box of 1 and a time of its own. The actions built in the
    // table carry a box of 9 and are offered with another time, so a refusal that wrote even one
    // of these would show.
    ASSERT_EQ(set.SetPart(Action(d.device(), 0, {0, 1, 2}, Box(-1, 1)), TimeTick{5, 50}), 1);

    ActionSpec broken;
    broken.cut = 1;
    broken.bones = {ActionBone{0, {Pose(0, {0, 0, 0})}, {}}};
    // An object whose Load returned 0 is still a real pointer, so its row tests a different
    // refusal from the null row.
    REF<_ActionPart> unloaded(new _ActionPart(&d.device()));
    REF<XbcFile> brokenDoc = modeltest::ReadBack(modeltest::ActionFile(broken));
    EXPECT_EQ(unloaded->Load(brokenDoc.get(), "broken"), 0);

    struct Case
    {
        const char* what;
        REF<_ActionPart> action;
    };
    // The set takes parts 0 and 1 and bones 0 to 5. In {3, 6} the first bone is valid and the
    // second is not, so all indexes must be checked before one is assigned, or bone 3 would stay
    // changed. The row with seven bones has only indexes in range, with 5 given twice. 0xFFFFFFFF
    // would be -1 if read as signed, and so would slip under a signed upper limit.
    const Case cases[] = {
        {"a part index equal to the part count", Action(d.device(), 2, {3}, Box(-9, 9))},
        {"a negative part index", Action(d.device(), -1, {3}, Box(-9, 9))},
        {"a bone index past the skeleton", Action(d.device(), 1, {3, 6}, Box(-9, 9))},
        {"a bone index far past the skeleton", Action(d.device(), 1, {0xFFFFFFFFu}, Box(-9, 9))},
        {"more bones than the skeleton", Action(d.device(), 1, {0, 1, 2, 3, 4, 5, 5}, Box(-9, 9))},
        {"an action that did not load", unloaded},
        {"no action", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The state is taken anew for each row, so a change made by one row is not reported again
        // by the next.
        const SetState before = StateOf(set);
        EXPECT_EQ(set.SetPart(c.action, TimeTick{7, 70}), 0);
        EXPECT_TRUE(Same(before, StateOf(set)));
    }
    // Without a skeleton the set has no parts, so even part 0 is out of range.
    _ActionSet empty;
    EXPECT_EQ(empty.SetPart(Action(d.device(), 0, {0}, Box(-1, 1)), TimeTick{}), 0);
}

TEST_F(ActionSet, SetPartAssignsBonesAndKeepsTheOthers)
{
    ASSERT_EQ(set.get_PartCount(), 2u);
    EXPECT_TRUE(modeltest::SameBytes(*set.get_PartMatrix(1), K3Matrix4::IDENTITY));
    REF<_ActionPart> legs = Action(d.device(), 1, {5, 3, 4}, Box(-1, 1));
    ASSERT_EQ(set.SetPart(legs, TimeTick{10, 20}), 1);
    EXPECT_EQ(set.get_Part(1)->get_Action(), legs.get());
    // The second number of a TimeTick is m_CurTime, and the part takes it as its start time.
    EXPECT_EQ(set.get_PartTime(1)->m_CurTime, 20);
    EXPECT_EQ(set.get_Part(1)->get_StartTime(), 20);
    const k3d::model::BoneAssign* knee = set.get_BoneAssign(4);
    ASSERT_NE(knee, nullptr);
    EXPECT_EQ(knee->pAction, legs.get());
    // Bone 4 stands third in {5, 3, 4}, so its index inside the action is 2.
    EXPECT_EQ(knee->dwBone, 2u);
    EXPECT_EQ(knee->dwPart, 1u);
    EXPECT_EQ(set.get_BoneAssign(0)->pAction, nullptr);
    EXPECT_EQ(set.get_BoneAssign(6), nullptr);

    // The skin player's flags stay; a new action moving fewer bones leaves
    // the others as they were.
    set.get_BoneAssign(5)->wForced = 1;
    REF<_ActionPart> kick = Action(d.device(), 1, {4}, Box(-1, 1));
    ASSERT_EQ(set.SetPart(kick, TimeTick{0, 30}), 1);
    EXPECT_EQ(set.get_BoneAssign(4)->pAction, kick.get());
    EXPECT_EQ(set.get_BoneAssign(4)->dwBone, 0u);
    // Bone 5 still points at legs although part 1 now holds kick: an assignment is replaced only
    // when the new action moves that bone.
    EXPECT_EQ(set.get_BoneAssign(5)->pAction, legs.get());
    EXPECT_EQ(set.get_BoneAssign(5)->wForced, 1);

    D3DXMATRIX m;
    // The cast gives the null a type, which selects the overload taking a matrix pointer. Bone 5
    // is the last valid index, and 6 returns 0.
    EXPECT_EQ(set.GetBoneMatrix(m, 5, 0, 0, static_cast<const D3DXMATRIX*>(nullptr)), 1);
    EXPECT_EQ(set.GetBoneMatrix(m, 6, 0, 0, static_cast<const D3DXMATRIX*>(nullptr)), 0);
    EXPECT_EQ(set.GetBoneMatrix(m, 0, 0, 0, &set, 0), 1);
    EXPECT_EQ(set.CheckActBlend(&set, 0, nullptr), 1);
}

TEST_F(ActionSet, BoundBoxIsTheUnionOfThePartsBoxes)
{
    EXPECT_EQ(set.get_BoundBox().min.x, K3RadiusBox3::EMPTYBOX.min.x);
    set.SetPart(Action(d.device(), 0, {0}, K3Box3{K3Vector3(-1, 0, -2), K3Vector3(1, 3, 2)}), TimeTick{});
    set.SetPart(Action(d.device(), 1, {3}, K3Box3{K3Vector3(-4, -1, 0), K3Vector3(0, 1, 5)}), TimeTick{});
    const K3RadiusBox3& box = set.get_BoundBox();
    EXPECT_EQ(box.min.x, -4.0f);
    EXPECT_EQ(box.min.y, -1.0f);
    EXPECT_EQ(box.min.z, -2.0f);
    EXPECT_EQ(box.max.x, 1.0f);
    EXPECT_EQ(box.max.y, 3.0f);
    EXPECT_EQ(box.max.z, 5.0f);
    // The middle of -4 and 1.
    EXPECT_FLOAT_EQ(box.center.x, -1.5f);
    // The radius is half the diagonal of the union: half extents of 2.5, 2 and 3.5 come from the
    // sides 5, 4 and 7.
    EXPECT_FLOAT_EQ(box.radius, std::sqrt(2.5f * 2.5f + 2.0f * 2.0f + 3.5f * 3.5f));

    // A smaller box on part 1 shrinks the union.
    set.SetPart(Action(d.device(), 1, {3}, K3Box3{K3Vector3(0, 0, 0), K3Vector3(0.5f, 0.5f, 0.5f)}),
                TimeTick{});
    // The union has to be rebuilt from the current boxes of both parts. Growing the old one would
    // leave min.x at -4, max.z at 5 and min.y at -1.
    EXPECT_EQ(set.get_BoundBox().min.x, -1.0f);
    EXPECT_EQ(set.get_BoundBox().max.z, 2.0f);
    EXPECT_EQ(set.get_BoundBox().min.y, 0.0f);
}

TEST_F(ActionSet, SkeletonsWithoutBonesAreNoSkeleton)
{
    set.SetPart(Action(d.device(), 0, {0}, Box(-1, 1)), TimeTick{});

    // A skeleton whose file was broken has no bones.
    modeltest::SkeletonSpec broken;
    broken.bones = {modeltest::Bone(u"a", -1)};
    broken.cut = 1;
    REF<_Skeleton> none(new _Skeleton(&d.device()));
    REF<XbcFile> doc = modeltest::ReadBack(modeltest::SkeletonFile(broken));
    EXPECT_EQ(none->Load(doc.get(), "broken.k3ske"), 0);
    // The return value is the pointer passed in, even though the set does not keep a skeleton
    // without bones.
    EXPECT_EQ(set.set_Skeleton(none), none.get());
    EXPECT_EQ(set.get_Skeleton(), nullptr);
    // The action set at the start has gone together with its part.
    EXPECT_EQ(set.get_PartCount(), 0u);
    EXPECT_EQ(set.SetPart(Action(d.device(), 0, {0}, Box(-1, 1)), TimeTick{}), 0);

    // The same skeleton twice keeps the parts; another one drops them.
    set.set_Skeleton(skeleton);
    REF<_ActionPart> a = Action(d.device(), 0, {0}, Box(-1, 1));
    set.SetPart(a, TimeTick{});
    set.set_Skeleton(skeleton);
    EXPECT_EQ(set.get_Part(0)->get_Action(), a.get());
    // Three parts instead of two make the new tables tell apart from the old ones.
    REF<_Skeleton> other = SixBones(d.device(), 3);
    set.set_Skeleton(other);
    EXPECT_EQ(set.get_PartCount(), 3u);
    EXPECT_EQ(set.get_Part(0)->get_Action(), nullptr);
    EXPECT_EQ(set.set_Skeleton(nullptr), nullptr);
    EXPECT_EQ(set.get_PartCount(), 0u);
}

TEST_F(ActionSet, ASkeletonReloadedWithMoreBonesDoesNotWidenTheSet)
{
    // The same skeleton object now holds nine bones; the set's tables still
    // hold six.
    modeltest::SkeletonSpec nine;
    nine.parts = {modeltest::Part(0), modeltest::Part(1)};
    for (int i = 0; i < 9; ++i)
        nine.bones.push_back(modeltest::Bone(u"b", i - 1));
    REF<XbcFile> doc = modeltest::ReadBack(modeltest::SkeletonFile(nine));
    ASSERT_EQ(skeleton->Load(doc.get(), "nine"), 1);
    // Bone 8 is valid for the reloaded skeleton but not for the set. The check must go by the
    // set's own table size, or the assignment would be written past its end.
    EXPECT_EQ(set.SetPart(Action(d.device(), 1, {8}, Box(-1, 1)), TimeTick{}), 0);
    EXPECT_EQ(set.SetPart(Action(d.device(), 1, {5}, Box(-1, 1)), TimeTick{}), 1);
}

TEST_F(ActionSet, UpdateTimePlaysEveryPartAndCopiesPlayTheSame)
{
    REF<_ActionPart> upper = Action(d.device(), 0, {0, 1, 2}, Box(-1, 1));
    REF<_ActionPart> lower = Action(d.device(), 1, {3, 4, 5}, Box(-2, 2));
    set.SetPart(upper, TimeTick{0, 100});
    set.SetPart(lower, TimeTick{0, 200});
    *set.get_PartMatrix(1) = K3Matrix4(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1);
    // The first time number has run 100 for both parts, while the second has run 200 for part 0
    // and 100 for part 1. Both are expected on key 1, so the pose follows the first number.
    set.UpdateTime(TimeTick{100, 300});
    EXPECT_TRUE(modeltest::SameBytes(set.get_Part(0)->get_Results()[1], upper->get_Keys(1)[1]));
    EXPECT_TRUE(modeltest::SameBytes(set.get_Part(1)->get_Results()[2], lower->get_Keys(2)[1]));
    // Here the current time 300 less the start time 200 gives 100, out of a length of 300 for four
    // keys.
    EXPECT_FLOAT_EQ(set.get_Part(1)->get_Progress(), 100.0f / 300.0f);

    REF<_ActionSet> copy(new _ActionSet(set));
    EXPECT_EQ(copy->get_Skeleton(), skeleton.get());
    EXPECT_EQ(copy->get_Part(1)->get_Action(), lower.get());
    // The copy has the time given to SetPart, not the 300 of the last UpdateTime.
    EXPECT_EQ(copy->get_PartTime(1)->m_CurTime, 200);
    EXPECT_TRUE(modeltest::SameBytes(*copy->get_PartMatrix(1), *set.get_PartMatrix(1)));
    EXPECT_TRUE(modeltest::SameBytes(copy->get_BoundBox(), set.get_BoundBox()));
    copy->UpdateTime(TimeTick{100, 300});
    EXPECT_TRUE(modeltest::SameBytes(copy->get_Part(0)->get_Results()[1], set.get_Part(0)->get_Results()[1]));

    _ActionSet assigned;
    assigned = set;
    EXPECT_EQ(assigned.get_Part(0)->get_Action(), upper.get());
    // Self-assignment must not let go of the actions before taking them over again.
    assigned = assigned;
    EXPECT_EQ(assigned.get_Part(0)->get_Action(), upper.get());

    void* out = nullptr;
    EXPECT_EQ(set.QueryInterface(k3d::model::IID_ActionSet, &out), 1);
    // A successful query hands out a reference, which has to be given back by hand.
    static_cast<VIUnknown*>(out)->Release();
    EXPECT_EQ(set.QueryInterface(k3d::IID_ResInterface, &out), 1);
    static_cast<VIUnknown*>(out)->Release();
    // A refused query must also clear the pointer, which still holds the result of the query
    // before.
    EXPECT_EQ(set.QueryInterface(k3d::IID_SharedRes, &out), 0);
    EXPECT_EQ(out, nullptr);

    EXPECT_EQ(set.FinalCleanup(), 1);
    EXPECT_EQ(set.get_Skeleton(), nullptr);
    EXPECT_EQ(set.get_PartCount(), 0u);
}

TEST_F(ActionSet, RestoreObjectsBringsBackDroppedData)
{
    REF<_ActionPart> upper = Action(d.device(), 0, {0, 1, 2}, Box(-1, 1));
    set.SetPart(upper, TimeTick{});
    // The set keeps its pointers to both objects; only the data they loaded is dropped.
    upper->DeleteObjects();
    skeleton->DeleteObjects();
    // Playing a dropped action writes nothing.
    const k3d::model::BoneNode before = set.get_Part(0)->get_Results()[0];
    set.UpdateTime(TimeTick{100, 100});
    EXPECT_TRUE(modeltest::SameBytes(set.get_Part(0)->get_Results()[0], before));
    EXPECT_EQ(set.RestoreObjects(), 1);
    EXPECT_EQ(upper->get_BoneCount(), 3u);
    EXPECT_EQ(skeleton->get_BoneCount(), 6u);
    // The same time that wrote nothing before the restore now puts bone 0 on key 1.
    set.UpdateTime(TimeTick{100, 100});
    EXPECT_TRUE(modeltest::SameBytes(set.get_Part(0)->get_Results()[0], upper->get_Keys(0)[1]));
}

TEST_F(ActionSet, PlaybackAllocatesNothingOnceTheActionsAreSet)
{
    if (!modeltest::AllocWatch::Available())
        GTEST_SKIP() << "allocations are counted in sanitizer builds only";
    set.SetPart(Action(d.device(), 0, {0, 1, 2}, Box(-1, 1)), TimeTick{});
    ActionSpec v2;
    v2.version = 2;
    v2.part = 1;
    // The five key times are unevenly spaced. Each bone below gives one index per pose into this
    // list, so 0, 2 and 4 stand for the times 0, 30 and 100, and the single 3 for 60.
    v2.keyTime = modeltest::Table({0, 10, 30, 60, 100}, 100);
    v2.bones = {ActionBone{3, {Pose(0, {0, 0, 0}), Pose(1, {1, 0, 0}), Pose(2, {2, 0, 0})}, {0, 2, 4}},
                ActionBone{4, {Pose(0.5f, {0, 1, 0})}, {3}}};
    REF<_ActionPart> lower(new _ActionPart(&d.device()));
    REF<XbcFile> doc = modeltest::ReadBack(modeltest::ActionFile(v2));
    ASSERT_EQ(lower->Load(doc.get(), "v2"), 1);
    ASSERT_EQ(set.SetPart(lower, TimeTick{}), 1);

    k3d::model::_ActionPartInst& inst = *set.get_Part(0);
    // Creating the watch sets the counters to zero and starts counting on this thread, so loading
    // and SetPart must be finished by now.
    modeltest::AllocWatch watch;
    // The first time number climbs to 69993, far past the last key time of 100, so frames beyond
    // the end of the actions are covered too.
    for (int64_t frame = 0; frame < 10000; ++frame)
    {
        const TimeTick time{frame * 7, frame * 16};
        set.UpdateTime(time);
        inst.setCurTime(time);
    }
    EXPECT_EQ(watch.Count(), 0u);
}
