// Plans, actions and the NPC's movement settings.
#include <cstring>
#include <string>
#include <vector>

#include "aimath.h"
#include "aiswitches.h"
#include "brain/newai4.h"
#include "fsminterface.h"
#include "ixprobe.h"
#include "physbody.h"

namespace
{
using A = script::MemberArgs;
using script::Ret;

// Pi rounded to single precision and held as a double, so 180 degrees ends up as the float nearest
// to pi.
constexpr double kPi = 3.1415927410125732;

// The product is worked out in double and narrowed once at the end: 90 gives about 1.5708. The
// angle is not wrapped, so 720 stays two full turns, about 12.566, and a negative angle keeps its
// sign.
float Radians(double degrees)
{
    return float(degrees * kPi / 180.0);
}

// Keeps the order of the arguments and any duplicates. A call without arguments gives an empty
// list, which SetActs then stores like any other.
std::vector<int32_t> Ints(const A& a)
{
    std::vector<int32_t> out;
    for (int i = 0; i < a.count(); ++i)
        out.push_back(int32_t(a.toLong(i)));
    return out;
}

// Reads the arguments two at a time. The loop asks for i + 1 to exist, so an odd last argument is
// dropped: 5, 100, 6, 200, 7 gives (5, 100) and (6, 200). No argument, or just one, gives an empty
// list.
std::vector<std::pair<int32_t, int32_t>> Pairs(const A& a)
{
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int i = 0; i + 1 < a.count(); i += 2)
        out.emplace_back(int32_t(a.toLong(i)), int32_t(a.toLong(i + 1)));
    return out;
}

// The spaces an NPC moves in, by their names.
struct SpaceName
{
    const char* name;
    // The numbers have to agree with SpaceName in members_props.cpp, which turns them back into
    // names. -1 has no name there, so a script that sets 所有 reads back the number -1.
    int32_t space;
};
constexpr SpaceName kSpaces[] = {{"地面", 0}, {"空中", 1}, {"地下", 2}, {"水中", 3}, {"所有", -1}};

// Writes the steps into buildPlan and sets the current plan id without going through StartPlan.
// data.behavId is left alone, so PlanID still shows the plan asked for last while CurPlan shows
// kOwnPlan. With no arguments no step is added, and the id is answered all the same.
Ret RunSeq(NewAI4& b, A& a)
{
    // Has to come before the loop, otherwise the new steps would join those of an earlier RunSeq.
    b.buildPlan.ClearSteps();
    for (int i = 0; i < a.count(); ++i)
        b.buildPlan.AddAction(a.cstr(i), &b.config);
    b.curPlanId = NewAI4::kOwnPlan;
    return Ret::integer(NewAI4::kOwnPlan);
}

Ret AddAction(NewAI4& b, A& a)
{
    if (a.count() < 1)
        return Ret::err();
    // When CreateAction gives null nothing is inserted, and the script still gets ok. Arguments
    // after the first are not read.
    if (AIAction* step = AIAction::CreateAction(&b.config, a.cstr(0)))
        b.executor.InsertStep(AIActionRef::Adopt(step));
    return Ret::ok();
}

// Narrows the choice through probabilities: all actions go to 0 first, then the listed ones to
// 1000, the value resetactprob gives to all. UseAct(3, 7) leaves 3 and 7 at 1000 and the rest at
// 0; an empty call leaves all of them at 0.
Ret UseAct(NewAI4& b, A& a)
{
    GameData* game = b.Game();
    if (!b.aiv5 || !game)
        return Ret::ok();
    // Zeroing after the loop would wipe out the listed actions as well.
    game->SetAllActProb(0.0f);
    for (int i = 0; i < a.count(); ++i)
        game->SetActProb(int32_t(a.toLong(i)), 1000.0f);
    return Ret::ok();
}

// "WalkAct" and "TurnAct": only while no action table was loaded.
Ret SetActs(NewAI4& b, A& a, bool walk)
{
    // A loaded action table takes precedence: the script's list is ignored, and the call still
    // answers ok.
    if (b.config.loaded)
        return Ret::ok();
    const std::vector<int32_t> ids = Ints(a);
    walk ? b.config.SetWalkActIds(ids) : b.config.SetTurnActIds(ids);
    // The config takes the list even while there is no game data; with game data, both are given
    // the same list.
    if (GameData* game = b.Game())
        walk ? game->SetWalkActs(ids) : game->SetTurnActs(ids);
    return Ret::ok();
}

// Notes the request in the brain and answers a plan id, but starts no plan itself. A purpose with
// 12 sets the target to 12, a purpose alone sets it to -1, so no older target lingers. Without
// arguments, or with three or more, the earlier request stays. The id is the same in each case, so
// it does not tell the script whether the request was taken.
Ret ChgArea(NewAI4& b, A& a)
{
    const int n = a.count();
    if (n == 0)
        ixprobe::getInstance()->trace("换区参数不对，至少要1个参数，表示换区类型\n");
    else if (n <= 2)
    {
        b.chgAreaPurpose = std::string(a.cstr(0));
        b.chgAreaTarget = n == 2 ? int32_t(a.toLong(1)) : -1;
    }
    return Ret::integer(AISwitches().ChgAreaSeq);
}

// Looks the name up by exact text and stores its number in data.curSpace; 水中 stores 3. The game
// data is not touched here, which is ChgSpace's part. An unknown name raises an alert, keeps the
// former space and still answers ok.
Ret CurSpace(NewAI4& b, A& a)
{
    if (a.count() < 1)
        return Ret::err();
    const std::string text(a.cstr(0));
    for (const SpaceName& s : kSpaces)
        if (text == s.name)
        {
            b.data.curSpace = s.space;
            return Ret::ok();
        }
    b.alert("ai CurSpace %s unknown param %s", text.c_str(), text.c_str());
    return Ret::ok();
}

Ret ChgSpace(NewAI4& b, A& a)
{
    if (a.count() < 1)
        return Ret::err();
    const int32_t space = int32_t(a.toLong(0));
    GameData* game = b.Game();
    // Acts on a real change only, so repeating the current space neither logs nor sets anything.
    // data.curSpace is not written here, so the CurSpace property does not follow this call.
    if (game && space != game->GetCurSpace())
    {
        b.print("AILOG 切换空间到 %d\n", space);
        game->SetCurSpace(space);
    }
    return Ret::ok();
}

// Three floats into a point of the brain's data.
Ret SetPoint(A& a, float* point)
{
    // Checked before the first write, so a short call cannot leave the point half changed.
    if (a.count() < 3)
        return Ret::err();
    for (int i = 0; i < 3; ++i)
        point[i] = float(a.toDouble(i));
    return Ret::ok();
}

// Above 0 stores 1, while 0 and negative numbers store 0, the same rule as for the flag
// properties. Without an argument the field keeps its value and the script gets an error.
Ret SetSwitch(A& a, uint8_t& field)
{
    if (a.count() < 1)
        return Ret::err();
    field = a.toLong(0) > 0 ? 1 : 0;
    return Ret::ok();
}

Ret SysState(NewAI4& b, A& a)
{
    if (a.count() < 1)
        return Ret::err();
    GameData* game = b.Game();
    // GetRunInfoBinary needs somewhere to write, but only its success is used here; the state word
    // itself comes from GetRunStateWord.
    uint16_t n = 0;
    // No state row: 0 for every field.
    if (!game || !game->GetRunInfoBinary(&n))
        return Ret::integer(0);
    return Ret::integer(SysStateField(game->GetRunStateWord(), int32_t(a.toLong(0))));
}
} // namespace

void NewAI4::AddPlanMembers(MemberRows& rows)
{
    using M = script::Members<NewAI4>;
    // Collected in a local list first and then put behind the rows already there. The handlers
    // capture nothing and get their brain as an argument, so a row is not tied to one NPC.
    MemberRows mine{
        M::method("RunPlan",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // The id is noted before the start and whatever StartPlan makes of it, so
                      // PlanID shows the plan asked for even when another one is running.
                      const int32_t plan = int32_t(a.toLong(0));
                      b.data.behavId = plan;
                      b.StartPlan(plan);
                      return Ret::ok();
                  })
            .doc("(plan) makes the plan the one asked for and starts it"),
        M::method("RunSeq", &RunSeq).doc("(step, ...) runs the steps as plan 10000; answers 10000"),
        M::method("AddAction", &AddAction).doc("(step) runs one more step right behind the running one"),
        M::method("UseAct", &UseAct).doc("(act, ...) only these walk and turn actions may be chosen"),
        M::method("setact",
                  [](NewAI4& b, A& a) -> Ret
                  { return b.methods.DefineFromArgs(a, &b.config) ? Ret::ok() : Ret::err(); })
            .doc("(number, name, [tag], step, ...) defines an action sequence"),
        M::method("setactmust",
                  [](NewAI4& b, A& a) -> Ret
                  { return b.methods.DefineFromArgs(a, &b.config) ? Ret::ok() : Ret::err(); })
            .doc("(number, name, [tag], step, ...) the same as setact"),
        M::method("setactprob",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      // With aiv5 off or without game data the probability is dropped, not kept
                      // for later, and the call still answers ok.
                      if (GameData* game = b.Game(); game && b.aiv5)
                          game->SetActProb(int32_t(a.toLong(0)), float(a.toDouble(1)));
                      return Ret::ok();
                  })
            .doc("(act, probability) the probability of one walk or turn action"),
        M::method("resetactprob",
                  [](NewAI4& b, A&) -> Ret
                  {
                      if (GameData* game = b.Game(); game && b.aiv5)
                          game->SetAllActProb(1000.0f);
                      return Ret::ok();
                  })
            .doc("every walk and turn action back to probability 1000"),
        M::method("doacttest",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Goes straight to the state machine, past the plan and its executor.
                      // Without a context or a state machine nothing happens and the answer is ok.
                      if (BTreeRunData* ctx = b.Context(); ctx && ctx->fsm)
                          ctx->fsm->SwitchState(int(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(state) switches the NPC's state machine to the state at once"),
        M::method("StopCurAct",
                  [](NewAI4& b, A&) -> Ret
                  {
                      b.executor.StopCurrentAct();
                      return Ret::ok();
                  })
            .doc("stops the step the plan runs"),
        M::method("OnFreezeAct",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      b.StartFreeze(int32_t(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(state) the NPC froze in the state: raises \"FreezeStart\""),
        M::method("WalkAct", [](NewAI4& b, A& a) -> Ret { return SetActs(b, a, true); })
            .doc("(act, ...) the NPC's walk actions (while no action table is loaded)"),
        M::method("TurnAct", [](NewAI4& b, A& a) -> Ret { return SetActs(b, a, false); })
            .doc("(act, ...) the NPC's turn actions (while no action table is loaded)"),
        M::method("setuserdb",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Load first, push second: the lists handed to the game data below are those
                      // the config holds after the load. While config.loaded is set, WalkAct and
                      // TurnAct change nothing.
                      b.config.SetUserDB(a.cstr(0));
                      if (GameData* game = b.Game(); game && b.config.loaded)
                      {
                          game->SetWalkActs(b.config.moveActs);
                          game->SetTurnActs(b.config.turnActs);
                      }
                      return Ret::ok();
                  })
            .doc("(name) loads the NPC's action tables from a user database"),
        M::method("LookAtBone",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      // Both names are copied into strings that live to the end of the call, so
                      // the pointers handed to LookAtBone do not depend on the argument object.
                      const std::string head(a.cstr(0)), neck(a.cstr(1));
                      b.head.LookAtBone(head.c_str(), neck.c_str(), float(a.toDouble(2)));
                      return Ret::ok();
                  })
            .doc("(head, neck, angle) the bones and turn limit (degrees) of the head look-at"),
        M::method("LookTarActs",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      b.head.LookTarActs(Pairs(a));
                      return Ret::ok();
                  })
            .doc("(act, blend, ...) the actions during which the head looks at the target"),
        M::method("AddIdleSeq",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      b.AddIdleFromMap(int(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(seq) adds the map's idle table of that number"),
        M::method("ChgArea", &ChgArea)
            .doc("(purpose, [target area]) asks for an area change; answers the area-change plan id"),
        M::method("CurSpace", &CurSpace)
            .doc("(space) the space the NPC moves in: 地面, 空中, 地下, 水中 or 所有"),
        M::method("ChgSpace", &ChgSpace).doc("(space) switches the body's movement space"),
        M::method("RushTurnAng",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Scripts give degrees and the field holds radians, which is also what the
                      // RushTurnAng property reads: 90 goes in, about 1.5708 comes out.
                      b.data.rushTurnAngle = Radians(a.toDouble(0));
                      return Ret::ok();
                  })
            .doc("(angle) the turn angle while rushing, degrees"),
        M::method("TurnRate",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      b.data.turnRate = Radians(a.toDouble(0));
                      return Ret::ok();
                  })
            .doc("(angle) the turn rate, degrees"),
        M::method("SetMyPos",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      // Without a context or a physics body the NPC is not moved, and the call
                      // still answers ok.
                      if (BTreeRunData* ctx = b.Context(); ctx && ctx->physics)
                          ctx->physics->IPhy_SetPos(
                              D3DXVECTOR3(float(a.toDouble(0)), float(a.toDouble(1)), float(a.toDouble(2))));
                      return Ret::ok();
                  })
            .doc("(x, y, z) places the body"),
        M::method("TaoPaoDian1", [](NewAI4& b, A& a) -> Ret { return SetPoint(a, b.data.escapePoint1); })
            .doc("(x, y, z) the first escape point"),
        M::method("TaoPaoDian2", [](NewAI4& b, A& a) -> Ret { return SetPoint(a, b.data.escapePoint2); })
            .doc("(x, y, z) the second escape point"),
        M::method("AlwaysStopCurAct",
                  [](NewAI4& b, A& a) -> Ret { return SetSwitch(a, b.data.alwaysStopCurAct); })
            .doc("(on) an action step stops the current action first"),
        M::method("AutoSwitchAct", [](NewAI4& b, A& a) -> Ret { return SetSwitch(a, b.data.autoSwitchAct); })
            .doc("(on) an action step switches actions by itself"),
        M::method("UseActTm", [](NewAI4& b, A& a) -> Ret { return SetSwitch(a, b.data.useActTm); })
            .doc("(on) an action step keeps to the action's time"),
        M::method("MastCtrlAI",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      b.masterControl = a.toLong(0) > 0;
                      return Ret::ok();
                  })
            .doc("(on) master control of the AI by input"),
        M::method("MastCtrl_InputToPlan",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      // Replaces the whole table rather than adding to it. An empty call clears
                      // it, and an odd last input without a plan is dropped by Pairs.
                      b.masterTable = Pairs(a);
                      return Ret::ok();
                  })
            .doc("(input, plan, ...) the input-code to plan table of master control"),
        M::method("Sys_State", &SysState)
            .doc("(field) one field of the NPC's packed state word; -1 for no field"),
    };
    // The local list is not used again, so its rows are moved rather than copied.
    for (script::MemberEntry& row : mine)
        rows.push_back(std::move(row));
}
