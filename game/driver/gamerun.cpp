// gamerun: the launcher started in this process on the sample game, with the
// frames the screen presents kept. Without options it writes the first page
// as a PNG and ends (what ./run.sh does without a display); with --click X,Y
// (repeated) it then clicks each point in turn, keeping the frame after
// each (click_1.png ...). With --check it
// plays the game as a player would: waits for the title page, checks pixels
// of it (the list of heroes read from the game's table among them, two of its
// words letter by letter, the labels centred in their boxes), counts the
// frames presented while only the GIF moves, scrolls the list to both its
// ends and past them (once by a quick double click, which counts twice),
// clicks the link that opens the second page, counts the frames presented
// while nothing moves there (none), types into its edit box and checks what
// it shows and where the caret stands, and goes back to the title and its
// status line, through the gallery of controls, and last into the world
// page on the title page's login: the server brings the player and another
// player into its 3D scene, and the ground's checker and both figures are
// checked at the pixels the page's camera puts them on (world.png), and
// again a second later (world_later.png), the other player further along
// its walk; then the HUD over it: the life bar's length, the small map
// under the player and the names above both figures (hud.png), the other
// player's name gone along with it a second later (hud_later.png), and the
// chat: the other player's greeting with its face (chat_greeting.png),
// "hello" typed and said, which the test game server's chat listener
// hears and the chat frame shows (chat_said.png), a letter after it going
// to the game and not into the line, the line brought back into the line
// opened again by the up arrow (chat_recalled.png), and the later line's
// item link (chat_link.png); last F10 opens
// the key settings page (keys_opened.png), a click and M rebind the first
// shortcut (keys_bound.png), and Save leaves the player's settings file of
// 1,496 bytes with M in it; then the guard NPC at its first post
// (guard_post.png), facing the player who walked up to it
// (guard_facing.png) and back on its walk once the player walked away
// (guard_back.png), and its decision log kept beside the frames
// (guard-ai.log). A message box that came up (one a player would have had
// to answer) fails the run at its end. Every frame it looks at is written
// as a PNG beside the others, so a failure leaves them to look at. On the
// desktop back-end (a virtual X display in the tests) the clicks and keys go
// through the X server.
//
// With --world it enters the world page straight from the title page,
// without the login there: the page logs in itself, and the same world
// checks follow.
//
// With --close-window the run ends as a player ends the game: it asks its
// own window to close and ends with the launcher. With --running-server it
// leaves the loopback test game server to whoever started it beside the
// game (the desktop script of ./run.sh), whose player.ini the game reads.
//
// Run in the game's folder: the launcher finds the runtime beside this
// program and the runtime finds "index.gml" in the current folder.
#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

#include "d3d9layer.h"
#include "enginelsan.h"
#include "gatehouse.h"
#include "traceoutput.h"
#include "webpaint.h"
#include "qfxdiskname.h"
#include "qfxmodule.h"
#include "gameprobes.h"
#include "testserver.h"
#include "wingdi.h"
#include "winapi.h"
#include "windesktop.h"
#include "windraw.h"
#include "winheadless.h"
#include "winmessage.h"
#include "winprocess.h"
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
    bool empty() const { return pixels.empty(); }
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

// The launcher's pages (the start page, web windows) are presented by
// devices of their own: the last frame of each, by its host window.
std::map<HWND, Shot> g_pages;

void keepPage(HWND host, UINT width, UINT height, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> hold(g_lock);
    Shot& page = g_pages[host];
    page.width = int(width);
    page.height = int(height);
    page.pixels.resize(size_t(width) * height);
    std::memcpy(page.pixels.data(), bytes.data(), page.pixels.size() * 4);
    ++page.number;
}

Shot pageFrame(HWND host)
{
    std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_pages.find(host);
    return it == g_pages.end() ? Shot{} : it->second;
}

// A host other than the frame that has presented a page: a web window.
HWND webWindowShown()
{
    std::lock_guard<std::mutex> hold(g_lock);
    for (const auto& p : g_pages)
        if (p.first != gatehouse::FrameWindow() && IsWindow(p.first))
            return p.first;
    return nullptr;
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
    bool startPage = false;     // start at the launcher's start page, then Start
    bool web = false;           // the web pages: the web control and a web window
    bool world = false;         // the world page: the scene the server brings both players into
    bool debugWindow = false;   // the developer's debug window (F2) instead of the game
    bool closeWindow = false;   // at the end, close the window as its user would, and end with the launcher
    bool runningServer = false; // the test game server runs already (its player.ini beside the program)
    std::string frames = ".";   // where the PNGs go
    std::vector<game::Point> clicks; // --click x,y: where to click after the first page
};

Options g_options;
int g_failures = 0;

// The message boxes the run brought up ("[caption] text", GBK), each one a
// player would have had to answer; any thrown at the player is a fault.
std::mutex g_boxesLock;
std::vector<std::string> g_boxes;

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
    // With the real time since the start, so a slow step shows in the log.
    static const auto start = std::chrono::steady_clock::now();
    const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (writePng(shot, path))
        std::fprintf(stderr, "gamerun: wrote %s (%.1f s)\n", path.c_str(), at);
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

// The pixels near a count's colour in its box.
int countOf(const Shot& s, const game::Count& c)
{
    int n = 0;
    for (int y = c.top; y < c.top + c.height; ++y)
        for (int x = c.left; x < c.left + c.width; ++x)
            n += near(s.At(x, y), c.colour, 24) ? 1 : 0;
    return n;
}

bool countHolds(const Shot& s, const game::Count& c)
{
    const int n = countOf(s, c);
    return n >= c.least && n <= c.most;
}

// A count of pixels near a colour in a box, within its bounds.
void probeCount(const Shot& s, const game::Count& c)
{
    const int n = countOf(s, c);
    char line[200];
    std::snprintf(line, sizeof line, "%s: %d pixels of %06X, expected %d to %d", c.what, n,
                  unsigned(c.colour), c.least, c.most);
    expect(n >= c.least && n <= c.most, line);
}

// The steps of the check, one at a time as the runtime runs its frames: each
// waits for its time on the window layer's clock (the fake clock headless),
// then looks at the frame the window shows (the last one presented: a frame
// that would show the same is not presented again) and acts.
enum class Step
{
    StartPage,
    FirstPage,
    EchoStatus,
    LoggedIn,
    InTheWorld,
    TitleIdle,
    AfterUpAtTop,
    AfterScroll,
    SecondDown,
    ThirdDown,
    BackUpOne,
    BackUpTwo,
    AfterDoubleClick,
    ToBottom,
    PastBottom,
    AfterColour,
    AfterSound,
    AfterLink,
    SecondIdle,
    AfterTyping,
    CaretBlink,
    BackHome,
    Gallery,
    AfterMarks,
    AfterSelect,
    AfterPage,
    AfterTree,
    AfterButton,
    AfterIcons,
    ScrollHover,
    ScrollPressed,
    ScrollReleased,
    DragPress,
    DragCarry,
    Dragging,
    DragOver,
    Dropped,
    GalleryHome,
    WorldEntered,
    WorldLater,
    Hud,
    HudLater,
    ChatGreeting,
    ChatFocus,
    ChatTyped,
    ChatSent,
    ChatKeyAfter,
    ChatReopened,
    ChatUpHeld,
    ChatRecalled,
    ChatLink,
    KeysF10Up,
    KeysOpened,
    KeysSelected,
    KeysMUp,
    KeysBound,
    KeysSaved,
    GuardAtPost,
    GuardFacing,
    GuardBack,
    WebSecondPage,
    WebControl,
    WebMoved,
    WebClicked,
    WebTyped,
    WebWindowShown,
    WebWindowClosed,
    Clicks,
    Done
};
Step g_step = Step::FirstPage;
uint64_t g_dueAt = 0;             // the clock time the step waits for
uint64_t g_ticks = 0;             // the runtime's waits between frames so far
uint64_t g_dueTick = 0;           // and the wait the step waits for
uint64_t g_stepLimit = 0;         // the wait by which a polling step gives up
uint64_t g_presentsBefore = 0;    // presents when an idle stretch began
uint64_t g_idleSince = 0;         // and the clock then
std::atomic<int> g_idleRounds{0}; // waits before the first frame
int g_inkBeforeTyping = 0;
Shot g_beforeBlink;                   // the edit box before the caret's next blink
std::vector<uint32_t> g_listBefore;   // the list's pixels before it scrolled
std::vector<uint32_t> g_listRows[4];  // the list scrolled by 0 to 3 rows
std::vector<uint32_t> g_listBottom;   // the list's pixels scrolled to its end
int g_downs = 0;                      // Dn clicks towards the list's end
std::vector<uint32_t> g_noteBefore;   // the note's pixels before Play a sound
std::vector<uint32_t> g_galleryList;  // the gallery's list before the page control paged it
std::vector<uint32_t> g_pageNumber;   // and its page number
std::vector<uint32_t> g_buttonLabel;  // the gallery's button label before its press
std::vector<uint32_t> g_scrolledText; // the gallery's scrolled text before the arrow's press
bool g_iconsSeen[2] = {};             // the gallery's icons looked at while they cool
size_t g_clicked = 0;                 // --click points clicked so far
std::thread::id g_mainThread;         // the runtime's main thread: frames and steps run there
bool g_sawFrame = false;
// What waits for the web engine waits in real time: its processes do not
// follow the fake clock.
std::chrono::steady_clock::time_point g_realLimit;
constexpr auto kEngineWait = std::chrono::seconds(90);
HWND g_webWindow = nullptr; // the web window the runtime asked for
int g_gifChanges = 0;       // presents over the title's idle stretch that turned the GIF
int g_otherChanges = 0;     // and those that changed anything else
Shot g_lastPresented;       // the frame before, over that stretch

// Time the runtime gets to take an injected input and show its result: ten
// frames (250 ms at its 40 frames a second), counted both ways, as other
// threads' waits move the fake clock too. A step that polls gives up after
// kStepLimitTicks frames.
constexpr uint64_t kSettleMs = 250;
constexpr uint64_t kSettleTicks = 10;
constexpr uint64_t kStepLimitTicks = 1500;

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

// The pointer to a point of the screen.
void movePointerTo(POINT p)
{
    if (!onDesktop())
    {
        platform_win::InjectMouseMove(p.x, p.y);
        return;
    }
    if (Display* x = xDisplay())
    {
        XTestFakeMotionEvent(x, DefaultScreen(x), p.x, p.y, CurrentTime);
        XSync(x, False);
    }
}

// The pointer to a point of the frame (its client area is the frame the
// renderer presents), and the left button down or up there.
void movePointer(game::Point at)
{
    POINT p{at.x, at.y};
    ClientToScreen(gatehouse::FrameWindow(), &p);
    movePointerTo(p);
}

void leftButton(bool down)
{
    if (!onDesktop())
    {
        platform_win::InjectMouseButton(platform_win::MouseButton::Left, down);
        return;
    }
    if (Display* x = xDisplay())
    {
        XTestFakeButtonEvent(x, 1, down ? True : False, CurrentTime);
        XSync(x, False);
    }
}

void click(game::Point at)
{
    movePointer(at);
    leftButton(true);
    leftButton(false);
}

// The close request a window manager sends when the window's close button
// is pressed (WM_DELETE_WINDOW; no tool here sends it for us), or the one
// the headless title bar posts. Asked once; a window still open 30 s later
// ends the run as a failure.
bool g_closeAsked = false;
std::chrono::steady_clock::time_point g_closeAskedAt;
constexpr auto kCloseWait = std::chrono::seconds(30);

void closeOwnWindow()
{
    if (g_closeAsked)
    {
        if (std::chrono::steady_clock::now() - g_closeAskedAt > kCloseWait)
        {
            std::printf("gamerun: FAIL the window is still open 30 s after its close request\n");
            std::fflush(stdout);
            game::stopTestServer();
            std::_Exit(1);
        }
        return;
    }
    g_closeAsked = true;
    g_closeAskedAt = std::chrono::steady_clock::now();
    std::fprintf(stderr, "gamerun: closing the window\n");
    if (!onDesktop())
    {
        platform_win::InjectClose(gatehouse::FrameWindow());
        return;
    }
    Display* x = xDisplay();
    platform_win::DesktopWindow desk;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!x || !platform_win::DesktopWindowOf(gatehouse::FrameWindow(), &desk) || !desk.sdlWindow ||
        !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(desk.sdlWindow), &info) ||
        info.subsystem != SDL_SYSWM_X11)
    {
        expect(false, "the frame has an X window to close");
        g_options.closeWindow = false;
        return;
    }
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = info.info.x11.window;
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x, info.info.x11.window, False, NoEventMask, &e);
    XSync(x, False);
}

// Two clicks in a row at one place: a press soon after one at the same place
// is a double click, and each press counts as a click all the same.
void doubleClick(game::Point at)
{
    click(at);
    click(at);
}

// A click on the page's bare background first, so the click is a single one
// whatever came before. The runtime takes a press where the pointer is when
// it handles it: the second click waits for a few of its frames.
struct PendingClick
{
    bool due = false;
    game::Point at{};
    uint64_t tick = 0;
};
PendingClick g_pending;
// A further click after the pending one, for steps that click two places.
PendingClick g_pending2;
constexpr uint64_t kClickGapTicks = 3;

void clickAgain(game::Point at)
{
    click(game::kBareGround);
    g_pending = PendingClick{true, at, g_ticks + kClickGapTicks};
    g_dueTick = std::max(g_dueTick, g_pending.tick + kSettleTicks);
}

// Headless: "hi" and two Chinese characters, as an input method delivers
// them (GBK). On the desktop "hi" through the keyboard, with the X focus on
// the frame's window, as a window manager gives it on a click.
const char* typedText()
{
    return onDesktop() ? "hi" : "hi\xC4\xE3\xBA\xC3";
}

void type()
{
    if (!onDesktop())
    {
        platform_win::InjectChars(typedText());
        return;
    }
    Display* x = xDisplay();
    platform_win::DesktopWindow desk;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!x || !platform_win::DesktopWindowOf(gatehouse::FrameWindow(), &desk) || !desk.sdlWindow ||
        !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(desk.sdlWindow), &info) ||
        info.subsystem != SDL_SYSWM_X11)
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

// Whether the run plays the game (the title page's checks or the world's),
// where no message box may come up.
bool playsTheGame()
{
    return g_options.check && !g_options.web && !g_options.debugWindow;
}

// The run ends at the runtime's next frame.
void finish()
{
    if (playsTheGame())
    {
        std::lock_guard<std::mutex> hold(g_boxesLock);
        expect(g_boxes.empty(), "no message box came up in the run: " + std::to_string(g_boxes.size()) +
                                    " (their MessageBox lines above)");
    }
    if (g_options.check || g_failures > 0)
        std::fprintf(stderr, "gamerun: %s\n", g_failures == 0 ? "all checks passed" : "checks failed");
    std::fflush(stdout);
    g_finished = true;
}

void closeOwnWindow();

// Ends the process on the runtime's main thread, which shuts the runtime
// down first; with --close-window a run whose checks passed closes the
// window instead, and the game ends as it does for its user (a failed one
// ends at once, with its status).
void endRun()
{
    if (g_options.closeWindow && g_failures == 0)
    {
        closeOwnWindow();
        return;
    }
    game::stopTestServer();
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

// How the runtime's glyph cache sets a text: the same font (a width of half
// the height keeps the face's proportions), drawn white on black. Per column
// whether it holds ink, and per character its pen position and advance.
struct SetText
{
    std::vector<bool> ink;
    std::vector<int> pen;
    std::vector<int> advance;
    int total = 0;
};

SetText setText(const char* face, int size, const char* gbk)
{
    SetText out;
    LOGFONTA lf{};
    lf.lfHeight = size;
    lf.lfWeight = -1;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = PROOF_QUALITY;
    lf.lfPitchAndFamily = FIXED_PITCH;
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontIndirectA(&lf);
    SelectObject(dc, font);
    const int n = int(std::strlen(gbk));
    for (int i = 0; i < n;)
    {
        const int bytes = (static_cast<unsigned char>(gbk[i]) >= 0x81 && i + 1 < n) ? 2 : 1;
        SIZE one{};
        GetTextExtentPoint32A(dc, gbk + i, bytes, &one);
        out.pen.push_back(out.total);
        out.advance.push_back(int(one.cx));
        out.total += int(one.cx);
        i += bytes;
    }
    const int width = out.total + size, height = size * 2;
    BITMAPINFO bi{};
    bi.bmiHeader = {40, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    SelectObject(dc, dib);
    SetTextColor(dc, 0xFFFFFF);
    SetBkColor(dc, 0);
    SetBkMode(dc, OPAQUE);
    TextOutA(dc, 0, 0, gbk, n);
    out.ink.assign(size_t(width), false);
    for (int x = 0; bits && x < width; ++x)
        for (int y = 0; y < height; ++y)
            if ((static_cast<uint32_t*>(bits)[size_t(y) * size_t(width) + size_t(x)] & 0xFF) >= 96)
                out.ink[size_t(x)] = true;
    DeleteDC(dc);
    DeleteObject(font);
    DeleteObject(dib);
    return out;
}

// Columns of the frame within [left, left + width) that hold ink: a pixel
// of the band [top, top + height) nearer the ink than the ground.
std::vector<bool> inkColumns(const Shot& s, int left, int width, int top, int height, uint32_t ink,
                             uint32_t ground)
{
    std::vector<bool> out(size_t(width), false);
    const auto distance = [](uint32_t a, uint32_t b)
    {
        int d = 0;
        for (int shift : {0, 8, 16})
            d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
        return d;
    };
    for (int x = 0; x < width; ++x)
        for (int y = top; y < top + height; ++y)
        {
            const uint32_t c = s.At(left + x, y);
            if (distance(c, ink) < distance(c, ground))
                out[size_t(x)] = true;
        }
    return out;
}

int firstInk(const std::vector<bool>& columns)
{
    for (size_t x = 0; x < columns.size(); ++x)
        if (columns[x])
            return int(x);
    return -1;
}

bool inkNear(const std::vector<bool>& columns, int x)
{
    for (int d = -1; d <= 1; ++d)
        if (x + d >= 0 && x + d < int(columns.size()) && columns[size_t(x + d)])
            return true;
    return false;
}

// A word of the list, letter by letter: every column the face inks has ink
// in the frame and every inked column of the frame is one the face inks (a
// pixel of slack), so no letter overlaps the next and no gap is wider than
// the face's own.
void probeWord(const Shot& s, const game::Word& w, uint32_t ink = 0xE0E8F0,
               uint32_t ground = game::kListGround)
{
    const SetText set = setText(game::kListFace, game::kListFontSize, w.text);
    const int span = set.total + game::kListFontSize;
    const std::vector<bool> frame = inkColumns(s, w.left, span, w.top, w.height, ink, ground);
    const int frameFirst = firstInk(frame), setFirst = firstInk(set.ink);
    if (frameFirst < 0 || setFirst < 0)
    {
        expect(false, std::string("the words \"") + w.text + "\" are shown");
        return;
    }
    const int shift = frameFirst - setFirst; // where the frame's pen starts
    for (size_t i = 0; i < set.pen.size(); ++i)
    {
        int missing = 0, stray = 0, inked = 0, wanted = 0;
        for (int x = set.pen[i]; x < set.pen[i] + set.advance[i]; ++x)
        {
            const bool want = x < int(set.ink.size()) && set.ink[size_t(x)];
            wanted += want ? 1 : 0;
            const int at = x + shift;
            const bool got = at >= 0 && at < span && frame[size_t(at)];
            inked += got ? 1 : 0;
            missing += want && !inkNear(frame, at) ? 1 : 0;
            stray += got && !inkNear(set.ink, x) ? 1 : 0;
        }
        char line[200];
        std::snprintf(
            line, sizeof line,
            "\"%s\" letter %zu '%c' at its advance (pen %d, advance %d): %d inked columns, %d missing, "
            "%d stray",
            w.text, i + 1, w.text[i], set.pen[i] + shift + w.left, set.advance[i], inked, missing, stray);
        // A space inks nothing, and nothing may be inked there.
        expect((inked > 0 || wanted == 0) && missing == 0 && stray == 0, line);
    }
    // Nothing inked past the word's last advance.
    int beyond = 0;
    for (int x = set.total + 2 + shift; x < span; ++x)
        beyond += x >= 0 && frame[size_t(x)] ? 1 : 0;
    char line[160];
    std::snprintf(line, sizeof line,
                  "\"%s\" ends at its advances (%d pixels wide): %d inked columns after it", w.text,
                  set.total, beyond);
    expect(beyond == 0, line);
}

// A label: its ink (near white, readable on the box's blue) is centred in
// its box.
void probeCentred(const Shot& s, const game::Area& a)
{
    int left = a.left + a.width, right = -1, top = a.top + a.height, bottom = -1, ink = 0;
    for (int y = a.top; y < a.top + a.height; ++y)
        for (int x = a.left; x < a.left + a.width; ++x)
            if (near(s.At(x, y), a.ink, 60))
            {
                ++ink;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    const int dx = (left + right) - (2 * a.left + a.width - 1);
    const int dy = (top + bottom) - (2 * a.top + a.height - 1);
    char line[200];
    std::snprintf(line, sizeof line, "%s: %d pixels of ink, centred %+d.%d, %+d.%d pixels off", a.what, ink,
                  dx / 2, std::abs(dx % 2) * 5, dy / 2, std::abs(dy % 2) * 5);
    expect(ink >= a.minInk && std::abs(dx) <= 2 * game::kCentreSlack &&
               std::abs(dy) <= 2 * game::kCentreSlack,
           line);
}

// The caret after typing: the columns of the edit box that change as it
// blinks stand right after the typed text's last advance.
void probeCaret(const Shot& shown, const Shot& blinked)
{
    const game::Area& box = game::kEditBox;
    std::vector<int> changed;
    for (int x = box.left; x < box.left + box.width; ++x)
        for (int y = box.top; y < box.top + box.height; ++y)
            if (!near(shown.At(x, y), blinked.At(x, y), 24))
            {
                changed.push_back(x);
                break;
            }
    if (changed.empty() || changed.back() - changed.front() > 3)
    {
        char line[120];
        std::snprintf(line, sizeof line, "the caret blinks in the edit box as a line: %zu columns changed",
                      changed.size());
        expect(false, line);
        return;
    }
    // The typed text where the frame puts it, in either frame (the caret
    // hidden in one of them).
    const Shot& plain = inkOf(shown, game::kTypedText) <= inkOf(blinked, game::kTypedText) ? shown : blinked;
    const SetText set = setText(game::kEditFace, game::kEditFontSize, typedText());
    const std::vector<bool> frame = inkColumns(plain, box.left, box.width, box.top, box.height, 0, 0xFFFFFF);
    const int frameFirst = firstInk(frame), setFirst = firstInk(set.ink);
    // The glyph cache draws a glyph one pixel right of its pen.
    const int pen = box.left + frameFirst - setFirst - 1;
    int lastInk = -1;
    for (size_t x = 0; x < frame.size(); ++x)
        if (frame[x] && int(x) + box.left < changed.front())
            lastInk = int(x) + box.left;
    char line[200];
    std::snprintf(
        line, sizeof line,
        "the caret after the typed text: column %d, expected %d (pen %d + %d of advances), last ink at %d",
        changed.front(), pen + set.total, pen, set.total, lastInk);
    expect(frameFirst >= 0 && std::abs(changed.front() - (pen + set.total)) <= 1 && changed.front() > lastInk,
           line);
}

// The presents over an idle stretch of the clock.
void expectPresents(const char* what, uint64_t presents, uint64_t ms, uint64_t low, uint64_t high)
{
    char line[200];
    std::snprintf(line, sizeof line, "%s: %llu frames presented in %llu ms, expected %llu to %llu", what,
                  static_cast<unsigned long long>(presents), static_cast<unsigned long long>(ms),
                  static_cast<unsigned long long>(low), static_cast<unsigned long long>(high));
    expect(presents >= low && presents <= high, line);
}

void compareList(const Shot& s, const std::vector<uint32_t>& want, const char* what)
{
    const int changed = changedPixels(pixelsOf(s, game::kListBox), want);
    char line[160];
    std::snprintf(line, sizeof line, "the list of heroes %s: %d pixels differ", what, changed);
    expect(changed == 0, line);
}

// The debug window (F2) over the game, used as a developer does: its
// developer page's dump searched from the keyboard, then the table editor's
// page: a database and a table chosen in its combo boxes, the rows sorted by
// a click on a header, a cell edited through typed keys and committed, and
// the rows listed again from the in-memory table. Its frames are drawn by
// the window layer: each one looked at is written as a PNG.
enum class DebugStep
{
    OpenWindow,
    Shown,
    Dumped,
    TypeSearch,
    PressSearch,
    Searched,
    TableEditor,
    DatabaseDrop,
    DatabaseChosen,
    TableDrop,
    Listed,
    Sorted,
    CellOpen,
    CellKeys,
    CellTyped,
    Committed,
    Refreshed,
    HideWindow,
    Hidden,
    Done
};
DebugStep g_debugStep = DebugStep::OpenWindow;
HWND g_debug = nullptr;  // the debug window
std::string g_search;    // the text searched for in the dump
std::string g_oldLevel;  // the level the edited row had
std::string g_editedKey; // the key of the edited row
constexpr const char* kNewLevel = "42";

HWND findDebugWindow()
{
    HWND found = nullptr;
    EnumChildWindows(
        nullptr,
        [](HWND h, LPARAM out) -> BOOL
        {
            char name[64] = {};
            GetClassNameA(h, name, sizeof name);
            if (std::strcmp(name, "xprobedebugwindow") != 0)
                return TRUE;
            *reinterpret_cast<HWND*>(out) = h;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The first window under `parent` of the class with the text (null: any).
HWND findChild(HWND parent, const char* cls, const char* text)
{
    struct Search
    {
        const char* cls;
        const char* text;
        HWND found;
    } search{cls, text, nullptr};
    EnumChildWindows(
        parent,
        [](HWND h, LPARAM data) -> BOOL
        {
            auto* s = reinterpret_cast<Search*>(data);
            char name[64] = {}, title[256] = {};
            GetClassNameA(h, name, sizeof name);
            GetWindowTextA(h, title, sizeof title);
            if (strcasecmp(name, s->cls) != 0 || (s->text && std::strcmp(title, s->text) != 0))
                return TRUE;
            s->found = h;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

Shot debugShot()
{
    Shot s;
    platform_win::WindowImage image;
    if (g_debug && platform_win::DrawWindowImage(g_debug, &image, true))
    {
        s.width = image.width;
        s.height = image.height;
        s.pixels = std::move(image.pixels);
    }
    return s;
}

platform_win::WindowImage asImage(const Shot& s)
{
    platform_win::WindowImage image;
    image.width = s.width;
    image.height = s.height;
    image.pixels = s.pixels;
    return image;
}

// A window's rectangle in the debug window's client area.
RECT inDebug(HWND hwnd)
{
    RECT r{};
    GetWindowRect(hwnd, &r);
    POINT o{0, 0};
    ClientToScreen(g_debug, &o);
    return RECT{r.left - o.x, r.top - o.y, r.right - o.x, r.bottom - o.y};
}

void expectText(const Shot& s, HWND where, const std::string& text, uint32_t ink, uint32_t paper,
                const std::string& what)
{
    const bool shown =
        where && platform_win::ImageShowsText(asImage(s), inDebug(where), text.c_str(), ink, paper);
    expect(shown, what);
}

// A click at a point of a window's client area.
void clickIn(HWND hwnd, int x, int y)
{
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    movePointerTo(p);
    leftButton(true);
    leftButton(false);
}

void clickCentre(HWND hwnd)
{
    RECT r{};
    GetClientRect(hwnd, &r);
    clickIn(hwnd, r.right / 2, r.bottom / 2);
}

// Keys as a user presses them; on the desktop through the X server, into
// the X window of the top-level window given.
void pressKeys(HWND top, const std::vector<std::pair<BYTE, KeySym>>& keys)
{
    if (!onDesktop())
    {
        for (const auto& k : keys)
            platform_win::InjectKeyPress(k.first);
        return;
    }
    Display* x = xDisplay();
    platform_win::DesktopWindow desk;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!x || !platform_win::DesktopWindowOf(top, &desk) || !desk.sdlWindow ||
        !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(desk.sdlWindow), &info) ||
        info.subsystem != SDL_SYSWM_X11)
    {
        expect(false, "the window has an X window to type into");
        return;
    }
    XSetInputFocus(x, info.info.x11.window, RevertToParent, CurrentTime);
    for (const auto& k : keys)
    {
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, k.second), True, 5);
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, k.second), False, 5);
    }
    XSync(x, False);
}

// A key pressed or let go, to be held over frames (the game input reads
// the keyboard's state frame by frame); on the desktop through the X
// server into the frame's X window.
void holdKey(BYTE vk, KeySym sym, bool down)
{
    if (!onDesktop())
    {
        platform_win::InjectKey(vk, down);
        return;
    }
    Display* x = xDisplay();
    platform_win::DesktopWindow desk;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!x || !platform_win::DesktopWindowOf(gatehouse::FrameWindow(), &desk) || !desk.sdlWindow ||
        !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(desk.sdlWindow), &info) ||
        info.subsystem != SDL_SYSWM_X11)
    {
        expect(false, "the frame has an X window to press keys in");
        return;
    }
    XSetInputFocus(x, info.info.x11.window, RevertToParent, CurrentTime);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, sym), down ? True : False, 5);
    XSync(x, False);
}

// Letters and digits typed (headless: as text input).
void typeInto(HWND top, const std::string& text)
{
    if (!onDesktop())
    {
        platform_win::InjectChars(text);
        return;
    }
    std::vector<std::pair<BYTE, KeySym>> keys;
    for (char c : text)
        keys.emplace_back(BYTE(0), KeySym(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    pressKeys(top, keys);
}

std::string listCell(HWND list, int row, int column)
{
    char buffer[512] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = sizeof buffer;
    SendMessageA(list, LVM_GETITEMTEXTA, WPARAM(row), reinterpret_cast<LPARAM>(&item));
    return buffer;
}

int listColumn(HWND list, const char* name)
{
    for (int c = 0;; ++c)
    {
        char buffer[128] = {};
        LVCOLUMNA col{};
        col.mask = LVCF_TEXT;
        col.pszText = buffer;
        col.cchTextMax = sizeof buffer;
        if (!SendMessageA(list, LVM_GETCOLUMNA, WPARAM(c), reinterpret_cast<LPARAM>(&col)))
            return -1;
        if (std::strcmp(buffer, name) == 0)
            return c;
    }
}

int listRowWith(HWND list, int column, const std::string& text)
{
    const int rows = int(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int r = 0; r < rows; ++r)
        if (listCell(list, r, column) == text)
            return r;
    return -1;
}

RECT cellRect(HWND list, int row, int column)
{
    RECT r{};
    r.top = column;
    r.left = LVIR_LABEL;
    SendMessageA(list, LVM_GETSUBITEMRECT, WPARAM(row), reinterpret_cast<LPARAM>(&r));
    return r;
}

// The cell's text in the picture, in the row's colours (odd rows shaded).
void expectCell(const Shot& s, HWND list, int row, int column, const std::string& text, const char* what)
{
    const RECT c = cellRect(list, row, column);
    const RECT in = inDebug(list);
    // The list's border is one pixel wide: its client area starts inside it.
    POINT o{0, 0};
    ClientToScreen(list, &o);
    RECT screen{};
    GetWindowRect(list, &screen);
    const int bx = o.x - screen.left, by = o.y - screen.top;
    const RECT area{in.left + bx + c.left, in.top + by + c.top, in.left + bx + c.right,
                    in.top + by + c.bottom};
    // A selected row is drawn in the highlight (grey while the list has
    // no focus), the others in their own colours (odd rows shaded).
    const bool selected = SendMessageA(list, LVM_GETITEMSTATE, WPARAM(row), LVIS_SELECTED) != 0;
    const bool focused = GetFocus() == list;
    const uint32_t paper =
        selected  ? (focused ? platform_win::kHighlightColour : platform_win::kInactiveHighlightColour)
        : row % 2 ? 0xF0F0F0u
                  : 0xFFFFFFu;
    const uint32_t ink = selected && focused ? platform_win::kHighlightTextColour : 0;
    const bool shown = platform_win::ImageShowsText(asImage(s), area, text.c_str(), ink, paper);
    char line[300];
    std::snprintf(line, sizeof line, "%s: row %d column %d shows [%s] (the list holds [%s])", what, row,
                  column, text.c_str(), listCell(list, row, column).c_str());
    expect(shown && listCell(list, row, column) == text, line);
}

// The drop list of a combo box: a click on its entry (the list opens below the box).
void clickComboEntry(HWND combo, const char* text)
{
    const LRESULT index = SendMessageA(combo, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(text));
    RECT r{};
    GetClientRect(combo, &r);
    char line[160];
    std::snprintf(line, sizeof line, "the drop list holds [%s]", text);
    expect(index >= 0 && index < 8, line);
    clickIn(combo, 20, r.bottom + 1 + int(index) * COMBOBOX_ITEM_HEIGHT + COMBOBOX_ITEM_HEIGHT / 2);
}

// On the desktop: what the X server shows of the debug window, read back,
// against the layer's own drawing of it.
void expectOnScreen(const Shot& drawn, const char* name)
{
    if (!onDesktop())
        return;
    Display* x = xDisplay();
    platform_win::DesktopWindow desk;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!x || !platform_win::DesktopWindowOf(g_debug, &desk) || !desk.sdlWindow ||
        !SDL_GetWindowWMInfo(static_cast<SDL_Window*>(desk.sdlWindow), &info) ||
        info.subsystem != SDL_SYSWM_X11)
    {
        expect(false, "the debug window has an X window");
        return;
    }
    XSync(x, False);
    XImage* image = XGetImage(x, info.info.x11.window, 0, 0, unsigned(drawn.width), unsigned(drawn.height),
                              AllPlanes, ZPixmap);
    if (!image)
    {
        expect(false, "the debug window's pixels can be read from the X server");
        return;
    }
    Shot shown;
    shown.width = drawn.width;
    shown.height = drawn.height;
    int same = 0;
    for (int yy = 0; yy < drawn.height; ++yy)
        for (int xx = 0; xx < drawn.width; ++xx)
        {
            const uint32_t p = uint32_t(XGetPixel(image, xx, yy)) & 0xFFFFFFu;
            shown.pixels.push_back(p);
            same += p == drawn.At(xx, yy) ? 1 : 0;
        }
    XDestroyImage(image);
    save(shown, name);
    char line[200];
    std::snprintf(line, sizeof line,
                  "the X server shows the debug window as the layer draws it: %d of %d pixels", same,
                  drawn.width * drawn.height);
    expect(same == drawn.width * drawn.height, line);
}

void debugStep(const Shot& frame, uint64_t now)
{
    g_dueAt = now + kSettleMs;
    g_dueTick = g_ticks + kSettleTicks;
    HWND page = g_debug ? findChild(g_debug, "#32770", nullptr) : nullptr;
    HWND editor = nullptr;
    if (g_debug)
        if (HWND chooser = findChild(g_debug, "COMBOBOX", nullptr))
            editor = GetParent(chooser);
    HWND list = editor ? findChild(editor, "SysListView32", "DATALIST") : nullptr;
    switch (g_debugStep)
    {
    case DebugStep::OpenWindow:
        save(frame, "debug_first_page");
        pressKeys(gatehouse::FrameWindow(), {{VK_F2, XK_F2}});
        g_debugStep = DebugStep::Shown;
        break;
    case DebugStep::Shown:
    {
        g_debug = findDebugWindow();
        expect(g_debug && IsWindowVisible(g_debug), "F2 shows the debug window");
        if (!g_debug)
        {
            finish();
            return;
        }
        page = findChild(g_debug, "#32770", nullptr);
        const Shot s = debugShot();
        save(s, "debug_window");
        expect(platform_win::IsWindowDrawnByLayer(g_debug), "the window layer draws the debug window");
        expectText(s, findChild(g_debug, "BUTTON", "lumo"), "lumo", 0, platform_win::kPressedColour,
                   "the developer page's tab");
        expectText(s, findChild(page, "BUTTON", "活动"), "活动", 0, platform_win::kFaceColour,
                   "the developer page's button 2033");
        clickCentre(findChild(page, "BUTTON", "活动"));
        g_debugStep = DebugStep::Dumped;
        break;
    }
    case DebugStep::Dumped:
    {
        HWND output = GetDlgItem(page, 2036);
        char text[256] = {};
        GetWindowTextA(output, text, sizeof text);
        const Shot s = debugShot();
        save(s, "debug_dump");
        const std::string head(text);
        expect(!head.empty(),
               "the button 2033 shows the item tree in the output box: [" + head.substr(0, 60) + "]");
        // The first line of the dump is shown in the box.
        const std::string first = head.substr(0, head.find_first_of("\r\n"));
        expectText(s, output, first.substr(0, std::min<size_t>(first.size(), 24)), 0,
                   platform_win::kWindowColour, "the output box shows the dump's first line");
        // The class counts come after the tree: searched for from the
        // keyboard (Tab from the input box to 搜索, the space bar presses it).
        // (Keys go where the focus is when they are pressed: each key that
        // moves the focus waits for the frames that take it.)
        g_search = onDesktop() ? "window" : "类数量统计";
        clickCentre(GetDlgItem(page, 2041));
        g_debugStep = DebugStep::TypeSearch;
        break;
    }
    case DebugStep::TypeSearch:
        expect(GetFocus() == GetDlgItem(page, 2041), "a click gives the input box the focus");
        typeInto(g_debug, g_search);
        pressKeys(g_debug, {{VK_TAB, XK_Tab}});
        g_debugStep = DebugStep::PressSearch;
        break;
    case DebugStep::PressSearch:
        expect(GetFocus() == GetDlgItem(page, 2043),
               "Tab moves the focus from the input box to the search button");
        pressKeys(g_debug, {{VK_SPACE, XK_space}});
        g_debugStep = DebugStep::Searched;
        break;
    case DebugStep::Searched:
    {
        HWND output = GetDlgItem(page, 2036);
        const Shot s = debugShot();
        save(s, "debug_search");
        expect(GetFocus() == output, "the search gives the output box the focus");
        DWORD start = 0, end = 0;
        SendMessageA(output, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        expect(end - start == g_search.size(), "the search selects the text found");
        expectText(s, output, g_search, platform_win::kHighlightTextColour, platform_win::kHighlightColour,
                   "the output box shows the match selected");
        clickCentre(findChild(g_debug, "BUTTON", "数据库"));
        g_debugStep = DebugStep::TableEditor;
        break;
    }
    case DebugStep::TableEditor:
    {
        const Shot s = debugShot();
        save(s, "table_editor");
        expect(editor && IsWindowVisible(editor) && !IsWindowVisible(page),
               "the database tab shows the table editor");
        expectText(s, findChild(editor, "STATIC", "数据库:"), "数据库:", 0, platform_win::kFaceColour,
                   "the table editor's label");
        clickCentre(GetDlgItem(editor, 1001));
        g_debugStep = DebugStep::DatabaseDrop;
        break;
    }
    case DebugStep::DatabaseDrop:
    {
        // The drop list below the box shows the databases.
        const Shot s = debugShot();
        save(s, "database_drop");
        const RECT box = inDebug(GetDlgItem(editor, 1001));
        const RECT below{box.left, box.bottom, box.right, box.bottom + 8 * COMBOBOX_ITEM_HEIGHT + 2};
        expect(
            platform_win::ImageShowsText(asImage(s), below, "GameUI.mdb", 0, platform_win::kWindowColour) ||
                platform_win::ImageShowsText(asImage(s), below, "GameUI.mdb",
                                             platform_win::kHighlightTextColour,
                                             platform_win::kHighlightColour),
            "the database chooser's drop list shows GameUI.mdb");
        clickComboEntry(GetDlgItem(editor, 1001), "GameUI.mdb");
        g_debugStep = DebugStep::DatabaseChosen;
        break;
    }
    case DebugStep::DatabaseChosen:
    {
        char chosen[64] = {};
        GetWindowTextA(GetDlgItem(editor, 1001), chosen, sizeof chosen);
        expect(std::strcmp(chosen, "GameUI.mdb") == 0, std::string("the database chosen: ") + chosen);
        clickCentre(GetDlgItem(editor, 1002));
        g_debugStep = DebugStep::TableDrop;
        break;
    }
    case DebugStep::TableDrop:
        save(debugShot(), "table_drop");
        clickComboEntry(GetDlgItem(editor, 1002), "heroes");
        g_debugStep = DebugStep::Listed;
        break;
    case DebugStep::Listed:
    {
        const Shot s = debugShot();
        save(s, "heroes_listed");
        expectOnScreen(s, "heroes_listed_x11");
        const int name = list ? listColumn(list, "name") : -1;
        const int row = name >= 0 ? listRowWith(list, name, "Aria") : -1;
        expect(row >= 0, "the list holds the heroes table");
        if (row < 0)
        {
            finish();
            return;
        }
        expectCell(s, list, row, name, "Aria", "a cell of the heroes table");
        // The header of "level": sorted ascending (shorter texts first).
        const int level = listColumn(list, "level");
        const RECT c = cellRect(list, 0, level);
        clickIn(list, (c.left + c.right) / 2, LISTVIEW_HEADER_HEIGHT / 2);
        g_debugStep = DebugStep::Sorted;
        break;
    }
    case DebugStep::Sorted:
    {
        const Shot s = debugShot();
        save(s, "heroes_sorted");
        const int level = listColumn(list, "level");
        expectCell(s, list, 0, level, "4", "the lowest level first after a click on its header");
        expectCell(s, list, 1, level, "5", "the next level");
        g_oldLevel = listCell(list, 0, level);
        g_editedKey = listCell(list, 0, listColumn(list, "id"));
        const RECT c = cellRect(list, 0, level);
        clickIn(list, c.left + 10, (c.top + c.bottom) / 2);
        clickIn(list, c.left + 10, (c.top + c.bottom) / 2);
        g_debugStep = DebugStep::CellOpen;
        break;
    }
    case DebugStep::CellOpen:
    {
        HWND edit = list ? findChild(list, "EDIT", nullptr) : nullptr;
        save(debugShot(), "cell_open");
        expect(edit != nullptr, "a double click on a cell opens its editor");
        if (!edit)
        {
            finish();
            return;
        }
        clickIn(edit, 2, 4);
        g_debugStep = DebugStep::CellKeys;
        break;
    }
    case DebugStep::CellKeys:
    {
        // The old level erased from its end, the new one typed.
        std::vector<std::pair<BYTE, KeySym>> keys = {{VK_END, XK_End}};
        for (size_t i = 0; i < g_oldLevel.size(); ++i)
            keys.emplace_back(VK_BACK, XK_BackSpace);
        pressKeys(g_debug, keys);
        typeInto(g_debug, kNewLevel);
        g_debugStep = DebugStep::CellTyped;
        break;
    }
    case DebugStep::CellTyped:
    {
        HWND edit = list ? findChild(list, "EDIT", nullptr) : nullptr;
        const Shot s = debugShot();
        save(s, "cell_typed");
        char typed[64] = {};
        GetWindowTextA(edit, typed, sizeof typed);
        expect(std::strcmp(typed, kNewLevel) == 0,
               std::string("the cell editor holds what was typed: ") + typed);
        expectText(s, edit, kNewLevel, 0, platform_win::kWindowColour,
                   "the cell editor shows the typed level");
        clickCentre(findChild(list, "BUTTON", "★"));
        g_debugStep = DebugStep::Committed;
        break;
    }
    case DebugStep::Committed:
    {
        const Shot s = debugShot();
        save(s, "cell_committed");
        expect(findChild(list, "EDIT", nullptr) == nullptr, "the commit closes the cell editor");
        expectCell(s, list, 0, listColumn(list, "level"), kNewLevel, "the committed level in the list");
        clickCentre(GetDlgItem(editor, 1004));
        g_debugStep = DebugStep::Refreshed;
        break;
    }
    case DebugStep::Refreshed:
    {
        // Listed again from the in-memory table: the edited row holds the new level.
        const Shot s = debugShot();
        save(s, "heroes_refreshed");
        const int row = listRowWith(list, listColumn(list, "id"), g_editedKey);
        expect(row >= 0, "the edited row is listed again");
        if (row >= 0)
            expectCell(s, list, row, listColumn(list, "level"), kNewLevel, "the in-memory table's new level");
        // Back to the game's window, where F2 hides the debug window again.
        if (onDesktop())
            pressKeys(gatehouse::FrameWindow(), {});
        else
        {
            HWND top = gatehouse::FrameWindow();
            while (GetParent(top))
                top = GetParent(top);
            platform_win::InjectActivate(top);
        }
        g_debugStep = DebugStep::HideWindow;
        break;
    }
    case DebugStep::HideWindow:
        pressKeys(gatehouse::FrameWindow(), {{VK_F2, XK_F2}});
        g_debugStep = DebugStep::Hidden;
        break;
    case DebugStep::Hidden:
        expect(!IsWindowVisible(g_debug), "F2 again hides the debug window");
        g_debugStep = DebugStep::Done;
        finish();
        break;
    case DebugStep::Done:
        break;
    }
}

// The web control's page with its top-left corner at (left, top) of the
// frame: its boxes where the page puts them.
bool webPageAt(const Shot& s, int left, int top)
{
    if (s.empty())
        return false;
    for (const game::Probe& p : game::kWebPageProbes)
        if (!near(s.At(left + p.x, top + p.y), p.colour, 24))
            return false;
    return true;
}

void probeWebPage(const Shot& s, int left, int top, const char* when)
{
    for (const game::Probe& p : game::kWebPageProbes)
    {
        const std::string what = std::string(p.what) + when;
        probeColour(s, {what.c_str(), left + p.x, top + p.y, p.colour});
    }
    game::Area text = game::kWebPageText;
    text.left += left;
    text.top += top;
    probeText(s, text);
}

bool g_pendingType = false; // the typing of the next step, once the click has focused the field

// One step of the check, on the runtime's main thread, once its time has come.
// The gallery's icons while they cool, each looked at in the first frame
// that shows its cover over part of it (or in the last one, when that never
// came): true once both have been.
bool lookAtCoolingIcons(const Shot& s, bool last)
{
    static_assert(std::size(game::kIconsCooling) == 4, "two counts for each icon");
    for (int i = 0; i < 2; ++i)
    {
        const game::Count* c = &game::kIconsCooling[2 * i];
        if (g_iconsSeen[i] || (!last && !(countHolds(s, c[0]) && countHolds(s, c[1]))))
            continue;
        g_iconsSeen[i] = true;
        save(s, i == 0 ? "gallery_cooling" : "gallery_cooling_sector");
        probeCount(s, c[0]);
        probeCount(s, c[1]);
    }
    return g_iconsSeen[0] && g_iconsSeen[1];
}

// The world page: its line, letter by letter, and the scene's probes at
// the pixels the page's camera puts their world points on.
// Pixels of the figure's colour in the 9 x 9 box about a point: the light
// leaves darker streaks on a figure, so one pixel says too little.
int figurePixels(const Shot& s, game::Point at, uint32_t figure)
{
    int n = 0;
    for (int y = at.y - 4; y <= at.y + 4; ++y)
        for (int x = at.x - 4; x <= at.x + 4; ++x)
            if (x >= 0 && y >= 0 && x < s.width && y < s.height && game::IsFigure(s.At(x, y), figure))
                ++n;
    return n;
}
constexpr int kFigureLeast = 27; // of the box's 81 pixels

void probeWorld(const Shot& s)
{
    probeText(s, game::kWorldPageLine);
    probeWord(s,
              {game::kWorldTextOnPage, game::kWorldPageLine.left, game::kWorldPageLine.top,
               game::kWorldPageLine.height},
              game::kWorldPageLine.ink, game::kWorldPageLine.ground);
    for (const game::WorldProbe& w : game::kWorldProbes)
    {
        const game::Point at = game::ScreenOf(w.at);
        char line[200];
        const bool inside = at.x >= 0 && at.y >= 0 && at.x < s.width && at.y < game::kLayerHeight;
        const uint32_t got = inside ? s.At(at.x, at.y) : 0;
        std::snprintf(line, sizeof line, "%s (%.1f,%.1f,%.1f) at (%d,%d): %06X, expected %06X", w.what,
                      double(w.at.x), double(w.at.y), double(w.at.z), at.x, at.y, unsigned(got),
                      unsigned(w.colour));
        if (w.colour == game::kFigureBlue)
        {
            const int n = inside ? figurePixels(s, at, w.colour) : 0;
            std::snprintf(line, sizeof line, "%s (%.1f,%.1f,%.1f) about (%d,%d): %d of 81 pixels of %06X",
                          w.what, double(w.at.x), double(w.at.y), double(w.at.z), at.x, at.y, n,
                          unsigned(w.colour));
            expect(n >= kFigureLeast, line);
        }
        else
            expect(inside && near(got, w.colour, 40), line);
    }
    // Placed by its position manager, not left where a new body stands.
    const int unplaced = figurePixels(s, game::ScreenOf(game::kOrigin), game::kFigureBlue);
    char line[120];
    std::snprintf(line, sizeof line, "no figure of the player at the origin: %d of 81 pixels", unplaced);
    expect(unplaced < 5, line);
    // Walking its circle, not standing where "ChatInit" put it.
    const int standing = figurePixels(s, game::ScreenOf(game::kWalkCentre), game::kFigureRed);
    std::snprintf(line, sizeof line,
                  "no figure of the other player in the middle of its walk: %d of 81 pixels", standing);
    expect(standing < 5, line);
}

// The point of the other player's walk where its figure shows most (-1 when
// nowhere along it), and how many of the 81 pixels about it are its colour.
struct WalkSeen
{
    int point = -1;
    int pixels = 0;
};
WalkSeen seenOnWalk(const Shot& s)
{
    WalkSeen best;
    for (int n = 0; n < game::kWalkPoints; ++n)
    {
        const int got = figurePixels(s, game::ScreenOf(game::WalkPoint(n)), game::kFigureRed);
        if (got > best.pixels)
            best = {n, got};
    }
    if (best.pixels < kFigureLeast)
    {
        best.point = -1;
        return best;
    }
    // The figure covers several points about its foot: the middle of the
    // run of points it fills (about) as well as the best one.
    const auto filled = [&](int n)
    {
        const int m = ((n % game::kWalkPoints) + game::kWalkPoints) % game::kWalkPoints;
        return figurePixels(s, game::ScreenOf(game::WalkPoint(m)), game::kFigureRed) >= best.pixels - 3;
    };
    int first = best.point, last = best.point;
    while (last - first < game::kWalkPoints && filled(first - 1))
        --first;
    while (last - first < game::kWalkPoints && filled(last + 1))
        ++last;
    best.point = (((first + last) / 2) % game::kWalkPoints + game::kWalkPoints) % game::kWalkPoints;
    return best;
}

// The HUD over the world page: the life bar's length, the small map under
// the player, and the names above both figures.
struct Ink
{
    int count = 0;
    double middle = 0; // of the columns holding ink
    int top = -1, bottom = -1;
};
Ink inkIn(const Shot& s, int left, int top, int width, int height, uint32_t colour, int tolerance)
{
    Ink ink;
    int minX = INT32_MAX, maxX = -1;
    for (int y = std::max(top, 0); y < top + height && y < s.height; ++y)
        for (int x = std::max(left, 0); x < left + width && x < s.width; ++x)
            if (near(s.At(x, y), colour, tolerance))
            {
                ++ink.count;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                ink.bottom = y;
                if (ink.top < 0)
                    ink.top = y;
            }
    if (ink.count)
        ink.middle = (minX + maxX) / 2.0;
    return ink;
}

// The bar's last column of its colour along its middle row, and the frame
// right after it.
void probeLifeBar(const Shot& s)
{
    const int y = game::kLifeTop + gameassets::kLifeBarHeight / 2;
    int last = -1;
    for (int x = game::kLifeLeft; x < game::kLifeLeft + gameassets::kLifeBarWidth + 4 && x < s.width; ++x)
        if (near(s.At(x, y), game::kLifeColour, 24))
            last = x;
    const int expected = game::LifeBarRightEdge(game::kSampleLife, game::kSampleMaxLife);
    char line[200];
    std::snprintf(line, sizeof line, "the life bar (%d of %d) ends at column %d: %d, then %06X",
                  game::kSampleLife, game::kSampleMaxLife, expected, last, unsigned(s.At(expected + 2, y)));
    expect(last == expected && near(s.At(expected + 2, y), game::kLifeFrameColour, 24), line);
}

// The player's marker in the middle of the view, and around it the area
// picture's pixels under the player's entry point.
void probeSmallMap(const Shot& s)
{
    const game::Point c = game::kMapViewCentre;
    char line[200];
    std::snprintf(line, sizeof line, "the player's marker in the middle of the small map (%d,%d): %06X", c.x,
                  c.y, unsigned(s.At(c.x, c.y)));
    expect(near(s.At(c.x, c.y), game::kRoleMarkerColour, 24), line);
    const game::Point under = game::AreaPixelOf(game::kEntryFeet.x, game::kEntryFeet.z);
    struct Off
    {
        int dx, dy;
    };
    for (const Off o : {Off{-14, -13}, Off{13, -11}, Off{-12, 9}})
    {
        const int px = under.x + o.dx, py = under.y + o.dy;
        const uint32_t want = gameassets::AreaQuadrant(px, py);
        const int x = c.x + o.dx, y = c.y + o.dy;
        std::snprintf(line, sizeof line,
                      "the small map's picture at (%d,%d), its pixel (%d,%d) under the player's entry: %06X, "
                      "expected %06X",
                      x, y, px, py, unsigned(s.At(x, y)), unsigned(want));
        expect(near(s.At(x, y), want, 24), line);
    }
}

// A name: white ink centred over the head's pixel (within slack pixels)
// and above it by the panel's offset.
constexpr int kNameSlack = 3;
void probeName(const Shot& s, const char* whose, game::Vec3 feet, int slack)
{
    const game::Point head = game::ScreenOf({feet.x, feet.y + game::kHeadHeight, feet.z});
    const int top = head.y - game::kNameUp;
    const Ink ink = inkIn(s, head.x - game::kNameWidth / 2 - 10, top - 6, game::kNameWidth + 20,
                          game::kNameHeight + 8, game::kNameInk, 40);
    char line[240];
    std::snprintf(line, sizeof line,
                  "%s name over the head at (%d,%d): %d pixels of ink, middle %.1f, rows %d-%d", whose,
                  head.x, head.y, ink.count, ink.middle, ink.top, ink.bottom);
    expect(ink.count >= 30 && std::fabs(ink.middle - head.x) <= slack && ink.top >= top &&
               ink.bottom < head.y,
           line);
}

// The walker's name over its figure as the frame shows it: the red
// figure's columns (its middle) and its top row, found from its pixels
// between the HUD's bars and the page's band; the name's ink centred over that middle (the
// figure sways as it walks: within kWalkerNameSlack) and ending above the
// figure's top. The middle, or -1 without a figure.
constexpr int kWalkerNameSlack = 8;
// The middle column of the other player's figure (-1 when not found), its
// top row into top when given.
double probeWalkerName(const Shot& s, int* topRow = nullptr)
{
    int minX = INT32_MAX, maxX = -1, top = -1, n = 0;
    for (int y = game::kSceneBelowHud; y < game::kWorldPageLine.top - 1 && y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
            if (game::IsFigure(s.At(x, y), game::kFigureRed))
            {
                ++n;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                if (top < 0)
                    top = y;
            }
    if (n < 100)
    {
        expect(false, "the other player's figure under its name: " + std::to_string(n) + " pixels");
        return -1;
    }
    const double middle = (minX + maxX) / 2.0;
    const Ink ink = inkIn(s, int(middle) - game::kNameWidth / 2 - 10, top - game::kNameUp - 12,
                          game::kNameWidth + 20, game::kNameUp + 12, game::kNameInk, 40);
    char line[240];
    std::snprintf(line, sizeof line,
                  "the other player's name over its figure (columns %d-%d, top %d): %d pixels of ink, middle "
                  "%.1f, rows %d-%d",
                  minX, maxX, top, ink.count, ink.middle, ink.top, ink.bottom);
    expect(ink.count >= 30 && std::fabs(ink.middle - middle) <= kWalkerNameSlack && ink.bottom < top, line);
    if (topRow)
        *topRow = top;
    return middle;
}
double g_walkerMiddle = -1; // where the HUD's first frame showed the walker
int g_walkerTop = -1;

// The other player's marker on the small map: the middle of its colour in
// the view, or (-1, -1) when it shows nowhere there.
struct MarkerAt
{
    double x = -1, y = -1;
};
MarkerAt mateMarker(const Shot& s)
{
    long sx = 0, sy = 0, n = 0;
    for (int y = game::kMapViewTop; y < game::kMapViewTop + game::kMapView; ++y)
        for (int x = game::kMapViewLeft; x < game::kMapViewLeft + game::kMapView; ++x)
            if (near(s.At(x, y), game::kMateMarkerColour, 24))
                sx += x, sy += y, ++n;
    if (n < 8)
        return {};
    return {double(sx) / n, double(sy) / n};
}
MarkerAt g_mateMarker; // where the HUD's first frame showed it

void probeHud(const Shot& s)
{
    probeLifeBar(s);
    probeSmallMap(s);
    probeName(s, "the player's", game::kEntryFeet, kNameSlack);
    g_walkerMiddle = probeWalkerName(s, &g_walkerTop);
    g_mateMarker = mateMarker(s);
    char line[160];
    std::snprintf(line, sizeof line, "the other player's marker on the small map at (%.1f,%.1f)",
                  g_mateMarker.x, g_mateMarker.y);
    expect(g_mateMarker.x >= 0, line);
}

// The player's settings file: one folder above the programs, where the
// runtime keeps it.
std::string settingsFilePath()
{
    return qfxGetProgramFolder() + "../ksconfig.dat";
}
// And the chat layout file beside it.
std::string chatLayoutPath()
{
    return qfxGetProgramFolder() + "../chatconfig.dat";
}
// A file's size, -1 when there is none.
long fileSize(const std::string& path)
{
    struct stat st
    {
    };
    return qfx::disk::Stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1L;
}

// The chat: how long a line may take to come, and whether the server's
// chat listener heard a line.
constexpr auto kChatWait = std::chrono::seconds(8);
bool chatHeard(const std::string& line)
{
    FILE* f = qfx::disk::FOpen(game::chatLogPath().c_str(), "r");
    if (!f)
        return false;
    char text[512];
    bool found = false;
    while (!found && std::fgets(text, sizeof text, f))
    {
        std::string got(text);
        while (!got.empty() && (got.back() == '\n' || got.back() == '\r'))
            got.pop_back();
        found = got == line;
    }
    std::fclose(f);
    return found;
}

// The guard NPC (game/content/guard.gml): its brain walks it between its
// posts on the line x = 2, resting at each, and turns it to face the player
// who comes within 5 m. Where along its line it stands: its figure's
// lowest row on screen is the near end of its planes, half a figure's width
// in front of its feet (to a centimetre on the line, a few pixels whichever
// way it faces); and how many of the 81 pixels about its lower half, which
// does not sway, are its figure's.
struct GuardSeen
{
    float z = 0;
    int pixels = 0;
};
GuardSeen seenOnGuardLine(const Shot& s)
{
    constexpr float kNear = game::kGuardPostB - 0.5f, kFar = game::kGuardPostA + 0.5f;
    const auto feetRow = [](float z) {
        return game::ScreenOf({game::kGuardX, 0, z - game::kFigureHalfWidth}).y;
    };
    const int left = game::ScreenOf({game::kGuardX - 1, 0, kFar}).x;
    const int right = game::ScreenOf({game::kGuardX + 1, 0, kNear}).x;
    int lowest = -1;
    for (int y = 0; y < game::kWorldPageLine.top - 1 && y < s.height; ++y)
    {
        int n = 0;
        for (int x = std::max(left, 0); x <= right && x < s.width; ++x)
            n += game::IsFigure(s.At(x, y), game::kFigureGuard) ? 1 : 0;
        if (n >= 2) // a stray pixel of its colour is no figure
            lowest = y;
    }
    GuardSeen seen;
    if (lowest < 0)
        return seen;
    int off = INT_MAX;
    for (float z = kNear; z <= kFar; z += 0.01f)
        if (std::abs(feetRow(z) - lowest) < off)
        {
            off = std::abs(feetRow(z) - lowest);
            seen.z = z;
        }
    seen.pixels = figurePixels(s, game::ScreenOf({game::kGuardX, 0.45f, seen.z}), game::kFigureGuard);
    return seen;
}
// The spear, looked for at each of the distances along the ray from the
// guard's axis towards a point, at the spear's height: at how many of them
// it covers at least a third of the 81 pixels, and all the pixels seen.
// Facing the point, the spear shows at (nearly) every distance; facing along
// its line, at none, as the spear then lies on the line, over its body.
struct SpearSeen
{
    int at = 0;
    int pixels = 0;
};
SpearSeen spearTowards(const Shot& s, float guardZ, game::Vec3 towards)
{
    const float dx = towards.x - game::kGuardX, dz = towards.z - guardZ;
    const float n = std::sqrt(dx * dx + dz * dz);
    SpearSeen seen;
    for (float r : game::kSpearProbes)
    {
        const game::Vec3 at = {game::kGuardX + r * dx / n, game::kSpearHeight, guardZ + r * dz / n};
        const int got = figurePixels(s, game::ScreenOf(at), game::kFigureGuard);
        seen.at += got >= kFigureLeast ? 1 : 0;
        seen.pixels += got;
    }
    return seen;
}
// The point mirrored through the guard's line: facing the player, the
// guard shows nothing of its figure at the spear's height that way but its
// swaying upper body at the nearest distance, when it stands near the
// camera; so what was counted towards the player was its spear and not its
// body.
game::Vec3 acrossGuardLine(game::Vec3 p)
{
    return {2 * game::kGuardX - p.x, p.y, p.z};
}
constexpr int kSpearProbeCount = int(std::size(game::kSpearProbes));

// The guard's decision log, beside the frames: the lines of its brain's
// plans (GBK, as the AI writes them), which must show the walk (plans 21
// and 22), the switch to watching the player (plan 23) and back.
void keepGuardLog()
{
    std::FILE* in = qfx::disk::FOpen("guard-ai.log", "rb");
    std::string text;
    if (in)
    {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
            text.append(buffer, n);
        std::fclose(in);
    }
    expect(in != nullptr, "the guard's decision log guard-ai.log is there");
    const std::string kept = g_options.frames + "/guard-ai.log";
    if (std::FILE* out = qfx::disk::FOpen(kept.c_str(), "wb"))
    {
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
        std::fprintf(stderr, "gamerun: wrote %s\n", kept.c_str());
    }
    const std::string decided = "决定做动作序列 ";
    const auto walkFrom = [&](size_t at)
    {
        if (at == std::string::npos)
            return at;
        return std::min(text.find(decided + "21", at), text.find(decided + "22", at));
    };
    const size_t walk = walkFrom(0);
    const size_t watch = walk == std::string::npos ? walk : text.find(decided + "23", walk);
    const size_t back = walkFrom(watch);
    const auto at = [](size_t n) { return n == std::string::npos ? -1LL : (long long)n; };
    char line[200];
    std::snprintf(
        line, sizeof line,
        "the guard's decision log: the walk's plans from byte %lld, watching the player from byte %lld, "
        "the walk again from byte %lld",
        at(walk), at(watch), at(back));
    expect(back != std::string::npos, line);
}

// After the world's checks: the guard at its first post, the player walked
// up to it, the guard facing the player, and once the player has walked
// back, the guard back on its walk.
void guardStart()
{
    g_stepLimit = g_ticks + kStepLimitTicks;
    g_dueAt = 0;
    g_dueTick = g_ticks + 1;
    g_step = Step::GuardAtPost;
}

void guardAtPost(const Shot& s)
{
    // It rests at each post a while; the first is where the server placed it.
    const int pixels =
        figurePixels(s, game::ScreenOf({game::kGuardX, 0.45f, game::kGuardPostA}), game::kFigureGuard);
    const SpearSeen spear = spearTowards(s, game::kGuardPostA, game::kPlayerByTheGuard);
    if ((pixels < kFigureLeast || spear.at > 0) && g_ticks < g_stepLimit)
    {
        g_dueAt = 0;
        g_dueTick = g_ticks + 1;
        return;
    }
    save(s, "guard_post");
    char line[200];
    std::snprintf(line, sizeof line, "the guard at its first post (%.1f,0,%.1f): %d of 81 pixels",
                  double(game::kGuardX), double(game::kGuardPostA), pixels);
    expect(pixels >= kFigureLeast, line);
    std::snprintf(line, sizeof line,
                  "the guard faces along its line, not the player: its spear at %d of %d distances towards "
                  "the player (%d pixels)",
                  spear.at, kSpearProbeCount, spear.pixels);
    expect(spear.at == 0, line);
    click(game::kWalkToGuard);
    g_stepLimit = g_ticks + kStepLimitTicks;
    g_step = Step::GuardFacing;
}

void guardFacing(const Shot& s)
{
    // The player walks up to a point within 5 m of the guard's line; the
    // guard stops where it is and turns to the player.
    const int player = figurePixels(s, game::ScreenOf(game::kPlayerByTheGuard), game::kFigureBlue);
    const GuardSeen guard = seenOnGuardLine(s);
    const SpearSeen spear = spearTowards(s, guard.z, game::kPlayerByTheGuard);
    const SpearSeen away = spearTowards(s, guard.z, acrossGuardLine(game::kPlayerByTheGuard));
    const bool facing = guard.pixels >= kFigureLeast && spear.at >= kSpearProbeCount - 1 && away.at <= 1;
    if ((player < kFigureLeast || !facing) && g_ticks < g_stepLimit)
    {
        g_dueAt = 0;
        g_dueTick = g_ticks + 1;
        return;
    }
    save(s, "guard_facing");
    char line[240];
    std::snprintf(line, sizeof line, "the player walked up to the guard (%.1f,%.1f,%.1f): %d of 81 pixels",
                  double(game::kPlayerByTheGuard.x), double(game::kPlayerByTheGuard.y),
                  double(game::kPlayerByTheGuard.z), player);
    expect(player >= kFigureLeast, line);
    std::snprintf(line, sizeof line,
                  "the guard on its line at z %.2f (%d of 81 pixels) faces the player: its spear at %d of %d "
                  "distances towards the player (%d pixels), at %d away from it (%d pixels)",
                  double(guard.z), guard.pixels, spear.at, kSpearProbeCount, spear.pixels, away.at,
                  away.pixels);
    expect(facing, line);
    click(game::kWalkBack);
    g_stepLimit = g_ticks + kStepLimitTicks;
    g_step = Step::GuardBack;
}

void guardBack(const Shot& s)
{
    // The player walks back out of the guard's 5 m; the guard goes back to
    // its walk, facing along its line again: nothing of its spear towards
    // where the player stood, not even a third of a box at one distance.
    const int player = figurePixels(s, game::ScreenOf(game::kEntryAt), game::kFigureBlue);
    const GuardSeen guard = seenOnGuardLine(s);
    const SpearSeen spear = spearTowards(s, guard.z, game::kPlayerByTheGuard);
    const bool along = guard.pixels >= kFigureLeast && spear.at == 0 && spear.pixels < kFigureLeast;
    if ((player < kFigureLeast || !along) && g_ticks < g_stepLimit)
    {
        g_dueAt = 0;
        g_dueTick = g_ticks + 1;
        return;
    }
    save(s, "guard_back");
    char line[240];
    std::snprintf(line, sizeof line, "the player walked back to its entry point: %d of 81 pixels", player);
    expect(player >= kFigureLeast, line);
    std::snprintf(
        line, sizeof line,
        "the guard on its line at z %.2f (%d of 81 pixels) faces along it again: its spear at %d of %d "
        "distances towards where the player stood (%d pixels)",
        double(guard.z), guard.pixels, spear.at, kSpearProbeCount, spear.pixels);
    expect(along, line);
    keepGuardLog();
    g_step = Step::Done;
    finish();
}

WalkSeen g_walkSeen;          // where the first world frame showed the other player
uint64_t g_walkSeenFrame = 0; // and the presents so far

// The world step, after the title page (--check) or at once (--world):
// "Enter world" opens the world page, which goes on with the title page's
// login or logs in itself; the server brings both players into its scene.
// The other player walks by the server's clock, which is real time: the
// second look waits a real second, whatever clock the runtime runs on.
void enterWorld()
{
    // The guard's decision log is appended to: this run's starts afresh.
    qfx::disk::Remove("guard-ai.log");
    click(game::kEnterWorld);
    g_stepLimit = g_ticks + kStepLimitTicks;
    g_step = Step::WorldEntered;
}

std::chrono::steady_clock::time_point g_walkSeenReal; // the real time of the first world frame

void worldEntered(const Shot& s, uint64_t now)
{
    // The world line turns green once SelfInitScp has run; the other
    // player comes after ("ChatInit" follows the player's own entry) and
    // sets off along its walk with the server's first frames.
    const WalkSeen walk = seenOnWalk(s);
    if ((inkOf(s, game::kWorldPageLine) < game::kWorldPageLine.minInk || walk.point < 0) &&
        g_ticks < g_stepLimit)
    {
        g_dueAt = now;
        return;
    }
    save(s, "world");
    probeWorld(s);
    char line[160];
    std::snprintf(line, sizeof line, "the other player's figure on its walk: point %d of %d, %d of 81 pixels",
                  walk.point, game::kWalkPoints, walk.pixels);
    expect(walk.point >= 0, line);
    g_walkSeen = walk;
    g_walkSeenReal = std::chrono::steady_clock::now();
    g_walkSeenFrame = s.number;
    g_dueAt = now;
    g_step = Step::WorldLater;
}

void worldLater(const Shot& s)
{
    // A second later the other player is further along.
    const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - g_walkSeenReal)
                             .count());
    if (ms < 1000)
    {
        g_dueAt = 0;
        g_dueTick = g_ticks + 1;
        return;
    }
    save(s, "world_later");
    probeWorld(s);
    const WalkSeen walk = seenOnWalk(s);
    // Anticlockwise seen from above, a point per step of the server's
    // clock; the figure catches up with each frame within a step.
    const int ahead =
        walk.point < 0 ? -1 : (walk.point - g_walkSeen.point + game::kWalkPoints) % game::kWalkPoints;
    const int expected = int(ms / game::kWalkStepMs);
    char line[200];
    std::snprintf(
        line, sizeof line,
        "the other player %ld ms and %d frames later: point %d (%d of 81 pixels), %d points on, about "
        "%d expected",
        ms, int(s.number - g_walkSeenFrame), walk.point, walk.pixels, ahead, expected);
    expect(walk.point >= 0 && ahead >= expected / 3 && ahead <= expected * 2 + 4, line);
    // The HUD over the world comes next.
    g_step = Step::Hud;
}

// The HUD step, after the world step: its probes on the frame, the other
// player wherever it walks now, and again a real second later; then the
// chat.
std::chrono::steady_clock::time_point g_hudSeenReal; // the real time of the HUD's first frame

void hudShown(const Shot& s)
{
    save(s, "hud");
    probeHud(s);
    g_hudSeenReal = std::chrono::steady_clock::now();
    g_dueAt = 0;
    g_dueTick = g_ticks + 1;
    g_step = Step::HudLater;
}

void hudLater(const Shot& s)
{
    // A second on, the other player's name has gone along with it.
    if (std::chrono::steady_clock::now() - g_hudSeenReal < std::chrono::seconds(1))
    {
        g_dueAt = 0;
        g_dueTick = g_ticks + 1;
        return;
    }
    save(s, "hud_later");
    int top = -1;
    const double middle = probeWalkerName(s, &top);
    char line[160];
    // Across the screen or, where its circle turns towards or away from
    // the camera, up or down it: both show on screen.
    std::snprintf(line, sizeof line,
                  "the other player walked on under its name: from (%.1f, %d) to (%.1f, %d)", g_walkerMiddle,
                  g_walkerTop, middle, top);
    expect(middle >= 0 && g_walkerMiddle >= 0 &&
               std::hypot(middle - g_walkerMiddle, double(top - g_walkerTop)) >= 4,
           line);
    // And its marker on the small map with it.
    const MarkerAt marker = mateMarker(s);
    std::snprintf(line, sizeof line,
                  "the other player's marker moved with it: from (%.1f,%.1f) to (%.1f,%.1f)", g_mateMarker.x,
                  g_mateMarker.y, marker.x, marker.y);
    expect(marker.x >= 0 && g_mateMarker.x >= 0 &&
               std::hypot(marker.x - g_mateMarker.x, marker.y - g_mateMarker.y) >= 2,
           line);
    g_realLimit = std::chrono::steady_clock::now() + kChatWait;
    g_step = Step::ChatGreeting;
}

// The chat of the HUD: the other player's greeting, a line typed and said
// to the server's chat listener, and the other player's later line. Lines
// come by the server's real clock: the waits are real time.
void chatStep(const Shot& s, uint64_t now)
{
    const bool waiting = std::chrono::steady_clock::now() < g_realLimit;
    switch (g_step)
    {
    case Step::ChatGreeting:
        // The greeting comes once the page has logged in to the chat.
        if (countOf(s, game::kChatFace) < game::kChatFace.least && waiting)
        {
            g_dueAt = now;
            return;
        }
        save(s, "chat_greeting");
        probeCount(s, game::kChatFace);
        probeText(s, game::kChatText);
        {
            // The chat window wrote its first layout.
            const long size = fileSize(chatLayoutPath());
            char line[300];
            std::snprintf(line, sizeof line, "the chat layout file %s: %ld bytes, expected %ld",
                          chatLayoutPath().c_str(), size, game::kChatLayoutFileSize);
            expect(size == game::kChatLayoutFileSize, line);
        }
        // Enter takes the focus into the input line.
        pressKeys(gatehouse::FrameWindow(), {{VK_RETURN, XK_Return}});
        g_step = Step::ChatFocus;
        return;
    case Step::ChatFocus:
        typeInto(gatehouse::FrameWindow(), game::kChatSaid);
        g_step = Step::ChatTyped;
        return;
    case Step::ChatTyped:
        save(s, "chat_typed");
        pressKeys(gatehouse::FrameWindow(), {{VK_RETURN, XK_Return}});
        g_realLimit = std::chrono::steady_clock::now() + kChatWait;
        g_step = Step::ChatSent;
        return;
    case Step::ChatSent:
    {
        // The server's chat listener hears the line.
        const bool heard = chatHeard(game::kChatSaid);
        if (!heard && waiting)
        {
            g_dueAt = now;
            return;
        }
        expect(heard, std::string("the chat server heard \"") + game::kChatSaid + "\"");
        {
            // The player's own line shows under the greeting, its sender's
            // name first.
            const game::Count own = {"the player's own line's sender in the chat frame",
                                     224,
                                     30,
                                     268,
                                     20,
                                     game::kChatSender,
                                     20,
                                     2000};
            save(s, "chat_said");
            probeCount(s, own);
        }
        // Saying the line gave the keyboard back to the game: a letter
        // goes to the game (which binds none), not into the line.
        pressKeys(gatehouse::FrameWindow(), {{BYTE('Q'), XK_q}});
        g_dueAt = now + kSettleMs;
        g_dueTick = g_ticks + kSettleTicks;
        g_step = Step::ChatKeyAfter;
        return;
    }
    case Step::ChatKeyAfter:
    case Step::ChatReopened:
    {
        // The line holds no text, its caret at most: after the letter, and
        // opened again by Enter. The up arrow, held for the game input's
        // frames, then brings the line said back.
        const bool reopened = g_step == Step::ChatReopened;
        const int ink = inkOf(s, game::kChatLine);
        char line[160];
        std::snprintf(line, sizeof line, "the input line %s holds no text: %d pixels of white",
                      reopened ? "opened again" : "after a key pressed past it", ink);
        expect(ink < game::kChatLine.minInk, line);
        if (!reopened)
        {
            pressKeys(gatehouse::FrameWindow(), {{VK_RETURN, XK_Return}});
            g_dueAt = now + kSettleMs;
            g_dueTick = g_ticks + kSettleTicks;
            g_step = Step::ChatReopened;
            return;
        }
        holdKey(VK_UP, XK_Up, true);
        g_step = Step::ChatUpHeld;
        return;
    }
    case Step::ChatUpHeld:
        holdKey(VK_UP, XK_Up, false);
        g_realLimit = std::chrono::steady_clock::now() + kChatWait;
        g_step = Step::ChatRecalled;
        return;
    case Step::ChatRecalled:
        if (inkOf(s, game::kChatLine) < game::kChatLine.minInk && waiting)
        {
            g_dueAt = now;
            return;
        }
        save(s, "chat_recalled");
        probeText(s, game::kChatLine);
        // Said again, which gives the keyboard back to the game once more.
        pressKeys(gatehouse::FrameWindow(), {{VK_RETURN, XK_Return}});
        // The later line, with its item link, comes ten seconds after the
        // greeting.
        g_realLimit = std::chrono::steady_clock::now() + kChatWait + std::chrono::seconds(10);
        g_step = Step::ChatLink;
        return;
    case Step::ChatLink:
        if (countOf(s, game::kChatLink) < game::kChatLink.least && waiting)
        {
            g_dueAt = now;
            return;
        }
        save(s, "chat_link");
        probeCount(s, game::kChatLink);
        // F10 opens the key settings page; its Save writes the settings
        // file anew.
        qfx::disk::Remove(settingsFilePath().c_str());
        holdKey(VK_F10, XK_F10, true);
        g_step = Step::KeysF10Up;
        return;
    default:
        return;
    }
}

// The key settings page: F10 opened it; a click selects the first
// shortcut's key cell, M binds it, and Save leaves the settings file.
void keysStep(const Shot& s, uint64_t now)
{
    switch (g_step)
    {
    case Step::KeysF10Up:
        holdKey(VK_F10, XK_F10, false);
        g_realLimit = std::chrono::steady_clock::now() + kChatWait;
        g_step = Step::KeysOpened;
        return;
    case Step::KeysOpened:
        if ((!near(s.At(game::kKeysShown.x, game::kKeysShown.y), game::kKeysShown.colour, 24) ||
             inkOf(s, game::kKeysFirstRow) < game::kKeysFirstRow.minInk) &&
            std::chrono::steady_clock::now() < g_realLimit)
        {
            g_dueAt = now;
            return;
        }
        save(s, "keys_opened");
        probeColour(s, game::kKeysShown);
        probeText(s, game::kKeysFirstRow);
        click(game::kKeysFirstKeyCell);
        g_step = Step::KeysSelected;
        return;
    case Step::KeysSelected:
        holdKey('M', XK_m, true);
        g_step = Step::KeysMUp;
        return;
    case Step::KeysMUp:
        // The key binds when it is let go.
        holdKey('M', XK_m, false);
        g_step = Step::KeysBound;
        return;
    case Step::KeysBound:
        save(s, "keys_bound");
        probeText(s, game::kKeysFirstKey);
        click(game::kKeysSave);
        g_realLimit = std::chrono::steady_clock::now() + kChatWait;
        g_step = Step::KeysSaved;
        return;
    case Step::KeysSaved:
    {
        struct stat st
        {
        };
        const bool there = qfx::disk::Stat(settingsFilePath().c_str(), &st) == 0;
        if (!there && std::chrono::steady_clock::now() < g_realLimit)
        {
            g_dueAt = now;
            return;
        }
        save(s, "keys_saved");
        char line[300];
        std::snprintf(line, sizeof line, "Save left the settings file %s: %ld bytes, expected %ld",
                      settingsFilePath().c_str(), there ? long(st.st_size) : -1L, game::kSettingsFileSize);
        expect(there && long(st.st_size) == game::kSettingsFileSize, line);
        // The rebind is in it: M for the first shortcut.
        int32_t first = -1;
        if (FILE* f = qfx::disk::FOpen(settingsFilePath().c_str(), "rb"))
        {
            uint8_t b[4] = {};
            if (std::fseek(f, game::kFirstShortcutAt, SEEK_SET) == 0 && std::fread(b, 1, 4, f) == 4)
                first = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                uint32_t(b[3]) << 24);
            std::fclose(f);
        }
        std::snprintf(line, sizeof line, "the settings file binds the first shortcut to %d, expected M's %d",
                      first, game::kScanCodeM);
        expect(first == game::kScanCodeM, line);
        // The guard NPC comes last.
        guardStart();
        return;
    }
    default:
        return;
    }
}

void step(const Shot& s, uint64_t now)
{
    g_dueAt = now + kSettleMs;
    g_dueTick = g_ticks + kSettleTicks;
    if (g_options.debugWindow)
    {
        debugStep(s, now);
        return;
    }
    switch (g_step)
    {
    case Step::StartPage:
    {
        // The start page once its page command has answered: the version
        // line turns green.
        const Shot page = pageFrame(gatehouse::FrameWindow());
        if ((page.empty() || inkOf(page, game::kStartVersion) < game::kStartVersion.minInk) &&
            std::chrono::steady_clock::now() < g_realLimit)
        {
            g_dueAt = now;
            break;
        }
        if (page.empty())
        {
            expect(false, "the launcher shows its start page");
            finish();
            break;
        }
        save(page, "start_page");
        std::fprintf(stderr, "gamerun: the start page is in %s\n", framePath("start_page").c_str());
        if (g_options.check)
        {
            for (const game::Probe& p : game::kStartProbes)
                probeColour(page, p);
            probeText(page, game::kStartTitle);
            probeText(page, game::kStartVersion);
        }
        // Start: the page asks the launcher to start the runtime, whose
        // first frame comes next.
        click(game::kStartButton);
        g_dueAt = UINT64_MAX;
        g_step = Step::FirstPage;
        break;
    }
    case Step::FirstPage:
        save(s, "first_page");
        if (g_options.web)
        {
            click(game::kLink);
            g_step = Step::WebSecondPage;
            break;
        }
        if (g_options.world)
        {
            // Straight into the world: the page logs in itself.
            enterWorld();
            break;
        }
        if (!g_options.check || g_options.startPage)
        {
            std::fprintf(stderr, "gamerun: the first page is in %s\n", framePath("first_page").c_str());
            // Started from the start page: the game's title page.
            if (g_options.startPage && g_options.check)
            {
                for (const game::Probe& p : game::kTitleProbes)
                    probeColour(s, p);
                for (const game::Area& a : game::kTitleTexts)
                    probeText(s, a);
            }
            if (g_options.clicks.empty())
                finish();
            else
            {
                click(g_options.clicks[0]);
                g_clicked = 1;
                g_step = Step::Clicks;
            }
            return;
        }
        for (const game::Probe& p : game::kTitleProbes)
            probeColour(s, p);
        for (const game::Area& a : game::kTitleTexts)
            probeText(s, a);
        for (const game::Area& a : game::kListTexts)
            probeText(s, a);
        for (const game::Area& a : game::kLabels)
            probeCentred(s, a);
        g_listBefore = pixelsOf(s, game::kListBox);
        g_stepLimit = g_ticks + kStepLimitTicks;
        g_dueAt = now;
        g_step = Step::EchoStatus;
        break;
    case Step::EchoStatus:
        // The loopback round trip takes frames that depend on the threads:
        // the frame is looked at each time until the answer shows.
        if (inkOf(s, game::kEchoStatus) < game::kEchoStatus.minInk && g_ticks < g_stepLimit)
        {
            g_dueAt = now;
            break;
        }
        save(s, "echo_status");
        probeText(s, game::kEchoStatus);
        for (const game::Word& w : game::kListWords)
            probeWord(s, w);
        // Log in: the account of the settings file, through the login and
        // the game connection, into the server's room.
        click(game::kLoginButton);
        g_stepLimit = g_ticks + kStepLimitTicks;
        g_step = Step::LoggedIn;
        break;
    case Step::LoggedIn:
        if (inkOf(s, game::kLoginStatus) < game::kLoginStatus.minInk && g_ticks < g_stepLimit)
        {
            g_dueAt = now;
            break;
        }
        save(s, "logged_in");
        probeText(s, game::kLoginStatus);
        probeCentred(s, game::kLoginLabel);
        g_stepLimit = g_ticks + kStepLimitTicks;
        g_dueAt = now;
        g_step = Step::InTheWorld;
        break;
    case Step::InTheWorld:
        // The server's entry messages follow the room's: the world line
        // shows the role's name, map and area, letter by letter.
        if (inkOf(s, game::kWorldLine) < game::kWorldLine.minInk && g_ticks < g_stepLimit)
        {
            g_dueAt = now;
            break;
        }
        save(s, "in_the_world");
        probeText(s, game::kWorldLine);
        probeWord(s, {game::kWorldText, game::kWorldLine.left, game::kWorldLine.top, game::kWorldLine.height},
                  game::kWorldLine.ink, game::kWorldLine.ground);
        g_presentsBefore = s.number;
        g_idleSince = now;
        g_dueAt = now + game::kIdleSpanMs;
        g_dueTick = g_ticks + game::kIdleSpanMs / 25;
        g_gifChanges = 0;
        g_otherChanges = 0;
        g_step = Step::TitleIdle;
        break;
    case Step::TitleIdle:
    {
        // Only the GIF changes on the title page now: every frame presented
        // shows it turned, and nothing else changed.
        const uint64_t presents = s.number - g_presentsBefore;
        // Pictures animate on the runtime's clock, the clock that paces the
        // frames: at most one present per turn of the GIF over the span (a
        // frame of slack at each end).
        const uint64_t spanMs = now - g_idleSince;
        char span[200];
        std::snprintf(span, sizeof span, "the title page, its GIF turning (%llu ms of the runtime's clock)",
                      static_cast<unsigned long long>(spanMs));
        expectPresents(span, presents, spanMs, 1, spanMs / game::kGifFrameMs + 2);
        char line[200];
        std::snprintf(line, sizeof line,
                      "the title page's presented frames: %d show the GIF turned, %d show another change",
                      g_gifChanges, g_otherChanges);
        expect(uint64_t(g_gifChanges) == presents && g_otherChanges == 0, line);
        click(game::kListUp);
        g_step = Step::AfterUpAtTop;
        break;
    }
    case Step::AfterUpAtTop:
        // Up with the first row in view already leaves the list as it was.
        save(s, "list_up_at_top");
        compareList(s, g_listBefore, "after Up at its top");
        g_listRows[0] = g_listBefore;
        click(game::kListDown);
        g_step = Step::AfterScroll;
        break;
    case Step::AfterScroll:
    {
        save(s, "list_scrolled");
        g_listRows[1] = pixelsOf(s, game::kListBox);
        const int changed = changedPixels(g_listRows[1], g_listBefore);
        char line[160];
        std::snprintf(line, sizeof line, "the list of heroes after Dn: %d pixels changed", changed);
        expect(changed >= 200, line);
        probeText(s, game::kListBox);
        clickAgain(game::kListDown);
        g_step = Step::SecondDown;
        break;
    }
    case Step::SecondDown:
        save(s, "list_two_down");
        g_listRows[2] = pixelsOf(s, game::kListBox);
        clickAgain(game::kListDown);
        g_step = Step::ThirdDown;
        break;
    case Step::ThirdDown:
        save(s, "list_three_down");
        g_listRows[3] = pixelsOf(s, game::kListBox);
        clickAgain(game::kListUp);
        g_step = Step::BackUpOne;
        break;
    case Step::BackUpOne:
        compareList(s, g_listRows[2], "after Up from three rows down (as two rows down)");
        clickAgain(game::kListUp);
        g_step = Step::BackUpTwo;
        break;
    case Step::BackUpTwo:
        compareList(s, g_listRows[1], "after Up from two rows down (as one row down)");
        // A quick double click: two presses, two scrolls.
        doubleClick(game::kListDown);
        g_step = Step::AfterDoubleClick;
        break;
    case Step::AfterDoubleClick:
        save(s, "list_double_click");
        compareList(s, g_listRows[3], "after a double click on Dn from one row down (as three rows down)");
        g_downs = 3;
        clickAgain(game::kListDown);
        g_step = Step::ToBottom;
        break;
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
        // Dn with the last row in view leaves the list as it was.
        save(s, "list_past_end");
        compareList(s, g_listBottom, "after Dn at its end");
        probeText(s, game::kListLastRow);
        click(game::kColourButton);
        g_step = Step::AfterColour;
        break;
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
        g_presentsBefore = s.number;
        g_idleSince = now;
        g_dueAt = now + game::kIdleSpanMs;
        g_dueTick = g_ticks + game::kIdleSpanMs / 25;
        g_step = Step::SecondIdle;
        break;
    case Step::SecondIdle:
        // Nothing moves on the second page before its edit box has the focus.
        expectPresents("the second page, nothing changing", s.number - g_presentsBefore, now - g_idleSince, 0,
                       0);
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
        g_beforeBlink = s;
        g_stepLimit = g_ticks + kStepLimitTicks;
        g_dueAt = now;
        g_step = Step::CaretBlink;
        break;
    }
    case Step::CaretBlink:
        // The next frame presented shows the caret blinked.
        if (s.number == g_beforeBlink.number && g_ticks < g_stepLimit)
        {
            g_dueAt = now;
            break;
        }
        save(s, "caret_blinked");
        probeCaret(g_beforeBlink, s);
        click(game::kHomeLink);
        g_step = Step::BackHome;
        break;
    case Step::BackHome:
        save(s, "back_home");
        for (const game::Area& a : game::kListTexts)
            probeText(s, a);
        // The connection is still up: the status line says so at once.
        probeText(s, game::kEchoStatus);
        // The player is still in the world: the window kept the line.
        probeText(s, game::kWorldLine);
        click(game::kGalleryLink);
        g_step = Step::Gallery;
        break;
    case Step::Gallery:
        save(s, "gallery");
        for (const game::Probe& p : game::kGalleryProbes)
            probeColour(s, p);
        for (const game::Area& a : game::kGalleryTexts)
            probeText(s, a);
        for (const game::Count& c : game::kMarks)
            probeCount(s, c);
        for (const game::Count& c : game::kDigits)
            probeCount(s, c);
        for (const game::Count& c : game::kIconsIdle)
            probeCount(s, c);
        probeCount(s, game::kSlotEmpty);
        for (const game::Area& a : game::kSlotTexts)
            probeText(s, a);
        probeCount(s, game::kNoSelection);
        probeCount(s, game::kTreeClosed);
        probeCount(s, game::kScrollBar);
        // Check the box and pick radio B: the tick and the dot follow.
        clickAgain(game::kCheckBox);
        g_pending2 = PendingClick{true, game::kRadioB, g_pending.tick + kClickGapTicks + kSettleTicks};
        g_dueTick = std::max(g_dueTick, g_pending2.tick + kClickGapTicks + kSettleTicks);
        g_step = Step::AfterMarks;
        break;
    case Step::AfterMarks:
        save(s, "gallery_checked");
        for (const game::Count& c : game::kMarksAfter)
            probeCount(s, c);
        clickAgain(game::kListRow2);
        g_step = Step::AfterSelect;
        break;
    case Step::AfterSelect:
        save(s, "gallery_selected");
        probeCount(s, game::kSelection);
        probeCount(s, game::kOthersUnselected);
        g_galleryList = pixelsOf(s, game::kListArea);
        g_pageNumber = pixelsOf(s, game::kPageNumber);
        clickAgain(game::kNextPage);
        g_step = Step::AfterPage;
        break;
    case Step::AfterPage:
    {
        save(s, "gallery_paged");
        char line[160];
        const int list = changedPixels(pixelsOf(s, game::kListArea), g_galleryList);
        std::snprintf(line, sizeof line, "the list after the page control's next page: %d pixels changed",
                      list);
        expect(list >= 100, line);
        const int number = changedPixels(pixelsOf(s, game::kPageNumber), g_pageNumber);
        std::snprintf(line, sizeof line, "the page number after the next page: %d pixels changed", number);
        expect(number >= 5, line);
        probeText(s, game::kListArea);
        clickAgain(game::kTreeBranch);
        g_step = Step::AfterTree;
        break;
    }
    case Step::AfterTree:
        save(s, "gallery_tree_open");
        for (const game::Count& c : game::kTreeOpen)
            probeCount(s, c);
        g_buttonLabel = pixelsOf(s, game::kGalleryTexts[1]);
        clickAgain(game::kGalleryButton);
        g_step = Step::AfterButton;
        break;
    case Step::AfterButton:
    {
        save(s, "gallery_pressed");
        const int changed = changedPixels(pixelsOf(s, game::kGalleryTexts[1]), g_buttonLabel);
        char line[160];
        std::snprintf(line, sizeof line, "the button's label after its press: %d pixels changed", changed);
        expect(changed >= 20, line);
        probeText(s, game::kGalleryTexts[1]);
        clickAgain(game::kIconLeftToRight);
        g_pending2 = PendingClick{true, game::kIconSector, g_pending.tick + kClickGapTicks + kSettleTicks};
        // Each icon is looked at frame by frame until its cover shows part
        // of it: on the desktop the clock is real, and a loaded machine's
        // slow frames would put one look for both past the first one's
        // cooling.
        g_dueTick = g_pending.tick + kSettleTicks;
        g_dueAt = now;
        g_iconsSeen[0] = g_iconsSeen[1] = false;
        g_stepLimit = g_dueTick + kStepLimitTicks;
        g_step = Step::AfterIcons;
        break;
    }
    case Step::AfterIcons:
    {
        if (!lookAtCoolingIcons(s, g_ticks >= g_stepLimit))
        {
            g_dueAt = now;
            g_dueTick = g_ticks + 1;
            break;
        }
        probeColour(s, game::kScrollDownLooks[0]);
        g_scrolledText = pixelsOf(s, game::kScrolledText);
        movePointer(game::kScrollDown);
        g_step = Step::ScrollHover;
        break;
    }
    case Step::ScrollHover:
        save(s, "gallery_scroll_hover");
        probeColour(s, game::kScrollDownLooks[1]);
        leftButton(true);
        g_step = Step::ScrollPressed;
        break;
    case Step::ScrollPressed:
        save(s, "gallery_scroll_pressed");
        probeColour(s, game::kScrollDownLooks[2]);
        leftButton(false);
        g_step = Step::ScrollReleased;
        break;
    case Step::ScrollReleased:
    {
        save(s, "gallery_scrolled");
        const int changed = changedPixels(pixelsOf(s, game::kScrolledText), g_scrolledText);
        char line[160];
        std::snprintf(line, sizeof line, "the text after a press of its bar's down arrow: %d pixels changed",
                      changed);
        expect(changed >= 20, line);
        probeText(s, game::kScrolledText);
        for (const game::Count& c : game::kSlotsBefore)
            probeCount(s, c);
        movePointer(game::kSlotA);
        g_step = Step::DragPress;
        break;
    }
    // The pointer moves, the button goes down and up, one step each, as a
    // hand does.
    case Step::DragPress:
        leftButton(true);
        g_step = Step::DragCarry;
        break;
    case Step::DragCarry:
        movePointer(game::kCarried);
        g_step = Step::Dragging;
        break;
    case Step::Dragging:
        save(s, "gallery_dragging");
        probeCount(s, game::kCarriedIcon);
        movePointer(game::kSlotB);
        g_step = Step::DragOver;
        break;
    case Step::DragOver:
        leftButton(false);
        g_step = Step::Dropped;
        break;
    case Step::Dropped:
        save(s, "gallery_dropped");
        for (const game::Count& c : game::kSlotsAfter)
            probeCount(s, c);
        clickAgain(game::kGalleryHome);
        g_step = Step::GalleryHome;
        break;
    case Step::GalleryHome:
        save(s, "gallery_back_home");
        for (const game::Area& a : game::kListTexts)
            probeText(s, a);
        // Into the world on the login of the title page.
        enterWorld();
        break;
    case Step::WorldEntered:
        worldEntered(s, now);
        break;
    case Step::WorldLater:
        worldLater(s);
        break;
    case Step::Hud:
        hudShown(s);
        break;
    case Step::HudLater:
        hudLater(s);
        break;
    case Step::ChatGreeting:
    case Step::ChatFocus:
    case Step::ChatTyped:
    case Step::ChatSent:
    case Step::ChatKeyAfter:
    case Step::ChatReopened:
    case Step::ChatUpHeld:
    case Step::ChatRecalled:
    case Step::ChatLink:
        chatStep(s, now);
        break;
    case Step::KeysF10Up:
    case Step::KeysOpened:
    case Step::KeysSelected:
    case Step::KeysMUp:
    case Step::KeysBound:
    case Step::KeysSaved:
        keysStep(s, now);
        break;
    case Step::GuardAtPost:
        guardAtPost(s);
        break;
    case Step::GuardFacing:
        guardFacing(s);
        break;
    case Step::GuardBack:
        guardBack(s);
        break;
    case Step::WebSecondPage:
        save(s, "web_second_page");
        click(game::kWebLink);
        g_realLimit = std::chrono::steady_clock::now() + kEngineWait;
        g_step = Step::WebControl;
        break;
    case Step::WebControl:
        // The web control's page in the item's box, once the engine has
        // painted it.
        if (!webPageAt(s, game::kWebLeft, game::kWebTop) && std::chrono::steady_clock::now() < g_realLimit)
        {
            g_dueAt = now;
            break;
        }
        save(s, "web_control");
        probeWebPage(s, game::kWebLeft, game::kWebTop, "");
        probeColour(s, {"the web page's ground beside the control", 340, 240, game::kWebGround});
        click(game::kWebMove);
        g_realLimit = std::chrono::steady_clock::now() + kEngineWait;
        g_step = Step::WebMoved;
        break;
    case Step::WebMoved:
        if (!webPageAt(s, game::kWebLeft, game::kWebTop + game::kWebMoveBy) &&
            std::chrono::steady_clock::now() < g_realLimit)
        {
            g_dueAt = now;
            break;
        }
        save(s, "web_control_moved");
        probeWebPage(s, game::kWebLeft, game::kWebTop + game::kWebMoveBy, " after the move");
        probeColour(s, {"the ground where the control was", game::kWebLeft + 50, game::kWebTop + 35,
                        game::kWebGround});
        click({game::kWebLeft + game::kWebGreyBox.x, game::kWebTop + game::kWebMoveBy + game::kWebGreyBox.y});
        g_realLimit = std::chrono::steady_clock::now() + kEngineWait;
        g_step = Step::WebClicked;
        break;
    case Step::WebClicked:
    {
        const game::Probe green = {"the page's box after a click on it", game::kWebLeft + game::kWebGreyBox.x,
                                   game::kWebTop + game::kWebMoveBy + game::kWebGreyBox.y, game::kWebGreen};
        if (!near(s.At(green.x, green.y), green.colour, 24) && std::chrono::steady_clock::now() < g_realLimit)
        {
            g_dueAt = now;
            break;
        }
        save(s, "web_control_clicked");
        probeColour(s, green);
        // Into the page's field, then "ok" typed.
        click({game::kWebLeft + game::kWebField.x, game::kWebTop + game::kWebMoveBy + game::kWebField.y});
        g_pendingType = true;
        g_realLimit = std::chrono::steady_clock::now() + kEngineWait;
        g_step = Step::WebTyped;
        break;
    }
    case Step::WebTyped:
    {
        if (g_pendingType)
        {
            // Typed once the field shows the focus: the click reaches the
            // web engine's process some frames later, and what is typed
            // before it has the field is lost.
            const int x = game::kWebLeft + game::kWebFieldEdge.x;
            const int y = game::kWebTop + game::kWebMoveBy + game::kWebFieldEdge.y;
            if (!near(s.At(x, y), game::kWebFocusRing, 40) && std::chrono::steady_clock::now() < g_realLimit)
            {
                g_dueAt = now;
                break;
            }
            g_pendingType = false;
            typeInto(gatehouse::FrameWindow(), "ok");
            g_realLimit = std::chrono::steady_clock::now() + kEngineWait;
            break;
        }
        const game::Probe green = {"the page's box after \"ok\" was typed into its field",
                                   game::kWebLeft + game::kWebTypedBox.x,
                                   game::kWebTop + game::kWebMoveBy + game::kWebTypedBox.y, game::kWebGreen};
        if (!near(s.At(green.x, green.y), green.colour, 24) && std::chrono::steady_clock::now() < g_realLimit)
        {
            g_dueAt = now;
            break;
        }
        save(s, "web_control_typed");
        probeColour(s, green);
        click(game::kWebOpen);
        g_realLimit = std::chrono::steady_clock::now() + kEngineWait;
        g_step = Step::WebWindowShown;
        break;
    }
    case Step::WebWindowShown:
    {
        HWND host = webWindowShown();
        const Shot page = host ? pageFrame(host) : Shot{};
        const bool shown =
            !page.empty() && near(page.At(game::kWebWindowProbes[0].x, game::kWebWindowProbes[0].y),
                                  game::kWebWindowProbes[0].colour, 24);
        if (!shown && std::chrono::steady_clock::now() < g_realLimit)
        {
            g_dueAt = now;
            break;
        }
        expect(shown, "the web window the runtime asked for shows its page");
        if (!host || page.empty())
        {
            finish();
            break;
        }
        g_webWindow = host;
        save(page, "web_window");
        for (const game::Probe& p : game::kWebWindowProbes)
            probeColour(page, p);
        // Over the runtime's window where the item asked for it.
        POINT corner{game::kWebWindowLeft, game::kWebWindowTop};
        ClientToScreen(gatehouse::FrameWindow(), &corner);
        RECT r{};
        GetWindowRect(host, &r);
        char line[200];
        std::snprintf(line, sizeof line,
                      "the web window at (%ld, %ld) %ld x %ld, asked for at (%ld, %ld) %d x %d", long(r.left),
                      long(r.top), long(r.right - r.left), long(r.bottom - r.top), long(corner.x),
                      long(corner.y), game::kWebWindowWidth, game::kWebWindowHeight);
        expect(r.left == corner.x && r.top == corner.y && r.right - r.left == game::kWebWindowWidth &&
                   r.bottom - r.top == game::kWebWindowHeight,
               line);
        // Its page's Close button: the launcher closes the window.
        POINT closeAt{game::kWebWindowClose.x, game::kWebWindowClose.y};
        ClientToScreen(host, &closeAt);
        movePointerTo(closeAt);
        leftButton(true);
        leftButton(false);
        g_realLimit = std::chrono::steady_clock::now() + kEngineWait;
        g_step = Step::WebWindowClosed;
        break;
    }
    case Step::WebWindowClosed:
        if (IsWindow(g_webWindow) && std::chrono::steady_clock::now() < g_realLimit)
        {
            g_dueAt = now;
            break;
        }
        expect(!IsWindow(g_webWindow), "the web window's Close button closes it");
        save(s, "web_window_closed");
        // The web control is still there, where it was moved to, its box
        // green from the click.
        probeColour(s, {"the page's red box after the web window closed", game::kWebLeft + 50,
                        game::kWebTop + game::kWebMoveBy + 35, 0xD03030});
        probeColour(s, {"the page's clicked box after the web window closed",
                        game::kWebLeft + game::kWebGreyBox.x,
                        game::kWebTop + game::kWebMoveBy + game::kWebGreyBox.y, game::kWebGreen});
        g_step = Step::Done;
        finish();
        break;
    case Step::Clicks:
    {
        // A page run with --click: each point clicked in turn, the frame
        // after each kept.
        const std::string name = "click_" + std::to_string(g_clicked);
        save(s, name.c_str());
        if (g_clicked == g_options.clicks.size())
        {
            g_step = Step::Done;
            finish();
            break;
        }
        clickAgain(g_options.clicks[g_clicked++]);
        break;
    }
    case Step::Done:
        break;
    }
}

// Whether a turn ran since the last frame was presented.
bool g_turnSinceFrame = false;

// A turn of the run on the runtime's main thread: the pending clicks, and
// the step whose time has come.
void turn()
{
    g_turnSinceFrame = true;
    if (g_finished)
        endRun();
    const uint64_t now = platform_win::ClockMs();
    ++g_ticks;
    if (g_pending.due && g_ticks >= g_pending.tick)
    {
        g_pending.due = false;
        click(g_pending.at);
    }
    if (g_pending2.due && !g_pending.due && g_ticks >= g_pending2.tick)
    {
        // The bare ground first again, so the two are single clicks.
        g_pending2.due = false;
        click(game::kBareGround);
        g_pending = PendingClick{true, g_pending2.at, g_ticks + kClickGapTicks};
    }
    if (now < g_dueAt || g_ticks < g_dueTick)
        return;
    step(lastFrame(), now);
}

// On the runtime's main thread as it waits between frames (headless and on
// the desktop alike): a turn. A runtime that presents nothing at all ends
// the run as a failure, not a hang.
void onIdle()
{
    bool main = false, framed = false;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        framed = g_mainThread != std::thread::id();
        main = std::this_thread::get_id() == g_mainThread;
    }
    if (!framed)
    {
        // No frame yet, so no known main thread: the waits of every thread
        // count towards giving up.
        if (g_idleRounds.fetch_add(1) + 1 == 3000)
        {
            std::printf("gamerun: FAIL the runtime presented no frame\n");
            std::fflush(stdout);
            std::exit(1);
        }
        return;
    }
    if (!main)
        return;
    turn();
}

// On the launcher's main thread (which runs the runtime too) as a page is
// presented.
void onPageFrame()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_mainThread = std::this_thread::get_id();
}

// On the runtime's main thread as each frame is presented.
void onFrame()
{
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_mainThread = std::this_thread::get_id();
    }
    if (g_step == Step::TitleIdle)
    {
        // What the present changed: the GIF's square or anything else.
        const Shot s = lastFrame();
        {
            bool gif = false, other = false;
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x)
                    if (!near(s.At(x, y), g_lastPresented.At(x, y), 8))
                    {
                        const bool inGif = x >= game::kGif.left && x < game::kGif.left + game::kGif.width &&
                                           y >= game::kGif.top && y < game::kGif.top + game::kGif.height;
                        (inGif ? gif : other) = true;
                    }
            g_gifChanges += gif && !other ? 1 : 0;
            g_otherChanges += other ? 1 : 0;
        }
        g_lastPresented = s;
    }
    else
        g_lastPresented = lastFrame();
    // A loaded machine can present a run of frames without a wait between
    // them: the icons' cooling is looked at in every frame presented.
    if (g_step == Step::AfterIcons)
        lookAtCoolingIcons(g_lastPresented, false);
    if (!g_sawFrame)
    {
        g_sawFrame = true;
        // The first page is looked at once a few frames have settled it
        // (the first lays it out and fills the glyph atlas).
        g_dueAt = platform_win::ClockMs() + 4 * kSettleMs;
        g_turnSinceFrame = true;
    }
    // On the real clock a frame that came without a wait before it gets its
    // turn here. The runtime's wait for its next frame ends at once, without
    // the run hook, when input or a message is already queued; on a loaded
    // machine, with frames slower than their interval, that is most waits,
    // and the run waited up to a minute for the turns a step counts.
    if (!g_turnSinceFrame && !platform_win::IsFakeClock())
        turn();
    g_turnSinceFrame = false;
}
} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--check") == 0)
            g_options.check = true;
        else if (std::strcmp(argv[i], "--debug-window") == 0)
            g_options.check = g_options.debugWindow = true;
        else if (std::strcmp(argv[i], "--start-page") == 0)
            g_options.startPage = true;
        else if (std::strcmp(argv[i], "--web") == 0)
            g_options.check = g_options.web = true;
        else if (std::strcmp(argv[i], "--world") == 0)
            g_options.check = g_options.world = true;
        else if (std::strcmp(argv[i], "--close-window") == 0)
            g_options.closeWindow = true;
        else if (std::strcmp(argv[i], "--running-server") == 0)
            g_options.runningServer = true;
        else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc)
            g_options.frames = argv[++i];
        else if (int x = 0, y = 0; std::strcmp(argv[i], "--click") == 0 && i + 1 < argc &&
                                   std::sscanf(argv[i + 1], "%d,%d", &x, &y) == 2)
        {
            g_options.clicks.push_back({x, y});
            ++i;
        }
        else
        {
            std::fprintf(stderr, "usage: gamerun [--check | --debug-window | --web | --world] [--start-page] "
                                 "[--close-window] [--running-server] [--frames FOLDER] "
                                 "[--click X,Y]...   (run in the game's folder)\n");
            return 2;
        }
    }
    makeFolders(g_options.frames);
    // The libraries' trace goes to the trace file; this program's own lines
    // go to standard error with the game's notices.
    gatehouse::RouteTraceOutput();
    std::fprintf(stderr, "gamerun: window back-end %s, Direct3D 9 on OpenGL\n",
                 platform_win::UseDesktopBackend());
    // Headless, time moves only as the runtime waits (its items' clock
    // follows the same fake clock): the run does not depend on how fast the
    // machine is. The world runs on the real clock: the test game server
    // walks the other player by its own, real one.
    if (g_options.check && !g_options.world && std::strcmp(platform_win::BackendName(), "headless") == 0)
        platform_win::UseFakeClock(100000);
    D3D9SetBackend(D3D9_BACKEND_OPENGL);
    platform_d3d9::SetPresentProbe(
        [](IDirect3DDevice9* device, UINT width, UINT height, const std::vector<uint8_t>& pixels)
        {
            if (HWND host = gatehouse::PainterHostOf(device))
            {
                keepPage(host, width, height, pixels);
                onPageFrame();
                return;
            }
            keepFrame(width, height, pixels);
            onFrame();
        });
    // The launcher shows its pages, and the runtime's web control and web
    // windows theirs, with the web engine, as the program gatehouse does.
    gatehouse::UseWebEngine();
    if (g_options.startPage)
    {
        g_step = Step::StartPage;
        g_realLimit = std::chrono::steady_clock::now() + kEngineWait;
    }
    platform_win::SetRunHook(onIdle);
    // A box is kept for the check at the end and answered as the headless
    // back-end answers it, with the same line; on the desktop too, where a
    // dialog would wait for a click nobody makes.
    if (playsTheGame())
        platform_win::SetMessageBoxHook(
            [](const platform_win::MessageBoxCall& call)
            {
                const std::string box = "[" + std::string(call.caption) + "] " + std::string(call.text);
                OutputDebugStringA(("MessageBox " + box + " -> default\r\n").c_str());
                std::lock_guard<std::mutex> hold(g_boxesLock);
                g_boxes.push_back(box);
                return platform_win::DefaultMessageBoxAnswer(call.type);
            });
    if (!g_options.runningServer && !game::startTestServer())
        return 1;
    // A first start of the player: the chat writes its layout file anew,
    // and the settings are the sample's own defaults (the names shown), not
    // what an earlier run or another program of the folder saved there.
    if (g_options.check)
    {
        qfx::disk::Remove(chatLayoutPath().c_str());
        qfx::disk::Remove(settingsFilePath().c_str());
    }
    if (g_options.closeWindow)
        // The game's window closing ends the process with the game's own
        // status.
        platform_win::SetExitProcessHook(
            [](UINT code)
            {
                if (g_closeAsked)
                    std::fprintf(stderr, "gamerun: the window closed, and the game ended with %u\n", code);
                game::stopTestServer();
                return false;
            });
    // Started at the start page the launcher has no command line: it shows
    // "default.html" beside the program.
    const int answer = gatehouse::GatehouseMain(nullptr, nullptr, g_options.startPage ? "" : "index.gml", 5);
    game::stopTestServer();
    std::fprintf(stderr, "gamerun: the launcher returned %d before the run ended\n", answer);
    return 1;
}
