#pragma once
// The records a connection hands to an item with a received named call, and
// the peer address a send may be aimed at.
#include <cstdint>

class Item;

// A peer address: 4 address bytes in dotted order, then the port (0: none).
struct IPADDRESS
{
    uint8_t ip[4];
    int32_t port;
};

// What comes with a received call. The data is the call's argument bytes as
// they came from the peer: they need not end in a zero, and only length of
// them may be read.
struct IOMSG
{
    const char* name = "NO";        // the function name where the receiver knows it
    const char* data = nullptr;     // argument bytes; null when there are none
    int32_t length = 0;             // number of argument bytes
    Item* connection = nullptr;     // the connection item the call came in on
    IPADDRESS* from = nullptr;      // sender address, or null
    uint8_t flag = 1;
    const char* raw = nullptr;      // the whole message, kind byte included
    int32_t rawLength = 0;
};
