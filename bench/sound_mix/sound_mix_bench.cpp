// The sounds' hot paths on the null output.
//
// BM_StreamRefill: one half (300 ms of 44.1 kHz stereo) written by a
// streamed sound from its wave reader at a software volume of -30 dB, the
// refill a stream thread does at each notification. realtime_x is seconds of
// sound refilled per second.
//
// BM_VolumeVsSdl: the same refill at -30 dB through the stream sound's own
// path (FillBufferWithSound: lock the half, read it from the wave reader and
// scale it in ReadWithVolume) beside the same read done by hand (a copy of
// the half from the wave data) followed by SDL_MixAudioFormat, which scales
// 16-bit samples by a volume and sums them into silence; ours_over_sdl is
// the time ratio. ours_at_0db_us is our refill without the scaling, for
// the share of the volume step.
//
// BM_StaticFill3D: a one-second 3D sound filled from stereo data (read, then
// the left channel kept), the work of a static sound's first play.
//
// BM_PlaySoundA: handing out and stopping one pooled effect of the automatic
// manager (reset, volume, start), as the game does for every hit.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <chrono>
#include <cstring>
#include <vector>

#include "dsoutput.h"
#include "sxautosndmgr.h"
#include "sxreaders.h"
#include "sxstaticsound.h"
#include "sxstreamsound.h"

namespace
{
using Clock = std::chrono::steady_clock;

std::vector<uint8_t> Wave(uint32_t frames, uint16_t channels, uint32_t rate)
{
    std::vector<uint8_t> pcm(size_t(frames) * channels * 2);
    for (size_t i = 0; i < pcm.size() / 2; ++i)
    {
        const int16_t v = int16_t((i * 37) % 20000 - 10000);
        std::memcpy(&pcm[2 * i], &v, 2);
    }
    auto u32 = [](std::vector<uint8_t>& b, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [](std::vector<uint8_t>& b, uint16_t v)
    {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    std::vector<uint8_t> w{'R', 'I', 'F', 'F'};
    u32(w, uint32_t(36 + pcm.size()));
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(w, 16);
    u16(w, 1);
    u16(w, channels);
    u32(w, rate);
    u32(w, rate * channels * 2);
    u16(w, uint16_t(channels * 2));
    u16(w, 16);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    u32(w, uint32_t(pcm.size()));
    w.insert(w.end(), pcm.begin(), pcm.end());
    return w;
}

REF<SX_BufferReader> ReaderOf(const std::vector<uint8_t>& file)
{
    REF<VMemoryResPtr> res(new VMemoryResPtr());
    res->Create("bench.wav", file.data(), uint32_t(file.size()));
    REF<SX_BufferReader> reader = SX_HlpCreateBufferReader(res->Ptr(), res->Length());
    reader->Open(res.get());
    res->Free();
    return reader;
}

// Serves one wave file under any name.
class OneFile : public AuxIUnknown<OneFile, VResFactory>
{
public:
    explicit OneFile(std::vector<uint8_t> file) : m_file(std::move(file)) {}
    VRes2Memory* CreateRes(const char* name, int) override
    {
        auto* res = new VMemoryResPtr();
        res->Create(name, m_file.data(), uint32_t(m_file.size()));
        return res;
    }

private:
    std::vector<uint8_t> m_file;
};

struct Rig
{
    SX_AutoSndMgr* mgr;
    Rig()
    {
        DSoundSetOutput(DSOUND_OUTPUT_NULL);
        mgr = new SX_AutoSndMgr();
        mgr->Initialize(reinterpret_cast<HWND>(uintptr_t(1)), DSSCL_PRIORITY, 0);
    }
    ~Rig()
    {
        mgr->FinalCleanup();
        mgr->SX_Device::FinalCleanup();
        mgr->Release();
    }
};

void BM_StreamRefill(benchmark::State& state)
{
    Rig rig;
    const std::vector<uint8_t> file = Wave(44100 * 20, 2, 44100);
    REF<SX_StreamSound> s(new SX_StreamSound(rig.mgr));
    s->Load(ReaderOf(file), DSBCAPS_CTRLVOLUME, GUID_NULL);
    s->SetVolume(-3000);
    s->SetPosition(0.0f);
    int64_t halves = 0;
    for (auto _ : state)
    {
        if (s->FillBufferWithSound() != S_OK)
            state.SkipWithError("refill failed");
        if (++halves % 60 == 0)
        {
            state.PauseTiming();
            s->SetPosition(0.0f); // stay inside the data
            state.ResumeTiming();
        }
    }
    const double seconds = double(state.iterations()) * 0.3;
    state.counters["realtime_x"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * s->get_HalfSize());
}
BENCHMARK(BM_StreamRefill);

void BM_VolumeVsSdl(benchmark::State& state)
{
    Rig rig;
    const std::vector<uint8_t> file = Wave(44100 * 20, 2, 44100);
    REF<SX_StreamSound> s(new SX_StreamSound(rig.mgr));
    REF<SX_StreamSound> flat(new SX_StreamSound(rig.mgr));
    s->Load(ReaderOf(file), DSBCAPS_CTRLVOLUME, GUID_NULL);
    flat->Load(ReaderOf(file), DSBCAPS_CTRLVOLUME, GUID_NULL);
    s->SetVolume(-3000);
    flat->SetVolume(0);
    s->SetPosition(0.0f);
    flat->SetPosition(0.0f);
    const uint32_t half = s->get_HalfSize();
    const uint8_t* pcm = file.data() + 44; // the data chunk of Wave's file
    const size_t pcmBytes = file.size() - 44;
    std::vector<uint8_t> read(half), sdl(half);
    size_t offset = 0;
    double oursTime = 0, flatTime = 0, sdlTime = 0;
    int64_t halves = 0;
    for (auto _ : state)
    {
        if (++halves % 60 == 0)
        {
            s->SetPosition(0.0f); // stay inside the data
            flat->SetPosition(0.0f);
        }
        if (offset + half > pcmBytes)
            offset = 0;
        auto t0 = Clock::now();
        if (s->FillBufferWithSound() != S_OK)
            state.SkipWithError("refill failed");
        auto t1 = Clock::now();
        std::memcpy(read.data(), pcm + offset, half);
        std::memset(sdl.data(), 0, half);
        SDL_MixAudioFormat(sdl.data(), read.data(), AUDIO_S16LSB, half, SDL_MIX_MAXVOLUME * 7 / 10);
        benchmark::DoNotOptimize(sdl.data());
        auto t2 = Clock::now();
        if (flat->FillBufferWithSound() != S_OK)
            state.SkipWithError("refill failed");
        auto t3 = Clock::now();
        offset += half;
        oursTime += std::chrono::duration<double>(t1 - t0).count();
        sdlTime += std::chrono::duration<double>(t2 - t1).count();
        flatTime += std::chrono::duration<double>(t3 - t2).count();
    }
    const double n = double(state.iterations());
    state.counters["ours_us"] = oursTime * 1e6 / n;
    state.counters["sdl_us"] = sdlTime * 1e6 / n;
    state.counters["ours_at_0db_us"] = flatTime * 1e6 / n;
    state.counters["ours_over_sdl"] = sdlTime > 0 ? oursTime / sdlTime : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * half);
}
BENCHMARK(BM_VolumeVsSdl);

void BM_StaticFill3D(benchmark::State& state)
{
    Rig rig;
    const std::vector<uint8_t> file = Wave(44100, 2, 44100);
    REF<SX_StaticSound> s(new SX_StaticSound(rig.mgr));
    s->Load(ReaderOf(file), DSBCAPS_CTRL3D, GUID_NULL);
    for (auto _ : state)
        if (s->FillBufferWithSound() != S_OK)
            state.SkipWithError("fill failed");
    state.counters["realtime_x"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StaticFill3D);

void BM_PlaySoundA(benchmark::State& state)
{
    Rig rig;
    rig.mgr->set_ResFactory(REF<VResFactory>(new OneFile(Wave(4410, 1, 22050))));
    for (auto _ : state)
    {
        SX_StaticSound* s = rig.mgr->PlaySoundA("hit.wav", 0, DSBCAPS_CTRLVOLUME, GUID_NULL, nullptr);
        if (!s)
        {
            state.SkipWithError("no sound");
            break;
        }
        s->Stop();
    }
}
BENCHMARK(BM_PlaySoundA);
} // namespace

BENCHMARK_MAIN();
