// Call-window-procedure hooks: one process-wide list, newest last; a thread's
// chain is its own hooks and those of every thread, newest first.
#include <atomic>
#include <mutex>
#include <vector>

#include "winhooks.h"
#include "winstate.h"

namespace
{
struct HookRec
{
    uintptr_t id;
    HOOKPROC proc;
    DWORD thread; // 0: every thread
};

std::mutex g_lock;
std::vector<HookRec> g_hooks;
uintptr_t g_nextId = 1;
// Lets a send skip the lock while no hook exists.
std::atomic<int> g_count{0};
thread_local bool t_inHook = false;

HHOOK handleOf(uintptr_t id)
{
    return reinterpret_cast<HHOOK>(id);
}

// The procedure of the first hook of the calling thread's chain that comes
// after the given one (after none: the first of the chain); null at the end.
HOOKPROC nextInChain(uintptr_t after)
{
    const DWORD me = GetCurrentThreadId();
    std::lock_guard<std::mutex> guard(g_lock);
    bool passed = after == 0;
    for (auto it = g_hooks.rbegin(); it != g_hooks.rend(); ++it)
    {
        if (it->thread != 0 && it->thread != me)
            continue;
        if (passed)
            return it->proc;
        if (it->id == after)
            passed = true;
    }
    return nullptr;
}

} // namespace

namespace platform_win::detail
{
void runCallWndProcHooks(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool sentByThisThread)
{
    if (g_count.load(std::memory_order_acquire) == 0 || t_inHook)
        return;
    HOOKPROC first = nextInChain(0);
    if (!first)
        return;
    CWPSTRUCT call{lParam, wParam, msg, hwnd};
    t_inHook = true;
    first(HC_ACTION, sentByThisThread ? 1 : 0, reinterpret_cast<LPARAM>(&call));
    t_inHook = false;
}
} // namespace platform_win::detail

HHOOK SetWindowsHookExA(int kind, HOOKPROC proc, HINSTANCE, DWORD threadId)
{
    if (kind != WH_CALLWNDPROC)
    {
        SetLastError(ERROR_INVALID_HOOK_FILTER);
        return nullptr;
    }
    if (!proc)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    const uintptr_t id = g_nextId++;
    g_hooks.push_back(HookRec{id, proc, threadId});
    g_count.fetch_add(1, std::memory_order_release);
    return handleOf(id);
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam)
{
    const uintptr_t id = reinterpret_cast<uintptr_t>(hook);
    if (id == 0)
        return 0;
    HOOKPROC next = nextInChain(id);
    return next ? next(code, wParam, lParam) : 0;
}

BOOL UnhookWindowsHookEx(HHOOK hook)
{
    const uintptr_t id = reinterpret_cast<uintptr_t>(hook);
    std::lock_guard<std::mutex> guard(g_lock);
    for (auto it = g_hooks.begin(); it != g_hooks.end(); ++it)
        if (it->id == id)
        {
            g_hooks.erase(it);
            g_count.fetch_sub(1, std::memory_order_release);
            return TRUE;
        }
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
}
