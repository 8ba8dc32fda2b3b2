#pragma once
// The test bodies of the headless NPC scenarios as one script-visible item
// ("ScenarioBody"), their state machine reporting to the NPC's brain as the
// game's does, and the act timings they play. Free of the test framework,
// so benchmarks build the same NPCs.

#include <cstdint>

#include "brain/newai4.h"
#include "fsminterface.h"
#include "item.h"
#include "itemclass.h"
#include "scrivomembers.h"
#include "tbdata.h"
#include "test/testbodies.h"

namespace scenario
{
// The test state machine as the game's reports to its NPC's brain: a state
// it is asked to play is entered at once, inside the request, and left
// when it has run its time.
class ReportingFsm final : public FsmInterface
{
public:
    bool Ai_Input(const FsmAiInput* input) override
    {
        if (!inner.Ai_Input(input))
            return false;
        if (brain)
            brain->FSMEnter(input->index);
        return true;
    }
    void Tick(int ms)
    {
        const int before = inner.GetStateValueA();
        inner.Tick(ms);
        if (brain && before >= 0 && inner.GetStateValueA() == -1)
            brain->FSMLeave(before, 1);
    }
    int GetStateValueA() override { return inner.GetStateValueA(); }
    int GetStateValueC() override { return inner.GetStateValueC(); }
    float GetCurStateProgress() override { return inner.GetCurStateProgress(); }
    void SyncPosIp(float x, float y, float z) override { inner.SyncPosIp(x, y, z); }
    void SyncPosEx(const float* p, float speed, float range, float time) override
    {
        inner.SyncPosEx(p, speed, range, time);
    }
    void SendAIEvent(const char* name) override { inner.SendAIEvent(name); }
    void ClearPosUpOff() override { inner.ClearPosUpOff(); }
    void ClearPosPlanOff() override { inner.ClearPosPlanOff(); }
    int IFSM_GetNexAct(int index) override { return inner.IFSM_GetNexAct(index); }
    void SetStateParamF(float value) override { inner.SetStateParamF(value); }
    void Reserved28() override {}
    void Reserved29() override {}
    void SetStateValueD(uint8_t on) override { inner.SetStateValueD(on); }

    FSMTest inner;
    NewAI4* brain = nullptr;
};

// One body of the test doubles: a kinematic body on the ground plane whose
// state machine plays the acts the brain asks for, with the timings of the
// "statedef" test data.
class ScenarioBody : public Item
{
    LUMO_SCRIPT_CLASS(ScenarioBody, "ScenarioBody", Item, Item)
    SCRIVO_MEMBER_TABLE(ScenarioBody, Item)

public:
    ScenarioBody()
    {
        fsm.inner.SetPhysics(&phy);
        fsm.inner.SetProgress(&progress);
        action.SetProgress(&progress);
        pose.SetPhysics(&phy);
        posMgr.SetPhysics(&phy);
    }
    int QueryInterface2(uint64_t id, void** out) override
    {
        void* part = nullptr;
        if (id == FsmInterface::kId)
            part = static_cast<FsmInterface*>(&fsm);
        else if (id == IID_IObjPoseMgr)
            part = static_cast<IObjPoseMgr*>(&pose);
        else if (id == IID_IPhysics4Game)
            part = static_cast<IPhysics4Game*>(&phy);
        else if (id == PosmgrInterface::kId)
            part = static_cast<PosmgrInterface*>(&posMgr);
        else if (id == ActionInterface::kId)
            part = static_cast<ActionInterface*>(&action);
        if (!out || !part)
            return Item::QueryInterface2(id, out);
        *out = part;
        return 1;
    }
    D3DXVECTOR3 Pos()
    {
        D3DXVECTOR3 p;
        return *phy.IPhy_GetPos(&p);
    }

    PhysicsTest phy;
    ReportingFsm fsm;
    ActionTest action;
    BodyPoseTest pose;
    PosMgrTest posMgr;
    float progress = 0.0f;
};

inline const script::MemberTable& ScenarioBody::scriptMemberTable()
{
    using M = script::Members<ScenarioBody>;
    static const script::MemberTable t = script::MemberTable::make<ScenarioBody, Item>({
        // The game server's side of an area change: the role row of the
        // user id says the new area.
        M::method("serverarea",
                  [](ScenarioBody&, script::MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return script::Ret::err();
                      const int32_t key = int32_t(a.toLong(0));
                      TBDATA::CDBRow row("k_g_server.mdb", "rolescp", 0, &key, 0);
                      return row.SetInt(9, int32_t(a.toLong(1))) ? script::Ret::ok() : script::Ret::err();
                  }),
        M::method("place",
                  [](ScenarioBody& b, script::MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return script::Ret::err();
                      b.phy.IPhy_SetPos(
                          D3DXVECTOR3(float(a.toDouble(0)), float(a.toDouble(1)), float(a.toDouble(2))));
                      return script::Ret::ok();
                  }),
    });
    return t;
}

// The act timings of the test bodies: walks 25 and 26 (one and two units
// a step), the turns 30 (left) and 31 (right), look-around 60, rest 61 and the attack 10.
inline const char* const kStateDefs = "<scenario><statedef>"
                                      "<s id=\"25\" tm=\"500\" steplen=\"1\" angstep=\"0\"/>"
                                      "<s id=\"26\" tm=\"500\" steplen=\"2\" angstep=\"0\"/>"
                                      "<s id=\"30\" tm=\"300\" steplen=\"0\" angstep=\"1.5707964\"/>"
                                      "<s id=\"31\" tm=\"300\" steplen=\"0\" angstep=\"-1.5707964\"/>"
                                      "<s id=\"60\" tm=\"1000\" steplen=\"0\" angstep=\"0\"/>"
                                      "<s id=\"61\" tm=\"3000\" steplen=\"0\" angstep=\"0\"/>"
                                      "<s id=\"10\" tm=\"800\" steplen=\"0\" angstep=\"0\"/>"
                                      "</statedef></scenario>";

} // namespace scenario
