#pragma once
// The 3D sound model: from a listener and a 3D buffer's parameters to the
// gains of the left and right channels.
#include "dsound.h"

namespace dsound_impl
{
struct StereoGain
{
    float left;
    float right;
};

DS3DBUFFER Default3DBuffer();
DS3DLISTENER DefaultListener();

// The gains a mono 3D source gets; see ds3d.cpp for the model.
// muteBeyondMax: the buffer was made with DSBCAPS_MUTE3DATMAXDISTANCE.
StereoGain Spatialize(const DS3DLISTENER& listener, const DS3DBUFFER& source, bool muteBeyondMax);

// Hundredths of a decibel to a linear amplitude; DSBVOLUME_MIN and below
// are silence.
float MillibelToGain(LONG mb);
// The channel gains of a DirectSound pan value: the channel away from the
// pan is attenuated by |pan| hundredths of a decibel.
StereoGain PanToGain(LONG pan);

bool IsValid3DBuffer(const DS3DBUFFER& p);
bool IsValidListener(const DS3DLISTENER& p);

// Applies change to the pending settings and, with DS3D_IMMEDIATE, to those
// in effect as well. Nothing changes unless apply is one of the two and
// every result passes valid. Under the engine's lock.
template <class Params, class F>
HRESULT ChangeDeferrable(DWORD apply, Params& now, Params& pending, bool (*valid)(const Params&), F change)
{
    if (apply != DS3D_IMMEDIATE && apply != DS3D_DEFERRED)
        return DSERR_INVALIDPARAM;
    Params nextPending = pending;
    change(nextPending);
    if (!valid(nextPending))
        return DSERR_INVALIDPARAM;
    if (apply == DS3D_IMMEDIATE)
    {
        Params nextNow = now;
        change(nextNow);
        if (!valid(nextNow))
            return DSERR_INVALIDPARAM;
        now = nextNow;
    }
    pending = nextPending;
    return DS_OK;
}
} // namespace dsound_impl
