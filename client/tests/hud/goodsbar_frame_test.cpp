// A shortcut bar of eight GamingGoodsIcon slots drawn through the real
// runtime on the HUD page helper: the page's "Slot" class shows a picture in
// the colour of the kind SetIconData hands it and the count SetIconNum gives
// in a text over it. The own role's line 103 holds an item (seven held), a
// skill, an action, an item none of which is held and four empty slots; an
// item dropped on an empty slot shows its colour and count at once.
#include <gtest/gtest.h>

#include <string>

#include "hudpage.h"
#include "item.h"
#include "sharedt.h"
#include "winmsgbox.h"

namespace
{
// The same value as the page's bgcolor in kStart, so a probe that reads it has hit bare page and
// no slot.
constexpr uint32_t kGround = 0x203048;
constexpr uint32_t kWhite = 0xFFFFFF;
// The kind's colour: empty, item, skill, action.
constexpr uint32_t kKind[] = {0x505860, 0xC08020, 0x2040E0, 0x20A040};
// Slot i at (40 + 64 i, 200), 48 × 48; the count in its lower right
// quarter.
constexpr int kSlotX = 40, kSlotStep = 64, kSlotY = 200, kSlotSize = 48;

// Left edge of slot i: slot 0 starts at 40, slot 7 at 488 and ends at 536. The script places the
// slots with the same formula, so both must change together.
int slotX(int i)
{
    return kSlotX + kSlotStep * i;
}

// A point of the slot's picture above its count.
game::Probe picture(const char* what, int i, uint32_t colour)
{
    // The offset 8, 8 stays clear of the count text, which starts at 24, 22 inside the slot, so
    // digits cannot disturb the colour read here.
    return game::Probe{what, slotX(i) + 8, kSlotY + 8, colour};
}

// The ground is the colour behind the digits, which is the slot's picture and not the page.
game::Area count(const char* what, int i, uint32_t ground, int minInk)
{
    // The box repeats the pos and size of the "num" text in kStart. If one moves without the
    // other, ink is looked for in the wrong place.
    return game::Area{what, slotX(i) + 24, kSlotY + 22, 24, 26, kWhite, ground, minInk};
}

// SetIconData clears the old count and logs position and kind in "shown"; SetIconNum then writes a
// count. A slot that gets no SetIconNum after its data therefore stays without a number.
const char kStart[] = R"(STOPAUTOLOADDLL
load("lumo2ex.lpl");
load("Lumo2Ctrl.lpl");
load("ks_c.lpl");
var gameDb = new DbManage;
gameDb.SetDBDriver("k_g_server.mdb", "Access");
gameDb.SetDBDriver("k_g_goods.mdb", "Access");
gameDb.SetRowKey("k_g_server.mdb", "rolesvp", 0, 1);
gameDb.SetRowKey("k_g_goods.mdb", "PlayerColumn", 0, 1);
gameDb.SetRowKey("k_g_goods.mdb", "PlayerItems", 0, 1);
lml('<Item name=back pos="0,0" size="640,480" bgcolor=#203048></Item>');
var shown = "";
class Slot GamingGoodsIcon {
    size = "48,48";
    lml('<Images name=pic pos="0,0" size="48,48" src="kind0.tga"></Images><Text name=num pos="24,22" size="24,26" font="DejaVu Sans Mono,-1,20" color=#FFFFFF src=""></Text>');
    void SetIconData(e, k, p, l) {
        find("pic").src("kind" + k + ".tga");
        find("num").src("");
        window.shown = window.shown + _pos + ":" + k + ";";
    }
    void SetIconNum(n, c) { find("num").src("" + c); }
}
hero = new CGameBody;
)";

TEST(GoodsBarFrame, ItemSlotsShowTheirCountsAndEmptySlotsStayBare)
{
    // Message boxes are printed and answered with IDOK, so none waits for a user during the run.
    platform_win::MessageBoxHook oldBoxes = platform_win::SetMessageBoxHook(
        [](const platform_win::MessageBoxCall& call)
        {
            std::fprintf(stderr, "box: %s\n", std::string(call.text).c_str());
            return IDOK;
        });
    hudpage::HudPage page("goods_bar");
    page.copyFile(std::string(KSC_SKILLUI_FIXTURE_DIR) + "k_g_server.mdb", "k_g_server.mdb");
    page.copyFile(std::string(KSC_SKILLUI_FIXTURE_DIR) + "k_g_goods.mdb", "k_g_goods.mdb");
    // The file names must match what SetIconData builds: kind 1 loads kind1.tga, filled with
    // kKind[1].
    for (int k = 0; k < 4; ++k)
        page.writeImage("kind" + std::to_string(k) + ".tga", kSlotSize, kSlotSize, kKind[k]);
    // The steps below are only queued and run inside page.run, so dt, captured by reference, has
    // to live until then.
    ShareDt dt;
    page.step("the own body holds role 41",
              [&](hudpage::HudPage& p)
              {
                  auto* body = dynamic_cast<Item*>(p.gml("return hero;").get());
                  if (!body)
                      return p.fail("no body");
                  const int32_t role = 41;
                  // The role's row is opened before the body is handed dt.
                  dt.rolesvp.Open("k_g_server.mdb", "rolesvp", 0, &role, 1);
                  script::CLALLFUNEXDATA call("SETBODYID", body, &dt);
                  body->script_callfunc(script::idOf("SETBODYID"), script::ARGS(), &call);
                  p.gml("hero.SetMyRid(41); hero.MyIsSelf();");
                  return dt.rolesvp.IsValid() || p.fail("no role row");
              });
    page.step("eight slots of line 3 read their entries",
              [](hudpage::HudPage& p)
              {
                  // Each slot gets its line and position before SetData reads the entry. The names
                  // slot0 to slot7 are how later steps find them.
                  p.gml("for (var i = 0; i < 8; i = i + 1) { var s = new Slot; s.name(\"slot\" + i); "
                        "s.pos(40 + 64 * i, 200); s.SetPos(3, i); s.SetData(); }");
                  const std::string shown = p.gmlText("return shown;");
                  // Each pair is position:kind, so "3:1" says the item with none held is still
                  // handed over as an item. A repeated or missing call would change the string
                  // too.
                  if (shown != "0:1;1:2;2:3;3:1;4:0;5:0;6:0;7:0;")
                      return p.fail("the slots were handed " + shown);
                  return true;
              });
    page.settle(10);
    page.step(
        "each slot shows its kind; the held item its count",
        [](hudpage::HudPage& p)
        {
            const hudpage::Shot shot = p.look("bar");
            // The texts are compared as well because the ink checks below only show that something
            // is written, not which digit.
            if (p.gmlText("return find(\"slot0\").find(\"num\").src;") != "7" ||
                p.gmlText("return find(\"slot3\").find(\"num\").src;") != "0")
                return p.fail("the counts read " + p.gmlText("return find(\"slot0\").find(\"num\").src;") +
                              " and " + p.gmlText("return find(\"slot3\").find(\"num\").src;"));
            // The call stands before "&& ok" so that each check still runs after an earlier one
            // has failed.
            bool ok = p.expect(shot, picture("item slot", 0, kKind[1]));
            ok = p.expect(shot, picture("skill slot", 1, kKind[2])) && ok;
            ok = p.expect(shot, picture("action slot", 2, kKind[3])) && ok;
            ok = p.expect(shot, picture("item none held", 3, kKind[1])) && ok;
            ok = p.expect(shot, count("the count 7", 0, kKind[1], 10)) && ok;
            ok = p.expect(shot, count("the count 0", 3, kKind[1], 10)) && ok;
            for (int i = 4; i < 8; ++i)
            {
                ok = p.expect(shot, picture("empty slot", i, kKind[0])) && ok;
                // Ink is compared with zero directly, since the check is for no text at all.
                if (hudpage::inkIn(shot, count("no count", i, kKind[0], 0)) > 0)
                    ok = p.fail("ink in the count of empty slot " + std::to_string(i));
            }
            // Neither the skill nor the action has a count.
            for (int i : {1, 2})
                if (hudpage::inkIn(shot, count("no count", i, kKind[i + 1], 0)) > 0)
                    ok = p.fail("ink in the count of slot " + std::to_string(i));
            // Slot 0 ends at x 88 and slot 1 starts at 104, so x 96 is the middle of the gap.
            ok =
                p.expect(shot, game::Probe{"ground between slots", slotX(1) - 8, kSlotY + 24, kGround}) && ok;
            ok = p.expect(shot, game::Probe{"ground right of the bar", slotX(8), kSlotY + 24, kGround}) && ok;
            return ok;
        });
    // The comma discards the script's result and ends the step with true.
    page.step("item 500 is dropped on slot 5", [](hudpage::HudPage& p)
              { return p.gml("find(\"slot5\").SetItemId(\"0\", \"500\", 1);"), true; });
    page.settle(10);
    page.step("slot 5 shows the item and its count",
              [](hudpage::HudPage& p)
              {
                  const hudpage::Shot shot = p.look("dropped");
                  bool ok = p.expect(shot, picture("dropped item", 5, kKind[1]));
                  ok = p.expect(shot, count("the dropped count 7", 5, kKind[1], 10)) && ok;
                  // The neighbour must keep its empty picture, so the drop changed slot 5 and not
                  // slot 4.
                  ok = p.expect(shot, picture("still empty", 4, kKind[0])) && ok;
                  return ok;
              });
    EXPECT_EQ(page.run(kStart), 0);
    // The old hook is put back even when the run fails, as EXPECT_EQ does not leave the test.
    platform_win::SetMessageBoxHook(oldBoxes);
}
} // namespace
