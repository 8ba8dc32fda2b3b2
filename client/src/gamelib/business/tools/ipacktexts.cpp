/*
 * Small conversions with no shared state: clock fields become text or seconds, prices and flags
 * are worked out from plain numbers, and id lists go to and from separated text. Both clock text
 * functions take their fields from different sources and meet in calendarText, so the two forms
 * can't drift apart. Reading a pair list goes through SplitNumbers first and fills the map only
 * once the count is known to be even.
 */
#include "gamelib/business/tools/ipacktexts.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "dbfieldtype.h"

namespace ipack
{
namespace
{
// "0%d" below 10, as the pages show minutes and days.
void two(std::string& out, int v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, v < 10 ? "0%d" : "%d", v);
    out += buf;
}

std::string calendarText(int year, int month, int day, int hour, int minute, int second, bool withDate)
{
    std::string out;
    char buf[32];
    if (withDate)
    {
        std::snprintf(buf, sizeof buf, "%d-", year);
        out += buf;
        two(out, month);
        out += '-';
        two(out, day);
    }
    // Only the date part can have filled out by now, so a time on its own gets no leading blank.
    if (!out.empty())
        out += ' ';
    std::snprintf(buf, sizeof buf, "%d:", hour);
    out += buf;
    two(out, minute);
    out += ':';
    two(out, second);
    return out;
}
} // namespace

std::string TimeText(int64_t t, bool withDate)
{
    const std::time_t when = static_cast<std::time_t>(t);
    std::tm local{};
    if (!localtime_r(&when, &local))
        return std::string();
    return calendarText(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                        local.tm_sec, withDate);
}

std::string DateTimeText(const DbDateTime& when, bool withDate)
{
    return calendarText(when.wYear, when.wMonth, when.wDay, when.wHour, when.wMinute, when.wSecond, withDate);
}

int64_t DateTimeSeconds(const DbDateTime& when)
{
    if (when.wYear < 1900)
        return 0;
    std::tm local{};
    local.tm_year = when.wYear - 1900;
    local.tm_mon = when.wMonth - 1;
    local.tm_mday = when.wDay;
    local.tm_hour = when.wHour;
    local.tm_min = when.wMinute;
    local.tm_sec = when.wSecond;
    // A negative value makes mktime work out itself whether daylight saving applies on that date.
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    return t == static_cast<std::time_t>(-1) ? 0 : static_cast<int64_t>(t);
}

int64_t DeadLineMinutes(int64_t deadline, int64_t now)
{
    const int64_t left = deadline - now;
    return left < 0 ? 0 : left / 60;
}

long RepairPrice(long current, long maximum, long unit, long step)
{
    // A step of 0 would divide by zero: no repair can be priced.
    if (maximum <= 0 || step <= 0)
        return 0;
    // Each quotient is cut to whole steps before subtracting: maximum 100, current 50, step 30
    // gives 3 - 1 = 2 units, while (100 - 50) / 30 would give 1.
    const long k = maximum / step - current / step;
    return k > 0 ? unit * k : 0;
}

long ItemsFlagType(long flags, long kind)
{
    const long mask = kind == 1 ? 1 : 0;
    // True when flags has no bit outside mask: kind 1 accepts flags 0 and 1, every other kind only
    // 0.
    return (flags | mask) == mask ? 1 : 0;
}

std::string PairList(const std::map<int, int>& pairs)
{
    std::string out;
    char buf[32];
    for (const auto& [id, value] : pairs)
    {
        std::snprintf(buf, sizeof buf, out.empty() ? "%d,%d" : ",%d,%d", id, value);
        out += buf;
    }
    return out;
}

std::string JoinIds(const std::vector<int>& ids)
{
    std::string out;
    for (size_t i = 0; i < ids.size(); ++i)
    {
        if (i)
            out += ';';
        out += std::to_string(ids[i]);
    }
    return out;
}

std::vector<int> SplitNumbers(std::string_view text, char separator)
{
    std::vector<int> out;
    size_t start = 0;
    // The <= lets an empty tail be looked at once; start then becomes size + 1 and the loop ends.
    while (start <= text.size())
    {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view piece = text.substr(start, end - start);
        if (!piece.empty())
        {
            // atoi's reading: leading blanks, a sign, digits; the rest ignored.
            while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t'))
                piece.remove_prefix(1);
            int value = 0;
            if (!piece.empty() && piece.front() == '+')
                piece.remove_prefix(1);
            // value keeps its 0 when no digits follow or the number overflows int, so "5,,x"
            // yields 5 and 0. Pushing that 0 keeps later pairs aligned.
            std::from_chars(piece.data(), piece.data() + piece.size(), value);
            out.push_back(value);
        }
        start = end + 1;
    }
    return out;
}

bool ReadPairs(std::string_view text, std::map<int, int>& out)
{
    const std::vector<int> numbers = SplitNumbers(text, ',');
    if (numbers.size() % 2 != 0)
        return false;
    // A repeated key keeps its last value, and keys already in out stay unless overwritten.
    for (size_t i = 0; i + 1 < numbers.size(); i += 2)
        out[numbers[i]] = numbers[i + 1];
    return true;
}

std::string SearchAlternatives(std::string_view conditions, const std::set<int>& entries)
{
    std::string out;
    char buf[32];
    bool first = true;
    for (int entry : entries)
    {
        // The first alternative leaves the conditions out, relying on the caller's text to end
        // with them: "c" with entries 3 and 7 gives " AND entryId=3 OR c AND entryId=7".
        if (!first)
        {
            out += " OR ";
            out += conditions;
        }
        std::snprintf(buf, sizeof buf, " AND entryId=%d", entry);
        out += buf;
        first = false;
    }
    return out;
}
} // namespace ipack
