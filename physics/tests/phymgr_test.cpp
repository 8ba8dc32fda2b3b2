// The physics manager: what the plug-in's start makes, the actors it makes,
// its query wrappers, its trigger report to the proxies' owners, a manager
// without an SDK, and debug drawing through the InspectKit plug-in's service.
#include <dlfcn.h>

#include <cmath>
#include <string>

#include "motionkit_test.h"
#include "phymgr.h"
#include "phyworld/nxphy/debugrender/mydbgrenderable.h"
#include "phyworld/nxphy/physdk.h"
#include "phyworld_test.h"

namespace
{
using namespace phyworld_test;

void clearManagerScene()
{
    ReleaseActorsOf(GetPhyMgr()->getScene());
}

// These tests work on the one manager of the process, so the scene is emptied both before and
// after each. A test that changes another setting of the manager has to put it back itself.
class Manager : public testing::Test
{
protected:
    void SetUp() override
    {
        mgr = GetPhyMgr();
        ASSERT_NE(mgr, nullptr);
        clearManagerScene();
    }
    void TearDown() override { clearManagerScene(); }
    // Steps until the scene has gathered its time: the first simulate of a
    // scene only gathers.
    void primeSteps()
    {
        // Each call adds time; once more than one step of 1/60 second is gathered, the test's next
        // simulate runs a step whose touches it can look at.
        auto* scene = static_cast<PhySceneImp*>(mgr->getScene());
        while (scene->accumulatedTime() <= 0.016666668f)
            mgr->simulate(0);
    }
    static PhyShapeImp* shapeOf(PhyActor* actor)
    {
        // Takes the first shape, so the actor must have one. The cast is unchecked: casting
        // further to a box or mesh shape is right only for an actor made as such.
        return static_cast<PhyShapeImp*>(actor->getShapeArray()[0]);
    }

    PhyMgr* mgr = nullptr;
};

TEST_F(Manager, TheStartMakesAnInitialisedManagerWhoseThirdWordIsTheScene)
{
    EXPECT_EQ(mgr->initialised, 1);
    ASSERT_NE(mgr->getScene(), nullptr);
    EXPECT_EQ(mgr->getSDK(), GetPhysicsSDK());
    EXPECT_EQ(mgr->getScene()->getActorCount(), 0u);
    EXPECT_EQ(mgr->gravity, V(0, -9.8f, 0));
    EXPECT_EQ(mgr->debugDraw, 1);
    D3DXVECTOR3 g;
    EXPECT_EQ(mgr->getScene()->getGravity(g), V(0, -9.8f, 0));
    float step = 0;
    uint32_t iterations = 0;
    mgr->getScene()->getStepTiming(step, iterations);
    EXPECT_EQ(step, 0.016666668f);
    EXPECT_EQ(iterations, 8u);
    // The camera plug-in reads the words after the table of operations.
    void* const* words = reinterpret_cast<void* const*>(mgr);
    // The first word points to the table of virtual functions, so the SDK and the scene have to
    // stay the first two members, in this order. A member put before them would shift the words
    // that are read by position.
    EXPECT_EQ(words[1], mgr->getSDK());
    ASSERT_EQ(words[2], mgr->getScene());
    auto* scene = static_cast<PhyScene*>(words[2]);
    PhyActor* box = mgr->createBoxActor(1, 1, 1, 0, 0, 0, 0, 0, 0);
    const uint16_t indices[] = {0, 1, 2};
    const float vertices[] = {0, 0, 0, 0, 0, 1, 1, 0, 0};
    // The last argument says that the indices are sixteen bits wide and has to match the array
    // passed.
    PhyActor* mesh = mgr->createMeshActor(3, vertices, 1, indices, true);
    ASSERT_EQ(scene->getActorCount(), 2u);
    EXPECT_EQ(scene->getActorArray()[0], box);
    EXPECT_EQ(scene->getActorArray()[1], mesh);
}

TEST_F(Manager, GroupsZeroToTwoTouchGroupThreeTouchesNoneOfThemAndOtherPairsTouch)
{
    EXPECT_EQ(mgr->getSDK()->getGroupPairValue(3, 4), 10u);
    EXPECT_EQ(mgr->getSDK()->getGroupPairValue(3, 3), 10u);
    // The value belongs to an ordered pair: turning (3, 4) round gives 0 and not 10.
    EXPECT_EQ(mgr->getSDK()->getGroupPairValue(4, 3), 0u);
    struct Case
    {
        uint16_t a, b;
        bool touch;
    };
    const Case cases[] = {{0, 2, true},  {2, 1, true},  {3, 1, false},
                          {3, 3, false}, {0, 3, false}, {3, 5, true}};
    // Without this the first pair's simulate would only gather time and show no touch.
    primeSteps();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.a) + "-" + std::to_string(c.b));
        PhyActor* a = mgr->createBoxActor(1, 1, 1, 0, 0, 0, 0, 0, 0);
        // Centres 0.5 apart with half sizes of 1 overlap by 1.5 along x, so the groups alone
        // decide.
        PhyActor* b = mgr->createBoxActor(1, 1, 1, 0.5f, 0, 0, 0, 0, 0);
        mgr->setShapeGroup(a, c.a);
        mgr->setShapeGroup(b, c.b);
        mgr->simulate(7);
        EXPECT_EQ(mgr->lastTick, 7u);
        // The step just run has already filed its touches as the previous ones, so that is where
        // they are looked up.
        EXPECT_EQ(shapeOf(a)->findPreviousTouch(shapeOf(b)) != nullptr, c.touch);
        mgr->releaseActor(a);
        mgr->releaseActor(b);
    }
}

TEST_F(Manager, CreatorsMakeTheActorsTheGameAsksFor)
{
    // The first three numbers are half sizes and the last three lift the box to y = 2. In
    // createBoxActor below it is the middle three that place the box at (4, 5, 6).
    PhyActor* trigger = mgr->createTriggerBox(1, 2, 3, 0, 0, 0, 0, 2, 0);
    ASSERT_NE(trigger, nullptr);
    ASSERT_EQ(trigger->getShapeCount(), 1u);
    auto* box = static_cast<PhyBoxShapeImp*>(shapeOf(trigger));
    EXPECT_EQ(box->getKind(), kPhyShapeBox);
    EXPECT_EQ(box->halfExtents(), V(1, 2, 3));
    V at;
    EXPECT_EQ(box->getGlobalPosition(at), V(0, 2, 0));
    EXPECT_TRUE(box->getFlag(7));
    EXPECT_EQ(box->getGroup(), 2);
    EXPECT_EQ(trigger->hasReference(), 1);

    PhyActor* body = mgr->createBoxActor(0.5f, 0.5f, 0.5f, 4, 5, 6, 0, 0, 0);
    EXPECT_EQ(shapeOf(body)->getGlobalPosition(at), V(4, 5, 6));
    EXPECT_FALSE(shapeOf(body)->getFlag(1));
    EXPECT_EQ(shapeOf(body)->getGroup(), 0);

    // Sixteen- and thirty-two-bit indices of the same square.
    const float vertices[] = {0, 0, 0, 0, 0, 1, 1, 0, 1, 1, 0, 0};
    const uint16_t narrow[] = {0, 1, 2, 0, 2, 3};
    const uint32_t wide[] = {0, 1, 2, 0, 2, 3};
    PhyActor* shortMesh = mgr->createMeshActor(4, vertices, 2, narrow, true);
    PhyActor* longMesh = mgr->createBodyMeshActor(4, vertices, 2, wide, false);
    const auto* a = static_cast<PhyTriMeshShapeImp*>(shapeOf(shortMesh))->mesh();
    const auto* b = static_cast<PhyTriMeshShapeImp*>(shapeOf(longMesh))->mesh();
    EXPECT_EQ(a->flags(), kPhyMeshShortIndices);
    EXPECT_EQ(b->flags(), 0u);
    ASSERT_EQ(a->triangleCount(), 2u);
    // Whatever width was passed in, the stored indices read back the same; the flag is what tells
    // the meshes apart.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(a->indices()[i], b->indices()[i]);
    EXPECT_EQ(shortMesh->hasReference(), 0);
    EXPECT_EQ(longMesh->hasReference(), 1);

    // A mesh whose indices are refused still makes an actor, whose queries
    // miss.
    const uint32_t outside[] = {0, 1, 9};
    // Index 9 points past the four vertices. The creator still returns an actor, so its pointer
    // says nothing about whether the mesh was accepted.
    PhyActor* refused = mgr->createMeshActor(4, vertices, 1, outside, false);
    ASSERT_NE(refused, nullptr);
    PhyRaycastHit hit{};
    EXPECT_FALSE(shapeOf(refused)->segmentCast(V(0.2f, 1, 0.5f), V(0.2f, -1, 0.5f), hit));
}

TEST_F(Manager, RaysWithoutAllGroupsMeetShapeGroupsZeroAndOneOnly)
{
    const float vertices[] = {-5, 0, -5, -5, 0, 5, 5, 0, 5, 5, 0, -5};
    const uint32_t indices[] = {0, 1, 2, 0, 2, 3};
    PhyActor* floor = mgr->createMeshActor(4, vertices, 2, indices, false);
    struct Case
    {
        uint16_t group;
        bool withoutAll;
    };
    // The group counts modulo 32 against a mask with bits 0 and 1: 32 and 33 behave as 0 and 1,
    // while 34 behaves as 2 and is left out.
    const Case cases[] = {{0, true}, {1, true}, {2, false}, {31, false}, {32, true}, {33, true}, {34, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.group);
        mgr->setShapeGroup(floor, c.group);
        PhyRaycastHit hit{};
        EXPECT_EQ(mgr->rayNearest(V(1, 4, 1), V(0, -1, 0), hit, false), c.withoutAll);
        EXPECT_TRUE(mgr->rayNearest(V(1, 4, 1), V(0, -1, 0), hit, true));
        EXPECT_FLOAT_EQ(hit.distance, 4);
        EXPECT_EQ(hit.worldNormal, V(0, 1, 0));
        EXPECT_EQ(mgr->segmentNearest(V(1, 4, 1), V(1, -4, 1), hit, false), c.withoutAll);
        std::vector<PhyShapeContacts> contacts;
        EXPECT_EQ(mgr->sphereContacts(V(1, 0.5f, 1), 1, contacts, false), c.withoutAll);
    }
    // The nines show whether the point was written: a hit overwrites them, while the miss from
    // below the floor leaves them as they were.
    V impact(9, 9, 9);
    EXPECT_EQ(mgr->rayNearestPoint(V(1, 4, 1), V(0, -1, 0), impact, true), shapeOf(floor));
    EXPECT_EQ(impact, V(1, 0, 1));
    impact = V(9, 9, 9);
    EXPECT_EQ(mgr->rayNearestPoint(V(1, -4, 1), V(0, -1, 0), impact, true), nullptr);
    EXPECT_EQ(impact, V(9, 9, 9));
    floor->setGroup(3);
    PhyRaycastHit hit{};
    // This query goes by the actor's group, set just above; the shape itself is still in group 34
    // from the last round. A last argument of true takes in disabled actors too, as the final
    // check shows.
    EXPECT_TRUE(mgr->segmentNearestOfGroup(V(1, 4, 1), V(1, -4, 1), hit, 3, false));
    EXPECT_FALSE(mgr->segmentNearestOfGroup(V(1, 4, 1), V(1, -4, 1), hit, 2, false));
    mgr->setActorEnabled(floor, 0);
    EXPECT_FALSE(mgr->segmentNearestOfGroup(V(1, 4, 1), V(1, -4, 1), hit, 3, false));
    EXPECT_TRUE(mgr->segmentNearestOfGroup(V(1, 4, 1), V(1, -4, 1), hit, 3, true));
}

class Pairs : public IPhyCollisionPairs
{
public:
    // The second argument is the group of the actor in the way, so one in group 5 is passed
    // through whoever moves.
    bool collides(uint32_t, uint32_t b) const override { return b != 5; }
};

class Body : public IPhySweepBody
{
public:
    uint32_t getCollisionGroup() const override { return 1; }
};

TEST_F(Manager, SweepsAreFilteredByTheCurrentCollisionEngine)
{
    const float vertices[] = {-5, 0, -5, -5, 0, 5, 5, 0, 5, 5, 0, -5};
    const uint32_t indices[] = {0, 1, 2, 0, 2, 3};
    PhyActor* floor = mgr->createMeshActor(4, vertices, 2, indices, false);
    floor->setCollisionGroup(5);
    const Pairs pairs;
    const Body body;
    std::vector<sCollision> contacts;
    EXPECT_TRUE(mgr->sweepSphere(V(0, 2, 0), V(0, -2, 0), 0.5f, &body, contacts, {}));
    mgr->setCollisionEngine(&pairs);
    contacts.clear();
    EXPECT_FALSE(mgr->sweepSphere(V(0, 2, 0), V(0, -2, 0), 0.5f, &body, contacts, {}));
    floor->setCollisionGroup(6);
    EXPECT_TRUE(mgr->sweepSphere(V(0, 2, 0), V(0, -2, 0), 0.5f, &body, contacts, {}));
    // The manager holds the address of pairs, a local, so it has to let go of it before the test
    // returns.
    mgr->setCollisionEngine(nullptr);
    mgr->keep(&contacts);
    ASSERT_FALSE(mgr->kept.empty());
    EXPECT_EQ(mgr->kept.back(), &contacts);
}

// ---- Trigger reports -------------------------------------------------------

struct Call
{
    std::string sink;
    int32_t firstId, phase;
    IPhyProxyOwner* other;
    bool operator==(const Call& o) const
    {
        return sink == o.sink && firstId == o.firstId && phase == o.phase && other == o.other;
    }
};

// An owner as a body's would be, with the trigger interface the manager
// asks for; or, when it answers nothing, an owner without it.
class Owner final : public IPhyProxyOwner, public IPhyTriggerSink
{
public:
    Owner(std::string name, std::vector<Call>& log, bool answers)
        : m_name(std::move(name)), m_log(log), m_answers(answers)
    {
    }
    // The two bases lie at different addresses inside an Owner, so the pointer is cast to the base
    // asked for before it becomes void*; storing this directly would hand out a wrong table.
    // Success is nonzero here, unlike the S_OK of COM.
    int QueryInterface(uint64_t iid, void** out) override
    {
        *out = nullptr;
        if (m_answers && iid == IID_IPhyTriggerSink)
            *out = static_cast<IPhyTriggerSink*>(this);
        else if (m_answers && iid == IID_IPhyProxyOwner)
            *out = static_cast<IPhyProxyOwner*>(this);
        return *out != nullptr;
    }
    // Fixed counts: the owners live on the test's stack, so no release may delete them.
    int AddRef() override { return 1; }
    int Release() override { return 1; }
    void onTrigger(int32_t firstId, int32_t phase, IPhyProxyOwner* other) override
    {
        m_log.push_back({m_name, firstId, phase, other});
    }
    IPhyProxyOwner* owner() { return this; }

private:
    std::string m_name;
    std::vector<Call>& m_log;
    bool m_answers;
};

// Ties a new record to the actor both ways: the record points to the actor, and the actor's user
// data leads back to the record. The caller has to Release the record. The owner is only pointed
// to, has to outlive the record's use of it, and may be null.
PhyProxy* attach(PhyActor* actor, int32_t id, IPhyProxyOwner* owner)
{
    PhyProxy* record = PHY_NEW("test") PhyProxy();
    record->id = id;
    record->actor = actor;
    record->owner = owner;
    actor->setUserData(reinterpret_cast<uintptr_t>(record));
    return record;
}

TEST_F(Manager, TriggerTouchesReachBothOwnersWithTheTriggersId)
{
    struct Case
    {
        const char* what;
        bool objectAnswers;
    };
    const Case cases[] = {{"both owners answer", true}, {"the object's owner answers nothing", false}};
    primeSteps();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<Call> log;
        Owner triggerOwner("trigger", log, true), objectOwner("object", log, c.objectAnswers);
        PhyActor* trigger = mgr->createTriggerBox(1, 1, 1, 0, 0, 0, 0, 0, 0);
        // The boxes overlap from x = 0.5 to 1 until the object is moved to x = 9.
        PhyActor* object = mgr->createBoxActor(1, 1, 1, 1.5f, 0, 0, 0, 0, 0);
        PhyProxy* t = attach(trigger, 5, triggerOwner.owner());
        PhyProxy* o = attach(object, 9, objectOwner.owner());
        // The other side is named by what its owner answers when asked for an interface, so an
        // owner that answers nothing arrives as null.
        IPhyProxyOwner* objectPart = c.objectAnswers ? objectOwner.owner() : nullptr;
        // The phase is 0 in the step where the touch begins, 1 while it lasts and 2 when it ends.
        // Both sides are given the trigger's id 5, not the object's 9, and the trigger's owner is
        // told first.
        const auto expect = [&](int32_t phase)
        {
            std::vector<Call> calls{{"trigger", 5, phase, objectPart}};
            if (c.objectAnswers)
                calls.push_back({"object", 5, phase, triggerOwner.owner()});
            return calls;
        };
        mgr->simulate(1);
        EXPECT_EQ(log, expect(0));
        log.clear();
        mgr->simulate(2);
        EXPECT_EQ(log, expect(1));
        log.clear();
        object->setPosition(V(9, 0, 0));
        mgr->simulate(3);
        EXPECT_EQ(log, expect(2));
        log.clear();
        // A record that goes takes its actor along and tells its own owner
        // nothing more.
        const uint32_t before = mgr->getScene()->getActorCount();
        // The records point to owners that are locals of this round, so they are released before
        // the round ends.
        o->Release();
        t->Release();
        EXPECT_EQ(mgr->getScene()->getActorCount(), before - 2);
        EXPECT_TRUE(log.empty());
    }
}

TEST_F(Manager, ARecordsHandleResolvesOnlyWhileTheRecordLives)
{
    PhyProxy* record = attach(mgr->createBoxActor(1, 1, 1, 0, 0, 0, 0, 0, 0), 3, nullptr);
    // Taken while the record lives, as the record may not be touched after Release. A handle is
    // resolved through fromHandle, which gives null for an unknown or outdated one where a kept
    // pointer would dangle.
    const int64_t handle = record->handle();
    EXPECT_GT(handle, 0);
    EXPECT_EQ(PhyProxy::fromHandle(handle), record);
    EXPECT_EQ(PhyProxy::fromHandle(handle + 1000), nullptr);
    record->Release();
    EXPECT_EQ(PhyProxy::fromHandle(handle), nullptr);
}

// ---- Without an SDK --------------------------------------------------------

TEST(ManagerWithoutSdk, AnswersNothingAndSaysWhyItMadeNoActor)
{
    // The false leaves the manager without an SDK although the process has one.
    PhyMgr bare(false);
    EXPECT_EQ(bare.getSDK(), nullptr);
    EXPECT_EQ(bare.getScene(), nullptr);
    EXPECT_EQ(bare.initialised, 0);
    motionkit_test::clearTraced();
    PhyActorDesc desc;
    EXPECT_EQ(bare.createActor(&desc), nullptr);
    // Copied before the other creators run, so that lines they may trace do not count.
    const std::vector<std::string> traced = motionkit_test::traced();
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_EQ(traced[0], "createActor失败。可能没有初始化或者系统已经被删除\n");
    const float vertices[] = {0, 0, 0, 0, 0, 1, 1, 0, 0};
    const uint32_t indices[] = {0, 1, 2};
    EXPECT_EQ(bare.createBoxActor(1, 1, 1, 0, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(bare.createTriggerBox(1, 1, 1, 0, 0, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(bare.createMeshActor(3, vertices, 1, indices, false), nullptr);
    EXPECT_EQ(bare.createBodyMeshActor(3, vertices, 1, indices, false), nullptr);
    PhyRaycastHit hit{};
    V impact(1, 2, 3);
    EXPECT_FALSE(bare.rayNearest(V(0, 1, 0), V(0, -1, 0), hit, true));
    EXPECT_EQ(bare.rayNearestPoint(V(0, 1, 0), V(0, -1, 0), impact, true), nullptr);
    EXPECT_EQ(impact, V(1, 2, 3));
    EXPECT_FALSE(bare.segmentNearest(V(0, 1, 0), V(0, -1, 0), hit, true));
    EXPECT_FALSE(bare.segmentNearestOfGroup(V(0, 1, 0), V(0, -1, 0), hit, 1, true));
    std::vector<PhyShapeContacts> contacts;
    EXPECT_FALSE(bare.sphereContacts(V(0, 0, 0), 1, contacts, true));
    std::vector<sCollision> swept;
    EXPECT_FALSE(bare.sweepSphere(V(0, 1, 0), V(0, -1, 0), 0.5f, nullptr, swept, {}));
    // Calls without a result only have to return, given null actors and no scene; simulate still
    // records its tick.
    bare.releaseActor(nullptr);
    bare.setShapeGroup(nullptr, 1);
    bare.setActorEnabled(nullptr, 0);
    bare.simulate(5);
    EXPECT_EQ(bare.lastTick, 5u);
    bare.drawDebug();
    bare.reservedA(1);
    bare.reservedB(1);
}

TEST(ManagerLifetime, ItsEndReleasesTheSdkAndForgetsIt)
{
    // With the process's SDK taken out, the manager below has to make its own, and so it is the
    // one to release it. The kept one goes back at the end, since the shared manager goes on using
    // it.
    PhysicsSDK* const kept = ExchangePhysicsSDK(nullptr);
    PhyProxy* outliving = nullptr;
    {
        PhyMgr own;
        ASSERT_NE(own.getSDK(), nullptr);
        EXPECT_NE(own.getSDK(), kept); // a new one, as there was none
        EXPECT_EQ(GetPhysicsSDK(), own.getSDK());
        outliving = attach(own.createBoxActor(1, 1, 1, 0, 0, 0, 0, 0, 0), 1, nullptr);
    }
    EXPECT_EQ(GetPhysicsSDK(), nullptr);
    // The record's actor went with the scene; the record does not release
    // it again.
    EXPECT_EQ(outliving->actor, nullptr);
    outliving->Release();
    ExchangePhysicsSDK(kept);
}

TEST(ManagerLifetime, ItsEndLeavesAnSdkItOnlyFound)
{
    PhysicsSDK* const process = GetPhysicsSDK();
    ASSERT_NE(process, nullptr);
    // Taken before the manager exists and compared after its end: an equal count means that its
    // scene, and the box left unreleased in it, were freed.
    const size_t before = liveBlocks();
    {
        PhyMgr found;
        EXPECT_EQ(found.getSDK(), process);
        ASSERT_NE(found.getScene(), nullptr);
        EXPECT_NE(found.getScene(), GetPhyMgr()->getScene());
        ASSERT_NE(found.createBoxActor(1, 1, 1, 0, 0, 0, 0, 0, 0), nullptr);
    }
    // The SDK lives on with the plug-in's scene; the manager's own scene
    // went.
    EXPECT_EQ(GetPhysicsSDK(), process);
    EXPECT_EQ(GetPhyMgr()->getSDK(), process);
    EXPECT_EQ(liveBlocks(), before);
    PhyScene* again = process->createScene(nullptr);
    ASSERT_NE(again, nullptr);
    process->releaseScene(again);
}

// ---- Debug drawing ---------------------------------------------------------

// A shape without debug geometry.
class BareShape : public PhyShapeImp
{
public:
    // Gives its kind as a box but is no PhyBoxShapeImp. It overrides only the queries, so its
    // debug geometry is the base's, which is none.
    BareShape() : PhyShapeImp(kPhyShapeBox) {}
    bool segmentCast(const D3DXVECTOR3&, const D3DXVECTOR3&, PhyRaycastHit&) override { return false; }
    bool sphereContacts(const D3DXVECTOR3&, float, std::vector<PhySphereContact>&) override { return false; }
    bool sweepSphere(const D3DXVECTOR3&, const D3DXVECTOR3&, float, std::vector<sCollision>&,
                     const std::vector<SFaceId>&) override
    {
        return false;
    }
};

TEST_F(Manager, DrawingShowsEveryEnabledActorsLinesInWorldSpace)
{
    RecordingDraw draw;
    PhyActor* box = mgr->createBoxActor(1, 1, 1, 10, 0, 0, 0, 0, 0);
    PhyActor* trigger = mgr->createTriggerBox(1, 1, 1, 0, 0, 0, 0, 1, 0);
    const float vertices[] = {0, 3, 0, 0, 3, 1, 1, 3, 0};
    const uint32_t indices[] = {0, 1, 2};
    PhyActor* mesh = mgr->createMeshActor(3, vertices, 1, indices, false);
    mgr->drawDebug();
    // Twelve edges for each box and three for the triangle, in the order the actors were made: 0
    // to 11 the box, 12 to 23 the trigger, 24 to 26 the mesh.
    ASSERT_EQ(draw.lines.size(), 12u + 12u + 3u);
    for (size_t i = 0; i < 12; ++i)
    {
        EXPECT_EQ(draw.lines[i].color, 0x000000FFu);
        EXPECT_NEAR(std::fabs(draw.lines[i].from.x - 10), 1, 1e-5f); // in world space
        EXPECT_EQ(draw.lines[12 + i].color, 0x00FF00FFu);
        // Centre 1 and half size 1 make the trigger run from y = 0 to 2; without the offset it
        // would start at -1.
        EXPECT_GE(draw.lines[12 + i].from.y, 0); // lifted by its offset
    }
    EXPECT_EQ(draw.lines[24].color, 0x00777700u);
    EXPECT_EQ(draw.lines[24].from, V(0, 3, 0));
    EXPECT_EQ(draw.lines[24].to, V(0, 3, 1));

    // A disabled actor is left out; a shape without geometry ends its
    // actor's drawing.
    draw.lines.clear();
    mgr->setActorEnabled(trigger, 0);
    auto* bare = PHY_NEW("test") BareShape();
    bare->setActor(box);
    auto& shapes = static_cast<PhyActorImp*>(box)->shapes();
    // Put in front of the box's own shape, so the drawing of this actor ends before its twelve
    // lines. With the trigger disabled, that leaves the mesh's three.
    shapes.insert(shapes.begin(), bare);
    mgr->drawDebug();
    ASSERT_EQ(draw.lines.size(), 3u);
    EXPECT_EQ(draw.lines[0].color, 0x00777700u);
    // Taken out of the list before its release, or the actor would keep a pointer to a shape that
    // is gone.
    shapes.erase(shapes.begin());
    bare->release();

    // Nothing with drawing switched off, or without the service.
    draw.lines.clear();
    mgr->debugDraw = 0;
    mgr->drawDebug();
    EXPECT_TRUE(draw.lines.empty());
    // Back to 1, so that the missing service alone stops the next drawing, and so that later tests
    // find the shared manager as it was.
    mgr->debugDraw = 1;
    SetDebugDrawServiceForTest(nullptr);
    EXPECT_EQ(DebugDrawService(), nullptr); // no InspectKit plug-in in this process
    mgr->drawDebug();
    EXPECT_TRUE(draw.lines.empty());
    (void)mesh;
}

TEST_F(Manager, TheServiceIsTheLoadedPluginsWhileItHasADrawingItem)
{
    ASSERT_EQ(DebugDrawService(), nullptr);
    void* plugin = dlopen(MOTIONKIT_INSPECT_STUB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin, nullptr) << dlerror();
    // RTLD_LOCAL keeps the plug-in's symbols out of the global lookup, so both functions are
    // fetched through its handle.
    auto setPresent = reinterpret_cast<void (*)(bool)>(dlsym(plugin, "InspectStubSetPresent"));
    auto lines = reinterpret_cast<int (*)()>(dlsym(plugin, "InspectStubLines"));
    ASSERT_NE(setPresent, nullptr);
    ASSERT_NE(lines, nullptr);
    // Loaded, but without a drawing item.
    EXPECT_EQ(DebugDrawService(), nullptr);
    mgr->createBoxActor(1, 1, 1, 0, 0, 0, 0, 0, 0);
    mgr->drawDebug();
    EXPECT_EQ(lines(), 0);
    setPresent(true);
    EXPECT_NE(DebugDrawService(), nullptr);
    mgr->drawDebug();
    // Twelve edges of the one box. The count runs on between drawings, so 12 again after
    // setPresent(false) means that nothing was added.
    EXPECT_EQ(lines(), 12);
    setPresent(false);
    mgr->drawDebug();
    EXPECT_EQ(lines(), 12);
    // setPresent and lines may not be called from here on. The service has to be looked up afresh,
    // as a remembered pointer would lead into the unloaded plug-in.
    dlclose(plugin);
    EXPECT_EQ(DebugDrawService(), nullptr);
}
} // namespace
