#pragma once
// A screen bound to a window with the focus, the scripted input method at
// its defaults and the engine as at the start of the process; the window's
// own procedure keeps what reaches it.
#include <string>
#include <vector>

#include "flatbind.h"
#include "graphics.h"
#include "imeengine.h"
#include "ixgraphicsrecord.h"
#include "screen.h"
#include "unititem.h"
#include "winimm.h"
#include "wininput.h"
#include "winmessage.h"
#include "winwindow.h"

namespace imetest
{
inline std::vector<MSG>& reached()
{
    static std::vector<MSG> messages;
    return messages;
}

// What the screen passes on to the window's own procedure.
inline LRESULT recordingProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    reached().push_back(MSG{h, m, w, l, 0, {}});
    return DefWindowProcA(h, m, w, l);
}

// What arrives at the screen's window at all (before the screen sees it).
inline std::vector<MSG>& arrived()
{
    static std::vector<MSG> messages;
    return messages;
}
inline WNDPROC& screenProc()
{
    static WNDPROC proc = nullptr;
    return proc;
}
inline LRESULT arrivalProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    arrived().push_back(MSG{h, m, w, l, 0, {}});
    return CallWindowProcA(screenProc(), h, m, w, l);
}

class ImeTest : public itemtest::UnitTest
{
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        setFlatrenderLibrary("lumo2_no_renderer_here.dll");
        Screen::resetPacing();
        platform_win::ImeReset();
        ImeEngine::resetState();
        IME_ScreenInfo::FLAGS = 3;
        reached().clear();
        arrived().clear();
        WNDCLASSA wc{};
        wc.lpfnWndProc = recordingProc;
        wc.lpszClassName = "lumo2imetest";
        RegisterClassA(&wc); // a second registration fails; the class stands
        top = CreateWindowA("lumo2imetest", "top", WS_OVERLAPPEDWINDOW, 0, 0, 900, 700, nullptr, nullptr,
                            nullptr, nullptr);
        screenWnd = CreateWindowA("lumo2imetest", "", WS_CHILD | WS_VISIBLE, 0, 0, 800, 600, top, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(screenWnd, nullptr);
        screen->init(screenWnd, "", 1, 1);
        screenProc() = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(screenWnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&arrivalProc)));
        SetFocus(screenWnd);
        g.setFlatrender(&rec);
    }
    void TearDown() override
    {
        if (IsWindow(top))
            DestroyWindow(top);
        ImeEngine::resetState();
        IME_ScreenInfo::FLAGS = 3;
        platform_win::ImeReset();
        Screen::screen = nullptr;
        Screen::resetPacing();
        UnitTest::TearDown();
        setFlatrenderLibrary(nullptr);
    }

    // The first frame's start, then custom draw when asked.
    void start(bool customDraw)
    {
        screen->Ime_Init();
        if (customDraw)
            screen->Ime_CustomDraw(1);
    }
    // An 8 x 16 font for the bridge, so a character is 8 pixels wide and a
    // double-byte one 16.
    void cellFont() { screen->Ime_SetFont(8, 16, 400, 0, 0, "SimSun", 0, 0xFF000000, 0); }

    std::vector<MSG> reachedOf(UINT message) const
    {
        std::vector<MSG> out;
        for (const MSG& m : reached())
            if (m.message == message)
                out.push_back(m);
        return out;
    }
    // Delivers what was posted to the thread's windows.
    static void pump()
    {
        MSG m;
        for (int i = 0; i < 1000 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i)
            DispatchMessageA(&m);
    }
    // The characters that came to the screen's window, byte by byte.
    std::string charsArrived() const
    {
        std::string out;
        for (const MSG& m : arrived())
            if (m.message == WM_CHAR)
                out += static_cast<char>(m.wParam & 0xFF);
        return out;
    }
    // Text as the layout's code page has it (through UTF-16 from GBK).
    static std::string inCodePage(const std::string& gbk, UINT codePage)
    {
        char16_t wide[256] = {};
        int n = MultiByteToWideChar(936, 0, gbk.c_str(), static_cast<int>(gbk.size()), wide, 256);
        char out[512] = {};
        int m = WideCharToMultiByte(codePage, 0, wide, n, out, sizeof out, nullptr, nullptr);
        return std::string(out, static_cast<size_t>(m));
    }

    HWND top = nullptr;
    HWND screenWnd = nullptr;
    ixgraphicsrecord rec;
    Graphics g;
};
} // namespace imetest
