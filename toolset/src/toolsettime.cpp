#include "toolsettime.h"

namespace toolsettime
{
bool LocalNow(std::tm& out)
{
    const std::time_t now = std::time(nullptr);
    return now != static_cast<std::time_t>(-1) && localtime_r(&now, &out) != nullptr;
}

uint32_t StampOf(const std::tm& local)
{
    const uint32_t year = static_cast<uint32_t>((local.tm_year + 1900) % 100);
    return year * 100000000u + static_cast<uint32_t>(local.tm_mon + 1) * 1000000u +
           static_cast<uint32_t>(local.tm_mday) * 10000u + static_cast<uint32_t>(local.tm_hour) * 100u +
           static_cast<uint32_t>(local.tm_min);
}

int32_t MinutesSince1990(const std::tm& local)
{
    // Both times are local; reading their fields as UTC gives the difference
    // of the wall clocks, as a subtraction of two local file times does.
    std::tm now = local;
    now.tm_isdst = 0;
    std::tm epoch{};
    epoch.tm_year = 90;
    epoch.tm_mon = 0;
    epoch.tm_mday = 1;
    const int64_t seconds = static_cast<int64_t>(timegm(&now)) - static_cast<int64_t>(timegm(&epoch));
    if (seconds < 0)
        return static_cast<int32_t>(-((-seconds) / 60)); // before the epoch: toward zero
    return static_cast<int32_t>(static_cast<uint64_t>(seconds) / 60u);
}

int WeekNumOf(int32_t minutes, int& timeOfDay)
{
    const int days = minutes / 1440;
    const int rest = minutes % 1440;
    timeOfDay = (rest / 60) * 100 + rest % 60;
    return (days / 7) * 10 + days % 7 + 1;
}

int PastHoursOf(int32_t minutes, int& minute)
{
    minute = minutes % 60;
    return minutes / 60;
}
} // namespace toolsettime
