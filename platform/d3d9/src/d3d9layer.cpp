// The one place the back-end is chosen, and the window query.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <string>

#include "backends.h"
#include "devicecommon.h"
#include "d3d9layer.h"
#include "glcontext.h"
#include "windesktop.h"
#include "winheadless.h"

namespace
{
// Windows belong to the window layer: its answer is the query until another
// is installed. Installed from this side, which links both layers.
bool windowLayerQuery(HWND window, platform_d3d9::WindowInfo* info)
{
    platform_win::DesktopWindow d;
    if (!platform_win::DesktopWindowOf(window, &d))
        return false;
    info->clientWidth = d.client.right - d.client.left;
    info->clientHeight = d.client.bottom - d.client.top;
    info->clientLeft = d.client.left;
    info->clientTop = d.client.top;
    info->sdlWindow = d.sdlWindow;
    return true;
}

struct LayerState
{
    std::mutex lock;
    D3D9_BACKEND backend = D3D9_BACKEND_AUTO;
    platform_d3d9::WindowQuery query = windowLayerQuery;
    platform_d3d9::PresentProbe probe;
    platform_d3d9::WindowPresentProbe windowProbe;
};

LayerState& state()
{
    static LayerState s;
    return s;
}

// A program draws: the OpenGL device whenever a context can be made, in the
// desktop's windows or headless through EGL. The null device, which draws
// nothing, is for tests that ask for it, and the last resort.
D3D9_BACKEND ResolveAuto()
{
    if (const char* env = std::getenv("ORVANE_D3D9"))
    {
        if (std::strcmp(env, "null") == 0)
            return D3D9_BACKEND_NULL;
        if (std::strcmp(env, "opengl") == 0)
            return D3D9_BACKEND_OPENGL;
    }
    if (std::strcmp(platform_win::BackendName(), "sdl") == 0)
        return D3D9_BACKEND_OPENGL;
    std::string error;
    if (d3d9_impl::GLContext::Create(nullptr, &error))
        return D3D9_BACKEND_OPENGL;
    std::fprintf(stderr, "Direct3D 9: no OpenGL context can be made (%s); the null device draws nothing\n",
                 error.c_str());
    return D3D9_BACKEND_NULL;
}
} // namespace

D3D9_BACKEND D3D9SetBackend(D3D9_BACKEND backend)
{
    LayerState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    D3D9_BACKEND old = s.backend;
    s.backend = backend;
    return old;
}

D3D9_BACKEND D3D9ResolvedBackend()
{
    D3D9_BACKEND chosen;
    {
        LayerState& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        chosen = s.backend;
    }
    if (chosen != D3D9_BACKEND_AUTO)
        return chosen;
    // The setting is read once; it holds for the process.
    static const D3D9_BACKEND resolved = ResolveAuto();
    return resolved;
}

D3D9_BACKEND D3D9AutoBackend() { return ResolveAuto(); }

extern "C" IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    if (sdkVersion != D3D_SDK_VERSION)
        return nullptr;
    switch (D3D9ResolvedBackend())
    {
    case D3D9_BACKEND_NULL:
    case D3D9_BACKEND_AUTO:
        return d3d9_impl::CreateNullDirect3D();
    case D3D9_BACKEND_OPENGL:
        return d3d9_impl::CreateGLDirect3D();
    }
    return nullptr;
}

namespace platform_d3d9
{
WindowQuery SetWindowQuery(WindowQuery query)
{
    LayerState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowQuery old = std::move(s.query);
    s.query = std::move(query);
    return old;
}

bool QueryWindow(HWND window, WindowInfo* info)
{
    WindowQuery query;
    {
        LayerState& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        query = s.query;
    }
    WindowInfo found;
    if (!query || !query(window, &found))
        return false;
    if (info)
        *info = found;
    return true;
}

namespace
{
std::atomic<bool> g_decodeCompressed{false};
} // namespace

bool SetGLDecodeCompressedTextures(bool decode)
{
    return g_decodeCompressed.exchange(decode);
}

bool GLDecodeCompressedTextures()
{
    return g_decodeCompressed.load();
}

PresentProbe SetPresentProbe(PresentProbe probe)
{
    LayerState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    PresentProbe old = std::move(s.probe);
    s.probe = std::move(probe);
    return old;
}

WindowPresentProbe SetWindowPresentProbe(WindowPresentProbe probe)
{
    LayerState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowPresentProbe old = std::move(s.windowProbe);
    s.windowProbe = std::move(probe);
    return old;
}
} // namespace platform_d3d9

namespace d3d9_impl
{
platform_d3d9::PresentProbe CurrentPresentProbe()
{
    LayerState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.probe;
}

platform_d3d9::WindowPresentProbe CurrentWindowPresentProbe()
{
    LayerState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.windowProbe;
}
} // namespace d3d9_impl
