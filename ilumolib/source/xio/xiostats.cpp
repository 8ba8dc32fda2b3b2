// The statistics tables of sent and received named calls, kept by the
// optional MeterHub service (do-nothing when it is not installed).
#include <cstring>

#include "imeterhub.h"
#include "xio.h"

// Keeps two statistics tables, one for sent and one for accepted messages. Each is opened on first
// use or put in place by setStatsTables, and the getters then hand out the same pointer, null
// included, until the next set. RecordSent takes the id from the message itself and records the
// length under it.
XMETERHUB_DEFINE_GETTER()

int XIo::NETLOG = 0;

namespace
{
struct Table
{
    iMeterHub* hub = nullptr;
    bool tried = false;
};
Table g_send, g_accept;

iMeterHub* openTable(Table& t, const char* file)
{
    if (!t.tried)
    {
        // Set before the attempt, so a missing hub or a failed open is not tried again on the next
        // call.
        t.tried = true;
        iMeterHub* hub = MeterHubFactory::getInstance()->createMeterHub();
        if (hub)
        {
            hub->AddRef();
            if (hub->open(file, 4000))
                t.hub = hub;
            else
                hub->release(__FILE__, __LINE__, __func__);
        }
    }
    return t.hub;
}

void putTable(Table& t, iMeterHub* hub)
{
    // The new reference is taken before the old one is released, so passing the hub already held
    // cannot drop its last reference. Null turns the table off, as tried is set too.
    if (hub)
        hub->AddRef();
    if (t.hub)
        t.hub->release(__FILE__, __LINE__, __func__);
    t.hub = hub;
    t.tried = true;
}
} // namespace

iMeterHub* XIo::SendStats() { return openTable(g_send, "io_send.csv"); }

iMeterHub* XIo::AcceptStats() { return openTable(g_accept, "io_accept.csv"); }

void XIo::setStatsTables(iMeterHub* send, iMeterHub* accept)
{
    putTable(g_send, send);
    putTable(g_accept, accept);
}

void XIo::RecordSent(const char* msg, int length)
{
    iMeterHub* stats = SendStats();
    if (!stats || length < 1)
        return;
    if (msg[0] == 'c')
    {
        stats->record(10000, static_cast<uint32_t>(length));
        return;
    }
    if (msg[0] != 'r')
        return;
    const void* comma = std::memchr(msg + 1, ',', static_cast<size_t>(length - 1));
    if (!comma)
        return;
    // For "r12," and four bytes, the comma is at 3, at is 4 and length must be at least 8.
    const int at = static_cast<int>(static_cast<const char*>(comma) - msg) + 1;
    if (length - at < 4)
        return;
    const auto* b = reinterpret_cast<const uint8_t*>(msg + at);
    const uint32_t id = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                        static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    stats->record(id, static_cast<uint32_t>(length));
}
