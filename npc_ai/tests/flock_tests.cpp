// Flocks as the brains and the designers' scripts use them: the separation
// pushes on the item clock, the move choice, the script members and a flock
// that goes before its units.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "flock/flock.h"
#include "npcscript.h"

namespace
{
// Turns degrees into radians, the unit of the headings: 90 * kDeg is about 1.5708.
constexpr float kDeg = 3.14159265358979f / 180.0f;

// One timer runs through consecutive rows, so each row starts from what the row before left
// remaining.
TEST(FlockTimer, TicksOncePerIntervalAndDropsTheOvershoot)
{
    // After 150 of 200 ms, 50 remain, and 50 more tick and restart at 200. An elapsed 250 also
    // restarts at 200, not 150, since the overshoot is dropped. Negative time adds to the wait,
    // 200 + 20 = 220, and an interval of zero or less doesn't tick and leaves the remainder alone.
    const struct
    {
        int32_t interval;
        int32_t elapsed;
        bool ticks;
        int32_t remaining;
    } steps[] = {
        {200, 0, false, 200},   {200, 150, false, 50}, {200, 50, true, 200},
        {200, 250, true, 200},  {200, 199, false, 1},  {200, 1, true, 200},
        {200, -20, false, 220}, {0, 500, false, 0},    {-5, 500, false, -5},
    };
    IntervalTimer timer(200);
    int32_t interval = 200;
    for (const auto& s : steps)
    {
        // A new timer is made only when the interval changes; rebuilding it for each row would
        // lose the time gathered so far.
        if (s.interval != interval)
        {
            timer = IntervalTimer(s.interval);
            interval = s.interval;
        }
        SCOPED_TRACE(testing::Message() << s.interval << " after " << s.elapsed);
        EXPECT_EQ(timer.Tick(s.elapsed), s.ticks);
        EXPECT_EQ(timer.Remaining(), s.remaining);
    }
}

// A flock item under a runtime window, stepped on the window clock.
class FlockWorld : public NpcScript
{
protected:
    // The base comes first because Run and Var need its script. The window clock is a global, so
    // its value is kept for TearDown, and the fixed 10000 makes the elapsed times exact.
    void SetUp() override
    {
        NpcScript::SetUp();
        saved = Window::CURTIME;
        Window::CURTIME = 10000;
        Run("flock = new FlockMgr;");
        flock = Var<FlockMgr>("flock");
        ASSERT_NE(flock, nullptr);
        flock->update(); // the clock's first reading
    }
    // Units go before the base is torn down, and the clock gets its old value back for the tests
    // that follow.
    void TearDown() override
    {
        units.clear();
        Window::CURTIME = saved;
        NpcScript::TearDown();
    }
    // Makes a unit and joins it both ways: SetFlock gives the unit its flock, AddUnit puts it in
    // the flock's list, and neither does the other's part. Units are allocated singly because the
    // flock lists their addresses, which must hold when the vector grows.
    FlockUnit& Unit(float x, float z, bool following = true, float radius = 1.0f)
    {
        units.push_back(std::make_unique<FlockUnit>());
        FlockUnit& u = *units.back();
        u.position = {x, 0, z};
        u.following = following;
        u.radius = radius;
        u.SetFlock(flock);
        flock->AddUnit(&u);
        return u;
    }
    // Lets at least the separation interval pass and steps the flock.
    void Separate()
    {
        Window::CURTIME += FlockMgr::kSeparationMs;
        flock->update();
    }

    int64_t saved = 0;
    FlockMgr* flock = nullptr;
    std::vector<std::unique_ptr<FlockUnit>> units;
};

// The overlap is the sum of the radii less the distance: 2 - 1.5 = 0.5, so two following units get
// 0.25 each, in opposite directions. The sum is divided by the neighbours counted: in the third
// row the unit at 0 gets 0.25 from one side and nothing from the touching one, so 0.25 / 2 =
// 0.125.
TEST_F(FlockWorld, OverlappingUnitsArePushedApartByTheirSharedOverlap)
{
    struct Member
    {
        float x, z;
        bool following;
        float pushX, pushZ;
        int count;
    };
    const struct
    {
        const char* what;
        std::vector<Member> members;
    } cases[] = {
        {"two following units at 1.5 share the overlap",
         {{0, 0, true, -0.25f, 0, 1}, {1.5f, 0, true, 0.25f, 0, 1}}},
        {"a following unit takes the whole overlap of one that does not follow",
         {{0, 0, true, -0.5f, 0, 1}, {1.5f, 0, false, 0, 0, 1}}},
        {"touching units add nothing and still count, halving the other push",
         {{0, 0, true, 0.125f, 0, 2}, {2.0f, 0, true, 0, 0, 1}, {-1.5f, 0, true, -0.25f, 0, 1}}},
        {"units at one point push nothing and count", {{3, 3, true, 0, 0, 1}, {3, 3, true, 0, 0, 1}}},
        {"two that do not follow are not counted", {{0, 0, false, 0, 0, 0}, {1, 0, false, 0, 0, 0}}},
        {"units apart are not counted", {{0, 0, true, 0, 0, 0}, {0, 2.01f, true, 0, 0, 0}}},
        {"along z", {{0, 0, true, 0, -0.25f, 1}, {0, 1.5f, true, 0, 0.25f, 1}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The flock is emptied between cases, so units of an earlier row can't push those of the
        // next.
        for (auto& u : units)
            flock->RemoveUnit(u.get());
        units.clear();
        for (const Member& m : c.members)
        {
            FlockUnit& u = Unit(m.x, m.z, m.following);
            // Stale values on purpose: a pass has to start from zero, even for a unit that meets
            // nobody.
            u.push = {9, 9, 9}; // whatever the last pass left
            u.pushCount = 7;
        }
        Separate();
        for (size_t i = 0; i < c.members.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_NEAR(units[i]->push.x, c.members[i].pushX, 1e-6f);
            // Pushes stay on the ground plane, so the stale 9 in y must be cleared as well.
            EXPECT_EQ(units[i]->push.y, 0.0f);
            EXPECT_NEAR(units[i]->push.z, c.members[i].pushZ, 1e-6f);
            EXPECT_EQ(units[i]->pushCount, c.members[i].count);
        }
    }
}

// Elapsed time is gathered over several updates, so 150 and then 50 ms give one pass at the second
// update.
TEST_F(FlockWorld, TheSeparationRunsOncePerTwoHundredMillisecondsOfTheItemClock)
{
    FlockUnit& a = Unit(0, 0);
    FlockUnit& b = Unit(1.5f, 0);
    Window::CURTIME += 150;
    flock->update();
    EXPECT_EQ(a.pushCount, 0) << "150 ms gathered";
    Window::CURTIME += 50;
    flock->update();
    EXPECT_NEAR(a.push.x, -0.25f, 1e-6f) << "200 ms gathered";
    EXPECT_EQ(b.pushCount, 1);

    // The pushes stay as they were between passes.
    b.position = {5, 0, 0};
    // The units are now 5 apart, beyond their summed radii of 2, yet the old push stays until the
    // full 200 ms are gathered. The last millisecond brings the pass that clears push and count.
    Window::CURTIME += 199;
    flock->update();
    EXPECT_NEAR(a.push.x, -0.25f, 1e-6f);
    Window::CURTIME += 1;
    flock->update();
    EXPECT_EQ(a.push.x, 0.0f);
    EXPECT_EQ(a.pushCount, 0);
}

// Headings run from +x toward +z, so a target at +z is a positive quarter turn. Choice 0 is
// standing still, and the higher choices are moves.
TEST(FlockChoice, TheBestHeadingAndMoveTowardsTheTarget)
{
    const struct
    {
        const char* what;
        float heading;
        FlockPoint target;
        FlockPoint push;
        int choice;
        float turnDeg; // the chosen heading less the current one
    } cases[] = {
        {"straight ahead: the fastest move, no turn", 0, {10, 0, 0}, {}, 2, 0},
        {"90 degrees to the side: a turn of 88 stays in the cheaper sector", 0, {0, 0, 10}, {}, 2, 88},
        {"to the other side the summed turn stays a hair short of -90, in the cheaper sector", 0, {0, 0, -10}, {}, 2, -90},
        {"straight behind: standing still, the first turn of the cheapest sector", 0, {-10, 0, 0}, {}, 0, -44},
        {"the current heading counts: facing +z, the target ahead", 90 * kDeg, {0, 0, 10}, {}, 2, 0},
        {"the target reached: standing still beats every move", 0, {0, 0, 0}, {}, 0, -44},
        {"a push alone pulls as a goal does, at six tenths", 0, {0, 0, 0}, {1, 0, 0}, 2, 0},
        {"a push against the goal", 0, {10, 0, 0}, {-1, 0, 0}, 1, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh unit for each row keeps the default costs and has no flock, so only the heading,
        // the push and the target decide.
        FlockUnit u;
        u.heading = c.heading;
        u.push = c.push;
        const FlockMove m = u.ChooseMove(c.target);
        EXPECT_EQ(m.choice, c.choice);
        // The turn is compared, not the absolute heading, so rows with different starting headings
        // read alike. The tolerance of just over a degree takes up the rounding of the summed
        // turns.
        EXPECT_NEAR((m.heading - c.heading) / kDeg, c.turnDeg, 1.01f) << m.heading;
    }
}

TEST(FlockChoice, TheLeadersLeadShiftsTheGoalAndNothingScoringAnswersStandingStill)
{
    // The target is behind the unit, but the leader runs fast along +x: the
    // goal is ahead.
    auto flock = script::VREFT<FlockMgr>(new FlockMgr());
    // Declared after the flock, so the unit is destroyed first.
    FlockUnit u;
    u.SetFlock(flock.get());
    flock->Publish({-1, 0, 0}, 0.0f, 5.0f);
    // The unit has only had its flock set and isn't in the list; the lead reaches it all the same.
    // Without a lead, a target straight behind gives choice 0, as the table above shows.
    FlockMove m = u.ChooseMove(flock->GetTarget(u.unitId));
    EXPECT_EQ(m.choice, 2);
    EXPECT_NEAR(m.heading, 0.0f, 1.01f * kDeg);
    // Leading along +z turns the unit that way.
    flock->Publish({-1, 0, 0}, 90 * kDeg, 50.0f);
    m = u.ChooseMove(flock->GetTarget(u.unitId));
    EXPECT_NEAR(m.heading, 88 * kDeg, 1.01f * kDeg);

    // Costs no move can pay: choice 0 and the heading as it is.
    FlockUnit dear;
    dear.heading = 0.5f;
    for (float& c : dear.moveCost)
        c = 20000.0f;
    // The heading must come back exactly 0.5. This differs from the standing-still rows above,
    // where choice 0 still came with a turn of -44 degrees.
    m = dear.ChooseMove({10, 0, 0});
    EXPECT_EQ(m.choice, 0);
    EXPECT_EQ(m.heading, 0.5f);
}

// The length is the target's distance along the heading less the stand-off of 2, held between 0
// and 6: 5 - 2 = 3, and 50 - 2 is cut to 6. For the target (4, 0, 3) only the 4 along +x counts,
// giving 2, although it is 5 away.
TEST(FlockStep, AStepGoesAsFarAsTheTargetLessTheStandOffAndAtMostSixUnits)
{
    const struct
    {
        const char* what;
        FlockMove move;
        FlockPoint target;
        float length;
    } cases[] = {
        {"the target five ahead, standing off two", {2, 0}, {5, 0, 0}, 3},
        {"far ahead: six at most", {1, 0}, {50, 0, 0}, 6},
        {"within the stand-off: nothing", {2, 0}, {1.5f, 0, 0}, 0},
        {"behind: nothing", {2, 0}, {-5, 0, 0}, 0},
        {"at an angle: as far as it is along the heading", {2, 0}, {4, 0, 3}, 2},
        {"a move without speed never steps", {0, 0}, {5, 0, 0}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        FlockUnit u;
        EXPECT_NEAR(u.StepLength(c.move, c.target, 2.0f), c.length, 1e-5f);
    }
}

TEST_F(FlockWorld, AStepKeepsClearOfTheOthersAndOfTheirSteps)
{
    FlockUnit& me = Unit(0, 0);
    FlockUnit& ahead = Unit(5, 0);
    // ClearStep looks at where the others are going as well as where they stand, so a resting unit
    // needs its step end set to its own position.
    ahead.stepEnd = ahead.position;
    // Both radii and two fifths more: it stops 2.8 short of the one ahead.
    EXPECT_NEAR(me.ClearStep(0.0f, 6.0f), 2.2f, 1e-3f);
    EXPECT_NEAR(me.ClearStep(0.0f, 1.0f), 1.0f, 1e-6f) << "a short step is left as it is";
    // The other's step crosses the way at x = 2.
    ahead.position = {2, 0, 5};
    ahead.stepEnd = {2, 0, -5};
    // The other's path runs along x = 2, already nearer than the clearance of 2.8, so no step
    // toward it is left.
    EXPECT_NEAR(me.ClearStep(0.0f, 6.0f), 0.0f, 1e-3f);
    EXPECT_NEAR(me.ClearStep(3.14159265f, 6.0f), 6.0f, 1e-6f) << "the other way is clear";
    // Already too close: it may step away or along, not closer.
    ahead.position = {1.5f, 0, 0};
    ahead.stepEnd = ahead.position;
    // At 1.5 apart the clearance of 2.8 is already broken. Closing in is cut to nothing, while the
    // step the other way keeps its full length, so units that overlap can still part.
    EXPECT_NEAR(me.ClearStep(0.0f, 3.0f), 0.0f, 1e-3f);
    EXPECT_NEAR(me.ClearStep(3.14159265f, 3.0f), 3.0f, 1e-6f);
    FlockUnit alone;
    EXPECT_EQ(alone.ClearStep(0.0f, 4.0f), 4.0f) << "no flock, nobody in the way";
    (void)me;
}

// Removal moves the last unit into the gap: a, b, c becomes c, b. The order of the list therefore
// changes, and an index into it doesn't hold across a removal.
TEST_F(FlockWorld, UnitsLeaveTheListWhenDestroyedTheLastTakingTheirPlace)
{
    FlockUnit& a = Unit(0, 0);
    FlockUnit& b = Unit(1, 0);
    FlockUnit& c = Unit(2, 0);
    units.erase(units.begin()); // destroys a
    ASSERT_EQ(flock->Units().size(), 2u);
    EXPECT_EQ(flock->Units()[0], &c);
    EXPECT_EQ(flock->Units()[1], &b);
    FlockUnit stranger;
    // Removing a unit that was never added has to leave the list alone.
    flock->RemoveUnit(&stranger);
    EXPECT_EQ(flock->Units().size(), 2u);
    (void)a;
}

TEST_F(FlockWorld, AFlockDeletedBeforeItsUnitsLeavesThemFlockless)
{
    FlockUnit& a = Unit(0, 0);
    // Copying brings the flock link along but no list entry, so the copy must be detached by some
    // other way than the list when the flock goes.
    FlockUnit copy = a;
    EXPECT_EQ(copy.Flock(), flock) << "a copy takes the flock";
    EXPECT_EQ(flock->Units().size(), 1u) << "and does not join it";
    // The fixture's flock pointer must not be used from here on, as its object is deleted.
    Run("flock.del(); flock = 0;");
    EXPECT_EQ(a.Flock(), nullptr);
    EXPECT_EQ(copy.Flock(), nullptr);
    const FlockMove m = a.ChooseMove({10, 0, 0});
    EXPECT_EQ(m.choice, 2) << "no lead without a flock";
    units.clear(); // destroying them asks no flock
}

TEST_F(FlockWorld, ScriptMembersSetTheTemplateAndWrongCountsChangeNothing)
{
    // Sets members by assignment and whole groups by call. The DataTarget is there to be offered
    // later as an object that is no flock.
    Run("u = new FlockUnit; other = new DataTarget;"
        "u.radius = 2.5; u.unitid = 7; u.following = 0;"
        "u.movact(4, 5, 6); u.actvel(0.5, 2, 4); u.actcost(0.1, 0.2, 0.3); u.rotcost(1, 2, 3, 4);"
        "flock.FlockID = 3; flock.LeaderID(7);");
    auto* u = Var<Script_FlockUnit>("u");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->radius, 2.5f);
    EXPECT_EQ(u->unitId, 7);
    EXPECT_FALSE(u->following);
    EXPECT_EQ(u->moveAction[2], 6);
    EXPECT_EQ(u->speed[0], 0.5f);
    EXPECT_EQ(u->moveCost[1], 0.2f);
    EXPECT_EQ(u->turnCost[3], 4.0f);
    EXPECT_EQ(flock->flockId, 3);
    EXPECT_EQ(flock->leaderId, 7);
    EXPECT_TRUE(hooks.boxes.empty());

    // The same members set by call instead of assignment. Following is true for 2 but false for 0
    // and for -1, so it takes a positive number, not just a nonzero one.
    Run("u.following(2); u.flockmgr(flock); u.radius(1.25); u.unitid(8);");
    EXPECT_TRUE(u->following);
    EXPECT_EQ(u->Flock(), flock);
    EXPECT_TRUE(flock->Units().empty()) << "setting the flock does not add the template";
    EXPECT_EQ(u->radius, 1.25f);
    EXPECT_EQ(u->unitId, 8);
    // An object of another class clears the link instead of keeping the old flock.
    Run("u.flockmgr = other;");
    EXPECT_EQ(u->Flock(), nullptr) << "no flock";
    Run("u.flockmgr = flock; u.following = -1;");
    EXPECT_EQ(u->Flock(), flock);
    EXPECT_FALSE(u->following);

    const struct
    {
        const char* call;
        const char* text;
    } wrong[] = {
        {"u.movact(9, 9);", "ai E:kxkck"},
        {"u.actvel(9, 9, 9, 9);", "ai E:cdes"},
        {"u.actcost(9);", "ai E:actcost num!=3"},
        {"u.rotcost(9, 9, 9);", "ai E:rotcost num !=4"},
    };
    for (const auto& w : wrong)
    {
        SCOPED_TRACE(w.call);
        // Cleared before each call, so the single box expected is the one this call raised.
        hooks.Reset();
        Run(w.call);
        ASSERT_EQ(hooks.boxes.size(), 1u);
        EXPECT_NE(hooks.boxes[0].find(w.text), std::string::npos) << hooks.boxes[0];
    }
    // The first values are still there: had a wrong call stored its arguments before checking the
    // count, a 9 would show here.
    EXPECT_EQ(u->moveAction[0], 4);
    EXPECT_EQ(u->speed[2], 4.0f);
    EXPECT_EQ(u->moveCost[0], 0.1f);
    EXPECT_EQ(u->turnCost[0], 1.0f);

    // Accepted, with no effect on anything.
    flock->Publish({1, 2, 3}, 0.5f, 0.25f);
    hooks.Reset();
    Run("flock.DuiXing = 2; flock.DuiXing(3, 4); flock.UnitDistance = 9; flock.UnitDistance(1);");
    EXPECT_EQ(flock->flockId, 3);
    EXPECT_EQ(flock->leaderId, 7);
    EXPECT_EQ(flock->leaderPosition.y, 2.0f);
    EXPECT_EQ(flock->leaderHeading, 0.5f);
    EXPECT_EQ(flock->leaderSpeed, 0.25f);
    // The clock hasn't moved since SetUp, so a full interval must still remain; setting the unit
    // distance must not disturb the timer.
    EXPECT_EQ(flock->Timer().Remaining(), FlockMgr::kSeparationMs);
    EXPECT_TRUE(hooks.boxes.empty());
}
} // namespace
