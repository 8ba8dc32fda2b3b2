// The swap chain view: an additional Direct3D swap chain for another
// window, always windowed, with a depth buffer of its own. It is made again
// whole at every resize and after every device reset.
#include <algorithm>

#include "k3ddevice.h"
#include "k3drenderview.h"
#include "winwindow.h"

namespace k3d
{
_SwapChain::~_SwapChain()
{
    _SwapChain::FinalCleanup();
}

void _SwapChain::ReleaseSwapChain()
{
    if (m_pSwapChain)
        m_pSwapChain->Release();
    m_pSwapChain = nullptr;
}

bool _SwapChain::Ready() const
{
    return m_pSwapChain && m_pRenderTarget;
}

int _SwapChain::Create(const D3DPRESENT_PARAMETERS& pp, DWORD flags)
{
    return CreateWith(pp, pp.BackBufferWidth, pp.BackBufferHeight, flags);
}

int _SwapChain::Create(HWND window, DWORD width, DWORD height, D3DFORMAT backBufferFormat,
                       D3DFORMAT depthFormat, int depthEnable, DWORD flags)
{
    D3DPRESENT_PARAMETERS pp{};
    pp.hDeviceWindow = window;
    pp.BackBufferFormat = backBufferFormat;
    pp.AutoDepthStencilFormat = depthFormat;
    pp.EnableAutoDepthStencil = depthEnable;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    return CreateWith(pp, width, height, flags);
}

int _SwapChain::Resize(DWORD width, DWORD height, DWORD flags)
{
    _Device* device = GetDevice();
    if (!device)
        return 0;
    DeleteObjects();
    D3DPRESENT_PARAMETERS& pp = m_d3dpp;
    pp.FullScreen_RefreshRateInHz = 0;
    pp.Windowed = TRUE;
    if (pp.BackBufferCount == 0)
        pp.BackBufferCount = 1;
    if (width == 0 || height == 0)
    {
        // A minimised window has no client area: the chain keeps a pixel.
        RECT client{};
        GetClientRect(pp.hDeviceWindow, &client);
        width = DWORD(std::max<LONG>(client.right - client.left, 1));
        height = DWORD(std::max<LONG>(client.bottom - client.top, 1));
    }
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    IDirect3DDevice9* d3d = device->GetD3DDevice();
    if (pp.BackBufferFormat == D3DFMT_UNKNOWN)
    {
        D3DDISPLAYMODE mode{};
        pp.BackBufferFormat = d3d && SUCCEEDED(d3d->GetDisplayMode(0, &mode)) ? mode.Format : D3DFMT_R5G6B5;
    }
    if (pp.AutoDepthStencilFormat == D3DFMT_UNKNOWN)
        pp.AutoDepthStencilFormat = device->SelectDepthStencilFormat(pp.BackBufferFormat);
    OnCreate(pp, flags, true);
    if (!d3d || FAILED(d3d->CreateAdditionalSwapChain(&pp, &m_pSwapChain)) || !m_pSwapChain)
    {
        m_pSwapChain = nullptr;
        return 0;
    }
    // The depth buffer's own failure leaves the chain drawing without one.
    REF<_DepthStencilBuffer> depth(K3_NEW _DepthStencilBuffer(device));
    if (depth)
        depth->CreateDepthStencilSurface(width, height, pp.AutoDepthStencilFormat, pp.MultiSampleType,
                                         pp.MultiSampleQuality, FALSE);
    m_pDSBuffer = depth.get();
    IDirect3DSurface9* back = nullptr;
    if (FAILED(m_pSwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back)
    {
        m_pRenderTarget = nullptr;
        return 0;
    }
    REF<_DeviceSurface> colour(K3_NEW _DeviceSurface(device));
    if (colour)
        colour->CreateFromSurface(back);
    back->Release();
    m_pRenderTarget = colour.get();
    return m_pRenderTarget ? 1 : 0;
}

int _SwapChain::RestoreObjects()
{
    return Resize(m_Viewport.Width, m_Viewport.Height, K3D_VIEW_NOPIPE);
}

int _SwapChain::InvalidateObjects()
{
    m_pRenderTarget = nullptr;
    m_pDSBuffer = nullptr;
    ReleaseSwapChain();
    DropRemembered();
    return 1;
}

int _SwapChain::DeleteObjects()
{
    return _SwapChain::InvalidateObjects();
}

int _SwapChain::FinalCleanup()
{
    // The draw ends while the chain is there to end it on.
    EndPending();
    ReleaseSwapChain();
    return _RenderView::FinalCleanup();
}

int _SwapChain::BeginDraw()
{
    if (!Ready())
        return 0;
    return BeginOnTargets(true);
}

int _SwapChain::EndDraw()
{
    if (!m_bDrawing)
        return 0;
    // A chain lost meanwhile still gives the device its targets back.
    const bool ready = Ready();
    return EndOnTargets(false) && ready ? 1 : 0;
}

int _SwapChain::UpdateScene(HWND window, const RECT* source, const RECT* dest, const RGNDATA* dirty,
                            DWORD flags)
{
    if (!m_pSwapChain)
        return 0;
    // The device's query collector sees a chain's frames as it sees its own.
    _Device* device = GetDevice();
    if (device)
        device->GetPerfQueryMgr().PrePresent();
    const HRESULT hr = m_pSwapChain->Present(source, dest, window, dirty, flags);
    if (device)
    {
        device->GetPerfQueryMgr().CollectResults();
        device->GetPerfQueryMgr().PostPresent();
    }
    return SUCCEEDED(hr) ? 1 : 0;
}

REF<_SwapChain> _HlpCreateSwapChain(_Device* device)
{
    return REF<_SwapChain>(K3_NEW _SwapChain(device));
}
} // namespace k3d
