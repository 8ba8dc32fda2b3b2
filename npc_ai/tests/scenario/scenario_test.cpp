// The headless NPC scenario: a page builds a small world of area 11 (the
// world registry, a player and two guards with their test bodies, AI
// proxies and brains running guard.gml) and the test drives it for five
// minutes of game time on a fake clock in 20 ms ticks with a fixed seed.
// The player walks up to the guards, stands, and later leaves the area.
// Every NPC's group holds a game event hub that writes the brains'
// "SetPlanID", "SetTarID" and "FSMEnter" events to a timeline a designer
// can read; the AI's own log goes to a file. Both are written beside the
// program, and two runs with the same seed give the same bytes.
#include <gtest/gtest.h>
#include "scenario.h"
#include "scenariomap.h"

namespace
{
namespace fs = std::filesystem;
using namespace scenario;

struct RunResult
{
    std::string timeline;
    std::string log;
    std::map<std::string, std::vector<int>> plans;
    std::map<std::string, std::vector<int>> targets;
    std::map<std::string, std::string> ends;                             // "plan:allDone;" per guard
    float closest = 1e9f;                                                // nearest a guard came to the player
    std::map<std::string, std::vector<std::vector<D3DXVECTOR3>>> routes; // per guard, as walked
    int navAsked = 0, navFound = 0;                                      // the mesh's "FindPath" answers
    std::string navArea;                                                 // the area name it was given
};

bool SameRoute(const std::vector<D3DXVECTOR3>& a, const std::vector<D3DXVECTOR3>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

class Scenario : public ScenarioBase
{
protected:
    void SetUp() override
    {
        ScenarioBase::SetUp();
        ASSERT_TRUE(UseMap(MarketMap())) << "the market's map folder";
    }
    void TearDown() override
    {
        ScenarioBase::TearDown();
        g_map = nullptr;
    }

    // The player's area, as the server's role row says.
    static void SetPlayerArea(int area)
    {
        const int32_t key = 9001;
        TBDATA::CDBRow row("k_g_server.mdb", "rolescp", 0, &key, 0);
        ASSERT_TRUE(row.SetInt(9, area));
    }

    RunResult RunScenario(uint32_t seed, const std::string& tag)
    {
        RunResult result;
        const fs::path folder = ProgramFolder();
        const fs::path logPath = folder / ("scenario-ai" + tag + ".log");
        fs::remove(logPath);
        SetPlayerArea(11);
        g_now = 100000;
        Timeline timeline;
        timeline.start = g_now;
        g_timeline = &timeline;
        npcmind::SeedRandom(seed);
        Run("_logpath = \"" + logPath.string() + "\";");
        const std::string page = ReadFile(std::string(NPCMIND_SCENARIO) + "scenario.gml");
        EXPECT_FALSE(page.empty());
        Run(MapWorldVar(MarketMap()));
        Run(page);
        window->update();

        struct Npc
        {
            std::string name;
            NewAI4* brain;
            ScenarioBody* body;
        };
        std::vector<Npc> guards;
        for (const char* g : {"guard1", "guard2"})
        {
            Run(std::string("r_ai = ") + g + ".ai; r_body = " + g + ".body; r_p = " + g + ".p;");
            auto* brain = Var<NewAI4>("r_ai");
            auto* body = Var<ScenarioBody>("r_body");
            auto* proxy = Var<CAIProxy>("r_p");
            EXPECT_TRUE(brain && body && proxy) << g;
            if (!brain || !body || !proxy)
                return result;
            // The NPC definition's walking class (the act tables' direction
            // column of its walks).
            proxy->gameData.moveClass = 5;
            body->fsm.brain = brain;
            guards.push_back({g, brain, body});
        }
        Run("r_body = player.body;");
        auto* player = Var<ScenarioBody>("r_body");
        EXPECT_NE(player, nullptr);
        if (!player)
            return result;

        // Five minutes: the player stands out of view for 20 s, walks up
        // to the guards at 3 units a second, stands until 90 s, when it
        // changes area, and walks off at 92 s.
        const int ticks = 5 * 60 * 50;
        for (int t = 0; t < ticks; ++t)
        {
            g_now += 20;
            const double s = double(g_now - timeline.start) / 1000.0;
            D3DXVECTOR3 at = player->Pos();
            if (s >= 20.0 && s < 90.0 && at.z > 5.0f)
                player->phy.IPhy_SetPos(D3DXVECTOR3(at.x, at.y, std::max(5.0f, at.z - 0.06f)));
            if (t == 90 * 50)
                SetPlayerArea(12);
            if (t == 92 * 50)
                player->phy.IPhy_SetPos(D3DXVECTOR3(0, 0, 200));
            for (Npc& n : guards)
            {
                n.brain->OnUpdate(1);
                n.body->fsm.Tick(20);
                const D3DXVECTOR3 d = n.body->Pos() - player->Pos();
                result.closest = std::min(result.closest, std::sqrt(d.x * d.x + d.z * d.z));
            }
            SettleWorker();
            // Each route a guard was given, once.
            for (Npc& n : guards)
            {
                const std::vector<D3DXVECTOR3>& route = n.brain->Context()->route;
                std::vector<std::vector<D3DXVECTOR3>>& seen = result.routes[n.name];
                if (!route.empty() && (seen.empty() || !SameRoute(seen.back(), route)))
                    seen.push_back(route);
            }
        }
        Run("r_nav = nav;");
        if (auto* nav = Var<ScenarioNav>("r_nav"))
        {
            result.navAsked = nav->asked;
            result.navFound = nav->found;
            result.navArea = nav->areaName;
        }
        Run("r_nav = null;");
        for (Npc& n : guards)
        {
            script::VREF v = n.brain->getOwnVar("ends");
            result.ends[n.name] = v ? std::string(static_cast<const char*>(v->to_string())) : "";
        }
        // The end of the game: the steps suspended mid-run unwind now, while
        // their NPCs still live (the script engine may hold the items past
        // their deletion).
        for (Npc& n : guards)
        {
            n.body->fsm.brain = nullptr;
            UnwindSteps(n.brain);
        }
        Run("guard1.del(); guard2.del(); player.del(); guard1 = null; guard2 = null; player = null;"
            "r_ai = null; r_body = null; r_p = null; cfg = null; registry = null; _aiworld = null;");
        Run(MapWorldEnd());
        window->update();
        g_timeline = nullptr;
        result.timeline = timeline.text;
        result.plans = timeline.plans;
        result.targets = timeline.targets;
        result.log = ReadFile(logPath.string());
        std::ofstream(folder / ("scenario-timeline" + tag + ".txt"), std::ios::binary) << timeline.text;
        return result;
    }
};
// Consecutive repeats once.
std::vector<int> Runs(const std::vector<int>& v)
{
    std::vector<int> out;
    for (int x : v)
        if (out.empty() || out.back() != x)
            out.push_back(x);
    return out;
}

// The turning points of a guard's plans: wandering and resting are one
// kind ("wander"), then "chase" and "attack", consecutive kinds once.
std::vector<std::string> TurningPoints(const std::vector<int>& plans)
{
    std::vector<std::string> out;
    for (int p : plans)
    {
        const char* kind = p == 20 ? "chase" : p == 21 ? "attack" : (p == 11 || p == 12) ? "wander" : "other";
        if (out.empty() || out.back() != kind)
            out.push_back(kind);
    }
    return out;
}

// When a guard's plan first changed to the plan, in seconds of the run
// (from the timeline's lines); -1 when it never did.
double FirstTime(const std::string& timeline, const std::string& who, const std::string& what)
{
    std::istringstream in(timeline);
    for (std::string line; std::getline(in, line);)
        if (line.find(" " + who + " " + what) != std::string::npos)
            return std::atof(line.c_str() + 2);
    return -1.0;
}

std::string Joined(const std::vector<int>& v)
{
    std::string out;
    for (int x : v)
        out += std::to_string(x) + " ";
    return out;
}

TEST_F(Scenario, GuardsWanderChaseAttackAndForgetTheIntruder)
{
    const RunResult r = RunScenario(1234, "");
    ASSERT_FALSE(r.timeline.empty());
    // The first decisions of each guard with this seed, then the turning
    // points: wandering (and resting) until the player is in view, the
    // chase, the attack, and wandering again once the player has left.
    struct Expected
    {
        const char* who;
        std::vector<int> first;
    } table[] = {
        {"guard#1", {11, 12, 11, 20, 21, 11}},
        {"guard#2", {11, 12, 11, 12, 11, 12, 20, 21, 11}},
    };
    const std::vector<std::string> turns{"wander", "chase", "attack", "wander"};
    for (const Expected& e : table)
    {
        ASSERT_TRUE(r.plans.count(e.who)) << e.who;
        const std::vector<int> plans = Runs(r.plans.at(e.who));
        ASSERT_GE(plans.size(), e.first.size()) << e.who;
        EXPECT_EQ(std::vector<int>(plans.begin(), plans.begin() + long(e.first.size())), e.first)
            << e.who << ": " << Joined(plans);
        EXPECT_EQ(TurningPoints(plans), turns) << e.who << ": " << Joined(plans);
        // No target, the player (chosen by the condition rule), none again.
        EXPECT_EQ(Runs(r.targets.at(e.who)), (std::vector<int>{-1, 9001, -1})) << e.who;
        // The player comes into view only after starting to walk up at
        // 20 s, and is forgotten only after leaving the area at 90 s.
        const double chase = FirstTime(r.timeline, e.who, "plan 20");
        EXPECT_GT(chase, 20.0) << e.who;
        EXPECT_LT(chase, FirstTime(r.timeline, e.who, "plan 21")) << e.who;
        EXPECT_GT(FirstTime(r.timeline, e.who, "target 9001 (player)"), 20.0) << e.who;
        const size_t lost = r.timeline.rfind(std::string(e.who) + " target -1 (none)");
        ASSERT_NE(lost, std::string::npos) << e.who;
        EXPECT_GE(std::atof(r.timeline.c_str() + r.timeline.rfind("t=", lost) + 2), 90.0) << e.who;
        // The attack act was played.
        EXPECT_NE(r.timeline.find(std::string(e.who) + " act 10\n"), std::string::npos) << e.who;
    }
    EXPECT_LT(r.closest, 3.0f) << "the guards closed in on the player";
    // No rest and no attack failed, but for the attack broken off when the
    // player left; walks may run out of time.
    for (const auto& [who, ends] : r.ends)
    {
        EXPECT_EQ(ends.find("12:0;"), std::string::npos) << who << ": " << ends;
        const size_t broken = ends.find("21:0;");
        if (broken != std::string::npos)
        {
            EXPECT_EQ(ends.find("21:", broken + 1), std::string::npos) << who << ": only the last attack";
        }
        EXPECT_NE(ends.find("21:1;"), std::string::npos) << who;
    }
    // The AI's own log: the re-thinks on seeing the player and the plans.
    EXPECT_NE(r.log.find("SeeEnemy"), std::string::npos);
    EXPECT_NE(r.log.find("1001 决定做动作序列 20"), std::string::npos);
    EXPECT_NE(r.log.find("1002 决定做动作序列 21"), std::string::npos);

    // Every walk got its route from the map's navigation mesh, asked with
    // the area's name from the map database; none was refused.
    EXPECT_EQ(r.log.find("MovPos 寻路失败"), std::string::npos);
    EXPECT_GT(r.navAsked, 10);
    EXPECT_EQ(r.navFound, r.navAsked);
    EXPECT_EQ(r.navArea, "market");
    // No route runs through the wall between the posts, and a walk from
    // one side of it to the other goes round it.
    int round = 0;
    for (const auto& [who, routes] : r.routes)
        for (const std::vector<D3DXVECTOR3>& route : routes)
        {
            for (size_t i = 1; i < route.size(); ++i)
                EXPECT_FALSE(CrossesWall(MarketMap(), route[i - 1], route[i]))
                    << who << " (" << route[i - 1].x << ", " << route[i - 1].z << ") to (" << route[i].x
                    << ", " << route[i].z << ")";
            round += route.size() > 2 && CrossesWall(MarketMap(), route.front(), route.back());
        }
    EXPECT_GT(round, 0) << "a route bent round the wall";
}

TEST_F(Scenario, TheSameSeedGivesTheSameBytesAnotherTheSameTurningPoints)
{
    const RunResult first = RunScenario(1234, "-a");
    const RunResult again = RunScenario(1234, "-b");
    ASSERT_FALSE(first.timeline.empty());
    EXPECT_TRUE(first.timeline == again.timeline) << "the timelines differ";
    EXPECT_TRUE(first.log == again.log) << "the AI logs differ";
    EXPECT_FALSE(first.log.empty());

    const RunResult other = RunScenario(77, "-c");
    EXPECT_FALSE(first.timeline == other.timeline) << "another seed, another run";
    for (const char* who : {"guard#1", "guard#2"})
    {
        ASSERT_TRUE(other.plans.count(who)) << who;
        EXPECT_EQ(TurningPoints(Runs(other.plans.at(who))), TurningPoints(Runs(first.plans.at(who)))) << who;
        EXPECT_EQ(Runs(other.targets.at(who)), (std::vector<int>{-1, 9001, -1})) << who;
    }
    for (const char* tag : {"-a", "-b", "-c"})
    {
        fs::remove(ProgramFolder() / (std::string("scenario-ai") + tag + ".log"));
        fs::remove(ProgramFolder() / (std::string("scenario-timeline") + tag + ".txt"));
    }
}
// The market's map as the guards' world loads it: the Enter script of area
// 11 hears the player and both guards arrive, the collision grid comes from
// the map folder's file and answers the NPCs' position checks, the area
// names and offsets come from the map database, and a route between the
// posts goes round the wall.
TEST_F(Scenario, TheMapFolderGivesEnterScriptsTheGridFileAndRoutesRoundTheWall)
{
    SetPlayerArea(11);
    const fs::path logPath = ProgramFolder() / "scenario-ai-map.log";
    Run("_logpath = \"" + logPath.string() + "\";");
    Run(MapWorldVar(MarketMap()));
    Run(ReadFile(std::string(NPCMIND_SCENARIO) + "scenario.gml"));
    window->update();
    Run("r_map = aimap; r_ai = guard1.ai; r_body = guard1.body; r_p = guard2.body;");
    auto* map = Var<AIMapInfo>("r_map");
    auto* brain = Var<NewAI4>("r_ai");
    auto* body = Var<ScenarioBody>("r_body");
    auto* other = Var<ScenarioBody>("r_p");
    ASSERT_TRUE(map && brain && body && other && brain->Context());
    BTreeRunData& ctx = *brain->Context();

    // The Enter script of area 11 ("Enter1.gml" of the folder), run as each
    // proxy entered the area.
    Item* enter = map->GetEnterScript(11);
    ASSERT_NE(enter, nullptr);
    script::VREF arrivals = enter->getOwnVar("arrivals");
    ASSERT_TRUE(arrivals);
    EXPECT_STREQ(static_cast<const char*>(arrivals->to_string()), "11;11;11;") << "the player and two guards";

    // The areas from the map database, with their offsets on.
    EXPECT_TRUE(AISwitches().RgnOffFromDB);
    EXPECT_EQ(ComputeServer::AreaName(11), "market");
    EXPECT_EQ(ComputeServer::AreaName(12), "bazaar");
    const K3Vector3 off = map->GetMap2()->GetAreaOffPos(12);
    EXPECT_EQ(off.x, 0.0f);
    EXPECT_EQ(off.z, 0.0f);

    // The grid was read from the folder's file, and the guard's checks go
    // to it: free at its post, blocked in the wall's cell.
    EXPECT_EQ(ReadFile((MapBase() / "market" / "coll.dat").string()).substr(0, 14), "AICOLLINFO 1.0");
    EXPECT_TRUE(map->envInfo.IsValid());
    ASSERT_EQ(ctx.envCollision, static_cast<IEnvCollision*>(map));
    const D3DXVECTOR3 up(0, 1, 0);
    EXPECT_FALSE(ctx.envCollision->IsBlocked(body->Pos() + up)) << "at its post";
    EXPECT_FALSE(ctx.envCollision->IsBlocked(other->Pos() + up)) << "at the other post";
    body->phy.IPhy_SetPos(D3DXVECTOR3(-2, 0, 1));
    EXPECT_TRUE(ctx.envCollision->IsBlocked(body->Pos() + up)) << "in the wall";
    body->phy.IPhy_SetPos(D3DXVECTOR3(-4, 0, 0));
    EXPECT_TRUE(ctx.envCollision->IsLineBlocked(D3DXVECTOR3(-4, 1, 0), D3DXVECTOR3(4, 1, 0), nullptr));
    EXPECT_FALSE(ctx.envCollision->IsLineBlocked(D3DXVECTOR3(-4, 1, 6), D3DXVECTOR3(4, 1, 6), nullptr))
        << "past the wall's end";

    // A route from post to post through the path worker, the guard's group
    // answering "FindPath" on the mesh and the physics smoothing it.
    xref<ComputeThread::Cmd> request(
        ComputeServer::MakeFindPath(ctx, D3DXVECTOR3(-4, 0, 0), D3DXVECTOR3(4, 0, 0), 0.0f));
    const int32_t id = ComputeThread::Instance().Push(request);
    ASSERT_GT(id, 0);
    SettleWorker();
    uint8_t pending = 0;
    xref<ComputeThread::Cmd> done = ComputeThread::Instance().Fetch(id, pending);
    ASSERT_TRUE(done && done->IsDone());
    const auto& path = static_cast<FindPathCmd*>(done.get())->path;
    ASSERT_EQ(static_cast<FindPathCmd*>(done.get())->success, 1);
    ASSERT_GT(path.size(), 2u) << "not the straight line";
    EXPECT_EQ(path.front(), D3DXVECTOR3(-4, 0, 0));
    EXPECT_EQ(path.back(), D3DXVECTOR3(4, 0, 0));
    float farthest = 0;
    for (size_t i = 1; i < path.size(); ++i)
    {
        EXPECT_FALSE(CrossesWall(MarketMap(), path[i - 1], path[i])) << i;
        farthest = std::max(farthest, std::fabs(path[i].z));
    }
    EXPECT_GE(farthest, 3.9f) << "round the wall's end at z = -4 or 4";

    Run("guard1.del(); guard2.del(); player.del(); guard1 = null; guard2 = null; player = null;"
        "r_ai = null; r_body = null; r_p = null; r_map = null; cfg = null; registry = null; _aiworld = "
        "null;");
    Run(MapWorldEnd());
    window->update();
    fs::remove(logPath);
}

// The merchant for a minute in the two-area map: it strolls and rests,
// asks for the "trade" area change, walks the route and joins the engine
// world of area 12.
TEST_F(Scenario, TheMerchantWalksTheTradeRouteIntoTheNextArea)
{
    Timeline timeline;
    timeline.start = g_now;
    g_timeline = &timeline;
    {
        const int32_t key = 1003;
        TBDATA::CDBRow row("k_g_server.mdb", "rolescp", 0, &key, 0);
        ASSERT_TRUE(row.SetInt(9, 11));
    }
    npcmind::SeedRandom(1234);
    Run(MapWorldVar(MarketMap()));
    Run(ReadFile(std::string(NPCMIND_SCENARIO) + "market.gml"));
    window->update();
    Run("r_ai = merchant.ai; r_body = merchant.body; r_p = merchant.p; r_map = aimap;");
    auto* brain = Var<NewAI4>("r_ai");
    auto* body = Var<ScenarioBody>("r_body");
    auto* proxy = Var<CAIProxy>("r_p");
    auto* map = Var<AIMapInfo>("r_map");
    ASSERT_TRUE(brain && body && proxy && map);
    proxy->gameData.moveClass = 5;
    body->fsm.brain = brain;
    AIEng_World* area11 = map->GetAIMgr(11);
    AIEng_World* area12 = map->GetAIMgr(12);
    ASSERT_TRUE(area11 && area12);
    ASSERT_NE(area11, area12);
    EXPECT_EQ(proxy->World(), area11) << "it starts in area 11";

    int changedAt = -1;
    for (int t = 0; t < 60 * 50; ++t)
    {
        g_now += 20;
        brain->OnUpdate(1);
        body->fsm.Tick(20);
        SettleWorker();
        if (changedAt < 0 && proxy->World() == area12)
            changedAt = t;
    }
    const std::vector<int> plans = Runs(timeline.plans["merchant"]);
    EXPECT_NE(std::find(plans.begin(), plans.end(), AISwitches().ChgAreaSeq), plans.end()) << Joined(plans);
    EXPECT_GT(changedAt, 0) << "it reached the end of the route";
    EXPECT_EQ(proxy->World(), area12);
    EXPECT_EQ(area12->FindAINpcInfo(1003), &proxy->npcInfo) << "registered in area 12";
    EXPECT_EQ(area11->FindAINpcInfo(1003), nullptr) << "and no more in area 11";
    EXPECT_EQ(proxy->gameData.GetArea(), 12);
    // Each area's Enter script heard it arrive.
    for (const auto& [area, heard] : {std::pair{11, "11;"}, std::pair{12, "12;"}})
    {
        Item* enter = map->GetEnterScript(area);
        script::VREF arrivals = enter ? enter->getOwnVar("arrivals") : script::VREF();
        ASSERT_TRUE(arrivals) << area;
        EXPECT_STREQ(static_cast<const char*>(arrivals->to_string()), heard) << area;
    }
    const D3DXVECTOR3 at = body->Pos();
    // Placed at the route's end; the test body goes on with the walk step
    // it was taking (at most two units).
    EXPECT_NEAR(at.x, 30.0f, 2.0f) << "placed at the route's end";
    EXPECT_NE(timeline.text.find("merchant plan 6000 (area change)"), std::string::npos);
    // It thinks again in the new area once the change's delay is over.
    EXPECT_EQ(plans.back(), 12) << Joined(plans);

    body->fsm.brain = nullptr;
    CPlanExecutor& e = brain->executor;
    if (e.movToPos)
        e.movToPos->Reset();
    e.faceToPos.Reset();
    e.adjRot.Reset();
    e.doActPart.Reset();
    e.Reset();
    Run("merchant.del(); merchant = null; r_ai = null; r_body = null;"
        "r_p = null; r_map = null; cfg = null; registry = null; _aiworld = null;");
    Run(MapWorldEnd());
    window->update();
    g_timeline = nullptr;
}
} // namespace
