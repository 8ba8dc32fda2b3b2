// Projected shadows in three cascades: a light camera fitted around the
// casters' box, the casters drawn into a square target, the receivers
// drawn with that target on sampler 15.
//
// The fits are bisections: for a point light the field of view between
// pi/4 and pi/2 until the interval is 0.018 wide (the projection of the
// last step stays, not the final midpoint); for a direct light the
// orthogonal size between the box's smallest extent and its diameter until
// the interval is 0.01 r wide.
#include <cmath>

#include "k3ddevice.h"
#include "k3dpipe.h"
#include "k3dshadermgr.h"
#include "k3dshadow.h"
#include "shadowvars.h"

namespace k3d
{
namespace
{
constexpr char kDefaultEffect[] = "shadowproject.fx";
constexpr float kQuarterPi = 0.785398f;
constexpr float kHalfPi = 1.5708f;
// The perspective interval starts 0.785 wide and halves with each round: 0.393, 0.196, 0.098,
// 0.049, 0.025, 0.012. UpdatePointLight therefore makes six projections before it stops.
constexpr float kFovStop = 0.018f;
constexpr float kTiny = 0.0001f;
// The up vector of the light camera: the direction crossed with an axis
// shorter than this is parallel to it, and the next axis is taken.
constexpr float kParallel = 1e-6f;

// Guards the index into m_pTargets; the methods that take a cascade return 0 when it fails.
bool Valid(int cascade)
{
    return cascade >= 0 && cascade < _ShadowProject::kCascades;
}

K3Vector3 Cross(const D3DXVECTOR3& d, const D3DXVECTOR3& a)
{
    // For a unit d and a unit axis the length of the result is the sine of the angle between them,
    // and that is what kParallel is compared with.
    return K3Vector3(d.y * a.z - d.z * a.y, d.z * a.x - d.x * a.z, d.x * a.y - d.y * a.x);
}

// The axis of the component the direction has least of (signed, strict),
// else X; crossed with the direction for the camera's up. An axis parallel
// to the direction gives no up: then X, Y and Z are tried in turn.
K3Vector3 UpFor(const D3DXVECTOR3& d)
{
    const K3Vector3 axes[3] = {K3Vector3::UNIT_X, K3Vector3::UNIT_Y, K3Vector3::UNIT_Z};
    int pick = 0;
    if (d.x < d.y && d.x < d.z)
        pick = 0;
    else if (d.y < d.x && d.y < d.z)
        pick = 1;
    else if (d.z < d.x && d.z < d.y)
        pick = 2;
    // A light straight down, (0, -1, 0), picks Y, and its product with Y is zero; the loop then
    // takes X and gets (0, 0, 1). No direction is parallel to both X and Y, so a usable up is
    // found as long as d isn't zero, which the Update methods rule out before they call
    // PlaceLight.
    K3Vector3 up = Cross(d, axes[pick]);
    for (int i = 0; i < 3 && D3DXVec3Length(&up) < kParallel; ++i)
        up = Cross(d, axes[i]);
    return up;
}

// Far plane at 30 r, held back near 1000 units: big boxes get a multiple
// of r instead.
float FarFor(float r, float bigFactor)
{
    // With bigFactor 5, r = 10 gives 300, r = 50 gives 1000 and r = 300 gives 1500. The factor has
    // to exceed the distance in r from the eye to the far side of the box's sphere: 2.42 against 5
    // for the point light, 11 against 13 for the direct one.
    float f = 30.0f * r;
    if (f > 1000.0f)
        f = bigFactor * r > 1000.0f ? bigFactor * r : 1000.0f;
    return f;
}

bool SizeTarget(_RenderTexture& target, unsigned size, D3DFORMAT format, D3DFORMAT depth)
{
    // Reset first, so that no field of an earlier Init reaches Resize.
    target.m_d3dpp = D3DPRESENT_PARAMETERS{};
    target.m_d3dpp.BackBufferFormat = format;
    target.m_d3dpp.EnableAutoDepthStencil = TRUE;
    target.m_d3dpp.AutoDepthStencilFormat = depth;
    return target.Resize(size, size, K3D_VIEW_NOPIPE) != 0;
}
} // namespace

_ShadowProject::_ShadowProject(_Device* device, VIUnknown* outer) : ResChain(device, outer)
{
    // A later object adds nothing here, because a name already in the table is skipped. The
    // targets created below get their format and size in Init.
    _RegisterShadowVars();
    for (REF<_RenderTexture>& target : m_pTargets)
        target = _HlpCreateRenderTexture(device);
}

_ShadowProject::~_ShadowProject()
{
    _ShadowProject::FinalCleanup();
}

// Tries R32F, then A8, and falls back on A8R8G8B8 without asking the driver. The results suit
// Init: an effect name is given for R32F alone, and the null left otherwise makes Init take
// kDefaultEffect.
D3DFORMAT _ShadowProject::ChooseFormat(_Device* device, const char** effect)
{
    if (effect)
        *effect = nullptr;
    IDirect3D9* d3d = device ? device->GetD3D() : nullptr;
    if (!d3d)
        return D3DFMT_A8R8G8B8;
    const InitDeviceOpt& opt = device->GetOptions();
    // CheckDeviceFormat tests against a display format, so an unknown adapter format is replaced
    // by a concrete one.
    const D3DFORMAT display = opt.m_AdapterFormat != D3DFMT_UNKNOWN ? opt.m_AdapterFormat : D3DFMT_X8R8G8B8;
    const auto renders = [&](D3DFORMAT format)
    {
        return SUCCEEDED(d3d->CheckDeviceFormat(opt.m_nAdapter, opt.m_DevType, display, D3DUSAGE_RENDERTARGET,
                                                D3DRTYPE_TEXTURE, format));
    };
    if (renders(D3DFMT_R32F))
    {
        if (effect)
            *effect = "shadowprojectmapping.fx";
        return D3DFMT_R32F;
    }
    return renders(D3DFMT_A8) ? D3DFMT_A8 : D3DFMT_A8R8G8B8;
}

// Sizes the targets in order and stops with 0 at the first one that is missing or can't be
// resized; those before it keep their new size.
int _ShadowProject::Init(unsigned size, D3DFORMAT format, const char* effect)
{
    _Device* device = GetDevice();
    if (!device)
        return 0;
    m_strEffect = effect ? effect : kDefaultEffect;
    if (_ShaderMgr* shaders = device->GetShaderMgr())
        m_dwEffectIndex = shaders->RegisterFX(m_strEffect);
    m_pLightCamera = _HlpCreateCamera(device);
    if (m_pLightCamera)
        D3DXMatrixIdentity(&m_pLightCamera->m_matView);
    const D3DFORMAT depth = device->m_Opt.m_d3dpp.AutoDepthStencilFormat;
    for (REF<_RenderTexture>& target : m_pTargets)
        if (!target || !SizeTarget(*target, size, format, depth))
            return 0;
    return 1;
}

// Puts the light camera back * radius away from the box's world centre, against the light's
// direction: r = 10 and back = 1.42 place the eye 14.2 units off. The direction may have any
// length but zero, and m_pLightCamera must exist; both callers check this first.
bool _ShadowProject::PlaceLight(const K3RadiusBox3& box, const K3Matrix4& world, const K3Vector3& direction,
                                float back, K3Vector3& centre)
{
    D3DXVECTOR3 c;
    D3DXVec3TransformCoord(&c, &box.center, &world);
    centre = c;
    D3DXVECTOR3 d = direction;
    D3DXVec3Normalize(&d, &d);
    const K3Vector3 up = UpFor(d);
    const D3DXVECTOR3 eye = c - back * box.radius * d;
    m_pLightCamera->SetPosFrontUp(eye, d, up, 1.0f, 1);
    return true;
}

// With the world matrix multiplied in, the inverse yields a frustum in the box's own space, so the
// box is tested without transforming it. The view is read from the light camera, so PlaceLight has
// to run before this.
bool _ShadowProject::Holds(const K3RadiusBox3& box, const K3Matrix4& world,
                           const _EyeProjInfo& projection) const
{
    const D3DXMATRIX m =
        D3DXMATRIX(world) * D3DXMATRIX(m_pLightCamera->m_matView) * D3DXMATRIX(projection.m_matProj);
    D3DXMATRIX inverse;
    // A matrix without an inverse counts as a miss, which sends the bisection towards the larger
    // size.
    if (!D3DXMatrixInverse(&inverse, nullptr, &m))
        return false;
    _EyeCulling culling;
    culling.UpdateFrustum(inverse);
    return culling.m_Frustum.Eye_VisualType(box) == VISUAL_FULL;
}

// The fitted projection stays with the cascade's target, but the light camera is shared by the
// cascades and keeps just its last placement. Draw a cascade's casters and receivers before
// fitting the next one, or BeginShadow pairs one cascade's projection with another's view.
int _ShadowProject::UpdatePointLight(const K3RadiusBox3& box, const K3Matrix4& world,
                                     const K3Vector3& lightPosition, int cascade)
{
    if (!Valid(cascade) || !m_pLightCamera || !m_pTargets[cascade])
        return 0;
    _EyeProjInfo* projection = m_pTargets[cascade]->get_EyeProject();
    const float r = box.radius;
    if (!projection || r < kTiny)
        return 0;
    D3DXVECTOR3 c;
    D3DXVec3TransformCoord(&c, &box.center, &world);
    const D3DXVECTOR3 d = c - D3DXVECTOR3(lightPosition);
    // A light at the box's centre gives no direction to look along.
    if (D3DXVec3Length(&d) < kTiny)
        return 0;
    K3Vector3 centre;
    // Only the direction from the light counts, not its distance. At a right angle of view a
    // sphere of radius r needs r / sin 45 degrees = 1.414 r, so 1.42 r makes pi/2 a sufficient
    // upper bound when the world matrix doesn't scale.
    PlaceLight(box, world, K3Vector3(d), 1.42f, centre);

    const float zNear = 0.3f * r, zFar = FarFor(r, 5.0f);
    const float w = float(m_pTargets[cascade]->m_Viewport.Width);
    float lo = kQuarterPi, hi = kHalfPi, fov = 1.1781f;
    for (;;)
    {
        projection->MakePerspective(fov, w, w, zNear, zFar);
        // A wider view holds more, so a hit lowers the upper end and a miss raises the lower one:
        // after 1.178 the next try is 0.982 or 1.374.
        if (Holds(box, world, *projection))
            hi = fov;
        else
            lo = fov;
        fov = (lo + hi) * 0.5f;
        if (hi - lo <= kFovStop)
            break;
    }
    return 1;
}

int _ShadowProject::UpdateDirectLight(const K3RadiusBox3& box, const K3Matrix4& world,
                                      const K3Vector3& lightDirection, int cascade)
{
    if (!Valid(cascade) || !m_pLightCamera || !m_pTargets[cascade])
        return 0;
    _EyeProjInfo* projection = m_pTargets[cascade]->get_EyeProject();
    const float r = box.radius;
    if (!projection || r < kTiny || D3DXVec3Length(&lightDirection) < kTiny)
        return 0;
    K3Vector3 centre;
    // From 10 r back, the box's sphere spans 9 r to 11 r, which is where the near plane and the
    // far factor of 13 come from.
    PlaceLight(box, world, lightDirection, 10.0f, centre);

    const float zNear = 9.0f * r, zFar = FarFor(r, 13.0f);
    const float w = float(m_pTargets[cascade]->m_Viewport.Width);
    // For a cube of side 2 with r = 1.732 the interval runs from 2 to 3.464 and the first try is
    // 2.732; seven halvings bring its width of 1.464 below the stop of 0.0173.
    float lo = std::fmin(std::fmin(box.max.x - box.min.x, box.max.y - box.min.y), box.max.z - box.min.z);
    float hi = 2.0f * r;
    float s = (lo + hi) * 0.5f;
    const float stop = 0.01f * r;
    for (;;)
    {
        projection->MakeOrthogonal(s, s, w, w, zNear, zFar);
        if (Holds(box, world, *projection))
            hi = s;
        else
            lo = s;
        s = (lo + hi) * 0.5f;
        if (hi - lo <= stop)
            break;
    }
    return 1;
}

// There is one slot for the saved camera. A second Begin before the matching End would overwrite
// the scene's camera with the light's.
void _ShadowProject::SaveCamera(_Device* device)
{
    m_pSavedCamera = device->GetStateMachine()->get_Camera();
    device->set_Camera(m_pLightCamera);
}

void _ShadowProject::RestoreCamera(_Device* device)
{
    device->set_Camera(m_pSavedCamera);
    m_pSavedCamera = nullptr;
}

// Pairs with EndTest, not with EndSample, which would end a target draw that was never begun.
// After a 0 call neither, because no camera was saved.
int _ShadowProject::TestSample(_Device* device, int cascade)
{
    if (!Valid(cascade) || !device || !m_pTargets[cascade])
        return 0;
    // The view's own step only: its projection and pipe, no target bound.
    if (!m_pTargets[cascade]->_RenderView::BeginDraw())
        return 0;
    // Comes after BeginDraw has succeeded, so a failure leaves the device's camera as it was.
    SaveCamera(device);
    return 1;
}

int _ShadowProject::EndTest(_Device* device, int cascade)
{
    if (!Valid(cascade) || !device || !m_pTargets[cascade])
        return 0;
    m_pTargets[cascade]->_RenderView::EndDraw();
    RestoreCamera(device);
    return 1;
}

int _ShadowProject::BeginSample(_Device* device, uint32_t& effectIndex, const char*& technique,
                                const char** depthTechnique, int cascade)
{
    if (!Valid(cascade) || !device || !m_pTargets[cascade])
        return 0;
    _RenderTexture& target = *m_pTargets[cascade];
    target.RestoreObjects();
    if (!target.BeginDraw())
        return 0;
    // The colour is white with zero alpha: an R32F target keeps the red, 1.0, and an A8 target
    // keeps the alpha, 0.
    target.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x00FFFFFF, 1.0f, 0);
    SaveCamera(device);
    effectIndex = m_dwEffectIndex;
    technique = "techBlack";
    if (depthTechnique)
        *depthTechnique = m_bAtiDepth ? "techDepth_ATI" : "techDepth";
    return 1;
}

int _ShadowProject::EndSample(_Device* device, int cascade)
{
    if (!Valid(cascade) || !device || !m_pTargets[cascade])
        return 0;
    m_pTargets[cascade]->EndDraw();
    RestoreCamera(device);
    return 1;
}

int _ShadowProject::BeginShadow(uint32_t& effectIndex, const char*& technique, int cascade)
{
    _Device* device = GetDevice();
    if (!Valid(cascade) || !device || !m_pTargets[cascade] || !m_pLightCamera)
        return 0;
    _RenderTexture& target = *m_pTargets[cascade];
    // Clip space (-1..1, y up) to texture space (0..1, v down).
    D3DXMATRIX toTexture;
    // In row-vector order this gives u = 0.5 x + 0.5 and v = -0.5 y + 0.5, so (-1, 1) lands on (0,
    // 0) and (1, -1) on (1, 1). The offsets sit in the fourth row and are scaled by w, so they
    // still hold after the perspective divide.
    D3DXMatrixScaling(&toTexture, 0.5f, -0.5f, 1.0f);
    toTexture._41 = 0.5f;
    toTexture._42 = 0.5f;
    const D3DXMATRIX projection = target.get_EyeProject() ? D3DXMATRIX(target.get_EyeProject()->m_matProj)
                                                          : D3DXMATRIX(K3Matrix4::IDENTITY);
    // Effects read this matrix as LightMatrix, so it has to be set before their variables are
    // applied.
    device->m_matLight = K3Matrix4(D3DXMATRIX(m_pLightCamera->m_matView) * projection * toTexture);
    device->m_ShadowParams[0] = m_vShadowParamA;
    device->m_ShadowParams[1] = m_vShadowParamB;
    // Stays bound until EndShadow. Direct3D 9 doesn't allow sampling a texture while it is the
    // render target, so unbind it before the next BeginSample on this cascade.
    device->set_Texture(15, target.get_Texture());
    effectIndex = m_dwEffectIndex;
    technique = device->m_dwShadowSmooth ? "techShadow_High" : "techShadow_Low";
    return 1;
}

void _ShadowProject::EndShadow()
{
    if (_Device* device = GetDevice())
        device->set_Texture(15, nullptr);
}

int _ShadowProject::RestoreObjects()
{
    // Absent targets are skipped and the targets' own results are dropped, so this returns 1 in
    // any case.
    return _ForwardToTargets({m_pTargets[0], m_pTargets[1], m_pTargets[2]}, &_RenderTexture::RestoreObjects);
}

int _ShadowProject::InvalidateObjects()
{
    return _ForwardToTargets({m_pTargets[0], m_pTargets[1], m_pTargets[2]},
                             &_RenderTexture::InvalidateObjects);
}

int _ShadowProject::DeleteObjects()
{
    return _ForwardToTargets({m_pTargets[0], m_pTargets[1], m_pTargets[2]}, &_RenderTexture::DeleteObjects);
}

int _ShadowProject::FinalCleanup()
{
    _ForwardToTargets({m_pTargets[0], m_pTargets[1], m_pTargets[2]}, &_RenderTexture::FinalCleanup);
    // Drops a camera still held from a Begin whose End never came.
    m_pSavedCamera = nullptr;
    ResChain::FinalCleanup();
    return 1;
}
} // namespace k3d
