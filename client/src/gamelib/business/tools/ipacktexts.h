#pragma once
// The item package's script answers that need no table: the clock texts,
// the repair price, the item flag test, the ammunition lists and the search
// text's tail. Plain functions, so that the script interface stays thin and
// each rule is tested on its own.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

struct DbDateTime;

namespace ipack
{
// Local calendar time of t as "Y-MM-DD H:MM:SS" (with date) or "H:MM:SS";
// month, day, minute and second two-digit, year and hour unpadded. Empty when
// t has no calendar form.
std::string TimeText(int64_t t, bool withDate);
// The same form from a date-time field.
std::string DateTimeText(const DbDateTime& when, bool withDate);
// Seconds since 1970 of a date-time field read as local time; 0 for a year
// before 1900 or a field the calendar refuses.
int64_t DateTimeSeconds(const DbDateTime& when);

// Whole minutes until the deadline, 0 once it has passed.
int64_t DeadLineMinutes(int64_t deadline, int64_t now);
// unit × (maximum ÷ step − current ÷ step) when that is positive; 0 for a
// maximum or step of 0 or less.
long RepairPrice(long current, long maximum, long unit, long step);
// 1 when (flags | mask) == mask, mask 1 for kind 1 and 0 otherwise.
long ItemsFlagType(long flags, long kind);

// "%d,%d" pairs joined by ",", in key order.
std::string PairList(const std::map<int, int>& pairs);
// Numbers joined by ";".
std::string JoinIds(const std::vector<int>& ids);
// Numbers of a comma list; false (and nothing) when the count is odd, for
// pair lists.
bool ReadPairs(std::string_view text, std::map<int, int>& out);
// " AND entryId=a OR <conditions> AND entryId=b ...": every alternative
// repeats the conditions, since the database binds AND before OR.
std::string SearchAlternatives(std::string_view conditions, const std::set<int>& entries);
// Splits at ";" into whole numbers (empty pieces skipped).
std::vector<int> SplitNumbers(std::string_view text, char separator);
} // namespace ipack
