// The window's debugging methods: the debug window embedded in the window,
// the debug keys and F2/F3, the item register, the memory probe, the memory
// log, shared blocks, the watch on a method id and the simulated fault.
#include <cinttypes>
#include <cstdint>
#include <string>
#include <vector>

#include "flatbind.h"
#include "itemdiag.h"
#include "ixkeel.h"
#include "ixmalloc.h"
#include "keeping_probe.h"
#include "lumoexports.h"
#include "scripttest.h"
#include "winheadless.h"
#include "winmessage.h"
#include "winwindow.h"
#include "xcallback.h"
#include "xservice.h"

using namespace itemtest;
using scripttest::var;
using xleaftest::TempDir;
using xleaftest::writeFile;

namespace
{
LRESULT plainProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    return DefWindowProcA(h, m, w, l);
}

// Registers a new window class on each call. The counter makes the names differ, since a second
// registration under a name already in use would fail and trip the check.
std::string className()
{
    static int n = 0;
    std::string name = "lumo2dbgmethods" + std::to_string(n++);
    WNDCLASSA wc{};
    wc.lpfnWndProc = plainProc;
    wc.lpszClassName = name.c_str();
    EXPECT_NE(RegisterClassA(&wc), 0);
    return name;
}

class DebugMethods : public TreeTest
{
protected:
    // The window under test is a child of the screen, bound to a native window and to a small
    // script. The script counts its OnDebugWndCreated calls in created, which the tests read to
    // see whether the window called back.
    void SetUp() override
    {
        TreeTest::SetUp();
        setFlatrenderLibrary("lumo2_no_renderer_here.dll");
        top = CreateWindowA(className().c_str(), "top", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                            nullptr, nullptr);
        writeFile(dir / "dbg.gml", "var created = 0;\nvoid OnDebugWndCreated() { created = created + 1; }\n");
        // The handle is static and shared by all windows, so one left by an earlier test would
        // make the window believe it already has its debug window.
        Window::DEBUGWND = nullptr;
        bound = new Window();
        bound->setParent(screen.get(), nullptr);
        bound->init(top, (dir / "dbg.gml").c_str(), 1, 1);
        // Cleared after init, so that entry 0 is the first request made by the test itself.
        keepingprobe::g_debugCalls.clear();
        Window::NOFLIP = false;
    }
    // Most of what these methods switch is static and would carry over into the next test, so the
    // flags, the watch and the item register are set back here before the windows go.
    void TearDown() override
    {
        Window::NOFLIP = false;
        Window::DEBUGKEYS = false;
        Window::SHOWSYSMSG = false;
        Window::DEBUGWND = nullptr;
        keepingprobe::g_debugWindowAnswer = nullptr;
        System::setHascordWatch(-1);
        willShowAllItemInMem(0);
        if (bound && !bound->isDestroyed())
            bound->del();
        bound = nullptr;
        // The debug window goes first because it may have become a child of top, and destroying a
        // parent destroys its children too. IsWindow covers a handle that is null or already gone.
        if (IsWindow(debug))
            DestroyWindow(debug);
        if (IsWindow(top))
            DestroyWindow(top);
        setFlatrenderLibrary(nullptr);
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
    }
    // Calls a method the way a script does, by the id of its name. The state of the result tells a
    // call that ran (OK) from one that failed (ERR).
    script::CFUNRESULT call(const char* name, const script::ARGS& args = script::ARGS())
    {
        return bound->script_callfunc(System::hascord(name, -1), args, nullptr);
    }
    static script::ARGS number(long n)
    {
        script::ARGS a;
        a.add(n);
        return a;
    }
    // Counts the requests for the debug window among the recorded calls and passes over entries of
    // other kinds.
    size_t attaches() const
    {
        size_t n = 0;
        for (const auto& c : keepingprobe::g_debugCalls)
            n += c.kind == "attach" ? 1 : 0;
        return n;
    }

    TempDir dir;
    HWND top = nullptr;
    HWND debug = nullptr;
    Ref<Window> bound;
};
} // namespace

TEST_F(DebugMethods, OnlySystemWndWithoutADebugWindowStopsPaintingAndCallsNoScript)
{
    EXPECT_EQ(call("onlysystemwnd").state(), script::CFUNRESULT::OK);
    EXPECT_EQ(call("onlysystemwnd").state(), script::CFUNRESULT::OK);
    // The second call asks for nothing, although the first one got no window. One attempt is
    // enough to settle it.
    ASSERT_EQ(attaches(), 1u);
    const auto& asked = keepingprobe::g_debugCalls[0];
    // The trailing space belongs to the name. The F2 key asks under another name, "LUMO2".
    EXPECT_EQ(asked.name, "lumo ");
    EXPECT_EQ(asked.window, static_cast<void*>(top));
    EXPECT_EQ(asked.value, 1);
    // Painting stops even though no window was found, while the script's counter stays at 0
    // because there was nothing to announce.
    EXPECT_TRUE(Window::NOFLIP);
    EXPECT_EQ(var(bound.get(), "created"), "0");
}

TEST_F(DebugMethods, OnlySystemWndEmbedsTheDebugWindowAsABorderlessChildFillingTheWindow)
{
    // Starts as a framed popup with a place and size of its own, so that each change of style,
    // position and size made by the embedding can be seen.
    debug = CreateWindowA(className().c_str(), "debug", WS_POPUP | WS_CAPTION | WS_THICKFRAME, 50, 60, 200, 100,
                          nullptr, nullptr, nullptr, nullptr);
    keepingprobe::g_debugWindowAnswer = debug;
    EXPECT_EQ(call("onlysystemwnd").state(), script::CFUNRESULT::OK);
    EXPECT_EQ(Window::DEBUGWND, debug);
    EXPECT_TRUE(Window::NOFLIP);
    RECT client{};
    GetClientRect(top, &client);
    // The native window was made 300 by 200, so the call resizes it to a client area of 640 by
    // 480, and the item takes the same size.
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    EXPECT_EQ(bound->getWidth(), 640);
    EXPECT_EQ(bound->getHeight(), 480);
    EXPECT_EQ(GetParent(debug), top);
    const LONG style = GetWindowLongA(debug, GWL_STYLE);
    EXPECT_NE(style & static_cast<LONG>(WS_CHILD), 0);
    EXPECT_EQ(style & static_cast<LONG>(WS_POPUP), 0);
    // WS_CAPTION consists of two style bits. Comparing the masked value with 0 demands that both
    // are gone.
    EXPECT_EQ(style & static_cast<LONG>(WS_CAPTION), 0);
    EXPECT_EQ(style & static_cast<LONG>(WS_THICKFRAME), 0);
    RECT r{};
    GetWindowRect(debug, &r);
    POINT origin{0, 0};
    // GetWindowRect answers in screen coordinates, so the client origin of top has to be converted
    // before the two can be compared.
    ClientToScreen(top, &origin);
    EXPECT_EQ(r.left, origin.x);
    EXPECT_EQ(r.top, origin.y);
    EXPECT_EQ(r.right - r.left, 640);
    EXPECT_EQ(r.bottom - r.top, 480);
    EXPECT_EQ(var(bound.get(), "created"), "1");

    // Once only: a second call asks for nothing and calls nothing.
    EXPECT_EQ(call("onlysystemwnd").state(), script::CFUNRESULT::OK);
    EXPECT_EQ(attaches(), 1u);
    EXPECT_EQ(var(bound.get(), "created"), "1");
}

TEST_F(DebugMethods, MethodsThatReadAMissingArgumentDoNothing)
{
    // The values are read first and compared afterwards, so the test does not depend on what the
    // defaults are.
    const int watch = System::getHascordWatch();
    const bool keys = Window::DEBUGKEYS;
    for (const char* name : {"OPENDEBUGKEY", "willShowAllItemInMem", "openmemlog", "showhascodestr"})
    {
        SCOPED_TRACE(name);
        // A missing argument ends these methods with ERR before they change or trace anything.
        // That differs from xmallocshare below, which alerts and still returns OK.
        EXPECT_EQ(call(name).state(), script::CFUNRESULT::ERR);
    }
    EXPECT_EQ(System::getHascordWatch(), watch);
    EXPECT_EQ(Window::DEBUGKEYS, keys);
    EXPECT_FALSE(keepingprobe::traced("设置内存分配析构日志"));
}

TEST_F(DebugMethods, TheWatchOnAMethodIdShowsItsNameOnce)
{
    // The id is fetched before the watch is set, so this lookup does not use up the one alert.
    const int id = System::hascord("title", -1);
    EXPECT_EQ(call("showhascodestr", number(id)).state(), script::CFUNRESULT::OK);
    EXPECT_TRUE(keepingprobe::traced("获得hascord=" + std::to_string(id) + "的字符\r\n"));
    boxes.clear();
    System::hascord("title", -1);
    System::hascord("title", -1);
    // Two lookups of the watched name give one box, so the watch ends with its first hit.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "[title] hascord [" + std::to_string(id) + "]");
    EXPECT_EQ(boxes[0].caption, "system message");
}

TEST_F(DebugMethods, OpenDebugKeySwitchesF2AndF3)
{
    debug = CreateWindowA(className().c_str(), "debug", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    keepingprobe::g_debugWindowAnswer = debug;
    // TearDown does not reset this global, so the test keeps the old value and puts it back
    // itself.
    const int allow = g_AllowDebugWnd;
    EXPECT_EQ(call("OPENDEBUGKEY", number(1)).state(), script::CFUNRESULT::OK);
    EXPECT_TRUE(keepingprobe::traced("设置允许调试窗口:1\r\n"));
    EXPECT_TRUE(Window::DEBUGKEYS);
    // SendMessageA returns after the window procedure has run, so the effect of the key can be
    // checked on the next line.
    SendMessageA(top, WM_KEYUP, VK_F3, 0);
    EXPECT_TRUE(Window::SHOWSYSMSG);
    // F2 shows the hidden debug window, then hides the shown one.
    SendMessageA(top, WM_KEYUP, VK_F2, 0);
    // The tests' trace service records the request but does not show the window. The test does
    // that itself, so that the second F2 finds a visible window and asks with 0 instead of 1.
    ShowWindow(debug, SW_SHOW);
    SendMessageA(top, WM_KEYUP, VK_F2, 0);
    ASSERT_EQ(attaches(), 2u);
    EXPECT_EQ(keepingprobe::g_debugCalls[0].name, "LUMO2");
    EXPECT_EQ(keepingprobe::g_debugCalls[0].value, 1);
    EXPECT_EQ(keepingprobe::g_debugCalls[1].value, 0);

    EXPECT_EQ(call("OPENDEBUGKEY", number(0)).state(), script::CFUNRESULT::OK);
    EXPECT_FALSE(Window::DEBUGKEYS);
    SendMessageA(top, WM_KEYUP, VK_F3, 0);
    SendMessageA(top, WM_KEYUP, VK_F2, 0);
    // With the keys off, SHOWSYSMSG stays as the first F3 left it and no third request is
    // recorded.
    EXPECT_TRUE(Window::SHOWSYSMSG);
    EXPECT_EQ(attaches(), 2u);
    g_AllowDebugWnd = allow;
}

TEST_F(DebugMethods, TheItemRegisterListsTheItemsBuiltSinceItWasOn)
{
    // Both items are deleted but still held by a Ref, so both exist in memory when the listing is
    // made. What differs is whether they were built before or after the register was switched on.
    Ref<Probe> before = new Probe("before");
    before->del();
    EXPECT_EQ(call("willShowAllItemInMem", number(1)).state(), script::CFUNRESULT::OK);
    Ref<Probe> after = new Probe("after");
    after->setName("builtafter");
    after->del();
    const std::string listing = static_cast<const char*>(ShowAllItemInMem());
    EXPECT_NE(listing.find("列举内存所有系统对象:"), std::string::npos);
    EXPECT_NE(listing.find("name=builtafter"), std::string::npos) << listing;
    // The earlier item has no name to search for, so it is looked for by address. The pattern has
    // to be spelled the way the listing writes addresses, or the check proves nothing.
    EXPECT_EQ(listing.find(" 0X" + [&] {
        char b[32];
        snprintf(b, sizeof b, "%" PRIxPTR, reinterpret_cast<uintptr_t>(before.get()));
        return std::string(b);
    }()), std::string::npos);
}

TEST_F(DebugMethods, TheMemoryProbeGivesItsBlockBackAndSaysSo)
{
    ixmalloc* heap = ixmalloc::getInstance();
    boxes.clear();
    const size_t blocks = heap->liveBlocks();
    const size_t bytes = heap->liveBytes();
    EXPECT_EQ(call("SHOWMEN").state(), script::CFUNRESULT::OK);
    // The byte count has room for small allocations that outlive the call, but must stay below the
    // old figure plus 0xFFFFFF. The number of blocks may not rise at all.
    EXPECT_LT(heap->liveBytes(), bytes + 0xFFFFFF);
    EXPECT_LE(heap->liveBlocks(), blocks);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("检查内存OK"), std::string::npos);
}

TEST_F(DebugMethods, SharedBlocksNeedOneOrTwoArguments)
{
    ixmalloc* heap = ixmalloc::getInstance();
    boxes.clear();
    const size_t blocks = heap->liveBlocks();
    script::ARGS three;
    three.add(1L);
    three.add(2L);
    three.add(3L);
    // Three arguments and none are both refused with an alert, yet the state is OK. The unchanged
    // block count and the missing trace line show that nothing was allocated.
    EXPECT_EQ(call("xmallocshare", three).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(call("xmallocshare").state(), script::CFUNRESULT::OK);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "err xmallocshare");
    EXPECT_EQ(boxes[0].caption, "system message");
    EXPECT_EQ(heap->liveBlocks(), blocks);
    EXPECT_FALSE(keepingprobe::traced("gml xmalloc share"));
}

TEST_F(DebugMethods, TheSimulatedFaultOnlyAlertsWhileTheDebugKeysAreOff)
{
    boxes.clear();
    Window::DEBUGKEYS = false;
    EXPECT_EQ(call("__asm_int_3").state(), script::CFUNRESULT::OK);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("模拟非法\n"), std::string::npos);
    EXPECT_TRUE(keepingprobe::traced("__asm_int_3: no fault"));
}

TEST_F(DebugMethods, TheSimulatedFaultIsRealWhileTheDebugKeysAreOn)
{
    // The statement runs in a child process, so the flag set there does not reach this one. The
    // empty pattern matches any output: what counts is that the process dies.
    EXPECT_DEATH(
        {
            Window::DEBUGKEYS = true;
            call("__asm_int_3");
        },
        "");
}

namespace
{
// Takes the place of the base services and keeps each control call as text, "code,value,a,b", so
// that a whole sequence can be compared at once.
class ControlKeel : public ixkeel
{
public:
    int isStopping() override { return 0; }
    const char* lookup(const char*) override { return nullptr; }
    int control(int code, int64_t value, int a, int b) override
    {
        calls.push_back(std::to_string(code) + "," + std::to_string(value) + "," + std::to_string(a) + "," +
                        std::to_string(b));
        return 0;
    }
    int notify(int, int) override { return 0; }
    std::vector<std::string> calls;
};
} // namespace

// In a child process: the stand-in base services are published before the
// runtime first looks for them.
[[noreturn]] void memLogChild()
{
    ixcallbackmgr::getInstance();
    // Static, because the published pointer must stay valid for as long as the process may use the
    // service.
    static ControlKeel keel;
    xservice::publish("ixkeel", static_cast<ixkeel*>(&keel), ixkeel::buildDate);
    Ref<Window> w = new Window();
    script::ARGS five;
    five.add(5L);
    script::ARGS zero;
    zero.add(0L);
    w->script_callfunc(System::hascord("openmemlog", -1), five, nullptr);
    w->script_callfunc(System::hascord("openmemlog", -1), zero, nullptr);
    // The value goes through unchanged, 5 as 5 and 0 as 0, whereas the trace speaks of true and
    // false.
    const std::vector<std::string> expected{"3,5,0,0", "3,0,0,0"};
    const bool ok = keel.calls == expected && keepingprobe::traced("设置内存分配析构日志:true\r\n") &&
                    keepingprobe::traced("设置内存分配析构日志:false\r\n");
    w->del();
    // Failed expectations in a child process do not reach the parent, so the outcome is packed
    // into the exit code. _Exit ends the process without running static destructors.
    std::_Exit(ok ? 0 : 1);
}

TEST(DebugMemLog, TheMemoryLogSwitchGoesToTheBaseServices)
{
    // A plain TEST without the fixture, so that no window is built before the child has published
    // its service.
    EXPECT_EXIT(memLogChild(), testing::ExitedWithCode(0), "");
}
