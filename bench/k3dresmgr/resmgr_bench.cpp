// The resource manager's two hot paths over 10,000 registered resources.
//
// Lookups: every resource's name looked up once through GetResource (the
// name folded to its key, the map under the manager's lock, a counted
// reference handed out and dropped), against std::unordered_map::find of
// the same folded keys. Counters: resmgr_ns, unordered_map_ns per 10,000
// lookups and resmgr_over_unordered_map.
//
// Eviction: all 10,000 loaded (100 bytes each) with scattered last-use
// times, over a budget that holds half of them; one CheckResource pass
// (sort by last use, evict the oldest until within budget) against the same
// work on plain data: std::sort of (last use, size) pairs and a walk that
// drops the oldest until within budget. Both are reloaded outside the
// timing. Counters: resmgr_ns, plain_ns per pass and resmgr_over_plain.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "k3ddevice.h"
#include "k3dresmgr.h"

namespace
{
constexpr int kResources = 10000;
constexpr int32_t kSize = 100;

class Res : public k3d::SharedRes
{
public:
    Res(k3d::_Device* device, std::string name) : SharedRes(device), m_name(std::move(name)) {}
    const char* GetName() override { return m_name.c_str(); }
    int RestoreResource() override
    {
        SetResSize(kSize);
        return 1;
    }
    int InvalidateResource() override
    {
        SetResSize(0);
        return 1;
    }
    int DeleteResource() override
    {
        SetResSize(0);
        return 1;
    }

private:
    std::string m_name;
};

std::string NameOf(int i)
{
    return "Textures/Scene" + std::to_string(i % 37) + "/Stone_" + std::to_string(i) + ".TGA";
}

struct Fixture
{
    Fixture(uint32_t maxSize)
        : device(new k3d::_Device(nullptr)), mgr(new k3d::_ResMgr(device, 100000, maxSize))
    {
        for (int i = 0; i < kResources; ++i)
        {
            names.push_back(NameOf(i));
            keys.push_back(k3d::_ResNameKey(names.back().c_str()));
            REF<Res> r(new Res(device, names.back()));
            r->set_Mgr(mgr);
            res.push_back(r);
            peer.emplace(keys.back(), r.get());
        }
    }
    ~Fixture()
    {
        mgr->FinalCleanup();
        res.clear();
        mgr = nullptr;
        device = nullptr;
    }
    REF<k3d::_Device> device;
    REF<k3d::_ResMgr> mgr;
    std::vector<std::string> names, keys;
    std::vector<REF<Res>> res;
    std::unordered_map<std::string, k3d::SharedRes*> peer;
};

using Clock = std::chrono::steady_clock;

void Report(benchmark::State& state, const std::string& ours, const std::string& peer, double oursNs,
            double peerNs)
{
    const double n = double(state.iterations());
    state.counters[ours + "_ns"] = oursNs / n;
    state.counters[peer + "_ns"] = peerNs / n;
    state.counters[ours + "_over_" + peer] = peerNs > 0 ? oursNs / peerNs : 0;
}

void BM_GetResource(benchmark::State& state)
{
    Fixture f(0);
    double oursNs = 0, peerNs = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        for (const std::string& name : f.names)
            benchmark::DoNotOptimize(f.mgr->GetResource(name.c_str()).get());
        const auto t1 = Clock::now();
        for (const std::string& key : f.keys)
            benchmark::DoNotOptimize(f.peer.find(key)->second);
        const auto t2 = Clock::now();
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        peerNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    Report(state, "resmgr", "unordered_map", oursNs, peerNs);
}
BENCHMARK(BM_GetResource)->Unit(benchmark::kMicrosecond);

void BM_EvictionPass(benchmark::State& state)
{
    Fixture f(uint32_t(kSize) * kResources / 2);
    std::mt19937 random(10000);
    std::vector<uint32_t> stamps(kResources);
    for (uint32_t& s : stamps)
        s = 1 + random() % 50000;
    for (int i = 0; i < 60000; ++i)
        f.mgr->BeginDraw();
    struct Plain
    {
        uint32_t last;
        int32_t size;
    };
    std::vector<Plain> plain(kResources);
    double oursNs = 0, peerNs = 0;
    for (auto _ : state)
    {
        // Everything loaded again at new stamps, so that the manager's array
        // is out of order as it is after a frame of use.
        std::shuffle(stamps.begin(), stamps.end(), random);
        for (int i = 0; i < kResources; ++i)
        {
            f.res[size_t(i)]->RestoreResource();
            f.res[size_t(i)]->set_LastTime(stamps[size_t(i)]);
            plain[size_t(i)] = {stamps[size_t(i)], kSize};
        }
        const auto t0 = Clock::now();
        f.mgr->CheckResource(0xFFFFFFFFu);
        const auto t1 = Clock::now();
        uint64_t cur = uint64_t(kSize) * kResources;
        const uint64_t max = uint64_t(kSize) * kResources / 2;
        std::sort(plain.begin(), plain.end(), [](const Plain& a, const Plain& b) { return a.last > b.last; });
        for (size_t i = plain.size(); i-- > 0 && cur > max;)
        {
            cur -= uint64_t(plain[i].size);
            plain[i].size = 0;
        }
        benchmark::DoNotOptimize(cur);
        const auto t2 = Clock::now();
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        peerNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
        if (f.mgr->get_CurSize() > uint32_t(max))
            state.SkipWithError("the pass left the budget exceeded");
    }
    Report(state, "resmgr", "plain", oursNs, peerNs);
}
BENCHMARK(BM_EvictionPass)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
