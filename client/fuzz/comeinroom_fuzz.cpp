// The hand-over record reader ("_ComeInRoom") on arbitrary bytes, held in a
// block of exactly their length so that a read past it is caught.
// Checks: a record is read exactly when 92 bytes are there and the target
// name ends inside its 64 bytes; its fields are the bytes at their offsets;
// the address text is the four address bytes, dotted, a colon and the port.
#include <cstdint>
#include <cstdio>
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
    const auto record = ComeInRoomRecord::Read(size ? block.get() : nullptr, size);
    const bool whole = size >= ComeInRoomRecord::kSize && std::memchr(data + 4, 0, 64) != nullptr;
    check(record.has_value() == whole);
    if (!record)
        return 0;
    check(record->target == std::string(reinterpret_cast<const char*>(data) + 4));
    check(record->value == intAt(data, 68));
    check(std::memcmp(record->address, data + 72, 4) == 0);
    check(record->port == intAt(data, 76));
    check(record->mapType == data[80]);
    check(record->copyId == intAt(data, 84));
    check(record->pvpMap == intAt(data, 88));
    char expected[40];
    std::snprintf(expected, sizeof expected, "%u.%u.%u.%u:%d", data[72], data[73], data[74], data[75],
                  int(intAt(data, 76)));
    check(record->AddressText() == expected);
    return 0;
}
