// The package directory reader on arbitrary bytes: whatever the input, every
// read stays inside it, and every entry it keeps lies inside the data area.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lpk3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const lpk3::Directory dir = lpk3::readDirectory(
        [data, size](uint64_t offset, void* buffer, size_t count)
        {
            if (offset > size || count > size - offset)
                std::abort();
            std::memcpy(buffer, data + offset, count);
            return true;
        },
        size);
    if (dir.status != lpk3::Status::Ok && !dir.entries.empty())
        std::abort();
    for (const auto& [name, e] : dir.entries)
    {
        if (name.empty() || static_cast<uint64_t>(e.offset) + e.size > size)
            std::abort();
        // The bytes of a kept entry can be read and summed.
        volatile uint32_t sum = lpk3::checksum(data + e.offset, e.size);
        (void)sum;
    }
    return 0;
}
