// Received bodies: batches unpacked in place, each message dispatched by its
// type byte, named calls delivered to the target item's netFun.
#include "iodispatch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "imeterhub.h"
#include "item.h"
#include "ixprobe.h"
#include "system.h"
#include "window.h"
#include "xio.h"

namespace
{
void trace(const char* fmt, const char* text)
{
    if (ixprobe* probe = ixprobe::getInstance())
        probe->trace(fmt, text);
}

void alertOn(XIo* io, const char* text)
{
    if (io)
        io->peerAlert(io, text);
    else
        System::Alert("%s", text);
}

// What a message of unknown type leaves in the trace: its first bytes and
// its length, never the whole of a peer's message.
constexpr size_t kUnknownTraceBytes = 256;

// A named call: target name up to ",", the 4-byte id, the argument bytes.
// Every length is checked before it is read; a call that does not hold
// them is dropped.
int namedCall(XIo* io, Item* root, const char* msg, int len, IPADDRESS* from)
{
    const char* comma = static_cast<const char*>(std::memchr(msg + 1, ',', static_cast<size_t>(len - 1)));
    if (!comma)
        return 1;
    const size_t nameLength = static_cast<size_t>(comma - (msg + 1));
    script::VREFT<Item> target;
    if (nameLength == 1 && msg[1] == '.')
        target = io ? static_cast<Item*>(io) : root;
    else
    {
        Item* group = io ? io->getGroup() : root;
        if (group)
        {
            const std::string name(msg + 1, nameLength);
            target = group->find(name.c_str(), 1000);
        }
    }
    if (!target)
        return 1;
    const int idAt = static_cast<int>(comma - msg) + 1;
    if (len - idAt < 4)
        return 1;
    const auto* idBytes = reinterpret_cast<const uint8_t*>(msg + idAt);
    const uint32_t id = static_cast<uint32_t>(idBytes[0]) | static_cast<uint32_t>(idBytes[1]) << 8 |
                        static_cast<uint32_t>(idBytes[2]) << 16 | static_cast<uint32_t>(idBytes[3]) << 24;
    const int dataLength = len - idAt - 4;

    // CallNetFunction.
    IOMSG m;
    m.data = dataLength < 1 ? nullptr : msg + idAt + 4;
    m.length = dataLength < 1 ? 0 : dataLength;
    m.connection = io;
    m.from = from;
    m.flag = 1;
    m.raw = msg;
    m.rawLength = len;
    // The log names the function by its id: ids are one-way hashes.
    if (XIo::NETLOG)
        if (ixprobe* probe = ixprobe::getInstance())
            probe->trace("RD %u %d\n", id, len);
    if (io)
        if (iMeterHub* stats = XIo::AcceptStats())
            stats->record(id, static_cast<uint32_t>(len));
    if (Window::IOPERFORMANCE)
    {
        char label[48];
        std::snprintf(label, sizeof label, "检查NETFUN负载 %u", id);
        xprobescope timing(__FILE__, __LINE__, label);
        target->netFun(static_cast<int>(id), m.data, &m);
        return 1;
    }
    target->netFun(static_cast<int>(id), m.data, &m);
    return 1;
}
} // namespace

int CIoBase::accept_i(XIo* io, IODATA* data, Item* root, bool isClient, const char* msg, int len, IPADDRESS* from)
{
    if (data)
        ++data->recvCount;
    if (len < 2)
        return -1;
    xprobescope scope(__FILE__, __LINE__, "CIoBase::accept_i");
    switch (msg[0])
    {
    case 'r':
    case 'e':
    case 'w':
        return namedCall(io, root, msg, len, from);
    case 'c':
        // Remote creation: only a connection creates, within its allow-list.
        if (io)
        {
            IOMSG m;
            m.connection = io;
            m.from = from;
            m.flag = 1;
            m.raw = msg;
            m.rawLength = len;
            io->CreateObjectInGroup(msg + 1, len - 1, &m);
        }
        return 1;
    case '*':
    {
        if (isClient || !io)
        {
            trace("%s", "only server accept *msg\n");
            return 0;
        }
        // The members' connections are ours and take every call: the call
        // goes on only when its sender could make it here.
        if (!io->mayRelayCall(msg, len))
            return 0;
        std::string forward(msg, static_cast<size_t>(len));
        forward[0] = 'r';
        io->__sendGroup(forward.data(), nullptr, len);
        return 0;
    }
    case 'Q':
    case 'q':
        return -1;
    case 'E':
    case 'R':
        alertOn(io, "too err");
        return 1;
    case 'P':
        alertOn(io, "网络消息不支持 p 格式 err");
        return 1;
    case '\'':
        // Echo: the message goes back to the peer as it came.
        if (io)
            io->send(msg, len, nullptr);
        return 1;
    default:
    {
        const std::string text(msg, std::min(static_cast<size_t>(len), kUnknownTraceBytes));
        if (ixprobe* probe = ixprobe::getInstance())
            probe->trace("IO:no this fun[%s] len=%d\n", text.c_str(), len);
        return 1;
    }
    }
}

int DispatchReceivedFrame(XIo* io, IODATA* data, Item* root, bool isClient, const char* body, int len,
                          IPADDRESS* from)
{
    if (data)
        data->lastRecvTime = System::currentTimeMillis();
    if (len < 1 || body[0] != 's')
        return CIoBase::accept_i(io, data, root, isClient, body, len, from);
    int at = 1;
    while (at < len)
    {
        const int n = static_cast<uint8_t>(body[at]);
        ++at;
        // A record longer than what is left ends the walk.
        if (n > len - at)
        {
            --at;
            break;
        }
        if (CIoBase::accept_i(io, data, root, isClient, body + at, n, from) == -1)
            return -1;
        // The connection may have gone while the record ran.
        if (io && io->__myIsDestroy())
            return 0;
        at += n;
    }
    if (at != len)
        trace("%s", "msgsz==0\n");
    return 0;
}
