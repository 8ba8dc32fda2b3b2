// Frames of 2,000 UI quads in 10 batches through the built-in render driver
// on the OpenGL device, headless on Mesa's software rasteriser. A frame is
// timed to its end: Present, then the presented image read back (without the
// read-back, the rasteriser could still be working when the clock stops).
// The read-back alone is timed beside it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "UIRImp.h"
#include "d3d9layer.h"

namespace
{
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kQuads = 2000;
constexpr int kBatches = 10;

HWND BenchWindow()
{
    // No window is created: this made-up value only has to match between the window query, which
    // reports it as 800 x 600, and CreateDevice.
    return reinterpret_cast<HWND>(uintptr_t(0xBE9C));
}

struct Scene
{
    UIR_Device device;
    UIR_UIRenderor renderer;
    UITexture* page = nullptr;
    IDirect3DSurface9* readBack = nullptr;
    std::vector<UIQuad> quads;
    bool ready = false;

    // Any failed step returns early with ready still false. The benchmarks check that flag, and
    // the destructor copes with a half-built scene because page and readBack start out null.
    Scene()
    {
        D3D9SetBackend(D3D9_BACKEND_OPENGL);
        platform_d3d9::SetWindowQuery(platform_d3d9::OneWindowQuery(BenchWindow(), kWidth, kHeight));
        if (!device.Init(0, true) || !device.CreateDevice(BenchWindow()))
            return;
        renderer.SetDevice(&device);
        // Resolved from the running executable, so the effect is found whatever the working
        // directory is.
        const auto effect =
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / "fxv2" / "UIRender.fx";
        if (!renderer.SetShader(effect.string().c_str()))
            return;
        // A 256 x 256 page of 16 x 16 cells in varied colours.
        std::vector<uint32_t> pixels(256 * 256);
        // Opaque pixels: x = 3, y = 5 gives 0xFF030506, the low byte being 3 ^ 5 = 6.
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                pixels[size_t(y) * 256 + x] =
                    0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t(x ^ y);
        page = renderer.CreateUITexture(256, 256);
        if (!page || FAILED(UploadPixels(page, pixels.data(), 256, 256)))
            return;
        quads.resize(kQuads);
        for (int i = 0; i < kQuads; ++i)
        {
            // The remainders keep each 48 x 32 quad on screen: x is at most 751 and y at most 567.
            // Quad 21 lands at x = 777 % 752 = 25, y = 1113 % 568 = 545.
            const float x = float((i * 37) % (kWidth - 48));
            const float y = float((i * 53) % (kHeight - 32));
            // Walks the page row by row and repeats after 256 quads; quad 35 takes the cell at
            // (48, 32).
            const float cellX = float((i % 16) * 16), cellY = float(((i / 16) % 16) * 16);
            BuildImageQuad(x, y, 48, 32, 16, 16, 16, 16, 256, 256, cellX, cellY, 0, 0, i % 3 ? 1.0f : 0.5f,
                           &quads[i], 0.5f, nullptr, 0xFFFFFF);
        }
        // GetFrontBufferData needs a system-memory A8R8G8B8 surface as its destination.
        if (FAILED(device.GetDevice()->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A8R8G8B8,
                                                                   D3DPOOL_SYSTEMMEM, &readBack, nullptr)))
            return;
        device.BeginFrame();
        ready = true;
    }
    ~Scene()
    {
        // The surface and the texture go before the device is shut down.
        if (readBack)
            readBack->Release();
        delete page;
        device.Shutdown();
    }

    bool Finish()
    {
        return SUCCEEDED(renderer.Present()) &&
               SUCCEEDED(device.GetDevice()->GetFrontBufferData(0, readBack));
    }
};

Scene& TheScene()
{
    // Built on the first call, outside the timed loops, then shared by both benchmarks; a failed
    // setup is not retried.
    static Scene scene;
    return scene;
}

void BM_Frame2000QuadsIn10Batches(benchmark::State& state)
{
    Scene& s = TheScene();
    if (!s.ready)
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    // kBatches must divide kQuads evenly, or the remainder would go undrawn yet still be counted
    // in quads/s. Here batch 3 starts at quad 600.
    const int perBatch = kQuads / kBatches;
    for (auto _ : state)
    {
        for (int b = 0; b < kBatches; ++b)
        {
            s.renderer.SetTexture(s.page);
            s.renderer.RenderData(&s.quads[size_t(b) * perBatch], perBatch);
        }
        if (!s.Finish())
        {
            state.SkipWithError("a frame failed");
            return;
        }
    }
    // The library multiplies this by the iterations and divides by the time: 100 frames in 2 s
    // give 100,000 quads/s.
    state.counters["quads/s"] =
        benchmark::Counter(double(kQuads), benchmark::Counter::kIsIterationInvariantRate);
}
// Wall-clock time, so work done on other threads counts too.
BENCHMARK(BM_Frame2000QuadsIn10Batches)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EmptyFrameAndReadBack(benchmark::State& state)
{
    Scene& s = TheScene();
    if (!s.ready)
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    for (auto _ : state)
        if (!s.Finish())
        {
            state.SkipWithError("a frame failed");
            return;
        }
}
BENCHMARK(BM_EmptyFrameAndReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    // Mesa's software rasteriser, as in CI, unless the caller chose otherwise.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    benchmark::Initialize(&argc, argv);
    // The first benchmark run builds the scene and its device, so the environment variable has to
    // be set before this.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
