#pragma once
// One atlas page in its CPU form: a 2048 x 2048 block of 32-bit pixels into
// which images and glyphs are copied side by side on a grid of 16 x 16 cells,
// so that one texture serves many quads. The texture manager owns the pages,
// offers them entries, lays them out and uploads what changed.
#include <cstdint>
#include <vector>

#include "fontbuffer2d.h"
#include "imagesect.h"
#include "xtexmerge.h"

class Image2d;
class UITexture;

// The pixel store of an atlas.
struct UNITEIMAGE
{
    UNITEIMAGE() = default;
    ~UNITEIMAGE();
    UNITEIMAGE(const UNITEIMAGE&) = delete;
    UNITEIMAGE& operator=(const UNITEIMAGE&) = delete;

    // Records the size and allocates the pixels, cleared to 0 so what no
    // entry covers is defined.
    void SetTexSize(uint32_t w, uint32_t h);
    void SetGirdCount(uint32_t c, uint32_t r)
    {
        columns = c;
        rows = r;
    }

    uint32_t* pixels = nullptr;
    uint32_t columns = 0;
    uint32_t rows = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

class UniteImage2d
{
public:
    // Result codes of the layouts.
    enum
    {
        kPlaced = 0,
        kUnchanged = 1,
        kImageFull = 2,
        kWordFull = 3
    };

    // images: the image table entries come from (the process-wide one when
    // null).
    UniteImage2d(uint32_t width, uint32_t height, Image2d* images = nullptr);
    ~UniteImage2d();
    UniteImage2d(const UniteImage2d&) = delete;
    UniteImage2d& operator=(const UniteImage2d&) = delete;

    // Queues the image of an id for layout; null when it cannot be loaded.
    ImageSect* AddImage(int id);
    // Queues a glyph of this atlas's glyph cache (the request as LoadChar
    // takes it). A glyph already listed in an atlas comes back as it is;
    // a new one is refused (null) once the glyphs are full.
    ImageSect* PushWord(const char* ch, const LOGFONTA* font, int border, uint32_t colour, float scale,
                        int fontIndex);
    // Sorts the images tallest first; with fill set the fill cell leads the
    // list (listed once however often this runs).
    void SortImages(bool fill);
    // kPlaced, kUnchanged, or kImageFull with the first image that did not
    // fit in position.
    int LayoutImages(int* position);
    // kPlaced, kUnchanged, or kWordFull with the first word that did not fit.
    int LayoutWords(int* position);
    // Appends the entries from position on to the target's lists and marks
    // the target changed; this atlas keeps them until Erase*From.
    void MoveImagesTo(int position, UniteImage2d* target);
    void MoveWordsTo(int position, UniteImage2d* target);
    void EraseImagesFrom(int position);
    void EraseWordsFrom(int position);
    void SetTexture(UITexture* texture);
    // The texture went (its render manager did): the whole used part is
    // copied again into the next one, full parts included.
    void LoseTexture();
    // Empties both lists and lifts the full and final-upload flags; the used
    // height, the changed flag and the allocator stay.
    void Clear();
    void ClearChanged() { m_changed = 0; }
    ImageSect* GetFillSect() { return &m_fill; }
    uint32_t* GetPixels() { return m_store.pixels; }

    // Copies a 32- or 24-bit source (rows packed) to (x, y) of a 32-bit
    // destination. 0, with a trace and nothing copied, when it would leave
    // the destination; otherwise 1 (other depths copy nothing).
    static int CopyBufferToImg(int x, int y, uint32_t* dest, int destWidth, int destHeight, int srcWidth,
                               int srcHeight, int bitsPerPixel, const void* src);

    int usedHeight() const { return m_usedHeight; }
    bool changed() const { return m_changed != 0; }
    bool imagesFull() const { return m_imagesFull != 0; }
    bool wordsFull() const { return m_wordsFull != 0; }
    const std::vector<ImageSect*>& images() const { return m_images; }
    const std::vector<ImageSect*>& words() const { return m_mapFontSect; }
    FontBufferMgr* glyphCache() { return m_fonts; }
    xTexMerge& cells() { return m_merge; }
    UITexture* texture() const { return m_texture; }

    // Set by the texture manager when it uploads a full atlas.
    int m_imagesUploaded = 0;
    int m_wordsUploaded = 0;

private:
    void FillColor();
    // Places one entry through the allocator and copies it; false when the
    // allocator has no room.
    bool place(ImageSect* entry, int bitsPerPixel);

    int m_usedHeight = 0;
    int m_changed = 0;
    UNITEIMAGE m_store;
    ImageSect m_fill{};
    uint32_t* m_fillPixels = nullptr;
    std::vector<ImageSect*> m_images;
    std::vector<ImageSect*> m_mapFontSect;
    Image2d* m_imageCache = nullptr;
    FontBufferMgr* m_fonts = nullptr;
    xTexMerge m_merge;
    UITexture* m_texture = nullptr;
    int m_imagesFull = 0;
    int m_wordsFull = 0;
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_columns;
    uint32_t m_rows;
    uint32_t m_cells;
    uint32_t m_dwUnitGirdSz = 16;
};
