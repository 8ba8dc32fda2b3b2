// The small and big maps drawn by the real runtime on the HUD page helper
// (the headless EGL device): a 128 x 128 view over area 11's 512 x 512
// picture of four coloured quadrants with a grid, the role marker in white
// and two NPC markers in yellow, and the 230 x 230 world image with its area
// rectangles and the player's arrow in magenta. The test writes the player's
// role_pos_rote row through the database and looks at the frames; every
// frame looked at is kept.
#include <gtest/gtest.h>

#include <string>

#include "hudpage.h"
#include "imagewriters.h"
#include "tbdata.h"
#include "winheadless.h"
#include "winmsgbox.h"

namespace
{
constexpr uint32_t kGround = 0x181818;
constexpr uint32_t kTopLeft = 0xD03030, kTopRight = 0x30C030, kBottomLeft = 0x3050E0, kBottomRight = 0xE0C030;
constexpr uint32_t kRole = 0xFFFFFF, kNpc = 0xFFFF00, kArrow = 0xFF00FF, kWorld = 0x606060;
constexpr uint32_t kAreaA = 0xA02020, kAreaB = 0x20A020, kAreaC = 0x2020A0;
// The view's top-left on the frame; the big map's.
constexpr int kViewX = 40, kViewY = 40, kBigX = 300, kBigY = 40;

const char kStart[] = R"(STOPAUTOLOADDLL
load("lumo2ex.lpl");
load("ks_c.lpl");
var db = new DbManage;
db.SetDBDriver("k_g_clinet.mdb", "Access");
db.SetDBDriver("k_g_server.mdb", "Access");
db.SetDBDriver("game.mdb", "Access");
db.SetRowKey("k_g_clinet.mdb", "mapdef", 0, 1);
db.SetRowKey("k_g_clinet.mdb", "mapareadef", 3, 1);
db.SetRowKey("k_g_clinet.mdb", "map_display_def", 0, 1);
db.SetRowKey("k_g_clinet.mdb", "birthIndex", 0, 1);
db.SetRowKey("k_g_server.mdb", "rolescp", 0, 1);
db.SetRowKey("k_g_server.mdb", "rolessvp", 0, 1);
db.SetRowKey("k_g_server.mdb", "rolesvp", 0, 1);
db.SetRowKey("k_g_server.mdb", "role_pos_rote", 0, 1);
db.SetRowKey("game.mdb", "Designation", 0, 1);
db.SetRelation("myareadef", "k_g_clinet.mdb", "mapdef", 0, "k_g_clinet.mdb", "mapareadef", 0);
db.SetRelation("mapdefdisplay", "k_g_clinet.mdb", "mapdef", 0, "k_g_clinet.mdb", "map_display_def", 1);
class MyRole Images { src("role.tga"); size(10, 10); var _arrow = new Images { src("arrow.tga"); size(4, 4); }; }
class NpcDot Images { src("npc.tga"); size(6, 6); }
lml('<Item name=back pos="0,0" size="640,480" bgcolor=#181818></Item><Item name=view pos="40,40" size="128,128" enableclip="1"><Item name=frame pos="0,0" size="0,0"></Item><Images name=pic pos="0,0" size="512,512" src="a11.tga"></Images></Item><Item name=bigholder pos="300,40" size="230,230"></Item>');
var view = find("view");
var pic = view.find("pic");
var shower = new Item { name = "SmallMap"; void SetSrc(s) { window.pic.src(s); } };
shower.parent(view);
var sm = new SmallMap { size(128, 128); };
sm.parent(view);
var holder = find("bigholder");
var big = new CBigMap {
    name = "BigMap";
    size(230, 230);
    var _bigMap = new Images { src("world.tga"); size(230, 230); };
    var _roleArrow = new Item { size(10, 6); var _arrow = new Images { src("bigarrow.tga"); size(10, 6); }; };
    void SetSrc(p, w, h) { }
};
big.parent(holder);
)";

// Steps that run gml and always pass.
hudpage::HudPage::StepFn run(const std::string& code)
{
    return [code](hudpage::HudPage& p)
    {
        p.gml(code);
        return true;
    };
}

// The player's row: position and heading, one field at a time as updates
// come.
bool setPlayer(hudpage::HudPage& p, float x, float z, float heading)
{
    const int32_t key = 1;
    TBDATA::CDBRow row("k_g_server.mdb", "role_pos_rote", 0, &key, 0);
    if (!row.IsValid())
        return p.fail("no role_pos_rote row of the player");
    row.SetFloat(5, heading);
    row.SetFloat(3, z);
    row.SetFloat(1, x);
    return true;
}

game::Probe at(const char* what, int viewX, int viewY, uint32_t colour)
{
    return game::Probe{what, kViewX + viewX, kViewY + viewY, colour};
}

TEST(MapsPage, TheSmallMapScrollsUnderThePlayerAndTheBigMapShowsTheArrow)
{
    platform_win::MessageBoxHook oldBoxes = platform_win::SetMessageBoxHook(
        [](const platform_win::MessageBoxCall& call)
        {
            std::fprintf(stderr, "box: %s\n", std::string(call.text).c_str());
            return IDOK;
        });
    hudpage::HudPage page("maps_page");
    for (const char* db : {"k_g_clinet.mdb", "k_g_server.mdb", "game.mdb"})
        page.copyFile(std::string(KSC_SMALLMAP_FIXTURE_DIR) + db, db);
    // Area 11's picture: four quadrants and a black grid every 64 pixels.
    gameassets::writeTga(page.folder() + "a11.tga", 512, 512,
                         [](int x, int y)
                         {
                             if (x % 64 == 0 || y % 64 == 0)
                                 return 0xFF000000u;
                             const uint32_t c = y < 256 ? (x < 256 ? kTopLeft : kTopRight)
                                                        : (x < 256 ? kBottomLeft : kBottomRight);
                             return 0xFF000000u | c;
                         });
    page.writeImage("a12.tga", 512, 512, 0x208080);
    page.writeImage("role.tga", 10, 10, kRole);
    page.writeImage("arrow.tga", 4, 4, kRole);
    page.writeImage("npc.tga", 6, 6, kNpc);
    // The big map's arrow: its tip (the right half) white.
    gameassets::writeTga(page.folder() + "bigarrow.tga", 10, 6,
                         [](int x, int) { return 0xFF000000u | (x >= 5 ? kRole : kArrow); });
    // The world image: areas 11, 12 and 13 side by side at the top, each
    // 128 of 512 wide (57.5 of 230 pixels).
    gameassets::writeTga(
        page.folder() + "world.tga", 230, 230,
        [](int x, int y)
        {
            if (y >= 57)
                return 0xFF000000u | kWorld;
            return 0xFF000000u | (x < 57 ? kAreaA : x < 115 ? kAreaB : x < 172 ? kAreaC : kWorld);
        });

    page.step("the page is shown", [](hudpage::HudPage& p) { return p.presents() > 0; });
    page.step("the maps are set up",
              run("sm.SetSmallItem(view.find(\"frame\")); sm.SetSmallImg(pic); sm.SetSmallView(0);"
                  "sm.SetCurMap(1); sm.SetCurArea(11); sm.InitSmallMap();"
                  "sm.BindingEventDB(\"k_g_server.mdb\", \"role_pos_rote\", 0, 1);"
                  "big.SetCurArea(11); big.BindingEventDB(\"k_g_server.mdb\", \"role_pos_rote\", 0, 1);"));
    // Map (-40, -40): world (60, 240); the view's centre stands over the
    // top-left quadrant.
    page.step("the player in the top-left quadrant",
              [](hudpage::HudPage& p) { return setPlayer(p, 60, 240, 0); });
    page.step("two NPCs near the player", run("sm.AddNPC(\"npc101\", \"NpcDot\", 150.0, 150.0, 101, 0);"
                                              "sm.AddNPC(\"npc103\", \"NpcDot\", 130.0, 150.0, 103, 0);"));
    page.settle(10);
    page.step("the top-left quadrant under the view, the marker in the middle",
              [](hudpage::HudPage& p)
              {
                  hudpage::Shot shot = p.look("maps_top_left_quadrant");
                  p.expect(shot, at("the quadrant near the centre", 30, 30, kTopLeft));
                  p.expect(shot, at("the role marker", 64, 64, kRole));
                  return p.failures() == 0;
              });
    // Map (40, 40): world (140, 160); the bottom-right quadrant.
    page.step("the player crosses into the bottom-right quadrant",
              [](hudpage::HudPage& p) { return setPlayer(p, 140, 160, 0); });
    page.settle(10);
    page.step("the next quadrant under the view, the marker still in the middle",
              [](hudpage::HudPage& p)
              {
                  hudpage::Shot shot = p.look("maps_bottom_right_quadrant");
                  p.expect(shot, at("the quadrant near the centre", 30, 30, kBottomRight));
                  p.expect(shot, at("the role marker", 64, 64, kRole));
                  // NPC 101 at map (50, 50): 10 units right and down of the
                  // player, 25.6 pixels.
                  p.expect(shot, game::Area{"the NPC markers", kViewX, kViewY, 128, 128, kNpc, kGround, 30});
                  // The big map's arrow: local (40, 40) over 200/57.5 units
                  // a pixel, minus half the arrow, plus the rectangle's
                  // centre (28.75, 28.75): (35, 37).
                  p.expect(shot, game::Area{"the big map's arrow", kBigX + 35, kBigY + 37, 10, 6, kArrow,
                                            kAreaA, 20});
                  p.expect(shot, game::Probe{"beside the big map's arrow", kBigX + 35 + 14, kBigY + 37 + 3,
                                             kAreaA});
                  return p.failures() == 0;
              });
    // Map (-95, -95): world (5, 295); the picture stops at the frame.
    page.step("the player near the picture's top-left corner",
              [](hudpage::HudPage& p) { return setPlayer(p, 5, 295, 0); });
    page.settle(10);
    page.step("the picture stops and the marker leaves the centre",
              [](hudpage::HudPage& p)
              {
                  hudpage::Shot shot = p.look("maps_top_left_corner");
                  p.expect(shot, at("the grid's corner line", 0, 30, 0x000000));
                  p.expect(shot, at("the marker towards the corner", 17, 17, kRole));
                  p.expect(shot, at("no marker at the centre", 66, 66, kTopLeft));
                  return p.failures() == 0;
              });
    // Heading pi: 180 + 180 degrees, the picture as drawn; heading 0: 180,
    // the tip to the left.
    struct Turn
    {
        float heading;
        const char* frame;
        uint32_t right, left;
    };
    for (const Turn& t :
         {Turn{3.14159f, "maps_arrow_360", kRole, kArrow}, Turn{0, "maps_arrow_180", kArrow, kRole}})
    {
        page.step(std::string("the player turns to ") + t.frame,
                  [t](hudpage::HudPage& p) { return setPlayer(p, 140, 160, t.heading); });
        page.settle(10);
        page.step(
            std::string("the arrow's tip in ") + t.frame,
            [t](hudpage::HudPage& p)
            {
                hudpage::Shot shot = p.look(t.frame);
                p.expect(shot,
                         game::Probe{"the arrow's right half", kBigX + 35 + 8, kBigY + 37 + 3, t.right});
                p.expect(shot, game::Probe{"the arrow's left half", kBigX + 35 + 1, kBigY + 37 + 3, t.left});
                return p.failures() == 0;
            });
    }
    page.step("stretched", [](hudpage::HudPage& p)
              { return setPlayer(p, 140, 160, 0) && (p.gml("sm.MaxMap = 1;"), true); });
    page.settle(10);
    page.step("the whole picture in the view",
              [](hudpage::HudPage& p)
              {
                  hudpage::Shot shot = p.look("maps_stretched");
                  p.expect(shot, at("top-left", 20, 20, kTopLeft));
                  p.expect(shot, at("top-right", 108, 20, kTopRight));
                  p.expect(shot, at("bottom-left", 20, 108, kBottomLeft));
                  p.expect(shot, at("bottom-right", 108, 108, kBottomRight));
                  return p.failures() == 0;
              });
    page.step("back and into area 12", run("sm.MaxMap = 0; sm.SetCurArea(12);"));
    page.settle(10);
    page.step("the first area's NPC markers are gone",
              [](hudpage::HudPage& p)
              {
                  hudpage::Shot shot = p.look("maps_area_12");
                  const int yellow =
                      hudpage::inkIn(shot, game::Area{"", kViewX, kViewY, 128, 128, kNpc, kGround, 0});
                  if (yellow != 0)
                      p.fail("NPC ink left in the view: " + std::to_string(yellow));
                  p.expect(shot, at("area 12's picture", 30, 30, 0x208080));
                  return p.failures() == 0;
              });
    EXPECT_EQ(page.run(kStart), 0);
    platform_win::SetMessageBoxHook(oldBoxes);
}
} // namespace
