// The demo frame drawn through the engine on the OpenGL device, headless,
// and checked pixel by pixel: background, border lines on their exact pixels,
// the picture's corners, the tile's period, text held inside its clip, the
// turned picture and the panel's blend. The frame is written as PNG
// (ORVANE_FRAME_DIR) for a person to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "UIRImp.h"
#include "d3d9layer.h"
#include "demoframe.h"
#include "flatrender_ok.h"
#include "frameshot.h"
#include "image2d.h"
#include "winmsgbox.h"

namespace fs = std::filesystem;

namespace
{
HWND TestWindow()
{
    return reinterpret_cast<HWND>(uintptr_t(0x5E59));
}

// Within tolerance in each of red, green and blue.
testing::AssertionResult Near(uint32_t got, uint32_t want, int tolerance = 1)
{
    for (int shift : {16, 8, 0})
    {
        const int a = int((got >> shift) & 255), b = int((want >> shift) & 255);
        if (std::abs(a - b) > tolerance)
            return testing::AssertionFailure()
                   << std::hex << "got " << (got & 0xFFFFFF) << ", want " << (want & 0xFFFFFF);
    }
    return testing::AssertionSuccess();
}

class DemoOnOpenGL : public testing::Test
{
protected:
    void SetUp() override
    {
        m_oldBackend = D3D9SetBackend(D3D9_BACKEND_OPENGL);
        m_oldQuery = platform_d3d9::SetWindowQuery(
            platform_d3d9::OneWindowQuery(TestWindow(), demo::kWidth, demo::kHeight));
        UIRenderMgr::ResetBound();
        std::string folder = (fs::temp_directory_path() / "render2d-demo-XXXXXX").string();
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        m_folder = folder + "/";
        ASSERT_TRUE(demo::WriteImages(m_folder, &m_images));
        m_engine = std::make_unique<flatrender_ok>(&m_textures);
        m_table.setNameSource(m_engine.get());
        testing::internal::CaptureStdout();
        const int bound = m_engine->regRenderorDriver(TestWindow(), nullptr);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(bound, 2);
    }
    void TearDown() override
    {
        m_engine.reset();
        for (ImageSect* s : m_table.slots())
            if (s)
                s->Release();
        UIRenderMgr::ResetBound();
        std::error_code ec;
        fs::remove_all(m_folder, ec);
        platform_d3d9::SetWindowQuery(m_oldQuery);
        D3D9SetBackend(m_oldBackend);
    }

    Frame Draw()
    {
        testing::internal::CaptureStdout();
        demo::DrawFrame(m_engine.get(), m_images);
        demo::DrawFrame(m_engine.get(), m_images);
        testing::internal::GetCapturedStdout();
        Frame frame;
        frame.width = demo::kWidth;
        frame.height = demo::kHeight;
        EXPECT_EQ(CaptureAndSave(flatrender_ok::BuiltinDevice()->GetDevice(), "", &frame), D3D_OK);
        return frame;
    }

    Image2d m_table;
    TextureMgr m_textures{&m_table};
    std::unique_ptr<flatrender_ok> m_engine;
    std::string m_folder;
    demo::Images m_images;
    D3D9_BACKEND m_oldBackend = D3D9_BACKEND_AUTO;
    platform_d3d9::WindowQuery m_oldQuery;
};

int Differing(const Frame& frame, int left, int top, int right, int bottom, uint32_t from)
{
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            n += !Near(frame.Rgb(x, y), from, 1);
    return n;
}
} // namespace

TEST_F(DemoOnOpenGL, TheFrameShowsWhatWasDrawnWhereItWasDrawn)
{
    const Frame frame = Draw();
    ASSERT_EQ(frame.pixels.size(), size_t(demo::kWidth) * demo::kHeight);
    const uint32_t bg = demo::kBackground, border = demo::kBorder;
    struct Probe
    {
        int x, y;
        uint32_t want;
        const char* what;
    };
    const Probe probes[] = {
        {5, 5, bg, "background"},
        {630, 470, bg, "background"},
        {300, 250, bg, "background"},
        // The outline covers its first point and stops a pixel before the last.
        {20, 20, border, "top-left corner"},
        {619, 20, border, "top line's end"},
        {300, 19, bg, "above the top line"},
        {300, 21, bg, "below the top line"},
        {620, 20, border, "right line's start"},
        {620, 459, border, "right line's end"},
        {620, 460, bg, "bottom-right corner, drawn by neither line"},
        {621, 300, bg, "right of the right line"},
        {619, 300, bg, "left of the right line"},
        {20, 460, border, "bottom line's start"},
        {19, 300, bg, "left of the left line"},
        {21, 300, bg, "right of the left line"},
        // The picture's corners at its place.
        {40, 40, demo::kLogoTopLeft, "picture, top left"},
        {71, 40, demo::kLogoTopRight, "picture, top right"},
        {40, 63, demo::kLogoBottomLeft, "picture, bottom left"},
        {71, 63, demo::kLogoBottomRight, "picture, bottom right"},
        {41, 41, demo::kLogoInside, "picture, inside"},
        {39, 40, bg, "left of the picture"},
        {72, 63, bg, "right of the picture"},
        {40, 64, bg, "below the picture"},
        // The turned picture: its middle stays, a corner is cut off, a tip
        // reaches above the unturned edge.
        {410, 70, demo::kTurnMiddle, "turned picture's middle"},
        {409, 69, demo::kTurnMiddle, "turned picture's middle"},
        {401, 61, bg, "where the unturned corner was"},
        {410, 59, demo::kTurnOutside, "turned picture's top tip"},
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(Near(frame.Rgb(p.x, p.y), p.want)) << p.what << " at " << p.x << ", " << p.y;

    // The tile repeats at its period over the area, and nothing past it.
    for (int y = 0; y < demo::kTileAreaH; y += 3)
        for (int x = 0; x < demo::kTileAreaW; x += 5)
            ASSERT_TRUE(Near(frame.Rgb(demo::kTileAreaX + x, demo::kTileAreaY + y), demo::TilePixel(x, y)))
                << "tile at " << x << ", " << y;
    EXPECT_TRUE(Near(frame.Rgb(demo::kTileAreaX + demo::kTileAreaW, demo::kTileAreaY), bg));
    EXPECT_TRUE(Near(frame.Rgb(demo::kTileAreaX, demo::kTileAreaY + demo::kTileAreaH), bg));

    // Both lines of text are there, and no text pixel lies beyond the clip.
    EXPECT_GT(Differing(frame, demo::kTextClipLeft, demo::kTextClipTop, demo::kTextClipRight, 120, bg), 100);
    EXPECT_GT(Differing(frame, demo::kTextClipLeft, 120, demo::kTextClipRight, demo::kTextClipBottom, bg),
              100);
    EXPECT_EQ(Differing(frame, demo::kTextClipRight, demo::kTextClipTop, 600, demo::kTextClipBottom, bg), 0);
    EXPECT_EQ(
        Differing(frame, demo::kTextClipLeft, demo::kTextClipBottom, 300, demo::kTextClipBottom + 20, bg), 0);

    // The panel: white over the background at half opacity (the alpha byte
    // is trunc(0.5 x 255)).
    const float a = 127.0f / 255.0f;
    auto blend = [a](uint32_t under)
    {
        uint32_t out = 0;
        for (int shift : {16, 8, 0})
        {
            const float c = float((under >> shift) & 255);
            out |= uint32_t(255.0f * a + c * (1 - a) + 0.5f) << shift;
        }
        return out;
    };
    EXPECT_TRUE(Near(frame.Rgb(demo::kPanelX + 1, demo::kPanelY + 1), blend(bg)));
    EXPECT_TRUE(Near(frame.Rgb(demo::kPanelX + 150, demo::kPanelY + 80), blend(bg)));
    EXPECT_TRUE(Near(frame.Rgb(demo::kPanelX - 1, demo::kPanelY), bg));
    EXPECT_TRUE(Near(frame.Rgb(demo::kPanelX + demo::kPanelW, demo::kPanelY), bg));
}
