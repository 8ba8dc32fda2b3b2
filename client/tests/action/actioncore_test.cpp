// The model's life: the interface query, the first build and what waits for
// it (deferred acts, visibility), the frame clock and deletion.
#include <cmath>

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
    // Starts as something other than null, so the null checked at the end must have been written
    // by the failing query.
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
    // Slots 0 to 4 exist; -1 and 5 are the nearest numbers outside on either side.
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
        // r keeps its own reference to the end of the function, and the AddRef gives the model one
        // to release. Without it the model's release would use up r's, and the row would be
        // released once too often. A failed ASSERT leaves this helper only; the calling test goes
        // on.
        xref<TBDATA::CDBRow> r = state(id);
        ASSERT_TRUE(r && r->IsReady()) << id;
        r->AddRef();
        static_cast<ActionInterface*>(action)->Set_Act(r.get(), 1.0f);
    }
    // A missing variable gives -1, which no count can be, so it cannot pass for "not yet called".
    long var(Item* item, const char* name) { return item->getVar(name) ? item->getVar(name)->to_long() : -1; }
};

constexpr char kCounting[] = "var shows = 0;\nvoid ActionShowFinished() { shows = shows + 1; }\n";

TEST_F(ActionBuild, TheBuildWaitsForReadyToShowAndForEveryDownload)
{
    ksAction::CreatePartsDB();
    Character c = character(1, kCounting);
    ActionInterface* a = c.action;
    // Role and ready flag are set as plain fields, so that each condition for the build can be
    // opened on its own.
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
    // Changing the show type drops the model at once; the next frame builds it and calls
    // ActionShowFinished again, 1 + 1 = 2.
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
    // Before the build the hide is kept as a wish: isVisible() stays true until the model exists
    // and the build carries the wish out.
    a->SetVisible(0);
    EXPECT_TRUE(c.action->isVisible()) << "nothing to hide yet";
    c.action->m_nRoleId = 1;
    c.action->m_bReadyToShow = 1;
    frame(c.action);
    EXPECT_TRUE(a->HasModel());
    EXPECT_FALSE(c.action->isVisible());
    // The field reads 1 while the model is hidden, so it is not the place to ask whether the model
    // is shown.
    EXPECT_EQ(c.action->m_bWantVisible, 1);
    a->SetVisible(1);
    EXPECT_TRUE(c.action->isVisible());
}

TEST_F(ActionBuild, ActsAskedForBeforeTheBuildReachTheStateMachineInOrderRightAfterIt)
{
    ksAction::CreatePartsDB();
    Character c = character();
    // The ids go in falling order, so the recorded list proves the order of asking and not an
    // order by id.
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
    // Keeps the object alive past del(), so the test can still read what it recorded.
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
    // update() builds without OnUpdate(), so the tick is still unset when the clock moves on. The
    // first OnUpdate() then stores 5000 + 700 = 5700, and the next one 5800.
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
    // del() empties the queue itself, as no frame runs here. The state machine still exists and
    // would have recorded a call.
    c.action->del();
    EXPECT_EQ(c.action->DeferredCount(), 0u);
    EXPECT_TRUE(c.fsm->calls.empty());
}
} // namespace

namespace
{
using namespace actionfixture;

// The character's weapon effects: keeps what the model tells them.
class TestWeaponEff : public Item, public Weapon_P_EffectInterface
{
    LUMO_SCRIPT_CLASS(TestWeaponEff, "TestWeaponEff", Item, Item)

public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        // The cast moves the pointer to the interface part of the object, which cannot be done any
        // more once it is a void*. Other ids go on to Item, so the base's answers stay available.
        if (id == Weapon_P_EffectInterface::kId)
        {
            *out = static_cast<Weapon_P_EffectInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    // Each call becomes one text in a list shared by the three methods, so a test can check the
    // order across them as well as the arguments.
    void PrepareChangeWeapon(int32_t roleId) override { calls.push_back("role " + std::to_string(roleId)); }
    void SetWeaponPartShow(int32_t slot, int32_t visible) override
    {
        calls.push_back("slot " + std::to_string(slot) + " " + std::to_string(visible));
    }
    void ChangeWeaponOk(int32_t flag) override { calls.push_back("ok " + std::to_string(flag)); }
    std::vector<std::string> calls;
};

class ActionVisibility : public ActionTree
{
};

TEST_F(ActionVisibility, ShowingAndHidingTellsTheEffectAndSoundManagersAndTheWeaponEffects)
{
    ksAction::CreatePartsDB();
    Character c = character();
    script::VREFT<RecordingFsm> managers[2] = {new RecordingFsm(), new RecordingFsm()};
    // The model reaches the two managers through these variables of the body, so the names must
    // match.
    c.body->setVar("bodyeffmgr", managers[0].get());
    c.body->setVar("bodysndmgr", managers[1].get());
    script::VREFT<TestWeaponEff> eff(new TestWeaponEff());
    ASSERT_FALSE(call(c.action, "setWeaponEff", script::ARGS(eff.get())).isError());
    ASSERT_FALSE(call(c.action, "SETBODYID", script::ARGS(1L)).isError());
    EXPECT_EQ(eff->calls, (std::vector<std::string>{"role 1"}));
    eff->calls.clear();
    // SETBODYID may have started downloads, and one still pending would hold the build back; each
    // _downloadok ends one.
    while (c.action->getDownloadingCount() > 0)
        c.action->_downloadok();
    frame(c.action);
    ASSERT_TRUE(c.action->HasModel());
    // Each attachment made tells its visibility, then the build is told.
    EXPECT_EQ(eff->calls, (std::vector<std::string>{"slot 0 1", "slot 1 1", "ok 0"}));
    eff->calls.clear();
    c.action->SetVisible(0);
    EXPECT_EQ(eff->calls, (std::vector<std::string>{"slot 0 0", "slot 1 0"}));
    eff->calls.clear();
    c.action->SetVisible(1);
    EXPECT_EQ(eff->calls, (std::vector<std::string>{"slot 0 1", "slot 1 1"}));
    // These lists were not cleared on the way, so they hold everything since the start: the first
    // build told the managers nothing, the hide and the show one call each.
    for (auto& m : managers)
        EXPECT_EQ(m->calls, (std::vector<std::string>{"ShouldCreate(0)", "ShouldCreate(1)"}));
}

TEST_F(ActionVisibility, TheChatModelOfMapTypeTwoLetsAModelShownEarlyBuild)
{
    ksAction::CreatePartsDB();
    Character c = character();
    Item* chat = new Item();
    chat->setName("bodychatsimple");
    chat->setParent(c.body, nullptr);
    chat->lml("void GetChatMapType() { return 2; }\n");
    c.action->m_nRoleId = 1;
    // The test does not set the ready flag itself: with a chat model that answers 2 in place,
    // SetVisible(1) on a model not yet built is enough to set it.
    c.action->SetVisible(1);
    EXPECT_EQ(c.action->m_bReadyToShow, 1) << "SETBODYID ran with the role";
    EXPECT_EQ(c.action->m_showFiles.size(), 2u + 5u * 3u);
}

TEST_F(ActionVisibility, TheStallModelStandsBesideTheModelTurnedWithIt)
{
    Character c = built(1);
    EXPECT_TRUE(call(c.action, "SetStallVisible", script::ARGS(1L)).isError()) << "no stall model";
    auto* stall = new LM3D_FModel();
    stall->setParent(c.action, nullptr);
    c.action->m_pStallModel = stall;
    c.action->m_fStallDistance = 2.0f;
    c.action->set_Pos(K3Vector3(10, 1, 20));
    ASSERT_FALSE(call(c.action, "SetStallVisible", script::ARGS(1L)).isError());
    const float yaw = 0.8f;
    // The stall stands 2 away from (10, 1, 20) at the angle 0.8: x = 10 - 2 * 0.697 = 8.607 and z
    // = 20 - 2 * 0.717 = 18.565, with y unchanged.
    EXPECT_NEAR(stall->get_Pos().x, 10 - 2 * std::cos(yaw), 1e-5);
    EXPECT_NEAR(stall->get_Pos().y, 1, 1e-5);
    EXPECT_NEAR(stall->get_Pos().z, 20 - 2 * std::sin(yaw), 1e-5);
    EXPECT_TRUE(stall->isVisible());
    ASSERT_FALSE(call(c.action, "SetStallVisible", script::ARGS(0L)).isError());
    EXPECT_FALSE(stall->isVisible());
    EXPECT_EQ(c.action->getvalue("StallModel").get(), stall);
}

TEST_F(ActionVisibility, SmallMethodsOfTheModel)
{
    Character c = built(1);
    ASSERT_FALSE(call(c.action, "SetScale", script::ARGS(new script::Vector3Object(2, 3, 4))).isError());
    EXPECT_FLOAT_EQ(c.action->get_Scale().y, 3);
    ASSERT_FALSE(call(c.action, "SetActBlendDu", script::ARGS(0L, 1L)).isError());
    EXPECT_TRUE(c.action->get_Flags(0x00000800u)) << "blend in world";
    // A second argument that is a number and not a colour text is no error.
    ASSERT_FALSE(call(c.action, "ChgPartColor", script::ARGS(0L, 0L)).isError());
    script::ARGS colour(0L);
    colour.add("ff204080");
    ASSERT_FALSE(call(c.action, "ChgPartColor", colour).isError());
    // The text is hex in the order alpha, red, green, blue, so the green of "ff204080" is 40 hex =
    // 64.
    EXPECT_FLOAT_EQ(c.action->get_SkinPlayer()->get_Mtl(0, 0)->Mtl.Diffuse.g, 64.0f / 255.0f);
    script::ARGS outside(20L);
    outside.add("ff204080");
    EXPECT_TRUE(call(c.action, "ChgPartColor", outside).isError());
    EXPECT_TRUE(call(c.action, "SetSubShader", script::ARGS("x")).isError());
    EXPECT_EQ(tracesWith("设置武器shader信息 参数错误").size(), 1u);
    ASSERT_FALSE(call(c.action, "ActionShow", script::ARGS(0L)).isError());
    EXPECT_FALSE(c.action->isVisible());
    ASSERT_FALSE(call(c.action, "SetLoadDefaultAct", script::ARGS(0L)).isError());
    EXPECT_EQ(c.action->m_bPlayDefaultAct, 0);
    ASSERT_FALSE(call(c.action, "SetEquipToFashion", script::ARGS(4L, 19L)).isError());
    ASSERT_FALSE(call(c.action, "MapDefaultEquipToFashion", script::ARGS(111L, 103L)).isError());
    EXPECT_EQ(c.action->m_equipColumns.size(), 1u);
    EXPECT_EQ(c.action->m_equipParts.size(), 1u);
    EXPECT_TRUE(call(c.action, "SetEquipToFashion", script::ARGS(4L)).isError());
    ASSERT_FALSE(call(c.action, "name", script::ARGS("Model")).isError());
    EXPECT_STREQ(c.action->getName(), "Model");
    EXPECT_EQ(c.body->getVar("Model").get(), c.action) << "published in the parent";
}
} // namespace
