// The "PhyBody" script methods called from gml in the runtime's tree:
// heading and speeds, jump, the attachment matrix, proxies, the identifier
// passed to children, detaching, the position's range, the interface query
// by handle, vectors and values written in place.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "bodytest.h"
#include "motionkit_test.h"
#include "movestate.h"
#include "phymgr.h"
#include "physbody.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"

namespace
{
using bodytest::BodyTree;
using bodytest::expectNearV;
using bodytest::levelledCount;
using V = D3DXVECTOR3;

// Scripts run on the body itself, so a bare method name in the code is the body's own and the
// variables it sets can be read back from the body.
class BodyScript : public BodyTree
{
protected:
    void SetUp() override
    {
        BodyTree::SetUp();
        page("<Item name=hero><PhyBody name=body><MovControl name=MovControl/><Item "
             "name=child/></PhyBody></Item>");
        // Starts at -1, a value no test passes, so that an identifier that never arrived is not
        // taken for one that did.
        item("child")->lml("got = -1; void SETBODYID(id) { got = id; }");
        frames(1);
        b = body("body");
        ASSERT_NE(b, nullptr);
        s = b->GetMoveState();
    }
    void gml(const std::string& code) { b->lml(code.c_str()); }
    // Goes past the script text straight to the method, because only this way can a test see
    // whether the result is an error.
    script::CFUNRESULT call(const char* method, const script::ARGS& args = script::ARGS())
    {
        return b->fun(method, args);
    }
    long num(Item* on, const char* name)
    {
        VREF v = on->getVar(name);
        // A variable that was never set gives -999 and not 0, since 0 is an expected answer in
        // some tests.
        return v ? v->to_long() : -999;
    }
    static script::ARGS numbers(std::initializer_list<long> values)
    {
        script::ARGS args;
        for (long v : values)
            args.add(v);
        return args;
    }
    CTestBody* b = nullptr;
    // Belongs to the body, as b belongs to the page; neither may be used once a test has deleted
    // the hero.
    MoveState* s = nullptr;
};

TEST_F(BodyScript, HeadingAndSpeedsByTable)
{
    struct Case
    {
        const char* code;
        float speedBefore;
        V velocity;
        float yaw;
    };
    // The velocity is speed times cosine in x and sine in z. angle takes degrees: 90 at speed 2
    // gives 0,0,2. offanglespeed takes radians and a speed of its own: half a turn at speed 1
    // gives -1,0,0, and the heading stays 0.
    const Case cases[] = {
        {"angle(90);", 2, V(0, 0, 2), 1.5707963f},
        {"angle(0); movspeed(3);", 0, V(3, 0, 0), 0},
        {"angle(0); movspeed(3); offanglespeed(3.1415927, 1);", 0, V(-1, 0, 0), 0},
        {"vel(1, 2, 3);", 0, V(1, 2, 3), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        b->moveSpeed = c.speedBefore;
        // Both yaw values are cleared, otherwise the quarter turn of the first row would carry
        // over into the rows below.
        s->yaw = s->yawTotal = 0;
        gml(c.code);
        expectNearV(s->controlVelocity, c.velocity, "walking velocity", 1e-5f);
        EXPECT_NEAR(s->yaw, c.yaw, 1e-6f);
    }
    // Two rows of the table call movspeed(3), and each call leaves one trace.
    EXPECT_EQ(levelledCount(70, "物理 接收到 movspeed 3.000000"), 2);
}

TEST_F(BodyScript, JumpGravityAndVelocities)
{
    // A jump sets the vertical speed instead of adding to it: the -4 of the fall is gone and the
    // result is 11, not 7.
    s->fallVelocity = V(1, -4, 2);
    gml("jump();");
    EXPECT_FLOAT_EQ(s->fallVelocity.y, 11.0f);
    EXPECT_FLOAT_EQ(s->fallVelocity.x, 1.0f) << "only the vertical part";
    // The vector is written as a string here, and each call adds to the sum until ClrExtVel
    // empties it.
    gml("setg(-12); g = getg(); AddExtVel(\"1,0,0\"); AddExtVel(\"1,0,0\");");
    EXPECT_FLOAT_EQ(s->gravity.y, -12.0f);
    expectNearV(s->extraVelocity, V(2, 0, 0), "added twice");
    gml("ClrExtVel(); SetImass(0.5); Radius(0.6); r = GetRad();");
    expectNearV(s->extraVelocity, V(0, 0, 0), "cleared");
    EXPECT_FLOAT_EQ(s->inverseMass, 0.5f);
    EXPECT_NEAR(b->getVar("r")->to_double(), 0.6, 1e-6);
    EXPECT_TRUE(call("AddExtVel", script::ARGS(5L)).isError()) << "a plain number is no vector";
}

TEST_F(BodyScript, AttachmentFieldsOnlyStore)
{
    // Compared byte by byte afterwards, so a single stray write from the incomplete list would be
    // noticed.
    const D3DXMATRIX before = s->attachOffset;
    gml("r = attachmatrix(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15);");
    EXPECT_EQ(std::memcmp(&before, &s->attachOffset, sizeof before), 0) << "fifteen numbers change nothing";
    script::ARGS sixteen;
    for (long i = 1; i <= 16; ++i)
        sixteen.add(i);
    EXPECT_FALSE(call("attachmatrix", sixteen).isError());
    // The numbers 1 to 16 name their own places: the second one lands in row 1, column 2, the last
    // in row 4, column 4. Filled by columns, _12 would be 5.
    EXPECT_FLOAT_EQ(s->attachOffset._44, 16.0f);
    EXPECT_FLOAT_EQ(s->attachOffset._12, 2.0f) << "row by row";
    gml("attachbone(\"hand\"); attachmybone(\"back\"); CanAttach(0); IsAttachable(); Detach();");
    EXPECT_EQ(s->attachBone, "hand");
    EXPECT_EQ(s->attachName2, "back");
    EXPECT_EQ(s->canAttach, 0);
    b->Data().ownerId = 42;
    gml("a = IsAttachable(); Detach();");
    EXPECT_EQ(num(b, "a"), 1);
    EXPECT_EQ(b->Data().ownerId, 42) << "not attached: nothing changes";
    page("<Item name=other/>");
    EXPECT_TRUE(call("Attach", script::ARGS(item("other"))).isError()) << "no proxy owner";
    EXPECT_FALSE(call("Attach", script::ARGS(item("body"))).isError()) << "a body is an owner";
}

TEST_F(BodyScript, ProxiesGoByHandle)
{
    EXPECT_TRUE(call("GetPhyProxy").isError()) << "before any proxy";
    PhyActor* actor = GetPhyMgr()->createBoxActor(1, 1, 1, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(actor, nullptr);
    // Made by hand and owned by the test until SetPhyProxy accepts it; from then on the body
    // releases it, and the test must not delete it.
    auto* proxy = new (__FILE__, __LINE__, "ProxiesGoByHandle") PhyProxy();
    proxy->actor = actor;
    EXPECT_TRUE(call("SetPhyProxy", script::ARGS(12345L)).isError()) << "no such handle";
    EXPECT_FALSE(call("SetPhyProxy", script::ARGS(static_cast<long>(proxy->handle()))).isError());
    // Handing over the record the body already holds has to succeed without releasing it, while
    // the same handle given to another body is refused below.
    EXPECT_FALSE(call("SetPhyProxy", script::ARGS(static_cast<long>(proxy->handle()))).isError()) << "again";
    EXPECT_EQ(b->Data().physBox, proxy) << "taken over: it goes with the body";
    EXPECT_EQ(proxy->owner, b->ProxyOwner());
    const script::CFUNRESULT r = call("GetPhyProxy");
    ASSERT_TRUE(r.hasValue());
    EXPECT_EQ(PhyProxy::fromHandle(r.value()->to_long()), proxy);
    page("<Item name=other><PhyBody name=thief/></Item>");
    frames(1);
    EXPECT_TRUE(body("thief")->fun("SetPhyProxy", script::ARGS(static_cast<long>(proxy->handle()))).isError())
        << "another body's record";
    EXPECT_EQ(body("thief")->Data().physBox, nullptr);
    // Counted after the second body was built, so the only change that follows is the hero going
    // with its one actor.
    const uint32_t actors = GetPhyMgr()->getScene()->getActorCount();
    item("hero")->del();
    frames(1);
    EXPECT_EQ(GetPhyMgr()->getScene()->getActorCount(), actors - 1)
        << "the record's actor went with the body";
}

TEST_F(BodyScript, TheIdentifierReachesEveryChild)
{
    gml("SETBODYID(7);");
    EXPECT_EQ(b->Data().bodyId, 7);
    // The child learns the id through its own script method, which the body calls on it while
    // handling SETBODYID.
    EXPECT_EQ(num(item("child"), "got"), 7);
    EXPECT_EQ(levelledCount(70, "SETBODYID id:7"), 1);
    EXPECT_EQ(levelledCount(305, "SETBODYID 消耗时间"), 1);
}

TEST_F(BodyScript, SetPosRefusesCoordinatesBeyondAThousand)
{
    // The id is set first because the refusal is traced with it, and the loop looks for that 9.
    gml("SETBODYID(9); setpos(3, 4, 5);");
    V p;
    b->Physics()->IPhy_GetPos(&p);
    expectNearV(p, V(3, 4, 5), "the reference point");
    // Each axis exceeds the limit once, one of them on the negative side. A refused call must
    // leave all three coordinates as they were, not just the bad one.
    for (const char* args : {"1001, 0, 0", "0, -1000.5, 0", "0, 0, 1e9"})
    {
        motionkit_test::clearTraced();
        gml(std::string("r = setpos(") + args + ");");
        b->Physics()->IPhy_GetPos(&p);
        expectNearV(p, V(3, 4, 5), args);
        EXPECT_EQ(levelledCount(70000, "(9)"), 1) << "traced with the id";
    }
    EXPECT_TRUE(call("setpos", numbers({1001, 0, 0})).isError());
    // Exactly 1000 is still accepted, and this call really moves the body, which is why GetPos is
    // compared with the pose below and not with the old 3.
    EXPECT_FALSE(call("setpos", numbers({1000, 0, 0})).isError());
    gml("v = GetPos();");
    auto* v = dynamic_cast<script::Vector3Object*>(b->getVar("v").get());
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v->get(0), s->pose._41);
}

TEST_F(BodyScript, QueryInterfaceAnswersHandles)
{
    char code[160];
    std::snprintf(code, sizeof code,
                  "h = QueryInterface(%lld); p = QueryInterface(5); u = QueryInterface(%lld);",
                  static_cast<long long>(IID_IPhysics4Game), static_cast<long long>(qfxMakeId(1, 2)));
    gml(code);
    const int64_t h = num(b, "h");
    EXPECT_NE(h, 0);
    EXPECT_NE(h, static_cast<int64_t>(reinterpret_cast<intptr_t>(b->Physics()))) << "never the address";
    EXPECT_EQ(qfx::NativeObjectTable::instance().find(h, IID_IPhysics4Game), b->Physics());
    // An unknown interface answers 0, which a script can test, and not an error.
    EXPECT_EQ(num(b, "p"), 0);
    EXPECT_EQ(num(b, "u"), 0);
    item("hero")->del();
    frames(1);
    // The script may still hold the number, so the table has to forget it when the body goes.
    EXPECT_EQ(qfx::NativeObjectTable::instance().find(h, IID_IPhysics4Game), nullptr) << "gone with the body";
}

TEST_F(BodyScript, ValuesWrittenInPlace)
{
    b->Data().groupId = 23;
    // The one-element array is the place the method writes to; GetGroupIdSp returns the same
    // number directly.
    gml("out = [0]; r = GetGroupId(out); g = out[0]; sp = GetGroupIdSp();");
    EXPECT_EQ(num(b, "g"), 23);
    EXPECT_EQ(num(b, "sp"), 23);
    EXPECT_TRUE(call("GetGroupId", script::ARGS(5L)).isError()) << "a plain number is no place";
    s->controlVelocity = V(1, 0, 0);
    s->fallVelocity = V(0, -2, 0);
    gml("v = GetVel();");
    auto* v = dynamic_cast<script::Vector3Object*>(b->getVar("v").get());
    ASSERT_NE(v, nullptr);
    // The walking and the falling velocity are summed: 1,0,0 and 0,-2,0 give 1,-2,0.
    EXPECT_FLOAT_EQ(v->get(0), 1.0f);
    EXPECT_FLOAT_EQ(v->get(1), -2.0f);
}

TEST_F(BodyScript, ControlmodWithoutAPoseAlerts)
{
    page("<Item name=plain/>");
    // A plain item has no pose interface. The script call itself succeeds, and the failure shows
    // only as a message box, which the fixture catches in boxes.
    EXPECT_FALSE(call("controlmod", script::ARGS(item("plain"))).isError());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "controlmod传进来的对象查不到 IObjPoseMgr接口");
    EXPECT_EQ(b->ModelPose(), nullptr);
}

TEST_F(BodyScript, FaBiaoNeedsSixArguments)
{
    EXPECT_TRUE(call("FaBiao", numbers({1, 2, 3})).isError());
    // Holds only if building the page traced nothing either, as the trace was last cleared before
    // that.
    EXPECT_EQ(motionkit_test::traced().size(), 0u) << "nothing traced either";
    script::ARGS six;
    for (long i = 0; i < 6; ++i)
        six.add(i);
    EXPECT_FALSE(call("FaBiao", six).isError()) << "no emitter class: fails quietly";
    EXPECT_EQ(levelledCount(70, "FaBiao 参数个数:6"), 1);
    EXPECT_EQ(b->find("ArrowEmitter", 0), nullptr);
}
} // namespace
