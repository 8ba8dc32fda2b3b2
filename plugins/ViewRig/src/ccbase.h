#pragma once
// CCcBase: what every camera mode of the manager shares, and the frame
// pipeline that turns a mode's target pose into the camera's pose:
//   IsValid -> Compute -> ApplyLimits (when UseLimits) -> Smooth -> write.
// CCcTgtBase adds the followed body. A mode holds its camera, eye
// projection and body by counted reference; an item found destroyed counts
// as none. Modes are made, ended and freed by their manager (CMgrCam), which
// retires a mode that is ended while a call into it runs.
#include <cstdint>

#include "d3dx9math.h"
#include "lm3dcamera.h"
#include "lm3dmovable.h"
#include "scrivomembers.h"

namespace VViewRig
{
class CMgrCam;
class CLimitMgr;

// The item behind a counted reference, or null once it is destroyed.
template <class T> T* Live(const script::VREFT<T>& ref)
{
    T* p = ref.get();
    return p && !p->isDestroyed() ? p : nullptr;
}

// True when every component is a finite number.
bool Finite(const D3DXVECTOR3& v);

class CCcBase
{
public:
    static constexpr float kSmoothAngle = 0.00065449852f; // 0.0375 degrees
    static constexpr float kSmoothEyeSq = 0.00005625f;    // 0.0075 squared

    CCcBase(CMgrCam* owner, LM3D_Camera* camera, LM3D_EyeProj* eye);
    virtual ~CCcBase();
    CCcBase(const CCcBase&) = delete;
    CCcBase& operator=(const CCcBase&) = delete;

    // The mode's commands (the manager's ProcessInput, the name first).
    virtual script::Ret processCmd(script::MemberArgs& args) = 0;
    virtual void AdjustPitch(float step) { (void)step; }
    virtual void Pitch(float step) { (void)step; }
    virtual float PitchBack(float rate)
    {
        (void)rate;
        return 0;
    }
    virtual void Yaw(float step) { (void)step; }
    virtual void Stretch(float step) { (void)step; }
    virtual float GetMinDist() { return m_fMinDist; }
    virtual void DebugRender() {}
    // The target pose; false when there is none this frame.
    virtual bool Compute(float elapsed, D3DXVECTOR3& focus, D3DXVECTOR3& eye, D3DXVECTOR3& up, float& fov) = 0;
    virtual bool IsValid() { return true; }
    virtual bool ApplyLimits(CLimitMgr& limits, D3DXVECTOR3& focus, D3DXVECTOR3& eye);
    virtual void Smooth(D3DXVECTOR3& focus, D3DXVECTOR3& eye, float fraction);
    virtual bool UseLimits() { return true; }

    // One frame of elapsed milliseconds.
    void RunFrame(CLimitMgr& limits, float elapsed);
    // Clamped to [0.3, 10]; the field of view over the base one.
    void Zoom(float factor);

    void SetCamera(LM3D_Camera* camera) { m_pCamera = camera; }
    void SetEyeProj(LM3D_EyeProj* eye) { m_pEyeProj = eye; }
    LM3D_Camera* Camera() const { return Live(m_pCamera); }
    LM3D_EyeProj* EyeProj() const { return Live(m_pEyeProj); }
    CMgrCam* Owner() const { return m_pOwner; }

    float GetSmoothTime() const { return m_fSmoothTime; }
    void SetSmoothTime(float ms) { m_fSmoothTime = ms; }
    const D3DXVECTOR3& GetFocus() const { return m_vFocus; }
    float BaseFov() const { return m_fBaseFov; }

    // The handle of the mode's native interface in the native-object table,
    // 0 for a mode without one or once the mode has ended.
    int64_t InterfaceHandle() const { return m_nHandle; }
    // Drops the handle (the manager ends the mode).
    void Unpublish();

    float m_fHgtFocus = 0;
    float m_fMinDist = 0;
    float m_fMaxDist = 0;
    float m_fEscapeStep = 0;
    float m_fEscapeProbe = 0;
    float m_fReturnStep = 0;
    float m_fReturnProbe = 0;

protected:
    // Registers the mode's interface under the type.
    void Publish(uint64_t type, void* object);
    // Puts the eye on the line from the focus through the mode's pose at
    // elapsed 0, at the distance len.
    void Reposition(D3DXVECTOR3& focus, D3DXVECTOR3& eye, float len);

    CMgrCam* m_pOwner;
    script::VREFT<LM3D_Camera> m_pCamera;
    script::VREFT<LM3D_EyeProj> m_pEyeProj;
    float m_fSmoothTime = 0;
    D3DXVECTOR3 m_vFocus{0, 0, 0};
    float m_fBaseFov = 0;

private:
    int64_t m_nHandle = 0;
};

// The modes that follow a body: free, pair and road cameras.
class CCcTgtBase : public CCcBase
{
public:
    using CCcBase::CCcBase;

    bool IsValid() override { return Body() != nullptr; }

    LM3D_Movable* Body() const { return Live(m_pBody); }
    void SetBody(LM3D_Movable* body) { m_pBody = body; }

protected:
    script::VREFT<LM3D_Movable> m_pBody;
};

// The body of a character item: its variable "bodyact" asked for
// "LM3D_RenderAble", as a movable; null when either is missing.
LM3D_Movable* BodyOf(script::ScriptObject* character);
} // namespace VViewRig
