#pragma once
// ObjPoseBase: the pose of one object in the game world, held as several
// interchangeable representations (position, angles, quaternion, scale,
// local and world matrix) that are converted into one another on demand,
// with an optional parent pose (or one of its bones) and an optional bound
// model whose world matrix it reads and writes.
//
// The flags say which representations are current. A setter makes its own
// the only current one among those it invalidates; a getter fills what it
// needs from the best current source (angles or quaternion, then the local
// matrix, then the bound model) and marks it current. After SetWorldMatrix
// the model is the source of truth; after Attach the world matrix is the
// local matrix times the parent's (bone's) world matrix for as long as the
// parent's owner lives, and the identity once it is gone.
//
// The derived class binds the model and gives the five operations left open
// here (bone matrices at a time offset, whole-skeleton matrices, animation
// position and speed).
#include <string>

#include "d3dx9math.h"
#include "iobjposemgr.h"
#include "objptr.h"

class LM3D_Movable;
class LM3D_SkinModel;

// Pose matrix helpers, shared with the benchmarks.
namespace PoseMath
{
// The first three rows scaled to unit length (a zero row becomes the
// identity row), no translation, _44 = 1.
D3DXMATRIX NormalizedAxes(const D3DXMATRIX& m);
// (pitch, yaw, roll) of a normalised rotation matrix, the inverse of
// D3DXMatrixRotationYawPitchRoll(yaw, pitch, roll) for |pitch| and |roll|
// below a right angle. A vertical Z axis takes the yaw from the X axis and
// writes a trace line.
D3DXVECTOR3 MatrixToAngles(const D3DXMATRIX& normalized);
// Rotation from the angles (or the quaternion), rows scaled, translation.
D3DXMATRIX Compose(const D3DXVECTOR3* ypr, const D3DXQUATERNION& q, const D3DXVECTOR3& scale,
                   const D3DXVECTOR3& pos);
} // namespace PoseMath

class ObjPoseBase : public IObjPoseMgr
{
public:
    ObjPoseBase();
    virtual ~ObjPoseBase();
    ObjPoseBase(const ObjPoseBase&) = delete;
    ObjPoseBase& operator=(const ObjPoseBase&) = delete;

    uint8_t SetUserFlag(uint8_t flag) override;
    bool IsLocalStale() override { return !localValid; }
    void SetYPR(const D3DXVECTOR3& angles) override;
    D3DXVECTOR3* GetYPR(D3DXVECTOR3* out) override;
    bool SetQuat(const D3DXQUATERNION& q) override;
    D3DXQUATERNION* GetQuat(D3DXQUATERNION* out) override;
    void SetPos(const D3DXVECTOR3& p) override;
    D3DXVECTOR3* GetPos(D3DXVECTOR3* out) override;
    void SetScale(const D3DXVECTOR3& s) override;
    D3DXVECTOR3* GetScale(D3DXVECTOR3* out) override;
    // No content in this system: the setters do nothing, the getters hand
    // their argument back unwritten.
    void SetReservedA(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetReservedA(D3DXVECTOR3* out) override { return out; }
    void SetReservedB(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetReservedB(D3DXVECTOR3* out) override { return out; }
    bool SetLocalMatrix(const D3DXMATRIX& m) override;
    D3DXMATRIX* GetLocalMatrix(D3DXMATRIX* out) override;
    void SetWorldMatrix(const D3DXMATRIX& m) override;
    D3DXMATRIX* GetWorldMatrix(D3DXMATRIX* out) override;
    void Attach(IObjPoseMgr* parentPose, IBeRefObject* parentOwner, const char* bone,
                const D3DXMATRIX& localOffset) override;
    IObjPoseMgr* GetParent(uint32_t, uint32_t) override { return parent; }
    int FindBone(const char* name) override;
    int SetBoneCtrl(int a, int b, int c) override;
    int GetBoneCtrl(int a) override;
    void SetBonePos(int bone, float x, float y, float z) override;
    void SetBoneRot(int bone, float x, float y, float z) override;
    D3DXMATRIX* GetBoneWorldMatrix(D3DXMATRIX* out, int bone, int time) override;
    void ReservedC(uint32_t, uint32_t) override {}
    void ReservedD(uint32_t, uint32_t) override {}
    void ApplyToModel(uint32_t context) override;
    // The per-update entry of the derived class: the same as ApplyToModel.
    virtual void ApplyToModelAgain(uint32_t context) { ApplyToModel(context); }

    // The parent pose is alive while its owner's weak link is valid.
    bool ParentAlive() const { return parentRef.IsValid() && parent; }
    D3DXMATRIX ParentWorldMatrix();

    // Fields.
    void* model = nullptr;
    LM3D_SkinModel* skinModel = nullptr;
    LM3D_Movable* movable = nullptr;
    uint8_t userFlag = 0;
    IObjPtr parentRef;
    IObjPoseMgr* parent = nullptr;
    std::string boneName;
    uint32_t applyContext = 0;
    D3DXVECTOR3 posCache{0, 0, 0};
    bool posValid = false;
    // (pitch, yaw, roll) in radians.
    D3DXVECTOR3 yprCache{0, 0, 0};
    bool yprValid = false;
    D3DXQUATERNION quatCache{0, 0, 0, 1};
    bool quatValid = false;
    D3DXVECTOR3 scaleCache{0, 0, 0};
    bool scaleValid = false;
    D3DXMATRIX localMatrix;
    bool localValid = false;
    D3DXMATRIX worldMatrix;
    D3DXVECTOR3 reportedPos;
    D3DXVECTOR3 reportedYpr;

protected:
    // The world matrix from the model, the local one from it and the
    // parent's; false (nothing changed) without a model.
    bool ReadFromModel();
    // Components to the local matrix; false when they do not allow it.
    bool Compose();
};
