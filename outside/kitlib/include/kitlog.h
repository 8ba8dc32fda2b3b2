#pragma once
// The common log: one process-wide sink for every library's diagnostics.
//
// Every line goes to the trace service's trace (ixprobe::trace: the trace
// file, never the terminal) and, while a FileLog exists, also to that log's
// file, appended as the GBK bytes it was written with. A line that does not
// end in a line break gets one. Formats are the system's printf forms (the
// core's formatter reads the Windows forms).
#include <functional>
#include <string>
#include <string_view>

#include "kitlib_api.h"

// Writes one formatted line.
KITLIB_API void Log(const char* fmt, ...);
// The same when cond holds.
KITLIB_API void IfLog(bool cond, const char* fmt, ...);

// A log file. While it lives, the common log's lines are appended to it; the
// newest living FileLog takes them. The name is the system's (GBK); a file
// that cannot be opened takes no lines and nothing is reported. The level is
// kept as given: no caller passes a level that means anything, so it filters
// nothing.
class KITLIB_API FileLog
{
public:
    FileLog(const char* path, int level);
    virtual ~FileLog();
    FileLog(const FileLog&) = delete;
    FileLog& operator=(const FileLog&) = delete;

    int GetLevel() const { return m_level; }
    const std::string& GetPath() const { return m_path; }
    // Whether the file was opened.
    bool IsOpen() const { return m_file != nullptr; }

private:
    friend class KitLogSink;
    std::string m_path;
    int m_level;
    void* m_file = nullptr; // FILE*
};

// A writer for one channel of the NPC AI's logs: 0 the plan executor, 1 the
// move step, 2 the do-action, turn and face steps. Its lines carry the
// channel in front ("[1] ...").
class KITLIB_API FileLogObj
{
public:
    explicit FileLogObj(int channel) : m_channel(channel) {}
    void IfLog(bool cond, const char* fmt, ...);
    int GetChannel() const { return m_channel; }

private:
    int m_channel;
};

// Tests: every line as written (with its line break), before it goes to the
// trace and the file. An empty hook removes it; the previous one is returned.
using KitLogHook = std::function<void(std::string_view line)>;
KITLIB_API KitLogHook SetKitLogHook(KitLogHook hook);
