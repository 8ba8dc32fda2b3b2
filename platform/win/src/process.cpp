// Process exit for fatal ends.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "winprocess.h"

namespace
{
// Ends the process with a status that a recorded signal can alter. ExitProcess settles the code,
// offers it to the hook, and only if the hook is absent or declines does it run the flush
// callback, flush stdio and leave.
struct ExitState
{
    std::mutex lock;
    platform_win::ExitProcessHook hook;
    std::atomic<platform_win::ExitFlush> flush{nullptr};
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
    // Settled before the hook runs, so the hook sees the final status.
    code = static_cast<UINT>(platform_win::EndingStatus(static_cast<int>(code)));
    if (hook && hook(code))
        return;
    if (platform_win::ExitFlush flush = state().flush.load())
        flush();
    // _Exit runs no atexit handlers and need not flush streams, so buffered output is written
    // here.
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(code));
}

namespace platform_win
{
namespace
{
std::atomic<int> g_endingSignal{0};
}

void SetEndingSignal(int signal) { g_endingSignal.store(signal); }

int EndingSignal() { return g_endingSignal.load(); }

int EndingStatus(int code)
{
    const int signal = g_endingSignal.load();
    // Only a zero code is replaced: signal 15 turns 0 into 143, while 3 stays 3.
    return code == 0 && signal > 0 ? 128 + signal : code;
}

ExitProcessHook SetExitProcessHook(ExitProcessHook hook)
{
    ExitState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    std::swap(s.hook, hook);
    return hook;
}

ExitFlush SetExitFlush(ExitFlush flush)
{
    return state().flush.exchange(flush);
}
} // namespace platform_win
