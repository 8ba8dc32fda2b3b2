// The player's character as the message sender of its parts: the server
// step always, the peer step (packet type 6 from the group, received by a
// second client's peer controller on loopback) only with a peer controller,
// the traffic counters, and the message serial.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iomsg.h"
#include "selftree.h"
#include "xmem.h"
#include "xp2pctr.h"

namespace
{
// The second client's copy of the group: records the calls that reach it.
class Recorder : public Item
{
public:
    using ItemIo::netFun;
    long netFun(int id, const char* data, IOMSG* msg) override
    {
        got.push_back({id, std::string(data ? data : "", msg ? size_t(msg->length) : 0)});
        return 1;
    }
    struct Call
    {
        int id;
        std::string data;
    };
    std::vector<Call> got;
};

class SelfSend : public selftree::SelfTree
{
protected:
    void TearDown() override
    {
        for (auto* p : {ours.get(), theirs.get()})
            if (p)
                p->del();
        ours = nullptr;
        theirs = nullptr;
        if (roomB)
            roomB->del();
        roomB = nullptr;
        copy = nullptr;
        SelfTree::TearDown();
    }
    xp2pctr* peerController(long id)
    {
        auto* p = new xp2pctr();
        p->setParent(windowA.get(), nullptr);
        script::ARGS args(id);
        args.add("127.0.0.1");
        args.add(long(server->P2pPort()));
        EXPECT_FALSE(p->fun("login", args).isError());
        return p;
    }
    // Our peer controller (user 1) and a second client's (user 2) that
    // know each other; the second one hands received calls to its room,
    // where the group's copy "hero" listens.
    void connectPeers()
    {
        ours = peerController(1);
        theirs = peerController(2);
        ASSERT_TRUE(until([&] { return ours->isConnectedOfServer() && theirs->isConnectedOfServer(); }));
        ours->fun("add2", script::ARGS(static_cast<script::ScriptObject*>(theirs.get())));
        theirs->fun("add2", script::ARGS(static_cast<script::ScriptObject*>(ours.get())));
        roomB = new Item();
        roomB->setName("roomB");
        roomB->setParent(windowB.get(), nullptr);
        copy = new Recorder();
        copy->setName("hero");
        copy->setParent(roomB.get(), nullptr);
        theirs->setItem(roomB.get());
    }
    // The server's calls of that name to the group, in order.
    std::vector<std::string> atServer(const char* name)
    {
        std::vector<std::string> out;
        for (const auto& r : server->ReceivedCalls())
            if (r.id == uint32_t(script::idOf(name)) && r.target == "hero")
                out.push_back(r.data);
        return out;
    }

    script::VREFT<xp2pctr> ours, theirs;
    script::VREFT<Item> roomB;
    script::VREFT<Recorder> copy;
};

enum class Op
{
    Server,
    Peers,
    Reserved,
    All,
    BeHit,
};

struct SendCase
{
    const char* what;
    Op op;
    bool withPeers;
    bool result;   // for the operations that answer
    bool toServer; // the server gets the call
    bool toPeers;  // the second client gets it
};

TEST_F(SelfSend, EachOperationReachesTheServerAndThePeersAsItShould)
{
    const SendCase cases[] = {
        {"server, no peers", Op::Server, false, true, true, false},
        {"peers, no peers", Op::Peers, false, false, false, false},
        {"reserved, no peers", Op::Reserved, false, true, false, false},
        {"all, no peers", Op::All, false, true, true, false},
        {"hit, no peers", Op::BeHit, false, true, true, false},
        {"server, peers", Op::Server, true, true, true, false},
        {"peers, peers", Op::Peers, true, true, false, true},
        {"reserved, peers", Op::Reserved, true, true, false, false},
        {"all, peers", Op::All, true, true, true, true},
        {"hit, peers", Op::BeHit, true, true, true, false},
    };
    ksSelf* s = makeSelf();
    frames(1);
    void* out = nullptr;
    ASSERT_TRUE(s->QueryInterface2(MsgSendInterface::kId, &out));
    auto* sender = static_cast<MsgSendInterface*>(out);
    EXPECT_TRUE(sender->CanSend());
    connectPeers();

    int n = 0;
    for (const SendCase& c : cases)
    {
        // A name of its own per case, so that each case's calls are counted
        // apart: "_tosCase" + number, 4 bytes of payload.
        const std::string name = "_tosCase" + std::to_string(n);
        const std::string payload = std::string("\x01\x02\x03", 3) + char('a' + n);
        ++n;
        s->m_pP2PItem = c.withPeers ? ours.get() : nullptr;
        xmem buffer(__FILE__, __LINE__, "test", 16, 16);
        buffer.append(payload.data(), payload.size());
        const uint64_t flow0 = CGameStatic::FlowStatCount(0);
        const uint64_t flow1 = CGameStatic::FlowStatCount(1);
        bool result = true;
        switch (c.op)
        {
        case Op::Server:
            sender->SendToServer(name.c_str(), &buffer);
            break;
        case Op::Peers:
            result = sender->SendToPeers(name.c_str(), &buffer);
            break;
        case Op::Reserved:
            sender->SendReserved(name.c_str(), &buffer);
            break;
        case Op::All:
            result = sender->SendToAll(name.c_str(), &buffer);
            break;
        case Op::BeHit:
            sender->SendBeHitMsg(name.c_str(), &buffer, 77, 88);
            break;
        }
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(buffer.getSize(), payload.size()) << c.what << ": the buffer stays the caller's";
        const uint64_t bytes = name.size() + payload.size();
        EXPECT_EQ(CGameStatic::FlowStatCount(0), flow0 + (c.toServer ? bytes : 0)) << c.what;
        EXPECT_EQ(CGameStatic::FlowStatCount(1), flow1 + (c.toPeers ? bytes : 0)) << c.what;

        const int id = script::idOf(name.c_str());
        auto peerGot = [&]
        {
            int k = 0;
            for (const auto& g : copy->got)
                k += g.id == id && g.data == payload;
            return k;
        };
        if (c.toServer)
            ASSERT_TRUE(until([&] { return !atServer(name.c_str()).empty(); })) << c.what;
        if (c.toPeers)
            ASSERT_TRUE(until([&] { return peerGot() > 0; })) << c.what;
        // Time for anything that should not come.
        frames(20);
        const std::vector<std::string> got = atServer(name.c_str());
        EXPECT_EQ(got.size(), c.toServer ? 1u : 0u) << c.what;
        if (!got.empty())
            EXPECT_EQ(got[0], payload) << c.what;
        EXPECT_EQ(peerGot(), c.toPeers ? 1 : 0) << c.what;
    }
    s->m_pP2PItem = nullptr;
}

TEST_F(SelfSend, TheSerialCountsFromZeroAndWraps)
{
    ksSelf* s = makeSelf();
    MsgSendInterface* sender = s;
    EXPECT_EQ(sender->NextSerial(), 0);
    EXPECT_EQ(sender->NextSerial(), 1);
    for (int i = 2; i < 65536; ++i)
        sender->NextSerial();
    EXPECT_EQ(sender->NextSerial(), 0) << "the 65,537th call";
    EXPECT_EQ(s->m_MsgSerial, 1);
}

TEST_F(SelfSend, WithoutAGroupOrBufferNothingIsSent)
{
    script::VREFT<ksSelf> loose(new ksSelf());
    const uint64_t flow0 = CGameStatic::FlowStatCount(0);
    xmem buffer(__FILE__, __LINE__, "test", 16, 16);
    buffer.addInt(1);
    loose->SendToServer("_tosLoose", &buffer);
    EXPECT_TRUE(loose->SendToAll("_tosLoose", &buffer));
    ksSelf* s = makeSelf();
    s->SendToServer("_tosLoose", nullptr);
    s->SendToServer(nullptr, &buffer);
    EXPECT_EQ(CGameStatic::FlowStatCount(0), flow0);
    frames(20);
    EXPECT_TRUE(atServer("_tosLoose").empty());
}
} // namespace
