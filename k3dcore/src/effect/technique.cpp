// Techniques: the analysis of their vertex inputs and automatically set
// parameters, beginning and ending them under a restore hold, their
// annotations; the texture variables of "Texture" parameters.
#include <strings.h>

#include <cstring>

#include "k3dtechnique.h"
#include "k3ddevice.h"
#include "k3dtexture.h"
#include "k3dtexturemgr.h"
#include "qfxtrace.h"

namespace k3d
{
namespace
{
// The element type of a vertex input by its usage.
uint8_t ElementType(UINT usage)
{
    // The type depends on the usage alone, not on how many components the shader declares. A
    // position stored as FLOAT3 still reaches a float4 input with w = 1, since Direct3D fills
    // missing components with 0, 0, 1.
    switch (usage)
    {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_NORMAL:
    case D3DDECLUSAGE_TANGENT:
    case D3DDECLUSAGE_BINORMAL:
        return D3DDECLTYPE_FLOAT3;
    case D3DDECLUSAGE_BLENDWEIGHT:
    case D3DDECLUSAGE_BLENDINDICES:
    case D3DDECLUSAGE_POSITIONT:
        return D3DDECLTYPE_FLOAT4;
    case D3DDECLUSAGE_TEXCOORD:
        return D3DDECLTYPE_FLOAT2;
    case D3DDECLUSAGE_COLOR:
        return D3DDECLTYPE_D3DCOLOR;
    default: // PSIZE, TESSFACTOR, FOG, DEPTH, SAMPLE
        return D3DDECLTYPE_FLOAT1;
    }
}

// Room for the inputs of one vertex stage.
constexpr UINT kMaxInputs = 256;

// Case is ignored, so "Width" and "WIDTH" both match "width". Semantics, by contrast, are compared
// exactly.
bool NameIs(const char* name, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (strcasecmp(name, n) == 0)
            return true;
    return false;
}
} // namespace

// ---- the used variables ----

_ShaderUsedVariable::~_ShaderUsedVariable()
{
    FinalCleanup();
}

// Each entry of m_Vars owns one reference, given back here. Clearing the list afterwards makes a
// second call harmless, which matters because both Analyze and the destructor call this.
void _ShaderUsedVariable::FinalCleanup()
{
    m_Unbound.clear();
    for (Bound& b : m_Vars)
        b.var->Release();
    m_Vars.clear();
}

// Sorts the parameters the technique uses by semantic: a registered variable is tried first, then
// "Texture", and what remains is logged and kept in m_Unbound, except "RenderTarget", which is
// passed over silently. Earlier results are dropped first, so it may be run again.
int _ShaderUsedVariable::Analyze(_Device* device, ID3DXEffect* effect, D3DXHANDLE technique)
{
    FinalCleanup();
    for (UINT i = 0;; ++i)
    {
        // A null parent asks for top-level parameters; the null handle past the last one is what
        // ends the loop.
        D3DXHANDLE parameter = effect->GetParameter(nullptr, i);
        if (!parameter)
            break;
        D3DXPARAMETER_DESC desc{};
        if (!effect->IsParameterUsed(parameter, technique) ||
            FAILED(effect->GetParameterDesc(parameter, &desc)) || !desc.Semantic || !*desc.Semantic)
            continue;
        // The semantic is the key, exactly as written.
        if (_ShaderAutoVar* var = g_MgrEffectAutoVar.FindAutoData(desc.Semantic))
        {
            // The registered variable is shared, so a reference is added to balance the Release in
            // FinalCleanup. A texture variable is created for this list alone and hands over the
            // reference it was born with.
            var->AddRef();
            m_Vars.push_back({var, parameter});
        }
        else if (std::strcmp(desc.Semantic, "Texture") == 0)
        {
            // On failure the parameter is left out of both m_Vars and m_Unbound;
            // __CreateTextureVar has already logged the reason.
            if (_ShaderAutoVar* var = __CreateTextureVar(device, effect, parameter, desc))
                m_Vars.push_back({var, parameter});
        }
        else if (std::strcmp(desc.Semantic, "RenderTarget") != 0)
        {
            _qfxLevelTraceA(1, "不能自动设置Effect变量 var %s : %s;\r\n", desc.Name ? desc.Name : "",
                            desc.Semantic);
            m_Unbound.emplace(desc.Semantic, parameter);
        }
    }
    return 1;
}

// Needs the effect that Analyze was given, because the stored handles belong to it. A variable
// that fails does not stop the others.
void _ShaderUsedVariable::Apply(_Device* device, ID3DXEffect* effect)
{
    for (const Bound& b : m_Vars)
        b.var->Apply(device, effect, b.handle);
}

// ---- the technique ----

_Technique::_Technique(const char* name) : m_Name(name ? name : "")
{
    // All bytes 0xFF mark every usage and index pair as having no stream.
    std::memset(m_byStream, 0xFF, sizeof m_byStream);
}

_Technique::~_Technique()
{
    ReleaseDeclaration();
}

void _Technique::ReleaseDeclaration()
{
    if (m_pVertexDecl)
        m_pVertexDecl->Release();
    m_pVertexDecl = nullptr;
}

// Replaces any declaration already held. With no device or no elements, m_pVertexDecl stays null.
void _Technique::CreateDeclaration(IDirect3DDevice9* device)
{
    ReleaseDeclaration();
    if (device && !m_VertexElements.empty())
        device->CreateVertexDeclaration(m_VertexElements.data(), &m_pVertexDecl);
}

// Collects the vertex inputs of all passes into one declaration, giving each distinct input a
// stream of its own. Inputs found in the order POSITION0, NORMAL0, TEXCOORD0 get streams 0, 1 and
// 2, so m_byStream[D3DDECLUSAGE_TEXCOORD][0] becomes 2.
int _Technique::Analyze(_Device* device, ID3DXEffect* effect, D3DXHANDLE technique)
{
    m_pEffect = effect;
    m_hTechnique = technique;
    std::memset(m_dwUsageIndexMask, 0, sizeof m_dwUsageIndexMask);
    std::memset(m_byStream, 0xFF, sizeof m_byStream);
    m_VertexElements.clear();

    // Begun only to walk the passes: nothing is saved, so that its End
    // sends nothing the next draw would carry (the saving form restores
    // through the device's state handler).
    effect->SetTechnique(technique);
    UINT passes = 0;
    // If Begin fails, the walk and the matching End are both skipped, but a declaration holding
    // just the end marker is still requested and the variables are still analyzed.
    const bool begun = SUCCEEDED(effect->Begin(&passes, D3DXFX_DONOTSAVESTATE));
    for (UINT p = 0; begun && p < passes; ++p)
    {
        D3DXPASS_DESC desc{};
        D3DXSEMANTIC inputs[kMaxInputs];
        UINT count = 0;
        D3DXHANDLE pass = effect->GetPass(technique, p);
        if (!pass || FAILED(effect->GetPassDesc(pass, &desc)) ||
            FAILED(D3DXGetShaderInputSemantics(desc.pVertexShaderFunction, inputs, &count)))
            continue;
        for (UINT i = 0; i < count && i < kMaxInputs; ++i)
        {
            const UINT usage = inputs[i].Usage, index = inputs[i].UsageIndex;
            // The tables have sixteen usages of sixteen indices: what lies
            // beyond them is not recorded.
            if (usage >= kUsages || index >= kIndices || (m_dwUsageIndexMask[usage] & (1u << index)))
                continue;
            // One bit per index: TEXCOORD3 sets bit 3, value 0x8. A later pass that reads the same
            // input finds the bit set and adds no second stream.
            m_dwUsageIndexMask[usage] |= 1u << index;
            const size_t stream = m_VertexElements.size();
            m_byStream[usage][index] = uint8_t(stream);
            // The offset is 0 because every stream carries a single element.
            m_VertexElements.push_back(
                {WORD(stream), 0, ElementType(usage), D3DDECLMETHOD_DEFAULT, uint8_t(usage), uint8_t(index)});
        }
    }
    if (begun)
        effect->End();
    // Direct3D requires this terminator, so it must come after the last input and before the
    // declaration is created.
    m_VertexElements.push_back(D3DDECL_END());
    CreateDeclaration(device ? device->GetD3DDevice() : nullptr);
    m_UsedVariable.Analyze(device, effect, technique);
    return 1;
}

// Returns the pass count, or 0 on failure. The failing paths leave before the restore hold is
// added, so they must not be paired with End.
UINT _Technique::Begin(_Device* device, DWORD)
{
    if (!device || !m_pEffect || FAILED(m_pEffect->SetTechnique(m_hTechnique)))
        return 0;
    UINT passes = 0;
    if (FAILED(m_pEffect->Begin(&passes, D3DXFX_DONOTSAVESTATE | D3DXFX_DONOTSAVESHADERSTATE |
                                             D3DXFX_DONOTSAVESAMPLERSTATE)))
        return 0;
    device->GetStateMgr()->AddAutoRestore(device->GetD3DDevice());
    // Values are set before the caller begins a pass, so that the pass picks them up.
    m_UsedVariable.Apply(device, m_pEffect);
    return passes;
}

// Lifts the hold unconditionally, so call it once for each Begin that succeeded.
HRESULT _Technique::End(_Device* device)
{
    if (!device || !m_pEffect)
        return D3DERR_INVALIDCALL;
    device->GetStateMgr()->SubAutoRestore(device->GetD3DDevice());
    return m_pEffect->End();
}

// Returns 1 when the value was read, otherwise 0. The bytes are copied without conversion, so the
// caller's type must match the annotation's: an int read as a float yields its bit pattern.
int _Technique::ReadAnnotation(const char* name, void* out, UINT size)
{
    if (!m_pEffect || !name || !out)
        return 0;
    D3DXHANDLE annotation = m_pEffect->GetAnnotationByName(m_hTechnique, name);
    // The effect refuses a destination smaller than the value.
    return annotation && SUCCEEDED(m_pEffect->GetValue(annotation, out, size)) ? 1 : 0;
}

int _Technique::get_AnnotationInt(const char* name, int* out)
{
    return ReadAnnotation(name, out, sizeof *out);
}

int _Technique::get_AnnotationFloat(const char* name, float* out)
{
    return ReadAnnotation(name, out, sizeof *out);
}

int _Technique::get_AnnotationValue(const char* name, void* out, UINT size)
{
    return ReadAnnotation(name, out, size);
}

// Rebuilds the declaration from the elements kept by Analyze, so the effect need not be analyzed
// again.
void _Technique::RestoreObjects()
{
    if (!m_pEffect)
        return;
    ReleaseDeclaration();
    IDirect3DDevice9* device = nullptr;
    if (SUCCEEDED(m_pEffect->GetDevice(&device)) && device)
    {
        CreateDeclaration(device);
        // GetDevice added a reference, which is returned here.
        device->Release();
    }
}

void _Technique::FinalCleanup()
{
    // With the effect null, Begin, End, RestoreObjects and the annotation getters all return early
    // until Analyze runs again.
    m_pEffect = nullptr;
    m_hTechnique = nullptr;
    ReleaseDeclaration();
    std::memset(m_dwUsageIndexMask, 0, sizeof m_dwUsageIndexMask);
    m_UsedVariable.FinalCleanup();
    m_VertexElements.clear();
}

// ---- texture variables ----

_ShaderAutoVar_Texture::_ShaderAutoVar_Texture(_Texture* texture) : _ShaderAutoVar("Texture", "纹理")
{
    m_pTexture = texture;
}

_ShaderAutoVar_Texture::~_ShaderAutoVar_Texture() = default;

HRESULT _ShaderAutoVar_Texture::Apply(_Device* device, ID3DXEffect* effect, D3DXHANDLE parameter)
{
    if (m_pTexture)
    {
        // Comes before the hold, so that the texture has had its chance to be restored when its
        // Direct3D object is asked for.
        m_pTexture->RestoreObjects();
        // Held while set: another thread's eviction may release it.
        if (IDirect3DBaseTexture9* texture = m_pTexture->HoldD3DTexture())
        {
            const HRESULT hr = effect->SetTexture(parameter, texture);
            texture->Release();
            return hr;
        }
    }
    // Reached with no texture or when it yields no Direct3D object; the parameter then gets the
    // device's default texture instead of keeping an old one.
    return effect->SetTexture(parameter, device->GetDefaultTexture());
}

_ShaderAutoVar* __CreateTextureVar(_Device* device, ID3DXEffect* effect, D3DXHANDLE parameter,
                                   const D3DXPARAMETER_DESC& desc)
{
    const char* name = desc.Name ? desc.Name : "";
    const char* semantic = desc.Semantic ? desc.Semantic : "";
    // The texture types are consecutive in the enumeration, from the untyped one through 1D, 2D
    // and 3D to cube, so one range test covers them.
    if (desc.Type < D3DXPT_TEXTURE || desc.Type > D3DXPT_TEXTURECUBE)
    {
        _qfxLevelTraceA(1, "变量 var %s : %s 要求是纹理类型;\r\n", name, semantic);
        return nullptr;
    }
    const char* source = nullptr;
    UINT width = 0, height = 0, mipLevels = 0;
    // When several annotations name the source, the last one read wins. Sizes and mip levels not
    // given stay 0.
    for (UINT i = 0; i < desc.Annotations; ++i)
    {
        D3DXHANDLE annotation = effect->GetAnnotation(parameter, i);
        D3DXPARAMETER_DESC a{};
        if (!annotation || FAILED(effect->GetParameterDesc(annotation, &a)) || !a.Name)
            continue;
        if (a.Type == D3DXPT_STRING && NameIs(a.Name, {"src", "name", "file"}))
        {
            const char* text = nullptr;
            // The string belongs to the effect and is not freed here.
            if (SUCCEEDED(effect->GetString(annotation, &text)) && text)
                source = text;
        }
        else if (a.Type == D3DXPT_INT)
        {
            int value = 0;
            if (FAILED(effect->GetInt(annotation, &value)))
                continue;
            if (NameIs(a.Name, {"width"}))
                width = UINT(value);
            else if (NameIs(a.Name, {"height"}))
                height = UINT(value);
            else if (NameIs(a.Name, {"mip", "miplevel", "miplevels"}))
                mipLevels = UINT(value);
        }
    }
    if (!source)
    {
        _qfxLevelTraceA(1, "变量 var %s : %s 需要指定纹理源;\r\n", name, semantic);
        return nullptr;
    }
    _MgrTexture* textures = device ? device->GetMgrTexture() : nullptr;
    REF<_Texture> texture =
        textures ? textures->LoadTexture(source, width, height, mipLevels, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED)
                 : REF<_Texture>();
    if (!texture)
    {
        _qfxLevelTraceA(1, "为变量 var %s : %s 加载指定纹理源(%s)失败;\r\n", name, semantic, source);
        return nullptr;
    }
    // The caller receives the new variable's reference and must release it.
    return K3_NEW _ShaderAutoVar_Texture(texture);
}
} // namespace k3d
