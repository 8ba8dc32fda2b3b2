// The engine fonts on the null device with the real GDI subset: metrics and
// sizing, glyph texels (coverage in alpha, the red ring), spaces, password
// mode, measuring, the lifecycle through device resets and deletes, a
// failed texture lock, and the lead byte that ends a text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "k3dfont.h"
#include "k3dtest.h"

using k3dtest::BuiltDevice;

namespace
{
const char kSongTi[] = "宋体"; // GBK bytes, as the sources are compiled
const char kGuo[] = "国";      // one double-byte character

// The struct starts zeroed and the copy stops one short of LF_FACESIZE, so the face name ends in a
// zero even when it is cut.
LOGFONTA FontA(const char* face, LONG height)
{
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return lf;
}

LOGFONTW FontW(const char16_t* face, LONG height)
{
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    // lfFaceName takes UTF-16 units here, so they are copied by hand. The bound is tested before
    // the unit is read, and the last element keeps its zero.
    for (int i = 0; i < LF_FACESIZE - 1 && face[i]; ++i)
        lf.lfFaceName[i] = face[i];
    return lf;
}

// The glyph texture's level 0, width pixels a row.
struct Texels
{
    unsigned width = 0, height = 0;
    std::vector<uint32_t> pixels;
    // There is no bounds check, and a negative coordinate would wrap to a huge index. ExpectCell
    // asks for the texel before a cell's corner, so a cell must not touch the texture's edge.
    uint32_t At(int x, int y) const { return pixels[size_t(y) * width + size_t(x)]; }
};

// A missing texture or failed read is recorded as a failure without stopping the caller, since
// gtest's ASSERT macros cannot be used in a function that returns a value.
template <class Font> Texels Read(const Font& font)
{
    Texels t;
    auto* texture = static_cast<IDirect3DTexture9*>(font.GetTexture()->GetD3DTexture());
    EXPECT_NE(texture, nullptr);
    if (!texture)
        return t;
    IDirect3DSurface9* level = nullptr;
    texture->GetSurfaceLevel(0, &level);
    std::vector<uint8_t> bytes;
    UINT pitch = 0;
    EXPECT_TRUE(D3D9NullSurfaceBytes(level, &bytes, &pitch));
    // GetSurfaceLevel added a reference, which has to be given back here or the texture would be
    // kept alive past the font.
    level->Release();
    t.width = font.get_TexWidth();
    t.height = font.get_TexHeight();
    t.pixels.resize(size_t(t.width) * t.height);
    // The surface's pitch can be larger than four bytes times the width, so the rows are copied
    // one by one and the result is packed.
    for (unsigned y = 0; y < t.height; ++y)
        std::memcpy(&t.pixels[size_t(y) * t.width], &bytes[size_t(y) * pitch], size_t(t.width) * 4);
    return t;
}

// Fills the whole glyph texture with a value, so that what a load writes
// shows.
template <class Font> void Paint(Font& font, uint32_t value)
{
    auto* texture = static_cast<IDirect3DTexture9*>(font.GetTexture()->GetD3DTexture());
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (unsigned y = 0; y < font.get_TexHeight(); ++y)
    {
        // Pitch counts bytes, so the row's offset is added to the byte pointer before the cast to
        // 32-bit texels.
        auto* row =
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch);
        std::fill(row, row + font.get_TexWidth(), value);
    }
    texture->UnlockRect(0);
}

// What GDI draws for the characters at (1, 1) in a cell of the font's size:
// the coverage of each pixel.
template <class LF, class C>
std::vector<int> Coverage(const LF& lf, int width, int height, const C* text, int n)
{
    platform_win::GlyphCanvas canvas;
    EXPECT_TRUE(canvas.Open(lf));
    EXPECT_TRUE(canvas.SetCell(width, height));
    // The character type picks the GDI call, and n counts units of that type: the same Chinese
    // character is 2 for the byte version and 1 for the UTF-16 one.
    if constexpr (sizeof(C) == 1)
        TextOutA(canvas.dc, 1, 1, text, n);
    else
        TextOutW(canvas.dc, 1, 1, text, n);
    std::vector<int> cov(size_t(width) * size_t(height));
    for (size_t i = 0; i < cov.size(); ++i)
        cov[i] = int(canvas.bits[i] & 0xFF);
    return cov;
}

// The cell's texels against the coverage: alpha = coverage with no colour,
// the uncovered neighbours of ink 0x00FF0000 but the four corners, the rest
// 0; the pixel ring around the cell untouched (still fill).
void ExpectCell(const Texels& t, const k3d::K3FontCatchStruct* cell, int width, int height,
                const std::vector<int>& cov, uint32_t fill)
{
    // The cell's x and y are the texel of its top left corner, without the gap that separates it
    // from its neighbours.
    const int x0 = int(cell->x), y0 = int(cell->y);
    int ink = 0, ring = 0;
    // The loops go one texel beyond the cell on each side. Those texels must still hold the fill,
    // which catches a glyph that spills into the gap between cells.
    for (int y = -1; y <= height; ++y)
        for (int x = -1; x <= width; ++x)
        {
            const uint32_t got = t.At(x0 + x, y0 + y);
            if (x < 0 || y < 0 || x >= width || y >= height)
            {
                ASSERT_EQ(got, fill) << "outside the cell at " << x << "," << y;
                continue;
            }
            const int c = cov[size_t(y) * width + x];
            uint32_t want = uint32_t(c) << 24;
            // With ink at (1, 1) the uncovered texel at (0, 1) is expected red, while (0, 0)
            // touches the same ink but is a corner and stays 0.
            const bool corner = (x == 0 || x == width - 1) && (y == 0 || y == height - 1);
            if (c == 0 && !corner)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                    {
                        // All eight neighbours count, and those outside the cell are skipped, so
                        // ink in another cell never asks for a ring here.
                        const int nx = x + dx, ny = y + dy;
                        if (nx >= 0 && ny >= 0 && nx < width && ny < height && cov[size_t(ny) * width + nx])
                            want = 0x00FF0000u;
                    }
            ASSERT_EQ(got, want) << std::hex << "at " << std::dec << x << "," << y;
            ink += c != 0;
            ring += want == 0x00FF0000u;
        }
    // a glyph has ink and a ring; a blank cell neither
    const bool blank = std::count(cov.begin(), cov.end(), 0) == std::ptrdiff_t(cov.size());
    // These totals guard against a comparison that passes because nothing was drawn. The division
    // is whole: 40 inked texels need at least 11 ring texels, and a blank cell gives 0 > 0, which
    // is false as wanted.
    EXPECT_EQ(ink > 10, !blank);
    EXPECT_EQ(ring > ink / 4, !blank);
}

// The reference width comes from a canvas of its own, independent of the font under test. The
// length is in bytes, so a double-byte character passes as two.
int Gdi(const LOGFONTA& lf, const char* text)
{
    platform_win::GlyphCanvas c;
    c.Open(lf);
    SIZE s{};
    GetTextExtentPoint32A(c.dc, text, int(std::strlen(text)), &s);
    return s.cx;
}

// A font of the device, initialised; null when InitObjects does not
// answer 1.
template <class Leaf, class LF>
REF<Leaf> Made(BuiltDevice& d, const LF& lf, uint32_t flags = 0, int glyphs = 256)
{
    REF<Leaf> font;
    if constexpr (std::is_same_v<Leaf, k3d::_FontA>)
        font = k3d::_HlpCreateFontA(&d.device());
    else
        font = k3d::_HlpCreateFontW(&d.device());
    // InitObjects has to answer 1 before the font is handed out; otherwise the local reference is
    // dropped on return and the caller's ASSERT_TRUE stops the test.
    if (!font || font->InitObjects(&lf, flags, glyphs) != 1)
        return nullptr;
    return font;
}

// Gives the smallest power of two not below n: 288 becomes 512, 512 stays, and 0 or 1 gives 1.
uint64_t PowerOfTwo(uint64_t n)
{
    uint64_t p = 1;
    while (p < n)
        p *= 2;
    return p;
}
} // namespace

// Each case builds the byte and the UTF-16 font with the same settings, then works out the
// expected numbers again from GDI's own metrics, so that no pixel size is written down for a face.
TEST(Font, MetricsAndSizesComeFromTheFontAndTheGlyphCount)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    struct Case
    {
        const char* face;
        const char16_t* wideFace;
        LONG height;
        int glyphs;
        // The cells wanted along one side, the whole part of the square root of the glyph count:
        // 256 gives 16, while 255 gives only 15.
        int n;
        DWORD maxTexture; // 0: the device's own
    } cases[] = {
        {"DejaVu Sans", u"DejaVu Sans", 16, 256, 16, 0},
        {"DejaVu Sans", u"DejaVu Sans", 32, 256, 16, 0},
        {kSongTi, u"宋体", 16, 256, 16, 0},
        {kSongTi, u"宋体", 24, 255, 15, 0},
        {"DejaVu Sans", u"DejaVu Sans", 20, 10000, 100, 0},
        {kSongTi, u"宋体", 20, 4096, 64, 512},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.face) + " " + std::to_string(c.height) + " " + std::to_string(c.glyphs));
        const DWORD most = c.maxTexture ? c.maxTexture : d.device().GetCaps().MaxTextureWidth;
        // The device's limit is lowered just around the two InitObjects calls and then put back,
        // so the next case reads the real one again.
        const DWORD kept = d.device().m_Caps.MaxTextureWidth;
        d.device().m_Caps.MaxTextureWidth = most;
        const LOGFONTA lf = FontA(c.face, c.height);
        const LOGFONTW lfw = FontW(c.wideFace, c.height);
        REF<k3d::_FontA> a = k3d::_HlpCreateFontA(&d.device());
        REF<k3d::_FontW> w = k3d::_HlpCreateFontW(&d.device());
        ASSERT_TRUE(a && w);
        ASSERT_EQ(a->InitObjects(&lf, 0, c.glyphs), 1);
        ASSERT_EQ(w->InitObjects(&lfw, 0, c.glyphs), 1);
        d.device().m_Caps.MaxTextureWidth = kept;

        platform_win::GlyphCanvas gdi;
        ASSERT_TRUE(gdi.Open(lf));
        TEXTMETRICA tm{};
        ASSERT_TRUE(GetTextMetricsA(gdi.dc, &tm));
        SIZE wwA{}, wwW{};
        // The length is 4 because the last character takes two bytes in GBK; the UTF-16 call below
        // passes 3 units.
        ASSERT_TRUE(GetTextExtentPoint32A(gdi.dc, "WW国", 4, &wwA));
        ASSERT_TRUE(GetTextExtentPoint32W(gdi.dc, u"WW弊", 3, &wwW));
        EXPECT_GT(wwA.cx, 2 * Gdi(lf, "W")); // the double-byte character counts
        // Two more than the font's height, since the glyph is drawn at (1, 1) and needs a row
        // above and below for its ring.
        const int cell = std::abs(int(tm.tmHeight) + 2);
        // Half the widest character, rounded up, plus 2. A width of 17 gives 9 + 2 = 11, so a cell
        // 22 wide. The font takes the larger of this and the half width measured from the sample
        // text.
        const int byMax = (tm.tmMaxCharWidth + 1) / 2 + 2;
        struct Variant
        {
            // Exactly one of the two pointers is set in each entry, and the checks below choose
            // the getter by whether a is null.
            const qfx_singlebyte::K3_FontX* a;
            const qfx_unicode::K3_FontX* w;
            int measured;
        } variants[] = {{a.get(), nullptr, (int(wwA.cx) + 2) / 4 + 2},
                        {nullptr, w.get(), (int(wwW.cx) + 2) / 4 + 2}};
        for (const Variant& v : variants)
        {
            const int cellHeight = v.a ? v.a->get_CellHeight() : v.w->get_CellHeight();
            const int half = v.a ? v.a->get_HalfCellWidth() : v.w->get_HalfCellWidth();
            const unsigned texW = v.a ? v.a->get_TexWidth() : v.w->get_TexWidth();
            const unsigned texH = v.a ? v.a->get_TexHeight() : v.w->get_TexHeight();
            const k3d::K3FontCatch& cache = v.a ? v.a->GetFontCatch() : v.w->GetFontCatch();
            EXPECT_EQ(cellHeight, cell);
            EXPECT_EQ(half, std::max(byMax, v.measured)) << byMax << " " << v.measured;
            EXPECT_EQ((v.a ? v.a->get_AveCharWidth() : v.w->get_AveCharWidth()), tm.tmAveCharWidth);
            EXPECT_EQ((v.a ? v.a->get_Ascent() : v.w->get_Ascent()), tm.tmAscent);
            // The product is rounded up first and limited afterwards. A widest character of 16
            // with n = 16 gives 18 * 16 = 288, so 512; with n = 64 it gives 1152, so 2048, which a
            // limit of 512 cuts down.
            EXPECT_EQ(texW, std::min<uint64_t>(PowerOfTwo(uint64_t(tm.tmMaxCharWidth + 2) * c.n), most));
            EXPECT_EQ(texH, std::min<uint64_t>(PowerOfTwo(uint64_t(cell + 2) * c.n), most));
            // The real grid comes from the final texture, not from n. With 512 by 512 texels, a
            // half width of 10 and a cell height of 18, there is room for 512 / 22 = 23 columns
            // and 512 / 20 = 25 rows, so the side is 23 and the capacity 529.
            const int side = int(std::min(texW / unsigned(2 * half + 2), texH / unsigned(cell + 2)));
            EXPECT_EQ(cache.GetSide(), side);
            EXPECT_EQ(cache.GetCapacity(), side * side);
            EXPECT_EQ(cache.GetColumnPitch(), float(2 * half + 2));
            EXPECT_EQ(cache.GetRowPitch(), float(cell + 2));
            // the texture is made and cleared, the cache empty
            ASSERT_NE((v.a ? v.a->GetTexture() : v.w->GetTexture())->GetD3DTexture(), nullptr);
            EXPECT_EQ(cache.GetCount(), 0);
        }
        // space and tab widths through the tabbed extent
        EXPECT_EQ(a->get_SpaceWidth(), Gdi(lf, " "));
        EXPECT_EQ(a->get_Tabstop(), 4);
        // The tab is the tab stop times the average width: 4 stops of 8 pixels make 32. A new tab
        // stop counts at once, without another InitObjects.
        EXPECT_EQ(a->get_TabWidth(), 8 * tm.tmAveCharWidth * 4 / 8);
        EXPECT_EQ(a->set_Tabstop(3), 3);
        EXPECT_EQ(a->get_TabWidth(), 8 * tm.tmAveCharWidth * 3 / 8);
    }
}

TEST(Font, AFontWithFewerThanTwoByTwoCellsIsRefusedAndDrawsNothing)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3dtest::TraceCapture trace;
    struct Case
    {
        LONG height;
        int glyphs;
        DWORD maxTexture;
    } cases[] = {{40, 256, 64}, {16, 1, 8192}, {16, 0, 8192}, {16, -5, 8192}};
    // The first case fails on the texture: a cell of about 44 texels with its gap fits only once
    // into 64. The others fail on the glyph count, where 1, 0 and a negative number all leave
    // fewer than two cells a side.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.glyphs);
        d.device().m_Caps.MaxTextureWidth = c.maxTexture;
        REF<k3d::_FontA> font = k3d::_HlpCreateFontA(&d.device());
        const LOGFONTA lf = FontA("DejaVu Sans", c.height);
        EXPECT_EQ(font->InitObjects(&lf, 0, c.glyphs), 0);
        EXPECT_LT(font->GetFontCatch().GetSide(), 2);
        EXPECT_EQ(font->RestoreObjects(), 0);
        // A pointer that is not null goes in, so the null checked below must have been written by
        // LoadChar.
        k3d::K3FontCatchStruct* cell = reinterpret_cast<k3d::K3FontCatchStruct*>(1);
        const char* text = "ab";
        // The text still moves on by one character, so a loop that draws with a refused font comes
        // to its end.
        EXPECT_EQ(font->LoadChar(text, cell), text + 1);
        EXPECT_EQ(cell, nullptr);
        // it still measures
        SIZE s{};
        EXPECT_EQ(font->GetTextExtent(text, -1, &s), 1);
        EXPECT_EQ(s.cx, Gdi(lf, "ab"));
    }
    d.device().m_Caps.MaxTextureWidth = 8192;
    // One message for each of the four cases, counted after RestoreObjects and LoadChar have run
    // too, so neither of them may repeat it.
    EXPECT_EQ(trace.Count("it draws nothing"), 4u) << trace.Text();
}

TEST(Font, AGlyphCarriesItsCoverageInAlphaAndARedRingAroundIt)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    const LOGFONTA lf = FontA(kSongTi, 24);
    REF<k3d::_FontA> font = Made<k3d::_FontA>(d, lf);
    ASSERT_TRUE(font);
    const int w = 2 * font->get_HalfCellWidth(), h = font->get_CellHeight();
    // the texture starts cleared
    for (uint32_t texel : Read(*font).pixels)
        ASSERT_EQ(texel, 0u);
    const uint32_t fill = 0x12345678u;
    Paint(*font, fill);

    struct Case
    {
        const char* text;
        int bytes;
        // A double-byte character is keyed with its lead byte in the high half: 0xB9 and 0xFA make
        // 0xB9FA. A single byte is its own key.
        uint32_t code;
    } cases[] = {{"A", 1, 'A'}, {kGuo, 2, 0xB9FAu}, {"g", 1, 'g'}};
    std::vector<const k3d::K3FontCatchStruct*> cells;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        k3d::K3FontCatchStruct* cell = nullptr;
        EXPECT_EQ(font->LoadChar(c.text, cell), c.text + c.bytes);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->dwChar, c.code);
        // The advance for drawing is 2 wider than the GDI width because the cell holds a margin on
        // both sides; the measuring calls below give the bare width.
        EXPECT_EQ(cell->fAdvance, float(Gdi(lf, c.text)) + 2.0f);
        cells.push_back(cell);
        SIZE size{};
        EXPECT_EQ(font->GetCharWidthA(c.text, &size), c.text + c.bytes);
        EXPECT_EQ(size.cx, Gdi(lf, c.text));
        EXPECT_EQ(size.cy, h);
    }
    // The texture is read once all three glyphs are loaded, so a later glyph that damaged an
    // earlier cell would show as well.
    const Texels t = Read(*font);
    for (size_t i = 0; i < cells.size(); ++i)
        ExpectCell(t, cells[i], w, h, Coverage(lf, w, h, cases[i].text, cases[i].bytes), fill);
    // cached: the same cell, nothing drawn again
    Paint(*font, fill);
    k3d::K3FontCatchStruct* again = nullptr;
    font->LoadChar("A", again);
    EXPECT_EQ(again, cells[0]);
    for (uint32_t texel : Read(*font).pixels)
        ASSERT_EQ(texel, fill);
}

TEST(Font, TheWideFontDrawsTheSameGlyphsFromUtf16)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    const LOGFONTW lf = FontW(u"宋体", 20);
    REF<k3d::_FontW> font = Made<k3d::_FontW>(d, lf);
    ASSERT_TRUE(font);
    const int w = 2 * font->get_HalfCellWidth(), h = font->get_CellHeight();
    const char16_t* text = u"国a";
    k3d::K3FontCatchStruct* guo = nullptr;
    k3d::K3FontCatchStruct* a = nullptr;
    const char16_t* next = font->LoadChar(text, guo);
    EXPECT_EQ(next, text + 1);
    EXPECT_EQ(font->LoadChar(next, a), text + 2);
    ASSERT_TRUE(guo && a);
    // The key is the UTF-16 unit itself, not the GBK code that the byte font uses for the same
    // character.
    EXPECT_EQ(guo->dwChar, uint32_t(u'国'));
    const Texels t = Read(*font);
    // Nothing was painted beforehand, so the texels around the cell are expected to be 0 as the
    // texture was cleared.
    ExpectCell(t, guo, w, h, Coverage(lf, w, h, u"国", 1), 0u);
    ExpectCell(t, a, w, h, Coverage(lf, w, h, u"a", 1), 0u);
}

TEST(Font, ASpaceClearsItsCellAndAdvancesByTheSpaceWidth)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    const LOGFONTA lf = FontA("DejaVu Sans", 18);
    REF<k3d::_FontA> font = Made<k3d::_FontA>(d, lf, 0, 64);
    ASSERT_TRUE(font);
    const int w = 2 * font->get_HalfCellWidth(), h = font->get_CellHeight();
    const uint32_t fill = 0xFFFFFFFFu;
    // White is painted first so that a cell left alone differs from one that was cleared.
    Paint(*font, fill);
    for (const char* text : {" ", "\t", "\x01"})
    {
        SCOPED_TRACE(int(text[0]));
        k3d::K3FontCatchStruct* cell = nullptr;
        EXPECT_EQ(font->LoadChar(text, cell), text + 1);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->dwChar, uint32_t(text[0]));
        // A blank advances by the plain space width; the 2 that a drawn glyph adds for its ring is
        // absent.
        EXPECT_EQ(cell->fAdvance, float(font->get_SpaceWidth()));
        EXPECT_GT(cell->fAdvance, 0.0f);
        const Texels t = Read(*font);
        ExpectCell(t, cell, w, h, std::vector<int>(size_t(w) * h, 0), fill);
        SIZE size{};
        font->GetCharWidthA(text, &size);
        EXPECT_EQ(size.cx, font->get_SpaceWidth());
    }
    // The three look alike but are cached under their own codes, so each takes a cell.
    EXPECT_EQ(font->GetFontCatch().GetCount(), 3);
}

TEST(Font, PasswordModeShowsAndMeasuresEveryUnitAsAStar)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    const LOGFONTA lf = FontA(kSongTi, 20);
    REF<k3d::_FontA> a = Made<k3d::_FontA>(d, lf, k3d::K3FONT_PASSWORD);
    ASSERT_TRUE(a);
    const int star = Gdi(lf, "*");
    const int w = 2 * a->get_HalfCellWidth(), h = a->get_CellHeight();
    // a double-byte character shows two stars, from one cell
    const std::string text = std::string("a") + kGuo;
    k3d::K3FontCatchStruct* cells[3] = {};
    const char* p = text.c_str();
    // Each call eats one byte, so the three bytes of the text give three answers, and the pair is
    // never joined in this mode.
    for (auto& cell : cells)
        p = a->LoadChar(p, cell);
    EXPECT_EQ(p, text.c_str() + 3);
    EXPECT_EQ(a->GetFontCatch().GetCount(), 1);
    for (auto* cell : cells)
    {
        ASSERT_EQ(cell, cells[0]);
        EXPECT_EQ(cell->dwChar, uint32_t('*'));
        EXPECT_EQ(cell->fAdvance, float(star) + 2.0f);
    }
    ExpectCell(Read(*a), cells[0], w, h, Coverage(lf, w, h, "*", 1), 0u);
    SIZE s{};
    a->GetTextExtent(text.c_str(), -1, &s);
    // Measuring follows the same rule as drawing, three stars for three bytes, but without the 2
    // that each cell's advance adds.
    EXPECT_EQ(s.cx, 3 * star);

    // UTF-16: one star a unit
    const LOGFONTW lfw = FontW(u"宋体", 20);
    REF<k3d::_FontW> wide = Made<k3d::_FontW>(d, lfw, k3d::K3FONT_PASSWORD);
    ASSERT_TRUE(wide);
    k3d::K3FontCatchStruct* cell = nullptr;
    EXPECT_EQ(wide->LoadChar(u"国", cell), u"国" + 1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->dwChar, uint32_t('*'));
    wide->GetTextExtent(u"a国", -1, &s);
    EXPECT_EQ(s.cx, 2 * star);
}

TEST(Font, TextIsMeasuredLineByLine)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    const LOGFONTA lf = FontA(kSongTi, 16);
    REF<k3d::_FontA> a = Made<k3d::_FontA>(d, lf);
    ASSERT_TRUE(a);
    const LOGFONTW lfw = FontW(u"宋体", 16);
    REF<k3d::_FontW> w = Made<k3d::_FontW>(d, lfw);
    ASSERT_TRUE(w);
    const int h = a->get_CellHeight(), ave = a->get_AveCharWidth(), space = a->get_SpaceWidth();
    ASSERT_GT(ave, 0);
    const std::string guo = kGuo;

    struct Case
    {
        std::string text;
        // With -1 the text runs to its terminator. Otherwise this is an upper limit, and a
        // terminator met earlier still ends the text, as in the case that passes 5 and measures
        // only "ab".
        int length;
        // The width is that of the longest line, and the lines are the line breaks plus one: a
        // break at the end opens an empty line, and an empty text still has one.
        int width, lines; // proportional
        // Counted in bytes, so a double-byte character is 2 and a tab is the tab stop of 4: "a",
        // tab, "b" makes 1 + 4 + 1 = 6.
        int fixed;        // fixed pitch, in average widths
    } cases[] = {
        {"", -1, 0, 1, 0},
        {"a\n", -1, Gdi(lf, "a"), 2, 1},
        {"\n\n", -1, 0, 3, 0},
        {"ab\ncde", -1, Gdi(lf, "cde"), 2, 3},
        {"abc", 2, Gdi(lf, "ab"), 1, 2},
        {"ab\0cd", 5, Gdi(lf, "ab"), 1, 2},
        {"a" + guo, -1, Gdi(lf, "a") + Gdi(lf, kGuo), 1, 3},
        {"a\tb", -1, Gdi(lf, "a") + space + Gdi(lf, "b"), 1, 2 + 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // The size starts at -1 so that a call which answers 1 but writes nothing is caught.
        SIZE s{-1, -1};
        EXPECT_EQ(a->GetTextExtent(c.text.data(), c.length, &s), 1);
        EXPECT_EQ(s.cx, c.width);
        EXPECT_EQ(s.cy, c.lines * h);
        EXPECT_EQ(a->GetTextFixExtent(c.text.data(), c.length, &s), 1);
        EXPECT_EQ(s.cx, c.fixed * ave);
        EXPECT_EQ(s.cy, c.lines * h);
    }
    SIZE s{};
    // A null text measures like an empty one, no width and one line high; only a missing size to
    // write to makes the call answer 0.
    EXPECT_EQ(a->GetTextExtent(nullptr, -1, &s), 1);
    EXPECT_EQ(s.cx, 0);
    EXPECT_EQ(s.cy, h);
    EXPECT_EQ(a->GetTextExtent("a", -1, nullptr), 0);

    // UTF-16: a unit of 0x80 or above is wide in fixed pitch
    struct Wide
    {
        const char16_t* text;
        int fixed;
    } wides[] = {{u"a", 1}, {u"\u007F", 1}, {u"\u0080", 2}, {u"é国", 4}, {u"a\tb", 6}};
    for (const Wide& c : wides)
    {
        w->GetTextFixExtent(c.text, -1, &s);
        EXPECT_EQ(s.cx, c.fixed * w->get_AveCharWidth());
    }
    w->GetTextExtent(u"国\nab", -1, &s);
    EXPECT_EQ(s.cy, 2 * w->get_CellHeight());
    platform_win::GlyphCanvas gdi;
    gdi.Open(lfw);
    SIZE guoW{};
    GetTextExtentPoint32W(gdi.dc, u"国", 1, &guoW);
    EXPECT_EQ(s.cx, std::max<LONG>(guoW.cx, Gdi(lf, "ab")));
    // the tab stop changes the fixed-pitch tab
    a->set_Tabstop(2);
    a->GetTextFixExtent("\t", -1, &s);
    EXPECT_EQ(s.cx, 2 * ave);
}

// A lead byte as the text's last byte is a character of its own: nothing
// past the text is read (the texts lie in heap blocks of their exact size).
TEST(Font, ALeadByteThatEndsTheTextStandsAloneAndNothingPastItIsRead)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    const LOGFONTA lf = FontA(kSongTi, 16);
    REF<k3d::_FontA> font = Made<k3d::_FontA>(d, lf);
    ASSERT_TRUE(font);
    const int ave = font->get_AveCharWidth();

    // at the length: "a" and a lone lead byte
    std::unique_ptr<char[]> cut(new char[2]{'a', '\xB9'});
    SIZE s{};
    EXPECT_EQ(font->GetTextExtent(cut.get(), 2, &s), 1);
    // A lone lead byte adds nothing to the proportional width, yet in fixed pitch it counts as one
    // unit, hence two average widths below.
    EXPECT_EQ(s.cx, Gdi(lf, "a"));
    EXPECT_EQ(font->GetTextFixExtent(cut.get(), 2, &s), 1);
    EXPECT_EQ(s.cx, 2 * ave);
    k3d::K3FontCatchStruct* cell = nullptr;
    // The third argument is the end of the text. It keeps the lead byte from taking a trail byte
    // that is not there.
    EXPECT_EQ(font->LoadChar(cut.get() + 1, cell, cut.get() + 2), cut.get() + 2);
    ASSERT_NE(cell, nullptr);
    // The byte must be widened without its sign: where char is signed, a plain conversion would
    // give 0xFFFFFFB9 and another key.
    EXPECT_EQ(cell->dwChar, 0xB9u);
    EXPECT_EQ(font->GetCharWidthA(cut.get() + 1, &s, cut.get() + 2), cut.get() + 2);
    // at the end nothing is read at all
    EXPECT_EQ(font->LoadChar(cut.get() + 2, cell, cut.get() + 2), cut.get() + 2);
    // The cell of the call before is replaced by null, so a caller cannot take it for a new glyph.
    EXPECT_EQ(cell, nullptr);

    // before the terminator
    std::unique_ptr<char[]> ended(new char[3]{'a', '\xB9', '\0'});
    EXPECT_EQ(font->GetTextExtent(ended.get(), -1, &s), 1);
    EXPECT_EQ(font->GetTextFixExtent(ended.get(), -1, &s), 1);
    EXPECT_EQ(s.cx, 2 * ave);
    // Without an end pointer the terminator does that work: it is not taken as a trail byte, and
    // the returned pointer stands on it, so a loop over the text still ends.
    EXPECT_EQ(font->LoadChar(ended.get() + 1, cell), ended.get() + 2);
    EXPECT_EQ(font->GetCharWidthA(ended.get() + 1, &s), ended.get() + 2);
    // a whole pair inside the length is one character
    std::unique_ptr<char[]> pair(new char[3]{'a', '\xB9', '\xFA'});
    EXPECT_EQ(font->LoadChar(pair.get() + 1, cell, pair.get() + 3), pair.get() + 3);
    EXPECT_EQ(cell->dwChar, 0xB9FAu);
    EXPECT_EQ(font->GetTextFixExtent(pair.get(), 3, &s), 1);
    EXPECT_EQ(s.cx, 3 * ave);
}

// A cell whose lock fails is freed again: the next use draws the glyph,
// where a cell left registered would show what it held for good.
TEST(Font, AFailedTextureLockLeavesNoCellBehind)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    const LOGFONTA lf = FontA("DejaVu Sans", 20);
    REF<k3d::_FontA> font = Made<k3d::_FontA>(d, lf);
    ASSERT_TRUE(font);
    const int w = 2 * font->get_HalfCellWidth(), h = font->get_CellHeight();
    const char* text = "BC";
    k3d::K3FontCatchStruct* cell = nullptr;
    // The fault is armed for a single lock, so the first load fails and the second one below goes
    // through.
    D3D9NullInjectFault(D3D9_NULL_FAULT_LOCK_RECT, 1);
    EXPECT_EQ(font->LoadChar(text, cell), text + 1);
    // laid out all the same
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->fAdvance, float(Gdi(lf, "B")) + 2.0f);
    EXPECT_EQ(font->GetFontCatch().GetCount(), 0);
    for (uint32_t texel : Read(*font).pixels)
        ASSERT_EQ(texel, 0u);
    k3d::K3FontCatchStruct* again = nullptr;
    font->LoadChar(text, again);
    // The freed cell is the one handed out next, so the address is the same although the glyph is
    // now really drawn.
    EXPECT_EQ(again, cell);
    EXPECT_EQ(font->GetFontCatch().GetCount(), 1);
    ExpectCell(Read(*font), again, w, h, Coverage(lf, w, h, "B", 1), 0u);
}

// A device reset keeps the managed glyph texture and every cached glyph;
// deleting the device objects drops both, and each glyph is drawn anew.
TEST(Font, GlyphsSurviveAResetAndAreDrawnAgainAfterADelete)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    const LOGFONTA lf = FontA(kSongTi, 20);
    REF<k3d::_FontA> font = Made<k3d::_FontA>(d, lf);
    ASSERT_TRUE(font);
    const int w = 2 * font->get_HalfCellWidth(), h = font->get_CellHeight();
    const std::string text = std::string("Ab") + kGuo;
    // Walks the text the way a drawing loop would, from each returned pointer to the next, and
    // gives the cells in text order: A, b, then the double-byte character at index 2.
    auto loadAll = [&]
    {
        std::vector<k3d::K3FontCatchStruct*> cells;
        for (const char* p = text.c_str(); *p;)
        {
            k3d::K3FontCatchStruct* cell = nullptr;
            p = font->LoadChar(p, cell);
            cells.push_back(cell);
        }
        return cells;
    };
    const std::vector<k3d::K3FontCatchStruct*> before = loadAll();
    // Kept only to compare addresses after the reset; no reference is taken, so it must not be
    // used once the texture is deleted.
    IDirect3DBaseTexture9* texture = font->GetTexture()->GetD3DTexture();
    const Texels drawn = Read(*font);

    // The null device has to report that it needs a reset first, so that AutoResetDevice has a
    // reset to carry out.
    ASSERT_TRUE(D3D9NullSetCooperativeLevels(d.d3d(), {D3DERR_DEVICENOTRESET}));
    EXPECT_EQ(d.device().AutoResetDevice(), 1);
    EXPECT_EQ(font->RestoreObjects(), 1);
    EXPECT_EQ(font->GetTexture()->GetD3DTexture(), texture);
    // no lock is possible, and none is needed
    D3D9NullInjectFault(D3D9_NULL_FAULT_LOCK_RECT, -1);
    // Equal cells alone would not prove that nothing was drawn, since a load whose lock fails
    // still returns a cell. Such a load would free it again, which the count of 3 below rules out.
    EXPECT_EQ(loadAll(), before);
    D3D9NullInjectFault(D3D9_NULL_FAULT_LOCK_RECT, 0);
    EXPECT_EQ(font->GetFontCatch().GetCount(), 3);
    EXPECT_EQ(Read(*font).pixels, drawn.pixels);

    // the device's own delete walks its chain to the font
    d.device().DeleteObjects();
    EXPECT_EQ(font->GetTexture()->GetD3DTexture(), nullptr);
    EXPECT_EQ(font->GetFontCatch().GetCount(), 0);
    // The device is restored before the font, whose own RestoreObjects then makes a new, cleared
    // glyph texture.
    ASSERT_EQ(d.device().RestoreObjects(), 1);
    ASSERT_EQ(font->RestoreObjects(), 1);
    for (uint32_t texel : Read(*font).pixels)
        ASSERT_EQ(texel, 0u);
    const std::vector<k3d::K3FontCatchStruct*> after = loadAll();
    EXPECT_EQ(font->GetFontCatch().GetCount(), 3);
    ExpectCell(Read(*font), after[0], w, h, Coverage(lf, w, h, "A", 1), 0u);
    ExpectCell(Read(*font), after[2], w, h, Coverage(lf, w, h, kGuo, 2), 0u);

    // the font's own delete and restore do the same
    EXPECT_EQ(font->DeleteObjects(), 1);
    EXPECT_EQ(font->RestoreObjects(), 1);
    EXPECT_EQ(font->GetFontCatch().GetCount(), 0);
    loadAll();
    EXPECT_EQ(font->GetFontCatch().GetCount(), 3);

    // a glyph texture made again without the font's delete holds no glyph:
    // the cache starts again too
    font->GetTexture()->DeleteObjects();
    ASSERT_EQ(font->RestoreObjects(), 1);
    EXPECT_EQ(font->GetFontCatch().GetCount(), 0);

    // made again with another face and size: its own metrics, a texture of
    // its own size, no glyph of the old face
    loadAll();
    const LOGFONTA large = FontA("DejaVu Sans", 40);
    // InitObjects is called on a font already in use, with glyphs still cached, so it has to
    // replace the metrics, the texture and the cache together.
    ASSERT_EQ(font->InitObjects(&large, 0, 64), 1);
    EXPECT_GT(font->get_CellHeight(), h);
    EXPECT_EQ(font->GetFontCatch().GetCount(), 0);
    D3DSURFACE_DESC desc{};
    static_cast<IDirect3DTexture9*>(font->GetTexture()->GetD3DTexture())->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, font->get_TexWidth());
    EXPECT_EQ(desc.Height, font->get_TexHeight());
    k3d::K3FontCatchStruct* cell = nullptr;
    font->LoadChar("A", cell);
    // The size is asked from the font again, since w and h still hold the numbers of the old face.
    ExpectCell(Read(*font), cell, 2 * font->get_HalfCellWidth(), font->get_CellHeight(),
               Coverage(large, 2 * font->get_HalfCellWidth(), font->get_CellHeight(), "A", 1), 0u);
}

TEST(Font, TheLeafClassesAnswerTheFontIdAndCountTheirReferences)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    REF<k3d::_FontA> a = k3d::_HlpCreateFontA(&d.device());
    REF<k3d::_FontW> w = k3d::_HlpCreateFontW(&d.device());
    EXPECT_EQ(k3d::IID_Font, qfxMakeId(0x4BC15D8D, 0x3FC70AAB));
    for (k3d::ResChain* font : {static_cast<k3d::ResChain*>(a.get()), static_cast<k3d::ResChain*>(w.get())})
    {
        // The id 0, the font's own and that of its base class are all answered with the same
        // object.
        for (uint64_t id : {uint64_t(0), k3d::IID_Font, k3d::IID_ResChain})
        {
            void* out = nullptr;
            EXPECT_EQ(font->QueryInterface(id, &out), 1) << std::hex << id;
            EXPECT_EQ(out, static_cast<void*>(font));
            // A successful query adds a reference, and giving it back leaves 1, the one held by
            // the test's REF.
            EXPECT_EQ(font->Release(), 1);
        }
        // The pointer starts out set, so the null expected after a refused id must have been
        // written by the call.
        void* out = font;
        EXPECT_EQ(font->QueryInterface(k3d::IID_Texture, &out), 0);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(font->GetDevice(), &d.device());
    }
    // a font and its glyph texture are members of the device's chain until
    // they go
    const std::vector<k3d::ResChain*> fonts = {a.get(), a->GetTexture(), w.get(), w->GetTexture()};
    auto members = [&]
    {
        int n = 0;
        for (k3d::ResChain* r = d.device().GetFirstResource(); r; r = r->GetNextRes())
            n += std::count(fonts.begin(), fonts.end(), r) != 0;
        return n;
    };
    EXPECT_EQ(members(), 4);
    // Dropping the last reference to each font must take both the font and its glyph texture out
    // of the chain, so the count falls from 4 to 0.
    a = nullptr;
    w = nullptr;
    EXPECT_EQ(members(), 0);
}
