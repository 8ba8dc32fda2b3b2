// Skin players on the null device with a two-bone skeleton of two parts
// and generated actions: cross-fades, the unchanged-time path, bones
// controlled by scripts, the hierarchy and its roots, bone queries, the
// box, the entries queued and their order, the skeleton lines, and frames
// that allocate nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "allocwatch.h"
#include "k3dconfig.h"
#include "k3ddevice.h"
#include "k3dpipe.h"
#include "model/pipeentry.h"
#include "model/skinplayer.h"
#include "modelfixture.h"
#include "scenefixture.h"
#include "skinfixture.h"
#include "wininput.h"
#include "winmsgbox.h"

using k3d::TimeTick;
using k3d::_RenderArgument;
using namespace k3d::model;
using skintest::At;
using skintest::Tick;
using skintest::TwoBones;
using skintest::Where;

namespace
{
// D3DX uses row vectors, so the translation lands in the fourth row, which is where ExpectAt reads
// it.
D3DXMATRIX Move(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// Compares the translation alone. A wrong rotation or scale passes here, so tests that turn a bone
// compare whole matrices with modeltest::ExpectNear instead.
void ExpectAt(const D3DXMATRIX& m, D3DXVECTOR3 p, const std::string& what = "")
{
    EXPECT_NEAR(m._41, p.x, 1e-4f) << what;
    EXPECT_NEAR(m._42, p.y, 1e-4f) << what;
    EXPECT_NEAR(m._43, p.z, 1e-4f) << what;
}

// An action of the part moving one bone from one pose to another over
// 100 ms.
REF<_ActionPart> Act(k3d::_Device& device, int32_t part, uint32_t bone, BoneNode from, BoneNode to)
{
    modeltest::ActionSpec s;
    s.part = part;
    // Two keys, at 0 and 100 ms, in an action 100 ms long. The bone below needs one pose for each
    // key, hence the pair of poses.
    s.keyTime = modeltest::Table({0, 100}, 100);
    s.bones = {modeltest::ActionBone{bone, {from, to}, {}}};
    REF<_ActionPart> action(new _ActionPart(&device));
    // The action is written to a file image and read back, so the test data takes the same loading
    // path as a stored action.
    REF<XbcFile> doc = modeltest::ReadBack(modeltest::ActionFile(s));
    // EXPECT and not ASSERT, because an ASSERT returns without a value and so compiles only in a
    // function returning void.
    EXPECT_EQ(action->Load(doc.get(), "act"), 1);
    return action;
}

// Both keys hold the same pose, so the bone stays at p whatever the time within the action. Any
// position other than p that a test sees must come from a fade, a parent, a controller or the
// world.
REF<_ActionPart> Still(k3d::_Device& device, int32_t part, uint32_t bone, D3DXVECTOR3 p)
{
    return Act(device, part, bone, At(p.x, p.y, p.z), At(p.x, p.y, p.z));
}

// Fixture with one player and four still actions. The actions a, b and c all drive bone 0 through
// part 0, so setting one replaces another and can start a fade; arm drives bone 1 through part 1
// and stays out of those fades.
class SkinPlayer : public modeltest::PipeScene
{
public:
    void SetUp() override
    {
        // The base goes first: every object made below is given the device that dev() returns.
        PipeScene::SetUp();
        skeleton = TwoBones(dev());
        // The three poses lie at the origin, on x and on y, so the mix of a fade can be read from
        // the position: (5, 0, 0) is half of a and half of b.
        a = Still(dev(), 0, 0, {0, 0, 0});
        b = Still(dev(), 0, 0, {10, 0, 0});
        c = Still(dev(), 0, 0, {0, 10, 0});
        arm = Still(dev(), 1, 1, {0, 1, 0});
        player = _HlpCreateSkinPlayer();
        player->set_Skeleton(skeleton);
    }
    // The configuration is global and some tests switch its flags. Without the reset to default
    // values, fades or updates would stay off for the tests that run later.
    void TearDown() override
    {
        *getK3DCoreConfig() = K3DCoreConfig();
        PipeScene::TearDown();
    }
    // Action a on part 0, the arm on part 1, evaluated once: state 2.
    void Start()
    {
        player->SetPart(a, Tick(0));
        player->SetPart(arm, Tick(0));
        // This first evaluation matters for the fades: an action set before it is replaced at
        // once, one set after it is faded from.
        player->UpdateBone(Tick(0), K3Matrix4::IDENTITY);
    }
    void Set(_ActionPart* action, int64_t clock) { player->SetPart(action, Tick(clock)); }
    void Update(int64_t clock, const D3DXMATRIX& world = K3Matrix4::IDENTITY)
    {
        player->UpdateBone(Tick(clock), world);
    }
    D3DXVECTOR3 Bone0() const { return Where(*player->GetCurBoneMatrix(0)); }

    REF<_Skeleton> skeleton;
    REF<_ActionPart> a, b, c, arm;
    REF<_SkinPlayer> player;
};
} // namespace

// Each case runs its steps on a fresh fixture and then compares the position of bone 0. With b set
// at clock 10 and a duration of 100, an update at 60 is 50 ms into the fade, so x is 0 + (10 - 0)
// * 0.5 = 5.
TEST_F(SkinPlayer, CrossFadesAsATable)
{
    // A clock whose low 32 bits are only 5. If the start of the fade were cut to 32 bits and the
    // current time were not, the fade would count as long over and x would be 10 instead of 5.
    constexpr int64_t kFar = (int64_t(1) << 32) + 5;
    struct Case
    {
        const char* name;
        // The steps receive the fixture as an argument because the table is built once, while the
        // player inside the fixture is made anew for each case.
        std::function<void(SkinPlayer&)> steps;
        D3DXVECTOR3 bone0;
    };
    const Case cases[] = {
        {"blend duration 0 snaps", [](SkinPlayer& t) { t.Start(), t.Set(t.b, 10), t.Update(20); }, {10, 0, 0}},
        {"a fade runs over the blend duration",
         [](SkinPlayer& t) { t.player->set_BlendDuration(100), t.Start(), t.Set(t.b, 10), t.Update(60); },
         {5, 0, 0}},
        {"SetPart before the first update (state 1) gives no fade",
         [](SkinPlayer& t)
         {
             t.player->set_BlendDuration(100);
             t.Set(t.a, 0);
             // The second action comes with no update between, so there is no shown pose to fade
             // from. At clock 10 the bone is already at b, although the duration is 100.
             t.Set(t.b, 0);
             t.Update(10);
             EXPECT_EQ(t.player->get_State(), 2);
         },
         {10, 0, 0}},
        {"a second quick SetPart fades from the pose shown then",
         [](SkinPlayer& t)
         {
             t.player->set_BlendDuration(100);
             t.Start();
             t.Set(t.b, 10);
             t.Update(60); // half way: (5, 0, 0)
             t.Set(t.c, 60);
             t.Update(110); // half way from (5, 0, 0) to (0, 10, 0)
         },
         {2.5f, 5, 0}},
        {"set_BlendDuration during a fade gives the running fade the new length",
         [](SkinPlayer& t)
         {
             t.player->set_BlendDuration(100);
             t.Start();
             t.Set(t.b, 10);
             t.Update(60);
             // The start of the fade stays at clock 10 and only its length changes. At 70 the
             // fraction is 60 / 200 = 0.3, so x steps back from 5 to 3.
             t.player->set_BlendDuration(200);
             t.Update(70); // 60 of 200 ms
         },
         {3, 0, 0}},
        {"a fade keeps running at clock times past 2^32 ms",
         [](SkinPlayer& t)
         {
             t.player->set_BlendDuration(100);
             t.Start();
             t.Set(t.b, kFar);
             t.Update(kFar + 50);
         },
         {5, 0, 0}},
        {"fades off in the settings snap",
         [](SkinPlayer& t)
         {
             // The switch wins over the blend duration: 50 ms into a 100 ms fade the bone already
             // stands at b.
             getK3DCoreConfig()->dbgSlerpAction = false;
             t.player->set_BlendDuration(100);
             t.Start();
             t.Set(t.b, 10);
             t.Update(60);
         },
         {10, 0, 0}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        // The first pass takes down the fixture that the framework built, and the framework takes
        // down the one left by the last pass, so the calls stay paired. The rebuild also resets
        // the configuration changed by a case.
        TearDown();
        SetUp();
        k.steps(*this);
        ExpectAt(*player->GetCurBoneMatrix(0), k.bone0, k.name);
    }
}

// Checks how local poses become matrices: each bone's pose is multiplied by its parent's matrix,
// and a bone without parent by the root. The same chain is read through the current matrices,
// which include the world, and through queries at a given time, which do not.
TEST_F(SkinPlayer, TheHierarchyComposesInBoneOrderUnderTheRoot)
{
    Start();
    const D3DXMATRIX world = Move(100, 0, 0);
    ASSERT_TRUE(player->UpdateBone(Tick(5), world));
    // Bone 0: its pose then the world; bone 1: its pose, then bone 0's.
    ExpectAt(*player->GetCurBoneMatrix(0), {100, 0, 0});
    // Bone 1 has the local position (0, 1, 0). Its parent is at the origin and the world adds 100
    // on x, which gives (100, 1, 0).
    ExpectAt(*player->GetCurBoneMatrix(1), {100, 1, 0});
    // Model space at any time, whatever the world.
    const K3Matrix4* model = player->GetBoneMatrix(1, Tick(7), 0);
    ASSERT_NE(model, nullptr);
    ExpectAt(*model, {0, 1, 0});
    // The vector starts empty and is sized by the call, one matrix per bone in bone order.
    std::vector<K3Matrix4> all;
    // A root passed by the caller takes the place of the world: z 3 reaches bone 1 through bone 0,
    // and the 100 on x from the last update does not appear.
    const K3Matrix4 root(Move(0, 0, 3));
    player->OutBoneMatAtTm(Tick(7), all, &root);
    ASSERT_EQ(all.size(), 2u);
    ExpectAt(all[1], {0, 1, 3});
    // Bones that are not there.
    EXPECT_EQ(player->GetBoneMatrix(2, Tick(7), 0), nullptr);
    // This getter gives a pointer to an identity matrix for a missing bone, so its result can be
    // dereferenced here, while GetBoneMatrix above answers null and needs a check.
    EXPECT_EQ(*player->GetCurBoneMatrix(2), K3Matrix4::IDENTITY);
    // Parts are numbered 0 and 1 here. An index below or past them gives progress 0 rather than an
    // error.
    EXPECT_FLOAT_EQ(player->getActProgress(-1), 0.0f);
    EXPECT_FLOAT_EQ(player->getActProgress(2), 0.0f);
    // The progress follows the time evaluated last. That was the query at 7 and not the update at
    // 5, so asking for a bone at another time also moves this value.
    EXPECT_FLOAT_EQ(player->getActProgress(0), 0.07f); // 7 of 100 ms
    EXPECT_EQ(player->get_ActCount(), 2u);
    EXPECT_EQ(player->get_ActDuration(1), 100);
}

// Bones are composed in index order, so a parent's matrix is ready only if its index is smaller.
// Bone 1 naming itself (1) or a bone past the end (7) is placed directly under the world.
TEST_F(SkinPlayer, AParentThatIsNotASmallerIndexIsARoot)
{
    for (int32_t parent : {1, 7})
    {
        SCOPED_TRACE(parent);
        REF<_SkinPlayer> p = _HlpCreateSkinPlayer();
        p->set_Skeleton(TwoBones(dev(), parent));
        // Action b puts bone 0 at x 10, which makes a wrong parent visible: as a child of bone 0,
        // bone 1 would end at x 10 instead of 0.
        p->SetPart(b, Tick(0));
        p->SetPart(arm, Tick(0));
        p->UpdateBone(Tick(0), Move(0, 0, 50));
        ExpectAt(*p->GetCurBoneMatrix(1), {0, 1, 50}); // not under bone 0 at x 10
    }
}

// An update at an unchanged time has two outcomes. If the world is nearly the same it returns
// false and leaves the matrices alone; if the world has moved, it carries the existing matrices
// along and returns true.
TEST_F(SkinPlayer, TheSameTimeWithAMovedWorldMovesTheMatrices)
{
    Start();
    const D3DXMATRIX world = Move(1, 2, 3);
    ASSERT_TRUE(player->UpdateBone(Tick(5), world));
    // Copies, because GetCurBoneMatrix points at the player's own matrices and the updates below
    // change them.
    const K3Matrix4 before0 = *player->GetCurBoneMatrix(0), before1 = *player->GetCurBoneMatrix(1);
    EXPECT_FALSE(player->UpdateBone(Tick(5), world));
    // A shift of 0.0005 counts as no movement. The next shift, 0.002, is taken, so the tolerance
    // lies between these two.
    EXPECT_FALSE(player->UpdateBone(Tick(5), Move(1.0005f, 2, 3)));
    EXPECT_EQ(*player->GetCurBoneMatrix(0), before0);
    EXPECT_TRUE(player->UpdateBone(Tick(5), Move(1.002f, 2, 3)));
    // The full 0.002 arrives, measured from the world at x 1 that was accepted last. The ignored
    // call at 1.0005 was not remembered; otherwise the shift would be 0.0015, which ExpectAt tells
    // apart with its 0.0001 tolerance.
    ExpectAt(*player->GetCurBoneMatrix(0), Where(before0) + D3DXVECTOR3(0.002f, 0, 0));
    ExpectAt(*player->GetCurBoneMatrix(1), Where(before1) + D3DXVECTOR3(0.002f, 0, 0));
    // Updates off in the settings: nothing changes, and true.
    getK3DCoreConfig()->dbgUpdateAction = false;
    // The time and the world both differ from the last call, so with updates on the bones would
    // jump to x 50.
    EXPECT_TRUE(player->UpdateBone(Tick(9), Move(50, 0, 0)));
    ExpectAt(*player->GetCurBoneMatrix(0), Where(before0) + D3DXVECTOR3(0.002f, 0, 0));
}

// Follows one controller entry through its life. IB_SetBoneCtrl returns the mode the bone had
// before; mode 1 replaces the animated pose, mode 2 adds to it, and mode 0 releases the bone over
// the time given last. An entry is removed by an evaluation, not by the release itself.
TEST_F(SkinPlayer, BoneControllers)
{
    Start();
    IBoneCtrl* ctrl = player->GetBoneCtrl();
    EXPECT_EQ(ctrl->IB_GetBoneCount(), 2u);
    EXPECT_EQ(ctrl->IB_Reserved(0), -1);
    // Mode 0 on a bone without an entry, or a bone that is not there:
    // nothing.
    EXPECT_EQ(ctrl->IB_SetBoneCtrl(1, 0, 0), 0);
    EXPECT_EQ(ctrl->IB_SetBoneCtrl(2, 1, 0), 0);
    // The index -1 as an unsigned number. It must fail the range check like bone 2 does, without
    // making an entry.
    EXPECT_EQ(ctrl->IB_SetBoneCtrl(0xFFFFFFFFu, 2, 0), 0);
    EXPECT_TRUE(player->get_BoneCtrls().empty());

    // An offset, released at once: gone at the next evaluation.
    EXPECT_EQ(ctrl->IB_SetBoneCtrl(1, 2, 0), 0);
    ctrl->IB_SetBonePos(1, 0, 0, 4);
    // The offset is added to the animated position: (0, 1, 0) plus (0, 0, 4) gives (0, 1, 4).
    Update(10);
    ExpectAt(*player->GetCurBoneMatrix(1), {0, 1, 4});
    EXPECT_EQ(ctrl->IB_SetBoneCtrl(1, 0, 0), 2);
    // The released entry is still listed here. Code that counts entries straight after a release
    // has to wait for the next update.
    EXPECT_EQ(player->get_BoneCtrls().size(), 1u);
    Update(20);
    EXPECT_TRUE(player->get_BoneCtrls().empty());
    ExpectAt(*player->GetCurBoneMatrix(1), {0, 1, 0});

    // An override turned by 0.5 about x from its animated pose.
    EXPECT_EQ(ctrl->IB_SetBoneCtrl(1, 1, 0), 0);
    EXPECT_EQ(ctrl->IB_GetBoneCtrl(1), 1);
    // Only the rotation is set. The position stays at the (0, 1, 0) which the override took over
    // from the animation, so the expected matrix below keeps it.
    ctrl->IB_SetBoneRot(1, 0.5f, 0, 0);
    Update(30);
    D3DXMATRIX turn, expected;
    D3DXMatrixRotationX(&turn, 0.5f);
    // Turn first, then move: with row vectors the left matrix applies first, so the bone turns
    // about its own origin. The other order would swing it around its parent.
    const D3DXMATRIX local = turn * Move(0, 1, 0);
    D3DXMatrixMultiply(&expected, &local, player->GetCurBoneMatrix(0));
    modeltest::ExpectNear(*player->GetCurBoneMatrix(1), expected);

    // Released over 100 ms: half way back to the animation at 50.
    ctrl->IB_SetBonePos(1, 4, 5, 6);
    ctrl->IB_SetBoneRot(1, 0, 0, 0);
    Update(40);
    // The override gives the position relative to the parent. Bone 0 is at the origin and the
    // world is the identity, so the numbers come out unchanged.
    ExpectAt(*player->GetCurBoneMatrix(1), {4, 5, 6});
    // The release starts from the clock of the last update, 40. At 90 it is 50 of 100 ms along,
    // halfway between (4, 5, 6) and (0, 1, 0), which is (2, 3, 3); at 140 it is complete and the
    // entry goes.
    EXPECT_EQ(ctrl->IB_SetBoneCtrl(1, 0, 100), 1);
    Update(90);
    ExpectAt(*player->GetCurBoneMatrix(1), {2, 3, 3});
    Update(140);
    EXPECT_TRUE(player->get_BoneCtrls().empty());
    ExpectAt(*player->GetCurBoneMatrix(1), {0, 1, 0});

    // An override of bone 0 drops the root.
    EXPECT_EQ(ctrl->IB_SetBoneCtrl(0, 1, 0), 0);
    ctrl->IB_SetBoneMatrix(0, K3Matrix4(Move(0, 0, 7)));
    // The world at x 100 must not show up: an overridden root bone is not multiplied by the root,
    // and its child inherits that, since it is still composed under bone 0.
    Update(150, Move(100, 0, 0));
    ExpectAt(*player->GetCurBoneMatrix(0), {0, 0, 7});
    ExpectAt(*player->GetCurBoneMatrix(1), {0, 1, 7});

    // The queries of the interface answer constants.
    EXPECT_EQ(ctrl->IB_GetBoneMatrix(0), K3Matrix4::IDENTITY);
    // Bone 0 is held at z 7 at this moment, yet both queries answer their defaults. They cannot be
    // used to read back what was set.
    EXPECT_EQ(ctrl->IB_GetBonePos(0), K3Vector3(0, 0, 0));
}

TEST_F(SkinPlayer, AnInvalidBoneRecordShowsTheMessageAndGivesNull)
{
    std::vector<std::string> shown;
    // The hook replaces the dialog, so nothing waits for a click. It refers to the local vector
    // and must therefore be cleared before the test ends.
    platform_win::SetMessageBoxHook(
        [&](const platform_win::MessageBoxCall& c)
        {
            shown.push_back(std::string(c.text) + "|" + std::string(c.caption));
            return IDOK;
        });
    // The valid index comes first and adds no message, which is why exactly two are expected at
    // the end.
    EXPECT_NE(player->IB_GetBone(1), nullptr);
    EXPECT_EQ(player->IB_GetBone(-1), nullptr);
    EXPECT_EQ(player->IB_GetBone(2), nullptr);
    platform_win::SetMessageBoxHook({});
    EXPECT_EQ(shown, (std::vector<std::string>(2, "IB_GetBone(id), invalid param|_SkinPlayer")));
}

TEST_F(SkinPlayer, TheBoxIsTheActionsWithoutMeshesAndTheUnionWithThem)
{
    Start();
    // Two slots, both empty. As long as no slot holds a mesh, the player passes on the box of its
    // actions.
    player->set_SkinCount(2);
    const K3RadiusBox3& actions = player->m_ActionSet.get_BoundBox();
    EXPECT_EQ(player->get_BoundBox().min, actions.min);
    EXPECT_EQ(player->get_BoundBox().max, actions.max);
    skintest::SkinSpec s = skintest::SharedSkin();
    // Reaches below the actions on x and above them on y, so each side of the union can be traced
    // to the mesh or to the actions.
    s.box = K3Box3{{-5, 0, 0}, {0, 9, 0}};
    REF<_SkinMesh> mesh = skintest::Loaded(d, s);
    ASSERT_TRUE(mesh);
    // set_Skin returns the mesh now in the slot. With two slots the index 2 is past the end, so
    // the next call answers null and changes nothing.
    EXPECT_EQ(player->set_Skin(1, mesh), mesh.get());
    EXPECT_EQ(player->set_Skin(2, mesh), nullptr);
    const K3RadiusBox3& box = player->get_BoundBox();
    // The smaller value on each axis, where the mesh contributes (-5, 0, 0). The empty slot 0 must
    // not pull the box anywhere.
    EXPECT_EQ(box.min, K3Vector3(-5, std::min(0.0f, actions.min.y), std::min(0.0f, actions.min.z)));
    EXPECT_EQ(box.max.y, 9.0f);
    EXPECT_EQ(box.center, (box.min + box.max) * 0.5f);
    EXPECT_EQ(player->get_Mesh(1), &mesh->m_Mesh);
    EXPECT_EQ(player->get_Mesh(0), nullptr);
    EXPECT_EQ(player->get_MtlCount(1), 1u);
    // The mesh has one material, so index 1 is the first one past the end and gives null.
    EXPECT_EQ(player->get_Mtl(1, 1), nullptr);
    EXPECT_EQ(player->get_VertexCount(1), 6u);
    EXPECT_NE(player->get_ExtendData(1), nullptr); // made on request
    EXPECT_EQ(player->get_ExtendData(0), nullptr);
}

namespace
{
// A player with three slots: slot 0 a mesh of two materials (priorities 1
// and 2), slot 1 hidden, slot 2 a mesh of one.
class SkinPlayerPipe : public SkinPlayer
{
protected:
    void SetUp() override
    {
        // The base makes the player and the actions that the slots and Start() below depend on.
        SkinPlayer::SetUp();
        skintest::SkinSpec two = skintest::SharedSkin();
        two.subsets = {3, 3};
        // Different priorities give the two materials different sort keys, so an entry carrying
        // the wrong material's key can be noticed.
        two.material = [](k3d::_SharedMtlAtom& atom, size_t i) { atom.Mtl.set_Priority(DWORD(i + 1)); };
        pair = skintest::Loaded(d, two);
        single = skintest::Loaded(d, skintest::SharedSkin());
        // A fatal failure in SetUp makes the framework skip the test body, so the tests can use
        // both meshes without checking them.
        ASSERT_TRUE(pair && single);
        player->set_SkinCount(3);
        player->set_Skin(0, pair);
        player->set_Skin(1, single);
        player->set_Skin(2, single);
        player->get_SkinInst(1)->m_bHide = 1;
        Start();
    }
    // Gives the part and subset of each queued entry in list order. The cast assumes pipe entries
    // only, which holds because nothing but the player queues atoms in these tests.
    std::vector<std::pair<uint32_t, uint32_t>> Queued()
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (k3d::_RenderAtom* atom : pipe->GetAtoms())
        {
            const auto* e = static_cast<k3d::_RenderPipeEntry*>(atom);
            out.push_back({e->m_Argument.Part, e->m_Argument.Subset});
        }
        return out;
    }
    REF<_SkinMesh> pair, single;
};

// Counts the calls before and after each subset.
class Calls : public AuxIUnknown<Calls, k3d::_RenderCallback>
{
public:
    void OnCall(k3d::_Device*, k3d::_RenderAble*, const D3DXMATRIX&, _RenderArgument& argument, int before) override
    {
        seen.push_back({before, argument.Subset});
    }
    // One pair per call: the before flag (1 ahead of the draw, 0 after it) and the subset.
    std::vector<std::pair<int, uint32_t>> seen;
};

// Holds the B key down for as long as the object lives. The destructor releases it even if an
// assertion leaves the test early, so later tests do not see a pressed key.
struct BKeyHeld
{
    BKeyHeld() { keybd_event(0x42, 0, 0, 0); }
    ~BKeyHeld() { keybd_event(0x42, 0, KEYEVENTF_KEYUP, 0); }
};
} // namespace

TEST_F(SkinPlayerPipe, OneEntryPerMaterialOfEveryShownSlotLastFirst)
{
    _RenderArgument arg;
    ASSERT_EQ(player->PipeRender(&dev(), K3Matrix4(Move(0, 0, 5)), arg), VISUAL_PART);
    using P = std::pair<uint32_t, uint32_t>;
    // Slot 0 gives subsets 0 and 1, the hidden slot 1 gives nothing and slot 2 gives subset 0. The
    // list shows them newest first, which turns that order round.
    EXPECT_EQ(Queued(), (std::vector<P>{{2, 0}, {0, 1}, {0, 0}}));
    const auto& atoms = pipe->GetAtoms();
    // Atom 1 is subset 1 of slot 0, so its sort key has to be that of the pair's second material.
    EXPECT_EQ(atoms[1]->m_dwKey, pair->m_Mesh.Materials[1].Mtl.dwOrder);
    EXPECT_FLOAT_EQ(atoms[0]->m_fDistance, 15.0f);
    // The bone matrices hold the world: the entries draw with the identity.
    EXPECT_EQ(static_cast<k3d::_RenderPipeEntry*>(atoms[0])->m_World, K3Matrix4::IDENTITY);
    // Start() had evaluated the bones with the identity. The z of 5 shows that PipeRender itself
    // updates the bones with the world it is given.
    ExpectAt(*player->GetCurBoneMatrix(0), {0, 0, 5});

    // Drawn by the pipe, each on the hardware path.
    d.ClearLog();
    pipe->SubmitPipe();
    size_t draws = 0;
    for (const D3D9NullCall& c : d.log())
        if (c.kind == D3D9_CALL_DRAW_INDEXED)
        {
            ++draws;
            // The bone index buffer is bound as a vertex stream only when the GPU does the
            // skinning, so finding it among the streams marks the hardware path. Either mesh may
            // be the one drawn.
            bool bones = false;
            for (const D3D9NullStream& s : c.streams)
                bones = bones || s.buffer == pair->m_BoneIndex.Slots[0].p ||
                        s.buffer == single->m_BoneIndex.Slots[0].p;
            EXPECT_TRUE(bones);
        }
    EXPECT_EQ(draws, 3u);
    pipe->Reset();

    // A given depth; boxes only; out of view.
    arg.Flags = _RenderArgument::kDepthGiven;
    arg.Depth = 3.0f;
    player->PipeRender(&dev(), K3Matrix4(Move(0, 0, 5)), arg);
    ASSERT_EQ(pipe->GetAtoms().size(), 3u);
    // The depth from the argument replaces the 15 that the player worked out itself for the same
    // world.
    EXPECT_FLOAT_EQ(pipe->GetAtoms()[2]->m_fDistance, 3.0f);
    pipe->Reset();
    arg.Flags = _RenderArgument::kBoxesOnly | _RenderArgument::kNoFrustumTest;
    // Without the frustum test the result is full visibility. Nothing is queued either; the check
    // for an empty pipe further down covers this call and the next one.
    EXPECT_EQ(player->PipeRender(&dev(), K3Matrix4::IDENTITY, arg), VISUAL_FULL);
    arg.Flags = 0;
    EXPECT_EQ(player->PipeRender(&dev(), K3Matrix4(Move(0, 0, -500)), arg), VISUAL_NONE);
    EXPECT_TRUE(pipe->GetAtoms().empty());
    // A part past the slots draws nothing.
    arg.Part = 3;
    EXPECT_EQ(player->DrawSubset(&dev(), K3Matrix4::IDENTITY, arg), 0);
}

// With no bones there is nothing to carry the world, so it has to travel in the entries. The
// player also sets a flag in the caller's own argument, and the entries take a copy of it, which
// sends the later draw down the software path.
TEST_F(SkinPlayerPipe, WithoutSkeletonTheArgumentSaysSoAndTheWorldIsTheEntriesMatrix)
{
    player->set_Skeleton(nullptr);
    EXPECT_EQ(player->get_BoneCount(), 0u);
    _RenderArgument arg;
    player->PipeRender(&dev(), K3Matrix4(Move(0, 0, 5)), arg);
    EXPECT_NE(arg.Flags & _RenderArgument::kNoSkeleton, 0u);
    ASSERT_EQ(pipe->GetAtoms().size(), 3u);
    const auto* e = static_cast<k3d::_RenderPipeEntry*>(pipe->GetAtoms()[0]);
    EXPECT_EQ(e->m_World, K3Matrix4(Move(0, 0, 5)));
    EXPECT_NE(e->m_Argument.Flags & _RenderArgument::kNoSkeleton, 0u);
    // Drawn on the software path with the bind pose.
    d.ClearLog();
    pipe->SubmitPipe();
    for (const D3D9NullCall& c : d.log())
        if (c.kind == D3D9_CALL_DRAW_INDEXED)
        {
            for (const D3D9NullStream& s : c.streams)
                EXPECT_NE(s.buffer, single->m_BoneIndex.Slots[0].p);
        }
}

TEST_F(SkinPlayerPipe, TheBKeyHidesPlayersOnlyAtADebugLevelAboveZero)
{
    // Held for the whole test, so the two renders differ only in the debug level.
    BKeyHeld held;
    _RenderArgument arg;
    player->PipeRender(&dev(), K3Matrix4(Move(0, 0, 5)), arg);
    EXPECT_EQ(pipe->GetAtoms().size(), 3u) << "PerfDbg 0";
    pipe->Reset();
    getK3DCoreConfig()->PerfDbg = 1;
    EXPECT_EQ(player->PipeRender(&dev(), K3Matrix4(Move(0, 0, 5)), arg), VISUAL_NONE);
    EXPECT_TRUE(pipe->GetAtoms().empty());
}

TEST_F(SkinPlayerPipe, ImmediateDrawsSoftwareOnRequestWithTheCallbackAround)
{
    _RenderArgument arg;
    arg.Flags = _RenderArgument::kSoftSkin;
    REF<Calls> calls(new Calls);
    arg.Callback = calls;
    d.ClearLog();
    ASSERT_EQ(player->ImmediateRender(&dev(), K3Matrix4(Move(0, 0, 5)), arg), VISUAL_PART);
    using C = std::pair<int, uint32_t>;
    // Slot 0 draws subsets 0 and 1, then slot 2 draws subset 0, each draw framed by 1 and 0.
    // Immediate drawing goes through the slots forwards, unlike the list of the pipe.
    EXPECT_EQ(calls->seen, (std::vector<C>{{1, 0}, {0, 0}, {1, 1}, {0, 1}, {1, 0}, {0, 0}}));
    size_t draws = 0;
    for (const D3D9NullCall& c : d.log())
        if (c.kind == D3D9_CALL_DRAW_INDEXED)
            ++draws;
    EXPECT_EQ(draws, 3u);
    EXPECT_TRUE(pipe->GetAtoms().empty());
    // The skinned positions: vertex 0 follows bone 0 to the world's z 5.
    std::vector<float> pos = meshtest::BufferFloats(single->m_Mesh.Position.Slots[0].p);
    EXPECT_NEAR(pos[2], 5.0f, 1e-5f);
}

TEST_F(SkinPlayerPipe, TheSkeletonIsOneLinePerBoneWithAParentInARestoreScope)
{
    player->UpdateBone(Tick(3), Move(0, 0, 5));
    d.ClearLog();
    // The counters keep running over the life of the device, so the test compares differences.
    const DWORD primitives = dev().m_dwPrimitives, calls = dev().m_dwDrawCalls;
    // The return value is the number of lines. Of the two bones only bone 1 has a parent, so it is
    // 1.
    ASSERT_EQ(player->RenderSkeleton(&dev(), 0x80FFFFFFu), 1);
    EXPECT_EQ(dev().m_dwPrimitives - primitives, 1u);
    EXPECT_EQ(dev().m_dwDrawCalls - calls, 1u);
    // Something drawn after the scope, with the states as they were.
    const D3DXVECTOR3 after[2] = {{0, 0, 0}, {1, 0, 0}};
    // The test's own draw shows which states hold once the scope is closed. It comes after the
    // counter checks so that it does not add to them.
    dev().DrawPrimitiveUP(D3DPT_LINELIST, 1, after, sizeof(D3DXVECTOR3));
    std::vector<D3D9NullCall> lines;
    // Tracking starts from the default values, because a state that already has the wanted value
    // need not appear in the log.
    DWORD lighting = d.states().m_RenderState.GetDefault(D3DRS_LIGHTING);
    DWORD factor = d.states().m_RenderState.GetDefault(D3DRS_TEXTUREFACTOR);
    std::vector<DWORD> lightingAtDraws, factorAtDraws;
    // Replays the log: each state call updates the tracked value, and each draw from user memory
    // takes a sample, first for the skeleton and then for the test's own line.
    for (const D3D9NullCall& c : d.log())
    {
        if (c.kind == D3D9_CALL_SET_RENDERSTATE && c.state == D3DRS_LIGHTING)
            lighting = c.value;
        if (c.kind == D3D9_CALL_SET_RENDERSTATE && c.state == D3DRS_TEXTUREFACTOR)
            factor = c.value;
        if (c.kind == D3D9_CALL_DRAW_UP)
        {
            lines.push_back(c);
            lightingAtDraws.push_back(lighting);
            factorAtDraws.push_back(factor);
        }
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].primitiveType, D3DPT_LINELIST);
    EXPECT_EQ(lines[0].primitiveCount, 1u);
    // 12 bytes of position and 4 of colour per vertex. The colours therefore sit at offsets 12 and
    // 16 + 12 = 28 of the 32 bytes.
    ASSERT_EQ(lines[0].stride, 16u);
    ASSERT_EQ(lines[0].vertices.size(), 32u);
    float p[3];
    D3DCOLOR colours[2];
    std::memcpy(p, lines[0].vertices.data(), 12);
    std::memcpy(&colours[0], lines[0].vertices.data() + 12, 4);
    std::memcpy(&colours[1], lines[0].vertices.data() + 28, 4);
    EXPECT_EQ(D3DXVECTOR3(p[0], p[1], p[2]), D3DXVECTOR3(0, 1, 5)); // bone 1
    // Green at the bone's own end and red at the parent's end, as alpha, red, green, blue.
    EXPECT_EQ(colours[0], 0xFF00FF00u);
    EXPECT_EQ(colours[1], 0xFFFF0000u);
    const k3d::_StateMgr& states = d.states();
    // The colour argument travels in the texture factor. It is there for the skeleton's draw and
    // back to the default for the next one.
    EXPECT_EQ(factorAtDraws,
              (std::vector<DWORD>{0x80FFFFFFu, states.m_RenderState.GetDefault(D3DRS_TEXTUREFACTOR)}));
    EXPECT_EQ(lightingAtDraws, (std::vector<DWORD>{FALSE, states.m_RenderState.GetDefault(D3DRS_LIGHTING)}));
    EXPECT_EQ(d.states().GetAutoRestoreCount(), 0);
    // Without skeleton: nothing.
    player->set_Skeleton(nullptr);
    EXPECT_EQ(player->RenderSkeleton(&dev(), 0), 0);
}

// A copy takes over the references and settings but no running state: it starts at state 0,
// without controllers, and has to be evaluated itself. Construction and assignment are separate
// paths, so both are checked.
TEST_F(SkinPlayerPipe, CopiesShareMeshesAndActionsButNotControllers)
{
    player->set_BlendDuration(250);
    player->GetBoneCtrl()->IB_SetBoneCtrl(1, 2, 0);
    _SkinPlayer copy(*player);
    EXPECT_EQ(copy.get_Skin(0), pair.get());
    EXPECT_EQ(copy.get_Skeleton(), skeleton.get());
    EXPECT_EQ(copy.get_BlendDuration(), 250u);
    EXPECT_EQ(copy.get_BoneCount(), 2u);
    EXPECT_EQ(copy.get_State(), 0);
    EXPECT_TRUE(copy.get_BoneCtrls().empty());
    EXPECT_EQ(copy.m_ActionSet.get_Part(0)->get_Action(), a.get());
    _SkinPlayer assigned;
    assigned = *player;
    EXPECT_EQ(assigned.get_SkinCount(), 3u);
    EXPECT_EQ(assigned.m_Interp.size(), 2u);
    // The duration is also kept in each bone's fade record, so a copy has to carry it there and
    // not just in the player's own setting.
    EXPECT_EQ(assigned.m_Interp[1].Duration, 250u);
    copy.FinalCleanup();
    EXPECT_EQ(copy.get_SkinCount(), 0u);
    EXPECT_EQ(copy.get_Skeleton(), nullptr);
    EXPECT_EQ(player->get_Skin(0), pair.get()); // the source keeps its own
}

// Runs bones, a fade, a controller and queueing for 10000 frames and counts heap allocations.
// Buffers may grow in the first frame; after that each frame has to manage with what is there.
TEST(SkinPlayerMemory, SixtyBonesAFrameTakeNothingFromTheHeapAfterTheFirst)
{
    if (!modeltest::AllocWatch::Available())
        GTEST_SKIP() << "allocations are counted in sanitizer builds only";
    k3dtest::BuiltDevice d;
    ASSERT_TRUE(d.built);
    REF<k3d::_RenderPipe> pipe(new k3d::_RenderPipe(&d.device()));
    d.device().set_RenderPipe(pipe);
    // Sixty bones in a chain, two parts of thirty, each bone turning.
    modeltest::SkeletonSpec s;
    s.parts = {modeltest::Part(0), modeltest::Part(1)};
    // Bone i has parent i - 1, so bone 0 gets -1 and is the root, and a change at the top passes
    // through all sixty.
    for (int i = 0; i < 60; ++i)
        s.bones.push_back(modeltest::Bone(u"b" + std::u16string(1, char16_t(u'0' + i % 10)), i - 1));
    REF<_Skeleton> skeleton(new _Skeleton(&d.device()));
    REF<XbcFile> doc = modeltest::ReadBack(modeltest::SkeletonFile(s));
    ASSERT_EQ(skeleton->Load(doc.get(), "sixty"), 1);
    REF<_ActionPart> parts[2];
    for (int p = 0; p < 2; ++p)
    {
        modeltest::ActionSpec spec;
        spec.part = p;
        spec.keyTime = modeltest::Table({0, 500}, 500);
        // Part 0 drives bones 0 to 29 and part 1 drives bones 30 to 59, so each bone belongs to
        // exactly one part.
        for (uint32_t b = uint32_t(p) * 30; b < uint32_t(p + 1) * 30; ++b)
            spec.bones.push_back(modeltest::ActionBone{
                b, {modeltest::Pose(0.0f, {0, 1, 0}), modeltest::Pose(0.4f, {0, 1, 0})}, {}});
        parts[p] = REF<_ActionPart>(new _ActionPart(&d.device()));
        REF<XbcFile> actionDoc = modeltest::ReadBack(modeltest::ActionFile(spec));
        ASSERT_EQ(parts[p]->Load(actionDoc.get(), "part"), 1);
    }
    REF<_SkinMesh> mesh = skintest::Loaded(d, skintest::SharedSkin());
    ASSERT_TRUE(mesh);
    REF<_SkinPlayer> player = _HlpCreateSkinPlayer();
    player->set_Skeleton(skeleton);
    player->set_SkinCount(1);
    player->set_Skin(0, mesh);
    player->set_BlendDuration(200);
    player->SetPart(parts[0], Tick(0));
    player->SetPart(parts[1], Tick(0));
    // An offset on a bone in the middle of part 0 keeps the controller code at work in the
    // measured frames too.
    player->GetBoneCtrl()->IB_SetBoneCtrl(10, 2, 0);
    auto frame = [&](int64_t t)
    {
        _RenderArgument arg;
        arg.Time = Tick(t);
        // Skips the view test, so the mesh is queued in each frame wherever the turning chain has
        // moved.
        arg.Flags = _RenderArgument::kNoFrustumTest;
        player->UpdateBone(arg.Time, K3Matrix4::IDENTITY);
        player->PipeRender(&d.device(), K3Matrix4::IDENTITY, arg);
        pipe->Reset();
    };
    // Runs before the watch exists, so first-time growth of the buffers is not counted.
    frame(0);
    // A fade running during the frames.
    player->SetPart(parts[0], Tick(1));
    size_t allocations = 0;
    {
        modeltest::AllocWatch watch;
        // The clock goes from 16 to 160000 ms. The 200 ms fade begun at 1 covers the first 12
        // frames (12 * 16 = 192), and the rest run without it.
        for (int64_t t = 1; t <= 10000; ++t)
            frame(t * 16);
        // Read inside the scope, so that allocations made by the checks and the printing below do
        // not count.
        allocations = watch.Count();
    }
    EXPECT_EQ(allocations, 0u);
    // The device is declared before the pipe and outlives the local reference to it, so the pipe
    // is taken off the device first.
    d.device().set_RenderPipe(nullptr);
    // What the player keeps per bone (matrices, pose, fade record).
    const size_t perBone = 3 * sizeof(K3Matrix4) + sizeof(BoneNode) + sizeof(_SkinPlayer::BoneInterpInfo);
    RecordProperty("bytes_per_bone", int(perBone));
    std::printf("skin player: %zu bytes per bone\n", perBone);
}
