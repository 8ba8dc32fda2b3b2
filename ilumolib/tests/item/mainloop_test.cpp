// The screen's main loop on the headless back-end: "OnClose" keeping or
// closing the top-level window, the system menu kept away, the caption
// drag with the pointer kept off the taskbar, the caption buttons, the
// stop request, and a close of a top-level window of another thread.
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "flatbind.h"
#include "scripttest.h"
#include "unititem.h"
#include "winheadless.h"
#include "wininput.h"
#include "winmessage.h"
#include "winscreen.h"
#include "winwindow.h"
#include "xcallback.h"

using namespace itemtest;
using scripttest::var;

namespace
{
// Holds the WM_SYSCOMMAND and 0x313 messages that got as far as topProc, in order of arrival.
// SetUp empties it, so a test reads its own messages. An entry missing here means the message was
// answered before the window's own procedure ran.
std::vector<UINT> g_topSeen;
LRESULT topProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_SYSCOMMAND || m == 0x313)
        g_topSeen.push_back(m);
    return DefWindowProcA(h, m, w, l);
}

LRESULT plainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// A test calls bind() to build the window pair, then run() with its steps, and then checks what is
// left. The clock, the pointer clip, the run hook and Screen::screen outlive one test, so SetUp
// and TearDown put them back.
class MainLoopTest : public UnitTest
{
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        g_topSeen.clear();
        setFlatrenderLibrary("lumo2_no_renderer_here.dll");
        platform_win::SetHeadlessScreen(platform_win::HeadlessScreen{});
        ClipCursor(nullptr);
        // The fake clock is in place before the runtime is pointed at it, and pacing is reset
        // after both. TearDown goes the other way and drops the clock source before the real clock
        // returns.
        platform_win::UseFakeClock(50000);
        xsetClockSource(platform_win::ClockSource);
        Screen::resetPacing();
        u = unit(windowA.get(), "u");
    }
    void TearDown() override
    {
        // The hook set by run() refers to that call's locals, so it must not outlast them.
        // Clearing it here as well covers a test that left by another path.
        platform_win::SetRunHook({});
        ReleaseCapture();
        ClipCursor(nullptr);
        // Several tests end with the window already closed, so the handle in top may be dead by
        // now.
        if (IsWindow(top))
            DestroyWindow(top);
        // A bound screen's deletion ends the process: the tree goes as a
        // plain one.
        Screen::screen = nullptr;
        Screen::resetPacing();
        UnitTest::TearDown();
        xsetClockSource(nullptr);
        platform_win::UseRealClock();
        setFlatrenderLibrary(nullptr);
    }
    // The top-level window and the screen's window inside it, bound.
    void bind(HWND owner = nullptr)
    {
        if (!owner)
        {
            // The place and size are fixed because the drag tests count from them: the left and
            // top edges are at 100, the width is 400.
            top = CreateWindowA(itemtest::registerTestWindowClass(topProc).c_str(), "top", WS_OVERLAPPEDWINDOW, 100, 100, 400, 300,
                                nullptr, nullptr, nullptr, nullptr);
            ASSERT_NE(top, nullptr);
        }
        else
            top = owner;
        // A child of top, so it is destroyed along with it and TearDown needs to handle top alone.
        screenWnd = CreateWindowA(itemtest::registerTestWindowClass(plainProc).c_str(), "", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, top,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(screenWnd, nullptr);
        screen->init(screenWnd, "", 1, 1);
        // The drag tests start from an active top; AnotherForegroundWindowEndsTheDrag takes that
        // away in the middle of a drag.
        platform_win::InjectActivate(top);
    }
    // Runs the loop; each time the thread would wait the next step runs
    // (a step answering false runs again), then the loop is asked to quit.
    void run(std::vector<std::function<bool()>> steps)
    {
        size_t next = 0;
        // Real time, since the runtime's clock is a fake one in these tests. A step that never
        // answers true is given up after 30 seconds; the hook then posts the quit and the count of
        // finished steps below fails.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const std::thread::id loopThread = std::this_thread::get_id();
        platform_win::SetRunHook(
            [&]
            {
                // Every waiting thread calls the hook; the steps are the loop's.
                if (std::this_thread::get_id() != loopThread)
                    return;
                // One step per wait, so the loop handles what a step posted before the next one
                // runs. With two steps that answer true, the first wait runs step 0, the second
                // runs step 1 and the third posts the quit.
                if (next < steps.size() && std::chrono::steady_clock::now() < deadline)
                {
                    if (steps[next]())
                        ++next;
                }
                else
                    PostQuitMessage(0);
            });
        screen->mainLoop();
        platform_win::SetRunHook({});
        EXPECT_EQ(next, steps.size());
    }
    static std::function<bool()> once(std::function<void()> f)
    {
        // Captures a copy of f, because the parameter is gone by the time the loop runs the step.
        return [f]
        {
            f();
            return true;
        };
    }
    RECT rect(HWND h)
    {
        RECT r{};
        GetWindowRect(h, &r);
        return r;
    }

    // Its counts list grows as frames run; the tests read its size as proof that the loop kept
    // drawing.
    Unit* u = nullptr;
    HWND top = nullptr;
    HWND screenWnd = nullptr;
};

TEST_F(MainLoopTest, OnCloseReturningZeroKeepsTheWindowAndOtherwiseItCloses)
{
    bind();
    screen->lml("var closes = 0;\nvar keep = 0;\nvoid OnClose() { closes = closes + 1; return keep; }\n");
    // Posted and not sent, so the close comes to the window through the loop's own queue. keep is
    // still 0, which makes "OnClose" answer 0.
    run({once([&] { PostMessageA(top, WM_CLOSE, 0, 0); })});
    EXPECT_EQ(var(screen.get(), "closes"), "1");
    EXPECT_TRUE(IsWindow(top));
    EXPECT_FALSE(u->counts.empty()); // frames ran

    // The script's variables last between the two runs: closes goes on from 1 to 2, and only the
    // answer changes.
    screen->lml("keep = 1;");
    run({once([&] { PostMessageA(top, WM_CLOSE, 0, 0); })});
    EXPECT_EQ(var(screen.get(), "closes"), "2");
    EXPECT_FALSE(IsWindow(top));
}

namespace
{
// Counts its runs and the thread it ran on.
class CountingCallback : public xcallback
{
public:
    // Keeps references, so both variables must outlive the callback's run.
    CountingCallback(int& runs, std::thread::id& on) : xcallback(nullptr, nullptr), m_runs(runs), m_on(on) {}
    void run() override
    {
        ++m_runs;
        m_on = std::this_thread::get_id();
    }

private:
    int& m_runs;
    std::thread::id& m_on;
};
} // namespace

TEST_F(MainLoopTest, WorkHandedToTheMainThreadRunsInTheLoop)
{
    bind();
    int runs = 0;
    std::thread::id on;
    // The join comes before the check below, so the post is complete and runs is not read while
    // another thread may write it.
    std::thread([&] { (new CountingCallback(runs, on))->post(); }).join();
    EXPECT_EQ(runs, 0); // nothing runs it before the loop pumps
    // Asked again at each wait until the callback has run; work that never arrives ends at the
    // deadline in run().
    run({[&] { return runs == 1; }});
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(on, std::this_thread::get_id());
}

TEST_F(MainLoopTest, WithoutOnCloseTheWindowCloses)
{
    bind();
    run({once([&] { PostMessageA(top, WM_CLOSE, 0, 0); })});
    EXPECT_FALSE(IsWindow(top));
}

TEST_F(MainLoopTest, NoSystemMenuFromTheKeyboardTheMouseOrTheTaskbar)
{
    bind();
    // With no steps the loop starts and quits at its first wait. The messages below are sent after
    // it has returned, so the handling they test has to stay in force outside mainLoop().
    run({});
    EXPECT_EQ(SendMessageA(top, WM_SYSCOMMAND, SC_KEYMENU, 0), 0);
    EXPECT_EQ(SendMessageA(top, WM_SYSCOMMAND, SC_MOUSEMENU, 0), 0);
    EXPECT_EQ(SendMessageA(top, 0x313, 0, 0), 0);
    EXPECT_TRUE(g_topSeen.empty());
    // Other commands reach the window's own procedure.
    SendMessageA(top, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    // One entry in all: the three messages before it left nothing behind.
    EXPECT_EQ(g_topSeen, std::vector<UINT>{WM_SYSCOMMAND});
}

TEST_F(MainLoopTest, ACaptionDragMovesTheWindowByThePointersMovementWhileFramesRun)
{
    bind();
    // With the window from bind(), r0 starts at 100,100, so the press lands on 160,110.
    const RECT r0 = rect(top);
    const int cx = r0.left + 60;
    const int cy = r0.top + 10;
    size_t framesAtPress = 0;
    std::optional<RECT> clipDuring;
    run({
        once(
            [&]
            {
                platform_win::InjectMouseMove(cx, cy);
                PostMessageA(top, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cx, cy));
            }),
        once(
            [&]
            {
                framesAtPress = u->counts.size();
                platform_win::InjectMouseMove(cx + 30, cy + 20);
            }),
        // Steps that bring no input let the waits run out: frames run.
        once([] {}),
        once([] {}),
        once([&] { platform_win::InjectMouseMove(cx + 25, cy + 45); }),
        once(
            [&]
            {
                // Read before the release is posted, since the end of the drag lifts the clip.
                clipDuring = platform_win::PointerClip();
                PostMessageA(top, WM_LBUTTONUP, 0, 0);
            }),
        once([&] { platform_win::InjectMouseMove(cx + 100, cy + 100); }),
    });
    const RECT r1 = rect(top);
    // The last position before the release counts, measured from the press: 25 and 45, not the sum
    // of the moves, 55 and 65. The window ends at 125,145, and the move by 100 after the release
    // adds nothing.
    EXPECT_EQ(r1.left - r0.left, 25);
    EXPECT_EQ(r1.top - r0.top, 45);
    EXPECT_EQ(r1.right - r1.left, r0.right - r0.left);
    EXPECT_GT(u->counts.size(), framesAtPress + 1);
    // The pointer was kept above the bottom taskbar, and is free again.
    ASSERT_TRUE(clipDuring.has_value());
    const platform_win::HeadlessScreen hs = platform_win::GetHeadlessScreen();
    EXPECT_EQ(clipDuring->bottom, hs.height - hs.taskbarSize);
    EXPECT_EQ(clipDuring->right, hs.width);
    const std::optional<RECT> after = platform_win::PointerClip();
    // No clip at all and a clip of the whole screen both count as a free pointer.
    EXPECT_TRUE(!after || (after->left == 0 && after->top == 0 && after->right == hs.width &&
                           after->bottom == hs.height));
}

TEST_F(MainLoopTest, AnotherForegroundWindowEndsTheDrag)
{
    bind();
    HWND other = CreateWindowA(itemtest::registerTestWindowClass(plainProc).c_str(), "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 400,
                               100, 100, nullptr, nullptr, nullptr, nullptr);
    const RECT r0 = rect(top);
    const int cx = r0.left + 60;
    const int cy = r0.top + 10;
    // After the other window is activated, a mouse message without movement gives the loop a
    // chance to notice it. The move by 40 that follows must then leave the window at 100,100.
    run({
        once(
            [&]
            {
                platform_win::InjectMouseMove(cx, cy);
                PostMessageA(top, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cx, cy));
            }),
        once([&] { platform_win::InjectActivate(other); }),
        once([&] { PostMessageA(top, WM_MOUSEMOVE, 0, 0); }),
        once([&] { platform_win::InjectMouseMove(cx + 40, cy + 40); }),
    });
    const RECT r1 = rect(top);
    EXPECT_EQ(r1.left, r0.left);
    EXPECT_EQ(r1.top, r0.top);
    const platform_win::HeadlessScreen hs = platform_win::GetHeadlessScreen();
    const std::optional<RECT> after = platform_win::PointerClip();
    EXPECT_TRUE(!after || after->bottom == hs.height);
    // TearDown knows of top only, so this window is destroyed here.
    DestroyWindow(other);
}

TEST_F(MainLoopTest, TheCaptionButtonsMinimiseAndClose)
{
    bind();
    screen->lml("var closes = 0;\nvoid OnClose() { closes = closes + 1; return 0; }\n");
    // The check between press and release shows that the press alone does nothing; the button acts
    // when it is let go.
    run({
        once([&] { PostMessageA(top, WM_NCLBUTTONDOWN, HTMINBUTTON, 0); }),
        once([&] { EXPECT_FALSE(IsIconic(top)); }),
        once([&] { PostMessageA(top, WM_NCLBUTTONUP, HTMINBUTTON, 0); }),
    });
    EXPECT_TRUE(IsIconic(top));
    // Brought back from the minimised state, so the close button is tried on a normal window.
    ShowWindow(top, SW_RESTORE);
    run({
        once([&] { PostMessageA(top, WM_NCLBUTTONDOWN, HTCLOSE, 0); }),
        once([&] { EXPECT_EQ(var(screen.get(), "closes"), "0"); }),
        once([&] { PostMessageA(top, WM_NCLBUTTONUP, HTCLOSE, 0); }),
    });
    // The release asked "OnClose" once, and its answer of 0 kept the window, as with a posted
    // WM_CLOSE.
    EXPECT_EQ(var(screen.get(), "closes"), "1");
    EXPECT_TRUE(IsWindow(top));
}

// Filled by closeQueryRecorder, which runs on the thread that created the screen's window. That is
// the test's own thread, so the list needs no lock.
std::vector<std::pair<std::thread::id, std::string>> g_queries;
WNDPROC g_prevScreenProc = nullptr;
Item* g_screenScript = nullptr;
// Calls the earlier procedure first, so the value of "closes" stored with the query already
// includes the "OnClose" that the query caused. Other messages pass through unrecorded.
LRESULT closeQueryRecorder(HWND h, UINT m, WPARAM w, LPARAM l)
{
    const LRESULT r = CallWindowProcA(g_prevScreenProc, h, m, w, l);
    if (m == Screen::kCloseQuery)
        g_queries.emplace_back(std::this_thread::get_id(), var(g_screenScript, "closes"));
    return r;
}

TEST_F(MainLoopTest, CloseOfATopLevelWindowOfAnotherThreadAsksOnCloseOnTheRuntimesThread)
{
    // The launcher's thread owns the top-level window and pumps its messages.
    const std::string cls = itemtest::registerTestWindowClass(topProc);
    std::mutex mx;
    std::condition_variable cv;
    HWND launcherTop = nullptr;
    DWORD launcherId = 0;
    std::thread launcher(
        [&]
        {
            HWND h = CreateWindowA(cls.c_str(), "launcher", WS_OVERLAPPEDWINDOW, 100, 100, 400, 300, nullptr,
                                   nullptr, nullptr, nullptr);
            {
                // The handle and the id are set under one lock, so the waiting thread sees both or
                // neither.
                std::lock_guard<std::mutex> g(mx);
                launcherTop = h;
                launcherId = GetCurrentThreadId();
            }
            cv.notify_all();
            MSG m;
            // Ends on WM_QUIT, where GetMessageA returns 0, and also on its error value of -1.
            while (GetMessageA(&m, nullptr, 0, 0) > 0)
                DispatchMessageA(&m);
            // A window can be destroyed only by the thread that created it, so the clean-up is
            // done here and not in the test.
            if (IsWindow(h))
                DestroyWindow(h);
        });
    {
        std::unique_lock<std::mutex> g(mx);
        // Waits for the id and not for the handle: if the creation failed the handle stays null,
        // the wait still ends and the ASSERT further down reports it.
        cv.wait(g, [&] { return launcherId != 0; });
    }
    // The launcher's thread ends and is joined however the test ends.
    struct Stop
    {
        std::thread& t;
        DWORD id;
        // Runs before the std::thread is destroyed, because stop is declared after it. Without the
        // join, a failed ASSERT would return with a joinable thread, whose destructor ends the
        // process.
        ~Stop()
        {
            PostThreadMessageA(id, WM_QUIT, 0, 0);
            t.join();
        }
    } stop{launcher, launcherId};
    ASSERT_NE(launcherTop, nullptr);
    bind(launcherTop);
    // The screen's window records the thread of each close query and what
    // "OnClose" had done when the query returned.
    g_queries.clear();
    g_screenScript = screen.get();
    // Done after bind(), so the recorder sits in front of the procedure that was in place by then
    // and hands each message on to it.
    g_prevScreenProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(screenWnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&closeQueryRecorder)));
    screen->lml("var keep = 0;\nvar closes = 0;\nvoid OnClose() { closes = closes + 1; return keep; }\n");

    // Kept: "OnClose" answers 0 on the loop's thread, the window stays.
    run({once([&] { PostMessageA(launcherTop, WM_CLOSE, 0, 0); }), [&] { return g_queries.size() == 1; }});
    // An ASSERT, as the next lines index the entry.
    ASSERT_EQ(g_queries.size(), 1u);
    EXPECT_EQ(g_queries[0].first, std::this_thread::get_id());
    EXPECT_EQ(g_queries[0].second, "1");
    EXPECT_TRUE(IsWindow(launcherTop));

    // Closed: "OnClose" answers 1, the launcher's window goes.
    screen->lml("keep = 1;");
    run({once([&] { PostMessageA(launcherTop, WM_CLOSE, 0, 0); }), [&] { return !IsWindow(launcherTop); }});
    ASSERT_EQ(g_queries.size(), 2u);
    EXPECT_EQ(g_queries[1].first, std::this_thread::get_id());
    EXPECT_EQ(g_queries[1].second, "2");
    EXPECT_FALSE(IsWindow(launcherTop));

    // The window was the launcher's, so TearDown must not try to destroy it from this thread.
    top = nullptr;
    g_screenScript = nullptr;
}

TEST_F(MainLoopTest, AStopRequestEndsTheLoop)
{
    bind();
    // The statement runs in a child process, so neither the signal nor std::exit touches the test
    // run. The exit code is 0 only if mainLoop() returned after SIGINT and frames had run; a
    // process killed by the signal fails too.
    EXPECT_EXIT(
        {
            platform_win::SetRunHook([] { std::raise(SIGINT); });
            screen->mainLoop();
            std::exit(u->counts.empty() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
