#pragma once
// What the loader fuzz targets share: the bytes through LoadImageMemory
// under a file name that picks the format, every pixel of an image that
// loads read once, and the image freed as the loader's callers free it.
#include <cstdint>
#include <vector>

#include "ixmalloc.h"
#include "loadimage.h"

inline void LoadAndTouch(const uint8_t* data, size_t size, const char* name)
{
    // An exact-size copy keeps overreads visible.
    std::vector<uint8_t> copy(data, data + size);
    ImageLoadInfo info{};
    uint32_t* pixels = LoadImageMemory(&info, copy.data(), int(copy.size()), name);
    if (pixels)
    {
        uint32_t sum = 0;
        for (size_t i = 0; i < size_t(info.width) * size_t(info.height); ++i)
            sum += pixels[i];
        volatile uint32_t sink = sum;
        (void)sink;
        ixmalloc::getInstance()->free(pixels, __FILE__, __LINE__, "fuzz");
    }
}
