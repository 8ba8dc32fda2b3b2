// The database's error box (dberrorbox.h).
#include "dberrorbox.h"

#include <atomic>
#include <cstdarg>
#include <ctime>

#include "qfxformat.h"
#include "winmsgbox.h"
#include "xprocess.h"

namespace
{
DbDateTime systemLocalTime()
{
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    return DbDateTimeOf(parts);
}

std::atomic<DbLocalTimeSource> g_timeSource{nullptr};
} // namespace

void DbSetLocalTimeSource(DbLocalTimeSource source)
{
    g_timeSource.store(source);
}

void DbErrorBox(const char* format, ...)
{
    if (!format)
        return;
    DbLocalTimeSource source = g_timeSource.load();
    DbDateTime t = source ? source() : systemLocalTime();

    // The back-ends call this from the SQL worker thread too: one buffer per
    // call, never one shared by the library.
    char text[kDbErrorBoxBytes];
    int stamp = _qfxFormatA(text, sizeof text, "%u-%u-%u %u:%u:%u ", unsigned(t.wYear), unsigned(t.wMonth),
                            unsigned(t.wDay), unsigned(t.wHour), unsigned(t.wMinute), unsigned(t.wSecond));
    if (stamp < 0 || size_t(stamp) >= sizeof text)
        stamp = 0;
    va_list args;
    va_start(args, format);
    _qfxVFormatA(text + stamp, sizeof text - size_t(stamp), format, args);
    va_end(args);
    text[sizeof text - 1] = 0;

    if (MessageBoxA(nullptr, text, "TableCache", MB_OKCANCEL) == IDCANCEL)
        debugBreak();
}
