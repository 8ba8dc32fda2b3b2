// The protected-file decoder on arbitrary bytes: it reads only the file's
// bytes, writes only the file's copy and its spare byte, and what it decodes
// encodes back to the same blocks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "xleafprotect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The key comes from the input too, when there is enough of it.
    uint64_t key = xleafprotect::defaultKey();
    if (size > 16 && data[0] == 'K')
    {
        std::memcpy(&key, data + 1, 8);
        data += 9;
        size -= 9;
    }
    // An exact-size copy with one spare byte, so any read or write past it
    // is caught.
    std::vector<unsigned char> buffer(data, data + size);
    buffer.push_back(0);
    const int64_t length = xleafprotect::decodeInPlace(buffer.data(), size, key);
    if (length < 0)
    {
        if (std::memcmp(buffer.data(), data, size) != 0)
            std::abort();
        return 0;
    }
    if (static_cast<uint64_t>(length) > size - xleafprotect::kHeaderSize || buffer[length] != 0)
        std::abort();
    const std::vector<unsigned char> again = xleafprotect::encode(
        xleafprotect::kindOf(data, size), buffer.data(), static_cast<size_t>(length), key);
    // The padding of the last block is the one thing encode chooses itself.
    const size_t whole = static_cast<size_t>(length) / 8 * 8;
    if (again.size() < xleafprotect::kHeaderSize + whole ||
        std::memcmp(again.data(), data, xleafprotect::kHeaderSize + whole) != 0)
        std::abort();
    return 0;
}
