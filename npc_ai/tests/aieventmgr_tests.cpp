// The brain's list of pending AI events: one live slot per source and
// name, slots freed in place and the first free one reused, taking and the
// three ways of settling, the name list; and the script view of an event
// record read through gml.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "event/aieventmgr.h"
#include "event/scriptaievt.h"
#include "item.h"
#include "scriptvalue.h"

namespace
{
AIEventInfo named(const char* name, float radius = 0.0f)
{
    AIEventInfo e;
    e.name = name;
    e.radius = radius;
    return e;
}

// Stand-ins for the objects that raise events; only their addresses count.
int sourceA = 0, sourceB = 0;

TEST(AIEventMgr, StartsWithOneFreeSlotAndRefusesNullsAndRepeats)
{
    AIEventMgr m;
    EXPECT_EQ(m.GetSlotCount(), 1);
    EXPECT_FALSE(m.HasEvent());
    EXPECT_EQ(m.GetEvent(0), nullptr);
    const AIEventInfo noise = named("noise");
    EXPECT_FALSE(m.AddEvent(nullptr, &sourceA, 0));
    EXPECT_FALSE(m.AddEvent(&noise, nullptr, 0));
    EXPECT_EQ(m.GetLiveCount(), 0);
    EXPECT_TRUE(m.AddEvent(&noise, &sourceA, 7));
    EXPECT_FALSE(m.AddEvent(&noise, &sourceA, 8)); // the same source and name
    EXPECT_TRUE(m.AddEvent(&noise, &sourceB, 9));  // another source
    const AIEventInfo call = named("call");
    EXPECT_TRUE(m.AddEvent(&call, &sourceA, 10)); // another name
    EXPECT_EQ(m.GetSlotCount(), 3);
    EXPECT_EQ(m.GetLiveCount(), 3);
    ASSERT_NE(m.GetEvent(0), nullptr);
    EXPECT_EQ(m.GetEvent(0)->value, 7);
    EXPECT_EQ(m.GetEvent(0)->source, &sourceA);
    EXPECT_EQ(m.GetEvent(3), nullptr);
    EXPECT_EQ(m.GetEvent(-1), nullptr);
    // Names are compared byte by byte: a case difference is another name.
    const AIEventInfo upper = named("Noise");
    EXPECT_TRUE(m.AddEvent(&upper, &sourceA, 0));
}

TEST(AIEventMgr, FreedSlotsAreReusedFirstAndTheListNeverShrinks)
{
    AIEventMgr m;
    const AIEventInfo a = named("a"), b = named("b"), c = named("c");
    ASSERT_TRUE(m.AddEvent(&a, &sourceA, 1));
    ASSERT_TRUE(m.AddEvent(&b, &sourceA, 2));
    ASSERT_TRUE(m.AddEvent(&c, &sourceA, 3));
    m.RemoveEvent(&b, &sourceA);
    EXPECT_EQ(m.GetSlotCount(), 3);
    EXPECT_EQ(m.GetEvent(1), nullptr);
    EXPECT_EQ(m.GetNameList(), "a,c");
    // After a full settle the same event goes into the first slot again.
    m.Settle(2);
    EXPECT_FALSE(m.HasEvent());
    EXPECT_EQ(m.GetNameList(), "");
    ASSERT_TRUE(m.AddEvent(&c, &sourceA, 4));
    ASSERT_NE(m.GetEvent(0), nullptr);
    EXPECT_EQ(m.GetEvent(0)->info.name, "c");
    EXPECT_EQ(m.GetSlotCount(), 3);
    // A free last slot adds no separator.
    ASSERT_TRUE(m.AddEvent(&a, &sourceA, 5));
    m.RemoveEvent(&a, &sourceA);
    EXPECT_EQ(m.GetNameList(), "c");
}

TEST(AIEventMgr, RemovalsBySourceNameAndBothTouchOnlyLiveMatches)
{
    const AIEventInfo a = named("a"), b = named("b");
    struct Case
    {
        const char* what;
        std::function<void(AIEventMgr&)> remove;
        const char* left;
    } cases[] = {
        {"event", [&](AIEventMgr& m) { m.RemoveEvent(&a, &sourceA); }, "b,a"},
        {"event of a null source", [&](AIEventMgr& m) { m.RemoveEvent(&a, nullptr); }, "a,b,a"},
        {"null event", [&](AIEventMgr& m) { m.RemoveEvent(nullptr, &sourceA); }, "a,b,a"},
        {"by source", [](AIEventMgr& m) { m.RemoveBySource(&sourceA); }, "a"},
        {"by null source", [](AIEventMgr& m) { m.RemoveBySource(nullptr); }, "a,b,a"},
        {"by name", [](AIEventMgr& m) { m.RemoveByName("a"); }, "b"},
        {"by unknown name", [](AIEventMgr& m) { m.RemoveByName("z"); }, "a,b,a"},
    };
    for (const Case& c : cases)
    {
        AIEventMgr m;
        ASSERT_TRUE(m.AddEvent(&a, &sourceA, 0));
        ASSERT_TRUE(m.AddEvent(&b, &sourceA, 0));
        ASSERT_TRUE(m.AddEvent(&a, &sourceB, 0));
        c.remove(m);
        EXPECT_EQ(m.GetNameList(), c.left) << c.what;
        int live = 0;
        for (int i = 0; i < m.GetSlotCount(); ++i)
            live += m.GetEvent(i) != nullptr;
        EXPECT_EQ(m.GetLiveCount(), live) << c.what;
        EXPECT_EQ(m.HasEvent(), live > 0) << c.what;
    }
    AIEventMgr m;
    ASSERT_TRUE(m.AddEvent(&a, &sourceA, 0));
    ASSERT_TRUE(m.AddEvent(&a, &sourceB, 0));
    m.RemoveEvent(&a, &sourceB);
    EXPECT_EQ(m.GetLiveCount(), 1);
    ASSERT_NE(m.GetEvent(0), nullptr);
    EXPECT_EQ(m.GetEvent(0)->source, &sourceA);
    // Removing again changes nothing (the count stays right).
    m.RemoveEvent(&a, &sourceB);
    EXPECT_EQ(m.GetLiveCount(), 1);
}

TEST(AIEventMgr, TakenSlotsStayLiveUntilSettled)
{
    const AIEventInfo a = named("a"), b = named("b");
    struct Case
    {
        int mode;
        const char* left;
        bool takenAfter;
    } cases[] = {{0, "a,b,a", false}, {1, "b,a", false}, {2, "", false}};
    for (const Case& c : cases)
    {
        AIEventMgr m;
        ASSERT_TRUE(m.AddEvent(&a, &sourceA, 0));
        ASSERT_TRUE(m.AddEvent(&b, &sourceA, 0));
        ASSERT_TRUE(m.AddEvent(&a, &sourceB, 0));
        EXPECT_EQ(m.TakeEvent("z"), nullptr);
        AIEventMgr::EventEntry* first = m.TakeEvent("a");
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first, m.GetEvent(0));
        EXPECT_TRUE(first->taken);
        // A taken slot is still seen, and taken again first.
        EXPECT_EQ(m.TakeEvent("a"), first);
        EXPECT_TRUE(m.HasEvent());
        EXPECT_EQ(m.GetNameList(), "a,b,a");
        m.Settle(c.mode);
        EXPECT_EQ(m.GetNameList(), c.left) << c.mode;
        if (AIEventMgr::EventEntry* e = m.GetEvent(0))
        {
            EXPECT_EQ(e->taken, c.takenAfter) << c.mode;
        }
    }
    // ClearUnless clears only without the flag.
    AIEventMgr m;
    ASSERT_TRUE(m.AddEvent(&a, &sourceA, 0));
    m.ClearUnless(true);
    EXPECT_TRUE(m.HasEvent());
    m.ClearUnless(false);
    EXPECT_FALSE(m.HasEvent());
    EXPECT_EQ(m.GetLiveCount(), 0);
}

TEST(AIEventMgr, TheFilterIsReplacedWhole)
{
    AIEventMgr m;
    m.SetFilter({"a", "b"});
    m.SetFilter({"c"});
    EXPECT_EQ(m.GetFilter(), std::vector<std::string>{"c"});
}

TEST(ScriptAIEvt, ScriptsReadTheRecordItIsPointedAt)
{
    script::VREFT<ScriptAIEvt> view(new ScriptAIEvt());
    AIEventInfo e = named("help", 4.5f);
    e.pos[0] = 1.25f;
    e.pos[1] = -2.0f;
    e.pos[2] = 3.5f;
    e.area = 120;
    view->info = &e;
    // Read from gml in an item that holds the view in a variable.
    script::VREFT<Item> runner(new Item());
    runner->setVar("evt", view.get());
    auto read = [&](const char* expr) { return runner->scripttxt(expr, "evt.gml"); };
    EXPECT_EQ(std::string(read("return evt.name;")->to_string()), "help");
    EXPECT_DOUBLE_EQ(read("return evt.radius;")->to_double(), 4.5);
    EXPECT_DOUBLE_EQ(read("return evt.posx;")->to_double(), 1.25);
    EXPECT_DOUBLE_EQ(read("return evt.posy;")->to_double(), -2.0);
    EXPECT_DOUBLE_EQ(read("return evt.posz;")->to_double(), 3.5);
    EXPECT_EQ(read("return evt.area;")->to_long(), 120);
    // It follows the record.
    e.name = "other";
    EXPECT_EQ(std::string(read("return evt.name;")->to_string()), "other");
    // Any other read is an error.
    EXPECT_TRUE(view->script_getvalue(script::ScrivoObject::hascord("pos")).isError());
    EXPECT_TRUE(view->script_getvalue(script::ScrivoObject::hascord("target")).isError());
    view->info = nullptr;
    EXPECT_TRUE(view->script_getvalue(script::ScrivoObject::hascord("name")).isError());
}
} // namespace
