// The engine world item as a map script uses it: made by its script name,
// named "AIEWorld", one engine pass per update with the time between
// updates, "offpos" as a call and as a write, NPC records joining and
// leaving, and the engine's draws repeating under one fake clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "flock/aiengworld.h"
#include "npcscript.h"
#include "system.h"

namespace
{
// An NPC as the engine sees it: where it is put, and the tasks it gets.
class TestNpc : public GameNpc
{
public:
    // The record carries a raw pointer back to this object, so a TestNpc has to stay at one
    // address for as long as a world holds its record.
    explicit TestNpc(int id, AIVector3 at = {})
    {
        info.npcId = id;
        info.npcType = 1000;
        info.gameNpc = this;
        info.position = at;
        pos = at;
    }
    // Each task becomes "npc id:event id:rest", with the word idle in the middle when the task has
    // no event. A task without an event for NPC 2 therefore starts with "2:idle:", which is what
    // the last test searches for.
    void AIEngExecEvent(const AINpcToDo& task) override
    {
        tasks.push_back(std::to_string(info.npcId) + ":" +
                        (task.event ? std::to_string(task.event->id) : "idle") + ":" +
                        std::to_string(task.rest));
        if (log)
            log->push_back(tasks.back());
    }
    AIVector3* GetNpcPos(AIVector3* out) override
    {
        *out = pos;
        return out;
    }
    float GetNpcDir() override { return 0; }

    AINpcInfo info;
    AIVector3 pos;
    std::vector<std::string> tasks;
    // An optional list shared by several NPCs, which keeps the order of tasks across them; tasks
    // alone only gives the order within one NPC. The list is not owned and must outlive the NPC's
    // last task.
    std::vector<std::string>* log = nullptr;
};

// The effect has 10 in the first of its seven values and 0 in the others. The caller holds the
// returned reference and can read the position after the world has moved it.
AIRefPtr<AIEngEvent> Sight(AIVector3 at)
{
    AIRefPtr<AIEngEvent> e(new AIEngEvent);
    e->position = at;
    e->inEffect = new AIAttr(10, 0, 0, 0, 0, 0, 0);
    return e;
}

// A global, because the clock source is set as a plain function pointer that can carry no state of
// its own.
int64_t g_runtimeNow = 0;
int64_t FakeRuntimeClock()
{
    return g_runtimeNow;
}

class EngineWorld : public NpcScript
{
protected:
    // CURTIME is static and shared by everything in the process, so its value is saved here and
    // put back in TearDown. The fixed start keeps the time differences in the tests exact.
    void SetUp() override
    {
        NpcScript::SetUp();
        saved = Window::CURTIME;
        Window::CURTIME = 50000;
    }
    void TearDown() override
    {
        Window::CURTIME = saved;
        NpcScript::TearDown();
    }
    // The name is pasted into script source, so it must be a valid script variable name. The
    // result can be null, and callers check it before use.
    AIEng_World* Make(const char* var)
    {
        Run(std::string(var) + " = new AIE_World;");
        return Var<AIEng_World>(var);
    }

    int64_t saved = 0;
};

TEST_F(EngineWorld, IsMadeByItsScriptNameAndNamesItselfAIEWorld)
{
    AIEng_World* w = Make("w");
    ASSERT_NE(w, nullptr);
    // Three spellings are in play: scripts create "AIE_World", the class calls itself
    // "AIEng_World", and the item's own name, read here after one update, is "AIEWorld".
    EXPECT_STREQ(w->getClassName(), "AIEng_World");
    w->update();
    EXPECT_STREQ(w->getName(), "AIEWorld");
    EXPECT_EQ(window->find("AIEWorld", 0), w) << "scripts find it by name";
    Run("other = new Item;");
    EXPECT_EQ(AIEng_World::FromValue(window->getOwnVar("w")), w);
    EXPECT_EQ(AIEng_World::FromValue(window->getOwnVar("other")), nullptr);
    EXPECT_EQ(AIEng_World::FromValue(nullptr), nullptr);
    void* ref = nullptr;
    ASSERT_EQ(w->QueryInterface2(IID_IBeRefObject, &ref), 1);
    // The cast matters: the interface may sit at another address inside the object than w itself,
    // and a void pointer is compared without adjustment.
    EXPECT_EQ(ref, static_cast<IBeRefObject*>(w));
}

TEST_F(EngineWorld, TheFirstUpdatePassesZeroAndLaterOnesTheTimeBetween)
{
    AIEng_World* w = Make("w");
    ASSERT_NE(w, nullptr);
    // An idle NPC adds every pass's time to its periodic count.
    TestNpc npc(1);
    npc.info.currentKind = AIKIND_IDLE;
    ASSERT_TRUE(w->AddAINpcInfo(&npc.info));
    const struct
    {
        int64_t step;
        int32_t total;
    } updates[] = {{0, 0}, {250, 250}, {40, 290}, {0, 290}, {1000, 1290}};
    // The totals are running sums: 250, then 250 + 40 = 290, then 290 again after a step of 0. The
    // first row expects 0 although the clock already stands at 50000, so the first pass must not
    // count from zero time.
    for (const auto& u : updates)
    {
        Window::CURTIME += u.step;
        w->update();
        EXPECT_EQ(npc.info.elapsedAcc, u.total) << "after a step of " << u.step;
    }
    // The record lives on this stack frame, so it leaves the world before the frame ends.
    w->RemoveAINpcInfo(1);
}

TEST_F(EngineWorld, OffposMovesTheEventsOnlyAsACallAndOnlyByTheChange)
{
    AIEng_World* w = Make("w");
    ASSERT_NE(w, nullptr);
    auto e = Sight(AIVector3(10, 0, 20));
    ASSERT_TRUE(w->AddAIEvent(e.get()));

    Run("w.offpos = \"5,1,2\";");
    EXPECT_EQ(e->position, AIVector3(10, 0, 20)) << "a write changes nothing";
    EXPECT_EQ(w->offset, AIVector3(0, 0, 0));

    Run("w.offpos(5, 1, 2);");
    EXPECT_EQ(e->position, AIVector3(15, 1, 22));
    Run("w.offpos(5, 1, 2);");
    EXPECT_EQ(e->position, AIVector3(15, 1, 22)) << "the same point again moves nothing";
    // The offset goes from (5, 1, 2) to (-1, 0, 0.5), a change of (-6, -1, -1.5), which takes the
    // event from (15, 1, 22) to (9, 0, 20.5).
    Run("w.offpos(-1, 0, 0.5);");
    EXPECT_EQ(e->position, AIVector3(9, 0, 20.5f));
    EXPECT_EQ(w->offset, AIVector3(-1, 0, 0.5f));
}

TEST_F(EngineWorld, ARecordJoinsOneWorldAtATime)
{
    AIEng_World* a = Make("a");
    AIEng_World* b = Make("b");
    ASSERT_TRUE(a && b);
    // With logging on, the record gets a log when it joins, and a different log pointer later
    // proves that it was really added again.
    a->logEnabled = true;
    TestNpc npc(7);
    AIEWorldMembership member;

    member.Join(npc.info, a);
    EXPECT_EQ(member.World(), a);
    EXPECT_EQ(a->FindAINpcInfo(7), &npc.info);
    const AINpcLog* firstLog = npc.info.log.get();
    ASSERT_NE(firstLog, nullptr);

    // The world it is in: taken out and added again, with a new log.
    member.Join(npc.info, a);
    EXPECT_EQ(a->FindAINpcInfo(7), &npc.info);
    EXPECT_NE(npc.info.log.get(), firstLog);

    member.Join(npc.info, b);
    EXPECT_EQ(a->FindAINpcInfo(7), nullptr);
    EXPECT_EQ(b->FindAINpcInfo(7), &npc.info);

    // Joining null is how a record leaves without entering another world; its manager pointer is
    // cleared as well.
    member.Join(npc.info, nullptr);
    EXPECT_EQ(member.World(), nullptr);
    EXPECT_EQ(b->FindAINpcInfo(7), nullptr);
    EXPECT_EQ(npc.info.manager, nullptr);
}

TEST_F(EngineWorld, ADeletedWorldReadsAsNoneAndIsNotAskedAgain)
{
    AIEng_World* a = Make("a");
    AIEng_World* b = Make("b");
    ASSERT_TRUE(a && b);
    TestNpc npc(3);
    AIEWorldMembership member;
    member.Join(npc.info, a);
    // The world goes while the record is still joined to it. The membership has to notice this by
    // itself, since nothing calls Join between the deletion and the next check.
    Run("a.del(); a = 0;");
    EXPECT_EQ(member.World(), nullptr);
    member.Join(npc.info, b);
    EXPECT_EQ(member.World(), b);
    EXPECT_EQ(b->FindAINpcInfo(3), &npc.info);
    member.Join(npc.info, nullptr);
}

// One run: a world made by the script, three curious NPCs and a sight, and
// twenty updates a second apart; the tasks in the order they came.
std::vector<std::string> SeededRun(NpcScript* test, script::VREFT<Window>& window)
{
    (void)test;
    g_runtimeNow = 0x5eed1234;
    // The fake clock is in place only while the world is made. Twenty updates then run without it,
    // so two runs can agree only if the later draws do not depend on the real clock.
    xsetClockSource(&FakeRuntimeClock);
    window->scripttxt("seeded = new AIE_World;");
    xsetClockSource(nullptr);
    script::VREF held = window->getOwnVar("seeded");
    auto* w = dynamic_cast<AIEng_World*>(held.get());
    // ASSERT_NE cannot be used in a function that returns a value, hence the EXPECT and the
    // explicit return.
    EXPECT_NE(w, nullptr);
    if (!w)
        return {};
    std::vector<std::string> order;
    // Held by pointer so that the records the world refers to stay put when the vector grows.
    std::vector<std::unique_ptr<TestNpc>> npcs;
    for (int id = 1; id <= 3; ++id)
    {
        npcs.push_back(std::make_unique<TestNpc>(id, AIVector3(float(id), 0, 0)));
        TestNpc& n = *npcs.back();
        n.info.drives = AIAttr(50, 0, 100, 100, 100, 100, 0);
        n.info.priority = AIPriority(1, 1, 1, 1, 1, 1, 1);
        n.info.restChance = 50;
        n.log = &order;
        w->AddAINpcInfo(&n.info);
    }
    auto sight = Sight(AIVector3(100, 0, 0));
    w->AddAIEvent(sight.get());
    // Each run starts at the same time again; the first one leaves the clock at 70000 + 20 * 6000
    // = 190000.
    Window::CURTIME = 70000;
    for (int i = 0; i < 20; ++i)
    {
        for (auto& n : npcs)
            n->info.currentKind = AIKIND_IDLE; // each pass draws again
        w->update();
        Window::CURTIME += 6000;
    }
    // The records leave before their NPCs are destroyed at the end of this function, and the
    // script variable is cleared so that the next run makes a new world under the same name.
    w->ClearAINpcInfo();
    window->scripttxt("seeded.del(); seeded = 0;");
    return order;
}

TEST_F(EngineWorld, UnderOneFakeClockTwoRunsGiveTheSameTasksInTheSameOrder)
{
    const std::vector<std::string> first = SeededRun(this, window);
    const std::vector<std::string> second = SeededRun(this, window);
    // Two empty lists would also be equal, so a minimum is required; one task per NPC and update
    // would make 3 * 20 = 60.
    ASSERT_GE(first.size(), 40u);
    EXPECT_EQ(first, second);
    bool sent = false, idled = false;
    for (const std::string& t : first)
    {
        sent |= t.find(":idle:") == std::string::npos;
        idled |= t.find(":idle:") != std::string::npos;
    }
    EXPECT_TRUE(sent && idled) << "the draws decide between the sight and idling";
}
} // namespace
