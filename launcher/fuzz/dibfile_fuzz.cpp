// Bitmap bytes of any kind: the reader refuses them with a message or gives
// an image of the size it read, and the shape scan stays inside it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dibfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the size, so a read past it is caught.
    const std::vector<uint8_t> bytes(data, data + size);
    gatehouse::DibImage image;
    std::string error;
    if (!gatehouse::ReadDib(bytes.data(), bytes.size(), image, error))
    {
        if (error.empty() || !image.pixels.empty())
            __builtin_trap();
        return 0;
    }
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != size_t(image.width) * size_t(image.height))
        __builtin_trap();
    for (const RECT& r : gatehouse::OpaqueRuns(image, size ? data[0] * 0x010101u : 0))
        if (r.left < 0 || r.right > image.width || r.left >= r.right || r.top < 0 || r.bottom != r.top + 1 ||
            r.bottom > image.height)
            __builtin_trap();
    return 0;
}
