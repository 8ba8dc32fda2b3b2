// A camera and a perspective projection drawing through the engine device
// on the OpenGL back-end, headless: a cube shows its front face where the
// device's Trans2Screen (the state machine's world-to-screen matrix) puts
// its corners.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "d3d9layer.h"
#include "frameshot.h"
#include "glbuilt.h"
#include "k3deffectstate.h"
#include "k3deye.h"
#include "k3dstate.h"

namespace
{
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr uint32_t kFront = 0x00FF0000u;

struct Vertex
{
    float x, y, z;
    uint32_t colour;
};

// The cube [-1, 1]^3, each face two triangles of its own colour.
std::vector<Vertex> Cube()
{
    const uint32_t colours[6] = {kFront, 0x0000FF00u, 0x000000FFu, 0x00FFFF00u, 0x0000FFFFu, 0x00FF00FFu};
    std::vector<Vertex> out;
    // Face: the axis it faces along and its sign.
    int face = 0;
    for (int axis = 0; axis < 3; ++axis)
        for (float sign : {-1.0f, 1.0f})
        {
            // The z = -1 face (facing the camera) is face 0.
            const uint32_t colour = colours[axis == 2 ? (sign < 0 ? 0 : 1) : 2 + face % 4];
            if (axis != 2)
                ++face;
            auto corner = [&](float u, float v)
            {
                float p[3];
                p[axis] = sign;
                p[(axis + 1) % 3] = u;
                p[(axis + 2) % 3] = v;
                return Vertex{p[0], p[1], p[2], 0xFF000000u | colour};
            };
            const Vertex a = corner(-1, -1), b = corner(1, -1), c = corner(1, 1), d = corner(-1, 1);
            out.insert(out.end(), {a, b, c, a, c, d});
        }
    return out;
}

bool Near(uint32_t got, uint32_t want)
{
    return k3dtest::NearColour(got, want, 8);
}
} // namespace

TEST(EyeGL, TheFrontFaceLiesWhereTheScreenMatrixPutsItsCorners)
{
    k3dtest::GLBuiltDevice d(kWidth, kHeight);
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    k3d::_Device& dev = d.device();
    REF<k3d::_Camera> camera(new k3d::_Camera(&dev));
    REF<k3d::_EyeProjInfo> projection(new k3d::_EyeProjInfo(&dev));
    camera->SetPosLookAtUp({1.2f, 0.9f, -5}, {0, 0, 0}, {0, 1, 0}, 1);
    projection->MakePerspective(float(M_PI / 4), kWidth, kHeight, 1, 100);

    ASSERT_EQ(dev.AutoResetDevice(), 1);
    ASSERT_EQ(dev.BeginDraw(), D3D_OK);
    dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    dev.set_Camera(camera);
    dev.set_EyeProject(projection);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    dev.SetWorldTransform(identity);
    dev.SetRenderState(D3DRS_LIGHTING, FALSE);
    dev.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev.SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    dev.GetEffectStateMgr()->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    const std::vector<Vertex> cube = Cube();
    EXPECT_EQ(dev.DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(cube.size() / 3), cube.data(), sizeof(Vertex)),
              D3D_OK);
    EXPECT_EQ(dev.m_dwDrawCalls, 1u);
    dev.EndDraw();
    ASSERT_EQ(dev.Present(), D3D_OK);
    Frame frame;
    frame.width = kWidth;
    frame.height = kHeight;
    ASSERT_EQ(CaptureAndSave(d.d3d(), "", &frame), D3D_OK);

    D3DXVECTOR3 centre;
    ASSERT_EQ(dev.Trans2Screen(&centre, D3DXVECTOR3(0, 0, -1)), 1);
    EXPECT_TRUE(Near(frame.Rgb(UINT(centre.x), UINT(centre.y)), kFront));
    for (float x : {-1.0f, 1.0f})
        for (float y : {-1.0f, 1.0f})
        {
            D3DXVECTOR3 c;
            ASSERT_EQ(dev.Trans2Screen(&c, D3DXVECTOR3(x, y, -1)), 1);
            // Three pixels toward the centre is on the face; three beyond
            // the corner is not.
            D3DXVECTOR3 in = centre - c;
            D3DXVec3Normalize(&in, &in);
            const D3DXVECTOR3 inside = c + in * 3, outside = c - in * 3;
            char where[96];
            std::snprintf(where, sizeof where, "corner (%g, %g) at (%.1f, %.1f)", x, y, c.x, c.y);
            SCOPED_TRACE(where);
            ASSERT_TRUE(inside.x >= 0 && inside.x < kWidth && inside.y >= 0 && inside.y < kHeight);
            EXPECT_TRUE(Near(frame.Rgb(UINT(inside.x), UINT(inside.y)), kFront));
            ASSERT_TRUE(outside.x >= 0 && outside.x < kWidth && outside.y >= 0 && outside.y < kHeight);
            EXPECT_FALSE(Near(frame.Rgb(UINT(outside.x), UINT(outside.y)), kFront));
        }
    // A point behind the camera has no place on the screen.
    D3DXVECTOR3 behind;
    EXPECT_EQ(dev.Trans2Screen(&behind, D3DXVECTOR3(2.4f, 1.8f, -10)), 0);
    dev.set_Camera(nullptr);
    dev.set_EyeProject(nullptr);
}
