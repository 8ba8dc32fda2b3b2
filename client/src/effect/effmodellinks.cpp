/*
 * Computes the world matrix at which an effect is placed: at a fixed point, a particle system's
 * emission point, a movable or a bone. A link takes its target and offset in the constructor, and
 * callers then ask GetMatrix. Links with m_bComputed work the matrix out once, during
 * construction, and keep it; the other target links read their target again on each call. Bone
 * links look the bone up and combine the extra matrix with the offset at construction, then
 * multiply that product by a frame, which is either the bone's own axes without scale or the
 * bone's position with the rotation of the model or holder.
 */
#include "effect/effmodellinks.h"

#include <cmath>

#include "d3dx9math.h"
#include "effect/efftools.h"
#include "k3dparticle.h"
#include "lm3dparticle.h"
#include "lm3dskinmodel.h"
#include "model/skeleton.h"

namespace effmodellink
{
K3Matrix4 NormalizedRows(const K3Matrix4& m)
{
    // The copy keeps the translation row and the fourth column; only the three axis rows change
    // below.
    K3Matrix4 out = m;
    for (int row = 0; row < 3; ++row)
    {
        float* r = out.m[row];
        const float length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        // A row's length is the scale along that axis: (0, 0, 2) becomes (0, 0, 1). A row of zeros
        // stays zero, as dividing by its length would give NaN.
        if (length > 0.0f)
        {
            r[0] /= length;
            r[1] /= length;
            r[2] /= length;
        }
    }
    return out;
}

// Takes only the rotation of rotationOf; its translation is ignored and replaced by the given
// point.
K3Matrix4 UprightAt(const D3DXVECTOR3& at, const K3Matrix4& rotationOf)
{
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &rotationOf);
    // A scaled matrix yields a quaternion that is not of unit length, and the matrix built from
    // that would not be a pure rotation.
    D3DXQuaternionNormalize(&q, &q);
    // What D3DXMatrixTransformation builds from scale 1, q and at, without
    // its centre and scale steps: every frame of every bound effect asks.
    K3Matrix4 out;
    D3DXMatrixRotationQuaternion(&out, &q);
    out._41 = at.x;
    out._42 = at.y;
    out._43 = at.z;
    return out;
}

K3Matrix4 ExtraMatrix(const char* text)
{
    K3Matrix4 out;
    EffTools::ParseMatrix(text, out);
    return out;
}

// Gives -1 when the model, name, player or skeleton is missing, which BoneNow later reads as no
// bone. The links keep the index from construction, so a name not found then is not looked up
// again.
int SkeletonBoneOf(LM3D_SkinModel* model, const char* name)
{
    k3d::model::_SkinPlayer* player = model && name ? model->get_SkinPlayer() : nullptr;
    k3d::model::_Skeleton* skeleton = player ? player->get_Skeleton() : nullptr;
    if (!skeleton)
        return -1;
    // The skeleton's records may have been dropped from memory.
    skeleton->RestoreObjects();
    return static_cast<int>(skeleton->FindBoneByName(name));
}

// Asks the model instead of its skeleton, with the same -1 for a missing model or name.
int ModelBoneOf(LM3D_SkinModel* model, const char* name)
{
    return model && name ? model->FindBoneByName(name) : -1;
}
} // namespace effmodellink

using namespace effmodellink;

namespace
{
// out = a × b (row vectors), inline: the F links multiply on every call of
// every frame. out may not be a or b.
inline void Mul(K3Matrix4& out, const K3Matrix4& a, const K3Matrix4& b)
{
    // The left matrix acts first. An offset of (1, 0, 0) times a frame whose first row is (0, 1,
    // 0) and which stands at (5, 0, 0) lands at (5, 1, 0).
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] =
                a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
}

// The bone's current world matrix, or null without a model or a bone.
const K3Matrix4* BoneNow(LM3D_SkinModel* model, int bone)
{
    // The index -1 must not reach get_CurBoneMatrix. Callers test the pointer on each use, since
    // the model can go away during the link's life.
    if (!model || bone == -1)
        return nullptr;
    return model->get_CurBoneMatrix(bone);
}
} // namespace

// ---- a position ----

LM3D_ModelLink_Pos::LM3D_ModelLink_Pos(const K3Vector3& position) : m_Matrix(K3Matrix4::IDENTITY)
{
    m_Matrix._41 = position.x;
    m_Matrix._42 = position.y;
    m_Matrix._43 = position.z;
}

LM3D_ModelLink_Pos::~LM3D_ModelLink_Pos() = default;

const K3Matrix4& LM3D_ModelLink_Pos::GetMatrix()
{
    return m_Matrix;
}

// ---- a particle system's emission point ----

LM3D_ModelLink_Particle::LM3D_ModelLink_Particle(LM3D_Particle* particle)
    : m_pTarget(particle), m_Result(K3Matrix4::IDENTITY)
{
}

LM3D_ModelLink_Particle::~LM3D_ModelLink_Particle() = default;

const K3Matrix4& LM3D_ModelLink_Particle::GetMatrix()
{
    // Without the particle system or its location control, the last sampled position stays, or the
    // identity if there was none yet.
    if (LM3D_Particle* particle = m_pTarget.get())
        if (k3d::_ParticleLocationCtrl* ctrl = particle->get_Location())
        {
            // The result is only ever the identity with a translation.
            const K3Vector3 at = ctrl->Sample();
            m_Result._41 = at.x;
            m_Result._42 = at.y;
            m_Result._43 = at.z;
        }
    return m_Result;
}

// ---- movables ----

LM3D_ModelLink_F_NS_NR::LM3D_ModelLink_F_NS_NR(LM3D_Movable* target, const K3Matrix4& offset)
    : m_pTarget(target), m_Offset(offset), m_Result(K3Matrix4::IDENTITY)
{
}

LM3D_ModelLink_F_NS_NR::~LM3D_ModelLink_F_NS_NR() = default;

const K3Matrix4& LM3D_ModelLink_F_NS_NR::GetMatrix()
{
    LM3D_Movable* target = m_pTarget.get();
    if (!target)
        return K3Matrix4::IDENTITY;
    // offset × translation(t): each row r of the offset plus r.w × t.
    const K3Matrix4& w = target->get_WorldMatrix();
    // Rows 0 to 2 of an ordinary offset have a fourth value of 0 and pass unchanged, so the
    // target's rotation and scale have no part. An offset of (0, 1, 0) with the target at (10, 0,
    // 5) gives (10, 1, 5).
    for (int r = 0; r < 4; ++r)
    {
        const float* o = m_Offset.m[r];
        float* out = m_Result.m[r];
        out[0] = o[0] + o[3] * w._41;
        out[1] = o[1] + o[3] * w._42;
        out[2] = o[2] + o[3] * w._43;
        out[3] = o[3];
    }
    return m_Result;
}

LM3D_ModelLink_F_S_R::LM3D_ModelLink_F_S_R(LM3D_Movable* target, const K3Matrix4& offset)
    : m_pTarget(target), m_Offset(offset), m_Result(K3Matrix4::IDENTITY)
{
}

LM3D_ModelLink_F_S_R::~LM3D_ModelLink_F_S_R() = default;

const K3Matrix4& LM3D_ModelLink_F_S_R::GetMatrix()
{
    LM3D_Movable* target = m_pTarget.get();
    if (!target)
        return K3Matrix4::IDENTITY;
    // The target's world is composed now, whatever its own frame did.
    target->InvalidateWorld();
    target->CheckMatrix();
    // The world matrix goes in with its scale: on a target scaled by 2, an offset of 1 along an
    // axis lands 2 away and the effect doubles in size.
    Mul(m_Result, m_Offset, target->get_WorldMatrix());
    return m_Result;
}

LM3D_ModelLink_F_NS_R::LM3D_ModelLink_F_NS_R(LM3D_Movable* target, const K3Matrix4& offset)
    : m_pTarget(target), m_Offset(offset), m_Result(K3Matrix4::IDENTITY)
{
}

LM3D_ModelLink_F_NS_R::~LM3D_ModelLink_F_NS_R() = default;

const K3Matrix4& LM3D_ModelLink_F_NS_R::GetMatrix()
{
    LM3D_Movable* target = m_pTarget.get();
    if (!target)
        return K3Matrix4::IDENTITY;
    // Without the target's scale, an offset of 1 stays 1 away however large the target is; its
    // rotation and position still count.
    const K3Matrix4 frame = NormalizedRows(target->get_WorldMatrix());
    Mul(m_Result, m_Offset, frame);
    return m_Result;
}

LM3D_ModelLink_NF_NS_R::LM3D_ModelLink_NF_NS_R(LM3D_Movable* target, const K3Matrix4& offset)
    : m_pTarget(target), m_Offset(offset), m_Result(K3Matrix4::IDENTITY)
{
    // Fixes the place at creation. Called from a constructor, the virtual call reaches this
    // class's own version, and it must come after the members are set.
    GetMatrix();
}

LM3D_ModelLink_NF_NS_R::~LM3D_ModelLink_NF_NS_R() = default;

const K3Matrix4& LM3D_ModelLink_NF_NS_R::GetMatrix()
{
    if (m_bComputed)
        return m_Result;
    // Set before the target is looked at, so the first answer is final even if the target is
    // missing.
    m_bComputed = 1;
    LM3D_Movable* target = m_pTarget.get();
    // A missing target counts as an identity frame, so the result is the offset itself and not the
    // identity.
    const K3Matrix4 frame = NormalizedRows(target ? target->get_WorldMatrix() : K3Matrix4::IDENTITY);
    Mul(m_Result, m_Offset, frame);
    return m_Result;
}

// ---- bones, with their rotation ----

namespace
{
// extra × offset, which stays for the link's life.
K3Matrix4 Placed(const K3Matrix4& extra, const K3Matrix4& offset)
{
    // The extra matrix is the left factor and so acts before the offset. As (extra × offset) ×
    // frame equals extra × (offset × frame), keeping the product saves one multiplication per
    // call.
    K3Matrix4 out;
    Mul(out, extra, offset);
    return out;
}
} // namespace

// m_Placed is computed from m_Extra and m_Offset. Members are initialised in the order of their
// declaration, so it must stay declared after both; the same holds for the other bone links.
LM3D_ModelLink_Bone_F_NS_R::LM3D_ModelLink_Bone_F_NS_R(LM3D_SkinModel* model, const char* bone,
                                                       const K3Matrix4& offset, const char* extra)
    : m_pModel(model), m_nBone(SkeletonBoneOf(model, bone)), m_Offset(offset), m_Result(K3Matrix4::IDENTITY),
      m_Extra(ExtraMatrix(extra)), m_Placed(Placed(m_Extra, m_Offset))
{
}

LM3D_ModelLink_Bone_F_NS_R::~LM3D_ModelLink_Bone_F_NS_R() = default;

const K3Matrix4& LM3D_ModelLink_Bone_F_NS_R::GetMatrix()
{
    const K3Matrix4* b = BoneNow(m_pModel.get(), m_nBone);
    // Without a bone the effect is placed at the world origin; m_Result is left alone and the next
    // call tries again.
    if (!b)
        return K3Matrix4::IDENTITY;
    Mul(m_Result, m_Placed, NormalizedRows(*b));
    return m_Result;
}

LM3D_ModelLink_Bone_NF_NS_R::LM3D_ModelLink_Bone_NF_NS_R(LM3D_SkinModel* model, const char* bone,
                                                         const K3Matrix4& offset, const char* extra)
    : m_pModel(model), m_nBone(SkeletonBoneOf(model, bone)), m_Result(K3Matrix4::IDENTITY), m_Offset(offset),
      m_Extra(ExtraMatrix(extra)), m_Placed(Placed(m_Extra, m_Offset))
{
    // Takes the bone's pose at this moment; later movement of the model no longer reaches the
    // effect.
    GetMatrix();
}

LM3D_ModelLink_Bone_NF_NS_R::~LM3D_ModelLink_Bone_NF_NS_R() = default;

const K3Matrix4& LM3D_ModelLink_Bone_NF_NS_R::GetMatrix()
{
    if (m_bComputed)
        return m_Result;
    m_bComputed = 1;
    // Remains the lasting answer when there is no bone: neither offset nor extra is applied, and
    // the flag above prevents another try.
    m_Result = K3Matrix4::IDENTITY;
    if (const K3Matrix4* b = BoneNow(m_pModel.get(), m_nBone))
        Mul(m_Result, m_Placed, NormalizedRows(*b));
    return m_Result;
}

// ---- bones, upright ----

LM3D_ModelLink_Bone_F_NS_NR::LM3D_ModelLink_Bone_F_NS_NR(LM3D_SkinModel* model, const char* bone,
                                                         const K3Matrix4& offset, const char* extra)
    : m_pModel(model), m_nBone(ModelBoneOf(model, bone)), m_Offset(offset), m_Result(K3Matrix4::IDENTITY),
      m_Extra(ExtraMatrix(extra)), m_Placed(Placed(m_Extra, m_Offset))
{
}

LM3D_ModelLink_Bone_F_NS_NR::~LM3D_ModelLink_Bone_F_NS_NR() = default;

const K3Matrix4& LM3D_ModelLink_Bone_F_NS_NR::GetMatrix()
{
    LM3D_SkinModel* model = m_pModel.get();
    const K3Matrix4* b = BoneNow(model, m_nBone);
    if (!b)
        return K3Matrix4::IDENTITY;
    const D3DXVECTOR3 at(b->_41, b->_42, b->_43);
    // The bone gives only its position, the model the rotation: a hand that turns on the spot
    // leaves the effect as it is, while a turning model turns it. The model cannot be null here,
    // since BoneNow found a bone in it.
    Mul(m_Result, m_Placed, UprightAt(at, model->get_WorldMatrix()));
    return m_Result;
}

LM3D_ModelLink_Bone_NF_NS_NR::LM3D_ModelLink_Bone_NF_NS_NR(LM3D_SkinModel* model, const char* bone,
                                                           const K3Matrix4& offset, const char* extra)
    : m_pModel(model), m_nBone(SkeletonBoneOf(model, bone)), m_Result(K3Matrix4::IDENTITY), m_Offset(offset),
      m_Extra(ExtraMatrix(extra)), m_Placed(Placed(m_Extra, m_Offset))
{
    // Both the bone's position and the model's rotation are frozen here.
    GetMatrix();
}

LM3D_ModelLink_Bone_NF_NS_NR::~LM3D_ModelLink_Bone_NF_NS_NR() = default;

const K3Matrix4& LM3D_ModelLink_Bone_NF_NS_NR::GetMatrix()
{
    if (m_bComputed)
        return m_Result;
    m_bComputed = 1;
    m_Result = K3Matrix4::IDENTITY;
    LM3D_SkinModel* model = m_pModel.get();
    if (const K3Matrix4* b = BoneNow(model, m_nBone))
    {
        const D3DXVECTOR3 at(b->_41, b->_42, b->_43);
        // The model's world matrix supplies rotation alone, so neither its scale nor the bone's
        // enters the result.
        Mul(m_Result, m_Placed, UprightAt(at, model->get_WorldMatrix()));
    }
    return m_Result;
}

// ---- weapon bones, turned with their holder ----

LM3D_ModelLink_Bone_Weapon_NF_NS_NR::LM3D_ModelLink_Bone_Weapon_NF_NS_NR(LM3D_SkinModel* model,
                                                                         const char* bone,
                                                                         const K3Matrix4& offset,
                                                                         LM3D_Movable* rotationSource,
                                                                         const char* extra)
    : m_pModel(model), m_nBone(ModelBoneOf(model, bone)), m_Result(K3Matrix4::IDENTITY), m_Offset(offset),
      m_pRotation(rotationSource), m_Extra(ExtraMatrix(extra)), m_Placed(Placed(m_Extra, m_Offset))
{
    GetMatrix();
}

LM3D_ModelLink_Bone_Weapon_NF_NS_NR::~LM3D_ModelLink_Bone_Weapon_NF_NS_NR() = default;

const K3Matrix4& LM3D_ModelLink_Bone_Weapon_NF_NS_NR::GetMatrix()
{
    if (m_bComputed)
        return m_Result;
    m_bComputed = 1;
    m_Result = K3Matrix4::IDENTITY;
    LM3D_Movable* holder = m_pRotation.get();
    // Without a holder there is no rotation to take, so the result stays the identity even if the
    // weapon bone exists, and for good, as the flag is already set.
    if (!holder)
        return m_Result;
    if (const K3Matrix4* b = BoneNow(m_pModel.get(), m_nBone))
    {
        const D3DXVECTOR3 at(b->_41, b->_42, b->_43);
        // Position from the weapon's bone, rotation from the holder: the weapon's own tilt at this
        // moment does not tilt the effect.
        Mul(m_Result, m_Placed, UprightAt(at, holder->get_WorldMatrix()));
    }
    return m_Result;
}

LM3D_ModelLink_Bone_Weapon_F_NS_NR::LM3D_ModelLink_Bone_Weapon_F_NS_NR(LM3D_SkinModel* model,
                                                                       const char* bone,
                                                                       const K3Matrix4& offset,
                                                                       LM3D_Movable* rotationSource,
                                                                       const char* extra)
    : m_pModel(model), m_nBone(ModelBoneOf(model, bone)), m_Offset(offset), m_Result(K3Matrix4::IDENTITY),
      m_pRotation(rotationSource), m_Extra(ExtraMatrix(extra)), m_Placed(Placed(m_Extra, m_Offset))
{
}

LM3D_ModelLink_Bone_Weapon_F_NS_NR::~LM3D_ModelLink_Bone_Weapon_F_NS_NR() = default;

// Needs both the holder and the weapon's bone on each call. While either is missing it gives the
// identity, and it follows again once both can be read.
const K3Matrix4& LM3D_ModelLink_Bone_Weapon_F_NS_NR::GetMatrix()
{
    LM3D_Movable* holder = m_pRotation.get();
    if (!holder)
        return K3Matrix4::IDENTITY;
    const K3Matrix4* b = BoneNow(m_pModel.get(), m_nBone);
    if (!b)
        return K3Matrix4::IDENTITY;
    const D3DXVECTOR3 at(b->_41, b->_42, b->_43);
    // With the bone at (1, 2, 0), a holder without rotation and an offset of (0, 0, 3) with no
    // extra, the effect stands at (1, 2, 3). If the holder turns, the offset swings round the bone
    // with it.
    Mul(m_Result, m_Placed, UprightAt(at, holder->get_WorldMatrix()));
    return m_Result;
}
