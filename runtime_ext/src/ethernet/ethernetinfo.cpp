// CEthernetInFo: adapter count, hardware addresses, time texts.
#include "ethernetinfo.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "netadapters.h"

namespace
{
// The last second the conversion takes: 3000-12-31 23:59:59 UTC.
constexpr int64_t kLastSecond = 32535215999LL;

// A signed decimal 64-bit number: leading blanks and a sign allowed, stops at
// the first other character, saturates out of range.
int64_t parseSeconds(std::string_view text)
{
    // strtoll reads up to a terminating zero, which a string_view does not promise, so the text is
    // copied first. Text without a number gives 0, which is a valid time here.
    const std::string copy(text);
    return std::strtoll(copy.c_str(), nullptr, 10);
}

// A position other than exactly one argument reads as the first adapter.
long positionOf(script::MemberArgs& a)
{
    return a.count() == 1 ? a.toLong(0) : 0L;
}
} // namespace

// The adapters are listed afresh on each call, so the count can differ from one call to the next,
// and a script must tell -1 (listing failed) from 0 (no adapters).
long CEthernetInFo::GetEthernetCount()
{
    std::vector<NetAdapter> adapters;
    if (!EnumNetAdapters(adapters))
        return -1;
    return long(adapters.size());
}

std::string CEthernetInFo::GetEthernetMac(long position)
{
    std::vector<NetAdapter> adapters;
    // The negative test comes before the cast to size_t, which would turn -1 into a huge number. A
    // position taken from an earlier count may no longer exist and then gives the empty text.
    if (!EnumNetAdapters(adapters) || position < 0 || size_t(position) >= adapters.size())
        return std::string();
    const uint8_t* m = adapters[size_t(position)].mac;
    char text[128];
    // Two digits per byte keep the leading zero, 10 becoming 0A, so the text is always 17
    // characters long.
    std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
    return text;
}

std::string CEthernetInFo::TM64ToStr(int64_t seconds)
{
    // Both ends of the range are accepted: 0 and kLastSecond are still converted.
    if (seconds < 0 || seconds > kLastSecond)
        return std::string();
    const time_t t = time_t(seconds);
    tm local{};
    // localtime_r fills the caller's own structure, so calls on several threads do not overwrite
    // each other's result. The text follows the machine's time zone: 0 reads 1970-01-01 01:00:00
    // where local time was one hour ahead of UTC.
    if (!localtime_r(&t, &local))
        return std::string();
    char text[128];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    // strftime answers 0 when the text does not fit and leaves the buffer's contents undefined, so
    // the buffer is not used then.
    return n ? std::string(text, n) : std::string();
}

const script::MemberTable& CEthernetInFo::scriptMemberTable()
{
    using M = script::Members<CEthernetInFo>;
    static const script::MemberTable t = script::MemberTable::make<CEthernetInFo, Item>({
        M::method("GetEthernetCount", [](CEthernetInFo&, script::MemberArgs&)
                  { return script::Ret::integer(GetEthernetCount()); }).doc("() how many network adapters the machine has"),
        M::method("GetEthernetMac", [](CEthernetInFo&, script::MemberArgs& a)
                  { return script::Ret::text(GetEthernetMac(positionOf(a))); }).doc("(index) the adapter's hardware address, \"AA-BB-CC-DD-EE-FF\" (the first adapter when left out)"),
        M::method("GetEthernetMac1",
                  [](CEthernetInFo&, script::MemberArgs& a)
                  {
                      std::string mac = GetEthernetMac(positionOf(a));
                      // An empty address stays empty; 00-1A-2B-3C-4D-5E becomes 001A2B3C4D5E.
                      std::erase(mac, '-');
                      return script::Ret::text(mac);
                  }).doc("(index) as GetEthernetMac, without the dashes"),
        M::method("TM64ToStr",
                  [](CEthernetInFo&, script::MemberArgs& a)
                  {
                      // Any count other than exactly one argument means the current time, so two
                      // arguments are ignored rather than refused.
                      const int64_t seconds =
                          a.count() == 1 ? parseSeconds(a.text(0)) : int64_t(std::time(nullptr));
                      return script::Ret::text(TM64ToStr(seconds));
                  }).doc("(seconds) a time, in seconds since 1970, as a date and time text (now when left out)"),
    });
    return t;
}
