// The NPC's server messages, and the agent's frames on the other clients:
// which messages each role handles and which go to the character base, the
// state frames' serial rule, frames that are short or not finite, boss
// monitoring and the brain's relayed steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "d3dx9math.h"
#include "npcfixture.h"

namespace
{
using npctest::NpcFixture;

// Counts the messages the character base hands on to its children.
class HandedOn : public Item
{
public:
    // Receives only what the character base passes down, so a message the NPC handles itself
    // leaves no id here.
    long netFun(int id, const char*, IOMSG*) override
    {
        ids.push_back(id);
        return 1;
    }
    int count(const char* name) const
    {
        int n = 0;
        for (int id : ids)
            n += id == script::idOf(name);
        return n;
    }
    std::vector<int> ids;
};

// Builds a state frame of 16 bytes: serial, state, then six half floats, of which the last two are
// the fixed action values 1 and 2. The small numbers used in these tests survive the conversion to
// halves exactly, and so do NaN and infinity as such.
std::string frame(uint16_t serial, int16_t state, float x, float y, float z, float rot = 0.5f)
{
    std::string out(16, '\0');
    std::memcpy(&out[0], &serial, 2);
    std::memcpy(&out[2], &state, 2);
    const float values[6] = {x, y, z, rot, 1.0f, 2.0f};
    D3DXFLOAT16 halves[6];
    D3DXFloat32To16Array(halves, values, 6);
    std::memcpy(&out[4], halves, 12);
    return out;
}

// Joins the raw bytes of the arguments in order, with no padding: three floats and a uint8_t give
// 13 bytes, where a struct would be padded to 16. The argument types set the layout, so a plain 3
// takes four bytes.
template <class... T> std::string pack(T... values)
{
    std::string out;
    (out.append(reinterpret_cast<const char*>(&values), sizeof values), ...);
    return out;
}

class NpcNetTest : public NpcFixture
{
protected:
    void SetUp() override
    {
        NpcFixture::SetUp();
        handed = new HandedOn();
        handed->setParent(npc.get(), nullptr);
        // This switch makes the base pass messages to its children; without it the counts would
        // stay 0 whatever the NPC did.
        npc->setAutoNetFunToAllSub(true);
        init(record(5, 7201, npctest::kPlayerArea));
        // Initialisation may itself switch states, so the list is emptied to leave only what a
        // test causes.
        fsm->switches.clear();
    }
    void TearDown() override
    {
        // The child is released before the fixture takes down the NPC it hangs under.
        handed = nullptr;
        NpcFixture::TearDown();
    }
    script::VREFT<HandedOn> handed;
};

TEST_F(NpcNetTest, EachRoleHandlesItsOwnFramesAndHandsOnTheRest)
{
    const std::string syncPos = pack(1.0f, 2.0f, 3.0f, uint8_t(0));
    // As the agent the NPC leads, so position and state frames go on to the base and move nothing,
    // while the server's state order, sent as text, is carried out.
    npc->m_bAgent = true;
    EXPECT_EQ(send("_stocSyncPos", syncPos), 1);
    EXPECT_EQ(send("M0", frame(1, 4, 1, 2, 3)), 1);
    EXPECT_EQ(handed->count("_stocSyncPos"), 1);
    EXPECT_EQ(handed->count("M0"), 1);
    EXPECT_TRUE(body.placed.empty());
    EXPECT_TRUE(fsm->switches.empty());
    EXPECT_EQ(send("stocServerset", std::string("12")), 1);
    EXPECT_EQ(fsm->switches, std::vector<int>{12});
    EXPECT_EQ(handed->count("stocServerset"), 0);

    npc->m_bAgent = false;
    EXPECT_EQ(send("stocServerset", std::string("12")), 1);
    EXPECT_EQ(handed->count("stocServerset"), 1);
    EXPECT_EQ(send("_stocSyncPos", syncPos), 1);
    ASSERT_EQ(body.placed.size(), 1u);
    EXPECT_FLOAT_EQ(body.placed[0].z, 3.0f);
    // Mode 1 glides through the state machine.
    EXPECT_EQ(send("_stocSyncPos", pack(4.0f, 5.0f, 6.0f, uint8_t(1))), 1);
    ASSERT_EQ(fsm->synced.size(), 1u);
    EXPECT_FLOAT_EQ(fsm->synced[0].x, 4.0f);
    // Still the one from the agent's turn: as a follower the NPC handled both position messages
    // itself.
    EXPECT_EQ(handed->count("_stocSyncPos"), 1);
}

TEST_F(NpcNetTest, TheDeadAgentKeepsItsState)
{
    npc->m_bAgent = true;
    // Only the row's death flag is set, not m_bDead, so it is the row that holds back the state
    // the living agent took in the test above.
    ASSERT_TRUE(npc->m_ShareDt.rolescp.SetBOOL(14, true));
    EXPECT_EQ(send("stocServerset", std::string("12")), 1);
    EXPECT_TRUE(fsm->switches.empty());
}

TEST_F(NpcNetTest, StateFramesPassStrictlyInOrder)
{
    struct Step
    {
        uint16_t serial;
        bool passes;
        uint16_t expectedAfter;
    };
    // The counter holds the next serial expected, and 0 accepts any. So 7 sets it to 8, and 8 to
    // 9; then 10 is dropped as too early, 9 passes and makes it 10, and a second 9 is dropped as a
    // repeat.
    const Step steps[] = {{7, true, 8}, {8, true, 9}, {10, false, 9}, {9, true, 10}, {9, false, 10}};
    ASSERT_EQ(npc->m_MsgSerial, 0);
    int16_t state = 20;
    for (const Step& s : steps)
    {
        const size_t before = fsm->switches.size();
        // Each frame carries a new state number, so the last switch identifies which frame got
        // through.
        EXPECT_EQ(send("M0", frame(s.serial, ++state, 1, 2, 3)), 1);
        EXPECT_EQ(fsm->switches.size(), before + (s.passes ? 1 : 0)) << s.serial;
        if (s.passes)
        {
            EXPECT_EQ(fsm->switches.back(), state);
        }
        EXPECT_EQ(npc->m_MsgSerial, s.expectedAfter) << s.serial;
    }
    // A serial that wrapped to 0 takes the next frame's afresh.
    npc->m_MsgSerial = 65535;
    EXPECT_EQ(send("M0", frame(65535, 1, 1, 2, 3)), 1);
    // 65535 plus one does not fit in 16 bits and becomes 0, the value that accepts any serial;
    // that is why 400 passes next.
    EXPECT_EQ(npc->m_MsgSerial, 0);
    EXPECT_EQ(send("M0", frame(400, 2, 1, 2, 3)), 1);
    EXPECT_EQ(npc->m_MsgSerial, 401);
}

TEST_F(NpcNetTest, AFrameInThePlayersAreaGlidesElsewhereItPlaces)
{
    EXPECT_EQ(send("M0", frame(1, 3, 5, 6, 7)), 1);
    ASSERT_EQ(fsm->synced.size(), 1u);
    EXPECT_FLOAT_EQ(fsm->synced[0].y, 6.0f);
    EXPECT_TRUE(pos.placed.empty());
    // Moving the player to another area between two consecutive serials leaves the area as the
    // only reason for the different treatment.
    playerArea(31);
    EXPECT_EQ(send("M0", frame(2, 3, 8, 9, 10)), 1);
    EXPECT_EQ(fsm->synced.size(), 1u);
    ASSERT_EQ(pos.placed.size(), 1u);
    EXPECT_FLOAT_EQ(pos.placed[0].x, 8.0f);
}

TEST_F(NpcNetTest, ShortOrNonFiniteFramesAreDropped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each frame has serial 1 while the counter is 0, so the serial rule would let it pass; only
    // the bad value or the missing byte can stop it.
    const std::string frames[] = {
        frame(1, 3, nan, 0, 0),
        frame(1, 3, 0, 0, inf),
        frame(1, 3, 0, 0, 0, nan),
        frame(1, 3, 0, 0, 0).substr(0, 15),
    };
    for (const std::string& f : frames)
        EXPECT_EQ(send("M0", f), 1);
    EXPECT_TRUE(fsm->switches.empty());
    EXPECT_TRUE(fsm->synced.empty());
    EXPECT_EQ(npc->m_MsgSerial, 0) << "a dropped frame takes no serial";
    EXPECT_EQ(send("_stocSyncPos", pack(nan, 0.0f, 0.0f, uint8_t(0))), 1);
    // Three floats without the mode byte make 12 bytes, one short.
    EXPECT_EQ(send("_stocSyncPos", pack(1.0f, 0.0f, 0.0f)), 1);
    EXPECT_TRUE(body.placed.empty());
    // The payload has its full 24 bytes, so it is dropped for the infinite coordinate and not for
    // its length.
    EXPECT_EQ(send("AIActStepChgArea", pack(1, 2, inf, 0.0f, 0.0f, 1.0f)), 1);
    EXPECT_TRUE(brain->steps.empty());
    for (const char* name : {"_stocSMonitorBoss", "_stocEMonitorBoss", "ToArea", "SelfThink", "K", "NpcInit2",
                             "_stocTeachTriger", "AIOnFt", "_stocSyncRotation"})
        EXPECT_EQ(send(name, ""), 1) << name;
}

TEST_F(NpcNetTest, ServerMessages)
{
    // Resources.
    EXPECT_EQ(send("UpdateRes", ""), 1);
    EXPECT_EQ(var(group.get(), "shown"), 1);
    EXPECT_TRUE(npc->m_bResShown);
    EXPECT_EQ(send("NoRes", ""), 1);
    EXPECT_EQ(var(group.get(), "shown"), 0);
    EXPECT_FALSE(npc->m_bResShown);
    // Boss teaching.
    for (int32_t v : {1, 2, 3, 0})
        EXPECT_EQ(send("_stocTeachTriger", pack(v)), 1);
    // Four values were sent but only two events come out, so the other values must pass without
    // one.
    EXPECT_EQ(fsm->events, (std::vector<std::string>{"BossOut", "BossLull"}));
    // Destroy lets go of the body's radius.
    EXPECT_EQ(send("Destroy", ""), 1);
    // Initialisation gave the body a radius of 0.5, so zero here is a real change.
    EXPECT_FLOAT_EQ(body.radius, 0.0f);
    // The brain's relayed step, on a client that is not the agent.
    EXPECT_EQ(send("AIActStepChgArea", pack(3, 4, 1.0f, 2.0f, 3.0f, 0.5f)), 1);
    ASSERT_EQ(brain->steps.size(), 1u);
    EXPECT_EQ(brain->steps[0], (std::vector<float>{3, 4, 1, 2, 3, 0.5f}));
    npc->m_bAgent = true;
    EXPECT_EQ(send("AIActStepChgArea", pack(3, 4, 1.0f, 2.0f, 3.0f, 0.5f)), 1);
    // The count stays at 1: an agent's brain does not take the relayed step.
    EXPECT_EQ(brain->steps.size(), 1u);
}

TEST_F(NpcNetTest, BossMonitoringOnlyForBosses)
{
    script::VREFT<Item> map(new Item());
    map->setName("BigMap");
    map->setParent(windowA.get(), nullptr);
    // The map's script folds both arguments into one number, so 7 and 3 give 703 and swapped
    // arguments would give 307. The starting -1 means that no call came.
    map->lml("var monitored = -1;\nvar deleted = -1;\nvoid MonitorBoss(i, v) { monitored = i * 100 + v; }\n"
             "void DelMonitorBoss(i) { deleted = i; }\n");
    // The same message is sent under object type 2 and then 4; only the type changes, so it alone
    // decides whether the map hears of the boss.
    group->setObjectType(2);
    EXPECT_EQ(send("_stocSMonitorBoss", pack(7, 3)), 1);
    EXPECT_EQ(var(map.get(), "monitored"), -1);
    group->setObjectType(4);
    EXPECT_EQ(send("_stocSMonitorBoss", pack(7, 3)), 1);
    EXPECT_EQ(var(map.get(), "monitored"), 703);
    EXPECT_EQ(send("_stocEMonitorBoss", pack(7)), 1);
    EXPECT_EQ(var(map.get(), "deleted"), 7);
    EXPECT_TRUE(npc->IsBoss());
    map->OnDelete();
}
} // namespace
