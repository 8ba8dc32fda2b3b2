// Movables and model links: the script members, the lazy world matrix and
// its links, the announcements to the scene, the shadow cascades the node
// takes part in, "DragItem", and every member on a deleted object.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lm3dcamera.h"
#include "lm3dconvert.h"
#include "lm3dmovable.h"
#include "lm3dnames.h"
#include "lm3dscene.h"
#include "lm3dmovabletest.h"
#include "lumovector.h"
#include "matrixobject.h"
#include "scriptvalue.h"
#include "xevent.h"

namespace
{
// A movable that draws (answers 1) and counts its draws.
class DrawingMovable : public LM3D_Movable
{
public:
    // Ignores its arguments and only records that the call got through, so the tests can draw with
    // a null device. The answer 1 sets it apart from the plain movable, which answers 0.
    int OnRender(k3d::_Device*, unsigned long, int, k3d::_LightList&) override
    {
        ++draws;
        return 1;
    }
    // Returns the member by reference, so a test that writes to box changes what the next caller
    // gets without any notice being given.
    const K3RadiusBox3& get_BoundBox() const override { return box; }
    int draws = 0;
    K3RadiusBox3 box = K3RadiusBox3::IDENTITY;
};

// A link of a test class, made by the bone link maker.
class TestBoneLink : public LM3D_ModelLink
{
public:
    // Returns the public matrix as it stands, which lets a test move the "bone" by assigning to
    // it.
    const K3Matrix4& GetMatrix() override { return matrix; }
    K3Matrix4 matrix = K3Matrix4::IDENTITY;
    std::string bone;
    // Starts at a number none of the scripts passes, so a link whose index was not filled in can
    // be told apart.
    long index = -2;
};

// A class that answers to a skin model's name.
class TestSkinModel : public Item
{
public:
    // Answers to one name beyond Item's own. That is enough to be accepted where a skin model is
    // asked for by name, without building a real one; a query for any other class goes on to Item.
    VREF QueryInterface(const qfx_singlebyte::XString& name) override
    {
        // Compared through std::string, since comparing two C strings with == would compare
        // addresses.
        if (std::string(static_cast<const char*>(name)) == "LM3D_SkinModel")
            return VREF(this);
        return Item::QueryInterface(name);
    }
};

// The maker is a plain function pointer and can't carry state, so the link it made last is handed
// to the test through this global. It does not own the link: use it only while a movable still
// holds it.
TestBoneLink* g_lastBoneLink = nullptr;
// One function fits both maker hooks. A bone is given either by name or by number, and the object
// to link to is not needed here.
LM3D_ModelLink* MakeTestBoneLink(script::ScriptObject*, const char* name, long index)
{
    auto* link = new TestBoneLink();
    // A bone given by number may come without a name, and assigning a null pointer to a
    // std::string is undefined.
    if (name)
        link->bone = name;
    link->index = index;
    g_lastBoneLink = link;
    return link;
}

// Puts the offset in the fourth row, as Direct3D's row-vector convention has it: Translation(1, 2,
// 3) is the identity with _41 = 1, _42 = 2 and _43 = 3.
K3Matrix4 Translation(float x, float y, float z)
{
    K3Matrix4 m = K3Matrix4::IDENTITY;
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

// Compares cell by cell with a small tolerance, since composed matrices carry rounding. It goes on
// after a failure, so one run lists all the cells that differ.
void ExpectMatrix(const D3DMATRIX& got, const D3DMATRIX& want)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(got.m[r][c], want.m[r][c], 1e-5f) << "row " << r << " column " << c;
}

D3DMATRIX MatrixOf(script::ScriptObject* v)
{
    // Starts from zeros so that a failed conversion leaves a matrix equal to neither the identity
    // nor a translation, and the caller's comparison fails too.
    D3DMATRIX m = K3Matrix4::ZERO;
    EXPECT_TRUE(_FromScriptObject(v, m));
    return m;
}

// Adds to the shared window fixture the resetting of the static members these tests change.
class Movables : public lm3dtest::MovableWindow
{
protected:
    void TearDown() override
    {
        // These hooks and flags are static and outlive a test; left set, they would change what
        // the next test in the process sees.
        LM3D_Movable::sm_pMakeBoneLink = nullptr;
        LM3D_Movable::sm_pMakeParticleBoneLink = nullptr;
        LM3D_Scene::g_bRenderShadowPlayer = true;
        LM3D_Scene::g_bRenderShadowSecond = false;
        // A test points this at a box on its own stack, which is gone by the time this runs, so
        // the pointer must be cleared here.
        LM3D_Scene::sm_pCurrentShadowBox = nullptr;
        lm3dtest::MovableWindow::TearDown();
    }
    // The default template argument lets a bare Make() give a plain LM3D_Movable.
    template <class T = LM3D_Movable> T* Make() { return MakeUnder<T>(); }
};
} // namespace

TEST_F(Movables, ANewItem3dHasGroupTwoIdentityMatricesNoLinkAndDrawsNothing)
{
    LM3D_Movable* m = Make();
    EXPECT_EQ(m->get_GroupType(), 2u);
    ExpectMatrix(m->get_Matrix(), K3Matrix4::IDENTITY);
    ExpectMatrix(m->get_WorldMatrix(), K3Matrix4::IDENTITY);
    EXPECT_EQ(m->get_Link(), nullptr);
    k3d::_LightList lights;
    EXPECT_EQ(m->OnRender(nullptr, 0xFFFFFFFF, 0, lights), 0);
    // get_Node returns a more general type; the cast reaches the owner field and checks the node's
    // class at the same time.
    auto* node = dynamic_cast<LM3D_Movable::MyMovableObject*>(m->get_Node());
    ASSERT_NE(node, nullptr);
    // The node refers back to its object in two ways, through its typed owner pointer and through
    // the engine's user data, and both must lead to the same object.
    EXPECT_EQ(node->m_pOwner, m);
    EXPECT_EQ(node->userData, m);
    EXPECT_EQ(node->octreeBoxKind, 0u);
    EXPECT_EQ(node->type, k3d::MOVEABLE_MODEL);
    EXPECT_STREQ(m->getClassName(), "LM3D_Movable");
    EXPECT_EQ(m->QueryInterface("LM3D_Movable").get(), m);
}

// Text is turned into a mask character by character, while a number is taken as the mask itself.
TEST_F(Movables, GroupTypeTakesGroupCharactersOrNumbers)
{
    LM3D_Movable* m = Make();
    parent->setVar("m", m);
    struct Row
    {
        const char* script;
        uint32_t want;
    };
    // The number of characters does not give the number of bits: five characters give 0x1F with
    // five bits, "人主" gives 0x31 with three, and "一个地方" gives 0x42 with two. Text without a group
    // character gives 0.
    const Row rows[] = {
        {"m.grouptype = \"人主\";", 0x31},
        {"m.grouptype = \"abc\";", 0},
        {"m.grouptype = 5;", 5},
        {"m.grouptype = \"一个地方\";", 0x42},
        {"m.grouptype = \"天水光影房\";", 0x1F},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.script);
        // All rows write to the same object, so each write has to replace the mask and not add to
        // it: "abc" must give 0 although 0x31 was set just before.
        Run(r.script);
        EXPECT_EQ(m->get_GroupType(), r.want);
        Run("g = m.grouptype;");
        EXPECT_EQ(Var("g")->to_long(), static_cast<long>(r.want));
    }
    // A trail byte followed by a lead byte is no group character: "诈" is
    // 0xD5 0xA9 and "旃" 0xEC 0xEC; only whole characters count.
    EXPECT_EQ(LM3D_Movable::GroupMaskFromText("\xa9\xcc\xec"), 0u);
    // A null text is accepted and gives the empty mask.
    EXPECT_EQ(LM3D_Movable::GroupMaskFromText(nullptr), 0u);
}

TEST_F(Movables, TheMatrixPropertyReachesTheWorldMatrixAtTheNextUpdate)
{
    LM3D_Movable* m = Make();
    parent->setVar("m", m);
    // Settles the world matrix first. Without this the later read might compose it for the first
    // time and already contain the new local matrix.
    m->update();
    parent->setVar("t", new script::MatrixObject(Translation(1, 2, 3)));
    // The property writes only the local matrix and leaves the world matrix marked as valid, so w
    // is still the identity while l already holds the translation.
    Run("m.matrix = t; w = m.worldmatrix; l = m.matrix;");
    ExpectMatrix(MatrixOf(Var("w").get()), K3Matrix4::IDENTITY);
    ExpectMatrix(MatrixOf(Var("l").get()), Translation(1, 2, 3));
    m->update();
    Run("w = m.worldmatrix;");
    ExpectMatrix(MatrixOf(Var("w").get()), Translation(1, 2, 3));

    // The setters clear world valid: get_WorldMatrix composes at once.
    m->set_Pos(K3Vector3(4, 5, 6));
    // No update stands in between, and the result is (4, 5, 6) and not a sum with the earlier (1,
    // 2, 3): the setter replaces the position.
    ExpectMatrix(m->get_WorldMatrix(), Translation(4, 5, 6));
}

TEST_F(Movables, TransformMembersReadBackWhatTheySet)
{
    LM3D_Movable* m = Make();
    parent->setVar("m", m);
    // Uses both ways of giving a vector: three numbers in a call, and one text with commas in an
    // assignment.
    Run("m.pos(1, 2, 3); p = m.pos; m.scale = \"2,3,4\"; s = m.scale;");
    D3DVECTOR p{}, s{};
    // ASSERT, because the components read below mean nothing if the conversion failed.
    ASSERT_TRUE(_FromScriptObject(Var("p").get(), p));
    ASSERT_TRUE(_FromScriptObject(Var("s").get(), s));
    EXPECT_FLOAT_EQ(p.x, 1);
    EXPECT_FLOAT_EQ(p.y, 2);
    EXPECT_FLOAT_EQ(p.z, 3);
    EXPECT_NEAR(s.x, 2, 1e-5);
    EXPECT_NEAR(s.y, 3, 1e-5);
    EXPECT_NEAR(s.z, 4, 1e-5);

    // A yaw of 90 degrees keeps the scale and the translation; the
    // rotation reads back from an unscaled matrix.
    Run("m.ypr(1.5707964, 0, 0);");
    // Read after the turn: the rows of the matrix now point elsewhere, yet their lengths must
    // still be 2, 3 and 4.
    const K3Vector3 scale = m->get_Scale();
    EXPECT_NEAR(scale.x, 2, 1e-4);
    EXPECT_NEAR(scale.z, 4, 1e-4);
    EXPECT_FLOAT_EQ(m->get_Pos().x, 1);
    Run("m.scale = \"1,1,1\"; r = m.rotate;");
    D3DXVECTOR4 q(0, 0, 0, 0);
    ASSERT_TRUE(_FromScriptObject(Var("r").get(), q));
    // A turn of 90 degrees about y is the quaternion (0, sin 45°, 0, cos 45°), with both parts
    // about 0.7071. The absolute values are compared because q and -q are the same rotation.
    EXPECT_NEAR(std::fabs(q.y), std::sqrt(0.5f), 1e-4);
    EXPECT_NEAR(std::fabs(q.w), std::sqrt(0.5f), 1e-4);
    // Fixes the direction of the turn, which the absolute values above leave open: with Direct3D's
    // yaw, _31 is the sine of the angle, so +90 degrees gives 1 and -90 degrees would give -1.
    EXPECT_NEAR(m->get_Matrix()._31, 1, 1e-5);

    // Too few arguments: the error result.
    EXPECT_TRUE(m->script_callfunc(lm3dname::ypr, script::ARGS(1L, 2L), nullptr).isError());
    EXPECT_TRUE(m->script_callfunc(lm3dname::pos, script::ARGS(1L), nullptr).isError());

    // The item's 3D slot: rotation and position, the scale lost.
    lumo_Vector3 at{7, 8, 9};
    lumo_Vector4 turn{0, 0, 0, 1};
    // An identity turn and a new place: both are written to the local matrix together, and the
    // lines below read them back through the same slot.
    m->setPos3d(&at, &turn, 0);
    lumo_Vector3 gotPos;
    lumo_Vector4 gotTurn;
    EXPECT_EQ(m->getPos3d(&gotPos, &gotTurn), 1);
    EXPECT_FLOAT_EQ(gotPos.z, 9);
    EXPECT_NEAR(gotTurn.w, 1, 1e-5);
    EXPECT_NEAR(m->get_Scale().x, 1, 1e-5);
}

// Scaling a row to a new length means dividing by its old one, which is zero here. The row must be
// left alone, or the matrix would fill with values that are not numbers.
TEST_F(Movables, SetScaleKeepsAZeroRowZero)
{
    LM3D_Movable* m = Make();
    K3Matrix4 zeroRow = K3Matrix4::IDENTITY;
    zeroRow._11 = zeroRow._12 = zeroRow._13 = 0;
    m->set_Matrix(zeroRow);
    // The 5 asked for on the first axis has nothing to act on and is dropped; the other two rows
    // go from length 1 to 2 and 3.
    m->set_Scale(K3Vector3(5, 2, 3));
    const K3Matrix4& l = m->get_Matrix();
    // An exact comparison will do, and it also catches a NaN, which equals nothing.
    EXPECT_EQ(l._11, 0);
    EXPECT_EQ(l._12, 0);
    EXPECT_EQ(l._13, 0);
    EXPECT_NEAR(l._22, 2, 1e-6);
    EXPECT_NEAR(l._33, 3, 1e-6);
}

// Each object needs the other's world matrix to compose its own, so following the links without a
// stop would not end. The cycle is broken by using the previous world matrix of the object already
// being composed.
TEST_F(Movables, TwoObjectsLinkedToEachOtherComposeWithoutRecursion)
{
    LM3D_Movable* a = Make();
    LM3D_Movable* b = Make();
    a->set_Link(new LM3D_ModelLink_Movable(b));
    b->set_Link(new LM3D_ModelLink_Movable(a));
    // Gives both a settled world matrix, which is the "previous" one the cycle falls back on.
    a->update();
    b->update();
    // Both at their local matrices, each seeing the other's identity.
    a->set_Pos(K3Vector3(1, 0, 0));
    b->set_Pos(K3Vector3(0, 10, 0));
    // Composing A makes B compose from A's previous world (identity); A
    // then composes from B's new one.
    const K3Matrix4 worldA = a->get_WorldMatrix();
    // B is its local (0, 10, 0) on top of A's old identity. A's matrix was copied before this ask,
    // so nothing done here can alter the value compared next.
    ExpectMatrix(b->get_WorldMatrix(), Translation(0, 10, 0));
    // A is its local (1, 0, 0) on top of B's new (0, 10, 0), which makes (1, 10, 0).
    ExpectMatrix(worldA, Translation(1, 10, 0));
    // Both must end up valid; an object left marked as stale would compose again and go on
    // gathering the other's offset.
    EXPECT_TRUE(a->IsWorldValid());
    EXPECT_TRUE(b->IsWorldValid());
}

// A follower does not hear of its target's moves; it picks up the target's matrix when it
// composes. The test steps through a move, a deletion and the ways of taking a link off.
TEST_F(Movables, ALinkedObjectFollowsItsTargetAtItsNextUpdate)
{
    LM3D_Movable* target = Make();
    LM3D_Movable* linked = Make();
    parent->setVar("t", target);
    parent->setVar("l", linked);
    Run("l.linkmodel(t); k = l.linker;");
    VREF link = Var("k");
    // ASSERT, because the next lines call through the reference.
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->QueryInterface("LM3D_ModelLink"));
    EXPECT_TRUE(link->QueryInterface("LM3D_ModelLink_Movable"));
    linked->set_Pos(K3Vector3(0, 1, 0));
    linked->update();
    ExpectMatrix(linked->get_WorldMatrix(), Translation(0, 1, 0));

    Run("t.pos(5, 0, 0);");
    // The target has moved, but the follower still answers its stored matrix, because nothing has
    // marked that as stale.
    ExpectMatrix(linked->get_WorldMatrix(), Translation(0, 1, 0));
    linked->update();
    // The target's (5, 0, 0) and the follower's own (0, 1, 0) add up.
    ExpectMatrix(linked->get_WorldMatrix(), Translation(5, 1, 0));

    // The target deleted: the linked object sits at its local matrix.
    target->del();
    // The link is still set and now points at a deleted object. The update has to cope with that
    // and treat the frame as the identity.
    linked->update();
    ExpectMatrix(linked->get_WorldMatrix(), Translation(0, 1, 0));

    // A plain link is the identity frame; "linker" given a non-link clears.
    linked->set_Link(new LM3D_ModelLink());
    linked->update();
    ExpectMatrix(linked->get_WorldMatrix(), Translation(0, 1, 0));
    const VREF three(new script::LongObject(3));
    parent->setVar("n", three.get());
    // The assignment clears the plain link that was set before. linkmodel then gets the same
    // number, which is no movable, and must not create a link from it.
    Run("l.linker = n; k2 = l.linker; l.linkmodel(n);");
    EXPECT_EQ(linked->get_Link(), nullptr);
    // A call without an argument takes the link off again.
    Run("l.linkmodel(t); l.linkmodel();");
    EXPECT_EQ(linked->get_Link(), nullptr);
}

TEST_F(Movables, CopiedLinksFollowTheSameTargetAndHoldItCounted)
{
    LM3D_Movable* a = Make();
    LM3D_Movable* b = Make();
    a->set_Pos(K3Vector3(3, 0, 0));
    b->set_Pos(K3Vector3(0, 7, 0));
    a->update();
    b->update();
    // Parent and script variables may hold references of their own, so the counts are compared
    // with these starting values and not with fixed numbers.
    const long aBefore = a->GetRef();
    const long bBefore = b->GetRef();
    {
        // The links are local values in a block of their own, so their destructors have run by the
        // time the counts are compared for the last time.
        LM3D_ModelLink_Movable original(a);
        LM3D_ModelLink_Movable copy(original);
        EXPECT_EQ(copy.get_Target(), a);
        // Each link holds its target once, the copy as well as the original, hence + 2. A copy
        // that took the pointer without counting would later release a reference it does not own.
        EXPECT_EQ(a->GetRef(), aBefore + 2);
        ExpectMatrix(copy.GetMatrix(), Translation(3, 0, 0));

        // Assignment lets go of the old target and takes the new one.
        LM3D_ModelLink_Movable other(b);
        copy = other;
        EXPECT_EQ(copy.get_Target(), b);
        // Only the original still holds a, while other and copy both hold b.
        EXPECT_EQ(a->GetRef(), aBefore + 1);
        EXPECT_EQ(b->GetRef(), bBefore + 2);
        ExpectMatrix(copy.GetMatrix(), Translation(0, 7, 0));

        // Assigning a link to itself must leave the count as it is. Code that releases the old
        // target before taking the new one could drop the last reference to the object it is about
        // to keep.
        copy = copy;
        EXPECT_EQ(b->GetRef(), bBefore + 2);
        // The copy is a value of its own: a fresh count, not the original's.
        EXPECT_EQ(copy.GetRef(), 0);
    }
    EXPECT_EQ(a->GetRef(), aBefore);
    EXPECT_EQ(b->GetRef(), bBefore);
}

// The movable does not build bone links itself: it checks the class of the object it is given and
// then calls a maker set from outside. Without a maker, or with the wrong class, it ends up with
// no link.
TEST_F(Movables, BoneLinksAreMadeByTheirMakersForTheRightClassOnly)
{
    LM3D_Movable* m = Make();
    parent->setVar("m", m);
    auto* skin = new TestSkinModel();
    skin->setParent(parent.get(), nullptr);
    parent->setVar("s", skin);
    // A plain movable, used below as an object that is not a skin model.
    parent->setVar("o", Make());

    // No maker yet: no link.
    Run("m.linkbone(s, \"Bip01\");");
    EXPECT_EQ(m->get_Link(), nullptr);

    // The same maker serves both hooks, so the rows that expect no link can't pass merely because
    // a hook is unset.
    LM3D_Movable::sm_pMakeBoneLink = &MakeTestBoneLink;
    LM3D_Movable::sm_pMakeParticleBoneLink = &MakeTestBoneLink;
    Run("m.linkbone(s, \"Bip01\");");
    // Compares addresses: the object must hold the very link the maker returned. That also makes
    // the global good to use in the lines that follow.
    ASSERT_EQ(m->get_Link(), g_lastBoneLink);
    EXPECT_EQ(g_lastBoneLink->bone, "Bip01");
    // A text argument reaches the maker as the name, a number as the index.
    Run("m.linkbone(s, 4);");
    ASSERT_EQ(m->get_Link(), g_lastBoneLink);
    EXPECT_EQ(g_lastBoneLink->index, 4);
    // Moves the bone's frame directly; the object sees it at its next update, as with any other
    // link.
    g_lastBoneLink->matrix = Translation(0, 0, 2);
    m->update();
    ExpectMatrix(m->get_WorldMatrix(), Translation(0, 0, 2));

    struct Row
    {
        const char* script;
    };
    const Row rows[] = {
        {"m.linkbone(s);"},            // too few
        {"m.linkbone(o, 1);"},         // not a skin model
        {"m.LinkParticleBone(s, 1);"}, // not a bone particle
        {"m.LinkParticleBone();"},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.script);
        // Sets a link before each script, so the null at the end shows that a refused call clears
        // the old link. Without it the row would pass even if the call did nothing.
        m->set_Link(new LM3D_ModelLink());
        Run(r.script);
        EXPECT_EQ(m->get_Link(), nullptr);
    }
}

// The fixture's parent writes one letter per event into a string: "A" when an object is added, "R"
// when it is removed. The whole string is compared, so order and number of events are both
// checked.
TEST_F(Movables, TheObjectAnnouncesItselfToItsParentChain)
{
    LM3D_Movable* m = Make();
    EXPECT_EQ(parent->events, "A");
    EXPECT_EQ(parent->sources.back(), m);
    // The flag is already false, and setting it to the same value announces nothing.
    m->set_ScrObj(false);
    EXPECT_EQ(parent->events, "A");
    parent->setVar("m", m);
    Run("m.isscrobj = 1;");
    // A real change is sent as a removal followed by an addition, which turns "A" into "ARA".
    EXPECT_EQ(parent->events, "ARA");
    EXPECT_TRUE(m->get_ScrObj());
    Run("m.isscrobj = 1;");
    EXPECT_EQ(parent->events, "ARA");
    // Keeps the object in memory past del(), so the calls after it act on a deleted object and not
    // on freed memory.
    script::VREFT<LM3D_Movable> held(m);
    m->del();
    EXPECT_EQ(parent->events, "ARAR");
    // Deleted: no more events, and no node to announce.
    m->set_ScrObj(false);
    // The flag differs from the one before, so on a live object this would have announced a
    // change.
    EXPECT_EQ(parent->events, "ARAR");
    EXPECT_EQ(m->get_Node(), nullptr);

    // Without a parent the events go nowhere.
    script::VREFT<LM3D_Movable> loose(new LM3D_Movable());
    // This object is not given a parent, so there is no chain to send to; the flag itself must
    // still change.
    loose->set_ScrObj(true);
    EXPECT_TRUE(loose->get_ScrObj());
}

// One object belongs to the first cascade only, the other to the later ones. Flags on LM3D_Scene
// say which cascade is being drawn, and the draw counters show who got through.
TEST_F(Movables, ShadowCascadesDrawWhatBelongsToThem)
{
    auto* player = Make<DrawingMovable>();
    auto* other = Make<DrawingMovable>();
    player->m_bFirstCascadeOnly = true;
    player->m_bInShadowRange = true;
    other->m_bInShadowRange = true;
    // Wider on x than on the other axes, so the 3 can be found again in the shadow box below.
    other->box.min = K3Vector3(-1, -1, -1);
    other->box.max = K3Vector3(3, 1, 1);
    k3d::_LightList lights;
    // Goes through the node and not through the object's own OnRender, which counts each call it
    // gets. The choice by cascade is made in the node, before the object is asked to draw.
    auto render = [&](LM3D_Movable* m, unsigned long mask)
    { m->get_Node()->OnRender(nullptr, mask, 0, lights); };

    // First cascade: only first-cascade objects.
    LM3D_Scene::g_bRenderShadowPlayer = true;
    render(player, 0x20);
    render(other, 0x20);
    EXPECT_EQ(player->draws, 1);
    EXPECT_EQ(other->draws, 0);

    // Second cascade: the others, marked; the box widens.
    K3RadiusBox3 box = K3RadiusBox3::NULLBOX;
    // While this pointer is set, objects drawn into the cascade widen the box it points to by
    // their own bounds.
    LM3D_Scene::sm_pCurrentShadowBox = &box;
    LM3D_Scene::g_bRenderShadowPlayer = false;
    LM3D_Scene::g_bRenderShadowSecond = true;
    render(player, 0x20);
    render(other, 0x20);
    // Still 1: the first-cascade object is turned away from the second cascade.
    EXPECT_EQ(player->draws, 1);
    EXPECT_EQ(other->draws, 1);
    EXPECT_TRUE(other->m_bDrawnInSecondCascade);
    EXPECT_FLOAT_EQ(box.max.x, 3);

    // Third cascade: skipped once, the flag cleared, drawn the next time.
    LM3D_Scene::g_bRenderShadowSecond = false;
    // With both flags off this is the third cascade. The object was drawn in the second, so this
    // pass only clears its mark and the counter stays at 1.
    render(other, 0x20);
    EXPECT_EQ(other->draws, 1);
    EXPECT_FALSE(other->m_bDrawnInSecondCascade);
    // The mark is gone, so the same call now draws and the counter goes to 2.
    render(other, 0x20);
    EXPECT_EQ(other->draws, 2);

    // A pass that is no shadow pass draws both; out of shadow range the
    // box is left as it is.
    box = K3RadiusBox3::NULLBOX;
    other->m_bInShadowRange = false;
    // The mask 0x02 is no shadow pass, so the cascade flags don't matter and the first-cascade
    // object draws as well.
    render(player, 0x02);
    render(other, 0x20);
    EXPECT_EQ(player->draws, 2);
    EXPECT_EQ(other->draws, 3);
    // The object was drawn, but being out of shadow range it added nothing; had it been counted,
    // this would be 3.
    EXPECT_FLOAT_EQ(box.max.x, 0);
}

TEST_F(Movables, DragItemPinsAnItemToTheObjectsScreenPlace)
{
    LM3D_Movable* m = Make();
    script::VREFT<LM3D_Camera> camera(new LM3D_Camera());
    script::VREFT<LM3D_EyeProj> proj(new LM3D_EyeProj());
    // The eye stands at the origin and looks along +z with y up, so the sign of an object's z says
    // whether it is in front.
    camera->MakePosDirUp(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0));
    auto* label = new Item();
    // Placed directly under the window, so its coordinates are window pixels like those of the
    // formula.
    label->setParent(window.get(), nullptr);
    parent->setVar("m", m);
    parent->setVar("c", camera.get());
    parent->setVar("e", proj.get());
    parent->setVar("i", label);

    // Behind the eye.
    m->set_Pos(K3Vector3(0, 0, -10));
    // At z = -10 the object is behind the eye. Its projection would still give a point on the
    // screen, so the item is hidden and moved out to (-100, -100).
    Run("m.DragItem(c, e, i);");
    EXPECT_FALSE(label->isVisible());
    EXPECT_EQ(label->getX(), -100);
    EXPECT_EQ(label->getY(), -100);

    // Straight ahead: the window's centre; the pixel formula elsewhere.
    m->set_Pos(K3Vector3(0, 0, 10));
    Run("m.DragItem(c, e, i);");
    EXPECT_TRUE(label->isVisible());
    const int w = window->getWidth(), h = window->getHeight();
    // On the view axis the projected x and y are 0, and (0 + 1) * w * 0.5 is half the width.
    EXPECT_EQ(label->getX(), w / 2);
    EXPECT_EQ(label->getY(), h / 2);

    m->set_Pos(K3Vector3(2, 1, 10));
    m->DragItem(camera.get(), proj.get(), label);
    D3DXMATRIX vp;
    // View first, then projection: with row vectors the matrices apply from left to right.
    D3DXMatrixMultiply(&vp, &camera->get_ViewMatrix(), &proj->get_ProjMatrix());
    D3DXVECTOR4 p;
    const D3DXVECTOR3 at(2, 1, 10);
    D3DXVec3Transform(&p, &at, &vp);
    // Projected x runs from -1 to 1 and is mapped to 0 to w. In a window 800 wide, 0.5 gives (0.5
    // + 1) * 800 * 0.5 = 600.
    EXPECT_EQ(label->getX(), static_cast<int>((p.x / p.w + 1) * w * 0.5f));
    // Projected y points up and pixel rows count down, so the result is taken from the height: 0.5
    // in a window 600 high gives 600 - 450 = 150.
    EXPECT_EQ(label->getY(), static_cast<int>(h - (p.y / p.w + 1) * h * 0.5f));

    // Two arguments instead of three give an error result, whereas a third of the wrong class, as
    // below, is passed over in silence.
    EXPECT_TRUE(m->script_callfunc(lm3dname::DragItem, script::ARGS(1L, 2L), nullptr).isError());
    // A wrong class: nothing happens.
    const VREF one(new script::LongObject(1));
    parent->setVar("n", one.get());
    // A place the projection would not yield by chance, so finding 3 again shows that the call
    // moved nothing.
    label->setPos(3, 4);
    Run("m.DragItem(n, e, i);");
    EXPECT_EQ(label->getX(), 3);
    label->del();
}

// A script can keep a variable to an object after its deletion, so each member has to give an
// answer without a node behind it.
TEST_F(Movables, EveryMemberAnswersOnADeletedObject)
{
    LM3D_Movable* m = Make();
    script::VREFT<LM3D_Movable> held(m);
    LM3D_Movable* other = Make();
    // The link is made while the target is alive, so it is the deletion that has to be noticed
    // through it at the end.
    other->set_Link(new LM3D_ModelLink_Movable(m));
    m->del();
    EXPECT_EQ(m->get_Node(), nullptr);
    EXPECT_EQ(m->get_Link(), nullptr);

    parent->setVar("m", m);
    parent->setVar("t", new script::MatrixObject(Translation(1, 2, 3)));
    parent->setVar("c", new LM3D_Camera());
    parent->setVar("e", new LM3D_EyeProj());
    parent->setVar("i", new Item());
    // Reads, then assignments, then calls, since these reach the object by different paths. The
    // scripts only have to run through; the values are checked after the loop.
    const char* const scripts[] = {
        "x = m.matrix;",
        "x = m.worldmatrix;",
        "x = m.pos;",
        "x = m.scale;",
        "x = m.rotate;",
        "x = m.linker;",
        "x = m.grouptype;",
        "m.matrix = t;",
        "m.pos = \"1,2,3\";",
        "m.scale = \"1,1,1\";",
        "m.rotate = \"0,0,0,1\";",
        "m.ypr = \"1,0,0\";",
        "m.linker = m;",
        "m.grouptype = \"人\";",
        "m.isscrobj = 1;",
        "m.ypr(1, 2, 3);",
        "m.pos(1, 2, 3);",
        "m.linkmodel(m);",
        "m.linkbone(m, 1);",
        "m.LinkParticleBone(m, 1);",
        "m.DragItem(c, e, i);",
    };
    // Taken after the deletion, whose own removal event is therefore included; the scripts may add
    // nothing to it.
    const std::string before = parent->events;
    for (const char* s : scripts)
    {
        SCOPED_TRACE(s);
        Run(s);
    }
    EXPECT_EQ(parent->events, before);
    // Not the 2 of a new object: without a node the mask reads as 0, although a script has just
    // tried to set it.
    EXPECT_EQ(m->get_GroupType(), 0u);
    ExpectMatrix(m->get_WorldMatrix(), K3Matrix4::IDENTITY);
    ExpectMatrix(m->get_Matrix(), K3Matrix4::IDENTITY);
    EXPECT_FLOAT_EQ(m->get_Scale().x, 0);
    // Starts at 5, so the zeros found below must have been written by getPos3d, and the setPos3d
    // in between must have been without effect.
    lumo_Vector3 p{5, 5, 5};
    lumo_Vector4 q;
    m->setPos3d(&p, &q, 0);
    // The slot still reports success on a deleted object and fills in a zero position.
    EXPECT_EQ(m->getPos3d(&p, &q), 1);
    EXPECT_FLOAT_EQ(p.x, 0);
    m->update();
    // The object linked to it sits at its local matrix.
    other->set_Pos(K3Vector3(0, 3, 0));
    ExpectMatrix(other->get_WorldMatrix(), Translation(0, 3, 0));
    // This item was created inside setVar and has no other name here, so it is fetched back from
    // the variable to be deleted.
    if (VREF i = parent->getOwnVar("i"))
        static_cast<Item*>(i.get())->del();
}

TEST_F(Movables, APageMakesItem3dObjectsThroughTheRegisteredClass)
{
    // Enters the module's classes with the script engine, without which the page's item3d tag
    // would not give an LM3D_Movable.
    Lumo3DRegisterClasses(Lumo3DClassTable(), &script::ScrivoObject::addClass);
    parent->scripttxt("<item3d name=a grouptype=\"光影\" pos=\"1,2,3\"/>", "movable.lml");
    // ASSERT, because the next line takes child 0.
    ASSERT_EQ(parent->node_size(), 1);
    auto* a = dynamic_cast<LM3D_Movable*>(parent->node_getChild(0));
    ASSERT_NE(a, nullptr);
    // Attributes arrive as text, so the group goes through the same character mask as in a script:
    // "光影" gives 0x18.
    EXPECT_EQ(a->get_GroupType(), 0x18u);
    EXPECT_FLOAT_EQ(a->get_Pos().y, 2);
    // One addition only: setting the group and the position from the page announces nothing
    // further.
    EXPECT_EQ(parent->events, "A");
    a->update();
    ExpectMatrix(a->get_WorldMatrix(), Translation(1, 2, 3));
    a->del();
    EXPECT_EQ(parent->events, "AR");
}

// The change count moves exactly when what get_WorldMatrix and get_BoundBox
// answer changes; whenever it moves, the process-wide generation has moved
// too (readers that skip the counts while it stands rely on it).
TEST_F(Movables, TheChangeCountMovesExactlyWhenTheComposedMatrixOrTheBoxChanges)
{
    struct Objects
    {
        // The object whose count is watched; it follows a at the start of each row, and b is the
        // spare target.
        DrawingMovable* m;
        LM3D_Movable* a;
        LM3D_Movable* b;
    };
    struct Row
    {
        const char* what;
        std::function<void(Objects&)> act;
        // Whether the count is expected to differ after act.
        bool moves;
    };
    auto linkTo = [](LM3D_Movable* from, LM3D_Movable* to) { from->set_Link(new LM3D_ModelLink_Movable(to)); };
    K3RadiusBox3 otherBox = K3RadiusBox3::IDENTITY;
    // Differs from the identity box in max.x alone, which is also how the check at the end
    // recognises this row.
    otherBox.max.x += 1;
    k3d::_Device* device = LM3D_Device::GetDevice();
    // Each row gets new objects in the same starting state: a at (3, 0, 0), b at (-3, 0, 0), and
    // the first object at its identity local matrix and linked to a. That is why a scale of 1 or
    // an identity rotation counts as "the same".
    const Row rows[] = {
        {"pos", [](Objects& o) { o.m->set_Pos(K3Vector3(1, 2, 3)); }, true},
        {"the same pos", [](Objects& o) { o.m->set_Pos(o.m->get_Pos()); }, false},
        {"scale", [](Objects& o) { o.m->set_Scale(K3Vector3(2, 2, 2)); }, true},
        {"the same scale", [](Objects& o) { o.m->set_Scale(K3Vector3(1, 1, 1)); }, false},
        {"rotate", [](Objects& o) { o.m->set_Rotate(D3DXQUATERNION(0, 0.6f, 0, 0.8f)); }, true},
        {"the same rotation", [](Objects& o) { o.m->set_Rotate(D3DXQUATERNION(0, 0, 0, 1)); }, false},
        {"ypr", [](Objects& o) { o.m->set_YPR(K3Vector3(0.5f, 0, 0)); }, true},
        {"matrix", [](Objects& o) { o.m->set_Matrix(Translation(0, 0, 4)); }, true},
        {"the same matrix", [](Objects& o) { o.m->set_Matrix(o.m->get_Matrix()); }, false},
        {"setPos3d",
         [](Objects& o)
         {
             lumo_Vector3 p{0, 1, 0};
             lumo_Vector4 q{0, 0, 0, 1};
             o.m->setPos3d(&p, &q, 0);
         },
         true},
        {"an update, a draw and a hiding with nothing moved",
         [device](Objects& o)
         {
             o.m->update();
             k3d::_LightList lights;
             o.m->get_Node()->OnRender(device, 0, 0, lights);
             o.m->setVisible(false);
         },
         false},
        // The script's matrix write reaches the world matrix at the update.
        {"the script's matrix, before the update", [](Objects& o) { o.m->get_Node()->localMatrix = Translation(7, 0, 0); },
         false},
        {"the script's matrix, after the update",
         [](Objects& o)
         {
             // Writes to the node's matrix past the setters, so nothing is marked as stale until
             // the update on the next line.
             o.m->get_Node()->localMatrix = Translation(7, 0, 0);
             o.m->update();
         },
         true},
        // A class whose box is its own says so, as the render-ables do when
        // their engine model changes.
        {"the box",
         [otherBox](Objects& o)
         {
             o.m->box = otherBox;
             // The field was changed behind the class's back. Without raising the generation, a
             // reader that skips the count while the generation stands would keep the old box.
             LM3D_Movable::RaiseChangeGeneration();
         },
         true},
        {"the same box written again", [](Objects& o) { o.m->box = K3RadiusBox3::IDENTITY; }, false},
        {"the box's radius only", [](Objects& o) { o.m->box.radius += 1; }, false},
        // A follower composes from its target at its own next update.
        {"the target moved", [](Objects& o) { o.a->set_Pos(K3Vector3(0, 5, 0)); }, false},
        {"the target moved, then the follower's update",
         [](Objects& o)
         {
             o.a->set_Pos(K3Vector3(0, 5, 0));
             o.m->update();
         },
         true},
        {"the target's target moved, then both updates",
         [linkTo](Objects& o)
         {
             linkTo(o.a, o.b);
             // The updates run from the target outwards. The other way round, the follower would
             // compose from a matrix its target is about to replace and lag one step behind.
             o.a->update();
             o.m->update();
             // Linking a to b has already moved the count, so a second starting value is needed to
             // test the move of b by itself.
             const uint64_t before = o.m->get_ChangeCount();
             o.b->set_Pos(K3Vector3(0, 0, 9));
             o.a->update();
             o.m->update();
             EXPECT_NE(o.m->get_ChangeCount(), before);
         },
         true},
        {"the link retargeted to one elsewhere", [linkTo](Objects& o) { linkTo(o.m, o.b); }, true},
        {"the link retargeted to one at the same place",
         [linkTo](Objects& o)
         {
             // The new target stands exactly where the old one does, so the composed matrix comes
             // out the same and the count must stand although the link is another object.
             o.b->set_Pos(o.a->get_Pos());
             linkTo(o.m, o.b);
         },
         false},
        {"the link replaced by a plain one", [](Objects& o) { o.m->set_Link(new LM3D_ModelLink()); }, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        Objects o{Make<DrawingMovable>(), Make(), Make()};
        // The target stands away from the origin, and the object follows it.
        o.a->set_Pos(K3Vector3(3, 0, 0));
        o.b->set_Pos(K3Vector3(-3, 0, 0));
        linkTo(o.m, o.a);
        // Composes the world matrix with the link in place, so the setup is not counted as part of
        // the row's change.
        o.m->update();
        const uint64_t count = o.m->get_ChangeCount();
        // Asking must not itself move the count, or the comparison after act would prove nothing.
        EXPECT_EQ(o.m->get_ChangeCount(), count) << "a second ask";
        // A copy and not a reference, since act may change the object's own matrix.
        const K3Matrix4 world = o.m->get_WorldMatrix();
        const uint64_t generation = LM3D_Movable::ChangeGeneration();
        row.act(o);
        const uint64_t after = o.m->get_ChangeCount();
        EXPECT_EQ(after != count, row.moves);
        // Compares the bytes and allows no tolerance: the count has to move for the smallest
        // difference in the matrix.
        const bool worldChanged = std::memcmp(&world, &o.m->get_WorldMatrix(), sizeof(world)) != 0;
        // The count covers the matrix and the box. In the one row where the box moves it, max.x is
        // no longer the identity's, and there the world matrix is expected to be unchanged.
        EXPECT_EQ(worldChanged, row.moves && o.m->box.max.x == K3RadiusBox3::IDENTITY.max.x);
        // Checked in one direction only: the generation may move without this object's count, but
        // not the other way round.
        if (after != count)
        {
            EXPECT_NE(LM3D_Movable::ChangeGeneration(), generation);
        }
        // Asked again with nothing done: still.
        EXPECT_EQ(o.m->get_ChangeCount(), after);
        // Removes the row's objects from the shared parent before the next row makes its own.
        o.m->del();
        o.a->del();
        o.b->del();
    }
}
