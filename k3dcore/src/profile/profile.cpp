// The device profile: defaults, the stream record, the adjustment to the
// adapter's capabilities and the editor properties.
#include <array>
#include <cstdlib>
#include <cstring>

#include "k3ddevice.h"
#include "k3dprofile.h"
#include "../statemachine/profilestates.h"

namespace k3d
{
namespace
{
// The filter capability bits beyond those the Direct3D layer names.
constexpr DWORD kMinGaussianQuad = 0x1000, kMinPyramidalQuad = 0x800;
// The magnification bits are the minification bits moved up 16 places, as 0x1000 to 0x10000000, so
// each set fits only its own call of LowerFilter.
constexpr DWORD kMagGaussianQuad = 0x10000000, kMagPyramidalQuad = 0x8000000;

// One step down per missing capability: 7 gaussian, 6 pyramidal, 3
// anisotropic, 2 linear, 1 point. Values the chain does not name stay.
void LowerFilter(DWORD& filter, DWORD caps, DWORD gaussian, DWORD pyramidal, DWORD anisotropic, DWORD linear,
                 DWORD point)
{
    // The tests run from the best filter down and are not joined by else, so a value lowered by
    // one is tested again by the next. With only the linear and point bits set, 7 becomes 6, then
    // 3, then 2, and stops there; with none of the bits set it ends at 0. Another order would
    // break the chain.
    if (filter == 7 && !(caps & gaussian))
        filter = 6;
    if (filter == 6 && !(caps & pyramidal))
        filter = 3;
    if (filter == 3 && !(caps & anisotropic))
        filter = 2;
    if (filter == 2 && !(caps & linear))
        filter = 1;
    if (filter == 1 && !(caps & point))
        filter = 0;
}

// The record's fields in stream order.
template <class P> auto RecordFields(P& p)
{
    // The order here is the record format: moving an entry would load existing records into the
    // wrong fields. Serialize copies 4 bytes through each pointer, so an entry must be a 4-byte
    // member, and 31 entries make 124 bytes. A new entry needs the array size raised with it; a
    // size above the number of entries would leave null pointers at the end. Members left out,
    // such as m_bFogEnable, m_dwAmbient and m_fPointSizeMax, do not travel with the record.
    return std::array<void*, 31>{&p.m_dwTexFilter,
                                 &p.m_dwMipFilter,
                                 &p.m_dwMinFilter,
                                 &p.m_dwMagFilter,
                                 &p.m_dwMaxMipLevel,
                                 &p.m_dwSpareColor,
                                 &p.m_dwFillMode,
                                 &p.m_dwShadeMode,
                                 &p.m_bDitherEnable,
                                 &p.m_bRangeFogEnable,
                                 &p.m_dwFogMode,
                                 &p.m_fFogStart,
                                 &p.m_fFogEnd,
                                 &p.m_fFogDensity,
                                 &p.m_dwFogColor,
                                 &p.m_dwColorWriteEnable,
                                 &p.m_bAntialiasedLine,
                                 &p.m_bMultiSampleAntialias,
                                 &p.m_dwSpare1,
                                 &p.m_dwBackBufferCount,
                                 &p.m_dwSpare2,
                                 &p.m_dwCullMode,
                                 &p.m_dwZEnable,
                                 &p.m_LightMethod,
                                 &p.m_bColorVertex,
                                 &p.m_dwAmbientMaterialSource,
                                 &p.m_dwDiffuseMaterialSource,
                                 &p.m_dwSpecularMaterialSource,
                                 &p.m_dwEmissiveMaterialSource,
                                 &p.m_dwMaxAnisotropy,
                                 &p.m_ShadowMethod};
}

// A DWORD field shown as decimal text. Signed fields are written with "%d"
// and read with atoi, the others with "%u" and strtoul.
class DwordVar : public PropertyExtractionBase::VariableBase
{
public:
    // The pointer to member lets one class serve any DWORD field of the profile; the field is
    // looked up in the owner's object at each access, so no address is kept.
    DwordVar(DWORD _Profile::*field, bool isSigned, const char* id, const char* name, const char* editor,
             const char* rule)
        : VariableBase(0, id, nullptr, name, nullptr, editor, rule), m_field(field), m_signed(isSigned)
    {
    }
    // The same 32 bits read differently by sign: 0xFFFFFFFF is shown as -1 for a signed field and
    // as 4294967295 for the others.
    int GetValue(qfx_singlebyte::XString& value) override
    {
        const DWORD v = Profile().*m_field;
        if (m_signed)
            value.Format("%d", static_cast<int>(v));
        else
            value.Format("%u", static_cast<unsigned>(v));
        return 1;
    }
    // Null text is refused and leaves the field alone, while text without a leading number is
    // stored as 0. The number is not compared with the choices in the editor's rule.
    int SetValue(const char* value) override
    {
        if (!value)
            return 0;
        Profile().*m_field =
            m_signed ? static_cast<DWORD>(std::atoi(value)) : std::strtoul(value, nullptr, 10);
        return 1;
    }

private:
    // The cast is unchecked, so a DwordVar belongs only in a set built on a _Profile, as
    // ProfileProperties is.
    _Profile& Profile() { return *static_cast<_Profile*>(GetOwner()->GetObject()); }
    DWORD _Profile::*m_field;
    bool m_signed;
};

class ProfileProperties : public PropertyExtractionBase
{
public:
    // The set holds the profile, so that an editor keeping it never reads
    // a freed profile.
    explicit ProfileProperties(_Profile* profile) : PropertyExtractionBase(profile), m_profile(profile)
    {
        profile->AddRef();
        // The variables are members declared further down, but they are all built before the
        // constructor's body runs, so they can be registered here. They live inside the set and go
        // away with it.
        RegisterVariables(m_fog, m_light, m_ambient, m_backBuffers);
        CollectProperties();
    }
    int GetObjectSize() override { return sizeof(*this); }

private:
    REF<_Profile> m_profile;
    DwordVar m_fog{&_Profile::m_bFogEnable, true, "m_bFogEnable", "开启雾", "BoolBox", nullptr};
    DwordVar m_light{&_Profile::m_LightMethod,
                     false,
                     "m_LightMethod",
                     "光照算法",
                     "Enum",
                     "<enum><list text='没有光照' value='0'/><list text='顶点光照' value='1'/>"
                     "<list text='逐像素光照' value='2'/></enum>"};
    DwordVar m_ambient{&_Profile::m_dwAmbient, false, "m_dwAmbient", "环境色", "Color", nullptr};
    DwordVar m_backBuffers{&_Profile::m_dwBackBufferCount,
                           false,
                           "m_dwBackBufferCount",
                           "缓冲区个数",
                           "Enum",
                           "<enum><list text='One' value='1'/><list text='Two' value='2'/></enum>"};
};
} // namespace

// ---- the second interface ----

_ProfileProperties::~_ProfileProperties() = default;

// This object keeps no identity or count of its own: queries and counting go to the profile that
// holds it, so a reference taken through either interface keeps the same profile alive.
int _ProfileProperties::QueryInterface(uint64_t iid, void** out)
{
    return m_pOwner->QueryInterface(iid, out);
}

int _ProfileProperties::AddRef()
{
    return m_pOwner->AddRef();
}

int _ProfileProperties::Release()
{
    return m_pOwner->Release();
}

ATL::CComPtr<IPropertyExtraction> _ProfileProperties::CreatePropertyExtraction()
{
    return m_pOwner->CreatePropertyExtraction();
}

// ---- the profile ----

_Profile::_Profile(VIUnknown* outer) : ResInterface(outer), m_Properties(this) {}

_Profile::~_Profile() = default;

int _Profile::QueryInterface(uint64_t iid, void** out)
{
    if (!out)
        return 0;
    // Id 0 is answered like the profile's own two ids. For any other id the caller's pointer is
    // cleared, so that it never keeps an old value after a refusal.
    if (iid == 0 || iid == IID_Profile || iid == IID_Profile2)
        return AnswerSelf(out);
    *out = nullptr;
    return 0;
}

int _Profile::Serialize(VFile_Base* stream, int direction, int version)
{
    // Direction 0 reads and 1 writes, and 0 is the one version accepted. Anything else leaves both
    // the stream and the profile untouched.
    if (!stream || version != 0 || (direction != 0 && direction != 1))
        return 0;
    for (void* field : RecordFields(*this))
    {
        if (direction == 0)
            stream->Read(field, 4);
        else
            stream->Write(field, 4);
    }
    return 0;
}

// Values are only lowered, in the profile itself, so a later call for a stronger adapter does not
// bring the earlier wishes back.
void _Profile::AdjustToCaps(_Device* device)
{
    if (!device)
        return;
    const D3DCAPS9& caps = device->GetCaps();
    if (caps.MaxPointSize < m_fPointSizeMax)
        m_fPointSizeMax = caps.MaxPointSize;
    const DWORD f = caps.TextureFilterCaps;
    LowerFilter(m_dwMinFilter, f, kMinGaussianQuad, kMinPyramidalQuad, D3DPTFILTERCAPS_MINFANISOTROPIC,
                D3DPTFILTERCAPS_MINFLINEAR, D3DPTFILTERCAPS_MINFPOINT);
    LowerFilter(m_dwMagFilter, f, kMagGaussianQuad, kMagPyramidalQuad, D3DPTFILTERCAPS_MAGFANISOTROPIC,
                D3DPTFILTERCAPS_MAGFLINEAR, D3DPTFILTERCAPS_MAGFPOINT);
    // Mip filtering has just two steps, so LowerFilter is not used. The second test must follow
    // the first: 2 with neither bit set becomes 1 here and 0 below.
    if (m_dwMipFilter == 2 && !(f & D3DPTFILTERCAPS_MIPFLINEAR))
        m_dwMipFilter = 1;
    if (m_dwMipFilter == 1 && !(f & D3DPTFILTERCAPS_MIPFPOINT))
        m_dwMipFilter = 0;
}

ATL::CComPtr<IPropertyExtraction> _Profile::CreatePropertyExtraction()
{
    ATL::CComPtr<IPropertyExtraction> set;
    // Attach takes over the count the new set starts with; plain assignment would add another and
    // leak the set. If the allocation fails, the caller gets an empty pointer.
    set.Attach(new (std::nothrow) ProfileProperties(this));
    return set;
}
// The states become the blocks' defaults as well as their current values:
// recorded only as set for the current batch, they would fall back to the
// old defaults at the second draw after.
void _Profile::ApplySetting(_Device* device)
{
    // The Direct3D device and the state manager are both needed below, so without either nothing
    // is queued, flushed or changed.
    if (!device || !device->GetD3DDevice() || !device->GetStateMgr())
        return;
    IDirect3DDevice9* d3d = device->GetD3DDevice();
    _StateMgr& states = *device->GetStateMgr();
    // Whatever was queued is sent and then restored first.
    for (int i = 0; i < 2; ++i)
        states.ApplyAll(d3d, states.GetAutoRestoreCount() == 0);
    for (const RenderStateValue& s : ProfileRenderStates(*this))
        states.m_RenderState.Init(d3d, s.first, s.second);
    // The list is built once from the profile and given unchanged to samplers 0 to 7, so all eight
    // share the same filters.
    const auto samplers = ProfileSamplerStates(*this);
    for (DWORD i = 0; i < 8; ++i)
        for (const SamplerStateValue& s : samplers)
            states.m_SampleState.Init(d3d, i, s.first, s.second);
}
} // namespace k3d
