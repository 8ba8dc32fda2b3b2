#pragma once
// Trace lines to standard output, as the renderer and the launcher write
// them: the format takes the Windows C runtime's forms (the core's
// formatter), the GBK result becomes UTF-8 for the terminal and "\r\n" a
// plain line feed. Traces are informational: a failed write is ignored.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "codepage.h"
#include "qfxformat.h"

inline void xtraceprintv(const char* fmt, va_list args)
{
    if (!fmt)
        return;
    const std::string utf8 = codepage::GbkToUtf8(_qfxVFormatStringA(fmt, args));
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size(); ++i)
    {
        if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')
            continue;
        out.push_back(utf8[i]);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

inline void xtraceprint(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    xtraceprintv(fmt, args);
    va_end(args);
}
