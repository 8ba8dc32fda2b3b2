// Item painting into the recording drawing object: origin, clip, opacity,
// background, children, border and font, each put back as it was; colour
// texts; fonts made from the nearest ancestor's.
#include <string>
#include <vector>

#include "font.h"
#include "graphics.h"
#include "itemtest.h"
#include "ixgraphicsrecord.h"

using namespace itemtest;

namespace
{
// An item that paints as Item2D does, with its margins, view and flags
// reachable for the test.
class Box : public Item
{
    LUMO_SCRIPT_CLASS(Box, "PaintBox", Item, Item)

public:
    void margins(int left, int top)
    {
        // The margins are stored in one byte each, so values must stay within 0 to 255; 256 would
        // become 0.
        m_cMarginLeft = static_cast<uint8_t>(left);
        m_cMarginTop = static_cast<uint8_t>(top);
    }
    void view(int x, int y)
    {
        m_nViewX = x;
        m_nViewY = y;
    }
    void clip(bool on) { setFlag(kClip, on); }
    void barsPresent(bool on) { setFlag(kScrollBarsPresent, on); }
};

// The GBK name of the default face.
const std::string kDefaultFace = "\xcb\xce\xcc\xe5";

class ItemPaintTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        g.setFlatrender(&rec);
        g.setSize(800, 600);
    }
    void TearDown() override
    {
        // A test's own Ref to its outer font has ended by now, so g is made to let go of that font
        // before the tree is torn down.
        g.setFontObj(nullptr);
        TreeTest::TearDown();
    }

    // A bg of -1 means no background, so such a box adds no fillRect to the record. The caller
    // ends the box with tearDown.
    Box* box(Item* parent, int x, int y, int w, int h, int bg = -1)
    {
        Box* b = new Box();
        b->setParent(parent, nullptr);
        b->setPos(x, y);
        b->setSize(w, h);
        b->setBgcolor(bg);
        return b;
    }

    // Declared before g and so destroyed after it, because g is given a pointer to this recorder.
    ixgraphicsrecord rec;
    Graphics g;
};

TEST_F(ItemPaintTest, ATreePaintsInOrderAndPutsTheEngineBack)
{
    Box* p = box(windowA.get(), 10, 20, 100, 50, 0x112233);
    // setAlpha takes transparency in percent: 50 becomes scaleAlpha(0.5) and the child's 0 becomes
    // scaleAlpha(1), fully opaque.
    p->setAlpha(50);
    p->setBorder(0x808080);
    Box* c = box(p, 5, 6, 30, 10, 0x445566);
    c->setAlpha(0);
    // Margins of 2 and 3 with a view of 0 and -4 put the children's origin at (2, -1): the view is
    // added to the margins.
    p->margins(2, 3);
    p->view(0, -4);

    // A font made current further up the tree.
    Ref<Font> outer = new Font();
    outer->setFont("Outer", 6, 12);
    g.setFontObj(outer.get());
    // The recorder gets the same font as g, because paint ends by selecting g's earlier font
    // again. Without this line the state after painting would differ from the state before it. The
    // log is then cleared so that it holds paint's calls alone.
    rec.setFont("Outer", 6, 12, 0, 0, 0, 0xFFFFFFFFu, 0);
    rec.clearLog();

    const GfxState before = rec.state();
    p->paint(&g);

    // The test gave p no font, yet the list opens with setFont: a border is kept in the item's
    // font, so setBorder made one. Each clip reaches one pixel past the box, so 100 x 50 gives 101
    // and 51. The clip put back after the child is in absolute coordinates: 10 + 101 = 111 and 20
    // + 51 = 71.
    const std::vector<std::string> expected = {
        "setFont(\"" + kDefaultFace + "\", 8, 16, 0, 0, 0, 0xFFFFFFFF, 0)",
        "moveOrigin(10, 20)",
        "intersectClip(ptr, 0, 0, 101, 51)",
        "getAlpha()",
        "scaleAlpha(0.5)",
        "fillRect(0, 0, 100, 50, 0x00112233)",
        "setAlpha(1)",
        // Children sit at the margins, moved by the view.
        "moveOrigin(2, -1)",
        "moveOrigin(5, 6)",
        "intersectClip(ptr, 0, 0, 31, 11)",
        "getAlpha()",
        "scaleAlpha(1)",
        "fillRect(0, 0, 30, 10, 0x00445566)",
        "setAlpha(1)",
        "setClip(10, 20, 111, 71)",
        "moveOrigin(-5, -6)",
        "moveOrigin(-2, 1)",
        // The border over the children: 128 lightens to 146 (0x92) on the
        // left and top and darkens to 112 (0x70) on the right and bottom.
        "drawLine(0, 0, 98, 0, 0x00929292)",
        "drawLine(0, 0, 0, 49, 0x00929292)",
        "drawLine(99, 0, 99, 49, 0x00707070)",
        "drawLine(98, 49, 0, 49, 0x00707070)",
        "setClip(0, 0, 1000000, 1000000)",
        "moveOrigin(-10, -20)",
        "setFont(\"Outer\", 6, 12, 0, 0, 0, 0xFFFFFFFF, 0)",
    };
    EXPECT_EQ(rec.texts(), expected);
    EXPECT_TRUE(rec.restoredTo(before)) << testing::PrintToString(rec.changedSince(before));
    EXPECT_EQ(g.getFontObj(), outer.get());
    // The child was drawn inside its parent's box, origin at its own corner.
    const auto fills = rec.callsOf("fillRect");
    ASSERT_EQ(fills.size(), 2u);
    // The parent's position, margin, view and the child's position add up to 17 across and 25
    // down. This reads the origin recorded with the fill, not the text of the moves.
    EXPECT_EQ(fills[1].state.originX, 10 + 2 + 5);
    EXPECT_EQ(fills[1].state.originY, 20 + 3 - 4 + 6);
    tearDown(p);
}

TEST_F(ItemPaintTest, AlphaScalesOnlyTheItemsOwnBackground)
{
    struct Case
    {
        int alpha;
        float parentFill; // opacity of the parent's fill, 0.8 in force
    };
    // The fill's opacity is 0.8 times (100 - alpha) / 100: alpha 50 gives 0.4, 1 gives 0.792 and
    // 100 gives 0.
    for (const Case& k : {Case{50, 0.4f}, Case{100, 0.0f}, Case{1, 0.792f}, Case{0, 0.8f}})
    {
        SCOPED_TRACE(k.alpha);
        rec.clearLog();
        // An opacity already in force before painting, so the test can tell scaling it from
        // replacing it.
        rec.setAlpha(0.8f);
        Box* p = box(windowA.get(), 0, 0, 40, 40, 0x00FF00);
        p->setAlpha(k.alpha);
        // The 0 must be set explicitly: a new item starts at 1, which would make this fill 0.792
        // instead of 0.8.
        box(p, 1, 1, 10, 10, 0xFF0000)->setAlpha(0);
        p->paint(&g);

        const auto fills = rec.callsOf("fillRect");
        ASSERT_EQ(fills.size(), 2u) << "the children still paint";
        EXPECT_NEAR(fills[0].state.alpha, k.parentFill, 1e-5);
        EXPECT_NEAR(fills[1].state.alpha, 0.8f, 1e-6) << "restored before the children";
        EXPECT_NEAR(rec.state().alpha, 0.8f, 1e-6);
        tearDown(p);
    }
}

TEST_F(ItemPaintTest, SetAlphaKeepsAPercent)
{
    Ref<Box> b = new Box();
    for (auto [given, kept] :
         std::vector<std::pair<int, int>>{{-5, 0}, {0, 0}, {37, 37}, {100, 100}, {101, 100}, {300, 100}})
    {
        // Values outside 0 to 100 are pulled to the nearer end: -5 is kept as 0, and 101 and 300
        // as 100.
        b->setAlpha(given);
        EXPECT_EQ(b->getAlpha(), kept) << given;
    }
    Ref<Box> fresh = new Box();
    EXPECT_EQ(fresh->getAlpha(), 1) << "a new item is drawn at 99 % unless told otherwise";
}

TEST_F(ItemPaintTest, TheClipLeavesOutAVisibleScrollBar)
{
    Box* p = box(windowA.get(), 0, 0, 200, 100);
    Ref<Box> vbar = new Box();
    vbar->setSize(10, 100);
    Ref<Box> hbar = new Box();
    hbar->setSize(200, 7);
    // The item finds its bars through these two variables. The boxes are not made children of p,
    // and the test's Refs keep them alive.
    p->setVar("~~@SCROLLBAR_V", vbar.get());
    p->setVar("~~@SCROLLBAR_H", hbar.get());

    struct Case
    {
        bool present, vVisible, hVisible, clip;
        const char* expected; // the intersectClip, or "" for none
    };
    // A visible bar takes its thickness off the clip, which is otherwise one pixel larger than the
    // box: 200 - 10 + 1 = 191 across and 100 - 7 + 1 = 94 down. A hidden bar takes nothing.
    const Case cases[] = {
        {true, true, false, true, "intersectClip(ptr, 0, 0, 191, 101)"},
        {true, true, true, true, "intersectClip(ptr, 0, 0, 191, 94)"},
        {true, false, false, true, "intersectClip(ptr, 0, 0, 201, 101)"},
        // Bars are looked at only when the item says it has them.
        {false, true, true, true, "intersectClip(ptr, 0, 0, 201, 101)"},
        {true, true, true, false, ""},
    };
    for (const Case& k : cases)
    {
        rec.clearLog();
        // One item serves all cases, so every pass sets all four switches and inherits nothing
        // from the case before.
        p->barsPresent(k.present);
        vbar->setVisible(k.vVisible);
        hbar->setVisible(k.hVisible);
        p->clip(k.clip);
        p->paint(&g);
        const auto clips = rec.callsOf("intersectClip");
        // With clipping off there is nothing to put back, so setClip must be missing as well.
        if (!*k.expected)
        {
            EXPECT_TRUE(clips.empty());
            EXPECT_TRUE(rec.callsOf("setClip").empty());
            continue;
        }
        ASSERT_EQ(clips.size(), 1u);
        EXPECT_EQ(clips[0].text(), k.expected);
        EXPECT_EQ(rec.callsOf("setClip").size(), 1u);
    }
    p->barsPresent(false);
    tearDown(p);
}

TEST_F(ItemPaintTest, AnItemWithoutAFontPaintsWithItsParentsAndItComesBackAfterAChildWithItsOwn)
{
    Ref<Font> outer = new Font();
    outer->setFont("Outer", 6, 12);
    g.setFontObj(outer.get());

    Box* p = box(windowA.get(), 0, 0, 100, 100);
    p->createFont()->setFont("Parent", 7, 14);
    Box* plain = box(p, 0, 0, 10, 10, 1);
    Box* own = box(plain, 0, 0, 10, 10, 2);
    // The new font starts as a copy of the nearest ancestor's, here "Parent", and then changes its
    // face, so the recorded face tells the two apart.
    own->createFont()->setFace("Own");
    box(p, 20, 0, 10, 10, 3); // painted after the child with its own font

    p->paint(&g);

    std::vector<std::string> selects;
    for (const GfxCall& c : rec.calls())
        if (c.op == "setFont")
            selects.push_back(c.s(0));
    // A font is selected when an item with its own begins and again when that item ends. The plain
    // box and the last child have none, so they add no entry.
    EXPECT_EQ(selects, (std::vector<std::string>{"Parent", "Own", "Parent", "Outer"}));
    const auto fills = rec.callsOf("fillRect");
    // p has no background, so the fills are those of plain, own and the last child, in that order.
    ASSERT_EQ(fills.size(), 3u);
    EXPECT_EQ(fills[0].state.fontFace, "Parent") << "the plain child uses its parent's";
    EXPECT_EQ(fills[1].state.fontFace, "Own");
    EXPECT_EQ(fills[2].state.fontFace, "Parent") << "the parent's is current again";
    EXPECT_EQ(g.getFontObj(), outer.get());
    tearDown(p);
}

TEST_F(ItemPaintTest, AFontWithAGrayTypeIsSelectedByItsRecord)
{
    Box* p = box(windowA.get(), 0, 0, 10, 10);
    // Nothing is set on this font, so the setFont that brings it back shows the default metrics.
    Ref<Font> outer = new Font();
    g.setFontObj(outer.get());
    p->createFont()->setGrayType(3);
    p->paint(&g);
    // With a gray type set, p's font goes through setGrayFont instead of setFont. The single
    // setFont in the record is the outer font coming back.
    const auto grays = rec.callsOf("setGrayFont");
    ASSERT_EQ(grays.size(), 1u);
    EXPECT_EQ(grays[0].text(), "setGrayFont(3, 0, 20, 0, 0, 5, 50)");
    // The outer font has no gray type: selected by its metrics afterwards.
    ASSERT_EQ(rec.callsOf("setFont").size(), 1u);
    EXPECT_EQ(rec.callsOf("setFont")[0].text(),
              "setFont(\"" + kDefaultFace + "\", 8, 16, 0, 0, 0, 0xFFFFFFFF, 0)");
    tearDown(p);
}

// Painting is skipped when two things hold together: updates are off and the item has not been
// updated yet. The test first has both, then updates p, then uses a new box with updates left on.
TEST_F(ItemPaintTest, AnItemNotYetUpdatedWithUpdatesOffPaintsNothing)
{
    Box* p = box(windowA.get(), 0, 0, 10, 10, 5);
    p->enableUpdate(0);
    p->paint(&g);
    EXPECT_TRUE(rec.calls().empty());

    // Once updated, it paints even with updates off.
    p->__updateSystem();
    p->paint(&g);
    EXPECT_EQ(rec.callsOf("fillRect").size(), 1u);

    // Updates on: painted before the first update too.
    rec.clearLog();
    Box* q = box(windowA.get(), 0, 0, 10, 10, 5);
    q->paint(&g);
    EXPECT_EQ(rec.callsOf("fillRect").size(), 1u);
    tearDown(p);
    tearDown(q);
}

TEST_F(ItemPaintTest, HiddenChildrenAndAWindowsOwnBackgroundAreNotPainted)
{
    Box* p = box(windowA.get(), 0, 0, 50, 50);
    Box* shown = box(p, 0, 0, 10, 10, 1);
    Box* hidden = box(p, 0, 0, 10, 10, 2);
    hidden->setVisible(false);
    p->paint(&g);
    ASSERT_EQ(rec.callsOf("fillRect").size(), 1u);
    // Argument 4 of fillRect is the colour, after x, y, width and height. The value 1 belongs to
    // the shown box; the hidden one would have given 2.
    EXPECT_EQ(rec.callsOf("fillRect")[0].i(4), 1);

    rec.clearLog();
    p->setChildVisible(false);
    p->paint(&g);
    EXPECT_TRUE(rec.callsOf("fillRect").empty());
    EXPECT_TRUE(rec.callsOf("moveOrigin").size() == 2u) << "only the item's own origin move and back";

    rec.clearLog();
    windowA->setBgcolor(0x123456);
    windowA->setSize(300, 200);
    // p is still under windowA, but it has no background and its children are hidden, so a fill
    // here could come from the window itself.
    windowA->paintTo(&g);
    EXPECT_TRUE(rec.callsOf("fillRect").empty()) << "a window fills its own background elsewhere";
    (void)shown;
    tearDown(p);
}

TEST_F(ItemPaintTest, ColourTexts)
{
    Ref<Box> b = new Box();
    // The digits after # are read as one hexadecimal number of at most six digits: #fff is
    // 0x000FFF, not doubled per channel, and #12345678 stops at 0x123456. The named colours keep
    // red in the low byte, so RED is 255 and BLUE is 0xFF0000. Decimal text keeps its sign.
    const std::vector<std::pair<const char*, int>> cases = {
        {"#fff", 0x000FFF},
        {"#ffffff", 0xFFFFFF},
        {"#", -1},
        {"#12345678", 0x123456},
        {"#zz0000", 0xAA0000},
        {"#0000FF", 255},
        {"RED", 255},
        {"Red", 255},
        {"red", 255},
        {"Purple", 0xFFFFFF},
        {"pink", 0},
        {"12345", 12345},
        {"-1", -1},
        {"-77", -77},
        {"green", 0x00FF00},
        {"BLUE", 0xFF0000},
        {"gray", 0xCED3D6},
        {"black", 0},
        {"white", 0xFFFFFF},
        {"", 0},
    };
    for (auto [text, value] : cases)
        EXPECT_EQ(b->toRgb(text), value) << '"' << text << '"';
    // A null text gives -1, the value for no colour, while the empty text in the table gives 0,
    // which is black.
    EXPECT_EQ(b->toRgb(nullptr), -1);
}

TEST_F(ItemPaintTest, ParentBackgroundComesFromTheParentOrElseTheGrandparent)
{
    Box* grand = box(windowA.get(), 0, 0, 10, 10, 0x00FF00);
    // The parent's -1 means it has no background, and this is what sends the lookup on to the
    // grandparent.
    Box* parent = box(grand, 0, 0, 10, 10, -1);
    Box* child = box(parent, 0, 0, 10, 10);
    EXPECT_EQ(child->toRgb("parentbk"), 0x00FF00);
    // Once the parent has a colour of its own, it wins over the grandparent's green.
    parent->setBgcolor(0x0000FF);
    EXPECT_EQ(child->toRgb("parentbk"), 0x0000FF);
    parent->setBgcolor(-1);
    grand->setBgcolor(-1);
    EXPECT_EQ(child->toRgb("parentbk"), -1);

    Ref<Box> orphan = new Box();
    EXPECT_EQ(orphan->toRgb("parentbk"), -1) << "no parent, no background";
    tearDown(grand);
}

TEST_F(ItemPaintTest, ANewFontCopiesTheNearestAncestorsTextStyleOnce)
{
    Box* grand = box(windowA.get(), 0, 0, 10, 10);
    Font* gf = grand->createFont();
    // The width of -1 leaves it to be worked out from the size: the child's copy below reads 12,
    // half of 24.
    gf->setFont("Big", -1, 24);
    gf->setColor(0x010203);
    gf->setHAlign(Style::H_RIGHT);
    Box* parent = box(grand, 0, 0, 10, 10);
    Box* child = box(parent, 0, 0, 10, 10);

    // Must start as null: the first lookup is expected to leave it untouched, which a leftover
    // value would hide.
    Item* holder = nullptr;
    EXPECT_EQ(child->getFontTop(holder), gf);
    EXPECT_EQ(holder, nullptr) << "the holder is told only by the item that holds the font";
    EXPECT_EQ(grand->getFontTop(holder), gf);
    EXPECT_EQ(holder, grand);
    // Looking a font up through the parent must not create one there; createFont does that.
    EXPECT_EQ(parent->getFont(), nullptr);

    Font* cf = child->createFont();
    EXPECT_NE(cf, gf);
    EXPECT_EQ(child->createFont(), cf) << "made once";
    EXPECT_EQ(cf->getSize(), 24);
    EXPECT_EQ(cf->getWidth(), 12);
    EXPECT_STREQ(cf->getFace(), "Big");
    EXPECT_EQ(cf->getColor(), 0x010203);
    EXPECT_EQ(cf->getHAlign(), Style::H_NONE) << "the box part is not inherited";

    // The copy is a snapshot: raising the grandparent's size to 40 leaves the child's font at 24.
    gf->setFont(nullptr, -1, 40);
    EXPECT_EQ(cf->getSize(), 24);
    EXPECT_EQ(parent->getFont(), nullptr);
    tearDown(grand);
}

TEST_F(ItemPaintTest, BorderSettersMakeTheFontAndDrawOneRingPerPixel)
{
    Box* b = box(windowA.get(), 0, 0, 20, 10);
    // The border record lives in the font, so setting a size on an item without a font has to make
    // one first.
    b->setBorderSize(2);
    ASSERT_NE(b->getFont(), nullptr);
    const BorderRecord* r = b->getFont()->getBorder();
    ASSERT_NE(r, nullptr);
    // The four colours stand in the order left, top, right, bottom, so index 0 is a light side and
    // index 2 a dark one. From 0xCC, or 204, the light form is 233 (0xE9) and the dark form 178
    // (0xB2).
    EXPECT_EQ(r->color[0], 0xE9E9E9) << "a border without a colour gets 0xcccccc's light form";
    EXPECT_EQ(r->color[2], 0xB2B2B2);

    // Four different values, so each recorded line shows which side's colour it used.
    b->getFont()->setBorder_Color(1, 2, 3, 4); // left, top, right, bottom
    // paintTo is called directly, so the record holds just the lines, without the origin moves and
    // clip that paint adds.
    b->paintTo(&g);
    // Each ring goes top, left, right, bottom. The first follows the edge of the 20 x 10 box from
    // (0, 0) to (19, 9); the second lies one pixel further in, from (1, 1) to (18, 8).
    const std::vector<std::string> lines = {
        "drawLine(0, 0, 18, 0, 0x00000002)",  "drawLine(0, 0, 0, 9, 0x00000001)",
        "drawLine(19, 0, 19, 9, 0x00000003)", "drawLine(18, 9, 0, 9, 0x00000004)",
        "drawLine(1, 1, 17, 1, 0x00000002)",  "drawLine(1, 1, 1, 8, 0x00000001)",
        "drawLine(18, 1, 18, 8, 0x00000003)", "drawLine(17, 8, 1, 8, 0x00000004)",
    };
    EXPECT_EQ(rec.texts(), lines);

    // Size 0 removes the border record but keeps the font, so getFont can still be followed here.
    b->setBorderSize(0);
    EXPECT_EQ(b->getFont()->getBorder(), nullptr);
    rec.clearLog();
    b->paintTo(&g);
    EXPECT_TRUE(rec.calls().empty());
    tearDown(b);
}

// A parent that answers for the window's cursor, as a window class does.
struct CursorHost : public Box
{
    std::vector<Item*> asked;
    // Notes who asked and answers true, as an ancestor that has drawn the cursor would.
    bool paintMyCursor(Item* item, Graphics* gr) override
    {
        (void)gr;
        asked.push_back(item);
        return true;
    }
};

TEST_F(ItemPaintTest, TheConnectedCursorItemAsksItsAncestors)
{
    Ref<CursorHost> host = new CursorHost();
    host->setParent(windowA.get(), nullptr);
    Box* mid = box(host.get(), 0, 0, 10, 10);
    Box* target = box(mid, 0, 0, 5, 5);
    // A sibling that is not connected. That the host hears from target alone shows that this one
    // does not ask.
    Box* other = box(mid, 0, 0, 5, 5);
    windowA->setConnectCursorItem(target);

    host->paint(&g);
    EXPECT_EQ(host->asked, (std::vector<Item*>{target}));
    Ref<Box> orphan = new Box();
    EXPECT_FALSE(orphan->paintMyCursor(orphan.get(), &g));
    (void)other;
    // windowA outlives this tree, so the connection is cut before the target is torn down.
    windowA->setConnectCursorItem(nullptr);
    tearDown(host.get());
}
TEST_F(ItemPaintTest, AnItemThatSaysItDrawsNothingOnlyMovesTheOriginAndClipAroundNothing)
{
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*set)(Box& b, Box& child, Window& window);
        bool drawsNothing;
    };
    const Case cases[] = {
        {"bare", [](Box&, Box&, Window&) {}, true},
        {"background", [](Box& b, Box&, Window&) { b.setBgcolor(0x10); }, false},
        {"own font", [](Box& b, Box&, Window&) { b.createFont(); }, false},
        {"border", [](Box& b, Box&, Window&) { b.setBorder(0x808080); }, false},
        {"child", [](Box& b, Box& child, Window&) { child.setParent(&b, nullptr); }, false},
        {"children hidden",
         [](Box& b, Box& child, Window&)
         {
             child.setParent(&b, nullptr);
             b.setChildVisible(false);
         },
         true},
        {"cursor item", [](Box& b, Box&, Window& window) { window.setConnectCursorItem(&b); }, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new host for every case, so its list of askers starts empty.
        Ref<CursorHost> host = new CursorHost();
        host->setParent(windowA.get(), nullptr);
        Box* b = box(host.get(), 3, 4, 20, 10);
        // Held by a Ref because just two of the cases put it into the tree; in the others nothing
        // else keeps it.
        Ref<Box> child = new Box();
        child->setSize(5, 5);
        child->setBgcolor(0x20);
        c.set(*b, *child, *windowA);
        // The item's own answer is checked first, and then what paint really does is compared with
        // it.
        EXPECT_EQ(b->paintToDrawsNothing(), c.drawsNothing);

        rec.clearLog();
        const GfxState before = rec.state();
        b->paint(&g);
        // The host's override draws nothing itself, so the cursor case shows up in its list of
        // askers and not in the record.
        bool drew = !host->asked.empty();
        // Origin moves and clips do not count as drawing, but every other call does. That is why
        // an item with just a font of its own counts as drawing: it selects that font.
        for (const GfxCall& call : rec.calls())
            drew = drew || (call.op != "moveOrigin" && call.op != "intersectClip" && call.op != "setClip");
        EXPECT_EQ(drew, !c.drawsNothing) << testing::PrintToString(rec.texts());
        if (c.drawsNothing)
            EXPECT_TRUE(rec.restoredTo(before)) << testing::PrintToString(rec.changedSince(before));
        windowA->setConnectCursorItem(nullptr);
        tearDown(host.get());
    }
}
} // namespace
