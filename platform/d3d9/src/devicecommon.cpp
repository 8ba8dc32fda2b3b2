// Rules every back-end's Direct3D object and device keep alike.
#include "devicecommon.h"

#include <algorithm>

namespace d3d9_impl
{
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
    const DWORD processing =
        behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                         D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one kind of vertex processing.
    if (processing == 0 || (processing & (processing - 1)) != 0)
        return D3DERR_INVALIDCALL;
    *resolved = params;
    *info = platform_d3d9::WindowInfo{};
    HWND window = resolved->hDeviceWindow ? resolved->hDeviceWindow : focusWindow;
    const bool known = window && platform_d3d9::QueryWindow(window, info);
    if (!known)
        *info = platform_d3d9::WindowInfo{};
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
