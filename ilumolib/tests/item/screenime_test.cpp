// The screen's input-method side: the bridge and the record made with the
// screen, the bridge's drawing area following the screen window's size, the
// bridge holding the graphics the screen paints with as an item (not in its
// frame paint), and messages passing on to the window while the record takes
// none.
#include <algorithm>
#include <string>

#include "flatbind.h"
#include "graphics.h"
#include "ixgraphicsrecord.h"
#include "unititem.h"
#include "winheadless.h"
#include "wininput.h"
#include "winmessage.h"
#include "winwindow.h"

using namespace itemtest;

namespace
{
LRESULT plainProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    return DefWindowProcA(h, m, w, l);
}

class ScreenImeTest : public UnitTest
{
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        setFlatrenderLibrary("lumo2_no_renderer_here.dll");
        Screen::resetPacing();
    }
    void TearDown() override
    {
        if (IsWindow(top))
            DestroyWindow(top);
        // A bound screen's deletion ends the process: the tree goes as a
        // plain one.
        Screen::screen = nullptr;
        Screen::resetPacing();
        UnitTest::TearDown();
        setFlatrenderLibrary(nullptr);
    }
    // The screen bound to a 300 x 200 child of a top-level window.
    void bind()
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = plainProc;
        wc.lpszClassName = "lumo2screenimetest";
        RegisterClassA(&wc); // a second registration fails; the class stands
        top = CreateWindowA("lumo2screenimetest", "top", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                            nullptr, nullptr, nullptr);
        screenWnd = CreateWindowA("lumo2screenimetest", "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, top,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(screenWnd, nullptr);
        screen->init(screenWnd, "", 1, 1);
    }

    HWND top = nullptr;
    HWND screenWnd = nullptr;
};

TEST_F(ScreenImeTest, TheScreenComesWithItsBridgeAndRecord)
{
    ASSERT_NE(screen->getImeGraph(), nullptr);
    ASSERT_NE(screen->getImeInfo(), nullptr);
    int w = 0, h = 0;
    screen->getImeGraph()->getScreenSize(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(screen->getImeGraph()->getGraphics(), nullptr);
    // Each screen has objects of its own.
    Ref<Screen> other = new Screen();
    EXPECT_NE(other->getImeGraph(), screen->getImeGraph());
    EXPECT_NE(other->getImeInfo(), screen->getImeInfo());
}

TEST_F(ScreenImeTest, ASizeMessageGivesTheBridgeTheClientArea)
{
    bind();
    SetWindowPos(screenWnd, nullptr, 0, 0, 250, 120, SWP_NOMOVE | SWP_NOZORDER);
    RECT client{};
    GetClientRect(screenWnd, &client);
    ASSERT_EQ(client.right, 250);
    SendMessageA(screenWnd, WM_SIZE, 0, MAKELPARAM(1, 1)); // the size is read from the window
    int w = 0, h = 0;
    screen->getImeGraph()->getScreenSize(&w, &h);
    EXPECT_EQ(w, client.right);
    EXPECT_EQ(h, client.bottom);
}

TEST_F(ScreenImeTest, ClicksStillReachTheTreeWhileTheInputMethodTakesNone)
{
    bind();
    Probe* p = add(screen.get(), "p");
    p->setPos(0, 0);
    p->setSize(300, 200);
    POINT at{20, 20};
    ClientToScreen(screenWnd, &at);
    SetCursorPos(at.x, at.y);
    for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK})
    {
        const size_t before = p->seen.size();
        SendMessageA(screenWnd, message, 0, MAKELPARAM(20, 20));
        EXPECT_NE(std::find(p->seen.begin() + static_cast<long>(before), p->seen.end(), Event::EVENT_MOUSE),
                  p->seen.end())
            << message;
    }
}

TEST_F(ScreenImeTest, PaintingTheScreenAsAnItemHandsTheBridgeItsGraphics)
{
    ixgraphicsrecord rec;
    Graphics g;
    g.setFlatrender(&rec);
    screen->setSize(200, 100);
    windowA->setBgcolor(-1);
    windowB->setBgcolor(-1);
    Unit* u = unit(windowA.get(), "u");
    u->setBgcolor(0x00ff00);
    u->setSize(10, 10);
    // The window's own frame paint leaves the input method's windows to it.
    screen->paint(&g);
    EXPECT_EQ(screen->getImeGraph()->getGraphics(), nullptr);
    bool framed = false;
    for (const GfxCall& c : rec.callsOf("fillRect"))
        framed = framed || (c.i(2) == 10 && c.i(3) == 10);
    EXPECT_TRUE(framed);
    rec.clearLog();

    screen->paintTo(&g);
    EXPECT_EQ(screen->getImeGraph()->getGraphics(), &g);
    bool filled = false;
    for (const GfxCall& c : rec.callsOf("fillRect"))
        filled = filled || (c.i(2) == 10 && c.i(3) == 10);
    EXPECT_TRUE(filled);

    // The drawing hooks hand the bridge the graphics they are given.
    Graphics other;
    screen->Ime_RenderComposition(&other);
    EXPECT_EQ(screen->getImeGraph()->getGraphics(), &other);
    screen->Ime_RenderCandidateReadingWindow(&g);
    EXPECT_EQ(screen->getImeGraph()->getGraphics(), &g);
    RECT r{0, 0, 10, 10};
    screen->Ime_RenderIndicator(&r, &other);
    EXPECT_EQ(screen->getImeGraph()->getGraphics(), &other);
}
} // namespace
