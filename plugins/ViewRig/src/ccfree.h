#pragma once
// CCcFree (mode 0): the player's orbit camera. It circles the body at a
// distance with a yaw and a pitch the player's input changes, looks at a
// point a fixed height above the body, and lets the limits pull it in front
// of walls and tilt it out of limit boxes. No smoothing of its own. At
// construction it makes the game world's camera item ("MyCamera" of class
// "CameraMg" under the screen) and hands it the camera.
#include "ccbase.h"
#include "viewrig.h"

namespace VViewRig
{
class CCcFree : public CCcTgtBase, public ICcFree
{
public:
    static constexpr float kPitchMin = -0.85f;
    static constexpr float kPitchMax = 0.1f;
    static constexpr float kNoPending = 3.4028235e38f;
    static constexpr float kMaxTurn = 0.3f;

    struct Settings
    {
        float yawSpeed = 1;
        float pitchSpeed = 1;
        float stretchSpeed = 1;
        float minDist = 0;
        bool relativeYaw = false;
    };

    CCcFree(CMgrCam* owner, LM3D_Camera* camera, LM3D_EyeProj* eye, LM3D_Movable* body, const Settings& s);
    ~CCcFree() override;

    script::Ret processCmd(script::MemberArgs& args) override;
    void AdjustPitch(float step) override;
    void Pitch(float step) override;
    float PitchBack(float rate) override;
    void Yaw(float step) override;
    void Stretch(float step) override;
    bool Compute(float elapsed, D3DXVECTOR3& focus, D3DXVECTOR3& eye, D3DXVECTOR3& up, float& fov) override;
    // Also runs one step of a pending turn.
    bool IsValid() override;
    void Smooth(D3DXVECTOR3&, D3DXVECTOR3&, float) override {}

    // ICcFree.
    using CCcTgtBase::SetBody;
    void SetBody(Item* body) override;
    Item* Character() override;
    void SetDist(float d) override;
    float GetDist() override { return m_fDist; }
    void SetYaw(float a) override;
    float GetYaw() override { return m_fYaw; }
    void SetPitch(float p) override;
    float GetPitch() override { return m_fUserPitch; }
    void FixVp(bool fix, const float* position) override;
    float GetHgtFocus() override { return m_fHgtFocus; }
    void SetHgtFocus(float h) override { m_fHgtFocus = h; }
    float GetDistMax() override { return m_fMaxDist; }
    void SetDistMax(float m) override;

    // Flag non-zero turns gradually, 0 jumps.
    void Reset(bool gradual);

    float WorkingPitch() const { return m_fPitch; }
    float PendingYaw() const { return m_fPendingYaw; }
    bool Fixed() const { return m_bFixed; }
    Item* CameraItem() const { return Live(m_pCameraItem); }

    // The horizontal angle of the body's facing: atan2(-m33, -m31) of its
    // world matrix.
    static float FacingYaw(LM3D_Movable* body);
    // Wrapped once into [-pi, pi).
    static float WrapOnce(float a);

private:
    void MakeCameraItem();

    float m_fYaw = 0;
    float m_fPendingYaw = kNoPending;
    float m_fYawSpeed;
    float m_fPitch = -0.1f;
    float m_fUserPitch = -0.1f;
    float m_fPitchSpeed;
    script::VREFT<Item> m_pCameraItem;
    bool m_bFixed = false;
    D3DXVECTOR3 m_vFixedPos{0, 0, 0};
    bool m_bRelativeYaw;
    float m_fDist = 5.0f;
    float m_fStretchSpeed;
};
} // namespace VViewRig
