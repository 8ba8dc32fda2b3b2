// The history chart and the string list of a tool page drawn for real by
// the 2D renderer on the OpenGL back-end, headless: the chart's bars stand
// on its bottom edge, low values in the ramp's green and the top of the
// scale in red, with the scale in white in its corner; the string list's
// rows show their lines in their own colours. The frame is written as PNG
// (ORVANE_FRAME_DIR) for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "d3d9layer.h"
#include "flatbind.h"
#include "frameshot.h"
#include "graphics.h"
#include "ixgraphics.h"
#include "window.h"
#include "winmsgbox.h"
#include "winwindow.h"

namespace
{
constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kBackground = 0x00202020;

int Channel(uint32_t colour, int shift)
{
    return int((colour >> shift) & 255);
}

class DebugItemsOnOpenGL : public testing::Test
{
protected:
    void SetUp() override
    {
        m_oldBackend = D3D9SetBackend(D3D9_BACKEND_OPENGL);
        m_oldBox = platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "inspect_gl_items";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "inspect_gl_items", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight,
                               nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        setFlatrenderLibrary(nullptr);
        window = new Window();
        window->init(hwnd, "", 1, 0);
        ASSERT_NE(window->getGraph(), nullptr);
        eng = window->getGraph()->getEng();
        ASSERT_NE(eng, nullptr);
        window->setBgcolor(kBackground);
    }
    void TearDown() override
    {
        if (window)
        {
            window->_tidyVar();
            for (const char* name : {"chart", "log"})
                if (Item* i = window->find(name, 0))
                    i->del();
            window->del();
        }
        window = nullptr;
        if (hwnd)
            DestroyWindow(hwnd);
        platform_win::SetMessageBoxHook(m_oldBox);
        D3D9SetBackend(m_oldBackend);
    }
    // The frame the renderer presents, caught on its way out.
    Frame Draw()
    {
        Frame frame;
        platform_d3d9::SetPresentProbe(
            [&](IDirect3DDevice9*, UINT width, UINT height, const std::vector<uint8_t>& pixels)
            {
                if (width != kWidth || height != kHeight || pixels.size() != size_t(width) * height * 4)
                    return;
                frame.width = width;
                frame.height = height;
                frame.pixels.resize(size_t(width) * height);
                std::memcpy(frame.pixels.data(), pixels.data(), pixels.size());
            });
        eng->setClearColor(0xFF000000u | kBackground);
        for (int i = 0; i < 2; ++i)
        {
            window->update();
            window->redrawNextFrame();
            window->flip(nullptr);
        }
        platform_d3d9::SetPresentProbe(nullptr);
        return frame;
    }

    script::VREFT<Window> window;
    ixgraphics* eng = nullptr;
    HWND hwnd = nullptr;

private:
    D3D9_BACKEND m_oldBackend = D3D9_BACKEND_AUTO;
    platform_win::MessageBoxHook m_oldBox;
};
} // namespace

TEST_F(DebugItemsOnOpenGL, BarsStandOnTheChartsBottomEdgeAndLinesShowInTheirColours)
{
    // Through the plug-in as the runtime loads it: only its script names.
    window->scripttxt("<histchart name=chart left=10 top=10 size(200,100) datanum(40) dx(8) itemnum(20)/>"
                      "<strlist name=log left=10 top=120 width=200 height=60 listnum(10) txtnum(3)/>",
                      "tools.lml");
    Item* chart = window->find("chart", 0);
    ASSERT_NE(chart, nullptr);
    Draw(); // the creation hooks: the caption
    constexpr unsigned kSeed = 4242;
    std::srand(kSeed);
    window->lml(
        "var c = find('chart', 0); c.push(); c.push(); c.push(); c.push();"
        "var log = find('log', 0); log.push('hit 12 (red)', 0xFF4040); log.push('heal 30 (green)', 0x40FF40);"
        "log.push('100% done', 0xFFFFFF);");
    const Frame f = Draw();
    ASSERT_EQ(f.pixels.size(), size_t(kWidth) * kHeight);
    ASSERT_TRUE(WriteFramePNG(f, FramePath("inspect_debug_items")));

    // The 24 values and the scale the last one was drawn at: the scale
    // grows to any larger value and, at the 21st addition, falls to the
    // largest of the 20 shown.
    std::srand(kSeed);
    std::vector<float> v;
    float scale = 10;
    int since = 0;
    for (int i = 0; i < 24; ++i)
    {
        v.push_back(static_cast<float>(std::rand() % 100));
        scale = std::max(scale, v.back());
        if (++since > 20)
        {
            float shown = 0;
            for (size_t j = v.size() > 20 ? v.size() - 20 : 0; j < v.size(); ++j)
                shown = std::max(shown, v[j]);
            scale = std::max(shown, 1.0f);
            since = 0;
        }
    }
    const int bottom = 10 + 100 - 1;
    int tallest = 0;
    for (int k = 0; k < 20; ++k)
    {
        SCOPED_TRACE(testing::Message() << "bar " << k << ", value " << v[4 + k] << ", scale " << scale);
        const int h = static_cast<int>(100 * v[4 + k] / scale);
        const int x = 10 + k * 9 + 4;
        EXPECT_EQ(f.Rgb(x, bottom) != static_cast<uint32_t>(kBackground), h >= 1)
            << std::hex << f.Rgb(x, bottom);
        if (h >= 1)
        {
            EXPECT_NE(f.Rgb(x, bottom - h + 1), static_cast<uint32_t>(kBackground));
        }
        // The caption stands in the top left corner.
        if (h <= 97 && (x > 60 || h < 80))
        {
            EXPECT_EQ(f.Rgb(x, bottom - h - 1), static_cast<uint32_t>(kBackground));
        }
        // Between bars the background shows.
        EXPECT_EQ(f.Rgb(10 + k * 9 + 8, bottom), static_cast<uint32_t>(kBackground));
        if (v[4 + k] > v[4 + tallest])
            tallest = k;
    }
    // The tallest bar's colour: red at the top of the scale, towards green
    // below it.
    const uint32_t top = f.Rgb(10 + tallest * 9 + 4, bottom);
    const float t = v[4 + tallest] / scale;
    EXPECT_GT(Channel(top, 16), 200) << std::hex << top;
    if (t > 0.99f)
    {
        EXPECT_LT(Channel(top, 8), 40) << std::hex << top;
    }

    // The caption in white in the chart's corner, the list's rows in their
    // colours: pixels of that colour in each area.
    const auto count = [&](int x0, int y0, int x1, int y1, auto&& pick)
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += pick(f.Rgb(x, y)) ? 1 : 0;
        return n;
    };
    const auto whiteish = [](uint32_t c)
    { return Channel(c, 16) > 180 && Channel(c, 8) > 180 && Channel(c, 0) > 180; };
    const auto reddish = [](uint32_t c) { return Channel(c, 16) > 150 && Channel(c, 8) < 120; };
    const auto greenish = [](uint32_t c) { return Channel(c, 8) > 150 && Channel(c, 16) < 120; };
    EXPECT_GT(count(10, 10, 60, 28, whiteish), 10) << "no caption";
    EXPECT_GT(count(10, 120, 200, 138, reddish), 10) << "no red line";
    EXPECT_GT(count(10, 138, 200, 156, greenish), 10) << "no green line";
    EXPECT_GT(count(10, 156, 200, 174, whiteish), 10) << "no white line";
}
