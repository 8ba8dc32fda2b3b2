// The screen's main loop: the process's messages pumped, the top-level
// window moved by the loop's own code while its caption is dragged (so
// frames keep running), and the screen's window procedure.
#include <cstdint>

#include "screen.h"
#include "ixcallbackmgr.h"
#include "ixkeel.h"
#include "qfxtrace.h"
#include "wininput.h"
#include "winmessage.h"
#include "winscreen.h"
#include "wintime.h"
#include "winwindow.h"
#include "xmswnduserdata.h"

namespace
{
// Names the window's user data that holds the previous procedure; mainLoop stores it under this
// name and topWindowProc reads it back.
constexpr char kPrevProcName[] = "LUMO2WNDAGOPRC";
constexpr int kIdle = -2;
constexpr int kDragging = 2;

struct LoopState
{
    // The window of the last non-client press; button release, dragging and the foreground check
    // in mainLoop all work on it.
    HWND remembered = nullptr;
    int drag = kIdle;
    // Cursor position, in screen coordinates, up to which the drag has already been applied.
    POINT anchor{-1, -1};
    POINT pos{};
    RECT savedClip{};
    // Stays 0 until mainLoop runs; topWindowProc reads 0 as "no other thread to ask".
    DWORD mainThread = 0;
};

LoopState& loop()
{
    static LoopState s;
    return s;
}

void restoreClip() { ClipCursor(&loop().savedClip); }

// True when the message is swallowed.
bool topWindowMessage(const MSG& m)
{
    LoopState& s = loop();
    switch (m.message)
    {
    case WM_NCLBUTTONDOWN:
    {
        s.remembered = m.hwnd;
        SetActiveWindow(m.hwnd);
        const int hit = static_cast<int>(m.wParam);
        if (hit == HTCAPTION)
        {
            GetCursorPos(&s.anchor);
            RECT r{};
            GetWindowRect(s.remembered, &r);
            s.pos = POINT{r.left, r.top};
            s.drag = kDragging;
            // Capture keeps the moves coming when the cursor leaves the window, and makes the
            // release arrive as WM_LBUTTONUP, which ends the drag, rather than as WM_NCLBUTTONUP.
            SetCapture(s.remembered);
            clipCursorToWorkArea();
        }
        // Swallowed presses never reach the default procedure, whose own modal move, size and
        // button tracking would hold up the loop. The range covers the sizing borders, so dragging
        // an edge does not resize the window.
        return hit == HTCAPTION || hit == HTSYSMENU || hit == HTMINBUTTON || (hit >= HTLEFT && hit <= HTBORDER) ||
               hit == HTCLOSE;
    }
    // Minimize and close act on release, because the press was swallowed above. WM_CLOSE is sent
    // to the window, so it passes through topWindowProc and the script can still refuse it.
    case WM_NCLBUTTONUP:
    {
        const int hit = static_cast<int>(m.wParam);
        if (hit == HTMINBUTTON)
            ShowWindow(s.remembered, SW_MINIMIZE);
        else if (hit == HTCLOSE)
            SendMessageA(s.remembered, WM_CLOSE, 0, 0);
        return hit == HTMINBUTTON || hit == HTCLOSE;
    }
    case WM_NCRBUTTONDOWN:
        s.remembered = m.hwnd;
        SetActiveWindow(m.hwnd);
        return true;
    case WM_MOUSEMOVE:
        if (s.drag == kDragging)
        {
            POINT now{};
            // The cursor is read in screen coordinates; those in the message are relative to the
            // window, which is itself moving.
            GetCursorPos(&now);
            if (now.x != s.anchor.x || now.y != s.anchor.y)
            {
                // Only the step since the last move is added: with the anchor at (100,100), the
                // cursor at (110,95) and the window at (50,60), the window goes to (60,55) and the
                // anchor to (110,95).
                s.pos.x += now.x - s.anchor.x;
                s.pos.y += now.y - s.anchor.y;
                SetWindowPos(s.remembered, nullptr, s.pos.x, s.pos.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
                s.anchor = now;
            }
        }
        return true;
    case WM_LBUTTONUP:
        ReleaseCapture();
        s.drag = kIdle;
        restoreClip();
        return false;
    default:
        return false;
    }
}

// "OnClose" of the screen: true when the script keeps the window.
bool closeRefused()
{
    Screen* screen = Screen::screen;
    if (!screen)
        return false;
    script::CFUNRESULT r = screen->scriptprc("OnClose");
    // Only a returned value that converts to 0 refuses the close; no value, or any other number,
    // lets it go on.
    return r.hasValue() && r.to_scriptobject()->to_long() == 0;
}
} // namespace

// Limits the cursor to the part of the primary screen beside the taskbar. The earlier clip is
// saved before any early return, so restoreClip has a current rectangle even when no new clip is
// set.
void clipCursorToWorkArea()
{
    GetClipCursor(&loop().savedClip);
    APPBARDATA bar{};
    bar.cbSize = sizeof bar;
    if (SHAppBarMessage(ABM_GETSTATE, &bar) & ABS_AUTOHIDE)
        return;
    SHAppBarMessage(ABM_GETTASKBARPOS, &bar);
    const int w = GetSystemMetrics(SM_CXSCREEN);
    const int h = GetSystemMetrics(SM_CYSCREEN);
    const RECT& t = bar.rc;
    RECT clip{};
    // The bar's edge is told from its rectangle; a bar on the left also touches the top, so its
    // bottom is checked too. On a 1920x1080 screen a bar of {0,1040,1920,1080} fails the first
    // three tests and gives the clip {0,0,1920,1040}.
    if (t.left == 0 && t.top == 0 && t.bottom == h)
        clip = RECT{t.right, 0, w, h};
    else if (t.left == 0 && t.top == 0 && t.right == w)
        clip = RECT{0, t.bottom, w, h};
    else if (t.left > 0)
        clip = RECT{0, 0, t.left, h};
    else if (t.left == 0 && t.top > 0)
        clip = RECT{0, 0, w, t.top};
    else
        return;
    ClipCursor(&clip);
}

LRESULT topWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE)
    {
        // Script runs on the runtime's thread: a top-level window owned by
        // another thread (the launcher's) asks the screen's window.
        bool refused = false;
        Screen* screen = Screen::screen;
        // SendMessageA blocks this thread until the screen's thread has answered from
        // Screen::WndProc. On the main thread, or before the loop has started, the script is asked
        // directly.
        if (screen && screen->getHWnd() && loop().mainThread && GetCurrentThreadId() != loop().mainThread)
            refused = SendMessageA(screen->getHWnd(), Screen::kCloseQuery, 0, 0) == 1;
        else
            refused = closeRefused();
        if (refused)
            return 1;
    }
    else if (message == WM_SYSCOMMAND && ((wParam & 0xFFF0) == SC_KEYMENU || (wParam & 0xFFF0) == SC_MOUSEMENU))
        return 0;
    else if (message == 0x313)
        return 0;
    // A close that was not refused goes on to the previous procedure with the other messages;
    // without a stored one, the message is dropped with 0.
    auto prev = reinterpret_cast<WNDPROC>(xmswnduserdata::getUserData(window, kPrevProcName));
    if (!prev)
        return 0;
    return CallWindowProcA(prev, window, message, wParam, lParam);
}

LRESULT Screen::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Answered ahead of the input method and the base class, since topWindowProc takes exactly 1
    // as a refusal.
    if (message == kCloseQuery)
        return closeRefused() ? 1 : 0;
    if (message == WM_SIZE)
    {
        RECT client{};
        GetClientRect(getHWnd(), &client);
        m_imeGraph->setScreenSize(client.right, client.bottom);
    }
    // The input method sees the message first.
    if (m_imeInfo->filterMessage(window, message, wParam, lParam) ||
        m_imeInfo->processCustom(window, message, wParam, &lParam))
        return 0;
    if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK)
    {
        // The halves are sign-extended, as a captured mouse can be left of or above the client
        // area: 0xFFFB becomes -5, not 65531.
        const int x = static_cast<int16_t>(lParam & 0xFFFF);
        const int y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
        if (m_imeInfo->handleMouse(m_imeGraph.get(), getHWnd(), message, x, y, wParam, lParam))
            return 0;
    }
    return Window::WndProc(window, message, wParam, lParam);
}

void Screen::mainLoop()
{
    LoopState& s = loop();
    // Set before the procedure is replaced, so topWindowProc can already compare threads at its
    // first message.
    s.mainThread = GetCurrentThreadId();
    HWND top = getRootWindow(getHWnd());
    if (top)
    {
        const LONG_PTR prev = SetWindowLongPtrA(top, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&topWindowProc));
        // If the loop runs again on the same window, the old procedure is topWindowProc itself;
        // storing that would make it call itself without end. The 64-bit pointer is kept as two
        // 32-bit halves, low first.
        if (prev != reinterpret_cast<LONG_PTR>(&topWindowProc))
            xmswnduserdata::setUserData(top, kPrevProcName, static_cast<uint32_t>(static_cast<uint64_t>(prev)),
                                        static_cast<uint32_t>(static_cast<uint64_t>(prev) >> 32));
    }
    bool quit = false;
    // Holds a reference for the whole loop, since a handler or script may drop the others while
    // members are still in use here.
    script::VREFT<Screen> keep(this);
    while (isActive() && !quit)
    {
        ixkeel* keel = ixkeel::getInstance();
        if (keel && keel->isStopping())
            break;
        // A drag cannot outlive the window's loss of the foreground: the clip is given back and
        // the state returns to idle.
        if (GetForegroundWindow() != s.remembered)
        {
            if (s.drag == kDragging)
                restoreClip();
            s.drag = kIdle;
        }
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        {
            if (m.message == WM_QUIT)
            {
                // The break leaves only the inner loop; the flag ends the outer one before another
                // frame runs.
                quit = true;
                break;
            }
            if (top && m.hwnd == top && topWindowMessage(m))
                continue;
            if (!TranslateAcceleratorA(m.hwnd, nullptr, &m))
            {
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
        }
        // A message just handled may have destroyed the screen, so this is checked before
        // callbacks and the frame.
        if (isDestroyed() || quit)
            break;
        // Work other threads handed to the main thread (finished downloads,
        // the end of a media) runs here.
        if (ixcallbackmgr* callbacks = ixcallbackmgr::getInstance())
            callbacks->pump();
        // Read again after the callbacks, which may have changed it. update() also paces the loop:
        // when the frame is not yet due it waits for the timer or input and returns without a
        // frame.
        if (Screen::screen)
            Screen::screen->update();
        // The frame's trace reaches its files now, in one write.
        _qfxFlushTrace();
    }
}

void Screen::mainUpdate()
{
    mainLoop();
    timeEndPeriod(1);
    // Comes last: it deletes the current screen, and mainLoop's own reference is already gone, so
    // no member may be touched after it.
    releaseRuntime();
}
