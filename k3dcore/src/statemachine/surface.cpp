// Surfaces that make their Direct3D surface again after a device reset.
#include "k3ddevice.h"
#include "k3dsurface.h"
#include "k3dtexture.h"

namespace k3d
{
// Puts Direct3D surfaces through one restore cycle: a Create call stores the description and makes
// the surface, InvalidateObjects lets it go, and RestoreObjects makes it again from what was
// stored. Render targets and depth-stencil buffers differ in their Recreate step. A texture level
// takes its surface from a _Texture instead, and passes restore and release on to that texture. A
// device surface wraps one that it is handed.
_Surface::_Surface(_Device* device, VIUnknown* outer) : ResChain(device, outer) {}

_Surface::~_Surface()
{
    ReleaseSurface();
}

// The derived classes test their own id and then pass on to the base, so a _RenderTarget answers
// IID_Surface as well.
int _Surface::QueryInterface(uint64_t iid, void** out)
{
    if (out && iid == IID_Surface)
        return AnswerSelf(out);
    return ResChain::QueryInterface(iid, out);
}

IDirect3DDevice9* _Surface::D3DDevice() const
{
    return GetDevice() ? GetDevice()->GetD3DDevice() : nullptr;
}

// The pointer is cleared because RestoreObjects takes null as the sign to make the surface again.
void _Surface::ReleaseSurface()
{
    if (m_pSurface)
        m_pSurface->Release();
    m_pSurface = nullptr;
}

// Leaves m_Desc.Usage alone, so callers that need one set it afterwards. The flag is lockable for
// a render target and discard for a depth-stencil buffer, and Recreate hands it to Direct3D.
void _Surface::Describe(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, D3DMULTISAMPLE_TYPE multiSample,
                        DWORD quality, DWORD flag)
{
    m_Desc.Format = format;
    m_Desc.Type = D3DRTYPE_SURFACE;
    m_Desc.Pool = pool;
    m_Desc.MultiSampleType = multiSample;
    m_Desc.MultiSampleQuality = quality;
    m_Desc.Width = width;
    m_Desc.Height = height;
    m_dwFlag = flag;
}

HRESULT _Surface::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool)
{
    // Stored before the attempt, so that after a failure RestoreObjects can try again with the
    // same description.
    Describe(width, height, format, pool, D3DMULTISAMPLE_NONE, 0, 0);
    ReleaseSurface();
    return Recreate();
}

// Needs m_pSurface to be released already: the new pointer is written over it.
HRESULT _Surface::Recreate()
{
    IDirect3DDevice9* device = D3DDevice();
    if (!device)
        return D3DERR_INVALIDCALL;
    return device->CreateOffscreenPlainSurface(m_Desc.Width, m_Desc.Height, m_Desc.Format, m_Desc.Pool,
                                               &m_pSurface, nullptr);
}

int _Surface::RestoreObjects()
{
    if (!m_pSurface && FAILED(Recreate()))
        m_pSurface = nullptr;
    return m_pSurface ? 1 : 0;
}

// Direct3D 9 refuses a device reset while default-pool surfaces exist, so the surface goes; the
// description stays for RestoreObjects.
int _Surface::InvalidateObjects()
{
    ReleaseSurface();
    return 1;
}

int _Surface::DeleteObjects()
{
    ReleaseSurface();
    return 1;
}

int _Surface::FinalCleanup()
{
    ResChain::FinalCleanup();
    ReleaseSurface();
    return 1;
}

// ---- render targets ----

int _RenderTarget::QueryInterface(uint64_t iid, void** out)
{
    if (out && iid == IID_RenderTarget)
        return AnswerSelf(out);
    return _Surface::QueryInterface(iid, out);
}

HRESULT _RenderTarget::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                          D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable)
{
    Describe(width, height, format, D3DPOOL_DEFAULT, multiSample, quality, lockable ? 1 : 0);
    m_Desc.Usage = D3DUSAGE_RENDERTARGET;
    ReleaseSurface();
    return Recreate();
}

HRESULT _RenderTarget::Recreate()
{
    IDirect3DDevice9* device = D3DDevice();
    if (!device)
        return D3DERR_INVALIDCALL;
    return device->CreateRenderTarget(m_Desc.Width, m_Desc.Height, m_Desc.Format, m_Desc.MultiSampleType,
                                      m_Desc.MultiSampleQuality, m_dwFlag, &m_pSurface, nullptr);
}

// ---- depth-stencil buffers ----

int _DepthStencilBuffer::QueryInterface(uint64_t iid, void** out)
{
    if (out && iid == IID_DepthStencilBuffer)
        return AnswerSelf(out);
    return _Surface::QueryInterface(iid, out);
}

HRESULT _DepthStencilBuffer::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                       D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard)
{
    Describe(width, height, format, D3DPOOL_DEFAULT, multiSample, quality, discard ? 1 : 0);
    m_Desc.Usage = D3DUSAGE_DEPTHSTENCIL;
    ReleaseSurface();
    return Recreate();
}

HRESULT _DepthStencilBuffer::Recreate()
{
    IDirect3DDevice9* device = D3DDevice();
    if (!device)
        return D3DERR_INVALIDCALL;
    return device->CreateDepthStencilSurface(m_Desc.Width, m_Desc.Height, m_Desc.Format,
                                             m_Desc.MultiSampleType, m_Desc.MultiSampleQuality, m_dwFlag,
                                             &m_pSurface, nullptr);
}

// ---- texture levels ----

_TextureSurface::~_TextureSurface()
{
    ReleaseSurface();
    // FinalCleanup clears m_pTexture, so after it the texture is not cleaned up a second time
    // here.
    if (m_pTexture)
        m_pTexture->FinalCleanup();
    m_pTexture = nullptr;
}

int _TextureSurface::QueryInterface(uint64_t iid, void** out)
{
    if (out && iid == IID_TextureSurface)
        return AnswerSelf(out);
    return _Surface::QueryInterface(iid, out);
}

HRESULT _TextureSurface::TakeLevel()
{
    // Comes with its own reference, so another thread releasing the texture cannot free it before
    // the level is taken; the Release below gives it back.
    IDirect3DBaseTexture9* base = m_pTexture->HoldD3DTexture();
    if (!base)
        return D3DERR_INVALIDCALL;
    HRESULT hr = D3DERR_INVALIDCALL;
    if (base->GetType() == D3DRTYPE_TEXTURE)
    {
        hr = static_cast<IDirect3DTexture9*>(base)->GetSurfaceLevel(m_nLevel, &m_pSurface);
        if (SUCCEEDED(hr) && m_pSurface)
            m_pSurface->GetDesc(&m_Desc);
    }
    base->Release();
    return hr;
}

// A null texture just detaches the surface and returns 1, which is a success code.
HRESULT _TextureSurface::CreateFromTexture(_Texture* texture, UINT level)
{
    ReleaseSurface();
    m_pTexture = texture;
    m_nLevel = level;
    // A texture not made yet (or not 2D) has no level to take; a later
    // RestoreObjects makes the texture first.
    return m_pTexture ? TakeLevel() : 1;
}

int _TextureSurface::RestoreObjects()
{
    if (!m_pTexture || m_pSurface)
        return 1;
    // The result needs no check: TakeLevel fails if there is still no Direct3D texture.
    m_pTexture->RestoreObjects();
    return SUCCEEDED(TakeLevel()) ? 1 : 0;
}

int _TextureSurface::InvalidateObjects()
{
    // The level goes before its texture, since a level's surface keeps the Direct3D texture alive.
    ReleaseSurface();
    if (m_pTexture)
        m_pTexture->InvalidateObjects();
    return 1;
}

int _TextureSurface::DeleteObjects()
{
    ReleaseSurface();
    if (m_pTexture)
        m_pTexture->DeleteObjects();
    return 1;
}

int _TextureSurface::FinalCleanup()
{
    ResChain::FinalCleanup();
    ReleaseSurface();
    if (m_pTexture)
        m_pTexture->FinalCleanup();
    m_pTexture = nullptr;
    return 1;
}

// ---- surfaces Direct3D owns ----

int _DeviceSurface::QueryInterface(uint64_t iid, void** out)
{
    if (out && iid == IID_DeviceSurface)
        return AnswerSelf(out);
    return _Surface::QueryInterface(iid, out);
}

HRESULT _DeviceSurface::CreateFromSurface(IDirect3DSurface9* surface)
{
    if (surface)
        surface->GetDesc(&m_Desc);
    if (surface != m_pSurface)
    {
        // The new reference is taken before the old surface goes, because that release could free
        // the object behind both, as with two levels of one texture.
        if (surface)
            surface->AddRef();
        ReleaseSurface();
        m_pSurface = surface;
    }
    m_dwFlag = 1;
    return 0;
}
} // namespace k3d
