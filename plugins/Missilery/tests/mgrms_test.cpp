// The emitter manager through its script members, over the test client
// database (body 20: emitter 5 on "hand", launch poses 4, start delay -1)
// and real physics bodies built by the projectile class.
#include <cmath>
#include <string>
#include <vector>

#include "attackboxdata.h"
#include "lm3dconvert.h"
#include "mgrms.h"
#include "missile.h"
#include "mscommon.h"
#include "mstest.h"
#include "qfxnativeobjects.h"
#include "sharedt.h"

namespace
{
using mstest::MsTree;
using mstest::Ref;
using namespace VMissile;

class MsManager : public MsTree
{
protected:
    void SetUp() override
    {
        MsTree::SetUp();
        window->lml("class TestMs Missilery {"
                    "  function OnInit(a) { initArg = a; }"
                    "  lml(\"<PhyBody name=PhyBody><HitBody name=HitBody/></PhyBody><modelpose name=ModelPose/>\");"
                    "}"
                    "asked = 0;"
                    "function OnSelEmitterTgt(o, e, t) { asked = asked + 1; return 0; }");
        group = new Item();
        group->setGroup(1);
        group->setParent(window.get(), nullptr);
        page("<modelpose name=pose/>");
        mgr = new CMgrMs();
        mgr->setParent(group.get(), nullptr);
    }
    void TearDown() override
    {
        mgr = nullptr;
        group = nullptr;
        MsTree::TearDown();
    }
    script::CFUNRESULT call(const char* name, std::initializer_list<long> values)
    {
        script::ARGS a;
        for (long v : values)
            a.add(v);
        return mgr->fun(name, a);
    }
    void loadEmitters()
    {
        ASSERT_FALSE(mgr->fun("SetMgrPose", script::ARGS(item("pose"))).isError());
        call("SETBODYID", {20});
        call("ReloadAllEmitter", {});
    }
    size_t projectiles()
    {
        size_t n = 0;
        for (int i = 0; i < group->node_size(); ++i)
            if (auto* m = dynamic_cast<CMissilery*>(group->node_getChild(i)); m && !m->isDestroyed())
                ++n;
        return n;
    }
    long asked()
    {
        VREF v = window->getVar("asked");
        return v ? v->to_long() : -1;
    }
    Ref<Item> group;
    Ref<CMgrMs> mgr;
};
} // namespace

TEST_F(MsManager, ReloadBuildsTheBodysEmittersOnlyWithAPose)
{
    call("SETBODYID", {20});
    call("ReloadAllEmitter", {});
    EXPECT_EQ(mgr->emitterCount(), 0u) << "no pose manager yet";
    EXPECT_TRUE(mgr->fun("SetMgrPose", script::ARGS(group.get())).isError()) << "not a model pose";
    loadEmitters();
    ASSERT_EQ(mgr->emitterCount(), 1u);
    CEmitter* e = mgr->emitter(5);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->launchPoses().size(), 2u);
    EXPECT_EQ(mgr->emitter(6), nullptr);
    // The pose manager's model deleted: a reload makes none.
    item("pose")->del();
    call("ReloadAllEmitter", {});
    EXPECT_EQ(mgr->emitterCount(), 0u);
}

TEST_F(MsManager, SetBodyIdFromACharactersSharedRowsTakesTheUsersBodyAndOwner)
{
    auto rowOf = [](TBDATA::CDBRow& row, int32_t key) { row.Open("k_g_clinet.mdb", "sharerows", 0, &key, 0); };
    auto setBody = [&](ShareDt* dt, long id)
    {
        script::CLALLFUNEXDATA extra("SETBODYID", nullptr, dt);
        return mgr->script_callfunc(script::idOf("SETBODYID"), script::ARGS(id), &extra);
    };
    ShareDt dt;
    rowOf(dt.usersvp, 31);
    rowOf(dt.userssvp, 32);
    rowOf(dt.userscp, 33);
    ASSERT_TRUE(dt.userscp.IsReady());
    EXPECT_FALSE(setBody(&dt, 7).isError());
    EXPECT_EQ(mgr->bodyId(), 20) << "column 5 of the third row";
    EXPECT_EQ(mgr->ownerId(), 33) << "column 0 of the third row";
    // The body's emitters are those of body 20.
    ASSERT_FALSE(mgr->fun("SetMgrPose", script::ARGS(item("pose"))).isError());
    call("ReloadAllEmitter", {});
    EXPECT_NE(mgr->emitter(5), nullptr);

    // Without the second row the argument holds; without call data too.
    ShareDt half;
    rowOf(half.usersvp, 31);
    rowOf(half.userscp, 33);
    EXPECT_FALSE(setBody(&half, 7).isError());
    EXPECT_EQ(mgr->bodyId(), 7);
    EXPECT_EQ(mgr->ownerId(), 0);
    setBody(&dt, 7);
    EXPECT_FALSE(setBody(nullptr, 8).isError());
    EXPECT_EQ(mgr->bodyId(), 8);
    EXPECT_EQ(mgr->ownerId(), 0);
}

TEST_F(MsManager, StartEmitterRefusesARunningOrMissingEmitter)
{
    loadEmitters();
    EXPECT_TRUE(call("StartEmitter", {5, 1, 7}).isError()) << "fewer than four arguments";
    EXPECT_TRUE(call("StartEmitter", {9, 1, 7, 0}).isError()) << "no such emitter";
    // Six arguments: target 0, the window is not asked.
    EXPECT_FALSE(call("StartEmitter", {5, 1, 7, 0, 0, 3}).isError());
    EXPECT_EQ(asked(), 0);
    CEmitter* e = mgr->emitter(5);
    ASSERT_TRUE(e->running());
    // Its start delay is negative: it stays running, and a second start is
    // refused without a change.
    EXPECT_TRUE(call("StartEmitter", {5, 4, 8, 100, 0, 0, -1}).isError());
    EXPECT_EQ(asked(), 0);
    EXPECT_EQ(projectiles(), 0u);
    EXPECT_FALSE(call("StopEmitter", {5}).isError());
    EXPECT_FALSE(e->running());
    // Target -1 asks the window's "OnSelEmitterTgt".
    EXPECT_FALSE(call("StartEmitter", {5, 1, 7, 0, 0, 0, -1}).isError());
    EXPECT_EQ(asked(), 1);
    EXPECT_EQ(e->targetId(), 0);
}

TEST_F(MsManager, AttackRecordsComeOnlyAsHandles)
{
    loadEmitters();
    AttackBoxData record;
    record.act = 17;
    record.partId = 4;
    record.conditions = {1, 2};
    qfx::NativeCallHandle handle(AttackBoxData::kHandleType, &record);
    EXPECT_TRUE(call("SetAttackInfo", {-1, long(handle.handle())}).isError()) << "negative id";
    EXPECT_TRUE(call("SetAttackInfo", {5, 0}).isError()) << "no record";
    // A plain number, an address, a handle of another type: no record.
    EXPECT_TRUE(call("SetAttackInfo", {5, long(reinterpret_cast<intptr_t>(&record))}).isError());
    qfx::NativeCallHandle other(kMsMultipliersHandleType, &record);
    EXPECT_TRUE(call("SetAttackInfo", {5, long(other.handle())}).isError());
    EXPECT_EQ(mgr->emitter(5)->attackRecord().word0, 0);
    EXPECT_FALSE(call("SetAttackInfo", {9, long(handle.handle())}).isError()) << "unknown id: ok";
    EXPECT_FALSE(call("SetAttackInfo", {5, long(handle.handle())}).isError());
    EXPECT_EQ(mgr->emitter(5)->attackRecord().word0, 17);
    EXPECT_EQ(mgr->emitter(5)->attackRecord().boxId, 4);
    EXPECT_EQ(mgr->emitter(5)->attackRecord().list, (std::vector<int32_t>{1, 2}));
}

TEST_F(MsManager, PulseEmitterFiresOneVolleyAtOnceWithAGroup)
{
    auto pulse = [&](Item* on, long recordHandle, long multipliersHandle)
    {
        script::ARGS a;
        a.add(_ToScriptObject(D3DXVECTOR3(0, 1, 0)).get());
        a.add(_ToScriptObject(D3DXVECTOR3(1, 0, 0)).get());
        for (long v : {4L, 7L, recordHandle, 0L, 0L, multipliersHandle})
            a.add(v);
        const script::CFUNRESULT r = on->fun("PulseEmitter", a);
        return r.hasValue() ? r.value()->to_long() : -1;
    };
    // A manager with no group item above it (the window is one).
    Ref<Item> loose(new Item());
    Ref<CMgrMs> alone(new CMgrMs());
    alone->setParent(loose.get(), nullptr);
    ASSERT_EQ(alone->getGroup(), nullptr);
    EXPECT_EQ(pulse(alone.get(), 0, 0), 0);
    loose->del();

    MsMultipliers doubled;
    doubled.speed = 2;
    qfx::NativeCallHandle mult(kMsMultipliersHandleType, &doubled);
    EXPECT_EQ(pulse(mgr.get(), 12345, long(mult.handle())), 1) << "a plain number is no record";
    EXPECT_EQ(projectiles(), 2u);
    for (int i = 0; i < group->node_size(); ++i)
        if (auto* m = dynamic_cast<CMissilery*>(group->node_getChild(i)))
        {
            const BodyInterfaces b = getBodyInterfaces(m);
            ASSERT_NE(b.physics, nullptr);
            D3DXVECTOR3 v;
            b.physics->IPhy_GetVel(&v);
            EXPECT_NEAR(D3DXVec3Length(&v), 20.0f, 1e-3f) << "speed 10 times 2";
        }
}

// Scripts that delete what is in use: the manager from a projectile's
// "OnInit" during "StartEmitter", the parent from "OnSetParamSnd" is the
// emitter test's; here the manager and the projectiles' parent.
TEST_F(MsManager, AnOnInitThatDeletesTheManagerOrTheGroupEndsTheCallSafely)
{
    window->lml("class TestMs Missilery {"
                "  function OnInit(a) { if (a == 1) victim.del(); }"
                "  lml(\"<PhyBody name=PhyBody><HitBody name=HitBody/></PhyBody><modelpose name=ModelPose/>\");"
                "}");
    loadEmitters();
    // A pulse: two launch poses, the first projectile's OnInit deletes the
    // manager; the volley goes on, the manager is gone afterwards.
    window->setVar("victim", mgr.get());
    script::ARGS a;
    a.add(_ToScriptObject(D3DXVECTOR3(0, 1, 0)).get());
    a.add(_ToScriptObject(D3DXVECTOR3(1, 0, 0)).get());
    for (long v : {4L, 7L, 0L, 1L})
        a.add(v);
    mgr->fun("PulseEmitter", a);
    EXPECT_TRUE(mgr->isDestroyed());
    frames(2);

    // The group itself: the second launch finds its parent gone and the
    // volley stops.
    Ref<CMgrMs> second(new CMgrMs());
    second->setParent(group.get(), nullptr);
    window->setVar("victim", group.get());
    second->fun("PulseEmitter", a);
    EXPECT_TRUE(group->isDestroyed());
    EXPECT_EQ(projectiles(), 0u);
    frames(2);
}

TEST_F(MsManager, AnOnInitThatDeletesTheManagerDuringStartEmitterEndsTheCallSafely)
{
    window->lml("class TestMs Missilery {"
                "  function OnInit(a) { if (a == 1) victim.del(); }"
                "  lml(\"<PhyBody name=PhyBody><HitBody name=HitBody/></PhyBody><modelpose name=ModelPose/>\");"
                "}");
    loadEmitters();
    window->setVar("victim", mgr.get());
    // An emitter without a start delay fires its first volley (two launch
    // poses) inside the call; the first projectile's OnInit deletes the
    // manager there.
    MsEmitterRow row;
    row.emitterId = 60;
    row.poseId = 4;
    mgr->addEmitter(row, 3);
    const script::CFUNRESULT r = call("StartEmitter", {60, 2, 7, 0, 0, 1});
    EXPECT_FALSE(r.isError());
    EXPECT_TRUE(mgr->isDestroyed());
    frames(3);
    EXPECT_EQ(mgr->emitterCount(), 0u) << "a deleted manager keeps no emitters";
}

// Aiming at a target by its user id: the emitter's frame (forward −z, up y)
// turns by yaw about its up axis, then by pitch, only when the target lies
// inside both limits.
TEST_F(MsManager, AnEmitterAimsOnlyAtTargetsInsideItsLimits)
{
    ASSERT_FALSE(mgr->fun("SetMgrPose", script::ARGS(item("pose"))).isError());
    Ref<Item> target(new Item());
    target->setName("tgt");
    target->setParent(group.get(), nullptr);
    target->lml("<PhyBody name=PhyBody/>");
    group->lml("function FindUserByID(id) { if (id == 9) return find(\"tgt\"); return null; }");
    IPhysics4Game* body = getBodyInterfaces(target.get()).physics;
    ASSERT_NE(body, nullptr);

    struct Case
    {
        float yawLimit, pitchLimit;
        D3DXVECTOR3 at;
        bool aimed;
        const char* what;
    };
    const float kDegToRad = 3.14159265f / 180.0f;
    const float r20 = 20 * kDegToRad, r40 = 40 * kDegToRad;
    const Case cases[] = {
        {30, 90, {0, 10, 0}, true, "straight above: yaw 0, pitch only"},
        {30, 15, {0, 10, 0}, false, "straight above, beyond the pitch limit"},
        {30, 15, {10 * std::sin(r20), 0, -10 * std::cos(r20)}, true, "20 degrees aside, inside 30"},
        {30, 15, {10 * std::sin(r40), 0, -10 * std::cos(r40)}, false, "40 degrees aside, beyond 30"},
        {30, 15, {0, 10 * std::sin(r20), -10 * std::cos(r20)}, false, "20 degrees up, beyond 15"},
    };
    int id = 100;
    for (const Case& c : cases)
    {
        D3DXMATRIX at;
        D3DXMatrixTranslation(&at, c.at.x, c.at.y, c.at.z);
        body->IPhy_SetCtrPose(at);
        D3DXVECTOR3 read;
        body->IPhy_GetPos(&read);
        MsEmitterRow row;
        row.emitterId = ++id;
        row.poseId = 4;
        row.yawLimitDeg = c.yawLimit;
        row.pitchLimitDeg = c.pitchLimit;
        mgr->addEmitter(row, 3);
        ASSERT_TRUE(mgr->StartEmitter(id, 1, 7, 0, nullptr, 0, 9)) << c.what;
        const D3DXMATRIX& w = mgr->emitter(id)->world();
        const D3DXVECTOR3 forward(-w._31, -w._32, -w._33);
        D3DXVECTOR3 toTarget = read - D3DXVECTOR3(w._41, w._42, w._43);
        D3DXVec3Normalize(&toTarget, &toTarget);
        if (c.aimed)
            EXPECT_GT(D3DXVec3Dot(&forward, &toTarget), 0.9999f) << c.what;
        else
            EXPECT_NEAR(forward.z, -1.0f, 1e-6f) << c.what << ": the frame stays as it was";
        if (c.at.x == 0)
        {
            EXPECT_NEAR(w._13, 0.0f, 1e-5f) << c.what << ": no yaw";
        }
    }
}

// Of two rows with one emitter id only the first is reached.
TEST_F(MsManager, TwoRowsWithOneEmitterIdReachOnlyTheFirst)
{
    ASSERT_FALSE(mgr->fun("SetMgrPose", script::ARGS(item("pose"))).isError());
    MsEmitterRow row;
    row.emitterId = 50;
    row.poseId = 4;
    row.startDelayMs = -1;
    mgr->addEmitter(row, 3);
    mgr->addEmitter(row, 3);
    ASSERT_EQ(mgr->emitterCount(), 2u);
    ASSERT_TRUE(mgr->StartEmitter(50, 1, 7, 0, nullptr, 0, 0));
    // The first runs (its start delay never ends); the second stays idle
    // and is never started in its place.
    EXPECT_TRUE(mgr->emitter(50)->running());
    EXPECT_FALSE(mgr->StartEmitter(50, 1, 7, 0, nullptr, 0, 0));
}
