// NPC ticks per second: a crowd of NPCs in one area for 10 simulated
// seconds in 20 ms ticks, side by side with a plain C++ program doing the
// same work, one tick of each per iteration.
//
// Ours: the real runtime. A page makes every NPC as the game's pages do (a
// group with its event hub, a test body, an "AIProxy" and an "AI" brain
// running its AI script), the world registry and one "AIE_World" with 20
// "AIE_Event"s. Half the NPCs are guards deciding by script (guard.gml:
// vision over every kind with "VisionField", the nearest intruder by the
// "settarget2" rule, wander or rest by "ProbRet"), a quarter wanderers
// (wanderer.gml: stroll or look around by "ProbRet") and a quarter animals
// in engine decision mode (animal.gml: "DecisionMode(2)", their tasks from
// the engine's drive scoring over the events). A tick: the engine world's
// pass, then per NPC the brain's update (decision, plan step, turning) and
// the body's state machine; the path worker's answers are taken on the
// main thread as the game's loop takes them.
//
// The peer: the same bodies (the test state machine and physics body, the
// same act timings) driven by a few hundred lines of plain C++ with the
// same rules: the vision cone of the world registry, the weighted draw of
// "ProbRet", the target rule's nearest intruder, the engine's drive
// scoring, idle commands and drive decay, and the acts the steps play.
//
// Before a row counts, both sides must have done comparable work: the
// decisions, the plans chosen of each kind (a running plan chosen again
// included) and the acts played of each kind agree within kTolerance (a plain program's draws are its own, so
// only the amounts can agree, not the single choices). Reported:
// ours_ns and plain_ns per tick, ours_over_plain, ticks per second of
// each, and the counts. The target is a ratio of at most 5 at 200 NPCs;
// 1,000 NPCs is shown beside it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aiproxy/aiproxy.h"
#include "aiswitches.h"
#include "aiworld/aiworldinfo.h"
#include "brain/newai4.h"
#include "executor/planexecutor.h"
#include "flock/aiengworld.h"
#include "ieventmgr.h"
#include "ixcallbackmgr.h"
#include "npcdb.h"
#include "npchooks.h"
#include "npcmindstart.h"
#include "npcrand.h"
#include "paired.h"
#include "qfxmodule.h"
#include "scenariobody.h"
#include "system.h"
#include "test/testdata.h"
#include "test/testhub.h"
#include "window.h"
#include "winwindow.h"

namespace
{
using V = D3DXVECTOR3;
constexpr int kTickMs = 20;
constexpr int kTicks = 10 * 1000 / kTickMs; // 10 simulated seconds
constexpr int kEvents = 20;
constexpr float kSpacing = 8.0f;
// Counts of the two sides agree when the smaller is at least this share
// of the larger: within a factor of two. The plain program follows the
// same rules, not the same steps' every detail, and its draws are its own.
constexpr double kTolerance = 0.5;

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;

// The acts of the test bodies (scenariobody.h, the scenario's act tables).
enum Act : int
{
    kAttack = 10,
    kWalk = 25,
    kWalkFast = 26,
    kTurnLeft = 30,
    kTurnRight = 31,
    kLook = 60,
    kRest = 61,
};

int64_t g_now = 100000;
int64_t FakeClock()
{
    return g_now;
}

enum Kind
{
    kGuard,
    kWanderer,
    kAnimal
};

// Every fourth NPC is a wanderer, every fourth an animal, the rest guards;
// all stand on one grid, facing their own ways.
Kind KindOf(int i)
{
    return i % 4 == 2 ? kWanderer : i % 4 == 3 ? kAnimal : kGuard;
}
int Columns(int npcs)
{
    return int(std::ceil(std::sqrt(double(npcs))));
}
V PlaceOf(int i, int npcs)
{
    const int c = Columns(npcs);
    return V(float(i % c) * kSpacing, 0.0f, float(i / c) * kSpacing);
}
float FacingOf(int i)
{
    return float((i * 37) % 360) * kPi / 180.0f - kPi;
}
int32_t UidOf(int i)
{
    return 20000 + i;
}
// The object types the guards' target rule and vision read.
int32_t TypeOf(Kind k)
{
    return k == kWanderer ? 1 : k == kAnimal ? 2 : 3;
}

// The 20 events over the grid: food, water and resting places, in the
// script's order of drives (honour, safety, hunger, thirst, weakness,
// curiosity).
struct EventSpec
{
    V at;
    float offer[6];
};
std::vector<EventSpec> Events(int npcs)
{
    const float side = float(Columns(npcs) - 1) * kSpacing;
    std::vector<EventSpec> out;
    for (int k = 0; k < kEvents; ++k)
    {
        EventSpec e{V((float(k % 5) + 0.5f) * side / 5.0f, 0.0f, (float(k / 5) + 0.5f) * side / 4.0f), {}};
        e.offer[2 + k % 3] = 40.0f; // hunger, thirst or weakness
        out.push_back(e);
    }
    return out;
}
// An animal's drives at the start, in the script's order.
void DrivesOf(int i, float out[6])
{
    out[0] = 0;
    out[1] = 80;
    out[2] = float(30 + (i * 13) % 50);
    out[3] = float(40 + (i * 7) % 45);
    out[4] = float(50 + (i * 11) % 40);
    out[5] = 0;
}

// What both sides count.
struct Work
{
    long decisions = 0;                // script decisions and engine tasks given
    std::map<std::string, long> plans; // plans chosen, by kind
    std::map<std::string, long> acts;  // acts played, by kind
};
const char* ActKind(int act)
{
    switch (act)
    {
    case kWalk:
    case kWalkFast:
        return "walk";
    case kTurnLeft:
    case kTurnRight:
        return "turn";
    case kLook:
        return "look";
    case kRest:
        return "rest";
    case kAttack:
        return "attack";
    default:
        return "other";
    }
}
const char* PlanKind(Kind k, int plan)
{
    if (k == kAnimal)
        return "engine";
    if (k == kWanderer)
        return plan == 11 ? "stroll" : "look";
    switch (plan)
    {
    case 11:
        return "wander";
    case 12:
        return "rest";
    case 20:
        return "chase";
    default:
        return "attack";
    }
}

// ---------------------------------------------------------------- ours

// The group's game event hub: counts the plans the brain starts and the
// acts its body enters.
class TickHub : public EventHubDouble
{
    LUMO_SCRIPT_CLASS(TickHub, "TickHub", Item, Item)
    SCRIVO_MEMBER_TABLE(TickHub, Item)

public:
    bool FireEvent(GameEventRec* e) override
    {
        if (!e || !e->text)
            return true;
        if (std::strcmp(e->text, "SetPlanID") == 0 && e->iValue > 0)
            ++plans[int(e->iValue)];
        else if (std::strcmp(e->text, "FSMEnter") == 0)
            ++acts[int(e->iValue)];
        return true;
    }

    std::map<int, long> plans;
    std::map<int, long> acts;
};

inline const script::MemberTable& TickHub::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<TickHub, Item>({});
    return t;
}

const char* const kPage = R"(
cfg = new AIConfig;
cfg.HasNet(0);
cfg.LoadAIDirect(1);
registry = new AIWorldInfo;
_aiworld = registry;
world = new AIE_World;
function wire(g, uid, type, script) {
    g.p.SETBODYID(uid);
    g.p.SetObjType(type);
    g.p.setfsm(g.body);
    g.p.setposemgr(g.body);
    g.p.SetPosMgr(g.body);
    g.p.setphy(g.body);
    g.p.setaction(g.body);
    g.ai.setaiproxy(g.p);
    g.ai.SETBODYID();
    g.ai.SelfThink(1);
    g.ai.setuserdb("a10000user.mdb");
    g.ai.loadai(script);
}
function npc() {
    return new Item { setgroup(1); hub = new TickHub { name = "GameEvtMgr"; }; body = new ScenarioBody; p = new AIProxy; ai = new AI { name = "ai"; }; };
}
function event(x, z, honour, safety, hunger, thirst, weakness, curiosity) {
    var e = new AIE_Event;
    e.Pos(x, 0, z);
    e.EffectRadius(2);
    e.InEffect(honour, safety, hunger, thirst, weakness, curiosity);
    e.Action("MovPos,<Pos>;8000");
    e.AIEWorld(world);
    return e;
}
)";

struct OursNpc
{
    Kind kind;
    NewAI4* brain;
    scenario::ScenarioBody* body;
    TickHub* hub;
};

class OursWorld
{
public:
    explicit OursWorld(int npcs) : count(npcs)
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "npcticks_bench";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "npcticks_bench", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr,
                               nullptr, nullptr);
        window = new Window();
        window->init(hwnd, "", 1, 0);
        Run(kPage);
        char line[256];
        const std::vector<EventSpec> events = Events(npcs);
        for (int k = 0; k < kEvents; ++k)
        {
            const EventSpec& e = events[size_t(k)];
            std::snprintf(line, sizeof line, "ev%d = event(%g, %g, %g, %g, %g, %g, %g, %g);", k,
                          double(e.at.x), double(e.at.z), double(e.offer[0]), double(e.offer[1]),
                          double(e.offer[2]), double(e.offer[3]), double(e.offer[4]), double(e.offer[5]));
            Run(line);
        }
        static const char* const kScripts[] = {"guard.gml", "wanderer.gml", "animal.gml"};
        for (int i = 0; i < npcs; ++i)
        {
            const Kind kind = KindOf(i);
            const V at = PlaceOf(i, npcs);
            std::string s = "n" + std::to_string(i);
            std::snprintf(line, sizeof line, "%s = npc(); %s.body.place(%g, 0, %g);", s.c_str(), s.c_str(),
                          double(at.x), double(at.z));
            std::string text = line;
            if (kind == kAnimal)
            {
                std::snprintf(line, sizeof line, "%s.p.AIEGroupInfo(1001, 0, 0, %d);", s.c_str(), UidOf(i));
                text += line;
            }
            std::snprintf(line, sizeof line, "wire(%s, %d, %d, \"%s\");", s.c_str(), UidOf(i), TypeOf(kind),
                          kScripts[kind]);
            text += line;
            if (kind == kAnimal)
            {
                float d[6];
                DrivesOf(i, d);
                std::snprintf(
                    line, sizeof line,
                    "%s.ai.BodyData(%g, %g, %g, %g, %g, %g); %s.ai.BodyDataPriority(1, 1, 1, 1, 1, 1, 1);"
                    "%s.p.AIEWorld(world);",
                    s.c_str(), double(d[0]), double(d[1]), double(d[2]), double(d[3]), double(d[4]),
                    double(d[5]), s.c_str(), s.c_str());
                text += line;
            }
            text += "r_ai = " + s + ".ai; r_body = " + s + ".body; r_p = " + s + ".p; r_hub = " + s + ".hub;";
            Run(text);
            OursNpc n{kind, Var<NewAI4>("r_ai"), Var<scenario::ScenarioBody>("r_body"),
                      Var<TickHub>("r_hub")};
            auto* proxy = Var<CAIProxy>("r_p");
            if (!n.brain || !n.body || !n.hub || !proxy)
                return;
            // The NPC definition's walking class (the act tables' direction
            // column of its walks).
            proxy->gameData.moveClass = 5;
            n.body->fsm.brain = n.brain;
            n.body->phy.IPhy_SetAngStep(FacingOf(i));
            this->npcs.push_back(n);
        }
        Run("r_ai = null; r_body = null; r_p = null; r_hub = null; r_world = world;");
        world = Var<AIEng_World>("r_world");
        // The events join the world on their first update.
        window->update();
        ready = world && int(this->npcs.size()) == npcs;
    }
    ~OursWorld()
    {
        for (OursNpc& n : npcs)
        {
            n.body->fsm.brain = nullptr;
            CPlanExecutor& e = n.brain->executor;
            if (e.movToPos)
                e.movToPos->Reset();
            e.faceToPos.Reset();
            e.adjRot.Reset();
            e.doActPart.Reset();
            e.Reset();
        }
        std::string text;
        for (int i = 0; i < count; ++i)
            text += "if (n" + std::to_string(i) + ") n" + std::to_string(i) + ".del(); n" +
                    std::to_string(i) + " = null;";
        for (int k = 0; k < kEvents; ++k)
            text += "ev" + std::to_string(k) + ".del(); ev" + std::to_string(k) + " = null;";
        text += "world.del(); world = null; r_world = null; cfg = null; registry = null; _aiworld = null;";
        Run(text);
        window->update();
        window->_tidyVar();
        for (int i = window->node_size(); i-- > 0;)
            if (Item* child = dynamic_cast<Item*>(window->node_getChild(i)))
                child->del();
        window->del();
        window = nullptr;
        DestroyWindow(hwnd);
    }
    void Tick()
    {
        g_now += kTickMs;
        world->OnUpdate(1);
        for (OursNpc& n : npcs)
        {
            n.brain->OnUpdate(1);
            n.body->fsm.Tick(kTickMs);
        }
        if (ixcallbackmgr* callbacks = ixcallbackmgr::getInstance())
            callbacks->pump();
    }
    long ScriptCount(NewAI4* brain, const char* name)
    {
        script::VREF v = brain->getOwnVar(name);
        return v ? v->to_long() : 0;
    }
    Work Counts()
    {
        Work w;
        for (OursNpc& n : npcs)
        {
            w.decisions += ScriptCount(n.brain, n.kind == kAnimal ? "tasks" : "thinks");
            for (const auto& [plan, times] : n.hub->plans)
                if (n.kind != kAnimal || plan == NewAI4::kOwnPlan)
                    w.plans[PlanKind(n.kind, plan)] += times;
            for (const auto& [act, times] : n.hub->acts)
                w.acts[ActKind(act)] += times;
        }
        return w;
    }

    int count;
    bool ready = false;
    std::vector<OursNpc> npcs;
    AIEng_World* world = nullptr;

private:
    void Run(const std::string& text) { window->scripttxt(text.c_str()); }
    template <class T> T* Var(const char* name)
    {
        script::VREF v = window->getOwnVar(name);
        return v ? dynamic_cast<T*>(v.get()) : nullptr;
    }
    HWND hwnd = nullptr;
    script::VREFT<Window> window;
};

// ---------------------------------------------------------------- plain

// The plain program's random numbers: a small generator of its own.
struct PlainRand
{
    uint32_t state = 12345;
    int Next()
    {
        state = state * 1103515245u + 12345u;
        return int((state >> 1) & 0x7fffffff);
    }
};

// A weighted draw between plans, as "ProbRet" draws.
int Draw(PlainRand& rand, std::initializer_list<std::pair<int, int>> pairs)
{
    long sum = 0;
    for (const auto& p : pairs)
        sum += p.first;
    long r = rand.Next() % sum;
    for (const auto& p : pairs)
    {
        r -= p.first;
        if (r <= 0)
            return p.second;
    }
    return pairs.begin()->second;
}

float Wrap(float a)
{
    float r = a - kTwoPi * std::trunc(a / kTwoPi);
    if (r > kPi)
        r -= kTwoPi;
    else if (r < -kPi)
        r += kTwoPi;
    return r;
}

// atan2(y, x) within 2e-6 rad (a minimax polynomial on the octant), for
// finite arguments not both zero: the registry's own quick arc tangent.
float QuickAtan2(float y, float x)
{
    const float ax = std::fabs(x), ay = std::fabs(y);
    const bool steep = ay > ax;
    const float t = steep ? ax / ay : ay / ax;
    const float s = t * t;
    float r =
        t *
        (0.99997726f +
         s * (-0.33262347f + s * (0.19354346f + s * (-0.11643287f + s * (0.05265332f + s * -0.01172120f)))));
    if (steep)
        r = kHalfPi - r;
    if (x < 0.0f)
        r = kPi - r;
    return y < 0.0f ? -r : r;
}

// The vision cone, with the registry's arithmetic: within range
// (inclusive, in three dimensions), then the heading strictly within half
// the field of the facing, by the quick arc tangent where it decides
// safely and by the library's near the field's edges.
bool InView(const V& p, float facing, float range, float field, const V& q)
{
    const float dx = q.x - p.x, dy = q.y - p.y, dz = q.z - p.z;
    if (dx * dx + dy * dy + dz * dz > range * range)
        return false;
    const float half = std::fabs(field) / 2.0f;
    if (std::fabs(facing) <= 8.0f * kPi && (dx != 0.0f || dz != 0.0f))
    {
        float d = -QuickAtan2(dz, dx) - kHalfPi - Wrap(facing);
        if (d > kPi)
            d -= kTwoPi;
        else if (d < -kPi)
            d += kTwoPi;
        const float m = std::fabs(d);
        if (std::fabs(m - half) > 1e-3f && kPi - m > 1e-3f)
            return m < half;
    }
    float a = std::atan2(dz, dx);
    if (std::isnan(a))
        a = 0.0f;
    const float delta = Wrap(-a - kHalfPi - facing);
    return -half < delta && delta < half;
}

// One step of a plan.
struct Step
{
    enum Op
    {
        kMove,  // to a point
        kChase, // to the target
        kFace,  // toward the target
        kDoAct, // one act
    } op;
    int act = 0;
    float near = 1.0f;
    int limitMs = 0;
    V to{0, 0, 0};
};

struct Drives
{
    float v[7] = {}; // curiosity, honour, safety, hunger, thirst, weakness, hate
};

struct PlainNpc
{
    Kind kind;
    int type;
    PhysicsTest phy;
    FSMTest fsm;
    float progress = 0.0f;
    int plan = -1;
    std::vector<Step> steps;
    size_t step = 0;
    int stepMs = 0;
    bool started = false;
    int turns = 0;
    int turnAct = 0;
    V from{0, 0, 0};
    int target = -1;
    int64_t targetAt = -100000;
    std::vector<int> seen;
    // The engine's record.
    Drives drives;
    int currentKind = 0;
    int taskEvent = -1;
    int elapsedAcc = 0;
    V Pos()
    {
        V p;
        return *phy.IPhy_GetPos(&p);
    }
};

class PlainWorld
{
public:
    explicit PlainWorld(int npcs) : events(Events(npcs)), all(size_t(npcs))
    {
        for (int i = 0; i < npcs; ++i)
        {
            PlainNpc& n = all[size_t(i)];
            n.kind = KindOf(i);
            n.type = TypeOf(n.kind);
            n.fsm.SetPhysics(&n.phy);
            n.fsm.SetProgress(&n.progress);
            n.phy.IPhy_SetPos(PlaceOf(i, npcs));
            n.phy.IPhy_SetAngStep(FacingOf(i));
            if (n.kind == kAnimal)
            {
                float d[6];
                DrivesOf(i, d);
                // Script order to drive order.
                n.drives.v[1] = d[0];
                n.drives.v[2] = d[1];
                n.drives.v[3] = d[2];
                n.drives.v[4] = d[3];
                n.drives.v[5] = d[4];
                n.drives.v[0] = d[5];
            }
        }
        for (size_t k = 0; k < events.size(); ++k)
        {
            Drives offer;
            const float* o = events[k].offer;
            offer.v[1] = o[0];
            offer.v[2] = o[1];
            offer.v[3] = o[2];
            offer.v[4] = o[3];
            offer.v[5] = o[4];
            offer.v[0] = o[5];
            offers.push_back(offer);
        }
    }
    void Tick()
    {
        now += kTickMs;
        EngineTick();
        for (size_t i = 0; i < all.size(); ++i)
        {
            PlainNpc& n = all[i];
            if (n.kind == kGuard)
                GuardThink(int(i));
            else if (n.kind == kWanderer && n.plan < 0)
                Start(n, Draw(rand, {{60, 11}, {40, 12}}), true);
            RunPlan(n);
            n.fsm.Tick(kTickMs);
        }
    }
    Work Counts() const { return work; }

private:
    // ------------------------------------------------ the script decisions
    void GuardThink(int i)
    {
        PlainNpc& n = all[size_t(i)];
        const V p = n.Pos();
        const float facing = n.phy.IPhy_GetModelYaw();
        std::vector<int> now;
        for (size_t k = 0; k < all.size(); ++k)
            if (int(k) != i && InView(p, facing, 15.0f, 120.0f * kPi / 180.0f, all[k].Pos()))
                now.push_back(int(k));
        bool newly = false;
        for (int k : now)
            if (std::find(n.seen.begin(), n.seen.end(), k) == n.seen.end())
            {
                newly = true;
                break;
            }
        n.seen = std::move(now);
        if (!newly && n.plan >= 0)
            return;
        ++work.decisions;
        // The target rule, at most once a second: the nearest intruder
        // within 7 units.
        if (this->now - n.targetAt >= 1000)
        {
            n.targetAt = this->now;
            n.target = -1;
            float best = 7.0f;
            for (size_t k = 0; k < all.size(); ++k)
                if (all[k].type == 1)
                {
                    const V q = all[k].Pos();
                    const float d = std::sqrt((q.x - p.x) * (q.x - p.x) + (q.z - p.z) * (q.z - p.z));
                    if (d < best)
                    {
                        best = d;
                        n.target = int(k);
                    }
                }
        }
        int plan;
        if (n.target >= 0)
        {
            const V q = all[size_t(n.target)].Pos();
            plan = std::hypot(q.x - p.x, q.z - p.z) <= 2.5f ? 21 : 20;
        }
        else
            plan = Draw(rand, {{70, 11}, {30, 12}});
        Start(n, plan, false);
    }

    void Start(PlainNpc& n, int plan, bool counted)
    {
        if (counted)
            ++work.decisions;
        ++work.plans[PlanKind(n.kind, plan)];
        // A running plan chosen again goes on.
        if (plan == n.plan)
            return;
        n.plan = plan;
        n.steps.clear();
        n.step = 0;
        n.stepMs = 0;
        n.started = false;
        // A point at a bearing (degrees, off the facing) and distance.
        auto bearing = [&](float degrees, float distance)
        {
            const V p = n.Pos();
            const float a = -(n.phy.IPhy_GetModelYaw() + degrees * kPi / 180.0f) - kHalfPi;
            return V(p.x + std::cos(a) * distance, p.y, p.z + std::sin(a) * distance);
        };
        switch (n.kind == kWanderer ? plan + 100 : plan)
        {
        case 11:
            n.steps = {{Step::kMove, 0, 1.0f, 6000, bearing(70.0f, 4.0f)},
                       {Step::kDoAct, kLook, 0, 1000, {}}};
            break;
        case 12:
            n.steps = {{Step::kDoAct, kRest, 0, 4000, {}}};
            break;
        case 20:
            n.steps = {{Step::kChase, 0, 2.0f, 4000, {}}};
            break;
        case 21:
            n.steps = {{Step::kFace, 0, 0, 0, {}}, {Step::kDoAct, kAttack, 0, 2000, {}}};
            break;
        case 111:
            n.steps = {{Step::kMove, 0, 1.0f, 6000, bearing(40.0f, 5.0f)}};
            break;
        case 112:
            n.steps = {{Step::kDoAct, kLook, 0, 2000, {}}};
            break;
        }
    }

    // ------------------------------------------------ the engine's pass
    void EngineTick()
    {
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].kind == kAnimal)
                Decide(all[i]);
    }

    // The engine's scoring of one animal over the events: the score of
    // each drive an event serves, the best one taken unless it is what
    // the animal does already.
    void Decide(PlainNpc& n)
    {
        static const bool desire[7] = {true, true, false, false, false, false, true};
        static const float threshold[7] = {0, 0, 55, 65, 65, 65, 0};
        constexpr float maxRange = 1000.0f, maxValue = 100.0f;
        const V p = n.Pos();
        const float facing = n.phy.IPhy_GetModelYaw();
        std::map<float, std::pair<int, int>> scores; // score: event, kind
        for (size_t k = 0; k < events.size(); ++k)
        {
            const V& q = events[k].at;
            const float d =
                std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) + (q.z - p.z) * (q.z - p.z));
            // The facing angle is taken as the engine takes it, for the log.
            float angle = 0.0f;
            if (2.0f < d)
            {
                angle = facing - std::atan2((q.z - p.z) / d, (q.x - p.x) / d);
                benchmark::DoNotOptimize(angle);
            }
            if (!(d > 0) || !(d < maxRange))
                continue;
            const float bonus = (maxRange - d) * 0.05f;
            const Drives& offer = offers[k];
            std::pair<float, int> kinds[6];
            for (int j = 0; j < 6; ++j)
            {
                const float o = offer.v[j] + bonus;
                kinds[j] = {desire[j] ? o + n.drives.v[j] : (maxValue - n.drives.v[j]) + o, j + 1};
            }
            std::stable_sort(kinds, kinds + 6,
                             [](const auto& a, const auto& b) { return a.first > b.first; });
            for (const auto& [value, kind] : kinds)
            {
                const int j = kind - 1;
                const bool passes = offer.v[j] > 0 && (desire[j] || n.drives.v[j] <= threshold[j]);
                if (value > 0 && passes)
                {
                    scores[value] = {int(k), kind};
                    break;
                }
            }
        }
        bool commanded = false;
        for (auto s = scores.rbegin(); s != scores.rend(); ++s)
        {
            if (s->second.second == n.currentKind)
                break;
            n.currentKind = s->second.second;
            n.taskEvent = s->second.first;
            ++work.decisions;
            ++work.plans["engine"];
            n.plan = 10000;
            n.steps = {{Step::kMove, 0, 0.05f, 8000, events[size_t(n.taskEvent)].at}};
            n.step = 0;
            n.stepMs = 0;
            n.started = false;
            commanded = true;
            break;
        }
        if (!commanded)
            EngineUpdate(n);
    }

    // The drives' decay once the update period has gathered, and the idle
    // command of an idle animal: rest or a walk.
    void EngineUpdate(PlainNpc& n)
    {
        n.elapsedAcc += kTickMs;
        if (n.elapsedAcc <= 5000)
            return;
        const float secs = float(n.elapsedAcc) / 1000.0f;
        n.drives.v[3] = std::max(0.0f, n.drives.v[3] - 2.0f * secs);
        n.drives.v[4] = std::max(0.0f, n.drives.v[4] - 1.5f * secs);
        n.elapsedAcc = 0;
        if (n.currentKind != 0 || n.plan >= 0)
            return;
        const bool rest = 50 > rand.Next() % 100;
        ++work.plans["engine"];
        n.plan = 10000;
        if (rest)
            n.steps = {{Step::kDoAct, kRest, 0, 0, {}}};
        else
        {
            const float d = float(rand.Next() % 100) / 100.0f * 10.0f + 10.0f;
            const float walk = std::max(4.0f, d - 0.5f);
            const float a = n.phy.IPhy_GetModelYaw();
            const V p = n.Pos();
            n.steps = {{Step::kMove, 0, 4.0f, rand.Next() % 4000 + 4000,
                        V(p.x - walk * std::sin(a), p.y, p.z - walk * std::cos(a))}};
        }
        n.step = 0;
        n.stepMs = 0;
        n.started = false;
    }

    // A finished task gives the event's offer; the animal is idle again.
    void TaskDone(PlainNpc& n)
    {
        if (n.taskEvent >= 0)
        {
            const Drives& offer = offers[size_t(n.taskEvent)];
            for (int j = 0; j < 6; ++j)
                n.drives.v[j] += offer.v[j];
            n.drives.v[0] = n.drives.v[1] = 0;
            for (int j = 2; j < 7; ++j)
                n.drives.v[j] = std::clamp(n.drives.v[j], 0.0f, 100.0f);
        }
        n.currentKind = 0;
        n.taskEvent = -1;
    }

    // ------------------------------------------------ the plan's steps
    void PlayAct(PlainNpc& n, int act)
    {
        FsmAiInput input;
        input.index = act;
        input.stateParam = 1.0f;
        input.turnScale = 1.0f;
        n.fsm.Ai_Input(&input);
        ++work.acts[ActKind(act)];
    }
    // The turn from the body's facing toward the point, in [-pi, pi].
    static float Error(PlainNpc& n, const V& q)
    {
        const V p = n.Pos();
        const float want = -std::atan2(q.z - p.z, q.x - p.x) - kHalfPi;
        return std::remainder(want - n.phy.IPhy_GetModelYaw(), kTwoPi);
    }
    // Walks toward q as the move step does on the test bodies: it first
    // faces the point with whole turning acts (a right angle each, as many
    // as come nearest), then walks straight on, one walking act after the
    // other. True when there, or past it.
    bool Walk(PlainNpc& n, const V& q, float near, bool passing = true)
    {
        const V p = n.Pos();
        if (!n.started)
            n.from = p;
        // There within the radius, or past the point along the way to it.
        const V& b = n.from;
        if (std::hypot(q.x - p.x, q.z - p.z) <= near ||
            (passing && n.started && (p.x - q.x) * (q.x - b.x) + (p.z - q.z) * (q.z - b.z) >= 0.0f))
            return true;
        if (!n.started)
        {
            n.started = true;
            const float error = Error(n, q);
            n.turns = std::fabs(error) > kPi / 4.0f ? int(std::lround(std::fabs(error) / kHalfPi)) : 0;
            n.turnAct = error > 0 ? kTurnLeft : kTurnRight;
        }
        const int state = n.fsm.GetStateValueA();
        if (state == -1 || state == kLook || state == kRest || state == kAttack)
        {
            if (n.turns > 0)
            {
                --n.turns;
                PlayAct(n, n.turnAct);
            }
            else
                PlayAct(n, kWalk);
        }
        return false;
    }
    // Faces q with whole turning acts; true once they have played.
    bool Face(PlainNpc& n, const V& q)
    {
        if (!n.started)
        {
            n.started = true;
            const float error = Error(n, q);
            n.turns = std::fabs(error) > kPi / 4.0f ? int(std::lround(std::fabs(error) / kHalfPi)) : 0;
            n.turnAct = error > 0 ? kTurnLeft : kTurnRight;
        }
        const int state = n.fsm.GetStateValueA();
        if (state == kTurnLeft || state == kTurnRight)
            return false;
        if (n.turns == 0)
            return true;
        --n.turns;
        PlayAct(n, n.turnAct);
        return false;
    }
    void RunPlan(PlainNpc& n)
    {
        if (n.plan < 0)
            return;
        if (n.step >= n.steps.size())
        {
            EndPlan(n);
            return;
        }
        Step& s = n.steps[n.step];
        n.stepMs += kTickMs;
        bool done = false;
        switch (s.op)
        {
        case Step::kMove:
            done = Walk(n, s.to, s.near);
            break;
        case Step::kChase:
            // To where the target stood, planned again once it has moved
            // 3 units from there.
            if (n.target >= 0)
            {
                const V at = all[size_t(n.target)].Pos();
                if (!n.started || std::hypot(at.x - s.to.x, at.z - s.to.z) >= 3.0f)
                {
                    s.to = at;
                    n.started = false;
                }
            }
            done = n.target < 0 || Walk(n, s.to, s.near, false);
            break;
        case Step::kFace:
            done = n.target < 0 || Face(n, all[size_t(n.target)].Pos());
            break;
        case Step::kDoAct:
            if (!n.started)
            {
                PlayAct(n, s.act);
                n.started = true;
            }
            else
                done = n.fsm.GetStateValueA() != s.act;
            break;
        }
        if (!done && s.limitMs > 0 && n.stepMs >= s.limitMs)
            done = true;
        if (done)
        {
            ++n.step;
            n.stepMs = 0;
            n.started = false;
            if (n.step >= n.steps.size())
                EndPlan(n);
        }
    }
    void EndPlan(PlainNpc& n)
    {
        if (n.kind == kAnimal && n.plan == 10000)
            TaskDone(n);
        n.plan = -1;
        n.steps.clear();
    }

    std::vector<EventSpec> events;
    std::vector<Drives> offers;
    std::vector<PlainNpc> all;
    PlainRand rand;
    Work work;
    int64_t now = 0;
};

// ---------------------------------------------------------------- the run

bool Prepare()
{
    static const bool ready = []
    {
        static NpcHooks quiet;
        NpcMindStart(qfxGetProgramPath(), &script::ScrivoObject::addClass);
        script::ScrivoObject::addClass("ScenarioBody", new scenario::ScenarioBody());
        script::ScrivoObject::addClass("TickHub", new TickHub());
        npcdb::DataFolder();
        NewAI4::ScriptFolder() = NPCTICKS_SCRIPTS;
        AISwitches().DebugPlan = 0;
        xsetClockSource(&FakeClock);
        const std::filesystem::path defs =
            std::filesystem::temp_directory_path() / ("npcticks-" + std::to_string(getpid()) + ".xml");
        std::ofstream(defs, std::ios::binary) << scenario::kStateDefs;
        TestData::Root() = TestData();
        const bool loaded = TestData::Root().Load(defs.string().c_str());
        std::filesystem::remove(defs);
        return loaded;
    }();
    return ready;
}

// Whether the two sides did comparable work; what differs goes to why.
bool Comparable(const Work& a, const Work& b, std::string& why)
{
    auto close = [&](const std::string& what, long x, long y)
    {
        const double lo = double(std::min(x, y)), hi = double(std::max(x, y));
        if (hi > 0 && lo >= kTolerance * hi)
            return true;
        why += what + " " + std::to_string(x) + " against " + std::to_string(y) + "; ";
        return false;
    };
    bool ok = close("decisions", a.decisions, b.decisions);
    for (const char* k : {"wander", "rest", "chase", "attack", "stroll", "look", "engine"})
        ok = close(std::string("plans ") + k, a.plans.count(k) ? a.plans.at(k) : 0,
                   b.plans.count(k) ? b.plans.at(k) : 0) &&
             ok;
    for (const char* k : {"walk", "turn", "look", "rest", "attack"})
        ok = close(std::string("acts ") + k, a.acts.count(k) ? a.acts.at(k) : 0,
                   b.acts.count(k) ? b.acts.at(k) : 0) &&
             ok;
    return ok;
}

void PrintWork(const char* side, const Work& w)
{
    std::printf("%s: decisions %ld; plans", side, w.decisions);
    for (const auto& [k, v] : w.plans)
        std::printf(" %s %ld", k.c_str(), v);
    std::printf("; acts");
    for (const auto& [k, v] : w.acts)
        std::printf(" %s %ld", k.c_str(), v);
    std::printf("\n");
}

void NpcTicksVsPlain(benchmark::State& state)
{
    if (!Prepare())
    {
        state.SkipWithError("the act timings did not load");
        return;
    }
    const int npcs = int(state.range(0));
    g_now = 100000;
    npcmind::SeedRandom(1234);
    auto ours = std::make_unique<OursWorld>(npcs);
    if (!ours->ready)
    {
        state.SkipWithError("the page did not make every NPC");
        return;
    }
    auto plain = std::make_unique<PlainWorld>(npcs);
    benchpaired::Paired(
        state, "ours", "plain", [&] { ours->Tick(); }, [&] { plain->Tick(); });
    const Work a = ours->Counts(), b = plain->Counts();
    ours.reset();
    const double oursNs = state.counters["ours_ns"], plainNs = state.counters["plain_ns"];
    state.counters["ticks_per_s_ours"] = oursNs > 0 ? 1e9 / oursNs : 0;
    state.counters["ticks_per_s_plain"] = plainNs > 0 ? 1e9 / plainNs : 0;
    state.counters["decisions_ours"] = double(a.decisions);
    state.counters["decisions_plain"] = double(b.decisions);
    PrintWork("ours", a);
    PrintWork("plain", b);
    std::string why;
    if (state.iterations() == kTicks && !Comparable(a, b, why))
        state.SkipWithError(("the two sides did different work: " + why).c_str());
}
// One iteration is one tick of each side: 500 iterations are the 10
// simulated seconds.
BENCHMARK(NpcTicksVsPlain)->Unit(benchmark::kMillisecond)->Iterations(kTicks)->Arg(200)->Arg(1000);
} // namespace

BENCHMARK_MAIN();
