#pragma once
// The pieces of the headless NPC scenarios: the fake clock, the timeline a
// designer reads, the test bodies as one script-visible item, the game
// event hub that writes the brains' changes to the timeline, and the base
// fixture that sets the world's switches up and puts them back.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "aimanager.h"
#include "aiproxy/aiproxy.h"
#include "aiworld/aimapinfo.h"
#include "aiswitches.h"
#include "behavior/aiactionseq.h"
#include "brain/newai4.h"
#include "executor/computethread.h"
#include "flock/aiengworld.h"
#include "ieventmgr.h"
#include "item.h"
#include "itemclass.h"
#include "ixcallbackmgr.h"
#include "npcdb.h"
#include "npcrand.h"
#include "npcscript.h"
#include "scenariobody.h"
#include "scrivomembers.h"
#include "system.h"
#include "tbdata.h"
#include "test/testbodies.h"
#include "test/testdata.h"
#include "test/testhub.h"

namespace scenario
{

inline int64_t g_now = 100000;
inline int64_t FakeClock()
{
    return g_now;
}

// The run's start on the fake clock and its timeline lines.
struct Timeline
{
    int64_t start = 0;
    std::string text;
    std::map<std::string, std::vector<int>> plans;   // per NPC, in order
    std::map<std::string, std::vector<int>> targets; // per NPC, in order
};
inline Timeline* g_timeline = nullptr;

// The game's event hub of one character, found by the brain as the group's
// "GameEvtMgr": it writes the brain's changes of plan, target and state to
// the timeline under the character's name ("who").
class TimelineHub : public EventHubDouble
{
    LUMO_SCRIPT_CLASS(TimelineHub, "TimelineHub", Item, Item)
    SCRIVO_MEMBER_TABLE(TimelineHub, Item)

public:
    bool FireEvent(GameEventRec* e) override
    {
        if (!g_timeline || !e || !e->text)
            return true;
        const std::string name = e->text;
        const int value = int(e->iValue);
        int& last = lastValue[name];
        if (seen.count(name) && last == value)
            return true; // one line per change
        seen[name] = true;
        last = value;
        char head[64];
        std::snprintf(head, sizeof head, "t=%.3fs ", double(g_now - g_timeline->start) / 1000.0);
        std::string line = head + who;
        if (name == "SetPlanID")
        {
            line += " plan " + std::to_string(value) + " (" + PlanName(value) + ")";
            g_timeline->plans[who].push_back(value);
        }
        else if (name == "SetTarID")
        {
            line += " target " + std::to_string(value) + " (" + WhoIs(value) + ")";
            g_timeline->targets[who].push_back(value);
        }
        else if (name == "FSMEnter")
            line += " act " + std::to_string(value);
        else
            line += " " + name + " " + std::to_string(value);
        g_timeline->text += line + "\n";
        return true;
    }

    std::string who = "?";

private:
    std::string PlanName(int id)
    {
        Item* group = getParent();
        auto* brain = group ? dynamic_cast<NewAI4*>(group->find("ai", 1)) : nullptr;
        if (id > 0 && id == AISwitches().ChgAreaSeq)
            return "area change";
        if (id == NewAI4::kOwnPlan)
            return "own plan"; // an engine task, a formation move, leaving a change point
        AI_ActionSeq* seq = brain && id > 0 ? brain->methods.Find(id) : nullptr;
        return seq ? seq->name : "none";
    }
    static std::string WhoIs(int uid)
    {
        CAIProxy* p = uid >= 0 ? NewAI4::FindObjectByUid(uid) : nullptr;
        Item* group = p ? p->getGroup() : nullptr;
        auto* hub = group ? dynamic_cast<TimelineHub*>(group->find("GameEvtMgr", 1)) : nullptr;
        return hub ? hub->who : "none";
    }
    std::map<std::string, int> lastValue;
    std::map<std::string, bool> seen;
};

inline const script::MemberTable& TimelineHub::scriptMemberTable()
{
    using M = script::Members<TimelineHub>;
    static const script::MemberTable t = script::MemberTable::make<TimelineHub, Item>({
        M::setter("who",
                  [](TimelineHub& h, script::MemberArgs& a)
                  {
                      h.who = std::string(a.text(0));
                      return true;
                  }),
    });
    return t;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::filesystem::path ProgramFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

// The decision log of one engine-decided NPC in a file of its own: the
// lines the AI engine keeps for the NPC's last decision (with the world's
// "debugai" on), appended under a header "t=12.340s deer#1 food" each
// time the NPC's best choice or its task changes.
class DecisionLogFile
{
public:
    DecisionLogFile(std::filesystem::path file, std::string who)
        : m_file(std::move(file)), m_who(std::move(who))
    {
        std::filesystem::remove(m_file);
    }
    const std::filesystem::path& Path() const { return m_file; }
    // After a world update: writes when the best line or the task changed.
    void Note(const AINpcInfo& npc, const std::string& task)
    {
        AINpcLog* log = npc.log.get();
        if (!log)
            return;
        std::string now = task;
        LogInfo best;
        if (log->FindMaxNpcLog(best))
            now += ":" + std::to_string(best.kind) + ":" + std::to_string(best.id);
        if (now == m_last)
            return;
        m_last = now;
        char head[48];
        std::snprintf(head, sizeof head, "t=%.3fs ",
                      double(g_now - (g_timeline ? g_timeline->start : 0)) / 1000.0);
        std::ofstream(m_file, std::ios::binary | std::ios::app) << head << m_who << " " << task << "\n";
        log->PrintfLogToDisk(m_file.string().c_str());
    }

private:
    std::filesystem::path m_file;
    std::string m_who;
    std::string m_last;
};

// The world of a scenario test: the shared switches, script folder, fake
// clock and "statedef" test data, set up and put back around each test.
class ScenarioBase : public NpcScript
{
protected:
    // The act timings of the test bodies, as "statedef" test data.
    virtual const char* StateDefs() const { return kStateDefs; }

    void SetUp() override
    {
        NpcScript::SetUp();
        if (!script::ScrivoObject::hasClass("ScenarioBody"))
            script::ScrivoObject::addClass("ScenarioBody", new ScenarioBody());
        if (!script::ScrivoObject::hasClass("TimelineHub"))
            script::ScrivoObject::addClass("TimelineHub", new TimelineHub());
        ASSERT_TRUE(npcdb::UseServerRows());
        saved = AISwitches();
        savedFolder = NewAI4::ScriptFolder();
        // The AI script folder is a process-wide setting.
        NewAI4::ScriptFolder() = std::string(NPCMIND_SCENARIO) + "scripts/";
        g_now = 100000;
        xsetClockSource(&FakeClock);
        const std::filesystem::path defs = std::filesystem::temp_directory_path() /
                                           ("npcmind-scenario-" + std::to_string(getpid()) + ".xml");
        std::ofstream(defs, std::ios::binary) << StateDefs();
        TestData::Root() = TestData();
        ASSERT_TRUE(TestData::Root().Load(defs.string().c_str()));
        std::filesystem::remove(defs);
    }
    void TearDown() override
    {
        NpcScript::TearDown();
        xsetClockSource(nullptr);
        AISwitches() = saved;
        NewAI4::ScriptFolder() = savedFolder;
        TestData::Root() = TestData();
        g_timeline = nullptr;
    }

    // Waits (in real time, bounded) until the path worker has answered
    // every request, running the main thread's callbacks meanwhile. The
    // bound is time, not a count of passes: a route's "FindPath" goes to
    // the main thread and back, which a loaded machine may take long for.
    static void SettleWorker()
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until)
        {
            if (ixcallbackmgr* callbacks = ixcallbackmgr::getInstance())
                callbacks->pump();
            if (ComputeThread::Instance().Settled())
                return;
            std::this_thread::yield();
        }
    }

    // The steps a brain left suspended mid-run unwind while its NPC still
    // lives (the script engine may hold the items past their deletion).
    static void UnwindSteps(NewAI4* brain)
    {
        CPlanExecutor& e = brain->executor;
        if (e.movToPos)
            e.movToPos->Reset();
        e.faceToPos.Reset();
        e.adjRot.Reset();
        e.doActPart.Reset();
        e.Reset();
    }

    AIGlobalSwitches saved;
    std::string savedFolder;
};
} // namespace scenario
