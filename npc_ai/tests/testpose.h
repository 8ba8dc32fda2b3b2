/*
 * Holds a position and three angles in public fields and hands out copies of them through the pose
 * interface. A test can write the fields directly or go through SetPos and SetYPR; the getters
 * show either change at once. Scale, matrices, bones and the quaternion are not derived from the
 * two fields, so code that needs them learns nothing from this double.
 */
#pragma once
// A body's pose for the AI's tests: a position and (pitch, yaw, roll) that
// the test sets; nothing else of a pose is answered.
#include <vector>

#include "iobjposemgr.h"

class TestPose : public IObjPoseMgr
{
public:
    TestPose() = default;
    // The yaw goes into the middle component: TestPose(1, 2, 3, 0.5f) stands at (1, 2, 3) with
    // angles (0, 0.5, 0).
    TestPose(float x, float y, float z, float yaw = 0.0f) : pos(x, y, z), ypr(0.0f, yaw, 0.0f) {}

    uint8_t SetUserFlag(uint8_t) override { return 0; }
    bool IsLocalStale() override { return false; }
    void SetYPR(const D3DXVECTOR3& angles) override { ypr = angles; }
    // Writes through out without a test, so the caller must pass a real vector; GetPos asks the
    // same.
    D3DXVECTOR3* GetYPR(D3DXVECTOR3* out) override
    {
        *out = ypr;
        return out;
    }
    bool SetQuat(const D3DXQUATERNION&) override { return false; }
    // Leaves the caller's quaternion as it was, even after SetYPR has changed the angles.
    D3DXQUATERNION* GetQuat(D3DXQUATERNION* out) override { return out; }
    void SetPos(const D3DXVECTOR3& p) override { pos = p; }
    D3DXVECTOR3* GetPos(D3DXVECTOR3* out) override
    {
        *out = pos;
        return out;
    }
    void SetScale(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetScale(D3DXVECTOR3* out) override { return out; }
    void SetReservedA(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetReservedA(D3DXVECTOR3* out) override { return out; }
    void SetReservedB(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetReservedB(D3DXVECTOR3* out) override { return out; }
    bool SetLocalMatrix(const D3DXMATRIX&) override { return false; }
    D3DXMATRIX* GetLocalMatrix(D3DXMATRIX* out) override { return out; }
    void SetWorldMatrix(const D3DXMATRIX&) override {}
    D3DXMATRIX* GetWorldMatrix(D3DXMATRIX* out) override { return out; }
    void Attach(IObjPoseMgr*, IBeRefObject*, const char*, const D3DXMATRIX&) override {}
    IObjPoseMgr* GetParent(uint32_t, uint32_t) override { return nullptr; }
    // No name is found: -1 cannot be mistaken for bone 0.
    int FindBone(const char*) override { return -1; }
    int SetBoneCtrl(int, int, int) override { return 0; }
    int GetBoneCtrl(int) override { return 0; }
    void SetBonePos(int, float, float, float) override {}
    void SetBoneRot(int, float, float, float) override {}
    D3DXMATRIX* GetBoneWorldMatrix(D3DXMATRIX* out, int, int) override { return out; }
    void ReservedC(uint32_t, uint32_t) override {}
    // False tells the caller that its matrix was not filled.
    bool GetBoneMatrixAt(int, int, D3DXMATRIX*) override { return false; }
    void GetActionMatrices(uint32_t, std::vector<K3Matrix4>&) override {}
    void GetActionMatricesFrom(uint32_t, std::vector<K3Matrix4>&, const K3Matrix4&) override {}
    int GetAnimPosition() override { return 0; }
    float GetTimeScale() override { return 1.0f; }
    void ReservedD(uint32_t, uint32_t) override {}
    void ApplyToModel(uint32_t) override {}

    D3DXVECTOR3 pos{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 ypr{0.0f, 0.0f, 0.0f};
};
