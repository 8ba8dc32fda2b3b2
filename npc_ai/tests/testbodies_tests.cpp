// The test bodies of the character interfaces and the test data tree they
// read: loading and selecting sections, a state played by the state
// machine moving and turning the physics body tick by tick, the pose and
// position manager reading that body, the act configuration's record, and
// routes read from the data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "test/testbodies.h"
#include "test/testdata.h"

namespace
{
namespace fs = std::filesystem;

class TestDataFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("npcmind_testdata_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        TestData::Root() = TestData();
    }
    void TearDown() override
    {
        TestData::Root() = TestData();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string Write(const std::string& name, const std::string& text)
    {
        fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    // Loads the text into the process-wide tree.
    void LoadText(const std::string& text)
    {
        ASSERT_TRUE(TestData::Root().Load(Write("data.xml", text).c_str()));
    }

    fs::path dir;
};

const char* kStates = "<ai>"
                      "<statedef><s id=\"5\" tm=\"1000\" steplen=\"3\" angstep=\"0\"/>"
                      "<s id=\"6\" tm=\"100\" steplen=\"0\" angstep=\"4\"/>"
                      "<s id=\"7\" tm=\"0\" steplen=\"3\" angstep=\"1\"/>"
                      "<s id=\"8\" steplen=\"2\"/>"
                      "<s id=\"9\" tm=\"100\" steplen=\"0\" angstep=\"-2\"/></statedef>"
                      "</ai>";

TEST_F(TestDataFiles, LoadAppendsSectionsAndSelectFiltersEntries)
{
    std::string path = Write("a.xml", "<root>"
                                      "<config><seq><e v=\"DoAct 1\"/><e v=\"DoAct 2\"/></seq>"
                                      "<route><p v=\"0,0,0\"/></route></config>"
                                      "<config><seq><e v=\"DoAct 3\"/><e/></seq></config>"
                                      "<statedef><s id=\"1\" tm=\"5\" tm=\"7\"/><s tm=\"9\"/></statedef>"
                                      "</root>");
    TestData& root = TestData::Root();
    ASSERT_TRUE(root.Load(path.c_str()));
    ASSERT_EQ(root.children.size(), 3u);

    // Every "seq" of every "config", in document order.
    TestData seq = root.Select("config").Select("seq");
    ASSERT_EQ(seq.children.size(), 4u);
    EXPECT_EQ(seq.children[0].Attr("v"), "DoAct 1");
    EXPECT_EQ(seq.children[2].Attr("v"), "DoAct 3");
    EXPECT_EQ(seq.children[3].Attr("v"), "");

    // A filter leaves out entries without the attribute; a repeated name
    // keeps its last value.
    TestData one = root.Select("statedef", "id", "1");
    ASSERT_EQ(one.children.size(), 1u);
    EXPECT_EQ(one.children[0].Attr("tm"), "7");
    EXPECT_TRUE(root.Select("statedef", "id", "2").children.empty());
    EXPECT_TRUE(root.Select("nothing").children.empty());
    EXPECT_TRUE(root.Select("Config").children.empty()); // names are case-sensitive

    // A second load adds its sections after the first's.
    ASSERT_TRUE(root.Load(path.c_str()));
    EXPECT_EQ(root.Select("config").Select("seq").children.size(), 8u);
}

TEST_F(TestDataFiles, FailedLoadsKeepTheTree)
{
    LoadText(kStates);
    struct Case
    {
        const char* what;
        const char* text; // null: no file
    } cases[] = {
        {"missing file", nullptr},
        {"not xml", "<ai><statedef>"},
        {"root without children", "<ai/>"},
    };
    for (const Case& c : cases)
    {
        std::string path = c.text ? Write("bad.xml", c.text) : (dir / "absent.xml").string();
        EXPECT_FALSE(TestData::Root().Load(path.c_str())) << c.what;
        EXPECT_EQ(TestData::Root().children.size(), 1u) << c.what;
    }
    EXPECT_FALSE(TestData::Root().Load(nullptr));
}

TEST_F(TestDataFiles, RoutesReadInFileOrder)
{
    struct Case
    {
        const char* what;
        const char* text;
        std::vector<D3DXVECTOR3> route;
    } cases[] = {
        {"three entries",
         "<t><config><route><a v=\"1,0,2\"/><b v=\"3.5,1,-4\"/><c v=\"-1,0,0\"/></route></config></t>",
         {{1, 0, 2}, {3.5f, 1, -4}, {-1, 0, 0}}},
        {"empty section", "<t><config><route/></config></t>", {}},
        {"unparsed values skipped",
         "<t><config><route><a v=\"1,2\"/><b v=\"x,y,z\"/><c/><d v=\"4,5,6\"/></route></config></t>",
         {{4, 5, 6}}},
        {"route outside config ignored", "<t><route><a v=\"1,2,3\"/></route></t>", {}},
    };
    for (const Case& c : cases)
    {
        TestData::Root() = TestData();
        LoadText(c.text);
        std::vector<D3DXVECTOR3> route = LoadTestRoute(TestData::Root());
        ASSERT_EQ(route.size(), c.route.size()) << c.what;
        for (size_t i = 0; i < route.size(); ++i)
        {
            EXPECT_FLOAT_EQ(route[i].x, c.route[i].x) << c.what << " " << i;
            EXPECT_FLOAT_EQ(route[i].y, c.route[i].y) << c.what << " " << i;
            EXPECT_FLOAT_EQ(route[i].z, c.route[i].z) << c.what << " " << i;
        }
    }
}

// A state machine wired to a physics body and the shared progress value.
class Body : public TestDataFiles, public TestBodySet
{
protected:
    void Start(int id)
    {
        FsmAiInput in;
        in.index = id;
        ASSERT_TRUE(fsm.Ai_Input(&in));
    }
    // Ticks of 20 ms until the state ends; the number of ticks.
    int RunOut(int limit = 1000)
    {
        int ticks = 0;
        while (fsm.GetStateValueA() != -1 && ticks < limit)
        {
            fsm.Tick(20);
            ++ticks;
        }
        return ticks;
    }
    D3DXVECTOR3 Pos()
    {
        D3DXVECTOR3 p;
        return *phy.IPhy_GetPos(&p);
    }
};

TEST_F(Body, NoStateMovesNothing)
{
    EXPECT_EQ(fsm.GetStateValueA(), -1);
    fsm.Tick(20);
    EXPECT_EQ(Pos(), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(progress, 0.0f);
    // SwitchState starts nothing.
    EXPECT_TRUE(fsm.SwitchState(5));
    EXPECT_EQ(fsm.GetStateValueA(), -1);
    EXPECT_EQ(fsm.GetStateValueC(), 0);
    EXPECT_EQ(fsm.IFSM_GetNexAct(9), 1);
    EXPECT_EQ(action.GetActProgress(0), 0.0f);
}

TEST_F(Body, AStateWalksItsStepLengthAndEnds)
{
    LoadText(kStates);
    Start(5);
    EXPECT_EQ(fsm.GetStateValueA(), 5);
    EXPECT_EQ(RunOut(), 51);
    D3DXVECTOR3 p = Pos();
    EXPECT_NEAR(p.x, 0.0f, 1e-5);
    EXPECT_FLOAT_EQ(p.y, 0.0f);
    EXPECT_NEAR(p.z, -3.06f, 1e-4);
    EXPECT_FLOAT_EQ(progress, 1.02f);
    EXPECT_FLOAT_EQ(action.GetActProgress(0), 1.02f);
    EXPECT_EQ(phy.IPhy_GetYawTotal(), 0.0f);

    // A positive yaw turns the way from -z toward -x.
    phy.IPhy_SetAngStep(1.5707963705062866f);
    phy.IPhy_SetPos(D3DXVECTOR3(0, 0, 0));
    Start(5);
    fsm.Tick(500);
    p = Pos();
    EXPECT_NEAR(p.x, -1.5f, 1e-5);
    EXPECT_NEAR(p.z, 0.0f, 1e-5);
    // Starting a state again restarts its time.
    Start(5);
    EXPECT_EQ(fsm.ElapsedMs(), 0);
}

TEST_F(Body, TurnsWrapTheYawAndKeepTheTotal)
{
    LoadText(kStates);
    Start(6); // 4 rad over 100 ms
    EXPECT_EQ(RunOut(), 6);
    EXPECT_NEAR(phy.IPhy_GetYawTotal(), 4.8f, 1e-5);
    EXPECT_NEAR(phy.IPhy_GetModelYaw(), 4.8f - 6.2831854820251465f, 1e-5);
    EXPECT_EQ(Pos(), D3DXVECTOR3(0, 0, 0));

    // A negative angle step turns the other way.
    Start(9); // -2 rad over 100 ms
    EXPECT_EQ(RunOut(), 6);
    EXPECT_NEAR(phy.IPhy_GetYawTotal(), 4.8f - 2.4f, 1e-5);

    struct Case
    {
        float start, step, yaw;
    } cases[] = {
        {3.0f, 0.5f, 3.5f - 6.2831854820251465f},
        {-3.0f, -0.5f, -3.5f + 6.2831854820251465f},
        {0.0f, 3.1415927410125732f, 3.1415927410125732f}, // pi itself stays
    };
    for (const Case& c : cases)
    {
        PhysicsTest p;
        p.IPhy_SetAngStep(c.start);
        p.IPhy_SetAngStep(c.step);
        EXPECT_NEAR(p.IPhy_GetModelYaw(), c.yaw, 1e-6) << c.start << " " << c.step;
        EXPECT_NEAR(p.IPhy_GetYawTotal(), c.start + c.step, 1e-6);
    }
}

TEST_F(Body, StateTimingsFromTheData)
{
    LoadText(kStates);
    // A state without an entry runs with the previous state's values.
    Start(5);
    Start(99);
    EXPECT_EQ(fsm.GetStateValueA(), 99);
    EXPECT_EQ(fsm.DurationMs(), 1000);
    EXPECT_FLOAT_EQ(fsm.StepLength(), 3.0f);
    // Absent attributes read as 0.
    Start(8);
    EXPECT_EQ(fsm.DurationMs(), 0);
    EXPECT_FLOAT_EQ(fsm.StepLength(), 2.0f);
    // A state without a positive duration ends at once and moves nothing.
    for (int id : {7, 8})
    {
        Start(id);
        progress = 0.25f;
        fsm.Tick(20);
        EXPECT_EQ(fsm.GetStateValueA(), -1) << id;
        EXPECT_EQ(Pos(), D3DXVECTOR3(0, 0, 0)) << id;
        EXPECT_EQ(phy.IPhy_GetYawTotal(), 0.0f) << id;
        EXPECT_EQ(progress, 0.25f) << id;
    }
    EXPECT_FALSE(fsm.Ai_Input(nullptr));
}

TEST_F(Body, TimingTextsReadAsTheCLibraryReadsThem)
{
    // Plain numbers, and texts a plain number parse would read otherwise
    // (spaces, a plus sign, hexadecimal, trailing text, nothing).
    const struct
    {
        const char* tm;
        const char* steplen;
        int wantTm;
        float wantStep;
    } cases[] = {
        {"1000", "3", 1000, 3.0f}, {"-5", "0.1", -5, 0.1f},    {" 250", " 1.5", 250, 1.5f},
        {"+40", "+2", 40, 2.0f},   {"0x10", "0x1p3", 0, 8.0f}, {"12.5", "2.5abc", 12, 2.5f},
        {"", "", 0, 0.0f},         {"abc", "1e-3", 0, 0.001f},
    };
    AIConfigTest config;
    for (const auto& c : cases)
    {
        TestData::Root() = TestData(); // loads append
        LoadText(std::string("<ai><statedef><s id=\"5\" tm=\"") + c.tm + "\" steplen=\"" + c.steplen +
                 "\"/></statedef></ai>");
        Start(5);
        EXPECT_EQ(fsm.DurationMs(), c.wantTm) << c.tm;
        EXPECT_EQ(fsm.StepLength(), c.wantStep) << c.steplen;
        const BehavProp* prop = config.GetBehavProp(5);
        EXPECT_EQ(prop->actTime, c.wantTm) << c.tm;
        EXPECT_EQ(prop->value5, c.wantStep) << c.steplen;
    }
}

TEST_F(Body, PoseAndPositionManagerUseThePhysicsBody)
{
    phy.IPhy_SetAngStep(0.75f);
    D3DXVECTOR3 r;
    EXPECT_FLOAT_EQ(pose.GetYPR(&r)->y, 0.75f);
    // Setting the rotation does not turn the physics body.
    pose.SetYPR(D3DXVECTOR3(0, 2.0f, 0));
    EXPECT_FLOAT_EQ(phy.IPhy_GetModelYaw(), 0.75f);
    EXPECT_FLOAT_EQ(pose.GetYPR(&r)->y, 0.75f);

    pose.SetPos(D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(Pos(), D3DXVECTOR3(1, 2, 3));
    phy.IPhy_SetStep(D3DXVECTOR3(1, 0, 0));
    D3DXVECTOR3 p;
    EXPECT_EQ(*pose.GetPos(&p), D3DXVECTOR3(2, 2, 3));

    posMgr.AiRote(0.25f);
    EXPECT_FLOAT_EQ(phy.IPhy_GetModelYaw(), 1.0f);

    // Unwired bodies keep their own values and turn nothing.
    BodyPoseTest lone;
    lone.SetPos(D3DXVECTOR3(4, 5, 6));
    EXPECT_EQ(*lone.GetPos(&p), D3DXVECTOR3(4, 5, 6));
    lone.SetYPR(D3DXVECTOR3(0, 2.0f, 0));
    EXPECT_FLOAT_EQ(lone.GetYPR(&r)->y, 2.0f);
    PosMgrTest unwired;
    unwired.AiRote(1.0f);
    EXPECT_FLOAT_EQ(phy.IPhy_GetModelYaw(), 1.0f);

    D3DXVECTOR3 s;
    EXPECT_EQ(*pose.GetScale(&s), D3DXVECTOR3(1, 1, 1));
    D3DXMATRIX m, id;
    D3DXMatrixIdentity(&id);
    EXPECT_EQ(*pose.GetWorldMatrix(&m), id);
    EXPECT_FLOAT_EQ(phy.IPhy_GetRad(), 0.5f);
    EXPECT_EQ(phy.IPhy_GetCtrPose(), nullptr);
}

TEST_F(Body, PhysicsCountsItsReferences)
{
    auto* p = new PhysicsTest;
    EXPECT_EQ(p->AddRef(), 2);
    EXPECT_EQ(p->Release(), 1);
    void* out = p;
    EXPECT_EQ(p->QueryInterface(1, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(p->Release(), 0); // freed (the sanitizer build would see a leak otherwise)
}

TEST_F(TestDataFiles, ActConfigurationSharesOneRecord)
{
    AIConfigTest config;
    BehavProp* first = config.GetBehavProp(42);
    EXPECT_EQ(first->actId, 1);
    EXPECT_EQ(first->actTime, 2000);
    EXPECT_FLOAT_EQ(first->value5, 3.0f) << "the step length";
    EXPECT_FLOAT_EQ(first->turnAngle, 0.0f);
    // No displacement: the face step would move every turning act by it.
    EXPECT_FLOAT_EQ(first->value8, 0.0f);
    EXPECT_FLOAT_EQ(first->value9, 0.0f);

    LoadText(kStates);
    BehavProp* six = config.GetBehavProp(6);
    EXPECT_EQ(six, first);
    EXPECT_EQ(six->actId, 1);
    EXPECT_EQ(six->actTime, 100);
    EXPECT_FLOAT_EQ(six->value5, 0.0f);
    EXPECT_FLOAT_EQ(six->value8, 0.0f);
    EXPECT_FLOAT_EQ(six->turnAngle, 4.0f);
    // An id without an entry gets what the record holds.
    EXPECT_EQ(config.GetBehavProp(123)->actTime, 100);
}
} // namespace
