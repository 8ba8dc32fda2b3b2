#pragma once
// CCcPair (mode 1): keeps two bodies in view. The eye stands behind the
// first body on the line through both, raised, looking past the first body
// toward the second; when the second drifts to the screen's left or right
// edge, or low on the screen, the line turns to look across the pair from
// the side. Smooths over 400 ms; the limits apply.
#include "ccbase.h"

namespace VViewRig
{
class CCcPair : public CCcTgtBase
{
public:
    static constexpr float kFocusReach = 16.0f;
    static constexpr float kEyeReach = -4.0f;

    // With the height argument given, the focus height is its excess over
    // 2 (taken before the height is clamped to [2, 4]).
    CCcPair(CMgrCam* owner, LM3D_Camera* camera, LM3D_EyeProj* eye, LM3D_Movable* first, LM3D_Movable* second,
            float distance, float height);

    script::Ret processCmd(script::MemberArgs&) override { return script::Ret::norun(); }
    bool Compute(float elapsed, D3DXVECTOR3& focus, D3DXVECTOR3& eye, D3DXVECTOR3& up, float& fov) override;
    // The side switch, every frame; false without either body.
    bool IsValid() override;

    // Turns the line when the second body is near a side or the bottom of
    // the 3D device's viewport.
    void SideSwitch();

    float Distance() const { return m_fDistance; }
    float Height() const { return m_fHeight; }
    const D3DXVECTOR3& Direction() const { return m_vDir; }
    void SetDirection(const D3DXVECTOR3& dir) { m_vDir = dir; }
    LM3D_Movable* Second() const { return Live(m_pSecond); }

private:
    float m_fDistance;
    float m_fHeight;
    script::VREFT<LM3D_Movable> m_pSecond;
    D3DXVECTOR3 m_vDir{-1, 0, 0};
    float m_fFocusReach = kFocusReach;
    float m_fEyeReach = kEyeReach;
};
} // namespace VViewRig
