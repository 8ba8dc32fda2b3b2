// The login page's screenshot through the real runtime on the HUD page
// helper: the 3D device clears each frame to the window's colour on the
// headless EGL device; Print Screen held for ten frames writes one JPEG in
// "prtscreen" beside the program's folder, whose decoded pixels hold that
// colour; a release and a second press write a second one, and the page's
// "ShowTipFromId" hears 30154 with each picture's full path.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hudpage.h"
#include "texfile.h"
#include "winheadless.h"
#include "winmsgbox.h"

namespace fs = std::filesystem;

namespace
{
// This must equal the script's bgcolor. Its three channels differ, so a picture with red and blue
// swapped would not pass.
constexpr uint32_t kClear = 0xC04020;
constexpr BYTE kPrintScreen = 44;

// The window and the scene are both 640 x 480, the size later required of the picture.
// ShowTipFromId appends each call as "id|path;", so the tips string also shows how many calls came
// and in what order.
const char kStart[] = R"(STOPAUTOLOADDLL
load("lumo2ex.lpl");
load("Lumo2Ctrl.lpl");
load("lumo3d.lpl");
load("ks_c.lpl");
var gameDb = new DbManage;
gameDb.SetDBDriver("GameUI.mdb", "Access");
gameDb.SetRowKey("GameUI.mdb", "selfdt", 0, 0);
bgcolor("#C04020");
wndsize(640, 480);
lml('<scene name=s width=640 height=480></scene>');
var tips = "";
void ShowTipFromId(id, path) { tips = tips + id + "|" + path + ";"; }
var ll = new LongLife;
)";

// The screenshot folder: "prtscreen" in the parent of the runtime's folder,
// which is the program's.
std::string shotFolder()
{
    // For a program at /a/bin/test the two parent steps give /a, and the result is /a/prtscreen/.
    // The closing slash lets callers append a file name directly.
    return (fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "prtscreen").string() + "/";
}

// A folder that does not exist yet counts as holding no pictures; iterating over it would throw.
std::vector<std::string> shots()
{
    std::vector<std::string> names;
    if (fs::exists(shotFolder()))
        for (const auto& e : fs::directory_iterator(shotFolder()))
            names.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted to let the test take the first one
    // as the older picture.
    std::sort(names.begin(), names.end());
    return names;
}

// The picture's pixels as 0x00RRGGBB, top row first; empty when it does not
// decode.
hudpage::Shot decoded(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    d3dx_tex::FileImage image;
    hudpage::Shot shot;
    // A file in another format is refused even if it decodes, so the .jpg ending alone is not
    // enough. The empty result then shows up as a picture of 0 x 0.
    if (!d3dx_tex::ReadImage(bytes.data(), bytes.size(), d3dx_tex::Read::Pixels, &image) ||
        image.planes.empty() || image.info.ImageFileFormat != D3DXIFF_JPG)
        return shot;
    const d3dx_tex::Plane& plane = image.At(0, 0);
    shot.width = int(plane.width);
    shot.height = int(plane.height);
    // Four bytes make a pixel, with blue first: 20 40 C0 in hex becomes 0xC04020. The fourth byte
    // is dropped.
    for (size_t i = 0; i + 3 < plane.bytes.size(); i += 4)
        shot.pixels.push_back(uint32_t(plane.bytes[i + 2]) << 16 | uint32_t(plane.bytes[i + 1]) << 8 |
                              plane.bytes[i]);
    return shot;
}

TEST(ScreenshotFrame, PrintScreenSavesTheDrawnFrameAsAJpegOfItsColour)
{
    platform_win::MessageBoxHook oldBoxes = platform_win::SetMessageBoxHook(
        [](const platform_win::MessageBoxCall& call)
        {
            std::fprintf(stderr, "box: %s\n", std::string(call.text).c_str());
            return IDOK;
        });
    // The folder depends on the program's place and not on this page, so pictures left by an
    // earlier run would upset the counts of one and two below.
    fs::remove_all(shotFolder());
    hudpage::HudPage page("screenshot");
    page.copyFile(std::string(KSC_LONGLIFE_FIXTURE_DIR) + "GameUI.mdb", "GameUI.mdb");
    // The steps capture this by reference and the second press compares against it, so it must
    // outlive run().
    std::string first;
    page.step("the page is shown", [](hudpage::HudPage& p) { return p.presents() > 2; });
    page.settle(5);
    page.step("the frame is the window's colour",
              [](hudpage::HudPage& p) {
                  // Checking the live frame first tells a drawing fault apart from a fault in
                  // saving.
                  return p.expect(p.look("cleared"), game::Probe{"the frame", 320, 240, kClear});
              });
    page.step("Print Screen goes down",
              [](hudpage::HudPage&) { return platform_win::InjectKey(kPrintScreen, true), true; });
    // The key stays down through these frames, so a picture saved per frame instead of per press
    // would give more than one file.
    page.settle(10);
    page.step("one picture of the frame is saved",
              [&](hudpage::HudPage& p)
              {
                  const std::vector<std::string> saved = shots();
                  if (saved.size() != 1)
                      return p.fail(std::to_string(saved.size()) + " pictures after ten frames held");
                  first = saved[0];
                  // The name must be digits and then ".jpg": in "1234.jpg" the first other
                  // character is at 4, which is 8 - 4. The length test comes first because it
                  // keeps the subtraction from wrapping and demands at least one digit.
                  if (first.size() < 5 || first.substr(first.size() - 4) != ".jpg" ||
                      first.find_first_not_of("0123456789") != first.size() - 4)
                      return p.fail("the picture is named " + first);
                  const hudpage::Shot shot = decoded(shotFolder() + first);
                  if (shot.width != 640 || shot.height != 480)
                      return p.fail("the picture is " + std::to_string(shot.width) + " x " +
                                    std::to_string(shot.height));
                  bool ok = true;
                  // The corner points lie 8 pixels inside the edges, as 639 - 8 = 631 and 479 - 8
                  // = 471. The tolerance of 24 allows for JPEG loss.
                  for (const game::Probe& probe : {game::Probe{"the picture's middle", 320, 240, kClear},
                                                   game::Probe{"its top left", 8, 8, kClear},
                                                   game::Probe{"its bottom right", 631, 471, kClear}})
                      ok = p.expect(shot, probe, 24) && ok;
                  // The path is brought to canonical form because it is compared as text. Matching
                  // the whole string also proves that the page was told exactly once.
                  const std::string full = fs::weakly_canonical(shotFolder() + first).string();
                  if (p.gmlText("return tips;") != "30154|" + full + ";")
                      ok = p.fail("the page was told " + p.gmlText("return tips;"));
                  return ok;
              });
    page.step("Print Screen is let go and pressed again",
              [](hudpage::HudPage&) { return platform_win::InjectKey(kPrintScreen, false), true; });
    // The release gets frames of its own before the next press, so the page can see the key up in
    // between.
    page.settle(2);
    page.step("down again",
              [](hudpage::HudPage&) { return platform_win::InjectKey(kPrintScreen, true), true; });
    page.settle(2);
    page.step("a second picture, named by the new time",
              [&](hudpage::HudPage& p)
              {
                  // The key is released before the checks, since a failing one returns early and
                  // would leave it down.
                  platform_win::InjectKey(kPrintScreen, false);
                  const std::vector<std::string> saved = shots();
                  if (saved.size() != 2 || saved[0] != first)
                      return p.fail(std::to_string(saved.size()) + " pictures after the second press");
                  // stoll stops at the dot, so the names are compared as numbers and the later
                  // picture must have the larger one.
                  if (std::stoll(saved[1]) <= std::stoll(first))
                      return p.fail("the second picture is named " + saved[1]);
                  return p.expect(decoded(shotFolder() + saved[1]),
                                  game::Probe{"the second picture", 320, 240, kClear}, 24);
              });
    EXPECT_EQ(page.run(kStart), 0);
    // The pictures lie outside the page's folder, so the test removes them itself.
    fs::remove_all(shotFolder());
    platform_win::SetMessageBoxHook(oldBoxes);
}
} // namespace
