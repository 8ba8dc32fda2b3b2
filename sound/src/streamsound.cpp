// Streamed sounds: two halves refilled by a stream thread on position
// notifications.
//
// Logical byte n of the stream lies at buffer offset n mod (2 x half): every
// positioning starts from a multiple of the buffer size. m_bytesWritten is
// the logical end of what has been written; the half after the playing one
// is refilled once the cursor has left it. A looping stream's passes follow
// each other in the logical bytes without a gap: pass k holds the data at
// [k x total, (k + 1) x total), and a half where the data ends goes on with
// the start of the data. A stream played once has silence after its data.
//
// A third notification sits at the buffer offset where the first pass ends,
// so that a stream played once reports its end when its last byte has
// played. Later passes of a looping stream end at other offsets (the
// positions cannot move while the buffer plays); their end is reported at
// the first notification after it.
//
// Every change of the stream state happens under m_lock, and the stream
// thread checks its quit event each time it takes the lock, so a thread that
// has been told to quit never touches the state again; callers join it later
// holding no lock. Events are raised with no lock held.
#include "sxstreamsound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "qfxtrace.h"
#include "sxdevice.h"
#include "sxfill.h"
#include "sxrelease.h"

struct SX_StreamRun
{
    DSEvent quit;
    DSEvent half;
    DSEvent start;
    DSEvent end;
};

SX_StreamSound::SX_StreamSound(SX_Device* device) : SX_Sound(device) {}

SX_StreamSound::~SX_StreamSound()
{
    Cleanup();
    std::lock_guard<std::mutex> gate(m_threadGate);
    for (std::thread& t : m_retired)
    {
        if (t.get_id() == std::this_thread::get_id())
            t.detach(); // destroyed from its own event: it touches nothing after
        else
            t.join();
    }
    m_retired.clear();
}

int SX_StreamSound::QueryInterface(uint64_t iid, void** out)
{
    if (out && iid == IID_SX_StreamSound)
    {
        *out = this;
        AddRef();
        return 1;
    }
    return SX_Sound::QueryInterface(iid, out);
}

// ------------------------------------------------------------ thread slot

std::thread SX_StreamSound::DetachThreadLocked()
{
    if (!m_thread.joinable())
        return std::thread();
    m_threadRun->quit.Set();
    m_threadRun.reset();
    return std::move(m_thread);
}

void SX_StreamSound::Reap(std::thread thread)
{
    if (!thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
    {
        std::lock_guard<std::mutex> gate(m_threadGate);
        m_retired.push_back(std::move(thread));
        return;
    }
    thread.join();
}

void SX_StreamSound::ReapRetired()
{
    std::vector<std::thread> joinable;
    {
        std::lock_guard<std::mutex> gate(m_threadGate);
        for (auto it = m_retired.begin(); it != m_retired.end();)
        {
            if (it->get_id() != std::this_thread::get_id())
            {
                joinable.push_back(std::move(*it));
                it = m_retired.erase(it);
            }
            else
                ++it;
        }
    }
    for (std::thread& t : joinable)
        t.join();
}

// ------------------------------------------------------------ load and clean-up

void SX_StreamSound::Cleanup()
{
    ReapRetired();
    std::thread old;
    bool running = false;
    {
        std::lock_guard<std::mutex> gate(m_threadGate);
        if (m_thread.joinable())
        {
            running = !m_threadDone.load();
            if (m_pBuffer)
                m_pBuffer->Stop();
        }
        old = DetachThreadLocked();
    }
    Reap(std::move(old));
    if (running)
        Notify(SX_EVENT_THREADSTOPPED, S_OK);

    std::lock_guard<xlock> guard(m_lock);
    // The run's events go with m_notifyRun: the buffer must not reach them
    // after, even while someone else still holds it.
    if (m_pBuffer && m_pNotify)
    {
        m_pBuffer->Stop();
        m_pNotify->SetNotificationPositions(0, nullptr);
    }
    SX_ReleaseClear(m_p3DBuffer);
    SX_ReleaseClear(m_pNotify);
    SX_ReleaseClear(m_pBuffer);
    m_notifyRun.reset();
    HoldReader(nullptr);
    m_dwFlags = 0;
    m_dwBufferSize = 0;
    m_dwHalfSize = 0;
    m_bytesWritten = 0;
    m_priority = 0;
    m_streamFlags = 0;
    m_playFlags.store(0);
    m_dwTotal = 0;
    m_nextEnd = 0;
    m_cursor = 0;
    m_filledLooping = false;
}

int SX_StreamSound::FinalCleanup()
{
    Cleanup();
    return SX_ResChain::FinalCleanup();
}

HRESULT SX_StreamSound::Load(SX_BufferReader* reader, DWORD flags, REFGUID algorithm3D)
{
    if (!get_Device())
    {
        Cleanup();
        Notify(SX_EVENT_LOADFAILED, E_INVALIDARG);
        return E_PENDING;
    }
    if (!reader)
    {
        Cleanup();
        Notify(SX_EVENT_LOADFAILED, E_INVALIDARG);
        return E_INVALIDARG;
    }
    REF<SX_BufferReader> keep;
    keep = reader; // the reader may be this sound's own, which the clean-up drops
    Cleanup();

    std::unique_lock<xlock> guard(m_lock);
    HoldReader(reader);
    m_dwFlags = flags;
    HRESULT hr = S_OK;
    IDirectSound8* ds = get_Device()->get_DirectSound();
    const WAVEFORMATEX* readerFormat = reader->GetFormat();
    if (!ds)
        hr = CO_E_NOTINITIALIZED;
    else if (!readerFormat || readerFormat->nChannels == 0 || readerFormat->nBlockAlign == 0 ||
             readerFormat->wBitsPerSample < 8 || readerFormat->nSamplesPerSec == 0)
        hr = DSERR_BADFORMAT; // nothing to size the halves by
    if (FAILED(hr))
    {
        guard.unlock();
        Notify(SX_EVENT_LOADFAILED, hr);
        return hr;
    }

    std::memcpy(&m_format, readerFormat, sizeof(WAVEFORMATEX));
    if (m_dwFlags & DSBCAPS_CTRL3D)
        SX_MakeMono(m_format);
    if (m_dwFlags & DSBCAPS_CTRLFX)
        m_dwInterval = std::max<DWORD>(m_dwInterval, DSBSIZE_FX_MIN);

    // Whole sample frames: a half that ends inside a frame would split
    // samples between the halves and shift every later frame.
    const uint32_t block = m_format.nBlockAlign;
    uint64_t half = uint64_t(m_dwInterval) * m_format.nAvgBytesPerSec / 1000;
    half -= half % block;
    if (half == 0)
        half = block;
    m_dwHalfSize = DWORD(std::min<uint64_t>(half, DSBSIZE_MAX / 2));
    m_dwBufferSize = m_dwHalfSize * 2;
    // Whole frames, so that a pass that follows another keeps the samples
    // in step.
    uint64_t total = uint64_t(reader->GetSize()) * block / readerFormat->nBlockAlign;
    total = std::min<uint64_t>(total, UINT32_MAX);
    m_dwTotal = DWORD(total - total % block);
    m_nextEnd = m_dwTotal;

    DSBUFFERDESC desc{};
    desc.dwSize = DSBUFFERDESC_SIZE_32BIT;
    desc.dwFlags = m_dwFlags | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2;
    desc.dwBufferBytes = m_dwBufferSize;
    desc.lpwfxFormat = &m_format;
    desc.guid3DAlgorithm = algorithm3D;
    IDirectSoundBuffer* buffer = nullptr;
    hr = ds->CreateSoundBuffer(&desc, &buffer, nullptr);
    if (SUCCEEDED(hr) && !buffer)
        hr = E_FAIL;
    void* notify = nullptr;
    if (SUCCEEDED(hr))
    {
        m_pBuffer = buffer;
        HRESULT qr = buffer->QueryInterface(IID_IDirectSoundNotify, &notify);
        if (FAILED(qr))
            hr = qr;
    }
    if (FAILED(hr))
    {
        guard.unlock();
        Cleanup();
        Notify(SX_EVENT_LOADFAILED, hr);
        return hr;
    }
    m_pNotify = static_cast<IDirectSoundNotify*>(notify);
    void* buffer3d = nullptr;
    if (SUCCEEDED(buffer->QueryInterface(IID_IDirectSound3DBuffer, &buffer3d)))
        m_p3DBuffer = static_cast<IDirectSound3DBuffer*>(buffer3d);
    buffer->SetVolume(DSBVOLUME_MAX); // the software volume does the attenuation
    m_reserved.store(1);
    guard.unlock();
    Notify(SX_EVENT_LOADED, hr);
    return hr;
}

// ------------------------------------------------------------ filling

HRESULT SX_StreamSound::ReadWithVolume(uint8_t* target, uint32_t bytes)
{
    uint32_t got = 0;
    HRESULT hr = m_reader->Read(target, bytes, &got);
    if (FAILED(hr))
        return hr;
    got = std::min(got, bytes);
    const bool eightBit = m_reader->GetFormat()->wBitsPerSample == 8;
    const LONG volume = m_softVolume.load();
    if (volume < 0)
    {
        if (eightBit)
        {
            const int factor = ((volume + 10000) * 256) / 10000;
            for (uint32_t i = 0; i < got; ++i)
                target[i] = uint8_t(128 + (int(target[i]) - 128) * factor / 256);
        }
        else
        {
            const int32_t factor = ((volume + 10000) * 32768) / 10000;
            for (uint32_t i = 0; i + 1 < got; i += 2)
            {
                int16_t s;
                std::memcpy(&s, target + i, 2);
                s = int16_t(int32_t(s) * factor / 32768);
                std::memcpy(target + i, &s, 2);
            }
        }
    }
    if (got < bytes)
        std::memset(target + got, eightBit ? 128 : 0, bytes - got);
    return S_OK;
}

HRESULT SX_StreamSound::FillBufferWithSound()
{
    std::lock_guard<xlock> guard(m_lock);
    if (!m_pBuffer || !m_reader || m_dwHalfSize == 0)
        return CO_E_NOTINITIALIZED;
    HRESULT hr = RestoreBuffer(m_pBuffer, nullptr);
    if (FAILED(hr))
        return hr;

    const WAVEFORMATEX* readerFormat = m_reader->GetFormat();
    DWORD toWrite = m_dwHalfSize;
    while (toWrite > 0)
    {
        void* region = nullptr;
        DWORD regionBytes = 0;
        hr = m_pBuffer->Lock(DWORD(m_bytesWritten % m_dwBufferSize), toWrite, &region, &regionBytes, nullptr,
                             nullptr, 0);
        if (FAILED(hr))
            return hr;
        SX_ChannelStage stage(m_format.nChannels, readerFormat->nChannels, m_format.wBitsPerSample, region,
                              regionBytes);
        if (!stage.Supported())
        {
            m_pBuffer->Unlock(region, regionBytes, nullptr, 0);
            return E_NOTIMPL;
        }
        ReadLogical(stage.Target(), regionBytes);
        stage.Finish();
        m_pBuffer->Unlock(region, regionBytes, nullptr, 0);

        m_bytesWritten += regionBytes;
        if (regionBytes == 0)
            return E_FAIL;
        toWrite -= std::min(toWrite, regionBytes);
    }
    return S_OK;
}

void SX_StreamSound::ReadLogical(uint8_t* target, uint32_t bytes)
{
    const WAVEFORMATEX* readerFormat = m_reader->GetFormat();
    const uint8_t silence = readerFormat->wBitsPerSample == 8 ? 128 : 0;
    // Buffer bytes to reader bytes: the channel counts may differ.
    const uint32_t bufferBlock = m_format.nBlockAlign;
    const uint32_t readerBlock = readerFormat->nBlockAlign;
    const bool looping = (m_streamFlags & DSBPLAY_LOOPING) != 0;
    m_filledLooping = looping;
    uint64_t position = m_bytesWritten;
    uint32_t done = 0; // buffer bytes
    std::unique_lock<std::mutex> readerGuard = LockReader();
    while (done < bytes)
    {
        const uint64_t inPass = looping && m_dwTotal ? position % m_dwTotal : position;
        if (inPass >= m_dwTotal)
            break; // the data is used up: the rest of the stream is silence
        const uint32_t chunk = uint32_t(std::min<uint64_t>(bytes - done, m_dwTotal - inPass));
        uint8_t* at = target + uint64_t(done) * readerBlock / bufferBlock;
        const uint32_t atBytes = uint32_t(uint64_t(chunk) * readerBlock / bufferBlock);
        if (ReadWithVolume(at, atBytes) != S_OK)
            std::memset(at, silence, atBytes); // a failed read plays silence, not stale data
        done += chunk;
        position += chunk;
        if (looping && position % m_dwTotal == 0)
            m_reader->ResetFile(); // the next pass follows at once
    }
    const uint64_t rest = uint64_t(bytes - done) * readerBlock / bufferBlock;
    std::memset(target + uint64_t(done) * readerBlock / bufferBlock, silence, size_t(rest));
}

uint64_t SX_StreamSound::LogicalCursor()
{
    DWORD play = 0;
    DWORD write = 0;
    if (!m_pBuffer || FAILED(m_pBuffer->GetCurrentPosition(&play, &write)))
        return 0;
    if (m_bytesWritten < m_dwBufferSize)
        return play;
    const uint64_t base = m_bytesWritten - m_dwBufferSize;
    return base + (play + m_dwBufferSize - base % m_dwBufferSize) % m_dwBufferSize;
}

uint64_t SX_StreamSound::AdvanceCursor(DWORD point)
{
    DWORD play = 0;
    DWORD write = 0;
    if (!m_pBuffer || FAILED(m_pBuffer->GetCurrentPosition(&play, &write)))
        return m_cursor;
    const uint64_t size = m_dwBufferSize;
    // The cursor has passed the notification's point since it was last
    // seen, and is at or after that passage: a thread that wakes late still
    // tells a whole buffer's lap from none.
    const uint64_t passed = m_cursor + (point + size - m_cursor % size) % size;
    m_cursor = passed + (play + size - passed % size) % size;
    return m_cursor;
}

int SX_StreamSound::PlayingHalf(int fallback)
{
    DWORD play = 0;
    DWORD write = 0;
    if (!m_pBuffer || FAILED(m_pBuffer->GetCurrentPosition(&play, &write)))
        return fallback;
    return play < m_dwHalfSize ? 0 : 1;
}

// ------------------------------------------------------------ stream thread

HRESULT SX_StreamSound::StartLocked()
{
    const bool looping = (m_streamFlags & DSBPLAY_LOOPING) != 0;
    if (m_bytesWritten == 0)
    {
        m_nextEnd = m_dwTotal;
        FillBufferWithSound();
        FillBufferWithSound();
    }
    else if (looping != m_filledLooping && m_bytesWritten >= m_dwBufferSize)
    {
        // Positioned for the other mode: the halves written again, so that
        // a pass ending in them goes on, or stops, as this play asks.
        m_bytesWritten -= m_dwBufferSize;
        const WAVEFORMATEX* readerFormat = m_reader->GetFormat();
        {
            std::unique_lock<std::mutex> readerGuard = LockReader();
            m_reader->Seek(
                int32_t(uint64_t(readerFormat->nBlockAlign) * m_bytesWritten / m_format.nBlockAlign),
                SX_SEEK_BEGIN);
        }
        FillBufferWithSound();
        FillBufferWithSound();
    }
    m_cursor = LogicalCursor(); // the thread is on time here: within what was written
    HRESULT hr = m_pBuffer->Play(0, m_priority, m_streamFlags | DSBPLAY_LOOPING);
    m_played.store(1);
    return hr;
}

void SX_StreamSound::ThreadMain(std::shared_ptr<SX_StreamRun> run)
{
    const char* name = GetName();
    _qfxLevelTraceA(10, "Play:%s\n", name ? name : "");
    _qfxLevelTraceA(10, "Play:%s\n", name ? name : "");

    HRESULT hr;
    {
        std::unique_lock<xlock> guard(m_lock);
        if (run->quit.IsSet() || !m_pBuffer || !m_pNotify)
            return;
        const DSBPOSITIONNOTIFY points[3] = {
            {m_dwHalfSize, &run->half}, {0, &run->start}, {m_dwTotal % m_dwBufferSize, &run->end}};
        hr = m_pNotify->SetNotificationPositions(3, points);
        if (FAILED(hr))
        {
            m_threadDone.store(true);
            guard.unlock();
            Notify(SX_EVENT_PLAY, hr);
            return;
        }
        m_notifyRun = run;
        hr = StartLocked();
    }
    Notify(SX_EVENT_PLAY, hr);

    // The end first: a pass that ends where a half does has ended before
    // that half is refilled.
    DSEvent* events[4] = {&run->quit, &run->end, &run->half, &run->start};
    std::vector<std::pair<uint32_t, HRESULT>> raise;
    for (;;)
    {
        const int which = DSEvent::WaitAny(events, 4);
        if (which <= 0)
            return;
        raise.clear();
        {
            std::unique_lock<xlock> guard(m_lock);
            if (run->quit.IsSet() || !m_pBuffer)
                return;
            const bool halfEvent = which >= 2;
            if (halfEvent)
                m_notifyCount.fetch_add(1);
            const DWORD point = which == 1 ? m_dwTotal % m_dwBufferSize : which == 2 ? m_dwHalfSize : 0;
            const uint64_t cursor = AdvanceCursor(point);
            const bool looping = (m_streamFlags & DSBPLAY_LOOPING) && m_dwTotal > 0;
            if (!looping && cursor >= m_dwTotal)
            {
                // The last byte has played.
                m_pBuffer->Stop();
                m_bytesWritten = 0;
                m_nextEnd = m_dwTotal;
                m_cursor = 0;
                {
                    std::unique_lock<std::mutex> readerGuard = LockReader();
                    m_reader->ResetFile();
                }
                m_pBuffer->SetCurrentPosition(0);
                m_threadDone.store(true);
                guard.unlock();
                Notify(SX_EVENT_END, S_OK);
                return; // the sound may be gone now: nothing of it is touched
            }
            // Each pass of a looping stream ends, and the next begins, with
            // events 7 and 3; the buffer plays on.
            for (; looping && cursor >= m_nextEnd; m_nextEnd += m_dwTotal)
            {
                raise.emplace_back(SX_EVENT_END, S_OK);
                raise.emplace_back(SX_EVENT_PLAY, S_OK);
            }
            if (halfEvent)
            {
                if (((m_bytesWritten / m_dwHalfSize) & 1) != uint64_t(PlayingHalf(which == 2 ? 1 : 0)))
                    FillBufferWithSound();
                raise.emplace_back(SX_EVENT_REFILL, S_OK);
            }
        }
        // A listener may release or clean up the sound from any of these;
        // that tells this run to quit first, and then nothing of the sound
        // is touched again.
        for (const auto& [code, result] : raise)
        {
            if (run->quit.IsSet())
                return;
            Notify(code, result);
        }
    }
}

// ------------------------------------------------------------ controls

int SX_StreamSound::Play(DWORD flags, DWORD priority, SX_FX_EnvReverb*)
{
    if (!m_pBuffer)
    {
        Notify(SX_EVENT_PLAY, E_FAIL);
        return 0;
    }
    if (flags & SX_PLAY_QUEUED)
    {
        SX_Device* device = get_Device();
        if (!device)
            return 0;
        m_reserved.store(1);
        device->__PushPipe(this, flags, priority, nullptr);
        return 1;
    }
    ReapRetired();

    bool resumed = false;
    bool started = false;
    HRESULT hr = S_OK;
    std::thread finished;
    {
        std::lock_guard<std::mutex> gate(m_threadGate);
        {
            std::lock_guard<xlock> guard(m_lock);
            if (!m_pBuffer)
                hr = E_FAIL;
            else
            {
                m_priority = priority;
                m_streamFlags = flags;
                m_playFlags.store(flags);
                if (m_thread.joinable() && !m_threadDone.load())
                {
                    // Paused or playing: the thread keeps refilling.
                    hr = m_pBuffer->Play(0, priority, flags | DSBPLAY_LOOPING);
                    m_played.store(1);
                    resumed = true;
                }
            }
        }
        if (SUCCEEDED(hr) && !resumed)
        {
            finished = DetachThreadLocked();
            m_threadDone.store(false);
            auto run = std::make_shared<SX_StreamRun>();
            try
            {
                m_thread = std::thread(&SX_StreamSound::ThreadMain, this, run);
                m_threadRun = run;
                started = true;
            }
            catch (const std::system_error&)
            {
                hr = E_HANDLE;
            }
        }
    }
    Reap(std::move(finished));
    if (started)
        return 1;
    Notify(SX_EVENT_PLAY, hr);
    return resumed && SUCCEEDED(hr) ? 1 : 0;
}

int SX_StreamSound::Pause()
{
    if (!m_pBuffer)
        return 0;
    HRESULT hr = m_pBuffer->Stop();
    Notify(SX_EVENT_PAUSE, hr);
    return SUCCEEDED(hr) ? 1 : 0;
}

int SX_StreamSound::Stop()
{
    ReapRetired();
    if (!m_pBuffer || !IsBusy())
        return 0;
    std::thread old;
    {
        std::lock_guard<std::mutex> gate(m_threadGate);
        if (m_pBuffer)
            m_pBuffer->Stop();
        m_reserved.store(0);
        old = DetachThreadLocked();
    }
    Reap(std::move(old));

    HRESULT hr = E_FAIL;
    {
        std::lock_guard<xlock> guard(m_lock);
        if (m_pBuffer)
        {
            m_bytesWritten = 0;
            m_nextEnd = m_dwTotal;
            m_cursor = 0;
            if (m_reader)
            {
                std::unique_lock<std::mutex> readerGuard = LockReader();
                m_reader->ResetFile();
            }
            hr = m_pBuffer->SetCurrentPosition(0);
        }
    }
    Notify(SX_EVENT_STOP, hr);
    return SUCCEEDED(hr) ? 1 : 0;
}

float SX_StreamSound::GetDuration()
{
    if (m_format.nAvgBytesPerSec == 0)
        return 0.0f;
    return float(double(m_dwTotal) / double(m_format.nAvgBytesPerSec));
}

float SX_StreamSound::GetPosition()
{
    std::lock_guard<xlock> guard(m_lock);
    DWORD play = 0;
    DWORD write = 0;
    if (!m_pBuffer || m_format.nAvgBytesPerSec == 0 || FAILED(m_pBuffer->GetCurrentPosition(&play, &write)))
        return 0.0f;
    // The cursor lies in the two halves before the written end: the logical
    // position is the one of those whose buffer offset is the cursor.
    uint64_t position = LogicalCursor();
    if ((m_streamFlags & DSBPLAY_LOOPING) && m_dwTotal > 0)
        position %= m_dwTotal; // within the pass playing
    else
        position = std::min<uint64_t>(position, m_dwTotal);
    return float(double(position) / double(m_format.nAvgBytesPerSec));
}

int SX_StreamSound::SetPosition(float seconds)
{
    if (!m_reader || !m_pBuffer)
        return 0;
    const double bytes = std::trunc(double(float(m_format.nAvgBytesPerSec) * seconds)); // as static sounds do
    if (!(bytes >= 0.0) || bytes >= double(m_dwTotal))
        return 0;
    const DWORD target = DWORD(bytes) - DWORD(bytes) % m_format.nBlockAlign;
    {
        std::lock_guard<xlock> guard(m_lock);
        if (!m_pBuffer || !m_reader)
            return 0;
        // Only a buffer that was sounding starts again: a loaded stream is
        // reserved, but has no thread to refill it.
        const bool wasPlaying = (get_Status() & DSBSTATUS_PLAYING) != 0;
        if (wasPlaying)
            m_pBuffer->Stop();
        m_bytesWritten = target - target % m_dwHalfSize;
        const DWORD base = target - target % m_dwBufferSize;
        const WAVEFORMATEX* readerFormat = m_reader->GetFormat();
        {
            std::unique_lock<std::mutex> readerGuard = LockReader();
            m_reader->Seek(
                int32_t(uint64_t(readerFormat->nBlockAlign) * m_bytesWritten / m_format.nBlockAlign),
                SX_SEEK_BEGIN);
        }
        // Both halves, so the cursor never reaches a half written before the
        // positioning.
        FillBufferWithSound();
        FillBufferWithSound();
        m_pBuffer->SetCurrentPosition(target - base);
        m_nextEnd = m_dwTotal;
        m_cursor = target;
        if (wasPlaying)
            m_pBuffer->Play(0, m_priority, m_streamFlags | DSBPLAY_LOOPING);
    }
    Notify(SX_EVENT_REFILL, S_OK);
    return 1;
}

LONG SX_StreamSound::get_Volume()
{
    return m_softVolume.load();
}

int SX_StreamSound::SetVolume(LONG volume)
{
    m_softVolume.store(std::clamp<LONG>(volume, DSBVOLUME_MIN, DSBVOLUME_MAX));
    return 1;
}
