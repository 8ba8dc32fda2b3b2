#pragma once
// What the device needs of a texture to bind it: its Direct3D texture,
// created on first use by RestoreObjects (or by the resource-restore worker
// through RestoreObjectsThread), and its accounted size, 0 until a load
// started. The engine's texture resource derives from it; a texture loader
// takes the textures the device meets unloaded while background loading is
// on.
#include "d3d9.h"
#include "k3dinterface.h"

namespace k3d
{
class K3DCORE_API _Texture : public ResChain
{
public:
    using ResChain::ResChain;

    // Null until created.
    IDirect3DBaseTexture9* GetD3DTexture() const { return m_pD3DTexture; }
    // 0 while the texture was never loaded.
    DWORD GetResSize() const { return m_dwResSize; }

protected:
    IDirect3DBaseTexture9* m_pD3DTexture = nullptr;
    DWORD m_dwResSize = 0;
};

// Where the device queues textures to load off the render thread.
class K3DCORE_API _TextureLoadPool
{
public:
    // 0 for a null texture; 1 otherwise (queued with a reference of its
    // own).
    virtual int PushLoadPool(_Texture* texture) = 0;

protected:
    ~_TextureLoadPool() = default;
};
} // namespace k3d
