#pragma once
// Server pings over UDP: the page asks a game server for its ping time and
// user count ("GetPingAndUserCount"). One socket object per process sends
// the requests; a receiving thread (and the page's own polls) store each
// answer under the address it came from.
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace gatehouse
{
constexpr uint32_t kPingRequest = 4900001;
constexpr uint32_t kPingAnswer = 5001001;

class xudp
{
public:
    // Starts the receiving thread; the socket comes with the first Bind.
    xudp();
    // Stops and joins the thread, then shuts the socket down and closes it.
    ~xudp();
    xudp(const xudp&) = delete;
    xudp& operator=(const xudp&) = delete;

    // Binds a socket to any local address and a port the system chooses;
    // nothing when there is one already. False when there is none after.
    bool Bind();
    bool HasSocket() const { return m_socket.load() >= 0; }
    uint16_t LocalPort() const { return m_localPort; }

    void SetDefaultPeer(const std::string& host, int port, const sockaddr_in& address);
    bool HasDefaultPeer() const { return m_hasPeer; }
    const std::string& DefaultHost() const { return m_peerHost; }
    int DefaultPort() const { return m_peerPort; }

    // Sends to the address, or to the default peer; datagrams longer than
    // 1024 bytes are refused.
    bool Send(const void* data, size_t size, const sockaddr_in* to = nullptr);
    // Receives one waiting datagram, waiting at most timeoutMs for it.
    void PollOnce(int timeoutMs = 0);
    // An answer datagram from that sender.
    void Handle(const unsigned char* data, size_t size, const sockaddr_in& from);

    // The stored result for the address; false when there is none.
    bool Result(const sockaddr_in& address, int& ping, int& count);
    // Waits until a result for the address is stored (tests).
    bool WaitForResult(const sockaddr_in& address, std::chrono::milliseconds limit);

private:
    using Key = std::pair<uint32_t, uint16_t>;
    static Key keyOf(const sockaddr_in& a) { return {a.sin_addr.s_addr, a.sin_port}; }
    void run();

    std::atomic<int> m_socket{-1};
    uint16_t m_localPort = 0;
    std::mutex m_bindLock;

    bool m_hasPeer = false;
    sockaddr_in m_peer{};
    std::string m_peerHost;
    int m_peerPort = 0;

    std::mutex m_resultsLock;
    std::condition_variable m_resultsChanged;
    std::map<Key, std::pair<int, int>> m_results;

    std::atomic<bool> m_stop{false};
    std::mutex m_idleLock;
    std::condition_variable m_idle; // cuts the wait for a socket short on stop
    std::thread m_thread;
};

// Resolves a dotted IPv4 address or a host name; false when it cannot.
bool ResolvePingAddress(const std::string& host, int port, sockaddr_in& out);

// The page command: mode 1 sends a ping, 2 polls once, 3 reads the result
// for "host:port" (-2, -2 when none has come). Both outputs start at -1.
void PingCommand(int mode, const char* text, int& ping, int& count);
// The process's object; null until a command named a server.
xudp* PingObject();
// Destroys the process's object (at the end, and for tests).
void ResetPing();
} // namespace gatehouse
