// The animated-cursor reader on arbitrary bytes: it refuses what is not a
// whole cursor and never reads outside the data; what it accepts holds
// together (steps name pictures, pictures have all their pixels).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "winanicursor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact copy, so a read one byte past the data is caught.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(copy.get(), data, size);
    platform_win::AniCursor ani;
    std::string error;
    if (!platform_win::ReadAniCursor(copy.get(), size, ani, &error))
    {
        if (error.empty() || !ani.images.empty())
            std::abort();
        return 0;
    }
    if (ani.images.empty() || ani.sequence.empty() || ani.rates.size() != ani.sequence.size())
        std::abort();
    for (uint32_t index : ani.sequence)
        if (index >= ani.images.size())
            std::abort();
    for (const platform_win::AniImage& image : ani.images)
        if (image.pixels.size() != size_t(image.width) * size_t(image.height) ||
            image.hotSpot.x >= image.width || image.hotSpot.y >= image.height)
            std::abort();
    platform_win::AniStepAt(ani, uint64_t(size) * 977);
    return 0;
}
