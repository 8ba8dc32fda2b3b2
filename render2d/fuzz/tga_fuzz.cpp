// Any bytes through the TGA loader: a refusal or an image, never a read
// outside the file or a write outside the pixels.
#include <cstdint>
#include <vector>

#include "ixmalloc.h"
#include "loadimage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Images up to the loader's cap are legal; forged headers of tens of
    // millions of pixels only burn the fuzzer's time.
    if (size >= 16 && uint64_t(data[12] | data[13] << 8) * uint64_t(data[14] | data[15] << 8) > (1u << 18))
        return 0;
    std::vector<uint8_t> copy(data, data + size);
    ImageLoadInfo info{};
    uint32_t* pixels = LoadImageMemory(&info, copy.data(), int(copy.size()), "fuzz.tga");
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
