// UDP objects: one non-blocking datagram socket bound to a free port on
// every local address, and the server it sends to by default.
#include <arpa/inet.h>
#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "xlumoimp.h"

namespace xlumo
{
namespace
{
// Wraps one non-blocking IPv4 datagram socket. newUdp binds it and hands over the descriptor,
// which the object then owns: the constructor registers it with the controller to be waited on,
// and the last Release deletes the object and closes it. Nothing is buffered here, since sendTo
// and recvFrom go straight to the socket, and connect merely stores the destination used when a
// caller names none.
class Udp : public ixudp
{
public:
    Udp(Controller& ctr, int fd, int port) : m_ctr(ctr), m_fd(fd), m_port(port) { m_ctr.watchFd(m_fd); }
    ~Udp() override
    {
        // Unregister first: once closed, the number can be reused by the next socket opened, and
        // the controller would then be watching the wrong one.
        m_ctr.unwatchFd(m_fd);
        ::close(m_fd);
    }

    int AddRef() override { return ++m_ref; }
    int Release(const char* file, int line, const char* func) override
    {
        if (m_ref <= 0)
            return xclass_detail::reportOverRelease(file, line, func);
        if (--m_ref > 0)
            return m_ref;
        delete this;
        return 0;
    }

    // Purely local: the socket itself is not connected, so recvFrom still takes datagrams from
    // other senders. A failed lookup leaves the earlier server in place.
    bool connect(const char* host, int port) override
    {
        sockaddr_in to{};
        if (!resolveHost(host, port, to))
            return false;
        m_server = to;
        m_hasServer = true;
        return true;
    }
    XLUMOIPADDRESS getServerAddress() override { return m_hasServer ? toRecord(m_server) : XLUMOIPADDRESS{}; }
    int getLocalPort() override { return m_port; }

    int sendTo(const char* data, int length, const XLUMOIPADDRESS* to) override
    {
        // Null data is accepted with length 0, which sends an empty datagram.
        if (length < 0 || (length > 0 && !data))
            return -1;
        sockaddr_in dest{};
        if (to)
        {
            // Checked before the cast to 16 bits, which would turn 70000 into 4464.
            if (to->port <= 0 || to->port > 65535)
                return -1;
            dest.sin_family = AF_INET;
            std::memcpy(&dest.sin_addr.s_addr, to->ip, 4);
            dest.sin_port = htons(static_cast<uint16_t>(to->port));
        }
        else if (m_hasServer)
            dest = m_server;
        else
            return -1;
        ssize_t n = ::sendto(m_fd, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                             reinterpret_cast<sockaddr*>(&dest), sizeof dest);
        // A full send buffer also gives -1, because the socket never waits.
        return n < 0 ? -1 : static_cast<int>(n);
    }

    bool isOpen() override { return m_fd >= 0; }

    int recvFrom(char* buf, int capacity, XLUMOIPADDRESS* from) override
    {
        if (!buf || capacity <= 0)
            return 0;
        sockaddr_in src{};
        socklen_t len = sizeof src;
        ssize_t n;
        do
            n = ::recvfrom(m_fd, buf, static_cast<size_t>(capacity), 0, reinterpret_cast<sockaddr*>(&src),
                           &len);
        while (n < 0 && errno == EINTR);
        // No datagram waiting, a socket error and an empty datagram all read as 0.
        if (n < 0)
            return 0;
        if (from)
            *from = toRecord(src);
        return static_cast<int>(n);
    }

private:
    Controller& m_ctr;
    int m_fd;
    int m_port;
    int m_ref = 1;
    sockaddr_in m_server{};
    bool m_hasServer = false;
};
} // namespace

ixudp* newUdp(Controller& ctr)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof at;
    // Port 0 lets the system pick a free port; getsockname then overwrites it with the chosen one.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len) != 0)
    {
        ::close(fd);
        return nullptr;
    }
    return new Udp(ctr, fd, ntohs(at.sin_port));
}
} // namespace xlumo
