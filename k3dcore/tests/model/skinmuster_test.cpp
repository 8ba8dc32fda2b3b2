// Skin musters on the null device: slots with and without skins, a node
// without a skeleton, save and load back, the player handed out counting
// on the muster, the resource sizes; and the foot skin player's
// correction.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "k3dpipe.h"
#include "model/pipeentry.h"
#include "model/skinmuster.h"
#include "modelfixture.h"
#include "scenefixture.h"
#include "skinfixture.h"

using k3d::TimeTick;
using k3d::_RenderArgument;
using namespace k3d::model;
using skintest::At;
using skintest::Tick;
using skintest::Where;

namespace
{
class SkinMuster : public modeltest::PipeScene
{
protected:
    void SetUp() override
    {
        PipeScene::SetUp();
        skeleton = skintest::TwoBones(dev());
        walk = Act(0, 0, At(0, 0, 0), At(10, 0, 0));
        foot = Act(1, 1, At(0, 1, 0), At(0, 1, 0));
        mesh = skintest::Loaded(d, skintest::SharedSkin());
        ASSERT_TRUE(mesh);
    }
    // Part's action moving one bone between two poses over 100 ms, stored
    // in version 2 form so that a save shows the version 1 form.
    REF<_ActionPart> Act(int32_t part, uint32_t bone, BoneNode from, BoneNode to)
    {
        modeltest::ActionSpec s;
        s.version = 2;
        s.part = part;
        s.keyTime = modeltest::Table({0, 100}, 100);
        s.bones = {modeltest::ActionBone{bone, {from, to}, {0, 1}}};
        REF<_ActionPart> action(new _ActionPart(&dev()));
        REF<XbcFile> doc = modeltest::ReadBack(modeltest::ActionFile(s));
        EXPECT_EQ(action->Load(doc.get(), "act"), 1);
        return action;
    }
    // A composition node: the skeleton when asked, both parts, the skins
    // of the slots given among count.
    REF<XbcFile> Node(bool withSkeleton, uint32_t count, std::vector<uint32_t> filled)
    {
        XbcFileWrite w;
        w.SetMagic(modeltest::MagicOf("KMS SNMT"));
        if (withSkeleton)
            skeleton->Save(w.GetNodeForce("Skeleton"));
        w.SetValueDW("PartCount", 2);
        // As loaded, in version 2 form.
        const std::pair<const char*, _ActionPart*> parts[] = {{"Part0", walk}, {"Part1", foot}};
        for (const auto& [name, action] : parts)
        {
            XbcNodeWriter* child = w.GetNodeForce(name);
            *child = XbcNodeWriter(*action->get_Node());
            child->m_name = name;
        }
        w.SetValueDW("SkinCount", count);
        for (uint32_t i : filled)
            mesh->Save(w.GetNodeForce(("Skin" + std::to_string(i)).c_str()));
        return modeltest::ReadBack(w);
    }

    REF<_Skeleton> skeleton;
    REF<_ActionPart> walk, foot;
    REF<_SkinMesh> mesh;
};
} // namespace

TEST_F(SkinMuster, SlotsWithoutSkinsStayEmptyAndAreSavedSo)
{
    REF<XbcFile> node = Node(true, 3, {1});
    REF<_SkinMuster> muster(new _SkinMuster(&dev()));
    ASSERT_EQ(muster->Load(node, "hero.kms", 0), 1);
    EXPECT_STREQ(muster->GetName(), "hero.kms");
    _SkinPlayer* player = muster->get_Player();
    ASSERT_EQ(player->get_SkinCount(), 3u);
    EXPECT_EQ(player->get_Skin(0), nullptr);
    ASSERT_NE(player->get_Skin(1), nullptr);
    EXPECT_EQ(player->get_Skin(2), nullptr);
    EXPECT_NE(player->get_Skin(1), mesh.get()); // the muster's own
    EXPECT_EQ(player->get_Skin(1)->m_Tables.Points.size(), 6u);
    EXPECT_EQ(player->get_BoneCount(), 2u);
    EXPECT_NE(player->m_ActionSet.get_Part(1)->get_Action(), nullptr);

    XbcFileWrite saved;
    ASSERT_EQ(muster->Save(&saved), 1);
    REF<XbcFile> back = modeltest::ReadBack(saved);
    uint32_t count = 0;
    ASSERT_TRUE(back->GetValueDW("SkinCount", count));
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(back->GetNode("Skin0"), nullptr);
    EXPECT_NE(back->GetNode("Skin1"), nullptr);
    EXPECT_EQ(back->GetNode("Skin2"), nullptr);

    // Sizes: the parts added on the first restore, dropped on a loss.
    EXPECT_EQ(muster->GetResSize(), 0);
    ASSERT_EQ(muster->RestoreObjects(), 1);
    EXPECT_GT(muster->GetResSize(), player->get_Skin(1)->GetResSize());
    muster->InvalidateObjects();
    EXPECT_EQ(muster->GetResSize(), 0);
    EXPECT_EQ(player->get_Skin(1)->GetResSize(), 0);
}

TEST_F(SkinMuster, WithoutSkeletonTheNodeLoadsAndThePartsAreRefused)
{
    REF<_SkinMuster> muster(new _SkinMuster(&dev()));
    ASSERT_EQ(muster->Load(Node(false, 1, {0}), "noskel", 0), 1);
    EXPECT_EQ(muster->get_Player()->get_Skeleton(), nullptr);
    EXPECT_EQ(muster->get_Player()->get_ActCount(), 0u);
    EXPECT_EQ(muster->get_Player()->get_SkinCount(), 1u);
}

TEST_F(SkinMuster, SavedAndLoadedBackTheSameSkeletonActionsAndMeshes)
{
    REF<_SkinMuster> muster(new _SkinMuster(&dev()));
    ASSERT_EQ(muster->Load(Node(true, 2, {0, 1}), "hero", 0), 1);
    XbcFileWrite saved;
    muster->Save(&saved);
    REF<_SkinMuster> again(new _SkinMuster(&dev()));
    ASSERT_EQ(again->Load(modeltest::ReadBack(saved), "again", 0), 1);
    _SkinPlayer* a = muster->get_Player();
    _SkinPlayer* b = again->get_Player();
    ASSERT_EQ(b->get_BoneCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_TRUE(modeltest::SameBytes(*a->get_Skeleton()->get_Bone(i), *b->get_Skeleton()->get_Bone(i)));
    for (uint32_t p = 0; p < 2; ++p)
    {
        const _ActionPart* x = a->m_ActionSet.get_Part(p)->get_Action();
        const _ActionPart* y = b->m_ActionSet.get_Part(p)->get_Action();
        ASSERT_NE(y, nullptr);
        EXPECT_EQ(x->get_Version(), 2);
        EXPECT_EQ(y->get_Version(), 1); // written in version 1 form
        ASSERT_EQ(y->get_BoneCount(), 1u);
        EXPECT_EQ(y->get_BoneIndices()[0], x->get_BoneIndices()[0]);
        BoneNode px[2], py[2];
        for (uint32_t k = 0; k < 2; ++k)
        {
            x->GetPoses(&px[k], k, k, 0.0f, _ActionPart::kPoseMode);
            y->GetPoses(&py[k], k, k, 0.0f, _ActionPart::kPoseMode);
            modeltest::ExpectNear(px[k].MatrixA, py[k].MatrixA);
        }
    }
    for (uint32_t s = 0; s < 2; ++s)
    {
        const SkinTables& x = a->get_Skin(s)->m_Tables;
        const SkinTables& y = b->get_Skin(s)->m_Tables;
        ASSERT_EQ(y.Points.size(), x.Points.size());
        EXPECT_EQ(std::memcmp(x.Points.data(), y.Points.data(), x.Points.size() * sizeof(SkinPoint)), 0);
        EXPECT_EQ(x.Palette, y.Palette);
    }
}

TEST_F(SkinMuster, ThePlayerHandedOutKeepsTheMusterAndItsLastReferenceReleasesIt)
{
    REF<XbcFile> node = Node(true, 1, {0});
    auto* muster = new _SkinMuster(&dev());
    ASSERT_EQ(muster->Load(node, "hero", 0), 1);
    void* out = nullptr;
    ASSERT_EQ(muster->QueryInterface(IID_SkinPlayer, &out), 1);
    auto* player = static_cast<_SkinPlayer*>(static_cast<k3d::_RenderAble*>(out));
    EXPECT_EQ(player, muster->get_Player());
    void* self = nullptr;
    ASSERT_EQ(muster->QueryInterface(IID_SkinMuster, &self), 1);
    EXPECT_EQ(self, muster);
    EXPECT_EQ(muster->Release(), 2); // the query's
    EXPECT_EQ(muster->Release(), 1); // the creator's: the player's holds it
    EXPECT_EQ(player->get_SkinCount(), 1u);
    EXPECT_EQ(player->Release(), 0); // the muster is gone
}

TEST_F(SkinMuster, WhatDoesNotLoad)
{
    REF<_SkinMuster> muster(new _SkinMuster(&dev()));
    XbcFileWrite w;
    w.SetMagic(modeltest::MagicOf("KMS SKIN"));
    EXPECT_EQ(muster->Load(modeltest::ReadBack(w), "skin", 0), 0);
    EXPECT_EQ(muster->Load(nullptr, "none", 0), 0);
    // A skin child of another magic.
    XbcFileWrite bad;
    bad.SetMagic(modeltest::MagicOf("KMS SNMT"));
    bad.SetValueDW("SkinCount", 1);
    bad.GetNodeForce("Skin0")->SetMagic(modeltest::MagicOf("KMS FRAM"));
    EXPECT_EQ(muster->Load(modeltest::ReadBack(bad), "bad", 0), 0);
    // A count of the wrong kind.
    XbcFileWrite kind;
    kind.SetMagic(modeltest::MagicOf("KMS SNMT"));
    kind.SetValueData("SkinCount", K3Box3{});
    EXPECT_EQ(muster->Load(modeltest::ReadBack(kind), "kind", 0), 0);
    // Counts no file backs: refused before any slot is made.
    for (const char* count : {"SkinCount", "PartCount"})
    {
        XbcFileWrite huge;
        huge.SetMagic(modeltest::MagicOf("KMS SNMT"));
        huge.SetValueDW(count, 0xFFFFFFF0u);
        REF<_SkinMuster> fresh(new _SkinMuster(&dev()));
        EXPECT_EQ(fresh->Load(modeltest::ReadBack(huge), "huge", 0), 0) << count;
        EXPECT_EQ(fresh->get_Player()->get_SkinCount(), 0u) << count;
    }
}

// ---- the foot skin player ----

namespace
{
class FootPlayer : public SkinMuster
{
protected:
    // A foot player and a skin player alike: one slot, the walk on part 0
    // (bone 0 from x 0 to 10), the foot still on part 1.
    template <class P> void Build(P& p, bool footAction = true)
    {
        p.set_Skeleton(skeleton);
        p.set_SkinCount(1);
        p.set_Skin(0, mesh);
        p.SetPart(walk, Tick(0));
        if (footAction)
            p.SetPart(foot, Tick(0));
    }
};
} // namespace

TEST_F(FootPlayer, WithoutFootBoneItDrawsAsASkinPlayer)
{
    // Held by reference: the pipe's entries hold them too.
    REF<_FootSkinPlayer> footedRef(new _FootSkinPlayer);
    REF<_SkinPlayer> plainRef = _HlpCreateSkinPlayer();
    _FootSkinPlayer& footed = *footedRef;
    _SkinPlayer& plain = *plainRef;
    Build(footed);
    Build(plain);
    _RenderArgument arg;
    arg.Time = Tick(50);
    const K3Matrix4 world(K3Matrix4(D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 5, 1)));
    footed.PipeRender(&dev(), world, arg);
    plain.PipeRender(&dev(), world, arg);
    const auto& atoms = pipe->GetAtoms();
    ASSERT_EQ(atoms.size(), 2u);
    EXPECT_EQ(static_cast<k3d::_RenderPipeEntry*>(atoms[0])->m_World,
              static_cast<k3d::_RenderPipeEntry*>(atoms[1])->m_World);
    for (unsigned b = 0; b < 2; ++b)
        EXPECT_EQ(*footed.GetCurBoneMatrix(b), *plain.GetCurBoneMatrix(b));
    EXPECT_EQ(footed.GetFootPos(K3Vector3(1, 2, 3), 0, Tick(50), 0), K3Vector3(0, 0, 0));
    footed.SetEndPos(K3Vector3(20, 0, 0), 0, Tick(50), 0);
    EXPECT_EQ(footed.get_Correction(), K3Vector3(0, 0, 0));
}

TEST_F(FootPlayer, TheCorrectionCarriesTheBoneToTheTargetByTheActionsProgress)
{
    REF<_FootSkinPlayer> held(new _FootSkinPlayer);
    _FootSkinPlayer& p = *held;
    Build(p);
    EXPECT_EQ(p.set_FootBone(1), 1);
    // At 50 ms bone 0 is at x 5 and the foot one above it: the bone is
    // (0, -1, 0) from the foot; 100 / 50 scales the rest to the target.
    p.SetEndPos(K3Vector3(20, 0, 0), 0, Tick(50), 0);
    EXPECT_EQ(p.get_Correction(), K3Vector3(40, 2, 0));
    EXPECT_EQ(p.GetFootPos(K3Vector3(1, 2, 3), 0, Tick(50), 0), K3Vector3(1, 3, 3));
    // At action time 0 the correction stays.
    p.SetEndPos(K3Vector3(99, 0, 0), 0, Tick(0), 0);
    EXPECT_EQ(p.get_Correction(), K3Vector3(40, 2, 0));

    p.UpdateBone(Tick(50), K3Matrix4::IDENTITY);
    _RenderArgument arg;
    arg.Time = Tick(50);
    // The foot (x 5) back to the origin, then half the correction's x.
    const K3Matrix4 w = p.CorrectedWorld(K3Matrix4::IDENTITY, arg);
    EXPECT_EQ(D3DXVECTOR3(w._41, w._42, w._43), D3DXVECTOR3(15, 0, 0));
    p.PipeRender(&dev(), K3Matrix4::IDENTITY, arg);
    EXPECT_EQ(Where(*p.GetCurBoneMatrix(0)), D3DXVECTOR3(20, 0, 0));
    EXPECT_EQ(pipe->GetAtoms().size(), 1u);

    // No action on the foot's part: the foot is moved back, nothing added.
    _FootSkinPlayer still;
    Build(still, false);
    still.set_FootBone(1);
    still.UpdateBone(Tick(50), K3Matrix4::IDENTITY);
    still.m_vCorrection = K3Vector3(40, 0, 0);
    const K3Matrix4 w2 = still.CorrectedWorld(K3Matrix4::IDENTITY, arg);
    EXPECT_EQ(D3DXVECTOR3(w2._41, w2._42, w2._43), D3DXVECTOR3(-5, 0, 0));
}
