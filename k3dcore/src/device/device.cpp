// The device's creation, loss, reset and release, and the requests the
// window thread serves in request mode.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "d3d9layer.h"
#include "k3dboxrender.h"
#include "k3dconfig.h"
#include "k3ddevice.h"
#include "k3deffectstate.h"
#include "k3dfontrender.h"
#include "k3dresmgr.h"
#include "k3dshadermgr.h"
#include "k3dsoftparticle.h"
#include "k3drestoreworker.h"
#include "k3dtexturemgr.h"
#include "qfxhelper.h"
#include "qfxtrace.h"
#include "stringresmgr.h"
#include "winmessage.h"
#include "winmsgbox.h"
#include "wintime.h"

namespace k3d
{
namespace
{
constexpr const char* kFile = "src/device";

std::atomic<_Device*> g_currentDevice{nullptr};
// Only one serve runs at a time in the process.
std::atomic<bool> g_serving{false};

// What the process measured once: the card's video memory and the RAM.
bool g_memoryMeasured = false;
DWORD g_localVideoMemory = 0;
DWORD g_nonLocalVideoMemory = 0;
uint64_t g_physicalMemory = 0;
// Unlike the sizes above, this is read anew whenever managers are to be made on a live device.
// Being atomic, it can be read from other threads without a lock.
std::atomic<UINT> g_availableTextureMemory{0};

// What is thrown is a pointer, so a handler must catch Exception* and not a reference. The line is
// a number chosen by the caller and need not match the position in the source.
[[noreturn]] void Throw(const char* message, HRESULT code, int line, const char* function)
{
    throw K3_NEW Exception(message, code, kFile, line, function);
}

// Taking the pointer by reference clears the caller's own variable, so the cleanup paths may
// overlap and release the same member repeatedly.
template <class T> void SafeRelease(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

// Counts milliseconds and serves as the managers' clock until set_MgrTimer is given another.
class DefaultTimer : public SeriesTimer
{
public:
    K3D_ENGINE_ALLOCATED
    uint64_t GetTime() override { return timeGetTime(); }
};

// CreateVmRamTextureMgr makes no managers below this amount. The bound also keeps the subtraction
// at the start of ComputeBudgets from going below zero.
constexpr UINT kMinTextureMemory = 100663296; // 96 MB
} // namespace

int SeriesTimer::QueryInterface(uint64_t iid, void** out)
{
    if (out && iid == IID_SeriesTimer)
        return AnswerSelf(out);
    return ResInterface::QueryInterface(iid, out);
}

// ---- auto-reset events ----

void _Device::Event::Set()
{
    // The flag remembers the signal, so a Set that comes before the matching Take is not lost.
    // Waking one thread is enough, because the first Take consumes the signal.
    std::lock_guard<std::mutex> guard(lock);
    signalled = true;
    cv.notify_one();
}

void _Device::Event::Reset()
{
    // Request calls this before it asks, so that a signal left over from an earlier exchange
    // cannot end its wait too soon.
    std::lock_guard<std::mutex> guard(lock);
    signalled = false;
}

// With wait it blocks until signalled and then returns true; without, it only polls. The predicate
// covers both an earlier Set and a wakeup without cause. The flag is read and cleared under one
// lock, so each signal is handed to a single caller.
bool _Device::Event::Take(bool wait)
{
    std::unique_lock<std::mutex> guard(lock);
    if (wait)
        cv.wait(guard, [this] { return signalled; });
    const bool was = signalled;
    signalled = false;
    return was;
}

// ---- construction ----

_Device::_Device(HWND window, VIUnknown* outer) : ResInterface(outer)
{
    // FinalCleanup, DeleteObjects and the builds use both state objects without a null test, so
    // they must exist from construction on.
    m_pStateMachine = REF<_StateMachine>(K3_NEW _StateMachine);
    m_pStateMgr = REF<_StateMgr>(K3_NEW _StateMgr);
    m_Opt.m_d3dpp.hDeviceWindow = window;
    set_MgrTimer(nullptr);
    _qfxGetModulePath(nullptr, m_strProgramFolder);
    // The device is published last: a thread that reads the pointer with acquire order also sees
    // the members set above it.
    g_currentDevice.store(this, std::memory_order_release);
}

_Device::~_Device()
{
    // Cleanup comes before request mode is turned off, because releasing the Direct3D device may
    // still have to be asked of the window thread. Only then does the window get its old procedure
    // back.
    FinalCleanup();
    NotInMainThread(false, nullptr);
    _Device* self = this;
    // The global is cleared only if it still names this device; one constructed later stays
    // current. The local copy is needed because a failed exchange overwrites its first argument.
    g_currentDevice.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    m_LoopObjects.clear();
    // The loop ends only because DelResourceObject takes the object off and moves m_pLastRes on; a
    // change there must keep that up.
    while (m_pLastRes)
        DelResourceObject(m_pLastRes);
}

// The device returned has no Direct3D behind it yet. Initialize has to follow and then
// BuildDevice, which throws when the order is reversed.
REF<_Device> _HlpCreateDevice(HWND window)
{
    return REF<_Device>(K3_NEW _Device(window));
}

// Null before the first device is made and after the current one is destroyed, so callers must
// test the result.
_Device* _Device::GetCurrentDevice()
{
    return g_currentDevice.load(std::memory_order_acquire);
}

// An unknown interface sets the output to null and returns 0, so the caller is not left with an
// old pointer. An id of 0 counts as asking for the device itself.
int _Device::QueryInterface(uint64_t iid, void** out)
{
    if (!out)
        return 0;
    if (iid == 0 || iid == IID_ResInterface || iid == IID_Enumerate)
        return AnswerSelf(out);
    *out = nullptr;
    return 0;
}

namespace
{
// A property showing one of the device's objects through that object's own
// property set, made afresh from the device's current member each time the
// editor asks, so that a replaced member is never shown stale.
class ObjectVar : public PropertyExtractionBase::VariableBase
{
public:
    ObjectVar(const char* id, const char* name, std::function<ResInterface*(_Device&)> member)
        : VariableBase(0, id, "3D设备", name, nullptr, nullptr, nullptr), m_member(std::move(member))
    {
    }
    IPropertyExtraction* GetChild() override
    {
        ResInterface* object = m_member(*static_cast<_Device*>(GetOwner()->GetObject()));
        // The assignment drops the set made by the previous call. The caller gets a plain pointer
        // that m_child still owns, so it holds only until the next GetChild unless the caller
        // takes a reference.
        m_child = object ? object->CreatePropertyExtraction() : nullptr;
        return m_child.p;
    }

private:
    std::function<ResInterface*(_Device&)> m_member;
    ATL::CComPtr<IPropertyExtraction> m_child;
};

class DeviceProperties : public PropertyExtractionBase
{
public:
    // The set holds the device while an editor holds the set.
    explicit DeviceProperties(_Device* device) : PropertyExtractionBase(device), m_device(device)
    {
        // This is the reference that m_device gives back when the set goes. BeginAutoRestore pairs
        // AddRef with REF in the same way.
        device->AddRef();
        RegisterVariables(m_texture, m_ram, m_vm, m_profile);
        CollectProperties();
    }
    int GetObjectSize() override { return sizeof(*this); }

private:
    REF<_Device> m_device;
    ObjectVar m_texture{"MgrTexture", "纹理管理器",
                        [](_Device& d) -> ResInterface* { return d.GetMgrTexture(); }};
    ObjectVar m_ram{"MgrRAM", "内存管理器", [](_Device& d) -> ResInterface* { return d.GetMgrRAMObj(); }};
    ObjectVar m_vm{"MgrVM", "显存管理器", [](_Device& d) -> ResInterface* { return d.GetMgrVMObj(); }};
    ObjectVar m_profile{"Profile", "参数配置", [](_Device& d) -> ResInterface* { return d.GetProfile(); }};
};
} // namespace

ATL::CComPtr<IPropertyExtraction> _Device::CreatePropertyExtraction()
{
    ATL::CComPtr<IPropertyExtraction> set;
    // Attach takes over the new object's first reference without adding another. If the allocation
    // fails, the set returned is empty instead of an exception being thrown.
    set.Attach(new (std::nothrow) DeviceProperties(this));
    return set;
}

// Null brings back the default timer, so m_pTimer is set after every call. The result is the
// argument itself, hence null in that case.
SeriesTimer* _Device::set_MgrTimer(SeriesTimer* timer)
{
    if (timer)
        m_pTimer = timer;
    else
        m_pTimer = REF<SeriesTimer>(K3_NEW DefaultTimer);
    return timer;
}

int _Device::BuildFromD3DDevice(IDirect3DDevice9*)
{
    return 1;
}

// ---- automatic restore ----

_AutoRestoreScope _Device::BeginAutoRestore(_Device* device)
{
    _AutoRestoreScope scope;
    // Without a device the scope stays empty, and EndAutoRestore accepts it as it is.
    if (device)
    {
        device->AddRef();
        scope.device = REF<_Device>(device);
        // What is added here is subtracted by EndAutoRestore, so each scope begun must be ended
        // once, or the state manager's count for the device no longer balances.
        device->m_pStateMgr->AddAutoRestore(device->m_pD3DDevice);
    }
    return scope;
}

void _Device::EndAutoRestore(_AutoRestoreScope& scope)
{
    if (_Device* device = scope.device)
        device->m_pStateMgr->SubAutoRestore(device->m_pD3DDevice);
    // Clearing the scope gives up its hold on the device and turns a second end of the same scope
    // into a no-op.
    scope.device = nullptr;
}

// ---- Initialize ----

int _Device::Initialize()
{
    // The Direct3D object marks an initialised device. FinalCleanup releases it, after which
    // Initialize may run again.
    if (m_pD3D)
        Throw("在初始化Direct3D之前需要先调用FinalCleanup()清理Direct3D环境", 0x8000000A, 108,
              "k3d::_Device::Initialize");
    m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!m_pD3D)
        Throw("不能初始化Direct3D", 0x80004002, 115, "k3d::_Device::Initialize");
    m_pProfile = REF<_Profile>(K3_NEW _Profile);
    // A shader manager from an earlier round is cleaned up before its replacement is made.
    if (m_pShaderMgr)
        m_pShaderMgr->FinalCleanup();
    m_pShaderMgr = REF<_ShaderMgr>(K3_NEW _ShaderMgr(this));
    if (!m_pEffectStateMgr)
        m_pEffectStateMgr = K3_NEW _EffectStateMgr(this);
    // The helpers are made before there is a Direct3D device. They get their device resources
    // later, when UpdateAfterChangedDevice calls RestoreObjects on them or at first use.
    m_pFontRenderA = REF<_FontRenderA>(K3_NEW _FontRenderA(this));
    m_pFontRenderW = REF<_FontRenderW>(K3_NEW _FontRenderW(this));
    m_pBoxRender = REF<_BoxRender>(K3_NEW _BoxRender(this));
    if (m_pShaderMgr)
        m_dwDefaultFx = m_pShaderMgr->RegisterFX("default.fx");
    m_pSoftParticle = REF<SoftParticleHandle>(K3_NEW SoftParticleHandle(this));
    return 1;
}

// ---- memory and the managers ----

UINT _Device::GetAvailableTextureMemory()
{
    return g_availableTextureMemory.load(std::memory_order_relaxed);
}

_MgrBudgets _Device::ComputeBudgets(UINT textureMemory, uint64_t physical)
{
    // What the 32-bit memory status reported: at most 4 GB - 1, so that
    // half of it stays within the 32-bit budget.
    physical = std::min<uint64_t>(physical, 0xFFFFFFFFu);
    // An eighth of what is left after 5 MB is the unit for both video budgets. For 256 MB,
    // 268435456 - 5242880 = 263192576 gives v = 32899072: textures get five units, 164495360
    // bytes, and the other video objects one. The input must be at least 5 MB, or the unsigned
    // subtraction wraps round.
    const DWORD v = (textureMemory - 5242880u) >> 3;
    _MgrBudgets b{};
    b.dwRAMObjTimeout = 800;
    // Under 32 MB, and also when the size is unknown and given as 0, a fixed 16 MB applies, which
    // keeps the subtraction from wrapping. A machine with 8 GB counts as 4294967295 bytes and gets
    // 2147483647 - 8388608 = 2139095039.
    b.dwRAMObjMax = physical < 33554432u ? 16777216u : DWORD(physical / 2 - 8388608u);
    b.dwTextureTimeout = 200;
    b.dwTextureMax = DWORD(std::min<uint64_t>(uint64_t(v) * 5, 268435456u));
    b.dwVMObjTimeout = 200;
    b.dwVMObjMax = std::min<DWORD>(v, 67108864u);
    return b;
}

int _Device::CreateVmRamTextureMgr()
{
    // The three managers are made together, so the texture manager alone shows whether they exist.
    if (m_pMgrTexture)
        return 1;
    // The video memory and the RAM are measured once per process; the
    // managers are made for every device that has none.
    if (!g_memoryMeasured)
    {
        const D3D9AdapterDescription* desc = m_pD3D ? D3D9AdapterDescriptionOf(m_pD3D) : nullptr;
        // The adapter number comes from the options and is checked against the list before it
        // serves as an index. The throw comes before the measured flag is set, so a later call
        // measures again.
        if (!desc || m_Opt.m_nAdapter >= desc->adapters.size())
            Throw("不能初始化DirectDraw7", 0x80004002, 155, "k3d::_Device::CreateVmRamTextureMgr");
        g_localVideoMemory = desc->adapters[m_Opt.m_nAdapter].localVideoMemory;
        g_nonLocalVideoMemory = desc->adapters[m_Opt.m_nAdapter].nonLocalVideoMemory;
        const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
        // sysconf answers -1 on failure; the size then becomes 0, for which ComputeBudgets has its
        // fixed RAM budget.
        g_physicalMemory = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
        g_memoryMeasured = true;
    }
    m_dwLocalVideoMemory = g_localVideoMemory;
    m_dwNonLocalVideoMemory = g_nonLocalVideoMemory;
    if (m_pD3DDevice)
        g_availableTextureMemory.store(m_pD3DDevice->GetAvailableTextureMem(), std::memory_order_relaxed);
    const UINT t = GetAvailableTextureMemory();
    // Returning 0 leaves all three managers unset, and BuildDevice then shows its message and
    // gives up.
    if (t < kMinTextureMemory)
        return 0;
    const _MgrBudgets b = ComputeBudgets(t, g_physicalMemory);
    m_pMgrRAMObj = REF<_MgrRAMObj>(K3_NEW _MgrRAMObj(this, b.dwRAMObjTimeout, b.dwRAMObjMax));
    m_pMgrTexture = REF<_MgrTexture>(K3_NEW _MgrTexture(this, b.dwTextureTimeout, b.dwTextureMax));
    m_pMgrVMObj = REF<_MgrVMObj>(K3_NEW _MgrVMObj(this, b.dwVMObjTimeout, b.dwVMObjMax));
    return 1;
}

// ---- parameters ----

D3DFORMAT _Device::SelectBackBufferFormat()
{
    // A windowed device shares the desktop, so its back buffer takes the format of the current
    // display mode.
    if (m_Opt.m_d3dpp.Windowed)
    {
        D3DDISPLAYMODE mode;
        if (FAILED(m_pD3D->GetAdapterDisplayMode(m_Opt.m_nAdapter, &mode)))
            return D3DFMT_UNKNOWN;
        return mode.Format;
    }
    // In full screen the first format that the adapter accepts both for display and for back
    // buffer wins, so the order of this list is the order of preference.
    static const D3DFORMAT formats[] = {D3DFMT_A16B16G16R16, D3DFMT_A2B10G10R10, D3DFMT_A2R10G10B10,
                                        D3DFMT_A8R8G8B8,     D3DFMT_X8R8G8B8,    D3DFMT_A8B8G8R8,
                                        D3DFMT_X8B8G8R8,     D3DFMT_R8G8B8,      D3DFMT_R5G6B5,
                                        D3DFMT_A1R5G5B5,     D3DFMT_X1R5G5B5};
    for (D3DFORMAT format : formats)
        if (SUCCEEDED(m_pD3D->CheckDeviceType(m_Opt.m_nAdapter, m_Opt.m_DevType, format, format, FALSE)))
            return format;
    return D3DFMT_UNKNOWN;
}

D3DFORMAT _Device::SelectDepthStencilFormat(D3DFORMAT backBuffer)
{
    D3DDISPLAYMODE mode;
    if (!m_pD3D || FAILED(m_pD3D->GetAdapterDisplayMode(m_Opt.m_nAdapter, &mode)))
        return D3DFMT_UNKNOWN;
    // The depth format must fit the render target's surroundings: the desktop format in a window,
    // the chosen adapter format in full screen.
    const D3DFORMAT matchFormat = m_Opt.m_d3dpp.Windowed ? mode.Format : m_Opt.m_AdapterFormat;
    // D24X8 stands first, so a format with stencil is chosen only when D24X8 is refused or the
    // caller sets one. Code that needs stencil must ask for the format itself.
    static const D3DFORMAT formats[] = {D3DFMT_D24X8, D3DFMT_D24X4S4, D3DFMT_D24S8, D3DFMT_D16, D3DFMT_D15S1};
    for (D3DFORMAT format : formats)
        if (SUCCEEDED(m_pD3D->CheckDeviceFormat(m_Opt.m_nAdapter, m_Opt.m_DevType, mode.Format,
                                                D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, format)) &&
            SUCCEEDED(m_pD3D->CheckDepthStencilMatch(m_Opt.m_nAdapter, m_Opt.m_DevType, matchFormat,
                                                     backBuffer, format)))
            return format;
    return D3DFMT_UNKNOWN;
}

// Fills in what the options leave open and keeps what the caller chose. The results are written
// into m_Opt, so a later build finds them filled and does not choose again.
int _Device::SelectParames()
{
    const HRESULT hr = m_bRequestMode ? Request(4) : DoGetCaps();
    if (FAILED(hr))
        Throw("不能得到设备性能参数。确认所给参数是否合理", hr, 226, "k3d::_Device::SelectParames");
    D3DPRESENT_PARAMETERS& pp = m_Opt.m_d3dpp;
    if (pp.BackBufferFormat == D3DFMT_UNKNOWN)
    {
        pp.BackBufferFormat = SelectBackBufferFormat();
        if (pp.BackBufferFormat == D3DFMT_UNKNOWN)
            Throw("不能获得有效的BackBuffer格式。确认所给参数是否合理", E_INVALIDARG, 235,
                  "k3d::_Device::SelectParames");
    }
    if (pp.AutoDepthStencilFormat == D3DFMT_UNKNOWN)
    {
        // The depth format is tested against the back buffer's, so this step has to follow the one
        // above.
        pp.AutoDepthStencilFormat = SelectDepthStencilFormat(pp.BackBufferFormat);
        if (pp.AutoDepthStencilFormat == D3DFMT_UNKNOWN)
            Throw("不能获得有效的DepthStencilBuffer格式。确认所给参数是否合理", E_INVALIDARG, 245,
                  "k3d::_Device::SelectParames");
    }
    // Either dimension left at 0 or 0xFFFFFFFF makes both follow the client area. Once filled in,
    // the size no longer follows the window; to resize, the caller must set a new size or 0 before
    // the next build.
    if (pp.BackBufferWidth == 0 || pp.BackBufferWidth == 0xFFFFFFFF || pp.BackBufferHeight == 0 ||
        pp.BackBufferHeight == 0xFFFFFFFF)
    {
        RECT client{};
        GetClientRect(pp.hDeviceWindow, &client);
        pp.BackBufferWidth = UINT(std::max<LONG>(client.right - client.left, 0));
        pp.BackBufferHeight = UINT(std::max<LONG>(client.bottom - client.top, 0));
    }
    DWORD levels = 0;
    if (FAILED(m_pD3D->CheckDeviceMultiSampleType(m_Opt.m_nAdapter, m_Opt.m_DevType, pp.BackBufferFormat,
                                                  pp.Windowed, pp.MultiSampleType, &levels)))
    {
        pp.MultiSampleType = D3DMULTISAMPLE_NONE;
        pp.MultiSampleQuality = 0;
    }
    else
    {
        // levels counts the qualities, so the highest valid one is levels - 1: with 4 levels a
        // wish for 6 becomes 3. The test for 0 keeps levels - 1 from wrapping round.
        if (levels > 0 && pp.MultiSampleQuality > levels - 1)
            pp.MultiSampleQuality = levels - 1;
        // Direct3D 9 does not allow a multisampled back buffer to be lockable, so creation would
        // fail with both set.
        if (pp.MultiSampleType != D3DMULTISAMPLE_NONE)
            pp.Flags &= ~D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    }
    // The restore worker and the texture loader create resources on it.
    m_Opt.m_dwBehavior |= D3DCREATE_MULTITHREADED;
    return 1;
}

// ---- building ----

int _Device::FirstBuildDevice()
{
    if (m_pD3DDevice)
        Throw("在创建Direct3D设备之前先调用DeleteObjects()删除干净设备", 0x8000000A, 291,
              "k3d::_Device::FirstBuildDevice");
    if (!m_pD3D)
        Throw("在创建Direct3D设备之前先调用Initialize()初始化Direct3D环境", 0x8000000A, 296,
              "k3d::_Device::FirstBuildDevice");
    if (!SelectParames())
        return 0;
    const HRESULT hr = m_bRequestMode ? Request(1) : DoCreateDevice();
    // A success code without a device is treated as a failure too and reported as E_FAIL, as the
    // next step uses the pointer untested.
    if (FAILED(hr) || !m_pD3DDevice)
        Throw("不能创建Direct3D设备", FAILED(hr) ? hr : E_FAIL, 305, "k3d::_Device::FirstBuildDevice");
    m_bObjectsValid = 1;
    UpdateAfterChangedDevice();
    return 1;
}

int _Device::BuildDevice()
{
    if (!m_pD3D)
        Throw("在创建Direct3D设备之前先调用Initialize()初始化Direct3D环境", 0x8000000A, 335,
              "k3d::_Device::BuildDevice");
    // The first build does not end here: a device just created goes on through the managers and a
    // reset like one that already existed.
    if (!m_pD3DDevice && !FirstBuildDevice())
        return 0;
    // A device left without managers by too little texture memory tries
    // again at every build.
    if (!m_pMgrTexture && !CreateVmRamTextureMgr())
    {
        StringResMgr& strings = _K3DCoreStrings();
        MessageBoxA(nullptr, strings.GetStringRes(1), strings.GetStringRes(2), MB_OK);
        return 0;
    }

    // The worker holds no lock while idle: it is stopped once it is. Work
    // queued while no thread runs keeps it from being idle, so only a
    // running worker is waited for.
    _RestoreWorker* worker = _RestoreWorker::Instance();
    while (worker->IsThreadRunning() && !worker->IsIdle())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    worker->StopThread();
    // However the rebuild ends, the worker runs again after it: what is
    // queued for restore would otherwise wait for the next build that
    // succeeds. A rebuild that throws leaves the device objects deleted
    // (objects-valid 0), and AutoResetDevice restores them.
    struct RestartWorker
    {
        _RestoreWorker* worker;
        ~RestartWorker() { worker->StartThread(); }
    } restart{worker};

    // Reset fails while default-pool resources exist, so they go first. The worker must already be
    // stopped, or it could make new ones in between.
    DeleteObjects();
    // The options may have changed since the last build, so they are checked again before the
    // reset uses them.
    if (!SelectParames())
        return 0;
    const HRESULT hr = m_bRequestMode ? Request(2) : DoReset();
    if (FAILED(hr))
        Throw("不能重置Direct3D设备", hr, 380, "k3d::_Device::BuildDevice");
    m_bObjectsValid = 1;
    UpdateAfterChangedDevice();
    return 1;
}

// The common last step after each creation or reset: it puts back what the device does not keep by
// itself. The callers make sure that m_pD3DDevice is set.
int _Device::UpdateAfterChangedDevice()
{
    m_pD3DDevice->GetDeviceCaps(&m_Caps);
    // Direct3D rejects a clear of the stencil when the depth buffer has none, so the mask drops
    // that one flag for formats without stencil bits.
    m_dwClearMask =
        _Enumerate::StencilBits(m_Opt.m_d3dpp.AutoDepthStencilFormat) ? 0xFFFFFFFF : ~DWORD(D3DCLEAR_STENCIL);
    m_pStateMachine->BuildStateMachine(this);
    // A reset forgets the lights, so the slots kept in m_LightMgr are sent again. Direct3D's light
    // types start at 1, so type 0 marks a slot not in use.
    for (DWORD i = 0; i < _LightMgr::kSlots; ++i)
    {
        const _LightMgr::Slot& slot = m_LightMgr.m_Slots[i];
        if (slot.light.Type != 0)
        {
            m_pD3DDevice->SetLight(i, &slot.light);
            m_pD3DDevice->LightEnable(i, slot.enabled);
        }
    }
    // The profile is fitted to the capabilities before the state manager is initialised from it;
    // the other way round the manager would start from settings the card may lack.
    if (m_pProfile)
        m_pProfile->AdjustToCaps(this);
    m_pStateMgr->Init(m_pProfile, m_pD3DDevice);
    if (m_pFontRenderA)
        m_pFontRenderA->RestoreObjects();
    if (m_pFontRenderW)
        m_pFontRenderW->RestoreObjects();
    if (m_pBoxRender)
        m_pBoxRender->RestoreObjects();
    if (m_pSoftParticle)
        m_pSoftParticle->RestoreObjects();

    // The default texture: a black and white 2 x 2 checker.
    SafeRelease(m_pDefaultTexture);
    if (SUCCEEDED(m_pD3DDevice->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                              &m_pDefaultTexture, nullptr)) &&
        m_pDefaultTexture)
    {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(m_pDefaultTexture->LockRect(0, &locked, nullptr, 0)))
        {
            auto* row0 = static_cast<uint32_t*>(locked.pBits);
            // The second row starts Pitch bytes after the first. That can be more than the 8 bytes
            // of two pixels, so the step is made in bytes.
            auto* row1 = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + locked.Pitch);
            row0[0] = 0xFF000000;
            row0[1] = 0xFFFFFFFF;
            row1[0] = 0xFFFFFFFF;
            row1[1] = 0xFF000000;
            m_pDefaultTexture->UnlockRect(0);
        }
    }

    auto vertexTexture = [this](D3DFORMAT format)
    {
        // A failing query means the format cannot be sampled in a vertex shader; the flags below
        // keep the answers for the present adapter.
        return uint8_t(
            SUCCEEDED(m_pD3D->CheckDeviceFormat(m_Opt.m_nAdapter, m_Opt.m_DevType, m_Opt.m_AdapterFormat,
                                                D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, format)));
    };
    m_bVertexTextureA8B8G8R8 = vertexTexture(D3DFMT_A8B8G8R8);
    m_bVertexTextureA32B32G32R32F = vertexTexture(D3DFMT_A32B32G32R32F);
    m_bVertexTextureR32F = vertexTexture(D3DFMT_R32F);

    SafeRelease(m_pEventQuery);
    // Called without an output pointer, CreateQuery only tells whether the type is supported. The
    // pointer stays null when it is not, so users of the query must test it.
    if (SUCCEEDED(m_pD3DDevice->CreateQuery(D3DQUERYTYPE_EVENT, nullptr)))
        m_pD3DDevice->CreateQuery(D3DQUERYTYPE_EVENT, &m_pEventQuery);
    m_PerfQueryMgr.SetDevice(this);

    // Only the colour target is cleared, as the contents of a fresh back buffer are undefined.
    m_pD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 0.0f, 0);
    return 1;
}

// ---- loss, reset and release ----

int _Device::InvalidateObjects()
{
    // The chain is invalidated only on the way from valid to invalid, so repeated calls during a
    // long loss do not run it again. The lost flag and the queries are dealt with on each call.
    // The result tells whether the objects were valid before.
    const int wasValid = m_bObjectsValid;
    m_bObjectsValid = 0;
    if (wasValid)
    {
        InvalidateResChain();
        m_pStateMachine->DeleteObjects();
        SafeRelease(m_pDefaultTexture);
    }
    m_bLost = 1;
    SafeRelease(m_pEventQuery);
    m_PerfQueryMgr.ReleaseQueries();
    return wasValid;
}

int _Device::RestoreObjects()
{
    if (!m_pD3D)
        return 0;
    // Objects still valid hold default-pool resources that would make the reset fail, so they are
    // let go first.
    if (m_bObjectsValid)
        InvalidateObjects();
    HRESULT hr;
    if (!m_pD3DDevice)
        hr = m_bRequestMode ? Request(1) : DoCreateDevice();
    else
        hr = m_bRequestMode ? Request(2) : DoReset();
    // Failure is answered with 0 and not thrown, unlike in the builds, so AutoResetDevice can
    // simply try again at a later frame.
    if (FAILED(hr) || !m_pD3DDevice)
        return 0;
    m_bObjectsValid = 1;
    UpdateAfterChangedDevice();
    // The lost flag falls only after everything has been rebuilt, and the performance queries come
    // back last.
    m_bLost = 0;
    m_PerfQueryMgr.RestoreQueries();
    return 1;
}

int _Device::DeleteObjects()
{
    // The chain is deleted whatever the valid flag says, which InvalidateObjects does not do. The
    // Direct3D device itself stays; the cleared flag makes AutoResetDevice restore the objects
    // later.
    DeleteResChain();
    SafeRelease(m_pEventQuery);
    m_pStateMachine->DeleteObjects();
    SafeRelease(m_pDefaultTexture);
    m_bObjectsValid = 0;
    m_bLost = 1;
    m_PerfQueryMgr.ReleaseQueries();
    return 1;
}

int _Device::FinalCleanup()
{
    m_LoopObjects.clear();
    m_pStateMachine->FinalCleanup();
    // The texture manager's loader thread makes textures of the device:
    // it stops before anything of the chain goes.
    if (m_pMgrTexture)
        m_pMgrTexture->FinalCleanup();
    m_pMgrTexture = nullptr;
    m_pMgrRAMObj = nullptr;
    m_pMgrVMObj = nullptr;
    m_pFontRenderA = nullptr;
    m_pFontRenderW = nullptr;
    m_pBoxRender = nullptr;
    // The device's own references go before the chain is finished.
    SafeRelease(m_pDefaultTexture);
    FinalCleanupResChain();
    m_pShaderMgr = nullptr;
    SafeRelease(m_pEventQuery);
    m_PerfQueryMgr.ReleaseQueries();
    m_PerfQueryMgr.SetDevice(nullptr);
    // The device is released after everything made from it and before the Direct3D object that
    // created it. In request mode the window thread does the release, so the mode must still be on
    // here.
    if (m_pD3DDevice)
    {
        if (m_bRequestMode)
            Request(3);
        else
            DoReleaseDevice();
    }
    // Once this is null, Initialize accepts the device again.
    SafeRelease(m_pD3D);
    SafeRelease(m_pEffectStateMgr);
    return 1;
}

// Meant to be asked before a frame: 1 means the frame can be drawn, 0 that it should be skipped.
// One branch rebuilds through FirstBuildDevice, so the call can also throw.
int _Device::AutoResetDevice()
{
    if (!m_pD3DDevice)
        return 0;
    // In request mode the window thread tests the level during Serve and stores it, so the value
    // read here is that of its last round.
    const HRESULT level = m_bRequestMode ? m_hrCooperative.load(std::memory_order_acquire)
                                         : m_pD3DDevice->TestCooperativeLevel();
    // After an internal driver error a reset does not help: the device is released and created
    // anew.
    if (level == D3DERR_DRIVERINTERNALERROR)
    {
        DeleteObjects();
        if (m_bRequestMode)
            Request(3);
        else
            DoReleaseDevice();
        return FirstBuildDevice();
    }
    // A lost device cannot be reset yet. Its objects are let go now, and the reset waits until the
    // level changes to not reset.
    if (level == D3DERR_DEVICELOST)
    {
        InvalidateObjects();
        return 0;
    }
    if (level == D3DERR_DEVICENOTRESET)
    {
        // Setting the flag forces InvalidateObjects through its full release even if the objects
        // already count as invalid. Anything made since the loss would otherwise stay behind and
        // block the reset.
        m_bObjectsValid = 1;
        InvalidateObjects();
        return RestoreObjects();
    }
    // A cooperative device whose objects are gone (a rebuild that threw
    // after deleting them, or a loss the driver cleared without asking for
    // a reset) draws nothing sound until they are made again: restore
    // them, and skip the frame while that fails.
    if (!m_bObjectsValid)
        return RestoreObjects();
    return 1;
}

// ---- the Direct3D calls, here or on the window thread ----

HRESULT _Device::DoCreateDevice()
{
    return m_pD3D->CreateDevice(m_Opt.m_nAdapter, m_Opt.m_DevType, m_Opt.m_d3dpp.hDeviceWindow,
                                m_Opt.m_dwBehavior, &m_Opt.m_d3dpp, &m_pD3DDevice);
}

HRESULT _Device::DoReset()
{
    // Without a device there is nothing to reset and the result is 0, a success code;
    // RestoreObjects therefore tests the pointer as well.
    return m_pD3DDevice ? m_pD3DDevice->Reset(&m_Opt.m_d3dpp) : 0;
}

HRESULT _Device::DoReleaseDevice()
{
    if (m_pD3DDevice)
    {
        // Release returns the references left. Anything above 0 means that something still holds
        // the device although this pointer is cleared.
        m_nLastReleaseCount = m_pD3DDevice->Release();
        m_pD3DDevice = nullptr;
    }
    return 0;
}

HRESULT _Device::DoGetCaps()
{
    return m_pD3D->GetDeviceCaps(m_Opt.m_nAdapter, m_Opt.m_DevType, &m_Caps);
}

// ---- request mode ----

HRESULT _Device::Request(int code)
{
    // The codes are 1 create, 2 reset, 3 release and 4 read the capabilities, as Perform decodes
    // them. Only 2 and 4 are traced.
    if (code == 4)
        _qfxLevelTraceA(10, "请求 GetDevCaps》\n");
    else if (code == 2)
        _qfxLevelTraceA(10, "请求 Reset》\n");
    // Asked on the window's own thread (a device torn down there, say), the
    // request is performed at once: waiting would wait for ourselves.
    if (m_hRequestWindow && GetWindowThreadProcessId(m_hRequestWindow, nullptr) == GetCurrentThreadId())
    {
        m_nRequestCode = code;
        Perform();
    }
    else
    {
        // The order matters: the old done signal is cleared, code and a failing result are stored,
        // and only then is the window thread woken. Set takes the event's lock, so what was
        // written before it is visible to the thread that takes the signal.
        m_DoneEvent.Reset();
        m_nRequestCode = code;
        m_hrRequest = static_cast<HRESULT>(0xFFFFFFFF);
        m_RequestEvent.Set();
        // This waits without a limit, so the window's thread must keep calling ServeRequests, or
        // the caller hangs.
        m_DoneEvent.Take(true);
    }
    const HRESULT hr = m_hrRequest;
    if (code == 4)
        _qfxLevelTraceA(10, "请求 GetDevCaps《 hr=%d\n", int(hr));
    else if (code == 2)
        _qfxLevelTraceA(10, "请求 Reset《 hr=%d\n", int(hr));
    return hr;
}

// Runs on the window's thread. An unknown code changes nothing and reports 0. The result is stored
// before Serve signals that the request is done.
void _Device::Perform()
{
    HRESULT hr = 0;
    switch (m_nRequestCode)
    {
    case 1:
        hr = DoCreateDevice();
        break;
    case 2:
        hr = DoReset();
        break;
    case 3:
        hr = DoReleaseDevice();
        break;
    case 4:
        hr = DoGetCaps();
        break;
    }
    m_hrRequest = hr;
    m_nRequestCode = 0;
}

// A static function without arguments, so that its plain address can be kept in the window's user
// data; it finds its object through the current device.
void _Device::ServeRequests()
{
    if (_Device* device = GetCurrentDevice())
        device->Serve();
}

void _Device::Serve()
{
    // The level is refreshed on each round, even when another serve is running or no request
    // waits, because AutoResetDevice relies on it.
    if (IDirect3DDevice9* d3dDevice = m_pD3DDevice)
        m_hrCooperative.store(d3dDevice->TestCooperativeLevel(), std::memory_order_release);
    // The exchange returns the old value, so a call that arrives while another is still performing
    // leaves at once instead of starting a second Direct3D call inside the first.
    if (g_serving.exchange(true, std::memory_order_acq_rel))
        return;
    // Polling keeps the window thread from blocking when nothing has been asked.
    if (m_RequestEvent.Take(false))
    {
        Perform();
        // Signalled only after Perform has stored its result, as the waiting thread reads it
        // straight away.
        m_DoneEvent.Set();
    }
    g_serving.store(false, std::memory_order_release);
}

LRESULT _Device::ForwardWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    _Device* device = GetCurrentDevice();
    // Without a stored procedure there is nowhere to forward to, and the message is answered with
    // 0.
    if (device && device->m_pOldWndProc)
        return CallWindowProcA(device->m_pOldWndProc, hwnd, msg, wParam, lParam);
    return 0;
}

void _Device::NotInMainThread(bool on, HWND window)
{
    // Whatever the new mode, a replaced window procedure goes back first,
    // so that turning the mode on twice never forwards to itself.
    if (m_pOldWndProc && m_hRequestWindow)
    {
        SetWindowLongPtrA(m_hRequestWindow, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(m_pOldWndProc));
        SetWindowLongPtrA(m_hRequestWindow, GWL_USERDATA, 0);
    }
    m_pOldWndProc = nullptr;
    m_bRequestMode = on ? 1 : 0;
    m_hRequestWindow = window;
    if (on && window)
    {
        // SetWindowLongPtrA returns the procedure it replaces, which is kept both for forwarding
        // and for putting it back later. With the mode on but no window, nothing is hooked.
        m_pOldWndProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&_Device::ForwardWndProc)));
        // The address of ServeRequests is left with the window for its own thread to call; the
        // requests depend on those calls.
        SetWindowLongPtrA(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&_Device::ServeRequests));
    }
}
} // namespace k3d
