// An animated page through the engine view into our texture, against the
// engine's bare off-screen rendering of the same page in the same run. Each
// iteration waits for our view's next frame and draws it (upload, quad,
// present); then, with our view gone, the bare view paints as many frames.
// One view at a time: two animating views would paint each other's frames
// into the other's waits.
#include <benchmark/benchmark.h>

#include <wpe/fdo.h>
#include <wpe/unstable/fdo-shm.h>
#include <wpe/webkit.h>

#include <chrono>
#include <cstdlib>

#include "d3d9.h"
#include "d3d9layer.h"
#include "engineview.h"

namespace
{
constexpr int kWidth = 640;
constexpr int kHeight = 480;
using Clock = std::chrono::steady_clock;

// A box sliding and changing colour without end: a new frame every tick.
constexpr const char* kPage = R"(<!doctype html><html><head><style>
@keyframes slide { from { left: 0; background: #ff0000; } to { left: 540px; background: #0000ff; } }
#box { position: absolute; top: 100px; width: 100px; height: 100px; animation: slide 1s linear infinite alternate; }
</style></head><body style="margin:0;background:#ffffff"><div id="box"></div>
<p style="position:absolute;top:300px;font:32px sans-serif">Animated page</p></body></html>)";

// The engine alone: frames exported as shared memory and given straight back.
struct BareView
{
    wpe_view_backend_exportable_fdo* exportable = nullptr;
    WebKitWebView* view = nullptr;
    uint64_t frames = 0;

    static void onShm(void* data, wpe_fdo_shm_exported_buffer* buffer)
    {
        auto* self = static_cast<BareView*>(data);
        ++self->frames;
        wpe_view_backend_exportable_fdo_dispatch_release_shm_exported_buffer(self->exportable, buffer);
        wpe_view_backend_exportable_fdo_dispatch_frame_complete(self->exportable);
    }

    BareView()
    {
        static const wpe_view_backend_exportable_fdo_client client = {nullptr, nullptr, &onShm, nullptr, nullptr};
        exportable = wpe_view_backend_exportable_fdo_create(&client, this, kWidth, kHeight);
        WebKitWebViewBackend* backend = webkit_web_view_backend_new(
            wpe_view_backend_exportable_fdo_get_view_backend(exportable),
            [](gpointer e) { wpe_view_backend_exportable_fdo_destroy(static_cast<wpe_view_backend_exportable_fdo*>(e)); },
            exportable);
        // Nothing left on disk, like our view.
        static WebKitWebContext* context = webkit_web_context_new_ephemeral();
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "backend", backend, "web-context", context, nullptr));
        webkit_web_view_load_html(view, kPage, nullptr);
    }
    ~BareView() { g_object_unref(view); }
};

template <class Done> bool pumpUntil(Done done)
{
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!done())
    {
        if (Clock::now() > deadline)
            return false;
        web::PumpEngine(5);
    }
    return true;
}

struct Vertex
{
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

void BM_AnimatedPageIntoTexture(benchmark::State& state)
{
    if (!web::EngineAvailable())
    {
        state.SkipWithError("the web engine cannot start here");
        return;
    }
    D3D9SetBackend(D3D9_BACKEND_OPENGL);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = kWidth;
    pp.BackBufferHeight = kHeight;
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    IDirect3DDevice9* device = nullptr;
    if (!d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                         &device)))
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    auto ours = web::EngineView::Create();
    ours->Attach(nullptr, reinterpret_cast<HWND>(1), RECT{0, 0, kWidth, kHeight});
    auto start = Clock::now();
    ours->LoadHtml(kPage, "");
    if (!pumpUntil([&] { return ours->loaded() && ours->frame().serial > 0; }))
    {
        state.SkipWithError("no first frame");
        return;
    }
    state.counters["ours_first_frame_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

    IDirect3DTexture9* texture = nullptr;
    const float r = float(kWidth) - 0.5f, b = float(kHeight) - 0.5f;
    const Vertex quad[6] = {{-0.5f, b, 0.5f, 1, 0xFFFFFFFF, 0, 1}, {-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF, 0, 0},
                            {r, -0.5f, 0.5f, 1, 0xFFFFFFFF, 1, 0},  {-0.5f, b, 0.5f, 1, 0xFFFFFFFF, 0, 1},
                            {r, -0.5f, 0.5f, 1, 0xFFFFFFFF, 1, 0},  {r, b, 0.5f, 1, 0xFFFFFFFF, 1, 1}};
    double oursNs = 0, bareNs = 0, drawNs = 0, uploadNs = 0, presentNs = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        const uint64_t ourSerial = ours->frame().serial;
        if (!pumpUntil([&] { return ours->frame().serial != ourSerial; }))
        {
            state.SkipWithError("our view stopped painting");
            break;
        }
        const auto t1 = Clock::now();
        ours->UpdateTexture(device, &texture);
        const auto tu = Clock::now();
        uploadNs += std::chrono::duration<double, std::nano>(tu - t1).count();
        device->BeginScene();
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        device->SetTexture(0, texture);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(Vertex));
        device->SetTexture(0, nullptr);
        device->EndScene();
        const auto tp = Clock::now();
        device->Present(nullptr, nullptr, nullptr, nullptr);
        const auto t2 = Clock::now();
        presentNs += std::chrono::duration<double, std::nano>(t2 - tp).count();
        oursNs += std::chrono::duration<double, std::nano>(t2 - t0).count();
        drawNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    ours.reset();
    web::PumpEngine();
    {
        start = Clock::now();
        BareView bare;
        if (pumpUntil([&] { return bare.frames > 0; }))
        {
            state.counters["bare_first_frame_ms"] =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            const auto t0 = Clock::now();
            const uint64_t target = bare.frames + uint64_t(n);
            if (pumpUntil([&] { return bare.frames >= target; }))
                bareNs = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        }
    }
    if (n > 0)
    {
        state.counters["ours_frame_ms"] = oursNs / n / 1e6;
        state.counters["bare_frame_ms"] = bareNs / n / 1e6;
        state.counters["ours_fps"] = oursNs > 0 ? 1e9 * n / oursNs : 0;
        state.counters["bare_fps"] = bareNs > 0 ? 1e9 * n / bareNs : 0;
        state.counters["upload_draw_ms"] = drawNs / n / 1e6;
        state.counters["upload_ms"] = uploadNs / n / 1e6;
        state.counters["present_ms"] = presentNs / n / 1e6;
        state.counters["ours_over_bare"] = bareNs > 0 ? oursNs / bareNs : 0;
    }
    if (texture)
        texture->Release();
    device->Release();
    d3d->Release();
    web::PumpEngine();
}
BENCHMARK(BM_AnimatedPageIntoTexture)->Iterations(120)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
