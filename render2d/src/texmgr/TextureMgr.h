#pragma once
// The texture manager: decides whether an image or glyph is drawn from a
// cell of a shared 2048 x 2048 atlas page or from a texture of its own,
// lays out and uploads changed pages once per frame and starts the
// placement over every 30 seconds when more than one page exists.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "imagesect.h"
#include "uniteimage2d.h"

class Image2d;
class UIRenderor;
class UITexture;

// What the manager remembers of its placements. It holds no references.
class AtlasIndex
{
public:
    // Everything that makes a glyph what it is; the placement key only
    // narrows the search.
    struct GlyphId
    {
        uint32_t ch = 0;
        uint32_t colour = 0;
        int32_t border = 0;
        float scale = 1.0f;
        LOGFONTA font{};
        bool operator==(const GlyphId& other) const;
    };
    struct Glyph
    {
        GlyphId id;
        ImageSect* glyph;
        UniteImage2d* owner; // the atlas whose glyph cache made it
    };
    using GlyphMap = std::unordered_multimap<int64_t, Glyph>;

    // The glyph map of a font index, made on first use; null for a negative
    // index when create is set, and whenever the map does not exist yet
    // otherwise.
    GlyphMap* glyphs(int fontIndex, bool create);
    ImageSect* findGlyph(int fontIndex, int64_t key, const GlyphId& id);
    void addGlyph(int fontIndex, int64_t key, const GlyphId& id, ImageSect* glyph, UniteImage2d* owner);
    // Forgets every glyph made by the atlas's glyph cache.
    void forgetGlyphsOf(const UniteImage2d* owner);
    size_t glyphMapCount() const { return m_glyphs.size(); }

    std::unordered_map<int64_t, ImageSect*> images;
    ImageSect* fill = nullptr;

    void clear();

private:
    std::vector<std::unique_ptr<GlyphMap>> m_glyphs;
};

class TextureMgr
{
public:
    // Milliseconds on a monotonic clock.
    using Clock = uint64_t (*)();

    // The process's manager, made on the first call.
    static TextureMgr* GetInstance();

    // images: the table images come from (the process's when null); clock:
    // the tidy clock (a monotonic millisecond clock when null).
    explicit TextureMgr(Image2d* images = nullptr, Clock clock = nullptr);
    // Destroys the atlases and the standalone copies it made.
    ~TextureMgr();
    TextureMgr(const TextureMgr&) = delete;
    TextureMgr& operator=(const TextureMgr&) = delete;

    // Makes a 2048 x 2048 atlas, current and last in the list.
    void CreateUniteImg();
    // The image of an id: from an atlas, or (mode 3, too big, or no atlas
    // with room) standalone. Null when it cannot be loaded.
    ImageSect* PushFile(int id, int mode);
    // The glyph of a character in a font, queued in the first atlas that
    // takes it; null when none does.
    ImageSect* PushWord(int fontIndex, int64_t key, const LOGFONTA* font, const char* ch, int border,
                        uint32_t colour, float scale);
    // The first atlas's 16 x 16 white cell; null without an atlas.
    ImageSect* GetFillImage();

    // The once-per-frame steps, in this order.
    void Tidy();
    void SubmitImg();
    // Copies changed pages into their textures (the pool's by atlas
    // position, new ones appended); answers the current atlas.
    UniteImage2d* UploadChanged(UIRenderor* renderer, std::vector<UITexture*>& pool);

    // Destroys the standalone images' own textures (their renderer is
    // being replaced); the next draw of each makes its texture again.
    void ForgetOwnTextures();

    // Destroys the atlases taken off the list, once no queued command can
    // refer to them (the render manager calls it when a frame starts).
    void ReleaseRetired();

    // The glyph placement key of a character (four bytes), colour and font
    // index. Different glyphs can share one.
    static int64_t GlyphKey(const char* ch, uint32_t colour, int fontIndex);

    // Atlas uploads so far: textures changed since a count was taken.
    uint64_t uploads() const { return m_uploads; }
    const std::vector<UniteImage2d*>& atlases() const { return m_atlases; }
    UniteImage2d* current() const { return m_current; }
    const std::vector<UniteImage2d*>& retired() const { return m_retired; }
    const std::unordered_map<int64_t, ImageSect*>& standalone() const { return m_standalone; }
    AtlasIndex& index() { return m_index; }
    Image2d* images() const { return m_images; }

private:
    UniteImage2d* newAtlas();
    // Moves the tail from position on (images or words) to the atlas after
    // i, making one when i is the last; that atlas lays out and becomes
    // current.
    void rollOver(size_t i, int position, bool words);
    void nameFromRegistry(ImageSect* image, int id);

    AtlasIndex m_index;
    Image2d* m_images;
    Clock m_clock;
    UniteImage2d* m_current = nullptr;
    std::unordered_map<int64_t, ImageSect*> m_standalone;
    // Standalone copies of atlas images: the copy and the record it shares
    // pixels with (on which it holds a reference).
    std::unordered_map<int64_t, ImageSect*> m_copySources;
    std::vector<UniteImage2d*> m_atlases;
    std::vector<UniteImage2d*> m_retired;
    uint32_t m_atlasWidth = 0;
    uint32_t m_atlasHeight = 0;
    uint64_t m_lastTidy = 0;
    bool m_tidyStarted = false;
    uint64_t m_uploads = 0;
};
