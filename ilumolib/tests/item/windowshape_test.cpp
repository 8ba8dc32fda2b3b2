// The window's methods of shape, display and frame rate on the headless
// back-end: a runtime window bound to a child of a top-level frame, its
// title, client size, border, styles, taskbar and frame sizes, UI scale,
// frame-rate target and figures, and the window lock taken on a worker.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "flatbind.h"
#include "itemtest.h"
#include "keeping_probe.h"
#include "scriptvalue.h"
#include "system.h"
#include "unititem.h"
#include "winheadless.h"
#include "winmessage.h"
#include "winscreen.h"
#include "wintime.h"
#include "winwindow.h"

using namespace itemtest;

namespace
{
// Width and height of a window's client area. The rectangle starts zeroed, so a handle that
// GetClientRect refuses gives 0 by 0 instead of stray values.
SIZE clientSize(HWND h)
{
    RECT r{};
    GetClientRect(h, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// Reads the title as raw ANSI bytes, which is why tests can compare it directly with Chinese
// literals. At most 255 bytes come back, and the zeroed buffer yields an empty string when the
// call fails.
std::string windowText(HWND h)
{
    char text[256] = {};
    GetWindowTextA(h, text, sizeof text);
    return text;
}

// Notes how many lines have been traced so far. A test takes the mark just before a call and hands
// it to tracedSince, so that lines from its own set-up or from earlier tests are not counted. The
// lock is needed because code on other threads may be tracing too.
size_t traceMark()
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    return keepingprobe::g_traced.size();
}

// The lines traced since a mark that hold part.
std::vector<std::string> tracedSince(size_t mark, const std::string& part)
{
    // The lock is held for the whole scan, since a line added meanwhile could move the vector's
    // storage. A mark at or beyond the end simply gives an empty list.
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    std::vector<std::string> out;
    for (size_t i = mark; i < keepingprobe::g_traced.size(); ++i)
        if (keepingprobe::g_traced[i].find(part) != std::string::npos)
            out.push_back(keepingprobe::g_traced[i]);
    return out;
}

// Fixture with one visible top-level frame and, inside it, a child window to which a runtime
// window is bound. The split matters for reading the tests: some methods act on the frame (title,
// border, styles, centring), others on the child itself (minwnd), and wndsize resizes both.
// windows owns every bound window; w is only a plain pointer to the first.
class WindowShapeTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        setFlatrenderLibrary("lumo2_no_renderer_here.dll");
        // A new window takes up the debug window, so both sources are cleared before the first
        // bind; the title test sets DEBUGWND itself and binds another window.
        Window::DEBUGWND = nullptr;
        keepingprobe::g_debugWindowAnswer = nullptr;
        cls = itemtest::registerTestWindowClass();
        frame = CreateWindowA(cls.c_str(), "frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                              nullptr, nullptr, nullptr);
        w = bind(400, 300);
        ASSERT_NE(w->getHWnd(), nullptr);
    }
    void TearDown() override
    {
        // Messages still queued are delivered while the windows exist. After that each bound
        // window is deleted, the references are dropped, and only then is the frame destroyed.
        pump();
        for (Ref<Window>& bound : windows)
            if (!bound->isDestroyed())
                bound->del();
        windows.clear();
        w = nullptr;
        // The frame may already be gone at this point, hence the check before destroying it.
        if (IsWindow(frame))
            DestroyWindow(frame);
        // These are process-wide settings that single tests change: the debug window, the exit
        // flag and the configured screen with its taskbar. Left as they are, they would leak into
        // the next test.
        Window::DEBUGWND = nullptr;
        Window::SetWillExit(0);
        platform_win::SetHeadlessScreen(platform_win::HeadlessScreen{});
        setFlatrenderLibrary(nullptr);
        // Collected only after the references are dropped, so that the windows of this test can go
        // as well.
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    // A runtime window bound to a new child of the frame.
    Window* bind(int width, int height)
    {
        HWND child = CreateWindowA(cls.c_str(), "", WS_CHILD | WS_VISIBLE, 0, 0, width, height, frame,
                                   nullptr, nullptr, nullptr);
        // The reference keeps the object alive through the set-up until windows holds it. The
        // parent is set before init, and the pump delivers whatever binding has posted, so a test
        // starts with an empty queue.
        Ref<Window> made = new Window();
        made->setParent(screen.get(), nullptr);
        made->init(child, "", 1, 1);
        pump();
        windows.push_back(made);
        return made.get();
    }
    static void pump()
    {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
    }
    // Calls a method the way a script does, by the id of its name. Unlike a direct C++ call this
    // covers the dispatcher and its argument checks.
    static script::CFUNRESULT call(Item* item, const char* name, const script::ARGS& args = script::ARGS())
    {
        return item->script_callfunc(script::idOf(name), args, nullptr);
    }
    static script::ARGS args(std::initializer_list<const char*> texts)
    {
        script::ARGS a;
        for (const char* t : texts)
            a.add(t);
        return a;
    }
    static long number(const script::CFUNRESULT& r)
    {
        // -999 stands for a missing value, because -1 is a real answer of GetTaskBarRect and
        // GetWindowOffSize.
        return r.hasValue() ? r.to_scriptobject()->to_long() : -999;
    }
    static bool isOk(const script::CFUNRESULT& r)
    {
        // Both conditions are asked, so a result that has the OK state but carries an error does
        // not pass.
        return r.state() == script::CFUNRESULT::OK && !r.isError();
    }
    // Performs a script assignment such as title = "x" on w. The value is passed as text, so for
    // wndsize or fps the runtime itself has to turn it into numbers.
    bool assign(const char* name, const char* value)
    {
        script::VREF v(new script::StringObject(value));
        return w->script_setvalue(script::idOf(name), v.get(), name, w);
    }
    LONG frameStyle() const { return GetWindowLongA(frame, GWL_STYLE); }

    std::string cls;
    HWND frame = nullptr;
    Window* w = nullptr;
    std::vector<Ref<Window>> windows;
};

TEST_F(WindowShapeTest, TitleSetsTheTopLevelAndDebugWindowsWithOneArgumentOnly)
{
    // The mark is taken before the call, so exactly one trace line is expected after it.
    size_t mark = traceMark();
    EXPECT_TRUE(isOk(call(w, "title", args({"中文 title"}))));
    EXPECT_EQ(windowText(frame), "中文 title");
    EXPECT_EQ(tracedSince(mark, "A#设置窗口标题:"), std::vector<std::string>{"A#设置窗口标题: 中文 title\n"});

    // A wrong count is not an error for title: the call still answers OK, and only the unchanged
    // text and the absent trace line show that it did nothing.
    for (const script::ARGS& wrong : {script::ARGS(), args({"a", "b"})})
    {
        mark = traceMark();
        EXPECT_TRUE(isOk(call(w, "title", wrong)));
        EXPECT_EQ(windowText(frame), "中文 title");
        EXPECT_TRUE(tracedSince(mark, "A#设置窗口标题").empty());
    }

    // The assignment is the call.
    EXPECT_TRUE(assign("title", "x"));
    EXPECT_EQ(windowText(frame), "x");

    // With a debug window its text follows too.
    HWND debug = CreateWindowA(cls.c_str(), "debug", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                               nullptr, nullptr);
    // Set before bind, because w was bound while there was no debug window and would not have this
    // one.
    Window::DEBUGWND = debug;
    Window* withDebug = bind(200, 100);
    ASSERT_EQ(withDebug->getDebugWindow(), debug);
    call(withDebug, "title", args({"both"}));
    // Both texts are checked: the debug window is an addition, and the frame still gets the title.
    EXPECT_EQ(windowText(frame), "both");
    EXPECT_EQ(windowText(debug), "both");
    // The window goes before the debug window it refers to is destroyed.
    withDebug->del();
    DestroyWindow(debug);
}

TEST_F(WindowShapeTest, WndsizeSetsTheClientSizeWithTwoNumbersAndClearsTheMovedFlag)
{
    w->setPos(5, 5); // sets the moved-by-program flag
    // Without this check the flag could have been false all along, and the later test for its
    // clearing would prove nothing.
    ASSERT_TRUE(w->getState()->movedByProgram);
    size_t mark = traceMark();
    script::ARGS size;
    size.add(500L);
    size.add(350L);
    EXPECT_TRUE(isOk(call(w, "wndsize", size)));
    EXPECT_EQ(tracedSince(mark, "gml chgwndsz"), std::vector<std::string>{"gml chgwndsz：500 350\r\n"});
    EXPECT_EQ(clientSize(w->getHWnd()).cx, 500);
    EXPECT_EQ(clientSize(w->getHWnd()).cy, 350);
    // The frame follows its child: its client area becomes as wide as the new size, 500.
    EXPECT_EQ(clientSize(frame).cx, 500);
    EXPECT_FALSE(w->getState()->movedByProgram);

    // One number changes nothing.
    mark = traceMark();
    // One number is ignored quietly, with an OK answer and no trace line, not refused with an
    // error.
    EXPECT_TRUE(isOk(call(w, "wndsize", script::ARGS(700))));
    EXPECT_TRUE(tracedSince(mark, "gml chgwndsz").empty());
    EXPECT_EQ(clientSize(w->getHWnd()).cx, 500);

    // The assignment "800,600" is the call with two numbers.
    EXPECT_TRUE(assign("wndsize", "800,600"));
    EXPECT_EQ(clientSize(w->getHWnd()).cx, 800);
    EXPECT_EQ(clientSize(w->getHWnd()).cy, 600);
}

TEST_F(WindowShapeTest, WndborderAddsCaptionAndFrameOnlyForYes)
{
    // Both bits are checked together and expected either both set or both clear, so a change that
    // moves only one of them fails.
    const LONG border = static_cast<LONG>(WS_CAPTION | WS_THICKFRAME);
    struct Case
    {
        const char* word;
        bool bordered;
    };
    // The order makes every step a real change. The frame starts with a border, "no" removes it,
    // "yes" adds it, and the unknown word "thick" removes it again. So any word other than yes, in
    // either of the tested spellings, acts like no.
    const Case cases[] = {{"no", false}, {"yes", true}, {"thick", false}, {"YES", true}, {"other", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.word);
        EXPECT_TRUE(isOk(call(w, "wndborder", args({c.word}))));
        EXPECT_EQ((frameStyle() & border) == border, c.bordered);
        EXPECT_EQ((frameStyle() & border) == 0, !c.bordered);
    }

    // Adding comes without a frame refresh (the client keeps the whole
    // window); removing refreshes it.
    call(w, "wndborder", args({"no"}));
    const int plain = clientSize(frame).cx;
    call(w, "wndborder", args({"yes"}));
    EXPECT_EQ(clientSize(frame).cx, plain);
    // Forces the refresh that the method left out. Only now does the new border take its share of
    // the window, so the client area becomes narrower.
    SetWindowPos(frame, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    EXPECT_LT(clientSize(frame).cx, plain);
    call(w, "wndborder", args({"no"}));
    EXPECT_EQ(clientSize(frame).cx, plain);

    // The assignment is the call; a wrong count does nothing.
    EXPECT_TRUE(assign("wndborder", "yes"));
    EXPECT_EQ(frameStyle() & border, border);
    EXPECT_TRUE(isOk(call(w, "wndborder")));
    EXPECT_EQ(frameStyle() & border, border);
}

TEST_F(WindowShapeTest, SetWindowLongOnlyAddsTheMaximiseBox)
{
    // WS_OVERLAPPEDWINDOW already includes the maximise box, so it is taken away first; otherwise
    // adding it could not be seen.
    SetWindowLongA(frame, GWL_STYLE, frameStyle() & ~static_cast<LONG>(WS_MAXIMIZEBOX));
    const LONG before = frameStyle();
    struct Case
    {
        const char* word;
        long on;
        bool added;
    };
    // The one pair that works comes last, so each case before it can be compared with the same
    // untouched style. The word must be lower-case and the number exactly 1: "MAX" with 1 and
    // "max" with 2 both change nothing.
    const Case cases[] = {
        {"max", 0, false}, {"min", 1, false}, {"MAX", 1, false}, {"max", 2, false}, {"max", 1, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.word) + " " + std::to_string(c.on));
        script::ARGS a(c.word);
        a.add(c.on);
        const size_t mark = traceMark();
        EXPECT_TRUE(isOk(call(w, "SetWindowLong", a)));
        EXPECT_EQ(frameStyle(), c.added ? (before | static_cast<LONG>(WS_MAXIMIZEBOX)) : before);
        // The trace line is written for the ignored pairs too, so it shows that the call arrived,
        // not that the style changed.
        EXPECT_EQ(tracedSince(mark, "SetWindowLong "),
                  std::vector<std::string>{"SetWindowLong " + std::string(c.word) + " " +
                                           std::to_string(c.on) + "\n"});
    }
    // Missing the switch: refused, nothing changes.
    SetWindowLongA(frame, GWL_STYLE, before);
    EXPECT_TRUE(call(w, "SetWindowLong", args({"max"})).isError());
    EXPECT_EQ(frameStyle(), before);
}

TEST_F(WindowShapeTest, EnablewndsysmsgSwitchesTheSystemMenu)
{
    const LONG menu = static_cast<LONG>(WS_SYSMENU);
    // Starts with 0 because the frame is created with a system menu. Any non-zero number switches
    // it on, and the 0 in between makes the step to 7 follow a step to 1 with the trace still
    // showing the number as given.
    for (long on : {0L, 1L, 0L, 7L, -1L})
    {
        SCOPED_TRACE(on);
        const size_t mark = traceMark();
        EXPECT_TRUE(isOk(call(w, "enablewndsysmsg", script::ARGS(on))));
        EXPECT_EQ((frameStyle() & menu) != 0, on != 0);
        // The window's own state must agree with the style bit of the frame, since both are kept.
        EXPECT_EQ(w->getState()->systemMenu, on != 0);
        EXPECT_EQ(tracedSince(mark, "enablewndsysmsg="),
                  std::vector<std::string>{"enablewndsysmsg=" + std::to_string(on) + "\n"});
    }
    const LONG before = frameStyle();
    EXPECT_TRUE(call(w, "enablewndsysmsg").isError());
    EXPECT_EQ(frameStyle(), before);
}

TEST_F(WindowShapeTest, SetWindowExitSetsTheProcessFlag)
{
    const size_t mark = traceMark();
    EXPECT_TRUE(isOk(call(w, "SetWindowExit", script::ARGS(1))));
    EXPECT_EQ(Window::IsWillExit(), 1);
    EXPECT_EQ(tracedSince(mark, "SetWindowExit"), std::vector<std::string>{"SetWindowExit :1\r\n"});
    EXPECT_TRUE(call(w, "SetWindowExit").isError());
    EXPECT_EQ(Window::IsWillExit(), 1);
    // The flag is cleared through a different window to show that it belongs to the process and
    // not to the window asked.
    call(windowA.get(), "SetWindowExit", script::ARGS(0));
    EXPECT_EQ(Window::IsWillExit(), 0);
}

TEST_F(WindowShapeTest, TaskbarEdgesComeFromTheConfiguredTaskbar)
{
    struct Case
    {
        platform_win::TaskbarEdge edge;
        int size;
        bool autoHide;
        long expected[5]; // left, right, top, bottom, index 4
    };
    // The headless screen measures 1024 by 768. A bottom bar of 40 therefore starts at 768 - 40 =
    // 728, and a left bar of 50 spans 0 to 50 over the full height. The index order is left,
    // right, top, bottom, which differs from the order of a RECT; index 4 is out of range and
    // gives -1.
    const Case cases[] = {
        {platform_win::TaskbarEdge::Bottom, 40, false, {0, 1024, 728, 768, -1}},
        {platform_win::TaskbarEdge::Left, 50, true, {0, 50, 0, 768, -1}},
        {platform_win::TaskbarEdge::Top, 30, false, {0, 1024, 0, 30, -1}},
    };
    for (const Case& c : cases)
    {
        // Each case starts from a default screen, so only the three taskbar fields differ between
        // cases.
        platform_win::HeadlessScreen s;
        s.taskbarEdge = c.edge;
        s.taskbarSize = c.size;
        s.taskbarAutoHide = c.autoHide;
        platform_win::SetHeadlessScreen(s);
        for (long i = 0; i < 5; ++i)
            EXPECT_EQ(number(call(w, "GetTaskBarRect", script::ARGS(i))), c.expected[i])
                << c.size << " " << i;
        EXPECT_EQ(number(call(w, "GetAutoHideBar")), c.autoHide ? 1 : 0);
    }
    EXPECT_TRUE(call(w, "GetTaskBarRect").isError());
}

TEST_F(WindowShapeTest, WindowOffSizeIsTheScreensTopLevelFrameWhateverWindowIsAsked)
{
    // The screen is bound inside a top-level window of its own.
    HWND top = CreateWindowA(cls.c_str(), "screen", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                             nullptr, nullptr, nullptr);
    HWND screenWnd =
        CreateWindowA(cls.c_str(), "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, top, nullptr, nullptr, nullptr);
    screen->init(screenWnd, "", 1, 1);
    RECT outer{};
    RECT client{};
    GetWindowRect(top, &outer);
    GetClientRect(top, &client);
    // The expected value is what the frame adds around the client area: outer size less client
    // size, on each axis.
    const long frameWidth = (outer.right - outer.left) - (client.right - client.left);
    const long frameHeight = (outer.bottom - outer.top) - (client.bottom - client.top);
    // If the frame had no height, a method that merely returned 0 would pass.
    ASSERT_GT(frameHeight, 0);
    // Another frame for the window asked, so a wrong window would show.
    SetWindowLongA(frame, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    SetWindowPos(frame, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
    // Two different windows are asked and must give the same figures, because the answer is taken
    // from the screen's top-level window. Index 0 is the width, 1 the height, anything else
    // checked here gives -1.
    for (Item* asked : {static_cast<Item*>(w), static_cast<Item*>(windowA.get())})
    {
        EXPECT_EQ(number(call(asked, "GetWindowOffSize", script::ARGS(0))), frameWidth);
        EXPECT_EQ(number(call(asked, "GetWindowOffSize", script::ARGS(1))), frameHeight);
        EXPECT_EQ(number(call(asked, "GetWindowOffSize", script::ARGS(2))), -1);
    }
    EXPECT_TRUE(call(w, "GetWindowOffSize").isError());
    DestroyWindow(top);
    // A bound screen's deletion ends the process: the tree goes as a plain
    // one.
    Screen::screen = nullptr;
}

TEST_F(WindowShapeTest, SetUiScallScalesTheItemOverTheClientSize)
{
    // The expected sizes rest on this start: 400 by 300 at scale 2 gives 800 by 600.
    ASSERT_EQ(clientSize(w->getHWnd()).cx, 400);
    script::ARGS scale;
    scale.add(2.0);
    scale.add(2.0);
    const size_t mark = traceMark();
    EXPECT_TRUE(isOk(call(w, "setUiScall", scale)));
    EXPECT_EQ(w->getWidth(), 800);
    EXPECT_EQ(w->getHeight(), 600);
    EXPECT_EQ(tracedSince(mark, "setUiScall:"),
              std::vector<std::string>{"setUiScall:2.000000 2.000000 w=800 h=600\r\n"});
    // One scale only: refused, the scale and size stay.
    EXPECT_TRUE(call(w, "setUiScall", script::ARGS(3)).isError());
    EXPECT_EQ(w->getState()->uiScaleX, 2.0f);
    EXPECT_EQ(w->getWidth(), 800);
}

TEST_F(WindowShapeTest, MinimiseActivateAndForeground)
{
    call(w, "setwndactive");
    // The window is a child, so it is its top-level frame that comes to the foreground.
    EXPECT_EQ(GetForegroundWindow(), frame);
    EXPECT_EQ(number(call(w, "IsForegroundWindow")), 1);
    HWND other = CreateWindowA(cls.c_str(), "other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100,
                               nullptr, nullptr, nullptr, nullptr);
    SetForegroundWindow(other);
    EXPECT_EQ(number(call(w, "IsForegroundWindow")), 0);
    DestroyWindow(other);

    EXPECT_TRUE(isOk(call(w, "minwnd")));
    // Only the bound child is minimised; the frame around it stays as it was.
    EXPECT_TRUE(IsIconic(w->getHWnd()));
    EXPECT_FALSE(IsIconic(frame));
}

TEST_F(WindowShapeTest, CenterToScreenCentresTheTopLevelWindow)
{
    // Starts at the origin with a known size. On the 1024 by 768 screen the centred corner is then
    // (1024 - 640) / 2 = 192 and (768 - 480) / 2 = 144.
    MoveWindow(frame, 0, 0, 640, 480, TRUE);
    EXPECT_TRUE(isOk(call(w, "centerToScreen")));
    RECT r{};
    GetWindowRect(frame, &r);
    EXPECT_EQ(r.left, 192);
    EXPECT_EQ(r.top, 144);
}

// An unlock without a lock on this thread is refused and leaves the lock as
// it was; the main thread re-enters a lock it holds.
TEST_F(WindowShapeTest, TheLockIsReentrantOnTheMainThreadAndUnlocksOnlyWhatItTook)
{
    EXPECT_TRUE(call(w, "updateunlock").isError());
    // Taken twice on purpose: each lock needs its own unlock, and the unlock after the last one is
    // refused again at the end.
    EXPECT_TRUE(isOk(call(w, "updatelock")));
    EXPECT_TRUE(isOk(call(w, "updatelock")));
    Ref<Unit> u = new Unit("u");
    u->setParent(windowA.get(), nullptr);
    int frames = 0;
    u->onUpdate = [&](Unit&, unsigned long) { ++frames; };
    EXPECT_TRUE(isOk(call(windowA.get(), "updatelock")));
    // If the lock were not re-entrant, the test would hang here instead of failing.
    windowA->update(); // the frame re-enters the lock this thread holds
    EXPECT_EQ(frames, 1);

    // Another thread may not unlock it, nor take it.
    bool refused = false;
    bool taken = true;
    std::thread other(
        [&]
        {
            refused = call(windowA.get(), "updateunlock").isError();
            taken = windowA->getWindowLock()->try_lock();
            // A lock taken by mistake has to be given back by the same thread; otherwise the main
            // thread's later calls would block.
            if (taken)
                windowA->getWindowLock()->unlock();
        });
    other.join();
    EXPECT_TRUE(refused);
    EXPECT_FALSE(taken);

    EXPECT_TRUE(isOk(call(windowA.get(), "updateunlock")));
    EXPECT_TRUE(isOk(call(w, "updateunlock")));
    EXPECT_TRUE(isOk(call(w, "updateunlock")));
    EXPECT_TRUE(call(w, "updateunlock").isError());
    // The callback holds a reference to the local counter, so the unit is deleted before that
    // counter goes out of scope.
    u->del();
    setMainThread();
}

TEST_F(WindowShapeTest, ALockTakenOnAWorkerHoldsTheFrameUntilTheWorkerUnlocks)
{
    Ref<Unit> u = new Unit("u");
    u->setParent(windowA.get(), nullptr);
    // These are atomics because the callback may run on the frame thread while the worker and the
    // main thread use them too.
    std::atomic<bool> released{false};
    std::atomic<int> framesBeforeRelease{0};
    std::atomic<int> frames{0};
    u->onUpdate = [&](Unit&, unsigned long)
    {
        // Counts a frame that ran while the worker still held the lock; the test expects none.
        if (!released)
            ++framesBeforeRelease;
        ++frames;
    };

    std::mutex m;
    std::condition_variable cv;
    bool locked = false;
    bool release = false;
    std::thread worker(
        [&]
        {
            call(windowA.get(), "updatelock");
            {
                // The flag is set under the mutex, and the inner block frees the mutex before the
                // notification, so the main thread can go on at once.
                std::lock_guard<std::mutex> g(m);
                locked = true;
            }
            cv.notify_all();
            std::unique_lock<std::mutex> lock(m);
            // The condition is tested before waiting, so a release that comes early is not missed
            // and a spurious wake-up does no harm.
            cv.wait(lock, [&] { return release; });
            // Set before the unlock. The other way round, a frame that got the lock at once could
            // still see false and be counted as too early.
            released = true;
            call(windowA.get(), "updateunlock");
        });
    {
        std::unique_lock<std::mutex> lock(m);
        // From here on the worker is known to hold the lock, so the checks below do not depend on
        // how the threads are scheduled.
        cv.wait(lock, [&] { return locked; });
    }
    // The frame needs the lock the worker holds.
    EXPECT_FALSE(windowA->getWindowLock()->try_lock());
    // The frame runs on its own thread, because this one must stay free to release the worker;
    // updating here would block for good.
    std::thread frameThread([&] { windowA->update(); });
    {
        std::lock_guard<std::mutex> g(m);
        release = true;
    }
    cv.notify_all();
    // Both threads are joined before the counts are read, so the single frame is complete and no
    // other can be under way.
    worker.join();
    frameThread.join();
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(framesBeforeRelease, 0);
    // Released: the frame runs here again.
    setMainThread();
    windowA->update();
    EXPECT_EQ(frames, 2);
    u->del();
}

TEST_F(WindowShapeTest, AScriptCallsTheMethodsOnItsWindow)
{
    // The script names the methods without an object, so they must resolve to the window it was
    // loaded into. Four methods run in one function, and an effect of each is checked below.
    w->lml("void setup() { wndsize(640, 400); fps(25); title('from script'); enablewndsysmsg(0); }\n");
    w->scriptprc("setup");
    EXPECT_EQ(clientSize(w->getHWnd()).cx, 640);
    EXPECT_EQ(clientSize(w->getHWnd()).cy, 400);
    EXPECT_EQ(w->getPointFps(), 25);
    EXPECT_EQ(windowText(frame), "from script");
    // The frame was created with a system menu, so a clear bit can only come from the script's
    // call.
    EXPECT_EQ(frameStyle() & static_cast<LONG>(WS_SYSMENU), 0);
}

// Fixture for pacing tests on a fake clock, where frame gaps can be compared exactly in
// milliseconds. A unit under the screen records the clock at each of its updates, so frameTimes
// holds one entry for each frame that ran.
class FrameRateTest : public UnitTest
{
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        // The fake clock is installed first and then made the runtime's source; pacing is reset
        // last, so that no time from the real clock stays in it.
        platform_win::UseFakeClock(100000);
        xsetClockSource(platform_win::ClockSource);
        Screen::resetPacing();
        u = unit(screen.get(), "u");
        u->onUpdate = [this](Unit&, unsigned long) { frameTimes.push_back(platform_win::ClockMs()); };
    }
    void TearDown() override
    {
        Screen::resetPacing();
        TreeTest::TearDown();
        // The runtime lets go of the clock source before the platform returns to real time.
        xsetClockSource(nullptr);
        platform_win::UseRealClock();
    }
    void framesOf(size_t n)
    {
        // An update may pass without a frame, so the loop counts recorded frames and not calls.
        // The limit of 10000 calls keeps a stalled clock from hanging the test; the caller then
        // sees too few frames.
        for (int calls = 0; frameTimes.size() < n && calls < 10000; ++calls)
            screen->update();
    }
    static script::CFUNRESULT call(Item* item, const char* name, const script::ARGS& args = script::ARGS())
    {
        return item->script_callfunc(script::idOf(name), args, nullptr);
    }
    static long number(const script::CFUNRESULT& r)
    {
        return r.hasValue() ? r.to_scriptobject()->to_long() : -999;
    }

    Unit* u = nullptr;
    std::vector<uint64_t> frameTimes;
};

TEST_F(FrameRateTest, FpsSetsTheFrameIntervalAndWithoutANumberChangesNothing)
{
    const size_t mark = traceMark();
    EXPECT_EQ(call(screen.get(), "fps", script::ARGS(30)).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(screen->getPointFps(), 30);
    EXPECT_EQ(tracedSince(mark, "script window set FPS"),
              std::vector<std::string>{"script window set FPS 30\n"});
    framesOf(5);
    ASSERT_EQ(frameTimes.size(), 5u);
    // At 30 frames a second the interval is 1000 / 30, cut to 33 whole milliseconds. The first
    // frame has no predecessor, so the comparison starts at 1.
    for (size_t i = 1; i < frameTimes.size(); ++i)
        EXPECT_EQ(frameTimes[i] - frameTimes[i - 1], 33u) << i;

    // Neither no argument nor two arguments change the rate: it stays at 30 and is not set to 10
    // or 20.
    EXPECT_EQ(call(screen.get(), "fps").state(), script::CFUNRESULT::OK);
    script::ARGS two(10L);
    two.add(20L);
    call(screen.get(), "fps", two);
    EXPECT_EQ(screen->getPointFps(), 30);

    // The assignment is the call (its text read as the number).
    script::VREF fifty(new script::StringObject("50"));
    EXPECT_TRUE(screen->script_setvalue(script::idOf("fps"), fifty.get(), "fps", screen.get()));
    EXPECT_EQ(screen->getPointFps(), 50);
}

TEST_F(FrameRateTest, FrameFiguresReadTheLastAndLongestFrameAndTheAverageRate)
{
    // The first frame only sets the starting point. Those after it fall at 25, 50, 75, 100, 170
    // and 190 ms from there.
    windowA->update();
    // Frames of 25 ms, then one of 70 and one of 20 in the same second.
    for (int i = 0; i < 4; ++i)
    {
        platform_win::AdvanceClock(25);
        windowA->update();
    }
    EXPECT_EQ(number(call(windowA.get(), "getupdatedelay")), 25);
    // The script gets the smoothed rate cut to a whole number, so the same cast is applied to the
    // expected value.
    EXPECT_EQ(number(call(windowA.get(), "getfps")), static_cast<long>(windowA->getSmoothFps()));
    platform_win::AdvanceClock(70);
    windowA->update();
    platform_win::AdvanceClock(20);
    windowA->update();
    // The last frame took 20 ms, while the longest, 70, is still remembered after a shorter one
    // has followed.
    EXPECT_EQ(number(call(windowA.get(), "getupdatedelay")), 20);
    EXPECT_EQ(number(call(windowA.get(), "getupdatemaxdelay")), 70);
    // Six frames in 190 ms since the rate mark of the first frame.
    EXPECT_EQ(number(call(windowA.get(), "getfps")), 6 * 1000 / 190);
}
} // namespace
