// Connections over loopback, every case under both schemes: "udp://" (ENet)
// and "tcp://".
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "xlumo_test_util.h"

using namespace xlumotest;

namespace
{
// The test parameter is the bare scheme name, "udp" or "tcp", and scheme() is used wherever an
// address is built. Two separate controllers stand for the two programs, so a test decides which
// side runs by choosing whom it pumps.
class Transport : public testing::TestWithParam<const char*>
{
protected:
    std::string scheme() const { return GetParam(); }
    std::string address(int port) const { return scheme() + "://127.0.0.1:" + std::to_string(port); }

    // Listens on server, connects from client, pumps until both ends are
    // connected.
    void open()
    {
        // A new Acceptor and a new Rec on each call make the counters start at zero, so a test may
        // call open() again once it has dropped the client and closed the slot.
        acceptor = xref<Acceptor>(new Acceptor(server, &log));
        // Port 0 lets the system pick a free port, which getPort() then reports, so tests need no
        // fixed number and cannot collide with one another.
        slot = server.listen((scheme() + "://127.0.0.1:0").c_str(), acceptor);
        ASSERT_NE(slot, nullptr);
        ASSERT_GT(slot->getPort(), 0);
        clientRec = xref<Rec>(new Rec(&log, "client"));
        client = clientCtr.connect(address(slot->getPort()).c_str(), clientRec);
        ASSERT_NE(client, nullptr);
        // This reference pairs with drop(client) in TearDown. It is taken before start, so it is
        // already held when the first callback can come.
        client->AddRef();
        client->start(0);
        // Waiting for one end would not do: over TCP the client's handshake can finish in the
        // kernel before the server has accepted, so both connects counts are awaited.
        ASSERT_TRUE(pumpUntil({&server, &clientCtr},
                              [&] {
                                  return clientRec->connects == 1 && acceptor->recs.size() == 1 &&
                                         acceptor->recs[0]->connects == 1;
                              }));
        // These are plain copies of what the acceptor noted. serverPlug gets no AddRef here and
        // TearDown does not drop it, so it must not be used after a test has dropped
        // acceptor->plugs[0].
        serverPlug = acceptor->plugs[0];
        serverRec = acceptor->recs[0];
    }

    void TearDown() override
    {
        drop(client);
        // A test that fails before listen returns leaves slot null, and a test that closes the
        // slot itself sets it to null, so the slot is not closed a second time here.
        if (slot)
        {
            slot->close();
            slot = nullptr;
        }
    }

    // A block as the runtime's connections send it: a 4-byte length, then the body.
    static int sendBlock(ixlumoplug* plug, const std::string& body)
    {
        // The length goes lowest byte first whatever the machine's byte order: a body of 10 bytes
        // gets the header 0a 00 00 00. The two sends use 1 for the first piece and 0x100 for the
        // last; a packet sent in one piece carries both bits, 0x101. The result counts the body
        // alone, so "last words" gives 10 and not 14.
        uint32_t n = static_cast<uint32_t>(body.size());
        char header[4] = {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
        if (plug->send(header, 4, 1) < 0)
            return -1;
        return plug->send(body.data(), static_cast<int>(body.size()), 0x100);
    }

    // The controllers come first because members are destroyed in reverse order: the recorders and
    // the acceptor, which hold on to the log and the server, go before what they refer to.
    xlumo::Controller server;
    xlumo::Controller clientCtr;
    Log log;
    xref<Acceptor> acceptor;
    ixlumoslot* slot = nullptr;
    xref<Rec> clientRec;
    ixlumoplug* client = nullptr;
    ixlumoplug* serverPlug = nullptr;
    xref<Rec> serverRec;
};

// A reader that takes one whole length-prefixed block per call, as the
// runtime's connections do, and keeps the bodies.
unsigned long takeBlock(std::vector<std::string>& bodies, char* buf, unsigned long avail)
{
    // Returning 0 takes nothing, so an unfinished header or body stays with the connection and is
    // offered again with more bytes behind it.
    if (avail < 4)
        return 0;
    // Each byte is made unsigned before it is widened. Where char is signed, a byte such as 0xc8
    // would otherwise widen to a negative number and set the upper bits of the length.
    uint32_t n = uint32_t(uint8_t(buf[0])) | uint32_t(uint8_t(buf[1])) << 8 |
                 uint32_t(uint8_t(buf[2])) << 16 | uint32_t(uint8_t(buf[3])) << 24;
    // The check above guarantees that avail - 4 does not wrap. Comparing this way also avoids
    // computing 4 + n, which could overflow for a huge length.
    if (avail - 4 < n)
        return 0;
    // A length of 0 is a valid block: it adds an empty body and consumes the 4 header bytes.
    bodies.emplace_back(buf + 4, n);
    return 4 + n;
}
} // namespace

TEST_P(Transport, AcceptThenConnectedOnBothEndsWithThePeerAddresses)
{
    open();
    // The listener hears of the newcomer before either end is connected.
    auto at = [&](const std::string& e) { return std::find(log.begin(), log.end(), e) - log.begin(); };
    // find gives the end for an entry that is missing, so its index would equal log.size(). This
    // check proves that "accept" is there before its place is compared.
    ASSERT_LT(at("accept"), static_cast<long>(log.size()));
    EXPECT_LT(at("accept"), at("server connected"));
    EXPECT_LT(at("accept"), at("client connected"));
    // Comparing whole vectors checks two things at once: one adoption took place, and the count
    // noted for it was 1.
    EXPECT_EQ(acceptor->adoptedRefs, std::vector<int>{1});

    XLUMOIPADDRESS toServer = client->getPeerAddress();
    EXPECT_EQ(std::vector<int>(toServer.ip, toServer.ip + 4), (std::vector<int>{127, 0, 0, 1}));
    EXPECT_EQ(toServer.port, slot->getPort());
    XLUMOIPADDRESS toClient = serverPlug->getPeerAddress();
    EXPECT_EQ(std::vector<int>(toClient.ip, toClient.ip + 4), (std::vector<int>{127, 0, 0, 1}));
    EXPECT_GT(toClient.port, 0);
    EXPECT_NE(toClient.port, slot->getPort());

    // Each callback knows its connection; each connection its callback.
    EXPECT_EQ(clientRec->getTransportObject(), client);
    EXPECT_EQ(client->getCallback(), clientRec.get());
    EXPECT_EQ(serverRec->getTransportObject(), serverPlug);
    EXPECT_EQ(slot->getCallback(), acceptor.get());
}

TEST_P(Transport, CloseFromEitherEndGivesTheOtherOneDisconnect)
{
    // Both directions run in one test, so each round must leave the fixture as open() expects to
    // find it, with no client, acceptor or slot left over.
    for (bool clientCloses : {true, false})
    {
        SCOPED_TRACE(clientCloses ? "client closes" : "server closes");
        log.clear();
        open();
        // The bytes are queued and not yet pumped when the client closes, so the check on
        // other->data below also shows that close lets queued data go out first.
        ASSERT_EQ(sendBlock(client, "last words"), 10);
        ixlumoplug* closing = clientCloses ? client : serverPlug;
        Rec* closer = clientCloses ? clientRec.get() : serverRec.get();
        Rec* other = clientCloses ? serverRec.get() : clientRec.get();
        closing->close(15);
        // The closing end must be dead at once, before another pump: sends fail and isAlive is
        // false although the peer has not heard of it yet.
        EXPECT_EQ(closing->send("x", 1, 0x101), -1);
        EXPECT_FALSE(closing->isAlive());
        ASSERT_TRUE(pumpUntil({&server, &clientCtr}, [&] { return other->disconnects > 0; }));
        // A few more rounds: nothing more arrives on either side.
        for (int i = 0; i < 20; ++i)
        {
            server.pump();
            clientCtr.pump();
        }
        EXPECT_EQ(other->disconnects, 1);
        // The end that called close gets no onDisconnect of its own; that callback tells of an end
        // coming from elsewhere.
        EXPECT_EQ(closer->disconnects, 0);
        // The content is checked for the closing client alone. When the server closes first,
        // nothing has made sure that it read the client's bytes before that.
        if (clientCloses)
        {
            // The explicit length of 14 (4 header bytes and 10 of text) is needed because a string
            // built from the bare literal would stop at the first zero byte.
            EXPECT_EQ(other->data, std::string("\x0a\0\0\0last words", 14));
        }
        // Clearing the slot pointer keeps TearDown from closing it again after the last round.
        drop(client);
        acceptor = nullptr;
        slot->close();
        slot = nullptr;
    }
}

TEST_P(Transport, TenThousandBlocksOfRandomSizesArriveWholeAndInOrder)
{
    open();
    std::vector<std::string> bodies;
    serverRec->reader = [&](char* buf, unsigned long avail) { return takeBlock(bodies, buf, avail); };
    // A fixed seed makes mt19937 give the same sizes and bytes on each run, so a failure at a
    // given block can be repeated.
    std::mt19937 random(27);
    std::vector<std::string> sent;
    for (int i = 0; i < 10000; ++i)
    {
        // Sizes run from 0 to 2999, so empty bodies occur too; for these sendBlock must return 0,
        // which is still a success.
        std::string body(random() % 3000, '\0');
        for (char& c : body)
            c = static_cast<char>(random());
        ASSERT_EQ(sendBlock(client, body), static_cast<int>(body.size()));
        sent.push_back(std::move(body));
        // Both ends are served while the blocks go out, as a running program
        // serves them: a peer left unserved for longer than the transport's
        // time-out (a slow build takes that long to send them all) is dropped.
        if (i % 500 == 0)
        {
            clientCtr.pump();
            server.pump();
        }
    }
    ASSERT_TRUE(pumpUntil(
        {&server, &clientCtr}, [&] { return bodies.size() >= sent.size(); }, 120));
    // The wait accepts sent.size() or more and this line demands equality, so a surplus block
    // shows up as a wrong count and not as a time-out.
    ASSERT_EQ(bodies.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
        ASSERT_EQ(bodies[i], sent[i]) << "block " << i;
    EXPECT_TRUE(client->isAlive());
}

TEST_P(Transport, WhatOnReadLeavesIsOfferedAgainWithTheNextBytes)
{
    open();
    // Take 30 bytes of the first offer, nothing of the second, all of the third.
    std::vector<unsigned long> takes = {30, 0};
    serverRec->reader = [&](char*, unsigned long avail)
    {
        // Once the script is used up the reader takes everything. Traced: of 100 bytes 30 are
        // taken, the remaining 70 are offered and refused, then 70 + 50 = 120 are offered and
        // taken.
        if (takes.empty())
            return avail;
        unsigned long n = takes.front();
        takes.erase(takes.begin());
        return n;
    };
    std::string a(100, 'a'), b(50, 'b');
    // A running alphabet makes the offset visible: byte 30 is 'E', so an offer that began again at
    // byte 0 would not equal a.substr(30).
    for (int i = 0; i < 100; ++i)
        a[i] = static_cast<char>('A' + i % 26);
    ASSERT_EQ(client->send(a.data(), 100, 0x101), 100);
    // The second offer has to come without new bytes from the client, because b is sent only after
    // it: taking part of an offer brings the rest at once.
    ASSERT_TRUE(pumpUntil({&server, &clientCtr}, [&] { return serverRec->offers.size() >= 2; }));
    ASSERT_EQ(client->send(b.data(), 50, 0x101), 50);
    ASSERT_TRUE(pumpUntil({&server, &clientCtr}, [&] { return serverRec->offers.size() >= 3; }));
    // Exactly three: a reader that returns 0 is not asked again about the same bytes until more
    // have arrived.
    ASSERT_EQ(serverRec->offers.size(), 3u);
    EXPECT_EQ(serverRec->offers[0], a);
    EXPECT_EQ(serverRec->offers[1], a.substr(30));
    EXPECT_EQ(serverRec->offers[2], a.substr(30) + b);
}

TEST_P(Transport, ASilentPeerIsDroppedAfterTheReceiveTimeOut)
{
    FakeClock clock;
    // The clocks are set before open(), so the times noted while connecting and the later steps
    // come from the same clock.
    server.setClock(FakeClock::read, &clock);
    clientCtr.setClock(FakeClock::read, &clock);
    open();
    serverPlug->setRecvTimeout(1000);
    serverPlug->setUdpCheckLostDelay(100);
    // With a delay of 0 the client sends no hellos, so the server hears nothing from it although
    // the client is still being pumped.
    client->setHelloDelay(0);
    for (int step = 1; step <= 12; ++step)
    {
        clock.t += 100;
        clientCtr.pump();
        server.pump();
        // Up to step 9 (900 ms) the connection must hold. Steps 10 and 11 are left open, since the
        // exact pump that notices the time-out may vary, and after step 12 (1200 ms) it must be
        // gone.
        if (step < 10)
        {
            ASSERT_EQ(serverRec->disconnects, 0) << "after " << step * 100 << " ms";
        }
    }
    EXPECT_EQ(serverRec->disconnects, 1);
    EXPECT_FALSE(serverPlug->isAlive());
    // The client hears of it from below: the server's end is gone.
    ASSERT_TRUE(pumpUntil({&server, &clientCtr}, [&] { return clientRec->disconnects == 1; }));
}

TEST_P(Transport, HellosKeepAnIdleConnectionAlive)
{
    FakeClock clock;
    server.setClock(FakeClock::read, &clock);
    clientCtr.setClock(FakeClock::read, &clock);
    open();
    serverPlug->setRecvTimeout(1000);
    serverPlug->setUdpCheckLostDelay(100);
    client->setHelloDelay(300);
    std::vector<char> wire;
    // setTap takes a plain function and a pointer handed back to it, so the lambda can capture
    // nothing and reaches the vector through w.
    client->setTap(
        [](void* w, const char* b, size_t n)
        { static_cast<std::vector<char>*>(w)->insert(static_cast<std::vector<char>*>(w)->end(), b, b + n); },
        &wire);
    // Forty steps of 100 ms make 4000 ms, four times the receive time-out, while a hello is due
    // every 300 ms. Without hellos the connection would have ended near the tenth step.
    for (int step = 1; step <= 40; ++step)
    {
        clock.t += 100;
        clientCtr.pump();
        // The hello is on its way (loopback): the server reads it this pump.
        server.wait(0);
        server.pump();
    }
    EXPECT_EQ(serverRec->disconnects, 0);
    EXPECT_TRUE(serverPlug->isAlive());
    // Hellos went out; none of them reached onRead.
    EXPECT_FALSE(wire.empty());
    EXPECT_TRUE(serverRec->offers.empty());
}

TEST_P(Transport, PingAndServerTimeAreAnsweredAfterTheFirstExchange)
{
    // The two clocks start far apart, so a server time that was really read from the client's own
    // clock could not pass for the right one.
    FakeClock mine, theirs;
    mine.t = 1000;
    theirs.t = 50000;
    clientCtr.setClock(FakeClock::read, &mine);
    server.setClock(FakeClock::read, &theirs);
    acceptor = xref<Acceptor>(new Acceptor(server, &log));
    slot = server.listen((scheme() + "://127.0.0.1:0").c_str(), acceptor);
    ASSERT_NE(slot, nullptr);
    clientRec = xref<Rec>(new Rec(&log, "client"));
    client = clientCtr.connect(address(slot->getPort()).c_str(), clientRec);
    client->AddRef();
    client->start(0);
    EXPECT_EQ(client->getServerTime(), 0);
    EXPECT_EQ(client->getPing(), 0);
    // The wait looks at the server time because a ping of 0 is both the value before an answer and
    // the correct result when the clock stands still.
    ASSERT_TRUE(pumpUntil({&server, &clientCtr}, [&] { return client->getServerTime() != 0; }));
    // Both clocks stood still: no round trip, the server's clock exactly.
    EXPECT_EQ(client->getPing(), 0);
    EXPECT_EQ(client->getServerTime(), 50000);

    // The next ping leaves at 6000 and its answer comes back 40 ms later.
    mine.t += 5000;
    // This pump must come before the clock moves: it stamps the ping with 6000. If the 40 ms were
    // added first, the ping would leave at 6040 and measure no delay.
    clientCtr.pump();
    mine.t += 40;
    ASSERT_TRUE(pumpUntil({&server, &clientCtr}, [&] { return client->getPing() == 40; }));
    // The server's clock still reads 50000. Half of the 40 ms round trip is added for the way
    // back, which gives 50020.
    EXPECT_EQ(client->getServerTime(), 50000 + 20);
    // Between answers the estimate runs on the client's own clock: 1000 ms later it gives 51020,
    // although the server's clock has not moved.
    mine.t += 1000;
    EXPECT_EQ(client->getServerTime(), 51000 + 20);
}

TEST_P(Transport, AServerClockBeyondAnyRealClockIsNotTaken)
{
    FakeClock mine, theirs;
    // With this value the offset would be INT64_MIN + 20 - 1040, which lies 1020 below the
    // smallest 64-bit number, and signed overflow is undefined in C++.
    theirs.t = INT64_MIN;
    clientCtr.setClock(FakeClock::read, &mine);
    server.setClock(FakeClock::read, &theirs);
    acceptor = xref<Acceptor>(new Acceptor(server, &log));
    slot = server.listen((scheme() + "://127.0.0.1:0").c_str(), acceptor);
    ASSERT_NE(slot, nullptr);
    clientRec = xref<Rec>(new Rec(&log, "client"));
    client = clientCtr.connect(address(slot->getPort()).c_str(), clientRec);
    client->AddRef();
    client->start(0);
    // The first ping leaves at 1000; its answer, 40 ms later, carries a
    // clock no offset from ours can hold: the round trip counts, the clock
    // is not taken.
    ASSERT_TRUE(pumpUntil({&server, &clientCtr}, [&] { return clientRec->connects == 1; }));
    mine.t += 40;
    ASSERT_TRUE(pumpUntil({&server, &clientCtr}, [&] { return client->getPing() == 40; }));
    // Zero is the same answer as before the first exchange, so a refused clock leaves the server
    // time unknown without ending the connection.
    EXPECT_EQ(client->getServerTime(), 0);
    EXPECT_TRUE(client->isAlive());
}

namespace
{
// The published stream cipher, as a test's own small copy.
struct Rc4
{
    // s stays a permutation of 0 to 255, because after the first fill its entries are only
    // swapped. The uint8_t indexes wrap at 256 by themselves and so stay inside the table.
    uint8_t s[256];
    uint8_t i = 0, j = 0;
    explicit Rc4(const std::string& key)
    {
        for (int k = 0; k < 256; ++k)
            s[k] = static_cast<uint8_t>(k);
        uint8_t jj = 0;
        for (int k = 0; k < 256; ++k)
        {
            // The key is repeated to cover 256 steps, so it must not be empty: k % key.size()
            // would divide by zero.
            jj = static_cast<uint8_t>(jj + s[k] + static_cast<uint8_t>(key[k % key.size()]));
            std::swap(s[k], s[jj]);
        }
    }
    // The stream is XORed in, so the same call enciphers and deciphers. i and j carry over between
    // calls, so two copies with one key stay in step only while both have handled the same number
    // of bytes.
    void apply(char* buf, size_t n)
    {
        for (size_t k = 0; k < n; ++k)
        {
            i = static_cast<uint8_t>(i + 1);
            j = static_cast<uint8_t>(j + s[i]);
            std::swap(s[i], s[j]);
            buf[k] = static_cast<char>(buf[k] ^ s[static_cast<uint8_t>(s[i] + s[j])]);
        }
    }
};
} // namespace

TEST_P(Transport, ACipherSwitchedOnWhileHandlingAPacketAppliesFromTheNextOneInTheSameRead)
{
    open();
    const std::string key(40, 'k');
    std::unique_ptr<Rc4> sendState, recvState;
    // Both hooks are installed from the start and pass bytes through unchanged until their state
    // exists, which is how the cipher gets switched on midway.
    clientRec->cipherOut = [&](char* buf, uint16_t* size)
    {
        if (sendState)
            sendState->apply(buf, *size);
        return buf;
    };
    serverRec->cipherIn = [&](char* buf, uint16_t* size)
    {
        if (recvState)
            recvState->apply(buf, *size);
        return buf;
    };
    int pumps = 0;
    std::vector<std::pair<int, std::string>> got;
    // The receiving cipher is created inside the handling of "KEY". If a whole read were
    // deciphered before its first packet was handed over, the second packet would arrive here
    // still enciphered.
    serverRec->reader = [&](char* buf, unsigned long avail)
    {
        got.emplace_back(pumps, std::string(buf, avail));
        if (std::string(buf, avail) == "KEY")
            recvState = std::make_unique<Rc4>(key);
        return avail;
    };
    std::vector<char> wire;
    client->setTap(
        [](void* w, const char* b, size_t n)
        { static_cast<std::vector<char>*>(w)->insert(static_cast<std::vector<char>*>(w)->end(), b, b + n); },
        &wire);

    // Both packets are on their way before the server reads once.
    ASSERT_EQ(client->send("KEY", 3, 0x101), 3);
    // The state appears only after send has returned, so the test relies on the cipher being
    // applied inside send: were it applied at the next pump, "KEY" itself would go out enciphered.
    sendState = std::make_unique<Rc4>(key);
    const std::string secret = "the second packet, enciphered";
    ASSERT_EQ(client->send(secret.data(), static_cast<int>(secret.size()), 0x101),
              static_cast<int>(secret.size()));
    // Only the client is pumped here, so both packets can leave before the server looks. The
    // counter is then raised before the server's pump, so packets handed over in one pump carry
    // the same number.
    clientCtr.pump();
    server.wait(1000);
    ++pumps;
    server.pump();
    ASSERT_TRUE(pumpUntil({&server, &clientCtr},
                          [&]
                          {
                              ++pumps;
                              return got.size() >= 2;
                          }));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].second, "KEY");
    EXPECT_EQ(got[1].second, secret);
    EXPECT_EQ(got[0].first, got[1].first) << "both packets came in one read";

    std::string onWire(wire.begin(), wire.end());
    EXPECT_NE(onWire.find("KEY"), std::string::npos);
    // The tap sees the bytes after the cipher: the plain "KEY" is found there, while this piece of
    // the second packet's text is not.
    EXPECT_EQ(onWire.find("second packet"), std::string::npos);
}

TEST_P(Transport, APacketOverTheLimitEndsTheConnection)
{
    // The limit is set on the server alone and before open(), so the client sends the oversized
    // packets without complaint and it is the receiver that ends the connection.
    server.setMaxPacketSize(1000);
    open();
    // The sizes sit on both sides of the limit: 1000 just fits, 1001 is one too many, and 5000 is
    // far beyond it.
    std::string fits(1000, 'f'), over(1001, 'o'), far(5000, 'x');
    for (const std::string* big : {&over, &far})
    {
        SCOPED_TRACE(big->size());
        ASSERT_EQ(client->send(fits.data(), 1000, 0x101), 1000);
        ASSERT_TRUE(pumpUntil({&server, &clientCtr}, [&] { return serverRec->data.size() == 1000; }));
        EXPECT_EQ(serverRec->data, fits);
        ASSERT_EQ(client->send(big->data(), static_cast<int>(big->size()), 0x101),
                  static_cast<int>(big->size()));
        ASSERT_TRUE(pumpUntil({&server, &clientCtr}, [&] { return serverRec->disconnects == 1; }));
        // The data is unchanged from before, so no part of the oversized packet was handed to the
        // reader, not even its first 1000 bytes.
        EXPECT_EQ(serverRec->data, fits);
        ASSERT_TRUE(pumpUntil({&server, &clientCtr}, [&] { return clientRec->disconnects == 1; }));
        drop(client);
        acceptor = nullptr;
        slot->close();
        slot = nullptr;
        // Only the first round needs a new connection for the next one; after the last round
        // TearDown finds the slot null.
        if (big == &over)
            open();
    }
}

TEST_P(Transport, ABlockOverTheSendersOwnLimitEndsTheConnection)
{
    clientCtr.setMaxPacketSize(100);
    open();
    std::string over(101, 'o');
    ASSERT_EQ(client->send("ok", 2, 0x101), 2);
    EXPECT_EQ(client->send(over.data(), 60, 1), 60);
    // The limit counts the whole block and not its pieces: 60 bytes were accepted, and 41 more
    // make 101 against a limit of 100.
    EXPECT_EQ(client->send(over.data(), 41, 0x100), -1);
    EXPECT_FALSE(client->isAlive());
    EXPECT_EQ(client->send("late", 4, 0x101), -1);
    // Unlike an end that calls close itself, the sender does get onDisconnect here, since it did
    // not ask for the connection to end.
    ASSERT_TRUE(pumpUntil({&server, &clientCtr}, [&] { return clientRec->disconnects == 1; }));
    ASSERT_TRUE(pumpUntil({&server, &clientCtr}, [&] { return serverRec->disconnects == 1; }));
    // The 60 bytes accepted earlier are missing on the server: an unfinished block is not passed
    // on.
    EXPECT_EQ(serverRec->data, "ok");
}

TEST_P(Transport, AHundredConnectionsOnOneListeningObjectAreServedByOnePumpLoop)
{
    acceptor = xref<Acceptor>(new Acceptor(server, &log));
    slot = server.listen((scheme() + "://127.0.0.1:0").c_str(), acceptor);
    // The hook below is set before the first pump, so it is in place when the first connection is
    // accepted.
    ASSERT_NE(slot, nullptr);
    // Each server end echoes what it reads.
    acceptor->prepare = [](Rec& rec)
    {
        // The reader refers to the Rec that stores it, so the reference lasts as long as the
        // reader does. Capturing an xref instead would make the Rec hold itself.
        rec.reader = [&rec](char* buf, unsigned long avail)
        {
            rec.data.append(buf, avail);
            rec.getTransportObject()->send(buf, static_cast<int>(avail), 0x101);
            return avail;
        };
    };
    std::vector<xref<Rec>> recs;
    std::vector<ixlumoplug*> plugs;
    for (int i = 0; i < 100; ++i)
    {
        recs.emplace_back(new Rec(nullptr, "client"));
        ixlumoplug* p = clientCtr.connect(address(slot->getPort()).c_str(), recs.back());
        ASSERT_NE(p, nullptr);
        p->AddRef();
        p->start(0);
        plugs.push_back(p);
    }
    ASSERT_TRUE(pumpUntil(
        {&server, &clientCtr},
        [&]
        {
            return acceptor->recs.size() == 100 &&
                   std::all_of(recs.begin(), recs.end(), [](const xref<Rec>& r) { return r->connects == 1; });
        },
        30));
    for (int i = 0; i < 100; ++i)
    {
        std::string text = "client " + std::to_string(i);
        ASSERT_EQ(plugs[i]->send(text.data(), static_cast<int>(text.size()), 0x101),
                  static_cast<int>(text.size()));
    }
    ASSERT_TRUE(pumpUntil(
        {&server, &clientCtr},
        [&] {
            return std::all_of(recs.begin(), recs.end(), [](const xref<Rec>& r) { return !r->data.empty(); });
        },
        30));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(recs[i]->data, "client " + std::to_string(i));
    // The server may accept in another order than the clients connected, so the texts are not
    // compared by index. Sorting brings equal texts together, as unique requires, and none may be
    // found.
    std::vector<std::string> heard;
    for (auto& r : acceptor->recs)
        heard.push_back(r->data);
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(std::unique(heard.begin(), heard.end()), heard.end());
    for (ixlumoplug*& p : plugs)
        drop(p);
}

TEST_P(Transport, ClosingAndReleasingInsideCallbacksIsSafeAndEndsTheirCalls)
{
    open();
    // The client end closes itself from its own onDisconnect.
    clientRec->onDisconnectHook = [&] { client->close(15); };
    // The server end lets go of its connection while reading the first packet.
    int reads = 0;
    // The connection is released in the middle of its own read callback, and the reader still
    // returns a count afterwards, so the caller must cope with an object whose owner has let go.
    serverRec->reader = [&](char*, unsigned long avail)
    {
        ++reads;
        drop(acceptor->plugs[0]);
        acceptor->plugs.clear();
        return avail;
    };
    ASSERT_EQ(client->send("one", 3, 0x101), 3);
    ASSERT_EQ(client->send("two", 3, 0x101), 3);
    ASSERT_TRUE(pumpUntil({&server, &clientCtr}, [&] { return clientRec->disconnects == 1; }));
    // "two" must not reach the reader after the release, even if it came in the same read as
    // "one".
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(serverRec->disconnects, 0);
    for (int i = 0; i < 5; ++i)
        clientCtr.pump();
    EXPECT_EQ(clientRec->disconnects, 1);
    EXPECT_FALSE(client->isAlive());
}

TEST_P(Transport, AConnectionReleasedInsideOnConnectedGivesNoMoreCallbacks)
{
    acceptor = xref<Acceptor>(new Acceptor(server, &log));
    slot = server.listen((scheme() + "://127.0.0.1:0").c_str(), acceptor);
    ASSERT_NE(slot, nullptr);
    struct Dropper : Rec
    {
        using Rec::Rec;
        void onConnected() override
        {
            // The base call comes first so that connects is counted; the test waits for that
            // count.
            Rec::onConnected();
            ixlumoplug* p = getTransportObject();
            p->close(0);
            p->Release(__FILE__, __LINE__, __func__);
        }
    };
    xref<Dropper> rec(new Dropper(&log, "client"));
    ixlumoplug* p = clientCtr.connect(address(slot->getPort()).c_str(), rec);
    ASSERT_NE(p, nullptr);
    // p must not be touched after this call, because the callback releases it during a later pump.
    p->start(0);
    ASSERT_TRUE(pumpUntil({&server, &clientCtr}, [&] { return rec->connects == 1; }));
    // The server must still learn of a connection that its client gave up at once: it is accepted
    // there and then ends with one disconnect.
    ASSERT_TRUE(pumpUntil({&server, &clientCtr},
                          [&] { return acceptor->recs.size() == 1 && acceptor->recs[0]->disconnects == 1; }));
    EXPECT_EQ(rec->disconnects, 0);
    EXPECT_TRUE(rec->offers.empty());
}

TEST_P(Transport, APeerTurnedAwayByTheListenerOnlyHearsItsDisconnect)
{
    struct Refuser : xsocketscallback
    {
        int offered = 0;
        ixlumoplug* onAccept(uintptr_t, unsigned char) override
        {
            // Returning null is how a listener refuses; the count shows that it was asked once and
            // not again for the same peer.
            ++offered;
            return nullptr;
        }
    };
    xref<Refuser> refuser(new Refuser);
    slot = server.listen((scheme() + "://127.0.0.1:0").c_str(), refuser);
    ASSERT_NE(slot, nullptr);
    clientRec = xref<Rec>(new Rec(&log, "client"));
    client = clientCtr.connect(address(slot->getPort()).c_str(), clientRec);
    ASSERT_NE(client, nullptr);
    client->AddRef();
    client->start(0);
    ASSERT_TRUE(pumpUntil({&server, &clientCtr}, [&] { return clientRec->disconnects == 1; }));
    EXPECT_EQ(refuser->offered, 1);
    // Over TCP the kernel can complete the handshake before the listener is asked, so a finished
    // handshake alone must not be reported as connected.
    EXPECT_EQ(clientRec->connects, 0);
    // A socket the listener never offered, or one it already gave away, cannot be adopted.
    xref<Rec> stray(new Rec(nullptr, "stray"));
    EXPECT_EQ(server.adopt(slot, 1, 0, stray), nullptr);
    EXPECT_EQ(server.adopt(slot, 12345, 0, stray), nullptr);
}

TEST_P(Transport, NothingIsHandedOverBeforeStart)
{
    acceptor = xref<Acceptor>(new Acceptor(server, &log));
    slot = server.listen((scheme() + "://127.0.0.1:0").c_str(), acceptor);
    ASSERT_NE(slot, nullptr);
    clientRec = xref<Rec>(new Rec(&log, "client"));
    client = clientCtr.connect(address(slot->getPort()).c_str(), clientRec);
    ASSERT_NE(client, nullptr);
    client->AddRef();
    // The server accepts although the client has not been started, so start holds back the
    // client's callbacks and not the connection itself.
    ASSERT_TRUE(pumpUntil({&server, &clientCtr}, [&] { return acceptor->recs.size() == 1; }));
    acceptor->plugs[0]->send("early", 5, 0x101);
    for (int i = 0; i < 50; ++i)
    {
        server.pump();
        clientCtr.pump();
        clientCtr.wait(1);
    }
    EXPECT_EQ(clientRec->connects, 0);
    EXPECT_TRUE(clientRec->offers.empty());
    client->start(0);
    // The bytes that arrived before start were kept and are handed over now, after a single
    // onConnected.
    ASSERT_TRUE(pumpUntil({&server, &clientCtr}, [&] { return clientRec->data == "early"; }));
    EXPECT_EQ(clientRec->connects, 1);
}

// The parameters leave out "://" because they also serve as test name suffixes, where GoogleTest
// allows only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Schemes, Transport, testing::Values("udp", "tcp"),
                         [](const testing::TestParamInfo<const char*>& info)
                         { return std::string(info.param); });

TEST(XlumoTcp, ARefusedConnectionGivesOnlyDisconnect)
{
    xlumo::Controller ctr;
    // A port that was just free: bound, then closed.
    int port;
    {
        xref<Acceptor> gone(new Acceptor(ctr, nullptr));
        ixlumoslot* s = ctr.listen("tcp://127.0.0.1:0", gone);
        ASSERT_NE(s, nullptr);
        port = s->getPort();
        s->close();
    }
    xref<Rec> rec(new Rec(nullptr, "client"));
    ixlumoplug* plug = ctr.connect(("tcp://127.0.0.1:" + std::to_string(port)).c_str(), rec);
    // connect returns an object even though nobody listens on the port; the refusal comes later,
    // through onDisconnect.
    ASSERT_NE(plug, nullptr);
    plug->AddRef();
    plug->start(0);
    ASSERT_TRUE(pumpUntil({&ctr}, [&] { return rec->disconnects == 1; }));
    EXPECT_EQ(rec->connects, 0);
    drop(plug);
}

TEST(XlumoAddresses, OnlyTheTwoSchemesWithAPortAreRead)
{
    xlumo::Controller ctr;
    xref<Rec> rec(new Rec(nullptr, "client"));
    // The ports are missing, empty, above 65535, or followed by a stray letter; the other entries
    // have a wrong scheme or none at all.
    for (const char* bad : {"http://127.0.0.1:80", "udp://127.0.0.1", "tcp://127.0.0.1:",
                            "tcp://127.0.0.1:70000", "tcp://127.0.0.1:8x", "127.0.0.1:80", ""})
    {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ctr.connect(bad, rec), nullptr);
        EXPECT_EQ(ctr.listen(bad, nullptr), nullptr);
    }
    EXPECT_EQ(ctr.connect(nullptr, rec), nullptr);
}

namespace
{
// A relay on the loopback between a client and a server: every datagram of
// either side passes through it, its size noted.
class Relay
{
public:
    // The socket function fills in m_port as well as giving the descriptor, so port() is valid
    // once the constructor is done.
    explicit Relay(int serverPort) : m_fd(loopbackDatagramSocket(m_port))
    {
        m_server.sin_family = AF_INET;
        m_server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_server.sin_port = htons(static_cast<uint16_t>(serverPort));
    }
    ~Relay() { ::close(m_fd); }
    int port() const { return m_port; }
    // Forwards what waits; the server's datagrams go back to the client.
    void pass()
    {
        // A UDP payload over IPv4 is at most 65507 bytes, so no datagram is cut here and the noted
        // sizes are true.
        char buf[65536];
        // The loop ends only when recvfrom fails, so the socket has to be non-blocking; a blocking
        // one would stop the test here once nothing waits.
        for (;;)
        {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0)
                return;
            // Both ports are in network byte order and can be compared as they stand. On one
            // loopback address the port is enough to tell the two sides apart.
            const bool fromServer = from.sin_port == m_server.sin_port;
            // The client's address is learned from its own datagrams. That is early enough, since
            // the server has nobody to answer before the first of them is forwarded.
            if (!fromServer)
                m_client = from;
            (fromServer ? toClient : toServer).push_back(static_cast<size_t>(n));
            const sockaddr_in& to = fromServer ? m_client : m_server;
            ::sendto(m_fd, buf, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
    }
    std::vector<size_t> toServer, toClient;

private:
    // m_port must stay declared before m_fd. Members are initialised in declaration order, so the
    // other way round the = 0 would wipe out the port that the socket function had just stored.
    int m_port = 0;
    int m_fd = -1;
    sockaddr_in m_server{};
    sockaddr_in m_client{};
};
} // namespace

// A burst of blocks, seen through a relay, arrives whole, in datagrams no
// larger than ENet's default path size (1400 bytes), the loopback included.
TEST(XlumoUdpLoopback, ABurstOfBlocksArrivesWholeInDatagramsOfThePathSize)
{
    xlumo::Controller server, clientCtr;
    Log log;
    xref<Acceptor> acceptor(new Acceptor(server, &log));
    ixlumoslot* slot = server.listen("udp://127.0.0.1:0", acceptor);
    ASSERT_NE(slot, nullptr);
    Relay relay(slot->getPort());
    xref<Rec> clientRec(new Rec(&log, "client"));
    ixlumoplug* client =
        clientCtr.connect(("udp://127.0.0.1:" + std::to_string(relay.port())).c_str(), clientRec);
    ASSERT_NE(client, nullptr);
    client->AddRef();
    client->start(0);
    // The relay has to run after each side's pump, or datagrams would wait in it. The condition is
    // tested again on return, so success in the last round counts even if the deadline has passed.
    auto pump = [&](const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline)
        {
            clientCtr.pump();
            relay.pass();
            server.pump();
            relay.pass();
        }
        return done();
    };
    ASSERT_TRUE(pump([&] { return clientRec->connects == 1 && acceptor->recs.size() == 1; }));
    std::vector<std::string> bodies;
    acceptor->recs[0]->reader = [&](char* buf, unsigned long avail) { return takeBlock(bodies, buf, avail); };
    // Forgetting the sizes seen while connecting leaves the datagrams of the burst to be judged.
    relay.toServer.clear();
    const std::string body(1000, 'b');
    const uint32_t n = static_cast<uint32_t>(body.size());
    const char header[4] = {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
    for (int i = 0; i < 12; ++i)
    {
        client->send(header, 4, 1);
        client->send(body.data(), static_cast<int>(body.size()), 0x100);
    }
    ASSERT_TRUE(pump([&] { return bodies.size() == 12; }));
    for (const std::string& b : bodies)
        EXPECT_EQ(b, body);
    // Twelve blocks of 1004 bytes: a datagram each, none above the path size.
    ASSERT_FALSE(relay.toServer.empty());
    const size_t largest = *std::max_element(relay.toServer.begin(), relay.toServer.end());
    // More than 1004 shows that a block travelled in one datagram with ENet's own header around
    // it. Two blocks would need at least 2008 bytes, above the 1400 allowed, so twelve blocks need
    // at least twelve datagrams; ENet's own traffic may add more.
    EXPECT_GT(largest, 1004u);
    EXPECT_LE(largest, 1400u);
    EXPECT_GE(relay.toServer.size(), 12u);
    drop(client);
    slot->close();
}
