#pragma once
// The trace service of the debug library xprobe: trace lines with and without
// a level, the log output, time spans, allocation records, the collected print
// text, the status text and the debug window's pages.
//
// Every module finds it through ixprobe::getInstance(), which never answers
// null: without the debug library a do-nothing xprobenull stands in, so no
// caller may depend on a result. Format texts use the Windows C runtime's
// printf forms (%I64d, %Id, wide %s in wide formats).
#include <cstdarg>
#include <cstddef>
#include <cstdint>

class ixprobe
{
public:
    // Trace output. A line goes to standard output (the program's trace
    // stream; standard error too when the full trace is asked for, see
    // setLog) and, while the log is on, to the log file; a text without a
    // final line feed gets one.

    // Writes the text as it stands (it is not read as a format): what a
    // player or designer is to see (script print, warnings, errors), so it
    // always goes to standard error, the terminal.
    virtual void print(const char* text) = 0;
    // One formatted trace line. Answers the length of the formatted text,
    // negative when the format is malformed (the format is then written raw).
    virtual int trace(const char* fmt, ...) = 0;
    virtual int vtrace(const char* fmt, va_list args) = 0;
    // A UTF-16 format; the line is written as GBK.
    virtual int traceW(const char16_t* fmt, ...) = 0;
    // A line at a numeric level: written only when the level is at least the
    // threshold. Levels are the callers' own numbers (1, 56, 230, 70000 ...).
    virtual void traceLevel(unsigned level, const char* fmt, ...) = 0;
    virtual void vtraceLevel(unsigned level, const char* fmt, va_list args) = 0;
    // A levelled line that carries the caller's source file, line and function.
    virtual void traceAt(unsigned level, const char* file, int line, const char* func, const char* fmt,
                         ...) = 0;

    // The level threshold, 0 at load (every level passes).
    virtual void setTraceLevel(unsigned threshold) = 0;
    virtual unsigned getTraceLevel() = 0;
    // Whether a line at this level would be written; lets a caller skip
    // building an expensive text.
    virtual int isLevelOn(unsigned level) = 0;

    // Log options: on (non-zero: also write the log file, opening it when
    // needed, emptied the first time in a run and appended to after a
    // switch-off; 0: close it), level (the new threshold; negative keeps it)
    // and flags (1: copy trace lines to standard error, 2: write a line for
    // every closed time span, 8: flush the file after every line). At load:
    // no file, threshold 0, flags 1 when the environment variable
    // ORVANE_TRACE is set (and not "0"), else 0.
    virtual void setLog(int on, int level, int flags) = 0;
    // Names the log file and opens it at once, emptied; the log is on from
    // then. Null goes back to the default file, the program's path followed
    // by ".xprobe.log". Answers 0, keeping the previous file, when the file
    // cannot be opened.
    virtual int setLogFile(const char* path) = 0;
    virtual void flush() = 0;

    // Time spans on a monotonic clock. Spans nest per thread: an end closes
    // the innermost open span of the calling thread, whatever its text (the
    // callers often end a span with the function's name). Time is summed
    // under the text given to markBegin.
    virtual void markBegin(const char* file, int line, const char* text) = 0;
    virtual void markEnd(const char* file, int line, const char* text) = 0;
    // Microseconds summed over the closed spans begun with this text.
    virtual uint64_t getMarkTime(const char* text) = 0;
    // Writes one line per span text: count, total and longest time.
    virtual void reportMarks() = 0;

    // Allocation records with the caller's source position.
    virtual void traceAlloc(const void* block, size_t size, const char* file, int line, const char* func) = 0;
    virtual void traceFree(const void* block, const char* file, int line, const char* func) = 0;
    // Writes one line per block recorded and not released; answers their number.
    virtual int reportAllocs() = 0;

    // The text of the latest lines written (kept up to a bounded size, whole
    // lines), for peers that ask a running program for its traces. The
    // answer stays valid until the calling thread asks again.
    virtual const char* getPrintText() = 0;
    virtual void clearPrintText() = 0;

    // The program's current status text (frame rate, delays ...), shown by
    // the debug window where there is one.
    virtual void setStatusText(const char* text) = 0;
    // A copy valid until the calling thread asks again.
    virtual const char* getStatusText() = 0;

    // The debug window: show (non-zero) or hide it under a name for an
    // application window. Answers the debug window's handle, null when there
    // is none.
    virtual void* attachDebugWindow(const char* name, void* appWindow, int show) = 0;
    // Gives the debug window a page made from a dialog template of a module,
    // with its dialog procedure. Answers the page window, null when none.
    virtual void* addDebugPage(void* instance, const char* name, int dialogId, void* dialogProc) = 0;

    // Other names the libraries use for the same operations.
    int Printf(const char* fmt, ...)
    {
        va_list args;
        va_start(args, fmt);
        int n = vtrace(fmt, args);
        va_end(args);
        return n;
    }
    void LevelPrintf(unsigned level, const char* fmt, ...)
    {
        va_list args;
        va_start(args, fmt);
        vtraceLevel(level, fmt, args);
        va_end(args);
    }
    void Setup(int on, int level, int flags) { setLog(on, level, flags); }
    void beginSection(const char* file, int line, const char* text) { markBegin(file, line, text); }
    void endSection(const char* file, int line, const char* text) { markEnd(file, line, text); }
    void BeginTiming(const char* file, int line, const char* text) { markBegin(file, line, text); }
    void EndTiming(const char* file, int line, const char* text) { markEnd(file, line, text); }
    void* AddDebugDialog(void* instance, const char* name, int dialogId, void* dialogProc)
    {
        return addDebugPage(instance, name, dialogId, dialogProc);
    }

    // Found through the service registry; provider "xprobe.dll", date
    // "2010/2/11"; a do-nothing xprobenull when the provider is missing.
    // Each module defines it once with XPROBE_DEFINE_GETTER (xprobenull.h).
    static ixprobe* getInstance();

protected:
    virtual ~ixprobe() = default;
};

// A time span for the life of a scope: the enter and leave marks.
class xprobescope
{
public:
    xprobescope(const char* file, int line, const char* text) : m_file(file), m_line(line), m_text(text)
    {
        ixprobe::getInstance()->markBegin(file, line, text);
    }
    ~xprobescope() { ixprobe::getInstance()->markEnd(m_file, m_line, m_text); }
    xprobescope(const xprobescope&) = delete;
    xprobescope& operator=(const xprobescope&) = delete;

private:
    const char* m_file;
    int m_line;
    const char* m_text;
};
