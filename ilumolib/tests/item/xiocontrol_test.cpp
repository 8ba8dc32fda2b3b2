// The calls a peer addresses to a connection itself: the handshake and the
// key exchange (over fake connection objects and over real pairs on
// 127.0.0.1), ping and clock, scriptprc, TEST and NO, remote creation
// within the allow-list, the remote script and diagnostics switches, and
// the statistics tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imeterhub.h"
#include "iotest.h"
#include "screen.h"
#include "streamencrypt.h"
#include "window.h"
#include "xio.h"
#include "xiotest.h"
#include "xlumoimp.h"

using itemtest::Ref;
using xiotest::FakePlug;
using xiotest::frame;
using xiotest::Peer;
using xiotest::Target;

namespace
{
// The value fakeNow returns. TearDown restores the clock source but leaves this number, so a test
// must set it before it relies on it.
int64_t g_now = 0;
int64_t fakeNow() { return g_now; }

std::string varOf(script::ScrivoObject* o, const char* name)
{
    VREF v = o->getOwnVar(name);
    return v ? std::string(v->to_string()) : std::string("<none>");
}

// Packs a number into eight bytes, lowest byte first: 300 is 0x12C and becomes 2C 01 followed by
// six zero bytes. The cast to unsigned comes before the shift so that negative values, such as a
// clock difference of -1000, give their two's complement bytes.
std::string i64(int64_t value)
{
    std::string out;
    for (int k = 0; k < 8; ++k)
        out.push_back(static_cast<char>((static_cast<uint64_t>(value) >> (8 * k)) & 0xFF));
    return out;
}

// The text with its terminating zero as part of the string, so "one" gives four bytes. Without the
// + 1 the zero would be lost and the expected bytes would be one short.
std::string text0(const char* text) { return std::string(text, std::strlen(text) + 1); }

// An accepted connection class whose stream cipher switch is on.
class CryptPeer : public Peer
{
    LUMO_SCRIPT_CLASS(CryptPeer, "XioCryptPeer", Peer, Peer)

public:
    // Set in the constructor, so the switch is already on when the HI of a newly accepted
    // connection arrives.
    CryptPeer() { setCryptSwitch(1); }
};

// A client that sends at once from its OnConnected.
class EagerPeer : public Peer
{
    LUMO_SCRIPT_CLASS(EagerPeer, "XioEagerPeer", Peer, Peer)

public:
    // The base version runs first, then both calls leave from inside the callback, without waiting
    // for anything further from the server. Length -1 sends the text together with its terminating
    // zero: the handshake test below expects text0("early-1") at the other end.
    void OnConnected() override
    {
        Peer::OnConnected();
        too("fn", "early-1", -1, nullptr, 0);
        too("fn", "early-2", -1, nullptr, 0);
    }
};

// A statistics table that keeps its records.
class KeptHub : public xobjectT<iMeterHub>
{
public:
    // Reports success without opening anything, so the table can be used with no statistics
    // service behind it.
    bool open(const char*, int) override { return true; }
    // Appends instead of summing, so tests can check the order of the records and the amount of
    // each one.
    void record(uint32_t key, uint32_t amount) override { records.emplace_back(key, amount); }
    void reserved() override {}
    std::vector<std::pair<uint32_t, uint32_t>> records;
};

// Fixture over recorded connection objects: open() makes FakePlugs in the fake controller, tests
// feed bytes in by hand and read the answer from plug->blocks(). Much of what it touches is static
// state of XIo and Screen, which is why SetUp and TearDown both reset it.
class XioControlTest : public itemtest::UnitTest
{
protected:
    // Registers one object for each class name that the tests put into a listening address or a
    // creation request. EagerPeer is missing because it is only made with new. XioHandshakeTest
    // inherits this function, so it runs once for that suite as well.
    static void SetUpTestSuite()
    {
        script::ScrivoObject::addClass("XioPeer", new Peer());
        script::ScrivoObject::addClass("XioTarget", new Target());
        script::ScrivoObject::addClass("XioCryptPeer", new CryptPeer());
    }
    void SetUp() override
    {
        UnitTest::SetUp();
        XIo::setController(&fake);
        Screen::LASTFRAMETIME = 0;
        // Traces outlast a test. Without this clear, a line traced by an earlier test could
        // satisfy a traced() check in a later one.
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        keepingprobe::g_traced.clear();
    }
    // The controller pointer in XIo is static while fake is a member of the fixture, so the
    // pointer has to be taken out before the fixture is destroyed. The same goes for the clock
    // source and the statistics tables, which would otherwise carry over into the next test.
    void TearDown() override
    {
        UnitTest::TearDown();
        XIo::setController(nullptr);
        xsetClockSource(nullptr);
        Screen::LASTFRAMETIME = 0;
        XIo::setStatsTables(nullptr, nullptr);
    }

    // A named item under windowA; the name is what TOSNEW and the c message use to find the place
    // for a new item. The caller gets a plain pointer and keeps it in a Ref.
    Target* room(const char* name = "room")
    {
        Target* r = new Target();
        r->setName(name);
        r->setGroup(1);
        r->setParent(windowA.get(), nullptr);
        return r;
    }

    // A client in a room, connected over a fake connection object whose
    // parts (the hello) are then forgotten.
    struct Client
    {
        Ref<Target> room;
        Ref<Peer> io;
        // Borrowed: the object belongs to fake.plugs.
        FakePlug* plug = nullptr;
    };
    // Builds the client end in the order a real connection would take: parent first, then open,
    // then the connected event. Every call gives a new room and a new connection, so a loop can
    // use one per case.
    Client client()
    {
        Client c;
        c.room = room();
        c.io = new Peer();
        c.io->setParent(c.room.get(), nullptr);
        c.io->open("tcp://1.2.3.4:5");
        // The plug that the open() just above created is the last one in the list.
        c.plug = fake.plugs.back().get();
        c.plug->connected();
        // From here on blocks() shows only what the test itself caused.
        c.plug->parts.clear();
        return c;
    }

    // An accepted connection of a listening one.
    struct Server
    {
        Ref<Peer> io;
        // Borrowed as well: this is the first child of the listening connection, so it must not be
        // used once that one is gone.
        Peer* accepted = nullptr;
        FakePlug* plug = nullptr;
    };
    // The allow-list has to be set before the accept, because the accepted connection starts with
    // the list its listening connection holds. No port is really bound: the fake controller
    // records the listening slot, and calling its onAccept by hand stands for an incoming client.
    Server server(const char* cls = "XioPeer", const char* classes = nullptr)
    {
        Server s;
        s.io = new Peer();
        s.io->setParent(windowA.get(), nullptr);
        if (classes)
            s.io->setRemoteClasses(classes);
        s.io->open((std::string("tcps://class=") + cls + ";port=7000").c_str());
        s.plug = static_cast<FakePlug*>(fake.slots.back()->cb->onAccept(40, 0));
        s.plug->connected();
        s.plug->parts.clear();
        // The accepted connection is found as child 0 of the listening one, made from the class
        // named in the address. The cast gives null if that class is not a Peer.
        s.accepted = dynamic_cast<Peer*>((*s.io)[0]);
        return s;
    }

    // Hands over bytes the way a socket would, repeating with the rest as long as __OnRead reports
    // some as used. A result of 0 means nothing was taken, and the loop must stop there or it
    // would never end. The string is passed by value, which gives __OnRead its own writable
    // buffer; it may hold several frames in a row.
    static void feed(XIo* io, std::string buf)
    {
        size_t at = 0;
        while (at < buf.size())
        {
            const unsigned long n = io->__OnRead(buf.data() + at, static_cast<unsigned long>(buf.size() - at));
            if (n == 0)
                break;
            at += n;
        }
    }
    // One framed call to the target ".", the connection itself. The arguments go in as raw bytes,
    // so callers add a terminating zero with text0 where they want one.
    static void feedCall(XIo* io, const char* function, const std::string& args)
    {
        feed(io, frame(iotest::call(".", function, args)));
    }

    xiotest::RecordingController fake;
};

// --- Handshake and key exchange over fake connection objects -----------------------------

TEST_F(XioControlTest, HiIsAnsweredWithHiokThenTheKeyWhichIsEmptyWhileTheSwitchIsOff)
{
    // The order of the two blocks is part of the check: HIOK first, then __SetCrypt, here with no
    // argument bytes because there is no key. The connected event of the plug does not count as a
    // finished handshake, so connects is still 0 until __OnSetCrypt arrives.
    Server s = server();
    feedCall(s.accepted, "HI", text0("HI,CONNECTED"));
    const std::vector<std::string> want{frame(iotest::call(".", "HIOK", text0("HIOK,CONNECTED"))),
                                        frame(iotest::call(".", "__SetCrypt"))};
    EXPECT_EQ(s.plug->blocks(), want);
    EXPECT_EQ(s.accepted->getKeyLength(), 0);
    EXPECT_EQ(s.accepted->connects, 0);

    // The client's answer 0 finishes the handshake, plain.
    feedCall(s.accepted, "__OnSetCrypt", std::string(1, '\0'));
    EXPECT_EQ(s.accepted->connects, 1);
    EXPECT_EQ(s.accepted->GetCrypt(true), nullptr);
    s.io->del();
}

// Follows one key from the wire into the cipher states. The length is already known once the key
// is sent, but GetCrypt stays null until the client has answered 1, since bytes sent before that
// must still go out plain.
TEST_F(XioControlTest, WithTheSwitchOnTheServerSendsAFreshKeyAndInstallsItWhenTheClientTakesIt)
{
    Server s = server("XioCryptPeer");
    feedCall(s.accepted, "HI", text0("HI,CONNECTED"));
    const std::vector<std::string> blocks = s.plug->blocks();
    ASSERT_EQ(blocks.size(), 2u);
    const std::string head = frame(iotest::call(".", "__SetCrypt"));
    // The key is whatever follows the part that a __SetCrypt call without arguments would have;
    // only the size of head is used.
    const std::string key = blocks[1].substr(head.size());
    EXPECT_GE(key.size(), 40u);
    EXPECT_LE(key.size(), 256u);
    EXPECT_EQ(s.accepted->getKeyLength(), static_cast<int32_t>(key.size()));
    EXPECT_EQ(s.accepted->GetCrypt(false), nullptr);

    feedCall(s.accepted, "__OnSetCrypt", std::string(1, '\1'));
    EXPECT_EQ(s.accepted->connects, 1);
    ASSERT_NE(s.accepted->GetCrypt(true), nullptr);
    // An ARC4 state changes with each byte it processes, so comparing memory with a freshly made
    // context works only here, before any enciphered traffic. Both directions start from the same
    // key, each with its own progress afterwards.
    Ctx_ARC4_t want{};
    ASSERT_EQ(CStreamEncrypt_Arc4::CreateCtx(&want, reinterpret_cast<const unsigned char*>(key.data()), key.size()), 1);
    EXPECT_EQ(0, std::memcmp(s.accepted->GetCrypt(true), &want, sizeof want));
    EXPECT_EQ(0, std::memcmp(s.accepted->GetCrypt(false), &want, sizeof want));

    // A new exchange replaces the states; a disconnect keeps them.
    s.plug->parts.clear();
    // A second HI on the same connection drops the installed state at once, before the client has
    // answered the new key.
    feedCall(s.accepted, "HI", text0("HI,CONNECTED"));
    EXPECT_EQ(s.accepted->GetCrypt(true), nullptr);
    s.io->del();
}

TEST_F(XioControlTest, TheClientTakesKeysOfFortyTo256BytesAndRefusesOthers)
{
    struct Case
    {
        size_t length;
        bool taken;
    };
    // The lengths sit on both sides of each limit: 39 and 257 are just outside, 40 and 256 just
    // inside, and 0 is the key of a server whose switch is off. The flag decides both the expected
    // answer byte and whether a state must exist. connects is 1 in every case, so a refused key
    // still completes the connection.
    for (const Case c : {Case{0, false}, Case{39, false}, Case{40, true}, Case{256, true}, Case{257, false}})
    {
        Client cl = client();
        feedCall(cl.io.get(), "__SetCrypt", std::string(c.length, 'k'));
        const std::vector<std::string> want{
            frame(iotest::call(".", "__OnSetCrypt", std::string(1, c.taken ? '\1' : '\0')))};
        EXPECT_EQ(cl.plug->blocks(), want) << c.length;
        EXPECT_EQ(cl.io->GetCrypt(true) != nullptr, c.taken) << c.length;
        EXPECT_EQ(cl.io->connects, 1) << c.length;
        cl.io->del();
    }
}

TEST_F(XioControlTest, AServerWhoseKeyTheClientRefusedTracesItAndRunsPlain)
{
    Server s = server("XioCryptPeer");
    feedCall(s.accepted, "HI", text0("HI,CONNECTED"));
    // Read before the answer is fed, because the refusal sets the length back to 0 while the
    // traced line still names the old one.
    const int32_t length = s.accepted->getKeyLength();
    ASSERT_GE(length, 40);
    feedCall(s.accepted, "__OnSetCrypt", std::string(1, '\0'));
    char line[160];
    std::snprintf(line, sizeof line, "【Cpt】Svr要求设置加密但客户端启用失败: 地址=%s, 长度=%lu.\n",
                  s.accepted->getIPaddress().c_str(), static_cast<unsigned long>(length));
    EXPECT_TRUE(keepingprobe::traced(line));
    EXPECT_EQ(s.accepted->getKeyLength(), 0);
    EXPECT_EQ(s.accepted->GetCrypt(false), nullptr);
    EXPECT_EQ(s.accepted->connects, 1);

    // A client that claims a key none was offered stays plain too.
    Server t = server();
    // This server uses plain XioPeer, so it offered an empty key. The answer 1 alone must not
    // produce a cipher state, as there is no key to build it from.
    feedCall(t.accepted, "HI", text0("HI,CONNECTED"));
    feedCall(t.accepted, "__OnSetCrypt", std::string(1, '\1'));
    EXPECT_EQ(t.accepted->GetCrypt(false), nullptr);
    s.io->del();
    t.io->del();
}

// --- Ping and clock --------------------------------------------------------------------------

TEST_F(XioControlTest, PingRepliesKeepTheLastAndTheBestRoundTripAndTheClockOffsetOfTheBest)
{
    // With the clock under the test's control, each round trip below is an exact number.
    xsetClockSource(&fakeNow);
    g_now = 100000;
    Client cl = client();
    IODATA* d = cl.io->getIoData();

    // A peer's CP is answered with its clock and the clock difference.
    feedCall(cl.io.get(), "CP", i64(99000));
    const std::vector<std::string> reply{frame(iotest::call(".", "SP", i64(99000) + i64(99000 - 100000)))};
    EXPECT_EQ(cl.plug->blocks(), reply);
    cl.plug->parts.clear();
    // Seven bytes are one short of a time value, so no answer goes out.
    feedCall(cl.io.get(), "CP", std::string(7, '\0'));
    EXPECT_TRUE(cl.plug->blocks().empty());

    // An SP carries the time this end had sent, then the clock difference. The round trip is
    // 100000 - 99960 = 40, and the offset adds half of it to the difference: 300 + 20 = 320.
    feedCall(cl.io.get(), "SP", i64(g_now - 40) + i64(300));
    EXPECT_EQ(d->lastPing, 40u);
    EXPECT_EQ(d->bestPing, 40u);
    EXPECT_EQ(d->serverClockOffset, 320);
    // A slower reply changes lastPing only. If it also set the offset, that would become 700 + 30
    // = 730; the offset belongs to the quickest reply, whose halved round trip is the closest
    // estimate.
    feedCall(cl.io.get(), "SP", i64(g_now - 60) + i64(700));
    EXPECT_EQ(d->lastPing, 60u);
    EXPECT_EQ(d->bestPing, 40u);
    EXPECT_EQ(d->serverClockOffset, 320);
    // A reply from the future and a short one change nothing.
    feedCall(cl.io.get(), "SP", i64(g_now + 5) + i64(1));
    // An SP needs 16 bytes; cut to 15, its second number is incomplete.
    feedCall(cl.io.get(), "SP", (i64(g_now - 10) + i64(1)).substr(0, 15));
    EXPECT_EQ(d->lastPing, 60u);
    EXPECT_EQ(d->bestPing, 40u);
    // Clocks at the ends of the range wrap instead of overflowing.
    feedCall(cl.io.get(), "SP", i64(INT64_MIN) + i64(INT64_MAX));
    EXPECT_EQ(d->bestPing, 40u);
    feedCall(cl.io.get(), "CP", i64(INT64_MIN));
    cl.plug->parts.clear();
    // An odd round trip is halved toward zero.
    feedCall(cl.io.get(), "SP", i64(g_now - 7) + i64(-100));
    // 7 / 2 gives 3, so the offset is -97. This reply also beats the best of 40, which is why the
    // offset changes at all.
    EXPECT_EQ(d->serverClockOffset, -100 + 3);

    cl.plug->lost();
    // Losing the connection puts the best value back to its high start, so replies are no longer
    // measured against the old best of 7.
    EXPECT_EQ(d->bestPing, 1234567u);
    cl.io->del();
}

// --- scriptprc, TEST, NO ------------------------------------------------------------------------

TEST_F(XioControlTest, ScriptprcCallsTheFunctionWithTheTextsAfterItsName)
{
    Client cl = client();
    cl.io->lml("var a1 = 0;\nvar a2 = 0;\nvoid one(x) { a1 = x; }\nvoid two(x, y) { a1 = x; a2 = y; }\n");
    // With nothing after the name the parameter arrives as null, not as an empty text.
    feedCall(cl.io.get(), "scriptprc", text0("one"));
    EXPECT_EQ(varOf(cl.io.get(), "a1"), "null");
    // The function has two parameters for three texts: the first takes w1, and the last takes all
    // that remains, comma included.
    feedCall(cl.io.get(), "scriptprc", text0("two,w1,w2,w3"));
    EXPECT_EQ(varOf(cl.io.get(), "a1"), "w1");
    EXPECT_EQ(varOf(cl.io.get(), "a2"), "w2,w3");
    // Data without its zero ends where the call ends: the next frame's bytes
    // are not read.
    feed(cl.io.get(), frame(iotest::call(".", "scriptprc", "one,abc")) + frame(iotest::call(".", "NO", "XYZ")));
    EXPECT_EQ(varOf(cl.io.get(), "a1"), "abc");
    cl.io->del();
}

TEST_F(XioControlTest, TheConnectionsOwnCallsAreConsumedAndOthersGoOnToTheScripts)
{
    // netFun is called directly here to see its result: 1 means the connection has used up the
    // call, -1 lets it go on to the scripts. Five bytes are too few for CP and SP, yet these are
    // still consumed. TEST traces the length from the message, hence "test 5".
    Client cl = client();
    IOMSG m;
    m.connection = cl.io.get();
    m.data = "12345";
    m.length = 5;
    for (const char* name : {"NO", "HIOK", "TEST", "CP", "SP"})
        EXPECT_EQ(cl.io->netFun(System::hascord(name, -1), m.data, &m), 1) << name;
    EXPECT_TRUE(keepingprobe::traced("test 5\n"));
    EXPECT_EQ(cl.io->netFun(System::hascord("somethingElse", -1), m.data, &m), -1);
    cl.io->del();
}

// --- Remote creation ---------------------------------------------------------------------------

TEST_F(XioControlTest, TosnewCreatesOnlyAllowedClassesNamesAndBindsThemAndCallsTheirFunction)
{
    Client cl = client();
    // The blank after the comma is deliberate: XioTarget must still match. Nope is allowed but
    // never registered, which lets one of the refusals below get past the allow-list and fail at
    // the creation itself.
    cl.io->setRemoteClasses("XioPeer, XioTarget,Nope");
    // The order is room, class, name, function, and then the data for that function. The new item
    // is bound to the connection that asked for it, and the function is called on it exactly once.
    feedCall(cl.io.get(), "TOSNEW", "room,XioTarget,made,fn,ARGS");
    Item* made = cl.room->find("made", 1000);
    auto* t = dynamic_cast<Target*>(made);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->ItemIo::getIo(), cl.io.get());
    EXPECT_EQ(cl.io->getIoData()->firstObject.get(), made);
    ASSERT_EQ(t->got.size(), 1u);
    EXPECT_EQ(t->got[0].id, System::hascord("fn", -1));
    EXPECT_EQ(t->got[0].data, "ARGS");
    EXPECT_EQ(t->got[0].name, "fn");

    // No function: created, nothing called; firstObject stays the first.
    feedCall(cl.io.get(), "TOSNEW", "room,XioTarget,quiet,");
    auto* quiet = dynamic_cast<Target*>(cl.room->find("quiet", 1000));
    ASSERT_NE(quiet, nullptr);
    EXPECT_TRUE(quiet->got.empty());
    EXPECT_EQ(cl.io->getIoData()->firstObject.get(), made);

    struct Refused
    {
        const char* args;
        const char* trace;
    };
    // Each row stops at a different point: a class not on the list, an empty class name, an
    // allowed class that cannot be created, and a room that does not exist. Each has its own trace
    // text, so one row cannot pass on the trace of another.
    const Refused refused[] = {
        {"room,Item,x1,fn,", "remote creation refused: class [Item]"},
        {"room,,x2,fn,", "remote creation refused: class []"},
        {"room,Nope,x3,fn,", ":无法创建此对象：[Nope]\n"},
        {"nowhere,XioTarget,x4,fn,", "no this room [nowhere]:\n"},
    };
    for (const Refused& r : refused)
    {
        // Counted anew for each row, so an item left behind by a failed creation shows up in the
        // row that caused it.
        const int before = cl.room->getChild()->size();
        feedCall(cl.io.get(), "TOSNEW", r.args);
        EXPECT_EQ(cl.room->getChild()->size(), before) << r.args;
        EXPECT_TRUE(keepingprobe::traced(r.trace)) << r.args;
    }
    cl.io->del();
}

TEST_F(XioControlTest, NothingIsCreatedRemotelyWhileTheAllowListIsEmpty)
{
    Client cl = client();
    // Both ways of creating an item are tried against the empty list. Their fields differ in
    // order: TOSNEW gives the class before the name, the c message the name before the class.
    const int before = cl.room->getChild()->size();
    feedCall(cl.io.get(), "TOSNEW", "room,XioTarget,made,fn,");
    feed(cl.io.get(), frame("croom,made2,XioTarget,fn,"));
    EXPECT_EQ(cl.room->getChild()->size(), before);
    EXPECT_EQ(cl.room->find("made", 1000), nullptr);
    EXPECT_TRUE(keepingprobe::traced("remote creation refused: class [XioTarget]"));
    cl.io->del();
}

TEST_F(XioControlTest, ACMessageCreatesAndReplacesOnlyWhatThisConnectionMade)
{
    Client cl = client();
    cl.io->setRemoteClasses("XioTarget");
    // The letter c is followed directly by the group name. After group, name, class and function
    // the rest is taken as one piece, so the data keeps its comma: "DATA,more".
    feed(cl.io.get(), frame("croom,made,XioTarget,fn,DATA,more"));
    // The Ref keeps the first item in memory after it has been replaced. That makes isDestroyed()
    // readable and ensures that the second item cannot have the same address, which the pointer
    // comparison below depends on.
    Ref<Target> first(dynamic_cast<Target*>(cl.room->find("made", 1000)));
    ASSERT_TRUE(first);
    ASSERT_EQ(first->got.size(), 1u);
    EXPECT_EQ(first->got[0].data, "DATA,more");
    EXPECT_EQ(first->got[0].name, "fn");
    EXPECT_EQ(first->ItemIo::getIo(), cl.io.get());

    // The same name again: the old item goes, the new one takes the name.
    feed(cl.io.get(), frame("croom,made,XioTarget"));
    EXPECT_TRUE(first->isDestroyed());
    Item* second = cl.room->find("made", 1000);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.get());
    EXPECT_TRUE(keepingprobe::traced("netAcceptLine 此名字[made]对象已存在"));

    // An item of ours by that name is left alone.
    Ref<Target> mine(new Target());
    mine->setName("mine");
    // Placed in the same room by the test, so it is not bound to the connection; that is what
    // separates it from "made".
    mine->setParent(cl.room.get(), nullptr);
    const int before = cl.room->getChild()->size();
    feed(cl.io.get(), frame("croom,mine,XioTarget,fn,x"));
    EXPECT_FALSE(mine->isDestroyed());
    EXPECT_EQ(cl.room->getChild()->size(), before);
    EXPECT_TRUE(mine->got.empty());
    EXPECT_TRUE(keepingprobe::traced("remote creation refused: [mine] was not made by this connection\n"));

    // Too few values, and a group that is not there.
    feed(cl.io.get(), frame("croom,x"));
    // s=2 is the number of values found, "room" and "x"; the class is missing.
    EXPECT_TRUE(keepingprobe::traced("在指定组产生一个指定对象参数不对[room,x] s=2\n"));
    feed(cl.io.get(), frame("cnowhere,y,XioTarget"));
    EXPECT_TRUE(keepingprobe::traced("no this room [nowhere]:\n"));
    EXPECT_EQ(cl.room->getChild()->size(), before);
    cl.io->del();
}

TEST_F(XioControlTest, AnAcceptedConnectionStartsWithItsListeningConnectionsAllowList)
{
    // The list is set on the listening connection only and read back from the accepted one. The
    // two switches start off and have to be turned on for the connection that needs them.
    Server s = server("XioPeer", "XioTarget");
    EXPECT_EQ(s.accepted->getRemoteClasses(), "XioTarget");
    EXPECT_FALSE(s.accepted->remoteScriptEnabled());
    EXPECT_FALSE(s.accepted->remoteDiagnosticsEnabled());
    s.io->del();
}

// --- Remote scripts and diagnostics ------------------------------------------------------------

TEST_F(XioControlTest, RemoteScriptsAndDiagnosticsAreRefusedUntilSwitchedOn)
{
    Client cl = client();
    // This is the text ~ASKSYSTEM reports. It is static in Window, so the test empties it again
    // further down.
    Window::setSystemDebugMsg("frame 16ms");
    feedCall(cl.io.get(), "scriptlml", text0("var ran = 1;"));
    EXPECT_EQ(varOf(cl.io.get(), "ran"), "<none>");
    EXPECT_TRUE(keepingprobe::traced("scriptlml refused"));
    feedCall(cl.io.get(), "~ASKSYSTEM", "");
    feedCall(cl.io.get(), "~ASKPRINTFTXT", "");
    // Neither request gets an answer while refused; only the local trace tells of it.
    EXPECT_TRUE(cl.plug->blocks().empty());
    EXPECT_TRUE(keepingprobe::traced("diagnostics request refused"));

    // Called through fun, the way a script would, which also proves that the switches exist as
    // script methods.
    ASSERT_TRUE(cl.io->fun("enableRemoteScript", script::ARGS(1)).IsCall());
    ASSERT_TRUE(cl.io->fun("enableRemoteDiagnostics", script::ARGS(1)).IsCall());
    feedCall(cl.io.get(), "scriptlml", text0("var ran = 1;"));
    EXPECT_EQ(varOf(cl.io.get(), "ran"), "1");
    feedCall(cl.io.get(), "~ASKSYSTEM", "");
    feedCall(cl.io.get(), "~ASKPRINTFTXT", "");
    const std::vector<std::string> blocks = cl.plug->blocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0], frame(iotest::call(".", "scriptprc", text0("ASKSYSTEM_OK,frame 16ms"))));
    // Only the beginning is compared, as the rest is logged text that varies. The first four bytes
    // are skipped because the sample call is shorter than the real one and the two frames
    // therefore differ in length.
    EXPECT_EQ(blocks[1].find(frame(iotest::call(".", "scriptprc", "ASKPRINTFTXT_OK,")).substr(4)), 4u);
    Window::setSystemDebugMsg("");

    // The allow-list is a script method too.
    ASSERT_TRUE(cl.io->fun("setRemoteClasses", script::ARGS("XioTarget")).IsCall());
    EXPECT_TRUE(cl.io->remoteClassAllowed("XioTarget"));
    cl.io->del();
}

// --- Statistics ----------------------------------------------------------------------------------

TEST_F(XioControlTest, WithoutTheStatisticsServiceNoTableOpensAndNoFileIsWritten)
{
    Client cl = client();
    // Sending has to work with no tables set: the single block checked below shows that the call
    // still went out. The file names are relative, so the check looks in the working directory of
    // the test.
    cl.io->too("fn", "abc", 3, nullptr, 0);
    EXPECT_EQ(XIo::SendStats(), nullptr);
    EXPECT_EQ(XIo::AcceptStats(), nullptr);
    EXPECT_FALSE(std::filesystem::exists("io_send.csv"));
    EXPECT_FALSE(std::filesystem::exists("io_accept.csv"));
    EXPECT_EQ(cl.plug->blocks().size(), 1u);
    cl.io->del();
}

TEST_F(XioControlTest, TheTablesCountSentAndReceivedCallsPerFunctionAndCMessagesUnder10000)
{
    auto* sent = new KeptHub();
    auto* received = new KeptHub();
    xref<KeptHub> holdSent(sent), holdReceived(received);
    Client cl = client();
    // Installed after client() so that the hello is not counted.
    XIo::setStatsTables(sent, received);
    cl.io->setRemoteClasses("XioTarget");
    const uint32_t fn = static_cast<uint32_t>(System::hascord("fn", -1));

    cl.io->too("fn", "abc", 3, nullptr, 0);
    const std::string c = "c.,x,XioTarget,fn,";
    cl.io->send(c.data(), static_cast<int>(c.size()), nullptr);
    // Neither a call nor a c message, so it must leave no record; wantSent below has two entries
    // for three sends.
    cl.io->send("Q.", 2, nullptr);
    // Calls are counted under the hash of their function name and c messages under 10000. The
    // amount is the size of the message without its frame.
    const std::vector<std::pair<uint32_t, uint32_t>> wantSent{
        {fn, static_cast<uint32_t>(iotest::call(".", "fn", "abc").size())}, {10000u, static_cast<uint32_t>(c.size())}};
    EXPECT_EQ(sent->records, wantSent);

    Ref<Target> t(new Target());
    t->setName("t");
    t->setParent(cl.room.get(), nullptr);
    const std::string in = iotest::call("t", "fn", "hello");
    feed(cl.io.get(), frame(in));
    feedCall(cl.io.get(), "TOSNEW", "room,XioTarget,made,fn,zz");
    ASSERT_EQ(received->records.size(), 3u);
    EXPECT_EQ(received->records[0], std::make_pair(fn, static_cast<uint32_t>(in.size())));
    // The TOSNEW call itself, then the call it made on the new item.
    EXPECT_EQ(received->records[1].first, static_cast<uint32_t>(System::hascord("TOSNEW", -1)));
    EXPECT_EQ(received->records[2].first, fn);
    cl.io->del();
}

TEST_F(XioControlTest, TheNetworkLogAndTheIoPerformanceSwitchTraceEachReceivedCall)
{
    Client cl = client();
    Ref<Target> t(new Target());
    t->setName("t");
    t->setParent(cl.room.get(), nullptr);
    const std::string in = iotest::call("t", "fn", "hello");
    // The expected trace line: the function's hash as an unsigned number, then the size of the
    // message without its frame. The cast matters, since a negative hash would print differently.
    const std::string rd =
        "RD " + std::to_string(static_cast<uint32_t>(System::hascord("fn", -1))) + " " + std::to_string(in.size()) + "\n";
    auto marked = [](const std::string& part)
    {
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        for (const auto& m : keepingprobe::g_marks)
            if (m.find(part) != std::string::npos)
                return true;
        return false;
    };
    {
        // SetUp clears the traces but not the marks, so marks of earlier tests have to go here.
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        keepingprobe::g_marks.clear();
    }
    feed(cl.io.get(), frame(in));
    EXPECT_FALSE(keepingprobe::traced(rd));
    EXPECT_FALSE(marked("检查NETFUN负载"));
    EXPECT_TRUE(marked("CIoBase::accept_i"));

    // Both switches are static. They are turned on for one read and put back before the checks, so
    // no other test runs with them.
    XIo::NETLOG = 1;
    Window::IOPERFORMANCE = 1;
    feed(cl.io.get(), frame(in));
    XIo::NETLOG = 0;
    Window::IOPERFORMANCE = 0;
    EXPECT_TRUE(keepingprobe::traced(rd));
    EXPECT_TRUE(marked("检查NETFUN负载 " + std::to_string(static_cast<uint32_t>(System::hascord("fn", -1)))));
    EXPECT_EQ(t->got.size(), 2u);
    cl.io->del();
}

// --- Real pairs on 127.0.0.1 ----------------------------------------------------------------------

class XioHandshakeTest : public XioControlTest
{
protected:
    // The base installs the fake controller first; the real one then takes its place, so open() in
    // these tests uses real sockets.
    void SetUp() override
    {
        XioControlTest::SetUp();
        XIo::setController(&ctr);
    }
    // The order matters: both ends are deleted while the controller can still work, the pumping
    // lets it finish closing them, and then the references go. The base comes last and removes the
    // static pointer to ctr before ctr is destroyed with the fixture.
    void TearDown() override
    {
        if (cli)
            cli->del();
        if (server)
            server->del();
        for (int i = 0; i < 20; ++i)
            ctr.pump();
        accepted = nullptr;
        cli = nullptr;
        server = nullptr;
        srvRoom = nullptr;
        cliRoom = nullptr;
        XioControlTest::TearDown();
    }
    // Connects a client of the given kind to a server whose accepted
    // connections are of class cls, and waits for both ends' OnConnected.
    void connect(const char* cls, Peer* client)
    {
        srvRoom = room("srv");
        server = new Peer();
        server->setParent(srvRoom.get(), nullptr);
        // Port 0 lets the system choose a free port, which avoids clashes between test runs;
        // getListenPort() then tells the client where to connect.
        server->open((std::string("tcps://127.0.0.1:0;class=") + cls).c_str());
        ASSERT_GT(server->getListenPort(), 0);
        cliRoom = room("cli");
        cli = client;
        cli->setParent(cliRoom.get(), nullptr);
        // Loaded before open(), so the script's OnConnected exists when the event comes. It counts
        // in up, separately from the C++ counter connects.
        cli->lml("var up = 0;\nvoid OnConnected() { up = up + 1; }\n");
        cli->open(("tcp://127.0.0.1:" + std::to_string(server->getListenPort())).c_str());
        ASSERT_TRUE(xiotest::pumpUntil(ctr,
                                       [&]
                                       {
                                           // Looked up again in each round, because the accepted
                                           // connection does not exist until the server has
                                           // handled the connect.
                                           accepted = acceptedPeer();
                                           return cli->connects >= 1 && accepted && accepted->connects >= 1;
                                       }));
    }
    Peer* acceptedPeer()
    {
        // The child list can be null before anything has been accepted, and destroyed children are
        // passed over.
        for (int i = 0; server->getChild() && i < server->getChild()->size(); ++i)
            if (auto* p = dynamic_cast<Peer*>((*server)[i]); p && !p->isDestroyed())
                return p;
        return nullptr;
    }
    // Static, so it can be given as a plain function pointer; the context is the string to fill.
    // It appends because one call may leave in several pieces.
    static void tap(void* context, const char* bytes, size_t length)
    {
        static_cast<std::string*>(context)->append(bytes, length);
    }
    // Sends a marked call from the client; what the client's socket carried.
    std::string sendMarked()
    {
        std::string tapped;
        cli->getNetPlug()->setTap(&tap, &tapped);
        const std::string marker(64, 'M');
        const size_t before = accepted->got.size();
        cli->too("fn", marker.data(), static_cast<int>(marker.size()), nullptr, 0);
        EXPECT_TRUE(xiotest::pumpUntil(ctr, [&] { return accepted->got.size() > before; }));
        EXPECT_EQ(accepted->got.back().data, marker);
        // The tap points at a local string and must be removed before this function returns.
        cli->getNetPlug()->setTap(nullptr, nullptr);
        return tapped;
    }

    xlumo::Controller ctr;
    Ref<Target> srvRoom, cliRoom;
    Ref<Peer> server, cli, accepted;
};

TEST_F(XioHandshakeTest, WithTheSwitchOffBothEndsConnectOnceAndStayPlain)
{
    connect("XioPeer", new Peer());
    // Extra rounds after the connect, so that a second OnConnected would have time to appear
    // before the counters are checked.
    for (int i = 0; i < 20; ++i)
        ctr.pump();
    EXPECT_EQ(cli->connects, 1);
    EXPECT_EQ(accepted->connects, 1);
    EXPECT_EQ(varOf(cli.get(), "up"), "1");
    EXPECT_EQ(cli->GetCrypt(true), nullptr);
    EXPECT_EQ(accepted->GetCrypt(true), nullptr);
    // The key call carried no bytes and the client answered 0.
    bool sawKey = false;
    for (const auto& g : cli->got)
        if (g.id == System::hascord("__SetCrypt", -1))
            sawKey = g.dataNull;
    EXPECT_TRUE(sawKey);
    EXPECT_EQ(accepted->got.back().id, System::hascord("__OnSetCrypt", -1));
    EXPECT_EQ(accepted->got.back().data, std::string(1, '\0'));
    // The counterpart of the enciphered test: here the marker must be readable on the wire, which
    // also proves that the tap sees the traffic.
    EXPECT_NE(sendMarked().find(std::string(64, 'M')), std::string::npos);
}

TEST_F(XioHandshakeTest, WithTheSwitchOnTheStreamIsEncipheredAndCallsFromOnConnectedArriveIntact)
{
    connect("XioCryptPeer", new EagerPeer());
    // connect() returns once both ends are up, but the two early calls may still be on their way,
    // hence the wait for all four.
    ASSERT_TRUE(xiotest::pumpUntil(ctr, [&] { return accepted->got.size() >= 4; }));
    EXPECT_EQ(cli->connects, 1);
    EXPECT_EQ(accepted->connects, 1);
    EXPECT_EQ(varOf(cli.get(), "up"), "1");
    ASSERT_NE(cli->GetCrypt(true), nullptr);
    ASSERT_NE(accepted->GetCrypt(true), nullptr);
    EXPECT_GE(accepted->getKeyLength(), 40);
    EXPECT_LE(accepted->getKeyLength(), 256);
    // HI, __OnSetCrypt, then the two calls the client made from OnConnected.
    const size_t n = accepted->got.size();
    EXPECT_EQ(accepted->got[n - 2].data, text0("early-1"));
    EXPECT_EQ(accepted->got[n - 1].data, text0("early-2"));

    const std::string tapped = sendMarked();
    // Needed for the next two checks, which would pass on an empty string without proving
    // anything.
    EXPECT_FALSE(tapped.empty());
    // A run of 16 is enough here, so that even a part of the 64-byte marker left plain would be
    // found. The check after it looks for the beginning of an unenciphered call behind its first
    // four bytes.
    EXPECT_EQ(tapped.find(std::string(16, 'M')), std::string::npos);
    EXPECT_EQ(tapped.find(frame(iotest::call(".", "fn", "")).substr(4, 5)), std::string::npos);

    // Both directions: the server's answer reaches the client intact.
    const size_t before = cli->got.size();
    accepted->too("fn", "pong", 4, nullptr, 0);
    ASSERT_TRUE(xiotest::pumpUntil(ctr, [&] { return cli->got.size() > before; }));
    EXPECT_EQ(cli->got.back().data, "pong");
}
} // namespace
