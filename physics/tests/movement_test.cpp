// Bodies moved over the generated map frame by frame on the fake clock, as
// the game moves them: the frame driver steps every body (remember, AdvSim,
// OnMove) and the game sets the walking velocity before each frame. What
// the listeners hear (landings, walls, ledges, ceilings), what the slopes
// hold, and the controller's limit box, unscaled sweep and facing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "bodytest.h"
#include "movcontrol/contactflags.h"
#include "movestate.h"

namespace
{
using bodytest::BodyTree;
using bodytest::GeneratedMap;
using bodytest::position;
using bodytest::TestMovListener;
using V = D3DXVECTOR3;

// The step in seconds for tests that call AdvSim themselves; a speed of 30 moves a body 0.99 in
// one step.
constexpr float kDt = 0.033f;

// One spawned character's parts as plain pointers that own nothing.
struct Walker
{
    CTestBody* body = nullptr;
    MovControl* mc = nullptr;
    MoveState* s = nullptr;
};

class Movement : public BodyTree
{
protected:
    static void SetUpTestSuite()
    {
        BodyTree::SetUpTestSuite();
        // The map is built once and shared by the suite's tests, which move bodies over it and
        // leave the map itself alone.
        map = std::make_unique<GeneratedMap>();
    }
    static void TearDownTestSuite() { map.reset(); }

    void SetUp() override
    {
        BodyTree::SetUp();
        // Without the driver no body would be stepped when a frame runs.
        page("<TestPhysDriver name=driver/>");
        frames(1);
    }

    // A character whose body's centre is at centre, heard by "name_ears".
    Walker spawn(const std::string& name, const V& centre)
    {
        // The body's and the listener's names are derived from the given one, so several
        // characters can be looked up apart.
        const std::string text =
            "<Item name=" + name + "><PhyBody name=" + name +
            "_body><MovControl name=MovControl/></PhyBody><TestMovListener name=" + name + "_ears/></Item>";
        page(text.c_str());
        Walker w;
        w.body = body((name + "_body").c_str());
        EXPECT_NE(w.body, nullptr);
        w.s = w.body->GetMoveState();
        // The position goes straight into the pose before the first frame, so the body binds where
        // the test wants it.
        w.s->pose._41 = centre.x;
        w.s->pose._42 = centre.y;
        w.s->pose._43 = centre.z;
        frames(1); // created: the body and its controller bind
        w.mc = w.body->GetMovControl();
        EXPECT_NE(w.mc, nullptr);
        // The listener is handed over twice, as the item and as its listening interface.
        w.mc->AddListener(item((name + "_ears").c_str()),
                          dynamic_cast<TestMovListener*>(item((name + "_ears").c_str())));
        return w;
    }

    // n frames; game runs before each, as the game's movement logic does.
    void run(int n, const std::function<void(int)>& game = nullptr)
    {
        for (int i = 0; i < n; ++i)
        {
            // Because the callback runs first, a velocity it sets acts in the coming frame, and
            // whatever it reads is the outcome of the frame before.
            if (game)
                game(i);
            frames(1);
        }
    }

    // What the listener heard since the last clear: "code,bits" each.
    static std::vector<std::string> heard()
    {
        std::vector<std::string> out;
        // Lines look like "a:1,1"; cutting after the colon drops the listener's name and leaves
        // "1,1".
        for (const std::string& line : TestMovListener::log())
            out.push_back(line.substr(line.find(':') + 1));
        return out;
    }
    static std::vector<int> codes()
    {
        std::vector<int> out;
        // stoi stops at the comma, so "3,3" gives the code 3 and the bits are ignored.
        for (const std::string& h : heard())
            out.push_back(std::stoi(h));
        return out;
    }
    static void clearHeard() { TestMovListener::log().clear(); }

    static inline std::unique_ptr<GeneratedMap> map;
};

TEST_F(Movement, ABodyDroppedFromTwoMetresLandsOnceAndItsFallStopsEachStep)
{
    // The log is shared by all listeners and outlives a test, so it is emptied before the fall
    // begins.
    clearHeard();
    Walker w = spawn("drop", V(0, 2, 0));
    int landed = -1;
    float worstFall = 0;
    run(60,
        [&](int i)
        {
            if (landed < 0 && w.mc->contactFlags.ground)
                landed = i;
            // The falling speed is gathered from the landing on, since on the way down it rightly
            // grows far beyond one step's worth.
            if (landed >= 0)
                worstFall = std::max(worstFall, std::fabs(w.s->fallVelocity.y));
        });
    ASSERT_GE(landed, 0) << "it reached the floor";
    const std::vector<int> c = codes();
    EXPECT_EQ(std::count(c.begin(), c.end(), 1), 1) << "one landing";
    EXPECT_EQ(std::count(c.begin(), c.end(), 2), 1) << "airborne for more than 0.2 s on the way down";
    EXPECT_EQ(c.front(), 2);
    // Gravity adds 30 * 0.033 = 0.99 per step. A larger value would mean the floor does not cancel
    // the fall and the speed piles up while standing.
    EXPECT_LE(worstFall, 30 * kDt + 1e-4f) << "never more than one step of gravity once on the floor";
    // The body's centre rests 0.3 above the floor, and that is why the other tests start at 0.32.
    EXPECT_NEAR(w.s->pose._42, 0.3f, 0.02f) << "resting on the floor";
    EXPECT_EQ(w.body->Data().contactBits, 1);
}

TEST_F(Movement, WalkingIntoTheWallAndAwaySendsThreeThenFour)
{
    Walker w = spawn("wall", V(3, 0.32f, 0));
    // These frames let the body settle, so that its landing is over before the log is cleared.
    run(5);
    clearHeard();
    // At 0.099 a step the 1.7 to the wall takes about 18 of the 30 frames. The rest push against
    // it, and still one event is expected, not one per frame.
    run(30, [&](int) { w.body->Physics()->IPhy_SetVel(V(3, 0, 0)); });
    EXPECT_EQ(heard(), std::vector<std::string>{"3,3"}) << "wall and ground";
    // The wall stands at 5 and the body reaches 0.3 from its centre, so the centre must stop near
    // 4.7.
    EXPECT_LE(w.s->pose._41, 5 - 0.3f + 0.01f) << "in front of the wall";
    EXPECT_GT(w.s->pose._41, 5 - 0.3f - 0.05f);
    clearHeard();
    run(10, [&](int) { w.body->Physics()->IPhy_SetVel(V(-3, 0, 0)); });
    // The second number holds the contacts that remain: 3 was wall and ground, 1 is ground alone.
    EXPECT_EQ(heard(), std::vector<std::string>{"4,1"});
}

TEST_F(Movement, WalkingOffTheLedgeIsQuietThenAirborneOnceThenLands)
{
    Walker w = spawn("ledge", V(-18, 2.32f, 0));
    run(5);
    ASSERT_TRUE(w.mc->contactFlags.ground) << "standing on the platform";
    clearHeard();
    // -1 means not seen yet, so each index is set once, at the first frame where its condition
    // holds.
    int left = -1, airborne = -1;
    run(45,
        [&](int i)
        {
            w.body->Physics()->IPhy_SetVel(V(4, 0, 0));
            if (left < 0 && !w.mc->contactFlags.ground)
            {
                left = i;
                EXPECT_TRUE(heard().empty()) << "losing the ground says nothing";
            }
            // Both indices are read at the same point of the loop, so their difference is a count
            // of frames: 0.2 / 0.033 is a little over 6.
            if (airborne < 0 && !codes().empty())
                airborne = i;
        });
    ASSERT_GE(left, 0);
    EXPECT_EQ(codes(), (std::vector<int>{2, 1, 7})) << "airborne, then landed and touching";
    // 0.2 s without ground is more than six 33 ms steps.
    EXPECT_GE(airborne - left, 6);
    EXPECT_NEAR(w.s->pose._42, 0.3f, 0.02f);
}

TEST_F(Movement, JumpingIntoTheCeilingSendsFiveThenSix)
{
    Walker w = spawn("roof", V(-6, 0.32f, 12));
    run(5);
    clearHeard();
    // A positive fall speed points up. Under a gravity of 30 a speed of 8 would lift the body
    // about 1.07, well past the 0.4 or so that is free below the ceiling, so it must hit.
    w.body->Physics()->IPhy_SetFallSpeed(8);
    float highest = 0;
    run(40, [&](int) { highest = std::max(highest, w.s->pose._42); });
    const std::vector<int> c = codes();
    ASSERT_EQ(std::count(c.begin(), c.end(), 5), 1);
    ASSERT_EQ(std::count(c.begin(), c.end(), 6), 1);
    // find gives the first place of each code; the two asserts above make sure that both are
    // there.
    EXPECT_LT(std::find(c.begin(), c.end(), 5), std::find(c.begin(), c.end(), 6));
    // The ceiling is at 1, so a centre 0.3 below it may reach 0.7.
    EXPECT_LE(highest, 1.0f - 0.3f + 0.01f) << "kept below the ceiling";
    EXPECT_EQ(c.back(), 7) << "and back on the floor";
}

TEST_F(Movement, AThirtyDegreeRampHoldsABodyAndASeventyDegreeOneDoesNot)
{
    struct Case
    {
        const char* name;
        float start, angle;
        bool holds;
    };
    for (const Case& c : {Case{"gentle", GeneratedMap::kRamp30Start, 0.5235988f, true},
                          Case{"steep", GeneratedMap::kRamp70Start, 1.2217305f, false}})
    {
        SCOPED_TRACE(c.name);
        const float x = c.start + 1;
        // One unit along the ramp the surface has risen by the tangent of its angle: about 0.58 at
        // 30 degrees and 2.75 at 70.
        const V onSlope(x, std::tan(c.angle), 12);
        // A unit vector square to the slope. Going 0.31 along it puts the centre just clear of the
        // surface, where going straight up would leave a steeper ramp closer to the body.
        const V normal(-std::sin(c.angle), std::cos(c.angle), 0);
        Walker w = spawn(c.name, onSlope + normal * 0.31f);
        // The first contact may shift the body a little, so the distance is measured from where it
        // stands after three frames.
        run(3);
        const V settled = position(w.s);
        run(30);
        const V after = position(w.s);
        const float moved = std::sqrt((after.x - settled.x) * (after.x - settled.x) +
                                      (after.y - settled.y) * (after.y - settled.y));
        if (c.holds)
        {
            EXPECT_LT(moved, 0.01f);
            EXPECT_TRUE(w.mc->contactFlags.ground);
        }
        else
        {
            // The steep ramp has to move the body clearly and downhill, so a sideways push alone
            // would not pass.
            EXPECT_GT(moved, 0.5f) << "it slides down";
            EXPECT_LT(after.y, settled.y);
        }
    }
}

TEST_F(Movement, ContactsAreSortedByTheirNormalsHeight)
{
    struct Case
    {
        float y;
        int type;
        ContactFlags expected;
    };
    auto flags = [](uint8_t touching, uint8_t ceiling, uint8_t wall, uint8_t ground)
    {
        ContactFlags f;
        f.touching = touching;
        f.ceiling = ceiling;
        f.wall = wall;
        f.ground = ground;
        return f;
    };
    // The rows sit on both sides of each limit. A height of 0.5 is still ground and 0.4999 is
    // wall; -0.866 is still wall and -0.8661 is ceiling. The last row has a perfect ground normal,
    // but its type 4 sets no flag at all, not even touching.
    const Case cases[] = {
        {-0.9f, 1, flags(1, 1, 0, 0)},   {0.5f, 1, flags(1, 0, 0, 1)},     {0.4999f, 2, flags(1, 0, 1, 0)},
        {-0.866f, 3, flags(1, 0, 1, 0)}, {-0.8661f, 1, flags(1, 1, 0, 0)}, {1.0f, 1, flags(1, 0, 0, 1)},
        {0.0f, 1, flags(1, 0, 1, 0)},    {1.0f, 4, flags(0, 0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        sCollision contact{};
        // The z part fills the normal up to length 1: for a height of 0.5 it is 0.866.
        contact.plane.normal = V(0, c.y, std::sqrt(1 - c.y * c.y));
        contact.type = c.type;
        ContactFlags f;
        ClassifyContacts({contact}, f);
        EXPECT_EQ(f.touching, c.expected.touching) << c.y << " type " << c.type;
        EXPECT_EQ(f.ceiling, c.expected.ceiling) << c.y;
        EXPECT_EQ(f.wall, c.expected.wall) << c.y;
        EXPECT_EQ(f.ground, c.expected.ground) << c.y;
    }
    // Flags are only ever set: a second sweep's contacts add to them.
    ContactFlags f;
    sCollision up{}, down{};
    up.plane.normal = V(0, 1, 0);
    down.plane.normal = V(0, -1, 0);
    up.type = down.type = 1;
    ClassifyContacts({up}, f);
    // The flags still hold the ground contact from the call before, so a caller who wants one
    // sweep's result must start from cleared flags.
    ClassifyContacts({down}, f);
    EXPECT_TRUE(f.ground && f.ceiling);
}

TEST_F(Movement, TheLimitBoxClampsOnlyTheAxesItSpans)
{
    struct Case
    {
        const char* what;
        V min, max, velocity, end;
    };
    // An axis whose min and max are equal is free, and that is why y and z move in the first row.
    // 300 * 0.033 = 9.9 is cut to 5, while 30 * 0.033 = 0.99 stays. With min 5 and max -5 the
    // range is not zero, so the clamp applies and ends at min from either side.
    const Case cases[] = {
        {"x limited to 5, y and z free", V(-5, 0, 0), V(5, 0, 0), V(300, 30, 30), V(5, 10.99f, 0.99f)},
        {"x limited to -5 from below", V(-5, 0, 0), V(5, 0, 0), V(-300, 0, 0), V(-5, 10, 0)},
        {"inside the box nothing is clamped", V(-5, 0, 0), V(5, 0, 0), V(30, 0, 0), V(0.99f, 10, 0)},
        {"a negative range makes every x its min", V(5, 0, 0), V(-5, 0, 0), V(-30, 0, 0), V(5, 10, 0)},
        {"the same going the other way", V(5, 0, 0), V(-5, 0, 0), V(300, 0, 0), V(5, 10, 0)},
        {"no limits at all", V(0, 0, 0), V(0, 0, 0), V(300, 0, 0), V(9.9f, 10, 0)},
    };
    // One body serves all the rows, so the loop has to reset speed, place and limits before each
    // step.
    Walker w = spawn("boxed", V(0, 10, 0));
    for (const Case& c : cases)
    {
        // With gravity and fall speed at zero the control velocity alone moves the body, and the
        // end positions can be worked out by hand.
        w.s->gravity = V(0, 0, 0);
        w.s->fallVelocity = V(0, 0, 0);
        w.s->pose._41 = 0;
        w.s->pose._42 = 10;
        w.s->pose._43 = 0;
        w.s->limitMin = c.min;
        w.s->limitMax = c.max;
        w.s->controlVelocity = c.velocity;
        w.mc->AdvSim(kDt);
        bodytest::expectNearV(position(w.s), c.end, c.what, 1e-3f);
    }
}

TEST_F(Movement, ABodyWithoutHeightMovesWithoutASweepAndKeepsItsContacts)
{
    Walker w = spawn("flat", V(0, 0.32f, 0));
    run(3);
    ASSERT_TRUE(w.mc->contactFlags.ground);
    // Clearing the pose's second row takes away the up axis, which leaves the body no height to
    // sweep with.
    w.s->pose._21 = w.s->pose._22 = w.s->pose._23 = 0;
    // Set by hand with no wall near, as a mark: a step that sorted contacts anew would clear it.
    w.mc->contactFlags.wall = 1;
    w.s->controlVelocity = V(0, -30, 0);
    w.s->fallVelocity = V(0, 0, 0);
    w.mc->AdvSim(kDt);
    // One step down is 0.99, so from a rest height of 0.3 the centre ends near -0.69.
    EXPECT_LT(w.s->pose._42, 0.0f) << "through the floor: nothing was swept";
    EXPECT_TRUE(w.mc->contactFlags.ground);
    EXPECT_TRUE(w.mc->contactFlags.wall);
}

TEST_F(Movement, FacingModeTwoTurnsTheBodyToItsMotionUnlessTheMotionIsTiny)
{
    Walker w = spawn("face", V(0, 10, 0));
    w.s->facingMode = 2;
    w.s->gravity = V(0, 0, 0);
    w.s->fallVelocity = V(0, 0, 0);
    D3DXMATRIX turned;
    D3DXMatrixRotationY(&turned, 1.0f);
    // A rotation matrix has no translation, so the place is filled in again before it becomes the
    // pose.
    turned._41 = 0;
    turned._42 = 10;
    turned._43 = 0;
    w.s->pose = turned;
    w.s->controlVelocity = V(3, 0, 0);
    w.mc->AdvSim(kDt);
    // The first row is the body's x axis; moving along +x has to bring it there from one radian
    // away.
    bodytest::expectNearV(V(w.s->pose._11, w.s->pose._12, w.s->pose._13), V(1, 0, 0), "faces +x");
    bodytest::expectNearV(position(w.s), V(0.099f, 10, 0), "and moved", 1e-4f);

    // Turned away again first: after the step above the body already faces +x, and a tiny motion
    // along x would show no difference.
    w.s->pose = turned;
    w.s->controlVelocity = V(0.001f, 0, 0); // 3.3e-5 a step
    w.mc->AdvSim(kDt);
    bodytest::expectNearV(V(w.s->pose._11, w.s->pose._12, w.s->pose._13),
                          V(turned._11, turned._12, turned._13), "keeps its heading");
}

TEST_F(Movement, ListenersSetByMoveventtoHearEventsInOrderAndADeletedOneIsSkipped)
{
    page("<Item name=hero><PhyBody><MovControl name=MovControl/></PhyBody>"
         "<TestMovListener name=a/><TestMovListener name=b/><Item name=plain/></Item>");
    frames(1);
    // The list is set from script with an item that cannot listen in the middle, so the order of
    // the other two is tested across the gap.
    window->lml("var mc = find(\"MovControl\"); mc.moveventto(find(\"a\"), find(\"plain\"), find(\"b\"));");
    CTestBody* b = body("PhyBody");
    ASSERT_NE(b, nullptr);
    MovControl* mc = b->GetMovControl();
    ASSERT_EQ(mc->Listeners().size(), 2u) << "an item without the listener is left out";
    MoveState* s = b->GetMoveState();
    // The body is moved after its first frame, to just above the floor, so the two frames that
    // follow bring the landing.
    s->pose._41 = 0;
    s->pose._42 = 0.32f;
    s->pose._43 = -10;
    clearHeard();
    run(2);
    // Landing: 1 then 7, each to a before b.
    EXPECT_EQ(TestMovListener::log(), (std::vector<std::string>{"a:1,1", "b:1,1", "a:7,1", "b:7,1"}));

    // The item is deleted without being taken off the controller's list, so the controller itself
    // has to pass over it.
    item("a")->del();
    clearHeard();
    // Thrown upwards for 12 frames, about 0.4 s, the body is off the ground long enough for the
    // airborne event at 0.2 s.
    s->fallVelocity.y = 8;
    run(12);
    // With an empty log the loop below would check nothing and pass.
    ASSERT_FALSE(TestMovListener::log().empty());
    for (const std::string& line : TestMovListener::log())
        EXPECT_EQ(line.substr(0, 2), "b:") << line;
}
} // namespace
