#pragma once
// The pose of one object in the game world: position, angles, quaternion,
// scale, local and world matrix, an optional parent pose (or one of its
// bones) and an optional bound model. The model pose item hands it out
// through QueryInterface2 with IID_IObjPoseMgr; the physics body, the hit
// body and the NPC logic drive poses through it. Vectors and matrices are
// passed by address; a getter fills its argument and answers it. Angles
// are (pitch, yaw, roll) in radians.
#include <cstdint>
#include <vector>

#include "d3dx9math.h"
#include "k3matrix.h"
#include "vobject.h"

class IBeRefObject;

inline constexpr uint64_t IID_IObjPoseMgr = qfxMakeId(0x93459780, 0xb2ed96e9);

class IObjPoseMgr
{
public:
    // Answers the previous flag.
    virtual uint8_t SetUserFlag(uint8_t flag) = 0;
    // True while the local matrix is not current.
    virtual bool IsLocalStale() = 0;
    virtual void SetYPR(const D3DXVECTOR3& angles) = 0;
    virtual D3DXVECTOR3* GetYPR(D3DXVECTOR3* out) = 0;
    virtual bool SetQuat(const D3DXQUATERNION& q) = 0;
    virtual D3DXQUATERNION* GetQuat(D3DXQUATERNION* out) = 0;
    virtual void SetPos(const D3DXVECTOR3& p) = 0;
    virtual D3DXVECTOR3* GetPos(D3DXVECTOR3* out) = 0;
    virtual void SetScale(const D3DXVECTOR3& s) = 0;
    virtual D3DXVECTOR3* GetScale(D3DXVECTOR3* out) = 0;
    // Two vector pairs without content in this system.
    virtual void SetReservedA(const D3DXVECTOR3& v) = 0;
    virtual D3DXVECTOR3* GetReservedA(D3DXVECTOR3* out) = 0;
    virtual void SetReservedB(const D3DXVECTOR3& v) = 0;
    virtual D3DXVECTOR3* GetReservedB(D3DXVECTOR3* out) = 0;
    virtual bool SetLocalMatrix(const D3DXMATRIX& m) = 0;
    virtual D3DXMATRIX* GetLocalMatrix(D3DXMATRIX* out) = 0;
    virtual void SetWorldMatrix(const D3DXMATRIX& m) = 0;
    virtual D3DXMATRIX* GetWorldMatrix(D3DXMATRIX* out) = 0;
    // Follows parentPose (its bone when boneName names one) for as long as
    // parentOwner lives, at localOffset from it.
    virtual void Attach(IObjPoseMgr* parentPose, IBeRefObject* parentOwner, const char* boneName,
                        const D3DXMATRIX& localOffset) = 0;
    virtual IObjPoseMgr* GetParent(uint32_t, uint32_t) = 0;
    // The bone's index; -1 without a skinned model, -2 without a skeleton.
    virtual int FindBone(const char* name) = 0;
    virtual int SetBoneCtrl(int a, int b, int c) = 0;
    virtual int GetBoneCtrl(int a) = 0;
    virtual void SetBonePos(int bone, float x, float y, float z) = 0;
    virtual void SetBoneRot(int bone, float x, float y, float z) = 0;
    // The bone's world matrix now (time < 0) or at an animation position.
    virtual D3DXMATRIX* GetBoneWorldMatrix(D3DXMATRIX* out, int bone, int time) = 0;
    virtual void ReservedC(uint32_t, uint32_t) = 0;
    // The bone's matrix relative to the model, timeOffset animation units
    // from now (0 now, negative in the past); false when there is none.
    virtual bool GetBoneMatrixAt(int bone, int timeOffset, D3DXMATRIX* out) = 0;
    // Every bone's matrix at the time, relative to base in the second form.
    virtual void GetActionMatrices(uint32_t time, std::vector<K3Matrix4>& out) = 0;
    virtual void GetActionMatricesFrom(uint32_t time, std::vector<K3Matrix4>& out, const K3Matrix4& base) = 0;
    virtual int GetAnimPosition() = 0;
    virtual float GetTimeScale() = 0;
    virtual void ReservedD(uint32_t, uint32_t) = 0;
    // Writes the world matrix into the bound model.
    virtual void ApplyToModel(uint32_t context) = 0;

protected:
    ~IObjPoseMgr() = default;
};
