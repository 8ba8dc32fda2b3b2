// One steady UI frame through the render manager.
//
// BM_SteadyFrame: BeginFrame, 3,000 glyph commands (200 distinct characters,
// ASCII and GBK Greek and Cyrillic, in three fonts), 300 image commands (30
// images of one atlas page) and 100 fills, then OnRender on a renderer that
// records its calls into a reserved array, asked to draw and present each
// time. BM_UnchangedFrame: the same frame left to the manager, which finds
// it shows what is shown and neither draws nor presents it (an idle page).
// Warmed up first, so every glyph and image is placed and uploaded. Counters: frames per second and the
// global operator new calls per frame. The timing marks go to the
// do-nothing trace service: the real one records every span (about 20
// allocations a frame of its own), which is not the manager's cost.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "UIRenderMgr2d.h"
#include "texmgr_fixtures.h"
#include "ui_frame_bench.h"
#include "xkeel.h"
#include "xleaf.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XLEAF_DEFINE_GETTER()
XPROBE_DEFINE_GETTER_FROM("no-trace-service.dll")

namespace
{
using namespace uibench;

std::vector<std::string> characters()
{
    std::vector<std::string> out;
    for (int c = 33; c < 127; ++c)
        out.push_back(std::string(1, char(c)));
    for (int lead : {0xA6, 0xA7})
        for (int trail = 0xA1; trail <= 0xF1 && out.size() < 200; ++trail)
            out.push_back(std::string{char(lead), char(trail)});
    out.resize(200);
    for (std::string& s : out)
        s.resize(4, '\0');
    return out;
}

void steadyFrame(benchmark::State& state, bool redraw)
{
    texmgrtest::ImageFiles files;
    std::vector<int> images;
    for (int i = 0; i < 30; ++i)
        images.push_back(files.image(24 + i, 16 + i % 7));
    TextureMgr mgr(&files.table, texmgrtest::fakeClock);
    Recorder renderer;
    UIRenderMgr ui(&mgr);
    const std::vector<std::string> chars = characters();
    const LOGFONTA fonts[3] = {texmgrtest::mono(16), texmgrtest::mono(20), [] {
                                   LOGFONTA f = texmgrtest::mono(14);
                                   std::strcpy(f.lfFaceName, "DejaVu Sans");
                                   return f;
                               }()};

    auto frame = [&] {
        ui.BeginFrame();
        DrawCommand c;
        c.clipRight = 1920;
        c.clipBottom = 1080;
        c.kind = 2;
        for (int i = 0; i < 3000; ++i)
        {
            c.x = float(i % 160) * 12;
            c.y = float(i / 160) * 20;
            const int font = i % 3;
            ui.AddWord(c, font, &fonts[font], chars[size_t(i) % 200].data(), -1, 0xFFFFFF, 1.0f);
        }
        c.kind = 1;
        for (int i = 0; i < 300; ++i)
        {
            c.imageId = images[size_t(i) % images.size()];
            c.x = float(i % 40) * 48;
            c.y = 400 + float(i / 40) * 40;
            ui.AddImage(c, 0, &renderer);
        }
        c.kind = 4;
        c.srcWidth = c.srcHeight = 8;
        for (int i = 0; i < 100; ++i)
        {
            c.colour = uint32_t(i) * 0x020304u;
            c.x = float(i) * 19;
            c.y = 800;
            c.destWidth = 18;
            c.destHeight = 10;
            ui.AddFill(c);
        }
        if (redraw)
            ui.RedrawNext();
        ui.OnRender(nullptr, &renderer, 0);
    };
    // Place, upload and grow everything once; the trace lines go nowhere.
    Quietly(
        [&]
        {
            for (int i = 0; i < 3; ++i)
                frame();
        });

    const uint64_t before = AllocationCount();
    int64_t frames = 0;
    for (auto _ : state)
    {
        frame();
        ++frames;
    }
    const uint64_t allocations = AllocationCount() - before;
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["allocs/frame"] = frames ? double(allocations) / double(frames) : 0.0;
    state.counters["quads/frame"] = frames ? double(renderer.quadsDrawn) / double(frames + 3) : 0.0;
    state.counters["commands"] = double(ui.commandCount());
    state.counters["presented"] = double(ui.presentedFrames());
}

void BM_SteadyFrame(benchmark::State& state)
{
    steadyFrame(state, true);
}
BENCHMARK(BM_SteadyFrame)->Unit(benchmark::kMicrosecond);

void BM_UnchangedFrame(benchmark::State& state)
{
    steadyFrame(state, false);
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
