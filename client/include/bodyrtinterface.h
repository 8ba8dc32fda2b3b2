#pragma once
// The runtime interfaces of one character's component group, held by its
// game body: the state machine, the AI, the physics body and the pose. The
// components set and read them through the body (QueryInterface2 with
// BodyRTInterface::kId) to find one another; the body itself gives them no
// meaning. The pointers are not owned: a component that goes clears its own.
#include <cstdint>

class FsmInterface;
class IAIControl;
class IPhysics4Game;
class IObjPoseMgr;

class BodyRTInterface
{
public:
    // Low word 0x6D7C54D6, high word 0x9F4F8112.
    static constexpr uint64_t kId = (uint64_t(0x9f4f8112u) << 32) | 0x6d7c54d6u;

    virtual void SetIFsm(FsmInterface* fsm) { m_pFsm = fsm; }
    virtual void SetIPhy(IPhysics4Game* physics) { m_pPhy = physics; }
    virtual void SetIAi(IAIControl* ai) { m_pAi = ai; }
    virtual void SetIPose(IObjPoseMgr* pose) { m_pPose = pose; }
    virtual FsmInterface* GetIFsm() { return m_pFsm; }
    virtual IAIControl* GetIAi() { return m_pAi; }
    virtual IPhysics4Game* GetIPhy() { return m_pPhy; }
    virtual IObjPoseMgr* GetIPose() { return m_pPose; }

protected:
    ~BodyRTInterface() = default;

    FsmInterface* m_pFsm = nullptr;
    IAIControl* m_pAi = nullptr;
    IPhysics4Game* m_pPhy = nullptr;
    IObjPoseMgr* m_pPose = nullptr;
};
