// The aid request record reader ("AidConfirm") on arbitrary bytes, held in
// a block of exactly their length so that a read past it is caught.
// Checks: a record is read exactly when 104 bytes are there and both texts
// end inside their 40 bytes; its fields are the bytes at their offsets.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "selfrecords.h"

namespace
{
void check(bool ok)
{
    if (!ok)
        std::abort();
}
int32_t intAt(const uint8_t* data, size_t offset)
{
    int32_t v;
    std::memcpy(&v, data + offset, 4);
    return v;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<char[]> block(new char[size ? size : 1]);
    if (size)
        std::memcpy(block.get(), data, size);
    const auto record = AidConfirmRecord::Read(size ? block.get() : nullptr, size);
    const bool whole = size >= AidConfirmRecord::kSize && std::memchr(data + 16, 0, 40) != nullptr &&
                       std::memchr(data + 56, 0, 40) != nullptr;
    check(record.has_value() == whole);
    if (!record)
        return 0;
    check(record->joinerId == intAt(data, 0));
    check(record->team == intAt(data, 4));
    check(record->members == intAt(data, 8));
    check(record->level == intAt(data, 12));
    check(record->nickname == std::string(reinterpret_cast<const char*>(data) + 16));
    check(record->weapon == std::string(reinterpret_cast<const char*>(data) + 56));
    check(record->refinement == intAt(data, 96));
    check(record->revivalCoins == intAt(data, 100));
    return 0;
}
