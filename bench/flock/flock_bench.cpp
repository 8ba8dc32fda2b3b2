// FlockUnit::ChooseMove for 256 members with their own headings, pushes
// and targets against a plain loop that scores the same 540 candidates
// (180 headings by 3 moves, two dot products each) from plain arrays: the
// cost of the unit and flock objects around the same arithmetic. Each
// iteration asks both for the same members (benchpaired;
// flock_over_plain is the time ratio).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "flock/flock.h"
#include "paired.h"

namespace
{
// Times two routes to the same decision over 256 random members and checks that they agree. Setup
// fills one FlockUnit and one plain record per member from the same values, so entry i of both
// arrays describes the same member. Each side picks a move and a heading for every member and adds
// them into a sum. The sums of the last iteration are compared after timing, and a mismatch fails
// the benchmark.
struct Plain
{
    float px, pz, heading;
    float pushX, pushZ;
    float tx, tz;
    float leadX, leadZ;
};

// The same scoring written straight: float throughout, from -pi in 2 degree
// steps, ties keeping the earlier candidate.
int PlainChoose(const Plain& p, const float speed[3], const float moveCost[3], const float turnCost[4], float& out)
{
    float gx = p.tx - p.px + p.leadX, gz = p.tz - p.pz + p.leadZ;
    const float gl = std::sqrt(gx * gx + gz * gz);
    // A zero length means there is no direction to the target; skipping the division leaves (0,
    // 0), so the goal term adds nothing instead of turning every score into NaN.
    if (gl != 0)
    {
        gx *= 1.0f / gl;
        gz *= 1.0f / gl;
    }
    float ax = p.pushX, az = p.pushZ;
    const float al = std::sqrt(ax * ax + az * az);
    if (al != 0)
    {
        ax *= 1.0f / al;
        az *= 1.0f / al;
    }
    float best = -10000.0f;
    int choice = -1;
    out = p.heading;
    for (float a = -3.1415927f; a < 3.1415927410125732f; a += 0.034906585f)
    {
        const float h = a + p.heading;
        const float c = std::cos(h), s = std::sin(h);
        // The turn cost depends on the size of the turn in quarters of pi: |a| = 1.0 gives 1.27
        // and sector 1. At a = -pi the quotient reaches 4, so the min keeps the index inside
        // turnCost.
        const int sector = std::min(int(std::fabs(a) / (3.1415927410125732f / 4.0f)), 3);
        for (int k = 0; k < 3; ++k)
        {
            const float mx = c * speed[k], mz = s * speed[k];
            const float score = 0.6f * (ax * mx + az * mz) + (gx * mx + gz * mz) - (moveCost[k] + turnCost[sector]);
            if (score > best)
            {
                best = score;
                choice = k;
                out = h;
            }
        }
    }
    // choice stays -1 only if no score beat -10000, as when they are NaN; move 0 is returned then,
    // and out still holds the member's own heading.
    return choice < 0 ? 0 : choice;
}

void ChooseMoveVsPlain(benchmark::State& state)
{
    std::mt19937 rand(11);
    std::uniform_real_distribution<float> spread(-20.0f, 20.0f);
    std::uniform_real_distribution<float> turn(-3.1f, 3.1f);
    auto flock = script::VREFT<FlockMgr>(new FlockMgr());
    flock->Publish({spread(rand), 0, spread(rand)}, turn(rand), 0.01f);
    std::vector<std::unique_ptr<FlockUnit>> units;
    std::vector<Plain> plain;
    for (int i = 0; i < 256; ++i)
    {
        auto u = std::make_unique<FlockUnit>();
        u->position = {spread(rand), 0, spread(rand)};
        u->heading = turn(rand);
        u->push = {spread(rand) / 40, 0, spread(rand) / 40};
        u->SetFlock(flock.get());
        const float lx = std::cos(flock->leaderHeading) * flock->leaderSpeed;
        const float lz = std::sin(flock->leaderHeading) * flock->leaderSpeed;
        plain.push_back({u->position.x, u->position.z, u->heading, u->push.x, u->push.z,
                         flock->leaderPosition.x, flock->leaderPosition.z, lx, lz});
        units.push_back(std::move(u));
    }
    // Gives the plain side the speed and cost tables of a default-constructed unit; the loop above
    // leaves those of its units alone, so both sides score with the same numbers.
    const FlockUnit defaults;
    double oursSum = 0, plainSum = 0;
    benchpaired::Paired(
        state, "flock", "plain",
        [&]
        {
            double s = 0;
            for (const auto& u : units)
            {
                const FlockMove m = u->ChooseMove(flock->GetTarget(u->unitId));
                s += m.choice + m.heading;
            }
            benchmark::DoNotOptimize(s);
            oursSum = s;
        },
        [&]
        {
            double s = 0;
            for (const Plain& p : plain)
            {
                float h = 0;
                const int c = PlainChoose(p, defaults.speed, defaults.moveCost, defaults.turnCost, h);
                s += c + h;
            }
            benchmark::DoNotOptimize(s);
            plainSum = s;
        });
    // The tolerance is relative with a floor: a plain sum of 500 allows 0.5, one below 1 allows
    // 0.001.
    if (std::fabs(oursSum - plainSum) > 1e-3 * std::max(1.0, std::fabs(plainSum)))
        state.SkipWithError("the two choices disagree");
    state.counters["sum"] = oursSum;
}
BENCHMARK(ChooseMoveVsPlain)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
