#pragma once
// The trace service of the lumo2 test programs: keeps every printed and
// traced line so a test can look for what the library reported. Published
// before any library asks for the service.
#include <algorithm>
#include <cstdarg>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "qfxformat.h"
#include "xprobenull.h"
#include "xservice.h"

namespace keepingprobe
{
inline std::mutex g_lock;                 // guards g_traced and g_marks
inline std::vector<std::string> g_traced; // the lines, oldest first
// Of those, what went to print (the terminal), and the levelled lines with
// their levels.
inline std::vector<std::string> g_printed;
inline std::vector<std::pair<unsigned, std::string>> g_levelled;
// Timing spans opened and closed: "begin|file|line|text", "end|...".
inline std::vector<std::string> g_marks;
// Debug pages asked for ("name|dialog id"), and the window the service
// answers them with (none unless a test sets one).
inline std::vector<std::string> g_debugPages;
inline void* g_debugPageWindow = nullptr;

// The debug window calls: what they were given, and what attachDebugWindow
// answers (null: there is no debug window).
struct DebugCall
{
    std::string kind; // "attach" or "page"
    std::string name;
    void* window = nullptr; // attach: the application window
    int value = 0;          // attach: show; page: the dialog template
    void* instance = nullptr;
    void* proc = nullptr;
};
inline std::vector<DebugCall> g_debugCalls;
inline void* g_debugWindowAnswer = nullptr;
// The last status text handed over.
inline std::string g_statusText;

class KeepingProbe : public xprobenull
{
public:
    void print(const char* text) override
    {
        keep(text);
        std::lock_guard<std::mutex> guard(g_lock);
        g_printed.emplace_back(text ? text : "");
    }
    int trace(const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        int n = vtrace(fmt, args);
        va_end(args);
        return n;
    }
    int vtrace(const char* fmt, va_list args) override
    {
        std::string s = _qfxVFormatStringA(fmt, args);
        keep(s.c_str());
        return static_cast<int>(s.size());
    }
    void traceLevel(unsigned level, const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        vtraceLevel(level, fmt, args);
        va_end(args);
    }
    void vtraceLevel(unsigned level, const char* fmt, va_list args) override
    {
        std::string s = _qfxVFormatStringA(fmt, args);
        keep(s.c_str());
        std::lock_guard<std::mutex> guard(g_lock);
        g_levelled.emplace_back(level, s);
    }
    // Every level counts as on; the rest stays the do-nothing service's.
    int isLevelOn(unsigned) override { return 1; }
    // Kept among the traced lines as "setLog|on|level|flags", so its order
    // against the traces shows.
    void setLog(int on, int level, int flags) override
    {
        keep(("setLog|" + std::to_string(on) + "|" + std::to_string(level) + "|" + std::to_string(flags)).c_str());
    }
    void* attachDebugWindow(const char* name, void* appWindow, int show) override
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_debugCalls.push_back(
            DebugCall{"attach", name ? name : "(null)", appWindow, show, nullptr, nullptr});
        return g_debugWindowAnswer;
    }
    void* addDebugPage(void* instance, const char* name, int dialogId, void* dialogProc) override
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_debugCalls.push_back(
            DebugCall{"page", name ? name : "(null)", nullptr, dialogId, instance, dialogProc});
        g_debugPages.push_back(std::string(name ? name : "(null)") + "|" + std::to_string(dialogId));
        return g_debugPageWindow;
    }
    void setStatusText(const char* text) override
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_statusText = text ? text : "";
    }
    void markBegin(const char* file, int line, const char* text) override { mark("begin", file, line, text); }
    void markEnd(const char* file, int line, const char* text) override { mark("end", file, line, text); }

private:
    static void mark(const char* kind, const char* file, int line, const char* text)
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_marks.push_back(std::string(kind) + "|" + (file ? file : "(null)") + "|" + std::to_string(line) + "|" +
                          (text ? text : "(null)"));
    }
    static void keep(const char* s)
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_traced.emplace_back(s ? s : "");
    }
};

inline const struct Publisher
{
    Publisher() { xservice::publish("ixprobe", static_cast<ixprobe*>(new KeepingProbe), "2010/2/11"); }
} g_publisher;

// Whether a kept line holds part.
inline bool traced(const std::string& part)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return std::any_of(g_traced.begin(), g_traced.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// Whether a line that went to print (the terminal) holds part.
inline bool printed(const std::string& part)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return std::any_of(g_printed.begin(), g_printed.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
}
} // namespace keepingprobe
