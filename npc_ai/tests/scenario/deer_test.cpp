// The deer of the headless scenario: a page builds a meadow (area 1 of a
// map root, its engine world with a food event and a safe event), a deer
// in engine decision mode and a wolf, and the test drives it for five
// minutes on the fake clock. The deer grazes while the engine has nothing
// for it, grows hungry and is sent to the food; at 60 s the wolf, trotting
// over the hill, makes its events, the deer's need for safety rises above
// its hunger, and the wolf's "RunAway" takes it to the safe place, where
// it stays. The engine's decision log of the deer is written beside the
// program each time its best choice or its task changes, and the timeline
// gets a line per task; two runs of one seed give the same bytes.
#include <gtest/gtest.h>
#include "cryptodigest.h"
#include "flock/aiengeventitem.h"
#include "scenario.h"

namespace
{
namespace fs = std::filesystem;
using namespace scenario;

struct DeerRun
{
    std::string timeline;
    std::string aiLog;
    std::string mindLog;
    std::vector<std::string> tasks; // "graze", "food", "run away", "safe", in order of change
    std::vector<int> plans;         // the deer's plan ids, consecutive repeats once
    std::string ends;               // the deer's "OnPlanEnd" results, "plan:allDone;"
    std::string kinds;              // the engine task kinds, as "EventSeqStart" saw them
    float toSafe = 1e9f;            // the deer's distance to the safe event at the end
    float safeRadius = 0;
    int runTopKind = -1;      // the best choice of the engine when the deer ran
    bool hungerBelow = false; // and hunger's score below it
    std::string check;        // the deer's script check text
    float hateBefore = -1, hateForWolf = -1, hateDrive = -1;
    double wolfAt = 0, runAt = -1, safeAt = -1, foodAt = -1;
    float dangerFromWolf = 1e9f; // how far the wolf's danger is from the wolf at the end
};

class Deer : public ScenarioBase
{
protected:
    // What the deer is doing: the engine task's event, else grazing while
    // an idle plan runs; empty when nothing new (the tick between two
    // tasks, or no plan yet).
    static std::string TaskName(AIEngEvent* e, int plan, AIEng_Event* food, AIEng_Event* safe)
    {
        if (!e)
            return plan == 11 || plan == 12 ? "graze" : "";
        if (food && e == food->GetEvent())
            return "food";
        if (safe && e == safe->GetEvent())
            return "safe";
        return "run away";
    }

    DeerRun RunMeadow(uint32_t seed, const std::string& tag)
    {
        DeerRun result;
        EXPECT_TRUE(npcdb::UseNpcDefRows());
        const fs::path folder = ProgramFolder();
        const fs::path logPath = folder / ("scenario-deer-ai" + tag + ".log");
        fs::remove(logPath);
        g_now = 100000;
        Timeline timeline;
        timeline.start = g_now;
        g_timeline = &timeline;
        npcmind::SeedRandom(seed);
        Run("_logpath = \"" + logPath.string() + "\";");
        const std::string page = ReadFile(std::string(NPCMIND_SCENARIO) + "meadow.gml");
        EXPECT_FALSE(page.empty());
        Run(page);
        window->update();
        Run("r_ai = deer.ai; r_body = deer.body; r_p = deer.p; r_w = wolf.ai; r_wb = wolf.body;"
            "r_food = food; r_safe = safe; r_map = aimap;");
        auto* brain = Var<NewAI4>("r_ai");
        auto* body = Var<ScenarioBody>("r_body");
        auto* proxy = Var<CAIProxy>("r_p");
        auto* wolf = Var<NewAI4>("r_w");
        auto* food = Var<AIEng_Event>("r_food");
        auto* safe = Var<AIEng_Event>("r_safe");
        auto* map = Var<AIMapInfo>("r_map");
        EXPECT_TRUE(brain && body && proxy && wolf && food && safe && map);
        if (!brain || !body || !proxy || !wolf || !food || !safe || !map)
            return result;
        // The NPC definition's walking class, and the space it walks in
        // (the act tables' direction column of its walks).
        proxy->gameData.moveClass = 5;
        proxy->gameData.SetCurSpace(5);
        // The game's character code gives the brain its NPC definition.
        brain->SetObjectId(10003);
        Run("r_check = deer.ai.SelfThink(1, 1);");
        if (script::VREF v = window->getOwnVar("r_check"))
            result.check = v->to_string();
        body->fsm.brain = brain;
        AIEng_World* world = map->GetAIMgr(1);
        EXPECT_NE(world, nullptr);
        if (!world)
            return result;
        EXPECT_TRUE(world->logEnabled) << "\"debugai\" turns the world's decision logs on";

        std::string lastTask = "";
        DecisionLogFile mind(folder / ("scenario-deer-mind" + tag + "-1101.log"), "deer#1");
        Run("r_wb = wolf.body;");
        auto* wolfBody = Var<ScenarioBody>("r_wb");
        EXPECT_NE(wolfBody, nullptr);
        if (!wolfBody)
            return result;
        // The wolf trots from (40, 40) toward the meadow at 3 units a
        // second from 50 s, up to (16, 16); its events follow it.
        const int ticks = 5 * 60 * 50;
        for (int t = 0; t < ticks; ++t)
        {
            g_now += 20;
            const double s = double(g_now - timeline.start) / 1000.0;
            const D3DXVECTOR3 w = wolfBody->Pos();
            if (s >= 50.0 && w.x > 16.0f)
            {
                const float step = std::min(0.06f / std::sqrt(2.0f), w.x - 16.0f);
                wolfBody->phy.IPhy_SetPos(D3DXVECTOR3(w.x - step, 0, w.z - step));
            }
            if (t == 60 * 50)
            {
                result.hateBefore = proxy->npcInfo.FindDynamicHate(2001);
                Run("wolfArrives();");
                result.wolfAt = s;
            }
            // The item tree updates the brains, the engine world and its
            // events, in tree order.
            window->update();
            body->fsm.Tick(20);
            SettleWorker();

            const std::string task = TaskName(brain->engineTask.event.get(), brain->curPlanId, food, safe);
            char head[48];
            std::snprintf(head, sizeof head, "t=%.3fs ", s);
            if (!task.empty() && task != lastTask)
            {
                lastTask = task;
                result.tasks.push_back(task);
                const AIEngEvent* e = brain->engineTask.event.get();
                timeline.text += std::string(head) + "deer#1 task " + task +
                                 (e ? " (event " + std::to_string(e->id) + ", kind " +
                                          std::to_string(proxy->npcInfo.currentKind) + ")"
                                    : "") +
                                 "\n";
                if (task == "food" && result.foodAt < 0)
                    result.foodAt = s;
                if (task == "run away" && result.runAt < 0)
                {
                    result.runAt = s;
                    LogInfo best;
                    if (proxy->npcInfo.log && proxy->npcInfo.log->FindMaxNpcLog(best))
                    {
                        result.runTopKind = best.kind;
                        for (const auto& [score, line] : proxy->npcInfo.log->lines)
                            if (line.kind == AIKIND_HUNGER && score < best.score)
                                result.hungerBelow = true;
                    }
                }
                if (task == "safe" && result.safeAt < 0)
                    result.safeAt = s;
            }
            // The engine's decision log of the deer.
            mind.Note(proxy->npcInfo, lastTask);
        }
        if (AIEngEvent* danger = world->FindAIEvent(10002))
        {
            const D3DXVECTOR3 w = wolfBody->Pos();
            result.dangerFromWolf = std::hypot(danger->position.x - w.x, danger->position.z - w.z);
        }
        result.hateForWolf = proxy->npcInfo.FindDynamicHate(2001);
        result.hateDrive = proxy->npcInfo.drives.hate;
        const D3DXVECTOR3 at = body->Pos();
        const AIVector3& sp = safe->GetEvent()->position;
        result.toSafe = std::hypot(at.x - sp.x, at.z - sp.z);
        result.safeRadius = safe->GetEvent()->effectRadius;
        if (script::VREF v = brain->getOwnVar("ends"))
            result.ends = v->to_string();
        if (script::VREF v = brain->getOwnVar("kinds"))
            result.kinds = v->to_string();

        body->fsm.brain = nullptr;
        UnwindSteps(brain);
        UnwindSteps(wolf);
        Run("deer.del(); wolf.del(); food.del(); safe.del(); aimap.del(); deer = null; wolf = null; food = "
            "null;"
            "safe = null; aimap = null; _aimap = null; r_ai = null; r_body = null; r_p = null; r_w = null;"
            "r_wb = null; r_food = null; r_safe = null; r_map = null; evtdb = null; evtdef = null; cfg = "
            "null;"
            "registry = null; _aiworld = null;");
        window->update();
        g_timeline = nullptr;
        result.timeline = timeline.text;
        result.plans = timeline.plans["deer#1"];
        result.aiLog = ReadFile(logPath.string());
        result.mindLog = ReadFile(mind.Path().string());
        std::ofstream(folder / ("scenario-deer-timeline" + tag + ".txt"), std::ios::binary) << timeline.text;
        return result;
    }
};

// Consecutive repeats once.
template <class T> std::vector<T> Runs(const std::vector<T>& v)
{
    std::vector<T> out;
    for (const T& x : v)
        if (out.empty() || out.back() != x)
            out.push_back(x);
    return out;
}

// The deer's turning points: each kind of task where it first appears.
std::vector<std::string> TurningPoints(const std::vector<std::string>& tasks)
{
    std::vector<std::string> out;
    for (const std::string& t : tasks)
        if (std::find(out.begin(), out.end(), t) == out.end())
            out.push_back(t);
    return out;
}

std::string Joined(const std::vector<int>& v)
{
    std::string out;
    for (int x : v)
        out += std::to_string(x) + " ";
    return out;
}

const std::vector<std::string> kTurns{"graze", "food", "run away", "safe"};

TEST_F(Deer, GrazesEatsAndRunsFromTheWolfToTheSafePlace)
{
    const DeerRun r = RunMeadow(1234, "");
    ASSERT_FALSE(r.timeline.empty());
    // Its first decisions with this seed: the engine's idle task asks for
    // grazing and strolling until it is hungry, then the food's task
    // (the brain's own plan 10000); eating feeds it for 20 s.
    const std::vector<int> first{12, 11, 12, 11, 10000, 11, 12, 10000};
    const std::vector<int> plans = Runs(r.plans);
    ASSERT_GE(plans.size(), first.size()) << Joined(plans);
    EXPECT_EQ(std::vector<int>(plans.begin(), plans.begin() + long(first.size())), first) << Joined(plans);
    EXPECT_EQ(TurningPoints(r.tasks), kTurns);

    // Hunger grows 2 a second from full and counts from 65 down: the food
    // comes after 15 s, before the wolf; nothing runs away before the
    // wolf, and the deer runs at once (its first safety loss, within 5 s).
    EXPECT_GT(r.foodAt, 15.0);
    EXPECT_LT(r.foodAt, r.wolfAt);
    EXPECT_GE(r.runAt, r.wolfAt);
    EXPECT_LT(r.runAt, r.wolfAt + 5.1);
    EXPECT_GT(r.safeAt, r.runAt);
    // The wolf's danger followed it; its hate event made the deer hate it.
    EXPECT_LT(r.dangerFromWolf, 0.01f);
    EXPECT_EQ(r.hateBefore, 0.0f);
    EXPECT_EQ(r.hateForWolf, 50.0f);
    EXPECT_EQ(r.hateDrive, 50.0f);
    // The wolf's danger put safety above hunger in the engine's choice.
    EXPECT_EQ(r.runTopKind, AIKIND_SAFETY);
    EXPECT_TRUE(r.hungerBelow) << "the food was still scored, lower";
    // From running away to the safe place it goes nowhere else.
    const auto run = std::find(r.tasks.begin(), r.tasks.end(), "run away");
    const auto safe = std::find(r.tasks.begin(), r.tasks.end(), "safe");
    ASSERT_TRUE(run < safe);
    for (auto t = run; t != safe; ++t)
        EXPECT_TRUE(*t == "run away" || *t == "graze") << *t;
    // It ends at the safe event.
    EXPECT_LE(r.toSafe, r.safeRadius) << "within reach of the safe event";

    // Plans that did not finish: grazing broken off by the engine's task,
    // and the wolf's plan handed on to the safe place by "RunAway" (once).
    // Every task of the food and the safe place runs to its end.
    std::istringstream ends(r.ends);
    int handedOn = 0, done = 0;
    for (std::string one; std::getline(ends, one, ';');)
    {
        if (one == "10000:0")
            ++handedOn;
        else if (one == "10000:1")
            ++done;
        else
            EXPECT_TRUE(one == "11:1" || one == "12:1" || one == "11:0" || one == "12:0") << one;
    }
    EXPECT_EQ(handedOn, 1) << r.ends;
    EXPECT_GE(done, 3) << r.ends;
    // The engine gave hunger (4) first, then safety (3).
    EXPECT_EQ(r.kinds.substr(0, 4), "4;4;") << r.kinds;
    EXPECT_EQ(r.kinds.substr(4, 2), "3;") << r.kinds;

    // The engine's decision log: the hunger line of the food (event 10000)
    // and the safety lines of the safe place (10001) and the wolf (10002).
    const std::string hunger = "[\xbc\xa2\xb6\xf6] [\xca\xc2\xbc\xfeID=10000]";
    const std::string safeLine = "[\xb0\xb2\xc8\xab] [\xca\xc2\xbc\xfeID=10001]";
    const std::string wolfLine = "[\xb0\xb2\xc8\xab] [\xca\xc2\xbc\xfeID=10002]";
    EXPECT_NE(r.mindLog.find(hunger), std::string::npos);
    EXPECT_NE(r.mindLog.find(safeLine), std::string::npos);
    EXPECT_NE(r.mindLog.find(wolfLine), std::string::npos);
    EXPECT_NE(r.mindLog.find("deer#1 run away\n"), std::string::npos);
    EXPECT_NE(r.aiLog.find("NewAI4::AIEngExecEvent"), std::string::npos);

    // The check text of its scripts: the shared file's and its own.
    const std::string folder = NewAI4::ScriptFolder();
    std::string d1, d2;
    ASSERT_TRUE(platform_crypto::Md5FileText((folder + "PublicAI.gml").c_str(), d1));
    ASSERT_TRUE(platform_crypto::Md5FileText((folder + "deer.gml").c_str(), d2));
    const std::string joined = d1 + d2;
    EXPECT_EQ(r.check,
              platform_crypto::Md5WordText(platform_crypto::Md5Of(joined.c_str(), joined.size() + 1)));
}

TEST_F(Deer, TheSameSeedGivesTheSameBytesAnotherTheSameTurningPoints)
{
    const DeerRun first = RunMeadow(1234, "-a");
    const DeerRun again = RunMeadow(1234, "-b");
    ASSERT_FALSE(first.timeline.empty());
    ASSERT_FALSE(first.mindLog.empty());
    EXPECT_TRUE(first.timeline == again.timeline) << "the timelines differ";
    EXPECT_TRUE(first.aiLog == again.aiLog) << "the AI logs differ";
    EXPECT_TRUE(first.mindLog == again.mindLog) << "the decision logs differ";

    const DeerRun other = RunMeadow(77, "-c");
    EXPECT_FALSE(first.timeline == other.timeline) << "another seed, another run";
    EXPECT_EQ(TurningPoints(other.tasks), kTurns);
    EXPECT_LE(other.toSafe, other.safeRadius);
    for (const char* tag : {"-a", "-b", "-c"})
    {
        fs::remove(ProgramFolder() / (std::string("scenario-deer-ai") + tag + ".log"));
        fs::remove(ProgramFolder() / (std::string("scenario-deer-mind") + tag + "-1101.log"));
        fs::remove(ProgramFolder() / (std::string("scenario-deer-timeline") + tag + ".txt"));
    }
}
} // namespace
