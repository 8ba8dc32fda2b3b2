// Flow layout: children placed in lines by TypeSet2::TYPESET, line and
// paragraph breaks, alignment, the container's view limits, wheel and keys,
// its text, and the Div and WebFont containers.
#include <string>
#include <vector>

#include "charclass.h"
#include "child.h"
#include "font.h"
#include "itemtest.h"
#include "scrollbar.h"
#include "webfont.h"
#include "xevent.h"

using namespace itemtest;

namespace
{
// A leaf of a fixed size; an own font only when asked for.
class Leaf : public Item
{
    // The quoted name is the one the markup dump writes for a leaf, as "<FlowLeaf hide file:; " in
    // the markup test.
    LUMO_SCRIPT_CLASS(Leaf, "FlowLeaf", Item, Item)
};

// The flow container under test.
class Flow : public TypeSet2
{
    LUMO_SCRIPT_CLASS(Flow, "FlowBox", TypeSet2, TypeSet2)

public:
    // Sets the inherited mouse-over mark directly, so wheel tests need no pointer movement.
    // Without the mark the wheel is ignored.
    void over(bool on) { __setMouseOver(on); }
};

class FlowTest : public TreeTest
{
public:
    // Public because PrintTo, outside the class, has to name it.
    struct Box
    {
        int x, y, w, h;
        bool operator==(const Box&) const = default;
    };

protected:
    void TearDown() override
    {
        // The fixture's window references are dropped before the tree is taken apart, and the
        // collection runs after that but before the base class finishes.
        windowA = nullptr;
        windowB = nullptr;
        tearDown(screen.get());
        // What the scripts held of the items.
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }

    // A container of that size under the window; its size counts as given
    // when asked.
    Flow* flow(int w, int h, bool sizeGiven)
    {
        Flow* f = new Flow();
        f->setParent(windowA.get(), nullptr);
        f->setSize(w, h);
        // Decides how the layout treats the width: marked as given, it is the limit at which lines
        // wrap; otherwise lines run on and the container takes the content's size.
        if (sizeGiven)
            f->__markSizeGiven(true, true);
        return f;
    }
    // An enterHeight of -1 means no font of its own. In these tests 0 makes a block that ends its
    // line, 10001 a line break and 10002 a paragraph break.
    Leaf* leaf(Item* parent, int w, int h, int enterHeight = -1)
    {
        Leaf* l = new Leaf();
        l->setParent(parent, nullptr);
        l->setSize(w, h);
        if (enterHeight != -1)
            l->createFont()->setEnterHeight(enterHeight);
        return l;
    }
    static Box box(Item* i) { return {i->getX(), i->getY(), i->getWidth(), i->getHeight()}; }
    static std::vector<Box> boxes(const std::vector<Item*>& items)
    {
        std::vector<Box> out;
        for (Item* i : items)
            out.push_back(box(i));
        return out;
    }
    // Runs the layout directly and returns the content size. Both results start at -7, so an
    // answer of 0 must have been written by the layout.
    static std::pair<int, int> run(Item* item)
    {
        int w = -7, h = -7;
        TypeSet2::TYPESET(item, true, true, &w, &h, -1);
        return {w, h};
    }
};

// GoogleTest finds this through the namespace of its argument, so it has to live in the same one
// as FlowTest.
void PrintTo(const FlowTest::Box&, std::ostream*);
} // namespace

namespace
{
void PrintTo(const FlowTest::Box& b, std::ostream* os)
{
    *os << "(" << b.x << "," << b.y << " " << b.w << "x" << b.h << ")";
}

TEST_F(FlowTest, ContainersWithNothingToPlaceAreLeftAlone)
{
    // With no children the content size is 0 by 0, yet the container keeps its 400 by 300 instead
    // of shrinking to the content.
    Flow* empty = flow(400, 300, false);
    EXPECT_EQ(run(empty), (std::pair<int, int>{0, 0}));
    EXPECT_EQ(empty->getWidth(), 400);
    EXPECT_EQ(empty->getHeight(), 300);

    Flow* hidden = flow(400, 300, false);
    Leaf* a = leaf(hidden, 10, 10);
    // Neither child takes part in the flow: one is hidden, the other has position type 2 and keeps
    // the place it was given.
    a->setVisible(false);
    Leaf* b = leaf(hidden, 10, 10);
    b->setPossitionType(2);
    b->setPos(5, 5);
    EXPECT_EQ(run(hidden), (std::pair<int, int>{0, 0}));
    EXPECT_EQ(hidden->getWidth(), 400);
    EXPECT_EQ(box(b), (Box{5, 5, 10, 10}));
}

TEST_F(FlowTest, WithoutAGivenWidthOneLineUpToTheFirstBreak)
{
    // The 40 is not a limit, since the size is not marked as given: 10, 30 and 25 share one line
    // of 65. That line is 8 high, the tallest child, so the child of height 5 starts at 3 and the
    // one of height 6 at 2.
    Flow* f = flow(40, 300, false);
    Leaf* a = leaf(f, 10, 5);
    Leaf* b = leaf(f, 30, 8);
    Leaf* c = leaf(f, 25, 6);
    Leaf* block = leaf(f, 70, 9, 0);
    Leaf* d = leaf(f, 5, 4);
    // Children of one line share their bottom edge; the block ends its own
    // line (as high as the block was) and is then made 1 pixel wide and its
    // font's height tall, standing on that line's bottom.
    EXPECT_EQ(run(f), (std::pair<int, int>{65, 8 + 9 + 4}));
    EXPECT_EQ(boxes({a, b, c, block, d}),
              (std::vector<Box>{
                  {0, 3, 10, 5}, {10, 0, 30, 8}, {40, 2, 25, 6}, {0, 8 + 9 - 16, 1, 16}, {0, 17, 5, 4}}));
    // The container takes the content's size.
    EXPECT_EQ(f->getClientWidth(), 65);
    EXPECT_EQ(f->getClientHeight(), 21);
}

TEST_F(FlowTest, AGivenWidthWrapsLines)
{
    struct Case
    {
        const char* name;
        std::vector<int> widths;
        std::vector<Box> placed;
    };
    // The limit is 50, and 20 + 30 fits exactly while 30 + 30 does not. An item wider than the
    // limit is not shrunk. It normally takes a new line, but stays on the current one if only 1
    // pixel is used there; with 2 pixels used it wraps.
    const std::vector<Case> cases = {
        {"two that fit", {20, 30}, {{0, 0, 20, 10}, {20, 0, 30, 10}}},
        {"the second wraps", {30, 30}, {{0, 0, 30, 10}, {0, 10, 30, 10}}},
        {"a wide one alone", {80, 10}, {{0, 0, 80, 10}, {0, 10, 10, 10}}},
        {"a wide one after a thin one", {1, 80, 10}, {{0, 0, 1, 10}, {1, 0, 80, 10}, {0, 10, 10, 10}}},
        {"a wide one after a 2-pixel one", {2, 80}, {{0, 0, 2, 10}, {0, 10, 80, 10}}},
    };
    for (const Case& c : cases)
    {
        Flow* f = flow(50, 300, true);
        std::vector<Item*> items;
        for (int w : c.widths)
            items.push_back(leaf(f, w, 10));
        run(f);
        EXPECT_EQ(boxes(items), c.placed) << c.name;
        // The given width stands even when an 80-pixel item sticks out of it.
        EXPECT_EQ(f->getWidth(), 50) << c.name;
    }
}

TEST_F(FlowTest, LineBreakAndParagraphBreak)
{
    // Page text A, a br, page text B.
    Flow* f = flow(400, 300, true);
    CharClass::newString("A", f, CharClass::kPlainTextMode, nullptr);
    Leaf* br = leaf(f, 0, 0, 10001);
    CharClass::newString("B", f, CharClass::kPlainTextMode, nullptr);
    // The characters are fetched by position: each one-letter string added one child, so the break
    // sits at index 1 between them.
    Child* list = f->getChild();
    Item* a = list->elementAt(0);
    Item* b = list->elementAt(2);
    // The width is the 8 of the letter plus the 1 of the break, the height two lines of 17. The
    // break is 16 high and stands on the first line's bottom, hence its y of 1.
    EXPECT_EQ(run(f), (std::pair<int, int>{9, 34}));
    EXPECT_EQ(boxes({a, br, b}), (std::vector<Box>{{0, 0, 8, 17}, {8, 1, 1, 16}, {0, 17, 8, 17}}));

    // A paragraph break first adds no space before; later ones add their
    // font height before and after their line.
    Flow* p = flow(400, 300, true);
    Leaf* first = leaf(p, 5, 10, 10002);
    Leaf* x = leaf(p, 5, 10);
    Leaf* second = leaf(p, 5, 10, 10002);
    Leaf* y = leaf(p, 5, 10);
    // From top to bottom: the first break's line, 16 after it, x, 16 before the second break, its
    // line, 16 after it, and y, 88 in all. A break's line keeps the height of 10 the leaf had,
    // although the leaf itself becomes 16 high.
    EXPECT_EQ(run(p).second, 10 + 16 + 10 + 16 + 10 + 16 + 10);
    // Each 10-pixel line; the breaks (16 high) stand on their line's bottom.
    EXPECT_EQ(box(first).y, 10 - 16);
    EXPECT_EQ(box(x).y, 10 + 16);
    EXPECT_EQ(box(second).y, 10 + 16 + 10 + 16 + 10 - 16);
    EXPECT_EQ(box(y).y, 10 + 16 + 10 + 16 + 10 + 16);
}

TEST_F(FlowTest, LineHeightOfCharacterLikeChildrenRaisesTheLine)
{
    Flow* f = flow(400, 300, true);
    Leaf* a = leaf(f, 5, 10);
    Leaf* b = leaf(f, 5, 6);
    b->createFont()->setLineHeight(4);
    Leaf* c = leaf(f, 5, 8);
    c->createFont()->setLineHeight(2);
    // The 14 is the tallest child's 10 plus 4, the larger of the two line heights, even though
    // that belongs to a child only 6 high. All three then stand on the bottom at 14, which gives
    // tops of 4, 8 and 6.
    EXPECT_EQ(run(f).second, 14);
    EXPECT_EQ(boxes({a, b, c}), (std::vector<Box>{{0, 4, 5, 10}, {5, 8, 5, 6}, {10, 6, 5, 8}}));
    // The finished line height can also be read from a child, even one without a font of its own.
    EXPECT_EQ(a->__getTypesetLineHeight(), 14);
}

TEST_F(FlowTest, HorizontalAlignmentOfTheLine)
{
    struct Case
    {
        int align;
        int x;
    };
    // The line leaves 400 - 100 = 300 pixels free: alignment 0 puts none of it before the item, 2
    // half and 4 all of it.
    for (const Case& c : {Case{0, 0}, Case{2, 150}, Case{4, 300}})
    {
        Flow* f = flow(400, 300, true);
        f->getFont()->setHAlign(c.align);
        Leaf* l = leaf(f, 100, 10);
        run(f);
        EXPECT_EQ(l->getX(), c.x) << "alignment " << c.align;
    }
}

TEST_F(FlowTest, InlineContainersLendTheirChildrenToTheFlow)
{
    Flow* f = flow(400, 300, true);
    Leaf* a = leaf(f, 10, 10);
    WebFont* inlineBox = new WebFont();
    inlineBox->setParent(f, nullptr);
    Leaf* b = leaf(inlineBox, 20, 10);
    Leaf* c = leaf(f, 5, 10);
    run(f);
    // The leaf inside the inline box is placed in the flow's coordinates: it starts at 10, where
    // the first leaf ends, and the next one follows at 30.
    EXPECT_EQ(boxes({a, b, c}), (std::vector<Box>{{0, 0, 10, 10}, {10, 0, 20, 10}, {30, 0, 5, 10}}));
}

TEST_F(FlowTest, TheViewStaysInsideTheContent)
{
    Flow* f = flow(100, 100, true);
    int top = 3, bottom = 5;
    f->setMargin(nullptr, &top, nullptr, &bottom);
    leaf(f, 10, 300);
    // The limits of the view depend on the height of the content, so the layout has to run before
    // the view is moved.
    f->startTypeset();
    ASSERT_EQ(f->getDocHeight(), 300);
    int vx = 0, vy = 0;
    // View positions are zero or negative, so a positive request ends at 0.
    f->moveViewTo(20, 30);
    f->getView(vx, vy);
    EXPECT_EQ(vx, 0);
    EXPECT_EQ(vy, 0);
    f->moveViewTo(0, -1000);
    f->getView(vx, vy);
    // The lowest position is the content height less the container's, plus both margins: 300 - 100
    // + 3 + 5 = 208, negated.
    EXPECT_EQ(vy, -(300 - 100 + 3 + 5));

    // Content shorter than the container: the view stays at the start.
    Flow* small = flow(100, 100, true);
    leaf(small, 10, 20);
    small->startTypeset();
    small->moveViewTo(0, -10);
    small->getView(vx, vy);
    EXPECT_EQ(vy, 0);
}

TEST_F(FlowTest, WheelAndPageKeys)
{
    struct Case
    {
        int step;
        int delta;
        int moved;
    };
    // Going from step -10 to -20 halves the move, a negative delta reverses it, and step 0 gives
    // none.
    for (const Case& c :
         {Case{-10, 120, 120}, Case{5, 120, 60}, Case{-20, 120, 60}, Case{-10, -120, -120}, Case{0, 120, 0}})
    {
        Flow* f = flow(100, 100, true);
        leaf(f, 10, 1000);
        f->startTypeset();
        // Starts in the middle of 1000 pixels of content, so a move of 120 either way does not
        // meet the end of the view's range.
        f->moveViewTo(0, -500);
        f->setWheelStep(c.step);
        f->over(true);
        MouseEvent e(0, 0, 0);
        // The wheel distance is a signed value in the upper 16 bits. Going through uint16_t keeps
        // -120 as a 16-bit pattern, so no sign bits spill beyond it on the shift.
        e.wParam = static_cast<uintptr_t>(static_cast<uint16_t>(c.delta)) << 16;
        f->OnMouseWhell(&e, 0, 0);
        int vx = 0, vy = 0;
        f->getView(vx, vy);
        EXPECT_EQ(vy, -500 + c.moved) << "step " << c.step << " delta " << c.delta;
    }

    // Not over the container: nothing.
    Flow* f = flow(100, 100, true);
    leaf(f, 10, 1000);
    f->startTypeset();
    f->moveViewTo(0, -500);
    MouseEvent e(0, 0, 0);
    e.wParam = 120u << 16;
    EXPECT_FALSE(f->OnMouseWhell(&e, 0, 0));
    int vx = 0, vy = 0;
    f->getView(vx, vy);
    EXPECT_EQ(vy, -500);

    // Page keys only while focused, never handled.
    EXPECT_FALSE(f->OnKeyDown(0x22));
    f->getView(vx, vy);
    EXPECT_EQ(vy, -500);
    f->setFocus(true);
    ASSERT_TRUE(f->isFocus());
    // With focus the key moves the view by 50, half the container's height, and still reports the
    // key as not handled. The two opposite keys below bring it from -550 to -450.
    EXPECT_FALSE(f->OnKeyDown(0x22));
    f->getView(vx, vy);
    EXPECT_EQ(vy, -550);
    EXPECT_FALSE(f->OnKeyDown(0x21));
    EXPECT_FALSE(f->OnKeyDown(0x21));
    f->getView(vx, vy);
    EXPECT_EQ(vy, -450);
}

TEST_F(FlowTest, TextJoinsCharactersInTreeOrderAndTheRootAnswersItsEvent)
{
    Flow* f = flow(400, 300, true);
    f->appendString("ab&lt;", 0);
    WebFont* inner = new WebFont();
    inner->setParent(f, nullptr);
    inner->appendString("c\xb0\xa1", 0);
    f->appendString("d", 0);
    // The literal is split because "d" is a hex digit and would otherwise be read as part of the
    // escape \xa1. The two bytes before it form one character and must stay together.
    EXPECT_EQ(f->getText(), "ab<c\xb0\xa1"
                            "d");

    // The container answers the event by storing itself as the result.
    Event e(TypeSet2::EVENT_FINDTYPESET(), 0, 0);
    EXPECT_TRUE(f->OnEvent(e.message, &e));
    EXPECT_EQ(e.resultItem, static_cast<Item*>(f));
}

TEST_F(FlowTest, MarkupOfTheContentsAsTheDumpWritesIt)
{
    Flow* f = flow(400, 300, true);
    EXPECT_EQ(f->getHtml(), "");
    f->appendString("a&lt;b c", 0);
    // Characters write their markup form alone; the end item writes nothing.
    EXPECT_EQ(f->getHtml(), "a&lt;b&nbsp;c");

    // A container is a line of its own, indented by its depth, with its
    // contents and its closing tag; hidden items are written too.
    WebFont* inner = new WebFont();
    inner->setParent(f, nullptr);
    inner->setName("in");
    inner->_setCreateInfo("page.html", 3, "font"); // as the page reader makes it
    inner->appendString("\"", 0);
    Leaf* leafItem = leaf(inner, 5, 5);
    leafItem->setVisible(false);
    // The box is written with the tag given to _setCreateInfo, its name and its file. The leaf has
    // no such data, so its class name stands in for the tag and the file is empty.
    EXPECT_EQ(f->getHtml(), "a&lt;b&nbsp;c"
                            "<font in show file:page.html; &quot;"
                            "\r\n <FlowLeaf hide file:; "
                            "\r\n</font>");
    // The container itself is not part of its contents.
    EXPECT_EQ(f->getHtml().find("FlowBox"), std::string::npos);
}

TEST_F(FlowTest, ScriptMembersAndPageText)
{
    Flow* f = flow(400, 300, true);
    // Each member is tried in both script forms, as a call and as an assignment.
    f->lml("enablesystemmenu(\"true\");");
    EXPECT_TRUE(f->getEnableSystemMenu());
    f->lml("this.enablesystemmenu = 0;");
    EXPECT_FALSE(f->getEnableSystemMenu());

    // Page text becomes children; the layout runs when asked.
    f->lml("appendHtml(\"ab&lt;\");");
    f->lml("this.appendHtml = \"c\";");
    EXPECT_EQ(f->getText(), "ab<c");
    // Three characters and an end item from the first text, then one character and an end item
    // from the second. getText leaves the end items out.
    EXPECT_EQ(f->getChild()->size(), 3 + 1 + 1 + 1);
    f->lml("starttypeset();");
    EXPECT_FALSE(f->isLayoutPending());
    EXPECT_EQ(f->getDocWidth(), 4 * 8);
    EXPECT_EQ(f->getDocHeight(), 17);

    // The point search finds the character under the point.
    Item* second = f->getChild()->elementAt(1);
    // Each character is 8 wide, so x = 12 lies in the second one, which covers 8 to 16. The other
    // point is inside the container but below its single line of 17, so nothing is found.
    EXPECT_EQ(f->findPointItem(12, 5), second);
    EXPECT_EQ(f->findPointItem(12, 200), nullptr);

    EXPECT_TRUE(f->lml("getTypeset() == this;")->to_long());
}

TEST_F(FlowTest, TheLayoutUpdatesTheContainersBar)
{
    Flow* f = flow(100, 100, true);
    f->setPos(30, 40);
    leaf(f, 10, 300);
    ScrollBar* bar = new ScrollBar();
    bar->setParent(f, nullptr);
    bar->setType(2);
    // The container finds its bar through this variable, so both the variable and the mark on the
    // next line are set before the bar is asked for.
    f->setVar("~~@SCROLLBAR_V", bar);
    f->__setScrollBarsPresent();
    ASSERT_EQ(f->getScrollBar(2), static_cast<Item*>(bar));
    f->startTypeset();
    // The bar is placed in the same coordinates as the container, not relative to it: 16 pixels
    // wide at the right edge, so 30 + 100 - 16 = 114.
    EXPECT_EQ(bar->getX(), 30 + 100 - 16);
    EXPECT_EQ(bar->getY(), 40);
    EXPECT_EQ(bar->getHeight(), 100);
}

TEST_F(FlowTest, TheDueLayoutRunsInTheUpdateAndAfterAChange)
{
    Flow* f = flow(400, 300, true);
    Leaf* a = leaf(f, 10, 10);
    Leaf* b = leaf(f, 10, 10);
    // Adding children is enough to make a layout due; it runs in the next update.
    EXPECT_TRUE(f->isLayoutPending());
    f->update();
    EXPECT_EQ(b->getX(), 10);
    EXPECT_EQ(f->getDocWidth(), 20);
    // Resizing a child makes the layout due again, and the neighbour moves from 10 to 30 only once
    // the update has run.
    a->setSize(30, 10);
    EXPECT_TRUE(f->isLayoutPending());
    f->update();
    EXPECT_EQ(b->getX(), 30);
}

TEST_F(FlowTest, AnAbsoluteWebFontLaysItselfOutInItsOwnUpdate)
{
    Flow* f = flow(400, 300, true);
    WebFont* abs = new WebFont();
    abs->setParent(f, nullptr);
    abs->setPossitionType(2);
    Leaf* a = leaf(abs, 10, 10);
    Leaf* b = leaf(abs, 10, 10);
    // A request from elsewhere is passed over.
    abs->__adjustPosAndSize(f);
    EXPECT_EQ(b->getX(), 0);
    abs->tellParentAdjust();
    // The request only sets a mark; the children move in the item's own update. Position type 2
    // keeps the item out of the outer flow, so its leaves are laid out from 0.
    EXPECT_TRUE(abs->isAdjustPending());
    abs->update();
    EXPECT_FALSE(abs->isAdjustPending());
    EXPECT_EQ(box(a), (Box{0, 0, 10, 10}));
    EXPECT_EQ(box(b), (Box{10, 0, 10, 10}));
}

TEST_F(FlowTest, DivLineManagementAndSizes)
{
    Div* d = new Div();
    d->setParent(windowA.get(), nullptr);
    // Both lists exist only while line management is on: null before, empty right after switching
    // it on.
    EXPECT_EQ(d->getTypeSetLines(), nullptr);
    EXPECT_EQ(d->getTypeSetItems(), nullptr);
    ASSERT_NE(d->getFont(), nullptr);
    // An enter height of 0 is also what makes a leaf a block in the line tests above.
    EXPECT_EQ(d->getFont()->getEnterHeight(), 0);
    EXPECT_FALSE(d->isEnableClip());
    EXPECT_TRUE(d->__getIsRect());

    d->lml("this.enablelinemanage = \"true\";");
    ASSERT_NE(d->getTypeSetLines(), nullptr);
    EXPECT_TRUE(d->getTypeSetLines()->empty());
    ASSERT_NE(d->getTypeSetItems(), nullptr);
    EXPECT_TRUE(d->getTypeSetItems()->empty());

    // Without an argument: success, no change.
    EXPECT_TRUE(d->fun("enablelinemanage", script::Argument()).IsCall());
    // A call without an argument leaves the setting as it was, here switched on.
    d->lml("enablelinemanage();");
    EXPECT_TRUE(d->isEnableLineManage());
    d->lml("this.enablelinemanage = 0;");
    EXPECT_EQ(d->getTypeSetLines(), nullptr);
    d->lml("enablelinemanage(\"true\");");
    EXPECT_TRUE(d->isEnableLineManage());

    // The size is stored as given, without a lower or upper limit, even when negative.
    for (auto [w, h] : {std::pair{0, 0}, std::pair{-5, 3}, std::pair{100000, 7}})
    {
        d->setSize(w, h);
        EXPECT_EQ(d->getWidth(), w);
        EXPECT_EQ(d->getHeight(), h);
    }
}

TEST_F(FlowTest, WebFontColoursFromScript)
{
    WebFont* w = new WebFont();
    w->setParent(windowA.get(), nullptr);
    w->lml("color(\"#102030\");");
    ASSERT_NE(w->getFont(), nullptr);
    // Compared through the item's own conversion, so the test does not depend on how a colour is
    // packed.
    EXPECT_EQ(w->getFont()->getColor(), w->toRgb("#102030"));
    w->lml("this.txtborder = \"#010203\";");
    EXPECT_EQ(w->getFont()->getTxtBorder(), w->toRgb("#010203"));
    // Despite its name, this member sets the font's colour and not any text.
    w->lml("this.text = \"#0000FF\";");
    EXPECT_EQ(w->getFont()->getColor(), w->toRgb("#0000FF"));
}
} // namespace
