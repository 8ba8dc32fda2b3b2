// The built-in render driver drawing for real on the OpenGL device, headless:
// texel-for-pixel images, the top row on top, opacity, tiling, fills, clipping,
// the clear colour, two-pass effects and compile errors. Every frame is
// written as PNG (ORVANE_FRAME_DIR) for a person to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "UIRImp.h"
#include "d3d9layer.h"
#include "frameshot.h"
#include "winmsgbox.h"

namespace fs = std::filesystem;

namespace
{
// The window query reports this size and PresentAndCapture stamps it on the frame, so both must
// use the same pair. The quads drawn below stay inside it, reaching x 69 and y 43 at the furthest.
constexpr int kWidth = 96;
constexpr int kHeight = 64;

// No window stands behind this value. It only has to be the same in the window query and in
// CreateDevice.
HWND TestWindow()
{
    return reinterpret_cast<HWND>(uintptr_t(0x6A11));
}

// Shifts 0, 8 and 16 pick blue, green and red: 0x204060 with shift 8 gives 0x40. The result is
// signed, so differences can be taken without wrapping.
int Channel(uint32_t colour, int shift)
{
    return int((colour >> shift) & 255);
}

// Gives a test a device with a frame already open. The test uploads textures, draws with Render
// and then calls PresentAndCapture, whose pixels it compares.
class DriverOnOpenGL : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The backend and the window query must be in place before the device is created below.
        // The old values are kept so that TearDown can put them back for later tests.
        m_oldBackend = D3D9SetBackend(D3D9_BACKEND_OPENGL);
        m_oldQuery = platform_d3d9::SetWindowQuery(platform_d3d9::OneWindowQuery(TestWindow(), kWidth, kHeight));
        // Message boxes are recorded and answered with OK, so nothing waits for a click. The hook
        // holds this fixture's address and must be gone before the fixture is.
        m_oldBox = platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall& call)
            {
                m_boxes.push_back({std::string(call.caption), std::string(call.text)});
                return IDOK;
            });
        // A failed assertion here skips the test body, but gtest still runs TearDown, which must
        // therefore cope with a half-built fixture.
        ASSERT_TRUE(m_device.Init(0, true));
        ASSERT_TRUE(m_device.CreateDevice(TestWindow()));
        m_renderer.SetDevice(&m_device);
        // The effect is found beside the running program, so the test does not depend on the
        // current directory.
        const fs::path effect = fs::read_symlink("/proc/self/exe").parent_path() / "fxv2" / "UIRender.fx";
        ASSERT_TRUE(m_renderer.SetShader(effect.string().c_str()));
        m_device.BeginFrame();
    }
    void TearDown() override
    {
        // The textures were made through the renderer on this device, so they go before it is shut
        // down. The hooks are restored last and stay in force during the shutdown.
        for (UITexture* t : m_textures)
            delete t;
        m_device.Shutdown();
        platform_win::SetMessageBoxHook(m_oldBox);
        platform_d3d9::SetWindowQuery(m_oldQuery);
        D3D9SetBackend(m_oldBackend);
    }

    UITexture* Upload(int w, int h, const std::vector<uint32_t>& pixels)
    {
        UITexture* t = m_renderer.CreateUITexture(w, h);
        EXPECT_NE(t, nullptr);
        if (!t)
            return nullptr;
        // Recorded before the upload, so TearDown deletes the texture even when the upload fails.
        m_textures.push_back(t);
        EXPECT_EQ(UploadPixels(t, pixels.data(), w, h), D3D_OK);
        return t;
    }

    // A whole image of w x h at (x, y), its own page.
    static UIQuad Image(float x, float y, int w, int h, float opacity = 1.0f, uint32_t colour = 0xFFFFFF)
    {
        UIQuad q;
        BuildImageQuad(x, y, -1, -1, w, h, w, h, w, h, 0, 0, 0, 0, opacity, &q, 0.5f, nullptr, colour);
        return q;
    }

    // An assertion that fails here leaves only this helper, and the calling test runs on. Each
    // call is a draw of its own, so a test can check what one draw leaves behind for the next.
    void Render(UITexture* texture, std::vector<UIQuad> quads)
    {
        ASSERT_EQ(m_renderer.SetTexture(texture), D3D_OK);
        ASSERT_EQ(m_renderer.RenderData(quads.data(), int(quads.size())), D3D_OK);
    }

    Frame PresentAndCapture(const std::string& suffix = "")
    {
        // EXPECT is used because gtest's fatal assertions cannot stand in a function that returns
        // a value. A test that captures more than once passes different suffixes to keep its
        // images apart.
        EXPECT_EQ(m_renderer.Present(), D3D_OK);
        Frame frame;
        frame.width = kWidth;
        frame.height = kHeight;
        EXPECT_EQ(CaptureAndSave(m_device.GetDevice(), suffix, &frame), D3D_OK);
        return frame;
    }

    UIR_Device m_device;
    UIR_UIRenderor m_renderer;
    std::vector<UITexture*> m_textures;
    std::vector<std::pair<std::string, std::string>> m_boxes; // caption, text
    D3D9_BACKEND m_oldBackend = D3D9_BACKEND_AUTO;
    platform_d3d9::WindowQuery m_oldQuery;
    platform_win::MessageBoxHook m_oldBox;
};

TEST_F(DriverOnOpenGL, ACheckerboardDrawnAtItsOwnSizeLandsTexelForPixel)
{
    // 1-texel squares, with a colour per row and column on the light
    // squares so that any shift or flip shows.
    const int n = 16;
    // Squares with odd x + y are black; the others carry x * 16 in red and y * 16 in green. Texel
    // (2, 4) is 0xFF2040C0, and the largest value, 15 * 16 = 240, still fits a byte.
    std::vector<uint32_t> board(n * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            board[y * n + x] =
                (x + y) % 2 ? 0xFF000000 : 0xFF000000 | uint32_t(x * 16) << 16 | uint32_t(y * 16) << 8 | 0xC0;
    UITexture* t = Upload(n, n, board);
    ASSERT_NE(t, nullptr);
    Render(t, {Image(10, 20, n, n)});
    Frame frame = PresentAndCapture();
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            ASSERT_EQ(frame.Rgb(10 + x, 20 + y), board[y * n + x] & 0xFFFFFF) << "texel " << x << ", " << y;
    // One pixel beyond the left, right, top and bottom edges must still hold the clear colour, so
    // the image has not spread.
    EXPECT_EQ(frame.Rgb(9, 20), 0x777777u);
    EXPECT_EQ(frame.Rgb(10 + n, 20), 0x777777u);
    EXPECT_EQ(frame.Rgb(10, 19), 0x777777u);
    EXPECT_EQ(frame.Rgb(10, 20 + n), 0x777777u);
}

TEST_F(DriverOnOpenGL, TheTexturesTopRowIsAtTheTopOfTheFrame)
{
    // Only row 0 is red. An upside-down image would put red at y = 7 and blue at y = 0.
    std::vector<uint32_t> pixels(8 * 8, 0xFF0000FF);
    for (int x = 0; x < 8; ++x)
        pixels[x] = 0xFFFF0000;
    UITexture* t = Upload(8, 8, pixels);
    ASSERT_NE(t, nullptr);
    Render(t, {Image(0, 0, 8, 8)});
    Frame frame = PresentAndCapture();
    EXPECT_EQ(frame.Rgb(3, 0), 0xFF0000u);
    EXPECT_EQ(frame.Rgb(3, 1), 0x0000FFu);
    EXPECT_EQ(frame.Rgb(3, 7), 0x0000FFu);
}

TEST_F(DriverOnOpenGL, HalfOpacityBlendsOverTheClearColour)
{
    UITexture* t = Upload(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFF));
    ASSERT_NE(t, nullptr);
    UIQuad q = Image(20, 10, 4, 4, 0.5f);
    // The alpha is read back from the quad, so the test does not depend on how 0.5 is rounded.
    // With 127 the expected value is 127 + 119 * 128 / 255, about 186.7, and the tolerance accepts
    // 186 or 187.
    const int alpha = int(q.v[0].color >> 24);
    Render(t, {q});
    Frame frame = PresentAndCapture();
    const float a = float(alpha) / 255.0f;
    const float expected = 255.0f * a + float(0x77) * (1.0f - a);
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(Channel(frame.At(21, 11), shift), expected, 1.0) << "alpha byte " << alpha;
}

TEST_F(DriverOnOpenGL, AQuadWhoseURunsToTwoShowsTheTileTwiceSideBySide)
{
    // A 16 x 16 cell at (16, 0) of a 32 x 16 page; the page's other cell is
    // black, so sampling outside the cell would show.
    const int pageW = 32, pageH = 16;
    std::vector<uint32_t> page(pageW * pageH, 0xFF000000);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            page[y * pageW + 16 + x] = 0xFF000000 | uint32_t(x * 16) << 16 | uint32_t(y * 16) << 8 | 0x40;
    UITexture* t = Upload(pageW, pageH, page);
    ASSERT_NE(t, nullptr);
    UIQuad q;
    // 32 x 16 pixels from a source twice the image's width: u runs 0 .. 2.
    BuildImageQuad(4, 8, 32, 16, 32, 16, 16, 16, pageW, pageH, 16, 0, 0, 0, 1.0f, &q, 0.5f, nullptr,
                   0xFFFFFF);
    // Checked first, so that the picture below is known to come from a repeated cell and not from
    // a stretched one.
    ASSERT_FLOAT_EQ(q.v[2].u, 2.0f);
    Render(t, {q});
    Frame frame = PresentAndCapture();
    // The column wraps within the cell, not the page: x = 20 expects page column 16 + 20 % 16 =
    // 20.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(frame.Rgb(4 + x, 8 + y), page[y * pageW + 16 + x % 16] & 0xFFFFFF) << x << ", " << y;
}

TEST_F(DriverOnOpenGL, AFillFromTheWhiteCellsInnerTexelsIsExactlyTheVertexColour)
{
    // A 16 x 16 page: a white 12 x 12 cell at (2, 2) in a red border; the
    // fill samples the cell's inner 8 x 8 only.
    std::vector<uint32_t> page(16 * 16, 0xFFFF0000);
    for (int y = 2; y < 14; ++y)
        for (int x = 2; x < 14; ++x)
            page[y * 16 + x] = 0xFFFFFFFF;
    UITexture* t = Upload(16, 16, page);
    ASSERT_NE(t, nullptr);
    UIQuad q;
    // The source covers texels 4 to 11 while white covers 2 to 13. The two white texels left on
    // each side keep the red border out when 8 texels are stretched over 40 pixels. White times
    // the vertex colour is that colour exactly.
    BuildImageQuad(30, 20, 40, 24, 8, 8, 8, 8, 16, 16, 4, 4, 0, 0, 1.0f, &q, 0.5f, nullptr, 0x3366CC);
    Render(t, {q});
    Frame frame = PresentAndCapture();
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(frame.Rgb(30 + x, 20 + y), 0x3366CCu) << x << ", " << y;
}

TEST_F(DriverOnOpenGL, AQuadClippedAtRight50DrawsPixel48AndNotPixel49)
{
    UITexture* t = Upload(4, 4, std::vector<uint32_t>(16, 0xFF00FF00));
    ASSERT_NE(t, nullptr);
    UIQuad q;
    BuildImageQuad(40, 10, 20, 8, 4, 4, 4, 4, 4, 4, 0, 0, 0, 0, 1.0f, &q, 0.5f, nullptr, 0xFFFFFF);
    // ClipQuad changes the quad in place, so it comes before the draw. Unclipped, the quad would
    // cover pixels 40 to 59; the loop below runs to 61 and so also catches a clip without effect.
    ClipQuad(RECT{0, 0, 50, kHeight}, &q);
    Render(t, {q});
    Frame frame = PresentAndCapture();
    EXPECT_EQ(frame.Rgb(40, 12), 0x00FF00u);
    EXPECT_EQ(frame.Rgb(48, 12), 0x00FF00u);
    for (int x = 49; x < 62; ++x)
        EXPECT_EQ(frame.Rgb(x, 12), 0x777777u) << x;
}

TEST_F(DriverOnOpenGL, UntouchedPixelsHoldTheClearColour)
{
    Frame frame = PresentAndCapture("default");
    EXPECT_EQ(frame.Rgb(0, 0), 0x777777u);
    EXPECT_EQ(frame.Rgb(kWidth - 1, kHeight - 1), 0x777777u);

    ASSERT_EQ(m_renderer.SetClearColor(0xFF204060), D3D_OK);
    // The frame after the next Present is the first cleared with it.
    PresentAndCapture("between");
    frame = PresentAndCapture("set");
    EXPECT_EQ(frame.Rgb(0, 0), 0x204060u);
    EXPECT_EQ(frame.Rgb(kWidth / 2, kHeight / 2), 0x204060u);
}

TEST_F(DriverOnOpenGL, ATwoPassEffectDrawsTwiceWithAnAdditiveSecondPass)
{
    // Pass one draws the texel times the colour (the renderer's blending);
    // pass two adds a blue of 0x40 on top.
    const char effect[] = "technique T {\n"
                          "pass P0 {\n"
                          "PixelShader <<<\n"
                          "void main() { fx_out = texelFetch(fx_sampler0, ivec2(0, 0), 0) * fx_color; }\n"
                          ">>>\n"
                          "}\n"
                          "pass P1 {\n"
                          "AlphaBlendEnable = TRUE; SrcBlend = One; DestBlend = One;\n"
                          "PixelShader <<<\n"
                          "void main() { fx_out = vec4(0.0, 0.0, 64.0 / 255.0, 0.0); }\n"
                          ">>>\n"
                          "}\n"
                          "}\n";
    // This replaces the effect loaded in SetUp. The length leaves out the string's closing zero.
    ASSERT_TRUE(m_renderer.SetShaderFromMemory(effect, int(sizeof effect - 1)));
    // Pass one gives 0x802000 with a white vertex colour, and pass two adds 0x000040, which makes
    // 0x802040.
    UITexture* t = Upload(1, 1, {0xFF802000});
    ASSERT_NE(t, nullptr);
    Render(t, {Image(8, 8, 1, 1)});
    UIQuad big;
    BuildImageQuad(20, 8, 10, 10, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1.0f, &big, 0.5f, nullptr, 0xFFFFFF);
    // A second draw shows that the additive state of pass two does not leak into the next pass
    // one. If it did, 0x802000 would be added to the grey and the result would be 0xF797B7.
    Render(t, {big});
    Frame frame = PresentAndCapture();
    EXPECT_EQ(frame.Rgb(8, 8), 0x802040u);
    EXPECT_EQ(frame.Rgb(25, 13), 0x802040u);
    EXPECT_EQ(frame.Rgb(31, 13), 0x777777u);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(DriverOnOpenGL, AGlslErrorShowsTheCompileErrorBoxWithTheCompilersMessage)
{
    const char effect[] = "technique T { pass P {\n"
                          "PixelShader <<<\n"
                          "void main() { fx_out = undefined_colour; }\n"
                          ">>>\n"
                          "} }\n";
    EXPECT_FALSE(m_renderer.SetShaderFromMemory(effect, int(sizeof effect - 1)));
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].first, "编译错误");
    EXPECT_NE(m_boxes[0].second.find("undefined_colour"), std::string::npos) << m_boxes[0].second;
    // The shader's main stands on the third line of the effect text, so the message must count
    // lines from the start of the effect and not from the start of the shader.
    EXPECT_NE(m_boxes[0].second.find(":3("), std::string::npos) << "the effect's line: " << m_boxes[0].second;
}
} // namespace
