// A quad drawn through a material on the OpenGL back-end, headless: the
// shared atom loads its stage texture through the device's texture
// manager, its switches are applied before the draw, and the frame shows
// what the alpha test keeps and what two-sided faces show from behind.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "frameshot.h"
#include "glbuilt.h"
#include "k3deffectstate.h"
#include "k3deye.h"
#include "k3dmaterial.h"
#include "k3dtexturemgr.h"
#include "quarters.h"
#include "texfixture.h"

namespace
{
constexpr int kWidth = 200;
constexpr int kHeight = 150;
constexpr uint32_t kBackground = 0x00202020u;
// The left half opaque, red above green; the right half blue at alpha 64,
// below the reference 128, so the test drops it.
constexpr uint32_t kTop = 0xFFFF0000u, kBottom = 0xFF00FF00u, kFaint = 0x400000FFu;

uint32_t Halves(uint32_t x, uint32_t y)
{
    return x >= 8 ? kFaint : y < 8 ? kTop : kBottom;
}

struct Vertex
{
    float x, y, z;
    uint32_t colour;
    float u, v;
};

// One frame of the quad [-1, 1]^2 at z = 0 drawn through the atom, seen from
// z = eyeZ, saved under the suffix; the probes are looked at while the
// camera is set.
void DrawThrough(k3dtest::GLBuiltDevice& d, k3d::_MtlAtom& atom, float eyeZ, const std::string& suffix,
                 std::initializer_list<k3dtest::Probe> probes)
{
    k3d::_Device& dev = d.device();
    REF<k3d::_Camera> camera(new k3d::_Camera(&dev));
    REF<k3d::_EyeProjInfo> projection(new k3d::_EyeProjInfo(&dev));
    camera->SetPosLookAtUp({0, 0, eyeZ}, {0, 0, 0}, {0, 1, 0}, 1);
    projection->MakePerspective(float(M_PI / 3), kWidth, kHeight, 0.5f, 50);
    const Vertex quad[6] = {{-1, 1, 0, 0xFFFFFFFFu, 0, 0}, {1, 1, 0, 0xFFFFFFFFu, 1, 0},
                            {1, -1, 0, 0xFFFFFFFFu, 1, 1}, {-1, 1, 0, 0xFFFFFFFFu, 0, 0},
                            {1, -1, 0, 0xFFFFFFFFu, 1, 1}, {-1, -1, 0, 0xFFFFFFFFu, 0, 1}};
    Frame frame;
    frame.width = kWidth;
    frame.height = kHeight;
    EXPECT_EQ(dev.AutoResetDevice(), 1);
    EXPECT_EQ(dev.BeginDraw(), D3D_OK);
    dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | kBackground, 1.0f, 0);
    dev.set_Camera(camera);
    dev.set_EyeProject(projection);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    dev.SetWorldTransform(identity);
    dev.SetRenderState(D3DRS_LIGHTING, FALSE);
    dev.GetEffectStateMgr()->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    // As the drawing code does: the switches, then the atom's texture.
    atom.ApplySetting(&dev);
    dev.set_Texture(0, atom.m_pTextures[0]);
    EXPECT_EQ(dev.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(Vertex)), D3D_OK);
    dev.EndDraw();
    EXPECT_EQ(dev.Present(), D3D_OK);
    EXPECT_EQ(CaptureAndSave(d.d3d(), suffix, &frame), D3D_OK);
    k3dtest::ExpectProbes(dev, frame, identity, probes);
    dev.set_Texture(0, nullptr);
    dev.set_Camera(nullptr);
    dev.set_EyeProject(nullptr);
}

} // namespace

TEST(MaterialGL, TheAlphaTestKeepsTheOpaqueTexelsSeenFromEitherSide)
{
    k3dtest::GLBuiltDevice d(kWidth, kHeight);
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    k3d::_Device& dev = d.device();
    ASSERT_NE(dev.GetMgrTexture(), nullptr);
    k3dtest::TempDir dir("k3dmtlgl");
    dir.Write("halves.tga", k3dtest::Tga(16, 16, Halves));
    dev.GetMgrTexture()->set_SearchPath(0, (dir.path.string() + "/").c_str());

    k3d::_SharedMtlAtom atom;
    atom.TextFile[0] = "halves.tga";
    atom.Mtl.dwTextureStage = 1;
    atom.Mtl.set_AlphaTest(true);
    atom.Mtl.set_DoubleFace(true);
    // Blending off: what the frame lacks of the faint half is the test's.
    atom.Mtl.set_Alpha(false);
    atom.m_dwRefColor = 0x80000000u;
    ASSERT_EQ(atom.Build(&dev), 1);
    ASSERT_TRUE(atom.m_pTextures[0]);

    const std::initializer_list<k3dtest::Probe> kept = {{-0.5f, 0.5f, kTop},
                                                        {-0.5f, -0.5f, kBottom},
                                                        {0.5f, 0.5f, kBackground},
                                                        {0.5f, -0.5f, kBackground},
                                                        {1.3f, 0.0f, kBackground}};
    {
        SCOPED_TRACE("from the front");
        DrawThrough(d, atom, -3, "front", kept);
    }
    {
        SCOPED_TRACE("from the back: two-sided");
        DrawThrough(d, atom, 3, "back", kept);
    }

    // The contrasts: one-sided, the back is culled; without the test, the
    // faint half shows.
    k3d::_MtlAtom oneSided = atom;
    oneSided.Mtl.set_DoubleFace(false);
    {
        SCOPED_TRACE("from the back: one-sided");
        DrawThrough(d, oneSided, 3, "back_onesided",
                    {{-0.5f, 0.5f, kBackground}, {-0.5f, -0.5f, kBackground}, {0.5f, 0.5f, kBackground}});
    }
    k3d::_MtlAtom untested = atom;
    untested.Mtl.set_AlphaTest(false);
    {
        SCOPED_TRACE("from the front: no alpha test");
        DrawThrough(d, untested, -3, "untested",
                    {{-0.5f, 0.5f, kTop}, {0.5f, 0.5f, kFaint}, {0.5f, -0.5f, kFaint}});
    }
}
