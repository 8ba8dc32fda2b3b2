// The loot window through the real runtime on the HUD page helper: a page
// binds a list control to PickItem of GameUI.mdb, PickItemMgr fills the
// rows, and the list draws the entries; picking one changes its picked
// column on screen.
#include <gtest/gtest.h>

#include <string>

#include "hudpage.h"
#include "winmsgbox.h"

namespace
{
// The list's bgcolor and LootCell's color in the start script, repeated as numbers; each pair has
// to be changed together.
constexpr uint32_t kListGround = 0x102030;
constexpr uint32_t kText = 0xE0E8F0;
// The list at (40, 40); cells 100 × 24: entry, count, picked.
constexpr int kListX = 40, kListY = 40, kCellW = 100, kCellH = 24;

// Column is the position on screen. colfilter("0,3,4") puts field 0 in column 0, field 3 in column
// 1 and field 4 in column 2, so the picked cell of the first row starts at x 40 + 2 * 100 = 240, y
// 40.
game::Area cellArea(const char* what, int row, int column, int minInk)
{
    return game::Area{
        what, kListX + column * kCellW, kListY + row * kCellH, kCellW, kCellH, kText, kListGround, minInk};
}

// SetGoods takes entry and count in turn: "101;2;205;1" is two of entry 101 and one of 205. It
// runs before the SELECT, so the rows are there when the list is filled. PickItemFromNpc appends
// its three arguments to offered, which the last step reads.
const char kStart[] = R"(STOPAUTOLOADDLL
load("lumo2ex.lpl");
load("Lumo2Ctrl.lpl");
load("ks_c.lpl");
var gameDb = new DbManage;
gameDb.SetDBDriver("GameUI.mdb", "Access");
gameDb.SetRowKey("GameUI.mdb", "PickItem", 5, 0);
class LootCell Text {
    font = "DejaVu Sans Mono,-1,20";
    color = "#E0E8F0";
    size = "100,24";
    void OnDataExchange(row, text) { src(text); }
}
class LootList LM2ListCtrl {
    columclass(0, "LootCell");
    columclass(3, "LootCell");
    columclass(4, "LootCell");
    colfilter("0,3,4");
}
lml('<Item name=back pos="0,0" size="640,480" bgcolor=#203048></Item><LootList name=loot pos="40,40" size="300,200" bgcolor=#102030></LootList>');
var loot = find("loot");
var offered = "";
void PickItemFromNpc(n, e, l) { offered = offered + n + ":" + e + ":" + l + " "; }
var picker = new PickItemMgr;
picker.SetGoods("101;2;205;1");
gameDb.RegDbTable(loot, "GameUI.mdb", "PickItem", "loot");
gameDb.SelectByRegDbTable("loot", "GameUI.mdb", "SELECT * FROM PickItem ORDER BY pkey");
)";

// The steps run inside page.run at the end. The order matters: the ink measured before the pick is
// the baseline for the check after it, and the final step depends on 101 being picked already.
TEST(LootWindow, TheBoundListShowsTheEntriesAndThePickedColumnFollowsAPick)
{
    platform_win::MessageBoxHook oldBoxes = platform_win::SetMessageBoxHook(
        [](const platform_win::MessageBoxCall& call)
        {
            std::fprintf(stderr, "box: %s\n", std::string(call.text).c_str());
            return IDOK;
        });
    hudpage::HudPage page("loot_window");
    page.copyFile(KSC_FIXTURE_GAMEUI, "GameUI.mdb");
    int pickedInkBefore = 0, otherInkBefore = 0;

    page.step("the list holds the two entries",
              [](hudpage::HudPage& p) { return p.gmlText("return loot.currowcount();") == "2"; });
    page.settle(10);
    page.step("the entries' texts stand at their rows",
              [&](hudpage::HudPage& p)
              {
                  const hudpage::Shot shot = p.look("filled");
                  // Wrong texts end the step here, as ink counts for the wrong entries would say
                  // nothing.
                  if (p.gmlText("return loot.fieldstr(0, 0);") != "101" ||
                      p.gmlText("return loot.fieldstr(1, 0);") != "205")
                      return p.fail("the cells' texts are " + p.gmlText("return loot.fieldstr(0, 0);") +
                                    ", " + p.gmlText("return loot.fieldstr(1, 0);"));
                  // The minimum ink follows the length of the text: 30 for three digits, 10 for
                  // the single digit of the count.
                  bool ok = p.expect(shot, cellArea("entry 101", 0, 0, 30));
                  ok = p.expect(shot, cellArea("entry 205", 1, 0, 30)) && ok;
                  ok = p.expect(shot, cellArea("count 2", 0, 1, 10)) && ok;
                  // Nothing below the two rows.
                  if (hudpage::inkIn(shot, cellArea("no third row", 2, 0, 0)) +
                          hudpage::inkIn(shot, cellArea("no third row", 2, 1, 0)) >
                      0)
                      ok = p.fail("text below the two rows");
                  // Both picked cells are measured, the second as a control that should stay the
                  // same.
                  pickedInkBefore = hudpage::inkIn(shot, cellArea("picked 0", 0, 2, 0));
                  otherInkBefore = hudpage::inkIn(shot, cellArea("picked of 205", 1, 2, 0));
                  return ok;
              });
    // The comma drops the result of gml, so the step passes once the call is made; its effect is
    // checked after the settling.
    page.step("an entry is picked",
              [](hudpage::HudPage& p) { return p.gml("picker.PickGoodsOk(101, 0);"), true; });
    page.settle(10);
    page.step("the picked column shows the change",
              [&](hudpage::HudPage& p)
              {
                  const hudpage::Shot shot = p.look("picked");
                  // The picked field (4) of the first row.
                  if (p.gmlText("return loot.fieldstr(0, 4);") != "1")
                      return p.fail("the picked cell reads " + p.gmlText("return loot.fieldstr(0, 4);"));
                  const int after = hudpage::inkIn(shot, cellArea("picked 1", 0, 2, 0));
                  const int other = hudpage::inkIn(shot, cellArea("picked of 205", 1, 2, 0));
                  // Only a difference is asked for, not more or less ink, because the digits 0 and
                  // 1 cover different numbers of pixels.
                  if (after == pickedInkBefore)
                      return p.fail("the picked cell's ink did not change: " + std::to_string(after));
                  // The pick must touch its own row alone, so the ink of 205's cell has to be
                  // exactly as before.
                  if (other != otherInkBefore)
                      return p.fail("the other row's picked cell changed");
                  return true;
              });
    page.step("pick all offers the entry still open",
              [](hudpage::HudPage& p)
              {
                  p.gml("picker.PickGoodsAll(9);");
                  // Comparing the whole record also rules out extra calls: an offer of 101, or a
                  // second one of 205, would make the string longer. The 9 is the argument given
                  // to PickGoodsAll, and the trailing space comes from the script's own joining.
                  return p.gmlText("return offered;") == "9:205:0 " || p.fail(p.gmlText("return offered;"));
              });
    EXPECT_EQ(page.run(kStart), 0);
    // The hook was set for the whole process, so the previous one is put back for the tests that
    // follow.
    platform_win::SetMessageBoxHook(oldBoxes);
}
} // namespace
