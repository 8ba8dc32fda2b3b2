// The sound variant rows over arbitrary probabilities (negative, NaN,
// infinite, huge): the running sums of each row and draws at every value
// 0.00 to 0.99. A row that is refused keeps its later sums at 0; a draw
// answers a variant 0..9 or none, and never a variant whose sum is not
// above the draw.
//
// Input: rows of ten floats, as many as the bytes hold.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "effect/sndvariants.h"
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kRow = sizeof(float) * sndvariants::kVariants;
    for (size_t at = 0; at + kRow <= size; at += kRow)
    {
        float probabilities[sndvariants::kVariants];
        std::memcpy(probabilities, data + at, kRow);
        float sums[sndvariants::kVariants] = {};
        const bool kept = sndvariants::SumRow(probabilities, sums);
        if (!kept)
        {
            int passed = -1;
            for (int j = 0; j < sndvariants::kVariants && passed < 0; ++j)
                if (!(sums[j] <= sndvariants::kSumLimit))
                    passed = j;
            check(passed >= 0);
            for (int j = passed + 1; j < sndvariants::kVariants; ++j)
                check(sums[j] == 0.0f);
        }
        for (int x = 0; x < 100; ++x)
        {
            const float draw = float(x) / 100.0f;
            const int variant = sndvariants::VariantOfDraw(sums, draw);
            check(variant >= -1 && variant < sndvariants::kVariants);
            if (variant >= 0)
                check(draw < sums[variant]);
        }
    }
    return 0;
}
