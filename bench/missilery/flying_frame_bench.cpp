// A frame of 1000 flying projectiles and 20 running emitters: CMissilery::
// OnUpdate of each projectile (the fuse test, the lifetime test on the
// process clock, the projectile held for the call) and the emitter
// manager's CMgrMs::OnUpdate (its emitter list copied, each running
// emitter's start and volley checks, the throw preview's draw), against the
// plain baseline, loops over vectors of the same fields doing the same
// tests. The emitters run between volleys (a long interval), as a fight's
// do most frames. Each iteration runs one frame through both (benchpaired;
// projectiles_over_plain is the time ratio).
#include <benchmark/benchmark.h>

#include <vector>

#include "mgrms.h"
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

struct PlainEmitter
{
    bool running;
    bool loaded;
    int64_t lastVolleyAt;
    int32_t intervalMs;
    int32_t fired;
};

constexpr int kEmitters = 20;
constexpr int32_t kLongInterval = 1000000000;

void FlyingFrame(benchmark::State& state)
{
    // The manager of one body: a group, its pose manager, 20 emitters
    // started with a long interval.
    script::VREFT<Item> group(new Item());
    group->setGroup(1);
    // The physics plug-in's pose manager, made by its script name.
    script::VREFT<Item> pose(group->__NEW(__FILE__, __LINE__, "modelpose", group.get(), true));
    script::VREFT<VMissile::CMgrMs> mgr(new VMissile::CMgrMs());
    mgr->setParent(group.get(), nullptr);
    if (!mgr->SetMgrPose(pose.get()))
    {
        state.SkipWithError("no pose manager");
        return;
    }
    std::vector<PlainEmitter> plainEmitters;
    for (int i = 0; i < kEmitters; ++i)
    {
        VMissile::MsEmitterRow row;
        row.emitterId = i + 1;
        mgr->addEmitter(row, 3);
        mgr->StartEmitter(i + 1, 5, 7, kLongInterval, nullptr, 0, 0);
        plainEmitters.push_back({true, true, System::currentTimeMillis(), kLongInterval, 0});
    }
    for (int i = 0; i < kEmitters; ++i)
        if (!mgr->emitter(i + 1) || !mgr->emitter(i + 1)->running())
        {
            state.SkipWithError("an emitter is not running");
            return;
        }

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
            mgr->OnUpdate(0);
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
            const std::vector<PlainEmitter> list = plainEmitters;
            const int64_t now = System::currentTimeMillis();
            for (const PlainEmitter& e : list)
                if (e.running && e.loaded && now - e.lastVolleyAt >= e.intervalMs)
                    ++plainEmitters[size_t(&e - list.data())].fired;
            benchmark::DoNotOptimize(plainEmitters.data());
        });
    for (auto& ms : projectiles)
        if (ms->getDelTime() >= 0)
            state.SkipWithError("a projectile vanished before its lifetime");
    for (int i = 0; i < kEmitters; ++i)
        if (!mgr->emitter(i + 1)->running() || mgr->emitter(i + 1)->volleysFired() != 0 ||
            plainEmitters[size_t(i)].fired != 0)
            state.SkipWithError("an emitter fired or stopped during the frames");
    mgr->del();
    group->del();
}
BENCHMARK(FlyingFrame)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
