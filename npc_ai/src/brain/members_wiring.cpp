// Wiring the brain to its body, proxy, map and physics; script loading, debugging, recording.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "airows.h"
#include "aiworld/aimapinfo.h"
#include "brain/datahandles.h"
#include "brain/newai4.h"
#include "cryptodigest.h"
#include "kitlog.h"
#include "system.h"

namespace
{
using A = script::MemberArgs;
using script::Ret;

// The value's object asked for the native class by name; null when it is
// not one.
template <class T> T* ObjectOfClass(const A& a, int i, const char* className)
{
    // Unwraps the argument with exuviate, asks the inner object for the interface and casts the
    // result; a null at one step passes through to a null answer. The VREFs are released on
    // return, so the pointer is borrowed and holds only while something else keeps the object.
    script::ScriptObject* value = a.object(i);
    script::VREF inner = value ? value->exuviate() : script::VREF();
    script::VREF asked = inner ? inner->QueryInterface(className) : script::VREF();
    return asked ? dynamic_cast<T*>(asked.get()) : nullptr;
}

// The check text of the NPC's AI scripts: the digest of the digests of the
// shared script and of the NPC's own; false when a file or row is missing.
bool ScriptCheckText(int32_t objectId, std::string& out)
{
    const std::string& folder = NewAI4::ScriptFolder();
    std::string shared, own, file;
    // The shared script's digest goes first; the order is part of the result, so swapping the two
    // would change the text. out is written only on success.
    if (!platform_crypto::Md5FileText((folder + "PublicAI.gml").c_str(), shared))
        return false;
    if (!FindNpcLogicFile(objectId, file))
        return false;
    if (!platform_crypto::Md5FileText((folder + file).c_str(), own))
        return false;
    // The joined text is digested with its terminating zero, as peers do.
    const std::string joined = shared + own;
    out = platform_crypto::Md5WordText(platform_crypto::Md5Of(joined.c_str(), joined.size() + 1));
    return true;
}

Ret SelfThink(NewAI4& b, A& a)
{
    if (a.count() < 1)
        return Ret::err();
    const bool on = a.toLong(0) > 0;
    const bool check = a.count() >= 2 && a.toLong(1) > 0;
    // With both flags set the call is a pure query: it answers the text, or an error when a script
    // cannot be digested, and leaves selfThink and thinkState as they were.
    if (on && check)
    {
        std::string text;
        if (!ScriptCheckText(b.data.dataId, text))
            return Ret::err();
        return Ret::text(text);
    }
    // Has to be computed before the store below, which ReportControlSwitch in turn relies on when
    // it copies selfThink into agent.
    const bool changed = (b.data.selfThink != 0) != on;
    b.data.selfThink = on ? 1 : 0;
    // The first call only moves thinkState from 0 to 1 and reports no switch; from the second on
    // the state is 2 and a change of selfThink is reported. Calls of on, on, off therefore report
    // once, at the third.
    if (b.thinkState == 0)
    {
        b.thinkState = 1;
        return Ret::ok();
    }
    b.thinkState = 2;
    if (changed)
        b.ReportControlSwitch();
    return Ret::ok();
}

// Slots 0 and 1 of dataHandles stand for the two kinds. An unknown kind, or an object GetData does
// not have, answers the number 0 and not an error.
Ret GetDataHandle(NewAI4& b, A& a)
{
    if (a.count() < 1)
        return Ret::err();
    const std::string_view kind = a.text(0);
    const int slot = kind == "gamedata" ? 0 : kind == "aidata" ? 1 : -1;
    void* object = slot >= 0 ? b.GetData(std::string(kind).c_str()) : nullptr;
    if (!object)
        return Ret::integer(0);
    const uint64_t type = slot == 0 ? npcmind::kGameDataHandleType : npcmind::kAIDataHandleType;
    // The void pointer has to be cast back to the whole object's type first and only then to the
    // base, since a base part may lie at another address than the whole object.
    IDataBase* data =
        slot == 0 ? static_cast<IDataBase*>(static_cast<GameData*>(object)) : static_cast<AIData2*>(object);
    qfx::NativeObjectTable& table = qfx::NativeObjectTable::instance();
    int64_t& handle = b.dataHandles[slot];
    // The stored handle is reused while it still leads to this very object, so repeated calls add
    // no further entries; a new one is made on the first call or after the object has changed.
    if (table.find(handle, type) != data)
        handle = table.add(type, data);
    return Ret::integer(long(handle));
}

Ret StartRecording(NewAI4& b)
{
    BTreeRunData* ctx = b.Context();
    // The recorder is made once, at the first start with a body record, and kept for later starts.
    // With neither a recorder nor a record nothing starts and the answer is still ok.
    if (!b.actRec && ctx)
    {
        b.actRec = std::make_unique<ActSeqRec>();
        b.actRec->Bind(ctx->physics, ctx->fsm);
    }
    if (b.actRec)
        b.actRec->Start(System::currentTimeMillis());
    return Ret::ok();
}
} // namespace

void NewAI4::AddWiringMembers(MemberRows& rows)
{
    using M = script::Members<NewAI4>;
    MemberRows mine{
        M::method("SETBODYID",
                  [](NewAI4& b, A&) -> Ret
                  {
                      b.bodyBound = true;
                      return Ret::ok();
                  })
            .doc("marks the body as bound (the brain thinks only then)"),
        M::method("SetUserId",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Used as the uid where no game data is bound, as in UidOf and
                      // ReportControlSwitch.
                      b.userId = int32_t(a.toLong(0));
                      return Ret::ok();
                  })
            .doc("(uid) the NPC's user id"),
        M::method("SetAIMap",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      AIMapInfo* map = ObjectOfClass<AIMapInfo>(a, 0, "AIMapInfo");
                      if (BTreeRunData* ctx = b.Context())
                      {
                          // Both fields change together, so areas and collision queries come from
                          // the same map.
                          ctx->aiMap = map ? map->GetMap2() : nullptr;
                          ctx->envCollision = map ? static_cast<IEnvCollision*>(map) : nullptr;
                      }
                      return Ret::ok();
                  })
            .doc("(map) the NPC's map AI root: its areas and collision queries; another value clears them"),
        M::method("setaiproxy",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      CAIProxy* proxy = CAIProxy::FromValue(a.object(0));
                      if (!proxy)
                      {
                          // A value that is no proxy detaches the brain: it is unbound and the
                          // answer is 0, not an error.
                          b.UnbindProxy();
                          return Ret::integer(0);
                      }
                      return Ret::integer(b.SetAIProxy(proxy) ? 1 : 0);
                  })
            .doc(
                "(proxy) binds the brain to the NPC's AI proxy; 1 when bound, 0 (unbound) for another value"),
        M::method("SetScePhy",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      Item* manager = ObjectOfClass<Item>(a, 0, "CPhyMgrObj");
                      // Unlike SetPhyMgr below, which passes a null on and so clears the manager,
                      // this one keeps the current manager when the value is not a CPhyMgrObj.
                      if (BTreeRunData* ctx = b.Context(); ctx && manager)
                          ctx->phyMgr = manager;
                      return Ret::ok();
                  })
            .doc("(manager) the scene physics of the NPC; another value changes nothing"),
        M::method("SetPhyMgr",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      b.SetPhysicsManager(ObjectOfClass<Item>(a, 0, "CPhyMgrObj"));
                      return Ret::ok();
                  })
            .doc("(manager) the scene physics of the NPC; another value clears it"),
        M::method("loadai",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Copied into a string because LoadAIScript wants zero-terminated text.
                      const std::string file(a.text(0));
                      b.LoadAIScript(file.c_str(), a.count() >= 2 && a.toLong(1) > 0);
                      return Ret::ok();
                  })
            .doc(
                "(file, [force]) loads an AI script file from the AI script folder; force compiles it again"),
        M::method("UseData",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // Set before the load, which picks AIData<data> by it.
                      b.useData = int32_t(a.toLong(0));
                      // A name of fewer than two characters counts as no script loaded, and then
                      // the selector waits for the next loadai.
                      if (b.scriptName.size() > 1)
                      {
                          // LoadAIScript gets a copy of the name, so a load that assigns
                          // scriptName does not alter the text it is still reading.
                          const std::string name = b.scriptName;
                          b.LoadAIScript(name.c_str(), false);
                      }
                      return Ret::ok();
                  })
            .doc("(data) the data selector: loading calls AIData<data>; loads the script again"),
        M::method("getdata", &GetDataHandle)
            .doc("(kind) a handle of the NPC's \"gamedata\" or \"aidata\" object, 0 for another kind"),
        M::method("getaivar",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const std::string name(a.text(0));
                      script::VREF v = b.vars.GetAIVar(name.c_str());
                      // A missing variable is ok without a value, so the script gets no error for
                      // it.
                      if (!v)
                          return Ret::ok();
                      return Ret(script::CFUNRESULT(v));
                  })
            .doc("(name) a named AI variable of the NPC"),
        M::method("settimer",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 2)
                          return Ret::ok();
                      // The brain has one timer and one function name, so a second call before the
                      // first has run replaces both.
                      b.thinkTimer.Set(int32_t(a.toLong(0)), 1);
                      b.presetFunction = std::string(a.text(1));
                      return Ret::ok();
                  })
            .doc("(period, function) runs the script function once, period milliseconds later"),
        M::method("SelfThink", &SelfThink)
            .doc("(on, [check]) switches self-thinking; with both on answers the check text of the AI "
                 "scripts"),
        M::method("KsMapDel",
                  [](NewAI4& b, A&) -> Ret
                  {
                      // Goes through EnableAI so that the list of seen objects is emptied too.
                      b.EnableAI(false);
                      return Ret::ok();
                  })
            .doc("switches the brain's AI off"),
        M::method("dbgrun",
                  [](NewAI4& b, A&) -> Ret
                  {
                      b.controlMode = 0;
                      return Ret::ok();
                  })
            .doc("run mode 0: the brain thinks"),
        M::method("dbgdebug",
                  [](NewAI4& b, A&) -> Ret
                  {
                      // -1 stands for no plan, the value StepPlan also sets when the executor is
                      // idle.
                      b.curPlanId = -1;
                      b.controlMode = 2;
                      return Ret::ok();
                  })
            .doc("run mode 2: the brain neither thinks nor steps plans"),
        M::method("dbgrunplan",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      b.controlMode = 1;
                      const std::string text(a.text(0));
                      // A debug run leaves the asked plan as it was.
                      const int32_t asked = b.data.behavId;
                      // Text that does not begin with a number makes atoi answer 0, so plan 0 is
                      // started.
                      b.StartPlan(int32_t(std::atoi(text.c_str())));
                      b.data.behavId = asked;
                      return Ret::ok();
                  })
            .doc("(plan) run mode 1 and starts the plan"),
        M::method("LogPlan",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      b.data.logPlan = a.toLong(0) > 0 ? 1 : 0;
                      return Ret::ok();
                  })
            .doc("(on) plan logging"),
        M::method("VisualSeq",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      b.data.visualSeq = a.toLong(0) > 0 ? 1 : 0;
                      return Ret::ok();
                  })
            .doc("(on) draws the route of each plan started"),
        M::method("AILog",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      const std::string text(a.text(0));
                      // The brain's address is cut to its low 32 bits: enough to tell log lines
                      // apart, not to find the object. The text goes in as an argument, so percent
                      // signs in it are not read as format.
                      Log("0x%x %s", unsigned(reinterpret_cast<uintptr_t>(&b)), text.c_str());
                      return Ret::ok();
                  })
            .doc("(text) writes a log line with the brain's identity"),
        M::method("StartActRec", [](NewAI4& b, A&) -> Ret { return StartRecording(b); })
            .doc("starts recording the NPC's actions"),
        M::method("StopActRec",
                  [](NewAI4& b, A&) -> Ret
                  {
                      // There is no recorder until StartActRec has made one; stopping or saving
                      // before that answers ok and does nothing.
                      if (b.actRec)
                          b.actRec->Stop();
                      return Ret::ok();
                  })
            .doc("stops recording"),
        M::method("SaveActRec",
                  [](NewAI4& b, A& a) -> Ret
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      if (b.actRec)
                          b.actRec->Save(std::string(a.text(0)).c_str());
                      return Ret::ok();
                  })
            .doc("(file) saves the recording"),
    };
    // The rows are moved out of the local list, whose entries are spent afterwards; rows keeps
    // what the other Add functions put there before.
    for (script::MemberEntry& row : mine)
        rows.push_back(std::move(row));
}
