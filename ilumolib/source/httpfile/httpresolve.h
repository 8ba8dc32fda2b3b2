#pragma once
// The HTTP client's name lookups, bounded by its time-out.
#include <string>

// Looks host up on a thread of its own and waits for it at most timeout
// milliseconds: true with the IPv4 address in dotted form. A failed lookup,
// one that outlives the time-out, and one refused because too many earlier
// lookups are still running are traced and false.
bool HttpResolveHost(const char* host, int timeout, std::string& dotted);
