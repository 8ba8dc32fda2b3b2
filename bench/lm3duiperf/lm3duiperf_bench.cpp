// The UI performance test item ("UIPerfTest") drawing 5,000 rectangles of
// 19 x 19 pixels straight through the engine device, in each of its four
// modes, against the same rectangles (the same places, the same texture)
// drawn through the 3D device's UI render driver, on the OpenGL device,
// headless on Mesa's software rasteriser, in the same iterations
// (paired.h). A frame is timed to its end: presented and read back.
// Reports frames per second of both and uiperf_over_uidriver (time ratio).
//
// The refill mode is run merged: unmerged it refills every buffer before
// every draw, 25 million buffer fills a frame at this count, which is what
// the mode is there to show, and no frame rate.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "UIRImp.h"
#include "d3d9layer.h"
#include "flatbind.h"
#include "graphics.h"
#include "ixgraphicsrecord.h"
#include "k3ddevice.h"
#include "k3dtexture.h"
#include "lm3ddev.h"
#include "paired.h"
#include "uiperftest.h"
#include "window.h"
#include "winwindow.h"

namespace
{
constexpr int kWidth = 800;
constexpr int kHeight = 600;
constexpr int kRects = 5000;
constexpr int kBatch = 500;

struct Mode
{
    const char* name;
    const char* settings;
};
const Mode kModes[] = {
    {"buffers", ""},
    {"fromMemory", "DrawUp(1);"},
    {"alternatingTextures", "CrossTex(1);"},
    {"merged", "merge(1);"},
    {"mergedRefill", "merge(1); UpdateVB(1);"},
};

REF<k3d::_Texture> MakeTexture(k3d::_Device* device, uint32_t tint)
{
    REF<k3d::_Texture> t(new k3d::_Texture(device));
    if (FAILED(t->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED)))
        return nullptr;
    auto* d3d = static_cast<IDirect3DTexture9*>(t->GetD3DTexture());
    D3DLOCKED_RECT locked{};
    if (!d3d || FAILED(d3d->LockRect(0, &locked, nullptr, 0)))
        return nullptr;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch))[x] =
                (0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t(x ^ y)) ^ tint;
    d3d->UnlockRect(0);
    return t;
}

struct Scene
{
    HWND hwnd = nullptr;
    script::VREFT<Window> window;
    script::VREFT<Item> first;
    ixgraphicsrecord eng;
    Graphics graphics;
    UIRenderor* driver = nullptr;
    UITexture* page = nullptr;
    IDirect3DSurface9* readBack = nullptr;
    REF<k3d::_Texture> textures[2];
    std::vector<script::VREFT<UIPerfTest>> tests;
    std::vector<UIQuad> quads;
    std::vector<UIQuad> work;
    bool ready = false;

    Scene()
    {
        D3D9SetBackend(D3D9_BACKEND_OPENGL);
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "lm3d_uiperf_bench";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "lm3d_uiperf_bench", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                               nullptr, nullptr, nullptr);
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
                driver = static_cast<UIRenderor*>(const_cast<void*>(c.args[1].ptr));
        k3d::_Device* device = LM3D_Device::GetDevice();
        IDirect3DDevice9* d3d = LM3D_Device::GetD3DDevice();
        if (!driver || !device || !d3d)
            return;
        textures[0] = MakeTexture(device, 0);
        textures[1] = MakeTexture(device, 0x00FFFFFF);
        if (!textures[0] || !textures[1])
            return;

        // The test items, laid out as scripts make them.
        for (const Mode& m : kModes)
        {
            script::VREFT<UIPerfTest> t(new UIPerfTest());
            t->setParent(window.get(), nullptr);
            t->scripttxt((std::string("rectnum(") + std::to_string(kRects) + "); " + m.settings).c_str(), "uiperf.gml");
            t->OnCreat();
            t->OnCreated();
            t->set_Texture(0, textures[0].get());
            t->set_Texture(1, textures[1].get());
            if (t->get_RectCount() != kRects)
                return;
            tests.push_back(t);
        }

        // The same rectangles as UI quads, the whole page on each.
        page = driver->CreateUITexture(256, 256);
        std::vector<uint32_t> pixels(256 * 256);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                pixels[size_t(y) * 256 + x] = 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t(x ^ y);
        if (!page || FAILED(UploadPixels(page, pixels.data(), 256, 256)))
            return;
        const auto& v = tests[0]->get_Vertices();
        quads.resize(kRects);
        for (int i = 0; i < kRects; ++i)
            BuildImageQuad(v[size_t(i) * 4].x, v[size_t(i) * 4].y, 19, 19, 256, 256, 256, 256, 256, 256, 0, 0, 0, 0,
                           1.0f, &quads[size_t(i)], 0.5f, nullptr, 0xFFFFFF);
        work = quads;
        ready = SUCCEEDED(d3d->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                           &readBack, nullptr));
    }
    ~Scene()
    {
        if (readBack)
            readBack->Release();
        if (page)
            page->Release();
    }

    // The frame's end: presented and read back.
    bool End()
    {
        k3d::_Device* device = LM3D_Device::GetDevice();
        return SUCCEEDED(device->EndDraw()) && SUCCEEDED(device->Present()) &&
               SUCCEEDED(LM3D_Device::GetD3DDevice()->GetFrontBufferData(0, readBack));
    }
    bool TestFrame(UIPerfTest& t)
    {
        k3d::_Device* device = LM3D_Device::GetDevice();
        if (FAILED(device->BeginDraw()))
            return false;
        driver->Clear(0xFF000000u, 1.0f);
        t.paint(&graphics);
        return End();
    }
    bool DriverFrame()
    {
        k3d::_Device* device = LM3D_Device::GetDevice();
        if (FAILED(device->BeginDraw()))
            return false;
        driver->Clear(0xFF000000u, 1.0f);
        // The driver packs quads in place: a fresh copy each frame.
        std::memcpy(work.data(), quads.data(), quads.size() * sizeof(UIQuad));
        for (int b = 0; b < kRects; b += kBatch)
        {
            driver->SetTexture(page);
            driver->RenderData(&work[size_t(b)], kBatch);
        }
        return End();
    }
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void BM_UIPerfTest5000Rects(benchmark::State& state)
{
    Scene& s = TheScene();
    if (!s.ready)
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    const size_t mode = size_t(state.range(0));
    state.SetLabel(kModes[mode].name);
    UIPerfTest& test = *s.tests[mode];
    bool ok = true;
    benchpaired::Paired(
        state, "uiperf", "uidriver", [&] { ok = s.TestFrame(test) && ok; }, [&] { ok = s.DriverFrame() && ok; });
    const double testNs = state.counters["uiperf_ns"], driverNs = state.counters["uidriver_ns"];
    state.counters["uiperf_fps"] = testNs > 0 ? 1e9 / testNs : 0;
    state.counters["uidriver_fps"] = driverNs > 0 ? 1e9 / driverNs : 0;
    if (!ok)
        state.SkipWithError("a frame failed");
}
BENCHMARK(BM_UIPerfTest5000Rects)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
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
