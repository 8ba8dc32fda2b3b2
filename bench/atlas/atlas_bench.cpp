// The atlas cell allocator and the glyph cache.
//
// BM_FillGrid: a fresh 128 x 128 grid takes blocks from a fixed mix of sizes
// (seeded: mostly glyph-sized 1 x 1 to 2 x 2, some images up to 8 x 8) until
// the mix is used up; requests that find no room are skipped. Counters:
// placements per second, the fraction of cells used when the first request
// found no room, and at the end.
// BM_GlyphFirstRender / BM_GlyphCached: one glyph rendered through GDI into
// a new 32-bit image (each iteration a new colour, so nothing is cached),
// against the lookup of a glyph already in the cache.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "fontbuffer2d.h"
#include "xtexmerge.h"

namespace
{
struct Block
{
    int w, h;
};

const std::vector<Block>& mix()
{
    static const std::vector<Block> blocks = [] {
        std::mt19937 rng(121);
        std::vector<Block> out;
        for (int i = 0; i < 6000; ++i)
        {
            const int kind = int(rng() % 10);
            if (kind < 7)
                out.push_back({1 + int(rng() % 2), 1 + int(rng() % 2)});
            else
                out.push_back({1 + int(rng() % 8), 1 + int(rng() % 8)});
        }
        return out;
    }();
    return blocks;
}

void BM_FillGrid(benchmark::State& state)
{
    xTexMerge grid;
    grid.init(128, 128);
    auto used = [&grid] {
        int freeCells = 0;
        for (int y = 0; y < 128; ++y)
            freeCells += grid.rowFree(y);
        return 1.0 - freeCells / double(128 * 128);
    };
    int64_t placed = 0;
    double atFirstRefusal = 0;
    for (auto _ : state)
    {
        grid.Reset();
        bool refused = false;
        for (const Block& b : mix())
        {
            int x, y;
            // what add does, without its refusal dump
            if (grid.FindPlace(b.w, b.h, &x, &y) && grid.Occupy(x, y, b.w, b.h))
                ++placed;
            else if (!refused)
            {
                refused = true;
                state.PauseTiming();
                atFirstRefusal = used();
                state.ResumeTiming();
            }
        }
        benchmark::DoNotOptimize(grid.rowFree(0));
    }
    state.counters["placements_per_s"] = benchmark::Counter(double(placed), benchmark::Counter::kIsRate);
    state.counters["cells_used"] = used();
    state.counters["used_at_first_refusal"] = atFirstRefusal;
    state.counters["requests"] = double(mix().size());
}
BENCHMARK(BM_FillGrid)->Unit(benchmark::kMicrosecond);

LOGFONTA font()
{
    LOGFONTA lf{};
    lf.lfHeight = 16;
    lf.lfWeight = 400;
    std::strcpy(lf.lfFaceName, "DejaVu Sans Mono");
    return lf;
}

void BM_GlyphFirstRender(benchmark::State& state)
{
    const LOGFONTA lf = font();
    const char ch[4] = {'g'};
    auto cache = std::make_unique<FontBufferMgr>();
    cache->LoadChar(ch, &lf, 0, 0, 1.0f, 0); // the font slot exists
    uint32_t colour = 1;
    for (auto _ : state)
    {
        if (colour % 4096 == 0)
        {
            // keep the cache's memory bounded; the font is made again
            state.PauseTiming();
            cache = std::make_unique<FontBufferMgr>();
            cache->LoadChar(ch, &lf, 0, 0, 1.0f, 0);
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(cache->LoadChar(ch, &lf, 0, colour++, 1.0f, 0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlyphFirstRender)->Unit(benchmark::kMicrosecond);

void BM_GlyphCached(benchmark::State& state)
{
    const LOGFONTA lf = font();
    FontBufferMgr cache;
    char chars[64][4] = {};
    for (int i = 0; i < 64; ++i)
    {
        chars[i][0] = char(' ' + i);
        cache.LoadChar(chars[i], &lf, -1, 0xFFFFFF, 1.0f, 0);
    }
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.LoadChar(chars[i++ & 63], &lf, -1, 0xFFFFFF, 1.0f, 0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GlyphCached)->Unit(benchmark::kNanosecond);
} // namespace

BENCHMARK_MAIN();
