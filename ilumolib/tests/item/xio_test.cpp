// Connections: opening by URL against a recording controller, frames and
// batches as bytes, batching on send, the message types, the queue of
// messages received while the main loop stalls, and the life cycle; then
// real pairs on 127.0.0.1 over the transport.
#include <arpa/inet.h>
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "iotest.h"
#include "screen.h"
#include "window.h"
#include "xio.h"
#include "xiotest.h"
#include "xlumoimp.h"

using itemtest::Ref;
using xiotest::FakePlug;
using xiotest::frame;
using xiotest::hex;
using xiotest::Peer;
using xiotest::Target;

namespace
{
int64_t g_now = 0;
int64_t fakeNow() { return g_now; }

std::string varOf(script::ScrivoObject* o, const char* name)
{
    VREF v = o->getOwnVar(name);
    return v ? std::string(v->to_string()) : std::string("<none>");
}

script::CFUNRESULT call(Item* it, const char* name, const script::ARGS& args = script::ARGS())
{
    return it->script_callfunc(script::ScrivoObject::hascord(name, -1), args, nullptr);
}

class XioTest : public itemtest::UnitTest
{
protected:
    static void SetUpTestSuite()
    {
        script::ScrivoObject::addClass("XioPeer", new Peer());
        script::ScrivoObject::addClass("XioTarget", new Target());
    }
    void SetUp() override
    {
        UnitTest::SetUp();
        XIo::setController(&fake);
        Screen::LASTFRAMETIME = 0;
        {
            std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
            keepingprobe::g_traced.clear();
        }
    }
    void TearDown() override
    {
        UnitTest::TearDown();
        XIo::setController(nullptr);
        xsetClockSource(nullptr);
        Screen::LASTFRAMETIME = 0;
        Window::SetWillExit(0);
    }

    // A group item under window A.
    Target* room(const char* name = "room")
    {
        Target* r = new Target();
        r->setName(name);
        r->setGroup(1);
        r->setParent(windowA.get(), nullptr);
        return r;
    }
    Target* target(Item* parent, const char* name)
    {
        Target* t = new Target();
        t->setName(name);
        t->setParent(parent, nullptr);
        return t;
    }

    // A client in a room with a target "t", connected over a fake
    // connection object whose parts are then forgotten.
    struct Client
    {
        Ref<Target> room;
        Ref<Peer> io;
        Ref<Target> t;
        FakePlug* plug = nullptr;
    };
    Client client(const char* url = "tcp://1.2.3.4:5")
    {
        Client c;
        c.room = room();
        c.io = new Peer();
        c.io->setParent(c.room.get(), nullptr);
        c.t = target(c.room.get(), "t");
        c.io->open(url);
        c.plug = fake.plugs.back().get();
        c.plug->connected();
        c.plug->parts.clear();
        return c;
    }

    // A listening server with accepted connections, each connected.
    struct Server
    {
        Ref<Peer> io;
        std::vector<Peer*> accepted;
        std::vector<FakePlug*> plugs;
    };
    Server server(int clients, const char* url = "tcps://class=XioPeer;port=7000")
    {
        Server s;
        s.io = new Peer();
        s.io->setParent(windowA.get(), nullptr);
        s.io->open(url);
        for (int i = 0; i < clients; ++i)
        {
            ixlumoplug* p = fake.slots.back()->cb->onAccept(static_cast<uintptr_t>(40 + i), 0);
            EXPECT_NE(p, nullptr);
            auto* plug = static_cast<FakePlug*>(p);
            plug->connected();
            plug->parts.clear();
            s.plugs.push_back(plug);
        }
        for (int i = 0; i < s.io->getChild()->size(); ++i)
            if (auto* p = dynamic_cast<Peer*>((*s.io)[i]))
                s.accepted.push_back(p);
        return s;
    }

    // Feeds buf to the connection the way the transport does: again with the
    // rest after each frame taken, until it takes nothing. The sizes taken.
    static std::vector<unsigned long> feed(XIo* io, std::string buf)
    {
        std::vector<unsigned long> taken;
        size_t at = 0;
        while (at < buf.size())
        {
            const unsigned long n = io->__OnRead(buf.data() + at, static_cast<unsigned long>(buf.size() - at));
            taken.push_back(n);
            if (n == 0)
                break;
            at += n;
        }
        return taken;
    }

    static std::vector<std::string> dataOf(const std::vector<xiotest::Got>& got)
    {
        std::vector<std::string> out;
        for (const auto& g : got)
            out.push_back(g.data);
        return out;
    }

    xiotest::RecordingController fake;
};

TEST_F(XioTest, ScriptsMakeConnectionsUnderBothClassNames)
{
    InitAllClass(nullptr);
    for (const char* name : {"Io", "XIo"})
    {
        SCOPED_TRACE(name);
        Ref<Item> made(windowA->__NEW(__FILE__, __LINE__, name, windowA.get(), false));
        auto* io = dynamic_cast<XIo*>(made.get());
        ASSERT_NE(io, nullptr);
        EXPECT_EQ(io->getIo(), io);
        made->del();
    }
}

// --- Opening ------------------------------------------------------------------------

TEST_F(XioTest, ClientAddressesGoToTheTransportUnderTheUdpScheme)
{
    for (const char* url : {"tcp://10.0.0.1:7000", "tcp:://10.0.0.1:7000", "socket://10.0.0.1:7000",
                            "socket:://10.0.0.1:7000"})
    {
        SCOPED_TRACE(url);
        fake.connects.clear();
        Ref<XIo> io(new XIo());
        io->open(url);
        EXPECT_EQ(fake.connects, std::vector<std::string>{"udp://10.0.0.1:7000"});
        EXPECT_TRUE(io->isclient());
        EXPECT_FALSE(io->isConnected()); // until the transport says so
        EXPECT_EQ(fake.plugs.back()->starts, std::vector<int>{0});
        EXPECT_EQ(fake.plugs.back()->refs, 2);
        io->del();
        EXPECT_EQ(fake.plugs.back()->refs, 0);
    }
}

TEST_F(XioTest, ListeningSpecsFormTheAddressAndAcceptedSocketsBecomeItemsOfTheClass)
{
    const struct
    {
        const char* url;
        const char* address;
    } cases[] = {
        {"tcps://class=XioPeer;port=7000", "udp://0.0.0.0:7000"},
        {"tcps:://127.0.0.1:9;class=XioPeer", "udp://127.0.0.1:9"},
        {"sockets://:8000;class=XioPeer", "udp://0.0.0.0:8000"},
        {"sockets:://port=7001;class=XioPeer", "udp://0.0.0.0:7001"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url);
        fake.listens.clear();
        Ref<Peer> io(new Peer());
        io->setParent(windowA.get(), nullptr);
        io->open(c.url);
        EXPECT_EQ(fake.listens, std::vector<std::string>{c.address});
        EXPECT_TRUE(io->isConnected());
        EXPECT_FALSE(io->isclient());
        EXPECT_TRUE(io->isGroup());
        // The host and the port taken (the stand-in transport's 7000), and
        // the address the transport was given.
        const std::string host = std::string(c.address).substr(6, std::string(c.address).rfind(':') - 6);
        EXPECT_TRUE(keepingprobe::traced("**********SERVER listening on " + host + ":7000 (transport " + c.address +
                                         ")**********\n"));

        ixlumoplug* plug = fake.slots.back()->cb->onAccept(77, 0);
        ASSERT_NE(plug, nullptr);
        EXPECT_EQ(fake.adopted.back(), 77u);
        ASSERT_EQ(io->getChild()->size(), 1);
        auto* child = dynamic_cast<Peer*>((*io)[0]);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->getIoData()->isAccepted, 1);
        EXPECT_EQ(child->getIoData()->serverIo, io.get());
        EXPECT_EQ(child->getNetPlug(), plug);
        EXPECT_EQ(static_cast<FakePlug*>(plug)->refs, 2);
        io->del();
    }
}

TEST_F(XioTest, AcceptedSocketsOfAnUnknownClassAreTurnedAway)
{
    Ref<Peer> io(new Peer());
    io->setParent(windowA.get(), nullptr);
    io->open("tcps://port=7000;class=NoSuchClass");
    EXPECT_EQ(fake.slots.back()->cb->onAccept(5, 0), nullptr);
    EXPECT_TRUE(keepingprobe::traced("new [NoSuchClass] socket err no[XioPeer]"));
    EXPECT_TRUE(fake.adopted.empty());
}

TEST_F(XioTest, ServerSpecsThatCannotListenLeaveTheConnectionUnconnected)
{
    const struct
    {
        const char* url;
        const char* trace;
    } cases[] = {
        {"tcps://class=X", "open io err 未定义port class=X"},
        {"tcps://class=X;port=", "open io err 未定义port class=X;port="},
        {"tcps://host:abc", "open io err 未定义port host:abc"},
        {"tcps://a-very-long-host-name.example.org:7000", "open io err address too long"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url);
        Ref<XIo> io(new XIo());
        io->open(c.url);
        EXPECT_FALSE(io->isConnected());
        EXPECT_TRUE(io->isGroup());
        EXPECT_TRUE(keepingprobe::traced(c.trace));
        io->del();
    }
    EXPECT_TRUE(fake.listens.empty());
    Ref<XIo> io(new XIo());
    EXPECT_EQ(io->__openserver("class=X"), 0);

    // The transport refuses to listen.
    fake.refuseListen = true;
    io->open("tcps://port=7000");
    EXPECT_EQ(fake.listens, std::vector<std::string>{"udp://0.0.0.0:7000"});
    EXPECT_FALSE(io->isConnected());
    io->del();
}

TEST_F(XioTest, InProcessEndsAreConnectedAtOnceAndUnknownSchemesDoNothing)
{
    Ref<XIo> c(new XIo());
    c->open("self:://client");
    EXPECT_TRUE(c->isConnected());
    EXPECT_TRUE(c->isclient());
    Ref<XIo> s(new XIo());
    s->open("self:://server");
    EXPECT_TRUE(s->isConnected());
    EXPECT_FALSE(s->isclient());
    Ref<XIo> u(new XIo());
    u->open("http://10.0.0.1:80");
    u->open("udp://10.0.0.1:80");
    EXPECT_FALSE(u->isConnected());
    EXPECT_FALSE(u->isGroup());
    EXPECT_TRUE(fake.connects.empty());
    EXPECT_TRUE(fake.listens.empty());
    EXPECT_EQ(u->getIoData()->autoOpen, 1u);
    for (XIo* io : {c.get(), s.get(), u.get()})
        io->del();
}

TEST_F(XioTest, ASecondOpenAlertsAndClosesTheOldConnectionFirst)
{
    Ref<XIo> io(new XIo());
    io->setParent(windowA.get(), nullptr);
    io->open("tcp://10.0.0.1:7000");
    FakePlug* first = fake.plugs.back().get();
    io->open("tcp://10.0.0.2:7000");
    ASSERT_EQ(fake.plugs.size(), 2u);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text.rfind("open err m_pixlumoplug!=NULL tcp://10.0.0.2:7000 ", 0), 0u);
    EXPECT_EQ(first->closes, std::vector<int>{15});
    EXPECT_EQ(first->refs, 0);
    EXPECT_EQ(first->cb, nullptr);
    EXPECT_EQ(io->getNetPlug(), fake.plugs.back().get());
    io->del();
}

// --- Connecting -----------------------------------------------------------------------

TEST_F(XioTest, ConnectingBindsTheGroupGivesTheTransportItsDelaysAndSendsTheHello)
{
    Ref<Target> r(room());
    Ref<Peer> io(new Peer());
    io->setParent(r.get(), nullptr);
    io->getIoData()->udpCheckLostDelay = 222;
    io->getIoData()->helloDelay = 333;
    io->setNoAcceptDelayTime(4444);
    io->open("tcp://1.2.3.4:5");
    FakePlug* plug = fake.plugs.back().get();
    plug->connected();
    EXPECT_TRUE(io->isConnected());
    EXPECT_EQ(r->ItemIo::getIo(), io.get());
    EXPECT_EQ(plug->recvTimeout, 4444);
    EXPECT_EQ(plug->checkLost, 222);
    EXPECT_EQ(plug->hello, 333);
    EXPECT_EQ(plug->blocks(), std::vector<std::string>{frame(iotest::call(".", "HI", std::string("HI,CONNECTED\0", 13)))});
    EXPECT_TRUE(keepingprobe::traced("Connected tcp://1.2.3.4:5\n"));

    // Without a group there is nothing to bind: not connected.
    Ref<XIo> lone(new XIo());
    lone->open("tcp://1.2.3.4:6");
    fake.plugs.back()->connected();
    EXPECT_FALSE(lone->isConnected());
    lone->del();
}

// --- Bytes on receipt ---------------------------------------------------------------------

TEST_F(XioTest, FramesAndBatchesAsBytes)
{
    const std::string call = "72 74 2c ID";
    const struct
    {
        const char* what;
        std::string bytes;
        std::vector<unsigned long> taken;
        std::vector<std::string> calls;
        bool connected;
        const char* trace;
    } cases[] = {
        {"two frames in one buffer, one a call", frame(hex(call + " 61")) + frame(hex(call + " 62")), {12, 12},
         {"a", "b"}, true, nullptr},
        {"an incomplete frame", hex("a0 00 00 00 72 74 2c ID"), {0}, {}, true, nullptr},
        {"less than a header", hex("a0 00"), {0}, {}, true, nullptr},
        {"the reserved bits are ignored", hex("8f 00 00 c0 72 74 2c ID 61"), {12}, {"a"}, true, nullptr},
        {"a call without arguments", frame(hex(call)), {11}, {""}, true, nullptr},
        {"a batch of two records", frame(hex("73 08 " + call + " 61 09 " + call + " 62 63")), {24}, {"a", "bc"},
         true, nullptr},
        {"a batch record of length 0", frame(hex("73 08 " + call + " 61 00 08 " + call + " 62")), {24}, {"a"},
         false, nullptr},
        {"a batch record longer than the rest", frame(hex("73 08 " + call + " 61 09 " + call + " 62")), {23},
         {"a"}, true, "msgsz==0"},
        {"a truncated named call", frame(hex("72 74 2c 01 02")), {9}, {}, true, nullptr},
        {"a call without a comma", frame(hex("72 74 74 74")), {8}, {}, true, nullptr},
        {"an unknown target", frame(hex("72 75 2c ID 61")), {12}, {}, true, nullptr},
        {"a message of one byte", frame(hex("72")), {5}, {}, false, nullptr},
        {"the peer ends", frame(hex("51 2e")), {6}, {}, false, nullptr},
        {"the peer ends, small q", frame(hex("71 2e")), {6}, {}, false, nullptr},
        {"a header over the limit", hex("10 04 00 00 72 74"), {6}, {}, false, "IO frame too long 65 > 64"},
        {"an unknown type", frame(hex("5a 61 62")), {7}, {}, true, "IO:no this fun[Zab] len=3\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Client cl = client();
        cl.io->setMaxFrameSize(64);
        const uint32_t before = XIo::READLENGTH;
        EXPECT_EQ(feed(cl.io.get(), c.bytes), c.taken);
        EXPECT_EQ(dataOf(cl.t->got), c.calls);
        EXPECT_EQ(cl.io->isConnected(), c.connected);
        EXPECT_EQ(cl.plug->closes.empty(), c.connected);
        if (c.trace)
        {
            EXPECT_TRUE(keepingprobe::traced(c.trace));
        }
        if (c.connected)
        {
            unsigned long sum = 0;
            for (unsigned long n : c.taken)
                sum += n;
            EXPECT_EQ(XIo::READLENGTH - before, sum);
        }
        cl.io->del();
    }
}

TEST_F(XioTest, ANamedCallCarriesTheIdTheDataAndTheMessageRecord)
{
    Client cl = client();
    feed(cl.io.get(), frame(iotest::call("t", "fn", "xyz")) + frame(iotest::call(".", "fn", "q")) +
                          frame(iotest::call("t", "fn")));
    ASSERT_EQ(cl.t->got.size(), 2u);
    const xiotest::Got& g = cl.t->got[0];
    EXPECT_EQ(g.id, System::hascord("fn", -1));
    EXPECT_EQ(g.data, "xyz");
    EXPECT_EQ(g.name, "NO");
    EXPECT_EQ(g.raw, iotest::call("t", "fn", "xyz"));
    EXPECT_EQ(g.connection, cl.io.get());
    EXPECT_FALSE(g.from);
    EXPECT_EQ(g.flag, 1);
    EXPECT_TRUE(cl.t->got[1].dataNull);
    // "." is the connection itself.
    ASSERT_EQ(cl.io->got.size(), 1u);
    EXPECT_EQ(cl.io->got[0].data, "q");
    EXPECT_EQ(cl.io->getIoData()->recvCount, 3);
    cl.io->del();
}

TEST_F(XioTest, TheMessageTypes)
{
    xsetClockSource(fakeNow);
    g_now = 100000;
    Client cl = client();
    // A second apart: a peer's boxes are one a second at most.
    for (const char* type : {"E.", "R.", "P."})
    {
        feed(cl.io.get(), frame(type));
        g_now += 1000;
    }
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, "too err");
    EXPECT_EQ(boxes[1].text, "too err");
    EXPECT_EQ(boxes[2].text, "网络消息不支持 p 格式 err");

    // The echo goes back with the length received.
    feed(cl.io.get(), frame("'hello"));
    EXPECT_EQ(cl.plug->blocks(), std::vector<std::string>{frame("'hello")});

    // A client refuses a group broadcast.
    feed(cl.io.get(), frame(hex("2a 74 2c ID 61")));
    EXPECT_TRUE(keepingprobe::traced("only server accept *msg\n"));
    EXPECT_TRUE(cl.t->got.empty());
    EXPECT_TRUE(cl.io->isConnected());
    cl.io->del();
}

TEST_F(XioTest, AServerSideConnectionForwardsAGroupBroadcastToEveryMember)
{
    Server s = server(2);
    ASSERT_EQ(s.accepted.size(), 2u);
    Ref<Target> t(target(s.io.get(), "t"));
    feed(s.accepted[0], frame(hex("2a 74 2c ID 61")));
    const std::string forwarded = frame(hex("72 74 2c ID 61"));
    EXPECT_EQ(s.plugs[0]->blocks(), std::vector<std::string>{forwarded});
    EXPECT_EQ(s.plugs[1]->blocks(), std::vector<std::string>{forwarded});
    EXPECT_TRUE(t->got.empty());
    s.io->del();
}

TEST_F(XioTest, PeersThatConnectedToUsMayNotRunTheBuiltInCallsOnOurItems)
{
    Server s = server(1);
    Ref<Item> mine(new Item());
    mine->setName("p");
    mine->setParent(s.io.get(), nullptr);
    feed(s.accepted[0], frame(iotest::call("p", "del")));
    EXPECT_FALSE(mine->isDestroyed());

    // A connection of ours takes them from the server it connected to.
    Client cl = client();
    Ref<Item> theirs(new Item());
    theirs->setName("p");
    theirs->setParent(cl.room.get(), nullptr);
    feed(cl.io.get(), frame(iotest::call("p", "del")));
    EXPECT_TRUE(theirs->isDestroyed());
    cl.io->del();
    s.io->del();
}

// --- What one peer may do and cost ---------------------------------------------------------

// A group broadcast ("*" and a named call) as a peer sends it.
std::string star(const char* target, const char* function, const std::string& args = "")
{
    return "*" + iotest::call(target, function, args).substr(1);
}

TEST_F(XioTest, AGroupBroadcastCarriesTheRightsOfItsSender)
{
    Server s = server(2);
    ASSERT_EQ(s.accepted.size(), 2u);
    struct Case
    {
        const char* function;
        const char* args;
        void (*grant)(XIo*); // the configuration under which it is relayed
    };
    const Case cases[] = {
        {"alert", "hi", [](XIo* io) { io->setAllowBuiltinNetCalls(true); }},
        {"del", "", [](XIo* io) { io->setAllowBuiltinNetCalls(true); }},
        {"SetNetDBRow", "row", [](XIo* io) { io->setAllowBuiltinNetCalls(true); }},
        {"SETDBROW", "row", [](XIo* io) { io->setAllowBuiltinNetCalls(true); }},
        {"__SetCrypt", "0123456789012345678901234567890123456789",
         [](XIo* io) { io->setAllowBuiltinNetCalls(true); }},
        {"scriptprc", "OnAny,1", [](XIo* io) { io->enableRemoteScript(true); }},
        {"scriptlml", "x=1;", [](XIo* io) { io->enableRemoteScript(true); }},
        {"~ASKSYSTEM", "", [](XIo* io) { io->enableRemoteDiagnostics(true); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.function);
        XIo* sender = s.accepted[0];
        sender->setAllowBuiltinNetCalls(false);
        sender->enableRemoteScript(false);
        sender->enableRemoteDiagnostics(false);
        for (FakePlug* plug : s.plugs)
            plug->parts.clear();
        feed(sender, frame(star(".", c.function, c.args)));
        EXPECT_TRUE(s.plugs[0]->parts.empty());
        EXPECT_TRUE(s.plugs[1]->parts.empty());
        EXPECT_TRUE(sender->isConnected());
        // Configured to take the call here, the sender may relay it too.
        c.grant(sender);
        feed(sender, frame(star(".", c.function, c.args)));
        const std::string forwarded = frame(iotest::call(".", c.function, c.args));
        EXPECT_EQ(s.plugs[1]->blocks(), std::vector<std::string>{forwarded});
    }
    EXPECT_TRUE(keepingprobe::traced("IO relay refused"));
    // Calls of the game go on as before.
    for (FakePlug* plug : s.plugs)
        plug->parts.clear();
    s.accepted[0]->setAllowBuiltinNetCalls(false);
    feed(s.accepted[0], frame(star("unit", "fn", "all")));
    EXPECT_EQ(s.plugs[1]->blocks(), std::vector<std::string>{frame(iotest::call("unit", "fn", "all"))});
    s.io->del();
}

TEST_F(XioTest, APeersMessageBoxesAreOneASecondAndAnAcceptedPeersAreOnlyTraced)
{
    xsetClockSource(fakeNow);
    g_now = 100000;
    Client cl = client();
    // One frame of 301 bytes: 100 records "E.".
    std::string batch = "s";
    for (int i = 0; i < 100; ++i)
        batch += std::string(1, '\2') + "E.";
    ASSERT_EQ(batch.size(), 301u);
    feed(cl.io.get(), frame(batch));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "too err");
    EXPECT_TRUE(keepingprobe::traced("IO 99 message boxes of the peer not shown"));

    // The built-in call counts alike, and within the second nothing shows.
    g_now += 500;
    feed(cl.io.get(), frame(iotest::call(".", "alert", "x")) + frame("R.") + frame("P."));
    EXPECT_EQ(boxes.size(), 1u);
    g_now += 1000;
    feed(cl.io.get(), frame("P.") + frame("P."));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "网络消息不支持 p 格式 err");

    // A box asked for while one is open is counted, not stacked.
    g_now += 5000;
    platform_win::SetMessageBoxHook(
        [&](const platform_win::MessageBoxCall& call)
        {
            boxes.push_back(itemtest::Box{std::string(call.text), std::string(call.caption)});
            g_now += 2000;
            if (boxes.size() == 3)
                feed(cl.io.get(), frame("E."));
            return IDOK;
        });
    feed(cl.io.get(), frame("E."));
    EXPECT_EQ(boxes.size(), 3u);
    cl.io->del();

    Server s = server(1);
    feed(s.accepted[0], frame(batch));
    EXPECT_EQ(boxes.size(), 3u);
    EXPECT_TRUE(keepingprobe::traced("IO message box from an accepted peer not shown"));
    s.io->del();
}

TEST_F(XioTest, AnUnknownMessageTypeIsTracedByItsFirstBytesAndItsLength)
{
    Client cl = client();
    const std::string body = "Z" + std::string(15u << 20, 'z');
    size_t before = 0;
    {
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        for (const auto& line : keepingprobe::g_traced)
            before += line.size();
    }
    feed(cl.io.get(), frame(body));
    size_t after = 0;
    {
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        for (const auto& line : keepingprobe::g_traced)
            after += line.size();
    }
    EXPECT_LT(after - before, 400u);
    EXPECT_TRUE(keepingprobe::traced("IO:no this fun[Z" + std::string(255, 'z') + "] len=15728641\n"));
    EXPECT_TRUE(cl.io->isConnected());
    cl.io->del();
}

TEST_F(XioTest, MessagesHeldWhileTheLoopStallsAreBoundedInBytesPerConnection)
{
    xsetClockSource(fakeNow);
    g_now = 100000;
    Screen::LASTFRAMETIME = g_now - 20000;
    XIo::setMaxHeldBytes(1000);
    Client cl = client();
    Client other = client();
    const std::string message = iotest::call("t", "fn", std::string(293, 'a')); // 300 bytes, 308 held
    ASSERT_EQ(message.size(), 300u);
    feed(cl.io.get(), frame(message) + frame(message) + frame(message));
    feed(other.io.get(), frame(message));
    EXPECT_EQ(cl.io->getIoData()->recvQueueBytes, 924u);
    EXPECT_TRUE(cl.io->isConnected());
    feed(cl.io.get(), frame(message));
    EXPECT_FALSE(cl.io->isConnected());
    EXPECT_EQ(cl.plug->closes.size(), 1u);
    EXPECT_TRUE(cl.io->getIoData()->recvQueue.empty());
    EXPECT_EQ(cl.io->getIoData()->recvQueueBytes, 0u);
    EXPECT_TRUE(keepingprobe::traced("IO held messages over 1000 bytes while the main loop stalls, closing"));
    // The other connection keeps what it holds, and runs it after the stall.
    EXPECT_TRUE(other.io->isConnected());
    Screen::LASTFRAMETIME = g_now;
    other.io->update();
    EXPECT_EQ(other.t->got.size(), 1u);
    EXPECT_EQ(other.io->getIoData()->recvQueueBytes, 0u);
    XIo::setMaxHeldBytes(XIo::kDefaultMaxHeldBytes);
    cl.io->del();
    other.io->del();
}

TEST_F(XioTest, TheLimitsAreReadFromTheNetSectionOfTheIniFile)
{
    const std::string dir = testing::TempDir() + "xio_ini/";
    std::filesystem::create_directories(dir);
    const std::string ini = dir + "lumo2.ini";
    {
        std::ofstream out(ini);
        out << "[net]\nmaxperaddress=3\nmaxheldmb=2\nmaxtablenames=-5\n";
    }
    XIo::applyNetSettings(ini.c_str());
    EXPECT_EQ(XIo::maxPerAddress(), 3u);
    EXPECT_EQ(XIo::maxHeldBytes(), size_t(2) << 20);
    EXPECT_EQ(XIo::maxNewTableNames(), XIo::kDefaultMaxNewTableNames);
    EXPECT_TRUE(keepingprobe::traced("lumo2.ini: [net] maxtablenames is not a number from 1 to"));
    // A listening connection hands its limit to the transport.
    Ref<Peer> srv(new Peer());
    srv->setParent(windowA.get(), nullptr);
    srv->open("tcps://class=XioPeer;port=7000");
    EXPECT_EQ(fake.perAddress, 3u);
    srv->del();
    XIo::setMaxPerAddress(XIo::kDefaultMaxPerAddress);
    XIo::setMaxHeldBytes(XIo::kDefaultMaxHeldBytes);
    std::filesystem::remove_all(dir);
}

// --- Sending and batching -------------------------------------------------------------------

TEST_F(XioTest, SendingFramesEachMessageAndBatchesSmallOnes)
{
    Client cl = client();
    const std::string small(249, 'a'), big(250, 'b'), tiny = "rx";
    const uint32_t before = XIo::SENDLENGTH;

    cl.io->send(tiny.data(), 2, nullptr);
    EXPECT_EQ(cl.plug->blocks(), std::vector<std::string>{frame(tiny)});
    EXPECT_EQ(cl.plug->parts[0].second, 1);
    EXPECT_EQ(cl.plug->parts[1].second, 0x100);
    cl.plug->parts.clear();

    cl.io->startSend();
    cl.io->send(tiny.data(), 2, nullptr);
    cl.io->send(small.data(), 249, nullptr);
    EXPECT_TRUE(cl.plug->parts.empty());
    cl.io->send(big.data(), 250, nullptr);
    const std::string batch = std::string("s") + char(2) + tiny + char(249) + small;
    EXPECT_EQ(cl.plug->blocks(), (std::vector<std::string>{frame(batch), frame(big)}));
    ASSERT_EQ(cl.plug->parts.size(), 5u);
    EXPECT_EQ(cl.plug->parts[0].second, 1);
    EXPECT_EQ(cl.plug->parts[1].first, "s");
    EXPECT_EQ(cl.plug->parts[1].second, 0x10);
    EXPECT_EQ(cl.plug->parts[2].second, 0x100);
    // The batch counts its records (length bytes included), not its header or "s".
    EXPECT_EQ(XIo::SENDLENGTH - before, 2u + 253u + 250u);

    // Still batching: a message sent to an address goes alone, and a batch
    // over 1,024 bytes goes at once.
    cl.plug->parts.clear();
    IPADDRESS to{{1, 2, 3, 4}, 5};
    cl.io->send(tiny.data(), 2, &to);
    EXPECT_EQ(cl.plug->blocks(), std::vector<std::string>{frame(tiny)});
    cl.plug->parts.clear();
    for (int i = 0; i < 4; ++i)
        cl.io->send(small.data(), 249, nullptr);
    EXPECT_TRUE(cl.plug->parts.empty());
    cl.io->send(small.data(), 249, nullptr);
    ASSERT_EQ(cl.plug->blocks().size(), 1u);
    EXPECT_EQ(cl.plug->blocks()[0].size(), 4u + 1u + 5u * 250u);
    cl.io->send(tiny.data(), 2, nullptr);
    EXPECT_EQ(cl.plug->blocks().size(), 1u);
    cl.io->flushSend();
    EXPECT_EQ(cl.plug->blocks().size(), 2u);
    EXPECT_EQ(cl.plug->blocks()[1], frame(std::string("s") + char(2) + tiny));

    // Nothing goes out unconnected, empty or of no length.
    cl.plug->parts.clear();
    cl.io->flushSend();
    cl.io->send(tiny.data(), 0, nullptr);
    cl.io->send(tiny.data(), -1, nullptr);
    EXPECT_TRUE(cl.plug->parts.empty());
    cl.io->del();
}

TEST_F(XioTest, ItemsOfTheGroupSendTheirCallsThroughTheConnection)
{
    Client cl = client();
    Ref<Target> sender(target(cl.room.get(), "unit"));
    sender->tos("fn", "abc", 3, 0);
    cl.io->too("fn", nullptr, 0, nullptr, 0);
    EXPECT_EQ(cl.plug->blocks(), (std::vector<std::string>{frame(iotest::call("unit", "fn", "abc")),
                                                           frame(iotest::call(".", "fn"))}));
    cl.io->del();
}

// --- The stall queue ------------------------------------------------------------------------

TEST_F(XioTest, CallsReceivedWhileTheLoopStallsWaitAndRunInOrderAtTheNextFrame)
{
    xsetClockSource(fakeNow);
    g_now = 100000;
    Screen::LASTFRAMETIME = g_now;
    Client cl = client();
    cl.io->getIoData()->checkWndDelay = 1000;
    feed(cl.io.get(), frame(iotest::call("t", "fn", "1")));
    EXPECT_EQ(dataOf(cl.t->got), std::vector<std::string>{"1"});

    // The loop finished its last frame over a second ago.
    g_now += 1001;
    feed(cl.io.get(), frame(iotest::call("t", "fn", "2")) + frame(iotest::call("t", "fn", "3")));
    EXPECT_EQ(cl.t->got.size(), 1u);
    EXPECT_EQ(cl.io->getIoData()->recvQueue.size(), 2u);
    Window::NETWAITING = 0;
    Window::NETQUEUED = 0;
    cl.io->update();
    EXPECT_EQ(Window::NETWAITING, 2u);
    EXPECT_EQ(Window::NETQUEUED, 2u);
    EXPECT_EQ(cl.t->got.size(), 1u);

    // A frame ends: the held calls run before any later one.
    Screen::LASTFRAMETIME = g_now;
    feed(cl.io.get(), frame(iotest::call("t", "fn", "4")));
    EXPECT_EQ(dataOf(cl.t->got), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_TRUE(cl.io->getIoData()->recvQueue.empty());

    // Held calls also run at the first update of a later frame after the
    // stall, once a frame.
    g_now += 1001;
    feed(cl.io.get(), frame(iotest::call("t", "fn", "5")));
    Screen::LASTFRAMETIME = g_now;
    cl.io->update();
    EXPECT_EQ(cl.t->got.back().data, "4"); // drained in this frame already
    ++Window::NETFRAME;
    cl.io->update();
    EXPECT_EQ(cl.t->got.back().data, "5");
    EXPECT_EQ(cl.io->getIoData()->lastDrainFrame, Window::NETFRAME + 1);
    cl.io->del();
}

TEST_F(XioTest, ADisconnectFreesTheHeldCallsUnprocessed)
{
    xsetClockSource(fakeNow);
    g_now = 100000;
    Screen::LASTFRAMETIME = g_now - 20000;
    Client cl = client();
    feed(cl.io.get(), frame(iotest::call("t", "fn", "1")) + frame(iotest::call("t", "fn", "2")));
    EXPECT_EQ(cl.io->getIoData()->recvQueue.size(), 2u);
    cl.plug->lost();
    EXPECT_TRUE(cl.io->getIoData()->recvQueue.empty());
    Screen::LASTFRAMETIME = g_now;
    cl.io->update();
    EXPECT_TRUE(cl.t->got.empty());
    cl.io->del();
}

// --- Life cycle -----------------------------------------------------------------------------

TEST_F(XioTest, ADisconnectRaisesTheEventAndTheScriptHandlerOnce)
{
    Client cl = client();
    cl.io->lml("var lost = 0;\nvoid OnDisConnected() { lost = lost + 1; }\n");
    cl.io->send("rx", 2, nullptr);
    cl.io->startSend();
    cl.io->send("rx", 2, nullptr);
    cl.plug->lost();
    EXPECT_FALSE(cl.io->isConnected());
    EXPECT_EQ(cl.io->disconnects, 1);
    EXPECT_EQ(varOf(cl.io.get(), "lost"), "1");
    EXPECT_EQ(cl.plug->closes, std::vector<int>{15});
    EXPECT_EQ(cl.plug->refs, 0);
    EXPECT_EQ(cl.io->getNetPlug(), nullptr);
    EXPECT_TRUE(cl.io->getIoData()->sendBatch.empty());
    EXPECT_EQ(cl.io->getIoData()->bestPing, 1234567u);
    EXPECT_TRUE(keepingprobe::traced(" io [tcp://1.2.3.4:5] disConnected\n"));
    cl.io->close();
    cl.io->disConnected();
    EXPECT_EQ(cl.io->disconnects, 1);
    EXPECT_EQ(varOf(cl.io.get(), "lost"), "1");
    cl.io->del();
}

TEST_F(XioTest, AnAcceptedConnectionDeletesItselfWhenItsPeerGoes)
{
    Server s = server(2);
    s.io->getIoData()->delIoWndUpdateCanMaxDelay = 0;
    Ref<Peer> first(s.accepted[0]), second(s.accepted[1]);
    second->script_callfunc(script::idOf("SetCloseServerPlugAutoDelIo"), script::ARGS(0), nullptr);
    s.plugs[0]->lost();
    s.plugs[1]->lost();
    EXPECT_TRUE(first->isDestroyed());
    EXPECT_FALSE(second->isDestroyed());
    EXPECT_FALSE(second->isConnected());
    s.io->del();
}

TEST_F(XioTest, AnAcceptedConnectionLostDuringAStallIsClosedAtOnceAndDeletedAfterIt)
{
    xsetClockSource(fakeNow);
    g_now = 100000;
    Screen::LASTFRAMETIME = g_now;
    Server s = server(1);
    EXPECT_EQ(call(s.io.get(), "setDelIoWndUpdateCanMaxDelay", script::ARGS(500)).isError(), false);
    Ref<Peer> child(s.accepted[0]);
    g_now += 2000;
    s.plugs[0]->lost();
    EXPECT_FALSE(child->isDestroyed());
    EXPECT_TRUE(child->__myIsDestroy());
    EXPECT_EQ(s.plugs[0]->closes.size(), 1u);
    EXPECT_EQ(s.io->getIoData()->pendingDeletes.size(), 1u);
    s.io->update();
    EXPECT_FALSE(child->isDestroyed());
    Screen::LASTFRAMETIME = g_now;
    s.io->update();
    EXPECT_TRUE(child->isDestroyed());
    EXPECT_TRUE(s.io->getIoData()->pendingDeletes.empty());
    s.io->del();
}

TEST_F(XioTest, TheExitFlagDeletesEveryConnectionAtItsNextUpdate)
{
    Client cl = client();
    Ref<XIo> other(new XIo());
    other->setParent(windowA.get(), nullptr);
    cl.io->update();
    EXPECT_FALSE(cl.io->isDestroyed());
    Window::SetWillExit(1);
    cl.io->update();
    other->update();
    EXPECT_TRUE(cl.io->isDestroyed());
    EXPECT_TRUE(other->isDestroyed());
    EXPECT_EQ(cl.plug->refs, 0);
    Window::SetWillExit(0);
}

TEST_F(XioTest, TheSocketCountFollowsConstructionAndDestruction)
{
    const uint32_t before = XIo::SOCKETCOUNT;
    {
        Ref<XIo> a(new XIo());
        Ref<XIo> b(new Peer());
        EXPECT_EQ(XIo::SOCKETCOUNT, before + 2);
    }
    EXPECT_EQ(XIo::SOCKETCOUNT, before);
}

TEST_F(XioTest, PingSpeedAndAddresses)
{
    Ref<XIo> io(new XIo());
    io->setPingSpeed(0);
    io->setPingSpeed(-2);
    EXPECT_EQ(io->getIoData()->pingInterval, 5000u);
    io->setPingSpeed(4);
    EXPECT_EQ(io->getIoData()->pingInterval, 250u);
    call(io.get(), "ping", script::ARGS("2"));
    EXPECT_EQ(io->getIoData()->pingInterval, 500u);
    EXPECT_EQ(io->getIPaddress(), "");

    EXPECT_EQ(XIo::getIPaddress(IPADDRESS{{1, 2, 3, 4}, 5}), "1.2.3.4:5");
    IPADDRESS a{};
    ASSERT_TRUE(XIo::getIPaddress("1.2.3.4:5", a));
    EXPECT_EQ(XIo::getIPaddress(a), "1.2.3.4:5");
    for (const char* bad : {"1.2.3:5", "1.2.3.4", "1.2.3.4:", "256.1.1.1:5", "1.2.3.4:5x", "a.b.c.d:1", ""})
    {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(XIo::getIPaddress(bad, a));
    }

    Client cl = client();
    cl.plug->peer = XLUMOIPADDRESS{{127, 0, 0, 1}, 4321};
    EXPECT_EQ(cl.io->getIPaddress(), "127.0.0.1:4321");
    EXPECT_EQ(cl.io->getPing(), 17);
    cl.io->del();
}

TEST_F(XioTest, ScriptMembersWithoutTheirArgumentDoNothingAndAnswerAnError)
{
    Ref<XIo> io(new XIo());
    const IODATA& d = *io->getIoData();
    for (const char* name : {"setReConnectDelay", "udpSetCheckLostDelay", "setHelloDelay", "setForTbSocket",
                             "checkwndmindelay", "SetCloseServerPlugAutoDelIo", "setDelIoWndUpdateCanMaxDelay",
                             "SwitchCrypt", "setMaxFrameSize"})
    {
        SCOPED_TRACE(name);
        EXPECT_TRUE(call(io.get(), name).isError());
    }
    EXPECT_EQ(d.reconnectDelay, 10000u);
    EXPECT_EQ(d.udpCheckLostDelay, 150u);
    EXPECT_EQ(d.helloDelay, 900u);
    EXPECT_EQ(io->getRoutingMode(), 0);
    EXPECT_EQ(d.checkWndDelay, 10000u);
    EXPECT_EQ(d.closeServerPlugAutoDelIo, 1u);
    EXPECT_EQ(d.delIoWndUpdateCanMaxDelay, 0u);
    EXPECT_EQ(io->getMaxFrameSize(), XIo::kDefaultMaxFrame);

    // With their argument they set and trace.
    EXPECT_FALSE(call(io.get(), "setReConnectDelay", script::ARGS(3000)).isError());
    EXPECT_EQ(d.reconnectDelay, 3000u);
    EXPECT_TRUE(keepingprobe::traced("setReConnectDelay=3000\n"));
    call(io.get(), "checkwndmindelay", script::ARGS(700));
    EXPECT_EQ(d.checkWndDelay, 700u);
    EXPECT_TRUE(keepingprobe::traced("IO设置为检查wnd延时：700\n"));
    call(io.get(), "setForTbSocket", script::ARGS(1));
    EXPECT_EQ(io->getRoutingMode(), 1);
    call(io.get(), "setMaxFrameSize", script::ARGS(4096));
    EXPECT_EQ(io->getMaxFrameSize(), 4096u);

    // The assignments that are calls.
    script::VREF on(new script::StringObject("true"));
    EXPECT_TRUE(io->script_setvalue(script::idOf("printiomsg"), on.get(), "printiomsg", io.get()));
    EXPECT_EQ(d.printIoMsg, 1u);
    EXPECT_TRUE(keepingprobe::traced("printiomsg........1\n"));
    script::VREF rate(new script::StringObject("8"));
    EXPECT_TRUE(io->script_setvalue(script::idOf("ping"), rate.get(), "ping", io.get()));
    EXPECT_EQ(d.pingInterval, 125u);
    EXPECT_TRUE(call(io.get(), "getping").IsCall());
}

// --- Real pairs over the transport ------------------------------------------------------------

class XioPairTest : public XioTest
{
protected:
    void SetUp() override
    {
        XioTest::SetUp();
        XIo::setController(&ctr);
        srvRoom = room("srv");
        server = new Peer();
        server->setParent(srvRoom.get(), nullptr);
        server->open("tcps://127.0.0.1:0;class=XioPeer");
        ASSERT_TRUE(server->isConnected());
        ASSERT_GT(server->getListenPort(), 0);
        cliRoom = room("cli");
        cli = new Peer();
        cli->setParent(cliRoom.get(), nullptr);
        cli->open(("tcp://127.0.0.1:" + std::to_string(server->getListenPort())).c_str());
        ASSERT_TRUE(pump([&] { return cli->isConnected() && acceptedConnected(); }));
        accepted = acceptedPeer();
        // The handshake ends with OnConnected on both ends.
        ASSERT_TRUE(pump([&] { return cli->connects == 1 && accepted->connects == 1; }));
    }
    void TearDown() override
    {
        accepted = nullptr;
        if (cli)
            cli->del();
        if (server)
            server->del();
        // What the closes queued goes out before the controller ends.
        for (int i = 0; i < 20; ++i)
            ctr.pump();
        cli = nullptr;
        server = nullptr;
        cliRoom = nullptr;
        srvRoom = nullptr;
        XioTest::TearDown();
    }
    Peer* acceptedPeer()
    {
        for (int i = 0; server->getChild() && i < server->getChild()->size(); ++i)
            if (auto* p = dynamic_cast<Peer*>((*server)[i]); p && !p->isDestroyed())
                return p;
        return nullptr;
    }
    bool acceptedConnected()
    {
        Peer* p = acceptedPeer();
        return p && p->isConnected();
    }
    bool pump(const std::function<bool()>& done) { return xiotest::pumpUntil(ctr, done); }

    xlumo::Controller ctr;
    Ref<Target> srvRoom, cliRoom;
    Ref<Peer> server, cli, accepted;
};

TEST_F(XioPairTest, ANamedCallFromAClientItemReachesTheTargetOnTheServer)
{
    Ref<Target> sender(target(cliRoom.get(), "unit"));
    Ref<Target> receiver(target(server.get(), "unit"));
    Ref<Target> ghost(target(cliRoom.get(), "ghost"));
    ghost->tos("fn", "lost", 4, 0);
    sender->tos("fn", "abc", 3, 0);
    cli->too("fn", "dot", 3, nullptr, 0);
    const size_t before = accepted->got.size();
    ASSERT_TRUE(pump([&] { return !receiver->got.empty() && accepted->got.size() >= before + 1; }));
    ASSERT_EQ(receiver->got.size(), 1u);
    const xiotest::Got& g = receiver->got[0];
    EXPECT_EQ(g.id, System::hascord("fn", -1));
    EXPECT_EQ(g.data, "abc");
    EXPECT_EQ(g.name, "NO");
    EXPECT_EQ(g.raw, iotest::call("unit", "fn", "abc"));
    EXPECT_EQ(g.connection, accepted.get());
    EXPECT_EQ(g.flag, 1);
    EXPECT_FALSE(g.from);
    // The client's hello and the call to "." reach the connection itself.
    EXPECT_EQ(accepted->got[0].id, System::hascord("HI", -1));
    EXPECT_EQ(accepted->got.back().data, "dot");
    // An answer goes back through the accepted connection.
    Ref<Target> back(target(cliRoom.get(), "reply"));
    const size_t cliBefore = cli->got.size();
    accepted->too("fn", "pong", 4, nullptr, 0);
    ASSERT_TRUE(pump([&] { return cli->got.size() > cliBefore; }));
    EXPECT_EQ(cli->got.back().data, "pong");
}

TEST_F(XioPairTest, BatchedMessagesArriveBeforeTheLargeMessageThatFlushedThem)
{
    Ref<Target> receiver(target(server.get(), "unit"));
    Ref<Target> sender(target(cliRoom.get(), "unit"));
    cli->startSend();
    for (int i = 0; i < 10; ++i)
        sender->tos("fn", std::to_string(i).c_str(), -1, 0);
    const std::string small(249 - 10, 's'), big(250 - 10, 'b');
    sender->tos("fn", small.data(), static_cast<int>(small.size()), 0);
    sender->tos("fn", big.data(), static_cast<int>(big.size()), 0);
    sender->tos("fn", "last", 4, 0);
    cli->flushSend();
    ASSERT_TRUE(pump([&] { return receiver->got.size() == 13; }));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(receiver->got[static_cast<size_t>(i)].data, std::to_string(i) + std::string(1, '\0'));
    EXPECT_EQ(receiver->got[10].data, small);
    EXPECT_EQ(receiver->got[11].data, big);
    EXPECT_EQ(receiver->got[12].data, "last");
}

TEST_F(XioPairTest, AGroupBroadcastReturnsToTheClientsAndAQuitEndsTheConnection)
{
    Ref<Target> cliUnit(target(cliRoom.get(), "unit"));
    const std::string star = "*" + iotest::call("unit", "fn", "all").substr(1);
    cli->send(star.data(), static_cast<int>(star.size()), nullptr);
    ASSERT_TRUE(pump([&] { return !cliUnit->got.empty(); }));
    EXPECT_EQ(cliUnit->got[0].data, "all");
    EXPECT_EQ(cliUnit->got[0].raw, iotest::call("unit", "fn", "all"));

    cli->lml("var lost = 0;\nvoid OnDisConnected() { lost = lost + 1; }\n");
    cli->send("Q.", 2, nullptr);
    Ref<Peer> child(accepted);
    ASSERT_TRUE(pump([&] { return child->isDestroyed() && !cli->isConnected(); }));
    EXPECT_EQ(cli->disconnects, 1);
    EXPECT_EQ(varOf(cli.get(), "lost"), "1");
    EXPECT_EQ(child->disconnects, 1);
}

TEST_F(XioPairTest, ARelayedCallReachesNoMemberWhereItsAcceptedSenderCouldNotMakeIt)
{
    // A third peer of the server's, connected as any player would.
    Ref<Target> rawRoom(room("raw"));
    Ref<Peer> raw(new Peer());
    raw->setParent(rawRoom.get(), nullptr);
    raw->open(("tcp://127.0.0.1:" + std::to_string(server->getListenPort())).c_str());
    ASSERT_TRUE(pump([&] { return raw->connects == 1; }));
    Ref<Target> unit(target(cliRoom.get(), "unit"));
    Ref<Item> victim(new Item());
    victim->setName("victim");
    victim->setParent(cliRoom.get(), nullptr);
    const char* refused[] = {"alert", "del", "scriptprc", "SetNetDBRow", "SetNetArrayDBRow"};
    for (const char* function : refused)
    {
        const std::string m = star(".", function, "OnConnected,x");
        raw->send(m.data(), static_cast<int>(m.size()), nullptr);
    }
    for (const std::string& m : {star("victim", "del"), star("unit", "fn", "after")})
        raw->send(m.data(), static_cast<int>(m.size()), nullptr);
    ASSERT_TRUE(pump([&] { return !unit->got.empty(); }));
    // Reliable and ordered: whatever was relayed before came first.
    ASSERT_EQ(unit->got.size(), 1u);
    EXPECT_EQ(unit->got[0].data, "after");
    for (const xiotest::Got& g : cli->got)
        for (const char* function : refused)
            EXPECT_NE(g.id, System::hascord(function, -1)) << function;
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(victim->isDestroyed());
    EXPECT_FALSE(cli->isDestroyed());
    EXPECT_TRUE(cli->isConnected());
    EXPECT_EQ(cli->connects, 1);
    EXPECT_TRUE(keepingprobe::traced("IO relay refused"));
    raw->del();
}

TEST_F(XioPairTest, APeerFloodingAStalledLoopIsClosedAndWhatIsHeldStaysUnderTheBound)
{
    XIo::setMaxHeldBytes(size_t(1) << 20);
    Screen::LASTFRAMETIME = System::currentTimeMillis() - 60000;
    Ref<Peer> child(accepted);
    const std::string big = iotest::call("unit", "fn", std::string(64u << 10, 'f'));
    for (int i = 0; i < 40; ++i)
        cli->send(big.data(), static_cast<int>(big.size()), nullptr);
    size_t most = 0;
    ASSERT_TRUE(pump(
        [&]
        {
            most = std::max(most, child->getIoData()->recvQueueBytes);
            return child->isDestroyed();
        }));
    EXPECT_LE(most, size_t(1) << 20);
    EXPECT_TRUE(
        keepingprobe::traced("IO held messages over 1048576 bytes while the main loop stalls, closing"));
    EXPECT_TRUE(pump([&] { return !cli->isConnected(); }));
    XIo::setMaxHeldBytes(XIo::kDefaultMaxHeldBytes);
    Screen::LASTFRAMETIME = 0;
}

// An ENet connection request as a peer sends it (52 bytes), from the
// address the socket is bound to; no answer is ever acknowledged.
void sendHalfOpenRequest(const char* from, int port, uint32_t connectId)
{
    ENetProtocolHeader header{};
    header.peerID = ENET_HOST_TO_NET_16(static_cast<enet_uint16>(ENET_PROTOCOL_MAXIMUM_PEER_ID) |
                                        static_cast<enet_uint16>(ENET_PROTOCOL_HEADER_FLAG_SENT_TIME));
    ENetProtocolConnect c{};
    c.header.command = static_cast<enet_uint8>(static_cast<int>(ENET_PROTOCOL_COMMAND_CONNECT) |
                                               static_cast<int>(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE));
    c.header.channelID = 0xFF;
    c.header.reliableSequenceNumber = ENET_HOST_TO_NET_16(1);
    c.incomingSessionID = 0xFF;
    c.outgoingSessionID = 0xFF;
    c.mtu = ENET_HOST_TO_NET_32(1400);
    c.windowSize = ENET_HOST_TO_NET_32(32768);
    c.channelCount = ENET_HOST_TO_NET_32(2);
    c.packetThrottleInterval = ENET_HOST_TO_NET_32(5000);
    c.packetThrottleAcceleration = ENET_HOST_TO_NET_32(2);
    c.packetThrottleDeceleration = ENET_HOST_TO_NET_32(2);
    c.connectID = connectId;
    char bytes[sizeof header + sizeof c];
    std::memcpy(bytes, &header, sizeof header);
    std::memcpy(bytes + sizeof header, &c, sizeof c);
    static_assert(sizeof bytes == 52, "a connection request is 52 bytes");
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &a.sin_addr);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << from;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    EXPECT_EQ(::sendto(fd, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 52);
    ::close(fd);
}

// The transport's clock in the test below: still until the test moves it, so
// no request times out while the machine is slow. It starts where the real
// clock stood when the fixture connected: a fixed start would move the
// fixture's connection by the machine's uptime, and on a machine up for less
// than a quarter of an hour that jump passed the receive time-out and ended it.
int64_t g_transportNow = 0;
int64_t transportNow(void*) { return g_transportNow; }

TEST_F(XioPairTest, HalfOpenRequestsAndOneAddressesConnectionsLeaveANewPlayerRoomToConnect)
{
    g_transportNow = ctr.now();
    ctr.setClock(transportNow, nullptr);
    const int port = server->getListenPort();
    auto players = [&]
    {
        int n = 0;
        for (int i = 0; server->getChild() && i < server->getChild()->size(); ++i)
            if (auto* p = dynamic_cast<Peer*>((*server)[i]); p && !p->isDestroyed() && p->isConnected())
                ++n;
        return n;
    };

    // 600 requests from 600 addresses fill every record of the listening
    // connection; none is ever completed.
    for (int i = 0; i < 600; ++i)
    {
        const std::string from = "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
        sendHalfOpenRequest(from.c_str(), port, 0x1000u + static_cast<uint32_t>(i));
        if (i % 50 == 49)
            for (int k = 0; k < 5; ++k)
                ctr.pump();
    }
    for (int k = 0; k < 20; ++k)
        ctr.pump();
    Ref<Target> lateRoom(room("late"));
    Ref<Peer> late(new Peer());
    late->setParent(lateRoom.get(), nullptr);
    late->open(("tcp://127.0.0.1:" + std::to_string(port)).c_str());
    EXPECT_FALSE(xiotest::pumpUntil(
        ctr, [&] { return late->isConnected(); }, 1));
    // The refused player gives up; on a loaded machine its own retries can
    // run out before the records free, so a new attempt tests the records.
    late->del();
    // Within the time-out the records are free again.
    g_transportNow += xlumoctr::kHalfOpenMs + 100;
    Ref<Peer> again(new Peer());
    again->setParent(lateRoom.get(), nullptr);
    again->open(("tcp://127.0.0.1:" + std::to_string(port)).c_str());
    ASSERT_TRUE(xiotest::pumpUntil(
        ctr, [&] { return again->isConnected() && players() == 2; }, 30));
    again->del();
    ASSERT_TRUE(pump([&] { return players() == 1; }));

    // 511 connections from one address: the listening connection holds
    // its limit of them and no more.
    ENetAddress bind{};
    enet_address_set_host_ip(&bind, "127.0.0.4");
    ENetHost* flood = enet_host_create(&bind, 511, 2, 0, 0);
    ASSERT_NE(flood, nullptr);
    ENetAddress to{};
    enet_address_set_host_ip(&to, "127.0.0.1");
    to.port = static_cast<enet_uint16>(port);
    for (int i = 0; i < 511; ++i)
        ASSERT_NE(enet_host_connect(flood, &to, 2, 0), nullptr);
    auto serveFlood = [&]
    {
        ENetEvent event;
        while (enet_host_service(flood, &event, 0) > 0)
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
                enet_packet_destroy(event.packet);
    };
    ASSERT_TRUE(pump(
        [&]
        {
            serveFlood();
            return players() == 1 + static_cast<int>(XIo::kDefaultMaxPerAddress);
        }));
    const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < settle)
    {
        serveFlood();
        ctr.pump();
        ctr.wait(1);
    }
    EXPECT_EQ(players(), 1 + static_cast<int>(XIo::kDefaultMaxPerAddress));
    Ref<Peer> next(new Peer());
    next->setParent(lateRoom.get(), nullptr);
    next->open(("tcp://127.0.0.1:" + std::to_string(port)).c_str());
    EXPECT_TRUE(pump(
        [&]
        {
            serveFlood();
            return next->isConnected();
        }));
    next->del();
    enet_host_destroy(flood);
    ctr.setClock(nullptr, nullptr);
}

TEST_F(XioPairTest, AnAcceptedConnectionGoesWhenItsClientCloses)
{
    Ref<Peer> child(accepted);
    cli->close();
    EXPECT_FALSE(cli->isConnected());
    ASSERT_TRUE(pump([&] { return child->isDestroyed(); }));
    EXPECT_EQ(acceptedPeer(), nullptr);
}
} // namespace
