// The state inputs: key and direction input against the running state's
// input rows (state 50 of fsmrole.sql, hit window 200..600 ms), the AI's
// requests, clears, direction clamps, the operation list report and the
// designers' playback.
#include "fsmfixture.h"

#include "game/map/logicmap.h"
#include "gamebodyshare.h"
#include "gamestatic/gamestatic.h"
#include "ksstatebase.h"

namespace
{
using fsmfixture::FakeClock;
using fsmfixture::FsmTree;
using fsmfixture::TestPosmgr;

class FsmInput : public FsmTree
{
protected:
    void TearDown() override
    {
        ownbody::Set(0, nullptr);
        KsFsm::SetSleepFunction(nullptr);
        FsmTree::TearDown();
    }
    // A player's machine in state 50 with its clock at ms.
    Character inState50(int ms)
    {
        Character c = character(1, 1);
        EXPECT_TRUE(c.fsm->SwitchState(50));
        frame(c.fsm);
        while (c.fsm->GetCurState()->GetElapsed() < ms)
        {
            clock.advance(10);
            frame(c.fsm);
        }
        return c;
    }
    FakeClock clock{3000000};
};

TEST_F(FsmInput, InputRowsDecideByTableOrderAndWindow)
{
    struct Case
    {
        int at;     // state time
        int input;
        bool found; // the result
        int current;
        std::vector<int32_t> queue;
    } cases[] = {
        {300, 3, true, 7, {7}},        // first row, inside the hit window
        {100, 3, false, 50, {50}},     // first row refuses outside; the second is never looked at
        {100, 10001, true, 50, {50, 8}}, // a skill input passes outside and queues next
        {300, 4, true, 7, {7}},        // script 0 keeps the target
        {300, 5, true, 8, {8}},        // script 8 replaces it
        {300, 6, true, 7, {7}},        // script -3 keeps it
        {300, 9, false, 50, {50}},     // no row for the input
    };
    for (const Case& k : cases)
    {
        Character c = inState50(k.at);
        EXPECT_EQ(c.fsm->ProcessDirInput(k.input), k.found) << k.at << " " << k.input;
        EXPECT_EQ(c.fsm->CurIndex(), k.current) << k.input;
        EXPECT_EQ(c.fsm->Queue(), k.queue) << k.input;
        if (k.input == 10001)
        {
            EXPECT_EQ(c.fsm->SkillInput()[0], 10001);
            EXPECT_EQ(c.fsm->SkillInput()[1], 8);
        }
    }
}

TEST_F(FsmInput, BlockedInputMatchesButChangesNothing)
{
    Character c = inState50(300);
    c.fsm->SetInputBlocked(true);
    EXPECT_TRUE(c.fsm->ProcessDirInput(3));
    EXPECT_TRUE(c.fsm->ProcessDirInput(10001));
    EXPECT_EQ(c.fsm->CurIndex(), 50);
    EXPECT_EQ(c.fsm->SkillInput()[0], 0);
    // A queue of one entry clears the block at the next frame.
    frame(c.fsm);
    EXPECT_FALSE(c.fsm->InputBlocked());
}

TEST_F(FsmInput, TheInputRowsAreThePlayersOnly)
{
    Character npc = character(2, 2);
    ASSERT_TRUE(npc.fsm->SwitchState(50));
    EXPECT_TRUE(npc.fsm->InputRows().empty());
    EXPECT_FALSE(npc.fsm->ProcessDirInput(3));
    fsmfixture::clearTraces();
    Character player = inState50(0);
    EXPECT_EQ(player.fsm->InputRows().size(), 7u);
    EXPECT_EQ(fsmfixture::tracesWith("生成状态！inputdefindex = [10001], condition = [13]").size(), 1u);
}

TEST_F(FsmInput, TheDirectionIsStoredAndAnsweredWithTheInputWindow)
{
    Character c = inState50(300);
    FsmInterface* itf = c.fsm;
    EXPECT_TRUE(itf->SetInputDir(45.0f)); // input 0: its row queues 3
    EXPECT_FLOAT_EQ(c.fsm->InputDir(), 45.0f);
    EXPECT_EQ(c.fsm->Queue(), (std::vector<int32_t>{50, 3}));
    EXPECT_TRUE(itf->SetInputDir(361.0f)); // input 1: no row
    EXPECT_EQ(c.fsm->Queue(), (std::vector<int32_t>{50, 3}));
    Character late = inState50(650); // past the input window (100..600)
    EXPECT_FALSE(static_cast<FsmInterface*>(late.fsm)->SetInputDir(45.0f));
}

TEST_F(FsmInput, TheAiIsRefusedBelowTheCurrentLevel)
{
    Character c = character(2, 2);
    ASSERT_TRUE(c.fsm->SwitchState(30)); // level 5
    FsmAiInput low{31, 0.5f, 0.25f};     // level 2
    EXPECT_FALSE(c.fsm->Ai_Input(&low));
    EXPECT_EQ(c.fsm->CurIndex(), 30);
    EXPECT_EQ(c.fsm->Queue(), (std::vector<int32_t>{30}));
    FsmAiInput missing{999, 0, 0};
    EXPECT_FALSE(c.fsm->Ai_Input(&missing));
    EXPECT_FALSE(c.fsm->Ai_Input(nullptr));
    FsmAiInput high{30, 0.5f, 0.25f};
    EXPECT_TRUE(c.fsm->Ai_Input(&high));
    EXPECT_EQ(c.fsm->GetStateValueC(), 1);
    ASSERT_TRUE(c.fsm->SwitchState(5));
    FsmAiInput up{31, 0, 0};
    EXPECT_TRUE(c.fsm->Ai_Input(&up));
    EXPECT_EQ(c.fsm->CurIndex(), 31);
}

TEST_F(FsmInput, AClearSwitchesUnlessRefused)
{
    struct Case
    {
        int role;
        int from;
        int index;
        bool result;
        int current;
    } cases[] = {
        {2, 5, 7, true, 7},
        {2, 5, 5, true, 5},    // the current state: true without a switch
        {2, 30, 31, false, 30}, // below the current level
        {2, 5, 999, false, 5},
        {3, 5, 7, false, 5}, // the role's clears are refused
    };
    for (const Case& k : cases)
    {
        Character c = character(k.role, 2);
        ASSERT_TRUE(c.fsm->SwitchState(k.from));
        KsStateBase* before = c.fsm->GetCurState();
        EXPECT_EQ(c.fsm->DClearSet(k.index), k.result) << k.role << " " << k.index;
        EXPECT_EQ(c.fsm->CurIndex(), k.current);
        if (k.current == k.from)
        {
            EXPECT_EQ(c.fsm->GetCurState(), before);
        }
    }
}

TEST_F(FsmInput, AClampAngleOnABoundBelongsToTheRangeAbove)
{
    struct Case
    {
        float keyTurn;
        int entered;
    } cases[] = {{0, 7}, {89.5f, 7}, {90, 8}, {179, 8}, {180, 3}, {450, 8}, {-10, 3}};
    for (const Case& k : cases)
    {
        Character c = character(2, 2);
        auto* posmgr = new TestPosmgr();
        posmgr->setParent(c.body, nullptr);
        posmgr->keyTurn = k.keyTurn;
        c.fsm->SetPosmgr(posmgr, posmgr);
        ASSERT_TRUE(c.fsm->SwitchState(5));
        c.fsm->ApplyClamp(1);
        EXPECT_EQ(c.fsm->CurIndex(), k.entered) << k.keyTurn;
        c.fsm->ApplyClamp(2); // no such clamp
        EXPECT_EQ(c.fsm->CurIndex(), k.entered);
    }
}

TEST_F(FsmInput, TheOperationListHearsEachEntryUpToLevelOneHundred)
{
    struct Case
    {
        int32_t user;
        int mapType;
        bool own;
        std::string heard;
    } cases[] = {
        {1, 4, false, "7,22 5,11 1,0 "}, // level 100 on map type 4
        {3, 4, true, ""},                // level 101: nothing at all
        {0, 4, true, ""},                // no user row
        {1, 2, true, "7,0 5,0 1,0 "},    // other maps: the own role, value 0
        {1, 2, false, ""},
    };
    for (const Case& k : cases)
    {
        Character c = character(2, 2);
        if (k.own)
            ownbody::Set(2, c.body);
        else
            ownbody::Set(0, nullptr);
        Item* holder = item(windowA.get(), "ops", "var heard = \"\";\nvoid SetOPCurState(i, v) { heard = heard + i + \",\" + v + \" \"; }\n");
        item(holder, "Logic_Game_OPList");
        auto* map = new LogicMap();
        map->setParent(windowB.get(), nullptr);
        map->SetMapType(k.mapType);
        c.fsm->SetLogicMap(map);
        ShareDt dt;
        if (k.user)
        {
            int32_t id = k.user;
            dt.usersvp = TBDATA::CDBRow(fsmfixture::kServerDb, "usersvp", 0, &id, 0);
            c.fsm->SetUserOwner(&dt);
        }
        for (int index : {7, 5, 1}) // 1 is in no row
            ASSERT_TRUE(c.fsm->SwitchState(index));
        EXPECT_EQ(fsmfixture::textOf(holder->getVar("heard")), k.heard) << k.user << " " << k.mapType << " " << k.own;
        c.fsm->SetUserOwner(nullptr);
        windowA->delAllSubByName("ops", -1);
    }
}

TEST_F(FsmInput, PlaybackSleepsAHundredMillisecondsPerRow)
{
    static std::vector<int> sleeps;
    sleeps.clear();
    KsFsm::SetSleepFunction([](int ms) { sleeps.push_back(ms); });
    Character c = character(2, 2);
    TBDATA::CDBTable states(fsmfixture::kRoleDb, "statedef", true);
    ASSERT_GT(states.GetRowCount(), 10);
    c.fsm->PlayAllAct(0);
    EXPECT_EQ(int(sleeps.size()), states.GetRowCount());
    EXPECT_EQ(sleeps.front(), 100);
    EXPECT_EQ(c.fsm->CurIndex(), states.GetRow(states.GetRowCount() - 1)->GetInt(0));
    sleeps.clear();
    c.fsm->PlayAllAct(1);
    EXPECT_EQ(sleeps.size(), 1u); // the first half of 3 rows
    sleeps.clear();
    c.fsm->PlayAllAct(2);
    EXPECT_EQ(sleeps.size(), 2u);
    sleeps.clear();
    c.fsm->PlayAllAct(3);
    Character none = character(99, 2);
    none.fsm->PlayAllAct(0);
    EXPECT_TRUE(sleeps.empty());
}
} // namespace
