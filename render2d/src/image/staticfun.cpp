// Pixel surfaces.
#include "staticfun.h"

#include <cstddef>

// Funnels reads and writes through one bounds-checked address lookup, on which the two glyph
// writers build their own setpixel.
uint32_t* drawimg32::pixel(int x, int y)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return nullptr;
    // Pitch counts pixels, not bytes, and the ptrdiff_t product avoids int overflow.
    return m_pixels + ptrdiff_t(y) * m_pitch + x;
}

uint32_t drawimg32::getpixel(int x, int y)
{
    const uint32_t* p = pixel(x, y);
    return p ? *p : 0;
}

int drawimg32::setpixel(int x, int y, uint32_t v)
{
    uint32_t* p = pixel(x, y);
    if (!p)
        return 0;
    *p = v;
    return 1;
}

int drawword::setpixel(int x, int y, uint32_t v)
{
    // Zero coverage leaves the destination untouched.
    if (v == 0)
        return 0;
    // The alpha comes from m_source at the same place; v only decides whether to write.
    return drawimg32::setpixel(x, y, (m_source->getpixel(x, y) & 0xFF) << 24 | m_colour);
}

int drawwordborder::setpixel(int x, int y, uint32_t v)
{
    if (v == 0)
        return 0;
    const uint32_t c = m_colour | 0xFF000000u;
    // Neighbours outside the surface are dropped by the base setpixel.
    drawimg32::setpixel(x, y - 1, c);
    drawimg32::setpixel(x, y + 1, c);
    drawimg32::setpixel(x, y, c);
    drawimg32::setpixel(x - 1, y, c);
    drawimg32::setpixel(x + 1, y, c);
    return 1;
}

void blitimg(drawimg* dest, drawimg* source)
{
    const int h = dest->height();
    const int w = dest->width();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            dest->setpixel(x, y, source->getpixel(x, y));
}
