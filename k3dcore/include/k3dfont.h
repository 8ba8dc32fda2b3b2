#pragma once
// The engine's fonts: each character is rasterised once, on first use, into
// one cell of the font's glyph texture, and the text renderers draw a quad
// per character from that cell. The font also measures text.
//
// One implementation, K3_FontT, serves both character types:
// qfx_singlebyte::K3_FontX (GBK text in char: a lead byte 0x81-0xFE and the
// byte after it are one character, cached under lead x 256 + trail) and
// qfx_unicode::K3_FontX (UTF-16 in char16_t: every unit is a character,
// cached under its value). A lead byte that ends the text (the NUL or the
// given end follows it) is a character of its own, so no byte past the
// text is read.
//
// Cells: a cell is 2 x half cell width by cell height pixels, with 2 pixels
// between neighbours so that filtering never samples one. A glyph's texel
// holds its coverage in alpha (red, green and blue 0); the uncovered
// texels around it carry 0x00FF0000, an outline ring the fixed-function
// text states never show. Its ink starts one pixel right of and below the
// cell's top-left texel; the advance (the glyph's width + 2) covers ink and
// ring, and the renderers map (x, y) to (x + advance, y + cell height).
// Characters up to 0x20 (spaces and controls) advance by the space width
// over a cleared cell.
//
// Device resources: the font is a member of its device's resource chain.
// Its managed glyph texture, and with it every cached glyph, survives a
// device reset; DeleteObjects drops both, and the next RestoreObjects
// starts from an empty cache and a cleared texture.
//
// Rendering thread only.
#include <cstdint>
#include <type_traits>

#include "k3dfontcatch.h"
#include "k3dinterface.h"
#include "k3dtexture.h"
#include "wingdi.h"
#include "winglyphcanvas.h"

namespace k3d
{
// The id both leaf classes answer.
inline constexpr uint64_t IID_Font = qfxMakeId(0x4BC15D8D, 0x3FC70AAB);

// InitObjects flags.
inline constexpr uint32_t K3FONT_PASSWORD = 0x80; // every character drawn and measured as "*"

template <class T> class K3DCORE_API K3_FontT : public ResChain
{
public:
    using XCHAR = T;
    using LOGFONTX = std::conditional_t<std::is_same_v<T, char>, LOGFONTA, LOGFONTW>;

    // Joins the device's resource chain and makes the glyph texture object
    // (no Direct3D texture yet). Tab stop 4.
    explicit K3_FontT(_Device* device, VIUnknown* outer = nullptr);
    // FinalCleanup, then the cache and the texture go.
    ~K3_FontT() override;

    // Makes the GDI font and its canvas, the metrics, the cache grid and the
    // texture size for about glyphCount glyphs, then RestoreObjects; its
    // result. 0 with a level-1 trace when GDI refuses the font or fewer
    // than 2 x 2 cells fit the largest texture (the font then draws
    // nothing). Called again, it first drops the GDI objects, the texture
    // and the glyphs of the font made before (the font stays in the chain).
    int InitObjects(const LOGFONTX* font, uint32_t flags, int glyphCount);

    // With the Direct3D texture there: 1, everything kept. Otherwise makes
    // it (managed A8R8G8B8, one level) and clears it, with an empty cache;
    // 0 when it cannot be made or locked.
    int RestoreObjects() override;
    // The texture's own: a managed texture and the glyphs stay. 1.
    int InvalidateObjects() override;
    // Drops the Direct3D texture and every cached glyph. 1.
    int DeleteObjects() override;
    // Leaves the chain, DeleteObjects, and the GDI objects go. 1.
    int FinalCleanup() override;

    // For the renderers: makes sure the character at text is in a cell of
    // the texture and answers the cell (null when the font has none) and
    // the position after the character. end, when not null, is where the
    // text ends (a NUL ends it too). A cell whose texture lock fails is
    // freed again, so that the next use draws the glyph anew; its advance
    // still lays the character out.
    const T* LoadChar(const T* text, K3FontCatchStruct*& cell, const T* end = nullptr);
    // Whether loading the character at text would first evict cached
    // glyphs (whose cells a caller may still be about to draw from).
    bool WouldEvict(const T* text, const T* end = nullptr) const;
    // Width (the space width up to 0x20, else the glyph's own, without the
    // 2 pixels of the advance) and height (the cell height) of the
    // character at text; the position after it.
    const T* GetCharWidthA(const T* text, SIZE* size, const T* end = nullptr) const;

    // Stores the tab stop (in characters) and measures the space and the
    // tab width again; the tab stop.
    int set_Tabstop(int tabStop);
    // The text's size: the widest of its "\n"-separated lines by the lines
    // x cell height. It ends at length characters (negative: at the NUL)
    // or at a NUL. GetTextFixExtent counts the average character width a
    // character, twice that for a double-byte character (GBK) or a unit of
    // 0x80 or above (UTF-16), and tab stop x average width for a tab. 1; 0
    // without size.
    int GetTextExtent(const T* text, int length, SIZE* size) const;
    int GetTextFixExtent(const T* text, int length, SIZE* size) const;

    int get_CellHeight() const { return m_nCellHeight; }
    int get_HalfCellWidth() const { return m_nHalfCellWidth; }
    int get_AveCharWidth() const { return m_nAveCharWidth; }
    int get_Ascent() const { return m_nAscent; }
    uint32_t get_Flags() const { return m_dwFlags; }
    int get_Tabstop() const { return m_nTabstop; }
    int get_SpaceWidth() const { return m_nSpaceWidth; }
    int get_TabWidth() const { return m_nTabWidth; }
    unsigned get_TexWidth() const { return m_nTexWidth; }
    unsigned get_TexHeight() const { return m_nTexHeight; }
    _Texture* GetTexture() const { return m_pTexture.get(); }
    const K3FontCatch& GetFontCatch() const { return m_Catch; }

protected:
    // The character at text: its cache code and the position after it.
    const T* Step(const T* text, const T* end, uint32_t* code) const;
    // The character at text as the font shows it: its code, the characters
    // GDI draws for it ("*" in password mode) and the position after it.
    const T* Show(const T* text, const T* end, uint32_t* code, const T** chars, int* count) const;
    // The GDI width of the characters.
    int GlyphWidth(const T* chars, int count) const;
    // Draws the glyph into the cell's rectangle; false when the texture
    // cannot be locked.
    bool Rasterise(const T* chars, int count, uint32_t code, K3FontCatchStruct* cell);
    void MeasureTabs();

    int m_nCellHeight = 0;
    int m_nHalfCellWidth = 0;
    int m_nAveCharWidth = 0;
    int m_nAscent = 0;
    uint32_t m_dwFlags = 0;
    uint32_t m_dwLockFlags = 0;
    REF<_Texture> m_pTexture;
    unsigned m_nTexWidth = 0;
    unsigned m_nTexHeight = 0;
    platform_win::GlyphCanvas m_Canvas;
    K3FontCatch m_Catch;
    int m_nTabstop = 4;
    int m_nSpaceWidth = 0;
    int m_nTabWidth = 0;
};

extern template class K3_FontT<char>;
extern template class K3_FontT<char16_t>;
} // namespace k3d

namespace qfx_singlebyte
{
using K3_FontX = k3d::K3_FontT<char>;
}
namespace qfx_unicode
{
using K3_FontX = k3d::K3_FontT<char16_t>;
}

namespace k3d
{
// The fonts callers create: counted (a new one holds one reference, with
// an outer object its counts go there).
class K3DCORE_API _FontA : public qfx_singlebyte::K3_FontX
{
public:
    explicit _FontA(_Device* device, VIUnknown* outer = nullptr);
    ~_FontA() override;
    // The null id and IID_Font answer the font itself.
    int QueryInterface(uint64_t iid, void** out) override;
};

class K3DCORE_API _FontW : public qfx_unicode::K3_FontX
{
public:
    explicit _FontW(_Device* device, VIUnknown* outer = nullptr);
    ~_FontW() override;
    int QueryInterface(uint64_t iid, void** out) override;
};

// A new font of the device, not usable until InitObjects; empty when
// memory cannot be had.
K3DCORE_API REF<_FontA> _HlpCreateFontA(_Device* device);
K3DCORE_API REF<_FontW> _HlpCreateFontW(_Device* device);
} // namespace k3d
