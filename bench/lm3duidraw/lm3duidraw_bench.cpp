// One UI frame of 5,000 quads (10 batches on one 256 x 256 page) through the
// 3D device's UI driver and through the 2D renderer's own driver, each on
// its OpenGL device, headless on Mesa's software rasteriser, in the same
// iterations (paired.h). A frame is timed to its end: presented and read
// back. The 3D device's frame is the engine's frame bracket around the
// driver's clear and batches. Reports lm3d_over_render2d (target <= 1.2).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "UIRImp.h"
#include "d3d9layer.h"
#include "graphics.h"
#include "ixgraphicsrecord.h"
#include "lm3ddev.h"
#include "paired.h"
#include "window.h"
#include "winwindow.h"
#include "flatbind.h"

namespace
{
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kQuads = 5000;
constexpr int kBatches = 10;

std::vector<uint32_t> PagePixels()
{
    std::vector<uint32_t> pixels(256 * 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            pixels[size_t(y) * 256 + x] = 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t(x ^ y);
    return pixels;
}

std::vector<UIQuad> Quads()
{
    std::vector<UIQuad> quads(kQuads);
    for (int i = 0; i < kQuads; ++i)
    {
        const float x = float((i * 37) % (kWidth - 48));
        const float y = float((i * 53) % (kHeight - 32));
        const float cellX = float((i % 16) * 16), cellY = float(((i / 16) % 16) * 16);
        BuildImageQuad(x, y, 48, 32, 16, 16, 16, 16, 256, 256, cellX, cellY, 0, 0, i % 3 ? 1.0f : 0.5f, &quads[i],
                       0.5f, nullptr, 0xFFFFFF);
    }
    return quads;
}

// The batches of one frame; each batch from a fresh copy of the quads,
// since the 3D device's driver packs them in place.
void Batches(UIRenderor& driver, UITexture* page, const std::vector<UIQuad>& quads, std::vector<UIQuad>& work)
{
    const int perBatch = kQuads / kBatches;
    std::memcpy(work.data(), quads.data(), quads.size() * sizeof(UIQuad));
    for (int b = 0; b < kBatches; ++b)
    {
        driver.SetTexture(page);
        driver.RenderData(&work[size_t(b) * perBatch], perBatch);
    }
}

struct Scene
{
    // The 2D renderer's own driver.
    UIR_Device flatDevice;
    UIR_UIRenderor flatDriver;
    UITexture* flatPage = nullptr;
    IDirect3DSurface9* flatReadBack = nullptr;
    // The 3D device of a runtime window, and its driver as the window's 2D
    // engine was handed it.
    HWND hwnd = nullptr;
    script::VREFT<Window> window;
    script::VREFT<Item> first;
    ixgraphicsrecord eng;
    Graphics graphics;
    UIRenderor* deviceDriver = nullptr;
    UITexture* devicePage = nullptr;
    IDirect3DSurface9* deviceReadBack = nullptr;

    std::vector<UIQuad> quads = Quads();
    std::vector<UIQuad> work = quads;
    bool ready = false;

    Scene()
    {
        D3D9SetBackend(D3D9_BACKEND_OPENGL);
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "lm3d_uidraw_bench";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "lm3d_uidraw_bench", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                               nullptr, nullptr, nullptr);
        const std::vector<uint32_t> pixels = PagePixels();

        if (!flatDevice.Init(0, true) || !flatDevice.CreateDevice(hwnd))
            return;
        flatDriver.SetDevice(&flatDevice);
        const auto effect = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "fxv2" / "UIRender.fx";
        if (!flatDriver.SetShader(effect.string().c_str()))
            return;
        flatPage = flatDriver.CreateUITexture(256, 256);
        if (!flatPage || FAILED(UploadPixels(flatPage, pixels.data(), 256, 256)) ||
            FAILED(flatDevice.GetDevice()->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A8R8G8B8,
                                                                       D3DPOOL_SYSTEMMEM, &flatReadBack, nullptr)))
            return;
        flatDevice.BeginFrame();

        setFlatrenderLibrary("lumo3d_bench_no_renderer.dll");
        window = new Window();
        window->init(hwnd, "", 1, 0);
        graphics.setFlatrender(&eng);
        window->setGraph(&graphics);
        first = new Item();
        first->setParent(window.get(), nullptr);
        LM3D_Device::INITD3D(first.get());
        for (const GfxCall& c : eng.callsOf("regRenderorDriver"))
            if (c.args.size() > 1 && c.args[1].ptr)
                deviceDriver = static_cast<UIRenderor*>(const_cast<void*>(c.args[1].ptr));
        IDirect3DDevice9* d3d = LM3D_Device::GetD3DDevice();
        if (!deviceDriver || !d3d)
            return;
        devicePage = deviceDriver->CreateUITexture(256, 256);
        if (!devicePage || FAILED(UploadPixels(devicePage, pixels.data(), 256, 256)) ||
            FAILED(d3d->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                    &deviceReadBack, nullptr)))
            return;
        ready = true;
    }
    ~Scene()
    {
        if (deviceReadBack)
            deviceReadBack->Release();
        if (devicePage)
            devicePage->Release();
        if (flatReadBack)
            flatReadBack->Release();
        delete flatPage;
        flatDevice.Shutdown();
    }

    bool DeviceFrame()
    {
        k3d::_Device* device = LM3D_Device::GetDevice();
        if (FAILED(device->BeginDraw()))
            return false;
        deviceDriver->Clear(0xFF000000u, 1.0f);
        Batches(*deviceDriver, devicePage, quads, work);
        return SUCCEEDED(device->EndDraw()) && SUCCEEDED(device->Present()) &&
               SUCCEEDED(LM3D_Device::GetD3DDevice()->GetFrontBufferData(0, deviceReadBack));
    }
    bool FlatFrame()
    {
        Batches(flatDriver, flatPage, quads, work);
        return SUCCEEDED(flatDriver.Present()) && SUCCEEDED(flatDevice.GetDevice()->GetFrontBufferData(0, flatReadBack));
    }
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void BM_UiFrame5000QuadsDeviceDriverAgainstTheRenderersOwn(benchmark::State& state)
{
    Scene& s = TheScene();
    if (!s.ready)
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    bool ok = true;
    benchpaired::Paired(
        state, "lm3d", "render2d", [&] { ok = s.DeviceFrame() && ok; }, [&] { ok = s.FlatFrame() && ok; });
    if (!ok)
        state.SkipWithError("a frame failed");
}
BENCHMARK(BM_UiFrame5000QuadsDeviceDriverAgainstTheRenderersOwn)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    // Mesa's software rasteriser, as in CI, unless the caller chose otherwise.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
