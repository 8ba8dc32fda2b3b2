/*
 * Gives the engine a point for each emitted particle through Sample, taken from a fixed position,
 * a movable or the bones of a model. Bone names are turned into indices once, in the constructors,
 * while the matrices are read anew at every Sample, so the points follow the model as it moves. A
 * source that can't be read yields the origin instead of an error.
 */
#include "effect/particlelocctrl.h"

#include "effect/effmodellinks.h"
#include "gamestatic/gamestatic.h"
#include "lm3dskinmodel.h"

namespace
{
K3Vector3 PositionOf(const K3Matrix4& m)
{
    // Direct3D matrices work on row vectors, so the translation stands in the fourth row.
    return K3Vector3(m._41, m._42, m._43);
}
} // namespace

ParticleLocationCtrlBase::~ParticleLocationCtrlBase() = default;

ATL::CComPtr<IPropertyExtraction> ParticleLocationCtrlBase::CreatePropertyExtraction()
{
    return {};
}

void ParticleLocationCtrlBase::Reset(float) {}

void ParticleLocationCtrlBase::Update(float) {}

// ---- a fixed position ----

Pos_ParticleLocationCtrl::Pos_ParticleLocationCtrl(const K3Vector3& position) : m_vPosition(position) {}

Pos_ParticleLocationCtrl::~Pos_ParticleLocationCtrl() = default;

K3Vector3 Pos_ParticleLocationCtrl::Sample()
{
    return m_vPosition;
}

// ---- a movable ----

ModelPos_ParticleLocationCtrl::ModelPos_ParticleLocationCtrl(LM3D_Movable* movable) : m_pMovable(movable) {}

ModelPos_ParticleLocationCtrl::~ModelPos_ParticleLocationCtrl() = default;

K3Vector3 ModelPos_ParticleLocationCtrl::Sample()
{
    LM3D_Movable* movable = m_pMovable.get();
    return movable ? PositionOf(movable->get_WorldMatrix()) : K3Vector3(0, 0, 0);
}

// ---- a bone ----

Bone_ParticleLocationCtrl::Bone_ParticleLocationCtrl(LM3D_SkinModel* model, const char* bone,
                                                     const char* extra)
    : m_pModel(model), m_nBone(effmodellink::ModelBoneOf(model, bone)),
      m_Extra(effmodellink::ExtraMatrix(extra))
{
}

Bone_ParticleLocationCtrl::~Bone_ParticleLocationCtrl() = default;

K3Vector3 Bone_ParticleLocationCtrl::Sample()
{
    LM3D_SkinModel* model = m_pModel.get();
    if (!model || m_nBone == -1)
        return K3Vector3(0, 0, 0);
    const K3Matrix4* b = model->get_CurBoneMatrix(m_nBone);
    if (!b)
        return K3Vector3(0, 0, 0);
    // The extra matrix works in the bone's frame.
    K3Matrix4 at;
    // The result is extra × bone, so the extra transform applies first. With a bone at (1, 2, 3)
    // without rotation and an extra shift of (0, 0, 5) the point is (1, 2, 8). In the other order
    // the bone's rotation would no longer turn the shift.
    D3DXMatrixMultiply(&at, &m_Extra, b);
    return PositionOf(at);
}

// ---- between two bones ----

BoneRand_ParticleLocationCtrl::BoneRand_ParticleLocationCtrl(LM3D_SkinModel* model, const char* first,
                                                             const char* second)
    : m_pModel(model), m_nFirst(effmodellink::ModelBoneOf(model, first)),
      m_nSecond(effmodellink::ModelBoneOf(model, second))
{
}

BoneRand_ParticleLocationCtrl::~BoneRand_ParticleLocationCtrl() = default;

K3Vector3 BoneRand_ParticleLocationCtrl::Sample()
{
    LM3D_SkinModel* model = m_pModel.get();
    if (!model || m_nFirst == -1)
        return K3Vector3(0, 0, 0);
    const K3Matrix4* b1 = model->get_CurBoneMatrix(m_nFirst);
    if (m_nSecond == -1)
        return b1 ? PositionOf(*b1) : K3Vector3(0, 0, 0);
    // The first matrix is copied: the model may answer both from one place.
    if (!b1)
        return K3Vector3(0, 0, 0);
    const K3Vector3 p1 = PositionOf(*b1);
    const K3Matrix4* b2 = model->get_CurBoneMatrix(m_nSecond);
    if (!b2)
        return K3Vector3(0, 0, 0);
    const K3Vector3 p2 = PositionOf(*b2);
    // Multiplying before the integer division keeps the fraction. A draw of 16384 gives k = 50 and
    // f = 0.5, the midpoint, and a draw of 0 gives the second bone itself.
    const int k = (CGameStatic::Rand() * 100) / 32768;
    const float f = static_cast<float>(k) / 100.0f;
    // One f serves all three axes, which keeps the point on the straight line between the bones.
    return K3Vector3(p2.x + f * (p1.x - p2.x), p2.y + f * (p1.y - p2.y), p2.z + f * (p1.z - p2.z));
}
