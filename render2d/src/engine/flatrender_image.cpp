// Images by name, caller image objects, tiles, lines and fills.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "flatrender_ok.h"
#include "imagenames.h"
#include "uirenderor.h"
#include "xtraceprint.h"

namespace
{
void copyShader(DrawCommand& c, const char* shader)
{
    std::memset(c.shader, 0, sizeof c.shader);
    if (shader)
        std::memcpy(c.shader, shader, strnlen(shader, sizeof c.shader - 1));
}

// An image drawn at (px, py) lies wholly outside the clip: past its right or
// bottom edge, or (for a known width or height) before its left or top edge.
bool outsideClip(const RECT& clip, int px, int py, int w, int h)
{
    return px > clip.right || py > clip.bottom || (w > 0 && px + w < clip.left) ||
           (h > 0 && py + h < clip.top);
}

// An image command's place on screen and rectangle in the image.
void place(DrawCommand& c, int x, int y, int srcX, int srcY, int srcW, int srcH, int imageId)
{
    c.x = float(x);
    c.y = float(y);
    c.srcX = float(srcX);
    c.srcY = float(srcY);
    c.srcWidth = srcW;
    c.srcHeight = srcH;
    c.imageId = imageId;
}
} // namespace

int flatrender_ok::getImageId(const char* name)
{
    return ImageNameRegistry::Instance().idOf(name);
}

const char* flatrender_ok::getImageName(int id)
{
    return ImageNameRegistry::Instance().nameOf(id);
}

int flatrender_ok::getImageInfoByName(const char* name, int ignored, int mode, ImageInfo* out)
{
    return getImageInfo(getImageId(name), ignored, mode, out);
}

int flatrender_ok::getImageInfo(int id, int, int mode, ImageInfo* out)
{
    ImageSect* image = m_textures->PushFile(id, mode);
    if (!image)
    {
        const char* name = getImageName(id);
        xtraceprint("load er %s\r\n", name ? name : "");
        return 0;
    }
    // The pixel-data word was an address once; an address does not fit in
    // it here, and nobody reads it as one. 1 says the pixels are there.
    const int32_t token = image->pixels ? 1 : 0;
    if (out)
    {
        out->width = image->width;
        out->height = image->height;
        out->frameCount = image->frameCount;
        out->frameDelay = image->frameDelay;
        out->pixelData = token;
        // Only the low byte is the image's; the rest stays as the caller had it.
        reinterpret_cast<uint8_t*>(&out->status)[0] = image->flag;
    }
    return token;
}

void flatrender_ok::drawImage(int id, int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH,
                              const char* shader)
{
    const int px = x + m_originX, py = y + m_originY;
    if (outsideClip(m_clip, px, py, srcW, srcH))
        return;
    DrawCommand c = command(1);
    place(c, px, py, srcX, srcY, srcW, srcH, id);
    c.destWidth = w;
    c.destHeight = h;
    copyShader(c, shader);
    // A shader of its own needs the image in a texture of its own.
    const int mode = shader && std::strlen(shader) > 2 ? 3 : 1;
    m_render.AddImage(c, mode, m_driver);
    ++m_counters.images;
}

void flatrender_ok::drawImageObject(UITexture* object, int x, int y, int w, int h, int srcX, int srcY,
                                    int srcW, int srcH, const char* shader)
{
    const int px = x + m_originX, py = y + m_originY;
    if (px > m_clip.right || py > m_clip.bottom)
        return;
    if (srcW > 0)
    {
        const int e = px + w;
        if (e < m_clip.left && e > 0)
            return;
    }
    if (srcH > 0)
    {
        const int e = py + h;
        if (e < m_clip.top && e > 0)
            return;
    }
    ++m_counters.images;
    if (!object)
        return; // nothing that could be drawn
    DrawCommand c = command(0);
    place(c, px, py, srcX, srcY, srcW, srcH, 0);
    copyShader(c, shader);
    if (object->IsART())
    {
        c.kind = 10;
        c.texture = object;
        c.srcWidth = w == -1 ? object->GetWidth() : w;
        c.srcHeight = h == -1 ? object->GetHeight() : h;
    }
    else if (object->IsPaintSelf())
    {
        c.kind = 11;
        c.texture = object;
    }
    else
        return;
    m_render.AddCommand(c);
}

void flatrender_ok::fillImage(int id, int x, int y, int areaW, int areaH, int offX, int offY, int srcX,
                              int srcY, int tileW, int tileH, int)
{
    const int px = x + m_originX, py = y + m_originY;
    // Also loads the image.
    if (!m_textures->PushFile(id, 5))
        return;
    if (outsideClip(m_clip, px, py, tileW, tileH))
        return;
    ++m_counters.images;
    DrawCommand c = command(5);
    place(c, px + offX, py + offY, srcX, srcY, areaW, areaH, id);
    c.partWidth = tileW;
    c.partHeight = tileH;
    m_render.AddImage(c, 5, m_driver);
}

void flatrender_ok::drawLine(int x1, int y1, int x2, int y2, uint32_t colour)
{
    if (x1 != x2 && y1 != y2)
        return; // only horizontal and vertical lines exist
    ++m_counters.linesAndFills;
    DrawCommand c = command(4);
    c.x = float(std::min(x1, x2) + m_originX);
    c.y = float(std::min(y1, y2) + m_originY);
    // From the first point up to one pixel before the last.
    c.srcWidth = x1 == x2 ? 1 : std::abs(x2 - x1);
    c.srcHeight = y1 == y2 ? 1 : std::abs(y2 - y1);
    c.colour = colour;
    m_render.AddFill(c);
}

void flatrender_ok::drawPolyline(const int* xs, const int* ys, int count, uint32_t colour)
{
    if (!xs || !ys || count < 2)
        return;
    for (int i = 0; i + 1 < count; ++i)
        drawLine(xs[i], ys[i], xs[i + 1], ys[i + 1], colour);
}

void flatrender_ok::drawRect(int x, int y, int w, int h, uint32_t colour)
{
    const int x2 = x + w, y2 = y + h;
    drawLine(x, y, x2, y, colour);
    drawLine(x2, y, x2, y2, colour);
    drawLine(x, y2, x2, y2, colour);
    drawLine(x, y, x, y2, colour);
}

void flatrender_ok::fillRect(int x, int y, int w, int h, uint32_t colour)
{
    ++m_counters.linesAndFills;
    DrawCommand c = command(4);
    c.x = float(x + m_originX);
    c.y = float(y + m_originY);
    c.srcWidth = w;
    c.srcHeight = h;
    c.colour = colour;
    m_render.AddFill(c);
}
