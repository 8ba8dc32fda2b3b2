// The trace file: time-stamped lines beside the program, "<program>.record".
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "qfxdiskname.h"
#include "qfxformat.h"
#include "qfxmodule.h"
#include "system.h"
#include "systemtrace.h"

namespace
{
std::atomic<int64_t (*)()> g_traceClock{nullptr};

int64_t traceNow()
{
    if (auto clock = g_traceClock.load())
        return clock();
    return static_cast<int64_t>(std::time(nullptr));
}

// One per process, made by the first line or close. It lives on after the
// exit handler ran, without a file, so a line written later (another exit
// handler, a thread still running) is dropped rather than crashing.
class TraceRecorder
{
public:
    static TraceRecorder& instance()
    {
        static TraceRecorder* recorder = []
        {
            auto* r = new TraceRecorder;
            r->m_name = static_cast<const char*>(System::get_trace_file());
            // The file is opened once per run and emptied: a file left by a
            // run that ended abnormally starts over.
            r->m_file = qfx::disk::FOpen(r->m_name.c_str(), "w");
            std::atexit(&TraceRecorder::atExit);
            return r;
        }();
        return *recorder;
    }

    void write(const char* format, va_list args)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_file)
            return;
        const int64_t now = traceNow();
        if (now != m_stampTime)
        {
            m_stampTime = now;
            const std::time_t t = static_cast<std::time_t>(now);
            std::tm local{};
            localtime_r(&t, &local);
            std::snprintf(m_stamp, sizeof m_stamp, "[%.4d-%.2d-%.2d %.2d:%.2d:%.2d]", local.tm_year + 1900,
                          local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        }
        const std::string text = _qfxVFormatStringA(format, args);
        std::fputs(m_stamp, m_file);
        std::fwrite(text.data(), 1, text.size(), m_file);
        std::fputs("\r\n", m_file);
    }

    void close()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_file)
        {
            std::fclose(m_file);
            m_file = nullptr;
        }
    }

private:
    // A normal exit leaves no trace file behind.
    static void atExit()
    {
        TraceRecorder& r = instance();
        r.close();
        qfx::disk::Remove(r.m_name.c_str());
    }

    std::mutex m_lock;
    std::FILE* m_file = nullptr;
    std::string m_name;
    int64_t m_stampTime = INT64_MIN;
    char m_stamp[64] = "";
};
} // namespace

void lumoSetTraceClock(int64_t (*seconds)()) { g_traceClock.store(seconds); }

void System::trace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vtrace(format, args);
    va_end(args);
}

void System::vtrace(const char* format, va_list args)
{
    TraceRecorder& r = TraceRecorder::instance();
    if (format)
        r.write(format, args);
}

void System::close_trace() { TraceRecorder::instance().close(); }

qfx_singlebyte::XString System::get_trace_file()
{
    const std::string name = qfxGetProgramPath() + ".record";
    return qfx_singlebyte::XString(name.c_str(), static_cast<int>(name.size()));
}

void System::trace_collocate()
{
    trace("--配置信息--");
    trace("  暂时没有  ");
    trace("--配置信息--");
}
