// The GDI text subset: face matching through fontconfig, sizes and metrics,
// extents, TextOutA's coverage mixing into a 32-bit DIB, and handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "winerror.h"
#include "wingdi.h"
#include "winglyphcanvas.h"

namespace
{
// Everything not named is zero, which the byte-by-byte comparison of a font read back later relies
// on. A positive height asks for the height of the whole cell, a negative one for that of the
// characters without internal leading.
LOGFONTA logfont(const char* face, LONG height, LONG weight = FW_NORMAL)
{
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = PROOF_QUALITY;
    lf.lfPitchAndFamily = FIXED_PITCH;
    // One byte less than the field is copied, so the terminating zero always stays and a longer
    // name is cut.
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return lf;
}

// A memory context drawing into a top-down 32-bit DIB it owns.
struct Surface
{
    // The bitmap is filled before any text is drawn, so a test can tell untouched pixels from
    // painted ones by the fill value. If the section cannot be made, bits stays null and the fill
    // is skipped.
    Surface(const LOGFONTA& lf, int w, int h, uint32_t fill = 0) : width(w), height(h)
    {
        dc = CreateCompatibleDC(nullptr);
        font = CreateFontIndirectA(&lf);
        BITMAPINFO bi{};
        // The negative height puts the top row first in memory, so pixel x, y is bits[y * width +
        // x].
        bi.bmiHeader = {40, w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* b = nullptr;
        dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &b, nullptr, 0);
        bits = static_cast<uint32_t*>(b);
        if (bits)
            std::fill(bits, bits + size_t(w) * size_t(h), fill);
        SelectObject(dc, font);
        SelectObject(dc, dib);
    }
    ~Surface()
    {
        // The context goes first because a font cannot be deleted while it is selected into one,
        // and both objects here still are.
        DeleteDC(dc);
        DeleteObject(font);
        DeleteObject(dib);
    }
    TEXTMETRICA metrics()
    {
        TEXTMETRICA tm{};
        EXPECT_TRUE(GetTextMetricsA(dc, &tm));
        return tm;
    }
    // The size starts at -1 so that a call that leaves it untouched is not mistaken for a width of
    // 0. The length is in bytes, so a double-byte character counts as 2.
    int extent(const char* text)
    {
        SIZE s{-1, -1};
        EXPECT_TRUE(GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &s));
        return s.cx;
    }
    // Only the lowest byte, blue, is looked at. The count equals the drawn pixels when the rest of
    // the surface has zero in that byte, as with light text on black.
    int ink() const
    {
        int n = 0;
        for (int i = 0; i < width * height; ++i)
            n += (bits[i] & 0xFF) != 0;
        return n;
    }
    HDC dc;
    HFONT font;
    HBITMAP dib;
    uint32_t* bits = nullptr;
    int width, height;
};

const char kSongTi[] = "\xCB\xCE\xCC\xE5"; // 宋体 in GBK
const char kZhong[] = "\xD6\xD0";          // 中 in GBK
} // namespace

TEST(GdiFonts, FaceNamesMatchThroughFontconfig)
{
    LOGFONTA mono = logfont("DejaVu Sans Mono", 16);
    HFONT f = CreateFontIndirectA(&mono);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(platform_win::GdiFontFamily(f), "DejaVu Sans Mono");
    EXPECT_TRUE(DeleteObject(f));

    // a GBK face name reaches an installed CJK face
    LOGFONTA song = logfont(kSongTi, 16);
    HFONT s = CreateFontIndirectA(&song);
    ASSERT_NE(s, nullptr);
    // The family is not compared with a fixed name, as the CJK face that answers depends on what
    // is installed. What counts is that it has the character, and the family is printed if it does
    // not.
    EXPECT_TRUE(platform_win::GdiFontHasChar(s, U'中')) << platform_win::GdiFontFamily(s);
    EXPECT_TRUE(DeleteObject(s));
}

TEST(GdiFonts, HeightsWidthsAndMetrics)
{
    struct Case
    {
        // With 16 the cell itself is about 16 high. With -16 the characters are 16 high and the
        // cell comes out taller, hence the range from 17 to 21.
        LONG height;
        int cellLow, cellHigh; // the expected tmHeight range
    } cases[] = {{16, 16, 17}, {30, 30, 31}, {-16, 17, 21}};
    for (const Case& c : cases)
    {
        // Nothing is drawn here, so a tiny bitmap is enough.
        Surface s(logfont("DejaVu Sans Mono", c.height), 8, 8);
        const TEXTMETRICA tm = s.metrics();
        EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent) << c.height;
        EXPECT_GE(tm.tmHeight, c.cellLow) << c.height;
        EXPECT_LE(tm.tmHeight, c.cellHigh) << c.height;
        // monospaced: every advance alike; extents add up without kerning
        const int one = s.extent("W");
        EXPECT_GT(one, 0);
        // A narrow letter, a wide one and a full stop are mixed, so the sum fits only if each has
        // the same advance.
        EXPECT_EQ(s.extent("iW.Wi"), 5 * one);
        EXPECT_GE(tm.tmMaxCharWidth, one);
        EXPECT_NEAR(tm.tmAveCharWidth, one, 1);
        SIZE sz{};
        EXPECT_TRUE(GetTextExtentPoint32A(s.dc, "ab", 2, &sz));
        EXPECT_EQ(sz.cy, tm.tmHeight);
    }
    // a width makes single-byte characters that wide on average
    LOGFONTA narrow = logfont("DejaVu Sans Mono", 20);
    narrow.lfWidth = 5;
    Surface n(narrow, 8, 8);
    EXPECT_NEAR(n.metrics().tmAveCharWidth, 5, 1);
    // Ten characters of about 5 pixels make about 50; the allowance of 10 is one pixel for each
    // character, for rounding.
    EXPECT_NEAR(n.extent("abcdefghij"), 50, 10);
    // double-byte characters take a full width; a pair that does not convert
    // takes no room
    Surface cjk(logfont(kSongTi, 16), 8, 8);
    EXPECT_GT(cjk.extent(kZhong), cjk.extent("a"));
    // 0x7F is not a valid second byte in GBK, so the pair stands for no character.
    EXPECT_EQ(cjk.extent("\x81\x7F"), 0);
    // The literal is split because a hex escape takes in every hex digit that follows it: written
    // together, the final "a" would become part of the number.
    EXPECT_EQ(cjk.extent("a\x81\x7F"
                         "a"),
              2 * cjk.extent("a"));
}

// Layouts give the default face's single-byte characters half the width of a
// double-byte one; its stand-in must draw them so, whatever the letter, and
// a proportional face keeps its own advances.
TEST(GdiFonts, TheDefaultFaceHasHalfWidthLettersAndOtherFacesTheirOwn)
{
    for (const char* face : {kSongTi, "SimSun"})
    {
        // The sizes are even, so that half of each is a whole number of pixels.
        for (LONG size : {12, 16, 20})
        {
            LOGFONTA lf = logfont(face, size);
            lf.lfWidth = size / 2;
            Surface s(lf, 8, 8);
            // Letters that differ widely in a proportional face, along with a digit, a space and a
            // full stop, must all come out at the same half width.
            for (const char* letter : {"m", "i", "W", "S", "1", " ", "."})
                EXPECT_EQ(s.extent(letter), size / 2) << face << " " << size << " [" << letter << "]";
            EXPECT_EQ(s.extent(kZhong), size) << face << " " << size;
            // At size 16, nine letters of 8 pixels make 72. A fraction lost or gained on each
            // letter would add up and show here.
            EXPECT_EQ(s.extent("Swordsman"), 9 * (size / 2)) << face << " " << size;
        }
    }
    LOGFONTA prop = logfont("DejaVu Sans", 16);
    // The same kind of width request as above must not force this face into equal cells.
    prop.lfWidth = 8;
    Surface p(prop, 8, 8);
    EXPECT_GT(p.extent("m"), p.extent("i"));
}

TEST(GdiText, WhiteOnBlackPutsCoverageInEveryColourByte)
{
    // The top byte 0xAB marks pixels that were never written, since TextOutA leaves 0 there. Black
    // background it has painted can thus be told from the fill.
    Surface s(logfont("DejaVu Sans Mono", 24), 40, 32, 0xAB000000);
    SetTextColor(s.dc, RGB(255, 255, 255));
    SetBkColor(s.dc, RGB(0, 0, 0));
    // Each of these calls returns the former setting, so the line also checks what a new context
    // starts with.
    EXPECT_EQ(SetBkMode(s.dc, OPAQUE), OPAQUE);
    EXPECT_EQ(SetMapMode(s.dc, MM_TEXT), MM_TEXT);
    const TEXTMETRICA tm = s.metrics();
    const int w = s.extent("H");
    ASSERT_TRUE(TextOutA(s.dc, 1, 1, "H", 1));
    int full = 0, partial = 0;
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x)
        {
            const uint32_t p = s.bits[y * s.width + x];
            const bool inCell = x >= 1 && x < 1 + w && y >= 1 && y < 1 + tm.tmHeight;
            // the cell is painted (alpha 0); ink may overhang it
            if (p == 0xAB000000u)
            {
                EXPECT_FALSE(inCell) << x << "," << y;
                continue;
            }
            const uint32_t b = p & 0xFF;
            // White on black makes all three colour bytes equal to the coverage: half coverage
            // gives about 0x00808080. The comparison also requires the top byte to be 0.
            EXPECT_EQ(p, (b << 16) | (b << 8) | b) << x << "," << y;
            full += b == 255;
            partial += b > 0 && b < 255;
        }
    // Full pixels show that the strokes are solid, partial ones that the edges are smoothed.
    EXPECT_GT(full, 10);
    EXPECT_GT(partial, 0);
}

TEST(GdiText, ColoursMixByCoverageAndTransparentKeepsTheBackground)
{
    Surface s(logfont("DejaVu Sans Mono", 16), 40, 24, 0x00102030);
    SetTextColor(s.dc, RGB(0xFF, 0, 0)); // red
    SetBkColor(s.dc, RGB(0, 0, 0xFF));   // blue
    TextOutA(s.dc, 0, 0, "H", 1);
    // A colour made with RGB has red in its low byte, while a pixel of the DIB has blue there. The
    // blue background is therefore 0x000000FF in memory and the red text 0x00FF0000.
    const uint32_t blue = 0x000000FF;
    int red = 0;
    for (int i = 0; i < s.width * s.height; ++i)
    {
        const uint32_t p = s.bits[i];
        EXPECT_EQ(p >> 24, 0u);
        // Untouched fill and plain background are skipped, so the sum below is checked just for
        // pixels that hold some ink. A coverage of 100, for example, gives 100 of red and 155 of
        // blue.
        if (p == 0x00102030 || p == blue)
            continue;
        // red and blue add up to 255: one coverage split between them
        EXPECT_EQ(((p >> 16) & 0xFF) + (p & 0xFF), 255u) << std::hex << p;
        red += p == 0x00FF0000;
    }
    EXPECT_GT(red, 0);

    Surface t(logfont("DejaVu Sans Mono", 16), 40, 24, 0x00102030);
    SetBkMode(t.dc, TRANSPARENT);
    SetTextColor(t.dc, RGB(0xFF, 0xFF, 0xFF));
    TextOutA(t.dc, 0, 0, "H", 1);
    int kept = 0;
    for (int i = 0; i < t.width * t.height; ++i)
        kept += t.bits[i] == 0x00102030;
    // In transparent mode the cell around the letter is not painted, so more than half of the fill
    // has to survive.
    EXPECT_GT(kept, t.width * t.height / 2);
    EXPECT_GT(t.ink(), 0);
}

TEST(GdiText, BoldItalicUnderlineAndFallback)
{
    // Each call draws on its own black surface of the same size, so the counts can be compared
    // with each other.
    auto inkOf = [](LOGFONTA lf, const char* text)
    {
        Surface s(lf, 64, 32);
        SetTextColor(s.dc, RGB(255, 255, 255));
        SetBkColor(s.dc, 0);
        TextOutA(s.dc, 1, 1, text, int(std::strlen(text)));
        return s.ink();
    };
    const LOGFONTA regular = logfont("DejaVu Sans Mono", 16);
    const int plain = inkOf(regular, "l");
    EXPECT_GT(inkOf(logfont("DejaVu Sans Mono", 16, FW_BOLD), "l"), plain);
    LOGFONTA under = regular;
    under.lfUnderline = 1;
    EXPECT_GT(inkOf(under, "l"), plain);
    LOGFONTA italic = regular;
    italic.lfItalic = 1;
    // Slanting need not add ink, so this checks only that something is drawn.
    EXPECT_GT(inkOf(italic, "l"), 0);
    // 中 is not in DejaVu Sans Mono: it comes from the next face that has it
    LOGFONTA mono = regular;
    HFONT f = CreateFontIndirectA(&mono);
    EXPECT_FALSE(platform_win::GdiFontHasChar(f, U'中'));
    DeleteObject(f);
    EXPECT_GT(inkOf(regular, kZhong), 20);
    // a pair that does not convert draws nothing
    EXPECT_EQ(inkOf(regular, "\x81\x7F"), 0);
}

TEST(GdiObjects, StockFontObjectsAndStaleHandles)
{
    HGDIOBJ system = GetStockObject(SYSTEM_FONT);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(GetStockObject(SYSTEM_FONT), system);
    // With no buffer the call gives the size needed.
    EXPECT_EQ(GetObjectA(system, 0, nullptr), int(sizeof(LOGFONTA)));
    LOGFONTA lf{};
    EXPECT_EQ(GetObjectA(system, sizeof lf, &lf), int(sizeof lf));
    EXPECT_STREQ(lf.lfFaceName, "System");
    EXPECT_TRUE(DeleteObject(system)); // stock objects stay
    EXPECT_EQ(GetObjectA(system, sizeof lf, &lf), int(sizeof lf));
    // usable for measuring without any renderer
    HDC dc = CreateCompatibleDC(nullptr);
    SIZE sz{};
    // No font has been selected yet, so this measures with the one a new context starts with. The
    // SelectObject further down confirms that it is the system font.
    EXPECT_TRUE(GetTextExtentPoint32A(dc, "abc", 3, &sz));
    EXPECT_GT(sz.cx, 0);

    LOGFONTA mine = logfont("DejaVu Sans", -12);
    HFONT f = CreateFontIndirectA(&mine);
    LOGFONTA back{};
    EXPECT_EQ(GetObjectA(f, sizeof back, &back), int(sizeof back));
    // The whole structure is compared, including the unused tail of the face name, which logfont
    // leaves zero.
    EXPECT_EQ(std::memcmp(&back, &mine, sizeof back), 0);
    EXPECT_EQ(SelectObject(dc, f), system);
    EXPECT_FALSE(DeleteObject(f)); // still selected
    // Selecting another font hands back the former one and releases it, so the deletion that was
    // refused a moment ago now succeeds.
    EXPECT_EQ(SelectObject(dc, system), f);
    EXPECT_TRUE(DeleteObject(f));
    // The error code is cleared so that the value read below must come from the call on the
    // deleted font.
    SetLastError(0);
    EXPECT_EQ(GetObjectA(f, sizeof back, &back), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(DeleteObject(f));
    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_EQ(SetTextColor(dc, 0), CLR_INVALID);

    // only 32-bit BI_RGB sections
    BITMAPINFO bi{};
    bi.bmiHeader = {40, 4, -4, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // The pointer starts with a value that is not null, so the check below shows that the refused
    // call sets it to null itself.
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    bi.bmiHeader.biBitCount = 32;
    HBITMAP b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(b, nullptr);
    BITMAP bm{};
    EXPECT_EQ(GetObjectA(b, sizeof bm, &bm), int(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 4);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmBits, bits);
    // Four by four pixels make 16, so index 15 is the last. A new section starts out zeroed.
    EXPECT_EQ(static_cast<uint32_t*>(bits)[15], 0u);
    EXPECT_TRUE(DeleteObject(b));
}

namespace
{
// At most LF_FACESIZE - 1 units are copied, and the rest stays zero as the terminator. Quality and
// pitch are left at 0, unlike in logfont.
LOGFONTW wideLogfont(const char16_t* face, LONG height)
{
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    for (int i = 0; i < LF_FACESIZE - 1 && face[i]; ++i)
        lf.lfFaceName[i] = face[i];
    return lf;
}
} // namespace

// The wide forms reach the same face and give what the GBK forms give for
// the same characters.
TEST(GdiWide, WideFormsMatchTheGbkForms)
{
    for (const auto& [wideFace, gbkFace] :
         {std::pair{u"DejaVu Sans", "DejaVu Sans"}, std::pair{u"宋体", kSongTi}})
    {
        const LOGFONTW lfw = wideLogfont(wideFace, 18);
        LOGFONTA lfa = logfont(gbkFace, 18);
        // These two fields are set differently by the two helpers. They are made equal here so
        // that the fonts differ only in how the name is written.
        lfa.lfPitchAndFamily = lfw.lfPitchAndFamily;
        lfa.lfQuality = lfw.lfQuality;
        HFONT fw = CreateFontIndirectW(&lfw);
        HFONT fa = CreateFontIndirectA(&lfa);
        ASSERT_NE(fw, nullptr);
        EXPECT_EQ(platform_win::GdiFontFamily(fw), platform_win::GdiFontFamily(fa));
        // the font keeps its name in GBK
        LOGFONTA back{};
        EXPECT_EQ(GetObjectA(fw, sizeof back, &back), int(sizeof back));
        EXPECT_STREQ(back.lfFaceName, gbkFace);

        HDC a = CreateCompatibleDC(nullptr), w = CreateCompatibleDC(nullptr);
        SelectObject(a, fa);
        SelectObject(w, fw);
        TEXTMETRICA tma{};
        TEXTMETRICW tmw{};
        ASSERT_TRUE(GetTextMetricsA(a, &tma));
        ASSERT_TRUE(GetTextMetricsW(w, &tmw));
        EXPECT_EQ(tmw.tmHeight, tma.tmHeight);
        EXPECT_EQ(tmw.tmAscent, tma.tmAscent);
        EXPECT_EQ(tmw.tmAveCharWidth, tma.tmAveCharWidth);
        EXPECT_EQ(tmw.tmMaxCharWidth, tma.tmMaxCharWidth);
        EXPECT_EQ(tmw.tmBreakChar, u' ');
        SIZE sa{}, sw{};
        // The same three characters take 4 bytes in GBK and 3 units in the wide form, and each
        // call counts in its own units.
        ASSERT_TRUE(GetTextExtentPoint32A(a, "Wa\xD6\xD0", 4, &sa));
        ASSERT_TRUE(GetTextExtentPoint32W(w, u"Wa中", 3, &sw));
        EXPECT_EQ(sw.cx, sa.cx);
        EXPECT_EQ(sw.cy, sa.cy);
        // The contexts are deleted before the fonts, because the fonts are still selected into
        // them.
        DeleteDC(a);
        DeleteDC(w);
        DeleteObject(fa);
        DeleteObject(fw);
    }
    // bad arguments
    HDC dc = CreateCompatibleDC(nullptr);
    SIZE s{};
    EXPECT_FALSE(GetTextExtentPoint32W(dc, nullptr, 2, &s));
    EXPECT_FALSE(GetTextExtentPoint32W(dc, u"a", -1, &s));
    EXPECT_FALSE(GetTextMetricsW(dc, nullptr));
    EXPECT_EQ(CreateFontIndirectW(nullptr), nullptr);
    DeleteDC(dc);
}

TEST(GdiWide, TextOutWDrawsWhatTextOutADraws)
{
    Surface a(logfont(kSongTi, 20), 64, 28);
    const LOGFONTW lfw = wideLogfont(u"宋体", 20);
    HFONT fw = CreateFontIndirectW(&lfw);
    // This surface starts with the GBK font of its own, which is then swapped for the wide one.
    // Size and fill match the first surface, so the bitmaps can be compared byte for byte.
    Surface w(logfont(kSongTi, 20), 64, 28);
    SelectObject(w.dc, fw);
    for (Surface* s : {&a, &w})
    {
        SetTextColor(s->dc, RGB(255, 255, 255));
        SetBkColor(s->dc, 0);
    }
    ASSERT_TRUE(TextOutA(a.dc, 1, 1, "A\xD6\xD0", 3));
    ASSERT_TRUE(TextOutW(w.dc, 1, 1, u"A中", 2));
    // Checked before the comparison, because two empty bitmaps would be equal as well.
    EXPECT_GT(a.ink(), 20);
    EXPECT_EQ(std::memcmp(a.bits, w.bits, size_t(a.width) * size_t(a.height) * 4), 0);
    // a surrogate pair is one character; a lone surrogate nothing
    SIZE one{}, pair{}, lone{};
    ASSERT_TRUE(GetTextExtentPoint32W(w.dc, u"a", 1, &one));
    // The character lies outside the 16-bit range and takes two units, so with the "a" the length
    // is 3.
    ASSERT_TRUE(GetTextExtentPoint32W(w.dc, u"a\U0001F600", 3, &pair));
    ASSERT_TRUE(GetTextExtentPoint32W(w.dc, u"a\xD800", 2, &lone));
    EXPECT_GT(pair.cx, one.cx);
    EXPECT_EQ(lone.cx, one.cx);
    // The surface's own font is put back so that the wide one is no longer selected and can be
    // deleted.
    SelectObject(w.dc, w.font);
    DeleteObject(fw);
}

// Tabs go to the next stop: every 8 average widths without stops, every
// multiple of a single stop, or the listed stops and then the default.
TEST(GdiWide, TabbedExtentsPutTheWidthLowAndTheHeightHigh)
{
    Surface s(logfont("DejaVu Sans Mono", 16), 8, 8);
    const TEXTMETRICA tm = s.metrics();
    const int ave = tm.tmAveCharWidth;
    const int a = s.extent("a");
    ASSERT_GT(ave, 0);
    const int three[] = {5, 40, 41};
    const int single[] = {30};
    // With a single stop of 30, "a" and two tabs reach 30 and then 60. With the stops 5, 40 and
    // 41, a fourth tab falls back to the default grid and takes the first multiple beyond 41: for
    // an average width of 8 the grid step is 64, so the result is 64.
    struct Case
    {
        const char* text;
        int count;
        const int* stops;
        int width;
    } cases[] = {
        {" ", 0, nullptr, s.extent(" ")}, {"\t", 0, nullptr, 8 * ave},
        {"a\t", 0, nullptr, 8 * ave},     {"\t\t", 0, nullptr, 16 * ave},
        {"\ta", 1, single, 30 + a},       {"a\t\t", 1, single, 60},
        {"\t\t\t", 3, three, 41},         {"\t\t\t\t", 3, three, 8 * ave * (41 / (8 * ave) + 1)},
    };
    for (const Case& c : cases)
    {
        // One value holds both results, the width in the low 16 bits and the height in the high 16
        // bits.
        const DWORD got = GetTabbedTextExtentA(s.dc, c.text, int(std::strlen(c.text)), c.count, c.stops);
        EXPECT_EQ(int(LOWORD(got)), c.width) << c.text << " " << c.count;
        EXPECT_EQ(int(HIWORD(got)), tm.tmHeight) << c.text;
        // The texts hold only ASCII, so each byte can be widened to one unit as it stands.
        std::u16string wide(c.text, c.text + std::strlen(c.text));
        EXPECT_EQ(GetTabbedTextExtentW(s.dc, wide.c_str(), int(wide.size()), c.count, c.stops), got)
            << c.text;
    }
    // a width beyond 16 bits stays at 0xFFFF; bad arguments give 0
    const std::string longText(70000 / std::max(1, a) + 10, 'a');
    // The length is chosen to pass 70000 pixels whatever the letter's width: at 8 pixels it is
    // 8760 letters, or 70080 pixels, which does not fit into 16 bits.
    EXPECT_EQ(LOWORD(GetTabbedTextExtentA(s.dc, longText.c_str(), int(longText.size()), 0, nullptr)), 0xFFFF);
    EXPECT_EQ(GetTabbedTextExtentA(s.dc, nullptr, 3, 0, nullptr), 0u);
    EXPECT_EQ(GetTabbedTextExtentA(nullptr, "a", 1, 0, nullptr), 0u);
}

TEST(GdiWide, AGlyphCanvasDrawsWhiteOnBlackIntoItsCell)
{
    platform_win::GlyphCanvas canvas;
    const LOGFONTW lf = wideLogfont(u"DejaVu Sans", 20);
    // The canvas is opened with a font first and then given a cell; after Close it refuses a cell
    // again, as the end of this test checks.
    ASSERT_TRUE(canvas.Open(lf));
    ASSERT_TRUE(canvas.SetCell(24, 26));
    EXPECT_EQ(canvas.width, 24);
    ASSERT_TRUE(TextOutW(canvas.dc, 1, 1, u"H", 1));
    int ink = 0;
    for (int i = 0; i < 24 * 26; ++i)
    {
        const uint32_t p = canvas.bits[i];
        const uint32_t b = p & 0xFF;
        // The three colour bytes must agree and the top byte must be 0, so any one of them can be
        // read as the coverage.
        EXPECT_EQ(p, (b << 16) | (b << 8) | b);
        ink += b != 0;
    }
    EXPECT_GT(ink, 10);
    canvas.Clear();
    // Clear must reset every pixel of the cell, or ink of one glyph would remain under the next.
    EXPECT_EQ(std::count(canvas.bits, canvas.bits + 24 * 26, 0u), 24 * 26);
    // a refused cell keeps the one before
    uint32_t* before = canvas.bits;
    EXPECT_FALSE(canvas.SetCell(0, 26));
    // The same pointer shows that the refused size did not replace the bitmap already in use.
    EXPECT_EQ(canvas.bits, before);
    canvas.Close();
    EXPECT_EQ(canvas.dc, nullptr);
    EXPECT_FALSE(canvas.SetCell(4, 4));
}
