// The body collision engine and its group rules with bodies built by pages
// (a "PhyBody" with a "MovControl" each, one or more fine boxes): what a pass
// detects, resolves and reports, the pair table, the contact buffer's limit,
// the held-back proximity pairs of group 16, the movement split of group 8,
// a push into the generated map's wall, the debug drawing, and bodies
// deleted by the listener while a step runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "bodytest.h"
#include "motionkit_test.h"
#include "collision/vacollisionengine.h"
#include "movcontrol/bodyregistry.h"
#include "movestate.h"
#include "phyworld/inspectdraw.h"
#include "physbody.h"
#include "posemath.h"
#include "winheadless.h"

namespace
{
using bodytest::BodyTree;
using bodytest::expectNearV;
using bodytest::GeneratedMap;
using bodytest::position;
using bodytest::Ref;
using bodytest::tracedCount;
using V = D3DXVECTOR3;

// Plain pointers that spawn fills from the page tree. They hold no reference, so none of them may
// be followed once the body's item or the window is deleted.
struct Bod
{
    CTestBody* body = nullptr;
    MovControl* mc = nullptr;
    MoveState* s = nullptr;
};

// Draws nothing: counts the lines of each colour.
class CountingDraw : public InspectKit
{
public:
    void* CreateVisualRouteList() override { return nullptr; }
    void DrawReserved(uint32_t, uint32_t, uint32_t) override {}
    int DrawLine(const D3DXVECTOR3&, const D3DXVECTOR3&, uint32_t argb) override
    {
        // operator[] starts a new colour at 0, so lines.size() is the number of different colours
        // drawn. Reading a colour with [] in a check also inserts it, so a test clears the map
        // before it asks for empty() again.
        ++lines[argb];
        return 0;
    }
    void DrawText(const D3DXVECTOR3&, const char*, uint32_t) override {}
    void DrawBox(const D3DXVECTOR3&, const D3DXVECTOR3&, uint32_t) override {}
    void Clear() override {}
    std::map<uint32_t, int> lines;
};

// The logic map: each reported pair as "a|b" of the two PhyBody items'
// names, sorted.
class PairLog : public IPhysNotifyContact
{
public:
    void onContactObjAndObj(Item* a, Item* b) override
    {
        // A null item is written as "-", so such a report still shows up in the comparison instead
        // of crashing the test.
        std::string x = a ? a->getName() : "-";
        std::string y = b ? b->getName() : "-";
        if (y < x)
            std::swap(x, y);
        seen.push_back(x + "|" + y);
        // The hook runs after the names are stored, so it may delete either item without losing
        // the record.
        if (hook)
            hook(a, b);
    }
    std::vector<std::string> seen;
    std::function<void(Item*, Item*)> hook;
};

class Engine : public BodyTree
{
protected:
    void TearDown() override
    {
        // The draw object is a local of the test body and is already destroyed when TearDown runs,
        // so the service pointer has to be dropped before the base class takes the tree down.
        SetDebugDrawServiceForTest(nullptr);
        BodyTree::TearDown();
    }

    // A body centred at c with one fine box of half size h (none when h.x
    // is 0), gravity off, in group g.
    Bod spawn(const std::string& name, const V& c, uint32_t g = 0, const V& h = V(0.5f, 0.5f, 0.5f))
    {
        // The outer item carries the plain name and the PhyBody the same name with "_body". Tests
        // delete by the outer name, while the listener reports the inner one.
        const std::string text = "<Item name=" + name + "><PhyBody name=" + name +
                                 "_body><MovControl name=MovControl/></PhyBody></Item>";
        page(text.c_str());
        Bod b;
        b.body = body((name + "_body").c_str());
        EXPECT_NE(b.body, nullptr);
        // One frame runs before the control and the move state are read. The pose is written
        // afterwards, so whatever that frame did to the position is overwritten.
        frames(1);
        b.mc = b.body->GetMovControl();
        b.s = b.body->GetMoveState();
        EXPECT_NE(b.mc, nullptr);
        SetTranslation(b.s->pose, c);
        b.s->gravity = V(0, 0, 0);
        b.mc->collisionGroup = g;
        // With the step start equal to the position, the body counts as not having moved in this
        // step. The group 8 test overwrites this value to give a body a movement.
        b.mc->stepStart = c;
        if (h.x > 0)
            b.mc->AddCbv(motionkit_test::identity(), h);
        return b;
    }

    // The item the listener belongs to.
    Item* logicItem()
    {
        page("<Item name=logic/>");
        return item("logic");
    }

    // Hands the bodies to runCollisionPass in the order given, with dt as the elapsed seconds.
    // step(), in contrast, works on the registered bodies and takes its time from the harness
    // clock.
    void pass(const std::vector<Bod>& bodies, float dt = 0.033f)
    {
        std::vector<MovControl*> list;
        for (const Bod& b : bodies)
            list.push_back(b.mc);
        engine.runCollisionPass(list.data(), static_cast<uint32_t>(list.size()), dt);
    }

    CVaCollisionEngine engine;
};

// Steps an empty registry, then a hidden body, then the same body shown, and checks movement and
// drawing after each.
TEST_F(Engine, NothingRegisteredOrAllHiddenDoesNothing)
{
    CountingDraw draw;
    SetDebugDrawServiceForTest(&draw);
    engine.setDebugRendering(true);
    engine.step();
    EXPECT_TRUE(draw.lines.empty());
    Bod a = spawn("a", V(0, 5, 0));
    a.s->controlVelocity = V(1, 0, 0);
    a.body->SetHidden(true);
    harness->frames(1, 500);
    engine.step();
    expectNearV(position(a.s), V(0, 5, 0), "a hidden body is not advanced");
    EXPECT_TRUE(draw.lines.empty()) << "nothing drawn either";
    a.body->SetHidden(false);
    harness->frames(1, 500);
    engine.step();
    // Two half seconds have gone by at a velocity of 1, yet x is 0.5 and not 1.0: the step that
    // skipped the hidden body still used up its time.
    EXPECT_NEAR(position(a.s).x, 0.5f, 1e-3f) << "advanced by the half second since the last step";
    EXPECT_EQ(draw.lines[0xFFFFFFFFu], 12);
}

TEST_F(Engine, OneBodyMakesOneDetectionAndNoReport)
{
    PairLog log;
    engine.setContactListener(logicItem(), &log);
    Bod a = spawn("a", V(0, 5, 0));
    pass({a});
    EXPECT_EQ(engine.contacts().size(), 0u);
    // A lone body leaves no detection trace; the tests further down find that line with the counts
    // 2 and 3.
    EXPECT_EQ(tracedCount("【Phys】CD("), 0);
    EXPECT_TRUE(log.seen.empty());
}

TEST_F(Engine, AClearedPairBitNeitherPushesNorReportsUntilSetAgain)
{
    PairLog log;
    engine.setContactListener(logicItem(), &log);
    Bod a = spawn("a", V(0, 5, 0), 2);
    Bod b = spawn("b", V(0.8f, 5, 0), 5);
    // Cleared as (5, 2) and set again below as (2, 5): both orders address the same bit.
    engine.setCollisionFlag(5, 2, false);
    pass({a, b});
    EXPECT_TRUE(log.seen.empty());
    expectNearV(position(a.s), V(0, 5, 0), "a");
    expectNearV(position(b.s), V(0.8f, 5, 0), "b");
    engine.setCollisionFlag(2, 5, true);
    pass({a, b});
    EXPECT_EQ(log.seen, std::vector<std::string>{"a_body|b_body"});
    // Boxes of half size 0.5 touch at a centre distance of 1.0, so the overlap of 0.2 has to be
    // gone. The tolerance leaves room for the depth of about 0.01 that resolution ignores.
    EXPECT_NEAR(position(b.s).x - position(a.s).x, 1.0f, 0.02f) << "pushed apart";
}

TEST_F(Engine, CoarseBoxesAreAskedOnlyUnlessEachHasOneFineBox)
{
    Bod a = spawn("a", V(0, 5, 0));
    Bod b = spawn("b", V(0.9f, 5, 0));
    // An inverse mass of 0 makes a body immovable, so the second pass starts from exactly the same
    // overlap as the first.
    for (Bod* x : {&a, &b})
        x->s->inverseMass = 0;
    D3DXMATRIX far = motionkit_test::identity();
    // Puts the coarse box 1000 units away, where it cannot meet b. A contact can then appear only
    // if the coarse boxes are not consulted.
    far._41 = 1000;
    a.mc->coarseBox = far;
    a.mc->coarseHalfSize = V(1, 1, 1);
    pass({a, b});
    EXPECT_EQ(engine.contacts().size(), 1u) << "one fine box each: no coarse test";
    EXPECT_TRUE(CCollisionEngine::boxesOverlap(a.mc, b.mc));
    // The first fine box still overlaps b by 0.1. Adding a second one is enough to bring the
    // distant coarse box into play, and the contact disappears.
    a.mc->AddCbv(motionkit_test::identity(), V(0.1f, 0.1f, 0.1f));
    pass({a, b});
    EXPECT_EQ(engine.contacts().size(), 0u) << "two fine boxes: the coarse boxes must meet";
    EXPECT_FALSE(CCollisionEngine::boxesOverlap(a.mc, b.mc));
    a.mc->ClearCbv();
    EXPECT_FALSE(CCollisionEngine::boxesOverlap(a.mc, b.mc)) << "no fine box never overlaps";
}

// The body a starts without a box and gets two of its own, both overlapping the single box of b,
// whose left face is at x = 0.4.
TEST_F(Engine, APairKeepsItsDeeperContact)
{
    Bod a = spawn("a", V(0, 5, 0), 0, V(0, 0, 0));
    Bod b = spawn("b", V(0.9f, 5, 0));
    for (Bod* x : {&a, &b})
        x->s->inverseMass = 0;
    D3DXMATRIX low = motionkit_test::identity();
    low._42 = -0.3f;
    // Overlapping b by 0.1, then by 0.3.
    a.mc->AddCbv(low, V(0.5f, 0.2f, 0.5f));
    D3DXMATRIX deep = motionkit_test::identity();
    deep._41 = 0.2f;
    // The first box ends at x = 0.5 and the second at 0.7, giving depths 0.1 and 0.3. The shallow
    // one is added first, so keeping the first contact found would fail the check.
    a.mc->AddCbv(deep, V(0.5f, 0.2f, 0.5f));
    pass({a, b});
    ASSERT_EQ(engine.contacts().size(), 1u);
    EXPECT_NEAR(engine.contacts()[0].depth, 0.3f, 1e-4f);
}

// Each body moves by the overlap times its own share of the summed inverse masses. With an overlap
// of 0.2, 100/100 gives 0.1 each and 100/0 gives 0.2 and 0. A sum of 0 must leave both in place.
TEST_F(Engine, ResolutionByTable)
{
    struct Case
    {
        const char* what;
        float gap; // centre distance along x, boxes of half size 0.5
        // These values go into inverseMass, so 0 stands for a body that cannot be pushed and not
        // for a weightless one.
        float massA, massB;
        float moveA, moveB; // along x
    };
    const Case cases[] = {
        {"100/100: half each", 0.8f, 100, 100, -0.1f, 0.1f},
        {"100/0: only the light one", 0.8f, 100, 0, -0.2f, 0},
        {"0/0: nothing moves", 0.8f, 0, 0, 0, 0},
        {"depth 0.01 is not resolved", 0.99f, 100, 100, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bod a = spawn("a", V(0, 5, 0));
        Bod b = spawn("b", V(c.gap, 5, 0));
        a.s->inverseMass = c.massA;
        b.s->inverseMass = c.massB;
        pass({a, b});
        EXPECT_NEAR(position(a.s).x, c.moveA, 2e-3f);
        EXPECT_NEAR(position(b.s).x, c.gap + c.moveB, 2e-3f);
        // Replaces the whole page tree, so that the next row can spawn its own "a" and "b" and no
        // body of this row is left in it. The pointers in a and b must not be used after this.
        window->del();
        window->__tidy();
        window = new Window();
        window->setParent(screen.get(), nullptr);
    }
}

// Writes two contacts by hand and runs just the resolution, so normals can be tested that the box
// positions would not give. The bodies are immovable, which leaves the records as the thing to
// check.
TEST_F(Engine, WithoutVerticalResolutionASlantedNormalIsFlattened)
{
    Bod a = spawn("a", V(0, 5, 0));
    Bod b = spawn("b", V(1, 5, 0));
    a.s->inverseMass = b.s->inverseMass = 0;
    engine.setVertResolve(false);
    ContactBuffer& buf = engine.contacts();
    buf.clear();
    const float k = 0.70710678f;
    // next() hands out the slot to fill and commit() makes it count, so the two calls belong
    // together for each record.
    buf.next() = SBodyContact{a.mc, b.mc, V(k, k, 0), 0.2f};
    buf.commit();
    buf.next() = SBodyContact{a.mc, b.mc, V(0, -1, 0), 0.2f};
    buf.commit();
    // The qualified name calls the base class's resolution directly, without the group rules that
    // CVaCollisionEngine adds.
    engine.CCollisionEngine::resolveContacts(0);
    expectNearV(buf[0].normal, V(1, 0, 0), "made horizontal");
    // The normal (0.707, 0.707, 0) has a horizontal length of 0.707, so 0.2 becomes about 0.141
    // along (1, 0, 0). A purely vertical normal has no horizontal part to scale up and is left
    // alone.
    EXPECT_NEAR(buf[0].depth, 0.2f * k, 1e-5f) << "shrunk by the horizontal length";
    expectNearV(buf[1].normal, V(0, -1, 0), "a vertical normal stays");
    EXPECT_NEAR(buf[1].depth, 0.2f, 1e-6f);
}

TEST_F(Engine, APushIntoTheWallStopsAtTheWall)
{
    GeneratedMap map;
    // The wall stands at x = 5; a sphere of radius 0.3 ends at 4.7.
    Bod a = spawn("a", V(4.6f, 1, 0));
    Bod b = spawn("b", V(4.0f, 1, 0));
    // The centres are 0.6 apart, an overlap of 0.4. A half share of 0.2 would take a from 4.6 to
    // 4.8, past the limit of 4.7, so a can use only about 0.1 of it.
    pass({a, b});
    EXPECT_LE(position(a.s).x, 4.7f + 1e-3f) << "not through the wall";
    EXPECT_GE(position(a.s).x, 4.6f - 1e-3f);
    EXPECT_LT(position(b.s).x, 3.85f) << "the other takes what the wall refused";
}

TEST_F(Engine, ASensorIsReportedNeverPushed)
{
    PairLog log;
    engine.setContactListener(logicItem(), &log);
    Bod a = spawn("a", V(0, 5, 0));
    Bod s = spawn("s", V(0.5f, 5, 0));
    Bod t = spawn("t", V(0.6f, 5.2f, 0));
    // The two sensors overlap each other as well, 0.1 apart in x and 0.2 in y, so a missing
    // "s_body|t_body" entry comes from the sensor rule and not from distance.
    s.mc->sensorOnly = t.mc->sensorOnly = 1;
    pass({a, s, t});
    // Sorted because the test sets no order in which the two reports must arrive.
    std::sort(log.seen.begin(), log.seen.end());
    EXPECT_EQ(log.seen, (std::vector<std::string>{"a_body|s_body", "a_body|t_body"}))
        << "two sensors are never tested";
    expectNearV(position(a.s), V(0, 5, 0), "a");
    expectNearV(position(s.s), V(0.5f, 5, 0), "s");
}

TEST_F(Engine, APassRunsAtMostThreeDetections)
{
    // A row of five touching boxes: each push makes new overlaps.
    std::vector<Bod> row;
    // At a spacing of 0.7 each box overlaps its direct neighbours by 0.3. Separating one pair
    // presses a box into the next, so contacts remain when the limit of three is reached.
    for (int i = 0; i < 5; ++i)
        row.push_back(spawn("r" + std::to_string(i), V(0.7f * static_cast<float>(i), 5, 0)));
    pass(row);
    EXPECT_EQ(tracedCount("【Phys】CD(3)"), 1);
    // Traces add up over the test, so the second half starts from an empty record.
    motionkit_test::clearTraced();
    // Two bodies apart after one push: the second detection finds nothing.
    window->del();
    window->__tidy();
    window = new Window();
    window->setParent(screen.get(), nullptr);
    Bod a = spawn("a", V(0, 5, 0));
    // An overlap of 0.1 is solved by moving each body 0.05, after which the boxes just touch.
    Bod b = spawn("b", V(0.9f, 5, 0));
    pass({a, b});
    EXPECT_EQ(tracedCount("【Phys】CD(2)"), 1);
}

TEST_F(Engine, MoreThan256PairsFillTheBufferAndTheRestWait)
{
    std::vector<Bod> crowd;
    for (int i = 0; i < 24; ++i) // 276 pairs
    {
        // The outermost centres are 23 x 0.01 = 0.23 apart while the boxes are 1 wide, so each of
        // the 24 x 23 / 2 = 276 pairs overlaps and 20 of them find no room.
        crowd.push_back(spawn("c" + std::to_string(i), V(0.01f * static_cast<float>(i), 5, 0)));
        crowd.back().s->inverseMass = 0;
    }
    std::vector<MovControl*> list;
    for (const Bod& b : crowd)
        list.push_back(b.mc);
    // Detection is called alone, because a full pass would go on to resolve and detect again
    // before the buffer could be inspected.
    engine.detectContacts(list.data(), static_cast<uint32_t>(list.size()));
    ASSERT_EQ(engine.contacts().size(), ContactBuffer::kCapacity);
    std::set<std::pair<MovControl*, MovControl*>> found;
    for (uint32_t k = 0; k < engine.contacts().size(); ++k)
    {
        // Ordering the two pointers gives (a, b) and (b, a) the same key, so a pair recorded twice
        // would leave the set smaller than the buffer.
        auto p = std::minmax(engine.contacts()[k].bodyA, engine.contacts()[k].bodyB);
        found.insert(p);
    }
    EXPECT_EQ(found.size(), ContactBuffer::kCapacity) << "one record per pair";
    // Counted as (0,1), (0,2) and so on, the pair (22,23) is number 276, well behind the 256th
    // record.
    EXPECT_EQ(found.count(std::minmax(list[22], list[23])), 0u) << "the last pair waits";
}

TEST_F(Engine, TheListenerHearsEachPairOnceAndAnItemDeletedStopsTheCalls)
{
    page("<Item name=mapitem/>");
    Ref<Item> mapItem = item("mapitem");
    PairLog log;
    engine.setContactListener(mapItem.get(), &log);
    Bod a = spawn("a", V(0, 5, 0));
    Bod b = spawn("b", V(0.8f, 5, 0));
    a.s->inverseMass = b.s->inverseMass = 0; // stays touching: three detections
    pass({a, b});
    EXPECT_EQ(log.seen, std::vector<std::string>{"a_body|b_body"});
    // The PairLog itself still exists. Deleting the item it was registered with is enough to end
    // the calls and to make the engine return no listener.
    mapItem->del();
    pass({a, b});
    EXPECT_EQ(log.seen.size(), 1u) << "a deleted item is not called";
    EXPECT_EQ(engine.getContactListener(), nullptr);
}

// Three immovable bodies overlap in three pairs: a and b by 0.2 along x, and c with both of them
// by 0.1 along z. The listener deletes b from inside the first report.
TEST_F(Engine, ABodyDeletedByTheListenerDuringTheStepIsNotTouchedAgain)
{
    PairLog log;
    engine.setContactListener(logicItem(), &log);
    Bod a = spawn("a", V(0, 5, 0));
    Bod b = spawn("b", V(0.8f, 5, 0));
    Bod c = spawn("c", V(0.4f, 5, 0.9f));
    for (Bod* x : {&a, &b, &c})
        x->s->inverseMass = 0;
    int calls = 0;
    log.hook = [&](Item*, Item*)
    {
        // The counter is raised after the comparison, so b is deleted in the first call and never
        // looked up again.
        if (calls++ == 0)
            item("b")->del();
    };
    harness->frames(1, 33);
    engine.step();
    // One call for a pair with b, then one for a and c. The other pair with b was already
    // detected, but it is dropped before its report.
    EXPECT_EQ(calls, 2) << "the pairs of the deleted body are skipped";
    // The next step takes its bodies from this registry, so b must have left it.
    EXPECT_EQ(TheBodyRegistry().Bodies().size(), 2u);
    harness->frames(1, 33);
    engine.step();
    EXPECT_EQ(calls, 3) << "only a and c are left";
}

TEST_F(Engine, DebugDrawingDrawsEachBoxAsTwelveLines)
{
    CountingDraw draw;
    SetDebugDrawServiceForTest(&draw);
    Bod a = spawn("a", V(0, 5, 0));
    a.mc->AddCbv(motionkit_test::identity(), V(0.2f, 0.2f, 0.2f));
    std::vector<MovControl*> list{a.mc};
    // Called directly, drawDebug draws without debug rendering being switched on; step() further
    // down obeys that switch.
    engine.drawDebug(list.data(), 1);
    EXPECT_EQ(draw.lines[0xFFFFFFFFu], 12) << "the sphere cube";
    EXPECT_EQ(draw.lines[0xFF0000FFu], 12) << "the coarse box";
    EXPECT_EQ(draw.lines[0xFFFFFF00u], 24) << "two fine boxes";
    draw.lines.clear();
    harness->frames(1, 33);
    engine.step();
    EXPECT_TRUE(draw.lines.empty()) << "off by default";
    engine.setDebugRendering(true);
    harness->frames(1, 33);
    engine.step();
    // Three different colours, one for each kind of box, show that step() reaches the same
    // drawing.
    EXPECT_EQ(draw.lines.size(), 3u);
}

TEST_F(Engine, PairTableCoversGroupsZeroToThirtyOneAndLetsHigherGroupsCollide)
{
    std::set<uint32_t> seen;
    for (uint32_t a = 0; a < 32; ++a)
        for (uint32_t b = a; b < 32; ++b)
        {
            // A new engine for each of the 32 x 33 / 2 = 528 pairs starts with a full table. After
            // one clear exactly one pair may be off; two pairs sharing a bit would give a count of
            // 2.
            CCollisionEngine e;
            e.setCollisionFlag(b, a, false);
            int cleared = 0;
            for (uint32_t x = 0; x < 32; ++x)
                for (uint32_t y = x; y < 32; ++y)
                    cleared += !e.collides(x, y);
            ASSERT_EQ(cleared, 1) << a << "," << b << " has a bit of its own";
            ASSERT_FALSE(e.collides(a, b));
        }
    struct Case
    {
        uint32_t a, b;
        bool switchable;
    };
    // Groups up to 31 have a bit, including a group paired with itself. As soon as one group is 32
    // or higher, the call is refused with one trace line and the pair goes on colliding.
    for (const Case& c : {Case{24, 30, true}, Case{40, 3, false}, Case{31, 31, true}, Case{32, 0, false}})
    {
        CCollisionEngine e;
        EXPECT_TRUE(e.collides(c.a, c.b));
        motionkit_test::clearTraced();
        e.setCollisionFlag(c.a, c.b, false);
        EXPECT_EQ(e.collides(c.b, c.a), !c.switchable) << c.a << "," << c.b;
        EXPECT_EQ(tracedCount("setCollisionFlag"), c.switchable ? 0 : 1);
    }
}

// ---- Groups 16 and 8 -------------------------------------------------------

class Groups : public Engine
{
protected:
    void SetUp() override
    {
        Engine::SetUp();
        // Both settings are static and shared by every engine in the process. They are reset
        // before and after each test, so a changed value neither reaches the next test nor arrives
        // from an earlier one.
        CVaCollisionEngine::trcResolveRate = 1.0f;
        CVaCollisionEngine::trcResolveDelay = 3.0f;
    }
    void TearDown() override
    {
        CVaCollisionEngine::trcResolveRate = 1.0f;
        CVaCollisionEngine::trcResolveDelay = 3.0f;
        Engine::TearDown();
    }
    // Two proximity bodies 0.3 apart (reach 0.48): boxes too small to meet.
    std::pair<Bod, Bod> proximityPair(const V& offset = V(0.3f, 0, 0))
    {
        const V small(0.01f, 0.01f, 0.01f);
        // A braced list is evaluated from left to right, so p is spawned before q.
        return {spawn("p", V(0, 5, 0), 16, small), spawn("q", V(0, 5, 0) + offset, 16, small)};
    }
};

TEST_F(Groups, ProximityPairsWaitTheDelayThenArePushedApartOnce)
{
    PairLog log;
    engine.setContactListener(logicItem(), &log);
    auto [p, q] = proximityPair();
    // The first pass enters the pair with the full 3.0 seconds and each later one takes off 0.5.
    // Six passes leave 0.5, and the seventh reaches 0 and releases the push.
    for (int i = 0; i < 6; ++i)
    {
        pass({p, q}, 0.5f);
        EXPECT_NEAR(position(q.s).x - position(p.s).x, 0.3f, 1e-5f) << "held back, step " << i;
    }
    EXPECT_EQ(log.seen.size(), 6u) << "reported every step";
    EXPECT_EQ(tracedCount("【Phys】TRC("), 0);
    pass({p, q}, 0.5f);
    EXPECT_EQ(tracedCount("【Phys】TRC("), 1);
    EXPECT_NEAR(position(q.s).x - position(p.s).x, 0.48f, 2e-3f) << "pushed to the reach";
    EXPECT_EQ(engine.pendingCount(), 0u);
}

// Follows the timer of one pair through contact, a gap, and contact again. The entry has to
// survive the gap with its time unchanged.
TEST_F(Groups, AStepWithoutContactKeepsThePendingPairs)
{
    auto [p, q] = proximityPair();
    pass({p, q}, 1.0f);
    // The pass that creates the entry does not age it, so the full delay is left although a second
    // went by.
    EXPECT_FLOAT_EQ(engine.pendingTimer(p.mc, q.mc), 3.0f);
    SetTranslation(q.s->pose, V(3, 5, 0));
    pass({p, q}, 1.0f);
    EXPECT_FLOAT_EQ(engine.pendingTimer(p.mc, q.mc), 3.0f) << "no contact at all: not aged";
    SetTranslation(q.s->pose, V(0.3f, 5, 0));
    pass({p, q}, 1.0f);
    // The timer is asked for with the bodies swapped and finds the same entry, since a pair has no
    // order here.
    EXPECT_FLOAT_EQ(engine.pendingTimer(q.mc, p.mc), 2.0f) << "continues with the time left";
}

TEST_F(Groups, DelayZeroReleasesInTheSecondDetection)
{
    CVaCollisionEngine::trcResolveDelay = 0;
    auto [p, q] = proximityPair();
    // One pass is enough, because it detects more than once: the first round enters the pair with
    // a timer of 0 and the second finds it expired.
    pass({p, q}, 0.033f);
    EXPECT_EQ(tracedCount("【Phys】TRC("), 1);
    EXPECT_NEAR(position(q.s).x - position(p.s).x, 0.48f, 2e-3f);
}

TEST_F(Groups, RateHalfPushesHalfTheOverlap)
{
    CVaCollisionEngine::trcResolveDelay = 0;
    CVaCollisionEngine::trcResolveRate = 0.5f;
    auto [p, q] = proximityPair();
    // The rounds are run by hand, so the depth can be read between the second detection and its
    // resolution.
    std::vector<MovControl*> list{p.mc, q.mc};
    engine.detectContacts(list.data(), 2);
    engine.resolveContacts(0); // held back: entry with timer 0
    engine.detectContacts(list.data(), 2);
    ASSERT_EQ(engine.contacts().size(), 1u);
    EXPECT_NEAR(engine.contacts()[0].depth, 0.09f, 1e-5f) << "(0.48 - 0.3) x 0.5";
    engine.resolveContacts(0);
    // The distance 0.3 grows by the halved depth 0.09 to 0.39, short of the reach.
    EXPECT_NEAR(position(q.s).x - position(p.s).x, 0.39f, 2e-3f);
}

TEST_F(Groups, StackedWithoutVerticalResolutionArePushedAlongX)
{
    CVaCollisionEngine::trcResolveDelay = 0;
    engine.setVertResolve(false);
    // One body stands straight above the other, so the horizontal distance is 0 and gives no
    // direction to push in. The x axis is used instead, with the whole reach as depth.
    auto [p, q] = proximityPair(V(0, 0.2f, 0));
    std::vector<MovControl*> list{p.mc, q.mc};
    engine.detectContacts(list.data(), 2);
    ASSERT_EQ(engine.contacts().size(), 1u);
    expectNearV(engine.contacts()[0].normal, V(1, 0, 0), "no horizontal distance");
    EXPECT_NEAR(engine.contacts()[0].depth, 0.48f, 1e-5f);
    pass({p, q});
    // The sign is turned round compared with the other tests: the normal +x moves p, the first
    // body of the contact, towards +x.
    EXPECT_NEAR(position(p.s).x - position(q.s).x, 0.48f, 2e-3f);
}

TEST_F(Groups, ProximityReachGrowsWithEachBodysScale)
{
    auto [p, q] = proximityPair();
    EXPECT_NEAR(CVaCollisionEngine::proximityReach(p.mc, q.mc), 0.48f, 1e-6f);
    q.s->pose._22 = 2;
    // Each body adds 0.24 times its scale: 0.24 + 0.24 = 0.48 before, 0.24 + 0.48 = 0.72 with q
    // doubled.
    EXPECT_NEAR(CVaCollisionEngine::proximityReach(p.mc, q.mc), 0.72f, 1e-6f);
}

// Masses play no part between two bodies of group 8. The overlap of 0.2 is split by how far each
// moved since its stepStart, and when neither moved there is no push at all.
TEST_F(Groups, GroupEightPushesTheBodyThatWalkedIn)
{
    struct Case
    {
        const char* what;
        float movedA, movedB;
        float shareA, shareB;
    };
    const Case cases[] = {
        {"a walked into standing b", 1, 0, 1, 0},
        {"both moved equally", 1, 1, 0.5f, 0.5f},
        {"neither moved", 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bod a = spawn("a", V(0, 5, 0), 8);
        Bod b = spawn("b", V(0.8f, 5, 0), 8);
        // Sets where the step began: a came from the left by movedA and b from the right by
        // movedB, which leaves the present positions and the overlap the same in each row.
        a.mc->stepStart = V(-c.movedA, 5, 0);
        b.mc->stepStart = V(0.8f + c.movedB, 5, 0);
        std::vector<MovControl*> list{a.mc, b.mc};
        engine.detectContacts(list.data(), 2);
        ASSERT_EQ(engine.contacts().size(), 1u);
        engine.resolveContacts(0);
        // Contact bodyA is a (normal -x): a is pushed back by its share.
        EXPECT_NEAR(position(a.s).x, -0.2f * c.shareA, 2e-3f);
        EXPECT_NEAR(position(b.s).x, 0.8f + 0.2f * c.shareB, 2e-3f);
        window->del();
        window->__tidy();
        window = new Window();
        window->setParent(screen.get(), nullptr);
    }
}

TEST_F(Groups, SixteenWithEightFollowsTheBoxesAndMasses)
{
    Bod a = spawn("a", V(0, 5, 0), 16);
    Bod b = spawn("b", V(0.8f, 5, 0), 8);
    // A pair of different groups is neither held back like 16 with 16 nor split by movement like 8
    // with 8. The overlap of 0.2 is divided at 0.1 each in the first pass.
    pass({a, b});
    EXPECT_NEAR(position(b.s).x - position(a.s).x, 1.0f, 2e-3f) << "at once, half each";
    EXPECT_EQ(engine.pendingCount(), 0u);
}

TEST_F(Groups, AnEntryWhoseBodyIsGoneIsDropped)
{
    auto [p, q] = proximityPair();
    // The second pair stands 10 units away, so it makes an entry of its own and shows that
    // dropping the first leaves others alone.
    Bod r = spawn("r", V(10, 5, 0), 16, V(0.01f, 0.01f, 0.01f));
    Bod s = spawn("s", V(10.3f, 5, 0), 16, V(0.01f, 0.01f, 0.01f));
    pass({p, q, r, s}, 1.0f);
    EXPECT_EQ(engine.pendingCount(), 2u);
    item("q")->del();
    // A negative time means that there is no entry for the pair.
    EXPECT_LT(engine.pendingTimer(p.mc, q.mc), 0.0f) << "the link is empty";
    // q is left out of the list because its control went with the item. This pass removes the dead
    // entry and ages the remaining one from 3.0 to 2.0.
    pass({p, r, s}, 1.0f);
    EXPECT_EQ(engine.pendingCount(), 1u);
    EXPECT_FLOAT_EQ(engine.pendingTimer(r.mc, s.mc), 2.0f);
}
} // namespace
