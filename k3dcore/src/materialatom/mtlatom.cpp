// Material atoms: copying with their texture references, applying the
// switches to the device, loading a shared atom's textures and effect, and
// the instance sets copied from a mesh's shared atoms.
#include <algorithm>

#include "k3ddevice.h"
#include "k3dmaterial.h"
#include "k3dshadermgr.h"
#include "k3dtexturemgr.h"

namespace k3d
{
namespace
{
// Holds the texture in the slot: the new reference is taken before the old
// one goes, and the same texture again changes nothing.
_Texture* Hold(REF<_Texture>& slot, _Texture* texture, DWORD stage, DWORD& count)
{
    slot = texture;
    if (count < stage + 1)
        count = stage + 1;
    return texture;
}
} // namespace

// ---- the atom ----

_MtlAtom::_MtlAtom() = default;
_MtlAtom::_MtlAtom(const _MtlAtom& other) = default;
_MtlAtom& _MtlAtom::operator=(const _MtlAtom& other) = default;
_MtlAtom::~_MtlAtom() = default;

void _MtlAtom::ApplyMaterial(_Device* device)
{
    if (!device)
        return;
    device->set_Material(Mtl.get_Material());
    const DWORD textures = GetTextureCount();
    for (DWORD stage = 0; stage < MtlDesc::kTextureStages; ++stage)
        device->set_Texture(stage, stage < textures ? m_pTextures[stage].get() : nullptr);
    const DWORD vertexTextures = GetVSTextureCount();
    for (DWORD stage = 0; stage < MtlDesc::kVSTextureStages; ++stage)
        device->set_VSTexture(stage, stage < vertexTextures ? m_pVSTextures[stage].get() : nullptr);
}

DWORD _MtlAtom::GetTextureCount() const
{
    return std::min<DWORD>(Mtl.dwTextureStage, MtlDesc::kTextureStages);
}

DWORD _MtlAtom::GetVSTextureCount() const
{
    return std::min<DWORD>(Mtl.dwVSTextureStage, MtlDesc::kVSTextureStages);
}

// Only the switches go to the device here; colours, textures, effect and
// technique, face style, layer and priority are the drawing code's.
void _MtlAtom::ApplySetting(_Device* device)
{
    if (!device)
        return;
    if (_StateMgr* states = device->GetStateMgr())
    {
        _StateMgr::RenderState& rs = states->m_RenderState;
        if (Mtl.get_DoubleFace())
            rs.Set(D3DRS_CULLMODE, D3DCULL_NONE);
        // Three-states: 0 leaves the device's state alone.
        if (const DWORD z = Mtl.get_ZDisable())
            rs.Set(D3DRS_ZENABLE, z == 1 ? TRUE : FALSE);
        if (const DWORD z = Mtl.get_ZWrite())
            rs.Set(D3DRS_ZWRITEENABLE, z == 1 ? TRUE : FALSE);
        rs.Set(D3DRS_ALPHATESTENABLE, Mtl.dwSwitch & MtlDesc::kAlphaTestBit);
        rs.Set(D3DRS_ALPHAREF, m_dwRefColor >> 24);
        rs.Set(D3DRS_ALPHABLENDENABLE, Mtl.get_Alpha() ? TRUE : FALSE);
    }
    if (_StateMachine* sm = device->GetStateMachine())
    {
        sm->m_dwMtlColorFactor = m_dwRefColor;
        sm->m_fMtlFresnel = m_fFresnelAmount;
        sm->m_fMtlOutScale = m_fOutColorScale;
    }
}

int _MtlAtom::Build(_Device*)
{
    return 1;
}

int _MtlAtom::RestoreObjects()
{
    for (REF<_Texture>& texture : m_pTextures)
        if (texture)
            texture->RestoreObjects();
    return 1;
}

void _MtlAtom::FinalCleanup()
{
    for (REF<_Texture>& texture : m_pTextures)
        texture = nullptr;
}

_Texture* _MtlAtom::set_Texture(_Texture* texture, DWORD stage)
{
    if (stage >= MtlDesc::kTextureStages)
        return nullptr;
    return Hold(m_pTextures[stage], texture, stage, Mtl.dwTextureStage);
}

_Texture* _MtlAtom::set_VSTexture(_Texture* texture, DWORD stage)
{
    if (stage >= MtlDesc::kVSTextureStages)
        return nullptr;
    return Hold(m_pVSTextures[stage], texture, stage, Mtl.dwVSTextureStage);
}

// ---- the shared atom ----

_SharedMtlAtom::_SharedMtlAtom() = default;
_SharedMtlAtom::_SharedMtlAtom(const _SharedMtlAtom& other) = default;
_SharedMtlAtom& _SharedMtlAtom::operator=(const _SharedMtlAtom& other) = default;
_SharedMtlAtom::~_SharedMtlAtom() = default;

namespace
{
// The textures of the stages in use from their names; with onlyEmpty the
// stages that hold a texture are left alone. A damaged count stops at the
// slots.
template <size_t N>
void LoadStages(_MgrTexture* mgr, REF<_Texture> (&slots)[N], const qfx_singlebyte::XString (&names)[N],
                DWORD count, bool onlyEmpty)
{
    for (DWORD i = 0; i < count && i < N; ++i)
    {
        if (onlyEmpty && slots[i])
            continue;
        slots[i] = mgr->LoadTexture(names[i], 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT);
    }
}
} // namespace

int _SharedMtlAtom::Build(_Device* device)
{
    if (!device)
        return 1;
    if (_MgrTexture* mgr = device->GetMgrTexture())
    {
        LoadStages(mgr, m_pTextures, TextFile, Mtl.dwTextureStage, false);
        LoadStages(mgr, m_pVSTextures, VSTextFile, Mtl.dwVSTextureStage, false);
    }
    _ShaderMgr* shaders = device->GetShaderMgr();
    m_uShader = !ShaderFile.IsEmpty() && shaders ? shaders->RegisterFX(ShaderFile) : 0;
    return 1;
}

int _SharedMtlAtom::RestoreTex(_Device* device)
{
    if (_MgrTexture* mgr = device ? device->GetMgrTexture() : nullptr)
    {
        LoadStages(mgr, m_pTextures, TextFile, Mtl.dwTextureStage, true);
        LoadStages(mgr, m_pVSTextures, VSTextFile, Mtl.dwVSTextureStage, true);
    }
    return 1;
}

void _SharedMtlAtom::FinalCleanup()
{
    for (qfx_singlebyte::XString& name : TextFile)
        name.Empty();
    for (qfx_singlebyte::XString& name : VSTextFile)
        name.Empty();
    _MtlAtom::FinalCleanup();
}

// ---- the instance set ----

_MtlSet::_MtlSet() : m_Atoms(stl::qfx_allocator<_MtlAtom>(__FILE__, __LINE__, __func__)) {}

_MtlSet::~_MtlSet() = default;

int _MtlSet::Build(_Device*, const _SharedMtlAtom* atoms, size_t count)
{
    if (!atoms)
        count = 0;
    m_Atoms.resize(count);
    for (size_t i = 0; i < count; ++i)
        m_Atoms[i] = static_cast<const _MtlAtom&>(atoms[i]);
    return 1;
}

void _MtlSet::ApplySetting(_Device* device, size_t index)
{
    if (index < m_Atoms.size())
        m_Atoms[index].ApplySetting(device);
}

int _MtlSet::SetTexture(_Texture* texture, size_t index, DWORD stage)
{
    if (index >= m_Atoms.size() || stage >= MtlDesc::kTextureStages)
        return 0;
    m_Atoms[index].set_Texture(texture, stage);
    return 1;
}

int _MtlSet::SetVSTexture(_Texture* texture, size_t index, DWORD stage)
{
    if (index >= m_Atoms.size() || stage >= MtlDesc::kVSTextureStages)
        return 0;
    m_Atoms[index].set_VSTexture(texture, stage);
    return 1;
}

void _MtlSet::RestoreObjects()
{
    for (_MtlAtom& atom : m_Atoms)
        atom.RestoreObjects();
}
} // namespace k3d
