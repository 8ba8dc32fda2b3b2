// EffTools::BindMovable: how an effect item follows what its binding record
// names. The record picks the target (the owner's model, or the weapon
// model the owner shows at a weapon position), then a model link or, for a
// particle system emitted from a bone, a bone location control:
//
//   no bone, particle:  type 0 NF_NS_R, types 1 and 2 F_NS_R, others none
//   no bone, otherwise: type 0 NF_NS_R, others F_NS_R
//   bone, type 0        Bone_NF_NS_R
//   bone, type 1        particle: Bone_ParticleLocationCtrl; else Bone_F_NS_NR
//   bone, type 2        Bone_F_NS_NR, or Bone_Weapon_F_NS_NR on a weapon
//   bone, type 3        Bone_F_NS_R
//   bone, type 4        Bone_NF_NS_NR, or Bone_Weapon_NF_NS_NR on a weapon
//
// On a weapon the rotation comes from the owner that holds it. The links
// get no bone-offset text; the bone control gets the record's second bone
// name as its extra text.
#include "effect/efftools.h"

#include "actioninterface.h"
#include "effect/effmodellinks.h"
#include "effect/particlelocctrl.h"
#include "lm3dparticle.h"
#include "lm3dskinmodel.h"

namespace
{
// The owner's model, or its weapon model at the part index; null when
// there is none.
LM3D_Movable* TargetOf(LM3D_SkinModel* owner, int partIndex)
{
    if (partIndex == -1)
        return owner;
    void* out = nullptr;
    if (!owner->QueryInterface2(ActionInterface::kId, &out) || !out)
        return nullptr;
    return dynamic_cast<LM3D_Movable*>(static_cast<ActionInterface*>(out)->GetPartValue(partIndex));
}

LM3D_ModelLink* LinkToModel(LM3D_Movable* target, const K3Matrix4& offset, bool particle, int type)
{
    if (type == 0)
        return new LM3D_ModelLink_NF_NS_R(target, offset);
    if (!particle || type == 1 || type == 2)
        return new LM3D_ModelLink_F_NS_R(target, offset);
    return nullptr;
}

LM3D_ModelLink* LinkToBone(LM3D_SkinModel* target, const char* bone, const K3Matrix4& offset,
                           LM3D_SkinModel* owner, int type, bool onWeapon)
{
    switch (type)
    {
    case 0:
        return new LM3D_ModelLink_Bone_NF_NS_R(target, bone, offset, nullptr);
    case 1:
        return new LM3D_ModelLink_Bone_F_NS_NR(target, bone, offset, nullptr);
    case 2:
        if (onWeapon)
            return new LM3D_ModelLink_Bone_Weapon_F_NS_NR(target, bone, offset, owner, nullptr);
        return new LM3D_ModelLink_Bone_F_NS_NR(target, bone, offset, nullptr);
    case 3:
        return new LM3D_ModelLink_Bone_F_NS_R(target, bone, offset, nullptr);
    case 4:
        if (onWeapon)
            return new LM3D_ModelLink_Bone_Weapon_NF_NS_NR(target, bone, offset, owner, nullptr);
        return new LM3D_ModelLink_Bone_NF_NS_NR(target, bone, offset, nullptr);
    default:
        return nullptr;
    }
}
} // namespace

int EffTools::BindMovable(LM3D_Movable* movable, uint8_t isParticle, K3Matrix4& offset, LM3D_SkinModel* owner,
                          SubEffBindInfo* bind)
{
    if (!movable)
        return 0;
    if (!bind || !bind->bEnable)
    {
        movable->set_Matrix(offset);
        return 1;
    }
    if (!owner)
        return 0;
    LM3D_Movable* target = TargetOf(owner, bind->iPart);
    if (!target)
        return 0;
    const bool particle = isParticle != 0;
    const int type = bind->iType;
    if (bind->sBone.empty())
    {
        // The movable holds the link; a type without a class leaves the
        // movable as it is.
        script::VREFT<LM3D_ModelLink> made(LinkToModel(target, offset, particle, type));
        if (made)
            movable->set_Link(made.get());
        return 1;
    }
    auto* skin = dynamic_cast<LM3D_SkinModel*>(target);
    const char* bone = bind->sBone.c_str();
    if (type == 1 && particle)
    {
        if (auto* system = dynamic_cast<LM3D_Particle*>(movable))
        {
            auto* ctrl = new Bone_ParticleLocationCtrl(skin, bone, bind->sBone2.c_str());
            system->set_Location(ctrl);
            ctrl->Release();
        }
        return 1;
    }
    script::VREFT<LM3D_ModelLink> made(LinkToBone(skin, bone, offset, owner, type, bind->iPart != -1));
    if (made)
        movable->set_Link(made.get());
    return 1;
}
