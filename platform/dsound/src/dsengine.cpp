// The device's mix: every playing buffer rendered, scaled and summed, then
// the master volume and pan, then 16-bit samples.
#include "dsengine.h"

#include <algorithm>
#include <cmath>

#include "ds3d.h"
#include "dsbuffer.h"
#include "dsoutputs.h"

namespace dsound_impl
{
namespace
{
// Frames mixed in one pass; notifications within a pass are ordered by the
// frame they fall on, so the block size only bounds the scratch memory.
constexpr uint32_t kBlockFrames = 1024;

// Clamping before scaling keeps loud sums from wrapping around. The range is symmetric: -1.0 gives
// -32767, and -32768 is not produced.
int16_t ToSample(float v)
{
    v = std::clamp(v, -1.0f, 1.0f) * 32767.0f;
    return int16_t(std::lrint(v));
}
} // namespace

Engine::Engine(DSOUND_OUTPUT outputKind, const DSCAPS& deviceCaps) : kind(outputKind), caps(deviceCaps)
{
    primaryFormat.wFormatTag = WAVE_FORMAT_PCM;
    primaryFormat.nChannels = 2;
    primaryFormat.nSamplesPerSec = 44100;
    primaryFormat.wBitsPerSample = 16;
    primaryFormat.nBlockAlign = 4;
    primaryFormat.nAvgBytesPerSec = 44100 * 4;
    primaryFormat.cbSize = 0;
    rate = primaryFormat.nSamplesPerSec;
    listener = DefaultListener();
    listenerPending = listener;
    // Two floats per stereo frame, 2048 in all. MixBlockLocked relies on this size and must not be
    // asked for more than kBlockFrames.
    m_accum.resize(2 * kBlockFrames);
    m_voice.resize(2 * kBlockFrames);
}

Engine::~Engine()
{
    StopOutput();
}

bool Engine::StartOutput(int driverIndex)
{
    std::lock_guard<std::mutex> guard(m_outputLock);
    m_driverIndex = driverIndex;
    m_output = MakeOutput(kind, driverIndex);
    if (!m_output)
        return false;
    uint32_t r;
    {
        // The rate is copied out and the mutex released before Start, since a mixing thread
        // started there needs the same mutex.
        std::lock_guard<std::mutex> g(mutex);
        r = rate;
    }
    if (!m_output->Start(this, r))
    {
        m_output.reset();
        // Only the SDL output has a fallback. The engine's kind is const and stays SDL even when
        // the paced null output takes over.
        if (kind != DSOUND_OUTPUT_SDL)
            return false;
        // No card opens: the device plays on into the paced null output,
        // so the game runs the same, silent.
        SayNoAudio();
        m_output = MakeOutput(DSOUND_OUTPUT_NULL_PACED, 0);
        if (!m_output || !m_output->Start(this, r))
        {
            m_output.reset();
            return false;
        }
    }
    return true;
}

// Must not be called with mutex held: stopping may join a mixing thread that is waiting for it in
// Mix. Calling it twice is harmless, as the first call clears m_output.
void Engine::StopOutput()
{
    std::lock_guard<std::mutex> guard(m_outputLock);
    if (m_output)
    {
        m_output->Stop();
        m_output.reset();
    }
}

// The output is stopped first, so its thread does not mix across the change of rate. With no
// output the new rate is only stored, and the call succeeds.
bool Engine::ChangeRate(uint32_t newRate)
{
    std::lock_guard<std::mutex> guard(m_outputLock);
    if (m_output)
        m_output->Stop();
    {
        std::lock_guard<std::mutex> g(mutex);
        rate = newRate;
    }
    return !m_output || m_output->Start(this, newRate);
}

void Engine::AddBuffer(SecondaryBuffer* b)
{
    buffers.push_back(b);
}

void Engine::RemoveBuffer(SecondaryBuffer* b)
{
    buffers.erase(std::remove(buffers.begin(), buffers.end(), b), buffers.end());
}

void Engine::CommitDeferredLocked()
{
    listener = listenerPending;
    for (SecondaryBuffer* b : buffers)
        b->CommitDeferredLocked();
}

// Giving the device back only clears the flag; buffers already lost are not restored here. One
// order counter runs through all the buffers, so their stop signals keep the order of the list.
void Engine::SetTakenLocked(bool isTaken, std::vector<PendingSignal>& signals)
{
    taken = isTaken;
    if (!isTaken)
        return;
    uint32_t order = 0;
    for (SecondaryBuffer* b : buffers)
        b->LoseLocked(signals, order);
}

void Engine::MixBlockLocked(int16_t* out, uint32_t frames, uint32_t base, std::vector<PendingSignal>& signals,
                            uint32_t& order)
{
    std::fill(m_accum.begin(), m_accum.begin() + 2 * frames, 0.0f);
    for (SecondaryBuffer* b : buffers)
    {
        if (!b->IsPlayingLocked())
            continue;
        float gl, gr;
        b->GainsLocked(*this, gl, gr);
        std::fill(m_voice.begin(), m_voice.begin() + 2 * frames, 0.0f);
        // RenderLocked counts frames from the start of this block. The entries it appends are
        // shifted by base, so frame 10 of the second block becomes 1034 of the whole mix.
        size_t first = signals.size();
        b->RenderLocked(m_voice.data(), frames, rate, signals, order);
        for (size_t i = first; i < signals.size(); ++i)
            signals[i].frame += base;
        for (uint32_t i = 0; i < frames; ++i)
        {
            // Gains are applied after rendering because the voice comes back with its effects run
            // but unscaled.
            m_accum[2 * i] += m_voice[2 * i] * gl;
            m_accum[2 * i + 1] += m_voice[2 * i + 1] * gr;
        }
    }
    // Frames count even when the samples are dropped, and the buffers have advanced by now, so a
    // null output keeps the same timing.
    mixedFrames += frames;
    if (!out)
        return;
    float master = MillibelToGain(masterVolume);
    StereoGain pan = PanToGain(masterPan);
    float ml = master * pan.left;
    float mr = master * pan.right;
    for (uint32_t i = 0; i < frames; ++i)
    {
        out[2 * i] = ToSample(m_accum[2 * i] * ml);
        out[2 * i + 1] = ToSample(m_accum[2 * i + 1] * mr);
    }
}

// Splits the request into blocks: 3000 frames are mixed as 1024, 1024 and 952. Signals are
// gathered under mutex but set after its release, so a woken thread can call into the engine at
// once. fireMutex stays held until the last one is set.
void Engine::Mix(int16_t* out, uint32_t frames)
{
    std::lock_guard<std::mutex> firing(fireMutex);
    std::vector<PendingSignal> signals;
    {
        std::lock_guard<std::mutex> guard(mutex);
        uint32_t order = 0;
        uint32_t done = 0;
        while (done < frames)
        {
            uint32_t n = std::min(kBlockFrames, frames - done);
            MixBlockLocked(out ? out + 2 * size_t(done) : nullptr, n, done, signals, order);
            done += n;
        }
    }
    // Signals arrive buffer by buffer, not in time order. std::sort is not stable, so order
    // decides between equal frames.
    std::sort(signals.begin(), signals.end(),
              [](const PendingSignal& a, const PendingSignal& b)
              { return a.frame != b.frame ? a.frame < b.frame : a.order < b.order; });
    for (const PendingSignal& s : signals)
        s.event->Set();
}
} // namespace dsound_impl
