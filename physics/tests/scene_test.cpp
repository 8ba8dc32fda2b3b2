// Scenes and actors: touching boxes reported as they begin, persist and end,
// the pairs that are never tested, actor poses, and the queries' rules of
// which actors they visit.
#include <functional>
#include <string>

#include "phyworld_test.h"

namespace
{
using namespace phyworld_test;

// Equality includes the order of the two shapes, so the tests pin down which one is reported
// first.
struct Event
{
    char report; // 't' trigger, 'c' contact
    PhyShape* a;
    PhyShape* b;
    uint32_t code;
    bool operator==(const Event& o) const
    {
        return report == o.report && a == o.a && b == o.b && code == o.code;
    }
};

// Takes both kinds of report into one list, which keeps their order relative to each other. The
// hook onEvent runs inside the callback, after the event is stored, and so lets a test act in the
// middle of a simulation step.
class Recorder : public PhyTriggerReport, public PhyContactReport
{
public:
    void onTrigger(PhyShape* a, PhyShape* b, uint32_t code) override
    {
        events.push_back({'t', a, b, code});
        if (onEvent)
            onEvent();
    }
    void onContact(PhyShape* a, PhyShape* b, uint32_t code) override
    {
        events.push_back({'c', a, b, code});
        if (onEvent)
            onEvent();
    }
    std::vector<Event> take()
    {
        std::vector<Event> out;
        out.swap(events);
        return out;
    }
    std::vector<Event> events;
    std::function<void()> onEvent;
};

// The report pointers are set in the constructor because SceneTest::SetUp copies them into the
// scene's description, and gtest runs SetUp after construction. The recorder outlives TearDown, so
// reports sent while the scene is released still have somewhere to go.
class Scene : public SceneTest
{
protected:
    Scene()
    {
        triggerReport = &recorder;
        contactReport = &recorder;
    }
    void SetUp() override
    {
        SceneTest::SetUp();
        // 0.06 is more than 1/60, so the next call to simulate already steps.
        scene->simulate(0.06f); // the first call only gathers time
    }
    // Answers the events since the last take, which are those of this step alone if nothing was
    // left over before.
    std::vector<Event> step()
    {
        scene->simulate(0.06f);
        return recorder.take();
    }
    Recorder recorder;
};

TEST_F(Scene, TheFirstSimulateOnlyGathersTimeAndEveryLaterOneSteps)
{
    // A scene of its own starts with no gathered time, unlike the fixture's, which has had its
    // first call. TearDown knows nothing of it, so the test releases it itself.
    PhyScene* fresh = sdk->createScene(nullptr);
    auto* imp = static_cast<PhySceneImp*>(fresh);
    fresh->simulate(0.01f);
    EXPECT_FLOAT_EQ(imp->accumulatedTime(), 0.01f);
    fresh->simulate(0.01f);
    EXPECT_FLOAT_EQ(imp->accumulatedTime(), 0.02f); // past 1/60 now
    fresh->simulate(0.01f);
    EXPECT_FLOAT_EQ(imp->accumulatedTime(), 0.02f); // a step, and the time stays
    sdk->releaseScene(fresh);
}

TEST_F(Scene, OverlappingBoxesBeginPersistAndEndOnce)
{
    struct Case
    {
        const char* what;
        uint32_t flagsA, flagsB;
        char report;
        uint32_t begin, persist;
        bool triggerIsB;
    };
    // A shape flag of 1 or 4 makes a trigger. Contacts begin with code 0 and persist with 1;
    // triggers begin with 1 and persist with 4; both end with 2. The trigger comes first in begin
    // and persist reports, whichever actor was made first.
    const Case cases[] = {
        {"two plain boxes", 0, 0, 'c', 0, 1, false},
        {"a trigger first", 1, 0, 't', 1, 4, false},
        {"a trigger second", 0, 4, 't', 1, 4, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PhyActor* a = boxActor(V(1, 1, 1), translation(0, 0, 0), c.flagsA);
        // The half sizes add up to 2 and the centres are 1.5 apart, so the boxes overlap by 0.5.
        // Moving b to x = 5 later leaves a gap of 3.
        PhyActor* b = boxActor(V(1, 1, 1), translation(1.5f, 0, 0), c.flagsB);
        PhyShape* sa = firstShape(a);
        PhyShape* sb = firstShape(b);
        PhyShape* first = c.triggerIsB ? sb : sa;
        PhyShape* second = c.triggerIsB ? sa : sb;
        EXPECT_EQ(step(), (std::vector<Event>{{c.report, first, second, c.begin}}));
        EXPECT_EQ(step(), (std::vector<Event>{{c.report, first, second, c.persist}}));
        EXPECT_EQ(step(), (std::vector<Event>{{c.report, first, second, c.persist}}));
        b->setPosition(V(5, 0, 0));
        // The end comes from the first shape of the actor list that held it.
        EXPECT_EQ(step(), (std::vector<Event>{{c.report, sa, sb, 2}}));
        EXPECT_TRUE(step().empty());
        // The boxes go before the next row, so that each row sees one pair only.
        scene->releaseActor(a);
        scene->releaseActor(b);
    }
}

TEST_F(Scene, BoxesOfOneActorAndIgnoredPairsAreNeverTested)
{
    PhyBoxShapeDesc one, two;
    // Both boxes sit at the actor's origin and overlap completely, so a missing report means the
    // pair was not tested.
    one.dimensions = two.dimensions = V(1, 1, 1);
    PhyActorDesc desc;
    desc.shapes = {&one, &two};
    PhyActor* both = scene->createActor(&desc);
    ASSERT_EQ(both->getShapeCount(), 2u);
    EXPECT_TRUE(step().empty());

    PhyActor* other = boxActor(V(1, 1, 1), translation(0, 0, 0));
    scene->setActorPairIgnored(both, other, 1);
    scene->setActorPairIgnored(other, both, 1); // once is enough; twice changes nothing
    EXPECT_TRUE(step().empty());
    // Ignoring is a state of the pair, not a count, and the order of the actors does not matter:
    // one call undoes the two above.
    scene->setActorPairIgnored(both, other, 0);
    const std::vector<Event> again = step();
    ASSERT_EQ(again.size(), 2u); // each of the two boxes with the other actor's
    EXPECT_EQ(again[0].code, 0u);
    EXPECT_EQ(again[1].code, 0u);
}

TEST_F(Scene, ShapeGroupsThatDoNotPairAreNotTested)
{
    PhyActor* a = boxActor(V(1, 1, 1), translation(0, 0, 0));
    PhyActor* b = boxActor(V(1, 1, 1), translation(0, 0, 0));
    // Group pairs are kept on the SDK, which the whole process shares, so the old value is saved
    // here and put back at the end. The checks between are EXPECT and not ASSERT, so a failure
    // still reaches the line that restores it.
    const uint8_t was = sdk->isGroupPairEnabled(12, 13);
    sdk->setGroupPairEnabled(12, 13, 0);
    firstShape(a)->setGroup(12);
    firstShape(b)->setGroup(13);
    EXPECT_TRUE(step().empty());
    // Now both shapes are in group 12, which the switched-off pair 12 and 13 does not cover.
    firstShape(b)->setGroup(12);
    EXPECT_EQ(step().size(), 1u);
    sdk->setGroupPairEnabled(12, 13, was);
}

TEST_F(Scene, ADisabledOrReleasedActorEndsItsTouchesOnce)
{
    PhyActor* a = boxActor(V(1, 1, 1), translation(0, 0, 0));
    PhyActor* b = boxActor(V(1, 1, 1), translation(0, 0, 0), 1);
    EXPECT_EQ(step().size(), 1u);
    // Disabling reports nothing by itself. The end comes with the next step, in the order of the
    // actor list, and enabling again begins a new touch.
    b->setEnabled(0);
    EXPECT_EQ(step(), (std::vector<Event>{{'t', firstShape(a), firstShape(b), 2}}));
    EXPECT_TRUE(step().empty());
    b->setEnabled(1);
    EXPECT_EQ(step().size(), 1u);
    // A shape that goes ends its touches as it goes.
    PhyShape* sa = firstShape(a);
    // The shape pointers are fetched before the release, while b can still be asked for them.
    // Afterwards they serve only for comparison.
    PhyShape* sb = firstShape(b);
    // Here the end is sent during releaseActor itself, with the released shape first, so the
    // events are taken without a step.
    scene->releaseActor(b);
    EXPECT_EQ(recorder.take(), (std::vector<Event>{{'t', sb, sa, 2}}));
    EXPECT_TRUE(step().empty());
}

TEST_F(Scene, AnActorReleasedFromAReportGoesWhenTheStepIsOver)
{
    // Three boxes in one place give the pairs a-b, a-c and b-c. The release comes during the
    // report of a-b, so b-c is the pair that must be missing.
    PhyActor* a = boxActor(V(1, 1, 1), translation(0, 0, 0));
    PhyActor* b = boxActor(V(1, 1, 1), translation(0, 0, 0));
    PhyActor* c = boxActor(V(1, 1, 1), translation(0, 0, 0));
    // A value other than 0 makes it visible that the release clears b's user data at once,
    // although b leaves the actor list only after the step.
    b->setUserData(42);
    PhyShape* sa = firstShape(a);
    PhyShape* sb = firstShape(b);
    PhyShape* sc = firstShape(c);
    recorder.onEvent = [&]
    {
        recorder.onEvent = nullptr;
        scene->releaseActor(b);
        // Still listed, but out of reach of its owner.
        EXPECT_EQ(b->getUserData(), 0u);
    };
    // a-b begins and b is cut off: it pairs with c no more, and its touch
    // with a ends as it goes at the end of the step.
    EXPECT_EQ(step(), (std::vector<Event>{{'c', sa, sb, 0}, {'c', sa, sc, 0}, {'c', sb, sa, 2}}));
    EXPECT_EQ(scene->getActorCount(), 2u);
    for (uint32_t i = 0; i < scene->getActorCount(); ++i)
        EXPECT_NE(scene->getActorArray()[i], b);
    // a and c go on touching.
    EXPECT_EQ(step(), (std::vector<Event>{{'c', sa, sc, 1}}));
}

TEST_F(Scene, PositionsAndPoses)
{
    PhyBoxShapeDesc box;
    box.dimensions = V(1, 1, 1);
    box.localPose = translation(0, 2, 0);
    PhyActorDesc desc;
    desc.shapes.push_back(&box);
    PhyActor* actor = scene->createActor(&desc);
    V position;
    EXPECT_EQ(actor->getPosition(position), V(0, 0, 0));
    actor->setPosition(V(1, 2, 3));
    // setPose moves the actor but leaves the stored position alone. The box's local offset adds to
    // the pose: 2 + 8 = 10 in y.
    actor->setPose(translation(7, 8, 9));
    // The position is the last one given to setPosition, not the pose's.
    EXPECT_EQ(actor->getPosition(position), V(1, 2, 3));
    D3DXMATRIX global;
    firstShape(actor)->getGlobalPose(global);
    EXPECT_EQ(global, translation(7, 10, 9)); // the local pose first
    // movePosition sets the position and does not add to it: the result is (0, 0, 1), not (1, 2,
    // 4), and the pose follows.
    actor->movePosition(V(0, 0, 1));
    EXPECT_EQ(actor->getPosition(position), V(0, 0, 1));
    D3DXMATRIX pose;
    EXPECT_EQ(actor->getPose(pose), translation(0, 0, 1));
}

TEST_F(Scene, QueriesPassOverDisabledActorsAndASkippedOneOnce)
{
    Tris floor;
    floor.floor(0, 0, 0, 5);
    PhyActor* actor = meshActor(floor, translation(0, 0, 0));
    const PhyRay down{V(1, 5, 1), V(0, -1, 0)};
    PhyRaycastHit hit{};
    EXPECT_EQ(scene->rayNearestShape(down, 3, hit, ~0u, 100, ~0u), firstShape(actor));
    EXPECT_FLOAT_EQ(hit.distance, 5);
    // The skip is used up by one query, whether by ray or by segment: the first answers null and
    // the second finds the actor again.
    actor->skipNextQuery();
    EXPECT_EQ(scene->rayNearestShape(down, 3, hit, ~0u, 100, ~0u), nullptr);
    EXPECT_EQ(scene->rayNearestShape(down, 3, hit, ~0u, 100, ~0u), firstShape(actor));
    actor->skipNextQuery();
    EXPECT_EQ(scene->segmentNearestShape(V(1, 5, 1), V(1, -5, 1), 3, hit, ~0u, ~0u), nullptr);
    EXPECT_NE(scene->segmentNearestShape(V(1, 5, 1), V(1, -5, 1), 3, hit, ~0u, ~0u), nullptr);
    // Group masks choose shapes by group mod 32.
    firstShape(actor)->setGroup(33);
    // Group 33 mod 32 is 1, so the mask with bit 2 misses the shape and the mask with bit 1 finds
    // it.
    EXPECT_EQ(scene->rayNearestShape(down, 3, hit, 1u << 2, 100, ~0u), nullptr);
    EXPECT_NE(scene->rayNearestShape(down, 3, hit, 1u << 1, 100, ~0u), nullptr);
    // By actor group, disabled ones only when asked.
    actor->setGroup(4);
    actor->setEnabled(0);
    EXPECT_EQ(scene->rayNearestShape(down, 3, hit, ~0u, 100, ~0u), nullptr);
    // The last two arguments are the actor group and whether disabled actors count. The actor's
    // group 4 is separate from its shape's group 33.
    EXPECT_EQ(scene->segmentNearestShapeOfGroup(V(1, 5, 1), V(1, -5, 1), 3, hit, 4, 0), nullptr);
    EXPECT_NE(scene->segmentNearestShapeOfGroup(V(1, 5, 1), V(1, -5, 1), 3, hit, 4, 1), nullptr);
    EXPECT_EQ(scene->segmentNearestShapeOfGroup(V(1, 5, 1), V(1, -5, 1), 3, hit, 5, 1), nullptr);
    std::vector<PhyShapeContacts> contacts;
    scene->sphereContacts(V(1, 0.5f, 1), 1, contacts, ~0u);
    EXPECT_TRUE(contacts.empty());
    actor->setEnabled(1);
    // The sphere's centre is 0.5 above the floor with radius 1, and x = z puts it over the
    // diagonal that the two triangles share, so it touches both.
    scene->sphereContacts(V(1, 0.5f, 1), 1, contacts, ~0u);
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(contacts[0].shape, firstShape(actor));
    EXPECT_EQ(contacts[0].contacts.size(), 2u); // both triangles of the square
}

TEST_F(Scene, TheNearestHitOfSeveralActorsWins)
{
    Tris low, high;
    low.floor(0, 0, 0, 5);
    high.floor(0, 2, 0, 5);
    meshActor(low, translation(0, 0, 0));
    PhyActor* top = meshActor(high, translation(0, 0, 0));
    boxActor(V(1, 1, 1), translation(20, 0, 0));
    PhyRaycastHit hit{};
    // A value set beforehand shows that a hit leaves this field as it was.
    hit.userWord0 = 9;
    // Going down from y = 5, the segment meets the floor at y = 2 after 3 and the one at 0 after
    // 5. The farther floor was created first, so taking the first hit in the list would fail.
    EXPECT_EQ(scene->segmentNearestShape(V(1, 5, 1), V(1, -5, 1), 3, hit, ~0u, ~0u), firstShape(top));
    EXPECT_FLOAT_EQ(hit.distance, 3);
    EXPECT_EQ(hit.userWord0, 9u);
}

class Pairs : public IPhyCollisionPairs
{
public:
    // Refuses groups 1 and 5 in either order, so the tests do not depend on which side the scene
    // passes first.
    bool collides(uint32_t a, uint32_t b) const override
    {
        return !((a == 1 && b == 5) || (a == 5 && b == 1));
    }
};

class Body : public IPhySweepBody
{
public:
    explicit Body(uint32_t g) : group(g) {}
    uint32_t getCollisionGroup() const override { return group; }
    uint32_t group;
};

TEST_F(Scene, SweepsPassOverCameraLimitsDisabledActorsAndRefusedPairs)
{
    Tris floor;
    floor.floor(0, 0, 0, 5);
    PhyActor* actor = meshActor(floor, translation(0, 0, 0));
    // The collision group, which the table judges, is separate from the group set in the loop,
    // which marks camera limits. Of the two bodies only mover, in group 1, is refused against 5.
    actor->setCollisionGroup(5);
    const Pairs pairs;
    const Body mover(1), other(2);
    struct Case
    {
        const char* what;
        uint16_t group;
        bool enabled;
        bool skip;
        const IPhySweepBody* body;
        const IPhyCollisionPairs* table;
        bool found;
    };
    // Refusing a pair takes both a body and a table; with either one null the actor is met.
    const Case cases[] = {
        {"an ordinary actor", 2, true, false, &other, &pairs, true},
        {"the camera-limit group", 7, true, false, &other, &pairs, false},
        {"a disabled actor", 2, false, false, &other, &pairs, false},
        {"a pair the table refuses", 2, true, false, &mover, &pairs, false},
        {"the same pair without a table", 2, true, false, &mover, nullptr, true},
        {"a table without a body", 2, true, false, nullptr, &pairs, true},
        {"an actor to skip once: sweeps do not", 2, true, true, &other, &pairs, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        actor->setGroup(c.group);
        actor->setEnabled(c.enabled);
        if (c.skip)
            actor->skipNextQuery();
        // A new list for each row, because a sweep keeps what the list already holds.
        std::vector<sCollision> contacts;
        EXPECT_EQ(scene->sweepSphere(V(0, 3, 0), V(0, -3, 0), 0.5f, c.body, contacts, {}, c.table), c.found);
        EXPECT_EQ(contacts.empty(), !c.found);
        if (c.found)
        {
            // The sphere's centre starts at y = 3 and touches the floor at y = 0 with its centre
            // at 0.5, after 2.5.
            EXPECT_NEAR(contacts[0].dist, 2.5f, 1e-4f);
        }
    }
    // What the list held stays when nothing is met.
    actor->setEnabled(0);
    std::vector<sCollision> kept(1);
    kept[0].dist = 1;
    // The answer is true although the only actor is disabled, since the list is not empty. A
    // caller that reuses a list cannot take true to mean that this sweep met something.
    EXPECT_TRUE(scene->sweepSphere(V(0, 3, 0), V(0, -3, 0), 0.5f, &other, kept, {}, &pairs));
    EXPECT_EQ(kept.size(), 1u);
}
} // namespace
