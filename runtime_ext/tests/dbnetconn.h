#pragma once
// A connection item for the database hook tests and the remote-select fuzz
// target: what items send through it is kept as (call name id, argument
// bytes); a message that is not a call to "." is counted, not kept.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "item.h"

namespace dbnettest
{
class Conn : public Item
{
    LUMO_SCRIPT_CLASS(Conn, "DbNetTestConn", Item, Item)

public:
    Conn() { setGroup(1); }
    Item* getIo() override { return this; }
    bool isConnected() override { return true; }
    void send(const void* data, int length, IPADDRESS*) override
    {
        const std::string m(static_cast<const char*>(data), size_t(length));
        // "r.," + 4-byte id + arguments
        if (m.size() < 7 || m.compare(0, 3, "r.,") != 0)
        {
            ++unexpected;
            return;
        }
        uint32_t id = 0;
        for (int i = 0; i < 4; ++i)
            id |= uint32_t(uint8_t(m[3 + size_t(i)])) << (8 * i);
        sent.emplace_back(int(id), m.substr(7));
    }
    std::vector<std::pair<int, std::string>> sent;
    int unexpected = 0;
};
} // namespace dbnettest
