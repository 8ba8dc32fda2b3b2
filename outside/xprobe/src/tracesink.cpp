#include "tracesink.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "codepage.h"
#include "qfxdiskname.h"
#include "qfxmodule.h"
#include "qfxformat.h"
#include "qfxformatplain.h"
#include "qfxtrace.h"
#include "qfxtraceinplace.h"

namespace
{
// "[2010-02-11 09:05:03.042] " in local time, into out; answers its
// length. The local time of the last second asked for is kept (under the
// sink's lock), so most lines cost no calendar conversion.
size_t timeStamp(char (&out)[64])
{
    static time_t s_second = -1;
    static char s_prefix[48];
    static size_t s_prefixLength = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec != s_second)
    {
        tm local{};
        localtime_r(&now.tv_sec, &local);
        const int n =
            std::snprintf(s_prefix, sizeof s_prefix, "[%04d-%02d-%02d %02d:%02d:%02d.", local.tm_year + 1900,
                          local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        s_prefixLength = n > 0 ? std::min(static_cast<size_t>(n), sizeof s_prefix - 1) : 0;
        s_second = now.tv_sec;
    }
    std::memcpy(out, s_prefix, s_prefixLength);
    const long millis = now.tv_nsec / 1000000;
    char* p = out + s_prefixLength;
    *p++ = char('0' + millis / 100);
    *p++ = char('0' + millis / 10 % 10);
    *p++ = char('0' + millis % 10);
    *p++ = ']';
    *p++ = ' ';
    return static_cast<size_t>(p - out);
}

// The sink's state is guarded by the trace stream's hold: standard output's
// own lock (re-entrant), or the side buffer that stands in for it while the
// core's writer thread writes the stream out. A line then costs one lock,
// and whole lines stay in order with what other code prints to the trace
// stream. The core tells ThreadSanitizer of the hand-over.
class streamlock
{
public:
    streamlock() : m_held(_qfxTraceStdoutHold()) {}
    ~streamlock() { _qfxTraceStdoutRelease(m_held); }
    streamlock(const streamlock&) = delete;
    streamlock& operator=(const streamlock&) = delete;

private:
    const int m_held;
};

void writeAll(int fd, std::string_view data)
{
    while (!data.empty())
    {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return; // standard error that leads nowhere: the copy is lost
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
}
} // namespace

tracesink::tracesink() = default;

tracesink::~tracesink()
{
    closeLog();
}

bool tracesink::fullTraceAsked()
{
    const char* asked = std::getenv("ORVANE_TRACE");
    return asked && *asked && std::strcmp(asked, "0") != 0;
}

void tracesink::write(std::string_view prefix, std::string_view text, bool notice, bool textPlain)
{
    if (text.empty())
        return;
    streamlock hold;
    writeLocked(prefix, text, notice, textPlain);
}

void tracesink::writeLocked(std::string_view prefix, std::string_view text, bool notice, bool textPlain)
{
    // A line that needs no prefix and has its line feed is written as it
    // stands; others are put together in storage kept between lines.
    std::string_view line = text;
    if (!prefix.empty() || text.back() != '\n')
    {
        m_line.assign(prefix).append(text);
        if (m_line.back() != '\n')
            m_line.push_back('\n');
        line = m_line;
    }

    // Plain ASCII is its own terminal form; others are converted in storage
    // kept between lines.
    std::string_view terminal = line;
    if (!(textPlain && (prefix.empty() || codepage::IsTerminalPlain(prefix))) &&
        !codepage::IsTerminalPlain(line))
    {
        codepage::GbkToTerminal(line, m_terminal);
        terminal = m_terminal;
    }
    if (notice || (m_flags & ToStderr))
        writeAll(STDERR_FILENO, terminal);
    else
    {
        // Through the core's trace stream, in order with the other trace the
        // libraries print (flushed per line unless the trace is buffered).
        _qfxTraceStdoutLocked(terminal.data(), terminal.size());
    }
    keep(line);
}

int tracesink::writeFormatted(std::string_view prefix, const char* fmt, va_list args)
{
    // Most lines fit a buffer on the stack: formatted once, unless longer.
    char line[512];
    int n = 0;
    int plain = 0;
    bool formatted = false;
    if (prefix.empty())
    {
        streamlock hold;
        // A line for the trace stream is formatted straight into the
        // stream's buffer when there is room for any short line. One that is
        // plain, whole and ends its line is committed there as it stands;
        // any other is taken from there to the usual path, or formatted
        // again when it did not fit.
        size_t room = 0;
        char* at = !(m_flags & ToStderr) ? _qfxTraceStdoutRoomLocked(&room) : nullptr;
        if (at && room >= sizeof line)
        {
            va_list first;
            va_copy(first, args);
            n = _qfxVFormatPlainA(at, room, fmt, first, &plain);
            va_end(first);
            if (n > 0 && static_cast<size_t>(n) < room && plain && at[n - 1] == '\n')
            {
                const std::string_view text(at, static_cast<size_t>(n));
                keep(text);
                _qfxTraceStdoutCommitLocked(text.size());
                return n;
            }
            if (n >= 0 && static_cast<size_t>(n) < sizeof line)
            {
                std::memcpy(line, at, static_cast<size_t>(n) + 1);
                formatted = true;
            }
            else if (n >= 0 && static_cast<size_t>(n) < room)
            {
                // Whole but longer than the stack buffer: taken as it is,
                // and out under the same hold.
                const std::string text(at, static_cast<size_t>(n));
                writeLocked(prefix, text, false, plain != 0);
                return n;
            }
        }
    }
    if (!formatted)
    {
        va_list first;
        va_copy(first, args);
        n = _qfxVFormatPlainA(line, sizeof line, fmt, first, &plain);
        va_end(first);
    }
    if (n < 0)
    {
        write("xprobe: malformed format: ", fmt);
        return n;
    }
    if (static_cast<size_t>(n) < sizeof line)
    {
        write(prefix, std::string_view(line, static_cast<size_t>(n)), false, plain != 0);
        return n;
    }
    std::string text(static_cast<size_t>(n) + 1, '\0');
    _qfxVFormatA(text.data(), text.size(), fmt, args);
    text.resize(static_cast<size_t>(n));
    write(prefix, text);
    return n;
}

// The line's copies besides the terminal's: the log file and the print text.
void tracesink::keep(std::string_view line)
{
    if (m_file)
    {
        char stamp[64];
        std::fwrite(stamp, 1, timeStamp(stamp), m_file);
        std::fwrite(line.data(), 1, line.size(), m_file);
        if (m_flags & FlushEveryLine)
            std::fflush(m_file);
    }

    // A line longer than the whole limit is kept by its tail. The oldest
    // lines make room for it; it goes in after the newest, round the ring's
    // end if need be.
    std::string_view kept = line;
    if (kept.size() > kPrintTextLimit)
        kept.remove_prefix(kept.size() - kPrintTextLimit);
    while (m_printCount > 0 && m_printBytes + kept.size() > kPrintTextLimit)
    {
        const size_t first = m_printLengths[m_printHead];
        m_printHead = m_printHead + 1 == m_printLengths.size() ? 0 : m_printHead + 1;
        --m_printCount;
        m_printBytes -= first;
        m_printStart += first;
        if (m_printStart >= kPrintTextLimit)
            m_printStart -= kPrintTextLimit;
    }
    if (m_printText.empty())
        m_printText.resize(kPrintTextLimit);
    size_t at = m_printStart + m_printBytes;
    if (at >= kPrintTextLimit)
        at -= kPrintTextLimit;
    const size_t before = std::min(kept.size(), kPrintTextLimit - at);
    std::memcpy(m_printText.data() + at, kept.data(), before);
    if (before < kept.size())
        std::memcpy(m_printText.data(), kept.data() + before, kept.size() - before);
    pushPrintLength(kept.size());
    m_printBytes += kept.size();
    // A rare long line does not keep its storage.
    if (m_terminal.capacity() > kKeptTerminalBytes)
        std::string().swap(m_terminal);
    if (m_line.capacity() > kKeptTerminalBytes)
        std::string().swap(m_line);
}

// Full: the ring grows, oldest first, and keeps that room.
void tracesink::growPrintLengths()
{
    std::vector<size_t> grown(std::max<size_t>(64, 2 * m_printLengths.size()));
    for (size_t i = 0; i < m_printCount; ++i)
        grown[i] = m_printLengths[(m_printHead + i) % m_printLengths.size()];
    m_printLengths.swap(grown);
    m_printHead = 0;
}

inline void tracesink::pushPrintLength(size_t length)
{
    if (m_printCount == m_printLengths.size())
        growPrintLengths();
    size_t at = m_printHead + m_printCount;
    if (at >= m_printLengths.size())
        at -= m_printLengths.size();
    m_printLengths[at] = length;
    ++m_printCount;
}

bool tracesink::openLocked(const std::string& path, bool append)
{
    FILE* f = qfx::disk::FOpen(path.c_str(), append ? "ab" : "wb");
    if (!f)
    {
        std::string msg = "xprobe: cannot open the log file [" + path + "]: " + std::strerror(errno) + "\n";
        writeAll(STDERR_FILENO, codepage::GbkToUtf8(msg));
        return false;
    }
    if (m_file)
        std::fclose(m_file);
    m_file = f;
    m_opened.insert(path);
    return true;
}

bool tracesink::openLog(const char* path)
{
    std::string wanted = (path && *path) ? path : "";
    streamlock hold;
    if (!openLocked(wanted.empty() ? defaultLogPath() : wanted, false))
        return false;
    m_path = wanted;
    return true;
}

bool tracesink::ensureLog()
{
    streamlock hold;
    if (m_file)
        return true;
    std::string path = m_path.empty() ? defaultLogPath() : m_path;
    return openLocked(path, m_opened.count(path) != 0);
}

void tracesink::closeLog()
{
    streamlock hold;
    if (m_file)
    {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

bool tracesink::logOpen()
{
    streamlock hold;
    return m_file != nullptr;
}

void tracesink::flush()
{
    streamlock hold;
    if (m_file)
        std::fflush(m_file);
}

void tracesink::setFlags(int flags)
{
    streamlock hold;
    m_flags = flags;
}

int tracesink::flags()
{
    streamlock hold;
    return m_flags;
}

std::string tracesink::printText()
{
    streamlock hold;
    std::string text;
    text.reserve(m_printBytes);
    const size_t before = std::min(m_printBytes, kPrintTextLimit - m_printStart);
    text.append(m_printText, m_printStart, before);
    text.append(m_printText, 0, m_printBytes - before);
    return text;
}

void tracesink::clearPrintText()
{
    streamlock hold;
    m_printStart = 0;
    m_printHead = 0;
    m_printCount = 0;
    m_printBytes = 0;
}

std::string tracesink::defaultLogPath()
{
    const std::string exe = qfxGetProgramPath();
    if (exe.empty())
        return "xprobe.log"; // no usable program path: the current folder
    return exe + ".xprobe.log";
}
