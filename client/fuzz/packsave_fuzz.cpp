// The item package's save files on arbitrary bytes: a block the check
// accepts has its size table and every row inside the bytes, and the row
// sizes reach exactly to the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gamelib/business/tools/packrecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    if (!SaveBlockWellFormed(bytes, size))
        return 0;
    uint32_t count = 0;
    std::memcpy(&count, bytes, 4);
    size_t at = 4 + 4 * size_t(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t length = 0;
        std::memcpy(&length, bytes + 4 + 4 * size_t(i), 4);
        if (length > size - at)
            std::abort();
        at += length;
    }
    if (at != size)
        std::abort();
    return 0;
}
