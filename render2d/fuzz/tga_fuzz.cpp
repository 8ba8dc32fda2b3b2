// Any bytes through the TGA loader: a refusal or an image, never a read
// outside the file or a write outside the pixels.
#include <cstdint>

#include "loadfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Images up to the loader's cap are legal; forged headers of tens of
    // millions of pixels only burn the fuzzer's time.
    if (size >= 16 && uint64_t(data[12] | data[13] << 8) * uint64_t(data[14] | data[15] << 8) > (1u << 18))
        return 0;
    LoadAndTouch(data, size, "fuzz.tga");
    return 0;
}
