// Device options, settings and the adapter enumeration.
#include <algorithm>
#include <cstring>

#include "k3dsetting.h"

namespace k3d
{
namespace
{
// This label goes into the exceptions thrown from this file. It names the directory, so the
// function text passed with it is what tells one throw from another.
constexpr const char* kFile = "src/setting";

// The order matters, because set_Adapter copies it and automatic selection takes the first entry.
// HAL comes first and so is the automatic choice.
const D3DDEVTYPE kDeviceTypes[] = {D3DDEVTYPE_HAL, D3DDEVTYPE_SW, D3DDEVTYPE_REF};
// Candidates for the display format, in order of preference. Automatic selection takes the first
// one that survives the tests in set_Type.
const D3DFORMAT kAdapterFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5, D3DFMT_A2R10G10B10};
// This list serves twice: set_Type probes it to see whether a display format has a usable back
// buffer, and set_AdapterFormat filters it into the list offered to the caller. Earlier entries
// win under automatic selection.
const D3DFORMAT kBackBufferFormats[] = {
    D3DFMT_A8R8G8B8,    D3DFMT_X8R8G8B8, D3DFMT_A8B8G8R8, D3DFMT_X8B8G8R8,      D3DFMT_R5G6B5,
    D3DFMT_X1R5G5B5,    D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_R3G3B2,        D3DFMT_A2B10G10R10,
    D3DFMT_A2R10G10B10, D3DFMT_G16R16,   D3DFMT_G16R16F,  D3DFMT_A16B16G16R16,  D3DFMT_A16B16G16R16F,
    D3DFMT_R16F,        D3DFMT_G32R32F,  D3DFMT_R32F,     D3DFMT_A32B32G32R32F, D3DFMT_DXT1};
// Earlier entries win under automatic selection, so D32 is taken over D24X8 wherever the device
// accepts both.
const D3DFORMAT kDepthFormats[] = {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D24X4S4,       D3DFMT_D24S8,
                                   D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D32F_LOCKABLE, D3DFMT_D24FS8};
// DEFAULT must stay first, because automatic selection takes the front of the filtered list and
// set_Type offers DEFAULT unconditionally.
const UINT kPresentIntervals[] = {D3DPRESENT_INTERVAL_DEFAULT, D3DPRESENT_INTERVAL_IMMEDIATE,
                                  D3DPRESENT_INTERVAL_ONE,     D3DPRESENT_INTERVAL_TWO,
                                  D3DPRESENT_INTERVAL_THREE,   D3DPRESENT_INTERVAL_FOUR};
// SelectRenderTargetFormat returns the first entry that fits, so reordering this table changes
// which format callers receive.
const D3DFORMAT kRenderTargetFormats[] = {
    D3DFMT_X8R8G8B8, D3DFMT_X8B8G8R8,     D3DFMT_A8R8G8B8,     D3DFMT_A8B8G8R8,    D3DFMT_R8G8B8,
    D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5,     D3DFMT_A1R5G5B5,     D3DFMT_A4R4G4B4,    D3DFMT_R3G3B2,
    D3DFMT_A8R3G3B2, D3DFMT_X4R4G4B4,     D3DFMT_A2B10G10R10,  D3DFMT_A2R10G10B10, D3DFMT_G16R16,
    D3DFMT_G16R16F,  D3DFMT_A16B16G16R16, D3DFMT_MULTI2_ARGB8, D3DFMT_R16F,        D3DFMT_A16B16G16R16F,
    D3DFMT_R32F,     D3DFMT_G32R32F,      D3DFMT_A32B32G32R32F};

// The allowed-mode bits of the vertex-processing list.
constexpr DWORD kVPSoftware = 1, kVPHardware = 2, kVPMixed = 4, kVPPure = 8;

// The caller passes the line and function as literals, so they do not follow edits to this file.
// Because this does not return, callers can use front() right after their empty check.
[[noreturn]] void Fail(const char* message, int line, const char* function)
{
    throw K3_NEW Exception(message, 0x80004002, kFile, line, function);
}
} // namespace

// These values describe a windowed HAL device on adapter 0. _Enumerate::FillOpt later overwrites
// most of them but leaves others, such as BackBufferCount, as they are set here.
InitDeviceOpt::InitDeviceOpt()
{
    // Zeroing first gives the members not assigned below, such as Flags and the device window, a
    // defined value.
    std::memset(&m_d3dpp, 0, sizeof(m_d3dpp));
    m_d3dpp.BackBufferWidth = 0xFFFFFFFF;
    m_d3dpp.BackBufferHeight = 0xFFFFFFFF;
    m_d3dpp.BackBufferFormat = D3DFMT_X8R8G8B8;
    m_d3dpp.BackBufferCount = 1;
    m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONE;
    m_d3dpp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_d3dpp.Windowed = 1;
    m_d3dpp.EnableAutoDepthStencil = 1;
    m_d3dpp.AutoDepthStencilFormat = D3DFMT_D24X8;
    m_d3dpp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    m_nAdapter = 0;
    m_DevType = D3DDEVTYPE_HAL;
    m_AdapterFormat = D3DFMT_X8R8G8B8;
    m_dwBehavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    m_bSoftwareOnly = 0;
    m_bReference = 0;
}

// The numeric defaults exclude nothing: minimums are 0 and the size maximums are the largest
// 32-bit value. The default for dwMaxMultiSample exceeds 16, so the loop limit in
// set_BackbufferFormat governs instead. Two flags do filter by default: bPostPixelBlending drops
// back buffers that cannot blend, and bWindowed drops the present intervals from TWO to FOUR.
Setting::Setting()
    : hWnd(0), bWindowed(1), bHardwareOnly(0), dwMinVertexShader(0), bLockableBackBuffer(0),
      bMultiThreaded(0), bSoftwareVPOnly(0), bReference(0), bPerfHUD(0), bPostPixelBlending(1),
      bCompatible(0), dwMinWidth(0), dwMaxWidth(0xFFFFFFFF), dwMinHeight(0), dwMaxHeight(0xFFFFFFFF),
      dwMinAlphaBits(0), dwMinColorBits(0), dwMinDepthBits(0), dwMinStencilBits(0), dwMaxMultiSample(0xFFFF)
{
}

// Lists the adapters and, with autoSelect, runs the whole chain of choices: set_Adapter calls
// set_Type, which calls set_AdapterFormat, which calls set_BackbufferFormat. Without autoSelect
// the caller must make these calls in that order, since each step filters by what the earlier ones
// stored.
_Enumerate::_Enumerate(IDirect3D9* d3d, const Setting* setting, int autoSelect, VIUnknown* outer)
    : ResInterface(outer), m_pD3D(d3d), m_bAutoSelect(autoSelect)
{
    if (!d3d)
        throw K3_NEW ArgumentException("k3d::_Enumerate需要有效的IDirect3D接口才能正确初始化", E_INVALIDARG,
                                       kFile, 121, "k3d::_Enumerate::_Enumerate");
    // A null setting is allowed and leaves m_Setting as it was constructed.
    if (setting)
        m_Setting = *setting;
    const UINT count = d3d->GetAdapterCount();
    for (UINT i = 0; i < count; ++i)
    {
        D3DADAPTER_IDENTIFIER9 id;
        // An entry is added even if the identifier query fails, so that positions in m_Adapters
        // stay equal to Direct3D's adapter numbers. The zeroed record then gives an empty
        // description.
        std::memset(&id, 0, sizeof(id));
        d3d->GetAdapterIdentifier(i, 0, &id);
        // The description is read as a C string below, so its last byte is forced to be a
        // terminator.
        id.Description[sizeof(id.Description) - 1] = 0;
        m_Adapters.emplace_back(id.Description);
    }
    if (m_bAutoSelect)
    {
        if (m_Adapters.empty())
            Fail("没有合适的适配器供选择", 153, "k3d::_Enumerate::_Enumerate");
        // Adapter 0 is only the request; with bPerfHUD set, set_Adapter may settle on another one.
        set_Adapter(0);
    }
}

_Enumerate::~_Enumerate() = default;

// Answers for this class's own interface here and leaves other ids, and a null out, to the base
// class.
int _Enumerate::QueryInterface(uint64_t iid, void** out)
{
    if (out && iid == IID_Enumerate)
        return AnswerSelf(out);
    return ResInterface::QueryInterface(iid, out);
}

// The match is case-sensitive and may occur anywhere in the description. An index past the list
// gives false rather than an access out of range.
bool _Enumerate::IsPerfHUD(UINT adapter) const
{
    return adapter < m_Adapters.size() &&
           std::strstr(static_cast<const char*>(m_Adapters[adapter]), "PerfHUD");
}

// Returns the lowest matching index, or -1 if no adapter matches. The result is signed for that
// reason, and callers must test it before converting it to UINT.
int _Enumerate::FindPerfHUD() const
{
    for (size_t i = 0; i < m_Adapters.size(); ++i)
        if (IsPerfHUD(UINT(i)))
            return int(i);
    return -1;
}

// Stores the adapter and rebuilds the device type list. The return value is the adapter really in
// use, which differs from the argument when a PerfHUD adapter replaces it.
UINT _Enumerate::set_Adapter(UINT adapter)
{
    // With no adapters at all, every index fails this test, including 0.
    if (adapter >= m_Adapters.size())
        throw K3_NEW ArgumentException("k3d::_Enumerate::set_Adapter参数无效", E_INVALIDARG, kFile, 164,
                                       "k3d::_Enumerate::set_Adapter");
    m_nAdapter = adapter;
    if (m_Setting.bPerfHUD)
        if (int perfHud = FindPerfHUD(); perfHud >= 0)
            m_nAdapter = UINT(perfHud);

    m_DeviceTypes.clear();
    // bHardwareOnly leaves HAL alone in the list; otherwise all three types are offered without
    // asking the device.
    for (D3DDEVTYPE type : kDeviceTypes)
        if (!m_Setting.bHardwareOnly || type == D3DDEVTYPE_HAL)
            m_DeviceTypes.push_back(type);
    if (m_bAutoSelect)
    {
        if (m_DeviceTypes.empty())
            Fail("没有合适的3D设备可供选择", 233, "k3d::_Enumerate::set_Adapter");
        set_Type(m_DeviceTypes.front());
    }
    return m_nAdapter;
}

// Fixes the device type, then derives from its capabilities the vertex-processing modes, present
// intervals and display formats. It needs m_nAdapter to be set, and the returned type may differ
// from the argument.
D3DDEVTYPE _Enumerate::set_Type(D3DDEVTYPE type)
{
    m_DevType = type;
    // Both cases force the reference type whatever was asked for, even when bHardwareOnly kept REF
    // out of m_DeviceTypes.
    if ((m_Setting.bPerfHUD && IsPerfHUD(m_nAdapter)) || m_Setting.bReference)
        m_DevType = D3DDEVTYPE_REF;

    D3DCAPS9 caps;
    // If the capability query fails without writing, the zeroes leave only software vertex
    // processing and the default interval.
    std::memset(&caps, 0, sizeof(caps));
    m_pD3D->GetDeviceCaps(m_nAdapter, m_DevType, &caps);

    m_dwVPModes = kVPSoftware;
    // Shader versions are compared as raw numbers, so dwMinVertexShader must use the D3DVS_VERSION
    // encoding, in which 2.0 is 0xFFFE0200.
    if ((caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
        caps.VertexShaderVersion >= m_Setting.dwMinVertexShader)
    {
        m_dwVPModes |= kVPHardware | kVPMixed;
        if (caps.DevCaps & D3DDEVCAPS_PUREDEVICE)
            m_dwVPModes |= kVPPure;
    }
    // This comes after the capability tests so that it overrides them. The reference type is
    // exempt and keeps its hardware modes.
    if (m_Setting.bSoftwareVPOnly && m_DevType != D3DDEVTYPE_REF)
        m_dwVPModes = kVPSoftware;
    m_VertexProcessings.clear();
    // The order is the preference, with hardware ahead of software. A device with hardware
    // transform but no pure support has modes 1 | 2 | 4 = 7, which lists hardware, software and
    // mixed, in that order.
    const std::pair<DWORD, DWORD> processings[] = {{kVPHardware, D3DCREATE_HARDWARE_VERTEXPROCESSING},
                                                   {kVPSoftware, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
                                                   {kVPMixed, D3DCREATE_MIXED_VERTEXPROCESSING},
                                                   {kVPPure, D3DCREATE_PUREDEVICE}};
    for (auto [bit, flag] : processings)
        if (m_dwVPModes & bit)
            m_VertexProcessings.push_back(flag);
    // The software bit is set on every path above, so the list has at least one entry and front()
    // is valid. This choice is made even without automatic selection.
    m_dwVertexProcessing = m_VertexProcessings.front();

    m_PresentIntervals.clear();
    for (UINT interval : kPresentIntervals)
    {
        // DEFAULT has the value 0, so a mask test against the capabilities could not succeed; it
        // is offered without one.
        bool offered = interval == D3DPRESENT_INTERVAL_DEFAULT;
        if (interval == D3DPRESENT_INTERVAL_IMMEDIATE || interval == D3DPRESENT_INTERVAL_ONE)
            offered = (caps.PresentationIntervals & interval) != 0;
        else if (interval != D3DPRESENT_INTERVAL_DEFAULT)
            offered = !m_Setting.bWindowed && (caps.PresentationIntervals & interval) != 0;
        if (offered)
            m_PresentIntervals.push_back(interval);
    }

    m_AdapterFormats.clear();
    for (D3DFORMAT format : kAdapterFormats)
    {
        // A display format needs at least one mode on this adapter. The colour minimum applies to
        // the narrowest channel, so a minimum of 6 rejects R5G6B5, whose red and blue have 5 bits.
        if (m_pD3D->GetAdapterModeCount(m_nAdapter, format) == 0 ||
            ColorChannelBits(format) < m_Setting.dwMinColorBits)
            continue;
        // One usable back buffer is enough to keep the display format, and the break stops it from
        // being listed again for each further match. The bCompatible and blending tests are left
        // to set_AdapterFormat.
        for (D3DFORMAT back : kBackBufferFormats)
            if (ColorChannelBits(back) >= m_Setting.dwMinColorBits &&
                AlphaChannelBits(back) >= m_Setting.dwMinAlphaBits &&
                SUCCEEDED(m_pD3D->CheckDeviceType(m_nAdapter, m_DevType, format, back, m_Setting.bWindowed)))
            {
                m_AdapterFormats.push_back(format);
                break;
            }
    }
    if (m_bAutoSelect)
    {
        if (m_AdapterFormats.empty())
            Fail("没有合适的适配器格式可供选择", 364, "k3d::_Enumerate::set_Type");
        set_AdapterFormat(m_AdapterFormats.front());
        // This is the only place where the interval is chosen, and the first entry is DEFAULT.
        m_nPresentInterval = m_PresentIntervals.front();
    }
    return m_DevType;
}

// Rebuilds the resolutions and back-buffer formats for one display format. The adapter and device
// type must already be set, since the queries below use them.
D3DFORMAT _Enumerate::set_AdapterFormat(D3DFORMAT format)
{
    m_AdapterFormat = format;

    m_Resolutions.clear();
    const UINT modes = m_pD3D->GetAdapterModeCount(m_nAdapter, format);
    for (UINT i = 0; i < modes; ++i)
    {
        D3DDISPLAYMODE mode;
        if (FAILED(m_pD3D->EnumAdapterModes(m_nAdapter, format, i, &mode)))
            continue;
        // Both ends of the size ranges are inclusive.
        if (mode.Width < m_Setting.dwMinWidth || mode.Width > m_Setting.dwMaxWidth ||
            mode.Height < m_Setting.dwMinHeight || mode.Height > m_Setting.dwMaxHeight)
            continue;
        // Direct3D reports one mode for each refresh rate, so modes of equal size are folded into
        // one entry with a list of rates.
        auto same = std::find_if(m_Resolutions.begin(), m_Resolutions.end(),
                                 [&](const _Resolution& r)
                                 { return r.Width == mode.Width && r.Height == mode.Height; });
        if (same != m_Resolutions.end())
        {
            uint32_t* end = same->RefreshRates + same->RefreshRateCount;
            // A rate is added only if it is new and fewer than 8 slots are filled; further rates
            // are dropped. Slot 0 is taken by the value 0, which leaves room for seven reported
            // ones.
            if (same->RefreshRateCount < 8 && std::find(same->RefreshRates, end, mode.RefreshRate) == end)
                same->RefreshRates[same->RefreshRateCount++] = mode.RefreshRate;
            continue;
        }
        _Resolution resolution{};
        resolution.Width = mode.Width;
        resolution.Height = mode.Height;
        // Slot 0 holds 0, Direct3D's value for the default rate. Modes of 1024x768 at 60, 75 and
        // again 60 Hz end as {0, 60, 75} with a count of 3.
        resolution.RefreshRateCount = 2;
        resolution.RefreshRates[0] = 0;
        resolution.RefreshRates[1] = mode.RefreshRate;
        m_Resolutions.push_back(resolution);
    }

    m_BackBufferFormats.clear();
    for (D3DFORMAT back : kBackBufferFormats)
    {
        if (ColorChannelBits(back) < m_Setting.dwMinColorBits ||
            AlphaChannelBits(back) < m_Setting.dwMinAlphaBits)
            continue;
        // Compatible mode admits three formats, none of which has alpha. Any dwMinAlphaBits above
        // 0 therefore empties the list in this mode.
        if (m_Setting.bCompatible && back != D3DFMT_X8R8G8B8 && back != D3DFMT_R5G6B5 &&
            back != D3DFMT_X1R5G5B5)
            continue;
        if (FAILED(m_pD3D->CheckDeviceType(m_nAdapter, m_DevType, format, back, m_Setting.bWindowed)))
            continue;
        // This asks whether the format can still be blended after the pixel shader has run, which
        // Direct3D reports separately from its use as a back buffer.
        if (m_Setting.bPostPixelBlending &&
            FAILED(m_pD3D->CheckDeviceFormat(m_nAdapter, m_DevType, format,
                                             D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE,
                                             back)))
            continue;
        m_BackBufferFormats.push_back(back);
    }
    if (m_bAutoSelect)
    {
        if (m_BackBufferFormats.empty())
            Fail("没有合适的后备缓冲模式可供选择", 429, "k3d::_Enumerate::set_AdapterFormat");
        set_BackbufferFormat(m_BackBufferFormats.front());
    }
    return m_AdapterFormat;
}

// Finds the depth formats and multisample types that go with this back buffer. It relies on
// m_AdapterFormat, so set_AdapterFormat must come first.
D3DFORMAT _Enumerate::set_BackbufferFormat(D3DFORMAT format)
{
    m_BackBufferFormat = format;

    m_DSFormats.clear();
    // A depth format must be usable on the adapter and also match this back buffer; Direct3D
    // answers the two questions separately.
    for (D3DFORMAT depth : kDepthFormats)
        if (DepthBits(depth) >= m_Setting.dwMinDepthBits &&
            StencilBits(depth) >= m_Setting.dwMinStencilBits &&
            SUCCEEDED(m_pD3D->CheckDeviceFormat(m_nAdapter, m_DevType, m_AdapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                                D3DRTYPE_SURFACE, depth)) &&
            SUCCEEDED(m_pD3D->CheckDepthStencilMatch(m_nAdapter, m_DevType, m_AdapterFormat, format, depth)))
            m_DSFormats.push_back(depth);

    m_MultiSamples.clear();
    // The setting limits the type's number, so a maximum of 4 tests types 0 to 4, including 1, the
    // non-maskable type.
    for (UINT type = 0; type <= 16 && type <= m_Setting.dwMaxMultiSample; ++type)
    {
        DWORD levels = 0;
        if (SUCCEEDED(m_pD3D->CheckDeviceMultiSampleType(m_nAdapter, m_DevType, format, m_Setting.bWindowed,
                                                         D3DMULTISAMPLE_TYPE(type), &levels)))
            m_MultiSamples.push_back({D3DMULTISAMPLE_TYPE(type), levels});
    }
    if (m_bAutoSelect)
    {
        if (m_DSFormats.empty())
            Fail("没有合适的深度缓冲模式可供选择", 579, "k3d::_Enumerate::set_BackbufferFormat");
        m_DSFormat = m_DSFormats.front();
        // Type 0, no multisampling, is tested first, so automatic selection takes it whenever the
        // device accepts it. The fallback has one quality level, which FillOpt turns into quality
        // 0.
        m_MultiSample =
            m_MultiSamples.empty() ? _MultiSample{D3DMULTISAMPLE_NONE, 1} : m_MultiSamples.front();
    }
    return m_BackBufferFormat;
}

// Stores the value without comparing it with m_DSFormats, and nothing is recomputed. Under
// automatic selection a later call to an earlier step of the chain replaces it.
D3DFORMAT _Enumerate::set_DSFormat(D3DFORMAT format)
{
    m_DSFormat = format;
    return format;
}

// Stores the value as given, like set_DSFormat. FillOpt ignores it in compatible mode.
_MultiSample _Enumerate::set_MultiSample(_MultiSample ms)
{
    m_MultiSample = ms;
    return ms;
}

// Copies the current choices into the options for creating a device. Nothing is queried here, so
// the chain of set_ calls must be complete. Fields not written, such as BackBufferCount, keep what
// the caller had in them.
void _Enumerate::FillOpt(InitDeviceOpt& opt)
{
    D3DPRESENT_PARAMETERS& pp = opt.m_d3dpp;
    if (m_Setting.bWindowed)
    {
        // A size of 0 in windowed mode makes Direct3D use the client area of the window.
        pp.BackBufferWidth = 0;
        pp.BackBufferHeight = 0;
    }
    else
    {
        if (m_Resolutions.empty())
            Fail("没有合适的分辨率可供选择", 608, "k3d::_Enumerate::FillOpt");
        // This takes the first resolution the adapter reported within the limits, which need not
        // be the largest.
        pp.BackBufferWidth = m_Resolutions.front().Width;
        pp.BackBufferHeight = m_Resolutions.front().Height;
    }
    pp.BackBufferFormat = m_BackBufferFormat;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = m_Setting.bWindowed;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = m_DSFormat;
    pp.FullScreen_RefreshRateInHz = 0;
    pp.PresentationInterval = m_nPresentInterval;
    // The bit is cleared as well as set, because opt may carry flags from earlier use; its other
    // flag bits are kept.
    if (m_Setting.bLockableBackBuffer)
        pp.Flags |= D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    else
        pp.Flags &= ~D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;

    opt.m_nAdapter = m_nAdapter;
    opt.m_DevType = m_DevType;
    opt.m_AdapterFormat = m_AdapterFormat;
    opt.m_dwBehavior = (m_Setting.bPerfHUD && IsPerfHUD(m_nAdapter)) ? D3DCREATE_HARDWARE_VERTEXPROCESSING
                                                                     : m_dwVertexProcessing;
    if (m_Setting.bCompatible)
    {
        // This comes after the bLockableBackBuffer test and so overrides it. Multisampling goes
        // off with it, since Direct3D 9 does not allow a lockable multisampled back buffer.
        pp.Flags |= D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        pp.MultiSampleType = D3DMULTISAMPLE_NONE;
        pp.MultiSampleQuality = 0;
    }
    else
    {
        pp.MultiSampleType = m_MultiSample.Type;
        // Quality counts from 0, so 4 levels give quality 3. The test for 0 keeps the unsigned
        // subtraction from wrapping.
        pp.MultiSampleQuality = m_MultiSample.QualityLevels ? m_MultiSample.QualityLevels - 1 : 0;
    }
    opt.m_bSoftwareOnly = m_Setting.bSoftwareVPOnly;
    opt.m_bReference = m_Setting.bReference;
}

// The answer holds for the current adapter, device type and display format, and may change after
// any of them is set again.
int _Enumerate::CheckRenderTargetFormat(D3DFORMAT format)
{
    return SUCCEEDED(m_pD3D->CheckDeviceFormat(m_nAdapter, m_DevType, m_AdapterFormat, D3DUSAGE_RENDERTARGET,
                                               D3DRTYPE_SURFACE, format))
               ? 1
               : 0;
}

// Returns the first table entry that meets both minimums and that the device accepts, or
// D3DFMT_UNKNOWN. With minimums of 10 and 2, the first one put to the device is A2B10G10R10.
D3DFORMAT _Enumerate::SelectRenderTargetFormat(UINT minColorBits, UINT minAlphaBits)
{
    for (D3DFORMAT format : kRenderTargetFormats)
        if (ColorChannelBits(format) >= minColorBits && AlphaChannelBits(format) >= minAlphaBits &&
            CheckRenderTargetFormat(format))
            return format;
    return D3DFMT_UNKNOWN;
}

namespace
{
// What the engine knows of a format: the bits of its narrowest colour
// channel, of alpha, depth and stencil, and of a whole pixel. A format not
// listed has 0 of each.
struct FormatInfo
{
    D3DFORMAT format;
    // Depth formats record 0 for pixel. Formats such as G16R16 and R32F record 0 for colour, so
    // any colour minimum above 0 excludes them.
    uint8_t colour, alpha, depth, stencil, pixel;
};
// clang-format off
constexpr FormatInfo kFormatInfo[] = {
    {D3DFMT_A32B32G32R32F, 32, 32, 0, 0, 128},
    {D3DFMT_A16B16G16R16, 16, 16, 0, 0, 64},  {D3DFMT_A16B16G16R16F, 16, 16, 0, 0, 64},
    {D3DFMT_G32R32F, 0, 0, 0, 0, 64},         {D3DFMT_Q16W16V16U16, 0, 0, 0, 0, 64},
    {D3DFMT_A8R8G8B8, 8, 8, 0, 0, 32},        {D3DFMT_X8R8G8B8, 8, 0, 0, 0, 32},
    {D3DFMT_A8B8G8R8, 8, 8, 0, 0, 32},        {D3DFMT_X8B8G8R8, 8, 0, 0, 0, 32},
    {D3DFMT_A2B10G10R10, 10, 2, 0, 0, 32},    {D3DFMT_A2R10G10B10, 10, 2, 0, 0, 32},
    {D3DFMT_A2W10V10U10, 10, 2, 0, 0, 32},    {D3DFMT_MULTI2_ARGB8, 8, 8, 0, 0, 32},
    {D3DFMT_G16R16, 0, 0, 0, 0, 32},          {D3DFMT_G16R16F, 0, 0, 0, 0, 32},
    {D3DFMT_R32F, 0, 0, 0, 0, 32},            {D3DFMT_X8L8V8U8, 0, 0, 0, 0, 32},
    {D3DFMT_Q8W8V8U8, 0, 0, 0, 0, 32},        {D3DFMT_V16U16, 0, 0, 0, 0, 32},
    {D3DFMT_YUY2, 0, 0, 0, 0, 32},            {D3DFMT_UYVY, 0, 0, 0, 0, 32},
    {D3DFMT_R8G8_B8G8, 0, 0, 0, 0, 32},       {D3DFMT_G8R8_G8B8, 0, 0, 0, 0, 32},
    {D3DFMT_R8G8B8, 8, 0, 0, 0, 24},
    {D3DFMT_R5G6B5, 5, 0, 0, 0, 16},          {D3DFMT_X1R5G5B5, 5, 0, 0, 0, 16},
    {D3DFMT_A1R5G5B5, 5, 1, 0, 0, 16},        {D3DFMT_A4R4G4B4, 4, 4, 0, 0, 16},
    {D3DFMT_X4R4G4B4, 4, 0, 0, 0, 16},        {D3DFMT_A8R3G3B2, 2, 8, 0, 0, 16},
    {D3DFMT_A8L8, 8, 8, 0, 0, 16},            {D3DFMT_A8P8, 0, 0, 0, 0, 16},
    {D3DFMT_V8U8, 0, 0, 0, 0, 16},            {D3DFMT_L6V5U5, 0, 0, 0, 0, 16},
    {D3DFMT_L16, 0, 0, 0, 0, 16},             {D3DFMT_R16F, 0, 0, 0, 0, 16},
    {D3DFMT_CxV8U8, 0, 0, 0, 0, 16},
    {D3DFMT_R3G3B2, 2, 0, 0, 0, 8},           {D3DFMT_A8, 0, 8, 0, 0, 8},
    {D3DFMT_P8, 0, 0, 0, 0, 8},               {D3DFMT_L8, 0, 0, 0, 0, 8},
    {D3DFMT_A4L4, 4, 4, 0, 0, 8},
    {D3DFMT_DXT1, 8, 1, 0, 0, 4},             {D3DFMT_DXT2, 8, 4, 0, 0, 8},
    {D3DFMT_DXT3, 8, 4, 0, 0, 8},             {D3DFMT_DXT4, 8, 8, 0, 0, 8},
    {D3DFMT_DXT5, 8, 8, 0, 0, 8},
    {D3DFMT_D32, 0, 0, 32, 0, 0},             {D3DFMT_D32F_LOCKABLE, 0, 0, 32, 0, 0},
    {D3DFMT_D24S8, 0, 0, 24, 8, 0},           {D3DFMT_D24X8, 0, 0, 24, 0, 0},
    {D3DFMT_D24X4S4, 0, 0, 24, 4, 0},         {D3DFMT_D24FS8, 0, 0, 24, 8, 0},
    {D3DFMT_D16_LOCKABLE, 0, 0, 16, 0, 0},    {D3DFMT_D16, 0, 0, 16, 0, 0},
    {D3DFMT_D15S1, 0, 0, 15, 1, 0},
};
// clang-format on

FormatInfo InfoOf(D3DFORMAT format)
{
    for (const FormatInfo& info : kFormatInfo)
        if (info.format == format)
            return info;
    // An unlisted format passes a minimum of 0 and fails any other, so a format added to the
    // candidate tables needs a row above.
    return {format, 0, 0, 0, 0, 0};
}
} // namespace

// Gives the narrowest colour channel, not the sum: 5 for R5G6B5 and 2 for A8R3G3B2.
UINT _Enumerate::ColorChannelBits(D3DFORMAT format)
{
    return InfoOf(format).colour;
}

// Unused X bits do not count, so X8R8G8B8 gives 0 although its pixels have 32 bits.
UINT _Enumerate::AlphaChannelBits(D3DFORMAT format)
{
    return InfoOf(format).alpha;
}

UINT _Enumerate::DepthBits(D3DFORMAT format)
{
    return InfoOf(format).depth;
}

// Padding is left out here too: D24X4S4 gives 4.
UINT _Enumerate::StencilBits(D3DFORMAT format)
{
    return InfoOf(format).stencil;
}

// For block-compressed formats this is the average per pixel, 4 for DXT1 and 8 for DXT5. Depth
// formats give 0.
UINT _Enumerate::FormatBits(D3DFORMAT format)
{
    return InfoOf(format).pixel;
}
} // namespace k3d
