// An animated page through the engine view into our texture and onto the
// screen, against the engine's bare off-screen rendering of the same page
// in the same run.
//
// Ours is what a page control does with each frame the engine paints: wait
// for it, upload it into the view's texture (UpdateTexture), copy the
// texture to the back buffer (StretchRect) and present. The bare view only
// takes each exported frame and gives it straight back. The two take turns
// in rounds, the idle one showing a still page, so both meet the same load
// of the machine; two animating views at once would paint into each other's
// waits.
#include <benchmark/benchmark.h>

#include <wpe/fdo.h>
#include <wpe/unstable/fdo-shm.h>
#include <wpe/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "d3d9.h"
#include "d3d9layer.h"
#include "engineview.h"

namespace
{
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFramesPerRound = 30;
using Clock = std::chrono::steady_clock;

// A box sliding and changing colour without end: a new frame every tick.
constexpr const char* kPage = R"(<!doctype html><html><head><style>
@keyframes slide { from { left: 0; background: #ff0000; } to { left: 540px; background: #0000ff; } }
#box { position: absolute; top: 100px; width: 100px; height: 100px; animation: slide 1s linear infinite alternate; }
</style></head><body style="margin:0;background:#ffffff"><div id="box"></div>
<p style="position:absolute;top:300px;font:32px sans-serif">Animated page</p></body></html>)";
constexpr const char* kStill = "<!doctype html><html><body style='margin:0;background:#ffffff'>still</body></html>";

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// The engine alone: frames exported as shared memory and given straight back.
struct BareView
{
    wpe_view_backend_exportable_fdo* exportable = nullptr;
    WebKitWebView* view = nullptr;
    uint64_t frames = 0;
    bool loaded = false;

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
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self)
                                                          {
                                                              static_cast<BareView*>(self)->loaded =
                                                                  e == WEBKIT_LOAD_FINISHED;
                                                          }),
                         this);
    }
    void Load(const char* html)
    {
        loaded = false;
        webkit_web_view_load_html(view, html, nullptr);
    }
    ~BareView() { g_object_unref(view); }
};

template <class Done> bool pumpUntil(web::Engine* engine, Done done)
{
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!done())
    {
        if (Clock::now() > deadline)
            return false;
        engine->Pump(5);
    }
    return true;
}

void BM_AnimatedPageIntoTexture(benchmark::State& state)
{
    web::Engine* engine = web::LoadEngine();
    if (!engine)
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
    IDirect3DSurface9* back = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);

    auto ours = engine->CreateView();
    ours->Attach(nullptr, reinterpret_cast<HWND>(1), RECT{0, 0, kWidth, kHeight});
    auto start = Clock::now();
    ours->LoadHtml(kPage, "");
    if (!pumpUntil(engine, [&] { return ours->loaded() && ours->frame().serial > 0; }))
    {
        state.SkipWithError("no first frame");
        return;
    }
    state.counters["ours_first_frame_ms"] = ms(Clock::now() - start);
    BareView bare;
    start = Clock::now();
    bare.Load(kPage);
    if (!pumpUntil(engine, [&] { return bare.loaded && bare.frames > 0; }))
    {
        state.SkipWithError("no first frame of the bare view");
        return;
    }
    state.counters["bare_first_frame_ms"] = ms(Clock::now() - start);

    IDirect3DTexture9* texture = nullptr;
    double oursMs = 0, bareMs = 0, uploadMs = 0, copyMs = 0, presentMs = 0, frames = 0;
    // Each round's ratio: the machine's load moves between rounds, and the
    // middle one is what the two cost side by side.
    std::vector<double> ratios;
    for (auto _ : state)
    {
        // Ours animates, the bare one stands still.
        bare.Load(kStill);
        ours->LoadHtml(kPage, "");
        uint64_t settle = 0;
        if (!pumpUntil(engine, [&] { return bare.loaded && ours->loaded() && ours->frame().serial > (settle ? settle : (settle = ours->frame().serial + 3)); }))
        {
            state.SkipWithError("our view stopped painting");
            break;
        }
        const auto t0 = Clock::now();
        bool painting = true;
        for (int i = 0; i < kFramesPerRound && painting; ++i)
        {
            const uint64_t serial = ours->frame().serial;
            if (!(painting = pumpUntil(engine, [&] { return ours->frame().serial != serial; })))
                break;
            const auto t1 = Clock::now();
            ours->UpdateTexture(device, &texture);
            const auto t2 = Clock::now();
            IDirect3DSurface9* surface = nullptr;
            texture->GetSurfaceLevel(0, &surface);
            device->StretchRect(surface, nullptr, back, nullptr, D3DTEXF_NONE);
            surface->Release();
            const auto t3 = Clock::now();
            device->Present(nullptr, nullptr, nullptr, nullptr);
            const auto t4 = Clock::now();
            uploadMs += ms(t2 - t1);
            copyMs += ms(t3 - t2);
            presentMs += ms(t4 - t3);
        }
        if (!painting)
        {
            state.SkipWithError("our view stopped painting");
            break;
        }
        const double oursRound = ms(Clock::now() - t0);

        // The bare one animates, ours stands still.
        ours->LoadHtml(kStill, "");
        bare.Load(kPage);
        uint64_t bareSettle = 0;
        if (!pumpUntil(engine, [&] { return ours->loaded() && bare.loaded && bare.frames > (bareSettle ? bareSettle : (bareSettle = bare.frames + 3)); }))
        {
            state.SkipWithError("the bare view stopped painting");
            break;
        }
        const auto b0 = Clock::now();
        const uint64_t target = bare.frames + kFramesPerRound;
        if (!pumpUntil(engine, [&] { return bare.frames >= target; }))
        {
            state.SkipWithError("the bare view stopped painting");
            break;
        }
        const double bareRound = ms(Clock::now() - b0);
        oursMs += oursRound;
        bareMs += bareRound;
        ratios.push_back(oursRound / bareRound);
        frames += kFramesPerRound;
    }
    if (frames > 0)
    {
        state.counters["ours_frame_ms"] = oursMs / frames;
        state.counters["bare_frame_ms"] = bareMs / frames;
        state.counters["ours_fps"] = oursMs > 0 ? 1000.0 * frames / oursMs : 0;
        state.counters["bare_fps"] = bareMs > 0 ? 1000.0 * frames / bareMs : 0;
        state.counters["upload_ms"] = uploadMs / frames;
        state.counters["copy_ms"] = copyMs / frames;
        state.counters["present_ms"] = presentMs / frames;
        std::sort(ratios.begin(), ratios.end());
        state.counters["ours_over_bare"] = ratios[ratios.size() / 2];
    }
    if (texture)
        texture->Release();
    back->Release();
    ours.reset();
    engine->Pump();
    device->Release();
    d3d->Release();
}
BENCHMARK(BM_AnimatedPageIntoTexture)->Iterations(15)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
