// Texture files on the OpenGL device, headless: a PNG, a keyed TGA and a DXT
// file (which this device stores decoded) loaded into the default pool, as
// the engine's loader does, drawn texel for pixel and read back from the
// presented frame (written as PNG for a person to look at).
#include <gtest/gtest.h>

#include <vector>

#include "d3d9layer.h"
#include "d3dx9tex.h"
#include "frameshot.h"
#include "screentest.h"
#include "texfixtures.h"

namespace
{
constexpr UINT kWidth = 64;
constexpr UINT kHeight = 32;

// 16 x 16: four quadrants red, green, blue, white.
std::vector<uint32_t> Quadrants()
{
    std::vector<uint32_t> p(16 * 16);
    const uint32_t colours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    for (UINT y = 0; y < 16; ++y)
        for (UINT x = 0; x < 16; ++x)
            p[y * 16 + x] = colours[(y / 8) * 2 + x / 8];
    return p;
}

class TexOnOpenGL : public HeadlessDeviceTest
{
protected:
    TexOnOpenGL() : HeadlessDeviceTest(kWidth, kHeight, D3DFMT_UNKNOWN) {}
    void SetUp() override
    {
        HeadlessDeviceTest::SetUp();
        if (!m_device)
            return;
        // Blending keeps the keyed texels' transparency visible.
        m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }

    IDirect3DTexture9* Load(const texfix::Bytes& file)
    {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_device, file.data(), UINT(file.size()), 0, 0, 1, 0,
                                                      D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, D3DX_FILTER_POINT,
                                                      D3DX_FILTER_NONE, 0x00FF00FF, nullptr, nullptr, &t),
                  D3D_OK);
        return t;
    }

    void Draw(IDirect3DTexture9* t, float x0)
    {
        m_device->SetTexture(0, t);
        const std::vector<ScreenVertex> v = ScreenRect(x0, 0, x0 + 16, 16, 0xFFFFFFFF);
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v.data(), sizeof(ScreenVertex)), D3D_OK);
        m_device->SetTexture(0, nullptr);
    }
};
} // namespace

TEST_F(TexOnOpenGL, LoadedFilesDrawTexelForPixel)
{
    const std::vector<uint32_t> quadrants = Quadrants();
    const texfix::Bytes png = texfix::Png(quadrants, 16, 16, PNG_FORMAT_BGRA);
    // The TGA's white quadrant is the key colour instead.
    std::vector<uint32_t> keyed = quadrants;
    for (uint32_t& c : keyed)
        if (c == 0xFFFFFFFF)
            c = 0xFFFF00FF;
    const texfix::Bytes tga =
        texfix::Tga(2, 24, 16, 16, 0, texfix::TgaPixels(keyed, 16, 16, 3, false, false));
    // DXT1 blocks of one colour each: the device keeps them as blocks.
    const texfix::Bytes dxt = texfix::Dds(D3DFMT_DXT1, D3DRTYPE_TEXTURE, 16, 16, 1, 1,
                                          [](UINT, UINT, texfix::Bytes* b)
                                          {
                                              for (size_t i = 0; i < b->size(); i += 8)
                                              {
                                                  const uint16_t c = (i / 8) % 4 < 2 ? 0xF800 : 0x001F;
                                                  (*b)[i] = (*b)[i + 2] = uint8_t(c);
                                                  (*b)[i + 1] = (*b)[i + 3] = uint8_t(c >> 8);
                                              }
                                          });
    IDirect3DTexture9* textures[] = {Load(png), Load(tga), Load(dxt)};
    for (IDirect3DTexture9* t : textures)
        ASSERT_NE(t, nullptr);
    D3DSURFACE_DESC desc;
    textures[2]->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_DXT1) << "the device offers DXT1, so the file's blocks are kept";

    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF404040, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    for (int i = 0; i < 3; ++i)
        Draw(textures[i], float(i * 20));
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    Frame frame;
    frame.width = kWidth;
    frame.height = kHeight;
    ASSERT_EQ(CaptureAndSave(m_device, "", &frame), D3D_OK);
    for (IDirect3DTexture9* t : textures)
        t->Release();

    // PNG: the quadrants as they are.
    EXPECT_EQ(frame.Rgb(2, 2), 0xFF0000u);
    EXPECT_EQ(frame.Rgb(13, 2), 0x00FF00u);
    EXPECT_EQ(frame.Rgb(2, 13), 0x0000FFu);
    EXPECT_EQ(frame.Rgb(13, 13), 0xFFFFFFu);
    // TGA: the keyed quadrant shows the clear colour through.
    EXPECT_EQ(frame.Rgb(22, 2), 0xFF0000u);
    EXPECT_EQ(frame.Rgb(33, 13), 0x404040u);
    // DXT: rows of blocks red, red, blue, blue across.
    EXPECT_EQ(frame.Rgb(42, 2), 0xFF0000u);
    EXPECT_EQ(frame.Rgb(53, 2), 0x0000FFu);
    // Outside the quads: the clear colour.
    EXPECT_EQ(frame.Rgb(62, 20), 0x404040u);
}
