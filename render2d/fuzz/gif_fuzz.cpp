// Any bytes through the GIF decoder and the loader's composition of its
// frames: a refusal or an image, never a read or write outside a buffer.
#include <cstdint>
#include <vector>

#include "ixmalloc.h"
#include "loadimage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Screens up to the loader's cap are legal; forged ones of tens of
    // millions of pixels only burn the fuzzer's time.
    if (size >= 10 && uint64_t(data[6] | data[7] << 8) * uint64_t(data[8] | data[9] << 8) > (1u << 18))
        return 0;
    std::vector<uint8_t> copy(data, data + size);
    ImageLoadInfo info{};
    uint32_t* pixels = LoadImageMemory(&info, copy.data(), int(copy.size()), "fuzz.gif");
    if (pixels)
    {
        uint32_t sum = 0;
        for (size_t i = 0; i < size_t(info.width) * size_t(info.height); ++i)
            sum += pixels[i];
        volatile uint32_t sink = sum;
        (void)sink;
        ixmalloc::getInstance()->free(pixels, __FILE__, __LINE__, "fuzz");
    }
    return 0;
}
