// The texture manager.
#include "TextureMgr.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "image2d.h"
#include "ixgraphics.h"
#include "uirenderor.h"

namespace
{
// Places images and glyphs on shared atlas pages, keeps oversized or mode 3 images standalone, and
// copies altered pages into textures. PushFile and PushWord look for an earlier placement first
// and queue into an atlas only on a miss; SubmitImg lays the queued entries out later. A frame
// runs Tidy, then SubmitImg, then UploadChanged, since the copy needs the finished layout.
// AtlasIndex stores bare pointers, so it is emptied or pruned whenever a page is cleared or
// retired. CreateUniteImg has to run first: without an atlas, images come out standalone and
// glyphs are refused.
constexpr uint32_t kAtlasSize = 2048;
constexpr uint64_t kTidyInterval = 30000;

// A steady clock does not jump when the system time is set. Tidy subtracts two readings as
// unsigned numbers, so a clock that went backwards would look like a huge interval.
uint64_t monotonicMs()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Compares field by field, and the face name only up to its terminator, so leftover bytes after a
// short name do not make two equal fonts differ.
bool sameFont(const LOGFONTA& a, const LOGFONTA& b)
{
    return a.lfHeight == b.lfHeight && a.lfWidth == b.lfWidth && a.lfEscapement == b.lfEscapement &&
           a.lfOrientation == b.lfOrientation && a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic &&
           a.lfUnderline == b.lfUnderline && a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet &&
           a.lfOutPrecision == b.lfOutPrecision && a.lfClipPrecision == b.lfClipPrecision &&
           a.lfQuality == b.lfQuality && a.lfPitchAndFamily == b.lfPitchAndFamily &&
           std::strncmp(a.lfFaceName, b.lfFaceName, sizeof a.lfFaceName) == 0;
}
} // namespace

// Placement keys can collide, so identity rests on this full comparison. Scale must match exactly:
// 1.0 and 1.0001 are two glyphs.
bool AtlasIndex::GlyphId::operator==(const GlyphId& other) const
{
    return ch == other.ch && colour == other.colour && border == other.border && scale == other.scale &&
           sameFont(font, other.font);
}

// The table only grows: asking to create index 5 first gives 256 slots, index 300 gives 301. A
// slot stays null until a map is created in it.
AtlasIndex::GlyphMap* AtlasIndex::glyphs(int fontIndex, bool create)
{
    if (fontIndex < 0)
        return nullptr;
    const size_t i = size_t(fontIndex);
    if (i >= m_glyphs.size())
    {
        if (!create)
            return nullptr;
        // Indexes 0 .. 255 always exist; later ones grow the table.
        m_glyphs.resize(std::max<size_t>(i + 1, 256));
    }
    if (!m_glyphs[i] && create)
        m_glyphs[i] = std::make_unique<GlyphMap>();
    return m_glyphs[i].get();
}

ImageSect* AtlasIndex::findGlyph(int fontIndex, int64_t key, const GlyphId& id)
{
    // Looks without creating, so a miss on an unused font index allocates nothing.
    GlyphMap* map = glyphs(fontIndex, false);
    if (!map)
        return nullptr;
    auto [from, to] = map->equal_range(key);
    for (; from != to; ++from)
        if (from->second.id == id)
            return from->second.glyph;
    return nullptr;
}

// Does not check for duplicates; PushWord calls it only after findGlyph has missed for the same
// id.
void AtlasIndex::addGlyph(int fontIndex, int64_t key, const GlyphId& id, ImageSect* glyph, UniteImage2d* owner)
{
    if (GlyphMap* map = glyphs(fontIndex, true))
        map->emplace(key, Glyph{id, glyph, owner});
}

void AtlasIndex::forgetGlyphsOf(const UniteImage2d* owner)
{
    for (auto& map : m_glyphs)
        if (map)
            std::erase_if(*map, [owner](const auto& entry) { return entry.second.owner == owner; });
}

void AtlasIndex::clear()
{
    // The maps keep their buckets, so a steady frame after a tidy does not
    // allocate them again.
    for (auto& map : m_glyphs)
        if (map)
            map->clear();
    images.clear();
    fill = nullptr;
}

TextureMgr* TextureMgr::GetInstance()
{
    // Allocated once and not deleted here, so the destructor does not run by itself at process
    // exit.
    static TextureMgr* instance = new TextureMgr;
    return instance;
}

TextureMgr::TextureMgr(Image2d* images, Clock clock)
    : m_images(images ? images : Image2d::GetInstance()), m_clock(clock ? clock : monotonicMs)
{
}

TextureMgr::~TextureMgr()
{
    // Only the copies made by PushFile are released here, each together with the reference it held
    // on its source. Standalone images that came straight from Load are left alone.
    for (auto& [key, source] : m_copySources)
    {
        // The copy shares its source's pixels: only the source frees them.
        ImageSect* copy = m_standalone[key];
        copy->pixels = nullptr;
        copy->Release();
        source->Release();
    }
    for (UniteImage2d* atlas : m_atlases)
        delete atlas;
    for (UniteImage2d* atlas : m_retired)
        delete atlas;
}

UniteImage2d* TextureMgr::newAtlas()
{
    m_atlasWidth = kAtlasSize;
    m_atlasHeight = kAtlasSize;
    auto* atlas = new UniteImage2d(m_atlasWidth, m_atlasHeight, m_images);
    m_atlases.push_back(atlas);
    return atlas;
}

void TextureMgr::CreateUniteImg()
{
    m_current = newAtlas();
}

void TextureMgr::nameFromRegistry(ImageSect* image, int id)
{
    ixgraphics* names = m_images->nameSource();
    const char* name = names ? names->getImageName(id) : nullptr;
    // Zeroing first and copying at most size - 1 bytes keeps the name terminated, however long the
    // registered one is.
    std::memset(image->name, 0, sizeof image->name);
    if (name)
        std::memcpy(image->name, name, strnlen(name, sizeof image->name - 1));
}

ImageSect* TextureMgr::PushFile(int id, int mode)
{
    // Going through uint32_t keeps a negative id from sign-extending: -1 becomes 0xFFFFFFFF.
    const int64_t key = int64_t(uint32_t(id));
    ImageSect* placed = nullptr;
    if (auto it = m_index.images.find(key); it != m_index.images.end())
    {
        if (mode != 3)
            return it->second;
        placed = it->second;
    }
    // Reached with any mode. An earlier standalone image is reused, including one that went
    // standalone because the atlases were full at the time.
    if (auto it = m_standalone.find(key); it != m_standalone.end())
        return it->second;

    if (placed)
    {
        // A standalone copy drawn from its own texture. It shares the atlas
        // record's pixels and keeps that record alive with a reference; it
        // never frees the pixels itself.
        ImageSect* copy = ImageSect::create();
        if (!copy)
            return nullptr;
        *copy = *placed;
        copy->references = 1;
        copy->cellX = 0;
        copy->cellY = 0;
        copy->atlasTexture = nullptr;
        copy->ownTexture = nullptr;
        copy->queued = 0;
        // Pairs with the Release on the source in the destructor, which finds it through
        // m_copySources.
        placed->AddRef();
        m_copySources[key] = placed;
        m_standalone[key] = copy;
        nameFromRegistry(copy, id);
        return copy;
    }

    int width = 0, height = 0;
    ImageSect* image = m_images->Load(id, &width, &height);
    if (!image || !image->pixels)
        return nullptr;
    // The sum is the tighter limit: 600 x 400 adds up to 1000 and may share a page, 600 x 401
    // stays standalone.
    if (mode != 3 && image->width < int(kAtlasSize) && image->height < int(kAtlasSize) &&
        image->width + image->height <= 1000)
    {
        for (UniteImage2d* atlas : m_atlases)
        {
            if (atlas->imagesFull())
                continue;
            // Only a full atlas passes the image on to the next one. If queuing fails, the call
            // ends with null and records nothing, so a later call tries again.
            ImageSect* queued = atlas->AddImage(id);
            if (!queued)
                return nullptr;
            m_index.images[key] = queued;
            return queued;
        }
    }
    m_standalone[key] = image;
    nameFromRegistry(image, id);
    return image;
}

ImageSect* TextureMgr::PushWord(int fontIndex, int64_t key, const LOGFONTA* font, const char* ch, int border,
                                uint32_t colour, float scale)
{
    if (!font || !ch || fontIndex < 0)
        return nullptr;
    AtlasIndex::GlyphId id;
    // Reads four bytes whatever the character's length, so shorter characters need padding, and
    // the padding must be consistent or the same character will not be found again.
    std::memcpy(&id.ch, ch, 4);
    id.colour = colour;
    id.border = border;
    id.scale = scale;
    id.font = *font;
    if (ImageSect* glyph = m_index.findGlyph(fontIndex, key, id))
        return glyph;
    for (UniteImage2d* atlas : m_atlases)
    {
        if (atlas->wordsFull())
            continue;
        if (ImageSect* glyph = atlas->PushWord(ch, font, border, colour, scale, fontIndex))
        {
            // The atlas is stored as owner so that forgetGlyphsOf can drop this entry when the
            // atlas is retired.
            m_index.addGlyph(fontIndex, key, id, glyph, atlas);
            return glyph;
        }
    }
    return nullptr;
}

ImageSect* TextureMgr::GetFillImage()
{
    // Cached in the index, so a tidy that clears the index makes the next call fetch the cell
    // again.
    if (!m_index.fill && !m_atlases.empty())
        m_index.fill = m_atlases.front()->GetFillSect();
    return m_index.fill;
}

// The upper 32 bits hold (fontIndex * 65536 + colour) >> 8; the lower 32 hold character plus
// colour, ORed with the colour's low byte shifted to the top. Font 1, colour 0xFF and character
// value 0x41 give p = 0x100FF000000 and low = 0xFF000140, so the key is 0x100FF000140.
int64_t TextureMgr::GlyphKey(const char* ch, uint32_t colour, int fontIndex)
{
    uint32_t c = 0;
    std::memcpy(&c, ch, 4);
    const uint64_t p = (uint64_t(uint32_t(fontIndex)) * 65536u + colour) * 16777216u;
    const uint64_t low = uint32_t(c + colour) | uint32_t(p);
    return int64_t((p & 0xFFFFFFFF00000000ull) | low);
}

void TextureMgr::Tidy()
{
    const uint64_t now = m_clock();
    // The first call only starts the interval. Started at 1000, a call at 30999 does nothing and
    // one at 31000 is due.
    if (!m_tidyStarted)
    {
        m_tidyStarted = true;
        m_lastTidy = now;
    }
    else if (now - m_lastTidy >= kTidyInterval)
    {
        // A single page is left as it is, yet the interval restarts below either way. Index and
        // pages are cleared together so that lookups do not return placements from an emptied
        // page.
        if (m_atlases.size() > 1)
        {
            m_index.clear();
            for (UniteImage2d* atlas : m_atlases)
                atlas->Clear();
        }
        m_lastTidy = now;
    }
    for (size_t i = 0; i < m_atlases.size(); ++i)
    {
        UniteImage2d* atlas = m_atlases[i];
        // A page whose images and words are both full and uploaded is not sorted again, as its
        // texture already shows the present layout.
        if (!(atlas->m_imagesUploaded && atlas->m_wordsUploaded))
            atlas->SortImages(i == 0);
    }
}

void TextureMgr::rollOver(size_t i, int position, bool words)
{
    // A tail too big for the next atlas as well rolls on again, so nothing
    // listed is left without a place.
    for (;;)
    {
        UniteImage2d* from = m_atlases[i];
        UniteImage2d* next = i + 1 < m_atlases.size() ? m_atlases[i + 1] : newAtlas();
        // Counts what the next atlas listed before the tail arrived. With 3 entries there and a
        // full page, position becomes 3 and only the tail moves on.
        const size_t had = words ? next->words().size() : next->images().size();
        if (words)
        {
            from->MoveWordsTo(position, next);
            from->EraseWordsFrom(position);
        }
        else
        {
            from->MoveImagesTo(position, next);
            from->EraseImagesFrom(position);
        }
        m_current = next;
        ++i;
        if (words ? next->wordsFull() : next->imagesFull())
        {
            // No room there either: the tail moves on.
            position = int(had);
            continue;
        }
        if (!words)
            next->SortImages(false);
        position = 0;
        if (!next->imagesFull() && next->LayoutImages(&position) == UniteImage2d::kImageFull)
        {
            words = false;
            continue;
        }
        position = 0;
        if (!next->wordsFull() && next->LayoutWords(&position) == UniteImage2d::kWordFull)
        {
            words = true;
            continue;
        }
        return;
    }
}

void TextureMgr::SubmitImg()
{
    // Taken before the loop: atlases that rollOver appends are laid out there and need no second
    // pass here.
    const size_t count = m_atlases.size();
    for (size_t i = 0; i < count; ++i)
    {
        UniteImage2d* atlas = m_atlases[i];
        int position = 0;
        if (!atlas->imagesFull() && atlas->LayoutImages(&position) == UniteImage2d::kImageFull)
            rollOver(i, position, false);
        position = 0;
        if (!atlas->wordsFull() && atlas->LayoutWords(&position) == UniteImage2d::kWordFull)
            rollOver(i, position, true);
        // Room in the first atlas means the extra pages may no longer be needed, so one is taken
        // off per call. The return matters, because count no longer matches the shortened list.
        if (i == 0 && !atlas->imagesFull() && !atlas->wordsFull() && m_atlases.size() > 1)
        {
            // Commands of this frame may still draw from the last atlas: it
            // is destroyed when the next frame starts. Its glyphs leave the
            // index now so no new command finds them.
            UniteImage2d* last = m_atlases.back();
            m_atlases.pop_back();
            m_index.forgetGlyphsOf(last);
            m_retired.push_back(last);
            m_current = m_atlases.back();
            return;
        }
    }
}

void TextureMgr::ForgetOwnTextures()
{
    for (const auto* images : {&m_standalone, &m_index.images})
        for (const auto& [key, image] : *images)
            if (image && image->ownTexture)
            {
                delete image->ownTexture;
                // Nulling the pointer prevents a second delete if the same image is listed in both
                // tables.
                image->ownTexture = nullptr;
            }
}

void TextureMgr::ReleaseRetired()
{
    for (UniteImage2d* atlas : m_retired)
    {
        // Images the table keeps may still name its texture; the texture
        // stays in the pool, only the page goes.
        delete atlas;
    }
    m_retired.clear();
}

UniteImage2d* TextureMgr::UploadChanged(UIRenderor* renderer, std::vector<UITexture*>& pool)
{
    for (size_t i = 0; i < m_atlases.size(); ++i)
    {
        UniteImage2d* atlas = m_atlases[i];
        const bool final = atlas->imagesFull() && atlas->wordsFull() && atlas->m_imagesUploaded &&
                           atlas->m_wordsUploaded;
        if (final || !atlas->changed())
            continue;
        const int used = atlas->usedHeight();
        std::printf("chgtxt %d\r\n", used);

        UITexture* texture = atlas->texture();
        if (!texture)
        {
            // Pool textures are matched by atlas position, so a page made after another was
            // retired takes over the texture left at its index.
            if (i < pool.size())
            {
                texture = pool[i];
            }
            else
            {
                texture = renderer ? renderer->CreateUITexture(int(m_atlasWidth), int(m_atlasHeight)) : nullptr;
                if (!texture)
                    continue; // still changed: tried again next frame
                pool.push_back(texture);
            }
            texture->SetBackup(atlas->GetPixels());
            atlas->SetTexture(texture);
        }

        texture->Restore();
        RECT rect{0, 0, int(m_atlasWidth), used};
        void* bits = nullptr;
        int pitch = 0;
        if (texture->Lock(&rect, &bits, &pitch) != 0 || !bits)
            continue; // still changed: copied next frame
        const uint32_t* pixels = atlas->GetPixels();
        // Rows are copied one at a time because the texture's pitch may differ from the page's own
        // 2048 * 4 = 8192 bytes. Only rows down to the used height are copied.
        const size_t rowBytes = size_t(m_atlasWidth) * 4;
        for (int row = 0; row < used; ++row)
            std::memcpy(static_cast<uint8_t*>(bits) + size_t(row) * size_t(pitch),
                        pixels + size_t(row) * m_atlasWidth, rowBytes);
        texture->Unlock();
        // UIRenderMgr compares this count to notice new atlas pixels behind otherwise identical
        // quads.
        ++m_uploads;
        atlas->ClearChanged();
        // A full part is final only once it reached the texture.
        if (atlas->imagesFull())
            atlas->m_imagesUploaded = 1;
        if (atlas->wordsFull())
            atlas->m_wordsUploaded = 1;
    }
    return m_current;
}
