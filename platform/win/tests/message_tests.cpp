// Message queues, sends between threads, timers and waits under the clock.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "wintest.h"

using namespace wintest;

namespace
{
class Messages : public LayerTest
{
};

std::vector<UINT> drainIds(HWND filter = nullptr)
{
    std::vector<UINT> out;
    MSG m;
    while (PeekMessageA(&m, filter, 0, 0, PM_REMOVE))
        out.push_back(m.message);
    return out;
}
} // namespace

TEST_F(Messages, PeekMessageRemovesOnlyWhenAskedAndHonoursTheFilters)
{
    std::string cls = registerClass();
    HWND a = create(cls, WS_POPUP, 0, 0, 10, 10);
    HWND aChild = create(cls, WS_CHILD, 0, 0, 5, 5, a);
    HWND b = create(cls, WS_POPUP, 20, 0, 10, 10);
    PostMessageA(a, WM_USER + 1, 11, 12);
    PostMessageA(b, WM_USER + 2, 0, 0);
    PostMessageA(aChild, WM_USER + 3, 0, 0);
    PostMessageA(nullptr, WM_USER + 4, 0, 0); // a thread message
    PostMessageA(a, WM_APP, 0, 0);

    MSG m{};
    // Without removal the same message comes back every time.
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
        EXPECT_EQ(m.hwnd, a);
        EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
        EXPECT_EQ(m.wParam, 11u);
        EXPECT_EQ(m.lParam, 12);
    }
    struct Case
    {
        const char* what;
        HWND hwnd;
        UINT min, max;
        std::vector<UINT> taken;
    };
    const Case cases[] = {
        {"a range", nullptr, WM_APP, WM_APP, {WM_APP}},
        {"a window and its children", a, 0, 0, {WM_USER + 1, WM_USER + 3}},
        {"thread messages only", reinterpret_cast<HWND>(-1), 0, 0, {WM_USER + 4}},
        {"what is left", nullptr, 0, 0, {WM_USER + 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<UINT> taken;
        while (PeekMessageA(&m, c.hwnd, c.min, c.max, PM_REMOVE))
            taken.push_back(m.message);
        EXPECT_EQ(taken, c.taken);
    }
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Messages, QuitEndsGetMessageAfterThePostedMessages)
{
    std::string cls = registerClass();
    HWND w = create(cls, WS_POPUP, 0, 0, 10, 10);
    PostMessageA(w, WM_USER, 0, 0);
    PostQuitMessage(42);
    PostMessageA(w, WM_USER + 1, 0, 0);
    MSG m;
    std::vector<UINT> seen;
    while (GetMessageA(&m, nullptr, 0, 0))
    {
        seen.push_back(m.message);
        DispatchMessageA(&m);
    }
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER, WM_USER + 1}));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 42u);
    // Taken once, the quit is gone.
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Messages, PaintComesAfterPostedMessagesAndStopsOnceValidated)
{
    std::string cls = registerClass();
    HWND w = create(cls, WS_POPUP | WS_VISIBLE, 0, 0, 40, 30);
    // The paint of showing is handled by DefWindowProcA; a WM_PAINT stays
    // queued until the window is validated.
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&m);
    RECT part{1, 2, 3, 4};
    InvalidateRect(w, &part, FALSE);
    PostMessageA(w, WM_USER, 0, 0);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
    PAINTSTRUCT ps;
    EXPECT_NE(BeginPaint(w, &ps), nullptr);
    EXPECT_EQ(ps.rcPaint.left, 1);
    EXPECT_EQ(ps.rcPaint.bottom, 4);
    EndPaint(w, &ps);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    // UpdateWindow paints at once.
    InvalidateRect(w, nullptr, TRUE);
    log().clear();
    UpdateWindow(w);
    EXPECT_EQ(log().only({WM_PAINT}).size(), 1u);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

namespace
{
// For the cross-thread tests: the window on the other thread and a probe of
// which thread ran the procedure.
HWND g_peer = nullptr;
DWORD g_ranOn = 0;

LRESULT ownerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_USER)
    {
        g_ranOn = GetCurrentThreadId();
        // Send back to the sender's window while the sender waits for us.
        LRESULT back = g_peer ? SendMessageA(g_peer, WM_USER + 1, wParam, 0) : 0;
        PostQuitMessage(0);
        return static_cast<LRESULT>(wParam) * 10 + back;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

LRESULT peerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_USER + 1)
        return static_cast<LRESULT>(wParam) + 1;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}
} // namespace

TEST_F(Messages, ASendFromAnotherThreadRunsOnTheOwnerAndTheOwnerCanSendBack)
{
    std::string ownerCls = registerClass(0, ownerProc);
    std::string peerCls = registerClass(0, peerProc);
    HWND owner = create(ownerCls, WS_POPUP, 0, 0, 10, 10);
    const DWORD mainThread = GetCurrentThreadId();
    g_ranOn = 0;
    g_peer = nullptr;

    std::promise<DWORD> senderThread;
    std::thread sender(
        [&]
        {
            g_peer =
                CreateWindowA(peerCls.c_str(), "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
            senderThread.set_value(GetCurrentThreadId());
            LRESULT answer = SendMessageA(owner, WM_USER, 4, 0);
            DestroyWindow(g_peer);
            // 4 * 10 from the owner plus 5 from the send back.
            EXPECT_EQ(answer, 45);
        });
    DWORD senderId = senderThread.get_future().get();
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0))
        DispatchMessageA(&m);
    sender.join();
    EXPECT_EQ(g_ranOn, mainThread);
    EXPECT_NE(senderId, mainThread);
    g_peer = nullptr;
}

TEST_F(Messages, ASendToAWindowWhoseThreadEndedAnswersZero)
{
    std::string cls = registerClass(0, peerProc);
    // The window's thread ends without ever handling the send queued to it.
    HWND orphan = nullptr;
    std::promise<HWND> created;
    std::promise<void> sendQueued;
    std::thread owner(
        [&]
        {
            HWND w = CreateWindowA(cls.c_str(), "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
            created.set_value(w);
            // Returns once a sent message waits, without handling it.
            MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_SENDMESSAGE, 0);
        });
    orphan = created.get_future().get();
    std::future<LRESULT> answer =
        std::async(std::launch::async, [&] { return SendMessageA(orphan, WM_USER + 1, 1, 0); });
    owner.join();
    EXPECT_EQ(answer.get(), 0);

    // Once the thread is gone, its windows are gone, and a send answers at once.
    EXPECT_FALSE(IsWindow(orphan));
    SetLastError(0);
    EXPECT_EQ(SendMessageA(orphan, WM_USER + 1, 1, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(PostMessageA(orphan, WM_USER, 0, 0));
}

TEST_F(Messages, AMessagePostedFromAnotherThreadReachesTheOwnersQueue)
{
    std::string cls = registerClass();
    HWND w = create(cls, WS_POPUP, 0, 0, 10, 10);
    std::thread poster(
        [&]
        {
            EXPECT_TRUE(PostMessageA(w, WM_USER + 7, 1, 2));
            MSG m;
            EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)); // not in the poster's queue
        });
    poster.join();
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 7));
    EXPECT_EQ(m.hwnd, w);
}

TEST_F(Messages, TimersDeliverWmTimerAsTheFakeClockMoves)
{
    platform_win::UseFakeClock(1000);
    std::string cls = registerClass();
    HWND w = create(cls, WS_POPUP, 0, 0, 10, 10);
    EXPECT_NE(SetTimer(w, 5, 100, nullptr), 0u);
    struct Step
    {
        uint64_t advance;
        int timers;
    };
    // Missed intervals give one message, as on Win32.
    const Step steps[] = {{99, 0}, {1, 1}, {50, 0}, {50, 1}, {350, 1}, {0, 0}};
    for (const Step& s : steps)
    {
        SCOPED_TRACE(testing::Message() << "after " << s.advance);
        platform_win::AdvanceClock(s.advance);
        MSG m;
        int timers = 0;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        {
            if (m.message == WM_TIMER)
            {
                EXPECT_EQ(m.wParam, 5u);
                EXPECT_EQ(m.hwnd, w);
                ++timers;
            }
        }
        EXPECT_EQ(timers, s.timers);
    }
    // GetMessageA waits for the timer by moving the clock to it.
    uint64_t before = platform_win::ClockMs();
    MSG m;
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(platform_win::ClockMs(), before + 50);
    EXPECT_TRUE(KillTimer(w, 5));
    platform_win::AdvanceClock(1000);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(KillTimer(w, 5));
}

TEST_F(Messages, WaitsUnderTheFakeClockMoveItOrReturnAtOnce)
{
    platform_win::UseFakeClock(5000);
    // Nothing to wait for: the clock jumps to the time-out.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 25, QS_ALLINPUT, 0), WAIT_TIMEOUT);
    EXPECT_EQ(platform_win::ClockMs(), 5025u);
    EXPECT_EQ(timeGetTime(), 5025u);

    // Queued input: back at once, the clock where it was.
    PostMessageA(nullptr, WM_USER, 0, 0);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 25, QS_ALLINPUT, 0), WAIT_OBJECT_0);
    EXPECT_EQ(platform_win::ClockMs(), 5025u);
    // Outside the wake mask it does not count.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_KEY, 0), WAIT_TIMEOUT);
    EXPECT_EQ(platform_win::ClockMs(), 5035u);
    drainIds();

    // A one-shot timer sets the event the frame wait sleeps on.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    UINT timer = timeSetEvent(17, 1, reinterpret_cast<LPTIMECALLBACK>(event), 0,
                              TIME_ONESHOT | TIME_CALLBACK_EVENT_SET);
    ASSERT_NE(timer, 0u);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, INFINITE, 0xFF, 0), WAIT_OBJECT_0);
    EXPECT_EQ(platform_win::ClockMs(), 5052u);
    timeKillEvent(timer);
    // The auto-reset event was taken by the wait.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

    // A killed timer sets nothing.
    timer = timeSetEvent(5, 1, reinterpret_cast<LPTIMECALLBACK>(event), 0,
                         TIME_ONESHOT | TIME_CALLBACK_EVENT_SET);
    EXPECT_EQ(timeKillEvent(timer), TIMERR_NOERROR);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, 30, 0xFF, 0), WAIT_TIMEOUT);
    EXPECT_EQ(platform_win::ClockMs(), 5082u);
    // Other kinds of timer are refused.
    EXPECT_EQ(timeSetEvent(5, 1, nullptr, 0, TIME_PERIODIC), 0u);

    // Sleep follows the clock.
    Sleep(100);
    EXPECT_EQ(platform_win::ClockMs(), 5182u);
    CloseHandle(event);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, 0, 0xFF, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Messages, AnEventSetFromAnotherThreadWakesAWaitWithoutTimeOut)
{
    platform_win::UseFakeClock(0);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread setter([&] { EXPECT_TRUE(SetEvent(event)); });
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &event, INFINITE, QS_ALLINPUT, 0), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(platform_win::ClockMs(), 0u);
    // A manual-reset event stays set until reset.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ResetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

TEST_F(Messages, TheRunHookFeedsAWaitingThread)
{
    platform_win::UseFakeClock(0);
    std::string cls = registerClass();
    HWND w = create(cls, WS_POPUP, 0, 0, 10, 10);
    int calls = 0;
    platform_win::SetRunHook(
        [&]
        {
            ++calls;
            if (calls < 3)
                PostMessageA(w, WM_USER, static_cast<WPARAM>(calls), 0);
            else
                PostQuitMessage(3);
        });
    std::vector<WPARAM> got;
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0))
        got.push_back(m.wParam);
    EXPECT_EQ(got, (std::vector<WPARAM>{1, 2}));
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(calls, 3);
    // Nothing waited for real: the clock did not move.
    EXPECT_EQ(platform_win::ClockMs(), 0u);
}

// Another event loop on the thread (the web engine's) gets its turn before
// every blocking wait, and its limit keeps a wait without time-out short, in
// real time also under the fake clock.
TEST_F(Messages, AWaitPumpRunsBeforeEachBlockAndBoundsTheWait)
{
    struct Case
    {
        const char* name;
        bool fakeClock;
    };
    for (const Case c : {Case{"real clock", false}, Case{"fake clock", true}})
    {
        SCOPED_TRACE(c.name);
        if (c.fakeClock)
            platform_win::UseFakeClock(5000);
        std::string cls = registerClass();
        HWND w = create(cls, WS_POPUP, 0, 0, 10, 10);
        std::atomic<int> calls{0};
        // Another thread posts once the pump has run a few times: only the
        // pump's limit wakes GetMessage in between.
        std::atomic<bool> post{false};
        std::thread poster(
            [&]
            {
                while (!post.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                PostMessageA(w, WM_USER, 7, 0);
            });
        auto old = platform_win::SetWaitPump(
            [&]
            {
                if (++calls == 5)
                    post = true;
                return 2;
            });
        EXPECT_FALSE(old);
        MSG m;
        ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
        EXPECT_EQ(m.message, UINT(WM_USER));
        EXPECT_EQ(m.wParam, 7u);
        EXPECT_GE(calls.load(), 5);
        // Nothing runs the pump from inside itself, and a thread without one
        // waits as before.
        platform_win::SetWaitPump({});
        poster.join();
        if (c.fakeClock)
        {
            // The pump's waits were real ones: the fake clock stayed.
            EXPECT_EQ(platform_win::ClockMs(), 5000u);
            platform_win::UseRealClock();
        }
        DestroyWindow(w);
    }
    // A pump set on one thread is not another thread's.
    int otherCalls = 0;
    platform_win::SetWaitPump(
        [&]
        {
            ++otherCalls;
            return 1;
        });
    std::thread other(
        []
        {
            // A wait that blocks until its time-out.
            MsgWaitForMultipleObjectsEx(0, nullptr, 20, QS_ALLINPUT, 0);
        });
    other.join();
    EXPECT_EQ(otherCalls, 0);
    platform_win::SetWaitPump({});
}

TEST_F(Messages, AFrameLoopPacedByOneShotTimersKeepsItsIntervalAndWakesForInput)
{
    // The runtime's pacing: wait for the next frame with a one-shot timer
    // that sets an event, waking early for any queued message.
    platform_win::UseFakeClock(100000);
    std::string cls = registerClass();
    HWND w = create(cls, WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    SetFocus(w);
    pump();
    log().clear();
    HANDLE wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const DWORD interval = 25;
    DWORD base = timeGetTime();
    std::vector<DWORD> frames;
    int hookCalls = 0;
    platform_win::SetRunHook(
        [&]
        {
            // The test's input arrives between the second and the third frame.
            if (++hookCalls == 3)
                platform_win::InjectKeyPress('K');
        });
    bool quit = false;
    while (!quit && frames.size() < 5)
    {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        DWORD now = timeGetTime();
        if (base + interval > now)
        {
            UINT timer = timeSetEvent(base + interval - now, 1, reinterpret_cast<LPTIMECALLBACK>(wake), 0,
                                      TIME_ONESHOT | TIME_CALLBACK_EVENT_SET);
            MsgWaitForMultipleObjectsEx(1, &wake, INFINITE, 0xFF, 0);
            timeKillEvent(timer);
            continue;
        }
        frames.push_back(now);
        base += ((now - base) / interval) * interval;
    }
    platform_win::SetRunHook({});
    CloseHandle(wake);
    ASSERT_EQ(frames.size(), 5u);
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i], 100025u + 25u * i);
    // One wait per frame, and one more that the key ended early without
    // moving the clock: the frames kept their times.
    EXPECT_EQ(hookCalls, 6);
    // The key was handled between frames.
    auto keys = log().only({WM_KEYDOWN, WM_CHAR, WM_KEYUP});
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[1].wParam, static_cast<WPARAM>('k'));
}

TEST_F(Messages, AHandleOfOneKindIsRefusedByTheCallsOfAnother)
{
    std::string cls = registerClass();
    HWND w = create(cls, WS_POPUP, 0, 0, 10, 10);
    HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    HCURSOR cursor = LoadCursorA(nullptr, IDC_ARROW);
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(event)));
    EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(block)));
    EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(w)));
    EXPECT_FALSE(SetEvent(block));
    EXPECT_EQ(GlobalSize(event), 0u);
    EXPECT_EQ(GlobalLock(reinterpret_cast<HGLOBAL>(w)), nullptr);
    EXPECT_EQ(platform_win::CursorName(reinterpret_cast<HCURSOR>(event)), "");
    EXPECT_EQ(WaitForSingleObject(cursor, 0), WAIT_FAILED);
    // Each still works as what it is.
    EXPECT_TRUE(IsWindow(w));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(GlobalSize(block), 4u);
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_TRUE(CloseHandle(event));
}

namespace
{
HWND g_frame = nullptr;

// The child of another thread's frame: tells the frame what it got and ends
// its thread's loop when it is destroyed.
LRESULT foreignChildProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT r = recordingProc(hwnd, msg, wParam, lParam);
    if (msg == WM_LBUTTONUP)
        PostMessageA(g_frame, WM_USER + 1, 0, 0);
    if (msg == WM_NCDESTROY)
        PostQuitMessage(0);
    return r;
}
} // namespace

TEST_F(Messages, AChildOfAnotherThreadsFrameGetsItsInputOnItsOwnThread)
{
    // The runtime's window on a worker thread under the launcher's frame.
    std::string frameCls = registerClass();
    std::string childCls = registerClass(0, foreignChildProc);
    g_frame = create(frameCls, WS_POPUP | WS_VISIBLE, 100, 100, 300, 200);
    HWND other = create(frameCls, WS_POPUP | WS_VISIBLE, 600, 600, 50, 50); // holds the activation
    pump();
    DWORD workerId = 0;
    std::thread worker(
        [&]
        {
            workerId = GetCurrentThreadId();
            HWND child = CreateWindowA(childCls.c_str(), "", WS_CHILD | WS_VISIBLE, 50, 40, 100, 80, g_frame,
                                       nullptr, nullptr, nullptr);
            PostMessageA(g_frame, WM_USER, reinterpret_cast<WPARAM>(child), 0);
            MSG m;
            while (GetMessageA(&m, nullptr, 0, 0))
                DispatchMessageA(&m);
        });
    HWND child = nullptr;
    MSG m;
    while (GetMessageA(&m, nullptr, 0, 0))
    {
        DispatchMessageA(&m);
        if (m.message == WM_USER)
        {
            child = reinterpret_cast<HWND>(m.wParam);
            EXPECT_TRUE(IsWindowVisible(child));
            EXPECT_EQ(GetParent(child), g_frame);
            platform_win::InjectClick(160, 150);
        }
        if (m.message == WM_USER + 1)
            break;
    }
    // The press went to the child on its own thread, in its client coordinates,
    // and activated the frame, whose answer was asked across the threads.
    std::vector<Record> down = log().only({WM_LBUTTONDOWN});
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].hwnd, child);
    EXPECT_EQ(down[0].thread, workerId);
    EXPECT_EQ(GET_X_LPARAM(down[0].lParam), 10);
    EXPECT_EQ(GET_Y_LPARAM(down[0].lParam), 10);
    EXPECT_EQ(GetActiveWindow(), g_frame);
    for (const Record& r : log().only({WM_MOUSEACTIVATE}))
    {
        if (r.hwnd == g_frame)
        {
            EXPECT_EQ(r.thread, GetCurrentThreadId());
        }
    }
    EXPECT_NE(other, nullptr);

    // Destroying the frame destroys the child on its thread, which then ends.
    log().clear();
    EXPECT_TRUE(DestroyWindow(g_frame));
    worker.join();
    EXPECT_FALSE(IsWindow(child));
    std::vector<Record> destroyed = log().only({WM_DESTROY});
    ASSERT_EQ(destroyed.size(), 2u);
    EXPECT_EQ(destroyed[1].hwnd, child);
    EXPECT_EQ(destroyed[1].thread, workerId);
    g_frame = nullptr;
}
