// The recording null device: the Direct3D object and the device, which keep
// Direct3D 9's state and rules, log every call, and draw nothing. Its
// resources (nullobjects.h) keep real bytes.
//
// One device lock guards the device and its objects, so that a loader
// thread may create and fill resources while the render thread draws.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <unordered_set>
#include <vector>

#include "adapters.h"
#include "backends.h"
#include "d3d9effect.h"
#include "d3d9layer.h"
#include "devicecommon.h"
#include "nullobjects.h"
#include "renderstates.h"

namespace d3d9_impl
{
namespace
{
// Process-wide knobs that the D3D9Null functions at the end set and that creations and locks
// consult. They belong to no device, so a test that changes them affects each null device in the
// process until D3D9NullReset.
struct NullSettings
{
    // Taken while a device lock is already held, for example by RowPadding inside CreateTexture.
    // Code holding this lock must therefore not call into a device, or two threads could wait for
    // each other.
    std::mutex lock;
    // Calls still to fail at each place. Zero means none; a negative count is never lowered, so
    // the place fails until it is set again.
    int faults[D3D9_NULL_FAULT_COUNT] = {};
    // Calls at the place that pass before its faults begin.
    int passes[D3D9_NULL_FAULT_COUNT] = {};
    // Whether faults[place] is non-zero, written under the lock: a place
    // with none armed is passed without taking it, as every buffer lock
    // asks.
    std::atomic<bool> armed[D3D9_NULL_FAULT_COUNT] = {};
    // Copied when a Direct3D object is made, so a later change reaches only objects created after
    // it.
    D3D9AdapterDescription adapters = NullDefaultAdapters();
    UINT rowPadding = 0;
    // Limit on the bytes charged to buffers over the whole process; 0 means no limit.
    UINT maxBufferBytes = 0;
};

// A function-local static is built on first use, so a knob may be set even from another file's
// static initialiser, and construction is guarded between threads.
NullSettings& settings()
{
    static NullSettings s;
    return s;
}

// Counts Direct3D objects and devices directly, and whatever the null objects report through
// CountLive. It is atomic because these changes do not share one device's lock.
std::atomic<int> g_liveObjects{0};

// True when an injected fault takes this call.
bool Faulted(D3D9_NULL_FAULT place)
{
    NullSettings& s = settings();
    // The acquire load pairs with the release stores that arm a place. When nothing is armed, the
    // call ends here without touching the mutex.
    if (!s.armed[place].load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> guard(s.lock);
    int& left = s.faults[place];
    // Checked again under the lock: another thread may have used up the last fault between the
    // load above and this point.
    if (left == 0)
        return false;
    // Passes are spent before faults. With 2 passes and 1 fault, the first two calls succeed, the
    // third fails and disarms the place, and the fourth succeeds.
    if (s.passes[place] > 0)
    {
        --s.passes[place];
        return false;
    }
    // A negative count skips the decrement and stays armed. A positive one disarms the place when
    // its last fault is taken, which restores the quick path above.
    if (left > 0 && --left == 0)
        s.armed[place].store(false, std::memory_order_release);
    return true;
}

UINT RowPadding()
{
    NullSettings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.rowPadding;
}

// Returns a copy made under the lock, so the Direct3D object never reads the shared description
// while D3D9NullSetAdapters replaces it.
D3D9AdapterDescription CurrentAdapters()
{
    NullSettings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.adapters;
}

constexpr DWORD kSamplerSlots = 20; // pixel samplers 0 to 15, vertex samplers 257 to 260
constexpr DWORD kTextureStages = 8;
constexpr UINT kRenderTargets = 4;
// Size of the stream table. The setters also apply the adapter's MaxStreams, and the smaller of
// the two decides.
constexpr UINT kStreams = 16;
// View and projection, eight texture matrices and 256 world matrices: 266 slots, laid out as
// TransformSlot numbers them.
constexpr UINT kTransforms = 2 + 8 + 256;
constexpr UINT kPixelShaderConstF = 224;
// Integer and boolean registers of either shader stage share this limit.
constexpr UINT kConstIB = 16;
// Offscreen surfaces are not textures: the caps' texture size does not bound
// them, this does (as the OpenGL device's memory surfaces).
constexpr UINT kMaxSurfaceSize = 16384;

// The slot of a sampler number; -1 for a number Direct3D 9 refuses.
int SamplerSlot(DWORD sampler)
{
    if (sampler < 16)
        return int(sampler);
    // Vertex samplers are moved down next to the pixel ones: 257 becomes slot 16 and 260 becomes
    // slot 19. Number 256, the displacement map sampler, lies between the ranges and is refused.
    if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler <= D3DVERTEXTEXTURESAMPLER3)
        return int(16 + sampler - D3DVERTEXTEXTURESAMPLER0);
    return -1;
}

// The slot of a transform state; -1 for one Direct3D 9 refuses.
int TransformSlot(DWORD state)
{
    if (state == D3DTS_VIEW)
        return 0;
    if (state == D3DTS_PROJECTION)
        return 1;
    // Texture matrices take slots 2 to 9.
    if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7)
        return int(2 + state - D3DTS_TEXTURE0);
    // World matrices take slots 10 to 265, so the last one fills the final entry of m_transforms.
    if (state >= D3DTS_WORLD && state < D3DTS_WORLD + 256)
        return int(10 + state - D3DTS_WORLD);
    return -1;
}

// The state numbers have gaps, so a single range test would accept numbers that name no state.
// Callers also rely on this test before they use the number as an index into m_stageStates.
bool KnownStageState(DWORD type)
{
    return (type >= D3DTSS_COLOROP && type <= D3DTSS_TEXCOORDINDEX) ||
           (type >= D3DTSS_BUMPENVLSCALE && type <= D3DTSS_TEXTURETRANSFORMFLAGS) ||
           (type >= D3DTSS_COLORARG0 && type <= D3DTSS_RESULTARG) || type == D3DTSS_CONSTANT;
}

D3DMATRIX Identity()
{
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Bytes of a vertex of a flexible vertex format; 0 for a format without a
// position.
UINT FVFSize(DWORD fvf)
{
    // The size is the position's bytes plus those of each optional part. Position, diffuse colour
    // and one two-float coordinate set give 12 + 4 + 8 = 24.
    UINT size = 0;
    switch (fvf & D3DFVF_POSITION_MASK)
    {
    case D3DFVF_XYZ:
        size = 12;
        break;
    case D3DFVF_XYZRHW:
    case 0x4002: // XYZW
        size = 16;
        break;
    // Blend weights follow the three position floats, and their number is coded in steps of two:
    // 0x006 has one weight and takes 16 bytes, 0x00E has five and takes 32.
    case 0x006: // XYZB1 .. XYZB5
    case 0x008:
    case 0x00A:
    case 0x00C:
    case 0x00E:
        size = 12 + 4 * (((fvf & D3DFVF_POSITION_MASK) - 0x004) / 2);
        break;
    default:
        return 0;
    }
    size += fvf & D3DFVF_NORMAL ? 12 : 0;
    size += fvf & 0x020 ? 4 : 0; // point size
    size += fvf & D3DFVF_DIFFUSE ? 4 : 0;
    size += fvf & D3DFVF_SPECULAR ? 4 : 0;
    const UINT sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    // Indexed by the two-bit size code of a coordinate set. Code 0 means two floats, so a format
    // that leaves these bits clear has ordinary 2D coordinates.
    static const UINT kFloats[4] = {2, 3, 4, 1};
    // The count field can hold up to 15, but bits 16 to 31 have room for only eight size codes,
    // hence the second bound.
    for (UINT i = 0; i < sets && i < 8; ++i)
        size += 4 * kFloats[(fvf >> (16 + 2 * i)) & 3];
    return size;
}

UINT DeclTypeSize(uint8_t type)
{
    // Indexed by D3DDECLTYPE, from FLOAT1 to FLOAT16_4. D3DDECLTYPE_UNUSED comes just after the
    // last entry and gives 0.
    static const UINT kSizes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    return type < std::size(kSizes) ? kSizes[type] : 0;
}

} // namespace

class NullDirect3D;

// A state setter here follows one pattern: take the lock, copy the arguments into a call record,
// validate, then store the state and log the record. A refused call goes through Refuse, which
// logs it with its error and leaves the state as it was. Bindings are kept in Bound slots, whose
// holds are separate from callers' references, so Reset can tell the device's own use of an object
// from a program's.
class NullDevice final : public DeviceCore
{
public:
    // Leaves the device without a swap chain or targets. StartPresentation has to succeed before
    // the device is handed to a caller.
    NullDevice(NullDirect3D* d3d, const D3D9NullCreation& creation, const D3D9AdapterInfo& adapter);

    // Recursive because locked methods call one another: Reset calls Level, ReleaseBindings,
    // StartPresentation and Log, and each of them locks again.
    std::recursive_mutex& lock() { return m_lock; }
    // A device left running (a program on the null device) must not grow
    // without end: past the bound the older half of the log goes, so it
    // keeps the latest calls, oldest first.
    void Log(D3D9NullCall call)
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Measured before the move, which may empty the call's vectors.
        m_logBytes += LoggedBytes(call);
        m_log.push_back(std::move(call));
        if (m_log.size() <= D3D9_NULL_LOG_MAX_CALLS && m_logBytes <= D3D9_NULL_LOG_MAX_BYTES)
            return;
        // Dropping half at once keeps the cost of the erase rare. The remaining calls move to the
        // front, so pointers into the log do not survive this. A log of one call has a half of
        // zero, so a single call above the byte bound is kept.
        m_log.erase(m_log.begin(), m_log.begin() + ptrdiff_t(m_log.size() / 2));
        m_logBytes = 0;
        for (const D3D9NullCall& kept : m_log)
            m_logBytes += LoggedBytes(kept);
    }
    // Gives the live log without locking. The reference is usable only while no other thread logs
    // a call; logCopy serves the other cases.
    const std::vector<D3D9NullCall>& log() const { return m_log; }
    std::vector<D3D9NullCall> logCopy()
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return m_log;
    }
    void ClearLog()
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_log.clear();
        m_logBytes = 0;
    }
    const D3D9NullCreation& creation() const { return m_creation; }
    bool inScene() const { return m_inScene; }
    // Keeps the set that Reset searches for objects callers still hold. An object has to be
    // removed before it is destroyed, since Reset calls Callers() on each pointer in the set.
    void Track(Holdable* object, bool tracked)
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (tracked)
            m_tracked.insert(object);
        else
            m_tracked.erase(object);
    }
    // Reads the current level without using it up; only TestCooperativeLevel moves on to the next
    // one. Present and Reset can thus ask as often as they like.
    HRESULT Level()
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return m_levels.empty() ? D3D_OK : m_levels.front();
    }
    // Replaces the whole script of levels; an empty list means the device is working.
    void SetLevels(const std::vector<HRESULT>& levels)
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_levels = levels;
    }
    // Builds the implicit swap chain and the automatic depth buffer and
    // puts every state at its default; false when they cannot be made.
    bool StartPresentation(const D3DPRESENT_PARAMETERS& params);

    // ---- IDirect3DDevice9 ----
    HRESULT GetDirect3D(IDirect3D9** d3d) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, HANDLE* sharedHandle) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return DeviceCore::GetRenderState(state, value);
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                            UINT stride) override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z,
                  DWORD stencil) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* sharedHandle) override;
    // Nothing is drawn, so there is no frame to read.
    HRESULT GetFrontBufferData(UINT, IDirect3DSurface9*) override { return D3DERR_NOTAVAILABLE; }

    HRESULT TestCooperativeLevel() override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
    UINT GetAvailableTextureMem() override { return m_adapter.availableTextureMemory; }
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* params) override;

    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // The number is validated before it is used as an index, since the table is addressed by
        // the raw state number.
        if (!value || stage >= kTextureStages || !KnownStageState(type))
            return D3DERR_INVALIDCALL;
        *value = m_stageStates[stage][type];
        return D3D_OK;
    }
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        const int slot = SamplerSlot(sampler);
        if (!value || slot < 0 || type < D3DSAMP_ADDRESSU || type > D3DSAMP_DMAPOFFSET)
            return D3DERR_INVALIDCALL;
        *value = m_samplerStates[slot][type];
        return D3D_OK;
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT GetMaterial(D3DMATERIAL9* material) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetNPatchMode(float segments) override;

    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** surface) override;

    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                HANDLE* sharedHandle) override;
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, HANDLE* sharedHandle) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                               DWORD quality, BOOL lockable, IDirect3DSurface9** surface,
                               HANDLE* sharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                      IDirect3DSurface9** surface, HANDLE* sharedHandle) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** buffer, HANDLE* sharedHandle) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** buffer, HANDLE* sharedHandle) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** declaration) override;
    HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override;
    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override;
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** chain) override;

    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
    HRESULT SetStreamSourceFreq(UINT stream, UINT setting) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return HandOut<IDirect3DVertexShader9>(m_vertexShader.object, shader);
    }
    HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return HandOut<IDirect3DPixelShader9>(m_pixelShader.object, shader);
    }
    // The limit comes from the adapter's caps, as vertex float registers vary between cards; the
    // pixel limit below is fixed. A register is four floats, hence 16 bytes.
    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count4) override
    {
        return SetConstants(D3D9_CALL_SET_VS_CONSTANT_F, start, data, count4, m_caps.MaxVertexShaderConst,
                            16);
    }
    HRESULT SetVertexShaderConstantI(UINT start, const int* data, UINT count4) override
    {
        return SetConstants(D3D9_CALL_SET_VS_CONSTANT_I, start, data, count4, kConstIB, 16);
    }
    // Boolean registers hold one BOOL each, so the count is in single values of 4 bytes, not in
    // groups of four as for the other kinds.
    HRESULT SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) override
    {
        return SetConstants(D3D9_CALL_SET_VS_CONSTANT_B, start, data, count, kConstIB, 4);
    }
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count4) override
    {
        return SetConstants(D3D9_CALL_SET_PS_CONSTANT_F, start, data, count4, kPixelShaderConstF, 16);
    }
    HRESULT SetPixelShaderConstantI(UINT start, const int* data, UINT count4) override
    {
        return SetConstants(D3D9_CALL_SET_PS_CONSTANT_I, start, data, count4, kConstIB, 16);
    }
    HRESULT SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) override
    {
        return SetConstants(D3D9_CALL_SET_PS_CONSTANT_B, start, data, count, kConstIB, 4);
    }

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int baseVertexIndex, UINT minIndex, UINT vertexCount,
                                 UINT startIndex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount,
                                   UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                   const void* vertices, UINT stride) override;

    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) override;

    // Effects: the structure only; there are no stages to compile here.
    HRESULT CreateEffectProgram(const D3D9EffectDesc& desc, std::string* errors,
                                std::unique_ptr<D3D9EffectProgram>* program) override;

protected:
    void ReleaseBindings() override;

private:
    // Private, so that outside code has to end the device through Release.
    ~NullDevice() override;

    // A binding the device holds (not a caller's reference).
    template <class T> struct Bound
    {
        T* object = nullptr;
        // The new object is held before the old one is let go. Binding the object that is already
        // bound would otherwise let its last hold drop before it is taken again.
        void Set(T* to)
        {
            if (to)
                HoldOf(to)->Hold();
            T* old = object;
            // The slot changes before the old object is let go, so it never points at an object
            // that Unhold may have destroyed.
            object = to;
            if (old)
                HoldOf(old)->Unhold();
        }
    };
    struct Stream
    {
        Bound<IDirect3DVertexBuffer9> buffer;
        UINT offset = 0;
        UINT stride = 0;
        // A frequency of 1 is Direct3D's default: the stream advances by one vertex at a time,
        // without instancing.
        UINT frequency = 1;
    };
    // The light and its switch are kept together because SetLight may replace the values of a
    // light that is on without turning it off.
    struct Light
    {
        D3DLIGHT9 light;
        bool enabled;
    };

    // The common exit of refused calls. Callers fill the record before they validate, so the log
    // shows the arguments that were turned down.
    HRESULT Refuse(D3D9NullCall call)
    {
        call.result = D3DERR_INVALIDCALL;
        Log(std::move(call));
        return D3DERR_INVALIDCALL;
    }
    HRESULT RefuseCreate(D3DRESOURCETYPE type, UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                         D3DFORMAT format, D3DPOOL pool);
    template <class T>
    HRESULT SetConstants(D3D9_NULL_CALL kind, UINT start, const T* data, UINT count, UINT registers,
                         UINT bytesPerRegister);
    // The objects this device made, by kind; null for another device's.
    template <class T> T* Own(IUnknown* object)
    {
        // Gives null for a null argument as well as for a foreign object. Setters that accept null
        // must therefore test the pointer itself too, as in "surface && !s".
        T* found = object ? dynamic_cast<T*>(object) : nullptr;
        return found && found->device() == this ? found : nullptr;
    }
    // Checks what a texture's or surface's creation asks against the
    // adapter; D3D_OK or the refusal's result.
    bool FormatAllowed(D3DRESOURCETYPE type, D3DFORMAT format, DWORD usage) const;
    // The state a stream draw reads: a vertex source, the streams it uses
    // and the vertices they hold; false when Direct3D 9 refuses the draw.
    bool VertexSourceReady(UINT firstVertex, UINT vertexCount) const;
    // Copies the current bindings into a draw's record, so each logged draw can be read without
    // replaying the state calls before it.
    void Snapshot(D3D9NullCall* call) const;
    void DefaultStates();
    HRESULT ResolveTarget(const D3DPRESENT_PARAMETERS& asked, HWND window, D3DPRESENT_PARAMETERS* resolved);

    std::recursive_mutex m_lock;
    NullDirect3D* m_d3d;
    D3D9NullCreation m_creation;
    D3D9AdapterInfo m_adapter;
    // A copy of the adapter's caps with the device type and adapter number of this creation put
    // in.
    D3DCAPS9 m_caps;
    std::vector<D3D9NullCall> m_log;
    // The sum of LoggedBytes over m_log. Code that changes the log has to keep the two in step
    // under the lock.
    size_t m_logBytes = 0;
    // An estimate for the log's bound: the record itself plus the contents of its growing members.
    // A member that can grow large has to be added here, or the log could pass its byte limit
    // unnoticed.
    static size_t LoggedBytes(const D3D9NullCall& call)
    {
        size_t bytes = sizeof call + call.vertices.size() + call.data.size() +
                       call.rects.size() * sizeof(D3DRECT) +
                       call.streams.size() * sizeof(D3D9NullStream);
        for (const auto& macro : call.macros)
            bytes += macro.first.size() + macro.second.size();
        return bytes;
    }
    // A set: meshes free thousands of buffers, each release must not walk them all.
    std::unordered_set<Holdable*> m_tracked;
    // Cooperative levels still to report, the current one first. Empty means D3D_OK, and the last
    // entry stays until it is replaced or a Reset succeeds.
    std::vector<HRESULT> m_levels;

    // Held by the device from StartPresentation until ReleaseBindings; null in between a failed
    // Reset and the next successful one.
    NullSwapChain* m_implicit = nullptr;
    // Null when the presentation parameters ask for no automatic depth buffer.
    NullSurface* m_autoDepth = nullptr;
    Bound<IDirect3DBaseTexture9> m_samplers[kSamplerSlots];
    // The second index is the raw state number, not a compacted one, so type numbers have to be
    // checked before use.
    DWORD m_samplerStates[kSamplerSlots][kSamplerStateTypes] = {};
    DWORD m_stageStates[kTextureStages][kStageStateTypes] = {};
    D3DMATRIX m_transforms[kTransforms];
    // A map, because Direct3D 9 lets a program choose any light number; an array would have to
    // cover the highest one used.
    std::map<DWORD, Light> m_lights;
    D3DMATERIAL9 m_material{};
    D3DVIEWPORT9 m_viewport{};
    float m_npatch = 0.0f;
    Bound<IDirect3DSurface9> m_targets[kRenderTargets];
    Bound<IDirect3DSurface9> m_depth;
    Stream m_streams[kStreams];
    Bound<IDirect3DIndexBuffer9> m_indices;
    Bound<IDirect3DVertexDeclaration9> m_declaration;
    Bound<IDirect3DVertexShader9> m_vertexShader;
    Bound<IDirect3DPixelShader9> m_pixelShader;
};

// An effect program that runs nothing: each step of the begin, pass, uniform and end sequence
// becomes a log entry on the device. It does not check the order of these calls, so the log shows
// them just as they came.
class NullProgram final : public D3D9EffectProgram
{
public:
    NullProgram(NullDevice* device, std::vector<D3D9EffectUniform> uniforms)
        : m_device(device), m_uniforms(std::move(uniforms))
    {
        // Paired with DropInner in the destructor, so the device counts each live program exactly
        // once.
        m_device->AddInner();
    }
    ~NullProgram() override { m_device->DropInner(); }
    void Begin(UINT technique, UINT passes) override
    {
        D3D9NullCall call{D3D9_CALL_EFFECT_BEGIN};
        call.index = technique;
        call.passes = passes;
        m_device->Log(std::move(call));
    }
    void BeginPass(UINT technique, UINT pass) override
    {
        D3D9NullCall call{D3D9_CALL_EFFECT_BEGIN_PASS};
        call.index = technique;
        call.pass = pass;
        m_device->Log(std::move(call));
    }
    void SetUniform(UINT uniform, const void* data, UINT bytes) override
    {
        D3D9NullCall call{D3D9_CALL_EFFECT_UNIFORM};
        call.index = uniform;
        // An index past the known uniforms is still logged, but without a name, so the log shows
        // the mistake instead of hiding it.
        if (uniform < m_uniforms.size())
            call.name = m_uniforms[uniform].name;
        const uint8_t* b = static_cast<const uint8_t*>(data);
        // The bytes are copied because the caller's memory may change after the call. Null data is
        // logged as an empty value, whatever size was given.
        if (b)
            call.data.assign(b, b + bytes);
        m_device->Log(std::move(call));
    }
    void EndPass() override { m_device->Log(D3D9NullCall{D3D9_CALL_EFFECT_END_PASS}); }
    void End() override { m_device->Log(D3D9NullCall{D3D9_CALL_EFFECT_END}); }

private:
    NullDevice* m_device;
    std::vector<D3D9EffectUniform> m_uniforms;
};

// The root object of the null backend. It works on a copy of the adapter description and decides
// which presentation parameters its devices accept, both at creation and at Reset.
class NullDirect3D final : public Direct3DBase
{
public:
    // Takes its adapters now, so later changes to the settings do not alter what this object
    // reports.
    NullDirect3D() : Direct3DBase(CurrentAdapters()) { ++g_liveObjects; }

    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override;

    // Whether the adapter takes these presentation parameters (back buffer,
    // depth buffer, multisampling, a full-screen mode).
    bool Presentable(const D3D9AdapterInfo& adapter, const D3DPRESENT_PARAMETERS& p) const;

protected:
    // Asking spends one injected fault, so this must be called just once for each adapter query
    // that may fail.
    bool FailIdentifier() override { return Faulted(D3D9_NULL_FAULT_ADAPTER_IDENTIFIER); }
    bool FailCaps() override { return Faulted(D3D9_NULL_FAULT_DEVICE_CAPS); }

private:
    ~NullDirect3D() override { --g_liveObjects; }
};

// ---- Direct3D object ----

bool NullDirect3D::Presentable(const D3D9AdapterInfo& a, const D3DPRESENT_PARAMETERS& p) const
{
    // The layout itself is not used; the lookup only tests that the back buffer format is known.
    FormatLayout layout;
    if (!LayoutOf(p.BackBufferFormat, &layout))
        return false;
    // Windowed and full-screen support are separate flags of the same format, so a format may pass
    // in one mode and fail in the other.
    const bool backBuffer = std::any_of(a.backBuffers.begin(), a.backBuffers.end(),
                                        [&](const D3D9BackBufferSupport& b) {
                                            return b.backBufferFormat == p.BackBufferFormat &&
                                                   (p.Windowed ? b.windowed : b.fullScreen);
                                        });
    if (!backBuffer)
        return false;
    // Full screen needs an exact match with a listed mode. A refresh rate of 0 accepts any rate of
    // that size.
    if (!p.Windowed && std::none_of(a.modes.begin(), a.modes.end(),
                                    [&](const D3DDISPLAYMODE& m)
                                    {
                                        return m.Width == p.BackBufferWidth &&
                                               m.Height == p.BackBufferHeight &&
                                               (p.FullScreen_RefreshRateInHz == 0 ||
                                                m.RefreshRate == p.FullScreen_RefreshRateInHz);
                                    }))
        return false;
    // A window shares the desktop's refresh rate, so asking for one is an error.
    if (p.Windowed && p.FullScreen_RefreshRateInHz != 0)
        return false;
    // Windowed devices present at once or at the next refresh.
    const UINT interval = p.PresentationInterval;
    // The default interval is 0 and needs no support bit. Any other must be among the adapter's
    // interval bits, so INTERVAL_TWO in a window is refused even when the caps list it.
    if (interval != D3DPRESENT_INTERVAL_DEFAULT &&
        ((interval & ~a.caps.PresentationIntervals) ||
         (p.Windowed && interval != D3DPRESENT_INTERVAL_ONE && interval != D3DPRESENT_INTERVAL_IMMEDIATE)))
        return false;
    // Multisampling requires the discard swap effect and a back buffer that cannot be locked, as
    // Direct3D 9 demands.
    if (p.MultiSampleType != D3DMULTISAMPLE_NONE &&
        ((p.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) || p.SwapEffect != D3DSWAPEFFECT_DISCARD))
        return false;
    // Quality levels count from zero: with 2 levels, qualities 0 and 1 pass. A count of 0 refuses
    // every quality and so the multisample type itself.
    const DWORD levels = MultiSampleLevels(a, p.BackBufferFormat, p.MultiSampleType);
    if (p.MultiSampleQuality >= levels)
        return false;
    if (p.EnableAutoDepthStencil)
    {
        // The depth format has to be supported by itself, be listed as a match for this back
        // buffer format, and offer the requested multisampling quality too, since both buffers are
        // used together.
        if (!SupportsFormat(a, D3DRTYPE_SURFACE, p.AutoDepthStencilFormat, D3DUSAGE_DEPTHSTENCIL) ||
            std::none_of(a.depthStencilMatches.begin(), a.depthStencilMatches.end(),
                         [&](const D3D9DepthStencilMatch& m) {
                             return m.renderTargetFormat == p.BackBufferFormat &&
                                    m.depthStencilFormat == p.AutoDepthStencilFormat;
                         }) ||
            p.MultiSampleQuality >= MultiSampleLevels(a, p.AutoDepthStencilFormat, p.MultiSampleType))
            return false;
    }
    return true;
}

HRESULT NullDirect3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                                   D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device)
{
    // The output pointer is checked first and cleared next, so each later failure leaves the
    // caller with null and not an old value.
    if (!device)
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (adapter >= GetAdapterCount() || !params || !KnownDeviceType(type))
        return D3DERR_INVALIDCALL;
    const D3D9AdapterInfo* info = Adapter(adapter, type);
    if (!info)
        return D3DERR_NOTAVAILABLE;
    D3D9NullCreation creation;
    creation.adapter = adapter;
    creation.type = type;
    creation.focusWindow = focusWindow;
    creation.behaviorFlags = behaviorFlags;
    // The parameters as asked, kept before resolving fills in what the caller left open; the
    // resolved ones are stored beside them further down.
    creation.requested = *params;
    D3DPRESENT_PARAMETERS resolved;
    platform_d3d9::WindowInfo window;
    // Everything after this works on the resolved copy. The caller's parameters are overwritten
    // only once the device exists.
    HRESULT hr = ResolvePresentation(focusWindow, behaviorFlags, *params, &resolved, &window);
    if (FAILED(hr))
        return hr;
    if (!Presentable(*info, resolved))
        return D3DERR_INVALIDCALL;
    if ((behaviorFlags & D3DCREATE_PUREDEVICE) && !(info->caps.DevCaps & D3DDEVCAPS_PUREDEVICE))
        return D3DERR_INVALIDCALL;
    // Comes after all argument checks, so an injected fault is spent only on a request that would
    // otherwise go ahead.
    if (Faulted(D3D9_NULL_FAULT_CREATE_DEVICE))
        return D3DERR_NOTAVAILABLE;
    creation.resolved = resolved;
    NullDevice* made = new NullDevice(this, creation, *info);
    if (!made->StartPresentation(resolved))
    {
        // Release and not delete, as the destructor is private. Destroying the device also returns
        // the reference it took on this object.
        made->Release();
        return D3DERR_INVALIDCALL;
    }
    *params = resolved;
    *device = made;
    return D3D_OK;
}

// ---- device: life cycle ----

NullDevice::NullDevice(NullDirect3D* d3d, const D3D9NullCreation& creation, const D3D9AdapterInfo& adapter)
    : DeviceCore(DefaultRenderStates(creation.resolved.EnableAutoDepthStencil != FALSE)), m_d3d(d3d),
      m_creation(creation), m_adapter(adapter), m_caps(adapter.caps)
{
    // The adapter's caps describe the card; these two fields describe this particular creation.
    m_caps.DeviceType = creation.type;
    m_caps.AdapterOrdinal = creation.adapter;
    // The device keeps its Direct3D object alive, so a program may release its own reference to
    // that object first. The destructor gives this one back.
    m_d3d->AddRef();
    ++g_liveObjects;
    std::fill(std::begin(m_transforms), std::end(m_transforms), Identity());
}

NullDevice::~NullDevice()
{
    --g_liveObjects;
    m_d3d->Release();
}

// Lets go of the objects the device itself holds. References that callers own are not touched,
// which is what allows Reset to look for them afterwards. It may run twice in a row, since each
// slot is null after the first time.
void NullDevice::ReleaseBindings()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (Bound<IDirect3DBaseTexture9>& s : m_samplers)
        s.Set(nullptr);
    for (Bound<IDirect3DSurface9>& t : m_targets)
        t.Set(nullptr);
    m_depth.Set(nullptr);
    for (Stream& s : m_streams)
        s.buffer.Set(nullptr);
    m_indices.Set(nullptr);
    m_declaration.Set(nullptr);
    m_vertexShader.Set(nullptr);
    m_pixelShader.Set(nullptr);
    if (m_implicit)
    {
        // The member is cleared before the chain is let go, so code reached from Unhold finds no
        // implicit chain instead of one being destroyed.
        std::exchange(m_implicit, nullptr)->Unhold();
    }
    if (m_autoDepth)
        std::exchange(m_autoDepth, nullptr)->Unhold();
}

// Shared by device creation and Reset. The old bindings go first, then the swap chain and depth
// buffer are made, then the states get their defaults, and only then are the new buffers bound.
bool NullDevice::StartPresentation(const D3DPRESENT_PARAMETERS& params)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    ReleaseBindings();
    m_implicit = new NullSwapChain(this, params);
    // Turns the new chain into one the device holds; the Unhold in ReleaseBindings is its
    // counterpart.
    m_implicit->DeviceOwned();
    if (params.EnableAutoDepthStencil)
    {
        FormatLayout layout;
        // An unknown depth format ends the start here, with a swap chain made but no target bound.
        // CreateDevice answers this by releasing the device.
        if (!LayoutOf(params.AutoDepthStencilFormat, &layout))
            return false;
        const D3DSURFACE_DESC desc{params.AutoDepthStencilFormat, D3DRTYPE_SURFACE,
                                   D3DUSAGE_DEPTHSTENCIL,         D3DPOOL_DEFAULT,
                                   params.MultiSampleType,        params.MultiSampleQuality,
                                   params.BackBufferWidth,        params.BackBufferHeight};
        m_autoDepth =
            new NullSurface(this, desc, layout, IsLockableDepthFormat(params.AutoDepthStencilFormat));
        // Tracked like any default-pool surface: a caller who obtained it through
        // GetDepthStencilSurface and kept it blocks the next Reset.
        Track(m_autoDepth, true);
        m_autoDepth->DeviceOwned();
    }
    // The defaults depend on the parameters, because Direct3D 9 turns depth testing on by default
    // only when an automatic depth buffer exists.
    m_states = DefaultRenderStates(params.EnableAutoDepthStencil != FALSE);
    DefaultStates();
    m_targets[0].Set(m_implicit->backBuffer(0));
    // Null when no automatic depth buffer was asked for, which leaves the device without one.
    m_depth.Set(m_autoDepth);
    // Covers the whole back buffer with the full depth range, as Direct3D 9 sets it on creation
    // and Reset.
    m_viewport = D3DVIEWPORT9{0, 0, params.BackBufferWidth, params.BackBufferHeight, 0.0f, 1.0f};
    m_inScene = false;
    return true;
}

// Covers the vertex format and the fixed-function and sampler states. Render states, viewport and
// targets are set by StartPresentation itself.
void NullDevice::DefaultStates()
{
    m_fvf = 0;
    for (DWORD s = 0; s < kTextureStages; ++s)
        DefaultStageStates(s, m_stageStates[s]);
    for (auto& s : m_samplerStates)
        DefaultSamplerStates(s);
    std::fill(std::begin(m_transforms), std::end(m_transforms), Identity());
    m_lights.clear();
    m_material = D3DMATERIAL9{};
    m_npatch = 0.0f;
}

HRESULT NullDevice::GetDirect3D(IDirect3D9** d3d)
{
    return HandOut<IDirect3D9>(m_d3d, d3d);
}

HRESULT NullDevice::TestCooperativeLevel()
{
    // Plays the script set by SetLevels: one level for each call, with the last one repeated.
    // After {DEVICELOST, DEVICENOTRESET}, the first call returns DEVICELOST and each later one
    // DEVICENOTRESET, until a Reset succeeds.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_levels.empty())
        return D3D_OK;
    const HRESULT level = m_levels.front();
    // The last entry is never removed, since an empty list would report a working device.
    if (m_levels.size() > 1)
        m_levels.erase(m_levels.begin());
    return level;
}

// Completes the parameters for Reset and for additional swap chains, then checks them by the same
// rule as device creation. The device window takes precedence; the window passed in is the
// fallback.
HRESULT NullDevice::ResolveTarget(const D3DPRESENT_PARAMETERS& asked, HWND window,
                                  D3DPRESENT_PARAMETERS* resolved)
{
    platform_d3d9::WindowInfo info;
    HRESULT hr =
        ResolveBackBuffer(asked.hDeviceWindow ? asked.hDeviceWindow : window, asked, resolved, &info);
    if (FAILED(hr))
        return hr;
    return m_d3d->Presentable(m_adapter, *resolved) ? D3D_OK : D3DERR_INVALIDCALL;
}

HRESULT NullDevice::Reset(D3DPRESENT_PARAMETERS* params)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_RESET};
    if (!params)
        return Refuse(std::move(call));
    call.params = *params;
    // Peeks at the level without advancing it. A device that is still lost or broken refuses the
    // Reset with that level; D3D_OK and DEVICENOTRESET go on.
    const HRESULT level = Level();
    if (level == D3DERR_DEVICELOST || level == D3DERR_DRIVERINTERNALERROR)
    {
        call.result = level;
        Log(std::move(call));
        return level;
    }
    D3DPRESENT_PARAMETERS resolved;
    // Checked before anything is released, so bad parameters leave the device with its bindings
    // and states unchanged.
    if (FAILED(ResolveTarget(*params, m_creation.focusWindow, &resolved)))
        return Refuse(std::move(call));
    // What the device holds itself does not count; a caller's reference to
    // a default-pool resource, a swap chain or a query does.
    ReleaseBindings();
    // Looks at callers' references only. A texture that was merely bound has just been let go and
    // does not count, while one the program still holds does.
    const bool held =
        std::any_of(m_tracked.begin(), m_tracked.end(), [](const Holdable* h) { return h->Callers() > 0; });
    if (held)
    {
        // The device is left without its bindings, as Direct3D 9 leaves a
        // device whose Reset failed: only a successful Reset brings it back.
        m_levels = {D3DERR_DEVICENOTRESET};
        return Refuse(std::move(call));
    }
    // Builds new buffers and puts the states back to their defaults, so a program has to set its
    // states again after a Reset.
    StartPresentation(resolved);
    // Ends the scripted levels: from here on the device reports D3D_OK.
    m_levels.clear();
    *params = resolved;
    Log(std::move(call));
    return D3D_OK;
}

HRESULT NullDevice::GetDeviceCaps(D3DCAPS9* caps)
{
    if (!caps)
        return D3DERR_INVALIDCALL;
    *caps = m_caps;
    return D3D_OK;
}

HRESULT NullDevice::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode)
{
    // Only the implicit swap chain, number 0, is reachable by number.
    if (swapChain != 0 || !mode)
        return D3DERR_INVALIDCALL;
    return m_d3d->GetAdapterDisplayMode(m_creation.adapter, mode);
}

HRESULT NullDevice::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* params)
{
    if (!params)
        return D3DERR_INVALIDCALL;
    *params = {m_creation.adapter, m_creation.type, m_creation.focusWindow, m_creation.behaviorFlags};
    return D3D_OK;
}

// ---- device: the calls the 2D renderer makes ----
// A refused BeginScene or EndScene is not logged: the 2D renderer's frame
// cycle ends a scene that its first frame never began, and its log has
// always shown only the frame.

HRESULT NullDevice::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_SET_TEXTURE};
    call.stage = stage;
    call.texture = texture;
    const int slot = SamplerSlot(stage);
    // TextureCore is the part the 2D, cube and volume textures share. A pointer that is no null
    // texture gives null here and is refused below.
    TextureCore* core = texture ? dynamic_cast<TextureCore*>(texture) : nullptr;
    // Only video-memory textures (default or managed pool) of this device.
    if (slot < 0 || (texture && (!core || HoldOf(texture) == nullptr ||
                                 (core->pool() != D3DPOOL_DEFAULT && core->pool() != D3DPOOL_MANAGED))))
        return Refuse(std::move(call));
    if (texture)
    {
        // GetDevice returns a counted reference. It is given back at once, as only the address is
        // compared with this device.
        IDirect3DDevice9* owner = nullptr;
        texture->GetDevice(&owner);
        if (owner)
            owner->Release();
        if (owner != this)
            return Refuse(std::move(call));
    }
    Log(std::move(call));
    // Replaces the previous texture of the slot; null empties it.
    m_samplers[slot].Set(texture);
    return D3D_OK;
}

HRESULT NullDevice::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const int slot = SamplerSlot(stage);
    if (slot < 0 || !texture)
        return D3DERR_INVALIDCALL;
    *texture = m_samplers[slot].object;
    // The reference is the caller's to release. An empty slot is no error: it yields null with
    // D3D_OK.
    if (*texture)
        (*texture)->AddRef();
    return D3D_OK;
}

HRESULT NullDevice::SetFVF(DWORD fvf)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_SET_FVF};
    call.fvf = fvf;
    Log(std::move(call));
    // A vertex format and a declaration replace each other.
    m_fvf = fvf;
    // A format of 0 only clears the format and leaves a bound declaration in place.
    // SetVertexDeclaration does the reverse for a non-null declaration.
    if (fvf)
        m_declaration.Set(nullptr);
    return D3D_OK;
}

HRESULT NullDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_SET_RENDERSTATE};
    call.state = state;
    call.value = value;
    // The bound protects m_states, which is indexed by the raw state number. Values are stored
    // unchecked.
    if (state >= D3DRS_MAX)
        return Refuse(std::move(call));
    Log(std::move(call));
    m_states[state] = value;
    return D3D_OK;
}

HRESULT NullDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                                    UINT stride)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_DRAW_UP};
    call.primitiveType = type;
    call.primitiveCount = primitiveCount;
    call.stride = stride;
    // A draw outside a scene is not refused, only marked in the log, so a test can find it.
    call.outsideScene = !m_inScene;
    UINT count = 0;
    // VertexCount turns primitives into vertices and refuses an unknown type. A null vertex
    // pointer is accepted only when no vertex is needed.
    if (!VertexCount(type, primitiveCount, &count) || stride == 0 || (count && !vertices) ||
        primitiveCount > m_caps.MaxPrimitiveCount)
        return Refuse(std::move(call));
    const uint8_t* bytes = static_cast<const uint8_t*>(vertices);
    // The vertices are copied because the caller may reuse the memory once the call returns. Two
    // listed triangles at a stride of 20 are 6 * 20 = 120 bytes.
    if (count)
        call.vertices.assign(bytes, bytes + size_t(count) * stride);
    Log(std::move(call));
    // A draw from memory leaves stream 0 unbound, as in Direct3D 9.
    m_streams[0].buffer.Set(nullptr);
    m_streams[0].offset = m_streams[0].stride = 0;
    return D3D_OK;
}

HRESULT NullDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z,
                          DWORD stencil)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_CLEAR};
    call.flags = flags;
    call.colour = colour;
    call.z = z;
    call.stencil = stencil;
    call.outsideScene = !m_inScene;
    if (count && rects)
        call.rects.assign(rects, rects + count);
    // The cast relies on the depth slot only ever receiving a NullSurface: SetDepthStencilSurface
    // checks for one and StartPresentation makes one.
    NullSurface* depth = m_depth.object ? static_cast<NullSurface*>(m_depth.object) : nullptr;
    // Refuses a rectangle count without rectangles, flags that name no buffer, a depth or stencil
    // clear without a depth buffer, a stencil clear on a format without stencil, and a depth
    // outside 0 to 1.
    if ((count && !rects) || !(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) ||
        ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depth) ||
        ((flags & D3DCLEAR_STENCIL) && depth && !HasStencil(depth->desc().Format)) || z < 0.0f || z > 1.0f)
        return Refuse(std::move(call));
    Log(std::move(call));
    return D3D_OK;
}

HRESULT NullDevice::BeginScene()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Scenes do not nest: a second BeginScene before EndScene fails and leaves the scene open.
    if (m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = true;
    Log(D3D9NullCall{D3D9_CALL_BEGIN_SCENE});
    return D3D_OK;
}

HRESULT NullDevice::EndScene()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = false;
    Log(D3D9NullCall{D3D9_CALL_END_SCENE});
    return D3D_OK;
}

HRESULT NullDevice::Present(const RECT* sourceRect, const RECT* destRect, HWND window, const RGNDATA*)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_PRESENT};
    call.hasSourceRect = sourceRect != nullptr;
    if (sourceRect)
        call.sourceRect = *sourceRect;
    call.hasDestRect = destRect != nullptr;
    if (destRect)
        call.destRect = *destRect;
    call.window = window;
    // Present reports the current level but does not advance the script; a program has to call
    // TestCooperativeLevel for that.
    const HRESULT level = Level();
    // A device that is ready to be reset still presents as DEVICELOST, because Direct3D 9 gives
    // DEVICENOTRESET only from TestCooperativeLevel.
    call.result = level == D3D_OK                       ? D3D_OK
                  : level == D3DERR_DRIVERINTERNALERROR ? D3DERR_DRIVERINTERNALERROR
                                                        : D3DERR_DEVICELOST;
    // Kept apart because the record is moved into the log on the next line.
    const HRESULT result = call.result;
    Log(std::move(call));
    return result;
}

// ---- device: creation ----

HRESULT NullDevice::RefuseCreate(D3DRESOURCETYPE type, UINT width, UINT height, UINT depth, UINT levels,
                                 DWORD usage, D3DFORMAT format, D3DPOOL pool)
{
    // Records what was asked, before any adjustment. Buffers pass their length as the width and
    // zero for the other sizes.
    D3D9NullCall call{D3D9_CALL_CREATE};
    call.resourceType = type;
    call.width = width;
    call.height = height;
    call.depth = depth;
    call.levels = levels;
    call.usage = usage;
    call.format = format;
    call.pool = pool;
    return Refuse(std::move(call));
}

bool NullDevice::FormatAllowed(D3DRESOURCETYPE type, D3DFORMAT format, DWORD usage) const
{
    FormatLayout layout;
    // Both are needed: the layout so that the bytes can be stored, and the adapter's support so
    // that the device offers no more than the described card.
    return LayoutOf(format, &layout) && SupportsFormat(m_adapter, type, format, usage);
}

namespace
{
// Direct3D 9's rules on usage and pool that every texture kind shares.
bool TextureUsageAllowed(DWORD usage, D3DPOOL pool)
{
    // Scratch has the highest number of the pools the device accepts, so this turns away anything
    // beyond it.
    if (pool > D3DPOOL_SCRATCH)
        return false;
    // Targets are written by the card and so live in the default pool only.
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT)
        return false;
    // Managed resources are restored from a system copy, which Direct3D 9 does not combine with
    // dynamic usage.
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)
        return false;
    if ((usage & D3DUSAGE_RENDERTARGET) && (usage & D3DUSAGE_DEPTHSTENCIL))
        return false;
    return true;
}

// The usages a creation asks the adapter about.
DWORD AskedUsage(DWORD usage)
{
    // Other bits, such as D3DUSAGE_WRITEONLY, are hints that do not decide whether a format is
    // supported, so they are left out of the question.
    return usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC);
}
} // namespace

HRESULT NullDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                  D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* sharedHandle)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (texture)
        *texture = nullptr;
    FormatLayout layout;
    // Turns the requested level count into the number to make; 0 stands for a refused request.
    // Zero sizes are caught first and never reach MipLevels.
    const UINT made = width && height ? MipLevels(width, height, levels) : 0;
    if (!texture || sharedHandle || made == 0 || width > m_caps.MaxTextureWidth ||
        height > m_caps.MaxTextureHeight || !TextureUsageAllowed(usage, pool) || !LayoutOf(format, &layout) ||
        (pool != D3DPOOL_SCRATCH && !FormatAllowed(D3DRTYPE_TEXTURE, format, AskedUsage(usage))) ||
        (layout.compressed() && (width % 4 || height % 4)))
        return RefuseCreate(D3DRTYPE_TEXTURE, width, height, 1, levels, usage, format, pool);
    // Unlike a refusal, an injected fault returns its error without a log entry. It follows the
    // checks, so an invalid request does not use it up.
    if (Faulted(D3D9_NULL_FAULT_CREATE_TEXTURE))
        return D3DERR_OUTOFVIDEOMEMORY;
    const UINT padding = RowPadding();
    std::vector<Plane> planes;
    // Each level halves the one before, but no side goes below 1: an 8 x 2 texture with a full
    // chain has levels 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
    for (UINT i = 0, w = width, h = height; i < made; ++i, w = std::max(1u, w / 2), h = std::max(1u, h / 2))
        planes.push_back(MakePlane(w, h, 1, layout, padding));
    *texture = new NullTexture(this, usage, format, pool, std::move(planes));
    return D3D_OK;
}

HRESULT NullDevice::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DCubeTexture9** texture, HANDLE* sharedHandle)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (texture)
        *texture = nullptr;
    FormatLayout layout;
    // The faces are square, so the one edge serves as both width and height here and in the log.
    const UINT made = edge ? MipLevels(edge, edge, levels) : 0;
    if (!texture || sharedHandle || made == 0 || edge > m_caps.MaxTextureWidth ||
        !TextureUsageAllowed(usage, pool) || !LayoutOf(format, &layout) ||
        (pool != D3DPOOL_SCRATCH && !FormatAllowed(D3DRTYPE_CUBETEXTURE, format, AskedUsage(usage))) ||
        (layout.compressed() && edge % 4))
        return RefuseCreate(D3DRTYPE_CUBETEXTURE, edge, edge, 1, levels, usage, format, pool);
    const UINT padding = RowPadding();
    std::vector<Plane> planes;
    // The planes are ordered by face first and by level within it. With 4 levels, face 2 level 1
    // is plane 2 * 4 + 1 = 9. NullCubeTexture receives the list in this order.
    for (UINT face = 0; face < 6; ++face)
        for (UINT i = 0, e = edge; i < made; ++i, e = std::max(1u, e / 2))
            planes.push_back(MakePlane(e, e, 1, layout, padding));
    *texture = new NullCubeTexture(this, usage, format, pool, std::move(planes));
    return D3D_OK;
}

HRESULT NullDevice::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                        D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** texture,
                                        HANDLE* sharedHandle)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (texture)
        *texture = nullptr;
    FormatLayout layout;
    const UINT made = width && height && depth ? MipLevels(width, height, levels, depth) : 0;
    // Volumes have their own size limit in the caps, applied to all three sides.
    const UINT extent = m_caps.MaxVolumeExtent;
    if (!texture || sharedHandle || made == 0 || width > extent || height > extent || depth > extent ||
        (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) || !TextureUsageAllowed(usage, pool) ||
        !LayoutOf(format, &layout) ||
        (pool != D3DPOOL_SCRATCH && !FormatAllowed(D3DRTYPE_VOLUMETEXTURE, format, AskedUsage(usage))) ||
        (layout.compressed() && (width % 4 || height % 4)))
        return RefuseCreate(D3DRTYPE_VOLUMETEXTURE, width, height, depth, levels, usage, format, pool);
    std::vector<Plane> planes;
    // The depth halves along with the sides: 8 x 4 x 2 is followed by 4 x 2 x 1, 2 x 1 x 1 and 1 x
    // 1 x 1. Volume rows get no extra padding, whatever the settings say.
    for (UINT i = 0, w = width, h = height, d = depth; i < made;
         ++i, w = std::max(1u, w / 2), h = std::max(1u, h / 2), d = std::max(1u, d / 2))
        planes.push_back(MakePlane(w, h, d, layout, 0));
    *texture = new NullVolumeTexture(this, usage, format, pool, std::move(planes));
    return D3D_OK;
}

HRESULT NullDevice::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DSurface9** surface, HANDLE* sharedHandle)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (surface)
        *surface = nullptr;
    FormatLayout layout;
    // Direct3D 9 makes no managed offscreen surface.
    if (!surface || sharedHandle || width == 0 || height == 0 || width > kMaxSurfaceSize ||
        height > kMaxSurfaceSize || pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH ||
        !LayoutOf(format, &layout) || IsDepthFormat(format) ||
        (pool != D3DPOOL_SCRATCH && !FormatAllowed(D3DRTYPE_SURFACE, format, 0)))
        return RefuseCreate(D3DRTYPE_SURFACE, width, height, 1, 1, 0, format, pool);
    const D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height};
    NullSurface* made = new NullSurface(this, desc, layout, true);
    // Only default-pool surfaces have to be gone before a Reset; system-memory and scratch
    // surfaces may live through it.
    if (pool == D3DPOOL_DEFAULT)
        Track(made, true);
    *surface = made;
    return D3D_OK;
}

HRESULT NullDevice::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                       D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL lockable,
                                       IDirect3DSurface9** surface, HANDLE* sharedHandle)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (surface)
        *surface = nullptr;
    FormatLayout layout;
    // Worked out before the checks, since the quality test needs it. The requested quality has to
    // be below this count.
    const DWORD levels = MultiSampleLevels(m_adapter, format, multiSample);
    // A multisampled target cannot be locked.
    if (!surface || sharedHandle || width == 0 || height == 0 || width > m_caps.MaxTextureWidth ||
        height > m_caps.MaxTextureHeight || !LayoutOf(format, &layout) ||
        !FormatAllowed(D3DRTYPE_SURFACE, format, D3DUSAGE_RENDERTARGET) || quality >= levels ||
        (lockable && multiSample != D3DMULTISAMPLE_NONE))
        return RefuseCreate(D3DRTYPE_SURFACE, width, height, 1, 1, D3DUSAGE_RENDERTARGET, format,
                            D3DPOOL_DEFAULT);
    // Shared with CreateDepthStencilSurface: a surface fault is taken by whichever of the two is
    // called first.
    if (Faulted(D3D9_NULL_FAULT_CREATE_SURFACE))
        return D3DERR_OUTOFVIDEOMEMORY;
    const D3DSURFACE_DESC desc{
        format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, multiSample, quality, width,
        height};
    NullSurface* made = new NullSurface(this, desc, layout, lockable != FALSE);
    // Render targets always live in the default pool, so each one a caller still holds blocks a
    // Reset.
    Track(made, true);
    *surface = made;
    return D3D_OK;
}

HRESULT NullDevice::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                              D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL,
                                              IDirect3DSurface9** surface, HANDLE* sharedHandle)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (surface)
        *surface = nullptr;
    FormatLayout layout;
    const DWORD levels = MultiSampleLevels(m_adapter, format, multiSample);
    if (!surface || sharedHandle || width == 0 || height == 0 || width > m_caps.MaxTextureWidth ||
        height > m_caps.MaxTextureHeight || !IsDepthFormat(format) || !LayoutOf(format, &layout) ||
        !FormatAllowed(D3DRTYPE_SURFACE, format, D3DUSAGE_DEPTHSTENCIL) || quality >= levels)
        return RefuseCreate(D3DRTYPE_SURFACE, width, height, 1, 1, D3DUSAGE_DEPTHSTENCIL, format,
                            D3DPOOL_DEFAULT);
    if (Faulted(D3D9_NULL_FAULT_CREATE_SURFACE))
        return D3DERR_OUTOFVIDEOMEMORY;
    const D3DSURFACE_DESC desc{
        format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, multiSample, quality, width,
        height};
    // The caller cannot choose whether a depth buffer can be locked: the format decides, and
    // multisampling rules it out.
    NullSurface* made = new NullSurface(this, desc, layout,
                                        IsLockableDepthFormat(format) && multiSample == D3DMULTISAMPLE_NONE);
    Track(made, true);
    *surface = made;
    return D3D_OK;
}

HRESULT NullDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9** buffer, HANDLE* sharedHandle)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (buffer)
        *buffer = nullptr;
    // A format of 0 is allowed and means the contents are not described; a non-zero format without
    // a valid position has size 0 and is refused. The injected fault is tested last in the
    // condition, so only a request that passes every other test spends it.
    const UINT vertex = fvf ? FVFSize(fvf) : 0;
    // A buffer of a vertex format holds at least one vertex of it.
    if (!buffer || sharedHandle || length == 0 || pool == D3DPOOL_SCRATCH || pool > D3DPOOL_SCRATCH ||
        ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) ||
        (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) ||
        (fvf && (vertex == 0 || length < vertex)) || BufferTooLarge(length) ||
        Faulted(D3D9_NULL_FAULT_CREATE_BUFFER))
        return RefuseCreate(D3DRTYPE_VERTEXBUFFER, length, 0, 0, 0, usage, D3DFMT_VERTEXDATA, pool);
    *buffer = new NullVertexBuffer(this, length, usage, fvf, pool);
    return D3D_OK;
}

HRESULT NullDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer9** buffer, HANDLE* sharedHandle)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (buffer)
        *buffer = nullptr;
    // 32-bit indices are refused on an adapter whose highest vertex index fits in 16 bits. The
    // fault again comes last, and like the vertex buffer's it is logged as a refused creation.
    if (!buffer || sharedHandle || length == 0 || pool == D3DPOOL_SCRATCH || pool > D3DPOOL_SCRATCH ||
        ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) ||
        (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) ||
        (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) ||
        (format == D3DFMT_INDEX32 && m_caps.MaxVertexIndex <= 0xFFFF) || BufferTooLarge(length) ||
        Faulted(D3D9_NULL_FAULT_CREATE_BUFFER))
        return RefuseCreate(D3DRTYPE_INDEXBUFFER, length, 0, 0, 0, usage, format, pool);
    *buffer = new NullIndexBuffer(this, length, usage, format, pool);
    return D3D_OK;
}

HRESULT NullDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                            IDirect3DVertexDeclaration9** declaration)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (declaration)
        *declaration = nullptr;
    std::vector<D3DVERTEXELEMENT9> list;
    bool valid = elements && declaration;
    // The array carries no length, so the elements are read one by one up to the end marker.
    // Reading stops at the first invalid element.
    for (UINT i = 0; valid; ++i)
    {
        // Without an end marker in the first MAXD3DDECLLENGTH entries the declaration is refused,
        // which also bounds how far the caller's memory is read.
        if (i >= MAXD3DDECLLENGTH)
        {
            valid = false;
            break;
        }
        const D3DVERTEXELEMENT9& e = elements[i];
        // Added before it is checked, which is why the search for duplicates stops one short of
        // the end: the element would otherwise match itself.
        list.push_back(e);
        // Stream 0xFF marks the end. The marker stays in the stored list, and code that walks the
        // elements has to skip it, as VertexSourceReady does.
        if (e.Stream == 0xFF)
        {
            valid = e.Type == D3DDECLTYPE_UNUSED;
            break;
        }
        // Streams in range, known types at four-byte offsets, and each usage
        // and index once.
        valid = e.Stream < m_caps.MaxStreams && e.Type < D3DDECLTYPE_UNUSED && e.Offset % 4 == 0 &&
                e.Usage <= D3DDECLUSAGE_SAMPLE &&
                std::none_of(list.begin(), list.end() - 1,
                             [&](const D3DVERTEXELEMENT9& o)
                             { return o.Usage == e.Usage && o.UsageIndex == e.UsageIndex; });
    }
    if (!valid)
    {
        D3D9NullCall call{D3D9_CALL_CREATE};
        // The number of elements read, counting the one that failed, which helps to find the bad
        // entry.
        call.count = UINT(list.size());
        return Refuse(std::move(call));
    }
    *declaration = new NullDeclaration(this, std::move(list));
    return D3D_OK;
}

namespace
{
// The tokens of a shader up to and including the end token, when the
// version token is of the kind (0xFFFE vertex, 0xFFFF pixel) and not above
// the highest; comments are skipped whole. Empty when refused.
std::vector<DWORD> ShaderTokens(const DWORD* function, DWORD kind, DWORD highest)
{
    // Bounds the walk over a token stream that has no end token.
    constexpr size_t kMaxTokens = 1u << 20;
    std::vector<DWORD> tokens;
    // The high half of the first token is the shader kind and the low half its version: 0xFFFE0200
    // is a vertex shader of version 2.0, refused when the caps stop at 1.1.
    if (!function || (function[0] >> 16) != kind || (function[0] & 0xFFFF) > (highest & 0xFFFF))
        return tokens;
    for (size_t i = 0; i < kMaxTokens; ++i)
    {
        const DWORD t = function[i];
        tokens.push_back(t);
        if (i > 0 && t == 0x0000FFFF)
            return tokens;
        // A comment has 0xFFFE in the low half and its length in bits 16 to 30: 0x0003FFFE is
        // followed by three words. They are copied without being looked at, because one of them
        // could equal the end token.
        if (i > 0 && (t & 0xFFFF) == 0xFFFE)
        {
            const DWORD words = (t >> 16) & 0x7FFF;
            tokens.insert(tokens.end(), function + i + 1, function + i + 1 + words);
            // Steps over the comment's words; the loop's own increment then moves past the comment
            // token.
            i += words;
        }
    }
    // No end token was found within the limit. An empty list is the refusal, as a valid shader has
    // at least its version and end tokens.
    tokens.clear();
    return tokens;
}
} // namespace

HRESULT NullDevice::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (shader)
        *shader = nullptr;
    // The allowed version comes from the caps, so an adapter with lower caps refuses newer shaders
    // here and not at the draw.
    std::vector<DWORD> tokens = ShaderTokens(function, 0xFFFE, m_caps.VertexShaderVersion);
    if (!shader || tokens.empty())
        return Refuse(D3D9NullCall{D3D9_CALL_CREATE});
    *shader = new NullVertexShader(this, std::move(tokens));
    return D3D_OK;
}

HRESULT NullDevice::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (shader)
        *shader = nullptr;
    // Same path as the vertex shader, with the pixel kind and the pixel version limit.
    std::vector<DWORD> tokens = ShaderTokens(function, 0xFFFF, m_caps.PixelShaderVersion);
    if (!shader || tokens.empty())
        return Refuse(D3D9NullCall{D3D9_CALL_CREATE});
    *shader = new NullPixelShader(this, std::move(tokens));
    return D3D_OK;
}

HRESULT NullDevice::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const bool supported =
        std::find(m_adapter.queries.begin(), m_adapter.queries.end(), type) != m_adapter.queries.end();
    // A null output is a valid question in Direct3D 9: it asks whether the query type is supported
    // without making one.
    if (!query)
        return supported ? D3D_OK : D3DERR_NOTAVAILABLE;
    *query = nullptr;
    if (!supported)
        return D3DERR_NOTAVAILABLE;
    *query = new NullQuery(this, type);
    return D3D_OK;
}

HRESULT NullDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** chain)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (chain)
        *chain = nullptr;
    D3DPRESENT_PARAMETERS resolved{};
    // Additional swap chains are windowed only.
    if (!params || !chain || !params->Windowed ||
        FAILED(ResolveTarget(*params, m_creation.focusWindow, &resolved)))
    {
        // The parameters are logged as the caller gave them, without what resolving filled in.
        D3D9NullCall call{D3D9_CALL_CREATE};
        if (params)
            call.params = *params;
        return Refuse(std::move(call));
    }
    *params = resolved;
    *chain = new NullSwapChain(this, resolved);
    return D3D_OK;
}

// ---- device: states ----

HRESULT NullDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_SET_TEXTURESTAGESTATE};
    call.stage = stage;
    call.type = type;
    call.value = value;
    // The adapter may offer fewer stages than the table holds. Taking the smaller number respects
    // the caps and keeps the index inside the table.
    if (stage >= std::min<DWORD>(kTextureStages, m_caps.MaxTextureBlendStages) || !KnownStageState(type))
        return Refuse(std::move(call));
    m_stageStates[stage][type] = value;
    Log(std::move(call));
    return D3D_OK;
}

HRESULT NullDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_SET_SAMPLERSTATE};
    call.stage = sampler;
    call.type = type;
    call.value = value;
    const int slot = SamplerSlot(sampler);
    if (slot < 0 || type < D3DSAMP_ADDRESSU || type > D3DSAMP_DMAPOFFSET)
        return Refuse(std::move(call));
    // Stored under the slot, not the sampler number, so vertex sampler 257 writes row 16.
    // GetSamplerState maps the number the same way.
    m_samplerStates[slot][type] = value;
    Log(std::move(call));
    return D3D_OK;
}

HRESULT NullDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_SET_TRANSFORM};
    call.type = state;
    // The matrix is copied into the record only if there is one; the refusal of a null matrix
    // follows below.
    if (matrix)
        call.matrix = *matrix;
    const int slot = TransformSlot(state);
    if (slot < 0 || !matrix)
        return Refuse(std::move(call));
    // Written to the slot that GetTransform reads through the same mapping.
    m_transforms[slot] = *matrix;
    Log(std::move(call));
    return D3D_OK;
}

HRESULT NullDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const int slot = TransformSlot(state);
    if (slot < 0 || !matrix)
        return D3DERR_INVALIDCALL;
    *matrix = m_transforms[slot];
    return D3D_OK;
}

HRESULT NullDevice::SetLight(DWORD index, const D3DLIGHT9* light)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_SET_LIGHT};
    call.index = index;
    if (light)
        call.light = *light;
    // Direct3D 9's checks: a known type, a range it can use, a non-zero
    // direction where one is read, a spot cone that opens outward.
    bool valid = light && light->Type >= D3DLIGHT_POINT && light->Type <= D3DLIGHT_DIRECTIONAL;
    // The range may not exceed the square root of the largest float, so that its square still fits
    // in one. A directional light has neither range nor attenuation, so these fields are not
    // looked at.
    if (valid && light->Type != D3DLIGHT_DIRECTIONAL)
        valid = light->Range >= 0.0f && light->Range <= std::sqrt(3.402823466e38f) &&
                light->Attenuation0 >= 0.0f && light->Attenuation1 >= 0.0f && light->Attenuation2 >= 0.0f;
    // A point light shines in all directions, so its direction may be zero.
    if (valid && light->Type != D3DLIGHT_POINT)
        valid = light->Direction.x != 0.0f || light->Direction.y != 0.0f || light->Direction.z != 0.0f;
    // Theta is the inner cone and Phi the outer one, in radians: the inner must not be wider than
    // the outer, nor the outer wider than half a turn.
    if (valid && light->Type == D3DLIGHT_SPOT)
        valid = light->Theta >= 0.0f && light->Phi >= light->Theta && light->Phi <= 3.1415927f;
    if (!valid)
        return Refuse(std::move(call));
    // A new light starts switched off. Setting a known one replaces its values and keeps its
    // switch.
    auto found = m_lights.find(index);
    if (found == m_lights.end())
        m_lights[index] = Light{*light, false};
    else
        found->second.light = *light;
    Log(std::move(call));
    return D3D_OK;
}

HRESULT NullDevice::GetLight(DWORD index, D3DLIGHT9* light)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto found = m_lights.find(index);
    if (!light || found == m_lights.end())
        return D3DERR_INVALIDCALL;
    *light = found->second.light;
    return D3D_OK;
}

HRESULT NullDevice::LightEnable(DWORD index, BOOL enable)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_LIGHT_ENABLE};
    call.index = index;
    call.value = DWORD(enable);
    // The lookup does not depend on the enable flag, so switching off a light that was never set
    // also creates the default light, and GetLight then finds it.
    auto found = m_lights.find(index);
    if (found == m_lights.end())
    {
        // Enabling a light never set makes Direct3D 9's default light: white,
        // directional, along +z.
        D3DLIGHT9 d{};
        d.Type = D3DLIGHT_DIRECTIONAL;
        d.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        d.Direction = {0.0f, 0.0f, 1.0f};
        found = m_lights.emplace(index, Light{d, false}).first;
    }
    // Any non-zero BOOL switches the light on, while the log keeps the value exactly as passed.
    found->second.enabled = enable != FALSE;
    Log(std::move(call));
    return D3D_OK;
}

HRESULT NullDevice::SetMaterial(const D3DMATERIAL9* material)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_SET_MATERIAL};
    if (!material)
        return Refuse(std::move(call));
    call.material = *material;
    m_material = *material;
    Log(std::move(call));
    return D3D_OK;
}

HRESULT NullDevice::GetMaterial(D3DMATERIAL9* material)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!material)
        return D3DERR_INVALIDCALL;
    *material = m_material;
    return D3D_OK;
}

HRESULT NullDevice::SetViewport(const D3DVIEWPORT9* viewport)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_SET_VIEWPORT};
    if (viewport)
        call.viewport = *viewport;
    // The cast relies on slot 0 holding a NullSurface: the implicit chain's back buffer or a
    // surface SetRenderTarget has checked. The slot is null after a failed Reset, and the viewport
    // is then refused.
    const NullSurface* target = static_cast<NullSurface*>(m_targets[0].object);
    // Inside render target 0, with depths in [0, 1].
    if (!viewport || !target || viewport->Width == 0 || viewport->Height == 0 ||
        uint64_t(viewport->X) + viewport->Width > target->desc().Width ||
        uint64_t(viewport->Y) + viewport->Height > target->desc().Height || !(viewport->MinZ >= 0.0f) ||
        !(viewport->MaxZ <= 1.0f) || viewport->MinZ > viewport->MaxZ)
        return Refuse(std::move(call));
    // Stored only when it fits the current target; SetRenderTarget replaces it when target 0
    // changes.
    m_viewport = *viewport;
    Log(std::move(call));
    return D3D_OK;
}

HRESULT NullDevice::GetViewport(D3DVIEWPORT9* viewport)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!viewport)
        return D3DERR_INVALIDCALL;
    *viewport = m_viewport;
    return D3D_OK;
}

HRESULT NullDevice::SetNPatchMode(float segments)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_SET_NPATCHMODE};
    call.segments = segments;
    // Written as a negated comparison so that a NaN, for which each comparison is false, is
    // refused as well.
    if (!(segments >= 0.0f))
        return Refuse(std::move(call));
    m_npatch = segments;
    Log(std::move(call));
    return D3D_OK;
}

// ---- device: targets ----

HRESULT NullDevice::SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_SET_RENDERTARGET};
    call.index = index;
    call.object = surface;
    // Null for a null surface and for one of another device; the check below tells the two apart.
    NullSurface* s = Own<NullSurface>(surface);
    // Target 0 can be replaced but not removed, while the others may be set to null. A surface has
    // to be made by this device with render target usage.
    if (index >= std::min<UINT>(kRenderTargets, m_caps.NumSimultaneousRTs) || (index == 0 && !surface) ||
        (surface && (!s || !(s->desc().Usage & D3DUSAGE_RENDERTARGET))))
        return Refuse(std::move(call));
    // From here on a target at index 0 is known to exist, as the check above refused null for it;
    // the viewport line below depends on that.
    m_targets[index].Set(surface);
    // A new target 0 brings a viewport over the whole of it.
    if (index == 0)
        m_viewport = D3DVIEWPORT9{0, 0, s->desc().Width, s->desc().Height, 0.0f, 1.0f};
    Log(std::move(call));
    return D3D_OK;
}

HRESULT NullDevice::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (index >= std::min<UINT>(kRenderTargets, m_caps.NumSimultaneousRTs))
        return D3DERR_INVALIDCALL;
    // An empty slot is reported as NOTFOUND, which a caller can tell from a bad index.
    if (!m_targets[index].object)
        return D3DERR_NOTFOUND;
    *surface = m_targets[index].object;
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT NullDevice::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_SET_DEPTHSTENCIL};
    call.object = surface;
    NullSurface* s = Own<NullSurface>(surface);
    // Null is allowed and unbinds the depth buffer, after which Clear refuses depth and stencil
    // flags.
    if (surface && (!s || !(s->desc().Usage & D3DUSAGE_DEPTHSTENCIL)))
        return Refuse(std::move(call));
    m_depth.Set(surface);
    Log(std::move(call));
    return D3D_OK;
}

HRESULT NullDevice::GetDepthStencilSurface(IDirect3DSurface9** surface)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = m_depth.object;
    if (!*surface)
        return D3DERR_NOTFOUND;
    (*surface)->AddRef();
    return D3D_OK;
}

HRESULT NullDevice::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                  IDirect3DSurface9** surface)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (surface)
        *surface = nullptr;
    // Without an implicit chain, as after a failed Reset, there is no back buffer to give.
    if (swapChain != 0 || !m_implicit)
        return D3DERR_INVALIDCALL;
    return m_implicit->GetBackBuffer(index, type, surface);
}

// ---- device: vertex data and shaders ----

HRESULT NullDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_SET_VERTEXDECLARATION};
    call.object = declaration;
    if (declaration && !Own<NullDeclaration>(declaration))
        return Refuse(std::move(call));
    m_declaration.Set(declaration);
    // The mirror of SetFVF: at most one of the two describes the vertices. A null declaration
    // leaves the format alone.
    if (declaration)
        m_fvf = 0;
    Log(std::move(call));
    return D3D_OK;
}

HRESULT NullDevice::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_SET_STREAMSOURCE};
    call.index = stream;
    call.object = buffer;
    call.offset = offset;
    call.stride = stride;
    NullVertexBuffer* b = Own<NullVertexBuffer>(buffer);
    // An offset equal to the buffer's length and a stride of 0 are both accepted here. A draw that
    // would read past the end or use a zero stride is refused later by VertexSourceReady.
    if (stream >= std::min<UINT>(kStreams, m_caps.MaxStreams) || (buffer && !b) || offset % 4 ||
        stride > m_caps.MaxStreamStride || (b && offset > b->length()))
        return Refuse(std::move(call));
    // Setting a null buffer still stores the offset and stride given with it.
    m_streams[stream].buffer.Set(buffer);
    m_streams[stream].offset = offset;
    m_streams[stream].stride = stride;
    Log(std::move(call));
    return D3D_OK;
}

HRESULT NullDevice::SetStreamSourceFreq(UINT stream, UINT setting)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_SET_STREAMSOURCEFREQ};
    call.index = stream;
    call.value = setting;
    if (!ValidStreamFrequency(stream, setting, std::min<UINT>(kStreams, m_caps.MaxStreams)))
        return Refuse(std::move(call));
    // Kept as the raw setting, with any instancing flag bits still in it.
    m_streams[stream].frequency = setting;
    Log(std::move(call));
    return D3D_OK;
}

HRESULT NullDevice::SetIndices(IDirect3DIndexBuffer9* buffer)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_SET_INDICES};
    call.object = buffer;
    // Null passes and unbinds the indices; an indexed draw is then refused until a new buffer is
    // set.
    if (buffer && !Own<NullIndexBuffer>(buffer))
        return Refuse(std::move(call));
    m_indices.Set(buffer);
    Log(std::move(call));
    return D3D_OK;
}

HRESULT NullDevice::SetVertexShader(IDirect3DVertexShader9* shader)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_SET_VERTEXSHADER};
    call.object = shader;
    // Null passes and returns the vertex stage to the fixed functions.
    if (shader && !Own<NullVertexShader>(shader))
        return Refuse(std::move(call));
    m_vertexShader.Set(shader);
    Log(std::move(call));
    return D3D_OK;
}

HRESULT NullDevice::SetPixelShader(IDirect3DPixelShader9* shader)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_SET_PIXELSHADER};
    call.object = shader;
    // As for the vertex shader: null is accepted, and a shader of another device is not.
    if (shader && !Own<NullPixelShader>(shader))
        return Refuse(std::move(call));
    m_pixelShader.Set(shader);
    Log(std::move(call));
    return D3D_OK;
}

template <class T>
HRESULT NullDevice::SetConstants(D3D9_NULL_CALL kind, UINT start, const T* data, UINT count, UINT registers,
                                 UINT bytesPerRegister)
{
    // The shared path of the six constant setters. The values are only written to the log; the
    // device keeps no register contents to read back.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{kind};
    call.index = start;
    call.count = count;
    // The start is checked first, so the subtraction cannot wrap. With 224 registers and a start
    // of 220, a count of 4 passes and 5 is refused, and a huge count cannot overflow a sum.
    if ((count && !data) || start > registers || count > registers - start)
        return Refuse(std::move(call));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
    if (count)
        call.data.assign(bytes, bytes + size_t(count) * bytesPerRegister);
    Log(std::move(call));
    return D3D_OK;
}

// ---- device: draws ----

bool NullDevice::VertexSourceReady(UINT firstVertex, UINT vertexCount) const
{
    // The streams the vertex source reads: stream 0 for a vertex format,
    // every stream of a declaration's elements.
    std::vector<UINT> used;
    // A declaration is looked at first, then a vertex format; with neither, the draw has no vertex
    // source.
    if (m_declaration.object)
    {
        for (const D3DVERTEXELEMENT9& e : static_cast<NullDeclaration*>(m_declaration.object)->elements())
        {
            // The end marker names no real stream, and its 0xFF must not be used as an index into
            // m_streams.
            if (e.Stream == 0xFF)
                continue;
            // Every element lies inside its stream's vertex.
            if (m_streams[e.Stream].stride && e.Offset + DeclTypeSize(e.Type) > m_streams[e.Stream].stride)
                return false;
            // Several elements usually share one stream, and each stream needs checking only once
            // below.
            if (std::find(used.begin(), used.end(), e.Stream) == used.end())
                used.push_back(e.Stream);
        }
    }
    else if (m_fvf)
        used.push_back(0);
    else
        return false;
    for (UINT s : used)
    {
        const Stream& stream = m_streams[s];
        const NullVertexBuffer* b = static_cast<NullVertexBuffer*>(stream.buffer.object);
        // A zero stride is passed over in the element check above and refused here. A locked
        // buffer may still be changing, so it cannot be drawn from.
        if (!b || stream.stride == 0 || b->locked())
            return false;
        // Computed in 64 bits, since large arguments could wrap in 32 and seem to fit. From vertex
        // 10, three vertices at a stride of 20 need offset + 260 bytes.
        if (vertexCount &&
            uint64_t(stream.offset) + (uint64_t(firstVertex) + vertexCount) * stream.stride > b->length())
            return false;
    }
    return true;
}

void NullDevice::Snapshot(D3D9NullCall* call) const
{
    // Lists only the streams that have a buffer, each with its number, so the entry's position in
    // the list is not the stream number.
    for (UINT s = 0; s < kStreams; ++s)
        if (m_streams[s].buffer.object)
            call->streams.push_back(
                {s, m_streams[s].buffer.object, m_streams[s].offset, m_streams[s].stride});
    call->indices = m_indices.object;
    call->declaration = m_declaration.object;
    call->fvf = m_fvf;
    call->vertexShader = m_vertexShader.object;
    call->pixelShader = m_pixelShader.object;
    call->outsideScene = !m_inScene;
}

HRESULT NullDevice::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_DRAW};
    call.primitiveType = type;
    call.startVertex = startVertex;
    call.primitiveCount = primitiveCount;
    // Taken before the checks, so a refused draw also shows the bindings it was tried with.
    Snapshot(&call);
    UINT count = 0;
    // VertexSourceReady runs last because it needs the vertex count that VertexCount writes.
    if (!VertexCount(type, primitiveCount, &count) || primitiveCount > m_caps.MaxPrimitiveCount ||
        !VertexSourceReady(startVertex, count))
        return Refuse(std::move(call));
    if (!m_declaration.object)
    {
        // A draw by vertex format reads stream 0 alone: its vertices are
        // kept as drawn, since a dynamic buffer is refilled before anyone
        // could look.
        const Stream& stream = m_streams[0];
        // VertexSourceReady has already checked that stream 0 has an unlocked buffer and that the
        // range to be copied lies within it.
        const uint8_t* bytes = static_cast<NullVertexBuffer*>(stream.buffer.object)->bytes() + stream.offset +
                               size_t(startVertex) * stream.stride;
        call.vertices.assign(bytes, bytes + size_t(count) * stream.stride);
    }
    Log(std::move(call));
    return D3D_OK;
}

HRESULT NullDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int baseVertexIndex, UINT minIndex,
                                         UINT vertexCount, UINT startIndex, UINT primitiveCount)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_DRAW_INDEXED};
    call.primitiveType = type;
    call.baseVertexIndex = baseVertexIndex;
    call.minIndex = minIndex;
    call.vertexCount = vertexCount;
    call.startIndex = startIndex;
    call.primitiveCount = primitiveCount;
    Snapshot(&call);
    UINT indexCount = 0;
    const NullIndexBuffer* ib = static_cast<NullIndexBuffer*>(m_indices.object);
    // The base may be negative, so the sum is signed and 64 bits wide: a base of -4 with a lowest
    // index of 10 starts at vertex 6. A sum below zero would lie before the buffer and is refused.
    const int64_t first = int64_t(baseVertexIndex) + minIndex;
    if (!VertexCount(type, primitiveCount, &indexCount) || primitiveCount > m_caps.MaxPrimitiveCount || !ib ||
        ib->locked() || first < 0 || (indexCount && vertexCount == 0) ||
        !VertexSourceReady(UINT(first), vertexCount))
        return Refuse(std::move(call));
    const UINT indexSize = ib->format() == D3DFMT_INDEX32 ? 4 : 2;
    // The index range has to lie in the index buffer: 12 indices of 16 bits from index 6 need (6 +
    // 12) * 2 = 36 bytes. The index values themselves are not compared with the announced vertex
    // range.
    if ((uint64_t(startIndex) + indexCount) * indexSize > ib->length())
        return Refuse(std::move(call));
    Log(std::move(call));
    return D3D_OK;
}

HRESULT NullDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount,
                                           UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                           const void* vertices, UINT stride)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_DRAW_INDEXED_UP};
    call.primitiveType = type;
    call.minIndex = minIndex;
    call.vertexCount = vertexCount;
    call.primitiveCount = primitiveCount;
    call.indexFormat = indexFormat;
    call.stride = stride;
    Snapshot(&call);
    // Snapshot recorded the bound streams and index buffer, but this draw reads neither, so they
    // are taken out of the record.
    call.streams.clear();
    call.indices = nullptr;
    UINT indexCount = 0;
    // Needs a vertex format or declaration to say how the caller's vertices are laid out. Pointers
    // may be null only when there is nothing to draw.
    if (!VertexCount(type, primitiveCount, &indexCount) || primitiveCount > m_caps.MaxPrimitiveCount ||
        (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32) || stride == 0 ||
        (indexCount && (!indices || !vertices)) || (!m_fvf && !m_declaration.object))
        return Refuse(std::move(call));
    const UINT indexSize = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
    const uint8_t* ib = static_cast<const uint8_t*>(indices);
    const uint8_t* vb = static_cast<const uint8_t*>(vertices);
    if (indexCount)
    {
        // Indices count from the start of the caller's array, so the copy of the vertices also
        // starts there and not at the lowest index. With a lowest index of 4, 8 vertices and a
        // stride of 16, it takes (4 + 8) * 16 = 192 bytes.
        call.data.assign(ib, ib + size_t(indexCount) * indexSize);
        // The caller's vertices are the ones its indices name.
        call.vertices.assign(vb, vb + (size_t(minIndex) + vertexCount) * stride);
    }
    Log(std::move(call));
    // A draw from memory leaves stream 0 and the indices unbound.
    m_streams[0].buffer.Set(nullptr);
    m_streams[0].offset = m_streams[0].stride = 0;
    m_indices.Set(nullptr);
    return D3D_OK;
}

// ---- device: copies ----

HRESULT NullDevice::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                const RECT* destRect, D3DTEXTUREFILTERTYPE filter)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_STRETCHRECT};
    call.source = source;
    call.object = dest;
    call.type = filter;
    call.hasSourceRect = sourceRect != nullptr;
    call.hasDestRect = destRect != nullptr;
    if (sourceRect)
        call.sourceRect = *sourceRect;
    if (destRect)
        call.destRect = *destRect;
    // Both surfaces have to be this device's own, and neither may be null.
    NullSurface* from = Own<NullSurface>(source);
    NullSurface* to = Own<NullSurface>(dest);
    if (!from || !to || filter > D3DTEXF_LINEAR)
        return Refuse(std::move(call));
    const D3DSURFACE_DESC& f = from->desc();
    const D3DSURFACE_DESC& t = to->desc();
    // A missing rectangle means the whole surface. The log still shows that none was given,
    // through the hasSourceRect and hasDestRect flags.
    const RECT fr = sourceRect ? *sourceRect : RECT{0, 0, int32_t(f.Width), int32_t(f.Height)};
    const RECT tr = destRect ? *destRect : RECT{0, 0, int32_t(t.Width), int32_t(t.Height)};
    auto inside = [](const RECT& r, const D3DSURFACE_DESC& d)
    {
        // Rectangles exclude their right and bottom edges, so an edge equal to the surface's size
        // is still inside. Empty and reversed ones are refused; the signs are checked before the
        // casts to unsigned.
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
               UINT(r.right) <= d.Width && UINT(r.bottom) <= d.Height;
    };
    // True if either surface is a depth buffer; the stricter test below then requires both to be.
    const bool depth = (f.Usage & D3DUSAGE_DEPTHSTENCIL) || (t.Usage & D3DUSAGE_DEPTHSTENCIL);
    // Between default-pool surfaces of one format, into a render target or
    // an offscreen surface, from anything but a plain texture level; depth
    // buffers whole, unscaled and outside a scene; never into a
    // multisampled surface.
    bool valid = f.Pool == D3DPOOL_DEFAULT && t.Pool == D3DPOOL_DEFAULT && f.Format == t.Format &&
                 !from->plane().layout.compressed() && inside(fr, f) && inside(tr, t) &&
                 t.MultiSampleType == D3DMULTISAMPLE_NONE && !from->plane().locked && !to->plane().locked &&
                 !(from->textureLevel() && !(f.Usage & D3DUSAGE_RENDERTARGET)) &&
                 !(to->textureLevel() && !(t.Usage & D3DUSAGE_RENDERTARGET)) &&
                 !(t.Usage & D3DUSAGE_DEPTHSTENCIL && !(f.Usage & D3DUSAGE_DEPTHSTENCIL));
    if (valid && depth)
        valid = (f.Usage & D3DUSAGE_DEPTHSTENCIL) && (t.Usage & D3DUSAGE_DEPTHSTENCIL) && !sourceRect &&
                !destRect && f.Width == t.Width && f.Height == t.Height && !m_inScene;
    // Copying within one surface is allowed only between separate rectangles. Touching edges do
    // not overlap, as right and bottom are exclusive. The pixel loop depends on this, since it
    // would otherwise read pixels it had already overwritten.
    if (valid && from == to)
        valid = fr.right <= tr.left || tr.right <= fr.left || fr.bottom <= tr.top || tr.bottom <= fr.top;
    if (!valid)
        return Refuse(std::move(call));
    // Point sampling: each destination pixel takes the source pixel under
    // its centre.
    Plane& src = from->plane();
    Plane& dst = to->plane();
    // Compressed formats were refused above, so a block is a single pixel and its size is the
    // bytes per pixel.
    const UINT bpp = src.layout.blockBytes;
    const UINT fw = UINT(fr.right - fr.left), fh = UINT(fr.bottom - fr.top);
    const UINT tw = UINT(tr.right - tr.left), th = UINT(tr.bottom - tr.top);
    const uint8_t* s = src.Bytes();
    uint8_t* d = dst.Bytes();
    for (UINT y = 0; y < th; ++y)
    {
        // The centre of row y scaled to the source, in whole numbers: (2y + 1) * fh / (2 * th).
        // Shrinking 4 rows to 2 takes rows 1 and 3; stretching 2 to 4 takes 0, 0, 1, 1. The result
        // stays below fh, and 64 bits keep the product from wrapping.
        const UINT sy = UINT(fr.top) + UINT((uint64_t(y) * 2 + 1) * fh / (uint64_t(th) * 2));
        for (UINT x = 0; x < tw; ++x)
        {
            // The same rule across the row. The filter is only logged, so linear filtering gives
            // the same bytes as point sampling.
            const UINT sx = UINT(fr.left) + UINT((uint64_t(x) * 2 + 1) * fw / (uint64_t(tw) * 2));
            std::memcpy(d + size_t(tr.top + y) * dst.pitch + size_t(tr.left + x) * bpp,
                        s + size_t(sy) * src.pitch + size_t(sx) * bpp, bpp);
        }
    }
    Log(std::move(call));
    return D3D_OK;
}

HRESULT NullDevice::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    D3D9NullCall call{D3D9_CALL_UPDATETEXTURE};
    call.source = source;
    call.object = dest;
    TextureCore* from = source ? dynamic_cast<TextureCore*>(source) : nullptr;
    TextureCore* to = dest ? dynamic_cast<TextureCore*>(dest) : nullptr;
    // Compares owners by address; the reference GetDevice adds is returned at once. It must not be
    // given null, which the order of the tests below ensures.
    auto mine = [this](IDirect3DBaseTexture9* t)
    {
        IDirect3DDevice9* owner = nullptr;
        t->GetDevice(&owner);
        if (owner)
            owner->Release();
        return owner == this;
    };
    // From system memory into the default pool, of one kind, format, size
    // and level count, nothing locked.
    if (!from || !to || !mine(source) || !mine(dest) || from->pool() != D3DPOOL_SYSTEMMEM ||
        to->pool() != D3DPOOL_DEFAULT || from->type() != to->type() || from->format() != to->format() ||
        from->levels() != to->levels() || from->PlaneAt(0, 0)->width != to->PlaneAt(0, 0)->width ||
        from->PlaneAt(0, 0)->height != to->PlaneAt(0, 0)->height ||
        from->PlaneAt(0, 0)->depth != to->PlaneAt(0, 0)->depth || from->AnyLocked() || to->AnyLocked())
        return Refuse(std::move(call));
    // The textures agree in kind, level count and top size, so their planes match one to one and a
    // single pair of loops covers 2D, cube and volume textures.
    for (UINT face = 0; face < from->faces(); ++face)
        for (UINT level = 0; level < from->levels(); ++level)
        {
            Plane& s = *from->PlaneAt(face, level);
            Plane& d = *to->PlaneAt(face, level);
            // The row length comes from the format and width, not from a pitch: source and
            // destination may have been made under different row padding, so each keeps its own
            // pitch in the copy below.
            const UINT row = s.layout.rowPitch(s.width);
            // Rows as they are stored, which for a compressed format are rows of blocks, not of
            // pixels.
            const UINT rows = s.layout.rows(s.height);
            const uint8_t* sb = s.Bytes();
            uint8_t* db = d.Bytes();
            for (UINT z = 0; z < s.depth; ++z)
                for (UINT y = 0; y < rows; ++y)
                    std::memcpy(db + size_t(z) * d.slicePitch + size_t(y) * d.pitch,
                                sb + size_t(z) * s.slicePitch + size_t(y) * s.pitch, row);
        }
    Log(std::move(call));
    return D3D_OK;
}

HRESULT NullDevice::CreateEffectProgram(const D3D9EffectDesc& desc, std::string* errors,
                                        std::unique_ptr<D3D9EffectProgram>* program)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!program)
        return D3DERR_INVALIDCALL;
    // Cleared before anything can fail, so a failed call never leaves the caller with its earlier
    // program.
    program->reset();
    if (Faulted(D3D9_NULL_FAULT_CREATE_EFFECT))
    {
        // Clears old text, so that a caller does not mistake it for the reason of this failure,
        // which has no message.
        if (errors)
            errors->clear();
        return E_OUTOFMEMORY;
    }
    // Problems are collected instead of stopping at the first, so one call reports them all, one
    // line each.
    std::string problem;
    if (desc.techniques.empty())
        problem = "effect: no technique\n";
    for (const D3D9EffectTechnique& t : desc.techniques)
    {
        if (t.passes.empty())
            problem += "effect(" + std::to_string(t.line) + "): technique '" + t.name + "' has no pass\n";
        for (const D3D9EffectPass& p : t.passes)
        {
            if (!p.pixelStage.present)
                problem +=
                    "effect(" + std::to_string(p.line) + "): pass '" + p.name + "' has no pixel stage\n";
            // A version 2 stage is its entry and the text made around it.
            for (const D3D9EffectStage* stage : {&p.vertexStage, &p.pixelStage})
                if (desc.version >= 2 && stage->present &&
                    (stage->entry.empty() || stage->source.find(" " + stage->entry + "(") == std::string::npos))
                    problem += "effect(" + std::to_string(stage->line) + "): pass '" + p.name +
                               "': a stage without its entry function\n";
        }
    }
    if (!problem.empty())
    {
        if (errors)
            *errors = problem;
        return D3DERR_INVALIDCALL;
    }
    D3D9NullCall call{D3D9_CALL_EFFECT_CREATE};
    // The log entry gives the pass count of the first technique only. It exists, because an effect
    // without techniques was refused above.
    call.passes = UINT(desc.techniques.front().passes.size());
    call.macros = desc.macros;
    call.flags = desc.flags;
    // Only a successful creation reaches the log; refused effects report through the error text
    // instead.
    Log(std::move(call));
    *program = std::make_unique<NullProgram>(this, desc.uniforms);
    return D3D_OK;
}

// Gives null for a null pointer or a device of another backend, so the public functions below can
// be called on any device.
NullDevice* AsNull(IDirect3DDevice9* device)
{
    return device ? dynamic_cast<NullDevice*>(device) : nullptr;
}

// What the null objects reach of their device.
std::recursive_mutex& DeviceLock(NullDevice* device)
{
    return device->lock();
}
void DeviceAddInner(NullDevice* device)
{
    device->AddInner();
}
void DeviceDropInner(NullDevice* device)
{
    device->DropInner();
}
// The conversion has to be made here, where the class is defined; code that only knows the name
// NullDevice cannot turn it into its interface.
IDirect3DDevice9* DeviceInterface(NullDevice* device)
{
    return device;
}
void DeviceLog(NullDevice* device, D3D9NullCall call)
{
    device->Log(std::move(call));
}
void DeviceTrack(NullDevice* device, Holdable* object, bool tracked)
{
    device->Track(object, tracked);
}
HRESULT DeviceLevel(NullDevice* device)
{
    return device->Level();
}
// Objects report their creation and destruction with a positive or negative delta, and
// D3D9NullLiveObjects returns the sum.
void CountLive(int delta)
{
    g_liveObjects += delta;
}
bool LockFaulted()
{
    return Faulted(D3D9_NULL_FAULT_LOCK_RECT);
}
// Bytes charged for the buffers of all null devices together, as the limit is one for the process.
std::atomic<int64_t> g_bufferBytes{0};

// Video memory is handed out in pages: a buffer takes at least one of the
// limit, so a file announcing millions of tiny buffers meets the limit as it
// would on a card, long before the process has made them all.
constexpr int64_t kBufferPage = 4096;

int64_t ChargedBytes(UINT length)
{
    // The page is a minimum and not a rounding step: 100 bytes are charged as 4096, but 5000 as
    // 5000.
    return std::max<int64_t>(length, kBufferPage);
}

// Callers should pass what ChargedBytes gives, both when adding and when subtracting; raw lengths
// would make the total drift from what BufferTooLarge expects.
void CountBufferBytes(int64_t delta)
{
    g_bufferBytes += delta;
}

bool BufferTooLarge(UINT length)
{
    // Uses the settings lock and releases it on return. The creation calls ask Faulted afterwards,
    // which takes the same non-recursive mutex, so the two must stay separate steps.
    NullSettings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    // Asks whether one more buffer would pass the limit. With a limit of 8192, two tiny buffers
    // fit exactly, at 4096 each, and a third is refused.
    return s.maxBufferBytes && uint64_t(g_bufferBytes.load() + ChargedBytes(length)) > s.maxBufferBytes;
}
bool BufferLockFaulted()
{
    return Faulted(D3D9_NULL_FAULT_LOCK_BUFFER);
}

IDirect3D9* CreateNullDirect3D()
{
    // The injected failure is a null pointer, the way Direct3DCreate9 itself reports failure.
    if (Faulted(D3D9_NULL_FAULT_CREATE_DIRECT3D))
        return nullptr;
    return new NullDirect3D;
}
} // namespace d3d9_impl

using d3d9_impl::AsNull;
using d3d9_impl::NullDevice;

void D3D9NullInjectFault(D3D9_NULL_FAULT place, int count)
{
    // The place is used as an array index, so a number outside the range is ignored without an
    // error.
    if (place < 0 || place >= D3D9_NULL_FAULT_COUNT)
        return;
    auto& s = d3d9_impl::settings();
    std::lock_guard<std::mutex> guard(s.lock);
    // Replaces what was armed before instead of adding to it, and cancels pending passes. A count
    // of 0 disarms the place; a negative one keeps it failing.
    s.faults[place] = count;
    s.passes[place] = 0;
    // Stored last and with release order, so a thread that sees the flag goes on to read the new
    // counts under the lock.
    s.armed[place].store(count != 0, std::memory_order_release);
}

void D3D9NullInjectFaultAfter(D3D9_NULL_FAULT place, int after, int count)
{
    if (place < 0 || place >= D3D9_NULL_FAULT_COUNT)
        return;
    auto& s = d3d9_impl::settings();
    std::lock_guard<std::mutex> guard(s.lock);
    s.faults[place] = count;
    // A negative number of passes counts as none, so the faults begin with the next call.
    s.passes[place] = after > 0 ? after : 0;
    s.armed[place].store(count != 0, std::memory_order_release);
}

D3D9AdapterDescription D3D9NullDefaultAdapters()
{
    return d3d9_impl::NullDefaultAdapters();
}

void D3D9NullSetAdapters(const D3D9AdapterDescription& adapters)
{
    auto& s = d3d9_impl::settings();
    std::lock_guard<std::mutex> guard(s.lock);
    // Direct3D objects that already exist keep the description they copied when they were made.
    s.adapters = adapters;
}

void D3D9NullSetAdapterCount(UINT count)
{
    auto& s = d3d9_impl::settings();
    std::lock_guard<std::mutex> guard(s.lock);
    // Copied by value, because the assign below replaces the very element it came from. An empty
    // list falls back to the first default adapter.
    const D3D9AdapterInfo first = s.adapters.adapters.empty()
                                      ? d3d9_impl::NullDefaultAdapters().adapters.front()
                                      : s.adapters.adapters.front();
    s.adapters.adapters.assign(count, first);
    // The copies are otherwise identical; the device id lets a program tell them apart.
    for (UINT i = 0; i < count; ++i)
        s.adapters.adapters[i].identifier.DeviceId = i;
}

void D3D9NullSetRowPadding(UINT bytes)
{
    auto& s = d3d9_impl::settings();
    std::lock_guard<std::mutex> guard(s.lock);
    // Used for 2D and cube textures made from now on; existing ones keep the layout they were
    // created with.
    s.rowPadding = bytes;
}

void D3D9NullReset()
{
    auto& s = d3d9_impl::settings();
    std::lock_guard<std::mutex> guard(s.lock);
    // Resets the settings only. Devices that still exist keep their logs, states and scripted
    // levels, and the live object and buffer byte counts go on.
    std::fill(std::begin(s.faults), std::end(s.faults), 0);
    std::fill(std::begin(s.passes), std::end(s.passes), 0);
    for (std::atomic<bool>& a : s.armed)
        a.store(false, std::memory_order_release);
    s.adapters = d3d9_impl::NullDefaultAdapters();
    s.rowPadding = 0;
    s.maxBufferBytes = 0;
}

void D3D9NullSetMaxBufferBytes(UINT bytes)
{
    auto& s = d3d9_impl::settings();
    std::lock_guard<std::mutex> guard(s.lock);
    // Checked when a buffer is created, so lowering it affects later creations and not the buffers
    // that already exist.
    s.maxBufferBytes = bytes;
}

const std::vector<D3D9NullCall>* D3D9NullLog(IDirect3DDevice9* device)
{
    NullDevice* d = AsNull(device);
    // Points into the device, so it ends with the device, and its contents change as calls are
    // logged. D3D9NullCopyLog is the one to use while another thread is working.
    return d ? &d->log() : nullptr;
}

std::vector<D3D9NullCall> D3D9NullCopyLog(IDirect3DDevice9* device)
{
    NullDevice* d = AsNull(device);
    // An unknown device gives an empty list, the same as a device that has logged nothing.
    return d ? d->logCopy() : std::vector<D3D9NullCall>();
}

void D3D9NullClearLog(IDirect3DDevice9* device)
{
    if (NullDevice* d = AsNull(device))
    {
        std::lock_guard<std::recursive_mutex> guard(d->lock());
        d->ClearLog();
    }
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
    // A device of another backend also reads as not in a scene.
    return d && d->inScene();
}

int D3D9NullLiveObjects()
{
    return d3d9_impl::g_liveObjects.load();
}

bool D3D9NullSetCooperativeLevels(IDirect3DDevice9* device, const std::vector<HRESULT>& levels)
{
    NullDevice* d = AsNull(device);
    if (!d)
        return false;
    // Takes effect at once: the first entry becomes the level that Present, Reset and
    // TestCooperativeLevel see next.
    d->SetLevels(levels);
    return true;
}

bool D3D9NullSetQueryAnswers(IDirect3DQuery9* query, const std::vector<D3D9NullQueryAnswer>& answers)
{
    // The cast tells null queries from those of another backend, which are refused with false.
    d3d9_impl::NullQuery* q = query ? dynamic_cast<d3d9_impl::NullQuery*>(query) : nullptr;
    if (!q)
        return false;
    q->SetAnswers(answers);
    return true;
}

bool D3D9NullSurfaceBytes(IDirect3DSurface9* surface, std::vector<uint8_t>* bytes, UINT* pitch)
{
    d3d9_impl::NullSurface* s = surface ? dynamic_cast<d3d9_impl::NullSurface*>(surface) : nullptr;
    if (!s || !bytes)
        return false;
    // The lock of the surface's own device, so that no other thread can lock, fill or copy into
    // the surface while its bytes are read.
    std::lock_guard<std::recursive_mutex> guard(d3d9_impl::DeviceLock(s->device()));
    d3d9_impl::Plane& p = s->plane();
    // A locked surface may be half written, so its bytes are not given out.
    if (p.locked)
        return false;
    const uint8_t* b = p.Bytes();
    // Copies the plane as stored, with any row padding included, so the caller needs the pitch to
    // find the start of each row.
    bytes->assign(b, b + size_t(p.slicePitch) * p.depth);
    if (pitch)
        *pitch = p.pitch;
    return true;
}
