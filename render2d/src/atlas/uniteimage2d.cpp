// The atlas page.
#include "uniteimage2d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "image2d.h"
#include "ixgraphics.h"
#include "ixmalloc.h"
#include "ixprobe.h"
#include "xassert.h"

namespace
{
// Packs images and glyphs into one block of 32-bit pixels on a grid of 16-pixel cells. AddImage
// and PushWord append entries to two lists; the layouts walk them, get cells from xTexMerge, copy
// the pixels into m_store and write the position back into the entry. LayoutImages clears the
// grid, so LayoutWords has to follow it in the same round. When room runs out, a layout reports an
// index from which the Move calls hand entries to another page and the Erase calls drop them here.
// m_changed gates sorting and layout until ClearChanged.
constexpr char kSource[] = "UniteImage2d";

// Rounds up, so a partly covered cell counts whole: 16 pixels need 1 cell, 17 need 2. The 16 has
// to match m_dwUnitGirdSz, which turns cells back into pixels.
int cellsFor(int pixels)
{
    return int(std::ceil(float(pixels) / 16.0f));
}
} // namespace

UNITEIMAGE::~UNITEIMAGE()
{
    if (pixels)
        ixmalloc::getInstance()->free(pixels, kSource, __LINE__, "UNITEIMAGE::~UNITEIMAGE");
}

void UNITEIMAGE::SetTexSize(uint32_t w, uint32_t h)
{
    width = w;
    height = h;
    const size_t bytes = size_t(w) * size_t(h) * 4;
    pixels = static_cast<uint32_t*>(ixmalloc::getInstance()->allocate(bytes, 0, kSource, __LINE__,
                                                                      "UNITEIMAGE::SetTexSize"));
    if (pixels)
        std::memset(pixels, 0, bytes);
}

// For 2048 x 2048 pixels the grid is 128 x 128 cells, 16384 in all. FillColor leaves m_changed
// set, so a new page's first layout is not skipped.
UniteImage2d::UniteImage2d(uint32_t width, uint32_t height, Image2d* images)
    : m_width(width), m_height(height), m_columns(width / 16), m_rows(height / 16),
      m_cells(m_columns * m_rows)
{
    m_store.SetTexSize(width, height);
    m_store.SetGirdCount(m_columns, m_rows);
    m_imageCache = images ? images : Image2d::GetInstance();
    m_fonts = new FontBufferMgr;
    FillColor();
    m_merge.init(int(m_columns), int(m_rows));
}

UniteImage2d::~UniteImage2d()
{
    ixmalloc::getInstance()->free(m_fillPixels, kSource, __LINE__, "UniteImage2d::~UniteImage2d");
    // The glyphs go with their cache; from here on the pointers in m_mapFontSect may be dropped
    // but not followed.
    delete m_fonts;
    // Listed images belong to the image table, which keeps them; the atlas
    // holds no reference and drops none.
    m_images.clear();
    m_mapFontSect.clear();
}

void UniteImage2d::FillColor()
{
    m_fillPixels = static_cast<uint32_t*>(
        ixmalloc::getInstance()->allocate(16 * 16 * 4, 0, kSource, __LINE__, "UniteImage2d::FillColor"));
    if (m_fillPixels)
        std::memset(m_fillPixels, 0xFF, 16 * 16 * 4);
    m_fill = ImageSect{};
    m_fill.pixels = m_fillPixels;
    m_fill.width = 16;
    m_fill.height = 16;
    m_fill.bitsPerPixel = 32;
    m_fill.references = 1;
    m_changed = 1;
}

ImageSect* UniteImage2d::AddImage(int id)
{
    ImageSect* image = m_imageCache->Load(id, nullptr, nullptr);
    if (!image || !image->pixels)
        return nullptr;
    m_changed = 1;
    image->queued = 1;
    image->atlasTexture = m_texture;
    m_images.push_back(image);
    ixgraphics* names = m_imageCache->nameSource();
    const char* name = names ? names->getImageName(id) : nullptr;
    // Clearing the field first and copying at most one byte less than its size keeps the name
    // terminated; an image without a name gets an empty one.
    std::memset(image->name, 0, sizeof image->name);
    if (name)
        std::memcpy(image->name, name, strnlen(name, sizeof image->name - 1));
    return image;
}

ImageSect* UniteImage2d::PushWord(const char* ch, const LOGFONTA* font, int border, uint32_t colour, float scale,
                                  int fontIndex)
{
    ImageSect* glyph = m_fonts->LoadChar(ch, font, border, colour, scale, fontIndex);
    if (!glyph)
        return nullptr;
    // Tested before the full flag, so a glyph already listed stays usable after the page has
    // filled up.
    if (glyph->queued == 1)
        return glyph;
    if (m_wordsFull)
        return nullptr;
    m_changed = 1;
    glyph->queued = 1;
    glyph->atlasTexture = m_texture;
    m_mapFontSect.push_back(glyph);
    char text[5] = {};
    std::memcpy(text, ch, 4);
    std::printf("PushWord m_mapFontSect sz=%d [%s]\r\n", int(m_mapFontSect.size()), text);
    return glyph;
}

void UniteImage2d::SortImages(bool fill)
{
    if (!m_changed)
        return;
    // The fill cell is listed at most once, in front.
    const auto listed = std::find(m_images.begin(), m_images.end(), &m_fill);
    const bool hadFill = listed != m_images.end();
    if (hadFill)
        m_images.erase(listed);
    // The fill cell is out of the list here, since its height of 16 would otherwise sort it among
    // the images. The stable sort keeps images of equal height in the order they were queued.
    std::stable_sort(m_images.begin(), m_images.end(),
                     [](const ImageSect* a, const ImageSect* b) { return a->height > b->height; });
    if (fill || hadFill)
        m_images.insert(m_images.begin(), &m_fill);
}

// Takes the first fit in cells and converts it back to pixels: a 40 x 20 entry needs 3 x 2 cells,
// and at cell (5, 2) it lands at pixel (80, 32) and raises m_usedHeight to at least 52, counted in
// pixels rather than whole cells.
bool UniteImage2d::place(ImageSect* entry, int bitsPerPixel)
{
    const int gw = cellsFor(entry->width);
    const int gh = cellsFor(entry->height);
    int X = 0, Y = 0;
    if (!m_merge.add(gw, gh, &X, &Y))
        return false;
    xassert((gw + X) * int(m_dwUnitGirdSz) <= 2048, "(iAcountWidth+iGirdOffsetX)*m_dwUnitGirdSz<=2048", __FILE__,
            __LINE__);
    if (gw + X > 128)
        ixprobe::getInstance()->trace("addTex err %d %d", gw + X, 128);
    const int x = X * int(m_dwUnitGirdSz);
    const int y = Y * int(m_dwUnitGirdSz);
    CopyBufferToImg(x, y, m_store.pixels, int(m_width), int(m_height), entry->width, entry->height, bitsPerPixel,
                    entry->pixels);
    entry->cellX = x;
    entry->cellY = y;
    m_usedHeight = std::max(m_usedHeight, y + entry->height);
    return true;
}

int UniteImage2d::LayoutImages(int* position)
{
    if (!m_changed)
        return kUnchanged;
    // Each layout starts from an empty grid, so the listed images are placed anew and can get
    // other positions than before.
    m_merge.Reset();
    for (size_t i = 0; i < m_images.size(); ++i)
    {
        ImageSect* image = m_images[i];
        xassert(cellsFor(image->height) < 200, "iAcountHeight<200", __FILE__, __LINE__);
        if (!place(image, image->bitsPerPixel))
        {
            m_imagesFull = 1;
            if (position)
                *position = int(i);
            return kImageFull;
        }
    }
    return kPlaced;
}

int UniteImage2d::LayoutWords(int* position)
{
    if (!m_changed)
        return kUnchanged;
    // No reset here: the words take the cells the images left.
    for (size_t i = 0; i < m_mapFontSect.size(); ++i)
    {
        if (!place(m_mapFontSect[i], 32))
        {
            m_wordsFull = 1;
            // Words are placed after the images, so a page without room for its words is flagged
            // full for images too.
            m_imagesFull = 1;
            if (position)
                *position = int(i);
            return kWordFull;
        }
    }
    return kPlaced;
}

// A negative position moves the whole list. Both pages list the moved entries until
// EraseImagesFrom cuts them here, so the erase comes after the move, with the same position.
void UniteImage2d::MoveImagesTo(int position, UniteImage2d* target)
{
    for (size_t i = size_t(std::max(position, 0)); i < m_images.size(); ++i)
    {
        m_images[i]->atlasTexture = target->m_texture;
        target->m_images.push_back(m_images[i]);
    }
    target->m_changed = 1;
}

void UniteImage2d::MoveWordsTo(int position, UniteImage2d* target)
{
    for (size_t i = size_t(std::max(position, 0)); i < m_mapFontSect.size(); ++i)
    {
        m_mapFontSect[i]->atlasTexture = target->m_texture;
        target->m_mapFontSect.push_back(m_mapFontSect[i]);
    }
    target->m_changed = 1;
}

// A position outside the list, such as -1 or the list's size, erases nothing.
void UniteImage2d::EraseImagesFrom(int position)
{
    if (position >= 0 && size_t(position) < m_images.size())
        m_images.erase(m_images.begin() + position, m_images.end());
}

void UniteImage2d::EraseWordsFrom(int position)
{
    if (position >= 0 && size_t(position) < m_mapFontSect.size())
        m_mapFontSect.erase(m_mapFontSect.begin() + position, m_mapFontSect.end());
}

void UniteImage2d::SetTexture(UITexture* texture)
{
    m_texture = texture;
    m_fill.atlasTexture = texture;
    for (ImageSect* image : m_images)
        image->atlasTexture = texture;
    for (ImageSect* word : m_mapFontSect)
        word->atlasTexture = texture;
}

void UniteImage2d::LoseTexture()
{
    SetTexture(nullptr);
    m_changed = 1;
    m_imagesUploaded = m_wordsUploaded = 0;
}

void UniteImage2d::Clear()
{
    // The marks are lifted while the lists still name the entries; a glyph left at 1 would come
    // back from PushWord without being listed again.
    for (ImageSect* image : m_images)
        image->queued = 0;
    for (ImageSect* word : m_mapFontSect)
        word->queued = 0;
    m_imagesFull = m_wordsFull = 0;
    m_imagesUploaded = m_wordsUploaded = 0;
    m_images.clear();
    m_mapFontSect.clear();
}

int UniteImage2d::CopyBufferToImg(int x, int y, uint32_t* dest, int destWidth, int destHeight, int srcWidth,
                                  int srcHeight, int bitsPerPixel, const void* src)
{
    // In 64 bits, and never to the left of or above the destination.
    if (x < 0 || y < 0 || int64_t(x) + srcWidth > destWidth || int64_t(y) + srcHeight > destHeight)
    {
        ixprobe::getInstance()->trace("CopyBufferToImg超出缓存区！w=%d->%d h=%d->%d", x + srcWidth, destWidth,
                                      y + srcHeight, destHeight);
        return 0;
    }
    // An empty source or a missing buffer counts as success, so 0 is left to mean out of bounds.
    if (srcWidth <= 0 || srcHeight <= 0 || !src || !dest)
        return 1;
    if (bitsPerPixel == 32)
    {
        const auto* from = static_cast<const uint32_t*>(src);
        // Rows are copied singly because the strides differ: in a destination 2048 wide, row 1 of
        // a source placed at (80, 32) starts at pixel 33 * 2048 + 80 = 67664.
        for (int r = 0; r < srcHeight; ++r)
            std::memcpy(dest + size_t(y + r) * size_t(destWidth) + size_t(x), from + size_t(r) * size_t(srcWidth),
                        size_t(srcWidth) * 4);
    }
    else if (bitsPerPixel == 24)
    {
        const auto* from = static_cast<const uint8_t*>(src);
        for (int r = 0; r < srcHeight; ++r)
        {
            auto* to = reinterpret_cast<uint8_t*>(dest + size_t(y + r) * size_t(destWidth) + size_t(x));
            const uint8_t* row = from + size_t(r) * size_t(srcWidth) * 3;
            for (int c = 0; c < srcWidth; ++c)
            {
                to[c * 4 + 0] = row[c * 3 + 0];
                to[c * 4 + 1] = row[c * 3 + 1];
                to[c * 4 + 2] = row[c * 3 + 2];
                to[c * 4 + 3] = 0xFF;
            }
        }
    }
    return 1;
}
