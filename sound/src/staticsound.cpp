// Static sounds: one buffer for the whole sound.
#include "sxstaticsound.h"

#include <cmath>
#include <cstring>

#include "sxdevice.h"
#include "sxfill.h"
#include "sxrelease.h"

// The effect class and interface id set here are the pair Play uses to attach a reverb and fetch
// its interface, so they must name the same effect.
SX_StaticSound::SX_StaticSound(SX_Device* device) : SX_Sound(device)
{
    m_fxDesc.dwSize = DSEFFECTDESC_SIZE_32BIT;
    m_fxDesc.guidDSFXClass = GUID_DSFX_STANDARD_I3DL2REVERB;
    m_reverbIID = IID_IDirectSoundFXI3DL2Reverb8;
}

SX_StaticSound::~SX_StaticSound()
{
    FinalCleanup();
}

// A successful query hands out a counted reference, which the caller has to release.
int SX_StaticSound::QueryInterface(uint64_t iid, void** out)
{
    if (out && iid == IID_SX_StaticSound)
    {
        *out = this;
        AddRef();
        return 1;
    }
    return SX_Sound::QueryInterface(iid, out);
}

// Takes no lock itself: FinalCleanup, Load and DuplicateFrom call it with m_lock held. m_pCreated
// and m_pBuffer point to the same buffer but own one reference each, so both are released.
void SX_StaticSound::ReleaseBuffers()
{
    SX_ReleaseClear(m_p3DBuffer);
    SX_ReleaseClear(m_pBuffer);
    SX_ReleaseClear(m_pCreated);
}

int SX_StaticSound::FinalCleanup()
{
    {
        // The inner block ends the lock before the base class clean-up runs.
        std::lock_guard<xlock> guard(m_lock);
        ReleaseBuffers();
        SX_ReleaseClear(m_pReverb);
        HoldReader(nullptr);
        m_dwFlags = 0;
        m_dwBufferSize = 0;
        m_needsFill = 0;
    }
    return SX_ResChain::FinalCleanup();
}

// Creates the buffer but puts no samples in it: m_needsFill leaves that to the first direct Play.
// The previous buffers are gone even if loading then fails, and each outcome is announced only
// after m_lock is released.
HRESULT SX_StaticSound::Load(SX_BufferReader* reader, DWORD flags, REFGUID algorithm3D)
{
    std::unique_lock<xlock> guard(m_lock);
    ReleaseBuffers();
    HoldReader(reader);
    // DirectSound refuses volume changes on a buffer created without this flag.
    m_dwFlags = flags | DSBCAPS_CTRLVOLUME;
    m_needsFill = 0;
    m_played.store(0);
    m_dwBufferSize = 0;

    HRESULT hr = S_OK;
    IDirectSound8* ds = get_Device() ? get_Device()->get_DirectSound() : nullptr;
    const WAVEFORMATEX* readerFormat = reader ? reader->GetFormat() : nullptr;
    if (!reader)
        hr = E_INVALIDARG;
    else if (!ds)
        hr = CO_E_NOTINITIALIZED;
    else if (!readerFormat || readerFormat->nChannels == 0 || readerFormat->wBitsPerSample < 8)
        hr = DSERR_BADFORMAT; // nothing to size a buffer by
    if (FAILED(hr))
    {
        guard.unlock();
        Notify(SX_EVENT_LOADFAILED, hr);
        return hr;
    }

    const uint32_t size = reader->GetSize();
    std::memcpy(&m_format, readerFormat, sizeof(WAVEFORMATEX));
    uint64_t bufferSize = size;
    // DirectSound 3D buffers must be mono, so the size shrinks by the reader's channel count and
    // is cut to whole frames. A stereo reader of 176,402 bytes gives 88,201, which becomes 88,200
    // with 2-byte mono frames.
    if (m_dwFlags & DSBCAPS_CTRL3D)
    {
        SX_MakeMono(m_format);
        bufferSize = size / readerFormat->nChannels;
        bufferSize -= bufferSize % m_format.nBlockAlign;
    }
    // Half a second more for effects, at the rate of the format already made mono for 3D: 88,200
    // bytes a second add 44,100.
    if (m_dwFlags & DSBCAPS_CTRLFX)
        bufferSize += uint64_t(m_format.nAvgBytesPerSec) * 500 / 1000;
    // The sum is kept in 64 bits so it cannot wrap. Too large a size becomes 0, which DirectSound
    // rejects for a sound buffer, rather than being cut to a wrong size that might be accepted.
    m_dwBufferSize = bufferSize > DSBSIZE_MAX ? 0 : DWORD(bufferSize);

    DSBUFFERDESC desc{};
    desc.dwSize = DSBUFFERDESC_SIZE_32BIT;
    desc.dwFlags = m_dwFlags;
    desc.dwBufferBytes = m_dwBufferSize;
    desc.lpwfxFormat = &m_format;
    desc.guid3DAlgorithm = algorithm3D;
    IDirectSoundBuffer* buffer = nullptr;
    hr = ds->CreateSoundBuffer(&desc, &buffer, nullptr);
    if (FAILED(hr) || !buffer)
    {
        if (SUCCEEDED(hr))
            hr = E_FAIL;
        guard.unlock();
        Notify(SX_EVENT_LOADFAILED, hr);
        return hr;
    }
    m_pCreated = buffer;
    // The 3D interface is optional: loading succeeds without it.
    void* buffer3d = nullptr;
    if (SUCCEEDED(buffer->QueryInterface(IID_IDirectSound3DBuffer, &buffer3d)))
        m_p3DBuffer = static_cast<IDirectSound3DBuffer*>(buffer3d);
    // The creation reference belongs to m_pCreated; this second one is for m_pBuffer.
    buffer->AddRef();
    m_pBuffer = buffer;
    m_needsFill = 1;
    guard.unlock();
    Notify(SX_EVENT_LOADED, hr);
    return hr;
}

// Play calls this with m_lock held. The stage gives the reader a target in the reader's channel
// layout, and Finish brings the result to the buffer's layout, so it has to run before Unlock.
HRESULT SX_StaticSound::FillBufferWithSound()
{
    if (!m_pCreated || !m_reader)
        return CO_E_NOTINITIALIZED;
    void* region = nullptr;
    DWORD regionBytes = 0;
    HRESULT hr = m_pCreated->Lock(0, m_dwBufferSize, &region, &regionBytes, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;

    const WAVEFORMATEX* readerFormat = m_reader->GetFormat();
    SX_ChannelStage stage(m_format.nChannels, readerFormat->nChannels, m_format.wBitsPerSample, region,
                          regionBytes);
    if (!stage.Supported())
    {
        m_pCreated->Unlock(region, regionBytes, nullptr, 0);
        return E_NOTIMPL;
    }
    uint8_t* target = stage.Target();
    const uint32_t targetBytes = stage.TargetBytes();

    // 8-bit PCM is unsigned with its midpoint at 128; wider samples are signed and rest at 0.
    const uint8_t silence = readerFormat->wBitsPerSample == 8 ? 128 : 0;
    uint32_t got = 0;
    {
        // Rewind and read share one lock because duplicates hold the same reader, and a move of
        // its position in between would load the wrong part.
        std::unique_lock<std::mutex> readerGuard = LockReader();
        hr = m_reader->ResetFile();
        if (SUCCEEDED(hr))
            hr = m_reader->Read(target, targetBytes, &got);
    }
    if (FAILED(hr))
        got = 0; // a failed read leaves silence, never stale bytes, and says so
    // A short read is normal for an effects buffer, which is longer than the sound.
    if (got < targetBytes)
        std::memset(target + got, silence, targetBytes - got);
    stage.Finish();
    m_pCreated->Unlock(region, regionBytes, nullptr, 0);
    return FAILED(hr) ? hr : S_OK;
}

// A queued play is only handed to the device, so 1 then means accepted, not started. A direct play
// attaches the reverb, fills the buffer if needed and starts it.
int SX_StaticSound::Play(DWORD flags, DWORD priority, SX_FX_EnvReverb* reverb)
{
    if (!m_pBuffer)
        return 0;
    m_playFlags.store(flags);
    if (flags & SX_PLAY_QUEUED)
    {
        SX_Device* device = get_Device();
        if (!device)
            return 0;
        device->__PushPipe(this, flags, priority, reverb);
        return 1;
    }

    std::unique_lock<xlock> guard(m_lock);
    if (!m_pBuffer)
        return 0; // cleaned up meanwhile
    void* buffer8 = nullptr;
    if (FAILED(m_pBuffer->QueryInterface(IID_IDirectSoundBuffer8, &buffer8)))
        return 0;
    auto* b8 = static_cast<IDirectSoundBuffer8*>(buffer8);
    if (reverb)
    {
        void* fx = nullptr;
        // SetFX works only on a stopped buffer created with DSBCAPS_CTRLFX; otherwise the play
        // ends here without an event.
        if (FAILED(b8->SetFX(1, &m_fxDesc, nullptr)) ||
            FAILED(b8->GetObjectInPath(m_fxDesc.guidDSFXClass, 0, m_reverbIID, &fx)))
        {
            b8->Release();
            return 0;
        }
        if (m_pReverb)
            m_pReverb->Release();
        m_pReverb = static_cast<IDirectSoundFXI3DL2Reverb8*>(fx);
        // Presets below 1 fall back to the bathroom one.
        if (m_pReverb)
            m_pReverb->SetPreset(
                DWORD(reverb->preset < 1 ? DSFX_I3DL2_ENVIRONMENT_PRESET_BATHROOM : reverb->preset));
        else
            b8->SetFX(0, nullptr, nullptr);
    }
    b8->Release();

    HRESULT hr = S_OK;
    int restored = 0;
    // Restoring a lost buffer brings back its memory but not its samples, so it is filled again. A
    // buffer still waiting for its first fill skips the check.
    if (!m_needsFill)
        hr = RestoreBuffer(m_pBuffer, &restored);
    if (SUCCEEDED(hr) && (m_needsFill || restored))
    {
        hr = FillBufferWithSound();
        if (SUCCEEDED(hr))
            m_needsFill = 0;
    }
    if (FAILED(hr))
    {
        guard.unlock();
        m_reserved.store(0);
        Notify(SX_EVENT_PLAY, hr);
        return 0;
    }
    hr = m_pBuffer->Play(0, priority, flags);
    m_played.store(1);
    guard.unlock();
    Notify(SX_EVENT_PLAY, hr);
    return SUCCEEDED(hr) ? 1 : 0;
}

// Stopping a DirectSound buffer keeps its cursor, so a later Play goes on from here.
int SX_StaticSound::Pause()
{
    if (!m_pBuffer)
        return 0;
    HRESULT hr = m_pBuffer->Stop();
    Notify(SX_EVENT_PAUSE, hr);
    return SUCCEEDED(hr) ? 1 : 0;
}

// The reservation is dropped even when nothing is playing and 0 is returned.
int SX_StaticSound::Stop()
{
    m_reserved.store(0);
    if (!m_pBuffer || !IsBusy())
        return 0;
    m_pBuffer->Stop();
    ClearFx();
    HRESULT hr = m_pBuffer->SetCurrentPosition(0);
    Notify(SX_EVENT_PAUSE, hr);
    return SUCCEEDED(hr) ? 1 : 0;
}

// Counts the whole buffer, including the effects tail: one second of sound at 176,400 bytes a
// second reports 1.5 with CTRLFX.
float SX_StaticSound::GetDuration()
{
    if (m_format.nAvgBytesPerSec == 0)
        return 0.0f;
    return float(double(m_dwBufferSize) / double(m_format.nAvgBytesPerSec));
}

float SX_StaticSound::GetPosition()
{
    DWORD play = 0;
    if (!m_pBuffer || m_format.nAvgBytesPerSec == 0 || FAILED(m_pBuffer->GetCurrentPosition(&play, nullptr)))
        return 0.0f;
    return float(double(play) / double(m_format.nAvgBytesPerSec));
}

// A time at or past the buffer's end is refused and leaves the cursor where it was.
int SX_StaticSound::SetPosition(float seconds)
{
    if (!m_pBuffer)
        return 0;
    // In single precision, as the callers' seconds are: 0.45 s of 176,400
    // bytes a second is byte 79,380, not 79,379.
    const double bytes = std::trunc(double(float(m_format.nAvgBytesPerSec) * seconds));
    // Negative or not-a-number times have no place in the buffer.
    if (!(bytes >= 0.0) || bytes >= double(m_dwBufferSize))
        return 0;
    return SUCCEEDED(m_pBuffer->SetCurrentPosition(DWORD(bytes))) ? 1 : 0;
}

// Builds a separate buffer with the source's format, size and flags, and shares its reader. No
// samples are copied: the first direct Play fills them from that reader.
HRESULT SX_StaticSound::DuplicateFrom(SX_StaticSound& source)
{
    if (&source == this)
        return S_FALSE;
    IDirectSound8* ds = get_Device() ? get_Device()->get_DirectSound() : nullptr;
    if (!ds)
        return CO_E_NOTINITIALIZED;

    std::unique_lock<xlock> guard(m_lock);
    ReleaseBuffers();
    WAVEFORMATEX format = source.m_format;
    DSBUFFERDESC desc{};
    desc.dwSize = DSBUFFERDESC_SIZE_32BIT;
    desc.dwFlags = source.m_dwFlags;
    desc.dwBufferBytes = source.m_dwBufferSize;
    desc.lpwfxFormat = &format;
    // DirectSound wants GUID_NULL here unless the buffer has 3D control.
    desc.guid3DAlgorithm = (source.m_dwFlags & DSBCAPS_CTRL3D) ? DS3DALG_HRTF_LIGHT : GUID_NULL;
    IDirectSoundBuffer* buffer = nullptr;
    HRESULT hr = ds->CreateSoundBuffer(&desc, &buffer, nullptr);
    if (FAILED(hr))
        return hr;
    if (!buffer)
        return E_FAIL;
    m_pCreated = buffer;
    buffer->AddRef();
    m_pBuffer = buffer;
    void* buffer3d = nullptr;
    if (SUCCEEDED(buffer->QueryInterface(IID_IDirectSound3DBuffer, &buffer3d)))
    {
        m_p3DBuffer = static_cast<IDirectSound3DBuffer*>(buffer3d);
        if (source.m_p3DBuffer)
        {
            DS3DBUFFER params{};
            // DirectSound needs the structure size before it fills in the parameters.
            params.dwSize = sizeof(DS3DBUFFER);
            if (SUCCEEDED(source.m_p3DBuffer->GetAllParameters(&params)))
                m_p3DBuffer->SetAllParameters(&params, DS3D_IMMEDIATE);
        }
    }
    HoldReader(source.m_reader);
    m_dwFlags = source.m_dwFlags;
    m_dwBufferSize = source.m_dwBufferSize;
    m_format = source.m_format;
    m_playFlags.store(source.m_playFlags.load());
    m_needsFill = 1;
    guard.unlock();

    // A new buffer starts at full volume, so the source's level is carried over.
    SetVolume(source.get_Volume());
    Reset();
    return S_OK;
}

// Returns null without a device or when the buffer cannot be made; otherwise the caller owns the
// copy.
SX_Sound* SX_StaticSound::Clone()
{
    if (!get_Device())
        return nullptr;
    auto* copy = new SX_StaticSound(get_Device());
    if (FAILED(copy->DuplicateFrom(*this)))
    {
        copy->Release();
        return nullptr;
    }
    return copy;
}
