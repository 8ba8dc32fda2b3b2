// The scene's projected shadows: the projector, the three cascades of a
// frame and the properties scripts tune them with.
#include <cmath>

#include "k3dmovable.h"
#include "lm3dcamera.h"
#include "lm3ddev.h"
#include "lm3dlight.h"
#include "lm3dscene.h"

namespace
{
// Shadow colour channels as a byte: 255 at or above 1, 0 at or below 0.
uint32_t ChannelByte(float v)
{
    if (v >= 1.0f)
        return 255;
    if (v <= 0.0f)
        return 0;
    // Adding a half rounds to the nearest byte, so a channel set from 204 reads back as 204 even
    // if the float product falls just below it.
    return static_cast<uint32_t>(v * 255.0f + 0.5f);
}

// Returns the first light the octree reports in the box, not the nearest or brightest; null makes
// the caller skip the cascade.
k3d::_MovableLighting* FirstLight(k3d::_OctreeScene& octree, const K3RadiusBox3& box)
{
    K3Box3 area;
    area.min = box.min;
    area.max = box.max;
    k3d::_ObjectList found;
    octree.SelectObjectes(area, found, 0xFFFFFFFFu, k3d::MOVEABLE_LIGHT);
    for (k3d::_MovableObject* node : found)
        if (node && (node->type & k3d::MOVEABLE_LIGHT))
            if (auto* light = dynamic_cast<k3d::_MovableLighting*>(node))
                return light;
    return nullptr;
}

bool IsDirect(k3d::_MovableLighting* light)
{
    void* out = nullptr;
    if (!light->QueryInterface(k3d::IID_DirectLighting, &out) || !out)
        return false;
    // A successful QueryInterface adds a reference. Only the answer is wanted, so it is given back
    // at once.
    static_cast<VIUnknown*>(out)->Release();
    return true;
}
} // namespace

int LM3D_Scene::InitShadow(unsigned size, int smooth)
{
    k3d::_Device* device = LM3D_Device::GetDevice();
    if (!device)
        return 0;
    // A second call keeps the projector and initialises it again.
    if (!m_pShadowProj)
        m_pShadowProj = REF<k3d::_ShadowProject>(new k3d::_ShadowProject(device));
    m_nShadowSmooth = smooth;
    m_pShadowProj->m_bAtiDepth = m_nFixAtiBug;
    // ChooseFormat may also name the effect file to use; the default name below serves when it
    // does not.
    const char* effect = nullptr;
    const D3DFORMAT format = k3d::_ShadowProject::ChooseFormat(device, &effect);
    return m_pShadowProj->Init(size, format, effect ? effect : "shadowproject.fx");
}

// Each cascade renders the casters once to measure their box, fits the light to it, renders them
// again into the shadow target, then draws the receivers with the result.
void LM3D_Scene::RenderShadow(k3d::_ShadowProject* projector, unsigned long mask)
{
    k3d::_Device* device = LM3D_Device::GetDevice();
    LM3D_EyeProj* eye = GetEyeProjFromItem(this);
    if (!projector || !device || !m_pMainPipe || !m_pReceiverPipe || !eye || !eye->get_EyeProject())
        return;
    m_fSavedNear = eye->get_Near();
    m_fSavedFar = eye->get_Far();
    device->set_RenderPipe(m_pMainPipe.get());
    for (int i = 0; i < 3; ++i)
    {
        // Cascade 0 keeps the full range, 1 runs from near to the first carve, and 2 from the
        // first carve to the second.
        float zNear = m_fSavedNear, zFar = m_fSavedFar;
        g_bRenderShadowPlayer = i == 0;
        g_bRenderShadowSecond = i == 1;
        if (i == 1)
            zFar = device->get_ShadowCarve1();
        else if (i == 2)
        {
            zNear = device->get_ShadowCarve1();
            zFar = device->get_ShadowCarve2();
        }
        eye->set_Near(zNear);
        eye->set_Far(zFar);

        // Starts empty and is widened by the nodes through the static pointer during the render
        // below, so both must be set first.
        m_ShadowBoxes[i] = K3RadiusBox3::EMPTYBOX;
        sm_pCurrentShadowBox = &m_ShadowBoxes[i];
        m_Octree.Render(device, mask);
        // No atoms means no casters in this range, so there is nothing to fit or draw.
        if (m_pMainPipe->GetAtoms().empty())
            continue;
        // Drops the measuring pass's atoms; otherwise they would be submitted along with the
        // second render.
        m_pMainPipe->Reset();

        k3d::_MovableLighting* light =
            m_pShadowLight ? m_pShadowLight->get_Light() : FirstLight(m_Octree, m_ShadowBoxes[i]);
        if (!light)
            continue;
        int fitted = 0;
        if (IsDirect(light))
            fitted = projector->UpdateDirectLight(m_ShadowBoxes[i], K3Matrix4::IDENTITY,
                                                  K3Vector3(light->light.Direction), i);
        else
        {
            // Any other light is treated as a point light, its position taken from the matrix's
            // fourth row.
            const K3Matrix4& w = light->worldMatrix;
            fitted = projector->UpdatePointLight(m_ShadowBoxes[i], K3Matrix4::IDENTITY,
                                                 K3Vector3(w._41, w._42, w._43), i);
        }
        if (!fitted)
            continue;

        // Marks the second caster render. It must be cleared on every way out, including the
        // refused sample below.
        g_bRenderShadow = true;
        uint32_t effect = 0;
        const char* technique = nullptr;
        const char* depthTechnique = nullptr;
        if (!projector->BeginSample(device, effect, technique, &depthTechnique, i))
        {
            g_bRenderShadow = false;
            continue;
        }
        m_Octree.Render(device, mask);
        m_pMainPipe->SubmitPipe(effect, LM3D_TechniqueIndex(device, effect, technique));
        m_pMainPipe->Reset();
        projector->EndSample(device, i);
        g_bRenderShadow = false;

        // Receivers are drawn with the full view range, not the cascade's.
        eye->set_Near(m_fSavedNear);
        eye->set_Far(m_fSavedFar);
        // Receivers collect in their own pipe. The main pipe goes back before the test, so it is
        // current whether or not the shadow is drawn.
        device->set_RenderPipe(m_pReceiverPipe.get());
        m_Octree.Render(device, 0x40);
        device->set_RenderPipe(m_pMainPipe.get());
        if (!m_pReceiverPipe->GetAtoms().empty() && projector->BeginShadow(effect, technique, i))
        {
            m_pReceiverPipe->SubmitPipe(effect, LM3D_TechniqueIndex(device, effect, technique));
            projector->EndShadow();
        }
        // Receivers left over from a refused shadow pass never reach the
        // next frame.
        m_pReceiverPipe->Reset();
    }
    // The boxes belong to this scene: no node widens one after the pass.
    sm_pCurrentShadowBox = nullptr;
    m_pMainPipe->Reset();
    k3d::_EyeProjInfo* projection = eye->get_EyeProject();
    // A cascade that ended early left its own range on the eye, so the projection is rebuilt from
    // the saved values.
    projection->MakePerspective(projection->m_fFov, static_cast<float>(projection->m_nWidth),
                                static_cast<float>(projection->m_nHeight), m_fSavedNear, m_fSavedFar);
}

float LM3D_Scene::getCarveValues(float zNear, float zFar, int i, int n)
{
    if (i < 0 || i > n || n <= 0 || zNear <= 0)
        return 0.0f;
    const float t = static_cast<float>(i) / static_cast<float>(n);
    // Averages a logarithmic and a linear split. For near 1, far 100, i 1 of 2 these are 10 and
    // 50.5, giving 30.25.
    return 0.5f * (zNear * std::pow(zFar / zNear, t) + zNear + (zFar - zNear) * t);
}

float LM3D_Scene::get_ShadowHeight() const
{
    return m_pShadowProj ? m_pShadowProj->m_vShadowParamA.z : 0.0f;
}

float LM3D_Scene::set_ShadowHeight(float h)
{
    // Written as !(h > 0) so that NaN is refused too.
    if (!m_pShadowProj || !(h > 0))
        return h;
    D3DXVECTOR4& a = m_pShadowProj->m_vShadowParamA;
    // x is the band's lower edge, y is 1 / height and z the height. With x 10 and z 20 the centre
    // is 20; a height of 40 then gives x 0 and y 0.025.
    const float centre = a.x + a.z * 0.5f;
    a.x = centre - h * 0.5f;
    a.y = 1.0f / h;
    a.z = h;
    return h;
}

float LM3D_Scene::get_ShadowCenter() const
{
    if (!m_pShadowProj)
        return 0.0f;
    const D3DXVECTOR4& a = m_pShadowProj->m_vShadowParamA;
    return a.x + a.z * 0.5f;
}

float LM3D_Scene::set_ShadowCenter(float c)
{
    // Only the lower edge moves: centre 5 with height 20 gives x -5.
    if (m_pShadowProj)
        m_pShadowProj->m_vShadowParamA.x = c - m_pShadowProj->m_vShadowParamA.z * 0.5f;
    return c;
}

int LM3D_Scene::set_ShadowSmooth(int v)
{
    if (m_pShadowProj)
        m_nShadowSmooth = v;
    return v;
}

uint32_t LM3D_Scene::get_ShadowColor() const
{
    if (!m_pShadowProj)
        return 0;
    const D3DXVECTOR4& b = m_pShadowProj->m_vShadowParamB;
    // Alpha is kept in w, and red, green and blue in x, y and z; set_ShadowColor uses the same
    // layout.
    return ChannelByte(b.w) << 24 | ChannelByte(b.x) << 16 | ChannelByte(b.y) << 8 | ChannelByte(b.z);
}

uint32_t LM3D_Scene::set_ShadowColor(uint32_t argb)
{
    if (!m_pShadowProj)
        return argb;
    constexpr float k = 1.0f / 255.0f;
    D3DXVECTOR4& b = m_pShadowProj->m_vShadowParamB;
    b.x = static_cast<float>((argb >> 16) & 0xFF) * k;
    b.y = static_cast<float>((argb >> 8) & 0xFF) * k;
    b.z = static_cast<float>(argb & 0xFF) * k;
    b.w = static_cast<float>(argb >> 24) * k;
    return argb;
}

int LM3D_Scene::set_FixAtiBug(int v)
{
    m_nFixAtiBug = v;
    // An existing projector is updated now; one made later takes the value in InitShadow.
    if (m_pShadowProj)
        m_pShadowProj->m_bAtiDepth = v;
    return v;
}

void LM3D_Scene::set_ShadowLight(LM3D_Lighting* light)
{
    // Null makes RenderShadow look for a light near the casters, separately for each cascade.
    m_pShadowLight = light;
}
