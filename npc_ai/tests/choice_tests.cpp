// The brain's plan choice from its AI script: weighted and ranged choice
// with the repeat limit, random sequences and script texts, the intent
// queue and the short memory on the brain's clock.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "brainscript.h"
#include "npcrand.h"

namespace
{
// Choices are tested against a predicted draw: a test seeds the generator, takes a number itself,
// seeds again with the same value and then calls the method, which meets the same number. Nothing
// else may draw between the second seeding and the call, or the prediction is off.
class Choice : public BrainScript
{
protected:
    // The AI script: each function hands its arguments to one method.
    static constexpr const char* kScript = "var runs = 0;"
                                           "function Pick2(a, b, c, d) { return ProbRet(a, b, c, d); }"
                                           "function PickMax(a, b) { return ProbRetMax(a, b); }"
                                           "function Range(v, a, b, p) { return RangeRet(v, a, b, p); }"
                                           "function Counted(x) { runs = runs + 1; return x; }";

    // The script name ends up in the usage messages of mem and hasmem, which the memory test
    // compares as whole texts. Null comes back when no brain could be made.
    NewAI4* Ready()
    {
        NewAI4* ai = MakeBrain(kScript);
        if (ai)
            ai->scriptName = "guard.gml";
        return ai;
    }
    // The plan asked last and how often in a row, as the decision loop
    // leaves them after starting the plan count times.
    void Asked(NewAI4* ai, int plan, int count)
    {
        ai->methods.DefineFromList(plan, "plan", {"UseAct"}, &ai->config);
        // Zeroing the running plan makes the first StartPlan count as a new plan, so repeatCount
        // starts over. Without it, asking plan 5 once after having asked it twice would go on
        // counting from 2, and the check of the count below would fail.
        ai->data.behavId = 0;
        for (int i = 0; i < count; ++i)
            ai->StartPlan(plan);
        ASSERT_EQ(ai->data.behavId, plan);
        ASSERT_EQ(ai->repeatCount, count);
    }
};

TEST_F(Choice, WeightedChoiceAnswersTheFirstPlanWhenNothingCanBeDrawn)
{
    ASSERT_NE(Ready(), nullptr);
    struct Row
    {
        // ProbRet takes pairs of weight and plan. For ProbRetMax the second number is a code, ten
        // times the plan plus its repeat limit, so 52 is plan 5 with limit 2 and 73 is plan 7 with
        // limit 3.
        const char* call;
        long want;
    } rows[] = {
        {"ai.ProbRet(0, 5, 0, 7)", 5},     // no weight above 0
        {"ai.ProbRet(-3, 5, 2, 7)", 5},    // a sum of -1
        {"ai.ProbRet()", -1},              // nothing to choose from
        {"ai.ProbRet(100, 5)", 5},         // one pair
        {"ai.ProbRet(0, 5, 0, 7, 99)", 5}, // the trailing argument is ignored
        {"ai.ProbRetMax(100, 52)", 5},     // plan 52 / 10
        {"ai.ProbRetMax(0, 52, 0, 73)", 5},
        {"ai.ProbRetMax()", -1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(EvalLong(r.call), r.want) << r.call;
    EXPECT_EQ(hooks.boxes, (std::vector<std::string>{"ai ProbRet invalid param num!"}))
        << "only the odd count is told";
}

TEST_F(Choice, DrawsUpToTheFirstWeightChooseTheFirstPlan)
{
    ASSERT_NE(Ready(), nullptr);
    // With weights 30 and 70 the draw is rand() mod 100: draws 0 to 30
    // (31 of the 100 values) choose the first plan.
    int firsts = 0;
    // With 31 of 100 draws going to plan 5, about 93 of the 300 seeds are expected to choose it;
    // the bounds of 60 and 130 leave room for the generator's exact numbers.
    for (uint32_t seed = 1; seed <= 300; ++seed)
    {
        npcmind::SeedRandom(seed);
        const int draw = npcmind::Random() % 100;
        npcmind::SeedRandom(seed);
        const long got = EvalLong("ai.Pick2(30, 5, 70, 7)");
        EXPECT_EQ(got, draw <= 30 ? 5 : 7) << "draw " << draw;
        firsts += got == 5;
    }
    EXPECT_GT(firsts, 60);
    EXPECT_LT(firsts, 130);
    // Weights far beyond 32 bits still add up.
    npcmind::SeedRandom(5);
    // The weights add up to 8000000000, which 32 bits cannot hold. Modulo that sum the draw is the
    // random number itself, and that is below 4000000000, so the first plan comes out.
    EXPECT_EQ(EvalLong("ai.ProbRet(4000000000, 5, 4000000000, 7)"), 5) << "rand() is below the first weight";
}

TEST_F(Choice, EveryWayInDrawsTheSamePlan)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    // Numbers written in the call, numbers in variables, texts and reals
    // from gml, and a C++ caller's argument list: one draw, one answer.
    struct Way
    {
        const char* call; // null: the C++ caller
        const char* method;
    } ways[] = {
        {"ai.ProbRet(30, 5, 70, 7)", "ProbRet"},
        {"ai.Pick2(30, 5, 70, 7)", "ProbRet"},
        {"ai.ProbRet(\"30\", \"5\", 70.0, 7)", "ProbRet"},
        {nullptr, "ProbRet"},
        {"ai.ProbRetMax(30, 52, 70, 73)", "ProbRetMax"},
        {"ai.ProbRetMax(\"30\", 52.0, 70, \"73\")", "ProbRetMax"},
        {nullptr, "ProbRetMax"},
    };
    for (const Way& w : ways)
        for (uint32_t seed = 1; seed <= 60; ++seed)
        {
            npcmind::SeedRandom(seed);
            // One expectation serves both methods, since 52 / 10 is 5, 73 / 10 is 7 and the
            // weights are the same.
            const long want = npcmind::Random() % 100 <= 30 ? 5 : 7;
            npcmind::SeedRandom(seed);
            long got = -100;
            if (w.call)
                got = EvalLong(w.call);
            else
            {
                const bool max = std::string(w.method) == "ProbRetMax";
                script::ARGS args;
                for (long v : {30L, max ? 52L : 5L, 70L, max ? 73L : 7L})
                    args.add(v);
                script::CFUNRESULT r =
                    ai->script_callfunc(script::ScrivoObject::hascord(w.method, -1), args, nullptr);
                ASSERT_TRUE(r.IsCall() && r.value()) << w.method;
                got = r.value()->to_long();
            }
            EXPECT_EQ(got, want) << (w.call ? w.call : w.method) << " seed " << seed;
        }
    // Short calls from C++ answer -1 with nothing drawn, as from scripts.
    npcmind::SeedRandom(9);
    script::ARGS one(5L);
    script::CFUNRESULT r = ai->script_callfunc(script::ScrivoObject::hascord("ProbRet", -1), one, nullptr);
    ASSERT_TRUE(r.IsCall() && r.value());
    EXPECT_EQ(r.value()->to_long(), -1);
    EXPECT_EQ(hooks.boxes, (std::vector<std::string>{"ai ProbRet invalid param num!"}));
    // The number drawn after the refused call has to equal the first one of seed 9; had the call
    // drawn, this would be the second.
    const int after = npcmind::Random();
    npcmind::SeedRandom(9);
    EXPECT_EQ(after, npcmind::Random()) << "nothing drawn";
}

TEST_F(Choice, APlanAtItsRepeatLimitIsLeftOutWithALogLine)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    // Limit 2 for plan 5, then two starts in a row: the plan is at its limit and takes no share of
    // the draw, so plan 7 comes for each of the 40 seeds. With the single pair (100, 5) nothing is
    // left to draw from, and the first plan is the answer all the same.
    Run("ai.SeqMaxCnt(5, 2);");
    ASSERT_EQ(ai->repeatLimits.at(5), 2);
    Asked(ai, 5, 2);
    ixprobe::getInstance()->clearPrintText();
    for (uint32_t seed = 1; seed <= 40; ++seed)
    {
        npcmind::SeedRandom(seed);
        EXPECT_EQ(EvalLong("ai.Pick2(50, 5, 50, 7)"), 7);
    }
    EXPECT_NE(Printed().find("AILOG 5已经连续返回2次，此次将会被忽略"), std::string::npos) << Printed();
    EXPECT_EQ(EvalLong("ai.ProbRet(100, 5)"), 5) << "the fallback ignores the exclusion";

    // Below the limit both plans come.
    Asked(ai, 5, 1);
    std::set<long> seen;
    for (uint32_t seed = 1; seed <= 40; ++seed)
    {
        npcmind::SeedRandom(seed);
        seen.insert(EvalLong("ai.Pick2(50, 5, 50, 7)"));
    }
    EXPECT_EQ(seen, (std::set<long>{5, 7}));

    // A short call changes no limit.
    EXPECT_EQ(Eval("ai.SeqMaxCnt(5)"), "<none>");
    EXPECT_EQ(ai->repeatLimits.at(5), 2);
}

TEST_F(Choice, ProbRetMaxTakesTheLimitFromTheCode)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    // No SeqMaxCnt is needed before this, as the last digit of the code is the limit. Plan 5 has
    // run twice, so 52 excludes it, while 53 further down does not, even with a limit of 1 in the
    // SeqMaxCnt table.
    Asked(ai, 5, 2);
    ixprobe::getInstance()->clearPrintText();
    EXPECT_EQ(EvalLong("ai.PickMax(100, 52)"), 5) << "excluded, but the fallback";
    EXPECT_NE(Printed().find("AILOG 5已经连续返回2次"), std::string::npos);
    for (uint32_t seed = 1; seed <= 20; ++seed)
    {
        npcmind::SeedRandom(seed);
        EXPECT_EQ(EvalLong("ai.ProbRetMax(50, 52, 50, 73)"), 7);
    }
    // A limit of 3 is not reached yet; the table of "SeqMaxCnt" plays no part.
    Run("ai.SeqMaxCnt(5, 1);");
    std::set<long> seen;
    for (uint32_t seed = 1; seed <= 40; ++seed)
    {
        npcmind::SeedRandom(seed);
        seen.insert(EvalLong("ai.ProbRetMax(50, 53, 50, 73)"));
    }
    EXPECT_EQ(seen, (std::set<long>{5, 7}));

    hooks.Reset();
    AISwitches().DebugPlan = true;
    // Code 3 divides to plan 0 with limit 3. It holds the whole weight, 100 of 100, so it is drawn
    // whatever the number, and the box reports the code without keeping it out of the choice.
    EXPECT_EQ(EvalLong("ai.ProbRetMax(100, 3, 0, 52)"), 0) << "plan 0 still takes part";
    EXPECT_EQ(hooks.boxes, (std::vector<std::string>{"ProbRetMax invlid param, planid should>10"}));
    hooks.Reset();
    EXPECT_EQ(EvalLong("ai.ProbRetMax(100, 52, 7)"), 5);
    EXPECT_EQ(hooks.boxes, (std::vector<std::string>{"ai ProbRet invalid param num"}));
}

TEST_F(Choice, RangedChoiceTakesTheFirstRangeClosedBelow)
{
    ASSERT_NE(Ready(), nullptr);
    struct Row
    {
        // First the value, then triples of two bounds and a plan; the lower bound belongs to the
        // range, the upper does not. So 10 misses [0, 10) but hits the range written as 20, 10.
        // The -0.5 has to be compared as a real: cut to 0 it would fall into [0, 1) and give 4
        // instead of 6.
        const char* call;
        long want;
    } rows[] = {
        {"ai.Range(5, 0, 10, 3)", 3},
        {"ai.Range(10, 0, 10, 3)", 3}, // outside [0, 10): the first plan
        {"ai.Range(5, 10, 0, 3)", 3},  // bounds in either order
        {"ai.RangeRet(15, 0, 10, 3, 10, 20, 4)", 4},
        {"ai.RangeRet(10, 0, 10, 3, 20, 10, 4)", 4},
        {"ai.RangeRet(25, 0, 10, 3, 10, 20, 4)", 3},
        {"ai.RangeRet(-0.5, -1, 0, 6, 0, 1, 4)", 6},
        {"ai.RangeRet(15, 0, 10, 3, 10, 20)", 3}, // the incomplete triple is left out
    };
    for (const Row& r : rows)
        EXPECT_EQ(EvalLong(r.call), r.want) << r.call;
    EXPECT_EQ(hooks.boxes, (std::vector<std::string>{"ai RangeRet invalid param num!"}));
    hooks.Reset();
    EXPECT_EQ(Eval("ai.RangeRet(5, 0, 10)"), "<none>") << "no complete range: an error";
    EXPECT_EQ(hooks.boxes, (std::vector<std::string>{"ai RangeRet invalid param num!"}));
}

TEST_F(Choice, SelRandPicksADefinedSequence)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    for (int id : {3, 5, 9})
        ASSERT_TRUE(ai->methods.DefineFromList(id, "s", {"UseAct"}, &ai->config));
    const long known[] = {3, 5, 9};
    for (uint32_t seed = 1; seed <= 20; ++seed)
    {
        npcmind::SeedRandom(seed);
        // The draw picks among the defined sequences of the range in ascending order, not among
        // all its numbers: with 3, 5 and 9 inside [0, 10) the index is the random number modulo 3.
        const int index = npcmind::Random() % 3;
        npcmind::SeedRandom(seed);
        EXPECT_EQ(EvalLong("ai.SelRand(0, 10)"), known[index]);
    }
    EXPECT_EQ(EvalLong("ai.SelRand(5, 6)"), 5);
    EXPECT_EQ(EvalLong("ai.SelRand(6, 9)"), -1) << "9 is beyond the range";
    // Bounds are not swapped here as they are in RangeRet: going from 9 up to 3 there is nothing
    // to pick, hence -1.
    EXPECT_EQ(EvalLong("ai.SelRand(9, 3)"), -1);
    npcmind::SeedRandom(1);
    const int index = npcmind::Random() % 3;
    npcmind::SeedRandom(1);
    EXPECT_EQ(EvalLong("ai.SelRand(-2000000000, 2000000000)"), known[index]) << "a range of any width";
    EXPECT_EQ(Eval("ai.SelRand(0)"), "<none>") << "an error";
}

TEST_F(Choice, RandomRunRunsTextsOfTheList)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    for (uint32_t seed = 1; seed <= 10; ++seed)
    {
        npcmind::SeedRandom(seed);
        const int index = npcmind::Random() % 3;
        npcmind::SeedRandom(seed);
        // With 0 as the second argument a single text runs and its value is the answer; the text
        // at index returns index + 1. Counted is a function of the brain, so the texts have to run
        // there.
        EXPECT_EQ(EvalLong("ai.randomrun([\"return Counted(1);\", \"return Counted(2);\", \"return "
                           "Counted(3);\"], 0)"),
                  index + 1);
    }
    EXPECT_EQ(ai->getOwnVar("runs")->to_long(), 10) << "one text each time, run in the brain";

    // Until positive: the list is shuffled in place and run from the first.
    Run("ai.runs = 0; list = [\"return Counted(0);\", \"return Counted(0);\", \"return Counted(5);\"];");
    EXPECT_EQ(EvalLong("ai.randomrun(list, 1)"), 5);
    const long runs = ai->getOwnVar("runs")->to_long();
    EXPECT_GE(runs, 1);
    EXPECT_LE(runs, 3);
    // Running stops at the first positive value, so after the shuffle the text with the 5 stands
    // at place runs - 1: if it came second, runs is 2 and the text is list[1].
    EXPECT_EQ(Eval("list[ai.runs - 1]").find("Counted(5)") != std::string::npos, true)
        << "the last run was the 5";
    std::multiset<std::string> texts;
    for (int i = 0; i < 3; ++i)
        texts.insert(Eval("list[" + std::to_string(i) + "]"));
    EXPECT_EQ(texts.count("return Counted(0);"), 2u) << "a permutation of the list";
    EXPECT_EQ(texts.count("return Counted(5);"), 1u);

    Run("ai.runs = 0;");
    EXPECT_EQ(EvalLong("ai.randomrun([\"return Counted(0);\", \"return Counted(-2);\"], 1)"), 0);
    EXPECT_EQ(ai->getOwnVar("runs")->to_long(), 2) << "nothing positive: every text ran";
    Run("r = 77; r = ai.randomrun([], 1);");
    EXPECT_EQ(Text("r"), "<none>") << "an empty list runs nothing";

    struct Bad
    {
        const char* call;
    } bad[] = {
        {"ai.randomrun([], 0)"}, {"ai.randomrun(\"return 1;\", 0)"}, {"ai.randomrun([\"return 1;\"])"}};
    for (const Bad& b : bad)
        EXPECT_EQ(Eval(b.call), "<none>") << b.call;
}

TEST_F(Choice, TheIntentQueueReusesFreeSlots)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    struct Step
    {
        // The rows share one queue and depend on this order. ClearIntent frees entries whose
        // priority is at most its argument: 0 frees b and leaves a, which has 1. A freed slot
        // stays in the queue with an empty name and priority 0, which is how it can win over -3 in
        // GetMaxIntent, and a later push fills it.
        const char* call;
        const char* want;
    } steps[] = {
        {"ai.PushIntent(\"a\", 1)", "1"},  {"ai.PushIntent(\"a\", 9)", "0"}, // already queued: unchanged
        {"ai.PushIntent(\"b\")", "1"},                                       // priority 0
        {"ai.HasIntent(\"b\")", "1"},      {"ai.HasIntent(\"c\")", "0"},
        {"ai.GetMaxIntent(0)", "a"},                                        // kept
        {"ai.GetMaxIntent(-1)", "a"},      {"ai.ClearIntent(0)", "<none>"}, // b becomes a free slot
        {"ai.HasIntent(\"b\")", "0"},      {"ai.GetMaxIntent(0)", "a"},
        {"ai.PushIntent(\"c\", -4)", "1"},                             // into b's slot
        {"ai.PushIntent(\"d\", 2)", "1"},  {"ai.GetMaxIntent()", "d"}, // and emptied
        {"ai.GetMaxIntent()", ""},         {"ai.PushIntent(\"x\", 1)", "1"},
        {"ai.PushIntent(\"y\", 1)", "1"},  {"ai.ClearIntent(1)", "<none>"}, // both free
        {"ai.PushIntent(\"n\", -3)", "1"}, {"ai.GetMaxIntent(1)", ""}, // the free slot (priority 0) beats -3
        {"ai.PushIntent(\"a\", 1)", "1"},  {"ai.ClearIntent(0)", "<none>"}, // a (priority 1) stays
        {"ai.GetMaxIntent(1)", "a"},
    };
    for (const Step& s : steps)
        EXPECT_EQ(Eval(s.call), s.want) << s.call;
    EXPECT_TRUE(ai->intents.empty());

    // A name behind a free slot is not seen: it can be queued twice.
    Run("ai.PushIntent(\"p\"); ai.PushIntent(\"q\"); ai.ClearIntent(0); ai.PushIntent(\"q\"); "
        "ai.PushIntent(\"q\");");
    // ClearIntent(0) freed both slots; the first push of q then took slot 0 and the second found
    // it there, so slot 1 is still free.
    ASSERT_EQ(ai->intents.size(), 2u);
    EXPECT_EQ(ai->intents[0].name, "q");
    EXPECT_EQ(ai->intents[1].name, "");
    Run("ai.ClearIntent();");
    EXPECT_TRUE(ai->intents.empty());
    EXPECT_EQ(Eval("ai.PushIntent()"), "<none>");
    EXPECT_EQ(Eval("ai.HasIntent()"), "<none>");
    EXPECT_TRUE(ai->intents.empty());
}

TEST_F(Choice, MemoriesLastUntilTheirTimeOnTheBrainsClock)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    // The second argument is in seconds and the end is inclusive: 3 is remembered for 2000 ms, so
    // it is still there after 1 + 1999 ms and gone 1 ms later. With 0 the memory lasts for the
    // current millisecond.
    Run("ai.mem(9, 0); ai.mem(3, 2);");
    EXPECT_EQ(EvalLong("ai.hasmem(9)"), 1) << "the same millisecond";
    Tick(1);
    EXPECT_EQ(EvalLong("ai.hasmem(9)"), 0);
    EXPECT_EQ(ai->memory.count(9), 0u) << "an expired memory is dropped";
    EXPECT_EQ(EvalLong("ai.hasmem(3)"), 1);
    Tick(1999);
    EXPECT_EQ(EvalLong("ai.hasmem(3)"), 1) << "exactly at its time";
    Tick(1);
    EXPECT_EQ(EvalLong("ai.hasmem(3)"), 0);
    EXPECT_EQ(EvalLong("ai.hasmem(4)"), 0);

    hooks.Reset();
    EXPECT_EQ(Eval("ai.mem(5)"), "<none>");
    EXPECT_EQ(Eval("ai.hasmem()"), "<none>");
    EXPECT_EQ(hooks.boxes,
              (std::vector<std::string>{"ai mem usage error, should be mem(id,tm)。  guard.gml",
                                        "ai hasmem usage error, should be hasmem(id)。  guard.gml"}));
    // Both earlier memories were removed by the hasmem calls that found them expired, and the mem
    // call without a time stored nothing.
    EXPECT_TRUE(ai->memory.empty());
}

} // namespace
