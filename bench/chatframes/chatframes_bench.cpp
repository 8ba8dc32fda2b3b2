// Other players' frame readers against a peer, both sides on the same
// frames in each iteration (benchpaired::Paired; <ours>_over_<peer> is the
// time ratio, below 1 ours is faster):
//   FramesVsGlm  100,000 frames, half "M0" (10 bytes: serial, state, three
//                halves) and half "M1" (10 bytes: five halves), decoded
//                with chatframes::ReadM0 / ReadM1 (length checks, the
//                layer's half conversion, the finiteness test) against the
//                same halves unpacked with glm::unpackHalf1x16 and summed
//                alike. Target: at most 1.2.
// same_sum is 1 when both sides decoded the same values.
#include <benchmark/benchmark.h>

#include <glm/gtc/packing.hpp>

#include <cstdint>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "game/user/kschatframes.h"
#include "paired.h"

namespace
{
constexpr size_t kFrames = 100000;
// Both layouts fill the same ten bytes, M0 as 2 + 2 + 3 x 2 and M1 as 5 x 2, so one stride walks
// the mixed buffer.
constexpr size_t kFrameSize = 10;

std::vector<uint8_t>& frames()
{
    // Built on the first call and kept; the fixed seed repeats the same frames from run to run, so
    // timings can be compared.
    static std::vector<uint8_t> bytes = []
    {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> coord(-3000, 3000), yaw(-6.3f, 6.3f);
        // Sized in full beforehand because put writes through p without a bounds check: each
        // branch below must put exactly five 16-bit values.
        std::vector<uint8_t> out(kFrames * kFrameSize);
        uint8_t* p = out.data();
        // Low byte first, as get16 reads it back: 0x1234 is stored as 34 12.
        auto put = [&](uint16_t v)
        {
            *p++ = uint8_t(v & 0xff);
            *p++ = uint8_t(v >> 8);
        };
        for (size_t i = 0; i < kFrames; ++i)
        {
            if (i % 2 == 0)
            {
                // The serial wraps above 65535, so frame 65536 carries 0 again; neither side adds
                // it to its sum.
                put(uint16_t(i));
                put(uint16_t(rng() % 300));
                // Coordinates within 3000 stay far below the largest half, 65504, so the
                // finiteness tests cost time here without dropping a frame.
                for (int k = 0; k < 3; ++k)
                    put(glm::packHalf1x16(coord(rng)));
            }
            else
            {
                for (int k = 0; k < 3; ++k)
                    put(glm::packHalf1x16(coord(rng)));
                put(glm::packHalf1x16(yaw(rng)));
                put(glm::packHalf1x16(yaw(rng)));
            }
        }
        return out;
    }();
    return bytes;
}

inline uint16_t get16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

void FramesVsGlm(benchmark::State& state)
{
    const std::vector<uint8_t>& in = frames();
    double oursSum = 0, peerSum = 0;
    benchpaired::Paired(
        state, "ours", "glm",
        [&]
        {
            double sum = 0;
            const char* p = reinterpret_cast<const char*>(in.data());
            for (size_t i = 0; i < kFrames; ++i, p += kFrameSize)
                if (i % 2 == 0)
                {
                    chatframes::M0Frame f;
                    // A rejected frame adds nothing, like a non-finite one on the glm side. The
                    // leading double makes the whole chain add in double, in the same order as the
                    // peer's.
                    if (chatframes::ReadM0(p, kFrameSize, f) == chatframes::Read::Ok)
                        sum += double(f.pos[0]) + f.pos[1] + f.pos[2] + f.state;
                }
                else
                {
                    chatframes::M1Frame f;
                    if (chatframes::ReadM1(p, kFrameSize, f) == chatframes::Read::Ok)
                        sum += double(f.pos[0]) + f.pos[1] + f.pos[2] + f.rote1 + f.rote2;
                }
            oursSum = sum;
            benchmark::DoNotOptimize(sum);
        },
        [&]
        {
            double sum = 0;
            const uint8_t* p = in.data();
            for (size_t i = 0; i < kFrames; ++i, p += kFrameSize)
                if (i % 2 == 0)
                {
                    const int16_t stateId = int16_t(get16(p + 2));
                    const float x = glm::unpackHalf1x16(get16(p + 4)), y = glm::unpackHalf1x16(get16(p + 6)),
                                z = glm::unpackHalf1x16(get16(p + 8));
                    if (std::isfinite(x) && std::isfinite(y) && std::isfinite(z))
                        sum += double(x) + y + z + stateId;
                }
                else
                {
                    float v[5];
                    for (int k = 0; k < 5; ++k)
                        v[k] = glm::unpackHalf1x16(get16(p + 2 * k));
                    // All five values are tested before anything is added, so one infinity or NaN
                    // drops the whole frame instead of spoiling the sum.
                    bool finite = true;
                    for (float f : v)
                        finite = finite && std::isfinite(f);
                    if (finite)
                        sum += double(v[0]) + v[1] + v[2] + v[3] + v[4];
                }
            peerSum = sum;
            benchmark::DoNotOptimize(sum);
        });
    // Exact equality can hold because both sides add the same terms in the same order; the sums
    // are those of the last run.
    state.counters["same_sum"] = oursSum == peerSum ? 1 : 0;
    // Counts each frame once per iteration, though both sides decode it.
    state.SetItemsProcessed(state.iterations() * int64_t(kFrames));
}
BENCHMARK(FramesVsGlm)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
