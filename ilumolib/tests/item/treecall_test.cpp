// Calls up and down the tree (funtoparent, funtosub, funtoallsub,
// scriptprcallsub, scriptprcallsub2), the runtime's own events in
// Item::OnEvent and the alert's length limit.
#include <gtest/gtest.h>

#include <string>

#include "unititem.h"

using namespace itemtest;

namespace
{
class TreeCallTest : public UnitTest
{
protected:
    // The call functions take either a numeric id or the name as text; tests use both forms to
    // reach the same handler.
    static int ping() { return script::idOf("ping"); }
};
} // namespace

TEST_F(TreeCallTest, FuntoparentFindsTheNearestHandlerTheItemItselfFirst)
{
    Unit* top = unit(windowA.get(), "top");
    Unit* middle = unit(top, "middle");
    Unit* leaf = unit(middle, "leaf");
    top->answersPing = true;
    middle->answersPing = true;
    // The leaf does not answer yet, so the call climbs to middle and stops there; top would answer
    // too but must not be reached.
    EXPECT_TRUE(leaf->funtoparent(ping(), script::Argument(), nullptr).IsCall());
    EXPECT_EQ(middle->pings, 1);
    EXPECT_EQ(top->pings, 0);
    // Once the leaf answers, the search ends at the item itself and middle's count stays at 1.
    leaf->answersPing = true;
    EXPECT_TRUE(leaf->funtoparent("ping", script::Argument(), nullptr).IsCall());
    EXPECT_EQ(leaf->pings, 1);
    EXPECT_EQ(middle->pings, 1);
    // Nobody up to the root answers: not run.
    EXPECT_FALSE(leaf->funtoparent("nobodyAnswers", script::Argument(), nullptr).IsCall());
}

TEST_F(TreeCallTest, FuntosubCallsTheChildInTheSlotAndAnswersNotRunOtherwise)
{
    Unit* parent = unit(windowA.get(), "parent");
    Unit* a = unit(parent, "a");
    Unit* b = unit(parent, "b");
    a->answersPing = b->answersPing = true;
    // The slot counts from 0, so 1 is b. An index past the end, a negative one and a parent
    // without children all answer "not run".
    EXPECT_TRUE(parent->funtosub(1, ping(), script::Argument(), nullptr).IsCall());
    EXPECT_EQ(b->pings, 1);
    EXPECT_EQ(a->pings, 0);
    EXPECT_FALSE(parent->funtosub(2, ping(), script::Argument(), nullptr).IsCall());
    EXPECT_FALSE(parent->funtosub(-1, ping(), script::Argument(), nullptr).IsCall());
    EXPECT_FALSE(a->funtosub(0, ping(), script::Argument(), nullptr).IsCall());
}

TEST_F(TreeCallTest, FuntoallsubReachesGrandchildrenAndCountsDirectChildren)
{
    Unit* parent = unit(windowA.get(), "parent");
    Unit* a = unit(parent, "a");
    Unit* b = unit(parent, "b");
    Unit* deleted = unit(parent, "deleted");
    Unit* grandchild = unit(a, "grandchild");
    Unit* great = unit(grandchild, "great");
    for (Unit* u : {a, b, deleted, grandchild, great})
        u->answersPing = true;
    deleted->del();
    // The return value and the reach differ: four handlers run, on a, b, grandchild and great, but
    // only the direct children a and b are counted. The deleted child is neither called nor
    // counted.
    EXPECT_EQ(parent->funtoallsub(ping(), script::Argument(), nullptr, 0), 2);
    EXPECT_EQ(grandchild->pings, 1);
    EXPECT_EQ(great->pings, 1);
    EXPECT_EQ(deleted->pings, 0);
    EXPECT_EQ(great->funtoallsub("ping", script::Argument(), nullptr, 0), 0);
}

TEST_F(TreeCallTest, AWalkSurvivesAChildThatDeletesAndAddsSiblings)
{
    Unit* parent = unit(windowA.get(), "parent");
    Unit* a = unit(parent, "a");
    Unit* b = unit(parent, "b");
    a->answersPing = b->answersPing = true;
    a->onCall = [parent, b](Unit&, int id, const script::Argument&)
    {
        if (id != script::idOf("hello"))
            return false;
        // While the parent's walk is still at a, this deletes the next child, tidies the list and
        // adds twenty items. A position or list pointer kept across the call would no longer fit.
        b->del();
        parent->__tidy();
        for (int i = 0; i < 20; ++i)
            (new Unit("late"))->setParent(parent, nullptr);
        return true;
    };
    a->lml("void hello() { note('hello'); }");
    // Only a counts: b is gone, and the late items were given no script with a hello.
    EXPECT_EQ(parent->scriptprcallsub("hello", script::Argument()), 1);
    EXPECT_EQ(a->log, std::vector<std::string>{"hello"});
    EXPECT_EQ(b->pings, 0);
}

TEST_F(TreeCallTest, ScriptprcallsubCountsTheRunsAndVisitsChildrenOnly)
{
    Unit* parent = unit(windowA.get(), "parent");
    Unit* a = unit(parent, "a");
    Unit* without = unit(parent, "without");
    Unit* b = unit(parent, "b");
    Unit* grandchild = unit(a, "grandchild");
    for (Unit* u : {a, b, grandchild})
        u->lml("void hello(x) { note(x); }");
    script::ARGS args("hi");
    // Two of the three direct children have the function. The grandchild has it too but is not
    // visited, unlike in funtoallsub, which goes all the way down.
    EXPECT_EQ(parent->scriptprcallsub("hello", args), 2);
    EXPECT_EQ(a->log, std::vector<std::string>{"hi"});
    EXPECT_EQ(b->log, std::vector<std::string>{"hi"});
    EXPECT_TRUE(without->log.empty());
    EXPECT_TRUE(grandchild->log.empty());
    EXPECT_EQ(grandchild->scriptprcallsub("hello", args), 0);
}

TEST_F(TreeCallTest, Scriptprcallsub2MatchesTheTypeAndTheVariablesExactText)
{
    Unit* parent = unit(windowA.get(), "parent");
    Unit* boss = unit(parent, "boss");
    Unit* lower = unit(parent, "lower");
    Unit* none = unit(parent, "none");
    Unit* other = unit(parent, "other");
    boss->setVar("kind", "Boss");
    boss->setObjectType(5);
    lower->setVar("kind", "boss");
    lower->setObjectType(5);
    other->setVar("kind", "Boss");
    other->setObjectType(6);
    // Each child gets the function, even the one without the variable, so a child left out is left
    // out by the filter and not for lack of hit.
    for (Unit* u : {boss, lower, none, other})
        u->lml("void hit() { note('hit'); }");
    const struct
    {
        // -1 accepts any object type; another value must equal the child's type. The text is
        // compared with case, so "Boss" takes boss and other, "boss" takes lower, and "BOSS"
        // nobody.
        int type;
        const char* value;
        int count;
        std::vector<Unit*> hit;
    } cases[] = {
        {-1, "Boss", 2, {boss, other}},
        {5, "Boss", 1, {boss}},
        {6, "Boss", 1, {other}},
        {7, "Boss", 0, {}},
        {-1, "boss", 1, {lower}},
        {-1, "BOSS", 0, {}},
    };
    for (const auto& c : cases)
    {
        // The logs are emptied for each row, so one entry means exactly one run in this row.
        for (Unit* u : {boss, lower, none, other})
            u->log.clear();
        EXPECT_EQ(parent->scriptprcallsub2(c.type, "kind", c.value, "hit", script::Argument()), c.count)
            << c.type << c.value;
        for (Unit* u : {boss, lower, none, other})
        {
            bool wanted = std::find(c.hit.begin(), c.hit.end(), u) != c.hit.end();
            EXPECT_EQ(u->log.size(), wanted ? 1u : 0u) << c.type << c.value << u->tag;
        }
    }
    // A null value is an error answered with -1 and a trace. On an item without children the same
    // null gives 0, so the missing children are noticed first.
    EXPECT_EQ(parent->scriptprcallsub2(-1, "kind", nullptr, "hitNull", script::Argument()), -1);
    EXPECT_TRUE(keepingprobe::traced("scriptprcallsub2 err hitNull\n"));
    EXPECT_EQ(none->scriptprcallsub2(-1, "kind", nullptr, "hit", script::Argument()), 0);
}

TEST_F(TreeCallTest, TheScriptCallSubEventIsReportedAndGoesOn)
{
    Unit* u = unit(windowA.get(), "u");
    Event e(Event::EVENT_SCRIPTCALLSUB, 0, 0);
    // The event carries the function name as a pointer packed into its integer field x.
    e.x = reinterpret_cast<intptr_t>("OnThing");
    // False means the event was not consumed, so it goes on even though it was reported.
    EXPECT_FALSE(u->OnEvent(e.message, &e));
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find("no Event::EVENT_SCRIPTCALLSUB OnThing"), std::string::npos);
}

TEST_F(TreeCallTest, AShareRecordOf254BytesIsAppendedAndOneOf255Dropped)
{
    // The record: its length byte, "c.,", the name "s", "," and the payload.
    Unit* s = unit(windowA.get(), "s", "s");
    s->setShareState(1);
    xmem buffer(__FILE__, __LINE__, "test", 0, 64);
    // Bytes already in the buffer show that a record is added behind earlier ones and does not
    // overwrite them.
    buffer.append("HEAD", 4);
    Event e(Event::EVENT_OUTOTHERSHAR, 0, reinterpret_cast<intptr_t>(&buffer));

    // Everything but the payload takes 1 + 3 + 1 + 1 = 6 bytes, so 248 payload bytes make a record
    // of 254.
    s->sharePayload.assign(254 - 6, 'p');
    EXPECT_FALSE(s->OnEvent(e.message, &e));
    ASSERT_EQ(buffer.size(), 4u + 254u);
    // The length byte counts itself too: it holds 254 for a record that fills bytes 4 to 257.
    EXPECT_EQ(static_cast<unsigned char>(buffer.getBuf()[4]), 254u);
    EXPECT_EQ(std::string(buffer.getBuf() + 5, 5), "c.,s,");

    // Cuts the buffer back to "HEAD", so the next size check sees only what the second event adds.
    buffer.setSize(4);
    // One byte more makes 255, and the record is dropped whole, not shortened; the buffer keeps
    // its 4 bytes.
    s->sharePayload.assign(255 - 6, 'p');
    EXPECT_FALSE(s->OnEvent(e.message, &e));
    EXPECT_EQ(buffer.size(), 4u);
    EXPECT_EQ(std::string(buffer.getBuf(), 4), "HEAD");
    EXPECT_TRUE(keepingprobe::traced("share record of [s] too long (255 bytes), dropped"));

    // A group, or an item that does not share, adds nothing.
    s->sharePayload = "x";
    // The share state is still 1 here, so it is the group flag alone that holds the record back.
    s->setGroup(1);
    EXPECT_FALSE(s->OnEvent(e.message, &e));
    s->setGroup(0);
    s->setShareState(0);
    EXPECT_FALSE(s->OnEvent(e.message, &e));
    EXPECT_EQ(buffer.size(), 4u);
}

TEST_F(TreeCallTest, AShareEventWithASourceSendsTheRecordThroughIt)
{
    Unit* io = unit(windowA.get(), "io");
    Unit* s = unit(windowA.get(), "s", "member");
    s->setShareState(1);
    s->sharePayload = "Cls,fn,data";
    // No buffer is given but a source item is, so the record goes out as a message through io. It
    // then has no length byte in front, and s sends nothing itself.
    Event e(Event::EVENT_OUTOTHERSHAR, 0, 0, io, io);
    EXPECT_FALSE(s->OnEvent(e.message, &e));
    EXPECT_EQ(io->sent, std::vector<std::string>{"c.,member,Cls,fn,data"});
    EXPECT_TRUE(s->sent.empty());
}

TEST_F(TreeCallTest, TheClipSendGoesOutOnlyFromItemsWhoseLeftTopLiesInTheRectangle)
{
    const struct
    {
        int x, y;
        bool sends;
    } cases[] = {{10, 10, true}, {0, 0, true}, {99, 49, true}, {100, 10, false}, {10, 50, false}, {-1, 5, false}};
    const std::string message = "tog:data";
    RECT rect{0, 0, 100, 50};
    for (const auto& c : cases)
    {
        Unit* u = unit(windowA.get(), "u");
        u->setPos(c.x, c.y);
        // The event holds only the address and length of the message, and x the address of the
        // rectangle, so both must outlive the OnEvent call.
        Event e(Event::EVENT_SENDUSECLIP, reinterpret_cast<uintptr_t>(message.data()),
                static_cast<intptr_t>(message.size()));
        e.x = reinterpret_cast<intptr_t>(&rect);
        EXPECT_FALSE(u->OnEvent(e.message, &e));
        EXPECT_EQ(u->sent, c.sends ? std::vector<std::string>{message} : std::vector<std::string>{})
            << c.x << "," << c.y;
    }
}

TEST_F(TreeCallTest, TheMarkupDumpReachesOnlyItemsThatTakePart)
{
    Unit* in = unit(windowA.get(), "in");
    Unit* out = unit(windowA.get(), "out");
    // Takes this item out of the dump. OnEvent answers false for both items, so only the event
    // counter tells them apart.
    out->setGetLml(false);
    Event e(Event::EVENT_SAVEXML, 0, 0);
    EXPECT_FALSE(in->OnEvent(e.message, &e));
    EXPECT_FALSE(out->OnEvent(e.message, &e));
    EXPECT_EQ(in->htmlEvents, 1);
    EXPECT_EQ(out->htmlEvents, 0);
}

TEST_F(TreeCallTest, OtherEventsReachTheLowerLevels)
{
    Unit* u = unit(windowA.get(), "u");
    // The new window travels as a pointer in the event. The item takes it over although it is
    // still listed under windowA, since the event changes the window and not the parent.
    Event e(Event::EVENT_CHGWND, reinterpret_cast<uintptr_t>(windowB.get()), 0);
    EXPECT_FALSE(u->OnEvent(e.message, &e));
    EXPECT_EQ(u->getWindow(), windowB.get());
}

TEST_F(TreeCallTest, AnAlertTextIsCutAt9000Characters)
{
    Unit* u = unit(windowA.get(), "u");
    std::string longText(12000, 'a');
    // Text before "@@" becomes the caption. The cut comes before the split, so the five characters
    // of "Cap@@" count towards the 9000 and leave 8995 for the box text.
    u->alert("Cap@@%s", longText.c_str());
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().caption, "Cap");
    EXPECT_EQ(boxes.back().text.size(), 9000u - 5u);
    // Without "@@" the default caption is used and the text gets the full 9000 characters.
    u->alert("%s", longText.c_str());
    EXPECT_EQ(boxes.back().caption, "提示");
    EXPECT_EQ(boxes.back().text.size(), 9000u);
}
