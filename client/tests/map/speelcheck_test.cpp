// The climb and jump check over the fixture's "speel" rows (area 30: lines
// 20 apart along one wall at z 0, tops at height 3; area 10: a line moved
// by the area origin). A test physics manager answers "CastRay" and
// "GetHgt" from that wall and from floors: 0 in front of the wall (z > 0),
// 2 on the ledge behind it, and -5 behind the wall from x 110 to 140 (a
// cliff). The body is a test physics body under a real position manager;
// the climb item's scripts count the calls it makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "game/autopath/speelcheck.h"
#include "game/map/mapscene.h"
#include "gamelib/cbody/posmgr/ksposmgr.h"
#include "keeping_probe.h"
#include "mapworld.h"
#include "posbody.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "viewrig.h"
#include "window.h"

namespace
{
using namespace mapworld;

constexpr float kPi = 3.1415927f;

bool traced(const std::string& text)
{
    // The list of traced lines is shared, so it is read under its lock. A part of a line is enough
    // for a match, which lets tests leave out values that vary.
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    for (const std::string& line : keepingprobe::g_traced)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

script::Vector2Object* cellOf(script::ScriptObject* v)
{
    // A missing argument and one of another type both give null, which the callers answer with an
    // error.
    return v ? dynamic_cast<script::Vector2Object*>(v) : nullptr;
}

// The scene's physics manager: walls are vertical segments in x-z up to a
// top height, floors are rectangles at a height.
class TestPhysics : public Item
{
    LUMO_SCRIPT_CLASS(TestPhysics, "KscTestSpeelPhysics", Item, Item)

public:
    // The segment runs from (x0, z0) to (x1, z1) and blocks rays that start below top.
    struct Wall
    {
        float x0, z0, x1, z1, top;
    };
    // The corners must be in order, x0 <= x1 and z0 <= z1, or no point is ever found inside.
    struct Floor
    {
        float x0, z0, x1, z1, height;
    };
    std::vector<Wall> walls{{-10, 0, 140, 0, 3}};
    // The first floor that holds the point wins, so the order settles shared edges: at z 0 the
    // ground at 0 is found before the ledge, and at x 110 behind the wall the ledge at 2 is found
    // before the cliff.
    std::vector<Floor> floors{{-10, 0, 140, 10, 0}, {-10, -10, 110, 0, 2}, {110, -10, 140, 0, -5}};
    int rays = 0;

    // Only the two queries are answered here; other names go on to Item.
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::ScrivoObject::hascord("CastRay", -1))
            return castRay(args);
        if (id == script::ScrivoObject::hascord("GetHgt", -1))
            return groundHeight(args);
        return Item::script_callfunc(id, args, extra);
    }

private:
    static double num(const script::Argument& a, int i) { return a[i] ? a[i]->to_double() : 0.0; }

    // Arguments 0 to 2 are the start, 3 to 5 the direction, and 6 is a cell used both ways: it
    // brings the greatest distance and takes back the distance of the hit. The vertical part of
    // the direction is not used. From (0, 0, 0.29) towards -z the wall gives den 150, t 0.29 and u
    // 10/150, a hit at 0.29.
    script::CFUNRESULT castRay(const script::Argument& a)
    {
        // Counted before the arguments are checked, so a refused call counts too.
        ++rays;
        script::Vector2Object* cell = cellOf(a[6]);
        if (a.size() < 7 || !cell)
            return script::CFUNRESULT::ERR;
        const double ox = num(a, 0), oy = num(a, 1), oz = num(a, 2);
        double dx = num(a, 3), dz = num(a, 5);
        const double len = std::hypot(dx, dz);
        // A ray without horizontal direction can meet no upright wall, and the division below
        // needs a length above zero.
        if (len <= 0)
            return script::CFUNRESULT::ERR;
        // With a direction of length 1, t is a distance and can be compared with the limit in the
        // cell.
        dx /= len;
        dz /= len;
        // Starts as the caller's limit and shrinks with each nearer hit, so the nearest wall
        // within reach remains.
        double best = cell->get(0);
        bool hit = false;
        for (const Wall& w : walls)
        {
            // A ray at the top or above it passes over: with top 3, a start height of 3 no longer
            // hits.
            if (oy >= w.top)
                continue;
            // o + t d = w0 + u (w1 - w0)
            const double ex = w.x1 - w.x0, ez = w.z1 - w.z0;
            const double den = dx * ez - dz * ex;
            // Ray and wall are parallel, and dividing by den would give no usable point.
            if (std::fabs(den) < 1e-12)
                continue;
            const double t = ((w.x0 - ox) * ez - (w.z0 - oz) * ex) / den;
            const double u = ((w.x0 - ox) * dz - (w.z0 - oz) * dx) / den;
            if (t >= 0 && t <= best && u >= 0 && u <= 1)
            {
                best = t;
                hit = true;
            }
        }
        // On a miss the cell keeps the caller's limit; only the error tells that nothing was hit.
        if (!hit)
            return script::CFUNRESULT::ERR;
        cell->set(0, float(best));
        return script::CFUNRESULT::OK;
    }

    script::CFUNRESULT groundHeight(const script::Argument& a)
    {
        script::Vector2Object* cell = cellOf(a[2]);
        if (a.size() < 3 || !cell)
            return script::CFUNRESULT::ERR;
        // Here argument 1 is z, not a height, and the answer goes into the cell. A point outside
        // the floors gives an error and leaves the cell as it was.
        const double x = num(a, 0), z = num(a, 1);
        for (const Floor& f : floors)
            if (x >= f.x0 && x <= f.x1 && z >= f.z0 && z <= f.z1)
            {
                cell->set(0, f.height);
                return script::CFUNRESULT::OK;
            }
        return script::CFUNRESULT::ERR;
    }
};

// A state machine as the check sees one: its current state, and the
// states it is asked to clear to.
class TestFsm : public Item
{
public:
    long state = 0;
    std::vector<long> cleared;

    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::ScrivoObject::hascord("GetCurState", -1))
            return script::CFUNRESULT(VREF(new script::LongObject(state)));
        if (id == script::ScrivoObject::hascord("ClearSet", -1))
        {
            // A call without a state is noted as -1, so it is still visible in the list.
            cleared.push_back(args[0] ? args[0]->to_long() : -1);
            return script::CFUNRESULT::OK;
        }
        return Item::script_callfunc(id, args, extra);
    }
};

// The free camera mode as "ResetCam" sets it.
class TestCamMode : public VViewRig::ICcFree
{
public:
    // Distance, yaw and pitch are noted in call order with six decimals, such as "dist 5.000000",
    // so one comparison covers both values and order.
    std::vector<std::string> calls;
    void SetBody(Item*) override {}
    Item* Character() override { return nullptr; }
    void SetDist(float d) override { calls.push_back("dist " + std::to_string(d)); }
    float GetDist() override { return 0; }
    void SetYaw(float a) override { calls.push_back("yaw " + std::to_string(a)); }
    float GetYaw() override { return 0; }
    void SetPitch(float p) override { calls.push_back("pitch " + std::to_string(p)); }
    float GetPitch() override { return 0; }
    void FixVp(bool, const float*) override {}
    float GetHgtFocus() override { return 0; }
    void SetHgtFocus(float) override {}
    float GetDistMax() override { return 0; }
    void SetDistMax(float) override {}
};

// The camera manager "__cam": "GetModeIf"(0) answers the mode's handle
// once a mode is set ("SetCam" on the character sets it).
class TestCamera : public Item
{
public:
    // 0 stands for no mode; a test puts in the handle it got from the native object table.
    int64_t handle = 0;
    int asked = 0;
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::ScrivoObject::hascord("GetModeIf", -1))
        {
            ++asked;
            return script::CFUNRESULT(VREF(new script::LongObject(long(handle))));
        }
        return Item::script_callfunc(id, args, extra);
    }
};

class SpeelCheckTest : public MapTree
{
protected:
    static void SetUpTestSuite()
    {
        MapTree::SetUpTestSuite();
        // The test body's classes must be known before SetUp makes one.
        postest::registerClasses();
        // Before any tree: a prototype made under a screen would keep it.
        script::ScrivoObject::addClass("Physics", new TestPhysics());
        TBDATA::GetDBSetInterface()->SetRowKey(kClientDb, "speel", 0, DBUSETYPE_BUF);
    }
    void SetUp() override
    {
        MapTree::SetUp();
        // The clock is static and outlives the test, so it is saved here and restored in TearDown.
        // Fixed at 10000, it moves only when a test moves it.
        savedTime = Window::CURTIME;
        Window::CURTIME = 10000;
        character = item(windowA.get(), "selfcharacter",
                         "var camSets = 0;\nvoid SetCam(a, b) { camSets = camSets + 1; }\n");
        ui = item(windowA.get(), "gameui", "var camSwitch = -1;\nvoid SetCamSwitch(on) { camSwitch = on; }\n");
        // The body must exist before the position manager is given it as its physics.
        body = new postest::PosTestBody();
        body->setParent(character, nullptr);
        posmgr = new KsPosmgr();
        posmgr->setParent(character, nullptr);
        posmgr->SetPhysics(body);
        scene = new MapScene();
        scene->setParent(windowA.get(), nullptr);
        // The physics manager is taken from the scene after this call. It is a TestPhysics because
        // that class was registered as "Physics", which the cast below relies on.
        scene->LoadPhy("scene30.xml", K3Vector3(0, 0, 0), 0, 0);
        physics = dynamic_cast<TestPhysics*>(scene->GetPhyMgr());
        ASSERT_NE(physics, nullptr);
        fsm = new TestFsm();
        fsm->setParent(character, nullptr);

        speel = new SpeelCheck();
        speel->setName("selfSpeel");
        speel->setParent(character, nullptr);
        // These functions only count or note what the check calls. "starts" and "tops" are raised
        // by none of them; they are left to the scripts of the "speel" rows. "ends" begins at -1
        // so that a told state 0 can be recognised.
        speel->lml("var starts = 0;\nvar tops = 0;\nvar ups = 0;\nvar downs = 0;\nvar ends = -1;\n"
                   "var yaws = 0;\n"
                   "void UpEvent() { ups = ups + 1; }\nvoid DownEvent() { downs = downs + 1; }\n"
                   "void ClimbEnd(s) { ends = s; }\nvoid SetYaw() { yaws = yaws + 1; }\n");
        speel->SetPosMgr(posmgr);
        speel->SetMapScene(scene);
        speel->SetAreaId(30);
        // The state machine is handed over through the script method, as a page would do it.
        speel->fun("setFsm", script::ARGS(static_cast<script::ScriptObject*>(fsm)));
    }
    void TearDown() override
    {
        Window::CURTIME = savedTime;
        MapTree::TearDown();
    }

    // The body at (x, y, z) facing yawDeg, as the position manager and the
    // state machine see it.
    void Place(float x, float y, float z, float yawDeg)
    {
        body->pos = D3DXVECTOR3(x, y, z);
        // The position manager takes degrees, while CheckSpeel below takes radians; mixing them up
        // would turn the body to a wrong angle without any error.
        posmgr->SetTargetYaw(yawDeg);
    }
    int Check(float x, float y, float z, float yawDeg)
    {
        // The body is placed first, so that the position manager and the values passed to
        // CheckSpeel agree.
        Place(x, y, z, yawDeg);
        return speel->CheckSpeel(K3Vector3(x, y, z), yawDeg * kPi / 180.0f);
    }
    // The facing that meets the wall (along x) at that angle, wall ahead.
    static float FacingAt(float angleDeg) { return angleDeg - 90.0f; }

    int64_t savedTime = 0;
    Item* character = nullptr;
    Item* ui = nullptr;
    postest::PosTestBody* body = nullptr;
    KsPosmgr* posmgr = nullptr;
    MapScene* scene = nullptr;
    TestPhysics* physics = nullptr;
    TestFsm* fsm = nullptr;
    SpeelCheck* speel = nullptr;
};

TEST_F(SpeelCheckTest, AnAreaLoadsItsLinesMovedByTheAreaOriginAndSkipsEmptyOnes)
{
    // Area 30: seven rows, the one without a polyline gives no line.
    EXPECT_EQ(speel->GetSpeelLines().size(), 6u);
    // Changing the area replaces the lines of the one before: six become one, and then none for
    // area 12.
    speel->SetAreaId(10);
    ASSERT_EQ(speel->GetSpeelLines().size(), 1u);
    // Values at even places are x and those at odd places z, so the row's 1, 2, 3, 4, 5 becomes
    // 101, 202, 103, 204, 105.
    const std::vector<float>& c = speel->GetSpeelLines().begin()->second.coords;
    // Origin (100, 0, 200): x values get 100, z values 200; the odd last
    // value is kept but never makes a point.
    EXPECT_EQ(c, (std::vector<float>{101, 202, 103, 204, 105}));
    speel->SetAreaId(12);
    EXPECT_TRUE(speel->GetSpeelLines().empty()) << "an area without its mapareadef row has no lines";
    EXPECT_EQ(speel->GetAreaId(), 12);
}

TEST_F(SpeelCheckTest, TheFacingAngleAndTheWallDistanceDecideAClimbStart)
{
    // The x value picks the line, as they stand 20 apart: 0 is the plain climb, 20 the single
    // point, 40 the low row. 125 lies before the cliff, where the floor behind the wall is at -5.
    // The angles 60 and 120 still count, 50 and 130 do not.
    const struct
    {
        const char* what;
        float x, z, angle;
        int expected;
    } cases[] = {
        {"60 degrees, wall 0.3 ahead", 0, 0.29f, 60, 70},
        {"straight at the wall", 0, 0.29f, 90, 70},
        {"120 degrees", 0, 0.29f, 120, 70},
        {"50 degrees", 0, 0.29f, 50, 0},
        {"130 degrees", 0, 0.29f, 130, 0},
        {"wall 0.4 ahead", 0, 0.4f, 90, 0},
        {"one-point polyline", 20, 0.29f, 90, 0},
        {"row height below 0.4", 40, 0.29f, 90, 0},
        {"the ground ahead falls away", 125, 0.29f, 90, 0},
        {"past the end of the line", 8, 0.29f, 90, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case gets its own check, because a climb started by one case would otherwise still
        // be running in the next.
        SpeelCheck* fresh = new SpeelCheck();
        fresh->setParent(character, nullptr);
        fresh->SetPosMgr(posmgr);
        fresh->SetMapScene(scene);
        fresh->SetAreaId(30);
        // An angle of 90 gives yaw 0, which looks along -z, straight at the wall; 60 gives yaw
        // -30.
        Place(c.x, 0, c.z, FacingAt(c.angle));
        EXPECT_EQ(fresh->CheckSpeel(K3Vector3(c.x, 0, c.z), FacingAt(c.angle) * kPi / 180.0f), c.expected);
        EXPECT_EQ(fresh->IsClimbing(), c.expected != 0);
        fresh->del();
    }
}

TEST_F(SpeelCheckTest, AClimbStartRunsTheRowScriptAndSwitchesTheCameraOff)
{
    EXPECT_EQ(Check(0, 0, 0.29f, FacingAt(90)), 70);
    EXPECT_TRUE(speel->IsClimbing());
    EXPECT_TRUE(speel->IsBusy());
    EXPECT_EQ(speel->GetClimbType(), 2);
    EXPECT_FLOAT_EQ(speel->GetClimbHeight(), 2.0f);
    EXPECT_EQ(var(speel, "starts"), 1);
    // The script variable starts at -1, so 0 proves that the camera switch was really called.
    EXPECT_EQ(var(ui, "camSwitch"), 0);
    EXPECT_EQ(var(speel, "yaws"), 1) << "the camera is refreshed";
    EXPECT_TRUE(traced("SpeelCheck::_checkSpeel 开始攀爬，当前攀爬类型:27"));
}

TEST_F(SpeelCheckTest, WithoutAPositionManagerOrAPhysicsManagerNothingClimbs)
{
    // Without a scene there is no physics manager to ask, so the check answers 0 and the update
    // -1, their values for nothing happening.
    speel->SetMapScene(nullptr);
    EXPECT_EQ(Check(0, 0, 0.29f, FacingAt(90)), 0);
    EXPECT_EQ(speel->MyUpdate(K3Vector3(0, 0, 0), false), -1);
    speel->SetMapScene(scene);
    // Clearing names the scene to let go, so a scene that is not the current one must change
    // nothing.
    speel->ClearMapScene(new MapScene());
    EXPECT_EQ(speel->GetPhyMgr(), physics) << "another scene leaves the current one";
    speel->ClearMapScene(scene);
    EXPECT_EQ(speel->GetPhyMgr(), nullptr);
    speel->SetMapScene(scene);
    // The scene is back by now, so the missing position manager alone must prevent the climb.
    speel->SetPosMgr(nullptr);
    EXPECT_EQ(Check(0, 0, 0.29f, FacingAt(90)), 0);
    EXPECT_FALSE(speel->IsClimbing());
}

TEST_F(SpeelCheckTest, ALowLedgeLiftsTheBodyOver300MsAndReturnsNoState)
{
    ASSERT_EQ(Check(60, 0, 0.29f, FacingAt(90)), 71);
    speel->SetClimbTracking(true);
    // The ledge is at 2 and the hand counts 0.2 above the 1 passed in, so the body is lifted by 2
    // - 1.2 = 0.8.
    EXPECT_EQ(speel->MyUpdate(K3Vector3(60, 1, 0.29f), true), -1);
    EXPECT_FALSE(speel->IsClimbTracking()) << "one frame only";
    // This is a reference to the live time line, so the size check at the end sees keys added by
    // the later update.
    const UpdOffTimeLine& up = posmgr->Offsets().Up();
    ASSERT_EQ(up.Keys().size(), 2u);
    EXPECT_EQ(up.Keys()[0].start, 0);
    EXPECT_EQ(up.Keys()[0].duration, 300);
    EXPECT_FLOAT_EQ(up.Values()[0], 0.8f);
    // The second key begins where the first ends and brings the offset back to zero.
    EXPECT_EQ(up.Keys()[1].start, 300);
    EXPECT_EQ(up.Keys()[1].duration, 1);
    EXPECT_FLOAT_EQ(up.Values()[1], 0.0f);
    EXPECT_EQ(speel->MyUpdate(K3Vector3(60, 1, 0.29f), true), -1);
    EXPECT_EQ(up.Keys().size(), 2u) << "nothing more once tracking is off";
}

TEST_F(SpeelCheckTest, AWallClimbEndsWhenTheHandPassesTheTop)
{
    ASSERT_EQ(Check(0, 0, 0.29f, FacingAt(90)), 70);
    speel->SetClimbTracking(true);
    // Top: start height 0 + climb height 2; the hand counts 0.2 higher.
    EXPECT_EQ(speel->MyUpdate(K3Vector3(0, 1.7f, 0.29f), true), -1);
    EXPECT_TRUE(speel->IsClimbTracking());
    EXPECT_EQ(var(speel, "tops"), 0);
    // 1.9 + 0.2 = 2.1 has passed the top at 2, while 1.7 + 0.2 = 1.9 had not. The lift is measured
    // without the 0.2: 2 - 1.9 = 0.1.
    EXPECT_EQ(speel->MyUpdate(K3Vector3(0, 1.9f, 0.29f), true), SpeelCheck::kWallTopState);
    EXPECT_FALSE(speel->IsClimbTracking());
    EXPECT_TRUE(speel->IsClimbing()) << "only \"StopClimb\" ends the climb";
    EXPECT_EQ(var(speel, "tops"), 1);
    const UpdOffTimeLine& up = posmgr->Offsets().Up();
    ASSERT_EQ(up.Keys().size(), 1u);
    EXPECT_EQ(up.Keys()[0].duration, 100);
    EXPECT_NEAR(up.Values()[0], 0.1f, 1e-5f) << "top - hand height";
    EXPECT_EQ(speel->MyUpdate(K3Vector3(0, 1.9f, 0.29f), true), -1) << "the end state comes once";

    // Stopping switches the camera back on and tells "ClimbEnd" the state machine's state, which
    // is 0 here.
    EXPECT_TRUE(speel->fun("StopClimb", script::ARGS()).IsCall());
    EXPECT_FALSE(speel->IsClimbing());
    EXPECT_FALSE(speel->IsBusy());
    EXPECT_EQ(var(ui, "camSwitch"), 1);
    EXPECT_EQ(var(speel, "ends"), 0);
}

TEST_F(SpeelCheckTest, AClimbWithEventsRaisesUpAndDownEventsByTheStep)
{
    // With a step of 0.5 the event levels lie at 0.5, 1.0 and so on above the start.
    script::ARGS step;
    step.add(0.5);
    ASSERT_FALSE(speel->fun("SetEventHeight", step).isError());
    ASSERT_EQ(Check(80, 0, 0.29f, FacingAt(90)), 72);
    EXPECT_FLOAT_EQ(speel->GetEventLevel(), 0.5f);
    speel->SetClimbTracking(true);
    // The hand stays far below the top, so in these frames only the body's height decides what
    // happens.
    const K3Vector3 hand(80, 0.5f, 0.29f);
    const struct
    {
        // The counts are running totals. Rising past 0.5 and 1.0 raises one up event each, at 0.51
        // and 1.01; falling to 0.9 and 0.45 crosses the same levels again and raises one down
        // event each. Moves between two levels, such as 0.51 to 0.9, raise nothing.
        float rise;
        long ups, downs;
    } frames[] = {
        {0.3f, 0, 0}, {0.51f, 1, 0}, {0.9f, 1, 0}, {1.01f, 2, 0}, {1.2f, 2, 0}, {0.9f, 2, 1}, {0.45f, 2, 2},
    };
    for (const auto& f : frames)
    {
        SCOPED_TRACE(f.rise);
        body->pos.y = f.rise;
        EXPECT_EQ(speel->MyUpdate(hand, false), -1);
        EXPECT_EQ(var(speel, "ups"), f.ups);
        EXPECT_EQ(var(speel, "downs"), f.downs);
    }
    // Back at the start height: the climb ends down, "ClimbEnd" is told
    // the state read last.
    body->pos.y = 0.1f;
    EXPECT_EQ(speel->MyUpdate(hand, false), SpeelCheck::kClimbDownState);
    EXPECT_FALSE(speel->IsClimbTracking());
    // The state machine stands at 0 and the variable began at -1, so 0 shows that "ClimbEnd" was
    // called.
    EXPECT_EQ(var(speel, "ends"), 0);
}

TEST_F(SpeelCheckTest, AClimbWithEventsEndsAtTheTopWithItsScript)
{
    ASSERT_EQ(Check(80, 0, 0.29f, FacingAt(90)), 72);
    speel->SetClimbTracking(true);
    // Keeps the body well above its start height, where the climb would end downwards instead.
    body->pos.y = 1.5f;
    EXPECT_EQ(speel->MyUpdate(K3Vector3(80, 2.7f, 0.29f), false), -1);
    // The top here is 3: 2.7 + 0.2 stays below it, and 2.8 + 0.2 reaches it. The lift left over is
    // 0, yet a key of 200 ms is still set.
    EXPECT_EQ(speel->MyUpdate(K3Vector3(80, 2.8f, 0.29f), false), SpeelCheck::kClimbTopState);
    EXPECT_EQ(var(speel, "tops"), 1);
    const UpdOffTimeLine& up = posmgr->Offsets().Up();
    ASSERT_EQ(up.Keys().size(), 1u);
    EXPECT_EQ(up.Keys()[0].duration, 200);
    EXPECT_NEAR(up.Values()[0], 0.0f, 1e-5f) << "top - (hand + 0.2)";
    EXPECT_TRUE(traced("SpeelCheck::MyUpdate 攀爬返回状态:28 时间:[10000]"));
}

TEST_F(SpeelCheckTest, ALandingReportsTheFallToTheStateMachine)
{
    void* part = nullptr;
    // The landing is reported through the listener interface, so the test fetches it the way a
    // physics body's owner would and calls it directly.
    ASSERT_EQ(speel->QueryInterface2(IID_IPhysicsEventListener, &part), 1);
    auto* listener = static_cast<IPhysicsEventListener*>(part);
    // The fall is the height at "SetJump" less the height at landing. 2.5 is an ordinary landing
    // and 3.5 a hard one; landing without any fall still reports the ordinary state.
    const struct
    {
        float fall;
        long state;
    } cases[] = {{2.5f, SpeelCheck::kLandState}, {3.5f, SpeelCheck::kHardLandState}, {0.0f, SpeelCheck::kLandState}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fall);
        fsm->cleared.clear();
        Place(0, 10, 5, 0);
        EXPECT_TRUE(speel->fun("SetJump", script::ARGS(1)).isError()) << "answers an error after its work";
        EXPECT_TRUE(speel->IsJumping());
        body->pos.y = 10 - c.fall;
        // An event whose first value is 2 is no landing and must leave the jump running; the value
        // 1 below ends it.
        listener->IPhyEvt_OnCollision(2, 0);
        EXPECT_TRUE(fsm->cleared.empty()) << "only a landing ends the jump";
        listener->IPhyEvt_OnCollision(1, 1);
        EXPECT_EQ(fsm->cleared, std::vector<long>{c.state});
        EXPECT_FALSE(speel->IsJumping());
        // A start height of -1 marks that no jump is running.
        EXPECT_FLOAT_EQ(speel->GetJumpStart().y, -1.0f);
        listener->IPhyEvt_OnCollision(1, 1);
        EXPECT_EQ(fsm->cleared.size(), 1u) << "a second landing without a jump says nothing";
    }
    // Starts as a non-null pointer, so the check below proves that an unknown id sets it to null.
    void* other = &part;
    EXPECT_EQ(speel->QueryInterface2(0x1234, &other), 0);
    EXPECT_EQ(other, nullptr);
}

TEST_F(SpeelCheckTest, SegmentsCrossByTable)
{
    // The last row has an end 0.01 away from a segment of length 2, a cross product of 0.02 and so
    // under the margin of 0.1. Segments on one line never count as crossing, even when they
    // overlap.
    const struct
    {
        const char* what;
        K3Vector2 a, b, c, e;
        bool cross;
    } cases[] = {
        {"crossing", {0, 0}, {2, 0}, {1, -1}, {1, 1}, true},
        {"crossing slanted", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true},
        {"touching at an end", {0, 0}, {2, 0}, {1, 0}, {1, 1}, true},
        {"sharing an end point", {0, 0}, {2, 0}, {2, 0}, {3, 1}, true},
        {"apart, one side", {0, 0}, {2, 0}, {1, 1}, {1, 2}, false},
        {"the line crosses but not the segment", {0, 0}, {2, 0}, {3, -1}, {3, 1}, false},
        {"parallel", {0, 0}, {2, 0}, {0, 1}, {2, 1}, false},
        {"collinear, overlapping", {0, 0}, {2, 0}, {1, 0}, {3, 0}, false},
        {"collinear, apart", {0, 0}, {1, 0}, {2, 0}, {3, 0}, false},
        // Both ends near the line by less than the area margin 0.1 count.
        {"almost touching", {0, 0}, {2, 0}, {1, 0.01f}, {1, 1}, true},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(SpeelCheck::SegmentsCross(c.a, c.b, c.c, c.e), c.cross) << c.what;
        // The answer must not depend on which segment is named first.
        EXPECT_EQ(SpeelCheck::SegmentsCross(c.c, c.e, c.a, c.b), c.cross) << c.what << ", swapped";
    }
}

TEST_F(SpeelCheckTest, TheBodyRadiusIsSavedShutAndGivenBack)
{
    // The body's scripts keep the radius in "rad" and note the last value set in "set", where -1
    // means none yet.
    Item* phy = item(character, "bodyphy", "var rad = 0.6;\nvar set = -1;\n"
                                           "void GetRad() { return rad; }\nvoid Radius(r) { set = r; rad = r; }\n");
    EXPECT_TRUE(speel->fun("ShutDownPhy", script::ARGS()).isError()) << "no body yet";
    // The radius is read as soon as the body is given, before anything is shut down.
    speel->SetPhyBody(phy);
    EXPECT_FLOAT_EQ(speel->GetSavedRadius(), 0.6f);
    EXPECT_FALSE(speel->fun("ShutDownPhy", script::ARGS()).isError());
    EXPECT_EQ(phy->getVar("set")->to_double(), 0.0);
    EXPECT_FALSE(speel->fun("ResetPhy", script::ARGS()).isError());
    // The saved radius passes through a float, so 0.6 is compared with a small tolerance.
    EXPECT_NEAR(phy->getVar("set")->to_double(), 0.6, 1e-6);
    EXPECT_TRUE(speel->fun("ResetPhy", script::ARGS()).isError()) << "nothing saved any more";
}

TEST_F(SpeelCheckTest, ScriptMethodsAnswerAsTheirTable)
{
    Place(0, 0, 0, 135);
    const script::CFUNRESULT angle = speel->fun("GetRoleAngle", script::ARGS());
    ASSERT_TRUE(angle.hasValue());
    // The angle comes back in degrees, just as the position manager was given it.
    EXPECT_DOUBLE_EQ(angle.value()->to_double(), 135.0);
    EXPECT_TRUE(speel->fun("IfJump", script::ARGS()).isError());
    EXPECT_TRUE(speel->fun("SetEventHeight", script::ARGS()).isError());
    EXPECT_FALSE(speel->fun("IfJump", script::ARGS(0)).isError());
    EXPECT_FALSE(speel->IsJumpProbeOn());
    // The item itself has no member of that name: nothing answers it.
    EXPECT_FALSE(speel->fun("SETBODYID", script::ARGS(42)).IsCall());
    // The call had its effect even though its result says that no member answered.
    EXPECT_EQ(speel->GetBodyId(), 42);
    speel->SetPosMgr(nullptr);
    EXPECT_TRUE(speel->fun("GetRoleAngle", script::ARGS()).isError());
    EXPECT_STREQ(speel->getClassName(), "SpeelCheck");
    EXPECT_NE(dynamic_cast<SpeelCheckInterface*>(speel->QueryInterface("SpeelCheck").get()), nullptr);
}

TEST_F(SpeelCheckTest, ResetCamGivesTheModeItsDistanceAfterTheCharacterSetsOne)
{
    EXPECT_TRUE(speel->fun("ResetCam", script::ARGS()).isError()) << "no camera";
    auto* camera = new TestCamera();
    camera->setParent(windowA.get(), nullptr);
    // The camera is looked up through the character's variable "__cam", so it takes effect from
    // here on.
    character->setVar("__cam", static_cast<script::ScriptObject*>(camera));
    EXPECT_TRUE(speel->fun("ResetCam", script::ARGS()).isError()) << "no mode";
    EXPECT_EQ(var(character, "camSets"), 1) << "asked the character to set one";
    TestCamMode mode;
    qfx::NativeObjectTable& table = qfx::NativeObjectTable::instance();
    // The table now refers to an object on this test's stack. The handle must be removed before
    // the test ends, or it would point to a mode that is gone.
    camera->handle = table.add(VViewRig::kCcFreeType, &mode);
    EXPECT_FALSE(speel->fun("ResetCam", script::ARGS()).isError());
    EXPECT_EQ(mode.calls, (std::vector<std::string>{"dist 5.000000", "pitch 0.000000", "yaw 0.000000"}));
    table.remove(camera->handle);
    character->setVar("__cam", static_cast<script::ScriptObject*>(nullptr));
}

TEST_F(SpeelCheckTest, TheJumpProbeLooksAheadAtMostEvery100Ms)
{
    // The state decides how far ahead the probe looks: 1.5 in state 6, but 0.001 in state 1. With
    // yaw 0 it looks along -z, so from z 5 it reaches 3.5 and 4.999.
    fsm->state = 6;
    Place(0, 0, 5, 0);
    const int before = physics->rays;
    speel->MyUpdate(K3Vector3(0, 0, 0), false);
    EXPECT_EQ(physics->rays, before + 1);
    EXPECT_NEAR(speel->GetJumpStart().z, 5 - 1.5f, 1e-5f) << "state 6 looks 1.5 ahead";
    Window::CURTIME += 100;
    speel->MyUpdate(K3Vector3(0, 0, 0), false);
    EXPECT_EQ(physics->rays, before + 1) << "not again within 100 ms";
    // The interval must be exceeded, not just reached: 100 ms after the first probe nothing
    // happens, and 101 ms after it the next one runs.
    Window::CURTIME += 1;
    fsm->state = 1;
    speel->MyUpdate(K3Vector3(0, 0, 0), false);
    EXPECT_EQ(physics->rays, before + 2);
    EXPECT_NEAR(speel->GetJumpStart().z, 5 - 0.001f, 1e-5f);
    EXPECT_TRUE(traced("jump 人物前方高度与当前高度的高度差:"));
    speel->fun("IfJump", script::ARGS(0));
    // Far more than the interval goes by, so the missing ray can only come from the probe being
    // off.
    Window::CURTIME += 500;
    speel->MyUpdate(K3Vector3(0, 0, 0), false);
    EXPECT_EQ(physics->rays, before + 2) << "the probe is off";
}
} // namespace
