// Particles born at a bone of a skin model: the control and the particle's
// operations that install it.
#include "d3dx9math.h"
#include "lm3dparticle.h"
#include "lm3dskinmodel.h"
#include "model/skeleton.h"

namespace
{
// Null when the model or its player is missing, so callers need a single test for the whole chain.
k3d::model::_Skeleton* SkeletonOf(LM3D_SkinModel* model)
{
    k3d::model::_SkinPlayer* player = model ? model->get_SkinPlayer() : nullptr;
    return player ? player->get_Skeleton() : nullptr;
}
} // namespace

// The index is stored unchecked; Update and get_Bone compare it with the bone count at each use.
LM3D_ParticleSkeletonLocationCtrl::LM3D_ParticleSkeletonLocationCtrl(LM3D_SkinModel* model, unsigned bone)
    : m_pSkinModel(model), m_nBone(bone)
{
}

LM3D_ParticleSkeletonLocationCtrl::LM3D_ParticleSkeletonLocationCtrl(LM3D_SkinModel* model, const char* bone)
    : m_pSkinModel(model)
{
    set_Bone(bone);
}

LM3D_ParticleSkeletonLocationCtrl::~LM3D_ParticleSkeletonLocationCtrl() = default;

// Without a skeleton the name is ignored and the previous index stays. A null name stores an index
// beyond the bone range, which Update answers with the origin.
const char* LM3D_ParticleSkeletonLocationCtrl::set_Bone(const char* name)
{
    if (k3d::model::_Skeleton* skeleton = SkeletonOf(m_pSkinModel.get()))
        m_nBone = name ? skeleton->FindBoneByName(name) : 0xFFFFFFFFu;
    return name;
}

qfx_singlebyte::XString LM3D_ParticleSkeletonLocationCtrl::get_Bone() const
{
    k3d::model::_Skeleton* skeleton = SkeletonOf(m_pSkinModel.get());
    const k3d::model::SkeletonBone* bone =
        skeleton && m_nBone < skeleton->get_BoneCount() ? skeleton->get_Bone(m_nBone) : nullptr;
    if (!bone)
        return {};
    // The stored name is read as 64 units that may all be in use, so the copy has one more for a
    // terminator.
    char16_t name[65];
    for (int i = 0; i < 64; ++i)
        name[i] = bone->Name[i];
    name[64] = 0;
    return qfx_singlebyte::XString(static_cast<const char16_t*>(name));
}

void LM3D_ParticleSkeletonLocationCtrl::Update(float)
{
    LM3D_SkinModel* model = m_pSkinModel.get();
    k3d::model::_Skeleton* skeleton = SkeletonOf(model);
    const K3Matrix4* bone =
        skeleton && m_nBone < skeleton->get_BoneCount() ? model->get_BoneMatrix(int(m_nBone)) : nullptr;
    // A lost model or bad index moves the point to the origin instead of keeping its last
    // position.
    if (!bone)
    {
        m_vPosition = K3Vector3(0, 0, 0);
        return;
    }
    // The bone matrix is relative to the model, so its translation is carried through the model's
    // world matrix. A bone at (0, 2, 0) in an unrotated, unscaled model at (10, 0, 0) gives (10,
    // 2, 0).
    D3DXVECTOR3 at(bone->_41, bone->_42, bone->_43);
    // Must come before get_WorldMatrix is read, so that the model's latest placement is used.
    model->CheckMatrix();
    D3DXVec3TransformCoord(&at, &at, &model->get_WorldMatrix());
    m_vPosition = K3Vector3(at.x, at.y, at.z);
}

int LM3D_Particle::PursueBone(LM3D_SkinModel* model, unsigned bone, bool pursue, float acceleration, float damp,
                              float maxSpeed)
{
    // Serves both the fixed and the chasing forms; the bone is checked before EnsureModel, so a
    // refusal creates nothing.
    k3d::model::_Skeleton* skeleton = SkeletonOf(model);
    if (!skeleton || bone >= skeleton->get_BoneCount() || !EnsureModel())
        return 0;
    REF<LM3D_ParticleSkeletonLocationCtrl> ctrl(new LM3D_ParticleSkeletonLocationCtrl(model, bone));
    return Install(ctrl.get(), pursue, acceleration, damp, maxSpeed);
}

int LM3D_Particle::SetSkeletonLocation(LM3D_SkinModel* model, unsigned bone)
{
    return PursueBone(model, bone, false, 0, 0, 0);
}

int LM3D_Particle::SetSkeletonLocation(LM3D_SkinModel* model, const char* bone)
{
    const int index = model && bone ? model->FindBoneByName(bone) : -1;
    // Index 0 is a valid bone; only a negative result means not found.
    return index < 0 ? 0 : PursueBone(model, unsigned(index), false, 0, 0, 0);
}

int LM3D_Particle::PursueSkeletonLocation(LM3D_SkinModel* model, unsigned bone, float acceleration, float damp,
                                          float maxSpeed)
{
    return PursueBone(model, bone, true, acceleration, damp, maxSpeed);
}

int LM3D_Particle::PursueSkeletonLocation(LM3D_SkinModel* model, const char* bone, float acceleration, float damp,
                                          float maxSpeed)
{
    const int index = model && bone ? model->FindBoneByName(bone) : -1;
    // A skeleton implies a player, which is what makes the unchecked get_SkinPlayer() call below
    // valid.
    if (index < 0 || !SkeletonOf(model))
        return 0;
    // The chase starts from the bone where the model's time puts it.
    model->get_SkinPlayer()->SlerpAction(K3Matrix4::IDENTITY, model->get_TimeTick());
    return PursueBone(model, unsigned(index), true, acceleration, damp, maxSpeed);
}
