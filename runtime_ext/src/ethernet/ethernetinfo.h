#pragma once
// CEthernetInFo ("EthernetInFo"): how many network adapters the machine has,
// the hardware address of each, and 64-bit time values as local date-time
// texts, for scripts.
#include "item.h"
#include "scrivomembers.h"

class CEthernetInFo : public Item
{
    LUMO_SCRIPT_CLASS(CEthernetInFo, "CEthernetInFo", Item, Item)
    SCRIVO_MEMBER_TABLE(CEthernetInFo, Item)

public:
    CEthernetInFo() = default;

    // The adapter count; -1 when the adapters cannot be listed.
    static long GetEthernetCount();
    // "00-1A-2B-3C-4D-5E" of the adapter at position; empty when there is
    // no such adapter or the list fails.
    static std::string GetEthernetMac(long position);
    // The seconds since 1970-01-01 00:00 UTC as local "%Y-%m-%d %H:%M:%S";
    // empty when the value is outside what the conversion takes (before
    // 1970 or after the year 3000).
    static std::string TM64ToStr(int64_t seconds);
};
