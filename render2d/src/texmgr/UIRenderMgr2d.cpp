// The UI render manager.
#include "UIRenderMgr2d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "UIRImp.h"
#include "ixprobe.h"
#include "uirenderor.h"

namespace
{
// Collects a frame's draw commands, turns them into quads and submits them in as few batches as
// their order allows. BeginFrame empties the queue, the Add methods fill it, and OnRender has the
// texture manager place and upload pages before it builds, compares and draws the quads. A frame
// equal to the last one shown is neither drawn nor presented. The bound texture and shader are
// static, so they are shared by all instances and carry over between frames. Quads are matched to
// commands by order alone, which building and drawing must both respect.
constexpr char kSource[] = "UIRenderMgr2d";
constexpr char kOnRender[] = "UIRenderMgr::OnRender";
constexpr char kDefaultShader[] = "UIRender.fx";

bool sameShader(const char* a, const char* b)
{
    return std::strncmp(a, b, 20) == 0;
}
} // namespace

// Null means that no texture is known to be bound, which forces the next atlas command to set
// shader and texture afresh.
UITexture* UIRenderMgr::s_boundTexture = nullptr;
char UIRenderMgr::s_boundShader[20] = {};

void UIRenderMgr::ResetBound()
{
    s_boundTexture = nullptr;
    std::memset(s_boundShader, 0, sizeof s_boundShader);
}

// Adds an atlas to the texture manager, which may be the process-wide one, so each render manager
// built on it adds another page.
UIRenderMgr::UIRenderMgr(TextureMgr* textures)
    : m_quads(256), m_textures(textures ? textures : TextureMgr::GetInstance())
{
    m_textures->CreateUniteImg();
}

UIRenderMgr::~UIRenderMgr()
{
    releasePool();
}

// Atlases are detached before the textures are deleted, and only those whose texture is in this
// pool; an atlas served by another pool keeps its own.
void UIRenderMgr::releasePool()
{
    // The atlases outlive the pool: they must not keep naming its textures,
    // and the next pool must be given their pixels again.
    for (const auto* list : {&m_textures->atlases(), &m_textures->retired()})
        for (UniteImage2d* atlas : *list)
            if (std::find(m_pool.begin(), m_pool.end(), atlas->texture()) != m_pool.end())
                atlas->LoseTexture();
    for (UITexture* texture : m_pool)
    {
        // The static pointer would otherwise dangle, and a new texture at the same address could
        // pass for the bound one.
        if (s_boundTexture == texture)
            s_boundTexture = nullptr;
        delete texture;
    }
    m_pool.clear();
}

void UIRenderMgr::ForgetTextures()
{
    releasePool();
    m_textures->ForgetOwnTextures();
    ResetBound();
    // Queued commands and the remembered frame still name deleted textures, so both are dropped
    // and the next frame is forced to draw.
    m_count = 0;
    m_shownCommands.clear();
    m_shownQuads.clear();
    m_shownRenderer = nullptr;
    m_redraw = true;
}

void UIRenderMgr::BeginFrame()
{
    // The queue is emptied before the retired atlases are destroyed, because its commands may
    // point at their images.
    m_count = 0;
    m_textures->ReleaseRetired();
}

void UIRenderMgr::append(const DrawCommand& command)
{
    // m_count, not the vector's size, is the number of live commands. Storage grows by 256 and is
    // kept between frames.
    if (m_count == m_commands.size())
        m_commands.resize(m_commands.size() + 256);
    m_commands[m_count++] = command;
}

void UIRenderMgr::AddImage(const DrawCommand& command, int mode, UIRenderor* renderer)
{
    ImageSect* image = m_textures->PushFile(command.imageId, mode);
    if (!image)
        return;
    DrawCommand queued = command;
    // Repeats PushFile's size limit, so images it refuses to place on a page are drawn from their
    // own texture as kind 3.
    if (mode == 3 || image->width >= 2048 || image->height >= 2048 || image->width + image->height > 1000)
    {
        queued.kind = 3;
        // The texture is made on first use and kept on the image. With no renderer the command is
        // still queued with a null texture, and DrawBatches passes over its quad.
        if (renderer && !image->ownTexture)
        {
            UITexture* texture = renderer->CreateUITexture(image->width, image->height);
            if (!texture)
                return;
            texture->SetBackup(image->pixels);
            UploadPixels(texture, image->pixels, image->width, image->height);
            image->ownTexture = texture;
            std::printf("无法缓存的图片:%s w=%d h=%d\r\n", image->name, image->width, image->height);
        }
        queued.texture = image->ownTexture;
    }
    queued.image = image;
    // A negative size stands for the whole image: -1 on a 64 pixel wide image becomes 64.
    if (queued.srcWidth < 0)
        queued.srcWidth = image->width;
    if (queued.srcHeight < 0)
        queued.srcHeight = image->height;
    if (queued.partWidth < 0)
        queued.partWidth = image->width;
    if (queued.partHeight < 0)
        queued.partHeight = image->height;
    append(queued);
}

void UIRenderMgr::AddWord(const DrawCommand& command, int fontIndex, const LOGFONTA* font, const char* ch,
                          int border, uint32_t colour, float scale)
{
    // The key reads four bytes from ch, so the caller must supply that many.
    const int64_t key = TextureMgr::GlyphKey(ch, colour, fontIndex);
    ImageSect* glyph = m_textures->PushWord(fontIndex, key, font, ch, border, colour, scale);
    if (!glyph)
        return;
    DrawCommand queued = command;
    queued.image = glyph;
    // The glyph's real size replaces whatever source size the caller gave; position, kind and clip
    // stay the caller's.
    queued.srcWidth = glyph->width;
    queued.srcHeight = glyph->height;
    append(queued);
}

void UIRenderMgr::AddFill(const DrawCommand& command)
{
    ImageSect* fill = m_textures->GetFillImage();
    if (!fill)
        return; // no atlas: nothing to fill from
    DrawCommand queued = command;
    queued.image = fill;
    append(queued);
}

void UIRenderMgr::AddCommand(const DrawCommand& command)
{
    append(command);
}

// Takes the command by value because glyphs rewrite its transform and clip. Each kind first
// settles which pixels of which page to sample, then all share the same build, clip and transform
// steps. An early return leaves the quad as it was.
void UIRenderMgr::BuildQuad(DrawCommand c, UIQuad* quad)
{
    const ImageSect* image = c.image;
    int imgW = 0, imgH = 0, pageW = 2048, pageH = 2048;
    float cellX = 0, cellY = 0, srcX = c.srcX, srcY = c.srcY;
    uint32_t colour = 0xFFFFFFFFu;
    auto page = [&] {
        if (image && image->atlasTexture)
        {
            pageW = image->atlasTexture->GetWidth();
            pageH = image->atlasTexture->GetHeight();
        }
    };
    switch (c.kind)
    {
    case 1:
    case 2:
        if (!image)
            return;
        imgW = image->width;
        imgH = image->height;
        page();
        cellX = float(image->cellX);
        cellY = float(image->cellY);
        break;
    case 3:
        if (!image)
            return;
        imgW = pageW = image->width;
        imgH = pageH = image->height;
        break;
    case 4:
        if (!image)
            return;
        // Samples only the inside of the cell, 4 pixels from each edge, so filtering does not pick
        // up neighbouring cells. The 16 x 16 fill cell at (100, 50) yields an 8 x 8 area at (104,
        // 54).
        imgW = image->width - 8;
        imgH = image->height - 8;
        page();
        cellX = float(image->cellX + 4);
        cellY = float(image->cellY + 4);
        srcX = srcY = 0;
        colour = c.colour;
        break;
    case 5:
        if (!image)
            return;
        // Keeps the part inside the image: width 100, srcX 80 and partWidth 50 give 20.
        imgW = std::min(c.partWidth, image->width - int(c.srcX));
        imgH = std::min(c.partHeight, image->height - int(c.srcY));
        page();
        // The source offset moves into the cell position, so srcX and srcY are zeroed below to
        // avoid applying it twice.
        cellX = float(image->cellX) + c.srcX;
        cellY = float(image->cellY) + c.srcY;
        srcX = srcY = 0;
        break;
    case 10:
        if (!c.texture)
            return;
        imgW = pageW = c.srcWidth;
        imgH = pageH = c.srcHeight;
        break;
    default:
        return;
    }
    BuildImageQuad(c.x, c.y, c.destWidth, c.destHeight, c.srcWidth, c.srcHeight, imgW, imgH, pageW, pageH, cellX,
                   cellY, srcX, srcY, c.alpha, quad, c.z, &c.transform, colour);
    if (c.kind == 2)
    {
        // The glyph was rendered at the transform's scale already: the
        // transform keeps only its direction, the clip moves to glyph scale.
        const float s = std::sqrt(c.transform.m[0] * c.transform.m[0] + c.transform.m[1] * c.transform.m[1]);
        if (s != 0.0f)
        {
            for (int i = 0; i < 6; ++i)
                c.transform.m[i] /= s;
            c.clipLeft = int(float(c.clipLeft) * s);
            c.clipTop = int(float(c.clipTop) * s);
            c.clipRight = int(float(c.clipRight) * s);
            c.clipBottom = int(float(c.clipBottom) * s);
        }
    }
    // Clipping comes first because the clip rectangle is given in coordinates from before the
    // transform.
    ClipQuad(RECT{c.clipLeft, c.clipTop, c.clipRight, c.clipBottom}, quad);
    TransformQuads(1, quad, c.transform);
}

void UIRenderMgr::chooseShader(UIRenderor* renderer, const char* shader)
{
    if (shader[0])
    {
        // Copies the full 20 bytes, so the source must be a buffer of at least that size, not just
        // a short string.
        std::memcpy(s_boundShader, shader, sizeof s_boundShader);
        s_boundShader[sizeof s_boundShader - 1] = 0;
        renderer->SetShader(s_boundShader);
    }
    else
    {
        // The bound name stays empty instead of becoming the default's name, so following commands
        // with an empty shader compare equal and join the batch.
        std::memset(s_boundShader, 0, sizeof s_boundShader);
        renderer->SetShader(kDefaultShader);
    }
}

// Batches are runs of adjacent quads. Two commands on texture A and one on B give RenderData with
// quads 0-1, then quad 2, and two draw calls. q counts quads rather than commands: kind 11 has
// none, while an image command without a texture still uses up its slot.
void UIRenderMgr::DrawBatches(UIRenderor* renderer, int32_t* drawCalls)
{
    int first = 0, count = 0;
    int q = 0;
    auto flush = [&] {
        if (count > 0)
        {
            ++*drawCalls;
            renderer->RenderData(&m_quads[size_t(first)], count);
            count = 0;
        }
    };
    auto add = [&](int quad) {
        if (count == 0)
            first = quad;
        ++count;
    };
    for (size_t i = 0; i < m_count; ++i)
    {
        const DrawCommand& c = m_commands[i];
        switch (c.kind)
        {
        case 1:
        case 2:
        case 4:
        case 5:
        {
            UITexture* texture = c.image ? c.image->atlasTexture : nullptr;
            if (!texture)
            {
                // Ends the run here, since a batch is a contiguous range and would otherwise
                // include the skipped quad.
                flush();
            }
            else if (texture == s_boundTexture && sameShader(c.shader, s_boundShader))
            {
                renderer->SetTexture(texture);
                add(q);
            }
            else
            {
                // Pending quads belong to the old texture and shader, so they go out before either
                // changes. With nothing bound there are none pending.
                if (s_boundTexture)
                    flush();
                s_boundTexture = texture;
                chooseShader(renderer, c.shader);
                renderer->SetTexture(texture);
                add(q);
            }
            ++q;
            break;
        }
        case 3:
        case 10:
            // These use a texture of their own and are drawn singly; flushing first keeps them
            // above what was queued earlier.
            flush();
            if (c.texture)
            {
                chooseShader(renderer, c.shader);
                renderer->SetTexture(c.texture);
                s_boundTexture = c.texture;
                ++*drawCalls;
                renderer->RenderData(&m_quads[size_t(q)], 1);
            }
            ++q;
            break;
        case 11:
            if (s_boundTexture)
                flush();
            ++*drawCalls;
            if (c.texture)
                c.texture->PaintSelf();
            // PaintSelf may leave other state behind, so the next command has to bind again.
            // Between two commands on texture A, this makes three draw calls instead of one.
            s_boundTexture = nullptr;
            break;
        default:
            break;
        }
    }
    flush();
}

void UIRenderMgr::OnRender(DrawCounters* owner, UIRenderor* renderer, int xOffset)
{
    ixprobe* probe = ixprobe::getInstance();
    DrawStats scratch{};
    DrawStats& stats = owner ? owner->counters() : scratch;

    probe->markBegin(kSource, __LINE__, kOnRender);
    // Layout and upload come before any quad is built, because BuildQuad reads the cell positions
    // and the page texture's size.
    m_textures->Tidy();
    m_textures->SubmitImg();
    UniteImage2d* current = m_textures->UploadChanged(renderer, m_pool);
    // Without a single page texture the frame ends here and nothing is presented.
    if (m_pool.empty())
    {
        probe->markEnd(kSource, __LINE__, kOnRender);
        return;
    }
    for (UITexture* texture : m_pool)
        texture->Restore();
    probe->markEnd(kSource, __LINE__, kOnRender);

    if (m_count == 0)
    {
        // An empty queue is presented once, which replaces the former picture; further empty
        // frames are then skipped.
        if (unchanged(renderer, 0))
            return;
        probe->markBegin(kSource, __LINE__, kOnRender);
        renderer->Present();
        ++m_presented;
        probe->markEnd(kSource, __LINE__, kOnRender);
        return;
    }

    probe->markBegin(kSource, __LINE__, kOnRender);
    stats.reserved = 0;
    if (m_quads.size() < m_count)
        m_quads.resize(m_count);
    probe->markEnd(kSource, __LINE__, kOnRender);

    probe->markBegin(kSource, __LINE__, kOnRender);
    size_t built = 0;
    for (size_t i = 0; i < m_count; ++i)
    {
        // Commands that paint themselves get no quad, so built can be smaller than m_count and the
        // quads stay packed in command order.
        if (m_commands[i].kind == 11)
            continue;
        BuildQuad(m_commands[i], &m_quads[built]);
        ++built;
    }
    // Shifts the finished vertices, after clipping and transform, so the clip moves along with the
    // picture. Done before the comparison, so a new offset counts as a change.
    if (xOffset != 0)
        for (size_t j = 0; j < built; ++j)
            for (UIVertex& v : m_quads[j].v)
                v.x += float(xOffset);
    probe->markEnd(kSource, __LINE__, kOnRender);

    // Skipping here leaves the owner's draw call and atlas figures from the last drawn frame in
    // place.
    if (unchanged(renderer, built))
        return;

    probe->markBegin(kSource, __LINE__, kOnRender);
    stats.drawCalls = 0;
    DrawBatches(renderer, &stats.drawCalls);
    probe->markEnd(kSource, __LINE__, kOnRender);

    const auto& atlases = m_textures->atlases();
    stats.atlasUsedHeight = atlases.empty() ? 0 : atlases.back()->usedHeight();
    stats.atlasBlocks = current ? int32_t(current->cells().placedBlocks()) : 0;

    probe->markBegin(kSource, __LINE__, kOnRender);
    renderer->Present();
    ++m_presented;
    probe->markEnd(kSource, __LINE__, kOnRender);
}

UIRenderMgr::ShownCommand UIRenderMgr::shownOf(const DrawCommand& c)
{
    ShownCommand out;
    out.kind = c.kind;
    // Kinds 3 and 10 upwards carry their texture in the command; the others draw from the page
    // their image sits on.
    out.texture = c.kind == 3 || c.kind >= 10 ? c.texture : c.image ? c.image->atlasTexture : nullptr;
    std::memcpy(out.shader, c.shader, sizeof out.shader);
    return out;
}

// Answers whether the frame can be skipped, and if not, records it as the one shown. The caller
// must therefore go on to draw it: a second call for the same frame could answer true.
bool UIRenderMgr::unchanged(UIRenderor* renderer, size_t built)
{
    // Compared in place, so an unchanged frame costs no copy: per command
    // its kind, texture and shader, then the quads as built.
    bool same = !m_redraw && renderer == m_shownRenderer && m_textures->uploads() == m_shownUploads &&
                m_count == m_shownCommands.size() && built == m_shownQuads.size() &&
                (built == 0 || std::memcmp(m_quads.data(), m_shownQuads.data(), built * sizeof(UIQuad)) == 0);
    for (size_t i = 0; same && i < m_count; ++i)
    {
        // What paints itself or comes from a caller's texture may have
        // changed without its command changing.
        const ShownCommand c = shownOf(m_commands[i]);
        const ShownCommand& was = m_shownCommands[i];
        // A single command of kind 10 or above makes the frame count as changed, however equal the
        // rest is.
        same = c.kind < 10 && c.kind == was.kind && c.texture == was.texture &&
               std::memcmp(c.shader, was.shader, sizeof c.shader) == 0;
    }
    if (same)
    {
        ++m_unchanged;
        return true;
    }
    m_shownCommands.resize(m_count);
    for (size_t i = 0; i < m_count; ++i)
        m_shownCommands[i] = shownOf(m_commands[i]);
    m_shownQuads.assign(m_quads.begin(), m_quads.begin() + ptrdiff_t(built));
    m_shownRenderer = renderer;
    // Remembering the upload count catches pages whose pixels changed while the quads and texture
    // pointers stayed the same.
    m_shownUploads = m_textures->uploads();
    m_redraw = false;
    return false;
}
