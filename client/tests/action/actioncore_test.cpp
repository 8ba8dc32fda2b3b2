// The model's life: the interface query, the first build and what waits for
// it (deferred acts, visibility), the frame clock and deletion.
#include "actionfixture.h"

namespace
{
using namespace actionfixture;

class ActionCore : public ActionTree
{
};

TEST_F(ActionCore, TheTwoInterfacesAnswerTheirIdsAndNothingElse)
{
    Character c = character();
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(c.action->QueryInterface2(ActionInterface::kId, &out), 1);
    EXPECT_EQ(out, static_cast<ActionInterface*>(c.action));
    EXPECT_EQ(c.action->QueryInterface2(GroundPosInterface::kId, &out), 1);
    EXPECT_EQ(out, static_cast<GroundPosInterface*>(c.action));
    EXPECT_EQ(c.action->QueryInterface2(0x1234567812345678ull, &out), 0);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ActionCore, SubModelsOutsideTheFiveSlotsAnswerNull)
{
    Character c = character();
    ActionInterface* a = c.action;
    for (int slot : {-1, 5, 1000})
        EXPECT_EQ(a->GetSubModel(slot), nullptr) << slot;
}
} // namespace

namespace
{
using namespace actionfixture;

class ActionBuild : public ActionTree
{
protected:
    xref<TBDATA::CDBRow> state(int32_t id) { return row(kUserDb, "statedef", id); }
    // A state row handed over as the state machine hands it: one reference
    // that the model releases.
    void play(ksAction* action, int32_t id)
    {
        xref<TBDATA::CDBRow> r = state(id);
        ASSERT_TRUE(r && r->IsReady()) << id;
        r->AddRef();
        static_cast<ActionInterface*>(action)->Set_Act(r.get(), 1.0f);
    }
    long var(Item* item, const char* name) { return item->getVar(name) ? item->getVar(name)->to_long() : -1; }
};

constexpr char kCounting[] = "var shows = 0;\nvoid ActionShowFinished() { shows = shows + 1; }\n";

TEST_F(ActionBuild, TheBuildWaitsForReadyToShowAndForEveryDownload)
{
    ksAction::CreatePartsDB();
    Character c = character(1, kCounting);
    ActionInterface* a = c.action;
    c.action->m_nRoleId = 1;
    frame(c.action);
    EXPECT_FALSE(a->HasModel()) << "ready to show is 0";
    c.action->m_bReadyToShow = 1;
    c.action->_downloadstart();
    frame(c.action);
    EXPECT_FALSE(a->HasModel()) << "a download is pending";
    EXPECT_EQ(var(c.body, "shows"), 0);
    c.action->_downloadok();
    frame(c.action);
    EXPECT_TRUE(a->HasModel());
    EXPECT_EQ(c.action->get_BoneCount(), 2u) << "the skeleton of the first part's definition";
    EXPECT_EQ(c.action->get_SkinCount(), 15u);
    EXPECT_EQ(var(c.body, "shows"), 1);
    frame(c.action);
    EXPECT_EQ(var(c.body, "shows"), 1) << "once per build";
    c.action->SetShowType(1);
    EXPECT_FALSE(a->HasModel());
    frame(c.action);
    EXPECT_EQ(var(c.body, "shows"), 2) << "a new show type builds again";
}

TEST_F(ActionBuild, AModelHiddenBeforeItsFirstBuildIsBuiltHidden)
{
    ksAction::CreatePartsDB();
    Character c = character();
    ActionInterface* a = c.action;
    a->SetVisible(0);
    EXPECT_TRUE(c.action->isVisible()) << "nothing to hide yet";
    c.action->m_nRoleId = 1;
    c.action->m_bReadyToShow = 1;
    frame(c.action);
    EXPECT_TRUE(a->HasModel());
    EXPECT_FALSE(c.action->isVisible());
    EXPECT_EQ(c.action->m_bWantVisible, 1);
    a->SetVisible(1);
    EXPECT_TRUE(c.action->isVisible());
}

TEST_F(ActionBuild, ActsAskedForBeforeTheBuildReachTheStateMachineInOrderRightAfterIt)
{
    ksAction::CreatePartsDB();
    Character c = character();
    play(c.action, 2);
    play(c.action, 1);
    EXPECT_TRUE(c.fsm->calls.empty());
    EXPECT_EQ(c.action->DeferredCount(), 2u);
    c.action->m_nRoleId = 1;
    c.action->m_bReadyToShow = 1;
    frame(c.action);
    EXPECT_EQ(c.fsm->calls, (std::vector<std::string>{"ClearSet(2)", "ClearSet(1)"}));
    EXPECT_EQ(c.action->DeferredCount(), 0u);
}

TEST_F(ActionBuild, AStateMachineDeletedBeforeTheBuildDropsItsCalls)
{
    ksAction::CreatePartsDB();
    Character c = character();
    script::VREFT<RecordingFsm> fsm(c.fsm);
    play(c.action, 2);
    play(c.action, 1);
    fsm->del();
    c.action->m_nRoleId = 1;
    c.action->m_bReadyToShow = 1;
    frame(c.action);
    EXPECT_TRUE(c.action->HasModel());
    EXPECT_TRUE(fsm->calls.empty());
    EXPECT_EQ(c.action->DeferredCount(), 0u);
}

TEST_F(ActionBuild, TheFrameClockStartsAtTheFirstUpdateAfterTheBuild)
{
    ksAction::CreatePartsDB();
    FakeClock clock(5000);
    Character c = character();
    c.action->OnUpdate(0);
    EXPECT_EQ(c.action->m_nLastTick, 0) << "nothing before the build";
    c.action->m_nRoleId = 1;
    c.action->m_bReadyToShow = 1;
    c.action->update();
    clock.advance(700);
    c.action->OnUpdate(0);
    EXPECT_EQ(c.action->m_nLastTick, 5700) << "elapsed 0: the first tick is now";
    clock.advance(100);
    c.action->OnUpdate(0);
    EXPECT_EQ(c.action->m_nLastTick, 5800);
}

TEST_F(ActionBuild, DeletingTheModelDropsItsWaitingCallsUncalled)
{
    ksAction::CreatePartsDB();
    Character c = character();
    play(c.action, 1);
    EXPECT_EQ(c.action->DeferredCount(), 1u);
    c.action->del();
    EXPECT_EQ(c.action->DeferredCount(), 0u);
    EXPECT_TRUE(c.fsm->calls.empty());
}
} // namespace
