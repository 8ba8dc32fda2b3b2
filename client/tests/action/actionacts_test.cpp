// Acts on the built model: state rows and files, looping, progress, the
// attachments' acts in step, the model folder's own state table, rotate
// frames and bone rotations.
#include "actionfixture.h"
#include "lm3danictrl.h"

namespace
{
using namespace actionfixture;

// Each test plays state rows or act files on a character built by the fixture, then reads the act
// length, frame position and loop count back from the body model and its attachments. The lengths
// come from the fixture's constants, so an act is recognised by how long it is.
class ActionActs : public ActionTree
{
protected:
    // A row that is not ready ends only this helper, not the calling test, since ASSERT_TRUE just
    // returns from play. The test then goes on with whatever act was set before.
    void play(ksAction* action, int32_t id)
    {
        xref<TBDATA::CDBRow> r = row(kUserDb, "statedef", id);
        ASSERT_TRUE(r && r->IsReady()) << id;
        r->AddRef();
        static_cast<ActionInterface*>(action)->Set_Act(r.get(), 1.0f);
    }
    static int position(LM3D_SkinModel* m) { return m->get_AniCtrl()->get_Position(); }
    // Role 1 with the short-act attachment 204 in slot 3 as well.
    Character withAttachments()
    {
        Character c = built(1);
        // EXPECT and not ASSERT, because ASSERT_TRUE needs a function that returns void and this
        // one returns the character.
        EXPECT_TRUE(c.action->ShowPartEx(204, 0));
        return c;
    }
    LM3D_SkinModel* sub(Character& c, int slot)
    {
        // Null for an empty slot and also for a static attachment, as the cast accepts skinned
        // models only.
        return dynamic_cast<LM3D_SkinModel*>(c.action->GetSubModel(slot));
    }
};

TEST_F(ActionActs, ALoopingStatePlayedAgainKeepsItsActAndAStateThatPlaysOnceRestarts)
{
    Character c = built(1);
    play(c.action, 1);
    EXPECT_EQ(c.action->m_nCurActId, 1);
    EXPECT_EQ(c.action->get_AniCtrl()->get_Loopes(), -1) << "looping";
    EXPECT_TRUE(c.action->get_Flags(0x00000400u)) << "act blending";
    // Frame 10 is a marker: it survives a second play of the looping state 1, while the same
    // marker under state 2 goes back to 0.
    c.action->get_AniCtrl()->set_Position(10);
    play(c.action, 1);
    EXPECT_EQ(position(c.action), 10);
    play(c.action, 2);
    EXPECT_EQ(c.action->get_ActDuration(0), kRunLength);
    EXPECT_EQ(c.action->get_AniCtrl()->get_Loopes(), 1);
    c.action->get_AniCtrl()->set_Position(10);
    play(c.action, 2);
    EXPECT_EQ(position(c.action), 0) << "restarted";
}

TEST_F(ActionActs, ProgressPositionsTheActAndIsCappedAtItsEnd)
{
    Character c = built(1);
    play(c.action, 2);
    ActionInterface* a = c.action;
    struct Case
    {
        float progress;
        // A progress of 1.5 is held at the act's last frame, and 0.999 is cut down to a whole
        // frame, not rounded up, so the end is reached only at full progress.
        int position;
    } cases[] = {{0.5f, kRunLength / 2}, {1.5f, kRunLength}, {0.0f, 0}, {0.999f, int(kRunLength * 0.999f)}};
    for (const Case& k : cases)
    {
        a->UpdateAct(k.progress);
        EXPECT_EQ(position(c.action), k.position) << k.progress;
        EXPECT_TRUE(c.action->get_AniCtrl()->IsPause()) << k.progress;
    }
}

TEST_F(ActionActs, AttachmentsLockedToTheBodyStopAtTheirOwnLengthAndTheOthersSpanTheProgress)
{
    Character c = withAttachments();
    play(c.action, 1);
    ASSERT_NE(sub(c, 0), nullptr);
    ASSERT_NE(sub(c, 3), nullptr);
    EXPECT_EQ(sub(c, 0)->get_ActDuration(0), kShortLength) << "the appendix act of slot 0";
    EXPECT_EQ(c.action->m_aSubActSync[0], 0);
    EXPECT_EQ(c.action->m_aSubActSync[3], 1);
    // Slot 0 (sync 0) scales the progress to its own length. Slot 3 (sync 1) follows the body's
    // frame number, kStandLength * 0.75, and is held at kShortLength. The two checks on slot 3
    // need a kShortLength between a quarter and three quarters of kStandLength.
    static_cast<ActionInterface*>(c.action)->UpdateAct(0.75f);
    EXPECT_EQ(position(c.action), int(kStandLength * 0.75f));
    EXPECT_EQ(position(sub(c, 0)), int(kShortLength * 0.75f)) << "sync 0 spans its own length";
    EXPECT_EQ(position(sub(c, 3)), kShortLength) << "sync 1 stops at its own end";
    static_cast<ActionInterface*>(c.action)->UpdateAct(0.25f);
    EXPECT_EQ(position(sub(c, 3)), int(kStandLength * 0.25f)) << "frame-locked below its end";
}

TEST_F(ActionActs, AStateWithoutColumn3PlaysItsActOnlyAndKeepsTheLoopCount)
{
    Character c = withAttachments();
    // Neither state 1 (-1) nor state 2 (1) sets a count of 7, so finding it afterwards shows that
    // state 3 left the count alone.
    c.action->get_AniCtrl()->set_Loopes(7);
    const int weaponAct = sub(c, 0)->get_ActDuration(0);
    play(c.action, 3);
    EXPECT_EQ(c.action->get_ActDuration(0), kRunLength);
    EXPECT_EQ(c.action->get_AniCtrl()->get_Loopes(), 7);
    EXPECT_EQ(sub(c, 0)->get_ActDuration(0), weaponAct) << "no appendix acts";
}

TEST_F(ActionActs, AppendixActsPlayOnlyForPlayersTheListedRoleTypesOrPartBuiltModels)
{
    struct Case
    {
        int objectType;
        int roleType;
        // Object type 1 plays the appendix acts even with role type 0. Object type 3 plays them
        // with role types 55 and 9, but not with 0 or 56.
        bool plays;
    } cases[] = {{1, 0, true}, {3, 0, false}, {3, 55, true}, {3, 9, true}, {3, 56, false}};
    for (const Case& k : cases)
    {
        Character c = built(1, k.objectType);
        // Set before play, because the appendix acts are chosen while the state is being set.
        c.action->m_nRoleType = k.roleType;
        play(c.action, 1);
        EXPECT_EQ(sub(c, 0)->get_ActDuration(0) == kShortLength, k.plays)
            << k.objectType << " " << k.roleType;
        // Every round builds role 1 anew, so this round's body is deleted first.
        c.body->del();
    }
}

TEST_F(ActionActs, TheSecondAppendixVariantPlaysTheSecondNameAndNoneWithoutOne)
{
    Character c = withAttachments();
    // A variant of 1 asks for the second act name in the row's list.
    c.action->m_nAppendVariant = 1;
    // State 1 names one act only: the weapon keeps its own.
    play(c.action, 1);
    EXPECT_EQ(sub(c, 0)->get_ActDuration(0), kWeaponLength);
    play(c.action, 2);
    EXPECT_EQ(sub(c, 0)->get_ActDuration(0), kShortLength) << "state 2 names two acts for slot 0";
}

TEST_F(ActionActs, ActFilesLoseOneLeadingSlashAndComeFromTheActRootAndModelFolder)
{
    Character c = built(1);
    struct Case
    {
        const char* given;
        std::string trimmed;
    } cases[] = {
        {"\\run.k3act", "run.k3act"}, {"/run.k3act", "run.k3act"}, {"//x", "/x"}, {"a\\b", "a\\b"}, {"", ""}};
    for (const Case& k : cases)
        EXPECT_EQ(ksAction::TrimActName(k.given), k.trimmed) << k.given;
    ActionInterface* a = c.action;
    a->Set_Act("\\run.k3act");
    EXPECT_EQ(c.action->get_ActDuration(0), kRunLength);
    // A null name is traced once and leaves the running act in place, so the length is still that
    // of the file set above.
    a->Set_Act(static_cast<const char*>(nullptr));
    EXPECT_EQ(tracesWith("ksAction::Set_Act 没有找到动作文件！").size(), 1u);
    EXPECT_EQ(c.action->get_ActDuration(0), kRunLength) << "the act playing stays";
}

TEST_F(ActionActs, PlatActReadsTheModelFoldersOwnStateTable)
{
    Character c = built(1);
    ActionInterface* a = c.action;
    // Row 2 plays, 77 fails at opening the row, and 4 fails at its act file. Each failure has a
    // trace text of its own.
    a->PlatAct(2, 0);
    EXPECT_EQ(c.action->get_ActDuration(0), kRunLength);
    a->PlatAct(77, 0);
    EXPECT_EQ(tracesWith("ActionManager::PlatAct open err!").size(), 1u);
    a->PlatAct(4, 0);
    EXPECT_EQ(tracesWith("ActionManager::PlatAct act file err!!").size(), 1u);
    c.action->m_sModelFolder.clear();
    // The earlier failures also contain "PlatAct" and would spoil the check for an empty list.
    clearTraces();
    a->PlatAct(77, 0);
    EXPECT_TRUE(tracesWith("PlatAct").empty()) << "nothing without a model folder";
}

// At namespace scope, so that the sleep function can fill it without a capture.
std::vector<int> g_sleeps;

TEST_F(ActionActs, PlayAllActPlaysEveryActOfTheTableAndWaits100MsAfterEach)
{
    Character c = built(1);
    g_sleeps.clear();
    // Stands in for the real wait: the test records the times asked for and does not spend them.
    ksaction::setSleepFunction([](int ms) { g_sleeps.push_back(ms); });
    c.action->PlayAllAct();
    // Taken off before the checks, so that later tests in this process do not record into the
    // list.
    ksaction::setSleepFunction(nullptr);
    EXPECT_EQ(g_sleeps, (std::vector<int>{100, 100, 100, 100, 100})) << "five state rows";
    EXPECT_EQ(c.action->get_ActDuration(0), kRunLength) << "the last row's act";
}

TEST_F(ActionActs, TenRotateFramesSteppedEvery200MsMoveOnlyEvery300Ms)
{
    FakeClock clock(10000);
    Character c = built(1);
    for (int i = 0; i < 10; ++i)
    {
        ksaction::BoneMatrix pose;
        pose.bone = 1;
        D3DXMatrixTranslation(&pose.matrix, float(i), 0, 0);
        c.action->m_rotateFrames.push_back({pose});
    }
    // The first step moves at once, with no waiting time before it, and takes the frame count from
    // the list.
    c.action->StepRotateFrame(1);
    EXPECT_EQ(c.action->m_nRotateIndex, 1);
    EXPECT_EQ(c.action->m_nRotateCount, 10);
    EXPECT_EQ(c.action->get_BoneCtrl(1), 2) << "the bone under direct control";
    // The wait is counted from the last move, not from the last call: the step at 200 ms is
    // refused, and the one 100 ms later moves because 300 ms have then passed.
    clock.advance(200);
    c.action->StepRotateFrame(1);
    EXPECT_EQ(c.action->m_nRotateIndex, 1);
    clock.advance(100);
    c.action->StepRotateFrame(1);
    EXPECT_EQ(c.action->m_nRotateIndex, 2);
    // Seven steps lead from index 2 to 9; the other five must not go past the last frame.
    // Backwards, nine of the twelve steps reach 0 and the rest stay there.
    for (int i = 0; i < 12; ++i)
    {
        clock.advance(300);
        c.action->StepRotateFrame(1);
    }
    EXPECT_EQ(c.action->m_nRotateIndex, 9) << "at most the last";
    for (int i = 0; i < 12; ++i)
    {
        clock.advance(300);
        c.action->StepRotateFrame(2);
    }
    EXPECT_EQ(c.action->m_nRotateIndex, 0);
    clock.advance(300);
    c.action->StepRotateFrame(3);
    EXPECT_EQ(c.action->m_nRotateIndex, 0) << "other directions do nothing";
}

TEST_F(ActionActs, BoneRotationsAccumulateUpToTheirLimits)
{
    Character c = built(1);
    // The first three numbers are added per call, the last three are the limits per axis. After
    // two calls x is 1.0, below 1.2; y would be -1.0 and is held at -0.8, so a negative turn takes
    // a negative limit; z is 0.2.
    c.action->AddBoneRotation(1, 0.5f, -0.5f, 0.1f, 1.2f, -0.8f, 5.0f);
    c.action->AddBoneRotation(1, 0.5f, -0.5f, 0.1f, 1.2f, -0.8f, 5.0f);
    const K3Vector3& r = c.action->m_boneRotations[1];
    EXPECT_FLOAT_EQ(r.x, 1.0f);
    EXPECT_FLOAT_EQ(r.y, -0.8f) << "held at the limit";
    EXPECT_FLOAT_EQ(r.z, 0.2f);
    // x would come to 1.5 and is held at 1.2.
    c.action->AddBoneRotation(1, 0.5f, 0, 0, 1.2f, 0, 0);
    EXPECT_FLOAT_EQ(c.action->m_boneRotations[1].x, 1.2f);
    EXPECT_EQ(c.action->get_BoneCtrl(1), 2);
}
} // namespace
