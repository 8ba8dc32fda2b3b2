#pragma once
// SuperCamera ("TrackCam"): the game's scripted follow camera. It reads a
// table of camera rules ("loadcamera"), one rule per data row after the
// first, and every frame places the scene camera so that it looks at the
// followed model ("settarget") from the current rule's ("SetCam") direction
// and distance: the direction from the rule's camera animation sampled
// where the model stands, or the rule's angles (turned with the model when
// the rule says so); the camera eases towards its place, can slide along
// the rule's line track and is kept inside the rule's bounds; distance and
// field of view change smoothly, and a short jitter can shake it.
//
// The rules and camera animations are those of the debug tools' track
// camera (camanim.h). Main thread only.
#include <cstdint>
#include <map>

#include "camanim.h"
#include "d3dx9math.h"
#include "item.h"
#include "scrivomembers.h"

class Excel;
class LM3D_Camera;
class LM3D_EyeProj;
class LM3D_Movable;

class SuperCamera : public Item
{
    LUMO_SCRIPT_CLASS(SuperCamera, "SuperCamera", Item, Item)
    SCRIVO_MEMBER_TABLE(SuperCamera, Item)

public:
    SuperCamera();
    SuperCamera(const SuperCamera&) = delete;
    SuperCamera& operator=(const SuperCamera&) = delete;
    ~SuperCamera() override;

    void OnCreat() override;
    void update() override;

    // Replaces every rule by those of the table; true, also for a table
    // that cannot be read (no rules then).
    bool LoadAllCamera(const char* path);

    // The jitter runs for duration ms from now; the first four are unused.
    virtual void StartShake(float, float, float, float, float duration);
    virtual void NoOp(int32_t, int32_t) {}
    // A distance switch after delay ms, ramped over duration ms (under 1:
    // 50 ms per unit between near and far): mode -1 or 0 near, 1 the rule's
    // distance, 2 far.
    virtual void SwitchDistance(int32_t mode, int32_t delay, int32_t duration);
    // Makes a copy of the rule current; not smooth, its field of view and
    // distance apply at once, smooth they ease in (1000 ms for the
    // distance, an eighth a frame for the field of view).
    virtual void ApplyRule(const CameraRule& rule, int smooth);
    // ApplyRule with the loaded rule of that id; nothing without one.
    virtual void SetCam(int32_t id, int smooth);
    virtual void SetEnabled(bool on) { m_bEnabled = on; }
    virtual void SetTarget(LM3D_Movable* model);

    // One frame's placement for a target at that world matrix; nothing
    // unless enabled with a camera and a projection.
    void FrameStep(const D3DXMATRIX& targetWorld);

    const std::map<int32_t, CameraRule>& Rules() const { return m_rules; }
    const CameraRule& CurrentRule() const { return m_rule; }
    LM3D_Camera* Camera() const;
    LM3D_EyeProj* EyeProj() const;
    LM3D_Movable* Target() const;
    bool Enabled() const { return m_bEnabled; }
    const D3DXVECTOR3& Position() const { return m_vPosition; }
    const D3DXVECTOR3& Direction() const { return m_vDirection; }
    const D3DXVECTOR3& Up() const { return m_vUp; }
    const D3DXVECTOR3& LookAt() const { return m_vLookAt; }
    const D3DXVECTOR3& Focus() const { return m_vFocus; }
    float Distance() const { return m_fDistance; }
    float Fov() const { return m_fFov; }
    const IntLerp& DistanceRamp() const { return m_distanceRamp; }
    int32_t ShakeEnd() const { return m_nShakeEnd; }
    int32_t SwitchTime() const { return m_nSwitchTime; }
    int32_t SwitchMode() const { return m_nSwitchMode; }
    int32_t SwitchDuration() const { return m_nSwitchDuration; }
    const CameraAnim::Key& LastKey() const { return m_lastKey; }

private:
    friend struct SuperCameraMembers;
    CameraRule ReadRule(Excel& table, int row, const char* folder, size_t folderLength);
    int32_t Now();
    void Bind();

    script::VREFT<LM3D_Camera> m_pCamera;
    script::VREFT<LM3D_EyeProj> m_pEye;
    script::VREFT<LM3D_Movable> m_pTarget;
    CameraRule m_rule;
    bool m_bEnabled = true;
    std::map<int32_t, CameraRule> m_rules;
    int32_t m_nShakeEnd = 0;
    CameraAnim::Key m_lastKey = CameraAnim::ZeroKey();
    D3DXVECTOR3 m_vLookAt{0, 0, 0};
    D3DXVECTOR3 m_vDirection{0, 0, 0};
    D3DXVECTOR3 m_vUp{0, 1, 0};
    float m_fDistance = 8;
    IntLerp m_distanceRamp;
    D3DXVECTOR3 m_vPosition{0, 0, 0};
    float m_fFov = 40;
    D3DXVECTOR3 m_vFocus{0, 0, 0};
    D3DXMATRIX m_targetMatrix;
    int32_t m_nSwitchTime = 0;
    int32_t m_nSwitchMode = 0;
    int32_t m_nSwitchDuration = 0;
};
