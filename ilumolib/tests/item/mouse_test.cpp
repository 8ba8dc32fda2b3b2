// Scripted pointer sequences through the frame harness: which items see a
// press and in what order, clicks and lost releases, over and out, dragging,
// the focus path, the z-order pin and cursors.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "padtest.h"
#include "system.h"

namespace itemtest
{
namespace
{
using platform_win::MouseButton;

// Names the suite and adds nothing to PadTest. In the tests below take() hands over the log
// gathered since the last call, so each expectation covers only the steps just before it.
class Mouse : public PadTest
{
};

TEST_F(Mouse, APressGoesToTheButtonThenToItsPanelUnlessTheButtonCaptures)
{
    // A child's place counts from its parent: the button at 10,10 covers 60 to 110 across and 60
    // to 90 down in the window, so the pointer at 70,70 is on both.
    Pad* panel = pad(windowA.get(), "panel", 50, 50, 200, 150);
    Pad* button = pad(panel, "button", 10, 10, 50, 30);
    for (Pad* p : {panel, button})
        p->scripts({"OnMouseDownL", "OnMouseUpL", "OnClick"});
    moveTo(70, 70);
    frames->click();
    EXPECT_EQ(take(), (Log{"button:OnMouseDownL", "panel:OnMouseDownL", "button:OnMouseUpL", "button:OnClick",
                           "panel:OnMouseUpL", "panel:OnClick"}));

    // With capture set the button uses up the press, the release and the click, and the panel
    // hears none of them.
    button->setCaptureMouse(true);
    frames->click();
    EXPECT_EQ(take(), (Log{"button:OnMouseDownL", "button:OnMouseUpL", "button:OnClick"}));

    // Beside the button only the panel is hit.
    moveTo(200, 150);
    // 200,150 lies inside the panel, which reaches to 250,200, and outside the button.
    frames->press();
    EXPECT_EQ(take(), (Log{"panel:OnMouseDownL"}));
    // Let go so that no button stays down; what this logs is not checked.
    frames->release();
}

TEST_F(Mouse, OverlappingSiblingsBothSeeAnUnconsumedPressTheUpperFirst)
{
    Pad* lower = pad(windowA.get(), "lower", 20, 20, 100, 100);
    Pad* upper = pad(windowA.get(), "upper", 50, 50, 100, 100);
    for (Pad* p : {lower, upper})
        p->scripts({"OnMouseDownL"});
    // Both boxes cover 60,60. The item added later lies on top and is asked first.
    moveTo(60, 60);
    frames->press();
    EXPECT_EQ(take(), (Log{"upper:OnMouseDownL", "lower:OnMouseDownL"}));
    frames->release();
}

TEST_F(Mouse, AChildOutsideItsParentsViewNeverSeesThePress)
{
    Pad* panel = pad(windowA.get(), "panel", 50, 50, 100, 100);
    // Its box runs from 200 to 250 across, while the panel ends at 150. The pointer at 210,60 is
    // therefore on the child alone, and the parent's edge cuts it off.
    Pad* outside = pad(panel, "outside", 150, 0, 50, 50);
    for (Pad* p : {panel, outside})
        p->scripts({"OnMouseDownL"});
    moveTo(210, 60); // on the child's box, off the panel's
    frames->press();
    frames->release();
    EXPECT_TRUE(take().empty());
    // The same two items with the pointer inside the panel show that the silence before came from
    // the position and not from missing handlers.
    moveTo(60, 60);
    frames->press();
    frames->release();
    EXPECT_EQ(take(), (Log{"panel:OnMouseDownL"}));
}

TEST_F(Mouse, AReleaseElsewhereIsLostOnceAtTheNextUpkeep)
{
    Pad* item = pad(windowA.get(), "item", 50, 50, 100, 100);
    item->scripts({"OnMouseDownL", "OnMouseUpL", "OnClick", "OnMouseUpL_Lost"});
    moveTo(60, 60);
    frames->press();
    EXPECT_EQ(item->getMouseDown(), MouseEvent::LEFT);
    // Off the item, which ends at 150,150, with the button still down.
    moveTo(300, 250);
    // Still held: nothing lost yet.
    EXPECT_EQ(take(), (Log{"item:OnMouseDownL"}));
    frames->release();
    EXPECT_TRUE(take().empty());
    // The loss is reported by the frame and not by the release, which is why the log was still
    // empty one line earlier.
    frames->frame();
    EXPECT_EQ(take(), (Log{"item:OnMouseUpL_Lost"}));
    EXPECT_EQ(item->getMouseDown(), 0);
    // More frames must not report the same loss again, as the pressed state has been cleared.
    frames->frames(3);
    EXPECT_TRUE(take().empty());
}

TEST_F(Mouse, ReleasesWithoutAPressAndTheRightClick)
{
    Pad* item = pad(windowA.get(), "item", 50, 50, 100, 100);
    item->scripts({"OnMouseDownR", "OnMouseUpR", "OnMouseUpR_Lost", "OnMouseUpL", "OnClick", "OnMouseUpL_Lost"});
    moveTo(60, 60);
    struct Case
    {
        const char* name;
        std::function<void()> act;
        Log expected;
    } cases[] = {
        {"right release alone", [&] { frames->release(MouseButton::Right); }, {"item:OnMouseUpR_Lost"}},
        {"left release alone", [&] { frames->release(MouseButton::Left); }, {"item:OnMouseUpL"}},
        {"right click", [&] { frames->click(MouseButton::Right); }, {"item:OnMouseDownR", "item:OnMouseUpR", "item:OnClick"}},
    };
    // The two buttons differ when there was no press: a lone left release arrives as OnMouseUpL
    // without a click, a lone right one as OnMouseUpR_Lost. A full right click ends in the same
    // OnClick as a left one.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.act();
        // The frame comes before the log is read, so a loss reported only at the upkeep is caught
        // too.
        frames->frame();
        EXPECT_EQ(take(), c.expected);
    }
}

// The window delivers the second press of a double click as a press, then
// the notice: the notice keeps the button down, so its release is a click.
TEST_F(Mouse, ADoubleClickNoticeKeepsThePressItFollows)
{
    Pad* item = pad(windowA.get(), "item", 50, 50, 100, 100);
    item->scripts({"OnLBDClick", "OnRBDClick", "OnClick"});
    moveTo(60, 60);
    frames->press();
    frames->doubleClick();
    // Read between the notice and the release; a notice that cleared the state would show 0 here
    // and cost the click.
    EXPECT_EQ(item->getMouseDown(), MouseEvent::LEFT);
    frames->release();
    EXPECT_EQ(item->getMouseDown(), 0);
    frames->press(MouseButton::Right);
    frames->doubleClick(MouseButton::Right);
    EXPECT_EQ(item->getMouseDown(), MouseEvent::RIGHT);
    frames->release(MouseButton::Right);
    EXPECT_EQ(take(), (Log{"item:OnLBDClick", "item:OnClick", "item:OnRBDClick", "item:OnClick"}));
}

TEST_F(Mouse, ADraggedItemStaysOverWhileEveryOtherItemGoesOut)
{
    Pad* back = pad(windowA.get(), "back", 0, 0, 400, 300);
    Pad* moved = pad(windowA.get(), "moved", 50, 50, 50, 50);
    // With hooks set the items log over, out and drag themselves, next to their scripted handlers.
    back->hooks = moved->hooks = true;
    moved->scripts({"OnDrag"});
    moved->setDrag("self");
    moveTo(60, 60);
    EXPECT_EQ(take(), (Log{"moved:over", "back:over"}));
    frames->press();
    EXPECT_EQ(ItemEvent::__getDragItem(), moved);
    moveTo(80, 75);
    // The pointer went from 60,60 to 80,75, so the item is dragged by 20,15 and comes from 50,50
    // to 70,65. The background goes out although the pointer is still on it.
    EXPECT_EQ(take(), (Log{"moved:drag 20,15", "moved:OnDrag", "back:out"}));
    EXPECT_EQ(moved->getX(), 70);
    EXPECT_EQ(moved->getY(), 65);
    EXPECT_TRUE(moved->mouseIsOver());
    EXPECT_FALSE(back->mouseIsOver());

    // The end of a drag counts as a pointer move that reached nobody: the
    // over state is found again at the next move.
    frames->release();
    frames->frame();
    // The dragged item goes out as well when the drag ends, although the pointer is on it.
    EXPECT_EQ(take(), (Log{"moved:OnDraged", "moved:out"}));
    EXPECT_EQ(ItemEvent::__getDragItem(), nullptr);
    // 85,75 is inside the item at its new place, 70 to 120 across and 65 to 115 down, so both
    // items are over again.
    moveTo(85, 75);
    EXPECT_EQ(take(), (Log{"moved:over", "back:over"}));
}

TEST_F(Mouse, EditModeAllowsOneDrag)
{
    Pad* item = pad(windowA.get(), "item", 50, 50, 50, 50);
    item->setDrag("edit");
    EXPECT_EQ(item->getDragMode(), 5);
    moveTo(60, 60);
    frames->press();
    moveTo(70, 60);
    frames->release();
    frames->frame();
    // A drag in this mode sends no OnDraged, unlike "self" in the test above.
    EXPECT_EQ(take(), (Log{"item:drag 10,0"}));
    EXPECT_EQ(item->getX(), 60);
    // The mode fell back to 0 when the first drag ended, so one setDrag("edit") is good for one
    // drag.
    EXPECT_EQ(item->getDragMode(), 0);
    // The pointer at 70,60 is still on the item, now at 60 to 110, so this press does hit it. That
    // nothing moves is due to the mode.
    frames->press();
    moveTo(90, 60);
    frames->release();
    frames->frame();
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(item->getX(), 60);
}

TEST_F(Mouse, DragModesPickWhatMovesAndWhoHearsTheEnd)
{
    Ref<Pad> loose(new Pad("loose", &log)); // in no group and no window
    Pad* holder = pad(loose.get(), "holder", 0, 0, 100, 100);
    Pad* leaf = pad(holder, "leaf", 0, 0, 10, 10);
    Pad* group = pad(windowA.get(), "group", 0, 0, 100, 100);
    // Makes this pad the one that "group" moves for its member; leaf has no such parent above it.
    group->setGroup(1);
    Pad* member = pad(group, "member", 0, 0, 10, 10);
    // drag() and draged() are called directly here, without pointer or frames. The moved field is
    // what drag() has to return, and expected names the item that really moved, which for "parent"
    // and "group" is not the one asked.
    struct Case
    {
        Pad* item;
        const char* mode;
        bool moved;
        Log expected;
    } cases[] = {
        {leaf, "none", false, {}},
        {leaf, "self", true, {"leaf:drag 1,2", "leaf:OnDraged"}},
        {leaf, "this", true, {"leaf:drag 1,2", "leaf:OnDraged"}},
        {leaf, "parent", true, {"holder:drag 1,2", "holder:OnDraged"}},
        {leaf, "group", false, {}},
        {member, "group", true, {"group:drag 1,2", "group:OnDraged"}},
        {leaf, "edit", true, {"leaf:drag 1,2"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.item->tag) + " " + c.mode);
        c.item->setDrag(c.mode);
        EXPECT_EQ(c.item->drag(1, 2), c.moved);
        // Called even where drag() refused, as with "none" or leaf's "group": an end without a
        // movement must log nothing.
        c.item->draged();
        EXPECT_EQ(take(), c.expected);
    }
    // Unknown names change nothing.
    leaf->setDrag("self");
    // Names are matched by case, so "Self" is unknown. It and the null pointer both leave the mode
    // at 1, as "self" set it.
    leaf->setDrag("Self");
    leaf->setDrag(nullptr);
    EXPECT_EQ(leaf->getDragMode(), 1);
    // This tree hangs under no window, so the test takes it down itself.
    tearDown(loose.get());
}

TEST_F(Mouse, DeletingTheDraggedItemEndsTheDrag)
{
    Pad* item = pad(windowA.get(), "item", 50, 50, 50, 50);
    item->setDrag("self");
    moveTo(60, 60);
    frames->press();
    EXPECT_EQ(ItemEvent::__getDragItem(), item);
    // Deleted with the button still held. The drag must end within del(), or the drag item would
    // go on naming a deleted item.
    item->del();
    EXPECT_EQ(ItemEvent::__getDragItem(), nullptr);
    // The item still hears the end of its drag, once, as part of its deletion; the later move and
    // release add nothing.
    EXPECT_EQ(take(), (Log{"item:OnDraged"}));
    moveTo(70, 70);
    frames->release();
    EXPECT_TRUE(take().empty());
}

TEST_F(Mouse, AClickOnTheBackgroundTakesTheFocusFromTheChild)
{
    Pad* box = pad(windowA.get(), "box", 50, 50, 200, 200);
    Pad* child = pad(box, "child", 10, 10, 50, 50);
    box->focusHooks = child->focusHooks = true;
    moveTo(70, 70);
    frames->click();
    // The press reaches the child and then the box behind it, and the box logs focus twice in one
    // click. Its focus object still names the child, so its own turn did not take the focus away
    // again.
    EXPECT_EQ(take(), (Log{"child:+focus", "box:+focus", "box:+focus"}));
    EXPECT_TRUE(child->isFocus());
    EXPECT_EQ(box->__getFocusObj(), child);
    EXPECT_EQ(windowA->__getFocusObj(), box);

    // Inside the box, which reaches to 250, and outside the child, which ends at 110.
    moveTo(200, 200);
    frames->click();
    EXPECT_EQ(take(), (Log{"child:-focus", "box:+focus"}));
    EXPECT_FALSE(child->isFocus());
    EXPECT_TRUE(box->isFocus());
    // The box now holds the focus itself, so it names no child.
    EXPECT_EQ(box->__getFocusObj(), nullptr);
}

TEST_F(Mouse, FocusOnADeepItemMarksThePathAndClearsTheRest)
{
    Pad* p1 = pad(windowA.get(), "p1", 0, 0, 10, 10);
    Pad* p2 = pad(p1, "p2", 0, 0, 10, 10);
    Pad* p3 = pad(p2, "p3", 0, 0, 10, 10);
    Pad* s1 = pad(windowA.get(), "s1", 0, 0, 10, 10);
    Pad* s2 = pad(s1, "s2", 0, 0, 10, 10);
    Pad* t = pad(p1, "t", 0, 0, 10, 10);
    // Focus goes to the other branch first, so that the focus on p3 has something to clear there.
    s2->setFocus(true);
    EXPECT_TRUE(s1->isFocus());
    p3->setFocus(true);
    struct Case
    {
        Item* item;
        bool focus;
        Item* focusObj;
    } cases[] = {
        {windowA.get(), true, p1}, {p1, true, p2}, {p2, true, p3},   {p3, true, nullptr},
        {s1, false, nullptr},      {s2, false, nullptr}, {t, false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.item->getLmlClassName());
        EXPECT_EQ(c.item->isFocus(), c.focus);
        EXPECT_EQ(c.item->__getFocusObj(), c.focusObj);
    }
    // Giving it up clears the subtree below.
    p1->setFocus(false);
    EXPECT_FALSE(p2->isFocus());
    EXPECT_FALSE(p3->isFocus());
    EXPECT_EQ(windowA->__getFocusObj(), nullptr);
}

TEST_F(Mouse, AFrameWithoutPointerMovementChangesNoOverState)
{
    Pad* item = pad(windowA.get(), "item", 50, 50, 50, 50);
    item->hooks = true;
    moveTo(60, 60);
    EXPECT_EQ(take(), (Log{"item:over"}));
    // The item moves away from the still pointer: no move, no change.
    item->setPos(200, 200);
    frames->frames(3);
    EXPECT_TRUE(item->mouseIsOver());
    EXPECT_TRUE(take().empty());
    moveTo(61, 60);
    EXPECT_EQ(take(), (Log{"item:out"}));
}

TEST_F(Mouse, ANewItemUnderThePointerIsOverWithoutAHook)
{
    moveTo(60, 60);
    // Created after the move, so no pointer movement ever met this item; only the frame finds it.
    Pad* item = pad(windowA.get(), "item", 50, 50, 50, 50);
    item->hooks = true;
    item->scripts({"OnMouseOver"});
    frames->frame();
    EXPECT_TRUE(item->mouseIsOver());
    EXPECT_TRUE(take().empty());
    // Counted from the item's own corner: 60 less 50 gives 10.
    EXPECT_EQ(item->getMouseX(), 10);
    EXPECT_EQ(item->getMouseY(), 10);
}

TEST_F(Mouse, AnEmptyRectangleNeverActsButItsChildrenDo)
{
    Pad* empty = pad(windowA.get(), "empty", 50, 50, 0, 0);
    // Without this the empty box would cut off its child, as the panel does in
    // AChildOutsideItsParentsViewNeverSeesThePress.
    empty->noClip();
    Pad* child = pad(empty, "child", 0, 0, 50, 50);
    for (Pad* p : {empty, child})
        p->scripts({"OnMouseDownL"});
    moveTo(60, 60);
    frames->press();
    frames->release();
    // On neither item, so the second press must leave the log with its single entry.
    moveTo(300, 250);
    frames->press();
    frames->release();
    EXPECT_EQ(take(), (Log{"child:OnMouseDownL"}));
}

TEST_F(Mouse, PinningPastTheEndLengthensTheListAndIsTriedFirst)
{
    Pad* parent = pad(windowA.get(), "parent", 0, 0, 200, 200);
    Pad* x = pad(parent, "x", 10, 10, 50, 50);
    Pad* y = pad(parent, "y", 10, 10, 50, 50);
    for (Pad* p : {x, y})
        p->scripts({"OnMouseDownL"});
    moveTo(20, 20);
    frames->press();
    frames->release();
    // Before the pin the later child is on top, so y comes first.
    EXPECT_EQ(take(), (Log{"y:OnMouseDownL", "x:OnMouseDownL"}));

    // The list held x at 0 and y at 1. Pinning x to 5 lengthens it to 6 places and leaves place 0
    // empty, so code that walks the children must expect null entries.
    x->moveIndexOfParent(5);
    Child* list = parent->getChild();
    EXPECT_EQ(list->size(), 6);
    EXPECT_EQ(list->elementAt(5), x);
    EXPECT_EQ(list->elementAt(0), nullptr);
    // A pinned item reports that its index cannot move; y was not pinned and stays free.
    EXPECT_FALSE(x->getInParaneIndexCanMove());
    EXPECT_TRUE(y->getInParaneIndexCanMove());
    frames->press();
    frames->release();
    // The highest index is asked first, so x now comes before y.
    EXPECT_EQ(take(), (Log{"x:OnMouseDownL", "y:OnMouseDownL"}));

    // Without a parent, or with a negative index, nothing changes.
    y->moveIndexOfParent(-1);
    EXPECT_TRUE(y->getInParaneIndexCanMove());
    Ref<Pad> alone(new Pad("alone", &log));
    alone->moveIndexOfParent(2);
    EXPECT_TRUE(alone->getInParaneIndexCanMove());
}

TEST_F(Mouse, HandlersThatDeleteDuringAPressDoNotBreakIt)
{
    Pad* panel = pad(windowA.get(), "panel", 0, 0, 300, 300);
    Pad* lower = pad(panel, "lower", 50, 50, 100, 100);
    Pad* upper = pad(panel, "upper", 50, 50, 100, 100);
    for (Pad* p : {panel, lower, upper})
        p->scripts({"OnMouseDownL", "OnMouseUpL"});
    // Deletes the sibling below and the common parent while the press is still on its way to them.
    // Neither may be called afterwards, and the release finds no one either, so the log keeps one
    // entry.
    upper->onDownL = [&](Pad&)
    {
        lower->del();
        panel->del();
    };
    moveTo(60, 60);
    frames->press();
    frames->release();
    frames->frame();
    EXPECT_EQ(take(), (Log{"upper:OnMouseDownL"}));
    EXPECT_TRUE(panel->isDestroyed());
}

TEST_F(Mouse, AWindowWithoutMouseInputKeepsItsItemsAsTheyAre)
{
    Pad* item = pad(windowA.get(), "item", 50, 50, 50, 50);
    item->hooks = true;
    windowA->setEnableMouse(false);
    moveTo(60, 60);
    moveTo(70, 60);
    EXPECT_FALSE(item->mouseIsOver());
    EXPECT_TRUE(take().empty());
    // Turning input on again does not look under the pointer by itself; it takes the move to 71,60
    // to set the over state.
    windowA->setEnableMouse(true);
    moveTo(71, 60);
    EXPECT_EQ(take(), (Log{"item:over"}));
}

TEST_F(Mouse, TheWheelGoesToTheItemUnderThePointer)
{
    Pad* item = pad(windowA.get(), "item", 50, 50, 50, 50);
    Pad* other = pad(windowA.get(), "other", 200, 200, 50, 50);
    (void)other;
    moveTo(60, 70);
    frames->wheel(120);
    // The position is given in window coordinates. Counted from the item's corner it would be
    // 10,20.
    EXPECT_EQ(take(), (Log{"item:wheel 60,70"}));
    EXPECT_TRUE(item->mouseIsOver());
}

TEST(CursorRegistry, TheFirstHandleOfANameStays)
{
    // The registry lives as long as the process: each run its own names.
    static int run = 0;
    // Numbered by run, as in "registry hand 1" and then "registry hand 2", so a repeated test in
    // the same process does not meet its own earlier entries.
    const std::string name = "registry hand " + std::to_string(++run);
    std::string upper = name;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The two handles are only compared and never drawn, so plain distinct numbers are enough.
    HICON first = reinterpret_cast<HICON>(0x1010);
    HICON second = reinterpret_cast<HICON>(0x2020);
    auto r1 = System::RegisterCursor(name.c_str(), first);
    EXPECT_EQ(r1.first, first);
    EXPECT_TRUE(r1.second);
    // A second registration under a known name is refused: it returns the handle already held, and
    // false.
    auto r2 = System::RegisterCursor(name.c_str(), second);
    EXPECT_EQ(r2.first, first);
    EXPECT_FALSE(r2.second);
    EXPECT_EQ(System::FindCursor(name.c_str()), first);
    // Names differ by case, so the upper-case form is unknown until it is registered below, and
    // then has a handle of its own.
    EXPECT_EQ(System::FindCursor(upper.c_str()), nullptr);
    EXPECT_EQ(System::FindCursor("registry never"), nullptr);
    EXPECT_EQ(System::FindCursor(nullptr), nullptr);
    EXPECT_TRUE(System::RegisterCursor(upper.c_str(), second).second);
    EXPECT_EQ(System::FindCursor(upper.c_str()), second);
    EXPECT_EQ(System::FindCursor(name.c_str()), first);
}

TEST_F(Mouse, TheWindowShowsTheCursorOfTheItemUnderThePointer)
{
    HICON busy = reinterpret_cast<HICON>(0x3030);
    System::RegisterCursor("frame busy", busy);
    Pad* outer = pad(windowA.get(), "outer", 50, 50, 200, 200);
    Pad* inner = pad(outer, "inner", 10, 10, 50, 50);
    // "frame plain" is not registered here, so the window has to show the name with a null handle.
    outer->setCursor("frame plain");
    inner->setCursor("frame busy");
    EXPECT_STREQ(inner->getCursor(), "frame busy");
    struct Case
    {
        int x, y;
        const char* name;
        HICON handle;
    } cases[] = {
        {70, 70, "frame busy", busy}, {200, 200, "frame plain", nullptr}, {300, 280, "arrow", nullptr},
        {71, 70, "frame busy", busy},
    };
    // 70,70 is on the inner pad, 200,200 on the outer one alone, and 300,280 on neither, where
    // "arrow" shows. The last row goes back to the inner pad, so its cursor has to return after
    // the others.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        moveTo(c.x, c.y);
        EXPECT_STREQ(frames->cursorName(), c.name);
        EXPECT_EQ(frames->cursorHandle(), c.handle);
    }
    // An item without a cursor of its own takes that of the item around it. The change shows at
    // the next frame, with the pointer still at 71,70.
    inner->setCursor(nullptr);
    EXPECT_EQ(inner->getCursor(), nullptr);
    frames->frame();
    EXPECT_STREQ(frames->cursorName(), "frame plain");
}
} // namespace
} // namespace itemtest

namespace itemtest
{
namespace
{
TEST_F(Mouse, KeysGoToTheItemAClickFocused)
{
    Pad* form = pad(windowA.get(), "form", 0, 0, 300, 200);
    Pad* first = pad(form, "first", 10, 10, 100, 20);
    Pad* second = pad(form, "second", 10, 40, 100, 20);
    for (Pad* p : {first, second})
        p->scripts({"OnKeyDown_ENTER"});
    // A row with a negative x sends its key without a click, so it relies on the focus left by the
    // row before; the order of the rows matters.
    struct Step
    {
        int x, y; // clicked before the key, when x >= 0
        unsigned message, code;
        Log expected;
    } steps[] = {
        {20, 20, 0x100, 13, {"first:OnKeyDown_ENTER"}},
        {-1, -1, 0x100, 65, {"first:OnKeyDown 65"}},
        {-1, -1, 0x102, 97, {"first:OnKeyChar 97"}},
        {20, 50, 0x101, 118, {"second:OnKeyUp 118"}},
        {200, 150, 0x100, 13, {"form:OnKeyDown 13"}}, // the form's background
    };
    // Where an item has a script for the key, as first has for ENTER, that script is called alone.
    // The form has none, so the same code 13 arrives there as plain OnKeyDown.
    for (const Step& s : steps)
    {
        SCOPED_TRACE(std::to_string(s.message) + " " + std::to_string(s.code));
        if (s.x >= 0)
        {
            moveTo(s.x, s.y);
            frames->click();
        }
        // Drops what the click logged, so that the comparison sees the key alone.
        take();
        frames->key(s.message, s.code);
        EXPECT_EQ(take(), s.expected);
    }
}
} // namespace
} // namespace itemtest

namespace itemtest
{
namespace
{
TEST_F(Mouse, HidingAFocusedPressedItemDropsTheFocusAndTheButton)
{
    Pad* panel = pad(windowA.get(), "panel", 0, 0, 300, 200);
    Pad* item = pad(panel, "item", 50, 50, 50, 50);
    item->focusHooks = true;
    item->scripts({"OnMouseUpL_Lost", "OnLostFocus"});
    moveTo(60, 60);
    frames->press();
    // Focus and pressed button are both required to be there, or their absence after hiding would
    // prove nothing.
    ASSERT_TRUE(item->isFocus());
    ASSERT_EQ(item->getMouseDown(), MouseEvent::LEFT);
    take();
    // Hiding clears both at once, without a frame. The loss of focus is reported to the script and
    // then to the hook, while the button goes silently, with no OnMouseUpL_Lost.
    item->setVisible(false);
    EXPECT_FALSE(item->isFocus());
    EXPECT_EQ(item->getMouseDown(), 0);
    EXPECT_EQ(panel->__getFocusObj(), nullptr);
    EXPECT_EQ(take(), (Log{"item:OnLostFocus", "item:-focus"}));
    // Released elsewhere: nothing is left to lose; showing restores no focus.
    frames->release();
    frames->frame();
    item->setVisible(true);
    frames->frame();
    EXPECT_FALSE(item->isFocus());
    EXPECT_TRUE(take().empty());
}
} // namespace
} // namespace itemtest
