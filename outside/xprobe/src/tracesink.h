#pragma once
// Where trace lines go: the terminal or the program's trace stream (as
// UTF-8 with plain line feeds), the log file (GBK bytes as traced, each line
// time-stamped) and the collected print text. One whole line is written
// under one hold of the trace stream (standard output's lock, or the side
// buffer standing in for it while the core writes the stream out), so lines
// of different threads never interleave in any of them, nor with other
// writers of the stream.
//
// What a player or designer needs (notices: script print, warnings and
// errors) goes to standard error, the terminal. Every other line is trace:
// it goes to standard output, the trace stream the launcher sends to its
// trace file, or to standard error as well when the full trace is asked for
// (flag ToStderr; at load set when the environment variable ORVANE_TRACE is
// set and not "0").
#include <cstdarg>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class tracesink
{
public:
    enum Flags
    {
        ToStderr = 1,
        SpanLines = 2,
        FlushEveryLine = 8,
    };

    // The collected print text keeps at most this many bytes of whole lines.
    static constexpr size_t kPrintTextLimit = 16 * 1024;
    static constexpr size_t kKeptTerminalBytes = 4096;

    tracesink();
    ~tracesink();
    tracesink(const tracesink&) = delete;
    tracesink& operator=(const tracesink&) = delete;

    // Writes one line: prefix, text, and a line feed when the text has none.
    // An empty text writes nothing. A notice always reaches the terminal.
    // textPlain: the caller knows the text is plain terminal text (ASCII
    // without '\r'), so it is not scanned again.
    void write(std::string_view prefix, std::string_view text, bool notice = false, bool textPlain = false);

    // Formats fmt with args and writes it as write() does; answers the
    // length formatted, negative for a malformed format (which writes a
    // line saying so).
    int writeFormatted(std::string_view prefix, const char* fmt, va_list args);

    // Whether the environment asks for the full trace on the terminal.
    static bool fullTraceAsked();

    // Opens path (emptied) as the log file; null or empty means the default
    // path. On failure the previous file stays and false is answered.
    bool openLog(const char* path);
    // Opens the named (or default) file when none is open: emptied the first
    // time in the run, appended to after the log was switched off.
    bool ensureLog();
    void closeLog();
    bool logOpen();
    void flush();

    void setFlags(int flags);
    int flags();

    std::string printText();
    void clearPrintText();

    // The program's path followed by ".xprobe.log".
    static std::string defaultLogPath();

private:
    bool openLocked(const std::string& path, bool append);
    void writeLocked(std::string_view prefix, std::string_view text, bool notice, bool textPlain);
    void keep(std::string_view line);
    void pushPrintLength(size_t length);
    void growPrintLengths();

    FILE* m_file = nullptr;
    std::string m_path;             // the file named last, empty for the default
    std::set<std::string> m_opened; // paths this run has opened (and emptied)
    int m_flags = fullTraceAsked() ? ToStderr : 0;
    // The collected print text: whole lines in a ring of kPrintTextLimit
    // bytes (made with the first line), m_printBytes of them from
    // m_printStart on; their lengths in order, a ring from m_printHead. A
    // line is copied in once and never moved, so it costs no allocation of
    // its own and the storage a line touches stays the same.
    std::string m_printText;
    size_t m_printStart = 0;
    std::vector<size_t> m_printLengths;
    size_t m_printHead = 0;
    size_t m_printCount = 0;
    size_t m_printBytes = 0;
    // The line being written and its terminal form, under the lock: their
    // storage is kept between lines.
    std::string m_line;
    std::string m_terminal;
};
