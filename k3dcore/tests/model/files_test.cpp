// A character's animation data as the engine meets it: a skeleton and two
// actions (one of each version) written as files under Chinese names, read
// as XBC node files by name (the core converts the GBK names to the UTF-8
// ones on disk), loaded, cached in the device's RAM object manager, played
// on an action set, dropped and restored from their kept nodes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "k3dresmgr.h"
#include "k3dtest.h"
#include "k3dutil.h"
#include "model/action.h"
#include "modelfixture.h"

using k3d::TimeTick;
using k3d::model::_ActionPart;
using k3d::model::_ActionSet;
using k3d::model::_Skeleton;
using modeltest::ActionBone;
using modeltest::Pose;

namespace
{
void WriteFile(const std::filesystem::path& path, const modeltest::Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
} // namespace

TEST(ModelFiles, ACharacterLoadsFromItsFilesAndPlays)
{
    k3dtest::BuiltDevice d;
    ASSERT_TRUE(d.built);
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("k3dmodel_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The names on disk are UTF-8; the engine is given them in GBK.
    const std::string gbkFolder = folder.string() + "/";
    WriteFile(folder / u8"角色.k3ske",
              []
              {
                  modeltest::SkeletonSpec s;
                  s.parts = {modeltest::Part(0), modeltest::Part(1)};
                  s.bones = {modeltest::Bone(u"骨盆", -1), modeltest::Bone(u"脊椎", 0),
                             modeltest::Bone(u"左腿", 0), modeltest::Bone(u"右腿", 0)};
                  return modeltest::SkeletonFile(s);
              }());
    modeltest::ActionSpec upper;
    upper.bones = {ActionBone{
        1, {Pose(0, {0, 1, 0}), Pose(0.5f, {0, 1, 0}), Pose(1, {0, 1, 0}), Pose(1.5f, {0, 1, 0})}, {}}};
    WriteFile(folder / u8"挥手.k3act", modeltest::ActionFile(upper));
    modeltest::ActionSpec lower;
    lower.version = 2;
    lower.part = 1;
    lower.bones = {ActionBone{2, {Pose(0, {0, 0, 0}), Pose(1, {1, 0, 0})}, {0, 3}},
                   ActionBone{3, {Pose(0.2f, {0, 0, 1})}, {2}}};
    WriteFile(folder / u8"跑步.k3act", modeltest::ActionFile(lower));

    k3d::_ResMgr* mgr = d.device().GetMgrRAMObj();
    const std::string skeletonName = gbkFolder + "角色.k3ske";
    REF<XbcFile> skeletonFile = k3d::_F2Xbc(skeletonName.c_str(), 0);
    ASSERT_TRUE(skeletonFile);
    REF<_Skeleton> skeleton(new _Skeleton(&d.device()));
    ASSERT_EQ(skeleton->Load(skeletonFile, skeletonName.c_str()), 1);
    skeleton->set_Mgr(mgr);
    EXPECT_EQ(skeleton->FindBoneByName("左腿"), 2u);

    REF<_ActionPart> actions[2];
    const char* names[2] = {"挥手.k3act", "跑步.k3act"};
    for (int i = 0; i < 2; ++i)
    {
        const std::string name = gbkFolder + names[i];
        REF<XbcFile> file = k3d::_F2Xbc(name.c_str(), 0);
        ASSERT_TRUE(file) << i;
        actions[i] = REF<_ActionPart>(new _ActionPart(&d.device()));
        ASSERT_EQ(actions[i]->Load(file, name.c_str()), 1) << i;
        actions[i]->set_Mgr(mgr);
    }
    EXPECT_EQ(mgr->GetResource(skeletonName.c_str()).get(), skeleton.get());

    _ActionSet set;
    set.set_Skeleton(skeleton);
    ASSERT_EQ(set.SetPart(actions[0], TimeTick{0, 0}), 1);
    ASSERT_EQ(set.SetPart(actions[1], TimeTick{0, 0}), 1);
    set.UpdateTime(TimeTick{200, 200});
    EXPECT_TRUE(modeltest::SameBytes(set.get_Part(0)->get_Results()[0], upper.bones[0].keys[2]));
    EXPECT_TRUE(
        modeltest::SameBytes(set.get_Part(1)->get_Results()[1], modeltest::AsStored(lower.bones[1].keys[0])));

    // The manager trims its memory; the next use restores from the nodes,
    // with the files gone from the disk meanwhile.
    std::filesystem::remove_all(folder);
    const uint32_t used = mgr->get_CurSize();
    mgr->FreeResource(skeleton);
    mgr->FreeResource(actions[0]);
    mgr->FreeResource(actions[1]);
    EXPECT_LT(mgr->get_CurSize(), used);
    EXPECT_EQ(set.RestoreObjects(), 1);
    EXPECT_EQ(mgr->get_CurSize(), used);
    set.UpdateTime(TimeTick{100, 300});
    EXPECT_TRUE(modeltest::SameBytes(set.get_Part(0)->get_Results()[0], upper.bones[0].keys[1]));
    EXPECT_EQ(skeleton->FindBoneByName("右腿"), 3u);
}
