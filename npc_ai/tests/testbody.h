/*
 * Stands in for a character in AI tests: a caller asks the item for a part by interface id, and
 * QueryInterface2 hands back a pointer to one of its member objects, cast to the interface asked
 * for. The doubles mostly swallow what they are given, while a test sets or reads the few live
 * values through public fields: the state, the pose, the alpha and the summed turn. The parts are
 * held by value, so a pointer handed out is good only as long as the item lives. Script code can
 * flip the bare switch through the member table at the end.
 */
#pragma once
// A character's body for the AI proxy's tests: one script item ("TestBody")
// that answers the body's interface ids the way the character's items do
// (state machine, pose, physics and hit body, position manager, model and
// its ground, network sender), each part an inert double, and that can be
// told to answer none of them. The pose is a TestPose the test moves.
#include <cstdint>

#include "actioninterface.h"
#include "fsminterface.h"
#include "groundposinterface.h"
#include "ihitbody.h"
#include "item.h"
#include "itemclass.h"
#include "msgsendinterface.h"
#include "physbody.h"
#include "posmgrinterface.h"
#include "scrivomembers.h"
#include "testpose.h"

namespace testbody
{
// A body turned by the steps it is given; nothing else is answered.
class Physics final : public IPhysics4Game
{
public:
    // Sum of the angular steps: steps of 0.02 and -0.005 leave 0.015. IPhy_GetYawTotal does not
    // report it and stays 0, so a test has to read this field.
    float turned = 0.0f;

    void IPhy_SetStep(const D3DXVECTOR3&) override {}
    void IPhy_SetAngStep(float d) override { turned += d; }
    void IPhy_SetPos(const D3DXVECTOR3&) override {}
    void IPhy_SetDir(float) override {}
    int IPhy_Reserved8() override { return 0; }
    void IPhy_SetVel(const D3DXVECTOR3&) override {}
    void IPhy_SetFallSpeed(float) override {}
    void IPhy_SetG(float) override {}
    float IPhy_GetG() override { return 0; }
    void IPhy_SwitchGrCtrl(bool) override {}
    float IPhy_Reserved14() override { return 0; }
    void IPhy_SetNearGndH(float) override {}
    void IPhy_SetRad(float) override {}
    float IPhy_GetRad() override { return 0; }
    // Gives the caller's vector back unwritten, as the position and matrix getters below do, so a
    // caller sees whatever it put there before the call.
    D3DXVECTOR3* IPhy_GetVel(D3DXVECTOR3* out) override { return out; }
    // Points at a member rather than at a temporary, so the result can be read without a null
    // check and stays valid while this object lives.
    const D3DXVECTOR3* IPhy_GetFallVel() override { return &m_zero; }
    float IPhy_GetModelYaw() override { return 0; }
    float IPhy_GetYawTotal() override { return 0; }
    D3DXVECTOR3* IPhy_GetPos(D3DXVECTOR3* out) override { return out; }
    void IPhy_SwitchCollision(bool) override {}
    void IPhy_SetIMass(float) override {}
    void IPhy_SetCollisionFlag(bool) override {}
    int IPhy_GetGroupId() override { return 0; }
    void IPhy_SetOffset(const D3DXVECTOR3&) override {}
    void IPhy_SetGbPose(const D3DXMATRIX&) override {}
    D3DXMATRIX* IPhy_GetGbPose(D3DXMATRIX* out) override { return out; }
    void IPhy_SetCtrPose(const D3DXMATRIX&) override {}
    const D3DXMATRIX* IPhy_GetCtrPose() override { return nullptr; }
    D3DXVECTOR3* IPhy_GetCtrPos(D3DXVECTOR3* out) override { return out; }
    void IPhy_Scale(const D3DXVECTOR3&) override {}
    void IPhy_UpdateCbvPose(uint32_t, const D3DXMATRIX*) override {}
    void IPhy_RemoveCbv(uint32_t) override {}
    void IPhy_SetMovFlag(bool) override {}

private:
    D3DXVECTOR3 m_zero{0, 0, 0};
};

class HitBody final : public IHitBody
{
public:
    void SetGroup(int32_t) override {}
    void Reserved1(int32_t) override {}
    bool LoadHitBoxTable(const char*) override { return false; }
    int32_t AddModelBox(float, float, const D3DXMATRIX*, int32_t) override { return 0; }
    void Reserved4(int32_t) override {}
    void RemoveBox(int32_t) override {}
    void Reserved6(int32_t) override {}
    void EnableBody(bool, int32_t) override {}
    void EnableBox(int32_t, bool) override {}
    void EnableGroup(int32_t, bool) override {}
    void EnableBoxes(bool, int32_t) override {}
    void ArmBox(const HitData*) override {}
    // The same record for whatever index is asked, never null. A caller that fills in hit data
    // writes into m_spare, and those values are still there at the next call.
    HitData* GetHitData(int32_t) override { return &m_spare; }
    void GetBoxCenter(int32_t, D3DXVECTOR3*) override {}
    const D3DXMATRIX* GetBoxMatrix(int32_t, bool) override { return nullptr; }
    void SetBodyId(int32_t) override {}

private:
    HitData m_spare{};
};

// A state machine in the state the test sets.
class Fsm final : public FsmInterface
{
public:
    // Reports the public field below, so a test changes the state by assignment and the next call
    // sees it.
    int GetStateValueA() override { return state; }
    void SyncPosIp(float, float, float) override {}
    void SyncPosEx(const float*, float, float, float) override {}
    void SendAIEvent(const char*) override {}
    void ClearPosUpOff() override {}
    void ClearPosPlanOff() override {}
    int IFSM_GetNexAct(int) override { return 0; }
    void SetStateParamF(float) override {}
    void Reserved28() override {}
    void Reserved29() override {}
    void SetStateValueD(uint8_t) override {}
    int state = 0;
};

class PosMgr final : public PosmgrInterface
{
public:
    void SetRoteImm(float) override {}
    void SetRoteAndSync(float) override {}
    void UpdateOffset(int) override {}
    void ApplyOffset(float, float, float) override {}
    void ClearAngOff() override {}
    void ClearPlanOff() override {}
    void SetOffScale(float) override {}
    void SetSpeed(float) override {}
};

// One object behind two interface ids. Its two bases lie at different addresses inside it, which
// is why the item casts to the wanted base before handing the pointer out.
class Model final : public ActionInterface, public GroundPosInterface
{
public:
    float GetAlpha() override { return alpha; }
    void OnGroundPos(float, float, float) override {}
    int32_t GetGroundFlag() override { return 0; }
    float alpha = 1.0f;
};

// Adds no overrides of its own: what the base class does by default is what a caller gets.
class Sender final : public MsgSendInterface
{
};
} // namespace testbody

// The script item of one body: every part answers its id unless "bare" is
// set, when the item answers none of them.
class BodyItem : public Item
{
    LUMO_SCRIPT_CLASS(BodyItem, "TestBody", Item, Item)
    SCRIVO_MEMBER_TABLE(BodyItem, Item)

public:
    // Compares the id with one part after another and returns 1 with the pointer stored in out.
    // Ids that match no part go on to Item, so the item still answers as an ordinary script item.
    int QueryInterface2(uint64_t id, void** out) override
    {
        // The null test has to come before the store to out further down. A bare item takes the
        // same way out, so it answers just what a plain Item would.
        if (!out || bare)
            return Item::QueryInterface2(id, out);
        // A void pointer carries no type, and the caller will read it as the interface it asked
        // for. Each branch therefore casts to that exact interface first; storing the plain
        // address of model would be wrong for at least one of its two bases.
        void* part = nullptr;
        if (id == FsmInterface::kId)
            part = static_cast<FsmInterface*>(&fsm);
        else if (id == IID_IObjPoseMgr)
            part = static_cast<IObjPoseMgr*>(&pose);
        else if (id == IID_IPhysics4Game)
            part = static_cast<IPhysics4Game*>(&physics);
        else if (id == IID_IHitBody)
            part = static_cast<IHitBody*>(&hitBody);
        else if (id == PosmgrInterface::kId)
            part = static_cast<PosmgrInterface*>(&posMgr);
        else if (id == ActionInterface::kId)
            part = static_cast<ActionInterface*>(&model);
        else if (id == GroundPosInterface::kId)
            part = static_cast<GroundPosInterface*>(&model);
        else if (id == MsgSendInterface::kId)
            part = static_cast<MsgSendInterface*>(&sender);
        if (!part)
            return Item::QueryInterface2(id, out);
        *out = part;
        return 1;
    }

    // Read at each query, so a test can switch it in mid-run. Pointers handed out earlier keep
    // working, since the parts themselves stay.
    bool bare = false;
    testbody::Fsm fsm;
    TestPose pose;
    testbody::Physics physics;
    testbody::HitBody hitBody;
    testbody::PosMgr posMgr;
    testbody::Model model;
    testbody::Sender sender;
};

inline const script::MemberTable& BodyItem::scriptMemberTable()
{
    using M = script::Members<BodyItem>;
    using A = script::MemberArgs;
    // Built once, at the first call, and shared by the items of this class; the setter gets the
    // item concerned as its argument.
    static const script::MemberTable t = script::MemberTable::make<BodyItem, Item>({
        M::setter("bare",
                  [](BodyItem& b, A& a)
                  {
                      // A number other than 0 counts as set: bare = 2 gives true, bare = 0 gives
                      // false.
                      b.bare = a.toLong(0) != 0;
                      return true;
                  }),
    });
    return t;
}
