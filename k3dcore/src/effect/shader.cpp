// Shaders: compiling an effect source for one variant with the macros of
// the device's shader models and the variant's switches, the techniques of
// the result, the texel kernel, and the device-loss cycle.
#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "k3dconfig.h"
#include "k3ddevice.h"
#include "k3deffectstate.h"
#include "k3dshader.h"
#include "k3dtechnique.h"
#include "qfxtrace.h"

namespace k3d
{
namespace
{
// The compile flags of the device options: debugging code without
// optimisation, on the software vertex or pixel processing they choose.
constexpr DWORD kSoftwareFlags =
    D3DXSHADER_DEBUG | D3DXSHADER_SKIPOPTIMIZATION | D3DXSHADER_FORCE_VS_SOFTWARE_NOOPT;
// Shares its debug and no-optimisation bits with kSoftwareFlags, so a device with both options set
// gains just one more force flag.
constexpr DWORD kReferenceFlags =
    D3DXSHADER_DEBUG | D3DXSHADER_SKIPOPTIMIZATION | D3DXSHADER_FORCE_PS_SOFTWARE_NOOPT;

// One model's three macros: the profile, the profile of the "2_a" level
// and the version as a number.
struct ModelMacros
{
    const char* profile;
    // For a 3.0 model this is still the 2_a profile; from 2_0 down it repeats profile.
    const char* profile2a;
    const char* number;
};

// Null below vertex shader 1.1: the engine cannot draw there.
const ModelMacros* VertexModel(uint16_t v)
{
    static const ModelMacros k30{"vs_3_0", "vs_2_a", "300"}, k2a{"vs_2_a", "vs_2_a", "201"},
        k20{"vs_2_0", "vs_2_0", "200"}, k11{"vs_1_1", "vs_1_1", "101"};
    // The high byte is the major version and the low byte the minor, so 0x0300 is 3.0. The tests
    // run from high to low, each relying on the higher models having returned.
    if (v >= 0x300)
        return &k30;
    if (v > 0x200)
        return &k2a;
    if (v == 0x200)
        return &k20;
    // 0x100 and 0 end here with null, which CompileShader reports and treats as a failure.
    return v >= 0x101 ? &k11 : nullptr;
}

// Never refuses, unlike VertexModel: below 1.0 the profiles are empty strings and the number is
// "0", and compiling goes on.
const ModelMacros& PixelModel(uint16_t p)
{
    static const ModelMacros k30{"ps_3_0", "ps_2_a", "300"}, k2a{"ps_2_a", "ps_2_a", "201"},
        k20{"ps_2_0", "ps_2_0", "200"}, k14{"ps_1_4", "ps_1_4", "104"}, k10{"ps_1_0", "ps_1_0", "100"},
        none{"", "", "0"};
    if (p >= 0x300)
        return k30;
    if (p > 0x200)
        return k2a;
    if (p == 0x200)
        return k20;
    // Versions 1.1 to 1.3 (0x101 to 0x103) miss this test and take the 1_0 entry.
    if (p >= 0x104)
        return k14;
    return p >= 0x100 ? k10 : none;
}

// Takes the pointer by reference and clears it, so a second release of the same member does
// nothing.
template <class T> void SafeRelease(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}
} // namespace

// Keeps the low word of each version cap, because the high word is only a shader type tag:
// 0xFFFE0300 becomes 0x0300, the form VertexModel and PixelModel compare.
_Shader::_Shader(_Device* device, VIUnknown* outer) : ResChain(device, outer)
{
    const D3DCAPS9& caps = device->GetCaps();
    m_wVSVersion = uint16_t(caps.VertexShaderVersion & 0xFFFF);
    m_wPSVersion = uint16_t(caps.PixelShaderVersion & 0xFFFF);
}

_Shader::~_Shader()
{
    // The techniques hold variables and declarations: they go with the
    // shader even when no clean-up ran before.
    DestroyTechniques();
    SafeRelease(m_pEffect);
}

// Records the source and the variant's switches, then compiles at once. The record stays, so
// RestoreObjects can compile the same variant again after DeleteObjects. The returned effect is
// borrowed, without an added reference, and is null when none could be created.
ID3DXEffect* _Shader::CreateShaderFromFile(const char* path, E_MODEL_TYPE type, E_MODEL_FLAG flags,
                                           uint32_t bones, uint32_t directLights, uint32_t pointLights,
                                           uint32_t spotLights)
{
    m_nSourceKind = SOURCE_FILE;
    m_strSource = path ? path : "";
    m_ModelType = type;
    m_ModelFlag = flags;
    m_nBoneCount = bones;
    m_nDirectLights = directLights;
    m_nPointLights = pointLights;
    m_nSpotLights = spotLights;
    CompileShader();
    // Must follow CompileShader, whose DeleteObjects clears the flag. Set even after a failure, it
    // stops RestoreObjects from compiling a bad source again.
    m_bCompiled = 1;
    return m_pEffect;
}

_Technique* _Shader::TechniqueAt(uint64_t index)
{
    // Compared in 64 bits before the cast, so a huge index cannot wrap into range.
    return index < m_Techniques.size() ? m_Techniques[size_t(index)] : nullptr;
}

_Technique* _Shader::get_Technique(const char* name)
{
    if (!name)
        return nullptr;
    auto it = m_TechniqueMap.find(std::string_view(name));
    return it == m_TechniqueMap.end() ? nullptr : it->second;
}

// m_Techniques owns the objects and the map only points at them, so the map is emptied first. The
// empty list later tells RestoreObjects to analyse the effect again.
void _Shader::DestroyTechniques()
{
    m_TechniqueMap.clear();
    for (_Technique* t : m_Techniques)
        delete t;
    m_Techniques.clear();
}

// Turns the recorded variant into macros, compiles the source, and hands the effect to
// AnalyzeShader. Returns 0 without a device, below vertex shader 1.1, for an unknown source kind,
// or when compiling or analysing fails.
int _Shader::CompileShader()
{
    // Lets go of an earlier effect and its techniques before m_pEffect is overwritten.
    DeleteObjects();
    _Device* device = GetDevice();
    IDirect3DDevice9* d3d = device ? device->GetD3DDevice() : nullptr;
    if (!d3d)
        return 0;
    const ModelMacros* vs = VertexModel(m_wVSVersion);
    if (!vs)
    {
        _qfxLevelTraceA(1, "Vertex Shader 版本低于1.1");
        return 0;
    }
    const ModelMacros& ps = PixelModel(m_wPSVersion);
    const uint32_t flags = m_ModelFlag;
    auto yesNo = [flags](uint32_t bit, const char* yes, const char* no) { return (flags & bit) ? yes : no; };
    // Bits 21 and 22 hold the method, 0 to 3, where _ShaderMgr::VariantKey puts it: 0x400000 gives
    // "2". These strings are named locals because the macro array keeps pointers into them until
    // the compile call returns.
    const std::string lightMethod = std::to_string((flags >> 21) & 3);
    // A variant without bones still reports 1.
    const std::string bones = std::to_string(m_nBoneCount ? m_nBoneCount : 1);
    const std::string directLights = std::to_string(m_nDirectLights);
    const std::string pointLights = std::to_string(m_nPointLights);
    const std::string spotLights = std::to_string(m_nSpotLights);
    const std::string rtOut = std::to_string(device->get_MRTFlag());
    const D3DXMACRO macros[] = {
        {"VS_VERSION", vs->profile},
        {"PS_VERSION", ps.profile},
        {"VS_VERSION_2A", vs->profile2a},
        {"PS_VERSION_2A", ps.profile2a},
        {"VS_NUMBER", vs->number},
        {"PS_NUMBER", ps.number},
        {"VERTEX_TYPE", m_ModelType == MODEL_TYPE_HARDWARE_SKIN ? "1" : "0"},
        {"BOOL_TWEEN", yesNo(MODEL_FLAG_TWEEN, "true", "false")},
        {"BOOL_SLERP", yesNo(MODEL_FLAG_SLERP, "true", "false")},
        {"BOOL_FOG", yesNo(MODEL_FLAG_FOG, "true", "false")},
        {"LIGHT_METHOD", lightMethod.c_str()},
        {"BOOL_SPECULAR", yesNo(MODEL_FLAG_SPECULAR, "1", "0")},
        {"CURRENT_BONE_COUNT", bones.c_str()},
        {"DIRECT_LIGHT_COUNT", directLights.c_str()},
        {"POINT_LIGHT_COUNT", pointLights.c_str()},
        {"SPOT_LIGHT_COUNT", spotLights.c_str()},
        {"SHADOW_METHOD", yesNo(MODEL_FLAG_SHADOW, "1", "0")},
        {"FLAG_RTOUT", rtOut.c_str()},
        {"SOFT_PARTICLE", device->m_bSoftParticle ? "1" : "0"},
        {nullptr, nullptr},
    };
    DWORD compileFlags = 0;
    if (device->GetOptions().m_bSoftwareOnly)
        compileFlags |= kSoftwareFlags;
    if (device->GetOptions().m_bReference)
        compileFlags |= kReferenceFlags;

    const char* source = m_strSource;
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr;
    switch (m_nSourceKind)
    {
    case SOURCE_FILE:
        hr = D3DXCreateEffectFromFileA(d3d, source, macros, nullptr, compileFlags, nullptr, &effect, &errors);
        break;
    case SOURCE_MEMORY:
        hr = D3DXCreateEffect(d3d, source, UINT(m_strSource.GetLength()), macros, nullptr, compileFlags,
                              nullptr, &effect, &errors);
        break;
    case SOURCE_RESOURCE:
        // Uses the module handle under which K3_RegisterEffectText registers its texts.
        hr = D3DXCreateEffectFromResourceA(d3d, static_cast<HMODULE>(_K3DCoreInstance()), source, macros,
                                           nullptr, compileFlags, nullptr, &effect, &errors);
        break;
    default:
        return 0;
    }
    // Points into the error buffer, so the buffer may be released only after the trace.
    const char* text = errors ? static_cast<const char*>(errors->GetBufferPointer()) : nullptr;
    if (FAILED(hr) || !effect)
    {
        // The compiler's own words where it has any.
        if (text && *text)
            _qfxLevelTraceA(1, "%s", text);
        else
            _qfxLevelTraceA(1, "CreateEffectFromFile(%s) failed", source);
        SafeRelease(errors);
        SafeRelease(effect);
        return 0;
    }
    SafeRelease(errors);
    effect->SetStateManager(device->GetEffectStateMgr());
    // The member takes over the creation reference. It is set before the analysis, so the effect
    // stays even if AnalyzeShader returns 0.
    m_pEffect = effect;
    return AnalyzeShader(effect);
}

// Builds the technique list and name map from the effect, then fills the texel kernel. It appends
// to the list, so both callers start with an empty one.
int _Shader::AnalyzeShader(ID3DXEffect* effect)
{
    _Device* device = GetDevice();
    // The count is not asked for: the first index without a handle or description ends the loop.
    for (UINT i = 0;; ++i)
    {
        D3DXHANDLE handle = effect->GetTechnique(i);
        D3DXTECHNIQUE_DESC desc{};
        if (!handle || FAILED(effect->GetTechniqueDesc(handle, &desc)))
            break;
        _Technique* technique = K3_NEW _Technique(desc.Name);
        if (!technique)
            return 0;
        // Stored before Analyze runs, so DestroyTechniques also frees a technique whose analysis
        // failed.
        m_Techniques.push_back(technique);
        m_TechniqueMap.emplace(static_cast<const char*>(technique->m_Name), technique);
        if (!technique->Analyze(device, effect, handle))
            return 0;
    }

    // The texel kernel: the pixel kernel's offsets in texture units of the
    // back buffer. As many vectors as the pixel kernel has elements.
    D3DXHANDLE pixel = effect->GetParameterByName(nullptr, "sys_PixelKernel");
    // Both parameters are optional; without either one the kernel is skipped and the result is
    // still 1.
    D3DXHANDLE texel = effect->GetParameterByName(nullptr, "sys_TexelKernel");
    D3DXPARAMETER_DESC pixelDesc{}, texelDesc{};
    if (pixel && texel && SUCCEEDED(effect->GetParameterDesc(pixel, &pixelDesc)) &&
        SUCCEEDED(effect->GetParameterDesc(texel, &texelDesc)))
    {
        // Elements is 0 for a parameter that is not an array, which counts as one vector.
        const UINT n = pixelDesc.Elements ? pixelDesc.Elements : 1;
        std::unique_ptr<D3DXVECTOR4[]> kernel(new (std::nothrow) D3DXVECTOR4[n]);
        if (!kernel)
            return 0;
        if (SUCCEEDED(effect->GetVectorArray(pixel, kernel.get(), n)) && device)
        {
            const D3DPRESENT_PARAMETERS& pp = device->GetOptions().m_d3dpp;
            for (UINT i = 0; i < n; ++i)
            {
                // With a back buffer 1024 wide, an offset of 2 pixels becomes 2 / 1024 =
                // 0.001953125. The z and w parts pass through unchanged.
                kernel[i].x /= float(pp.BackBufferWidth);
                kernel[i].y /= float(pp.BackBufferHeight);
            }
            // A smaller texel kernel takes what fits.
            effect->SetVectorArray(texel, kernel.get(),
                                   std::min(n, texelDesc.Elements ? texelDesc.Elements : 1));
        }
    }
    return 1;
}

// _ShaderMgr::GetServer calls this on each lookup; with an effect and its techniques in place it
// does nothing.
int _Shader::RestoreObjects()
{
    if (m_pEffect)
    {
        // After a device loss: the techniques again, with new handles.
        if (m_Techniques.empty())
        {
            // The effect must have its device objects back before its techniques are read.
            m_pEffect->OnResetDevice();
            AnalyzeShader(m_pEffect);
        }
        return 1;
    }
    if (!m_bCompiled && m_strSource.GetLength() > 0)
    {
        m_bCompiled = 1;
        return CompileShader();
    }
    return 1;
}

// Drops the techniques but keeps the effect, so recovery needs no new compile.
int _Shader::InvalidateObjects()
{
    DestroyTechniques();
    if (m_pEffect)
        m_pEffect->OnLostDevice();
    return 1;
}

// Goes through InvalidateObjects so that OnLostDevice precedes the release. The source text stays
// and the flag is cleared, so the next RestoreObjects compiles again.
int _Shader::DeleteObjects()
{
    InvalidateObjects();
    SafeRelease(m_pEffect);
    m_bCompiled = 0;
    return 1;
}

int _Shader::FinalCleanup()
{
    ResChain::FinalCleanup();
    DeleteObjects();
    return 1;
}

void K3_RegisterEffectText(const char* name, const void* text, UINT length)
{
    if (name && text)
        D3DXRegisterEffectResource(static_cast<HMODULE>(_K3DCoreInstance()), name, text, length);
}

void K3_UnregisterEffectText(const char* name)
{
    if (name)
        D3DXUnregisterEffectResource(static_cast<HMODULE>(_K3DCoreInstance()), name);
}
} // namespace k3d
