// The projectile with a real physics body and hit body under it, on the
// fake clock: the fuse, the removal delays and the activation limit, the
// re-trigger interval of hits, contacts by kind, the scripts' say in the
// decision, lifetime and the scene's end, the hit effect through a test
// effect manager, and the member table's argument checks.
#include <string>
#include <vector>

#include "effectmanagerinterface.h"
#include "missile.h"
#include "mscommon.h"
#include "mstest.h"
#include "qfxnativeobjects.h"

namespace
{
using mstest::MsTree;
using mstest::Ref;
using namespace VMissile;

// The game's effect manager as "GetEffectRenderer" answers it: every call
// kept with its id and the frame's direction.
class TestEffects : public Item, public EffectManagerInterface
{
    LUMO_SCRIPT_CLASS(TestEffects, "TestEffects", Item, Item)
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == kEffectManagerInterfaceId)
        {
            // The cast is needed because the class has two bases: the interface part lies at
            // another address than the Item part, and through a void pointer the compiler could
            // not correct that later. A null out just asks whether the interface exists.
            if (out)
                *out = static_cast<EffectManagerInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    bool SetEnvironment(int) override { return true; }
    bool SetPosmgr(Item*) override { return true; }
    bool SetBindObj(LM3D_RenderAble*) override { return true; }
    const char* CreateEff(int, int, int, const D3DXVECTOR3*, const D3DXVECTOR3*, float, float, float) override
    {
        return "";
    }
    void CreateEffById(int effectId, const D3DXVECTOR3*, const D3DXVECTOR3* target) override
    {
        // Keeps the second vector, which carries the frame's direction. A null pointer is recorded
        // as a zero vector, so a missing direction shows up as a failed comparison and not as a
        // crash.
        calls.push_back({"id", effectId, target ? *target : D3DXVECTOR3(0, 0, 0)});
    }
    void CreateAttackedEff(int, uint8_t, uint8_t, uint8_t, const D3DXVECTOR3*, const D3DXVECTOR3*, uint8_t,
                           int) override
    {
    }
    void CreateFlyEndEff(int propsType, const D3DXVECTOR3*, const D3DXVECTOR3* target) override
    {
        // The number stored here is the projectile type, whereas CreateEffById stores an effect
        // id; the kind tells a test which of the two it is reading.
        calls.push_back({"flyend", propsType, target ? *target : D3DXVECTOR3(0, 0, 0)});
    }
    bool DelEff(int, int) override { return true; }
    void SetTDAnger(int) override {}
    void SetMonsterAnger(int) override {}
    void SetMonsterEye(int, int) override {}
    void DoNothing(int, int, int) override {}
    void PrepareChangeWeapon() override {}
    void SetAreaCode(int) override {}
    void SetAlpha(float) override {}
    void SetBladeOn(int) override {}
    struct Call
    {
        std::string kind;
        int number;
        D3DXVECTOR3 direction;
    };
    // Shared by all instances, because the tests create the manager through markup and hold no
    // pointer to it. It therefore outlives a test and has to be cleared in SetUp.
    static std::vector<Call> calls;
};
std::vector<TestEffects::Call> TestEffects::calls;

class MsProjectile : public MsTree
{
protected:
    static void SetUpTestSuite()
    {
        MsTree::SetUpTestSuite();
        // The suite setup can run more than once in a process, for example when tests are
        // repeated, and the class must be registered a single time.
        static bool done = false;
        if (done)
            return;
        done = true;
        auto* effects = new TestEffects();
        effects->AddRef();
        script::ScrivoObject::addClass("TestEffects", effects);
    }
    void SetUp() override
    {
        MsTree::SetUp();
        // The list is static, so calls from the test before would otherwise be counted in this
        // one.
        TestEffects::calls.clear();
        // Three different values, so that lastQuery shows which path asked the script: 11 for the
        // fuse, 22 for a contact, 33 for a hit.
        msConfig().setting1 = 11;
        msConfig().setting2 = 22;
        msConfig().setting3 = 33;
        // The game's projectile class: the target type and the "__Obj" value
        // it answers are variables the tests set.
        window->lml("class TestMs Missilery {"
                    "  tgtType = 1; acts = 0; cols = 0; asked = 0; lastQuery = -9; lastKey = -9; lastTarget = -9;"
                    "  function GetTgtType(q, k) { asked = asked + 1; lastQuery = q; lastKey = k;"
                    "    __Type = tgtType; __Obj = 77; return this; }"
                    "  function OnActivate(id, x, y, z) { acts = acts + 1; lastTarget = id; }"
                    "  function OnCollision(kind) { cols = cols + 1; }"
                    "  function OnInit(a) { initArg = a; }"
                    "  function GetEffectRenderer() { return find(\"fx\"); }"
                    "}");
    }
    // A projectile of type 7 with a body and a hit body.
    CMissilery* launch(long lifetime = 5000, long fuse = 0, long maxActivations = 0, long retrigger = 0)
    {
        // A name of its own: a projectile of an earlier launch may still be
        // in the tree.
        const std::string name = "ms" + std::to_string(++launched);
        // The names matter: the script's GetEffectRenderer finds the manager as "fx", and the
        // physics body and its hit body are children named "PhyBody" and "HitBody".
        page(("<TestMs name=" + name + "><TestEffects name=fx/><PhyBody name=PhyBody><HitBody name=HitBody/>"
              "</PhyBody></TestMs>")
                 .c_str());
        ms = dynamic_cast<CMissilery*>(item(name.c_str()));
        EXPECT_NE(ms.get(), nullptr);
        // EXPECT_NE records the failure but does not return, so the null case must leave here
        // before the pointer is used.
        if (!ms)
            return nullptr;
        frames(1);
        script::ARGS a;
        // Fixed values are type 7, no sub-type, no launch pose, owner 3, area 4 and 55 for OnInit.
        // The four parameters fill the lifetime, fuse, activation limit and re-trigger interval,
        // so a test names just what it varies.
        for (long v : {7L, lifetime, fuse, 0L, 0L, 3L, 4L, maxActivations, 55L, retrigger})
            a.add(v);
        EXPECT_FALSE(ms->fun("Init", a).isError());
        return ms.get();
    }
    long var(const char* name)
    {
        VREF v = ms->getVar(name);
        // A variable that does not exist gives -999, which differs from the -9 the class starts
        // its "last" variables with. A failed check thus shows whether the variable was missing or
        // simply not written.
        return v ? v->to_long() : -999;
    }
    void setVar(const char* name, long value)
    {
        // Runs an assignment as script on the projectile itself, so it changes this instance and
        // not the class defined in the window.
        ms->lml((std::string(name) + " = " + std::to_string(value) + ";").c_str());
    }
    // A hit reported by the hit rule, registered for the call.
    long hit(int32_t target)
    {
        // The report and its part are locals, so the handle must not be used after this function
        // returns.
        HitReport report;
        report.targetBodyId = target;
        report.normalA = D3DXVECTOR3(0, 0, 1);
        // The hurt box comes from the physics plug-in: its part (id 0) is
        // read through the plug-in's own class, whose type the sanitizer
        // checks.
        HitBox part;
        report.targetBox = &part;
        qfx::NativeCallHandle handle(kHitReportHandleType, &report);
        const script::CFUNRESULT r = ms->fun("OnHit", script::ARGS(long(handle.handle())));
        // Tells a refusal from a missing answer: 1 means activated, 0 refused, and -1 that OnHit
        // returned no value at all.
        return r.hasValue() ? r.value()->to_long() : -1;
    }
    // A negative deletion time means that no removal is pending. A projectile can be scheduled and
    // still be in the tree, so this is a different question from isDestroyed().
    bool scheduled() const { return ms->getDelTime() >= 0; }
    // A counted reference, so that a test can still ask isDestroyed() after the tree has let the
    // projectile go. Tests set it to null before they launch the next one.
    Ref<CMissilery> ms;
    int launched = 0;
};

TEST_F(MsProjectile, InitStoresItsArgumentsAndRunsOnInit)
{
    ASSERT_TRUE(launch());
    EXPECT_EQ(ms->propsType(), 7);
    EXPECT_EQ(ms->ownerId(), 3);
    EXPECT_EQ(ms->areaId(), 4);
    EXPECT_EQ(var("initArg"), 55);
    for (auto [method, value] : {std::pair{"GetType", 7L}, {"GetOwner", 3L}, {"GetArea", 4L}})
    {
        const script::CFUNRESULT r = ms->fun(method, script::ARGS());
        ASSERT_TRUE(r.hasValue()) << method;
        EXPECT_EQ(r.value()->to_long(), value) << method;
    }
    frames(1, 40);
    const script::CFUNRESULT age = ms->fun("GetAge", script::ARGS());
    ASSERT_TRUE(age.hasValue());
    EXPECT_EQ(age.value()->to_long(), now() - ms->createdAt());
    EXPECT_GE(age.value()->to_long(), 40);

    // Nine arguments: refused, nothing changes.
    script::ARGS nine;
    // Init wants ten values. The first one here is 9, so a partly applied call would show up in
    // the type, which must still be 7.
    for (long v : {9L, 1L, 1L, 1L, 1L, 1L, 1L, 1L, 1L})
        nine.add(v);
    EXPECT_TRUE(ms->fun("Init", nine).isError());
    EXPECT_EQ(ms->propsType(), 7);
}

TEST_F(MsProjectile, GetIfPhysAnswersTheBodysHandle)
{
    ASSERT_TRUE(launch());
    const script::CFUNRESULT r = ms->fun("GetIfPhys", script::ARGS());
    ASSERT_TRUE(r.hasValue());
    EXPECT_NE(r.value()->to_long(), 0);
    // The script gets a number, not a pointer. Looking it up in the table with the matching
    // interface id has to lead back to the very body the projectile uses.
    EXPECT_EQ(qfx::NativeObjectTable::instance().find(r.value()->to_long(), IID_IPhysics4Game), ms->physics());
    page("<Missilery name=bare/>");
    const script::CFUNRESULT none = item("bare")->fun("GetIfPhys", script::ARGS());
    ASSERT_TRUE(none.hasValue());
    // A projectile without a body answers 0 and not an error, so a script can test the value.
    EXPECT_EQ(none.value()->to_long(), 0);
}

TEST_F(MsProjectile, AFuseOfZeroNeverFiresAndAFuseFiresOnceEvenWhenRefused)
{
    ASSERT_TRUE(launch(5000, 0));
    // 200 ms pass with a fuse of 0. If zero were taken as "due at once", the script would have
    // been asked in the first frame.
    frames(20, 10);
    EXPECT_EQ(var("asked"), 0);

    ms->del();
    frames(1);
    ASSERT_TRUE(launch(5000, 50));
    // CanActivate refuses, yet it keeps its second argument, which shows that the value GetTgtType
    // left in __Obj (77) is handed on.
    ms->lml("function CanActivate(t, o) { seenObj = o; return 0; }");
    // Four frames of 10 ms stay below the fuse of 50; the two that follow bring the time to 60 and
    // past it.
    frames(4, 10);
    EXPECT_EQ(var("asked"), 0) << "not before the fuse";
    frames(2, 10);
    EXPECT_EQ(var("asked"), 1);
    EXPECT_EQ(var("lastQuery"), 11) << "the fuse's query code";
    EXPECT_EQ(var("lastKey"), 0);
    EXPECT_EQ(var("seenObj"), 77) << "CanActivate sees the __Obj value";
    EXPECT_EQ(var("acts"), 0) << "refused";
    // The fuse is cleared once it has fired, even though the activation was refused. That is what
    // keeps it from asking again in the 100 ms below.
    EXPECT_EQ(ms->fuseMs(), 0);
    frames(10, 10);
    EXPECT_EQ(var("asked"), 1) << "once";
}

TEST_F(MsProjectile, RemovalDelaysAndTheActivationLimit)
{
    // Target types of MsHitEffect (7, t): 1 keeps flying (-1), 2 delay 0,
    // 3 delay 9, 4 delay 10.
    struct Case
    {
        long targetType;
        bool hiddenAtOnce;
        int goneAfterMs;
    } cases[] = {{2, true, 1}, {3, true, 9}, {4, false, 10}};
    for (const Case& c : cases)
    {
        ASSERT_TRUE(launch());
        // The target type picks the MsHitEffect row, and with it the delay under test, without
        // changing the projectile.
        setVar("tgtType", c.targetType);
        ms->IPhyEvt_OnCollision(1, 0);
        EXPECT_EQ(var("acts"), 1) << c.targetType;
        EXPECT_TRUE(scheduled()) << c.targetType;
        EXPECT_EQ(!ms->isVisible(), c.hiddenAtOnce) << c.targetType;
        // The delay is at least 1 ms: a row with 0 gives 1, while 9 and 10 are taken as they are.
        EXPECT_EQ(ms->getDelTime() - now(), c.goneAfterMs) << c.targetType;
        // The tree checks deletion times every fourth frame.
        frames(4, 0);
        EXPECT_FALSE(ms->isDestroyed()) << c.targetType;
        EXPECT_EQ(ms->isVisible(), !c.hiddenAtOnce) << "visible until it goes: " << c.targetType;
        // Moves the clock 1 ms past the deletion time, for example 11 ms for a delay of 10. The
        // four frames after it are needed because the check does not run in each frame.
        frames(1, uint64_t(c.goneAfterMs) + 1);
        frames(4, 0);
        EXPECT_TRUE(ms->isDestroyed()) << c.targetType;
        ms = nullptr;
    }

    // Delay -1 without a limit: flies on after every activation.
    ASSERT_TRUE(launch(5000, 0, 0));
    // Three contacts in a row with no time between them all count, because the re-trigger interval
    // is 0 and the row's delay is -1.
    for (int i = 0; i < 3; ++i)
        ms->IPhyEvt_OnCollision(1, 0);
    EXPECT_EQ(var("acts"), 3);
    EXPECT_EQ(ms->activationCount(), 3);
    EXPECT_FALSE(scheduled());
    EXPECT_TRUE(ms->isVisible());
    ms->del();
    frames(1);

    // With a limit of 2 the second activation forces the removal.
    ASSERT_TRUE(launch(5000, 0, 2));
    ms->IPhyEvt_OnCollision(1, 0);
    // The first activation stays below the limit of 2, so the row's delay of -1 still lets the
    // projectile fly on.
    EXPECT_FALSE(scheduled());
    ms->IPhyEvt_OnCollision(1, 0);
    EXPECT_EQ(var("acts"), 2);
    EXPECT_TRUE(scheduled());
    EXPECT_FALSE(ms->isVisible());
    // Reaching the limit overrides the row's -1: the projectile is hidden and goes after 1 ms,
    // just as with a delay of 0.
    EXPECT_EQ(ms->getDelTime() - now(), 1);
    ms->IPhyEvt_OnCollision(1, 0);
    EXPECT_EQ(var("acts"), 2) << "a projectile going away ignores contacts";
}

TEST_F(MsProjectile, TheSameTargetWithinTheRetriggerIntervalActivatesOnce)
{
    ASSERT_TRUE(launch(5000, 0, 0, 100));
    EXPECT_EQ(hit(5), 1);
    EXPECT_EQ(var("lastQuery"), 33) << "the hit's query code";
    EXPECT_EQ(var("lastKey"), 5);
    EXPECT_EQ(var("lastTarget"), 5);
    // No time has passed since the first hit on 5, so this one falls within the 100 ms and OnHit
    // answers 0 without an activation.
    EXPECT_EQ(hit(5), 0) << "too soon";
    EXPECT_EQ(hit(6), 1) << "another target is not blocked";
    // Exactly 100 ms, so the hit after it also checks the boundary: an interval that has just run
    // out no longer blocks.
    frames(1, 100);
    EXPECT_EQ(hit(5), 1) << "the interval is over";
    EXPECT_EQ(var("acts"), 3);
}

TEST_F(MsProjectile, ContactsByKind)
{
    struct Case
    {
        int kind;
        bool activates;
        D3DXVECTOR3 direction;
    } cases[] = {{1, true, D3DXVECTOR3(0, 1, 0)},  {2, false, {}}, {3, true, D3DXVECTOR3(0, 1, 0)},
                 {4, false, {}}, {5, true, D3DXVECTOR3(0, -1, 0)}, {7, false, {}}};
    // One projectile serves all the kinds. That works because target type 1 has delay -1 and
    // neither a limit nor a re-trigger interval is set, so no contact ends it or blocks the next.
    ASSERT_TRUE(launch());
    long acts = 0;
    long cols = 0;
    for (const Case& c : cases)
    {
        TestEffects::calls.clear();
        ms->IPhyEvt_OnCollision(c.kind, 0);
        // The counter goes up for each case, also for kinds 2, 4 and 7, which do not activate: the
        // script hears of the contact whatever the plug-in decides.
        EXPECT_EQ(var("cols"), ++cols) << "OnCollision runs for kind " << c.kind;
        // Adds 1 for a kind that activates and 0 for the others, which leaves 3 activations after
        // the six contacts.
        acts += c.activates;
        EXPECT_EQ(var("acts"), acts) << c.kind;
        if (c.activates)
        {
            EXPECT_EQ(var("lastQuery"), 22) << "the contact's query code";
            EXPECT_EQ(var("lastTarget"), 0);
            ASSERT_EQ(TestEffects::calls.size(), 1u) << c.kind;
            EXPECT_EQ(TestEffects::calls[0].kind, "id");
            EXPECT_EQ(TestEffects::calls[0].number, 3) << "the row's effect";
            // Kinds 1 and 3 point the effect up and kind 5 points it down. Only y is compared, as
            // it alone tells the two apart.
            EXPECT_NEAR(TestEffects::calls[0].direction.y, c.direction.y, 1e-6) << c.kind;
        }
        else
            EXPECT_TRUE(TestEffects::calls.empty()) << c.kind;
    }
}

TEST_F(MsProjectile, TheScriptsDecide)
{
    ASSERT_TRUE(launch());
    // No target type: neither activation nor removal.
    setVar("tgtType", -1);
    ms->IPhyEvt_OnCollision(1, 0);
    // The script was asked, so the contact did reach the decision; it was the answer of -1 that
    // ended it.
    EXPECT_EQ(var("asked"), 1);
    EXPECT_EQ(var("acts"), 0);
    EXPECT_FALSE(scheduled());
    // A target type without an MsHitEffect row: no activation.
    setVar("tgtType", 99);
    ms->IPhyEvt_OnCollision(1, 0);
    EXPECT_EQ(var("acts"), 0);
    EXPECT_FALSE(scheduled());
    // No CanActivate: allowed.
    setVar("tgtType", 1);
    ms->IPhyEvt_OnCollision(1, 0);
    EXPECT_EQ(var("acts"), 1);
    // CanActivate answering non-zero allows, 0 refuses; a refusal still
    // finishes the projectile with the row's delay.
    ms->lml("function CanActivate(t, o) { return 2; }");
    ms->IPhyEvt_OnCollision(1, 0);
    EXPECT_EQ(var("acts"), 2);
    ms->lml("function CanActivate(t, o) { return 0; }");
    // Switches to the row with delay 10. With target type 1 and its -1 a refusal would schedule
    // nothing, and the test could not see that the removal delay applies even then.
    setVar("tgtType", 4);
    ms->IPhyEvt_OnCollision(1, 0);
    EXPECT_EQ(var("acts"), 2);
    EXPECT_TRUE(scheduled());
    EXPECT_TRUE(ms->isVisible()) << "delay 10 keeps it visible";
}

TEST_F(MsProjectile, TheFlyEndEffectForEffectZero)
{
    page("<TestMs name=ms><TestEffects name=fx/><PhyBody name=PhyBody><HitBody name=HitBody/></PhyBody></TestMs>");
    ms = dynamic_cast<CMissilery*>(item("ms"));
    ASSERT_TRUE(ms);
    frames(1);
    script::ARGS a;
    // Type 8 needs its own Init because launch() always passes 7. Its row for target type 1 has
    // effect 0, which leads to CreateFlyEndEff.
    for (long v : {8L, 5000L, 0L, 0L, 0L, 3L, 4L, 0L, 0L, 0L})
        a.add(v);
    ASSERT_FALSE(ms->fun("Init", a).isError());
    ms->IPhyEvt_OnCollision(1, 0);
    ASSERT_EQ(TestEffects::calls.size(), 1u);
    EXPECT_EQ(TestEffects::calls[0].kind, "flyend");
    // The number is the projectile type, since effect 0 names no effect of its own.
    EXPECT_EQ(TestEffects::calls[0].number, 8);
}

TEST_F(MsProjectile, LifetimeAndTheAreasSceneEnd)
{
    ASSERT_TRUE(launch(100));
    // 90 ms is still within the lifetime of 100; the two frames below make it 110.
    frames(9, 10);
    EXPECT_FALSE(scheduled());
    frames(2, 10);
    EXPECT_TRUE(scheduled()) << "older than its lifetime";
    EXPECT_FALSE(ms->isVisible());
    // An expired projectile takes the quick way out, hidden at once and gone after 1 ms, without
    // an activation being needed.
    EXPECT_EQ(ms->getDelTime() - now(), 1);
    frames(1, 2);
    frames(4, 0);
    EXPECT_TRUE(ms->isDestroyed());
    ms = nullptr;

    ASSERT_TRUE(launch());
    // Area 5 is not this projectile's area 4, so the call succeeds and changes nothing. A call
    // without an area is an error, and the matching area schedules the removal.
    EXPECT_FALSE(ms->fun("MapSceneDel", script::ARGS(5L)).isError());
    EXPECT_FALSE(scheduled()) << "another area";
    EXPECT_TRUE(ms->fun("MapSceneDel", script::ARGS()).isError());
    EXPECT_FALSE(ms->fun("MapSceneDel", script::ARGS(4L)).isError());
    EXPECT_TRUE(scheduled());
    EXPECT_FALSE(ms->isVisible());
    ms->IPhyEvt_OnCollision(1, 0);
    // Between being scheduled and being destroyed the projectile is still in the tree and can be
    // touched, so contacts have to be refused by its state.
    EXPECT_EQ(var("acts"), 0) << "gone projectiles ignore contacts";
}

TEST_F(MsProjectile, MethodsCheckTheirArguments)
{
    ASSERT_TRUE(launch());
    EXPECT_TRUE(ms->fun("SetUpdateSpFeq", script::ARGS(0L)).isError());
    EXPECT_TRUE(ms->fun("SetUpdateSpFeq", script::ARGS()).isError());
    // Both refused calls must leave the default of 1000 in place; a period of 0 in particular must
    // not be stored.
    EXPECT_EQ(ms->subPeriodMs(), 1000);
    EXPECT_FALSE(ms->fun("SetUpdateSpFeq", script::ARGS(5L)).isError());
    EXPECT_EQ(ms->subPeriodMs(), 5);
    // OnHit takes the handle of a hit report only.
    HitReport report;
    const long address = long(reinterpret_cast<uintptr_t>(&report));
    // The address belongs to a real report, yet it is refused like 0 and 5, because OnHit looks a
    // number up as a handle and does not treat it as a pointer. The answer is 0, not an error.
    for (long plain : {0L, 5L, address})
    {
        const script::CFUNRESULT r = ms->fun("OnHit", script::ARGS(plain));
        ASSERT_TRUE(r.hasValue());
        EXPECT_EQ(r.value()->to_long(), 0);
    }
    int other = 0;
    // This handle is registered, but for another kind of object. The lookup compares the kind too,
    // so the int is not read as a HitReport.
    qfx::NativeCallHandle wrongType(kMsMultipliersHandleType, &other);
    const script::CFUNRESULT r = ms->fun("OnHit", script::ARGS(long(wrongType.handle())));
    ASSERT_TRUE(r.hasValue());
    EXPECT_EQ(r.value()->to_long(), 0);
    EXPECT_TRUE(ms->fun("OnHit", script::ARGS()).isError());
    // None of the refused calls got as far as the script, so the arguments are checked before the
    // decision starts.
    EXPECT_EQ(var("asked"), 0);
}

TEST_F(MsProjectile, AnOnActivateThatDeletesItsProjectile)
{
    ASSERT_TRUE(launch());
    // The script deletes the projectile in the middle of its own activation. The reference in ms
    // keeps the object valid, and the code after the script call has to notice the deletion: the
    // effect would come next and must not be created.
    ms->lml("function OnActivate(id, x, y, z) { acts = acts + 1; del(); }");
    ms->IPhyEvt_OnCollision(1, 0);
    EXPECT_TRUE(ms->isDestroyed());
    EXPECT_TRUE(TestEffects::calls.empty()) << "nothing after the projectile went";
    ms = nullptr;
    frames(2, 5);

    ASSERT_TRUE(launch());
    // Here the deletion comes one step earlier, while the target type is being asked for. The
    // answer of 1 has a matching row, so the 0 from OnHit is due to the deletion and not to a
    // missing row.
    ms->lml("function GetTgtType(q, k) { del(); __Type = 1; return this; }");
    EXPECT_EQ(hit(5), 0);
    EXPECT_TRUE(ms->isDestroyed());
}

TEST_F(MsProjectile, TracesTheDecisionAndTheActivation)
{
    ASSERT_TRUE(launch());
    // Launching may trace lines of its own, so the list is emptied to count what this one hit
    // writes.
    mstest::clearTraced();
    EXPECT_EQ(hit(9), 1);
    // The decision is traced with the type, target and part; the line after it adds effect 3,
    // which comes from the row for (7, 1).
    EXPECT_EQ(mstest::tracedCount("【Ms】产生激活判定：类型=7，目标=9，目标部件=0"), 1);
    EXPECT_EQ(mstest::tracedCount("【Ms】激活：道具类型=7，特效=3，目标ID=9，目标部件=0"), 1);
    EXPECT_EQ(mstest::tracedCount("【Ms】HitMsg"), 0) << "hits on characters are reported by the hit rule";
}
} // namespace

// An activation of a projectile with a sub-type bursts one volley of that
// type from its launch poses, placed on the activation frame, under the
// projectile's group.
TEST_F(MsProjectile, AnActivationBurstsTheSubProjectileVolley)
{
    // Replaces the fixture's TestMs with one that builds its own children. The projectiles of the
    // burst are created by the plug-in and not by a page, so a body given in markup would be
    // missing from them.
    window->lml("class TestMs Missilery {"
                "  function GetTgtType(q, k) { __Type = 1; __Obj = 77; return this; }"
                "  lml(\"<PhyBody name=PhyBody><HitBody name=HitBody/></PhyBody><modelpose name=ModelPose/>\");"
                "}");
    Ref<Item> group(new Item());
    // The projectiles of a burst are placed under the group item of the one that activates, so the
    // parent gets its own group here and subs() needs to search just that item.
    group->setGroup(1);
    group->setParent(window.get(), nullptr);
    group->lml("<TestMs name=parentms/>");
    ms = dynamic_cast<CMissilery*>(group->find("parentms", 0));
    ASSERT_TRUE(ms);
    frames(1);
    script::ARGS a;
    // Sub-type 7 from launch poses 4 (two rows).
    for (long v : {7L, 5000L, 0L, 7L, 4L, 3L, 4L, 0L, 55L, 0L})
        a.add(v);
    ASSERT_FALSE(ms->fun("Init", a).isError());
    auto subs = [&]
    {
        std::vector<CMissilery*> out;
        // Skips the projectile in ms and those already destroyed. The lambda reads ms when it is
        // called, so after ms moves on to another projectile the first one is counted.
        for (int i = 0; i < group->node_size(); ++i)
            if (auto* m = dynamic_cast<CMissilery*>(group->node_getChild(i)); m && m != ms.get() && !m->isDestroyed())
                out.push_back(m);
        return out;
    };
    EXPECT_TRUE(subs().empty());
    hit(5);
    const std::vector<CMissilery*> burst = subs();
    ASSERT_EQ(burst.size(), 2u) << "one per launch pose";
    for (CMissilery* m : burst)
    {
        EXPECT_EQ(m->propsType(), 7);
        EXPECT_EQ(m->ownerId(), 3) << "the parent's owner";
        EXPECT_EQ(m->areaId(), 4) << "the parent's area";
    }
    // The two launch poses differ ("1,2,3" and the origin), so do the bodies.
    D3DXVECTOR3 p0, p1;
    getBodyInterfaces(burst[0]).physics->IPhy_GetCtrPos(&p0);
    // The activation frame is the same for both, so the distance comes from the launch poses
    // alone.
    getBodyInterfaces(burst[1]).physics->IPhy_GetCtrPos(&p1);
    const D3DXVECTOR3 apart = p0 - p1;
    EXPECT_GT(D3DXVec3Length(&apart), 1.0f);

    // Without a sub-type nothing bursts.
    for (CMissilery* m : burst)
        m->del();
    frames(1);
    group->lml("<TestMs name=plainms/>");
    ms = dynamic_cast<CMissilery*>(group->find("plainms", 0));
    ASSERT_TRUE(ms);
    frames(1);
    script::ARGS b;
    // The launch pose id is still 4, but the sub-type is 0. This shows that the sub-type decides
    // whether there is a burst, not the poses.
    for (long v : {7L, 5000L, 0L, 0L, 4L, 3L, 4L, 0L, 55L, 0L})
        b.add(v);
    ms->fun("Init", b);
    hit(6);
    // The one counted is "parentms": its row has delay -1, so it is still flying, and ms now
    // refers to "plainms", which subs() leaves out.
    EXPECT_EQ(subs().size(), 1u) << "only the first projectile, still in flight";
}
