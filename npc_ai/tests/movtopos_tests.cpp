// The move step on the test bodies with the real do-action component,
// face step and turn controller: routes from the test data and routes the
// path worker asks of a group item's "FindPath" (run on the main thread at
// the callback pump, as the game's main loop does), nodes reached by
// radius or by passing them, a goal that moves, collisions with and
// without a found path, the time limit, facing before a rush, the walking
// act chosen by class and emergency, and steering through the turn
// controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "aicontext.h"
#include "aimath.h"
#include "aiturncontroller.h"
#include "executor/aidoact5.h"
#include "executor/aifacetopos5.h"
#include "executor/aimovtopos5.h"
#include "executor/targetpos.h"
#include "item.h"
#include "itemclass.h"
#include "ixcallbackmgr.h"
#include "k3vector.h"
#include "kitlog.h"
#include "mapscenehandles.h"
#include "npcdb.h"
#include "physscenequery.h"
#include "qfxnativeobjects.h"
#include "scrivomembers.h"
#include "test/movposv5test.h"
#include "test/testbodies.h"
#include "test/testdata.h"

namespace
{
using V = D3DXVECTOR3;
constexpr float kHalfPi = 1.5707963705062866f;
// One degree in radians, so 45 * kDeg is about 0.785.
constexpr float kDeg = 0.017453292f;

// Walking acts of the act tables (class 2: 20 at speed 100, 21 at 300) and
// the NPC's turning acts.
enum : int
{
    kWalk = 20,
    kRun = 21,
    kTurn45 = 31,
    kTurn90 = 32,
};

// The group item's "FindPath": a way from the start through the given
// points to the end, or no way.
class RouteFinder : public Item
{
    LUMO_SCRIPT_CLASS(RouteFinder, "RouteFinder", Item, Item)
    SCRIVO_MEMBER_TABLE(RouteFinder, Item)

public:
    // What "FindPath" returns to its caller. The point list is filled whatever this says; with 0
    // the step sets noPath and walks a straight line.
    long answer = 1;
    std::vector<V> via;
    // Counts calls before the arguments are checked, so a call that returns an error counts too.
    int calls = 0;
    std::thread::id ranOn;
};

const script::MemberTable& RouteFinder::scriptMemberTable()
{
    using M = script::Members<RouteFinder>;
    // Built on the first call and shared by all later ones, since it is a function static.
    static const script::MemberTable t = script::MemberTable::make<RouteFinder, Item>({
        M::method("FindPath",
                  [](RouteFinder& f, script::MemberArgs& a)
                  {
                      ++f.calls;
                      f.ranOn = std::this_thread::get_id();
                      // The highest argument read is index 4, so fewer than five is an error.
                      // Index 3 is not looked at.
                      if (a.count() < 5)
                          return script::Ret::err();
                      auto& table = qfx::NativeObjectTable::instance();
                      // The script passes points and lists as integer handles. Each is looked up
                      // together with its handle type, and a null result ends the call with an
                      // error before the list is touched.
                      auto* s = static_cast<K3Vector3*>(table.find(a.toLong(1), mapscene::kPointHandleType));
                      auto* e = static_cast<K3Vector3*>(table.find(a.toLong(2), mapscene::kPointHandleType));
                      auto* list = static_cast<mapscene::PointList*>(
                          table.find(a.toLong(4), mapscene::kPointListHandleType));
                      if (!s || !e || !list)
                          return script::Ret::err();
                      // The list receives start, via points and end in walking order. With one via
                      // point the route has three nodes, and with none it has two.
                      list->push_back(*s);
                      for (const V& p : f.via)
                          list->push_back(K3Vector3(p.x, p.y, p.z));
                      list->push_back(*e);
                      return script::Ret::integer(f.answer);
                  }),
    });
    return t;
}

// The scene's physics manager: every line of sight is blocked, so the
// worker's smoothing keeps the way as found.
class ClosedScene : public Item, public IPhysSceneQuery
{
    LUMO_SCRIPT_CLASS(ClosedScene, "ClosedScene", Item, Item)

public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        // An unknown id gives 0 and leaves *out as it was. The cast matters because the class has
        // two bases: the caller reads the void pointer as IPhysSceneQuery, whose address inside
        // the object differs from this.
        if (id != IID_IPhysSceneQuery)
            return 0;
        *out = static_cast<IPhysSceneQuery*>(this);
        return 1;
    }
    bool overlapsBox(const D3DXVECTOR3&, const D3DXVECTOR3&) override { return false; }
    void getBounds(D3DXVECTOR3&, D3DXVECTOR3&) override {}
    // Reports a hit for any ray, but writes neither the distance nor the hit point, so a caller
    // must not read them after this answer.
    bool castRay(const PhyRay&, float&, D3DXVECTOR3*, int) const override { return true; }
};

class Events final : public IAIEvtListener
{
public:
    // Keeps the codes in order. In these tests 0 opens a run, 1000 begins a leg, 2 marks a node
    // reached, 4 marks the arrival and 1 closes the run, whether it succeeded or failed.
    void OnAIEvt(int32_t code) override { codes.push_back(code); }
    std::vector<int32_t> codes;
};

// The test bodies, brain data, turn controller, do-action component and
// face step of one NPC, wired into its context as the move step reads them.
struct StepBodies : TestBodySet
{
    // Stores raw pointers to this object's own members, so the object must not be copied or moved
    // afterwards, and config has to outlive it.
    void Wire(AIConfigTest& config)
    {
        turn.physics = &phy;
        game.moveClass = 2;
        game.SetWalkActs({kWalk});
        game.SetTurnActs({kTurn45, kTurn90});
        // The steering test finds this value again as the turn controller's rate, and as 30 in the
        // message sent to the owner.
        data.turnRate = 3.0f;
        PutInto(context);
        context.posMgr = &posMgr;
        context.actConfig = &config;
        context.aiData = &data;
        context.gameData = &game;
        context.moveState = &turn;
        context.evtListener = &events;
        doAct.context = &context;
        face.context = &context;
        face.doAct = &doAct;
    }

    AIData2 data;
    GameData game;
    AITurnController turn;
    Events events;
    AIContext context;
    AIDoAct5 doAct;
    AIFaceToPos5 face;
};

class MovToPos : public ::testing::Test, public StepBodies
{
public:
    void SetUp() override
    {
        npcdb::DataFolder();
        config.SetUserDB("a10000user.mdb");
        ASSERT_EQ(config.loaded, 1);
        // The test data is one global tree. It is emptied here and again in TearDown, so that
        // routes and states of one test do not reach the next.
        TestData::Root() = TestData();
        // A walk state lasts 500 and covers 1.0, the run covers twice that in the same time, and
        // the turning states have a step length of zero.
        AddState(kWalk, 500, 1.0f, 0.0f);
        AddState(kRun, 500, 2.0f, 0.0f);
        AddState(kTurn45, 200, 0.0f, 45 * kDeg);
        AddState(kTurn90, 200, 0.0f, 90 * kDeg);
        Wire(config);
        // Decodes the payload by its length: two bytes are a 16-bit integer, four are a float, and
        // any other length leaves the value at 0. Copying the bytes avoids reading through a
        // misaligned pointer.
        turn.owner = [this](const char* name, const void* payload, int length)
        {
            sent.push_back({name, 0.0f});
            if (length == 2)
            {
                int16_t v;
                std::memcpy(&v, payload, 2);
                sent.back().second = v;
            }
            else if (length == 4)
                std::memcpy(&sent.back().second, payload, 4);
        };
        // The real step needs both: the finder answers its path request and the scene answers its
        // line-of-sight rays.
        context.group = finder.get();
        context.phyMgr = scene.get();
        Use(std::make_unique<AIMovToPos5>());
    }
    void TearDown() override
    {
        // The step goes first, while the context, components and log hook it may still use are all
        // in place.
        move.reset();
        TestData::Root() = TestData();
        if (hooked)
            SetKitLogHook(previousHook);
    }

    // Replaces the step and wires the new one to the same context and components. Settings such as
    // the move act or the time limit belong to the old step and are lost, so tests make them after
    // this call.
    void Use(std::unique_ptr<AIMovToPos5> step)
    {
        move = std::move(step);
        move->context = &context;
        move->doAct = &doAct;
        move->face = &face;
    }
    // Finds the named section or appends an empty one. The reference points into the root's
    // vector, so adding another section can invalidate it; callers use it at once.
    static TestData& Section(const char* name)
    {
        for (TestData& s : TestData::Root().children)
            if (s.name == name)
                return s;
        TestData section;
        section.name = name;
        TestData::Root().children.push_back(section);
        return TestData::Root().children.back();
    }
    static void AddState(int id, int tm, float steplen, float angstep)
    {
        char step[32], ang[32];
        // Nine significant digits are enough for a float to survive the trip through text
        // unchanged.
        std::snprintf(step, sizeof step, "%.9g", steplen);
        std::snprintf(ang, sizeof ang, "%.9g", angstep);
        TestData entry;
        entry.attributes = {
            {"id", std::to_string(id)}, {"tm", std::to_string(tm)}, {"steplen", step}, {"angstep", ang}};
        Section("statedef").children.push_back(entry);
    }
    // The test data's route for the harness's move step.
    static void DataRoute(const std::vector<V>& points)
    {
        // Appends a route and does not replace an earlier one, so a test that sets several has to
        // clear the "config" section in between. No points give a route without entries.
        TestData route;
        route.name = "route";
        for (const V& p : points)
        {
            char v[96];
            std::snprintf(v, sizeof v, "%.9g,%.9g,%.9g", p.x, p.y, p.z);
            TestData entry;
            entry.attributes = {{"v", v}};
            route.children.push_back(entry);
        }
        Section("config").children.push_back(route);
    }

    void Go(const V& goal)
    {
        // The step is given the address of the fixture's own point, so a later point.SetPos moves
        // the goal under a running step.
        point.SetPos(goal);
        move->SetTarget(&point);
    }
    // One brain tick: the main loop's callback pump, the clock, the step's
    // slice, the body and the turn controller (as the brain's update).
    void Tick()
    {
        // Pumping first lets a path request posted by the worker run on this thread before the
        // step's slice looks for its result.
        if (ixcallbackmgr* callbacks = ixcallbackmgr::getInstance())
            callbacks->pump();
        data.clock += 20;
        move->RunSlice();
        // Taken between the slice and the state machine's own tick, so it shows the act the slice
        // asked for before that act can run out.
        states.push_back(fsm.GetStateValueA());
        fsm.Tick(20);
        turn.Update(20, FacingYaw(context), true);
        // The path worker answers in its own time.
        if (move->route.empty())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    bool Ended() const
    {
        return move->status == IAIAction5::kFinished || move->status == IAIAction5::kFailed;
    }
    // Ticks at least once, even if the step has already ended, and returns the number of ticks
    // needed, or -1 if the limit was used up.
    int RunOut(int limit = 3000)
    {
        for (int n = 1; n <= limit; ++n)
        {
            Tick();
            if (Ended())
                return n;
        }
        return -1;
    }
    // Ticks until the step has its route and walks.
    bool RunUntilWalking(int limit = 3000)
    {
        // Looks at the state before ticking, so a body that already walks is not moved on. An end
        // before walking gives false.
        for (int n = 0; n < limit && !Ended(); ++n)
        {
            if (fsm.GetStateValueA() == kWalk || fsm.GetStateValueA() == kRun)
                return true;
            Tick();
        }
        return false;
    }
    std::vector<int> Played() const
    {
        // A gap of -1 resets the comparison, so an act played twice with a pause between is listed
        // twice. The states 20, 20, -1, 20, 31 give 20, 20, 31 here, but 20, 31 from Kinds.
        std::vector<int> out;
        int last = -1;
        for (int s : states)
        {
            if (s != -1 && s != last)
                out.push_back(s);
            last = s;
        }
        return out;
    }
    // The states seen, consecutive runs once, without -1: the kinds of act
    // in the order they came.
    std::vector<int> Kinds() const
    {
        std::vector<int> out;
        for (int s : states)
            if (s != -1 && (out.empty() || out.back() != s))
                out.push_back(s);
        return out;
    }
    // The body at rest at the origin facing -z, the do-action component and
    // the turn controller idle, nothing seen or heard.
    void Settle()
    {
        // Lets the running act play out before the body is put back, since an act still under way
        // would go on moving it. The loop has no limit and relies on states that end by
        // themselves.
        while (fsm.GetStateValueA() != -1)
            fsm.Tick(20);
        // The do-action component needs slices of its own to notice that its act is over and to
        // empty its queue. Twenty is an upper bound, not an expected count.
        for (int i = 0; i < 20 && (doAct.status != IAIAction5::kFinished || !doAct.queue.empty()); ++i)
        {
            data.clock += 20;
            doAct.RunSlice();
        }
        phy.IPhy_SetPos(V(0, 0, 0));
        // The angle step is relative, so turning by the negative of the present yaw brings it to
        // zero.
        phy.IPhy_SetAngStep(-phy.IPhy_GetModelYaw());
        turn.rate = 0;
        turn.target = 0.0f;
        // Cleared last, so that nothing from winding down counts as played in the next case.
        states.clear();
        events.codes.clear();
    }
    bool PlayedAny(int a, int b) const
    {
        for (int s : Played())
            if (s == a || s == b)
                return true;
        return false;
    }
    void Capture()
    {
        // Tells TearDown that there is a previous hook to put back. A second call would store this
        // fixture's own hook as the previous one.
        hooked = true;
        previousHook = SetKitLogHook([this](std::string_view line) { lines.emplace_back(line); });
    }
    // Matches any part of a line, so a test may leave out the leading number where it does not
    // matter.
    bool Logged(const std::string& text) const
    {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    V Body()
    {
        V p;
        return *pose.GetPos(&p);
    }

    AIConfigTest config;
    script::VREFT<RouteFinder> finder{new RouteFinder()};
    script::VREFT<ClosedScene> scene{new ClosedScene()};
    std::unique_ptr<AIMovToPos5> move;
    TargetPos point;
    std::vector<int> states;
    std::vector<std::pair<std::string, float>> sent;
    std::vector<std::string> lines;
    bool hooked = false;
    KitLogHook previousHook;
};

TEST_F(MovToPos, ATwoPointRouteEndsDoneWithItsEventsInOrder)
{
    Use(std::make_unique<MovPosV5Test>());
    // The harness step takes its route from the test data, so this test needs no path worker and
    // its event order does not depend on timing.
    DataRoute({V(0, 0, 0), V(0, 0, -3)});
    Go(V(0, 0, -3));
    EXPECT_GT(RunOut(), 0);
    EXPECT_EQ(move->status, IAIAction5::kFinished);
    // One leg gives one pair of 1000 and 2. The next test walks two legs and gets the pair twice.
    EXPECT_EQ(events.codes, (std::vector<int32_t>{0, 1000, 2, 4, 1}));
    EXPECT_NEAR(Body().z, -3.0f, 0.1f);
    EXPECT_NEAR(Body().x, 0.0f, 1e-4);
    EXPECT_EQ(Kinds(), std::vector<int>{kWalk}) << "walked with the act of its class";
    EXPECT_EQ(doAct.m_nStopAct, kWalk) << "the walk's state stopped at the end";
    ASSERT_EQ(context.route.size(), 2u) << "the route display list holds the route";
    EXPECT_EQ(context.route[1], V(0, 0, -3));
    EXPECT_EQ(move->windDown, 0);
}

TEST_F(MovToPos, TheRealStepWalksTheWayTheGroupItemFinds)
{
    Capture();
    data.debugMovPos = 1;
    // The way runs from the origin to (0,0,-3) and then to (-3,0,-6), so the second leg turns off
    // by 45 degrees and calls for a turning act.
    finder->via = {V(0, 0, -3)};
    Go(V(-3, 0, -6));
    EXPECT_GT(RunOut(), 0);
    EXPECT_EQ(move->status, IAIAction5::kFinished);
    EXPECT_EQ(finder->calls, 1);
    EXPECT_EQ(finder->ranOn, std::this_thread::get_id()) << "on the main thread, at the pump";
    EXPECT_EQ(data.noPath, 0);
    ASSERT_EQ(context.route.size(), 3u);
    EXPECT_EQ(context.route[1], V(0, 0, -3));
    EXPECT_EQ(events.codes, (std::vector<int32_t>{0, 1000, 2, 1000, 2, 4, 1}));
    EXPECT_LT(std::hypot(Body().x + 3.0f, Body().z + 6.0f), 0.5f);
    EXPECT_TRUE(PlayedAny(kTurn45, kTurn90)) << "faced the second node";
    EXPECT_TRUE(Logged("[1] AI MovToPos start"));
    EXPECT_TRUE(Logged("[1] MovPos 朝向第2个节点"));
    EXPECT_TRUE(Logged("[1] AI MovToPos 结束"));
}

TEST_F(MovToPos, ABodyWithinTheNodeRadiusSkipsTheNode)
{
    Capture();
    data.debugMovPos = 1;
    Use(std::make_unique<MovPosV5Test>());
    // The body starts at the origin, past the first point and 0.5 from the second. That is within
    // the node radius, so the last leg is the one left to walk.
    DataRoute({V(0, 0, 1), V(0, 0, -0.5f), V(0, 0, -2)});
    Go(V(0, 0, -2));
    EXPECT_GT(RunOut(), 0);
    EXPECT_EQ(move->status, IAIAction5::kFinished);
    EXPECT_TRUE(Logged("MovPos 刚开始就发现第1个节点完成。"));
    EXPECT_EQ(events.codes, (std::vector<int32_t>{0, 1000, 2, 4, 1})) << "one node walked";
}

TEST_F(MovToPos, WhenANodeCountsAsReached)
{
    // The route is set by hand because NodeReached needs no running step. The first leg runs along
    // -z and the second along +x, so "past the node" means a different axis for each.
    move->route = {V(0, 0, 0), V(0, 0, -10), V(10, 0, -10)};
    struct Case
    {
        const char* what;
        V body;
        int node;
        bool reached;
    } cases[] = {
        {"the start", V(50, 0, 50), 0, true},
        {"beyond the route", V(0, 0, -10), 3, false},
        {"past the node along its leg, far aside", V(40, 0, -10.5f), 1, true},
        {"level with it", V(-30, 0, -10), 1, true},
        {"short of it, within the node radius", V(0.5f, 0, -9.5f), 1, true},
        {"short of it, outside the radius", V(0, 0, -8.5f), 1, false},
        {"exactly the radius away", V(0, 0, -9), 1, false},
        {"the last node takes the arrive radius", V(9.5f, 0, -10), 2, false},
        {"within the arrive radius", V(9.95f, 0, -10), 2, true},
        {"heights do not count", V(0, 30, -9.5f), 1, true},
    };
    for (const Case& c : cases)
    {
        pose.SetPos(c.body);
        // Being level with a node across its leg, or beyond it, is enough at any sideways
        // distance. Short of it the radius decides: 1.0 for a node on the way, not inclusive, and
        // a smaller one for the last, where 0.5 away fails and 0.05 passes.
        EXPECT_EQ(move->NodeReached(c.node), c.reached) << c.what;
    }
}

TEST_F(MovToPos, AGoalMovedThreeFromThePlannedOneMakesTheStepPlanAgain)
{
    Capture();
    data.debugMovPos = 1;
    // With facing switched off the body sets out without a turning act first.
    move->SetAllowFace(0);
    Go(V(0, 0, -20));
    ASSERT_TRUE(RunUntilWalking());
    EXPECT_EQ(move->plannedGoal, V(0, 0, -20));
    // The goal shifts along x alone, so the shift is also its distance from the planned goal. Ten
    // ticks give a wrong second request time to show.
    point.SetPos(V(2.99f, 0, -20));
    for (int i = 0; i < 10; ++i)
        Tick();
    EXPECT_EQ(finder->calls, 1) << "2.99 is close enough";
    // The limit is inclusive: a distance of exactly 3.0 already starts a new plan.
    point.SetPos(V(3.0f, 0, -20));
    // The request travels through the worker and the pump, so it shows up some ticks later. The
    // loop is bounded, so a missing request fails the test and does not hang it.
    for (int i = 0; i < 200 && finder->calls < 2; ++i)
        Tick();
    EXPECT_EQ(finder->calls, 2);
    EXPECT_TRUE(Logged("AI MovToPos 目标改变过大，需要重新寻路"));
    for (int i = 0; i < 200 && move->plannedGoal.x != 3.0f; ++i)
        Tick();
    EXPECT_EQ(move->plannedGoal, V(3.0f, 0, -20));
    EXPECT_FALSE(Ended()) << "still on its way";
}

TEST_F(MovToPos, ACollisionWithoutAFoundPathEndsTheNode)
{
    Capture();
    data.debugMovPos = 1;
    // An answer of 0 stands for no way found. The step then sets noPath, which decides how it
    // treats a collision.
    finder->answer = 0;
    Go(V(0, 0, -6));
    ASSERT_TRUE(RunUntilWalking());
    EXPECT_EQ(data.noPath, 1);
    EXPECT_TRUE(Logged("MovPos 寻路失败"));
    ASSERT_EQ(context.route.size(), 2u) << "a straight line";
    // These ten ticks are 200 of the 500 that one walk state lasts, so the collision comes in the
    // middle of an act.
    for (int i = 0; i < 10; ++i)
        Tick();
    context.moveBlocked = 1.0f;
    Tick();
    // The step takes the collision flag and resets it, so one collision is handled once.
    EXPECT_EQ(context.moveBlocked, 0.0f);
    EXPECT_TRUE(Logged("[1] AI MovToPos 碰撞中断"));
    EXPECT_EQ(doAct.m_nStopAct, kWalk) << "the walk is cut short";
    EXPECT_GT(RunOut(), 0);
    EXPECT_EQ(finder->calls, 2) << "the pass ended short of the goal: planned again";
    EXPECT_EQ(move->status, IAIAction5::kFinished);
}

TEST_F(MovToPos, ACollisionOnAFoundPathOnlyRefacesBeyondThirtyDegrees)
{
    Go(V(0, 0, -12));
    ASSERT_TRUE(RunUntilWalking());
    ASSERT_EQ(data.noPath, 0);
    struct Case
    {
        // The two angles lie on either side of the 30-degree limit, measured from a body heading
        // straight for the goal.
        float offDeg;
        bool faces;
    } cases[] = {{-20, false}, {-40, true}};
    for (const Case& c : cases)
    {
        // Without clearing, a turning act from an earlier case would count for this one.
        states.clear();
        const V body = Body();
        phy.IPhy_SetAngStep(c.offDeg * kDeg);
        context.moveBlocked = 1.0f;
        // The 60 ticks make 1200, enough for a turning act of 200 and for walking on afterwards.
        for (int i = 0; i < 60 && !Ended(); ++i)
            Tick();
        EXPECT_EQ(PlayedAny(kTurn45, kTurn90), c.faces) << c.offDeg;
        EXPECT_LT(Body().z, body.z) << c.offDeg << ": the walk went on";
        // Straight toward the goal again.
        phy.IPhy_SetAngStep(-phy.IPhy_GetModelYaw());
    }
    // On a found path a collision does not lead to a new request; the step keeps its route.
    EXPECT_EQ(finder->calls, 1);
    EXPECT_GT(RunOut(), 0);
    EXPECT_EQ(move->status, IAIAction5::kFinished);
}

TEST_F(MovToPos, ATimeLimitEndsTheWalkAtTheFirstYieldPastIt)
{
    Capture();
    data.debugMovPos = 1;
    Use(std::make_unique<MovPosV5Test>());
    DataRoute({V(0, 0, 0), V(0, 0, -50)});
    Go(V(0, 0, -50));
    move->SetTimeOut(500);
    // After 25 slices elapsed is 500, which is not yet past the limit. The 26th makes it 520, and
    // the 27th sees that and fails without adding to it. The goal is 50 away, so the walk cannot
    // end first.
    EXPECT_EQ(RunOut(), 27) << "elapsed 520 after the 26th yield";
    EXPECT_EQ(move->status, IAIAction5::kFailed);
    EXPECT_EQ(move->elapsed, 520);
    EXPECT_TRUE(Logged("[1] AI MovToPos timeout"));
    EXPECT_EQ(events.codes.back(), 1);
    // A run that times out still closes with 1, but has no 4 because it did not arrive.
    EXPECT_EQ(std::count(events.codes.begin(), events.codes.end(), 4), 0);
}

TEST_F(MovToPos, AHeadingErrorOfExactlyTheRushTurnAngleDoesNotFaceFirst)
{
    for (bool greater : {false, true})
    {
        SCOPED_TRACE(greater);
        Settle();
        Use(std::make_unique<AIMovToPos5>());
        const float a = -60 * kDeg - kHalfPi;
        // The body faces -z, which is -90 degrees here, and the goal lies at -150 degrees and 8
        // away, about (-6.93, 0, -4). The heading error is therefore 60 degrees.
        const V goal(8 * std::cos(a), 0, 8 * std::sin(a));
        const float error = std::fabs(NormalizeAngle(move->HeadingError(goal)));
        // The limit is taken from the step's own calculation, so both sides are equal to the last
        // bit. nextafter gives the next smaller float, which puts the error just above the limit.
        data.rushTurnAngle = greater ? std::nextafter(error, 0.0f) : error;
        // Facing is switched off in both runs, so a turning act at the start can come from the
        // rush limit alone.
        move->SetAllowFace(0);
        Go(goal);
        ASSERT_GT(RunOut(), 0);
        EXPECT_EQ(move->status, IAIAction5::kFinished);
        ASSERT_FALSE(Played().empty());
        if (greater)
        {
            EXPECT_EQ(Played().front(), kTurn45) << "faced first";
        }
        else
        {
            EXPECT_EQ(Played().front(), kWalk) << "walked at once, steering";
        }
    }
}

TEST_F(MovToPos, ASetMoveActSkipsTheLookupAndAnEmergencyStillSwitchesActs)
{
    Use(std::make_unique<MovPosV5Test>());
    DataRoute({V(0, 0, 0), V(0, 0, -8)});
    move->SetMoveAct(kRun);
    EXPECT_EQ(move->GetMoveAct(), kRun);
    Go(V(0, 0, -8));
    ASSERT_TRUE(RunUntilWalking());
    EXPECT_EQ(fsm.GetStateValueA(), kRun) << "not the walk its class and list would pick";
    // Raised in mid-walk, this makes the step choose an act again, and 20 replaces the 21 set by
    // hand. actEmergency keeps the value the choice was made for.
    data.emergency = 100.0f;
    EXPECT_GT(RunOut(), 0);
    EXPECT_EQ(move->status, IAIAction5::kFinished);
    EXPECT_EQ(Kinds(), (std::vector<int>{kRun, kWalk}));
    EXPECT_EQ(move->actEmergency, 100.0f);

    // Without one the lookup takes the NPC's weighted walking acts.
    move->SetMoveAct(0);
    // A move act of 0 means none is set, so the lookup runs. An empty list of walking acts then
    // gives -1.
    EXPECT_EQ(move->GetMoveAct(), kWalk);
    game.SetWalkActs({});
    EXPECT_EQ(move->GetMoveAct(), -1);
}

TEST_F(MovToPos, SteeringSetsRateAndTargetOnTheTurnControllerEveryTick)
{
    Use(std::make_unique<MovPosV5Test>());
    const V node(6, 0, -6);
    DataRoute({V(0, 0, 0), node});
    Go(node);
    ASSERT_TRUE(RunUntilWalking());
    for (int i = 0; i < 5; ++i)
    {
        Tick();
        // Counted updates would zero a rate that nobody set again.
        EXPECT_FLOAT_EQ(turn.GetRate(), 3.0f) << i;
        // A count of 1 after each tick shows that the slice set it back to zero before this tick's
        // single update.
        EXPECT_EQ(turn.tickCount, 1) << i;
        // The target is an absolute yaw: the present one plus the error brought into a half turn
        // either way. The tolerance allows for the body moving and turning after the slice that
        // set it.
        const float wanted = FacingYaw(context) + NormalizeAngle(move->HeadingError(node));
        EXPECT_NEAR(turn.GetTarget(), wanted, 0.1f) << i;
    }
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().first, "airotr");
    // The rate of 3.0 goes out multiplied by ten.
    EXPECT_EQ(sent.front().second, 30.0f);
    EXPECT_GT(std::count_if(sent.begin(), sent.end(), [](const auto& m) { return m.first == "airott"; }), 0);
    EXPECT_GT(RunOut(), 0);
    EXPECT_EQ(move->status, IAIAction5::kFinished);
    EXPECT_LT(std::hypot(Body().x - node.x, Body().z - node.z), 0.5f) << "steered onto the node";
}

TEST_F(MovToPos, WhatTheStepCannotWalkFails)
{
    Capture();
    data.debugMovPos = 1;
    struct Case
    {
        const char* what;
        std::vector<V> route;
        bool unbind;
        const char* message;
    } cases[] = {
        {"no route", {}, false, "MovPos 路径点不足"},
        {"one point", {V(0, 0, -3)}, false, "MovPos 路径点不足"},
        {"no state machine", {V(0, 0, 0), V(0, 0, -3)}, true, "AI MovToPos NotInit"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // This drops the state definitions as well. The cases here fail before any act is looked
        // up, so they do not need them.
        TestData::Root() = TestData();
        DataRoute(c.route);
        Use(std::make_unique<MovPosV5Test>());
        events.codes.clear();
        lines.clear();
        context.fsm = c.unbind ? nullptr : &fsm;
        Go(V(0, 0, -3));
        // Failure comes in the first slice, and the events 0 and 1 alone show that no leg was
        // begun.
        EXPECT_EQ(RunOut(5), 1);
        EXPECT_EQ(move->status, IAIAction5::kFailed);
        EXPECT_EQ(events.codes, (std::vector<int32_t>{0, 1}));
        EXPECT_TRUE(Logged(c.message));
    }
    context.fsm = &fsm;
    // No walking act: the walk ends failed before it sets out.
    TestData::Root() = TestData();
    // The walk state is defined again, so the empty list of walking acts is what makes this run
    // fail.
    AddState(kWalk, 500, 1.0f, 0.0f);
    DataRoute({V(0, 0, 0), V(0, 0, -3)});
    Use(std::make_unique<MovPosV5Test>());
    game.SetWalkActs({});
    events.codes.clear();
    Go(V(0, 0, -3));
    EXPECT_GT(RunOut(), 0);
    EXPECT_EQ(move->status, IAIAction5::kFailed);
    EXPECT_TRUE(Logged("MovPos 查找动作失败。"));
    // Here the leg is begun before the act is looked up, so 1000 appears between the opening and
    // closing events.
    EXPECT_EQ(events.codes, (std::vector<int32_t>{0, 1000, 1}));
}
TEST_F(MovToPos, HowAWalkIsCutShort)
{
    Capture();
    data.debugMovPos = 1;
    struct Case
    {
        const char* what;
        // Zero leaves the choice to the lookup. The last case sets a turning act, whose step
        // length of zero cannot carry a walk.
        int32_t moveAct;
        void (*during)(MovToPos&); // once the body walks
        const char* message;
        std::vector<int32_t> lastEvents;
    } cases[] = {
        {"a stop request", 0, [](MovToPos& t) { t.move->windDown = 1; }, "AI MovToPos 结束", {1000, 1}},
        {"a broken-off act",
         0,
         [](MovToPos& t)
         {
             // Feeds another act into the state machine behind the step's back, so the walk it
             // waits for ends for a reason other than its own.
             t.fsm.SetChangeReason(3);
             FsmAiInput in;
             in.index = kTurn90;
             t.fsm.Ai_Input(&in);
         },
         "[1] AI MovToPos 被打断",
         {1000, 1}},
        {"a move act without a step length", kTurn45, nullptr, "[1] MovPos 没有动作属性", {1000, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The case before may leave its act playing and the body away from the origin, which would
        // shift the start of this one.
        Settle();
        lines.clear();
        // The broken-off case leaves its change reason behind, and the next case must not start
        // with it.
        fsm.SetChangeReason(0);
        // Removes the old route alone. Emptying the whole tree would also lose the states that
        // SetUp defined, and the walk would have nothing to play.
        TestData::Root().children.erase(std::remove_if(TestData::Root().children.begin(),
                                                       TestData::Root().children.end(),
                                                       [](const TestData& s) { return s.name == "config"; }),
                                        TestData::Root().children.end());
        DataRoute({V(0, 0, 0), V(0, 0, -8)});
        Use(std::make_unique<MovPosV5Test>());
        move->SetMoveAct(c.moveAct);
        Go(V(0, 0, -8));
        if (c.during)
        {
            ASSERT_TRUE(RunUntilWalking());
            Tick();
            c.during(*this);
        }
        EXPECT_GT(RunOut(), 0);
        EXPECT_EQ(move->status, IAIAction5::kFailed);
        // The stop request is used up when the step ends, so it cannot cut short a later run.
        EXPECT_EQ(move->windDown, 0);
        EXPECT_TRUE(Logged(c.message));
        ASSERT_GE(events.codes.size(), 2u);
        // The last leg was begun and the run closed with no node reached in between. The size
        // check above keeps the iterator arithmetic inside the vector.
        EXPECT_EQ(std::vector<int32_t>(events.codes.end() - 2, events.codes.end()), c.lastEvents);
        EXPECT_EQ(std::count(events.codes.begin(), events.codes.end(), 4), 0);
        EXPECT_GT(Body().z, -8.0f + 0.5f) << "short of the goal";
    }
}
// The real move step with its route handed in, in place of the path
// worker's answer; it faces each node through the real face step.
class HandedRoute : public AIMovToPos5
{
public:
    // Closes the task while way and this class's BuildRoute still exist. Once this destructor is
    // done the object is a plain AIMovToPos5, and a virtual call would reach the base version.
    ~HandedRoute() override { CloseTask(); }
    void BuildRoute() override
    {
        route = way;
        // The planned goal is the target's present position, not the last point of way. A goal
        // moved by 3 or more is thus compared with the new place after one replan, though the way
        // stays the same.
        if (target)
            target->GetPos(&plannedGoal);
        context->route = route;
    }
    std::vector<V> way;
};

// An NPC of its own (bodies, brain data, do-action component, face step,
// turn controller) walking a handed route; two of them start alike.
struct Walker : StepBodies
{
    // The body is put on the first point of the way and the goal on the last, so both runs of a
    // case start from equal state and share no bodies.
    Walker(AIConfigTest& config, const std::vector<V>& way, uint8_t debug)
    {
        Wire(config);
        turn.owner = [](const char*, const void*, int) {};
        data.debugMovPos = debug;
        move.context = &context;
        move.doAct = &doAct;
        move.face = &face;
        move.way = way;
        phy.IPhy_SetPos(way.front());
        goal.SetPos(way.back());
        move.SetTarget(&goal);
    }
    void Tick()
    {
        // There is no callback pump and no waiting here, because the route is handed in and no
        // worker takes part. That makes two runs comparable tick by tick.
        data.clock += 20;
        move.RunSlice();
        fsm.Tick(20);
        turn.Update(20, FacingYaw(context), true);
    }
    bool Ended() const { return move.status == IAIAction5::kFinished || move.status == IAIAction5::kFailed; }

    HandedRoute move;
    TargetPos goal;
};

TEST_F(MovToPos, SlicesTakenWithoutTheTaskGiveWhatTheTaskGives)
{
    // Under its debug switch the move step's task walks on from a reached
    // node to the next itself (it writes the lines); without it a slice
    // without the task does. Both NPCs must read the same, slice by slice,
    // to the bit: through a goal that moves, a stop, a broken-off act, an
    // emergency, time limits that run out in a wait, and nodes reached at
    // once.
    std::vector<V> zigzag{V(0, 0, 0)};
    float heading = 0.5f;
    for (int leg = 0; leg < 8; ++leg)
    {
        // The heading starts at 0.5 and switches between 120 degrees added and 120 taken away, so
        // each of the eight legs asks for a sharp turn at its node. Legs are 3 long, well beyond
        // the node radius.
        heading += (leg % 2 ? -1.0f : 1.0f) * 120.0f * kDeg;
        zigzag.push_back(zigzag.back() + V(std::cos(heading) * 3.0f, 0.0f, std::sin(heading) * 3.0f));
    }
    std::vector<V> close = zigzag;
    // After this insertion nodes 3 and 4 are the same point. The next line counts in the
    // lengthened list, where index 5 is the zigzag's fourth node, and puts a point 0.3 beside it.
    close.insert(close.begin() + 3, close[3]);                 // a node twice
    close.insert(close.begin() + 6, close[5] + V(0.3f, 0, 0)); // one within the node radius
    struct Case
    {
        const char* what;
        const std::vector<V>* way;
        // Ticks count from 1, so 0 means that no change is made.
        int at; // the tick of the change
        void (*change)(Walker&);
        int32_t timeLimit;
    };
    const Case cases[] = {
        {"walked out", &zigzag, 0, nullptr, 0},
        {"nodes reached at once", &close, 0, nullptr, 0},
        {"a goal that moves", &zigzag, 150,
         [](Walker& w) { w.goal.SetPos(w.move.way.back() + V(3.5f, 0, 0)); }, 0},
        {"a goal that moves a little", &zigzag, 150,
         [](Walker& w) { w.goal.SetPos(w.move.way.back() + V(2.9f, 0, 0)); }, 0},
        {"a stop", &zigzag, 200, [](Walker& w) { w.move.windDown = 1; }, 0},
        {"a broken-off act", &zigzag, 230,
         [](Walker& w)
         {
             w.fsm.SetChangeReason(3);
             FsmAiInput in;
             in.index = kTurn90;
             w.fsm.Ai_Input(&in);
         },
         0},
        {"an emergency", &zigzag, 120, [](Walker& w) { w.data.emergency = 1.0f; }, 0},
        {"a time limit of 2.1 s", &zigzag, 0, nullptr, 2100},
        {"a time limit of 3.3 s", &zigzag, 0, nullptr, 3300},
        {"a time limit of 4.7 s", &zigzag, 0, nullptr, 4700},
    };
    struct Step
    {
        int32_t status;
        size_t events;
        int32_t lastEvent;
        float x, z, yaw, yawTotal;
        int state;
        int32_t phase, doActStatus, faceStatus, elapsed;
        float target;
        // Compares all fields, the floats exactly and without a tolerance, so a difference in the
        // last bit already fails.
        bool operator==(const Step&) const = default;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto run = [&](uint8_t debug, uint64_t& taskSlices)
        {
            Walker w(config, *c.way, debug);
            w.move.SetTimeOut(c.timeLimit);
            std::vector<Step> trace;
            // Stops after 1200 ticks, or 24000 on the clock, so a walk that does not end still
            // gives a trace to compare.
            for (int tick = 1; tick <= 1200 && !w.Ended(); ++tick)
            {
                // The change comes before the tick, so the slice with this number is the first to
                // see it, in both runs.
                if (tick == c.at && c.change)
                    c.change(w);
                w.Tick();
                V p;
                w.phy.IPhy_GetPos(&p);
                trace.push_back({w.move.status, w.events.codes.size(),
                                 w.events.codes.empty() ? -1 : w.events.codes.back(), p.x, p.z,
                                 w.phy.IPhy_GetModelYaw(), w.phy.IPhy_GetYawTotal(), w.fsm.GetStateValueA(),
                                 w.doAct.GetPhase(), w.doAct.status, w.face.status, w.move.elapsed,
                                 w.turn.target});
            }
            // Read while the walker still exists; it is destroyed when the lambda returns.
            taskSlices = w.move.TaskSlices();
            return std::make_pair(trace, w.events.codes);
        };
        uint64_t quietSlices = 0, taskSlices = 0;
        const auto quiet = run(0, quietSlices);
        const auto task = run(1, taskSlices);
        EXPECT_EQ(quiet.second, task.second) << "the events";
        // Equal lengths have to be certain before the loop, which indexes both traces with one
        // counter.
        ASSERT_EQ(quiet.first.size(), task.first.size());
        for (size_t i = 0; i < quiet.first.size(); ++i)
        {
            const Step& a = quiet.first[i];
            const Step& b = task.first[i];
            ASSERT_TRUE(a == b) << "slice " << i + 1 << ": status " << a.status << "/" << b.status
                                << ", events " << a.events << "/" << b.events << ", at " << a.x << "," << a.z
                                << "/" << b.x << "," << b.z << ", state " << a.state << "/" << b.state
                                << ", elapsed " << a.elapsed << "/" << b.elapsed;
        }
        // A time limit can end the walk early, so these two checks are left out for such cases.
        if (!c.timeLimit)
        {
            EXPECT_GE(std::count(task.second.begin(), task.second.end(), 2), 2) << "nodes were reached";
            // Shows that the two runs really took different paths through the code. If both used
            // the task equally, the equal traces above would prove nothing.
            EXPECT_LT(quietSlices, taskSlices) << "slices without the task walked on";
        }
    }
}
} // namespace
