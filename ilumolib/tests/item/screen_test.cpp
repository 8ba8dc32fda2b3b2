// The screen's frame pacing on the fake clock, the byte rates, the timer
// lists' tick, a window's plain frame, and the one-time shutdown.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "flatbind.h"
#include "graphics.h"
#include "ixgraphicsnull.h"
#include "ixgraphicsrecord.h"
#include "ixsystemTimer.h"
#include "system.h"
#include "unititem.h"
#include "winheadless.h"
#include "winmessage.h"
#include "wintime.h"
#include "xcallback.h"
#include "xio.h"

using namespace itemtest;

namespace
{
class ScreenTest : public UnitTest
{
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        platform_win::UseFakeClock(100000);
        xsetClockSource(platform_win::ClockSource);
        Screen::resetPacing();
        u = unit(windowA.get(), "u");
        u->onUpdate = [this](Unit&, unsigned long) { frameTimes.push_back(platform_win::ClockMs()); };
        XIo::READLENGTH = XIo::SENDLENGTH = 0;
        XIo::average_READLENGTH = XIo::average_SENDLENGTH = 0;
    }
    void TearDown() override
    {
        Screen::resetPacing();
        TreeTest::TearDown();
        xsetClockSource(nullptr);
        platform_win::UseRealClock();
    }
    // Screen updates until n frames have run (a bounded number of calls).
    void framesOf(size_t n)
    {
        for (int calls = 0; frameTimes.size() < n && calls < 10000; ++calls)
            screen->update();
    }

    Unit* u = nullptr;
    std::vector<uint64_t> frameTimes;
};

TEST_F(ScreenTest, FramesRunAtTheWindowsRate)
{
    struct Case
    {
        int fps;
        uint64_t gap;
    };
    for (const Case& c : {Case{40, 25}, Case{0, 1000}, Case{2000, 1}, Case{30, 33}, Case{-5, 1000}})
    {
        SCOPED_TRACE(c.fps);
        Screen::resetPacing();
        frameTimes.clear();
        screen->setPointFps(c.fps);
        framesOf(6);
        ASSERT_EQ(frameTimes.size(), 6u);
        for (size_t i = 1; i < frameTimes.size(); ++i)
            EXPECT_EQ(frameTimes[i] - frameTimes[i - 1], c.gap) << i;
    }
}

TEST_F(ScreenTest, ALateFrameKeepsThePhaseAndDropsWhatItMissed)
{
    framesOf(1);
    const uint64_t first = frameTimes.back();
    // The frame comes 60 ms after the base: the base moves by two whole
    // intervals, and the next frame is due 15 ms later.
    platform_win::AdvanceClock(60);
    screen->update();
    ASSERT_EQ(frameTimes.size(), 2u);
    EXPECT_EQ(frameTimes[1], first + 60);
    framesOf(3);
    EXPECT_EQ(frameTimes[2], first + 75);
}

TEST_F(ScreenTest, QueuedInputEndsTheWaitAtOnce)
{
    framesOf(1);
    const uint64_t before = platform_win::ClockMs();
    PostThreadMessageA(GetCurrentThreadId(), WM_USER + 5, 0, 0);
    screen->update(); // not due: waits, and the message wakes it
    EXPECT_EQ(platform_win::ClockMs(), before);
    EXPECT_EQ(frameTimes.size(), 1u);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 5));
    // Without input the wait runs to the frame's time.
    screen->update();
    EXPECT_EQ(platform_win::ClockMs(), before + 25);
}

// Counts its runs.
class Tick : public xcallback
{
public:
    explicit Tick(std::vector<int64_t>* log) : m_log(log) {}
    void run() override { m_log->push_back(xcurrentTimeMillis()); }

private:
    std::vector<int64_t>* m_log;
};

TEST_F(ScreenTest, EachFrameUpdatesTheTimerListsWithTheRuntimeClock)
{
    std::vector<int64_t> runs;
    ixsystemTimer* timers = ixsystemTimer::getInstance();
    ASSERT_NE(timers, nullptr);
    Tick* tick = new Tick(&runs);
    timers->timerList(9)->schedule(tick, xcurrentTimeMillis(), 0, 3);
    framesOf(5);
    ASSERT_EQ(runs.size(), 3u);
    // Once per frame, at the frame's time.
    EXPECT_EQ(runs[0], static_cast<int64_t>(frameTimes[0]));
    EXPECT_EQ(runs[1], static_cast<int64_t>(frameTimes[1]));
    EXPECT_EQ(runs[2], static_cast<int64_t>(frameTimes[2]));
    EXPECT_EQ(Screen::LASTFRAMETIME, static_cast<int64_t>(frameTimes.back()));
}

TEST_F(ScreenTest, ByteRatesAreWorkedOutOnceASecond)
{
    screen->setPointFps(1000);
    framesOf(1);
    XIo::READLENGTH = 70000;
    XIo::SENDLENGTH = 123;
    platform_win::AdvanceClock(1001);
    screen->update();
    // The first pass only records the totals.
    EXPECT_EQ(XIo::getNetSpeed_rd(), 0u);
    EXPECT_EQ(XIo::getNetSpeed_wt(), 0u);

    XIo::READLENGTH += 5000;
    XIo::SENDLENGTH += 500;
    platform_win::AdvanceClock(999);
    screen->update();
    EXPECT_EQ(XIo::getNetSpeed_rd(), 0u); // not a second yet
    platform_win::AdvanceClock(251);
    screen->update();
    EXPECT_EQ(XIo::getNetSpeed_rd(), 4000u);
    EXPECT_EQ(XIo::getNetSpeed_wt(), 400u);

    // Totals that wrap still give the bytes that came.
    XIo::READLENGTH = 0xFFFFFF00u;
    Screen::updateByteRates(xcurrentTimeMillis() + 2000);
    XIo::READLENGTH += 0x300;
    Screen::updateByteRates(xcurrentTimeMillis() + 4000);
    EXPECT_EQ(XIo::getNetSpeed_rd(), 0x300u * 1000u / 2000u);
}

TEST_F(ScreenTest, AWindowFramePaintsInsideItsBoxAndPresents)
{
    ixgraphicsrecord rec;
    Graphics g;
    g.setFlatrender(&rec);
    screen->setGraph(&g);
    screen->setSize(320, 200);
    windowA->setBgcolor(-1);
    u->setBgcolor(0x00ff00);
    u->setSize(10, 10);
    framesOf(2);
    screen->setGraph(nullptr);
    ASSERT_EQ(rec.frameCount(), 2u);
    // The debug text reads the renderer's counters after each frame.
    auto frame = rec.frame(1);
    std::erase_if(frame, [](const GfxCall& c) { return c.op == "getStats"; });
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(frame.front().op, "resetState");
    // The clip takes one pixel more each way than the box.
    EXPECT_EQ(frame[1].text(), "intersectClip(ptr, 0, 0, 321, 201)");
    bool filled = false;
    for (const GfxCall& c : frame)
        filled = filled || (c.op == "fillRect" && c.i(2) == 10);
    EXPECT_TRUE(filled);
    EXPECT_EQ(frame.back().op, "renderToScreen");
}

TEST_F(ScreenTest, WithoutARendererTheFramesRunAndDrawNothing)
{
    ixgraphicsnull null;
    Graphics g;
    g.setFlatrender(&null);
    screen->setGraph(&g);
    u->setBgcolor(0x00ff00);
    framesOf(3);
    screen->setGraph(nullptr);
    EXPECT_EQ(u->counts.size(), 3u);
}

// releaseRuntime runs once per process: checked in a child process.
TEST(ReleaseRuntime, RunsItsStepsOnceAndAsksEachObjectOnce)
{
    EXPECT_EXIT(
        {
            // The stand-in renderer library exports its own.
            auto count = reinterpret_cast<int (*)()>(
                loadProcBesideProgram("lumo2testrender.dll", "testrender_releases"));
            Ref<Screen> s = new Screen();
            Screen::screen = s.get();
            Ref<Window> w = new Window();
            w->setParent(s.get(), nullptr);
            releaseRuntime();
            const bool first =
                Screen::screen == nullptr && w->isDestroyed() && runtimeClosing() && count && count() == 1;
            releaseRuntime();
            const bool once = count && count() == 1;
            std::fprintf(stderr, "first=%d once=%d\n", first, once);
            std::exit(first && once ? 0 : 1);
        },
        testing::ExitedWithCode(0), "first=1 once=1");
}
} // namespace
