// Engine drives, hate and groups: the AI script sets its NPC's record in
// the need-driven AI engine (drives, priorities, rates, hate, group keys,
// attack limits), the brain's own safety limit and script event effects,
// creates and runs engine events and sequences, switches the decision
// mode and joins a flock.
//
// The rows' handlers are lambdas around the functions below, so that
// scripts reach them without a call through a pointer. Every method counts
// its arguments before it reads one: a short call alerts where a usage
// text is given and answers an error, changing nothing. Before the brain
// is bound to a proxy it has no engine record: the setters change nothing
// and answer done, the reads answer 0.
#include <cstdint>
#include <string>

#include "aienginetypes.h"
#include "brain/newai4.h"
#include "flock/aiengworld.h"
#include "npcmindstart.h"

namespace
{
using A = script::MemberArgs;
using script::Ret;

// A script's drive set: honour, safety, hunger, thirst, weakness, then
// curiosity, then (with seven values) hate; into drive order.
template <class Drives> void ScriptDrives(Drives& out, A& a, int first, bool withHate)
{
    // Slot 0 holds curiosity, which scripts give sixth, so the first five values move up by one.
    // With first = 0 the arguments 10, 20, 30, 40, 50, 60, 70 become out[0] = 60, out[1] to out[5]
    // = 10 to 50 and out[6] = 70. The caller must have checked that the arguments exist.
    for (int k = 0; k < 5; ++k)
        out[k + 1] = float(a.toDouble(first + k));
    out[0] = float(a.toDouble(first + 5));
    // Without hate, slot 6 keeps its old value, so a script can reset the other drives in
    // mid-fight and not lose the hate built up.
    if (withHate)
        out[6] = float(a.toDouble(first + 6));
}

// Any count but six alerts, yet only a shorter call is refused: with seven arguments the first six
// are applied and the seventh is ignored.
Ret DoBodyData(NewAI4& b, A& a)
{
    if (a.count() != 6)
        b.alert("ai BodyData  param num should =6");
    if (a.count() < 6)
        return Ret::err();
    if (AINpcInfo* npc = b.EngineRecord())
        ScriptDrives(npc->drives, a, 0, false);
    return Ret::ok();
}

// Shared by BodyDataPriority and SetNpcPri, which differ only in their alerts: SetNpcPri (usage
// true) complains about fewer than seven values, BodyDataPriority about more as well. Both refuse
// fewer than seven and ignore extra ones.
Ret Priority(NewAI4& b, A& a, bool usage)
{
    if (usage && a.count() < 7)
        b.alert("ai SetNpcPri usage: SetNpcPri(honour, safety, hunger, thirst, weakness, curiosity, hate)");
    if (!usage && a.count() != 7)
        b.alert("ai BodyDataPriority  param num should =7");
    if (a.count() < 7)
        return Ret::err();
    if (AINpcInfo* npc = b.EngineRecord())
        ScriptDrives(npc->priority, a, 0, true);
    return Ret::ok();
}

// Argument 0 is the event name, so the drives start at argument 1 and eight arguments are needed.
// The effect is kept in the brain and not in the engine record, so it can be set before a proxy is
// bound. Giving the same name again replaces its effect.
Ret DoScriptEvtProperty(NewAI4& b, A& a)
{
    if (a.count() < 8)
    {
        b.alert("ai  ScriptEvtProperty  param num should >=8");
        return Ret::err();
    }
    AIAttr effect;
    ScriptDrives(effect, a, 1, true);
    b.scriptEventProps[std::string(a.text(0))] = effect;
    return Ret::ok();
}

// One value of the engine record from the first argument.
template <class Set> Ret RecordValue(NewAI4& b, A& a, Set set)
{
    // The count is tested before the record, so a call without arguments is an error even on an
    // unbound brain, and the set function can read argument 0 without a check of its own.
    if (a.count() < 1)
        return Ret::err();
    if (AINpcInfo* npc = b.EngineRecord())
        set(*npc, a);
    return Ret::ok();
}

Ret DoAddSafe(NewAI4& b, A& a)
{
    if (a.count() < 1)
        return Ret::err();
    if (AINpcInfo* npc = b.EngineRecord())
    {
        // The sum is limited at both ends in a local, so the record never holds a value out of
        // range. With a full scale of 100, 90 + 20 = 110 is stored as 100, and 10 - 30 = -20 as 0.
        // A negative delta is how a script lowers safety.
        float safety = npc->drives.safety + float(a.toDouble(0));
        const float full = AIEngConfig::Instance().maxValue;
        if (safety > full)
            safety = full;
        if (safety <= 0.0f)
            safety = 0.0f;
        npc->drives.safety = safety;
    }
    return Ret::ok();
}

Ret DoSetNpcEmergency(NewAI4& b, A& a)
{
    if (a.count() < 1)
        return Ret::err();
    // Without a record the total is left alone too, because a value added for an NPC that cannot
    // store it could not be taken out again later.
    if (AINpcInfo* npc = b.EngineRecord())
    {
        const float v = float(a.toDouble(0));
        // The total holds the sum of what the script set: the NPC's old
        // value leaves it before the new one joins.
        b.data.emergency -= npc->GetEmergency();
        // The old value has to be read before this line overwrites it. If the total is 5 and this
        // NPC's share is 2, setting 4 gives 5 - 2 + 4 = 7; setting 4 again leaves 7.
        npc->SetEmergency(v);
        b.data.emergency += v;
    }
    return Ret::ok();
}

Ret DoSetAttackControl(NewAI4& b, A& a)
{
    if (a.count() < 2)
    {
        b.alert("ai SetAttackControl usage: SetAttackControl(group, limit)");
        return Ret::err();
    }
    if (AINpcInfo* npc = b.EngineRecord())
    {
        // Group and limit are replaced together, so a script that wants to change only the limit
        // has to repeat the group.
        npc->attackGroup = int32_t(a.toLong(0));
        npc->attackLimit = int32_t(a.toLong(1));
    }
    return Ret::ok();
}

Ret DoSetNpcAttacking(NewAI4& b, A& a)
{
    if (a.count() < 1)
    {
        b.alert("ai SetNpcAttacking usage: SetNpcAttacking(on)");
        return Ret::err();
    }
    // The mark stays as set until it is written again; the COnDead method clears the same field
    // when the NPC dies.
    if (AINpcInfo* npc = b.EngineRecord())
        npc->attacking = a.toLong(0) != 0;
    return Ret::ok();
}

Ret DoGroupInfo(NewAI4& b, A& a)
{
    // The count must match exactly here: a sixth argument makes the whole call an error, where the
    // other setters would ignore it. The alert carries useData to show which NPC data the script
    // was running for.
    if (a.count() != 5)
    {
        b.alert("ai NpcInfo. Group info must have 5 params. dataid=%d ", b.useData);
        return Ret::err();
    }
    AINpcInfo* npc = b.EngineRecord();
    // An unbound brain answers done at this point, so an unsuitable type is not reported for it
    // either.
    if (!npc)
        return Ret::ok();
    npc->groupKeyA = int32_t(a.toLong(0));
    npc->npcType = int32_t(a.toLong(1));
    // Below 1000 the engine counts the NPC as an object without AI.
    if (npc->npcType < 1000)
        b.alert(NpcMindText(24), npc->npcType);
    // A type below 1000 is only reported: it is already stored and the remaining fields still
    // follow. Key C comes before key B in the arguments, so (1, 2000, 3, 4, 5) gives key A = 1,
    // type 2000, key C = 3, key B = 4 and id 5.
    npc->groupKeyC = int32_t(a.toLong(2));
    npc->groupKeyB = int32_t(a.toLong(3));
    npc->npcId = int32_t(a.toLong(4));
    return Ret::ok();
}

Ret DoDecisionMode(NewAI4& b, A& a)
{
    if (a.count() < 1)
        return Ret::err();
    const int32_t mode = int32_t(a.toLong(0));
    // The old mode must be read before SetDecisionMode replaces it. Only a living brain that goes
    // from engine tasks (2) back to script (0) counts as starting an attack; 1 to 0, 2 to 1 or a
    // repeated 0 do not.
    const bool attackStarts = b.data.decisionMode == 2 && mode == 0 && !b.dead;
    b.SetDecisionMode(mode, false);
    if (attackStarts)
        b.attackStarted = true;
    return Ret::ok();
}

Ret DoSetFlockInfo(NewAI4& b, A& a)
{
    if (a.count() < 1)
        return Ret::err();
    script::ScriptObject* given = a.object(0);
    // The script value may be a wrapper, so it is unwrapped before its type is tested. The
    // reference in inner has to last until SetFlockInfo returns, since unit is only a plain
    // pointer to the same object.
    script::VREF inner = given ? given->exuviate() : script::VREF();
    // A missing value or an object of another type leaves the brain's flock as it was, and the
    // script still gets done as the answer.
    if (auto* unit = inner ? dynamic_cast<Script_FlockUnit*>(inner.get()) : nullptr)
        b.SetFlockInfo(unit);
    return Ret::ok();
}
} // namespace

void NewAI4::AddEngineMembers(MemberRows& rows)
{
    using M = script::Members<NewAI4>;
    // The rows are appended, so those already in the list keep their place. The lambdas capture
    // nothing and get the brain as an argument, so no row is tied to one NPC.
    rows.insert(
        rows.end(),
        {
            M::method("BodyData", [](NewAI4& b, A& a) { return DoBodyData(b, a); })
                .doc("(honour, safety, hunger, thirst, weakness, curiosity) the NPC's drive values; hate "
                     "stays"),
            M::method("BodyDataPriority", [](NewAI4& b, A& a) { return Priority(b, a, false); })
                .doc(
                    "(honour, safety, hunger, thirst, weakness, curiosity, hate) the NPC's drive priorities"),
            M::method("SetNpcPri", [](NewAI4& b, A& a) { return Priority(b, a, true); })
                .doc("(honour, safety, hunger, thirst, weakness, curiosity, hate) as BodyDataPriority"),
            M::method("RestProb",
                      [](NewAI4& b, A& a) {
                          // The value is narrowed to 16 bits without a range check: 100 is kept as
                          // it is, but 70000 would arrive as 70000 - 65536 = 4464. SeekHelpProb
                          // narrows in the same way.
                          return RecordValue(b, a,
                                             [](AINpcInfo& n, A& v) { n.restChance = int16_t(v.toLong(0)); });
                      })
                .doc("(p) the NPC's rest probability"),
            M::method("SeekHelpProb",
                      [](NewAI4& b, A& a) {
                          return RecordValue(
                              b, a, [](AINpcInfo& n, A& v) { n.seekHelpChance = int16_t(v.toLong(0)); });
                      })
                .doc("(p) the NPC's seek-help probability"),
            M::method("HungerSpeed",
                      [](NewAI4& b, A& a) {
                          // This sets the rate only; the present hunger value is a drive and is
                          // set through BodyData.
                          return RecordValue(b, a,
                                             [](AINpcInfo& n, A& v) { n.hungerRate = float(v.toDouble(0)); });
                      })
                .doc("(v) how fast hunger grows"),
            M::method("ThirstySpeed",
                      [](NewAI4& b, A& a) {
                          return RecordValue(b, a,
                                             [](AINpcInfo& n, A& v) { n.thirstRate = float(v.toDouble(0)); });
                      })
                .doc("(v) how fast thirst grows"),
            M::method("UseHonor",
                      [](NewAI4& b, A& a) {
                          return RecordValue(b, a,
                                             [](AINpcInfo& n, A& v) { n.honourCost = float(v.toDouble(0)); });
                      })
                .doc("(v) the honour use value"),
            M::method("SafeLimit",
                      [](NewAI4& b, A& a) -> Ret
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          // The limit is a field of the brain and not of the engine record, so
                          // unlike the values around it, it is kept even when set before a proxy
                          // is bound.
                          b.safetyLimit = float(a.toDouble(0));
                          return Ret::ok();
                      })
                .doc("(v) the safety below which the brain does not go into engine mode"),
            M::method("AddSafe", [](NewAI4& b, A& a) { return DoAddSafe(b, a); })
                .doc("(delta) adds to the safety drive, kept between 0 and the engine's full scale"),
            M::method("GetSafe",
                      [](NewAI4& b, A&)
                      {
                          // An answer of 0 can mean an unbound brain as well as a safety that has
                          // run out; a script cannot tell the two apart from this call.
                          AINpcInfo* npc = b.EngineRecord();
                          return Ret::real(npc ? double(npc->drives.safety) : 0.0);
                      })
                .doc("the safety drive"),
            M::method("AddHate",
                      [](NewAI4& b, A& a) -> Ret
                      {
                          if (a.count() < 2)
                              return Ret::err();
                          if (AINpcInfo* npc = b.EngineRecord())
                              npc->AddDynamicHate(int(a.toLong(0)), float(a.toDouble(1)));
                          return Ret::ok();
                      })
                .doc("(uid, amount) adds hate against an object"),
            M::method("ClearHate",
                      [](NewAI4& b, A&)
                      {
                          if (AINpcInfo* npc = b.EngineRecord())
                          {
                              // The hate drive and the hate against single objects are stored
                              // separately, so both have to be emptied; clearing one would leave
                              // the NPC with the other.
                              npc->drives.hate = 0.0f;
                              npc->ClearDynamicHate();
                          }
                          return Ret::ok();
                      })
                .doc("clears the hate drive and every hate against objects"),
            M::method("SeeEnemyAddHate",
                      [](NewAI4& b, A& a) -> Ret
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          // Nothing is added at this call: the amount is only stored with the
                          // brain's vision, so it too can be set before a proxy is bound.
                          b.vision.hateOnSight = float(a.toDouble(0));
                          return Ret::ok();
                      })
                .doc("(v) the hate added when an enemy comes into view"),
            M::method("ViewRadius",
                      [](NewAI4& b, A& a) {
                          return RecordValue(b, a,
                                             [](AINpcInfo& n, A& v) { n.viewRadius = float(v.toDouble(0)); });
                      })
                .doc("(r) the engine's view radius of the NPC"),
            M::method("SetNpcEmergency", [](NewAI4& b, A& a) { return DoSetNpcEmergency(b, a); })
                .doc("(v) the NPC's emergency value"),
            M::method("SetAttackControl", [](NewAI4& b, A& a) { return DoSetAttackControl(b, a); })
                .doc("(group, limit) the NPC's attack group and attack limit"),
            M::method("SetNpcAttacking", [](NewAI4& b, A& a) { return DoSetNpcAttacking(b, a); })
                .doc("(on) marks the NPC as attacking (any value but 0)"),
            M::method("ScriptEvtProperty", [](NewAI4& b, A& a) { return DoScriptEvtProperty(b, a); })
                .doc("(event, honour, safety, hunger, thirst, weakness, curiosity, hate) the drive effects "
                     "of a "
                     "named script event"),
            M::method("AIEGroupInfo", [](NewAI4& b, A& a) { return DoGroupInfo(b, a); })
                .doc(
                    "(keyA, type, keyC, keyB, id) the NPC's group information; an error unless exactly five"),
            M::method("GetNpcID",
                      [](NewAI4& b, A&)
                      {
                          AINpcInfo* npc = b.EngineRecord();
                          return Ret::integer(npc ? npc->npcId : 0);
                      })
                .doc("the NPC id of the group information"),
            M::method("CreateAIEEvent",
                      [](NewAI4& b, A& a) -> Ret
                      {
                          if (a.count() < 3)
                              return Ret::err();
                          // The hate target is optional and becomes -1 when left out: (5, 0, 1000)
                          // calls CreateAIEEvt(5, 0, 1000, -1).
                          b.CreateAIEEvt(int32_t(a.toLong(0)), int32_t(a.toLong(1)), int32_t(a.toLong(2)),
                                         a.count() >= 4 ? int32_t(a.toLong(3)) : -1);
                          return Ret::ok();
                      })
                .doc("(event, anchor, life[, hate target = -1]) creates the NPC's engine events from the "
                     "event "
                     "table"),
            M::method("AddAIESeq",
                      [](NewAI4& b, A& a) -> Ret
                      {
                          if (a.count() < 3)
                              return Ret::err();
                          // The first number is the one by which RequestAIESeq names the sequence,
                          // so a script adds a sequence before it requests it.
                          if (AINpcInfo* npc = b.EngineRecord())
                              npc->AddAIActionSeq(int(a.toLong(0)), int(a.toLong(1)), int(a.toLong(2)));
                          return Ret::ok();
                      })
                .doc("(seq, action, cooldown) adds an engine action sequence"),
            M::method("RequestAIESeq",
                      [](NewAI4& b, A& a) -> Ret
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          // Done only means that the arguments were in order; the script does not
                          // learn from it whether the sequence ran.
                          if (AINpcInfo* npc = b.EngineRecord())
                              npc->ExexuteAIActionSeq(int(a.toLong(0)));
                          return Ret::ok();
                      })
                .doc("(seq) runs an engine action sequence"),
            M::method("AIEName",
                      [](NewAI4& b, A& a) -> Ret
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          b.engineName = std::string(a.text(0));
                          return Ret::ok();
                      })
                .doc("(name) the brain's engine event name"),
            M::method("AIEWorld",
                      [](NewAI4& b, A& a) -> Ret
                      {
                          if (a.count() < 1)
                              return Ret::err();
                          // The world is set on the proxy, so a call made before one is bound has
                          // no lasting effect and must be repeated afterwards.
                          if (CAIProxy* proxy = b.Proxy())
                              proxy->SetAIWorld(AIEng_World::FromValue(a.object(0)));
                          return Ret::ok();
                      })
                .doc(
                    "(world) the proxy joins that engine world; any other value only leaves the current one"),
            M::method("DecisionMode", [](NewAI4& b, A& a) { return DoDecisionMode(b, a); })
                .doc("(mode) switches the decision mode: 0 script, 1 formation, 2 engine tasks"),
            M::method("SetFlockInfo", [](NewAI4& b, A& a) { return DoSetFlockInfo(b, a); })
                .doc("(unit) the brain becomes a member of the unit's flock, as a copy of the unit"),
        });
}
