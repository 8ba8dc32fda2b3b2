#pragma once
// The recording null device's objects: resources that keep real bytes in
// CPU memory (surfaces, textures of every kind, vertex and index buffers),
// declarations, shaders, queries and swap chains.
//
// Counting: an object has the callers' count (AddRef/Release, what
// Direct3D 9's Reset rule looks at) and holds taken by the device's
// bindings and by containers; it is deleted when both are gone, so a
// texture released by its caller while bound stays usable by the device
// but no longer stops a Reset, as in Direct3D 9. A surface that is a level
// of a texture, or a back buffer of a swap chain, shares its container's
// counts. Every object keeps its device alive through the device's inner
// count (DeviceCore).
//
// Locking: objects take their device's lock in every call, so that loader
// threads may create and fill resources while the render thread draws.
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "d3d9layer.h"
#include "formats.h"

namespace d3d9_impl
{
class NullDevice;

// Counting beside the interface, reachable by dynamic_cast from any of the
// null device's objects.
class Holdable
{
public:
    virtual void Hold() = 0;
    virtual void Unhold() = 0;
    // The callers' references.
    virtual ULONG Callers() const = 0;

protected:
    ~Holdable() = default;
};

Holdable* HoldOf(IUnknown* object);

// The device calls the null objects need.
std::recursive_mutex& DeviceLock(NullDevice* device);
void DeviceAddInner(NullDevice* device);
void DeviceDropInner(NullDevice* device);
IDirect3DDevice9* DeviceInterface(NullDevice* device);
void DeviceLog(NullDevice* device, D3D9NullCall call);
// Objects Direct3D 9's Reset rule looks at.
void DeviceTrack(NullDevice* device, Holdable* object, bool tracked);
HRESULT DeviceLevel(NullDevice* device);
void CountLive(int delta);
// True when an injected fault takes this texture lock.
bool LockFaulted();
bool BufferLockFaulted();
bool BufferTooLarge(UINT length);
// The bytes of the vertex and index buffers alive.
void CountBufferBytes(int64_t delta);
// What a buffer of `length` bytes takes of the buffer limit.
int64_t ChargedBytes(UINT length);

template <class I> class NullObject : public I, public Holdable
{
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (!(riid == IID_IUnknown))
        {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<I*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override
    {
        ++m_total;
        return ++m_public;
    }
    ULONG Release() override
    {
        const ULONG left = --m_public;
        Drop();
        return left;
    }
    void Hold() override { ++m_total; }
    void Unhold() override { Drop(); }
    ULONG Callers() const override { return m_public; }

    NullDevice* device() const { return m_device; }
    HRESULT HandDevice(IDirect3DDevice9** out)
    {
        if (!out)
            return D3DERR_INVALIDCALL;
        *out = DeviceInterface(m_device);
        (*out)->AddRef();
        return D3D_OK;
    }

protected:
    explicit NullObject(NullDevice* device) : m_device(device)
    {
        DeviceAddInner(m_device);
        CountLive(1);
    }
    NullObject(const NullObject&) = delete;
    NullObject& operator=(const NullObject&) = delete;
    virtual ~NullObject()
    {
        CountLive(-1);
        DeviceDropInner(m_device);
    }

    // Gives the creator's reference to the device as a hold: for objects
    // the device owns (back buffers, the automatic depth buffer).
    void MakeDeviceOwned()
    {
        ++m_total;
        --m_public;
        Drop();
    }

    NullDevice* m_device;

private:
    void Drop()
    {
        if (--m_total == 0)
            delete this;
    }

    std::atomic<ULONG> m_public{1};
    std::atomic<ULONG> m_total{1};
};

// The bytes of one surface, texture level or volume slice set. Allocated on
// first use, so that a large target nobody touches costs nothing.
struct Plane
{
    UINT width = 0;
    UINT height = 0;
    UINT depth = 1;
    FormatLayout layout;
    UINT pitch = 0;
    UINT slicePitch = 0;
    bool locked = false;
    std::vector<uint8_t> bytes;

    uint8_t* Bytes()
    {
        if (bytes.empty())
            bytes.assign(size_t(slicePitch) * depth, 0);
        return bytes.data();
    }
};

Plane MakePlane(UINT width, UINT height, UINT depth, const FormatLayout& layout, UINT rowPadding);

// Logs a refused lock of object and answers D3DERR_INVALIDCALL.
HRESULT RefuseLock(NullDevice* device, const void* object, UINT level, DWORD flags);

// A surface: its own bytes, or a plane of a container it shares counts
// with.
class NullSurface final : public NullObject<IDirect3DSurface9>
{
public:
    // A surface of its own.
    NullSurface(NullDevice* device, const D3DSURFACE_DESC& desc, const FormatLayout& layout, bool lockable);
    // A plane of a container (texture level, cube face level, back buffer).
    NullSurface(NullDevice* device, const D3DSURFACE_DESC& desc, Plane* plane, bool lockable,
                IUnknown* container, Holdable* containerHold);

    ULONG AddRef() override;
    ULONG Release() override;
    void Hold() override;
    void Unhold() override;
    ULONG Callers() const override;

    HRESULT GetDevice(IDirect3DDevice9** device) override { return HandDevice(device); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    const D3DSURFACE_DESC& desc() const { return m_desc; }
    Plane& plane() { return *m_plane; }
    // A level of a texture (not a surface of its own or a back buffer).
    bool textureLevel() const { return m_textureLevel; }
    void SetTextureLevel() { m_textureLevel = true; }
    void DeviceOwned() { MakeDeviceOwned(); }
    // For containers: deletes a plane surface with its container.
    void Destroy() { delete this; }

private:
    ~NullSurface() override;

    D3DSURFACE_DESC m_desc;
    Plane m_own;
    Plane* m_plane;
    bool m_lockable;
    bool m_textureLevel = false;
    IUnknown* m_container = nullptr;
    Holdable* m_containerHold = nullptr;
};

// What the three kinds of texture keep alike: planes per face and level.
class TextureCore
{
public:
    TextureCore(D3DRESOURCETYPE type, UINT faces, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                std::vector<Plane> planes);
    virtual ~TextureCore();

    D3DRESOURCETYPE type() const { return m_type; }
    UINT faces() const { return m_faces; }
    UINT levels() const { return UINT(m_planes.size()) / m_faces; }
    DWORD usage() const { return m_usage; }
    D3DFORMAT format() const { return m_format; }
    D3DPOOL pool() const { return m_pool; }
    Plane* PlaneAt(UINT face, UINT level) { return &m_planes[size_t(face) * levels() + level]; }
    bool AnyLocked() const;
    // Textures of the default pool lock only when dynamic; targets never.
    bool Lockable() const;

protected:
    D3DSURFACE_DESC LevelDesc(UINT level) const;
    HRESULT LockLevel(NullDevice* device, const void* self, UINT face, UINT level, D3DLOCKED_RECT* locked,
                      const RECT* rect, DWORD flags);
    HRESULT UnlockLevel(NullDevice* device, const void* self, UINT face, UINT level);
    HRESULT SurfaceAt(NullDevice* device, IUnknown* self, Holdable* selfHold, UINT face, UINT level,
                      IDirect3DSurface9** surface);

private:
    D3DRESOURCETYPE m_type;
    UINT m_faces;
    DWORD m_usage;
    D3DFORMAT m_format;
    D3DPOOL m_pool;
    std::vector<Plane> m_planes;
    std::vector<NullSurface*> m_surfaces;
};

class NullTexture final : public NullObject<IDirect3DTexture9>, public TextureCore
{
public:
    NullTexture(NullDevice* device, DWORD usage, D3DFORMAT format, D3DPOOL pool, std::vector<Plane> levels);

    HRESULT GetDevice(IDirect3DDevice9** device) override { return HandDevice(device); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return levels(); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;

private:
    ~NullTexture() override;
};

class NullCubeTexture final : public NullObject<IDirect3DCubeTexture9>, public TextureCore
{
public:
    NullCubeTexture(NullDevice* device, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                    std::vector<Plane> planes);

    HRESULT GetDevice(IDirect3DDevice9** device) override { return HandDevice(device); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD GetLevelCount() override { return levels(); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                     DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;

private:
    ~NullCubeTexture() override;
};

class NullVolumeTexture final : public NullObject<IDirect3DVolumeTexture9>, public TextureCore
{
public:
    NullVolumeTexture(NullDevice* device, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                      std::vector<Plane> levels);

    HRESULT GetDevice(IDirect3DDevice9** device) override { return HandDevice(device); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
    DWORD GetLevelCount() override { return levels(); }
    HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override;
    HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
    HRESULT UnlockBox(UINT level) override;

private:
    ~NullVolumeTexture() override;
};

// The bytes of a vertex or index buffer.
class BufferCore
{
public:
    BufferCore(UINT length, DWORD usage, D3DPOOL pool) : m_bytes(length), m_usage(usage), m_pool(pool)
    {
        CountBufferBytes(ChargedBytes(length));
    }
    virtual ~BufferCore() { CountBufferBytes(-ChargedBytes(UINT(m_bytes.size()))); }

    UINT length() const { return UINT(m_bytes.size()); }
    DWORD usage() const { return m_usage; }
    D3DPOOL pool() const { return m_pool; }
    bool locked() const { return m_locked.load(std::memory_order_acquire); }
    const uint8_t* bytes() const { return m_bytes.data(); }

protected:
    HRESULT LockBytes(NullDevice* device, const void* self, UINT offset, UINT size, void** data, DWORD flags);
    HRESULT UnlockBytes(NullDevice* device, const void* self);

private:
    std::vector<uint8_t> m_bytes;
    DWORD m_usage;
    D3DPOOL m_pool;
    std::atomic<bool> m_locked{false};
};

class NullVertexBuffer final : public NullObject<IDirect3DVertexBuffer9>, public BufferCore
{
public:
    NullVertexBuffer(NullDevice* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);

    HRESULT GetDevice(IDirect3DDevice9** device) override { return HandDevice(device); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override
    {
        return LockBytes(m_device, static_cast<IDirect3DVertexBuffer9*>(this), offset, size, data, flags);
    }
    HRESULT Unlock() override { return UnlockBytes(m_device, static_cast<IDirect3DVertexBuffer9*>(this)); }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

private:
    ~NullVertexBuffer() override;
    DWORD m_fvf;
};

class NullIndexBuffer final : public NullObject<IDirect3DIndexBuffer9>, public BufferCore
{
public:
    NullIndexBuffer(NullDevice* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);

    HRESULT GetDevice(IDirect3DDevice9** device) override { return HandDevice(device); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override
    {
        return LockBytes(m_device, static_cast<IDirect3DIndexBuffer9*>(this), offset, size, data, flags);
    }
    HRESULT Unlock() override { return UnlockBytes(m_device, static_cast<IDirect3DIndexBuffer9*>(this)); }
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;

    D3DFORMAT format() const { return m_format; }

private:
    ~NullIndexBuffer() override;
    D3DFORMAT m_format;
};

class NullDeclaration final : public NullObject<IDirect3DVertexDeclaration9>
{
public:
    // elements ends with the end element.
    NullDeclaration(NullDevice* device, std::vector<D3DVERTEXELEMENT9> elements)
        : NullObject(device), m_elements(std::move(elements))
    {
    }

    HRESULT GetDevice(IDirect3DDevice9** device) override { return HandDevice(device); }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;

    const std::vector<D3DVERTEXELEMENT9>& elements() const { return m_elements; }

private:
    ~NullDeclaration() override = default;
    std::vector<D3DVERTEXELEMENT9> m_elements;
};

template <class I> class NullShader final : public NullObject<I>
{
public:
    NullShader(NullDevice* device, std::vector<DWORD> tokens)
        : NullObject<I>(device), m_tokens(std::move(tokens))
    {
    }

    HRESULT GetDevice(IDirect3DDevice9** device) override { return this->HandDevice(device); }
    HRESULT GetFunction(void* data, UINT* size) override
    {
        std::lock_guard<std::recursive_mutex> guard(DeviceLock(this->m_device));
        if (!size)
            return D3DERR_INVALIDCALL;
        const UINT bytes = UINT(m_tokens.size() * sizeof(DWORD));
        if (data)
        {
            if (*size < bytes)
                return D3DERR_INVALIDCALL;
            std::copy(m_tokens.begin(), m_tokens.end(), static_cast<DWORD*>(data));
        }
        *size = bytes;
        return D3D_OK;
    }

private:
    ~NullShader() override = default;
    std::vector<DWORD> m_tokens;
};
using NullVertexShader = NullShader<IDirect3DVertexShader9>;
using NullPixelShader = NullShader<IDirect3DPixelShader9>;

class NullQuery final : public NullObject<IDirect3DQuery9>
{
public:
    NullQuery(NullDevice* device, D3DQUERYTYPE type);

    HRESULT GetDevice(IDirect3DDevice9** device) override { return HandDevice(device); }
    D3DQUERYTYPE GetType() override { return m_type; }
    DWORD GetDataSize() override;
    HRESULT Issue(DWORD flags) override;
    HRESULT GetData(void* data, DWORD size, DWORD flags) override;

    // What the next GetData calls answer, in turn (D3D9NullSetQueryAnswers).
    void SetAnswers(const std::vector<D3D9NullQueryAnswer>& answers);
    NullDevice* device() const { return m_device; }

private:
    ~NullQuery() override;

    D3DQUERYTYPE m_type;
    enum class State
    {
        Fresh,
        Begun,
        Ended
    } m_state = State::Fresh;
    std::vector<D3D9NullQueryAnswer> m_answers; // the next one first
    size_t m_nextAnswer = 0;
};

// A swap chain; its back buffers are planes it owns and shares its counts
// with. The device's implicit one is device-owned.
class NullSwapChain final : public NullObject<IDirect3DSwapChain9>
{
public:
    NullSwapChain(NullDevice* device, const D3DPRESENT_PARAMETERS& params);

    HRESULT Present(const RECT* source, const RECT* dest, HWND destWindow, const RGNDATA* dirty,
                    DWORD flags) override;
    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
    HRESULT GetDevice(IDirect3DDevice9** device) override { return HandDevice(device); }
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* params) override;
    // The null device draws nothing, so it has no presented image to read.
    HRESULT GetFrontBufferData(IDirect3DSurface9*) override { return D3DERR_NOTAVAILABLE; }

    NullSurface* backBuffer(UINT index) { return m_surfaces[index]; }
    const D3DPRESENT_PARAMETERS& params() const { return m_params; }
    void DeviceOwned() { MakeDeviceOwned(); }

private:
    ~NullSwapChain() override;

    D3DPRESENT_PARAMETERS m_params;
    std::vector<Plane> m_planes;
    std::vector<NullSurface*> m_surfaces;
};
} // namespace d3d9_impl
