// The engine's construction, publication and drawing state: origin, clip,
// alpha, depth, the transform list and the frame counters.
#include "flatrender_ok.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine_source.h"
#include "flatrender_entry.h"
#include "xassert.h"
#include "xservice.h"
#include "xtraceprint.h"

namespace
{
// The date text must outlive every reader of the registry: a copy of its own,
// made once and never freed.
const char* publishedDate()
{
    // The lambda runs on the first call only, so a failed allocation leaves null as the answer for
    // the rest of the process.
    static char* date = []
    {
        const size_t size = std::strlen(flatrender::kBuildDate) + 1;
        char* copy = static_cast<char*>(std::malloc(size));
        if (copy)
            std::memcpy(copy, flatrender::kBuildDate, size);
        return copy;
    }();
    return date;
}
} // namespace

flatrender_ok::flatrender_ok(TextureMgr* textures)
    : m_render(textures), m_textures(textures ? textures : TextureMgr::GetInstance()), m_ownTextures(textures)
{
    // The list needs this entry before any transform call, because appendTransform reads back();
    // resetState only shortens the list and never fills it.
    m_transforms.emplace_back();
    xtraceprint("reg_instance:%s %p\r\n", "ixgraphics", static_cast<void*>(this));
    xservice::publish("ixgraphics", static_cast<ixgraphics*>(this), publishedDate());
    m_window = nullptr;
    m_driver = nullptr;
    m_counters = DrawStats{};
    resetState();
}

void flatrender_ok::resetState()
{
    // Without an injected manager the process's one is looked up again at each reset.
    m_textures = m_ownTextures ? m_ownTextures : TextureMgr::GetInstance();
    m_z = 0.0;
    m_alpha = 1.0f;
    m_originX = m_originY = 0;
    m_clearColor = 0;
    m_scaleX = 1.0;
    m_clip = RECT{0, 0, 1000000, 1000000};
    m_transform = Matrix3();
    // The first entry is always the identity.
    if (m_transforms.size() >= 2)
        m_transforms.resize(1);
    // setFont compares whole descriptions byte by byte, so the struct is zeroed rather than set
    // field by field.
    std::memset(&m_font, 0, sizeof m_font);
    m_font.font.lfWidth = 8;
    m_font.font.lfHeight = 16;
    m_font.border = -1;
    m_counters.images = 0;
    m_counters.chars = 0;
    m_counters.linesAndFills = 0;
    m_render.BeginFrame();
}

// Draw calls add the origin as they queue a command, so a change here does not move commands
// already queued.
int flatrender_ok::setOrigin(int x, int y)
{
    m_originX = x;
    m_originY = y;
    return x;
}

// Returns the new x origin, but 0 when nothing moves, whatever the origin is then.
int flatrender_ok::moveOrigin(int dx, int dy)
{
    if (dx == 0 && dy == 0)
        return 0;
    return setOrigin(m_originX + dx, m_originY + dy);
}

// Transforms accumulate until resetState; no call takes back a single one. Commands hold a copy of
// m_transform, so those built earlier keep the old one.
void flatrender_ok::appendTransform(const Matrix3& L)
{
    Matrix3 product = L;
    Matrix3::Multiply(product, m_transforms.back());
    m_transforms.push_back(product);
    m_transform = product;
}

void flatrender_ok::scaleAt(int x, int y, float sx, float sy)
{
    // Compared in whole hundredths after truncation: 1.004 gives 100 and counts as no scaling,
    // while 0.999 gives 99 and does not.
    const bool unitX = engine::truncate(sx * 100.0f) == 100;
    if (unitX && engine::truncate(sy * 100.0f) == 100)
        return;
    xassert(sx >= 0 && sy >= 0, "x>=0 && y>=0", engine::kSource, engine::kScaleAssertLine);
    m_scaleX *= sx;
    // Only sx enters the matrix: the engine scales uniformly.
    Matrix3 L;
    // Moving (x, y) to zero and back keeps that point fixed. With x = 10 and sx = 2, 10 stays at
    // 10 and 15 goes to 5, 10, then 20.
    Matrix3::Translate(L, float(-x), float(-y));
    Matrix3::Scale(L, sx);
    Matrix3::Translate(L, float(x), float(y));
    appendTransform(L);
    if (!unitX)
    {
        if (m_font.font.lfWidth > 0)
            m_font.font.lfWidth = engine::truncate(m_font.font.lfWidth * m_scaleX);
        if (m_font.font.lfHeight > 0)
            m_font.font.lfHeight = engine::truncate(m_font.font.lfHeight * m_scaleX);
    }
}

// Turns about (x, y), taken without the origin, and leaves m_scaleX and the font alone.
void flatrender_ok::rotateAt(int x, int y, float angle)
{
    Matrix3 L;
    Matrix3::Translate(L, float(-x), float(-y));
    Matrix3::Rotate(L, -angle);
    Matrix3::Translate(L, float(x), float(y));
    appendTransform(L);
}

// The old clip goes to out first, so a caller can restore it through setClip. The edges are
// relative to the origin: with origin x 100, left 10 and right 50 narrow the clip to 110 and 150.
// Areas that do not overlap leave left beyond right or top beyond bottom.
RECT* flatrender_ok::intersectClip(RECT* out, int left, int top, int right, int bottom)
{
    if (out)
        *out = m_clip;
    m_clip.left = std::max(m_clip.left, LONG(left + m_originX));
    m_clip.top = std::max(m_clip.top, LONG(top + m_originY));
    m_clip.right = std::min(m_clip.right, LONG(right + m_originX));
    m_clip.bottom = std::min(m_clip.bottom, LONG(bottom + m_originY));
    return out;
}

// Replaces the clip with screen coordinates; unlike intersectClip, it adds no origin.
int flatrender_ok::setClip(int left, int top, int right, int bottom)
{
    m_clip = RECT{left, top, right, bottom};
    return right;
}

RECT* flatrender_ok::getClip(RECT* out)
{
    if (out)
        *out = m_clip;
    return out;
}

double flatrender_ok::setZ(double z)
{
    const double previous = m_z;
    m_z = z;
    return previous;
}

// Replaces the alpha, where scaleAlpha multiplies it, and returns the old value for restoring.
float flatrender_ok::setAlpha(float alpha)
{
    xassert(alpha >= 0, "a>=0", engine::kSource, engine::kAlphaAssertLine);
    const float previous = m_alpha;
    m_alpha = alpha;
    return previous;
}

// The state is copied by value, so later changes to clip, alpha, depth or transform do not reach a
// command already made.
DrawCommand flatrender_ok::command(uint8_t kind) const
{
    DrawCommand c;
    c.kind = kind;
    c.destWidth = c.destHeight = -1;
    c.partWidth = c.partHeight = 0;
    c.alpha = m_alpha;
    c.z = float(m_z);
    c.clipLeft = m_clip.left;
    c.clipTop = m_clip.top;
    c.clipRight = m_clip.right;
    c.clipBottom = m_clip.bottom;
    c.transform = m_transform;
    return c;
}
