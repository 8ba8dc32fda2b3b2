// The renderer's JPEG decoder (CJPEGImg::LoadJPEG, with the process's default
// set-up: SIMD routines, RGB565) against libjpeg-turbo decoding the same
// files to RGB565, first with its default settings (JDCT_ISLOW, fancy
// upsampling), then with its fast ones (JDCT_IFAST, no fancy upsampling).
// Each iteration runs all three on the same files; the counters give the
// time of each and ours_over_default / ours_over_fast (below 1: ours is
// faster). LoadJPEG rewrites its input, so ours decodes a fresh copy, as the
// renderer's image loader does; the copy is timed with it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "jpeg_fixtures.h"
#include "jpegimg.h"

namespace
{
using Files = std::vector<std::vector<uint8_t>>;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

const Files& workload(int which)
{
    static Files sets[4];
    Files& f = sets[which];
    if (!f.empty())
        return f;
    jpegfix::Options o;
    switch (which)
    {
    case 0: // photo, 4:2:0
        f.push_back(jpegfix::encode(jpegfix::photo(1024, 768, 3), o));
        break;
    case 1: // photo, 4:4:4
        o.lumaH = o.lumaV = 1;
        f.push_back(jpegfix::encode(jpegfix::photo(1024, 768, 3), o));
        break;
    case 2: // photo, grey
        f.push_back(jpegfix::encode(jpegfix::photo(1024, 768, 1), o));
        break;
    default: // 64 small UI images
        for (uint32_t i = 0; i < 64; ++i)
            f.push_back(
                jpegfix::encode(i % 2 ? jpegfix::photo(64, 64, 3, i) : jpegfix::synthetic(64, 64, 3, i), o));
        break;
    }
    return f;
}

const char* const kNames[] = {"photo_1024x768_420", "photo_1024x768_444", "photo_1024x768_grey",
                              "ui_64x64_x64"};

void decodeOurs(const Files& files, std::vector<uint8_t>& scratch)
{
    for (const auto& file : files)
    {
        scratch.resize(file.size());
        std::memcpy(scratch.data(), file.data(), file.size());
        CJPEGImg img;
        if (!img.LoadJPEG(scratch.data(), scratch.size()))
            std::abort();
        benchmark::DoNotOptimize(img.m_pixels[0]);
    }
}

void decodeLibjpeg(const Files& files, bool fast)
{
    for (const auto& file : files)
    {
        jpegfix::Rgb565 out;
        if (!jpegfix::decodeRgb565(file.data(), file.size(), fast, !fast, out))
            std::abort();
        benchmark::DoNotOptimize(out.pixels[0]);
    }
}

void BM_JpegVsLibjpeg(benchmark::State& state)
{
    const Files& files = workload(int(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    std::vector<uint8_t> scratch;
    double ours = 0, def = 0, fast = 0;
    for (auto _ : state)
    {
        const double t0 = now();
        decodeOurs(files, scratch);
        const double t1 = now();
        decodeLibjpeg(files, false);
        const double t2 = now();
        decodeLibjpeg(files, true);
        const double t3 = now();
        ours += t1 - t0;
        def += t2 - t1;
        fast += t3 - t2;
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours * 1e3 / n;
    state.counters["libjpeg_default_ms"] = def * 1e3 / n;
    state.counters["libjpeg_fast_ms"] = fast * 1e3 / n;
    state.counters["ours_over_default"] = def > 0 ? ours / def : 0;
    state.counters["ours_over_fast"] = fast > 0 ? ours / fast : 0;
}

// Ours alone, for profiling.
void BM_LoadJPEG(benchmark::State& state)
{
    const Files& files = workload(int(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    std::vector<uint8_t> scratch;
    for (auto _ : state)
        decodeOurs(files, scratch);
}
} // namespace

BENCHMARK(BM_JpegVsLibjpeg)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadJPEG)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
