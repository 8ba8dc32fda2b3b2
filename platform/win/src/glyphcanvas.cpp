// The memory context glyph caches draw their glyphs in.
#include "winglyphcanvas.h"

#include <cstring>

namespace platform_win
{
// Keeps a memory device context with a font selected into it and, once a cell size is set, a
// 32-bit bitmap whose pixels are reached directly through bits. Both Open overloads start from
// Close and leave the setup to Prepare. SetCell needs an open context, and Clear does nothing
// before a SetCell has succeeded.
GlyphCanvas::~GlyphCanvas()
{
    Close();
}

void GlyphCanvas::Close()
{
    // The context goes first, because GDI does not delete a font or bitmap that is still selected
    // into one.
    if (dc)
        DeleteDC(dc);
    if (font)
        DeleteObject(font);
    if (dib)
        DeleteObject(dib);
    dc = nullptr;
    font = nullptr;
    dib = nullptr;
    bits = nullptr;
    width = height = 0;
}

bool GlyphCanvas::Open(const LOGFONTA& lf)
{
    Close();
    dc = CreateCompatibleDC(nullptr);
    font = dc ? CreateFontIndirectA(&lf) : nullptr;
    return Prepare();
}

bool GlyphCanvas::Open(const LOGFONTW& lf)
{
    Close();
    dc = CreateCompatibleDC(nullptr);
    font = dc ? CreateFontIndirectW(&lf) : nullptr;
    return Prepare();
}

bool GlyphCanvas::Prepare()
{
    if (!dc || !font)
        return false;
    SelectObject(dc, font);
    SetTextColor(dc, 0xFFFFFF);
    SetBkColor(dc, 0);
    SetBkMode(dc, OPAQUE);
    SetMapMode(dc, MM_TEXT);
    return true;
}

bool GlyphCanvas::SetCell(int w, int h)
{
    if (!dc)
        return false;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    // A negative height makes the rows run top-down, so bits starts at the top row.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* address = nullptr;
    HBITMAP made = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &address, nullptr, 0);
    if (!made || !address)
    {
        if (made)
            DeleteObject(made);
        return false;
    }
    // Selecting the new bitmap pushes the old one out of the context, which is what allows it to
    // be deleted next.
    SelectObject(dc, made);
    if (dib)
        DeleteObject(dib);
    dib = made;
    bits = static_cast<uint32_t*>(address);
    width = w;
    height = h;
    return true;
}

void GlyphCanvas::Clear()
{
    if (bits)
        std::memset(bits, 0, size_t(width) * size_t(height) * 4);
}
} // namespace platform_win
