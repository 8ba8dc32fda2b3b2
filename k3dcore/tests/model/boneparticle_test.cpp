// Bone particles: bones moved by key and rule controllers, animation sets
// and bone particle resources in their file forms (documents written by
// hand beside the engine's saves), and the live effect built from them,
// loaded by name through the device's RAM object manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "bonefixture.h"
#include "file_2_memory.h"
#include "k3dboneparticle.h"
#include "k3dresmgr.h"
#include "k3dtest.h"
#include "modelfiles.h"

using k3d::BoneParticle;
using k3d::BoneParticleRes;
using k3d::PSBone;
using k3d::PSBoneAnimationManager;
using k3d::PSBoneController;
using modeltest::Bytes;
using qfx_singlebyte::XString;

namespace
{
constexpr float kPi = 3.14159265f;

// Vectors are rows here, so a translation sits in row 3. The same entries are floats 12 to 14 of
// the flat form that bonetest::Translation gives, which lets keys built either way be compared.
K3Matrix4 Translated(float x, float y, float z)
{
    K3Matrix4 m = K3Matrix4::IDENTITY;
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// The length of a row's first three entries is the scale along that axis, since a rotation leaves
// row lengths at 1. The scale tests read the scale back through this without undoing the rotation.
float RowLength(const D3DXMATRIX& m, int row)
{
    return std::sqrt(m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] + m.m[row][2] * m.m[row][2]);
}

// Checks all 16 entries and goes on after a mismatch, so one failure shows every wrong entry. An
// eps of 0 asks for exact equality.
void ExpectNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float eps = 1e-4f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], eps) << "entry " << r << "," << c;
}

// Takes either document type, since both have a Write that fills a root node. The result is what
// the tests compare with the engine's saves or feed to its loaders.
template <class Doc> Bytes DocBytes(const Doc& doc)
{
    return modeltest::NodeBytes([&](XbcNodeWriter& w) { doc.Write(w); });
}

// Each test gets its own device and an empty scratch folder. Tests of one resource or set go
// through Loaded and LoadedSet, which parse bytes in memory; tests of whole effects put files down
// with Write and let the device's RAM object manager load them by path.
class Bones : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, so no test runs on a device that was not
        // built. TearDown still runs, and removing a folder that was never made does no harm.
        ASSERT_TRUE(d.built);
        std::filesystem::create_directories(folder);
        d.device().GetMgrRAMObj()->set_ResFactory(REF<VFile2ResFactory>(new VFile2ResFactory()).get());
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // The stream is a temporary, closed at the end of its statement, so the bytes are in the file
    // before the caller hands the returned path to a loader.
    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::filesystem::path path = folder / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path.string();
    }
    // A resource loaded from the document's bytes, not cached.
    REF<BoneParticleRes> Loaded(const Bytes& bytes, int expect = 1)
    {
        REF<XbcFile> doc = modeltest::ReadBack(bytes);
        EXPECT_TRUE(doc);
        REF<BoneParticleRes> res(new BoneParticleRes(&d.device(), false));
        // The resource is returned even when the load is expected to give 0, because the tests of
        // bad files look at what was kept up to the failure.
        EXPECT_EQ(res->Load(doc), expect);
        return res;
    }
    // As Loaded, for an animation set. The false marks a set that came from a document: a device
    // delete empties such a set, while one made with true keeps its controllers.
    REF<PSBoneAnimationManager> LoadedSet(const Bytes& bytes, int expect = 1)
    {
        REF<XbcFile> doc = modeltest::ReadBack(bytes);
        EXPECT_TRUE(doc);
        REF<PSBoneAnimationManager> set(new PSBoneAnimationManager(&d.device(), false));
        EXPECT_EQ(set->Load(doc), expect);
        return set;
    }

    k3dtest::BuiltDevice d;
    // The process id keeps test processes running side by side out of each other's files. Tests
    // within one process share the path but run in turn, each making and removing the folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("k3dboneps_" + std::to_string(::getpid()));
};

// ---- bones and controllers ----

struct KeyCase
{
    const char* what;
    std::vector<std::pair<int, float>> keys; // time, x of the key's translation
    // Goes index by index with shown: shown[i] is what the bone displays after the update of
    // steps[i].
    std::vector<long> steps;                 // elapsed of each update
    std::vector<float> shown;                // x of the world matrix after each update
    long timeAfter;                          // the bone's animation time at the end
};

TEST_F(Bones, KeyControllersInterpolateAndWrapAtTheLastKey)
{
    // An update shows the time reached before it and then adds its elapsed time. In the first case
    // the times shown are 0, 500, 1000 and 1250: the first three give 0, 5 and 10, and 1250 wraps
    // past the last key to 250, giving 2.5. Adding 100 leaves 350. A time equal to the last key is
    // not wrapped, or the third update would show 0.
    const KeyCase cases[] = {
        {"keys at 0 and 1000", {{0, 0}, {1000, 10}}, {500, 500, 250, 100}, {0, 5, 10, 2.5f}, 350},
        {"first key at 200", {{200, 3}, {400, 7}}, {100, 100, 100, 1}, {3, 3, 3, 5}, 301},
        {"one key at 300", {{300, 4}}, {250, 350, 400, 10}, {4, 4, 4, 4}, 110},
        // No period: the wrap is skipped and the first key shown.
        {"last key at 0", {{-100, 1}, {0, 2}}, {50, 50, 50}, {2, 1, 1}, 150},
        {"single key at 0", {{0, 6}}, {70, 70}, {6, 6}, 140},
    };
    for (const KeyCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        REF<PSBoneController> keys(new PSBoneController(1, PSBoneController::kKey));
        for (const auto& [time, x] : c.keys)
            keys->AddKeyValues(time, Translated(x, 0, 0));
        // A new bone and controller for each case, so the animation time starts at 0 and no key
        // position carries over from the case before.
        REF<PSBone> bone(new PSBone(1, "b", nullptr));
        bone->SetController(keys);
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            bone->Upate(c.steps[i], K3Matrix4::IDENTITY);
            EXPECT_NEAR(bone->GetWorldMat().m[3][0], c.shown[i], 1e-4f) << "update " << i;
        }
        // The stored time is the wrapped one plus the last step. With one key at 300 the times run
        // 0, 250, 600 wrapped to 0, then 400 wrapped to 100, and the last step of 10 makes it 110.
        EXPECT_EQ(bone->GetAnimationTime(), c.timeAfter);
    }
}

TEST_F(Bones, KeyInterpolationSlerpsTheRotationAndBlendsScaleAndPosition)
{
    REF<PSBoneController> keys(new PSBoneController(1, PSBoneController::kKey));
    // The vectors are rotation, scale and position, in that order, and the rotation's y is the
    // yaw. The next key differs in all three, so the halfway matrix tests each blend at once.
    keys->AddKeyValues(0, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(0, 0, 0));
    keys->AddKeyValues(1000, D3DXVECTOR3(0, kPi / 2, 0), D3DXVECTOR3(2, 2, 2), D3DXVECTOR3(0, 4, 0));
    K3Matrix4 a, b, out;
    float t = -1;
    long time = 500;
    k3d::PSBoneKeyCursor cursor;
    ASSERT_TRUE(keys->FindKeyValues(time, a, b, t, cursor));
    EXPECT_FLOAT_EQ(t, 0.5f);
    PSBoneController::Interpolate(a, b, t, out);
    D3DXMATRIX want;
    // Halfway between the keys the yaw is a quarter of pi, the scale 1.5 and the height 2.
    // Blending the two matrices entry by entry would shorten the rotated rows, so this tells a
    // slerp from a plain blend.
    D3DXMatrixRotationYawPitchRoll(&want, kPi / 4, 0, 0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            want.m[r][c] *= 1.5f;
    want.m[3][1] = 2;
    ExpectNear(out, want);

    // Scale components of 0 or less leave their rows alone.
    keys->AddKeyValues(50, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 2, 0), D3DXVECTOR3(1, 2, 3));
    K3Matrix4 key;
    ASSERT_TRUE(keys->FindKeyValues(50, key));
    EXPECT_FLOAT_EQ(RowLength(key, 0), 1);
    EXPECT_FLOAT_EQ(RowLength(key, 1), 2);
    EXPECT_FLOAT_EQ(RowLength(key, 2), 1);
    EXPECT_FLOAT_EQ(key.m[3][0], 1);
    EXPECT_FLOAT_EQ(key.m[3][1], 2);
    EXPECT_FLOAT_EQ(key.m[3][2], 3);
    // The lookup without a cursor wants a key at exactly that time and does not interpolate: 51
    // lies between the keys at 50 and 1000 and still finds nothing.
    EXPECT_FALSE(keys->FindKeyValues(51, key));

    EXPECT_EQ(keys->GetMaxKey(), 1000);
    // Removing a key reports whether there was one, so the second call fails. The last key then
    // falls back to 50, which also shortens the period at which the animation wraps; a controller
    // without keys reports 0.
    EXPECT_TRUE(keys->RemoveKeyValues(1000));
    EXPECT_FALSE(keys->RemoveKeyValues(1000));
    EXPECT_EQ(keys->GetMaxKey(), 50);
    REF<PSBoneController> none(new PSBoneController(1, PSBoneController::kKey));
    EXPECT_EQ(none->GetMaxKey(), 0);
    EXPECT_FALSE(none->FindKeyValues(time, a, b, t, cursor));
    // Rule setters need a rule block.
    EXPECT_FALSE(none->SetRuleContrlloerRotation(1, 1, 1, true));
}

TEST_F(Bones, ACursorOfRemovedKeysStartsAgainAtTheFirstKey)
{
    REF<PSBoneController> keys(new PSBoneController(1, PSBoneController::kKey));
    // Each key's x equals its time, so a correct interpolation gives x equal to the time whichever
    // two keys surround it.
    for (int t = 0; t <= 400; t += 100)
        keys->AddKeyValues(t, Translated(float(t), 0, 0));
    REF<PSBone> bone(new PSBone(1, "b", nullptr));
    bone->SetController(keys);
    // This update still shows time 0 and only moves the time to 350. The update of 0 after it is
    // the one that searches the keys and leaves the cursor there.
    bone->Upate(350, K3Matrix4::IDENTITY);
    bone->Upate(0, K3Matrix4::IDENTITY); // cursor at the key of 300
    EXPECT_NEAR(bone->GetWorldMat().m[3][0], 350, 1e-3f);
    // Takes away the very key the cursor stands on. Time 350 now lies between 200 and 400, three
    // quarters of the way, and 200 + 0.75 * 200 is again 350; a cursor still trusting its old
    // place could not give that reliably.
    keys->RemoveKeyValues(300);
    bone->Upate(0, K3Matrix4::IDENTITY);
    EXPECT_NEAR(bone->GetWorldMat().m[3][0], 350, 1e-3f);
}

TEST_F(Bones, RuleRotationTurnsAtItsSpeed)
{
    REF<PSBoneController> rule(new PSBoneController(1, PSBoneController::kRule));
    // The speed is in radians per second and the elapsed time in milliseconds: ten updates of 100
    // make one second and so half a turn. Unlike keys, a rule applies an update's own elapsed time
    // in that same update, so no extra update is needed.
    ASSERT_TRUE(rule->SetRuleContrlloerRotation(0, 3.14159f, 0, true));
    REF<PSBone> bone(new PSBone(1, "b", nullptr));
    bone->SetController(rule);
    for (int i = 0; i < 10; ++i)
        bone->Upate(100, K3Matrix4::IDENTITY);
    // Half a turn about the yaw axis: x goes to -x, y stays.
    EXPECT_NEAR(bone->GetRuleAngles().y, 3.14159f, 1e-4f);
    EXPECT_NEAR(bone->GetWorldMat().m[0][0], -1, 1e-4f);
    EXPECT_NEAR(bone->GetWorldMat().m[1][1], 1, 1e-4f);
    EXPECT_NEAR(bone->GetWorldMat().m[2][2], -1, 1e-4f);
}

TEST_F(Bones, RuleScaleShrinksFirstThenSwingsBetweenItsLimits)
{
    REF<PSBoneController> rule(new PSBoneController(1, PSBoneController::kRule));
    // The arguments are speed, upper limit and lower limit. At 1 per second an update of 100 moves
    // the scale by 0.1, so from 1 it takes about five updates down to 0.5 and fifteen up to 2. The
    // 60 updates cover more than one full swing.
    ASSERT_TRUE(rule->SetRuleContrlloerScale(D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(2, 2, 2),
                                             D3DXVECTOR3(0.5f, 0.5f, 0.5f), false));
    REF<PSBone> bone(new PSBone(1, "b", nullptr));
    bone->SetController(rule);
    std::vector<float> seen;
    for (int i = 0; i < 60; ++i)
    {
        bone->Upate(100, K3Matrix4::IDENTITY);
        seen.push_back(RowLength(bone->GetWorldMat(), 0));
        EXPECT_FLOAT_EQ(RowLength(bone->GetWorldMat(), 1), seen.back());
    }
    EXPECT_LT(seen[0], 1);
    const auto low = std::min_element(seen.begin(), seen.end());
    const auto high = std::max_element(seen.begin(), seen.end());
    // Both are iterators into seen, so this compares when the extremes were reached: the smallest
    // scale has to come before the largest.
    EXPECT_LT(low, high);
    // The direction turns only once the limit is reached or passed, so the extreme may overshoot
    // by one step of 0.1. The tolerance of 0.11 allows that step, and the next check makes sure
    // the limit was reached at all.
    EXPECT_NEAR(*low, 0.5f, 0.11f);
    EXPECT_LE(*low, 0.5f + 1e-4f);
    EXPECT_NEAR(*high, 2, 0.11f);
    EXPECT_GE(*high, 2 - 1e-4f);
}

TEST_F(Bones, RuleMoveOscillatesOnItsAxisStartingDownwards)
{
    REF<PSBoneController> rule(new PSBoneController(1, PSBoneController::kRule));
    ASSERT_TRUE(rule->SetRuleContrlloerMove(D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(5, 0, 0), D3DXVECTOR3(-5, 0, 0), true));
    REF<PSBone> bone(new PSBone(1, "b", nullptr));
    // The bone's own position has a y of 1 while the rule moves only x. That y staying at 1 shows
    // that the rule's offset is added to the position instead of replacing it.
    bone->SetPos(D3DXVECTOR3(0, 1, 0));
    bone->SetController(rule);
    std::vector<float> xs;
    for (int i = 0; i < 40; ++i)
    {
        bone->Upate(100, K3Matrix4::IDENTITY);
        xs.push_back(bone->GetWorldMat().m[3][0]);
        EXPECT_FLOAT_EQ(bone->GetWorldMat().m[3][1], 1);
        EXPECT_FLOAT_EQ(bone->GetWorldMat().m[3][2], 0);
    }
    // A speed of 10 per second over 100 ms is one unit, taken downwards first.
    EXPECT_NEAR(xs[0], -1, 1e-4f);
    EXPECT_LE(*std::min_element(xs.begin(), xs.end()), -5);
    EXPECT_GE(*std::max_element(xs.begin(), xs.end()), 5);
    // One step past the limit of -5 is allowed, as the turn comes after the limit is reached; the
    // 0.01 is for rounding.
    EXPECT_GE(*std::min_element(xs.begin(), xs.end()), -6.01f);
}

TEST_F(Bones, WorldMatricesFollowTheParentAndTheEffect)
{
    REF<PSBone> root(new PSBone(1, "root", nullptr));
    root->SetRotation(D3DXVECTOR3(0, kPi / 2, 0));
    root->SetScale(D3DXVECTOR3(2, 2, 2));
    root->SetPos(D3DXVECTOR3(1, 0, 0));
    REF<PSBone> tip(new PSBone(2, "tip", root));
    tip->SetPos(D3DXVECTOR3(0, 0, 1));
    const K3Matrix4 effect = Translated(0, 10, 0);
    // The parent goes first, since a child multiplies with whatever world matrix its parent holds
    // at that moment. The effect matrix reaches the tip through the root alone: its y ends at 10,
    // not 20.
    root->Upate(16, effect);
    tip->Upate(16, effect);
    // The tip's origin: (0,0,1) turned a quarter about y, doubled, moved.
    D3DXVECTOR3 origin(0, 0, 0), out;
    D3DXVec3TransformCoord(&out, &origin, &tip->GetWorldMat());
    // Scale and rotation take (0,0,1) to (2,0,0), and the root's own position adds 1 to x.
    EXPECT_NEAR(out.x, 1 + 2, 1e-4f);
    EXPECT_NEAR(out.y, 10, 1e-4f);
    EXPECT_NEAR(out.z, 0, 1e-4f);
}

// ---- animation sets ----

TEST_F(Bones, AnAnimationSetSavesAsTheDocumentAndLoadsBack)
{
    REF<PSBoneAnimationManager> set(new PSBoneAnimationManager(&d.device(), true));
    REF<PSBoneController> rule(new PSBoneController(7, PSBoneController::kRule));
    // Each float from 1 to 21 is used once over the three setters, so a swapped or shifted field
    // shows up in the byte comparison. The false flags are stored as zeros, which is what the
    // handwritten document has in their place.
    rule->SetRuleContrlloerMove(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(4, 5, 6), D3DXVECTOR3(7, 8, 9), false);
    rule->SetRuleContrlloerRotation(10, 11, 12, false);
    rule->SetRuleContrlloerScale(D3DXVECTOR3(13, 14, 15), D3DXVECTOR3(16, 17, 18), D3DXVECTOR3(19, 20, 21), false);
    REF<PSBoneController> keys(new PSBoneController(3, PSBoneController::kKey));
    keys->AddKeyValues(0, Translated(1, 0, 0));
    keys->AddKeyValues(500, Translated(0, 2, 0));
    EXPECT_TRUE(set->AddController(rule));
    EXPECT_TRUE(set->AddController(keys));
    EXPECT_FALSE(set->AddController(nullptr));
    Bytes saved = modeltest::NodeBytes([&](XbcNodeWriter& w) { EXPECT_EQ(set->Save(&w), 1); });

    bonetest::AnimationDoc doc;
    bonetest::Controller k = bonetest::Ctl(3, 1);
    k.keys = {{0, bonetest::Translation(1, 0, 0)}, {500, bonetest::Translation(0, 2, 0)}};
    bonetest::Controller r = bonetest::Ctl(7, 0);
    for (int i = 0; i < 21; ++i)
        r.rule[i] = float(i + 1);
    // The rule for bone 7 was added first, yet the saved document lists bone 3 before it: the
    // order comes from the bone ids, not from the order of adding.
    doc.controllers = {k, r};
    EXPECT_EQ(saved, DocBytes(doc));

    REF<PSBoneAnimationManager> back = LoadedSet(saved);
    // Two ids of 4 bytes make 8. The rule block is 21 floats and three 4 byte flag groups, 84 + 12
    // = 96. A key is a 4 byte time and 16 floats, 68.
    EXPECT_EQ(back->GetResSize(), 8 + 96 + 2 * 68);
    ASSERT_NE(back->FindController(7), nullptr);
    ASSERT_NE(back->FindController(3), nullptr);
    EXPECT_EQ(back->FindController(99), nullptr);
    EXPECT_EQ(back->FindController(7)->GetAnimationType(), 0);
    EXPECT_EQ(std::memcmp(back->FindController(7)->GetRule(), rule->GetRule(), 96), 0);
    EXPECT_EQ(back->FindController(3)->GetAnimationType(), 1);
    EXPECT_EQ(back->FindController(3)->GetKeys().size(), 2u);
    K3Matrix4 m;
    ASSERT_TRUE(back->FindController(3)->FindKeyValues(500, m));
    ExpectNear(m, Translated(0, 2, 0));
    // Saved again, the same bytes.
    EXPECT_EQ(modeltest::NodeBytes([&](XbcNodeWriter& w) { back->Save(&w); }), saved);

    // A device delete empties a loaded set; the next restore reads it again.
    back->DeleteObjects();
    EXPECT_EQ(back->GetResSize(), 0);
    // The delete takes the keys but leaves the controller itself in the set, so it can still be
    // found by its id.
    EXPECT_EQ(back->FindController(3)->GetKeys().size(), 0u);
    EXPECT_EQ(back->RestoreObjects(), 1);
    EXPECT_EQ(back->FindController(3)->GetKeys().size(), 2u);
    // An edit set keeps its controllers.
    set->DeleteObjects();
    EXPECT_EQ(set->FindController(3)->GetKeys().size(), 2u);
}

TEST_F(Bones, BadAnimationSetsFailOrDropTheirBadControllers)
{
    struct Case
    {
        const char* what;
        bonetest::AnimationDoc doc;
        int result;
        size_t controllers;
    };
    bonetest::Controller good = bonetest::Ctl(1, 1);
    good.keys = {{0, bonetest::Translation(0, 0, 0)}};
    // Copies one real key, so the node holds 68 bytes while its count claims INT_MAX. The count
    // has to be checked against the data without the product overflowing.
    bonetest::Controller huge = good;
    huge.bone = 2;
    huge.keyNum = INT_MAX;
    bonetest::Controller negative = good;
    negative.bone = 3;
    // Written as it stands; only -2 makes the document put in the real count.
    negative.keyNum = -1;
    bonetest::Controller other = bonetest::Ctl(4, 5); // a type of nothing to read
    // A fault inside one controller costs only that controller and the load still returns 1. A
    // count that does not fit the id block fails the whole set with 0. A controller of another
    // type is kept, though its node holds no data.
    std::vector<Case> cases = {
        {"huge key count", {{good, huge}}, 1, 1},
        {"negative key count", {{good, negative}}, 1, 1},
        {"other type", {{good, other}}, 1, 2},
        {"negative animation count", {{good}, -1}, 0, 0},
        {"more ids than the block holds", {{good}, 2}, 0, 0},
        {"huge animation count", {{good}, INT_MAX}, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        REF<PSBoneAnimationManager> set = LoadedSet(DocBytes(c.doc), c.result);
        EXPECT_EQ(set->GetControllers().size(), c.controllers);
    }
    // An id whose node is missing is dropped.
    Bytes bytes = modeltest::NodeBytes(
        [&](XbcNodeWriter& w)
        {
            w.SetValueI("AnimationNum", 1);
            bonetest::PutInt(w.GetNodeForce("BoneHaveAnimationInfo")->m_data, 9);
        });
    EXPECT_TRUE(LoadedSet(bytes)->GetControllers().empty());
}

// ---- resources and effects ----

bonetest::ParticleDoc TwoBoneDoc()
{
    // The well-formed base that the tests below change one thing at a time. It has two bones, one
    // relation and two attachments, with a few values off their defaults so that a misread field
    // is noticed.
    bonetest::ParticleDoc doc;
    doc.bones = {{"root", 1}, {"tip", 2}};
    doc.bones[1].mat[13] = 5; // the tip 5 up
    doc.relations = {{1, 2}};
    bonetest::Attach a{"fire.pt", "particle", "tip"};
    a.position[0] = 1;
    bonetest::Attach b{"ring.fm", "fmodel", "root"};
    b.scale[1] = 3;
    doc.attached = {a, b};
    return doc;
}

TEST_F(Bones, AResourceSavesTheRecordsItLoadedByteForByte)
{
    const Bytes bytes = DocBytes(TwoBoneDoc());
    REF<BoneParticleRes> res = Loaded(bytes);
    // A bone record is a 64 byte name, a 4 byte id and 64 bytes of matrix, 132. A relation is two
    // ids, 8. An attachment is three 64 byte names and nine floats, 228. Together 264 + 8 + 456 =
    // 728.
    EXPECT_EQ(res->GetResSize(), 2 * 132 + 8 + 2 * 228);
    ASSERT_EQ(res->GetRenderAbles().size(), 2u);
    EXPECT_STREQ(res->GetRenderAbles()[0].File, "fire.pt");
    EXPECT_STREQ(res->GetRenderAbles()[0].BoneName, "tip");
    EXPECT_FLOAT_EQ(res->GetRenderAbles()[1].Scale.y, 3);
    EXPECT_EQ(res->FindParentBoneID(2), 1);
    // The root is no one's child, and -1 stands for no parent.
    EXPECT_EQ(res->FindParentBoneID(1), -1);
    EXPECT_EQ(modeltest::NodeBytes([&](XbcNodeWriter& w) { EXPECT_EQ(res->Save(&w), 1); }), bytes);
    EXPECT_EQ(res->Save(nullptr), 0);
}

TEST_F(Bones, DuplicatesAndDroppedRelationsKeepOnlyWhatLoads)
{
    bonetest::ParticleDoc doc = TwoBoneDoc();
    doc.bones.push_back({"other", 1}); // a repeated id under another name
    doc.bones.push_back({"tip", 3});   // a repeated name under another id
    doc.relations.push_back({1, -1});
    REF<BoneParticleRes> res = Loaded(DocBytes(doc));
    // Every record counts toward the loaded size, dropped ones too.
    EXPECT_EQ(res->GetResSize(), 4 * 132 + 2 * 8 + 2 * 228);
    // The first record wins: a bone is dropped when either its id or its name is already taken.
    EXPECT_EQ(res->GetBones().size(), 2u);
    EXPECT_EQ(res->GetRelations().size(), 1u);
    // The same relation is refused when added directly as when read from a file.
    EXPECT_FALSE(res->AddBoneRelation({1, -1}));
    // Saved, only what was kept: the document without the duplicates.
    EXPECT_EQ(modeltest::NodeBytes([&](XbcNodeWriter& w) { res->Save(&w); }), DocBytes(TwoBoneDoc()));
}

TEST_F(Bones, BadParticleFilesFailCleanly)
{
    struct Case
    {
        const char* what;
        bonetest::ParticleDoc doc;
        size_t bones, relations, attached;
        int32_t size;
    };
    // Every case starts from a fresh copy of the good document, so only the changed count can
    // cause the failure.
    auto with = [](auto change)
    {
        bonetest::ParticleDoc doc = TwoBoneDoc();
        change(doc);
        return doc;
    };
    // Blocks are read in the order bones, relations, attachments, and a failure keeps what came
    // before it: 2 * 132 = 264 after the bones, 272 with the relation. The relation count
    // 0x20000000 is chosen for its product: times 8 it is 2 to the power 32, which is 0 in 32 bits
    // and would pass a careless size check.
    const Case cases[] = {
        {"bone block short", with([](auto& d) { d.boneNum = 3; }), 0, 0, 0, 0},
        {"huge bone count", with([](auto& d) { d.boneNum = INT_MAX; }), 0, 0, 0, 0},
        {"negative bone count", with([](auto& d) { d.boneNum = -1; }), 0, 0, 0, 0},
        {"relation block short", with([](auto& d) { d.relationNum = 2; }), 2, 0, 0, 264},
        {"huge relation count", with([](auto& d) { d.relationNum = 0x20000000; }), 2, 0, 0, 264},
        {"negative attachment count", with([](auto& d) { d.renderAbleNum = -5; }), 2, 1, 0, 272},
        {"huge attachment count", with([](auto& d) { d.renderAbleNum = INT_MAX; }), 2, 1, 0, 272},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        REF<BoneParticleRes> res = Loaded(DocBytes(c.doc), 0);
        EXPECT_EQ(res->GetBones().size(), c.bones);
        EXPECT_EQ(res->GetRelations().size(), c.relations);
        EXPECT_EQ(res->GetRenderAbles().size(), c.attached);
        EXPECT_EQ(res->GetResSize(), c.size);
        // A failure after the bones leaves a loaded size: no second read.
        if (c.size)
        {
            EXPECT_EQ(res->RestoreObjects(), 1);
        }
    }
}

TEST_F(Bones, NamesAreCutTo63BytesAndReadWithinTheirField)
{
    const std::string longName(100, 'n');
    bonetest::ParticleDoc doc;
    doc.bones = {{std::string(64, 'f'), 1}}; // fills its field: no zero
    REF<BoneParticleRes> res = Loaded(DocBytes(doc));
    ASSERT_EQ(res->GetBones().size(), 1u);
    EXPECT_EQ(std::string(k3d::BoneNameFromField(res->GetBones()[0].Name)), std::string(63, 'f'));

    REF<BoneParticle> effect(new BoneParticle(&d.device()));
    // Edit mode gives the effect a resource of its own without SetRes, and the bones and
    // attachments added below are saved through it.
    effect->SetIsEditMode(true);
    ASSERT_NE(effect->GetRes(), nullptr);
    effect->AddBone(new PSBone(4, longName.c_str(), nullptr));
    effect->AddRenderAbleInfo(longName.c_str(), longName.c_str(), longName.c_str(), D3DXVECTOR3(0, 0, 0),
                              D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(0, 0, 0));
    const Bytes saved = modeltest::NodeBytes([&](XbcNodeWriter& w) { EXPECT_EQ(effect->Save(&w), 1); });
    bonetest::ParticleDoc want;
    // Of the 100 characters 63 are stored, which leaves the last byte of the 64 byte field as the
    // closing zero.
    want.bones = {{longName.substr(0, 63), 4}};
    want.attached = {{longName.substr(0, 63), longName.substr(0, 63), longName.substr(0, 63)}};
    EXPECT_EQ(saved, DocBytes(want));
}

TEST_F(Bones, EffectsBuildTheirBonesFromTheResource)
{
    bonetest::ParticleDoc doc;
    doc.bones = {{"tip", 2}, {"root", 1}, {"other", 1}}; // the child first, a repeated id last
    doc.bones[0].mat[12] = 3;
    doc.relations = {{1, 2}};
    const std::string file = Write("pair.bpt", DocBytes(doc));
    REF<BoneParticle> effect(new BoneParticle(&d.device()));
    // Before a resource is set, lookups and removals have to report nothing found.
    EXPECT_EQ(effect->FindBone(1), nullptr);
    EXPECT_EQ(effect->FindBone("root"), nullptr);
    EXPECT_FALSE(effect->RemoveBone("root"));
    ASSERT_TRUE(effect->SetRes(file.c_str()));
    ASSERT_EQ(effect->GetBones().size(), 2u);
    PSBone* tip = effect->FindBone("tip");
    PSBone* root = effect->FindBone(1);
    ASSERT_TRUE(tip && root);
    EXPECT_EQ(root->BoneName(), XString("root"));
    EXPECT_EQ(tip->GetParent(), nullptr); // its parent came later
    // Parents are looked up again from the relations now that both bones exist. Building alone
    // links a child only to a parent that is already there.
    EXPECT_TRUE(effect->RefurbishBone());
    EXPECT_EQ(tip->GetParent(), root);
    // No update has run yet: the bone already takes its place from the matrix in its record.
    EXPECT_FLOAT_EQ(tip->GetWorldMat().m[3][0], 3);

    // A name of a present bone under another id is not added.
    PSBone* twin = new PSBone(9, "tip", nullptr);
    // The call returns true although the bone was not taken. The creation reference then stays
    // with the caller, hence the Release below; for a bone that is added the effect takes that
    // reference over.
    EXPECT_TRUE(effect->AddBone(twin));
    EXPECT_EQ(effect->FindBone(9), nullptr);
    twin->Release();

    // The tip comes before its parent: it follows the parent's world of
    // the update before.
    effect->update(16, Translated(0, 0, 7));
    EXPECT_FLOAT_EQ(tip->GetWorldMat().m[3][0], 3);
    EXPECT_FLOAT_EQ(tip->GetWorldMat().m[3][2], 0);
    effect->update(16, Translated(0, 0, 7));
    EXPECT_FLOAT_EQ(tip->GetWorldMat().m[3][2], 7);

    // The second load of the name is the cached resource.
    REF<BoneParticleRes> cached = d.device().GetMgrRAMObj()->LoadBoneParticle(file.c_str());
    EXPECT_EQ(cached.get(), effect->GetRes());
    EXPECT_TRUE(effect->RemoveBone("tip"));
    // The bone of id 2 is the tip just removed by name, so there is nothing left to remove.
    EXPECT_FALSE(effect->RemoveBone(2));
    EXPECT_TRUE(effect->RemoveBone(1));
    // A failed load does not leave the old resource in place: the effect ends up without one.
    EXPECT_FALSE(effect->SetRes((folder / "absent.bpt").string().c_str()));
    EXPECT_EQ(effect->GetRes(), nullptr);
}

TEST_F(Bones, RefurbishWithoutRelationsKeepsTheParents)
{
    bonetest::ParticleDoc doc;
    doc.bones = {{"a", 1}, {"b", 2}};
    REF<BoneParticle> effect(new BoneParticle(&d.device()));
    EXPECT_FALSE(effect->RefurbishBone());
    ASSERT_TRUE(effect->SetRes(Write("flat.bpt", DocBytes(doc)).c_str()));
    // A parent set by hand, with no relation behind it. Refurbishing returns false when there are
    // no relations and must not clear this link.
    effect->FindBone(2)->SetParent(effect->FindBone(1));
    EXPECT_FALSE(effect->RefurbishBone());
    EXPECT_EQ(effect->FindBone(2)->GetParent(), effect->FindBone(1));
}

TEST_F(Bones, RelationsInACircleDoNotKeepTheBonesAlive)
{
    REF<BoneParticle> effect(new BoneParticle(&d.device()));
    effect->SetIsEditMode(true);
    effect->AddBone(new PSBone(1, "a", nullptr));
    effect->AddBone(new PSBone(2, "b", nullptr));
    // The two bones become each other's parent, and the third relation names an id that no bone
    // has. Refurbishing has to get through both.
    effect->AddBoneRelation({1, 2});
    effect->AddBoneRelation({2, 1});
    effect->AddBoneRelation({3, 3});
    ASSERT_TRUE(effect->RefurbishBone());
    PSBone* a = effect->FindBone(1);
    EXPECT_EQ(a->GetParent(), effect->FindBone(2));
    // Our own reference keeps the bone readable after the effect is gone. If a child held a
    // counted reference to its parent, the two bones would keep each other alive and the Release
    // below would not reach 0.
    a->AddRef();
    effect = nullptr;
    EXPECT_EQ(a->Release(), 0) << "the last reference was ours";
}

TEST_F(Bones, DeviceDeletesEmptyALoadedResourceButNotAnEditOne)
{
    REF<BoneParticleRes> res = Loaded(DocBytes(TwoBoneDoc()));
    res->DeleteObjects();
    EXPECT_EQ(res->GetResSize(), 0);
    EXPECT_TRUE(res->GetRelations().empty());
    EXPECT_TRUE(res->GetRenderAbles().empty());
    EXPECT_EQ(res->RestoreObjects(), 1);
    EXPECT_EQ(res->GetRelations().size(), 1u);
    EXPECT_EQ(res->GetRenderAbles().size(), 2u);
    EXPECT_EQ(res->GetBones().size(), 2u); // no duplicates from the second read
    // Invalidating empties a loaded resource just as deleting does.
    res->InvalidateObjects();
    EXPECT_TRUE(res->GetRelations().empty());

    REF<BoneParticleRes> edit(new BoneParticleRes(&d.device(), true));
    edit->AddBoneRelation({1, 2});
    // A blank attachment is accepted too, so the count below is 1.
    edit->AddRenderAbleInfo({});
    edit->DeleteObjects();
    edit->InvalidateObjects();
    EXPECT_EQ(edit->GetRelations().size(), 1u);
    EXPECT_EQ(edit->GetRenderAbles().size(), 1u);
}

TEST_F(Bones, AnEditorBuiltSetIsBoundAgainOnEveryUpdate)
{
    REF<BoneParticle> effect(new BoneParticle(&d.device()));
    effect->SetIsEditMode(true);
    effect->AddBone(new PSBone(1, "a", nullptr));
    // In edit mode a bone added to the effect is also recorded in its resource.
    EXPECT_EQ(effect->GetRes()->GetBones().size(), 1u);
    REF<PSBoneAnimationManager> set(new PSBoneAnimationManager(&d.device(), true));
    REF<PSBoneController> first(new PSBoneController(1, PSBoneController::kKey));
    first->AddKeyValues(0, Translated(0, 0, 0));
    first->AddKeyValues(1000, Translated(10, 0, 0));
    set->AddController(first);
    EXPECT_FALSE(effect->SetAnimation(nullptr));
    ASSERT_TRUE(effect->SetAnimation(set));
    PSBone* bone = effect->FindBone(1);
    EXPECT_EQ(bone->GetController(), first.get());
    // Two updates bring the bone's time to 200, which the next update will show.
    effect->update(100, K3Matrix4::IDENTITY);
    effect->update(100, K3Matrix4::IDENTITY);
    // A controller added to the set meanwhile is bound by the next update;
    // the bone's time runs on.
    REF<PSBoneController> second(new PSBoneController(1, PSBoneController::kKey));
    second->AddKeyValues(0, Translated(0, 0, 0));
    second->AddKeyValues(1000, Translated(0, 10, 0));
    // The new controller has the same bone id and takes the place of the first. It moves y where
    // the first moved x, so the matrix tells which one is in use.
    set->AddController(second);
    effect->update(100, K3Matrix4::IDENTITY);
    EXPECT_EQ(bone->GetController(), second.get());
    // The update shows time 200 of 1000 on the new keys, 10 * 0.2 = 2, and then adds its 100 to
    // make 300. Had binding restarted the time, y would be 0.
    EXPECT_NEAR(bone->GetWorldMat().m[3][1], 2, 1e-4f);
    EXPECT_EQ(bone->GetAnimationTime(), 300);
    // Edit mode off keeps the resource.
    BoneParticleRes* res = effect->GetRes();
    effect->SetIsEditMode(false);
    EXPECT_EQ(effect->GetRes(), res);
}

TEST_F(Bones, AnimationSetsLoadByNameOnceAndBindTheirBones)
{
    bonetest::ParticleDoc doc;
    doc.bones = {{"a", 1}, {"b", 2}};
    bonetest::AnimationDoc anim;
    bonetest::Controller k = bonetest::Ctl(2, 1);
    k.keys = {{0, bonetest::Translation(0, 0, 0)}, {100, bonetest::Translation(0, 0, 4)}};
    // A controller for a bone the effect does not have. It must not make the load or the binding
    // fail.
    bonetest::Controller absent = bonetest::Ctl(5, 1);
    absent.keys = {{0, bonetest::Translation(1, 1, 1)}};
    anim.controllers = {k, absent};
    const std::string file = Write("move.bpa", DocBytes(anim));
    REF<BoneParticle> effect(new BoneParticle(&d.device()));
    ASSERT_TRUE(effect->SetRes(Write("ab.bpt", DocBytes(doc)).c_str()));
    EXPECT_FALSE(effect->SetAnimationFromFileName((folder / "none.bpa").string().c_str()));
    ASSERT_TRUE(effect->SetAnimationFromFileName(file.c_str()));
    // Loading the name again gives the very object the effect holds, so the file is read into one
    // shared set.
    EXPECT_EQ(d.device().GetMgrRAMObj()->LoadBoneParticleAnimation(file.c_str()).get(), effect->GetAnimation());
    EXPECT_EQ(effect->FindBone(1)->GetController(), nullptr);
    ASSERT_NE(effect->FindBone(2)->GetController(), nullptr);
    effect->update(50, K3Matrix4::IDENTITY);
    effect->update(50, K3Matrix4::IDENTITY);
    // The second update shows time 50, halfway to the key at 100, and half of 4 is 2.
    EXPECT_NEAR(effect->FindBone(2)->GetWorldMat().m[3][2], 2, 1e-4f);

    // Emptied by the device, the set is restored and bound by the update.
    effect->GetAnimation()->DeleteObjects();
    EXPECT_EQ(effect->GetAnimation()->GetResSize(), 0);
    // With no time passing, the only work that matters here is the restore: the update notices the
    // emptied set, reads it again and binds the bones to it.
    effect->update(0, K3Matrix4::IDENTITY);
    EXPECT_GT(effect->GetAnimation()->GetResSize(), 0);
    EXPECT_EQ(effect->FindBone(2)->GetController()->GetKeys().size(), 2u);
}

TEST_F(Bones, TheStartUpBuiltTheIdentity)
{
    // An eps of 0 lets no rounding through: each entry has to equal the identity exactly.
    ExpectNear(k3d::BoneParticleIdentity(), K3Matrix4::IDENTITY, 0);
}
} // namespace
