// The animation loop and the two stock controllers it usually runs over
// (clip and scale). Integer arithmetic follows the C rules: divisions and
// remainders truncate toward zero, so an elapsed time before the start
// (a clock moved back) gives a negative position rather than a wrap.
#include <cstdlib>

#include "k3danimate.h"

namespace k3d
{
_AnimateScale::_AnimateScale(_AnimateCtrl* inner)
{
    ctrl = inner;
}

_AnimateScale::~_AnimateScale() = default;

int _AnimateScale::TransPosition(int position)
{
    if (!ctrl)
        return 0;
    return ctrl->TransPosition(int(float(position) / scale));
}

int _AnimateScale::get_Duration() const
{
    if (!ctrl)
        return 0;
    return int(float(ctrl->get_Duration()) * scale);
}

_AnimateClip::_AnimateClip(_AnimateCtrl* inner)
{
    ctrl = inner;
}

_AnimateClip::~_AnimateClip() = default;

int _AnimateClip::TransPosition(int position)
{
    if (!ctrl)
        return 0;
    return ctrl->TransPosition(position + start);
}

_AnimateLoop::_AnimateLoop(_AnimateCtrl* inner)
{
    ctrl = inner;
}

_AnimateLoop::~_AnimateLoop() = default;

void _AnimateLoop::Reset(int64_t now)
{
    Start(now);
    loopLimit = 0;
}

void _AnimateLoop::Start(int64_t now)
{
    startTime = now;
    loopCount = 0;
    pauseUntil = 0;
    position = 0;
    ended = 0;
}

void _AnimateLoop::Pause(int64_t now, int duration)
{
    if (duration <= 0)
    {
        pauseUntil = duration;
        return;
    }
    // A pause still running gives its unspent part back first, so that
    // pauses do not add up beyond the one asked for now.
    if (pauseUntil > now)
        startTime -= pauseUntil - now;
    startTime += duration;
    pauseUntil = now + duration;
}

void _AnimateLoop::Resume(int64_t now)
{
    if (pauseUntil > now)
        startTime -= pauseUntil - now;
    pauseUntil = 0;
}

void _AnimateLoop::SetPosition(int64_t, int value)
{
    position = value;
}

void _AnimateLoop::AppointI(int value)
{
    pauseUntil = -1;
    position = value;
}

void _AnimateLoop::AppointF(float fraction)
{
    pauseUntil = -1;
    const int duration = ctrl ? ctrl->get_Duration() : 0;
    position = int(float(duration) * fraction);
}

void _AnimateLoop::RandomI(int64_t, int base, int range)
{
    if (range < 0)
        range = 0;
    position = base + std::rand() % (range + 1);
}

void _AnimateLoop::RandomF(int64_t, float base, float range)
{
    const int duration = ctrl ? ctrl->get_Duration() : 0;
    if (range < 0.0f)
        range = 0.0f;
    int divisor = int(float(duration) * range) + 1;
    // A negative duration would make the divisor 0 or negative: the
    // position is then the base.
    if (divisor <= 0)
        divisor = 1;
    position = int(float(duration) * base) + std::rand() % divisor;
}

int _AnimateLoop::IsPause(int64_t now) const
{
    return pauseUntil < 0 || pauseUntil > now ? 1 : 0;
}

void _AnimateLoop::AniLoop(int64_t now)
{
    // A timed pause is over only once the clock has passed its end.
    if (pauseUntil > 0 && pauseUntil < now)
        pauseUntil = 0;
    if (pauseUntil != 0)
        return;
    const int duration = ctrl ? ctrl->get_Duration() : 0;
    const int elapsed = int(uint32_t(uint64_t(now - startTime)));
    position = elapsed;
    if (duration <= 0)
        return;
    if (loopLimit <= 0)
    {
        position = elapsed % duration;
        return;
    }
    if (elapsed < duration)
        return;
    const int loops = elapsed / duration;
    if (loops < loopLimit)
    {
        loopCount = loops;
        position = elapsed % duration;
        return;
    }
    if (loopCount < loopLimit)
        ended = 1;
    loopCount = loopLimit;
    position = duration - 1;
}

int _AnimateLoop::AfterRender(int64_t)
{
    const int was = ended;
    ended = 0;
    return was;
}
} // namespace k3d
