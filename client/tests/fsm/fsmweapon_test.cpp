// The state machine's long-range weapon: the shot gap over a fake clock,
// the scripts a shot asks, the frame's gap timer, and what the missile
// emitter "BodyMs" and the model receive, the records of a shot read
// through their handles while the call lasts.
#include <cstdio>
#include <string>
#include <vector>

#include "attackboxdata.h"
#include "camera/cammatrix.h"
#include "emitterscale.h"
#include "fsmfixture.h"
#include "gamelib/action/ksaction.h"
#include "gamestatic/gamestatic3d.h"
#include "lm3dconvert.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "window.h"

namespace
{
using fsmfixture::FsmTree;

// Strings are quoted, so the text "20" and the number 20 stay apart in a log. Decimals are cut to
// four significant digits, which lets a normalized direction be compared as text.
std::string textOfValue(script::ScriptObject* v)
{
    if (!v)
        return "null";
    char text[96];
    switch (v->valueKind())
    {
    case script::ValueKind::Long:
        return std::to_string(v->to_long());
    case script::ValueKind::Double:
        std::snprintf(text, sizeof text, "%.4g", v->to_double());
        return text;
    case script::ValueKind::String:
        return std::string("\"") + static_cast<const char*>(v->to_string().str()) + "\"";
    default:
        break;
    }
    D3DVECTOR p{0, 0, 0};
    // Tried only after the plain kinds have been ruled out. A value that does not convert to a
    // vector is written as "?" and does not stop the test.
    if (_FromScriptObject(v, p))
    {
        std::snprintf(text, sizeof text, "(%.4g %.4g %.4g)", double(p.x), double(p.y), double(p.z));
        return text;
    }
    return "?";
}

// The missile emitter: logs its calls; a shot's two records are copied
// through their handles during the call.
class TestMs : public Item
{
public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        for (const char* name : {"EnableTrack", "DisableTrack", "SetTrackEmit", "PulseEmitter"})
            if (id == script::idOf(name))
            {
                std::string call = std::string(name) + "(";
                // Only the first four values of a pulse are written. The others hold two handles,
                // whose numbers a test cannot know beforehand; they are kept apart below.
                const int shown = id == script::idOf("PulseEmitter") ? 4 : args.size();
                for (int i = 0; i < shown; ++i)
                    call += (i ? "," : "") + textOfValue(args[i]);
                calls.push_back(call + ")");
                if (id == script::idOf("PulseEmitter") && args.size() == 8)
                {
                    // Behind the four logged values come the attack record's handle, two plain
                    // numbers and the scale record's handle, so positions 4 and 7 are handles and
                    // 5 and 6 are not.
                    tail = {args[5]->to_long(), args[6]->to_long()};
                    handles = {args[4]->to_long(), args[7]->to_long()};
                    auto& table = qfx::NativeObjectTable::instance();
                    // The record is copied by value, since its handle no longer resolves once the
                    // shot is over. If it does not resolve even now, nothing is added, and the
                    // size check in the test fails.
                    if (auto* r =
                            static_cast<AttackBoxData*>(table.find(handles[0], AttackBoxData::kHandleType)))
                        records.push_back(*r);
                    if (auto* s =
                            static_cast<EmitterScale*>(table.find(handles[1], EmitterScale::kHandleType)))
                        scales.push_back(*s);
                }
                return script::CFUN_OK;
            }
        return Item::script_callfunc(id, args, extra);
    }
    std::vector<std::string> calls;
    std::vector<AttackBoxData> records;
    std::vector<EmitterScale> scales;
    std::vector<long> handles, tail;
};

// The game UI root: keeps the gaps "SetShootGap" gets.
const char* kGameUi = "var gaps = \"\";\nvoid SetShootGap(g) { gaps = gaps + g + \";\"; }\n";

class FsmWeapon : public FsmTree
{
protected:
    // Builds a character of object type 1 with the emitter below its body. The body's script and
    // the UI root each append what they are told to a text, so a test reads both count and order.
    void SetUp() override
    {
        FsmTree::SetUp();
        c = character(1, 1, "var aims = \"\";\nvoid ChgAimShape(s) { aims = aims + s + \";\"; }\n");
        ms = new TestMs();
        ms->setName("BodyMs");
        ms->setParent(c.body, nullptr);
        ui = item(windowA.get(), "gameui", kGameUi);
        CGameStatic_3d::SetGameUI(ui);
        // The clock is static and is set anew for every test. It must not start at 0, because a
        // start time of 0 stands for "no shot yet".
        Window::CURTIME = 1000000;
        c.fsm->SetHitBoxes(&boxes);
    }
    // The UI pointer is static, so it is cleared before the items are torn down. The model is
    // deleted here as well, ahead of the base teardown.
    void TearDown() override
    {
        CGameStatic_3d::SetGameUI(nullptr);
        if (m_model)
            m_model->del();
        FsmTree::TearDown();
    }
    // Goes through the same entry as a script call, so the check of the argument count is tested
    // along with the method itself.
    script::CFUNRESULT call(const char* name, const script::ARGS& args = script::ARGS())
    {
        script::CLALLFUNEXDATA extra(name, nullptr);
        return c.fsm->script_callfunc(script::idOf(name), args, &extra);
    }
    // A shot's answer: its integer, -1 for CFUN_ERR.
    long shoot(long a, long b)
    {
        script::CFUNRESULT r = call("ShootKS", script::ARGS(a, b));
        // An error is turned into -1 and a success without a value into -2. The scripts in these
        // tests must therefore not answer -1 themselves.
        if (r.isError())
            return -1;
        return r.hasValue() ? r.value()->to_long() : -2;
    }
    // A model with a binding point whose fix and focus points are set.
    ksAction* model(const D3DXVECTOR3& fix, const D3DXVECTOR3& focus)
    {
        auto* m = new ksAction();
        m->setName("Model");
        m->setParent(c.body, nullptr);
        script::ARGS zero(0L, 0L);
        zero.add(0L);
        m->fun("SetFixOffset", zero);
        // Both matrices are changed through the object that the method returns; _41 to _43 hold
        // the position. The positions logged by the emitter later show that the model uses them.
        for (auto [name, at] : {std::pair{"GetFixMatrix", fix}, std::pair{"GetFocusMatrix", focus}})
        {
            script::CFUNRESULT r = m->fun(name, script::Argument());
            auto* matrix = r.hasValue() ? dynamic_cast<CamMatrix*>(r.value().get()) : nullptr;
            // An ASSERT cannot be used in a function that returns a value, so the failure is noted
            // here and the null pointer is skipped below.
            EXPECT_NE(matrix, nullptr) << name;
            if (matrix)
            {
                matrix->_41 = at.x;
                matrix->_42 = at.y;
                matrix->_43 = at.z;
            }
        }
        c.fsm->SetActionItem(m);
        m_model = m;
        return m;
    }
    // One frame of the machine at the window clock's time.
    void tick() { c.fsm->OnUpdate(0); }
    std::string var(Item* on, const char* name)
    {
        return fsmfixture::textOf(on->lml((std::string(name) + ";").c_str()));
    }

    Character c;
    TestMs* ms = nullptr;
    Item* ui = nullptr;
    fsmfixture::TestHitBody boxes;
    ksAction* m_model = nullptr;
};

// The gap changes by its step with each shot and stops at the limit. What is measured is the
// waiting time as a caller feels it, in steps of one millisecond.
TEST_F(FsmWeapon, AShrinkingGapWaitsLessEachShotUntilItsLimit)
{
    // Each shot as early as allowed: one millisecond before is too early.
    c.fsm->lml("function CanShoot(a, b) { return 1; }\nfunction ShootKSScp(a, b) { return a; }\n");
    // Gap and step alone are refused; the limit has to be given too.
    EXPECT_TRUE(call("SetTriggerTMParam", script::ARGS(500L, -100L)).isError());
    script::ARGS series(500L, -100L);
    series.add(200L);
    ASSERT_FALSE(call("SetTriggerTMParam", series).isError());
    std::vector<int> waits;
    for (int shot = 0; shot < 5; ++shot)
    {
        int waited = 0;
        // Each refused attempt moves the clock by 1, so the count is the gap itself. Setting the
        // series already starts the clock, which is why the first shot waits the full 500.
        while (shoot(7, 3) == -1)
        {
            ++waited;
            Window::CURTIME += 1;
            // Ends the test if the gap never opens, where the loop would otherwise run forever.
            ASSERT_LT(waited, 1000);
        }
        waits.push_back(waited);
    }
    EXPECT_EQ(waits, (std::vector<int>{500, 400, 300, 200, 200}));
    // The UI hears the next gap and not the one just waited for, so its list begins with 400 where
    // the waits begin with 500.
    EXPECT_EQ(var(ui, "gaps"), "400;300;200;200;200;");

    // A growing gap stops at its limit from below; a step of 0 keeps it.
    struct Case
    {
        long gap, step, limit;
        std::vector<int> remaining;
    };
    // Growing: 150, 200, and then 250 is held at 220. With step 0 the gap stays at 300 although
    // the limit of 100 is lower.
    for (const Case& k : {Case{100, 50, 220, {150, 200, 220, 220}}, Case{300, 0, 100, {300, 300, 300, 300}}})
    {
        script::ARGS args(k.gap, k.step);
        args.add(k.limit);
        call("SetTriggerTMParam", args);
        std::vector<int> seen;
        for (int shot = 0; shot < 4; ++shot)
        {
            // Longer than any gap in the table, so every shot is allowed and only the change of
            // the gap is looked at.
            Window::CURTIME += 1000;
            ASSERT_EQ(shoot(7, 3), 7);
            seen.push_back(c.fsm->Trigger().remaining);
        }
        EXPECT_EQ(seen, k.remaining) << k.step;
    }
}

TEST_F(FsmWeapon, TheScriptsDecideTheShotAndItsAnswer)
{
    // Without "CanShoot" the shot is taken and answers 0; the first shot of
    // a series does not advance the gap.
    c.fsm->Trigger().interval = 100;
    // -1 means that the gap has not been used yet. The first shot fills it with the interval of
    // 100 and does not apply the step.
    c.fsm->Trigger().remaining = -1;
    c.fsm->Trigger().step = -10;
    c.fsm->Trigger().limit = 50;
    EXPECT_EQ(shoot(7, 3), 0);
    EXPECT_EQ(c.fsm->Trigger().start, Window::CURTIME);
    EXPECT_EQ(c.fsm->Trigger().remaining, 100);
    // Not the first answer: the game UI is not told.
    EXPECT_EQ(var(ui, "gaps"), "");

    // "CanShoot" answering 0 refuses; the gap has advanced all the same and
    // the shot time stays.
    c.fsm->lml("function CanShoot(a, b) { return b - 3; }\nfunction ShootKSScp(a, b) { return a + b; }\n");
    const int64_t first = Window::CURTIME;
    Window::CURTIME += 100;
    EXPECT_EQ(shoot(7, 3), -1);
    // 100 plus the step of -10. The refusal came from the script, after the gap had already been
    // advanced.
    EXPECT_EQ(c.fsm->Trigger().remaining, 90);
    EXPECT_EQ(c.fsm->Trigger().start, first);
    // A nonzero answer runs "ShootKSScp", whose answer is the shot's.
    EXPECT_EQ(shoot(7, 4), 11);
    EXPECT_EQ(c.fsm->Trigger().start, Window::CURTIME);
    // Its answer equal to a tells the game UI the gap.
    c.fsm->lml("function ShootKSScp(a, b) { return a; }\n");
    // The gap has gone from 90 to 80 with the second shot, so 80 ms are just enough. The third
    // shot makes it 70, and that is what the UI is told.
    Window::CURTIME += 80;
    EXPECT_EQ(shoot(7, 4), 7);
    EXPECT_EQ(var(ui, "gaps"), "70;");
    EXPECT_TRUE(call("ShootKS", script::ARGS(7L)).isError());
}

// The timer needs three things: it is armed, a start time is set and the gap has passed. Whether
// the script is then called depends on the last digit of the user value, so 9 and 19 count but 18
// and 90 do not.
TEST_F(FsmWeapon, TheGapTimerTellsTheMachineOncePerArmingForKindsEndingInNine)
{
    c.fsm->lml("var over = 0;\nvoid GapTmOver() { over = over + 1; }\n");
    script::ARGS series(300L, 0L);
    series.add(300L);
    struct Case
    {
        int32_t kind;
        int calls;
    };
    for (const Case& k : {Case{19, 1}, Case{9, 1}, Case{18, 0}, Case{90, 0}})
    {
        c.fsm->lml("over = 0;\n");
        c.fsm->SetUserValue(k.kind);
        call("SetTriggerTMParam", series);
        call("SetGapOverFlag");
        // One millisecond short of the gap; the step below reaches exactly 300, which already
        // counts as over.
        Window::CURTIME += 299;
        tick();
        EXPECT_EQ(var(c.fsm, "over"), "0") << k.kind;
        Window::CURTIME += 1;
        tick();
        // The second frame at the same time shows that the call used up the arming.
        tick();
        EXPECT_EQ(var(c.fsm, "over"), std::to_string(k.calls)) << k.kind;
        // When the kind does not match, the flag stays set, so it is cleared by hand before the
        // next case.
        EXPECT_EQ(c.fsm->GapOver(), k.calls == 0) << k.kind;
        c.fsm->GapOver() = false;
    }
    // Not armed, or no shot yet: nothing.
    c.fsm->SetUserValue(19);
    c.fsm->lml("over = 0;\n");
    Window::CURTIME += 1000;
    tick();
    // Now the timer is armed, but a start of 0 means that no shot was made, so the frame passes
    // without a call.
    c.fsm->Trigger().start = 0;
    call("SetGapOverFlag");
    tick();
    EXPECT_EQ(var(c.fsm, "over"), "0");
    // A remaining of -1 takes the interval.
    c.fsm->Trigger() = {Window::CURTIME, 200, -1, 0, 0};
    // The flag is still set from the frame above, which did nothing. This time the start is valid,
    // and the gap ends after exactly 200 ms.
    Window::CURTIME += 200;
    tick();
    EXPECT_EQ(c.fsm->Trigger().remaining, 200);
    EXPECT_EQ(var(c.fsm, "over"), "1");
}

TEST_F(FsmWeapon, AShotPulsesTheEmitterAlongTheBindingPointWithTheAttackRecord)
{
    // An action item that is no model aims from the origin with no direction.
    EXPECT_FALSE(call("KSStartEmitter", script::ARGS(2L, 3L)).isError());
    EXPECT_EQ(ms->calls, std::vector<std::string>{"PulseEmitter((0 0 0),(0 0 0),2,3)"});
    ms->calls.clear();
    ms->records.clear();
    ms->scales.clear();
    // The shot starts at the focus point and flies away from the fix point: (1,2,7) minus (1,2,3)
    // is (0,0,4), which normalized is (0,0,1).
    model(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(1, 2, 7));
    ASSERT_TRUE(c.fsm->SwitchState(44));
    script::ARGS args(2L, 3L);
    // The third value is optional and sets only the speed of the scale record; the other three
    // factors stay at 1.
    args.add(1.5);
    EXPECT_FALSE(call("KSStartEmitter", args).isError());
    ASSERT_EQ(ms->calls, std::vector<std::string>{"PulseEmitter((1 2 7),(0 0 1),2,3)"});
    EXPECT_EQ(ms->tail, (std::vector<long>{0, 0}));
    ASSERT_EQ(ms->scales.size(), 1u);
    EXPECT_FLOAT_EQ(ms->scales[0].speed, 1.5f);
    EXPECT_FLOAT_EQ(ms->scales[0].lifetime, 1.0f);
    EXPECT_FLOAT_EQ(ms->scales[0].activations, 1.0f);
    EXPECT_FLOAT_EQ(ms->scales[0].retrigger, 1.0f);
    ASSERT_EQ(ms->records.size(), 1u);
    const AttackBoxData& r = ms->records[0];
    EXPECT_EQ(r.act, 44);
    EXPECT_EQ(r.partId, -1);
    EXPECT_EQ(r.kind, -1);
    EXPECT_EQ(r.mode, AttackBoxData::kModeProjectile);
    EXPECT_EQ(r.duration, 1);
    EXPECT_EQ(r.stateStart, 0);
    // The record holds 32 bits, so the expected value is cut from the 64-bit state time in the
    // same way.
    EXPECT_EQ(r.elapsed, int32_t(uint32_t(uint64_t(c.fsm->GetStateTime64()))));
    // The conditions of the state's attack rows ("stateattackdef" to
    // "attcond").
    EXPECT_EQ(r.conditions, (std::vector<int32_t>{501, 502}));
    // Neither record outlives the call.
    auto& table = qfx::NativeObjectTable::instance();
    EXPECT_EQ(table.find(ms->handles[0], AttackBoxData::kHandleType), nullptr);
    EXPECT_EQ(table.find(ms->handles[1], EmitterScale::kHandleType), nullptr);

    // A state without attack rows gives no conditions.
    ASSERT_TRUE(c.fsm->SwitchState(1));
    call("KSStartEmitter", script::ARGS(2L, 3L));
    ASSERT_EQ(ms->records.size(), 2u);
    EXPECT_TRUE(ms->records[1].conditions.empty());

    // Fewer than two values, no emitter, no model: refused.
    EXPECT_TRUE(call("KSStartEmitter", script::ARGS(2L)).isError());
    // The emitter is found by its name, so renaming it is enough to make it disappear for the
    // machine.
    ms->setName("Other");
    EXPECT_TRUE(call("KSStartEmitter", script::ARGS(2L, 3L)).isError());
    ms->setName("BodyMs");
    c.fsm->SetActionItem(nullptr);
    EXPECT_TRUE(call("KSStartEmitter", script::ARGS(2L, 3L)).isError());
    // The count is still that of the two accepted shots, so none of the refused calls got as far
    // as the emitter.
    EXPECT_EQ(ms->calls.size(), 2u);
}

TEST_F(FsmWeapon, TheTrackAndTheModelMethodsGoWhereTheyBelong)
{
    // The difference of the points is (3,0,4) with length 5, which gives the direction (0.6,0,0.8)
    // in the log.
    ksAction* m = model(D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(3, 1, 4));
    (void)m;
    EXPECT_FALSE(call("EnableTrack").isError());
    EXPECT_FALSE(call("EnableTrack", script::ARGS(2L, 5L)).isError());
    // Both track methods take at most two values, so this set of three is used to be refused by
    // each.
    script::ARGS three(1L, 2L);
    three.add(3L);
    EXPECT_TRUE(call("EnableTrack", three).isError());
    EXPECT_FALSE(call("SetTrackEmit", script::ARGS(4L, 6L)).isError());
    EXPECT_TRUE(call("SetTrackEmit", three).isError());
    EXPECT_FALSE(call("DisableTrack", script::ARGS(9L)).isError());
    // Without values the track is enabled with -1 and 0. Setting the track emitter passes its
    // values on and then enables the track with -1 and 0 too, hence five entries from four
    // accepted calls.
    EXPECT_EQ(ms->calls, (std::vector<std::string>{
                             "EnableTrack((3 1 4),(0.6 0 0.8),-1,0)", "EnableTrack((3 1 4),(0.6 0 0.8),2,5)",
                             "SetTrackEmit(4,6)", "EnableTrack(-1,0)", "DisableTrack(9)"}));
    ms->setName("Other");
    EXPECT_TRUE(call("EnableTrack").isError());
    EXPECT_TRUE(call("DisableTrack").isError());
    EXPECT_TRUE(call("SetTrackEmit", script::ARGS(4L, 6L)).isError());
}

TEST_F(FsmWeapon, TheAimShapeTogglesAndTheBodyHearsTheValueBefore)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(call("ChgAimShape").isError());
    EXPECT_EQ(c.fsm->AimShape(), 1);
    // A value sets the shape first; a negative one is ignored.
    call("ChgAimShape", script::ARGS(0L));
    call("ChgAimShape", script::ARGS(-4L));
    // Three toggles from 0 tell 0, 1, 0 and leave 1. Then 0 is set, told and toggled to 1; the
    // call with -4 sets nothing, tells that 1 and toggles back to 0.
    EXPECT_EQ(var(c.body, "aims"), "0;1;0;0;1;");
    EXPECT_EQ(c.fsm->AimShape(), 0);
}

TEST_F(FsmWeapon, TheActionTimeFollowsTheGapForPlayerBodiesOnly)
{
    ASSERT_TRUE(c.fsm->SwitchState(5)); // 1000 ms: 900 to stretch
    // Without a value the remaining gap is taken: 450 / 900 is 0.5. A given 1800 is used instead,
    // and 1800 / 900 is 2.
    c.fsm->Trigger().remaining = 450;
    EXPECT_FALSE(call("SetActTm").isError());
    EXPECT_FLOAT_EQ(c.fsm->GetActBlend(), 0.5f);
    EXPECT_FALSE(call("SetActTm", script::ARGS(1800L)).isError());
    EXPECT_FLOAT_EQ(c.fsm->GetActBlend(), 2.0f);
    // A state of exactly 100 ms keeps its factor.
    ASSERT_TRUE(c.fsm->SwitchState(61));
    // With 100 ms nothing is left to stretch, and dividing by it would have no result. The preset
    // 1.25 must therefore survive, and the attempt leaves one trace line.
    c.fsm->SetActBlend(1.25f, 0);
    fsmfixture::clearTraces();
    EXPECT_FALSE(call("SetActTm", script::ARGS(300L)).isError());
    EXPECT_FLOAT_EQ(c.fsm->GetActBlend(), 1.25f);
    EXPECT_EQ(fsmfixture::tracesWith("远程武器设置动作间隔倍比").size(), 1u);
    c.body->setObjectType(2);
    EXPECT_TRUE(call("SetActTm").isError());
}
} // namespace

namespace
{
TEST_F(FsmWeapon, AScriptReachesTheWeaponMethodsAfterTheMachinesOwn)
{
    // The general path: a name of neither table reaches the item, a weapon
    // name the weapon table, with its answer.
    c.fsm->lml("function CanShoot(a, b) { return 1; }\nfunction ShootKSScp(a, b) { return a * 10 + b; }\n");
    // "f" is a global of the body's script, so the later calls in separate script pieces still
    // find the machine through it.
    c.body->lml("var f = find(\"fsm\");\nf.SetTriggerTMParam(300, 0, 300);\n");
    EXPECT_EQ(c.fsm->Trigger().interval, 300);
    EXPECT_EQ(c.fsm->Trigger().start, Window::CURTIME);
    Window::CURTIME += 300;
    // The gap of 300 has just passed, and the script gives 4 * 10 + 2, so the answer also proves
    // that both values arrive in order.
    EXPECT_EQ(fsmfixture::textOf(c.body->lml("f.ShootKS(4, 2);")), "42");
    c.body->lml("f.ChgAimShape(1);\nf.GetCurState();\n");
    // 1 is set first and told to the body, and then the toggle leaves 0.
    EXPECT_EQ(c.fsm->AimShape(), 0);
    EXPECT_EQ(var(c.body, "aims"), "1;");
}
} // namespace

namespace
{
// The model's side: logs the methods the weapon hands it.
class ModelLog : public Item
{
public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        for (const char* name : {"Resize", "CamResize", "SetBindCamerMode", "SetBoneRotate", "SetCameraPitch",
                                 "PlayBoneFrame", "ResetBone"})
            if (id == script::idOf(name))
            {
                std::string call = std::string(name) + "(";
                for (int i = 0; i < args.size(); ++i)
                    call += (i ? "," : "") + textOfValue(args[i]);
                calls.push_back(call + ")");
                return script::CFUN_OK;
            }
        return Item::script_callfunc(id, args, extra);
    }
    std::vector<std::string> calls;
};

// Records the turns without carrying them out, so the yaw stays at the value that the test has
// set.
class TurnPosmgr : public fsmfixture::TestPosmgr
{
public:
    void RoteTo(float timeMs, float yaw) override { turns.push_back({timeMs, yaw}); }
    std::vector<std::pair<float, float>> turns;
};

TEST_F(FsmWeapon, TheModelGetsItsMethodsAndTheBodyItsTurn)
{
    auto* log = new ModelLog();
    log->setParent(c.body, nullptr);
    c.fsm->SetActionItem(log);
    EXPECT_FALSE(call("ResetBinding").isError());
    EXPECT_FALSE(call("SetBoneRotate", script::ARGS(1L, 2L)).isError());
    EXPECT_FALSE(call("SetCameraPitch", script::ARGS(3L)).isError());
    EXPECT_FALSE(call("PlayBoneFrame").isError());
    EXPECT_FALSE(call("ResetBone", script::ARGS("Bip01")).isError());
    // One call of ResetBinding reaches the model as three, in this order. The other methods pass
    // on their name and values unchanged.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"Resize()", "CamResize()", "SetBindCamerMode(1)",
                                                    "SetBoneRotate(1,2)", "SetCameraPitch(3)",
                                                    "PlayBoneFrame()", "ResetBone(\"Bip01\")"}));
    c.fsm->SetActionItem(nullptr);
    EXPECT_TRUE(call("ResetBinding").isError());
    // Without a model this call is still no error, unlike ResetBinding just above.
    EXPECT_FALSE(call("SetBoneRotate", script::ARGS(1L, 2L)).isError());

    EXPECT_TRUE(call("ChgRoleRotate", script::ARGS(30L)).isError());
    auto* pm = new TurnPosmgr();
    pm->setParent(c.body, nullptr);
    // The turn is relative: 100 - 45.5 gives the absolute yaw of 54.5 that is handed to the
    // manager, with a time of 10.
    pm->yaw = 100;
    c.fsm->SetPosmgr(static_cast<PosmgrInterface*>(pm), pm);
    script::ARGS turn;
    turn.add(-45.5);
    EXPECT_FALSE(call("ChgRoleRotate", turn).isError());
    EXPECT_TRUE(call("ChgRoleRotate").isError());
    // Only the accepted call is recorded; the one without a value was refused before it reached
    // the manager.
    ASSERT_EQ(pm->turns.size(), 1u);
    EXPECT_FLOAT_EQ(pm->turns[0].first, 10.0f);
    EXPECT_FLOAT_EQ(pm->turns[0].second, 54.5f);
}
} // namespace
