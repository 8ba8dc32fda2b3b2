// The process's log file: one object, one re-entrant lock held for a whole
// entry, the stamp cache, and the built-in file beside the program.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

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
};

// Never destroyed: other modules' static destructors may still trace.
LogState* g_state = nullptr;

void CloseAtExit()
{
    LogState* s = g_state;
    std::lock_guard<std::recursive_mutex> guard(s->lock);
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

LogState& State()
{
    static LogState* state = []
    {
        g_state = new LogState;
        std::atexit(CloseAtExit);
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
void OpenDefault(LogState& s)
{
    s.current = &s.builtin;
    const std::string path = DefaultPath(s);
    if (path.empty())
    {
        s.builtin.Close();
        return;
    }
    s.builtin.Open(path.c_str(), VFile::modeCreate | VFile::shareDenyNone | VFile::modeWrite);
    s.builtin.Seek(0, VFile_Base::end);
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
    __qfxLogoFile& log = __qfxLogoFile::Instance();
    LogState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    RefreshStamp(s);
    log.Write(s.stamp, static_cast<unsigned>(s.stampLength));
    if (n > 1 && m[n - 1] == '\n' && m[n - 2] != '\r')
    {
        log.Write(m, static_cast<unsigned>(n - 1));
        log.Write("\r\n", 2);
    }
    else if (n)
    {
        log.Write(m, static_cast<unsigned>(n));
    }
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

int __qfxLogoFile::Flush()
{
    LogState& s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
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
        s.current = file;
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
