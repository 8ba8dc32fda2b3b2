// KsFsm's flow script methods: which state or condition is current, queued
// and switched states, pause and resume, reported leaves, inputs, time
// factors, slow-down and blending, end-of-state offsets and rotation, and
// the emitter texts of new states. The cool-down, counter and key-block
// methods are in ksfsmcooldown.cpp; both parts make one list.
#include <cmath>
#include <string>
#include <type_traits>

#include "gamelib/cbody/posmgr/ksposmgr.h"
#include "ixprobe.h"
#include "ksfsm.h"
#include "ksfsmflow.h"
#include "ksfsmmembers.h"
#include "ksstatebase.h"
#include "kscutil.h"
#include "posmgrinterface.h"

namespace
{
using M = script::Members<KsFsm>;
using script::MemberArgs;
using script::Ret;

// Narrows argument i from the script's double to the float that the machine's methods take. Like n
// below, it relies on the handler for the argument count.
float f(MemberArgs& a, int i)
{
    return float(a.toDouble(i));
}

int n(MemberArgs& a, int i)
{
    return int(a.toLong(i));
}

// The handler runs only with at least N arguments; CFUN_ERR otherwise.
template <int N, class Fn> struct Needs
{
    Ret operator()(KsFsm& fsm, MemberArgs& a) const
    {
        if (a.count() < N)
            return Ret::err();
        // Reached with N arguments present, so the handler may read indexes 0 to N - 1 without a
        // test of its own.
        return Fn{}(fsm, a);
    }
};
// Lets a lambda be written in place in the member list: N is given, Fn is deduced, and the object
// passed in is not kept.
template <int N, class Fn> Needs<N, Fn> needs(Fn)
{
    static_assert(std::is_empty_v<Fn>, "a lambda without captures; need<N, F> for a function");
    return {};
}
// The same for a named handler.
template <int N, Ret (*F)(KsFsm&, MemberArgs&)> Ret need(KsFsm& fsm, MemberArgs& a)
{
    // The handler is a template argument, so need<N, F> is itself a plain function with the
    // signature the member list takes.
    return a.count() < N ? Ret::err() : F(fsm, a);
}

// Answers whether a related row of the current state carries the wanted condition. A missing
// argument or relation gives 0 and not CFUN_ERR, so a script can use the result directly as a
// truth value; that is why the count is tested here and not by need.
Ret isConditionOr(KsFsm& fsm, MemberArgs& a)
{
    if (a.count() < 1 || !fsm.CurRelation())
        return Ret::integer(0);
    const int32_t wanted = n(a, 0);
    TBDATA::CRelateTable* relation = fsm.CurRelation().get();
    // The relation has to be pointed at "statecondition" first, since GetRelatedRows takes no
    // table name and works on the selection.
    if (!relation->SelectRelate("statecondition"))
        return Ret::integer(0);
    std::vector<xref<TBDATA::CDBRow>> rows;
    relation->GetRelatedRows(rows);
    // Rows that are null or not ready are passed over, so a condition counts from the moment its
    // row is ready.
    for (const xref<TBDATA::CDBRow>& row : rows)
        if (row && row->IsReady() && row->GetInt(1) == wanted)
            return Ret::integer(1);
    return Ret::integer(0);
}

Ret isStateOr(KsFsm& fsm, MemberArgs& a)
{
    const std::string text(a.text(0));
    // Empty pieces are skipped because atoi gives 0 for them, which would match state 0. With
    // state 7 current, "3;;7" gives 1.
    for (const std::string& piece : SplitString(text, ";", 0))
        if (!piece.empty() && std::atoi(piece.c_str()) == fsm.CurIndex())
            return Ret::integer(1);
    return Ret::integer(0);
}

// The player's own character is paused and resumed by its keys only.
bool mayPause(KsFsm& fsm)
{
    // The test for a current state also protects both callers, which use GetCurState() without a
    // further check.
    return fsm.GetCurState() && !fsm.IsOwnRole();
}

// Pauses the state object and sets the machine's own flag with it. The two belong together, and
// resetCurState takes both back.
Ret pauseCurState(KsFsm& fsm, MemberArgs& a)
{
    if (!mayPause(fsm))
        return Ret::err();
    // The time is read when exactly one argument is given; otherwise -1 stands for a pause without
    // an end time.
    fsm.GetCurState()->Pause(a.count() == 1 ? n(a, 0) : -1);
    fsm.SetPaused(true);
    return Ret::ok();
}

Ret resetCurState(KsFsm& fsm, MemberArgs&)
{
    if (!mayPause(fsm))
        return Ret::err();
    fsm.GetCurState()->Resume();
    fsm.SetPaused(false);
    return Ret::ok();
}

// Builds the emitter command text for a process id and stores it under that id. A second command
// is appended when both of its values are present, so a call with four arguments gives one
// command.
Ret setEmitterType(KsFsm& fsm, MemberArgs& a)
{
    const int32_t prc = n(a, 0);
    auto command = [](long x, long y)
    { return "StartEmitter|5|" + std::to_string(x) + ",1," + std::to_string(y) + ",0|BodyMs;"; };
    // For values 20 and 30 the text is "StartEmitter|5|20,1,30,0|BodyMs;".
    std::string text = command(a.toLong(1), a.toLong(2));
    if (a.count() == 5)
        text += command(a.toLong(3), a.toLong(4));
    // Find gives a pointer to the stored text, so an id known in the first list is overwritten in
    // place. Any other id goes to the second list.
    if (std::string* known = fsm.EnterListA().Find(prc))
        *known = text;
    else
        fsm.EnterListB().Add(prc, text);
    return Ret::ok();
}

// Starts a scripted chain of states. Input is blocked before the switch, and nothing in this
// method allows it again. With (4, 9, 11) the machine switches to 4, then 9 and 11 are queued in
// that order.
Ret inputStateVector(KsFsm& fsm, MemberArgs& a)
{
    fsm.SetInputBlocked(true);
    fsm.SwitchState(n(a, 0));
    for (int i = 1; i < a.count(); ++i)
        fsm.QueueState(n(a, i));
    return Ret::ok();
}

// Turns the body by whole degrees. EndStateRote makes the same AddRote call but takes radians from
// the script.
Ret setMRoate(KsFsm& fsm, MemberArgs& a)
{
    PosmgrInterface* posmgr = fsm.Posmgr();
    if (!posmgr)
        return Ret::err();
    // Offsets can be cleared on a KsPosmgr alone; with another position manager the cast gives
    // null and the turn is still made.
    if (auto* owner = dynamic_cast<KsPosmgr*>(posmgr))
        owner->ClearOffset(2);
    // Degrees to radians: 90 becomes about 1.5708.
    posmgr->AddRote(float(double(n(a, 0) * 3.1415927f) / 180.0));
    return Ret::ok();
}

// Moves the machine on after a state has left. The queue's first entry is removed, then a waiting
// skill key is offered; without keys the next queued state is entered, or the caller's next state
// when the queue has run out. With the queue {4, 9} and a report for 4, state 9 is entered and
// stays at the front until it reports its own leave.
Ret onReportLeave(KsFsm& fsm, MemberArgs& a)
{
    ixprobe* probe = ixprobe::getInstance();
    std::vector<int32_t>& queue = fsm.Queue();
    if (queue.empty())
    {
        probe->trace("状态序列已经是空的了!");
        return Ret::err();
    }
    const int32_t id = n(a, 0);
    const int32_t next = n(a, 1);
    // The listener hears of the leave before the id is compared, so it is also told about a state
    // that is not the current one.
    if (IFSMEvent* events = fsm.AiEvents())
        events->FSMLeave(id, 1);
    // A report for another state must not advance the queue, so it ends here with the queue and
    // the keys untouched.
    if (fsm.CurIndex() != id)
    {
        probe->trace("当前状态序号不对!");
        return Ret::err();
    }
    fsm.SetRequestedOrigin(0);
    queue.erase(queue.begin());
    std::vector<int32_t>& keys = fsm.SkillKeys();
    // Waiting skill keys go before the queue and before next: with a key present, this method
    // enters no state itself.
    if (!keys.empty())
    {
        // A refused key is dropped so that the following one has its turn at the next leave. The
        // second empty() test is needed because keys refers to the machine's own list, which
        // handling the input may have changed.
        if (!fsm.ProcessDirInput(keys.front()) && !keys.empty())
            keys.erase(keys.begin());
        return Ret::ok();
    }
    if (queue.empty())
    {
        fsm.EnterState(next, 1.0f, 1.0f, 1.0f);
        // EnterState may have filled the queue itself; if not, next is added. An empty queue would
        // make the report for that state fail at the top of this method.
        if (fsm.Queue().empty())
            fsm.Queue().push_back(next);
    }
    else
    {
        fsm.EnterState(queue.front(), 1.0f, 1.0f, 1.0f);
    }
    return Ret::ok();
}

// Tests the count itself instead of through need, so that a wrong call is also printed. The factor
// comes first and the state second, as SwitchStateKeepPos takes them.
Ret autoTurn(KsFsm& fsm, MemberArgs& a)
{
    if (a.count() < 2)
    {
        fsm.print("KsFsm自动转向参数数目不正确");
        return Ret::err();
    }
    fsm.SwitchStateKeepPos(f(a, 0), n(a, 1));
    return Ret::ok();
}

// Forwards both script values unconverted to the action item. Without a live action item the call
// is passed over and still answers ok.
Ret setBlendDuration(KsFsm& fsm, MemberArgs& a)
{
    if (a.count() < 2)
    {
        ixprobe::getInstance()->trace("KsFsm动作融合参数不正确");
        return Ret::err();
    }
    if (Item* action = fsm.ActionItem(); action && !action->isDestroyed())
    {
        script::ARGS pass;
        pass.add(a.value(0).get());
        pass.add(a.value(1).get());
        action->fun(script::ScrivoObject::hascord("SetActBlendDu", -1), pass, nullptr);
    }
    return Ret::ok();
}

// Answers a real in every case: a missing or destroyed action item, a method that is not there, an
// error and an empty result each give 0.0, so scripts need no error branch.
Ret getActBlend(KsFsm& fsm, MemberArgs&)
{
    Item* action = fsm.ActionItem();
    if (!action || action->isDestroyed())
        return Ret::real(0.0);
    const script::CFUNRESULT r =
        action->fun(script::ScrivoObject::hascord("GetActBlendDu", -1), script::ARGS(), nullptr);
    if (!r.IsCall() || r.isError() || !r.hasValue())
        return Ret::real(0.0);
    return Ret::real(float(r.value()->to_double()));
}

// Replaces the skill group and its keys, then offers the first key at once. With "12,15" key 12 is
// offered; if it is refused, 15 stays for onReportLeave to offer when the current state leaves.
// The group and text are stored before the text is examined, so they change even when the answer
// is 0.
Ret clearSetGroup(KsFsm& fsm, MemberArgs& a)
{
    const std::string text(a.text(1));
    fsm.SetSkillGroup(n(a, 0));
    fsm.SetGroup() = text;
    std::vector<int32_t>& keys = fsm.SkillKeys();
    // The old keys go before the text is checked, so a text without numbers also cancels the keys
    // still waiting.
    keys.clear();
    // A text that holds no number offers nothing.
    if (text.find_first_of("0123456789") == std::string::npos)
        return Ret::integer(0);
    for (int key : SplitStringToInts(text, ",", 0))
        keys.push_back(key);
    if (keys.empty())
        return Ret::integer(0);
    if (!fsm.ProcessDirInput(keys.front()))
    {
        // The input may have changed the keys itself.
        if (!fsm.SkillKeys().empty())
            fsm.SkillKeys().erase(fsm.SkillKeys().begin());
        return Ret::integer(0);
    }
    // Flag 1 makes the accepted key the last of its group: the others are dropped and the group is
    // set to -1. With another flag this method leaves the list as ProcessDirInput left it.
    if (n(a, 2) == 1)
    {
        fsm.SkillKeys().clear();
        fsm.SetSkillGroup(-1);
    }
    return Ret::integer(1);
}

// The parent's "IsHaveRole"(x, y) names the character; the machine turns to
// it unless it is in the owner's team.
Ret judgeIsPvpAttState(KsFsm& fsm, MemberArgs& a)
{
    // The parent's IsHaveRole(x, y) names the character; one outside the
    // team is faced.
    fsm.FaceRoleIfFoe(a.value(0).get(), f(a, 1));
    // The answer is ok whether or not somebody was faced, so a script cannot learn the outcome
    // from it.
    return Ret::ok();
}
} // namespace

// Ties script names to handlers for the state flow part. Handlers listed without need take no
// required argument, or test the count themselves because they answer 0 or print a message on a
// short call.
std::vector<script::MemberEntry> fsmStateFlowMembers()
{
    return {
        M::method("IsConditionOr", isConditionOr)
            .doc("(condition) 1 when a \"statecondition\" row of the current state has it in column 1, else 0"),
        M::method("IsStateOr", need<1, isStateOr>).doc("(\"3;7\") 1 when one of the ids is the current state"),
        M::method("PauseCurState", pauseCurState)
            .doc("([ms]) pauses the running state (until ResetCurState without ms); not on the own character"),
        M::method("ResetCurState", resetCurState).doc("() resumes the paused state; not on the own character"),
        M::method("FaceToUser", needs<1>([](KsFsm& fsm, MemberArgs& a) {
                      fsm.FaceToSomeOne(n(a, 0));
                      return Ret::ok();
                  })).doc("(roleId) turns the body towards that character"),
        M::method("CantChgImmed", needs<1>([](KsFsm& fsm, MemberArgs& a) {
                      // Between states there is no list to set, so the call is passed over with
                      // ok.
                      if (KsStateBase* s = fsm.GetCurState())
                      {
                          const std::string text(a.text(0));
                          s->ParseNextList(text.c_str());
                      }
                      return Ret::ok();
                  })).doc("(list) the running state's next-state list"),
        M::method("ResetState", [](KsFsm& fsm, MemberArgs&) {
            fsm.SetBodyIdSetState();
            return Ret::ok();
        }).doc("() enters the first state again, as after SETBODYID"),
        M::method("StateEnd", [](KsFsm&, MemberArgs&) { return Ret::ok(); }).doc("() does nothing"),
        M::method("SetEmitterType", need<3, setEmitterType>)
            .doc("(prc, a, b [, c, d]) the emitter command of a process id for new states"),
        M::method("InputStateVector", need<1, inputStateVector>)
            .doc("(s0, s1, ...) blocks input, switches to s0 and queues the others"),
        M::method("EndStatePos", needs<2>([](KsFsm& fsm, MemberArgs& a) {
                      if (auto* owner = dynamic_cast<KsPosmgr*>(fsm.Posmgr()))
                          owner->SetUpOff(0.0f, 1.0f, f(a, 0), f(a, 1) != 0.0f);
                      return Ret::ok();
                  })).doc("(x, z) a segment of the position manager's up offsets"),
        M::method("EndStateRote", needs<1>([](KsFsm& fsm, MemberArgs& a) {
                      if (PosmgrInterface* posmgr = fsm.Posmgr())
                          posmgr->AddRote(f(a, 0));
                      return Ret::ok();
                  })).doc("(angle) turns the body by the angle (radians)"),
        M::method("SetMRoate", need<1, setMRoate>)
            .doc("(degrees) the turn offsets cleared, the body turned; CFUN_ERR without a position manager"),
        M::method("SetTmMulti", needs<1>([](KsFsm& fsm, MemberArgs& a) {
                      // The second value is read when exactly two arguments are given and is 0
                      // otherwise.
                      fsm.SetActBlend(f(a, 0), a.count() == 2 ? n(a, 1) : 0);
                      return Ret::ok();
                  })).doc("(factor [, on]) the time factor of the machine and the running state"),
        M::method("SlowDown", needs<1>([](KsFsm& fsm, MemberArgs& a) {
                      // The qualified name selects the version of KsFsmItemPart, even if KsFsm has
                      // a SlowDown of its own.
                      fsm.KsFsmItemPart::SlowDown(n(a, 0), 1.0f);
                      return Ret::ok();
                  })).doc("(ms) slows the running state down for that time"),
        M::method("JudgeClamp", needs<1>([](KsFsm& fsm, MemberArgs& a) {
                      fsm.ApplyClamp(n(a, 0));
                      return Ret::ok();
                  })).doc("(clampId) the input direction against that \"clampdef\" row"),
        M::method("DClearSet", needs<1>([](KsFsm& fsm, MemberArgs& a) {
                      fsm.DClearSet(n(a, 0));
                      return Ret::ok();
                  })).doc("(state) the clear request with its level test"),
        M::method("ClearSet", needs<1>([](KsFsm& fsm, MemberArgs& a) {
                      // Unlike InputStateVector, which uses SwitchState, this passes the machine's
                      // refusal on to the script.
                      return fsm.RequestSwitch(n(a, 0), 1.0f, 1.0f, 1.0f) ? Ret::ok() : Ret::err();
                  })).doc("(state) switches now; CFUN_ERR when the machine refuses"),
        M::method("Acceptinput", needs<1>([](KsFsm& fsm, MemberArgs& a) {
                      // Whether the input was taken is not reported; ClearSetGroup is the method
                      // that returns that answer.
                      fsm.ProcessDirInput(n(a, 0));
                      return Ret::ok();
                  })).doc("(input) offers an input to the running state"),
        M::method("OnReportLeave", need<3, onReportLeave>)
            .doc("(state, next, _) the state has left: the next queued state or next; CFUN_ERR when not current"),
        M::method("AutoTurn", autoTurn).doc("(factor, state) switches, scaling the body's offsets over the state"),
        M::method("SetBlendDuration", setBlendDuration).doc("(a, b) the action manager's SetActBlendDu(a, b)"),
        M::method("GetActBlend", getActBlend).doc("() the action manager's GetActBlendDu(); 0.0 without one"),
        M::method("SwitchSync", needs<1>([](KsFsm& fsm, MemberArgs& a) {
                      // Any non-zero number is brought to 1, so the stored value is 0 or 1.
                      fsm.SetStateValueD(n(a, 0) != 0 ? 1 : 0);
                      return Ret::ok();
                  })).doc("(on) reports of states to the server"),
        M::method("ClearSetGroup", need<3, clearSetGroup>)
            .doc("(skill, \"k1,k2\", flag) offers the first key: 1 taken (flag 1 empties the keys), 0 refused"),
        M::method("JudgeIsPVPAttState", need<2, judgeIsPvpAttState>)
            .doc("(x, y) turns to the character the parent's IsHaveRole names unless in the team"),
    };
}

// Joins both parts into the one list for the class, flow methods first and cool-down methods after
// them. A new method belongs in one of the two part lists, not here.
std::vector<script::MemberEntry> fsmFlowMembers()
{
    std::vector<script::MemberEntry> entries = fsmStateFlowMembers();
    std::vector<script::MemberEntry> cooldowns = fsmCooldownMembers();
    entries.insert(entries.end(), cooldowns.begin(), cooldowns.end());
    return entries;
}
