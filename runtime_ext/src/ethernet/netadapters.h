#pragma once
// The machine's network adapters and their hardware addresses, as the
// adapter information class counts and shows them. The system's own list
// comes from the Linux interfaces (getifaddrs, link-layer addresses): the
// loopback and interfaces without a six-byte hardware address are left out.
// Tests put a list of their own in its place.
#include <cstdint>
#include <string>
#include <vector>

#include "lumo2ex_api.h"

struct NetAdapter
{
    std::string name;
    uint8_t mac[6];
};

// Fills out with the adapters in the system's order; false when they cannot
// be listed.
using NetAdapterSource = bool (*)(std::vector<NetAdapter>& out);

// The adapters from the current source (the system's unless a test set one).
LUMO2EX_API bool EnumNetAdapters(std::vector<NetAdapter>& out);
// Replaces the source (null: the system's again); answers the previous one.
LUMO2EX_API NetAdapterSource SetNetAdapterSource(NetAdapterSource source);
// The system's source.
LUMO2EX_API bool SystemNetAdapters(std::vector<NetAdapter>& out);
