#pragma once
// Offscreen plain surfaces in memory, as the OpenGL device makes them: the
// bytes a frame is read back into, top row first. (The null device has its
// own surfaces, nullobjects.h.)
#include <atomic>
#include <vector>

#include "comobject.h"
#include "d3d9.h"

namespace d3d9_impl
{
// Bytes per pixel of the formats a memory texture or surface can hold; 0 for
// others.
UINT BytesPerPixel(D3DFORMAT format);

// True when rect is a non-empty rectangle inside a width x height image.
inline bool RectInside(const RECT& rect, UINT width, UINT height)
{
    return rect.left >= 0 && rect.top >= 0 && rect.left < rect.right && rect.top < rect.bottom &&
           UINT(rect.right) <= width && UINT(rect.bottom) <= height;
}

class MemorySurface final : public ComObject<IDirect3DSurface9>
{
public:
    // Holds a reference to the device; live (when given) counts the object.
    MemorySurface(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                  std::atomic<int>* live);

    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    UINT width() const { return m_width; }
    UINT height() const { return m_height; }
    UINT pitch() const { return m_pitch; }
    D3DFORMAT format() const { return m_format; }
    D3DPOOL pool() const { return m_pool; }
    bool locked() const { return m_locked; }
    uint8_t* bytes() { return m_bytes.data(); }

private:
    ~MemorySurface() override;

    IDirect3DDevice9* m_device;
    UINT m_width;
    UINT m_height;
    D3DFORMAT m_format;
    D3DPOOL m_pool;
    UINT m_pitch;
    std::vector<uint8_t> m_bytes;
    bool m_locked = false;
    std::atomic<int>* m_live;
};

// The checks every back-end makes before creating an offscreen plain surface.
HRESULT CheckOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                   IDirect3DSurface9** surface, HANDLE* sharedHandle);

// The surface behind an IDirect3DSurface9 made by this layer, or null.
MemorySurface* AsMemorySurface(IDirect3DSurface9* surface);
} // namespace d3d9_impl
