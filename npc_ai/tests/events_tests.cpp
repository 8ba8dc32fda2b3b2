// The brain's AI event methods from gml: events raised to the loopback test
// game server ("NewAIEvt" of every name length, "AIFun" up to 128 bytes,
// "DelMyEvt") or, without the network, as local "AIEvent" items; the
// received and filtered names, posted events, pending events read once, the
// state listener, the map's script, death and the fight flag.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brainloopback.h"
#include "brainbody.h"
#include "event/aieventobj.h"
#include "iaievent.h"
#include "kitlog.h"

namespace
{
// The network switch on and the brain thinking for itself.
class EventsLoopback : public BrainLoopback
{
protected:
    // Runs after the base class has its server and brain up, and sets the two switches that the
    // event methods look at.
    void SetUp() override
    {
        BrainLoopback::SetUp();
        // A failed assertion in the base SetUp returns only from that function, so without this
        // check the lines below could use a brain that was never made.
        if (HasFatalFailure())
            return;
        AISwitches().HasNet = true;
        ai->data.selfThink = 1;
    }
    // Sends a marker and waits for the server to have it: what the brain
    // sent before it has arrived too.
    void Flush()
    {
        // Each marker has a new name; otherwise one from an earlier Flush would end the wait at
        // once.
        ++marks;
        const std::string name = "Mark" + std::to_string(marks);
        ai->SendAIMessage(name.c_str(), nullptr, 0);
        ASSERT_TRUE(until([&] { return !Sent(name.c_str()).empty(); }));
    }
};

// The fixed part is four floats and four ints, 32 bytes, followed by the name and two spare bytes.
// That makes 34 bytes plus the name: 39, 35 and 34.
TEST_F(EventsLoopback, NewAIEvtCarriesThePlaceTheLifeAndTheName)
{
    struct Case
    {
        std::string name;
        size_t size;
    } cases[] = {{"fives", 39}, {"a", 35}, {"", 34}};
    for (const Case& c : cases)
        Run("ai.AddAIEvt(\"" + c.name + "\", 1, 2, 3, 10, 5000);");
    Flush();
    const auto sent = Sent("NewAIEvt");
    ASSERT_EQ(sent.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        const Case& c = cases[i];
        const std::string& body = sent[i].data;
        ASSERT_EQ(body.size(), c.size) << c.name;
        // The 0 and the 42 are the values that the offline test below finds as the event's area
        // and target.
        std::string want = F32(1) + F32(2) + F32(3) + F32(10) + I32(0) + I32(42) + I32(5000) +
                           I32(int32_t(c.name.size())) + c.name;
        // The two spare bytes; byte 33 is 1 for names shorter than 2.
        want += c.name.empty()       ? std::string("\0\1", 2)
                : c.name.size() == 1 ? std::string("\1\0", 2)
                                     : std::string(2, '\0');
        EXPECT_EQ(body, want) << c.name;
    }

    // Not thinking for itself: nothing is raised.
    ai->data.selfThink = 0;
    Run("ai.AddAIEvt(\"quiet\", 1, 2, 3, 10, 5000);");
    ai->data.selfThink = 1;
    // Counting before the marker is in would prove nothing, as a fourth event could still be on
    // its way.
    Flush();
    EXPECT_EQ(Sent("NewAIEvt").size(), 3u);
}

// The message is the function name and the parameter, each closed by a zero byte. 63 + 1 + 63 + 1
// is exactly 128 and goes out; one character more makes 129, which is refused with a box and never
// sent.
TEST_F(EventsLoopback, SvScriptSendsUpTo128Bytes)
{
    hooks.Reset();
    Run("ai.SvScript(\"f\");");
    const std::string f63(63, 'f'), p63(63, 'p'), f64(64, 'g');
    Run("ai.SvScript(\"" + f63 + "\", \"" + p63 + "\");");
    script::ARGS tooLong(f64.c_str());
    tooLong.add(p63.c_str());
    // Called directly and not through Run, so that the result state can be checked.
    const script::CFUNRESULT refused = ai->fun("SvScript", tooLong);
    EXPECT_EQ(refused.state(), script::CFUNRESULT::ERR);
    Flush();
    const auto sent = Sent("AIFun");
    ASSERT_EQ(sent.size(), 2u);
    // A missing parameter is sent as an empty one, so "f" makes three bytes.
    EXPECT_EQ(sent[0].data, std::string("f\0\0", 3));
    EXPECT_EQ(sent[1].data.size(), 128u);
    EXPECT_EQ(sent[1].data, f63 + '\0' + p63 + '\0');
    ASSERT_EQ(hooks.boxes.size(), 1u);
    EXPECT_NE(hooks.boxes[0].find("Error! SvScript(" + f64 + "," + p63 + ") params length >128! AIFile: "),
              std::string::npos);
}

TEST_F(EventsLoopback, DelCreatedEvtTellsTheServerAndKeepsTheList)
{
    EventCooldownKey key{};
    // CanFire also enters the key in the list, which gives DelCreatedEvt something to leave alone.
    ASSERT_TRUE(ai->createdEvents.CanFire(key, 5000, 100));
    ASSERT_EQ(ai->createdEvents.Size(), 1u);
    Run("ai.DelCreatedEvt();");
    Flush();
    const auto sent = Sent("DelMyEvt");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, "");
    EXPECT_EQ(ai->createdEvents.Size(), 1u) << "the server deletes them";
}

// The same methods without the network, and the brain's own event handling.
class BrainEvents : public BrainBody
{
protected:
    // Gives the events among the group's children, passing over children of other types. A null
    // group gives an empty list. The pointers still belong to the group, so they are good only
    // while the items are there.
    std::vector<AIEventObj*> EventsOf(Item* group)
    {
        std::vector<AIEventObj*> out;
        for (int i = 0; group && i < group->node_size(); ++i)
            if (auto* e = dynamic_cast<AIEventObj*>(group->node_getChild(i)))
                out.push_back(e);
        return out;
    }
};

TEST_F(BrainEvents, WithoutTheNetworkEventsAreLocalItems)
{
    AISwitches().HasNet = false;
    NewAI4* ai = MakeBody();
    ASSERT_NE(ai, nullptr);
    Item* group = Var<Item>("band");
    ai->data.selfThink = 0;
    // The same call is made with selfThink off and on, so the switch alone decides whether an item
    // appears.
    Run("ai.AddAIEvt(\"noise\", 1, 2, 3, 10, 0);");
    EXPECT_TRUE(EventsOf(group).empty()) << "not thinking for itself";
    ai->data.selfThink = 1;
    Run("ai.AddAIEvt(\"noise\", 1, 2, 3, 10, 0); ai.AddAIEvt(\"call\", 4, 5, 6, 7, 5000);");
    const std::vector<AIEventObj*> made = EventsOf(group);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->info.name, "noise");
    EXPECT_FLOAT_EQ(made[0]->info.pos[2], 3.0f);
    EXPECT_FLOAT_EQ(made[0]->info.radius, 10.0f);
    EXPECT_EQ(made[0]->info.area, 0) << "the game data's area (no role row)";
    EXPECT_EQ(made[0]->info.target, 42);
    EXPECT_EQ(made[0]->lifetime, -1) << "no life: it stays";
    EXPECT_EQ(made[1]->lifetime, 5000);
    // A life of 0 is stored as -1. If it were taken as already over, the first event would be gone
    // after these updates.
    for (int i = 0; i < 5; ++i)
        window->update();
    EXPECT_EQ(EventsOf(group).size(), 2u) << "the lifeless event is no transient one";

    EventCooldownKey key{};
    ASSERT_TRUE(ai->createdEvents.CanFire(key, 5000, 100));
    Run("ai.DelCreatedEvt();");
    // The opposite of the networked case, where the same call leaves the list as it is.
    EXPECT_EQ(ai->createdEvents.Size(), 0u) << "offline the brain forgets them itself";
}

TEST_F(BrainEvents, ReceivedNamesFiltersAndPendingEvents)
{
    NewAI4* ai = MakeBody("var got = \"\"; function EvtProc(e) { got = got + e.name + \";\"; }");
    ASSERT_NE(ai, nullptr);
    Run("ai.RecvEvts(\"Help\", \"Noise\");");
    EXPECT_TRUE(ai->filterOn);
    EXPECT_EQ(ai->receivedNames, (std::vector<std::string>{"Help", "Noise"}));
    EXPECT_TRUE(ai->PassesFilter("Noise"));
    EXPECT_FALSE(ai->PassesFilter("Other"));
    // Without names the list is emptied but the filter stays on, which is not the same as having
    // no filter.
    Run("ai.RecvEvts();");
    EXPECT_TRUE(ai->filterOn);
    EXPECT_TRUE(ai->receivedNames.empty());

    // This filter is kept in the event manager, apart from the received names above, and without
    // names it is simply cleared.
    Run("ai.EvtFilter(\"x\", \"y\");");
    EXPECT_EQ(ai->events.GetFilter(), (std::vector<std::string>{"x", "y"}));
    Run("ai.EvtFilter();");
    EXPECT_TRUE(ai->events.GetFilter().empty());

    // Posted with "newai" on, the script's EvtProc hears it.
    ai->filterOn = false;
    ai->data.newAI = 1;
    Run("ai.postevt(\"Wake\");");
    EXPECT_EQ(BrainText(ai, "got"), "Wake;");
    EXPECT_EQ(ai->eventInfo.name, "Wake");
    // With it off the event waits in the event manager, to be read once.
    ai->data.newAI = 0;
    // Asking for a waiting event uses it up: the first question gets 1, the second 0, the same as
    // for a name that was never posted.
    Run("ai.postevt(\"x\"); h1 = ai.HasEvent(\"x\"); h2 = ai.HasEvent(\"x\"); h3 = ai.HasEvent(\"none\");");
    EXPECT_EQ(Text("h1"), "1");
    EXPECT_EQ(Text("h2"), "0");
    EXPECT_EQ(Text("h3"), "0");
    hooks.Reset();
    Run("ai.GetEvent(\"x\");");
    ASSERT_EQ(hooks.boxes.size(), 1u);
    EXPECT_NE(hooks.boxes[0].find("ai GetEvent not implement yet!"), std::string::npos);
}

// A character that hears the brain's fight state.
class StateItem : public Item, public IAIEvent
{
    LUMO_SCRIPT_CLASS(StateItem, "StateItem", Item, Item)
    SCRIVO_MEMBER_TABLE(StateItem, Item)

public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (out && id == IAIEvent::kId)
        {
            *out = static_cast<IAIEvent*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    void AIOnFt(bool on) override { heard.push_back(on); }
    std::vector<bool> heard;
};
// The table is empty because the class adds nothing that scripts can reach beyond what Item has.
inline const script::MemberTable& StateItem::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<StateItem, Item>({});
    return t;
}

TEST_F(BrainEvents, ListenerMapScriptDeathAndFight)
{
    // Class registration lasts for the whole process, so it is done once even when the test is
    // repeated in the same run.
    static bool registered = false;
    if (!registered)
    {
        script::ScrivoObject::addClass("StateItem", new StateItem());
        registered = true;
    }
    NewAI4* ai = MakeBody("var died = 0; function OnDead(x) { died = died + 1; }",
                          "ms = new Item { name = \"MapScript\"; var sum = 0;"
                          "  function runfun(a, b) { sum = a + b; } };");
    ASSERT_NE(ai, nullptr);
    Run("who = new StateItem; plain = new Item; ai.AIEvtTo(who);");
    StateItem* who = Var<StateItem>("who");
    ASSERT_NE(who, nullptr);
    EXPECT_EQ(ai->stateListener, static_cast<IAIEvent*>(who));
    ai->SetStateFlag(true);
    EXPECT_EQ(who->heard, std::vector<bool>{true});
    // A value that is no item leaves the listener in place, while an item without the interface,
    // as below, clears it.
    Run("ai.AIEvtTo(5);");
    EXPECT_EQ(ai->stateListener, static_cast<IAIEvent*>(who)) << "not an item: kept";
    Run("ai.AIEvtTo(plain);");
    EXPECT_EQ(ai->stateListener, nullptr) << "an item without the listener";

    Item* mapScript = Var<Item>("band")->find("MapScript", 0);
    ASSERT_NE(mapScript, nullptr);
    Run("ai.MapFun(2, 3);");
    script::VREF sum = mapScript->getOwnVar("sum");
    ASSERT_TRUE(sum);
    EXPECT_EQ(sum->to_long(), 0) << "not thinking for itself";
    ai->data.selfThink = 1;
    Run("ai.MapFun(2, 3);");
    sum = mapScript->getOwnVar("sum");
    EXPECT_EQ(sum->to_long(), 5);

    AINpcInfo* npc = ai->EngineRecord();
    ASSERT_NE(npc, nullptr);
    // Set beforehand, so that COnDead is seen to clear it. The script's OnDead must run exactly
    // once.
    npc->attacking = true;
    Run("ai.COnDead();");
    EXPECT_FALSE(npc->attacking);
    EXPECT_TRUE(ai->dead);
    EXPECT_EQ(BrainText(ai, "died"), "1");

    // Switched on ahead of the calls for the log line that is looked for after them.
    AISwitches().DebugPlan = true;
    hooks.Reset();
    Run("ai.SetHasFight(0);");
    EXPECT_EQ(ai->data.hasFightEvent, 0);
    Run("ai.SetHasFight(-2);");
    EXPECT_EQ(ai->data.hasFightEvent, 1) << "any value but 0";
    EXPECT_TRUE(hooks.Logged("脚本设置 m_bHasFightEvent = true"));
    // Drops the script's references to the two items before the test ends.
    Run("who = null; plain = null;");
}

// Calls with too few arguments must answer ERR and change nothing: no event item appears and the
// fight flag stays 0.
TEST_F(BrainEvents, ShortCallsAreErrors)
{
    NewAI4* ai = MakeBody();
    ASSERT_NE(ai, nullptr);
    ai->data.selfThink = 1;
    AISwitches().HasNet = false;
    Item* group = Var<Item>("band");
    for (const char* name :
         {"AddAIEvt", "SvScript", "postevt", "GetEvent", "HasEvent", "AIEvtTo", "SetHasFight"})
        EXPECT_EQ(Call(ai, name).state(), script::CFUNRESULT::ERR) << name;
    // The name and four numbers make five arguments, one short of the six that the AddAIEvt calls
    // above pass; the life is missing.
    script::ARGS five("noise");
    for (int i = 0; i < 4; ++i)
        five.add(1.0);
    EXPECT_EQ(Call(ai, "AddAIEvt", five).state(), script::CFUNRESULT::ERR);
    EXPECT_TRUE(EventsOf(group).empty());
    EXPECT_EQ(ai->data.hasFightEvent, 0);
}
} // namespace
