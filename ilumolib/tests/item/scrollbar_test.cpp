// Scroll bars: the bar beside the item it scrolls, the thumb's movable
// length and place, hiding, paging, dragging, the wheel, arrow buttons that
// repeat while held, and the script members.
#include <string>

#include "frame_harness.h"
#include "itemtest.h"
#include "scrollbar.h"
#include "window.h"
#include "wininput.h"

using namespace itemtest;

namespace
{
class Pane : public Item
{
    LUMO_SCRIPT_CLASS(Pane, "ScrollPane", Item, Item)
};

class ScrollBarTest : public TreeTest
{
protected:
    // The runtime's classes, as a running program has them.
    static void SetUpTestSuite() { InitAllClass(nullptr); }
    void TearDown() override
    {
        windowA = nullptr;
        windowB = nullptr;
        tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }

    // A 100 x 100 pane at (10, 20) whose content is docHeight tall.
    Pane* pane(int docHeight)
    {
        Pane* p = new Pane();
        p->setParent(windowA.get(), nullptr);
        p->setPos(10, 20);
        p->setSize(100, 100);
        Pane* content = new Pane();
        content->setParent(p, nullptr);
        content->setSize(100, docHeight);
        return p;
    }
    ScrollOneBar* part(Item* bar, const char* name, int y, int h)
    {
        ScrollOneBar* one = new ScrollOneBar();
        one->setName(name);
        one->setParent(bar, nullptr);
        one->setPos(0, y);
        one->setSize(16, h);
        return one;
    }
    // A vertical bar on p: arrows 16 high at both ends of a 100-pixel bar
    // (a track of 68) and a 20-pixel thumb.
    ScrollBar* bar(Pane* p, int downAt = 84)
    {
        ScrollBar* b = new ScrollBar();
        b->setParent(p, nullptr);
        b->setType(2);
        b->setSize(16, 100);
        up = part(b, "SCROLLUP", 0, 16);
        mid = part(b, "SCROLLMID", 16, 20);
        down = part(b, "SCROLLDOWN", downAt, 16);
        return b;
    }
    static int viewY(Item* p)
    {
        int x = 0, y = 0;
        p->getView(x, y);
        return y;
    }

    ScrollOneBar* up = nullptr;
    ScrollOneBar* mid = nullptr;
    ScrollOneBar* down = nullptr;
};

TEST_F(ScrollBarTest, ABarMadeAsAChildScrollsItFromBesideIt)
{
    Pane* p = pane(400);
    ScrollBar* b = bar(p);
    EXPECT_EQ(b->getParent(), static_cast<Item*>(windowA.get()));
    EXPECT_EQ(b->getScrollObject(), static_cast<Item*>(p));
    EXPECT_EQ(b->getName(), std::string("VSCROOLBAR"));
    EXPECT_EQ(p->getOwnVar("~~VSCROOLBAR").get(), static_cast<script::ScriptObject*>(b));
    EXPECT_EQ(b->getPossitionType(), 2);

    b->update();
    // Along the right edge, as tall as the pane.
    EXPECT_EQ(b->getX(), 10 + 100 - 16);
    EXPECT_EQ(b->getY(), 20);
    EXPECT_EQ(b->getHeight(), 100);
    EXPECT_TRUE(b->isVisible());

    b->scroll(0, 150);
    EXPECT_EQ(viewY(p), -150);
    b->update();
    // Track 68, thumb 68 * 68 / 400 -> at least 12, movable 56, half way.
    EXPECT_EQ(mid->getHeight(), 12);
    EXPECT_EQ(mid->getY(), 16 + 28);
    // The view never passes the document's end.
    b->scrollTo(0, -1000);
    EXPECT_EQ(viewY(p), -300);
    b->scrollTo(0, 50);
    EXPECT_EQ(viewY(p), 0);
}

TEST_F(ScrollBarTest, NothingToMoveHidesTheBarAndResetsTheView)
{
    struct Case
    {
        const char* name;
        int docHeight;
        int downAt;
    };
    for (const Case& c : {Case{"track of 9", 400, 25}, Case{"document no larger", 100, 84}})
    {
        Pane* p = pane(c.docHeight);
        ScrollBar* b = bar(p, c.downAt);
        p->moveViewTo(0, -30);
        int w = 0, h = 0;
        EXPECT_EQ(b->getMidBarSize(w, h), 0) << c.name;
        b->update();
        EXPECT_FALSE(b->isVisible()) << c.name;
        EXPECT_EQ(viewY(p), 0) << c.name;
    }
    // A track of 10 is long enough, but the thumb fills it.
    Pane* p = pane(400);
    ScrollBar* b = bar(p, 26);
    int w = 0, h = 0;
    EXPECT_EQ(b->getMidBarSize(w, h), 0);
    EXPECT_EQ(h, 10);
}

TEST_F(ScrollBarTest, AVisibleHorizontalBarShortensTheVerticalOneAndExtendsTheView)
{
    Pane* p = pane(400);
    ScrollBar* h = new ScrollBar();
    h->setParent(p, nullptr);
    h->setType(1);
    h->setSize(100, 16);
    p->setVar("~~@SCROLLBAR_H", h);
    p->__setScrollBarsPresent();
    ScrollBar* v = bar(p);
    v->update();
    EXPECT_EQ(v->getHeight(), 100 - 16);
    v->scrollTo(0, -1000);
    EXPECT_EQ(viewY(p), -(300 + 16));
}

TEST_F(ScrollBarTest, TypesClampToHorizontalOrVertical)
{
    Pane* p = pane(400);
    ScrollBar* b = new ScrollBar();
    b->setParent(p, nullptr);
    b->setType(0);
    EXPECT_EQ(b->getType(), 1);
    EXPECT_EQ(b->getName(), std::string("HSCROOLBAR"));
    EXPECT_EQ(std::string(b->getOwnVar("SCROLLTYPE")->to_string().str()), "1");
    EXPECT_EQ(p->getOwnVar("~~HSCROOLBAR").get(), static_cast<script::ScriptObject*>(b));
    b->setType(5);
    EXPECT_EQ(b->getType(), 2);
    EXPECT_EQ(b->getName(), std::string("VSCROOLBAR"));
}

TEST_F(ScrollBarTest, WheelPagesAndDrag)
{
    Pane* p = pane(400);
    ScrollBar* b = bar(p);
    b->update();
    b->scrollTo(0, -150);

    // The default step: 60 pixels a notch, a forward turn toward the start.
    MouseEvent wheel(0, 0, 0);
    wheel.wParam = 120u << 16;
    EXPECT_TRUE(b->OnMouseWhell(&wheel, 0, 0));
    EXPECT_EQ(viewY(p), -90);
    b->setWheelStep(20);
    b->scrollTo(0, -150);
    EXPECT_TRUE(b->OnMouseWhell(&wheel, 0, 0));
    EXPECT_EQ(viewY(p), -150 + 120);
    b->setWheelStep(-10);
    b->scrollTo(0, -150);
    b->update();

    // Presses above and below the thumb page by the bar's height.
    EXPECT_TRUE(b->OnMouseDownL(nullptr, 8, 5));
    EXPECT_EQ(viewY(p), -50);
    b->scrollTo(0, -150);
    EXPECT_TRUE(b->OnMouseDownL(nullptr, 8, 95));
    EXPECT_EQ(viewY(p), -250);
    b->scrollTo(0, -150);
    b->update();
    ASSERT_EQ(mid->getY(), 44);
    EXPECT_TRUE(b->OnMouseDownL(nullptr, 8, 50));
    EXPECT_EQ(viewY(p), -150);

    // A drag maps the pointer to the view: 28 of the 56 movable pixels is
    // half the 300-pixel overrun.
    EXPECT_TRUE(b->OnDrag(0, 28));
    EXPECT_EQ(viewY(p), -300);
    EXPECT_TRUE(b->OnDrag(0, -56));
    EXPECT_EQ(viewY(p), 0);
}

TEST_F(ScrollBarTest, ShowFlagOfTheItemHidesTheBar)
{
    Pane* p = pane(400);
    ScrollBar* b = bar(p);
    b->update();
    ASSERT_TRUE(b->isVisible());
    p->setVar("~ShowscrollBar", "0");
    b->update();
    EXPECT_FALSE(b->isVisible());
    p->setVar("~ShowscrollBar", "1");
    b->update();
    EXPECT_TRUE(b->isVisible());
}

TEST_F(ScrollBarTest, ScriptMembersAndRefusedAssignments)
{
    Pane* p = pane(400);
    ScrollBar* b = bar(p);
    b->update();
    b->lml("scroll(0, 40);");
    EXPECT_EQ(viewY(p), -40);
    b->lml("this.scroll = 5;");
    EXPECT_EQ(viewY(p), -40);
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find("scroll 语句必须使用函数调用方式，不能直接赋值\n 正确写法 scroll(5)"),
              std::string::npos)
        << boxes.back().text;
    EXPECT_TRUE(b->fun("scroll", script::Argument()).isError());
    EXPECT_TRUE(b->fun("setscrollbartype", script::Argument()).isError());
    b->lml("setscrollbartype(1);");
    EXPECT_EQ(b->getType(), 1);
    b->lml("leftscrollbar();");
    EXPECT_TRUE(b->isLeftSide());
}

TEST_F(ScrollBarTest, ArrowsScrollTenPixelsAndRepeatWhileHeld)
{
    Pane* p = pane(400);
    ScrollBar* b = bar(p);
    b->update();
    EXPECT_TRUE(down->OnMouseDownL(nullptr, 0, 0));
    EXPECT_EQ(viewY(p), -10);
    EXPECT_TRUE(up->OnMouseDownL(nullptr, 0, 0));
    EXPECT_EQ(viewY(p), 0);
    EXPECT_FALSE(mid->OnMouseDownL(nullptr, 0, 0));
    EXPECT_TRUE(up->OnMouseUpL(nullptr, 0, 0));
    EXPECT_FALSE(up->isHeld());
    // The interval: 0 keeps it, other values are cut to whole milliseconds.
    up->setCheckMouseDownSpeed(0.0f);
    EXPECT_EQ(up->getRepeatInterval(), 10);
    up->setCheckMouseDownSpeed(25.7f);
    EXPECT_EQ(up->getRepeatInterval(), 25);

    frameharness::FrameHarness h(screen.get());
    // The pointer stays still: the part keeps the mouse-over it is given.
    ItemEvent::__setMouseMoved(false);
    h.frame();
    platform_win::InjectMouseButton(platform_win::MouseButton::Left, true);
    down->__setMouseOver(true);
    ASSERT_TRUE(MouseEvent::LBISDOWN());
    ASSERT_TRUE(down->mouseIsOver());
    down->OnMouseDownL(nullptr, 0, 0);
    ASSERT_EQ(viewY(p), -10);
    // Every 10 ms on a 5 ms frame; once a frame on a 30 ms one.
    h.frames(4, 5);
    EXPECT_EQ(viewY(p), -30);
    h.frames(2, 30);
    EXPECT_EQ(viewY(p), -50);
    // Released: the press is forgotten.
    platform_win::InjectMouseButton(platform_win::MouseButton::Left, false);
    h.frames(2, 30);
    EXPECT_FALSE(down->isHeld());
    EXPECT_EQ(viewY(p), -50);
}
} // namespace
