// The sound layer's hot paths: the software mixer and Ogg Vorbis decoding.
//
// BM_Mix/<voices>: one second of the 44.1 kHz mix on the null output, with
// that many looping voices (a mix of 22,050 Hz mono, resampled, and
// 44,100 Hz stereo; volume and pan set). Reports us_per_voice (microseconds
// of mixing per voice per second of sound) and realtime_x (seconds of sound
// mixed per second).
//
// BM_MixVsSdl: 64 stereo 16-bit voices at the mix rate, no resampling, mixed
// by us and by SDL_MixAudioFormat (which scales and sums 16-bit samples,
// nothing more) on the same data; ours_over_sdl is the time ratio.
//
// BM_OggDecode: ten seconds of 44.1 kHz stereo Vorbis decoded by
// SX_OggReader and by vorbisfile directly on the same bytes. SX_OggReader
// decodes through vorbisfile itself, so this measures the overhead of our
// wrapper (its reads, buffers and format conversion), not a second decoder:
// realtime_x is seconds of sound decoded per second,
// wrapper_overhead_over_vorbisfile the time ratio (1 means no overhead).
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "dsoutput.h"
#include "oggencode.h"
#include "sxoggreader.h"

namespace
{
constexpr uint32_t kRate = 44100;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// A null device with voices looping one second of a sine each.
struct MixRig
{
    IDirectSound8* ds = nullptr;
    std::vector<IDirectSoundBuffer*> voices;
    std::vector<int16_t> out;

    MixRig(int count, bool resampled)
    {
        DSoundSetOutput(DSOUND_OUTPUT_NULL);
        DirectSoundCreate8(nullptr, &ds, nullptr);
        ds->SetCooperativeLevel(reinterpret_cast<HWND>(uintptr_t(1)), DSSCL_PRIORITY);
        for (int i = 0; i < count; ++i)
        {
            const bool mono = resampled && i % 2 == 0;
            const uint32_t rate = mono ? 22050 : kRate;
            const uint16_t channels = mono ? 1 : 2;
            WAVEFORMATEX f{WAVE_FORMAT_PCM,        channels, rate, rate * 2u * channels,
                           uint16_t(2 * channels), 16,       0};
            DSBUFFERDESC d{};
            d.dwSize = sizeof(d);
            d.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;
            d.dwBufferBytes = f.nAvgBytesPerSec;
            d.lpwfxFormat = &f;
            IDirectSoundBuffer* b = nullptr;
            if (FAILED(ds->CreateSoundBuffer(&d, &b, nullptr)))
                continue;
            void* p = nullptr;
            DWORD n = 0;
            b->Lock(0, 0, &p, &n, nullptr, nullptr, DSBLOCK_ENTIREBUFFER);
            auto* s = static_cast<int16_t*>(p);
            for (DWORD k = 0; k < n / 2; ++k)
                s[k] = int16_t(3000 * std::sin(2 * M_PI * (220 + 10 * i) * (k / channels) / double(rate)));
            b->Unlock(p, n, nullptr, 0);
            b->SetVolume(-300 * (i % 4));
            b->SetPan(-5000 + 10000 * (i % 8) / 7);
            b->Play(0, 0, DSBPLAY_LOOPING);
            voices.push_back(b);
        }
        out.resize(2 * kRate);
    }
    ~MixRig()
    {
        for (IDirectSoundBuffer* b : voices)
            b->Release();
        if (ds)
            ds->Release();
    }
    void MixOneSecond() { DSoundNullAdvance(ds, kRate, out.data()); }
};

void BM_Mix(benchmark::State& state)
{
    const int count = int(state.range(0));
    MixRig rig(count, true);
    if (int(rig.voices.size()) != count)
    {
        state.SkipWithError("buffers could not be made");
        return;
    }
    double mixing = 0;
    for (auto _ : state)
    {
        auto t0 = Clock::now();
        rig.MixOneSecond();
        mixing += Seconds(Clock::now() - t0);
        benchmark::DoNotOptimize(rig.out.data());
    }
    const double n = double(state.iterations());
    state.counters["us_per_voice"] = mixing * 1e6 / (n * count);
    state.counters["realtime_x"] = mixing > 0 ? n / mixing : 0;
}

// Runs both sides alternately on the same data and reports per-side times.
void BM_MixVsSdl(benchmark::State& state)
{
    const int count = 64;
    MixRig rig(count, false);
    // The same voices as 16-bit stereo streams for SDL, volume near ours.
    std::vector<std::vector<int16_t>> streams(count, std::vector<int16_t>(2 * kRate));
    for (int i = 0; i < count; ++i)
        for (uint32_t k = 0; k < kRate; ++k)
            streams[i][2 * k] = streams[i][2 * k + 1] =
                int16_t(3000 * std::sin(2 * M_PI * (220 + 10 * i) * k / double(kRate)));
    std::vector<int16_t> sdlOut(2 * kRate);
    double ours = 0, sdl = 0;
    for (auto _ : state)
    {
        auto t0 = Clock::now();
        rig.MixOneSecond();
        auto t1 = Clock::now();
        std::memset(sdlOut.data(), 0, sdlOut.size() * 2);
        for (int i = 0; i < count; ++i)
            SDL_MixAudioFormat(reinterpret_cast<Uint8*>(sdlOut.data()),
                               reinterpret_cast<const Uint8*>(streams[i].data()), AUDIO_S16SYS,
                               Uint32(sdlOut.size() * 2), 100);
        auto t2 = Clock::now();
        ours += Seconds(t1 - t0);
        sdl += Seconds(t2 - t1);
        benchmark::DoNotOptimize(rig.out.data());
        benchmark::DoNotOptimize(sdlOut.data());
    }
    const double n = double(state.iterations());
    state.counters["ours_us_per_voice"] = ours * 1e6 / (n * count);
    state.counters["sdl_us_per_voice"] = sdl * 1e6 / (n * count);
    state.counters["ours_over_sdl"] = sdl > 0 ? ours / sdl : 0;
}

// Two channels of a 330 Hz sine and its octave.
std::vector<uint8_t> EncodeSine(int channels, uint32_t rate, uint32_t frames)
{
    return soundtest::EncodeVorbis(channels, rate, frames, 0.5f, 7, 4096,
                                   [rate](uint32_t frame, int c)
                                   { return 0.4 * std::sin(2 * M_PI * 330.0 * (c + 1) * frame / rate); });
}

const std::vector<uint8_t>& TenSeconds()
{
    static const std::vector<uint8_t> ogg = EncodeSine(2, kRate, 10 * kRate);
    return ogg;
}

// vorbisfile reading the same bytes through plain memory callbacks.
struct Memory
{
    const uint8_t* data;
    size_t size;
    size_t pos;
};

size_t MemRead(void* ptr, size_t size, size_t count, void* src)
{
    auto* m = static_cast<Memory*>(src);
    size_t n = std::min(size * count, m->size - m->pos);
    std::memcpy(ptr, m->data + m->pos, n);
    m->pos += n;
    return n / size;
}

int MemSeek(void* src, ogg_int64_t off, int whence)
{
    auto* m = static_cast<Memory*>(src);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m->pos) : int64_t(m->size);
    if (base + off < 0 || base + off > int64_t(m->size))
        return -1;
    m->pos = size_t(base + off);
    return 0;
}

long MemTell(void* src)
{
    return long(static_cast<Memory*>(src)->pos);
}

uint64_t DecodeWithVorbisfile(const std::vector<uint8_t>& ogg, std::vector<char>& buf)
{
    Memory m{ogg.data(), ogg.size(), 0};
    ov_callbacks cb{MemRead, MemSeek, nullptr, MemTell};
    OggVorbis_File vf;
    if (ov_open_callbacks(&m, &vf, nullptr, 0, cb) != 0)
        return 0;
    uint64_t total = 0;
    int stream = 0;
    for (;;)
    {
        long got = ov_read(&vf, buf.data(), int(buf.size()), 0, 2, 1, &stream);
        if (got <= 0)
            break;
        total += uint64_t(got);
    }
    ov_clear(&vf);
    return total;
}

uint64_t DecodeWithReader(const std::vector<uint8_t>& ogg, std::vector<char>& buf)
{
    REF<SX_OggReader> r(new SX_OggReader());
    if (r->Open(ogg.data(), uint32_t(ogg.size())) != S_OK)
        return 0;
    uint64_t total = 0;
    for (;;)
    {
        uint32_t n = 0;
        if (r->Read(buf.data(), uint32_t(buf.size()), &n) != S_OK || n == 0)
            break;
        total += n;
    }
    return total;
}

void BM_OggDecode(benchmark::State& state)
{
    const std::vector<uint8_t>& ogg = TenSeconds();
    std::vector<char> buf(64 * 1024);
    double ours = 0, peer = 0;
    uint64_t bytes = 0;
    for (auto _ : state)
    {
        auto t0 = Clock::now();
        bytes = DecodeWithReader(ogg, buf);
        auto t1 = Clock::now();
        uint64_t peerBytes = DecodeWithVorbisfile(ogg, buf);
        auto t2 = Clock::now();
        if (bytes != peerBytes || bytes == 0)
        {
            state.SkipWithError("the decoders disagree");
            return;
        }
        ours += Seconds(t1 - t0);
        peer += Seconds(t2 - t1);
    }
    const double n = double(state.iterations());
    const double audioSeconds = double(bytes) / (4.0 * kRate);
    state.counters["realtime_x"] = ours > 0 ? audioSeconds * n / ours : 0;
    state.counters["vorbisfile_realtime_x"] = peer > 0 ? audioSeconds * n / peer : 0;
    state.counters["wrapper_overhead_over_vorbisfile"] = peer > 0 ? ours / peer : 0;
}
} // namespace

BENCHMARK(BM_Mix)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixVsSdl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OggDecode)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
