// The rank file's checks: nothing read past the bytes given.
#include "rankfile.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace ksc::rankfile
{
namespace
{
int32_t i32At(const char* p)
{
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return int32_t(v); // the files and this build are little-endian
}
} // namespace

Reading Check(const char* bytes, size_t size)
{
    Reading r;
    if (!bytes || size < 4)
    {
        r.reason = "shorter than the version id (" + std::to_string(size) + " bytes)";
        return r;
    }
    r.hasVersion = true;
    r.version = i32At(bytes);
    const size_t blockSize = size - 4;
    const char* block = bytes + 4;
    if (blockSize < 4)
    {
        r.reason = "no row count";
        return r;
    }
    const int32_t count = i32At(block);
    if (count < 0)
    {
        r.reason = "negative row count " + std::to_string(count);
        return r;
    }
    if (size_t(count) > (blockSize - 4) / 4)
    {
        r.reason = "row count " + std::to_string(count) + " past the end of the file";
        return r;
    }
    size_t left = blockSize - 4 - 4 * size_t(count);
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t rowSize = i32At(block + 4 + 4 * size_t(i));
        if (rowSize < 0)
        {
            r.reason = "negative size of row " + std::to_string(i);
            return r;
        }
        if (size_t(rowSize) > left)
        {
            r.reason = "row sizes past the end of the file at row " + std::to_string(i);
            return r;
        }
        left -= size_t(rowSize);
    }
    r.whole = true;
    return r;
}

Reading Read(const char* bytes, size_t size, const std::function<void(const char*, int32_t)>& apply)
{
    Reading r = Check(bytes, size);
    // A whole block fits in 32 bits: its count and sizes are 32-bit and
    // were checked against the bytes read.
    if (r.whole && size - 4 <= size_t(INT32_MAX))
        apply(bytes + 4, int32_t(size - 4));
    else if (r.whole)
    {
        r.whole = false;
        r.reason = "row block larger than the database takes";
    }
    return r;
}
} // namespace ksc::rankfile
