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
} // namespace dsound_impl
