// Rules every back-end's Direct3D object and device keep alike.
#include "devicecommon.h"

#include <algorithm>
#include <cstring>

namespace d3d9_impl
{
// Holds the argument checks, default filling and reference counting that devices share, whichever
// back-end made them. ResolvePresentation checks the processing flags and passes on to
// ResolveBackBuffer, which asks the window layer for whatever size the caller left open.
// DeviceCore keeps the bound textures and two counts: all public references together hold one
// inner reference, and the device is deleted when the inner count reaches zero. The last public
// Release therefore unbinds the textures before it gives up that inner reference.
void CommonCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps)
{
    // Clears every field not set below, so a back-end must add its own capabilities after this
    // call, not before it.
    std::memset(caps, 0, sizeof *caps);
    caps->DeviceType = type;
    caps->AdapterOrdinal = adapter;
    caps->MaxTextureWidth = kMaxTextureSize;
    caps->MaxTextureHeight = kMaxTextureSize;
    caps->MaxSimultaneousTextures = 8;
    caps->MaxPrimitiveCount = 0xFFFFF;
    caps->MaxVertexIndex = 0xFFFFFF;
    caps->MaxStreams = 16;
    caps->VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps->PixelShaderVersion = D3DPS_VERSION(3, 0);
    caps->MaxVertexShaderConst = 256;
}

HRESULT CheckTexture(UINT width, UINT height, D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* sharedHandle)
{
    // A refused call returns before the caller's pointer is written; it is set to null only once
    // the arguments pass.
    if (!texture || sharedHandle || width == 0 || height == 0 || width > kMaxTextureSize ||
        height > kMaxTextureSize || pool > D3DPOOL_SCRATCH)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    return D3D_OK;
}

UINT MipLevels(UINT width, UINT height, UINT levels, UINT depth)
{
    UINT full = 1;
    // Counts halvings until every side is 1. 256 x 64 takes eight steps to 1 x 1, so full is 9;
    // asking for 10 levels then gives 0.
    for (UINT w = width, h = height, d = depth; w > 1 || h > 1 || d > 1;
         w = std::max(1u, w / 2), h = std::max(1u, h / 2), d = std::max(1u, d / 2))
        ++full;
    if (levels > full)
        return 0;
    return levels == 0 ? full : levels;
}

HRESULT DeviceCore::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // IUnknown is answered through the same base each time, so callers comparing pointers for
    // identity see one object.
    if (riid == IID_IUnknown)
        *ppv = static_cast<IDirect3DDevice9*>(this);
    else if (riid == IID_ID3D9EffectDevice)
        *ppv = static_cast<ID3D9EffectDevice*>(this);
    else
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG DeviceCore::AddRef()
{
    // A texture handing out its device brings a released device back.
    if (m_refs++ == 0)
        AddInner();
    return m_refs;
}

ULONG DeviceCore::Release()
{
    ULONG left = --m_refs;
    if (left == 0)
    {
        // The order matters: bound textures may drop their inner references here, and the one
        // still held for the callers keeps the device alive meanwhile. DropInner may delete the
        // device, so the result comes from a local and no member is touched afterwards.
        ReleaseBindings();
        DropInner();
    }
    return left;
}

void DeviceCore::ReleaseBindings()
{
    for (DWORD i = 0; i < kStages; ++i)
        SetTextureQuiet(i, nullptr);
}

HRESULT DeviceCore::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture)
{
    if (stage >= kStages || !texture)
        return D3DERR_INVALIDCALL;
    *texture = m_textures[stage];
    // The caller owns this reference and must release it. An empty stage gives null and still
    // succeeds.
    if (*texture)
        (*texture)->AddRef();
    return D3D_OK;
}

HRESULT DeviceCore::GetFVF(DWORD* fvf)
{
    if (!fvf)
        return D3DERR_INVALIDCALL;
    *fvf = m_fvf;
    return D3D_OK;
}

HRESULT DeviceCore::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value)
{
    if (state >= D3DRS_MAX || !value)
        return D3DERR_INVALIDCALL;
    *value = m_states[state];
    return D3D_OK;
}

void DeviceCore::SetTextureQuiet(DWORD stage, IDirect3DBaseTexture9* texture)
{
    // Taking the new reference before dropping the old one keeps a texture alive when it is bound
    // again to a stage that holds its last reference. The stage is not checked here, so callers
    // must keep it below kStages.
    if (texture)
        texture->AddRef();
    if (m_textures[stage])
        m_textures[stage]->Release();
    m_textures[stage] = texture;
}

bool VertexCount(D3DPRIMITIVETYPE type, UINT count, UINT* vertices)
{
    switch (type)
    {
    case D3DPT_POINTLIST:
        *vertices = count;
        return true;
    case D3DPT_LINELIST:
        *vertices = count * 2;
        return true;
    case D3DPT_LINESTRIP:
        *vertices = count ? count + 1 : 0;
        return true;
    case D3DPT_TRIANGLELIST:
        *vertices = count * 3;
        return true;
    // The first triangle reads three vertices and each further one adds one: 5 triangles read 7.
    // No triangles read 0, not 2.
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
        *vertices = count ? count + 2 : 0;
        return true;
    }
    return false;
}

HRESULT ResolvePresentation(HWND focusWindow, DWORD behaviorFlags, const D3DPRESENT_PARAMETERS& params,
                            D3DPRESENT_PARAMETERS* resolved, platform_d3d9::WindowInfo* info)
{
    // The three flags are single bits, and x & (x - 1) clears the lowest one set. Software with
    // hardware is 0x60, and 0x60 & 0x5F leaves 0x40, so the pair is refused.
    const DWORD processing =
        behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                         D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one kind of vertex processing.
    if (processing == 0 || (processing & (processing - 1)) != 0)
        return D3DERR_INVALIDCALL;
    return ResolveBackBuffer(params.hDeviceWindow ? params.hDeviceWindow : focusWindow, params, resolved,
                             info);
}

HRESULT ResolveBackBuffer(HWND window, const D3DPRESENT_PARAMETERS& params, D3DPRESENT_PARAMETERS* resolved,
                          platform_d3d9::WindowInfo* info)
{
    *resolved = params;
    *info = platform_d3d9::WindowInfo{};
    const bool known = window && platform_d3d9::QueryWindow(window, info);
    if (!known)
        *info = platform_d3d9::WindowInfo{};
    // Only a side that is 0 is filled in: 640 x 0 in a window with an 800 x 600 client area
    // becomes 640 x 600. Full screen, or a window the query does not know, needs both sides given.
    if (resolved->BackBufferWidth == 0 || resolved->BackBufferHeight == 0)
    {
        if (!resolved->Windowed || !known)
            return D3DERR_INVALIDCALL;
        // A minimised window has no client area; the buffer keeps a pixel.
        if (resolved->BackBufferWidth == 0)
            resolved->BackBufferWidth = UINT(std::max(1, info->clientWidth));
        if (resolved->BackBufferHeight == 0)
            resolved->BackBufferHeight = UINT(std::max(1, info->clientHeight));
    }
    if (resolved->BackBufferFormat == D3DFMT_UNKNOWN)
    {
        if (!resolved->Windowed)
            return D3DERR_INVALIDCALL;
        resolved->BackBufferFormat = D3DFMT_X8R8G8B8;
    }
    if (resolved->BackBufferCount == 0)
        resolved->BackBufferCount = 1;
    return D3D_OK;
}
} // namespace d3d9_impl
