// Any bytes through the GIF decoder and the loader's composition of its
// frames: a refusal or an image, never a read or write outside a buffer.
#include <cstdint>

#include "loadfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Screens up to the loader's cap are legal; forged ones of tens of
    // millions of pixels only burn the fuzzer's time.
    if (size >= 10 && uint64_t(data[6] | data[7] << 8) * uint64_t(data[8] | data[9] << 8) > (1u << 18))
        return 0;
    LoadAndTouch(data, size, "fuzz.gif");
    return 0;
}
