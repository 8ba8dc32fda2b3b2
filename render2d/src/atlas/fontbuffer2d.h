#pragma once
// The glyph cache: every character of a font, colour and outline is drawn
// once by GDI into a 32-bit image and kept while the cache lives. Each atlas
// owns one.
#include <cstdint>
#include <map>
#include <vector>

#include "imagesect.h"
#include "wingdi.h"
#include "winglyphcanvas.h"

// One font's GDI objects: a glyph canvas two half cells wide and one cell
// high that every character of the font is drawn into.
struct FontSlot : platform_win::GlyphCanvas
{
    // False when GDI refuses the font or the DIB section; the slot is then
    // unusable (bits stay null).
    bool Create(const LOGFONTA& font);
    // Draws the character (one byte, or lead and trail byte) white on black
    // at (1, 1) into the cleared DIB; answers its bits, the cell size and 32.
    uint32_t* DrawChar(const char* ch, int* width, int* height, int* bitsPerPixel);
    bool usable() const { return bits != nullptr; }

    int cellHeight = 0;
    uint32_t halfCellWidth = 0;
};

// The identity of one font. Fonts that differ only in colour share a slot.
struct FontEntry
{
    FontSlot* slot;
    int32_t width;
    int32_t height;
    int32_t weight;
    int32_t italic;
    int32_t underline;
    int32_t border;
    int32_t escapement;
    int32_t scaleCode; // scale x 100, truncated
    int32_t colour;    // recorded, not compared
    char face[32];

    bool sameFont(const FontEntry& other) const;
};

class FontBufferMgr
{
public:
    FontBufferMgr() = default;
    // Releases every glyph and deletes every slot with its GDI objects.
    ~FontBufferMgr();
    FontBufferMgr(const FontBufferMgr&) = delete;
    FontBufferMgr& operator=(const FontBufferMgr&) = delete;

    // The glyph of a character: four bytes (one character byte, or lead and
    // trail byte, then zeros), a font description laid out as a LOGFONTA, a
    // border colour (negative: none), the colour 0x00RRGGBB, a scale and the
    // font's index in the font table. Null without a character, or when GDI
    // cannot make the font or the glyph. The cache keeps the glyph.
    ImageSect* LoadChar(const char* ch, const LOGFONTA* font, int border, uint32_t colour, float scale,
                        int fontIndex);
    // Makes the font of this identity current, creating its slot on first use.
    void SetFont(const char* face, int width, int height, int weight, int italic, int underline, int border,
                 uint32_t colour, int escapement, float scale);

    // The glyph key: a hash of character, colour, font index and the font's
    // height, width and weight. Different glyphs can share one.
    static int64_t GlyphKey(uint32_t ch, uint32_t colour, int fontIndex, const LOGFONTA& font);
    // The width a glyph's font is made with for a font of these sizes: 0
    // (the face's own proportions) for the nominal half of the height.
    static int GlyphWidth(int width, int height);

    FontSlot* currentSlot() const { return m_current; }
    const std::vector<FontEntry>& fonts() const { return m_fonts; }
    size_t glyphCount() const;

private:
    // Everything that makes a glyph what it is; the key only narrows the
    // search.
    struct GlyphId
    {
        uint32_t ch;
        uint32_t colour;
        int32_t border;
        int32_t fontIndex;
        int32_t scaleCode;
        int32_t height, width, weight, italic, underline, escapement;
        char face[32];
        bool operator==(const GlyphId&) const = default;
    };
    struct Cached
    {
        GlyphId id;
        ImageSect* glyph;
    };

    FontSlot* m_current = nullptr;
    std::map<int64_t, std::vector<Cached>> m_glyphs;
    std::vector<FontEntry> m_fonts;
};
