// Actions on the null device: loading both versions with their checks,
// the playback of an instance in both versions, the matrix forms, saving,
// and the resource sizes.
#include <gtest/gtest.h>

#include <cmath>

#include "allocwatch.h"
#include "k3dconfig.h"
#include "k3dtest.h"
#include "model/action.h"
#include "modelfixture.h"

using k3d::TimeTick;
using k3d::model::_ActionPart;
using k3d::model::_ActionPartInst;
using k3d::model::BoneNode;
using k3dtest::BuiltDevice;
using modeltest::ActionBone;
using modeltest::ActionSpec;
using modeltest::Pose;

namespace
{
// Returns the action even when loading fails, so that callers can check what a refused file leaves
// behind. A result of -1 means that the file could not be read back and Load was never called,
// which differs from the 0 of a refusal.
REF<_ActionPart> LoadAction(k3d::_Device& device, const modeltest::Bytes& file, int* result = nullptr)
{
    REF<_ActionPart> action(new _ActionPart(&device));
    REF<XbcFile> doc = modeltest::ReadBack(file);
    EXPECT_TRUE(doc);
    const int r = doc ? action->Load(doc.get(), "run.k3act") : -1;
    if (result)
        *result = r;
    return action;
}

// Two bones over four keys at 0, 100, 200, 300.
ActionSpec Version1()
{
    // The bones have the indices 3 and 1, neither ascending nor without gaps. This separates
    // results ordered as in the file from results placed by bone index.
    ActionSpec s;
    s.bones = {ActionBone{3,
                          {Pose(0.0f, {0, 0, 0}), Pose(0.4f, {1, 0, 0}, {1, 2, 1}, 1), Pose(0.9f, {2, 1, 0}),
                           Pose(1.5f, {3, 1, 1})},
                          {}},
               ActionBone{1,
                          {Pose(-0.2f, {0, 5, 0}), Pose(0.1f, {0, 6, 0}), Pose(0.3f, {0, 7, 0}, {2, 2, 2}),
                           Pose(0.6f, {0, 8, 1})},
                          {}}};
    return s;
}

// Eleven keys at uneven times; bone 0 keeps keys 0 and 10, bone 1 keeps
// one key only, bone 2 keeps 0, 4 and 10.
ActionSpec Version2()
{
    ActionSpec s;
    s.version = 2;
    // The uneven times make a weight by time differ from one by key number. Key 5 lies at 55 of
    // 200, a weight of 0.275 between keys 0 and 10, where the key numbers would give 0.5.
    s.keyTime = modeltest::Table({0, 5, 20, 30, 50, 55, 90, 100, 130, 150, 200}, 200);
    // The last list of each bone names the keys its stored records belong to. The bone with a
    // single record has number 6, so with one record it need be neither the first key nor the
    // last.
    s.bones = {
        ActionBone{0, {Pose(0.0f, {0, 0, 0}), Pose(1.2f, {4, 2, 0}, {2, 1, 1})}, {0, 10}},
        ActionBone{2, {Pose(0.7f, {1, 1, 1}, {3, 3, 3})}, {6}},
        ActionBone{1, {Pose(0.1f, {0, 1, 0}), Pose(0.8f, {1, 1, 0}), Pose(0.2f, {5, 0, 0})}, {0, 4, 10}}};
    return s;
}

void Drop(XbcFileWrite& w, const char* name)
{
    // Erases the entry straight from the writer's table, so that a file lacking exactly one
    // required value can be written.
    w.m_values.erase(qfx_singlebyte::XString(name));
}

BoneNode Blend(const BoneNode& a, const BoneNode& b, float t)
{
    // The expected result for a blend. Matrix A has to be built after the pose is blended, since
    // it is made from that pose; matrix B is not touched and keeps the default.
    BoneNode out = k3d::model::DefaultBoneNode();
    k3d::model::SlerpPose(out, a, b, t);
    k3d::model::BuildMatrixA(out);
    return out;
}

void ExpectPose(const BoneNode& got, const BoneNode& want)
{
    // Compares within tolerances, as the blended values are computed. Positions get ten times the
    // tolerance of rotation and scale. Records that should be copied unchanged are compared with
    // SameBytes instead.
    EXPECT_NEAR(got.Rotation.x, want.Rotation.x, 1e-6f);
    EXPECT_NEAR(got.Rotation.y, want.Rotation.y, 1e-6f);
    EXPECT_NEAR(got.Rotation.z, want.Rotation.z, 1e-6f);
    EXPECT_NEAR(got.Rotation.w, want.Rotation.w, 1e-6f);
    EXPECT_NEAR(got.Position.x, want.Position.x, 1e-5f);
    EXPECT_NEAR(got.Position.y, want.Position.y, 1e-5f);
    EXPECT_NEAR(got.Position.z, want.Position.z, 1e-5f);
    EXPECT_NEAR(got.Scale.x, want.Scale.x, 1e-6f);
    EXPECT_NEAR(got.Scale.y, want.Scale.y, 1e-6f);
    modeltest::ExpectNear(got.MatrixA, want.MatrixA);
}

std::vector<BoneNode> PlayAt(_ActionPart* action, int64_t time, float* progress = nullptr)
{
    // A new instance for every call, so no earlier time influences the result. Both clock members
    // advance by the given time from the start {0, 1000}, so 125 asks for the pose 125 ticks into
    // the action.
    _ActionPartInst inst;
    inst.SetActionPart(action, TimeTick{0, 1000});
    inst.setCurTime(TimeTick{time, 1000 + time});
    if (progress)
        *progress = inst.get_Progress();
    // The results belong to the instance, which ends with this function, so they are copied out.
    return std::vector<BoneNode>(inst.get_Results(), inst.get_Results() + inst.get_ResultCount());
}
} // namespace

TEST(Action, LoaderCasesByTable)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    // The two helpers start from a valid description and change one thing in it. A refusal can
    // then be put down to that change.
    auto v1 = [](auto change)
    {
        ActionSpec s = Version1();
        change(s);
        return modeltest::ActionFile(s);
    };
    auto v2 = [](auto change)
    {
        ActionSpec s = Version2();
        change(s);
        return modeltest::ActionFile(s);
    };
    // Writes the smallest document that loads, with no bones and so no key data. The case "no
    // bones" loads it unchanged, which shows that the refusals below come from the one entry taken
    // out or altered.
    auto rewrite = [](auto change)
    {
        XbcFileWrite w;
        w.SetMagic(modeltest::MagicOf("KMS ACTP"));
        w.SetValueI("Version", 1);
        w.SetValueData("BoundBox", K3Box3{K3Vector3(0, 0, 0), K3Vector3(1, 1, 1)});
        w.SetValueI("PartIndex", 0);
        w.SetValueDW("BoneCount", 0);
        modeltest::PutKeyTime(w.AddNode("KeyTime"), modeltest::Table({0, 10}, 10));
        change(w);
        return modeltest::FileBytes(w);
    };
    struct Case
    {
        const char* what;
        modeltest::Bytes file;
        int result;
    };
    // The numbers behind some refusals: three bones are announced with the data of two, and a
    // duration of 301 does not fit a table whose last key is at 300.
    const Case cases[] = {
        {"version 1", v1([](ActionSpec&) {}), 1},
        {"version 2", v2([](ActionSpec&) {}), 1},
        {"no bones", rewrite([](XbcFileWrite&) {}), 1},
        {"version 1 one byte short", v1([](ActionSpec& s) { s.cut = 1; }), 0},
        {"version 1 one bone short", v1([](ActionSpec& s) { s.boneCount = 3; }), 0},
        {"version 3", v1([](ActionSpec& s) { s.version = 3; }), 0},
        {"a broken key-time table", v1([](ActionSpec& s) { s.keyTime.duration = 301; }), 0},
        {"another magic",
         rewrite(
             [](XbcFileWrite& w)
             {
                 // The old value is removed before another is stored under the same name, so the
                 // document has just one magic.
                 Drop(w, "Magic");
                 w.SetMagic(1);
             }),
         0},
        {"no version", rewrite([](XbcFileWrite& w) { Drop(w, "Version"); }), 0},
        {"no bound box", rewrite([](XbcFileWrite& w) { Drop(w, "BoundBox"); }), 0},
        {"no part index", rewrite([](XbcFileWrite& w) { Drop(w, "PartIndex"); }), 0},
        {"no bone count", rewrite([](XbcFileWrite& w) { Drop(w, "BoneCount"); }), 0},
        {"no key-time table", rewrite([](XbcFileWrite& w) { w.DelNode("KeyTime"); }), 0},
        {"a bone count of another kind",
         rewrite(
             [](XbcFileWrite& w)
             {
                 // The number stays 0 and only its type changes, so the refusal shows that the
                 // kind of the value is checked and not just its presence.
                 Drop(w, "BoneCount");
                 w.SetValueF("BoneCount", 0.0f);
             }),
         0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        int result = -1;
        REF<_ActionPart> action = LoadAction(d.device(), c.file, &result);
        EXPECT_EQ(result, c.result);
        // The resource size doubles as the sign of a loaded action: non-zero after success, 0
        // after a refusal.
        EXPECT_EQ(action->GetResSize() != 0, c.result == 1);
        // A refused load must leave no half-read state, whichever check stopped it: no bones, no
        // keys, and a part index of -1.
        if (c.result != 1)
        {
            EXPECT_EQ(action->get_BoneCount(), 0u);
            EXPECT_EQ(action->get_PartIndex(), -1);
            EXPECT_EQ(action->get_KeyTime().KeyCount, 0u);
        }
    }
}

TEST(Action, BrokenVersion2DataDoesNotLoad)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    struct Case
    {
        const char* what;
        void (*change)(ActionSpec&);
    };
    // The cases break these rules one by one: a bone stores between one key and KeyCount keys,
    // their numbers rise strictly and stay below KeyCount, and with several keys the first is 0
    // and the last is KeyCount - 1. KeyCount is 11 here.
    const Case cases[] = {
        {"more stored keys than keys",
         [](ActionSpec& s)
         {
             // Twelve records for eleven keys. Twelve rising numbers do not fit into 0 to 10, so
             // the last one has to repeat.
             s.bones[1].keys.assign(12, Pose(0, {0, 0, 0}));
             s.bones[1].numbers = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10};
         }},
        {"a bone without stored keys",
         [](ActionSpec& s)
         {
             s.bones[1].keys.clear();
             s.bones[1].numbers.clear();
         }},
        {"a key number out of range", [](ActionSpec& s) { s.bones[1].numbers = {11}; }},
        {"key numbers not increasing",
         [](ActionSpec& s) {
             s.bones[2].numbers = {0, 0, 10};
         }},
        {"key numbers decreasing",
         [](ActionSpec& s) {
             s.bones[2].numbers = {0, 7, 4};
         }},
        {"a first key number other than 0",
         [](ActionSpec& s) {
             s.bones[0].numbers = {1, 10};
         }},
        {"a last key number other than KeyCount - 1",
         [](ActionSpec& s) {
             s.bones[0].numbers = {0, 9};
         }},
        {"a record one byte short", [](ActionSpec& s) { s.cut = 1; }},
        {"bone indices cut short", [](ActionSpec& s) { s.boneCount = 200; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Built anew for each case, because the change alters the description in place.
        ActionSpec s = Version2();
        c.change(s);
        int result = -1;
        REF<_ActionPart> action = LoadAction(d.device(), modeltest::ActionFile(s), &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(action->get_BoneCount(), 0u);
        EXPECT_EQ(action->GetResSize(), 0);
    }
}

TEST(Action, HugeCountsWithAShortBlockAreRefusedBeforeAllocating)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    if (!modeltest::AllocWatch::Available())
        GTEST_SKIP() << "allocations are counted in sanitizer builds only";
    for (int32_t version : {1, 2})
    {
        SCOPED_TRACE(version);
        ActionSpec s = version == 1 ? Version1() : Version2();
        // With 4 bytes for each bone index, 0x40000000 bones need 2^32 bytes, which wraps to 0 in
        // 32 bits. A size check done in 32 bits would let this count pass.
        s.boneCount = 0x40000000u;
        const modeltest::Bytes file = modeltest::ActionFile(s);
        REF<_ActionPart> action(new _ActionPart(&d.device()));
        REF<XbcFile> doc = modeltest::ReadBack(file);
        ASSERT_TRUE(doc);
        // The watch starts after the file and the document exist, so that it sees what Load
        // allocates and not what the setup did.
        modeltest::AllocWatch watch;
        EXPECT_EQ(action->Load(doc.get(), "big"), 0);
        // The limit applies to the largest single allocation. A refusal that came only after
        // reserving room for the announced bones would exceed it by far.
        EXPECT_LT(watch.Largest(), 65536u);
    }
}

TEST(Action, Version1OnAKeyCopiesTheKeyRecords)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    const ActionSpec spec = Version1();
    REF<_ActionPart> action = LoadAction(d.device(), modeltest::ActionFile(spec));
    ASSERT_EQ(action->get_BoneCount(), 2u);
    // The indices come back in the order of the file, and the poses below follow that same order.
    EXPECT_EQ(action->get_BoneIndices()[0], 3u);
    EXPECT_EQ(action->get_BoneIndices()[1], 1u);
    for (uint32_t key = 0; key < 4; ++key)
    {
        SCOPED_TRACE(key);
        // The times 0, 100, 200 and 300 fall exactly on the keys. 300 equals the duration and
        // still gives the last key; the cycle begins again only after it.
        const std::vector<BoneNode> poses = PlayAt(action, 100 * key);
        ASSERT_EQ(poses.size(), 2u);
        // The comparison is byte for byte over the whole record, matrix B included. A pose that
        // went through the blend would have its matrix A rebuilt and could differ in the last
        // bits.
        EXPECT_TRUE(modeltest::SameBytes(poses[0], spec.bones[0].keys[key]));
        EXPECT_TRUE(modeltest::SameBytes(poses[1], spec.bones[1].keys[key]));
    }
}

TEST(Action, Version1BetweenKeysAndPastTheCycle)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    const ActionSpec spec = Version1();
    REF<_ActionPart> action = LoadAction(d.device(), modeltest::ActionFile(spec));
    // A quarter of the way from key 1 to key 2: pose interpolation, matrix A
    // rebuilt, matrix B left as the default pose has it.
    const std::vector<BoneNode> poses = PlayAt(action, 125);
    ASSERT_EQ(poses.size(), 2u);
    for (int b = 0; b < 2; ++b)
    {
        SCOPED_TRACE(b);
        // Time 125 lies between the keys at 100 and 200, so the weight is (125 - 100) / (200 -
        // 100) = 0.25.
        ExpectPose(poses[b], Blend(spec.bones[b].keys[1], spec.bones[b].keys[2], 0.25f));
        EXPECT_NEAR(poses[b].PositionW, 1.0f, 1e-6f);
        EXPECT_TRUE(modeltest::SameBytes(poses[b].MatrixB, k3d::model::DefaultBoneNode().MatrixB));
    }
    float progress = 0;
    // One tick past the end gives key 0 exactly, not a blend a hundredth of the way to key 1. The
    // progress is not wrapped with it: 301 / 300 is a little above 1.
    const std::vector<BoneNode> wrapped = PlayAt(action, 301, &progress);
    EXPECT_TRUE(modeltest::SameBytes(wrapped[0], spec.bones[0].keys[0]));
    EXPECT_TRUE(modeltest::SameBytes(wrapped[1], spec.bones[1].keys[0]));
    EXPECT_FLOAT_EQ(progress, 301.0f / 300.0f);
}

TEST(Action, Version2PlacesKeysAmongTheStoredOnes)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    const ActionSpec spec = Version2();
    REF<_ActionPart> action = LoadAction(d.device(), modeltest::ActionFile(spec));
    ASSERT_EQ(action->get_Version(), 2);
    ASSERT_EQ(action->get_BoneCount(), 3u);
    const std::vector<uint32_t> times = {0, 5, 20, 30, 50, 55, 90, 100, 130, 150, 200};
    // The expected records in the form version 2 stores them, named after the bone's letter and
    // the key number each belongs to: a0 and a10, then c0, c4 and c10.
    const BoneNode a0 = modeltest::AsStored(spec.bones[0].keys[0]);
    const BoneNode a10 = modeltest::AsStored(spec.bones[0].keys[1]);
    const BoneNode single = modeltest::AsStored(spec.bones[1].keys[0]);
    const BoneNode c0 = modeltest::AsStored(spec.bones[2].keys[0]);
    const BoneNode c4 = modeltest::AsStored(spec.bones[2].keys[1]);
    const BoneNode c10 = modeltest::AsStored(spec.bones[2].keys[2]);

    // On key 5: bone 0 at weight (time[5] - time[0]) / (time[10] - time[0]).
    std::vector<BoneNode> poses = PlayAt(action, times[5]);
    ASSERT_EQ(poses.size(), 3u);
    // Key 5 is not stored for bone 0, so it is blended from keys 0 and 10 with the weight 55 / 200
    // = 0.275.
    ExpectPose(poses[0], Blend(a0, a10, float(times[5]) / float(times[10])));
    EXPECT_TRUE(modeltest::SameBytes(poses[1], single));
    // Bone 2 has a stored key closer by, so its blend runs from key 4 to key 10 with the weight
    // (55 - 50) / (200 - 50), about 0.033.
    ExpectPose(poses[2], Blend(c4, c10, float(times[5] - times[4]) / float(times[10] - times[4])));

    // On a stored key: the stored record whole.
    poses = PlayAt(action, times[4]);
    EXPECT_TRUE(modeltest::SameBytes(poses[2], c4));
    EXPECT_TRUE(modeltest::SameBytes(PlayAt(action, 0)[0], a0));
    EXPECT_TRUE(modeltest::SameBytes(PlayAt(action, 200)[0], a10));

    // Between keys 2 and 3 (time 25): the key positions blended.
    poses = PlayAt(action, 25);
    // Keys 2 and 3 both lie between the stored keys 0 and 4, at 20 / 50 = 0.4 and 30 / 50 = 0.6.
    // Time 25 is halfway between them, so the weight becomes 0.5.
    const float p2 = float(times[2]) / float(times[4]), p3 = float(times[3]) / float(times[4]);
    ExpectPose(poses[2], Blend(c0, c4, p2 + (p3 - p2) * 0.5f));

    // The single stored key at every time.
    for (int64_t time : {0, 7, 55, 199, 200, 201, 999})
        EXPECT_TRUE(modeltest::SameBytes(PlayAt(action, time)[1], single)) << time;

    // The accessors count the stored records of a bone, not the action's eleven keys.
    EXPECT_EQ(action->get_StoredKeyCount(0), 2u);
    EXPECT_EQ(action->get_StoredKeyCount(1), 1u);
    EXPECT_EQ(action->get_StoredKeyNumbers(2)[1], 4u);
}

TEST(Action, PlaybackWithoutDurationOrActionChangesNothing)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    ActionSpec spec = Version1();
    // Four keys at time 0 and a duration of 0: a table that loads but gives playback nothing to
    // divide by.
    spec.keyTime = modeltest::Table({0, 0, 0, 0}, 0);
    REF<_ActionPart> action = LoadAction(d.device(), modeltest::ActionFile(spec));
    _ActionPartInst inst;
    // Without an action, setting the time has no effect and there are no results.
    inst.setCurTime(TimeTick{10, 10});
    EXPECT_EQ(inst.get_ResultCount(), 0u);
    inst.SetActionPart(nullptr, TimeTick{0, 5});
    EXPECT_EQ(inst.get_StartTime(), -1);
    // The start time is taken from the second member of the tick, 5 here. With the null action
    // above it stayed at -1.
    inst.SetActionPart(action, TimeTick{0, 5});
    EXPECT_EQ(inst.get_StartTime(), 5);
    inst.setCurTime(TimeTick{100, 10});
    // The results are sized for the two bones as soon as an action is set, but without a duration
    // they remain default poses and the progress stays 0.
    ASSERT_EQ(inst.get_ResultCount(), 2u);
    EXPECT_TRUE(modeltest::SameBytes(inst.get_Results()[0], k3d::model::DefaultBoneNode()));
    EXPECT_EQ(inst.get_Progress(), 0.0f);
    // The blend settings of a new instance. The largest action error comes from the configuration,
    // so the test reads it there instead of repeating a number.
    EXPECT_EQ(inst.get_BlendDuration(), 200);
    EXPECT_EQ(inst.get_InterpMode(), 2);
    EXPECT_EQ(inst.get_SlerpMethod(), _ActionPartInst::SlerpDefault);
    EXPECT_FLOAT_EQ(inst.get_MaxActError(), getK3DCoreConfig()->MaxActErrorForBlend);
    inst.setActBlend(350, _ActionPartInst::SlerpMethod(3));
    EXPECT_EQ(inst.get_BlendDuration(), 350);
    EXPECT_EQ(inst.get_SlerpMethod(), 3);
}

TEST(Action, FrameCountKeepsPlaybackWithinTheAuthoredFrames)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    ActionSpec spec = Version1();
    // Only the first two of the four keys count as authored frames. The key-time table still has
    // four keys and a duration of 300.
    spec.keyTime.frames = 2;
    const ActionSpec stored = spec;
    REF<_ActionPart> action = LoadAction(d.device(), modeltest::ActionFile(spec));
    // Keys 2 and 3 lie past the two authored frames: key 1 plays.
    EXPECT_TRUE(modeltest::SameBytes(PlayAt(action, 250)[0], stored.bones[0].keys[1]));
    EXPECT_TRUE(modeltest::SameBytes(PlayAt(action, 100)[0], stored.bones[0].keys[1]));
}

TEST(Action, MatrixFormsByTable)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    const ActionSpec spec = Version1();
    REF<_ActionPart> action = LoadAction(d.device(), modeltest::ActionFile(spec));
    // Keys 1 and 2 of bone 0. That bone has index 3, so its matrix is expected in out[3] and not
    // in out[0].
    const BoneNode& a = spec.bones[0].keys[1];
    const BoneNode& b = spec.bones[0].keys[2];
    const BoneNode blended = Blend(a, b, 0.25f);
    D3DXMATRIX lerpB;
    // Matrix B blended element by element, as opposed to a matrix built from a blended pose.
    SlerpLinear(lerpB, a.MatrixB, b.MatrixB, 0.25f);
    struct Case
    {
        uint32_t flags;
        k3d::model::TweenParam tween;
        D3DXMATRIX want;
    };
    // Each case has the flags, then the two keys with their weight, then the expected matrix.
    // Flags 1 and 0 give matrix A and B of a key, 2 and 0x101 the matrix of a blended pose, and 3
    // the element-wise blend of matrix B.
    const Case cases[] = {
        {1, {1, 1, 1.0f}, a.MatrixA}, {2, {1, 2, 0.25f}, blended.MatrixA},     {0, {1, 1, 1.0f}, a.MatrixB},
        {3, {1, 2, 0.25f}, lerpB},    {0x101, {1, 2, 0.25f}, blended.MatrixA},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        D3DXMATRIX out[4];
        // All elements start as the identity, so an element that was not written can be recognized
        // by comparing it with out[0].
        for (D3DXMATRIX& m : out)
            D3DXMatrixIdentity(&m);
        action->SlerpBoneToResult(out, c.flags, c.tween);
        modeltest::ExpectNear(out[3], c.want);
        // Bone 1 went to its own element; the others stay.
        EXPECT_FALSE(modeltest::SameBytes(out[1], out[0]));
        EXPECT_TRUE(modeltest::SameBytes(out[2], out[0]));
    }

    // The element-wise mode of the playback blends matrix A only.
    BoneNode results[2] = {k3d::model::DefaultBoneNode(), k3d::model::DefaultBoneNode()};
    // The last argument, 0, selects the element-wise mode. It writes matrix A alone, which is why
    // the rotation must still be the default afterwards.
    action->GetPoses(results, 1, 2, 0.25f, 0);
    D3DXMATRIX lerpA;
    SlerpLinear(lerpA, a.MatrixA, b.MatrixA, 0.25f);
    modeltest::ExpectNear(results[0].MatrixA, lerpA);
    EXPECT_TRUE(modeltest::SameBytes(results[0].Rotation, k3d::model::DefaultBoneNode().Rotation));
}

TEST(Action, FixBoneWritesThePartIndexIntoEveryKey)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    for (ActionSpec spec : {Version1(), Version2()})
    {
        // The part index 3 differs from the 1 that PositionW has in a default pose, so a key that
        // was passed over would show.
        spec.part = 3;
        REF<_ActionPart> action = LoadAction(d.device(), modeltest::ActionFile(spec));
        action->FixBone();
        // Walks the stored records of each bone: four for each bone in version 1, but 2, 1 and 3
        // for the bones of version 2.
        for (uint32_t b = 0; b < action->get_BoneCount(); ++b)
            for (uint32_t k = 0; k < action->get_StoredKeyCount(b); ++k)
                EXPECT_EQ(action->get_Keys(b)[k].PositionW, 3.0f);
    }
}

TEST(Action, SavingWritesVersion1AndPlaysTheSamePoses)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    // Version 1 saves the very data block it loaded.
    const ActionSpec spec1 = Version1();
    REF<_ActionPart> v1 = LoadAction(d.device(), modeltest::ActionFile(spec1));
    XbcFileWrite w1;
    ASSERT_EQ(v1->Save(&w1), 1);
    const modeltest::Bytes data1 = modeltest::ActionData(spec1);
    // The lengths are compared first, since the memcmp below reads data1.size() bytes from both
    // blocks.
    ASSERT_EQ(w1.DataLength(), data1.size());
    EXPECT_EQ(std::memcmp(w1.DataPtr(), data1.data(), data1.size()), 0);

    // Version 2 saves the poses of every key, and its copy plays them.
    REF<_ActionPart> v2 = LoadAction(d.device(), modeltest::ActionFile(Version2()));
    XbcFileWrite w2;
    ASSERT_EQ(v2->Save(&w2), 1);
    int result = -1;
    // The saved document goes through bytes and the ordinary loader, so the checks of Load apply
    // to what Save wrote.
    REF<_ActionPart> copy = LoadAction(d.device(), modeltest::FileBytes(w2), &result);
    ASSERT_EQ(result, 1);
    // The copy is a version 1 action with a record for all eleven keys, where the source stores
    // just 6 records.
    EXPECT_EQ(copy->get_Version(), 1);
    EXPECT_EQ(copy->get_PartIndex(), v2->get_PartIndex());
    EXPECT_EQ(copy->get_KeyTime().Duration, 200u);
    EXPECT_TRUE(modeltest::SameBytes(copy->get_BoundBox(), v2->get_BoundBox()));
    // These are the key times of the table. On them the copy returns saved records unchanged,
    // which makes a comparison byte for byte possible.
    const uint32_t times[] = {0, 5, 20, 30, 50, 55, 90, 100, 130, 150, 200};
    for (uint32_t time : times)
    {
        SCOPED_TRACE(time);
        const std::vector<BoneNode> a = PlayAt(v2, time), b = PlayAt(copy, time);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
        {
            EXPECT_TRUE(modeltest::SameBytes(a[i].Rotation, b[i].Rotation));
            EXPECT_TRUE(modeltest::SameBytes(a[i].Position, b[i].Position));
            EXPECT_TRUE(modeltest::SameBytes(a[i].MatrixA, b[i].MatrixA));
            // Saving a version 2 action puts the same matrix into both A and B of each record, so
            // a reader of either one gets the played pose.
            EXPECT_TRUE(modeltest::SameBytes(b[i].MatrixA, b[i].MatrixB));
        }
    }
    EXPECT_EQ(v2->Save(nullptr), 0);
}

TEST(Action, ResourceSizesOfBothVersions)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    REF<_ActionPart> v1 = LoadAction(d.device(), modeltest::ActionFile(Version1()));
    // One byte, 4 key times and 2 bone indices of 4 bytes each, and 2 bones with 4 records of 172
    // bytes: 1 + 16 + 8 + 1376 = 1401.
    EXPECT_EQ(v1->GetResSize(), 1 + 4 * 4 + 4 * 2 + 2 * 4 * 172);
    REF<_ActionPart> v2 = LoadAction(d.device(), modeltest::ActionFile(Version2()));
    // Eleven key times, three bone indices and 174 bytes for each of the 2 + 1 + 3 = 6 stored
    // keys: 1 + 44 + 12 + 1044 = 1101.
    EXPECT_EQ(v2->GetResSize(), 1 + 4 * 11 + 4 * 3 + 174 * 6);

    // Dropped and restored from the kept node, counted again.
    const int32_t size = v2->GetResSize();
    // Deleting is not the same as a refused load: the part index becomes 0 and not -1, and the
    // duration of 200 survives although the keys are gone.
    v2->DeleteObjects();
    EXPECT_EQ(v2->GetResSize(), 0);
    EXPECT_EQ(v2->get_BoneCount(), 0u);
    EXPECT_EQ(v2->get_PartIndex(), 0);
    EXPECT_EQ(v2->get_KeyTime().KeyCount, 0u);
    EXPECT_EQ(v2->get_KeyTime().Duration, 200u);
    // No document is passed in. The action reads again from the node it kept, and has to arrive at
    // the same size and bone count.
    EXPECT_EQ(v2->RestoreObjects(), 1);
    EXPECT_EQ(v2->GetResSize(), size);
    EXPECT_EQ(v2->get_BoneCount(), 3u);

    void* out = nullptr;
    // A successful query returns 1 and hands out a reference of its own, which has to be released
    // here to keep the count balanced.
    EXPECT_EQ(v2->QueryInterface(k3d::model::IID_ActionPart, &out), 1);
    static_cast<VIUnknown*>(out)->Release();
    // The name given to Load is still there after deleting and restoring.
    EXPECT_STREQ(v2->GetName(), "run.k3act");
}
