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
// Called by every Present of an OpenGL device with the window it showed the
// frame in: the device's own window, or the window Present was given in
// place of it. On a window with an SDL surface, its framebuffer as read back
// just before the swap; on a window without one (headless), the source
// rectangle of the back buffer as it would be shown. Bytes and empty probe as
// above; returns the probe it replaces.
using WindowPresentProbe = std::function<void(IDirect3DDevice9* device, HWND window, UINT width, UINT height,
                                              const std::vector<uint8_t>& pixels)>;
PLATFORMD3D9_API WindowPresentProbe SetWindowPresentProbe(WindowPresentProbe probe);

// Whether OpenGL devices made from now on decode block-compressed (DXT)
// textures at upload even when the context offers S3TC, as they do on a
// context without it. Off by default; returns the setting it replaces.
PLATFORMD3D9_API bool SetGLDecodeCompressedTextures(bool decode);
PLATFORMD3D9_API bool GLDecodeCompressedTextures();
} // namespace platform_d3d9

// The adapter description: what a Direct3D object answers to every adapter
// query (identity, display modes, formats per usage, depth-stencil matches,
// multisampling, capabilities, memory). Both back-ends answer from one: the
// OpenGL device from what it draws today (its 2D textures and back buffer;
// no display modes; 512 MB of texture memory assumed, and what the driver
// reports through NVIDIA's or AMD's memory query where it has one), the
// null device from the default below, which tests replace whole or in part
// (D3D9NullSetAdapters).
//
// The null device's default (D3D9NullDefaultAdapters): one adapter "Orvane
// null adapter"; device types HAL and REF; display modes 800 x 600 and
// 1024 x 768 at 60 Hz in X8R8G8B8, the current one 1024 x 768; back buffers
// A8R8G8B8 and X8R8G8B8 on an X8R8G8B8 display, windowed and full screen;
// textures, cube and volume textures (also dynamic) in A8R8G8B8, X8R8G8B8,
// A8B8G8R8, X8B8G8R8, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, A8, L8, A8L8,
// L16, V8U8, Q8W8V8U8, A2R10G10B10, A2B10G10R10, G16R16, A16B16G16R16,
// R16F, G16R16F, A16B16G16R16F, R32F, G32R32F, A32B32G32R32F and DXT1 to
// DXT5; render targets (surfaces, textures, cube textures) in the four
// 32-bit colour formats, R5G6B5, X1R5G5B5, A1R5G5B5, the 10-bit, 16-bit and
// float formats, with post-pixel-shader blending in all but the 32-bit
// float ones; vertex textures in R32F and A32B32G32R32F; depth-stencil
// D24S8, D24X8, D16, D16_LOCKABLE and D32F_LOCKABLE, each matching every
// render-target format; 2 and 4 samples with 2 quality levels each on the
// four 32-bit colour formats, D24S8, D24X8 and D16; event and occlusion
// queries; caps: hardware transform and lighting, hardware rasterisation,
// pure device, vertex and pixel shaders 3.0, 256 vertex shader constants,
// 8192 x 8192 textures, 2048 volume extent, point size 64, intervals
// IMMEDIATE and ONE, point, linear and anisotropic filtering, 4 render
// targets, 16 streams of up to 508 bytes a vertex, 8 stages, 8 lights; 512
// MB of texture memory, 256 MB of local and 256 MB of non-local video
// memory.
struct D3D9FormatSupport
{
    D3DRESOURCETYPE type; // D3DRTYPE_SURFACE, _TEXTURE, _CUBETEXTURE, _VOLUMETEXTURE
    D3DFORMAT format;
    // The usages the format supports as that type (D3DUSAGE_RENDERTARGET,
    // _DEPTHSTENCIL, _DYNAMIC, _QUERY_*); plain use needs only the entry.
    DWORD usages;
};

struct D3D9BackBufferSupport
{
    D3DFORMAT displayFormat;
    D3DFORMAT backBufferFormat;
    bool windowed;
    bool fullScreen;
};

struct D3D9DepthStencilMatch
{
    D3DFORMAT renderTargetFormat;
    D3DFORMAT depthStencilFormat;
};

// D3DMULTISAMPLE_NONE needs no entry: every format has it with one level.
struct D3D9MultiSampleSupport
{
    D3DFORMAT format;
    D3DMULTISAMPLE_TYPE type;
    DWORD qualityLevels;
};

struct D3D9AdapterInfo
{
    D3DADAPTER_IDENTIFIER9 identifier;
    std::vector<D3DDEVTYPE> deviceTypes;
    D3DDISPLAYMODE currentMode;
    std::vector<D3DDISPLAYMODE> modes; // in enumeration order
    std::vector<D3D9BackBufferSupport> backBuffers;
    std::vector<D3D9FormatSupport> formats;
    std::vector<D3D9DepthStencilMatch> depthStencilMatches;
    std::vector<D3D9MultiSampleSupport> multiSamples;
    std::vector<D3DQUERYTYPE> queries;
    D3DCAPS9 caps; // DeviceType and AdapterOrdinal are filled in per answer
    UINT availableTextureMemory;
    // What the system measures of the card beside Direct3D (local and
    // non-local video memory, in bytes).
    DWORD localVideoMemory;
    DWORD nonLocalVideoMemory;
};

struct D3D9AdapterDescription
{
    std::vector<D3D9AdapterInfo> adapters;
};

// The description a Direct3D object answers from (fixed when the object was
// created); null for an object of another kind.
PLATFORMD3D9_API const D3D9AdapterDescription* D3D9AdapterDescriptionOf(IDirect3D9* d3d);

// Null device: the places where a fault can be injected.
enum D3D9_NULL_FAULT
{
    D3D9_NULL_FAULT_CREATE_DIRECT3D = 0, // Direct3DCreate9 gives null
    D3D9_NULL_FAULT_DEVICE_CAPS,         // GetDeviceCaps
    D3D9_NULL_FAULT_ADAPTER_IDENTIFIER,  // GetAdapterIdentifier
    D3D9_NULL_FAULT_CREATE_DEVICE,       // CreateDevice
    D3D9_NULL_FAULT_CREATE_TEXTURE,      // CreateTexture
    D3D9_NULL_FAULT_LOCK_RECT,           // LockRect (of a texture or a surface)
    D3D9_NULL_FAULT_CREATE_EFFECT,       // effect creation, with no error text
    D3D9_NULL_FAULT_CREATE_BUFFER,       // CreateVertexBuffer, CreateIndexBuffer
    D3D9_NULL_FAULT_LOCK_BUFFER,         // Lock of a vertex or an index buffer
    D3D9_NULL_FAULT_CREATE_SURFACE,      // CreateRenderTarget, CreateDepthStencilSurface
    D3D9_NULL_FAULT_COUNT
};

// The next count calls at the place fail (-1: every call until reset).
PLATFORMD3D9_API void D3D9NullInjectFault(D3D9_NULL_FAULT place, int count);
// The same after the next `after` calls at the place have passed.
PLATFORMD3D9_API void D3D9NullInjectFaultAfter(D3D9_NULL_FAULT place, int after, int count);
// The null device's default adapter description (see above).
PLATFORMD3D9_API D3D9AdapterDescription D3D9NullDefaultAdapters();
// The description null Direct3D objects created from now on answer from.
PLATFORMD3D9_API void D3D9NullSetAdapters(const D3D9AdapterDescription& adapters);
// count copies of the first adapter of the current description (default
// 1); 0 leaves no adapter.
PLATFORMD3D9_API void D3D9NullSetAdapterCount(UINT count);
// Bytes added to every row of textures created from now on (default 0), so
// that a pitch above width x bytes per pixel can be seen.
PLATFORMD3D9_API void D3D9NullSetRowPadding(UINT bytes);
// A vertex or index buffer that would bring the bytes of all buffers alive
// above `bytes` is refused as a card out of memory refuses it (0, the
// default: no limit); each buffer takes at least 4,096 bytes of it. For fuzz
// targets that load buffer sizes and counts from their input.
PLATFORMD3D9_API void D3D9NullSetMaxBufferBytes(UINT bytes);
// Back to the defaults: no faults, the default adapters, no padding, no
// buffer limit.
PLATFORMD3D9_API void D3D9NullReset();

// One logged device call of the null device. Calls are logged in order
// with their raw arguments (state numbers and values as passed, so that
// "sent only when changed" rules can be checked). A call the device refuses
// with D3DERR_INVALIDCALL is logged too, with that result, except a second
// BeginScene or an EndScene without a scene (the 2D renderer's frame cycle
// ends a scene its first frame never began); resource creation and locks
// are logged only when refused (the objects themselves are there to
// inspect), queries of state (Get*, Check*) not at all.
enum D3D9_NULL_CALL
{
    D3D9_CALL_SET_FVF,         // fvf
    D3D9_CALL_SET_RENDERSTATE, // state, value
    D3D9_CALL_SET_TEXTURE,     // stage (the sampler number), texture (null unbinds)
    D3D9_CALL_DRAW_UP,         // primitiveType, primitiveCount, stride, vertices
    D3D9_CALL_CLEAR,           // flags, colour, z, stencil, rects
    D3D9_CALL_BEGIN_SCENE,
    D3D9_CALL_END_SCENE,
    D3D9_CALL_PRESENT,
    D3D9_CALL_EFFECT_CREATE,     // passes (of the first technique), macros, flags (the compile flags)
    D3D9_CALL_EFFECT_BEGIN,      // index (the technique), passes
    D3D9_CALL_EFFECT_BEGIN_PASS, // index (the technique), pass
    D3D9_CALL_EFFECT_END_PASS,
    D3D9_CALL_EFFECT_END,
    D3D9_CALL_RESET,                 // params (as passed)
    D3D9_CALL_SET_TEXTURESTAGESTATE, // stage, type, value
    D3D9_CALL_SET_SAMPLERSTATE,      // stage (the sampler number), type, value
    D3D9_CALL_SET_TRANSFORM,         // type (the transform state), matrix
    D3D9_CALL_SET_LIGHT,             // index, light
    D3D9_CALL_LIGHT_ENABLE,          // index, value
    D3D9_CALL_SET_MATERIAL,          // material
    D3D9_CALL_SET_VIEWPORT,          // viewport
    D3D9_CALL_SET_NPATCHMODE,        // segments
    D3D9_CALL_SET_RENDERTARGET,      // index, object (the surface)
    D3D9_CALL_SET_DEPTHSTENCIL,      // object (the surface)
    D3D9_CALL_SET_VERTEXDECLARATION, // object (the declaration)
    D3D9_CALL_SET_STREAMSOURCE,      // index (the stream), object (the buffer), offset, stride
    D3D9_CALL_SET_INDICES,           // object (the buffer)
    D3D9_CALL_SET_VERTEXSHADER,      // object (the shader)
    D3D9_CALL_SET_PIXELSHADER,       // object (the shader)
    D3D9_CALL_SET_VS_CONSTANT_F,     // index (first register), count, data (the raw values)
    D3D9_CALL_SET_VS_CONSTANT_I,     // index, count, data
    D3D9_CALL_SET_VS_CONSTANT_B,     // index, count, data
    D3D9_CALL_SET_PS_CONSTANT_F,     // index, count, data
    D3D9_CALL_SET_PS_CONSTANT_I,     // index, count, data
    D3D9_CALL_SET_PS_CONSTANT_B,     // index, count, data
    D3D9_CALL_DRAW,                  // primitiveType, startVertex, primitiveCount; bindings in force;
                                     // by vertex format, vertices (stream 0's, as drawn)
    D3D9_CALL_DRAW_INDEXED,          // primitiveType, baseVertexIndex, minIndex, vertexCount,
                                     // startIndex, primitiveCount; bindings in force
    D3D9_CALL_DRAW_INDEXED_UP,       // primitiveType, minIndex, vertexCount, primitiveCount,
                                     // data (the indices), indexFormat, vertices, stride
    D3D9_CALL_STRETCHRECT,           // source, sourceRect, object (the destination), destRect, type (filter)
    D3D9_CALL_UPDATETEXTURE,         // source, object (the destination)
    D3D9_CALL_SWAPCHAIN_PRESENT,     // object (the swap chain), flags
    D3D9_CALL_QUERY_ISSUE,           // object (the query), flags
    D3D9_CALL_CREATE,                // a refused creation: resourceType, width, height, depth
                                     // (or the buffer length), levels, usage, format, pool
    D3D9_CALL_LOCK,                  // a refused lock: object, index (level), flags
    D3D9_CALL_EFFECT_UNIFORM,        // index (the uniform), name, data (its values)
    D3D9_CALL_SET_STREAMSOURCEFREQ,  // index (the stream), value (the setting)
};

// A vertex stream as a draw found it.
struct D3D9NullStream
{
    UINT stream;
    const IDirect3DVertexBuffer9* buffer;
    UINT offset;
    UINT stride;
};

struct D3D9NullCall
{
    explicit D3D9NullCall(D3D9_NULL_CALL k) : kind(k) {}

    D3D9_NULL_CALL kind;
    HRESULT result = D3D_OK;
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
    std::string name; // an effect uniform's
    // A draw or clear made while no scene was open.
    bool outsideScene = false;

    DWORD type = 0;  // texture-stage or sampler state type, transform state, filter
    DWORD index = 0; // light, render target, stream, first register, level
    UINT count = 0;  // constant registers (vectors for F and I, values for B)
    const void* object = nullptr;
    const void* source = nullptr;
    UINT offset = 0;
    float segments = 0.0f;
    D3DMATRIX matrix{};
    D3DLIGHT9 light{};
    D3DMATERIAL9 material{};
    D3DVIEWPORT9 viewport{};
    D3DPRESENT_PARAMETERS params{};
    std::vector<D3DRECT> rects;
    bool hasSourceRect = false;
    RECT sourceRect{};
    bool hasDestRect = false;
    RECT destRect{};
    HWND window = nullptr;     // the window a Present names in place of the device's
    std::vector<uint8_t> data; // constants, or the indices of an indexed draw from memory
    UINT startVertex = 0;
    int baseVertexIndex = 0;
    UINT minIndex = 0;
    UINT vertexCount = 0;
    UINT startIndex = 0;
    D3DFORMAT indexFormat = D3DFMT_UNKNOWN;
    // The bindings a stream draw found.
    std::vector<D3D9NullStream> streams;
    const IDirect3DIndexBuffer9* indices = nullptr;
    const IDirect3DVertexDeclaration9* declaration = nullptr;
    const IDirect3DVertexShader9* vertexShader = nullptr;
    const IDirect3DPixelShader9* pixelShader = nullptr;
    // A refused creation.
    D3DRESOURCETYPE resourceType = D3DRESOURCETYPE(0);
    UINT width = 0;
    UINT height = 0;
    UINT depth = 0;
    UINT levels = 0;
    DWORD usage = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DPOOL pool = D3DPOOL_DEFAULT;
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
// A copy of the log taken under the device's lock, for a test that reads it
// while another thread (a texture loader) may still call the device; empty
// for another device.
PLATFORMD3D9_API std::vector<D3D9NullCall> D3D9NullCopyLog(IDirect3DDevice9* device);
PLATFORMD3D9_API void D3D9NullClearLog(IDirect3DDevice9* device);
PLATFORMD3D9_API bool D3D9NullCreationOf(IDirect3DDevice9* device, D3D9NullCreation* out);
// Whether the null device has a scene open.
PLATFORMD3D9_API bool D3D9NullInScene(IDirect3DDevice9* device);
// Objects of the null back-end alive now (Direct3D objects, devices,
// resources, declarations, shaders, queries, swap chains), to see that
// nothing leaks.
PLATFORMD3D9_API int D3D9NullLiveObjects();

// Device loss on demand: TestCooperativeLevel answers the levels in turn
// (D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET, D3DERR_DRIVERINTERNALERROR or
// D3D_OK), the last one until a Reset succeeds; the first holds from now
// on. While lost, Present and Reset answer D3DERR_DEVICELOST; once not
// reset, Reset may succeed; after an internal error both answer it. False
// for another device.
PLATFORMD3D9_API bool D3D9NullSetCooperativeLevels(IDirect3DDevice9* device,
                                                   const std::vector<HRESULT>& levels);
// What a null query's GetData answers once: a result code and, with S_OK,
// the result bytes (shorter ones are padded with zeros).
struct D3D9NullQueryAnswer
{
    HRESULT result = D3D_OK;
    std::vector<uint8_t> data;
};
// The answers of the query's next GetData calls, in turn; past the last the
// query answers as before (done at once, nothing counted; D3DERR_DEVICELOST
// while the device is lost; S_FALSE between a begin and its end). Calls
// that GetData refuses for their arguments take no answer. False for
// another query.
PLATFORMD3D9_API bool D3D9NullSetQueryAnswers(IDirect3DQuery9* query,
                                              const std::vector<D3D9NullQueryAnswer>& answers);

// A copy of a null surface's bytes (top row first, pitch bytes a row),
// whether or not it can be locked; false for another surface or a locked
// one.
PLATFORMD3D9_API bool D3D9NullSurfaceBytes(IDirect3DSurface9* surface, std::vector<uint8_t>* bytes,
                                           UINT* pitch);
