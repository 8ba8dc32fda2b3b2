#pragma once
// The place a glyph cache draws its glyphs one at a time: a memory context
// with the font selected, white text on an opaque black background (so
// every colour byte of a drawn pixel, the blue one included, is the glyph's
// coverage there), MM_TEXT, and a top-down 32-bit DIB section one cell in
// size.
#include <cstdint>

#include "platformwin_api.h"
#include "wingdi.h"

namespace platform_win
{
class PLATFORMWIN_API GlyphCanvas
{
public:
    GlyphCanvas() = default;
    ~GlyphCanvas();
    GlyphCanvas(const GlyphCanvas&) = delete;
    GlyphCanvas& operator=(const GlyphCanvas&) = delete;

    // The context and the font, set up for drawing; false when GDI refuses
    // either (what was made stays, for Close). A canvas open already is
    // closed first.
    bool Open(const LOGFONTA& font);
    bool Open(const LOGFONTW& font);
    // A cell of width x height pixels, all 0, selected into the context in
    // place of the one before; false when GDI refuses it.
    bool SetCell(int width, int height);
    // Every pixel of the cell 0.
    void Clear();
    // The context first, so that the font and the cell are no longer
    // selected when they go.
    void Close();

    HDC dc = nullptr;
    HFONT font = nullptr;
    HBITMAP dib = nullptr;
    uint32_t* bits = nullptr; // top row first, width pixels a row
    int width = 0;
    int height = 0;

private:
    bool Prepare();
};
} // namespace platform_win
