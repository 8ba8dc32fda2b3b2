// Offscreen plain surfaces in memory.
#include "surface.h"

#include "devicecommon.h"

namespace d3d9_impl
{
namespace
{
// Keeps an image in system memory and shows it as a Direct3D surface. CheckOffscreenPlainSurface
// vets the arguments before a MemorySurface is built; BytesPerPixel then fixes its pitch, its
// buffer size and the offsets LockRect hands out. m_locked lets one lock stand at a time, and
// UnlockRect must end it before the next.
constexpr UINT kMaxSurfaceSize = 16384;
}

UINT BytesPerPixel(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
        return 4;
    case D3DFMT_R8G8B8:
        return 3;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8L8:
        return 2;
    case D3DFMT_A8:
    case D3DFMT_L8:
        return 1;
    default:
        return 0;
    }
}

// Rows are packed without padding, so a width of 5 in R8G8B8 gives a pitch of 15. m_bytes is sized
// from m_pitch, so m_pitch must stay declared first.
MemorySurface::MemorySurface(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                             D3DPOOL pool, std::atomic<int>* live)
    : m_device(device), m_width(width), m_height(height), m_format(format), m_pool(pool),
      m_pitch(width * BytesPerPixel(format)), m_bytes(size_t(m_pitch) * height), m_live(live)
{
    // Keeps the device alive until the destructor gives the reference back.
    m_device->AddRef();
    if (m_live)
        ++*m_live;
}

MemorySurface::~MemorySurface()
{
    if (m_live)
        --*m_live;
    m_device->Release();
}

HRESULT MemorySurface::GetDevice(IDirect3DDevice9** device)
{
    return HandOut(m_device, device);
}

HRESULT MemorySurface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = D3DSURFACE_DESC{m_format, D3DRTYPE_SURFACE, 0, m_pool, D3DMULTISAMPLE_NONE, 0, m_width, m_height};
    return D3D_OK;
}

HRESULT MemorySurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD)
{
    if (!locked || m_locked)
        return D3DERR_INVALIDCALL;
    size_t offset = 0;
    if (rect)
    {
        // Refused before m_locked is set, so a failed lock leaves the surface unlocked.
        if (!RectInside(*rect, m_width, m_height))
            return D3DERR_INVALIDCALL;
        // With 4 bytes a pixel and a width of 10, left 2 and top 3 give 3 * 40 + 2 * 4 = 128.
        offset = size_t(rect->top) * m_pitch + size_t(rect->left) * BytesPerPixel(m_format);
    }
    m_locked = true;
    locked->Pitch = int(m_pitch);
    locked->pBits = m_bytes.data() + offset;
    return D3D_OK;
}

HRESULT MemorySurface::UnlockRect()
{
    if (!m_locked)
        return D3DERR_INVALIDCALL;
    m_locked = false;
    return D3D_OK;
}

HRESULT CheckOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                   IDirect3DSurface9** surface, HANDLE* sharedHandle)
{
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // Only memory pools: this layer has no video-memory surface to hand out.
    if (sharedHandle || width == 0 || height == 0 || width > kMaxSurfaceSize || height > kMaxSurfaceSize ||
        (pool != D3DPOOL_SYSTEMMEM && pool != D3DPOOL_SCRATCH) || BytesPerPixel(format) == 0)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

MemorySurface* AsMemorySurface(IDirect3DSurface9* surface)
{
    return surface ? dynamic_cast<MemorySurface*>(surface) : nullptr;
}
} // namespace d3d9_impl
