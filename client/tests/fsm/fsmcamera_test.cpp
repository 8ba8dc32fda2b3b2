// The state machine's camera methods against camera objects that record
// what they are asked: the window's "MgrCamera" and "MyCamera", the body's
// "__cam" with a free mode handed out as a native-object handle, a climb
// checker that may be busy and a position manager that keeps its turns.
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fsmfixture.h"
#include "game/map/logicmap.h"
#include "lm3dcamera.h"
#include "lm3dconvert.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "viewrig.h"
#include "window.h"

namespace
{
using fsmfixture::FsmTree;

std::string textOfValue(script::ScriptObject* v)
{
    if (!v)
        return "null";
    char text[96];
    switch (v->valueKind())
    {
    case script::ValueKind::Long:
        return std::to_string(v->to_long());
    case script::ValueKind::Double:
        std::snprintf(text, sizeof text, "%.4g", v->to_double());
        return text;
    case script::ValueKind::String:
        return std::string("\"") + static_cast<const char*>(v->to_string().str()) + "\"";
    default:
        break;
    }
    if (VREF asItem = v->QueryInterface("Item"))
        return std::string("item ") + dynamic_cast<Item*>(asItem.get())->getName();
    return "?";
}

// An item that logs the calls of the names it watches, "Name(a,b)", and
// answers each with its configured value (none: a call without a value).
class CallLog : public Item
{
public:
    void watch(std::initializer_list<const char*> names)
    {
        for (const char* n : names)
            m_names[script::idOf(n)] = n;
    }
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        auto it = m_names.find(id);
        if (it == m_names.end())
            return Item::script_callfunc(id, args, extra);
        std::string call = it->second + "(";
        for (int i = 0; i < args.size(); ++i)
            call += (i ? "," : "") + textOfValue(args[i]);
        calls.push_back(call + ")");
        auto answer = answers.find(it->second);
        if (answer == answers.end())
            return script::CFUN_OK;
        return script::CFUNRESULT(VREF(new script::LongObject(answer->second)));
    }
    std::vector<std::string> calls;
    std::map<std::string, long> answers;

private:
    std::map<int, std::string> m_names;
};

struct TestCcFree : VViewRig::ICcFree
{
    float dist = 20, yaw = 0.25f, pitch = -0.3f;
    void SetBody(Item*) override {}
    Item* Character() override { return nullptr; }
    void SetDist(float d) override { dist = d; }
    float GetDist() override { return dist; }
    void SetYaw(float a) override { yaw = a; }
    float GetYaw() override { return yaw; }
    void SetPitch(float p) override { pitch = p; }
    float GetPitch() override { return pitch; }
    void FixVp(bool, const float*) override {}
    float GetHgtFocus() override { return 0; }
    void SetHgtFocus(float) override {}
    float GetDistMax() override { return 0; }
    void SetDistMax(float) override {}
};

// "__cam": logs SetChar and hands out the free mode's handle while the
// mode is current.
class TestCamMgr : public CallLog
{
public:
    TestCcFree mode;
    int64_t handle = 0;
    bool current = true;
    TestCamMgr() : handle(qfx::NativeObjectTable::instance().add(VViewRig::kCcFreeType, &mode))
    {
        watch({"SetChar"});
    }
    ~TestCamMgr() override { qfx::NativeObjectTable::instance().remove(handle); }
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::idOf("GetModeIf"))
            return script::CFUNRESULT(VREF(new script::LongObject(current ? long(handle) : 0L)));
        return CallLog::script_callfunc(id, args, extra);
    }
};

class RecPosmgr : public fsmfixture::TestPosmgr
{
public:
    void SetRoteAndSync(float yaw) override { turns.push_back(yaw); }
    std::vector<float> turns;
};

class BusySpeel : public Item, public SpeelCheckInterface
{
public:
    VREF QueryInterface(const qfx_singlebyte::XString& name) override
    {
        if (std::string(static_cast<const char*>(name)) == "SpeelCheck")
            return VREF(this);
        return Item::QueryInterface(name);
    }
    void SetMapScene(MapScene*) override {}
    void ClearMapScene(MapScene*) override {}
    void SetAreaId(int) override {}
    bool IsBusy() const override { return busy; }
    bool busy = false;
};

// A parent that answers the camera query as a scene does.
class CameraScene : public Item
{
public:
    Item* outMsgToParent(Item* from, unsigned message, unsigned wParam, long lParam) override
    {
        if (message == LM3D_MSG_GETCAMERA)
            return camera;
        return Item::outMsgToParent(from, message, wParam, lParam);
    }
    Item* camera = nullptr;
};

class FsmCamera : public FsmTree
{
protected:
    void SetUp() override
    {
        FsmTree::SetUp();
        c = character(1, 1,
                      "var camLog = \"\";\nvoid SetCam(a, b) { camLog = camLog + a + \",\" + b + \";\"; }\n");
        mgr = new CallLog();
        mgr->setName("MgrCamera");
        mgr->setParent(windowA.get(), nullptr);
        mgr->watch({"GetMode", "Yaw", "Pitch", "ProcessInput"});
        mgr->answers["GetMode"] = 0;
        eye = new CallLog();
        eye->setName("MyCamera");
        eye->setParent(windowA.get(), nullptr);
        eye->watch({"Shakeeye"});
        pm = new RecPosmgr();
        pm->setParent(c.body, nullptr);
        c.fsm->SetPosmgr(static_cast<PosmgrInterface*>(pm), pm);
        speel = new BusySpeel();
        speel->setParent(c.body, nullptr);
        c.fsm->SetClimbChecker(speel);
        map = new LogicMap();
        map->setParent(windowA.get(), nullptr);
        c.fsm->SetLogicMap(map);
        c.fsm->SetHitBoxes(&boxes);
        windowA->setCurFps(30);
        Window::CURTIME = 5000000;
    }
    void TearDown() override
    {
        windowA->setCurFps(0);
        FsmTree::TearDown();
    }
    script::CFUNRESULT call(const char* name, const script::ARGS& args = script::ARGS())
    {
        script::CLALLFUNEXDATA extra(name, nullptr);
        return c.fsm->script_callfunc(script::idOf(name), args, &extra);
    }
    std::string camLog() { return fsmfixture::textOf(c.body->lml("camLog;")); }
    // A camera manager "__cam" on the body.
    TestCamMgr* bodyCam()
    {
        auto* cam = new TestCamMgr();
        cam->setName("cam");
        cam->setParent(c.body, nullptr);
        c.body->lml("var __cam = find(\"cam\");\n");
        return cam;
    }

    Character c;
    CallLog* mgr = nullptr;
    CallLog* eye = nullptr;
    RecPosmgr* pm = nullptr;
    BusySpeel* speel = nullptr;
    LogicMap* map = nullptr;
    fsmfixture::TestHitBody boxes;
};

TEST_F(FsmCamera, RotationStepsByTheTimeSinceTheLastCallAndStartsAtNothing)
{
    struct Step
    {
        int64_t after;
        long direction;
        const char* call; // null: no camera call
    };
    // A first call more than 50 ms after the last one turns by 0, a call
    // 20 ms later by 1.0; each direction its axis and sign; 5 none.
    const Step steps[] = {
        {0, 1, "Yaw(0)"},       {20, 1, "Yaw(1)"},   {10, 2, "Yaw(-0.5)"}, {40, 3, "Pitch(2)"},
        {30, 4, "Pitch(-1.5)"}, {51, 3, "Pitch(0)"}, {30, 5, nullptr},     {50, 1, "Yaw(2.5)"},
    };
    for (const Step& s : steps)
    {
        Window::CURTIME += s.after;
        mgr->calls.clear();
        EXPECT_FALSE(call("RoteCamera", script::ARGS(s.direction)).isError());
        EXPECT_EQ(c.fsm->CameraTime(), Window::CURTIME) << s.direction;
        if (s.call)
            EXPECT_EQ(mgr->calls, std::vector<std::string>{s.call}) << s.after << " " << s.direction;
        else
            EXPECT_TRUE(mgr->calls.empty());
    }
    EXPECT_TRUE(call("RoteCamera").isError());
}

TEST_F(FsmCamera, RotationAndResetWaitForTheClimbAndTheFrameRate)
{
    speel->busy = true;
    c.fsm->CameraTime() = 7;
    EXPECT_FALSE(call("RoteCamera", script::ARGS(1L)).isError());
    EXPECT_FALSE(call("ResetCamera").isError());
    EXPECT_TRUE(mgr->calls.empty());
    EXPECT_EQ(c.fsm->CameraTime(), 7);

    speel->busy = false;
    EXPECT_FALSE(call("ResetCamera").isError());
    EXPECT_FALSE(call("ResetCamera", script::ARGS(0L)).isError());
    EXPECT_FALSE(call("ResetCamera", script::ARGS(3L, 4L)).isError());
    EXPECT_EQ(mgr->calls, (std::vector<std::string>{"ProcessInput(\"Reset\",1)", "ProcessInput(\"Reset\",0)",
                                                    "ProcessInput(\"Reset\",1)"}));

    // No frame rate measured yet: refused, the step time untouched.
    windowA->setCurFps(0);
    mgr->calls.clear();
    EXPECT_TRUE(call("RoteCamera", script::ARGS(1L)).isError());
    EXPECT_EQ(c.fsm->CameraTime(), 7);
    EXPECT_TRUE(mgr->calls.empty());

    // On the map type 1 of the own character's model nothing turns.
    windowA->setCurFps(30);
    Item* self = item(c.body, "selfcharacter", "function GetMapType() { return 1; }\n");
    (void)self;
    EXPECT_FALSE(call("RoteCamera", script::ARGS(1L)).isError());
    EXPECT_EQ(c.fsm->CameraTime(), 7);
}

TEST_F(FsmCamera, TheShakeTakesItsDefaultsAndHappensOnlyInTheFreeMode)
{
    c.fsm->SetRoleId(4); // stored at (12.7, -3.2, 5.9)
    struct Case
    {
        script::ARGS args;
        const char* shake;
    };
    script::ARGS five(100L, 2L);
    five.add(30L);
    five.add(15L);
    five.add(0.5);
    script::ARGS four(100L, 2L);
    four.add(30L);
    four.add(15L);
    const Case cases[] = {
        {script::ARGS(100L), "Shakeeye(\"12,-3,5\",100,-1,50,0,0.05)"},
        {script::ARGS(100L, 1L), "Shakeeye(\"12,-3,5\",100,1,50,0,0.05)"},
        // Range and interval without the amplitude: only the axis is read.
        {four, "Shakeeye(\"12,-3,5\",100,2,50,0,0.05)"},
        {five, "Shakeeye(\"12,-3,5\",100,2,30,15,0.5)"},
    };
    for (const Case& k : cases)
    {
        eye->calls.clear();
        EXPECT_FALSE(call("ShakemyEye", k.args).isError());
        EXPECT_EQ(eye->calls, std::vector<std::string>{k.shake});
    }
    // A role without a stored position shakes at the origin.
    c.fsm->SetRoleId(2);
    eye->calls.clear();
    call("ShakemyEye", script::ARGS(100L));
    EXPECT_EQ(eye->calls, std::vector<std::string>{"Shakeeye(\"0,0,0\",100,-1,50,0,0.05)"});

    // Another mode, a mode without a value, no camera manager: no shake.
    eye->calls.clear();
    mgr->answers["GetMode"] = 2;
    EXPECT_FALSE(call("ShakemyEye", script::ARGS(100L)).isError());
    mgr->answers.erase("GetMode");
    EXPECT_FALSE(call("ShakemyEye", script::ARGS(100L)).isError());
    mgr->answers["GetMode"] = 0;
    eye->setName("NoEye");
    EXPECT_FALSE(call("ShakemyEye", script::ARGS(100L)).isError());
    eye->setName("MyCamera");
    mgr->setName("Other");
    EXPECT_FALSE(call("ShakemyEye", script::ARGS(100L)).isError());
    EXPECT_TRUE(eye->calls.empty());
    EXPECT_TRUE(call("ShakemyEye").isError());
}

TEST_F(FsmCamera, FacingTheBossByItsAreaAndTheRunningState)
{
    // No boss: the view is reset.
    EXPECT_FALSE(call("CamearaFaceboss").isError());
    EXPECT_EQ(mgr->calls, (std::vector<std::string>{"GetMode()", "ProcessInput(\"Reset\",1)"}));

    // A boss of another area: nothing.
    Item* far = item(windowA.get(), "boss31", nullptr, 4);
    map->AddUser(31, far);
    mgr->calls.clear();
    EXPECT_FALSE(call("CamearaFaceboss").isError());
    EXPECT_EQ(mgr->calls, std::vector<std::string>{"GetMode()"});
    EXPECT_TRUE(pm->turns.empty());
    far->del();
    map->DelUser(31);

    // The boss 30 at (0, 0, 8), the body at (0, 0, 0): atan2(0, 8) - pi.
    Item* boss = item(windowA.get(), "boss30", nullptr, 4);
    map->AddUser(30, boss);
    const float pi = 3.1415927f;
    const float angle = 0.0f - pi;
    char yaw[64];
    std::snprintf(yaw, sizeof yaw, "ProcessInput(\"SetYaw\",%.4g)", double(pi * 3.0f / 2.0f - angle));
    // Outside an attack the body turns too, by degrees.
    ASSERT_TRUE(c.fsm->SwitchState(1));
    mgr->calls.clear();
    EXPECT_FALSE(call("CamearaFaceboss").isError());
    EXPECT_EQ(mgr->calls, (std::vector<std::string>{"GetMode()", yaw}));
    ASSERT_EQ(pm->turns.size(), 1u);
    EXPECT_NEAR(pm->turns[0], -180.0f, 1e-3);
    // In the attack state 44 (its attdef row) only the view turns.
    ASSERT_TRUE(c.fsm->SwitchState(44));
    mgr->calls.clear();
    EXPECT_FALSE(call("CamearaFaceboss").isError());
    EXPECT_EQ(mgr->calls, (std::vector<std::string>{"GetMode()", yaw}));
    EXPECT_EQ(pm->turns.size(), 1u);

    // Without a position manager there is nowhere to turn from.
    c.fsm->SetPosmgr(nullptr, nullptr);
    mgr->calls.clear();
    EXPECT_FALSE(call("CamearaFaceboss").isError());
    EXPECT_EQ(mgr->calls, std::vector<std::string>{"GetMode()"});
    c.fsm->SetPosmgr(static_cast<PosmgrInterface*>(pm), pm);

    // Outside the free mode nothing.
    mgr->answers["GetMode"] = 1;
    mgr->calls.clear();
    EXPECT_FALSE(call("CamearaFaceboss").isError());
    EXPECT_EQ(mgr->calls, std::vector<std::string>{"GetMode()"});
    mgr->answers["GetMode"] = 0;

    // Without the own role's row, or the boss's stored position: refused.
    c.fsm->SetRoleId(99);
    EXPECT_TRUE(call("CamearaFaceboss").isError());
    c.fsm->SetRoleId(1);
    boss->del();
    map->DelUser(30);
    map->AddUser(32, item(windowA.get(), "boss32", nullptr, 4));
    EXPECT_TRUE(call("CamearaFaceboss").isError());

    // Without the logic map: refused.
    c.fsm->SetLogicMap(nullptr);
    EXPECT_TRUE(call("CamearaFaceboss").isError());
}

TEST_F(FsmCamera, TheFreeViewDropsTheLockUnlessTheMapIsOfTypeTwo)
{
    Item* npc = item(windowA.get(), "npc20");
    map->AddUser(20, npc);
    TestCamMgr* cam = bodyCam();
    // LockNPCSelect and BindingNpcCamera hand the follow camera to the NPC.
    EXPECT_FALSE(call("LockNPCSelect", script::ARGS(20L)).isError());
    EXPECT_EQ(c.fsm->LockedNpc(), 20);
    EXPECT_TRUE(call("LockNPCSelect").isError());
    EXPECT_FALSE(call("BindingNpcCamera").isError());
    EXPECT_EQ(c.fsm->CameraTarget(), npc);
    EXPECT_EQ(cam->calls, std::vector<std::string>{"SetChar(item npc20)"});

    map->SetMapType(2);
    EXPECT_TRUE(call("FreecCam").isError());
    EXPECT_EQ(c.fsm->CameraTarget(), npc);
    EXPECT_EQ(camLog(), "");

    map->SetMapType(0);
    fsmfixture::clearTraces();
    EXPECT_FALSE(call("FreecCam").isError());
    EXPECT_EQ(c.fsm->CameraTarget(), nullptr);
    EXPECT_EQ(camLog(), "0,1;");
    EXPECT_EQ(fsmfixture::tracesWith("摄像机改为自由视角成功").size(), 1u);

    // "SearchNpcCam"(1) locks the chosen NPC again.
    EXPECT_FALSE(call("SearchNpcCam", script::ARGS(1L)).isError());
    EXPECT_EQ(c.fsm->CameraTarget(), npc);

    c.fsm->SetLogicMap(nullptr);
    EXPECT_TRUE(call("FreecCam").isError());
}

TEST_F(FsmCamera, TheTeachingCameraReturnsToTheOwnCharacterWithTheBossCameraValues)
{
    TestCamMgr* cam = bodyCam();
    // Without the own character in the window: refused.
    EXPECT_TRUE(call("TeachResetCam").isError());
    Item* hero = item(windowA.get(), "hero");
    item(hero, "selfcharacter");
    c.fsm->SetBossCam(14.0f, -0.4f, 1.5f);

    // No free mode, not even after the body's SetCam(0, 1): refused.
    cam->current = false;
    EXPECT_TRUE(call("TeachResetCam").isError());
    EXPECT_EQ(camLog(), "0,1;");
    EXPECT_EQ(cam->calls, std::vector<std::string>{"SetChar(item hero)"});

    cam->current = true;
    EXPECT_FALSE(call("TeachResetCam").isError());
    EXPECT_FLOAT_EQ(cam->mode.dist, 14.0f);
    EXPECT_FLOAT_EQ(cam->mode.pitch, -0.4f);
    EXPECT_FLOAT_EQ(cam->mode.yaw, 1.5f);

    // "TeachBossCam" keeps the mode's values and looks at the boss.
    Item* boss = item(windowA.get(), "boss30", nullptr, 4);
    map->AddUser(30, boss);
    cam->calls.clear();
    EXPECT_FALSE(call("TeachBossCam").isError());
    EXPECT_EQ(cam->calls, std::vector<std::string>{"SetChar(item boss30)"});
    EXPECT_FLOAT_EQ(c.fsm->BossCam()[0], 14.0f);
    EXPECT_FLOAT_EQ(c.fsm->BossCam()[2], 1.5f);

    // A handle that no longer names a live mode is no mode.
    qfx::NativeObjectTable::instance().remove(cam->handle);
    EXPECT_TRUE(call("TeachResetCam").isError());
    cam->handle = qfx::NativeObjectTable::instance().add(VViewRig::kCcFreeType, &cam->mode);
}

TEST_F(FsmCamera, TheCameraPositionIsTheScenesCamerasOrTheOrigin)
{
    auto pos = [&]
    {
        script::CFUNRESULT r = call("GetCamraPos");
        D3DVECTOR v{-1, -1, -1};
        EXPECT_TRUE(r.hasValue());
        if (r.hasValue())
            _FromScriptObject(r.value().get(), v);
        return std::vector<float>{v.x, v.y, v.z};
    };
    EXPECT_EQ(pos(), (std::vector<float>{0, 0, 0}));

    script::VREFT<CameraScene> scene(new CameraScene());
    scene->setParent(windowA.get(), nullptr);
    c.body->setParent(scene.get(), nullptr);
    script::VREFT<LM3D_Camera> camera(new LM3D_Camera());
    camera->set_Pos(D3DXVECTOR3(1.5f, 2.0f, -3.0f));
    scene->camera = camera.get();
    EXPECT_EQ(pos(), (std::vector<float>{1.5f, 2.0f, -3.0f}));
    scene->camera = nullptr;
    camera->del();
}
} // namespace

namespace
{
// A page's character and camera objects written in gml: the camera
// manager's and the game camera's methods are script functions, reached
// the way the machine reaches the view-rig's and the game camera's.
const char* kMgrCamera =
    "var log = \"\";\n"
    "function GetMode() { return 0; }\n"
    "void Yaw(a) { if (a > 0.99 && a < 1.01) { log = log + \"yaw 1;\"; } "
    "else { if (a == 0) { log = log + \"yaw 0;\"; } else { log = log + \"yaw ?;\"; } } }\n"
    "void ProcessInput(what, v) { log = log + what + \" \" + v + \";\"; }\n";
const char* kMyCamera =
    "var log = \"\";\n"
    "void Shakeeye(at, d, axis, range, gap, amp) { log = at + \"|\" + d + \"|\" + axis + \"|\" "
    "+ range + \"|\" + gap; if (amp > 0.0499 && amp < 0.0501) { log = log + \"|0.05\"; } }\n";

TEST_F(FsmCamera, APagesScriptTurnsResetsAndShakesThroughScriptCameras)
{
    Item* mgrItem = item(windowA.get(), "Cams", nullptr);
    Item* pageMgr = item(mgrItem, "MgrCamera", kMgrCamera);
    Item* pageEye = item(mgrItem, "MyCamera", kMyCamera);
    // The recording ones of the fixture step aside.
    mgr->setName("OldMgr");
    eye->setName("OldEye");
    windowA->lml("<Item name=\"hero\"><KSFSM name=\"FSM\"/></Item>");
    Item* hero = windowA->find("hero", 0);
    ASSERT_NE(hero, nullptr);
    hero->lml("var f = find(\"FSM\");\nf.SETBODYID(4);\nf.RoteCamera(1);\n");
    Window::CURTIME += 20;
    hero->lml("f.RoteCamera(1);\nf.ResetCamera();\nf.ResetCamera(0);\nf.ShakemyEye(250, 1);\n");
    EXPECT_EQ(fsmfixture::textOf(pageMgr->lml("log;")), "yaw 0;yaw 1;Reset 1;Reset 0;");
    EXPECT_EQ(fsmfixture::textOf(pageEye->lml("log;")), "12,-3,5|250|1|50|0|0.05");
}
} // namespace
