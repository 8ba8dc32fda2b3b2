// "tcp://": a non-blocking TCP socket per connection, packets behind their
// length word (packetreader.h).
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "xlumoimp.h"

namespace xlumo
{
namespace
{
// Bytes read per connection and pump.
constexpr size_t kReadBudget = 256 * 1024;
// Doubles as the threshold in flushOut beyond which sent bytes are cut off the front of the queue.
constexpr size_t kReadChunk = 64 * 1024;
// How long a closing connection may take to send what is queued.
constexpr int64_t kLingerMs = 3000;

// Monotonic, so setting the system clock neither shortens nor stretches the linger time.
int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Turns off Nagle's algorithm, so a small packet such as a ping does not wait for earlier bytes to
// be acknowledged.
void setNoDelay(int fd)
{
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Goes from connecting to open to closing to closed (m_fd is -1), possibly skipping steps but
// never going back. It owns the descriptor.
class TcpPlug : public Plug
{
public:
    // connecting: a connect in progress; else connected already (accepted).
    TcpPlug(Controller& ctr, int fd, bool connecting, const sockaddr_in& peer, xlumoplugcallback* cb,
            size_t max)
        : Plug(ctr, cb, max, connecting), m_fd(fd), m_connecting(connecting), m_reader(max)
    {
        m_peer = toRecord(peer);
        m_ctr.watchFd(m_fd);
        // Must stay in this constructor's body: wireConnected greets through the virtual wireSend,
        // which reaches this class only once the Plug part is built.
        if (!connecting)
            wireConnected();
    }
    ~TcpPlug() override { closeFd(); }

protected:
    void wireSend(uint8_t kind, const char* data, size_t length) override
    {
        if (m_fd < 0 || m_closing)
            return;
        uint32_t word = makeHeader(kind, length);
        // Lowest byte first, as PacketReader::next reads it: a ping (kind 2, length 8) gives the
        // word 0x82 and the bytes 82 00 00 00.
        char header[4] = {char(word), char(word >> 8), char(word >> 16), char(word >> 24)};
        m_out.insert(m_out.end(), header, header + 4);
        m_out.insert(m_out.end(), data, data + length);
        // While the connect is in progress, packets only queue up; wirePump sends them once it
        // succeeds.
        if (!m_connecting)
            flushOut();
    }

    void wireClose(bool graceful) override
    {
        if (m_fd < 0 || m_closing)
            return;
        if (graceful && !m_connecting && !m_broken)
        {
            wireSend(kClose, nullptr, 0);
            // Set after the close notice is queued, since wireSend drops everything from here on.
            m_closing = true;
            m_deadline = steadyMs() + kLingerMs;
            finishClosing();
        }
        else
            closeFd();
    }

    // Plug::pump keeps calling wirePump on a closed or ended connection until this is true, which
    // lets the linger run its course.
    bool wireFinished() const override { return m_fd < 0; }

    // endNow calls this just before wireClose(false), which may drop whatever is still queued.
    void wireFlush() override
    {
        if (m_fd >= 0 && !m_connecting && !m_broken)
            flushOut();
    }

    void wirePump(int64_t) override
    {
        if (m_fd < 0)
            return;
        if (m_closing)
        {
            finishClosing();
            return;
        }
        if (m_connecting)
        {
            pollfd p{m_fd, POLLOUT, 0};
            // A connect that has finished, well or badly, makes poll report the socket; SO_ERROR
            // then tells which it was.
            if (::poll(&p, 1, 0) <= 0)
                return;
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err != 0)
            {
                m_broken = true;
                wireEnded();
                return;
            }
            m_connecting = false;
            // The connecting end is the client, for which wireConnected returns at once; its
            // connected mark waits for the peer's first packet.
            wireConnected();
        }
        flushOut();
        readSome();
    }

private:
    void readSome()
    {
        // Nothing more is read while earlier packets wait for the user: the
        // socket's own window holds the peer back.
        if (m_broken || !inboxEmpty())
            return;
        char buf[kReadChunk];
        // The budget is checked before each read, so the last read may overshoot it by just under
        // one chunk.
        for (size_t total = 0; total < kReadBudget;)
        {
            ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (n <= 0)
            {
                // The peer's end of the stream, or an error: what came whole
                // is still handed over first.
                m_broken = true;
                // m_broken has to be set by now: wireEnded may run endNow at once, and its
                // wireFlush must not write to this socket.
                wireEnded();
                return;
            }
            total += static_cast<size_t>(n);
            m_reader.append(buf, static_cast<size_t>(n));
            PacketReader::Packet packet;
            // Drains the reader before the next append, which would move the bytes a packet points
            // to. If 10 bytes hold a hello (4) and the first 6 of a ping (12), one packet comes
            // out and 6 bytes wait for the next read.
            for (;;)
            {
                PacketReader::Result r = m_reader.next(packet);
                if (r == PacketReader::kNeedMore)
                    break;
                if (r == PacketReader::kBad)
                {
                    m_broken = true;
                    wireEnded();
                    return;
                }
                wirePacket(packet.kind, packet.data, packet.length);
                // The user may have closed it while reading.
                if (m_fd < 0 || m_closing || m_broken)
                    return;
            }
        }
    }

    void flushOut()
    {
        while (m_fd >= 0 && m_outPos < m_out.size())
        {
            // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise
            // SIGPIPE, which by default ends the process.
            ssize_t n = ::send(m_fd, m_out.data() + m_outPos, m_out.size() - m_outPos, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (n <= 0)
            {
                m_broken = true;
                m_out.clear();
                m_outPos = 0;
                // Writes happen inside send too: the end waits for the pump.
                if (!m_closing)
                    queueEnd();
                return;
            }
            tap(m_out.data() + m_outPos, static_cast<size_t>(n));
            m_outPos += static_cast<size_t>(n);
        }
        if (m_outPos == m_out.size())
        {
            m_out.clear();
            m_outPos = 0;
        }
        else if (m_outPos > kReadChunk)
        {
            // Moving the rest forward only past 64 KiB keeps small partial sends cheap: with 70000
            // of 100000 bytes sent, 30000 move to the front; with 10000 sent, nothing moves.
            m_out.erase(m_out.begin(), m_out.begin() + static_cast<std::ptrdiff_t>(m_outPos));
            m_outPos = 0;
        }
    }

    // A closing connection sends what is queued and its close notice, shuts
    // its sending side, then reads (and drops) until the peer's end: closing
    // with unread bytes would reset the connection and could cost the peer
    // the last packets. All of it within the linger time.
    void finishClosing()
    {
        if (!m_shutdown)
        {
            flushOut();
            if (m_out.empty() && !m_broken && m_fd >= 0)
            {
                ::shutdown(m_fd, SHUT_WR);
                // Reached only with an empty queue, so the close notice is the last thing the peer
                // reads before the end of the stream.
                m_shutdown = true;
            }
        }
        if (m_shutdown && !m_broken)
        {
            char buf[4096];
            for (;;)
            {
                ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
                if (n > 0)
                    continue;
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                    break;
                m_broken = true; // the peer's end, or an error
                break;
            }
        }
        // Past the deadline, bytes still unsent are given up. Otherwise the next wirePump carries
        // on from here.
        if (m_broken || steadyMs() >= m_deadline)
            closeFd();
    }

    void closeFd()
    {
        if (m_fd < 0)
            return;
        // Unwatched before closing, because the system may give the same number to a new socket as
        // soon as it is free.
        m_ctr.unwatchFd(m_fd);
        ::close(m_fd);
        m_fd = -1;
        m_out.clear();
        m_outPos = 0;
    }

    int m_fd;
    bool m_connecting;
    bool m_closing = false;
    bool m_shutdown = false;
    bool m_broken = false;
    int64_t m_deadline = 0;
    PacketReader m_reader;
    std::vector<char> m_out;
    // Index of the first unsent byte in m_out; reset whenever m_out is cleared or compacted, so it
    // never passes the end.
    size_t m_outPos = 0;
};

// Accepts connections and parks each under a token while it is offered. The slot owns a parked
// descriptor until adopt hands it to a TcpPlug.
class TcpSlot : public Slot
{
public:
    TcpSlot(Controller& ctr, int fd, int port, xsocketscallback* cb, size_t max)
        : Slot(ctr, cb, max), m_fd(fd)
    {
        m_port = port;
        m_ctr.watchFd(m_fd);
    }
    ~TcpSlot() override
    {
        stopListening();
        for (auto& [token, w] : m_waiting)
            ::close(w.fd);
    }

    int pump() override
    {
        int calls = 0;
        // A bounded number of newcomers per pump.
        for (int n = 0; n < 64 && m_open && m_fd >= 0; ++n)
        {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it
            // is asked for here.
            int fd = ::accept4(m_fd, reinterpret_cast<sockaddr*>(&from), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                break;
            setNoDelay(fd);
            // A counter rather than the descriptor, whose number may be reused: an old token
            // cannot match a later connection.
            uintptr_t token = ++m_nextToken;
            m_waiting[token] = Waiting{fd, from};
            offer(token);
            ++calls;
            // Not adopted: turned away.
            auto it = m_waiting.find(token);
            // Looked up afresh after the offer, since adopt erases the entry.
            if (it != m_waiting.end())
            {
                ::close(it->second.fd);
                m_waiting.erase(it);
            }
        }
        return calls;
    }

    Plug* adopt(uintptr_t token, xlumoplugcallback* cb) override
    {
        auto it = m_waiting.find(token);
        // Unknown, already adopted or turned away: adoption works only while pump is offering the
        // token.
        if (it == m_waiting.end())
            return nullptr;
        Waiting w = it->second;
        // Erased so that pump and the destructor no longer close a descriptor the new plug owns.
        m_waiting.erase(it);
        return new TcpPlug(m_ctr, w.fd, false, w.from, cb, m_max);
    }

protected:
    void stopListening() override
    {
        if (m_fd < 0)
            return;
        m_ctr.unwatchFd(m_fd);
        ::close(m_fd);
        m_fd = -1;
    }

private:
    struct Waiting
    {
        int fd;
        sockaddr_in from;
    };
    int m_fd;
    uintptr_t m_nextToken = 0;
    std::map<uintptr_t, Waiting> m_waiting;
};
} // namespace

Plug* newTcpClient(Controller& ctr, const sockaddr_in& to, xlumoplugcallback* cb, size_t maxPacket)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    setNoDelay(fd);
    bool failed =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS;
    auto* plug = new TcpPlug(ctr, fd, true, to, cb, maxPacket);
    // An immediate failure still returns a plug; the user learns of it through onDisconnect in a
    // pump after start. Null means only that no socket could be made.
    if (failed)
        plug->queueEnd();
    return plug;
}

Slot* newTcpSlot(Controller& ctr, const sockaddr_in& at, xsocketscallback* cb, size_t maxPacket)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    // Lets the port be bound again while old connections on it are still in TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Read back by getsockname: when asked for port 0 the system picks one, and the slot must
    // report that port.
    sockaddr_in bound = at;
    socklen_t len = sizeof bound;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len) != 0)
    {
        ::close(fd);
        return nullptr;
    }
    return new TcpSlot(ctr, fd, ntohs(bound.sin_port), cb, maxPacket);
}
} // namespace xlumo
