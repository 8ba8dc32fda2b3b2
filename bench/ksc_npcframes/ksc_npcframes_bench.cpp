// The NPC's state frame reader against a peer, both sides on the same bytes
// in each iteration (benchpaired::Paired; <ours>_over_<peer> is the time
// ratio, below 1 ours is faster):
//   StateFramesVsGlm  100,000 "M0" frames (serial, state, position,
//                     rotation and two action values: six halves, 16 bytes
//                     each) read with NpcStateFrame::Read (which also
//                     refuses frames that are not finite) against the same
//                     fields decoded with glm's unpackHalf1x16.
//                     Target: at most 1.2.
// same_values counts the frames whose decoded values agree.
#include <benchmark/benchmark.h>

#include <glm/gtc/packing.hpp>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "game/npc/npcrecords.h"
#include "paired.h"

namespace
{
constexpr size_t kFrames = 100000;

const std::vector<char>& frames()
{
    static const std::vector<char> bytes = []
    {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> coord(-3000, 3000), angle(-6.3f, 6.3f), act(0, 4);
        std::vector<char> out(kFrames * NpcStateFrame::kSize);
        for (size_t i = 0; i < kFrames; ++i)
        {
            char* f = out.data() + i * NpcStateFrame::kSize;
            const uint16_t serial = uint16_t(i);
            const int16_t state = int16_t(rng() % 300);
            std::memcpy(f, &serial, 2);
            std::memcpy(f + 2, &state, 2);
            const float values[6] = {coord(rng), coord(rng) / 10, coord(rng), angle(rng), act(rng), act(rng)};
            for (int k = 0; k < 6; ++k)
            {
                const uint16_t h = uint16_t(glm::packHalf1x16(values[k]));
                std::memcpy(f + 4 + 2 * k, &h, 2);
            }
        }
        return out;
    }();
    return bytes;
}

void StateFramesVsGlm(benchmark::State& state)
{
    const std::vector<char>& in = frames();
    std::vector<NpcStateFrame> ours(kFrames), peer(kFrames);
    benchpaired::Paired(
        state, "ours", "glm",
        [&]
        {
            for (size_t i = 0; i < kFrames; ++i)
                NpcStateFrame::Read(in.data() + i * NpcStateFrame::kSize, NpcStateFrame::kSize, &ours[i]);
            benchmark::DoNotOptimize(ours.data());
        },
        [&]
        {
            for (size_t i = 0; i < kFrames; ++i)
            {
                const char* f = in.data() + i * NpcStateFrame::kSize;
                NpcStateFrame& q = peer[i];
                uint16_t h[8];
                std::memcpy(h, f, 16);
                q.serial = h[0];
                q.state = int16_t(h[1]);
                q.pos[0] = glm::unpackHalf1x16(h[2]);
                q.pos[1] = glm::unpackHalf1x16(h[3]);
                q.pos[2] = glm::unpackHalf1x16(h[4]);
                q.rot = glm::unpackHalf1x16(h[5]);
                q.actA = glm::unpackHalf1x16(h[6]);
                q.actB = glm::unpackHalf1x16(h[7]);
            }
            benchmark::DoNotOptimize(peer.data());
        });
    int same = 0;
    for (size_t i = 0; i < kFrames; ++i)
        same += ours[i].serial == peer[i].serial && ours[i].state == peer[i].state &&
                ours[i].pos[0] == peer[i].pos[0] && ours[i].pos[1] == peer[i].pos[1] &&
                ours[i].pos[2] == peer[i].pos[2] && ours[i].rot == peer[i].rot &&
                ours[i].actA == peer[i].actA && ours[i].actB == peer[i].actB;
    state.counters["same_values"] = double(same) / double(kFrames);
    state.SetItemsProcessed(state.iterations() * int64_t(kFrames));
}
BENCHMARK(StateFramesVsGlm)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
