// The in-game UI root through the real runtime: a page-made "GamingUI" in a
// window bound to a headless native window, the mouse moved through the
// window layer and read by the real "GameInput", and its partners (the
// character's state machine, position manager and action object, the
// camera manager, the key manager) gml items that write down every call.
// Covers the window in the background, the spike limit, the sum rule, both
// solutions, the camera check, aim mode, the two text methods and deleted
// partners.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "gameuidb.h"
#include "inputtables.h"
#include "interface/game/gamingui.h"
#include "keeping_probe.h"
#include "gamelib/keyinput/gameinput.h"
#include "widgettest.h"
#include "winheadless.h"
#include "wininput.h"
#include "winmessage.h"
#include "winwindow.h"
#include "support/testwindow.h"

namespace
{
using testwin::pump;
using testwin::windowClass;

// Every partner call goes to the window's log as "tag.method argument;".
// The UI root comes before the game input, as in the game's page: the game
// input's frame read then takes the movement the UI root read.
const char* const kPage = R"gml(
var log = "";
void rec(s) { log = log + s + ";"; }
void CamCheckOK() { rec("CamCheckOK"); }
class FsmStub Item { var tag = "fsm"; void SetMRoate(a) { rec(tag + ".SetMRoate " + a); } }
class CamStub Item {
    var tag = "cam";
    var yaw = 0.5;
    void ProcessInput(t) { rec(tag + ".ProcessInput " + t); return yaw; }
    void Yaw(a) { yaw = yaw + a / 4; rec(tag + ".Yaw " + a); }
    void Pitch(a) { rec(tag + ".Pitch " + a); }
    void Stretch(a) { rec(tag + ".Stretch " + a); }
}
class PosStub Item { void SetMouseGap(a) { rec("pos.SetMouseGap " + a); } }
class ActStub Item { void SetCamPathV(a) { rec("act.SetCamPathV " + a); } }
class LineStub Item { void SetData2(s) { rec("line.SetData2 " + s); } }
var ui = new GamingUI {
    void AddMission(id, title, entry, count, text, extra) {
        rec("AddMission " + id + "|" + title + "|" + entry + "|" + count + "|" + text + "|" + extra);
    }
};
var hero = new Item {
    var self = new Item { name = "selfcharacter"; };
    var bodyfsm = new FsmStub;
    var bodypos = new PosStub;
    var bodyact = new ActStub;
};
var cam = new CamStub { name = "MgrCamera"; };
var keys = new Item { name = "userkeymgr"; void SetShotMode(n) { rec("keys.SetShotMode " + n); } };
var line = new LineStub;
var gi = new GameInput;
)gml";

struct Call
{
    std::string what; // "tag.method"
    std::string arg;  // as the stand-in joined it
};

class GamingUITest : public widgettest::WidgetTest
{
protected:
    void SetUp() override
    {
        inputtables::define();
        static const bool keySet = []
        {
            gameuidb::world();
            TBDATA::GetDBSetInterface()->SetRowKey(gameuidb::kDb, "KEYSET", 0, DBUSETYPE_BUF);
            return true;
        }();
        (void)keySet;
        WidgetTest::SetUp();
        game = CreateWindowExA(0, windowClass(), "game", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr,
                               nullptr, nullptr);
        other = CreateWindowExA(0, windowClass(), "other", WS_POPUP | WS_VISIBLE, 700, 0, 200, 200, nullptr,
                                nullptr, nullptr, nullptr);
        windowA->init(game, "", 0, 0);
        platform_win::InjectActivate(game);
        pump();
        run(kPage);
        ui = object<GamingUI>("ui");
        ASSERT_NE(ui, nullptr);
        ASSERT_NE(GameInput::s_GetInstance(), nullptr);
        platform_win::InjectMouseMove(m_x, m_y);
        frame(); // the set-up's reads are taken
        clearLog();
        {
            std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
            keepingprobe::g_traced.clear();
        }
    }
    void TearDown() override
    {
        ui = nullptr;
        WidgetTest::TearDown();
        Window::MAINHWND = nullptr;
        DestroyWindow(game);
        DestroyWindow(other);
        pump();
    }

    // One frame of the tree, 20 ms after the last.
    void frame()
    {
        pump();
        step(1, 20);
    }
    // Moves the pointer by (dx, dy) and turns the wheel, then runs a frame.
    void move(int dx, int dy, int wheel = 0)
    {
        m_x += dx;
        m_y += dy;
        // The pointer stops at the screen's edges (1024 × 768).
        EXPECT_TRUE(m_x >= 0 && m_x < 1024 && m_y >= 0 && m_y < 768) << m_x << "," << m_y;
        platform_win::InjectMouseMove(m_x, m_y);
        if (wheel)
            platform_win::InjectWheel(wheel);
        frame();
    }
    void clearLog() { run("log = \"\";"); }
    std::vector<Call> calls()
    {
        std::vector<Call> out;
        const std::string all = text("return log;");
        size_t start = 0;
        for (size_t end; (end = all.find(';', start)) != std::string::npos; start = end + 1)
        {
            const std::string one = all.substr(start, end - start);
            const size_t space = one.find(' ');
            out.push_back(space == std::string::npos ? Call{one, ""}
                                                     : Call{one.substr(0, space), one.substr(space + 1)});
        }
        return out;
    }
    // The calls' names, "|" between.
    std::string names()
    {
        std::string out;
        for (const Call& c : calls())
            out += (out.empty() ? "" : "|") + c.what;
        return out;
    }
    static double num(const Call& c) { return std::strtod(c.arg.c_str(), nullptr); }
    static std::vector<std::string> traced()
    {
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        return keepingprobe::g_traced;
    }
    void camera(int solution)
    {
        run("ui.SetCamSolution(" + std::to_string(solution) + "); ui.SetUICameraMode(1);");
    }

    HWND game = nullptr;
    HWND other = nullptr;
    GamingUI* ui = nullptr;
    int m_x = 300;
    int m_y = 400;
};

TEST(GamingUISums, TheSumRuleAddsInOneDirectionAndRestartsOtherwise)
{
    const int32_t kMax = std::numeric_limits<int32_t>::max();
    const int32_t kMin = std::numeric_limits<int32_t>::min();
    struct Case
    {
        int32_t sum;
        float d;
        int32_t expected;
    };
    const Case cases[] = {
        {0, 3, 3},       {3, 4, 7},
        {5, -2, -2},     // a change of direction restarts from the frame
        {0, 0.6f, 0},    // less than 1 contributes nothing
        {0, -0.6f, 0},   {2, 0.6f, 2},  // 2.6 truncated
        {1, 0.5f, 0},    // the product 0.5 is below 1: restart from 0.5
        {-3, -2.5f, -5}, // -5.5 toward zero
        {-3, 0, 0},      {kMax, 10, kMax}, {kMin, -10, kMin}, {0, 1e10f, kMax},
        {0, std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GamingUI::AddToSum(c.sum, c.d), c.expected) << c.sum << " + " << c.d;
    EXPECT_EQ(GamingUI::Truncate(-7.9), -7);
    EXPECT_EQ(GamingUI::Truncate(1e300), kMax);
    EXPECT_EQ(GamingUI::Truncate(-1e300), kMin);
}

TEST_F(GamingUITest, InTheBackgroundNoSumChangesAndNoPartnerIsCalled)
{
    camera(2);
    run("ui.SetCamCheckBegin(0);");
    platform_win::InjectActivate(other);
    pump();
    move(15, 9, 120);
    move(15, 9);
    EXPECT_EQ(text("return log;"), "");
    EXPECT_EQ(ui->m_iYawSum, 0);
    EXPECT_EQ(ui->m_iPitchSum, 0);
    EXPECT_EQ(ui->m_iZoomSum, 0);
    EXPECT_EQ(ui->m_fPrevMove[0], 0.0f);
    EXPECT_EQ(ui->m_iCheckArmed, 1);
    EXPECT_EQ(ui->m_iCheckSumX, 0);
    // Aim mode waits as well.
    run("ui.SetKsCamType(1);");
    clearLog();
    move(10, 0);
    EXPECT_EQ(text("return log;"), "");
    // In front again the same movement is handled.
    run("ui.SetKsCamType(0);");
    platform_win::InjectActivate(game);
    pump();
    GameInput::s_GetMouseMove(); // what the pointer did meanwhile
    frame();
    clearLog();
    move(15, 9);
    EXPECT_EQ(names(), "CamCheckOK|cam.ProcessInput|cam.Yaw|cam.ProcessInput|pos.SetMouseGap|cam.Pitch");
}

TEST_F(GamingUITest, TheTopLevelWindowOfTheItemsWindowIsWhatMustBeInFront)
{
    HWND top = CreateWindowExA(0, windowClass(), "top", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr,
                               nullptr, nullptr);
    HWND child = CreateWindowExA(0, windowClass(), "child", WS_CHILD | WS_VISIBLE, 10, 10, 100, 100, top, nullptr,
                                 nullptr, nullptr);
    ASSERT_EQ(GetParent(child), top);
    windowB->lml("u = new GamingUI;");
    script::VREFT<GamingUI> unbound(dynamic_cast<GamingUI*>(windowB->getObjectOfValue("u")));
    ASSERT_NE(unbound, nullptr);
    // windowB has no native window yet: never in front.
    EXPECT_FALSE(unbound->GameWindowInFront());
    windowB->init(child, "", 0, 0);
    platform_win::InjectActivate(top);
    pump();
    EXPECT_TRUE(unbound->GameWindowInFront());
    EXPECT_FALSE(ui->GameWindowInFront());
    platform_win::InjectActivate(game);
    pump();
    EXPECT_FALSE(unbound->GameWindowInFront());
    EXPECT_TRUE(ui->GameWindowInFront());
    unbound->del();
    DestroyWindow(child);
    DestroyWindow(top);
    pump();
}

TEST_F(GamingUITest, AJumpAfterRestIsClampedTo20AndTheNextPassesUnchanged)
{
    camera(2);
    run("ui.SetCamConfig(0, 0, 0);"); // nothing fires, the sums show the movement
    struct Step
    {
        int dx, dy;
        float prevX, prevY;
        int32_t yawSum, pitchSum;
    };
    const Step steps[] = {
        {150, -150, 20, -20, 20, -20},   // from rest: clamped
        {150, -150, 150, -150, 170, -170}, // moving: unchanged
        {0, 0, 0, 0, 0, 0},              // at rest again (0 restarts the sums)
        {-40, 7, -20, 7, -20, 7},        // clamped once more; 7 is within the limit
        {-40, 7, -40, 7, -60, 14},
    };
    for (const Step& s : steps)
    {
        move(s.dx, s.dy);
        SCOPED_TRACE(std::to_string(s.dx) + "," + std::to_string(s.dy));
        EXPECT_EQ(ui->m_fPrevMove[0], s.prevX);
        EXPECT_EQ(ui->m_fPrevMove[1], s.prevY);
        EXPECT_EQ(ui->m_iYawSum, s.yawSum);
        EXPECT_EQ(ui->m_iPitchSum, s.pitchSum);
    }
    EXPECT_EQ(text("return log;"), "");
}

TEST_F(GamingUITest, TheYawSumIsSentToTheStateMachineWhenItsAmountPasses)
{
    camera(1);
    run("ui.SetCamConfig(0.01, 0.1, 0.1);");
    move(3, 0);
    EXPECT_EQ(ui->m_iYawSum, 3); // 0.03: not sent
    EXPECT_EQ(text("return log;"), "");
    move(4, 0);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].what, "fsm.SetMRoate");
    EXPECT_NEAR(num(calls()[0]), 0.07, 1e-6);
    EXPECT_EQ(ui->m_iYawSum, 0);
    // A change of direction restarts the sum from the frame's movement.
    clearLog();
    run("ui.SetCamConfig(0.001, 0.1, 0.1);");
    move(5, 0);
    EXPECT_EQ(ui->m_iYawSum, 5);
    move(-2, 0);
    EXPECT_EQ(ui->m_iYawSum, -2);
    EXPECT_EQ(text("return log;"), "");
}

TEST_F(GamingUITest, SolutionOneTurnsTheBodyAndIgnoresVerticalAndWheelMovement)
{
    camera(1);
    move(10, 30, 120);
    ASSERT_EQ(names(), "fsm.SetMRoate");
    EXPECT_NEAR(num(calls()[0]), 0.5, 1e-6);
    EXPECT_EQ(ui->m_iPitchSum, 0);
    EXPECT_EQ(ui->m_iZoomSum, 0);
    // Without a state machine the body is not turned and the sum kept.
    clearLog();
    run("hero.bodyfsm = null; ui.SetCamConfig(0.001, 0.1, 0.1);");
    ASSERT_NE(ui->Fsm(), nullptr); // the one found stays until it goes
    ui->m_pFsm = nullptr;
    move(10, 0);
    EXPECT_EQ(ui->Fsm(), nullptr);
    EXPECT_EQ(ui->m_iYawSum, 0);
    EXPECT_EQ(text("return log;"), "");
}

TEST_F(GamingUITest, TheCameraTurnsBetweenTwoYawReadingsAndTheBodyFollowsTheirDifference)
{
    camera(2);
    move(10, 5, 120);
    const std::vector<Call> c = calls();
    ASSERT_EQ(names(), "cam.ProcessInput|cam.Yaw|cam.ProcessInput|pos.SetMouseGap|cam.Pitch|cam.Stretch");
    EXPECT_EQ(c[0].arg, "GetYaw");
    EXPECT_NEAR(num(c[1]), -0.5, 1e-6);
    EXPECT_EQ(c[2].arg, "GetYaw");
    EXPECT_NEAR(num(c[3]), -0.125, 1e-6); // the stand-in turns by a quarter
    EXPECT_NEAR(num(c[4]), -0.5, 1e-6);
    // The wheel's 120 came from rest: clamped to 20, times 0.1.
    EXPECT_NEAR(num(c[5]), -2.0, 1e-6);
    EXPECT_EQ(ui->m_iYawSum, 0);
    EXPECT_EQ(ui->m_iPitchSum, 0);
    EXPECT_EQ(ui->m_iZoomSum, 0);
    // 2 × 0.1 is just above 0.2 in single precision: sent; 1 is not.
    clearLog();
    move(0, 1);
    EXPECT_EQ(text("return log;"), "");
    EXPECT_EQ(ui->m_iPitchSum, 1);
    move(0, 2);
    EXPECT_EQ(names(), "cam.Pitch");
    // A camera whose yaw reading answers nothing reads as 0 twice.
    run("cam.name = \"old\"; var cam2 = new Item { name = \"MgrCamera\"; "
        "void ProcessInput(t) { rec(\"cam2.ProcessInput \" + t); } void Yaw(a) { rec(\"cam2.Yaw \" + a); } };");
    ui->m_pMgrCamera = nullptr;
    clearLog();
    move(-4, 0);
    ASSERT_EQ(names(), "cam2.ProcessInput|cam2.Yaw|cam2.ProcessInput|pos.SetMouseGap");
    EXPECT_NEAR(num(calls()[1]), 0.2, 1e-6);
    EXPECT_EQ(calls()[3].arg, "0");
}

TEST_F(GamingUITest, WithoutTheCameraManagerTheCameraSolutionDoesNothingNotEvenTheCheck)
{
    camera(2);
    run("cam.name = \"elsewhere\"; ui.SetCamCheckBegin(0);");
    move(30, 30, 120);
    move(30, 30);
    EXPECT_EQ(text("return log;"), "");
    EXPECT_EQ(ui->Camera(), nullptr);
    EXPECT_EQ(ui->m_iCheckArmed, 1);
    EXPECT_EQ(ui->m_iCheckSumX, 0);
    EXPECT_EQ(ui->m_iYawSum, 0);
    // Nor without the position manager.
    run("cam.name = \"MgrCamera\"; hero.bodypos = null; ui.SetPosMgr();");
    EXPECT_EQ(ui->PosMgr(), nullptr);
    move(30, 30);
    EXPECT_EQ(text("return log;"), "");
    // Switch off, or UI camera mode off: nothing either.
    run("hero.bodypos = new PosStub; ui.SetPosMgr(); ui.SetCamSwitch_pro(0);");
    move(30, 30);
    run("ui.SetCamSwitch_pro(1); ui.SetUICameraMode(0);");
    move(30, 30);
    EXPECT_EQ(text("return log;"), "");
    run("ui.SetUICameraMode(1);");
    move(30, 30);
    EXPECT_EQ(calls().front().what, "CamCheckOK");
}

TEST_F(GamingUITest, TheCameraCheckFiresOnceWhenASumPassesItsThreshold)
{
    camera(2);
    run("ui.SetCamConfig(0, 0, 0); ui.SetCamCheckBegin(10);");
    move(4, 0);
    move(6, -10);
    EXPECT_EQ(ui->m_iCheckSumX, 10);
    EXPECT_EQ(ui->m_iCheckSumY, -10);
    EXPECT_EQ(text("return log;"), ""); // 10 is not past 10
    move(1, 0);
    EXPECT_EQ(names(), "CamCheckOK");
    EXPECT_EQ(ui->m_iCheckArmed, 0);
    move(15, 15);
    EXPECT_EQ(names(), "CamCheckOK");
    // Armed again the sums start from 0; a negative sum counts by its size.
    clearLog();
    run("ui.SetCamCheckBegin(10);");
    EXPECT_EQ(ui->m_iCheckSumX, 0);
    move(0, -11);
    EXPECT_EQ(names(), "CamCheckOK");
    EXPECT_TRUE(refused(ui, "SetCamCheckBegin"));
}

TEST_F(GamingUITest, AimModeWaitsForThePositionManagerThenSendsGapAndPath)
{
    run("ui.SetKsCamType(1);");
    EXPECT_EQ(names(), "keys.SetShotMode");
    EXPECT_EQ(calls()[0].arg, "1");
    EXPECT_EQ(ui->m_iAimMode, 1);
    // The position manager is not looked up in aim mode.
    clearLog();
    move(10, 4);
    EXPECT_EQ(text("return log;"), "");
    EXPECT_EQ(ui->PosMgr(), nullptr);
    run("ui.SetPosMgr();");
    move(10, 4);
    ASSERT_EQ(names(), "pos.SetMouseGap|act.SetCamPathV");
    EXPECT_NEAR(num(calls()[0]), -0.05, 1e-6);
    EXPECT_NEAR(num(calls()[1]), 4.0, 1e-6);
    // Neither the previous movement nor the sums are touched.
    EXPECT_EQ(ui->m_fPrevMove[0], 0.0f);
    EXPECT_EQ(ui->m_iYawSum, 0);
    // The angle is traced for a movement to the right only.
    {
        const std::vector<std::string> t = traced();
        int angles = 0;
        for (const std::string& line : t)
            if (line.find("远程武器角度 x:10.000000  y:4.000000") != std::string::npos)
                ++angles;
        EXPECT_EQ(angles, 1);
    }
    clearLog();
    run("ui.SetKsCamSpeed(100, 2);");
    EXPECT_TRUE(refused(ui, "SetKsCamSpeed", script::ARGS(long(0), long(1)))); // a divisor of 0 is refused
    EXPECT_EQ(ui->m_fAimDivisor, 100.0f);
    move(-10, -3);
    ASSERT_EQ(names(), "pos.SetMouseGap|act.SetCamPathV");
    EXPECT_NEAR(num(calls()[0]), 0.1, 1e-6);
    EXPECT_NEAR(num(calls()[1]), -6.0, 1e-6);
    for (const std::string& line : traced())
        EXPECT_EQ(line.find("x:-10"), std::string::npos) << line;
    // With the position manager known but no action object: nothing.
    clearLog();
    run("hero.bodyact = null; ui.ClearPosMgr(); ui.SetPosMgr();");
    EXPECT_NE(ui->PosMgr(), nullptr);
    EXPECT_EQ(ui->Action(), nullptr);
    move(10, 4);
    EXPECT_EQ(text("return log;"), "");
    // Without the key manager the mode changes all the same.
    run("keys.name = \"gone\"; ui.SetKsCamType(0);");
    EXPECT_EQ(ui->m_iAimMode, 0);
    EXPECT_EQ(text("return log;"), "");
    EXPECT_TRUE(refused(ui, "SetKsCamType"));
    EXPECT_TRUE(refused(ui, "SetKsCamSpeed", script::ARGS(long(1))));
}

TEST_F(GamingUITest, MyAddMissionRunsAddMissionOncePerEntryWithItsPairOfDigits)
{
    run("ui.MyAddMission(7, \"Hunt\", \"wolf, 'boar, old' ,,bear\", 30201, \"go\");");
    EXPECT_EQ(text("return log;"), "AddMission 7|Hunt|wolf|1|go|0;AddMission 7|Hunt|boar, old|2|go|0;"
                                   "AddMission 7|Hunt|bear|3|go|0;");
    clearLog();
    run("ui.MyAddMission(8, \"T\", \"a,b\", 5, \"x\", 9);");
    EXPECT_EQ(text("return log;"), "AddMission 8|T|a|5|x|9;AddMission 8|T|b|0|x|9;");
    clearLog();
    EXPECT_TRUE(refused(ui, "MyAddMission", script::ARGS(long(1), long(2))));
    EXPECT_EQ(text("return log;"), "");
}

TEST_F(GamingUITest, TargetSendsOneLinePerNameWithThePairsOfBothNumbers)
{
    struct Case
    {
        const char* text;
        bool ok;
        const char* log;
    };
    // The names' second bytes are 'b' and 'n' (俠 0x82 0x62, 俷 0x82 0x6E):
    // a double-byte character is never split.
    const Case cases[] = {
        {"x俠客,李俷&nbsp1203/2405", true, "line.SetData2 -俠客&nbsp3/5;line.SetData2 -李俷&nbsp12/24;"},
        {"x甲&nbsp1/2&nbsp3", false, ""}, // three pieces
        {"x甲", false, ""},               // one piece
        {"", true, ""},
        {"x甲,乙,丙&nbsp7", true, "line.SetData2 -甲&nbsp7/0;line.SetData2 -乙&nbsp0/0;line.SetData2 -丙&nbsp0/0;"},
        {"x甲&nbsp-5/300", true, "line.SetData2 -甲&nbsp251/0;"}, // a pair printed as an unsigned byte
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        clearLog();
        script::ARGS args(windowA->getVar("line").get());
        args.add(c.text);
        EXPECT_EQ(ui->fun("_target", args).isError(), !c.ok);
        EXPECT_EQ(text("return log;"), c.log);
    }
    // Not an item, or one argument: refused, nothing sent.
    clearLog();
    EXPECT_TRUE(refused(ui, "_target", script::ARGS(long(5), long(6))));
    script::ARGS notItem(long(5));
    notItem.add("x甲&nbsp1/2");
    EXPECT_TRUE(ui->fun("_target", notItem).isError());
    EXPECT_TRUE(refused(ui, "_target", script::ARGS("x甲&nbsp1/2")));
    EXPECT_EQ(text("return log;"), "");
}

TEST_F(GamingUITest, ADeletedPartnerIsNeverCalledAndTheNextOneFoundIs)
{
    camera(1);
    move(10, 0);
    ASSERT_EQ(names(), "fsm.SetMRoate");
    clearLog();
    run("hero.bodyfsm.del(); hero.bodyfsm = new FsmStub { tag = \"fsm2\"; };");
    EXPECT_EQ(ui->Fsm(), nullptr); // the deleted one reads as none
    move(10, 0);
    EXPECT_EQ(names(), "fsm2.SetMRoate");
    // The camera manager and the position manager alike.
    camera(2);
    move(10, 0);
    clearLog();
    run("cam.del(); var cam3 = new CamStub { tag = \"cam3\"; name = \"MgrCamera\"; };"
        "hero.bodypos.del(); hero.bodypos = new PosStub;");
    move(10, 0);
    EXPECT_EQ(names(), "cam3.ProcessInput|cam3.Yaw|cam3.ProcessInput|pos.SetMouseGap");
    // A camera that its own turn deletes is not read again, and the body is
    // not turned; the pitch of that frame finds no camera.
    clearLog();
    run("cam3.del(); var cam4 = new Item { name = \"MgrCamera\";"
        "  void ProcessInput(t) { rec(\"cam4.ProcessInput \" + t); return 1.5; }"
        "  void Yaw(a) { rec(\"cam4.Yaw \" + a); del(); }"
        "  void Pitch(a) { rec(\"cam4.Pitch \" + a); } };");
    move(10, 10);
    EXPECT_EQ(names(), "cam4.ProcessInput|cam4.Yaw");
    EXPECT_EQ(ui->m_iYawSum, 0);
    EXPECT_EQ(ui->Camera(), nullptr);
    // A deleted action object in aim mode.
    run("ui.SetKsCamType(1);");
    move(10, 0);
    clearLog();
    run("hero.bodyact.del();");
    move(10, 0);
    EXPECT_EQ(text("return log;"), "");
    run("hero.bodyact = new ActStub;");
    move(10, 0);
    EXPECT_EQ(names(), "pos.SetMouseGap|act.SetCamPathV");
}

TEST_F(GamingUITest, SettersWithoutTheirArgumentsAreRefused)
{
    for (const char* m : {"SetCamSolution", "SetCamSwitch_pro", "SetUICameraMode", "SetRotateR"})
        EXPECT_TRUE(refused(ui, m)) << m;
    EXPECT_TRUE(refused(ui, "SetCamConfig", script::ARGS(long(1), long(2))));
    EXPECT_EQ(ui->m_iSolution, 2);
    EXPECT_FLOAT_EQ(ui->m_fYawSpeed, 0.05f);
    run("ui.SetRotateR(33); ui.SetCamConfig(1, 2.5, 3);");
    EXPECT_EQ(ui->m_iRotateR, 33);
    EXPECT_FLOAT_EQ(ui->m_fPitchSpeed, 2.5f);
    EXPECT_FLOAT_EQ(ui->m_fZoomSpeed, 3.0f);
}
} // namespace
