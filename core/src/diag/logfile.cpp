// The process's log file: one object, one re-entrant lock held for a whole
// entry, the stamp cache, the built-in file beside the program, and the
// entries held while output is buffered.
//
// Held entries live in one static block with an atomic length, so the crash
// handler can write them out without the lock: a writer fills the block
// under the lock and publishes the new length last; whoever writes the block
// out claims it first (the writer's thread id), so the crash handler and a
// flushing thread never both write the same bytes.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <string>
#include <unistd.h>

#include "diag/logfile_internal.h"
#include "qfxfile.h"
#include "qfxmodule.h"
#include "qfxtrace.h"
#include "windebug.h"

namespace
{
struct LogState
{
    std::recursive_mutex lock;
    VFile_Base* current = nullptr;
    VFile builtin;
    bool pathSet = false;
    std::string path;
    // The stamp is rebuilt at most once a second.
    int64_t stampTime = 0;
    char stamp[32] = {};
    size_t stampLength = 0;
    bool buffered = false;
};

// Room for the entries held: a busy frame's trace in one write.
constexpr size_t kHeldBytes = 64 * 1024;
char g_held[kHeldBytes];
std::atomic<size_t> g_heldLength{0};
// The thread writing the held block out, 0 when none.
std::atomic<pid_t> g_heldWriter{0};
// The built-in file's descriptor while it is the current file and open,
// else -1: where the crash handler writes the held block.
std::atomic<int> g_crashDescriptor{-1};

// Never destroyed: other modules' static destructors may still trace.
LogState* g_state = nullptr;

void FlushHeldLocked(LogState& s);

void CloseAtExit()
{
    LogState* s = g_state;
    std::lock_guard<std::recursive_mutex> guard(s->lock);
    FlushHeldLocked(*s);
    // Static destructors that trace after this find the file closed, as
    // before: nothing is held for a flush that will not come.
    s->buffered = false;
    g_crashDescriptor.store(-1);
    if (!s->current)
        return;
    try
    {
        s->current->Flush();
        s->current->Close();
    }
    catch (...)
    {
    }
}

// A child of fork has a copy of the held entries; they are the parent's to
// write, so the child forgets them.
void ForgetHeldInChild()
{
    g_heldLength.store(0);
    g_heldWriter.store(0);
}

LogState& State()
{
    static LogState* state = []
    {
        g_state = new LogState;
        std::atexit(CloseAtExit);
        pthread_atfork(nullptr, nullptr, ForgetHeldInChild);
        return g_state;
    }();
    return *state;
}

std::string DefaultPath(LogState& s)
{
    if (s.pathSet)
        return s.path;
    const std::string program = qfxGetProgramPath();
    return program.empty() ? std::string() : program + ".log";
}

// Makes the built-in file current and opens it afresh (created or emptied,
// others may read and write it meanwhile). A failed open leaves it current
// and closed: the log stays silent.
void NoteCurrent(LogState& s)
{
    g_crashDescriptor.store(s.current == &s.builtin ? s.builtin.GetHandle() : -1);
}

void OpenDefault(LogState& s)
{
    FlushHeldLocked(s);
    s.current = &s.builtin;
    g_crashDescriptor.store(-1);
    const std::string path = DefaultPath(s);
    if (path.empty())
    {
        s.builtin.Close();
        return;
    }
    s.builtin.Open(path.c_str(), VFile::modeCreate | VFile::shareDenyNone | VFile::modeWrite);
    s.builtin.Seek(0, VFile_Base::end);
    NoteCurrent(s);
}

// Writes to the current file (the built-in one opened on first use); a
// failing file loses the bytes for itself only.
unsigned WriteLocked(LogState& s, const void* data, unsigned length)
{
    if (!s.current)
        OpenDefault(s);
    if (!s.current)
        return 0;
    try
    {
        return s.current->Write(data, length);
    }
    catch (...)
    {
        return 0;
    }
}

void FlushHeldLocked(LogState& s)
{
    const size_t n = g_heldLength.load(std::memory_order_acquire);
    if (n == 0)
        return;
    pid_t none = 0;
    // Claimed by the crash handler: the process is ending, and the handler
    // writes the block.
    if (!g_heldWriter.compare_exchange_strong(none, gettid()))
        return;
    WriteLocked(s, g_held, static_cast<unsigned>(n));
    g_heldLength.store(0, std::memory_order_relaxed);
    g_heldWriter.store(0);
}

// Adds bytes to the held block, writing it out first when they do not fit;
// more than the whole block is written through.
void HoldLocked(LogState& s, const char* data, size_t n)
{
    size_t held = g_heldLength.load(std::memory_order_relaxed);
    if (held + n > kHeldBytes)
    {
        FlushHeldLocked(s);
        held = g_heldLength.load(std::memory_order_relaxed);
    }
    if (n > kHeldBytes - held)
    {
        WriteLocked(s, data, static_cast<unsigned>(n));
        return;
    }
    std::memcpy(g_held + held, data, n);
    g_heldLength.store(held + n, std::memory_order_release);
}

void RefreshStamp(LogState& s)
{
    const int64_t now = static_cast<int64_t>(time(nullptr));
    if (now == s.stampTime && s.stampLength)
        return;
    s.stampTime = now;
    const time_t t = static_cast<time_t>(now);
    struct tm lt = {};
    localtime_r(&t, &lt);
    const int n = std::snprintf(s.stamp, sizeof s.stamp, "[%.4d-%.2d-%.2d %.2d:%.2d:%.2d]", lt.tm_year + 1900,
                                lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, lt.tm_sec);
    s.stampLength = n > 0 ? static_cast<size_t>(n) : 0;
}

// Message boxes and other debug output of the platform layer reach the log
// as entries of their own.
const bool g_sinkInstalled = []
{
    platform_win::SetDebugOutputSink([](std::string_view gbk)
                                     { qfx::diag::WriteEntry(gbk.data(), gbk.size()); });
    return true;
}();
} // namespace

namespace qfx::diag
{
void WriteEntry(const char* m, size_t n)
{
    __qfxLogoFile::Instance();
    LogState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    RefreshStamp(s);
    // The entry is put together in the held block, so even unbuffered it
    // reaches the file in one write, and a full block is written out before
    // an entry rather than in the middle of one.
    const bool lone = n > 1 && m[n - 1] == '\n' && m[n - 2] != '\r';
    if (g_heldLength.load(std::memory_order_relaxed) + s.stampLength + n + (lone ? 1 : 0) > kHeldBytes)
        FlushHeldLocked(s);
    HoldLocked(s, s.stamp, s.stampLength);
    if (lone)
    {
        HoldLocked(s, m, n - 1);
        HoldLocked(s, "\r\n", 2);
    }
    else if (n)
    {
        HoldLocked(s, m, n);
    }
    if (!s.buffered)
        FlushHeldLocked(s);
}

void SetEntriesBuffered(bool on)
{
    LogState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.buffered = on;
    if (!on)
        FlushHeldLocked(s);
}

void FlushEntries()
{
    LogState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    FlushHeldLocked(s);
}

void FlushEntriesForCrash()
{
    const pid_t self = gettid();
    // A thread caught writing the block out gets a moment to finish it.
    for (int waited = 0; waited < 100; ++waited)
    {
        pid_t none = 0;
        if (g_heldWriter.compare_exchange_strong(none, self))
            break;
        if (none == self)
            break; // this thread faulted while writing it: written again, not lost
        const timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    if (g_heldWriter.load() != self)
        return;
    const size_t n = g_heldLength.load(std::memory_order_acquire);
    const int fd = g_crashDescriptor.load();
    if (fd >= 0)
    {
        const char* p = g_held;
        size_t left = n;
        while (left > 0)
        {
            const ssize_t w = ::write(fd, p, left);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            p += w;
            left -= static_cast<size_t>(w);
        }
        g_heldLength.store(0);
    }
    g_heldWriter.store(0);
}
} // namespace qfx::diag

__qfxLogoFile::__qfxLogoFile() = default;
__qfxLogoFile::~__qfxLogoFile() = default;

__qfxLogoFile& __qfxLogoFile::Instance()
{
    static __qfxLogoFile* log = []
    {
        State();
        return new __qfxLogoFile;
    }();
    return *log;
}

unsigned __qfxLogoFile::Write(const void* data, unsigned length)
{
    LogState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    FlushHeldLocked(s);
    return WriteLocked(s, data, length);
}

int __qfxLogoFile::Flush()
{
    LogState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    FlushHeldLocked(s);
    if (!s.current)
        return 0;
    try
    {
        return s.current->Flush();
    }
    catch (...)
    {
        return 0;
    }
}

void _qfxSetTraceIO(VFile_Base* file)
{
    __qfxLogoFile::Instance();
    LogState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (file)
    {
        // Held entries belong to the file current when they were made.
        FlushHeldLocked(s);
        s.current = file;
        NoteCurrent(s);
    }
    else
        OpenDefault(s);
}

void _qfxSetLogFilePath(const char* path)
{
    LogState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.pathSet = path != nullptr;
    s.path = path ? path : "";
}
