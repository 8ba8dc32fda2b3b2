// The renderer's GIF decoder (CGif89a::open: every frame to palette indices)
// against giflib's DGifSlurp on the same in-memory files, encoded by giflib
// at start-up. Each iteration runs both; the counters give the time of each
// and ours_over_giflib (below 1: ours is faster). compose_ms is the loader's
// composition of the decoded frames into 32-bit pixels (palette, disposal,
// drawing), which giflib does not do.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <gif_lib.h>
#include <random>
#include <vector>

#include "gif.h"
#include "gif_fixtures.h"
#include "ixmalloc.h"
#include "loadimage.h"

namespace
{
using giffix::Bytes;

// Times GIF decoding by two decoders on the same in-memory files, and the steps that turn decoded
// frames into pixels. workload encodes each of three test files on first use and keeps it, so
// encoding stays outside the timed loops. One benchmark splits each iteration by clock readings
// into our decode, giflib's decode and composition, which works on the frames our decode just left
// in gif. The other times LoadImageMemory from file bytes to finished pixels. A failed decode
// aborts the program, so it cannot count as a fast one.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Bytes palette(int entries, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes p(size_t(entries) * 3);
    for (auto& b : p)
        b = uint8_t(rng());
    return p;
}

const Bytes& workload(int which)
{
    static Bytes files[3];
    Bytes& f = files[which];
    // An empty slot means the file is not built yet. which must be 0 to 2, because it indexes
    // files before the switch looks at it.
    if (!f.empty())
        return f;
    std::mt19937 rng(42);
    switch (which)
    {
    case 0:
    { // 800 x 600, noise over 256 colours
        giffix::Frame fr;
        fr.width = 800;
        fr.height = 600;
        fr.indices.resize(800 * 600);
        for (auto& v : fr.indices)
            v = uint8_t(rng());
        f = giffix::giflibEncode(800, 600, palette(256, 1), {fr});
        break;
    }
    case 1:
    { // 20 frames of 128 x 128, moving shapes over a little noise
        std::vector<giffix::Frame> frames;
        for (int i = 0; i < 20; ++i)
        {
            giffix::Frame fr;
            fr.width = fr.height = 128;
            fr.control = true;
            fr.delay = 8;
            fr.disposal = 1;
            fr.transparent = i ? 0 : -1;
            fr.indices.resize(128 * 128);
            // Blocks of 8 by 8 pixels form diagonal bands that shift by three pixels per frame,
            // and about one pixel in sixteen gets 32 added. Frame 2 at x = 10, y = 20 gives 16 / 8
            // + 20 / 8 = 4, or 36 with noise; the largest value, 63, still fits the 64-entry
            // palette.
            for (int y = 0; y < 128; ++y)
                for (int x = 0; x < 128; ++x)
                    fr.indices[size_t(y * 128 + x)] =
                        uint8_t(((x + i * 3) / 8 + (y / 8)) % 32 + (rng() % 16 == 0 ? 32 : 0));
            frames.push_back(std::move(fr));
        }
        f = giffix::giflibEncode(128, 128, palette(64, 2), frames);
        break;
    }
    default:
    { // 1024 x 1024 of one colour: the longest strings
        giffix::Frame fr;
        fr.width = fr.height = 1024;
        fr.indices.assign(1024 * 1024, 5);
        f = giffix::giflibEncode(1024, 1024, palette(16, 3), {fr});
        break;
    }
    }
    return f;
}

// Indexed by the same number as workload's cases, so the order must match.
const char* const kNames[] = {"noise_800x600_256", "anim_128x128_x20", "flat_1024x1024"};

struct Reader
{
    const Bytes* file;
    size_t pos;
};

int readFrom(GifFileType* gif, GifByteType* bytes, int n)
{
    auto* r = static_cast<Reader*>(gif->UserData);
    // giflib may ask for more than is left, and the short count tells it the data ended. With 10
    // bytes left and 255 asked for, this copies 10 and the next call returns 0.
    const size_t take = std::min(r->file->size() - r->pos, size_t(n));
    std::memcpy(bytes, r->file->data() + r->pos, take);
    r->pos += take;
    return int(take);
}

void decodeGiflib(const Bytes& file)
{
    Reader r{&file, 0};
    int err = 0;
    GifFileType* gif = DGifOpen(&r, readFrom, &err);
    if (!gif || DGifSlurp(gif) != GIF_OK)
        std::abort();
    benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits[0]);
    DGifCloseFile(gif, &err);
}

void decodeOurs(const Bytes& file, CGif89a& gif, GifStream& stream)
{
    stream = GifStream{file.data(), file.size(), 0};
    if (!gif.open(&stream))
        std::abort();
    benchmark::DoNotOptimize(gif.frames[0].indices[0]);
}

// The loader's steps after decoding, on the decoded frames.
void compose(const CGif89a& gif, std::vector<uint32_t>& pixels)
{
    const size_t framePixels = size_t(gif.screenWidth) * gif.screenHeight;
    // One zeroed buffer holds all canvases in a row, frame i starting at framePixels * i: 20
    // frames of 128 x 128 take 327,680 pixels.
    pixels.assign(framePixels * size_t(gif.frameCount), 0);
    uint32_t pal[256];
    for (int i = 0; i < gif.frameCount; ++i)
    {
        uint32_t* canvas = pixels.data() + framePixels * size_t(i);
        const int32_t t = LoadGif::GifBuildPalette(gif, gif.frames[i], pal);
        // Frame 0 has no canvas before it and passes null. Later frames pass the finished canvas
        // of the frame before, so the frames must be composed in order.
        const bool fresh = LoadGif::GifDisposeFrame(gif.frames[i], canvas, i ? canvas - framePixels : nullptr,
                                                    t, framePixels);
        LoadGif::GifDrawFrame(gif.frames[i], pal, fresh, canvas, gif.screenWidth, gif.screenHeight);
    }
    benchmark::DoNotOptimize(pixels[0]);
}

void BM_GifVsGiflib(benchmark::State& state)
{
    const Bytes& file = workload(int(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    CGif89a gif;
    GifStream stream{};
    std::vector<uint32_t> pixels;
    double ours = 0, theirs = 0, composing = 0;
    for (auto _ : state)
    {
        const double t0 = now();
        decodeOurs(file, gif, stream);
        const double t1 = now();
        decodeGiflib(file);
        const double t2 = now();
        compose(gif, pixels);
        const double t3 = now();
        // Follows compose, which still reads the decoded frames, and lies outside the three
        // measured intervals.
        gif.close();
        ours += t1 - t0;
        theirs += t2 - t1;
        composing += t3 - t2;
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours * 1e3 / n;
    state.counters["giflib_ms"] = theirs * 1e3 / n;
    state.counters["ours_over_giflib"] = theirs > 0 ? ours / theirs : 0;
    state.counters["compose_ms"] = composing * 1e3 / n;
}

// The whole loader (decode and composition into one tall image).
void BM_LoadGifFile(benchmark::State& state)
{
    const Bytes& file = workload(int(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    for (auto _ : state)
    {
        ImageLoadInfo info{};
        uint32_t* px = LoadImageMemory(&info, file.data(), int(file.size()), "bench.gif");
        if (!px)
            std::abort();
        benchmark::DoNotOptimize(px[0]);
        // The returned pixels are the caller's to free, through the ixmalloc allocator; doing so
        // here is part of the timed loop.
        ixmalloc::getInstance()->free(px, __FILE__, __LINE__, "bench");
    }
}
} // namespace

BENCHMARK(BM_GifVsGiflib)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGifFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
