// The window's geometry through the headless back-end: the client size with
// its refusals and the size kept pending while the window is not shown
// normally, the item size under the UI scale, centring on the screen, the
// normal-show test, and the property writes.
#include <functional>
#include <string>
#include <vector>

#include "flatbind.h"
#include "itemtest.h"
#include "keeping_probe.h"
#include "scriptvalue.h"
#include "staticmethod.h"
#include "winheadless.h"
#include "winmessage.h"
#include "winscreen.h"
#include "winwindow.h"

using namespace itemtest;

namespace
{
// GetClientRect reports the area inside the border and title bar with its origin at 0,0, so the
// differences are the client width and height.
SIZE clientSize(HWND h)
{
    RECT r{};
    GetClientRect(h, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// The traced lines since a mark.
std::vector<std::string> tracedSince(size_t mark)
{
    // The lock is held while the range is copied, since a line traced from another thread could
    // move the vector's storage under the iterators.
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    // The mark is an index into the log. It holds only while nobody clears g_traced between
    // traceMark and this call; after a clear the start would lie past the end.
    return {keepingprobe::g_traced.begin() + static_cast<std::ptrdiff_t>(mark), keepingprobe::g_traced.end()};
}
// The current length of the log serves as the mark: the next line traced lands at exactly that
// index.
size_t traceMark()
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    return keepingprobe::g_traced.size();
}
// Keeps the lines about window sizes in both spellings, "wnd sz" of a refused size and "wndsz" of
// one left pending. Other traces are dropped, so the tests can compare the whole result without
// unrelated lines upsetting it.
std::vector<std::string> sizeTraces(size_t mark)
{
    std::vector<std::string> out;
    for (const std::string& line : tracedSince(mark))
        if (line.find("wnd sz") != std::string::npos || line.find("wndsz") != std::string::npos)
            out.push_back(line);
    return out;
}

// A window that notes the methods its property writes turn into.
class RecordingWindow : public Window
{
    LUMO_SCRIPT_CLASS(RecordingWindow, "RecordingWindow", Window, Window)

public:
    // A listed method is noted and answered with CFUN_OK without reaching Window, so a property
    // write shows up in calls and has no effect on the real window. Every other id runs the real
    // method, which is how the script test can still centre the window.
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        // A name missing here is not recorded: its write would run Window's own method and calls
        // would stay empty.
        for (const char* name : {"title", "wndsize", "fps", "autouiscale", "softinfo", "wndborder"})
            if (id == script::idOf(name))
            {
                std::string call = std::string(name) + "(";
                // The bar keeps arguments apart from commas inside a value: two arguments 800 and
                // 600 give "800|600", while one string would stay "800,600". A null argument is
                // written as "null".
                for (int i = 0; i < args.size(); ++i)
                    call += (i ? "|" : "") + std::string(args[i] ? static_cast<const char*>(args[i]->to_string()) : "null");
                calls.push_back(call + ")");
                return script::CFUN_OK;
            }
        return Window::script_callfunc(id, args, extra);
    }
    std::vector<std::string> calls;
};

class WindowGeometryTest : public TreeTest
{
protected:
    // Builds a top-level frame with a child window inside and binds the tested window to the
    // child. The tests can then tell what happens to the bound native window from what happens to
    // its top-level ancestor.
    void SetUp() override
    {
        TreeTest::SetUp();
        setFlatrenderLibrary("lumo2_no_renderer_here.dll");
        const std::string cls = itemtest::registerTestWindowClass();
        frame = CreateWindowA(cls.c_str(), "frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                              nullptr, nullptr);
        child = CreateWindowA(cls.c_str(), "", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, frame, nullptr, nullptr,
                              nullptr);
        ASSERT_NE(child, nullptr);
        w = new RecordingWindow();
        w->setParent(screen.get(), nullptr);
        w->init(child, "", 1, 1);
        // Messages queued by the creation are dispatched here, so they don't arrive in the middle
        // of a test.
        pump();
    }
    // The order matters: waiting messages are dispatched while the window still exists, the window
    // is deleted and its reference dropped, and only then is the frame destroyed, which takes the
    // child with it. The garbage collection comes after the last reference held here is gone.
    void TearDown() override
    {
        pump();
        if (w.get() && !w->isDestroyed())
            w->del();
        w = nullptr;
        if (IsWindow(frame))
            DestroyWindow(frame);
        setFlatrenderLibrary(nullptr);
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    // Dispatches until this thread's queue is empty. PeekMessageA returns at once when nothing
    // waits, so the loop can't block.
    static void pump()
    {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
    }
    static script::VREF text(const char* s) { return script::VREF(new script::StringObject(s)); }
    // Writes a property the way a script assignment does. The result tells whether the name was
    // taken: a refused system window property still gives true, an unknown name gives false. The
    // value may be null.
    bool assign(const char* name, script::ScriptObject* value)
    {
        return w->script_setvalue(script::idOf(name), value, name, w.get());
    }

    HWND frame = nullptr;
    HWND child = nullptr;
    Ref<RecordingWindow> w;
};

TEST_F(WindowGeometryTest, AClientSizeBelowOneIsTracedAndChangesNothing)
{
    const SIZE before = clientSize(child);
    const SIZE frameBefore = clientSize(frame);
    struct Case
    {
        int width, height;
        const char* trace;
    };
    // One row for each bad side alone and one for both negative; the trace repeats the values as
    // they were passed.
    const Case cases[] = {{0, 600, "set wnd sz err 0 600\n"}, {800, 0, "set wnd sz err 800 0\n"},
                          {-5, -7, "set wnd sz err -5 -7\n"}};
    for (const Case& c : cases)
    {
        const size_t mark = traceMark();
        w->setWndSize(c.width, c.height, true);
        EXPECT_EQ(sizeTraces(mark), std::vector<std::string>{c.trace});
        EXPECT_EQ(clientSize(child).cx, before.cx);
        EXPECT_EQ(clientSize(child).cy, before.cy);
        EXPECT_EQ(clientSize(frame).cx, frameBefore.cx);
        EXPECT_EQ(clientSize(frame).cy, frameBefore.cy);
        // A refused size isn't kept for later either, or it would be applied at the next chance.
        EXPECT_EQ(w->getState()->pendingWidth, 0);
    }
}

TEST_F(WindowGeometryTest, WithoutTheApplyFlagNothingChangesAndNothingIsTraced)
{
    const SIZE before = clientSize(child);
    const size_t mark = traceMark();
    w->setWndSize(800, 600, false);
    EXPECT_TRUE(sizeTraces(mark).empty());
    EXPECT_EQ(clientSize(child).cx, before.cx);
    EXPECT_EQ(clientSize(child).cy, before.cy);
}

TEST_F(WindowGeometryTest, TheClientSizeOfTheWindowAndItsTopLevelAncestorIsSet)
{
    const size_t mark = traceMark();
    // Both sides differ from the child's 400 by 300 and from the frame's size, so the checks below
    // can pass only if both windows were resized.
    w->setWndSize(500, 350, true);
    EXPECT_EQ(clientSize(child).cx, 500);
    EXPECT_EQ(clientSize(child).cy, 350);
    EXPECT_EQ(clientSize(frame).cx, 500);
    EXPECT_EQ(clientSize(frame).cy, 350);
    EXPECT_TRUE(sizeTraces(mark).empty());
    EXPECT_EQ(w->getState()->pendingWidth, 0);
    EXPECT_EQ(w->getState()->pendingHeight, 0);
}

TEST_F(WindowGeometryTest, ASizeSetWhileMinimisedWaitsUntilTheWindowShowsNormally)
{
    // Only the frame is minimised. The bound child has to count as not shown normally because of
    // its ancestor.
    ShowWindow(frame, SW_MINIMIZE);
    pump();
    const size_t mark = traceMark();
    w->setWndSize(300, 200, true);
    EXPECT_EQ(sizeTraces(mark), std::vector<std::string>{"wndsz,no NormalWindowShow\r\n"});
    EXPECT_EQ(w->getState()->pendingWidth, 300);
    EXPECT_EQ(w->getState()->pendingHeight, 200);

    // Still minimised: kept.
    w->applyPendingWndSize();
    EXPECT_EQ(w->getState()->pendingWidth, 300);

    ShowWindow(frame, SW_RESTORE);
    pump();
    // With the child at 111 by 99, finding 300 by 200 afterwards proves that the pending size was
    // applied.
    StaticMethod::SetWndClientSize(child, 111, 99); // the restore brought another size
    w->applyPendingWndSize();
    EXPECT_EQ(clientSize(child).cx, 300);
    EXPECT_EQ(clientSize(child).cy, 200);
    EXPECT_EQ(w->getState()->pendingWidth, 0);
    EXPECT_EQ(w->getState()->pendingHeight, 0);

    // Applied once only.
    StaticMethod::SetWndClientSize(child, 111, 99);
    // The pending size was zeroed when it was applied, so this second call must leave the 111 by
    // 99 alone.
    w->applyPendingWndSize();
    EXPECT_EQ(clientSize(child).cx, 111);
}

TEST_F(WindowGeometryTest, ASizeSetWhileHiddenIsKeptPendingToo)
{
    // Here the child itself is hidden while its frame stays visible.
    ShowWindow(child, SW_HIDE);
    w->setWndSize(320, 240, true);
    EXPECT_EQ(w->getState()->pendingWidth, 320);
    EXPECT_EQ(w->getState()->pendingHeight, 240);
    ShowWindow(child, SW_SHOW);
    w->applyPendingWndSize();
    EXPECT_EQ(w->getState()->pendingWidth, 0);
    EXPECT_EQ(clientSize(child).cx, 320);
}

TEST_F(WindowGeometryTest, TheItemSizeIsTheSizeTimesTheUiScale)
{
    struct Case
    {
        float sx, sy;
        int width, height;
        int itemWidth, itemHeight;
    };
    // The product is cut off, not rounded: 101 * 0.5 = 50.5 gives 50, and 7 * 1.25 = 8.75 gives 8.
    // The row with 1.5 and 0.75 shows that each axis uses its own factor.
    const Case cases[] = {
        {1.0f, 1.0f, 100, 100, 100, 100}, {1.5f, 1.5f, 100, 100, 150, 150}, {0.5f, 0.5f, 101, 99, 50, 49},
        {1.5f, 0.75f, 100, 100, 150, 75}, {1.25f, 1.25f, 3, 7, 3, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.sx) + " " + std::to_string(c.width));
        // Each row scales the size passed to setSize, not the previous result: 100 at 1.5 gives
        // 150 whatever the row before left.
        w->setUiScale(c.sx, c.sy);
        // Through the item's own operation, as the tree calls it.
        Item2D* item = w.get();
        EXPECT_TRUE(item->setSize(c.width, c.height));
        EXPECT_EQ(w->getWidth(), c.itemWidth);
        EXPECT_EQ(w->getHeight(), c.itemHeight);
    }
}

TEST_F(WindowGeometryTest, ProgramPositionsMoveTheTopLevelWindow)
{
    // The window is bound to the child, yet the position goes to the frame, and the item's own x
    // and y take the same values.
    w->setPos(33, 44);
    RECT r{};
    GetWindowRect(frame, &r);
    EXPECT_EQ(r.left, 33);
    EXPECT_EQ(r.top, 44);
    EXPECT_EQ(w->getX(), 33);
    EXPECT_EQ(w->getY(), 44);
    EXPECT_EQ(r.right - r.left, 640); // the size stays
    // A window without a native one only moves as an item.
    windowA->setPos(5, 6);
    EXPECT_EQ(windowA->getX(), 5);
    EXPECT_TRUE(windowA->getState()->movedByProgram);
}

TEST_F(WindowGeometryTest, CentringUsesSignedHalvesOfTheDifference)
{
    // The headless screen is 1024 x 768.
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    struct Case
    {
        int width, height;
        int x, y;
    };
    // Half of screen minus window, cut toward zero: (1024 - 301) / 2 = 361. A window larger than
    // the screen gets a negative position, (1024 - 1100) / 2 = -38, which unsigned arithmetic
    // would turn into a huge number.
    const Case cases[] = {{640, 480, 192, 144}, {301, 201, 361, 283}, {1024, 768, 0, 0}, {1100, 900, -38, -66}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // No row's target is 7,9, so a centring that did nothing would fail in every row.
        MoveWindow(frame, 7, 9, c.width, c.height, TRUE);
        RECT before{};
        GetWindowRect(frame, &before);
        ASSERT_EQ(before.right - before.left, c.width);
        w->centerToScreen(0);
        RECT r{};
        GetWindowRect(frame, &r);
        EXPECT_EQ(r.left, c.x);
        EXPECT_EQ(r.top, c.y);
        EXPECT_EQ(r.right - r.left, c.width);
        EXPECT_EQ(r.bottom - r.top, c.height);
    }
    // Nothing to centre without a native window.
    windowA->centerToScreen(1);
}

TEST_F(WindowGeometryTest, NormalShowTable)
{
    const std::string cls = itemtest::registerTestWindowClass();
    HWND top = CreateWindowA(cls.c_str(), "top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 200, nullptr, nullptr,
                             nullptr, nullptr);
    Ref<Window> topWindow = new Window();
    topWindow->setParent(screen.get(), nullptr);
    topWindow->init(top, "", 1, 1);

    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        Window* window;
        bool normal;
    };
    // Control by another window outweighs the rest: those rows are normal even with the frame
    // minimised or no native window at all. The row that destroys top stands last because nothing
    // creates it again.
    const Case cases[] = {
        {"child shown in a shown frame", [] {}, w.get(), true},
        {"top-level shown", [] {}, topWindow.get(), true},
        {"frame minimised", [&] { ShowWindow(frame, SW_MINIMIZE); }, w.get(), false},
        {"child hidden", [&] { ShowWindow(child, SW_HIDE); }, w.get(), false},
        {"frame hidden", [&] { ShowWindow(frame, SW_HIDE); }, w.get(), false},
        {"top-level minimised", [&] { ShowWindow(top, SW_MINIMIZE); }, topWindow.get(), false},
        {"top-level hidden", [&] { ShowWindow(top, SW_HIDE); }, topWindow.get(), false},
        {"controlled by another, frame minimised",
         [&]
         {
             ShowWindow(frame, SW_MINIMIZE);
             w->enableContrlByOther(1);
         },
         w.get(), true},
        {"no native window", [] {}, windowA.get(), false},
        {"no native window, controlled by another", [&] { windowA->enableContrlByOther(1); }, windowA.get(), true},
        {"native window destroyed", [&] { DestroyWindow(top); }, topWindow.get(), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each row starts from everything shown: SW_RESTORE undoes a minimise and SW_SHOW a hide
        // left by the row before.
        ShowWindow(frame, SW_RESTORE);
        ShowWindow(frame, SW_SHOW);
        ShowWindow(child, SW_SHOW);
        if (IsWindow(top))
        {
            ShowWindow(top, SW_RESTORE);
            ShowWindow(top, SW_SHOW);
        }
        // A flag left at 1 would make the following rows answer true whatever their windows show.
        w->enableContrlByOther(0);
        windowA->enableContrlByOther(0);
        c.arrange();
        EXPECT_EQ(c.window->isNormalWindowShow(), c.normal);
    }
    windowA->enableContrlByOther(0);
    w->enableContrlByOther(0);
    topWindow->del();
}

TEST_F(WindowGeometryTest, SystemWindowPropertiesAreRefusedAsCalls)
{
    script::VREF one(new script::LongObject(1));
    EXPECT_TRUE(assign("onlysystemwnd", one.get()));
    // A null value leaves the parentheses of the suggested call blank, where the other two writes
    // have their value put in.
    EXPECT_TRUE(assign("opensystemwnd", nullptr));
    EXPECT_TRUE(assign("onlysystemwnd", text("a b").get()));
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "onlysystemwnd 语句必须使用函数调用方式，不能直接赋值\n 正确写法 onlysystemwnd(1)");
    EXPECT_EQ(boxes[1].text, "opensystemwnd 语句必须使用函数调用方式，不能直接赋值\n 正确写法 opensystemwnd( )");
    EXPECT_EQ(boxes[2].text, "onlysystemwnd 语句必须使用函数调用方式，不能直接赋值\n 正确写法 onlysystemwnd(a b)");
    EXPECT_TRUE(w->calls.empty());
}

TEST_F(WindowGeometryTest, PropertyWritesRunTheMethodOfTheSameName)
{
    EXPECT_TRUE(assign("title", text("hello").get()));
    // The string is split at the comma, so the method gets two arguments, recorded as 800|600.
    EXPECT_TRUE(assign("wndsize", text("800,600").get()));
    script::VREF thirty(new script::LongObject(30));
    EXPECT_TRUE(assign("fps", thirty.get()));
    EXPECT_TRUE(assign("autouiscale", text("1").get()));
    EXPECT_TRUE(assign("softinfo", text("s").get()));
    EXPECT_TRUE(assign("wndborder", text("no").get()));
    // Comparing the whole list also checks the order and that no write ran its method twice.
    EXPECT_EQ(w->calls, (std::vector<std::string>{"title(hello)", "wndsize(800|600)", "fps(30)", "autouiscale(1)",
                                                  "softinfo(s)", "wndborder(no)"}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(WindowGeometryTest, AScriptAssignmentReachesTheWindow)
{
    // title is a recorded method, while centerToScreen is not in the recorder's list, so the
    // second function really moves the frame.
    w->lml("void setTitle() { title = 'from script'; }\nvoid centre() { centerToScreen = 1; }\n");
    w->scriptprc("setTitle");
    EXPECT_EQ(w->calls, std::vector<std::string>{"title(from script)"});
    // From 0,0 a 640 by 480 frame must go to (1024 - 640) / 2 = 192 and (768 - 480) / 2 = 144.
    MoveWindow(frame, 0, 0, 640, 480, TRUE);
    w->scriptprc("centre");
    RECT r{};
    GetWindowRect(frame, &r);
    EXPECT_EQ(r.left, 192);
    EXPECT_EQ(r.top, 144);
}

TEST_F(WindowGeometryTest, OtherPropertiesGoToTheLayer)
{
    EXPECT_TRUE(assign("size", text("300,200").get()));
    EXPECT_EQ(w->getWidth(), 300);
    EXPECT_EQ(w->getHeight(), 200);
    // A name that nobody knows comes back as false, with no message box needed to tell the caller.
    EXPECT_FALSE(assign("lumo2 no such property", text("1").get()));
    EXPECT_TRUE(w->calls.empty());
}
} // namespace
