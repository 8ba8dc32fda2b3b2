// Skeletons on the null device: what loads and what does not, bones by
// name, saving the records as they were, and dropping and restoring the
// data from the kept node, alone and in the device's RAM object manager.
#include <gtest/gtest.h>

#include "allocwatch.h"
#include "k3dresmgr.h"
#include "k3dtest.h"
#include "model/skeleton.h"
#include "modelfixture.h"

using k3d::model::_Skeleton;
using k3dtest::BuiltDevice;
using modeltest::Bone;
using modeltest::SkeletonSpec;

namespace
{
// The skeleton comes back whether or not it loaded, and the outcome goes through result: 1 for
// loaded, 0 for refused by Load, -1 when the bytes could not even be read back as a document. The
// name is fixed to "hero.k3ske", which the name and manager checks below rely on.
REF<_Skeleton> LoadSkeleton(k3d::_Device& device, const modeltest::Bytes& file, int* result)
{
    REF<_Skeleton> skeleton(new _Skeleton(&device));
    // This reference ends with the function, yet later tests restore the skeleton from its node,
    // so the skeleton itself has to keep what it reads from alive.
    REF<XbcFile> doc = modeltest::ReadBack(file);
    EXPECT_TRUE(doc);
    *result = doc ? skeleton->Load(doc.get(), "hero.k3ske") : -1;
    return skeleton;
}

// A chain in which each bone's parent is an earlier index: root has -1, spine has 0, head has 1.
// Tests rely on two parts, three bones and "head" at index 2.
SkeletonSpec ThreeBones()
{
    SkeletonSpec s;
    s.parts = {modeltest::Part(1), modeltest::Part(2)};
    s.bones = {Bone(u"root", -1, 10), Bone(u"spine", 0, 20), Bone(u"head", 1, 30)};
    return s;
}
} // namespace

TEST(Skeleton, LoaderCasesByTable)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    struct Case
    {
        const char* what;
        SkeletonSpec spec;
        int result;
        uint32_t parts, bones;
    };
    // Takes the spec by value, so each row changes its own copy of ThreeBones and differs from a
    // loadable file in one point only.
    auto with = [](SkeletonSpec s, auto change)
    {
        change(s);
        return s;
    };
    const Case cases[] = {
        {"two parts and three bones", ThreeBones(), 1, 2, 3},
        {"version 2", with(ThreeBones(), [](SkeletonSpec& s) { s.version = 2; }), 0, 0, 0},
        {"no version", with(ThreeBones(), [](SkeletonSpec& s) { s.version.reset(); }), 0, 0, 0},
        {"another magic",
         with(ThreeBones(), [](SkeletonSpec& s) { s.magic = modeltest::MagicOf("KMS ACTP"); }), 0, 0, 0},
        {"a data block one byte short", with(ThreeBones(), [](SkeletonSpec& s) { s.cut = 1; }), 0, 0, 0},
        {"no parts and three bones", with(ThreeBones(), [](SkeletonSpec& s) { s.parts.clear(); }), 1, 0, 3},
        {"a parent that is not before its bone is kept",
         with(ThreeBones(), [](SkeletonSpec& s) { s.bones[1].Parent = 2; }), 1, 2, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        int result = -1;
        REF<_Skeleton> skeleton = LoadSkeleton(d.device(), modeltest::SkeletonFile(c.spec), &result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(skeleton->get_PartCount(), c.parts);
        // Stops the test on a wrong count, because the loop below indexes the bones up to c.bones.
        ASSERT_EQ(skeleton->get_BoneCount(), c.bones);
        // The size tells loaded from not loaded: it is non-zero even without parts, and 0 after
        // each refused load.
        EXPECT_EQ(skeleton->GetResSize() != 0, c.result == 1);
        // Compared byte for byte against the spec, so in the last row bone 1 must still hold
        // Parent 2, neither refused nor corrected.
        for (uint32_t i = 0; i < c.bones; ++i)
            EXPECT_TRUE(modeltest::SameBytes(*skeleton->get_Bone(i), c.spec.bones[i])) << "bone " << i;
        // Checked for the refused rows too: the name is set even when Load returns 0.
        EXPECT_STREQ(skeleton->GetName(), "hero.k3ske");
    }
}

TEST(Skeleton, MissingCountsAndValuesOfAnotherKindDoNotLoad)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    // Each writer has one defect. This one lacks BoneCount; the other stores Version as the text
    // "1" where an integer is expected. The counts that are present are 0, so no records are
    // announced that a block could be short of.
    XbcFileWrite noBones;
    noBones.SetMagic(modeltest::MagicOf("KMS SKEL"));
    noBones.SetValueI("Version", 1);
    noBones.SetValueDW("PartCount", 0);
    XbcFileWrite textVersion;
    textVersion.SetMagic(modeltest::MagicOf("KMS SKEL"));
    textVersion.SetValueS("Version", qfx_singlebyte::XString("1"));
    textVersion.SetValueDW("PartCount", 0);
    textVersion.SetValueDW("BoneCount", 0);
    for (const XbcFileWrite* w : {&noBones, &textVersion})
    {
        int result = -1;
        REF<_Skeleton> skeleton = LoadSkeleton(d.device(), modeltest::FileBytes(*w), &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(skeleton->get_BoneCount(), 0u);
    }
}

TEST(Skeleton, HugeCountsWithAShortBlockAreRefusedBeforeAllocating)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    XbcFileWrite w;
    w.SetMagic(modeltest::MagicOf("KMS SKEL"));
    w.SetValueI("Version", 1);
    w.SetValueDW("PartCount", 0x7FFFFFFFu);
    w.SetValueDW("BoneCount", 0xFFFFFFFFu);
    // One record's worth of bytes against billions announced. The counts have to be checked
    // against the block's length before they size an array.
    modeltest::Write(&w, modeltest::Bytes(156, 0));
    REF<XbcFile> doc = modeltest::ReadBack(w);
    ASSERT_TRUE(doc);
    REF<_Skeleton> skeleton(new _Skeleton(&d.device()));
    if (!modeltest::AllocWatch::Available())
        GTEST_SKIP() << "allocations are counted in sanitizer builds only";
    // Made after the document and the skeleton, so that only what Load allocates is measured.
    // Arrays sized from the announced counts would go far past the 4096 limit.
    modeltest::AllocWatch watch;
    EXPECT_EQ(skeleton->Load(doc.get(), "big"), 0);
    EXPECT_LT(watch.Largest(), 4096u);
    EXPECT_EQ(skeleton->get_BoneCount(), 0u);
}

TEST(Skeleton, FindBoneByNameByTable)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    SkeletonSpec s;
    // Fills the name field to its last unit and leaves no room for a terminator, so a lookup has
    // to stop at 64 units by itself.
    const std::u16string full(64, u'x');
    // The position in this list is the index a lookup returns. "Bip01" stands at 0 and 3, and the
    // lower index must win.
    s.bones = {Bone(u"Bip01", -1), Bone(u"左手", 0), Bone(u"Bip01 Spine", 0), Bone(u"Bip01", 2),
               Bone(full, 3),      Bone(u"", 0),     Bone(u"右手", 1)};
    int result = -1;
    REF<_Skeleton> skeleton = LoadSkeleton(d.device(), modeltest::SkeletonFile(s), &result);
    ASSERT_EQ(result, 1);
    struct Case
    {
        const char* what;
        std::string name;
        uint32_t index;
    };
    // 0xFFFFFFFF means not found. Names match whole and by case, and the empty name is a real one
    // that finds bone 5.
    const Case cases[] = {
        {"the first of two equal names", "Bip01", 0},
        {"a name with a blank", "Bip01 Spine", 2},
        {"another case", "bip01", 0xFFFFFFFFu},
        {"a GBK name with Chinese characters", "左手", 1},
        {"another Chinese name", "右手", 6},
        {"a prefix of a name", "Bip0", 0xFFFFFFFFu},
        {"a name filling all 64 units", std::string(64, 'x'), 4},
        {"one unit longer than the field", std::string(65, 'x'), 0xFFFFFFFFu},
        {"the empty name", "", 5},
        {"unknown", "Bip02", 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(skeleton->FindBoneByName(c.name.c_str()), c.index);
    }
    // Unlike the empty name, null matches no bone, not even the unnamed one at 5.
    EXPECT_EQ(skeleton->FindBoneByName(nullptr), 0xFFFFFFFFu);
    REF<_Skeleton> empty(new _Skeleton(&d.device()));
    EXPECT_EQ(empty->FindBoneByName("Bip01"), 0xFFFFFFFFu);
}

TEST(Skeleton, SaveThenLoadGivesTheSameRecords)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    const SkeletonSpec spec = ThreeBones();
    int result = -1;
    REF<_Skeleton> skeleton = LoadSkeleton(d.device(), modeltest::SkeletonFile(spec), &result);
    ASSERT_EQ(result, 1);
    XbcFileWrite w;
    ASSERT_EQ(skeleton->Save(&w), 1);
    // Parts and bones both take 156 bytes in the file: two parts and three bones make 780.
    EXPECT_EQ(w.DataLength(), 5u * 156u);
    // The very bytes of the file it came from.
    EXPECT_EQ(modeltest::FileBytes(w), modeltest::SkeletonFile(spec));
    REF<_Skeleton> again = LoadSkeleton(d.device(), modeltest::FileBytes(w), &result);
    ASSERT_EQ(result, 1);
    ASSERT_EQ(again->get_PartCount(), 2u);
    ASSERT_EQ(again->get_BoneCount(), 3u);
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_TRUE(modeltest::SameBytes(again->get_Parts()[i], spec.parts[i]));
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(modeltest::SameBytes(again->get_Bones()[i], spec.bones[i]));

    // A skeleton that never loaded still saves, with a bone count of 0 written out.
    REF<_Skeleton> unloaded(new _Skeleton(&d.device()));
    XbcFileWrite zero;
    ASSERT_EQ(unloaded->Save(&zero), 1);
    // Starts at 7 so that the 0 below can only come from the stored value.
    uint32_t bones = 7;
    REF<XbcFile> doc = modeltest::ReadBack(zero);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->GetValueDW("BoneCount", bones), 1);
    EXPECT_EQ(bones, 0u);
    EXPECT_EQ(skeleton->Save(nullptr), 0);
}

TEST(Skeleton, DeleteResourceThenRestoreReloadsFromTheKeptNode)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    int result = -1;
    REF<_Skeleton> skeleton = LoadSkeleton(d.device(), modeltest::SkeletonFile(ThreeBones()), &result);
    ASSERT_EQ(result, 1);
    const int32_t size = skeleton->GetResSize();
    // 1 + 660 + 312 = 973. A bone counts 220 bytes in memory against 156 in the file, so this size
    // is not the saved length.
    EXPECT_EQ(size, 1 + 3 * 220 + 2 * 156);
    EXPECT_EQ(skeleton->DeleteResource(), 1);
    EXPECT_EQ(skeleton->GetResSize(), 0);
    EXPECT_EQ(skeleton->get_BoneCount(), 0u);
    EXPECT_EQ(skeleton->FindBoneByName("head"), 0xFFFFFFFFu);
    // Dropping the data leaves the node, which is what RestoreObjects reads the bones from again.
    EXPECT_NE(skeleton->get_Node(), nullptr);
    EXPECT_EQ(skeleton->RestoreObjects(), 1);
    EXPECT_EQ(skeleton->GetResSize(), size);
    EXPECT_EQ(skeleton->FindBoneByName("head"), 2u);
    // Loaded: a second restore reads nothing.
    EXPECT_EQ(skeleton->RestoreResource(), 1);
}

TEST(Skeleton, InTheRamObjectManagerItsSizeIsCounted)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_ResMgr* mgr = d.device().GetMgrRAMObj();
    ASSERT_NE(mgr, nullptr);
    // Later checks are relative to this, so whatever the manager already counts does not matter.
    const uint32_t before = mgr->get_CurSize();
    int result = -1;
    REF<_Skeleton> skeleton = LoadSkeleton(d.device(), modeltest::SkeletonFile(ThreeBones()), &result);
    ASSERT_EQ(result, 1);
    // Joining the manager adds the skeleton's size to the total and makes it findable by name, in
    // any case: "HERO.k3ske" finds "hero.k3ske".
    skeleton->set_Mgr(mgr);
    EXPECT_EQ(mgr->get_CurSize(), before + uint32_t(skeleton->GetResSize()));
    EXPECT_EQ(mgr->GetResource("HERO.k3ske").get(), skeleton.get());
    // Drops the bones and takes their size off the total, but the skeleton can still be brought
    // back by UseResource.
    mgr->FreeResource(skeleton);
    EXPECT_EQ(mgr->get_CurSize(), before);
    EXPECT_EQ(skeleton->get_BoneCount(), 0u);
    // Used again: restored from the node and counted again.
    EXPECT_EQ(mgr->UseResource(skeleton), 1);
    EXPECT_EQ(skeleton->get_BoneCount(), 3u);
    EXPECT_EQ(mgr->get_CurSize(), before + uint32_t(skeleton->GetResSize()));
    // Goes further than FreeResource: the name is no longer found in the manager and the node is
    // let go as well.
    skeleton->FinalCleanup();
    EXPECT_EQ(mgr->get_CurSize(), before);
    EXPECT_EQ(mgr->GetResource("hero.k3ske").get(), nullptr);
    EXPECT_EQ(skeleton->get_Node(), nullptr);
}

TEST(Skeleton, ABrokenFileLeavesASkeletonWithoutBonesUntilALoadSucceeds)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    int result = -1;
    REF<_Skeleton> skeleton = LoadSkeleton(d.device(), modeltest::SkeletonFile(ThreeBones()), &result);
    ASSERT_EQ(result, 1);
    SkeletonSpec broken = ThreeBones();
    broken.cut = 1;
    REF<XbcFile> doc = modeltest::ReadBack(modeltest::SkeletonFile(broken));
    // A failed load over a loaded skeleton does not keep the old bones, and RestoreObjects does
    // not bring them back either.
    EXPECT_EQ(skeleton->Load(doc.get(), "broken"), 0);
    EXPECT_EQ(skeleton->get_BoneCount(), 0u);
    EXPECT_EQ(skeleton->GetResSize(), 0);
    EXPECT_EQ(skeleton->RestoreObjects(), 0);
    EXPECT_EQ(skeleton->Load(nullptr, "none"), 0);

    void* out = nullptr;
    EXPECT_EQ(skeleton->QueryInterface(k3d::model::IID_Skeleton, &out), 1);
    // The pointer handed out is the VIUnknown one, which is what makes the cast back from void*
    // valid. Each successful query adds a reference, so each is paired with a Release.
    EXPECT_EQ(out, static_cast<VIUnknown*>(skeleton.get()));
    static_cast<VIUnknown*>(out)->Release();
    EXPECT_EQ(skeleton->QueryInterface(k3d::IID_SharedRes, &out), 1);
    static_cast<VIUnknown*>(out)->Release();
}
