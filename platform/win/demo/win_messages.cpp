// win_messages: opens a window on the desktop (a frame with a child region)
// and prints every message its procedures receive, until the window closes.
#include <cstdio>
#include <cstring>

#include "winapi.h"

namespace
{
// Logs window messages from two window classes that share one procedure. main picks the desktop
// back-end, registers the classes, makes the frame and its child, and runs the message loop. proc
// looks up each message's name here, prints one line if there is one, and then handles it. A null
// answer keeps messages outside the table out of the log, so showing another message takes only a
// new case. Destroying the frame posts the quit message that ends the loop.
const char* nameOf(UINT msg)
{
    switch (msg)
    {
    case WM_CREATE:
        return "WM_CREATE";
    case WM_DESTROY:
        return "WM_DESTROY";
    case WM_MOVE:
        return "WM_MOVE";
    case WM_SIZE:
        return "WM_SIZE";
    case WM_ACTIVATE:
        return "WM_ACTIVATE";
    case WM_SETFOCUS:
        return "WM_SETFOCUS";
    case WM_KILLFOCUS:
        return "WM_KILLFOCUS";
    case WM_PAINT:
        return "WM_PAINT";
    case WM_CLOSE:
        return "WM_CLOSE";
    case WM_SHOWWINDOW:
        return "WM_SHOWWINDOW";
    case WM_KEYDOWN:
        return "WM_KEYDOWN";
    case WM_KEYUP:
        return "WM_KEYUP";
    case WM_CHAR:
        return "WM_CHAR";
    case WM_SYSKEYDOWN:
        return "WM_SYSKEYDOWN";
    case WM_SYSKEYUP:
        return "WM_SYSKEYUP";
    case WM_SYSCHAR:
        return "WM_SYSCHAR";
    case WM_SYSCOMMAND:
        return "WM_SYSCOMMAND";
    case WM_MOUSEMOVE:
        return "WM_MOUSEMOVE";
    case WM_LBUTTONDOWN:
        return "WM_LBUTTONDOWN";
    case WM_LBUTTONUP:
        return "WM_LBUTTONUP";
    case WM_LBUTTONDBLCLK:
        return "WM_LBUTTONDBLCLK";
    case WM_RBUTTONDOWN:
        return "WM_RBUTTONDOWN";
    case WM_RBUTTONUP:
        return "WM_RBUTTONUP";
    case WM_MBUTTONDOWN:
        return "WM_MBUTTONDOWN";
    case WM_MBUTTONUP:
        return "WM_MBUTTONUP";
    case WM_MOUSEWHEEL:
        return "WM_MOUSEWHEEL";
    case WM_SETCURSOR:
        return "WM_SETCURSOR";
    case WM_MOUSEACTIVATE:
        return "WM_MOUSEACTIVATE";
    default:
        return nullptr;
    }
}

// Set once from --moves before a window exists; mouse moves would otherwise flood the log.
bool g_moves = false;

LRESULT proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    const char* name = nameOf(msg);
    // WM_SETCURSOR has a name but is not printed even with --moves, as it comes along with mouse
    // movement.
    if (name && (msg != WM_MOUSEMOVE || g_moves) && msg != WM_SETCURSOR)
    {
        char title[64];
        GetClassNameA(hwnd, title, sizeof title);
        std::printf("%-6s %-16s wParam=%#llx lParam=%#llx", title, name,
                    static_cast<unsigned long long>(wParam), static_cast<unsigned long long>(lParam));
        // Only printable ASCII is shown as a character: 0x41 adds 'A', while Return (0x0D) and
        // bytes from 0x7F up show only as numbers.
        if (msg == WM_CHAR && wParam >= 0x20 && wParam < 0x7F)
            std::printf(" '%c'", static_cast<char>(wParam));
        std::printf("\n");
        std::fflush(stdout);
    }
    // The child is destroyed too, but only the window without a parent ends the program.
    if (msg == WM_DESTROY && GetParent(hwnd) == nullptr)
        PostQuitMessage(0);
    if (msg == WM_PAINT)
    {
        // Nothing is drawn, but the pair marks the window as painted; without it WM_PAINT would
        // keep coming.
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}
} // namespace

int main(int argc, char** argv)
{
    g_moves = argc > 1 && std::strcmp(argv[1], "--moves") == 0;
    std::printf("win_messages: back-end %s\n", platform_win::UseDesktopBackend());
    WNDCLASSA frame{};
    // Without this style a second quick click arrives as another WM_LBUTTONDOWN, not as
    // WM_LBUTTONDBLCLK. The child class copies it.
    frame.style = CS_DBLCLKS;
    frame.lpfnWndProc = proc;
    frame.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    frame.lpszClassName = "frame";
    RegisterClassA(&frame);
    WNDCLASSA child = frame;
    child.hCursor = LoadCursorA(nullptr, IDC_HAND);
    child.lpszClassName = "child";
    RegisterClassA(&child);

    RECT r{0, 0, 800, 600};
    // Grows the rectangle by borders and caption so that the client area is 800 x 600. Left and
    // top may turn negative, hence the differences used as size below.
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    HWND top = CreateWindowExA(0, "frame", "消息演示 win_messages", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0,
                               r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    // Centred in the client area: 200 + 400 + 200 = 800 across and 150 + 300 + 150 = 600 down.
    CreateWindowExA(0, "child", "", WS_CHILD | WS_VISIBLE, 200, 150, 400, 300, top, nullptr, nullptr,
                    nullptr);
    ShowWindow(top, SW_SHOWNORMAL);
    // Without a desktop no user could close the window, so the program leaves before the loop.
    if (std::strcmp(platform_win::BackendName(), "sdl") != 0)
    {
        std::printf("win_messages: no desktop (DISPLAY unset or ORVANE_WINDOW=headless); nothing to show\n");
        return 1;
    }
    MSG m;
    // Both WM_QUIT (0) and an error (-1) end the loop.
    while (GetMessageA(&m, nullptr, 0, 0) > 0)
    {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return 0;
}
