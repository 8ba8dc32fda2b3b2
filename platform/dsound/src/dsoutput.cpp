// Choosing the output, the null outputs, and the test controls.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "dsbuffer.h"
#include "dsdevice.h"
#include "dsengine.h"
#include "dsoutputs.h"

namespace dsound_impl
{
namespace
{
struct Settings
{
    // Guards the fields below, which are shared by the whole process.
    std::mutex lock;
    DSOUND_OUTPUT output = DSOUND_OUTPUT_AUTO;
    int nullDrivers = 1;
    bool haveCaps = false;
    DSCAPS caps{};
};

Settings& settings()
{
    // Left allocated on purpose, so calls made during process exit still find it.
    static Settings* s = new Settings;
    return *s;
}

// Mixes only when told: DSoundNullAdvance drives the engine directly.
class NullOutput final : public Output
{
public:
    bool Start(Engine*, uint32_t) override { return true; }
    void Stop() override {}
};

// Mixes in real time on a thread of its own and drops the samples.
class PacedNullOutput final : public Output
{
public:
    // Destroying a std::thread that is still joinable would terminate the process.
    ~PacedNullOutput() override { Stop(); }

    bool Start(Engine* engine, uint32_t rate) override
    {
        // Ends any earlier run first. With that thread joined, m_stop can be cleared without the
        // lock.
        Stop();
        m_stop = false;
        m_thread = std::thread([this, engine, rate] { Run(engine, rate); });
        return true;
    }

    void Stop() override
    {
        {
            // The flag is set under the lock so that Run cannot test it, miss the change and then
            // sleep through the wake-up.
            std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        // Waits for a Mix in progress to finish, so the caller must not hold the engine's locks
        // that Mix needs.
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    // Works out the frames due from the total time since the start, not from the length of each
    // sleep, so late wake-ups do not add up to drift. At 44100 Hz, 10 ms after the start makes 441
    // frames due.
    void Run(Engine* engine, uint32_t rate)
    {
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        uint64_t done = 0;
        std::unique_lock<std::mutex> guard(m_lock);
        while (!m_stop)
        {
            // An early or spurious wake-up does no harm, since the time is measured again below.
            m_wake.wait_for(guard, std::chrono::milliseconds(10));
            if (m_stop)
                break;
            // Mixing runs without m_lock, so Stop can raise the flag meanwhile; the loop sees it
            // once the lock is taken again.
            guard.unlock();
            auto us = std::chrono::duration_cast<std::chrono::microseconds>(clock::now() - start).count();
            uint64_t due = uint64_t(us) * rate / 1000000;
            // After a stall, catch up by at most a second.
            if (due > done + rate)
                done = due - rate;
            // After a 5 s stall at 44100 Hz with done at 0, due is 220500 and done is moved up to
            // 176400, so one second is mixed and the rest skipped. The difference is at most rate
            // and fits 32 bits.
            if (due > done)
            {
                engine->Mix(nullptr, uint32_t(due - done));
                done = due;
            }
            guard.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

bool DisplayPresent()
{
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    return (x && *x) || (w && *w);
}

DSOUND_OUTPUT ResolveAuto()
{
    // The environment variable overrides detection. An unknown value is ignored and falls through
    // to the checks below.
    if (const char* env = std::getenv("ORVANE_AUDIO"))
    {
        if (std::strcmp(env, "sdl") == 0)
            return DSOUND_OUTPUT_SDL;
        if (std::strcmp(env, "null") == 0)
            return DSOUND_OUTPUT_NULL_PACED;
        if (std::strcmp(env, "manual") == 0)
            return DSOUND_OUTPUT_NULL;
    }
    // Without a display the sound card is not probed, and the paced null output is chosen with no
    // message.
    if (DisplayPresent())
    {
        if (SdlAvailable())
            return DSOUND_OUTPUT_SDL;
        SayNoAudio();
    }
    return DSOUND_OUTPUT_NULL_PACED;
}

Device* AsDevice(IDirectSound8* ds)
{
    // The cast yields null for an IDirectSound8 that is not a Device, so callers need only one
    // test.
    return ds ? dynamic_cast<Device*>(ds) : nullptr;
}
} // namespace

// An explicit DSoundSetOutput choice is read afresh on each call and wins over the stored answer.
// Only the automatic choice is kept, so changing the environment after the first probe has no
// effect.
DSOUND_OUTPUT ResolveOutput()
{
    DSOUND_OUTPUT chosen;
    {
        // The lock is dropped before the slow probe below.
        Settings& s = settings();
        std::lock_guard<std::mutex> guard(s.lock);
        chosen = s.output;
    }
    if (chosen != DSOUND_OUTPUT_AUTO)
        return chosen;
    // Probing the sound card is slow; the answer holds for the process.
    static const DSOUND_OUTPUT resolved = ResolveAuto();
    return resolved;
}

std::unique_ptr<Output> MakeOutput(DSOUND_OUTPUT kind, int driverIndex)
{
    switch (kind)
    {
    case DSOUND_OUTPUT_SDL:
        return MakeSdlOutput(driverIndex);
    case DSOUND_OUTPUT_NULL_PACED:
        return std::make_unique<PacedNullOutput>();
    // The manual null output, and any kind without a case of its own, ends up here. The null
    // outputs ignore driverIndex.
    default:
        return std::make_unique<NullOutput>();
    }
}

std::vector<std::string> DriverNames(DSOUND_OUTPUT kind)
{
    if (kind == DSOUND_OUTPUT_SDL)
        return SdlDriverNames();
    int count;
    {
        Settings& s = settings();
        std::lock_guard<std::mutex> guard(s.lock);
        count = s.nullDrivers;
    }
    std::vector<std::string> names;
    // A count of 3 gives "Null Output", "Null Output 2" and "Null Output 3"; a count of 0 gives an
    // empty list.
    for (int i = 0; i < count; ++i)
        names.push_back(i == 0 ? std::string("Null Output") : "Null Output " + std::to_string(i + 1));
    return names;
}

DSCAPS DefaultCaps()
{
    DSCAPS c{};
    c.dwSize = sizeof(DSCAPS);
    c.dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT |
                DSCAPS_SECONDARY16BIT;
    c.dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
    c.dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
    c.dwPrimaryBuffers = 1;
    return c;
}

DSCAPS NullCaps()
{
    Settings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    // DefaultCaps does not touch the settings, so calling it with their lock held cannot deadlock.
    if (!s.haveCaps)
        return DefaultCaps();
    DSCAPS c = s.caps;
    // The size is set here whatever the stored record held.
    c.dwSize = sizeof(DSCAPS);
    return c;
}
} // namespace dsound_impl

using namespace dsound_impl;

// Returns the old choice so that a caller can put it back. Devices that already exist keep their
// kind, which is fixed when their engine is made.
DSOUND_OUTPUT DSoundSetOutput(DSOUND_OUTPUT output)
{
    Settings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    DSOUND_OUTPUT old = s.output;
    s.output = output;
    return old;
}

DSOUND_OUTPUT DSoundGetOutput()
{
    Settings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.output;
}

DSOUND_OUTPUT DSoundDeviceOutput(IDirectSound8* ds)
{
    Device* d = AsDevice(ds);
    // AUTO stands for a null or foreign object.
    return d ? d->engine().kind : DSOUND_OUTPUT_AUTO;
}

HRESULT DSoundNullAdvance(IDirectSound8* ds, DWORD frames, int16_t* out)
{
    Device* d = AsDevice(ds);
    if (!d)
        return DSERR_INVALIDPARAM;
    // Only the manual null output waits to be driven; a paced device is already mixed by its own
    // thread, and a second driver would advance its buffers too fast.
    if (d->engine().kind != DSOUND_OUTPUT_NULL)
        return DSERR_INVALIDCALL;
    d->engine().Mix(out, frames);
    return DS_OK;
}

uint64_t DSoundMixedFrames(IDirectSound8* ds)
{
    Device* d = AsDevice(ds);
    if (!d)
        return 0;
    // The mixing thread updates this counter under the same mutex.
    std::lock_guard<std::mutex> guard(d->engine().mutex);
    return d->engine().mixedFrames;
}

uint64_t DSound3DAllParameterSets(IDirectSound3DBuffer* buffer)
{
    auto* b = buffer ? dynamic_cast<SecondaryBuffer::Buffer3D*>(buffer) : nullptr;
    return b ? b->AllParameterSets() : 0;
}

HRESULT DSoundLoseBuffer(IDirectSoundBuffer* buffer)
{
    auto* b = buffer ? dynamic_cast<SecondaryBuffer*>(buffer) : nullptr;
    if (!b)
        return DSERR_INVALIDPARAM;
    b->LoseFromOutside();
    return DS_OK;
}

HRESULT DSoundSetDeviceTaken(IDirectSound8* ds, BOOL taken)
{
    Device* d = AsDevice(ds);
    if (!d)
        return DSERR_INVALIDPARAM;
    // Follows the same pattern as Engine::Mix: fireMutex before mutex, signals collected under
    // both, then set once mutex is released.
    std::lock_guard<std::mutex> firing(d->engine().fireMutex);
    std::vector<PendingSignal> signals;
    {
        std::lock_guard<std::mutex> guard(d->engine().mutex);
        d->engine().SetTakenLocked(taken != FALSE, signals);
    }
    for (const PendingSignal& s : signals)
        s.event->Set();
    return DS_OK;
}

void DSoundNullSetDriverCount(int count)
{
    Settings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    // A negative count becomes 0. With no drivers, creating a null device fails with
    // DSERR_NODRIVER and enumeration reports nothing.
    s.nullDrivers = count < 0 ? 0 : count;
}

void DSoundNullSetCaps(const DSCAPS* caps)
{
    Settings& s = settings();
    std::lock_guard<std::mutex> guard(s.lock);
    // Null goes back to the default caps. Existing engines hold a copy of their own, so only
    // devices created later see the change.
    s.haveCaps = caps != nullptr;
    if (caps)
        s.caps = *caps;
}
