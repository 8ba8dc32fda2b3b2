// KsFsm's cool-down, counter and key-block script methods: per-state
// cool-downs whose lengths come from the character's scripts, buff-dependent
// state choices, the series, scatter and energy values of the user data,
// the blocked function keys of the body's keyboard input, and the three
// state requests to the server.
#include <algorithm>
#include <climits>
#include <string>
#include <type_traits>

#include "gameinputstate.h"
#include "ixprobe.h"
#include "ksfsm.h"
#include "ksfsmflow.h"
#include "msgsendinterface.h"
#include "toolset.h"
#include "userdtmgrinterface.h"
#include "window.h"
#include "xmem.h"

namespace
{
using M = script::Members<KsFsm>;
using script::MemberArgs;
using script::Ret;

// Narrows argument i to int. It does no range check of its own, so each handler makes sure of its
// argument count first, through need or by itself.
int n(MemberArgs& a, int i)
{
    return int(a.toLong(i));
}

// Wraps a lambda so that it runs with at least N arguments and answers CFUN_ERR otherwise.
// Arguments past N are optional, and the handler must still test a.count() before it reads them.
template <int N, class Fn> struct Needs
{
    Ret operator()(KsFsm& fsm, MemberArgs& a) const
    {
        if (a.count() < N)
            return Ret::err();
        // Fn is built anew for the call, which works because a lambda without captures can be
        // default-constructed. No state can be carried from one call to the next.
        return Fn{}(fsm, a);
    }
};
// The parameter is there for type deduction; the lambda object itself is dropped and just its type
// is kept in Needs.
template <int N, class Fn> Needs<N, Fn> needs(Fn)
{
    static_assert(std::is_empty_v<Fn>, "a lambda without captures; need<N, F> for a function");
    return {};
}
// The same for a named handler.
template <int N, Ret (*F)(KsFsm&, MemberArgs&)> Ret need(KsFsm& fsm, MemberArgs& a)
{
    return a.count() < N ? Ret::err() : F(fsm, a);
}

// The value of the state's cool-down script "GetTiming" + (column 5 of
// the owner's row mod 50) + state; false when the owner's row is not
// ready. A script without a value gives 0.
bool coolDownOf(KsFsm& fsm, int32_t state, long& value)
{
    TBDATA::CDBRow* row = fsm.UserRow();
    if (!row)
        return false;
    // With 152 in column 5 and state 7, 152 % 50 is 2 and the script asked is "GetTiming27".
    const int32_t v = row->GetInt(5) % 50;
    const std::string name = "GetTiming" + std::to_string(v) + std::to_string(state);
    const script::CFUNRESULT r = fsm.scriptprc(name.c_str());
    // A script that is absent, fails or has no value still counts as an answer of 0, so false
    // tells callers one thing: the owner's row is not there.
    value = r.IsCall() && !r.isError() && r.hasValue() ? r.value()->to_long() : 0;
    return true;
}

// Passes the state to the window's "SetZhangCD". Without a window this is skipped, and the
// cool-down itself is kept all the same.
void tellZhangCd(KsFsm& fsm, int32_t state)
{
    if (Window* window = fsm.getWindow())
        window->scriptprc("SetZhangCD", script::ARGS(state));
}

// Runs the state's script anew on each call and does not look at the running cool-downs, so the
// answer is the full length and not the time left.
Ret getStateCdTime(KsFsm& fsm, MemberArgs& a)
{
    long value = 0;
    if (!coolDownOf(fsm, n(a, 0), value))
        return Ret::err();
    return Ret::integer(value);
}

// Switches to the state unless it is still cooling down. The first use asks the script for the
// length and stores it in an entry; later uses take the stored length without asking again. A
// refused call also answers ok, so the caller cannot tell from the result whether the switch was
// made.
Ret cdStateUse(KsFsm& fsm, MemberArgs& a)
{
    const int32_t state = n(a, 0);
    const int64_t now = fsm.currentTimeMillis();
    for (KsFsm::Cooldown& entry : fsm.Cooldowns())
    {
        if (entry.state != state)
            continue;
        // The end time itself is free again: with a length of 3000 used at 10000, until is 13000,
        // so a call at 12999 is refused and one at 13000 switches.
        if (now < entry.until)
            return Ret::ok();
        fsm.SwitchState(state);
        tellZhangCd(fsm, state);
        entry.until = now + int64_t(entry.length);
        return Ret::ok();
    }
    long length = 0;
    // The length is fetched before anything changes, so without the owner's row there is neither a
    // switch nor an entry.
    if (!coolDownOf(fsm, state, length))
        return Ret::err();
    KsFsm::Cooldown entry;
    entry.state = state;
    entry.length = int32_t(length);
    // The sum is made in 64 bits because now is a millisecond clock value, while the length is
    // held in 32 bits.
    entry.until = now + int64_t(entry.length);
    fsm.Cooldowns().push_back(entry);
    fsm.SwitchState(state);
    tellZhangCd(fsm, state);
    return Ret::ok();
}

// Fills the timing slot from the script's seconds and notes the present time beside it, so that
// the slot holds a length in milliseconds and TimingTime its start.
Ret getTiming(KsFsm& fsm, MemberArgs&)
{
    const script::CFUNRESULT r = fsm.scriptprc("GetTiming");
    if (r.IsCall() && !r.isError() && r.hasValue())
        fsm.TimingSlot() = int32_t(r.value()->to_long());
    // Seconds to milliseconds; a slot that would pass the 32-bit range stays
    // at its end instead of wrapping.
    const int64_t ms = int64_t(fsm.TimingSlot()) * 1000;
    // A slot of 3 becomes 3000, while 3000000 would give 3000000000 and is held at 2147483647.
    fsm.TimingSlot() = int32_t(std::clamp<int64_t>(ms, INT32_MIN, INT32_MAX));
    fsm.TimingTime() = fsm.currentTimeMillis();
    return Ret::ok();
}

// The body's keyboard input: the parent's child "IFKEY".
Item* keyUser(KsFsm& fsm)
{
    Item* parent = fsm.getParent();
    Item* user = parent ? parent->find("IFKEY", 5) : nullptr;
    // A destroyed item is treated like a missing one, so callers have a single null case to turn
    // into CFUN_ERR.
    return user && !user->isDestroyed() ? user : nullptr;
}

// Turns the script's mode into ForidUserKey calls. An unknown mode changes nothing and still
// answers ok.
Ret addBlockKey(KsFsm& fsm, MemberArgs& a)
{
    Item* user = keyUser(fsm);
    if (!user)
        return Ret::err();
    switch (n(a, 0))
    {
    case 3:
    case 2:
        // Modes 2 and 3 concern the whole keyboard: the key is passed as 0 and the mode goes
        // through unchanged.
        gameinput::ForbidUserKey(user, 0, n(a, 0));
        break;
    case 1:
        // need<1> guarantees the mode alone, so the key has to be checked here.
        if (a.count() < 2)
            return Ret::err();
        gameinput::ForbidUserKey(user, n(a, 1), 1);
        break;
    case 0:
        // Starts at 1 because argument 0 is the mode; with no keys after it the loop does nothing.
        for (int i = 1; i < a.count(); ++i)
            gameinput::ForbidUserKey(user, n(a, i), 0);
        break;
    default:
        break;
    }
    return Ret::ok();
}

// Tries the buff and state pairs in the order given and switches on the first buff that answers
// non-zero, so earlier pairs take precedence. If none does, it switches to the fallback state and
// then runs the optional script.
Ret checkBuffAct(KsFsm& fsm, MemberArgs& a)
{
    const int c = a.count();
    // Pairs plus a fallback make an odd count, so an even count means that a script name was added
    // at the end. Five arguments give 2 pairs and the fallback at 4; six give the same with the
    // script at 5.
    const bool withScript = c % 2 == 0;
    const int pairs = withScript ? c / 2 - 1 : (c - 1) / 2;
    const int fallback = withScript ? c - 2 : c - 1;
    script::VREFT<Item>& buff = fsm.BuffItem();
    // BuffItem is the machine's own reference, so an item found here is kept for later calls and
    // the parent is searched again just while it is empty.
    if (!buff)
        if (Item* parent = fsm.getParent())
            buff = script::VREFT<Item>(parent->find("buff", 5));
    for (int i = 0; i < pairs; ++i)
    {
        if (!buff || buff->isDestroyed())
            break;
        const script::CFUNRESULT r =
            buff->fun(script::ScrivoObject::hascord("get", -1), script::ARGS(n(a, 2 * i)), nullptr);
        if (r.IsCall() && !r.isError() && r.hasValue() && r.value()->to_long() != 0)
        {
            fsm.SwitchState(n(a, 2 * i + 1));
            // Leaves before the script, which belongs to the fallback alone.
            return Ret::ok();
        }
    }
    fsm.SwitchState(n(a, fallback));
    if (withScript)
        if (Item* parent = fsm.getParent())
        {
            const std::string name(a.text(c - 1));
            Toolset::RunGameScriptFun(parent, name.c_str());
        }
    return Ret::ok();
}

// Sends a named request with the state as its payload, or with nothing added when state is null.
// Without a sender the request is dropped and the caller is not told.
void send(KsFsm& fsm, const char* name, const int32_t* state)
{
    MsgSendInterface* sender = fsm.Sender();
    if (!sender)
        return;
    xmem payload(__FILE__, __LINE__, name, 64, 64);
    if (state)
        payload.addInt(uint32_t(*state));
    sender->SendToServer(name, &payload);
}

// A script text: its result's integer.
long runText(KsFsm& fsm, const std::string& text)
{
    VREF r = fsm.lml(text.c_str());
    return r ? r->to_long() : 0;
}

// Picks the success or failure state by the series count. A chosen state above -1 is returned as
// it is; a negative one hands the decision to the optional script. With (3, 5, -1, 40, script) a
// count in scope gives the script's integer and one out of scope gives 40.
Ret checkSeriesScope(KsFsm& fsm, MemberArgs& a)
{
    userdtmgrinterface* user = fsm.UserDt();
    if (!user)
        return Ret::err();
    const int min = n(a, 0), max = n(a, 1), success = n(a, 2), failure = n(a, 3);
    const bool ok = user->CheckSeriesScope(min, max);
    ixprobe::getInstance()->traceLevel(
        61001, "检测连续值范围:最小值:[%d],最大值:[%d],成功状态:[%d],失败状态:[%d],是否成功:[%d]", min, max, success,
        failure, ok ? 1 : 0);
    if (ok && success > -1)
        return Ret::integer(success);
    if (!ok && failure > -1)
        return Ret::integer(failure);
    if (a.count() == 5)
    {
        const std::string text(a.text(4));
        // A text of one character or none is not run, and the chosen negative state is returned
        // below.
        if (text.size() > 1)
            return Ret::integer(runText(fsm, text));
    }
    // The chosen state itself, as the caller gave it.
    return Ret::integer(ok ? success : failure);
}

// "CheckSeriesNum", "CheckScatterNum" and "CheckEnergy" on one pattern.
template <int Kind> Ret checkCount(KsFsm& fsm, MemberArgs& a)
{
    userdtmgrinterface* user = fsm.UserDt();
    if (a.count() < 3 || !user)
        return Ret::err();
    const int count = n(a, 0);
    // Kind is fixed at compile time by the member list. The series check passes -1 in the place
    // where checkSeriesScope passes its maximum.
    const bool ok = Kind == 0   ? user->CheckSeriesScope(count, -1)
                    : Kind == 1 ? user->CheckScatterNum(count)
                                : user->CheckEnergy(count);
    // With both scripts given, the matching one is run, its result is dropped and no state is
    // returned. Any other count, four included, returns the state number and leaves the switch to
    // the caller.
    if (a.count() == 5)
    {
        runText(fsm, std::string(a.text(ok ? 3 : 4)));
        return Ret::ok();
    }
    return Ret::integer(ok ? n(a, 1) : n(a, 2));
}

// Answers ok and switches nothing when the energy suffices. Otherwise the script runs before the
// switch, the reverse of checkBuffAct's order, so it still sees the machine ahead of SwitchState.
Ret energyCostCheck(KsFsm& fsm, MemberArgs& a)
{
    userdtmgrinterface* user = fsm.UserDt();
    if (!user)
        return Ret::err();
    if (user->CheckEnergy(n(a, 0)))
        return Ret::ok();
    if (a.count() == 3)
        if (Item* parent = fsm.getParent())
        {
            const std::string name(a.text(2));
            Toolset::RunGameScriptFun(parent, name.c_str());
        }
    fsm.SwitchState(n(a, 1));
    return Ret::ok();
}

Ret sendSwitch(KsFsm& fsm, MemberArgs& a)
{
    if (fsm.LastRequest() == fsm.CurIndex())
        return Ret::err();
    const int32_t state = n(a, 0);
    send(fsm, "_tosSwitchState", &state);
    // The listener is told of the requested state with 0 as second value, where onReportLeave
    // passes 1. This happens even if there was no sender for the request.
    if (IFSMEvent* events = fsm.AiEvents())
        events->FSMLeave(state, 0);
    return Ret::ok();
}
} // namespace

// Builds the list that fsmFlowMembers appends to the flow methods. The strings are the names
// scripts call, so a spelling such as "CancleBlock" has to stay. Handlers listed without need
// either take no arguments or test the count themselves.
std::vector<script::MemberEntry> fsmCooldownMembers()
{
    return {
        M::method("GetStateCDTime", need<1, getStateCdTime>)
            .doc("(state) the value of the state's cool-down script; CFUN_ERR without the owner's row"),
        M::method("CDStateUse", need<1, cdStateUse>)
            .doc("(state) switches and tells the window's SetZhangCD, unless the state is cooling down"),
        M::method("GetTiming", getTiming).doc("() the timing slot from the machine's GetTiming() (seconds), from now"),
        M::method("TermTiming", [](KsFsm& fsm, MemberArgs&) {
            // A zero length ends the timing; the stored start time is left as it was.
            fsm.TimingSlot() = 0;
            return Ret::ok();
        }).doc("() ends the timing slot"),
        M::method("CancleBlock", [](KsFsm& fsm, MemberArgs&) {
            Item* user = keyUser(fsm);
            if (!user)
                return Ret::err();
            // The same call as AddBlockKey makes for mode 2.
            gameinput::ForbidUserKey(user, 0, 2);
            return Ret::ok();
        }).doc("() allows every function key of the body's IFKEY again"),
        M::method("AddBlockKey", need<1, addBlockKey>)
            .doc("(mode, keys...) 3 forbids all keys, 2 allows all, 1 allows key, 0 forbids each key"),
        M::method("CheckBuffAct", need<3, checkBuffAct>)
            .doc("(buff, state, ..., fallback [, script]) the state of the first buff the body has, else fallback"),
        M::method("MinusScatter", needs<1>([](KsFsm& fsm, MemberArgs& a) {
                      // Missing user data is passed over with ok here, whereas the checking
                      // methods answer CFUN_ERR for it.
                      if (userdtmgrinterface* user = fsm.UserDt())
                          user->MinusScatter(n(a, 0));
                      return Ret::ok();
                  })).doc("(n) the user data's scatter decrement"),
        M::method("MinusSeries", needs<1>([](KsFsm& fsm, MemberArgs& a) {
                      if (userdtmgrinterface* user = fsm.UserDt())
                          user->MinusSeries(n(a, 0));
                      return Ret::ok();
                  })).doc("(n) the user data's series decrement"),
        M::method("TosSetSeries2Top", [](KsFsm& fsm, MemberArgs&) {
            send(fsm, "_tosAddSeries2Top", nullptr);
            return Ret::ok();
        }).doc("() asks the server to set the series to its top"),
        M::method("TosSetScatter2Top", [](KsFsm& fsm, MemberArgs&) {
            send(fsm, "_tosAddScatter2Top", nullptr);
            return Ret::ok();
        }).doc("() asks the server to set the scatter to its top"),
        M::method("CheckSeriesScope", need<4, checkSeriesScope>)
            .doc("(min, max, success, failure [, script]) the state for the series count within min..max"),
        M::method("CheckSeriesNum", checkCount<0>)
            .doc("(n, success, failure [, okScript, failScript]) series count at least n"),
        M::method("CheckScatterNum", checkCount<1>)
            .doc("(n, success, failure [, okScript, failScript]) scatter count at least n"),
        M::method("CheckEnergy", checkCount<2>)
            .doc("(n, success, failure [, okScript, failScript]) energy at least n"),
        M::method("EnergyCostCheck", need<2, energyCostCheck>)
            .doc("(cost, state [, script]) without the energy: the script, then the state"),
        M::method("SendSwitch", need<1, sendSwitch>)
            .doc("(state) asks the server to switch; CFUN_ERR right after a request for the current state"),
    };
}
