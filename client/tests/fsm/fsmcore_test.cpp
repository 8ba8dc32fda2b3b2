// The state machine core: the interface the other items ask for, the queue,
// state entry and creation, the frame update, against the fixture role
// database (fsmrole.sql) and the fake process clock.
#include "fsmfixture.h"

#include "attackstate.h"
#include "game/map/mapdebugdraw.h"
#include "gamebodyshare.h"
#include "inspectkit.h"
#include "gamestatic/gamestatic.h"
#include "ksmovestate.h"
#include "ksrotestate.h"
#include "ksstatebase.h"

namespace
{
using fsmfixture::FakeClock;
using fsmfixture::FsmTree;
using fsmfixture::TestPosmgr;

// Object types for character(), independent of the role id in its first argument: a test can give
// role 1 either type to show which of the two a rule depends on.
constexpr int kPlayer = 1;
constexpr int kNpc = 2;

// Drives a machine by hand on a fake clock. Most tests enter a state with SwitchState, call
// frame() once so that the state's own clock starts, then use run() to let time pass.
class FsmCore : public FsmTree
{
protected:
    void TearDown() override
    {
        // The own body and the creator override outlive a single machine, so they are cleared
        // before the tree is torn down. Otherwise a later test would find this test's body as its
        // own character, or get its special state for class 5.
        ownbody::Set(0, nullptr);
        KsFsm::OverrideCreator(5, nullptr);
        FsmTree::TearDown();
    }
    // Frames of 50 ms until the clock has moved by ms.
    void run(KsFsm* fsm, int ms)
    {
        // The time is rounded up to whole frames: 120 would give three frames and move the clock
        // by 150. The clock moves before each frame, so the frame already sees the new time.
        for (int t = 0; t < ms; t += 50)
        {
            clock.advance(50);
            frame(fsm);
        }
    }
    FakeClock clock{1000000};
};

TEST_F(FsmCore, TheInterfaceIsHandedOutOnlyForItsId)
{
    Character c = character(1, kPlayer);
    // Starting from a non-null pointer shows that a refusal really writes null and does not just
    // leave the variable alone.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(c.fsm->QueryInterface2(0x8E9B7E1E6727B8E6ull, &out), 1);
    // The caller gets an untyped pointer and will use it as an FsmInterface, so it must be the
    // address of that base, which can differ from the address of the KsFsm object.
    EXPECT_EQ(out, static_cast<FsmInterface*>(c.fsm));
    // The right id with its halves swapped, its upper half alone, its lower half alone, and zero:
    // all 64 bits have to match.
    for (uint64_t other : {0x6727B8E68E9B7E1Eull, 0x8E9B7E1E00000000ull, 0x6727B8E6ull, 0ull})
    {
        out = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.fsm->QueryInterface2(other, &out), 0) << std::hex << other;
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(FsmCore, AStateThatRefusesTheNextKeepsRunningUntilItAccepts)
{
    Character c = character(2, kNpc);
    ASSERT_TRUE(c.fsm->SwitchState(5));
    c.fsm->QueueState(7);
    KsStateBase* five = c.fsm->GetCurState();
    ASSERT_NE(five, nullptr);
    // State 5 now refuses 7, which waits behind it in the queue. The first entry of the queue is
    // the running state, the second the one to enter next.
    five->ParseNextList("7");
    frame(c.fsm);
    run(c.fsm, 400); // well past the leave point (100 ms)
    EXPECT_EQ(c.fsm->GetCurState(), five);
    EXPECT_EQ(c.fsm->CurIndex(), 5);
    EXPECT_EQ(c.fsm->Queue(), (std::vector<int32_t>{5, 7}));
    // The clock has gone on past 300 ms, so the state was neither restarted nor entered again
    // while it refused.
    EXPECT_GT(five->GetElapsed(), 300);

    // An empty list refuses nothing, and since the leave point is long past, the next frame makes
    // the change. The pointer five must not be used after it.
    five->ParseNextList("");
    run(c.fsm, 50);
    EXPECT_EQ(c.fsm->CurIndex(), 7);
    EXPECT_EQ(c.fsm->PrevIndex(), 5);
    EXPECT_EQ(c.fsm->Queue(), (std::vector<int32_t>{7}));
    ASSERT_NE(c.fsm->GetCurState(), nullptr);
    EXPECT_EQ(c.fsm->GetCurState()->GetStateIndex(), 7);
}

TEST_F(FsmCore, AQueuedStateIsEnteredOnlyOnceTheRunningOneMayLeave)
{
    Character c = character(2, kNpc);
    ASSERT_TRUE(c.fsm->SwitchState(5));
    c.fsm->QueueState(7);
    c.fsm->QueueState(8);
    frame(c.fsm);
    run(c.fsm, 50); // 50 of the 100 ms before 5 may be left
    EXPECT_EQ(c.fsm->CurIndex(), 5);
    run(c.fsm, 100);
    EXPECT_EQ(c.fsm->CurIndex(), 7);
    // Entering 7 removes 5 from the front and leaves 8 waiting, so the queue again begins with the
    // running state.
    EXPECT_EQ(c.fsm->Queue(), (std::vector<int32_t>{7, 8}));
    run(c.fsm, 150);
    EXPECT_EQ(c.fsm->CurIndex(), 8);
    EXPECT_EQ(c.fsm->PrevIndex(), 7);
}

TEST_F(FsmCore, APlayerBodyAskingForStandbyEntersItsAwaitState)
{
    struct Case
    {
        int objectType;
        int await;
        // A request for state 1 is redirected to the await state only for a player body; with
        // await 93 the NPC still enters 1.
        int entered;
    } cases[] = {{kPlayer, 93, 93}, {kPlayer, 1, 1}, {kNpc, 93, 1}};
    for (const Case& k : cases)
    {
        Character c = character(1, k.objectType);
        c.fsm->SetAwaitState(k.await);
        EXPECT_TRUE(c.fsm->SwitchState(1));
        EXPECT_EQ(c.fsm->CurIndex(), k.entered) << k.objectType << " " << k.await;
        ASSERT_NE(c.fsm->CurRow(), nullptr);
        // The row belongs to the state actually entered, not to the one asked for.
        EXPECT_EQ(c.fsm->CurRow()->GetInt(0), k.entered);
    }
}

TEST_F(FsmCore, LeavingAStationaryStateForAMoveStateReposesTheOwnCharacter)
{
    // The machine calls ReposeToMove on the window, so the counter lives in the window's script
    // and is set back to 0 for each case.
    windowA->lml("var reposes = 0;\nvoid ReposeToMove() { reposes = reposes + 1; }\n");
    struct Case
    {
        int from;
        int to;
        // Whether the body belongs to the own role. The body handed to ownbody is the same either
        // way; only the role id differs.
        bool own;
        long reposes;
    } cases[] = {
        {5, 3, true, 1},  // class 1 to class 3
        {4, 3, true, 1},  // class 4 (stationary attack) to class 3
        {9, 3, true, 0},  // class 9 (rotate only) to class 3
        {5, 12, true, 1}, // class 1 to class 5 (attack and move)
        {3, 94, true, 0}, // move to move
        {5, 7, true, 0},  // stationary to stationary
        {5, 3, false, 0}, // another role's character
    };
    for (const Case& k : cases)
    {
        Character c = character(1, kNpc);
        ownbody::Set(k.own ? 1 : 2, c.body);
        windowA->lml("reposes = 0;");
        ASSERT_TRUE(c.fsm->SwitchState(k.from));
        ASSERT_TRUE(c.fsm->SwitchState(k.to));
        // The cases fit one rule: the state left has the stationary flag and the state entered the
        // move flag. From 4, a stationary attack, to 3 counts; from 9, which has no flags, does
        // not; 12 counts as a move because its class carries both attack and move.
        EXPECT_EQ(windowA->getVar("reposes")->to_long(), k.reposes) << k.from << " to " << k.to;
    }
}

TEST_F(FsmCore, TheOwnRoleReportsEachEntryWithItsRepeatCount)
{
    Character c = character(1, kNpc);
    ownbody::Set(1, c.body);
    c.fsm->lml("var seen = \"\";\nvoid CurState(i, n) { seen = seen + i + \":\" + n + \" \"; }\n");
    for (int index : {5, 5, 5, 7, 5})
        ASSERT_TRUE(c.fsm->SwitchState(index));
    // The number counts entries of the same state in a row: three times 5 gives 1, 2, 3, and after
    // 7 the count for 5 begins again at 1.
    EXPECT_EQ(fsmfixture::textOf(c.fsm->getVar("seen")), "5:1 5:2 5:3 7:1 5:1 ");
    EXPECT_EQ(c.fsm->RepeatCount(), 1);
    EXPECT_EQ(c.fsm->LastEntered(), 5);

    // Another role's machine reports nothing.
    Character other = character(2, kNpc);
    // The handler exists here as well, so an empty text means that it was not called, not that it
    // was missing.
    other.fsm->lml("var seen = \"\";\nvoid CurState(i, n) { seen = seen + i; }\n");
    ASSERT_TRUE(other.fsm->SwitchState(5));
    EXPECT_EQ(fsmfixture::textOf(other.fsm->getVar("seen")), "");
}

TEST_F(FsmCore, StandbyAfterGatheringIsLogged)
{
    struct Case
    {
        int from;
        bool logged;
    } cases[] = {{65, true}, {66, true}, {68, true}, {69, false}, {5, false}};
    for (const Case& k : cases)
    {
        Character c = character(2, kNpc);
        ASSERT_TRUE(c.fsm->SwitchState(k.from));
        // Cleared after entering the first state, so that only the change to 93 can supply the
        // trace.
        fsmfixture::clearTraces();
        ASSERT_TRUE(c.fsm->SwitchState(93));
        EXPECT_EQ(fsmfixture::tracesWith("采集状态切换至待机93号动作").size(), k.logged ? 1u : 0u) << k.from;
    }
}

TEST_F(FsmCore, TheStateClassFollowsClassName)
{
    struct Case
    {
        int index;
        bool made;
        int32_t flags;
    } cases[] = {
        {5, true, KsFsm::kFlagStationary},
        {3, true, KsFsm::kFlagMove},
        {4, true, KsFsm::kFlagStationary | KsFsm::kFlagAttack},
        {9, true, 0},
        {12, true, KsFsm::kFlagAttack | KsFsm::kFlagMove}, // class 5, combined
        {17, false, 0},
    };
    for (const Case& k : cases)
    {
        Character c = character(2, kNpc);
        // Each case starts from a running stationary state, so a state or flags left over from 5
        // would show up in the cases that expect none.
        ASSERT_TRUE(c.fsm->SwitchState(5));
        // Entry succeeds without a state: the queue holds the index.
        EXPECT_TRUE(c.fsm->SwitchState(k.index)) << k.index;
        KsStateBase* s = c.fsm->GetCurState();
        EXPECT_EQ(s != nullptr, k.made) << k.index;
        // Flags of 0 do not mean that no state was made: state 9 runs without any, while 17 has
        // neither a state nor flags.
        EXPECT_EQ(c.fsm->ClassFlags(), k.flags) << k.index;
        EXPECT_EQ(c.fsm->Queue(), (std::vector<int32_t>{k.index}));
        if (k.index == 3)
        {
            EXPECT_NE(dynamic_cast<KsMoveState*>(s), nullptr);
        }
        if (k.index == 4)
        {
            EXPECT_NE(dynamic_cast<AttackState*>(s), nullptr);
        }
        if (k.index == 9)
        {
            EXPECT_NE(dynamic_cast<KsRoteState*>(s), nullptr);
        }
        // Without a state the frame does nothing.
        if (!k.made)
            run(c.fsm, 100);
    }
    // State 17 goes without a state object silently; the alert box is kept for class 0, as state
    // 20 shows.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FsmCore, ClassNameZeroRaisesTheAlertAndMakesNoState)
{
    Character c = character(2, kNpc);
    // Entry reports success although no state object is made, so callers have to check
    // GetCurState() before using it.
    EXPECT_TRUE(c.fsm->SwitchState(20));
    EXPECT_EQ(c.fsm->GetCurState(), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("CLASS_NAME  不能为0!"), std::string::npos) << boxes[0].text;
}

TEST_F(FsmCore, RefusedRequestsChangeNothing)
{
    Character c = character(2, kNpc);
    ASSERT_TRUE(c.fsm->SwitchState(5));
    c.fsm->QueueState(7);
    KsStateBase* five = c.fsm->GetCurState();
    EXPECT_FALSE(c.fsm->SwitchState(0));
    EXPECT_FALSE(c.fsm->SwitchState(999)); // no such row
    c.fsm->SetPaused(true);
    EXPECT_FALSE(c.fsm->SwitchState(7));
    c.fsm->SetPaused(false);
    // Index 0, a missing row and a paused machine are all turned down before the queue or the
    // running state is touched.
    EXPECT_EQ(c.fsm->Queue(), (std::vector<int32_t>{5, 7}));
    EXPECT_EQ(c.fsm->GetCurState(), five);
    EXPECT_EQ(c.fsm->CurIndex(), 5);

    // A disabled machine enters nothing (the request has emptied the queue
    // for its index by then).
    c.fsm->SetEnabled(false);
    EXPECT_FALSE(c.fsm->SwitchState(7));
    // The old state object is gone, yet CurIndex() still says 5. The index alone does not prove
    // that a state is running, and five is no longer valid from here on.
    EXPECT_EQ(c.fsm->CurIndex(), 5);
    EXPECT_EQ(c.fsm->GetCurState(), nullptr);
    c.fsm->SetEnabled(true);

    Character none = character(99, kNpc); // no rolescp row: no database
    EXPECT_FALSE(none.fsm->SwitchState(5));
    EXPECT_TRUE(none.fsm->Queue().empty());
}

TEST_F(FsmCore, TheNextStateReplacesTheQueueTail)
{
    struct Case
    {
        std::vector<int32_t> queue;
        std::vector<int32_t> keys;
        // The skill's input key and the state it leads to. With {0, 0} no key in the table
        // matches, so the queued entry does not count as the skill's.
        int32_t skillInput[2];
        int target;
        std::vector<int32_t> after;
        // False where the replaced entry was the skill's own target: the keys are then emptied and
        // the group goes back to -1.
        bool keysKept;
    } cases[] = {
        {{5}, {}, {0, 0}, 7, {5, 7}, true},
        {{}, {}, {0, 0}, 7, {7}, true},
        {{5, 7}, {10001}, {0, 0}, 7, {5, 7}, true},       // already next
        {{5, 8}, {10001}, {0, 0}, 7, {5, 7}, true},       // 8 is no skill target
        {{5, 8, 9}, {}, {0, 0}, 7, {5, 7}, true},         // cut to two
        {{5, 7, 9}, {}, {0, 0}, 7, {5, 7}, true},         // three entries: replaced and cut
        {{5, 8, 9}, {10001}, {10001, 8}, 7, {5, 7}, false}, // the skill's queued target is replaced
    };
    for (const Case& k : cases)
    {
        Character c = character(2, kNpc);
        // The queue is filled directly and no state is entered, so the test covers the queue rules
        // alone, without leave times or refusals.
        c.fsm->Queue() = k.queue;
        c.fsm->SkillKeys() = k.keys;
        c.fsm->SetSkillGroup(4);
        c.fsm->SkillInput()[0] = k.skillInput[0];
        c.fsm->SkillInput()[1] = k.skillInput[1];
        // The running entry stays and the target becomes the second and last: {5, 8, 9} with
        // target 7 gives {5, 7}. In the last row the first key 10001 equals the input key and the
        // second entry 8 its target, so the skill is dropped with it.
        c.fsm->SetNextState(k.target);
        EXPECT_EQ(c.fsm->Queue(), k.after);
        EXPECT_EQ(c.fsm->SkillKeys().size(), k.keysKept ? k.keys.size() : 0u);
        EXPECT_EQ(c.fsm->SkillGroup(), k.keysKept ? 4 : -1);
    }
}

TEST_F(FsmCore, ASkillTargetIsQueuedOnlyWhenTheFirstKeyQueuedIt)
{
    struct Case
    {
        std::vector<int32_t> keys;
        std::vector<int32_t> queue;
        int32_t input, target;
        bool notQueued;
    } cases[] = {
        {{10001}, {5, 7}, 10001, 7, false},
        {{}, {5, 7}, 10001, 7, true},
        {{10001}, {5}, 10001, 7, true},
        {{10002, 10001}, {5, 7}, 10001, 7, true},
        {{10001}, {5, 8}, 10001, 7, true},
        {{10001}, {5, 7, 9}, 10001, 7, false},
    };
    for (const Case& k : cases)
    {
        Character c = character(2, kNpc);
        c.fsm->SkillKeys() = k.keys;
        c.fsm->Queue() = k.queue;
        c.fsm->SkillInput()[0] = k.input;
        c.fsm->SkillInput()[1] = k.target;
        // False needs both conditions: the first key is the input key, and the second queue entry
        // is its target. {10002, 10001} fails since the key is only second, {5} since nothing
        // waits; in {5, 7, 9} the extra 9 does not matter.
        EXPECT_EQ(c.fsm->SkillTargetNotQueued(), k.notQueued);
    }
}

TEST_F(FsmCore, TransitionsByType)
{
    struct Case
    {
        int target;
        int type;
        int current;
        std::vector<int32_t> queue;
    } cases[] = {
        {7, 1, 7, {7}}, {7, 2, 5, {5, 8, 7}}, {7, 3, 5, {5, 7}}, {7, 4, 5, {5, 8}}, {0, 1, 5, {5, 8}},
    };
    for (const Case& k : cases)
    {
        Character c = character(2, kNpc);
        ASSERT_TRUE(c.fsm->SwitchState(5));
        c.fsm->QueueState(8);
        // From {5, 8} with target 7, type 1 enters 7 at once and drops the rest, type 2 appends
        // it, type 3 puts it in place of what waits, and type 4 changes nothing. Target 0 is
        // ignored even with type 1.
        c.fsm->ApplyTransition(k.target, k.type);
        EXPECT_EQ(c.fsm->CurIndex(), k.current) << k.type;
        EXPECT_EQ(c.fsm->Queue(), k.queue) << k.type;
    }
}

// A state that asks its machine for another state from inside its own
// update and then goes on using itself, as a script run by it may.
class SwitchingState : public KsStateBase
{
public:
    void Update(int32_t frameMs) override
    {
        ++updates;
        // The switch waits for the second update, so that the test first sees one ordinary frame.
        if (updates == 2)
            if (auto* fsm = dynamic_cast<KsFsm*>(GetFsm()))
                fsm->SwitchState(7);
        // By now the machine has moved on to state 7, but this object is still executing. Had
        // SwitchState deleted it at once, this call and the write to m_progress would touch freed
        // memory.
        KsStateBase::Update(frameMs);
        m_progress = float(updates);
    }
    int updates = 0;
};

TEST_F(FsmCore, AStateSwitchedAwayInsideItsUpdateIsDeletedAtTheNextFrame)
{
    static const KsFsm::StateCreator creator{[]() -> KsStateBase* { return new SwitchingState(); }, 0};
    // The 5 is a class number, not a state index; state 12, entered below, has that class. The
    // creator is static so that it outlives the override, which TearDown removes.
    KsFsm::OverrideCreator(5, &creator);
    Character c = character(2, kNpc);
    ASSERT_TRUE(c.fsm->SwitchState(12));
    auto* s = dynamic_cast<SwitchingState*>(c.fsm->GetCurState());
    ASSERT_NE(s, nullptr);
    run(c.fsm, 50);
    run(c.fsm, 50); // switches to 7 inside its update
    EXPECT_EQ(c.fsm->CurIndex(), 7);
    ASSERT_EQ(c.fsm->Retired().size(), 1u);
    EXPECT_EQ(c.fsm->Retired()[0], s);
    // Reading s is allowed only here: it sits in the retired list until the next frame, which
    // deletes it.
    EXPECT_EQ(s->updates, 2);
    run(c.fsm, 50);
    EXPECT_TRUE(c.fsm->Retired().empty());
    EXPECT_EQ(c.fsm->CurIndex(), 7);
}

TEST_F(FsmCore, WhoAskedForTheRunningState)
{
    Character c = character(2, kNpc);
    ASSERT_TRUE(c.fsm->SwitchState(5));
    FsmInterface* itf = c.fsm;
    // The value tells the origin of the running state: 2 for a direct SwitchState, 1 for an AI
    // request, 0 for the origin set by hand below.
    EXPECT_EQ(itf->GetStateValueC(), 2);
    FsmAiInput ai{7, 0.5f, 0.25f};
    EXPECT_TRUE(itf->Ai_Input(&ai));
    EXPECT_EQ(itf->GetStateValueC(), 1);
    c.fsm->SetRequestedOrigin(0); // a reported leave
    ASSERT_TRUE(c.fsm->SwitchState(5));
    EXPECT_EQ(itf->GetStateValueC(), 0);
    ASSERT_TRUE(c.fsm->SwitchState(7));
    // The origin set by hand served one entry only; the next plain switch is back at 2.
    EXPECT_EQ(itf->GetStateValueC(), 2);
}

TEST_F(FsmCore, TheFirstStateAfterBindingFollowsLifeAndMap)
{
    struct Case
    {
        // Selects the usersvp row that the owner carries. Without an owner the body is treated as
        // alive and enters 1.
        int32_t user; // 0: no owner
        const char* mapType;
        int entered;
        // The init state can differ from the state entered: the dead user goes to 59 while its
        // init state stays 1.
        int init;
    } cases[] = {
        {1, nullptr, 1, 1},
        {0, nullptr, 1, 1},
        {2, nullptr, 59, 1}, // dead: state 58's next act
        {1, "2", 93, 93},    // not a battle map
    };
    for (const Case& k : cases)
    {
        Character c = character(2, kNpc);
        c.body->setGroup(1);
        if (k.mapType)
            c.body->lml((std::string("function GetMapType() { return ") + k.mapType + "; }\n").c_str());
        ShareDt dt;
        if (k.user)
        {
            int32_t id = k.user;
            dt.usersvp = TBDATA::CDBRow(fsmfixture::kServerDb, "usersvp", 0, &id, 0);
            ASSERT_TRUE(dt.usersvp.IsReady());
            c.fsm->SetUserOwner(&dt);
        }
        // The expected 93 holds only if type 2 is not a battle map. The skip ends the whole test,
        // but this is the last case, so the others have already been checked.
        if (k.mapType && CGameStatic::IsBattleMap(2))
            GTEST_SKIP() << "map type 2 is a battle map";
        c.fsm->SetBodyIdSetState();
        EXPECT_EQ(c.fsm->CurIndex(), k.entered) << k.user;
        EXPECT_EQ(c.fsm->InitState(), k.init);
        EXPECT_EQ(c.fsm->Queue(), (std::vector<int32_t>{k.entered}));
        // dt lives for one pass of the loop, so the machine must let go of it before the pass
        // ends.
        c.fsm->SetUserOwner(nullptr);
    }
}

TEST_F(FsmCore, EveryInterfaceSlotAnswersAsTheMachine)
{
    Character c = character(2, kNpc);
    auto* posmgr = new TestPosmgr();
    posmgr->setParent(c.body, nullptr);
    c.fsm->SetPosmgr(posmgr, posmgr);
    FsmInterface* itf = c.fsm;

    // Without a state.
    EXPECT_FALSE(itf->SetInputDir(45.0f));
    // The call returns false for want of a state, but the direction is stored all the same.
    EXPECT_FLOAT_EQ(c.fsm->InputDir(), 45.0f);
    EXPECT_FALSE(itf->ProcessDirInput(0));
    EXPECT_EQ(itf->GetCurState(), nullptr);
    EXPECT_FLOAT_EQ(itf->GetCurStateProgress(), 0.0f);
    EXPECT_FALSE(itf->GetCurStateRow());
    EXPECT_EQ(itf->GetStateTime64(), -1);

    ASSERT_TRUE(itf->SwitchState(30));
    EXPECT_EQ(itf->GetStateValueA(), 30);
    EXPECT_EQ(itf->GetStateValueB(), 5);
    EXPECT_EQ(itf->GetStateTime64(), clock.now());
    EXPECT_EQ(itf->GetCurState(), c.fsm->GetCurState());
    ASSERT_TRUE(itf->GetCurStateRow());
    EXPECT_EQ(itf->GetCurStateRow()->GetInt(0), 30);
    EXPECT_EQ(itf->IFSM_GetNexAct(30), 31);
    // A row without a next act answers 0, a missing row -1, so the two can be told apart.
    EXPECT_EQ(itf->IFSM_GetNexAct(5), 0);
    EXPECT_EQ(itf->IFSM_GetNexAct(999), -1);

    itf->SetActBlend(0.5f, 1);
    EXPECT_FLOAT_EQ(itf->GetActBlend(), 0.5f);
    EXPECT_FLOAT_EQ(c.fsm->GetCurState()->GetTimeScale(), 0.5f);
    EXPECT_EQ(c.fsm->FactorSwitch(), 1);
    ASSERT_TRUE(itf->SwitchState(5));
    // The factor is kept by the machine and given to each state it enters; it is set back to 1
    // afterwards so that it does not mix with the slow-down values below.
    EXPECT_FLOAT_EQ(c.fsm->GetCurState()->GetTimeScale(), 0.5f); // entered with the factor
    itf->SetActBlend(1.0f, 0);

    // These setters write fields that their names do not suggest: the init state here, then the
    // sync switch through SetStateValueD. SetTargetPair stores its arguments in reverse, so (3, 4)
    // becomes {4, 3}.
    itf->SetOwnerValue(44);
    EXPECT_EQ(c.fsm->InitState(), 44);
    itf->SetStateValueD(0);
    EXPECT_FALSE(c.fsm->SyncEnabled());
    itf->SetStateValueD(1);
    EXPECT_TRUE(c.fsm->SyncEnabled());
    itf->SetTargetPair(3, 4);
    EXPECT_EQ(c.fsm->TargetPair()[0], 4);
    EXPECT_EQ(c.fsm->TargetPair()[1], 3);

    // The interface's slow-down adds the machine's bias; the item's own does not.
    run(c.fsm, 50);
    ASSERT_TRUE(itf->SwitchState(7));
    frame(c.fsm);
    itf->SlowDown(300, 0.5f);
    // The same factor of 0.5 gives 0.5 + 2 = 2.5 through the interface and plain 0.5 through the
    // item. A fresh state is entered before each call so that the first slow-down cannot affect
    // the second.
    EXPECT_FLOAT_EQ(c.fsm->GetCurState()->GetTimeScale(), 2.5f);
    ASSERT_TRUE(itf->SwitchState(5));
    frame(c.fsm);
    c.fsm->SlowDown(300, 0.5f);
    EXPECT_FLOAT_EQ(c.fsm->GetCurState()->GetTimeScale(), 0.5f);

    posmgr->calls.clear(); // the states' own offset set-up
    itf->ClearPosUpOff();
    itf->ClearPosPlanOff();
    EXPECT_EQ(posmgr->calls, (std::vector<std::string>{"offclear(1)", "ClearPlanOff"}));

    // The reserved slots change nothing.
    const std::vector<int32_t> queue = c.fsm->Queue();
    itf->Reserved1(1);
    itf->Reserved4(1);
    itf->Reserved5(1);
    itf->Reserved14();
    itf->Reserved20(1, 2);
    itf->Reserved22(1);
    itf->Reserved28();
    itf->Reserved29();
    itf->Reserved31(1, 2, 3, 4);
    EXPECT_EQ(c.fsm->Queue(), queue);
    EXPECT_EQ(itf->GetStateValueA(), 5);

    EXPECT_TRUE(itf->SwitchState(7));
    EXPECT_FALSE(itf->SwitchState(0));
    EXPECT_GE(itf->GetCurStateProgress(), 0.0f);
}

TEST_F(FsmCore, TheFrameFeedsTheHigherHandToTheClimbCheckAndEntersItsState)
{
    Character c = character(1, kPlayer);
    item(c.body, "selfcharacter");
    auto* speel = new fsmfixture::TestSpeel();
    speel->setParent(c.body, nullptr);
    c.fsm->SetClimbChecker(speel);
    ASSERT_EQ(c.fsm->ClimbChecker(), speel);
    // Height is the second coordinate: 2 for the first hand against 1.5 for the other, so {1, 2,
    // 3} is passed on although the other hand is larger in x and z.
    c.action->hands = {{1, 2, 3}, {4, 1.5f, 6}};
    ASSERT_TRUE(c.fsm->SwitchState(5));
    frame(c.fsm);
    run(c.fsm, 50);
    ASSERT_FALSE(speel->hands.empty());
    EXPECT_EQ(speel->hands.back(), (std::vector<float>{1, 2, 3, 0})); // the left hand is higher
    EXPECT_EQ(c.fsm->CurIndex(), 5);
    // The checker's answer is the index of a state to enter, and the frame that receives it makes
    // the switch.
    speel->answer = 7;
    run(c.fsm, 50);
    EXPECT_EQ(c.fsm->CurIndex(), 7);
}

TEST_F(FsmCore, TheLockCameraIsFreedWhenItsNpcDies)
{
    Character c = character(1, kPlayer);
    c.body->lml("var __cam = 1;\nvar camArgs = \"\";\nvoid SetCam(a, b) { camArgs = \"\" + a + \",\" + b; }\n");
    Item* npc = item(windowA.get(), "npc");
    // The death flag is a script variable, so the test can change it between two frames.
    Item* brain = item(npc, "npccharacter", "var dead = 0;\nfunction GetDeadState() { return dead; }\n");
    c.fsm->SetCameraTarget(npc);
    c.fsm->SetLockedNpc(12);
    ASSERT_TRUE(c.fsm->SwitchState(5));
    run(c.fsm, 100);
    EXPECT_EQ(c.fsm->CameraTarget(), npc);
    brain->lml("dead = 1;");
    run(c.fsm, 50);
    // One frame after the death the target is cleared, the locked NPC goes back to -1 and the body
    // is told SetCam(0, 1).
    EXPECT_EQ(c.fsm->CameraTarget(), nullptr);
    EXPECT_EQ(c.fsm->LockedNpc(), -1);
    EXPECT_EQ(fsmfixture::textOf(c.body->getVar("camArgs")), "0,1");
}
// The debug-drawing service, keeping the lines it is given.
class TestDraw : public InspectKit
{
public:
    IVisualRouteList* CreateVisualRouteList() override { return nullptr; }
    void DrawReserved(uint32_t, uint32_t, uint32_t) override {}
    int DrawLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, uint32_t argb) override
    {
        lines.push_back({from.x, from.y, from.z, to.x, to.y, to.z});
        colours.push_back(argb);
        return int(lines.size()) * 2;
    }
    void DrawText(const D3DXVECTOR3&, const char*, uint32_t) override {}
    void DrawBox(const D3DXVECTOR3&, const D3DXVECTOR3&, uint32_t) override {}
    void Clear() override {}
    std::vector<std::vector<float>> lines;
    std::vector<uint32_t> colours;
};

TEST_F(FsmCore, EachFrameDrawsTheFacingLineOfABodyWithAPositionManager)
{
    TestDraw draw;
    mapscene::SetDebugDrawServiceForTest(&draw);
    Character c = character(2, kNpc);
    ASSERT_TRUE(c.fsm->SwitchState(5));
    frame(c.fsm);
    EXPECT_TRUE(draw.lines.empty()); // no position manager yet
    auto* posmgr = new TestPosmgr();
    posmgr->setParent(c.body, nullptr);
    posmgr->pos[0] = 1;
    posmgr->pos[1] = 2;
    posmgr->pos[2] = 3;
    posmgr->yaw = 90;
    c.fsm->SetPosmgr(posmgr, posmgr);
    run(c.fsm, 50);
    // Taken back before the assertions below, since a failing one leaves the test and the service
    // would keep pointing at the destroyed draw.
    mapscene::SetDebugDrawServiceForTest(nullptr);
    ASSERT_EQ(draw.lines.size(), 1u);
    const std::vector<float>& l = draw.lines[0];
    EXPECT_FLOAT_EQ(l[0], 1);
    EXPECT_FLOAT_EQ(l[1], 2);
    EXPECT_FLOAT_EQ(l[2], 3);
    EXPECT_NEAR(l[3], 0.0f, 1e-5f); // 1 - sin 90
    // The line runs one unit along the ground from the body's position and climbs by 0.1, from 2
    // to 2.1.
    EXPECT_NEAR(l[4], 2.1f, 1e-5f);
    EXPECT_NEAR(l[5], 3.0f, 1e-5f); // 3 - cos 90
    EXPECT_EQ(draw.colours[0], 0xFFFFFF00u);
}

TEST_F(FsmCore, OnCreatedHandsTheOwnCharactersClimbCheckerItsPositionManagerAndBody)
{
    struct Case
    {
        bool self;
        bool handed;
    } cases[] = {{true, true}, {false, false}};
    for (const Case& k : cases)
    {
        Character c = character(1, kPlayer);
        if (k.self)
            item(c.body, "selfcharacter");
        Item* phy = item(c.body, "phy");
        c.body->setVar("bodyphy", VREF(phy));
        auto* speel = new fsmfixture::TestSpeel();
        speel->setParent(c.body, nullptr);
        auto* posmgr = new TestPosmgr();
        posmgr->setParent(c.body, nullptr);
        c.fsm->SetClimbChecker(speel);
        c.fsm->SetPosmgr(posmgr, posmgr);
        // The hand-over happens in this call, so the checker, the position manager and the body's
        // "bodyphy" variable all have to be in place before it. The "selfcharacter" child alone
        // decides whether it takes place.
        c.fsm->OnCreated();
        EXPECT_EQ(speel->posmgr, k.handed ? static_cast<PosmgrInterface*>(posmgr) : nullptr);
        EXPECT_EQ(speel->body, k.handed ? phy : nullptr);
    }
    // An item that is no climb checker binds none.
    Character c = character(1, kPlayer);
    // A plain item is accepted as an argument, but it does not offer the checker interface, so the
    // binding stays null.
    c.fsm->SetClimbChecker(item(c.body, "plain"));
    EXPECT_EQ(c.fsm->ClimbChecker(), nullptr);
}
} // namespace
