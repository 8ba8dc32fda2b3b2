// The item's rectangle: positions and their hooks, z order, sizes given in
// pixels and percent, margins, the view and the document, 3D placement,
// alignment through the layout record, and script numbers far outside the
// ordinary range.
#include <climits>

#include "item2dtest.h"
#include "itemstyle.h"
#include "lumovector.h"

using namespace item2dtest;
using itemtest::Ref;

namespace
{
using Geometry = Item2DTest;

// The hook and notice counts are compared with values taken after the setup, because make and the
// first setPos may already have raised them.
TEST_F(Geometry, SetPosRunsTheHookZAndNoticeOnlyOnAChange)
{
    Geo* parent = make(windowA.get(), 0, 0, 400, 400);
    Geo* g = make(parent, 0, 0, 10, 20);
    g->setZindex("auto");
    g->setPos(4, 6);
    const int z = g->getZ();
    const int hooks = g->posHooks, notices = parent->notices;

    g->setZindex("7"); // a z that the auto rule would overwrite
    g->setZindex(nullptr);
    EXPECT_FALSE(g->isAutoZ());
    g->setZindex("auto");
    // Turning auto back on computes z at once, without a move: y 6, even x 4, height 20 and the
    // base 1000 give 1026 again, so the 7 is gone.
    EXPECT_EQ(g->getZ(), z);
    // The item already stands at (4, 6), so setPos ends before the hook and neither count moves.
    g->setPos(4, 6);
    EXPECT_EQ(g->posHooks, hooks);
    EXPECT_EQ(parent->notices, notices);

    // A refusal restores the old position and tells nobody.
    g->posHook = [](int&, int&) { return false; };
    g->setPos(50, 60);
    EXPECT_EQ(g->getX(), 4);
    EXPECT_EQ(g->getY(), 6);
    // The hook was asked, hence one more call, but its false keeps the parent from being notified.
    EXPECT_EQ(g->posHooks, hooks + 1);
    EXPECT_EQ(parent->notices, notices);

    // The hook's values are the ones kept, and z follows them.
    g->posHook = [](int& x, int& y)
    {
        x += 1;
        y = 100;
        return true;
    };
    g->setPos(50, 60);
    EXPECT_EQ(g->getX(), 51);
    EXPECT_EQ(g->getY(), 100);
    // The terms are y 100, 1 for the odd x 51, height 20 and the base 1000, together 1121. Had z
    // been taken from the requested (50, 60), it would be 1080.
    EXPECT_EQ(g->getZ(), 100 + 1 + 20 + 1000);
    EXPECT_EQ(parent->notices, notices + 1);

    // move takes neither the hook nor the z rule.
    g->move(-1, 5);
    EXPECT_EQ(g->getX(), 50);
    EXPECT_EQ(g->getY(), 105);
    // The auto rule would give 1125 for (50, 105); z stays at 1121 because move changes only the
    // coordinates and notifies the parent.
    EXPECT_EQ(g->getZ(), 100 + 1 + 20 + 1000);
    EXPECT_EQ(g->posHooks, hooks + 2);
    EXPECT_EQ(parent->notices, notices + 2);
    // A move by nothing is no change, so even the notice is left out.
    g->move(0, 0);
    EXPECT_EQ(parent->notices, notices + 2);
}

// Auto z is y plus the vertical offset plus the height plus 1000, with the remainder of x by 2
// added. The remainder keeps the sign of x, so an odd negative column lowers z: x -3, y 10 gives
// 10 - 1 + 20 + 1000 = 1029.
TEST_F(Geometry, AutoZFollowsTheBottomEdgeAndTheColumnParity)
{
    Geo* g = make(windowA.get(), 0, 0, 5, 20);
    g->setZindex("Auto");
    EXPECT_EQ(g->getZ(), 0 + 0 + 20 + 1000);
    const struct
    {
        int x, y, offsetY, z;
    } cases[] = {{3, 10, 0, 1031}, {-3, 10, 0, 1029}, {4, 10, 0, 1030}, {3, 10, -7, 1024}};
    for (const auto& c : cases)
    {
        // The offset has to be in place before setPos, which is where z is worked out: with -7, x
        // 3 and y 10 give 10 - 7 + 1 + 20 + 1000 = 1024.
        g->setOffset(0, c.offsetY);
        // Going through (0, 0) makes the next setPos a real change whatever the previous case
        // left; a setPos to the current place would not recompute z.
        g->setPos(0, 0);
        g->setPos(c.x, c.y);
        EXPECT_EQ(g->getZ(), c.z) << c.x << "," << c.y << " offset " << c.offsetY;
    }
    // A number switches the auto rule off, so the following move leaves 12 alone.
    g->setZindex("12");
    g->setPos(100, 100);
    EXPECT_EQ(g->getZ(), 12);
}

// The only test that draws from the process-wide top counter.
TEST_F(Geometry, TopZIndexesStackAboveEveryEarlierOne)
{
    Geo* a = make(windowA.get());
    Geo* b = make(windowA.get());
    Geo* c = make(windowA.get());
    Geo* x = make(windowA.get());
    Geo* d = make(windowA.get());
    a->setZindex("top");
    b->setZindex("T");
    c->setZindex("top");
    x->setZindex("x");
    d->setZindex("top");
    EXPECT_EQ(a->getZ(), 10000);
    EXPECT_EQ(b->getZ(), 10001);
    EXPECT_EQ(c->getZ(), 10002);
    // "x" reads the counter without advancing it: three tops were taken, so x gets 20000 + 3 and
    // the next top still gets 10000 + 3.
    EXPECT_EQ(x->getZ(), 20003);
    EXPECT_EQ(d->getZ(), 10003);
    // Only the leading number of the text counts; a text without one, as below, gives 0.
    d->setZindex("-4 and more");
    EXPECT_EQ(d->getZ(), -4);
    d->setZindex("none");
    EXPECT_EQ(d->getZ(), 0);
}

TEST_F(Geometry, PositionTextsMeasurePercentsAgainstTheParent)
{
    Geo* parent = make(windowA.get(), 0, 0, 300, 200);
    Geo* g = make(parent);
    // The third and fourth texts are pixels added after the percent: 50% of 300 is 150, plus 4;
    // 25% of 200 is 50, minus 3.
    g->setPos("50%", "25%", "4", "-3");
    EXPECT_EQ(g->getX(), 154);
    EXPECT_EQ(g->getY(), 47);
    // A unit after the number is ignored, and a text that is no number reads as 0, unlike a null
    // text, which changes nothing.
    g->setPos("12px", "abc", nullptr, nullptr);
    EXPECT_EQ(g->getX(), 12);
    EXPECT_EQ(g->getY(), 0);
    // A missing text keeps that coordinate.
    g->setPos(nullptr, "9", nullptr, nullptr);
    EXPECT_EQ(g->getX(), 12);
    EXPECT_EQ(g->getY(), 9);

    // Without a parent a percent measures against 0.
    Ref<Geo> alone(new Geo());
    alone->setPos("50%", "10%", "7", nullptr);
    EXPECT_EQ(alone->getX(), 7);
    EXPECT_EQ(alone->getY(), 0);
}

TEST_F(Geometry, WindowAndParentPositionsAddEachLevelsOrigin)
{
    Geo* outer = make(windowA.get(), 10, 20, 100, 100);
    int two = 2, three = 3;
    outer->setMargin(&two, &three, nullptr, nullptr);
    outer->_moveViewTo(-5, -6);
    Geo* inner = make(outer, 1, 1, 10, 10);
    inner->setOffset(2, 2);
    EXPECT_EQ(inner->getLeft(), 3);
    EXPECT_EQ(inner->getTop2(), 3);

    int x = 0, y = 0;
    inner->getPosOfWindow(x, y);
    // The item's own part is getLeft, which is position 1 plus offset 2. The outer level then adds
    // its position, its margin and its view: 10 + 2 - 5 = 7, so x is 10.
    EXPECT_EQ(x, 3 + (10 + 2 - 5));
    EXPECT_EQ(y, 3 + (20 + 3 - 6));

    x = y = 0;
    inner->getPosOfParents(nullptr, x, y);
    // This sum differs from the window position: the item's offset is not counted, and margin and
    // view enter with the opposite sign, 10 - 2 + 5 = 13, so x is 14.
    EXPECT_EQ(x, 1 + (10 + 5 - 2));
    EXPECT_EQ(y, 1 + (20 + 6 - 3));
    x = y = 0;
    // The walk stops at the given ancestor without adding its origin, so only the item's own
    // position remains.
    inner->getPosOfParents(outer, x, y);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 1);
}

TEST_F(Geometry, Pos3dIsTwoHundredPixelsPerUnitTruncatedTowardZero)
{
    Geo* g = make(windowA.get());
    lumo_Vector3 p;
    lumo_Vector4 r;
    p.x = 1.5f;
    p.y = -0.25f;
    p.z = 9.0f;
    g->setPos3d(&p, &r, 0);
    EXPECT_EQ(g->getX(), 300);
    EXPECT_EQ(g->getY(), -50);
    lumo_Vector3 back;
    back.z = 4.0f;
    EXPECT_EQ(g->getPos3d(&back, &r), 0);
    EXPECT_EQ(back.x, 1.5f);
    EXPECT_EQ(back.y, -0.25f);
    // The z of the vector passes through neither way: the 9 given above is not returned, and the
    // caller's 4 stays untouched.
    EXPECT_EQ(back.z, 4.0f);

    const struct
    {
        float in;
        int out;
    } cases[] = {{-0.7f, -139}, {0.7f, 139}, {1e30f, INT_MAX}, {-1e30f, INT_MIN}};
    for (const auto& c : cases)
    {
        p.x = c.in;
        p.y = 0;
        g->setPos3d(&p, &r, 0);
        EXPECT_EQ(g->getX(), c.out) << c.in;
    }
    // Null vectors are accepted in both directions.
    g->setPos3d(nullptr, &r, 0);
    EXPECT_EQ(g->getPos3d(nullptr, &r), 0);
}

TEST_F(Geometry, SetSizeRefusalsAndTheScriptEvent)
{
    Geo* parent = make(windowA.get(), 0, 0, 400, 400);
    Geo* g = make(parent, 0, 0, 10, 10);
    const int notices = parent->notices;

    // The size is the current one, so the call returns false before asking the hook, and the count
    // stays at the one call from make.
    EXPECT_FALSE(g->setSize(10, 10));
    EXPECT_EQ(g->sizeHooks, 1); // the one of make
    g->sizeHook = [](int&, int&) { return false; };
    EXPECT_FALSE(g->setSize(20, 20));
    g->sizeHook = [](int& w, int& h)
    {
        w = 10;
        h = 10;
        return true;
    };
    // What counts is the size after the hook: it turns 20 x 20 back into the current 10 x 10, so
    // this is no change and the parent hears nothing.
    EXPECT_FALSE(g->setSize(20, 20));
    EXPECT_EQ(g->getWidth(), 10);
    EXPECT_EQ(parent->notices, notices);

    g->sizeHook = [](int& w, int&)
    {
        w = 33;
        return true;
    };
    EXPECT_TRUE(g->setSize(20, 20));
    EXPECT_EQ(g->getWidth(), 33);
    // The hook wrote only the width, so the requested height is stored as it came.
    EXPECT_EQ(g->getHeight(), 20);
    EXPECT_EQ(parent->notices, notices + 1);
}

TEST_F(Geometry, AStoredSizeRunsTheScriptEventOnSize)
{
    // Outside the tree: the script's procedures stay with the item until
    // its deletion tidies them.
    Ref<Geo> g(new Geo());
    g->lml("var sized = 0; void OnSize(){ sized = sized + 1; }");
    EXPECT_TRUE(g->setSize(5, 6));
    EXPECT_FALSE(g->setSize(5, 6));
    g->sizeHook = [](int&, int&) { return false; };
    EXPECT_FALSE(g->setSize(7, 8));
    // The event ran once: the second call changed nothing and the third was refused by the hook.
    EXPECT_EQ(g->getVar("sized")->to_long(), 1);
    g->del();
    g->__tidy();
}

TEST_F(Geometry, SizeTextsInPixelsKeepMissingValuesAndSetClip)
{
    Geo* g = make(windowA.get(), 0, 0, 10, 20);
    g->enableClip(false);
    // A size given as text switches clipping on as a side effect; it was turned off above to show
    // this.
    EXPECT_TRUE(g->setSize("30", nullptr));
    EXPECT_TRUE(g->isEnableClip());
    EXPECT_EQ(g->getWidth(), 30);
    EXPECT_EQ(g->getHeight(), 20);
    EXPECT_TRUE(g->setSize("", "40px"));
    EXPECT_EQ(g->getWidth(), 30);
    EXPECT_EQ(g->getHeight(), 40);
    EXPECT_FALSE(g->setSize("30", "40"));
    // A lone "%" is no percent: it reads as the number 0.
    EXPECT_TRUE(g->setSize("%", "abc"));
    EXPECT_EQ(g->getWidth(), 0);
    EXPECT_EQ(g->getHeight(), 0);
    // Pixel texts create no layout record. Without one, getAutoSize returns false and
    // __getHasSetSize overwrites both sevens with 0.
    EXPECT_EQ(g->__getItemStyle(), nullptr);
    int wp = 7, hp = 7;
    EXPECT_FALSE(g->getAutoSize(wp, hp));
    int given = 7, givenH = 7;
    g->__getHasSetSize(given, givenH);
    EXPECT_EQ(given, 0);
    EXPECT_EQ(givenH, 0);
}

TEST_F(Geometry, PercentSizesFollowTheClipParentAtEveryUpdate)
{
    Geo* outer = make(windowA.get(), 0, 0, 300, 100);
    Geo* middle = make(outer, 0, 0, 1000, 1000);
    middle->enableClip(false); // measuring passes over it to outer
    Geo* g = make(middle, 0, 0, 1, 1);
    g->enableUpdate(0);

    EXPECT_TRUE(g->setSize("50%", "20"));
    // Half of outer's 300; measured against middle, which does not clip, it would be 500.
    EXPECT_EQ(g->getWidth(), 150);
    EXPECT_EQ(g->getHeight(), 20);
    EXPECT_EQ(g->__findEnableClipParent(), outer);
    int wp = 0, hp = 0;
    ASSERT_TRUE(g->getAutoSize(wp, hp));
    EXPECT_EQ(wp, 50);
    // -1 marks a side that has no percent.
    EXPECT_EQ(hp, -1);
    // The record switched the updates on, so that it is applied each time.
    EXPECT_TRUE(g->getEnableUpdate());

    // A pixel size holds only until the next update: the recorded 50% stays in force and _update2D
    // brings the width back to 150.
    g->setSize(80, 20);
    EXPECT_EQ(g->getWidth(), 80);
    g->_update2D();
    EXPECT_EQ(g->getWidth(), 150);

    // The container's client area is what counts.
    int five = 5;
    outer->setMargin(&five, nullptr, &five, nullptr);
    g->_autoSizeUpdate();
    // Margins of 5 left and right leave a client width of 290, half of which is 145.
    EXPECT_EQ(g->getWidth(), 145);

    // Negative numbers are percents of their magnitude, with extra pixels.
    Geo* h = make(middle, 0, 0, 1, 1);
    EXPECT_TRUE(h->setSize(-50, 20, 4, 0));
    EXPECT_EQ(h->getWidth(), 145 + 4);
    EXPECT_EQ(h->getHeight(), 20);
    // Percents above 100 are allowed: the width is 10% of 290, and the height is 200% of 100 plus
    // the 1 extra pixel.
    EXPECT_TRUE(h->setSize(-10, -200, 0, 1));
    EXPECT_EQ(h->getWidth(), 29);
    EXPECT_EQ(h->getHeight(), 201);

    // Without a clipping ancestor the item measures against itself.
    Ref<Geo> alone(new Geo());
    alone->box(0, 0, 40, 10);
    alone->setSize("50%", nullptr);
    EXPECT_EQ(alone->__findEnableClipParent(), alone.get());
    // Half of its own width of 40.
    EXPECT_EQ(alone->getWidth(), 20);
}

TEST_F(Geometry, TheItemsFrameReappliesItsLayoutAndAsksForTheSort)
{
    Geo* box = make(windowA.get(), 0, 0, 300, 100);
    Geo* g = make(box, 0, 0, 1, 1);
    g->setSize("50%", "20");
    g->setValign(100, 0);
    // These two calls undo the layout on purpose, so that the values after update can only come
    // from the record: width 50% of 300, and y at the bottom, 100 - 20 = 80.
    g->setSize(80, 20);
    g->setPos(0, 0);
    g->setZindex("2");
    g->update();
    EXPECT_EQ(g->getWidth(), 150);
    EXPECT_EQ(g->getY(), 80);
    EXPECT_TRUE(box->__isSortByZ());
}

TEST_F(Geometry, TheLayoutRecordSizesAndAlignsInsideItsContainer)
{
    Geo* box = make(windowA.get(), 0, 0, 300, 120);
    Geo* g = make(box, 7, 9, 40, 30);
    ItemStyle* style = g->__createItemStyle();
    EXPECT_EQ(g->__createItemStyle(), style);

    style->setSize("50%", "", 6, 0);
    // Half of 300 plus the 6 extra pixels; x stays at 7 because no alignment has been set yet.
    EXPECT_EQ(g->getWidth(), 156);
    EXPECT_EQ(g->getHeight(), 30);
    EXPECT_EQ(g->getX(), 7);

    const struct
    {
        // Alignment shares out the free space of 300 - 156 = 144 pixels and then adds the offset:
        // 50% with -3 gives 72 - 3 = 69. A percent of 0 means no alignment, so the last case
        // ignores its offset of 99 and keeps the 69 before it.
        int percent, offset, x;
    } horizontal[] = {{100, 0, 300 - 156}, {50, 0, (300 - 156) / 2}, {50, -3, 69}, {0, 99, 69}};
    for (const auto& c : horizontal)
    {
        g->setHalign(c.percent, c.offset);
        EXPECT_EQ(g->getX(), c.x) << c.percent << " " << c.offset;
    }
    g->setValign(100, -1);
    EXPECT_EQ(g->getY(), 120 - 30 - 1);

    // A percent set once survives pixel sizes until another percent comes.
    style->setSize("80", nullptr, 6, 0);
    // The text "80" does not replace the recorded percent, so the width is still 150 + 6.
    EXPECT_EQ(g->getWidth(), 156);
    g->setSize(80, 30);
    style->apply();
    EXPECT_EQ(g->getWidth(), 156);
    style->setSize("25%", "10%", 0, 2);
    EXPECT_EQ(g->getWidth(), 75);
    // 10% of 120 is 12, plus 2.
    EXPECT_EQ(g->getHeight(), 14);
    EXPECT_EQ(style->getWidthPercent(), 25);
    EXPECT_EQ(style->getHeightPercent(), 10);
}

TEST_F(Geometry, AStyleTurnsOffUpdatesOnButLeavesOthersAlone)
{
    Geo* off = make(windowA.get());
    off->enableUpdate(0);
    // Even a percent of 0, which aligns nothing, creates the layout record and with it switches
    // the updates on.
    off->setHalign(0, 0);
    EXPECT_TRUE(off->getEnableUpdate());
    EXPECT_NE(off->__getItemStyle(), nullptr);
}

TEST_F(Geometry, MarginsAndClientSizes)
{
    Geo* g = make(windowA.get(), 0, 0, 50, 40);
    int five = 5, wide = 256 + 5;
    g->setMargin(&five, &five, &wide, &five);
    int l = 0, t = 0, r = 0, b = 0;
    g->getMargin(&l, &t, &r, &b);
    EXPECT_EQ(l, 5);
    EXPECT_EQ(r, 5); // only the low 8 bits are kept
    EXPECT_EQ(g->getClientWidth(), 40);
    EXPECT_EQ(g->getClientHeight(), 30);
    // The margins are added to the wanted client size, 100 + 5 + 5, and the result follows the
    // rule of setSize: false when nothing changes.
    EXPECT_TRUE(g->setClientSize(100, 50));
    EXPECT_EQ(g->getWidth(), 110);
    EXPECT_EQ(g->getHeight(), 60);
    EXPECT_EQ(g->getClientWidth(), 100);
    EXPECT_FALSE(g->setClientSize(100, 50));
    // No scroll bars yet.
    EXPECT_EQ(g->getScrollBar(1), nullptr);
    EXPECT_EQ(g->getScrollBar(2), nullptr);
}

TEST_F(Geometry, DocumentScrollAndView)
{
    Geo* g = make(windowA.get(), 0, 0, 200, 100);
    make(g, 0, 0, 300, 20);
    make(g, 0, 30, 10, 40);
    int w = 0, h = 0;
    g->getDocumentSize(w, h);
    // Each side is the larger of the item's own size and the children's far edge: 300 against 200
    // across, 100 against 30 + 40 down.
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 100);
    int one = 1, two = 2;
    g->setMargin(&one, &two, &one, &two);
    g->getScrollSize(w, h);
    // The children's 300 exceeds the client width 198, and the two margins of 1 are added.
    EXPECT_EQ(w, 302);
    EXPECT_EQ(h, 100); // the client height 96 is above the children's 70

    const struct
    {
        // The view holds the negated scroll position. Scrolling stops at the document's 300 less
        // the item's 200, hence -100, but nothing limits it below: -20 gives a view of 20.
        // Negating INT_MIN does not fit an int, so it becomes INT_MAX.
        int x, y, viewX, viewY;
    } cases[] = {{1000, 0, -100, 0}, {50, 0, -50, 0}, {-20, 5, 20, 0}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}};
    for (const auto& c : cases)
    {
        g->scrollTo(c.x, c.y);
        int vx = 0, vy = 0;
        g->getView(vx, vy);
        EXPECT_EQ(vx, c.viewX) << c.x;
        EXPECT_EQ(vy, c.viewY) << c.x;
    }
}

TEST_F(Geometry, ViewMovesAskTheHookAndTheSmoothScrollChild)
{
    Geo* g = make(windowA.get(), 0, 0, 100, 100);
    g->moveViewTo(0, 0);
    g->moveView(0, 0);
    // Neither call changes the view, so the hook is not asked.
    EXPECT_EQ(g->viewHooks, 0);

    g->moveView(-3, -4);
    int x = 0, y = 0;
    g->getView(x, y);
    EXPECT_EQ(x, -3);
    EXPECT_EQ(y, -4);

    g->viewHook = [](int&, int&) { return false; };
    g->moveViewTo(-10, -10);
    g->viewHook = [](int& hx, int& hy)
    {
        hx = -3;
        hy = -4;
        return true;
    };
    g->moveViewTo(-20, -20);
    g->getView(x, y);
    EXPECT_EQ(x, -3);
    EXPECT_EQ(y, -4);
    // One call each for the accepted move, the refused one and the one the hook turned back into
    // the current view.
    EXPECT_EQ(g->viewHooks, 3);

    g->viewHook = nullptr;
    Geo* smooth = make(g);
    // A child of this name takes over the move: its own view receives the target while the
    // parent's view stays where it was.
    smooth->setName("@$SmoothScrollView");
    g->moveViewTo(-30, -40);
    g->getView(x, y);
    EXPECT_EQ(x, -3);
    smooth->getView(x, y);
    EXPECT_EQ(x, -30);
    EXPECT_EQ(y, -40);

    // The direct form passes by both.
    const int hooks = g->viewHooks;
    g->_moveViewTo(7, 8);
    g->getView(x, y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
    EXPECT_EQ(g->viewHooks, hooks);
}

TEST_F(Geometry, TheSortFlagIsAskedForByChildrenWithAZ)
{
    Geo* parent = make(windowA.get());
    Geo* flat = make(parent);
    Geo* raised = make(parent);
    raised->setZindex("3");
    // The parent's own update clears the sort flag, so it starts from false whatever the setup
    // did; children then raise it again in their updates.
    parent->_update2D();
    EXPECT_FALSE(parent->__isSortByZ());
    flat->_update2D();
    EXPECT_FALSE(parent->__isSortByZ());
    raised->setVisible(false);
    // A hidden child does not ask for sorting even though it has a z; the same update asks once
    // the child is visible.
    raised->_update2D();
    EXPECT_FALSE(parent->__isSortByZ());
    raised->setVisible(true);
    raised->_update2D();
    EXPECT_TRUE(parent->__isSortByZ());
    parent->_update2D();
    EXPECT_FALSE(parent->__isSortByZ());
}

TEST_F(Geometry, EveryItemKeepsThePlaceholderAlive)
{
    Item* placeholder = Item2D::__getPlaceholder();
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(Item2D::__getPlaceholder(), placeholder);
    EXPECT_EQ(placeholder->getWidth(), 0);
    EXPECT_EQ(placeholder->getHeight(), 0);
    placeholder->_setActive(1);
    // Other living items may hold references too, so only the difference made by one new item is
    // checked.
    const long refs = placeholder->GetRef();
    Ref<Geo> g(new Geo());
    EXPECT_EQ(placeholder->GetRef(), refs + 1);
    EXPECT_FALSE(placeholder->isDestroyed());
}

// Script numbers far outside the ordinary range clamp to int instead of
// overflowing (the sanitizer build fails on any signed overflow here).
TEST_F(Geometry, HugeScriptNumbersClampInsteadOfOverflowing)
{
    Geo* box = make(windowA.get(), 0, 0, INT_MAX, INT_MAX);
    Geo* g = make(box, 0, 0, 10, 10);
    g->setSize("2147483647%", "99999999999999999999%");
    EXPECT_EQ(g->getWidth(), INT_MAX);
    EXPECT_EQ(g->getHeight(), INT_MAX);
    // INT_MIN is read as a percent of its magnitude, which itself does not fit an int, and the
    // largest extra pixels are added on top.
    g->setSize(INT_MIN, 0, INT_MAX, 0);
    EXPECT_EQ(g->getWidth(), INT_MAX);

    Geo* a = make(box, 0, 0, 10, 10);
    a->setHalign(INT_MIN, INT_MIN);
    EXPECT_EQ(a->getX(), INT_MIN);
    a->setValign(INT_MAX, INT_MAX);
    EXPECT_EQ(a->getY(), INT_MAX);

    Geo* p = make(box);
    p->setPos("2147483647%", "-2147483648", "2147483647", "-5");
    EXPECT_EQ(p->getX(), INT_MAX);
    // The -5 would carry the sum below INT_MIN, so it stops there.
    EXPECT_EQ(p->getY(), INT_MIN);

    Geo* z = make(box, 0, 0, 10, INT_MAX);
    z->setZindex("auto");
    z->setPos(1, INT_MAX);
    // y and the height are both INT_MAX here, so the auto rule's sum already exceeds int before
    // the 1000 is added.
    EXPECT_EQ(z->getZ(), INT_MAX);
    z->setZindex("99999999999");
    EXPECT_EQ(z->getZ(), INT_MAX);
    z->move(INT_MIN, INT_MIN);
    // Still exact, as 1 + INT_MIN fits; the next move by -5 is the one that has to clamp.
    EXPECT_EQ(z->getX(), INT_MIN + 1);
    z->move(-5, 0);
    EXPECT_EQ(z->getX(), INT_MIN);
}
} // namespace
