// The recording null device: Direct3D object, device and textures that keep
// real bytes in CPU memory and log every device call, for tests.
//
// Counting: as every device's (DeviceCore).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backends.h"
#include "d3d9effect.h"
#include "d3d9layer.h"
#include "devicecommon.h"
#include "renderstates.h"
#include "surface.h"

namespace
{
struct NullSettings
{
    std::mutex lock;
    int faults[D3D9_NULL_FAULT_COUNT] = {};
    UINT adapters = 1;
    UINT rowPadding = 0;
};

NullSettings& settings()
{
    static NullSettings s;
    return s;
}

std::atomic<int> g_liveObjects{0};

// True when an injected fault takes this call.
bool Faulted(D3D9_NULL_FAULT place)
{
    NullSettings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    int& left = s.faults[place];
    if (left == 0)
        return false;
    if (left > 0)
        --left;
    return true;
}

UINT RowPadding()
{
    NullSettings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.rowPadding;
}

UINT AdapterCount()
{
    NullSettings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.adapters;
}

using d3d9_impl::BytesPerPixel;

using d3d9_impl::kMaxTextureSize;
using d3d9_impl::kStages;
using d3d9_impl::VertexCount;

class NullDirect3D;
class NullDevice;

class NullTexture final : public ComObject<IDirect3DTexture9>
{
public:
    struct Level
    {
        UINT width;
        UINT height;
        UINT pitch;
        std::vector<uint8_t> bytes;
        bool locked = false;
    };

    NullTexture(NullDevice* device, std::vector<Level> levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~NullTexture() override;

    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return DWORD(m_levels.size()); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override
    {
        if (level >= m_levels.size() || !desc)
            return D3DERR_INVALIDCALL;
        *desc = D3DSURFACE_DESC{m_format,
                                D3DRTYPE_SURFACE,
                                m_usage,
                                m_pool,
                                D3DMULTISAMPLE_NONE,
                                0,
                                m_levels[level].width,
                                m_levels[level].height};
        return D3D_OK;
    }
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override
    {
        (void)flags; // DISCARD keeps the bytes: the rest of the level is never lost.
        if (level >= m_levels.size() || !locked)
            return D3DERR_INVALIDCALL;
        Level& l = m_levels[level];
        // Default-pool textures are lockable only when made dynamic.
        if (l.locked || (m_pool == D3DPOOL_DEFAULT && !(m_usage & D3DUSAGE_DYNAMIC)))
            return D3DERR_INVALIDCALL;
        size_t offset = 0;
        if (rect)
        {
            if (!d3d9_impl::RectInside(*rect, l.width, l.height))
                return D3DERR_INVALIDCALL;
            offset = size_t(rect->top) * l.pitch + size_t(rect->left) * m_bpp;
        }
        if (Faulted(D3D9_NULL_FAULT_LOCK_RECT))
            return D3DERR_INVALIDCALL;
        l.locked = true;
        locked->Pitch = int(l.pitch);
        locked->pBits = l.bytes.data() + offset;
        return D3D_OK;
    }
    HRESULT UnlockRect(UINT level) override
    {
        if (level >= m_levels.size() || !m_levels[level].locked)
            return D3DERR_INVALIDCALL;
        m_levels[level].locked = false;
        return D3D_OK;
    }

private:
    NullDevice* m_device;
    std::vector<Level> m_levels;
    DWORD m_usage;
    D3DFORMAT m_format;
    D3DPOOL m_pool;
    UINT m_bpp;
};

class NullDevice final : public d3d9_impl::DeviceCore
{
public:
    NullDevice(NullDirect3D* d3d, const D3D9NullCreation& creation);

    HRESULT GetDirect3D(IDirect3D9** d3d) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* sharedHandle) override
    {
        HRESULT hr = d3d9_impl::CheckTexture(width, height, pool, texture, sharedHandle);
        if (FAILED(hr))
            return hr;
        const UINT bpp = BytesPerPixel(format);
        if (bpp == 0)
            return D3DERR_INVALIDCALL;
        levels = d3d9_impl::MipLevels(width, height, levels);
        if (Faulted(D3D9_NULL_FAULT_CREATE_TEXTURE))
            return D3DERR_OUTOFVIDEOMEMORY;
        const UINT padding = RowPadding();
        std::vector<NullTexture::Level> made;
        made.reserve(levels);
        for (UINT i = 0, w = width, h = height; i < levels;
             ++i, w = std::max(1u, w / 2), h = std::max(1u, h / 2))
        {
            const UINT pitch = w * bpp + padding;
            made.push_back(NullTexture::Level{w, h, pitch, std::vector<uint8_t>(size_t(pitch) * h)});
        }
        *texture = new NullTexture(this, std::move(made), usage, format, pool);
        return D3D_OK;
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override
    {
        if (stage >= kStages)
            return D3DERR_INVALIDCALL;
        D3D9NullCall call{D3D9_CALL_SET_TEXTURE};
        call.stage = stage;
        call.texture = texture;
        Log(std::move(call));
        SetTextureQuiet(stage, texture);
        return D3D_OK;
    }
    HRESULT SetFVF(DWORD fvf) override
    {
        D3D9NullCall call{D3D9_CALL_SET_FVF};
        call.fvf = fvf;
        Log(std::move(call));
        m_fvf = fvf;
        return D3D_OK;
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override
    {
        if (state >= D3DRS_MAX)
            return D3DERR_INVALIDCALL;
        D3D9NullCall call{D3D9_CALL_SET_RENDERSTATE};
        call.state = state;
        call.value = value;
        Log(std::move(call));
        m_states[state] = value;
        return D3D_OK;
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                            UINT stride) override
    {
        UINT count = 0;
        if (!VertexCount(type, primitiveCount, &count) || stride == 0 || (count && !vertices))
            return D3DERR_INVALIDCALL;
        D3D9NullCall call{D3D9_CALL_DRAW_UP};
        call.primitiveType = type;
        call.primitiveCount = primitiveCount;
        call.stride = stride;
        const uint8_t* bytes = static_cast<const uint8_t*>(vertices);
        if (count)
            call.vertices.assign(bytes, bytes + size_t(count) * stride);
        call.outsideScene = !m_inScene;
        Log(std::move(call));
        return D3D_OK;
    }
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z,
                  DWORD stencil) override
    {
        if ((count && !rects) || !(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
            return D3DERR_INVALIDCALL;
        if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !m_creation.resolved.EnableAutoDepthStencil)
            return D3DERR_INVALIDCALL;
        if (z < 0.0f || z > 1.0f)
            return D3DERR_INVALIDCALL;
        D3D9NullCall call{D3D9_CALL_CLEAR};
        call.flags = flags;
        call.colour = colour;
        call.z = z;
        call.stencil = stencil;
        call.outsideScene = !m_inScene;
        Log(std::move(call));
        return D3D_OK;
    }
    HRESULT BeginScene() override
    {
        if (m_inScene)
            return D3DERR_INVALIDCALL;
        m_inScene = true;
        Log(D3D9NullCall{D3D9_CALL_BEGIN_SCENE});
        return D3D_OK;
    }
    HRESULT EndScene() override
    {
        if (!m_inScene)
            return D3DERR_INVALIDCALL;
        m_inScene = false;
        Log(D3D9NullCall{D3D9_CALL_END_SCENE});
        return D3D_OK;
    }
    HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override
    {
        Log(D3D9NullCall{D3D9_CALL_PRESENT});
        return D3D_OK;
    }
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* sharedHandle) override
    {
        HRESULT hr =
            d3d9_impl::CheckOffscreenPlainSurface(width, height, format, pool, surface, sharedHandle);
        if (FAILED(hr))
            return hr;
        *surface = new d3d9_impl::MemorySurface(this, width, height, format, pool, &g_liveObjects);
        return D3D_OK;
    }
    // Nothing is drawn, so there is no frame to read.
    HRESULT GetFrontBufferData(UINT, IDirect3DSurface9*) override { return D3DERR_NOTAVAILABLE; }

    // Effects: the structure only; there are no stages to compile here.
    HRESULT CreateEffectProgram(const D3D9EffectDesc& desc, std::string* errors,
                                std::unique_ptr<D3D9EffectProgram>* program) override;

    // A device left running (a program on the null device) must not grow
    // without end: past the bound the older half of the log goes, so it
    // keeps the latest calls, oldest first.
    void Log(D3D9NullCall call)
    {
        m_logBytes += LoggedBytes(call);
        m_log.push_back(std::move(call));
        if (m_log.size() <= D3D9_NULL_LOG_MAX_CALLS && m_logBytes <= D3D9_NULL_LOG_MAX_BYTES)
            return;
        m_log.erase(m_log.begin(), m_log.begin() + ptrdiff_t(m_log.size() / 2));
        m_logBytes = 0;
        for (const D3D9NullCall& kept : m_log)
            m_logBytes += LoggedBytes(kept);
    }
    const std::vector<D3D9NullCall>& log() const { return m_log; }
    void ClearLog()
    {
        m_log.clear();
        m_logBytes = 0;
    }
    const D3D9NullCreation& creation() const { return m_creation; }
    bool inScene() const { return m_inScene; }

private:
    ~NullDevice() override;

    NullDirect3D* m_d3d;
    D3D9NullCreation m_creation;
    static size_t LoggedBytes(const D3D9NullCall& call)
    {
        size_t bytes = sizeof call + call.vertices.size();
        for (const auto& macro : call.macros)
            bytes += macro.first.size() + macro.second.size();
        return bytes;
    }
    std::vector<D3D9NullCall> m_log;
    size_t m_logBytes = 0;
};

class NullProgram final : public D3D9EffectProgram
{
public:
    explicit NullProgram(NullDevice* device) : m_device(device) { m_device->AddInner(); }
    ~NullProgram() override { m_device->DropInner(); }
    void Begin(UINT, UINT passes) override
    {
        D3D9NullCall call{D3D9_CALL_EFFECT_BEGIN};
        call.passes = passes;
        m_device->Log(std::move(call));
    }
    void BeginPass(UINT, UINT pass) override
    {
        D3D9NullCall call{D3D9_CALL_EFFECT_BEGIN_PASS};
        call.pass = pass;
        m_device->Log(std::move(call));
    }
    void EndPass() override { m_device->Log(D3D9NullCall{D3D9_CALL_EFFECT_END_PASS}); }
    void End() override { m_device->Log(D3D9NullCall{D3D9_CALL_EFFECT_END}); }

private:
    NullDevice* m_device;
};

class NullDirect3D final : public ComObject<IDirect3D9>
{
public:
    NullDirect3D() { ++g_liveObjects; }

    UINT GetAdapterCount() override { return AdapterCount(); }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) override
    {
        if (adapter >= AdapterCount() || !id)
            return D3DERR_INVALIDCALL;
        if (Faulted(D3D9_NULL_FAULT_ADAPTER_IDENTIFIER))
            return D3DERR_NOTAVAILABLE;
        std::memset(id, 0, sizeof *id);
        std::strcpy(id->Driver, "null");
        std::strcpy(id->Description, "Recording null device");
        std::strcpy(id->DeviceName, "\\\\.\\NULL1");
        id->DeviceId = adapter;
        return D3D_OK;
    }
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override
    {
        if (adapter >= AdapterCount() || !caps || !d3d9_impl::KnownDeviceType(type))
            return D3DERR_INVALIDCALL;
        if (Faulted(D3D9_NULL_FAULT_DEVICE_CAPS))
            return D3DERR_NOTAVAILABLE;
        d3d9_impl::CommonCaps(adapter, type, caps);
        caps->NumSimultaneousRTs = 4;
        return D3D_OK;
    }
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override
    {
        if (!device)
            return D3DERR_INVALIDCALL;
        *device = nullptr;
        if (adapter >= AdapterCount() || !params || !d3d9_impl::KnownDeviceType(type))
            return D3DERR_INVALIDCALL;
        D3D9NullCreation creation;
        creation.adapter = adapter;
        creation.type = type;
        creation.focusWindow = focusWindow;
        creation.behaviorFlags = behaviorFlags;
        creation.requested = *params;
        D3DPRESENT_PARAMETERS resolved;
        platform_d3d9::WindowInfo info;
        HRESULT hr = d3d9_impl::ResolvePresentation(focusWindow, behaviorFlags, *params, &resolved, &info);
        if (FAILED(hr))
            return hr;
        if (Faulted(D3D9_NULL_FAULT_CREATE_DEVICE))
            return D3DERR_NOTAVAILABLE;
        creation.resolved = resolved;
        *params = resolved;
        *device = new NullDevice(this, creation);
        return D3D_OK;
    }

private:
    ~NullDirect3D() override { --g_liveObjects; }
};

NullTexture::NullTexture(NullDevice* device, std::vector<Level> levels, DWORD usage, D3DFORMAT format,
                         D3DPOOL pool)
    : m_device(device), m_levels(std::move(levels)), m_usage(usage), m_format(format), m_pool(pool),
      m_bpp(BytesPerPixel(format))
{
    m_device->AddInner();
    ++g_liveObjects;
}

NullTexture::~NullTexture()
{
    --g_liveObjects;
    m_device->DropInner();
}

HRESULT NullTexture::GetDevice(IDirect3DDevice9** device)
{
    return d3d9_impl::HandOut<IDirect3DDevice9>(m_device, device);
}

NullDevice::NullDevice(NullDirect3D* d3d, const D3D9NullCreation& creation)
    : DeviceCore(d3d9_impl::DefaultRenderStates(creation.resolved.EnableAutoDepthStencil != FALSE)), m_d3d(d3d),
      m_creation(creation)
{
    m_d3d->AddRef();
    ++g_liveObjects;
}

NullDevice::~NullDevice()
{
    --g_liveObjects;
    m_d3d->Release();
}

HRESULT NullDevice::GetDirect3D(IDirect3D9** d3d)
{
    return d3d9_impl::HandOut<IDirect3D9>(m_d3d, d3d);
}

HRESULT NullDevice::CreateEffectProgram(const D3D9EffectDesc& desc, std::string* errors,
                                        std::unique_ptr<D3D9EffectProgram>* program)
{
    if (!program)
        return D3DERR_INVALIDCALL;
    program->reset();
    if (Faulted(D3D9_NULL_FAULT_CREATE_EFFECT))
    {
        if (errors)
            errors->clear();
        return E_OUTOFMEMORY;
    }
    std::string problem;
    if (desc.techniques.empty())
        problem = "effect: no technique\n";
    for (const D3D9EffectTechnique& t : desc.techniques)
    {
        if (t.passes.empty())
            problem += "effect(" + std::to_string(t.line) + "): technique '" + t.name + "' has no pass\n";
        for (const D3D9EffectPass& p : t.passes)
            if (!p.pixelStage.present)
                problem +=
                    "effect(" + std::to_string(p.line) + "): pass '" + p.name + "' has no pixel stage\n";
    }
    if (!problem.empty())
    {
        if (errors)
            *errors = problem;
        return D3DERR_INVALIDCALL;
    }
    D3D9NullCall call{D3D9_CALL_EFFECT_CREATE};
    call.passes = UINT(desc.techniques.front().passes.size());
    call.macros = desc.macros;
    Log(std::move(call));
    *program = std::make_unique<NullProgram>(this);
    return D3D_OK;
}

NullDevice* AsNull(IDirect3DDevice9* device)
{
    return device ? dynamic_cast<NullDevice*>(device) : nullptr;
}
} // namespace

namespace d3d9_impl
{
IDirect3D9* CreateNullDirect3D()
{
    if (Faulted(D3D9_NULL_FAULT_CREATE_DIRECT3D))
        return nullptr;
    return new NullDirect3D;
}
} // namespace d3d9_impl

void D3D9NullInjectFault(D3D9_NULL_FAULT place, int count)
{
    if (place < 0 || place >= D3D9_NULL_FAULT_COUNT)
        return;
    NullSettings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.faults[place] = count;
}

void D3D9NullSetAdapterCount(UINT count)
{
    NullSettings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.adapters = count;
}

void D3D9NullSetRowPadding(UINT bytes)
{
    NullSettings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.rowPadding = bytes;
}

void D3D9NullReset()
{
    NullSettings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    std::fill(std::begin(s.faults), std::end(s.faults), 0);
    s.adapters = 1;
    s.rowPadding = 0;
}

const std::vector<D3D9NullCall>* D3D9NullLog(IDirect3DDevice9* device)
{
    NullDevice* d = AsNull(device);
    return d ? &d->log() : nullptr;
}

void D3D9NullClearLog(IDirect3DDevice9* device)
{
    if (NullDevice* d = AsNull(device))
        d->ClearLog();
}

bool D3D9NullCreationOf(IDirect3DDevice9* device, D3D9NullCreation* out)
{
    NullDevice* d = AsNull(device);
    if (!d || !out)
        return false;
    *out = d->creation();
    return true;
}

bool D3D9NullInScene(IDirect3DDevice9* device)
{
    NullDevice* d = AsNull(device);
    return d && d->inScene();
}

int D3D9NullLiveObjects()
{
    return g_liveObjects.load();
}
