// The adapter list over the Linux interfaces (netadapters.h).
#include "netadapters.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace
{
// Lists network adapters through a replaceable source function, kept in one atomic pointer that
// all callers share. Null stands for the system's own list, which is built from the Linux
// interfaces and filtered down to usable hardware addresses. Whoever replaces the source gets the
// previous one back and can restore it later.
std::atomic<NetAdapterSource> g_source{nullptr};

// A count byte holds the adapters the system reported at most.
constexpr size_t kMostAdapters = 254;
} // namespace

bool SystemNetAdapters(std::vector<NetAdapter>& out)
{
    out.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    for (ifaddrs* at = list; at && out.size() < kMostAdapters; at = at->ifa_next)
    {
        // getifaddrs may report an interface without an address, so the pointer is tested before
        // the family is read through it.
        if (!at->ifa_addr || at->ifa_addr->sa_family != AF_PACKET || !at->ifa_name)
            continue;
        if (at->ifa_flags & IFF_LOOPBACK)
            continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(at->ifa_addr);
        if (link->sll_halen != 6)
            continue;
        NetAdapter adapter;
        adapter.name = at->ifa_name;
        std::memcpy(adapter.mac, link->sll_addr, 6);
        if (std::all_of(adapter.mac, adapter.mac + 6, [](uint8_t b) { return b == 0; }))
            continue;
        // An interface name is listed once, with the first address that passed the tests above.
        const bool seen = std::any_of(out.begin(), out.end(),
                                      [&](const NetAdapter& other) { return other.name == adapter.name; });
        if (!seen)
            out.push_back(adapter);
    }
    // Names and addresses were copied into out, so nothing there refers to the list being freed.
    freeifaddrs(list);
    return true;
}

bool EnumNetAdapters(std::vector<NetAdapter>& out)
{
    // The pointer is loaded once, so a source replaced between the test and the call cannot lead
    // to a call through null.
    NetAdapterSource source = g_source.load();
    return source ? source(out) : SystemNetAdapters(out);
}

NetAdapterSource SetNetAdapterSource(NetAdapterSource source)
{
    return g_source.exchange(source);
}
