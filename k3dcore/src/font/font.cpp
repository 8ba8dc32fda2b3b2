// The engine font, written once for both character types: set-up and
// sizing, rasterising glyphs into their cells, measuring, and the device
// resource notifications; then the two counted leaf classes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "codepage.h"
#include "k3ddevice.h"
#include "k3dfont.h"
#include "qfxtrace.h"

namespace k3d
{
namespace
{
// The GDI calls of each character type.
BOOL TextMetrics(HDC dc, TEXTMETRICA* tm)
{
    return GetTextMetricsA(dc, tm);
}
BOOL TextMetrics(HDC dc, TEXTMETRICW* tm)
{
    return GetTextMetricsW(dc, tm);
}
BOOL TextExtent(HDC dc, const char* text, int length, SIZE* size)
{
    return GetTextExtentPoint32A(dc, text, length, size);
}
BOOL TextExtent(HDC dc, const char16_t* text, int length, SIZE* size)
{
    return GetTextExtentPoint32W(dc, text, length, size);
}
BOOL DrawText(HDC dc, int x, int y, const char* text, int length)
{
    return TextOutA(dc, x, y, text, length);
}
BOOL DrawText(HDC dc, int x, int y, const char16_t* text, int length)
{
    return TextOutW(dc, x, y, text, length);
}
// With no tab positions given, GDI puts a tab stop at every eight average character widths. The
// width is in the low word of the result and the height in the high word.
DWORD TabbedExtent(HDC dc, const char* text, int length)
{
    return GetTabbedTextExtentA(dc, text, length, 0, nullptr);
}
DWORD TabbedExtent(HDC dc, const char16_t* text, int length)
{
    return GetTabbedTextExtentW(dc, text, length, 0, nullptr);
}

// What each character type measures the widest glyph with (two letters and
// one double-width character), and its own texts.
template <class T> struct FontText;
template <> struct FontText<char>
{
    using TEXTMETRIC = TEXTMETRICA;
    static constexpr const char* kWide = "WW国";
    // Counted in units of the character type: two letters and the two bytes of a double-byte
    // character. The UTF-16 version needs 2 + 1 = 3.
    static constexpr int kWideLength = 4;
    static constexpr const char* kStar = "*";
    static constexpr const char* kSpace = " ";
    static constexpr const char* kTab = "\t";
    static std::string Face(const LOGFONTA& lf)
    {
        // A face name may fill the whole array without a closing NUL, so the search for its end is
        // bounded.
        return std::string(lf.lfFaceName, strnlen(lf.lfFaceName, LF_FACESIZE));
    }
};
template <> struct FontText<char16_t>
{
    using TEXTMETRIC = TEXTMETRICW;
    static constexpr const char16_t* kWide = u"WW弊";
    static constexpr int kWideLength = 3;
    static constexpr const char16_t* kStar = u"*";
    static constexpr const char16_t* kSpace = u" ";
    static constexpr const char16_t* kTab = u"\t";
    static std::string Face(const LOGFONTW& lf)
    {
        size_t n = 0;
        while (n < LF_FACESIZE && lf.lfFaceName[n])
            ++n;
        // The trace prints the face through a narrow %s, so the name is converted to bytes first.
        return codepage::Utf16ToGbk(std::u16string_view(lf.lfFaceName, n));
    }
};

// The size of a text of "\n"-separated lines: the widest line by the
// lines x cell height. The text ends at length characters (negative: at the
// NUL) or at a NUL; width(p, end, &next) gives the width of the character
// at p and the position after it.
template <class T, class Width>
int MeasureLines(const T* text, int length, int cellHeight, SIZE* size, Width width)
{
    if (!size)
        return 0;
    // A null end means that the text runs to its NUL. A null text skips the loop and measures like
    // an empty one.
    const T* end = text && length >= 0 ? text + length : nullptr;
    // Counting starts at one line, so an empty text is 0 wide and one cell high. With characters 8
    // wide and cells 18 high, "ab\nc" gives 16 x 36.
    int lines = 1, line = 0, widest = 0;
    for (const T* p = text; p && (!end || p < end) && *p;)
    {
        if (*p == '\n')
        {
            widest = std::max(widest, line);
            line = 0;
            ++lines;
            ++p;
            continue;
        }
        // The callback moves p on, and it must move by at least one unit or the loop would not
        // end.
        line += width(p, end, &p);
    }
    *size = SIZE{std::max(widest, line), lines * cellHeight};
    return 1;
}

// The smallest power of two not below n (1 for 0).
uint64_t PowerOfTwo(uint64_t n)
{
    // 300 gives 512, and 512 stays 512. n must not exceed 2 to the 63rd, or the shift would reach
    // 0 and the loop would go on for ever.
    uint64_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}
} // namespace

// Makes just the texture object here. Its Direct3D texture needs the sizes from InitObjects and is
// created in RestoreObjects.
template <class T>
K3_FontT<T>::K3_FontT(_Device* device, VIUnknown* outer)
    : ResChain(device, outer), m_pTexture(new _Texture(device))
{
}

template <class T> K3_FontT<T>::~K3_FontT()
{
    // The derived part is already gone when this runs, so the call names this class's own version.
    K3_FontT::FinalCleanup();
}

// ---- set-up ----

template <class T> int K3_FontT<T>::InitObjects(const LOGFONTX* font, uint32_t flags, int glyphCount)
{
    // An open canvas means that the font was set up before. Its texture, glyphs and GDI objects
    // have to go before new ones are made.
    if (m_Canvas.dc)
    {
        DeleteObjects();
        m_Canvas.Close();
    }
    // All measures are cleared first, so that an early return leaves none of the previous font's
    // numbers behind.
    m_Catch.InitObjects(0, 0.0f, 0.0f);
    m_nTexWidth = m_nTexHeight = 0;
    m_nCellHeight = m_nHalfCellWidth = m_nAveCharWidth = m_nAscent = 0;
    m_nSpaceWidth = m_nTabWidth = 0;
    m_dwFlags = flags;
    const std::string face = font ? FontText<T>::Face(*font) : std::string();
    if (!font || !m_Canvas.Open(*font))
    {
        m_Canvas.Close();
        _qfxLevelTraceA(1, "K3_FontX: GDI cannot make the font [%s]\n", face.c_str());
        return 0;
    }
    HDC dc = m_Canvas.dc;
    typename FontText<T>::TEXTMETRIC tm{};
    TextMetrics(dc, &tm);
    // The two extra rows leave one above and one below the glyph for the ring that Rasterise
    // draws. A text height of 16 gives a cell of 18.
    m_nCellHeight = std::abs(tm.tmHeight + 2);
    // Half of the widest glyph, rounded up, plus a margin: a width of 15 gives 8 + 2 = 10 and so a
    // cell 20 wide.
    m_nHalfCellWidth = (tm.tmMaxCharWidth + 1) / 2 + 2;
    // The widest glyph may be a double-width one wider than twice the
    // widest single-byte letter.
    SIZE wide{};
    TextExtent(dc, FontText<T>::kWide, FontText<T>::kWideLength, &wide);
    // The sample is four half cells wide, two letters and one double-width character. An extent of
    // 34 gives 36 / 4 + 2 = 11, which replaces a smaller estimate.
    m_nHalfCellWidth = std::max<int>(m_nHalfCellWidth, (wide.cx + 2) / 4 + 2);
    m_nAveCharWidth = tm.tmAveCharWidth;
    m_nAscent = tm.tmAscent;
    if (!m_Canvas.SetCell(2 * m_nHalfCellWidth, m_nCellHeight))
    {
        m_Canvas.Close();
        _qfxLevelTraceA(1, "K3_FontX: GDI cannot make a %d x %d cell for the font [%s]\n",
                        2 * m_nHalfCellWidth, m_nCellHeight, face.c_str());
        return 0;
    }

    // About glyphCount glyphs: n x n of the widest single-byte glyph. A
    // device not built yet knows no limit.
    const uint64_t n = uint64_t(std::sqrt(double(std::max(glyphCount, 0))));
    // For 256 glyphs n is 16. A widest glyph of 14 needs (14 + 2) * 16 = 256 texels across, and a
    // cell height of 18 needs (18 + 2) * 16 = 320, which goes up to 512.
    uint64_t width = PowerOfTwo(uint64_t(std::max<LONG>(tm.tmMaxCharWidth + 2, 0)) * n);
    uint64_t height = PowerOfTwo(uint64_t(m_nCellHeight + 2) * n);
    if (const DWORD most = GetDevice() ? GetDevice()->GetCaps().MaxTextureWidth : 0)
    {
        width = std::min<uint64_t>(width, most);
        height = std::min<uint64_t>(height, most);
    }
    // This is the largest power of two that 32 bits hold. A larger value would lose its upper bits
    // in the cast and could turn into 0.
    m_nTexWidth = unsigned(std::min<uint64_t>(width, 0x80000000u));
    m_nTexHeight = unsigned(std::min<uint64_t>(height, 0x80000000u));
    // Neighbouring cells lie two texels apart. With half cells of 9 and a cell height of 18 both
    // pitches are 20, so a 256 x 512 texture has room for 12 across and 25 down, and the smaller
    // number gives the side of the square grid.
    const int columnPitch = 2 * m_nHalfCellWidth + 2;
    const int rowPitch = m_nCellHeight + 2;
    const int side =
        int(std::min<uint64_t>(m_nTexWidth / unsigned(columnPitch), m_nTexHeight / unsigned(rowPitch)));
    MeasureTabs();
    // The eviction needs two cells at least, and a cache of one would
    // redraw at every character.
    if (side < 2)
    {
        _qfxLevelTraceA(
            1, "K3_FontX: the font [%s] gets %d x %d glyph cells in a %u x %u texture; it draws nothing\n",
            face.c_str(), side, side, m_nTexWidth, m_nTexHeight);
        return 0;
    }
    m_Catch.InitObjects(side, float(rowPitch), float(columnPitch));
    return RestoreObjects();
}

template <class T> void K3_FontT<T>::MeasureTabs()
{
    m_nSpaceWidth = LOWORD(TabbedExtent(m_Canvas.dc, FontText<T>::kSpace, 1));
    // GDI measured a tab of eight average widths, which is scaled to m_nTabstop of them. A
    // measured 56 with a tab stop of 4 gives 28; multiplying first avoids losing the remainder.
    m_nTabWidth = int(LOWORD(TabbedExtent(m_Canvas.dc, FontText<T>::kTab, 1))) * m_nTabstop / 8;
}

template <class T> int K3_FontT<T>::set_Tabstop(int tabStop)
{
    m_nTabstop = tabStop;
    // The tab width depends on the setting, so it has to be measured again at once.
    MeasureTabs();
    return tabStop;
}

// ---- device resources ----

template <class T> int K3_FontT<T>::RestoreObjects()
{
    // With no room for glyphs there is nothing a texture could serve, so none is made.
    if (!m_pTexture || m_Catch.GetCapacity() == 0)
        return 0;
    // A texture that still exists keeps its glyphs, and the cache that points into it stays valid.
    if (m_pTexture->GetD3DTexture())
        return 1;
    if (FAILED(m_pTexture->CreateTexture(m_nTexWidth, m_nTexHeight, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED)))
        return 0;
    m_pTexture->UpdateResSize();
    // A new texture holds no glyph: glyphs kept from before would draw
    // blank.
    m_Catch.DeleteObjects();
    auto* texture = static_cast<IDirect3DTexture9*>(m_pTexture->GetD3DTexture());
    D3DLOCKED_RECT locked{};
    if (!m_Catch.RestoreObjects() || !texture ||
        FAILED(texture->LockRect(0, &locked, nullptr, m_dwLockFlags)))
    {
        // Made again, and cleared, at the next try.
        m_pTexture->DeleteObjects();
        m_Catch.DeleteObjects();
        return 0;
    }
    // The contents of a new texture are undefined, and the gaps between the cells are not written
    // by Rasterise. Clearing by Pitch covers the padding of the rows too.
    for (unsigned y = 0; y < m_nTexHeight; ++y)
        std::memset(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch), 0,
                    size_t(locked.Pitch));
    texture->UnlockRect(0);
    return 1;
}

template <class T> int K3_FontT<T>::InvalidateObjects()
{
    // The glyph cache is left as it is. If the texture has to be made anew, RestoreObjects empties
    // the cache then.
    if (m_pTexture)
        m_pTexture->InvalidateObjects();
    return 1;
}

// Texture and cache go together, because the cells name places in this texture.
template <class T> int K3_FontT<T>::DeleteObjects()
{
    if (m_pTexture)
        m_pTexture->DeleteObjects();
    m_Catch.DeleteObjects();
    return 1;
}

template <class T> int K3_FontT<T>::FinalCleanup()
{
    ResChain::FinalCleanup();
    DeleteObjects();
    m_Canvas.Close();
    return 1;
}

// ---- characters ----

template <class T> const T* K3_FontT<T>::Step(const T* text, const T* end, uint32_t* code) const
{
    // For bytes, a lead byte and its successor form one code: 0xB9 and 0xFA give 0xB9FA and move
    // on by two. UTF-16 goes unit by unit, so a surrogate pair gives two codes. The text must have
    // a unit left to read.
    if constexpr (std::is_same_v<T, char>)
    {
        // Plain char may be signed; without the cast a lead byte would be negative.
        const auto lead = static_cast<unsigned char>(text[0]);
        // A lead byte that ends the text stands alone.
        if (codepage::IsDBCSLeadByte(lead) && (!end || text + 1 < end) && text[1] != 0)
        {
            *code = uint32_t(lead) * 256 + static_cast<unsigned char>(text[1]);
            return text + 2;
        }
        *code = lead;
    }
    else
    {
        (void)end;
        *code = uint16_t(text[0]);
    }
    return text + 1;
}

template <class T> int K3_FontT<T>::GlyphWidth(const T* chars, int count) const
{
    SIZE size{};
    return TextExtent(m_Canvas.dc, chars, count, &size) ? int(size.cx) : 0;
}

template <class T>
const T* K3_FontT<T>::Show(const T* text, const T* end, uint32_t* code, const T** chars, int* count) const
{
    // Tells what to draw for the character at text, under which code it is cached, and where the
    // next one starts. Measuring and loading both come through here, so they agree on the text and
    // on password mode.
    const T* next = Step(text, end, code);
    *chars = text;
    *count = int(next - text);
    // The code is replaced along with the text, so that all hidden characters share one cell of
    // the cache.
    if (m_dwFlags & K3FONT_PASSWORD)
    {
        // One "*" a unit: a double-byte character shows two.
        next = text + 1;
        *chars = FontText<T>::kStar;
        *count = 1;
        *code = '*';
    }
    return next;
}

template <class T> const T* K3_FontT<T>::GetCharWidthA(const T* text, SIZE* size, const T* end) const
{
    // At the end of the text the width is 0 but the height is still a full cell, and the position
    // does not move.
    if (!text || (end && text >= end))
    {
        if (size)
            *size = SIZE{0, m_nCellHeight};
        return text;
    }
    uint32_t code;
    const T* chars;
    int count;
    const T* next = Show(text, end, &code, &chars, &count);
    // Codes up to the space, tabs and other control characters included, count as one space.
    // LoadChar and Rasterise draw the same line at 0x20.
    if (size)
        *size = SIZE{code <= 0x20 ? m_nSpaceWidth : GlyphWidth(chars, count), m_nCellHeight};
    return next;
}

template <class T> bool K3_FontT<T>::WouldEvict(const T* text, const T* end) const
{
    if (!text || (end && text >= end))
        return false;
    uint32_t code;
    const T* chars;
    int count;
    // Goes through Show so that the cache is asked about the very code LoadChar would use,
    // password mode included.
    Show(text, end, &code, &chars, &count);
    return m_Catch.WouldEvict(code);
}

// Returns the position after the character even if there is no picture for it, so a caller can go
// on through the text. At the end of the text the cell is null and the position stays.
template <class T> const T* K3_FontT<T>::LoadChar(const T* text, K3FontCatchStruct*& cell, const T* end)
{
    cell = nullptr;
    if (!text || (end && text >= end))
        return text;
    uint32_t code;
    const T* chars;
    int count;
    const T* next = Show(text, end, &code, &chars, &count);
    // Past this check the cell has just been assigned to the code and still needs its advance and
    // its picture.
    if (!m_Catch.GetChar(code, cell))
        return next;
    // A drawn glyph advances by two more texels than GDI measures, which makes room for the ring
    // on both sides. A space has no ring and takes its plain width.
    cell->fAdvance = code <= 0x20 ? float(m_nSpaceWidth) : float(GlyphWidth(chars, count)) + 2.0f;
    if (!Rasterise(chars, count, code, cell))
    {
        // Left registered, the cell would show whatever it held for good.
        m_Catch.FreeChar(cell);
    }
    return next;
}

template <class T>
bool K3_FontT<T>::Rasterise(const T* chars, int count, uint32_t code, K3FontCatchStruct* cell)
{
    auto* texture = m_pTexture ? static_cast<IDirect3DTexture9*>(m_pTexture->GetD3DTexture()) : nullptr;
    if (!texture || !m_Canvas.bits)
        return false;
    const int width = 2 * m_nHalfCellWidth;
    const int height = m_nCellHeight;
    // Just this cell is locked, so the returned pointer starts at its first texel, and the row and
    // column numbers below count from the cell's corner.
    const RECT rect{LONG(cell->x), LONG(cell->y), LONG(cell->x) + width, LONG(cell->y) + height};
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->LockRect(0, &locked, &rect, m_dwLockFlags)))
        return false;
    auto row = [&](int y) {
        return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + ptrdiff_t(y) * locked.Pitch);
    };
    // There is no ink to draw, but the cell may still hold the glyph that used it before, so it
    // has to be cleared.
    if (code <= 0x20)
    {
        // The whole cell: the space's region and the rest alike.
        for (int y = 0; y < height; ++y)
            std::memset(row(y), 0, size_t(width) * 4);
    }
    else
    {
        // All glyphs are drawn on the same canvas, so the previous one must be wiped first.
        m_Canvas.Clear();
        // Drawn one pixel in from the top and the left, so that the ring has room on those sides.
        DrawText(m_Canvas.dc, 1, 1, chars, count);
        const uint32_t* dib = m_Canvas.bits;
        // The coverage is the DIB's blue byte (white on black).
        auto ink = [&](int x, int y) { return (dib[size_t(y) * size_t(width) + size_t(x)] & 0xFF) != 0; };
        for (int y = 0; y < height; ++y)
        {
            // The coverage goes into the alpha byte and the colour stays 0: a half covered pixel
            // of 0x80 becomes 0x80000000. Writing all texels also removes the cell's former glyph.
            uint32_t* texels = row(y);
            for (int x = 0; x < width; ++x)
                texels[x] = (dib[size_t(y) * size_t(width) + size_t(x)] & 0xFF) << 24;
        }
        // The ring: every uncovered texel beside a covered one, the cell's
        // corners excepted.
        for (int y = 0; y < height; ++y)
        {
            uint32_t* texels = row(y);
            for (int x = 0; x < width; ++x)
            {
                const bool corner = (x == 0 || x == width - 1) && (y == 0 || y == height - 1);
                // Looks at the canvas, not at the texels already written, so a ring texel cannot
                // start a ring of its own.
                if (corner || ink(x, y))
                    continue;
                bool beside = false;
                for (int dy = -1; dy <= 1 && !beside; ++dy)
                    for (int dx = -1; dx <= 1 && !beside; ++dx)
                    {
                        const int nx = x + dx, ny = y + dy;
                        // Leaves out the texel itself and neighbours beyond the cell, which would
                        // index outside the canvas or into another row.
                        beside = (dx || dy) && nx >= 0 && nx < width && ny >= 0 && ny < height && ink(nx, ny);
                    }
                // Alpha stays 0 here and the red byte marks the ring, so glyph and ring remain
                // distinguishable in a single texel.
                if (beside)
                    texels[x] = 0x00FF0000u;
            }
        }
    }
    texture->UnlockRect(0);
    return true;
}

// ---- measuring ----

template <class T> int K3_FontT<T>::GetTextExtent(const T* text, int length, SIZE* size) const
{
    // Measures by the real glyph widths, with password mode applied. A tab counts as one space
    // here, unlike in GetTextFixExtent.
    return MeasureLines(text, length, m_nCellHeight, size,
                        [this](const T* p, const T* end, const T** next)
                        {
                            SIZE one{};
                            *next = GetCharWidthA(p, &one, end);
                            return int(one.cx);
                        });
}

template <class T> int K3_FontT<T>::GetTextFixExtent(const T* text, int length, SIZE* size) const
{
    return MeasureLines(text, length, m_nCellHeight, size,
                        [this](const T* p, const T* end, const T** next)
                        {
                            // A tab adds its full width wherever it stands; it is not aligned to
                            // the next stop.
                            if (*p == '\t')
                            {
                                *next = p + 1;
                                return m_nTabstop * m_nAveCharWidth;
                            }
                            uint32_t code;
                            *next = Step(p, end, &code);
                            // The width is counted in columns of the average character, without
                            // asking GDI. At an average of 8, a letter and a double-byte character
                            // make 8 + 16 = 24. In UTF-16 any unit from 0x80 on counts as double.
                            // Password mode has no effect, since Step is used and not Show.
                            const bool wide = std::is_same_v<T, char> ? *next - p == 2 : code >= 0x80;
                            return wide ? 2 * m_nAveCharWidth : m_nAveCharWidth;
                        });
}

// The member templates are defined in this source, so the two types are instantiated here for the
// rest of the program to link against.
template class K3_FontT<char>;
template class K3_FontT<char16_t>;

// ---- the leaf classes ----

_FontA::_FontA(_Device* device, VIUnknown* outer) : K3_FontT(device, outer) {}
_FontA::~_FontA() = default;

int _FontA::QueryInterface(uint64_t iid, void** out)
{
    // An id of 0 asks for the object itself. Other ids, and a null out, are left to the base
    // class.
    if (out && (iid == 0 || iid == IID_Font))
        return AnswerSelf(out);
    return ResChain::QueryInterface(iid, out);
}

_FontW::_FontW(_Device* device, VIUnknown* outer) : K3_FontT(device, outer) {}
_FontW::~_FontW() = default;

int _FontW::QueryInterface(uint64_t iid, void** out)
{
    if (out && (iid == 0 || iid == IID_Font))
        return AnswerSelf(out);
    return ResChain::QueryInterface(iid, out);
}

REF<_FontA> _HlpCreateFontA(_Device* device)
{
    // Running out of memory, also while the constructor makes its texture object, ends in an empty
    // reference. Callers have to check for that instead of catching an exception.
    try
    {
        return REF<_FontA>(K3_NEW _FontA(device));
    }
    catch (const std::bad_alloc&)
    {
        return REF<_FontA>();
    }
}

REF<_FontW> _HlpCreateFontW(_Device* device)
{
    // The same agreement as for the narrow font: an empty reference stands for a lack of memory.
    try
    {
        return REF<_FontW>(K3_NEW _FontW(device));
    }
    catch (const std::bad_alloc&)
    {
        return REF<_FontW>();
    }
}
} // namespace k3d
