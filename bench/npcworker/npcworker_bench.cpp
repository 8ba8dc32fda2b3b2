// The direction and path worker: 1,000 direction requests through the
// worker (submitted, run on its thread, fetched) against the same ten-probe
// fans run inline on the calling thread, both against one "Physics" object
// with one generated map (a ring of walls around the NPCs, so every probe
// meets a wall and every fan casts all ten rays).
#include <benchmark/benchmark.h>

#include <cmath>
#include <thread>
#include <vector>

#include "aicontext.h"
#include "executor/computethread.h"
#include "item.h"
#include "paired.h"
#include "phyfixture.h"
#include "physmap.h"
#include "physscenequery.h"
#include "testpose.h"

namespace
{
constexpr int kRequests = 1000;

// A ring of 24 walls of radius 8 around the origin, facing in.
std::vector<phyfixture::MeshRecord> Ring()
{
    using namespace phyfixture;
    std::vector<MeshRecord> walls;
    constexpr int kSides = 24;
    for (int i = 0; i < kSides; ++i)
    {
        const float a0 = 6.2831853f * float(i) / kSides, a1 = 6.2831853f * float(i + 1) / kSides;
        walls.push_back(
            wall({8 * std::cos(a0), 0, 8 * std::sin(a0)}, {8 * std::cos(a1), 0, 8 * std::sin(a1)}, -5, 30));
    }
    return walls;
}

void DirectionsWorkerVsInline(benchmark::State& state)
{
    physmap::Map map(Ring());
    Item* item = map.item;
    IPhysSceneQuery* scene = map.scene;
    if (!item || !scene)
    {
        state.SkipWithError("no Physics class or no scene query");
        return;
    }
    std::vector<TestPose> poses;
    for (int i = 0; i < kRequests; ++i)
        poses.emplace_back(std::cos(float(i)) * 2, 0.0f, std::sin(float(i) * 1.3f) * 2, float(i) * 0.01f);
    // Every probe of the fan must meet a wall, so both sides cast all ten.
    float step = 0.62831855f;
    const float probe = 10.0f;
    {
        PhyRay ray{D3DXVECTOR3(0, 0.5f, 0), D3DXVECTOR3(1, 0, 0)};
        float d = probe;
        if (!scene->castRay(ray, d, nullptr, 2))
        {
            state.SkipWithError("the map does not block the probes");
            return;
        }
    }
    ComputeThread worker;
    std::vector<float> viaWorker(kRequests), inlineResults(kRequests);
    benchpaired::Paired(
        state, "worker", "inline",
        [&]
        {
            // As a brain's thread would: never more requests in flight
            // than the worker has slots; each fetched as soon as done.
            std::vector<int32_t> ids(kRequests, -1);
            int submitted = 0, fetched = 0, inFlight = 0;
            while (fetched < kRequests)
            {
                while (submitted < kRequests && inFlight < ComputeThread::kSlots)
                {
                    AIContext context;
                    context.poseMgr = &poses[size_t(submitted)];
                    context.phyMgr = item;
                    const int32_t id = worker.Push(ComputeServer::MakeValidDir(context, probe));
                    if (id < 0)
                        break;
                    ids[size_t(submitted++)] = id;
                    ++inFlight;
                }
                bool any = false;
                for (int i = fetched; i < submitted; ++i)
                {
                    if (ids[size_t(i)] < 0)
                        continue;
                    uint8_t pending = 0;
                    xref<ComputeThread::Cmd> r = worker.Fetch(ids[size_t(i)], pending);
                    if (r && r->IsDone())
                    {
                        viaWorker[size_t(i)] = static_cast<GetAValidDirCmd*>(r.get())->result;
                        ids[size_t(i)] = -1;
                        --inFlight;
                        any = true;
                    }
                }
                while (fetched < submitted && ids[size_t(fetched)] < 0)
                    ++fetched;
                if (!any)
                    std::this_thread::yield();
            }
        },
        [&]
        {
            for (int i = 0; i < kRequests; ++i)
            {
                D3DXVECTOR3 at, ypr;
                poses[size_t(i)].GetPos(&at);
                poses[size_t(i)].GetYPR(&ypr);
                inlineResults[size_t(i)] = GetAValidDirCmd::Search(scene, at, ypr.y, probe, step);
            }
            benchmark::DoNotOptimize(inlineResults.data());
        });
    if (viaWorker != inlineResults)
        state.SkipWithError("the worker and the inline fans disagree");
}
BENCHMARK(DirectionsWorkerVsInline)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
