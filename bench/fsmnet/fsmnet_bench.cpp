// The state machine's sync record against a peer, both sides on the same
// inputs in each iteration (benchpaired::Paired; <ours>_over_<peer> is the
// time ratio, below 1 ours is faster):
//   SyncRecordVsGlm  4096 NPC "M0" records (sequence, index, position, yaw
//                    and two switch factors: six halves, 16 bytes each):
//                    fsmnet::WriteSyncRecord against the same bytes written
//                    with glm's packHalf1x16. Target: at most 1.5.
// same_halves counts the records whose bytes agree (glm rounds some ties
// away from even, where ours rounds them to even).
#include <benchmark/benchmark.h>

#include <glm/gtc/packing.hpp>

#include <cstdint>
#include <random>
#include <vector>

#include "gamelib/fsm/ksfsmmsgs.h"
#include "paired.h"

namespace
{
std::vector<fsmnet::SyncRecord>& records()
{
    static std::vector<fsmnet::SyncRecord> r = []
    {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> coord(-3000, 3000), yaw(-720, 720), factor(0, 4);
        std::vector<fsmnet::SyncRecord> out(4096);
        uint16_t seq = 0;
        for (fsmnet::SyncRecord& q : out)
        {
            q.sequence = seq++;
            q.index = int16_t(rng() % 300);
            q.x = coord(rng);
            q.y = coord(rng) / 10;
            q.z = coord(rng);
            q.yaw = yaw(rng);
            q.npc = true;
            q.factor1 = factor(rng);
            q.factor2 = factor(rng);
        }
        return out;
    }();
    return r;
}

inline void put16(uint8_t*& p, uint16_t v)
{
    *p++ = uint8_t(v & 0xff);
    *p++ = uint8_t(v >> 8);
}

void SyncRecordVsGlm(benchmark::State& state)
{
    std::vector<fsmnet::SyncRecord>& in = records();
    std::vector<uint8_t> ours(in.size() * fsmnet::kNpcSyncRecordSize), peer(ours.size());
    benchpaired::Paired(
        state, "ours", "glm",
        [&]
        {
            uint8_t* out = ours.data();
            for (const fsmnet::SyncRecord& q : in)
                out += fsmnet::WriteSyncRecord(q, out);
            benchmark::DoNotOptimize(ours.data());
        },
        [&]
        {
            uint8_t* out = peer.data();
            for (const fsmnet::SyncRecord& q : in)
            {
                put16(out, q.sequence);
                put16(out, uint16_t(q.index));
                put16(out, glm::packHalf1x16(q.x));
                put16(out, glm::packHalf1x16(q.y));
                put16(out, glm::packHalf1x16(q.z));
                put16(out, glm::packHalf1x16(q.yaw));
                put16(out, glm::packHalf1x16(q.factor1));
                put16(out, glm::packHalf1x16(q.factor2));
            }
            benchmark::DoNotOptimize(peer.data());
        });
    int same = 0;
    for (size_t i = 0; i < in.size(); ++i)
        same += std::equal(ours.begin() + long(i * 16), ours.begin() + long(i * 16 + 16), peer.begin() + long(i * 16));
    state.counters["same_halves"] = double(same) / double(in.size());
    state.SetItemsProcessed(state.iterations() * int64_t(in.size()));
}
BENCHMARK(SyncRecordVsGlm)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
