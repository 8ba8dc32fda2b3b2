// Call-window-procedure hooks: the chain of the thread, newest first, sees
// sent messages before the window, not posted ones, not its own sends, and
// not another thread's; unhooking ends it.
#include <thread>

#include "wintest.h"

using namespace wintest;

namespace
{
// Two hook procedures and a window procedure append strings to one shared log, so a single
// comparison checks both who saw a message and in what order. The test installs the hooks, sends
// and posts messages numbered from WM_USER up, and compares the log after each stage. The hook
// handles sit in the same global record because each procedure passes its own to CallNextHookEx.
// Stages build on one another: the window and hooks of the first are still in place in the later
// ones.
class Hooks : public LayerTest
{
};

struct Seen
{
    std::vector<std::string> calls;
    HHOOK first = nullptr;
    HHOOK second = nullptr;
    HWND sendFromHook = nullptr;
};
Seen g_seen;

// Logs the hook's own wParam, which is 1 when the current thread sent the message; the message's
// own parameters are in the structure behind lParam.
LRESULT firstHook(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* c = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (c->message < WM_USER) // the layer's own notices
        return CallNextHookEx(g_seen.first, code, wParam, lParam);
    g_seen.calls.push_back("first:" + std::to_string(code) + ":" + std::to_string(wParam) + ":" +
                           std::to_string(c->message));
    return CallNextHookEx(g_seen.first, code, wParam, lParam);
}

LRESULT secondHook(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* c = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (c->message < WM_USER)
        return CallNextHookEx(g_seen.second, code, wParam, lParam);
    // Logged before the nested send and before the next hook runs, so this entry precedes both of
    // theirs.
    g_seen.calls.push_back("second:" + std::to_string(c->message) + ":" + std::to_string(c->wParam));
    // Sent from inside a hook: no hook sees it.
    if (g_seen.sendFromHook)
        SendMessageA(g_seen.sendFromHook, WM_USER + 9, 0, 0);
    return CallNextHookEx(g_seen.second, code, wParam, lParam);
}

LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg >= WM_USER)
        g_seen.calls.push_back("window:" + std::to_string(msg));
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}
} // namespace

TEST_F(Hooks, TheChainSeesSentMessagesNewestFirst)
{
    g_seen = {};
    HWND w = create(registerClass(0, windowProc), 0, 0, 0, 50, 50);
    EXPECT_EQ(SetWindowsHookExA(WH_CALLWNDPROC, nullptr, nullptr, GetCurrentThreadId()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SetWindowsHookExA(2, firstHook, nullptr, GetCurrentThreadId()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HOOK_FILTER);

    g_seen.first = SetWindowsHookExA(WH_CALLWNDPROC, firstHook, nullptr, GetCurrentThreadId());
    // Thread 0 covers every thread, which is why this hook also sees the second thread's window
    // below. Installed last, it heads the chain.
    g_seen.second = SetWindowsHookExA(WH_CALLWNDPROC, secondHook, nullptr, 0);
    ASSERT_NE(g_seen.first, nullptr);
    ASSERT_NE(g_seen.second, nullptr);
    g_seen.sendFromHook = w;
    SendMessageA(w, WM_USER + 1, 7, 0);
    g_seen.sendFromHook = nullptr;
    PostMessageA(w, WM_USER + 2, 0, 0);
    pump();
    // WM_USER is 1024. The nested 1033 reaches the window before the first hook has even seen
    // 1025, and the posted 1026 arrives with no hook entry.
    EXPECT_EQ(g_seen.calls, (std::vector<std::string>{"second:1025:7", "window:1033", "first:0:1:1025",
                                                      "window:1025", "window:1026"}));

    // A window of another thread: that thread's hooks see it, sent by
    // another thread (wParam 0); this thread's own hook does not.
    g_seen.calls.clear();
    std::thread other(
        [&]
        {
            HWND mine = CreateWindowExA(0, registerClass(0, windowProc).c_str(), "", 0, 0, 0, 10, 10, nullptr,
                                        nullptr, nullptr, nullptr);
            SendMessageA(mine, WM_USER + 3, 0, 0);
            DestroyWindow(mine);
        });
    // The log has no lock; joining first is what makes reading it here well ordered.
    other.join();
    EXPECT_EQ(g_seen.calls, (std::vector<std::string>{"second:1027:0", "window:1027"}));

    EXPECT_TRUE(UnhookWindowsHookEx(g_seen.second));
    EXPECT_FALSE(UnhookWindowsHookEx(g_seen.second));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HOOK_HANDLE);
    g_seen.calls.clear();
    SendMessageA(w, WM_USER + 4, 0, 0);
    EXPECT_EQ(g_seen.calls, (std::vector<std::string>{"first:0:1:1028", "window:1028"}));
    EXPECT_TRUE(UnhookWindowsHookEx(g_seen.first));
    g_seen.calls.clear();
    SendMessageA(w, WM_USER + 5, 0, 0);
    EXPECT_EQ(g_seen.calls, (std::vector<std::string>{"window:1029"}));
}
