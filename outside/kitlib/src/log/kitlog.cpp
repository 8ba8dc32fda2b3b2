// The common log's sink. One table of living log files under one lock, so
// lines from any thread come out whole; the newest living FileLog takes the
// file lines, and when it goes the one before it (if any) takes them again.
#include "kitlog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "ixprobe.h"
#include "qfxdiskname.h"
#include "qfxformat.h"

class KitLogSink
{
public:
    static KitLogSink& instance()
    {
        static KitLogSink* const sink = new KitLogSink; // outlives every static FileLog
        return *sink;
    }

    void write(std::string line)
    {
        if (line.empty() || line.back() != '\n')
            line += '\n';
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_hook)
            m_hook(line);
        // Diagnostics of the libraries (the NPC AI's decision log among
        // them): the trace, never the terminal, which is the players' and
        // designers'.
        ixprobe::getInstance()->trace("%s", line.c_str());
        if (!m_logs.empty())
            if (FILE* f = static_cast<FILE*>(m_logs.back()->m_file))
            {
                std::fwrite(line.data(), 1, line.size(), f);
                std::fflush(f);
            }
    }

    void add(FileLog* log)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_logs.push_back(log);
    }
    void remove(FileLog* log)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::erase(m_logs, log);
    }
    KitLogHook setHook(KitLogHook hook)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::swap(m_hook, hook);
        return hook;
    }

private:
    std::mutex m_lock;
    std::vector<FileLog*> m_logs;
    KitLogHook m_hook;
};

namespace
{
void WriteFormatted(const char* prefix, const char* fmt, va_list args)
{
    std::string line(prefix);
    if (!fmt)
        fmt = "";
    va_list counting;
    va_copy(counting, args);
    const int n = _qfxVFormatA(nullptr, 0, fmt, counting);
    va_end(counting);
    if (n < 0)
    {
        // A malformed format is written as it stands, as the trace does.
        line += fmt;
    }
    else
    {
        const size_t at = line.size();
        line.resize(at + static_cast<size_t>(n));
        _qfxVFormatA(line.data() + at, static_cast<size_t>(n) + 1, fmt, args);
    }
    KitLogSink::instance().write(std::move(line));
}
} // namespace

void Log(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    WriteFormatted("", fmt, args);
    va_end(args);
}

void IfLog(bool cond, const char* fmt, ...)
{
    if (!cond)
        return;
    va_list args;
    va_start(args, fmt);
    WriteFormatted("", fmt, args);
    va_end(args);
}

void FileLogObj::IfLog(bool cond, const char* fmt, ...)
{
    if (!cond)
        return;
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "[%d] ", m_channel);
    va_list args;
    va_start(args, fmt);
    WriteFormatted(prefix, fmt, args);
    va_end(args);
}

FileLog::FileLog(const char* path, int level) : m_path(path ? path : ""), m_level(level)
{
    if (!m_path.empty())
        m_file = qfx::disk::FOpen(m_path.c_str(), "ab");
    KitLogSink::instance().add(this);
}

FileLog::~FileLog()
{
    KitLogSink::instance().remove(this);
    if (m_file)
        std::fclose(static_cast<FILE*>(m_file));
}

KitLogHook SetKitLogHook(KitLogHook hook)
{
    return KitLogSink::instance().setHook(std::move(hook));
}
