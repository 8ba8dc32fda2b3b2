// Buffered trace output: standard output's buffer and the log's held
// entries, and every point where they are written out (a full buffer, the
// main loop's frame end, the process's normal ends, an abort, a crash).
//
// Standard output keeps its one stdio buffer, so the trace stays in order
// with what other code prints there; buffered, it is a large buffer of ours
// and nothing flushes it per line. The crash path reaches that buffer's
// pending bytes through the C library's stream fields and writes them with
// write(2): no allocation, and no lock waited for.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdio_ext.h>
#include <unistd.h>

#include "diag/logfile_internal.h"
#include "qfxtrace.h"
#include "qfxtraceinplace.h"
#include "winprocess.h"

// The sanitizers' last call before they end the process, when the program
// runs under one.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace
{
std::atomic<bool> g_buffered{false};
// Standard output's buffer while output is buffered: one write carries a
// busy frame's trace. Static, so it outlives every static destructor that
// may still print.
char g_stdoutBuffer[64 * 1024];
// Whether standard output was line-buffered before (a terminal), so that
// turning buffering off gives back that behaviour.
bool g_stdoutWasLineBuffered = false;

struct sigaction g_previousAbort;
std::atomic<bool> g_endsHooked{false};

void writeAll(int fd, const char* p, size_t n)
{
    while (n > 0)
    {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// Standard output's pending bytes, written by hand. The stream's lock is
// tried, not waited for: held by another thread for long, the bytes are left
// to it. Held by this thread (a fault inside a write), the lock is re-entered,
// and the bytes copied so far are written.
void flushStdoutForCrash()
{
#ifdef __GLIBC__
    FILE* out = stdout;
    bool locked = false;
    for (int tries = 0; tries < 100 && !locked; ++tries)
    {
        locked = ftrylockfile(out) == 0;
        if (!locked)
        {
            const timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
    }
    if (!locked)
        return;
    char* base = out->_IO_write_base;
    char* end = out->_IO_write_ptr;
    if (base && end > base)
    {
        writeAll(out->_fileno, base, static_cast<size_t>(end - base));
        out->_IO_write_ptr = base;
    }
    funlockfile(out);
#endif
}

void flushAtEnd()
{
    _qfxFlushTrace();
}

void onAbort(int signal, siginfo_t* info, void* context)
{
    _qfxFlushTraceForCrash();
    const struct sigaction& previous = g_previousAbort;
    if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction)
    {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN)
    {
        previous.sa_handler(signal);
        return;
    }
    // The default action, once this handler returns.
    struct sigaction dfl
    {
    };
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
    raise(signal);
}

// The ends that skip the normal exit's flush get one of their own; an
// abort's handler sits in front of whatever handled it before (the crash
// reporter installed later puts its own in front and flushes too).
void hookEnds()
{
    if (g_endsHooked.exchange(true))
        return;
    std::at_quick_exit(flushAtEnd);
    struct sigaction action
    {
    };
    action.sa_sigaction = onAbort;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, &g_previousAbort);
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(_qfxFlushTraceForCrash);
}

// ExitProcess ends the process without the normal exit's flushes.
const bool g_exitFlushSet = []
{
    platform_win::SetExitFlush(flushAtEnd);
    return true;
}();
} // namespace

void _qfxSetTraceBuffered(int on)
{
    if (on)
        hookEnds();
    std::fflush(stdout);
    const bool was = g_buffered.exchange(on != 0);
    if (on && !was)
    {
        g_stdoutWasLineBuffered = __flbf(stdout) != 0;
        std::setvbuf(stdout, g_stdoutBuffer, _IOFBF, sizeof g_stdoutBuffer);
        // The C library writes the first output after a change of buffer
        // straight through; a seek in place (refused on a pipe, harmlessly)
        // sets the buffer up for the next.
        const int saved = errno;
        std::fseek(stdout, 0, SEEK_CUR);
        errno = saved;
    }
    else if (!on && was)
        std::setvbuf(stdout, g_stdoutBuffer, g_stdoutWasLineBuffered ? _IOLBF : _IOFBF,
                     sizeof g_stdoutBuffer);
    qfx::diag::SetEntriesBuffered(on != 0);
}

int _qfxIsTraceBuffered()
{
    return g_buffered.load(std::memory_order_relaxed) ? 1 : 0;
}

void _qfxFlushTrace()
{
    std::fflush(stdout);
    qfx::diag::FlushEntries();
}

void _qfxFlushTraceForCrash()
{
    flushStdoutForCrash();
    qfx::diag::FlushEntriesForCrash();
}

void _qfxTraceStdout(const char* text, size_t n)
{
    std::fwrite(text, 1, n, stdout);
    if (!g_buffered.load(std::memory_order_relaxed))
        std::fflush(stdout);
}

#ifdef __GLIBC__
namespace
{
constexpr int kLineBuffered = 0x0200; // the C library's stream flag _IO_LINE_BUF

// The room left in standard output's buffer when it is a fully buffered
// byte stream taking bytes (0 otherwise): what can be copied in as the C
// library's own write would copy it.
size_t stdoutRoom(FILE* out)
{
    if (out->_mode < 0 && !(out->_flags & kLineBuffered) && out->_IO_write_end > out->_IO_write_ptr)
        return static_cast<size_t>(out->_IO_write_end - out->_IO_write_ptr);
    return 0;
}
} // namespace
#endif

char* _qfxTraceStdoutRoomLocked(size_t* room)
{
#ifdef __GLIBC__
    FILE* out = stdout;
    const size_t left = stdoutRoom(out);
    if (room)
        *room = left;
    return left > 0 ? out->_IO_write_ptr : nullptr;
#else
    if (room)
        *room = 0;
    return nullptr;
#endif
}

void _qfxTraceStdoutCommitLocked(size_t n)
{
#ifdef __GLIBC__
    FILE* out = stdout;
    if (n > stdoutRoom(out))
        return; // not the place answered: nothing to make part of the stream
    out->_IO_write_ptr += n;
    if (!g_buffered.load(std::memory_order_relaxed))
        fflush_unlocked(out);
#else
    static_cast<void>(n);
#endif
}

void _qfxTraceStdoutLocked(const char* text, size_t n)
{
#ifdef __GLIBC__
    // A line that fits the room left in a fully buffered byte stream is
    // copied in as the C library's own write would copy it, without its
    // calls and checks; anything else (no room, line-buffered, not yet or
    // wide oriented) takes the library's path.
    FILE* out = stdout;
    if (n > 0 && stdoutRoom(out) >= n)
    {
        std::memcpy(out->_IO_write_ptr, text, n);
        out->_IO_write_ptr += n;
        if (!g_buffered.load(std::memory_order_relaxed))
            fflush_unlocked(out);
        return;
    }
#endif
    fwrite_unlocked(text, 1, n, stdout);
    if (!g_buffered.load(std::memory_order_relaxed))
        fflush_unlocked(stdout);
}
