// The views that draw off screen: the render texture, whose image later
// draws sample, and the render surface, a render target made or wrapped.
// Both make their Direct3D resources through engine surfaces and textures,
// which make themselves again after a device reset.
#include <initializer_list>

#include "k3ddevice.h"
#include "k3drenderview.h"
#include "qfxtrace.h"

namespace k3d
{
namespace
{
// A depth buffer of the view's parameters, or null when it cannot be made.
REF<_Surface> MakeDepth(_Device* device, UINT width, UINT height, const D3DPRESENT_PARAMETERS& pp,
                        D3DMULTISAMPLE_TYPE multiSample, DWORD quality)
{
    REF<_DepthStencilBuffer> depth(K3_NEW _DepthStencilBuffer(device));
    if (!depth || FAILED(depth->CreateDepthStencilSurface(width, height, pp.AutoDepthStencilFormat,
                                                          multiSample, quality, FALSE)))
        return nullptr;
    return REF<_Surface>(depth.Detach());
}

// A render target of the view's parameters, or null.
REF<_Surface> MakeTarget(_Device* device, UINT width, UINT height, const D3DPRESENT_PARAMETERS& pp)
{
    REF<_RenderTarget> target(K3_NEW _RenderTarget(device));
    if (!target || FAILED(target->CreateRenderTarget(width, height, pp.BackBufferFormat, pp.MultiSampleType,
                                                     pp.MultiSampleQuality,
                                                     (pp.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0)))
        return nullptr;
    return REF<_Surface>(target.Detach());
}

// The parameters of a view made by size and formats.
D3DPRESENT_PARAMETERS OffscreenParameters(D3DFORMAT colorFormat, D3DFORMAT depthFormat, int depthEnable)
{
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferFormat = colorFormat;
    pp.AutoDepthStencilFormat = depthFormat;
    pp.EnableAutoDepthStencil = depthEnable;
    return pp;
}

// The restore of every member there is: 1 when each has what it needs.
int RestoreAll(std::initializer_list<ResChain*> members)
{
    int result = 1;
    for (ResChain* member : members)
        if (member && !member->RestoreObjects())
            result = 0;
    return result;
}

void InvalidateAll(std::initializer_list<ResChain*> members)
{
    for (ResChain* member : members)
        if (member)
            member->InvalidateObjects();
}

void DeleteAll(std::initializer_list<ResChain*> members)
{
    for (ResChain* member : members)
        if (member)
            member->DeleteObjects();
}

// Whether a view made off screen has what it draws into: its colour surface
// and, when it asked for one, its depth buffer. A failed Resize can leave
// either missing, and drawing then would bind a null target or the device's
// own depth buffer of another size.
bool HasTargets(const _Surface* colour, const _Surface* depth, const D3DPRESENT_PARAMETERS& pp)
{
    return colour && (depth || !pp.EnableAutoDepthStencil);
}
} // namespace

// ---- the render texture ----

_RenderTexture::~_RenderTexture()
{
    _RenderTexture::FinalCleanup();
}

int _RenderTexture::Create(const D3DPRESENT_PARAMETERS& pp, DWORD flags)
{
    return CreateWith(pp, pp.BackBufferWidth, pp.BackBufferHeight, flags);
}

int _RenderTexture::Create(DWORD width, DWORD height, D3DFORMAT colorFormat, D3DFORMAT depthFormat,
                           int depthEnable, DWORD flags)
{
    return CreateWith(OffscreenParameters(colorFormat, depthFormat, depthEnable), width, height, flags);
}

int _RenderTexture::Resize(DWORD width, DWORD height, DWORD flags)
{
    _Device* device = GetDevice();
    if (!device)
        return 0;
    DeleteObjects();
    m_pRenderTarget = nullptr;
    m_pDSBuffer = nullptr;
    m_pTexture = nullptr;

    REF<_Texture> texture(K3_NEW _Texture(device));
    if (!texture)
        return 0;
    texture->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, m_d3dpp.BackBufferFormat,
                           D3DPOOL_DEFAULT);
    if (!texture->GetD3DTexture())
        return 0;
    m_pTexture = texture;
    m_d3dpp.BackBufferWidth = width;
    m_d3dpp.BackBufferHeight = height;

    if (m_d3dpp.MultiSampleType == D3DMULTISAMPLE_NONE)
    {
        REF<_TextureSurface> level(K3_NEW _TextureSurface(device));
        if (!level)
            return 0;
        level->CreateFromTexture(m_pTexture, 0);
        m_pRenderTarget = level.get();
    }
    else
    {
        // Drawn multisampled into a surface of its own; EndDraw resolves it
        // into the texture.
        m_pRenderTarget = MakeTarget(device, width, height, m_d3dpp);
        if (!m_pRenderTarget)
            return 0;
    }

    if (m_d3dpp.EnableAutoDepthStencil)
    {
        m_pDSBuffer =
            MakeDepth(device, width, height, m_d3dpp, m_d3dpp.MultiSampleType, m_d3dpp.MultiSampleQuality);
        if (!m_pDSBuffer)
        {
            _qfxLevelTraceA(10, "_RenderTexture::Resize CreateDepthStencilSurface Error\n");
            return 0;
        }
    }
    OnCreate(m_d3dpp, flags, true);
    return 1;
}

int _RenderTexture::RestoreObjects()
{
    if (!m_pTexture)
        return 0;
    return RestoreAll({m_pTexture.get(), m_pRenderTarget.get(), m_pDSBuffer.get()});
}

int _RenderTexture::InvalidateObjects()
{
    InvalidateAll({m_pRenderTarget.get(), m_pDSBuffer.get(), m_pTexture.get()});
    DropRemembered();
    return 1;
}

int _RenderTexture::DeleteObjects()
{
    DeleteAll({m_pRenderTarget.get(), m_pDSBuffer.get(), m_pTexture.get()});
    DropRemembered();
    return 1;
}

int _RenderTexture::FinalCleanup()
{
    // The draw ends while the texture is there to end it on.
    EndPending();
    m_pTexture = nullptr;
    return _RenderView::FinalCleanup();
}

int _RenderTexture::BeginDraw()
{
    if (!m_pTexture || !HasTargets(m_pRenderTarget.get(), m_pDSBuffer.get(), m_d3dpp))
        return 0;
    return BeginOnTargets(false);
}

int _RenderTexture::EndDraw()
{
    if (!m_bDrawing)
        return 0;
    // A texture lost meanwhile still gives the device its targets back.
    const bool ready = m_pTexture != nullptr;
    _Device* device = GetDevice();
    if (!EndOnTargets(device && device->m_bViewportFirst == 1) || !ready)
        return 0;
    if (m_d3dpp.MultiSampleType != D3DMULTISAMPLE_NONE)
        Resolve();
    return 1;
}

void _RenderTexture::Resolve()
{
    IDirect3DDevice9* d3d = D3D();
    IDirect3DBaseTexture9* base = m_pTexture->HoldD3DTexture();
    if (!base)
        return;
    IDirect3DSurface9* level = nullptr;
    if (d3d && base->GetType() == D3DRTYPE_TEXTURE &&
        SUCCEEDED(static_cast<IDirect3DTexture9*>(base)->GetSurfaceLevel(0, &level)) && level)
    {
        if (IDirect3DSurface9* samples = m_pRenderTarget ? m_pRenderTarget->GetD3DSurface() : nullptr)
            d3d->StretchRect(samples, nullptr, level, nullptr, D3DTEXF_POINT);
        level->Release();
    }
    base->Release();
}

int _RenderTexture::UpdateScene(HWND, const RECT*, const RECT*, const RGNDATA*, DWORD)
{
    return 1;
}

REF<_RenderTexture> _HlpCreateRenderTexture(_Device* device)
{
    return REF<_RenderTexture>(K3_NEW _RenderTexture(device));
}

// ---- the render surface ----

_RenderSurface::~_RenderSurface()
{
    _RenderSurface::FinalCleanup();
}

int _RenderSurface::Create(const D3DPRESENT_PARAMETERS& pp, DWORD flags)
{
    return CreateWith(pp, pp.BackBufferWidth, pp.BackBufferHeight, flags);
}

int _RenderSurface::Create(DWORD width, DWORD height, D3DFORMAT colorFormat, D3DFORMAT depthFormat,
                           int depthEnable, DWORD flags)
{
    return CreateWith(OffscreenParameters(colorFormat, depthFormat, depthEnable), width, height, flags);
}

int _RenderSurface::Create(_Surface* surface, D3DFORMAT depthFormat, int depthEnable, DWORD flags)
{
    _Device* device = GetDevice();
    if (!device || !surface)
        return 0;
    const D3DSURFACE_DESC& desc = surface->GetDesc();
    m_d3dpp = OffscreenParameters(desc.Format, depthFormat, depthEnable);
    m_d3dpp.BackBufferWidth = desc.Width;
    m_d3dpp.BackBufferHeight = desc.Height;
    m_pRenderTarget = surface;
    m_pDSBuffer = nullptr;
    if (depthEnable)
    {
        m_pDSBuffer = MakeDepth(device, desc.Width, desc.Height, m_d3dpp, D3DMULTISAMPLE_NONE, 0);
        if (!m_pDSBuffer)
            return 0;
    }
    OnCreate(m_d3dpp, flags, true);
    return 1;
}

int _RenderSurface::Resize(DWORD width, DWORD height, DWORD flags)
{
    _Device* device = GetDevice();
    if (!device)
        return 0;
    DeleteObjects();
    m_pRenderTarget = nullptr;
    m_pDSBuffer = nullptr;
    m_d3dpp.BackBufferWidth = width;
    m_d3dpp.BackBufferHeight = height;
    m_pRenderTarget = MakeTarget(device, width, height, m_d3dpp);
    if (!m_pRenderTarget)
        return 0;
    if (m_d3dpp.EnableAutoDepthStencil)
    {
        m_pDSBuffer =
            MakeDepth(device, width, height, m_d3dpp, m_d3dpp.MultiSampleType, m_d3dpp.MultiSampleQuality);
        if (!m_pDSBuffer)
            return 0;
    }
    OnCreate(m_d3dpp, flags, true);
    return 1;
}

int _RenderSurface::RestoreObjects()
{
    if (!m_pRenderTarget)
        return 0;
    return RestoreAll({m_pRenderTarget.get(), m_pDSBuffer.get()});
}

int _RenderSurface::InvalidateObjects()
{
    InvalidateAll({m_pRenderTarget.get(), m_pDSBuffer.get()});
    DropRemembered();
    return 1;
}

int _RenderSurface::DeleteObjects()
{
    DeleteAll({m_pRenderTarget.get(), m_pDSBuffer.get()});
    DropRemembered();
    return 1;
}

int _RenderSurface::BeginDraw()
{
    if (!HasTargets(m_pRenderTarget.get(), m_pDSBuffer.get(), m_d3dpp))
        return 0;
    return BeginOnTargets(false);
}

int _RenderSurface::EndDraw()
{
    if (!m_bDrawing)
        return 0;
    const bool ready = m_pRenderTarget != nullptr;
    return EndOnTargets(false) && ready ? 1 : 0;
}

int _RenderSurface::UpdateScene(HWND, const RECT*, const RECT*, const RGNDATA*, DWORD)
{
    return 1;
}

REF<_RenderSurface> _HlpCreateRenderSurface(_Device* device)
{
    return REF<_RenderSurface>(K3_NEW _RenderSurface(device));
}
} // namespace k3d
