#pragma once
// The model links of the effect library: the parent frames that pin an
// effect item (a movable) to a position, a particle system, another movable,
// a bone of a skin model, or a bone of a weapon model turned with the
// character that holds it. The class names spell what they keep:
//
//   F / NF   follows its target on every call / placed once, when made
//   S / NS   keeps / drops the target's scale
//   R / NR   keeps / drops the target's (or the bone's) rotation
//   Bone     the target is a bone of a skin model
//   Weapon   the position from the bone, the rotation from a second movable
//
// Matrices are row-vector ones (p × M, translation in the fourth row), so
// "extra × offset × frame" applies the extra matrix first, in the frame.
// A link keeps what it follows alive through counted references until it
// goes. A link that lacks its target, bone or rotation source answers the
// identity constant itself; the F links write their result matrix only when
// they have one. The NF links compute on their first call, which their
// constructors make, and answer that placement for good.
//
// The extra text of the bone links is a bone offset of 16 comma-separated
// numbers, row by row; any other text is the identity. Main thread only.
#include <cstdint>

#include "k3matrix.h"
#include "lm3dclass.h"
#include "lm3dmovable.h"

class LM3D_Particle;
class LM3D_SkinModel;

namespace effmodellink
{
// The axis rows (the first three components of rows 1 to 3) scaled to unit
// length, a zero row staying zero; the fourth column and row as they are.
K3Matrix4 NormalizedRows(const K3Matrix4& m);
// Scale 1, the normalized rotation of the world matrix `rotationOf`, then
// the translation to `at`.
K3Matrix4 UprightAt(const D3DXVECTOR3& at, const K3Matrix4& rotationOf);
// The bone offset of an extra text: identity unless it holds 16 numbers.
K3Matrix4 ExtraMatrix(const char* text);
// The bone of the name in the skeleton of the model's skin player; -1
// without a model, a name, a player, a skeleton or such a bone.
int SkeletonBoneOf(LM3D_SkinModel* model, const char* name);
// The model's own lookup by name; -1 without a model or a name.
int ModelBoneOf(LM3D_SkinModel* model, const char* name);
} // namespace effmodellink

// A fixed position.
class LM3D_ModelLink_Pos : public LM3D_ModelLink
{
public:
    LM3D_SCRIPT_VALUE(LM3D_ModelLink_Pos, LM3D_ModelLink)

    explicit LM3D_ModelLink_Pos(const K3Vector3& position = K3Vector3(0, 0, 0));
    ~LM3D_ModelLink_Pos() override;
    const K3Matrix4& GetMatrix() override;

private:
    K3Matrix4 m_Matrix;
};

// Where the particle system's location control emits now; the last
// answer (the identity at first) while it has none.
class LM3D_ModelLink_Particle : public LM3D_ModelLink
{
public:
    LM3D_SCRIPT_VALUE(LM3D_ModelLink_Particle, LM3D_ModelLink)

    explicit LM3D_ModelLink_Particle(LM3D_Particle* particle = nullptr);
    ~LM3D_ModelLink_Particle() override;
    const K3Matrix4& GetMatrix() override;

private:
    script::VREFT<LM3D_Particle> m_pTarget;
    K3Matrix4 m_Result;
};

// Follows the target's position only: offset × translation of its world.
class LM3D_ModelLink_F_NS_NR : public LM3D_ModelLink
{
public:
    LM3D_SCRIPT_VALUE(LM3D_ModelLink_F_NS_NR, LM3D_ModelLink)

    explicit LM3D_ModelLink_F_NS_NR(LM3D_Movable* target = nullptr,
                                    const K3Matrix4& offset = K3Matrix4::IDENTITY);
    ~LM3D_ModelLink_F_NS_NR() override;
    const K3Matrix4& GetMatrix() override;

private:
    script::VREFT<LM3D_Movable> m_pTarget;
    K3Matrix4 m_Offset;
    K3Matrix4 m_Result;
};

// Follows all of the target: offset × its world, composed afresh.
class LM3D_ModelLink_F_S_R : public LM3D_ModelLink
{
public:
    LM3D_SCRIPT_VALUE(LM3D_ModelLink_F_S_R, LM3D_ModelLink)

    explicit LM3D_ModelLink_F_S_R(LM3D_Movable* target = nullptr,
                                  const K3Matrix4& offset = K3Matrix4::IDENTITY);
    ~LM3D_ModelLink_F_S_R() override;
    const K3Matrix4& GetMatrix() override;

private:
    script::VREFT<LM3D_Movable> m_pTarget;
    K3Matrix4 m_Offset;
    K3Matrix4 m_Result;
};

// Follows the target's position and rotation: offset × its world with the
// axis rows normalized.
class LM3D_ModelLink_F_NS_R : public LM3D_ModelLink
{
public:
    LM3D_SCRIPT_VALUE(LM3D_ModelLink_F_NS_R, LM3D_ModelLink)

    explicit LM3D_ModelLink_F_NS_R(LM3D_Movable* target = nullptr,
                                   const K3Matrix4& offset = K3Matrix4::IDENTITY);
    ~LM3D_ModelLink_F_NS_R() override;
    const K3Matrix4& GetMatrix() override;

private:
    script::VREFT<LM3D_Movable> m_pTarget;
    K3Matrix4 m_Offset;
    K3Matrix4 m_Result;
};

// As F_NS_R, once, when made (the identity frame without a target).
class LM3D_ModelLink_NF_NS_R : public LM3D_ModelLink
{
public:
    LM3D_SCRIPT_VALUE(LM3D_ModelLink_NF_NS_R, LM3D_ModelLink)

    explicit LM3D_ModelLink_NF_NS_R(LM3D_Movable* target = nullptr,
                                    const K3Matrix4& offset = K3Matrix4::IDENTITY);
    ~LM3D_ModelLink_NF_NS_R() override;
    const K3Matrix4& GetMatrix() override;

private:
    script::VREFT<LM3D_Movable> m_pTarget;
    K3Matrix4 m_Offset;
    K3Matrix4 m_Result;
    uint8_t m_bComputed = 0;
};

// Follows a bone with its rotation: extra × offset × the bone's current
// matrix with the axis rows normalized.
class LM3D_ModelLink_Bone_F_NS_R : public LM3D_ModelLink
{
public:
    LM3D_SCRIPT_VALUE(LM3D_ModelLink_Bone_F_NS_R, LM3D_ModelLink)

    explicit LM3D_ModelLink_Bone_F_NS_R(LM3D_SkinModel* model = nullptr, const char* bone = nullptr,
                                        const K3Matrix4& offset = K3Matrix4::IDENTITY,
                                        const char* extra = nullptr);
    ~LM3D_ModelLink_Bone_F_NS_R() override;
    const K3Matrix4& GetMatrix() override;
    int get_Bone() const { return m_nBone; }

private:
    script::VREFT<LM3D_SkinModel> m_pModel;
    int32_t m_nBone = -1;
    K3Matrix4 m_Offset;
    K3Matrix4 m_Result;
    K3Matrix4 m_Extra;
    // extra × offset, made once.
    K3Matrix4 m_Placed;
};

// Follows a bone's position, upright in the model's rotation: extra ×
// offset × the upright placement at the bone.
class LM3D_ModelLink_Bone_F_NS_NR : public LM3D_ModelLink
{
public:
    LM3D_SCRIPT_VALUE(LM3D_ModelLink_Bone_F_NS_NR, LM3D_ModelLink)

    explicit LM3D_ModelLink_Bone_F_NS_NR(LM3D_SkinModel* model = nullptr, const char* bone = nullptr,
                                         const K3Matrix4& offset = K3Matrix4::IDENTITY,
                                         const char* extra = nullptr);
    ~LM3D_ModelLink_Bone_F_NS_NR() override;
    const K3Matrix4& GetMatrix() override;
    int get_Bone() const { return m_nBone; }

private:
    script::VREFT<LM3D_SkinModel> m_pModel;
    int32_t m_nBone = -1;
    K3Matrix4 m_Offset;
    K3Matrix4 m_Result;
    K3Matrix4 m_Extra;
    // extra × offset, made once.
    K3Matrix4 m_Placed;
};

// As Bone_F_NS_NR, once, when made.
class LM3D_ModelLink_Bone_NF_NS_NR : public LM3D_ModelLink
{
public:
    LM3D_SCRIPT_VALUE(LM3D_ModelLink_Bone_NF_NS_NR, LM3D_ModelLink)

    explicit LM3D_ModelLink_Bone_NF_NS_NR(LM3D_SkinModel* model = nullptr, const char* bone = nullptr,
                                          const K3Matrix4& offset = K3Matrix4::IDENTITY,
                                          const char* extra = nullptr);
    ~LM3D_ModelLink_Bone_NF_NS_NR() override;
    const K3Matrix4& GetMatrix() override;
    int get_Bone() const { return m_nBone; }

private:
    script::VREFT<LM3D_SkinModel> m_pModel;
    int32_t m_nBone = -1;
    K3Matrix4 m_Result;
    K3Matrix4 m_Offset;
    uint8_t m_bComputed = 0;
    K3Matrix4 m_Extra;
    // extra × offset, made once.
    K3Matrix4 m_Placed;
};

// As Bone_F_NS_R, once, when made.
class LM3D_ModelLink_Bone_NF_NS_R : public LM3D_ModelLink
{
public:
    LM3D_SCRIPT_VALUE(LM3D_ModelLink_Bone_NF_NS_R, LM3D_ModelLink)

    explicit LM3D_ModelLink_Bone_NF_NS_R(LM3D_SkinModel* model = nullptr, const char* bone = nullptr,
                                         const K3Matrix4& offset = K3Matrix4::IDENTITY,
                                         const char* extra = nullptr);
    ~LM3D_ModelLink_Bone_NF_NS_R() override;
    const K3Matrix4& GetMatrix() override;
    int get_Bone() const { return m_nBone; }

private:
    script::VREFT<LM3D_SkinModel> m_pModel;
    int32_t m_nBone = -1;
    K3Matrix4 m_Result;
    K3Matrix4 m_Offset;
    uint8_t m_bComputed = 0;
    K3Matrix4 m_Extra;
    // extra × offset, made once.
    K3Matrix4 m_Placed;
};

// A bone of a weapon model, upright in the rotation of the movable that
// holds the weapon, once, when made.
class LM3D_ModelLink_Bone_Weapon_NF_NS_NR : public LM3D_ModelLink
{
public:
    LM3D_SCRIPT_VALUE(LM3D_ModelLink_Bone_Weapon_NF_NS_NR, LM3D_ModelLink)

    explicit LM3D_ModelLink_Bone_Weapon_NF_NS_NR(LM3D_SkinModel* model = nullptr, const char* bone = nullptr,
                                                 const K3Matrix4& offset = K3Matrix4::IDENTITY,
                                                 LM3D_Movable* rotationSource = nullptr,
                                                 const char* extra = nullptr);
    ~LM3D_ModelLink_Bone_Weapon_NF_NS_NR() override;
    const K3Matrix4& GetMatrix() override;
    int get_Bone() const { return m_nBone; }

private:
    script::VREFT<LM3D_SkinModel> m_pModel;
    int32_t m_nBone = -1;
    K3Matrix4 m_Result;
    K3Matrix4 m_Offset;
    uint8_t m_bComputed = 0;
    script::VREFT<LM3D_Movable> m_pRotation;
    K3Matrix4 m_Extra;
    // extra × offset, made once.
    K3Matrix4 m_Placed;
};

// As Bone_Weapon_NF_NS_NR, on every call.
class LM3D_ModelLink_Bone_Weapon_F_NS_NR : public LM3D_ModelLink
{
public:
    LM3D_SCRIPT_VALUE(LM3D_ModelLink_Bone_Weapon_F_NS_NR, LM3D_ModelLink)

    explicit LM3D_ModelLink_Bone_Weapon_F_NS_NR(LM3D_SkinModel* model = nullptr, const char* bone = nullptr,
                                                const K3Matrix4& offset = K3Matrix4::IDENTITY,
                                                LM3D_Movable* rotationSource = nullptr,
                                                const char* extra = nullptr);
    ~LM3D_ModelLink_Bone_Weapon_F_NS_NR() override;
    const K3Matrix4& GetMatrix() override;
    int get_Bone() const { return m_nBone; }

private:
    script::VREFT<LM3D_SkinModel> m_pModel;
    int32_t m_nBone = -1;
    K3Matrix4 m_Offset;
    K3Matrix4 m_Result;
    script::VREFT<LM3D_Movable> m_pRotation;
    K3Matrix4 m_Extra;
    // extra × offset, made once.
    K3Matrix4 m_Placed;
};
