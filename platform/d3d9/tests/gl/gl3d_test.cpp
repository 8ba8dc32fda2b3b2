// The OpenGL device drawing 3D, headless: transformed geometry through the
// D3DX matrices, depth and culling, the fixed stages (texture stages, alpha
// test, lighting), the format table, render targets and effect passes.
// Each test writes its frames as PNG and probes pixels whose colour follows
// from the scene.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "d3d9layer.h"
#include "d3dx9effect.h"
#include "d3dx9math.h"
#include "frameshot.h"
#include "screentest.h"
#include "windebug.h"

namespace
{
// Draws small scenes on a 64 x 48 headless device and compares the captured pixels with colours
// worked out beforehand. The fixture opens the device and turns lighting off; a test then sets
// states, clears, draws through Draw, DrawWorld, Quad or RunPass, captures the frame and probes
// it. Scenes in screen space are laid out with Rect, while scenes seen by the camera take their
// matrix from SetCamera and find their probes with ScreenOf. Device states persist from one draw
// to the next, so the order of state calls and draws is part of a scene.
constexpr UINT kWidth = 64;
constexpr UINT kHeight = 48;

// World vertices with a normal, a colour and texture coordinates.
struct WorldVertex
{
    // The fields follow the order a flexible vertex format prescribes: position, normal, diffuse
    // colour, texture coordinates. DrawWorld passes sizeof(WorldVertex), 36 bytes, as the stride,
    // so a new field needs a matching flag in kWorldFVF.
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
// D3DFVF_TEX1 without a size flag means one set of two floats, which is what u and v supply.
constexpr DWORD kWorldFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Two triangles covering the pixels [x0, x1) x [y0, y1), clockwise on the
// screen, texture coordinates 0 .. 1 over them.
std::vector<ScreenVertex> Rect(float x0, float y0, float x1, float y1, uint32_t colour, float z = 0.5f)
{
    // Direct3D 9 puts pixel centres on integers, so moving the edges by half a pixel makes them
    // run between centres. Rect(0, 0, 16, 16) spans -0.5 to 15.5: the centres 0 to 15 are inside
    // and none lies on an edge. The centre of pixel x then samples u = (x + 0.5) / 16, the middle
    // of a texel when the texture is 16 wide.
    const float l = x0 - 0.5f, t = y0 - 0.5f, r = x1 - 0.5f, b = y1 - 0.5f;
    // Top left, top right, bottom left, then the second half. The clockwise order survives the
    // default culling, and the stencil test swaps entries 1 with 2 and 4 with 5 to reverse both
    // triangles, so it depends on this order.
    return {{l, t, z, 1, colour, 0, 0}, {r, t, z, 1, colour, 1, 0}, {l, b, z, 1, colour, 0, 1},
            {r, t, z, 1, colour, 1, 0}, {r, b, z, 1, colour, 1, 1}, {l, b, z, 1, colour, 0, 1}};
}

// Within 2 of each other in every colour channel.
::testing::AssertionResult Near(uint32_t got, uint32_t want)
{
    // Goes through blue, green and red; the top byte is left out, so alpha is not compared.
    for (int shift = 0; shift < 24; shift += 8)
    {
        const int a = int((got >> shift) & 255), b = int((want >> shift) & 255);
        // Two steps leave room for rounding in blends and filters: 0x7F passes for 0x80, 0x7C does
        // not.
        if (std::abs(a - b) > 2)
        {
            char text[64];
            std::snprintf(text, sizeof text, "0x%06X is not near 0x%06X", unsigned(got), unsigned(want));
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// The fixture the tests here share. Its drawing helpers use m_device as it is at the moment of the
// call, which lets a test swap another device in. Their ASSERT macros return from the helper
// alone, so a failed draw marks the test as failed but the test body carries on.
class GL3D : public HeadlessDeviceTest
{
protected:
    // D24S8 gives the scenes both a depth and a stencil buffer. Clear below clears both, so it
    // needs such a buffer attached.
    GL3D() : HeadlessDeviceTest(kWidth, kHeight, D3DFMT_D24S8) {}
    void SetUp() override
    {
        HeadlessDeviceTest::SetUp();
        // Direct3D starts with lighting on, which would replace the vertex colours by the result
        // of lights and material. The guard covers a base set-up that ended without a device.
        if (m_device)
            m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    }

    // Draws triangles given in pixels. The primitive count is the vertex count over three, so one
    // or two left-over vertices would be dropped. Setting the vertex format on each call lets it
    // follow a draw that used another format or a vertex declaration.
    void Draw(const std::vector<ScreenVertex>& v)
    {
        m_device->SetFVF(kScreenFVF);
        ASSERT_EQ(
            m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(v.size() / 3), v.data(), sizeof(ScreenVertex)),
            D3D_OK);
    }
    // Like Draw, but the vertices pass through the world, view and projection transforms, so
    // SetCamera has to come first.
    void DrawWorld(const std::vector<WorldVertex>& v)
    {
        m_device->SetFVF(kWorldFVF);
        ASSERT_EQ(
            m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(v.size() / 3), v.data(), sizeof(WorldVertex)),
            D3D_OK);
    }
    // Clears colour, depth and stencil together. While no depth-stencil buffer is attached the
    // tests call the device's Clear with D3DCLEAR_TARGET alone, because Direct3D refuses to clear
    // a buffer that is not there.
    void Clear(D3DCOLOR colour, float z = 1.0f)
    {
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, colour, z, 0),
                  D3D_OK);
    }
    // A one-level managed texture of the bytes, rows of width * bpp.
    IDirect3DTexture9* Texture(UINT w, UINT h, D3DFORMAT format, const void* bytes, UINT rowBytes, UINT rows)
    {
        // The caller owns the returned reference and must release it. Null comes back only when
        // the creation gave no texture, after the expectation has already recorded the failure.
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK)
            << format;
        if (!texture)
            return nullptr;
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // The locked pitch may be wider than the source row, so rows are copied one at a time.
        // rows counts rows of memory rather than of texels: a 4 x 4 DXT1 texture is a single row
        // of 8 bytes.
        for (UINT y = 0; y < rows; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch),
                        static_cast<const uint8_t*>(bytes) + size_t(y) * rowBytes, rowBytes);
        EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
        return texture;
    }
    // Compiles an effect in one of two ways. Without errorText a message or a failing result fails
    // the test; with errorText the message is handed back and the result is left to the caller,
    // which is how the test of a faulty shader uses it. The caller releases the effect.
    ID3DXEffect* Effect(const std::string& text, std::string* errorText = nullptr)
    {
        ID3DXEffect* effect = nullptr;
        ID3DXBuffer* errors = nullptr;
        HRESULT hr = D3DXCreateEffect(m_device, text.data(), UINT(text.size()), nullptr, nullptr, 0, nullptr,
                                      &effect, &errors);
        if (errors)
        {
            // The text is copied out before the buffer that holds it is released.
            if (errorText)
                *errorText = static_cast<const char*>(errors->GetBufferPointer());
            else
                ADD_FAILURE() << static_cast<const char*>(errors->GetBufferPointer());
            errors->Release();
        }
        if (!errorText)
        {
            EXPECT_EQ(hr, D3D_OK);
        }
        return effect;
    }
    // World, view (eye at z = -5 looking at the origin) and a left-handed
    // perspective of 90 degrees; the product is returned.
    D3DXMATRIX SetCamera(const D3DXMATRIX& world)
    {
        // At 90 degrees the half height seen equals the distance, so on the plane z = 0, 5 units
        // away, 5 units fill 24 pixels: 4.8 pixels a unit. The aspect ratio makes that the same
        // across. World (1, 0, 0) therefore lands at x = 32 + 4.8 = 36.8, y = 24, and the probes
        // of the camera tests follow from this scale.
        D3DXMATRIX view, projection;
        const D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        D3DXMatrixPerspectiveFovLH(&projection, 1.5707963f, float(kWidth) / float(kHeight), 1.0f, 100.0f);
        m_device->SetTransform(D3DTS_WORLD, &world);
        m_device->SetTransform(D3DTS_VIEW, &view);
        m_device->SetTransform(D3DTS_PROJECTION, &projection);
        // D3DX matrices act on row vectors, so the transform applied first stands on the left.
        return world * view * projection;
    }
};

// Where Direct3D puts a world point on the screen: clip by the matrix,
// divide, then the viewport. Pixel centres stand on integers, y down.
D3DXVECTOR2 ScreenOf(const D3DXMATRIX& wvp, float x, float y, float z)
{
    // For world (1, 0, 0) and an identity world matrix, clip is x 0.75 and w 5, so x becomes (0.15
    // + 1) * 32 = 36.8. The y term is subtracted because clip y points up and screen y down. A
    // point in the plane of the eye has w 0 and cannot be passed.
    D3DXVECTOR4 clip;
    const D3DXVECTOR4 p(x, y, z, 1);
    D3DXVec4Transform(&clip, &p, &wvp);
    return {(clip.x / clip.w + 1) * 0.5f * kWidth, (1 - clip.y / clip.w) * 0.5f * kHeight};
}

// Signed distance of p from the edge a -> b, in pixels.
float EdgeDistance(D3DXVECTOR2 a, D3DXVECTOR2 b, D3DXVECTOR2 p)
{
    // The cross product is twice the area of the triangle a, b, p; divided by the edge's length it
    // is the height of p above the edge. With y down it is positive to the right of a -> b: for a
    // (0, 0), b (1, 0) and p (0, 1) it gives 1. The two ends must differ, or the division is 0 /
    // 0.
    const float cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    return cross / std::hypot(b.x - a.x, b.y - a.y);
}

// Compares each pixel of the frame with a coverage computed on the CPU. The three corners go
// through the same matrix the device was given, and the signed distances to the projected edges
// say whether a pixel centre is inside.
TEST_F(GL3D, ATriangleThroughWorldViewAndProjectionCoversThePixelsTheMathPredicts)
{
    D3DXMATRIX world;
    D3DXMatrixRotationZ(&world, 0.3f);
    const D3DXMATRIX wvp = SetCamera(world);
    // The corners lie at different depths, so the divide by w scales them differently and a
    // missing or wrong perspective shifts the edges.
    const float tri[3][3] = {{-3.0f, 2.5f, 1.0f}, {4.0f, 1.0f, 0.0f}, {-1.0f, -3.5f, -1.0f}};
    std::vector<WorldVertex> v;
    for (const auto& p : tri)
        v.push_back({p[0], p[1], p[2], 0, 0, -1, 0xFFFFC020, 0, 0});
    // The winding on the screen should not matter here, so neither side is culled.
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Clear(0xFF000000);
    DrawWorld(v);
    const Frame frame = PresentAndCapture();
    D3DXVECTOR2 s[3];
    for (int i = 0; i < 3; ++i)
        s[i] = ScreenOf(wvp, tri[i][0], tri[i][1], tri[i][2]);
    // The sign of the third corner's distance from the first edge tells the winding. Multiplying
    // by it makes distances positive inside for either winding.
    const float area = EdgeDistance(s[0], s[1], s[2]) > 0 ? 1.0f : -1.0f;
    int inside = 0, outside = 0, nearEdge = 0;
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x)
        {
            const D3DXVECTOR2 p{float(x), float(y)};
            // The smallest of the three distances decides: a point is inside only when it is on
            // the inner side of each edge, and then least is its distance to the nearest one.
            float least = 1e9f;
            for (int e = 0; e < 3; ++e)
                least = std::min(least, area * EdgeDistance(s[e], s[(e + 1) % 3], p));
            // Pixels whose centre lies within a tenth of a pixel of an edge
            // are the rasteriser's tie rule, not the math's.
            if (std::fabs(least) < 0.1f)
            {
                ++nearEdge;
                continue;
            }
            const bool in = least > 0;
            (in ? inside : outside)++;
            // The triangle is one flat colour, so an inside pixel must match it exactly and an
            // outside one must still hold the cleared black.
            EXPECT_EQ(frame.Rgb(x, y), in ? 0xFFC020u : 0u) << x << ", " << y << " at " << least;
        }
    // Keeps the loop from passing on an empty result: a triangle projected off the screen or over
    // all of it would leave one of the counts too low.
    EXPECT_GT(inside, 200);
    EXPECT_GT(outside, 200);
    // Bounds the pixels the comparison skipped.
    EXPECT_LT(nearEdge, 40);
}

// Each 16-pixel column is a scene of its own: the quads in it overlap only each other, so one
// frame answers three questions. The fourth column stays undrawn as a control.
TEST_F(GL3D, DepthFunctionAndDepthWritesDecideWhichQuadStays)
{
    const uint32_t red = 0xFFFF0000, green = 0xFF00FF00;
    // Near red after far green wins under LESSEQUAL.
    Clear(0xFF000000);
    // The buffer was cleared to 1, so 0.8 passes and is stored; 0.2 is then less than 0.8 and red
    // replaces green.
    Draw(Rect(0, 0, 16, 16, green, 0.8f));
    Draw(Rect(0, 0, 16, 16, red, 0.2f));
    // Under GREATER (depth cleared to 0) the far one wins whatever the order.
    m_device->Clear(1, std::vector<D3DRECT>{{16, 0, 32, 16}}.data(), D3DCLEAR_ZBUFFER, 0, 0.0f, 0);
    // Only this column's depth was cleared to 0. Green at 0.8 is greater and passes; red at 0.2 is
    // not greater than the stored 0.8 and is dropped.
    m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
    Draw(Rect(16, 0, 32, 16, green, 0.8f));
    Draw(Rect(16, 0, 32, 16, red, 0.2f));
    // Back to the default comparison for the third column, whose depth is still the 1 of the first
    // clear.
    m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    // Without depth writes the near quad leaves nothing to test against: a
    // later far quad covers it.
    m_device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // Red passes and colours the pixels, but the buffer keeps its 1.
    Draw(Rect(32, 0, 48, 16, red, 0.2f));
    m_device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    // 0.8 is compared with that 1, not with red's 0.2, so green ends on top.
    Draw(Rect(32, 0, 48, 16, green, 0.8f));
    const Frame frame = PresentAndCapture();
    EXPECT_EQ(frame.Rgb(8, 8), 0xFF0000u);
    EXPECT_EQ(frame.Rgb(24, 8), 0x00FF00u);
    EXPECT_EQ(frame.Rgb(40, 8), 0x00FF00u);
    EXPECT_EQ(frame.Rgb(56, 8), 0x000000u);
}

// Draws one triangle given in pixels and one seen by the camera, both clockwise on the screen,
// under each culling mode. Both must vanish or stay together, which ties the winding after the
// projection to the winding of ready-made screen vertices.
TEST_F(GL3D, CullModesNameTheWindingOnTheScreen)
{
    // Clockwise on the screen, as screen vertices and as world vertices
    // seen by the camera.
    const std::vector<ScreenVertex> screen = {{4, 4, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                              {12, 4, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                                              {4, 12, 0.5f, 1, 0xFFFFFFFF, 0, 0}};
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    const D3DXMATRIX wvp = SetCamera(identity);
    const std::vector<WorldVertex> world = {{-1, 1, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0},
                                            {1, 1, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0},
                                            {-1, -1, 0, 0, 0, -1, 0xFFFFFFFF, 0, 0}};
    // 0.6 units at 4.8 pixels each put the probe near (29.1, 21.1), inside the triangle and clear
    // of its slanted edge.
    const D3DXVECTOR2 probe = ScreenOf(wvp, -0.6f, 0.6f, 0);
    const struct
    {
        // The mode names the winding that is thrown away, so D3DCULL_CW is the one that hides
        // these triangles.
        DWORD mode;
        bool drawn;
    } cases[] = {{D3DCULL_CW, false}, {D3DCULL_CCW, true}, {D3DCULL_NONE, true}};
    for (const auto& c : cases)
    {
        // Without a clear on each round the pixels of an earlier mode would remain and be taken
        // for drawn ones.
        Clear(0xFF000000);
        m_device->SetRenderState(D3DRS_CULLMODE, c.mode);
        Draw(screen);
        DrawWorld(world);
        // The mode number in the name keeps the frames of the three rounds apart.
        const Frame frame = PresentAndCapture("mode" + std::to_string(c.mode));
        EXPECT_EQ(frame.Rgb(6, 6), c.drawn ? 0xFFFFFFu : 0u) << "screen vertices, mode " << c.mode;
        EXPECT_EQ(frame.Rgb(UINT(std::lround(probe.x)), UINT(std::lround(probe.y))), c.drawn ? 0xFFFFFFu : 0u)
            << "world vertices, mode " << c.mode;
    }
}

// One row of the table: the stage operation, its two colour arguments and the colour expected from
// them. The name labels a failure.
struct StageCase
{
    const char* name;
    DWORD op, arg1, arg2;
    uint32_t rgb;
};

// Gives each operation its own 8 x 8 cell in a single frame. Stage 0 is set up anew before each
// draw while texture, diffuse colour and texture factor stay the same, so a cell's colour depends
// on its row alone.
TEST_F(GL3D, TextureStageOperationsCombineTheirArguments)
{
    // Texture 0x80406020, diffuse 0xC0204080, texture factor 0xFF102030.
    const uint32_t texel = 0x80406020;
    IDirect3DTexture9* texture = Texture(1, 1, D3DFMT_A8R8G8B8, &texel, 4, 1);
    ASSERT_NE(texture, nullptr);
    // Worked per channel. Modulate, red: 0x40 * 0x20 / 255 = 8. Subtract, blue: 0x20 - 0x80 is
    // clamped to 0. Add-signed takes half away from the sum, so red falls below 0 and green
    // becomes 0x60 + 0x40 - 0x80, about 0x20. Blend by diffuse alpha weighs the first argument
    // with 0xC0 / 255 = 0.753, so red is 64 * 0.753 + 32 * 0.247 = 56 = 0x38. The complement of
    // 0x10 is 0xEF. The vertices carry no specular colour, and that row expects black.
    const StageCase cases[] = {
        {"modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x081810},
        {"modulate2x", D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x103020},
        {"add", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x60A0A0},
        {"subtract", D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x202000},
        {"addsigned", D3DTOP_ADDSIGNED, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x002120},
        {"blenddiffusealpha", D3DTOP_BLENDDIFFUSEALPHA, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0x385838},
        {"blendtexturealpha", D3DTOP_BLENDTEXTUREALPHA, D3DTA_TFACTOR, D3DTA_DIFFUSE, 0x183058},
        {"complement", D3DTOP_SELECTARG1, D3DTA_TFACTOR | D3DTA_COMPLEMENT, D3DTA_DIFFUSE, 0xEFDFCF},
        {"alphareplicate", D3DTOP_SELECTARG2, D3DTA_DIFFUSE, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, 0x808080},
        {"selectarg2", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_SPECULAR, 0x000000},
    };
    Clear(0xFF000000);
    m_device->SetTexture(0, texture);
    m_device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF102030);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        m_device->SetTextureStageState(0, D3DTSS_COLOROP, cases[i].op);
        m_device->SetTextureStageState(0, D3DTSS_COLORARG1, cases[i].arg1);
        m_device->SetTextureStageState(0, D3DTSS_COLORARG2, cases[i].arg2);
        // Eight cells to a row: case 9 starts at (8, 8), and its probe below is (12, 12), the
        // middle of the cell.
        const float x = float(i % 8) * 8, y = float(i / 8) * 8;
        Draw(Rect(x, y, x + 8, y + 8, 0xC0204080));
    }
    const Frame frame = PresentAndCapture();
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(Near(frame.Rgb(UINT(i % 8) * 8 + 4, UINT(i / 8) * 8 + 4), cases[i].rgb)) << cases[i].name;
    // Direct3D's device holds a reference to a bound texture, so it is unbound before the test
    // gives up its own.
    m_device->SetTexture(0, nullptr);
    texture->Release();
}

// Combines stage 0 and blending as a text renderer does. The vertices are white, so any vertex
// colour leaking into the result would change the probed pixels.
TEST_F(GL3D, TextTakesItsColourFromTheTextureFactorAndItsAlphaFromTheGlyph)
{
    // The screen-text set-up: colour = texture factor, alpha = glyph alpha x
    // factor alpha, blended over what is there.
    const uint8_t glyph[2] = {0x80, 0x00};
    // Two texels over a 16-pixel quad: pixels 0 to 7 read alpha 0x80, pixels 8 to 15 read alpha 0.
    IDirect3DTexture9* texture = Texture(2, 1, D3DFMT_A8, glyph, 2, 1);
    ASSERT_NE(texture, nullptr);
    Clear(0xFF0000FF);
    m_device->SetTexture(0, texture);
    // The factor's own alpha is 0xFF, so modulating with it leaves the glyph's alpha unchanged.
    m_device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFF8000);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    Draw(Rect(0, 0, 16, 8, 0xFFFFFFFF));
    const Frame frame = PresentAndCapture();
    // Source alpha is 0x80 / 255 = 0.502: red 255 * 0.502 = 0x80, green 128 * 0.502 = 0x40, and
    // the blue background keeps 255 * 0.498 = 0x7F.
    EXPECT_TRUE(Near(frame.Rgb(3, 4), 0x80407F)) << "half the factor over blue";
    EXPECT_EQ(frame.Rgb(12, 4), 0x0000FFu) << "a clear texel leaves the background";
    m_device->SetTexture(0, nullptr);
    texture->Release();
}

// Splits a ramp of alpha values at the reference with one comparison, then with its opposite on
// other rows. Blending stays off, so a pixel is either fully written or left as the background.
TEST_F(GL3D, AlphaTestGreaterEqualDropsHalfOfAGradient)
{
    // Alpha is 4x + 2: 126 at x = 31 and 130 at x = 32. No texel holds 128 itself, so rounding
    // cannot move the border between the two halves.
    uint32_t gradient[64];
    for (uint32_t x = 0; x < 64; ++x)
        gradient[x] = (x * 4 + 2) << 24 | 0xFFFFFF;
    IDirect3DTexture9* texture = Texture(64, 1, D3DFMT_A8R8G8B8, gradient, 256, 1);
    ASSERT_NE(texture, nullptr);
    Clear(0xFF203040);
    m_device->SetTexture(0, texture);
    m_device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ALPHAREF, 128);
    m_device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    // The quad is 64 pixels wide, so pixel x reads texel x. Stage 0 keeps its default alpha
    // operation, which passes the texture's alpha on to the test.
    Draw(Rect(0, 0, 64, 8, 0xFFFFFFFF));
    // The opposite test on the rows below keeps the other half.
    m_device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESS);
    // White texels modulated by a green vertex colour come out green, which tells these rows from
    // those above.
    Draw(Rect(0, 8, 64, 16, 0xFF00FF00));
    const Frame frame = PresentAndCapture();
    for (UINT x = 0; x < 64; ++x)
    {
        EXPECT_EQ(frame.Rgb(x, 4), x >= 32 ? 0xFFFFFFu : 0x203040u) << x;
        EXPECT_EQ(frame.Rgb(x, 12), x < 32 ? 0x00FF00u : 0x203040u) << x;
    }
    m_device->SetTexture(0, nullptr);
    texture->Release();
}

// Draws three quads under three lighting set-ups in one frame. Each draw uses the light and
// ambient colour as they stand at that moment, so the state changes between the draws are what
// sets the quads apart.
TEST_F(GL3D, ADirectionalLightOnAFacingQuadGivesDiffuseTimesLightColour)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    SetCamera(identity);
    m_device->SetRenderState(D3DRS_LIGHTING, TRUE);
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    m_device->SetMaterial(&material);
    // By default the diffuse colour is taken from the vertex. Taking it from the material makes
    // the light's own colour show on the white material.
    m_device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
    // The quads' normals point at the eye, (0, 0, -1), straight against this direction, so the
    // cosine is 1 and the full light colour arrives.
    light.Direction = {0, 0, 1}; // into the screen, onto the quad
    m_device->SetLight(0, &light);
    m_device->LightEnable(0, TRUE);
    // Builds a quad from x0 to x1, two units high, on the plane z = 0. At 4.8 pixels a unit the
    // quad from -4 to -1 covers about x 13 to 27, where the probe at 16 falls.
    auto quad = [](float x0, float x1)
    {
        const uint32_t c = 0xFF00FF00; // not the lit colour: the material is
        return std::vector<WorldVertex>{{x0, 1, 0, 0, 0, -1, c, 0, 0},  {x1, 1, 0, 0, 0, -1, c, 0, 0},
                                        {x0, -1, 0, 0, 0, -1, c, 0, 0}, {x1, 1, 0, 0, 0, -1, c, 0, 0},
                                        {x1, -1, 0, 0, 0, -1, c, 0, 0}, {x0, -1, 0, 0, 0, -1, c, 0, 0}};
    };
    Clear(0xFF000000);
    DrawWorld(quad(-4, -1));
    // At 60 degrees the light gives half, and the ambient light adds its own.
    light.Direction = {0, -0.8660254f, 0.5f};
    // SetLight has to be called again, since changing the local structure does not reach the
    // device. The cosine with the normal is now 0.5, so the light gives 0x40, 0x20, 0x80; the
    // ambient 0x20 on top makes 0x60, 0x40, 0xA0.
    m_device->SetLight(0, &light);
    m_device->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
    DrawWorld(quad(1, 4));
    // A light that is off lights nothing.
    m_device->LightEnable(0, FALSE);
    // The ambient colour is cleared too, or it would still light the third quad with 0x20 a
    // channel.
    m_device->SetRenderState(D3DRS_AMBIENT, 0);
    DrawWorld(quad(-0.5f, 0.5f));
    const Frame frame = PresentAndCapture();
    EXPECT_TRUE(Near(frame.Rgb(16, 24), 0x8040FF));
    EXPECT_TRUE(Near(frame.Rgb(48, 24), 0x6040A0));
    EXPECT_EQ(frame.Rgb(32, 24), 0x000000u);
}

// A texel's raw bytes in memory order, with the colour and the alpha the sampler should return for
// them.
struct FormatCase
{
    D3DFORMAT format;
    std::vector<uint8_t> bytes; // one texel
    uint32_t rgb;
    uint8_t alpha;
};

// Packs floats as 16-bit halves in memory order, two bytes for each value.
std::vector<uint8_t> Halves(std::initializer_list<float> values)
{
    std::vector<float> f(values);
    std::vector<uint8_t> out(f.size() * 2);
    D3DXFloat32To16Array(reinterpret_cast<D3DXFLOAT16*>(out.data()), f.data(), UINT(f.size()));
    return out;
}

// Packs floats as their four bytes each. The list's elements are contiguous, so a single copy does
// it.
std::vector<uint8_t> Floats(std::initializer_list<float> values)
{
    std::vector<uint8_t> out(values.size() * 4);
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

// Makes a 1 x 1 texture for each format and shows its colour and its alpha in two cells, since the
// captured frame is compared by colour only. The texture alone decides the result, as stage 0
// selects it without the vertex colour.
TEST_F(GL3D, EachFormatOfTheTableSamplesAsItsColour)
{
    // Bytes stand lowest first, so A8R8G8B8 is stored blue, green, red, alpha: 11 22 33 80 reads
    // as 0x332211 with alpha 0x80. Narrow channels widen to the full range: 0x748C in A4R4G4B4 is
    // alpha 7, red 4, green 8, blue C, read as 0x77 and 0x4488CC. Channels a format lacks are
    // expected as 1, as in R16F, where 0.25 gives 0x40FFFF; A8 is the exception with black.
    const FormatCase cases[] = {
        {D3DFMT_A8R8G8B8, {0x11, 0x22, 0x33, 0x80}, 0x332211, 0x80},
        {D3DFMT_X8R8G8B8, {0x11, 0x22, 0x33, 0x00}, 0x332211, 0xFF},
        {D3DFMT_A8B8G8R8, {0x11, 0x22, 0x33, 0x40}, 0x112233, 0x40},
        {D3DFMT_X8B8G8R8, {0x11, 0x22, 0x33, 0x00}, 0x112233, 0xFF},
        {D3DFMT_R8G8B8, {0x11, 0x22, 0x33}, 0x332211, 0xFF},
        {D3DFMT_R5G6B5, {0x00, 0xF8}, 0xFF0000, 0xFF},
        {D3DFMT_A1R5G5B5, {0x1F, 0x80}, 0x0000FF, 0xFF},
        {D3DFMT_X1R5G5B5, {0xE0, 0x03}, 0x00FF00, 0xFF},
        {D3DFMT_A4R4G4B4, {0x8C, 0x74}, 0x4488CC, 0x77},
        {D3DFMT_A8, {0x80}, 0x000000, 0x80},
        {D3DFMT_L8, {0x40}, 0x404040, 0xFF},
        {D3DFMT_A8L8, {0x80, 0x40}, 0x808080, 0x40},
        {D3DFMT_L16, {0x00, 0x80}, 0x808080, 0xFF},
        {D3DFMT_G16R16, {0xFF, 0xFF, 0x00, 0x80}, 0xFF80FF, 0xFF},
        {D3DFMT_A16B16G16R16, {0x00, 0x40, 0x00, 0x80, 0x00, 0xC0, 0xFF, 0xFF}, 0x4080C0, 0xFF},
        {D3DFMT_R16F, Halves({0.25f}), 0x40FFFF, 0xFF},
        {D3DFMT_G16R16F, Halves({0.25f, 0.75f}), 0x40BFFF, 0xFF},
        {D3DFMT_A16B16G16R16F, Halves({0.25f, 0.5f, 0.75f, 0.5f}), 0x4080BF, 0x80},
        {D3DFMT_R32F, Floats({0.5f}), 0x80FFFF, 0xFF},
        {D3DFMT_G32R32F, Floats({0.5f, 0.25f}), 0x8040FF, 0xFF},
        {D3DFMT_A32B32G32R32F, Floats({1.0f, 0.5f, 0.0f, 0.25f}), 0xFF8000, 0x40},
    };
    Clear(0xFF000000);
    std::vector<IDirect3DTexture9*> textures;
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const FormatCase& c = cases[i];
        IDirect3DTexture9* texture = Texture(1, 1, c.format, c.bytes.data(), UINT(c.bytes.size()), 1);
        ASSERT_NE(texture, nullptr) << c.format;
        // Kept until the end, where the last one is unbound before all are released.
        textures.push_back(texture);
        m_device->SetTexture(0, texture);
        // The colour in the top cell of a column, the alpha below it.
        const float x = float(i % 16) * 4, y = float(i / 16) * 16;
        m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        Draw(Rect(x, y, x + 4, y + 8, 0xFFFFFFFF));
        // Alpha replicate copies the alpha into the three colour channels, which makes it visible
        // in the frame.
        m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);
        Draw(Rect(x, y + 8, x + 4, y + 16, 0xFFFFFFFF));
    }
    const Frame frame = PresentAndCapture();
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const UINT x = UINT(i % 16) * 4 + 2, y = UINT(i / 16) * 16 + 4;
        EXPECT_TRUE(Near(frame.Rgb(x, y), cases[i].rgb)) << "format " << cases[i].format;
        // Multiplying by 0x010101 repeats the byte in each channel: 0x80 becomes 0x808080.
        EXPECT_TRUE(Near(frame.Rgb(x, y + 8), cases[i].alpha * 0x010101u)) << "alpha of format " << cases[i].format;
    }
    m_device->SetTexture(0, nullptr);
    for (IDirect3DTexture9* t : textures)
        t->Release();
}

// Runs one compressed block through two devices, one with the decoding switch off and one with it
// on, and expects the same four row colours from both.
TEST_F(GL3D, ADxt1TextureDecodesToItsBlockColoursWithAndWithoutS3tc)
{
    // Red and blue ends; the rows take indices 0, 1, 2 and 3.
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF};
    // The last two rows are mixtures of the ends: two thirds red with one third blue is 0xAA0055,
    // and the reverse is 0x5500AA.
    const uint32_t rows[4] = {0xFF0000, 0x0000FF, 0xAA0055, 0x5500AA};
    for (bool decode : {false, true})
    {
        // The call returns the former setting. It is put back as soon as the device exists, so the
        // switch touches this device's creation and not later ones.
        const bool old = platform_d3d9::SetGLDecodeCompressedTextures(decode);
        IDirect3DDevice9* device = nullptr;
        // D3DFMT_UNKNOWN asks for no depth buffer here, which is why the clear further down names
        // the colour target alone.
        ASSERT_EQ(CreateHeadlessDevice(m_d3d, kWidth, kHeight, D3DFMT_UNKNOWN, &device), D3D_OK);
        platform_d3d9::SetGLDecodeCompressedTextures(old);
        // Texture, Draw and PresentAndCapture work on m_device, so the new device takes its place
        // for this round and the fixture's own waits in the local variable.
        std::swap(device, m_device);
        IDirect3DTexture9* texture = Texture(4, 4, D3DFMT_DXT1, block, 8, 1);
        ASSERT_NE(texture, nullptr);
        // A new device starts with lighting on; SetUp turned it off only for the fixture's device.
        m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        m_device->SetTexture(0, texture);
        // Four texels over 16 pixels: each texel row covers 4 pixel rows, and r * 4 + 2 probes
        // inside row r.
        Draw(Rect(0, 0, 16, 16, 0xFFFFFFFF));
        const Frame frame = PresentAndCapture(decode ? "decoded" : "s3tc");
        for (UINT r = 0; r < 4; ++r)
            EXPECT_TRUE(Near(frame.Rgb(6, r * 4 + 2), rows[r])) << "row " << r << (decode ? ", decoded" : ", s3tc");
        m_device->SetTexture(0, nullptr);
        texture->Release();
        // Swapped back so that TearDown finds the fixture's device again.
        std::swap(device, m_device);
        // A count of 0 shows that nothing still refers to the device. The texture therefore has to
        // be unbound and released before this point.
        EXPECT_EQ(device->Release(), 0u);
    }
}

// A vertex of clip-space positions (Direct3D's: depth 0 to 1) with
// texture coordinates, through a declaration and a vertex buffer.
struct ClipVertex
{
    // The vertex declaration in SetUp reads the position at byte 0 and the coordinates at byte 12,
    // after three floats; the stride is 20 bytes. A change here must be carried over to it.
    float x, y, z;
    float u, v;
};

// Adds a vertex declaration and a vertex buffer, so effects with a vertex shader of their own can
// be fed from a stream. SetUp makes both, Quad refills and draws them, and TearDown releases them
// while the device still exists.
class GL3DStreams : public GL3D
{
protected:
    void SetUp() override
    {
        GL3D::SetUp();
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                              {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                              D3DDECL_END()};
        ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &m_declaration), D3D_OK);
        // Room for the six vertices of one Quad. The dynamic usage is what permits the discarding
        // lock that Quad takes.
        ASSERT_EQ(m_device->CreateVertexBuffer(6 * sizeof(ClipVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                                               D3DPOOL_DEFAULT, &m_buffer, nullptr),
                  D3D_OK);
    }
    void TearDown() override
    {
        // Takes the declaration and the buffer off the device before they are released. The null
        // checks here and below cover a SetUp that stopped part of the way.
        if (m_device)
        {
            m_device->SetVertexDeclaration(nullptr);
            m_device->SetStreamSource(0, nullptr, 0, 0);
        }
        if (m_declaration)
            m_declaration->Release();
        if (m_buffer)
            m_buffer->Release();
        // Comes last because the members released above belong to the device that the base class
        // tears down.
        GL3D::TearDown();
    }
    // A quad over clip x0..x1, y0..y1 (y up) with u0..u1 left to right and
    // v 0 at the top, drawn from the vertex buffer.
    void Quad(float x0, float y0, float x1, float y1, float u0, float u1)
    {
        // Clockwise on the screen although y points up here: top left, top right, bottom left. The
        // depth 0.5 lies in the middle of Direct3D's range.
        const ClipVertex v[6] = {{x0, y1, 0.5f, u0, 0}, {x1, y1, 0.5f, u1, 0}, {x0, y0, 0.5f, u0, 1},
                                 {x1, y1, 0.5f, u1, 0}, {x1, y0, 0.5f, u1, 1}, {x0, y0, 0.5f, u0, 1}};
        void* to = nullptr;
        // Discarding gives fresh memory, so two calls in a row are safe to make: the second does
        // not overwrite vertices the first draw may still need.
        ASSERT_EQ(m_buffer->Lock(0, 0, &to, D3DLOCK_DISCARD), D3D_OK);
        std::memcpy(to, v, sizeof v);
        ASSERT_EQ(m_buffer->Unlock(), D3D_OK);
        // Set on each call, because Draw and DrawWorld replace the vertex format, and
        // DrawPrimitiveUP in Direct3D 9 leaves stream 0 unset.
        m_device->SetVertexDeclaration(m_declaration);
        m_device->SetStreamSource(0, m_buffer, 0, sizeof(ClipVertex));
        ASSERT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);
    }

    IDirect3DVertexDeclaration9* m_declaration = nullptr;
    IDirect3DVertexBuffer9* m_buffer = nullptr;
};

// Two techniques with the same vertex shader and different samplers. Clamped takes its texture
// from the effect's parameter and sets its own address modes; Bound names register s3 and so reads
// whatever the device has at stage 3.
const char kTexturedEffect[] = R"(
texture2D Tex;
sampler2D Clamped = sampler_state { Texture = <Tex>; AddressU = Clamp; AddressV = Clamp; };
sampler2D Bound : register(s3);
float4 Tint = {1, 1, 1, 1};
vertex_input float3 Pos : POSITION;
vertex_input float2 Uv : TEXCOORD0;
glsl {
varying vec2 uv;
void vs() { gl_Position = vec4(Pos, 1.0); uv = Uv; }
void clamped() { color0 = texture(Clamped, uv) * Tint; }
void bound() { color0 = texture(Bound, uv); }
}
technique Clamp { pass P { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 clamped(); } }
technique Bound { pass P { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 bound(); } }
)";

// Runs the draw once for each pass of the technique. The callback has to sit between BeginPass and
// EndPass, as the pass's shaders and states are in force only there; what it sets on the device
// itself comes after the pass's own values and so overrides them.
void RunPass(ID3DXEffect* effect, const char* technique, const std::function<void()>& draw)
{
    ASSERT_EQ(effect->SetTechnique(effect->GetTechniqueByName(technique)), D3D_OK);
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    for (UINT p = 0; p < passes; ++p)
    {
        ASSERT_EQ(effect->BeginPass(p), D3D_OK);
        draw();
        ASSERT_EQ(effect->EndPass(), D3D_OK);
    }
    ASSERT_EQ(effect->End(), D3D_OK);
}

// Draws the upper left quarter with the sampler bound to a parameter and the upper right quarter
// with the one bound to a register, then checks the pixels and the address mode left behind.
TEST_F(GL3DStreams, ASamplerStateClampsAndARegisterSamplerReadsItsStage)
{
    const uint32_t redGreen[2] = {0xFFFF0000, 0xFF00FF00};
    IDirect3DTexture9* texture = Texture(2, 1, D3DFMT_A8R8G8B8, redGreen, 8, 1);
    const uint32_t blue = 0xFF0000FF;
    IDirect3DTexture9* other = Texture(1, 1, D3DFMT_A8R8G8B8, &blue, 4, 1);
    ID3DXEffect* effect = Effect(kTexturedEffect);
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(effect->SetTexture(effect->GetParameterByName(nullptr, "Tex"), texture), D3D_OK);
    Clear(0xFF000000);
    // u from -1 to 2 over the left half: clamped, the first third reads the
    // left texel and the last third the right one.
    RunPass(effect, "Clamp", [&] { Quad(-1, 0, 0, 1, -1, 2); });
    // The texture goes straight to the device, not to the effect, and is in place before the pass
    // begins.
    m_device->SetTexture(3, other);
    RunPass(effect, "Bound", [&] { Quad(0, 0, 1, 1, 0, 1); });
    // What the sampler's pass set is put back at End: stage 0 wraps again.
    DWORD address = 0;
    m_device->GetSamplerState(0, D3DSAMP_ADDRESSU, &address);
    EXPECT_EQ(address, DWORD(D3DTADDRESS_WRAP));
    const Frame frame = PresentAndCapture();
    // u runs from -1 to 2 over 32 pixels, so pixel 2 has u near -0.8 and pixel 29 near 1.8;
    // clamping sends them to the red and the green end.
    EXPECT_EQ(frame.Rgb(2, 4), 0xFF0000u);
    EXPECT_EQ(frame.Rgb(29, 4), 0x00FF00u);
    EXPECT_EQ(frame.Rgb(48, 4), 0x0000FFu) << "stage 3's texture";
    EXPECT_EQ(frame.Rgb(48, 40), 0x000000u) << "the lower half is not drawn";
    m_device->SetTexture(3, nullptr);
    effect->Release();
    texture->Release();
    other->Release();
}

// Parameters bound to constant registers read what the program set there,
// each stage its own registers, for every draw until changed. The pass's
// beginning sets them to the effect's values, as Direct3D 9's effects do,
// so the program sets its own between that and the draw.
TEST_F(GL3DStreams, ConstantRegistersReachTheUniformsBoundToThem)
{
    // The vertex shader picks one of two offsets by an integer register and the pixel shader shows
    // a colour register, so the place and the colour of a quad tell which register values arrived.
    const char text[] = R"(
float4 Offsets[2] : register(c128);
int4 Pick : register(i0);
float4 Colour : register(c5);
vertex_input float3 Pos : POSITION;
glsl {
void vs() { gl_Position = vec4(Pos.xy + Offsets[Pick.x].xy, Pos.z, 1.0); }
void ps() { color0 = Colour; }
}
technique T { pass P { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 ps(); } }
)";
    ID3DXEffect* effect = Effect(text);
    ASSERT_NE(effect, nullptr);
    // The registers c128 and c129. The second moves x by 1 in clip space, half the screen or 32
    // pixels.
    const float offsets[8] = {0, 0, 0, 0, 1, 0, 0, 0};
    // Its first component selects Offsets[1].
    const int second[4] = {1, 0, 0, 0};
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    Clear(0xFF000000);
    RunPass(effect, "T",
            [&]
            {
                ASSERT_EQ(m_device->SetVertexShaderConstantF(128, offsets, 2), D3D_OK);
                ASSERT_EQ(m_device->SetVertexShaderConstantI(0, second, 1), D3D_OK);
                // The same register number of the vertex stage holds another
                // colour.
                ASSERT_EQ(m_device->SetVertexShaderConstantF(5, red, 1), D3D_OK);
                // Both stages have a c5. Green on the screen shows that the pixel stage read its
                // own; red would mean the stages share registers.
                ASSERT_EQ(m_device->SetPixelShaderConstantF(5, green, 1), D3D_OK);
                // The lower left quarter, moved right by the second offset;
                // then the upper one with the registers as they are.
                Quad(-1, -1, 0, 0, 0, 1);
                // No register is set between the two draws, so this one moves and turns green only
                // if the values persist.
                Quad(-1, 0, 0, 1, 0, 1);
            });
    const Frame moved = PresentAndCapture("registers");
    EXPECT_EQ(moved.Rgb(48, 36), 0x00FF00u) << "moved by c129, coloured by the pixel stage's c5";
    EXPECT_EQ(moved.Rgb(48, 12), 0x00FF00u) << "the registers kept for the next draw";
    // The left half is where the quads would lie without the offset.
    EXPECT_EQ(moved.Rgb(16, 36), 0x000000u);
    EXPECT_EQ(moved.Rgb(16, 12), 0x000000u);

    // Untouched in the pass, the registers hold the effect's values: its
    // colour, and offsets and a pick of zero that leave the quad in place.
    const D3DXVECTOR4 blue(0, 0, 1, 1);
    // Sets the colour through the effect this time, so it must reach c5 when the pass begins, over
    // the green the device was given earlier.
    ASSERT_EQ(effect->SetVector(effect->GetParameterByName(nullptr, "Colour"), &blue), D3D_OK);
    Clear(0xFF000000);
    RunPass(effect, "T", [&] { Quad(-1, -1, 0, 1, 0, 1); });
    const Frame kept = PresentAndCapture("registers2");
    EXPECT_EQ(kept.Rgb(16, 24), 0x0000FFu);
    EXPECT_EQ(kept.Rgb(48, 24), 0x000000u);

    // Registers past the end are refused.
    EXPECT_EQ(m_device->SetVertexShaderConstantF(255, offsets, 2), D3DERR_INVALIDCALL);
    // Pixel shader model 3 has 224 float registers, c0 to c223, so 224 is the first past the end.
    EXPECT_EQ(m_device->SetPixelShaderConstantF(224, red, 1), D3DERR_INVALIDCALL);
    // There are 16 boolean registers, b0 to b15. The start register is out of range even though
    // the count is 0.
    EXPECT_EQ(m_device->SetVertexShaderConstantB(16, nullptr, 0), D3DERR_INVALIDCALL);
    effect->Release();
}

// Draws a triangle with the fixed stages, then again with an effect that does its own transform,
// and requires the same coverage. The first frame serves as the mask for the second.
TEST_F(GL3D, ATwoPassEffectAddsItsSecondPassAndAMatrixParameterTransformsAsTheFixedStagesDo)
{
    const char text[] = R"(
float4x4 WorldViewProj : WorldViewProjection;
float4 First = {0.25, 0, 0, 1};
float4 Second = {0, 0.5, 0, 1};
vertex_input float3 Pos : POSITION;
glsl {
void vs() { gl_Position = WorldViewProj * vec4(Pos, 1.0); }
void first() { color0 = First; }
void second() { color0 = Second; }
}
technique T {
    pass A { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 first(); CullMode = None; }
    pass B { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 second();
             AlphaBlendEnable = true; SrcBlend = One; DestBlend = One; }
}
)";
    D3DXMATRIX world;
    D3DXMatrixRotationZ(&world, -0.4f);
    const D3DXMATRIX wvp = SetCamera(world);
    const std::vector<WorldVertex> triangle = {{-3, 2, 0.5f, 0, 0, -1, 0xFF40C000, 0, 0},
                                               {4, 1.5f, 0, 0, 0, -1, 0xFF40C000, 0, 0},
                                               {-2, -3.5f, -0.5f, 0, 0, -1, 0xFF40C000, 0, 0}};
    // The effect switches culling off in its first pass; the fixed draw needs the same, or the
    // mask might be empty.
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Clear(0xFF000000);
    DrawWorld(triangle);
    const Frame fixed = PresentAndCapture("fixed");

    ID3DXEffect* effect = Effect(text);
    ASSERT_NE(effect, nullptr);
    // The same product the device got as three transforms, so both paths should place the corners
    // alike.
    ASSERT_EQ(effect->SetMatrix(effect->GetParameterByName(nullptr, "WorldViewProj"), &wvp), D3D_OK);
    Clear(0xFF000000);
    RunPass(effect, "T", [&] { DrawWorld(triangle); });
    const Frame passes = PresentAndCapture("effect");
    int covered = 0;
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x)
        {
            const bool in = fixed.Rgb(x, y) != 0;
            covered += in;
            // Pass A writes red 0.25 = 0x40, pass B adds green 0.5 = 0x80 with both blend factors
            // at one, which gives 0x408000. The default LESSEQUAL lets pass B through at the depth
            // pass A stored.
            ASSERT_TRUE(Near(passes.Rgb(x, y), in ? 0x408000u : 0u)) << x << ", " << y;
        }
    // Makes sure the mask was not empty, in which case the comparison would hold for two black
    // frames.
    EXPECT_GT(covered, 300);
    // End put back what the passes set.
    DWORD blend = TRUE;
    m_device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(blend, DWORD(FALSE));
    effect->Release();
}

// Uses an undeclared name inside the glsl block. The effect must not be created, and the message
// has to name the culprit so that an author can find it.
TEST_F(GL3D, AGlslErrorGivesTheCompilersMessage)
{
    const char text[] = "float4 C;\nglsl { void ps() { color0 = C * no_such_value; } }\n"
                        "technique { pass { PixelShader = compile ps_3_0 ps(); } }\n";
    std::string errors;
    // Passing errors keeps the helper from recording the expected message as a failure.
    ID3DXEffect* effect = Effect(text, &errors);
    EXPECT_EQ(effect, nullptr);
    // The name appears in the message only if the shader compiler's own text is passed through.
    EXPECT_NE(errors.find("no_such_value"), std::string::npos) << errors;
    EXPECT_NE(errors.find("error"), std::string::npos) << errors;
}

// Copies a texture of the screen's size through an effect that has a pixel shader only. The
// vertices go through the fixed stages, and fx_texcoord0 brings their coordinates to the shader.
TEST_F(GL3D, APostRenderQuadWithACopyEffectReproducesItsSourceTexelForTexel)
{
    // Every texel distinct; the quad's corners sit half a pixel up and left,
    // and the effect samples with linear filtering, so any misplacement
    // blends neighbours.
    std::vector<uint32_t> source(size_t(kWidth) * kHeight);
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x)
            source[size_t(y) * kWidth + x] = 0xFF000000u | (x * 4) << 16 | (y * 5) << 8 | ((x * 7 + y * 3) & 255);
    IDirect3DTexture9* texture = Texture(kWidth, kHeight, D3DFMT_A8R8G8B8, source.data(), kWidth * 4, kHeight);
    const char text[] = R"(
sampler2D Scene : register(s0);
glsl {
varying vec4 fx_texcoord0;
void copy() { color0 = texture(Scene, fx_texcoord0.xy); }
}
technique Copy < int RTarget = 0; > { pass P { PixelShader = compile ps_3_0 copy(); ZEnable = false; } }
)";
    ID3DXEffect* effect = Effect(text);
    ASSERT_NE(effect, nullptr);
    m_device->SetTexture(0, texture);
    // Linear filtering returns one texel unmixed only at its exact centre, which makes the
    // comparison sensitive to a fraction of a pixel.
    m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    Clear(0xFF000000);
    // From -0.5 to 63.5, pixel x samples u = (x + 0.5) / 64, the centre of texel x. With corners
    // at 0 and 64 it would sample x / 64, the border between two texels.
    const float r = float(kWidth) - 0.5f, b = float(kHeight) - 0.5f;
    const std::vector<ScreenVertex> quad = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0}, {r, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                                            {-0.5f, b, 0, 1, 0xFFFFFFFF, 0, 1},     {r, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                                            {r, b, 0, 1, 0xFFFFFFFF, 1, 1},         {-0.5f, b, 0, 1, 0xFFFFFFFF, 0, 1}};
    RunPass(effect, "Copy", [&] { Draw(quad); });
    const Frame frame = PresentAndCapture();
    // Counts mismatches over the whole frame, so a misplaced image gives one number instead of
    // thousands of messages. Equality is exact, without the tolerance of Near.
    int wrong = 0;
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x)
            wrong += frame.Rgb(x, y) != (source[size_t(y) * kWidth + x] & 0xFFFFFF);
    EXPECT_EQ(wrong, 0);
    m_device->SetTexture(0, nullptr);
    effect->Release();
    texture->Release();
}

// OpenGL's rows run bottom up and Direct3D's top down. Marking a single quarter of the target
// shows a flip in either direction once the texture is drawn back.
TEST_F(GL3D, DrawingIntoARenderTextureThenSamplingItGivesTheDrawnColourTheRightWayUp)
{
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(m_device->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                      nullptr),
              D3D_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    // Get calls add a reference, which keeps the back buffer at hand until it is restored and is
    // released at the end.
    ASSERT_EQ(m_device->GetRenderTarget(0, &back), D3D_OK);
    ASSERT_EQ(m_device->SetRenderTarget(0, level), D3D_OK);
    D3DVIEWPORT9 viewport{};
    m_device->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, 32u) << "setting target 0 takes its size";
    // The render texture has no depth buffer of its size: draw without.
    IDirect3DSurface9* depth = nullptr;
    m_device->GetDepthStencilSurface(&depth);
    // The reference taken just before lets the same buffer be put back afterwards.
    m_device->SetDepthStencilSurface(nullptr);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    Draw(Rect(0, 0, 16, 16, 0xFFFFFF00)); // the top left quarter
    // The texture must stop being the target before it is sampled. Direct3D also resets the
    // viewport to the new target's size, back to 64 x 48.
    ASSERT_EQ(m_device->SetRenderTarget(0, back), D3D_OK);
    // Restored before Clear, which clears depth and stencil as well.
    m_device->SetDepthStencilSurface(depth);
    Clear(0xFF000000);
    m_device->SetTexture(0, target);
    // 32 pixels for 32 texels, so the picture appears at its own size.
    Draw(Rect(0, 0, 32, 32, 0xFFFFFFFF));
    const Frame frame = PresentAndCapture();
    // Yellow at the top left alone. Upside down it would be at (4, 20), mirrored at (20, 4).
    EXPECT_EQ(frame.Rgb(4, 4), 0xFFFF00u);
    EXPECT_EQ(frame.Rgb(20, 4), 0x0000FFu);
    EXPECT_EQ(frame.Rgb(4, 20), 0x0000FFu);
    m_device->SetTexture(0, nullptr);
    level->Release();
    back->Release();
    depth->Release();
    target->Release();
}

// Draws the same triangle into a four-sample and a one-sample target and copies both side by side
// to the back buffer. Away from the edges the halves must agree; along them only the resolved one
// may hold mixed colours.
TEST_F(GL3D, AMultisampledTargetResolvedByStretchRectMatchesSingleSamplingInside)
{
    IDirect3DSurface9 *multi = nullptr, *multiDepth = nullptr, *single = nullptr, *back = nullptr, *depth = nullptr;
    ASSERT_EQ(m_device->CreateRenderTarget(32, 32, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, 0, FALSE, &multi,
                                           nullptr),
              D3D_OK);
    // A depth buffer has to match the colour target's sample count, so the multisampled target
    // needs one of its own.
    ASSERT_EQ(m_device->CreateDepthStencilSurface(32, 32, D3DFMT_D24S8, D3DMULTISAMPLE_4_SAMPLES, 0, TRUE,
                                                  &multiDepth, nullptr),
              D3D_OK);
    ASSERT_EQ(m_device->CreateRenderTarget(32, 32, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &single, nullptr),
              D3D_OK);
    m_device->GetRenderTarget(0, &back);
    m_device->GetDepthStencilSurface(&depth);
    const std::vector<ScreenVertex> triangle = {{2, 2, 0.5f, 1, 0xFFFF8040, 0, 0},
                                                {29, 6, 0.5f, 1, 0xFFFF8040, 0, 0},
                                                {8, 28, 0.5f, 1, 0xFFFF8040, 0, 0}};
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
    ASSERT_EQ(m_device->SetRenderTarget(0, multi), D3D_OK);
    ASSERT_EQ(m_device->SetDepthStencilSurface(multiDepth), D3D_OK);
    Clear(0xFF000000);
    Draw(triangle);
    ASSERT_EQ(m_device->SetRenderTarget(0, single), D3D_OK);
    // Neither depth buffer has the size and sample count of the single target, so it is drawn
    // without one.
    m_device->SetDepthStencilSurface(nullptr);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    Draw(triangle);
    ASSERT_EQ(m_device->SetRenderTarget(0, back), D3D_OK);
    m_device->SetDepthStencilSurface(depth);
    Clear(0xFF202020);
    // The multisampled one resolves only at its own size.
    const RECT left{0, 0, 32, 32}, right{32, 0, 64, 32}, small{0, 0, 16, 16};
    // A 32 x 32 source into 16 x 16 would have to scale while resolving, which is refused.
    EXPECT_EQ(m_device->StretchRect(multi, nullptr, back, &small, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    // Pixel (x, y) of the resolved target lands at (x, y) and that of the single one at (x + 32,
    // y), which is how the loop pairs them.
    ASSERT_EQ(m_device->StretchRect(multi, nullptr, back, &left, D3DTEXF_NONE), D3D_OK);
    ASSERT_EQ(m_device->StretchRect(single, nullptr, back, &right, D3DTEXF_NONE), D3D_OK);
    const Frame frame = PresentAndCapture();
    int edges = 0, inside = 0;
    for (UINT y = 0; y < 32; ++y)
        for (UINT x = 0; x < 32; ++x)
        {
            const uint32_t a = frame.Rgb(x, y), b = frame.Rgb(x + 32, y);
            // Inside and outside agree; the edges of the resolved one are
            // blends that single sampling does not make.
            const bool blended = a != 0xFF8040u && a != 0;
            if (blended)
            {
                ++edges;
                continue;
            }
            inside += a == 0xFF8040u;
            EXPECT_EQ(a, b) << x << ", " << y;
        }
    // The triangle's area is (27 * 26 - 6 * 4) / 2 = 339 pixels, so 150 leaves ample room for the
    // edges.
    EXPECT_GT(inside, 150);
    EXPECT_GT(edges, 10) << "four samples blend the edges";
    // The back and depth surfaces came from Get calls and carry a reference each, just as the
    // created ones do.
    for (IDirect3DSurface9* s : {multi, multiDepth, single, back, depth})
        s->Release();
}

// One draw fills two render textures, which are then shown in the left and right half of the
// screen. Each output has a different colour, so swapped or doubled targets would show.
TEST_F(GL3DStreams, AnEffectWritesColour0AndColour1ToTwoTargets)
{
    const char text[] = R"(
vertex_input float3 Pos : POSITION;
glsl {
void vs() { gl_Position = vec4(Pos, 1.0); }
void ps() { color0 = vec4(1.0, 0.0, 0.0, 1.0); color1 = vec4(0.0, 0.0, 1.0, 1.0); }
}
technique T { pass P { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 ps(); ZEnable = false; } }
)";
    ID3DXEffect* effect = Effect(text);
    ASSERT_NE(effect, nullptr);
    IDirect3DTexture9* targets[2] = {};
    IDirect3DSurface9* levels[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_EQ(m_device->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                          D3DPOOL_DEFAULT, &targets[i], nullptr),
                  D3D_OK);
        targets[i]->GetSurfaceLevel(0, &levels[i]);
    }
    IDirect3DSurface9* back = nullptr;
    m_device->GetRenderTarget(0, &back);
    m_device->SetRenderTarget(0, levels[0]);
    m_device->SetRenderTarget(1, levels[1]);
    // Clears both targets to green, a colour neither output writes, so an unwritten target would
    // stand out.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    RunPass(effect, "T", [&] { Quad(-1, -1, 1, 1, 0, 1); });
    // Target 1 is taken off before target 0 goes back to the screen, so neither texture is still a
    // target when it is sampled.
    m_device->SetRenderTarget(1, nullptr);
    m_device->SetRenderTarget(0, back);
    Clear(0xFF000000);
    m_device->SetFVF(kScreenFVF);
    for (int i = 0; i < 2; ++i)
    {
        m_device->SetTexture(0, targets[i]);
        // The whole texture is squeezed into 32 columns; that does no harm as it holds one flat
        // colour.
        Draw(Rect(float(i) * 32, 0, float(i) * 32 + 32, 48, 0xFFFFFFFF));
    }
    const Frame frame = PresentAndCapture();
    EXPECT_EQ(frame.Rgb(16, 24), 0xFF0000u) << "colour0 in target 0";
    EXPECT_EQ(frame.Rgb(48, 24), 0x0000FFu) << "colour1 in target 1";
    m_device->SetTexture(0, nullptr);
    back->Release();
    for (int i = 0; i < 2; ++i)
    {
        levels[i]->Release();
        targets[i]->Release();
    }
    effect->Release();
}

// An A8 render texture holds the alpha each kind of pixel stage wrote (the
// fixed stages, a version 1 and a version 2 effect), never its red; blending
// acts on that alpha, and sampling the texture reads it back as (0, 0, 0, a).
TEST_F(GL3DStreams, EachKindOfPixelStageWritesItsAlphaIntoAnA8Target)
{
    IDirect3D9* d3d = nullptr;
    ASSERT_EQ(m_device->GetDirect3D(&d3d), D3D_OK);
    // The format must be reported as usable for render textures, and in the next check also for
    // blending, since the test goes on to do both.
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                     D3DFMT_A8),
              D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                     D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING,
                                     D3DRTYPE_TEXTURE, D3DFMT_A8),
              D3D_OK);
    d3d->Release();
    // This form of effect has a pixel shader only, so it is drawn with screen vertices; the second
    // brings a vertex shader and is drawn with Quad.
    const char version1[] = "technique T { pass P {\n"
                            "PixelShader <<<\n"
                            "void main() { fx_out = vec4(1.0, 1.0, 1.0, 0.25); }\n"
                            ">>>\n"
                            "} }\n";
    const char version2[] = R"(
vertex_input float3 Pos : POSITION;
glsl {
void vs() { gl_Position = vec4(Pos, 1.0); }
void ps() { color0 = vec4(1.0, 0.0, 1.0, 0.75); }
}
technique T { pass P { VertexShader = compile vs_3_0 vs(); PixelShader = compile ps_3_0 ps(); ZEnable = false; } }
)";
    ID3DXEffect* first = Effect(version1);
    ID3DXEffect* second = Effect(version2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(m_device->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8, D3DPOOL_DEFAULT,
                                      &target, nullptr),
              D3D_OK);
    IDirect3DSurface9 *level = nullptr, *back = nullptr, *depth = nullptr;
    target->GetSurfaceLevel(0, &level);
    m_device->GetRenderTarget(0, &back);
    m_device->GetDepthStencilSurface(&depth);
    m_device->SetDepthStencilSurface(nullptr);
    ASSERT_EQ(m_device->SetRenderTarget(0, level), D3D_OK);
    // Red 0xFF, alpha 0x20: a target taking red shows white.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x20FFFFFF, 1.0f, 0), D3D_OK);
    // The target is drawn without a depth buffer, so the depth test is switched off as well.
    m_device->SetRenderState(D3DRS_ZENABLE, FALSE);
    // No texture is bound yet: colour and alpha both come from the vertex, so the top byte of a
    // Rect's colour is the alpha written.
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    // Columns of 16 pixels: the fixed stages, the same blended over the
    // cleared alpha, the version 1 effect, the version 2 effect.
    Draw(Rect(0, 0, 16, 48, 0x40FF0000));
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    Draw(Rect(16, 0, 32, 48, 0x80FFFFFF));
    // The effects' alpha is to be stored as written, so blending ends before they run.
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    RunPass(first, "T", [&] { Draw(Rect(32, 0, 48, 48, 0xFFFFFFFF)); });
    // Clip x 0.5 to 1 is the last quarter of the width, pixels 48 to 63.
    RunPass(second, "T", [&] { Quad(0.5f, -1, 1, 1, 0, 1); });
    ASSERT_EQ(m_device->SetRenderTarget(0, back), D3D_OK);
    m_device->SetDepthStencilSurface(depth);

    // The target's alpha shown as grey.
    Clear(0xFF000000);
    m_device->SetTexture(0, target);
    // The red, green and blue of an A8 texture read as 0, so the alpha has to be replicated to be
    // seen.
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);
    // Takes the stage's alpha from the texture; the blended draw at the end relies on it as its
    // source alpha.
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    Draw(Rect(0, 0, 64, 48, 0xFFFFFFFF));
    const Frame alpha = PresentAndCapture("alpha");
    // 0x80 * 0x80 + 0x20 * 0x7F over 255.
    const uint32_t blended = (0x80 * 0x80 + 0x20 * 0x7F + 127) / 255;
    const struct
    {
        UINT x, y;
        uint32_t grey;
        const char* what;
    } probes[] = {{8, 24, 0x40, "fixed stages"},      {24, 24, blended, "fixed stages blended"},
                  {40, 24, 0x40, "version 1 effect"}, {56, 24, 0xBF, "version 2 effect"}};
    for (const auto& p : probes)
        EXPECT_TRUE(Near(alpha.Rgb(p.x, p.y), p.grey * 0x010101u)) << p.what;

    // Sampled as is, the target is black with that alpha: blended over
    // white the fixed column gives 1 - 0x40/255 of white.
    Clear(0xFFFFFFFF);
    // The blend factors set earlier are still in force: source alpha and its inverse.
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    Draw(Rect(0, 0, 64, 48, 0xFFFFFFFF));
    m_device->SetTexture(0, nullptr);
    const Frame sampled = PresentAndCapture("sampled");
    // Black at alpha 0x40 over white leaves 255 - 64 = 191 = 0xBF; the last column with alpha 0xBF
    // leaves 0x40.
    EXPECT_TRUE(Near(sampled.Rgb(8, 24), 0xBFBFBFu));
    EXPECT_TRUE(Near(sampled.Rgb(56, 24), 0x404040u));
    // The list names IUnknown because the pointers have different interface types, which a plain
    // braced list could not deduce.
    for (IUnknown* u : std::initializer_list<IUnknown*>{level, back, depth, target, first, second})
        u->Release();
}

// Changes the back buffer from 64 x 48 to 32 x 24 and checks both sides of the contract: a held
// back buffer blocks the reset, and a render texture made before it stays usable.
TEST_F(GL3D, ResetMakesTheBackBufferAtTheNewSizeAndKeepsWhatTheDeviceMade)
{
    IDirect3DTexture9* target = nullptr;
    // Direct3D 9 itself refuses a reset while default-pool resources exist. This device is
    // expected to keep them, and the test holds one across the call for that reason.
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                      nullptr),
              D3D_OK);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 32;
    pp.BackBufferHeight = 24;
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    EXPECT_EQ(m_device->Reset(&pp), D3DERR_INVALIDCALL) << "the back buffer is still held";
    // Gives up the last outside hold on the old back buffer; the same parameters then succeed.
    back->Release();
    ASSERT_EQ(m_device->Reset(&pp), D3D_OK);
    // The old pointer is dead after the release, so the new back buffer is fetched again.
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(desc.Height, 24u);
    // The render texture made before still draws and samples.
    IDirect3DSurface9* level = nullptr;
    target->GetSurfaceLevel(0, &level);
    m_device->SetRenderTarget(0, level);
    // Fills the old texture after the reset, which shows that it still works as a target and not
    // merely as a source.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF00FF, 1.0f, 0);
    m_device->SetRenderTarget(0, back);
    // Reset returns the states to their defaults, so lighting is on again and has to go off before
    // drawing.
    m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    m_device->SetTexture(0, target);
    Draw(Rect(0, 0, 8, 8, 0xFFFFFFFF));
    m_device->SetTexture(0, nullptr);
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    Frame frame;
    // The size is filled in by hand, as the back buffer no longer has the fixture's 64 x 48.
    frame.width = 32;
    frame.height = 24;
    ASSERT_EQ(CaptureAndSave(m_device, "", &frame), D3D_OK);
    EXPECT_EQ(frame.Rgb(4, 4), 0xFF00FFu);
    EXPECT_EQ(frame.Rgb(20, 4), 0x000000u);
    level->Release();
    back->Release();
    target->Release();
}

// An operation without an implementation must still draw something sensible and say so in the
// debug output a single time, not once a draw.
TEST_F(GL3D, AnOperationTheStandInDoesNotDrawIsTracedOnceAndDrawnAsModulate)
{
    const uint32_t texel = 0xFF808080;
    IDirect3DTexture9* texture = Texture(1, 1, D3DFMT_A8R8G8B8, &texel, 4, 1);
    std::string traces;
    // The sink refers to the local string, so the former sink is put back before the string goes
    // out of scope.
    auto old = platform_win::SetDebugOutputSink([&traces](std::string_view text) { traces += text; });
    Clear(0xFF000000);
    m_device->SetTexture(0, texture);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, 24); // dot product 3
    m_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    Draw(Rect(0, 0, 8, 8, 0xFF00FF80));
    // A second draw with the same state; it must add no second message.
    Draw(Rect(8, 0, 16, 8, 0xFF00FF80));
    platform_win::SetDebugOutputSink(old);
    const Frame frame = PresentAndCapture();
    // Modulated by 0x80 / 255, the vertex colour 0x00FF80 becomes 0x008040.
    EXPECT_TRUE(Near(frame.Rgb(4, 4), 0x008040));
    EXPECT_TRUE(Near(frame.Rgb(12, 4), 0x008040));
    // Compares the whole output, so a repeat or another message would fail as well as a missing
    // one.
    EXPECT_EQ(traces, "d3d9 opengl: the fixed stages do not draw texture operation 24 (drawn as MODULATE)\r\n");
    m_device->SetTexture(0, nullptr);
    texture->Release();
}

// Presents a second swap chain in the middle of a device frame and reads its image back, then
// presents the device's own frame and finds it undisturbed.
TEST_F(GL3D, AnAdditionalSwapChainKeepsItsOwnPresentedImageHeadless)
{
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferWidth = 32;
    pp.BackBufferHeight = 24;
    IDirect3DSwapChain9* chain = nullptr;
    ASSERT_EQ(m_device->CreateAdditionalSwapChain(&pp, &chain), D3D_OK);
    // The format was left at zero in the parameters; the call writes the one it chose back into
    // them.
    EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8);
    IDirect3DSurface9 *chainBack = nullptr, *back = nullptr, *depth = nullptr;
    ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &chainBack), D3D_OK);
    m_device->GetRenderTarget(0, &back);
    m_device->GetDepthStencilSurface(&depth);
    // Begun before the chain is drawn, so the final check can tell whether that drawing spilled
    // into this frame.
    Clear(0xFF000040);
    // Into the chain's back buffer: no depth buffer of its size.
    ASSERT_EQ(m_device->SetRenderTarget(0, chainBack), D3D_OK);
    m_device->SetDepthStencilSurface(nullptr);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    Draw(Rect(0, 0, 8, 8, 0xFFFF0000));
    ASSERT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
    m_device->SetRenderTarget(0, back);
    m_device->SetDepthStencilSurface(depth);
    // The chain's image and the device's frame are each their own.
    IDirect3DSurface9* read = nullptr;
    // The readback needs a memory surface of the chain's size, 32 x 24, in a 32-bit format.
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(32, 24, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &read, nullptr),
              D3D_OK);
    ASSERT_EQ(chain->GetFrontBufferData(read), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(read->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // The pitch is in bytes and the pointer steps in pixels of 4, hence the division. With a pitch
    // of 128, (20, 12) is entry 12 * 32 + 20 = 404.
    auto at = [&](int x, int y)
    { return static_cast<const uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x]; };
    EXPECT_EQ(at(2, 2), 0xFFFF0000u);
    EXPECT_EQ(at(20, 12), 0xFF00FF00u);
    read->UnlockRect();
    const Frame frame = PresentAndCapture();
    EXPECT_EQ(frame.Rgb(2, 2), 0x000040u);
    for (IUnknown* u : std::initializer_list<IUnknown*>{read, chainBack, back, depth})
        u->Release();
    // The chain's back buffer was released just before, so the count must reach 0.
    EXPECT_EQ(chain->Release(), 0u);
}

// Render states are DWORDs, and the fog distances and density are passed as the bits of a float,
// not as a converted number. Copying the bytes avoids reading a float through a pointer of another
// type.
DWORD Bits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// Shows one red quad three times side by side, each under another fog formula, and a fourth in
// screen space. All are flat and at one depth, so each has a single fog factor f, the share of its
// own colour that is left.
TEST_F(GL3D, LinearAndExponentialTableFogBlendTowardsTheFogColourByDepth)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    SetCamera(identity); // the quad at z = 0 stands 5 units from the eye
    const uint32_t red = 0xFFFF0000;
    const std::vector<WorldVertex> quad = {{-4, 1, 0, 0, 0, -1, red, 0, 0},  {-2, 1, 0, 0, 0, -1, red, 0, 0},
                                           {-4, -1, 0, 0, 0, -1, red, 0, 0}, {-2, 1, 0, 0, 0, -1, red, 0, 0},
                                           {-2, -1, 0, 0, 0, -1, red, 0, 0}, {-4, -1, 0, 0, 0, -1, red, 0, 0}};
    // Moves the quad sideways only. Its depth, and with it the fog distance, stays the same.
    auto shifted = [&](float dx)
    {
        std::vector<WorldVertex> v = quad;
        for (WorldVertex& w : v)
            w.x += dx;
        return v;
    };
    Clear(0xFF000000);
    m_device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    m_device->SetRenderState(D3DRS_FOGCOLOR, 0xFFFFFFFF);
    m_device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    m_device->SetRenderState(D3DRS_FOGSTART, Bits(0.0f));
    // Linear fog is (end - distance) / (end - start) = (10 - 5) / 10 = 0.5, which turns red over
    // white fog into 0xFF8080.
    m_device->SetRenderState(D3DRS_FOGEND, Bits(10.0f));
    DrawWorld(quad); // half way: f = 0.5
    m_device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP);
    // Density times distance is 0.2 * 5 = 1. Its square is 1 too, so the two exponential modes are
    // expected to give the same colour.
    m_device->SetRenderState(D3DRS_FOGDENSITY, Bits(0.2f));
    DrawWorld(shifted(3)); // f = e^-1
    m_device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP2);
    DrawWorld(shifted(6)); // f = e^-1 as well
    m_device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    // Screen vertices fog by their z.
    m_device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    m_device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
    // The start is still 0, so z = 0.25 gives (1 - 0.25) / 1 = 0.75; a quarter of white adds 0x40
    // to green and blue.
    m_device->SetRenderState(D3DRS_FOGEND, Bits(1.0f));
    Draw(Rect(0, 40, 8, 48, red, 0.25f));
    const Frame frame = PresentAndCapture();
    const D3DXMATRIX wvp = SetCamera(identity);
    const D3DXVECTOR2 a = ScreenOf(wvp, -3, 0, 0), b = ScreenOf(wvp, 0, 0, 0), c = ScreenOf(wvp, 3, 0, 0);
    // Green and blue come from the white fog alone: 255 * (1 - 0.368) = 161 = 0xA1.
    const uint32_t e = uint32_t(std::lround(255 * (1 - std::exp(-1.0))));
    EXPECT_TRUE(Near(frame.Rgb(UINT(a.x), UINT(a.y)), 0xFF8080)) << "linear";
    EXPECT_TRUE(Near(frame.Rgb(UINT(b.x), UINT(b.y)), 0xFF0000 | e << 8 | e)) << "exp";
    EXPECT_TRUE(Near(frame.Rgb(UINT(c.x), UINT(c.y)), 0xFF0000 | e << 8 | e)) << "exp2";
    EXPECT_TRUE(Near(frame.Rgb(4, 44), 0xFF4040)) << "screen vertices at z 0.25";
}

// Lights a flat grid with a spot light and then with a point light, and probes grid points whose
// brightness can be worked out by hand.
TEST_F(GL3D, PointAndSpotLightsFallOffAsDirect3DLightsThem)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    const D3DXMATRIX wvp = SetCamera(identity);
    m_device->SetRenderState(D3DRS_LIGHTING, TRUE);
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 1, 1, 1};
    m_device->SetMaterial(&material);
    m_device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    const uint32_t c = 0xFFFFFFFF;
    // A finely divided quad: lighting is per vertex.
    std::vector<WorldVertex> grid;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            // Cells of half a unit from -4 to 4. The probed points, such as (0, 0), (2, 0) and (3,
            // 0), are therefore grid vertices, where the light is computed and not interpolated.
            const float x0 = -4 + x * 0.5f, x1 = x0 + 0.5f, y0 = -4 + y * 0.5f, y1 = y0 + 0.5f;
            grid.insert(grid.end(), {{x0, y1, 0, 0, 0, -1, c, 0, 0}, {x1, y1, 0, 0, 0, -1, c, 0, 0},
                                     {x0, y0, 0, 0, 0, -1, c, 0, 0}, {x1, y1, 0, 0, 0, -1, c, 0, 0},
                                     {x1, y0, 0, 0, 0, -1, c, 0, 0}, {x0, y0, 0, 0, 0, -1, c, 0, 0}});
        }
    D3DLIGHT9 spot{};
    spot.Type = D3DLIGHT_SPOT;
    spot.Diffuse = {1.0f, 0.5f, 0.25f, 1};
    spot.Position = {0, 0, -2};
    spot.Direction = {0, 0, 1};
    spot.Range = 100;
    // The attenuation divides the light; with the constant term 1 and the others 0 the spot light
    // does not weaken with distance.
    spot.Attenuation0 = 1;
    spot.Theta = 0.8f; // full inside 0.4 rad of the axis
    spot.Phi = 1.0f;   // nothing outside 0.5 rad
    spot.Falloff = 1;
    m_device->SetLight(0, &spot);
    m_device->LightEnable(0, TRUE);
    Clear(0xFF000000);
    DrawWorld(grid);
    Frame frame = PresentAndCapture("spot");
    // At the axis the surface faces the light: all of its colour.
    const D3DXVECTOR2 centre = ScreenOf(wvp, 0, 0, 0), outside = ScreenOf(wvp, 2.5f, 0, 0);
    EXPECT_TRUE(Near(frame.Rgb(UINT(std::lround(centre.x)), UINT(std::lround(centre.y))), 0xFF8040));
    EXPECT_EQ(frame.Rgb(UINT(std::lround(outside.x)), UINT(std::lround(outside.y))), 0u) << "outside the cone";

    // A point light one unit in front of (2, 0): its range ends before the
    // other side of the quad, and near it the light falls with distance.
    D3DLIGHT9 point{};
    point.Type = D3DLIGHT_POINT;
    point.Diffuse = {1, 1, 1, 1};
    point.Position = {2, 0, -1};
    point.Range = 3;
    point.Attenuation1 = 1; // 1 / distance
    // Replaces the spot light under the same index, which is still enabled.
    m_device->SetLight(0, &point);
    Clear(0xFF000000);
    DrawWorld(grid);
    frame = PresentAndCapture("point");
    // Per vertex: the vertex under the light gets 1, the one a unit aside
    // 0.707 x 0.707 = 0.5; the pixels near them a little of their
    // neighbours.
    const D3DXVECTOR2 under = ScreenOf(wvp, 2, 0, 0), aside = ScreenOf(wvp, 3, 0, 0), far = ScreenOf(wvp, -2, 0, 0);
    // The light and the material are white, so one channel is enough; the mask takes blue.
    const uint32_t top = frame.Rgb(UINT(std::lround(under.x)), UINT(std::lround(under.y))) & 255;
    const uint32_t half = frame.Rgb(UINT(std::lround(aside.x)), UINT(std::lround(aside.y))) & 255;
    EXPECT_GE(top, 0xE8u) << "1 / 1";
    EXPECT_GE(half, 0x60u) << "1 / sqrt(2) x cos 45";
    EXPECT_LE(half, 0xA0u);
    EXPECT_EQ(frame.Rgb(UINT(std::lround(far.x)), UINT(std::lround(far.y))), 0u) << "out of range";
}

// Draws the same quad without and with the transform of stage 0. A shift by half the texture swaps
// its two colours.
TEST_F(GL3D, ATextureTransformMovesTheCoordinatesOfItsStage)
{
    const uint32_t texels[2] = {0xFFFF0000, 0xFF0000FF};
    IDirect3DTexture9* texture = Texture(2, 1, D3DFMT_A8R8G8B8, texels, 8, 1);
    D3DXMATRIX identity, shift;
    D3DXMatrixIdentity(&identity);
    SetCamera(identity);
    // A 2D set's matrix translates with its third row.
    D3DXMatrixIdentity(&shift);
    shift._31 = 0.5f;
    // Set before the first draw on purpose: until the stage's transform flags are set the matrix
    // must have no effect, and the plain frame shows that.
    m_device->SetTransform(D3DTS_TEXTURE0, &shift);
    m_device->SetTexture(0, texture);
    const uint32_t c = 0xFFFFFFFF;
    const std::vector<WorldVertex> quad = {{-4, 2, 0, 0, 0, -1, c, 0, 0},  {4, 2, 0, 0, 0, -1, c, 1, 0},
                                           {-4, -2, 0, 0, 0, -1, c, 0, 1}, {4, 2, 0, 0, 0, -1, c, 1, 0},
                                           {4, -2, 0, 0, 0, -1, c, 1, 1},  {-4, -2, 0, 0, 0, -1, c, 0, 1}};
    Clear(0xFF000000);
    DrawWorld(quad);
    Frame plain = PresentAndCapture("plain");
    m_device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    Clear(0xFF000000);
    DrawWorld(quad);
    Frame moved = PresentAndCapture("moved");
    // The quad covers about x 12.8 to 51.2, so pixel 20 has u = 7.2 / 38.4 = 0.19 and reads red,
    // and pixel 44 has 0.81 and reads blue.
    EXPECT_EQ(plain.Rgb(20, 24), 0xFF0000u);
    EXPECT_EQ(plain.Rgb(44, 24), 0x0000FFu);
    // With 0.5 added, 0.19 becomes 0.69, the blue texel, and 0.81 becomes 1.31, which wraps to
    // 0.31, the red one.
    EXPECT_EQ(moved.Rgb(20, 24), 0x0000FFu);
    EXPECT_EQ(moved.Rgb(44, 24), 0xFF0000u);
    m_device->SetTexture(0, nullptr);
    texture->Release();
}

// Works in two steps: quads that write no colour mark the stencil with 1 and 2, then two quads
// over the whole screen are let through where the stencil matches.
TEST_F(GL3D, StencilOnBothFacesAndColourWriteMasksShapeWhatIsWritten)
{
    Clear(0xFF000000);
    // Mark the stencil without colour: clockwise quads write 1, with the
    // counter-clockwise states a reversed quad writes 2.
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    m_device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    m_device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, TRUE);
    m_device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    // Replace stores the reference value 1, whatever was there; the counter-clockwise side counts
    // up instead, so the two sides leave different marks.
    m_device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    m_device->SetRenderState(D3DRS_STENCILREF, 1);
    m_device->SetRenderState(D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS);
    m_device->SetRenderState(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_INCR);
    Draw(Rect(0, 0, 16, 16, 0xFFFFFFFF));
    std::vector<ScreenVertex> reversed = Rect(16, 0, 32, 16, 0xFFFFFFFF);
    // Swapping two corners in each triangle turns the winding round without moving the quad.
    std::swap(reversed[1], reversed[2]);
    std::swap(reversed[4], reversed[5]);
    Draw(reversed); // 0 + 1 by the counter-clockwise states
    Draw(reversed); // and once more: 2
    // Draw where the stencil holds 2, writing only red and green.
    m_device->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
    m_device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    // Keeps the marks unchanged, as the second full-screen quad still has to find the 1.
    m_device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    m_device->SetRenderState(D3DRS_STENCILREF, 2);
    m_device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN);
    // The marking quads also stored depth 0.5; this one has the same depth and passes the default
    // LESSEQUAL.
    Draw(Rect(0, 0, 64, 48, 0xFFFFFFFF));
    // And where it holds 1, every channel.
    m_device->SetRenderState(D3DRS_STENCILREF, 1);
    // The four lowest bits: red, green, blue and alpha.
    m_device->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
    Draw(Rect(0, 0, 64, 48, 0xFF0000FF));
    const Frame frame = PresentAndCapture();
    EXPECT_EQ(frame.Rgb(8, 8), 0x0000FFu) << "stencil 1";
    EXPECT_EQ(frame.Rgb(24, 8), 0xFFFF00u) << "stencil 2, blue not written";
    // No mark was made here, so neither full-screen quad passes and the clear colour stays.
    EXPECT_EQ(frame.Rgb(40, 8), 0x000000u) << "stencil 0";
}
} // namespace
