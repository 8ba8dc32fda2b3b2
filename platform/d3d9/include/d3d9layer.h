#pragma once
// What our Direct3D 9 layer offers beyond Direct3D 9: the choice of back-end,
// the window query the window layer installs, and the controls and call log
// of the recording null device that tests draw on.
//
// Back-ends:
// - D3D9_BACKEND_NULL: the recording null device. Textures hold real bytes
//   in CPU memory, every device call is logged in order, and faults can be
//   injected. Draws nothing.
// - D3D9_BACKEND_OPENGL: draws with OpenGL 3.3 core. On a window with a
//   native SDL2 window, into that window's GL context; otherwise (tests, CI)
//   into a surfaceless EGL context. Either way the device renders into its
//   own framebuffer object, and Present keeps a copy as the presented frame
//   (GetFrontBufferData reads it).
// - D3D9_BACKEND_AUTO: chosen once per process when the first Direct3D
//   object is created, from the environment variable ORVANE_D3D9 ("null" or
//   "opengl"); without it, the OpenGL device when an OpenGL context can be
//   made here, else the null device (with a trace that nothing is drawn).
//   Tests that draw on the null device ask for it.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "d3d9.h"

enum D3D9_BACKEND
{
    D3D9_BACKEND_AUTO = 0,
    D3D9_BACKEND_NULL = 1,
    D3D9_BACKEND_OPENGL = 2,
};

// The back-end of Direct3D objects created from now on; returns the one it
// replaces.
PLATFORMD3D9_API D3D9_BACKEND D3D9SetBackend(D3D9_BACKEND backend);
// The back-end a new Direct3D object gets (AUTO resolved).
PLATFORMD3D9_API D3D9_BACKEND D3D9ResolvedBackend();
// What AUTO stands for, worked out afresh from the environment (the choice
// above is made once per process).
PLATFORMD3D9_API D3D9_BACKEND D3D9AutoBackend();

namespace platform_d3d9
{
// What the device needs to know of a window.
struct WindowInfo
{
    int clientWidth = 0;
    int clientHeight = 0;
    // The native SDL2 window (SDL_Window*) of the window's top-level window,
    // or null when it has none.
    void* sdlWindow = nullptr;
    // Where the client area lies inside that SDL window (a child window is a
    // region of its top-level window).
    int clientLeft = 0;
    int clientTop = 0;
};

// Answers false for a window it does not know. The window layer answers
// until another query is installed; tests install their own. Returns the
// query it replaces.
using WindowQuery = std::function<bool(HWND window, WindowInfo* info)>;
PLATFORMD3D9_API WindowQuery SetWindowQuery(WindowQuery query);
// A query that knows the one window only, as a client area of width x
// height with no SDL window: what headless tests and benchmarks install.
inline WindowQuery OneWindowQuery(HWND window, int width, int height)
{
    return [window, width, height](HWND asked, WindowInfo* info)
    {
        if (asked != window)
            return false;
        info->clientWidth = width;
        info->clientHeight = height;
        return true;
    };
}
// Asks the installed query; false without one.
PLATFORMD3D9_API bool QueryWindow(HWND window, WindowInfo* info);

// Called by the OpenGL device's Present on a window, just before the swap,
// with the window's framebuffer as read back then; without a window
// (headless EGL), with the presented back buffer: A8R8G8B8 bytes, top row
// first, width x 4 bytes a row. For tests; an empty probe removes it (and
// the read-back). Returns the probe it replaces.
using PresentProbe = std::function<void(IDirect3DDevice9* device, UINT width, UINT height,
                                        const std::vector<uint8_t>& pixels)>;
PLATFORMD3D9_API PresentProbe SetPresentProbe(PresentProbe probe);
} // namespace platform_d3d9

// Null device: the places where a fault can be injected.
enum D3D9_NULL_FAULT
{
    D3D9_NULL_FAULT_CREATE_DIRECT3D = 0, // Direct3DCreate9 gives null
    D3D9_NULL_FAULT_DEVICE_CAPS,         // GetDeviceCaps
    D3D9_NULL_FAULT_ADAPTER_IDENTIFIER,  // GetAdapterIdentifier
    D3D9_NULL_FAULT_CREATE_DEVICE,       // CreateDevice
    D3D9_NULL_FAULT_CREATE_TEXTURE,      // CreateTexture
    D3D9_NULL_FAULT_LOCK_RECT,           // LockRect
    D3D9_NULL_FAULT_CREATE_EFFECT,       // effect creation, with no error text
    D3D9_NULL_FAULT_COUNT
};

// The next count calls at the place fail (-1: every call until reset).
PLATFORMD3D9_API void D3D9NullInjectFault(D3D9_NULL_FAULT place, int count);
// Adapters the null Direct3D object reports (default 1).
PLATFORMD3D9_API void D3D9NullSetAdapterCount(UINT count);
// Bytes added to every row of textures created from now on (default 0), so
// that a pitch above width x bytes per pixel can be seen.
PLATFORMD3D9_API void D3D9NullSetRowPadding(UINT bytes);
// Back to the defaults: no faults, one adapter, no padding.
PLATFORMD3D9_API void D3D9NullReset();

// One logged device call of the null device.
enum D3D9_NULL_CALL
{
    D3D9_CALL_SET_FVF,         // fvf
    D3D9_CALL_SET_RENDERSTATE, // state, value
    D3D9_CALL_SET_TEXTURE,     // stage, texture (null unbinds)
    D3D9_CALL_DRAW_UP,         // primitiveType, primitiveCount, stride, vertices
    D3D9_CALL_CLEAR,           // flags, colour, z, stencil
    D3D9_CALL_BEGIN_SCENE,
    D3D9_CALL_END_SCENE,
    D3D9_CALL_PRESENT,
    D3D9_CALL_EFFECT_CREATE,     // passes (of the first technique), macros
    D3D9_CALL_EFFECT_BEGIN,      // passes
    D3D9_CALL_EFFECT_BEGIN_PASS, // pass
    D3D9_CALL_EFFECT_END_PASS,
    D3D9_CALL_EFFECT_END,
};

struct D3D9NullCall
{
    explicit D3D9NullCall(D3D9_NULL_CALL k) : kind(k) {}

    D3D9_NULL_CALL kind;
    DWORD fvf = 0;
    D3DRENDERSTATETYPE state = D3DRENDERSTATETYPE(0);
    DWORD value = 0;
    DWORD stage = 0;
    const IDirect3DBaseTexture9* texture = nullptr;
    D3DPRIMITIVETYPE primitiveType = D3DPRIMITIVETYPE(0);
    UINT primitiveCount = 0;
    UINT stride = 0;
    std::vector<uint8_t> vertices; // a copy of the bytes drawn
    DWORD flags = 0;
    D3DCOLOR colour = 0;
    float z = 0.0f;
    DWORD stencil = 0;
    UINT passes = 0;
    UINT pass = 0;
    std::vector<std::pair<std::string, std::string>> macros; // as the stages see them
    // A draw or clear made while no scene was open.
    bool outsideScene = false;
};

// How a null device was created, as its caller asked and as it resolved.
struct D3D9NullCreation
{
    UINT adapter = 0;
    D3DDEVTYPE type = D3DDEVTYPE(0);
    HWND focusWindow = nullptr;
    DWORD behaviorFlags = 0;
    D3DPRESENT_PARAMETERS requested{}; // as passed
    D3DPRESENT_PARAMETERS resolved{};  // with size and format filled in
};

// The call log of a null device, oldest first; null for another device. It
// keeps at most D3D9_NULL_LOG_MAX_CALLS calls (and about
// D3D9_NULL_LOG_MAX_BYTES bytes of them): past that the older half goes.
constexpr size_t D3D9_NULL_LOG_MAX_CALLS = 65536;
constexpr size_t D3D9_NULL_LOG_MAX_BYTES = 64u << 20;
PLATFORMD3D9_API const std::vector<D3D9NullCall>* D3D9NullLog(IDirect3DDevice9* device);
PLATFORMD3D9_API void D3D9NullClearLog(IDirect3DDevice9* device);
PLATFORMD3D9_API bool D3D9NullCreationOf(IDirect3DDevice9* device, D3D9NullCreation* out);
// Whether the null device has a scene open.
PLATFORMD3D9_API bool D3D9NullInScene(IDirect3DDevice9* device);
// Objects of the null back-end alive now (Direct3D objects, devices,
// textures), to see that nothing leaks.
PLATFORMD3D9_API int D3D9NullLiveObjects();
