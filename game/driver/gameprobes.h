#pragma once
// Where the sample game's pages put what the end-to-end run probes, in
// pixels of the 640 x 480 frame, and the colours there (0x00RRGGBB). The
// pages in game/content and the images tools/gameassets writes must agree.
#include <cmath>
#include <cstdint>

#include "hudassets.h"
#include "modelassets.h"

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
constexpr Area kListLastRow = {
    "a hero in the list's fourth row at its end", 26, 430, 200, 20, 0xE0E8F0, kListGround, 60};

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
constexpr Area kEchoStatus = {
    "the status line after the echo's answer", 24, 300, 400, 24, 0x80FF80, kTitleGround, 80};
constexpr int kStatusFrames = 1500;

// "Log in": the account of player.ini (written by the test game server the
// run starts) logs in and enters the server's room; the login status line
// then says so in green.
constexpr Point kLoginButton = {410, 380};
constexpr Area kLoginLabel = {"the label of Log in", 340, 362, 140, 36, 0xFFFFFF, 0x3060A0, 40};
constexpr Area kLoginStatus = {
    "the login status line: Logged in: player, room hall", 340, 440, 290, 24, 0x80FF80, kTitleGround, 80};

// The world line: once logged in, the test game server brings the sample
// role (game/data/samplerole.txt) into the world; the title page then shows
// its name, map and area, read from the player's rows.
constexpr char kWorldText[] = "In the world: Lin Feng, map 12, area 121";
constexpr Area kWorldLine = {"the world line", 240, 100, 390, 22, 0x80E0FF, kTitleGround, 60};

// The world page (world.lml), opened by "Enter world" on the title page: it
// logs in, and the server brings the sample role and the other player
// (game/data/otherrole.txt) into its scene.
constexpr Point kEnterWorld = {560, 380};
// Its world line shows the role's name, map and area, green once the
// player's character has ended its entry (SelfInitScp).
constexpr uint32_t kWorldBand = 0x102030;
constexpr char kWorldTextOnPage[] = "In the world: Lin Feng, map 12, area 121";
constexpr Area kWorldPageLine = {
    "the world page's line, green after SelfInitScp", 12, 441, 400, 20, 0x80FF80, kWorldBand, 60};
// The scene's camera and the window's projection as the page sets them,
// over the whole 640 x 480 frame (the page's band covers its last 40 rows).
struct Vec3
{
    float x, y, z;
};
constexpr Vec3 kCameraAt = {0, 4.5f, -7};
constexpr Vec3 kCameraDir = {0, -0.34f, 0.94f};
constexpr float kCameraFov = 0.9f;
constexpr int kLayerWidth = 640, kLayerHeight = 480;
// The pixel a world point lands on: a left-handed look along the camera's
// direction with +y up, a perspective of kCameraFov (vertical) over the
// layer's aspect.
inline Point ScreenOf(Vec3 p)
{
    auto norm = [](Vec3 v)
    {
        const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return Vec3{v.x / n, v.y / n, v.z / n};
    };
    auto cross = [](Vec3 a, Vec3 b) {
        return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    auto dot = [](Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const Vec3 z = norm(kCameraDir);
    const Vec3 x = norm(cross({0, 1, 0}, z));
    const Vec3 y = cross(z, x);
    const Vec3 d = {p.x - kCameraAt.x, p.y - kCameraAt.y, p.z - kCameraAt.z};
    const float yScale = 1.0f / std::tan(kCameraFov / 2);
    const float xScale = yScale * float(kLayerHeight) / float(kLayerWidth);
    const float depth = dot(z, d);
    const float nx = dot(x, d) * xScale / depth, ny = dot(y, d) * yScale / depth;
    return {int(std::lround((nx * 0.5f + 0.5f) * kLayerWidth)),
            int(std::lround((0.5f - ny * 0.5f) * kLayerHeight))};
}
// The colours tools/gameassets writes: the ground's checker cells (a unit
// each, light where the cell's column and row from the ground's -x, +z
// corner add up even) and the two figures.
constexpr uint32_t kGroundLight = gameassets::kGroundLight;
constexpr uint32_t kGroundDark = gameassets::kGroundDark;
constexpr uint32_t kFigureBlue = gameassets::kFigureBlue;
constexpr uint32_t kFigureRed = gameassets::kFigureRed;
constexpr uint32_t kFigureGuard = gameassets::kFigureGuard;
// A figure's pixel: its own colour's channel leads, whatever the light
// made of its brightness.
inline bool IsFigure(uint32_t rgb, uint32_t figure)
{
    const int r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
    if (figure == kFigureBlue)
        return b > 100 && b > 2 * r && b * 2 > 3 * g;
    if (figure == kFigureGuard)
        return r > 60 && b > 60 && r > 2 * g && b > 2 * g;
    return r > 100 && r > 2 * g && r > 2 * b;
}
// Where the server lets the player enter (game/data/samplerole.txt), at
// the height of the figure's lower half, which the walk does not sway; an
// unplaced body would stand at the origin.
constexpr Vec3 kEntryAt = {-4, 0.45f, 1};
constexpr Vec3 kOrigin = {0, 0.45f, 0};
// The other player's walk (game/data/otherrole.txt): round its position
// (0, 0, 6) on a circle of radius 3, point n of 190 at the angle
// 2 pi n / 190 from +x towards +z, a point every 100 ms.
constexpr Vec3 kWalkCentre = {0, 0.45f, 6};
constexpr float kWalkRadius = 3;
constexpr int kWalkPoints = 190;
constexpr int kWalkStepMs = 100;
inline Vec3 WalkPoint(int n)
{
    const float a = 2 * 3.14159265f * float(n) / float(kWalkPoints);
    return {kWalkCentre.x + kWalkRadius * std::cos(a), kWalkCentre.y,
            kWalkCentre.z + kWalkRadius * std::sin(a)};
}
// The guard NPC (game/data/guardrole.txt, game/content/guard.gml): its
// posts on the line x = 2, the first where the server places it; the spear
// of its figure (gameassets) looked for at kSpearProbes distances in front
// of its axis, beyond its body's planes and short of the spear's tip, at
// the spear's height. "Walk to the guard" (at the left
// under the life bar) walks the player to a point 2.5 m from the line,
// "Walk back" (below it) back to its entry point.
constexpr float kGuardX = 2, kGuardPostA = 0.5f, kGuardPostB = -1.5f;
constexpr float kSpearProbes[] = {0.45f, 0.55f, 0.65f, 0.75f, 0.85f};
constexpr float kFigureHalfWidth = gameassets::kFigureHalfWidth;
static_assert(kSpearProbes[0] > kFigureHalfWidth + 0.1f && kSpearProbes[4] < gameassets::kSpearReach);
constexpr float kSpearHeight = (gameassets::kSpearLow + gameassets::kSpearHigh) / 2;
constexpr Point kWalkToGuard = {100, 51};
constexpr Point kWalkBack = {100, 77};
constexpr Vec3 kPlayerByTheGuard = {-0.5f, 0.45f, 0};
struct WorldProbe
{
    const char* what;
    Vec3 at;
    uint32_t colour;
};
// The ground's cells, the player's figure at its entry point and the ground
// beside it; the other player is looked for along its walk. No ground probe
// lies where a figure can stand in front of it: the other player's covers
// the ground behind its circle as it walks, the guard's the ground behind
// its line between the posts.
constexpr WorldProbe kWorldProbes[] = {
    {"a light cell of the ground", {-3.5f, 0, 1.5f}, kGroundLight},
    {"the dark cell beside it", {-2.5f, 0, 1.5f}, kGroundDark},
    {"a dark cell far right", {5.5f, 0, 1.5f}, kGroundDark},
    {"a light cell far off, right of the walk", {4.5f, 0, 7.5f}, kGroundLight},
    {"the player's figure at the entry point", kEntryAt, kFigureBlue},
    {"the ground in front of the player", {-3.5f, 0, -0.5f}, kGroundLight},
    {"the ground at the middle of the walk, left behind", {0.5f, 0, 6.5f}, kGroundDark},
};

// The HUD over the world (world.lml, hud* in index.gml). The life bar: a
// picture of kLifeBarWidth pixels from kLifeLeft at full life, as long as
// the role's life (game/data/samplerole.txt) of its maximum gives.
constexpr int kLifeLeft = 12, kLifeTop = 12;
constexpr int kSampleLife = 70, kSampleMaxLife = 100;
constexpr uint32_t kLifeColour = gameassets::kLifeColour;
constexpr uint32_t kLifeFrameColour = gameassets::kLifeFrameColour;
// The last pixel column of the bar.
constexpr int LifeBarRightEdge(int life, int maxLife)
{
    return kLifeLeft + gameassets::kLifeBarWidth * life / maxLife - 1;
}
// The small map: a view of 128 x 128 at (500, 12) over the area picture
// (gameassets::kAreaPicture pixels for kAreaWorld world units each way
// about the area's origin (0, 0, 0): x to the right, z upwards), the
// player's marker in the middle of the view.
constexpr int kMapViewLeft = 500, kMapViewTop = 12, kMapView = 128;
constexpr Point kMapViewCentre = {kMapViewLeft + kMapView / 2, kMapViewTop + kMapView / 2};
constexpr float kMapScale = float(gameassets::kAreaPicture) / float(gameassets::kAreaWorld);
constexpr uint32_t kRoleMarkerColour = gameassets::kRoleMarkerColour;
constexpr uint32_t kMateMarkerColour = gameassets::kMateMarkerColour;
// The area picture's pixel under a world point.
inline Point AreaPixelOf(float x, float z)
{
    return {int(std::floor(x * kMapScale + gameassets::kAreaPicture / 2)),
            int(std::floor(-z * kMapScale + gameassets::kAreaPicture / 2))};
}
// The names above the figures: white, centred on the head (the panel's
// 1.75 and the players' 0.2 of game.mdb's RoleInfoPos above the figure's
// feet) and their 22 rows ending kNameUp - 22 pixels above it.
constexpr float kHeadHeight = 1.95f;
constexpr int kNameWidth = 120, kNameHeight = 22, kNameUp = 26;
constexpr uint32_t kNameInk = 0xFFFFFF;
// The first row of the scene below the HUD's bar, chat and small map.
constexpr int kSceneBelowHud = 142;
constexpr Vec3 kEntryFeet = {-4, 0, 1};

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

// The gallery (gallery.lml), opened by the title page's link and left by its
// own link back. A Count: the pixels near the colour in the box number from
// least to most (a check mark's pixels, a selected row's ground, lit
// segments of a digit).
struct Count
{
    const char* what;
    int left, top, width, height;
    uint32_t colour;
    int least, most;
};

constexpr Point kGalleryLink = {519, 165};
constexpr Point kGalleryHome = {555, 16};
constexpr uint32_t kGalleryGround = 0x182028;
constexpr uint32_t kButtonFace = 0xC8D0D4;
constexpr Probe kGalleryProbes[] = {
    {"the gallery's background", 600, 460, kGalleryGround},
    {"a button's face", 12, 56, kButtonFace},
    {"the edit box", 100, 212, 0xFFFFFF},
    {"the TGA picture's field", 40, 254, 0xC03020},
    {"the TGA picture's frame", 10, 232, 0xF0D020},
    {"the rich edit's ground", 180, 320, 0xFFFFF0},
    {"the track control", 300, 307, 0x406080},
    {"the page control's face", 300, 131, 0xDDDDDD},
};
constexpr Area kGalleryTexts[] = {
    {"the heading", 8, 4, 240, 24, 0xFFFFFF, kGalleryGround, 80},
    {"the button's label", 10, 54, 86, 22, 0x000000, kButtonFace, 30},
    {"the disabled button's label, grey", 108, 54, 86, 22, 0x808080, kButtonFace, 30},
    {"a line of text", 8, 178, 190, 20, 0xFFE040, kGalleryGround, 40},
    {"the rich edit's text", 10, 304, 180, 20, 0x202020, 0xFFFFF0, 30},
    {"the list's first row", 222, 52, 166, 18, 0xE0E8F0, 0x102030, 40},
    {"the page control's page number", 246, 130, 118, 20, 0x000000, 0xDDDDDD, 10},
    {"the tree's first line", 412, 52, 200, 16, 0xE0E8F0, 0x102030, 20},
};

// The check box's and the radio buttons' pictures (13 x 13 beside their
// labels): a tick or a dot in dark pixels, or none.
constexpr uint32_t kMark = 0x202020;
constexpr Count kMarks[] = {
    {"the unchecked box has no tick", 10, 107, 13, 13, kMark, 0, 0},
    {"the checked box's tick", 108, 107, 13, 13, kMark, 8, 40},
    {"radio A's dot", 10, 133, 13, 13, kMark, 8, 40},
    {"radio B has no dot", 108, 133, 13, 13, kMark, 0, 0},
};
constexpr Point kCheckBox = {50, 114};
constexpr Point kRadioB = {150, 140};
constexpr Count kMarksAfter[] = {
    {"the clicked box's tick", 10, 107, 13, 13, kMark, 8, 40},
    {"radio A's dot gone", 10, 133, 13, 13, kMark, 0, 0},
    {"radio B's dot", 108, 133, 13, 13, kMark, 8, 40},
};

// The list of heroes: a click on its second row selects it, whose cells
// then stand on a blue ground; the page control's ">" shows its next page.
constexpr uint32_t kSelected = 0x3080C0;
constexpr Count kNoSelection = {"no row selected yet", 220, 52, 170, 72, kSelected, 0, 0};
constexpr Point kListRow2 = {300, 79};
constexpr Count kSelection = {"the selected second row's ground", 220, 70, 170, 18, kSelected, 400, 3060};
constexpr Count kOthersUnselected = {"the first row unselected", 220, 52, 170, 18, kSelected, 0, 0};
constexpr Area kListArea = {"the gallery's list", 220, 52, 170, 72, 0xE0E8F0, 0x102030, 40};
constexpr Area kPageNumber = {"the page number", 246, 130, 118, 20, 0x000000, 0xDDDDDD, 10};
constexpr Point kNextPage = {378, 140};

// The number display showing 2048 with the digits of digits.tga (12 x 20,
// seven segments): the inner part of the top and middle segment of each
// digit lit or dark.
constexpr uint32_t kSegmentLit = 0xFFD040;
constexpr Count kDigits[] = {
    {"2: top segment lit", 224, 180, 4, 2, kSegmentLit, 8, 8},
    {"2: middle segment lit", 224, 187, 4, 2, kSegmentLit, 8, 8},
    {"0: top segment lit", 236, 180, 4, 2, kSegmentLit, 8, 8},
    {"0: middle segment dark", 236, 187, 4, 2, kSegmentLit, 0, 0},
    {"4: top segment dark", 248, 180, 4, 2, kSegmentLit, 0, 0},
    {"4: middle segment lit", 248, 187, 4, 2, kSegmentLit, 8, 8},
    {"8: top segment lit", 260, 180, 4, 2, kSegmentLit, 8, 8},
    {"8: middle segment lit", 260, 187, 4, 2, kSegmentLit, 8, 8},
    {"a fifth digit dark", 270, 178, 12, 20, kSegmentLit, 0, 0},
    {"the picture cut to its first frame: 0's top lit", 124, 232, 4, 2, kSegmentLit, 8, 8},
    {"the picture cut to its first frame: 0's middle dark", 124, 239, 4, 2, kSegmentLit, 0, 0},
};

// The slot list: each hero in the slot its id names, so the first slot (id
// 0) stays empty and the next ones hold heroes 1 to 3.
constexpr Count kSlotEmpty = {
    "the slot list's first slot, all ground", 220, 340, 170, 18, 0x102030, 3060, 3060};
constexpr Area kSlotTexts[] = {
    {"the slot list's second slot, hero 1", 220, 358, 170, 18, 0xE0E8F0, 0x102030, 8},
    {"the slot list's fourth slot, hero 3", 220, 394, 170, 18, 0xE0E8F0, 0x102030, 6},
};

// The tree: two roots, "Heroes" (a branch, closed) and "Mages"; a click on
// "Heroes" opens it, and its two children push "Mages" down two lines.
constexpr uint32_t kTreeInk = 0xE0E8F0;
constexpr Count kTreeClosed = {
    "the tree's third and fourth lines, empty while closed", 410, 84, 220, 32, kTreeInk, 0, 0};
constexpr Point kTreeBranch = {430, 60};
constexpr Count kTreeOpen[] = {
    {"the opened branch's first child", 410, 68, 220, 16, kTreeInk, 20, 2000},
    {"the third line", 410, 84, 220, 16, kTreeInk, 20, 2000},
    {"Mages moved to the fourth line", 410, 100, 220, 16, kTreeInk, 20, 2000},
};

// Icons (icon.tga: blue with a white diamond) with a cool-down over 4
// seconds once clicked, under a half-black cover; one in the tool bar's
// first slot.
constexpr uint32_t kIconBlue = 0x2060C0;
constexpr uint32_t kIconShaded = 0x103060;
constexpr Count kIconsIdle[] = {
    {"the left-to-right icon, whole", 410, 178, 32, 32, kIconBlue, 600, 1024},
    {"the sector icon, whole", 450, 178, 32, 32, kIconBlue, 600, 1024},
    {"the tool bar's first slot", 414, 224, 32, 32, kIconBlue, 600, 1024},
};
constexpr Point kIconLeftToRight = {426, 194};
constexpr Point kIconSector = {466, 194};
// Early in its cooling a share of each picture shows under the cover, the
// rest is the cover over the ground.
constexpr Count kIconsCooling[] = {
    {"the left-to-right icon cooling: part of it shaded", 410, 178, 32, 32, kIconShaded, 1, 500},
    {"the left-to-right icon cooling: none of it bare", 410, 178, 32, 32, kIconBlue, 0, 0},
    {"the sector icon cooling: a sector of it shaded", 450, 178, 32, 32, kIconShaded, 1, 500},
    {"the sector icon cooling: none of it bare", 450, 178, 32, 32, kIconBlue, 0, 0},
};

// The vertical scroll bar of the text beside it (the system's bar: arrows,
// track, thumb).
constexpr uint32_t kScrollFace = 0xCCD0D4;
constexpr Count kScrollBar = {"the text's vertical scroll bar", 374, 248, 16, 48, kScrollFace, 60, 768};
// The bar's down arrow takes its hovered and pressed looks from the
// pointer, and a press scrolls the text.
constexpr Point kScrollDown = {382, 288};
constexpr Probe kScrollDownLooks[] = {
    {"the down arrow, normal", 377, 292, 0xCCD0D4},
    {"the down arrow under the pointer", 377, 292, 0xD8E4F0},
    {"the down arrow pressed", 378, 293, 0xA8B0B8},
};
constexpr Area kScrolledText = {"the scrolled text", 222, 250, 150, 44, 0x000000, 0xF0F0F0, 40};
// The drag item: the icon in the first slot is pressed, carried (its
// picture drawn at the pointer) and dropped on the second slot, which takes
// it.
constexpr Point kSlotA = {428, 336};
constexpr Point kSlotB = {478, 336};
constexpr Point kCarried = {450, 400};
constexpr Count kSlotsBefore[] = {
    {"the first slot's icon", 412, 320, 32, 32, kIconBlue, 600, 1024},
    {"the second slot, empty", 462, 320, 32, 32, kIconBlue, 0, 0},
};
constexpr Count kCarriedIcon = {"the icon drawn at the pointer while dragged (at the slot's size)",
                                410,
                                360,
                                80,
                                80,
                                kIconBlue,
                                300,
                                1600};
constexpr Count kSlotsAfter[] = {
    {"the first slot, empty after the drop", 412, 320, 32, 32, kIconBlue, 0, 0},
    {"the second slot's icon after the drop", 462, 320, 32, 32, kIconBlue, 600, 1024},
};
// The button counts its presses in its label.
constexpr Point kGalleryButton = {53, 65};

// The launcher's start page (default.html beside the program), drawn by
// the web engine into the frame: its ground, title, the version its page
// command read from game.ini (green once answered) and the Start button.
constexpr uint32_t kStartGround = 0x1D2B44;
constexpr Probe kStartProbes[] = {
    {"the start page's ground", 600, 450, kStartGround},
    {"the Start button", 240, 320, 0x2E9E4F},
};
constexpr Area kStartTitle = {"the start page's title", 40, 60, 520, 50, 0xFFFFFF, kStartGround, 300};
constexpr Area kStartVersion = {
    "the version the page command answered", 40, 130, 300, 30, 0x80FF80, kStartGround, 60};
constexpr Point kStartButton = {320, 332};

// The web pages (web.lml, from page two): the web control's page
// (webpage.html) in the item's box at (24, 70), 300 x 150, moved down 160 by
// a button; a click on its grey box turns it green, "ok" typed into its
// field turns the box beside it green; a web window the runtime asks the
// launcher for at (340, 250), 270 x 190, closed by its page's button.
constexpr Point kWebLink = {124, 238};
constexpr uint32_t kWebGround = 0x302840;
constexpr uint32_t kWebPageGround = 0xF0E8D0;
constexpr uint32_t kWebGreen = 0x30C030;
constexpr int kWebLeft = 24, kWebTop = 70, kWebMoveBy = 160;
// In the page's own coordinates.
constexpr Probe kWebPageProbes[] = {
    {"the page's red box", 50, 35, 0xD03030},
    {"the page's blue box", 150, 35, 0x3050D0},
    {"the page's grey box", 250, 35, 0x808080},
    {"the page's ground", 250, 140, kWebPageGround},
};
constexpr Area kWebPageText = {"the page's text", 10, 118, 200, 22, 0x000000, kWebPageGround, 80};
constexpr Point kWebGreyBox = {250, 35};
constexpr Point kWebField = {90, 91};
// The field's left edge, blue in the engine's focus ring once it has the
// focus (white inside, before).
constexpr Point kWebFieldEdge = {11, 93};
constexpr uint32_t kWebFocusRing = 0x5C9BE8;
constexpr Point kWebTypedBox = {250, 93};
constexpr Point kWebMove = {485, 88};
constexpr Point kWebOpen = {485, 138};
constexpr int kWebWindowLeft = 340, kWebWindowTop = 250, kWebWindowWidth = 270, kWebWindowHeight = 190;
constexpr Probe kWebWindowProbes[] = {
    {"the web window's ground", 240, 40, 0x204060},
    {"the web window's Close button", 110, 120, 0xD08020},
};
constexpr Point kWebWindowClose = {135, 130};
// The chat window of the HUD: its frame, the greeting's face (face0.tga,
// the face of "#wave") and the item link's colour in it, and the input
// line under it.
constexpr Count kChatFace = {
    "the greeting's face in the chat frame", 224, 10, 268, 84, gameassets::kFaceColours[0], 200, 2000};
constexpr Count kChatLink = {
    "the item link of the later line in the chat frame", 224, 10, 268, 84, 0x40C0FF, 20, 5000};
constexpr Area kChatText = {
    "the greeting's text in the chat frame", 224, 10, 268, 20, 0xE0E8F0, 0x102030, 40};
constexpr char kChatSaid[] = "hello";
// The input line under the frame: a word of white text on its ground, more
// ink than its caret.
constexpr Area kChatLine = {"the line said, brought back into the input line", 224, 96, 268, 20, 0xFFFFFF,
                            0x304060, 40};
// The senders' names in the chat frame (yellow): the greeting's, and the
// player's own line under it.
constexpr uint32_t kChatSender = 0xFFE040;
// The chat layout file the chat window writes on a first start, one folder
// above the programs like the settings file.
constexpr long kChatLayoutFileSize = 3404;
// The key settings page F10 opens: its ground, the shortcut list's first
// row (its caption, and the key cell a click selects), the key that rebinds
// it, and the Save button, which leaves the settings file of
// kSettingsFileSize bytes one folder above the programs.
constexpr uint32_t kKeysGround = 0x203048;
constexpr Probe kKeysShown = {"the key settings page's ground", 460, 170, kKeysGround};
constexpr Area kKeysFirstRow = {"the first shortcut's caption", 150, 180, 120, 20, 0xE0E8F0, 0x301820, 20};
constexpr Area kKeysFirstKey = {"the first shortcut's new key, M", 270, 180, 120, 20, 0xE0E8F0, 0x301820, 16};
constexpr Point kKeysFirstKeyCell = {330, 190};
constexpr Point kKeysSave = {440, 298};
constexpr long kSettingsFileSize = 1496;
// Where the record keeps the first shortcut's key (after its version, the
// 32 input pairs, the 6 display values, the 256-byte account and 8 sound
// and version values), and M's scan code.
constexpr long kFirstShortcutAt = 572;
constexpr int32_t kScanCodeM = 50;
} // namespace game
