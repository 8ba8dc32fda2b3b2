#pragma once
// Ours against a peer in the same iterations: each iteration times our call,
// then the peer's, on the same input. Reports <ours>_ns, <peer>_ns (per
// iteration) and <ours>_over_<peer> (time ratio: below 1, ours is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace benchpaired
{
template <class A, class B>
void Paired(benchmark::State& state, const std::string& oursName, const std::string& peerName, A ours, B peer)
{
    using Clock = std::chrono::steady_clock;
    double oursNs = 0, peerNs = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        ours();
        const auto t1 = Clock::now();
        peer();
        const auto t2 = Clock::now();
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        peerNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters[oursName + "_ns"] = oursNs / n;
    state.counters[peerName + "_ns"] = peerNs / n;
    state.counters[oursName + "_over_" + peerName] = peerNs > 0 ? oursNs / peerNs : 0;
}
} // namespace benchpaired
