// AIWorldInfo::GetInvisionObj over 2,000 registered proxies (players and
// monsters spread over a square, a quarter of them at 0 hit points)
// against a plain loop doing the same hit-point, distance and angle tests
// over arrays of positions: the cost of the registry, the weak references
// and the proxies' records around the same arithmetic. Each iteration asks
// both from the same NPC (benchpaired; registry_over_plain is the time
// ratio, the target at most 1.5).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "aiproxy/aiproxy.h"
#include "aiworld/aiworldinfo.h"
#include "paired.h"
#include "testpose.h"

namespace
{
constexpr int kProxies = 2000;

struct PlainNpc
{
    float x, y, z;
    int32_t hp;
};

// The vision test written straight, as the registry's contract gives it.
bool PlainSees(float px, float py, float pz, float facing, float range, float field, const PlainNpc& n)
{
    const float dx = n.x - px, dy = n.y - py, dz = n.z - pz;
    if (dx * dx + dy * dy + dz * dz > range * range)
        return false;
    float a = std::atan2(dz, dx);
    if (std::isnan(a))
        a = 0.0f;
    float d = -a - 3.1415927f / 2.0f - facing;
    d -= 6.2831855f * std::trunc(d / 6.2831855f);
    if (d > 3.1415927f)
        d -= 6.2831855f;
    else if (d < -3.1415927f)
        d += 6.2831855f;
    const float half = std::fabs(field) / 2.0f;
    return -half < d && d < half;
}

void VisionVsPlain(benchmark::State& state)
{
    std::mt19937 rand(29);
    std::uniform_real_distribution<float> spread(-60.0f, 60.0f);
    script::VREFT<AIWorldInfo> world(new AIWorldInfo());
    std::vector<script::VREFT<CAIProxy>> proxies;
    std::vector<TestPose> poses(kProxies);
    std::vector<PlainNpc> players, monsters;
    for (int i = 0; i < kProxies; ++i)
    {
        script::VREFT<CAIProxy> p(new CAIProxy());
        const int type = i % 3 == 0 ? 1 : 1001;
        const int hp = i % 4 == 0 ? 0 : 50;
        p->gameData.SetUid(i + 1);
        p->gameData.SetType(type);
        p->gameData.SetHp(hp);
        poses[size_t(i)].pos = D3DXVECTOR3(spread(rand), spread(rand) / 10.0f, spread(rand));
        p->GetContext()->poseMgr = &poses[size_t(i)];
        world->AddObj(p.get());
        const D3DXVECTOR3& at = poses[size_t(i)].pos;
        (type == 1 ? players : monsters).push_back({at.x, at.y, at.z, hp});
        proxies.push_back(p);
    }
    const std::vector<int32_t> types{1, 1001};
    const D3DXVECTOR3 me(3.0f, 0.0f, -4.0f);
    const float facing = 0.7f, range = 40.0f, field = 2.2f;
    std::vector<IObjPtrT<CAIProxy>> seen;
    std::vector<const PlainNpc*> plainSeen;
    size_t ours = 0, plain = 0;
    benchpaired::Paired(
        state, "registry", "plain",
        [&]
        {
            world->GetInvisionObj(me, facing, range, field, seen, types);
            benchmark::DoNotOptimize(seen.data());
            ours = seen.size();
        },
        [&]
        {
            plainSeen.clear();
            for (const std::vector<PlainNpc>* list : {&players, &monsters})
                for (const PlainNpc& n : *list)
                    if (n.hp > 0 && PlainSees(me.x, me.y, me.z, facing, range, field, n))
                        plainSeen.push_back(&n);
            benchmark::DoNotOptimize(plainSeen.data());
            plain = plainSeen.size();
        });
    if (ours != plain || ours == 0)
        state.SkipWithError("the two lists disagree");
    state.counters["seen"] = double(ours);
}
BENCHMARK(VisionVsPlain)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
