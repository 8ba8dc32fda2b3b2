#pragma once
// k3d::_Texture, the engine's texture resource. A file-based texture keeps
// the file's data (a memory resource) and its image information, and makes
// its Direct3D texture lazily on first use, so that its manager may drop
// the Direct3D texture under memory pressure or on device loss and make it
// again later. A created texture is an empty Direct3D texture of a given
// size and format (render targets, procedural content).
//
// Size accounting: the size is 1 (provisional) from the start of a restore,
// 1 + the bytes of every level once it succeeds; it stays 1 after a failed
// restore (so it is not retried until invalidated, deleted or evicted) and
// is 0 once the Direct3D texture is released.
//
// Threads: textures load on the render thread, the texture loader thread
// and the resource-restore worker. The texture lock (a spin lock) makes
// creation, release and information updates atomic; the Direct3D texture
// is made under it. The lock of the counting manager is taken first where
// the size changes with the data; the manager is never called while the
// texture lock is held.
#include <atomic>

#include "d3d9.h"
#include "d3dx9tex.h"
#include "k3dinterface.h"
#include "vres2memory.h"

// What a texture answers while its device has no Direct3D device yet.
#ifndef E_PENDING
#define E_PENDING static_cast<HRESULT>(0x8000000Au)
#endif

namespace k3d
{
inline constexpr uint64_t IID_Texture = qfxMakeId(0x867671D2, 0x43A76724);

class K3DCORE_API _Texture : public SharedRes
{
public:
    explicit _Texture(_Device* device, VIUnknown* outer = nullptr);
    // Releases the Direct3D texture and the source.
    ~_Texture() override;

    int QueryInterface(uint64_t iid, void** out) override;
    // Releases the Direct3D texture and the source, then leaves the chain
    // and the manager.
    int FinalCleanup() override;
    // The worker's restore: a file-based texture restores as on the render
    // thread; a created one only recomputes its size.
    int RestoreResourceThread() override;
    // The source's file name, "" for a texture without one.
    const char* GetName() override;
    // Makes the Direct3D texture: 1, or 0 with a level-1 trace.
    int RestoreResource() override;
    // Releases the Direct3D texture unless it is managed (D3DPOOL_MANAGED
    // survives a device loss); 1.
    int InvalidateResource() override;
    int DeleteResource() override;

    // Makes the texture file-based on the resource's data: reads the image
    // information (width, height and format not 0 override the file's; mip
    // levels 0 take every level), releases the Direct3D texture, and keeps
    // the resource. Creates nothing. S_FALSE, or S_OK when the data cannot
    // be mapped (the texture is left without information).
    HRESULT LoadTexture(VRes2Memory* res, UINT width, UINT height, UINT mipLevels, DWORD usage,
                        D3DFORMAT format, D3DPOOL pool);
    // The same on the named file; E_FAIL when it cannot be opened.
    HRESULT LoadTexture(const char* file, UINT width, UINT height, UINT mipLevels, DWORD usage,
                        D3DFORMAT format, D3DPOOL pool);
    // An empty Direct3D texture, the source dropped; E_PENDING without a
    // Direct3D device, else Direct3D's result. The size is not changed.
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    // D3DX's save of the Direct3D texture.
    HRESULT SaveToFile(const char* file, D3DXIMAGE_FILEFORMAT format);
    // With a Direct3D texture: size := 1 + the bytes of its levels.
    void UpdateResSize();

    // The Direct3D texture (2D, volume or cube by the resource type), null
    // until made. The pointer may be released by another thread's eviction:
    // a caller that uses it while others may load takes HoldD3DTexture.
    IDirect3DBaseTexture9* GetD3DTexture() const { return m_pD3DTexture.load(std::memory_order_acquire); }
    // The Direct3D texture with a reference for the caller, or null.
    IDirect3DBaseTexture9* HoldD3DTexture();
    // What RestoreResource makes: width, height, depth, mip levels, format,
    // resource type and the file's format.
    D3DXIMAGE_INFO GetImageInfo();
    DWORD GetUsage() const { return m_dwUsage; }
    D3DPOOL GetPool() const { return m_Pool; }
    // The file's data, null for a created texture.
    VRes2Memory* GetSource() const { return m_pSource.get(); }

private:
    // The texture lock: an interlocked exchange of 0 and 1.
    class Lock
    {
    public:
        explicit Lock(_Texture& texture);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        void Release();
        void Acquire();

    private:
        std::atomic<int32_t>& m_word;
        bool m_held = false;
    };

    // RestoreResource and RestoreResourceThread.
    int Restore(bool worker);
    // The file's Direct3D texture by the resource type; under the lock.
    HRESULT CreateFromSource(IDirect3DDevice9* device, const void* data);
    void ReleaseD3DTexture();
    // UpdateResSize under the lock.
    void CountLevels();

    D3DXIMAGE_INFO m_Info{};
    std::atomic<IDirect3DBaseTexture9*> m_pD3DTexture{nullptr};
    REF<VRes2Memory> m_pSource;
    DWORD m_dwUsage = 0;
    D3DPOOL m_Pool = D3DPOOL_DEFAULT;
    std::atomic<int32_t> m_nLock{0};
};

// A 2D texture from file data in memory. A DDS file of DXT1 to DXT5 blocks
// whose size, format and level count fit the request is copied block for
// block into the texture; anything else goes to D3DX with the same
// arguments. E_INVALIDARG for a null device, data, size or texture out;
// E_PENDING while the device has no Direct3D device.
K3DCORE_API HRESULT K3_CreateTextureFromFileInMemoryEx(_Device* device, const void* data, UINT size,
                                                       UINT width, UINT height, UINT mipLevels, DWORD usage,
                                                       D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                                       DWORD mipFilter, D3DCOLOR colorKey,
                                                       D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                                       IDirect3DTexture9** texture);
} // namespace k3d
