// OLE dates. A DATE counts days from 1899-12-30; its fraction is the time of
// day. Before that day the whole part is negative and the fraction still
// counts forward from midnight, so -1.25 is 1899-12-29 06:00.
#include <cmath>

#include "comvariant.h"

namespace
{
// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls last. For 2000-01-01 this gives year 1999, day of year 306 and, in the end, 10957
    // days.
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years, which keeps yoe within 0
    // to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // The 153/5 term gives the days before a month counted from March: 31 for April, 61 for May.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The exact inverse of DaysFromCivil, again with years that begin in March.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

bool IsLeap(unsigned y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned DaysInMonth(unsigned y, unsigned m)
{
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, as it indexes the table.
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

constexpr int64_t kEpochOffset = 25569; // 1970-01-01 counted from 1899-12-30
constexpr double kMinDate = -657434.0;  // 0100-01-01
constexpr double kMaxDate = 2958466.0;  // 10000-01-01, exclusive
} // namespace

int SystemTimeToVariantTime(const SYSTEMTIME* st, DATE* date)
{
    if (!st || !date)
    {
        return 0;
    }
    // The month is tested before the day because DaysInMonth relies on it. Milliseconds and the
    // weekday are neither checked nor used.
    if (st->wYear < 100 || st->wYear > 9999 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
        st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 ||
        st->wSecond > 59)
    {
        return 0;
    }
    int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) + kEpochOffset;
    // The fraction is subtracted on negative days: 1899-12-28 18:00 is day -2 and becomes -2.75.
    double fraction = (st->wHour * 3600.0 + st->wMinute * 60.0 + st->wSecond) / 86400.0;
    *date = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
    return 1;
}

int VariantTimeToSystemTime(DATE date, SYSTEMTIME* st)
{
    // The extra day below kMinDate is needed because times on the first day lie further down:
    // -657434.5 is noon on 0100-01-01. Non-finite values must be stopped before the integer cast.
    if (!st || !std::isfinite(date) || date <= kMinDate - 1.0 || date >= kMaxDate)
    {
        return 0;
    }
    double whole = std::trunc(date);
    int64_t days = static_cast<int64_t>(whole);
    // Rounding to the nearest second absorbs the error of a binary fraction, which truncation
    // would turn into a second lost.
    int64_t seconds = std::llround(std::fabs(date - whole) * 86400.0);
    if (seconds >= 86400)
    {
        // Rounded up to the next midnight.
        seconds -= 86400;
        days += 1;
    }
    int64_t y;
    unsigned m, d;
    CivilFromDays(days - kEpochOffset, y, m, d);
    // Needed despite the range check above, since rounding in the last half second of 9999-12-31
    // leads into year 10000.
    if (y < 100 || y > 9999)
    {
        return 0;
    }
    st->wYear = static_cast<uint16_t>(y);
    st->wMonth = static_cast<uint16_t>(m);
    st->wDay = static_cast<uint16_t>(d);
    // 1899-12-30 was a Saturday.
    st->wDayOfWeek = static_cast<uint16_t>(((days % 7) + 7 + 6) % 7);
    st->wHour = static_cast<uint16_t>(seconds / 3600);
    st->wMinute = static_cast<uint16_t>(seconds / 60 % 60);
    st->wSecond = static_cast<uint16_t>(seconds % 60);
    st->wMilliseconds = 0;
    return 1;
}
