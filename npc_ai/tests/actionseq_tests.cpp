// Sequences and each brain's table of them: steps added and refused, tags,
// redefinition and clearing, and no step outliving its last holder.
#include <cstdio>
#include <gtest/gtest.h>

#include "aiswitches.h"
#include "behavior/aiactionseq.h"
#include "npchooks.h"
#include "npcmindstart.h"
#include "npctexts.h"
#include "scriptobject.h"
#include "scrivomembers.h"

namespace
{
// Switches DebugPlan on for a scope and puts the former value back, so a test that leaves early
// through an ASSERT does not change the switch for the tests after it.
struct DebugPlanOn
{
    DebugPlanOn() : old(AISwitches().DebugPlan) { AISwitches().DebugPlan = true; }
    ~DebugPlanOn() { AISwitches().DebugPlan = old; }
    bool old;
};

// Accepted texts are appended in call order; an unknown command and a null text both return false
// and leave the two steps in place.
TEST(ActionSeq, AddActionAppendsOrLeavesTheSequenceAlone)
{
    NpcHooks hooks;
    AI_ActionSeq seq;
    EXPECT_TRUE(seq.AddAction("DoAct,12;2000", nullptr));
    EXPECT_TRUE(seq.AddAction("MovPos,1,0,1", nullptr));
    EXPECT_FALSE(seq.AddAction("Walk,1", nullptr));
    EXPECT_FALSE(seq.AddAction(nullptr, nullptr));
    ASSERT_EQ(seq.steps.size(), 2u);
    EXPECT_EQ(seq.steps[0]->kind, AIAct_DoAct);
    EXPECT_EQ(seq.steps[1]->kind, AIAct_MovPos);
    // Without DebugPlan the refusal is not logged.
    EXPECT_FALSE(hooks.Logged("AddAction错误"));

    DebugPlanOn debug;
    // The argument differs from the "Walk,1" above, so the logged text can only come from this
    // call.
    EXPECT_FALSE(seq.AddAction("Walk,2", nullptr));
    EXPECT_TRUE(hooks.Logged("AddAction错误 :Walk,2"));
    EXPECT_EQ(seq.steps.size(), 2u);
}

TEST(ActionSeq, CopiesShareStepsAndReleaseThem)
{
    // LiveCount counts over the whole class, so the checks compare with the starting value and do
    // not depend on steps alive elsewhere.
    const long before = AIAction::LiveCount();
    {
        AI_ActionSeq seq;
        seq.id = 4;
        seq.name = "walk";
        seq.tag = 2;
        seq.AddAction("RunAway", nullptr);
        AI_ActionSeq copy = seq;
        EXPECT_EQ(copy.id, 4);
        EXPECT_EQ(copy.name, "walk");
        EXPECT_EQ(copy.tag, 2);
        ASSERT_EQ(copy.steps.size(), 1u);
        // The same pointer on both sides: a copy shares the step record instead of cloning it,
        // which gives the count of 2 below.
        EXPECT_EQ(copy.steps[0].get(), seq.steps[0].get());
        EXPECT_EQ(seq.steps[0]->RefCount(), 2);
        // Emptying the original drops one reference, 2 to 1; the step must survive for the copy.
        seq.ClearSteps();
        EXPECT_EQ(copy.steps[0]->RefCount(), 1);
        EXPECT_EQ(AIAction::LiveCount(), before + 1);
    }
    EXPECT_EQ(AIAction::LiveCount(), before);
}

// Follows one block through its life: filled by a sequence, kept by a single outside handle after
// the sequence is gone, and freed with that handle.
TEST(ActionSeq, ASequencesStepsShareOneBlockThatLivesWhileAnyOfThemIsHeld)
{
    const long before = AIAction::LiveCount();
    AIActionRef kept;
    {
        AI_ActionSeq seq;
        seq.ReserveSteps(3);
        ASSERT_TRUE(seq.AddAction("TurnRate,10", nullptr));
        EXPECT_FALSE(seq.AddAction("Walk,1", nullptr)) << "a refused text leaves the block alone";
        ASSERT_TRUE(seq.AddAction("DoAct,12;2000", nullptr));
        ASSERT_TRUE(seq.AddAction("Near,2", nullptr));
        ASSERT_EQ(seq.steps.size(), 3u);
        // A plain pointer that adds no reference, so the counts below are those of the step
        // handles alone. It stays valid after ClearSteps only because kept still holds a step.
        AIStepBlock* block = seq.steps[0]->block;
        ASSERT_NE(block, nullptr);
        for (size_t i = 0; i < seq.steps.size(); ++i)
        {
            // The refused text between the first and second step must not use up a place, or the
            // indexes would run 0, 2, 3.
            EXPECT_EQ(seq.steps[i]->block, block) << i;
            EXPECT_EQ(seq.steps[i]->blockIndex, i) << i;
            EXPECT_EQ(block->Steps()[i], seq.steps[i].get()) << i;
        }
        EXPECT_EQ(block->RefCount(), 3) << "one reference per step held";
        kept = seq.steps[1];
        EXPECT_EQ(block->RefCount(), 4);

        // After the sequence is emptied it starts a block of its own; the
        // old one lives on through the step still held.
        seq.ClearSteps();
        ASSERT_TRUE(seq.AddAction("FrontDir,4", nullptr));
        EXPECT_NE(seq.steps[0]->block, block);
        EXPECT_EQ(block->RefCount(), 1);
        // Four records: the three of the old block, two of which no handle holds any more, and the
        // new FrontDir step.
        EXPECT_EQ(AIAction::LiveCount(), before + 4);
    }
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->kind, AIAct_DoAct);
    EXPECT_EQ(kept->duration, 2000);
    EXPECT_EQ(AIAction::LiveCount(), before + 3) << "the held step's block, whole";
    // The last reference to the block goes here, and its three records are freed together.
    kept.Reset();
    EXPECT_EQ(AIAction::LiveCount(), before);

    // Many steps outgrow the first piece of memory without moving the
    // earlier ones.
    {
        // No ReserveSteps here, so the storage has to grow while steps are added. The plain
        // pointers in first would no longer match if a record moved.
        AI_ActionSeq seq;
        std::vector<const AIAction*> first;
        for (int i = 0; i < 40; ++i)
        {
            ASSERT_TRUE(seq.AddAction(i % 2 ? "UseAct,1,2,3" : "RunFun,name_of_some_length", nullptr));
            first.push_back(seq.steps.back().get());
        }
        for (size_t i = 0; i < first.size(); ++i)
        {
            EXPECT_EQ(seq.steps[i].get(), first[i]);
            EXPECT_EQ(seq.steps[i]->kind, i % 2 ? AIAct_UseAct : AIAct_RunFun);
        }
        // 38 is even and so a RunFun, 39 is odd and so a UseAct; the static casts rely on that.
        // Both records own memory, a string and a vector, whose contents must be intact after the
        // growth.
        EXPECT_EQ(static_cast<const AIActRunFun&>(*seq.steps[38]).funName, "name_of_some_length");
        EXPECT_EQ(static_cast<const AIActUseAct&>(*seq.steps[39]).actIds, (std::vector<int32_t>{1, 2, 3}));
        EXPECT_EQ(AIAction::LiveCount(), before + 40);
    }
    EXPECT_EQ(AIAction::LiveCount(), before);

    // A step parsed outside any sequence is a record of its own.
    AIActionRef own = AIActionRef::Adopt(AIAction::CreateAction(nullptr, "Near,1"));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->block, nullptr);
}

TEST(MethodDefine, TagsStepsAndRedefinition)
{
    NpcHooks hooks;
    const long before = AIAction::LiveCount();
    {
        AIMethodDefine table;
        // values are the id, the name, an optional tag and then step texts. The third value is the
        // tag only when it starts with a digit. In the last case "Walk" is refused, which leaves
        // two of three steps.
        struct Case
        {
            std::vector<std::string> values;
            int tag;
            size_t steps;
        } cases[] = {
            {{"7", "walk", "3", "MovPos,1,0,1;3000"}, 3, 1},
            {{"7", "walk", "MovPos,1,0,1;3000"}, 0, 1},
            // "-1" does not start with a digit: a step text, refused.
            {{"7", "walk", "-1", "MovPos,1,0,1;3000"}, 0, 1},
            {{"7", "walk", "DoAct,3", "Walk", "RunAway"}, 0, 2},
        };
        // Every case defines id 7 in the same table, so each round also shows that nothing of the
        // one before remains: the tag 3 of the first case is 0 in the second.
        for (const Case& c : cases)
        {
            ASSERT_TRUE(table.DefineFromTexts(c.values, nullptr));
            const AI_ActionSeq* seq = table.Find(7);
            ASSERT_NE(seq, nullptr);
            EXPECT_EQ(seq->id, 7);
            EXPECT_EQ(seq->name, "walk");
            EXPECT_EQ(seq->tag, c.tag) << c.values[2];
            EXPECT_EQ(seq->steps.size(), c.steps) << c.values[2];
        }
        EXPECT_TRUE(hooks.Logged("AIAction::AIAction 不认识的动作定义-1"));

        // Defining 5 twice keeps the second; the first one's steps go.
        ASSERT_TRUE(table.DefineFromList(5, "first", {"DoAct,1", "DoAct,2"}, nullptr));
        // Taken with the two steps of "first" alive. The redefinition removes those two and adds
        // one, hence one fewer.
        const long withFirst = AIAction::LiveCount();
        ASSERT_TRUE(table.DefineFromList(5, "__Idle", {"RunAway"}, nullptr));
        EXPECT_EQ(AIAction::LiveCount(), withFirst - 1);
        ASSERT_NE(table.Find(5), nullptr);
        EXPECT_EQ(table.Find(5)->name, "__Idle");
        EXPECT_EQ(table.Find(5)->steps.size(), 1u);

        EXPECT_EQ(table.Find(99), nullptr);
        // Six definitions made two entries, 7 and 5, and the failed lookup of 99 added none.
        EXPECT_EQ(table.Entries().size(), 2u);

        // Clear removes the steps but keeps the entries with their names, so an id can still be
        // found afterwards, with an empty sequence.
        table.Clear();
        ASSERT_NE(table.Find(7), nullptr);
        EXPECT_TRUE(table.Find(7)->steps.empty());
        EXPECT_EQ(table.Find(7)->name, "walk");
        EXPECT_EQ(AIAction::LiveCount(), before);
    }
    EXPECT_EQ(AIAction::LiveCount(), before);
}

TEST(MethodDefine, TooFewValuesShowTheMessageAndDefineNothing)
{
    ASSERT_TRUE(LoadNpcMindTexts());
    const std::string text = NpcMindText(1);
    ASSERT_FALSE(text.empty());
    NpcHooks hooks;
    AIMethodDefine table;
    EXPECT_FALSE(table.DefineFromTexts({"7", "walk"}, nullptr));
    EXPECT_EQ(table.Find(7), nullptr);
    ASSERT_EQ(hooks.boxes.size(), 1u);
    EXPECT_EQ(hooks.captions[0], "Note");
    // The count and the joined values are the text's arguments.
    char expected[512];
    // The loaded text is itself the format, taking an int and a string. Building the expected
    // message from it keeps the test independent of the wording.
    std::snprintf(expected, sizeof expected, text.c_str(), 2, "7,walk");
    EXPECT_EQ(hooks.boxes[0], expected);
    // snprintf ignores surplus arguments, so the comparison above would also hold for a text
    // without a place for the values; this check demands that they appear.
    EXPECT_NE(hooks.boxes[0].find("7,walk"), std::string::npos);
}
} // namespace

namespace
{
// The script form as a script's call hands it over: values, not texts.
TEST(MethodDefine, ScriptValuesDefineBySequenceNumber)
{
    ASSERT_TRUE(LoadNpcMindTexts());
    NpcHooks hooks;
    AIMethodDefine table;
    {
        // The constructor takes the first value and add the others, in the order id, name, tag,
        // steps.
        script::ARGS made(7L);
        made.add("walk");
        made.add(3L);
        made.add("MovPos,1,0,1;3000");
        made.add("DoAct,4");
        const script::Argument values = made; // the call's arguments outlive the reader
        script::MemberArgs args(values, nullptr);
        ASSERT_TRUE(table.DefineFromArgs(args, nullptr));
    }
    const AI_ActionSeq* seq = table.Find(7);
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->name, "walk");
    // The number 3 is taken as the tag, just as the text "3" is in the text form.
    EXPECT_EQ(seq->tag, 3);
    ASSERT_EQ(seq->steps.size(), 2u);
    EXPECT_EQ(seq->steps[0]->duration, 3000);
    {
        // An id and a name without any step: refused like the two texts in the test above, with
        // one message and no entry for 8.
        script::ARGS made(8L);
        made.add("idle");
        const script::Argument values = made; // the call's arguments outlive the reader
        script::MemberArgs args(values, nullptr);
        EXPECT_FALSE(table.DefineFromArgs(args, nullptr));
    }
    EXPECT_EQ(table.Find(8), nullptr);
    ASSERT_EQ(hooks.boxes.size(), 1u);
    EXPECT_NE(hooks.boxes[0].find("8,idle"), std::string::npos);
}
} // namespace
