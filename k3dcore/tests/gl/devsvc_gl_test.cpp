// The device's services drawing for real on the OpenGL back-end, headless:
// the pixels an occlusion query counts, the debug shapes in a frame (kept
// as PNG), and the soft-particle depth map filled with its effect and read
// back through a test effect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "frameshot.h"
#include "glbuilt.h"
#include "k3dtest.h"
#include "k3dboxrender.h"
#include "k3deffectstate.h"
#include "k3deye.h"
#include "k3dfontrender.h"
#include "k3dshader.h"
#include "k3dshadermgr.h"
#include "k3dsoftparticle.h"
#include "k3dtechnique.h"
#include "k3dtexture.h"
#include "texfixture.h"

namespace
{
// The layout has to match D3DFVF_XYZRHW | D3DFVF_DIFFUSE: four floats, then the packed colour, 20
// bytes in all. Its size is also the stride of the draw, so a new or reordered field needs a new
// vertex format.
struct ColourVertex
{
    float x, y, z, rhw;
    D3DCOLOR colour;
};

// A filled screen rectangle from (left, top) to (right, bottom) at depth z.
void ScreenQuad(k3d::_Device& dev, float left, float top, float right, float bottom, float z, D3DCOLOR colour)
{
    const ColourVertex quad[4] = {{left, top, z, 1, colour},
                                  {right, top, z, 1, colour},
                                  {left, bottom, z, 1, colour},
                                  {right, bottom, z, 1, colour}};
    // Stage 0 takes its colour from the vertices alone, so a texture still bound from an earlier
    // draw does not change the quad's colour.
    dev.GetStateMgr()->m_TextStageState.Set(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev.GetStateMgr()->m_TextStageState.Set(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // XYZRHW positions are already in pixels, so the camera, projection and world matrix have no
    // effect on this quad. That lets the tests place it by screen coordinates whatever view is
    // set.
    dev.GetEffectStateMgr()->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    EXPECT_EQ(dev.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ColourVertex)), D3D_OK);
}

// Whether the colour shows within a pixel of (x, y).
bool Shows(const Frame& frame, float x, float y, uint32_t want, int tolerance = 24)
{
    // The point is rounded to its nearest pixel and the 3 x 3 block around it is searched, which
    // absorbs a line landing one pixel off. Pixels outside the frame are skipped, so a point well
    // off the screen gives false. A false result means that none of the nine pixels matched.
    const int cx = int(std::lround(x)), cy = int(std::lround(y));
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
        {
            const int px = cx + dx, py = cy + dy;
            if (px >= 0 && py >= 0 && px < int(frame.width) && py < int(frame.height) &&
                k3dtest::NearColour(frame.Rgb(UINT(px), UINT(py)), want & 0xFFFFFFu, tolerance))
                return true;
        }
    return false;
}

// Projects with whatever camera, projection and world matrix the device holds at the time of the
// call. To check a frame, call it while the view that drew that frame is still set.
D3DXVECTOR3 Screen(k3d::_Device& dev, const D3DXVECTOR3& p)
{
    D3DXVECTOR3 s;
    EXPECT_EQ(dev.Trans2Screen(&s, p), 1);
    return s;
}

// A camera and a perspective projection of the screen's aspect.
struct Viewer
{
    // This sets up only the projection. The test still has to place the camera and bind both
    // objects to the device, and it unbinds them again before the viewer goes out of scope.
    Viewer(k3d::_Device& dev, int width, int height)
        : camera(new k3d::_Camera(&dev)), eye(new k3d::_EyeProjInfo(&dev))
    {
        eye->MakePerspective(1.0f, float(width), float(height), 0.5f, 100.0f);
    }
    REF<k3d::_Camera> camera;
    REF<k3d::_EyeProjInfo> eye;
};

// Closes the frame that the caller opened with BeginDraw, presents it, and only then captures it
// under the suffix. The size is filled in before the capture, and a failed step is recorded
// without stopping the test.
Frame Finish(k3dtest::GLBuiltDevice& d, int width, int height, const char* suffix)
{
    d.device().EndDraw();
    EXPECT_EQ(d.device().Present(), D3D_OK);
    Frame frame;
    frame.width = UINT(width);
    frame.height = UINT(height);
    EXPECT_EQ(CaptureAndSave(d.d3d(), suffix, &frame), D3D_OK);
    return frame;
}
} // namespace

TEST(DeviceServicesGL, AnOcclusionQueryAroundAFullQuadCountsEveryPixelAfterTheFramesCollect)
{
    k3dtest::GLBuiltDevice d(64, 64);
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    k3d::_Device& dev = d.device();
    k3d::_PerfQueryMgr& queries = dev.GetPerfQueryMgr();
    // What the OpenGL device offers and refuses.
    EXPECT_EQ(d.d3d()->CreateQuery(D3DQUERYTYPE_OCCLUSION, nullptr), D3D_OK);
    // A null output pointer asks the device only whether it supports the query type. The manager
    // has to answer the same refusal with a null query.
    for (D3DQUERYTYPE type : {D3DQUERYTYPE_PIPELINETIMINGS, D3DQUERYTYPE_INTERFACETIMINGS,
                              D3DQUERYTYPE_BANDWIDTHTIMINGS, D3DQUERYTYPE_CACHEUTILIZATION})
    {
        EXPECT_EQ(d.d3d()->CreateQuery(type, nullptr), D3DERR_NOTAVAILABLE) << type;
        EXPECT_EQ(queries.CreateQuery(type), nullptr) << type;
    }

    // Results are read by group name. Two queries share "Shadow", so that group's figure covers
    // both of them, while "Particle" has a single query.
    k3d::_PerfQuery* full = queries.AddQuery("Particle");
    k3d::_PerfQuery* half = queries.AddQuery("Shadow");
    k3d::_PerfQuery* hidden = queries.AddQuery("Shadow");
    // A result may take a frame or more to arrive; the frames go on.
    for (int frame = 0; frame < 20 && queries.GetGroupResult("Particle") == 0.0f; ++frame)
    {
        ASSERT_EQ(dev.AutoResetDevice(), 1);
        ASSERT_EQ(dev.BeginDraw(), D3D_OK);
        // Depth is cleared to 1, so the first quad at 0.5 passes over the whole target. The order
        // of the three draws matters, since each one is tested against the depth left by those
        // before it.
        dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        full->Begin();
        ScreenQuad(dev, 0, 0, 64, 64, 0.5f, 0xFF00FF00u);
        full->End();
        half->Begin();
        // At 0.25 this lies in front of the first quad, so its 32 x 64 = 2048 pixels pass.
        ScreenQuad(dev, 0, 0, 32, 64, 0.25f, 0xFF0000FFu);
        half->End();
        // Behind what is drawn: no pixel passes the depth test.
        hidden->Begin();
        ScreenQuad(dev, 0, 0, 64, 64, 0.75f, 0xFFFF0000u);
        hidden->End();
        Finish(d, 64, 64, "query");
    }
    // The full quad covers 64 x 64 = 4096 pixels. The loop also ends after 20 frames without a
    // result, and in that case this check fails instead of the test hanging.
    EXPECT_EQ(queries.GetGroupResult("Particle"), 4096.0f);
    EXPECT_EQ(queries.GetParticlePixels(), 4096.0f);
    EXPECT_EQ(queries.GetGroupResult("Shadow"), 2048.0f) << "half the screen in front, none behind";
    // The queries are taken out of the manager while the device is still alive, as the device goes
    // away at the end of the test.
    queries.RemoveQuery(full);
    queries.RemoveQuery(half);
    queries.RemoveQuery(hidden);
}

TEST(DeviceServicesGL, TheDebugShapesShowWhereTheCameraPutsThem)
{
    constexpr int kW = 240, kH = 180;
    k3dtest::GLBuiltDevice d(kW, kH);
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    k3d::_Device& dev = d.device();
    k3d::_BoxRender& box = *dev.GetBoxRender();
    Viewer view(dev, kW, kH);
    REF<k3d::_Camera>& camera = view.camera;
    REF<k3d::_EyeProjInfo>& eye = view.eye;

    // A white texture for the billboard, tinted by its colour.
    REF<k3d::_Texture> white(new k3d::_Texture(&dev));
    ASSERT_GE(white->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), 0);
    {
        // The pointer obtained here is given back with the Release below, once the texels are
        // written.
        IDirect3DBaseTexture9* base = white->HoldD3DTexture();
        ASSERT_NE(base, nullptr);
        auto* t = static_cast<IDirect3DTexture9*>(base);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // Pitch is the length of a row in bytes and may exceed 4 texels x 4 bytes, so the row
        // offset is y * Pitch / 4 in 32-bit texels, not y * 4.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                static_cast<uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x] = 0xFFFFFFFFu;
        t->UnlockRect(0);
        base->Release();
    }

    // Any two of these colours differ by at least 64 levels in some channel, well over the default
    // tolerance of 24, so a match points to one shape. Keep that distance when changing or adding
    // a colour.
    const uint32_t kGrid = 0xFF00C000u, kGridAxis = 0xFFFFFFFFu, kBox = 0xFFFF8000u, kFront = 0xFF2040FFu,
                   kBack = 0xFFFF2040u, kRect = 0xFFFFFF80u, kBoard = 0xFF80FFFFu, kUnder = 0xFF606060u;
    // The points go up the left side, across the top and down the right. That is clockwise seen
    // from negative z and counter-clockwise from positive z, so the two camera positions below see
    // different faces.
    const K3Vector3 square[4] = {{-4.5f, 0.5f, 0}, {-4.5f, 2.5f, 0}, {-2.5f, 2.5f, 0}, {-2.5f, 0.5f, 0}};
    const K3Box3 wire{{2, 0.5f, -1}, {4, 2.5f, 1}};
    const K3Vector3 boardAt(0, 3, 0);
    const K3Vector2 boardHalf(0.6f, 0.4f);

    // Draws the same scene from a given position and returns the captured picture. It moves the
    // shared camera and leaves it bound, so later calls to Screen use the view of the latest
    // frame; check one frame before drawing another from elsewhere.
    auto frame = [&](const D3DXVECTOR3& from, const char* suffix, int labels = 0)
    {
        camera->SetPosLookAtUp(from, {0, 1, 0}, {0, 1, 0}, 1);
        EXPECT_EQ(dev.AutoResetDevice(), 1);
        EXPECT_EQ(dev.BeginDraw(), D3D_OK);
        dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        dev.set_EyeProject(eye);
        dev.set_Camera(camera);
        // With an identity world matrix the shapes' coordinates are world coordinates, and Screen
        // can be given the same numbers.
        dev.set_WorldMatrix(K3Matrix4::IDENTITY);
        box.DrawGrid(3, 3, 1.0f, 1.0f, kGrid, kGridAxis);
        box.DrawPolyPlane(square, 4, kFront, kBack);
        EXPECT_EQ(box.Render(wire, kBox), 1);
        box.DrawBillboard(boardAt, boardHalf, kBoard, white, 1);
        box.DrawRect(RECT{10, 10, 70, 50}, kRect);
        // Earlier geometry in the gizmo's corner: the gizmo is drawn over it.
        ScreenQuad(dev, kW - 70, kH - 70, kW, kH, 0.0f, kUnder);
        // The gizmo is centred at (205, 145) with a reach of 30 pixels, inside the 70 x 70 quad
        // just drawn in that corner.
        box.DrawAxis(kW - 35, kH - 35, 30, labels);
        return Finish(d, kW, kH, suffix);
    };

    const D3DXVECTOR3 front(1.5f, 6, -9);
    const Frame f = frame(front, "front");
    // The grid: a line z = 1 and z = -2 and x = -1, the axis x = 0.
    EXPECT_TRUE(Shows(f, Screen(dev, {0.5f, 0, 1}).x, Screen(dev, {0.5f, 0, 1}).y, kGrid));
    EXPECT_TRUE(Shows(f, Screen(dev, {1.5f, 0, -2}).x, Screen(dev, {1.5f, 0, -2}).y, kGrid));
    EXPECT_TRUE(Shows(f, Screen(dev, {-1, 0, 2.5f}).x, Screen(dev, {-1, 0, 2.5f}).y, kGrid));
    EXPECT_TRUE(Shows(f, Screen(dev, {0, 0, -2.5f}).x, Screen(dev, {0, 0, -2.5f}).y, kGridAxis));
    // Between the lines: nothing.
    EXPECT_TRUE(Shows(f, Screen(dev, {0.5f, 0, 0.5f}).x, Screen(dev, {0.5f, 0, 0.5f}).y, 0, 4));
    // The box's edges, not its inside.
    for (const D3DXVECTOR3& p : {D3DXVECTOR3(3, 0.5f, -1), D3DXVECTOR3(2, 1.5f, -1), D3DXVECTOR3(4, 2.5f, 0)})
    {
        // The three points are the middles of one edge along each axis: x from 2 to 4 at 3, y from
        // 0.5 to 2.5 at 1.5, and z from -1 to 1 at 0.
        const D3DXVECTOR3 s = Screen(dev, p);
        EXPECT_TRUE(Shows(f, s.x, s.y, kBox)) << p.x << "," << p.y << "," << p.z;
    }
    // The polygon's middle in its front colour, the points running
    // clockwise on the screen from here.
    const D3DXVECTOR3 middle = Screen(dev, {-3.5f, 1.5f, 0});
    EXPECT_TRUE(Shows(f, middle.x, middle.y, kFront));
    // The billboard: a screen-aligned rectangle about its place.
    const D3DXVECTOR3 board = Screen(dev, boardAt);
    EXPECT_TRUE(Shows(f, board.x, board.y, kBoard));
    // boardHalf is checked as half the size, measured along the camera's own axes. The probe to
    // the right is 0.8 * 0.6 = 0.48 from the middle, inside the edge at 0.6; the later one at 1.4
    // * 0.6 = 0.84 is outside.
    const D3DXVECTOR3 right = Screen(dev, boardAt + camera->m_vRight * boardHalf.x * 0.8f);
    const D3DXVECTOR3 up = Screen(dev, boardAt + camera->m_vUp * boardHalf.y * 0.8f);
    EXPECT_TRUE(Shows(f, right.x, right.y, kBoard));
    EXPECT_TRUE(Shows(f, up.x, up.y, kBoard));
    // A step along the camera's up vector changes neither the depth nor the sideways offset, so
    // the two x values may differ only by rounding.
    EXPECT_NEAR(up.x, board.x, 1.5f) << "its up edge straight above its middle";
    const D3DXVECTOR3 past = Screen(dev, boardAt + camera->m_vRight * boardHalf.x * 1.4f);
    EXPECT_FALSE(Shows(f, past.x, past.y, kBoard));
    // The rectangle's outline, not its inside.
    EXPECT_TRUE(Shows(f, 40, 10, kRect));
    // For the rectangle (10, 10) to (70, 50) the probes are the middles of the top, right and left
    // sides. The one-pixel search accepts a right side drawn at x = 69 as well as at 70.
    EXPECT_TRUE(Shows(f, 70, 30, kRect));
    EXPECT_TRUE(Shows(f, 10, 30, kRect));
    EXPECT_TRUE(Shows(f, 40, 30, 0, 4));
    // The gizmo's three lines over the earlier quad, each along its axis.
    const uint32_t axisColours[3] = {0xFF00FFFFu, 0xFFFFFF00u, 0xFFFF0000u};
    // The expected line directions come from projecting the world origin and the end of each unit
    // axis, so they follow the camera rather than being fixed in the test.
    const D3DXVECTOR3 origin = Screen(dev, {0, 0, 0});
    const D3DXVECTOR3 ends[3] = {Screen(dev, {1, 0, 0}), Screen(dev, {0, 1, 0}), Screen(dev, {0, 0, 1})};
    float longest = 0;
    for (const D3DXVECTOR3& e : ends)
        longest = std::max(longest, std::hypot(e.x - origin.x, e.y - origin.y));
    for (int i = 0; i < 3; ++i)
    {
        // The longest projected axis is scaled to 30 pixels, the others in proportion, and each
        // line is probed at 0.6 of its length. If the longest were 15 pixels, k would be 30 / 15 *
        // 0.6 = 1.2 and its probe 18 pixels from the centre.
        const float k = 30.0f / longest * 0.6f;
        const float x = kW - 35 + (ends[i].x - origin.x) * k, y = kH - 35 + (ends[i].y - origin.y) * k;
        EXPECT_TRUE(Shows(f, x, y, axisColours[i])) << "axis " << i;
    }
    // The point (235, 175) is 30 pixels from the gizmo's centre both ways, about 42 along the
    // diagonal, which is beyond the reach of a line.
    EXPECT_TRUE(Shows(f, kW - 5, kH - 5, kUnder, 4)) << "the quad where no line runs";

    // The letters at the gizmo's line ends: more of each axis's colour in
    // its corner than the lines alone show.
    REF<k3d::_FontA> font = k3dtest::SongFontA(dev, 14, FW_BOLD, 64);
    dev.GetFontRenderA()->set_Font(font);
    // The camera position is the same as for the first frame, so the lettering is what sets the
    // two pictures apart. The font must be set before this draw and is removed right after it.
    const Frame labelled = frame(front, "labels", 1);
    dev.GetFontRenderA()->set_Font(nullptr);
    auto count = [&](const Frame& of, uint32_t colour)
    {
        int n = 0;
        // Only the 70 x 70 corner under the gizmo is counted, which keeps similar colours
        // elsewhere in the scene out of the figure.
        for (UINT y = kH - 70; y < UINT(kH); ++y)
            for (UINT x = kW - 70; x < UINT(kW); ++x)
                n += k3dtest::NearColour(of.Rgb(x, y), colour & 0xFFFFFFu, 40);
        return n;
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(count(labelled, axisColours[i]), count(f, axisColours[i]) + 8)
            << "the letter of axis " << i;

    // From behind the polygon: its back colour.
    const Frame b = frame(D3DXVECTOR3(-3.5f, 3, 9), "back");
    // The camera now stands behind the polygon, so its middle has to be projected again; the
    // position found for the front view no longer applies.
    const D3DXVECTOR3 behind = Screen(dev, {-3.5f, 1.5f, 0});
    EXPECT_TRUE(Shows(b, behind.x, behind.y, kBack));
    EXPECT_FALSE(Shows(b, behind.x, behind.y, kFront));

    // The texture, camera and projection are local to this test, so the device is made to let go
    // of them before they go out of scope.
    dev.set_Texture(0, nullptr);
    dev.set_Camera(nullptr);
    dev.set_EyeProject(nullptr);
}

namespace
{
// Shows the depth map: red = -2 x value (2 / z for a surface z in front of
// the eye), green where the value is 0 or above (nothing drawn).
const char kShowDepth[] = R"(
sampler2D Depth : register(s0);
glsl {
varying vec4 fx_texcoord0;
void ps()
{
    float v = texture(Depth, fx_texcoord0.xy).r;
    color0 = vec4(clamp(-2.0 * v, 0.0, 1.0), v >= 0.0 ? 1.0 : 0.0, 0.0, 1.0);
}
}
technique Show
{
    pass P
    {
        PixelShader = compile PS_VERSION ps();
        ZEnable = false;
        CullMode = None;
    }
}
)";

// Matches D3DFVF_XYZRHW | D3DFVF_TEX1: a screen position, then one pair of texture coordinates.
struct ScreenTexVertex
{
    float x, y, z, rhw, u, v;
};

// Runs the draw once inside each pass of the technique. A failed ASSERT leaves this helper but not
// the calling test, which carries on with its next statement.
void InPasses(k3d::_Device& dev, k3d::_Shader& shader, k3d::_Technique& t, const std::function<void()>& draw)
{
    const UINT passes = t.Begin(&dev);
    ASSERT_GT(passes, 0u);
    for (UINT p = 0; p < passes; ++p)
    {
        ASSERT_EQ(shader.m_pEffect->BeginPass(p), D3D_OK);
        draw();
        shader.m_pEffect->EndPass();
    }
    t.End(&dev);
}
} // namespace

TEST(DeviceServicesGL, TheSoftParticleMapHoldsSmallerValuesUnderADrawnQuad)
{
    constexpr int kW = 128, kH = 96;
    k3dtest::GLBuiltDevice d(kW, kH);
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    k3d::_Device& dev = d.device();
    k3d::SoftParticleHandle& handle = *dev.GetSoftParticleHandle();
    ASSERT_NE(handle.get_DepthMap(), nullptr);
    Viewer view(dev, kW, kH);
    REF<k3d::_Camera>& camera = view.camera;
    REF<k3d::_EyeProjInfo>& eye = view.eye;
    // The camera looks straight along +z from z = -5, so the distance in front of the eye is z +
    // 5: 5 for the quad at 0 and 2.5 for the one at -2.5.
    camera->SetPosLookAtUp({0, 0, -5}, {0, 0, 0}, {0, 1, 0}, 1);

    k3dtest::TempDir dir("k3dsoftgl");
    // The shader is created from a path, so the effect text is first written to a temporary file.
    // The - 1 leaves out the string's terminating zero.
    const std::string fx =
        dir.Write("show.fx", std::vector<uint8_t>(kShowDepth, kShowDepth + sizeof kShowDepth - 1));
    REF<k3d::_Shader> show(new k3d::_Shader(&dev));
    ASSERT_NE(
        show->CreateShaderFromFile(fx.c_str(), k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE, 0, 0, 0, 0),
        nullptr);
    k3d::_Technique* showT = show->get_Technique("Show");
    ASSERT_NE(showT, nullptr);

    ASSERT_EQ(dev.AutoResetDevice(), 1);
    ASSERT_EQ(dev.BeginDraw(), D3D_OK);
    dev.set_EyeProject(eye);
    dev.set_Camera(camera);
    dev.set_WorldMatrix(K3Matrix4::IDENTITY);

    // The depth pass: the quad [-1, 1]^2 at z = 0, 5 in front of the eye,
    // and a smaller one nearer (z = -2.5, 2.5 in front) on its left half.
    uint32_t index = 0;
    const char* technique = nullptr;
    // BeginSample hands back the shader index and the technique name, which pick the depth shader
    // in the next steps. The draws up to EndSample fill the map.
    ASSERT_EQ(handle.BeginSample(&dev, &index, &technique), 1);
    k3d::_Shader* depth =
        dev.GetShaderMgr()->GetServer(k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE, 0, index, 0);
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(depth->m_pEffect, nullptr) << "SoftParticleHandle.fx compiles";
    k3d::_Technique* black = depth->get_Technique(technique);
    ASSERT_NE(black, nullptr);
    const D3DXVECTOR3 far[6] = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
    // At half the distance this quad looks twice as large: it hides x from -1 to 0 and y from -0.5
    // to 0.5 of the far one, leaving the far quad's right half in view.
    const D3DXVECTOR3 near[6] = {{-0.5f, 0.25f, -2.5f}, {0, 0.25f, -2.5f},  {0, -0.25f, -2.5f},
                                 {-0.5f, 0.25f, -2.5f}, {0, -0.25f, -2.5f}, {-0.5f, -0.25f, -2.5f}};
    dev.GetEffectStateMgr()->SetFVF(D3DFVF_XYZ);
    dev.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    InPasses(dev, *depth, *black,
             [&]
             {
                 EXPECT_EQ(dev.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, far, sizeof(D3DXVECTOR3)), D3D_OK);
                 EXPECT_EQ(dev.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, near, sizeof(D3DXVECTOR3)), D3D_OK);
             });
    ASSERT_EQ(handle.EndSample(&dev), 1);

    // The map on the screen through the test effect, texel for pixel.
    dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FFu, 1.0f, 0);
    dev.set_Texture(0, handle.get_DepthMap()->get_Texture());
    // Point filtering keeps neighbouring depth values from being blended, which would alter the
    // exact values compared below.
    for (D3DSAMPLERSTATETYPE s : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER})
        dev.GetStateMgr()->m_SampleState.Set(0, s, D3DTEXF_POINT);
    dev.GetStateMgr()->m_SampleState.Set(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    const ScreenTexVertex all[4] = {{0, 0, 0, 1, 0, 0},
                                    {float(kW), 0, 0, 1, 1, 0},
                                    {0, float(kH), 0, 1, 0, 1},
                                    {float(kW), float(kH), 0, 1, 1, 1}};
    dev.GetEffectStateMgr()->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    InPasses(dev, *show, *showT,
             [&] {
                 EXPECT_EQ(dev.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, all, sizeof(ScreenTexVertex)), D3D_OK);
             });
    dev.set_Texture(0, nullptr);
    const Frame f = Finish(d, kW, kH, "softdepth");

    // The camera and projection of the depth pass are still bound, so these are the places where
    // the quads lie in the map. x = 0.6 is on the far quad, clear of the near one; the other point
    // is the near quad's middle.
    const D3DXVECTOR3 farAt = Screen(dev, {0.6f, 0, 0});
    const D3DXVECTOR3 nearAt = Screen(dev, {-0.25f, 0, -2.5f});
    // Nothing drawn: the cleared 0.
    EXPECT_TRUE(k3dtest::NearColour(f.Rgb(2, 2), 0x00FF00u, 2)) << std::hex << f.Rgb(2, 2);
    // Under the quads: -1 / z, nearer smaller still (2 / 5 and 2 / 2.5).
    const uint32_t farPixel = f.Rgb(UINT(farAt.x), UINT(farAt.y));
    const uint32_t nearPixel = f.Rgb(UINT(nearAt.x), UINT(nearAt.y));
    // At distance 5 the map holds -1 / 5 = -0.2, which the effect shows as red 0.4, and 0.4 * 255
    // = 102 = 0x66. At 2.5 it holds -0.4, giving red 0.8 and 204 = 0xCC. Green stays 0 because
    // both values are negative.
    EXPECT_TRUE(k3dtest::NearColour(farPixel, 0x660000u, 3)) << std::hex << farPixel;
    EXPECT_TRUE(k3dtest::NearColour(nearPixel, 0xCC0000u, 3)) << std::hex << nearPixel;
    dev.set_Camera(nullptr);
    dev.set_EyeProject(nullptr);
}
