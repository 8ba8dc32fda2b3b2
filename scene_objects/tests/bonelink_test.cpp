// Bone links on the null device: a movable pinned to a bone of a skin
// model follows the bone's current matrix; a bone that is not there, or not
// there yet when the link is made, follows the model; a link without a
// model is the identity; the link keeps its model alive until it goes.
#include <gtest/gtest.h>

#include <cmath>

#include "lm3danictrl.h"
#include "lm3dmodellink_bone.h"
#include "lm3dmovabletest.h"
#include "lm3dskinfiles.h"
#include "lm3dskinmodel.h"
#include "window.h"

namespace
{
class TrackedSkin : public LM3D_SkinModel
{
public:
    explicit TrackedSkin(bool* gone) : m_pGone(gone) {}
    ~TrackedSkin() override { *m_pGone = true; }
    bool* m_pGone;
};

class BoneLinks : public lm3dtest::MovableWindow
{
protected:
    void SetUp() override
    {
        saved = Window::CURTIME;
        Window::CURTIME = 5000;
        MovableWindow::SetUp();
        files.Write(4);
        model = MakeUnder<LM3D_SkinModel>("m");
        model->set_Pos(K3Vector3(3, 0, 0));
    }
    void TearDown() override
    {
        MovableWindow::TearDown();
        Window::CURTIME = saved;
    }
    void Load(LM3D_SkinModel* m)
    {
        m->set_Skeleton(files.skeleton.c_str());
        m->set_SkinCount(1);
        m->set_Skin(0, files.skin.c_str(), true);
        m->set_ActPart(1, files.bend.c_str());
        m->get_AniCtrl()->Start();
    }
    static void ExpectAt(const K3Matrix4& m, float x, float y, float z, const char* what)
    {
        EXPECT_NEAR(m._41, x, 1e-4f) << what;
        EXPECT_NEAR(m._42, y, 1e-4f) << what;
        EXPECT_NEAR(m._43, z, 1e-4f) << what;
    }

    lm3dtest::SkinFiles files;
    LM3D_SkinModel* model = nullptr;
    int64_t saved = 0;
};
} // namespace

TEST_F(BoneLinks, ALinkByNameOrIndexAnswersTheBonesCurrentMatrix)
{
    Load(model);
    script::VREFT<LM3D_ModelLink_Bone> byName(new LM3D_ModelLink_Bone(model, "upper"));
    script::VREFT<LM3D_ModelLink_Bone> byIndex(new LM3D_ModelLink_Bone(model, 1));
    EXPECT_EQ(byName->get_Bone(), 1);
    EXPECT_EQ(byName->QueryInterface("LM3D_ModelLink_Bone").get(), byName.get());
    EXPECT_EQ(byName->QueryInterface("LM3D_ModelLink").get(), byName.get());
    EXPECT_STREQ(byName->type_name(), "LM3D_ModelLink_Bone");
    Window::CURTIME += 400;
    model->update();
    const K3Matrix4 m = byName->GetMatrix();
    ExpectAt(m, 3, 1, 0, "the joint, in the world");
    EXPECT_NEAR(m._21, -std::sqrt(0.5f), 1e-4f) << "the upper bone turned an eighth";
    EXPECT_EQ(&byIndex->GetMatrix(), model->get_SkinPlayer()->GetCurBoneMatrix(1));
    // A copy follows the same bone of the same model.
    LM3D_ModelLink_Bone copy(*byName);
    EXPECT_EQ(copy.get_Model(), model);
    EXPECT_EQ(copy.get_Bone(), 1);
}

TEST_F(BoneLinks, AMissingBoneHoldsMinusOneAndFollowsTheModel)
{
    // Made before the skeleton came: -1 for good.
    script::VREFT<LM3D_ModelLink_Bone> early(new LM3D_ModelLink_Bone(model, "upper"));
    Load(model);
    script::VREFT<LM3D_ModelLink_Bone> unknown(new LM3D_ModelLink_Bone(model, "tail"));
    script::VREFT<LM3D_ModelLink_Bone> unnamed(new LM3D_ModelLink_Bone(model, static_cast<const char*>(nullptr)));
    for (LM3D_ModelLink_Bone* link : {early.get(), unknown.get(), unnamed.get()})
    {
        EXPECT_EQ(link->get_Bone(), -1);
        model->set_Pos(K3Vector3(3, 2, 1));
        ExpectAt(link->GetMatrix(), 3, 2, 1, "the model's world matrix");
        EXPECT_EQ(&link->GetMatrix(), &model->get_WorldMatrix());
    }
    // Without a model: the identity.
    script::VREFT<LM3D_ModelLink_Bone> none(new LM3D_ModelLink_Bone(nullptr, "upper"));
    EXPECT_EQ(none->get_Bone(), -1);
    EXPECT_EQ(&none->GetMatrix(), &K3Matrix4::IDENTITY);
    script::VREFT<LM3D_ModelLink_Bone> blank(new LM3D_ModelLink_Bone());
    EXPECT_EQ(&blank->GetMatrix(), &K3Matrix4::IDENTITY);
    // A deleted model has no control: its world matrix.
    script::VREFT<LM3D_ModelLink_Bone> late(new LM3D_ModelLink_Bone(model, 1));
    model->OnDelete();
    EXPECT_EQ(&late->GetMatrix(), &K3Matrix4::IDENTITY) << "the deleted model's world is the identity";
}

TEST_F(BoneLinks, TheLastReleaseOfTheLinkReleasesTheModel)
{
    bool gone = false;
    script::VREFT<TrackedSkin> skin(new TrackedSkin(&gone));
    skin->OnCreat();
    Load(skin.get());
    script::VREFT<LM3D_ModelLink_Bone> link(new LM3D_ModelLink_Bone(skin.get(), "upper"));
    script::VREFT<LM3D_ModelLink_Bone> second(new LM3D_ModelLink_Bone(*link));
    skin->del();
    skin = nullptr;
    EXPECT_FALSE(gone) << "the links hold it";
    link = nullptr;
    EXPECT_FALSE(gone) << "the copy holds it";
    second = nullptr;
    EXPECT_TRUE(gone);
}

TEST_F(BoneLinks, AMovableGivenLinkboneFollowsTheBone)
{
    Load(model);
    // One loop: the bend stays at its end.
    model->get_AniCtrl()->set_Loopes(1);
    model->get_AniCtrl()->Start();
    auto* sword = MakeUnder<LM3D_Movable>("sword");
    auto* shield = MakeUnder<LM3D_Movable>("shield");
    Run("sword.linkbone(m, \"upper\"); shield.linkbone(m, 0);");
    auto* link = dynamic_cast<LM3D_ModelLink_Bone*>(sword->get_Link());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->get_Bone(), 1);
    ASSERT_NE(dynamic_cast<LM3D_ModelLink_Bone*>(shield->get_Link()), nullptr);
    sword->set_Pos(K3Vector3(0, 0.5f, 0));

    Window::CURTIME += 400;
    model->update();
    sword->update();
    shield->update();
    // Half the bend: the sword's offset turned an eighth about the joint.
    const float h = std::sqrt(0.5f);
    ExpectAt(sword->get_WorldMatrix(), 3 - 0.5f * h, 1 + 0.5f * h, 0, "on the upper bone");
    ExpectAt(shield->get_WorldMatrix(), 3, 0, 0, "on the lower bone");
    Window::CURTIME += 400;
    model->update();
    sword->update();
    // The one loop stays at its last position.
    const float a = float(M_PI) / 2 * 799 / 800;
    ExpectAt(sword->get_WorldMatrix(), 3 - 0.5f * std::sin(a), 1 + 0.5f * std::cos(a), 0, "the bend's end");

    // Another model class, or too few arguments, clears the link.
    Run("sword.linkbone(shield, 1);");
    EXPECT_EQ(sword->get_Link(), nullptr);
    Run("shield.linkbone(m);");
    EXPECT_EQ(shield->get_Link(), nullptr);
}
