#pragma once
// Where a DirectSound device's mix goes, and the controls the tests drive.
//
// Outputs:
// - DSOUND_OUTPUT_NULL: nothing plays by itself; the device's virtual clock
//   advances only through DSoundNullAdvance, which mixes that many frames
//   and hands them back. Deterministic: this is what tests use.
// - DSOUND_OUTPUT_NULL_PACED: the same null output with a thread of its own
//   that advances the virtual clock with the monotonic clock and discards
//   the mix, so that a program without a sound card still sees its sounds
//   play and end on time.
// - DSOUND_OUTPUT_SDL: SDL2 audio on the real sound card.
// - DSOUND_OUTPUT_AUTO: chosen when a device is created, in this order: the
//   environment variable ORVANE_AUDIO ("sdl", "null" for the paced null
//   output, "manual" for the unpaced one); else SDL2 when a display is
//   present (DISPLAY or WAYLAND_DISPLAY) and SDL2 opens an audio device;
//   else the paced null output.
// Where SDL2 audio is chosen (or asked for) and no audio device opens, a
// device falls back to the paced null output by itself, and standard error
// says once "no audio device: sound is off".
#include <cstdint>

#include "dsound.h"

enum DSOUND_OUTPUT
{
    DSOUND_OUTPUT_AUTO = 0,
    DSOUND_OUTPUT_NULL = 1,
    DSOUND_OUTPUT_NULL_PACED = 2,
    DSOUND_OUTPUT_SDL = 3,
};

// The output of devices created from now on; returns the one it replaces.
PLATFORMDSOUND_API DSOUND_OUTPUT DSoundSetOutput(DSOUND_OUTPUT output);
PLATFORMDSOUND_API DSOUND_OUTPUT DSoundGetOutput();
// The output a device actually uses (AUTO resolved).
PLATFORMDSOUND_API DSOUND_OUTPUT DSoundDeviceOutput(IDirectSound8* ds);

// Null output: mixes the next frames of the device (stereo, 16-bit, at the
// primary buffer's frequency) and advances every playing buffer, firing its
// notifications in the order of the positions they mark. out, when given,
// receives frames × 2 samples. DSERR_INVALIDCALL on a device with another
// output.
PLATFORMDSOUND_API HRESULT DSoundNullAdvance(IDirectSound8* ds, DWORD frames, int16_t* out);
// Frames mixed since the device was created.
PLATFORMDSOUND_API uint64_t DSoundMixedFrames(IDirectSound8* ds);
// How many times the buffer's SetAllParameters was taken, immediate and
// deferred alike; 0 for a null buffer or one of another device.
PLATFORMDSOUND_API uint64_t DSound3DAllParameterSets(IDirectSound3DBuffer* buffer);

// Fault injection. Losing a buffer stops it and marks it lost: Play and
// Lock answer DSERR_BUFFERLOST until Restore, which gives back a silent
// buffer. While the device is taken (DSoundSetDeviceTaken TRUE), as when
// another program holds the sound card, every buffer of the device is lost
// and Restore answers DSERR_BUFFERLOST too.
PLATFORMDSOUND_API HRESULT DSoundLoseBuffer(IDirectSoundBuffer* buffer);
PLATFORMDSOUND_API HRESULT DSoundSetDeviceTaken(IDirectSound8* ds, BOOL taken);

// What the null output reports, for devices created afterwards: the number
// of drivers the enumeration lists after the primary driver (default 1; 0
// lists none, not even the primary one, and makes DirectSoundCreate8 fail
// with DSERR_NODRIVER) and the capabilities GetCaps answers (null restores
// the defaults).
PLATFORMDSOUND_API void DSoundNullSetDriverCount(int count);
PLATFORMDSOUND_API void DSoundNullSetCaps(const DSCAPS* caps);
