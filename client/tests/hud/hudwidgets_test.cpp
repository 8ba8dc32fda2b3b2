// The HUD widgets drawn by the real runtime on the HUD page helper (the
// headless EGL device, the injected clock): a horizontal bar with a red
// picture and a vertical bar with a green one sliding to their new lengths,
// a countdown whose "Shinning" blinks a text, a text typed out character by
// character with a double-byte character coming whole, and two click relay
// labels reaching their panel's handler. Every frame looked at is kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hudpage.h"
#include "winheadless.h"

namespace
{
constexpr uint32_t kGround = 0x203048;
constexpr uint32_t kRed = 0xE02020;
constexpr uint32_t kGreen = 0x20C040;
constexpr uint32_t kWhite = 0xFFFFFF;
// The horizontal bar: 200 × 16 at (40, 60). The vertical bar: 30 × 80 with
// its bottom edge at y 140, at x 300.
constexpr int kBarX = 40, kBarY = 60, kBarH = 16;
constexpr int kVBarX = 300, kVBarBottom = 140;
constexpr game::Area kBlinkBox = {"the blinking text", 40, 200, 200, 40, kWhite, kGround, 40};
constexpr game::Area kTypedBox = {"the typed text", 40, 260, 400, 44, kWhite, kGround, 0};

// The page: markup for the look, gml for the widgets.
const char kStart[] = R"(STOPAUTOLOADDLL
load("ks_c.lpl");
lml('<Item name=back pos="0,0" size="640,480" bgcolor=#203048></Item><AniSlot name=hbar pos="40,60" size="200,16"><Images name=hpic pos="0,0" src="red.tga"></Images></AniSlot><AniSlot name=vbar pos="300,60" size="30,80"><Images name=vpic pos="0,0" src="green.tga"></Images></AniSlot><Text name=blink pos="40,200" size="200,40" font="DejaVu Sans Mono,-1,28" color=#FFFFFF src="LOW"></Text><Text name=typed pos="40,260" size="400,44" font="WenQuanYi Zen Hei Mono,-1,32" color=#FFFFFF src=""></Text><Item name=panel pos="40,400" size="300,40" bgcolor=#304060><UIItem name=one pos="0,0" size="100,30" font="DejaVu Sans Mono,-1,20" color=#FFFFFF src="one"></UIItem><UIItem name=two pos="150,0" size="100,30" font="DejaVu Sans Mono,-1,20" color=#FFFFFF src="two"></UIItem></Item>');
var hbar = find("hbar");
hbar.SetMaxSize(200, 16);
hbar.SetImg(hbar.find("hpic"));
hbar.SetAddAni(1);
hbar.SetAniTime(300);
var vbar = find("vbar");
vbar.SetIsChangeX(0);
vbar.SetMaxSize(30, 80);
vbar.SetPos(300, 60);
vbar.SetImg(vbar.find("vpic"));
vbar.SetAddAni(1);
vbar.SetAniTime(300);
var blinks = 0;
var tc = new TimeCheck {
    void Shinning() {
        var t = window.find("blink");
        if (t.src == "") t.src("LOW"); else t.src("");
        window.blinks = window.blinks + 1;
    }
};
var shows = 0;
var typedSeen = "";
var ta = new TextAni {
    void ShowTxt(s) {
        window.find("typed").src(s);
        window.shows = window.shows + 1;
        window.typedSeen = window.typedSeen + "[" + s + "]";
    }
    void ShowBtn() { window.typedSeen = window.typedSeen + "B"; }
};
ta.SetInterval(200);
var clicks = "";
var handler = new Item { void OnUIClick(id) { window.clicks = window.clicks + id + ","; } };
var panel = find("panel");
panel.ClickEvObj = handler;
panel.find("one").setuiid(1);
panel.find("two").setuiid(2);
)";

// The bars' lengths as they are now.
int shownLength(hudpage::HudPage& p, const char* bar, const char* member)
{
    return std::stoi(p.gmlText(std::string("return ") + bar + "." + member + "();"));
}

// Probe pixels on both sides of the horizontal bar's right edge and of the
// vertical bar's top edge.
void expectEdges(hudpage::HudPage& p, const hudpage::Shot& shot, int hLength, int vLength)
{
    const int right = kBarX + hLength;
    p.expect(shot, game::Probe{"inside the horizontal bar", right - 3, kBarY + kBarH / 2, kRed});
    p.expect(shot, game::Probe{"right of the horizontal bar", right + 3, kBarY + kBarH / 2, kGround});
    const int top = kVBarBottom - vLength;
    p.expect(shot, game::Probe{"inside the vertical bar", kVBarX + 15, top + 3, kGreen});
    p.expect(shot, game::Probe{"above the vertical bar", kVBarX + 15, top - 3, kGround});
}

struct WidgetRun
{
    uint64_t slideStart = 0;
    long blinksSeen = 0;
    int lastShows = 0;
    std::vector<int> typedInk;
};

bool inRange(hudpage::HudPage& p, const char* what, int value, int low, int high)
{
    if (value >= low && value <= high)
        return true;
    return p.fail(std::string(what) + " is " + std::to_string(value) + ", not within " + std::to_string(low) +
                  " .. " + std::to_string(high));
}

TEST(HudWidgets, BarsSlideCountdownsBlinkTextTypesAndLabelsRelayClicks)
{
    hudpage::HudPage page("hudwidgets");
    page.writeImage("red.tga", 200, 16, kRed);
    page.writeImage("green.tga", 30, 80, kGreen);
    WidgetRun run;

    page.step("the page is shown", [](hudpage::HudPage& p) { return p.presents() > 0; });
    page.step("the bars get their first values",
              [](hudpage::HudPage& p)
              {
                  p.gml("hbar.InitValue(50, 100); vbar.InitValue(25, 100);");
                  return true;
              });
    page.settle(10);
    page.step(
        "the first values show at once",
        [](hudpage::HudPage& p)
        {
            const hudpage::Shot shot = p.look("bars-first");
            inRange(p, "the horizontal length", shownLength(p, "hbar", "GetShowX"), 100, 100);
            inRange(p, "the vertical length", shownLength(p, "vbar", "GetShowY"), 20, 20);
            expectEdges(p, shot, 100, 20);
            // The vertical bar's picture is clipped to the bar: below
            // its top edge green down to the bottom, nothing below it.
            p.expect(shot, game::Probe{"the vertical bar's foot", kVBarX + 15, kVBarBottom - 2, kGreen});
            p.expect(shot, game::Probe{"below the vertical bar", kVBarX + 15, kVBarBottom + 3, kGround});
            return true;
        });
    page.step("both bars are told 75 of 100",
              [&run](hudpage::HudPage& p)
              {
                  p.gml("hbar.SetCurValue(75); vbar.SetCurValue(75);");
                  run.slideStart = platform_win::ClockMs();
                  return true;
              });
    // The bars' lengths at three moments of the slide: from 100 to 150
    // pixels and from 20 to 60, over 300 ms.
    struct Moment
    {
        uint64_t ms;
        int hLow, hHigh, vLow, vHigh;
    };
    for (const Moment m :
         {Moment{0, 100, 104, 20, 24}, Moment{150, 124, 130, 39, 44}, Moment{300, 150, 150, 60, 60}})
        page.step(std::to_string(m.ms) + " ms into the slide",
                  [&run, m](hudpage::HudPage& p)
                  {
                      if (platform_win::ClockMs() - run.slideStart < m.ms)
                          return false;
                      const hudpage::Shot shot = p.look("slide-" + std::to_string(m.ms) + "ms");
                      const int h = shownLength(p, "hbar", "GetShowX");
                      const int v = shownLength(p, "vbar", "GetShowY");
                      inRange(p, "the horizontal length", h, m.hLow, m.hHigh);
                      inRange(p, "the vertical length", v, m.vLow, m.vHigh);
                      expectEdges(p, shot, h, v);
                      return true;
                  });

    // The countdown is in its notice phase at once: "Shinning" every
    // 500 ms hides and shows the text in turn.
    page.step("the countdown starts",
              [](hudpage::HudPage& p)
              {
                  p.expect(p.look("blink-before"), kBlinkBox);
                  p.gml("tc.StartCheck(5000);");
                  return true;
              });
    for (int i = 1; i <= 4; ++i)
        page.step("blink " + std::to_string(i),
                  [&run, i](hudpage::HudPage& p)
                  {
                      const long blinks = std::stol(p.gmlText("return blinks;"));
                      if (blinks < i)
                          return false;
                      const hudpage::Shot shot = p.look("blink-" + std::to_string(i));
                      const int ink = hudpage::inkIn(shot, kBlinkBox);
                      if (i % 2 == 1 && ink != 0)
                          p.fail("the text is still there after blink " + std::to_string(i));
                      if (i % 2 == 0)
                          p.expect(shot, kBlinkBox);
                      run.blinksSeen = blinks;
                      return true;
                  });

    // The text types itself out: a, ab, ab汉, ab汉字, then the whole text
    // again with the button.
    page.step("the typing starts",
              [](hudpage::HudPage& p)
              {
                  p.gml("ta.SetData(\"ab\xBA\xBA\xD7\xD6\");");
                  return true;
              });
    for (int i = 1; i <= 4; ++i)
        page.step("typed step " + std::to_string(i),
                  [&run, i](hudpage::HudPage& p)
                  {
                      if (std::stoi(p.gmlText("return shows;")) < i)
                          return false;
                      const hudpage::Shot shot = p.look("typed-" + std::to_string(i));
                      const int ink = hudpage::inkIn(shot, kTypedBox);
                      if (!run.typedInk.empty() && ink <= run.typedInk.back())
                          p.fail("the typed text's ink did not grow at step " + std::to_string(i) + ": " +
                                 std::to_string(ink));
                      run.typedInk.push_back(ink);
                      return true;
                  });
    page.step("the typing ends with the whole text and the button",
              [](hudpage::HudPage& p)
              {
                  const std::string seen = p.gmlText("return typedSeen;");
                  if (seen.empty() || seen.back() != 'B')
                      return false;
                  const std::string want = "[a][ab][ab\xBA\xBA][ab\xBA\xBA\xD7\xD6][ab\xBA\xBA\xD7\xD6]B";
                  if (seen != want)
                      p.fail("the typed steps were " + seen);
                  p.look("typed-done");
                  return true;
              });

    page.step("a click on the first label", [](hudpage::HudPage& p) { return p.click(90, 415), true; });
    page.settle(5);
    page.step("a click on the second label", [](hudpage::HudPage& p) { return p.click(240, 415), true; });
    page.settle(5);
    page.step("the handler heard 1 and 2",
              [](hudpage::HudPage& p)
              {
                  p.look("clicked");
                  const std::string clicks = p.gmlText("return clicks;");
                  if (clicks != "1,2,")
                      p.fail("the handler heard \"" + clicks + "\"");
                  return true;
              });
    EXPECT_EQ(page.run(kStart), 0);
    for (const std::string& f : page.failureList())
        ADD_FAILURE() << f;
    // The typed ink grew at every step, the ideographs' steps by more than
    // a letter's.
    ASSERT_EQ(run.typedInk.size(), 4u);
    EXPECT_GT(run.typedInk[2] - run.typedInk[1], run.typedInk[1] - run.typedInk[0]);
    EXPECT_EQ(run.blinksSeen >= 4, true);
}
} // namespace
