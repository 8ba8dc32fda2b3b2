// The NPC dialogue drawn through the real runtime on the HUD page helper:
// the page's NpcChat shows the dialogue text in its texts, binds a list
// control to NpcChatList of GameUI.mdb and selects it again when the
// options are written, and puts the captions on its two buttons. A click
// on the first button runs its script with the role spoken to.
#include <gtest/gtest.h>

#include <string>

#include "hudpage.h"
#include "winmsgbox.h"

namespace
{
// These colours repeat the ones written in the page script below, so a change in either place must
// be made in both.
constexpr uint32_t kPanel = 0x304060;
constexpr uint32_t kListGround = 0x102030;
constexpr uint32_t kButton = 0x406080;
constexpr uint32_t kTitleInk = 0xFFE040;
constexpr uint32_t kText = 0xE0E8F0;
// The dialogue's parts, all at x 40: the title, the text (lines of 20),
// the options list (rows of 26), the buttons side by side at y 360.
constexpr int kLeft = 40, kTitleY = 40, kBodyY = 80, kLineH = 20, kListY = 150, kRowH = 26;
// The first button covers x 40 to 159 and the second starts at 300, which leaves a gap of 140
// pixels where the panel shows through.
constexpr int kButtonY = 360, kButtonW = 120, kButtonH = 32, kButton2X = 300;

game::Area bodyLine(const char* what, int line, int left, int width, int minInk)
{
    return game::Area{what, left, kBodyY + line * kLineH, width, kLineH, kText, kPanel, minInk};
}
// Row 2 starts at y 150 + 2 * 26 = 202 and ends at 228, the list's lower edge, so even an unused
// third row can be measured against the list's ground.
game::Area optionRow(const char* what, int row, int minInk)
{
    return game::Area{what, kLeft, kListY + row * kRowH, 360, kRowH, kText, kListGround, minInk};
}
game::Area button(const char* what, int x, int minInk)
{
    return game::Area{what, x, kButtonY, kButtonW, kButtonH, kText, kButton, minInk};
}
constexpr game::Area kTitle = {"the title", kLeft, kTitleY, 360, 30, kTitleInk, kPanel, 30};

// The NpcChat object supplies the callbacks that put the dialogue on the page. InitLists selects
// into the table name "options", which the last line registers for the list control. Captions go
// to "btn" + n, so n counts from 1, while a click passes the button's index, which counts from 0:
// btn1 runs script 0.
const char kStart[] = R"(STOPAUTOLOADDLL
load("lumo2ex.lpl");
load("Lumo2Ctrl.lpl");
load("ks_c.lpl");
var gameDb = new DbManage;
gameDb.SetDBDriver("GameUI.mdb", "Access");
gameDb.SetDBDriver("k_g_server.mdb", "Access");
gameDb.SetRowKey("GameUI.mdb", "NpcChat_Text", 0, 1);
gameDb.SetRowKey("GameUI.mdb", "NpcChat_Act", 0, 1);
gameDb.SetRowKey("GameUI.mdb", "NpcChatList", 0, 0);
gameDb.SetRowKey("k_g_server.mdb", "rolesvp", 0, 1);
gameDb.SetRowKey("k_g_server.mdb", "rolescp", 0, 1);
class OptionCell Text {
    font = "DejaVu Sans Mono,-1,20";
    color = "#E0E8F0";
    size = "360,26";
    void OnDataExchange(row, text) { src(text); }
}
class OptionList LM2ListCtrl {
    columclass(2, "OptionCell");
    colfilter("2");
}
class ChatButton Text {
    void OnClick() { window.chat.RunBtn(tonumber(index)); }
}
lml('<Item name=back pos="0,0" size="640,480" bgcolor=#203048></Item><Item name=panel pos="30,30" size="420,420" bgcolor=#304060></Item><Text name=title pos="40,40" size="360,30" font="DejaVu Sans Mono,-1,22" color=#FFE040 src=""></Text><Text name=body pos="40,80" size="360,52" font="DejaVu Sans Mono,-1,20" color=#E0E8F0 src=""></Text><OptionList name=options pos="40,150" size="360,78" bgcolor=#102030></OptionList><ChatButton name=btn1 index=0 pos="40,360" size="120,32" bgcolor=#406080 font="DejaVu Sans Mono,-1,20" color=#E0E8F0 src=""></ChatButton><ChatButton name=btn2 index=1 pos="300,360" size="120,32" bgcolor=#406080 font="DejaVu Sans Mono,-1,20" color=#E0E8F0 src=""></ChatButton>');
var options = find("options");
var cleared = 0;
var chat = new NpcChat {
    var bought = 0;
    void ClearData() {
        window.cleared = window.cleared + 1;
        window.find("title").src("");
        window.find("body").src("");
    }
    void ShowText(title, text, m, role, kind) {
        window.find("title").src(title);
        window.find("body").src(text);
    }
    void SetBtnText(n, caption) { window.find("btn" + n).src(caption); }
    void InitLists() { window.gameDb.SelectByRegDbTable("options", "GameUI.mdb", "SELECT * FROM NpcChatList ORDER BY id"); }
};
gameDb.RegDbTable(find("options"), "GameUI.mdb", "NpcChatList", "options");
)";

// The steps are only queued here, in the order they must happen; they take effect once run() loads
// the page script at the end.
TEST(NpcChatFrame, TheDialogueShowsItsTextOptionsAndButtonCaptions)
{
    // Message boxes are answered with OK and printed to stderr, so none waits for a user and its
    // text still reaches the test log. The former hook is kept to be put back at the end.
    platform_win::MessageBoxHook oldBoxes = platform_win::SetMessageBoxHook(
        [](const platform_win::MessageBoxCall& call)
        {
            std::fprintf(stderr, "box: %s\n", std::string(call.text).c_str());
            return IDOK;
        });
    hudpage::HudPage page("npc_chat");
    // The script opens both databases by bare file name, so they must be in the page's folder
    // before it starts.
    page.copyFile(std::string(KSC_STATICS_FIXTURE_DIR) + "GameUI.mdb", "GameUI.mdb");
    page.copyFile(std::string(KSC_STATICS_FIXTURE_DIR) + "k_g_server.mdb", "k_g_server.mdb");

    page.step("the page is shown", [](hudpage::HudPage& p) { return p.presents() > 0; });
    page.settle(5);
    page.step("before the dialogue the texts and buttons are bare",
              [](hudpage::HudPage& p)
              {
                  const hudpage::Shot shot = p.look("before");
                  // Ink counts are summed over four areas, so a total of 0 means that each is
                  // bare. The minimum of 0 plays no part, since only the count is used.
                  int ink = hudpage::inkIn(shot, kTitle) + hudpage::inkIn(shot, optionRow("row 0", 0, 0)) +
                            hudpage::inkIn(shot, button("button 1", kLeft, 0)) +
                            hudpage::inkIn(shot, bodyLine("text", 0, kLeft, 360, 0));
                  return ink == 0 || p.fail("ink before the dialogue: " + std::to_string(ink));
              });
    // The 2 is the role spoken to; it comes back in both option texts and in the value the Buy
    // script stores. The comma expression makes the step succeed whatever the call returns,
    // leaving the outcome to the steps after it.
    page.step("the smith's dialogue with options 7 and 8",
              [](hudpage::HudPage& p) { return p.gml("chat.Show(2, \"1;5;7;8\");"), true; });
    page.step(
        "the list holds the two options",
        [](hudpage::HudPage& p) { return p.gmlText("return options.currowcount();") == "2"; }, 200);
    page.settle(10);
    page.step("text, options and captions stand in their places",
              [](hudpage::HudPage& p)
              {
                  const hudpage::Shot shot = p.look("dialogue");
                  // The cell texts are checked before the pixels, so wrong data is reported as
                  // such and not as missing ink.
                  if (p.gmlText("return options.fieldstr(0, 2);") != "ask 2" ||
                      p.gmlText("return options.fieldstr(1, 2);") != "role 2 here")
                      return p.fail("the option cells read " + p.gmlText("return options.fieldstr(0, 2);") +
                                    ", " + p.gmlText("return options.fieldstr(1, 2);"));
                  bool ok = p.expect(shot, kTitle);
                  // "a%1b": a on the first line, b alone on the second.
                  ok = p.expect(shot, bodyLine("a on the first line", 0, kLeft, 20, 8)) && ok;
                  // The check stands left of && so that it runs even after an earlier one failed,
                  // and one run reports every misplaced part.
                  ok = p.expect(shot, bodyLine("b on the second line", 1, kLeft, 20, 8)) && ok;
                  // The first 20 pixels hold the a, so the search covers x 60 to 399, the rest of
                  // the line.
                  if (hudpage::inkIn(shot, bodyLine("nothing after a", 0, kLeft + 20, 340, 0)) > 0)
                      ok = p.fail("ink after the a of the first line");
                  // The ink minimum grows with the text: 30 for the four glyphs of "ask 2", 50 for
                  // the nine of "role 2 here".
                  ok = p.expect(shot, optionRow("option 7: ask 2", 0, 30)) && ok;
                  ok = p.expect(shot, optionRow("option 8: role 2 here", 1, 50)) && ok;
                  if (hudpage::inkIn(shot, optionRow("no third option", 2, 0)) > 0)
                      ok = p.fail("a third option row is drawn");
                  // The longer option has more ink than the shorter one.
                  if (hudpage::inkIn(shot, optionRow("", 1, 0)) <= hudpage::inkIn(shot, optionRow("", 0, 0)))
                      ok = p.fail("\"role 2 here\" has no more ink than \"ask 2\"");
                  ok = p.expect(shot, button("caption Buy", kLeft, 20)) && ok;
                  ok = p.expect(shot, button("caption Bye", kButton2X, 20)) && ok;
                  // x 230 is midway between the first button's right edge at 160 and the second's
                  // left edge at 300, so the panel's colour here proves that neither button is
                  // drawn too wide.
                  ok = p.expect(shot, game::Probe{"between the buttons", 230, kButtonY + 16, kPanel}) && ok;
                  return ok;
              });
    page.step("a click on Buy",
              [](hudpage::HudPage& p)
              {
                  // The point (60, 376) lies inside the first button, whose OnClick then calls
                  // RunBtn(0).
                  p.click(kLeft + 20, kButtonY + 16);
                  return true;
              });
    // bought starts at 0, so 2 can only appear once the script has run and been given the role id.
    page.step(
        "runs its script with the smith's role id",
        [](hudpage::HudPage& p) { return p.gmlText("return chat.bought;") == "2"; }, 200);
    // An EXPECT lets the test go on after a failure, so the hook is restored either way.
    EXPECT_EQ(page.run(kStart), 0);
    platform_win::SetMessageBoxHook(oldBoxes);
}
} // namespace
