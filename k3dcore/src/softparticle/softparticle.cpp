// The soft-particle depth map: an R32F render texture of the screen's size
// that keeps the device's pipe and eye while the scene draws its depth.
#include "k3ddevice.h"
#include "k3dshadermgr.h"
#include "k3dsoftparticle.h"

namespace k3d
{
namespace
{
constexpr const char kEffect[] = "SoftParticleHandle.fx";
constexpr const char kTechnique[] = "techBlack";
// Stereo mode 2 draws the eyes side by side, each in half the width.
constexpr DWORD kSideBySide = 2;
} // namespace

SoftParticleHandle::SoftParticleHandle(_Device* device, VIUnknown* outer) : ResChain(device, outer)
{
    if (_ShaderMgr* shaders = device->GetShaderMgr())
        m_dwEffectIndex = shaders->RegisterFX(kEffect);
}

SoftParticleHandle::~SoftParticleHandle() = default;

int SoftParticleHandle::Init()
{
    _Device* device = GetDevice();
    m_pDepthMap = nullptr;
    if (!device)
        return 0;
    REF<_RenderTexture> map(K3_NEW _RenderTexture(device));
    if (!map)
        return 0;
    const D3DPRESENT_PARAMETERS& screen = device->m_Opt.m_d3dpp;
    DWORD width = screen.BackBufferWidth;
    const DWORD height = screen.BackBufferHeight;
    if (device->m_dwSurroundMode == kSideBySide)
        width /= 2;
    map->m_d3dpp = D3DPRESENT_PARAMETERS{};
    map->m_d3dpp.BackBufferFormat = D3DFMT_R32F;
    map->m_d3dpp.EnableAutoDepthStencil = TRUE;
    map->m_d3dpp.AutoDepthStencilFormat = screen.AutoDepthStencilFormat;
    // No pipe of its own (flag 4), and the device's eye kept: the depth is
    // drawn with the scene's camera into the scene's pipe.
    map->Resize(width, height, K3D_VIEW_NOPIPE);
    map->set_UseSelfEye(false);
    m_pDepthMap = map;
    return 1;
}

int SoftParticleHandle::RestoreObjects()
{
    if (m_pDepthMap || !GetDevice())
        return 0;
    return Init();
}

template <class F> int SoftParticleHandle::DropMap(F call)
{
    if (!m_pDepthMap)
        return 0;
    call(*m_pDepthMap);
    m_pDepthMap = nullptr;
    return 1;
}

int SoftParticleHandle::InvalidateObjects()
{
    return DropMap([](_RenderTexture& map) { map.InvalidateObjects(); });
}

int SoftParticleHandle::DeleteObjects()
{
    return DropMap([](_RenderTexture& map) { map.DeleteObjects(); });
}

int SoftParticleHandle::FinalCleanup()
{
    // Without a map the handle stays linked; the device's final walk
    // unlinks what stays.
    if (!DropMap([](_RenderTexture& map) { map.FinalCleanup(); }))
        return 0;
    ResChain::FinalCleanup();
    return 1;
}

int SoftParticleHandle::BeginSample(_Device*, uint32_t* effectIndex, const char** technique)
{
    if (!m_pDepthMap || !m_pDepthMap->BeginDraw())
        return 0;
    m_pDepthMap->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
    if (effectIndex)
        *effectIndex = m_dwEffectIndex;
    if (technique)
        *technique = kTechnique;
    return 1;
}

int SoftParticleHandle::EndSample(_Device*)
{
    if (!m_pDepthMap)
        return 0;
    m_pDepthMap->EndDraw();
    return 1;
}
} // namespace k3d
