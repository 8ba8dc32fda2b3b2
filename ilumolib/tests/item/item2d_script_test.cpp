// Item2D's script members driven from gml, from assignments and from page
// attributes against live items; style classes of the enclosing page, fill
// images, scroll bars, smooth scrolling and the position editor.
#include <string>
#include <vector>

#include "cssclass.h"
#include "fillimgs.h"
#include "font.h"
#include "graphics.h"
#include "itemtest.h"
#include "ixgraphicsrecord.h"
#include "scrollbar.h"
#include "staticmethod.h"
#include "window.h"

using namespace itemtest;

namespace
{
// A plain item pages can make.
class Box2 : public Item
{
    LUMO_SCRIPT_CLASS(Box2, "Box2", Item, Item)
};

// The page item stand-in: records the style class names asked for.
class HtmlPage : public Item
{
    LUMO_SCRIPT_CLASS(HtmlPage, "Html", Item, Item)

public:
    // The name is recorded before the lookup, so `asked` also holds names that have no value.
    // Tests clear the list just before the call they watch, which leaves out whatever loading the
    // page asked for.
    VREF getvalue(const script::CHashString& name) override
    {
        asked.emplace_back(static_cast<const char*>(name));
        return Item::getvalue(name);
    }
    // A style class "STYLE_..." with the pairs given.
    void define(const char* key, std::vector<std::pair<const char*, const char*>> pairs)
    {
        script::VREFT<CSSCLASS> css(new CSSCLASS());
        for (auto& [p, v] : pairs)
            css->add(p, v);
        setVar(key, css.get());
    }
    std::vector<std::string> asked;
};

// A markup item of class div.
class Div : public Item
{
    LUMO_SCRIPT_CLASS(Div, "div", Item, Item)
};

// The scroll bar stand-in: keeps the type it was given and counts
// "leftscrollbar" calls.
class Bar : public Item
{
public:
    // Two ids are answered here and the rest go on to Item, so the bar still behaves as an
    // ordinary item for position, size and other members.
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::idOf("setscrollbartype"))
        {
            // A call with no argument, a null one or several is kept as "?", which cannot be
            // mistaken for the type texts "1" and "2" the tests expect.
            type = args.size() == 1 && args[0] ? std::string(args[0]->to_string()) : "?";
            return script::CFUN_OK;
        }
        if (id == script::idOf("leftscrollbar"))
        {
            ++lefts;
            return script::CFUN_OK;
        }
        return Item::script_callfunc(id, args, extra);
    }
    std::string type;
    int lefts = 0;
};

// One scroll bar class per name.
template <const char* Name> class NamedBar : public Bar
{
    LUMO_SCRIPT_CLASS(NamedBar, Name, Item, Item)
};
// These are named arrays because a string literal cannot be a template argument, while an array
// with static storage can. The same constant serves as the class name and as the name passed to
// addClass.
constexpr char kHBar[] = "hbar";
constexpr char kVBar[] = "vbar";

// The text class stand-in keeps its source.
class TextItem : public Item
{
    LUMO_SCRIPT_CLASS(TextItem, "text", Item, Item)

public:
    // A null source is stored as empty text, since a std::string must not be assigned from a null
    // pointer.
    void setSrc(const char* text) override { src = text ? text : ""; }
    // The pointer refers to the member string and is good until the next setSrc or the end of the
    // item.
    const char* getSrc() override { return src.c_str(); }
    std::string src;
};

// A class with members of its own named as 2D ones.
class OwnMembers : public Item
{
    LUMO_SCRIPT_CLASS(OwnMembers, "OwnMembers", Item, Item)

public:
    // Both names are answered as handled, so whichever call reaches this override goes no further.
    // `own` therefore shows which assignments asked the derived class and which went straight to
    // the 2D members.
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::idOf("showscrollbar") || id == script::idOf("zindex"))
        {
            own.push_back(args.size() == 1 && args[0] ? std::string(args[0]->to_string()) : "?");
            return script::CFUN_OK;
        }
        return Item::script_callfunc(id, args, extra);
    }
    std::vector<std::string> own;
};

// Shared fixture: windowA is 400 by 300, which is the base for the percent results in the tests,
// and the screen draws into a recording engine. Class prototypes are registered once for the
// suite, while windows, items and alerts belong to a single test.
class Item2DScript : public TreeTest
{
protected:
    static void SetUpTestSuite()
    {
        // The runtime's classes, as a running program has them.
        InitAllClass(nullptr);
        script::ScrivoObject::addClass("Box2", new Box2());
        script::ScrivoObject::addClass("Html", new HtmlPage());
        script::ScrivoObject::addClass("div", new Div());
        script::ScrivoObject::addClass(kHBar, new NamedBar<kHBar>());
        script::ScrivoObject::addClass(kVBar, new NamedBar<kVBar>());
        script::ScrivoObject::addClass("text", new TextItem());
    }
    void SetUp() override
    {
        TreeTest::SetUp();
        windowA->setSize(400, 300);
        graph.setFlatrender(&engine);
        screen->setGraph(&graph);
    }
    // The order matters: the screen lets go of `graph` first, because that is a member of this
    // fixture, then the window references are dropped, then the tree is taken down. Garbage is
    // collected after that, when the items are no longer held by the tree, and before the base
    // class finishes.
    void TearDown() override
    {
        screen->setGraph(nullptr);
        windowA = nullptr;
        windowB = nullptr;
        tearDown(screen.get());
        // What the scripts held of the items.
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    // A new plain item under windowA.
    Box2* box(int x = 0, int y = 0, int w = 0, int h = 0)
    {
        auto* b = new Box2();
        b->setParent(windowA.get(), nullptr);
        b->setPos(x, y);
        b->setSize(w, h);
        return b;
    }
    // A missing variable reads as -999, so that it differs from a stored 0. A variable that really
    // holds -999 would look missing, so tests should not store that number.
    static long var(Item* item, const char* name)
    {
        VREF v = item->getVar(name);
        return v ? v->to_long() : -999;
    }
    // The name is turned into an id and the member called without the interpreter. This gives the
    // test the result state itself, and it reaches names such as "margin-top" that script text
    // would read as a subtraction.
    static script::CFUNRESULT call(Item* item, const char* name, const script::ARGS& args)
    {
        return item->script_callfunc(script::ScrivoObject::hascord(name, -1), args, nullptr);
    }
    // The list covers the message boxes of the whole test so far, in order. Comparing it whole
    // also proves that the steps in between raised no other alert.
    std::vector<std::string> alerts() const
    {
        std::vector<std::string> out;
        for (auto& b : boxes)
            out.push_back(b.text);
        return out;
    }

    // Declared before `graph`, so it is destroyed after it; `graph` is given this object's address
    // in SetUp.
    ixgraphicsrecord engine;
    Graphics graph;
};

TEST_F(Item2DScript, PosPlacesAndMakesDefaultItemsAbsolute)
{
    struct Case
    {
        int typeBefore;
        const char* code;
        int x, y, typeAfter;
    };
    // Type 0 turns into 2 while 1 and 2 stay as they were. Three arguments are no known form: the
    // position stays 0,0, yet the type still changes. Four texts are percents plus extra pixels:
    // 10% of 400 plus 5 is 45, and 50% of 300 plus 0 is 150.
    const Case cases[] = {
        {0, "pos(10, 20);", 10, 20, 2},   {1, "setpos(10, 20);", 10, 20, 1},
        {2, "moveTo(7, 8);", 7, 8, 2},    {0, "pos(10, 20, 30);", 0, 0, 2},
        {1, "pos(10, 20, 30);", 0, 0, 1}, {0, "pos('10%', '50%', '5', '0');", 45, 150, 2},
        {0, "left(12);", 12, 0, 2},       {0, "top(13);", 0, 13, 2},
        {0, "left();", 0, 0, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        // A new box for every case, since a call changes the position type the next case starts
        // from.
        Box2* b = box();
        b->setPossitionType(c.typeBefore);
        b->lml(c.code);
        EXPECT_EQ(b->getX(), c.x);
        EXPECT_EQ(b->getY(), c.y);
        EXPECT_EQ(b->getPossitionType(), c.typeAfter);
    }
}

TEST_F(Item2DScript, SizeWithOneTextSetsTheFontSize)
{
    struct Case
    {
        const char* code;
        int height, width;
    };
    // Points are converted at 96 to 72, so 12pt gives 16, and pixels are taken as they are. Bare
    // numbers count in steps of six here: 3 gives 18 and 2 gives 12. The font width comes out as
    // half the height in these cases.
    for (const Case& c : {Case{"size('12pt');", 16, 8}, Case{"size('14px');", 14, 7},
                          Case{"size('3');", 18, 9}, Case{"resizeTo(2);", 12, 6}})
    {
        SCOPED_TRACE(c.code);
        Box2* b = box(0, 0, 50, 60);
        b->lml(c.code);
        ASSERT_NE(b->getFont(), nullptr);
        EXPECT_EQ(b->getFont()->getSize(), c.height);
        EXPECT_EQ(b->getFont()->getWidth(), c.width);
        // The box itself keeps its size, and counts as sized.
        EXPECT_EQ(b->getWidth(), 50);
        EXPECT_EQ(b->getHeight(), 60);
        // Both outputs are flags, not sizes; the sum of 2 means width and height are each marked
        // as set, although the call changed neither.
        int w = 0, h = 0;
        b->__getHasSetSize(w, h);
        EXPECT_EQ(w + h, 2);
    }
}

TEST_F(Item2DScript, SizesZoomsAndHugeNumbersStayInRange)
{
    // Two texts size the box: the percent is taken of the container's client width, and the plain
    // number is used as pixels.
    Box2* b = box(0, 0, 10, 10);
    b->lml("size('50%', '30');");
    EXPECT_EQ(b->getWidth(), windowA->getClientWidth() / 2);
    EXPECT_EQ(b->getHeight(), 30);

    Box2* z = box(0, 0, 200, 100);
    // zoom works from the present size, so repeated calls multiply: 200 by 100 becomes 100 by 50,
    // then 50 by 25. With two percents the axes are separate: 50 at 200% and 25 at 400% both give
    // 100. zoomto and bksize set plain pixels instead.
    z->lml("zoom(50);");
    EXPECT_EQ(z->getWidth(), 100);
    EXPECT_EQ(z->getHeight(), 50);
    z->lml("zoom(50);");
    EXPECT_EQ(z->getWidth(), 50);
    EXPECT_EQ(z->getHeight(), 25);
    z->lml("zoom(200, 400);");
    EXPECT_EQ(z->getWidth(), 100);
    EXPECT_EQ(z->getHeight(), 100);
    z->lml("zoomto(30, 40);");
    EXPECT_EQ(z->getWidth(), 30);
    EXPECT_EQ(z->getHeight(), 40);
    z->lml("bksize(31, 41);");
    EXPECT_EQ(z->getWidth(), 31);

    // A percent far past int: kept at the largest size rather than wrapping.
    Box2* big = box(0, 0, 2000000, 2000000);
    // 2000000 at 2000000 percent would be 40000000000, far above INT_MAX, so the result is held at
    // INT_MAX on both axes.
    big->lml("zoom(2000000);");
    EXPECT_EQ(big->getWidth(), INT_MAX);
    EXPECT_EQ(big->getHeight(), INT_MAX);

    // A window zooms from the size of its own drawing context.
    Graphics own;
    // The window's own 10 by 10 is set to show that it is not the base: half of the context's 300
    // by 200 gives 150 by 100.
    own.setSize(300, 200);
    windowB->setGraph(&own);
    windowB->setSize(10, 10);
    windowB->lml("zoom(50);");
    EXPECT_EQ(windowB->getWidth(), 150);
    EXPECT_EQ(windowB->getHeight(), 100);
    // windowB lives on after this test body while `own` is a local, so the window must give up the
    // pointer before `own` goes away.
    windowB->setGraph(nullptr);

    // Four texts: the layout record's size with extra pixels; alignment
    // inside the container.
    Box2* four = box(0, 0, 10, 10);
    // Size is 50% of 400 plus 4, which is 204, and 10% of 300 plus 6, which is 36. The alignments
    // come after it because they use the new size: (400 - 204) / 2 is 98, and 300 - 36 - 5 is 259.
    // In each alignment the second number is a pixel shift.
    four->lml("size('50%', '10%', 4, 6); halign(50, 0); valign(100, -5);");
    EXPECT_EQ(four->getWidth(), 204);
    EXPECT_EQ(four->getHeight(), 36);
    EXPECT_EQ(four->getX(), (400 - 204) / 2);
    EXPECT_EQ(four->getY(), 300 - 36 - 5);

    Box2* wh = box(0, 0, 5, 6);
    wh->lml("width('70'); height('80');");
    EXPECT_EQ(wh->getWidth(), 70);
    EXPECT_EQ(wh->getHeight(), 80);
}

TEST_F(Item2DScript, VisibilityColoursAndBorders)
{
    Box2* b = box();
    // 'xor' flips the present state, so the two calls hide the item and show it again. The other
    // texts set a state whatever it was before.
    b->lml("visible('xor');");
    EXPECT_FALSE(b->isVisible());
    b->lml("visible('xor');");
    EXPECT_TRUE(b->isVisible());
    b->lml("visible('0');");
    EXPECT_FALSE(b->isVisible());
    b->lml("show('true');");
    EXPECT_TRUE(b->isVisible());
    b->lml("visible('XOR');"); // "xor" only as written: a text that reads false
    EXPECT_FALSE(b->isVisible());
    b->lml("display('block');");
    EXPECT_TRUE(b->isVisible());
    b->lml("display('NONE');");
    EXPECT_FALSE(b->isVisible());
    // The script's answer is kept in a variable of the item, from where the test can read it as a
    // number.
    b->lml("var seen = isVisible();");
    EXPECT_EQ(var(b, "seen"), 0);

    // The two ways to write a colour give different numbers: '#ff0000' is 0xFF0000 while 'red' is
    // 255. The 'no' cases follow a real colour on the same box, so -1 shows that the colour was
    // taken away, in either letter case.
    for (auto [code, colour] : {std::pair{"bgcolor('#ff0000');", 0xFF0000}, std::pair{"bgcolor('no');", -1},
                                std::pair{"bkcolor('red');", 255}, std::pair{"setbgcolor('NO');", -1}})
    {
        SCOPED_TRACE(code);
        b->lml(code);
        EXPECT_EQ(b->getBgColor(), colour);
    }
    b->lml("color('red');");
    EXPECT_EQ(b->getColor(), 255);

    Box2* g = box();
    // An item has neither font nor border record at first. The helpers then give an empty list, so
    // a missing record fails the comparison instead of being dereferenced.
    auto sizes = [&]
    {
        const BorderRecord* r = g->getFont() ? g->getFont()->getBorder() : nullptr;
        return r ? std::vector<int>(r->size, r->size + 4) : std::vector<int>();
    };
    auto colours = [&]
    {
        const BorderRecord* r = g->getFont() ? g->getFont()->getBorder() : nullptr;
        return r ? std::vector<int>(r->color, r->color + 4) : std::vector<int>();
    };
    g->lml("border('#00ff00');");
    EXPECT_EQ(sizes(), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(colours(), (std::vector<int>(4, 0x00FF00)));
    // One argument is either a colour or a width. The colour text before gave all four sides a
    // width of 1; this number changes the widths to 3 and leaves the green in place, which is why
    // the order of the calls matters.
    g->lml("border('3');");
    EXPECT_EQ(sizes(), (std::vector<int>{3, 3, 3, 3}));
    EXPECT_EQ(colours(), (std::vector<int>(4, 0x00FF00)));
    g->lml("bordercolor('red');");
    EXPECT_EQ(colours(), (std::vector<int>(4, 255)));
}

TEST_F(Item2DScript, MovesOffsetsViewsMarginsAndDepth)
{
    Box2* b = box(1, 2, 100, 100);
    b->lml("move(5, 7);");
    EXPECT_EQ(b->getX(), 6);
    EXPECT_EQ(b->getY(), 9);
    // With one argument the move is dropped whole: x stays at 6 rather than becoming 11.
    b->lml("move(5);");
    EXPECT_EQ(b->getX(), 6);
    b->lml("offset(3, 4);");
    int dx = 0, dy = 0;
    b->getOffset(dx, dy);
    EXPECT_EQ(dx, 3);
    EXPECT_EQ(dy, 4);
    // moveviewto sets the view and moveview adds to it, so -10,-20 and then 1,2 end at -9,-18.
    b->lml("moveviewto(-10, -20); moveview(1, 2);");
    int vx = 0, vy = 0;
    b->getView(vx, vy);
    EXPECT_EQ(vx, -9);
    EXPECT_EQ(vy, -18);
    // A margin keeps the low eight bits of its value, so 300 is stored as 44.
    b->lml("leftmargin(300); margin_right(5); bottommargin(6);");
    // The hyphen keeps this name out of script text, so the member is called by id.
    call(b, "margin-top", script::ARGS(4L));
    int l = 0, t = 0, r = 0, bo = 0;
    b->getMargin(&l, &t, &r, &bo);
    EXPECT_EQ((std::vector<int>{l, t, r, bo}), (std::vector<int>{300 & 0xff, 4, 5, 6}));
    b->lml("zindex('5');");
    EXPECT_EQ(b->getZ(), 5);
    b->lml("alpha(30); rotate(90); enableclip('0'); _isrect('false');");
    EXPECT_EQ(b->getAlpha(), 30);
    EXPECT_EQ(b->getRotate(), 90);
    EXPECT_FALSE(b->isEnableClip());
    EXPECT_FALSE(b->__getIsRect());
    b->lml("font('face', 6, 13);");
    ASSERT_NE(b->getFont(), nullptr);
    EXPECT_STREQ(b->getFont()->getFace(), "face");
    EXPECT_EQ(b->getFont()->getSize(), 13);
    // For a class with no such member of its own, the number is kept in a variable of the item
    // under this name.
    b->lml("showscrollbar(3);");
    EXPECT_EQ(var(b, "~ShowscrollBar"), 3);
}

TEST_F(Item2DScript, TooFewArgumentsChangeNothing)
{
    // The start values differ from zero so that a member resetting something would show. One box
    // goes through the whole list, so a change made by an early call would also fail the cases
    // after it.
    Box2* b = box(3, 4, 50, 60);
    b->setColor(0x123456);
    b->moveViewTo(7, 8);
    for (const char* code :
         {"offset(9);", "setoffset();",   "moveview(1);",     "moveviewto(2);", "scrollto(3);", "color();",
          "fillimg();", "background();",  "showscrollbar();", "leftmargin();",  "zoom();",      "zoomto(1);",
          "size();",    "size(1, 2, 3);", "width();",         "font('f', 1);",  "border();",    "visible();",
          "display();", "halign(5);",     "pos3d(1, 2);",     "regprc('a');"})
    {
        SCOPED_TRACE(code);
        b->lml(code);
        // Outputs expected to be 0 start at 1, and those expected to be 7 and 8 start at 0. A
        // getter that wrote nothing would be noticed.
        int ox = 1, oy = 1, vx = 0, vy = 0, ml = 1;
        b->getOffset(ox, oy);
        b->getView(vx, vy);
        b->getMargin(&ml, nullptr, nullptr, nullptr);
        EXPECT_EQ((std::vector<int>{b->getX(), b->getY(), b->getWidth(), b->getHeight(), ox, oy, vx, vy, ml}),
                  (std::vector<int>{3, 4, 50, 60, 0, 0, 7, 8, 0}));
        EXPECT_EQ(b->getColor(), 0x123456);
        EXPECT_TRUE(b->isVisible());
        // No child means that no fill image or other helper item was made on the way; no font
        // means that the incomplete font, size and border calls did not create one.
        EXPECT_EQ(b->getChild(), nullptr);
        EXPECT_EQ(b->getFont(), nullptr);
        EXPECT_FALSE(b->getVar("~ShowscrollBar"));
    }
}

TEST_F(Item2DScript, Pos3dAsMethodAndProperty)
{
    Box2* a = box();
    // One unit is 200 pixels on both axes here: 1.5 gives 300 and -0.25 gives -50. The assignment
    // form splits its text at the commas and reaches the same result, while two numbers are too
    // few and leave the box where it is.
    a->lml("pos3d(1.5, -0.25, 0);");
    EXPECT_EQ(a->getX(), 300);
    EXPECT_EQ(a->getY(), -50);
    Box2* b = box();
    b->lml("this.pos3d = \"1.5,-0.25,0\";");
    EXPECT_EQ(b->getX(), 300);
    EXPECT_EQ(b->getY(), -50);
    Box2* c = box(4, 5);
    c->lml("pos3d(1, 2);");
    EXPECT_EQ(c->getX(), 4);
}

TEST_F(Item2DScript, AssignmentsBecomeCallsByTheirTypeLetters)
{
    struct Case
    {
        const char* code;
        int x, y;
    };
    // The number of parts picks the form. With two parts the percent sign has no effect and
    // "10%,20%" is 10,20; with four parts it counts, giving 10% of 400, which is 40, and 20% of
    // 300, which is 60.
    for (const Case& c : {Case{"this.pos = \"10,20\";", 10, 20}, Case{"this.pos = \"10%,20%\";", 10, 20},
                          Case{"this.pos = \"10%,20%,0,0\";", 40, 60}, Case{"this.left = 33;", 33, 0}})
    {
        SCOPED_TRACE(c.code);
        Box2* b = box(0, 0, 10, 10);
        b->lml(c.code);
        EXPECT_EQ(b->getX(), c.x);
        EXPECT_EQ(b->getY(), c.y);
    }
    Box2* b = box();
    b->lml("this.size = \"30,40\"; this.bgcolor = \"#0000ff\"; this.visible = \"0\"; this.SmoothScroll = 9;");
    EXPECT_EQ(b->getWidth(), 30);
    EXPECT_EQ(b->getHeight(), 40);
    EXPECT_EQ(b->getBgColor(), 0x0000FF);
    EXPECT_FALSE(b->isVisible());
    // The assigned step is kept as the width of a helper child, so reading that width shows that
    // the value arrived.
    Item* smooth = b->find("@$SmoothScrollView", 0);
    ASSERT_NE(smooth, nullptr);
    EXPECT_EQ(smooth->getWidth(), 9);

    // Handler properties register their code under their own name.
    b->lml("this.OnMouseOut = \"hit = 1;\"; this.regprc = \"OnMouseOver,hit = 2;\";");
    EXPECT_NE(b->getPrcCode("OnMouseOut"), nullptr);
    EXPECT_NE(b->getPrcCode("OnMouseOver"), nullptr);
    EXPECT_EQ(b->getPrcCode("OnMouseUpL"), nullptr);
    // Running one handler sets hit to 1; a 2 would mean that the code of the other one had run.
    b->scriptprc("OnMouseOut");
    EXPECT_EQ(var(b, "hit"), 1);
}

TEST_F(Item2DScript, OnlyTheScrollBarAssignmentsAskTheDerivedClassFirst)
{
    script::VREFT<OwnMembers> o(new OwnMembers());
    o->setParent(windowA.get(), nullptr);
    o->lml("this.showscrollbar = 4; this.zindex = \"7\";");
    // The derived class took showscrollbar, so the 2D member did not store its variable. zindex
    // went the other way: the depth is 7 and `own` has no entry for it, although the class would
    // have answered it.
    EXPECT_EQ(o->own, (std::vector<std::string>{"4"}));
    EXPECT_EQ(var(o.get(), "~ShowscrollBar"), -999);
    EXPECT_EQ(o->getZ(), 7);
}

TEST_F(Item2DScript, PageAttributesPlaceItems)
{
    // Attributes follow the same rules as assignments: two parts are plain pixels, four are
    // percents plus pixels.
    windowA->lml("<Box2 pos=\"10,20\"/><Box2 pos=\"10%,20%\"/>"
                 "<Box2 pos=\"10%,20%,0,0\" OnMouseOut=\"hit = 3;\"/>",
                 "page.lml");
    struct Case
    {
        int index;
        int x, y;
    };
    ASSERT_NE(windowA->getChild(), nullptr);
    ASSERT_EQ(windowA->getChild()->size(), 3);
    for (const Case& c : {Case{0, 10, 20}, Case{1, 10, 20}, Case{2, 40, 60}})
    {
        SCOPED_TRACE(c.index);
        Item* it = windowA->getChild()->elementAt(c.index);
        EXPECT_EQ(it->getX(), c.x);
        EXPECT_EQ(it->getY(), c.y);
    }
    EXPECT_NE(windowA->getChild()->elementAt(2)->getPrcCode("OnMouseOut"), nullptr);
}

TEST_F(Item2DScript, AnswersOfTheMembers)
{
    Box2* b = box();
    // A style name without a value is an error, whereas the incomplete calls of the 2D members
    // further down still answer OK.
    EXPECT_TRUE(call(b, "setStyle", script::ARGS("color")).isError());
    script::ARGS two("color");
    two.add("red");
    auto r = call(b, "setStyle", two);
    EXPECT_TRUE(r.IsCall());
    EXPECT_FALSE(r.isError());
    ASSERT_NE(b->getFont(), nullptr);
    EXPECT_EQ(b->getFont()->getColor(), 255);

    // The report of creategraph traces and the script goes on.
    b->lml("creategraph(); var after = 7; enablerepaintctrl('1');");
    EXPECT_EQ(var(b, "after"), 7);
    EXPECT_EQ(call(b, "creategraph", script::ARGS()).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(call(b, "enablerepaintctrl", script::ARGS("1")).state(), script::CFUNRESULT::OK);
    // Members that did nothing still answer handled.
    EXPECT_EQ(call(b, "move", script::ARGS(5L)).state(), script::CFUNRESULT::OK);
}

TEST_F(Item2DScript, GroupOrderAndTheFallback)
{
    Box2* b = box(0, 0, 10, 10);
    // The 2D "size" answers before the font's member of the same name: one
    // text is a font size, two set the box.
    b->lml("size('20px');");
    EXPECT_EQ(b->getFont()->getSize(), 20);
    EXPECT_EQ(b->getWidth(), 10);
    // The style answers "align"; the four it does not take reach the item's
    // own members and, with none there, ItemSystem's.
    b->lml("align('center');");
    EXPECT_EQ(b->getFont()->getHAlign(), Style::H_CENTER);
    // An answer that is not a call means that no group took the member, so the caller can tell an
    // unknown name from one that was handled without effect.
    EXPECT_FALSE(call(b, "anti", script::ARGS("1")).IsCall());
    // Ids no group knows reach ItemSystem's members.
    b->lml("enableUpdate(0);");
    EXPECT_EQ(b->getEnableUpdate(), 0);
    b->lml("this.keycolor = \"1\";"); // no 2D method: ItemSystem's answer, nothing stored as 2D
    EXPECT_FALSE(call(b, "nosuchmember", script::ARGS()).IsCall());
}

TEST_F(Item2DScript, StyleClassesComeFromTheEnclosingPage)
{
    windowA->lml("<Html><Box2/><div/></Html>", "css.lml");
    ASSERT_NE(windowA->getChild(), nullptr);
    auto* page = dynamic_cast<HtmlPage*>(windowA->getChild()->elementAt(0));
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->getChild(), nullptr);
    auto* inner = dynamic_cast<Box2*>(page->getChild()->elementAt(0));
    auto* d = dynamic_cast<Div*>(page->getChild()->elementAt(1));
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(d, nullptr);
    // Class names are looked up in upper case behind the prefix "STYLE_.", so the key has to be
    // defined in that form for "title" to find it.
    page->define("STYLE_.TITLE", {{"color", "red"}, {"width", "100"}});

    std::string name = "title";
    page->asked.clear();
    inner->__addCssClass(name.c_str());
    EXPECT_EQ(name, "title"); // the caller's text is not written
    EXPECT_EQ(page->asked, (std::vector<std::string>{"STYLE_.TITLE"}));
    ASSERT_NE(inner->getFont(), nullptr);
    EXPECT_EQ(inner->getFont()->getColor(), 255);
    EXPECT_EQ(inner->getWidth(), 100);

    page->asked.clear();
    // A name that already begins with "STYLE_" is asked for unchanged. With null the item's own
    // class name is used, without the dot: "div" becomes "STYLE_DIV".
    inner->__addCssClass("STYLE_X");
    d->__addCssClass(nullptr);
    EXPECT_EQ(page->asked, (std::vector<std::string>{"STYLE_X", "STYLE_DIV"}));

    // The size is reset so that the 250 by 20 below can come from nothing but the new class.
    inner->setSize(1, 1);
    page->asked.clear();
    page->define("STYLE_.WIDE", {{"width", "250"}, {"height", "20"}});
    inner->__addCssClass("wide");
    EXPECT_EQ(inner->getWidth(), 250);
    EXPECT_EQ(inner->getHeight(), 20);

    // An undefined class, or an item outside any page, changes nothing.
    inner->__addCssClass("missing");
    EXPECT_EQ(inner->getWidth(), 250);
    // This box hangs directly under windowA, beside the page, so the "title" defined on the page
    // does not reach it.
    Box2* outside = box(0, 0, 5, 5);
    outside->__addCssClass("title");
    EXPECT_EQ(outside->getWidth(), 5);
    EXPECT_EQ(outside->getFont(), nullptr);
}

TEST_F(Item2DScript, FillImagesAreOneChildSizedToTheItem)
{
    engine.setImageInfo("a.png", 8, 4);
    Box2* b = box(0, 0, 120, 80);
    // The text before the plus sign is the image and the text after it sets members of the fill
    // item, here its alpha. The setting is also reported by an alert.
    b->setFillImg("a.png+alpha=50");
    EXPECT_EQ(alerts(), (std::vector<std::string>{"fill alpha=50"}));
    auto* fill = dynamic_cast<FillImgs*>(b->find("~$FillImgs", 0));
    ASSERT_NE(fill, nullptr);
    EXPECT_STREQ(fill->getSrc(), "a.png");
    EXPECT_NE(fill->getImageHandle(), 0);
    EXPECT_EQ(fill->getAlpha(), 50);
    EXPECT_EQ(fill->getPossitionType(), 2);
    EXPECT_FALSE(fill->isGetLml());
    EXPECT_EQ(fill->getWidth(), 120);
    EXPECT_EQ(fill->getHeight(), 80);

    b->lml("fillimg('b.png');");
    EXPECT_EQ(b->getChild()->size(), 1);
    // A second image changes the source of the existing child rather than adding one, so pointers
    // to the child stay good.
    EXPECT_EQ(b->find("~$FillImgs", 0), fill);
    EXPECT_STREQ(fill->getSrc(), "b.png");
    // The percent size follows the item.
    b->setSize(60, 30);
    b->update();
    EXPECT_EQ(fill->getWidth(), 60);
    EXPECT_EQ(fill->getHeight(), 30);

    // It paints the whole image stretched over its box.
    fill->setSrc("a.png");
    engine.clearLog();
    fill->paint(&graph);
    auto draws = engine.callsOf("drawImage");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].i(1), 0);
    EXPECT_EQ(draws[0].i(3), 60);
    EXPECT_EQ(draws[0].i(4), 30);
    EXPECT_EQ(draws[0].i(7), 8);
    EXPECT_EQ(draws[0].i(8), 4);

    b->lml("background('NO');");
    EXPECT_EQ(b->find("~$FillImgs", 0), nullptr);
    // The pointer is still read after the removal, so removing the child has to mark it as
    // destroyed and must not free it at once.
    EXPECT_TRUE(fill->isDestroyed());
}

TEST_F(Item2DScript, TheStyleBackgroundNamesSetTheFillImage)
{
    for (const char* name : {"background", "background-image"})
    {
        SCOPED_TRACE(name);
        Box2* b = box(0, 0, 10, 10);
        // The font's members are called directly with the item as target. This proves that the two
        // style names lead to the fill image by themselves, without the item's own dispatch in
        // front.
        auto r =
            Font::script_callfunc(b, script::ScrivoObject::hascord(name, -1), script::ARGS("c.png"), nullptr);
        EXPECT_TRUE(r.IsCall());
        Item* fill = b->find("~$FillImgs", 0);
        ASSERT_NE(fill, nullptr);
        EXPECT_STREQ(fill->getSrc(), "c.png");
    }
}

// A text takes no children, yet its bar stands beside it as any item's
// does (an orphan bar was never drawn).
TEST_F(Item2DScript, AScrollBarAPageAsksForStandsBesideItsItem)
{
    for (const char* tag : {"Box2", "text3d"})
    {
        SCOPED_TRACE(tag);
        const std::string page = std::string("<") + tag +
                                 " name=scrolled pos=\"10,10\" size=\"100,40\" "
                                 "vscroll(SystemScrollBarY)></" +
                                 tag + ">";
        windowA->lml(page.c_str(), "page.lml");
        auto* item = windowA->find("scrolled", 0);
        ASSERT_NE(item, nullptr);
        // Index 2 is the vertical bar and 1 the horizontal one, here and in the other scroll bar
        // calls.
        auto* v = dynamic_cast<ScrollBar*>(item->getScrollBar(2));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->getParent(), windowA.get());
        EXPECT_GE(windowA->indexOf(v), 0);
        EXPECT_EQ(v->getScrollObject(), item);
        // The bar is a child of windowA and not of the item, so it is deleted by a call of its
        // own. The next tag uses the same item name again and must not find the old one.
        item->del();
        v->del();
    }
}

TEST_F(Item2DScript, ScrollBarsAreMadeByClassAndReplacedByThePlaceholder)
{
    Box2* b = box(0, 0, 100, 100);
    EXPECT_EQ(b->getScrollBar(2), nullptr);
    b->lml("scroll2 = 0;");
    // "auto" makes the system's bars, which the runtime's built-in text
    // defines on ScrollBar.
    b->setScroll("auto");
    auto* v = dynamic_cast<ScrollBar*>(b->getScrollBar(2));
    auto* h = dynamic_cast<ScrollBar*>(b->getScrollBar(1));
    ASSERT_NE(v, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(v->inClass("SystemScrollBarY"));
    EXPECT_TRUE(h->inClass("SystemScrollBarX"));
    EXPECT_EQ(v->getType(), 2);
    EXPECT_EQ(h->getType(), 1);
    EXPECT_EQ(v->getScrollObject(), b);
    // The bars stand beside the item they scroll, in its parent, where they
    // are drawn.
    EXPECT_EQ(v->getParent(), b->getParent());
    EXPECT_EQ(h->getParent(), b->getParent());
    EXPECT_GE(b->getParent()->indexOf(v), 0);

    // Only the vertical bar has a side to choose, so the call is passed to that one.
    b->lml("leftscrollbar();");
    EXPECT_TRUE(v->isLeftSide());
    EXPECT_FALSE(h->isLeftSide());

    b->setVScroll("NO");
    EXPECT_TRUE(v->isDestroyed());
    // Null means that no bar was set up for this direction; the placeholder means that one was
    // removed or refused. A result that is not null is therefore not proof of a real bar.
    EXPECT_EQ(b->getScrollBar(2), Item2D::__getPlaceholder());
    b->lml("leftscrollbar();"); // nothing to call on the placeholder

    Box2* c = box(0, 0, 100, 100);
    // The part before the semicolon is the horizontal bar and the part after it the vertical one.
    // Bars of a class other than ScrollBar become children of the item itself, unlike the system's
    // bars above.
    c->setScroll("hbar;vbar");
    auto* ch = dynamic_cast<Bar*>(c->getScrollBar(1));
    auto* cv = dynamic_cast<Bar*>(c->getScrollBar(2));
    ASSERT_NE(ch, nullptr);
    ASSERT_NE(cv, nullptr);
    EXPECT_STREQ(ch->getClassName(), "hbar");
    EXPECT_STREQ(cv->getClassName(), "vbar");
    EXPECT_EQ(cv->type, "2");
    EXPECT_EQ(ch->type, "1");
    EXPECT_EQ(cv->getParent(), c);
    EXPECT_EQ(c->getChild()->elementAt(0), ch); // horizontal first
    c->lml("leftscrollbar();");
    EXPECT_EQ(cv->lefts, 1);

    // "no" deletes the bar; the placeholder's zero size leaves the client
    // width.
    cv->setSize(16, 100);
    EXPECT_EQ(c->getClientWidth(), 84);
    c->setVScroll("NO");
    EXPECT_TRUE(cv->isDestroyed());
    EXPECT_EQ(c->getScrollBar(2), Item2D::__getPlaceholder());
    EXPECT_EQ(c->getClientWidth(), 100);
    // The placeholder does not block a later bar: naming a class again makes a new item, and `cv`
    // must be read again because the old one is destroyed.
    c->setVScroll("vbar");
    cv = dynamic_cast<Bar*>(c->getScrollBar(2));
    ASSERT_NE(cv, nullptr);

    Box2* d = box();
    // Without the semicolon the text does not say which direction is meant, so nothing is made and
    // an alert explains the form. "auto" and "no" are accepted without it.
    d->setScroll("hbar");
    EXPECT_EQ(d->getScrollBar(1), nullptr);
    EXPECT_EQ(d->getChild(), nullptr);
    d->setVScroll("nosuchbar");
    EXPECT_EQ(alerts(),
              (std::vector<std::string>{
                  "setScroll's class need specify vertical and horizontal scroll. and box off by ';'.\n"
                  "example:srcoll='myhscroll;myvscroll'",
                  "do not find specify scroll's class[nosuchbar]\n"}));
    EXPECT_EQ(d->getScrollBar(2), nullptr);

    // delScrollBar leaves the placeholder too; a second call does nothing.
    c->delScrollBar(1);
    EXPECT_TRUE(ch->isDestroyed());
    EXPECT_EQ(c->getScrollBar(1), Item2D::__getPlaceholder());
    c->delScrollBar(1);
    EXPECT_EQ(c->getScrollBar(1), Item2D::__getPlaceholder());
    c->setScroll("no");
    EXPECT_TRUE(cv->isDestroyed());
    EXPECT_EQ(c->getScrollBar(2), Item2D::__getPlaceholder());
}

TEST_F(Item2DScript, SmoothScrollingStepsTowardTheTarget)
{
    Box2* b = box(0, 0, 100, 100);
    b->lml("SmoothScroll(30); SmoothScroll(20);");
    auto* smooth = dynamic_cast<SmoothScrollView*>(b->find("@$SmoothScrollView", 0));
    ASSERT_NE(smooth, nullptr);
    EXPECT_EQ(smooth->getWidth(), 30); // the second call keeps the first step
    EXPECT_FALSE(smooth->isVisible());

    // Moving the view now sets a target only: the view reads 0 until updates carry it along.
    b->moveViewTo(-100, 0);
    int vx = 1, vy = 1;
    b->getView(vx, vy);
    EXPECT_EQ(vx, 0);
    EXPECT_TRUE(smooth->isMoving());
    std::vector<int> seen;
    // The parent's updates reach the hidden child, one step each.
    for (int i = 0; i < 6; ++i)
    {
        b->update();
        b->getView(vx, vy);
        seen.push_back(vx);
    }
    // Each step is 30. After -90 the remaining 10 is less than a step, so the movement ends there,
    // short of -100, and the last three updates change nothing.
    EXPECT_EQ(seen, (std::vector<int>{-30, -60, -90, -90, -90, -90}));
    EXPECT_EQ(vy, 0);
    EXPECT_FALSE(smooth->isMoving());

    // With no step given: the alert, and a child that does not move.
    Box2* c = box();
    c->lml("SmoothScroll();");
    EXPECT_EQ(alerts(), (std::vector<std::string>{"SmoothScrollView args err"}));
    ASSERT_NE(c->find("@$SmoothScrollView", 0), nullptr);
    EXPECT_EQ(c->find("@$SmoothScrollView", 0)->getWidth(), 0);
}

TEST_F(Item2DScript, AutoscaleAddsOneMarker)
{
    Box2* b = box();
    b->lml("autoscale(); autoscale();");
    ASSERT_NE(b->getChild(), nullptr);
    EXPECT_EQ(b->getChild()->size(), 1);
    EXPECT_NE(dynamic_cast<AutoScalItem*>(b->find("@&&autoscale", 0)), nullptr);
}

TEST_F(Item2DScript, DraggingAnEditPosPutsItsPositionOnTheClipboard)
{
    // The item is made by class name, as a script would do it, so the size, colour and drag mode
    // checked next are those the class sets for itself.
    Item* made = windowA->__NEW(__FILE__, __LINE__, "EditPos", windowA.get(), true);
    auto* edit = dynamic_cast<EditPos*>(made);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->getWidth(), 200);
    EXPECT_EQ(edit->getHeight(), 200);
    EXPECT_EQ(edit->getBgColor(), 255);
    EXPECT_EQ(edit->getDragMode(), 1);
    edit->update(); // the first update runs OnCreated
    auto* text = dynamic_cast<TextItem*>(edit->getText());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getParent(), edit);

    edit->setPos(100, 40);
    // The drag arguments are distances, not a target: 100 + 20 and 40 + 5 give the "120,45" that
    // appears both in the text child and on the clipboard.
    EXPECT_TRUE(edit->drag(20, 5));
    EXPECT_EQ(text->src, "pos=\"120,45\";\n");
    char buffer[64] = {};
    ASSERT_TRUE(StaticMethod::GetClipBoardData(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "pos=\"120,45\";\n");
    StaticMethod::SetClipBoardData(nullptr);
}
} // namespace
