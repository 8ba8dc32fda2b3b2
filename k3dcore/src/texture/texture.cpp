// The texture resource: file-based textures made lazily from their data,
// created textures, their size accounting and their release.
#include <algorithm>
#include <thread>

#include "file_2_memory.h"
#include "k3ddevice.h"
#include "k3dresmgr.h"
#include "k3dtexture.h"
#include "qfxtrace.h"

namespace k3d
{
namespace
{
constexpr DWORD kColourKey = 0x00FF00FF;
} // namespace

// ---- the texture lock ----

_Texture::Lock::Lock(_Texture& texture) : m_word(texture.m_nLock)
{
    Acquire();
}

_Texture::Lock::~Lock()
{
    if (m_held)
        Release();
}

void _Texture::Lock::Acquire()
{
    // Another thread may hold it for a whole texture creation: after a few
    // tries the wait gives the processor away.
    for (int tries = 0;; ++tries)
    {
        int32_t expected = 0;
        if (m_word.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            break;
        if (tries > 64)
            std::this_thread::yield();
    }
    m_held = true;
}

void _Texture::Lock::Release()
{
    m_word.store(0, std::memory_order_release);
    m_held = false;
}

// ---- life ----

_Texture::_Texture(_Device* device, VIUnknown* outer) : SharedRes(device, outer) {}

_Texture::~_Texture()
{
    ReleaseD3DTexture();
    m_pSource = nullptr;
}

int _Texture::QueryInterface(uint64_t iid, void** out)
{
    if (out && (iid == 0 || iid == IID_Texture))
        return AnswerSelf(out);
    return SharedRes::QueryInterface(iid, out);
}

void _Texture::ReleaseD3DTexture()
{
    if (IDirect3DBaseTexture9* t = m_pD3DTexture.exchange(nullptr, std::memory_order_acq_rel))
        t->Release();
}

const char* _Texture::GetName()
{
    Lock lock(*this);
    const char* name = m_pSource ? m_pSource->Name() : nullptr;
    return name ? name : "";
}

IDirect3DBaseTexture9* _Texture::HoldD3DTexture()
{
    Lock lock(*this);
    IDirect3DBaseTexture9* t = GetD3DTexture();
    if (t)
        t->AddRef();
    return t;
}

D3DXIMAGE_INFO _Texture::GetImageInfo()
{
    Lock lock(*this);
    return m_Info;
}

// ---- loading ----

HRESULT _Texture::LoadTexture(VRes2Memory* res, UINT width, UINT height, UINT mipLevels, DWORD usage,
                              D3DFORMAT format, D3DPOOL pool)
{
    auto count = LockCount();
    Lock lock(*this);
    // The Direct3D texture goes, and with it its size: a texture left
    // counted without one would never be made again.
    ReleaseD3DTexture();
    SetResSize(0);
    if (res != m_pSource.get())
        m_pSource = res;
    if (m_pSource)
    {
        const void* data = m_pSource->Ptr();
        if (!data)
            return S_OK;
        // Data that is no image leaves no stale information: the restore
        // refuses it.
        m_Info = D3DXIMAGE_INFO{};
        D3DXGetImageInfoFromFileInMemory(data, m_pSource->Length(), &m_Info);
        m_Info.MipLevels = mipLevels;
        m_Info.Depth = 0;
        m_pSource->Free();
        if (width)
            m_Info.Width = width;
        if (height)
            m_Info.Height = height;
        if (format)
            m_Info.Format = format;
    }
    else
    {
        m_Info.Width = width;
        m_Info.Height = height;
        m_Info.MipLevels = mipLevels;
        m_Info.Format = format;
    }
    m_dwUsage = usage;
    m_Pool = pool;
    return S_FALSE;
}

HRESULT _Texture::LoadTexture(const char* file, UINT width, UINT height, UINT mipLevels, DWORD usage,
                              D3DFORMAT format, D3DPOOL pool)
{
    REF<VFile2Memory> memory(new VFile2Memory());
    if (!file || !memory->Create(file, 0))
        return E_FAIL;
    return LoadTexture(memory.get(), width, height, mipLevels, usage, format, pool);
}

HRESULT _Texture::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool)
{
    Lock lock(*this);
    m_pSource = nullptr;
    ReleaseD3DTexture();
    IDirect3DDevice9* d3d = GetDevice() ? GetDevice()->GetD3DDevice() : nullptr;
    if (!d3d)
        return E_PENDING;
    IDirect3DTexture9* made = nullptr;
    const HRESULT hr = d3d->CreateTexture(width, height, levels, usage, format, pool, &made, nullptr);
    m_dwUsage = usage;
    m_Pool = pool;
    m_Info = {width,  height,           _Enumerate::FormatBits(format), levels,
              format, D3DRTYPE_TEXTURE, D3DXIMAGE_FILEFORMAT(0)};
    if (SUCCEEDED(hr))
        m_pD3DTexture.store(made, std::memory_order_release);
    else if (made)
        made->Release();
    return hr;
}

HRESULT _Texture::SaveToFile(const char* file, D3DXIMAGE_FILEFORMAT format)
{
    Lock lock(*this);
    return D3DXSaveTextureToFileA(file, format, GetD3DTexture(), nullptr);
}

// ---- the size ----

// 1 + the bytes of every level: level 0's bits per pixel x width x height
// / 8, each further level a quarter of the one before (an eighth for a
// volume, whose depth halves too); a cube counts its six faces.
void _Texture::CountLevels()
{
    IDirect3DBaseTexture9* t = GetD3DTexture();
    if (!t)
        return;
    uint64_t bytes = 0;
    uint64_t shrink = 4;
    switch (t->GetType())
    {
    case D3DRTYPE_TEXTURE:
    {
        D3DSURFACE_DESC d{};
        static_cast<IDirect3DTexture9*>(t)->GetLevelDesc(0, &d);
        bytes = uint64_t(_Enumerate::FormatBits(d.Format)) * d.Width * d.Height / 8;
        break;
    }
    case D3DRTYPE_CUBETEXTURE:
    {
        D3DSURFACE_DESC d{};
        static_cast<IDirect3DCubeTexture9*>(t)->GetLevelDesc(0, &d);
        bytes = uint64_t(_Enumerate::FormatBits(d.Format)) * d.Width * d.Height / 8 * 6;
        break;
    }
    case D3DRTYPE_VOLUMETEXTURE:
    {
        D3DVOLUME_DESC d{};
        static_cast<IDirect3DVolumeTexture9*>(t)->GetLevelDesc(0, &d);
        bytes = uint64_t(_Enumerate::FormatBits(d.Format)) * d.Width * d.Height * d.Depth / 8;
        shrink = 8;
        break;
    }
    default:
        break;
    }
    uint64_t total = 1;
    for (DWORD level = 0, n = t->GetLevelCount(); level < n; ++level, bytes /= shrink)
        total += bytes;
    SetResSize(int32_t(std::min<uint64_t>(total, 0x7FFFFFFF)));
}

void _Texture::UpdateResSize()
{
    auto count = LockCount();
    Lock lock(*this);
    CountLevels();
}

// ---- restoring ----

HRESULT _Texture::CreateFromSource(IDirect3DDevice9* device, const void* data)
{
    _Profile* profile = GetDevice() ? GetDevice()->GetProfile() : nullptr;
    const DWORD filter = profile ? profile->m_dwTexFilter : D3DX_DEFAULT;
    const DWORD mipFilter = profile ? profile->m_dwMipFilter : D3DX_DEFAULT;
    const UINT length = m_pSource->Length();
    switch (m_Info.ResourceType)
    {
    case D3DRTYPE_TEXTURE:
    {
        IDirect3DTexture9* t = nullptr;
        const HRESULT hr = K3_CreateTextureFromFileInMemoryEx(
            GetDevice(), data, length, m_Info.Width, m_Info.Height, m_Info.MipLevels, m_dwUsage,
            m_Info.Format, m_Pool, filter, mipFilter, kColourKey, nullptr, nullptr, &t);
        if (SUCCEEDED(hr))
            m_pD3DTexture.store(t, std::memory_order_release);
        return hr;
    }
    case D3DRTYPE_VOLUMETEXTURE:
    {
        IDirect3DVolumeTexture9* t = nullptr;
        const HRESULT hr = D3DXCreateVolumeTextureFromFileInMemoryEx(
            device, data, length, m_Info.Width, m_Info.Height, m_Info.Depth, m_Info.MipLevels, m_dwUsage,
            m_Info.Format, m_Pool, filter, mipFilter, kColourKey, nullptr, nullptr, &t);
        if (SUCCEEDED(hr))
            m_pD3DTexture.store(t, std::memory_order_release);
        return hr;
    }
    case D3DRTYPE_CUBETEXTURE:
    {
        IDirect3DCubeTexture9* t = nullptr;
        const HRESULT hr = D3DXCreateCubeTextureFromFileInMemoryEx(
            device, data, length, m_Info.Width, m_Info.MipLevels, m_dwUsage, m_Info.Format, m_Pool, filter,
            mipFilter, kColourKey, nullptr, nullptr, &t);
        if (SUCCEEDED(hr))
            m_pD3DTexture.store(t, std::memory_order_release);
        return hr;
    }
    default:
        _qfxLevelTraceA(1, "文件%s不是被支持的纹理格式，加载失败\n", m_pSource->Name());
        return E_FAIL;
    }
}

int _Texture::RestoreResource()
{
    return Restore(false);
}

int _Texture::RestoreResourceThread()
{
    return Restore(true);
}

// The texture lock is held while the Direct3D texture is made, and let go
// for the eviction pass that out of video memory runs in the manager
// (which may evict this texture too).
int _Texture::Restore(bool worker)
{
    {
        auto count = LockCount();
        Lock lock(*this);
        if (worker && !m_pSource)
        {
            // The worker makes no created texture: that takes the device's
            // own thread.
            if (GetD3DTexture())
                CountLevels();
            else
                SetResSize(1);
            return 1;
        }
        if (GetD3DTexture())
            return 1;
        SetResSize(1);
    }

    _ResMgr* mgr = get_Mgr();
    IDirect3DDevice9* d3d = GetDevice() ? GetDevice()->GetD3DDevice() : nullptr;
    Lock lock(*this);
    HRESULT hr = S_OK;
    bool outOfMemory = false;
    // Loaded again while the lock was let go for the pass: what this call
    // holds is the old file's (or the old description), and the next
    // restore makes the texture of the new one.
    bool reloaded = false;
    if (GetD3DTexture())
    {
        // Made by another thread meanwhile.
    }
    else if (REF<VRes2Memory> source = m_pSource)
    {
        const void* data = source->Ptr();
        if (!data)
        {
            _qfxLevelTraceA(1, "加载纹理文件%s失败\n", source->Name());
            return 0;
        }
        hr = d3d ? CreateFromSource(d3d, data) : E_PENDING;
        if (hr == D3DERR_OUTOFVIDEOMEMORY && mgr)
        {
            outOfMemory = true;
            lock.Release();
            mgr->CheckResource(mgr->FreeTextureMemoryLimit());
            lock.Acquire();
            reloaded = m_pSource.get() != source.get();
            hr = GetD3DTexture() ? S_OK : reloaded ? E_FAIL : CreateFromSource(d3d, data);
        }
        source->Free();
        if (FAILED(hr) && !reloaded)
            _qfxLevelTraceA(1, "Texture(%s) Load Failed\n", source->Name());
    }
    else
    {
        IDirect3DTexture9* made = nullptr;
        hr = d3d ? d3d->CreateTexture(m_Info.Width, m_Info.Height, m_Info.MipLevels, m_dwUsage, m_Info.Format,
                                      m_Pool, &made, nullptr)
                 : E_PENDING;
        if (hr == D3DERR_OUTOFVIDEOMEMORY)
        {
            outOfMemory = true;
            if (mgr)
            {
                lock.Release();
                mgr->CheckResource(mgr->FreeTextureMemoryLimit());
                lock.Acquire();
                reloaded = m_pSource != nullptr;
                if (GetD3DTexture())
                    hr = S_OK;
                else if (reloaded)
                    hr = E_FAIL;
                else
                    hr = d3d->CreateTexture(m_Info.Width, m_Info.Height, m_Info.MipLevels, m_dwUsage,
                                            m_Info.Format, m_Pool, &made, nullptr);
            }
            if (FAILED(hr) && !reloaded)
                _qfxLevelTraceA(10, "Texture restore 失败，因为显卡空间不足.w=%d,h=%d\n", int(m_Info.Width),
                                int(m_Info.Height));
        }
        if (SUCCEEDED(hr) && made)
            m_pD3DTexture.store(made, std::memory_order_release);
        else if (made)
            made->Release();
    }
    lock.Release();

    // The provisional size is counted already; a first try that was not out
    // of memory holds the manager to its limits.
    if (!outOfMemory && mgr)
        mgr->EnforceVideoLimits();
    if (FAILED(hr))
        return 0;
    auto count = LockCount();
    lock.Acquire();
    CountLevels();
    return 1;
}

int _Texture::InvalidateResource()
{
    auto count = LockCount();
    Lock lock(*this);
    if (m_Pool != D3DPOOL_MANAGED)
    {
        ReleaseD3DTexture();
        SetResSize(0);
    }
    return 1;
}

int _Texture::DeleteResource()
{
    auto count = LockCount();
    Lock lock(*this);
    ReleaseD3DTexture();
    SetResSize(0);
    return 1;
}

int _Texture::FinalCleanup()
{
    {
        auto count = LockCount();
        Lock lock(*this);
        ReleaseD3DTexture();
        m_pSource = nullptr;
        SetResSize(0);
    }
    return SharedRes::FinalCleanup();
}
} // namespace k3d
