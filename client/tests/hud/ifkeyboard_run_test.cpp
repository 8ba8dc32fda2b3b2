// A character driven by the keyboard through the real runtime on the HUD page
// helper: the start script makes the game input, a character whose position
// manager moves a test physics body, a test state machine and the keyboard
// interface "IFKEY" with the role's key sequences (keydef of a001user.mdb),
// and a ttinput item. Keys and pointer motion injected through the window
// layer over frames turn the body relative to the camera, fire the
// sequences into the state machine and give ttinput its mouse line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hudpage.h"
#include "posbody.h"
#include "support/ifkeyfsm.h"
#include "winheadless.h"
#include "winmsgbox.h"
#include "wininput.h"
#include "winwindow.h"

namespace
{
const char kStart[] = R"(STOPAUTOLOADDLL
load("lumo2ex.lpl");
load("ks_c.lpl");
var gameDb = new DbManage;
gameDb.SetDBDriver("k_g_clinet.mdb", "Access");
gameDb.SetRowKey("k_g_clinet.mdb", "inputconvers", 7, 1);
gameDb.SetDBDriver("a001user.mdb", "Access");
gameDb.SetRowKey("a001user.mdb", "keydef", 4, 1);
var gi = new GameInput;
var hero = new Item {
    pm = new KsPosmgr;
    body = new PosTestBody;
    fsm = new IfkTestFsm;
    key = new IfKeyboard;
};
hero.pm.setphysics(hero.body);
hero.pm.SelfUpdate(1);
hero.key.name("IFKEY");
hero.IFKEY.SetFsm(hero.fsm);
hero.IFKEY.SETPOSMGR(hero.pm);
hero.IFKEY.SETDBNAME(0, "a001user.mdb");
var probe = new ttinput { var line = ""; var lines = 0; void Write(t) { line = t; lines = lines + 1; } };
)";

double number(hudpage::HudPage& p, const std::string& expr)
{
    return std::atof(p.gmlText("return " + expr + ";").c_str());
}
} // namespace

TEST(IfKeyboardRun, KeysTurnTheBodyAndFireTheRolesSequencesIntoTheStateMachine)
{
    platform_win::MessageBoxHook oldBoxes = platform_win::SetMessageBoxHook(
        [](const platform_win::MessageBoxCall& call)
        {
            std::fprintf(stderr, "box: %s\n", std::string(call.text).c_str());
            return IDOK;
        });
    postest::registerClasses();
    ifkeytest::registerFsm();
    hudpage::HudPage page("ifkeyboard_run");
    page.copyFile(std::string(KSC_IFKEY_FIXTURE_DIR) + "k_g_clinet.mdb", "k_g_clinet.mdb");
    page.copyFile(std::string(KSC_IFKEY_FIXTURE_DIR) + "a001user.mdb", "a001user.mdb");

    page.step("the keyboard interface takes type 0 with the role's sequences",
              [](hudpage::HudPage& p) { return p.gmlText("return hero.IFKEY.GetKeyType();") == "0"; });
    page.settle(5);
    page.step("the game window is in front",
              [](hudpage::HudPage& p)
              {
                  HWND front = GetForegroundWindow();
                  if (!front)
                      p.fail("no window in front");
                  return front != nullptr;
              });
    // The right arrow is function key 3: direction 90.0456 to the state
    // machine, 270.0456 for the position manager.
    page.step("right arrow down", [](hudpage::HudPage&)
              { return platform_win::InjectKey(VK_RIGHT, true, true), true; });
    page.step("the state machine gets the key direction",
              [](hudpage::HudPage& p) { return std::abs(number(p, "hero.fsm.LastDir()") - 90.0456) < 1e-3; });
    page.step("the body turns to the key direction relative to the camera",
              [](hudpage::HudPage& p)
              {
                  p.gml("hero.pm.ChgDirByKey();");
                  // The camera looks along +z (yaw 0): the body faces 270.0456.
                  const double yawDeg = number(p, "hero.body.yaw") * 180.0 / 3.14159265358979323846;
                  double turned = std::fmod(yawDeg + 720.0, 360.0);
                  return std::abs(turned - 270.0456) < 0.05;
              },
              200);
    page.step("right arrow up", [](hudpage::HudPage&)
              { return platform_win::InjectKey(VK_RIGHT, false, true), true; });
    page.step("no direction once the arrow is up",
              [](hudpage::HudPage& p) { return number(p, "hero.fsm.LastDir()") == 361.0; });
    // 'A' is function key 4, the sequence 4a (41); S then D the two-step
    // sequence 5a/6a (56).
    page.step("A pressed", [](hudpage::HudPage&) { return platform_win::InjectKey('A', true), true; });
    page.settle(3);
    page.step("A let go", [](hudpage::HudPage&) { return platform_win::InjectKey('A', false), true; });
    page.step("the sequence 4a reaches the state machine",
              [](hudpage::HudPage& p) { return p.gmlText("return hero.fsm.InputsText();") == "41 "; });
    page.step("S pressed", [](hudpage::HudPage&) { return platform_win::InjectKey('S', true), true; });
    page.settle(3);
    page.step("S let go, D pressed",
              [](hudpage::HudPage&)
              {
                  platform_win::InjectKey('S', false);
                  platform_win::InjectKey('D', true);
                  return true;
              });
    page.settle(3);
    page.step("D let go", [](hudpage::HudPage&) { return platform_win::InjectKey('D', false), true; });
    page.step("the sequence 5a/6a follows",
              [](hudpage::HudPage& p) { return p.gmlText("return hero.fsm.InputsText();") == "41 56 "; });
    // The pointer moves: ttinput writes the movement of its frame.
    page.step("ttinput writes a still mouse",
              [](hudpage::HudPage& p)
              {
                  return number(p, "probe.lines") > 0 &&
                         p.gmlText("return probe.line;") == "mouse 0.000000 0.000000 0.000000";
              });
    page.step("the pointer moves", [](hudpage::HudPage&) { return platform_win::InjectMouseMove(330, 250), true; });
    page.step("ttinput writes the movement",
              [](hudpage::HudPage& p)
              {
                  const std::string line = p.gmlText("return probe.line;");
                  return line.rfind("mouse ", 0) == 0 && line != "mouse 0.000000 0.000000 0.000000";
              });
    EXPECT_EQ(page.run(kStart), 0);
    for (const std::string& f : page.failureList())
        ADD_FAILURE() << f;
    platform_win::SetMessageBoxHook(oldBoxes);
}
