#pragma once
// Shared pieces of the window-layer tests: a procedure that records every
// message, unique class names, and a fixture that leaves the layer as it
// found it (queue drained, real clock, no hook, default screen, no capture).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "winapi.h"

namespace wintest
{
struct Record
{
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    DWORD thread;
};

class MessageLog
{
public:
    void add(const Record& r)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_records.push_back(r);
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_records.clear();
    }
    // The records whose message is one of those given, in order.
    std::vector<Record> only(std::initializer_list<UINT> messages) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<Record> out;
        for (const Record& r : m_records)
            if (std::find(messages.begin(), messages.end(), r.msg) != messages.end())
                out.push_back(r);
        return out;
    }
    std::vector<Record> all() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_records;
    }

private:
    mutable std::mutex m_lock;
    std::vector<Record> m_records;
};

inline MessageLog& log()
{
    static MessageLog l;
    return l;
}

inline LRESULT recordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    log().add(Record{hwnd, msg, wParam, lParam, GetCurrentThreadId()});
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

inline std::string uniqueName(const char* base)
{
    static std::atomic<int> n{0};
    return std::string(base) + "#" + std::to_string(n.fetch_add(1));
}

// Registers a class under a fresh name and answers the name.
inline std::string registerClass(UINT style = 0, WNDPROC proc = recordingProc, HCURSOR cursor = nullptr)
{
    std::string name = uniqueName("wintest");
    WNDCLASSA wc{};
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name.c_str();
    wc.hCursor = cursor;
    EXPECT_NE(RegisterClassA(&wc), 0);
    return name;
}

// Takes and dispatches every queued message, translating keys.
inline void pump()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

class LayerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        reset();
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        {
        }
        log().clear();
    }

    void TearDown() override
    {
        for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it)
            if (IsWindow(*it))
                DestroyWindow(*it);
        reset();
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        {
        }
    }

    HWND create(const std::string& cls, DWORD style, int x, int y, int w, int h, HWND parent = nullptr,
                DWORD exStyle = 0, const char* title = "", LPVOID param = nullptr)
    {
        HWND hwnd =
            CreateWindowExA(exStyle, cls.c_str(), title, style, x, y, w, h, parent, nullptr, nullptr, param);
        EXPECT_NE(hwnd, nullptr);
        m_windows.push_back(hwnd);
        return hwnd;
    }

private:
    static void reset()
    {
        platform_win::UseRealClock();
        platform_win::SetRunHook({});
        platform_win::SetHeadlessScreen({});
        ReleaseCapture();
        ClipCursor(nullptr);
        SetCursorPos(512, 384);
    }

    std::vector<HWND> m_windows;
};
} // namespace wintest
