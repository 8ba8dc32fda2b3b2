// The dispatch of the server messages common to every character: 65,536
// messages, three in four one of the character's eighteen names and the
// rest ids it hands on (other items' messages, drawn from 64 other names),
// in a fixed random order. Ours: the compile-time id table netFun switches
// on (kscharactermsgs::kDispatch), then the handler of that index. The
// peer on the same stream in the same iteration: a std::unordered_map<int,
// handler> holding the same handlers, an id it lacks going to the same
// hand-on handler. The handlers are the same functions for both, so the
// difference is the lookup. Reports ours_ns, map_ns (per message) and
// ours_over_map (time ratio: at most 1.2 is the target; below 1 means ours
// is faster). Both paths must answer the same sum, else the program stops.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kscharactermsgs.h"

using Clock = std::chrono::steady_clock;
using namespace kscharactermsgs;

namespace
{
struct Message
{
    int id;
    uint32_t payload;
};

using Handler = uint64_t (*)(uint32_t payload);

// A handler per message, each a little different so that none folds into
// another; the hand-on handler for the rest.
template <int N> uint64_t handle(uint32_t payload)
{
    return uint64_t(payload) * (2 * N + 3) + N;
}
uint64_t handOn(uint32_t payload)
{
    return payload ^ 0x5555u;
}

template <size_t... I> constexpr std::array<Handler, mCount> handlersOf(std::index_sequence<I...>)
{
    return {&handle<int(I)>...};
}
constexpr std::array<Handler, mCount> kHandlers = handlersOf(std::make_index_sequence<mCount>());

std::vector<Message> stream()
{
    std::vector<int> others;
    for (int i = 0; i < 64; ++i)
        others.push_back(nameId("kscOtherMessage" + std::to_string(i)));
    std::mt19937 random(20261220);
    std::vector<Message> out(65536);
    for (Message& m : out)
    {
        const uint32_t pick = random();
        m.id = pick % 4 != 0 ? kIds[(pick >> 2) % mCount] : others[(pick >> 2) % others.size()];
        m.payload = random();
    }
    return out;
}

void CharacterDispatchAgainstUnorderedMap(benchmark::State& state)
{
    const std::vector<Message> messages = stream();
    std::unordered_map<int, Handler> map;
    for (size_t i = 0; i < mCount; ++i)
        map.emplace(kIds[i], kHandlers[i]);
    double oursNs = 0, mapNs = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        uint64_t ours = 0;
        for (const Message& m : messages)
        {
            const int which = kDispatch.indexOf(m.id);
            ours += which == kDispatch.kNone ? handOn(m.payload) : kHandlers[size_t(which)](m.payload);
        }
        benchmark::DoNotOptimize(ours);
        const auto t1 = Clock::now();
        uint64_t viaMap = 0;
        for (const Message& m : messages)
        {
            const auto found = map.find(m.id);
            viaMap += found == map.end() ? handOn(m.payload) : found->second(m.payload);
        }
        benchmark::DoNotOptimize(viaMap);
        const auto t2 = Clock::now();
        if (ours != viaMap)
        {
            std::fprintf(stderr, "the two dispatches disagree: %llu and %llu\n", (unsigned long long)ours,
                         (unsigned long long)viaMap);
            std::abort();
        }
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        mapNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = double(state.iterations()) * double(messages.size());
    state.counters["ours_ns"] = oursNs / n;
    state.counters["map_ns"] = mapNs / n;
    state.counters["ours_over_map"] = mapNs > 0 ? oursNs / mapNs : 0;
}
} // namespace

BENCHMARK(CharacterDispatchAgainstUnorderedMap)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
