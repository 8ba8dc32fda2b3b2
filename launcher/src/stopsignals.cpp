// Stop signals turned into a close of the frame window (see stopsignals.h).
#include "stopsignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "winmessage.h"
#include "winprocess.h"
#include "winwindow.h"

namespace gatehouse
{
namespace
{
volatile std::sig_atomic_t g_signal = 0;
int g_pipe[2] = {-1, -1};
// Never destroyed: a program that ends through exit() while the watcher
// runs must not meet a joinable thread's destructor.
std::thread& g_watcher = *new std::thread;
HWND g_frame = nullptr;

// Only async-signal-safe calls: a flag, a write, and for a repeated signal
// the default action.
void onStopSignal(int signal)
{
    if (g_signal != 0)
    {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    g_signal = signal;
    const int saved = errno;
    const char byte = 1;
    if (g_pipe[1] >= 0)
        (void)::write(g_pipe[1], &byte, 1);
    errno = saved;
}

void watch(int readEnd)
{
    char byte = 0;
    for (;;)
    {
        const ssize_t n = ::read(readEnd, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the write end closed: the launcher is ending
        // Whichever part of the program finishes the close (the runtime
        // ends the process when its window goes), it ends with the
        // signal's status.
        platform_win::SetEndingSignal(g_signal);
        if (g_frame && IsWindow(g_frame))
            PostMessageA(g_frame, WM_CLOSE, 0, 0);
    }
}

void setHandler(void (*handler)(int))
{
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
} // namespace

bool WatchStopSignals(HWND frame)
{
    if (g_watcher.joinable())
        return true;
    g_signal = 0;
    g_frame = frame;
    if (::pipe2(g_pipe, O_CLOEXEC) != 0)
    {
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    // The watcher is made with the stop signals blocked, so they are never
    // delivered to the thread that waits for their handler's byte (a
    // sanitizer that defers a signal to the thread's next intercepted call
    // would hold it there for good).
    sigset_t stops, before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    bool started = true;
    try
    {
        g_watcher = std::thread(watch, g_pipe[0]);
    }
    catch (...)
    {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!started)
    {
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    setHandler(onStopSignal);
    return true;
}

void StopWatchingSignals()
{
    if (!g_watcher.joinable())
        return;
    setHandler(SIG_DFL);
    const int writeEnd = g_pipe[1];
    g_pipe[1] = -1;
    ::close(writeEnd);
    g_watcher.join();
    ::close(g_pipe[0]);
    g_pipe[0] = -1;
    g_frame = nullptr;
}

int StopSignal() { return g_signal; }

int StopSignalStatus(int otherwise) { return g_signal != 0 && otherwise == 0 ? 128 + g_signal : otherwise; }
} // namespace gatehouse
