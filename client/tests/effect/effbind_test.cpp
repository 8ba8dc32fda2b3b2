// The effect binding by table: for each binding record (enabled, bone,
// type, part index) and particle flag, what the movable gets: its own
// matrix, a model link of which class, a bone location control, or
// nothing. The owner is a skin model of the test's that answers the
// character model's interface with one weapon model at position 0.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>

#include "actioninterface.h"
#include "d3dx9math.h"
#include "effect/effmodellinks.h"
#include "effect/efftools.h"
#include "effect/particlelocctrl.h"
#include "lm3danictrl.h"
#include "lm3dmovabletest.h"
#include "lm3dparticle.h"
#include "lm3dskinfiles.h"
#include "lm3dskinmodel.h"
#include "window.h"

namespace
{
// A character's model: a skin model with the weapon positions 0 to 4.
class TestAction : public LM3D_SkinModel, public ActionInterface
{
public:
    // The binding reaches the weapon models through this query. An unknown id, or a null out, is
    // left to the skin model's own answer.
    int QueryInterface2(uint64_t id, void** out) override
    {
        // The class has two bases, so the cast is needed to store the address of the
        // ActionInterface part; a plain this in the void pointer would be read as the wrong base.
        if (id == ActionInterface::kId && out)
        {
            *out = static_cast<ActionInterface*>(this);
            return 1;
        }
        return LM3D_SkinModel::QueryInterface2(id, out);
    }
    // A position outside the array and a position with no weapon both give null, so the caller
    // sees one answer for the two cases.
    Item* GetSubModel(int32_t slot) override
    {
        return slot >= 0 && slot < kWeaponSlots ? weapons[slot] : nullptr;
    }
    Item* weapons[kWeaponSlots] = {};
};

// The record is found and enabled from the start; a test that wants it off clears bEnable. Part -1
// means the owner's own model, and 0 or more a weapon position.
SubEffBindInfo Record(const char* bone, int type, int part)
{
    SubEffBindInfo b;
    b.iFound = 1;
    b.bEnable = 1;
    b.sBone = bone;
    b.sBone2 = "";
    b.iType = type;
    b.iPart = part;
    return b;
}

// Owner and weapon are posed differently on purpose: the owner is turned by 0.8 and stands at x =
// 2, the weapon is unturned at (-5, 0, 1). A result then tells whose bone and whose rotation went
// into it.
class EffBind : public lm3dtest::MovableWindow
{
protected:
    void SetUp() override
    {
        saved = Window::CURTIME;
        Window::CURTIME = 5000;
        MovableWindow::SetUp();
        // The skeleton, skin and action files must exist before Load hands their paths to the
        // models.
        files.Write(4);
        owner = MakeUnder<TestAction>("owner");
        Load(owner);
        K3Matrix4 turn;
        D3DXMatrixRotationY(&turn, 0.8f);
        // D3DXMatrixRotationY fills the whole matrix, so the position is set after it.
        turn._41 = 2;
        owner->set_Matrix(turn);
        weapon = MakeUnder<LM3D_SkinModel>("weapon");
        Load(weapon);
        weapon->set_Pos(K3Vector3(-5, 0, 1));
        // Only position 0 is filled; 1 to 4 stay null and serve as positions without a model.
        owner->weapons[0] = weapon;
        // The action starts at 5000, so updating both models at 5400 poses their bones part way
        // through it and the bone matrices are current.
        Window::CURTIME += 400;
        owner->update();
        weapon->update();
        D3DXMatrixTranslation(&offset, 0, 0.5f, 0);
    }
    void TearDown() override
    {
        MovableWindow::TearDown();
        Window::CURTIME = saved;
    }
    // Gives a model its skeleton, one skin and the bend action, then starts it. The skin count
    // comes first, so that index 0 exists when the skin is set.
    void Load(LM3D_SkinModel* m)
    {
        m->set_Skeleton(files.skeleton.c_str());
        m->set_SkinCount(1);
        m->set_Skin(0, files.skin.c_str(), true);
        m->set_ActPart(1, files.bend.c_str());
        m->get_AniCtrl()->Start();
    }

    lm3dtest::SkinFiles files;
    TestAction* owner = nullptr;
    LM3D_SkinModel* weapon = nullptr;
    K3Matrix4 offset;
    int64_t saved = 0;
};
} // namespace

TEST_F(EffBind, AnUnboundRecordPlacesAtTheOffsetEvenWithoutAnOwner)
{
    auto* movable = MakeUnder<LM3D_Movable>();
    // A bone and a type are given here, yet the cleared bEnable must win: the offset becomes the
    // matrix, no owner is needed and no link is made.
    SubEffBindInfo off = Record("upper", 1, -1);
    off.bEnable = 0;
    EXPECT_EQ(EffTools::BindMovable(movable, 0, offset, nullptr, &off), 1);
    EXPECT_EQ(movable->get_Matrix()._42, 0.5f);
    EXPECT_EQ(movable->get_Link(), nullptr);
    // Without this reset the offset left by the first call would make the next check pass by
    // itself.
    movable->set_Matrix(K3Matrix4::IDENTITY);
    EXPECT_EQ(EffTools::BindMovable(movable, 0, offset, nullptr, nullptr), 1) << "no record at all";
    EXPECT_EQ(movable->get_Matrix()._42, 0.5f);

    // Once the record is enabled, both a movable and an owner are required, and a missing one
    // gives 0.
    SubEffBindInfo on = Record("", 1, -1);
    EXPECT_EQ(EffTools::BindMovable(nullptr, 0, offset, owner, &on), 0) << "no movable";
    EXPECT_EQ(EffTools::BindMovable(movable, 0, offset, nullptr, &on), 0) << "no owner";
    // Positions run from 0 to 4, so 5 and 7 lie past the end, and -2 is neither a position nor the
    // -1 of the model itself.
    for (int part : {5, 7, -2})
    {
        SubEffBindInfo far = Record("upper", 2, part);
        EXPECT_EQ(EffTools::BindMovable(movable, 0, offset, owner, &far), 0) << part;
        EXPECT_EQ(movable->get_Link(), nullptr) << part;
    }
    SubEffBindInfo empty = Record("upper", 2, 1);
    EXPECT_EQ(EffTools::BindMovable(movable, 0, offset, owner, &empty), 0) << "a position without a model";
}

TEST_F(EffBind, TheRecordChoosesTheLinkClass)
{
    struct Case
    {
        const char* bone;
        int type;
        int part;
        bool particle;
        const std::type_info* link; // null: no link
        bool boneControl;
    };
    // The rows pair up cases that differ in one field. "upper" with type 1 gives a bone control
    // for a particle and a link otherwise, and part 0 turns the bone links of types 2 and 4 into
    // their weapon versions. Without a bone, part 0 changes nothing.
    const Case cases[] = {
        {"", 0, -1, true, &typeid(LM3D_ModelLink_NF_NS_R), false},
        {"", 1, -1, true, &typeid(LM3D_ModelLink_F_NS_R), false},
        {"", 2, -1, true, &typeid(LM3D_ModelLink_F_NS_R), false},
        {"", 3, -1, true, nullptr, false},
        {"", 0, -1, false, &typeid(LM3D_ModelLink_NF_NS_R), false},
        {"", 3, -1, false, &typeid(LM3D_ModelLink_F_NS_R), false},
        {"", 9, 0, false, &typeid(LM3D_ModelLink_F_NS_R), false},
        {"upper", 0, -1, false, &typeid(LM3D_ModelLink_Bone_NF_NS_R), false},
        {"upper", 1, -1, true, nullptr, true},
        {"upper", 1, -1, false, &typeid(LM3D_ModelLink_Bone_F_NS_NR), false},
        {"upper", 2, -1, false, &typeid(LM3D_ModelLink_Bone_F_NS_NR), false},
        {"upper", 2, 0, false, &typeid(LM3D_ModelLink_Bone_Weapon_F_NS_NR), false},
        {"upper", 3, -1, true, &typeid(LM3D_ModelLink_Bone_F_NS_R), false},
        {"upper", 4, -1, false, &typeid(LM3D_ModelLink_Bone_NF_NS_NR), false},
        {"upper", 4, 0, true, &typeid(LM3D_ModelLink_Bone_Weapon_NF_NS_NR), false},
        {"upper", 5, -1, false, nullptr, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.bone) + " type " + std::to_string(c.type) + " part " +
                     std::to_string(c.part) + (c.particle ? " particle" : ""));
        // A new particle for each row keeps a link or control of the row before from being taken
        // for this one's.
        auto* movable = MakeUnder<LM3D_Particle>();
        SubEffBindInfo record = Record(c.bone, c.type, c.part);
        // The result is 1 even in the rows that end with neither link nor control, so 1 does not
        // prove that something was attached.
        EXPECT_EQ(EffTools::BindMovable(movable, c.particle, offset, owner, &record), 1);
        LM3D_ModelLink* link = movable->get_Link();
        if (c.link)
        {
            ASSERT_NE(link, nullptr);
            // typeid on the object gives its exact class, so a class derived from the expected one
            // would fail, which a dynamic_cast would let through.
            EXPECT_EQ(typeid(*link), *c.link);
        }
        else
        {
            EXPECT_EQ(link, nullptr);
        }
        auto* control = dynamic_cast<Bone_ParticleLocationCtrl*>(movable->get_Location());
        EXPECT_EQ(control != nullptr, c.boneControl);
        if (control)
        {
            // In the test skeleton the bone "upper" has index 1.
            EXPECT_EQ(control->get_Bone(), 1);
        }
        movable->del();
    }
}

TEST_F(EffBind, OnAWeaponTheBoneIsTheWeaponsAndTheRotationTheOwners)
{
    auto* movable = MakeUnder<LM3D_Movable>();
    // Types 2 and 4 give different link classes but must place the movable alike. Binding again
    // replaces the link, so each round reads its own.
    for (int type : {2, 4})
    {
        SubEffBindInfo record = Record("upper", type, 0);
        ASSERT_EQ(EffTools::BindMovable(movable, 0, offset, owner, &record), 1);
        const K3Matrix4* bone = weapon->get_CurBoneMatrix(1);
        // The position is taken from the weapon's bone, the rotation from the owner's world
        // matrix.
        const K3Matrix4 upright =
            effmodellink::UprightAt(D3DXVECTOR3(bone->_41, bone->_42, bone->_43), owner->get_WorldMatrix());
        K3Matrix4 want;
        // The offset stands first, so it is turned by the upright matrix before the bone's
        // position is added.
        D3DXMatrixMultiply(&want, &offset, &upright);
        const K3Matrix4& got = movable->get_Link()->GetMatrix();
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR((&got._11)[i], (&want._11)[i], 1e-4f) << "type " << type << " element " << i;
        // The offset is 0.5 along y only, so x moves by 0.5 * _21 of the rotation.
        EXPECT_NEAR(got._41, bone->_41 + offset._42 * upright._21, 1e-4f) << "at the weapon's bone";
    }
    // On the model itself the rotation is the skin model's own.
    SubEffBindInfo own = Record("upper", 2, -1);
    ASSERT_EQ(EffTools::BindMovable(movable, 0, offset, owner, &own), 1);
    const K3Matrix4* bone = owner->get_CurBoneMatrix(1);
    const K3Matrix4 upright =
        effmodellink::UprightAt(D3DXVECTOR3(bone->_41, bone->_42, bone->_43), owner->get_WorldMatrix());
    EXPECT_NEAR(movable->get_Link()->GetMatrix()._41, offset._42 * upright._21 + bone->_41, 1e-4f);
}
