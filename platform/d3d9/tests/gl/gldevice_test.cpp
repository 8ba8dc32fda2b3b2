// The OpenGL device, headless: Direct3D 9's pixel-centre rule for
// pre-transformed vertices, BGRA memory, clears by flag and rectangle, the
// default depth test and culling, uploads of only the locked rectangle,
// effects compiled to GLSL, and the presented frame read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "d3d9effect.h"
#include "d3d9layer.h"
#include "d3dx9effect.h"
#include "frameshot.h"
#include "screentest.h"

namespace
{
// The sides differ and stay small: swapped width and height would put the probed pixels elsewhere,
// and a loop over part of the frame costs little.
constexpr UINT kWidth = 64;
constexpr UINT kHeight = 48;

// Fixture for the tests that draw. The device, its parameters and the Direct3D object (m_device,
// m_params, m_d3d) come from the base; the helpers here add a draw of ready-made screen vertices
// and a texture filled from plain bytes.
class GLDevice : public HeadlessDeviceTest
{
protected:
    GLDevice() : HeadlessDeviceTest(kWidth, kHeight) {}
    void SetUp() override
    {
        // The base must run first: m_params, read on the next line, belongs to it.
        HeadlessDeviceTest::SetUp();
        // The expected colours below rest on eight bits a channel: a cleared 0xFF102030 can come
        // back exactly, where a 16-bit format would round it.
        EXPECT_EQ(m_params.BackBufferFormat, D3DFMT_X8R8G8B8);
    }

    // Submits a triangle list from memory; the count is whole triangles, so the six vertices of a
    // ScreenRect give 6 / 3 = 2. The assertion leaves this helper alone, not the calling test:
    // after a failed draw the test goes on to its pixel checks.
    void Draw(const std::vector<ScreenVertex>& v)
    {
        ASSERT_EQ(
            m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(v.size() / 3), v.data(), sizeof(ScreenVertex)),
            D3D_OK);
    }

    // Makes a one-level managed texture and fills it from tightly packed rows, top row first. The
    // caller owns the reference returned and must release it. If creation fails, the expectation
    // is recorded and null returned, so callers assert on the pointer before using it.
    IDirect3DTexture9* Texture(UINT w, UINT h, D3DFORMAT format, const void* bytes, UINT bpp)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        if (!texture)
            return nullptr;
        D3DLOCKED_RECT locked{};
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // Rows are copied one at a time because Pitch, the step between rows in the locked memory,
        // may exceed w * bpp. For a 2 x 2 texture of 4 bytes a texel, row 1 is read from byte 8 of
        // the source and written at byte Pitch.
        for (UINT y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch),
                        static_cast<const uint8_t*>(bytes) + size_t(y) * w * bpp, size_t(w) * bpp);
        EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
        return texture;
    }
};

TEST_F(GLDevice, ClearsHonourTheirFlagsAndRectanglesAndTheFrameReadsTopRowFirst)
{
    // Colour and depth start from known values: the dark blue-grey is what must survive below the
    // red strip.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030, 1.0f, 0), D3D_OK);
    // Right and bottom are exclusive, so bottom 4 covers rows 0 to 3. The checks at y 3 and y 4
    // sit on both sides of that edge; a frame read bottom row first would fail the one at y 0.
    const D3DRECT top{0, 0, int32_t(kWidth), 4};
    ASSERT_EQ(m_device->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
    // A depth-only clear leaves the colour alone.
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0xFF00FF00, 0.0f, 0), D3D_OK);
    Frame frame = PresentAndCapture();
    EXPECT_EQ(frame.At(5, 0), 0xFFFF0000u) << "the top rows";
    EXPECT_EQ(frame.At(5, 3), 0xFFFF0000u);
    EXPECT_EQ(frame.At(5, 4), 0xFF102030u);
    EXPECT_EQ(frame.At(kWidth - 1, kHeight - 1), 0xFF102030u);

    // The depth buffer now holds 0: a quad at z 0.5 fails LESSEQUAL.
    Draw(ScreenRect(0, 0, 8, 8, 0xFFFFFFFF));
    // Nothing is cleared between the two frames, so the red expected at (2, 2) also needs the back
    // buffer to keep its colours across Present.
    frame = PresentAndCapture();
    EXPECT_EQ(frame.At(2, 2), 0xFFFF0000u);

    // Three refusals, each with one bad argument: no flag at all, a count of one without a
    // rectangle, and a depth of 1.5, outside 0 to 1.
    EXPECT_EQ(m_device->Clear(0, nullptr, 0, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.5f, 0), D3DERR_INVALIDCALL);
}

TEST_F(GLDevice, PreTransformedQuadsCoverExactlyTheirPixels)
{
    // Black everywhere first, so any pixel the quad touches outside its rectangle shows up in the
    // loop below.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // Direct3D 9 has pixel centres at whole coordinates, OpenGL at halves. Without a half-pixel
    // correction for pre-transformed vertices, a quad could gain or lose a row or a column at its
    // edges.
    Draw(ScreenRect(10, 20, 14, 22, 0xFF336699));
    Frame frame = PresentAndCapture();
    // The loop walks the quad with a border of two pixels around it: 8 x 6 = 48 pixels, of which 4
    // x 2 = 8 must be coloured and 40 black.
    for (UINT y = 18; y < 24; ++y)
        for (UINT x = 8; x < 16; ++x)
        {
            // Left and top edges belong to the quad, right and bottom do not: x 10 and 13 are
            // inside, x 14 is outside.
            const bool inside = x >= 10 && x < 14 && y >= 20 && y < 22;
            EXPECT_EQ(frame.Rgb(x, y), inside ? 0x336699u : 0u) << x << ", " << y;
        }
}

TEST_F(GLDevice, TexturesAreBgraInMemoryAndSampledByPointWithWrap)
{
    // 2 x 2: red, green / blue, white as A8R8G8B8 values (BGRA bytes).
    const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    IDirect3DTexture9* texture = Texture(2, 2, D3DFMT_A8R8G8B8, texels, 4);
    // The assertion ends the test here, before a null texture could be bound or released.
    ASSERT_NE(texture, nullptr);
    m_device->SetTexture(0, texture);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // 8 x 8 pixels over u, v 0 .. 2: each texel covers 2 x 2 pixels, twice.
    Draw(ScreenRect(0, 0, 8, 8, 0xFFFFFFFF, 0.5f, 2.0f, 2.0f));
    // Each pixel is compared with a whole texel, so any blending between neighbours, as linear
    // filtering would give, fails. The quad's white vertex colour leaves the texels unchanged when
    // multiplied in. For pixel (5, 2) the index is ((2 / 2) % 2) * 2 + (5 / 2) % 2 = 2 + 0, the
    // blue texel; x 4 to 7 repeats x 0 to 3, which is the wrap.
    Frame frame = PresentAndCapture();
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x)
            EXPECT_EQ(frame.At(x, y), texels[((y / 2) % 2) * 2 + (x / 2) % 2]) << x << ", " << y;
    // The stage is emptied before the release, so no later draw can sample this texture.
    m_device->SetTexture(0, nullptr);
    texture->Release();
}

TEST_F(GLDevice, FormatsReadAsDirect3DStoresThem)
{
    // Each case gives a texel as its bytes lie in memory and the colour a draw must show.
    // Multi-byte texels have their low byte first: 0x11, 0x22, 0x33 reads as 0x332211 in A8R8G8B8,
    // where blue lies first, and as 0x112233 in A8B8G8R8, where red does. The luminance formats
    // spread one value over red, green and blue.
    const struct
    {
        D3DFORMAT format;
        // Sized for the widest format in the table; just the first bpp bytes are copied, as the
        // texture is one texel.
        uint8_t bytes[4];
        UINT bpp;
        uint32_t rgb;
    } cases[] = {
        {D3DFMT_A8R8G8B8, {0x11, 0x22, 0x33, 0xFF}, 4, 0x332211},
        {D3DFMT_X8R8G8B8, {0x11, 0x22, 0x33, 0x00}, 4, 0x332211},
        {D3DFMT_A8B8G8R8, {0x11, 0x22, 0x33, 0xFF}, 4, 0x112233},
        {D3DFMT_R5G6B5, {0x00, 0xF8, 0, 0}, 2, 0xFF0000},
        {D3DFMT_L8, {0x40, 0, 0, 0}, 1, 0x404040},
        {D3DFMT_A8L8, {0x80, 0xFF, 0, 0}, 2, 0x808080},
    };
    for (const auto& c : cases)
    {
        // A 1 x 1 texture gives the whole quad a single colour wherever it is sampled, so one
        // pixel checks the format and the texture coordinates play no part.
        IDirect3DTexture9* texture = Texture(1, 1, c.format, c.bytes, c.bpp);
        ASSERT_NE(texture, nullptr) << c.format;
        m_device->SetTexture(0, texture);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        Draw(ScreenRect(0, 0, 4, 4, 0xFFFFFFFF));
        Frame frame = PresentAndCapture();
        // Rgb leaves alpha out of the comparison: the formats differ in whether they carry one,
        // and the frame's own format has none to show.
        EXPECT_EQ(frame.Rgb(1, 1), c.rgb) << "format " << c.format;
        m_device->SetTexture(0, nullptr);
        texture->Release();
    }
}

TEST_F(GLDevice, UnlockUploadsOnlyTheLockedRectangle)
{
    // Starts all red and uploaded, so a texel that turns another colour later must have come from
    // the second lock.
    const uint32_t red[4] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000};
    IDirect3DTexture9* texture = Texture(2, 2, D3DFMT_A8R8G8B8, red, 4);
    ASSERT_NE(texture, nullptr);
    // Lock texel (1, 1) alone, then change it and, in memory only, texel
    // (1, 0) above it: only the locked texel may reach the texture.
    RECT one{1, 1, 2, 2};
    D3DLOCKED_RECT locked{};
    // With a rectangle, pBits points at the rectangle's first texel, not at the level's. Element 0
    // is therefore texel (1, 1), and one Pitch back from it is (1, 0).
    ASSERT_EQ(texture->LockRect(0, &locked, &one, 0), D3D_OK);
    static_cast<uint32_t*>(locked.pBits)[0] = 0xFF00FF00;
    *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) - locked.Pitch) = 0xFF0000FF;
    // The first unlock ends the lock and uploads; the second finds the level no longer locked and
    // must be refused.
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL);
    m_device->SetTexture(0, texture);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // Two by two pixels over a 2 x 2 texture put one texel on each pixel, so the frame can be read
    // as the texture's contents.
    Draw(ScreenRect(0, 0, 2, 2, 0xFFFFFFFF));
    Frame frame = PresentAndCapture();
    EXPECT_EQ(frame.Rgb(1, 1), 0x00FF00u);
    // Blue here would mean the write outside the lock had reached the texture, as it would if the
    // whole level were uploaded at each unlock.
    EXPECT_EQ(frame.Rgb(1, 0), 0xFF0000u) << "outside the locked rectangle";
    EXPECT_EQ(frame.Rgb(0, 0), 0xFF0000u);
    m_device->SetTexture(0, nullptr);
    texture->Release();
}

TEST_F(GLDevice, DepthTestAndCullingKeepDirect3DsDefaults)
{
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // Three squares side by side, each drawn twice. In the first, 0.6 <= 0.2 is false and blue
    // stays; in the second, 0.2 <= 0.2 holds and green replaces blue, which a strict "less" test
    // would refuse.
    Draw(ScreenRect(0, 0, 8, 8, 0xFF0000FF, 0.2f));
    Draw(ScreenRect(0, 0, 8, 8, 0xFFFF0000, 0.6f)); // behind: LESSEQUAL keeps the first
    Draw(ScreenRect(8, 0, 16, 8, 0xFF0000FF, 0.2f));
    Draw(ScreenRect(8, 0, 16, 8, 0xFF00FF00, 0.2f)); // equal depth passes
    // With the depth test off the order of drawing decides: the red square at 0.6 covers the blue
    // one at 0.2.
    m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    Draw(ScreenRect(16, 0, 24, 8, 0xFF0000FF, 0.2f));
    Draw(ScreenRect(16, 0, 24, 8, 0xFFFF0000, 0.6f));
    m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);

    // The rectangles are clockwise on the screen; reversed, they are culled
    // by the default CCW mode, and drawn with culling off.
    std::vector<ScreenVertex> reversed = ScreenRect(0, 10, 8, 18, 0xFFFFFFFF);
    // Swapping the second and third vertex of each triangle turns its winding round while the
    // corners, and so the area covered, stay the same.
    std::swap(reversed[1], reversed[2]);
    std::swap(reversed[4], reversed[5]);
    Draw(reversed);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    std::vector<ScreenVertex> shown = reversed;
    // Moved ten pixels right, the second copy covers x 10 to 17 and leaves the culled place, x 0
    // to 7, untouched. Each can then be probed on its own: (4, 14) stays black, (14, 14) turns
    // white.
    for (ScreenVertex& v : shown)
        v.x += 10;
    Draw(shown);
    Frame frame = PresentAndCapture();
    EXPECT_EQ(frame.Rgb(4, 4), 0x0000FFu);
    EXPECT_EQ(frame.Rgb(12, 4), 0x00FF00u);
    EXPECT_EQ(frame.Rgb(20, 4), 0xFF0000u);
    EXPECT_EQ(frame.Rgb(4, 14), 0x000000u) << "culled";
    EXPECT_EQ(frame.Rgb(14, 14), 0xFFFFFFu);
}

TEST_F(GLDevice, EffectsCompileToGlslAndReportTheCompilersLog)
{
    // The states in the pass and the GLSL between the <<< >>> marks are handled together: the pass
    // must switch blending on as well as install the shader. TINT is no GLSL name; the source
    // compiles just when the macro below is put in its place.
    const char good[] = "technique T { pass P {\n"
                        "AlphaBlendEnable = TRUE; SrcBlend = One; DestBlend = One;\n"
                        "PixelShader <<<\n"
                        "void main() { fx_out = vec4(TINT, 1.0) * fx_color; }\n"
                        ">>>\n"
                        "} }\n";
    // The pair of nulls ends the list, which is passed without a count.
    const D3DXMACRO macros[] = {{"TINT", "vec3(0.0, 0.5, 1.0)"}, {nullptr, nullptr}};
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    // The length excludes the terminating null of the literal, hence sizeof minus one.
    ASSERT_EQ(D3DXCreateEffect(m_device, good, UINT(sizeof good - 1), macros, nullptr, 0, nullptr, &effect,
                               &errors),
              D3D_OK);
    // The red of 0x20 is the part of the sum that the shader does not supply: TINT has no red, so
    // its presence in the result proves the addition.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF200000, 1.0f, 0);
    UINT passes = 0;
    ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(passes, 1u);
    // The draw has to lie between BeginPass and EndPass, where the pass's shader and blend states
    // are in force.
    effect->BeginPass(0);
    Draw(ScreenRect(0, 0, 4, 4, 0xFFFFFFFF));
    effect->EndPass();
    effect->End();
    Draw(ScreenRect(4, 0, 8, 4, 0xFF00FF00)); // after End: the fixed stages and no blending
    Frame frame = PresentAndCapture();
    // One plus One adds source and destination: red 0 + 0x20, green 0.5 * 255 = 127.5, stored as
    // 0x80, and blue 0xFF + 0, together 0x2080FF.
    EXPECT_EQ(frame.Rgb(1, 1), 0x2080FFu) << "additive over the clear colour";
    // Had blending stayed on after End, the clear colour would show through as 0x20FF00; had the
    // shader stayed, the blue of TINT would not have turned into plain green.
    EXPECT_EQ(frame.Rgb(5, 1), 0x00FF00u);
    effect->Release();

    // The unknown name stands on the fourth line of this text, counting from "technique". The log
    // must give that line, not its place inside the GLSL block, where it would be the second or
    // third.
    const char bad[] = "technique T { pass P {\n"
                       "PixelShader <<<\n"
                       "void main() {\n"
                       "    fx_out = no_such_thing;\n"
                       "}\n"
                       ">>>\n"
                       "} }\n";
    EXPECT_EQ(
        D3DXCreateEffect(m_device, bad, UINT(sizeof bad - 1), nullptr, nullptr, 0, nullptr, &effect, &errors),
        E_FAIL);
    // The variable still held the address of the effect released above, so null here shows that
    // the failing call writes its result.
    EXPECT_EQ(effect, nullptr);
    ASSERT_NE(errors, nullptr);
    // Copied into a string before the buffer is released, since the pointer reaches into the
    // buffer's own memory.
    const std::string text = static_cast<const char*>(errors->GetBufferPointer());
    errors->Release();
    EXPECT_NE(text.find("no_such_thing"), std::string::npos) << text;
    EXPECT_NE(text.find(":4("), std::string::npos) << "the effect's own line: " << text;
}

TEST_F(GLDevice, FrontBufferDataKeepsThePresentedFrameAndChecksItsSurface)
{
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    Frame presented = PresentAndCapture();
    // Drawing after Present does not change the presented frame.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    // A bare Frame gets its size before it is handed to CaptureFrame. The capture after the red
    // clear must equal the green one pixel for pixel.
    Frame again;
    again.width = kWidth;
    again.height = kHeight;
    ASSERT_EQ(CaptureFrame(m_device, &again), D3D_OK);
    EXPECT_EQ(again.pixels, presented.pixels);
    EXPECT_EQ(presented.At(0, 0), 0xFF00FF00u);

    IDirect3DSurface9* surface = nullptr;
    // Each entry differs in one respect from a surface that could take the frame, which is of the
    // back buffer's size, A8R8G8B8 and in system memory: first the width, then the format, then
    // the pool.
    const struct
    {
        UINT width, height;
        D3DFORMAT format;
        D3DPOOL pool;
    } refused[] = {
        {kWidth - 1, kHeight, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM},
        {kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM},
        {kWidth, kHeight, D3DFMT_A8R8G8B8, D3DPOOL_SCRATCH},
    };
    for (const auto& r : refused)
    {
        // Creating the surface has to succeed; the refusal belongs to the read that follows, which
        // looks at the surface it is given.
        ASSERT_EQ(
            m_device->CreateOffscreenPlainSurface(r.width, r.height, r.format, r.pool, &surface, nullptr),
            D3D_OK);
        EXPECT_EQ(m_device->GetFrontBufferData(0, surface), D3DERR_INVALIDCALL);
        surface->Release();
    }
    EXPECT_EQ(m_device->GetFrontBufferData(0, nullptr), D3DERR_INVALIDCALL);
}

// Without a window the present probe sees the presented back buffer, top row
// first, and what is drawn after the Present is not in it.
TEST_F(GLDevice, ThePresentProbeSeesTheHeadlessFrameAsPresented)
{
    std::vector<std::vector<uint8_t>> seen;
    UINT seenW = 0, seenH = 0;
    // The setter hands back the probe installed before, which is put back further down. The lambda
    // refers to locals of this test by reference, so it must not stay installed once they are
    // gone.
    auto old = platform_d3d9::SetPresentProbe(
        [&](IDirect3DDevice9* device, UINT w, UINT h, const std::vector<uint8_t>& pixels)
        {
            EXPECT_EQ(device, m_device);
            seenW = w;
            seenH = h;
            seen.push_back(pixels);
        });
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    // One red row over blue tells the top of the frame from the bottom in the pixel checks at the
    // end.
    const D3DRECT top{0, 0, LONG(kWidth), 1};
    m_device->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    // The probe is taken out before the second Present. That call still succeeds, and the list
    // must stay at one entry.
    platform_d3d9::SetPresentProbe(old);
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    ASSERT_EQ(seen.size(), 1u) << "one call while installed, none after";
    EXPECT_EQ(seenW, UINT(kWidth));
    EXPECT_EQ(seenH, UINT(kHeight));
    // Four bytes a pixel with no padding between rows: 64 * 48 * 4 = 12288.
    ASSERT_EQ(seen[0].size(), size_t(kWidth) * kHeight * 4);
    // Rebuilds 0xRRGGBB from the blue, green and red bytes. Pixel (3, 47) starts at byte (47 * 64
    // + 3) * 4 = 12044.
    auto pixel = [&](UINT x, UINT y)
    {
        const uint8_t* p = seen[0].data() + (size_t(y) * kWidth + x) * 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; // B, G, R
    };
    EXPECT_EQ(pixel(3, 0), 0xFF0000u) << "the top row comes first";
    EXPECT_EQ(pixel(3, kHeight - 1), 0x0000FFu);
}

// Present into a window other than the device's: the window probe sees the
// source rectangle shown there, and the device's own front buffer keeps its
// frame. Headless, the other window has no surface and only the probe sees
// it; a rectangle outside the back buffer or a window nobody knows is
// refused.
TEST_F(GLDevice, PresentIntoAnotherWindowShowsTheSourceRectangleThereAndKeepsTheFrontBuffer)
{
    // The handle is a bare number with no window behind it. The query installed next makes it
    // known to the device layer, with a size of 20 x 10.
    const HWND other = reinterpret_cast<HWND>(uintptr_t(0x6A01));
    auto oldQuery = platform_d3d9::SetWindowQuery(platform_d3d9::OneWindowQuery(other, 20, 10));
    struct Shown
    {
        HWND window;
        UINT width, height;
        std::vector<uint8_t> pixels;
    };
    std::vector<Shown> shown;
    // Collects what each Present shows and for which window. It refers to shown by reference, so
    // the old probe is put back at the end of the test.
    auto oldProbe = platform_d3d9::SetWindowPresentProbe(
        [&](IDirect3DDevice9* device, HWND window, UINT w, UINT h, const std::vector<uint8_t>& pixels)
        {
            EXPECT_EQ(device, m_device);
            shown.push_back({window, w, h, pixels});
        });
    auto rgb = [](const Shown& s, UINT x, UINT y)
    {
        const uint8_t* p = s.pixels.data() + (size_t(y) * s.width + x) * 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    };

    // The device's own frame: blue.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    // A Present without a window override reaches this probe too, with a null window, and makes
    // the first entry.
    Frame own = PresentAndCapture("own");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].window, nullptr) << "the device's own window (it has none here)";
    EXPECT_EQ(shown[0].width, kWidth);
    EXPECT_EQ(rgb(shown[0], 1, 1), 0x0000FFu);

    // The other window's frame: green in the top left 20 x 10 with a red
    // top row, yellow beyond.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFF00, 1.0f, 0);
    // The clears go from the largest area to the smallest, each painting over part of the one
    // before: yellow, then the green page, then its red top row.
    const D3DRECT page{0, 0, 20, 10}, topRow{0, 0, 20, 1};
    m_device->Clear(1, &page, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    m_device->Clear(1, &topRow, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    const RECT source{0, 0, 20, 10};
    // The first argument is the source rectangle and the third the window that replaces the
    // device's own for this call.
    ASSERT_EQ(m_device->Present(&source, nullptr, other, nullptr), D3D_OK);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].window, other);
    ASSERT_EQ(shown[1].width, 20u);
    ASSERT_EQ(shown[1].height, 10u);
    ASSERT_EQ(shown[1].pixels.size(), 20u * 10u * 4u);
    EXPECT_EQ(rgb(shown[1], 5, 0), 0xFF0000u) << "top row first";
    EXPECT_EQ(rgb(shown[1], 0, 1), 0x00FF00u);
    // (19, 9) is the last pixel of a 20 x 10 rectangle whose right and bottom are exclusive; a
    // size off by one would bring in yellow.
    EXPECT_EQ(rgb(shown[1], 19, 9), 0x00FF00u) << "nothing of the yellow beyond the rectangle";
    Frame front;
    front.width = kWidth;
    front.height = kHeight;
    ASSERT_EQ(CaptureFrame(m_device, &front), D3D_OK);
    EXPECT_EQ(front.pixels, own.pixels) << "the device's own window keeps its frame";

    // A right edge of 65 in a back buffer 64 wide, a left edge of -1, and a rectangle from x 5 to
    // x 5, which has no width.
    const RECT refused[] = {{0, 0, LONG(kWidth) + 1, 10}, {-1, 0, 10, 10}, {5, 5, 5, 10}};
    for (const RECT& r : refused)
        EXPECT_EQ(m_device->Present(&r, nullptr, other, nullptr), D3DERR_INVALIDCALL)
            << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    // The destination is checked as well: from x 3 to x 3 there is nothing to show into.
    const RECT emptyDest{3, 3, 3, 8};
    EXPECT_EQ(m_device->Present(nullptr, &emptyDest, other, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, reinterpret_cast<HWND>(uintptr_t(0x6A02)), nullptr),
              D3DERR_INVALIDCALL)
        << "a window nobody knows";
    EXPECT_EQ(shown.size(), 2u) << "refused presents show nothing";

    // Both hooks go back to what they were, so the tests that follow start without this window or
    // probe.
    platform_d3d9::SetWindowPresentProbe(oldProbe);
    platform_d3d9::SetWindowQuery(oldQuery);
}

TEST_F(GLDevice, TwoDevicesOnOneThreadEachDrawIntoTheirOwnFrame)
{
    // The formats stay zero, D3DFMT_UNKNOWN, and the device must still be made. There is no window
    // to take a size from, so the size is given.
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = kWidth;
    pp.BackBufferHeight = kHeight;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    IDirect3DDevice9* other = nullptr;
    ASSERT_EQ(
        m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &other),
        D3D_OK);
    // The vertex format is state of one device; this one was made here and needs its own before
    // its first draw.
    other->SetFVF(kScreenFVF);
    // Calls alternate between the devices; each keeps its own context.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF101010, 1.0f, 0);
    other->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020, 1.0f, 0);
    Draw(ScreenRect(0, 0, 4, 4, 0xFFFF0000));
    // The two quads lie side by side, at x 0 to 3 and x 4 to 7, so a draw that landed in the wrong
    // device's frame would colour a pixel expected to show the background.
    const std::vector<ScreenVertex> quad = ScreenRect(4, 0, 8, 4, 0xFF00FF00);
    ASSERT_EQ(other->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad.data(), sizeof(ScreenVertex)), D3D_OK);
    // The second device presents before the first, the reverse of the order in which they were
    // cleared and drawn.
    ASSERT_EQ(other->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    Frame mine = PresentAndCapture("first");
    Frame theirs;
    theirs.width = kWidth;
    theirs.height = kHeight;
    ASSERT_EQ(CaptureAndSave(other, "second", &theirs), D3D_OK);
    EXPECT_EQ(mine.Rgb(1, 1), 0xFF0000u);
    EXPECT_EQ(mine.Rgb(5, 1), 0x101010u);
    EXPECT_EQ(theirs.Rgb(1, 1), 0x202020u);
    EXPECT_EQ(theirs.Rgb(5, 1), 0x00FF00u);
    // A count of zero shows that nothing in the test left a reference on the second device.
    EXPECT_EQ(other->Release(), 0u);
}

TEST_F(GLDevice, WhatItDoesNotMakeIsRefusedWithTheDirect3DError)
{
    // What it answers truly: its adapter, its creation, a device never lost.
    D3DCAPS9 caps{};
    ASSERT_EQ(m_device->GetDeviceCaps(&caps), D3D_OK);
    EXPECT_EQ(caps.NumSimultaneousRTs, 4u);
    D3DDEVICE_CREATION_PARAMETERS made{};
    ASSERT_EQ(m_device->GetCreationParameters(&made), D3D_OK);
    EXPECT_EQ(made.BehaviorFlags, D3DCREATE_HARDWARE_VERTEXPROCESSING);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
    // Texture memory: what the driver reports, else the 512 MB assumed; the
    // engine's device wants at least 96 MB.
    const UINT memory = m_device->GetAvailableTextureMem();
    EXPECT_GE(memory, 96u << 20);
    const D3D9AdapterDescription* described = D3D9AdapterDescriptionOf(m_d3d);
    ASSERT_NE(described, nullptr);
    // This is the figure assumed in the adapter's description, 512 MB in bytes; the device's own
    // answer above may differ and is held just to the lower bound.
    EXPECT_EQ(described->adapters[0].availableTextureMemory, 512u << 20);
    // Enumeration answers from the format table: what it offers it makes,
    // what it refuses it does not.
    for (D3DFORMAT offered : {D3DFMT_A8R8G8B8, D3DFMT_DXT1, D3DFMT_A16B16G16R16F})
    {
        EXPECT_EQ(m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, offered),
                  D3D_OK);
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture(8, 8, 1, 0, offered, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        if (texture)
            texture->Release();
    }
    for (D3DFORMAT refused : {D3DFMT_P8, D3DFMT_V8U8, D3DFMT_UYVY})
    {
        EXPECT_EQ(m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, refused),
                  D3DERR_NOTAVAILABLE);
        // Starts as a non-null value that is not dereferenced, so the null expected below must
        // have been written by the refused call.
        IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(1);
        EXPECT_EQ(m_device->CreateTexture(8, 8, 1, 0, refused, D3DPOOL_MANAGED, &texture, nullptr),
                  D3DERR_INVALIDCALL);
        EXPECT_EQ(texture, nullptr);
    }
    // Support depends on the use asked for: DXT1 was offered above as a plain texture and is
    // refused as a render target.
    EXPECT_EQ(m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                       D3DRTYPE_TEXTURE, D3DFMT_DXT1),
              D3DERR_NOTAVAILABLE);
    // A null result pointer makes CreateQuery a question whether the query type is supported,
    // without making one.
    EXPECT_EQ(m_device->CreateQuery(D3DQUERYTYPE_EVENT, nullptr), D3DERR_NOTAVAILABLE);
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    pp.BackBufferWidth = 16;
    pp.BackBufferHeight = 16;
    pp.BackBufferFormat = D3DFMT_R5G6B5;
    IDirect3DSwapChain9* chain = reinterpret_cast<IDirect3DSwapChain9*>(1);
    EXPECT_EQ(m_device->CreateAdditionalSwapChain(&pp, &chain), D3DERR_INVALIDCALL) << "not a back buffer format";
    EXPECT_EQ(chain, nullptr);
    // A stream draw with no buffer on the stream draws nothing.
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);
    // A 64 x 64 texture has seven levels, 64, 32, 16, 8, 4, 2 and 1, so nine are too many. The
    // next call repeats this with a place for the result, which leaves the level count as the
    // reason for refusal.
    EXPECT_EQ(m_device->CreateTexture(64, 64, 9, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, nullptr, nullptr),
              D3DERR_INVALIDCALL);
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(m_device->CreateTexture(64, 64, 9, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3DERR_INVALIDCALL)
        << "more levels than the chain has";
}

TEST(GLDeviceCreation, WithoutASettingAProgramDrawsWithOpenGL)
{
    // Where these tests run a surfaceless EGL context can be made, so a
    // program that names no device gets the OpenGL one, not the null device.
    const char* had = std::getenv("ORVANE_D3D9");
    // Copied before unsetenv, because the pointer from getenv need not outlast a change to the
    // environment.
    const std::string saved = had ? had : "";
    unsetenv("ORVANE_D3D9");
    EXPECT_EQ(D3D9AutoBackend(), D3D9_BACKEND_OPENGL);
    // A variable that was not set stays unset; putting back an empty string would be a different
    // environment from the one found.
    if (had)
        setenv("ORVANE_D3D9", saved.c_str(), 1);
}

TEST(GLDeviceCreation, TheAdapterIsTheCardWithAnIdentifierStableForItAndItsDriver)
{
    D3D9_BACKEND old = D3D9SetBackend(D3D9_BACKEND_OPENGL);
    D3DADAPTER_IDENTIFIER9 ids[2]{};
    // Each turn makes and releases its own Direct3D object, so equal identifiers must come from
    // the adapter and its driver, not from the object asked.
    for (D3DADAPTER_IDENTIFIER9& id : ids)
    {
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
        d3d->Release();
    }
    static const GUID zero{};
    // An all-zero identifier would also be equal both times, so it is ruled out before the two are
    // compared.
    EXPECT_NE(std::memcmp(&ids[0].DeviceIdentifier, &zero, sizeof zero), 0);
    EXPECT_EQ(std::memcmp(&ids[0].DeviceIdentifier, &ids[1].DeviceIdentifier, sizeof zero), 0);
    // The description is the renderer's own name.
    EXPECT_STRNE(ids[0].Description, "");
    EXPECT_STREQ(ids[0].Description, ids[1].Description);
    EXPECT_STREQ(ids[0].Driver, "opengl");
    D3D9SetBackend(old);
}

TEST(GLDeviceCreation, TheBackendIsChosenByTheEnvironmentOrExplicitly)
{
    D3D9_BACKEND old = D3D9SetBackend(D3D9_BACKEND_OPENGL);
    // The explicit choice is what the resolver reports, and the driver name below shows that the
    // object created follows it.
    EXPECT_EQ(D3D9ResolvedBackend(), D3D9_BACKEND_OPENGL);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DADAPTER_IDENTIFIER9 id{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_STREQ(id.Driver, "opengl");
    // No size and no known window: nothing to size the back buffer by.
    D3DPRESENT_PARAMETERS pp{};
    pp.Windowed = TRUE;
    // The back buffer size is left zero and both window handles are null. Creation must fail with
    // the Direct3D error and leave no device behind.
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
        D3DERR_INVALIDCALL);
    EXPECT_EQ(device, nullptr);
    d3d->Release();
    // The choice of backend outlives this test's objects, so the earlier one is put back.
    D3D9SetBackend(old);
}
} // namespace
