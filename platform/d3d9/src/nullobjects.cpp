// The null device's resources, declarations, shaders, queries and swap
// chains: real bytes, Direct3D 9's lock rules, refusals logged.
#include "nullobjects.h"

#include <algorithm>
#include <cstring>

namespace d3d9_impl
{
// Both IUnknown and Holdable are bases of NullObject but unrelated to each other, so only a
// dynamic_cast can cross from one to the other. Null in gives null out, and so does an object that
// carries no Holdable.
Holdable* HoldOf(IUnknown* object)
{
    return object ? dynamic_cast<Holdable*>(object) : nullptr;
}

// Fills in the geometry only; the bytes stay empty until Plane::Bytes() is first called. Padding
// widens uncompressed rows: a row pitch of 40 with padding 8 over 10 rows gives pitch 48 and
// slicePitch 480. Compressed layouts ignore the padding.
Plane MakePlane(UINT width, UINT height, UINT depth, const FormatLayout& layout, UINT rowPadding)
{
    Plane p;
    p.width = width;
    p.height = height;
    p.depth = depth;
    p.layout = layout;
    p.pitch = layout.rowPitch(width) + (layout.compressed() ? 0 : rowPadding);
    p.slicePitch = p.pitch * layout.rows(height);
    return p;
}

// Refused unlocks come through here as well, with flags 0. Surfaces and buffers, which have no
// levels, pass level 0.
HRESULT RefuseLock(NullDevice* device, const void* object, UINT level, DWORD flags)
{
    D3D9NullCall call{D3D9_CALL_LOCK};
    call.result = D3DERR_INVALIDCALL;
    call.object = object;
    call.index = level;
    call.flags = flags;
    DeviceLog(device, std::move(call));
    return D3DERR_INVALIDCALL;
}

namespace
{
// Locks a rectangle of a plane: inside it and, for block formats, on
// whole blocks (or to the plane's edge).
HRESULT LockPlane(Plane& p, D3DLOCKED_RECT* locked, const RECT* rect)
{
    // A plane takes one lock at a time, even for rectangles that do not overlap. A texture level
    // and its surface share the plane, so a lock through one shuts out the other. Nothing is
    // written until all checks have passed.
    if (!locked || p.locked)
        return D3DERR_INVALIDCALL;
    size_t offset = 0;
    if (rect)
    {
        // The signs are tested first: with left and top at least 0 and right and bottom beyond
        // them, the casts to UINT cannot wrap. Empty and inverted rectangles are refused.
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
            UINT(rect->right) > p.width || UINT(rect->bottom) > p.height)
            return D3DERR_INVALIDCALL;
        const UINT b = p.layout.blockSize;
        // Left and top must start a block, but right and bottom may also stop at the plane's edge.
        // With blocks of 4 in a plane 10 wide, 8 to 10 passes because 10 is the width, while 4 to
        // 6 is refused.
        if (b > 1 && (rect->left % b || rect->top % b || (rect->right % b && UINT(rect->right) != p.width) ||
                      (rect->bottom % b && UINT(rect->bottom) != p.height)))
            return D3DERR_INVALIDCALL;
        // Dividing by the block size turns pixels into rows and columns of blocks. With blocks of
        // 4 pixels and 8 bytes and a pitch of 64, left 8 and top 4 give 1 * 64 + 2 * 8 = 80.
        offset = size_t(rect->top / b) * p.pitch + size_t(rect->left / b) * p.layout.blockBytes;
    }
    p.locked = true;
    locked->Pitch = int(p.pitch);
    // The first lock allocates the whole plane, zeroed. The caller steps by the pitch of the full
    // plane even when it locked a small rectangle.
    locked->pBits = p.Bytes() + offset;
    return D3D_OK;
}
} // namespace

// ---- surfaces ----

NullSurface::NullSurface(NullDevice* device, const D3DSURFACE_DESC& desc, const FormatLayout& layout,
                         bool lockable)
    : NullObject(device), m_desc(desc), m_own(MakePlane(desc.Width, desc.Height, 1, layout, 0)),
      m_plane(&m_own), m_lockable(lockable)
{
}

// m_own stays empty here, and plane must outlive the surface. The containers see to that by
// destroying their surfaces in their destructors, before their planes go. Tracking for Reset is
// left to the container.
NullSurface::NullSurface(NullDevice* device, const D3DSURFACE_DESC& desc, Plane* plane, bool lockable,
                         IUnknown* container, Holdable* containerHold)
    : NullObject(device), m_desc(desc), m_plane(plane), m_lockable(lockable), m_container(container),
      m_containerHold(containerHold)
{
}

// Reached through the surface's own counts or through Destroy from its container. m_container is
// only compared with null, never called, because the container is itself being torn down in the
// second case.
NullSurface::~NullSurface()
{
    // Own surfaces of the default pool were tracked for Reset.
    if (!m_container && m_desc.Pool == D3DPOOL_DEFAULT)
        DeviceTrack(m_device, this, false);
}

// The surface's own counts stay untouched when it has a container, and the number returned is the
// container's.
ULONG NullSurface::AddRef()
{
    return m_container ? m_container->AddRef() : NullObject::AddRef();
}

// The last release may delete the container, and this surface with it, so nothing may touch a
// member after the call.
ULONG NullSurface::Release()
{
    return m_container ? m_container->Release() : NullObject::Release();
}

// Holds need a second pointer to the container, since IUnknown has no Hold. Binding a texture
// level as a surface thus keeps the whole texture alive.
void NullSurface::Hold()
{
    if (m_containerHold)
        m_containerHold->Hold();
    else
        NullObject::Hold();
}

// Like Release, this may delete the container together with this surface.
void NullSurface::Unhold()
{
    if (m_containerHold)
        m_containerHold->Unhold();
    else
        NullObject::Unhold();
}

// A caller who keeps just a level or a back buffer is counted as a caller of the whole container.
ULONG NullSurface::Callers() const
{
    return m_containerHold ? m_containerHold->Callers() : NullObject::Callers();
}

HRESULT NullSurface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = m_desc;
    return D3D_OK;
}

HRESULT NullSurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    std::lock_guard<std::recursive_mutex> guard(DeviceLock(m_device));
    // A multisampled surface refuses locks even when it was made lockable. LockFaulted is asked
    // last, so it is not called for a surface that could not be locked anyway. The flags go no
    // further than the log.
    if (!m_lockable || m_desc.MultiSampleType != D3DMULTISAMPLE_NONE || LockFaulted())
        return RefuseLock(m_device, static_cast<IDirect3DSurface9*>(this), 0, flags);
    HRESULT hr = LockPlane(*m_plane, locked, rect);
    return FAILED(hr) ? RefuseLock(m_device, static_cast<IDirect3DSurface9*>(this), 0, flags) : hr;
}

HRESULT NullSurface::UnlockRect()
{
    std::lock_guard<std::recursive_mutex> guard(DeviceLock(m_device));
    // The flag belongs to the plane, so it also reflects a lock taken through the owning texture.
    if (!m_plane->locked)
        return RefuseLock(m_device, static_cast<IDirect3DSurface9*>(this), 0, 0);
    m_plane->locked = false;
    return D3D_OK;
}

// ---- textures ----

TextureCore::TextureCore(D3DRESOURCETYPE type, UINT faces, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                         std::vector<Plane> planes)
    : m_type(type), m_faces(faces), m_usage(usage), m_format(format), m_pool(pool),
      m_planes(std::move(planes)), m_surfaces(m_planes.size(), nullptr)
{
}

// The surfaces point into m_planes, which still exists while this body runs. TextureCore is the
// later base of each texture class, so it goes before NullObject lets go of the device. Entries
// stay null for levels nobody asked for.
TextureCore::~TextureCore()
{
    for (NullSurface* s : m_surfaces)
        if (s)
            s->Destroy();
}

bool TextureCore::AnyLocked() const
{
    return std::any_of(m_planes.begin(), m_planes.end(), [](const Plane& p) { return p.locked; });
}

bool TextureCore::Lockable() const
{
    // Tested before the pool, so a target is refused in any pool, dynamic or not.
    if (m_usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))
        return false;
    return m_pool != D3DPOOL_DEFAULT || (m_usage & D3DUSAGE_DYNAMIC);
}

// Planes are stored face by face, so indexing by level alone reads face 0; the other faces are
// taken to have the same sizes. The caller must have checked level.
D3DSURFACE_DESC TextureCore::LevelDesc(UINT level) const
{
    const Plane& p = m_planes[level];
    return D3DSURFACE_DESC{m_format, D3DRTYPE_SURFACE, m_usage, m_pool, D3DMULTISAMPLE_NONE,
                           0,        p.width,          p.height};
}

// The shared lock path of flat and cube textures. self is the interface pointer that goes into the
// log as the refused object.
HRESULT TextureCore::LockLevel(NullDevice* device, const void* self, UINT face, UINT level,
                               D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    std::lock_guard<std::recursive_mutex> guard(DeviceLock(device));
    // D3DLOCK_DISCARD on a texture keeps the bytes: the rest of the level is
    // never lost.
    if (face >= m_faces || level >= levels() || !Lockable())
        return RefuseLock(device, self, level, flags);
    Plane& p = *PlaneAt(face, level);
    if (p.locked || FAILED(LockPlane(p, locked, rect)))
        return RefuseLock(device, self, level, flags);
    // The fault is asked for only once the lock has succeeded, so refused locks never reach it.
    // The flag is cleared again, or the level would stay locked with no caller to unlock it.
    // locked has been filled by then, so the caller must go by the result.
    if (LockFaulted())
    {
        p.locked = false;
        return RefuseLock(device, self, level, flags);
    }
    return D3D_OK;
}

HRESULT TextureCore::UnlockLevel(NullDevice* device, const void* self, UINT face, UINT level)
{
    std::lock_guard<std::recursive_mutex> guard(DeviceLock(device));
    // The two index tests must come first, because PlaneAt does not check its arguments.
    if (face >= m_faces || level >= levels() || !PlaneAt(face, level)->locked)
        return RefuseLock(device, self, level, 0);
    PlaneAt(face, level)->locked = false;
    return D3D_OK;
}

// Makes the surface of a level on first request and keeps it until the texture dies, so asking
// again for the same level gives the same pointer. Refusals here are not logged, unlike those of
// locks.
HRESULT TextureCore::SurfaceAt(NullDevice* device, IUnknown* self, Holdable* selfHold, UINT face, UINT level,
                               IDirect3DSurface9** surface)
{
    std::lock_guard<std::recursive_mutex> guard(DeviceLock(device));
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (face >= m_faces || level >= levels() || m_type == D3DRTYPE_VOLUMETEXTURE)
        return D3DERR_INVALIDCALL;
    // Same order as PlaneAt: with 18 planes on 6 faces there are 3 levels, and face 2, level 1 is
    // entry 7.
    NullSurface*& s = m_surfaces[size_t(face) * levels() + level];
    if (!s)
    {
        s = new NullSurface(device, LevelDesc(level), PlaneAt(face, level), Lockable(), self, selfHold);
        s->SetTextureLevel();
    }
    // Counts on the texture, for a new surface and a known one alike; the surface's initial count
    // is never handed out.
    s->AddRef();
    *surface = s;
    return D3D_OK;
}

NullTexture::NullTexture(NullDevice* device, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                         std::vector<Plane> levels)
    : NullObject(device), TextureCore(D3DRTYPE_TEXTURE, 1, usage, format, pool, std::move(levels))
{
    // Only the default pool matters to Direct3D 9's Reset rule; managed and system memory
    // resources survive a Reset.
    if (pool == D3DPOOL_DEFAULT)
        DeviceTrack(m_device, this, true);
}

NullTexture::~NullTexture()
{
    // Must happen in the destructor's body, while NullObject still keeps the device alive.
    if (pool() == D3DPOOL_DEFAULT)
        DeviceTrack(m_device, this, false);
}

HRESULT NullTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    // Takes no device lock: the planes' sizes, the format and the usage do not change after
    // construction.
    if (level >= levels() || !desc)
        return D3DERR_INVALIDCALL;
    *desc = LevelDesc(level);
    return D3D_OK;
}

HRESULT NullTexture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    return LockLevel(m_device, static_cast<IDirect3DTexture9*>(this), 0, level, locked, rect, flags);
}

HRESULT NullTexture::UnlockRect(UINT level)
{
    return UnlockLevel(m_device, static_cast<IDirect3DTexture9*>(this), 0, level);
}

HRESULT NullTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
    // The texture is passed twice: as IUnknown for the callers' count and as Holdable for the
    // device's holds.
    return SurfaceAt(m_device, static_cast<IDirect3DTexture9*>(this), this, 0, level, surface);
}

// planes must hold all levels of the first face, then all of the next, since the level count is
// the number of planes divided by 6.
NullCubeTexture::NullCubeTexture(NullDevice* device, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                 std::vector<Plane> planes)
    : NullObject(device), TextureCore(D3DRTYPE_CUBETEXTURE, 6, usage, format, pool, std::move(planes))
{
    if (pool == D3DPOOL_DEFAULT)
        DeviceTrack(m_device, this, true);
}

NullCubeTexture::~NullCubeTexture()
{
    if (pool() == D3DPOOL_DEFAULT)
        DeviceTrack(m_device, this, false);
}

HRESULT NullCubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (level >= levels() || !desc)
        return D3DERR_INVALIDCALL;
    *desc = LevelDesc(level);
    return D3D_OK;
}

HRESULT NullCubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                  DWORD flags)
{
    // The face converts to UINT, and LockLevel refuses any value of 6 or more.
    return LockLevel(m_device, static_cast<IDirect3DCubeTexture9*>(this), face, level, locked, rect, flags);
}

HRESULT NullCubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level)
{
    return UnlockLevel(m_device, static_cast<IDirect3DCubeTexture9*>(this), face, level);
}

HRESULT NullCubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface)
{
    return SurfaceAt(m_device, static_cast<IDirect3DCubeTexture9*>(this), this, face, level, surface);
}

// Each level is one plane whose depth covers all its slices, so there is one face and a single
// lock flag per level.
NullVolumeTexture::NullVolumeTexture(NullDevice* device, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     std::vector<Plane> levels)
    : NullObject(device), TextureCore(D3DRTYPE_VOLUMETEXTURE, 1, usage, format, pool, std::move(levels))
{
    if (pool == D3DPOOL_DEFAULT)
        DeviceTrack(m_device, this, true);
}

NullVolumeTexture::~NullVolumeTexture()
{
    if (pool() == D3DPOOL_DEFAULT)
        DeviceTrack(m_device, this, false);
}

HRESULT NullVolumeTexture::GetLevelDesc(UINT level, D3DVOLUME_DESC* desc)
{
    if (level >= levels() || !desc)
        return D3DERR_INVALIDCALL;
    const Plane* p = PlaneAt(0, level);
    *desc = D3DVOLUME_DESC{format(), D3DRTYPE_VOLUME, usage(), pool(), p->width, p->height, p->depth};
    return D3D_OK;
}

// Does its own checks instead of using LockPlane, which knows nothing of depth. A box takes the
// lock of the whole level, whichever slices it covers.
HRESULT NullVolumeTexture::LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags)
{
    std::lock_guard<std::recursive_mutex> guard(DeviceLock(m_device));
    const void* self = static_cast<IDirect3DVolumeTexture9*>(this);
    if (level >= levels() || !locked || !Lockable())
        return RefuseLock(m_device, self, level, flags);
    Plane& p = *PlaneAt(0, level);
    if (p.locked)
        return RefuseLock(m_device, self, level, flags);
    size_t offset = 0;
    if (box)
    {
        const UINT b = p.layout.blockSize;
        // The members of D3DBOX are unsigned, so no test for negative values is needed. A box that
        // is empty along any axis is refused.
        if (box->Left >= box->Right || box->Top >= box->Bottom || box->Front >= box->Back ||
            box->Right > p.width || box->Bottom > p.height || box->Back > p.depth ||
            (b > 1 && (box->Left % b || box->Top % b)))
            return RefuseLock(m_device, self, level, flags);
        // Whole slices first, then rows, then columns. With a slicePitch of 1024, a pitch of 64
        // and 4-byte pixels, front 2, top 3 and left 5 give 2048 + 192 + 20 = 2260.
        offset = size_t(box->Front) * p.slicePitch + size_t(box->Top / b) * p.pitch +
                 size_t(box->Left / b) * p.layout.blockBytes;
    }
    p.locked = true;
    locked->RowPitch = int(p.pitch);
    locked->SlicePitch = int(p.slicePitch);
    locked->pBits = p.Bytes() + offset;
    return D3D_OK;
}

HRESULT NullVolumeTexture::UnlockBox(UINT level)
{
    std::lock_guard<std::recursive_mutex> guard(DeviceLock(m_device));
    if (level >= levels() || !PlaneAt(0, level)->locked)
        return RefuseLock(m_device, static_cast<IDirect3DVolumeTexture9*>(this), level, 0);
    PlaneAt(0, level)->locked = false;
    return D3D_OK;
}

// ---- buffers ----

HRESULT BufferCore::LockBytes(NullDevice* device, const void* self, UINT offset, UINT size, void** data,
                              DWORD flags)
{
    // The bytes never move and the lock is one flag: no device lock, which
    // every read of a mesh would otherwise take twice. A refusal is logged
    // under the log's own lock.
    // Discarding and not overwriting are promises only a dynamic buffer
    // takes.
    const bool dynamic = (m_usage & D3DUSAGE_DYNAMIC) != 0;
    // The value the exchange below expects to find. The exchange comes last, so a refusal for
    // another reason never sets the flag, and of two threads racing for the buffer one wins. Its
    // acquire pairs with the release in UnlockBytes, which makes the bytes written under the
    // previous lock visible.
    bool unlocked = false;
    // Testing offset first keeps the subtraction from wrapping, where offset + size could
    // overflow. In 100 bytes, offset 60 with size 50 is refused because 50 exceeds the 40 left.
    // Size 0 passes at any offset up to the length.
    if (!data || m_locked.load(std::memory_order_relaxed) ||
        ((flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE)) && !dynamic) || offset > m_bytes.size() ||
        size > m_bytes.size() - offset || BufferLockFaulted() ||
        !m_locked.compare_exchange_strong(unlocked, true, std::memory_order_acquire))
    {
        // data may be the very reason for the refusal, so it is tested before the caller's pointer
        // is cleared.
        if (data)
            *data = nullptr;
        return RefuseLock(device, self, 0, flags);
    }
    *data = m_bytes.data() + offset;
    return D3D_OK;
}

HRESULT BufferCore::UnlockBytes(NullDevice* device, const void* self)
{
    // The exchange tests and clears the flag in one step, so of two unlocks after one lock the
    // second is refused and logged. The release publishes the written bytes to the next lock and
    // to readers of locked().
    bool locked = true;
    if (!m_locked.compare_exchange_strong(locked, false, std::memory_order_release))
        return RefuseLock(device, self, 0, 0);
    return D3D_OK;
}

// BufferCore allocates and zeroes all the bytes at once, unlike a Plane, and charges them to the
// buffer count until destruction.
NullVertexBuffer::NullVertexBuffer(NullDevice* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : NullObject(device), BufferCore(length, usage, pool), m_fvf(fvf)
{
    if (pool == D3DPOOL_DEFAULT)
        DeviceTrack(m_device, this, true);
}

NullVertexBuffer::~NullVertexBuffer()
{
    if (pool() == D3DPOOL_DEFAULT)
        DeviceTrack(m_device, this, false);
}

HRESULT NullVertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = D3DVERTEXBUFFER_DESC{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage(), pool(), length(), m_fvf};
    return D3D_OK;
}

// The format is only recorded; locks work in bytes whatever the size of an index.
NullIndexBuffer::NullIndexBuffer(NullDevice* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : NullObject(device), BufferCore(length, usage, pool), m_format(format)
{
    if (pool == D3DPOOL_DEFAULT)
        DeviceTrack(m_device, this, true);
}

NullIndexBuffer::~NullIndexBuffer()
{
    if (pool() == D3DPOOL_DEFAULT)
        DeviceTrack(m_device, this, false);
}

HRESULT NullIndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc)
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = D3DINDEXBUFFER_DESC{m_format, D3DRTYPE_INDEXBUFFER, usage(), pool(), length()};
    return D3D_OK;
}

// ---- declarations ----

HRESULT NullDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count)
{
    // count is written but never read. The caller must provide room for all elements, the end
    // element included, and can learn the number by passing null for elements first.
    if (!count)
        return D3DERR_INVALIDCALL;
    if (elements)
        std::copy(m_elements.begin(), m_elements.end(), elements);
    *count = UINT(m_elements.size());
    return D3D_OK;
}

// ---- queries ----

NullQuery::NullQuery(NullDevice* device, D3DQUERYTYPE type) : NullObject(device), m_type(type)
{
    // Queries belong to no pool, so they are tracked without a condition.
    DeviceTrack(m_device, this, true);
}

NullQuery::~NullQuery()
{
    DeviceTrack(m_device, this, false);
}

// GetData accepts exactly this size, so a changed value here changes which calls it refuses.
DWORD NullQuery::GetDataSize()
{
    switch (m_type)
    {
    case D3DQUERYTYPE_VCACHE:
    case D3DQUERYTYPE_PIPELINETIMINGS:
    case D3DQUERYTYPE_VERTEXTIMINGS:
    case D3DQUERYTYPE_PIXELTIMINGS:
        return 16;
    case D3DQUERYTYPE_INTERFACETIMINGS:
    case D3DQUERYTYPE_BANDWIDTHTIMINGS:
        return 20;
    case D3DQUERYTYPE_VERTEXSTATS:
    case D3DQUERYTYPE_TIMESTAMP:
    case D3DQUERYTYPE_TIMESTAMPFREQ:
    case D3DQUERYTYPE_CACHEUTILIZATION:
        return 8;
    default: // events, occlusion, the disjoint flag
        return 4;
    }
}

HRESULT NullQuery::Issue(DWORD flags)
{
    std::lock_guard<std::recursive_mutex> guard(DeviceLock(m_device));
    D3D9NullCall call{D3D9_CALL_QUERY_ISSUE};
    call.object = static_cast<IDirect3DQuery9*>(this);
    call.flags = flags;
    // Events and time stamps have only an end; the others begin and end.
    const bool endOnly = m_type == D3DQUERYTYPE_EVENT || m_type == D3DQUERYTYPE_TIMESTAMP ||
                         m_type == D3DQUERYTYPE_TIMESTAMPFREQ;
    // The flags are compared whole, so begin and end together are refused. A begin is accepted in
    // any state and restarts the query; an end needs a begin before it, so a second end in a row
    // is refused.
    const bool valid = endOnly
                           ? flags == D3DISSUE_END
                           : (flags == D3DISSUE_BEGIN || (flags == D3DISSUE_END && m_state == State::Begun));
    if (!valid)
    {
        // A refused issue is logged too and leaves m_state as it was.
        call.result = D3DERR_INVALIDCALL;
        DeviceLog(m_device, std::move(call));
        return D3DERR_INVALIDCALL;
    }
    m_state = flags == D3DISSUE_BEGIN ? State::Begun : State::Ended;
    DeviceLog(m_device, std::move(call));
    return D3D_OK;
}

HRESULT NullQuery::GetData(void* data, DWORD size, DWORD)
{
    std::lock_guard<std::recursive_mutex> guard(DeviceLock(m_device));
    // Null data with size 0 is a plain poll. This test comes before the answers, so a malformed
    // call does not use one up.
    if ((data && size != GetDataSize()) || (!data && size != 0))
        return D3DERR_INVALIDCALL;
    // Set answers win over both the device's level and the query's state, so even a query still
    // begun returns them.
    if (m_nextAnswer < m_answers.size())
    {
        // Each call uses up one answer, even a poll without data. With S_FALSE and then S_OK set,
        // the first call leaves data alone and the second fills it.
        const D3D9NullQueryAnswer& answer = m_answers[m_nextAnswer++];
        if (answer.result == S_OK && data)
        {
            // Zeroing first pads a short answer: 2 bytes into a size of 4 leave the last two 0. A
            // longer answer is cut to size.
            std::memset(data, 0, size);
            std::memcpy(data, answer.data.data(), std::min<size_t>(size, answer.data.size()));
        }
        return answer.result;
    }
    // Any state but D3D_OK is reported as a lost device.
    if (DeviceLevel(m_device) != D3D_OK)
        return D3DERR_DEVICELOST;
    if (m_state == State::Begun)
        return S_FALSE;
    // Nothing is drawn, so an event is done at once and no pixel passes.
    if (data)
    {
        if (m_type == D3DQUERYTYPE_EVENT)
        {
            // BOOL is 4 bytes, the size GetDataSize gives for events, so this fills the caller's
            // data exactly.
            const BOOL done = TRUE;
            std::memcpy(data, &done, sizeof done);
        }
        else
            std::memset(data, 0, size);
    }
    return S_OK;
}

void NullQuery::SetAnswers(const std::vector<D3D9NullQueryAnswer>& answers)
{
    std::lock_guard<std::recursive_mutex> guard(DeviceLock(m_device));
    // Replaces the old list, so answers not yet given are dropped and counting restarts at the
    // first new one.
    m_answers = answers;
    m_nextAnswer = 0;
}

// ---- swap chains ----

NullSwapChain::NullSwapChain(NullDevice* device, const D3DPRESENT_PARAMETERS& params)
    : NullObject(device), m_params(params)
{
    FormatLayout layout;
    LayoutOf(params.BackBufferFormat, &layout);
    // Direct3D 9 treats a back buffer count of 0 as 1.
    const UINT count = std::max(1u, params.BackBufferCount);
    m_planes.reserve(count);
    const bool lockable = (params.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
    const D3DSURFACE_DESC desc{params.BackBufferFormat, D3DRTYPE_SURFACE,       D3DUSAGE_RENDERTARGET,
                               D3DPOOL_DEFAULT,         params.MultiSampleType, params.MultiSampleQuality,
                               params.BackBufferWidth,  params.BackBufferHeight};
    // All planes go in before the next loop takes their addresses. A later push_back could move
    // them and leave the surfaces pointing at freed memory.
    for (UINT i = 0; i < count; ++i)
        m_planes.push_back(MakePlane(params.BackBufferWidth, params.BackBufferHeight, 1, layout, 0));
    for (UINT i = 0; i < count; ++i)
        m_surfaces.push_back(new NullSurface(device, desc, &m_planes[i], lockable,
                                             static_cast<IDirect3DSwapChain9*>(this), this));
    // The chain is tracked on behalf of its back buffers, which share its counts and are not
    // tracked themselves.
    DeviceTrack(m_device, this, true);
}

NullSwapChain::~NullSwapChain()
{
    DeviceTrack(m_device, this, false);
    // No null test, as in textures, because the constructor makes every surface. Their planes are
    // still there, since members go after this body.
    for (NullSurface* s : m_surfaces)
        s->Destroy();
}

// Nothing is copied or flipped, so the back buffers keep their bytes and their order; rectangles,
// window and dirty region are ignored.
HRESULT NullSwapChain::Present(const RECT*, const RECT*, HWND, const RGNDATA*, DWORD flags)
{
    std::lock_guard<std::recursive_mutex> guard(DeviceLock(m_device));
    D3D9NullCall call{D3D9_CALL_SWAPCHAIN_PRESENT};
    call.object = static_cast<IDirect3DSwapChain9*>(this);
    call.flags = flags;
    const HRESULT level = DeviceLevel(m_device);
    // An internal driver error is passed on as it is. Every other failure, such as
    // D3DERR_DEVICENOTRESET, comes out as D3DERR_DEVICELOST.
    call.result = level == D3D_OK                       ? D3D_OK
                  : level == D3DERR_DRIVERINTERNALERROR ? D3DERR_DRIVERINTERNALERROR
                                                        : D3DERR_DEVICELOST;
    // Kept aside because call is moved into the log before the return.
    const HRESULT result = call.result;
    DeviceLog(m_device, std::move(call));
    return result;
}

HRESULT NullSwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface)
{
    std::lock_guard<std::recursive_mutex> guard(DeviceLock(m_device));
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (index >= m_surfaces.size() || type != D3DBACKBUFFER_TYPE_MONO)
        return D3DERR_INVALIDCALL;
    // This counts on the swap chain, so a caller holding a back buffer keeps the whole chain
    // alive.
    m_surfaces[index]->AddRef();
    *surface = m_surfaces[index];
    return D3D_OK;
}

HRESULT NullSwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* params)
{
    if (!params)
        return D3DERR_INVALIDCALL;
    *params = m_params;
    return D3D_OK;
}
} // namespace d3d9_impl
