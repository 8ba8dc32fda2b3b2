// Buffered trace output: standard output's buffer and the log's held
// entries, and every point where they are written out (a full buffer, the
// main loop's frame end, the process's normal ends, an abort, a crash).
//
// Standard output keeps its one stdio buffer, so the trace stays in order
// with what other code prints there; buffered, it is a large buffer of ours
// and nothing flushes it per line. The crash path reaches that buffer's
// pending bytes through the C library's stream fields and writes them with
// write(2): no allocation, and no lock waited for.
//
// Buffered to a file or pipe, the kernel's write of a busy buffer is taken
// off the tracing threads: once half the buffer is pending, a writer thread
// takes the stream's lock and flushes it as any flush would, so every other
// writer of the stream (printf, fflush, exit, setvbuf) simply waits its turn
// and nothing can overtake the block. The trace lines written meanwhile do
// not wait: they go to a side buffer, under a lock of its own, which the
// writer appends to the stream before it lets the stream go. The side
// buffer takes lines only while it holds less than kSideLimit, so a slow
// disk makes the tracing threads wait instead of memory grow. The ends that
// flush write the side buffer too; the normal exit first stops the writer,
// and a fork waits for it.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <stdio_ext.h>
#include <unistd.h>

// Under ThreadSanitizer, which does not see the C library's stream lock.
#if defined(__SANITIZE_THREAD__)
#define QFX_TELL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QFX_TELL_TSAN 1
#endif
#endif
#ifdef QFX_TELL_TSAN
#include <sanitizer/tsan_interface.h>
#endif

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

// ThreadSanitizer is told of every hand-over of the stream (its lock, or the
// side buffer in its place), as the C library's lock is hidden from it.
#ifdef QFX_TELL_TSAN
char g_streamHandOver = 0;
inline void tellAcquired()
{
    __tsan_acquire(&g_streamHandOver);
}
inline void tellReleased()
{
    __tsan_release(&g_streamHandOver);
}
#else
inline void tellAcquired() {}
inline void tellReleased() {}
#endif

// The stream's lock held by the caller itself (flockfile): ThreadSanitizer
// is told of the hand-over for the call's length.
struct HeldByCaller
{
    HeldByCaller() { tellAcquired(); }
    ~HeldByCaller() { tellReleased(); }
};

// The writer thread's state. Off: no writer (not buffered, standard output
// a terminal, the process ending, or a forked child); Idle: it waits; Asked:
// a tracing thread found half the buffer pending; Writing: it holds the
// stream's lock and the side buffer takes trace lines; Held: a fork is
// under way.
enum WriterState : int
{
    kOff,
    kIdle,
    kAsked,
    kWriting,
    kHeld,
};
std::atomic<int> g_writer{kOff};
std::mutex g_startLock;
bool g_writerStarted = false; // under g_startLock
int g_stateBeforeFork = kOff;
// The writer's flush of the stream has returned in this round: from then on
// only the side buffer's lines are pending (for the crash path).
std::atomic<bool> g_writtenOut{false};
constexpr size_t kHandOff = sizeof g_stdoutBuffer / 2;

// The side buffer: lines traced while the writer holds the stream, appended
// to the stream before it lets go. It takes a new holder only while it holds
// less than kSideLimit; a longer line than the room left gets a larger block
// for that round.
constexpr size_t kSideLimit = 64 * 1024;
char g_sideStatic[2 * kSideLimit];
struct SideBuffer
{
    char* data = g_sideStatic;
    size_t used = 0;
    size_t capacity = sizeof g_sideStatic;
};
SideBuffer g_side;
std::mutex g_sideLock;
// Whether a thread holds the side buffer in place of the stream, and which
// (for a holder that enters again, and for the crash path).
std::atomic<bool> g_sideOpen{false};
std::atomic<pthread_t> g_sideOwner{};
int g_sideDepth = 0;

bool sideReserve(size_t n)
{
    if (g_side.capacity - g_side.used >= n)
        return true;
    const size_t want = std::max(2 * g_side.capacity, g_side.used + n);
    char* bigger = new (std::nothrow) char[want];
    if (!bigger)
        return false;
    std::memcpy(bigger, g_side.data, g_side.used);
    char* const old = g_side.data;
    g_side.data = bigger;
    g_side.capacity = want;
    if (old != g_sideStatic)
        delete[] old;
    return true;
}

void sideAppend(const char* text, size_t n)
{
    if (n > 0 && sideReserve(n))
    {
        std::memcpy(g_side.data + g_side.used, text, n);
        g_side.used += n;
    }
}

// Empties the side buffer into the stream; the writer holds both locks.
void sideIntoStream(FILE* out)
{
    if (g_side.used > 0)
        fwrite_unlocked(g_side.data, 1, g_side.used, out);
    g_side.used = 0;
    if (g_side.data != g_sideStatic)
    {
        delete[] g_side.data;
        g_side.data = g_sideStatic;
        g_side.capacity = sizeof g_sideStatic;
    }
}

// The writer looks for a request every kPollNanoseconds while the trace is
// busy, so that asking costs the tracing thread no wake-up (a system call
// and an interrupt of the writer's processor, about what the write itself
// costs); after kPollsBeforeSleep looks with nothing asked it sleeps, and
// the next request wakes it.
constexpr long kPollNanoseconds = 200 * 1000;
constexpr int kPollsBeforeSleep = 100;
std::atomic<bool> g_writerSleeps{false};
// Set once the writer thread runs its own code: the thread's start (its
// stack, its thread data, a sanitizer's bookkeeping) may hold locks of the
// allocator that a fork made meanwhile would leave held in the child.
std::atomic<bool> g_writerLive{false};

void* writerMain(void*)
{
    g_writerLive.store(true, std::memory_order_release);
    g_writerLive.notify_all();
    int polls = 0;
    for (;;)
    {
        int state = g_writer.load(std::memory_order_acquire);
        if (state != kAsked)
        {
            if (state == kIdle && polls < kPollsBeforeSleep)
            {
                ++polls;
                const timespec pause{0, kPollNanoseconds};
                nanosleep(&pause, nullptr);
                continue;
            }
            // Told before the last look, so that a request made meanwhile
            // either is seen here or wakes the writer.
            g_writerSleeps.store(true, std::memory_order_seq_cst);
            state = g_writer.load(std::memory_order_seq_cst);
            if (state != kAsked)
                g_writer.wait(state, std::memory_order_acquire);
            g_writerSleeps.store(false, std::memory_order_relaxed);
            polls = 0;
            continue;
        }
        polls = 0;
        FILE* const out = stdout;
        // Tried first, not waited for: a waiter would turn the tracing
        // thread's next unlock into a system call.
        bool locked = false;
        for (int tries = 0; !locked && tries < 1000 && g_writer.load(std::memory_order_relaxed) == kAsked; ++tries)
        {
            locked = ftrylockfile(out) == 0;
            if (!locked)
                sched_yield();
        }
        if (!locked)
        {
            if (g_writer.load(std::memory_order_relaxed) != kAsked)
                continue;
            flockfile(out);
        }
        g_writtenOut.store(false, std::memory_order_relaxed);
        int asked = kAsked;
        if (!g_writer.compare_exchange_strong(asked, kWriting, std::memory_order_acq_rel))
        {
            funlockfile(out); // stopped meanwhile: the stream is left as it is
            continue;
        }
        tellAcquired();
        // As any flush: a failed write drops the bytes, as the C library does.
        fflush_unlocked(out);
        g_writtenOut.store(true, std::memory_order_release);
        {
            std::lock_guard<std::mutex> side(g_sideLock);
            sideIntoStream(out);
            g_writer.store(kIdle, std::memory_order_release);
        }
        tellReleased();
        funlockfile(out);
        g_writer.notify_all();
    }
    return nullptr;
}

// Leaves the writer in `to` once it is not writing; answers the state it
// had then.
int stopWriter(int to)
{
    for (;;)
    {
        int state = g_writer.load(std::memory_order_acquire);
        if (state == kWriting)
        {
            g_writer.wait(kWriting, std::memory_order_acquire);
            continue;
        }
        const int was = state;
        if (state == to || g_writer.compare_exchange_weak(state, to, std::memory_order_acq_rel))
            return was;
    }
}

// The buffer's next bytes were last read by the writer thread, on another
// processor: claiming their cache lines for writing a few lines ahead keeps
// each line from waiting for that hand-back (which costs about what the
// kernel's write saved). A hint only: it changes no byte.
inline void claimAhead(FILE* out)
{
#if defined(__GLIBC__) && defined(__x86_64__)
    const char* ahead = out->_IO_write_ptr + 256;
    if (ahead + 128 <= out->_IO_write_end)
    {
        asm volatile("prefetchw (%0)" ::"r"(ahead));
        asm volatile("prefetchw 64(%0)" ::"r"(ahead));
    }
#else
    static_cast<void>(out);
#endif
}

// Asks the writer for the stream when half the buffer is pending; the
// caller holds the stream's lock.
inline void askWriter(FILE* out)
{
    claimAhead(out);
#ifdef __GLIBC__
    if (g_writer.load(std::memory_order_relaxed) == kIdle &&
        static_cast<size_t>(out->_IO_write_ptr - out->_IO_write_base) >= kHandOff)
    {
        int idle = kIdle;
        if (g_writer.compare_exchange_strong(idle, kAsked, std::memory_order_seq_cst) &&
            g_writerSleeps.load(std::memory_order_seq_cst))
            g_writer.notify_all();
    }
#else
    static_cast<void>(out);
#endif
}

void stopAtExit()
{
    stopWriter(kOff);
}

// A fork waits for the writer and keeps it from starting; the child has no
// writer thread, so it writes its own stream as before.
void beforeFork()
{
    const int was = stopWriter(kHeld);
    g_stateBeforeFork = was == kAsked ? kIdle : was;
}

void afterForkParent()
{
    int held = kHeld;
    g_writer.compare_exchange_strong(held, g_stateBeforeFork);
    g_writer.notify_all();
}

void afterForkChild()
{
    g_writerStarted = false;
    g_writerLive.store(false);
    new (&g_startLock) std::mutex;
    new (&g_sideLock) std::mutex;
    g_sideOpen.store(false);
    g_sideDepth = 0;
    g_writer.store(kOff);
}

// Only standard output buffered to a file or pipe gets the writer; a
// terminal stays as it was. Without a thread the tracing threads write.
void startWriter()
{
    if (isatty(STDOUT_FILENO))
        return;
    std::lock_guard<std::mutex> hold(g_startLock);
    if (!g_writerStarted)
    {
        // Signals are the program's threads' to take, not the writer's.
        sigset_t all;
        sigset_t was;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &was);
        pthread_t thread;
        const bool made = pthread_create(&thread, nullptr, writerMain, nullptr) == 0;
        pthread_sigmask(SIG_SETMASK, &was, nullptr);
        if (!made)
            return;
        // Started before buffering is said to be on, so that no fork can
        // come while the thread is still starting.
        g_writerLive.wait(false, std::memory_order_acquire);
        // The thread runs this library's code to the process's end: a
        // library loaded at run time is kept from being unloaded.
        Dl_info self{};
        if (dladdr(reinterpret_cast<void*>(&writerMain), &self) && self.dli_fname)
            dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        pthread_setname_np(thread, "trace-writer");
        pthread_detach(thread);
        static const bool hooked = []
        {
            std::atexit(stopAtExit);
            pthread_atfork(beforeFork, afterForkParent, afterForkChild);
            return true;
        }();
        static_cast<void>(hooked);
        g_writerStarted = true;
    }
    int off = kOff;
    if (g_writer.compare_exchange_strong(off, kIdle))
        g_writer.notify_all();
}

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

void writeSideForCrash(int fd)
{
    const size_t n = g_side.used;
    g_side.used = 0;
    writeAll(fd, g_side.data, n);
}

// Standard output's pending bytes, written by hand. The stream's lock is
// tried, not waited for: held by another thread for long, the bytes are left
// to it. Held by this thread (a fault inside a write), the lock is re-entered,
// and the bytes copied so far are written. Lines in the side buffer follow
// the stream's: a thread caught holding the side buffer writes them once the
// writer's flush is out (the writer cannot finish without that buffer), and
// the writer caught in its flush writes them after the stream's.
void flushStdoutForCrash()
{
#ifdef __GLIBC__
    FILE* out = stdout;
    const pthread_t self = pthread_self();
    bool locked = false;
    for (int tries = 0; tries < 100 && !locked; ++tries)
    {
        locked = ftrylockfile(out) == 0;
        if (locked)
            break;
        if (g_sideOpen.load(std::memory_order_relaxed) &&
            pthread_equal(g_sideOwner.load(std::memory_order_relaxed), self) &&
            g_writtenOut.load(std::memory_order_acquire))
        {
            writeSideForCrash(out->_fileno);
            return;
        }
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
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
    if (g_writer.load(std::memory_order_relaxed) == kWriting)
        writeSideForCrash(out->_fileno);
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
    // The stream as the C library keeps it while its buffer changes.
    stopWriter(kOff);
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
    if (on)
        startWriter();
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
    const int held = _qfxTraceStdoutHold();
    _qfxTraceStdoutLocked(text, n);
    _qfxTraceStdoutRelease(held);
}

int _qfxTraceStdoutHold()
{
    FILE* const out = stdout;
    if (ftrylockfile(out) == 0)
    {
        tellAcquired();
        return 1;
    }
    if (g_writer.load(std::memory_order_acquire) == kWriting)
    {
        const pthread_t self = pthread_self();
        if (g_sideOpen.load(std::memory_order_relaxed) &&
            pthread_equal(g_sideOwner.load(std::memory_order_relaxed), self))
        {
            ++g_sideDepth;
            return 2;
        }
        g_sideLock.lock();
        if (g_writer.load(std::memory_order_acquire) == kWriting && g_side.used < kSideLimit)
        {
            g_sideOwner.store(self, std::memory_order_relaxed);
            g_sideDepth = 1;
            g_sideOpen.store(true, std::memory_order_relaxed);
            tellAcquired();
            return 2;
        }
        g_sideLock.unlock();
    }
    flockfile(out);
    tellAcquired();
    return 1;
}

void _qfxTraceStdoutRelease(int held)
{
    if (held == 2)
    {
        if (--g_sideDepth > 0)
            return;
        tellReleased();
        g_sideOpen.store(false, std::memory_order_relaxed);
        g_sideOwner.store(pthread_t{}, std::memory_order_relaxed);
        g_sideLock.unlock();
        return;
    }
    tellReleased();
    funlockfile(stdout);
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

// The side buffer answers for the stream while this thread holds it (no
// thread holding the stream's lock can see it open: the writer holds that
// lock all the while).
char* _qfxTraceStdoutRoomLocked(size_t* room)
{
    const HeldByCaller held;
    if (g_sideOpen.load(std::memory_order_relaxed))
    {
        if (room)
            *room = g_side.capacity - g_side.used;
        return g_side.data + g_side.used;
    }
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
    const HeldByCaller held;
    if (g_sideOpen.load(std::memory_order_relaxed))
    {
        if (n <= g_side.capacity - g_side.used)
            g_side.used += n;
        return;
    }
#ifdef __GLIBC__
    FILE* out = stdout;
    if (n > stdoutRoom(out))
        return; // not the place answered: nothing to make part of the stream
    out->_IO_write_ptr += n;
    if (!g_buffered.load(std::memory_order_relaxed))
        fflush_unlocked(out);
    else
        askWriter(out);
#else
    static_cast<void>(n);
#endif
}

void _qfxTraceStdoutLocked(const char* text, size_t n)
{
    const HeldByCaller held;
    if (g_sideOpen.load(std::memory_order_relaxed))
    {
        sideAppend(text, n);
        return;
    }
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
        else
            askWriter(out);
        return;
    }
#endif
    fwrite_unlocked(text, 1, n, stdout);
    if (!g_buffered.load(std::memory_order_relaxed))
        fflush_unlocked(stdout);
#ifdef __GLIBC__
    else
        askWriter(stdout);
#endif
}
