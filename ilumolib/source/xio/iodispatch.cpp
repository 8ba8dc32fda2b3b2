// Received bodies: batches unpacked in place, each message dispatched by its
// type byte, named calls delivered to the target item's netFun.
#include "iodispatch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "imeterhub.h"
#include "ioframe.h"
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

// A box a peer asks for: limited by its connection; a datagram's is only
// traced.
void alertOn(XIo* io, const char* text, IPADDRESS* from)
{
    if (io)
        io->peerAlert(io, text);
    else if (ixprobe* probe = ixprobe::getInstance())
        probe->trace("IO message box of a datagram not shown [%s]: %s\n",
                     from ? XIo::getIPaddress(*from).c_str() : "", text);
}

// What a message of unknown type leaves in the trace: its first bytes and
// its length, never the whole of a peer's message.
constexpr size_t kUnknownTraceBytes = 256;

// A named call: target name up to ",", the 4-byte id, the argument bytes.
// Every length is checked before it is read; a call that does not hold
// them is dropped.
int namedCall(XIo* io, Item* root, const char* msg, int len, IPADDRESS* from,
              const XIo::DatagramRights* datagram)
{
    ioframe::Call call;
    if (!ioframe::ParseCall(msg, len, call))
        return 1;
    // A datagram is no connection of ours: what it may call is what its
    // controller allows, as for a peer that connected to us.
    if (!io && (!datagram || !XIo::peerMayCall(static_cast<int>(call.id), datagram->builtins, datagram->script,
                                               datagram->diagnostics)))
    {
        if (ixprobe* probe = ixprobe::getInstance())
            probe->trace("IO datagram call %u refused: it needs rights the sender lacks [%s]\n", call.id,
                         from ? XIo::getIPaddress(*from).c_str() : "");
        return 1;
    }
    script::VREFT<Item> target;
    if (call.nameLength == 1 && call.name[0] == '.')
        target = io ? static_cast<Item*>(io) : root;
    else
    {
        Item* group = io ? io->getGroup() : root;
        if (group)
        {
            const std::string name(call.name, call.nameLength);
            target = group->find(name.c_str(), 1000);
        }
    }
    if (!target)
        return 1;
    const uint32_t id = call.id;

    // CallNetFunction.
    IOMSG m;
    m.data = call.data;
    m.length = call.length;
    m.connection = io ? static_cast<Item*>(io) : datagram->source;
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

int CIoBase::accept_i(XIo* io, IODATA* data, Item* root, bool isClient, const char* msg, int len, IPADDRESS* from,
                      const XIo::DatagramRights* datagram)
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
        return namedCall(io, root, msg, len, from, datagram);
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
        alertOn(io, "too err", from);
        return 1;
    case 'P':
        alertOn(io, "网络消息不支持 p 格式 err", from);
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
                          IPADDRESS* from, const XIo::DatagramRights* datagram)
{
    if (data)
        data->lastRecvTime = System::currentTimeMillis();
    if (len < 1 || body[0] != 's')
        return CIoBase::accept_i(io, data, root, isClient, body, len, from, datagram);
    int result = 0;
    const bool whole = ioframe::ForEachMessage(body, len,
                                               [&](const char* msg, int n)
                                               {
                                                   if (CIoBase::accept_i(io, data, root, isClient, msg, n, from, datagram) == -1)
                                                   {
                                                       result = -1;
                                                       return false;
                                                   }
                                                   // The connection may have gone while the record ran.
                                                   return !(io && io->__myIsDestroy());
                                               });
    if (result == -1)
        return -1;
    if (!whole)
        trace("%s", "msgsz==0\n");
    return 0;
}
