// The model's script methods through the runtime: a page makes a character
// with its model and a gml script builds it by role; the dispatcher's
// argument checks and its deferral of the late methods until the build.
#include "actionfixture.h"

#include "frame_harness.h"
#include "winheadless.h"

namespace
{
using namespace actionfixture;

// Calls the model's script methods from gml or through call() and checks their argument errors,
// results and deferral. page() makes a hero with FSM and model and optionally runs a script on it;
// once roots and a role or part ids are given, untilBuilt() pumps frames until the model stands.
// Methods called too early wait in a queue, seen through DeferredCount(), which is replayed with
// the build.
class ActionScript : public ActionTree
{
protected:
    static void SetUpTestSuite()
    {
        ActionTree::SetUpTestSuite();
        if (!script::ScrivoObject::hasClass("RecordingFsm"))
            script::ScrivoObject::addClass("RecordingFsm", new RecordingFsm());
    }
    void SetUp() override
    {
        ActionTree::SetUp();
        // The parts tables are loaded here, so tests whose script does not call CreatePartsDB can
        // build as well.
        ksAction::CreatePartsDB();
        harness = std::make_unique<frameharness::FrameHarness>(screen.get());
    }
    void TearDown() override
    {
        // The harness works on the base's screen and therefore has to go first.
        harness.reset();
        ActionTree::TearDown();
    }
    // The page's character: a body with the state machine and the model.
    Character page(const std::string& bodyScript = "")
    {
        parent->lml("<Item name=\"hero\"><RecordingFsm name=\"FSM\"/><ksAction name=\"Action\"/></Item>");
        Character c;
        c.body = parent->find("hero", 0);
        EXPECT_NE(c.body, nullptr);
        if (!c.body)
            return c;
        c.fsm = dynamic_cast<RecordingFsm*>(c.body->find("FSM", 0));
        c.action = dynamic_cast<ksAction*>(c.body->find("Action", 0));
        EXPECT_TRUE(c.fsm && c.action);
        // Without a script the character stays bare, with no roots and no role, and the test sets
        // up what it needs.
        if (!bodyScript.empty())
            c.body->lml(bodyScript.c_str());
        return c;
    }
    bool untilBuilt(ksAction* a)
    {
        // Up to 200 frames of 20 ms each; a build that does not finish gives false and fails the
        // caller's assertion.
        for (int i = 0; i < 200 && !a->HasModel(); ++i)
        {
            harness->frame();
            platform_win::AdvanceClock(20);
            usleep(1000);
        }
        return a->HasModel();
    }
    static std::string roots() { return "\"" + modelRoot() + "\""; }
    static long var(Item* item, const char* name)
    {
        VREF v = item->getVar(name);
        return v ? v->to_long() : -999;
    }
    std::unique_ptr<frameharness::FrameHarness> harness;
};

TEST_F(ActionScript, APageBuildsACharacterFromItsRole)
{
    Character c = page("var shown = 0;\nvoid ActionShowFinished() { shown = shown + 1; }\n"
                       "var a = find(\"Action\");\na.CreatePartsDB();\na.SetUserPath(" +
                       roots() + ");\na.SetActRootPath(" + roots() + ");\na.SETBODYID(1);\n");
    ASSERT_TRUE(c.action);
    // The file list is complete as soon as SETBODYID has run, before any frame: skeleton, act and
    // three files for each of five parts.
    EXPECT_EQ(c.action->m_showFiles.size(), 2u + 5u * 3u);
    ASSERT_TRUE(untilBuilt(c.action));
    EXPECT_EQ(var(c.body, "shown"), 1);
    EXPECT_EQ(c.action->get_BoneCount(), 2u);
    EXPECT_NE(c.action->GetSubModel(0), nullptr);
    EXPECT_NE(c.action->GetSubModel(1), nullptr);
    // Two levels of escaping leave the script with one leading backslash, which GetFilePath
    // replaces by the slash after the folder.
    c.body->lml("var p = a.GetFilePath(\"\\\\run.k3act\");\n");
    EXPECT_EQ(textOf(c.body->getVar("p")), modelRoot() + "a003/run.k3act");
}

TEST_F(ActionScript, TheDisplayValuesTensDigitChoosesTheFashionView)
{
    Character c = page();
    ASSERT_TRUE(c.action);
    // The model reports its type to the window's script, so the handler has to exist before the
    // first _SetDisCfg call.
    window->lml("var lastType = 0;\nvoid SetActionType(t, b, r) { lastType = t; }\n");
    struct Case
    {
        long value;
        long type;
    } cases[] = {{10, 2}, {15, 2}, {19, 2}, {1, 1}, {9, 1}, {20, 1}, {110, 1}, {266, 2}};
    // The cases fit a rule on the low byte: it gives the fashion view when it lies in 10 to 19. So
    // 266 counts as 266 - 256 = 10 and gives 2, while 110 gives 1 although its tens digit is 1.
    for (const Case& k : cases)
    {
        c.body->lml(("find(\"Action\")._SetDisCfg(" + std::to_string(k.value) + ");").c_str());
        EXPECT_EQ(var(window.get(), "lastType"), k.type) << k.value;
        EXPECT_EQ(c.action->m_nShowType, k.type) << k.value;
    }
}

TEST_F(ActionScript, ShowRoleByStructTakesOneToFifteenPartIds)
{
    Character c = page();
    ASSERT_TRUE(c.action);
    // page() sets no roots, and the build at the end of this test needs them to find its files.
    c.action->SetUserPath(modelRoot().c_str());
    c.action->SetActRootPath(modelRoot().c_str());
    script::ARGS fifteen;
    // Zeros count as arguments though they name no part, so this list is exactly at the limit and
    // one more zero exceeds it.
    for (int i = 0; i < 15; ++i)
        fifteen.add(long(i == 0 ? 101 : 0));
    script::ARGS sixteen = fifteen;
    sixteen.add(0L);
    EXPECT_TRUE(call(c.action, "ShowRoleByStruct", sixteen).isError());
    EXPECT_TRUE(call(c.action, "ShowRoleByStruct").isError());
    EXPECT_EQ(c.action->m_nShowByParts, 0) << "refused calls change nothing";
    EXPECT_FALSE(call(c.action, "ShowRoleByStruct", fifteen).isError());
    EXPECT_EQ(c.action->m_nShowByParts, 1);
    // The accepted call only marks the model as ready; the frames pumped next do the building.
    EXPECT_EQ(c.action->m_bReadyToShow, 1);
    ASSERT_TRUE(untilBuilt(c.action));
    EXPECT_EQ(c.action->m_curParts[0], 101);
}

TEST_F(ActionScript, SetBodyIdWaitsWhileTheChatModelAnswersTwoAndAsksNoMoreOnceReady)
{
    Character c = page();
    ASSERT_TRUE(c.action);
    c.body->lml("<Item name=\"bodychatsimple\"/>");
    Item* chat = c.body->find("bodychatsimple", 0);
    ASSERT_NE(chat, nullptr);
    // The answer 2 holds the build back, and the counter shows whether the model asked at all.
    chat->lml("var asked = 0;\nvoid GetChatMapType() { asked = asked + 1; return 2; }\n");
    EXPECT_TRUE(call(c.action, "SETBODYID", script::ARGS(5L)).isError());
    // The role is kept although the call reports an error, but the model is not marked ready.
    EXPECT_EQ(c.action->m_nRoleId, 5);
    EXPECT_EQ(c.action->m_bReadyToShow, 0);
    EXPECT_EQ(var(chat, "asked"), 1);
    c.action->m_bReadyToShow = 1;
    EXPECT_FALSE(call(c.action, "SETBODYID", script::ARGS(1L)).isError());
    EXPECT_EQ(var(chat, "asked"), 1) << "not asked once ready to show";
    EXPECT_TRUE(call(c.action, "SETBODYID").isError());
    // Only the call without arguments leaves this trace; the refusal because of the chat model
    // does not.
    EXPECT_EQ(tracesWith("ActionManager设置BODYID 参数错误").size(), 1u);
}

TEST_F(ActionScript, LateMethodsWaitForAPartBuiltModelAndRunAfterItWithTheirOwnChecks)
{
    Character c = page();
    ASSERT_TRUE(c.action);
    c.action->SetUserPath(modelRoot().c_str());
    c.action->SetActRootPath(modelRoot().c_str());
    // Giving part ids makes the model ready but not yet built, which is the state in which late
    // methods are queued.
    ASSERT_FALSE(call(c.action, "ShowRoleByStruct", script::ARGS(101L, 102L)).isError());
    // Before the deferral point: at once.
    EXPECT_FALSE(call(c.action, "ChgPerson").isError());
    EXPECT_EQ(c.action->m_bForceRebuild, 1);
    EXPECT_EQ(c.action->DeferredCount(), 0u);
    // After it: queued, CFUN_OK even without the arguments they need.
    EXPECT_FALSE(call(c.action, "Act").isError());
    // 0x180 is 384, more than a byte holds. The replay keeps 384 - 256 = 128, or 0x80, so the
    // value also tells a replayed call from the untouched 255.
    EXPECT_FALSE(call(c.action, "SetAlpha", script::ARGS(0x180L)).isError());
    EXPECT_EQ(c.action->m_nAlphaByte, 255) << "not yet";
    EXPECT_EQ(c.action->DeferredCount(), 2u);
    // Act was queued without its arguments and has not been checked yet, so no complaint may show
    // before the build.
    EXPECT_TRUE(tracesWith("ActionManager设置动作 参数错误").empty());
    ASSERT_TRUE(untilBuilt(c.action));
    EXPECT_EQ(c.action->DeferredCount(), 0u);
    EXPECT_EQ(c.action->m_nAlphaByte, 0x80) << "the low byte, after the build";
    EXPECT_EQ(tracesWith("ActionManager设置动作 参数错误").size(), 1u) << "the error shows at the replay";
}

TEST_F(ActionScript, IfShowBodyPartsWaitsForTheBuildWhateverBuildsIt)
{
    Character c = page();
    ASSERT_TRUE(c.action);
    // Unlike SetAlpha, this method reports an error while it waits, yet the call is queued all the
    // same. Callers cannot take the error as a sign that nothing will happen.
    EXPECT_TRUE(call(c.action, "IfShowBodyParts", script::ARGS(2L, 0L)).isError());
    EXPECT_EQ(c.action->DeferredCount(), 1u);
    c.body->lml(("var a = find(\"Action\");\na.SetUserPath(" + roots() + ");\na.SetActRootPath(" + roots() +
                 ");\na.SETBODYID(1);\n")
                    .c_str());
    ASSERT_TRUE(untilBuilt(c.action));
    EXPECT_EQ(c.action->get_HideSkin(2), 1) << "slot 2 hidden by the replay";
    // With the model built the call takes effect at once; the second argument shows the slot with
    // 1 and hides it with 0.
    EXPECT_FALSE(call(c.action, "IfShowBodyParts", script::ARGS(2L, 1L)).isError());
    EXPECT_EQ(c.action->get_HideSkin(2), 0);
    EXPECT_TRUE(call(c.action, "IfShowBodyParts", script::ARGS(2L)).isError());
}

TEST_F(ActionScript, PathMethods)
{
    Character c = page();
    ASSERT_TRUE(c.action);
    EXPECT_TRUE(call(c.action, "SetUserPath").isError());
    EXPECT_TRUE(call(c.action, "SetUserPath", script::ARGS(1L, 2L)).isError());
    // One trace is for no argument and one for two, as the method takes exactly one.
    EXPECT_EQ(tracesWith("ActionManager设置路径 参数错误").size(), 2u);
    const script::CFUNRESULT r = call(c.action, "SetUserPath", script::ARGS("root"));
    ASSERT_TRUE(r.hasValue());
    EXPECT_EQ(r.value()->to_long(), 1);
    // An empty model folder: the root, '/', the name without its backslash.
    const script::CFUNRESULT p = call(c.action, "GetFilePath", script::ARGS("\\a.k3act"));
    ASSERT_TRUE(p.hasValue());
    EXPECT_EQ(textOf(p.value()), "root/a.k3act");
    EXPECT_TRUE(call(c.action, "GetFilePath", script::ARGS("")).isError());
    // The folder set by hand is reported and taken.
    EXPECT_FALSE(call(c.action, "SetActFilePath", script::ARGS("b005")).isError());
    EXPECT_EQ(c.action->m_sModelFolder, "b005");
    // Root and folder are joined without a separator, which is why the fixture's own root ends
    // with a slash and "root" here runs into "b005".
    EXPECT_EQ(c.action->m_sModelDir, "rootb005\\");
    EXPECT_FALSE(tracesWith("SetActFilePath").empty());
    EXPECT_FALSE(call(c.action, "SetActFilePath").isError());
}
} // namespace

namespace
{
using namespace actionfixture;

// Looks at reference counts around the queue, so it does without page and harness: character()
// makes the parts and frame() steps the model directly.
class ActionQueue : public ActionTree
{
};

TEST_F(ActionQueue, CallsTheModelQueuesOnItselfDoNotKeepItAliveAndOthersKeepTheirTargetUntilTheDrain)
{
    ksAction::CreatePartsDB();
    Character c = character();
    ASSERT_FALSE(call(c.action, "ShowRoleByStruct", script::ARGS(101L)).isError());
    // The build's files: their downloads end here (the headless runtime
    // has no download service; a process that loaded them before has none
    // pending). What they hold of the model until the build is theirs.
    while (c.action->getDownloadingCount() > 0)
        c.action->_downloadok();
    // Taken after the downloads have ended, so that a change from here on can only come from the
    // queued call.
    const int before = c.action->GetRef();
    ASSERT_FALSE(call(c.action, "SetAlpha", script::ARGS(7L)).isError());
    EXPECT_EQ(c.action->DeferredCount(), 1u);
    // A queued call that held its own model would keep it alive for as long as the queue lives in
    // it.
    EXPECT_EQ(c.action->GetRef(), before);
    const int fsmBefore = c.fsm->GetRef();
    xref<TBDATA::CDBRow> r = row(kUserDb, "statedef", 1);
    r->AddRef();
    static_cast<ActionInterface*>(c.action)->Set_Act(r.get(), 1.0f);
    // The act queued before the build holds one reference to the FSM, so its target cannot go away
    // while it waits.
    EXPECT_EQ(c.fsm->GetRef(), fsmBefore + 1);
    frame(c.action);
    ASSERT_TRUE(c.action->HasModel());
    EXPECT_EQ(c.action->m_nAlphaByte, 7);
    // One frame has built the model and drained the queue, and the extra reference is given back
    // with it.
    EXPECT_EQ(c.fsm->GetRef(), fsmBefore);
}
} // namespace
