// The command-driven state machine of a character made in gml: binding a
// role, switches and repeats by table, the clock that moves on to the
// successor, moves of the model, the idle and done questions, the big map
// every fifth tick, and the fixed answers of its state machine interface.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gamebodyshare.h"
#include "gamecolumns.h"
#include "gamelib/fsm/nfsm.h"
#include "gamestatic/gamestatic.h"
#include "gameservertables.h"
#include "keeping_probe.h"
#include "scripttree.h"
#include "simfsmdoubles.h"
#include "window.h"
#include "winheadless.h"
#include "wintime.h"

namespace
{
constexpr char kStateDb[] = "simrole.mdb";
constexpr int32_t kRole = 4401;
constexpr int32_t kOwnRole = 4400;

// statedef: column 0 the index, 3 the duration, 9 the successor, 12 the
// no-idle flag.
void defineTables()
{
    gameservertables::defineTables();
    static std::once_flag once;
    std::call_once(
        once,
        []
        {
            using gamecolumns::columns;
            using tbdatafixture::TableBuilder;
            TableBuilder states(columns(13, {{12, gamecolumns::kBool}}));
            struct Row
            {
                int32_t index, duration, next;
                bool noIdle;
            };
            for (const Row& r :
                 {Row{1, 0, 0, false}, Row{50, 1000, 0, false}, Row{51, 1000, 52, false},
                  Row{52, 400, 52, false}, Row{70, 0, 0, false}, Row{93, 0, 0, false}, Row{95, 300, 0, false},
                  Row{290, 0, 0, true}, Row{291, 0, 0, true}, Row{300, 0, 0, true}, Row{301, 0, 0, false}})
                states.row()
                    .set(0, r.index)
                    .set(3, r.duration)
                    .set(9, r.next)
                    .set(12, int16_t(r.noIdle ? -1 : 0));
            // A read table keeps its rows in one block.
            tbdatafixture::FakeDocStore* store = tbdatafixture::sharedFakeDocStore();
            ASSERT_NE(store, nullptr);
            store->tables.emplace(std::make_pair(std::string(kStateDb), std::string("statedef")), states);
            tbdatafixture::defineDatabase(kStateDb);
            TBDATA::GetDBSetInterface()->SetRowKey(kStateDb, "statedef", 0, DBUSETYPE_BUF);
        });
}

class NFsmTest : public ksctest::ScriptTreeTest
{
protected:
    void SetUp() override
    {
        ScriptTreeTest::SetUp();
        defineTables();
        platform_win::UseFakeClock(500000);
        Window::CURTIME = platform_win::ClockSource();
        // Role rows live as long as a view of them does.
        for (int32_t role : {kRole, kOwnRole})
        {
            roles.push_back(std::make_unique<TBDATA::CDBRow>(CGameStatic::kServerDb, "rolescp", 0, &role, 1));
            TBDATA::CDBRow& row = *roles.back();
            ASSERT_TRUE(row.SetString(6, kStateDb));
            ASSERT_TRUE(row.SetInt(9, role == kOwnRole ? 17 : 3));
            ASSERT_TRUE(row.SetInt(16, 0));
        }
        own = new Item();
        ownbody::Set(kOwnRole, own.get());
        run("hero = new Item;\n");
        hero = object<Item>("hero");
        ASSERT_NE(hero, nullptr);
        hero->setGroup(1);
        hero->lml("var mapType = 1;\nfunction GetMapType() { return mapType; }\n");
        action = new SimTestAction();
        action->setName("Action");
        action->setParent(hero, nullptr);
        // The stall display is the character's child 18.
        for (int i = 1; i < 18; ++i)
            (new Item())->setParent(hero, nullptr);
        stall = new StallTestItem();
        stall->setParent(hero, nullptr);
        fsm = new NFsm();
        fsm->setParent(hero, nullptr);
        map = new BigMapTestItem();
        map->setName("BigMap");
        map->setParent(windowA.get(), nullptr);
    }
    void TearDown() override
    {
        ownbody::Set(0, nullptr);
        // The character's variables hold a named machine.
        hero->_tidyVar();
        for (script::VREFT<Item>* i : {&own})
            *i = nullptr;
        action = nullptr;
        stall = nullptr;
        fsm = nullptr;
        map = nullptr;
        roles.clear();
        platform_win::UseRealClock();
        ScriptTreeTest::TearDown();
    }
    script::CFUNRESULT call(const char* method, const script::ARGS& args = script::ARGS())
    {
        return fsm->fun(method, args);
    }
    void bind() { ASSERT_EQ(call("SETBODYID", script::ARGS(long(kRole))).state(), script::CFUNRESULT::OK); }
    // The machine's frame ms after the last one.
    void frame(int64_t ms, unsigned long tick = 1)
    {
        platform_win::AdvanceClock(uint64_t(ms));
        Window::CURTIME = platform_win::ClockSource();
        fsm->OnUpdate(tick);
    }
    int64_t now() const { return CGameStatic::GetGameTime(); }

    script::VREFT<Item> own;
    Item* hero = nullptr;
    script::VREFT<SimTestAction> action;
    script::VREFT<StallTestItem> stall;
    script::VREFT<NFsm> fsm;
    script::VREFT<BigMapTestItem> map;
    std::vector<std::unique_ptr<TBDATA::CDBRow>> roles;
};

TEST_F(NFsmTest, TheRoleNamesTheDatabaseAndTheMapTheFirstState)
{
    // Without a row: the trace and an error, nothing bound.
    {
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        keepingprobe::g_traced.clear();
    }
    EXPECT_TRUE(call("SETBODYID", script::ARGS(long(kRole + 9))).isError());
    EXPECT_TRUE(keepingprobe::traced("表ROLEDT中没有[4410]记录"));
    EXPECT_EQ(fsm->GetCurState(), 0);
    EXPECT_TRUE(call("SETBODYID").isError());

    // Map type 1 is not a combat map: the standby state.
    bind();
    EXPECT_EQ(fsm->DbName(), kStateDb);
    EXPECT_EQ(fsm->Action(), action.get());
    EXPECT_EQ(fsm->InitialState(), 93);
    EXPECT_EQ(fsm->GetCurState(), 93);
    EXPECT_EQ(action->acts, std::vector<int>{93});
    EXPECT_TRUE(keepingprobe::traced("[maptype:1][initsta:93]"));
    int32_t key = kRole;
    TBDATA::CDBRow row(CGameStatic::kServerDb, "rolescp", 0, &key, 0);
    EXPECT_EQ(row.GetInt(16), 2);
    EXPECT_EQ(row.GetInt(9), 17) << "the player's own area";

    // On a combat map the initial state is 1, but a current state is kept.
    hero->lml("mapType = 3;");
    bind();
    EXPECT_EQ(fsm->InitialState(), 1);
    EXPECT_EQ(fsm->GetCurState(), 93);
    fsm = new NFsm();
    fsm->setParent(hero, nullptr);
    bind();
    EXPECT_EQ(fsm->GetCurState(), 1);
}

TEST_F(NFsmTest, SwitchesAndRepeatsByTable)
{
    bind();
    struct Case
    {
        int32_t from, to;
        int32_t state; // afterwards
        bool replayed; // the act played again
    } cases[] = {
        {93, 93, 93, false}, {70, 70, 70, false},  {95, 95, 95, false}, {50, 50, 50, true},
        {50, 51, 51, true},  {50, 777, 50, false}, {1, 1, 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        fsm->SwitchState(c.from);
        ASSERT_EQ(fsm->GetCurState(), c.from);
        frame(100);
        frame(100);
        const size_t acts = action->acts.size();
        const float elapsed = fsm->Elapsed();
        fsm->SwitchState(c.to);
        EXPECT_EQ(fsm->GetCurState(), c.state);
        EXPECT_EQ(action->acts.size(), acts + (c.replayed ? 1 : 0));
        EXPECT_EQ(fsm->Elapsed(), c.replayed ? 0.0f : elapsed);
    }
    // "ClearSet" is the same switch; without an index it is refused.
    EXPECT_FALSE(call("ClearSet", script::ARGS(long(300))).isError());
    EXPECT_EQ(fsm->GetCurState(), 300);
    EXPECT_EQ(fsm->PreviousState(), 1);
    EXPECT_TRUE(call("ClearSet").isError());
}

TEST_F(NFsmTest, TheClockMovesOnToTheSuccessorByTable)
{
    bind();
    struct Case
    {
        const char* what;
        int32_t state;
        std::vector<int64_t> frames; // ms of each frame after the first
        int32_t after;
    } cases[] = {
        {"5 ms left stays", 50, {500, 495}, 50},
        {"4 ms left moves on to 1 (no successor)", 50, {500, 496}, 1},
        {"past the end in one frame", 50, {1200}, 1},
        {"the successor named", 51, {996}, 52},
        {"a state of no duration stays", 1, {100000, 100000}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        fsm->SwitchState(93);
        fsm->SwitchState(c.state);
        frame(0);
        for (int64_t ms : c.frames)
            frame(ms);
        EXPECT_EQ(fsm->GetCurState(), c.after);
    }
    // A row naming itself loops: its act plays again at each end.
    fsm->SwitchState(52);
    frame(0);
    const size_t acts = action->acts.size();
    frame(396);
    frame(396);
    EXPECT_EQ(fsm->GetCurState(), 52);
    EXPECT_EQ(action->acts.size(), acts + 2);
    // The act's progress is the share of the duration gone by.
    frame(100);
    ASSERT_FALSE(action->progress.empty());
    EXPECT_NEAR(action->progress.back(), 100.0f / 400.0f, 1e-6);
}

TEST_F(NFsmTest, AMoveRunsInState70UntilItsTargetIsPassed)
{
    bind();
    action->set_Pos(K3Vector3(1, 0.5f, 2));
    // Closer than 0.1: refused, nothing changes.
    EXPECT_FALSE(fsm->ExecMoveCmd(1.03f, 0, 2.04f));
    EXPECT_FALSE(fsm->Moving());
    EXPECT_EQ(fsm->GetCurState(), 93);

    // 3.84 along the diagonal of x and z.
    const float d = 3.84f / std::sqrt(2.0f);
    EXPECT_TRUE(fsm->ExecMoveCmd(1 + d, 0, 2 + d));
    EXPECT_TRUE(fsm->Moving());
    EXPECT_EQ(fsm->GetCurState(), 70);
    EXPECT_EQ(action->acts.back(), 70);
    const size_t acts = action->acts.size();
    // A second command while the move runs in 70 does not play 70 again.
    EXPECT_TRUE(fsm->ExecMoveCmd(1 + d, 0, 2 + d));
    EXPECT_EQ(action->acts.size(), acts);

    int ms = 0;
    while (!fsm->MoveStep(20) && ms < 5000)
        ms += 20;
    EXPECT_GE(ms, 980);
    EXPECT_LE(ms, 1040);
    EXPECT_FALSE(fsm->Moving());
    const K3Vector3 at = action->get_Pos();
    EXPECT_NEAR(at.x, 1 + d, 0.08f);
    EXPECT_NEAR(at.z, 2 + d, 0.08f);
    EXPECT_FLOAT_EQ(at.y, 0.5f);
    ASSERT_FALSE(action->ground.empty());
    EXPECT_FLOAT_EQ(action->ground.back().y, 0.5f + NFsm::kGroundLift);
    EXPECT_EQ(action->acts.size(), acts) << "70 stayed current";
    // Heading: 3π/2 - atan2(dz, dx).
    const K3Matrix4& m = action->get_Matrix();
    const float yaw = std::atan2(m._31, m._33);
    EXPECT_NEAR(std::cos(yaw), std::cos(3 * 3.1415927f / 2 - 3.1415927f / 4), 1e-4);
    EXPECT_NEAR(std::sin(yaw), std::sin(3 * 3.1415927f / 2 - 3.1415927f / 4), 1e-4);

    // A step while the machine is in another state enters 70 again.
    EXPECT_TRUE(fsm->ExecMoveCmd(1, 0, 2));
    fsm->SwitchState(50);
    EXPECT_FALSE(fsm->MoveStep(20));
    EXPECT_EQ(fsm->GetCurState(), 70);
    // "SetPos" is the same command; it needs three numbers.
    EXPECT_TRUE(call("SetPos", script::ARGS(long(5), long(6))).isError());
    script::ARGS to(long(1));
    to.add(long(0));
    to.add(long(2));
    fsm->SwitchState(50);
    EXPECT_FALSE(call("SetPos", to).isError());
    EXPECT_EQ(fsm->GetCurState(), 70);
}

TEST_F(NFsmTest, IdleAndDoneQuestions)
{
    // No row yet: idle is allowed.
    EXPECT_TRUE(fsm->CanIdle());
    bind();
    struct Case
    {
        int32_t state;
        bool idle;
    } cases[] = {{300, false}, {291, false}, {290, true}, {301, true}, {93, true}};
    for (const Case& c : cases)
    {
        fsm->SwitchState(c.state);
        EXPECT_EQ(fsm->CanIdle(), c.idle) << c.state;
    }
    // Another state is done; this one once its duration has gone by since
    // the switch, and then again a duration later.
    fsm->SwitchState(95);
    EXPECT_TRUE(fsm->IsStateDone(50));
    EXPECT_FALSE(fsm->IsStateDone(95));
    platform_win::AdvanceClock(300);
    EXPECT_FALSE(fsm->IsStateDone(95));
    platform_win::AdvanceClock(1);
    EXPECT_TRUE(fsm->IsStateDone(95));
    EXPECT_FALSE(fsm->IsStateDone(95));
    platform_win::AdvanceClock(301);
    EXPECT_TRUE(fsm->IsStateDone(95));
    // The stall display follows the stall state.
    fsm->SwitchState(291);
    fsm->SwitchState(93);
    ASSERT_GE(stall->shown.size(), 2u);
    EXPECT_EQ(stall->shown[stall->shown.size() - 2], 1);
    EXPECT_EQ(stall->shown.back(), 0);
}

TEST_F(NFsmTest, TheBigMapHearsPositionAndHeadingEveryFifthTick)
{
    bind();
    action->set_Pos(K3Vector3(4, 1, -6));
    action->set_YPR(K3Vector3(0.5f, 0, 0));
    for (unsigned long tick = 0; tick <= 11; ++tick)
        frame(20, tick);
    ASSERT_EQ(map->calls.size(), 6u);
    for (size_t i = 0; i < map->calls.size(); i += 2)
    {
        EXPECT_TRUE(map->calls[i].pos);
        EXPECT_EQ(map->calls[i].role, kRole);
        EXPECT_FLOAT_EQ(map->calls[i].a, 4);
        EXPECT_FLOAT_EQ(map->calls[i].b, -6);
        EXPECT_FALSE(map->calls[i + 1].pos);
        EXPECT_NEAR(map->calls[i + 1].a, 0.5f, 1e-5);
    }
    // The model's place goes to its ground attachments every frame.
    EXPECT_EQ(action->ground.size(), 12u);
    EXPECT_FLOAT_EQ(action->ground.back().x, 4);
    // A big map that goes away is looked for again.
    map->del();
    frame(20, 15);
    EXPECT_EQ(map->calls.size(), 6u);
}

TEST_F(NFsmTest, TheInterfaceAnswersWithoutChangingAnything)
{
    bind();
    fsm->SwitchState(50);
    void* out = nullptr;
    ASSERT_TRUE(fsm->QueryInterface2(FsmInterface::kId, &out));
    auto* f = static_cast<FsmInterface*>(out);
    EXPECT_TRUE(f->SetInputDir(90));
    EXPECT_FALSE(f->ProcessDirInput(3));
    FsmAiInput in;
    in.index = 70;
    EXPECT_TRUE(f->Ai_Input(&in));
    EXPECT_TRUE(f->SwitchState(70));
    EXPECT_TRUE(f->DClearSet(70));
    EXPECT_EQ(f->GetStateValueA(), 0);
    EXPECT_EQ(f->GetStateValueB(), 0);
    EXPECT_EQ(f->GetStateTime64(), 0);
    EXPECT_FLOAT_EQ(f->GetActBlend(), 1.0f);
    EXPECT_FALSE(f->GetCurStateRow());
    EXPECT_EQ(f->IFSM_GetNexAct(50), 0);
    EXPECT_EQ(f->GetStateValueC(), 2);
    EXPECT_EQ(f->GetCurState(), nullptr);
    EXPECT_FLOAT_EQ(f->GetCurStateProgress(), 0.0f);
    EXPECT_EQ(fsm->GetCurState(), 50);
}

TEST_F(NFsmTest, ANamedMachineIsItsCharactersChildTwo)
{
    EXPECT_EQ(call("name", script::ARGS("fsm")).state(), script::CFUNRESULT::OK);
    EXPECT_EQ(hero->getVar("fsm").get(), static_cast<script::ScriptObject*>(fsm.get()));
    // "SetMyDbname" takes the database and enters the initial state.
    EXPECT_TRUE(call("SetMyDbname").isError());
    EXPECT_FALSE(call("SetMyDbname", script::ARGS(kStateDb)).isError());
    EXPECT_EQ(fsm->GetCurState(), 1);
    EXPECT_EQ(action->acts, std::vector<int>{1});
    fsm->SwitchState(50);
    EXPECT_FALSE(call("ResetCurState").isError());
    EXPECT_EQ(action->acts, (std::vector<int>{1, 50, 50}));
}
} // namespace
