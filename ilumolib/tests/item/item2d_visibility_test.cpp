// Showing and hiding items, the point tests, and the tree events the
// rectangle answers: moves, the largest child, text decoration drawn on the
// recording engine, point hits and the document size.
#include <climits>

#include "graphics.h"
#include "item2dtest.h"
#include "ixgraphicsrecord.h"

using namespace item2dtest;
using itemtest::Ref;

namespace
{
using Visibility = Item2DTest;
using TreeEvents = Item2DTest;

// A button press and focus are both given up on hiding, through one setFocus(false) call, and
// showing the item again makes no focus call at all.
TEST_F(Visibility, HidingDropsFocusAndButtonAndShowingRestoresNeither)
{
    Geo* parent = make(windowA.get());
    Geo* g = make(parent);
    g->setFocus(true);
    g->press(MouseEvent::LEFT);
    ASSERT_EQ(g->getMouseDown(), MouseEvent::LEFT);
    // Drops the entry that setFocus(true) made, so the vector checked below holds only the calls
    // that setVisible makes itself.
    g->focusCalls.clear();

    g->setVisible(false);
    EXPECT_FALSE(g->isVisible());
    EXPECT_EQ(g->focusCalls, std::vector<bool>{false});
    EXPECT_FALSE(g->isFocus());
    EXPECT_EQ(g->getMouseDown(), 0);

    g->setVisible(true);
    EXPECT_TRUE(g->isVisible());
    EXPECT_EQ(g->focusCalls, std::vector<bool>{false});
    EXPECT_FALSE(g->isFocus());
}

TEST_F(Visibility, OnlyAChangeNotifiesTheParentAndTheDescendants)
{
    Geo* parent = make(windowA.get());
    Geo* g = make(parent);
    Geo* child = make(g);
    Geo* grandchild = make(child);
    Geo* deleted = make(g);
    // The object must stay allocated after del(), because its counter is read further down to show
    // that a deleted child gets no CheckParentShow call.
    deleted->del();
    // Building the tree may already have raised the count, so the later checks compare with this
    // value and not with zero.
    const int notices = parent->notices;

    g->setVisible(true);
    EXPECT_EQ(parent->notices, notices);
    EXPECT_EQ(child->parentShows, 0);
    EXPECT_TRUE(g->focusCalls.empty());

    // The notice runs after the flag is cleared: a hidden item passes none.
    g->setVisible(false);
    EXPECT_EQ(parent->notices, notices);
    EXPECT_EQ(g->parentShows, 0);
    EXPECT_EQ(child->parentShows, 1);
    EXPECT_EQ(grandchild->parentShows, 1);
    EXPECT_EQ(deleted->parentShows, 0);
    // The children keep their own flags.
    EXPECT_TRUE(child->isVisible());

    // A second hide is no change, so the counters stay at 1. The show that follows is one: it
    // raises them to 2, and the parent now gets its notice because the flag is already set when
    // the notice runs.
    g->setVisible(false);
    EXPECT_EQ(child->parentShows, 1);
    g->setVisible(true);
    EXPECT_EQ(parent->notices, notices + 1);
    EXPECT_EQ(child->parentShows, 2);
    EXPECT_EQ(grandchild->parentShows, 2);

    // Absolutely placed items tell nobody either way.
    g->setPossitionType(2);
    g->setVisible(false);
    g->setVisible(true);
    // Still the single notice from the earlier show: neither the change of type nor the hide and
    // show after it adds one.
    EXPECT_EQ(parent->notices, notices + 1);
}

TEST_F(Visibility, CanSeeClimbsToTheWindow)
{
    Geo* outer = make(windowA.get());
    Geo* inner = make(outer);
    EXPECT_TRUE(inner->canSee());
    outer->setVisible(false);
    EXPECT_FALSE(inner->canSee());
    outer->setVisible(true);
    inner->setVisible(false);
    EXPECT_FALSE(inner->canSee());
    inner->setVisible(true);
    // The window ends the climb: the screen's flag is not asked.
    screen->setVisible(false);
    EXPECT_TRUE(windowA->canSee());
    EXPECT_TRUE(inner->canSee());
    screen->setVisible(true);

    // An item without a parent has nothing to climb to and answers from its own flag.
    Ref<Geo> alone(new Geo());
    EXPECT_TRUE(alone->canSee());
}

// The rows fit one rule: x plus the left margin must lie in 0 to w - 1, and y plus the view's y in
// 0 to h - 1. With margin 10 and view -20, point (-10, 20) becomes (0, 0) and point (89, 69)
// becomes (99, 49), the last pixel of a 100 by 50 box. Only an empty box departs from this,
// covering all points when unclipped. For the huge point, adding the margin to INT_MAX would leave
// the int range, and the row expects a plain miss.
TEST_F(Visibility, PointInViewOfRectangles)
{
    Geo* g = make(windowA.get());
    const struct
    {
        const char* what;
        int w, h, margin, viewY;
        bool clip, visible;
        int x, y;
        bool in;
    } cases[] = {
        {"unclipped empty item covers all", 0, 0, 0, 0, false, true, 12345, -7, true},
        {"clipped empty item covers nothing", 0, 0, 0, 0, true, true, 0, 0, false},
        {"margin and view corner", 100, 50, 10, -20, true, true, -10, 20, true},
        {"right edge excluded", 100, 50, 10, -20, true, true, 90, 20, false},
        {"last pixel", 100, 50, 10, -20, true, true, 89, 69, true},
        {"bottom edge excluded", 100, 50, 10, -20, true, true, 0, 70, false},
        {"left of the box", 100, 50, 10, -20, false, true, -11, 20, false},
        {"hidden", 100, 50, 0, 0, false, false, 5, 5, false},
        {"huge point", 100, 50, 10, -20, true, true, INT_MAX, INT_MIN, false},
    };
    // All rows share one item, so each row sets every property the answer depends on, and nothing
    // carries over from the row before.
    for (const auto& c : cases)
    {
        g->setSize(c.w, c.h);
        g->setMargin(&c.margin, nullptr, nullptr, nullptr);
        g->_moveViewTo(0, c.viewY);
        g->enableClip(c.clip);
        g->setVisible(c.visible);
        EXPECT_EQ(g->pointInView(c.x, c.y), c.in) << c.what;
    }
}

// Once __setIsRect(false) is set, the shape's own 100 by 100 box no longer decides: (80, 2) lies
// inside it but touches no child and misses, while (41, 41) hits the grandchild. For outer at (5,
// 5) the right edge x = 15 still counts and the bottom edge y = 15 does not, the same edges as in
// the point event test below.
TEST_F(Visibility, ShapesThatAreNotRectanglesAskTheirChildren)
{
    // Window and screen are unclipped so that their boxes cannot reject a point and the answers
    // come from the shape alone.
    windowA->enableClip(false);
    screen->enableClip(false);
    Geo* shape = make(windowA.get(), 0, 0, 100, 100);
    shape->__setIsRect(false);
    Geo* outer = make(shape, 5, 5, 10, 10);
    make(outer, 40, 40, 2, 2); // in shape's coordinates too: the event is not shifted
    EXPECT_TRUE(shape->pointInView(15, 14));
    EXPECT_FALSE(shape->pointInView(15, 15)); // a candidate, not a hit
    EXPECT_TRUE(shape->pointInView(41, 41));
    EXPECT_FALSE(shape->pointInView(41, 42)); // the height test stops a pixel earlier
    EXPECT_FALSE(shape->pointInView(80, 2));
    // A non-rectangle is hit only where its children are, clip or not.
    EXPECT_FALSE(shape->isVisibleThisPoint(80, 2));
    shape->enableClip(false);
    EXPECT_FALSE(shape->isVisibleThisPoint(80, 2));
    EXPECT_TRUE(shape->isVisibleThisPoint(6, 6));
}

TEST_F(Visibility, APointIsVisibleOnlyInsideEveryClippingAncestor)
{
    // Of the whole chain only this 100 wide item clips, so a limit found in the checks is its own.
    // The items below it are 500 wide and would let the points through.
    Geo* clipper = make(windowA.get(), 0, 0, 100, 100);
    windowA->enableClip(false);
    screen->enableClip(false);
    Geo* open = make(clipper, 0, 0, 500, 500);
    open->enableClip(false);
    Geo* leaf = make(open, 20, 0, 500, 500);
    leaf->enableClip(false);
    int eight = 8;
    open->setMargin(&eight, nullptr, nullptr, nullptr);
    // leaf's point (x, 10) lies at clipper's content x + 28.
    EXPECT_TRUE(leaf->isVisibleThisPoint(50, 10));
    EXPECT_TRUE(leaf->isVisibleThisPoint(71, 10));
    // 71 + 28 = 99 is the clipper's last column, and 72 + 28 = 100 is just past it.
    EXPECT_FALSE(leaf->isVisibleThisPoint(72, 10));
    EXPECT_FALSE(leaf->isVisibleThisPoint(150, 10));
    // The view position is added to the content x as well: 100 + 28 - 30 = 98 is inside the
    // clipper, while 0 + 28 - 30 = -2 is left of it.
    clipper->_moveViewTo(-30, 0);
    EXPECT_TRUE(leaf->isVisibleThisPoint(100, 10));
    EXPECT_FALSE(leaf->isVisibleThisPoint(0, 10));
    // A clipping item tests its own box first.
    leaf->enableClip(true);
    EXPECT_FALSE(leaf->isVisibleThisPoint(600, 10));
}

TEST_F(TreeEvents, MovePositionMovesItemsOfOtherTypes)
{
    Geo* parent = make(windowA.get());
    Geo* types[3];
    for (int t = 0; t < 3; ++t)
    {
        types[t] = make(parent, 10 * t, 100, 5, 5);
        types[t]->setPossitionType(t);
    }
    Geo* nested = make(types[1], 1, 1, 1, 1);
    // The 1 names the position type that stays where it is. Items of type 0 and 2 move by (5, -3),
    // so (0, 100) becomes (5, 97).
    Event e(Event::EVENT_MOVPOS, 1, 0);
    e.x = 5;
    e.y = -3;
    EXPECT_FALSE(parent->outEventToChild(&e, true, false));
    EXPECT_EQ(types[0]->getX(), 5);
    EXPECT_EQ(types[0]->getY(), 97);
    EXPECT_EQ(types[1]->getX(), 10);
    EXPECT_EQ(types[1]->getY(), 100);
    EXPECT_EQ(types[2]->getX(), 25);
    EXPECT_EQ(types[2]->getY(), 97);
    EXPECT_EQ(nested->getX(), 6); // type 0 below a type-1 item
    // One call comes from the setPos in make and one from the event, so the move goes through the
    // OnSetPos hook.
    EXPECT_EQ(types[0]->posHooks, 2);
}

// Width and height are maximised separately and may come from different items: 90 is the width of
// shape's child, 80 the height of plain. The laid-out item and the non-rectangle are measured by
// their children and not by their own 400 and 200, and the absolute item is left out together with
// its 600 wide child.
TEST_F(TreeEvents, LargestObjectSkipsAbsoluteItemsAndLooksInsideLaidOutOnes)
{
    Geo* parent = make(windowA.get(), 0, 0, 10, 10);
    parent->enableClip(false);
    Geo* absolute = make(parent, 0, 0, 500, 500);
    absolute->setPossitionType(2);
    make(absolute, 0, 0, 600, 600);
    Geo* laidOut = make(parent, 0, 0, 400, 400);
    laidOut->__createItemStyle();
    make(laidOut, 0, 0, 70, 30);
    Geo* plain = make(parent, 0, 0, 50, 80);
    make(plain, 0, 0, 300, 300); // counted in plain's place
    Geo* shape = make(parent, 0, 0, 200, 200);
    shape->__setIsRect(false);
    make(shape, 0, 0, 90, 5);

    Event e(Event::EVENT_GETMAXOBJSZ, 0, 0);
    EXPECT_FALSE(parent->outEventToChild(&e, true, false));
    EXPECT_EQ(e.x, 90);
    EXPECT_EQ(e.y, 80);
    EXPECT_TRUE(e.toChild);
}

// The child spans x 5 to 15 and y 5 to 14. A line height of 20 is measured up from the item's
// bottom, 15 - 20 = -5, so y = -5 hits and -6 does not. A point that is not left of or above a
// laid-out child makes it a candidate even when it misses, which lets a caller pick the nearest
// item before the point.
TEST_F(TreeEvents, PointInHitsBoxesAndNamesTheCandidate)
{
    Geo* parent = make(windowA.get());
    Geo* child = make(parent, 5, 5, 10, 10);
    const struct
    {
        const char* what;
        int type, lineHeight, x, y;
        bool hit, candidate;
    } cases[] = {
        {"inside, right edge included", 0, 0, 15, 14, true, true},
        {"bottom edge excluded: right of or below", 0, 0, 15, 15, false, true},
        {"far below", 0, 0, 6, 90000, false, true},
        {"left of it", 0, 0, 4, 6, false, false},
        {"above it", 0, 0, 6, 4, false, false},
        {"a tall line reaches above", 0, 20, 6, -5, true, true},
        {"above the line", 0, 20, 6, -6, false, false},
        {"absolute: inside", 2, 0, 15, 14, true, true},
        {"absolute: a miss is no candidate", 2, 0, 15, 15, false, false},
    };
    for (const auto& c : cases)
    {
        child->setPossitionType(c.type);
        child->__setTypesetLineHeight(c.lineHeight);
        // The event is both question and answer, so each row needs a new one, or fields set by the
        // previous row would remain.
        Event e(Event::EVENT_POINTIN, 0, 0);
        e.x = c.x;
        e.y = c.y;
        EXPECT_EQ(child->OnEvent(e.message, &e), c.hit) << c.what;
        EXPECT_EQ(e.result, c.hit ? 1 : 0) << c.what;
        EXPECT_EQ(e.lParam, c.candidate ? reinterpret_cast<intptr_t>(child) : 0) << c.what;
        EXPECT_EQ(e.param3, c.candidate && c.type != 2 ? 1 : 0) << c.what;
        // The child is named here even on a miss. Only a hit on an absolute item leaves this null,
        // and then the child is found in lParam.
        EXPECT_EQ(e.resultItem, c.type == 2 && c.hit ? nullptr : child) << c.what;
        EXPECT_EQ(e.toChild, c.type != 2) << c.what;
    }
}

TEST_F(TreeEvents, PointInPassesHiddenItemsAndLetsParentsDefer)
{
    Geo* parent = make(windowA.get(), 0, 0, 50, 50);
    make(parent, 0, 0, 10, 10);
    // The 1 asks for children to be chosen where possible. The point lies inside both parent and
    // child, so the parent's own box would accept it.
    Event e(Event::EVENT_POINTIN, 1, 0);
    e.x = 5;
    e.y = 5;
    // Asked to let children be chosen, a parent leaves the test to them.
    EXPECT_FALSE(parent->OnEvent(e.message, &e));
    EXPECT_EQ(e.resultItem, nullptr);
    // With its children barred from being chosen, the parent takes the same point as its own hit.
    parent->__setEditCanChoiceChild(false);
    EXPECT_TRUE(parent->OnEvent(e.message, &e));
    EXPECT_EQ(e.resultItem, parent);

    // A new event is needed because the first one now carries the parent in resultItem. Hidden,
    // the parent leaves every field alone, although a visible item is named even on a miss.
    Event hidden(Event::EVENT_POINTIN, 0, 0);
    hidden.x = 5;
    hidden.y = 5;
    parent->setVisible(false);
    EXPECT_FALSE(parent->OnEvent(hidden.message, &hidden));
    EXPECT_EQ(hidden.resultItem, nullptr);
    EXPECT_EQ(hidden.param3, 0);
}

// The children span x 10 to 60 and -5 to 5, and y 10 to 30 and 40 to 50. The rectangle starts at
// zero and only grows, so top stays 0 and not 10, and the size is 60 - (-5) = 65 by 50.
TEST_F(TreeEvents, DocumentSizeCoversEveryChild)
{
    Geo* parent = make(windowA.get(), 0, 0, 20, 20);
    make(parent, 10, 10, 50, 20);
    Geo* second = make(parent, -5, 40, 10, 10);
    second->setOffset(0, 0);
    RECT extent{0, 0, 0, 0};
    // The event carries the address of extent, so the rectangle must outlive the call that fills
    // it.
    Event e(Event::EVENT_GETDOCSIZE, reinterpret_cast<uintptr_t>(&extent), 0);
    EXPECT_FALSE(parent->outEventToChild(&e, false, false));
    EXPECT_EQ(extent.left, -5);
    EXPECT_EQ(extent.top, 0);
    EXPECT_EQ(extent.right, 60);
    EXPECT_EQ(extent.bottom, 50);
    int w = 0, h = 0;
    parent->getDocumentSize(w, h);
    EXPECT_EQ(w, 65);
    EXPECT_EQ(h, 50);
    // Offsets count: the children are measured where they are drawn.
    second->setOffset(-10, 0);
    parent->getDocumentSize(w, h);
    // The offset takes the second child's left edge from -5 to -15, hence 60 + 15 = 75.
    EXPECT_EQ(w, 75);
}

// Sets up a line of four letters at x 0, 10, 20 and 30, each 8 by 16 and 2 down, and draws on the
// recording engine, so the tests can read back every call.
class TextDraw : public TreeEvents
{
protected:
    void SetUp() override
    {
        TreeEvents::SetUp();
        g.setFlatrender(&eng);
        eng.setClearColor(0xFF112233u);
        line = make(windowA.get(), 0, 0, 100, 20);
        for (int i = 0; i < 4; ++i)
            letters[i] = make<CharItem>(line, 10 * i, 2, 8, 16);
        // Calls made during the setup must not count among those of the event under test.
        eng.clearLog();
    }

    // Builds a decoration event, kind 1 for underlines and 2 for a selection. The origin (100, 50)
    // is added to each item's position, and the event points at the fixture's g.
    Event drawEvent(int kind)
    {
        Event e(Event::EVENT_TITEMDRAW, reinterpret_cast<uintptr_t>(&g), kind);
        e.x = 100;
        e.y = 50;
        return e;
    }

    // Declared before g, which keeps a pointer to it: members are destroyed in reverse order, so
    // the engine outlives the Graphics.
    ixgraphicsrecord eng;
    Graphics g;
    Geo* line = nullptr;
    Geo* letters[4] = {};
};

TEST_F(TextDraw, SelectionFillsFromTheFirstToTheLastAtThirtyPercent)
{
    // The range travels as a two-element array of first and last item, passed through the
    // resultItem pointer by a cast.
    Item* range[2] = {letters[1], letters[2]};
    Event e = drawEvent(2);
    e.resultItem = reinterpret_cast<Item*>(range);
    const GfxState before = eng.state();
    EXPECT_TRUE(line->outEventToChild(&e, true, false));

    const std::vector<GfxCall> fills = eng.callsOf("fillRect");
    // An ASSERT, because the loop below indexes two fills and would read past the end of a shorter
    // list.
    ASSERT_EQ(fills.size(), 2u);
    const int xs[2] = {110, 120};
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_EQ(fills[i].i(0), xs[i]);
        EXPECT_EQ(fills[i].i(1), 52);
        EXPECT_EQ(fills[i].i(2), 8);
        EXPECT_EQ(fills[i].i(3), 16);
        EXPECT_EQ(static_cast<uint32_t>(fills[i].i(4)), 0xFF112233u);
        EXPECT_NEAR(fills[i].state.alpha, 0.3f, 1e-6);
    }
    // The 0.3 alpha must not leak into later drawing. The message is evaluated only on failure,
    // when the list of changes has a front.
    EXPECT_TRUE(eng.restoredTo(before)) << eng.changedSince(before).front();
    EXPECT_EQ(e.result, 2);
    EXPECT_EQ(e.param3, 3); // A, B and C; D is never reached
    EXPECT_EQ(eng.callsOf("drawLine").size(), 0u);
}

// First and last are the same item. Its width of 1 is raised to 4, and param3 is 4 because the
// three letters before it are counted on the way.
TEST_F(TextDraw, ASelectionOfOneNarrowItemIsAtLeastFourWide)
{
    letters[3]->setSize(1, 16);
    Item* range[2] = {letters[3], letters[3]};
    Event e = drawEvent(2);
    e.resultItem = reinterpret_cast<Item*>(range);
    EXPECT_TRUE(line->outEventToChild(&e, true, false));
    const std::vector<GfxCall> fills = eng.callsOf("fillRect");
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].i(0), 130);
    EXPECT_EQ(fills[0].i(2), 4);
    EXPECT_EQ(e.param3, 4);
}

TEST_F(TextDraw, UnderlinesGoUnderCharactersOnly)
{
    Geo* plain = make(line, 50, 0, 8, 16);
    int three = 3;
    letters[0]->setMargin(&three, &three, nullptr, nullptr);
    Event e = drawEvent(1);
    EXPECT_FALSE(line->outEventToChild(&e, true, false));
    const std::vector<GfxCall> lines = eng.callsOf("drawLine");
    ASSERT_EQ(lines.size(), 4u);
    // The first letter: X = 0 + 100 + 3, Y = 2 + 50 + 3 + 16.
    EXPECT_EQ(lines[0].i(0), 103);
    EXPECT_EQ(lines[0].i(1), 71);
    EXPECT_EQ(lines[0].i(2), 111);
    EXPECT_EQ(lines[0].i(3), 71);
    EXPECT_EQ(static_cast<uint32_t>(lines[0].i(4)), 0xFF112233u);
    EXPECT_EQ(lines[3].i(0), 130);
    // Counts the four letters but not plain, which the pass also visits.
    EXPECT_EQ(e.param3, 4);
    EXPECT_EQ(eng.callsOf("fillRect").size(), 0u);

    // Items with children and other kinds take no part.
    make(plain, 0, 0, 1, 1);
    make(letters[1], 0, 0, 1, 1);
    eng.clearLog();
    Event other = drawEvent(3);
    EXPECT_FALSE(line->outEventToChild(&other, true, false));
    Event again = drawEvent(1);
    EXPECT_FALSE(line->outEventToChild(&again, true, false));
    // The log was not cleared between the two passes, so three lines mean that kind 3 drew nothing
    // and that letters[1] lost its underline by getting a child.
    EXPECT_EQ(eng.callsOf("drawLine").size(), 3u);
    EXPECT_EQ(eng.callsOf("fillRect").size(), 0u);
}
} // namespace
