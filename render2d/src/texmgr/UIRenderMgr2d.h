#pragma once
// The UI render manager: a frame's draw commands are queued in call order,
// turned into quads at output and drawn in as few batches as the textures
// and shaders allow.
#include <cstdint>
#include <vector>

#include "TextureMgr.h"
#include "drawcounters.h"
#include "ixgraphics.h"
#include "uiquad.h"

class UIRenderor;
class UITexture;

struct DrawCommand
{
    uint8_t kind = 0; // 1 atlas image, 2 glyph, 3 own texture, 4 fill, 5 tile, 10 caller texture, 11 paints itself
    float x = 0, y = 0;
    float srcX = 0, srcY = 0;
    float z = 0;
    int32_t destWidth = -1, destHeight = -1; // -1: the source size
    int32_t srcWidth = -1, srcHeight = -1;   // negative: the image's size
    float alpha = 1.0f;
    int32_t partWidth = 0, partHeight = 0; // kind 5; negative: the image's size
    int32_t clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
    uint32_t colour = 0;     // kind 4: 0x00RRGGBB
    char character[4] = {};  // kind 2
    int32_t imageId = 0;     // kinds 1, 3, 5
    char shader[20] = {};    // empty: "UIRender.fx"
    Matrix3 transform;
    ImageSect* image = nullptr;
    UITexture* texture = nullptr; // kind 3: the image's own; 10, 11: the caller's
};

class UIRenderMgr
{
public:
    // textures: the manager placements come from (the process's when null).
    // Makes the first atlas.
    explicit UIRenderMgr(TextureMgr* textures = nullptr);
    // Destroys the texture pool.
    ~UIRenderMgr();
    UIRenderMgr(const UIRenderMgr&) = delete;
    UIRenderMgr& operator=(const UIRenderMgr&) = delete;

    // Empties the queue; atlases retired by the last frame go now.
    void BeginFrame();
    // The textures were made by a renderer that is being replaced (a new
    // binding, a device made again): destroys the pool and the images' own
    // textures, so the next frame makes them again through the new renderer
    // and copies every atlas into them. The queued commands go too.
    void ForgetTextures();
    // Kinds 1 and 5 with the image id set; mode 3 asks for the image's own
    // texture, made through renderer when given.
    void AddImage(const DrawCommand& command, int mode, UIRenderor* renderer);
    void AddWord(const DrawCommand& command, int fontIndex, const LOGFONTA* font, const char* ch, int border,
                 uint32_t colour, float scale);
    void AddFill(const DrawCommand& command);
    // Kinds 10 and 11, queued as they are.
    void AddCommand(const DrawCommand& command);

    // Lays out and uploads, builds the quads, draws them and presents;
    // writes the first four counters of owner (when given). A frame that
    // would show what the last presented one shows is neither drawn nor
    // presented: the same quads, textures and shaders, nothing uploaded since
    // and nothing that paints itself.
    void OnRender(DrawCounters* owner, UIRenderor* renderer, int xOffset);
    // The next OnRender draws and presents whatever it holds.
    void RedrawNext() { m_redraw = true; }
    // Frames presented and frames found unchanged, since construction.
    uint64_t presentedFrames() const { return m_presented; }
    uint64_t unchangedFrames() const { return m_unchanged; }
    // The quad of a command (a copy: changed here). Nothing for kind 10
    // without a texture.
    void BuildQuad(DrawCommand command, UIQuad* quad);
    void DrawBatches(UIRenderor* renderer, int32_t* drawCalls);

    // The texture and shader name bound last, shared by every manager.
    static UITexture* boundTexture() { return s_boundTexture; }
    static const char* boundShader() { return s_boundShader; }
    // Forgets both (a renderer that was replaced, tests).
    static void ResetBound();

    size_t commandCount() const { return m_count; }
    size_t commandCapacity() const { return m_commands.size(); }
    const DrawCommand& command(size_t i) const { return m_commands[i]; }
    std::vector<UIQuad>& quads() { return m_quads; }
    const std::vector<UITexture*>& pool() const { return m_pool; }
    TextureMgr* textures() const { return m_textures; }

private:
    void append(const DrawCommand& command);
    // Destroys the pool; the atlases that used it are copied again into
    // the next one.
    void releasePool();
    // What a command draws from, as the last presented frame is kept.
    struct ShownCommand
    {
        uint8_t kind = 0;
        const UITexture* texture = nullptr;
        char shader[20] = {};
    };
    static ShownCommand shownOf(const DrawCommand& command);
    // True when the queued commands and the first built quads show what the
    // last presented frame showed; else they become that frame.
    bool unchanged(UIRenderor* renderer, size_t built);
    void chooseShader(UIRenderor* renderer, const char* shader);

    std::vector<UIQuad> m_quads;
    std::vector<DrawCommand> m_commands;
    size_t m_count = 0;
    TextureMgr* m_textures;
    std::vector<UITexture*> m_pool;
    // What the last presented frame was made of, to tell an unchanged one.
    std::vector<ShownCommand> m_shownCommands;
    std::vector<UIQuad> m_shownQuads;
    UIRenderor* m_shownRenderer = nullptr;
    uint64_t m_shownUploads = 0;
    bool m_redraw = true;
    uint64_t m_presented = 0;
    uint64_t m_unchanged = 0;

    static UITexture* s_boundTexture;
    static char s_boundShader[20];
};
