// The ping socket. The main thread creates and binds the socket and sends;
// the receiving thread and the main thread's polls both receive from the
// non-blocking socket, so each datagram is handled by exactly one of them.
// Results are only touched under their lock.
#include "xudp.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ixprobe.h"

namespace gatehouse
{
namespace
{
template <class... Args> void trace(const char* format, Args... args)
{
    if (ixprobe* probe = ixprobe::getInstance())
        probe->trace(format, args...);
}

constexpr size_t kReceiveBuffer = 1023;
constexpr size_t kLongestSend = 1024;
constexpr int kSocketBuffer = 5242880;
constexpr size_t kLongestHost = 63;

// The low 32 bits of the monotonic millisecond clock (read on both threads).
uint32_t now32()
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(ms.count());
}

void putWord(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t getWord(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::unique_ptr<xudp>& instance()
{
    static std::unique_ptr<xudp> object;
    return object;
}
} // namespace

xudp::xudp() : m_thread([this] { run(); }) {}

xudp::~xudp()
{
    m_stop = true;
    {
        std::lock_guard<std::mutex> guard(m_idleLock);
    }
    m_idle.notify_all();
    m_thread.join();
    const int fd = m_socket.exchange(-1);
    if (fd >= 0)
    {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

void xudp::run()
{
    while (!m_stop)
    {
        if (HasSocket())
        {
            PollOnce(20);
            continue;
        }
        std::unique_lock<std::mutex> guard(m_idleLock);
        m_idle.wait_for(guard, std::chrono::milliseconds(20),
                        [this] { return m_stop.load() || HasSocket(); });
    }
}

bool xudp::Bind()
{
    std::lock_guard<std::mutex> guard(m_bindLock);
    if (HasSocket())
        return true;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = 0;
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
    {
        ::close(fd);
        return false;
    }
    m_localPort = ntohs(bound.sin_port);
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // The system may grant less; that is accepted.
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof kSocketBuffer);
    m_socket = fd;
    m_idle.notify_all();
    return true;
}

void xudp::SetDefaultPeer(const std::string& host, int port, const sockaddr_in& address)
{
    m_hasPeer = true;
    m_peer = address;
    m_peerHost = host;
    m_peerPort = port;
}

bool xudp::Send(const void* data, size_t size, const sockaddr_in* to)
{
    const int fd = m_socket.load();
    if (fd < 0 || size > kLongestSend || (!to && !m_hasPeer))
        return false;
    const sockaddr_in& target = to ? *to : m_peer;
    return ::sendto(fd, data, size, 0, reinterpret_cast<const sockaddr*>(&target), sizeof target) ==
           static_cast<ssize_t>(size);
}

void xudp::PollOnce(int timeoutMs)
{
    const int fd = m_socket.load();
    if (fd < 0)
        return;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN))
        return;
    unsigned char buffer[kReceiveBuffer + 1];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    // MSG_TRUNC gives the datagram's real size: a longer one than the
    // buffer is dropped, not handled cut.
    const ssize_t n = ::recvfrom(fd, buffer, kReceiveBuffer, MSG_TRUNC | MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &length);
    if (n <= 0 || static_cast<size_t>(n) > kReceiveBuffer || from.sin_family != AF_INET)
        return;
    buffer[n] = 0;
    Handle(buffer, static_cast<size_t>(n), from);
}

void xudp::Handle(const unsigned char* data, size_t size, const sockaddr_in& from)
{
    if (size < 12 || getWord(data) != kPingAnswer)
        return;
    const int ping = static_cast<int>(now32() - getWord(data + 4));
    const int count = static_cast<int>(getWord(data + 8));
    {
        std::lock_guard<std::mutex> guard(m_resultsLock);
        m_results[keyOf(from)] = {ping, count};
    }
    m_resultsChanged.notify_all();
}

bool xudp::Result(const sockaddr_in& address, int& ping, int& count)
{
    std::lock_guard<std::mutex> guard(m_resultsLock);
    auto it = m_results.find(keyOf(address));
    if (it == m_results.end())
        return false;
    ping = it->second.first;
    count = it->second.second;
    return true;
}

bool xudp::WaitForResult(const sockaddr_in& address, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> guard(m_resultsLock);
    return m_resultsChanged.wait_for(guard, limit, [&] { return m_results.count(keyOf(address)) != 0; });
}

bool ResolvePingAddress(const std::string& host, int port, sockaddr_in& out)
{
    if (port <= 0 || port > 65535 || host.empty())
        return false;
    out = sockaddr_in{};
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &out.sin_addr) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
    {
        trace("GetPingAndUserCount: cannot resolve [%s]\r\n", host.c_str());
        return false;
    }
    out.sin_addr = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
    return true;
}

void PingCommand(int mode, const char* text, int& ping, int& count)
{
    ping = -1;
    count = -1;
    const char* colon = text ? std::strchr(text, ':') : nullptr;
    if (!colon)
        return;
    if (!instance())
        instance() = std::make_unique<xudp>();
    xudp& udp = *instance();
    const std::string host(text, colon);
    // A longer host would have been cut into another name.
    if (host.size() > kLongestHost)
        return;
    const int port = std::atoi(colon + 1);
    sockaddr_in address{};
    switch (mode)
    {
    case 1:
    {
        const bool first = !udp.HasDefaultPeer();
        if (first && !udp.HasSocket())
            udp.Bind();
        if (!ResolvePingAddress(host, port, address))
            return;
        if (first)
            udp.SetDefaultPeer(host, port, address);
        unsigned char request[8];
        putWord(request, kPingRequest);
        putWord(request + 4, now32());
        udp.Send(request, sizeof request, &address);
        break;
    }
    case 2:
        udp.PollOnce(0);
        break;
    case 3:
        if (!ResolvePingAddress(host, port, address))
            return;
        if (!udp.Result(address, ping, count))
            ping = count = -2;
        break;
    default:
        break;
    }
}

xudp* PingObject()
{
    return instance().get();
}

void ResetPing()
{
    instance().reset();
}
} // namespace gatehouse
