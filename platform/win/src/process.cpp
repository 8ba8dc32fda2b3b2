// Process exit for fatal ends.
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "winprocess.h"

namespace
{
struct ExitState
{
    std::mutex lock;
    platform_win::ExitProcessHook hook;
};

ExitState& state()
{
    static ExitState* s = new ExitState;
    return *s;
}
} // namespace

void ExitProcess(UINT code)
{
    platform_win::ExitProcessHook hook;
    {
        ExitState& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        hook = s.hook;
    }
    if (hook && hook(code))
        return;
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(code));
}

namespace platform_win
{
ExitProcessHook SetExitProcessHook(ExitProcessHook hook)
{
    ExitState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    std::swap(s.hook, hook);
    return hook;
}
} // namespace platform_win
