#pragma once
// Playing sounds on the null output: devices on the virtual clock, sound
// data served by name from memory, marked PCM whose frames can be found in
// the mix, an event recorder, readers that misbehave on purpose, a sound
// that only records its play requests, and ways to hold or drain the
// device's worker thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dsoutput.h"
#include "soundtest_util.h"
#include "sxautosndmgr.h"
#include "sxdevice.h"
#include "sxreaders.h"
#include "sxsound.h"
#include "sxstaticsound.h"
#include "sxstreamsound.h"
#include "vres2memory.h"

namespace sxplay
{
using soundtest::Bytes;

inline HWND FakeWindow()
{
    return reinterpret_cast<HWND>(uintptr_t(0x2000));
}

// The format the device's primary buffer reports.
inline WAVEFORMATEX PrimaryFormat(SX_Device* d)
{
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    WAVEFORMATEX f{};
    EXPECT_EQ(DS_OK, d->get_DirectSound()->CreateSoundBuffer(&desc, &primary, nullptr));
    if (primary)
    {
        EXPECT_EQ(DS_OK, primary->GetFormat(&f, sizeof(f), nullptr));
        primary->Release();
    }
    return f;
}

// The value of frame k's first channel in marked PCM; the second channel
// holds its negation. Small enough to pass the mixer's float path exactly
// (within one step), never zero so that silence is told apart.
inline int16_t Marker(uint32_t frame)
{
    return int16_t(frame % 15000 + 1);
}

inline Bytes MarkedPcm16(uint32_t frames, int channels)
{
    Bytes b;
    b.reserve(size_t(frames) * channels * 2);
    for (uint32_t k = 0; k < frames; ++k)
        for (int c = 0; c < channels; ++c)
        {
            const int16_t v = int16_t(c == 0 ? Marker(k) : -Marker(k));
            b.push_back(uint8_t(v));
            b.push_back(uint8_t(uint16_t(v) >> 8));
        }
    return b;
}

inline Bytes MarkedWave(uint32_t frames, int channels, uint32_t rate = 44100)
{
    return soundtest::PcmWave(MarkedPcm16(frames, channels), uint16_t(channels), rate, 16);
}

inline int16_t SampleAt(const uint8_t* p)
{
    return int16_t(uint16_t(p[0]) | (uint16_t(p[1]) << 8));
}

// Index of the first frame of mix (interleaved stereo) whose left sample is
// not silent, or -1.
inline long FirstSound(const std::vector<int16_t>& mix)
{
    for (size_t i = 0; i < mix.size() / 2; ++i)
        if (mix[2 * i] != 0)
            return long(i);
    return -1;
}

// The number of marked frames found in order from mix frame `at` on, starting
// with marker frame `first`.
inline uint32_t MarkedRun(const std::vector<int16_t>& mix, size_t at, uint32_t first, uint32_t want)
{
    uint32_t n = 0;
    while (n < want && at + n < mix.size() / 2)
    {
        const int expect = Marker(first + n);
        if (std::abs(mix[2 * (at + n)] - expect) > 1 || std::abs(mix[2 * (at + n) + 1] + expect) > 1)
            break;
        ++n;
    }
    return n;
}

inline bool Silent(const std::vector<int16_t>& mix, size_t fromFrame, size_t toFrame)
{
    for (size_t i = 2 * fromFrame; i < 2 * toFrame && i < mix.size(); ++i)
        if (mix[i] != 0)
            return false;
    return true;
}

// Named sound data in memory. Names without data go to maker when one is
// set; requests counts every CreateRes.
class MemFactory : public AuxIUnknown<MemFactory, VResFactory>
{
public:
    void Add(const std::string& name, Bytes data)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_files[name] = std::move(data);
    }
    VRes2Memory* CreateRes(const char* name, int) override
    {
        requests.fetch_add(1);
        Bytes data;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            auto it = m_files.find(name ? name : "");
            if (it != m_files.end())
                data = it->second;
            else if (maker && name)
                data = maker(name);
        }
        if (data.empty())
            return nullptr;
        auto* res = new VMemoryResPtr();
        res->Create(name, data.data(), uint32_t(data.size()));
        return res;
    }

    std::function<Bytes(const std::string&)> maker;
    std::atomic<int> requests{0};

private:
    std::mutex m_lock;
    std::map<std::string, Bytes> m_files;
};

// An opened reader over a whole file held in memory.
inline REF<SX_BufferReader> ReaderOf(const Bytes& file, const char* name = "mem.wav")
{
    REF<VMemoryResPtr> res(new VMemoryResPtr());
    res->Create(name, file.data(), uint32_t(file.size()));
    REF<SX_BufferReader> reader = SX_HlpCreateBufferReader(res->Ptr(), res->Length());
    EXPECT_TRUE(reader != nullptr);
    if (reader)
    {
        EXPECT_EQ(S_OK, reader->Open(res.get()));
    }
    res->Free();
    return reader;
}

struct Event
{
    uint32_t code;
    HRESULT result;
    std::thread::id thread;
};

// Records a sound's events; waits are bounded so that a lost event fails the
// test instead of hanging it.
class EventLog : public AuxIUnknown<EventLog, SX_EventNotify>
{
public:
    void OnSoundEvent(SX_Sound*, uint32_t code, HRESULT result) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.push_back({code, result, std::this_thread::get_id()});
        m_changed.notify_all();
    }
    std::vector<Event> Events()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_events;
    }
    std::vector<uint32_t> Codes()
    {
        std::vector<uint32_t> codes;
        for (const Event& e : Events())
            codes.push_back(e.code);
        return codes;
    }
    int Count(uint32_t code)
    {
        int n = 0;
        for (const Event& e : Events())
            n += e.code == code;
        return n;
    }
    bool WaitUntil(const std::function<bool(const std::vector<Event>&)>& done)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(20), [&] { return done(m_events); });
    }
    bool WaitCount(uint32_t code, int n)
    {
        return WaitUntil(
            [&](const std::vector<Event>& events)
            {
                int c = 0;
                for (const Event& e : events)
                    c += e.code == code;
                return c >= n;
            });
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_events.clear();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

// The half notifications a stream thread has answered, from its events: a
// refill, or the end of a stream played once (which may come between two
// half notifications, and then stands for the one it ends before). A looping
// stream's pass ends come with the notifications and are not counted. A
// positioning's refill event counts too; callers compare counts.
inline int HandledNotifications(const std::vector<Event>& events, bool looping)
{
    int n = 0;
    for (const Event& e : events)
    {
        n += e.code == SX_EVENT_REFILL;
        n += e.code == SX_EVENT_END && !looping;
    }
    return n;
}

// A device class with its protected parts in reach.
template <class Base> class Exposed : public Base
{
public:
    DSEvent* QuitEvent() const { return this->m_pQuitEvent; }
    bool HasWorker() const { return this->m_worker.joinable(); }
    int ChainLength()
    {
        std::lock_guard<std::mutex> guard(this->m_chainLock);
        int n = 0;
        for (SX_ResChain* r = this->m_pHead; r; r = r->get_Next())
            ++n;
        return n;
    }
    size_t PoolSize() requires std::is_base_of_v<SX_AutoSndMgr, Base>
    {
        std::lock_guard<xlock> guard(this->m_poolLock);
        return this->m_pool.size();
    }
};

// A sound that records its play requests and does nothing else. A call is
// recorded (and its waiters woken) as it begins, before onPlay runs.
class ProbeSound : public SX_Sound
{
public:
    struct Call
    {
        DWORD flags;
        DWORD priority;
        SX_FX_EnvReverb* reverb;
        std::thread::id thread;
    };

    explicit ProbeSound(SX_Device* device) : SX_Sound(device) {}

    int FinalCleanup() override { return SX_ResChain::FinalCleanup(); }
    HRESULT Load(SX_BufferReader*, DWORD, REFGUID) override { return E_NOTIMPL; }
    int Play(DWORD flags, DWORD priority, SX_FX_EnvReverb* reverb) override
    {
        {
            std::lock_guard<std::mutex> guard(m_callLock);
            m_calls.push_back({flags, priority, reverb, std::this_thread::get_id()});
        }
        m_played.notify_all();
        if (onPlay)
            onPlay();
        return 1;
    }
    int Pause() override { return 0; }
    int Stop() override { return 0; }
    float GetDuration() override { return 0.0f; }
    float GetPosition() override { return 0.0f; }
    int SetPosition(float) override { return 0; }

    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> guard(m_callLock);
        return m_calls;
    }
    bool WaitCalls(size_t n)
    {
        std::unique_lock<std::mutex> guard(m_callLock);
        return m_played.wait_for(guard, std::chrono::seconds(20), [&] { return m_calls.size() >= n; });
    }
    int RefCount() const { return m_refCount.load(); }

    std::function<void()> onPlay;

private:
    std::mutex m_callLock;
    std::condition_variable m_played;
    std::vector<Call> m_calls;
};

// Holds a device's worker thread inside a queued request until Open, so
// that a test can look at requests queued behind it before the worker
// reaches them. The worker may still be leaving the request when the gate
// goes, so what it waits on is shared with it.
class WorkerGate
{
public:
    explicit WorkerGate(SX_Device* device)
        : m_device(device), m_probe(new ProbeSound(device)), m_state(std::make_shared<State>())
    {
        m_probe->onPlay = [state = m_state]
        {
            std::unique_lock<std::mutex> guard(state->lock);
            state->opened.wait_for(guard, std::chrono::seconds(20), [&] { return state->open; });
        };
    }
    ~WorkerGate() { Open(); }

    // Queues the holding request (the device needs its worker) and waits
    // until the worker is inside it.
    bool Close()
    {
        const size_t before = m_probe->Calls().size();
        m_device->__PushPipe(m_probe, SX_PLAY_QUEUED, 0, nullptr);
        return m_probe->WaitCalls(before + 1);
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> guard(m_state->lock);
            m_state->open = true;
        }
        m_state->opened.notify_all();
    }

private:
    struct State
    {
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
    };
    SX_Device* m_device;
    REF<ProbeSound> m_probe;
    std::shared_ptr<State> m_state;
};

// Waits until the device's worker has carried out every request queued so
// far: requests run in order, so once a request queued now has run, so have
// all before it. One probe serves every wait (it stays on the chain).
class WorkerDrain
{
public:
    explicit WorkerDrain(SX_Device* device) : m_device(device), m_probe(new ProbeSound(device)) {}

    bool operator()()
    {
        const size_t before = m_probe->Calls().size();
        m_device->__PushPipe(m_probe, SX_PLAY_QUEUED, 0, nullptr);
        return m_probe->WaitCalls(before + 1);
    }

private:
    SX_Device* m_device;
    REF<ProbeSound> m_probe;
};

// Wraps a reader and can cut its data short, fail its reads, and record
// whether two callers were ever inside it at once.
class WatchReader : public AuxIUnknown<WatchReader, SX_BufferReader>
{
public:
    explicit WatchReader(SX_BufferReader* inner) { m_inner = inner; }

    HRESULT Open(const void*, uint32_t) override { return E_NOTIMPL; }
    WAVEFORMATEX* GetFormat() override { return m_inner->GetFormat(); }
    uint32_t GetSize() override { return m_inner->GetSize() + extraSize; }
    HRESULT ResetFile() override
    {
        Enter e(*this);
        return m_inner->ResetFile();
    }
    HRESULT Seek(int32_t offset, int origin) override
    {
        Enter e(*this);
        return m_inner->Seek(offset, origin);
    }
    HRESULT Read(void* dst, uint32_t size, uint32_t* read) override
    {
        Enter e(*this);
        if (failReads)
            return E_FAIL;
        // Give another filler the chance to come in while this one reads.
        std::this_thread::yield();
        return m_inner->Read(dst, size, read);
    }

    uint32_t extraSize = 0; // claimed beyond what the data holds
    std::atomic<bool> failReads{false};
    std::atomic<int> maxInside{0};

private:
    struct Enter
    {
        explicit Enter(WatchReader& r) : reader(r)
        {
            int now = reader.m_inside.fetch_add(1) + 1;
            int seen = reader.maxInside.load();
            while (now > seen && !reader.maxInside.compare_exchange_weak(seen, now))
            {
            }
        }
        ~Enter() { reader.m_inside.fetch_sub(1); }
        WatchReader& reader;
    };
    REF<SX_BufferReader> m_inner;
    std::atomic<int> m_inside{0};
};

// The threads of this process.
inline int ThreadCount()
{
    // ThreadSanitizer's runtime starts a thread of its own with the first
    // thread the program makes: one made and joined here has it counted
    // from the start.
    // The joined thread is waited out of the list, so that a count taken
    // right after this one does not include it.
    static const bool warmed = []
    {
        std::atomic<pid_t> tid{0};
        std::thread([&] { tid = static_cast<pid_t>(::syscall(SYS_gettid)); }).join();
        const std::string entry = "/proc/self/task/" + std::to_string(tid.load());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (::access(entry.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }();
    (void)warmed;
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task"))
    {
        while (dirent* e = readdir(dir))
            n += e->d_name[0] != '.';
        closedir(dir);
    }
    return n;
}

// The threads of this process once it has come down to expect. A joined
// thread can still be listed for a moment after the join returns (the
// kernel wakes the joiner before it drops the thread), and no event marks
// the drop, so this polls, up to a bound far beyond that moment.
inline int ThreadCountSettled(int expect)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int n = ThreadCount();
    while (n > expect && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        n = ThreadCount();
    }
    return n;
}

// Every test of the device family: the null output, drivers and
// capabilities back to their defaults afterwards, and one factory.
class SoundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        DSoundSetOutput(DSOUND_OUTPUT_NULL);
        factory = REF<MemFactory>(new MemFactory());
    }
    void TearDown() override
    {
        for (SX_Device* d : m_devices)
        {
            d->FinalCleanup();
            d->SX_Device::FinalCleanup();
            d->Release();
        }
        m_devices.clear();
        DSoundNullSetDriverCount(1);
        DSoundNullSetCaps(nullptr);
    }

    // A device of class D on the factory, initialised; cleaned up and
    // released at tear-down.
    template <class D = Exposed<SX_Device>> D* Open(bool initialise = true)
    {
        D* d = new D();
        d->set_ResFactory(factory);
        if (initialise)
        {
            EXPECT_EQ(1, d->Initialize(FakeWindow(), DSSCL_PRIORITY, 0));
        }
        m_devices.push_back(d);
        return d;
    }

    // Mixes frames on the device's virtual clock.
    static std::vector<int16_t> Advance(SX_Device* d, uint32_t frames)
    {
        std::vector<int16_t> mix(size_t(frames) * 2);
        EXPECT_EQ(DS_OK, DSoundNullAdvance(d->get_DirectSound(), frames, mix.data()));
        return mix;
    }

    REF<MemFactory> factory;

private:
    std::vector<SX_Device*> m_devices;
};
} // namespace sxplay
