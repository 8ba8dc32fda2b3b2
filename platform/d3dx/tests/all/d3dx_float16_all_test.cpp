// Every one of the 2^32 float bit patterns through the half-precision
// conversions, against the compiler's own _Float16. A program of its own: in
// the sanitizer build it takes minutes, so it has a longer time limit than
// the other unit tests and runs beside them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "d3dx9math.h"

namespace
{
float floatOf(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

#ifdef __FLT16_MAX__
TEST(D3DXFloat16, EveryFloatNarrowsLikeTheCompiler)
{
    // All 2^32 bit patterns, through the single-value conversion and the
    // array call, in slices over a few threads. NaNs only need to stay NaNs
    // with the top payload bits the conversion keeps.
    constexpr uint32_t kSlices = 4;
    constexpr uint32_t kChunk = 4096;
    uint64_t mismatches[kSlices] = {};
    uint32_t firstBad[kSlices] = {};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kSlices; ++t)
        threads.emplace_back(
            [t, &mismatches, &firstBad]
            {
                float in[kChunk];
                D3DXFLOAT16 out[kChunk];
                const uint64_t begin = uint64_t(t) << 30, end = uint64_t(t + 1) << 30;
                for (uint64_t base = begin; base < end; base += kChunk)
                {
                    for (uint32_t i = 0; i < kChunk; ++i)
                        in[i] = floatOf(uint32_t(base + i));
                    D3DXFloat32To16Array(out, in, kChunk);
                    for (uint32_t i = 0; i < kChunk; ++i)
                    {
                        const _Float16 h = _Float16(in[i]);
                        uint16_t expected;
                        std::memcpy(&expected, &h, 2);
                        const uint16_t single = D3DXFloat32To16(in[i]).value;
                        bool ok;
                        if (std::isnan(in[i]))
                            ok = (single & 0x7C00) == 0x7C00 && (single & 0x3FF) != 0 && (single >> 15) == (uint32_t(base + i) >> 31) &&
                                 (single & 0x1FF) == ((uint32_t(base + i) >> 13) & 0x1FF);
                        else
                            ok = single == expected;
                        if (!ok || out[i].value != single)
                        {
                            if (mismatches[t]++ == 0)
                                firstBad[t] = uint32_t(base + i);
                        }
                    }
                }
            });
    for (std::thread& th : threads)
        th.join();
    for (uint32_t t = 0; t < kSlices; ++t)
        EXPECT_EQ(mismatches[t], 0u) << "first at bits " << std::hex << firstBad[t];
}
#endif
} // namespace
