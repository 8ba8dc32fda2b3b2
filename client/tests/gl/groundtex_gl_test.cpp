// The ground colour textures against what is drawn: a scene on the OpenGL
// back-end, headless, shows a flat ground frame model with the colour
// texture as its material's texture, seen from straight above; at probe
// positions on the ground the pixel the camera puts the position at holds
// the texel that PickColor and GetMTexColor answer for it. The frame goes
// to PNG for a person to look at.
#include <gtest/gtest.h>

#include <string>

#include "gamelib/texturecolor/mapctexture.h"
#include "lm3dfmodel.h"
#include "lm3dglpage.h"
#include "lm3dmodelfiles.h"
#include "lm3dscene.h"
#include "texfixture.h"

namespace
{
using lm3dtest::FrameSpec;

constexpr int kCells = 8;
constexpr float kSize = 8.0f;
// Four by four texels, each of its own colour, over the ground once.
constexpr uint32_t kTexels = 4;

uint32_t Texel(uint32_t x, uint32_t y)
{
    return 0xFF000000u | ((40 + x * 60) << 16) | ((40 + y * 60) << 8) | (200 - (x + y) * 20);
}

// A flat ground at y 0 over x and z from 0 to kSize, facing up, its
// coordinates u = x / kSize, v = z / kSize; its material lit by its own
// colour, white, so that the texture shows as it is.
FrameSpec Ground(const std::string& texture)
{
    FrameSpec s;
    std::vector<float> pos, uv;
    for (int j = 0; j <= kCells; ++j)
        for (int i = 0; i <= kCells; ++i)
        {
            const float x = kSize * float(i) / kCells, z = kSize * float(j) / kCells;
            pos.insert(pos.end(), {x, 0.0f, z});
            uv.insert(uv.end(), {x / kSize, z / kSize});
        }
    std::vector<uint16_t> idx;
    auto v = [](int i, int j) { return uint16_t(j * (kCells + 1) + i); };
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i)
            idx.insert(idx.end(), {v(i, j), v(i, j + 1), v(i + 1, j), v(i + 1, j), v(i, j + 1), v(i + 1, j + 1)});
    s.positions = {pos};
    s.indices = idx;
    s.subsets = {uint32_t(idx.size())};
    s.box = K3Box3{{0, -0.1f, 0}, {kSize, 0.1f, kSize}};
    s.uvAndColour = true;
    s.uv = uv;
    s.material = [texture](k3d::_SharedMtlAtom& atom, size_t)
    {
        atom.Mtl.Diffuse = {1, 1, 1, 1};
        atom.Mtl.Emissive = {1, 1, 1, 1};
        atom.Mtl.Ambient = {0, 0, 0, 1};
        atom.Mtl.set_DoubleFace(true);
        atom.Mtl.dwTextureStage = 1;
        atom.TextFile[0] = texture.c_str();
    };
    return s;
}

class GroundTexturesDrawn : public lm3dgltest::PageOnOpenGL
{
protected:
    lm3dtest::ModelFolder folder{"mapctex_gl"};
};
} // namespace

TEST_F(GroundTexturesDrawn, TheDrawnGroundShowsTheTexelThePicksAnswerAtEachProbe)
{
    const std::string colour = folder.Write("colour.tga", k3dtest::Tga(kTexels, kTexels, Texel));
    const std::string ground = folder.Write("ground.k3f", lm3dtest::FrameFile(Ground(colour)));
    Page("<scene name=s width=200 height=150>"
         "  <fmodel name=ground Src=\"" +
         ground +
         "\"/>"
         "</scene>");
    if (!Ready())
        GTEST_SKIP() << "no OpenGL device here";
    auto* scene = Named<LM3D_Scene>("s");
    ASSERT_NE(scene, nullptr);
    auto* model = Named<LM3D_FModel>("ground");
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->GetRenderAble(), nullptr);
    // Straight down onto the middle of the ground, north (+z) up.
    Run("var s = find(\"s\"); s.camera.pos = \"4,12,4\"; s.camera.dir = \"0,-1,0\"; s.camera.up = \"0,0,1\";");

    script::VREFT<MapCTexture> tex(new MapCTexture());
    tex->setParent(scene, nullptr);
    tex->OnCreat();
    tex->setName("TextrueInfo");
    ASSERT_TRUE(tex->SetGroundModel("ground"));
    // The same picture under another name: the texture cache shares a
    // texture by name, and the material's copy is drawn from video memory
    // while the picks lock a system-memory one.
    const std::string picked = folder.Write("colour_pick.tga", k3dtest::Tga(kTexels, kTexels, Texel));
    tex->LoadTexture(picked.c_str());
    tex->LoadInfoTexture(picked.c_str());
    tex->LoadGroundTexture(picked.c_str());
    tex->set_ColorQueryName("ground");

    const Frame frame = FrameAt(100000, "mapctexture_ground_from_above");
    k3d::_IPickColor* pick = tex.get();
    int probes = 0;
    // The centre of each texel's square on the ground.
    for (uint32_t ty = 0; ty < kTexels; ++ty)
        for (uint32_t tx = 0; tx < kTexels; ++tx)
        {
            const float x = (float(tx) + 0.5f) * kSize / kTexels, z = (float(ty) + 0.5f) * kSize / kTexels;
            SCOPED_TRACE(testing::Message() << "texel " << tx << ", " << ty);
            const uint32_t picked = pick->PickColor(D3DXVECTOR3(x, 0, z));
            EXPECT_EQ(picked, Texel(tx, ty));
            script::ARGS at;
            at.add(double(x));
            at.add(0.0);
            at.add(double(z));
            script::CFUNRESULT r = tex->fun("GetMTexColor", at);
            ASSERT_TRUE(r.hasValue());
            EXPECT_EQ(uint32_t(r.value()->to_long()), picked);
            const uint32_t drawn = At(frame, scene, D3DXVECTOR3(x, 0, z));
            EXPECT_TRUE(lm3dgltest::Near(drawn, picked & 0xFFFFFFu, 12)) << std::hex << drawn << " for " << picked;
            ++probes;
        }
    EXPECT_EQ(probes, 16);
    tex->del();
}
