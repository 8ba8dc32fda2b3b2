// The primary buffer and the listener.
#include "dsprimary.h"

#include "ds3d.h"
#include "dsbuffer.h"
#include "dsbuffercommon.h"

namespace dsound_impl
{
// DSBCAPS_PRIMARYBUFFER is added whatever the caller passed, so GetCaps reports it even if the
// request left it out. The constructor does not enter the buffer in m_engine->primary, though the
// destructor does take it out.
PrimaryBuffer::PrimaryBuffer(const std::shared_ptr<Engine>& engine, DWORD flags)
    : m_engine(engine), m_flags(flags | DSBCAPS_PRIMARYBUFFER)
{
}

// Reached through Release at the last reference. The engine's raw pointer to this buffer is
// cleared under the engine's mutex, so code that reads primary under that lock does not meet a
// deleted object.
PrimaryBuffer::~PrimaryBuffer()
{
    // The guard is a local of the body and m_engine a member, so the mutex is unlocked before this
    // buffer's share in the engine is given up.
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    // If the engine already points to another primary buffer, that pointer has to stay.
    if (m_engine->primary == this)
        m_engine->primary = nullptr;
    m_engine->primaryPlaying = false;
}

// The listener is offered only when the buffer was created with DSBCAPS_CTRL3D. Without that flag,
// or for an unknown id, found stays null and AnswerQuery is left to turn it into the reply.
HRESULT PrimaryBuffer::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    void* found = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer)
        found = static_cast<IDirectSoundBuffer*>(this);
    else if (riid == IID_IDirectSound3DListener && (m_flags & DSBCAPS_CTRL3D))
        found = static_cast<IDirectSound3DListener8*>(&m_listener);
    return AnswerQuery(this, found, ppv);
}

ULONG PrimaryBuffer::AddRef()
{
    return m_refs.Add();
}

ULONG PrimaryBuffer::Release()
{
    // The count is kept in a local because m_refs is gone once the object has deleted itself.
    ULONG n = m_refs.Drop();
    if (n == 0)
        delete this;
    return n;
}

HRESULT PrimaryBuffer::GetCaps(LPDSBCAPS caps)
{
    // The caller has to fill in dwSize before the call; any other size is refused before a field
    // is written.
    if (!caps || caps->dwSize != sizeof(DSBCAPS))
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    caps->dwFlags = m_flags;
    // The mix is handed on in blocks; the buffer is said to hold 100 ms.
    const WAVEFORMATEX& f = m_engine->primaryFormat;
    // Dividing and multiplying by the block align rounds down to whole frames. At 11025 Hz, 16-bit
    // stereo, 44100 / 10 is 4410 bytes, which becomes 1102 frames or 4408 bytes.
    caps->dwBufferBytes = f.nAvgBytesPerSec / 10 / f.nBlockAlign * f.nBlockAlign;
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return DS_OK;
}

// There is no real play cursor, so one is derived from the count of mixed frames, wrapped at the
// 100 ms length that GetCaps reports. Play and write get the same value, and either pointer may be
// null but not both.
HRESULT PrimaryBuffer::GetCurrentPosition(DWORD* play, DWORD* write)
{
    if (!play && !write)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    const WAVEFORMATEX& f = m_engine->primaryFormat;
    uint64_t frames = f.nSamplesPerSec / 10;
    // The wrap is done in frames and only then turned into bytes, so the position falls on a frame
    // boundary. With 4-byte frames at 44100 Hz, 5000 mixed frames give 5000 % 4410 = 590 frames,
    // or byte 2360.
    DWORD pos = DWORD(m_engine->mixedFrames % frames) * f.nBlockAlign;
    if (play)
        *play = pos;
    if (write)
        *write = pos;
    return DS_OK;
}

HRESULT PrimaryBuffer::GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, DWORD* sizeWritten)
{
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    return CopyFormatOut(m_engine->primaryFormat, format, sizeAllocated, sizeWritten);
}

HRESULT PrimaryBuffer::GetVolume(LONG* volume)
{
    // Volume and pan share the GetControl and SetControl helpers. They are handed the buffer's
    // creation flags, the mutex and the engine field, so no lock is taken here; std::mutex must
    // not be locked twice by one thread.
    return GetControl(kVolumeControl, m_flags, m_engine->mutex, m_engine->masterVolume, volume);
}

HRESULT PrimaryBuffer::SetVolume(LONG volume)
{
    return SetControl(kVolumeControl, m_flags, m_engine->mutex, m_engine->masterVolume, volume);
}

HRESULT PrimaryBuffer::GetPan(LONG* pan)
{
    return GetControl(kPanControl, m_flags, m_engine->mutex, m_engine->masterPan, pan);
}

HRESULT PrimaryBuffer::SetPan(LONG pan)
{
    return SetControl(kPanControl, m_flags, m_engine->mutex, m_engine->masterPan, pan);
}

HRESULT PrimaryBuffer::GetFrequency(DWORD*)
{
    // The primary buffer's rate is part of its format and changes through SetFormat.
    return DSERR_CONTROLUNAVAIL;
}

HRESULT PrimaryBuffer::SetFrequency(DWORD)
{
    return DSERR_CONTROLUNAVAIL;
}

// A lost device outranks everything else. Next comes an explicit Play, which is reported as
// looping because Play accepts nothing else. Failing both, the primary counts as playing, without
// the looping bit, while at least one secondary buffer plays.
HRESULT PrimaryBuffer::GetStatus(DWORD* status)
{
    if (!status)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    DWORD s = 0;
    if (m_engine->taken)
        s = DSBSTATUS_BUFFERLOST;
    else if (m_engine->primaryPlaying)
        s = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
    else
    {
        // One playing buffer settles the answer, so the search stops there. The engine's mutex is
        // already held, as IsPlayingLocked expects.
        for (SecondaryBuffer* b : m_engine->buffers)
            if (b->IsPlayingLocked())
            {
                s = DSBSTATUS_PLAYING;
                break;
            }
    }
    *status = s;
    return DS_OK;
}

HRESULT PrimaryBuffer::Initialize(IDirectSound8*, LPCDSBUFFERDESC)
{
    return DSERR_ALREADYINITIALIZED;
}

HRESULT PrimaryBuffer::Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD)
{
    // The cooperative level decides only which error comes back; no path hands out a pointer, and
    // the output arguments stay untouched.
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    // Writing the primary buffer directly is not offered.
    return m_engine->cooperativeLevel == DSSCL_WRITEPRIMARY ? DSERR_UNSUPPORTED : DSERR_PRIOLEVELNEEDED;
}

HRESULT PrimaryBuffer::Unlock(void*, DWORD, void*, DWORD)
{
    // Lock never succeeds, so there is never anything to unlock.
    return DSERR_INVALIDCALL;
}

HRESULT PrimaryBuffer::Play(DWORD reserved, DWORD, DWORD flags)
{
    // Looping is compulsory for the primary buffer, so a call without DSBPLAY_LOOPING is an error,
    // not a one-shot play. The priority argument is ignored.
    if (reserved != 0 || !(flags & DSBPLAY_LOOPING))
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    if (m_engine->taken)
        return DSERR_BUFFERLOST;
    m_engine->primaryPlaying = true;
    return DS_OK;
}

HRESULT PrimaryBuffer::Stop()
{
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    m_engine->primaryPlaying = false;
    return DS_OK;
}

HRESULT PrimaryBuffer::SetCurrentPosition(DWORD)
{
    return DSERR_INVALIDCALL;
}

// The checks go from format tag to channels and bits, then rate, then layout, and nothing is
// stored until all have passed. An unsupported kind of format gives DSERR_BADFORMAT, while a bad
// rate or layout gives DSERR_INVALIDPARAM.
HRESULT PrimaryBuffer::SetFormat(LPCWAVEFORMATEX format)
{
    if (!format)
        return DSERR_INVALIDPARAM;
    const DSCAPS& caps = m_engine->caps;
    if (format->wFormatTag != WAVE_FORMAT_PCM)
        return DSERR_BADFORMAT;
    const bool channelsOk = (format->nChannels == 1 && (caps.dwFlags & DSCAPS_PRIMARYMONO)) ||
                            (format->nChannels == 2 && (caps.dwFlags & DSCAPS_PRIMARYSTEREO));
    const bool bitsOk = (format->wBitsPerSample == 8 && (caps.dwFlags & DSCAPS_PRIMARY8BIT)) ||
                        (format->wBitsPerSample == 16 && (caps.dwFlags & DSCAPS_PRIMARY16BIT));
    if (!channelsOk || !bitsOk)
        return DSERR_BADFORMAT;
    // The rate has to satisfy both the device's limits and the general DSBFREQUENCY ones, so the
    // narrower bound wins at each end.
    if (format->nSamplesPerSec < caps.dwMinSecondarySampleRate ||
        format->nSamplesPerSec > caps.dwMaxSecondarySampleRate || format->nSamplesPerSec < DSBFREQUENCY_MIN ||
        format->nSamplesPerSec > DSBFREQUENCY_MAX)
        return DSERR_INVALIDPARAM;
    // GetCaps divides by the stored block align and GetCurrentPosition multiplies by it, so an
    // inconsistent layout must not reach primaryFormat.
    if (!HasConsistentPcmLayout(*format))
        return DSERR_INVALIDPARAM;
    {
        std::lock_guard<std::mutex> guard(m_engine->mutex);
        m_engine->primaryFormat = *format;
        // Plain PCM has no extra bytes after the structure, so whatever the caller left in cbSize
        // is dropped.
        m_engine->primaryFormat.cbSize = 0;
    }
    // Called after the inner scope has released the mutex. It is not recursive, so ChangeRate
    // could not lock it if it were still held here.
    return m_engine->ChangeRate(format->nSamplesPerSec) ? DS_OK : DSERR_GENERIC;
}

HRESULT PrimaryBuffer::Restore()
{
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    return m_engine->taken ? DSERR_BUFFERLOST : DS_OK;
}

// ------------------------------------------------------------ listener

template <class F> HRESULT PrimaryBuffer::Listener::Change(DWORD apply, F change)
{
    // All the setters pass through here. ChangeDeferrable gets both the live and the pending
    // listener, the apply flag, the validity test and the caller's edit, so each setter only has
    // to say which fields it alters.
    Engine& e = *m_owner->m_engine;
    std::lock_guard<std::mutex> guard(e.mutex);
    return ChangeDeferrable(apply, e.listener, e.listenerPending, IsValidListener, change);
}

template <class F> HRESULT PrimaryBuffer::Listener::Read(F read)
{
    // Getters see the live listener and not listenerPending, so a change still waiting there does
    // not show.
    Engine& e = *m_owner->m_engine;
    std::lock_guard<std::mutex> guard(e.mutex);
    read(e.listener);
    return DS_OK;
}

HRESULT PrimaryBuffer::Listener::GetAllParameters(DS3DLISTENER* params)
{
    if (!params || params->dwSize != sizeof(DS3DLISTENER))
        return DSERR_INVALIDPARAM;
    return Read([&](const DS3DLISTENER& l) { *params = l; });
}

HRESULT PrimaryBuffer::Listener::GetDistanceFactor(float* factor)
{
    if (!factor)
        return DSERR_INVALIDPARAM;
    return Read([&](const DS3DLISTENER& l) { *factor = l.flDistanceFactor; });
}

HRESULT PrimaryBuffer::Listener::GetDopplerFactor(float* factor)
{
    if (!factor)
        return DSERR_INVALIDPARAM;
    return Read([&](const DS3DLISTENER& l) { *factor = l.flDopplerFactor; });
}

HRESULT PrimaryBuffer::Listener::GetOrientation(D3DVECTOR* front, D3DVECTOR* top)
{
    if (!front || !top)
        return DSERR_INVALIDPARAM;
    return Read(
        [&](const DS3DLISTENER& l)
        {
            *front = l.vOrientFront;
            *top = l.vOrientTop;
        });
}

HRESULT PrimaryBuffer::Listener::GetPosition(D3DVECTOR* position)
{
    if (!position)
        return DSERR_INVALIDPARAM;
    return Read([&](const DS3DLISTENER& l) { *position = l.vPosition; });
}

HRESULT PrimaryBuffer::Listener::GetRolloffFactor(float* factor)
{
    if (!factor)
        return DSERR_INVALIDPARAM;
    return Read([&](const DS3DLISTENER& l) { *factor = l.flRolloffFactor; });
}

HRESULT PrimaryBuffer::Listener::GetVelocity(D3DVECTOR* velocity)
{
    if (!velocity)
        return DSERR_INVALIDPARAM;
    return Read([&](const DS3DLISTENER& l) { *velocity = l.vVelocity; });
}

HRESULT PrimaryBuffer::Listener::SetAllParameters(const DS3DLISTENER* params, DWORD apply)
{
    // The structure is checked as a whole before the lock is taken, so a bad one is refused
    // without touching the engine.
    if (!params || !IsValidListener(*params))
        return DSERR_INVALIDPARAM;
    return Change(apply, [&](DS3DLISTENER& l) { l = *params; });
}

HRESULT PrimaryBuffer::Listener::SetDistanceFactor(float factor, DWORD apply)
{
    return Change(apply, [&](DS3DLISTENER& l) { l.flDistanceFactor = factor; });
}

HRESULT PrimaryBuffer::Listener::SetDopplerFactor(float factor, DWORD apply)
{
    return Change(apply, [&](DS3DLISTENER& l) { l.flDopplerFactor = factor; });
}

HRESULT PrimaryBuffer::Listener::SetOrientation(float xFront, float yFront, float zFront, float xTop,
                                                float yTop, float zTop, DWORD apply)
{
    // Both vectors are set in one change under one lock, so GetOrientation cannot return a new
    // front with an old top.
    return Change(apply,
                  [&](DS3DLISTENER& l)
                  {
                      l.vOrientFront = {xFront, yFront, zFront};
                      l.vOrientTop = {xTop, yTop, zTop};
                  });
}

HRESULT PrimaryBuffer::Listener::SetPosition(float x, float y, float z, DWORD apply)
{
    return Change(apply, [&](DS3DLISTENER& l) { l.vPosition = {x, y, z}; });
}

HRESULT PrimaryBuffer::Listener::SetRolloffFactor(float factor, DWORD apply)
{
    return Change(apply, [&](DS3DLISTENER& l) { l.flRolloffFactor = factor; });
}

HRESULT PrimaryBuffer::Listener::SetVelocity(float x, float y, float z, DWORD apply)
{
    return Change(apply, [&](DS3DLISTENER& l) { l.vVelocity = {x, y, z}; });
}

HRESULT PrimaryBuffer::Listener::CommitDeferredSettings()
{
    Engine& e = *m_owner->m_engine;
    std::lock_guard<std::mutex> guard(e.mutex);
    // The engine does the commit for whatever it holds pending, and the mutex has to be held
    // across the call.
    e.CommitDeferredLocked();
    return DS_OK;
}
} // namespace dsound_impl
