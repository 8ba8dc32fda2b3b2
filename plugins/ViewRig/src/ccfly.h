#pragma once
// CCcFly (mode 4): focus and eye bound to two moving transforms, such as
// the game's bone-bound matrices (VViewRig::IBindTgt). Each frame a point is
// its binding's offset carried by the target's matrix, or the offset itself
// without a target; the base smoothing follows, and the limits apply.
#include "ccbase.h"
#include "viewrig.h"

namespace VViewRig
{
// A target and the offset it carries. The object that answered the
// interface is held (counted); once it is an item found destroyed the
// binding has no target.
struct BindPoint
{
    script::VREFT<script::ScriptObject> object;
    IBindTgt* target = nullptr;
    D3DXVECTOR3 offset{0, 0, 0};

    // The object's interface, null when it offers none.
    void Bind(script::ScriptObject* o, const D3DXVECTOR3& at);
    IBindTgt* Target() const;
    D3DXVECTOR3 Point() const;
};

class CCcFly : public CCcBase
{
public:
    CCcFly(CMgrCam* owner, LM3D_Camera* camera, LM3D_EyeProj* eye);

    script::Ret processCmd(script::MemberArgs&) override { return script::Ret::norun(); }
    bool Compute(float elapsed, D3DXVECTOR3& focus, D3DXVECTOR3& eye, D3DXVECTOR3& up, float& fov) override;

    // Smoothing time, targets and offsets, in place.
    void Set(float smoothTime, script::ScriptObject* focusTarget, script::ScriptObject* eyeTarget,
             const D3DXVECTOR3& focusOffset, const D3DXVECTOR3& eyeOffset);

    const BindPoint& FocusBinding() const { return m_Focus; }
    const BindPoint& EyeBinding() const { return m_Eye; }

private:
    BindPoint m_Focus;
    BindPoint m_Eye;
};
} // namespace VViewRig
