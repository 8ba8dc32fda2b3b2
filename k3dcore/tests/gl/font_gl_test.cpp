// The glyph texture of an engine font on the OpenGL back-end, headless:
// glyphs rasterised into their cells, saved as a picture, and drawn on
// quads with the text states (colour from the vertices, alpha from the
// texture), where the ink shows and the red ring around it does not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frameshot.h"
#include "glbuilt.h"
#include "k3deffectstate.h"
#include "k3dfont.h"
#include "k3dstate.h"
#include "k3dtexture.h"

namespace
{
constexpr int kWidth = 320;
constexpr int kHeight = 160;
constexpr uint32_t kBackground = 0x00203040u;
// An odd whole scale gives each texel a middle pixel: texel x covers pixels 3x to 3x + 2 of its
// quad, and its centre falls in pixel 3x + 1.
constexpr float kScale = 3.0f;

// The field order is that of the XYZRHW, DIFFUSE and TEX1 vertex format set before the draw; the
// two have to change together.
struct Vertex
{
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

} // namespace

TEST(FontGL, GlyphsShowTheirInkAndHideTheirRing)
{
    k3dtest::GLBuiltDevice d(kWidth, kHeight);
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    k3d::_Device& dev = d.device();
    REF<k3d::_FontA> font = k3d::_HlpCreateFontA(&dev);
    LOGFONTA lf{};
    lf.lfHeight = 24;
    lf.lfWeight = FW_BOLD;
    std::strcpy(lf.lfFaceName, "宋体");
    ASSERT_EQ(font->InitObjects(&lf, 0, 256), 1);
    // Kept as floats so that dividing a cell position by the texture size gives a fraction and not
    // a truncated 0.
    const float texW = float(font->get_TexWidth()), texH = float(font->get_TexHeight());
    const float cellH = float(font->get_CellHeight());

    // "Ag国", GBK
    const std::string text = "Ag国";
    std::vector<k3d::K3FontCatchStruct*> cells;
    for (const char* p = text.c_str(); *p;)
    {
        k3d::K3FontCatchStruct* cell = nullptr;
        // LoadChar fills in the cell and returns the position after the character it read. A
        // character may take several bytes, so the loop follows that pointer instead of stepping
        // by one, and three characters give three cells.
        p = font->LoadChar(p, cell);
        ASSERT_NE(cell, nullptr);
        cells.push_back(cell);
    }
    ASSERT_EQ(cells.size(), 3u);
    // Read back after the glyphs are loaded, so this copy holds their texels. It later decides
    // what each checked pixel of the frame should show.
    const std::vector<uint32_t> texels = k3dtest::ReadFontTexture(*font);
    ASSERT_FALSE(texels.empty()) << "the glyph texture reads back";
    auto texel = [&](int x, int y) { return texels[size_t(y) * font->get_TexWidth() + size_t(x)]; };

    // The texture for a person to look at, four pixels a texel: coverage as
    // grey, the ring red.
    {
        constexpr unsigned kZoom = 4;
        // The width in use is reckoned from the last cell loaded, and the next statement but one
        // limits it to the texture's own width.
        const unsigned used = unsigned(cells.back()->x) + 2 * unsigned(font->get_HalfCellWidth()) + 1;
        Frame picture;
        picture.width = std::min<unsigned>(font->get_TexWidth(), used) * kZoom;
        picture.height = unsigned(cellH + 2) * kZoom;
        for (unsigned y = 0; y < picture.height; ++y)
            for (unsigned x = 0; x < picture.width; ++x)
            {
                const uint32_t t = texel(int(x / kZoom), int(y / kZoom));
                const uint32_t a = t >> 24;
                // Coverage goes into all three channels and the texel's red is added on top: full
                // ink 0xFF000000 becomes white, and a ring texel 0x00FF0000 becomes pure red.
                picture.pixels.push_back(0xFF000000u | (t & 0x00FF0000u) | (a << 16) | (a << 8) | a);
            }
        EXPECT_TRUE(WriteFramePNG(picture, FramePath("FontGL_GlyphTexture")));
    }
    EXPECT_EQ(font->GetTexture()->SaveToFile(FramePath("FontGL_GlyphTextureSaved").c_str(), D3DXIFF_PNG),
              D3D_OK);

    // Each glyph on a quad kScale times its size, side by side.
    std::vector<Vertex> quads;
    // The left edge of each quad is kept so that the check after the draw can turn a texel of a
    // cell back into a screen pixel.
    std::vector<float> origins;
    float pen = 10.0f;
    const float top = 20.0f;
    for (const k3d::K3FontCatchStruct* cell : cells)
    {
        const float w = cell->fAdvance * kScale, h = cellH * kScale;
        const float u0 = cell->x / texW, v0 = cell->y / texH;
        const float u1 = (cell->x + cell->fAdvance) / texW, v1 = (cell->y + cellH) / texH;
        const uint32_t white = 0xFFFFFFFFu;
        // Direct3D 9 puts pixel centres at whole coordinates, so moving the quad by half a pixel
        // lines its texel edges up with pixel edges. Without it, point sampling would fall on the
        // borders between texels.
        const Vertex bl{pen - 0.5f, top + h - 0.5f, 0, 1, white, u0, v1};
        const Vertex tl{pen - 0.5f, top - 0.5f, 0, 1, white, u0, v0};
        const Vertex br{pen + w - 0.5f, top + h - 0.5f, 0, 1, white, u1, v1};
        const Vertex tr{pen + w - 0.5f, top - 0.5f, 0, 1, white, u1, v0};
        quads.insert(quads.end(), {bl, tl, br, tr, br, tl});
        origins.push_back(pen);
        pen += w + 8.0f;
    }

    ASSERT_EQ(dev.AutoResetDevice(), 1);
    ASSERT_EQ(dev.BeginDraw(), D3D_OK);
    dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | kBackground, 1.0f, 0);
    EXPECT_EQ(dev.set_Texture(0, font->GetTexture()), font->GetTexture());
    k3d::_StateMgr& states = *dev.GetStateMgr();
    dev.SetRenderState(D3DRS_LIGHTING, FALSE);
    dev.SetRenderState(D3DRS_ZENABLE, FALSE);
    // Source-alpha blending hides the ring: its alpha is 0, so the background stays, while full
    // ink with alpha 255 replaces it. The alpha test is off, so blending alone decides this.
    dev.SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev.SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev.SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev.SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    // Colour comes from the white vertices, so the red stored in ring texels does not reach the
    // screen. Alpha is texture times vertex alpha, and as the latter is full, the texture's
    // coverage passes unchanged.
    states.m_TextStageState.Set(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    states.m_TextStageState.Set(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    states.m_TextStageState.Set(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    states.m_TextStageState.Set(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    states.m_TextStageState.Set(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    states.m_SampleState.Set(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    states.m_SampleState.Set(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    states.m_SampleState.Set(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    dev.GetEffectStateMgr()->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    EXPECT_EQ(dev.DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(quads.size() / 3), quads.data(), sizeof(Vertex)),
              D3D_OK);
    dev.EndDraw();
    ASSERT_EQ(dev.Present(), D3D_OK);
    Frame frame;
    frame.width = kWidth;
    frame.height = kHeight;
    ASSERT_EQ(CaptureAndSave(d.d3d(), "", &frame), D3D_OK);

    // In each glyph: the middle of a texel that is full ink shows white, of
    // a ring texel the background.
    for (size_t i = 0; i < cells.size(); ++i)
    {
        SCOPED_TRACE(i);
        const k3d::K3FontCatchStruct* cell = cells[i];
        int inked = 0, ringed = 0, checked = 0;
        for (int y = 0; y < int(cellH); ++y)
            for (int x = 0; x < int(cell->fAdvance); ++x)
            {
                const uint32_t t = texel(int(cell->x) + x, int(cell->y) + y);
                // Only exact values count: full coverage without colour is ink, and red with no
                // coverage is ring. Partly covered edge texels match neither and are skipped, as
                // their blended colour is not predicted here.
                const bool ink = t == 0xFF000000u;
                const bool ring = t == 0x00FF0000u;
                if (!ink && !ring)
                    continue;
                // Aims at the centre of the enlarged texel. In the first glyph, with its origin at
                // 10, texel 4 covers pixels 22 to 24, and 10 + 4.5 * 3 = 23.5 gives pixel 23.
                const UINT px = UINT(origins[i] + (float(x) + 0.5f) * kScale);
                const UINT py = UINT(top + (float(y) + 0.5f) * kScale);
                const uint32_t got = frame.Rgb(px, py);
                if (ink)
                {
                    EXPECT_TRUE(k3dtest::NearColour(got, 0x00FFFFFFu, 16))
                        << std::hex << got << " at " << std::dec << px << "," << py;
                    ++inked;
                }
                else
                {
                    EXPECT_TRUE(k3dtest::NearColour(got, kBackground, 16))
                        << std::hex << got << " at " << std::dec << px << "," << py;
                    ++ringed;
                }
                ++checked;
            }
        // Without these minimums a blank or unringed glyph would pass, since the loop would have
        // compared nothing of that kind.
        EXPECT_GT(inked, 5);
        EXPECT_GT(ringed, 5);
    }
    dev.set_Texture(0, nullptr);
}
