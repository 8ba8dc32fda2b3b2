// Event records on their way through the tree: ids, filters, the descend
// flag, reverse delivery, skipped items, keys, the wheel, climbing to the
// parents, the watching procedures, save requests and download counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "padtest.h"

namespace itemtest
{
namespace
{
// A tree: root with children a (a1, a2) and b (b1, b2); every record that
// reaches an item is written into the log as "tag:seen".
class Routing : public TreeTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, because the next line already needs windowA as the parent of
        // root.
        TreeTest::SetUp();
        root = make(windowA.get(), "root");
        // The order of creation is the order among siblings, and the expected logs depend on it: a
        // before b, a1 before a2.
        a = make(root, "a");
        a1 = make(a, "a1");
        a2 = make(a, "a2");
        b = make(root, "b");
        b1 = make(b, "b1");
        b2 = make(b, "b2");
    }
    void TearDown() override
    {
        // Taking down runs against the order of SetUp: the window references go first, then the
        // screen and the collector's pass, and the base class comes last.
        windowA = nullptr;
        windowB = nullptr;
        tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    // Links a new pad under its parent and gives it the probe handler. A test that needs another
    // behaviour replaces onEvent afterwards.
    Pad* make(Item* parent, const std::string& tag)
    {
        Pad* p = new Pad(tag, &log);
        p->setParent(parent, nullptr);
        p->onEvent = [this](Pad& self, uint32_t message, Event*)
        {
            // Other messages pass unlogged, so the log holds the walk of the probe alone. The
            // answer false lets the walk go on to the next item.
            if (message == probeId)
                self.write("seen");
            return false;
        };
        return p;
    }

    Log log;
    uint32_t probeId = Event::EVENT_GETSTRING;
    Pad *root = nullptr, *a = nullptr, *a1 = nullptr, *a2 = nullptr, *b = nullptr, *b1 = nullptr, *b2 = nullptr;
};

TEST(EventIds, DrawnIdsFollowOneAnotherAndLieBelowTheWindowMessages)
{
    const uint32_t first = Event::ONLYID();
    // Only the distance between two draws is checked, since the absolute value depends on how many
    // ids were drawn before.
    EXPECT_EQ(Event::ONLYID(), first + 1);
    // The ids of start-up were drawn first, from 101 on: the focus event,
    // then the exported ids.
    EXPECT_EQ(ItemEvent::EVENT_SETFOCUS, 101u);
    EXPECT_EQ(Event::EVENT_MOUSE, 102u);
    // Ids and window messages share the message field of a record. An id that reached 0x100 would
    // be mistaken for a key going down.
    EXPECT_LT(ItemEvent::EVENT_DOWNCOUNT, 0x100u);
    EXPECT_NE(ItemEvent::EVENT_SETFOCUS, ItemEvent::EVENT_DOWNCOUNT);
}

TEST_F(Routing, ForwardAndReverseDeliveryReverseOneLevelOnly)
{
    struct Case
    {
        bool reverse;
        Log expected;
    } cases[] = {
        {false, {"root:seen", "a:seen", "a1:seen", "a2:seen", "b:seen", "b1:seen", "b2:seen"}},
        {true, {"root:seen", "b:seen", "b1:seen", "b2:seen", "a:seen", "a1:seen", "a2:seen"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reverse);
        log.clear();
        Event e(probeId, 0, 0);
        // In the reversed case b comes before a, yet b1 still comes before b2: the flag works on
        // root's children and is not handed down.
        EXPECT_FALSE(root->outEvent(&e, true, c.reverse));
        EXPECT_EQ(log, c.expected);
    }
    // Without toChildren only the item itself is asked.
    log.clear();
    Event e(probeId, 0, 0);
    root->outEvent(&e, false, false);
    EXPECT_EQ(log, (Log{"root:seen"}));
}

TEST_F(Routing, ATakenRecordEndsTheWalk)
{
    // Replaces the handler from make. The true from a1 is handed up through a to root's outEvent,
    // so a2 and the whole branch of b are never asked.
    a1->onEvent = [this](Pad& self, uint32_t message, Event*)
    {
        if (message != probeId)
            return false;
        self.write("took");
        return true;
    };
    Event e(probeId, 0, 0);
    EXPECT_TRUE(root->outEvent(&e, true, false));
    EXPECT_EQ(log, (Log{"root:seen", "a:seen", "a1:took"}));
}

TEST_F(Routing, ClearingToChildKeepsOnlyTheItemsOwnChildrenOut)
{
    a->onEvent = [this](Pad& self, uint32_t message, Event* e)
    {
        if (message == probeId)
        {
            self.write("seen");
            // The handler runs before the children are visited, so clearing the flag here is early
            // enough to keep a1 and a2 out.
            e->toChild = false;
        }
        return false;
    };
    Event e(probeId, 0, 0);
    EXPECT_FALSE(root->outEvent(&e, true, false));
    EXPECT_EQ(log, (Log{"root:seen", "a:seen", "b:seen", "b1:seen", "b2:seen"}));
    // The flag is set again after the walk. It would otherwise have kept b1 and b2 out too, as the
    // same record goes on to b.
    EXPECT_TRUE(e.toChild);
}

TEST_F(Routing, TheSkipItemAndDestroyedChildrenArePassedOver)
{
    a2->del();
    // The last argument names the item to skip. Together with the deleted a2 this tests two
    // reasons for passing over in one walk.
    Event e(probeId, 0, 0, nullptr, b);
    root->outEvent(&e, true, false);
    // b's subtree goes with b.
    EXPECT_EQ(log, (Log{"root:seen", "a:seen", "a1:seen"}));
}

TEST_F(Routing, AFilterSilencesTheEventLevelOnly)
{
    // A key the event level would hand to OnKeyDown; the filter keeps it
    // there, while the item's own OnEvent and its children still see it.
    a->keyAnswer = true;
    // The first filter below recognizes a by this name.
    a->setName("a");
    struct Case
    {
        // True from the filter holds the key back from OnKeyDown, while false or no filter lets it
        // through. In the last two cases a therefore takes the key by its keyAnswer, and a1 and a2
        // see nothing of it.
        Event::FILTER filter;
        Log expected;
    } cases[] = {
        // The record is the same for every item: a filter for a alone.
        {[](Item* item, int, Event*) { return Item::STREQUETE(item->getName(), "a"); },
         {"a:key", "a1:key", "a1:OnKeyDown 65", "a2:key", "a2:OnKeyDown 65"}},
        {[](Item*, int, Event*) { return true; }, {"a:key", "a1:key", "a2:key"}},
        {[](Item*, int, Event*) { return false; }, {"a:key", "a:OnKeyDown 65"}},
        {nullptr, {"a:key", "a:OnKeyDown 65"}},
    };
    for (Pad* p : {a, a1, a2})
        p->onEvent = [](Pad& self, uint32_t message, Event*)
        {
            // This is written before the event level gets its turn, so "key" stands ahead of
            // "OnKeyDown 65" in the log of an item.
            if (message == 0x100)
                self.write("key");
            return false;
        };
    for (const Case& c : cases)
    {
        log.clear();
        Event e(0x100, 65, 0);
        e.filter = c.filter;
        a->outEvent(&e, true, false);
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(Routing, KeysLookForProceduresOfNamedKeysOnly)
{
    // The procedures for F7 and A are installed on purpose although they are never called: those
    // keys have no name to look up, so they end in the plain OnKeyDown.
    a->scripts({"OnKeyDown_ENTER", "OnKeyDown_F7", "OnKeyDown_A", "OnKeyUp_ESC", "OnKeyDown_F11"});
    struct Case
    {
        uint32_t message;
        unsigned key;
        // True just where a named procedure was found and run; the general OnKeyDown or OnKeyUp is
        // then left out. Otherwise the general one gets the key code, as with 27 going down, for
        // which only OnKeyUp_ESC exists.
        bool taken;
        Log expected;
    } cases[] = {
        {0x100, 13, true, {"a:OnKeyDown_ENTER"}},
        {0x100, 118, false, {"a:OnKeyDown 118"}}, // F7 has no name
        {0x100, 123, false, {"a:OnKeyDown 123"}}, // nor has F12
        {0x100, 65, false, {"a:OnKeyDown 65"}},
        {0x100, 122, true, {"a:OnKeyDown_F11"}},
        {0x100, 27, false, {"a:OnKeyDown 27"}}, // named, but no procedure
        {0x101, 27, true, {"a:OnKeyUp_ESC"}},
        {0x101, 13, false, {"a:OnKeyUp 13"}},
        {0x102, 13, false, {"a:OnKeyChar 13"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.message) + " " + std::to_string(c.key));
        log.clear();
        Event e(c.message, c.key, 0);
        EXPECT_EQ(a->outEvent(&e, false, false), c.taken);
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(Routing, AHiddenSubtreeSeesNoKeys)
{
    // Only a is hidden. a1 and a2 drop out with it though they were not hidden themselves, while
    // root and the branch of b still get the key.
    a->setVisible(false);
    for (uint32_t message : {0x100u, 0x101u, 0x102u})
    {
        log.clear();
        Event e(message, 65, 0);
        EXPECT_FALSE(root->outEvent(&e, true, false));
        EXPECT_EQ(log, (Log{"root:OnKey" + std::string(message == 0x100 ? "Down" : message == 0x101 ? "Up" : "Char") +
                                " 65",
                            "b:OnKey" + std::string(message == 0x100 ? "Down" : message == 0x101 ? "Up" : "Char") +
                                " 65",
                            "b1:OnKey" + std::string(message == 0x100 ? "Down" : message == 0x101 ? "Up" : "Char") +
                                " 65",
                            "b2:OnKey" + std::string(message == 0x100 ? "Down" : message == 0x101 ? "Up" : "Char") +
                                " 65"}));
    }
}

TEST_F(Routing, TheWheelShiftsByTheViewOnItsWayDownAndSkipsHiddenChildren)
{
    a->box(10, 20, 100, 100);
    a->moveViewTo(3, 4);
    std::vector<std::string> seen;
    for (Pad* p : {a1, a2})
        p->onEvent = [&seen](Pad& self, uint32_t message, Event* e)
        {
            if (message == 0x20A)
                seen.push_back(self.tag + "@" + std::to_string(e->x) + "," + std::to_string(e->y));
            return false;
        };
    MouseEvent e(0, 1, 2);
    // The record is built as a mouse event for the sake of its coordinates and then turned into
    // the wheel message, which is routed by this field.
    e.message = 0x20A;
    EXPECT_FALSE(a->outEvent(&e, true, false));
    // The view origin: position, margins and view (10 + 3, 20 + 4).
    EXPECT_EQ(seen, (std::vector<std::string>{"a1@14,26", "a2@14,26"}));
    // The children saw 1 + 10 + 3 = 14 and 2 + 20 + 4 = 26. Both got the same values and the
    // record comes back with 1,2, so the shift does not pile up from one child to the next.
    EXPECT_EQ(e.x, 1);
    EXPECT_EQ(e.y, 2);

    seen.clear();
    // The walk starts at a itself this time, and being hidden is still enough to keep the wheel
    // from its children.
    a->setVisible(false);
    EXPECT_FALSE(a->outEvent(&e, true, false));
    EXPECT_TRUE(seen.empty());
}

TEST_F(Routing, TextDrawingShiftsByTheContentOriginOnItsWayDown)
{
    a->box(10, 20, 100, 100);
    a->moveViewTo(3, 4); // the view does not count here
    std::vector<std::string> seen;
    for (Pad* p : {a1, a2})
        p->onEvent = [&seen](Pad& self, uint32_t message, Event* e)
        {
            if (message == Event::EVENT_TITEMDRAW)
                seen.push_back(self.tag + "@" + std::to_string(e->x) + "," + std::to_string(e->y));
            return false;
        };
    Event e(Event::EVENT_TITEMDRAW, 0, 0);
    e.x = 1;
    e.y = 2;
    // Here the children see 1 + 10 = 11 and 2 + 20 = 22. With the view counted in it would be
    // 14,26, as for the wheel.
    EXPECT_FALSE(a->outEvent(&e, true, false));
    EXPECT_EQ(seen, (std::vector<std::string>{"a1@11,22", "a2@11,22"}));
    EXPECT_EQ(e.x, 1);
    EXPECT_EQ(e.y, 2);
}

TEST_F(Routing, RawWindowMessagesGoToTheirOwnHandler)
{
    Event e(0x200, 7, 9);
    // This mark alone sends the record to the raw handler. The message 0x200 appears in the log in
    // decimal, as 512.
    e.wndMsg = 1;
    EXPECT_FALSE(a->outEvent(&e, true, false));
    // Not to OnEvent: the probe writes no "seen" for any message here.
    EXPECT_EQ(log, (Log{"a:wnd 512 7 9", "a1:wnd 512 7 9", "a2:wnd 512 7 9"}));
    log.clear();
    // The raw handler answers with keyAnswer too, so a1 now takes the message and a2 is not
    // reached.
    a1->keyAnswer = true;
    EXPECT_TRUE(a->outEvent(&e, true, false));
    EXPECT_EQ(log, (Log{"a:wnd 512 7 9", "a1:wnd 512 7 9"}));
}

TEST_F(Routing, TheMarkupDumpAsksTheItemAloneHiddenOrNot)
{
    for (Pad* p : {a, a1})
        p->onEvent = [](Pad& self, uint32_t message, Event*)
        {
            if (message == Event::EVENT_SAVEXML)
                self.write("dump");
            return false;
        };
    a->setVisible(false);
    Event e(Event::EVENT_SAVEXML, 0, 0);
    // Children are asked for and a is hidden, yet a answers and a1 does not: this message heeds
    // neither the flag nor the visibility.
    EXPECT_FALSE(a->outEvent(&e, true, false));
    EXPECT_EQ(log, (Log{"a:dump"}));
}

TEST_F(Routing, ClimbingAsksEachAncestorAndARootWithoutSelfAsksNobody)
{
    Event e(probeId, 0, 0);
    // The second argument decides whether the climb begins with the item itself or with its
    // parent. Siblings such as a2 are not asked in either case.
    EXPECT_FALSE(a1->outEventToParent(&e, true));
    EXPECT_EQ(log, (Log{"a1:seen", "a:seen", "root:seen"}));

    log.clear();
    EXPECT_FALSE(a1->outEventToParent(&e, false));
    EXPECT_EQ(log, (Log{"a:seen", "root:seen"}));

    // A root of its own.
    Ref<Pad> alone(new Pad("alone", &log));
    // The borrowed handler writes through the pad it is given, not through root, so the log shows
    // the tag "alone".
    alone->onEvent = root->onEvent;
    log.clear();
    EXPECT_FALSE(alone->outEventToParent(&e, false));
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(alone->outEventToParent(&e, true));
    EXPECT_EQ(log, (Log{"alone:seen"}));

    // a still answers false, so the climb gets as far as root, and root's true becomes the result.
    root->onEvent = [](Pad&, uint32_t, Event*) { return true; };
    EXPECT_TRUE(a1->outEventToParent(&e, false));
}

TEST_F(Routing, DownloadCountsAddUpOverASubtree)
{
    a->lowerDownloads(2);
    a2->lowerDownloads(3);
    b1->lowerDownloads(4);
    struct Case
    {
        Pad* from;
        // Each item adds its own count to the record, and lowering makes counts negative: from
        // root -2 - 3 - 4 = -9, from a -2 - 3 = -5, and a1 was never lowered.
        intptr_t total;
    } cases[] = {{root, -9}, {a, -5}, {b, -4}, {a1, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.from->tag);
        // The sum gathers in wParam, so every case needs a new record that starts at 0.
        Event e(ItemEvent::EVENT_DOWNCOUNT, 0, 0);
        EXPECT_FALSE(c.from->outEvent(&e, true, false));
        // wParam is unsigned; the cast brings the negative total back.
        EXPECT_EQ(static_cast<intptr_t>(e.wParam), c.total);
    }
}

TEST_F(Routing, TheFunctionEventRaisesAnAlertAndGoesOn)
{
    Event e(Event::EVENT_FUN, 0, 0);
    EXPECT_FALSE(a->outEvent(&e, false, false));
    // Asserted rather than expected, because the next line reads the first entry and must not run
    // on an empty list.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "no message==Event::EVENT_FUN");
}

// A class that saves itself: it answers the save request.
class Saver : public Item
{
    LUMO_SCRIPT_CLASS(Saver, "Saver", Item, Item)

public:
    bool OnEvent(uint32_t message, Event* e) override
    {
        if (message == Event::EVENT_SAVE_FILE)
        {
            // The file name travels as a plain pointer in source. It is copied into a string here,
            // so the test can read it after the request is over.
            name = reinterpret_cast<const char*>(e->source);
            wParam = e->wParam;
            lParam = e->lParam;
            return true;
        }
        // Everything but the save request keeps the behaviour of the base class.
        return Item::OnEvent(message, e);
    }
    std::string name;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

TEST_F(Routing, SaveRequestsGoToTheItemItselfOnly)
{
    // Nobody in the plain tree answers the request, and an unanswered request comes back as false.
    EXPECT_FALSE(root->SaveToFile("out.dat", 1, 2));
    Ref<Saver> saver(new Saver());
    saver->setParent(root, nullptr);
    // A saving child is not asked for its parent.
    EXPECT_FALSE(root->SaveToFile("out.dat", 1, 2));
    EXPECT_TRUE(saver->name.empty());
    EXPECT_TRUE(saver->SaveToFile("out.dat", 7, -3));
    EXPECT_EQ(saver->name, "out.dat");
    EXPECT_EQ(saver->wParam, 7u);
    EXPECT_EQ(saver->lParam, -3);
}

TEST_F(Routing, HandlersThatCutTheTreeDoNotBreakTheDelivery)
{
    // a1 deletes its sibling a2, b and its own parent a while the record
    // travels; nothing deleted is visited afterwards.
    a1->onEvent = [this](Pad& self, uint32_t message, Event*)
    {
        if (message != probeId)
            return false;
        self.write("seen");
        a2->del();
        b->del();
        // This deletes the parent whose children are being walked at that moment, the hardest case
        // for the delivery: it has to return through a and then pass over b.
        a->del();
        return false;
    };
    Event e(probeId, 0, 0);
    EXPECT_FALSE(root->outEvent(&e, true, false));
    EXPECT_EQ(log, (Log{"root:seen", "a:seen", "a1:seen"}));
    // After tidying, neither a nor b is left in the list of root's children.
    root->__tidy();
    EXPECT_EQ(root->getChild()->size(), 0);
}

// The watching procedures write into this log.
Log* g_prcLog = nullptr;
// A plain function cannot capture the fixture, so these procedures reach the log through g_prcLog,
// which must be set before one of them runs.
bool prcOne(void*, int, Event*)
{
    g_prcLog->push_back("one");
    return false;
}
bool prcTwo(void*, int, Event*)
{
    g_prcLog->push_back("two");
    return false;
}
bool prcStop(void*, int, Event*)
{
    g_prcLog->push_back("stop");
    return true;
}
bool prcRemovesTwo(void*, int, Event*)
{
    g_prcLog->push_back("removes two");
    // Called in the middle of a pass, this changes the list of procedures while it is being gone
    // through.
    ItemEvent::RemoveStaticEventPrc(prcTwo);
    return false;
}

class Procedures : public testing::Test
{
protected:
    void SetUp() override { g_prcLog = &log; }
    void TearDown() override
    {
        // Registrations outlive a test, and a leftover procedure would write through the null
        // pointer set below. All four are removed whichever the test used, so removing an absent
        // one has to be harmless.
        for (auto p : {prcOne, prcTwo, prcStop, prcRemovesTwo})
            ItemEvent::RemoveStaticEventPrc(p);
        g_prcLog = nullptr;
    }
    Log run()
    {
        log.clear();
        Event e(Event::EVENT_MOUSE_MOV, 0, 0);
        // The pass is started directly and without an item, which works because the four
        // procedures never look at their first argument.
        ItemEvent::_OneEvent(nullptr, &e);
        return log;
    }
    Log log;
};

TEST_F(Procedures, RegisteringTwiceKeepsOneRemovingEmptiesRegisteringAgainAppends)
{
    ItemEvent::RegStaticEventPrc(prcOne);
    ItemEvent::RegStaticEventPrc(prcTwo);
    // The second registration changes nothing, not even the place: "one" stays ahead of "two".
    ItemEvent::RegStaticEventPrc(prcOne);
    EXPECT_EQ(run(), (Log{"one", "two"}));
    ItemEvent::RemoveStaticEventPrc(prcOne);
    EXPECT_EQ(run(), (Log{"two"}));
    ItemEvent::RegStaticEventPrc(prcOne);
    EXPECT_EQ(run(), (Log{"two", "one"}));
}

TEST_F(Procedures, TheFirstTrueEndsThePassAndARemovedProcedureIsSkipped)
{
    ItemEvent::RegStaticEventPrc(prcRemovesTwo);
    ItemEvent::RegStaticEventPrc(prcTwo);
    ItemEvent::RegStaticEventPrc(prcStop);
    ItemEvent::RegStaticEventPrc(prcOne);
    // "two" is missing because it was removed during this very pass, and "one" because "stop"
    // answered true before its turn.
    EXPECT_EQ(run(), (Log{"removes two", "stop"}));
}

TEST_F(Procedures, TheyHearWhatItemsDoWithTheMouse)
{
    // Static, so that the lambda below can use it without a capture and still be registered as a
    // plain function. It keeps its content between runs and is therefore cleared first.
    static std::vector<std::pair<void*, uint32_t>> heard;
    heard.clear();
    auto listen = [](void* item, int message, Event*)
    {
        heard.emplace_back(item, static_cast<uint32_t>(message));
        return false;
    };
    ItemEvent::RegStaticEventPrc(listen);
    Ref<Pad> p(new Pad("p", &log));
    p->box(0, 0, 10, 10);
    struct Case
    {
        int action;
        uint32_t id;
    } cases[] = {
        {MouseEvent::MOVE, Event::EVENT_MOUSE_MOV},   {MouseEvent::LBDOWN, Event::EVENT_MOUSE_LDWON},
        {MouseEvent::LBUP, Event::EVENT_MOUSE_LUP},   {MouseEvent::RBDOWN, Event::EVENT_MOUSE_RDWON},
        {MouseEvent::RBUP, Event::EVENT_MOUSE_RUP},   {MouseEvent::LBDCLIK, Event::EVENT_MOUSE_LDB},
        {MouseEvent::RBDCLIK, Event::EVENT_MOUSE_RDB},
    };
    for (const Case& c : cases)
    {
        heard.clear();
        // The point 5,5 lies inside the 10 by 10 box of the pad.
        MouseEvent e(c.action, 5, 5);
        p->outEvent(&e, false, false);
        ASSERT_EQ(heard.size(), 1u) << c.action;
        EXPECT_EQ(heard[0].first, static_cast<void*>(p.get()));
        EXPECT_EQ(heard[0].second, c.id);
    }
    // TearDown does not know this lambda, so the test has to remove it itself.
    ItemEvent::RemoveStaticEventPrc(listen);
    p->del();
}

TEST_F(Procedures, CodesTheWindowNeverRaisesReachAnItemWithoutAction)
{
    EXPECT_EQ((std::vector<int>{MouseEvent::LBCLIK, MouseEvent::RBCLIK, MouseEvent::MOUSEOUT, MouseEvent::SCOLLUP,
                                MouseEvent::SCOLLDOWN, MouseEvent::LBDOWN_LostFocus}),
              (std::vector<int>{4, 18, 40, 50, 51, 200}));
    static int heard;
    heard = 0;
    auto listen = [](void*, int, Event*)
    {
        ++heard;
        return false;
    };
    ItemEvent::RegStaticEventPrc(listen);
    Ref<Pad> p(new Pad("p", &log));
    p->box(0, 0, 10, 10);
    // Procedures that might plausibly answer these codes are installed, so that a wrong call would
    // show up in the log.
    p->scripts({"OnClick", "OnMouseDownL", "OnMouseUpL", "OnMouseOut", "OnMouseUpL_Lost", "OnLostFocus"});
    for (int code : {MouseEvent::LBCLIK, MouseEvent::RBCLIK, MouseEvent::MOUSEOUT, MouseEvent::SCOLLUP,
                     MouseEvent::SCOLLDOWN, MouseEvent::LBDOWN_LostFocus})
    {
        log.clear();
        MouseEvent e(code, 5, 5);
        EXPECT_FALSE(p->outEvent(&e, false, false)) << code;
        EXPECT_TRUE(log.empty()) << code;
        // None of the codes may leave the pad in a pressed state, which is checked after each one
        // and not just at the end.
        EXPECT_EQ(p->getMouseDown(), 0) << code;
    }
    EXPECT_EQ(heard, 0);
    ItemEvent::RemoveStaticEventPrc(listen);
    p->del();
}
} // namespace
} // namespace itemtest
