#pragma once
// k3d::_Surface and its kinds: counted wrappers of Direct3D surfaces that
// survive a device reset. Each is a member of its device's resource chain:
// the Direct3D surface goes before a reset (InvalidateObjects) and is made
// again from the kept description afterwards (RestoreObjects).
//
// Kinds: off-screen plain surfaces (_Surface itself), render targets,
// depth-stencil buffers, one mip level of an engine texture
// (_TextureSurface), and surfaces owned by Direct3D such as the back buffer
// (_DeviceSurface), which cannot make themselves again: the state machine
// wraps the new ones after every reset.
#include "d3d9.h"
#include "k3dinterface.h"

namespace k3d
{
class K3DCORE_API _Surface : public ResChain
{
public:
    explicit _Surface(_Device* device, VIUnknown* outer = nullptr);
    ~_Surface() override;

    int QueryInterface(uint64_t iid, void** out) override;
    // Describes the surface and creates it; the Direct3D result.
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool);
    // Without a Direct3D surface, makes it again from the description: 1
    // when a surface exists afterwards, 0 otherwise.
    int RestoreObjects() override;
    int InvalidateObjects() override;
    int DeleteObjects() override;
    int FinalCleanup() override;

    IDirect3DSurface9* GetD3DSurface() const { return m_pSurface; }
    const D3DSURFACE_DESC& GetDesc() const { return m_Desc; }
    DWORD GetFlag() const { return m_dwFlag; }

protected:
    // What RestoreObjects calls to make the surface again.
    virtual HRESULT Recreate();
    void ReleaseSurface();
    // The Direct3D device of the owning device; null while unlinked.
    IDirect3DDevice9* D3DDevice() const;
    void Describe(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, D3DMULTISAMPLE_TYPE multiSample,
                  DWORD quality, DWORD flag);

    IDirect3DSurface9* m_pSurface = nullptr;
    D3DSURFACE_DESC m_Desc{};
    // Lockable (render target), discard (depth-stencil) or wraps a
    // Direct3D surface (device surface); 0 for plain surfaces.
    DWORD m_dwFlag = 0;
};

class K3DCORE_API _RenderTarget : public _Surface
{
public:
    using _Surface::_Surface;
    int QueryInterface(uint64_t iid, void** out) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                               DWORD quality, BOOL lockable);

protected:
    HRESULT Recreate() override;
};

class K3DCORE_API _DepthStencilBuffer : public _Surface
{
public:
    using _Surface::_Surface;
    int QueryInterface(uint64_t iid, void** out) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      DWORD quality, BOOL discard);

protected:
    HRESULT Recreate() override;
};

class _Texture;

// One mip level of an engine texture. It holds the texture and follows its
// life: the texture is invalidated, deleted and cleaned up with the surface,
// and restored before the level is taken again.
class K3DCORE_API _TextureSurface : public _Surface
{
public:
    using _Surface::_Surface;
    // The texture's FinalCleanup, then its release.
    ~_TextureSurface() override;
    int QueryInterface(uint64_t iid, void** out) override;
    // Holds the texture (the previous one released) and the level, and
    // takes that level's surface and description. 1 without a texture;
    // D3DERR_INVALIDCALL when the texture has no 2D Direct3D texture;
    // otherwise GetSurfaceLevel's result.
    HRESULT CreateFromTexture(_Texture* texture, UINT level);
    // With a texture and no surface: the texture's RestoreObjects, then the
    // level again. 1 on success or when nothing is to do.
    int RestoreObjects() override;
    int InvalidateObjects() override;
    int DeleteObjects() override;
    int FinalCleanup() override;

    _Texture* GetTexture() const { return m_pTexture.get(); }
    UINT GetLevel() const { return m_nLevel; }

private:
    HRESULT TakeLevel();
    REF<_Texture> m_pTexture;
    UINT m_nLevel = 0;
};

class K3DCORE_API _DeviceSurface : public _Surface
{
public:
    using _Surface::_Surface;
    int QueryInterface(uint64_t iid, void** out) override;
    // Holds the surface (its own reference) and reads its description. 0.
    HRESULT CreateFromSurface(IDirect3DSurface9* surface);
    // 0: a surface Direct3D owns cannot be made again here.
    int RestoreObjects() override { return 0; }
};
} // namespace k3d
