// Secondary buffers: creation checks, the ring and its cursors, Lock and
// Unlock, play state, controls, notifications, 3D settings and effects.
#include "dsbuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "ds3d.h"
#include "dsbuffercommon.h"
#include "dsreverb.h"

namespace dsound_impl
{
namespace
{
// Create refuses a description with any bit outside this set, so DSBCAPS_PRIMARYBUFFER, for one,
// is turned down here.
constexpr DWORD kKnownBufferFlags = DSBCAPS_STATIC | DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE |
                                    DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN |
                                    DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLFX |
                                    DSBCAPS_STICKYFOCUS | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2 |
                                    DSBCAPS_MUTE3DATMAXDISTANCE | DSBCAPS_LOCDEFER | DSBCAPS_TRUEPLAYPOSITION;
// Play refuses bits outside this set. Of those inside it, DSBPLAY_LOOPING alone has an effect; the
// location and termination flags are accepted and ignored.
constexpr DWORD kKnownPlayFlags = DSBPLAY_LOOPING | DSBPLAY_LOCHARDWARE | DSBPLAY_LOCSOFTWARE |
                                  DSBPLAY_TERMINATEBY_TIME | DSBPLAY_TERMINATEBY_DISTANCE |
                                  DSBPLAY_TERMINATEBY_PRIORITY;
// More positions than this are refused, as a bound on what a caller can
// make the mixer walk.
constexpr DWORD kMaxNotifications = 100000;

// 8-bit PCM is unsigned with its midpoint at 0x80, while 16-bit PCM is signed around zero. Filling
// an 8-bit ring with zeros would give full negative deflection, not silence.
uint8_t SilenceByte(const WAVEFORMATEX& f)
{
    return f.wBitsPerSample == 8 ? 0x80 : 0x00;
}

// Scales a sample to the range from -1 up to just below 1. For 8 bits, 0 gives -1, 128 gives 0 and
// 255 gives about 0.992.
template <int Bits> float SampleAt(const uint8_t* p)
{
    if constexpr (Bits == 8)
        return (float(*p) - 128.0f) * (1.0f / 128.0f);
    else
    {
        // Copied byte by byte because p is a plain byte pointer, with no promise of int16_t
        // alignment.
        int16_t s;
        std::memcpy(&s, p, 2);
        return float(s) * (1.0f / 32768.0f);
    }
}

bool SameEffectClass(REFGUID object, REFGUID cls)
{
    return object == GUID_All_Objects || object == cls;
}
} // namespace

// ------------------------------------------------------------ creation

HRESULT SecondaryBuffer::Create(const std::shared_ptr<Engine>& engine, const DSBUFFERDESC& desc,
                                bool hasAlgorithm, SecondaryBuffer** out)
{
    *out = nullptr;
    const DWORD flags = desc.dwFlags;
    if (flags & ~kKnownBufferFlags)
        return DSERR_INVALIDPARAM;
    if ((flags & DSBCAPS_LOCHARDWARE) && (flags & DSBCAPS_LOCSOFTWARE))
        return DSERR_INVALIDPARAM;
    // DSBCAPS_LOCDEFER leaves the choice of location until later, so it contradicts either flag
    // that fixes the location now.
    if ((flags & DSBCAPS_LOCDEFER) && (flags & (DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE)))
        return DSERR_INVALIDPARAM;
    const WAVEFORMATEX* f = desc.lpwfxFormat;
    if (!f)
        return DSERR_INVALIDPARAM;
    // These are the four layouts RenderLocked has a RenderFormat instance for. A further format
    // needs an instance there and a case in SilenceByte and SampleAt.
    if (f->wFormatTag != WAVE_FORMAT_PCM || (f->nChannels != 1 && f->nChannels != 2) ||
        (f->wBitsPerSample != 8 && f->wBitsPerSample != 16))
        return DSERR_BADFORMAT;
    if (!HasConsistentPcmLayout(*f))
        return DSERR_INVALIDPARAM;
    if (f->nSamplesPerSec < DSBFREQUENCY_MIN || f->nSamplesPerSec > DSBFREQUENCY_MAX)
        return DSERR_INVALIDPARAM;
    // A buffer holds at least one whole frame, so m_frames is at least 1 and the m_frames - 1 used
    // for the cursors cannot wrap below zero.
    if (desc.dwBufferBytes < DSBSIZE_MIN || desc.dwBufferBytes > DSBSIZE_MAX ||
        desc.dwBufferBytes < f->nBlockAlign)
        return DSERR_INVALIDPARAM;
    // A 3D source has to be mono, and its position takes the place of pan: GainsLocked uses one or
    // the other, not both.
    if ((flags & DSBCAPS_CTRL3D) && (f->nChannels != 1 || (flags & DSBCAPS_CTRLPAN)))
        return DSERR_INVALIDPARAM;
    // The effects minimum is a playing time in milliseconds, compared without division and in 64
    // bits so that the products cannot overflow. At 176400 bytes per second, a minimum of 150 ms
    // would ask for 26460 bytes.
    if ((flags & DSBCAPS_CTRLFX) &&
        uint64_t(desc.dwBufferBytes) * 1000 < uint64_t(f->nAvgBytesPerSec) * DSBSIZE_FX_MIN)
        return DSERR_BUFFERTOOSMALL;

    // Our pan model stands in for the HRTF algorithms, which is what
    // DS_NO_VIRTUALIZATION tells the caller.
    HRESULT result = DS_OK;
    // The algorithm is looked at just for 3D buffers whose caller says the description carries
    // one; otherwise guid3DAlgorithm is not read.
    if ((flags & DSBCAPS_CTRL3D) && hasAlgorithm)
    {
        const GUID& alg = desc.guid3DAlgorithm;
        // DS_NO_VIRTUALIZATION is a success code: the buffer is still made, and the code is
        // returned at the end.
        if (alg == DS3DALG_HRTF_FULL || alg == DS3DALG_HRTF_LIGHT)
            result = DS_NO_VIRTUALIZATION;
        else if (!(alg == GUID_NULL) && !(alg == DS3DALG_NO_VIRTUALIZATION))
            return DSERR_INVALIDPARAM;
    }

    SecondaryBuffer* b = nullptr;
    // Covers the ring's allocation in the constructor as well as the object's own. The engine has
    // not been told of the buffer yet, so there is nothing to undo.
    try
    {
        b = new SecondaryBuffer(engine, desc);
    }
    catch (const std::bad_alloc&)
    {
        return DSERR_OUTOFMEMORY;
    }
    {
        // Adding the buffer and copying the engine's taken state happen under one lock. A buffer
        // made while the engine is taken starts out lost, and Play and Lock refuse it until
        // Restore succeeds.
        std::lock_guard<std::mutex> guard(engine->mutex);
        engine->AddBuffer(b);
        b->m_lost = engine->taken;
    }
    *out = b;
    return result;
}

// m_frames rounds down, so bytes past the last whole frame can be locked and written but are not
// played. With 4-byte frames, 1002 bytes make 250 frames and leave 2 bytes over.
SecondaryBuffer::SecondaryBuffer(const std::shared_ptr<Engine>& engine, const DSBUFFERDESC& desc)
    : m_engine(engine), m_flags(desc.dwFlags), m_size(desc.dwBufferBytes), m_format(*desc.lpwfxFormat),
      m_frames(desc.dwBufferBytes / desc.lpwfxFormat->nBlockAlign),
      m_frequency(desc.lpwfxFormat->nSamplesPerSec), m_3dParams(Default3DBuffer()),
      m_3dPending(Default3DBuffer())
{
    // Just the fixed WAVEFORMATEX part was copied, so the stored format must not claim extra bytes
    // behind it.
    m_format.cbSize = 0;
    m_ring.assign(m_size, SilenceByte(m_format));
}

SecondaryBuffer::~SecondaryBuffer()
{
    // The effects are moved out under the locks and released after both are dropped, so their
    // teardown does not run while the mixer is held up.
    std::vector<ReverbEffect*> effects;
    {
        // fireMutex comes before the engine's mutex, as in Stop, LoseFromOutside and
        // SetNotificationPositions; the opposite order could deadlock. Holding it also waits for a
        // batch of signals being fired under it to finish.
        std::lock_guard<std::mutex> firing(m_engine->fireMutex);
        std::lock_guard<std::mutex> guard(m_engine->mutex);
        m_engine->RemoveBuffer(this);
        effects.swap(m_effects);
    }
    for (ReverbEffect* e : effects)
        e->Release();
}

HRESULT SecondaryBuffer::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // The notify and 3D interfaces are members of this object and are offered just when the buffer
    // was created with the matching control flag. In other cases found stays null.
    void* found = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer || riid == IID_IDirectSoundBuffer8)
        found = static_cast<IDirectSoundBuffer8*>(this);
    else if (riid == IID_IDirectSoundNotify && (m_flags & DSBCAPS_CTRLPOSITIONNOTIFY))
        found = static_cast<IDirectSoundNotify8*>(&m_notify);
    else if (riid == IID_IDirectSound3DBuffer && (m_flags & DSBCAPS_CTRL3D))
        found = static_cast<IDirectSound3DBuffer8*>(&m_3d);
    return AnswerQuery(this, found, ppv);
}

ULONG SecondaryBuffer::AddRef()
{
    return m_refs.Add();
}

ULONG SecondaryBuffer::Release()
{
    // The count is kept in a local because no member may be touched once the object has deleted
    // itself.
    ULONG n = m_refs.Drop();
    if (n == 0)
        delete this;
    return n;
}

// Sets the events in the order they were queued. Stop and LoseFromOutside call it with fireMutex
// held but the engine's mutex released, so a woken thread can call straight back into the buffer's
// locked methods.
void SecondaryBuffer::Fire(std::vector<PendingSignal>& signals)
{
    for (const PendingSignal& s : signals)
        s.event->Set();
}

// ------------------------------------------------------------ description

HRESULT SecondaryBuffer::GetCaps(LPDSBCAPS caps)
{
    if (!caps || caps->dwSize != sizeof(DSBCAPS))
        return DSERR_INVALIDPARAM;
    // Mixing is done in software whatever was asked for. A buffer created with DSBCAPS_LOCHARDWARE
    // therefore reports DSBCAPS_LOCSOFTWARE, while one with DSBCAPS_LOCDEFER reports no location
    // here.
    DWORD flags = m_flags & ~DSBCAPS_LOCHARDWARE;
    if (!(flags & DSBCAPS_LOCDEFER))
        flags |= DSBCAPS_LOCSOFTWARE;
    caps->dwFlags = flags;
    caps->dwBufferBytes = m_size;
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return DS_OK;
}

HRESULT SecondaryBuffer::GetFormat(LPWAVEFORMATEX format, DWORD sizeAllocated, DWORD* sizeWritten)
{
    return CopyFormatOut(m_format, format, sizeAllocated, sizeWritten);
}

HRESULT SecondaryBuffer::Initialize(IDirectSound8*, LPCDSBUFFERDESC)
{
    return DSERR_ALREADYINITIALIZED;
}

HRESULT SecondaryBuffer::SetFormat(LPCWAVEFORMATEX)
{
    return DSERR_INVALIDCALL;
}

// ------------------------------------------------------------ cursors

DWORD SecondaryBuffer::CursorBytesLocked() const
{
    // m_pos is a 32.32 fixed-point frame position: whole frames in the high half, the fraction in
    // the low half. The cursor drops the fraction, so it lies on a frame boundary.
    return DWORD(m_pos >> 32) * m_format.nBlockAlign;
}

DWORD SecondaryBuffer::WriteCursorLocked() const
{
    uint32_t frame = uint32_t(m_pos >> 32);
    // When stopped, the write cursor coincides with the play cursor.
    if (!IsPlayingLocked())
        return frame * m_format.nBlockAlign;
    // The mixer reads about 10 ms ahead of what is heard.
    uint32_t ahead = std::min<uint32_t>(std::max<uint32_t>(1, m_frequency / 100), m_frames - 1);
    // The lead is at least one frame but less than a full lap, so the write cursor cannot catch up
    // with the play cursor from behind. At 44100 Hz it is 441 frames: from frame 22000 of 22050 it
    // wraps to frame 391, or byte 1564 with 4-byte frames. A one-frame ring gets no lead.
    return ((frame + ahead) % m_frames) * m_format.nBlockAlign;
}

HRESULT SecondaryBuffer::GetCurrentPosition(DWORD* play, DWORD* write)
{
    if (!play && !write)
        return DSERR_INVALIDPARAM;
    // One lock covers both reads, so the two cursors belong to the same moment.
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    if (play)
        *play = CursorBytesLocked();
    if (write)
        *write = WriteCursorLocked();
    return DS_OK;
}

// Points m_nextNotify at the first notification strictly after the current frame; m_notifyPoints
// must be sorted by frame. With points at frames 0, 100 and 200 and the position at 100, the
// result is index 2: a point right at the starting position waits for the next lap.
void SecondaryBuffer::SeekNotifyLocked()
{
    uint32_t frame = uint32_t(m_pos >> 32);
    m_nextNotify = size_t(std::upper_bound(m_notifyPoints.begin(), m_notifyPoints.end(), frame,
                                           [](uint32_t f, const NotifyPoint& p) { return f < p.frame; }) -
                          m_notifyPoints.begin());
}

HRESULT SecondaryBuffer::SetCurrentPosition(DWORD position)
{
    if (position >= m_size)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    // Rounds down to a whole frame and clears the fraction. The clamp catches offsets in a partial
    // frame at the end: with 1002 bytes and 4-byte frames, offset 1001 gives 250 and is held to
    // 249.
    m_pos = uint64_t(std::min(position / m_format.nBlockAlign, m_frames - 1)) << 32;
    SeekNotifyLocked();
    return DS_OK;
}

// ------------------------------------------------------------ play state

HRESULT SecondaryBuffer::GetStatus(DWORD* status)
{
    if (!status)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    DWORD s = 0;
    // A lost buffer reports that state alone, without playing or looping.
    if (m_lost)
        s |= DSBSTATUS_BUFFERLOST;
    else if (m_playing)
    {
        s |= DSBSTATUS_PLAYING;
        if (m_looping)
            s |= DSBSTATUS_LOOPING;
        // The location is reported just for buffers that left it open at creation, and just while
        // they play.
        if (m_flags & DSBCAPS_LOCDEFER)
            s |= DSBSTATUS_LOCSOFTWARE;
    }
    *status = s;
    return DS_OK;
}

HRESULT SecondaryBuffer::Play(DWORD reserved, DWORD, DWORD flags)
{
    if (reserved != 0 || (flags & ~kKnownPlayFlags))
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    if (m_lost)
        return DSERR_BUFFERLOST;
    // Play on a buffer already playing does not restart it; it continues from where it is and
    // takes over the new looping choice.
    if (!m_playing)
    {
        m_playing = true;
        SeekNotifyLocked();
    }
    // Set on each successful call, so Play without DSBPLAY_LOOPING on a looping buffer lets it run
    // to the end of the current lap and stop there.
    m_looping = (flags & DSBPLAY_LOOPING) != 0;
    return DS_OK;
}

// order goes up by one per signal, across buffers if the caller passes the same counter, so
// signals for the same frame still have a definite sequence.
void SecondaryBuffer::SignalStopLocked(std::vector<PendingSignal>& signals, uint32_t frame, uint32_t& order)
{
    for (DSEvent* e : m_stopEvents)
        signals.push_back({frame, order++, e});
}

void SecondaryBuffer::StopLocked(std::vector<PendingSignal>& signals, uint32_t frame, uint32_t& order)
{
    // A buffer already stopped queues nothing, so a repeated Stop does not set the stop events
    // again.
    if (!m_playing)
        return;
    m_playing = false;
    SignalStopLocked(signals, frame, order);
}

HRESULT SecondaryBuffer::Stop()
{
    // fireMutex is held until the events are set, though the engine's mutex is dropped before
    // that. SetNotificationPositions and the destructor take it too, so neither can get between
    // collecting these event pointers and using them.
    std::lock_guard<std::mutex> firing(m_engine->fireMutex);
    std::vector<PendingSignal> signals;
    {
        std::lock_guard<std::mutex> guard(m_engine->mutex);
        uint32_t order = 0;
        StopLocked(signals, 0, order);
    }
    Fire(signals);
    return DS_OK;
}

// Stops first, so that a playing buffer signals its stop events, then marks it lost. The position
// and the ring stay as they are until Restore.
void SecondaryBuffer::LoseLocked(std::vector<PendingSignal>& signals, uint32_t& order)
{
    StopLocked(signals, 0, order);
    m_lost = true;
}

void SecondaryBuffer::LoseFromOutside()
{
    std::lock_guard<std::mutex> firing(m_engine->fireMutex);
    std::vector<PendingSignal> signals;
    {
        std::lock_guard<std::mutex> guard(m_engine->mutex);
        uint32_t order = 0;
        LoseLocked(signals, order);
    }
    Fire(signals);
}

HRESULT SecondaryBuffer::Restore()
{
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    // While the engine is taken this fails even for a buffer that is not itself marked lost.
    if (m_engine->taken)
        return DSERR_BUFFERLOST;
    if (m_lost)
    {
        // What the buffer held is gone; the owner refills it.
        std::fill(m_ring.begin(), m_ring.end(), SilenceByte(m_format));
        m_pos = 0;
        SeekNotifyLocked();
        m_lost = false;
    }
    return DS_OK;
}

// ------------------------------------------------------------ Lock / Unlock

HRESULT SecondaryBuffer::Lock(DWORD offset, DWORD bytes, void** ptr1, DWORD* bytes1, void** ptr2,
                              DWORD* bytes2, DWORD flags)
{
    // The caller gets pointers into m_staging, not into the ring, and Unlock copies the data back.
    // The mixer can thus go on reading the ring while the caller writes.
    if (!ptr1 || !bytes1)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    if (m_lost)
        return DSERR_BUFFERLOST;
    if (m_locked)
        return DSERR_INVALIDCALL;
    // Worked out under the same lock as the copy below, so the write cursor cannot move in
    // between. The offset passed in is ignored.
    if (flags & DSBLOCK_FROMWRITECURSOR)
        offset = WriteCursorLocked();
    if (flags & DSBLOCK_ENTIREBUFFER)
        bytes = m_size;
    if (offset >= m_size || bytes == 0 || bytes > m_size)
        return DSERR_INVALIDPARAM;
    // A range that runs past the end is split. With 1000 bytes, offset 900 and length 300, the
    // first part has 100 bytes and the second 200, starting at the ring's first byte.
    DWORD len1 = std::min(bytes, m_size - offset);
    DWORD len2 = bytes - len1;
    // A range that wraps is refused if the caller gave no place for the second part, rather than
    // being cut short.
    if (len2 && (!ptr2 || !bytes2))
        return DSERR_INVALIDPARAM;
    try
    {
        m_staging.resize(bytes);
    }
    catch (const std::bad_alloc&)
    {
        return DSERR_OUTOFMEMORY;
    }
    // The staging area starts with the ring's present contents, so a caller who changes part of
    // the range and unlocks all of it puts the untouched bytes back as they were at Lock.
    std::memcpy(m_staging.data(), m_ring.data() + offset, len1);
    if (len2)
        std::memcpy(m_staging.data() + len1, m_ring.data(), len2);
    // Set after the last step that can fail, so a refused Lock leaves the buffer unlocked.
    m_locked = true;
    m_lockOffset = offset;
    m_lockLen1 = len1;
    m_lockLen2 = len2;
    *ptr1 = m_staging.data();
    *bytes1 = len1;
    if (ptr2)
        *ptr2 = len2 ? m_staging.data() + len1 : nullptr;
    if (bytes2)
        *bytes2 = len2;
    return DS_OK;
}

HRESULT SecondaryBuffer::Unlock(void* ptr1, DWORD bytes1, void* ptr2, DWORD bytes2)
{
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    if (!m_locked)
        return DSERR_INVALIDCALL;
    // The pointers must be those Lock gave out, and the sizes may be smaller than granted but not
    // larger. A refused call leaves the buffer locked, so the caller can try again.
    if (ptr1 != m_staging.data() || bytes1 > m_lockLen1 || bytes2 > m_lockLen2 ||
        (bytes2 && ptr2 != m_staging.data() + m_lockLen1))
        return DSERR_INVALIDPARAM;
    m_locked = false;
    // A buffer lost while locked drops what was written.
    if (m_lost)
        return DS_OK;
    // Copied under the engine's mutex, so rendering under that lock sees the whole write or none
    // of it.
    std::memcpy(m_ring.data() + m_lockOffset, m_staging.data(), bytes1);
    // The second part sits at m_lockLen1 in the staging area even if bytes1 was smaller, and goes
    // to the start of the ring.
    if (bytes2)
        std::memcpy(m_ring.data(), m_staging.data() + m_lockLen1, bytes2);
    return DS_OK;
}

// ------------------------------------------------------------ controls

HRESULT SecondaryBuffer::GetVolume(LONG* volume)
{
    return GetControl(kVolumeControl, m_flags, m_engine->mutex, m_volume, volume);
}

// The value is kept in hundredths of a decibel; GainsLocked turns it into an amplitude when it
// works out the channel gains.
HRESULT SecondaryBuffer::SetVolume(LONG volume)
{
    return SetControl(kVolumeControl, m_flags, m_engine->mutex, m_volume, volume);
}

HRESULT SecondaryBuffer::GetPan(LONG* pan)
{
    return GetControl(kPanControl, m_flags, m_engine->mutex, m_pan, pan);
}

HRESULT SecondaryBuffer::SetPan(LONG pan)
{
    return SetControl(kPanControl, m_flags, m_engine->mutex, m_pan, pan);
}

HRESULT SecondaryBuffer::GetFrequency(DWORD* frequency)
{
    return GetControl(kFrequencyControl, m_flags, m_engine->mutex, m_frequency, frequency);
}

HRESULT SecondaryBuffer::SetFrequency(DWORD frequency)
{
    // Replaced with the creation rate before it is stored, because RenderLocked derives its step
    // straight from m_frequency.
    if (frequency == DSBFREQUENCY_ORIGINAL)
        frequency = m_format.nSamplesPerSec;
    return SetControl(kFrequencyControl, m_flags, m_engine->mutex, m_frequency, frequency);
}

// ------------------------------------------------------------ notifications

HRESULT SecondaryBuffer::Notify::SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions)
{
    SecondaryBuffer& b = *m_owner;
    if ((count && !positions) || count > kMaxNotifications)
        return DSERR_INVALIDPARAM;
    // Both lists are built and checked before a lock is taken or the buffer touched, so a bad
    // entry or failed allocation leaves the old notifications in place. A count of zero ends with
    // both lists empty, which clears them.
    std::vector<NotifyPoint> points;
    std::vector<DSEvent*> stops;
    try
    {
        for (DWORD i = 0; i < count; ++i)
        {
            const DSBPOSITIONNOTIFY& p = positions[i];
            if (!p.hEventNotify)
                return DSERR_INVALIDPARAM;
            if (p.dwOffset == DSBPN_OFFSETSTOP)
            {
                stops.push_back(p.hEventNotify);
                continue;
            }
            if (p.dwOffset >= b.m_size)
                return DSERR_INVALIDPARAM;
            const uint32_t block = b.m_format.nBlockAlign;
            // The frame is rounded up, so a point inside a frame fires once that frame has been
            // passed: with 4-byte frames, offset 6 gives frame 2. An offset inside the last frame
            // rounds up to m_frames or beyond and fires when the lap ends.
            points.push_back({p.dwOffset, (p.dwOffset + block - 1) / block, p.hEventNotify});
        }
    }
    catch (const std::bad_alloc&)
    {
        return DSERR_OUTOFMEMORY;
    }
    // SeekNotifyLocked and RenderFormat rely on this order. The sort is stable, so points on the
    // same frame fire in the order the caller listed them.
    std::stable_sort(points.begin(), points.end(),
                     [](const NotifyPoint& x, const NotifyPoint& y) { return x.frame < y.frame; });

    std::lock_guard<std::mutex> firing(b.m_engine->fireMutex);
    std::lock_guard<std::mutex> guard(b.m_engine->mutex);
    if (b.m_playing)
        return DSERR_INVALIDCALL;
    // The old lists end up in the locals, which were declared before the guards and so are freed
    // after both locks are released.
    b.m_notifyPoints.swap(points);
    b.m_stopEvents.swap(stops);
    // m_nextNotify still indexes the old list and must be worked out again for the new one.
    b.SeekNotifyLocked();
    return DS_OK;
}

// ------------------------------------------------------------ 3D

template <class F> HRESULT SecondaryBuffer::Buffer3D::Change(DWORD apply, F change)
{
    // The common path of the setters. The change is handed over as a function because it may be
    // applied twice, to the pending settings and to those in effect. An immediate SetVelocity
    // after a deferred SetPosition thus takes effect alone, and the position goes on waiting.
    SecondaryBuffer& b = *m_owner;
    std::lock_guard<std::mutex> guard(b.m_engine->mutex);
    return ChangeDeferrable(apply, b.m_3dParams, b.m_3dPending, IsValid3DBuffer, change);
}

// Getters see the settings in effect; a deferred change does not show until CommitDeferredLocked
// has run.
template <class F> HRESULT SecondaryBuffer::Buffer3D::Read(F read)
{
    std::lock_guard<std::mutex> guard(m_owner->m_engine->mutex);
    read(m_owner->m_3dParams);
    return DS_OK;
}

HRESULT SecondaryBuffer::Buffer3D::GetAllParameters(DS3DBUFFER* params)
{
    if (!params || params->dwSize != sizeof(DS3DBUFFER))
        return DSERR_INVALIDPARAM;
    return Read([&](const DS3DBUFFER& p) { *params = p; });
}

HRESULT SecondaryBuffer::Buffer3D::GetConeAngles(DWORD* inside, DWORD* outside)
{
    if (!inside && !outside)
        return DSERR_INVALIDPARAM;
    return Read(
        [&](const DS3DBUFFER& p)
        {
            if (inside)
                *inside = p.dwInsideConeAngle;
            if (outside)
                *outside = p.dwOutsideConeAngle;
        });
}

HRESULT SecondaryBuffer::Buffer3D::GetConeOrientation(D3DVECTOR* orientation)
{
    if (!orientation)
        return DSERR_INVALIDPARAM;
    return Read([&](const DS3DBUFFER& p) { *orientation = p.vConeOrientation; });
}

HRESULT SecondaryBuffer::Buffer3D::GetConeOutsideVolume(LONG* volume)
{
    if (!volume)
        return DSERR_INVALIDPARAM;
    return Read([&](const DS3DBUFFER& p) { *volume = p.lConeOutsideVolume; });
}

HRESULT SecondaryBuffer::Buffer3D::GetMaxDistance(float* distance)
{
    if (!distance)
        return DSERR_INVALIDPARAM;
    return Read([&](const DS3DBUFFER& p) { *distance = p.flMaxDistance; });
}

HRESULT SecondaryBuffer::Buffer3D::GetMinDistance(float* distance)
{
    if (!distance)
        return DSERR_INVALIDPARAM;
    return Read([&](const DS3DBUFFER& p) { *distance = p.flMinDistance; });
}

HRESULT SecondaryBuffer::Buffer3D::GetMode(DWORD* mode)
{
    if (!mode)
        return DSERR_INVALIDPARAM;
    return Read([&](const DS3DBUFFER& p) { *mode = p.dwMode; });
}

HRESULT SecondaryBuffer::Buffer3D::GetPosition(D3DVECTOR* position)
{
    if (!position)
        return DSERR_INVALIDPARAM;
    return Read([&](const DS3DBUFFER& p) { *position = p.vPosition; });
}

HRESULT SecondaryBuffer::Buffer3D::GetVelocity(D3DVECTOR* velocity)
{
    if (!velocity)
        return DSERR_INVALIDPARAM;
    return Read([&](const DS3DBUFFER& p) { *velocity = p.vVelocity; });
}

HRESULT SecondaryBuffer::Buffer3D::SetAllParameters(const DS3DBUFFER* params, DWORD apply)
{
    if (!params || !IsValid3DBuffer(*params))
        return DSERR_INVALIDPARAM;
    const HRESULT hr = Change(apply, [&](DS3DBUFFER& p) { p = *params; });
    if (SUCCEEDED(hr))
    {
        // Change has already released the mutex, and std::mutex cannot be locked twice by one
        // thread, so the counter takes its own lock. Deferred sets count as well as immediate
        // ones.
        std::lock_guard<std::mutex> guard(m_owner->m_engine->mutex);
        ++m_owner->m_3dAllSets;
    }
    return hr;
}

uint64_t SecondaryBuffer::Buffer3D::AllParameterSets() const
{
    std::lock_guard<std::mutex> guard(m_owner->m_engine->mutex);
    return m_owner->m_3dAllSets;
}

HRESULT SecondaryBuffer::Buffer3D::SetConeAngles(DWORD inside, DWORD outside, DWORD apply)
{
    // Both angles change in one step, so validation sees the new pair and not one new angle beside
    // an old one.
    return Change(apply,
                  [&](DS3DBUFFER& p)
                  {
                      p.dwInsideConeAngle = inside;
                      p.dwOutsideConeAngle = outside;
                  });
}

HRESULT SecondaryBuffer::Buffer3D::SetConeOrientation(float x, float y, float z, DWORD apply)
{
    return Change(apply, [&](DS3DBUFFER& p) { p.vConeOrientation = {x, y, z}; });
}

HRESULT SecondaryBuffer::Buffer3D::SetConeOutsideVolume(LONG volume, DWORD apply)
{
    return Change(apply, [&](DS3DBUFFER& p) { p.lConeOutsideVolume = volume; });
}

HRESULT SecondaryBuffer::Buffer3D::SetMaxDistance(float distance, DWORD apply)
{
    // The whole parameter block is validated after the change, so whether a distance is accepted
    // can depend on the other settings, pending ones included.
    return Change(apply, [&](DS3DBUFFER& p) { p.flMaxDistance = distance; });
}

HRESULT SecondaryBuffer::Buffer3D::SetMinDistance(float distance, DWORD apply)
{
    return Change(apply, [&](DS3DBUFFER& p) { p.flMinDistance = distance; });
}

HRESULT SecondaryBuffer::Buffer3D::SetMode(DWORD mode, DWORD apply)
{
    return Change(apply, [&](DS3DBUFFER& p) { p.dwMode = mode; });
}

HRESULT SecondaryBuffer::Buffer3D::SetPosition(float x, float y, float z, DWORD apply)
{
    return Change(apply, [&](DS3DBUFFER& p) { p.vPosition = {x, y, z}; });
}

HRESULT SecondaryBuffer::Buffer3D::SetVelocity(float x, float y, float z, DWORD apply)
{
    return Change(apply, [&](DS3DBUFFER& p) { p.vVelocity = {x, y, z}; });
}

// Puts the pending settings into effect as a whole. Immediate changes were written to both copies,
// so this does not undo them. The caller holds the engine's mutex.
void SecondaryBuffer::CommitDeferredLocked()
{
    m_3dParams = m_3dPending;
}

// ------------------------------------------------------------ effects

HRESULT SecondaryBuffer::SetFX(DWORD count, const DSEFFECTDESC* effects, DWORD* resultCodes)
{
    if (!(m_flags & DSBCAPS_CTRLFX))
        return DSERR_CONTROLUNAVAIL;
    if (count && !effects)
        return DSERR_INVALIDPARAM;
    bool allKnown = true;
    for (DWORD i = 0; i < count; ++i)
    {
        const DSEFFECTDESC& d = effects[i];
        if (d.dwSize != DSEFFECTDESC_SIZE_32BIT && d.dwSize != sizeof(DSEFFECTDESC))
            return DSERR_INVALIDPARAM;
        bool known = d.guidDSFXClass == GUID_DSFX_STANDARD_I3DL2REVERB;
        // The loop goes on past an unknown effect so that the remaining entries get their result
        // codes too; a wrong dwSize ends it at once.
        allKnown = allKnown && known;
        if (resultCodes)
            resultCodes[i] = known ? DSFXR_UNALLOCATED : DSFXR_UNKNOWN;
    }
    if (!allKnown)
        return DSERR_FXUNAVAILABLE;

    std::vector<ReverbEffect*> made;
    try
    {
        // Reserving first means push_back cannot throw, so an effect just allocated cannot be lost
        // before it is in the list.
        made.reserve(count);
        for (DWORD i = 0; i < count; ++i)
            made.push_back(new ReverbEffect(m_engine));
    }
    catch (const std::bad_alloc&)
    {
        for (ReverbEffect* e : made)
            e->Release();
        return DSERR_OUTOFMEMORY;
    }
    bool refused;
    {
        std::lock_guard<std::mutex> guard(m_engine->mutex);
        // Effects change only on a stopped, unlocked buffer.
        refused = m_playing || m_locked;
        // The chain is replaced in a single swap under the lock, so the mixer sees the old one or
        // the new one whole. A count of zero swaps in an empty list and removes the effects.
        if (!refused)
            m_effects.swap(made);
    }
    // made now holds the effects replaced, or the new ones when refused.
    for (ReverbEffect* e : made)
        e->Release();
    if (refused)
        return DSERR_INVALIDCALL;
    if (resultCodes)
        for (DWORD i = 0; i < count; ++i)
            resultCodes[i] = DSFXR_LOCSOFTWARE;
    return DS_OK;
}

// There is nothing to allocate: effects run in software, so each entry is reported as placed
// there. It applies to buffers that deferred their location at creation.
HRESULT SecondaryBuffer::AcquireResources(DWORD, DWORD count, DWORD* resultCodes)
{
    if (!(m_flags & DSBCAPS_LOCDEFER))
        return DSERR_INVALIDCALL;
    if (resultCodes)
        for (DWORD i = 0; i < count; ++i)
            resultCodes[i] = DSFXR_LOCSOFTWARE;
    return DS_OK;
}

HRESULT SecondaryBuffer::GetObjectInPath(REFGUID object, DWORD index, REFGUID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Held through QueryInterface so that SetFX cannot swap the effect out and release it in the
    // meantime.
    std::lock_guard<std::mutex> guard(m_engine->mutex);
    DWORD k = 0;
    for (ReverbEffect* e : m_effects)
    {
        if (!SameEffectClass(object, GUID_DSFX_STANDARD_I3DL2REVERB))
            continue;
        // index counts the effects that match the class asked for, starting from zero.
        if (k++ == index)
            return e->QueryInterface(iid, out);
    }
    return DSERR_OBJECTNOTFOUND;
}

// ------------------------------------------------------------ mixing

void SecondaryBuffer::GainsLocked(const Engine& engine, float& left, float& right) const
{
    // Volume and position or pan multiply. A volume of -2000 is a factor of 0.1; with a pan of
    // 2000 to the right, the left channel gets 0.01 and the right 0.1.
    float v = MillibelToGain(m_volume);
    StereoGain g = (m_flags & DSBCAPS_CTRL3D)
                       ? Spatialize(engine.listener, m_3dParams, (m_flags & DSBCAPS_MUTE3DATMAXDISTANCE) != 0)
                       : PanToGain(m_pan);
    left = v * g.left;
    right = v * g.right;
}

// Resamples the ring into interleaved stereo floats by linear interpolation, moving m_pos on and
// queueing the notifications it passes. The return value is the number of frames written; it is
// below frames when a buffer that does not loop ends early, and the rest of voice is left
// untouched. Needs m_pos to lie inside the ring on entry.
template <int Channels, int Bits>
uint32_t SecondaryBuffer::RenderFormat(float* voice, uint32_t frames, uint64_t step,
                                       std::vector<PendingSignal>& signals, uint32_t& order)
{
    constexpr uint32_t kBlock = Channels * Bits / 8;
    constexpr uint32_t kSample = Bits / 8;
    const uint8_t* ring = m_ring.data();
    const uint32_t total = m_frames;
    const size_t points = m_notifyPoints.size();

    for (uint32_t i = 0; i < frames; ++i)
    {
        uint32_t idx = uint32_t(m_pos >> 32);
        // The low half of m_pos as a fraction of a frame: 0x80000000 gives 0.5, halfway between
        // idx and next.
        float frac = float(uint32_t(m_pos)) * (1.0f / 4294967296.0f);
        uint32_t next = idx + 1;
        bool hasNext = true;
        // After the last frame, a looping buffer blends into frame 0 so that the seam is smooth,
        // and one that does not loop blends towards silence. Setting next to 0 keeps p1 inside the
        // ring in both cases.
        if (next >= total)
        {
            next = 0;
            hasNext = m_looping;
        }
        const uint8_t* p0 = ring + size_t(idx) * kBlock;
        const uint8_t* p1 = ring + size_t(next) * kBlock;
        float l0 = SampleAt<Bits>(p0);
        float r0 = Channels == 2 ? SampleAt<Bits>(p0 + kSample) : l0;
        float l1 = hasNext ? SampleAt<Bits>(p1) : 0.0f;
        float r1 = hasNext ? (Channels == 2 ? SampleAt<Bits>(p1 + kSample) : l1) : 0.0f;
        voice[2 * i] = l0 + (l1 - l0) * frac;
        voice[2 * i + 1] = r0 + (r1 - r0) * frac;

        m_pos += step;
        uint32_t now = uint32_t(m_pos >> 32);
        if (now >= total)
        {
            // The end of the ring: whatever lies ahead in this lap is passed.
            while (m_nextNotify < points)
                signals.push_back({i, order++, m_notifyPoints[m_nextNotify++].event});
            if (!m_looping)
            {
                // Rewound so that the next Play starts from the beginning. The notification index
                // must follow the new position.
                m_pos = 0;
                m_playing = false;
                SeekNotifyLocked();
                SignalStopLocked(signals, i, order);
                // Frame i has already been written, so it counts.
                return i + 1;
            }
            // The modulo handles a step longer than the ring: with 100 frames, reaching 250 lands
            // on 50. The fraction is kept so that the pitch does not drift at the seam.
            m_pos = (uint64_t(now % total) << 32) | uint32_t(m_pos);
            now = uint32_t(m_pos >> 32);
            // The new lap begins before its first point, so a point at frame 0 fires here through
            // the loop below, unlike after a seek.
            m_nextNotify = 0;
        }
        // A step may pass several points at once, hence a loop and a comparison with <= rather
        // than equality. Each signal carries i, the output frame at which it fell due.
        while (m_nextNotify < points && m_notifyPoints[m_nextNotify].frame <= now)
            signals.push_back({i, order++, m_notifyPoints[m_nextNotify++].event});
    }
    return frames;
}

void SecondaryBuffer::RenderLocked(float* voice, uint32_t frames, uint32_t rate,
                                   std::vector<PendingSignal>& signals, uint32_t& order)
{
    // Source frames per output frame, in the same 32.32 format as m_pos. 22050 Hz into a 44100 Hz
    // mix gives 0x80000000, half a frame each time. rate must not be zero.
    const uint64_t step = (uint64_t(m_frequency) << 32) / rate;
    uint32_t done;
    if (m_format.nChannels == 1)
        done = m_format.wBitsPerSample == 8 ? RenderFormat<1, 8>(voice, frames, step, signals, order)
                                            : RenderFormat<1, 16>(voice, frames, step, signals, order);
    else
        done = m_format.wBitsPerSample == 8 ? RenderFormat<2, 8>(voice, frames, step, signals, order)
                                            : RenderFormat<2, 16>(voice, frames, step, signals, order);
    // Effects run in list order over the same voice data, each working on what the one before left
    // there. They get just the frames rendered, so none are processed past the point where the
    // buffer ended.
    for (ReverbEffect* e : m_effects)
        e->ProcessLocked(voice, done, rate);
}
} // namespace dsound_impl
