#include "effect/sndvariants.h"

#include <cmath>

namespace sndvariants
{
bool SumRow(const float (&probabilities)[kVariants], float (&sums)[kVariants])
{
    float sum = 0.0f;
    for (int j = 0; j < kVariants; ++j)
    {
        sum += probabilities[j];
        sums[j] = sum;
        // A NaN would pass every later test silently; it is as bad a row
        // as one passing 1.
        if (!(sum <= kSumLimit))
            return false;
    }
    return true;
}

int VariantOfDraw(const float (&sums)[kVariants], float x)
{
    if (sums[kVariants - 1] < x)
        return -1;
    for (int j = 0; j < kVariants; ++j)
        if (x < sums[j])
            return j;
    return -1;
}
} // namespace sndvariants
