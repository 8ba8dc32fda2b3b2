#pragma once
// Error reports: one trace line on the debug output, then the caller goes on.

class ixerrreport
{
public:
    static constexpr char buildDate[] = "2010年2月9日9:47:05";

    // Writes "ixerrreport <file>(<line>) <func> [<code>]: <message>" where the
    // message is fmt formatted with the arguments (the Windows C runtime's
    // printf forms). Callers pass code -1.
    virtual void report(const char* file, int line, const char* func, int code, const char* fmt, ...) = 0;

    // Found through the service registry; provider "xkeel.dll".
    static ixerrreport* getInstance();

protected:
    virtual ~ixerrreport() = default;
};
