// Server pings against UDP responders the test starts on 127.0.0.1: the
// modes of the page command, results stored per sender, the shared socket
// and default peer, ignored datagrams, and the receiving thread's end.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "xudp.h"

namespace
{
using namespace gatehouse;

void put(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t get(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

int udpSocket()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

int portOf(int fd)
{
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

// Answers each ping request with 5001001, the echoed time and a user count,
// from its own socket or from a second one (another port). Before the
// answer it can send datagrams that must be ignored, from a third socket.
class Responder
{
public:
    explicit Responder(uint32_t users, bool fromOther = false) : m_users(users), m_fromOther(fromOther)
    {
        m_fd = udpSocket();
        m_other = udpSocket();
        m_noise = udpSocket();
        m_thread = std::thread([this] { run(); });
    }
    ~Responder()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
        ::close(m_other);
        ::close(m_noise);
    }
    int Port() const { return portOf(m_fd); }
    int OtherPort() const { return portOf(m_other); }
    int NoisePort() const { return portOf(m_noise); }
    std::string Text() const { return "127.0.0.1:" + std::to_string(Port()); }
    void SendNoiseFirst() { m_noiseFirst = true; }
    // Source ports of the requests received.
    std::vector<int> Senders()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_senders;
    }

private:
    void run()
    {
        while (!m_stop)
        {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            unsigned char in[64];
            sockaddr_in from{};
            socklen_t n = sizeof from;
            const ssize_t got = ::recvfrom(m_fd, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &n);
            if (got != 8 || get(in) != kPingRequest)
                continue;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_senders.push_back(ntohs(from.sin_port));
            }
            auto* to = reinterpret_cast<sockaddr*>(&from);
            if (m_noiseFirst)
            {
                unsigned char shortOne[11] = {};
                put(shortOne, kPingAnswer);
                ::sendto(m_noise, shortOne, sizeof shortOne, 0, to, sizeof from);
                unsigned char otherWord[12] = {};
                put(otherWord, 1234);
                ::sendto(m_noise, otherWord, sizeof otherWord, 0, to, sizeof from);
            }
            unsigned char out[12];
            put(out, kPingAnswer);
            std::memcpy(out + 4, in + 4, 4);
            put(out + 8, m_users);
            ::sendto(m_fromOther ? m_other : m_fd, out, sizeof out, 0, to, sizeof from);
        }
    }
    uint32_t m_users;
    bool m_fromOther;
    std::atomic<bool> m_noiseFirst{false};
    int m_fd, m_other, m_noise;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<int> m_senders;
    std::thread m_thread;
};

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    EXPECT_TRUE(ResolvePingAddress("127.0.0.1", port, a));
    return a;
}

std::pair<int, int> ping(int mode, const std::string& text)
{
    int p = 0, c = 0;
    PingCommand(mode, text.c_str(), p, c);
    return {p, c};
}

constexpr std::chrono::seconds kLimit(20);

class Ping : public testing::Test
{
protected:
    void SetUp() override { ResetPing(); }
    void TearDown() override { ResetPing(); }
};

TEST_F(Ping, ModesOneAndTwoAnswerMinusOneAndModeThreeTheResultOnceItHasCome)
{
    Responder server(42);
    EXPECT_EQ(ping(3, server.Text()), std::make_pair(-2, -2));
    EXPECT_EQ(ping(1, server.Text()), std::make_pair(-1, -1));
    ASSERT_NE(PingObject(), nullptr);
    ASSERT_TRUE(PingObject()->WaitForResult(loopback(server.Port()), kLimit));
    EXPECT_EQ(ping(2, server.Text()), std::make_pair(-1, -1));
    const auto [ms, users] = ping(3, server.Text());
    EXPECT_GE(ms, 0);
    EXPECT_EQ(users, 42);
    EXPECT_EQ(ping(7, server.Text()), std::make_pair(-1, -1));
}

TEST_F(Ping, TheMainThreadsPollStoresAnAnswerToo)
{
    // Without the object's thread in the way: an object of the test's own
    // whose answers are taken by polls only when they come first.
    Responder server(9);
    xudp udp;
    ASSERT_TRUE(udp.Bind());
    unsigned char request[8];
    put(request, kPingRequest);
    put(request + 4, 0);
    const sockaddr_in to = loopback(server.Port());
    ASSERT_TRUE(udp.Send(request, sizeof request, &to));
    for (int i = 0; i < 1000 && !udp.WaitForResult(to, std::chrono::milliseconds(0)); ++i)
        udp.PollOnce(20);
    int ms = 0, users = 0;
    ASSERT_TRUE(udp.Result(to, ms, users));
    EXPECT_EQ(users, 9);
}

TEST_F(Ping, TextsWithoutAColonOrWithALongHostCreateAndSendNothing)
{
    EXPECT_EQ(ping(1, "127.0.0.1"), std::make_pair(-1, -1));
    EXPECT_EQ(PingObject(), nullptr);
    const std::string longHost(64, 'a');
    EXPECT_EQ(ping(1, longHost + ":9"), std::make_pair(-1, -1));
    ASSERT_NE(PingObject(), nullptr);
    EXPECT_FALSE(PingObject()->HasSocket());
    EXPECT_FALSE(PingObject()->HasDefaultPeer());
    EXPECT_EQ(ping(3, longHost + ":9"), std::make_pair(-1, -1));
}

TEST_F(Ping, AnAnswerFromAnotherPortIsStoredUnderThatPort)
{
    Responder server(5, true);
    ping(1, server.Text());
    ASSERT_TRUE(PingObject()->WaitForResult(loopback(server.OtherPort()), kLimit));
    EXPECT_EQ(ping(3, server.Text()), std::make_pair(-2, -2));
    EXPECT_EQ(ping(3, "127.0.0.1:" + std::to_string(server.OtherPort())).second, 5);
}

TEST_F(Ping, TwoServersShareOneSocketAndTheDefaultPeerStaysTheFirst)
{
    Responder a(1), b(2);
    ping(1, a.Text());
    ping(1, b.Text());
    ASSERT_TRUE(PingObject()->WaitForResult(loopback(a.Port()), kLimit));
    ASSERT_TRUE(PingObject()->WaitForResult(loopback(b.Port()), kLimit));
    EXPECT_EQ(ping(3, a.Text()).second, 1);
    EXPECT_EQ(ping(3, b.Text()).second, 2);
    ASSERT_EQ(a.Senders().size(), 1u);
    ASSERT_EQ(b.Senders().size(), 1u);
    EXPECT_EQ(a.Senders()[0], b.Senders()[0]);
    EXPECT_EQ(a.Senders()[0], PingObject()->LocalPort());
    EXPECT_EQ(PingObject()->DefaultHost(), "127.0.0.1");
    EXPECT_EQ(PingObject()->DefaultPort(), a.Port());
}

TEST_F(Ping, ShortAnswersAndOtherFirstWordsAreIgnored)
{
    Responder server(3);
    server.SendNoiseFirst();
    ping(1, server.Text());
    // The noise was queued before the answer, so it has been handled.
    ASSERT_TRUE(PingObject()->WaitForResult(loopback(server.Port()), kLimit));
    EXPECT_EQ(ping(3, "127.0.0.1:" + std::to_string(server.NoisePort())), std::make_pair(-2, -2));

    xudp udp;
    const sockaddr_in from = loopback(1);
    unsigned char data[12];
    put(data, kPingAnswer);
    put(data + 4, 0);
    put(data + 8, 77);
    udp.Handle(data, 11, from);
    int ms = 0, users = 0;
    EXPECT_FALSE(udp.Result(from, ms, users));
    udp.Handle(data, 12, from);
    ASSERT_TRUE(udp.Result(from, ms, users));
    EXPECT_EQ(users, 77);
}

// The ids of the process's threads. A joined thread can stay listed for a
// moment after the join returns (the kernel unlists it as it finishes
// exiting), so tests compare ids, not counts, and wait for one to go.
std::set<int> threadIds()
{
    // ThreadSanitizer's runtime starts a thread of its own with the first
    // thread the program makes: one made and joined here has it listed
    // from the start.
    static const bool warmed = []
    {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmed;
    std::set<int> ids;
    if (DIR* d = ::opendir("/proc/self/task"))
    {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                ids.insert(std::atoi(e->d_name));
        ::closedir(d);
    }
    return ids;
}

// The threads listed now that were not in before.
std::set<int> newThreads(const std::set<int>& before)
{
    std::set<int> added;
    for (const int id : threadIds())
        if (!before.count(id))
            added.insert(id);
    return added;
}

bool waitUntilGone(const std::set<int>& ids)
{
    const auto limit = std::chrono::steady_clock::now() + kLimit;
    for (;;)
    {
        const std::set<int> now = threadIds();
        if (std::none_of(ids.begin(), ids.end(), [&](int id) { return now.count(id) != 0; }))
            return true;
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST_F(Ping, DestroyingTheObjectStopsAndJoinsItsThread)
{
    std::set<int> before = threadIds();
    std::set<int> own;
    {
        xudp udp;
        own = newThreads(before);
        EXPECT_EQ(own.size(), 1u);
        ASSERT_TRUE(udp.Bind());
    }
    EXPECT_TRUE(waitUntilGone(own));
    Responder server(1);
    before = threadIds();
    ping(1, server.Text());
    own = newThreads(before);
    EXPECT_EQ(own.size(), 1u);
    ResetPing();
    EXPECT_TRUE(waitUntilGone(own));
}
} // namespace
