// The command player on a remote character's command-driven state machine,
// on the fake clock: what a "UserCmd" payload queues (a bad kind, a short
// record or a position that is not finite ends it; the queue's bound), the
// schedule behind the buffer time, the gap rule with the character going
// idle, social actions ended by their state or by the next command, and a
// change of area without the character's "bodychatsimple".
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cmdtables.h"
#include "game/user/cmd/cmdgen.h"
#include "gamebodyshare.h"
#include "gamelib/fsm/nfsm.h"
#include "gamestatic/gamestatic.h"
#include "iomsg.h"
#include "keeping_probe.h"
#include "scripttree.h"
#include "simfsm/simfsmdoubles.h"
#include "system.h"
#include "window.h"
#include "winheadless.h"

namespace
{
using namespace cmdtables;

class CmdPlayerTest : public ksctest::ScriptTreeTest
{
protected:
    void SetUp() override
    {
        ScriptTreeTest::SetUp();
        defineTables();
        platform_win::UseFakeClock(800000);
        xsetClockSource(&platform_win::ClockSource);
        Window::CURTIME = platform_win::ClockSource();
        int32_t key = kRole;
        role = std::make_unique<TBDATA::CDBRow>(CGameStatic::kServerDb, "rolescp", 0, &key, 1);
        ASSERT_TRUE(role->SetString(6, kStateDb));
        ASSERT_TRUE(role->SetInt(9, 3));
        ASSERT_TRUE(role->SetInt(16, 0));
        run("rival = new Item;\n");
        hero = object<Item>("rival");
        ASSERT_NE(hero, nullptr);
        hero->lml("var mapType = 1;\nfunction GetMapType() { return mapType; }\n");
        action = new SimTestAction();
        action->setName("Action");
        action->setParent(hero, nullptr);
        fsm = new NFsm();
        fsm->setParent(hero, nullptr);
        ASSERT_FALSE(fsm->fun("SETBODYID", script::ARGS(long(kRole))).isError());
        action->set_Pos(K3Vector3(1, 0.5f, 2));
        hero->setVar("machine", fsm.get());
        makePlayer(true);
        EXPECT_FALSE(player->SetPlugNfsm(hero)) << "no state machine";
        EXPECT_FALSE(player->SetPlugNfsm(nullptr));
        EXPECT_EQ(fsm->GetCurState(), 93);
    }
    void TearDown() override
    {
        hero->_tidyVar();
        player = nullptr;
        action = nullptr;
        fsm = nullptr;
        role.reset();
        xsetClockSource(nullptr);
        platform_win::UseRealClock();
        ScriptTreeTest::TearDown();
    }
    static int64_t now() { return System::currentTimeMillis(); }
    // A new player under the character, bound to its machine or not, after
    // its first frame (which creates it): created is then.
    void makePlayer(bool bind)
    {
        player = nullptr;
        hero->lml(bind ? "player = new KsCmdPlayer; player.SetPlugNfsm(machine);"
                       : "player = new KsCmdPlayer;");
        player = dynamic_cast<CCmdPlayer*>(hero->getObjectOfValue("player"));
        ASSERT_NE(player, nullptr);
        created = now();
        Window::CURTIME = platform_win::ClockSource();
        player->update();
    }
    void receive(const std::string& payload)
    {
        IOMSG msg{};
        msg.length = int(payload.size());
        player->netFun(script::idOf("UserCmd"), payload.data(), &msg);
    }
    // The clock to ms after the player's creation, with one frame.
    void at(int64_t ms)
    {
        const int64_t t = created + ms;
        if (t > now())
            platform_win::AdvanceClock(uint64_t(t - now()));
        Window::CURTIME = platform_win::ClockSource();
        player->update();
    }
    static bool traced(const std::string& text) { return keepingprobe::traced(text.c_str()); }

    Item* hero = nullptr;
    script::VREFT<SimTestAction> action;
    script::VREFT<NFsm> fsm;
    script::VREFT<CCmdPlayer> player;
    std::unique_ptr<TBDATA::CDBRow> role;
    int64_t created = 0;
};

TEST_F(CmdPlayerTest, APayloadQueuesUntilABadRecord)
{
    const struct
    {
        std::string payload;
        size_t queued;
    } cases[] = {
        {equip(0) + std::string(1, char(9)) + u16(0) + equip(0), 1}, // kind 9 ends it
        {equip(0) + std::string("\x01\x00\x00\x00\x3C", 5), 1},      // a short move
        {equip(0) + move(0, NAN, 0, 0) + equip(0), 1},               // not finite
        {equip(0) + move(0, 0, INFINITY, 0), 1},
        {standby(1) + equip(2) + social(3, 50) + area(4, 1, 2) + move(5, 3, 0, 4), 5},
        {equip(0) + std::string(1, char(2)), 1}, // a lone last byte is no record
        {std::string(), 0},
    };
    for (const auto& c : cases)
    {
        makePlayer(false);
        receive(c.payload);
        EXPECT_EQ(player->Queued(), c.queued) << c.payload.size() << " bytes";
    }
    // Due times: the schedule base plus the running sum of the differences.
    platform_win::AdvanceClock(300);
    makePlayer(false);
    const int64_t start = player->ScheduleBase();
    EXPECT_EQ(start, created + 5000);
    receive(equip(100) + equip(4464) + equip(0));
    ASSERT_EQ(player->Queued(), 3u);
    EXPECT_EQ(player->Queued(0)->time(), start + 100);
    EXPECT_EQ(player->Queued(1)->time(), start + 4564);
    EXPECT_EQ(player->Queued(2)->time(), start + 4564);
}

TEST_F(CmdPlayerTest, TheQueueIsBounded)
{
    player->SetQueueMax(3);
    receive(equip(0) + equip(0) + equip(0) + equip(0) + equip(0));
    EXPECT_EQ(player->Queued(), 3u);
    EXPECT_TRUE(traced("commands queued, kind 2 dropped"));
    EXPECT_EQ(CCmdPlayer::kDefaultQueueMax, 4096u);
}

TEST_F(CmdPlayerTest, PlaybackStartsTheBufferTimeAfterCreation)
{
    EXPECT_EQ(player->BufTm(), 5000);
    EXPECT_EQ(player->ScheduleBase(), created + 5000);
    receive(move(0, 5, 0.5f, 2));
    at(4990);
    EXPECT_FALSE(fsm->Moving());
    EXPECT_EQ(player->Queued(), 1u);
    at(5000);
    EXPECT_TRUE(fsm->Moving());
    EXPECT_EQ(fsm->GetCurState(), 70);
    // 4 units at 3.84 per second: about 1042 ms.
    int64_t t = 5000;
    while (player->Queued() && t < 8000)
        at(t += 20);
    EXPECT_EQ(player->Queued(), 0u);
    EXPECT_NEAR(double(t), 5000 + 4 / NFsm::kMoveSpeed, 60);
    EXPECT_NEAR(action->get_Pos().x, 5, 0.1);
    // Nothing left: idle.
    EXPECT_EQ(fsm->GetCurState(), 93);
    // A later SetBufTm does not move the schedule.
    player->SetBufTm(100);
    EXPECT_EQ(player->ScheduleBase(), created + 5000);
}

TEST_F(CmdPlayerTest, ShortGapsCloseAndLongOnesWaitIdle)
{
    const struct
    {
        uint16_t gap;
        int64_t startsAt; // after creation
    } cases[] = {{700, 5000}, {999, 5000}, {1000, 6000}, {1500, 6500}};
    for (const auto& c : cases)
    {
        platform_win::AdvanceClock(20000);
        makePlayer(true);
        fsm->SwitchState(95);
        receive(equip(0) + social(c.gap, 50));
        at(5000);
        if (c.startsAt == 5000)
        {
            EXPECT_EQ(fsm->GetCurState(), 50) << c.gap;
            continue;
        }
        EXPECT_EQ(fsm->GetCurState(), 93) << c.gap << ": idle while waiting";
        at(c.startsAt - 1);
        EXPECT_EQ(fsm->GetCurState(), 93) << c.gap;
        at(c.startsAt);
        EXPECT_EQ(fsm->GetCurState(), 50) << c.gap;
    }
}

TEST_F(CmdPlayerTest, ASocialActionEndsWithItsStateOrAtTheNextCommand)
{
    const struct
    {
        int32_t state;
        int64_t endsAfter;
    } cases[] = {{kLongState, 2000}, {kShortState, 501}};
    for (const auto& c : cases)
    {
        platform_win::AdvanceClock(20000);
        makePlayer(true);
        receive(social(0, c.state) + equip(2000) + social(0, 50));
        at(5000);
        EXPECT_EQ(fsm->GetCurState(), c.state);
        EXPECT_EQ(player->Queued(), 3u);
        at(5000 + c.endsAfter - 1);
        EXPECT_EQ(player->Queued(), 3u) << c.state;
        EXPECT_EQ(fsm->GetCurState(), c.state);
        at(5000 + c.endsAfter);
        // The action ends; the equipment change is due at 7000 at the
        // latest, a gap under 1000 ms closes.
        if (c.state == kLongState)
        {
            EXPECT_EQ(player->Queued(), 1u) << c.state << ": the last action plays";
            EXPECT_EQ(fsm->GetCurState(), 50);
        }
        else
        {
            EXPECT_EQ(player->Queued(), 2u) << c.state << ": waits for 7000";
            EXPECT_EQ(fsm->GetCurState(), 93) << "idle meanwhile";
        }
    }
}

TEST_F(CmdPlayerTest, AChangeOfAreaWithoutItsBodyFinishesAtOnce)
{
    hero->lml("var areaCalls = 0; function OnSetAreaMsg(a, b, c) { areaCalls += 1; }");
    receive(area(0, 3, 4));
    at(5000);
    EXPECT_EQ(player->Queued(), 0u);
    EXPECT_EQ(hero->getVar("areaCalls")->to_long(), 0);
    EXPECT_TRUE(traced("换区, 初始化"));
}

TEST_F(CmdPlayerTest, WithoutAStateMachineCommandsPlayWithoutOwner)
{
    makePlayer(false);
    fsm->SwitchState(95);
    receive(move(0, 9, 0, 9) + social(10, 50));
    at(5100);
    EXPECT_EQ(player->Queued(), 0u);
    EXPECT_EQ(fsm->GetCurState(), 95) << "nothing played on the machine";
    EXPECT_FALSE(fsm->Moving());
}
} // namespace
