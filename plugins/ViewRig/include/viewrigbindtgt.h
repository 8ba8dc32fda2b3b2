#pragma once
// What the camera reads from an item it is bound to: the item's world
// matrix and position. Items hand it out through QueryInterface2 with kId.
#include <cstdint>

namespace VViewRig
{
class IBindTgt
{
public:
    // Low word 0xBA444C4C, high word 0xEB82C30F.
    static constexpr uint64_t kId = 0xEB82C30FBA444C4Cull;

    virtual ~IBindTgt() = default;
    // The bound matrix: 16 floats, row-major.
    virtual void getMatrix(float* out16) = 0;
    // Its translation (the 13th to 15th floats): x, y, z.
    virtual void getPos(float* out3) = 0;
};
} // namespace VViewRig
