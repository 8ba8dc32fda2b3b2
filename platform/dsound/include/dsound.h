#pragma once
// DirectSound-shaped sound output: the device, primary and secondary
// buffers, position notifications, 3D buffers and the listener, and the
// I3DL2 reverb effect. Names, flags, structure layouts and result codes are
// the ones DirectSound uses; behind them sits our own software mixer (see
// dsoutput.h for the outputs and the test controls).
//
// What differs from the platform, on purpose:
// - Every buffer is mixed in software; a hardware location request is
//   served by the same mixer. The mix is 16-bit stereo at the primary
//   buffer's frequency whatever channels and bits the primary format names.
// - The cooperative level must be set before buffers are made, but no level
//   is needed to set the primary format: no other program competes for the
//   device.
// - A buffer may have one Lock outstanding at a time. Lock hands out a copy
//   of the region that Unlock writes back, so the mixer never reads memory
//   the caller is writing.
// - 3D sound: distance attenuation, cone attenuation and left/right pan from
//   the position (the model is described in ds3d.cpp). Doppler is not
//   modelled; velocities and the Doppler factor are stored only.
#include <cstdint>

#include "d3d9mathtypes.h"
#include "dscom.h"
#include "dsevent.h"

// ---------------------------------------------------------------- formats

#define WAVE_FORMAT_PCM 1

// 18 bytes as in wave files; cbSize extra bytes may follow. Packed to 2 so
// that the size stays 18 while the 16-bit fields stay aligned; holders that
// want the 32-bit fields aligned declare their copies alignas(4).
#pragma pack(push, 2)
struct WAVEFORMATEX
{
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18 && alignof(WAVEFORMATEX) == 2);
using LPWAVEFORMATEX = WAVEFORMATEX*;
using LPCWAVEFORMATEX = const WAVEFORMATEX*;

// ---------------------------------------------------------------- results

#define DS_OK S_OK
#define DS_NO_VIRTUALIZATION static_cast<HRESULT>(0x0878000A)
#define DSERR_ALLOCATED static_cast<HRESULT>(0x8878000A)
#define DSERR_CONTROLUNAVAIL static_cast<HRESULT>(0x8878001E)
#define DSERR_INVALIDPARAM E_INVALIDARG
#define DSERR_INVALIDCALL static_cast<HRESULT>(0x88780032)
#define DSERR_GENERIC E_FAIL
#define DSERR_PRIOLEVELNEEDED static_cast<HRESULT>(0x88780046)
#define DSERR_OUTOFMEMORY E_OUTOFMEMORY
#define DSERR_BADFORMAT static_cast<HRESULT>(0x88780064)
#define DSERR_UNSUPPORTED E_NOTIMPL
#define DSERR_NODRIVER static_cast<HRESULT>(0x88780078)
#define DSERR_ALREADYINITIALIZED static_cast<HRESULT>(0x88780082)
#define DSERR_NOAGGREGATION CLASS_E_NOAGGREGATION
#define DSERR_BUFFERLOST static_cast<HRESULT>(0x88780096)
#define DSERR_OTHERAPPHASPRIO static_cast<HRESULT>(0x887800A0)
#define DSERR_UNINITIALIZED static_cast<HRESULT>(0x887800AA)
#define DSERR_NOINTERFACE E_NOINTERFACE
#define DSERR_ACCESSDENIED E_ACCESSDENIED
#define DSERR_BUFFERTOOSMALL static_cast<HRESULT>(0x887800B4)
#define DSERR_DS8_REQUIRED static_cast<HRESULT>(0x887800BE)
#define DSERR_SENDLOOP static_cast<HRESULT>(0x887800C8)
#define DSERR_BADSENDBUFFERGUID static_cast<HRESULT>(0x887800D2)
#define DSERR_FXUNAVAILABLE static_cast<HRESULT>(0x887800DC)
#define DSERR_OBJECTNOTFOUND static_cast<HRESULT>(0x88781161)

// ---------------------------------------------------------------- flags

// Cooperative levels.
#define DSSCL_NORMAL 0x00000001
#define DSSCL_PRIORITY 0x00000002
#define DSSCL_EXCLUSIVE 0x00000003
#define DSSCL_WRITEPRIMARY 0x00000004

// Device capabilities (DSCAPS::dwFlags).
#define DSCAPS_PRIMARYMONO 0x00000001
#define DSCAPS_PRIMARYSTEREO 0x00000002
#define DSCAPS_PRIMARY8BIT 0x00000004
#define DSCAPS_PRIMARY16BIT 0x00000008
#define DSCAPS_CONTINUOUSRATE 0x00000010
#define DSCAPS_EMULDRIVER 0x00000020
#define DSCAPS_CERTIFIED 0x00000040
#define DSCAPS_SECONDARYMONO 0x00000100
#define DSCAPS_SECONDARYSTEREO 0x00000200
#define DSCAPS_SECONDARY8BIT 0x00000400
#define DSCAPS_SECONDARY16BIT 0x00000800

// Buffer capabilities (DSBUFFERDESC::dwFlags, DSBCAPS::dwFlags).
#define DSBCAPS_PRIMARYBUFFER 0x00000001
#define DSBCAPS_STATIC 0x00000002
#define DSBCAPS_LOCHARDWARE 0x00000004
#define DSBCAPS_LOCSOFTWARE 0x00000008
#define DSBCAPS_CTRL3D 0x00000010
#define DSBCAPS_CTRLFREQUENCY 0x00000020
#define DSBCAPS_CTRLPAN 0x00000040
#define DSBCAPS_CTRLVOLUME 0x00000080
#define DSBCAPS_CTRLPOSITIONNOTIFY 0x00000100
#define DSBCAPS_CTRLFX 0x00000200
#define DSBCAPS_STICKYFOCUS 0x00004000
#define DSBCAPS_GLOBALFOCUS 0x00008000
#define DSBCAPS_GETCURRENTPOSITION2 0x00010000
#define DSBCAPS_MUTE3DATMAXDISTANCE 0x00020000
#define DSBCAPS_LOCDEFER 0x00040000
#define DSBCAPS_TRUEPLAYPOSITION 0x00080000

// Play flags. The LOC and TERMINATEBY flags only steer voice management of
// deferred-location buffers, which a software mixer does not need.
#define DSBPLAY_LOOPING 0x00000001
#define DSBPLAY_LOCHARDWARE 0x00000002
#define DSBPLAY_LOCSOFTWARE 0x00000004
#define DSBPLAY_TERMINATEBY_TIME 0x00000008
#define DSBPLAY_TERMINATEBY_DISTANCE 0x00000010
#define DSBPLAY_TERMINATEBY_PRIORITY 0x00000020

// Buffer status bits.
#define DSBSTATUS_PLAYING 0x00000001
#define DSBSTATUS_BUFFERLOST 0x00000002
#define DSBSTATUS_LOOPING 0x00000004
#define DSBSTATUS_LOCHARDWARE 0x00000008
#define DSBSTATUS_LOCSOFTWARE 0x00000010
#define DSBSTATUS_TERMINATED 0x00000020

// Lock flags.
#define DSBLOCK_FROMWRITECURSOR 0x00000001
#define DSBLOCK_ENTIREBUFFER 0x00000002

// Ranges.
#define DSBFREQUENCY_ORIGINAL 0
#define DSBFREQUENCY_MIN 100
#define DSBFREQUENCY_MAX 200000
#define DSBPAN_LEFT -10000
#define DSBPAN_CENTER 0
#define DSBPAN_RIGHT 10000
#define DSBVOLUME_MIN -10000
#define DSBVOLUME_MAX 0
#define DSBSIZE_MIN 4
#define DSBSIZE_MAX 0x0FFFFFFF
// Buffers with effects hold at least this many milliseconds.
#define DSBSIZE_FX_MIN 150

// A notification at this offset fires when the buffer stops.
#define DSBPN_OFFSETSTOP 0xFFFFFFFF

// 3D apply modes and processing modes.
#define DS3D_IMMEDIATE 0x00000000
#define DS3D_DEFERRED 0x00000001
#define DS3DMODE_NORMAL 0x00000000
#define DS3DMODE_HEADRELATIVE 0x00000001
#define DS3DMODE_DISABLE 0x00000002

// 3D defaults and limits.
#define DS3D_MINDISTANCEFACTOR 1.17549435e-38f
#define DS3D_MAXDISTANCEFACTOR 3.40282347e+38f
#define DS3D_DEFAULTDISTANCEFACTOR 1.0f
#define DS3D_MINROLLOFFFACTOR 0.0f
#define DS3D_MAXROLLOFFFACTOR 10.0f
#define DS3D_DEFAULTROLLOFFFACTOR 1.0f
#define DS3D_MINDOPPLERFACTOR 0.0f
#define DS3D_MAXDOPPLERFACTOR 10.0f
#define DS3D_DEFAULTDOPPLERFACTOR 1.0f
#define DS3D_DEFAULTMINDISTANCE 1.0f
#define DS3D_DEFAULTMAXDISTANCE 1000000000.0f
#define DS3D_MINCONEANGLE 0
#define DS3D_MAXCONEANGLE 360
#define DS3D_DEFAULTCONEANGLE 360
#define DS3D_DEFAULTCONEOUTSIDEVOLUME DSBVOLUME_MAX

// Effect set-up results (SetFX's result codes).
#define DSFXR_PRESENT 0
#define DSFXR_LOCHARDWARE 1
#define DSFXR_LOCSOFTWARE 2
#define DSFXR_UNALLOCATED 3
#define DSFXR_FAILED 4
#define DSFXR_UNKNOWN 5
#define DSFXR_SENDLOOP 6

// I3DL2 environment presets.
enum
{
    DSFX_I3DL2_ENVIRONMENT_PRESET_DEFAULT,
    DSFX_I3DL2_ENVIRONMENT_PRESET_GENERIC,
    DSFX_I3DL2_ENVIRONMENT_PRESET_PADDEDCELL,
    DSFX_I3DL2_ENVIRONMENT_PRESET_ROOM,
    DSFX_I3DL2_ENVIRONMENT_PRESET_BATHROOM,
    DSFX_I3DL2_ENVIRONMENT_PRESET_LIVINGROOM,
    DSFX_I3DL2_ENVIRONMENT_PRESET_STONEROOM,
    DSFX_I3DL2_ENVIRONMENT_PRESET_AUDITORIUM,
    DSFX_I3DL2_ENVIRONMENT_PRESET_CONCERTHALL,
    DSFX_I3DL2_ENVIRONMENT_PRESET_CAVE,
    DSFX_I3DL2_ENVIRONMENT_PRESET_ARENA,
    DSFX_I3DL2_ENVIRONMENT_PRESET_HANGAR,
    DSFX_I3DL2_ENVIRONMENT_PRESET_CARPETEDHALLWAY,
    DSFX_I3DL2_ENVIRONMENT_PRESET_HALLWAY,
    DSFX_I3DL2_ENVIRONMENT_PRESET_STONECORRIDOR,
    DSFX_I3DL2_ENVIRONMENT_PRESET_ALLEY,
    DSFX_I3DL2_ENVIRONMENT_PRESET_FOREST,
    DSFX_I3DL2_ENVIRONMENT_PRESET_CITY,
    DSFX_I3DL2_ENVIRONMENT_PRESET_MOUNTAINS,
    DSFX_I3DL2_ENVIRONMENT_PRESET_QUARRY,
    DSFX_I3DL2_ENVIRONMENT_PRESET_PLAIN,
    DSFX_I3DL2_ENVIRONMENT_PRESET_PARKINGLOT,
    DSFX_I3DL2_ENVIRONMENT_PRESET_SEWERPIPE,
    DSFX_I3DL2_ENVIRONMENT_PRESET_UNDERWATER,
    DSFX_I3DL2_ENVIRONMENT_PRESET_SMALLROOM,
    DSFX_I3DL2_ENVIRONMENT_PRESET_MEDIUMROOM,
    DSFX_I3DL2_ENVIRONMENT_PRESET_LARGEROOM,
    DSFX_I3DL2_ENVIRONMENT_PRESET_MEDIUMHALL,
    DSFX_I3DL2_ENVIRONMENT_PRESET_LARGEHALL,
    DSFX_I3DL2_ENVIRONMENT_PRESET_PLATE,
};

// I3DL2 parameter ranges.
#define DSFX_I3DL2REVERB_ROOM_MIN -10000
#define DSFX_I3DL2REVERB_ROOM_MAX 0
#define DSFX_I3DL2REVERB_ROOMHF_MIN -10000
#define DSFX_I3DL2REVERB_ROOMHF_MAX 0
#define DSFX_I3DL2REVERB_ROOMROLLOFFFACTOR_MIN 0.0f
#define DSFX_I3DL2REVERB_ROOMROLLOFFFACTOR_MAX 10.0f
#define DSFX_I3DL2REVERB_DECAYTIME_MIN 0.1f
#define DSFX_I3DL2REVERB_DECAYTIME_MAX 20.0f
#define DSFX_I3DL2REVERB_DECAYHFRATIO_MIN 0.1f
#define DSFX_I3DL2REVERB_DECAYHFRATIO_MAX 2.0f
#define DSFX_I3DL2REVERB_REFLECTIONS_MIN -10000
#define DSFX_I3DL2REVERB_REFLECTIONS_MAX 1000
#define DSFX_I3DL2REVERB_REFLECTIONSDELAY_MIN 0.0f
#define DSFX_I3DL2REVERB_REFLECTIONSDELAY_MAX 0.3f
#define DSFX_I3DL2REVERB_REVERB_MIN -10000
#define DSFX_I3DL2REVERB_REVERB_MAX 2000
#define DSFX_I3DL2REVERB_REVERBDELAY_MIN 0.0f
#define DSFX_I3DL2REVERB_REVERBDELAY_MAX 0.1f
#define DSFX_I3DL2REVERB_DIFFUSION_MIN 0.0f
#define DSFX_I3DL2REVERB_DIFFUSION_MAX 100.0f
#define DSFX_I3DL2REVERB_DENSITY_MIN 0.0f
#define DSFX_I3DL2REVERB_DENSITY_MAX 100.0f
#define DSFX_I3DL2REVERB_HFREFERENCE_MIN 20.0f
#define DSFX_I3DL2REVERB_HFREFERENCE_MAX 20000.0f
#define DSFX_I3DL2REVERB_QUALITY_MIN 0
#define DSFX_I3DL2REVERB_QUALITY_MAX 3
#define DSFX_I3DL2REVERB_QUALITY_DEFAULT 2

// ---------------------------------------------------------------- structures

struct DSCAPS
{
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwMinSecondarySampleRate;
    DWORD dwMaxSecondarySampleRate;
    DWORD dwPrimaryBuffers;
    DWORD dwMaxHwMixingAllBuffers;
    DWORD dwMaxHwMixingStaticBuffers;
    DWORD dwMaxHwMixingStreamingBuffers;
    DWORD dwFreeHwMixingAllBuffers;
    DWORD dwFreeHwMixingStaticBuffers;
    DWORD dwFreeHwMixingStreamingBuffers;
    DWORD dwMaxHw3DAllBuffers;
    DWORD dwMaxHw3DStaticBuffers;
    DWORD dwMaxHw3DStreamingBuffers;
    DWORD dwFreeHw3DAllBuffers;
    DWORD dwFreeHw3DStaticBuffers;
    DWORD dwFreeHw3DStreamingBuffers;
    DWORD dwTotalHwMemBytes;
    DWORD dwFreeHwMemBytes;
    DWORD dwMaxContigFreeHwMemBytes;
    DWORD dwUnlockTransferRateHwBuffers;
    DWORD dwPlayCpuOverheadSwBuffers;
    DWORD dwReserved1;
    DWORD dwReserved2;
};
static_assert(sizeof(DSCAPS) == 96);
using LPDSCAPS = DSCAPS*;

struct DSBCAPS
{
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwUnlockTransferRate;
    DWORD dwPlayCpuOverhead;
};
using LPDSBCAPS = DSBCAPS*;

// The system fills dwSize with 36, the size this record had with 32-bit
// pointers; that and sizeof(DSBUFFERDESC) are both accepted, as is 20 (the
// older record without the 3D algorithm).
struct DSBUFFERDESC
{
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    WAVEFORMATEX* lpwfxFormat;
    GUID guid3DAlgorithm;
};
#define DSBUFFERDESC_SIZE_32BIT 36
#define DSBUFFERDESC1_SIZE_32BIT 20
using LPCDSBUFFERDESC = const DSBUFFERDESC*;

struct DSBPOSITIONNOTIFY
{
    DWORD dwOffset;
    DSEvent* hEventNotify;
};
using LPCDSBPOSITIONNOTIFY = const DSBPOSITIONNOTIFY*;

struct DS3DBUFFER
{
    DWORD dwSize;
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    DWORD dwInsideConeAngle;
    DWORD dwOutsideConeAngle;
    D3DVECTOR vConeOrientation;
    LONG lConeOutsideVolume;
    float flMinDistance;
    float flMaxDistance;
    DWORD dwMode;
};
static_assert(sizeof(DS3DBUFFER) == 64);

struct DS3DLISTENER
{
    DWORD dwSize;
    D3DVECTOR vPosition;
    D3DVECTOR vVelocity;
    D3DVECTOR vOrientFront;
    D3DVECTOR vOrientTop;
    float flDistanceFactor;
    float flRolloffFactor;
    float flDopplerFactor;
};
static_assert(sizeof(DS3DLISTENER) == 64);

// dwSize 32 (the 32-bit record) or sizeof(DSEFFECTDESC).
struct DSEFFECTDESC
{
    DWORD dwSize;
    DWORD dwFlags;
    GUID guidDSFXClass;
    uintptr_t dwReserved1;
    uintptr_t dwReserved2;
};
#define DSEFFECTDESC_SIZE_32BIT 32

struct DSFXI3DL2Reverb
{
    LONG lRoom;
    LONG lRoomHF;
    float flRoomRolloffFactor;
    float flDecayTime;
    float flDecayHFRatio;
    LONG lReflections;
    float flReflectionsDelay;
    LONG lReverb;
    float flReverbDelay;
    float flDiffusion;
    float flDensity;
    float flHFReference;
};
static_assert(sizeof(DSFXI3DL2Reverb) == 48);

// ---------------------------------------------------------------- identifiers

PLATFORMDSOUND_API extern const IID IID_IDirectSound;
PLATFORMDSOUND_API extern const IID IID_IDirectSound8;
PLATFORMDSOUND_API extern const IID IID_IDirectSoundBuffer;
PLATFORMDSOUND_API extern const IID IID_IDirectSoundBuffer8;
PLATFORMDSOUND_API extern const IID IID_IDirectSound3DBuffer;
PLATFORMDSOUND_API extern const IID IID_IDirectSound3DBuffer8;
PLATFORMDSOUND_API extern const IID IID_IDirectSound3DListener;
PLATFORMDSOUND_API extern const IID IID_IDirectSound3DListener8;
PLATFORMDSOUND_API extern const IID IID_IDirectSoundNotify;
PLATFORMDSOUND_API extern const IID IID_IDirectSoundNotify8;
PLATFORMDSOUND_API extern const IID IID_IDirectSoundFXI3DL2Reverb;
PLATFORMDSOUND_API extern const IID IID_IDirectSoundFXI3DL2Reverb8;

PLATFORMDSOUND_API extern const GUID GUID_DSFX_STANDARD_I3DL2REVERB;
PLATFORMDSOUND_API extern const GUID GUID_All_Objects;

PLATFORMDSOUND_API extern const GUID DS3DALG_DEFAULT; // GUID_NULL
PLATFORMDSOUND_API extern const GUID DS3DALG_NO_VIRTUALIZATION;
PLATFORMDSOUND_API extern const GUID DS3DALG_HRTF_FULL;
PLATFORMDSOUND_API extern const GUID DS3DALG_HRTF_LIGHT;

PLATFORMDSOUND_API extern const GUID DSDEVID_DefaultPlayback;
PLATFORMDSOUND_API extern const GUID DSDEVID_DefaultVoicePlayback;

// ---------------------------------------------------------------- interfaces

struct IDirectSoundBuffer;

struct IDirectSound8 : IUnknown
{
    // Primary buffer: dwBufferBytes 0 and no format; one per device (a second
    // request hands out the same object). Secondary buffer: a PCM format of
    // 1 or 2 channels and 8 or 16 bits, a size of DSBSIZE_MIN..DSBSIZE_MAX.
    virtual HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** buffer, LPUNKNOWN outer) = 0;
    virtual HRESULT GetCaps(LPDSCAPS caps) = 0;
    virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) = 0;
    virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD level) = 0;
    virtual HRESULT Compact() = 0;
    virtual HRESULT GetSpeakerConfig(DWORD* config) = 0;
    virtual HRESULT SetSpeakerConfig(DWORD config) = 0;
    virtual HRESULT Initialize(LPCGUID device) = 0;
    virtual HRESULT VerifyCertification(DWORD* certified) = 0;

protected:
    ~IDirectSound8() = default;
};
using IDirectSound = IDirectSound8;
using LPDIRECTSOUND8 = IDirectSound8*;

struct IDirectSoundBuffer : IUnknown
{
    virtual HRESULT GetCaps(LPDSBCAPS caps) = 0;
    // Byte offsets; the write cursor runs ahead of the play cursor by the
    // mixer's latency while the buffer plays.
    virtual HRESULT GetCurrentPosition(DWORD* play, DWORD* write) = 0;
    virtual HRESULT GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, DWORD* sizeWritten) = 0;
    virtual HRESULT GetVolume(LONG* volume) = 0;
    virtual HRESULT GetPan(LONG* pan) = 0;
    virtual HRESULT GetFrequency(DWORD* frequency) = 0;
    virtual HRESULT GetStatus(DWORD* status) = 0;
    virtual HRESULT Initialize(IDirectSound8* ds, LPCDSBUFFERDESC desc) = 0;
    virtual HRESULT Lock(DWORD offset, DWORD bytes, void** ptr1, DWORD* bytes1, void** ptr2, DWORD* bytes2,
                         DWORD flags) = 0;
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT SetCurrentPosition(DWORD position) = 0;
    virtual HRESULT SetFormat(LPCWAVEFORMATEX format) = 0;
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT SetPan(LONG pan) = 0;
    virtual HRESULT SetFrequency(DWORD frequency) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Unlock(void* ptr1, DWORD bytes1, void* ptr2, DWORD bytes2) = 0;
    virtual HRESULT Restore() = 0;

protected:
    ~IDirectSoundBuffer() = default;
};
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;

struct IDirectSoundBuffer8 : IDirectSoundBuffer
{
    // Only on a stopped, unlocked buffer made with DSBCAPS_CTRLFX; count 0
    // removes every effect. The I3DL2 reverb is the one effect offered.
    virtual HRESULT SetFX(DWORD count, const DSEFFECTDESC* effects, DWORD* resultCodes) = 0;
    virtual HRESULT AcquireResources(DWORD flags, DWORD count, DWORD* resultCodes) = 0;
    virtual HRESULT GetObjectInPath(REFGUID object, DWORD index, REFGUID iid, void** out) = 0;

protected:
    ~IDirectSoundBuffer8() = default;
};
using LPDIRECTSOUNDBUFFER8 = IDirectSoundBuffer8*;

struct IDirectSound3DBuffer8 : IUnknown
{
    virtual HRESULT GetAllParameters(DS3DBUFFER* params) = 0;
    virtual HRESULT GetConeAngles(DWORD* inside, DWORD* outside) = 0;
    virtual HRESULT GetConeOrientation(D3DVECTOR* orientation) = 0;
    virtual HRESULT GetConeOutsideVolume(LONG* volume) = 0;
    virtual HRESULT GetMaxDistance(float* distance) = 0;
    virtual HRESULT GetMinDistance(float* distance) = 0;
    virtual HRESULT GetMode(DWORD* mode) = 0;
    virtual HRESULT GetPosition(D3DVECTOR* position) = 0;
    virtual HRESULT GetVelocity(D3DVECTOR* velocity) = 0;
    virtual HRESULT SetAllParameters(const DS3DBUFFER* params, DWORD apply) = 0;
    virtual HRESULT SetConeAngles(DWORD inside, DWORD outside, DWORD apply) = 0;
    virtual HRESULT SetConeOrientation(float x, float y, float z, DWORD apply) = 0;
    virtual HRESULT SetConeOutsideVolume(LONG volume, DWORD apply) = 0;
    virtual HRESULT SetMaxDistance(float distance, DWORD apply) = 0;
    virtual HRESULT SetMinDistance(float distance, DWORD apply) = 0;
    virtual HRESULT SetMode(DWORD mode, DWORD apply) = 0;
    virtual HRESULT SetPosition(float x, float y, float z, DWORD apply) = 0;
    virtual HRESULT SetVelocity(float x, float y, float z, DWORD apply) = 0;

protected:
    ~IDirectSound3DBuffer8() = default;
};
using IDirectSound3DBuffer = IDirectSound3DBuffer8;
using LPDIRECTSOUND3DBUFFER = IDirectSound3DBuffer8*;

// The listener lives on a primary buffer made with DSBCAPS_CTRL3D. Deferred
// settings of the listener and of every 3D buffer of the device take effect
// together at CommitDeferredSettings; the Get calls answer the settings in
// effect.
struct IDirectSound3DListener8 : IUnknown
{
    virtual HRESULT GetAllParameters(DS3DLISTENER* params) = 0;
    virtual HRESULT GetDistanceFactor(float* factor) = 0;
    virtual HRESULT GetDopplerFactor(float* factor) = 0;
    virtual HRESULT GetOrientation(D3DVECTOR* front, D3DVECTOR* top) = 0;
    virtual HRESULT GetPosition(D3DVECTOR* position) = 0;
    virtual HRESULT GetRolloffFactor(float* factor) = 0;
    virtual HRESULT GetVelocity(D3DVECTOR* velocity) = 0;
    virtual HRESULT SetAllParameters(const DS3DLISTENER* params, DWORD apply) = 0;
    virtual HRESULT SetDistanceFactor(float factor, DWORD apply) = 0;
    virtual HRESULT SetDopplerFactor(float factor, DWORD apply) = 0;
    virtual HRESULT SetOrientation(float xFront, float yFront, float zFront, float xTop, float yTop,
                                   float zTop, DWORD apply) = 0;
    virtual HRESULT SetPosition(float x, float y, float z, DWORD apply) = 0;
    virtual HRESULT SetRolloffFactor(float factor, DWORD apply) = 0;
    virtual HRESULT SetVelocity(float x, float y, float z, DWORD apply) = 0;
    virtual HRESULT CommitDeferredSettings() = 0;

protected:
    ~IDirectSound3DListener8() = default;
};
using IDirectSound3DListener = IDirectSound3DListener8;
using LPDIRECTSOUND3DLISTENER = IDirectSound3DListener8*;

// Offered by buffers made with DSBCAPS_CTRLPOSITIONNOTIFY. An event fires
// when the play cursor reaches its offset (moving onto or past it); an
// offset of DSBPN_OFFSETSTOP fires when the buffer stops. Positions are set
// only while the buffer is stopped; a new call replaces the old positions.
struct IDirectSoundNotify8 : IUnknown
{
    virtual HRESULT SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) = 0;

protected:
    ~IDirectSoundNotify8() = default;
};
using IDirectSoundNotify = IDirectSoundNotify8;
using LPDIRECTSOUNDNOTIFY = IDirectSoundNotify8*;

struct IDirectSoundFXI3DL2Reverb8 : IUnknown
{
    virtual HRESULT SetAllParameters(const DSFXI3DL2Reverb* params) = 0;
    virtual HRESULT GetAllParameters(DSFXI3DL2Reverb* params) = 0;
    virtual HRESULT SetPreset(DWORD preset) = 0;
    virtual HRESULT GetPreset(DWORD* preset) = 0;
    virtual HRESULT SetQuality(LONG quality) = 0;
    virtual HRESULT GetQuality(LONG* quality) = 0;

protected:
    ~IDirectSoundFXI3DL2Reverb8() = default;
};
using IDirectSoundFXI3DL2Reverb = IDirectSoundFXI3DL2Reverb8;

// ---------------------------------------------------------------- functions

// Called once per driver; return TRUE to go on. The first driver is the
// primary (default) one, reported with a null GUID.
using LPDSENUMCALLBACKA = BOOL (*)(GUID* guid, const char* description, const char* module, void* context);

PLATFORMDSOUND_API HRESULT DirectSoundCreate8(LPCGUID device, IDirectSound8** ds, LPUNKNOWN outer);
PLATFORMDSOUND_API HRESULT DirectSoundCreate(LPCGUID device, IDirectSound8** ds, LPUNKNOWN outer);
PLATFORMDSOUND_API HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void* context);
// There is no capture: the enumeration reports no driver.
PLATFORMDSOUND_API HRESULT DirectSoundCaptureEnumerateA(LPDSENUMCALLBACKA callback, void* context);

// The parameters of an I3DL2 preset; false for a number that names none.
PLATFORMDSOUND_API bool DSoundI3DL2Preset(DWORD preset, DSFXI3DL2Reverb* params);
