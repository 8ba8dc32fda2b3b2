#pragma once
// SYSTEMTIME, the broken-down time record (16 bytes) that OLE dates convert
// to and that file status, tables and saved data carry. It keeps its Windows
// layout because it is stored in files and database rows.
#include <cstdint>

#ifndef _SYSTEMTIME_
#define _SYSTEMTIME_
struct SYSTEMTIME
{
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};
#endif
static_assert(sizeof(SYSTEMTIME) == 16, "stored records keep their widths");
