// The HUD page helper itself: a page of flat colours drawn on the headless
// EGL device, a picture written at test time where the page puts it, text
// ink, and gml run in the page between frames.
#include <gtest/gtest.h>

#include "hudpage.h"

namespace
{
TEST(HudPage, APageOfFlatColoursAPictureAndTextIsDrawnAndKept)
{
    hudpage::HudPage page("hudpage_smoke");
    page.writeImage("red.tga", 32, 24, 0xE02020);
    const std::string markup = std::string(
        "<Item name=back pos=\"0,0\" size=\"640,480\" bgcolor=#203048></Item>"
        "<Images name=red pos=\"100,100\" src=\"red.tga\"></Images>"
        "<Text name=words pos=\"24,16\" size=\"400,40\" font=\"DejaVu Sans Mono,-1,28\" color=#FFFFFF "
        "src=\"HUD page\"></Text>"
        // The page goes into a gml text in single quotes: its own single
        // quotes are escaped.
        "<Item name=button pos=\"300,300\" size=\"80,40\" bgcolor=#3060A0 "
        "OnClick=\"window.find(\\'back\\').bgcolor = \\'#204020\\';\"></Item>");
    page.step("a frame is presented", [](hudpage::HudPage& p) { return p.presents() > 0; });
    page.settle(10);
    page.step("the picture and the text are drawn",
              [](hudpage::HudPage& p)
              {
                  const hudpage::Shot shot = p.look("first");
                  p.expect(shot, game::Probe{"the background", 600, 400, 0x203048});
                  p.expect(shot, game::Probe{"the picture", 116, 112, 0xE02020});
                  p.expect(shot, game::Area{"the text", 24, 16, 200, 36, 0xFFFFFF, 0x203048, 100});
                  return true;
              });
    page.step("gml changes the page",
              [](hudpage::HudPage& p)
              {
                  p.gml("find('back').bgcolor = '#402030';");
                  return true;
              });
    page.settle(10);
    page.step("the change is drawn",
              [](hudpage::HudPage& p)
              {
                  p.expect(p.look("changed"), game::Probe{"the new background", 600, 400, 0x402030});
                  return true;
              });
    // The page's markup is read into the start window.
    page.step("a click on the button", [](hudpage::HudPage& p) { return p.click(340, 320), true; });
    page.settle(10);
    page.step(
        "the click's change is drawn",
        [](hudpage::HudPage& p)
        {
            p.expect(p.look("clicked"), game::Probe{"the background after the click", 600, 400, 0x204020});
            return true;
        });
    EXPECT_EQ(page.run("STOPAUTOLOADDLL\nload(\"ks_c.lpl\");\nlml('" + markup + "');\n"), 0);
    for (const std::string& f : page.failureList())
        ADD_FAILURE() << f;
}
} // namespace
