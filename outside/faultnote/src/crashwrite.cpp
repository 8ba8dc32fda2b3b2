// The report written inside the signal handler: only async-signal-safe
// calls, nothing allocated, the folder's disk name prepared at install.
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "faultnote_imp.h"

namespace faultnote
{
// Install fills this with signals blocked in its thread; WriteReport reads it without a lock,
// since a handler must not wait for one.
Prepared g_prepared{};

namespace
{
// write may take only part of the text, so the loop continues from where it stopped. On an error
// the rest is dropped.
void put(int fd, const char* text, size_t n)
{
    while (n > 0)
    {
        ssize_t w = ::write(fd, text, n);
        if (w <= 0)
            return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

void put(int fd, const char* text) { put(fd, text, std::strlen(text)); }

// Decimal or hexadecimal digits of v into out (at least 24 bytes).
const char* digits(unsigned long long v, unsigned base, char* out)
{
    // Digits are filled in from the end, so the result points somewhere inside out and lasts only
    // until out is reused. The longest 64-bit value takes 20 decimal digits.
    char* p = out + 23;
    *p = 0;
    // The body runs once even for 0, which gives "0".
    do
    {
        *--p = "0123456789abcdef"[v % base];
        v /= base;
    } while (v);
    return p;
}

const char* signalName(int signal)
{
    switch (signal)
    {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}
} // namespace

// The first backtrace call may load a library and allocate memory, so Install makes it here,
// before any handler needs it.
void PrepareBacktrace()
{
    void* frames[2];
    backtrace(frames, 2);
}

void WriteReport(int signal, const void* address)
{
    char name[1200];
    char number[24];
    size_t n = std::strlen(g_prepared.crashFolder);
    // An empty folder means nothing was prepared. The 64 spare bytes cover the longest name: 6 for
    // "crash-", 20 + 1 + 20 for the numbers and dash, 5 for ".txt" and its terminator.
    if (n == 0 || n + 64 > sizeof name)
        return;
    std::memcpy(name, g_prepared.crashFolder, n);
    struct timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The second part points into number, so it must be copied before the process id overwrites
    // that buffer.
    const char* parts[] = {"crash-", digits(static_cast<unsigned long long>(now.tv_sec), 10, number)};
    for (const char* part : parts)
    {
        size_t k = std::strlen(part);
        std::memcpy(name + n, part, k);
        n += k;
    }
    name[n++] = '-';
    const char* pid = digits(static_cast<unsigned long long>(getpid()), 10, number);
    std::memcpy(name + n, pid, std::strlen(pid));
    n += std::strlen(pid);
    std::memcpy(name + n, ".txt", 5);

    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    put(fd, g_prepared.head, g_prepared.headLength);
    put(fd, "signal: ");
    put(fd, signalName(signal));
    put(fd, " (");
    put(fd, digits(static_cast<unsigned long long>(signal), 10, number));
    put(fd, ")\naddress: 0x");
    put(fd, digits(reinterpret_cast<unsigned long long>(address), 16, number));
    put(fd, "\nbacktrace:\n");
    void* frames[64];
    const int count = backtrace(frames, 64);
    // Writes straight to the descriptor, where backtrace_symbols would allocate its result.
    backtrace_symbols_fd(frames, count, fd);
    if (g_prepared.dumpType == 2)
    {
        // The map lets raw backtrace addresses be matched to the modules loaded there.
        put(fd, "memory map:\n");
        const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        if (maps >= 0)
        {
            char buffer[4096];
            for (ssize_t r; (r = ::read(maps, buffer, sizeof buffer)) > 0;)
                put(fd, buffer, static_cast<size_t>(r));
            ::close(maps);
        }
    }
    ::fsync(fd);
    ::close(fd);
}
} // namespace faultnote
