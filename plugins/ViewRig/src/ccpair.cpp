// The pair camera (ccpair.h).
#include "ccpair.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "k3ddevice.h"
#include "k3dstate.h"
#include "lm3ddev.h"

namespace VViewRig
{
// Builds a pose from the line through two bodies, whose direction m_vDir starts as first toward
// second. Each frame IsValid runs SideSwitch, which may replace that direction according to where
// the second body appears on screen, and Compute then places focus and eye along it. The direction
// persists between frames, so a switch holds until the next one. Bodies that start at the same
// place leave the default direction.
CCcPair::CCcPair(CMgrCam* owner, LM3D_Camera* camera, LM3D_EyeProj* eye, LM3D_Movable* first,
                 LM3D_Movable* second, float distance, float height)
    : CCcTgtBase(owner, camera, eye), m_fDistance(distance), m_fHeight(std::clamp(height, 2.0f, 4.0f)),
      m_pSecond(second)
{
    m_fHgtFocus = height > 2 ? height - 2 : 0.0f;
    m_fSmoothTime = 400;
    m_pBody = first;
    if (first && second)
    {
        const D3DXVECTOR3 d = D3DXVECTOR3(second->get_Pos()) - D3DXVECTOR3(first->get_Pos());
        if (D3DXVec3LengthSq(&d) > 1e-8f)
            D3DXVec3Normalize(&m_vDir, &d);
    }
}

bool CCcPair::IsValid()
{
    if (!Body() || !Second())
        return false;
    SideSwitch();
    return true;
}

void CCcPair::SideSwitch()
{
    LM3D_Camera* camera = Camera();
    LM3D_EyeProj* projection = EyeProj();
    k3d::_Device* device = LM3D_Device::GetDevice();
    LM3D_Movable* first = Body();
    LM3D_Movable* second = Second();
    if (!camera || !projection || !device || !device->GetStateMachine() || !first || !second)
        return;
    const D3DVIEWPORT9& vp = device->GetStateMachine()->m_Viewport;
    const D3DXVECTOR3 B = second->get_Pos();
    // Row vectors are used, so the view matrix comes before the projection.
    const D3DXMATRIX m = D3DXMATRIX(camera->get_ViewMatrix()) * D3DXMATRIX(projection->get_ProjMatrix());
    D3DXVECTOR4 c;
    D3DXVec3Transform(&c, &B, &m);
    // The divide by w below needs a w away from zero; the negated test also stops a NaN.
    if (!(std::fabs(c.w) > 1e-12f))
        return;
    const double nx = double(c.x) / c.w, ny = double(c.y) / c.w;
    const double fx = (nx + 1) * 0.5 * vp.Width + vp.X;
    // Projected y points up while viewport y points down, hence the flip.
    const double fy = (1 - ny) * 0.5 * vp.Height + vp.Y;
    // Far off screen, or not a number: truncating would not be defined.
    if (!std::isfinite(fx) || !std::isfinite(fy) || std::fabs(fx) > 1e9 || std::fabs(fy) > 1e9)
        return;
    const long x = long(fx), y = long(fy);
    // In a viewport 1280 wide starting at 0, an x below 50 gives side 1 and one above 1230 gives
    // -1.
    int side = 0;
    if (x < long(vp.X) + 50)
        side = 1;
    else if (x > long(vp.X) + long(vp.Width) - 50)
        side = -1;
    else if (y > long(vp.Y) + long(vp.Height) - 20)
        side = x <= long(vp.Width / 2) ? 1 : -1;
    if (!side)
        return;
    const D3DXVECTOR3 s = B - D3DXVECTOR3(first->get_Pos());
    // The horizontal offset between the bodies turned by a quarter turn, one way or the other.
    const D3DXVECTOR3 v = side > 0 ? D3DXVECTOR3(s.z, 0, -s.x) : D3DXVECTOR3(-s.z, 0, s.x);
    const float flat = v.x * v.x + v.z * v.z;
    // One straight above the other: no side to turn to.
    if (flat <= 1e-8f)
        return;
    // acos covers only half a circle, so a negative z is mirrored into the other half.
    float yaw = std::acos(std::clamp(v.x / std::sqrt(flat), -1.0f, 1.0f));
    if (v.z < 0)
        yaw = 2 * std::numbers::pi_v<float> - yaw;
    m_vDir.x = std::cos(yaw);
    m_vDir.z = std::sin(yaw);
}

bool CCcPair::Compute(float, D3DXVECTOR3& focus, D3DXVECTOR3& eye, D3DXVECTOR3& up, float& fov)
{
    LM3D_EyeProj* projection = EyeProj();
    LM3D_Movable* first = Body();
    LM3D_Movable* second = Second();
    if (!projection || !first || !second)
        return false;
    fov = projection->get_Fov();
    up = D3DXVECTOR3(0, 1, 0);
    const D3DXVECTOR3 A = first->get_Pos(), B = second->get_Pos();
    const D3DXVECTOR3 F = B + m_vDir * m_fFocusReach;
    const D3DXVECTOR3 E = A + m_vDir * m_fEyeReach;
    const D3DXVECTOR3 d = E - F;
    const float vv = D3DXVec3LengthSq(&d);
    // No line through the pair to stand on.
    if (vv <= 1e-12f)
        return false;
    const float v = std::sqrt(vv);
    // The part of up at right angles to the line, scaled by vv; normalizing removes the scale.
    D3DXVECTOR3 p = vv * up - d * d.y;
    if (D3DXVec3LengthSq(&p) > 1e-8f)
        D3DXVec3Normalize(&p, &p);
    const D3DXVECTOR3 dn = d / v;
    eye = E + p * m_fHeight + dn * m_fDistance;
    const D3DXVECTOR3 AF = A - F;
    const float w = D3DXVec3Dot(&dn, &AF);
    const D3DXVECTOR3 F2 = F + dn * w;
    // Puts the focus abreast of the first body, on the straight line from the focus height above F
    // to the eye. With bodies 10 apart, distance 2, height 4 and focus height 2, v is 30 and w is
    // 26, so it is raised 2 + 26 * 2 / 32 = 3.625.
    focus = F2 + p * (m_fHgtFocus + w * (m_fHeight - m_fHgtFocus) / (v + m_fDistance));
    return true;
}
} // namespace VViewRig
