// The brain's script properties: reads of its fields, of its AI data and of
// the NPC's engine record, and writes that store, that do more than store
// (decision mode, safety, flock, physics manager, hit window) or that run
// the method of the same name on the value's fields.
//
// The engine record belongs to the proxy: before the brain is bound its
// reads answer zeros (texts: the formatted zeros) and its writes change
// nothing and report true. Texts are formatted without a length cap.
#include <cmath>
#include <string>

#include "aicontext.h"
#include "aiworld/aiworldinfo.h"
#include "brain/newai4.h"
#include "iobjposemgr.h"
#include "qfxformat.h"
#include "scriptwrite.h"
#include "scrivomirror.h"

// Told before any AI script is compiled, so that every script's reads of
// them find the brain's mirrored value.
const script::MirroredNames kBrainMirrors{"CurPlan", "Sys_CurPlan"};

namespace
{
using M = script::Members<NewAI4>;
using A = script::MemberArgs;
using script::Ret;

bool Flag(A& a)
{
    // The on/off rule of the AI_FLAG setters below: 1 or 5 is on, 0 or -1 is off.
    return a.toLong(0) > 0;
}

// Gives each coordinate one decimal, so 12.34 reads as "12.3". A script that reads a point and
// writes the text back therefore stores the rounded position, not the exact one. The pointer must
// lead to at least three floats.
std::string PointText(const float* p)
{
    return _qfxFormatStringA("%.1f,%.1f,%.1f", double(p[0]), double(p[1]), double(p[2]));
}

// The way back from the numbers kSpaces in members_plans.cpp assigns to the names; a new space has
// to be added in both places. -1 and unknown numbers give null, which the CurSpace getter takes as
// the sign to answer the number instead. The texts are literals, so the caller may keep the
// pointer.
const char* SpaceName(int32_t space)
{
    switch (space)
    {
    case 0:
        return "地面";
    case 1:
        return "空中";
    case 2:
        return "地下";
    case 3:
        return "水中";
    default:
        return nullptr;
    }
}

// A write of an engine-record property through its method: without a
// record there is nothing to change.
bool ThenCallOnRecord(NewAI4& b, A& a, const char* types, int id)
{
    // True counts the write as taken. The value is not even looked at in this case, so a text with
    // too few fields goes unnoticed until the brain has a record, and nothing is kept to be
    // applied later.
    if (!b.EngineRecord())
        return true;
    // With a record the method's outcome becomes the outcome of the write.
    return ThenCall(b, a, types, id);
}

// The object behind a script value asked for a class by name, else null.
script::VREF Asked(A& a, const char* cls)
{
    // Both steps can come out empty: the argument may be no object, and the object may hold
    // nothing to unwrap. Each result is tested before it is used, so a plain number ends as an
    // empty reference and not as a null access.
    script::ScriptObject* o = a.object(0);
    script::VREF inner = o ? o->exuviate() : script::VREF();
    return inner ? inner->QueryInterface(cls) : script::VREF();
}
} // namespace

// Compares the straight distances from the NPC to its two escape points and answers the farther
// one. From the origin, (3, 4, 0) lies 5 away and (0, 0, 6) lies 6 away, so the second is chosen.
// The pointer leads into the brain's own data: the caller must not free it, it ends with the
// brain, and a later write of that point shows through it.
const float* NewAI4::FartherEscapePoint() const
{
    // Stays at the origin when there is no context or pose manager, so the points are then
    // compared by their distance from (0, 0, 0).
    float pos[3] = {0.0f, 0.0f, 0.0f};
    if (BTreeRunData* ctx = Context(); ctx && ctx->poseMgr)
    {
        D3DXVECTOR3 v(0, 0, 0);
        ctx->poseMgr->GetPos(&v);
        pos[0] = v.x;
        pos[1] = v.y;
        pos[2] = v.z;
    }
    // Height counts like the other two axes, so a point far above or below can win over one that
    // is farther on the ground.
    auto distance = [&pos](const float* p)
    {
        return std::sqrt((p[0] - pos[0]) * (p[0] - pos[0]) + (p[1] - pos[1]) * (p[1] - pos[1]) +
                         (p[2] - pos[2]) * (p[2] - pos[2]));
    };
    // The comparison is strict, so equal distances choose the first point. That also covers two
    // identical points.
    return distance(data.escapePoint2) > distance(data.escapePoint1) ? data.escapePoint2 : data.escapePoint1;
}

std::string NewAI4::PendingEventNames()
{
    // A comma after every name but that of the list's last slot, so a
    // finished last event leaves the comma behind the one before.
    std::string out;
    // Counts slots, not live events: a slot may have no entry to give, so fewer names than this
    // can come out, down to an empty text.
    const int n = events.GetSlotCount();
    for (int i = 0; i < n; ++i)
    {
        const AIEventMgr::EventEntry* e = events.GetEvent(i);
        if (!e)
            continue;
        out += e->info.name;
        // Compares with the last slot, not the last name written. Slots A, empty, C give "A,C",
        // while A, empty gives "A,", so a script that splits the text has to expect an empty last
        // part.
        if (i != n - 1)
            out += ',';
    }
    return out;
}

// Builds one list of getters and one of setters and appends both. A name such as ViewRadius stands
// in each list, once for reading and once for writing. A setter that has a method of the same name
// hands its value to that method through ThenCall, so the rules for a value stay in one place
// whichever way the script goes.
void NewAI4::AddPropertyMembers(MemberRows& rows)
{
    // The ids are worked out at compile time from the method names. Being static, they can be used
    // inside the lambdas below without a capture. Each spelling must match the name its method is
    // registered under, as TaoPaoDian1, TaoPaoDian2, CurSpace and RushTurnAng are in
    // members_plans.cpp.
    static constexpr int kTarget = script::idOf("target");
    static constexpr int kAIEName = script::idOf("AIEName");
    static constexpr int kAIEGroupInfo = script::idOf("AIEGroupInfo");
    static constexpr int kBodyData = script::idOf("BodyData");
    static constexpr int kBodyDataPriority = script::idOf("BodyDataPriority");
    static constexpr int kRestProb = script::idOf("RestProb");
    static constexpr int kSeekHelpProb = script::idOf("SeekHelpProb");
    static constexpr int kHungerSpeed = script::idOf("HungerSpeed");
    static constexpr int kThirstySpeed = script::idOf("ThirstySpeed");
    static constexpr int kTaoPaoDian1 = script::idOf("TaoPaoDian1");
    static constexpr int kTaoPaoDian2 = script::idOf("TaoPaoDian2");
    static constexpr int kCurSpace = script::idOf("CurSpace");
    static constexpr int kRushTurnAng = script::idOf("RushTurnAng");
    static constexpr int kUseData = script::idOf("UseData");
    static constexpr int kEnableVisionEvt = script::idOf("EnableVisionEvt");
    static constexpr int kDecisionMode = script::idOf("DecisionMode");
    static constexpr int kAddSafe = script::idOf("AddSafe");
    static constexpr int kSetFlockInfo = script::idOf("SetFlockInfo");

    // The lambda's return type sets what the script receives: a whole number, a floating number,
    // or a Ret where the answer may be a text, an object or an error. A getter wrapped in
    // script::mirrored must also have its name in kBrainMirrors, as CurPlan and Sys_CurPlan do,
    // because scripts are compiled against that list.
    const MemberRows reads{
        M::getter("PlanID", [](NewAI4& b) -> long { return b.data.behavId; })
            .doc("the plan id last asked to run, found or not"),
        // Read on every think: scripts find the value without a call.
        script::mirrored<NewAI4>(M::getter("CurPlan", [](NewAI4& b) -> long { return b.curPlanId; })
                                     .doc("the running plan's id; -1 none")),
        script::mirrored<NewAI4>(M::getter("Sys_CurPlan", [](NewAI4& b) -> long { return b.curPlanId; })
                                     .doc("the same as CurPlan")),
        M::getter("PlanTimeOut", [](NewAI4&) -> long { return 0; }).doc("always 0"),
        M::getter("RunMode", [](NewAI4& b) -> long { return b.controlMode; })
            .doc("0 normal; other values while a method drives the NPC directly"),
        M::getter("MyTarget",
                  [](NewAI4& b) -> long { return b.data.target.IsValid() ? b.data.targetId : -1; })
            .doc("the target's id while the target lives, else -1"),
        M::getter("ViewRadius",
                  [](NewAI4& b) -> double
                  {
                      // The record is fetched anew on each read and not remembered, so the same
                      // getter turns from 0 to the real value once the brain is bound.
                      const AINpcInfo* npc = b.EngineRecord();
                      return npc ? npc->viewRadius : 0.0;
                  })
            .doc("the engine's view radius of the NPC"),
        M::getter("AIEGroupInfo",
                  [](NewAI4& b) -> Ret
                  {
                      // The zeros are written out by hand here and must keep five fields, so a
                      // script that splits the text finds the same shape before and after binding.
                      const AINpcInfo* npc = b.EngineRecord();
                      if (!npc)
                          return Ret::text("0,0,0,0,0");
                      // groupKeyB stands fourth, behind groupKeyC, not second. The setter of the
                      // same name documents the same order, so changing it here would make a text
                      // that is read and written back swap two keys. The casts give each %d a
                      // plain int, whatever the width of the field.
                      return Ret::text(_qfxFormatStringA("%d,%d,%d,%d,%d", int(npc->groupKeyA),
                                                         int(npc->npcType), int(npc->groupKeyC),
                                                         int(npc->groupKeyB), int(npc->npcId)));
                  })
            .doc("\"a,type,c,b,id\": the NPC's group information"),
        M::getter("AIEName", [](NewAI4& b) -> Ret { return Ret::text(b.engineName); })
            .doc("the AI engine name"),
        M::getter("BodyData",
                  [](NewAI4& b) -> Ret
                  {
                      const AINpcInfo* npc = b.EngineRecord();
                      // A copy, or a default one when there is no record, so both cases run
                      // through the same format and give six fields. One decimal is kept: a hunger
                      // of 33.37 reads as "33.4", and writing the text back stores the rounded
                      // value.
                      const AIAttr d = npc ? npc->drives : AIAttr();
                      return Ret::text(_qfxFormatStringA("%.1f,%.1f,%.1f,%.1f,%.1f,%.1f", double(d.honour),
                                                         double(d.safety), double(d.hunger), double(d.thirst),
                                                         double(d.weakness), double(d.curiosity)));
                  })
            .doc("\"honour,safety,hunger,thirst,weakness,curiosity\": the NPC's drives"),
        M::getter("BodyDataPriority",
                  [](NewAI4& b) -> Ret
                  {
                      const AINpcInfo* npc = b.EngineRecord();
                      // Works like BodyData but has seven fields. The setter's "fffffff" counts
                      // the same seven, so a field added on one side needs its partner on the
                      // other.
                      const AIPriority p = npc ? npc->priority : AIPriority();
                      return Ret::text(_qfxFormatStringA("%.1f,%.1f,%.1f,%.1f,%.1f,%.1f,%.1f",
                                                         double(p.honour), double(p.safety), double(p.hunger),
                                                         double(p.thirst), double(p.weakness),
                                                         double(p.curiosity), double(p.hate)));
                  })
            .doc("the drive priorities, the same order with hate last"),
        M::getter("RestProb",
                  [](NewAI4& b) -> long
                  {
                      // Zero stands both for an NPC without a record and for a chance that really
                      // is 0; the script cannot tell them apart from this value. The same holds
                      // for the other numbers read from the record.
                      const AINpcInfo* npc = b.EngineRecord();
                      return npc ? npc->restChance : 0;
                  })
            .doc("the NPC's rest probability"),
        M::getter("SeekHelpProb",
                  [](NewAI4& b) -> long
                  {
                      const AINpcInfo* npc = b.EngineRecord();
                      return npc ? npc->seekHelpChance : 0;
                  })
            .doc("the NPC's seek-help probability"),
        M::getter("HungerSpeed",
                  [](NewAI4& b) -> double
                  {
                      const AINpcInfo* npc = b.EngineRecord();
                      return npc ? npc->hungerRate : 0.0;
                  })
            .doc("the hunger growth speed"),
        M::getter("ThirstySpeed",
                  [](NewAI4& b) -> double
                  {
                      const AINpcInfo* npc = b.EngineRecord();
                      return npc ? npc->thirstRate : 0.0;
                  })
            .doc("the thirst growth speed"),
        M::getter("UseHonor",
                  [](NewAI4& b) -> double
                  {
                      const AINpcInfo* npc = b.EngineRecord();
                      // This value has no method behind it: the getter and the setter further down
                      // both go straight to the record's field.
                      return npc ? npc->honourCost : 0.0;
                  })
            .doc("the honour use value"),
        M::getter("DecisionMode", [](NewAI4& b) -> long { return b.data.decisionMode; })
            .doc("0 script decision, 1 formation follow, 2 engine decision"),
        M::getter("SeeEnemyAddHate", [](NewAI4& b) -> double { return b.vision.hateOnSight; })
            .doc("the hate added when an enemy is seen"),
        M::getter("WhoHitMe",
                  [](NewAI4& b) -> Ret
                  {
                      // The brain keeps the attacker's uid and looks the object up on each read.
                      // When the lookup finds nothing the script gets an error instead of a null
                      // object, so it has to be ready for a failing read.
                      CAIProxy* found = FindObjectByUid(b.lastAttacker);
                      return found ? Ret::object(found) : Ret::err();
                  })
            .doc("the object that hit the NPC last; an error when there is none"),
        M::getter("HitStatTm", [](NewAI4& b) -> long { return b.hitStat.GetWindow(); })
            .doc("the hit statistics' window, ms"),
        M::getter("HitSum", [](NewAI4& b) -> long { return b.hitStat.GetSum(); })
            .doc("the hits inside the window"),
        M::getter("TaoPaoDian1", [](NewAI4& b) -> Ret { return Ret::text(PointText(b.data.escapePoint1)); })
            .doc("\"x,y,z\": the first escape point"),
        M::getter("TaoPaoDian2", [](NewAI4& b) -> Ret { return Ret::text(PointText(b.data.escapePoint2)); })
            .doc("\"x,y,z\": the second escape point"),
        M::getter("CurSpace",
                  [](NewAI4& b) -> Ret
                  {
                      // The answer's type depends on the value: 1 gives the text 空中 and has no
                      // side effect, while -1 is first set in the game data and then answered as a
                      // number. The CurSpace method only stores into the brain's data, so for an
                      // unnamed space this read is what passes it on.
                      if (const char* name = SpaceName(b.data.curSpace))
                          return Ret::text(name);
                      // Any other space (-1: all) is handed to the game data.
                      if (GameData* game = b.Game())
                          game->SetCurSpace(b.data.curSpace);
                      return Ret::integer(b.data.curSpace);
                  })
            .doc("the space's name (地面, 空中, 地下, 水中), else its number"),
        M::getter("RushTurnAng", [](NewAI4& b) -> double { return b.data.rushTurnAngle; })
            .doc("the turn angle while rushing, radians"),
        M::getter("Sys_MapDiff", [](NewAI4& b) -> long { return b.data.mapDiff; })
            .doc("the map difference value"),
        M::getter("Sys_BeiDong", [](NewAI4& b) -> long { return b.data.passive ? 1 : 0; })
            .doc("1 while the NPC is frozen"),
        M::getter("Sys_ShanGuang", [](NewAI4& b) -> long { return b.data.flash ? 1 : 0; })
            .doc("a status flag"),
        M::getter("Sys_MaBi", [](NewAI4& b) -> long { return b.data.paralysis ? 1 : 0; })
            .doc("a status flag"),
        M::getter("Sys_MaBiXianJing", [](NewAI4& b) -> long { return b.data.paralysisTrap ? 1 : 0; })
            .doc("a status flag"),
        M::getter("Sys_YinBao", [](NewAI4& b) -> long { return b.data.burst ? 1 : 0; }).doc("a status flag"),
        M::getter("Sys_FenNu", [](NewAI4& b) -> long { return b.data.rage ? 1 : 0; }).doc("a status flag"),
        M::getter("Sys_QiJue", [](NewAI4&) -> long { return 0; }).doc("always 0"),
        M::getter("Sys_ShuiMian", [](NewAI4&) -> long { return 0; }).doc("always 0"),
        M::getter("UseData", [](NewAI4& b) -> long { return b.useData; }).doc("the script's data selector"),
        M::getter("StopWhileBeHit", [](NewAI4& b) -> long { return b.data.stopWhileBeHit ? 1 : 0; })
            .doc("1 while every hit marks a fight event"),
        M::getter("bimianpengzhuang", [](NewAI4& b) -> long { return b.data.avoidCollision ? 1 : 0; })
            .doc("a behaviour flag"),
        M::getter("kuozhanbanjing", [](NewAI4& b) -> double { return b.data.expansionRadius; })
            .doc("the expansion radius"),
        M::getter("AllEvt", [](NewAI4& b) -> Ret { return Ret::text(b.PendingEventNames()); })
            .doc("the names of the pending AI events, each followed by a comma but the list's last"),
        M::getter("newai", [](NewAI4& b) -> long { return b.data.newAI ? 1 : 0; })
            .doc("1 while the brain's events go to the script's EvtProc"),
        M::getter("AlwaysStopCurAct", [](NewAI4& b) -> long { return b.data.alwaysStopCurAct ? 1 : 0; })
            .doc("a switch of the action step"),
        M::getter("AutoSwitchAct", [](NewAI4& b) -> long { return b.data.autoSwitchAct ? 1 : 0; })
            .doc("a switch of the action step"),
        M::getter("UseActTm", [](NewAI4& b) -> long { return b.data.useActTm ? 1 : 0; })
            .doc("a switch of the action step"),
        M::getter("DebugDoAct", [](NewAI4& b) -> long { return b.data.debugDoAct ? 1 : 0; })
            .doc("1 while the executor's and the action step's trace lines are on"),
        M::getter("DebugAdjDir", [](NewAI4& b) -> long { return b.data.debugAdjDir ? 1 : 0; })
            .doc("a debug switch"),
        M::getter("DebugMovPos", [](NewAI4& b) -> long { return b.data.debugMovPos ? 1 : 0; })
            .doc("1 while the move step's trace lines are on"),
        M::getter("DebugFaceToPos", [](NewAI4& b) -> long { return b.data.debugFaceToPos ? 1 : 0; })
            .doc("1 while the face step's trace lines are on"),
        M::getter("DebugSeeEnemy", [](NewAI4& b) -> long { return b.data.debugSeeEnemy ? 1 : 0; })
            .doc("1 while the [DebugSeeEnemy] lines are on"),
        M::getter("DebugSubChg", [](NewAI4& b) -> long { return b.data.debugSubChg ? 1 : 0; })
            .doc("1 while the [DebugSubChg] lines are on"),
    };

    // A flag is set by a number above 0; 0 and negative values clear it.
#define AI_FLAG(name, field, text)                                                                           \
    M::setter(name,                                                                                          \
              [](NewAI4& b, A& a)                                                                            \
              {                                                                                              \
                  b.field = Flag(a) ? 1 : 0;                                                                 \
                  return true;                                                                               \
              })                                                                                             \
        .doc(text)
    // The setters differ in what they report. Some return ThenCall's answer, so the method decides
    // whether the write succeeded; some store directly and return true; DecisionMode, SetFlockInfo
    // and AddSafe run the method but return true regardless. The AI_FLAG rows store exactly 1 or
    // 0, so a flag written as 5 reads back as 1.
    const MemberRows writes{
        M::setter("target", [](NewAI4& b, A& a) { return ThenCall(b, a, "i", kTarget); })
            .doc("(rule) as the call"),
        AI_FLAG("aiv5", aiv5, "(on) plans the brain starts go to the plan executor"),
        M::setter("scriptpath",
                  [](NewAI4&, A& a)
                  {
                      // ScriptFolder() is shared and the brain argument is not used, so a write
                      // through one NPC changes the folder for all of them.
                      ScriptFolder() = std::string(a.text(0));
                      return true;
                  })
            .doc("(folder) the AI script folder of every brain"),
        AI_FLAG("SelfDecision", selfDecision, "(on) the self-decision flag"),
        M::setter("AIEName", [](NewAI4& b, A& a) { return ThenCall(b, a, "s", kAIEName); })
            .doc("(name) as the call"),
        M::setter("AIEGroupInfo",
                  [](NewAI4& b, A& a) { return ThenCallOnRecord(b, a, "iiiii", kAIEGroupInfo); })
            .doc("(\"a,type,c,b,id\") as the call"),
        M::setter("BodyData", [](NewAI4& b, A& a) { return ThenCallOnRecord(b, a, "ffffff", kBodyData); })
            .doc("(\"honour,safety,hunger,thirst,weakness,curiosity\") as the call"),
        M::setter("BodyDataPriority",
                  [](NewAI4& b, A& a) { return ThenCallOnRecord(b, a, "fffffff", kBodyDataPriority); })
            .doc("(seven numbers) as the call"),
        M::setter("RestProb", [](NewAI4& b, A& a) { return ThenCallOnRecord(b, a, "i", kRestProb); })
            .doc("(p) as the call"),
        M::setter("SeekHelpProb", [](NewAI4& b, A& a) { return ThenCallOnRecord(b, a, "i", kSeekHelpProb); })
            .doc("(p) as the call"),
        M::setter("HungerSpeed", [](NewAI4& b, A& a) { return ThenCallOnRecord(b, a, "f", kHungerSpeed); })
            .doc("(v) as the call"),
        M::setter("ThirstySpeed", [](NewAI4& b, A& a) { return ThenCallOnRecord(b, a, "f", kThirstySpeed); })
            .doc("(v) as the call"),
        M::setter("DecisionMode",
                  [](NewAI4& b, A& a)
                  {
                      // The method's change; the write is taken whatever it answers.
                      ThenCall(b, a, "i", kDecisionMode);
                      // A mode the method refuses therefore does not show as a failed write; a
                      // script that needs to know has to read DecisionMode back.
                      return true;
                  })
            .doc(
                "(mode) switches the decision mode; leaving engine decision or entering it tells the server"),
        M::setter("SetFlockInfo",
                  [](NewAI4& b, A& a)
                  {
                      // Anything but a flock unit leaves the flock as it was.
                      ThenCall(b, a, "i", kSetFlockInfo);
                      // As with DecisionMode, the script is not told here whether the NPC joined a
                      // flock.
                      return true;
                  })
            .doc("(unit) joins the flock of a copy of the flock unit"),
        M::setter("SafeLimit",
                  [](NewAI4& b, A& a)
                  {
                      // Stored in the brain itself and not in the engine record, so it takes
                      // effect before binding too. No range is applied.
                      b.safetyLimit = float(a.toDouble(0));
                      return true;
                  })
            .doc("(v) the safety limit"),
        M::setter("UseHonor",
                  [](NewAI4& b, A& a)
                  {
                      // Without a record the number is dropped, not saved for the time after
                      // binding, and the write still reports true. Scripts that set it early have
                      // to set it again.
                      if (AINpcInfo* npc = b.EngineRecord())
                          npc->honourCost = float(a.toDouble(0));
                      return true;
                  })
            .doc("(v) the honour use value"),
        M::setter("AddSafe",
                  [](NewAI4& b, A& a)
                  {
                      // Adds to the present drive, so writing 10 twice raises it by 20 as long as
                      // the limit is not reached. The answer is ignored, which keeps the write
                      // true without the record check that ThenCallOnRecord makes for the other
                      // drive properties.
                      ThenCall(b, a, "f", kAddSafe);
                      return true;
                  })
            .doc("(delta) adds to the safety drive, kept between 0 and the engine's full scale"),
        M::setter("SetPhyMgr",
                  [](NewAI4& b, A& a)
                  {
                      // The reference is held in a local until the block ends, so the object stays
                      // alive while the raw pointer taken from it is cast and handed over.
                      const script::VREF mgr = Asked(a, "CPhyMgrObj");
                      // Two ways lead to null: the value is no CPhyMgrObj, or the object behind it
                      // is not an Item. Either way the brain's present manager is replaced by
                      // none, not kept.
                      b.SetPhysicsManager(mgr ? dynamic_cast<Item*>(mgr.get()) : nullptr);
                      return true;
                  })
            .doc("(manager) the scene physics of the NPC; anything else empties it"),
        M::setter("ViewRadius",
                  [](NewAI4& b, A& a)
                  {
                      // Handled like UseHonor: written straight to the record, and dropped with a
                      // true answer while there is none.
                      if (AINpcInfo* npc = b.EngineRecord())
                          npc->viewRadius = float(a.toDouble(0));
                      return true;
                  })
            .doc("(r) the engine's view radius"),
        M::setter("SeeEnemyAddHate",
                  [](NewAI4& b, A& a)
                  {
                      // Kept in the brain's vision part, so it needs no engine record. The
                      // script's double is narrowed to float, and the getter reads the same field
                      // back.
                      b.vision.hateOnSight = float(a.toDouble(0));
                      return true;
                  })
            .doc("(v) the hate added when an enemy is seen"),
        M::setter("HitStatTm",
                  [](NewAI4& b, A& a)
                  {
                      // The average divides by the window: 0 or less counts as 1.
                      b.hitStat.SetWindow(int32_t(a.toLong(0)));
                      // The write is taken even when the window is corrected: after writing -5,
                      // HitStatTm reads back 1.
                      return true;
                  })
            .doc("(ms) the hit statistics' window; 0 or less sets 1"),
        M::setter("TaoPaoDian1", [](NewAI4& b, A& a) { return ThenCall(b, a, "fff", kTaoPaoDian1); })
            .doc("(\"x,y,z\") as the call"),
        M::setter("TaoPaoDian2", [](NewAI4& b, A& a) { return ThenCall(b, a, "fff", kTaoPaoDian2); })
            .doc("(\"x,y,z\") as the call"),
        M::setter("NpcPos", [](NewAI4&, A&) { return true; }).doc("(value) taken without effect"),
        M::setter("NpcDir", [](NewAI4&, A&) { return true; }).doc("(value) taken without effect"),
        M::setter("CurSpace", [](NewAI4& b, A& a) { return ThenCall(b, a, "i", kCurSpace); })
            .doc("(name) as the call: the space by its name"),
        M::setter("RushTurnAng", [](NewAI4& b, A& a) { return ThenCall(b, a, "f", kRushTurnAng); })
            .doc("(degrees) as the call"),
        AI_FLAG("SIMV4", data.simV4, "(on) plan starts re-read the action step's start and turn at scale 1"),
        M::setter("UseData", [](NewAI4& b, A& a) { return ThenCall(b, a, "i", kUseData); })
            .doc("(n) as the call"),
        AI_FLAG("StopWhileBeHit", data.stopWhileBeHit, "(on) every hit marks a fight event"),
        AI_FLAG("bimianpengzhuang", data.avoidCollision, "(on) a behaviour flag"),
        M::setter("kuozhanbanjing",
                  [](NewAI4& b, A& a)
                  {
                      // Stored as given, with no lower limit, so a negative radius is kept and
                      // read back unchanged.
                      b.data.expansionRadius = float(a.toDouble(0));
                      return true;
                  })
            .doc("(r) the expansion radius"),
        AI_FLAG("newai", data.newAI, "(on) the brain's events go to the script's EvtProc"),
        AI_FLAG("AlwaysStopCurAct", data.alwaysStopCurAct, "(on) a switch of the action step"),
        AI_FLAG("AutoSwitchAct", data.autoSwitchAct, "(on) a switch of the action step"),
        AI_FLAG("UseActTm", data.useActTm, "(on) a switch of the action step"),
        AI_FLAG("DebugDoAct", data.debugDoAct, "(on) the executor's and the action step's trace lines"),
        AI_FLAG("DebugAdjDir", data.debugAdjDir, "(on) a debug switch"),
        AI_FLAG("DebugMovPos", data.debugMovPos, "(on) the move step's trace lines"),
        AI_FLAG("DebugFaceToPos", data.debugFaceToPos, "(on) the face step's trace lines"),
        AI_FLAG("DebugSeeEnemy", data.debugSeeEnemy, "(on) the [DebugSeeEnemy] lines"),
        AI_FLAG("DebugSubChg", data.debugSubChg, "(on) the [DebugSubChg] lines"),
        M::setter("EnableVisionEvt", [](NewAI4& b, A& a) { return ThenCall(b, a, "i", kEnableVisionEvt); })
            .doc("(on) as the call"),
    };
#undef AI_FLAG
    // Both lists are const, so their rows are copied, not moved. They go behind the rows already
    // present, getters before setters, and nothing earlier in the list is replaced.
    rows.insert(rows.end(), reads.begin(), reads.end());
    rows.insert(rows.end(), writes.begin(), writes.end());
}
