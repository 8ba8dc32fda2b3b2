#pragma once
// The calendar rules behind Toolset's time stamp and week numbers, on a
// given local time so that they can be checked on fixed dates.
#include <cstdint>
#include <ctime>

namespace toolsettime
{
// The local calendar time now; false when it cannot be had.
bool LocalNow(std::tm& out);
// YYMMDDhhmm in unsigned 32-bit arithmetic (wraps from 2043 on).
uint32_t StampOf(const std::tm& local);
// Whole minutes of wall-clock time from 1 January 1990 00:00 to the local
// time (both read as local times, so a change of daylight saving time does
// not shift the count), as a signed 32-bit number.
int32_t MinutesSince1990(const std::tm& local);
// Weeks since the epoch times ten plus the weekday (1 Monday .. 7 Sunday);
// timeOfDay gets hours * 100 + minutes.
int WeekNumOf(int32_t minutes, int& timeOfDay);
// Whole hours since the epoch; minute gets the minute of the hour.
int PastHoursOf(int32_t minutes, int& minute);
} // namespace toolsettime
