// The device's text renderer on the OpenGL back-end, headless: screen text
// shows its ink in the text's colour inside each glyph's box and leaves
// everything else untouched; camera-facing text lands where the device's
// Trans2Screen puts its anchor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "frameshot.h"
#include "glbuilt.h"
#include "k3dtest.h"
#include "k3deye.h"
#include "k3dfontrender.h"
#include "k3dpipe.h"

namespace
{
// Draws one short string in three ways and judges the captured pixels: flat text against the
// font's own texels, camera-facing text against projected points, and pipe-queued text against the
// same text drawn at once. Each frame is drawn between BeginDraw and EndDraw, presented, and only
// then captured. Find reduces a frame to the extent of its red ink. Font, camera and pipe stay set
// on the renderer or device between steps, so the tests set them back to null.
constexpr int kWidth = 320;
constexpr int kHeight = 160;
constexpr uint32_t kRed = 0x00FF0000u;

REF<k3d::_FontA> CjkFont(k3d::_Device& dev, LONG height)
{
    return k3dtest::SongFontA(dev, height, FW_BOLD, 256);
}

// The box of the pixels near the colour; empty (left > right) when none.
struct Box
{
    // Starts inside out, so the first pixel found sets all four edges through min and max: one
    // match at (50, 20) gives left = right = 50 and top = bottom = 20.
    int left = kWidth, top = kHeight, right = -1, bottom = -1;
    int count = 0;
};

// Scans the whole frame, so stray ink anywhere widens the box. At tolerance 40, kRed matches
// pixels with red of at least 215 and green and blue of at most 40.
Box Find(const Frame& frame, uint32_t colour)
{
    Box b;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (k3dtest::NearColour(frame.Rgb(UINT(x), UINT(y)), colour, 40))
            {
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
                ++b.count;
            }
    return b;
}
} // namespace

// Takes the expected picture from the font texture: finds each character's cell, works out which
// screen pixel shows each of its texels, and compares the two.
TEST(FontRenderGL, ScreenTextInksItsGlyphBoxesInItsColourAndNothingElse)
{
    k3dtest::GLBuiltDevice d(kWidth, kHeight);
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    k3d::_Device& dev = d.device();
    k3d::_FontRenderA* render = dev.GetFontRenderA();
    ASSERT_NE(render, nullptr);
    REF<k3d::_FontA> font = CjkFont(dev, 24);
    render->set_Font(font);

    constexpr float kScale = 2.0f, kX = 10.0f, kY = 10.0f;
    const std::string text = "Ab中"; // GBK
    ASSERT_EQ(dev.AutoResetDevice(), 1);
    ASSERT_EQ(dev.BeginDraw(), D3D_OK);
    dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    EXPECT_EQ(render->RenderTextScaled(kX, kY, 0, kScale, kScale, 0xFFFF0000u, text.c_str(), -1, 0), 1);
    dev.EndDraw();
    ASSERT_EQ(dev.Present(), D3D_OK);
    Frame frame;
    frame.width = kWidth;
    frame.height = kHeight;
    ASSERT_EQ(CaptureAndSave(d.d3d(), "", &frame), D3D_OK);

    // The glyphs' cells (cached by the draw) and their boxes on the screen.
    std::vector<k3d::K3FontCatchStruct*> cells;
    // LoadChar returns the position after the character it read, so the walk goes by characters,
    // not bytes, and stops at the terminator.
    for (const char* p = text.c_str(); *p;)
    {
        k3d::K3FontCatchStruct* cell = nullptr;
        p = font->LoadChar(p, cell);
        ASSERT_NE(cell, nullptr);
        cells.push_back(cell);
    }
    ASSERT_EQ(cells.size(), 3u);
    const std::vector<uint32_t> texels = k3dtest::ReadFontTexture(*font);
    ASSERT_FALSE(texels.empty());
    const float cellH = float(font->get_CellHeight());
    std::vector<float> lefts;
    float pen = kX;
    for (const k3d::K3FontCatchStruct* cell : cells)
    {
        // The left edge is noted before the step: with an advance of 12, the glyph after the one
        // at 10 starts at 10 + 12 * 2 = 34. After the loop pen is the line's right end, which
        // inBox uses.
        lefts.push_back(pen);
        pen += cell->fAdvance * kScale;
    }
    auto inBox = [&](int x, int y)
    {
        if (y < int(kY) - 1 || y > int(kY + cellH * kScale) + 1)
            return false;
        return x >= int(kX) - 1 && x <= int(pen) + 1;
    };

    // Inside: every full-ink texel shows red, every ring texel black.
    for (size_t i = 0; i < cells.size(); ++i)
    {
        SCOPED_TRACE(i);
        int inked = 0;
        for (int y = 0; y < int(cellH); ++y)
            for (int x = 0; x < int(cells[i]->fAdvance); ++x)
            {
                const uint32_t t =
                    texels[size_t(cells[i]->y + y) * font->get_TexWidth() + size_t(cells[i]->x + x)];
                // Texels between full ink and ring have no plain expected colour on the screen, so
                // they are passed over.
                if (t != 0xFF000000u && t != 0x00FF0000u)
                    continue;
                // The half aims at the middle of the enlarged texel: in the first glyph x = 3
                // gives 10 + 3.5 * 2 = 17, one of the two pixels, 16 and 17, it covers.
                const UINT px = UINT(lefts[i] + (float(x) + 0.5f) * kScale);
                const UINT py = UINT(kY + (float(y) + 0.5f) * kScale);
                const uint32_t want = t == 0xFF000000u ? kRed : 0;
                EXPECT_TRUE(k3dtest::NearColour(frame.Rgb(px, py), want, 16))
                    << std::hex << frame.Rgb(px, py) << " at " << std::dec << px << "," << py;
                inked += t == 0xFF000000u;
            }
        // Without this, a glyph with no full-ink texels would pass with no red ever looked for.
        EXPECT_GT(inked, 10);
    }
    // Outside the boxes: black.
    int lit = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (!inBox(x, y) && frame.Rgb(UINT(x), UINT(y)) != 0)
                ++lit;
    EXPECT_EQ(lit, 0);
    render->set_Font(nullptr);
}

// Measures the red ink's box against two projected points, the anchor and a point one unit above
// it along the camera's up vector. Tolerances are fractions of the distance between them, so they
// follow the size of the text on the screen.
TEST(FontRenderGL, CameraFacingTextCoversThePixelsTrans2ScreenPredictsForItsAnchor)
{
    k3dtest::GLBuiltDevice d(kWidth, kHeight);
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    k3d::_Device& dev = d.device();
    k3d::_FontRenderA* render = dev.GetFontRenderA();
    REF<k3d::_FontA> font = CjkFont(dev, 24);
    render->set_Font(font);
    REF<k3d::_Camera> camera(new k3d::_Camera(&dev));
    REF<k3d::_EyeProjInfo> projection(new k3d::_EyeProjInfo(&dev));
    // Seen from the side and above, so that facing the camera matters.
    camera->SetPosLookAtUp({6, 3, -8}, {0, 0, 0}, {0, 1, 0}, 1);
    projection->MakePerspective(float(M_PI / 4), kWidth, kHeight, 1, 100);

    struct Case
    {
        const char* name;
        D3DXVECTOR3 anchor;
        uint32_t flags;
    };
    const Case cases[] = {{"centred", {0.5f, 0.2f, 0.0f}, k3d::K3TEXT_CENTER},
                          {"from its lower-left corner", {-2.0f, -0.5f, 0.5f}, 0}};
    const std::string text = "Ab中";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(dev.AutoResetDevice(), 1);
        ASSERT_EQ(dev.BeginDraw(), D3D_OK);
        dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        dev.set_Camera(camera);
        dev.set_EyeProject(projection);
        EXPECT_EQ(render->Render3DBillboardText(c.anchor.x, c.anchor.y, c.anchor.z, 1, 1, 0xFFFF0000u,
                                                text.c_str(), -1, c.flags),
                  1);
        dev.EndDraw();
        ASSERT_EQ(dev.Present(), D3D_OK);
        Frame frame;
        frame.width = kWidth;
        frame.height = kHeight;
        ASSERT_EQ(CaptureAndSave(d.d3d(), c.flags ? "_centred" : "_corner", &frame), D3D_OK);

        D3DXVECTOR3 at;
        // Must run while the camera and projection of the draw are still set on the device, which
        // is why they are cleared only after the loop.
        ASSERT_EQ(dev.Trans2Screen(&at, c.anchor), 1);
        // One line is one unit: its height on the screen at the anchor.
        D3DXVECTOR3 up;
        const D3DXVECTOR3 above = c.anchor + D3DXVECTOR3(camera->m_vUp) * 1.0f;
        ASSERT_EQ(dev.Trans2Screen(&up, above), 1);
        const float line = std::hypot(up.x - at.x, up.y - at.y);
        // Keeps the fractions below meaningful: at a line of 18 pixels, 0.15 of it allows the
        // middle to be 2.7 pixels off.
        ASSERT_GT(line, 10.0f);

        const Box red = Find(frame, kRed);
        ASSERT_GT(red.count, 20);
        EXPECT_LE(red.bottom - red.top, int(line) + 2);
        if (c.flags & k3d::K3TEXT_CENTER)
        {
            // The block's middle at the anchor, within a glyph's margins.
            EXPECT_NEAR(0.5f * float(red.left + red.right), at.x, 0.15f * line);
            EXPECT_NEAR(0.5f * float(red.top + red.bottom), at.y, 0.15f * line);
        }
        else
        {
            // Right of and above the anchor, starting at it.
            EXPECT_GE(red.left, int(at.x) - 1);
            // Screen y grows downwards, so ink above the anchor has the smaller y. The next two
            // checks bound the gap from the other side: at a line of 18, at most 3.6 pixels
            // sideways and 5.4 upwards.
            EXPECT_LE(red.bottom, int(at.y) + 1);
            EXPECT_LE(red.left - at.x, 0.2f * line);
            EXPECT_LE(at.y - red.bottom, 0.3f * line);
        }
    }
    dev.set_Camera(nullptr);
    dev.set_EyeProject(nullptr);
    render->set_Font(nullptr);
}

// Shoots the same text twice, directly and through the pipe, and wants equal colour in every
// pixel; only the top byte is left out of the comparison.
TEST(FontRenderGL, TextQueuedInThePipeDrawsInTheAlphaPassAsTheSameTextDrawnAtOnce)
{
    k3dtest::GLBuiltDevice d(kWidth, kHeight);
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    k3d::_Device& dev = d.device();
    k3d::_FontRenderA* render = dev.GetFontRenderA();
    REF<k3d::_FontA> font = CjkFont(dev, 24);
    REF<k3d::_FontA> other = CjkFont(dev, 12);
    REF<k3d::_RenderPipe> pipe(new k3d::_RenderPipe(&dev));
    const std::string text = "Ab中";

    auto frame = [&](bool queued, const char* suffix)
    {
        Frame f;
        f.width = kWidth;
        f.height = kHeight;
        EXPECT_EQ(dev.AutoResetDevice(), 1);
        EXPECT_EQ(dev.BeginDraw(), D3D_OK);
        dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        render->set_Font(font);
        if (queued)
        {
            dev.set_RenderPipe(pipe);
            EXPECT_EQ(
                render->Pipe2DTextScaled(&dev, K3Vector3{10, 10, 0}, 2, 2, 0xFFFF0000u, text.c_str(), -1, 0),
                1);
            // The font changes before the pipe is drawn; the queued text
            // keeps its own.
            render->set_Font(other);
            pipe->SortPipe();
            pipe->SubmitPipeNoAlpha();
            pipe->SubmitPipeAlpha();
            pipe->Reset();
            dev.set_RenderPipe(nullptr);
        }
        else
            EXPECT_EQ(render->RenderTextScaled(10, 10, 0, 2, 2, 0xFFFF0000u, text.c_str(), -1, 0), 1);
        dev.EndDraw();
        EXPECT_EQ(dev.Present(), D3D_OK);
        EXPECT_EQ(CaptureAndSave(d.d3d(), suffix, &f), D3D_OK);
        return f;
    };
    const Frame now = frame(false, "_now");
    const Frame later = frame(true, "_queued");
    ASSERT_EQ(now.pixels.size(), later.pixels.size());
    // Two blank frames would also be equal, so the text must be there first.
    EXPECT_GT(Find(now, kRed).count, 100);
    int differ = 0;
    for (size_t i = 0; i < now.pixels.size(); ++i)
        differ += (now.pixels[i] & 0x00FFFFFFu) != (later.pixels[i] & 0x00FFFFFFu);
    EXPECT_EQ(differ, 0);
    // The last set_Font in the test named the other font, so finding this one shows that working
    // through the pipe put the queued text's font on the renderer and left it there.
    EXPECT_EQ(render->get_Font(), static_cast<qfx_singlebyte::K3_FontX*>(font.get()));
    render->set_Font(nullptr);
}
