#pragma once
// Test bodies of the character interfaces: a minimal kinematic body on the
// ground plane that a real brain and its steps run against without a game
// body, physics scene or network (the "AITest" harness and the steps'
// tests). A state asked for through Ai_Input runs for the time the test
// data gives it ("statedef" entries: "id", "tm", "steplen", "angstep"); on
// every Tick the state machine moves and turns the physics body by its
// share of the state. Pose and position manager read and write that one
// physics body; the model reports the running state's progress from a
// value it shares with the state machine. Everything else answers a fixed
// value or does nothing. None owns another; the caller owns them all and
// the shared progress value.
#include <cstdint>

#include "actioninterface.h"
#include "behavior/aiconfig.h"
#include "fsminterface.h"
#include "iobjposemgr.h"
#include "item.h"
#include "physbody.h"
#include "posmgrinterface.h"

struct BTreeRunData;

class PhysicsTest final : public IPhysics4Game
{
public:
    ~PhysicsTest() override = default;

    void IPhy_SetStep(const D3DXVECTOR3& step) override { m_pos += step; }
    // Wrapped into [-pi, pi] once each way; the total keeps the plain sum.
    void IPhy_SetAngStep(float d) override;
    void IPhy_SetPos(const D3DXVECTOR3& p) override { m_pos = p; }
    void IPhy_SetDir(float) override {}
    int IPhy_Reserved8() override { return 0; }
    void IPhy_SetVel(const D3DXVECTOR3& v) override { m_spare2 = v; }
    void IPhy_SetFallSpeed(float) override {}
    void IPhy_SetG(float) override {}
    float IPhy_GetG() override { return 0.0f; }
    void IPhy_SwitchGrCtrl(bool) override {}
    float IPhy_Reserved14() override { return 1.0f; }
    void IPhy_SetNearGndH(float) override {}
    void IPhy_SetRad(float r) override { m_radius = r; }
    float IPhy_GetRad() override { return m_radius; }
    D3DXVECTOR3* IPhy_GetVel(D3DXVECTOR3* out) override { return Zero(out); }
    const D3DXVECTOR3* IPhy_GetFallVel() override { return &m_spare1; }
    float IPhy_GetModelYaw() override { return m_yaw; }
    float IPhy_GetYawTotal() override { return m_turnTotal; }
    D3DXVECTOR3* IPhy_GetPos(D3DXVECTOR3* out) override
    {
        *out = m_pos;
        return out;
    }
    void IPhy_SwitchCollision(bool) override {}
    void IPhy_SetIMass(float) override {}
    void IPhy_SetCollisionFlag(bool) override {}
    int IPhy_GetGroupId() override { return 0; }
    void IPhy_SetOffset(const D3DXVECTOR3&) override {}
    void IPhy_SetGbPose(const D3DXMATRIX&) override {}
    D3DXMATRIX* IPhy_GetGbPose(D3DXMATRIX* out) override { return out; }
    void IPhy_SetCtrPose(const D3DXMATRIX&) override {}
    const D3DXMATRIX* IPhy_GetCtrPose() override { return nullptr; }
    D3DXVECTOR3* IPhy_GetCtrPos(D3DXVECTOR3* out) override { return Zero(out); }
    void IPhy_Scale(const D3DXVECTOR3&) override {}
    void IPhy_UpdateCbvPose(uint32_t, const D3DXMATRIX*) override {}
    void IPhy_RemoveCbv(uint32_t) override {}
    void IPhy_SetMovFlag(bool) override {}

    int RefCount() const { return m_refCount.load(); }

private:
    static D3DXVECTOR3* Zero(D3DXVECTOR3* out)
    {
        *out = D3DXVECTOR3(0, 0, 0);
        return out;
    }

    D3DXVECTOR3 m_pos{0, 0, 0};
    float m_yaw = 0.0f;
    float m_turnTotal = 0.0f;
    D3DXVECTOR3 m_spare1{0, 0, 0};
    D3DXVECTOR3 m_spare2{0, 0, 0};
    float m_radius = 0.5f;
};

class FSMTest final : public FsmInterface
{
public:
    virtual ~FSMTest() = default;

    void SetPhysics(IPhysics4Game* physics) { m_physics = physics; }
    void SetProgress(float* progress) { m_progress = progress; }
    // The reason GetStateValueC gives for the last change (0, a state that
    // ended by itself, unless a test says otherwise).
    void SetChangeReason(int reason) { m_spare = reason; }
    // One tick of the running state; nothing while none runs.
    void Tick(int dtMs);

    // Starts the state, replacing a running one, with the timings of its
    // first "statedef" entry (the previous state's when it has none).
    bool Ai_Input(const FsmAiInput* input) override;
    int GetStateValueA() override { return m_stateId; }
    int GetStateValueC() override { return m_spare; }
    // The running state's share of its time; 0 while none runs.
    float GetCurStateProgress() override
    {
        return m_stateId == -1 || m_tm <= 0 ? 0.0f : static_cast<float>(m_elapsed) / static_cast<float>(m_tm);
    }
    void SyncPosIp(float, float, float) override {}
    void SyncPosEx(const float*, float, float, float) override {}
    void SendAIEvent(const char*) override {}
    void ClearPosUpOff() override {}
    void ClearPosPlanOff() override {}
    int IFSM_GetNexAct(int) override { return 1; }
    void SetStateParamF(float) override {}
    void Reserved28() override {}
    void Reserved29() override {}
    void SetStateValueD(uint8_t) override {}

    int DurationMs() const { return m_tm; }
    float StepLength() const { return m_stepLen; }
    float TurnStep() const { return m_angStep; }
    int ElapsedMs() const { return m_elapsed; }

private:
    int32_t m_stateId = -1;
    int32_t m_spare = 0;
    IPhysics4Game* m_physics = nullptr;
    float* m_progress = nullptr;
    int32_t m_tm = 0;
    float m_stepLen = 0.0f;
    float m_angStep = 0.0f;
    int32_t m_elapsed = 0;
};

class ActionTest final : public ActionInterface
{
public:
    virtual ~ActionTest() = default;

    void SetProgress(float* progress) { m_progress = progress; }

    uint8_t FadeTo(float, int32_t) override { return 1; }
    float GetAlpha() override { return 1.0f; }
    float GetActProgress(int32_t) override { return m_progress ? *m_progress : 0.0f; }

private:
    float* m_progress = nullptr;
};

class BodyPoseTest final : public IObjPoseMgr
{
public:
    BodyPoseTest();
    virtual ~BodyPoseTest() = default;

    void SetPhysics(IPhysics4Game* physics) { m_physics = physics; }

    uint8_t SetUserFlag(uint8_t) override { return 1; }
    bool IsLocalStale() override { return true; }
    // Hands the yaw to the physics body's SetDir.
    void SetYPR(const D3DXVECTOR3& angles) override;
    // The yaw is the physics body's when there is one.
    D3DXVECTOR3* GetYPR(D3DXVECTOR3* out) override;
    bool SetQuat(const D3DXQUATERNION&) override { return true; }
    D3DXQUATERNION* GetQuat(D3DXQUATERNION* out) override
    {
        *out = m_quat;
        return out;
    }
    void SetPos(const D3DXVECTOR3& p) override;
    D3DXVECTOR3* GetPos(D3DXVECTOR3* out) override;
    void SetScale(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetScale(D3DXVECTOR3* out) override
    {
        *out = m_scale;
        return out;
    }
    void SetReservedA(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetReservedA(D3DXVECTOR3* out) override;
    void SetReservedB(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetReservedB(D3DXVECTOR3* out) override;
    bool SetLocalMatrix(const D3DXMATRIX&) override { return true; }
    D3DXMATRIX* GetLocalMatrix(D3DXMATRIX* out) override
    {
        *out = m_matrix1;
        return out;
    }
    void SetWorldMatrix(const D3DXMATRIX&) override {}
    D3DXMATRIX* GetWorldMatrix(D3DXMATRIX* out) override
    {
        *out = m_matrix2;
        return out;
    }
    void Attach(IObjPoseMgr*, IBeRefObject*, const char*, const D3DXMATRIX&) override {}
    IObjPoseMgr* GetParent(uint32_t, uint32_t) override { return nullptr; }
    int FindBone(const char*) override { return 0; }
    int SetBoneCtrl(int, int, int) override { return 0; }
    int GetBoneCtrl(int) override { return 0; }
    void SetBonePos(int, float, float, float) override {}
    void SetBoneRot(int, float, float, float) override {}
    D3DXMATRIX* GetBoneWorldMatrix(D3DXMATRIX* out, int, int) override
    {
        *out = m_matrix2;
        return out;
    }
    void ReservedC(uint32_t, uint32_t) override {}
    bool GetBoneMatrixAt(int, int, D3DXMATRIX*) override { return true; }
    void GetActionMatrices(uint32_t, std::vector<K3Matrix4>&) override {}
    void GetActionMatricesFrom(uint32_t, std::vector<K3Matrix4>&, const K3Matrix4&) override {}
    int GetAnimPosition() override { return 0; }
    float GetTimeScale() override { return 1.0f; }
    void ReservedD(uint32_t, uint32_t) override {}
    void ApplyToModel(uint32_t) override {}

private:
    D3DXVECTOR3 m_pos{0, 0, 0};
    D3DXVECTOR3 m_rot{0, 0, 0};
    D3DXVECTOR3 m_scale{1, 1, 1};
    D3DXQUATERNION m_quat{0, 0, 0, 1};
    D3DXMATRIX m_matrix1;
    D3DXMATRIX m_matrix2;
    IPhysics4Game* m_physics = nullptr;
};

class PosMgrTest final : public PosmgrInterface
{
public:
    virtual ~PosMgrTest() = default;

    void SetPhysics(IPhysics4Game* physics) { m_physics = physics; }

    // Turns the physics body by the step; nothing without one.
    void AiRote(float stepRad) override
    {
        if (m_physics)
            m_physics->IPhy_SetAngStep(stepRad);
    }
    void SetRoteImm(float) override {}
    void SetRoteAndSync(float) override {}
    void UpdateOffset(int) override {}
    void ApplyOffset(float, float, float) override {}
    void ClearAngOff() override {}
    void ClearPlanOff() override {}
    void SetOffScale(float) override {}
    void SetSpeed(float) override {}

private:
    IPhysics4Game* m_physics = nullptr;
};

// One NPC's test bodies wired as the harness and the steps' tests use
// them: state machine, pose and position manager over the one physics
// body, state machine and model sharing one progress value. They point at
// one another, so the set stays where it was made.
struct TestBodySet
{
    TestBodySet();
    TestBodySet(const TestBodySet&) = delete;
    TestBodySet& operator=(const TestBodySet&) = delete;

    // Puts state machine, model, pose and physics into the context. The
    // position manager is the caller's to put there: not every NPC has one.
    void PutInto(BTreeRunData& context);

    PhysicsTest phy;
    FSMTest fsm;
    ActionTest action;
    BodyPoseTest pose;
    PosMgrTest posMgr;
    float progress = 0.0f;
};

// The act configuration: one record for every act id (act id 1, 2000 ms,
// step length 3.0, no turn), overwritten by the act's "statedef" entry
// when it has one.
class AIConfigTest final : public AIConfig
{
public:
    AIConfigTest();
    BehavProp* GetBehavProp(int actId) override;

private:
    BehavProp m_prop;
};

// The group item above the proxy; nothing of its own.
class GroupMapTest final : public Item
{
public:
    ~GroupMapTest() override = default;
};
