// The glyph cache.
#include "fontbuffer2d.h"

#include <cstdlib>
#include <cstring>

#include "codepage.h"
#include "ixmalloc.h"
#include "ixprobe.h"
#include "staticfun.h"
#include "winerror.h"

namespace
{
constexpr char kSource[] = "fontBuffer2d";
constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

// The cast drops everything below a hundredth, so scales such as 1.001 and 1.004 get one code and
// share fonts and glyphs.
int32_t scaleCode(float scale)
{
    // In float, as the scale arrives: 1.01 gives 101, 1.004 gives 100.
    return int32_t(scale * 100.0f);
}

void copyFace(char (&to)[32], const char* from)
{
    // The whole array is cleared because sameFont compares all 32 bytes; at most 31 are then
    // copied, which keeps the final NUL.
    std::memset(to, 0, sizeof to);
    if (from)
        std::memcpy(to, from, strnlen(from, sizeof to - 1));
}
} // namespace

bool FontSlot::Create(const LOGFONTA& lf)
{
    if (!Open(lf))
        return false;
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SIZE size{};
    GetTextExtentPoint32A(dc, kAlphabet, 62, &size);
    cellHeight = std::abs(tm.tmHeight + 2);
    // Half a cell is the larger of two estimates, one from the widest character and one from the
    // alphabet's average. With tmMaxCharWidth 32 and a text width of 496, a is 16 + 2 = 18, b is 8
    // + 2 = 10, and the cell becomes 36 pixels wide.
    const uint32_t a = uint32_t((tm.tmMaxCharWidth + 1) / 2 + 2);
    const uint32_t b = (uint32_t(size.cx) + 2) / 62 + 2;
    halfCellWidth = a > b ? a : b;
    return SetCell(int(2 * halfCellWidth), cellHeight);
}

uint32_t* FontSlot::DrawChar(const char* ch, int* width, int* height, int* bitsPerPixel)
{
    const int n = codepage::IsDBCSLeadByte(static_cast<unsigned char>(ch[0])) ? 2 : 1;
    // The slot has one cell for all its characters, so the previous one must go first; LoadChar
    // copies the result out before the slot draws again.
    Clear();
    TextOutA(dc, 1, 1, ch, n);
    *width = int(2 * halfCellWidth);
    *height = cellHeight;
    *bitsPerPixel = 32;
    return bits;
}

int FontBufferMgr::GlyphWidth(int width, int height)
{
    // Half the height is the nominal width every font gets unless told
    // otherwise: the face then keeps its own proportions (the default face
    // is half-width anyway), where stretching it to that width would
    // distort a face whose average letter is narrower or wider.
    return width == height / 2 ? 0 : width;
}

// The colour is left out on purpose of the comparison: one slot serves every text colour, which
// LoadChar applies when it copies the cell.
bool FontEntry::sameFont(const FontEntry& o) const
{
    return std::memcmp(face, o.face, sizeof face) == 0 && height == o.height && width == o.width &&
           weight == o.weight && border == o.border && italic == o.italic && underline == o.underline &&
           escapement == o.escapement && scaleCode == o.scaleCode;
}

FontBufferMgr::~FontBufferMgr()
{
    for (auto& [key, list] : m_glyphs)
        for (Cached& c : list)
            c.glyph->Release();
    // SetFont gives each entry a slot of its own, unusable ones included, so each is deleted once;
    // m_current merely points at one of them.
    for (FontEntry& e : m_fonts)
        delete e.slot;
}

size_t FontBufferMgr::glyphCount() const
{
    size_t n = 0;
    for (const auto& [key, list] : m_glyphs)
        n += list.size();
    return n;
}

// A hash, not an identity. For ch 0x41, colour 0, font index 1, height 16, width 8 and weight 400,
// high is 0x100, low is 0x41 and s is 160 + 400 + 40000 = 0x9E70, giving 0x10000009EB1.
int64_t FontBufferMgr::GlyphKey(uint32_t ch, uint32_t colour, int fontIndex, const LOGFONTA& font)
{
    const uint64_t p = (uint64_t(uint32_t(fontIndex)) * 65536u + colour) * 16777216u;
    const uint32_t low = (ch + colour) | uint32_t(p);
    const uint32_t high = uint32_t(p >> 32);
    const int32_t weight = font.lfWeight;
    // Negating as unsigned keeps the smallest 32-bit weight well defined.
    const uint32_t absWeight = weight < 0 ? 0u - uint32_t(weight) : uint32_t(weight);
    const uint32_t s =
        colour + 10u * uint32_t(font.lfHeight) + 50u * uint32_t(font.lfWidth) + 100u * absWeight;
    return int64_t(((uint64_t(high) << 32) | low) + s);
}

void FontBufferMgr::SetFont(const char* face, int width, int height, int weight, int italic, int underline,
                            int border, uint32_t colour, int escapement, float scale)
{
    FontEntry wanted{};
    wanted.width = width;
    wanted.height = height;
    wanted.weight = weight;
    wanted.italic = italic;
    wanted.underline = underline;
    wanted.border = border;
    wanted.escapement = escapement;
    wanted.scaleCode = scaleCode(scale);
    wanted.colour = int32_t(colour);
    copyFace(wanted.face, face);
    for (FontEntry& e : m_fonts)
        if (e.sameFont(wanted))
        {
            m_current = e.slot;
            return;
        }

    LOGFONTA lf{};
    lf.lfHeight = height;
    // Only the LOGFONT gets the adjusted width; the entry keeps the requested one, so the same
    // request finds it again.
    lf.lfWidth = GlyphWidth(width, height);
    lf.lfEscapement = escapement;
    lf.lfWeight = weight;
    lf.lfItalic = BYTE(italic);
    lf.lfUnderline = BYTE(underline);
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = PROOF_QUALITY;
    lf.lfPitchAndFamily = FIXED_PITCH;
    std::memcpy(lf.lfFaceName, wanted.face, sizeof lf.lfFaceName);
    auto* slot = new FontSlot;
    if (!slot->Create(lf))
    {
        // Kept, unusable, so the font is reported once and not tried again.
        ixprobe::getInstance()->trace(
            "FontBufferMgr: font [%s] height %d weight %d cannot be made (error %u)", wanted.face, height,
            weight, unsigned(GetLastError()));
    }
    wanted.slot = slot;
    m_fonts.push_back(wanted);
    m_current = slot;
}

ImageSect* FontBufferMgr::LoadChar(const char* ch, const LOGFONTA* font, int border, uint32_t colour,
                                   float scale, int fontIndex)
{
    if (!ch || !font)
        return nullptr;
    uint32_t c;
    // Four bytes are read whatever the character's length: ch must have that many readable, and
    // those behind the character count in the key and id.
    std::memcpy(&c, ch, 4);
    const int64_t key = GlyphKey(c, colour, fontIndex, *font);

    GlyphId id{};
    id.ch = c;
    id.colour = colour;
    id.border = border;
    id.fontIndex = fontIndex;
    id.scaleCode = scaleCode(scale);
    id.height = font->lfHeight;
    id.width = font->lfWidth;
    id.weight = font->lfWeight;
    id.italic = font->lfItalic;
    id.underline = font->lfUnderline;
    id.escapement = font->lfEscapement;
    copyFace(id.face, font->lfFaceName);
    // Different glyphs can share a key, so the full id decides within its list.
    auto found = m_glyphs.find(key);
    if (found != m_glyphs.end())
        for (Cached& cached : found->second)
            if (cached.id == id)
                return cached.glyph;

    // Reached on a miss only, so a cache hit leaves m_current as it was.
    SetFont(id.face, font->lfWidth, font->lfHeight, font->lfWeight, font->lfItalic, font->lfUnderline, border,
            colour, font->lfEscapement, scale);
    FontSlot* slot = m_current;
    if (!slot || !slot->usable())
        return nullptr;

    ImageSect* glyph = ImageSect::create();
    if (!glyph)
        return nullptr;
    int w = 0, h = 0, bpp = 0;
    uint32_t* cell = slot->DrawChar(ch, &w, &h, &bpp);
    glyph->width = w;
    glyph->height = h;
    glyph->bitsPerPixel = bpp;
    const size_t bytes = size_t(w) * size_t(h) * 4;
    glyph->pixels = static_cast<uint32_t*>(
        ixmalloc::getInstance()->allocate(bytes, 0, kSource, __LINE__, "FontBufferMgr::LoadChar"));
    if (!glyph->pixels)
    {
        ixprobe::getInstance()->trace("FontBufferMgr: no memory for a glyph of font [%s] (%d x %d)", id.face,
                                      w, h);
        glyph->Release();
        return nullptr;
    }
    std::memset(glyph->pixels, 0, bytes);

    drawimg32 source(cell, w, h, w);
    // The sign decides: -1 draws no outline, 0 still draws one. The outline goes first so that the
    // word lands on top of it.
    if (border >= 0)
    {
        drawwordborder outline(glyph->pixels, w, h, w, uint32_t(border), &source);
        blitimg(&outline, &source);
    }
    drawword word(glyph->pixels, w, h, w, colour & 0x00FFFFFFu, &source);
    blitimg(&word, &source);

    // Stored only once complete, so a failed attempt leaves nothing behind and the next call tries
    // again. The caller gets the cache's pointer with no reference added here.
    m_glyphs[key].push_back(Cached{id, glyph});
    return glyph;
}
