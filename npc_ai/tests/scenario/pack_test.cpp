// The wolf pack of the headless NPC scenario: a page builds a flock of four
// wolves in area 11 of the market's map, whose navigation mesh routes their
// walks; the leader trots a square round by its own AI script
// and stops at the corners, the three others follow it in formation mode.
// The test drives the world for five minutes of game time on the fake clock
// in 20 ms ticks with a fixed seed and measures, on every tick once the
// separation has had its first seconds, how close the wolves come to each
// other and how far the followers stray from the leader's track. The AI's
// log and the timeline go beside the program as the guards' do.
#include <gtest/gtest.h>
#include "scenario.h"
#include "scenariomap.h"

#include "window.h"

namespace
{
namespace fs = std::filesystem;
using namespace scenario;

// The wolves' act timings: the short stand 40 between formation steps, the
// trot 320 (one unit a step) and the run 321 (two), the turns 311 (left)
// and 312 (right), sniffing 60 and lying down 61.
const char* const kWolfStateDefs = "<scenario><statedef>"
                                   "<s id=\"40\" tm=\"300\" steplen=\"0\" angstep=\"0\"/>"
                                   "<s id=\"320\" tm=\"500\" steplen=\"1\" angstep=\"0\"/>"
                                   "<s id=\"321\" tm=\"500\" steplen=\"2\" angstep=\"0\"/>"
                                   "<s id=\"311\" tm=\"300\" steplen=\"0\" angstep=\"1.5707964\"/>"
                                   "<s id=\"312\" tm=\"300\" steplen=\"0\" angstep=\"-1.5707964\"/>"
                                   "<s id=\"60\" tm=\"2000\" steplen=\"0\" angstep=\"0\"/>"
                                   "<s id=\"61\" tm=\"3000\" steplen=\"0\" angstep=\"0\"/>"
                                   "</statedef></scenario>";

// From this time of the run on, the separation has settled the pack that
// starts bunched up: the measurements count.
constexpr double kSettledAfter = 5.0;

const char* const kWolves[] = {"leader", "wolf1", "wolf2", "wolf3"};

struct PackResult
{
    std::string timeline;
    std::string log;
    std::map<std::string, std::vector<int>> plans;
    std::map<std::string, std::string> ends; // "plan:allDone;" per wolf
    // After the settling time: the smallest share of their radii sum that
    // any two wolves kept, with the pair and the time.
    float closestShare = 1e9f;
    std::string closestPair;
    double closestAt = -1;
    // The farthest a follower strayed from the leader's track so far, and
    // when.
    float farthest = 0;
    std::string farthestWho;
    double farthestAt = -1;
    // Before the settling time: the smallest share at the start.
    float startShare = 1e9f;
    std::map<std::string, float> walked;
    int navAsked = 0, navFound = 0; // the mesh's "FindPath" answers
};

// The nearest point of a polyline (the leader's track) to p, on the
// ground plane.
float DistanceToTrack(const std::vector<D3DXVECTOR3>& track, const D3DXVECTOR3& p)
{
    float best = 1e9f;
    for (size_t i = 0; i + 1 < track.size(); ++i)
    {
        const D3DXVECTOR3& a = track[i];
        const D3DXVECTOR3& b = track[i + 1];
        const float ux = b.x - a.x, uz = b.z - a.z;
        const float len2 = ux * ux + uz * uz;
        float t = len2 > 0 ? ((p.x - a.x) * ux + (p.z - a.z) * uz) / len2 : 0.0f;
        t = std::clamp(t, 0.0f, 1.0f);
        const float dx = p.x - (a.x + t * ux), dz = p.z - (a.z + t * uz);
        best = std::min(best, std::sqrt(dx * dx + dz * dz));
    }
    if (track.size() == 1)
        best = std::hypot(p.x - track[0].x, p.z - track[0].z);
    return best;
}

// The wolves' action tables beside the other databases, keyed as the
// game's start keys them. True once they are there.
bool UseWolfTables()
{
    static const bool ready = []
    {
        const std::string folder = npcdb::DataFolder();
        const char* db = "a30000user.mdb";
        if (!fs::exists(folder + db))
            fs::copy_file(std::string(NPCMIND_FIXTURES) + db, folder + db);
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        set->SetDBDriver("", db, "Access", "", "");
        for (const char* table : {"AIAct", "statedef", "AIActProp", "ActSwitch"})
            set->SetRowKey(db, table, 0, DBUSETYPE_BUF);
        return true;
    }();
    return ready;
}

class Pack : public ScenarioBase
{
protected:
    const char* StateDefs() const override { return kWolfStateDefs; }

    void SetUp() override
    {
        ScenarioBase::SetUp();
        ASSERT_TRUE(UseWolfTables());
        ASSERT_TRUE(UseMap(MarketMap())) << "the market's map folder";
        savedCurtime = Window::CURTIME;
    }
    void TearDown() override
    {
        Window::CURTIME = savedCurtime;
        ScenarioBase::TearDown();
        g_map = nullptr;
    }

    PackResult RunPack(uint32_t seed, const std::string& tag)
    {
        PackResult result;
        const fs::path folder = ProgramFolder();
        const fs::path logPath = folder / ("pack-ai" + tag + ".log");
        fs::remove(logPath);
        g_now = 100000;
        Window::CURTIME = g_now;
        Timeline timeline;
        timeline.start = g_now;
        g_timeline = &timeline;
        npcmind::SeedRandom(seed);
        Run("_logpath = \"" + logPath.string() + "\";");
        Run(MapWorldVar(MarketMap()));
        const std::string page = ReadFile(std::string(NPCMIND_SCENARIO) + "pack.gml");
        EXPECT_FALSE(page.empty());
        Run(page);
        window->update();

        struct Wolf
        {
            std::string name;
            NewAI4* brain;
            ScenarioBody* body;
            float radius;
            D3DXVECTOR3 last;
        };
        std::vector<Wolf> wolves;
        for (const char* w : kWolves)
        {
            Run(std::string("r_ai = ") + w + ".ai; r_body = " + w + ".body; r_p = " + w + ".p;");
            auto* brain = Var<NewAI4>("r_ai");
            auto* body = Var<ScenarioBody>("r_body");
            auto* proxy = Var<CAIProxy>("r_p");
            EXPECT_TRUE(brain && body && proxy) << w;
            if (!brain || !body || !proxy)
                return result;
            EXPECT_NE(brain->flock, nullptr) << w << " is in the pack";
            if (!brain->flock)
                return result;
            // The NPC definition's walking class (the act tables' direction
            // column of its walks).
            proxy->gameData.moveClass = 5;
            body->fsm.brain = brain;
            wolves.push_back({w, brain, body, brain->flock->radius, body->Pos()});
        }
        Run("r_ai = pack;");
        auto* pack = Var<FlockMgr>("r_ai");
        EXPECT_NE(pack, nullptr);
        if (!pack)
            return result;
        EXPECT_EQ(pack->Units().size(), 4u) << "the four wolves' copies joined the pack";

        std::vector<D3DXVECTOR3> track{wolves[0].body->Pos()};
        const int ticks = 5 * 60 * 50;
        for (int t = 0; t < ticks; ++t)
        {
            g_now += 20;
            Window::CURTIME = g_now;
            pack->OnUpdate(1);
            // Each wolf's requests are answered before the next wolf looks
            // at its own: the worker's pass for one must not hold the slot
            // another fetches from.
            for (Wolf& w : wolves)
            {
                w.brain->OnUpdate(1);
                w.body->fsm.Tick(20);
                SettleWorker();
            }

            const double s = double(g_now - timeline.start) / 1000.0;
            const D3DXVECTOR3 lead = wolves[0].body->Pos();
            if (std::hypot(lead.x - track.back().x, lead.z - track.back().z) >= 0.25f)
                track.push_back(lead);
            for (Wolf& w : wolves)
            {
                const D3DXVECTOR3 p = w.body->Pos();
                result.walked[w.name] += std::hypot(p.x - w.last.x, p.z - w.last.z);
                w.last = p;
            }
            for (size_t i = 0; i < wolves.size(); ++i)
                for (size_t j = i + 1; j < wolves.size(); ++j)
                {
                    const D3DXVECTOR3 a = wolves[i].body->Pos(), b = wolves[j].body->Pos();
                    const float share =
                        std::hypot(a.x - b.x, a.z - b.z) / (wolves[i].radius + wolves[j].radius);
                    if (s < kSettledAfter)
                        result.startShare = std::min(result.startShare, share);
                    else if (share < result.closestShare)
                    {
                        result.closestShare = share;
                        result.closestPair = wolves[i].name + "/" + wolves[j].name;
                        result.closestAt = s;
                    }
                }
            if (s >= kSettledAfter)
                for (size_t i = 1; i < wolves.size(); ++i)
                {
                    const float off = DistanceToTrack(track, wolves[i].body->Pos());
                    if (off > result.farthest)
                    {
                        result.farthest = off;
                        result.farthestWho = wolves[i].name;
                        result.farthestAt = s;
                    }
                }
        }
        for (Wolf& w : wolves)
        {
            script::VREF v = w.brain->getOwnVar("ends");
            result.ends[w.name] = v ? std::string(static_cast<const char*>(v->to_string())) : "";
        }
        Run("r_ai = nav;");
        if (auto* nav = Var<ScenarioNav>("r_ai"))
        {
            result.navAsked = nav->asked;
            result.navFound = nav->found;
        }
        // The steps suspended mid-run unwind while their NPCs still live.
        for (Wolf& w : wolves)
        {
            w.body->fsm.brain = nullptr;
            UnwindSteps(w.brain);
        }
        Run("leader.del(); wolf1.del(); wolf2.del(); wolf3.del(); pack.del();"
            "leader = null; wolf1 = null; wolf2 = null; wolf3 = null; pack = null; unit = null; w = null;"
            "r_ai = null; r_body = null; r_p = null; cfg = null; registry = null; _aiworld = null;");
        Run(MapWorldEnd());
        window->update();
        g_timeline = nullptr;
        result.timeline = timeline.text;
        result.plans = timeline.plans;
        result.log = ReadFile(logPath.string());
        std::ofstream(folder / ("pack-timeline" + tag + ".txt"), std::ios::binary) << timeline.text;
        return result;
    }

    int64_t savedCurtime = 0;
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

std::string Joined(const std::vector<int>& v)
{
    std::string out;
    for (int x : v)
        out += std::to_string(x) + " ";
    return out;
}

// The leader's turning points: the legs of its round in order, each
// followed by a stop at the corner (sniffing or lying down, one kind).
std::vector<std::string> LeaderTurns(const std::vector<int>& plans)
{
    std::vector<std::string> out;
    for (int p : plans)
        out.push_back(p >= 31 && p <= 34     ? "leg " + std::to_string(p - 30)
                      : (p == 35 || p == 36) ? "stop"
                                             : "?");
    return out;
}

TEST_F(Pack, ThreeWolvesFollowTheirLeaderInFormationApartAndOnItsTrack)
{
    const PackResult r = RunPack(1234, "");
    ASSERT_FALSE(r.timeline.empty());
    std::printf(
        "pack: closest %.3f of the radii (%s at %.2f s); farthest from the track %.2f (%s at %.2f s)\n",
        r.closestShare, r.closestPair.c_str(), r.closestAt, r.farthest, r.farthestWho.c_str(), r.farthestAt);
    // The leader's first decisions with this seed: the legs of its round,
    // each followed by a stop at the corner; the followers decide nothing
    // but formation steps.
    struct Expected
    {
        const char* who;
        std::vector<int> first;
    } table[] = {
        {"leader", {31, 35, 32, 35, 33, 35, 34, 35, 31, 35}},
        {"wolf#1", {10000}},
        {"wolf#2", {10000}},
        {"wolf#3", {10000}},
    };
    for (const Expected& e : table)
    {
        ASSERT_TRUE(r.plans.count(e.who)) << e.who;
        const std::vector<int> plans = Runs(r.plans.at(e.who));
        ASSERT_GE(plans.size(), e.first.size()) << e.who;
        EXPECT_EQ(std::vector<int>(plans.begin(), plans.begin() + long(e.first.size())), e.first)
            << e.who << ": " << Joined(plans);
    }
    const std::vector<std::string> turns = LeaderTurns(Runs(r.plans.at("leader")));
    ASSERT_GE(turns.size(), 32u) << "four rounds at least in five minutes";
    for (size_t i = 0; i < turns.size(); ++i)
        EXPECT_EQ(turns[i], i % 2 ? std::string("stop") : "leg " + std::to_string(i / 2 % 4 + 1)) << i;
    // Every plan ends with every step done: the leader's legs and stops,
    // and the followers' formation steps (hundreds of them).
    for (const char* w : kWolves)
    {
        const std::string& e = r.ends.at(w);
        EXPECT_EQ(e.find(":0;"), std::string::npos) << w << ": " << e.substr(0, 400);
        EXPECT_GT(std::count(e.begin(), e.end(), ';'), w == std::string("leader") ? 16 : 100) << w;
    }

    // The followers keep up: each walks most of the leader's way (they cut
    // its corners) and stays near the leader's track.
    for (const char* w : {"wolf1", "wolf2", "wolf3"})
        EXPECT_GT(r.walked.at(w), 0.7f * r.walked.at("leader")) << w;
    EXPECT_LE(r.farthest, 8.0f) << r.farthestWho << " at " << r.farthestAt << " s";
    // Every walk is routed on the map's navigation mesh.
    EXPECT_GT(r.navAsked, 1000);
    EXPECT_EQ(r.navFound, r.navAsked);
    // Two followers start closer than their radii; once the separation has
    // run, no two wolves come closer than 90 % of their radii sum.
    EXPECT_LT(r.startShare, 0.9f);
    EXPECT_GE(r.closestShare, 0.9f) << r.closestPair << " at " << r.closestAt << " s";
}

TEST_F(Pack, TheSameSeedGivesTheSameBytesAnotherTheSameRound)
{
    const PackResult first = RunPack(1234, "-a");
    const PackResult again = RunPack(1234, "-b");
    ASSERT_FALSE(first.timeline.empty());
    EXPECT_TRUE(first.timeline == again.timeline) << "the timelines differ";
    EXPECT_TRUE(first.log == again.log) << "the AI logs differ";
    EXPECT_FALSE(first.log.empty());

    const PackResult other = RunPack(77, "-c");
    EXPECT_FALSE(first.timeline == other.timeline) << "another seed, another run";
    // The same round: the legs in the same order, each ending in a stop.
    const std::vector<std::string> a = LeaderTurns(Runs(first.plans.at("leader")));
    const std::vector<std::string> b = LeaderTurns(Runs(other.plans.at("leader")));
    const size_t n = std::min(a.size(), b.size());
    ASSERT_GE(n, 16u);
    EXPECT_EQ(std::vector<std::string>(a.begin(), a.begin() + long(n)),
              std::vector<std::string>(b.begin(), b.begin() + long(n)));
    for (const char* who : {"wolf#1", "wolf#2", "wolf#3"})
        EXPECT_EQ(Runs(other.plans.at(who)), std::vector<int>{10000}) << who;
    for (const char* tag : {"-a", "-b", "-c"})
    {
        fs::remove(ProgramFolder() / (std::string("pack-ai") + tag + ".log"));
        fs::remove(ProgramFolder() / (std::string("pack-timeline") + tag + ".txt"));
    }
}
} // namespace
