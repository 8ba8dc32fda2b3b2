// XString against std::string, side by side on the same work in each
// iteration. Every benchmark reports xstring_ns and std_ns (per operation)
// and xstring_over_std (time ratio: below 1 means XString is faster).
//
// copy:   assign a 64-character name to 256 slots and empty them again.
//         XString shares its counted buffer, so the peer is a shared
//         std::string (std::shared_ptr<const std::string>, one counted
//         buffer too): like against like.
// copy_semantics: the same with a plain std::string, which allocates each
//         copy: not a comparison of copying, but what a copy costs under
//         each type's semantics (a caller choosing between the two sees it).
// append: build a 1950-character text from 150 pieces of 13 with +=.
// find:   look for a word near the end of a 4 KiB text.
// format: "%s:%d:%s" into a string (XString through the core formatter,
//         std::string through snprintf).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "qfxstring.h"

using qfx_singlebyte::XString;
using Clock = std::chrono::steady_clock;

namespace
{
// Each side runs its work batch times between two clock reads, so that the
// clock's own cost (some 20 ns) does not weigh on short work.
template <class A, class B> void Paired(benchmark::State& state, int batch, A xstringWork, B stdWork)
{
    double xNs = 0, sNs = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        for (int i = 0; i < batch; ++i)
            xstringWork();
        const auto t1 = Clock::now();
        for (int i = 0; i < batch; ++i)
            stdWork();
        const auto t2 = Clock::now();
        xNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        sNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations()) * batch;
    state.counters["xstring_ns"] = xNs / n;
    state.counters["std_ns"] = sNs / n;
    state.counters["xstring_over_std"] = sNs > 0 ? xNs / sNs : 0;
}

constexpr int kPieces = 150;
const char* const kName = "characters/player/models/warrior_female_armour_set_03.k3s.xbc";

// Assigns the value to 256 slots of each vector, then empties the slots
// again with the empty step each type needs.
template <class Peer, class EmptyPeer>
void CopyInto(benchmark::State& state, const Peer& peer, EmptyPeer emptyPeer)
{
    const XString x(kName);
    std::vector<XString> xs(256);
    std::vector<Peer> ps(256);
    Paired(
        state, 1,
        [&]
        {
            for (auto& v : xs)
                v = x;
            benchmark::DoNotOptimize(xs.data());
            for (auto& v : xs)
                v.Empty();
        },
        [&]
        {
            for (auto& v : ps)
                v = peer;
            benchmark::DoNotOptimize(ps.data());
            for (auto& v : ps)
                emptyPeer(v);
        });
}

void BM_Copy(benchmark::State& state)
{
    CopyInto(state, std::make_shared<const std::string>(kName),
             [](std::shared_ptr<const std::string>& v) { v.reset(); });
}
BENCHMARK(BM_Copy);

void BM_CopySemantics(benchmark::State& state)
{
    CopyInto(state, std::string(kName), [](std::string& v) { v.clear(), v.shrink_to_fit(); });
}
BENCHMARK(BM_CopySemantics);

void BM_Append(benchmark::State& state)
{
    const char* piece = "piece of text"; // 13 characters
    Paired(
        state, 1,
        [&]
        {
            XString x;
            for (int i = 0; i < kPieces; ++i)
                x += piece;
            benchmark::DoNotOptimize(x.GetLength());
        },
        [&]
        {
            std::string s;
            for (int i = 0; i < kPieces; ++i)
                s += piece;
            benchmark::DoNotOptimize(s.size());
        });
}
BENCHMARK(BM_Append);

void BM_Find(benchmark::State& state)
{
    std::string text;
    while (text.size() < 4000)
        text += "the quick brown fox jumps over the lazy dog ";
    text += "needle";
    const XString x(text.c_str());
    Paired(
        state, 100, [&] { benchmark::DoNotOptimize(x.Find("needle")); },
        [&] { benchmark::DoNotOptimize(text.find("needle")); });
}
BENCHMARK(BM_Find);

void BM_Format(benchmark::State& state)
{
    XString x;
    std::string s;
    Paired(
        state, 100,
        [&]
        {
            x.Format("%s:%d:%s", "player", 12345, kName);
            benchmark::DoNotOptimize(x.GetLength());
        },
        [&]
        {
            const int n = std::snprintf(nullptr, 0, "%s:%d:%s", "player", 12345, kName);
            s.resize(static_cast<size_t>(n));
            std::snprintf(s.data(), s.size() + 1, "%s:%d:%s", "player", 12345, kName);
            benchmark::DoNotOptimize(s.size());
        });
}
BENCHMARK(BM_Format);
} // namespace

BENCHMARK_MAIN();
