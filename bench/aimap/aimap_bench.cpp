// AIMap::RegionIdAt over 256 mixed regions (rectangles, a third of them
// turned, and circles) against the same containment tests written as one
// flat loop over plain records with a switch on the kind: the cost of the
// region objects and their virtual calls. Each iteration asks the same 1024
// points of both (benchpaired; aimap_over_flat is the time ratio).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "aimap.h"
#include "paired.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()

namespace
{
struct FlatRegion
{
    int kind; // 1 rectangle, 0 circle
    int id;
    float cx, cz;
    float halfW, halfD;
    float cosA, sinA; // of -angle
    bool turned;
    float r2;
};

int FlatRegionIdAt(const std::vector<FlatRegion>& regions, const K3Vector3& p)
{
    for (const FlatRegion& r : regions)
    {
        float x = p.x - r.cx;
        float z = p.z - r.cz;
        switch (r.kind)
        {
        case 1:
            if (r.turned)
            {
                const float nx = r.cosA * x - r.sinA * z;
                const float nz = r.sinA * x + r.cosA * z;
                x = nx;
                z = nz;
            }
            if (-r.halfW <= x && x <= r.halfW && -r.halfD <= z && z <= r.halfD)
                return r.id;
            break;
        default:
            if (x * x + z * z <= r.r2)
                return r.id;
        }
    }
    return -1;
}

void RegionIdAtVsFlat(benchmark::State& state)
{
    AIMap map;
    std::vector<FlatRegion> flat;
    Region::Rand rand(7);
    for (int i = 0; i < 256; ++i)
    {
        const float cx = float(rand.Next() % 2000) - 1000;
        const float cz = float(rand.Next() % 2000) - 1000;
        if (i % 2 == 0)
        {
            const float w = float(5 + rand.Next() % 40);
            const float d = float(5 + rand.Next() % 40);
            const float angle = i % 3 == 0 ? float(rand.Next() % 360) : 0.0f;
            map.AddRect(K3Vector3(cx, 0, cz), w, d, angle, i, nullptr, 0);
            const float r = -angle * 3.1415927f / 180.0f;
            flat.push_back({1, i, cx, cz, w / 2, d / 2, std::cos(r), std::sin(r), angle != 0.0f, 0});
        }
        else
        {
            const float radius = float(5 + rand.Next() % 30);
            map.AddRound(K3Vector3(cx, 0, cz), radius, i, nullptr, 0);
            flat.push_back({0, i, cx, cz, 0, 0, 1, 0, false, radius * radius});
        }
    }
    std::vector<K3Vector3> points;
    for (int i = 0; i < 1024; ++i)
        points.emplace_back(float(rand.Next() % 2000) - 1000, 0.0f, float(rand.Next() % 2000) - 1000);

    long oursSum = 0;
    long flatSum = 0;
    benchpaired::Paired(
        state, "aimap", "flat",
        [&]
        {
            long s = 0;
            for (const K3Vector3& p : points)
                s += map.RegionIdAt(p);
            benchmark::DoNotOptimize(s);
            oursSum = s;
        },
        [&]
        {
            long s = 0;
            for (const K3Vector3& p : points)
                s += FlatRegionIdAt(flat, p);
            benchmark::DoNotOptimize(s);
            flatSum = s;
        });
    if (oursSum != flatSum)
        state.SkipWithError("the two lookups disagree");
    state.counters["id_sum"] = double(oursSum);
}
BENCHMARK(RegionIdAtVsFlat)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
