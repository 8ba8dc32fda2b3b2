// The window's frame under the fake clock, drawn into the recording
// renderer: the statistics rings, the frame rate and the averaged rate, a
// hidden or minimised window, the 3D item, the flip switch, the size that
// waits for a restore, the network frame counters and the base services'
// command on the screen's third frame.
#include <cstdio>
#include <string>
#include <vector>

#include "flatbind.h"
#include "graphics.h"
#include "ixgraphicsrecord.h"
#include "ixkeel.h"
#include "lumofile.h"
#include "system.h"
#include "unititem.h"
#include "wintime.h"
#include "winheadless.h"
#include "winwindow.h"
#include "xcallback.h"
#include "xservice.h"

using namespace itemtest;

namespace
{
// An item whose update and paint take the given milliseconds of the fake
// clock.
class SlowItem : public Item
{
public:
    void update() override
    {
        Item::update();
        platform_win::AdvanceClock(updateMs);
    }
    void paint(Graphics*) override
    {
        ++paints;
        platform_win::AdvanceClock(paintMs);
    }
    uint64_t updateMs = 0;
    uint64_t paintMs = 0;
    int paints = 0;
};

// The calls that draw: the debug text reads the renderer's counters once a
// frame, which draws nothing.
std::vector<GfxCall> drawn(const std::vector<GfxCall>& calls)
{
    std::vector<GfxCall> out;
    for (const GfxCall& c : calls)
        if (c.op != "getStats")
            out.push_back(c);
    return out;
}

LRESULT plainProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    return DefWindowProcA(h, m, w, l);
}

std::string frameClass()
{
    static const std::string name = []
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = plainProc;
        wc.lpszClassName = "lumo2frametest";
        RegisterClassA(&wc);
        return std::string("lumo2frametest");
    }();
    return name;
}

class FrameTest : public UnitTest
{
protected:
    void SetUp() override
    {
        platform_win::UseFakeClock(100000);
        xsetClockSource(platform_win::ClockSource);
        UnitTest::SetUp();
        native = CreateWindowA(frameClass().c_str(), "frame", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                               nullptr, nullptr, nullptr);
        ShowWindow(native, SW_SHOW);
        setFlatrenderLibrary("lumo2testrender.dll");
        // A window of its own, bound to the native window, with the
        // recording renderer; its start ran one frame.
        w = new Window();
        w->init(native, "", 1, 0);
        rec = dynamic_cast<ixgraphicsrecord*>(w->getGraph()->getEng());
        ASSERT_NE(rec, nullptr);
        item = new SlowItem();
        item->setSize(10, 10);
        item->setParent(w.get(), nullptr);
    }
    void TearDown() override
    {
        Window::NOFLIP = false;
        if (w)
        {
            w->setGraph(nullptr);
            w->del();
            w->__tidy();
        }
        item = nullptr;
        w = nullptr;
        if (IsWindow(native))
            DestroyWindow(native);
        setFlatrenderLibrary(nullptr);
        UnitTest::TearDown();
        xsetClockSource(nullptr);
        platform_win::UseRealClock();
    }
    // One frame, the clock moved by ms first.
    void frame(uint64_t ms = 0)
    {
        platform_win::AdvanceClock(ms);
        w->update();
    }
    size_t slot() const { return w->getUpdateCount() % WindowState::kRingSize; }

    HWND native = nullptr;
    Ref<Window> w;
    ixgraphicsrecord* rec = nullptr;
    Ref<SlowItem> item;
};

TEST_F(FrameTest, TheRingSlotIsTheUpdateCountModulo220AndWraps)
{
    item->updateMs = 2;
    item->paintMs = 3;
    const WindowState& s = *w->getState();
    const uint16_t startFrame = s.frameRing[0]; // the start's frame, update 0
    // A frame's duration runs from the previous frame's clock reading, so
    // it holds the previous frame's update and paint time as well.
    uint64_t carried = 0;
    while (w->getUpdateCount() < 230)
    {
        const size_t at = slot();
        const uint64_t ms = (w->getUpdateCount() % 7) + 20;
        File::totalLoadMillis = static_cast<int64_t>(ms) + 1;
        frame(ms);
        SCOPED_TRACE(w->getUpdateCount());
        ASSERT_EQ(s.frameRing[at], ms + carried);
        EXPECT_EQ(s.updateRing[at], 2u);
        EXPECT_EQ(s.paintRing[at], 3u);
        EXPECT_EQ(s.loadRing[at], ms + 1);
        EXPECT_EQ(File::totalLoadMillis.load(), 0);
        carried = 5;
    }
    // The slot of update 220 is 0 again: its frame replaced the start's.
    EXPECT_EQ(s.frameRing[0], (220 % 7) + 20 + 5);
    EXPECT_NE(s.frameRing[0], startFrame);
}

TEST_F(FrameTest, ADurationAbove65535MsKeepsItsLow16Bits)
{
    const size_t at = slot();
    frame(70000);
    EXPECT_EQ(w->getState()->frameRing[at], 70000 & 0xFFFF);
    EXPECT_EQ(w->getState()->secondMax, 0u); // the long frame ended a second
}

TEST_F(FrameTest, AZeroMsFrameGivesARateOf1000AtTheNextOnceASecondStep)
{
    // A window's first frame ends its first second; this one took no time.
    Ref<Window> fresh = new Window();
    fresh->update();
    EXPECT_EQ(fresh->getCurFps(), 1000);
    // Within the second nothing is recomputed.
    platform_win::AdvanceClock(500);
    fresh->update();
    EXPECT_EQ(fresh->getCurFps(), 1000);
    // The next step takes the last frame alone: 501 ms is 1 frame a second.
    platform_win::AdvanceClock(501);
    fresh->update();
    EXPECT_EQ(fresh->getCurFps(), 1);
    fresh->del();
}

TEST_F(FrameTest, TheSmoothRateAveragesFromTheRateMarkAndAnswers1RightAfterIt)
{
    Ref<Window> fresh = new Window();
    fresh->update(); // the first step sets the rate mark
    EXPECT_EQ(fresh->getSmoothFps(), 1u);
    platform_win::AdvanceClock(40);
    EXPECT_EQ(fresh->getSmoothFps(), 1u); // no frame since the mark
    for (int i = 0; i < 9; ++i)
    {
        fresh->update();
        platform_win::AdvanceClock(40);
    }
    fresh->update();
    // 10 frames in 400 ms.
    EXPECT_EQ(fresh->getSmoothFps(), 25u);
    fresh->del();
}

TEST_F(FrameTest, AHiddenWindowUpdatesItsTreeAndPresentsNothing)
{
    frame(25);
    const size_t presented = rec->frameCount();
    ShowWindow(native, SW_HIDE);
    const int64_t before = xcurrentTimeMillis();
    const int updates = static_cast<int>(item->getUpdateCount());
    frame(25);
    frame(25);
    EXPECT_EQ(static_cast<int>(item->getUpdateCount()), updates + 2);
    EXPECT_EQ(rec->frameCount(), presented);
    EXPECT_TRUE(drawn(rec->openFrame()).empty());
    EXPECT_EQ(item->paints, 1);
    // A window not shown normally sleeps 15 ms a flip in place of painting.
    EXPECT_EQ(xcurrentTimeMillis() - before, 2 * 25 + 2 * 15);
    ShowWindow(native, SW_SHOW);
    frame(25);
    EXPECT_EQ(rec->frameCount(), presented + 1);
}

TEST_F(FrameTest, AMinimisedWindowSleeps15MsPerFlip)
{
    ShowWindow(native, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(native));
    const size_t presented = rec->frameCount();
    const int64_t before = xcurrentTimeMillis();
    const size_t at = slot();
    frame();
    frame();
    frame();
    EXPECT_EQ(xcurrentTimeMillis() - before, 3 * 15);
    EXPECT_EQ(w->getState()->paintRing[at], 15u);
    EXPECT_EQ(rec->frameCount(), presented);
}

TEST_F(FrameTest, AThreeDItemPaintsInPlaceOfTheTreeAndTheOverlay)
{
    std::vector<std::string> painted;
    Ref<Probe> d3d = new Probe("3d");
    d3d->paintLog = &painted;
    w->regD3D(d3d.get());
    EXPECT_EQ(w->getD3D(), d3d.get());
    Window::SHOWSYSMSG = true;
    const size_t calls = drawn(rec->calls()).size();
    frame(25);
    frame(25);
    Window::SHOWSYSMSG = false;
    EXPECT_EQ(painted, (std::vector<std::string>{"3d", "3d"}));
    EXPECT_EQ(drawn(rec->calls()).size(), calls); // nothing reset, drawn or presented
    EXPECT_EQ(item->paints, 0);

    // A deleted 3D item gives the window back to the tree.
    d3d->del();
    frame(25);
    EXPECT_EQ(w->getD3D(), nullptr);
    EXPECT_EQ(item->paints, 1);
    EXPECT_EQ(painted.size(), 2u);
}

TEST_F(FrameTest, TheFlipSwitchStopsPaintingButNotTheTree)
{
    const size_t presented = rec->frameCount();
    Window::NOFLIP = true;
    frame(25);
    EXPECT_EQ(rec->frameCount(), presented);
    EXPECT_EQ(item->paints, 0);
    EXPECT_EQ(item->getUpdateCount(), 1u);
    Window::NOFLIP = false;
    frame(25);
    EXPECT_EQ(rec->frameCount(), presented + 1);
    const std::vector<GfxCall> last = drawn(rec->frame(rec->frameCount() - 1));
    ASSERT_GE(last.size(), 2u);
    EXPECT_EQ(last.front().op, "resetState");
    EXPECT_EQ(last[1].text(), "intersectClip(ptr, 0, 0, " + std::to_string(w->getWidth() + 1) + ", " +
                                  std::to_string(w->getHeight() + 1) + ")");
    EXPECT_EQ(last.back().op, "renderToScreen");
}

TEST_F(FrameTest, ASizeSetWhileMinimisedIsAppliedAtTheFirstFrameAfterTheRestore)
{
    auto client = [this]
    {
        RECT r{};
        GetClientRect(native, &r);
        return std::make_pair(r.right - r.left, r.bottom - r.top);
    };
    ShowWindow(native, SW_MINIMIZE);
    w->setWndSize(500, 300, true);
    EXPECT_TRUE(keepingprobe::traced("wndsz,no NormalWindowShow\r\n"));
    EXPECT_EQ(w->getState()->pendingWidth, 500);
    frame(25);
    EXPECT_EQ(w->getState()->pendingWidth, 500); // still waiting
    ShowWindow(native, SW_RESTORE);
    // The restore brings back the size the window had.
    SetWindowPos(native, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_NE(client(), std::make_pair(500, 300));
    frame(25);
    EXPECT_EQ(client(), std::make_pair(500, 300));
    EXPECT_EQ(w->getState()->pendingWidth, 0);
    EXPECT_EQ(w->getState()->pendingHeight, 0);
}

TEST_F(FrameTest, TheNetworkFrameAdvancesOncePerFrameThatLeftNothingWaiting)
{
    // The screen and its two windows make one frame: one step.
    const uint64_t start = Window::NETFRAME;
    screen->Window::update();
    EXPECT_EQ(Window::NETFRAME, start + 1);
    Window::NETQUEUED = 9;
    Window::NETWAITING = 3; // a connection left three messages waiting
    screen->Window::update();
    EXPECT_EQ(Window::NETFRAME, start + 1);
    EXPECT_EQ(Window::NETWAITING, 0u);
    EXPECT_EQ(Window::NETQUEUED, 0u);
    screen->Window::update();
    EXPECT_EQ(Window::NETFRAME, start + 2);
}

// Records the base services' control commands with the screen's update
// count at the time.
class ControlKeel : public ixkeel
{
public:
    int isStopping() override { return 0; }
    const char* lookup(const char*) override { return nullptr; }
    int control(int code, int64_t value, int a, int b) override
    {
        const unsigned long count = Screen::screen ? Screen::screen->getUpdateCount() : 0;
        calls.push_back(std::to_string(code) + "," + std::to_string(value) + "," + std::to_string(a) + "," +
                        std::to_string(b) + "@" + std::to_string(count));
        return 0;
    }
    int notify(int, int) override { return 0; }
    std::vector<std::string> calls;
};

TEST(FrameControl, Command2GoesOutOnceOnTheScreensThirdUpdate)
{
    EXPECT_EXIT(
        {
            // The base services are loaded first, so this stand-in is the
            // one the runtime finds.
            ixcallbackmgr::getInstance();
            static ControlKeel keel;
            xservice::publish("ixkeel", static_cast<ixkeel*>(&keel), ixkeel::buildDate);
            Ref<Screen> s = new Screen();
            Screen::screen = s.get();
            Ref<Window> child = new Window();
            child->setParent(s.get(), nullptr);
            for (int i = 0; i < 6; ++i)
            {
                child->update(); // another window's third frame sends nothing
                s->Window::update();
            }
            const bool once = keel.calls == std::vector<std::string>{"2,0,0,0@3"};
            s->del();
            Screen::screen = nullptr;
            std::fprintf(stderr, "%s\n", keel.calls.empty() ? "none" : keel.calls.front().c_str());
            std::_Exit(once ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
} // namespace

namespace
{
TEST_F(FrameTest, InvalidatingTracesWhetherTheWindowTookIt)
{
    {
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        keepingprobe::g_traced.clear();
    }
    w->invalidate();
    EXPECT_TRUE(keepingprobe::traced("A#invalidate b=1\n"));
    Ref<Window> unbound = new Window();
    unbound->invalidate(); // no native window: refused
    EXPECT_TRUE(keepingprobe::traced("A#invalidate b=0\n"));
    unbound->del();
}
} // namespace

namespace
{
TEST_F(FrameTest, TheKeyboardFocusComesBackToTheWindowInTheForeground)
{
    HWND kid = CreateWindowA(frameClass().c_str(), "", WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, native, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(kid, nullptr);
    SetForegroundWindow(native);
    ASSERT_EQ(GetForegroundWindow(), native);
    // A descendant keeps the focus it has.
    SetFocus(kid);
    frame(25);
    EXPECT_EQ(GetFocus(), kid);
    EXPECT_TRUE(w->isFocus());
    // Anywhere else it comes back to the window.
    SetFocus(nullptr);
    frame(25);
    EXPECT_EQ(GetFocus(), native);
    DestroyWindow(kid);
}
} // namespace
