#pragma once
// The game's particle location controllers: where a particle system of the
// engine emits each particle. All four share one base: the engine
// interface's counting (atomic, forwarded to an outer object while one is
// set, the object freeing itself at the last release), no interface of its
// own, no editable properties, and nothing to do on Reset and Update.
//
//   Pos_ParticleLocationCtrl       a fixed position
//   ModelPos_ParticleLocationCtrl  the world position of a movable
//   Bone_ParticleLocationCtrl      a bone of a skin model, moved in the
//                                  bone's own frame by an extra matrix
//   BoneRand_ParticleLocationCtrl  a random point between two bones
//
// A new controller holds its creator's reference; the particle object that
// stores it adds its own, and the creator then releases. The models are
// held by counted references until the controller goes. Sample runs on the
// main thread (it reads the models); the counting works from any thread.
#include <cstdint>

#include "k3dparticle.h"
#include "k3matrix.h"
#include "lm3dmovable.h"

class LM3D_SkinModel;

class ParticleLocationCtrlBase : public k3d::_ParticleLocationCtrl
{
public:
    ParticleLocationCtrlBase() = default;
    ~ParticleLocationCtrlBase() override;

    ATL::CComPtr<IPropertyExtraction> CreatePropertyExtraction() override;
    void Reset(float time) override;
    void Update(float time) override;

    // While an outer object is set, every counting call goes to it and the
    // outer object owns the lifetime.
    void SetOuter(VIUnknown* outer) { m_pOuter = outer; }
    VIUnknown* GetOuter() const { return m_pOuter; }
    // The own count (not the outer object's).
    int32_t GetOwnCount() const { return m_refCount.load(); }
};

class Pos_ParticleLocationCtrl : public ParticleLocationCtrlBase
{
public:
    explicit Pos_ParticleLocationCtrl(const K3Vector3& position = K3Vector3(0, 0, 0));
    ~Pos_ParticleLocationCtrl() override;
    K3Vector3 Sample() override;

private:
    K3Vector3 m_vPosition;
};

class ModelPos_ParticleLocationCtrl : public ParticleLocationCtrlBase
{
public:
    explicit ModelPos_ParticleLocationCtrl(LM3D_Movable* movable = nullptr);
    ~ModelPos_ParticleLocationCtrl() override;
    // The movable's world position; the origin without one.
    K3Vector3 Sample() override;

private:
    script::VREFT<LM3D_Movable> m_pMovable;
};

class Bone_ParticleLocationCtrl : public ParticleLocationCtrlBase
{
public:
    // The extra text: 16 comma-separated numbers, row by row; any other
    // text is the identity.
    Bone_ParticleLocationCtrl(LM3D_SkinModel* model, const char* bone, const char* extra);
    ~Bone_ParticleLocationCtrl() override;
    // The position of extra × the bone's current matrix; the origin
    // without a model, a bone or its matrix.
    K3Vector3 Sample() override;
    int get_Bone() const { return m_nBone; }

private:
    script::VREFT<LM3D_SkinModel> m_pModel;
    int32_t m_nBone = -1;
    K3Matrix4 m_Extra;
};

class BoneRand_ParticleLocationCtrl : public ParticleLocationCtrlBase
{
public:
    BoneRand_ParticleLocationCtrl(LM3D_SkinModel* model, const char* first, const char* second);
    ~BoneRand_ParticleLocationCtrl() override;
    // Without a second bone the first bone's position; with both, a point
    // from the second bone toward the first, at most 99 % of the way, drawn
    // with the game library's generator; the origin when a matrix is missing.
    K3Vector3 Sample() override;

private:
    script::VREFT<LM3D_SkinModel> m_pModel;
    int32_t m_nFirst = -1;
    int32_t m_nSecond = -1;
};
