// Two runtime clients of the loopback test game server see one NPC. The
// server makes client A its agent: A's brain is asked to think, and the
// state frames A's state machine sends (through the NPC's sender, as the
// machine does) reach the server, which hands them to client B, whose NPC
// follows them in order. Then the server moves the role to B ("SelfThink"
// 0 to A, 1 and the hand-over 3 to B): B answers "DelegOK" with its brain's
// think text, from then on B sends and A follows, and A can send no more.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "d3dx9math.h"
#include "game/npc/ksnpc.h"
#include "game/npc/objdb.h"
#include "gamestatic/gamestatic.h"
#include "loopbacktree.h"
#include "npcdoubles.h"
#include "npcworld.h"
#include "xio.h"
#include "xmem.h"

namespace
{
constexpr int32_t kRole = 7301;

// One client's NPC: its group in the client's room, the character, its
// definition, state machine and brain.
struct Client
{
    script::VREFT<Item> room;
    script::VREFT<Item> group;
    script::VREFT<ksNpc> npc;
    script::VREFT<ObjDB> db;
    script::VREFT<npctest::Fsm> fsm;
    script::VREFT<npctest::Brain> brain;
    npctest::PosMgr pos;
    int connection = 0;

    void make(Item* window, const std::string& address)
    {
        room = new Item();
        room->setName("room");
        room->setGroup(1);
        room->setParent(window, nullptr);
        room->lml(("io = new CGameSocket;\nio.open(\"" + address + "\");").c_str());
        group = new Item();
        group->setName("npc");
        group->setParent(room.get(), nullptr);
        npc = new ksNpc();
        npc->setName("npccharacter");
        npc->setParent(group.get(), nullptr);
        db = new ObjDB();
        db->setParent(group.get(), nullptr);
        npc->m_pObjDB = db.get();
        fsm = new npctest::Fsm();
        fsm->setParent(group.get(), nullptr);
        npc->m_pFsm = fsm.get();
        npc->m_pPosMgr = &pos;
        brain = new npctest::Brain();
        brain->setParent(group.get(), nullptr);
        group->setVar("_ai", brain.get());
    }
    bool connected() const
    {
        auto* io = dynamic_cast<XIo*>(room->getObjectOfValue("io"));
        return io && io->isConnected();
    }
    // What the NPC's state machine does for a state: the next serial, the
    // frame (with the state's action values), sent to all.
    bool sendState(int16_t state, float x, float actA = 1.0f, float actB = 1.0f)
    {
        MsgSendInterface* sender = nullptr;
        npc->QueryInterface2(MsgSendInterface::kId, reinterpret_cast<void**>(&sender));
        if (!sender || !sender->CanSend())
            return false;
        const uint16_t serial = sender->NextSerial();
        const float values[6] = {x, 0.0f, 1.0f, 0.5f, actA, actB};
        D3DXFLOAT16 halves[6];
        D3DXFloat32To16Array(halves, values, 6);
        xmem buffer(__FILE__, __LINE__, "npcloopback", 16, 16);
        buffer.append(&serial, 2);
        buffer.append(&state, 2);
        buffer.append(halves, 12);
        return sender->SendToAll("M0", &buffer);
    }
    void tidy()
    {
        for (Item* i : std::initializer_list<Item*>{npc.get(), db.get(), fsm.get(), brain.get(), group.get()})
            if (i)
                i->_tidyVar();
        npc = nullptr;
        db = nullptr;
        fsm = nullptr;
        brain = nullptr;
        group = nullptr;
        if (room)
            room->_tidyVar();
        room = nullptr;
    }
};

// An item of the room that counts the calls reaching it: a call sent after
// a frame has arrived once the frame was handled.
class Marker : public Item
{
public:
    long netFun(int, const char*, IOMSG*) override
    {
        ++marks;
        return 1;
    }
    int marks = 0;
};

std::string int32(int32_t v)
{
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

class NpcLoopback : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        npcworld::world();
        LoopbackTree::SetUpTestSuite();
    }
    void SetUp() override
    {
        LoopbackTree::SetUp();
        startServer();
        ASSERT_TRUE(server->Start());
        // A first, so that it is the server's connection 1.
        a.make(windowA.get(), address());
        ASSERT_TRUE(until([&] { return a.connected() && server->Connections() >= 1; }));
        b.make(windowB.get(), address());
        ASSERT_TRUE(until([&] { return b.connected() && server->Connections() >= 2; }));
        a.connection = 1;
        b.connection = 2;
        for (Client* c : {&a, &b})
        {
            NpcInitData r;
            r.objectId = 5;
            r.roleId = kRole;
            r.area = 30;
            r.life = 100.0f;
            c->npc->NpcInit(&r);
            ASSERT_EQ(c->npc->GetRoleId(), kRole);
        }
        a.brain->thinks.clear();
        b.brain->thinks.clear();
    }
    void TearDown() override
    {
        a.tidy();
        b.tidy();
        LoopbackTree::TearDown();
    }
    // The server's call to one client's NPC, and frames until it came.
    void toNpc(Client& c, const std::string& function, const std::string& payload,
               const std::function<bool()>& arrived)
    {
        server->Send(c.connection, "npccharacter", function, payload);
        ASSERT_TRUE(until(arrived)) << function;
    }
    // The server's received "M0" frames from a connection, in order.
    std::vector<std::string> framesFrom(int connection) const
    {
        std::vector<std::string> out;
        for (const testserver::Received& r : server->ReceivedCalls())
            if (r.connection == connection && r.id == uint32_t(script::idOf("M0")))
                out.push_back(r.data);
        return out;
    }
    // The agent sends its states; the server hands each frame to the
    // follower, which applies them in order.
    void agentLeads(Client& agent, Client& follower, const std::vector<int16_t>& states)
    {
        const size_t before = framesFrom(agent.connection).size();
        for (int16_t s : states)
            ASSERT_TRUE(agent.sendState(s, float(s)));
        ASSERT_TRUE(until([&] { return framesFrom(agent.connection).size() == before + states.size(); }));
        const std::vector<std::string> frames = framesFrom(agent.connection);
        follower.fsm->switches.clear();
        for (size_t i = before; i < frames.size(); ++i)
        {
            ASSERT_EQ(frames[i].size(), 16u);
            server->Send(follower.connection, "npccharacter", "M0", frames[i]);
        }
        ASSERT_TRUE(until([&] { return follower.fsm->switches.size() == states.size(); }));
        EXPECT_EQ(follower.fsm->switches, std::vector<int>(states.begin(), states.end()));
        for (const testserver::Received& r : server->ReceivedCalls())
        {
            if (r.id == uint32_t(script::idOf("M0")))
            {
                EXPECT_EQ(r.target, "npc") << "sent for the NPC's group";
            }
        }
    }

    Client a, b;
};

TEST_F(NpcLoopback, TheAgentsActionValuesScaleTheFollowersStateInFrameOrder)
{
    toNpc(a, "SelfThink", int32(1), [&] { return a.npc->m_bAgent; });
    script::VREFT<Marker> marker(new Marker());
    marker->setName("marker");
    marker->setParent(b.room.get(), nullptr);
    KsStateBase state;
    state.SetOffsetScales(9.0f, 9.0f, 9.0f);
    b.fsm->state = &state;
    b.fsm->switches.clear();

    const size_t before = framesFrom(a.connection).size();
    ASSERT_TRUE(a.sendState(4, 4.0f, 1.5f, 0.25f));
    ASSERT_TRUE(a.sendState(5, 5.0f, 0.5f, 2.0f));
    ASSERT_TRUE(a.sendState(6, 6.0f, 3.0f, 3.0f));
    ASSERT_TRUE(until([&] { return framesFrom(a.connection).size() == before + 3; }));
    const std::vector<std::string> sent = framesFrom(a.connection);
    const std::string first = sent[before], second = sent[before + 1], third = sent[before + 2];
    ASSERT_EQ(second.size(), 16u);
    // The second frame with its action value A (the fifth half) made not a
    // number on the way.
    std::string broken = second;
    const uint16_t nanHalf = 0x7E00;
    std::memcpy(broken.data() + 12, &nanHalf, 2);

    struct Step
    {
        const char* what;
        const std::string& frame;
        float expectA, expectB;
        size_t switches;
    };
    const Step steps[] = {
        {"the first frame sets the serial", first, 1.5f, 0.25f, 1},
        {"the third before the second: dropped", third, 1.5f, 0.25f, 1},
        {"not a number: dropped", broken, 1.5f, 0.25f, 1},
        {"the second", second, 0.5f, 2.0f, 2},
        {"the third in its turn", third, 3.0f, 3.0f, 3},
    };
    for (const Step& s : steps)
    {
        const int marks = marker->marks;
        server->Send(b.connection, "npccharacter", "M0", s.frame);
        server->Send(b.connection, "marker", "Mark", "");
        ASSERT_TRUE(until([&] { return marker->marks > marks; })) << s.what;
        EXPECT_FLOAT_EQ(state.GetOffsetScaleA(), s.expectA) << s.what;
        EXPECT_FLOAT_EQ(state.GetOffsetScaleB(), s.expectB) << s.what;
        EXPECT_EQ(b.fsm->switches.size(), s.switches) << s.what;
    }
    EXPECT_EQ(b.fsm->switches, (std::vector<int>{4, 5, 6}));
    b.fsm->state = nullptr;
    marker->_tidyVar();
}

TEST_F(NpcLoopback, TheServerHandsTheAgentRoleFromOneClientToTheOther)
{
    toNpc(a, "SelfThink", int32(1), [&] { return a.npc->m_bAgent; });
    EXPECT_EQ(a.brain->thinks, (std::vector<std::pair<long, long>>{{1, 0}})) << "A's brain is asked to think";
    EXPECT_FALSE(b.sendState(9, 9.0f)) << "B is no agent";
    agentLeads(a, b, {11, 12, 13});

    a.brain->think = "";
    b.brain->think = "B took over 7301";
    toNpc(a, "SelfThink", int32(0), [&] { return !a.npc->m_bAgent; });
    toNpc(b, "SelfThink", int32(1), [&] { return b.npc->m_bAgent; });
    server->Send(b.connection, "npccharacter", "SelfThink", int32(3));
    ASSERT_TRUE(until(
        [&]
        {
            for (const testserver::Received& r : server->ReceivedCalls())
                if (r.id == uint32_t(script::idOf("DelegOK")) && r.connection == b.connection)
                    return true;
            return false;
        }));
    std::optional<testserver::Received> delegated;
    for (const testserver::Received& r : server->ReceivedCalls())
        if (r.id == uint32_t(script::idOf("DelegOK")))
            delegated = r;
    ASSERT_TRUE(delegated.has_value());
    ASSERT_EQ(delegated->data.size(), 37u);
    EXPECT_EQ(std::string(delegated->data.data() + 4), "B took over 7301");
    EXPECT_TRUE(b.npc->m_bAgent);

    EXPECT_FALSE(a.sendState(9, 9.0f)) << "A is no agent now";
    agentLeads(b, a, {21, 22});
    int delegations = 0;
    for (const testserver::Received& r : server->ReceivedCalls())
        delegations += r.id == uint32_t(script::idOf("DelegOK"));
    EXPECT_EQ(delegations, 1);
}
} // namespace
