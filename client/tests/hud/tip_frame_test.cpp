// A tip of type 1 drawn through the real runtime on the HUD page helper:
// the page's TipManager "UITipManager" holds a hidden "type1" box whose
// SetTip writes the row's texts and the caller's parameter into its two
// lines and shows itself. A tip of a type the manager has no box for shows
// nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hudpage.h"
#include "winmsgbox.h"

namespace
{
// These three colours repeat values written in kStart (the page's ground, the box's bgcolor and
// the text colour) and have to change together with them.
constexpr uint32_t kGround = 0x203048;
constexpr uint32_t kBox = 0x405070;
constexpr uint32_t kInk = 0xFFFFFF;
// The box at (100, 150), 320 × 100; its lines at (10, 12) and (10, 54).
constexpr int kBoxX = 100, kBoxY = 150;
// Page coordinates are the box's origin plus the line's own pos: 100 + 10 = 110 and 150 + 12 =
// 162. The second line starts at y = 204.
constexpr game::Area kFirstLine = {"the first line", kBoxX + 10, kBoxY + 12, 300, 30, kInk, kBox, 40};
constexpr game::Area kSecondLine = {"the second line", kBoxX + 10, kBoxY + 54, 300, 30, kInk, kBox, 40};

// SetTip joins its arguments into the two lines and also appends the tip's id to the page variable
// "tipped". That variable shows whether SetTip ran at all, which a picture of a hidden box could
// not tell.
const char kStart[] = R"(STOPAUTOLOADDLL
load("lumo2ex.lpl");
load("Lumo2Ctrl.lpl");
load("ks_c.lpl");
var gameDb = new DbManage;
gameDb.SetDBDriver("game.mdb", "Access");
gameDb.SetRowKey("game.mdb", "ScriptCommand", 0, 1);
lml('<Item name=back pos="0,0" size="640,480" bgcolor=#203048></Item>');
var tipped = "";
var tm = new TipManager {
    name("UITipManager");
    size(640, 480);
    var type1 = new Item {
        name("type1");
        pos(100, 150);
        size(320, 100);
        bgcolor("#405070");
        lml('<Text name=first pos="10,12" size="300,30" font="DejaVu Sans Mono,-1,20" color=#FFFFFF src=""></Text><Text name=second pos="10,54" size="300,30" font="DejaVu Sans Mono,-1,20" color=#FFFFFF src=""></Text>');
        visible(0);
        void SetTip(id, param, a, b, n, item) {
            find("first").src(a + " " + param);
            find("second").src(b + " " + n);
            visible(1);
            window.tipped = window.tipped + id + ";";
        }
    };
};
tm.SetPath("tips/");
)";

TEST(TipFrame, ATipOfTypeOneShowsItsTextsInItsBox)
{
    // Message boxes are printed and answered with OK, so none can block the steps; the old hook
    // returns after the run.
    platform_win::MessageBoxHook oldBoxes = platform_win::SetMessageBoxHook(
        [](const platform_win::MessageBoxCall& call)
        {
            std::fprintf(stderr, "box: %s\n", std::string(call.text).c_str());
            return IDOK;
        });
    hudpage::HudPage page("tip");
    page.copyFile(std::string(KSC_STATICS_FIXTURE_DIR) + "game.mdb", "game.mdb");
    // The row's script file, imported before the tip is shown.
    std::filesystem::create_directories(page.folder() + "tips");
    // The folder matches tm.SetPath("tips/") in kStart. The variable declared here is the trace by
    // which the last step knows that the file was executed.
    page.writeFile("tips/tip1.gml", "var tipFileRead = 1;\n");

    page.step("the page is shown", [](hudpage::HudPage& p) { return p.presents() > 0; });
    page.settle(5);
    page.step(
        "no tip yet",
        [](hudpage::HudPage& p)
        {
            const hudpage::Shot shot = p.look("none");
            // The point (260, 195) is inside the box yet in the gap between its lines, which cover
            // y 162 to 192 and 204 to 234. Ground colour there therefore means that the box is
            // hidden.
            return p.expect(shot, game::Probe{"where the box will be", kBoxX + 160, kBoxY + 45, kGround});
        });
    // The comma operator drops the script's result and returns true, so this step cannot fail on
    // it; the effect is judged in the step after the settling.
    page.step("a tip of type 9, for which there is no box",
              [](hudpage::HudPage& p) { return p.gml("tm.ShowTipFromId(20);"), true; });
    page.settle(5);
    page.step(
        "still shows nothing",
        [](hudpage::HudPage& p)
        {
            const hudpage::Shot shot = p.look("type9");
            bool ok = p.expect(shot, game::Probe{"where the box will be", kBoxX + 160, kBoxY + 45, kGround});
            // Checks the call as well as the picture: "tipped" must still be empty, and "ok" comes
            // last so that a failed probe does not skip this test.
            return (p.gmlText("return tipped;").empty() || p.fail("SetTip ran for type 9")) && ok;
        });
    page.step("tip 10 with a parameter",
              [](hudpage::HudPage& p) { return p.gml("tm.ShowTipFromId(10, \"now\");"), true; });
    page.settle(10);
    page.step("the box shows the row's texts",
              [](hudpage::HudPage& p)
              {
                  const hudpage::Shot shot = p.look("tip");
                  // The texts are compared before any pixels, so a wrong text is reported in
                  // words. "first now" is the row's text plus the parameter, and "second 42" is
                  // the other text plus the number handed to SetTip as n.
                  if (p.gmlText("return tm.type1.find(\"first\").src;") != "first now" ||
                      p.gmlText("return tm.type1.find(\"second\").src;") != "second 42")
                      return p.fail("the lines read " + p.gmlText("return tm.type1.find(\"first\").src;") +
                                    " / " + p.gmlText("return tm.type1.find(\"second\").src;"));
                  // The point (104, 246) is left of the lines and below them, so it shows plain
                  // box colour whatever the text is.
                  bool ok = p.expect(shot, game::Probe{"the box", kBoxX + 4, kBoxY + 96, kBox});
                  ok = p.expect(shot, kFirstLine) && ok;
                  ok = p.expect(shot, kSecondLine) && ok;
                  // This probe and the next lie 4 pixels outside the box, at x = 96 and at y = 254
                  // where the box ends at 250, and so bound its position and height.
                  ok = p.expect(shot, game::Probe{"left of the box", kBoxX - 4, kBoxY + 45, kGround}) && ok;
                  ok = p.expect(shot, game::Probe{"below the box", kBoxX + 160, kBoxY + 104, kGround}) && ok;
                  // Read through tm, so the script file's variable has to end up on the manager
                  // itself and not merely on the page.
                  ok = (p.gmlText("return tm.tipFileRead;") == "1" ||
                        p.fail("the row's script file was not read")) &&
                       ok;
                  return ok;
              });
    // The steps above are only queued until here; run loads kStart first, which creates the "tm"
    // and "tipped" they use.
    EXPECT_EQ(page.run(kStart), 0);
    platform_win::SetMessageBoxHook(oldBoxes);
}
} // namespace
