// VTime and the file-time conversions.
#include <cstring>
#include <ctime>

#include "qfxtime.h"

namespace
{
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDelta = 11644473600LL;
// A tick is 100 nanoseconds, which is why the code below multiplies or divides by 100 to pass
// between ticks and nanoseconds.
constexpr uint64_t kTicksPerSecond = 10000000ULL;
// Largest FILETIME count Windows converts (the sign bit must be clear).
constexpr uint64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFFULL;

// The month is checked before it indexes the table. February gains its day by the Gregorian rule:
// 2000 and 2024 are leap years, 1900 is not.
bool DaysInMonthOk(int year, int month, int day)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days[month - 1] + ((month == 2 && leap) ? 1 : 0);
}

// Whole seconds since 1970 of a tick count since 1601.
int64_t UnixSeconds(uint64_t ticks)
{
    // The division is unsigned and rounds down, so an instant before 1970 gives the second that
    // began before it, and the remainder of the ticks is a fraction to add.
    return static_cast<int64_t>(ticks / kTicksPerSecond) - kEpochDelta;
}

// The tick count of ft and the calendar time of its whole seconds, as UTC or
// in the local zone. False past the largest count or when the time cannot be
// broken down.
bool BreakDown(const FILETIME& ft, bool local, uint64_t& ticks, struct tm& t)
{
    ticks = _qfxFileTimeToU64(ft);
    // A larger count would turn negative when _qfxFileTimeToLocalFileTime casts it to a signed
    // value.
    if (ticks > kMaxFileTime)
        return false;
    const time_t seconds = static_cast<time_t>(UnixSeconds(ticks));
    return (local ? localtime_r(&seconds, &t) : gmtime_r(&seconds, &t)) != nullptr;
}

struct tm CalendarTm(int year, int month, int day, int hour, int minute, int second)
{
    // Zeroing leaves tm_isdst at 0 and tm_wday unset; callers that go through mktime set tm_isdst
    // themselves.
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

void TmToSystemTime(const struct tm& t, uint16_t milliseconds, SYSTEMTIME& st)
{
    st.wYear = static_cast<uint16_t>(t.tm_year + 1900);
    st.wMonth = static_cast<uint16_t>(t.tm_mon + 1);
    // Correct only for a tm filled by gmtime_r or localtime_r, since CalendarTm does not work out
    // the weekday.
    st.wDayOfWeek = static_cast<uint16_t>(t.tm_wday);
    st.wDay = static_cast<uint16_t>(t.tm_mday);
    st.wHour = static_cast<uint16_t>(t.tm_hour);
    st.wMinute = static_cast<uint16_t>(t.tm_min);
    st.wSecond = static_cast<uint16_t>(t.tm_sec);
    st.wMilliseconds = milliseconds;
}
} // namespace

uint64_t _qfxFileTimeToU64(const FILETIME& ft)
{
    // The high half is widened before the shift; shifting a 32-bit value by 32 is undefined.
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME _qfxU64ToFileTime(uint64_t value)
{
    return FILETIME{static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
}

int64_t _qfxFileTimeToTime(const FILETIME& ft)
{
    return UnixSeconds(_qfxFileTimeToU64(ft));
}

FILETIME _qfxTimeToFileTime(int64_t seconds, uint32_t nanoseconds)
{
    const int64_t since1601 = seconds + kEpochDelta;
    // Times before 1601 have no tick count and become 0. Nanoseconds are cut to whole ticks: 150
    // gives 1.
    if (since1601 < 0)
        return _qfxU64ToFileTime(0);
    return _qfxU64ToFileTime(static_cast<uint64_t>(since1601) * kTicksPerSecond + nanoseconds / 100);
}

FILETIME _qfxTimespecToFileTime(const struct timespec& ts)
{
    return _qfxTimeToFileTime(ts.tv_sec, static_cast<uint32_t>(ts.tv_nsec));
}

struct timespec _qfxFileTimeToTimespec(const FILETIME& ft)
{
    const uint64_t v = _qfxFileTimeToU64(ft);
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(UnixSeconds(v));
    // The epochs lie whole seconds apart, so the fraction is the same in both. Half a second
    // before 1970 gives tv_sec -1 and tv_nsec 500000000.
    ts.tv_nsec = static_cast<long>((v % kTicksPerSecond) * 100);
    return ts;
}

bool _qfxSystemTimeToFileTime(const SYSTEMTIME& st, FILETIME& ft)
{
    // The weekday is not checked, a leap second (60) is refused, and ft stays untouched on
    // failure.
    if (st.wYear < 1601 || st.wYear > 30827 || !DaysInMonthOk(st.wYear, st.wMonth, st.wDay) ||
        st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 || st.wMilliseconds > 999)
        return false;
    struct tm t = CalendarTm(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
    const int64_t seconds = timegm(&t);
    ft = _qfxTimeToFileTime(seconds, st.wMilliseconds * 1000000U);
    return true;
}

bool _qfxFileTimeToSystemTime(const FILETIME& ft, SYSTEMTIME& st)
{
    uint64_t v;
    struct tm t;
    if (!BreakDown(ft, false, v, t))
        return false;
    // A millisecond is 10000 ticks; anything finer is dropped.
    TmToSystemTime(t, static_cast<uint16_t>((v % kTicksPerSecond) / 10000), st);
    return true;
}

bool _qfxFileTimeToLocalFileTime(const FILETIME& utc, FILETIME& local)
{
    uint64_t v;
    struct tm t;
    if (!BreakDown(utc, true, v, t))
        return false;
    // tm_gmtoff is the offset in force at that instant, in seconds east of UTC, so daylight saving
    // is included. At UTC+8 it is 28800, which adds 288000000000 ticks.
    const int64_t shifted = static_cast<int64_t>(v) + static_cast<int64_t>(t.tm_gmtoff) * 10000000LL;
    // West of UTC, the first hours of 1601 would fall below zero.
    if (shifted < 0)
        return false;
    local = _qfxU64ToFileTime(static_cast<uint64_t>(shifted));
    return true;
}

bool _qfxLocalFileTimeToFileTime(const FILETIME& local, FILETIME& utc)
{
    // The wall-clock time is broken down as it stands (as UTC); mktime then
    // finds its UTC instant.
    uint64_t v;
    struct tm t;
    if (!BreakDown(local, false, v, t))
        return false;
    // A negative value makes mktime decide from the zone's rules whether daylight saving applies.
    t.tm_isdst = -1;
    const time_t seconds = mktime(&t);
    if (seconds == static_cast<time_t>(-1) && !(t.tm_year == 69 && t.tm_mon == 11 && t.tm_mday == 31))
        return false;
    // mktime works in whole seconds, so the fraction is taken from the original count.
    utc = _qfxTimeToFileTime(seconds, static_cast<uint32_t>((v % kTicksPerSecond) * 100));
    return true;
}

VTime::VTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec, int nDST)
{
    struct tm t = CalendarTm(nYear, nMonth, nDay, nHour, nMin, nSec);
    t.tm_isdst = nDST;
    // mktime normalizes fields out of range, so month 13 becomes January of the next year.
    m_time = mktime(&t);
}

// The date packs year, month and day in 7, 4 and 5 bits, the time packs hour, minute and
// two-second units in 5, 6 and 5. 0x5821 with 0x645D gives 2024-01-01 12:34:58.
VTime::VTime(uint16_t wDosDate, uint16_t wDosTime, int nDST)
    : VTime((wDosDate >> 9) + 1980, (wDosDate >> 5) & 0x0F, wDosDate & 0x1F, wDosTime >> 11,
            (wDosTime >> 5) & 0x3F, (wDosTime & 0x1F) * 2, nDST)
{
}

VTime::VTime(const SYSTEMTIME& st, int nDST) : m_time(0)
{
    // An all-zero SYSTEMTIME ends here and leaves the time at 0. Milliseconds are not carried
    // over.
    if (st.wYear < 1900)
        return;
    *this = VTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, nDST);
}

VTime::VTime(const FILETIME& ft, int nDST) : m_time(0)
{
    // The instant goes to local wall-clock time and back through mktime, so that nDST takes part;
    // a failed conversion leaves the time at 0.
    FILETIME local;
    SYSTEMTIME st;
    if (!_qfxFileTimeToLocalFileTime(ft, local) || !_qfxFileTimeToSystemTime(local, st))
        return;
    *this = VTime(st, nDST);
}

bool VTime::GetGmtTm(struct tm* ptm) const
{
    const time_t t = static_cast<time_t>(m_time);
    return ptm && gmtime_r(&t, ptm) != nullptr;
}

bool VTime::GetLocalTm(struct tm* ptm) const
{
    const time_t t = static_cast<time_t>(m_time);
    return ptm && localtime_r(&t, ptm) != nullptr;
}

bool VTime::GetAsSystemTime(SYSTEMTIME& st) const
{
    struct tm t;
    // The call comes first because t holds nothing until it succeeds.
    if (!GetLocalTm(&t) || t.tm_year + 1900 < 1601 || t.tm_year + 1900 > 30827)
        return false;
    TmToSystemTime(t, 0, st);
    return true;
}

namespace
{
qfx_singlebyte::XString FormatTm(bool ok, const struct tm& t, const char* pszFormat)
{
    char buffer[128];
    // ok is tested first, as t may be unfilled. strftime answers 0 when the text and its
    // terminator exceed 128 bytes, and the buffer is then unspecified, so the result is empty, not
    // cut.
    if (!ok || !pszFormat || strftime(buffer, sizeof buffer, pszFormat, &t) == 0)
        return qfx_singlebyte::XString();
    return qfx_singlebyte::XString(buffer);
}
} // namespace

qfx_singlebyte::XString VTime::Format(const char* pszFormat) const
{
    struct tm t;
    const bool ok = GetLocalTm(&t);
    return FormatTm(ok, t, pszFormat);
}

qfx_singlebyte::XString VTime::FormatGmt(const char* pszFormat) const
{
    struct tm t;
    const bool ok = GetGmtTm(&t);
    return FormatTm(ok, t, pszFormat);
}

VTime VTime::GetCurrentTime()
{
    return VTime(static_cast<int64_t>(time(nullptr)));
}
