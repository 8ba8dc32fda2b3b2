// The key settings panel through the real runtime on the HUD page helper: a
// page binds one list to KEYSET and one to ShortcutKeySet1 of GameUI.mdb,
// makes the game input and the panel as its key user, and the panel fills
// the lists with the key names. A shortcut cell is selected and Shift+A
// injected through the window layer: the cell shows "Shift+A" and the
// shortcut that had Shift+A is blank; after Save the game input fires the
// shortcut on Shift+A.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "hudpage.h"
#include "tbdata.h"
#include "winheadless.h"
#include "winmsgbox.h"
#include "wininput.h"

namespace
{
// These three repeat colours the start script writes as text: kText is KeyCell's color, the two
// grounds are the bgcolor of the lists. A colour changed in the script must change here too, or
// the screen checks look for the wrong pixels.
constexpr uint32_t kText = 0xE0E8F0;
constexpr uint32_t kInputGround = 0x102030;
constexpr uint32_t kShortcutGround = 0x301820;
// Both lists: cells 120 × 24; the inputs at (20, 40), the shortcuts at
// (340, 40). Column 0 the caption, column 1 the key.
constexpr int kCellW = 120, kCellH = 24;
// The origins match the pos values of the two lists in the lml call; both lists start at y 40, so
// one kListY serves both.
constexpr int kInputX = 20, kShortcutX = 340, kListY = 40;

// Column counts the shown columns, not the table's fields: colfilter("1,2") shows field 1 as
// column 0 and field 2 as column 1. The key of row 0 is therefore the rectangle at x 20 + 1 * 120
// = 140, y 40, while the same cell read as text is fieldstr(0, 2).
game::Area inputCell(const char* what, int row, int column, int minInk)
{
    return game::Area{what, kInputX + column * kCellW, kListY + row * kCellH, kCellW, kCellH, kText, kInputGround,
                      minInk};
}
// The same arithmetic from the shortcut list's origin and against its own ground: row 3, column 1
// starts at x 340 + 120 = 460, y 40 + 3 * 24 = 112.
game::Area shortcutCell(const char* what, int row, int column, int minInk)
{
    return game::Area{
        what, kShortcutX + column * kCellW, kListY + row * kCellH, kCellW, kCellH, kText, kShortcutGround, minInk};
}

// The script only defines OpenPanel; the first step calls it, because the KEYSET rows have to
// exist before the SELECT that fills the list. Two globals record what the test can't see on
// screen: fired collects every shortcut id the user hears, each followed by ";", and cleared
// counts the panel's ClearSelect calls.
const char kStart[] = R"(STOPAUTOLOADDLL
load("lumo2ex.lpl");
load("Lumo2Ctrl.lpl");
load("ks_c.lpl");
var gameDb = new DbManage;
gameDb.SetDBDriver("GameUI.mdb", "Access");
gameDb.SetDBDriver("k_g_clinet.mdb", "Access");
gameDb.SetRowKey("k_g_clinet.mdb", "inputconvers", 7, 1);
gameDb.SetRowKey("k_g_clinet.mdb", "shortcutkey", 0, 1);
gameDb.SetRowKey("k_g_clinet.mdb", "JoySimM", 0, 1);
gameDb.SetRowKey("GameUI.mdb", "KeyName", 0, 1);
gameDb.SetRowKey("GameUI.mdb", "ShortcutKeySet", 0, 1);
gameDb.SetRowKey("GameUI.mdb", "KEYSET", 3, 0);
gameDb.SetRowKey("GameUI.mdb", "ShortcutKeySet1", 0, 0);
gameDb.SetRowKey("GameUI.mdb", "JoySimMSet", 0, 0);
class KeyCell Text {
    font = "DejaVu Sans Mono,-1,20";
    color = "#E0E8F0";
    size = "120,24";
    void OnDataExchange(row, text) { src(text); }
}
class KeyList LM2ListCtrl {
    columclass(1, "KeyCell");
    columclass(2, "KeyCell");
    colfilter("1,2");
}
lml('<Item name=back pos="0,0" size="640,480" bgcolor=#203048></Item><KeyList name=inputs pos="20,40" size="240,160" bgcolor=#102030></KeyList><KeyList name=shortcuts pos="340,40" size="240,160" bgcolor=#301820></KeyList>');
var fired = "";
var cleared = 0;
var gi = new GameInput;
var user = new Item { void DI_ShortcutKey(id) { window.fired = window.fired + id + ";"; } };
gi.AddShortcutUser(user);
var ks = 0;
void OpenPanel() {
    ks = new KeySetMgr { void ClearSelect() { window.cleared = window.cleared + 1; } };
    gi.addUser(ks, 0);
    gameDb.RegDbTable(find("inputs"), "GameUI.mdb", "KEYSET", "inputs");
    gameDb.SelectByRegDbTable("inputs", "GameUI.mdb", "SELECT * FROM KEYSET ORDER BY id");
    gameDb.RegDbTable(find("shortcuts"), "GameUI.mdb", "ShortcutKeySet1", "shortcuts");
    gameDb.SelectByRegDbTable("shortcuts", "GameUI.mdb", "SELECT * FROM ShortcutKeySet1 ORDER BY id");
}
)";

// Rows of the shortcut list (ShortcutKeySet1 by id): 0 "Skill one"
// (shortcut 0), 1 "Skill two", 2 "Skill three", 3 "Bag" (shortcut 9, Shift+A
// by default), 4 "Map".
constexpr int kSkillOneRow = 0, kBagRow = 3;

// The steps are queued here and carried out inside page.run at the end, after the start script has
// made the objects they name. Locals captured by reference, such as bagInk and inputRows, carry
// results from one step to a later one and so must outlive that call.
TEST(KeySetPanel, TheListsShowTheKeysAndARebindMovesShiftAToItsNewCell)
{
    // A message box would wait for a click nobody makes, so the hook prints its text and answers
    // OK.
    platform_win::MessageBoxHook oldBoxes = platform_win::SetMessageBoxHook(
        [](const platform_win::MessageBoxCall& call)
        {
            std::fprintf(stderr, "box: %s\n", std::string(call.text).c_str());
            return IDOK;
        });
    // The settings file lies one folder above the runtime's (the program's):
    // none, so this is a first start.
    const std::string settings =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "ksconfig.dat").string();
    // A file left by an earlier run could bring other bindings than the defaults the first checks
    // expect.
    std::filesystem::remove(settings);
    hudpage::HudPage page("keyset_panel");
    page.copyFile(std::string(KSC_KEYSET_FIXTURE_DIR) + "GameUI.mdb", "GameUI.mdb");
    page.copyFile(std::string(KSC_KEYSET_FIXTURE_DIR) + "k_g_clinet.mdb", "k_g_clinet.mdb");
    int bagInk = 0;
    // The page's input rows (KEYSET is an ordinary memory table: its rows
    // are made, and live while held).
    std::vector<xref<TBDATA::CDBRow>> inputRows;

    page.step("the input rows are made and the panel opened",
              [&](hudpage::HudPage& p)
              {
                  // Field 0 receives input + 1 and the list is ordered by id, so inputs 0 to 4
                  // land on the rows of the same number, and input 25, with id 26, comes last as
                  // row 5.
                  for (auto [input, caption] : {std::pair{0, "Forward"}, {1, "Back"}, {2, "Left"}, {3, "Right"},
                                                {4, "Attack"}, {25, "Extra"}})
                  {
                      const int32_t key = input;
                      inputRows.emplace_back(new TBDATA::CDBRow("GameUI.mdb", "KEYSET", 3, &key, 1));
                      if (!inputRows.back()->IsValid())
                          return p.fail("no KEYSET row " + std::to_string(input));
                      inputRows.back()->SetInt(0, input + 1);
                      inputRows.back()->SetString(1, caption);
                  }
                  // Called only once all six rows are in the table, so that the selection finds
                  // them.
                  p.gml("OpenPanel();");
                  return true;
              });
    // Six is the number of rows made above; five is the number of shortcut rows in the copied
    // GameUI.mdb.
    page.step("both lists hold their rows",
              [](hudpage::HudPage& p)
              {
                  return p.gmlText("return find(\"inputs\").currowcount();") == "6" &&
                         p.gmlText("return find(\"shortcuts\").currowcount();") == "5";
              });
    page.settle(10);
    page.step("the lists show the key names",
              [&](hudpage::HudPage& p)
              {
                  const hudpage::Shot shot = p.look("bound");
                  bool ok = true;
                  // Each tuple is row, field and expected key text. The field number is 2 here,
                  // although the same cell is column 1 in the ink checks.
                  for (auto [row, column, want] : {std::tuple{0, 2, "W"}, {2, 2, "A"}, {4, 2, "J"}})
                  {
                      const std::string got = p.gmlText("return find(\"inputs\").fieldstr(" + std::to_string(row) +
                                                        ", " + std::to_string(column) + ");");
                      if (got != want)
                          ok = p.fail("input row " + std::to_string(row) + " reads " + got);
                  }
                  if (p.gmlText("return find(\"shortcuts\").fieldstr(3, 2);") != "Shift+A")
                      ok = p.fail("the bag shortcut reads " + p.gmlText("return find(\"shortcuts\").fieldstr(3, 2);"));
                  // expect stands before "&& ok" so that it still runs after an earlier mismatch;
                  // one pass then reports every wrong cell.
                  ok = p.expect(shot, inputCell("the key W", 0, 1, 10)) && ok;
                  ok = p.expect(shot, inputCell("the caption Forward", 0, 0, 30)) && ok;
                  ok = p.expect(shot, shortcutCell("the bag's Shift+A", kBagRow, 1, 40)) && ok;
                  // Kept as the yardstick for the same text once it has moved to skill one's cell.
                  bagInk = hudpage::inkIn(shot, shortcutCell("", kBagRow, 1, 0));
                  // The row beyond the inputs with a KEYSET row: unbound.
                  if (hudpage::inkIn(shot, inputCell("input 25 unbound", 5, 1, 0)) > 0)
                      ok = p.fail("input 25 shows a key");
                  return ok;
              });
    page.step("the first shortcut's cell is selected and Shift is held",
              [](hudpage::HudPage& p)
              {
                  // The cell is selected before any key goes down, and Shift goes down some frames
                  // ahead of A, so that A arrives with Shift already held.
                  p.gml("ks.SetSelect(2, 0);");
                  platform_win::InjectKey(VK_SHIFT, true);
                  return true;
              });
    page.settle(3);
    page.step("A pressed", [](hudpage::HudPage&) { return platform_win::InjectKey('A', true), true; });
    page.settle(3);
    page.step("A let go", [](hudpage::HudPage&) { return platform_win::InjectKey('A', false), true; });
    // cleared starts at 0, so "1" means ClearSelect ran exactly once for the whole key
    // combination.
    page.step("the panel took Shift+A", [](hudpage::HudPage& p) { return p.gmlText("return cleared;") == "1"; });
    page.step("Shift let go", [](hudpage::HudPage&) { return platform_win::InjectKey(VK_SHIFT, false), true; });
    page.settle(10);
    page.step("the new cell shows Shift+A and the old cell is blank",
              [&](hudpage::HudPage& p)
              {
                  const hudpage::Shot shot = p.look("rebound");
                  bool ok = true;
                  if (p.gmlText("return find(\"shortcuts\").fieldstr(0, 2);") != "Shift+A")
                      ok = p.fail("skill one reads " + p.gmlText("return find(\"shortcuts\").fieldstr(0, 2);"));
                  if (p.gmlText("return find(\"shortcuts\").fieldstr(3, 2);") != "")
                      ok = p.fail("the bag still reads " + p.gmlText("return find(\"shortcuts\").fieldstr(3, 2);"));
                  ok = p.expect(shot, shortcutCell("Shift+A at skill one", kSkillOneRow, 1, 40)) && ok;
                  const int ink = hudpage::inkIn(shot, shortcutCell("", kSkillOneRow, 1, 0));
                  // The same text in the same font should leave similar ink in either cell. Half
                  // is a loose lower bound that tolerates small drawing differences: with 200 in
                  // the bag's cell, 100 is enough here.
                  if (ink < bagInk / 2)
                      ok = p.fail("skill one's Shift+A has " + std::to_string(ink) + " ink, the bag's had " +
                                  std::to_string(bagInk));
                  // The blank cell is checked on screen as well as through fieldstr, since a
                  // changed text doesn't prove that the old drawing is gone.
                  if (hudpage::inkIn(shot, shortcutCell("", kBagRow, 1, 0)) > 0)
                      ok = p.fail("the bag's cell still has ink");
                  // The game's shortcut user heard nothing while binding.
                  if (p.gmlText("return fired;") != "")
                      ok = p.fail("shortcuts fired while binding: " + p.gmlText("return fired;"));
                  return ok;
              });
    page.step("saved", [](hudpage::HudPage& p) { return p.gmlText("return ks.Save();") == "1"; });
    // The same keys as before, but with no cell selected now, so they should reach the shortcut
    // user instead of the panel.
    page.step("Shift held again", [](hudpage::HudPage&) { return platform_win::InjectKey(VK_SHIFT, true), true; });
    page.settle(3);
    page.step("A pressed again", [](hudpage::HudPage&) { return platform_win::InjectKey('A', true), true; });
    page.settle(3);
    page.step("A and Shift let go",
              [](hudpage::HudPage&)
              {
                  // Both keys are released so that nothing stays held after the test's last input.
                  platform_win::InjectKey('A', false);
                  platform_win::InjectKey(VK_SHIFT, false);
                  return true;
              });
    // The user's procedure hears each shortcut through the game input's
    // procedure call and again through its method call: only 0 arrives.
    page.step("the game input fires shortcut 0 on Shift+A",
              [](hudpage::HudPage& p)
              {
                  const std::string fired = p.gmlText("return fired;");
                  // Nothing heard yet is no failure: the step returns false without calling fail.
                  if (fired.empty())
                      return false;
                  // Reads the record two characters at a time. "0;" and "0;0;" pass; "0;9;" fails
                  // at i = 2, and "10;" fails at once because its first pair is "10".
                  for (size_t i = 0; i < fired.size(); i += 2)
                      if (fired.compare(i, 2, "0;") != 0)
                          return p.fail("shortcuts fired: " + fired);
                  return true;
              });
    // Runs the start script and then the queued steps; the locals above are in use until it
    // returns.
    EXPECT_EQ(page.run(kStart), 0);
    for (const std::string& f : page.failureList())
        ADD_FAILURE() << f;
    // Removed again so that the saved binding can't reach a later run.
    std::filesystem::remove(settings);
    platform_win::SetMessageBoxHook(oldBoxes);
}
} // namespace
