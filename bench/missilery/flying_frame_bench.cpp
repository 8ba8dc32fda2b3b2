// A frame of 1000 flying projectiles: CMissilery::OnUpdate of each (the fuse
// test, the lifetime test on the process clock, the projectile held for the
// call) against the plain baseline, a loop over a vector of the same fields
// doing the same tests. Each iteration runs one frame through both
// (benchpaired; projectiles_over_plain is the time ratio).
#include <benchmark/benchmark.h>

#include <vector>

#include "missile.h"
#include "paired.h"
#include "scriptobject.h"
#include "system.h"

namespace
{
struct PlainProjectile
{
    int32_t fuseMs;
    void* physics;
    int64_t createdAt;
    int32_t lifetimeMs;
    int32_t vanished;
};

void FlyingFrame(benchmark::State& state)
{
    std::vector<script::VREFT<VMissile::CMissilery>> projectiles;
    std::vector<PlainProjectile> plain;
    for (int i = 0; i < 1000; ++i)
    {
        script::VREFT<VMissile::CMissilery> ms(new VMissile::CMissilery());
        ms->OnCreated();
        script::ARGS a;
        for (long v : {7L, 1000000L, 0L, 0L, 0L, 3L, 4L, 0L, 0L, 0L})
            a.add(v);
        ms->fun("Init", a);
        projectiles.push_back(ms);
        plain.push_back({0, nullptr, ms->createdAt(), 1000000, 0});
    }
    benchpaired::Paired(
        state, "projectiles", "plain",
        [&]
        {
            for (auto& ms : projectiles)
                ms->OnUpdate(0);
        },
        [&]
        {
            for (PlainProjectile& p : plain)
            {
                const int64_t now = System::currentTimeMillis();
                if (p.fuseMs != 0 && p.physics && now - p.createdAt >= p.fuseMs)
                    p.fuseMs = 0;
                if (now - p.createdAt > p.lifetimeMs)
                    ++p.vanished;
                benchmark::DoNotOptimize(p);
            }
        });
    for (auto& ms : projectiles)
        if (ms->getDelTime() >= 0)
            state.SkipWithError("a projectile vanished before its lifetime");
}
BENCHMARK(FlyingFrame)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
