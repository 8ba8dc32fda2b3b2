// The glyph cache over the GDI subset: glyph identity, outlines from the
// slot's own rendering, cell sizes from the metrics, and GDI failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fontbuffer2d.h"
#include "ixmalloc.h"
#include "ixprobe.h"

namespace
{
LOGFONTA mono(LONG height = 16)
{
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWidth = 8;
    lf.lfWeight = 400;
    std::strcpy(lf.lfFaceName, "DejaVu Sans Mono");
    return lf;
}

// The four character bytes of one character.
struct Ch
{
    explicit Ch(const char* text) { std::memcpy(bytes, text, strnlen(text, 2)); }
    char bytes[4] = {};
};

// Checks a glyph against the slot's last rendering: covered pixels carry the
// coverage as alpha over the colour; with a border, uncovered pixels next to
// a covered one are opaque border colour; everything else is 0.
void expectColoured(const ImageSect* g, const FontSlot* slot, uint32_t colour, int border)
{
    const int w = g->width, h = g->height;
    auto cov = [&](int x, int y) -> uint32_t {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return 0;
        return slot->bits[y * w + x] & 0xFF;
    };
    int covered = 0, outline = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const uint32_t p = g->pixels[y * w + x];
            const uint32_t c = cov(x, y);
            uint32_t want = 0;
            if (c)
            {
                want = (c << 24) | colour;
                ++covered;
            }
            else if (border >= 0 && (cov(x - 1, y) || cov(x + 1, y) || cov(x, y - 1) || cov(x, y + 1)))
            {
                want = 0xFF000000u | uint32_t(border);
                ++outline;
            }
            ASSERT_EQ(p, want) << x << "," << y;
        }
    EXPECT_GT(covered, 10);
    if (border >= 0)
    {
        EXPECT_GT(outline, 10);
    }
}
} // namespace

TEST(FontBufferMgr, ColoursMakeGlyphsButShareAFontSlot)
{
    FontBufferMgr cache;
    const LOGFONTA lf = mono();
    EXPECT_EQ(cache.LoadChar(nullptr, &lf, -1, 0xFFFFFF, 1.0f, 0), nullptr);
    ImageSect* white = cache.LoadChar(Ch("g").bytes, &lf, -1, 0xFFFFFF, 1.0f, 0);
    ASSERT_NE(white, nullptr);
    expectColoured(white, cache.currentSlot(), 0xFFFFFF, -1);
    ImageSect* red = cache.LoadChar(Ch("g").bytes, &lf, -1, 0xFF0000, 1.0f, 0);
    ASSERT_NE(red, nullptr);
    EXPECT_NE(red, white);
    expectColoured(red, cache.currentSlot(), 0xFF0000, -1);
    EXPECT_EQ(cache.fonts().size(), 1u);
    EXPECT_EQ(cache.glyphCount(), 2u);
    // a second request is the kept glyph
    EXPECT_EQ(cache.LoadChar(Ch("g").bytes, &lf, -1, 0xFFFFFF, 1.0f, 0), white);
    EXPECT_EQ(white->bitsPerPixel, 32);
    EXPECT_EQ(white->references, 1);
    EXPECT_EQ(white->name[0], 0);
}

TEST(FontBufferMgr, BorderColourDrawsAnOutlineAndNamesAFont)
{
    FontBufferMgr cache;
    const LOGFONTA lf = mono(20);
    struct Case
    {
        int border;
        size_t fonts;
    } cases[] = {{-1, 1}, {0, 2}, {0x00FF00, 3}, {0, 3}};
    for (const Case& c : cases)
    {
        ImageSect* g = cache.LoadChar(Ch("W").bytes, &lf, c.border, 0x3366CC, 1.0f, 2);
        ASSERT_NE(g, nullptr) << c.border;
        // the slot still holds this character's rendering unless the glyph
        // came from the cache
        if (cache.glyphCount() == c.fonts)
            expectColoured(g, cache.currentSlot(), 0x3366CC, c.border);
        EXPECT_EQ(cache.fonts().size(), c.fonts) << c.border;
    }
    // same key, different outline: two glyphs
    EXPECT_EQ(cache.glyphCount(), 3u);
}

TEST(FontBufferMgr, CellSizesComeFromTheMetrics)
{
    FontBufferMgr cache;
    const LOGFONTA lf = mono(18);
    ASSERT_NE(cache.LoadChar(Ch("x").bytes, &lf, -1, 0xFFFFFF, 1.0f, 0), nullptr);
    const FontSlot* slot = cache.currentSlot();

    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTA same = lf;
    same.lfCharSet = DEFAULT_CHARSET;
    same.lfQuality = PROOF_QUALITY;
    same.lfPitchAndFamily = FIXED_PITCH;
    HFONT f = CreateFontIndirectA(&same);
    SelectObject(dc, f);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    SIZE alphabet{};
    ASSERT_TRUE(GetTextExtentPoint32A(
        dc, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 62, &alphabet));
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
    DeleteDC(dc);

    EXPECT_EQ(slot->cellHeight, std::abs(tm.tmHeight + 2));
    const int a = (tm.tmMaxCharWidth + 1) / 2 + 2;
    const int b = (alphabet.cx + 2) / 62 + 2;
    EXPECT_GT(b, a); // a monospaced face: the alphabet measure wins
    EXPECT_EQ(int(slot->halfCellWidth), b);
    ImageSect* g = cache.LoadChar(Ch("x").bytes, &lf, -1, 0xFFFFFF, 1.0f, 0);
    EXPECT_EQ(g->width, 2 * b);
    EXPECT_EQ(g->height, slot->cellHeight);
}

TEST(FontBufferMgr, DoubleByteCharactersUseBothBytes)
{
    FontBufferMgr cache;
    LOGFONTA lf = mono(16);
    std::strcpy(lf.lfFaceName, "\xCB\xCE\xCC\xE5"); // 宋体
    const Ch zhong("\xD6\xD0");                      // 中
    const Ch other("\xD6\xD1");                      // the next character after it
    uint32_t a, b;
    std::memcpy(&a, zhong.bytes, 4);
    std::memcpy(&b, other.bytes, 4);
    EXPECT_NE(FontBufferMgr::GlyphKey(a, 0xFFFFFF, 1, lf), FontBufferMgr::GlyphKey(b, 0xFFFFFF, 1, lf));

    ImageSect* g = cache.LoadChar(zhong.bytes, &lf, -1, 0xFFFFFF, 1.0f, 1);
    ASSERT_NE(g, nullptr);
    expectColoured(g, cache.currentSlot(), 0xFFFFFF, -1);
    // full width: ink in both half cells
    const int half = int(cache.currentSlot()->halfCellWidth);
    int left = 0, right = 0;
    for (int y = 0; y < g->height; ++y)
        for (int x = 0; x < g->width; ++x)
            if (g->pixels[y * g->width + x] >> 24)
                (x < half ? left : right)++;
    EXPECT_GT(left, 5);
    EXPECT_GT(right, 5);
    ImageSect* h = cache.LoadChar(other.bytes, &lf, -1, 0xFFFFFF, 1.0f, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(std::memcmp(g->pixels, h->pixels, size_t(g->width * g->height) * 4), 0);
    EXPECT_EQ(h->width, g->width);
}

TEST(FontBufferMgr, ScaleCodeDecidesTheFont)
{
    FontBufferMgr cache;
    const LOGFONTA lf = mono();
    struct Case
    {
        float scale;
        size_t fonts;
    } cases[] = {{1.0f, 1}, {1.004f, 1}, {1.01f, 2}, {1.0f, 2}};
    for (const Case& c : cases)
    {
        ASSERT_NE(cache.LoadChar(Ch("s").bytes, &lf, -1, 0xFFFFFF, c.scale, 0), nullptr);
        EXPECT_EQ(cache.fonts().size(), c.fonts) << c.scale;
    }
    EXPECT_EQ(cache.fonts()[0].scaleCode, 100);
    EXPECT_EQ(cache.fonts()[1].scaleCode, 101);
}

TEST(FontBufferMgr, EqualKeysStayDifferentGlyphs)
{
    FontBufferMgr cache;
    const LOGFONTA lf = mono();
    // 'C' + 0xFFFFFE == 'A' + 0xFFFFFF + 1 ... the key's additions and OR
    // mix them into one value
    EXPECT_EQ(FontBufferMgr::GlyphKey('C', 0xFFFFFE, 0, lf), FontBufferMgr::GlyphKey('A', 0xFFFFFF, 0, lf));
    ImageSect* c = cache.LoadChar(Ch("C").bytes, &lf, -1, 0xFFFFFE, 1.0f, 0);
    ImageSect* a = cache.LoadChar(Ch("A").bytes, &lf, -1, 0xFFFFFF, 1.0f, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, c);
    expectColoured(a, cache.currentSlot(), 0xFFFFFF, -1);
    EXPECT_EQ(cache.LoadChar(Ch("C").bytes, &lf, -1, 0xFFFFFE, 1.0f, 0), c);
    EXPECT_EQ(cache.glyphCount(), 2u);
}

TEST(FontBufferMgr, AFontGdiCannotMakeGivesNoGlyphAndOneTrace)
{
    ixmalloc* heap = ixmalloc::getInstance();
    const size_t before = heap->liveBlocks();
    {
        FontBufferMgr cache;
        LOGFONTA huge = mono(30000); // its DIB section is refused
        huge.lfWidth = 0;
        // The trace service's own text, wherever the environment sends the
        // lines (standard error under ctest, standard output without it).
        ixprobe* probe = ixprobe::getInstance();
        probe->clearPrintText();
        testing::internal::CaptureStderr();
        EXPECT_EQ(cache.LoadChar(Ch("a").bytes, &huge, -1, 0xFFFFFF, 1.0f, 3), nullptr);
        EXPECT_EQ(cache.LoadChar(Ch("b").bytes, &huge, -1, 0xFFFFFF, 1.0f, 3), nullptr);
        testing::internal::GetCapturedStderr();
        const std::string err = probe->getPrintText();
        const std::string line = "FontBufferMgr: font [DejaVu Sans Mono] height 30000";
        const size_t at = err.find(line);
        EXPECT_NE(at, std::string::npos) << err;
        EXPECT_EQ(err.find(line, at + 1), std::string::npos) << err;
        EXPECT_EQ(cache.fonts().size(), 1u);
        EXPECT_EQ(cache.glyphCount(), 0u);
        // a font that works still does
        const LOGFONTA lf = mono();
        EXPECT_NE(cache.LoadChar(Ch("a").bytes, &lf, -1, 0xFFFFFF, 1.0f, 0), nullptr);
    }
    // the glyphs went back with the cache
    EXPECT_EQ(heap->liveBlocks(), before);
}
