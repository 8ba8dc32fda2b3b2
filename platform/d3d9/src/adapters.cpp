// Adapter queries from an adapter description, and the descriptions of the
// two back-ends.
#include "adapters.h"

#include <algorithm>
#include <cstring>

#include "devicecommon.h"
#include "glformats.h"

namespace d3d9_impl
{
namespace
{
// The usage bits CheckDeviceFormat answers for; other bits are not asked
// about a format.
constexpr DWORD kCheckedUsages = D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC |
                                 D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_QUERY_LEGACYBUMPMAP |
                                 D3DUSAGE_QUERY_SRGBREAD | D3DUSAGE_QUERY_FILTER | D3DUSAGE_QUERY_SRGBWRITE |
                                 D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING | D3DUSAGE_QUERY_VERTEXTEXTURE |
                                 D3DUSAGE_QUERY_WRAPANDMIP;

// Splits a malformed question from an unsupported one: CheckDeviceFormat answers
// D3DERR_INVALIDCALL for a type outside this list, and D3DERR_NOTAVAILABLE for a listed type that
// the adapter has no entry for.
bool KnownResourceType(D3DRESOURCETYPE type)
{
    return type == D3DRTYPE_SURFACE || type == D3DRTYPE_TEXTURE || type == D3DRTYPE_CUBETEXTURE ||
           type == D3DRTYPE_VOLUMETEXTURE || type == D3DRTYPE_VOLUME || type == D3DRTYPE_VERTEXBUFFER ||
           type == D3DRTYPE_INDEXBUFFER;
}

// Fills a fixed char array. strncpy writes no terminator when the text is too long, so the last
// byte is set by hand. The size must be at least 1, since size - 1 would wrap at 0.
void Name(char* to, size_t size, const char* text)
{
    std::strncpy(to, text, size - 1);
    to[size - 1] = '\0';
}

// Adds each pairing of a type with a format, keeping one entry per pair: a repeated pair gets the
// new usage bits merged into its entry. SupportsFormat relies on this, because it judges by the
// first match alone. For example, the null adapter's A8R8G8B8 texture starts with the dynamic,
// filter and wrap bits and gains the render target and blending bits from a later call.
void AddFormats(D3D9AdapterInfo* a, std::initializer_list<D3DRESOURCETYPE> types,
                std::initializer_list<D3DFORMAT> formats, DWORD usages)
{
    for (D3DRESOURCETYPE t : types)
        for (D3DFORMAT f : formats)
        {
            auto found =
                std::find_if(a->formats.begin(), a->formats.end(),
                             [&](const D3D9FormatSupport& s) { return s.type == t && s.format == f; });
            if (found != a->formats.end())
                found->usages |= usages;
            else
                a->formats.push_back({t, f, usages});
        }
}
} // namespace

// The pair must be listed, and no checked bit may be asked for that the entry lacks. Asking
// D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC of an entry with only D3DUSAGE_DYNAMIC leaves the
// render target bit over, so the answer is false. Usage 0 asks only whether the pair exists, and
// bits outside kCheckedUsages are dropped rather than refused.
bool SupportsFormat(const D3D9AdapterInfo& adapter, D3DRESOURCETYPE type, D3DFORMAT format, DWORD usage)
{
    for (const D3D9FormatSupport& s : adapter.formats)
        if (s.type == type && s.format == format)
            return (usage & kCheckedUsages & ~s.usages) == 0;
    return false;
}

bool IsDisplayFormat(const D3D9AdapterInfo& adapter, D3DFORMAT format)
{
    // Needed because an adapter without a known display keeps D3DFMT_UNKNOWN as its current
    // format, as GLAdapters does; the comparison below would then accept it as a display format.
    if (format == D3DFMT_UNKNOWN)
        return false;
    return format == adapter.currentMode.Format ||
           std::any_of(adapter.modes.begin(), adapter.modes.end(),
                       [&](const D3DDISPLAYMODE& m) { return m.Format == format; }) ||
           std::any_of(adapter.backBuffers.begin(), adapter.backBuffers.end(),
                       [&](const D3D9BackBufferSupport& b) { return b.displayFormat == format; });
}

// Returns the number of quality levels, with 0 meaning unsupported. No multisampling gives 1
// whatever the format is, even for one the adapter doesn't list.
DWORD MultiSampleLevels(const D3D9AdapterInfo& adapter, D3DFORMAT format, D3DMULTISAMPLE_TYPE type)
{
    if (type == D3DMULTISAMPLE_NONE)
        return 1;
    for (const D3D9MultiSampleSupport& m : adapter.multiSamples)
        if (m.format == format && m.type == type)
            return m.qualityLevels;
    return 0;
}

// Gives null both for an adapter number out of range and for a device type the adapter lacks; a
// caller that must tell them apart checks the range itself, as GetDeviceCaps does. The pointer
// leads into m_description, so it holds only while the adapter list there is unchanged.
const D3D9AdapterInfo* Direct3DBase::Adapter(UINT adapter, D3DDEVTYPE type) const
{
    if (adapter >= m_description.adapters.size())
        return nullptr;
    const D3D9AdapterInfo& a = m_description.adapters[adapter];
    if (std::find(a.deviceTypes.begin(), a.deviceTypes.end(), type) == a.deviceTypes.end())
        return nullptr;
    return &a;
}

UINT Direct3DBase::GetAdapterCount()
{
    return UINT(m_description.adapters.size());
}

HRESULT Direct3DBase::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier)
{
    // Arguments are checked before FailIdentifier is asked, so a bad call gets D3DERR_INVALIDCALL
    // either way. The output is written only on success.
    if (adapter >= m_description.adapters.size() || !identifier)
        return D3DERR_INVALIDCALL;
    if (FailIdentifier())
        return D3DERR_NOTAVAILABLE;
    *identifier = m_description.adapters[adapter].identifier;
    return D3D_OK;
}

// Counts with the same format test as EnumAdapterModes, so the mode numbers that succeed there run
// from 0 to this count less one. An adapter out of range counts as having no modes.
UINT Direct3DBase::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    if (adapter >= m_description.adapters.size())
        return 0;
    const auto& modes = m_description.adapters[adapter].modes;
    return UINT(std::count_if(modes.begin(), modes.end(),
                              [&](const D3DDISPLAYMODE& m) { return m.Format == format; }));
}

HRESULT Direct3DBase::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out)
{
    if (adapter >= m_description.adapters.size() || !out)
        return D3DERR_INVALIDCALL;
    UINT seen = 0;
    // The mode number counts only modes of the asked format, since seen++ runs only after the
    // format has matched. With the null adapter's two X8R8G8B8 modes, mode 1 compares 0 at
    // 800x600, then 1 at 1024x768 and returns that one; mode 2 runs off the end and fails.
    for (const D3DDISPLAYMODE& m : m_description.adapters[adapter].modes)
        if (m.Format == format && seen++ == mode)
        {
            *out = m;
            return D3D_OK;
        }
    return D3DERR_INVALIDCALL;
}

HRESULT Direct3DBase::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode)
{
    if (adapter >= m_description.adapters.size() || !mode)
        return D3DERR_INVALIDCALL;
    const D3D9AdapterInfo& a = m_description.adapters[adapter];
    // A description without a current mode knows no display.
    if (a.currentMode.Format == D3DFMT_UNKNOWN)
        return D3DERR_NOTAVAILABLE;
    *mode = a.currentMode;
    return D3D_OK;
}

HRESULT Direct3DBase::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                      D3DFORMAT backBufferFormat, BOOL windowed)
{
    const D3D9AdapterInfo* a = Adapter(adapter, type);
    if (!a)
        return D3DERR_INVALIDCALL;
    // The display and back buffer formats must match as a pair within one entry, and that same
    // entry must allow the asked windowed or full-screen use.
    for (const D3D9BackBufferSupport& b : a->backBuffers)
        if (b.displayFormat == displayFormat && b.backBufferFormat == backBufferFormat &&
            (windowed ? b.windowed : b.fullScreen))
            return D3D_OK;
    return D3DERR_NOTAVAILABLE;
}

HRESULT Direct3DBase::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                        D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat)
{
    const D3D9AdapterInfo* a = Adapter(adapter, type);
    if (!a || !KnownResourceType(resourceType))
        return D3DERR_INVALIDCALL;
    // From here on the question is well formed, so the failures below are D3DERR_NOTAVAILABLE:
    // first for a format no display of this adapter uses, then for a missing pair or usage.
    if (!IsDisplayFormat(*a, adapterFormat))
        return D3DERR_NOTAVAILABLE;
    return SupportsFormat(*a, resourceType, checkFormat, usage) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3DBase::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, BOOL,
                                                 D3DMULTISAMPLE_TYPE multiSample, DWORD* qualityLevels)
{
    const D3D9AdapterInfo* a = Adapter(adapter, type);
    // The upper bound rejects values beyond the enumeration as a bad call, leaving the output
    // untouched.
    if (!a || multiSample > D3DMULTISAMPLE_16_SAMPLES)
        return D3DERR_INVALIDCALL;
    const DWORD levels = MultiSampleLevels(*a, surfaceFormat, multiSample);
    // The output is optional, and is written before the result is decided: an unsupported
    // combination stores 0 and returns D3DERR_NOTAVAILABLE.
    if (qualityLevels)
        *qualityLevels = levels;
    return levels ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3DBase::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                             D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat)
{
    const D3D9AdapterInfo* a = Adapter(adapter, type);
    if (!a)
        return D3DERR_INVALIDCALL;
    if (!IsDisplayFormat(*a, adapterFormat))
        return D3DERR_NOTAVAILABLE;
    // Looks the pair up in a ready-made table; neither format is checked on its own, so an unknown
    // one simply finds no match.
    for (const D3D9DepthStencilMatch& m : a->depthStencilMatches)
        if (m.renderTargetFormat == renderTargetFormat && m.depthStencilFormat == depthStencilFormat)
            return D3D_OK;
    return D3DERR_NOTAVAILABLE;
}

HRESULT Direct3DBase::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps)
{
    if (!caps || !KnownDeviceType(type))
        return D3DERR_INVALIDCALL;
    // Adapter checks the range itself, so calling it before the test below is harmless. Once that
    // test has passed, null can only mean that the adapter lacks this device type, which is
    // D3DERR_NOTAVAILABLE rather than a bad call.
    const D3D9AdapterInfo* a = Adapter(adapter, type);
    if (adapter >= m_description.adapters.size())
        return D3DERR_INVALIDCALL;
    if (!a)
        return D3DERR_NOTAVAILABLE;
    if (FailCaps())
        return D3DERR_NOTAVAILABLE;
    *caps = a->caps;
    // One caps structure serves all device types of an adapter, so the type and the adapter number
    // are filled in per call, in the caller's copy.
    caps->DeviceType = type;
    caps->AdapterOrdinal = adapter;
    return D3D_OK;
}

// Gives null for a null object and for an IDirect3D9 that isn't a Direct3DBase, which the
// dynamic_cast detects. The description stays the property of the object, so the pointer must not
// outlive it.
const D3D9AdapterDescription* DescriptionOf(IDirect3D9* d3d)
{
    const Direct3DBase* base = d3d ? dynamic_cast<Direct3DBase*>(d3d) : nullptr;
    return base ? &base->description() : nullptr;
}

// Builds one made-up adapter. The format entries come first, because the depth-stencil pairs are
// worked out from them; the caps follow independently.
D3D9AdapterDescription NullDefaultAdapters()
{
    D3D9AdapterInfo a{};
    Name(a.identifier.Driver, sizeof a.identifier.Driver, "orvane-null");
    Name(a.identifier.Description, sizeof a.identifier.Description, "Orvane null adapter");
    Name(a.identifier.DeviceName, sizeof a.identifier.DeviceName, "\\\\.\\DISPLAY1");
    a.deviceTypes = {D3DDEVTYPE_HAL, D3DDEVTYPE_REF};
    a.currentMode = {1024, 768, 60, D3DFMT_X8R8G8B8};
    a.modes = {{800, 600, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8}};
    a.backBuffers = {{D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, true, true},
                     {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true, true}};
    // The lists differ on purpose in their last kind: volume textures can be sampled but are never
    // render targets, while surfaces can be targets. The named lists live to the end of the
    // function, so they can be passed to several calls.
    const auto textures = {D3DRTYPE_TEXTURE, D3DRTYPE_CUBETEXTURE, D3DRTYPE_VOLUMETEXTURE};
    const auto targets = {D3DRTYPE_SURFACE, D3DRTYPE_TEXTURE, D3DRTYPE_CUBETEXTURE};
    AddFormats(&a, textures, {D3DFMT_A8R8G8B8,    D3DFMT_X8R8G8B8, D3DFMT_A8B8G8R8,
                              D3DFMT_X8B8G8R8,    D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5,
                              D3DFMT_A1R5G5B5,    D3DFMT_A4R4G4B4, D3DFMT_A8,
                              D3DFMT_L8,          D3DFMT_A8L8,     D3DFMT_L16,
                              D3DFMT_V8U8,        D3DFMT_Q8W8V8U8, D3DFMT_A2R10G10B10,
                              D3DFMT_A2B10G10R10, D3DFMT_G16R16,   D3DFMT_A16B16G16R16,
                              D3DFMT_R16F,        D3DFMT_G16R16F,  D3DFMT_A16B16G16R16F,
                              D3DFMT_R32F,        D3DFMT_G32R32F,  D3DFMT_A32B32G32R32F,
                              D3DFMT_DXT1,        D3DFMT_DXT2,     D3DFMT_DXT3,
                              D3DFMT_DXT4,        D3DFMT_DXT5},
               D3DUSAGE_DYNAMIC | D3DUSAGE_QUERY_FILTER | D3DUSAGE_QUERY_WRAPANDMIP);
    // Usage 0 makes these plain surfaces: a check with no usage bits succeeds, one for
    // D3DUSAGE_DYNAMIC fails. L16, V8U8 and Q8W8V8U8 are listed as textures only.
    AddFormats(
        &a, {D3DRTYPE_SURFACE},
        {D3DFMT_A8R8G8B8,      D3DFMT_X8R8G8B8,    D3DFMT_A8B8G8R8,      D3DFMT_X8B8G8R8, D3DFMT_R5G6B5,
         D3DFMT_X1R5G5B5,      D3DFMT_A1R5G5B5,    D3DFMT_A4R4G4B4,      D3DFMT_A8,       D3DFMT_L8,
         D3DFMT_A8L8,          D3DFMT_A2R10G10B10, D3DFMT_A2B10G10R10,   D3DFMT_G16R16,   D3DFMT_A16B16G16R16,
         D3DFMT_R16F,          D3DFMT_G16R16F,     D3DFMT_A16B16G16R16F, D3DFMT_R32F,     D3DFMT_G32R32F,
         D3DFMT_A32B32G32R32F, D3DFMT_DXT1,        D3DFMT_DXT2,          D3DFMT_DXT3,     D3DFMT_DXT4,
         D3DFMT_DXT5},
        0);
    const auto blended = {D3DFMT_A8R8G8B8,    D3DFMT_X8R8G8B8,     D3DFMT_A8B8G8R8,     D3DFMT_X8B8G8R8,
                          D3DFMT_R5G6B5,      D3DFMT_X1R5G5B5,     D3DFMT_A1R5G5B5,     D3DFMT_A2R10G10B10,
                          D3DFMT_A2B10G10R10, D3DFMT_G16R16,       D3DFMT_A16B16G16R16, D3DFMT_R16F,
                          D3DFMT_G16R16F,     D3DFMT_A16B16G16R16F};
    AddFormats(&a, targets, blended, D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING);
    // The 32-bit float formats become targets without the blending bit, so a query for post pixel
    // shader blending fails on them.
    AddFormats(&a, targets, {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F}, D3DUSAGE_RENDERTARGET);
    // Merges into the entries made above. Cube textures are left out, so the same formats there
    // fail a vertex texture query.
    AddFormats(&a, {D3DRTYPE_TEXTURE}, {D3DFMT_R32F, D3DFMT_A32B32G32R32F}, D3DUSAGE_QUERY_VERTEXTEXTURE);
    const auto depths = {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16, D3DFMT_D16_LOCKABLE, D3DFMT_D32F_LOCKABLE};
    AddFormats(&a, {D3DRTYPE_SURFACE}, depths, D3DUSAGE_DEPTHSTENCIL);
    // Must follow the render target calls, as it picks surfaces by that bit. 17 such formats (14
    // blended, 3 not) times 5 depth formats give 85 pairs.
    for (const D3D9FormatSupport& f : std::vector<D3D9FormatSupport>(a.formats))
        if (f.type == D3DRTYPE_SURFACE && (f.usages & D3DUSAGE_RENDERTARGET))
            for (D3DFORMAT d : depths)
                a.depthStencilMatches.push_back({f.format, d});
    // The two lockable depth formats are absent, so MultiSampleLevels returns 0 for them with 2 or
    // 4 samples. The last number is the count of quality levels: 2 means qualities 0 and 1.
    for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A8B8G8R8, D3DFMT_X8B8G8R8, D3DFMT_D24S8,
                        D3DFMT_D24X8, D3DFMT_D16})
        for (D3DMULTISAMPLE_TYPE t : {D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES})
            a.multiSamples.push_back({f, t, 2});
    a.queries = {D3DQUERYTYPE_EVENT, D3DQUERYTYPE_OCCLUSION};

    D3DCAPS9& c = a.caps;
    c.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    c.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION | D3DDEVCAPS_PUREDEVICE;
    c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                          D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MIPFPOINT |
                          D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                          D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    c.CubeTextureFilterCaps = c.TextureFilterCaps;
    c.VolumeTextureFilterCaps = c.TextureFilterCaps;
    c.VertexTextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT;
    c.MaxTextureWidth = kMaxTextureSize;
    c.MaxTextureHeight = kMaxTextureSize;
    c.MaxVolumeExtent = 2048;
    c.MaxAnisotropy = 16;
    c.MaxTextureBlendStages = 8;
    c.MaxSimultaneousTextures = 8;
    c.MaxActiveLights = 8;
    // This is the highest index, not a count: 255 allows 256 matrices.
    c.MaxVertexBlendMatrixIndex = 255;
    c.MaxPointSize = 64.0f;
    c.MaxPrimitiveCount = 0xFFFFF;
    // A value above 0xFFFF tells a Direct3D 9 program that it can use 32-bit indices.
    c.MaxVertexIndex = 0xFFFFFF;
    c.MaxStreams = 16;
    c.MaxStreamStride = 508;
    // The macro packs the version into a tagged DWORD, here 0xFFFE0300, so it must be compared
    // with other D3DVS_VERSION values and not with a bare 3.
    c.VertexShaderVersion = D3DVS_VERSION(3, 0);
    c.MaxVertexShaderConst = 256;
    c.PixelShaderVersion = D3DPS_VERSION(3, 0);
    c.NumSimultaneousRTs = 4;
    // Sizes are in bytes: 512u << 20 is 536,870,912, the sum of the local and non-local amounts
    // below.
    a.availableTextureMemory = 512u << 20;
    a.localVideoMemory = 256u << 20;
    a.nonLocalVideoMemory = 256u << 20;
    D3D9AdapterDescription d;
    d.adapters.push_back(a);
    return d;
}

D3D9AdapterDescription GLAdapters()
{
    // What the OpenGL device makes: A8R8G8B8 or X8R8G8B8 back buffers on an
    // unknown display (it has no mode list; windowed devices take the
    // window's size), textures of every kind and render targets in the
    // formats of its table (glformats.h), depth-stencil surfaces (all kept
    // as 24-bit depth with 8 bits of stencil), 2 and 4 samples, occlusion
    // queries, and 512 MB of texture memory assumed (the device answers what the
    // driver reports instead where it reports it); the identity and the
    // video memory are the card's, filled in by the OpenGL Direct3D object.
    D3D9AdapterInfo a{};
    Name(a.identifier.Driver, sizeof a.identifier.Driver, "opengl");
    Name(a.identifier.Description, sizeof a.identifier.Description, "OpenGL 3.3 core device");
    Name(a.identifier.DeviceName, sizeof a.identifier.DeviceName, "\\\\.\\DISPLAY1");
    a.deviceTypes = {D3DDEVTYPE_HAL, D3DDEVTYPE_REF, D3DDEVTYPE_SW, D3DDEVTYPE_NULLREF};
    // The unknown format makes GetAdapterDisplayMode answer D3DERR_NOTAVAILABLE. With no modes
    // either, IsDisplayFormat can accept only the X8R8G8B8 named by the back buffers below.
    a.currentMode = {0, 0, 0, D3DFMT_UNKNOWN};
    a.backBuffers = {{D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, true, false},
                     {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true, false}};
    for (const GLFormatEntry& f : GLFormatTable())
    {
        DWORD usages = D3DUSAGE_DYNAMIC;
        if (f.filterable)
            usages |= D3DUSAGE_QUERY_FILTER;
        if (f.vertexTexture)
            usages |= D3DUSAGE_QUERY_VERTEXTEXTURE;
        AddFormats(&a, {D3DRTYPE_TEXTURE, D3DRTYPE_CUBETEXTURE}, {f.format}, usages);
        // Block-compressed formats get no volume texture entry here, though they do get the 2D and
        // cube ones.
        if (!IsBlockCompressed(f.format))
            AddFormats(&a, {D3DRTYPE_VOLUMETEXTURE}, {f.format}, usages);
        AddFormats(&a, {D3DRTYPE_SURFACE}, {f.format}, 0);
        // A null result means the format can't be rendered to, and it stays a sampled format only.
        // Otherwise blending is judged by the returned target entry, while the support is recorded
        // under the format the program asks for.
        if (const GLFormatEntry* t = GLTargetFormatOf(f.format))
        {
            const DWORD target =
                D3DUSAGE_RENDERTARGET | (t->blendable ? D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING : 0);
            AddFormats(&a, {D3DRTYPE_TEXTURE, D3DRTYPE_CUBETEXTURE, D3DRTYPE_SURFACE}, {f.format}, target);
            // One quality level, so only quality 0 is valid, where the null adapter offers two.
            for (D3DMULTISAMPLE_TYPE t : {D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES})
                a.multiSamples.push_back({f.format, t, 1});
        }
    }
    const auto depths = {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16, D3DFMT_D32, D3DFMT_D24FS8};
    AddFormats(&a, {D3DRTYPE_SURFACE}, depths, D3DUSAGE_DEPTHSTENCIL);
    for (D3DFORMAT d : depths)
        for (D3DMULTISAMPLE_TYPE t : {D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES})
            a.multiSamples.push_back({d, t, 1});
    a.queries = {D3DQUERYTYPE_OCCLUSION};
    // Runs after the table loop so that all render target surfaces are present; each is paired
    // with all five depth formats.
    for (const D3D9FormatSupport& f : std::vector<D3D9FormatSupport>(a.formats))
        if (f.type == D3DRTYPE_SURFACE && (f.usages & D3DUSAGE_RENDERTARGET))
            for (D3DFORMAT d : depths)
                a.depthStencilMatches.push_back({f.format, d});
    D3DCAPS9& c = a.caps;
    // CommonCaps gets the whole structure, so it comes first and the assignments below have the
    // last word.
    CommonCaps(0, D3DDEVTYPE_HAL, &c);
    c.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    c.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION;
    // No anisotropic bits, unlike the null adapter; the cube and volume caps copy this value, so
    // it must be set before them.
    c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                          D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    c.CubeTextureFilterCaps = c.TextureFilterCaps;
    c.VolumeTextureFilterCaps = c.TextureFilterCaps;
    c.VertexTextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT;
    c.MaxVolumeExtent = 2048;
    c.MaxTextureBlendStages = 8;
    c.MaxActiveLights = 8;
    c.MaxPointSize = 64.0f;
    c.NumSimultaneousRTs = 4;
    a.availableTextureMemory = 512u << 20;
    D3D9AdapterDescription d;
    d.adapters.push_back(a);
    return d;
}
} // namespace d3d9_impl

// The same lookup for callers outside d3d9_impl, with the same null results.
const D3D9AdapterDescription* D3D9AdapterDescriptionOf(IDirect3D9* d3d)
{
    return d3d9_impl::DescriptionOf(d3d);
}
