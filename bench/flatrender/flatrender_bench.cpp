// A page-like frame drawn through ixgraphics, start to end: resetState, the
// item painting (fonts, origins, clips, alpha, a scale and a rotation, text,
// images, tiles, lines and fills) and renderToScreen.
//
// BM_PageFrame/Recording: on a render driver that only records; warmed up
// first, so every glyph and image is placed and uploaded. Counters: frames
// per second and operator new calls per frame.
// BM_PageFrame/OpenGL: the same frame on the built-in driver and the OpenGL
// device (headless, Mesa's software rasteriser), timed to the presented
// image read back. For information: it is mostly the rasteriser's time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "UIRImp.h"
#include "d3d9layer.h"
#include "flatrender_ok.h"
#include "image2d.h"
#include "ui_frame_bench.h"
#include "xkeel.h"
#include "xleaf.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XLEAF_DEFINE_GETTER()
// The do-nothing trace service: the real one records every span, which is
// not the engine's cost.
XPROBE_DEFINE_GETTER_FROM("no-trace-service.dll")

namespace
{
using namespace uibench;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

HWND BenchWindow()
{
    return reinterpret_cast<HWND>(uintptr_t(0xBE58));
}

// 30 small TGA files in a folder of their own.
class ImageFolder
{
public:
    ImageFolder()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "flatrender-bench-XXXXXX").string();
        if (::mkdtemp(templ.data()))
            folder = templ + "/";
        for (int i = 0; i < 30 && !folder.empty(); ++i)
        {
            const int w = 24 + i, h = 16 + i % 7;
            std::string t(18, '\0');
            t[2] = 2;
            t[12] = char(w);
            t[14] = char(h);
            t[16] = 32;
            t[17] = 0x28;
            const uint32_t p = 0xFF000000u | uint32_t(i + 1) * 0x050709u;
            for (int k = 0; k < w * h; ++k)
                t.append(reinterpret_cast<const char*>(&p), 4);
            const std::string path = folder + "pic" + std::to_string(i) + ".tga";
            if (FILE* f = std::fopen(path.c_str(), "wb"))
            {
                std::fwrite(t.data(), 1, t.size(), f);
                std::fclose(f);
            }
            names.push_back(path);
        }
    }
    ~ImageFolder()
    {
        std::error_code ec;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ec);
    }
    std::string folder;
    std::vector<std::string> names;
};

// 75 lines of 40 characters, ASCII and GBK.
std::vector<std::string> Lines()
{
    std::vector<std::string> out;
    for (int l = 0; l < 75; ++l)
    {
        std::string s;
        int chars = 0;
        for (int k = 0; chars < 40; ++k)
        {
            if ((l + k) % 5 == 4)
            {
                s += char(0xB0 + (l + k) % 16);
                s += char(0xA1 + k % 60);
            }
            else
                s += char(33 + (l * 7 + k) % 90);
            ++chars;
        }
        out.push_back(s);
    }
    return out;
}

struct Page
{
    ImageFolder images;
    std::vector<int> ids;
    std::vector<std::string> lines = Lines();

    void Draw(ixgraphics* g)
    {
        if (ids.empty())
            for (const std::string& n : images.names)
                ids.push_back(g->getImageId(n.c_str()));
        g->resetState();
        g->fillRect(0, 0, kWidth, kHeight, 0xFF203040);
        // Three panels of text, each in an item of its own, clipped.
        const char* faces[3] = {"DejaVu Sans Mono", "DejaVu Sans", "宋体"};
        for (int p = 0; p < 3; ++p)
        {
            g->moveOrigin(20 + p * 420, 20);
            RECT saved;
            g->intersectClip(&saved, 0, 0, 400, 420);
            g->setFont(faces[p], -1, 12 + p * 2, p == 1 ? 700 : 0, 0, 0, 0xFFFFFFFF, 1);
            for (int l = 0; l < 25; ++l)
                g->drawString(lines[size_t(p * 25 + l)].c_str(), 4, 4 + l * 16, 0, 0, 0xFFFFFF);
            g->drawRect(0, 0, 400, 420, 0xFFE0C040);
            g->setClip(saved.left, saved.top, saved.right, saved.bottom);
            g->moveOrigin(-(20 + p * 420), -20);
        }
        // 300 images, a tenth of them half transparent, one row scaled.
        for (int i = 0; i < 300; ++i)
        {
            const int x = 20 + (i % 30) * 41, y = 460 + (i / 30) * 24;
            if (i == 270)
                g->scaleAt(640, 700, 0.5f, 0.5f);
            if (i % 10 == 0)
                g->scaleAlpha(0.5f);
            g->drawImage(ids[size_t(i) % ids.size()], x, y, -1, -1, 0, 0, -1, -1, nullptr);
            if (i % 10 == 0)
                g->scaleAlpha(2.0f);
        }
        g->scaleAt(640, 700, 2.0f, 2.0f);
        g->rotateAt(1200, 60, 0.3f);
        g->fillImage(ids[0], 1100, 20, 160, 80, 0, 0, 0, 0, -1, -1, 0);
        g->rotateAt(1200, 60, -0.3f);
        // 100 lines and fills.
        for (int i = 0; i < 50; ++i)
        {
            g->drawLine(10 + i * 25, 440, 30 + i * 25, 440, 0xFF00FF00);
            g->fillRect(10 + i * 25, 444, 20, 8, 0xFF000000u | uint32_t(i) * 0x040506u);
        }
        // Drawn and presented each time, as a page that changes is.
        g->redrawNext();
        g->renderToScreen(0);
    }
};

void BM_PageFrameRecording(benchmark::State& state)
{
    Page page;
    Image2d table;
    TextureMgr textures(&table);
    Recorder driver;
    auto engine = std::make_unique<flatrender_ok>(&textures);
    table.setNameSource(engine.get());
    UIRenderMgr::ResetBound();
    Quietly(
        [&]
        {
            engine->regRenderorDriver(BenchWindow(), &driver);
            for (int i = 0; i < 3; ++i)
                page.Draw(engine.get());
        });
    const uint64_t before = AllocationCount();
    const int64_t quadsBefore = driver.quadsDrawn;
    int64_t frames = 0;
    for (auto _ : state)
    {
        page.Draw(engine.get());
        ++frames;
    }
    const uint64_t allocations = AllocationCount() - before;
    DrawStats stats;
    engine->getStats(&stats);
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["allocs/frame"] = frames ? double(allocations) / double(frames) : 0.0;
    state.counters["quads/frame"] = frames ? double(driver.quadsDrawn - quadsBefore) / double(frames) : 0.0;
    state.counters["chars"] = stats.chars;
    state.counters["images"] = stats.images;
    state.counters["lines+fills"] = stats.linesAndFills;
    state.counters["drawCalls"] = stats.drawCalls;
    engine.reset();
    for (ImageSect* s : table.slots())
        if (s)
            s->Release();
}
BENCHMARK(BM_PageFrameRecording)->Name("BM_PageFrame/Recording")->Unit(benchmark::kMicrosecond);

void BM_PageFrameOpenGL(benchmark::State& state)
{
    D3D9SetBackend(D3D9_BACKEND_OPENGL);
    platform_d3d9::SetWindowQuery(platform_d3d9::OneWindowQuery(BenchWindow(), kWidth, kHeight));
    Page page;
    Image2d table;
    TextureMgr textures(&table);
    auto engine = std::make_unique<flatrender_ok>(&textures);
    table.setNameSource(engine.get());
    UIRenderMgr::ResetBound();
    int bound = 0;
    Quietly(
        [&]
        {
            bound = engine->regRenderorDriver(BenchWindow(), nullptr);
            if (bound == 2)
                for (int i = 0; i < 3; ++i)
                    page.Draw(engine.get());
        });
    IDirect3DDevice9* device = flatrender_ok::BuiltinDevice()->GetDevice();
    IDirect3DSurface9* readBack = nullptr;
    if (bound != 2 || !device ||
        FAILED(device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   &readBack, nullptr)))
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state)
    {
        page.Draw(engine.get());
        device->GetFrontBufferData(0, readBack);
        ++frames;
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    readBack->Release();
    engine.reset();
    UIRenderMgr::ResetBound();
    for (ImageSect* s : table.slots())
        if (s)
            s->Release();
}
BENCHMARK(BM_PageFrameOpenGL)->Name("BM_PageFrame/OpenGL")->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
