#pragma once
// A runtime window on a headless native window whose first 3D object made
// the process's 3D device on the null Direct3D device, with a recording 2D
// engine as its graphics: what the device, view and UI driver tests share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "d3d9layer.h"
#include "flatbind.h"
#include "graphics.h"
#include "ixgraphicsrecord.h"
#include "lm3ddev.h"
#include "lm3drenderview.h"
#include "lm3dstart.h"
#include "screen.h"
#include "webpage.h"
#include "window.h"
#include "winmsgbox.h"
#include "winwindow.h"

namespace lm3dtest
{
struct Box
{
    std::string text, caption;
};

class DeviceWindow : public testing::Test
{
protected:
    // A window of that client size; a stereo setting of the given kind
    // (none for -1) made before the device; the device made unless asked
    // not to.
    void Open(int width = 640, int height = 480, int stereo = -1, float uiEyeDistance = 0,
              bool makeDevice = true)
    {
        D3D9SetBackend(D3D9_BACKEND_NULL);
        D3D9NullReset();
        LoadPluginStrings();
        m_oldHook = platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall& call)
            {
                boxes.push_back(Box{std::string(call.text), std::string(call.caption)});
                return IDOK;
            });
        LM3D_Device::sm_bSkipPresent = 1;
        screen = new Screen();
        Screen::screen = screen.get();
        static const bool registered = []
        {
            WNDCLASSA wc{};
            wc.lpfnWndProc = DefWindowProcA;
            wc.lpszClassName = "lm3dtest_window";
            return RegisterClassA(&wc) != 0;
        }();
        EXPECT_TRUE(registered);
        if (m_frameWidth > 0)
        {
            // The page window of that size inside a top-level frame.
            RECT outer{0, 0, m_frameWidth, m_frameHeight};
            AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
            frameHwnd = CreateWindowExA(0, "lm3dtest_window", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                        outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                                        nullptr, nullptr);
            hwnd = CreateWindowExA(0, "lm3dtest_window", "", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                   frameHwnd, nullptr, nullptr, nullptr);
        }
        else
        {
            RECT frame{0, 0, width, height};
            AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
            hwnd = CreateWindowExA(0, "lm3dtest_window", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                   frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                   nullptr, nullptr);
        }
        setFlatrenderLibrary("lumo3d_no_renderer_here.dll");
        window = new Window();
        window->setParent(screen.get(), nullptr);
        window->init(hwnd, "", 1, 0);
        graphics.setFlatrender(&eng);
        window->setGraph(&graphics);
        if (stereo >= 0)
        {
            surround = new SurroundConfig();
            surround->setParent(window.get(), nullptr);
            surround->OnCreat();
            surround->setType(stereo);
            surround->UiEyeDistance = uiEyeDistance;
        }
        first = new Item();
        first->setParent(window.get(), nullptr);
        if (makeDevice)
            LM3D_Device::INITD3D(first.get());
        device = LM3D_Device::GetLM3DDevice();
        if (LM3D_Device::GetD3DDevice())
            D3D9NullClearLog(LM3D_Device::GetD3DDevice());
    }
    void TearDown() override
    {
        device = nullptr;
        if (window)
        {
            window->setGraph(nullptr);
            for (Item* item : {static_cast<Item*>(first.get()), static_cast<Item*>(surround.get())})
                if (item)
                    item->del();
            if (Item* d = window->getD3D())
                d->del();
            window->del();
        }
        first = nullptr;
        surround = nullptr;
        window = nullptr;
        if (screen)
            screen->del();
        screen = nullptr;
        Screen::screen = nullptr;
        if (hwnd)
            DestroyWindow(hwnd);
        hwnd = nullptr;
        if (frameHwnd)
            DestroyWindow(frameHwnd);
        frameHwnd = nullptr;
        platform_win::SetMessageBoxHook(m_oldHook);
        D3D9NullReset();
    }

    IDirect3DDevice9* d3d() { return LM3D_Device::GetD3DDevice(); }
    const std::vector<D3D9NullCall>& log() { return *D3D9NullLog(d3d()); }
    void ClearLog()
    {
        D3D9NullClearLog(d3d());
        eng.clearLog();
    }
    int Count(D3D9_NULL_CALL kind)
    {
        int n = 0;
        for (const D3D9NullCall& c : log())
            n += c.kind == kind;
        return n;
    }
    // The presentation parameters of the last reset, null without one.
    const D3D9NullCall* LastReset()
    {
        const D3D9NullCall* last = nullptr;
        for (const D3D9NullCall& c : log())
            if (c.kind == D3D9_CALL_RESET)
                last = &c;
        return last;
    }
    // The offsets the frames rendered the 2D layer at, in order.
    std::vector<int> UiOffsets()
    {
        std::vector<int> out;
        for (const GfxCall& c : eng.callsOf("renderToScreen"))
            out.push_back(static_cast<int>(c.i(0)));
        return out;
    }
    void Paint() { window->flip(nullptr); }
    // Before Open: the window Open makes becomes a child window inside a
    // top-level frame of this client size, as the launcher's frame holds
    // the runtime's page window.
    void InFrame(int width, int height)
    {
        m_frameWidth = width;
        m_frameHeight = height;
    }
    void ResizeClient(int width, int height)
    {
        RECT frame{0, 0, width, height};
        AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
        SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER);
    }

    script::VREFT<Screen> screen;
    script::VREFT<Window> window;
    script::VREFT<SurroundConfig> surround;
    script::VREFT<Item> first;
    LM3D_Device* device = nullptr;
    HWND hwnd = nullptr;
    HWND frameHwnd = nullptr; // the frame of InFrame
    ixgraphicsrecord eng;
    Graphics graphics;
    std::vector<Box> boxes;

private:
    platform_win::MessageBoxHook m_oldHook;
    int m_frameWidth = 0, m_frameHeight = 0;
};
} // namespace lm3dtest
