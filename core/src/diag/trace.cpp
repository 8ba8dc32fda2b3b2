// The trace functions: level filter, formatting, output to standard output
// and the log (buffered or not: tracebuffer.cpp).
#include <atomic>
#include <cstdio>
#include <string>

#include "codepage.h"
#include "diag/logfile_internal.h"
#include "qfxformat.h"
#include "qfxtrace.h"

namespace
{
std::atomic<unsigned> g_threshold{0};

constexpr size_t kBufferChars = 1024;

// The length of text cut to at most limit bytes without splitting a
// double-byte character.
size_t CutAtCharacter(const char* text, size_t n, size_t limit)
{
    if (n <= limit)
        return n;
    size_t i = 0;
    while (i < limit)
    {
        const size_t k = codepage::IsDBCSLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < n ? 2 : 1;
        if (i + k > limit)
            break;
        i += k;
    }
    return i;
}

void Output(const char* m, size_t n)
{
    // Debugger output has no channel of its own on Linux (the platform's
    // debug output is standard error, whose lines also reach this log), so a
    // trace goes to standard output and the log.
    _qfxTraceStdout(m, n);
    qfx::diag::WriteEntry(m, n);
}
} // namespace

void _qfxLevelTraceVA(unsigned level, const char* format, va_list args)
{
    if (level < g_threshold.load(std::memory_order_relaxed) || !format)
        return;
    char buffer[kBufferChars];
    const int n = _qfxVFormatA(buffer, sizeof buffer, format, args);
    if (n < 0)
    {
        // A malformed format is shown as written rather than lost.
        const std::string raw(format);
        Output(raw.data(), CutAtCharacter(raw.data(), raw.size(), kBufferChars - 1));
        return;
    }
    size_t len = 0;
    while (len < kBufferChars - 1 && buffer[len])
        ++len;
    Output(buffer, CutAtCharacter(buffer, len, kBufferChars - 1));
}

void _qfxLevelTraceVW(unsigned level, const char16_t* format, va_list args)
{
    if (level < g_threshold.load(std::memory_order_relaxed) || !format)
        return;
    char16_t buffer[kBufferChars];
    const int n = _qfxVFormatW(buffer, kBufferChars, format, args);
    std::u16string_view text;
    if (n < 0)
    {
        text = format;
        if (text.size() > kBufferChars - 1)
            text = text.substr(0, kBufferChars - 1);
    }
    else
    {
        size_t len = 0;
        while (len < kBufferChars - 1 && buffer[len])
            ++len;
        text = std::u16string_view(buffer, len);
    }
    const std::string gbk = codepage::Utf16ToGbk(text);
    Output(gbk.data(), CutAtCharacter(gbk.data(), gbk.size(), kBufferChars - 1));
}

void _qfxLevelTraceA(unsigned level, const char* format, ...)
{
    if (level < g_threshold.load(std::memory_order_relaxed))
        return;
    va_list args;
    va_start(args, format);
    _qfxLevelTraceVA(level, format, args);
    va_end(args);
}

void _qfxLevelTraceW(unsigned level, const char16_t* format, ...)
{
    if (level < g_threshold.load(std::memory_order_relaxed))
        return;
    va_list args;
    va_start(args, format);
    _qfxLevelTraceVW(level, format, args);
    va_end(args);
}

unsigned _qfxGetTraceLevel()
{
    return g_threshold.load(std::memory_order_relaxed);
}

void _qfxSetTraceLevel(unsigned level)
{
    g_threshold.store(level, std::memory_order_relaxed);
}
