// The state machine's flow, cool-down, counter and key-block script methods,
// called by a gml script on the character body through the real runtime.
// The machine is a KsFsm whose switch, input and blend operations record
// what they are asked (the flow methods only decide what to ask); its
// partners are test items and interfaces: the brain's events, a message
// sender, user data with counters, the action manager, "buff", "IFKEY" and
// the window's "SetZhangCD".
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fsmfixture.h"
#include "gameinputstate.h"
#include "gamestatic/gamestatic.h"
#include "ksstatebase.h"
#include "msgsendinterface.h"
#include "userdtmgrinterface.h"
#include "window.h"
#include "xmem.h"

namespace
{
using fsmfixture::FsmTree;

// The machine with its switches, inputs and blends recorded.
class RecFsm : public KsFsm
{
public:
    // Each override below fills one of these lists in call order, and nothing empties them between
    // steps. A test that makes several calls must either expect the whole history or clear the
    // list itself.
    std::vector<int> switches;
    std::vector<int> offered;
    std::vector<int> accepted; // inputs ProcessDirInput takes
    std::vector<int> cleared;
    std::vector<std::string> calls;

    // Only the request is recorded and the base is not called, so the machine stays at index 0
    // however often a test switches it. Answering true lets the calling method go on as after a
    // successful switch.
    bool SwitchState(int index) override
    {
        switches.push_back(index);
        return true;
    }
    // The input is recorded before the answer is worked out, so refused inputs show up in the list
    // too. With nothing in the accepted list every input is refused.
    bool ProcessDirInput(int inputId) override
    {
        offered.push_back(inputId);
        return std::find(accepted.begin(), accepted.end(), inputId) != accepted.end();
    }
    bool DClearSet(int index) override
    {
        cleared.push_back(index);
        return true;
    }
    void SetActBlend(float factor, int on) override
    {
        calls.push_back("blend " + std::to_string(factor) + " " + std::to_string(on));
    }
    void SwitchStateKeepPos(float factor, int index) override
    {
        calls.push_back("keeppos " + std::to_string(factor) + " " + std::to_string(index));
    }
};

// Keeps each leave as a pair of state index and flag. The tests below see flag 1 from
// OnReportLeave and flag 0 from SendSwitch.
class RecEvents : public IFSMEvent
{
public:
    std::vector<std::pair<int, int>> left;
    void FSMLeave(int stateIndex, int flag) override { left.emplace_back(stateIndex, flag); }
};

class RecSender : public MsgSendInterface
{
public:
    std::vector<std::pair<std::string, std::string>> sent;
    // The payload is copied by its length, not as a terminated string, so zero bytes inside a
    // binary number survive and an empty buffer gives "".
    void SendToServer(const char* name, xmem* buffer) override
    {
        sent.emplace_back(name, std::string(buffer->getBuf(), buffer->size()));
    }
};

// The series range includes its lower end and excludes its upper one, and -1 means no upper end:
// with 2 and 5, a series of 4 passes and 5 fails. The Minus calls are only recorded, so a counter
// changes only when a test sets it.
class Counters : public userdtmgrinterface
{
public:
    int series = 0, scatter = 0, energy = 0;
    std::vector<std::string> calls;
    bool CheckSeriesScope(int min, int max) override { return series >= min && (max == -1 || series < max); }
    bool CheckScatterNum(int n) override { return scatter >= n; }
    bool CheckEnergy(int n) override { return energy >= n; }
    void MinusScatter(int n) override { calls.push_back("scatter " + std::to_string(n)); }
    void MinusSeries(int n) override { calls.push_back("series " + std::to_string(n)); }
};

// Kept at file level so that the key handler can reach it without capturing the fixture. SetUp
// empties it, since it outlives each test.
std::vector<std::string> g_forbidden;

// Sets up an NPC body with a recording machine of role 2 and connects the partners by pointer. No
// action item and no owner are attached here, so tests can first check what happens without them
// and then add them.
class FsmFlow : public FsmTree
{
protected:
    void SetUp() override
    {
        FsmTree::SetUp();
        // The window clock is a static shared by the whole program, so its value is kept here and
        // put back in TearDown. The fixed 50000 lets the timing tests expect exact numbers.
        savedTime = Window::CURTIME;
        Window::CURTIME = 50000;
        body = item(windowA.get(), "body", "var ran = 0;\nvoid AfterBuff() { ran = ran + 1; }\n", 2);
        fsm = new RecFsm();
        fsm->setName("fsm");
        fsm->setParent(body, nullptr);
        fsm->SetRoleId(2);
        fsm->SetAI(&events, nullptr);
        fsm->SetMsgSender(&sender);
        fsm->SetUserDt(&counters);
        // Scripts on the body reach the machine through this variable. TearDown sets it to null
        // before the tree goes down, so the body no longer refers to its own child when garbage is
        // collected.
        body->setVar("fsm", static_cast<script::ScriptObject*>(fsm));
        // The -1 shows that no state was ever passed, and the second variable counts the calls, so
        // a repeated call with the same state can also be noticed.
        windowA->lml("var zhang = -1;\nvar zhangs = 0;\nvoid SetZhangCD(s) { zhang = s; zhangs = zhangs + 1; }\n");
        g_forbidden.clear();
        gameinput::SetForbidKeyHandler([](Item* user, int key, int mode)
                                       { g_forbidden.push_back(std::string(user->getName()) + " " + std::to_string(key) + " " + std::to_string(mode)); });
    }
    void TearDown() override
    {
        gameinput::SetForbidKeyHandler(nullptr);
        body->setVar("fsm", static_cast<script::ScriptObject*>(nullptr));
        Window::CURTIME = savedTime;
        FsmTree::TearDown();
    }
    // Runs gml on the body; the value of `r` afterwards.
    VREF Run(const std::string& code)
    {
        // The result variable is declared anew as null in front of the code, so a value left by an
        // earlier run cannot be taken for this one's.
        body->lml(("var r = null;\n" + code).c_str());
        return body->getVar("r");
    }
    long RunLong(const std::string& code)
    {
        // The -999 stands for a result that stayed null. No case expects it, so a script that
        // assigned nothing fails its comparison instead of passing as 0.
        VREF v = Run(code);
        return v ? v->to_long() : -999;
    }
    // What a call answers: "err", "ok" or the value's text.
    std::string Answer(const char* method, const script::ARGS& args)
    {
        // Calls the method directly, not through gml, because the tests must tell an error from a
        // call that succeeds without a value. The order of the checks matters: the value is read
        // only after the call is known to have run, without error, and to hold one.
        const script::CFUNRESULT r = fsm->fun(method, args);
        if (!r.IsCall())
            return "norun";
        if (r.isError())
            return "err";
        if (!r.hasValue())
            return "ok";
        return std::string(static_cast<const char*>(r.value()->to_string()));
    }
    // The owner's row: role 2's "rolescp" row with column 5 set.
    void BindOwner(int32_t column5)
    {
        // The new column value goes into the row held by the fixture's owner member. A failed
        // assertion here leaves only this helper, and the owner is then not set on the machine.
        int32_t key = 2;
        owner.usersvp.Open(fsmfixture::kServerDb, "rolescp", 0, &key, 0);
        ASSERT_TRUE(owner.usersvp.IsReady());
        ASSERT_TRUE(owner.usersvp.SetInt(5, column5));
        fsm->SetUserOwner(&owner);
    }

    int64_t savedTime = 0;
    Item* body = nullptr;
    RecFsm* fsm = nullptr;
    RecEvents events;
    RecSender sender;
    Counters counters;
    ShareDt owner;
};

// Empty entries in a state list are skipped and not read as 0: ";;;" answers 0 although the
// machine stands at state 0, while "3;;0" answers 1 because 0 is written out.
TEST_F(FsmFlow, StateAndConditionQueriesAnswerIntegers)
{
    // The machine stands at index 0 before any switch.
    const struct
    {
        const char* code;
        long expected;
    } cases[] = {
        {"r = fsm.IsStateOr(\"3;;7\");", 0},
        {"r = fsm.IsStateOr(\"3;;0\");", 1},
        {"r = fsm.IsStateOr(\";;;\");", 0},
        {"r = fsm.IsConditionOr();", 0},
        {"r = fsm.IsConditionOr(5);", 0},
        {"r = fsm.ClearSetGroup(5, \"none\", 1);", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RunLong(c.code), c.expected) << c.code;
    EXPECT_TRUE(fsm->SkillKeys().empty());
    EXPECT_TRUE(fsm->offered.empty()) << "a key text without a number offers nothing";
    // The list is a required argument, so a call without it is an error and not an answer of 0.
    EXPECT_EQ(Answer("IsStateOr", script::ARGS()), "err");
}

// Three failures are told apart by their effects. With too few values or an empty queue the brain
// hears nothing. With a queue of 5 and 7 while the machine stands at 0, the brain is told of state
// 5 first and the call fails afterwards, leaving the queue whole.
TEST_F(FsmFlow, AReportedLeaveOfAStateNotCurrentTellsTheBrainAndAnswersAnError)
{
    EXPECT_EQ(Answer("OnReportLeave", script::ARGS(5L, 6L)), "err") << "three values needed";
    // The argument list is built from two values here, and the third has to be added separately.
    script::ARGS leave(5L, 6L);
    leave.add(0L);
    EXPECT_EQ(Answer("OnReportLeave", leave), "err") << "empty queue";
    EXPECT_TRUE(events.left.empty());
    EXPECT_FALSE(fsmfixture::tracesWith("状态序列已经是空的了!").empty());
    fsm->Queue() = {5, 7};
    EXPECT_EQ(Answer("OnReportLeave", leave), "err");
    EXPECT_EQ(events.left, (std::vector<std::pair<int, int>>{{5, 1}})) << "told before the test";
    EXPECT_EQ(fsm->Queue(), (std::vector<int32_t>{5, 7})) << "nothing removed";
    EXPECT_FALSE(fsmfixture::tracesWith("当前状态序号不对!").empty());
}

// The queue's front, 0, equals the current index, so it is removed and 7 remains. The first skill
// key, 12, is then offered. The accepted list is empty, so 12 is refused, yet it leaves the key
// list all the same and 13 is kept for later.
TEST_F(FsmFlow, AReportedLeaveOfTheCurrentStateOffersTheNextSkillKey)
{
    fsm->Queue() = {0, 7};
    fsm->SkillKeys() = {12, 13};
    script::ARGS leave(0L, 9L);
    leave.add(0L);
    EXPECT_EQ(Answer("OnReportLeave", leave), "ok");
    EXPECT_EQ(fsm->Queue(), (std::vector<int32_t>{7}));
    EXPECT_EQ(fsm->offered, (std::vector<int>{12}));
    EXPECT_EQ(fsm->SkillKeys(), (std::vector<int32_t>{13})) << "a refused key is dropped";
    EXPECT_EQ(fsm->GetStateValueC(), 2) << "the origin is the machine's own until it enters";
    EXPECT_EQ(fsm->RequestedOrigin(), 0) << "a reported leave";
}

// Each round offers only the first key, 12, and differs in acceptance and in the last argument.
// Accepted with 1, the keys are emptied and the group becomes -1. Refused with 1, key 12 is
// dropped and group 5 stays. Accepted with 0, both keys and group 6 stay.
TEST_F(FsmFlow, ClearSetGroupAcceptedEmptiesTheKeysAndRefusedDropsTheFirst)
{
    fsm->accepted = {12};
    EXPECT_EQ(RunLong("r = fsm.ClearSetGroup(5, \"12,13\", 1);"), 1);
    EXPECT_TRUE(fsm->SkillKeys().empty());
    EXPECT_EQ(fsm->SkillGroup(), -1);
    // The text of the group is kept as it was given even though the key list made from it is now
    // empty.
    EXPECT_EQ(fsm->SetGroup(), "12,13");

    fsm->accepted.clear();
    EXPECT_EQ(RunLong("r = fsm.ClearSetGroup(5, \"12,13\", 1);"), 0);
    EXPECT_EQ(fsm->SkillKeys(), (std::vector<int32_t>{13}));
    EXPECT_EQ(fsm->SkillGroup(), 5);

    fsm->accepted = {12};
    EXPECT_EQ(RunLong("r = fsm.ClearSetGroup(6, \"12,13\", 0);"), 1);
    EXPECT_EQ(fsm->SkillKeys(), (std::vector<int32_t>{12, 13})) << "flag 0 keeps the keys";
    EXPECT_EQ(fsm->SkillGroup(), 6);
}

// The values after the process index are taken in pairs, one command for each pair. In the first
// call 10 and 20 become "10,1,20,0", and the single 30 left over adds nothing. In the second, 1,2
// and 3,4 give two commands joined in one text.
TEST_F(FsmFlow, SetEmitterTypeBuildsOneOrTwoCommandsAndReplacesAKnownProcess)
{
    Run("fsm.SetEmitterType(4, 10, 20, 30);\nfsm.SetEmitterType(5, 1, 2, 3, 4);");
    ASSERT_EQ(fsm->EnterListB().Size(), 2u);
    EXPECT_EQ(*fsm->EnterListB().Find(4), "StartEmitter|5|10,1,20,0|BodyMs;");
    EXPECT_EQ(*fsm->EnterListB().Find(5), "StartEmitter|5|1,1,2,0|BodyMs;StartEmitter|5|3,1,4,0|BodyMs;");
    // Process 8 is put in list A beforehand, so the next call has to find it there and replace
    // "old" rather than add an entry to list B.
    fsm->EnterListA().Add(8, "old");
    Run("fsm.SetEmitterType(8, 7, 9);");
    EXPECT_EQ(*fsm->EnterListA().Find(8), "StartEmitter|5|7,1,9,0|BodyMs;");
    EXPECT_EQ(fsm->EnterListB().Size(), 2u) << "a process of list A is not added to B";
}

// One script runs all the calls, and each leaves its mark in a different list. InputStateVector
// switches to its first value, 4, queues 5 and 6, and blocks input. SetTmMulti passes its second
// argument on when there are two, but with three arguments the recorded switch is 0 although the
// second is 1.
TEST_F(FsmFlow, InputsTimeFactorsAndTurnsReachTheMachine)
{
    Run("fsm.InputStateVector(4, 5, 6);\nfsm.SetTmMulti(0.5);\nfsm.SetTmMulti(0.25, 1);\n"
        "fsm.SetTmMulti(2.0, 1, 9);\nfsm.DClearSet(8);\nfsm.Acceptinput(15);\nfsm.AutoTurn(0.5, 12);");
    EXPECT_TRUE(fsm->InputBlocked());
    EXPECT_EQ(fsm->switches, (std::vector<int>{4}));
    EXPECT_EQ(fsm->Queue(), (std::vector<int32_t>{5, 6}));
    EXPECT_EQ(fsm->calls, (std::vector<std::string>{"blend 0.500000 0", "blend 0.250000 1", "blend 2.000000 0",
                                                    "keeppos 0.500000 12"}));
    EXPECT_EQ(fsm->cleared, (std::vector<int>{8}));
    EXPECT_EQ(fsm->offered, (std::vector<int>{15}));
    // AutoTurn and SetBlendDuration need two arguments, so one alone is refused before anything is
    // recorded.
    EXPECT_EQ(Answer("AutoTurn", script::ARGS(1L)), "err");
    EXPECT_EQ(Answer("SetBlendDuration", script::ARGS(1L)), "err");
    EXPECT_EQ(Answer("ClearSet", script::ARGS(0L)), "err") << "state 0 is refused";
}

// This machine has no running state, because its switches are only recorded, and no position
// manager was given to it. The two groups differ on purpose: pausing, resetting and SetMRoate
// report an error, while EndStateRote and StateEnd succeed without doing anything.
TEST_F(FsmFlow, PausingNeedsARunningStateAndTurningNeedsThePositionManager)
{
    EXPECT_EQ(Answer("PauseCurState", script::ARGS()), "err");
    EXPECT_EQ(Answer("ResetCurState", script::ARGS()), "err");
    EXPECT_EQ(Answer("SetMRoate", script::ARGS(90L)), "err");
    EXPECT_EQ(Answer("EndStateRote", script::ARGS(1L)), "ok") << "nothing to turn: nothing happens";
    EXPECT_EQ(Answer("StateEnd", script::ARGS()), "ok");
}

// The action manager's blend duration, as the machine reads it.
TEST_F(FsmFlow, GetActBlendIsZeroWithoutAnActionItemAndItsValueWithOne)
{
    EXPECT_DOUBLE_EQ(Run("r = fsm.GetActBlend();")->to_double(), 0.0);
    // A scripted item plays the action manager: one method returns a fixed duration, and the other
    // stores both arguments so the test can read back what the machine passed on.
    Item* action = item(body, "Action", "var a = 0;\nvar b = 0;\nvoid GetActBlendDu() { return 0.25; }\n"
                                        "void SetActBlendDu(x, y) { a = x; b = y; }\n");
    fsm->SetActionItem(action);
    EXPECT_DOUBLE_EQ(Run("r = fsm.GetActBlend();")->to_double(), 0.25);
    Run("fsm.SetBlendDuration(300, \"x\");");
    EXPECT_EQ(action->getVar("a")->to_long(), 300);
    EXPECT_STREQ(action->getVar("b")->to_string(), "x") << "passed on unchanged";
}

TEST_F(FsmFlow, CoolDownsComeFromTheOwnersScriptAndHoldTheState)
{
    // Neither call can work yet: the time comes from a script chosen with the help of the owner's
    // row, and CDStateUse has stored no entry for state 12.
    EXPECT_EQ(Answer("GetStateCDTime", script::ARGS(12L)), "err") << "no owner";
    EXPECT_EQ(Answer("CDStateUse", script::ARGS(12L)), "err") << "no owner, no entry";
    EXPECT_TRUE(fsm->switches.empty());

    // Column 5 = 103: the script of state 12 is GetTiming312.
    BindOwner(103);
    fsm->lml("void GetTiming312() { return 2000; }\nvoid GetTiming314() { }\n");
    EXPECT_EQ(RunLong("r = fsm.GetStateCDTime(12);"), 2000);
    EXPECT_EQ(RunLong("r = fsm.GetStateCDTime(14);"), 0) << "a script without a value";
    // The first use, at 50000, switches, stores the 2000 as this state's cool-down and tells the
    // window which state was used.
    EXPECT_EQ(Answer("CDStateUse", script::ARGS(12L)), "ok");
    EXPECT_EQ(fsm->switches, (std::vector<int>{12}));
    EXPECT_EQ(windowA->getVar("zhang")->to_long(), 12);
    // The clock now reads 51999, one millisecond short of 50000 + 2000. The call still answers
    // "ok", so only the unchanged switch and window counts show that it was held back.
    Window::CURTIME += 1999;
    EXPECT_EQ(Answer("CDStateUse", script::ARGS(12L)), "ok");
    EXPECT_EQ(fsm->switches.size(), 1u) << "inside the cool-down nothing happens";
    EXPECT_EQ(windowA->getVar("zhangs")->to_long(), 1);
    // At 52000 exactly 2000 have passed, and the state is usable again, so the end of the
    // cool-down counts as over.
    Window::CURTIME += 1;
    // The script now returns 10, to show whether the time is read again. The use at 52000 is
    // followed by one at 53000: with 10 it would switch, but the stored 2000 still holds it back.
    fsm->lml("void GetTiming312() { return 10; }\n");
    EXPECT_EQ(Answer("CDStateUse", script::ARGS(12L)), "ok");
    EXPECT_EQ(fsm->switches.size(), 2u);
    Window::CURTIME += 1000;
    EXPECT_EQ(Answer("CDStateUse", script::ARGS(12L)), "ok");
    EXPECT_EQ(fsm->switches.size(), 2u) << "the cool-down was fixed at the first use";

    // State 14's script gives no value, which counts as a cool-down of 0, so three uses at the
    // same clock time all switch.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Answer("CDStateUse", script::ARGS(14L)), "ok");
    EXPECT_EQ(fsm->switches, (std::vector<int>{12, 12, 14, 14, 14})) << "no cool-down value: usable every time";
    fsm->SetUserOwner(nullptr);
    // State 14 got its entry while the owner was set, so it works without one. State 15 was never
    // used, and its entry cannot be made now.
    EXPECT_EQ(Answer("CDStateUse", script::ARGS(14L)), "ok") << "an entry needs no owner";
    EXPECT_EQ(Answer("CDStateUse", script::ARGS(15L)), "err");
}

// The script's number is multiplied by 1000 and stored with the window time of the call, so 3
// becomes 3000 at 50000.
TEST_F(FsmFlow, TheTimingSlotIsTheScriptsSecondsFromNow)
{
    fsm->lml("void GetTiming() { return 3; }\n");
    Run("fsm.GetTiming();");
    EXPECT_EQ(fsm->TimingSlot(), 3000);
    EXPECT_EQ(fsm->TimingTime(), 50000);
    fsm->lml("void GetTiming() { }\n");
    Run("fsm.GetTiming();");
    // Each further call multiplies what is already in the slot: 3000 becomes 3000000, and the next
    // step, 3000000000, is beyond the 32-bit maximum of 2147483647, so the slot stops there.
    EXPECT_EQ(fsm->TimingSlot(), 3000000) << "without a value the slot is kept, and multiplied again";
    Run("fsm.GetTiming();");
    EXPECT_EQ(fsm->TimingSlot(), INT32_MAX) << "held at the end of the range";
    Run("fsm.TermTiming();");
    EXPECT_EQ(fsm->TimingSlot(), 0);
}

// The arguments are pairs of buff id and state, then a fallback state and an optional script. With
// only buff 11 present, the third case passes over 10 and takes 21 from the second pair. The
// script belongs to the fallback: it runs in the second case and not in the fourth, where a pair
// matched.
TEST_F(FsmFlow, CheckBuffActTakesTheFirstBuffTheBodyHasElseTheFallback)
{
    const struct
    {
        const char* code;
        std::vector<int> switches;
        long ran;
    } cases[] = {
        {"fsm.CheckBuffAct(10, 20, 30);", {30}, 0},
        {"fsm.CheckBuffAct(10, 20, 30, \"AfterBuff();\");", {30}, 1},
        {"fsm.CheckBuffAct(10, 20, 11, 21, 30);", {21}, 0},
        {"fsm.CheckBuffAct(11, 21, 30, \"AfterBuff();\");", {21}, 0},
    };
    // Without "buff" every pair fails.
    Run(cases[0].code);
    EXPECT_EQ(fsm->switches, std::vector<int>{30});
    // From here the body has a "buff" item that knows only id 11, so the same first case is run
    // again and must still fall back to 30.
    item(body, "buff", "void get(id) { return id == 11 ? 1 : 0; }\n");
    for (const auto& c : cases)
    {
        // Both the recorded switches and the script counter are reset for each case, so that no
        // result is carried into the next one.
        fsm->switches.clear();
        body->setVar("ran", VREF(new script::LongObject(0)));
        Run(c.code);
        EXPECT_EQ(fsm->switches, c.switches) << c.code;
        EXPECT_EQ(body->getVar("ran")->to_long(), c.ran) << c.code;
    }
    EXPECT_EQ(Answer("CheckBuffAct", script::ARGS(10L, 20L)), "err");
}

// A check takes the amount needed, the state for enough and the state for too little: energy 5
// against 5 gives 1, and 4 gives 2. The scope check takes two bounds instead, and a series of 5 in
// 2 to 5 already gives the second state.
TEST_F(FsmFlow, CountersChooseTheStateOrRunTheScript)
{
    const struct
    {
        int energy, series, scatter;
        const char* code;
        long expected;
    } cases[] = {
        {5, 0, 0, "r = fsm.CheckEnergy(5, 1, 2);", 1},
        {4, 0, 0, "r = fsm.CheckEnergy(5, 1, 2);", 2},
        {0, 3, 0, "r = fsm.CheckSeriesNum(3, 1, 2);", 1},
        {0, 0, 2, "r = fsm.CheckScatterNum(3, 1, 2);", 2},
        {0, 4, 0, "r = fsm.CheckSeriesScope(2, 5, 7, 8);", 7},
        {0, 5, 0, "r = fsm.CheckSeriesScope(2, 5, 7, 8);", 8},
        {0, 9, 0, "r = fsm.CheckSeriesScope(2, -1, 7, 8);", 7},
        // No state to choose: the script's value, or the chosen state.
        {0, 9, 0, "r = fsm.CheckSeriesScope(2, -1, -1, 8, \"return 42;\");", 42},
        {0, 9, 0, "r = fsm.CheckSeriesScope(2, -1, -1, 8, \"x\");", -1},
        {0, 9, 0, "r = fsm.CheckSeriesScope(2, -1, -1, 8, \"var y = 1;\");", 0},
    };
    for (const auto& c : cases)
    {
        counters.energy = c.energy;
        counters.series = c.series;
        counters.scatter = c.scatter;
        EXPECT_EQ(RunLong(c.code), c.expected) << c.code;
    }
    counters.energy = 5;
    // Energy 5 meets the needed 5, so the first of the two scripts is the one that must run.
    Run("var hit = 0;\nfsm.CheckEnergy(5, 1, 2, \"hit = 1;\", \"hit = 2;\");");
    EXPECT_EQ(fsm->getVar("hit")->to_long(), 1) << "the script runs on the machine";
    // EnergyCostCheck works the other way round from a plain check: it switches when the energy is
    // short. With 1 against 3 it goes to state 40, and with 3 against 3 it does nothing, so 41 is
    // never recorded.
    counters.energy = 1;
    EXPECT_EQ(Answer("EnergyCostCheck", script::ARGS(3L, 40L)), "ok");
    EXPECT_EQ(fsm->switches, std::vector<int>{40});
    counters.energy = 3;
    EXPECT_EQ(Answer("EnergyCostCheck", script::ARGS(3L, 41L)), "ok");
    EXPECT_EQ(fsm->switches, std::vector<int>{40}) << "enough energy changes nothing";
    Run("fsm.MinusScatter(2);\nfsm.MinusSeries(3);");
    EXPECT_EQ(counters.calls, (std::vector<std::string>{"scatter 2", "series 3"}));

    // Without user data the checks cannot give an answer and report an error, while MinusScatter
    // has nothing to reduce and still succeeds.
    fsm->SetUserDt(nullptr);
    for (const char* m : {"CheckEnergy", "CheckSeriesNum", "CheckScatterNum"})
        EXPECT_EQ(Answer(m, script::ARGS(5L, 1L)), "err") << m;
    // Four values are a complete call, as the cases above show, so the error comes from the
    // missing user data and not from the argument count.
    script::ARGS four(1L, 2L);
    four.add(3L);
    four.add(4L);
    EXPECT_EQ(Answer("CheckSeriesScope", four), "err");
    EXPECT_EQ(Answer("MinusScatter", script::ARGS(1L)), "ok");
}

// The first argument is the mode and the rest are keys, whereas the recorded text has the key
// before the mode. Modes 3 and 2 need no key and pass 0. Mode 0 makes one call for each key, here
// 5 and 6. Mode 9 records nothing, and CancleBlock gives key 0 with mode 2.
TEST_F(FsmFlow, FunctionKeysAreBlockedOnTheBodysKeyboardInput)
{
    EXPECT_EQ(Answer("CancleBlock", script::ARGS()), "err") << "no IFKEY";
    EXPECT_EQ(Answer("AddBlockKey", script::ARGS(3L)), "err");
    // The item only has to exist under this name. Once it does, the remaining error for mode 1 can
    // only come from the missing key.
    item(body, "IFKEY");
    EXPECT_EQ(Answer("AddBlockKey", script::ARGS(1L)), "err") << "mode 1 needs its key";
    Run("fsm.AddBlockKey(3);\nfsm.AddBlockKey(2);\nfsm.AddBlockKey(1, 4);\nfsm.AddBlockKey(0, 5, 6);\n"
        "fsm.AddBlockKey(9, 1);\nfsm.CancleBlock();");
    EXPECT_EQ(g_forbidden,
              (std::vector<std::string>{"IFKEY 0 3", "IFKEY 0 2", "IFKEY 4 1", "IFKEY 5 0", "IFKEY 6 0", "IFKEY 0 2"}));
}

TEST_F(FsmFlow, RequestsToTheServerCarryTheirPayloads)
{
    // Both requests consist of a name alone, so the recorded payload is empty.
    Run("fsm.TosSetSeries2Top();\nfsm.TosSetScatter2Top();");
    ASSERT_EQ(sender.sent.size(), 2u);
    EXPECT_EQ(sender.sent[0], (std::pair<std::string, std::string>{"_tosAddSeries2Top", ""}));
    EXPECT_EQ(sender.sent[1], (std::pair<std::string, std::string>{"_tosAddScatter2Top", ""}));
    // The machine's last request (none yet, 0) is its current index.
    EXPECT_EQ(Answer("SendSwitch", script::ARGS(7L)), "err");
    EXPECT_EQ(sender.sent.size(), 2u) << "nothing sent";
    EXPECT_TRUE(events.left.empty());
    // A machine without a sender drops the request silently, and the count stays at 2.
    fsm->SetMsgSender(nullptr);
    Run("fsm.TosSetSeries2Top();");
    EXPECT_EQ(sender.sent.size(), 2u);
}
} // namespace

namespace
{
// The same methods on a machine that switches for real over the role's
// "statedef" rows (1, 5, 7, 8 ...), an NPC body's.
class FsmFlowReal : public FsmTree
{
protected:
    // Takes the body as an argument because each test here builds its own character. As in the
    // other fixture, -999 means the script left no value.
    long RunLong(Item* body, const std::string& code)
    {
        body->lml(("var r = null;\n" + code).c_str());
        VREF v = body->getVar("r");
        return v ? v->to_long() : -999;
    }
};

// ClearSet really moves the machine here, so the same query changes its answer from 0 to 1 once
// state 7 is entered. Refused switches, to 0 or to a state without a row, must leave 7 in place,
// and the condition queries then rely on that.
TEST_F(FsmFlowReal, StateAndConditionQueriesFollowTheSwitchesClearSetAnswers)
{
    Character c = character(2, 2);
    c.body->setVar("fsm", static_cast<script::ScriptObject*>(c.fsm));
    EXPECT_EQ(RunLong(c.body, "r = fsm.IsStateOr(\"3;;7\");"), 0);
    ASSERT_FALSE(c.fsm->fun("ClearSet", script::ARGS(7L)).isError());
    EXPECT_EQ(c.fsm->CurIndex(), 7);
    EXPECT_EQ(RunLong(c.body, "r = fsm.IsStateOr(\"3;;7\");"), 1);
    EXPECT_TRUE(c.fsm->fun("ClearSet", script::ARGS(0L)).isError()) << "state 0";
    EXPECT_TRUE(c.fsm->fun("ClearSet", script::ARGS(4242L)).isError()) << "no statedef row";
    EXPECT_EQ(c.fsm->CurIndex(), 7);
    // "statecondition" rows: 40 and 41 of state 7, 50 of state 5.
    EXPECT_EQ(RunLong(c.body, "r = fsm.IsConditionOr(41);"), 1);
    EXPECT_EQ(RunLong(c.body, "r = fsm.IsConditionOr(50);"), 0);
    ASSERT_FALSE(c.fsm->fun("ClearSet", script::ARGS(5L)).isError());
    EXPECT_EQ(RunLong(c.body, "r = fsm.IsConditionOr(50);"), 1);
    EXPECT_EQ(RunLong(c.body, "r = fsm.IsConditionOr(40);"), 0);
    // Drops the body's reference to its child before the teardown, which this fixture does not do
    // by itself.
    c.body->setVar("fsm", static_cast<script::ScriptObject*>(nullptr));
}

TEST_F(FsmFlowReal, SendSwitchRightAfterASwitchToTheCurrentStateSendsNothing)
{
    Character c = character(2, 2);
    // The sender and events are locals that end before the fixture's TearDown, so the machine must
    // let go of them at the end of the test or it would keep pointers to dead objects.
    RecSender sender;
    RecEvents events;
    c.fsm->SetMsgSender(&sender);
    c.fsm->SetAI(&events, nullptr);
    ASSERT_TRUE(c.fsm->SwitchState(5));
    // A switch may send messages of its own, so the list is emptied to leave only what SendSwitch
    // adds.
    sender.sent.clear();
    EXPECT_TRUE(c.fsm->fun("SendSwitch", script::ARGS(8L)).isError());
    EXPECT_TRUE(sender.sent.empty());
    // A request for a row whose class makes no state is taken but not
    // followed: the last request and the current index differ.
    c.fsm->SwitchState(17);
    ASSERT_EQ(c.fsm->LastRequest(), 17);
    ASSERT_NE(c.fsm->CurIndex(), 17);
    events.left.clear();
    sender.sent.clear();
    EXPECT_FALSE(c.fsm->fun("SendSwitch", script::ARGS(8L)).isError());
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.sent[0].first, "_tosSwitchState");
    // The length is given because the text holds zero bytes and would otherwise end after the
    // first one. It is the number 8 as four bytes, lowest first.
    EXPECT_EQ(sender.sent[0].second, std::string("\x08\x00\x00\x00", 4));
    // The brain is told about 8, the state passed to SendSwitch, and not about the current index.
    EXPECT_EQ(events.left, (std::vector<std::pair<int, int>>{{8, 0}}));
    c.fsm->SetMsgSender(nullptr);
    c.fsm->SetAI(nullptr, nullptr);
}

// The combined classes whose parts both run the base switch-away ask the
// server for the switch twice; one that runs it once asks once.
TEST_F(FsmFlowReal, LeavingACombinedStateAsksForTheSwitchOncePerBaseStep)
{
    // The second number is how many times leaving the state must send the request. State 5 is in
    // the list as a plain state for comparison, with one.
    struct Case
    {
        int32_t state;
        size_t sends;
    } cases[] = {{106, 2}, {107, 1}, {113, 2}, {5, 1}};
    for (const Case& k : cases)
    {
        // Every case gets a fresh character, so no state or request left by the previous one can
        // change the count.
        Character c = character(2, 2);
        RecSender sender;
        RecEvents events;
        c.fsm->SetMsgSender(&sender);
        c.fsm->SetAI(&events, nullptr);
        ASSERT_TRUE(c.fsm->SwitchState(k.state));
        ASSERT_NE(c.fsm->GetCurState(), nullptr) << k.state;
        // Entering the state may already have sent something. Clearing here limits the count to
        // what the switch to 7 causes.
        sender.sent.clear();
        ASSERT_TRUE(c.fsm->SwitchState(7));
        std::string payload(4, '\0');
        // The expected payload is the number of the state being left, copied as four raw bytes,
        // and not the 7 that is being entered.
        std::memcpy(payload.data(), &k.state, 4);
        // Only messages equal in both name and payload are counted, so other requests sent during
        // the switch do not disturb the result. The brain's events are compared in full, one for
        // each request.
        EXPECT_EQ(std::count(sender.sent.begin(), sender.sent.end(),
                             std::pair<std::string, std::string>{"_tosSwitchState", payload}),
                  std::ptrdiff_t(k.sends))
            << k.state;
        EXPECT_EQ(events.left.size(), k.sends) << k.state;
        // The recorders end with this round of the loop, while the character stays in the tree
        // until the teardown, so they are detached here each time.
        c.fsm->SetMsgSender(nullptr);
        c.fsm->SetAI(nullptr, nullptr);
    }
}
} // namespace
