// The drag item through the runtime's mouse: drags started by a press (or a
// press and a move), drops taken on a release, answers of the receiver,
// drops nobody took, cancelling with the right button, the picture under the
// mouse, the script members, and what a copy of a drag item shares.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "DragItem/dragitem.h"
#include "graphics.h"
#include "item/padtest.h"
#include "ixgraphicsrecord.h"

namespace
{
using itemtest::Log;
using itemtest::Pad;
using itemtest::PadTest;
// Counts as a holder of the object, so a test can still ask an item about itself after the window
// has deleted it.
template <class T> using Ref = script::VREFT<T>;

// Every test starts with a "left" source at (10, 10) and a "leftdownup" receiver at (200, 10),
// each 40 by 40. So (20, 20) hits the source, (210, 20) the receiver, and (300, 200) neither. The
// drag item is not made here: a test sets up its pads first and then calls makeDrag, which puts
// the item above them.
class DragItemTest : public PadTest
{
protected:
    void SetUp() override
    {
        InitAllClass(nullptr);
        PadTest::SetUp();
        // Drawing goes into the record, so a test can read back the calls of a paint with callsOf.
        g.setFlatrender(&rec);
        g.setSize(800, 600);
        // The window's procedures report through a pad that takes no mouse.
        sink = pad(windowA.get(), "win", 0, 0, 0, 0);
        windowA->setVar("sink", sink);
        // The notes carry the tag of the sink pad, so these procedures appear in the log as
        // "win:state 1", "win:slot6" and "win:slot7". The last two run only when a data slot of
        // the drag names them.
        windowA->lml("void DragStateChange(s) { sink.note('state ' + s); }\n"
                     "void StartProc() { sink.note('slot6'); }\n"
                     "void DropProc() { sink.note('slot7'); }\n");
        src = source("src", 10, 10, "left");
        dst = receiver("dst", 200, 10, "leftdownup");
    }
    void TearDown() override
    {
        // The fixture's own reference goes first, or it would still hold the item while the base
        // class takes the window down.
        drag = nullptr;
        PadTest::TearDown();
        // Holds for every test: a current drag item left behind would meet the next test's item
        // and set off the alert about two of them.
        EXPECT_EQ(DragItem::m_spDragItem, nullptr);
    }

    // start goes into _Drag_Start and decides which mouse action begins a drag. The tag is also
    // the data of slot 0, so a receiver's log line tells whose drag it got.
    Pad* source(const char* tag, int x, int y, const char* start)
    {
        Pad* p = pad(windowA.get(), tag, x, y, 40, 40);
        p->setVar("_Drag_Start", start);
        p->setVar("_Drag_Src", "sword.tga");
        p->setVar("_Drag_Data0", tag);
        p->lml("void DragNoReceiver(k) { note('DragNoReceiver ' + k); }\n"
               "void DragHaveReceiver(a, b) { note('DragHaveReceiver ' + a + b); }\n");
        return p;
    }
    // A receiver whose EndDrag notes the data of slot 0 and answers its
    // variable "answer" (nothing when unset).
    Pad* receiver(const char* tag, int x, int y, const char* end)
    {
        Pad* p = pad(windowA.get(), tag, x, y, 40, 40);
        p->setVar("_Drag_End", end);
        // d is the drag item itself, so the log shows what slot 0 holds at the moment of the drop,
        // as in "dst:EndDrag src". With answer unset the procedure returns nothing, which ends the
        // drag.
        p->lml("void EndDrag(d) { note('EndDrag ' + d.GetData(0)); if (answer != null) { return answer; } }\n");
        return p;
    }
    // The drag item, made last so it lies over the pads.
    DragItem* makeDrag(const char* name = "drag")
    {
        std::string page = std::string("<DragItem name=") + name + "/>";
        windowA->lml(page.c_str(), "drag.lml");
        drag = dynamic_cast<DragItem*>(windowA->find(name, 0));
        EXPECT_NE(drag.get(), nullptr);
        EXPECT_EQ(DragItem::m_spDragItem, drag.get());
        // Empties the log of whatever the creation wrote, so the next take() gives only what the
        // test caused.
        take();
        return drag.get();
    }
    // The pointer to (x, y), a frame, and the window painted.
    void go(int x, int y)
    {
        moveTo(x, y);
        paint();
    }
    void paint()
    {
        // Cleared before each painting, so callsOf answers for the latest one alone.
        rec.clearLog();
        windowA->paint(&g);
    }
    // Over a "left" source the press starts the drag and the release already counts as the first
    // one, so the next click elsewhere can drop even on a "leftdownup" receiver.
    void click(int x, int y)
    {
        go(x, y);
        frames->click();
    }
    static bool has(const Log& log, const std::string& line)
    {
        // Compares whole lines: "dst:EndDrag " with nothing after the space means an empty slot 0
        // and does not match "dst:EndDrag src".
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // A null item or a null source gives an empty text, because a std::string must not be built
    // from a null pointer.
    static std::string srcOf(Item* item) { return item && item->getSrc() ? item->getSrc() : ""; }

    Graphics g;
    ixgraphicsrecord rec;
    Pad* sink = nullptr;
    Pad* src = nullptr;
    Pad* dst = nullptr;
    Ref<DragItem> drag;
};

TEST_F(DragItemTest, CreationMakesItCurrentOnTopWithAHiddenCentredPicture)
{
    DragItem* d = makeDrag();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->getWidth(), 100);
    EXPECT_EQ(d->getHeight(), 100);
    Item* picture = d->GetPicture();
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(picture->isVisible());
    // The picture's position is the middle of the 100 by 100 item. That is why a dragging item
    // lies 50 left of and above the mouse: with the mouse at 20 its corner is at -30.
    EXPECT_EQ(picture->getX(), 50);
    EXPECT_EQ(picture->getY(), 50);
    EXPECT_FALSE(d->m_bDragging);
    // Idle, it is parked outside the window at every paint.
    paint();
    // At -150 the 100 wide item ends at -50, wholly outside the window, so it covers no pad while
    // idle.
    EXPECT_EQ(d->getX(), -150);
    EXPECT_EQ(d->getY(), -150);
}

TEST_F(DragItemTest, APressOnALeftSourceStartsTheDragWithItsPictureAndData)
{
    src->setVar("_Drag_Data6", "StartProc");
    src->setVar("_Drag_Data3", "three");
    DragItem* d = makeDrag();
    go(20, 20);
    frames->press();
    // The window hears of the new state before the procedure named in slot 6 runs.
    EXPECT_EQ(take(), (Log{"win:state 1", "win:slot6"}));
    EXPECT_TRUE(d->m_bDragging);
    EXPECT_EQ(d->GetSrcItem(), src);
    EXPECT_EQ(d->m_strData[0], "src");
    EXPECT_EQ(d->m_strData[3], "three");
    EXPECT_EQ(d->m_strData[1], "");
    EXPECT_TRUE(d->m_bNotifyNoReceiver == false);
    // The item reports a longer path than the bare name it was given, so only the end is compared.
    EXPECT_TRUE(srcOf(d->GetPicture()).ends_with("/sword.tga")) << srcOf(d->GetPicture());
    EXPECT_EQ(d->GetPicture()->getWidth(), 40);
    EXPECT_EQ(d->GetPicture()->getHeight(), 40);
    // Centred on the mouse, and the cursor nudged one pixel so the window
    // sees a move at once.
    EXPECT_EQ(d->getX(), 20 - 50);
    EXPECT_EQ(d->getY(), 20 - 50);
    POINT p{};
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 21);
    EXPECT_EQ(p.y, 21);
    frames->frame();
    EXPECT_STREQ(frames->cursorName(), "hide");
}

TEST_F(DragItemTest, ALeftDownUpReceiverTakesTheDropOnlyAfterTheSecondReleaseOfTheDragItem)
{
    DragItem* d = makeDrag();
    go(20, 20);
    frames->press();
    // Held down to the receiver and let go: the drag item's first release.
    go(210, 20);
    frames->release();
    EXPECT_EQ(d->m_nUpCount, 1);
    EXPECT_TRUE(d->m_bDragging);
    take();
    // A second click there drops.
    click(215, 25);
    // EndDrag runs while slot 0 still holds its text, and the state notice follows. By the time
    // the click returns, the source, the texts and the release count are cleared.
    EXPECT_EQ(take(), (Log{"dst:EndDrag src", "win:state 0"}));
    EXPECT_FALSE(d->m_bDragging);
    EXPECT_EQ(d->GetSrcItem(), nullptr);
    EXPECT_EQ(d->m_strData[0], "");
    // The drop state is not reset with the rest: 2 stays after a receiver was found, where a drop
    // nobody took gives 1.
    EXPECT_EQ(d->m_nDropState, 2);
    EXPECT_EQ(d->m_nUpCount, 0);
    frames->frame();
    EXPECT_STREQ(frames->cursorName(), "cursor.ani");
}

TEST_F(DragItemTest, ALeftUpReceiverTakesTheDropAtAnyReleaseButTheSourceOnlyWhenItMayNoticeItself)
{
    Pad* any = receiver("any", 100, 100, "leftup");
    src->setVar("_Drag_End", "leftup");
    src->lml("void EndDrag(d) { note('EndDrag ' + d.GetData(0)); }\n");
    DragItem* d = makeDrag();
    // A click on the source: the release over it is not a drop.
    click(20, 20);
    EXPECT_TRUE(d->m_bDragging);
    EXPECT_FALSE(has(take(), "src:EndDrag src"));
    go(110, 110);
    frames->press();
    frames->release();
    EXPECT_TRUE(has(take(), "any:EndDrag src"));
    EXPECT_FALSE(d->m_bDragging);

    // With _Drag_End_NoticeSelf 1 the source takes its own drop.
    src->setVar("_Drag_End_NoticeSelf", "1");
    // One click does both: the press starts the drag and its release over the same pad drops it.
    // So "leftup" does not wait for a second release.
    click(20, 20);
    EXPECT_TRUE(has(take(), "src:EndDrag src"));
    EXPECT_FALSE(d->m_bDragging);
    (void)any;
}

TEST_F(DragItemTest, ALeftDragSourceStartsOnlyWhenTheMouseMovesWhilePressed)
{
    Pad* lazy = source("lazy", 10, 100, "leftdrag");
    DragItem* d = makeDrag();
    go(20, 110);
    frames->click();
    EXPECT_FALSE(d->m_bDragging);
    // The release forgets the waiting source. If it stayed, a later move with no button held would
    // still find one to drag.
    EXPECT_EQ(d->GetPendingItem(), nullptr);
    frames->press();
    EXPECT_EQ(d->GetPendingItem(), lazy);
    EXPECT_FALSE(d->m_bDragging);
    go(25, 112);
    EXPECT_TRUE(d->m_bDragging);
    EXPECT_EQ(d->GetSrcItem(), lazy);
    EXPECT_EQ(d->GetPendingItem(), nullptr);
    EXPECT_EQ(d->m_strData[0], "lazy");
}

TEST_F(DragItemTest, ARightPressAnywhereCancelsAndTellsASourceThatAskedToHear)
{
    DragItem* d = makeDrag();
    struct Case
    {
        // The match is exact, including case: "Yes" asks for the notice, "yes" does not.
        const char* notify;
        bool told;
    } cases[] = {{"Yes", true}, {"yes", false}, {nullptr, false}};
    for (const Case& c : cases)
    {
        if (c.notify)
            src->setVar("_Drag_Notify", c.notify);
        go(20, 20);
        frames->press();
        frames->release();
        ASSERT_TRUE(d->m_bDragging);
        // The source's wish is already taken over when the drag starts, before anything is
        // cancelled.
        EXPECT_EQ(d->m_bNotifyNoReceiver, c.told);
        take();
        go(300, 200);
        frames->press(platform_win::MouseButton::Right);
        frames->release(platform_win::MouseButton::Right);
        EXPECT_FALSE(d->m_bDragging);
        // The argument tells the reason: 2 for a cancel with the right button, 1 for a drop that
        // found no receiver.
        EXPECT_EQ(has(take(), "src:DragNoReceiver 2"), c.told) << (c.notify ? c.notify : "(none)");
        // Keeps one case's value from reaching the next, since the last case sets none itself.
        src->setVar("_Drag_Notify", "");
    }
}

TEST_F(DragItemTest, ADropNobodyTakesIsReportedAndClearedAtTheSecondUpdate)
{
    src->setVar("_Drag_Notify", "Yes");
    DragItem* d = makeDrag();
    click(20, 20);
    click(300, 200);
    // The release only marks the drop as untaken. The drag stays on until the updates settle it.
    EXPECT_EQ(d->m_nDropState, 1);
    EXPECT_TRUE(d->m_bDragging);
    take();
    frames->frame();
    // The first update just stores a nonzero tick and tells nobody. The second tells the source,
    // then the window, and puts tick and state back to 0.
    EXPECT_NE(d->m_nDropTick, 0u);
    EXPECT_TRUE(d->m_bDragging);
    EXPECT_TRUE(take().empty());
    frames->frame();
    EXPECT_EQ(take(), (Log{"src:DragNoReceiver 1", "win:state 0"}));
    EXPECT_FALSE(d->m_bDragging);
    EXPECT_EQ(d->m_nDropTick, 0u);
    EXPECT_EQ(d->m_nDropState, 0);
}

TEST_F(DragItemTest, TheReceiversAnswerKeepsTheDragEndsItOrSuspendsTheMouseUntilSetSrc)
{
    // With "leftup" each click on the receiver is a drop of its own, so the answers can be tried
    // one after another.
    dst->setVar("_Drag_End", "leftup");
    DragItem* d = makeDrag();

    // Answer 2 leaves the drag running with its source, so the next click can drop the same drag
    // again.
    dst->setVar("answer", "2");
    click(20, 20);
    click(210, 20);
    EXPECT_TRUE(has(take(), "dst:EndDrag src"));
    EXPECT_TRUE(d->m_bDragging);
    EXPECT_EQ(d->m_nDropState, 2);
    EXPECT_EQ(d->GetSrcItem(), src);

    dst->setVar("answer", "3");
    click(210, 20);
    EXPECT_TRUE(has(take(), "dst:EndDrag src"));
    EXPECT_FALSE(d->m_bDragging);
    EXPECT_TRUE(d->m_bSuspended);
    // Suspended: a press on the source starts nothing.
    click(20, 20);
    EXPECT_FALSE(d->m_bDragging);
    EXPECT_FALSE(has(take(), "win:state 1"));

    // "SetSrc" lifts it and starts a drag without source.
    EXPECT_EQ(d->fun("SetSrc", script::ARGS("shield.tga")).state(), script::CFUNRESULT::OK);
    EXPECT_FALSE(d->m_bSuspended);
    EXPECT_TRUE(d->m_bDragging);
    // The count starts at 1, as if the press and release on a source had already happened, so the
    // next release can drop.
    EXPECT_EQ(d->m_nUpCount, 1);
    EXPECT_EQ(d->GetSrcItem(), nullptr);
    EXPECT_TRUE(srcOf(d->GetPicture()).ends_with("/shield.tga"));
    // Any other answer (here, none) ends it.
    dst->setVar("answer", static_cast<script::ScriptObject*>(nullptr));
    click(210, 20);
    EXPECT_TRUE(has(take(), "dst:EndDrag "));
    EXPECT_FALSE(d->m_bDragging);
    EXPECT_FALSE(d->m_bSuspended);
}

TEST_F(DragItemTest, SlotSevenNamesTheWindowProcedureRunAfterEachDrop)
{
    dst->setVar("_Drag_End", "leftup");
    DragItem* d = makeDrag();
    click(20, 20);
    script::ARGS set;
    set.add(7L);
    set.add("DropProc");
    EXPECT_EQ(d->fun("SetData", set).state(), script::CFUNRESULT::OK);
    take();
    click(210, 20);
    // The slot 7 procedure runs between the receiver's EndDrag and the notice of state 0.
    EXPECT_EQ(take(), (Log{"dst:EndDrag src", "win:slot7", "win:state 0"}));
}

TEST_F(DragItemTest, ScriptMembersCheckTheirSlotsAndCounts)
{
    DragItem* d = makeDrag();
    script::ARGS set;
    set.add(5L);
    set.add("five");
    d->fun("SetData", set);
    script::CFUNRESULT got = d->fun("GetData", script::ARGS(5));
    ASSERT_TRUE(got.hasValue());
    EXPECT_STREQ(static_cast<const char*>(got.value()->to_string()), "five");

    // The slots run from 0 to 7, so these are the nearest values outside. Reading one is an error,
    // while writing one is ignored and still answers OK.
    for (long slot : {8L, -1L})
    {
        EXPECT_TRUE(d->fun("GetData", script::ARGS(slot)).isError()) << slot;
        script::ARGS bad;
        bad.add(slot);
        bad.add("x");
        EXPECT_EQ(d->fun("SetData", bad).state(), script::CFUNRESULT::OK);
    }
    EXPECT_TRUE(d->fun("GetData", script::ARGS(1L, 2L)).isError());
    // A lone slot number without a text is accepted too, and leaves the slot as it was.
    EXPECT_EQ(d->fun("SetData", script::ARGS(5)).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(d->m_strData[5], "five");

    // The first argument serves as both width and height; the 9 has no effect.
    EXPECT_EQ(d->fun("SetSize", script::ARGS(64L, 9L)).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(d->GetPicture()->getWidth(), 64);
    EXPECT_EQ(d->GetPicture()->getHeight(), 64);
    EXPECT_EQ(d->fun("SetSize", script::ARGS()).state(), script::CFUNRESULT::OK);

    // "SetSrc" with a wrong count only lifts the suspension.
    d->m_bSuspended = true;
    EXPECT_EQ(d->fun("SetSrc", script::ARGS()).state(), script::CFUNRESULT::OK);
    EXPECT_FALSE(d->m_bSuspended);
    EXPECT_FALSE(d->m_bDragging);

    // "DragHaveReceiver" passes its arguments to the source.
    click(20, 20);
    take();
    script::ARGS two;
    two.add("a");
    two.add(7L);
    EXPECT_EQ(d->fun("DragHaveReceiver", two).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(take(), (Log{"src:DragHaveReceiver a7"}));
    EXPECT_EQ(d->fun("ClearDragInfor", script::ARGS(1)).state(), script::CFUNRESULT::OK);
    EXPECT_FALSE(d->m_bDragging);
    EXPECT_EQ(d->m_strData[5], "");
}

TEST_F(DragItemTest, WhileDraggingThePaintDrawsThePictureAtTheMouseAndPutsTheOriginBack)
{
    DragItem* d = makeDrag();
    go(20, 20);
    frames->press();
    frames->release();
    go(150, 120);
    // The mouse at (150, 120) less half the item's size, 50 each way, gives (100, 70).
    EXPECT_EQ(d->getX(), 100);
    EXPECT_EQ(d->getY(), 70);
    EXPECT_FALSE(d->GetPicture()->isVisible());
    // The picture is painted with the origin moved by the drag item's
    // position, which is put back afterwards; the picture is hidden again.
    std::vector<std::string> moves;
    for (const GfxCall& call : rec.callsOf("moveOrigin"))
        if (call.i(0) != 0 || call.i(1) != 0)
            moves.push_back(call.text());
    // Only the presence of the two moves is checked, as painting may record others. They are
    // opposite, so together they leave the origin at 0.
    EXPECT_TRUE(std::find(moves.begin(), moves.end(), "moveOrigin(100, 70)") != moves.end());
    EXPECT_TRUE(std::find(moves.begin(), moves.end(), "moveOrigin(-100, -70)") != moves.end());
    EXPECT_EQ(rec.state().originX, 0);
    EXPECT_EQ(rec.state().originY, 0);
    EXPECT_FALSE(d->GetPicture()->isVisible());

    // Not dragging: nothing is drawn and the item is parked.
    d->ClearDragInfor();
    paint();
    // A picture drawn now would need a move by the parked position, so the absence of that call
    // shows that nothing was drawn.
    EXPECT_EQ(d->getX(), -150);
    for (const GfxCall& call : rec.callsOf("moveOrigin"))
        EXPECT_NE(call.text(), "moveOrigin(-150, -150)");
}

TEST_F(DragItemTest, ASecondDragItemDeletesTheFirstWithAnAlertAndBecomesCurrent)
{
    DragItem* first = makeDrag("first");
    // makeDrag hands the fixture's reference to the second item, so the first needs a holder of
    // its own to be asked afterwards whether it was destroyed.
    Ref<DragItem> keepFirst(first);
    DragItem* second = makeDrag("second");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_TRUE(first->isDestroyed());
    EXPECT_EQ(DragItem::m_spDragItem, second);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "警告 有两个DragItem");
    // The new one works.
    click(20, 20);
    EXPECT_TRUE(second->m_bDragging);
    EXPECT_FALSE(first->m_bDragging);
    ASSERT_TRUE(second->del());
    EXPECT_EQ(DragItem::m_spDragItem, nullptr);
    take();
    // With no drag item the mouse does nothing.
    click(20, 20);
    EXPECT_FALSE(has(take(), "win:state 1"));
}

TEST_F(DragItemTest, ASourceDeletedDuringTheDragIsNoLongerTold)
{
    src->setVar("_Drag_Notify", "Yes");
    DragItem* d = makeDrag();
    click(20, 20);
    ASSERT_EQ(d->GetSrcItem(), src);
    ASSERT_TRUE(src->del());
    // Deleting the source ends the link but not the drag, which still has to be cancelled. The
    // source had asked for notices, so the missing line below comes from its deletion.
    EXPECT_EQ(d->GetSrcItem(), nullptr);
    frames->press(platform_win::MouseButton::Right);
    EXPECT_FALSE(d->m_bDragging);
    EXPECT_FALSE(has(take(), "src:DragNoReceiver 2"));
}

TEST_F(DragItemTest, ACopySharesTheItemsAndOwnsItsTexts)
{
    Ref<DragItem> d(new DragItem());
    EXPECT_EQ(d->m_word, 1u);
    EXPECT_EQ(d->m_pSrcItem, nullptr);
    EXPECT_EQ(d->m_nUpCount, 0);
    for (const std::string& s : d->m_strData)
        EXPECT_TRUE(s.empty());
    EXPECT_FALSE(d->m_bDragging || d->m_bSuspended || d->m_bNotifyNoReceiver || d->m_bIgnoreUp ||
                 d->m_bNoticeSelf);

    Ref<Item> other(new Item());
    // Read before the item becomes a source. The unchanged count later shows that neither the drag
    // item nor its copy holds a reference, so somebody else must keep the source alive.
    const long refs = other->GetRef();
    d->m_pSrcItem = other.get();
    d->m_nDropState = 2;
    d->m_strData[7] = "payload";
    d->m_bNoticeSelf = true;
    Ref<DragItem> copy(new DragItem(*d));
    EXPECT_EQ(copy->m_pSrcItem, other.get());
    EXPECT_EQ(other->GetRef(), refs);
    EXPECT_EQ(copy->m_nDropState, 2);
    EXPECT_EQ(copy->m_strData[7], "payload");
    EXPECT_TRUE(copy->m_bNoticeSelf);
    // Changed only after copying: the copy keeps "payload", while the assignment below picks up
    // the new text.
    d->m_strData[7] = "changed";
    EXPECT_EQ(copy->m_strData[7], "payload");

    Ref<DragItem> assigned(new DragItem());
    *assigned = *d;
    EXPECT_EQ(assigned->m_strData[7], "changed");
    EXPECT_EQ(assigned->m_pSrcItem, other.get());
    // Items made with new, by copy or by assignment do not become the current one, unlike one made
    // from a page.
    EXPECT_EQ(DragItem::m_spDragItem, nullptr);
}
} // namespace
