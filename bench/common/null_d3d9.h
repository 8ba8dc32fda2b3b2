#pragma once
// A null Direct3D 9 device with a windowed back buffer of the given size on
// a window only the window query knows: for benchmarks that time what is
// sent to the device, not what it draws. Null when it cannot be made.
#include "d3d9layer.h"

namespace benchd3d9
{
inline IDirect3DDevice9* NullDevice(HWND window, UINT width, UINT height)
{
    D3D9SetBackend(D3D9_BACKEND_NULL);
    platform_d3d9::SetWindowQuery(platform_d3d9::OneWindowQuery(window, width, height));
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = 1;
    pp.hDeviceWindow = window;
    IDirect3DDevice9* device = nullptr;
    if (d3d)
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device);
    if (d3d)
        d3d->Release();
    return device;
}
} // namespace benchd3d9
