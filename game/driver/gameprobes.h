#pragma once
// Where the sample game's pages put what the end-to-end run probes, in
// pixels of the 640 x 480 frame, and the colours there (0x00RRGGBB). The
// pages in game/content and the images tools/gameassets writes must agree.
#include <cstdint>

namespace game
{
struct Probe
{
    const char* what;
    int x, y;
    uint32_t colour;
};

// A run of text: the box holds at least minInk pixels near the ink colour,
// and some of the ground (letters, not a filled block).
struct Area
{
    const char* what;
    int left, top, width, height;
    uint32_t ink, ground;
    int minInk;
};

struct Point
{
    int x, y;
};

constexpr uint32_t kTitleGround = 0x203048;
constexpr Probe kTitleProbes[] = {
    {"the title page's background", 600, 400, kTitleGround},
    {"the TGA badge's field", 56, 144, 0xC03020},
    {"the TGA badge's frame", 26, 122, 0xF0D020},
    {"the JPEG's sky", 144, 128, 0x60A0E0},
    {"the JPEG's field", 144, 160, 0x309030},
    {"the GIF's edge", 201, 140, 0x40C040},
    {"a button", 190, 230, 0x3060A0},
};
constexpr Area kTitleTexts[] = {
    {"the title (DejaVu Sans Mono)", 24, 16, 280, 36, 0xFFFFFF, kTitleGround, 150},
    {"the Chinese subtitle (WenQuanYi Zen Hei)", 24, 60, 200, 30, 0xFFE040, kTitleGround, 150},
};

// The list of heroes, filled from the heroes table of GameUI.mdb: four rows
// in view on the list's own ground, names and roles in pale ink, levels in
// yellow. "Dn" scrolls it by a row, which changes what the list shows.
constexpr uint32_t kListGround = 0x102030;
constexpr Area kListTexts[] = {
    {"the first hero's name and role", 26, 364, 200, 20, 0xE0E8F0, kListGround, 60},
    {"the fourth hero's name and role", 26, 430, 200, 20, 0xE0E8F0, kListGround, 60},
    {"the heroes' levels", 224, 364, 40, 84, 0xFFE040, kListGround, 30},
};
constexpr Area kListBox = {"the list of heroes", 24, 362, 250, 88, 0xE0E8F0, kListGround, 60};
constexpr Point kListDown = {306, 430};
constexpr Point kListUp = {306, 382};
// A point of the title page's background, away from every control.
constexpr Point kBareGround = {500, 420};
// Ten heroes, four in view: six Dn bring the last one into view, shown in
// the fourth row.
constexpr int kListDownsToEnd = 6;
constexpr Area kListLastRow = {"a hero in the list's fourth row at its end", 26, 430, 200, 20, 0xE0E8F0, kListGround, 60};

// Words of the list drawn letter by letter as the face sets them: each
// letter's ink where its advance puts it, no overlap, no wider gap than the
// face's own. A word sits in a row of the list (22 pixels from the list's
// top) and a column starting at left (the cell's own left edge).
struct Word
{
    const char* text;
    int left, top, height;
};
constexpr char kListFace[] = "WenQuanYi Zen Hei";
constexpr int kListFontSize = 16;
constexpr Word kListWords[] = {
    {"Swordsman", 124, 362, 22}, // the first row's role
    {"Smith", 124, 428, 22},     // the fourth row's role
};

// The status line: green once the echo service's answer came back over the
// loopback connection the start script opens; looked at each frame, for at
// most kStatusFrames frames.
constexpr Area kEchoStatus = {"the status line after the echo's answer", 24, 300, 400, 24, 0x80FF80, kTitleGround, 80};
constexpr int kStatusFrames = 1500;

// "Log in": the account of player.ini (written by the test game server the
// run starts) logs in and enters the server's room; the login status line
// then says so in green.
constexpr Point kLoginButton = {410, 380};
constexpr Area kLoginLabel = {"the label of Log in", 340, 362, 140, 36, 0xFFFFFF, 0x3060A0, 40};
constexpr Area kLoginStatus = {"the login status line: Logged in: player, room hall", 340, 440, 290, 24, 0x80FF80,
                               kTitleGround, 80};

// Idle cost: over a stretch of the clock a page with nothing changing
// presents no frame; the title page one per frame of its GIF (spin.gif:
// four frames of 150 ms, looping).
constexpr int kIdleSpanMs = 2000;
constexpr int kGifFrameMs = 150;
constexpr Area kGif = {"the GIF", 200, 128, 32, 32, 0xFFFFFF, 0x202030, 0};

// The labels of the title page's buttons and link: white, centred in their
// boxes (within kCentreSlack pixels each way).
constexpr Area kLabels[] = {
    {"the label of Change colour", 24, 200, 180, 36, 0xFFFFFF, 0x3060A0, 60},
    {"the label of Play a sound", 224, 200, 180, 36, 0xFFFFFF, 0x3060A0, 60},
    {"the link Open page two", 424, 200, 190, 36, 0xFFFFFF, 0x3060A0, 60},
};
constexpr int kCentreSlack = 4;

// "Change colour": its OnClick paints the page's background.
constexpr Point kColourButton = {100, 218};
constexpr Probe kRepainted = {"the background after Change colour", 600, 400, 0x402030};
// "Play a sound": its OnClick plays chime.wav and says so in the note.
constexpr Point kSoundButton = {300, 218};
constexpr Area kSoundNote = {"the note after Play a sound", 24, 260, 200, 24, 0xC0C0C0, 0x402030, 40};
// The link "Open page two".
constexpr Point kLink = {480, 221};

constexpr uint32_t kSecondGround = 0x284020;
constexpr Probe kSecondProbes[] = {
    {"the second page's background", 600, 400, kSecondGround},
    {"the edit box", 310, 128, 0xFFFFFF},
};
constexpr Area kSecondTexts[] = {
    {"the second page's heading", 24, 16, 160, 36, 0xFFFFFF, kSecondGround, 100},
};
constexpr Point kEdit = {100, 116};
// The link "Back to the title", after which the title page shows its list
// of heroes again, registered and filled anew.
constexpr Point kHomeLink = {100, 181};
// The typed text, black on the white box.
constexpr Area kTypedText = {"the typed text in the edit box", 26, 102, 200, 28, 0x000000, 0xFFFFFF, 40};
// The edit box's font; the caret blinks in the box, after the last letter.
constexpr char kEditFace[] = "WenQuanYi Zen Hei";
constexpr int kEditFontSize = 20;
constexpr Area kEditBox = {"the edit box", 24, 100, 300, 32, 0x000000, 0xFFFFFF, 0};
} // namespace game
