#pragma once
// What the primary and the secondary buffers answer alike: the format
// copy-out, the volume, pan and frequency controls, and the PCM layout
// both accept.
#include <mutex>
#include <type_traits>

#include "dsound.h"

namespace dsound_impl
{
// A control a buffer has only when made with its DSBCAPS_CTRL flag, and the
// values it takes.
template <class T> struct Control
{
    DWORD flag;
    T low;
    T high;
};
inline constexpr Control<LONG> kVolumeControl{DSBCAPS_CTRLVOLUME, DSBVOLUME_MIN, DSBVOLUME_MAX};
inline constexpr Control<LONG> kPanControl{DSBCAPS_CTRLPAN, DSBPAN_LEFT, DSBPAN_RIGHT};
inline constexpr Control<DWORD> kFrequencyControl{DSBCAPS_CTRLFREQUENCY, DSBFREQUENCY_MIN, DSBFREQUENCY_MAX};

// Reads value, guarded by lock, into *out.
template <class T>
HRESULT GetControl(const Control<T>& control, DWORD flags, std::mutex& lock, const T& value, T* out)
{
    if (!out)
        return DSERR_INVALIDPARAM;
    if (!(flags & control.flag))
        return DSERR_CONTROLUNAVAIL;
    std::lock_guard<std::mutex> guard(lock);
    *out = value;
    return DS_OK;
}

// Stores v in value, guarded by lock, when it is in the control's range.
template <class T>
HRESULT SetControl(const Control<T>& control, DWORD flags, std::mutex& lock, T& value, std::type_identity_t<T> v)
{
    if (!(flags & control.flag))
        return DSERR_CONTROLUNAVAIL;
    if (v < control.low || v > control.high)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(lock);
    value = v;
    return DS_OK;
}

// GetFormat's answer: from with no extra bytes, or with no format given the
// size a caller needs.
inline HRESULT CopyFormatOut(const WAVEFORMATEX& from, LPWAVEFORMATEX format, DWORD sizeAllocated,
                             DWORD* sizeWritten)
{
    if (!format)
    {
        if (!sizeWritten)
            return DSERR_INVALIDPARAM;
        *sizeWritten = sizeof(WAVEFORMATEX);
        return DS_OK;
    }
    if (sizeAllocated < sizeof(WAVEFORMATEX))
        return DSERR_INVALIDPARAM;
    *format = from;
    if (sizeWritten)
        *sizeWritten = sizeof(WAVEFORMATEX);
    return DS_OK;
}

// The block align and byte rate follow from the channels, bits and rate.
inline bool HasConsistentPcmLayout(const WAVEFORMATEX& f)
{
    return f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 &&
           f.nAvgBytesPerSec == uint64_t(f.nBlockAlign) * f.nSamplesPerSec;
}
} // namespace dsound_impl
