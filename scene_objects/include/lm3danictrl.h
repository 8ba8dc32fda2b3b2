#pragma once
// LM3D_AniCtrl: puts a model's animation time under script control. The
// owning model makes it its child item and publishes it (the frame and
// skin models' "AniCtrl"); scripts start, pause, hold, randomise, clip and
// scale the animation through it. It holds the whole engine chain by
// value: the model's own animation (k3d::LM3D_Animate, its length), a clip
// window over it, a time scale over the clip and a loop over the scale.
// The position the owner plays is clip start + loop position / scale.
//
// The clock is the item's current time (its parents' clock, down to the
// window's frame time), passed to every loop step that takes one. The
// controller has no update of its own: the owner advances the loop once a
// frame (AniLoop), plays get_RenderPosition, and after drawing asks
// AfterRender whether the last loop has ended.
//
// Not registered as a script class: scripts reach it through its owner.
// Main thread only.
#include "k3danimate.h"
#include "lm3dclass.h"
#include "lumo3d_api.h"

namespace k3d
{
// The animation under the chain: its positions are the model's own, its
// length the model's animation length ("OrigDuration").
class LUMO3D_API LM3D_Animate : public AuxIUnknown<LM3D_Animate, _AnimateCtrl>
{
public:
    LM3D_Animate() = default;
    ~LM3D_Animate() override;

    // The null id answers this object (one reference added).
    int QueryInterface(uint64_t iid, void** out) override;
    int TransPosition(int position) override { return position; }
    int get_Duration() const override { return duration; }

    // One millisecond until a model gives its length, as for a model
    // without animation.
    int duration = 1;
};
} // namespace k3d

class LUMO3D_API LM3D_AniCtrl : public Item
{
    LM3D_SCRIPT_CLASS(LM3D_AniCtrl, Item)

public:
    // The smallest scale kept: a time scale of 0 or below would divide by
    // zero or run the animation backwards.
    static constexpr float kMinScale = 0.00001f;

    // Clip (0, 1), scale 1, an endless loop running from clock 0.
    LM3D_AniCtrl();
    LM3D_AniCtrl(const LM3D_AniCtrl&) = delete;
    LM3D_AniCtrl& operator=(const LM3D_AniCtrl&) = delete;
    // Each link lets go of the one inside it, outermost first.
    ~LM3D_AniCtrl() override;

    // ---- the loop, on the item clock ----
    void Reset();
    void Start();
    // duration > 0 a timed pause, 0 cancels one, < 0 holds until Resume.
    void Pause(int duration);
    void Resume();
    int IsPause();
    void AppointI(int position);
    void AppointF(float fraction);
    void RandomI(int base, int range);
    void RandomF(float base, float range);
    // The window of the model's animation that one loop plays.
    void ClipI(int start, int duration);
    // The window in fractions of the model's length, truncated.
    void ClipF(float start, float duration);
    int get_Loopes() const { return m_Loop.loopLimit; }
    int set_Loopes(int loops) { return m_Loop.loopLimit = loops; }
    int get_Position() const { return m_Loop.position; }
    int set_Position(int position);
    // The model's animation position to play now.
    int get_RenderPosition();
    // One loop: the clip's length under the scale.
    int get_Duration() const { return m_Scale.get_Duration(); }
    int get_ClipStart() const { return m_Clip.start; }
    int get_ClipDuration() const { return m_Clip.duration; }
    int get_OrigDuration() const { return m_Animate.duration; }
    int set_OrigDuration(int duration) { return m_Animate.duration = duration; }
    float get_Scale() const { return m_Scale.scale; }
    // The value, or kMinScale for anything not above it; the value kept.
    float set_Scale(float scale);
    // The owner's per-frame step.
    void AniLoop();
    // 1 once after the last loop has ended, else 0.
    int AfterRender();

    // The chain, for owners and tests that read it.
    const k3d::_AnimateLoop& get_Loop() const { return m_Loop; }

private:
    int64_t Now() { return currentTimeMillis(); }

    k3d::LM3D_Animate m_Animate;
    k3d::_AnimateClip m_Clip;
    k3d::_AnimateScale m_Scale;
    k3d::_AnimateLoop m_Loop;
};
