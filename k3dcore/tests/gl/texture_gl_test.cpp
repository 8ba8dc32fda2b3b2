// A texture loaded through the device's texture manager from a TGA file
// and bound with set_Texture on a quad drawn through the engine device on
// the OpenGL back-end, headless: each quarter of the quad shows its
// quarter of the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frameshot.h"
#include "glbuilt.h"
#include "quarters.h"
#include "k3deffectstate.h"
#include "k3deye.h"
#include "k3dtexture.h"
#include "k3dtexturemgr.h"
#include "texfixture.h"

namespace
{
constexpr int kWidth = 200;
constexpr int kHeight = 150;
constexpr uint32_t kBackground = 0x00202020u;

struct Vertex
{
    float x, y, z;
    uint32_t colour;
    float u, v;
};

} // namespace

TEST(TextureGL, ATextureFromTheManagerShowsItsTexelsOnAQuad)
{
    k3dtest::GLBuiltDevice d(kWidth, kHeight);
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    k3d::_Device& dev = d.device();
    ASSERT_NE(dev.GetMgrTexture(), nullptr) << "the OpenGL adapter has texture memory for the managers";
    k3dtest::TempDir dir("k3dtexgl");
    const std::string file = dir.Write("Quarters.tga", k3dtest::Tga(16, 16, k3dtest::Quarter));
    dev.GetMgrTexture()->set_SearchPath(0, (dir.path.string() + "/").c_str());
    REF<k3d::_Texture> texture =
        dev.GetMgrTexture()->LoadTexture("quarters.tga", 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->GetD3DTexture(), nullptr); // made when first bound

    REF<k3d::_Camera> camera(new k3d::_Camera(&dev));
    REF<k3d::_EyeProjInfo> projection(new k3d::_EyeProjInfo(&dev));
    camera->SetPosLookAtUp({0, 0, -3}, {0, 0, 0}, {0, 1, 0}, 1);
    projection->MakePerspective(float(M_PI / 3), kWidth, kHeight, 0.5f, 50);
    // The quad [-1, 1]^2 at z = 0, the picture's top row at y = 1.
    const Vertex quad[6] = {{-1, 1, 0, 0xFFFFFFFFu, 0, 0}, {1, 1, 0, 0xFFFFFFFFu, 1, 0},
                            {1, -1, 0, 0xFFFFFFFFu, 1, 1}, {-1, 1, 0, 0xFFFFFFFFu, 0, 0},
                            {1, -1, 0, 0xFFFFFFFFu, 1, 1}, {-1, -1, 0, 0xFFFFFFFFu, 0, 1}};

    ASSERT_EQ(dev.AutoResetDevice(), 1);
    ASSERT_EQ(dev.BeginDraw(), D3D_OK);
    dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | kBackground, 1.0f, 0);
    dev.set_Camera(camera);
    dev.set_EyeProject(projection);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    dev.SetWorldTransform(identity);
    EXPECT_EQ(dev.set_Texture(0, texture), texture.get());
    ASSERT_NE(texture->GetD3DTexture(), nullptr);
    dev.SetRenderState(D3DRS_LIGHTING, FALSE);
    dev.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev.GetEffectStateMgr()->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    EXPECT_EQ(dev.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(Vertex)), D3D_OK);
    dev.EndDraw();
    ASSERT_EQ(dev.Present(), D3D_OK);
    Frame frame;
    frame.width = kWidth;
    frame.height = kHeight;
    ASSERT_EQ(CaptureAndSave(d.d3d(), "", &frame), D3D_OK);

    // The middle of each quarter of the quad, and a point beside it.
    k3dtest::ExpectQuarters(dev, frame, identity, 1.3f, kBackground);
    // The texture counts in its manager.
    EXPECT_EQ(texture->GetResSize(), 1 + 1024 + 256 + 64 + 16 + 4);
    dev.set_Texture(0, nullptr);
    dev.set_Camera(nullptr);
    dev.set_EyeProject(nullptr);
}
