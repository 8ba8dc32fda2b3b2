// The timeline: entries reported when the elapsed time reaches the first
// and passes the later ones, the end in the update of the last, a single
// entry that runs and ends, entries added while it runs, restarts; and the
// "TimeLine" item running its texts by the tree's fake clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eventtimeline.h"
#include "gameevents.h"
#include "timelinecmd.h"

namespace
{
// Keeps the payloads reported and "end".
class Recorder : public ITimeLineEventListener<std::string>
{
public:
    // The payload is stored before the hook runs, so a hook that restarts the timeline still
    // leaves its own event in the list. An empty hook is skipped.
    void OnTimeEvent(const std::string& p) override
    {
        seen.push_back(p);
        if (onEvent)
            onEvent(p);
    }
    void OnTimeEnd() override { seen.push_back("end"); }
    std::vector<std::string> seen;
    std::function<void(const std::string&)> onEvent;
};

using Seen = std::vector<std::string>;

std::string Log(Item* i)
{
    script::VREF v = i->getOwnVar("log");
    return v ? std::string(v->to_string()) : "<none>";
}
} // namespace

TEST(EventTimeLine, EntriesAreReportedInTimeOrderAndTheEndWithTheLast)
{
    // Steps are increments, not absolute times, and after[i] is the whole list seen once step i is
    // done, so both lists need the same length. In the first case the sums are 0, 500, 501, 1000,
    // 1001 and 6001: B at 500 is absent at 500 and present at 501, while a first entry already
    // runs when its time is reached, as A at 50 does after 49 + 1.
    const struct
    {
        const char* name;
        std::vector<std::pair<int, std::string>> entries;
        std::vector<int> steps;
        std::vector<Seen> after;
    } cases[] = {
        {"three entries, one by one",
         {{0, "A"}, {500, "B"}, {1000, "C"}},
         {0, 500, 1, 499, 1, 5000},
         {{"A"}, {"A"}, {"A", "B"}, {"A", "B"}, {"A", "B", "C", "end"}, {"A", "B", "C", "end"}}},
        {"a jump past several",
         {{100, "B"}, {0, "A"}, {300, "C"}},
         {0, 2000},
         {{"A"}, {"A", "B", "C", "end"}}},
        {"the first waits for its time", {{50, "A"}, {60, "B"}}, {49, 1, 11}, {{}, {"A"}, {"A", "B", "end"}}},
        {"a single entry runs and ends", {{0, "A"}}, {0, 100}, {{"A", "end"}, {"A", "end"}}},
        {"a single later entry", {{200, "A"}}, {199, 1}, {{}, {"A", "end"}}},
        {"no entries never end", {}, {0, 100000}, {{}, {}}},
        {"a repeated time replaces", {{0, "X"}, {10, "B"}, {0, "A"}}, {20}, {{"A", "B", "end"}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EventTimeLine<std::string> t;
        Recorder r;
        t.SetListener(&r);
        for (const auto& [time, payload] : c.entries)
            t.Add(time, payload);
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            t.Update(c.steps[i]);
            EXPECT_EQ(r.seen, c.after[i]) << "after step " << i;
        }
    }
}

TEST(EventTimeLine, AnEntryAddedBeforeTheCurrentPositionRunsAtTheNextUpdate)
{
    EventTimeLine<std::string> t;
    Recorder r;
    t.SetListener(&r);
    t.Add(0, "A");
    t.Add(100, "B");
    t.Add(1000, "C");
    t.Update(0);
    t.Update(200);
    ASSERT_EQ(r.seen, (Seen{"A", "B"}));
    // Elapsed is 200 here, so both times are already behind it, one on each side of B at 100. C is
    // still pending, which keeps the timeline from having ended.
    t.Add(50, "early");
    t.Add(150, "late");
    // Elapsed becomes 201: both late additions come out in time order, and B is not reported
    // again.
    t.Update(1);
    EXPECT_EQ(r.seen, (Seen{"A", "B", "early", "late"}));
    t.Update(1000);
    EXPECT_EQ(r.seen, (Seen{"A", "B", "early", "late", "C", "end"}));
    EXPECT_TRUE(t.IsAtEnd());
}

TEST(EventTimeLine, RestartRunsEverythingAgainAlsoFromInsideAReport)
{
    EventTimeLine<std::string> t;
    Recorder r;
    t.SetListener(&r);
    t.Add(0, "A");
    t.Add(10, "B");
    t.Update(0);
    t.Update(20);
    ASSERT_TRUE(t.IsAtEnd());
    t.Restart();
    EXPECT_FALSE(t.IsAtEnd());
    EXPECT_EQ(t.get_Elapsed(), 0);
    t.Update(0);
    // Elapsed counts from zero again, so 11 is just past B at 10.
    t.Update(11);
    EXPECT_EQ(r.seen, (Seen{"A", "B", "end", "A", "B", "end"}));

    // A report that restarts ends its update; the next one starts over.
    r.seen.clear();
    t.Restart();
    // Lets the hook restart only once; without it each report of A would restart the run and B
    // would never be reached.
    bool restarted = false;
    r.onEvent = [&](const std::string& p)
    {
        if (p == "A" && !restarted)
        {
            restarted = true;
            t.Restart();
        }
    };
    // 50 is past both entries, yet the restart inside A's report keeps B and the end out of this
    // update.
    t.Update(50);
    EXPECT_EQ(r.seen, (Seen{"A"}));
    t.Update(50);
    EXPECT_EQ(r.seen, (Seen{"A", "A", "B", "end"}));
}

namespace
{
class TimeLineItem : public gameevents::Tree
{
protected:
    TimelineCmd* NewTimeline(const char* setup)
    {
        auto* t = Add(new TimelineCmd());
        // OnEnd appends 'E', so the end shows up in the same log as the texts and its order can be
        // checked.
        t->lml("var log = ''; void OnEnd() { log = log + 'E'; }");
        t->lml(setup);
        return t;
    }
    void Step(int ms)
    {
        // The clock moves first, so the frame that follows already sees the new time.
        harness->advance(ms);
        Frame();
    }
};
} // namespace

TEST_F(TimeLineItem, TextsRunInTheItemByItsClockAndOnEndFollowsTheLast)
{
    TimelineCmd* t = NewTimeline("setcmd(0, \"log = log + 'A';\", 500, \"log = log + 'B';\", 1000, "
                                 "\"log = log + 'C';\", 2000);");
    // The unpaired last argument is ignored.
    EXPECT_EQ(t->get_TimeLine().get_Entries().size(), 3u);
    Frame();
    EXPECT_EQ(Log(t), "A");
    Step(500);
    EXPECT_EQ(Log(t), "A");
    Step(1);
    EXPECT_EQ(Log(t), "AB");
    Step(499);
    EXPECT_EQ(Log(t), "AB");
    // At 1001 ms C and the end arrive in one frame; the unpaired 2000 does not delay the end.
    Step(1);
    EXPECT_EQ(Log(t), "ABCE");
    Step(5000);
    EXPECT_EQ(Log(t), "ABCE");

    t->lml("restart();");
    // 16 ms after the restart only the entry at 0 is due, the next being at 500.
    Step(16);
    EXPECT_EQ(Log(t), "ABCEA");
    Step(3000);
    EXPECT_EQ(Log(t), "ABCEABCE");
}

TEST_F(TimeLineItem, ASingleTextRunsAndEndsAndNoTextsNeverEnd)
{
    TimelineCmd* one = NewTimeline("setcmd(0, \"log = log + '1';\");");
    TimelineCmd* none = NewTimeline("");
    Frame();
    Step(100);
    EXPECT_EQ(Log(one), "1E");
    EXPECT_EQ(Log(none), "");
    Step(100000);
    EXPECT_EQ(Log(none), "");
}

TEST_F(TimeLineItem, ATextThatDeletesTheItemEndsItsRun)
{
    TimelineCmd* t = NewTimeline("setcmd(0, \"log = log + 'A'; del();\", 10, \"log = log + 'B';\");");
    // The item deletes itself during the run, and this reference is held so that its state can
    // still be read afterwards.
    script::VREFT<TimelineCmd> hold(t);
    Frame();
    // 100 ms is well past the second text at 10, so a run that continued after the deletion would
    // reach it.
    Step(100);
    EXPECT_TRUE(t->isDestroyed());
}
