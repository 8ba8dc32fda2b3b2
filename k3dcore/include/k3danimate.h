#pragma once
// Animation loops: k3d::_AnimateCtrl is what an animation looks like to a
// loop (its length and how a position of its time line maps to a position
// of the animation underneath); _AnimateClip cuts a window out of another
// controller and _AnimateScale stretches its time. _AnimateLoop turns a
// 64-bit millisecond clock into a position on its controller's time line:
// endless or a set number of loops, timed pauses, holds, random positions,
// and an "ended" flag raised once when the last loop is played out.
//
// The loop's fields are public: the animation-controller script object
// reads the position and the loop limit, and writes the limit, the scale
// and the clip's window directly.
//
// The elapsed time is the clock difference taken as its low 32 bits, so a
// loop running for more than 24 days wraps as the system's did.
//
// Render thread only; nothing is locked.
#include <cstdint>

#include "k3dalloc.h"
#include "k3dcore_api.h"
#include "vobject.h"
#include "vref.h"

namespace k3d
{
class K3DCORE_API _AnimateCtrl : public VIUnknown
{
public:
    K3D_ENGINE_ALLOCATED

    // A position of this controller's time line as a position of the
    // animation underneath.
    virtual int TransPosition(int position) = 0;
    // The length of this controller's time line.
    virtual int get_Duration() const = 0;
};

class K3DCORE_API _AnimateScale : public AuxIUnknown<_AnimateScale, _AnimateCtrl>
{
public:
    // Holds the controller (a reference added).
    explicit _AnimateScale(_AnimateCtrl* inner);
    ~_AnimateScale() override;

    // The inner position of position / scale, truncated.
    int TransPosition(int position) override;
    // The inner duration x scale, truncated.
    int get_Duration() const override;

    REF<_AnimateCtrl> ctrl;
    float scale = 1.0f;
};

class K3DCORE_API _AnimateClip : public AuxIUnknown<_AnimateClip, _AnimateCtrl>
{
public:
    explicit _AnimateClip(_AnimateCtrl* inner);
    ~_AnimateClip() override;

    // The inner position of position + start.
    int TransPosition(int position) override;
    // The window's own length; the inner duration is not asked.
    int get_Duration() const override { return duration; }

    REF<_AnimateCtrl> ctrl;
    int start = 0;
    int duration = 1;
};

class K3DCORE_API _AnimateLoop : public AuxIUnknown<_AnimateLoop, VIUnknown>
{
public:
    K3D_ENGINE_ALLOCATED

    explicit _AnimateLoop(_AnimateCtrl* inner);
    ~_AnimateLoop() override;

    // Running from now, position 0, no pause; Reset also makes the loop
    // endless, Start keeps the limit.
    void Reset(int64_t now);
    void Start(int64_t now);
    // duration > 0: a timed pause after which the position goes on from
    // where it stood; 0: cancels a pause (its time is not given back); < 0:
    // holds until Resume (the clock keeps running underneath).
    void Pause(int64_t now, int duration);
    // Ends a pause or a hold; a timed pause gives back its unspent time.
    void Resume(int64_t now);
    // The next AniLoop of a running loop replaces it.
    void SetPosition(int64_t now, int position);
    // Holds the position given, or that fraction of the duration.
    void AppointI(int position);
    void AppointF(float fraction);
    // base + rand() mod (range + 1), the range raised to 0; the F form in
    // fractions of the duration.
    void RandomI(int64_t now, int base, int range);
    void RandomF(int64_t now, float base, float range);
    // 1 while held or while a timed pause lies after now.
    int IsPause(int64_t now) const;
    // The per-frame step: the position for now.
    void AniLoop(int64_t now);
    // The ended flag, cleared.
    int AfterRender(int64_t now);

    REF<_AnimateCtrl> ctrl;
    int64_t startTime = 0;
    int64_t loopCount = 0;
    // 0 running, > 0 the end of a timed pause, < 0 held.
    int64_t pauseUntil = 0;
    int loopLimit = 0;
    int position = 0;
    uint8_t ended = 0;
};
} // namespace k3d
