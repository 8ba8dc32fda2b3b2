// Any bytes through LoadJPEG: a refusal or an image, never a read or write
// outside the buffer or the bitmap.
#include <cstdint>
#include <cstring>
#include <vector>

#include "jpegimg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The decoder rewrites its input; an exact-size copy keeps overreads visible.
    std::vector<uint8_t> copy(data, data + size);
    CJPEGImg img;
    if (img.LoadJPEG(copy.data(), copy.size()))
    {
        // Touch every visible pixel.
        uint32_t sum = 0;
        for (int y = 0; y < img.m_height; ++y)
            for (int x = 0; x < img.m_width; ++x)
                sum += img.m_pixels[y * (img.m_pitch / 2) + x];
        volatile uint32_t sink = sum;
        (void)sink;
    }
    return 0;
}
