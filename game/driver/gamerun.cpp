// gamerun: the launcher started in this process on the sample game, with the
// frames the screen presents kept. Without options it writes the first page
// as a PNG and ends (what ./run.sh does without a display). With --check it
// plays the game as a player would: waits for the title page, checks pixels
// of it (the list of heroes read from the game's table among them), scrolls
// that list to both its ends and past them, clicks the button that opens the second page, types into its
// edit box and checks what it shows, and goes back to the title; every frame
// it looks at is written as a PNG beside the others, so a failure leaves them
// to look at. On the desktop back-end (a virtual X display in the tests) the
// clicks and keys go through the X server.
//
// Run in the game's folder: the launcher finds the runtime beside this
// program and the runtime finds "index.gml" in the current folder.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "d3d9layer.h"
#include "gatehouse.h"
#include "traceoutput.h"
#include "qfxdiskname.h"
#include "gameprobes.h"
#include "winapi.h"
#include "windesktop.h"
#include "winheadless.h"
#include "winmessage.h"
#include "xprobenull.h"

XPROBE_DEFINE_GETTER()

namespace
{
struct Shot
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, top row first
    uint64_t number = 0;          // presents so far

    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFFu; }
};

std::mutex g_lock;
Shot g_last;

void keepFrame(UINT width, UINT height, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_last.width = int(width);
    g_last.height = int(height);
    g_last.pixels.resize(size_t(width) * height);
    std::memcpy(g_last.pixels.data(), bytes.data(), g_last.pixels.size() * 4);
    ++g_last.number;
}

Shot lastFrame()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_last;
}

bool writePng(const Shot& shot, const std::string& path)
{
    FILE* f = qfx::disk::FOpen(path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    if (ok && setjmp(png_jmpbuf(png)) == 0)
    {
        png_init_io(png, f);
        png_set_IHDR(png, info, png_uint_32(shot.width), png_uint_32(shot.height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<png_byte> row(size_t(shot.width) * 3);
        for (int y = 0; y < shot.height; ++y)
        {
            for (int x = 0; x < shot.width; ++x)
            {
                const uint32_t p = shot.At(x, y);
                row[size_t(x) * 3] = png_byte(p >> 16);
                row[size_t(x) * 3 + 1] = png_byte(p >> 8);
                row[size_t(x) * 3 + 2] = png_byte(p);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    }
    else
        ok = false;
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    return std::fclose(f) == 0 && ok;
}

struct Options
{
    bool check = false;
    std::string frames = "."; // where the PNGs go
};

Options g_options;
int g_failures = 0;

// Makes the frames' folder and the folders above it that are missing.
void makeFolders(const std::string& folder)
{
    for (size_t at = folder.find('/', 1); at != std::string::npos; at = folder.find('/', at + 1))
        qfx::disk::MakeDir(folder.substr(0, at).c_str());
    qfx::disk::MakeDir(folder.c_str());
}

std::string framePath(const char* name)
{
    return g_options.frames + "/" + name + ".png";
}

void save(const Shot& shot, const char* name)
{
    const std::string path = framePath(name);
    if (writePng(shot, path))
        std::fprintf(stderr, "gamerun: wrote %s\n", path.c_str());
    else
    {
        std::fprintf(stderr, "gamerun: cannot write %s\n", path.c_str());
        ++g_failures;
    }
    std::fflush(stdout);
}

// 0x00RRGGBB colours within tolerance per channel.
bool near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

void expect(bool ok, const std::string& what)
{
    std::fprintf(stderr, "gamerun: %s %s\n", ok ? "ok  " : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok)
        ++g_failures;
}

// A probe: the pixel at (x, y) is the colour.
void probeColour(const Shot& s, const game::Probe& p)
{
    char line[160];
    const uint32_t got = s.At(p.x, p.y);
    std::snprintf(line, sizeof line, "%s at (%d,%d): %06X, expected %06X", p.what, p.x, p.y, unsigned(got),
                  unsigned(p.colour));
    expect(near(got, p.colour, 24), line);
}

// A probe of a run of text: the box holds pixels of the text's colour and of
// the background both (letters drawn, not a filled block).
void probeText(const Shot& s, const game::Area& a)
{
    int ink = 0, ground = 0;
    for (int y = a.top; y < a.top + a.height; ++y)
        for (int x = a.left; x < a.left + a.width; ++x)
        {
            const uint32_t c = s.At(x, y);
            ink += near(c, a.ink, 60) ? 1 : 0;
            ground += near(c, a.ground, 24) ? 1 : 0;
        }
    char line[200];
    std::snprintf(line, sizeof line, "%s: %d pixels of the ink, %d of the ground", a.what, ink, ground);
    expect(ink >= a.minInk && ground > 0, line);
}

// The steps of the check, one at a time as the runtime waits: each waits
// for frames to come, then looks and acts.
enum class Step
{
    FirstPage,
    EchoStatus,
    AfterUpAtTop,
    AfterScroll,
    ToBottom,
    PastBottom,
    AfterColour,
    AfterSound,
    AfterLink,
    AfterTyping,
    BackHome,
    Done
};
Step g_step = Step::FirstPage;
uint64_t g_waitFor = 0; // the present number the step waits for
uint64_t g_statusUntil = 0; // the last frame the status line may take
int g_idleRounds = 0;
int g_inkBeforeTyping = 0;
std::vector<uint32_t> g_listBefore; // the list's pixels before it scrolled
std::vector<uint32_t> g_listBottom; // the list's pixels scrolled to its end
int g_downs = 0;                    // Dn clicks towards the list's end
std::vector<uint32_t> g_noteBefore; // the note's pixels before Play a sound

// Frames the runtime gets to take an injected input and show its result.
constexpr uint64_t kSettle = 10;

bool onDesktop()
{
    return std::strcmp(platform_win::BackendName(), "sdl") == 0;
}

// The desktop takes input from the X server only: clicks and keys go there
// through the XTest extension (a virtual X display in the tests).
Display* xDisplay()
{
    static Display* display = XOpenDisplay(nullptr);
    return display;
}

void click(game::Point at)
{
    // The frame's client area is the frame the renderer presents.
    POINT p{at.x, at.y};
    ClientToScreen(gatehouse::FrameWindow(), &p);
    if (!onDesktop())
    {
        platform_win::InjectClick(p.x, p.y);
        return;
    }
    if (Display* x = xDisplay())
    {
        XTestFakeMotionEvent(x, DefaultScreen(x), p.x, p.y, CurrentTime);
        XTestFakeButtonEvent(x, 1, True, CurrentTime);
        XTestFakeButtonEvent(x, 1, False, CurrentTime);
        XSync(x, False);
    }
}

// A press soon after one at the same place is a double click, which a
// button does not take as a press: a click on the page's bare background
// comes between.
void clickAgain(game::Point at)
{
    click(game::kBareGround);
    click(at);
}

// Headless: "hi" and two Chinese characters, as an input method delivers
// them (GBK). On the desktop "hi" through the keyboard, with the X focus on
// the frame's window, as a window manager gives it on a click.
void type()
{
    if (!onDesktop())
    {
        platform_win::InjectChars("hi\xC4\xE3\xBA\xC3");
        return;
    }
    Display* x = xDisplay();
    platform_win::DesktopWindow desk;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!x || !platform_win::DesktopWindowOf(gatehouse::FrameWindow(), &desk) || !desk.sdlWindow ||
        !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(desk.sdlWindow), &info) || info.subsystem != SDL_SYSWM_X11)
    {
        expect(false, "the frame has an X window to type into");
        return;
    }
    XSetInputFocus(x, info.info.x11.window, RevertToParent, CurrentTime);
    for (KeySym key : {XK_h, XK_i})
    {
        // A few milliseconds apart, so no press is taken for a repeat.
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, key), True, 5);
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, key), False, 5);
    }
    XSync(x, False);
}

bool g_finished = false;

// The run ends at the runtime's next wait (headless) or next frame.
void finish()
{
    if (g_options.check || g_failures > 0)
        std::fprintf(stderr, "gamerun: %s\n", g_failures == 0 ? "all checks passed" : "checks failed");
    std::fflush(stdout);
    g_finished = true;
}

// Ends the process on the runtime's main thread, which shuts the runtime
// down first.
void endRun()
{
    std::exit(g_failures == 0 ? 0 : 1);
}

std::vector<uint32_t> pixelsOf(const Shot& s, const game::Area& a)
{
    std::vector<uint32_t> out;
    for (int y = a.top; y < a.top + a.height; ++y)
        for (int x = a.left; x < a.left + a.width; ++x)
            out.push_back(s.At(x, y));
    return out;
}

int changedPixels(const std::vector<uint32_t>& after, const std::vector<uint32_t>& before)
{
    int changed = 0;
    for (size_t i = 0; i < after.size() && i < before.size(); ++i)
        changed += near(after[i], before[i], 24) ? 0 : 1;
    return changed;
}

int inkOf(const Shot& s, const game::Area& a)
{
    int ink = 0;
    for (int y = a.top; y < a.top + a.height; ++y)
        for (int x = a.left; x < a.left + a.width; ++x)
            ink += near(s.At(x, y), a.ink, 60) ? 1 : 0;
    return ink;
}

// Headless, between frames: a runtime that stops presenting ends the run as
// a failure, not a hang.
void onIdle()
{
    if (g_finished)
        endRun();
    if (++g_idleRounds <= 3000)
        return;
    expect(false, "the runtime kept presenting frames");
    const Shot s = lastFrame();
    if (s.number > 0)
        save(s, "stalled");
    finish();
}

// On the runtime's main thread as each frame is presented.
void onFrame(const Shot& s)
{
    g_idleRounds = 0;
    if (g_finished && std::strcmp(platform_win::BackendName(), "headless") != 0)
        endRun(); // the desktop back-end calls no idle hook
    if (g_finished || s.number < g_waitFor)
        return;
    g_waitFor = s.number + kSettle;
    switch (g_step)
    {
    case Step::FirstPage:
        save(s, "first_page");
        if (!g_options.check)
        {
            std::fprintf(stderr, "gamerun: the first page is in %s\n", framePath("first_page").c_str());
            finish();
            return;
        }
        for (const game::Probe& p : game::kTitleProbes)
            probeColour(s, p);
        for (const game::Area& a : game::kTitleTexts)
            probeText(s, a);
        for (const game::Area& a : game::kListTexts)
            probeText(s, a);
        g_listBefore = pixelsOf(s, game::kListBox);
        g_statusUntil = s.number + game::kStatusFrames;
        g_waitFor = s.number + 1;
        g_step = Step::EchoStatus;
        break;
    case Step::EchoStatus:
        // The loopback round trip takes frames that depend on the threads:
        // each frame is looked at until the answer shows, within a bound.
        if (inkOf(s, game::kEchoStatus) < game::kEchoStatus.minInk && s.number < g_statusUntil)
        {
            g_waitFor = s.number + 1;
            break;
        }
        save(s, "echo_status");
        probeText(s, game::kEchoStatus);
        click(game::kListUp);
        g_step = Step::AfterUpAtTop;
        break;
    case Step::AfterUpAtTop:
    {
        // Up with the first row in view already leaves the list as it was.
        save(s, "list_up_at_top");
        const int changed = changedPixels(pixelsOf(s, game::kListBox), g_listBefore);
        char line[160];
        std::snprintf(line, sizeof line, "the list of heroes after Up at its top: %d pixels changed", changed);
        expect(changed == 0, line);
        click(game::kListDown);
        g_step = Step::AfterScroll;
        break;
    }
    case Step::AfterScroll:
    {
        save(s, "list_scrolled");
        const int changed = changedPixels(pixelsOf(s, game::kListBox), g_listBefore);
        char line[160];
        std::snprintf(line, sizeof line, "the list of heroes after Dn: %d pixels changed", changed);
        expect(changed >= 200, line);
        probeText(s, game::kListBox);
        clickAgain(game::kListDown);
        g_downs = 1;
        g_step = Step::ToBottom;
        break;
    }
    case Step::ToBottom:
        // One Dn per row until the last row is in view.
        if (++g_downs < game::kListDownsToEnd)
        {
            clickAgain(game::kListDown);
            break;
        }
        save(s, "list_at_end");
        probeText(s, game::kListLastRow);
        g_listBottom = pixelsOf(s, game::kListBox);
        clickAgain(game::kListDown);
        g_step = Step::PastBottom;
        break;
    case Step::PastBottom:
    {
        // Dn with the last row in view leaves the list as it was.
        save(s, "list_past_end");
        const int changed = changedPixels(pixelsOf(s, game::kListBox), g_listBottom);
        char line[160];
        std::snprintf(line, sizeof line, "the list of heroes after Dn at its end: %d pixels changed", changed);
        expect(changed == 0, line);
        probeText(s, game::kListLastRow);
        click(game::kColourButton);
        g_step = Step::AfterColour;
        break;
    }
    case Step::AfterColour:
        save(s, "after_colour");
        probeColour(s, game::kRepainted);
        g_noteBefore = pixelsOf(s, game::kSoundNote);
        click(game::kSoundButton);
        g_step = Step::AfterSound;
        break;
    case Step::AfterSound:
    {
        save(s, "after_sound");
        // The note already held a text in the same ink: it must have changed.
        const int changed = changedPixels(pixelsOf(s, game::kSoundNote), g_noteBefore);
        char line[160];
        std::snprintf(line, sizeof line, "the note after Play a sound: %d pixels changed", changed);
        expect(changed >= game::kSoundNote.minInk, line);
        probeText(s, game::kSoundNote);
        click(game::kLink);
        g_step = Step::AfterLink;
        break;
    }
    case Step::AfterLink:
        save(s, "second_page");
        for (const game::Probe& p : game::kSecondProbes)
            probeColour(s, p);
        for (const game::Area& a : game::kSecondTexts)
            probeText(s, a);
        g_inkBeforeTyping = inkOf(s, game::kTypedText);
        click(game::kEdit);
        type();
        g_step = Step::AfterTyping;
        break;
    case Step::AfterTyping:
    {
        save(s, "typed");
        const int ink = inkOf(s, game::kTypedText);
        char line[160];
        std::snprintf(line, sizeof line, "%s: %d pixels of ink, %d before typing", game::kTypedText.what, ink,
                      g_inkBeforeTyping);
        // Two letters alone on the desktop.
        const int wanted = onDesktop() ? game::kTypedText.minInk / 2 : game::kTypedText.minInk;
        expect(ink >= g_inkBeforeTyping + wanted, line);
        click(game::kHomeLink);
        g_step = Step::BackHome;
        break;
    }
    case Step::BackHome:
        save(s, "back_home");
        for (const game::Area& a : game::kListTexts)
            probeText(s, a);
        g_step = Step::Done;
        finish();
        break;
    case Step::Done:
        break;
    }
}
} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--check") == 0)
            g_options.check = true;
        else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            g_options.frames = argv[++i];
        else
        {
            std::fprintf(stderr, "usage: gamerun [--check] [--frames FOLDER]   (run in the game's folder)\n");
            return 2;
        }
    }
    makeFolders(g_options.frames);
    // The libraries' trace goes to the trace file; this program's own lines
    // go to standard error with the game's notices.
    gatehouse::RouteTraceOutput();
    std::fprintf(stderr, "gamerun: window back-end %s, Direct3D 9 on OpenGL\n", platform_win::UseDesktopBackend());
    // Headless, time moves only as the runtime waits: the run does not
    // depend on how fast the machine is.
    if (g_options.check && std::strcmp(platform_win::BackendName(), "headless") == 0)
        platform_win::UseFakeClock(100000);
    D3D9SetBackend(D3D9_BACKEND_OPENGL);
    platform_d3d9::SetPresentProbe(
        [](IDirect3DDevice9*, UINT width, UINT height, const std::vector<uint8_t>& pixels)
        {
            keepFrame(width, height, pixels);
            onFrame(lastFrame());
        });
    // The first page is looked at once a few frames have settled it (the
    // first lays it out and fills the glyph atlas).
    g_waitFor = 6;
    platform_win::SetRunHook(onIdle);
    const int answer = gatehouse::GatehouseMain(nullptr, nullptr, "index.gml", 5);
    std::fprintf(stderr, "gamerun: the launcher returned %d before the run ended\n", answer);
    return 1;
}
