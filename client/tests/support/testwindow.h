#pragma once
// Headless windows for tests that drive the game from a window of their own:
// one window class for the program and a pump of the posted messages.
#include "winmessage.h"
#include "winwindow.h"

namespace testwin
{
// Delivers every message waiting in the thread's queue.
inline void pump()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&m);
}

// The program's test window class, registered on first use.
inline const char* windowClass()
{
    static const bool registered = []
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "ksc_test_window";
        return RegisterClassA(&wc) != 0;
    }();
    (void)registered;
    return "ksc_test_window";
}
} // namespace testwin
