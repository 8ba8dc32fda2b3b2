// The skill tree drawn through the real runtime on the HUD page helper: the
// page's "SkillIcon" class shows a border picture in the colour of the
// number SetBorderColor gives it; a learnable node, a node at its top level
// and a node out of reach stand side by side.
#include <gtest/gtest.h>

#include <string>

#include "item.h"
#include "hudpage.h"
#include "sharedt.h"
#include "winmsgbox.h"

namespace
{
// Equal to the bgcolor of the "back" item in kStart; the ground probe fails if one is changed
// without the other.
constexpr uint32_t kGround = 0x203048;
// Indexed by the number that SetBorderColor receives: entry 1 is expected for the learnable node,
// 2 for the top-level node and 0 for the node out of reach.
constexpr uint32_t kColour[] = {0xC02020, 0x20C040, 0x2040E0};

// GetMaxLev answers the page variable "learned", so one SkillIcon class serves all three nodes as
// long as the test sets "learned" before it initialises each of them. SetBorderColor builds the
// picture's name from its argument, for example "c2.tga" for 2.
const char kStart[] = R"(STOPAUTOLOADDLL
load("lumo2ex.lpl");
load("Lumo2Ctrl.lpl");
load("ks_c.lpl");
var gameDb = new DbManage;
gameDb.SetDBDriver("k_g_server.mdb", "Access");
gameDb.SetDBDriver("a001user.mdb", "Access");
gameDb.SetRowKey("k_g_server.mdb", "rolesvp", 0, 1);
gameDb.SetRowKey("a001user.mdb", "SkillDef", 0, 1);
gameDb.SetRowKey("a001user.mdb", "SkillLev", 0, 1);
lml('<Item name=back pos="0,0" size="640,480" bgcolor=#203048></Item>');
learned = 0;
class SkillIcon SkillNode {
    size = "48,48";
    lml('<Images name=pic pos="0,0" size="48,48" src="none.tga"></Images>');
    void SetPos(x, y) { pos = x + "," + y; }
    void SetBorderColor(c) { find("pic").src("c" + c + ".tga"); }
    void GetMaxLev(c) { return learned; }
}
hero = new CGameBody;
lml('<SkillTree name=tree pos="0,0" size="640,480"></SkillTree>');
var tree = find("tree");
)";

std::string fixtureDir()
{
    // Swaps the last path component for "skillui/" and keeps the slash before it. Without any
    // slash, rfind gives npos, npos + 1 wraps to 0 and the result is just "skillui/".
    std::string ui = KSC_FIXTURE_GAMEUI;
    return ui.substr(0, ui.rfind('/') + 1) + "skillui/";
}

TEST(SkillTreeFrame, LearnedTopLevelAndOutOfReachNodesShowTheirBorderColours)
{
    // Message boxes are printed and answered with OK, so none can hold up the run; the previous
    // hook is put back at the end of the test.
    platform_win::MessageBoxHook oldBoxes = platform_win::SetMessageBoxHook(
        [](const platform_win::MessageBoxCall& call)
        {
            std::fprintf(stderr, "box: %s\n", std::string(call.text).c_str());
            return IDOK;
        });
    hudpage::HudPage page("skill_tree");
    page.copyFile(fixtureDir() + "k_g_server.mdb", "k_g_server.mdb");
    page.copyFile(fixtureDir() + "a001user.mdb", "a001user.mdb");
    // The grey is none of the three border colours, so a node whose SetBorderColor was not called
    // cannot pass its probe.
    page.writeImage("none.tga", 48, 48, 0x808080);
    for (int i = 0; i < 3; ++i)
        page.writeImage("c" + std::to_string(i) + ".tga", 48, 48, kColour[i]);
    // Declared outside the steps because the first one captures it by reference and runs only
    // inside page.run.
    ShareDt dt;
    page.step("the own body holds role 41 of class 1",
              [&](hudpage::HudPage& p)
              {
                  auto* body = dynamic_cast<Item*>(p.gml("return hero;").get());
                  if (!body)
                      return p.fail("no body");
                  const int32_t role = 41;
                  dt.rolesvp.Open("k_g_server.mdb", "rolesvp", 0, &role, 1);
                  dt.rolesvp.SetInt(5, 1);
                  dt.rolesvp.SetInt(2, 1);
                  // The body takes the rows as a character hands them over.
                  script::CLALLFUNEXDATA call("SETBODYID", body, &dt);
                  // The script arguments stay empty; the rows travel as a pointer to dt in the
                  // call data.
                  body->script_callfunc(script::idOf("SETBODYID"), script::ARGS(), &call);
                  // The number must equal the role key opened above.
                  p.gml("hero.SetMyRid(41); hero.MyIsSelf();");
                  return dt.rolesvp.IsValid() || p.fail("no role row");
              });
    page.step("three nodes: learned below the top, at the top, out of reach",
              [](hudpage::HudPage& p)
              {
                  // "learned" changes before each InitSkillBinary call and agrees with the last
                  // two digits of its text: 3 with "100203", 9 with "100709", 0 with "100300".
                  p.gml("tree.SetId(0, 1); tree.SkillIcon(2, 40, 40); tree.SkillIcon(7, 140, 40); "
                        "tree.SkillIcon(3, 240, 40);"
                        "learned = 3; tree.InitSkillBinary(\"100203\"); learned = 9; "
                        "tree.InitSkillBinary(\"100709\"); learned = 0; tree.InitSkillBinary(\"100300\");");
                  return true;
              });
    page.settle(10);
    page.step("each node's border shows its colour",
              [](hudpage::HudPage& p)
              {
                  const hudpage::Shot shot = p.look("nodes");
                  // Each probe hits the middle of a 48-pixel node: 40 + 24 = 64 here, then 164 and
                  // 264.
                  bool ok = p.expect(shot, game::Probe{"learnable node (1)", 64, 64, kColour[1]});
                  // "ok" stands last so that the probe is still made after an earlier one failed.
                  ok = p.expect(shot, game::Probe{"top-level node (2)", 164, 64, kColour[2]}) && ok;
                  ok = p.expect(shot, game::Probe{"out of reach (0)", 264, 64, kColour[0]}) && ok;
                  // The first node ends at x = 88 and the second starts at 140, so 120 lies on
                  // bare ground.
                  ok = p.expect(shot, game::Probe{"ground between", 120, 64, kGround}) && ok;
                  return ok;
              });
    EXPECT_EQ(page.run(kStart), 0);
    platform_win::SetMessageBoxHook(oldBoxes);
}
} // namespace
