#pragma once
// VTime and the time records that file status, tables and saved data carry:
// FILETIME (100 ns units since 1601-01-01 UTC) and SYSTEMTIME (broken-down,
// 16 bytes, declared once below the core in comtime.h). Both records keep
// their Windows layout because they are stored in files and database rows;
// any other header that declares FILETIME uses the same guard.
#include <cstdint>
#include <ctime>

#include "orvanecore_api.h"
#include "qfxstring.h"
#include "comtime.h"

#ifndef _FILETIME_
#define _FILETIME_
struct FILETIME
{
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
};
#endif
static_assert(sizeof(FILETIME) == 8, "stored records keep their widths");

// Conversions between FILETIME counts, UTC seconds since 1970 and timespec.
// File times before 1970 give negative seconds; a FILETIME count of 0 is "no
// time" to callers that say so.
ORVANECORE_API uint64_t _qfxFileTimeToU64(const FILETIME& ft);
ORVANECORE_API FILETIME _qfxU64ToFileTime(uint64_t value);
ORVANECORE_API int64_t _qfxFileTimeToTime(const FILETIME& ft);
ORVANECORE_API FILETIME _qfxTimeToFileTime(int64_t seconds, uint32_t nanoseconds = 0);
ORVANECORE_API FILETIME _qfxTimespecToFileTime(const struct timespec& ts);
ORVANECORE_API struct timespec _qfxFileTimeToTimespec(const FILETIME& ft);
// Broken-down UTC time <-> FILETIME; false when the record is out of range.
ORVANECORE_API bool _qfxSystemTimeToFileTime(const SYSTEMTIME& st, FILETIME& ft);
ORVANECORE_API bool _qfxFileTimeToSystemTime(const FILETIME& ft, SYSTEMTIME& st);
// UTC file time <-> local file time, by the process's time zone.
ORVANECORE_API bool _qfxFileTimeToLocalFileTime(const FILETIME& utc, FILETIME& local);
ORVANECORE_API bool _qfxLocalFileTimeToFileTime(const FILETIME& local, FILETIME& utc);

// Calendar time: signed 64-bit seconds since 1970-01-01 00:00:00 UTC; 0 means
// no time.
class ORVANECORE_API VTime
{
public:
    VTime() : m_time(0) {}
    VTime(int64_t t) : m_time(t) {}
    // Local time; nDST 1 summer time, 0 not, -1 let the C runtime decide. An
    // invalid date gives -1.
    VTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec, int nDST = -1);
    // DOS date and time words (years from 1980, seconds in 2-second steps).
    VTime(uint16_t wDosDate, uint16_t wDosTime, int nDST = -1);
    // A local system time record; 0 when its year is before 1900.
    VTime(const SYSTEMTIME& st, int nDST = -1);
    // A UTC file time; 0 when it cannot be converted.
    VTime(const FILETIME& ft, int nDST = -1);

    int64_t GetTime() const { return m_time; }
    bool operator==(const VTime& t) const { return m_time == t.m_time; }
    bool operator!=(const VTime& t) const { return m_time != t.m_time; }

    bool GetGmtTm(struct tm* ptm) const;
    bool GetLocalTm(struct tm* ptm) const;
    bool GetAsSystemTime(SYSTEMTIME& st) const;
    // strftime-style, at most 128 characters; empty on failure.
    qfx_singlebyte::XString Format(const char* pszFormat) const;
    qfx_singlebyte::XString FormatGmt(const char* pszFormat) const;

    static VTime GetCurrentTime();

private:
    int64_t m_time;
};
