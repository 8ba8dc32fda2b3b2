#pragma once
// The HUD page test helper: the runtime started in the test process, as the
// game starts it, on the headless window back-end with the Direct3D 9
// layer's OpenGL back-end (EGL, surfaceless), on a game folder of the test's
// own. The start script loads the plug-ins the page names (ks_c.lpl among
// them) and runs the page; the test's steps then run one after another on
// the runtime's thread while it idles, frame after frame on the injected
// clock: they inject keys and clicks, run gml in the page, look at the
// frames the screen presents, check probe pixels and ink areas (the forms of
// game/driver/gameprobes.h) and keep every frame they look at as a PNG under
// ORVANE_FRAME_DIR.
//
//   hudpage::HudPage page("chat");
//   page.writeImage("face.tga", 16, 16, 0xE02020);
//   page.step("the page is shown", [](hudpage::HudPage& p) { return p.presents() > 0; });
//   page.step("red where the face is", [](hudpage::HudPage& p) { return p.expect(p.look("face"), probe); });
//   EXPECT_EQ(page.run(startScript), 0);
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gameprobes.h"
#include "scriptobject.h"
#include "wintypes.h"

namespace hudpage
{
// A presented frame: 0x00RRGGBB, top row first.
struct Shot
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint64_t number = 0; // presents so far

    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFFu; }
    bool empty() const { return pixels.empty(); }
};

// Whether two colours are within tolerance in each channel.
bool near(uint32_t a, uint32_t b, int tolerance);
// The pixels of the area near its ink colour (within 48 a channel).
int inkIn(const Shot& shot, const game::Area& area);

class HudPage
{
public:
    // A game folder of its own under the temporary folder; the frames go to
    // ORVANE_FRAME_DIR/name (else frames/name in the working folder).
    explicit HudPage(const std::string& name);
    ~HudPage();
    HudPage(const HudPage&) = delete;
    HudPage& operator=(const HudPage&) = delete;

    // The game folder, ending in '/'.
    const std::string& folder() const { return m_folder; }
    // A file of the game folder, its bytes as given (pages and scripts are
    // GBK, as the test's literals are).
    void writeFile(const std::string& name, const std::string& bytes);
    void copyFile(const std::string& from, const std::string& name);
    // A flat picture of one colour (0x00RRGGBB), as a TGA.
    void writeImage(const std::string& name, int width, int height, uint32_t rgb);

    // A step: called once per idle turn of the runtime until it answers
    // true; a step that has not answered true after limitTicks turns fails
    // the run. The steps run in the order given.
    using StepFn = std::function<bool(HudPage&)>;
    void step(const std::string& what, StepFn fn, int limitTicks = 1500);
    // A step that lets the runtime run ticks turns.
    void settle(int ticks = 10);
    // Writes the start script as "index.gml", starts the runtime on it in
    // this process and runs the steps; the runtime is closed after the last
    // step or the first failure. The number of failures (0 when every step
    // passed).
    int run(const std::string& startScript);

    // For steps. The last presented frame, and how many were presented.
    Shot last() const;
    uint64_t presents() const;
    // The last frame, kept as "<name>.png" among the run's frames.
    Shot look(const std::string& name);
    // Records a failure (and prints it); false.
    bool fail(const std::string& why);
    // Probe pixels and ink areas; each failing check is recorded.
    bool expect(const Shot& shot, const game::Probe& probe, int tolerance = 24);
    bool expect(const Shot& shot, const game::Area& area);
    // Runs gml in the start window.
    script::VREF gml(const std::string& code);
    std::string gmlText(const std::string& code);
    // Input as a player gives it: a key pressed and let go, typed bytes
    // (GBK), a left click at a point of the frame.
    void key(BYTE vk);
    void type(const std::string& bytes);
    void click(int x, int y);

    int failures() const { return int(m_failures.size()); }
    const std::vector<std::string>& failureList() const { return m_failures; }
    std::string framePath(const std::string& name) const;

private:
    struct Step
    {
        std::string what;
        StepFn fn;
        int limit;
    };
    void onIdle();

    std::string m_name;
    std::string m_folder;
    std::string m_frames;
    std::vector<Step> m_steps;
    size_t m_next = 0;
    int m_ticks = 0;
    bool m_quitPosted = false;
    DWORD m_startThread = 0;
    std::vector<std::string> m_failures;
};
} // namespace hudpage
