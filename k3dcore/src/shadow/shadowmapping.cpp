// Shadow maps from the device's first light, and the depth blur of the
// camera's view. Each depth target is R32F with a depth buffer of its own;
// the passes hand out technique indices (0 depth, 1 shadow or blur, 2 the
// overlay of _ShadowMapping3) of their effect.
#include "k3ddevice.h"
#include "k3dshader.h"
#include "k3dshadermgr.h"
#include "k3dshadow.h"
#include "k3dtechnique.h"
#include "shadowvars.h"

namespace k3d
{
namespace
{
// Below this a light's frustum would be flat or inverted.
constexpr float kDepthNear = 20.0f;

// Sizes an off-screen target: 1, or 0 when it cannot be made.
int SizeTarget(_RenderTexture* target, unsigned width, unsigned height, D3DFORMAT format, bool depth,
               D3DFORMAT depthFormat, DWORD flags)
{
    // Callers pass the result of the creating helper straight in, so a target that could not be
    // created is reported here as a failure.
    if (!target)
        return 0;
    // Starting from an empty record keeps settings from an earlier sizing out of the new one.
    target->m_d3dpp = D3DPRESENT_PARAMETERS{};
    target->m_d3dpp.BackBufferFormat = format;
    target->m_d3dpp.EnableAutoDepthStencil = depth ? TRUE : FALSE;
    target->m_d3dpp.AutoDepthStencilFormat = depth ? depthFormat : D3DFMT_UNKNOWN;
    return target->Resize(width, height, flags) > 0 ? 1 : 0;
}

// Depth and stencil are cleared in both cases; the argument decides only whether the colour
// surface is cleared too.
DWORD ClearFlags(int clearTarget)
{
    return clearTarget ? D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL
                       : D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
}

} // namespace

// Draws a rectangle over the current viewport with one technique of an effect. It returns 0 if the
// device, shader or technique is missing, before any device state has been changed.
int _DrawViewportQuad(_Device* device, uint32_t effectIndex, uint32_t techniqueIndex, _Texture* stage0,
                      _Texture* stage1)
{
    _ShaderMgr* shaders = device ? device->GetShaderMgr() : nullptr;
    _Shader* shader =
        shaders ? shaders->GetServer(MODEL_TYPE_NORMAL, MODEL_FLAG_NONE, 0, effectIndex, 0) : nullptr;
    if (!shader || !shader->m_pEffect)
        return 0;
    _Technique* technique = shader->get_Technique(techniqueIndex);
    if (!technique)
        return 0;
    // Transformed corners half a pixel up and left, so texels land on
    // pixel centres; a strip of two triangles.
    const D3DVIEWPORT9& vp = device->GetStateMachine()->m_Viewport;
    // A viewport at 0,0 that is 512 wide gives corners from -0.5 to 511.5.
    const float x0 = float(vp.X) - 0.5f, y0 = float(vp.Y) - 0.5f;
    const float x1 = x0 + float(vp.Width), y1 = y0 + float(vp.Height);
    // Each row is x, y, z, rhw, u, v, which must match the vertex format set below. The size of
    // one row, 24 bytes, is the stride passed to the draw call.
    const float quad[4][6] = {
        {x0, y1, 0, 1, 0, 1},
        {x0, y0, 0, 1, 0, 0},
        {x1, y1, 0, 1, 1, 1},
        {x1, y0, 0, 1, 1, 0},
    };
    device->set_FVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    if (stage0)
        device->set_Texture(0, stage0);
    if (stage1)
        device->set_Texture(1, stage1);
    // Begin returning 0 passes means that nothing is drawn and End is not called, yet the function
    // still returns 1.
    const UINT passes = technique->Begin(device);
    for (UINT p = 0; p < passes; ++p)
    {
        shader->m_pEffect->BeginPass(p);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
        shader->m_pEffect->EndPass();
    }
    if (passes)
        technique->End(device);
    // Only the stages bound above are released. A texture left bound could not properly serve as a
    // render target in a later pass.
    if (stage0)
        device->set_Texture(0, nullptr);
    if (stage1)
        device->set_Texture(1, nullptr);
    return 1;
}

// ---- the shadow map ----

_ShadowMapping::_ShadowMapping(_Device* device, VIUnknown* outer) : ResChain(device, outer)
{
    _RegisterShadowVars();
    m_pSizeVar = REF<_ShadowMapSizeVar>(K3_NEW _ShadowMapSizeVar);
    m_pLightCamera = _HlpCreateCamera(device);
    // The camera may be missing, in which case BeginDepth and BeginShadow return 0. The identity
    // gives its view a defined value before the first depth pass.
    if (m_pLightCamera)
        D3DXMatrixIdentity(&m_pLightCamera->m_matView);
}

_ShadowMapping::~_ShadowMapping()
{
    // The class is named because virtual dispatch in a destructor does not reach a derived
    // override.
    _ShadowMapping::FinalCleanup();
}

int _ShadowMapping::Init(unsigned width, unsigned height, const char* effect)
{
    return InitWith(width, height, effect, "ShadowMap2.fx");
}

// Shared by the Init methods, which differ in their default effect. It can be called again to
// change the size, since it replaces both targets.
int _ShadowMapping::InitWith(unsigned width, unsigned height, const char* effect, const char* defaultEffect)
{
    _Device* device = GetDevice();
    if (!device)
        return 0;
    // The old targets go first, so after a failure there is no depth target and the Begin methods
    // refuse to run.
    m_pDepthTarget = nullptr;
    m_pColourTarget = nullptr;
    // Only a null name selects the default; an empty string is taken as given.
    m_strEffect = effect ? effect : defaultEffect;
    if (_ShaderMgr* shaders = device->GetShaderMgr())
        m_dwEffectIndex = shaders->RegisterFX(m_strEffect);
    // The target stays in a local until it has been sized, so m_pDepthTarget does not refer to one
    // that failed.
    REF<_RenderTexture> depth = _HlpCreateRenderTexture(device);
    if (!SizeTarget(depth, width, height, D3DFMT_R32F, true, device->m_Opt.m_d3dpp.AutoDepthStencilFormat,
                    K3D_VIEW_NOPIPE))
        return 0;
    m_pDepthTarget = depth;
    // The colour target is created here without a size, and its creation is not a condition for
    // success. _ShadowMapping3::Init sizes it.
    m_pColourTarget = _HlpCreateRenderTexture(device);
    if (m_pSizeVar)
        m_pSizeVar->m_vSize = D3DXVECTOR4(float(width), float(height), 0, 0);
    return 1;
}

// Opens the pass that draws the scene's depth as seen from light 0. EndDepth belongs only after a
// return of 1: it restores the camera saved here, and after a failure there is none.
int _ShadowMapping::BeginDepth(_Device* device, uint32_t& effectIndex, uint32_t& technique, int clearTarget)
{
    if (!m_pDepthTarget || !device || !m_pLightCamera || !m_pDepthTarget->get_EyeProject())
        return 0;
    const D3DLIGHT9& light = device->get_Light(0);
    // A cone of no width or a range inside the near plane has no frustum.
    if (light.Theta == 0.0f || !(light.Range > kDepthNear))
        return 0;
    m_pLightCamera->SetPosFrontUp(light.Position, light.Direction, K3Vector3::UNIT_Y, 1.0f, 1);
    // Square: the viewport's width for both sides.
    const float side = float(m_pDepthTarget->m_Viewport.Width);
    // The field of view is twice Theta, so a Theta of 0.5 gives 1.0 radian. With a Range of 100,
    // depth runs from 20 to 100.
    m_pDepthTarget->get_EyeProject()->MakePerspective(2.0f * light.Theta, side, side, kDepthNear,
                                                      light.Range);
    if (!m_pDepthTarget->BeginDraw())
        return 0;
    // White stores 1.0 in the R32F surface, so texels that nothing covers read as farthest away.
    m_pDepthTarget->Clear(ClearFlags(clearTarget), 0xFFFFFFFF, 1.0f, 0);
    // The camera must be saved before the light's camera replaces it on the next line.
    m_pSavedCamera = device->GetStateMachine()->get_Camera();
    device->set_Camera(m_pLightCamera);
    effectIndex = m_dwEffectIndex;
    technique = 0;
    if (m_pSizeVar)
        g_MgrEffectAutoVar.PushAutoData(m_pSizeVar);
    return 1;
}

void _ShadowMapping::EndDepth(_Device* device)
{
    if (m_pDepthTarget)
        m_pDepthTarget->EndDraw();
    if (device)
        device->set_Camera(m_pSavedCamera);
    // Dropping the reference keeps this object from holding the caller's camera between passes.
    m_pSavedCamera = nullptr;
}

// Gives the receivers' shaders the depth map on stage 1 and the light's matrices. Callers must
// have checked the device, the depth target and the light camera, since none of them is tested
// here.
void _ShadowMapping::PublishLight(_Device* device)
{
    device->set_Texture(1, m_pDepthTarget->get_Texture());
    device->m_matLight = m_pLightCamera->m_matView;
    device->m_matLightProj =
        m_pDepthTarget->get_EyeProject() ? m_pDepthTarget->get_EyeProject()->m_matProj : K3Matrix4::IDENTITY;
    // Direct3D's row vectors are multiplied from the left, so the view comes before the
    // projection.
    device->m_matLightViewProj =
        K3Matrix4(D3DXMATRIX(device->m_matLight) * D3DXMATRIX(device->m_matLightProj));
}

// Prepares the drawing of receivers with technique 1. The matrices are those left by the last
// BeginDepth, so the depth pass must come first and be closed, because its target is now read as a
// texture.
int _ShadowMapping::BeginShadow(uint32_t& effectIndex, uint32_t& technique)
{
    _Device* device = GetDevice();
    if (!device || !m_pDepthTarget || !m_pLightCamera)
        return 0;
    PublishLight(device);
    effectIndex = m_dwEffectIndex;
    technique = 1;
    return 1;
}

void _ShadowMapping::EndShadow()
{
    // Stage 1 is released so that the depth map can be drawn into again for the next frame.
    if (_Device* device = GetDevice())
        device->set_Texture(1, nullptr);
}

// Returns 0 because the base class has no overlay to apply.
int _ShadowMapping::BeginApplyShadow()
{
    return 0;
}

// Empty here; _ShadowMapping3 draws its overlay in its own version.
void _ShadowMapping::EndApplyShadow() {}

int _ShadowMapping::RestoreObjects()
{
    return _ForwardToTargets({m_pDepthTarget, m_pColourTarget}, &_RenderTexture::RestoreObjects);
}

// Direct3D 9 cannot reset a device while render targets in the default pool exist, so both targets
// must hear of it beforehand.
int _ShadowMapping::InvalidateObjects()
{
    return _ForwardToTargets({m_pDepthTarget, m_pColourTarget}, &_RenderTexture::InvalidateObjects);
}

int _ShadowMapping::DeleteObjects()
{
    return _ForwardToTargets({m_pDepthTarget, m_pColourTarget}, &_RenderTexture::DeleteObjects);
}

// The targets clean up while they are still referenced, and the base class comes last. The
// destructor calls this again after an explicit call, when the references are already null.
int _ShadowMapping::FinalCleanup()
{
    _ForwardToTargets({m_pDepthTarget, m_pColourTarget}, &_RenderTexture::FinalCleanup);
    m_pDepthTarget = nullptr;
    m_pColourTarget = nullptr;
    m_pSavedCamera = nullptr;
    ResChain::FinalCleanup();
    return 1;
}

// ---- the shadow map drawn into a colour target and laid over the screen ----

_ShadowMapping3::_ShadowMapping3(_Device* device) : _ShadowMapping(device) {}

// InitWith has to run first, because it creates the colour target that is sized here. If the
// sizing fails, the depth target remains although 0 is returned.
int _ShadowMapping3::Init(unsigned width, unsigned height, const char* effect)
{
    if (!InitWith(width, height, effect, "ShadowMap3.fx"))
        return 0;
    _Device* device = GetDevice();
    if (!SizeTarget(m_pColourTarget, width, height, D3DFMT_R5G6B5, true,
                    device->m_Opt.m_d3dpp.AutoDepthStencilFormat, K3D_VIEW_KEEPEYE | K3D_VIEW_NOPIPE))
        return 0;
    // It has no eye of its own: the receivers are drawn with the camera's.
    m_pColourTarget->set_UseSelfEye(false);
    return 1;
}

int _ShadowMapping3::BeginShadow(uint32_t& effectIndex, uint32_t& technique)
{
    // Receivers are drawn into the colour target instead of the screen, so it is opened before the
    // base class binds the depth map.
    if (!m_pColourTarget || !m_pColourTarget->BeginDraw())
        return 0;
    m_pColourTarget->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
    if (_ShadowMapping::BeginShadow(effectIndex, technique))
        return 1;
    // Closes the target again, so that a return of 0 leaves no drawing open and needs no
    // EndShadow.
    m_pColourTarget->EndDraw();
    return 0;
}

void _ShadowMapping3::EndShadow()
{
    if (m_pColourTarget)
        m_pColourTarget->EndDraw();
    _ShadowMapping::EndShadow();
}

// Lays the colour target over the current viewport with technique 2. EndShadow must have closed
// that target first, since it is sampled here.
void _ShadowMapping3::EndApplyShadow()
{
    if (m_pColourTarget)
        _DrawViewportQuad(GetDevice(), m_dwEffectIndex, 2, m_pColourTarget->get_Texture(), nullptr);
}

// ---- the shadow map whose light matrix starts from camera space ----

_ShadowMappingD3D::_ShadowMappingD3D(_Device* device) : _ShadowMapping(device) {}

int _ShadowMappingD3D::Init(unsigned width, unsigned height, const char* effect)
{
    return InitWith(width, height, effect, "ShadowMap_D3D.fx");
}

// Differs from the base version in m_matLight, which here takes positions from camera space
// straight to the light's clip space.
int _ShadowMappingD3D::BeginShadow(uint32_t& effectIndex, uint32_t& technique)
{
    _Device* device = GetDevice();
    if (!device || !m_pDepthTarget || !m_pLightCamera)
        return 0;
    // This must come first: it fills m_matLightProj, which the product below reads, and it writes
    // the plain light view into m_matLight, which that product then replaces.
    PublishLight(device);
    // The state machine keeps the inverse view for as long as the view
    // counter stands.
    const D3DXMATRIX inverseView = device->GetStateMachine()->GetInverseView();
    // The factors apply from left to right: camera space to world, world to light, light to clip
    // space. m_matLightViewProj still starts from world space.
    device->m_matLight =
        K3Matrix4(inverseView * D3DXMATRIX(m_pLightCamera->m_matView) * D3DXMATRIX(device->m_matLightProj));
    effectIndex = m_dwEffectIndex;
    technique = 1;
    return 1;
}

// ---- the depth blur ----

_DepthBlur::_DepthBlur(_Device* device) : ResChain(device) {}

_DepthBlur::~_DepthBlur()
{
    _DepthBlur::FinalCleanup();
}

// Builds a depth target and a scene target of equal size. A repeated call replaces both.
int _DepthBlur::Init(unsigned width, unsigned height, D3DFORMAT sceneFormat, const char* effect)
{
    _Device* device = GetDevice();
    if (!device)
        return 0;
    m_pDepthTarget = nullptr;
    m_pSceneTarget = nullptr;
    m_strEffect = effect ? effect : "DepthBlur.fx";
    if (_ShaderMgr* shaders = device->GetShaderMgr())
        m_dwEffectIndex = shaders->RegisterFX(m_strEffect);
    REF<_RenderTexture> depth = _HlpCreateRenderTexture(device);
    if (!SizeTarget(depth, width, height, D3DFMT_R32F, true, device->m_Opt.m_d3dpp.AutoDepthStencilFormat,
                    K3D_VIEW_NOPIPE))
        return 0;
    // The depth target is kept even if the scene target fails below; BeginScene and ApplyBlur then
    // return 0 because m_pSceneTarget is null.
    m_pDepthTarget = depth;
    REF<_RenderTexture> scene = _HlpCreateRenderTexture(device);
    // No depth buffer is requested, because the scene borrows the depth target's.
    if (!SizeTarget(scene, width, height, sceneFormat, false, D3DFMT_UNKNOWN,
                    K3D_VIEW_KEEPEYE | K3D_VIEW_NOPIPE))
        return 0;
    // The scene is drawn with the depth pass's depth buffer and eye, so the
    // two line up.
    scene->set_DSBuffer(depth->get_DSBuffer());
    scene->set_EyeProject(depth->get_EyeProject());
    m_pSceneTarget = scene;
    return 1;
}

// Draws depth with the camera's own field of view and range, but with the proportions of the
// target. It needs a projection to be set on the device.
int _DepthBlur::BeginDepth(uint32_t& effectIndex, uint32_t& technique, int clearTarget)
{
    _Device* device = GetDevice();
    if (!device || !m_pDepthTarget || !m_pDepthTarget->get_EyeProject())
        return 0;
    _EyeProjInfo* current = device->GetStateMachine()->get_EyeProject();
    if (!current)
        return 0;
    const D3DVIEWPORT9& vp = m_pDepthTarget->m_Viewport;
    // Read before writing: the current projection may be the target's own.
    const float fov = current->m_fFov, zNear = current->m_fNear, zFar = current->m_fFar;
    m_pDepthTarget->get_EyeProject()->MakePerspective(fov, float(vp.Width), float(vp.Height), zNear, zFar);
    if (!m_pDepthTarget->BeginDraw())
        return 0;
    // Uncovered texels read as 1.0, the far end, as in the shadow map.
    m_pDepthTarget->Clear(ClearFlags(clearTarget), 0xFFFFFFFF, 1.0f, 0);
    effectIndex = m_dwEffectIndex;
    technique = 0;
    return 1;
}

void _DepthBlur::EndDepth()
{
    if (m_pDepthTarget)
        m_pDepthTarget->EndDraw();
}

// Call this after EndDepth. Clearing wipes the shared depth buffer, but the depths the blur needs
// survive in the R32F texture.
int _DepthBlur::BeginScene(D3DCOLOR clearColour, int clearTarget)
{
    if (!m_pSceneTarget || !m_pSceneTarget->BeginDraw())
        return 0;
    return m_pSceneTarget->Clear(ClearFlags(clearTarget), clearColour, 1.0f, 0);
}

void _DepthBlur::EndScene()
{
    if (m_pSceneTarget)
        m_pSceneTarget->EndDraw();
}

// Draws the blurred picture over the current viewport with technique 1, the scene on stage 0 and
// the depth on stage 1. Both passes must be closed by then, as their targets are read as textures.
int _DepthBlur::ApplyBlur()
{
    if (!m_pDepthTarget || !m_pSceneTarget)
        return 0;
    return _DrawViewportQuad(GetDevice(), m_dwEffectIndex, 1, m_pSceneTarget->get_Texture(),
                             m_pDepthTarget->get_Texture());
}

int _DepthBlur::RestoreObjects()
{
    return _ForwardToTargets({m_pDepthTarget, m_pSceneTarget}, &_RenderTexture::RestoreObjects);
}

int _DepthBlur::InvalidateObjects()
{
    // Both targets are told, for the same device reset rule as in _ShadowMapping.
    return _ForwardToTargets({m_pDepthTarget, m_pSceneTarget}, &_RenderTexture::InvalidateObjects);
}

int _DepthBlur::DeleteObjects()
{
    return _ForwardToTargets({m_pDepthTarget, m_pSceneTarget}, &_RenderTexture::DeleteObjects);
}

// Follows the same order as _ShadowMapping::FinalCleanup and, like it, also runs from the
// destructor.
int _DepthBlur::FinalCleanup()
{
    _ForwardToTargets({m_pDepthTarget, m_pSceneTarget}, &_RenderTexture::FinalCleanup);
    m_pDepthTarget = nullptr;
    m_pSceneTarget = nullptr;
    ResChain::FinalCleanup();
    return 1;
}
} // namespace k3d
