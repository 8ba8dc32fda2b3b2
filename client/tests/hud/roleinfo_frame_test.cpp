// The name panel above a character drawn through the real runtime on the
// HUD page helper: a display map (the 3D scene) with a ground and a red
// figure standing for a character, its camera set by the page, and over it
// a GamingRoleInfo bound to the figure holding a name text and a captain
// mark. The figure stands where the scene camera projects it (computed
// here with glm) and the panel centred above its head, following it when
// the camera moves; the captain mark appears after "SetCaptain"(1); both
// are gone with the camera 120 units away or with the figure's
// transparency at 0.05, and back when it returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

// Direct3D depth, as the scene's projection has it.
#define GLM_FORCE_DEPTH_ZERO_TO_ONE
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "gamelib/action/ksaction.h"
#include "hudpage.h"
#include "item.h"
#include "lm3dmodelfiles.h"
#include "winmsgbox.h"

namespace
{
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRed = 0xE01010;
constexpr uint32_t kMark = 0xF0C020;
// The panel (120 × 40) holds the captain mark (20 × 10) at its top middle
// and its name below; it stands 30 pixels above the head.
constexpr int kPanelW = 120, kUp = 30;

const char kStart[] = R"(STOPAUTOLOADDLL
load("lumo2ex.lpl");
load("Lumo2Ctrl.lpl");
load("lumo3d.lpl");
load("ks_c.lpl");
var gameDb = new DbManage;
gameDb.SetDBDriver("k_g_server.mdb", "Access");
gameDb.SetDBDriver("game.mdb", "Access");
gameDb.SetRowKey("k_g_server.mdb", "rolesvp", 0, 1);
gameDb.SetRowKey("k_g_server.mdb", "rolescp", 0, 1);
gameDb.SetRowKey("game.mdb", "RoleInfoPos", 0, 1);
gameDb.SetRowKey("game.mdb", "Designation", 0, 1);
gameDb.SetRowKey("game.mdb", "BrokenPartRId", 0, 1);
// The sky: the window's colour, which each frame starts from. The
// window keeps the page's default size (800 x 600), bigger than the
// frame's 640 x 480 picture the panel is placed on.
bgcolor("#102040");
var world = new DisplayMap {
    name = "world"; width = 640; height = 480; group(1);
    var _LogicMap = new LogicMap { name = "KsLogicMap"; };
    var _GameMap = new GameMap { name = "game"; };
    lml('<fmodel name=ground Src="ground.k3f"/><fmodel name=hero Src="figure.k3f" pos="0,0,0"/>');
};
world.camera.pos = "0,3.75,-10"; world.camera.dir = "0,0,1"; world.camera.up = "0,1,0";
class NameText Text {
    void SetDataT(n) { src(n); }
}
var info = new GamingRoleInfo {
    var _configshow = 0;
    var _alphashow = 1;
    var near = 1;
    var shows = "";
    void apply() { visible(_configshow != 0 && _alphashow != 0 && near != 0); }
    void SetShow() { shows = shows + _configshow + _alphashow + ";"; apply(); }
    void SetDisShow(v) { near = v; shows = shows + "d" + v + ";"; apply(); }
    void SetNPCColor() { }
    void SetId(id) { }
    size(120, 40);
    lml('<NameText name=label pos="0,16" font="DejaVu Sans Mono,-1,20" color=#FFFFFF src=""></NameText><Item name=mark pos="50,0" size="20,10" bgcolor=#F0C020 visible=0></Item>');
};
info.SetText(info.find("label"));
info.SetCaptainModel(info.find("mark"));
info.SetBindObj(world.find("hero"));
info.setUpV(30);
info.SETBODYID(11);
)";

// Where the scene camera puts a world point on the 640 × 480 frame (top
// row 0), the way Direct3D projects: left-handed view and projection.
glm::vec2 project(const glm::vec3& p, const glm::vec3& eye, const glm::vec3& dir, float fov, float zNear,
                  float zFar)
{
    const glm::mat4 view = glm::lookAtLH(eye, eye + dir, glm::vec3(0, 1, 0));
    const glm::mat4 proj = glm::perspectiveLH_ZO(fov, 640.0f / 480.0f, zNear, zFar);
    const glm::vec3 s = glm::project(p, view, proj, glm::vec4(0, 0, 640, 480));
    return glm::vec2(s.x, 480.0f - s.y);
}

// Where the ink of a colour lies within the box: its count, horizontal
// middle, left edge and first and last rows.
struct Ink
{
    int count = 0;
    double middle = 0;
    int left = -1, top = -1, bottom = -1;
};
Ink inkOf(const hudpage::Shot& shot, int left, int top, int width, int height, uint32_t colour)
{
    Ink ink;
    int minX = 1 << 30, maxX = -1;
    for (int y = std::max(top, 0); y < top + height && y < shot.height; ++y)
        for (int x = std::max(left, 0); x < left + width && x < shot.width; ++x)
            if (hudpage::near(shot.At(x, y), colour, 48))
            {
                ++ink.count;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                ink.bottom = std::max(ink.bottom, y);
                if (ink.top < 0)
                    ink.top = y;
            }
    if (ink.count)
    {
        ink.middle = (minX + maxX) / 2.0;
        ink.left = minX;
    }
    return ink;
}

// The figure's model tells the panel its transparency, as a character's
// model does.
bool setAlpha(hudpage::HudPage& p, float alpha)
{
    auto* item = dynamic_cast<Item*>(p.gml("return info;").get());
    void* out = nullptr;
    if (!item || item->QueryInterface2(RoleInfoInterface::kId, &out) != 1 || !out)
        return p.fail("the panel answers no RoleInfoInterface");
    static_cast<RoleInfoInterface*>(out)->SetAlpha(alpha);
    return true;
}

struct View
{
    float fov = 0, zNear = 0, zFar = 0;
};

TEST(RoleInfoFrame, ThePanelStandsAboveTheHeadFollowsTheCameraAndHidesFarOrFaded)
{
    platform_win::MessageBoxHook oldBoxes = platform_win::SetMessageBoxHook(
        [](const platform_win::MessageBoxCall& call)
        {
            std::fprintf(stderr, "box: %s\n", std::string(call.text).c_str());
            return IDOK;
        });
    hudpage::HudPage page("role_info");
    page.copyFile(std::string(KSC_STATICS_FIXTURE_DIR) + "k_g_server.mdb", "k_g_server.mdb");
    page.copyFile(std::string(KSC_STATICS_FIXTURE_DIR) + "game.mdb", "game.mdb");
    page.writeImage("white.tga", 2, 2, kWhite);
    const std::string white = page.folder() + "white.tga";
    auto whiteTexture = [white](lm3dtest::FrameSpec& spec)
    {
        spec.material = [colour = spec.material, white](k3d::_SharedMtlAtom& atom, size_t i)
        {
            colour(atom, i);
            atom.Mtl.dwTextureStage = 1;
            atom.TextFile[0] = white.c_str();
        };
    };
    // The figure: a red quad 1 wide and 2 high from the ground up, facing
    // the camera; the ground a grey quad under it.
    lm3dtest::FrameSpec figure = lm3dtest::SlidingQuad(1000, 0, -0.5f, 0, 1, {0.88f, 0.06f, 0.06f, 1});
    figure.positions = {{-0.5f, 0, 0, 0.5f, 0, 0, -0.5f, 2, 0, 0.5f, 2, 0}};
    figure.keyTimes = {0};
    figure.keyDuration = 0;
    figure.box = K3Box3{{-0.5f, 0, -0.1f}, {0.5f, 2, 0.1f}};
    whiteTexture(figure);
    const lm3dtest::Bytes figureBytes = lm3dtest::FrameFile(figure);
    page.writeFile("figure.k3f", std::string(figureBytes.begin(), figureBytes.end()));
    lm3dtest::FrameSpec ground = lm3dtest::SlidingQuad(1000, 0, 0, 0, 1, {0.35f, 0.4f, 0.35f, 1});
    ground.positions = {{-20, 0, -20, 20, 0, -20, -20, 0, 20, 20, 0, 20}};
    ground.keyTimes = {0};
    ground.keyDuration = 0;
    ground.box = K3Box3{{-20, -0.1f, -20}, {20, 0.1f, 20}};
    whiteTexture(ground);
    const lm3dtest::Bytes groundBytes = lm3dtest::FrameFile(ground);
    page.writeFile("ground.k3f", std::string(groundBytes.begin(), groundBytes.end()));
    // The scene camera as the page sets it, and the window's projection
    // read from the page.
    const glm::vec3 eye(0, 3.75f, -10), dir(0, 0, 1);
    View view;
    glm::vec2 figureAt(0, 0);
    auto inkAbove = [](const hudpage::Shot& shot, uint32_t colour)
    { return inkOf(shot, 0, 0, shot.width, 340, colour); };
    // The panel stands centred on the head's projection (the figure's
    // place, 1.75 up and the 2.0 of its RoleInfoPos row) and 30 pixels
    // above it: the mark, centred at the panel's top, within 2 pixels; the
    // name's ink from the panel's left edge, in the label's rows.
    auto placed = [&](hudpage::HudPage& p, const hudpage::Shot& shot, const glm::vec3& from, bool mark)
    {
        const glm::vec2 head = project(glm::vec3(0, 3.75f, 0), from, dir, view.fov, view.zNear, view.zFar);
        const Ink name = inkAbove(shot, kWhite);
        char text[200];
        std::snprintf(text, sizeof text, "head at (%.1f, %.1f): name ink from x %d, rows %d-%d", head.x,
                      head.y, name.left, name.top, name.bottom);
        bool ok = true;
        if (name.count < 30 || std::abs(name.left - (head.x - kPanelW / 2)) > 3 ||
            name.top < head.y - kUp + 16 || name.bottom > head.y - kUp + 40)
            ok = p.fail(text);
        if (mark)
        {
            const Ink m = inkAbove(shot, kMark);
            std::snprintf(text, sizeof text, "head at (%.1f, %.1f): mark %d pixels, middle %.1f, top %d",
                          head.x, head.y, m.count, m.middle, m.top);
            if (m.count < 150 || std::fabs(m.middle - head.x) > 2 || std::abs(m.top - (head.y - kUp)) > 2)
                ok = p.fail(text);
        }
        return ok;
    };
    page.step("the page is shown", [](hudpage::HudPage& p) { return p.presents() > 2; });
    page.settle(10);
    page.step("the figure stands where the scene camera puts it, its name shown above it",
              [&](hudpage::HudPage& p)
              {
                  view.fov = std::stof(p.gmlText("return window.eye.fov;"));
                  view.zNear = std::stof(p.gmlText("return window.eye.near;"));
                  view.zFar = std::stof(p.gmlText("return window.eye.far;"));
                  const hudpage::Shot shot = p.look("near");
                  const glm::vec2 body =
                      project(glm::vec3(0, 1.8f, 0), eye, dir, view.fov, view.zNear, view.zFar);
                  figureAt = body;
                  bool ok = p.expect(shot, game::Probe{"the figure", int(body.x), int(body.y), kRed});
                  if (p.gmlText("return info.find(\"label\").src;") != "Smith")
                      ok = p.fail("the name reads " + p.gmlText("return info.find(\"label\").src;"));
                  const Ink name = inkAbove(shot, kWhite);
                  if (name.count < 30)
                      ok = p.fail("no name ink: " + std::to_string(name.count));
                  if (inkAbove(shot, kMark).count > 0)
                      ok = p.fail("the captain mark shows before SetCaptain");
                  return placed(p, shot, eye, false) && ok;
              });
    page.step("the role is made captain",
              [](hudpage::HudPage& p) { return p.gml("info.SetCaptain(1);"), true; });
    page.settle(5);
    page.step("the captain mark shows above the name",
              [&](hudpage::HudPage& p)
              {
                  const hudpage::Shot shot = p.look("captain");
                  const Ink mark = inkAbove(shot, kMark);
                  const Ink name = inkAbove(shot, kWhite);
                  if (mark.count < 150)
                      return p.fail("the captain mark has " + std::to_string(mark.count) + " pixels");
                  if (mark.bottom >= name.bottom)
                      return p.fail("the mark is not above the name");
                  return placed(p, shot, eye, true);
              });
    page.step("the camera steps 2 units left",
              [](hudpage::HudPage& p) { return p.gml("world.camera.pos = \"-2,3.75,-10\";"), true; });
    page.settle(5);
    page.step("the panel follows the head", [&](hudpage::HudPage& p)
              { return placed(p, p.look("moved"), glm::vec3(-2, 3.75f, -10), true); });
    page.step("the camera goes 120 units away",
              [](hudpage::HudPage& p) { return p.gml("world.camera.pos = \"0,3.75,-120\";"), true; });
    page.settle(5);
    page.step("the name and the mark are gone",
              [&](hudpage::HudPage& p)
              {
                  const hudpage::Shot shot = p.look("far");
                  bool ok = true;
                  if (inkAbove(shot, kWhite).count > 0 || inkAbove(shot, kMark).count > 0)
                      ok = p.fail("the panel still shows 120 units away: " + p.gmlText("return info.shows;") +
                                  " " + p.gmlText("return world.camera.pos;"));
                  if (p.gmlText("return info.shows;") != "11;d0;")
                      ok = p.fail("the panel was told " + p.gmlText("return info.shows;"));
                  return ok;
              });
    page.step("the camera comes back",
              [](hudpage::HudPage& p) { return p.gml("world.camera.pos = \"0,3.75,-10\";"), true; });
    page.settle(5);
    page.step("the name shows again",
              [&](hudpage::HudPage& p)
              {
                  const hudpage::Shot shot = p.look("back");
                  bool ok = inkAbove(shot, kWhite).count >= 30 || p.fail("no name ink once back");
                  if (p.gmlText("return info.shows;") != "11;d0;d1;")
                      ok = p.fail("the panel was told " + p.gmlText("return info.shows;"));
                  return ok;
              });
    page.step("the figure fades to 0.05, twice",
              [](hudpage::HudPage& p) { return setAlpha(p, 0.05f) && setAlpha(p, 0.05f); });
    page.settle(5);
    page.step("the faded figure's name and mark are gone",
              [&](hudpage::HudPage& p)
              {
                  const hudpage::Shot shot = p.look("faded");
                  bool ok = true;
                  if (inkAbove(shot, kWhite).count > 0 || inkAbove(shot, kMark).count > 0)
                      ok = p.fail("the panel still shows at alpha 0.05");
                  // One hide for the two calls.
                  if (p.gmlText("return info.shows;") != "11;d0;d1;10;")
                      ok = p.fail("the panel was told " + p.gmlText("return info.shows;"));
                  return p.expect(shot, game::Probe{"the figure still drawn", int(figureAt.x),
                                                    int(figureAt.y), kRed}) &&
                         ok;
              });
    page.step("the figure shows again at 0.5", [](hudpage::HudPage& p) { return setAlpha(p, 0.5f); });
    page.settle(5);
    page.step("the name shows again",
              [&](hudpage::HudPage& p)
              {
                  const hudpage::Shot shot = p.look("unfaded");
                  bool ok = inkAbove(shot, kWhite).count >= 30 || p.fail("no name ink at alpha 0.5");
                  if (p.gmlText("return info.shows;") != "11;d0;d1;10;11;")
                      ok = p.fail("the panel was told " + p.gmlText("return info.shows;"));
                  return ok;
              });
    EXPECT_EQ(page.run(kStart), 0);
    platform_win::SetMessageBoxHook(oldBoxes);
}
} // namespace
