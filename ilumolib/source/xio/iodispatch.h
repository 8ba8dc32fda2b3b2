#pragma once
// The receiving side of the connection format: one body (a message or a
// batch) dispatched to its target items. Shared by the connections and by
// bodies that arrive outside any connection.
#include <cstdint>

#include "iomsg.h"
#include "xio.h"

class Item;
class XIo;
struct IODATA;

namespace CIoBase
{
// One message: -1 ends the connection (too short, or the peer asked), 0 a
// group broadcast handled, 1 anything else. io and data may be null
// (outside any connection: then "." and the names are looked for at or
// below root, and the calls are judged by datagram, which must be given).
int accept_i(XIo* io, IODATA* data, Item* root, bool isClient, const char* msg, int len, IPADDRESS* from,
             const XIo::DatagramRights* datagram = nullptr);
} // namespace CIoBase

// A whole body: a message, or "s" and its records. -1 ends the connection.
int DispatchReceivedFrame(XIo* io, IODATA* data, Item* root, bool isClient, const char* body, int len,
                          IPADDRESS* from, const XIo::DatagramRights* datagram = nullptr);
