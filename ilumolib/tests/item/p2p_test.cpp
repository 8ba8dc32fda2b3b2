// Peer-to-peer datagrams: three xp2pctr objects and a relay server on
// loopback, driven frame by frame under the fake clock; path choice over a
// recording UDP object; the script methods.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "iotest.h"
#include "keeping_probe.h"
#include "system.h"
#include "unititem.h"
#include "winheadless.h"
#include "xio.h"
#include "xiotest.h"
#include "xlumo_test_util.h"
#include "xlumoimp.h"
#include "xp2pctr.h"

namespace
{
using Ref = script::VREFT<xp2pctr>;

// The braces zero the two middle bytes, giving 127.0.0.1. The port stays in host order here; Sock
// converts it when sending and receiving.
XLUMOIPADDRESS loopback(int port)
{
    XLUMOIPADDRESS a{};
    a.ip[0] = 127;
    a.ip[3] = 1;
    a.port = port;
    return a;
}

// A datagram socket on 127.0.0.1 the tests send and read with.
class Sock
{
public:
    // The port is declared before m_fd, so its initialiser has already run when the helper fills
    // it in. Swapping the two members would reset it to 0 afterwards, and address() would name the
    // wrong port.
    Sock() : m_fd(xlumotest::loopbackDatagramSocket(port)) {}
    ~Sock() { ::close(m_fd); }
    // The destructor closes the descriptor, so a copy would close it a second time.
    Sock(const Sock&) = delete;
    Sock& operator=(const Sock&) = delete;

    void sendTo(const std::string& bytes, const XLUMOIPADDRESS& to) const
    {
        sockaddr_in dest{};
        dest.sin_family = AF_INET;
        // The address bytes are already in network order and are copied as they stand; only the
        // port needs htons. The cast keeps the low 16 bits of the port, so 0x00021234 would go to
        // port 0x1234.
        std::memcpy(&dest.sin_addr.s_addr, to.ip, 4);
        dest.sin_port = htons(static_cast<uint16_t>(to.port));
        ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&dest), sizeof dest);
    }
    // One waiting datagram, if any.
    std::optional<std::string> recv(XLUMOIPADDRESS* from = nullptr) const
    {
        char buf[4096];
        sockaddr_in src{};
        socklen_t len = sizeof src;
        const ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&src), &len);
        // A negative result ends the draining loops built on recv. An empty datagram still counts
        // as received and gives an empty string, and from is written only when something arrived.
        if (n < 0)
            return std::nullopt;
        if (from)
        {
            std::memcpy(from->ip, &src.sin_addr.s_addr, 4);
            from->port = ntohs(src.sin_port);
        }
        return std::string(buf, static_cast<size_t>(n));
    }
    XLUMOIPADDRESS address() const { return loopback(port); }

    int port = 0;

private:
    int m_fd = -1;
};

// The relay server: answers a hello with the sender's address (or the one
// set in answerWith) and forwards each relay request's payload to every
// listed address with the requester's id and a relay count of 1.
class Relay
{
public:
    struct Request
    {
        int type;
        int count;
        uint64_t id;
        std::string payload;
    };

    // Drains everything waiting. The fields are read at fixed offsets of a 24-byte header: the
    // type in the low four bits of the first word, the id at byte 8 and the address count at byte
    // 16.
    void pump()
    {
        XLUMOIPADDRESS from{};
        while (std::optional<std::string> got = sock.recv(&from))
        {
            const std::string& p = *got;
            // Anything shorter than a header is skipped before the reads below, which reach up to
            // byte 16.
            if (p.size() < 24)
                continue;
            const int type = static_cast<int>(xp2p::readU32(p.data()) & 0xF);
            const int count = static_cast<uint8_t>(p[16]);
            const uint64_t id = xp2p::readU64(p.data() + 8);
            if (type == xp2p::HELLO)
            {
                ++hellos;
                const XLUMOIPADDRESS a = answerWith ? *answerWith : from;
                // In a hello the eight bytes that otherwise hold the id carry an address: four
                // bytes of ip, then the port as 32 bits. A port above 65535 therefore survives the
                // trip.
                std::string h = xp2p::header(xp2p::HELLO, 24, 0, 0);
                std::memcpy(h.data() + 8, a.ip, 4);
                xp2p::writeU32(h.data() + 12, static_cast<uint32_t>(a.port));
                sock.sendTo(h, from);
                continue;
            }
            if (count == 0)
                continue;
            // The address list follows the payload and takes 8 bytes per entry, so the payload
            // length is what remains. A 43-byte request with 2 addresses holds 43 - 24 - 16 = 3
            // bytes; a negative result means the count claims more than was sent.
            const int payloadLength = static_cast<int>(p.size()) - 24 - 8 * count;
            if (payloadLength < 0)
                continue;
            const std::string payload = p.substr(24, static_cast<size_t>(payloadLength));
            requests.push_back(Request{type, count, id, payload});
            // The length in the new header covers header and payload only, since the address list
            // is cut off before forwarding.
            std::string forward = xp2p::header(type, 24 + payloadLength, id, 1) + payload;
            for (int i = 0; i < count; ++i)
            {
                // Entry i lies behind the payload: four ip bytes, then a 32-bit port.
                const char* at = p.data() + 24 + payloadLength + 8 * i;
                XLUMOIPADDRESS to{};
                std::memcpy(to.ip, at, 4);
                to.port = static_cast<int32_t>(xp2p::readU32(at + 4));
                sock.sendTo(forward, to);
            }
        }
    }

    Sock sock;
    int hellos = 0;
    std::optional<XLUMOIPADDRESS> answerWith;
    std::vector<Request> requests;
};

// A UDP object that records what it is asked to send; it receives nothing.
class RecordingUdp : public ixudp
{
public:
    struct Sent
    {
        std::string bytes;
        bool toServer;
        XLUMOIPADDRESS to;
    };
    int AddRef() override { return ++refs; }
    // The object frees itself when the last reference goes. The count starts at 1 for whoever
    // asked the controller for it, so a test's plain pointer is valid only while that holder keeps
    // it.
    int Release(const char*, int, const char*) override
    {
        if (--refs > 0)
            return refs;
        delete this;
        return 0;
    }
    bool connect(const char*, int) override { return true; }
    XLUMOIPADDRESS getServerAddress() override { return loopback(9); }
    // A fixed port, so that the getloc test can state the expected text exactly.
    int getLocalPort() override { return 4000; }
    int sendTo(const char* data, int length, const XLUMOIPADDRESS* to) override
    {
        // A null destination means the datagram goes to the relay server, which is how the path
        // tests tell relayed sends from direct ones. The bytes are copied, so later changes to the
        // caller's buffer do not matter.
        sent.push_back(Sent{std::string(data, static_cast<size_t>(length)), to == nullptr, to ? *to : XLUMOIPADDRESS{}});
        return length;
    }
    bool isOpen() override { return true; }
    int recvFrom(char*, int, XLUMOIPADDRESS*) override { return 0; }

    int refs = 1;
    std::vector<Sent> sent;
};

class RecordingUdpController : public xiotest::RecordingController
{
public:
    ixudp* createUdp() override
    {
        // Each new object replaces last, so a test has to read it straight after making the engine
        // it belongs to.
        last = new RecordingUdp();
        return last;
    }
    RecordingUdp* last = nullptr;
};

script::CFUNRESULT call(Item* it, const char* name, const script::ARGS& args = script::ARGS())
{
    // Goes through the id lookup and the script dispatch, so the tests exercise the methods as a
    // script reaches them and not as direct C++ calls.
    return it->script_callfunc(script::ScrivoObject::hascord(name, -1), args, nullptr);
}

template <class... T> script::ARGS args(T... values)
{
    // The fold below adds the values from left to right, so the script sees them in the order
    // written; without values the list stays empty.
    script::ARGS a;
    (a.add(values), ...);
    return a;
}

long intOf(const script::CFUNRESULT& r) { return r.value() ? r.value()->to_long() : -1; }
std::string textOf(const script::CFUNRESULT& r)
{
    return r.value() ? std::string(r.value()->to_string()) : std::string("<none>");
}
long varOf(Item* it, const char* name)
{
    // A variable that does not exist reads as -1, which keeps it apart from the counters that
    // start at 0.
    script::VREF v = it->getOwnVar(name);
    return v ? v->to_long() : -1;
}

// A data packet as a peer sends it directly.
std::string packet(int type, uint64_t id, const std::string& payload, uint8_t relay = 0)
{
    // The length field counts the header too: a payload of "abc" is announced as 27. The id is the
    // sender's, and a relay count of 0 marks the packet as direct.
    return xp2p::header(type, 24 + static_cast<int>(payload.size()), id, relay) + payload;
}
std::string timeBytes(int64_t t)
{
    std::string s(8, '\0');
    xp2p::writeI64(s.data(), t);
    return s;
}

class P2pTest : public itemtest::UnitTest
{
protected:
    static void SetUpTestSuite() { script::ScrivoObject::addClass("XioTarget", new xiotest::Target()); }
    void SetUp() override
    {
        // The clock is faked and handed to the x layer before any engine exists, so every time an
        // engine takes starts from 100000. The controller must also be in place before make()
        // runs, as the engines get their UDP object from it.
        UnitTest::SetUp();
        platform_win::UseFakeClock(100000);
        xsetClockSource(platform_win::ClockSource);
        XIo::setController(&ctr);
    }
    void TearDown() override
    {
        // The engines go first, while the controller and the fake clock they ran under are still
        // installed. Only then are both reset, so that the next test starts from the defaults.
        for (Ref& p : made)
            if (p)
                p->del();
        made.clear();
        UnitTest::TearDown();
        XIo::setController(nullptr);
        xsetClockSource(nullptr);
        platform_win::UseRealClock();
    }

    // The object hangs under windowA and is also held in made, which drives it in frame() and
    // deletes it in TearDown. With login it connects to the relay; without, it only receives its
    // user id and the test decides about connecting.
    xp2pctr* make(long id, bool login = true)
    {
        auto* p = new xp2pctr();
        p->setParent(windowA.get(), nullptr);
        made.emplace_back(p);
        if (login)
            EXPECT_EQ(call(p, "login", args(id, "127.0.0.1", static_cast<long>(relay.sock.port))).state(),
                      script::CFUNRESULT::OK);
        else
            call(p, "SetUserID", args(id));
        return p;
    }
    // One frame: the clock moves, every engine updates, the relay forwards.
    void frame(int64_t step = 10)
    {
        // The relay is pumped last, so it can answer in the same frame what the engines have just
        // sent; the engines read that answer in a later frame.
        platform_win::AdvanceClock(static_cast<uint64_t>(step));
        for (Ref& p : made)
            p->update();
        relay.pump();
    }
    // Frames until done holds; false after 500.
    bool framesUntil(const std::function<bool()>& done)
    {
        // 500 frames of 10 ms give up to 5000 ms of fake time. The datagrams cross real sockets
        // that do not follow the fake clock, hence the short wait between frames.
        for (int i = 0; i < 500; ++i)
        {
            if (done())
                return true;
            frame();
            ctr.wait(1);
        }
        return done();
    }
    xiotest::Target* target(Item* parent, const char* name)
    {
        auto* t = new xiotest::Target();
        // The name matters: calls arriving from the network find their target by it, below the
        // item given to setItem.
        t->setName(name);
        t->setParent(parent, nullptr);
        return t;
    }
    static int localPort(xp2pctr* p) { return p->getUdp()->getLocalPort(); }

    // XIo is given the address of this controller, so it has to outlive the engines in made.
    xlumo::Controller ctr;
    Relay relay;
    std::vector<Ref> made;
};

TEST_F(P2pTest, ConnectedEventFiresOnceWithThePublicPortAndALaterAnswerOnlyUpdatesTheAddress)
{
    xp2pctr* a = make(1);
    a->lml("var port = 0; var events = 0;\nvoid OnConnectedOfServer(p) { port = p; events = events + 1; }\n");
    ASSERT_TRUE(framesUntil([&] { return a->isConnectedOfServer(); }));
    EXPECT_EQ(varOf(a, "events"), 1);
    // Nothing translates addresses on loopback, so the port the relay sees is the port the socket
    // is bound to.
    EXPECT_EQ(varOf(a, "port"), localPort(a));
    EXPECT_EQ(textOf(call(a, "gethost")), "127.0.0.1:" + std::to_string(localPort(a)) + " 0");

    XLUMOIPADDRESS other{};
    other.ip[0] = 127;
    other.ip[1] = 9;
    other.ip[3] = 7;
    other.port = 0x00021234;
    relay.answerWith = other;
    // The relay speaks about addresses only when answering a hello, so this also shows that the
    // engine goes on sending hellos after it has connected.
    ASSERT_TRUE(framesUntil([&] { return xp2p::same(a->getPublicAddress(), other); }));
    EXPECT_EQ(textOf(call(a, "gethost")), "127.9.0.7:4660 2");
    EXPECT_EQ(varOf(a, "events"), 1);
    EXPECT_EQ(varOf(a, "port"), localPort(a));
}

TEST_F(P2pTest, PeersMeasureBothPathsAndADirectPingComesBackAsAPongWithTheSendersTime)
{
    xp2pctr* a = make(1);
    xp2pctr* b = make(2);
    ASSERT_TRUE(framesUntil([&] { return a->isConnectedOfServer() && b->isConnectedOfServer(); }));
    EXPECT_EQ(call(a, "add2", args(static_cast<script::ScriptObject*>(b))).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(call(b, "add2", args(static_cast<script::ScriptObject*>(a))).state(), script::CFUNRESULT::OK);
    ASSERT_TRUE(framesUntil(
        [&]
        {
            // 65535 stands for a path not measured yet. minPing belongs to the direct path and
            // minProxyPing to the one through the relay, so both must have had a pong.
            const XP2PPEER* p = a->getPeer(2, false);
            return p && p->minPing != 65535 && p->minProxyPing != 65535;
        }));
    EXPECT_TRUE(xp2p::same(a->getPeer(2, false)->confirmed, loopback(localPort(b))));

    // A stranger added by address pings b directly.
    Sock s;
    // The stranger has to be in b's table first, since packets with an unknown id are dropped.
    call(b, "add", args(9L, "127.0.0.1", static_cast<long>(s.port)));
    // Discards whatever s has received so far.
    while (s.recv())
        ;
    // Eight different bytes, so that a swapped or truncated time would show in the comparison.
    const std::string ping = packet(xp2p::PING, 9, timeBytes(0x1122334455667788LL));
    s.sendTo(ping, loopback(localPort(b)));
    std::optional<std::string> pong;
    for (int i = 0; i < 200 && !pong; ++i)
    {
        // The qualified call runs the base update alone. The fake clock stands still and the relay
        // is not pumped, so only b's handling of waiting datagrams is observed.
        b->xp2p::update(System::currentTimeMillis());
        // b pings its peers too, so everything that is not a pong is passed over.
        while (std::optional<std::string> got = s.recv())
            if ((xp2p::readU32(got->data()) & 0xF) == xp2p::PONG)
                pong = got;
        if (!pong)
            ctr.wait(1);
    }
    ASSERT_TRUE(pong);
    std::string expected = ping;
    // The pong is the ping with two changes: the low four bits of the first word become PONG, and
    // the id becomes b's own, 2. All other bytes, the time included, come back as sent.
    xp2p::writeU32(expected.data(), (xp2p::readU32(ping.data()) & ~0xFu) | xp2p::PONG);
    xp2p::writeU64(expected.data() + 8, 2);
    EXPECT_EQ(*pong, expected);
}

TEST_F(P2pTest, ScriptTextSentWithP2pscripttogReachesTheSetItemsMemberAsANamedCall)
{
    xp2pctr* a = make(1);
    xp2pctr* b = make(2);
    xp2pctr* c = make(3);
    ASSERT_TRUE(framesUntil([&]
                            { return a->isConnectedOfServer() && b->isConnectedOfServer() && c->isConnectedOfServer(); }));
    // Enters each engine in the tables of the other two, six calls in all.
    for (xp2pctr* x : {a, b, c})
        for (xp2pctr* y : {a, b, c})
            if (x != y)
                call(x, "add2", args(static_cast<script::ScriptObject*>(y)));
    ASSERT_TRUE(framesUntil(
        [&]
        {
            // A peer without measurements can be sent a broadcast by both paths at once. Waiting
            // for both times gives each peer a settled path before the check for exactly one
            // delivery.
            for (uint64_t id : {2u, 3u})
            {
                const XP2PPEER* p = a->getPeer(id, false);
                if (!p || p->minPing == 65535 || p->minProxyPing == 65535)
                    return false;
            }
            return true;
        }));
    xiotest::Target* roomB = target(windowA.get(), "roomB");
    xiotest::Target* unitB = target(roomB, "unit");
    b->setItem(roomB);
    xiotest::Target* roomC = target(windowA.get(), "roomC");
    xiotest::Target* unitC = target(roomC, "unit");
    c->setItem(roomC);
    // The call carries the sender's name, not the object, so this third "unit" lies outside both
    // rooms and must stay untouched.
    xiotest::Target* sender = target(windowA.get(), "unit");

    EXPECT_EQ(call(a, "p2pscripttog", args(static_cast<script::ScriptObject*>(sender), "fn", "hello")).state(),
              script::CFUNRESULT::OK);
    ASSERT_TRUE(framesUntil([&] { return !unitB->got.empty() && !unitC->got.empty(); }));
    // Further frames after the first arrival, so that a late second copy would be counted.
    for (int i = 0; i < 5; ++i)
        frame();
    for (xiotest::Target* t : {unitB, unitC})
    {
        ASSERT_EQ(t->got.size(), 1u);
        EXPECT_EQ(t->got[0].id, System::hascord("fn", -1));
        EXPECT_EQ(t->got[0].data, "hello");
    }
    EXPECT_TRUE(roomB->got.empty());
    EXPECT_TRUE(sender->got.empty());
    roomB->del();
    roomC->del();
    sender->del();
}

TEST_F(P2pTest, PacketsThatFailTheChecksAreDroppedAndAPongEchoTeachesTheConfirmedAddress)
{
    xp2pctr* b = make(2);
    ASSERT_TRUE(framesUntil([&] { return b->isConnectedOfServer(); }));
    xiotest::Target* room = target(windowA.get(), "room");
    xiotest::Target* unit = target(room, "unit");
    b->setItem(room);
    Sock known, stranger;
    call(b, "add", args(9L, "127.0.0.1", static_cast<long>(known.port)));
    const XLUMOIPADDRESS to = loopback(localPort(b));
    const std::string call1 = iotest::call("unit", "fn", "x");
    const XLUMOIPADDRESS pub = b->getPublicAddress();

    auto pongs = [](const Sock& s)
    {
        // Counting also empties the socket, so each check sees only what arrived since the
        // previous one.
        int n = 0;
        while (std::optional<std::string> got = s.recv())
            n += (xp2p::readU32(got->data()) & 0xF) == xp2p::PONG;
        return n;
    };
    // Drains b, then answers how many calls reached the unit.
    auto deliver = [&](const Sock& from, const std::string& bytes)
    {
        // Returns the increase and not the total, so the cases do not depend on one another. The
        // updates run without moving the clock.
        const size_t before = unit->got.size();
        from.sendTo(bytes, to);
        for (int i = 0; i < 50; ++i)
        {
            b->xp2p::update(System::currentTimeMillis());
            ctr.wait(1);
        }
        return unit->got.size() - before;
    };
    std::string wrongLength = packet(xp2p::DATA, 9, call1);
    // The header was built for the shorter packet, so the datagram is now one byte longer than it
    // announces.
    wrongLength.push_back('!');
    std::string hello = xp2p::header(xp2p::HELLO, 24, 0, 0);
    // Gives the hello a non-zero ip and port, so that accepting it would visibly change b's public
    // address.
    hello[8] = 1;
    hello[12] = 1;
    struct Case
    {
        const char* what;
        const Sock* from;
        std::string bytes;
    };
    // Each data case spoils one property of the packet accepted further down, so a drop can be put
    // down to that property alone. The short ping carries 4 bytes where a time takes 8.
    const Case dropped[] = {
        {"length field differs", &known, wrongLength},
        {"unknown id", &known, packet(xp2p::DATA, 77, call1)},
        {"relayed from a non-relay address", &known, packet(xp2p::DATA, 9, call1, 1)},
        {"stranger's address", &stranger, packet(xp2p::DATA, 9, call1)},
        {"short ping", &known, packet(xp2p::PING, 9, "1234")},
        {"type-1 from a non-relay address", &stranger, hello},
    };
    for (const Case& c : dropped)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(deliver(*c.from, c.bytes), 0u);
        EXPECT_EQ(pongs(known), 0) << "no answer";
        EXPECT_TRUE(xp2p::same(b->getPublicAddress(), pub));
        EXPECT_FALSE(xp2p::same(b->getPeer(9, false)->confirmed, stranger.address()));
    }
    // The same call from the peer's own address arrives.
    EXPECT_EQ(deliver(known, packet(xp2p::DATA, 9, call1)), 1u);
    EXPECT_TRUE(xp2p::same(b->getPeer(9, false)->confirmed, known.address()));

    // A peer behind another address: only a pong echoing b's ping moves it.
    Sock listed, actual;
    call(b, "add", args(8L, "127.0.0.1", static_cast<long>(listed.port)));
    std::optional<std::string> ping;
    for (int i = 0; i < 100 && !ping; ++i)
    {
        // Whole frames are needed here, because b sends its pings as the clock advances.
        frame();
        while (std::optional<std::string> got = listed.recv())
            if ((xp2p::readU32(got->data()) & 0xF) == xp2p::PING)
                ping = got;
    }
    ASSERT_TRUE(ping);
    // The payload begins behind the 24-byte header and holds the time at which b sent the ping.
    const int64_t sent = xp2p::readI64(ping->data() + 24);
    // One millisecond off is no echo of b's ping: no confirmed address is learned and the direct
    // path stays unmeasured at 65535.
    EXPECT_EQ(deliver(actual, packet(xp2p::PONG, 8, timeBytes(sent - 1))), 0u);
    EXPECT_EQ(b->getPeer(8, false)->confirmed.port, 0);
    EXPECT_EQ(b->getPeer(8, false)->minPing, 65535);
    // With the exact time the sender's address becomes the confirmed one, although it differs from
    // the listed one.
    deliver(actual, packet(xp2p::PONG, 8, timeBytes(sent)));
    EXPECT_TRUE(xp2p::same(b->getPeer(8, false)->confirmed, actual.address()));
    EXPECT_NE(b->getPeer(8, false)->minPing, 65535);
    room->del();
}

TEST_F(P2pTest, ABroadcastTo130RelayedPeersGoesOutAsTwoRelayRequests)
{
    xp2pctr* a = make(1);
    Sock sink;
    // All the peers may share one socket, as only the requests reaching the relay are counted.
    for (long i = 0; i < 130; ++i)
        call(a, "add", args(100 + i, "127.0.0.1", static_cast<long>(sink.port)));
    ASSERT_TRUE(a->Broadcast("abc", 3, xp2p::DATA, false));
    // Only the relay runs here. No engine updates, so both requests must come from the single
    // broadcast above.
    for (int i = 0; i < 200 && relay.requests.size() < 2; ++i)
    {
        relay.pump();
        ctr.wait(1);
    }
    ASSERT_EQ(relay.requests.size(), 2u);
    // 119 addresses fill the first request and the remaining 130 - 119 = 11 go into the second;
    // both repeat the full payload.
    EXPECT_EQ(relay.requests[0].count, 119);
    EXPECT_EQ(relay.requests[1].count, 11);
    for (const Relay::Request& r : relay.requests)
    {
        EXPECT_EQ(r.id, 1u);
        EXPECT_EQ(r.type, xp2p::DATA);
        EXPECT_EQ(r.payload, "abc");
    }
    // A packet longer than a receiver takes is refused.
    const std::string big(2000 - 24 + 1, 'x');
    // Header included this makes 24 + 1977 = 2001 bytes, one above the limit of 2000. One byte
    // less fits exactly and is accepted.
    EXPECT_FALSE(a->Broadcast(big.data(), static_cast<int>(big.size()), xp2p::DATA, false));
    EXPECT_TRUE(a->Broadcast(big.data(), static_cast<int>(big.size()) - 1, xp2p::DATA, false));
}

// A datagram is no connection of ours: a peer in the table gets what a peer
// that connected to us gets, and no more unless the controller allows it.
TEST_F(P2pTest, ADatagramHasTheRightsOfAnAcceptedPeerUnlessTheControllerAllowsMore)
{
    xp2pctr* b = make(2);
    ASSERT_TRUE(framesUntil([&] { return b->isConnectedOfServer(); }));
    xiotest::Target* room = target(windowA.get(), "room");
    xiotest::Target* unit = target(room, "unit");
    // An ordinary item that carries out built-in calls, so the position set here can show whether
    // one ran.
    script::VREFT<Item> plain(new Item());
    plain->setName("plain");
    plain->setParent(room, nullptr);
    plain->setPos(1, 2);
    script::VREFT<XIo> link(new XIo());
    link->setName("link");
    link->setParent(room, nullptr);
    // The link itself permits scripts and diagnostics. A refusal below therefore comes from the
    // rights of the datagram's controller b and not from the link's own settings.
    link->enableRemoteScript(true);
    link->enableRemoteDiagnostics(true);
    link->lml("var hits = 0;\nvoid hit(a) { hits = hits + 1; }\n");
    b->setItem(room);
    Sock peer;
    call(b, "add", args(9L, "127.0.0.1", static_cast<long>(peer.port)));
    const std::string from = "[127.0.0.1:" + std::to_string(peer.port) + "]";
    // Sends the payload as a data packet of peer 9 and lets b take it.
    auto deliver = [&](const std::string& payload)
    {
        peer.sendTo(packet(xp2p::DATA, 9, payload), loopback(localPort(b)));
        for (int i = 0; i < 30; ++i)
        {
            b->xp2p::update(System::currentTimeMillis());
            ctr.wait(1);
        }
    };

    // The built-in, database and link calls, scripts and diagnostics: none
    // reaches its target, each leaves a trace naming the call and the peer.
    struct Refused
    {
        const char* target;
        const char* function;
        std::string args;
    };
    // The arguments are chosen to leave a mark if a call ran: hit would raise hits to 1, the
    // script would set it to 9, and del would destroy the unit.
    const Refused refused[] = {
        {"unit", "alert", "hi"},         {"unit", "del", ""},           {"unit", "pos", "12,34"},
        {"unit", "src", "x.lml"},        {"unit", "print", "p"},        {"unit", "SetNetDBRow", "db"},
        {"unit", "NetSelect", "1,a,b"},  {"link", "scriptprc", "hit,x"}, {"link", "scriptlml", "hits = 9;"},
        {"link", "~ASKSYSTEM", ""},      {"link", "~ASKPRINTFTXT", ""}, {"link", "TOSNEW", "room,Item,x,,"},
        {"link", "HI", ""},              {".", "__SetCrypt", "k"},
    };
    for (const Refused& r : refused)
    {
        SCOPED_TRACE(r.function);
        deliver(iotest::call(r.target, r.function, r.args));
        // The trace prints the id as an unsigned 32-bit number, so a negative hash must be
        // converted the same way to match.
        const uint32_t id = static_cast<uint32_t>(System::hascord(r.function, -1));
        EXPECT_TRUE(keepingprobe::traced("IO datagram call " + std::to_string(id) + " refused") &&
                    keepingprobe::traced(from));
    }
    EXPECT_TRUE(unit->got.empty());
    EXPECT_TRUE(room->got.empty());
    EXPECT_FALSE(unit->isDestroyed());
    EXPECT_EQ(varOf(link.get(), "hits"), 0);
    EXPECT_EQ(link->getName(), std::string("link"));

    // Boxes: types E, R and P and a batch of 100 in one datagram are traced.
    std::string batch = "s";
    // A hundred box messages in one datagram, each introduced by the byte 2.
    for (int i = 0; i < 100; ++i)
        batch += std::string(1, '\2') + "E.";
    for (const std::string& payload : {std::string("E."), std::string("R."), std::string("P."), batch})
        deliver(payload);
    EXPECT_TRUE(keepingprobe::traced("IO message box of a datagram not shown " + from));
    EXPECT_TRUE(boxes.empty());

    // The game's own calls arrive as before.
    deliver(iotest::call("unit", "fn", "go"));
    // Exactly one entry also confirms that none of the refused calls arrived late.
    ASSERT_EQ(unit->got.size(), 1u);
    EXPECT_EQ(unit->got[0].data, "go");

    // Allowed by the controller, the calls run; a box still only traces.
    b->setAllowBuiltinNetCalls(true);
    b->enableRemoteScript(true);
    deliver(iotest::call("plain", "pos", "12,34"));
    EXPECT_EQ(plain->getLeft(), 12);
    EXPECT_EQ(plain->getTop(), 34);
    deliver(iotest::call("plain", "alert", "allowed-box"));
    EXPECT_TRUE(keepingprobe::traced("netFun: message box of a datagram not shown: allowed-box"));
    EXPECT_TRUE(boxes.empty());
    deliver(iotest::call("link", "scriptprc", "hit,x"));
    EXPECT_EQ(varOf(link.get(), "hits"), 1);
    // Diagnostics stay refused while only scripts are allowed.
    auto refusals = []
    {
        // The table above has already traced this refusal once, so looking for the line would
        // succeed regardless. Counting the matches shows whether a new one was added.
        const std::string line = "IO datagram call " +
                                 std::to_string(static_cast<uint32_t>(System::hascord("~ASKSYSTEM", -1))) + " refused";
        // The trace list is shared, so it is read under its lock.
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        return std::count_if(keepingprobe::g_traced.begin(), keepingprobe::g_traced.end(),
                             [&](const std::string& t) { return t.find(line) != std::string::npos; });
    };
    const auto before = refusals();
    deliver(iotest::call("link", "~ASKSYSTEM", ""));
    EXPECT_EQ(refusals(), before + 1);
    room->del();
}

// --- Path choice over a recording UDP object -----------------------------------------

class P2pPathTest : public P2pTest
{
protected:
    void SetUp() override
    {
        P2pTest::SetUp();
        // Replaces the controller the base class has just installed. This has to happen before the
        // first make(), so that the engines get recording UDP objects and no real sockets.
        XIo::setController(&rec);
    }
    RecordingUdpController rec;
};

TEST_F(P2pPathTest, EachPeerGetsBroadcastsByThePathItsPingTimesChoose)
{
    struct Case
    {
        const char* what;
        int64_t age;
        uint16_t direct, relayed;
        bool force;
        bool expectDirect, expectRelayed;
        uint16_t ping; // what getPing answers
    };
    // With both paths measured, direct still wins at 60 against 40 but loses at 80 against 40.
    // Force adds the direct path without dropping the relayed one. The two "direct only" rows
    // differ in age alone: a young peer is still sent to through the relay.
    const Case cases[] = {
        {"added 500 ms ago, no pong", 500, 65535, 65535, false, true, true, 41},
        {"direct 80, relayed 40", 5000, 80, 40, false, false, true, 41},
        {"direct 80, relayed 40, forced", 5000, 80, 40, true, true, true, 41},
        {"direct 60, relayed 40", 5000, 60, 40, false, true, false, 61},
        {"direct only measured, young", 500, 50, 65535, false, false, true, 41},
        {"direct only measured, old", 5000, 50, 65535, false, true, false, 61},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        xp2pctr* p = make(1, false);
        RecordingUdp* udp = rec.last;
        call(p, "add", args(2L, "127.0.0.1", 5002L));
        XP2PPEER* peer = p->getPeer(2, false);
        ASSERT_TRUE(peer);
        // Backdates the peer instead of moving the clock, so its age is exact and no update runs
        // in between.
        peer->createTime = System::currentTimeMillis() - c.age;
        peer->minPing = c.direct;
        peer->minProxyPing = c.relayed;
        // Two distinct values tell which path getPing reports: 61 for direct, 41 for relayed.
        // Where both are used, the relayed one is reported.
        peer->lastPing = 61;
        peer->lastProxyPing = 41;
        // Drops anything sent while setting up, so that only the broadcast is examined.
        udp->sent.clear();
        ASSERT_TRUE(p->Broadcast("d", 1, xp2p::DATA, c.force));
        bool direct = false, relayed = false;
        for (const RecordingUdp::Sent& s : udp->sent)
        {
            if (s.toServer)
            {
                relayed = true;
                // 24 bytes of header, 1 of payload and one 8-byte address make 33; byte 16 holds
                // the address count.
                EXPECT_EQ(s.bytes.size(), 24u + 1 + 8);
                EXPECT_EQ(static_cast<uint8_t>(s.bytes[16]), 1);
            }
            else
            {
                direct = true;
                EXPECT_TRUE(xp2p::same(s.to, loopback(5002)));
            }
        }
        EXPECT_EQ(direct, c.expectDirect);
        EXPECT_EQ(relayed, c.expectRelayed);
        EXPECT_EQ(intOf(call(p, "getPing", args(2L))), c.ping);
    }
    xp2pctr* p = make(1, false);
    // An id that is not in the table gets the same 65535 as an unmeasured path.
    EXPECT_EQ(intOf(call(p, "getPing", args(12345L))), 65535);
}

TEST_F(P2pPathTest, ScriptMethodsCheckTheirArgumentsAndSignExtendUserIds)
{
    xp2pctr* p = make(0, false);
    RecordingUdp* udp = rec.last;
    using S = script::CFUNRESULT;
    struct Case
    {
        const char* method;
        script::ARGS a;
    };
    // Most rows lack an argument. The second p2ptog row has all four, but passes a plain number
    // where the data belongs, and must fail as well.
    const Case errors[] = {
        {"add", args(5L, "127.0.0.1")},
        {"login", args(5L, "127.0.0.1")},
        {"connectto", args("127.0.0.1")},
        {"add2", args()},
        {"p2ptog", args(static_cast<script::ScriptObject*>(p), "fn", "abc")},
        {"p2ptog", args(static_cast<script::ScriptObject*>(p), "fn", 0x1000L, 4L)},
        {"p2pscripttog", args(static_cast<script::ScriptObject*>(p), "fn")},
        {"SetUserID", args()},
        {"getPing", args()},
    };
    for (const Case& c : errors)
    {
        SCOPED_TRACE(c.method);
        EXPECT_EQ(call(p, c.method, c.a).state(), S::ERR);
    }

    EXPECT_EQ(call(p, "SetUserID", args(-5L)).state(), S::OK);
    // The sign is extended to 64 bits, so -5 becomes 0xFFFFFFFFFFFFFFFB, and GetUserID gives -5
    // back.
    EXPECT_EQ(p->getId(), static_cast<uint64_t>(-5LL));
    EXPECT_EQ(intOf(call(p, "GetUserID")), -5);
    p->setId(0x1234567800000009ULL);
    // Scripts see only the low 32 bits of the id, here 9.
    EXPECT_EQ(intOf(call(p, "GetUserID")), 9);

    EXPECT_EQ(call(p, "add", args(-7L, "10.1.2", 6000L)).state(), S::OK);
    const XP2PPEER* peer = p->getPeer(static_cast<uint64_t>(-7LL), false);
    ASSERT_TRUE(peer);
    // The address text has three parts, so the fourth byte stays 0. One address given to add fills
    // both the public and the local entry.
    EXPECT_STREQ(xp2p::addressText(peer->pub), "10.1.2.0:6000 0");
    EXPECT_TRUE(xp2p::same(peer->pub, peer->loc));

    EXPECT_EQ(textOf(call(p, "gethost")), "0.0.0.0:0 0");
    XLUMOIPADDRESS loc = p->getLocalAddress();
    EXPECT_EQ(loc.port, 0);
    call(p, "connectto", args("127.0.0.1", 9L));
    // Connecting fills in the port of the UDP object, 4000, while the ip part stays as read
    // before.
    loc.port = 4000;
    EXPECT_EQ(textOf(call(p, "getloc")), xp2p::addressText(loc));
    EXPECT_EQ(p->getPeer(static_cast<uint64_t>(-7LL), false), nullptr) << "connecting empties the table";

    // A byte buffer is sent as given, cut to the count.
    call(p, "add", args(3L, "127.0.0.1", 6003L));
    Item* who = new xiotest::Target();
    who->setName("w");
    who->setParent(windowA.get(), nullptr);
    script::VREF bytes(new script::VARDATA());
    // The zero byte inside the data shows that the buffer is not treated as text; a count of 3 out
    // of 5 bytes leaves "a\0b".
    static_cast<script::VARDATA*>(bytes.get())->copyVoid("a\0bcd", 5);
    udp->sent.clear();
    EXPECT_EQ(call(p, "p2ptog", args(static_cast<script::ScriptObject*>(who), "fn", bytes.get(), 3L)).state(), S::OK);
    ASSERT_FALSE(udp->sent.empty());
    const std::string expectedCall = iotest::call("w", "fn", std::string("a\0b", 3));
    // The first send is the direct one: a relayed copy would have 8 address bytes behind the call
    // and would not compare equal.
    EXPECT_EQ(udp->sent[0].bytes.substr(24), expectedCall);
    // A null item sends nothing.
    udp->sent.clear();
    // A null item is not an error: the method reports OK, yet nothing goes out.
    EXPECT_EQ(call(p, "p2pscripttog", args(static_cast<script::ScriptObject*>(nullptr), "fn", "x")).state(), S::OK);
    EXPECT_TRUE(udp->sent.empty());
    who->del();
}
} // namespace
