// The player's entry record reader on arbitrary bytes, given in a block of
// exactly their length so that a read past it is caught.
// Checks: a record is refused exactly when it is shorter than 53 bytes, or
// than 69 on a PvP map (type 5); what is read matches the bytes at their
// offsets; the side values only on type 3, the map indices only on type 5.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzzcheck.h"
#include "selfentry.h"

namespace
{
int32_t i32(const uint8_t* p, size_t at)
{
    int32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}
bool sameBits(float a, const uint8_t* p, size_t at)
{
    return std::memcmp(&a, p + at, 4) == 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<uint8_t[]> block(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(block.get(), data, size);
    const uint8_t* b = block.get();
    const auto entry = SelfEntry::Read(reinterpret_cast<const char*>(b), size);
    const int32_t type = size >= 41 ? i32(b, 37) : -1;
    const bool whole = size >= SelfEntry::kSize && (type != 5 || size >= SelfEntry::kPvpSize);
    check(bool(entry) == whole);
    check(!SelfEntry::Read(nullptr, size));
    if (!entry)
        return 0;
    check(entry->userId == i32(b, 0));
    check(entry->roleId == i32(b, 4));
    check(entry->enterParam == i32(b, 8));
    check(entry->teamId == i32(b, 12));
    for (size_t i = 0; i < 3; ++i)
        check(sameBits(entry->pos[i], b, 16 + 4 * i));
    check(sameBits(entry->dir, b, 28));
    check(entry->byteValue == b[32]);
    check(entry->mapId == i32(b, 33));
    check(entry->mapType == type);
    check(entry->areaId == i32(b, 41));
    check(entry->sideId == (type == 3 ? i32(b, 45) : 0));
    check(entry->sideValue == (type == 3 ? i32(b, 49) : 0));
    for (size_t i = 0; i < 4; ++i)
        check(entry->mapIndex[i] == (type == 5 ? i32(b, 53 + 4 * i) : 0));
    return 0;
}
