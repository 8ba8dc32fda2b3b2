// The physics body's interfaces: the slots of IPhysics4Game on the movement
// record and the bound pose, the ids of its interface query, the proxy
// owner's fixed answers, and a body whose record is gone.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "bodytest.h"
#include "motionkit_test.h"
#include "movcontrol/boneframe.h"
#include "movcontrol/movcontrol.h"
#include "movestate.h"
#include "windebug.h"

namespace
{
using bodytest::RecordingPose;
using bodytest::Ref;
using V = D3DXVECTOR3;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A body with shortcuts to its game interface and its movement record. item is declared first
// because members are initialised in declaration order and the other two are taken from it. Both
// are plain pointers fetched once, so a test that drops the record goes through game and leaves
// state alone.
struct Body
{
    Body() : item(new CTestBody()), game(item->Physics()), state(item->GetMoveState()) {}
    // Children hold the body: deleting it lets the tidy pass drop them.
    ~Body()
    {
        item->del();
        item->__tidy();
    }
    Ref<CTestBody> item;
    IPhysics4Game* game;
    MoveState* state;
};

void expectNear(const V& a, const V& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

V centre(IPhysics4Game* g)
{
    V v;
    g->IPhy_GetCtrPos(&v);
    return v;
}

// The reference point that IPhy_SetPos places. It is the centre moved by the model offset: with an
// offset of (0, -1, 0) it lies one below the centre.
V feet(IPhysics4Game* g)
{
    V v;
    g->IPhy_GetPos(&v);
    return v;
}

// An item answering the hit body's id, as the "HitBody" child does.
class HitChild : public Item
{
public:
    // Answers 1 and the address of part for the hit body's id alone; for another id it returns 0
    // and leaves out as it was. The test recognises the child's answer by that address.
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id != IID_IHitBody)
            return 0;
        *out = &part;
        return 1;
    }
    int part = 0;
};

// Runs each case on a fresh body and compares the heading, the running total and the last angles
// sent to the pose. A turn of 4 gives the heading 4 - 6.2832 = -2.2832 while the total stays 4.
// IPhy_SetDir instead sets both to the same value and takes off or adds one full turn at most, so
// 14 ends at 7.7168.
TEST(BodyInterfaces, HeadingsWrapAsTheGameExpects)
{
    struct Case
    {
        const char* what;
        std::function<void(IPhysics4Game*)> calls;
        float yaw, yawTotal;
        const char* poseCall; // the last SetYPR the bound pose got
        // Lines traced for a refused turn. It stays 0 by default, also for the direction that is
        // not a number: IPhy_SetDir ignores that one without this trace, while IPhy_SetAngStep
        // writes it once.
        int invalidTraces = 0;
    };
    const Case cases[] = {
        {"a turn of 4 from 0 wraps the heading once", [](IPhysics4Game* g) { g->IPhy_SetAngStep(4.0f); },
         -2.2831855f, 4.0f, "SetYPR 0.0000,-2.2832,0.0000"},
        {"turns add up unwrapped",
         [](IPhysics4Game* g)
         {
             // The heading goes 3, then 6 - 6.2832 = -0.2832, then 2.7168, while the total reaches
             // 9.
             for (int i = 0; i < 3; ++i)
                 g->IPhy_SetAngStep(3.0f);
         },
         9.0f - 6.2831855f, 9.0f, "SetYPR 0.0000,2.7168,0.0000"},
        {"a turn that is not a number changes nothing",
         [](IPhysics4Game* g)
         {
             // The valid turn comes first so that the heading, the total and the last pose call
             // have a value other than 0 that the refused turn must leave in place.
             g->IPhy_SetAngStep(0.5f);
             g->IPhy_SetAngStep(kNaN);
         },
         0.5f, 0.5f, "SetYPR 0.0000,0.5000,0.0000", 1},
        {"a direction of 7 comes back one turn", [](IPhysics4Game* g) { g->IPhy_SetDir(7.0f); }, 0.7168145f,
         0.7168145f, "SetYPR 0.0000,0.7168,0.0000"},
        {"a direction of 14 comes back one turn only", [](IPhysics4Game* g) { g->IPhy_SetDir(14.0f); },
         7.7168145f, 7.7168145f, "SetYPR 0.0000,7.7168,0.0000"},
        {"a direction of -7 goes forward one turn", [](IPhysics4Game* g) { g->IPhy_SetDir(-7.0f); },
         -0.7168145f, -0.7168145f, "SetYPR 0.0000,-0.7168,0.0000"},
        {"a direction that is not a number changes nothing",
         [](IPhysics4Game* g)
         {
             g->IPhy_SetDir(1.0f);
             g->IPhy_SetDir(kNaN);
         },
         1.0f, 1.0f, "SetYPR 0.0000,1.0000,0.0000"},
    };
    for (const Case& c : cases)
    {
        Body b;
        RecordingPose pose;
        b.item->SetModelPose(&pose, &pose.owner);
        motionkit_test::clearTraced();
        c.calls(b.game);
        EXPECT_NEAR(b.state->yaw, c.yaw, 1e-6f) << c.what;
        EXPECT_NEAR(b.state->yawTotal, c.yawTotal, 1e-6f) << c.what;
        EXPECT_NEAR(b.game->IPhy_GetYawTotal(), c.yawTotal, 1e-6f) << c.what;
        // A fatal check, because back() on an empty vector is undefined.
        ASSERT_FALSE(pose.calls.empty()) << c.what;
        EXPECT_EQ(pose.calls.back(), c.poseCall) << c.what;
        EXPECT_EQ(bodytest::levelledCount(70000, "【Phys】SetAngStep Invalid Arg(0)"), c.invalidTraces)
            << c.what;
    }
}

// A new body has gravity -30, which is what the refused values must leave behind. Under control
// each call is traced once, refused or not; with control off the call leaves neither a trace nor a
// report.
TEST(BodyInterfaces, GravityIsSetOnlyUnderControlAndNeverToWhatIsNoNumber)
{
    struct Case
    {
        const char* what;
        bool control;
        float g;
        float gravity; // afterwards
        float fall;    // fallVelocity.y afterwards (it was -7)
        int traces;
        bool reported;
    };
    const Case cases[] = {
        {"zero also stops the fall", true, 0.0f, 0.0f, 0.0f, 1, false},
        {"another value keeps the fall", true, -12.0f, -12.0f, -7.0f, 1, false},
        {"with gravity control off nothing changes", false, 0.0f, -30.0f, -7.0f, 0, false},
        {"not a number is reported and ignored", true, kNaN, -30.0f, -7.0f, 1, true},
        {"infinity is reported and ignored", true, std::numeric_limits<float>::infinity(), -30.0f, -7.0f, 1,
         true},
    };
    for (const Case& c : cases)
    {
        Body b;
        b.state->fallVelocity.y = -7.0f;
        b.game->IPhy_SwitchGrCtrl(c.control);
        std::string debug;
        // The sink writes into this iteration's string through a reference, so the old sink is put
        // back before the string goes out of scope; otherwise later debug output would write to a
        // dead object.
        auto old = platform_win::SetDebugOutputSink([&](std::string_view text) { debug += text; });
        motionkit_test::clearTraced();
        b.game->IPhy_SetG(c.g);
        platform_win::SetDebugOutputSink(old);
        EXPECT_EQ(b.game->IPhy_GetG(), c.gravity) << c.what;
        EXPECT_EQ(b.state->fallVelocity.y, c.fall) << c.what;
        EXPECT_EQ(bodytest::tracedCount("【Phys】SetG("), c.traces) << c.what;
        EXPECT_EQ(debug.find("!::_isnan(g) && ::_finite(g)") != std::string::npos, c.reported) << c.what;
    }
}

// A step is traced when it is longer than 20. Exactly 20 is still quiet, and (12, 12, 12) counts
// although no component passes 20, since its length is about 20.78. Tracing does not shorten or
// refuse the step.
TEST(BodyInterfaces, LongStepsAreTracedAndStillTaken)
{
    struct Case
    {
        V step;
        int lines;
    };
    for (const Case& c : {Case{V(20, 0, 0), 0}, Case{V(0, 0, -20.5f), 1}, Case{V(12, 12, 12), 1}})
    {
        Body b;
        b.item->Data().bodyId = 42;
        // Starting from a value other than zero tells adding the step apart from replacing the
        // pending offset.
        b.state->pendingOffset = V(1, 1, 1);
        motionkit_test::clearTraced();
        b.game->IPhy_SetStep(c.step);
        expectNear(b.state->pendingOffset, V(1, 1, 1) + c.step, "the step is added");
        EXPECT_EQ(bodytest::tracedCount("【Phys】SetStep("), c.lines);
        EXPECT_EQ(bodytest::levelledCount(70000, ")(42)\n"), c.lines) << "the levelled line ends with the id";
    }
}

// IPhy_SetNearGndH puts the centre h above the feet without moving the feet. The offset is kept in
// the body's own scale, so it becomes -h divided by the vertical scale: with h = 1 and scale 2 it
// is -0.5, which is -1 in the world. The centre rises only by what was missing: an old offset of
// -0.5 already gave half, so 0.5 remains.
TEST(BodyInterfaces, TheReferencePointStaysWhereSettersPromise)
{
    struct Case
    {
        const char* what;
        float yScale;      // the centre frame's vertical scale
        float offsetY;     // the model offset before
        float h;           // IPhy_SetNearGndH
        float offsetAfter; // modelOffset.y after
        float rise;        // how far the centre rises
    };
    const Case cases[] = {
        {"an unscaled body rises by h", 1.0f, 0.0f, 1.0f, -1.0f, 1.0f},
        {"an old offset counts: 1 + (-0.5)", 1.0f, -0.5f, 1.0f, -1.0f, 0.5f},
        {"a body scaled by 2 takes half the offset", 2.0f, 0.0f, 1.0f, -0.5f, 1.0f},
    };
    for (const Case& c : cases)
    {
        Body b;
        // Scale and old offset must be in place before the positions are read, because the feet
        // are worked out from both.
        b.state->pose._22 = c.yScale;
        b.item->modelOffset.y = c.offsetY;
        const V before = feet(b.game);
        const V centreBefore = centre(b.game);
        b.game->IPhy_SetNearGndH(c.h);
        expectNear(feet(b.game), before, c.what);
        EXPECT_NEAR(b.item->modelOffset.y, c.offsetAfter, 1e-6f) << c.what;
        EXPECT_NEAR(centre(b.game).y - centreBefore.y, c.rise, 1e-5f) << c.what;
        EXPECT_NEAR(b.state->worldRadius, c.h, 1e-6f) << c.what;
        EXPECT_NEAR(b.game->IPhy_GetRad(), c.h, 1e-5f) << c.what;
    }

    // One body goes through the remaining setters in sequence, and each expectation builds on the
    // state the calls before it left.
    Body b;
    b.game->IPhy_SetOffset(V(0, -1, 0));
    b.game->IPhy_SetPos(V(3, 4, 5));
    expectNear(feet(b.game), V(3, 4, 5), "SetPos puts the feet there");
    expectNear(centre(b.game), V(3, 5, 5), "the centre one above");
    // The offset of one below the centre is scaled along with the body and becomes two. As the
    // feet stay at height 4, the centre has to move from 5 to 6.
    b.game->IPhy_Scale(V(1, 2, 1));
    expectNear(feet(b.game), V(3, 4, 5), "Scale keeps the feet");
    expectNear(centre(b.game), V(3, 6, 5), "the centre is twice as high");

    D3DXMATRIX m;
    // D3DX matrices keep the translation in the fourth row, so the rotation is built first and _41
    // to _43 are filled in afterwards; building the rotation later would overwrite them.
    D3DXMatrixRotationY(&m, 0.5f);
    m._41 = 7;
    m._42 = 8;
    m._43 = 9;
    b.game->IPhy_SetGbPose(m);
    D3DXMATRIX back;
    b.game->IPhy_GetGbPose(&back);
    expectNear(V(back._41, back._42, back._43), V(7, 8, 9), "a global pose is a frame at the feet");
    EXPECT_NEAR(b.state->yaw, 0.5f, 1e-5f) << "and sets the heading by its angle";
    // The same matrix now goes to the centre instead of the feet, so (7, 8, 9) is read back from
    // centre() this time.
    b.game->IPhy_SetCtrPose(m);
    expectNear(centre(b.game), V(7, 8, 9), "a centre pose is the centre frame");
    // The getter hands out the address of the record's own matrix, not a copy, so a caller sees
    // later changes through it.
    EXPECT_EQ(b.game->IPhy_GetCtrPose(), &b.state->pose);
}

TEST(BodyInterfaces, VelocitiesAndTheMovementControllersSwitches)
{
    Body b;
    Ref<MovControl> mc(new MovControl());
    // The controller gets its name and parent before OnCreated. The check that follows is fatal
    // because the rest of the test reads the effect of the body's setters on this controller and
    // needs both to share one record.
    mc->setName("MovControl");
    mc->setParent(b.item.get(), nullptr);
    mc->OnCreated();
    ASSERT_EQ(mc->GetMoveState(), b.state);

    b.game->IPhy_SetVel(V(1, 0, 0));
    b.game->IPhy_SetFallSpeed(-2);
    // The reported velocity has three sources: (1, 0, 0) set by the game, a fall speed of -2 on
    // the y axis and this extra velocity of 3 on z, which add up to (1, -2, 3).
    b.state->extraVelocity = V(0, 0, 3);
    V v;
    expectNear(*b.game->IPhy_GetVel(&v), V(1, -2, 3), "the sum of the three");
    EXPECT_EQ(b.game->IPhy_GetFallVel(), &b.state->fallVelocity);
    b.game->IPhy_SetIMass(0);
    EXPECT_EQ(b.state->inverseMass, 0.0f);

    // Both calls write the same switch on the controller, so the first turns collision off and the
    // second must turn it on again.
    b.game->IPhy_SetCollisionFlag(false);
    EXPECT_EQ(mc->collisionOn, 0);
    b.game->IPhy_SwitchCollision(true);
    EXPECT_EQ(mc->collisionOn, 1);
    b.game->IPhy_SetMovFlag(true);
    EXPECT_EQ(mc->sensorOnly, 1);

    D3DXMATRIX pose = motionkit_test::identity();
    // The returned 0 is the slot number that the update and removal calls take. The pose is stored
    // at this point with no translation, so the 4 read from the slot later can only come from the
    // update.
    EXPECT_EQ(mc->AddCbv(pose, V(1, 1, 1)), 0);
    pose._41 = 4;
    b.game->IPhy_UpdateCbvPose(0, &pose);
    EXPECT_EQ(mc->CbvSlot(0).transform._41, 4.0f);
    b.game->IPhy_UpdateCbvPose(1, &pose); // out of range: nothing
    b.game->IPhy_UpdateCbvPose(0, nullptr);
    b.game->IPhy_RemoveCbv(0);
    EXPECT_TRUE(mc->cbvInUse.empty());
    b.item->Data().groupId = 9;
    EXPECT_EQ(b.game->IPhy_GetGroupId(), 9);
    EXPECT_EQ(b.game->IPhy_Reserved8(), 0);
    EXPECT_EQ(b.game->IPhy_Reserved14(), 0.0f);
}

// Asks for each id and compares the returned address with the part's own. Id 0 gives the proxy
// owner, just like its named id, and an unknown id gives 0 and a null pointer.
TEST(BodyInterfaces, EveryIdOfTheQueryAnswersItsPart)
{
    Body b;
    CTestBody* body = b.item.get();
    struct Case
    {
        uint64_t id;
        // Compared as a bare address, so each part has to have its exact interface type before it
        // turns into void*. An object with several bases has a different address for each, which
        // is why the body data is cast first.
        void* expected;
    };
    const Case cases[] = {
        {0, body->ProxyOwner()},
        {IID_IPhyProxyOwner, body->ProxyOwner()},
        {IID_PhyBodyItem, body},
        {IID_PhyBodyItemAlt, body},
        {IID_IBeRefObject, body->RefObject()},
        {IID_MoveState, body->GetMoveState()},
        {IID_BodyData, static_cast<BodyData*>(&body->Data())},
        {IID_BodyEventMgr, body->Events()},
        {IID_IPhysics4Game, body->Physics()},
        {IID_IPhysicsEventListener, body->Listener()},
        {IID_IHitBody, nullptr}, // no "HitBody" child
        {IID_IObjPoseMgr, nullptr},
        {0x123456789ull, nullptr},
    };
    for (const Case& c : cases)
    {
        // A start value other than null shows whether the query really writes null when it has no
        // answer.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(body->QueryInterface2(c.id, &out), c.expected ? 1 : 0) << std::hex << c.id;
        // Without a hit child only the return value is checked; what out holds then is left open.
        if (c.id != IID_IHitBody)
        {
            EXPECT_EQ(out, c.expected) << std::hex << c.id;
        }
    }

    // The child is found by its name, so it is named and attached before the query is repeated.
    Ref<HitChild> hit(new HitChild());
    hit->setName("HitBody");
    hit->setParent(body, nullptr);
    void* out = nullptr;
    EXPECT_EQ(body->QueryInterface2(IID_IHitBody, &out), 1);
    EXPECT_EQ(out, &hit->part) << "the child's answer";

    // The parts count through the body item.
    const long before = body->GetRef();
    // A reference taken through a part shows in the body item's own count, so holding a part keeps
    // the whole body. Each AddRef is paired with a Release through the same part, and the count
    // must return to where it began.
    body->Physics()->AddRef();
    static_cast<VIUnknown*>(&body->Data())->AddRef();
    EXPECT_EQ(body->GetRef(), before + 2);
    body->Physics()->Release();
    static_cast<VIUnknown*>(&body->Data())->Release();
    EXPECT_EQ(body->GetRef(), before);
    void* nothing = reinterpret_cast<void*>(1);
    // The parts' own QueryInterface answers nothing, not even for the interface it is called on.
    // Queries have to go through the item's QueryInterface2.
    EXPECT_EQ(body->Physics()->QueryInterface(IID_IPhysics4Game, &nothing), 0);
    EXPECT_EQ(nothing, nullptr);
}

// The owner's answers do not depend on the arguments, except that reserved6 and reserved7 hand
// back their second one.
TEST(BodyInterfaces, TheProxyOwnerAnswersItsFixedDefaults)
{
    Body b;
    IPhyProxyOwner* owner = b.item->ProxyOwner();
    EXPECT_EQ(owner->reserved4(1, 2, 3), 0);
    // Filled with 2 so that writing zeros or an identity would show. A D3DXMATRIX is sixteen
    // floats without padding, so memcmp can compare whole matrices.
    D3DXMATRIX untouched(2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2);
    D3DXMATRIX out = untouched;
    EXPECT_EQ(owner->GetBoneFrame("Bip01", &out, 1), 0);
    EXPECT_EQ(memcmp(&out, &untouched, sizeof out), 0) << "a bone frame is not written";
    EXPECT_EQ(owner->reserved6(1, 77, 3, 4), 77);
    EXPECT_EQ(owner->reserved7(5, 66, 3, 4), 66);
    EXPECT_EQ(owner->reserved8(5), -1);
    EXPECT_EQ(owner->reserved10(), -1);
    EXPECT_EQ(owner->reserved11(), 0);
    EXPECT_EQ(owner->reserved14(), 0);
    EXPECT_EQ(owner->reserved15(), 0);
    EXPECT_FALSE(owner->reserved16());
    owner->reserved12(1);
    owner->reserved13(1);
    b.item->attachMatrix._42 = 6;
    EXPECT_EQ(owner->GetAttachMatrix(&out), &out);
    EXPECT_EQ(memcmp(&out, &b.item->attachMatrix, sizeof out), 0) << "slot 9 copies the attachment matrix";
    void* q = reinterpret_cast<void*>(1);
    EXPECT_EQ(owner->QueryInterface(IID_MoveState, &q), 0);
    EXPECT_EQ(q, nullptr);
}

// After ReleaseParts the setters must do nothing and the getters return zero. Those that return a
// pointer still give a valid one to a zero value, so a caller may read through it without a check.
// The centre pose is then all zero and not an identity, as _11 and _44 show.
TEST(BodyInterfaces, WithoutItsRecordTheBodyAnswersZeroAndChangesNothing)
{
    Body b;
    b.item->ReleaseParts();
    IPhysics4Game* g = b.game;
    g->IPhy_SetPos(V(1, 2, 3));
    g->IPhy_SetStep(V(50, 0, 0));
    g->IPhy_SetAngStep(1);
    g->IPhy_SetDir(1);
    g->IPhy_SetG(0);
    g->IPhy_SetNearGndH(1);
    g->IPhy_Scale(V(2, 2, 2));
    expectNear(feet(g), V(0, 0, 0), "no feet");
    expectNear(centre(g), V(0, 0, 0), "no centre");
    EXPECT_EQ(g->IPhy_GetG(), 0.0f);
    EXPECT_EQ(g->IPhy_GetRad(), 0.0f);
    EXPECT_EQ(g->IPhy_GetYawTotal(), 0.0f);
    expectNear(*g->IPhy_GetFallVel(), V(0, 0, 0), "a zero fall velocity");
    const D3DXMATRIX* zero = g->IPhy_GetCtrPose();
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->_11, 0.0f);
    EXPECT_EQ(zero->_44, 0.0f);
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(b.item->QueryInterface2(IID_MoveState, &out), 0);
    EXPECT_EQ(out, nullptr);
}
} // namespace

namespace
{
// SyncPose places the model only for a self-moving body, and then by facing mode. With the centre
// at (1, 2, 3) and an offset of (0, -1, 0) the feet are at (1, 1, 3), the position expected in
// each SetPos. Mode 0 sends the heading only when it differs from lastYaw; mode 2 sends angles
// even at heading 0.
TEST(BodyPose, TheModelIsPlacedByTheBodysModeAfterEachMove)
{
    struct Case
    {
        const char* what;
        bool selfMove;
        int facingMode;
        float yaw;
        // The complete list of pose calls in order, compared as text, so the minus sign in -0.0000
        // counts too.
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"not self-moving: the model is left alone", false, 0, 0.5f, {}},
        {"self-moving, facing mode 0: the feet, and the heading when it changed",
         true,
         0,
         0.5f,
         {"SetPos 1.0000,1.0000,3.0000", "SetYPR 0.0000,0.5000,0.0000"}},
        {"the same heading as last time is not sent again", true, 0, 0.0f, {"SetPos 1.0000,1.0000,3.0000"}},
        {"self-moving, facing mode 2: placed from the centre frame",
         true,
         2,
         0.0f,
         {"SetPos 1.0000,1.0000,3.0000", "SetYPR 0.0000,-0.0000,0.0000"}},
        {"facing mode 1 leaves it alone too", true, 1, 0.5f, {}},
    };
    for (const Case& c : cases)
    {
        Body b;
        RecordingPose pose;
        b.item->SetModelPose(&pose, &pose.owner);
        b.item->selfMove = c.selfMove;
        b.state->facingMode = c.facingMode;
        b.state->yaw = c.yaw;
        b.item->modelOffset = V(0, -1, 0);
        D3DXMatrixTranslation(&b.state->pose, 1, 2, 3);
        b.item->SyncPose();
        EXPECT_EQ(pose.calls, c.calls) << c.what;
        if (c.selfMove && c.facingMode == 0 && c.yaw != 0)
        {
            // The centre frame comes back from the turned model: its
            // translation is the centre again, its axes the model's.
            expectNear(centre(b.game), V(1, 2, 3), c.what);
            EXPECT_NEAR(b.state->pose._11, std::cos(0.5f), 1e-5f) << c.what;
        }
        // lastYaw follows the heading in each case, even where the model was left alone.
        EXPECT_EQ(b.item->lastYaw, c.yaw) << c.what;
    }

    // A pose whose owner is gone is no longer told anything.
    Body b;
    // Held by a pointer so that the pose can end while the body lives on. The body was given the
    // owner along with the pose and must notice its end: ModelPose turns null, and the sync and
    // the move after it must not touch the freed pose.
    auto pose = std::make_unique<RecordingPose>();
    b.item->SetModelPose(pose.get(), &pose->owner);
    b.item->selfMove = true;
    pose.reset();
    EXPECT_EQ(b.item->ModelPose(), nullptr);
    b.item->SyncPose();
    b.game->IPhy_SetPos(V(1, 1, 1));
}

// The body's bone frame has no movement record of its own, so neither a direct attach nor event 6
// may write an attachment into the body's record.
TEST(BodyPose, TheBoneFrameHasNoRecordAndSoAttachesNothing)
{
    Body b;
    BoneFrame* frame = b.item->boneFrame;
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->State(), nullptr);
    Body target;
    frame->AttachWithOffset("Bip01", target.item->ProxyOwner(), motionkit_test::identity(), "hand");
    frame->OnEvent(6, 0, "Bip01", target.item->ProxyOwner());
    EXPECT_EQ(b.state->attachParent, nullptr);
    EXPECT_TRUE(b.state->attachBone.empty());
    // Unattached, a step moves the body as usual.
    Ref<MovControl> mc(new MovControl());
    mc->setName("MovControl");
    mc->setParent(b.item.get(), nullptr);
    mc->OnCreated();
    // With gravity at zero only the control velocity moves the body: 30 along z for 0.1 seconds
    // makes 3.
    b.state->gravity = V(0, 0, 0);
    b.state->controlVelocity = V(0, 0, 30);
    b.state->pose._42 = 50;
    mc->AdvSim(0.1f);
    EXPECT_NEAR(b.state->pose._43, 3.0f, 1e-4f);
}

// One listener call fans out. A collision (4, 1) gives the lift manager's script the code 4, the
// object manager's script kind 2 with bits 1, and the hub event 5 with both values. The end call
// reaches the hub as event 15 with zeros, and a hit runs OnHit in the body's own script, here with
// a null argument.
TEST(BodyEvents, ListenerCallsReachTheCompanionsTheHubAndTheBodysScript)
{
    Body b;
    Ref<Item> lift(new Item()), objects(new Item());
    lift->lml("void OnMovEvent(code) { got = code; }");
    objects->lml("void ObjEvent(kind, bits) { gotKind = kind; gotBits = bits; }");
    b.item->liftManager = lift.get();
    b.item->objEvtMgr = objects.get();
    bodytest::HubLog log;
    b.item->Events()->Register(5, log.ref());
    b.item->Events()->Register(15, log.ref());
    b.item->Listener()->IPhyEvt_OnCollision(4, 1);
    EXPECT_EQ(lift->getVar("got")->to_long(), 4);
    EXPECT_EQ(objects->getVar("gotKind")->to_long(), 2);
    EXPECT_EQ(objects->getVar("gotBits")->to_long(), 1);
    b.item->Listener()->IPhyEvt_OnEnd();
    EXPECT_EQ(log.seen, (std::vector<std::string>{"5:4,1", "15:0,0"}));
    b.item->lml("hits = 0; void OnHit() { hits = hits + 1; }");
    b.item->Listener()->IPhyEvt_OnHit(nullptr);
    EXPECT_EQ(b.item->getVar("hits")->to_long(), 1);
}
} // namespace
