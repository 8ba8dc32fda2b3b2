// A runtime window drawn for real on the OpenGL device, headless: a page
// with a text item, first through the 2D renderer's own driver, then, once
// a 3D item made the 3D device, through the device with the UI drawn by its
// driver into the same frame. The text must land on the same pixels. Both
// frames are written as PNG (ORVANE_FRAME_DIR) for a person to look at.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "d3d9layer.h"
#include "flatbind.h"
#include "frameshot.h"
#include "graphics.h"
#include "ixgraphics.h"
#include "lm3dcamera.h"
#include "lm3ddev.h"
#include "window.h"
#include "winmsgbox.h"
#include "winwindow.h"

namespace fs = std::filesystem;

namespace
{
constexpr int kWidth = 160;
constexpr int kHeight = 96;
constexpr int kBackground = 0x00204060;

int Channel(uint32_t colour, int shift)
{
    return int((colour >> shift) & 255);
}

bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift : {16, 8, 0})
        if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance)
            return false;
    return true;
}

Frame Capture(IDirect3DDevice9* device)
{
    Frame frame;
    frame.width = kWidth;
    frame.height = kHeight;
    EXPECT_EQ(CaptureFrame(device, &frame), D3D_OK);
    return frame;
}

// An item of the page that draws one line of text, as the runtime's text
// items do, through the window's 2D engine.
class TextLine : public Item
{
public:
    void paint(Graphics* g) override
    {
        ixgraphics* eng = g ? g->getEng() : nullptr;
        if (!eng)
            return;
        eng->setFont("DejaVu Sans Mono", -1, 16, 0, 0, 0, 0xFFFFFFFF, 1);
        eng->drawString("ORVANE 3D", getX(), getY(), 0, 0, 0xFFFFFF);
    }
};

class UiFrameOnOpenGL : public testing::Test
{
public:
    void SetUp() override {}
    // The window with its page, bound to the 2D renderer.
    void Open()
    {
        m_oldBackend = D3D9SetBackend(D3D9_BACKEND_OPENGL);
        m_oldBox = platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall& call)
            {
                boxes.push_back(std::string(call.text));
                return IDOK;
            });
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "lm3d_gl_frame";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "lm3d_gl_frame", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                               nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        setFlatrenderLibrary(nullptr);
        window = new Window();
        window->init(hwnd, "", 1, 0);
        ASSERT_NE(window->getGraph(), nullptr);
        eng = window->getGraph()->getEng();
        ASSERT_NE(eng, nullptr);
        window->setBgcolor(kBackground);

        // The page: a line of text in white on the window's background.
        text = new TextLine();
        text->setParent(window.get(), nullptr);
        text->setPos(20, 30);
        text->setSize(120, 30);
    }
    void TearDown() override
    {
        if (Item* d = window ? window->getD3D() : nullptr)
            d->del();
        if (text)
            text->del();
        if (window)
            window->del();
        text = nullptr;
        window = nullptr;
        if (hwnd)
            DestroyWindow(hwnd);
        platform_win::SetMessageBoxHook(m_oldBox);
        D3D9SetBackend(m_oldBackend);
    }

    script::VREFT<Window> window;
    script::VREFT<Item> text;
    ixgraphics* eng = nullptr;
    HWND hwnd = nullptr;
    std::vector<std::string> boxes;

private:
    D3D9_BACKEND m_oldBackend = D3D9_BACKEND_AUTO;
    platform_win::MessageBoxHook m_oldBox;
};
} // namespace

// The frame of the page through the 2D renderer's own driver, drawn in a
// child process: the renderer keeps the textures of the driver it had, so
// one process shows one driver's frame.
Frame ReferenceFrame(UiFrameOnOpenGL& fixture);

TEST_F(UiFrameOnOpenGL, TheTextLandsWhereThe2DRenderersOwnDriverPutsIt)
{
    // Drawn before this process makes any device.
    Frame flat;
    flat.width = kWidth;
    flat.height = kHeight;
    flat.pixels.resize(size_t(kWidth) * kHeight);
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        close(pipes[0]);
        Open();
        const Frame f = ReferenceFrame(*this);
        const bool ok = f.pixels.size() == flat.pixels.size() &&
                        write(pipes[1], f.pixels.data(), f.pixels.size() * 4) == ssize_t(f.pixels.size() * 4);
        _exit(ok ? 0 : 1);
    }
    close(pipes[1]);
    size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(flat.pixels.data());
    while (got < flat.pixels.size() * 4)
    {
        const ssize_t n = read(pipes[0], bytes + got, flat.pixels.size() * 4 - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    close(pipes[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reference frame was not drawn";
    ASSERT_EQ(got, flat.pixels.size() * 4);
    ASSERT_TRUE(WriteFramePNG(flat, FramePath("lm3d_ui_2d")));

    // A 3D item makes the device, which takes the 2D renderer over.
    Open();
    script::VREFT<LM3D_Camera> camera(new LM3D_Camera());
    camera->setParent(window.get(), nullptr);
    camera->OnCreat();
    ASSERT_NE(LM3D_Device::GetD3DDevice(), nullptr);
    EXPECT_TRUE(boxes.empty());
    for (int i = 0; i < 3; ++i)
        window->flip(nullptr);
    const Frame deep = Capture(LM3D_Device::GetD3DDevice());
    ASSERT_TRUE(WriteFramePNG(deep, FramePath("lm3d_ui_3d")));

    // The background is the window's colour; the glyphs are where the 2D
    // renderer's own driver put them, in the same colour.
    EXPECT_TRUE(Near(deep.Rgb(5, 5), kBackground, 1)) << std::hex << deep.Rgb(5, 5);
    EXPECT_TRUE(Near(deep.Rgb(kWidth - 5, kHeight - 5), kBackground, 1));
    int glyph = 0, same = 0;
    for (UINT y = 25; y < 65; ++y)
        for (UINT x = 15; x < 145; ++x)
            if (!Near(flat.Rgb(x, y), flat.Rgb(5, 5), 8))
            {
                ++glyph;
                same += Near(deep.Rgb(x, y), flat.Rgb(x, y), 8);
            }
    EXPECT_GT(glyph, 20) << "no text in the 2D renderer's frame";
    EXPECT_GE(same, glyph * 95 / 100) << same << " of " << glyph;
    camera->del();
}

Frame ReferenceFrame(UiFrameOnOpenGL& t)
{
    // The window's own 2D renderer draws with its built-in driver; its
    // presents are caught on their way out.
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
    // The 2D renderer clears to its own colour: the window's, as the 3D
    // device clears.
    t.eng->setClearColor(0xFF000000u | kBackground);
    for (int i = 0; i < 2; ++i)
    {
        t.window->redrawNextFrame();
        t.window->flip(nullptr);
    }
    platform_d3d9::SetPresentProbe(nullptr);
    return frame;
}

namespace
{
// A PNG file's size and its pixels as 0xRRGGBB.
bool ReadPng(const std::string& path, Frame* out)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_BGRA;
    out->width = image.width;
    out->height = image.height;
    out->pixels.assign(size_t(image.width) * image.height, 0);
    return png_image_finish_read(&image, nullptr, out->pixels.data(), 0, nullptr) != 0;
}

// A JPEG file's size and its pixels as 0xRRGGBB.
bool ReadJpeg(const std::string& path, Frame* out)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    const bool header = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK;
    if (header)
    {
        info.out_color_space = JCS_RGB;
        jpeg_start_decompress(&info);
        out->width = info.output_width;
        out->height = info.output_height;
        out->pixels.assign(size_t(out->width) * out->height, 0);
        std::vector<unsigned char> row(size_t(out->width) * 3);
        while (info.output_scanline < info.output_height)
        {
            unsigned char* rows[1] = {row.data()};
            const UINT y = info.output_scanline;
            jpeg_read_scanlines(&info, rows, 1);
            for (UINT x = 0; x < out->width; ++x)
                out->pixels[size_t(y) * out->width + x] =
                    uint32_t(row[x * 3]) << 16 | uint32_t(row[x * 3 + 1]) << 8 | row[x * 3 + 2];
        }
        jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return header;
}
} // namespace

TEST_F(UiFrameOnOpenGL, TheSavedScreenHoldsTheFrameInTheFormatOfItsName)
{
    Open();
    script::VREFT<LM3D_Camera> camera(new LM3D_Camera());
    camera->setParent(window.get(), nullptr);
    camera->OnCreat();
    LM3D_Device* device = LM3D_Device::GetLM3DDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_NE(LM3D_Device::GetD3DDevice(), nullptr);
    for (int i = 0; i < 2; ++i)
        window->flip(nullptr);
    const fs::path folder = fs::temp_directory_path() / ("lm3d_gl_save_" + std::to_string(getpid()));
    fs::create_directories(folder);

    struct Row
    {
        const char* name;
        bool jpeg;
        int tolerance;
    };
    for (const Row& r : {Row{"shot.PNG", false, 0}, Row{"shot.jpg", true, 6}})
    {
        SCOPED_TRACE(r.name);
        const std::string path = (folder / r.name).string();
        EXPECT_EQ(device->SaveTargetToFile(path.c_str()), D3D_OK);
        Frame saved;
        ASSERT_TRUE(r.jpeg ? ReadJpeg(path, &saved) : ReadPng(path, &saved));
        EXPECT_EQ(saved.width, UINT(kWidth));
        EXPECT_EQ(saved.height, UINT(kHeight));
        // The window's background where no text is.
        EXPECT_TRUE(Near(saved.Rgb(5, 5), kBackground, r.tolerance)) << std::hex << saved.Rgb(5, 5);
        EXPECT_TRUE(Near(saved.Rgb(kWidth - 3, kHeight - 3), kBackground, r.tolerance));
    }
    // The picture saved is a PNG whatever the case of its extension.
    std::ifstream png(folder / "shot.PNG", std::ios::binary);
    char magic[4] = {};
    png.read(magic, 4);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
    camera->del();
    fs::remove_all(folder);
}
