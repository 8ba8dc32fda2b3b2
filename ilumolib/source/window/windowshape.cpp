// The window's script methods that set up and read the native window and
// its frame loop: title, client size, border and system menu, centring,
// minimising and activating, the taskbar and frame sizes, the UI scale, the
// frame-rate target, the frame figures and the window lock.
//
// A method that reads an argument the script did not pass refuses the call
// with the error result and changes nothing.
#include <map>
#include <string>
#include <vector>

#include "ixprobe.h"
#include "screen.h"
#include "scrivomembers.h"
#include "window.h"
#include "winscreen.h"
#include "winwindow.h"
#include "xmswndui.h"

using script::MemberArgs;
using script::MemberEntry;
using script::Ret;

namespace
{
using M = script::Members<Window>;

// Passes a trace line to the probe when getInstance gives one and drops it otherwise, so callers
// need no check of their own. The values go straight into the format, which is why strings are
// handed over with c_str() and not as std::string.
template <class... A> void trace(const char* format, A... values)
{
    if (ixprobe* probe = ixprobe::getInstance())
        probe->trace(format, values...);
}

// The size field a 32-bit caller fills in.
constexpr DWORD kAppBarDataSize = 36;

// Sets one text on two windows, the root above this window's handle and the debug window. Each is
// looked up separately, so a missing one does not keep the other from being titled.
Ret title(Window& w, MemberArgs& a)
{
    // Any count but exactly one, extra arguments included, ends the call with ok and leaves the
    // titles as they were.
    if (a.count() != 1)
        return Ret::ok();
    const std::string text(a.text(0));
    if (HWND root = getRootWindow(w.getHWnd()))
        SetWindowTextA(root, text.c_str());
    if (HWND debug = w.getDebugWindow())
        SetWindowTextA(debug, text.c_str());
    trace("A#设置窗口标题:%s\n", (" " + text).c_str());
    return Ret::ok();
}

// Resizes through setWndSize, which gets the width and height in the order the script passed them.
// A count other than two returns ok without touching the size or the flag.
Ret wndsize(Window& w, MemberArgs& a)
{
    if (a.count() != 2)
        return Ret::ok();
    const int width = static_cast<int>(a.toLong(0));
    const int height = static_cast<int>(a.toLong(1));
    // The flag is up only while setWndSize runs, marking that resize as the program's own. A
    // return added between here and the reset would leave it set for later moves.
    w.setMovedByProgram(true);
    trace("gml chgwndsz：%d %d\r\n", width, height);
    w.setWndSize(width, height, true);
    w.setMovedByProgram(false);
    return Ret::ok();
}

// Applies the frame style to the root window, then has this window redrawn. Without a root only
// the redraw is requested, and the call still returns ok.
Ret wndborder(Window& w, MemberArgs& a)
{
    if (a.count() != 1)
        return Ret::ok();
    const std::string word(a.text(0));
    HWND root = getRootWindow(w.getHWnd());
    if (root)
        setWindowBorder(root, word.c_str());
    // Visibility is tested on this window's own handle, but the show goes to the root. A window
    // that is hidden when the script changes its border therefore stays hidden.
    if (root && IsWindowVisible(w.getHWnd()))
        ShowWindow(root, SW_SHOW);
    w.invalidate();
    return Ret::ok();
}

Ret centerToScreen(Window& w, MemberArgs&)
{
    w.centerToScreen(1);
    return Ret::ok();
}

// Acts on the window's own handle, not on the root that the title, border and style methods look
// up. Without a handle nothing happens and the result is still ok.
Ret minwnd(Window& w, MemberArgs&)
{
    if (HWND h = w.getHWnd())
        ShowWindow(h, SW_MINIMIZE);
    return Ret::ok();
}

Ret setwndactive(Window& w, MemberArgs&)
{
    if (HWND h = w.getHWnd())
    {
        // SWP_NOSIZE and SWP_NOMOVE make the four zeros ignored, so this changes only the stacking
        // order. The next call then asks for the foreground, which raising alone does not do.
        SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
        SetForegroundWindow(h);
    }
    return Ret::ok();
}

Ret isForeground(Window& w, MemberArgs&)
{
    return Ret::integer(w.isRootForeground() ? 1 : 0);
}

// Only ever adds the maximise box; every call updates the window.
Ret setWindowLong(Window& w, MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::err();
    const std::string word(a.text(0));
    const long on = a.toLong(1);
    HWND root = getRootWindow(w.getHWnd());
    // Any word but "max" gives 0, and OR with 0 writes the present style back unchanged. The
    // second argument must be exactly 1: "max" with 0 or 2 leaves the style alone.
    const LONG added = word == "max" ? static_cast<LONG>(WS_MAXIMIZEBOX) : 0;
    if (root && on == 1)
        SetWindowLongA(root, GWL_STYLE, GetWindowLongA(root, GWL_STYLE) | added);
    if (root)
        UpdateWindow(root);
    trace("SetWindowLong %s %d\n", word.c_str(), static_cast<int>(on));
    return Ret::ok();
}

// Records the choice in the window and then puts it into the root's style. Any non-zero number
// counts as on, and without a root only the recorded choice changes.
Ret enableSystemMenu(Window& w, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const int on = static_cast<int>(a.toLong(0));
    w.setSystemMenu(on != 0);
    if (HWND root = getRootWindow(w.getHWnd()))
    {
        const LONG style = GetWindowLongA(root, GWL_STYLE);
        const LONG menu = static_cast<LONG>(WS_SYSMENU);
        // Clearing with the inverted mask or setting with OR touches the system menu bit alone, so
        // the border and the maximise box set by the other methods survive.
        SetWindowLongA(root, GWL_STYLE, on == 0 ? (style & ~menu) : (style | menu));
        UpdateWindow(root);
    }
    trace("enablewndsysmsg=%d\n", on);
    return Ret::ok();
}

// Stores the number in a flag that belongs to the whole program, not to the window the script
// called. Nothing is closed here; the trace reads the flag back after the store.
Ret setWindowExit(Window&, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    Window::SetWillExit(static_cast<int>(a.toLong(0)));
    trace("SetWindowExit :%d\r\n", Window::IsWillExit());
    return Ret::ok();
}

// The item size follows the client size under the new scale.
Ret setUiScall(Window& w, MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::err();
    const float x = static_cast<float>(a.toDouble(0));
    const float y = static_cast<float>(a.toDouble(1));
    // The scale has to be set before setSize below, so that the item is sized with the new factors
    // in force.
    w.setUiScale(x, y);
    RECT r{};
    // Without a handle, or when the client size can't be read, the item keeps its old size while
    // the new scale stays set.
    if (HWND h = w.getHWnd(); h && GetClientRect(h, &r))
        w.setSize(r.right - r.left, r.bottom - r.top);
    trace("setUiScall:%f %f w=%d h=%d\r\n", static_cast<double>(x), static_cast<double>(y), w.getWidth(),
          w.getHeight());
    return Ret::ok();
}

Ret taskBarRect(Window&, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    // Zeroed first, so a query that fills in nothing gives 0 for each of the four sides.
    APPBARDATA data{};
    data.cbSize = kAppBarDataSize;
    SHAppBarMessage(ABM_GETTASKBARPOS, &data);
    // The numbering is left, right, top, bottom, not the order of RECT's own members. For a bar 40
    // pixels high along the bottom of a 1920 by 1080 screen, 0 to 3 give 0, 1920, 1040 and 1080.
    switch (a.toLong(0))
    {
    case 0:
        return Ret::integer(data.rc.left);
    case 1:
        return Ret::integer(data.rc.right);
    case 2:
        return Ret::integer(data.rc.top);
    case 3:
        return Ret::integer(data.rc.bottom);
    default:
        return Ret::integer(-1);
    }
}

Ret autoHideBar(Window&, MemberArgs&)
{
    APPBARDATA data{};
    data.cbSize = kAppBarDataSize;
    const UINT_PTR state = SHAppBarMessage(ABM_GETSTATE, &data);
    // The state is a set of bits, so the auto-hide bit is masked out; comparing the whole value
    // would fail whenever another bit is set too.
    return Ret::integer((state & ABS_AUTOHIDE) ? 1 : 0);
}

// The frame of the screen's top-level window, whatever window is asked.
Ret windowOffSize(Window&, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    // Both rectangles start empty, so with no screen or no root window either axis gives 0.
    RECT outer{};
    RECT client{};
    if (HWND root = Screen::screen ? getRootWindow(Screen::screen->getHWnd()) : nullptr)
    {
        GetWindowRect(root, &outer);
        GetClientRect(root, &client);
    }
    // The outer rectangle is in screen coordinates and the client one starts at 0,0, so only
    // widths and heights can be compared, not edges. An outer width of 816 around a client width
    // of 800 gives 16.
    switch (a.toLong(0))
    {
    case 0:
        return Ret::integer((outer.right - outer.left) - (client.right - client.left));
    case 1:
        return Ret::integer((outer.bottom - outer.top) - (client.bottom - client.top));
    default:
        return Ret::integer(-1);
    }
}

// Sets only the target rate. What getfps returns is the smoothed measured figure, so a script does
// not read this number back from it.
Ret fps(Window& w, MemberArgs& a)
{
    if (a.count() != 1)
        return Ret::ok();
    const int rate = static_cast<int>(a.toLong(0));
    trace("script window set FPS %d\n", rate);
    w.setPointFps(rate);
    return Ret::ok();
}

// The frame takes the same lock: a worker that holds it keeps this window's
// frames from running until it lets go; the main thread re-enters it.
// Each thread counts what it took, so an unlock without its lock (or on
// another thread) is refused instead of releasing a lock it does not hold.
thread_local std::map<const Window*, int> t_heldLocks;

// Waits until the lock is free. Calls nest: two on one thread make the count 2 and need two
// unlocks before another thread can get in.
Ret updateLock(Window& w, MemberArgs&)
{
    w.getWindowLock()->lock();
    // Counted only once the lock is held, so a thread still waiting has no entry. The map is per
    // thread and needs no guard of its own.
    ++t_heldLocks[&w];
    return Ret::ok();
}

Ret updateUnlock(Window& w, MemberArgs&)
{
    // Uses find because operator[] would create a zero entry, and the check below takes the
    // presence of an entry as proof that this thread holds the lock.
    auto held = t_heldLocks.find(&w);
    if (held == t_heldLocks.end())
    {
        trace("updateunlock without updatelock on this thread\n");
        return Ret::err();
    }
    // An entry lives only while its count is at least 1. After two locks the first unlock leaves 1
    // and the second erases the entry, and each releases the lock once.
    if (--held->second == 0)
        t_heldLocks.erase(held);
    w.getWindowLock()->unlock();
    return Ret::ok();
}
} // namespace

// The rows of the shape, display and frame-rate family.
std::vector<MemberEntry> windowShapeRows()
{
    // Ties the names scripts call, in the exact spelling given, to the functions above. The two
    // frame-time rows are small enough to stand inline and give 0 while the window has no state.
    return {
        M::method("fps", fps).doc("(rate) the frames per second the window aims at"),
        M::method("title", title).doc("(text) the window's title"),
        M::method("wndborder", wndborder)
            .doc("(style) the window's frame: \"no\" for none, else a normal frame"),
        M::method("updatelock", updateLock)
            .doc("() holds the window's frames until updateunlock (for scripts on another thread)"),
        M::method("setUiScall", setUiScall).doc("(x, y) scales every page across and down by the factors"),
        M::method("IsForegroundWindow", isForeground)
            .doc("() 1 when the program's window is the one in front, else 0"),
        M::method("updateunlock", updateUnlock)
            .doc("() lets the frames run again after updatelock on the same thread"),
        M::method("minwnd", minwnd).doc("() minimises the window"),
        M::method("getupdatedelay", [](Window& w, MemberArgs&)
                  { return Ret::integer(w.getState() ? static_cast<long>(w.getState()->lastFrame) : 0); })
            .doc("() how long the last frame took, in ms"),
        M::method("getupdatemaxdelay", [](Window& w, MemberArgs&)
                  { return Ret::integer(w.getState() ? static_cast<long>(w.getState()->secondMax) : 0); })
            .doc("() the longest frame of the current second, in ms"),
        M::method("getfps", [](Window& w, MemberArgs&) { return Ret::integer(w.getSmoothFps()); })
            .doc("() the frames per second the window draws, smoothed"),
        M::method("enablewndsysmsg", enableSystemMenu).doc("(on) shows or hides the window's system menu"),
        M::method("SetWindowLong", setWindowLong)
            .doc("(style, on) \"max\" with 1 gives the window a maximise box"),
        M::method("wndsize", wndsize).doc("(width, height) the size of the window's inside in pixels"),
        M::method("centerToScreen", centerToScreen).doc("() centres the program's window on the screen"),
        M::method("SetWindowExit", setWindowExit).doc("(on) marks the program to exit (1) or not (0)"),
        M::method("setwndactive", setwndactive).doc("() brings the window to the front"),
        M::method("GetTaskBarRect", taskBarRect)
            .doc("(side) an edge of the desktop's task bar: 0 left, 1 right, 2 top, 3 bottom"),
        M::method("GetAutoHideBar", autoHideBar).doc("() 1 when the desktop's task bar hides itself, else 0"),
        M::method("GetWindowOffSize", windowOffSize)
            .doc("(axis) how much wider (0) or taller (1) the window's frame is than its inside"),
    };
}
