// Any bytes through LoadJPEG: a refusal or an image, never a read or write
// outside the buffer or the bitmap.
#include <cstdint>
#include <cstring>
#include <vector>

#include "jpegimg.h"

namespace
{
// Frames the decoder accepts may be up to its bitmap cap; decoding a forged
// header of tens of millions of pixels only burns the fuzzer's time, so
// inputs with any frame header asking for more than 4 million are skipped
// (a later header of a malformed file may be the one decoded).
bool hugeFrame(const uint8_t* data, size_t size)
{
    for (size_t i = 0; i + 9 <= size; ++i)
        if (data[i] == 0xFF && data[i + 1] == 0xC0)
        {
            const uint32_t height = (uint32_t(data[i + 5]) << 8) | data[i + 6];
            const uint32_t width = (uint32_t(data[i + 7]) << 8) | data[i + 8];
            if (uint64_t(width) * height > (uint64_t(1) << 22))
                return true;
        }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (hugeFrame(data, size))
        return 0;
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
