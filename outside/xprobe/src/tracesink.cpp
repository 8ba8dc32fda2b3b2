#include "tracesink.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "codepage.h"
#include "qfxdiskname.h"
#include "qfxmodule.h"
#include "qfxtrace.h"

namespace
{
// "[2010-02-11 09:05:03.042] " in local time.
std::string timeStamp()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char buf[96];
    std::snprintf(buf, sizeof buf, "[%04d-%02d-%02d %02d:%02d:%02d.%03ld] ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  now.tv_nsec / 1000000);
    return buf;
}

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

void tracesink::write(std::string_view prefix, std::string_view text, bool notice)
{
    if (text.empty())
        return;
    std::lock_guard<std::mutex> hold(m_lock);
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
    if (!codepage::IsTerminalPlain(line))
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
        _qfxTraceStdout(terminal.data(), terminal.size());
    }
    if (m_file)
    {
        std::string stamp = timeStamp();
        std::fwrite(stamp.data(), 1, stamp.size(), m_file);
        std::fwrite(line.data(), 1, line.size(), m_file);
        if (m_flags & FlushEveryLine)
            std::fflush(m_file);
    }

    // A line longer than the whole limit is kept by its tail.
    std::string_view kept = line;
    if (kept.size() > kPrintTextLimit)
        kept.remove_prefix(kept.size() - kPrintTextLimit);
    m_printText.append(kept);
    m_printLengths.push_back(kept.size());
    m_printBytes += kept.size();
    while (m_printBytes > kPrintTextLimit)
    {
        m_printBytes -= m_printLengths.front();
        m_printStart += m_printLengths.front();
        m_printLengths.pop_front();
    }
    if (m_printStart > kPrintTextLimit)
    {
        m_printText.erase(0, m_printStart);
        m_printStart = 0;
    }
    // A rare long line does not keep its storage.
    if (m_terminal.capacity() > kKeptTerminalBytes)
        std::string().swap(m_terminal);
    if (m_line.capacity() > kKeptTerminalBytes)
        std::string().swap(m_line);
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
    std::lock_guard<std::mutex> hold(m_lock);
    if (!openLocked(wanted.empty() ? defaultLogPath() : wanted, false))
        return false;
    m_path = wanted;
    return true;
}

bool tracesink::ensureLog()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_file)
        return true;
    std::string path = m_path.empty() ? defaultLogPath() : m_path;
    return openLocked(path, m_opened.count(path) != 0);
}

void tracesink::closeLog()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_file)
    {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

bool tracesink::logOpen()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_file != nullptr;
}

void tracesink::flush()
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_file)
        std::fflush(m_file);
}

void tracesink::setFlags(int flags)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_flags = flags;
}

int tracesink::flags()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_flags;
}

std::string tracesink::printText()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_printText.substr(m_printStart);
}

void tracesink::clearPrintText()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_printText.clear();
    m_printStart = 0;
    m_printLengths.clear();
    m_printBytes = 0;
}

std::string tracesink::defaultLogPath()
{
    const std::string exe = qfxGetProgramPath();
    if (exe.empty())
        return "xprobe.log"; // no usable program path: the current folder
    return exe + ".xprobe.log";
}
