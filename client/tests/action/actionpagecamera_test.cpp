// The camera binding, shadows and fading through the runtime: a page makes
// a character, its gml script builds the model by role, binds the camera
// targets, lays a shadow and fades; frames of the window then move the
// camera matrices with the model and run the fade to its end.
#include <unistd.h>

#include "actionfixture.h"
#include "bindingpoint.h"
#include "frame_harness.h"
#include "winheadless.h"

namespace
{
using namespace actionfixture;

// Drives a character's camera matrices, shadow and fade from a gml script, as a page would. page()
// makes the hero with its FSM and model and runs the script on the body; untilBuilt() pumps frames
// until the model exists; the test then moves the model and compares the matrices. The parts
// tables and the harness have to be in place before a page is made, which SetUp sees to.
class ActionPageCamera : public ActionTree
{
protected:
    static void SetUpTestSuite()
    {
        ActionTree::SetUpTestSuite();
        // The page's markup names RecordingFsm as a tag, so the class has to be registered before
        // the markup is read. The check keeps a second suite in the same process from adding it
        // again.
        if (!script::ScrivoObject::hasClass("RecordingFsm"))
            script::ScrivoObject::addClass("RecordingFsm", new RecordingFsm());
    }
    void SetUp() override
    {
        ActionTree::SetUp();
        ksAction::CreatePartsDB();
        harness = std::make_unique<frameharness::FrameHarness>(screen.get());
    }
    void TearDown() override
    {
        // The harness was made on the base's screen, so it goes before the base's TearDown.
        harness.reset();
        ActionTree::TearDown();
    }
    Character page(const std::string& bodyScript)
    {
        parent->lml("<Item name=\"hero\"><RecordingFsm name=\"FSM\"/><ksAction name=\"Action\"/></Item>");
        Character c;
        c.body = parent->find("hero", 0);
        EXPECT_NE(c.body, nullptr);
        if (!c.body)
            return c;
        c.action = dynamic_cast<ksAction*>(c.body->find("Action", 0));
        EXPECT_NE(c.action, nullptr);
        c.body->lml(bodyScript.c_str());
        return c;
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            harness->frame();
            // One call is 20 ms on the window's clock, so the 400 ms fade takes about 20 frames
            // and the test's 43 cover it.
            platform_win::AdvanceClock(20);
            usleep(1000);
        }
    }
    bool untilBuilt(ksAction* a)
    {
        // The limit of 200 frames, 4000 ms of that clock, turns a build that never ends into a
        // false result instead of a hang.
        for (int i = 0; i < 200 && !a->HasModel(); ++i)
            frames(1);
        return a->HasModel();
    }
    static long var(Item* item, const char* name)
    {
        VREF v = item->getVar(name);
        // -999 stands for a missing variable and cannot be mistaken for a counter still at 0.
        return v ? v->to_long() : -999;
    }
    std::unique_ptr<frameharness::FrameHarness> harness;
};

TEST_F(ActionPageCamera, AScriptBindsTheCameraLaysAShadowAndFades)
{
    const std::string root = "\"" + modelRoot() + "\"";
    Character c = page("var faded = 0;\nvoid OnFadeOver() { faded = faded + 1; }\n"
                       "var a = find(\"Action\");\na.CreatePartsDB();\na.SetUserPath(" +
                       root + ");\na.SetActRootPath(" + root +
                       ");\na.SETBODYID(1);\n"
                       "a.SetFixOffset(0, 1.5, 0);\na.SetFocusOffset(0, 0, 2);\n"
                       "a.RegCamPositionParam(0, 0, 0.25, 0, 100000);\na.SetBindCamerModeCAM(1);\n"
                       "a.SetCamPathIndex(0);\n"
                       "var fix = a.GetFixMatrix();\nvar focus = a.GetFocusMatrix();\n"
                       "a.AddShadow(-1, \"shadow.k3f\", 2);\na.Fade(0, 400);\n");
    ASSERT_TRUE(c.action);
    auto* bp = dynamic_cast<BindingPoint*>(c.action->m_pBindingPoint.get());
    ASSERT_NE(bp, nullptr) << "made by the script's SetFixOffset before the build";
    EXPECT_EQ(dynamic_cast<CamMatrix*>(c.body->getVar("fix").get()), bp->GetFixMatrix());
    EXPECT_EQ(dynamic_cast<CamMatrix*>(c.body->getVar("focus").get()), bp->GetFocusMatrix());
    EXPECT_EQ(c.action->m_shadows.size(), 1u) << "built by role: nothing waits";

    ASSERT_TRUE(untilBuilt(c.action));
    c.action->set_Pos(K3Vector3(3, 0, -2));
    frames(3);
    const CamMatrix* fix = bp->GetFixMatrix();
    const CamMatrix* focus = bp->GetFocusMatrix();
    EXPECT_NEAR(fix->_41, 3.0f, 1e-5);
    EXPECT_NEAR(fix->_42, 1.5f, 1e-5);
    EXPECT_NEAR(fix->_43, -2.0f, 1e-5);
    // Height is 0 from the model, 1.5 from the fix offset and 0.25 from the registered path point.
    EXPECT_NEAR(focus->_42, 1.75f, 1e-5) << "the camera path's point";
    // The model's z of -2 and the focus offset of 2 cancel out.
    EXPECT_NEAR(focus->_43, 0.0f, 1e-5) << "the focus offset";

    // The fade runs with the frames and tells the body once.
    frames(40);
    EXPECT_FLOAT_EQ(c.action->GetAlpha(), 0.0f);
    // The frames run on well past the end of the fade, so a callback repeated on each frame would
    // show here as more than 1.
    EXPECT_EQ(var(c.body, "faded"), 1);
}
} // namespace
