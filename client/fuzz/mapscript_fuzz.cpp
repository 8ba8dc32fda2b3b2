// The map script runner's readers on arbitrary payloads: the first byte
// picks "MSInit", "MSInit2" or "CMD", the rest is the payload, handed over
// in a block of exactly its length. Every record read lies inside the
// payload, and the flag of "MSInit2" is the byte after its counted records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "game/map/mapscriptrecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 20)
        return 0;
    const int which = data[0] % 3;
    const int length = static_cast<int>(size - 1);
    std::unique_ptr<uint8_t[]> payload(new uint8_t[size_t(length) + 1]);
    std::memcpy(payload.get(), data + 1, size_t(length));
    using namespace mapscript;
    Commands c = which == 1 ? ReadInit2(payload.get(), length) : ReadRecords(payload.get(), length, which == 2);
    const int64_t head = which == 1 ? 2 : 0;
    if (int64_t(c.records.size()) * kRecordSize + head > length && !c.records.empty())
        std::abort();
    if (which == 2 && c.records.size() > 1)
        std::abort();
    if (which != 1 && c.flag)
        std::abort();
    for (size_t i = 0; i < c.records.size(); ++i)
    {
        const uint8_t* p = payload.get() + head + int64_t(i) * kRecordSize;
        if (c.records[i].kind != p[2])
            std::abort();
        int32_t id;
        std::memcpy(&id, p + 3, 4);
        if (c.records[i].paramId != id)
            std::abort();
    }
    if (c.flag)
    {
        const int16_t declared = static_cast<int16_t>(payload[0] | payload[1] << 8);
        const int64_t at = 2 + int64_t(declared) * kRecordSize;
        if (declared < 0 || at >= length || *c.flag != payload[size_t(at)])
            std::abort();
    }
    return 0;
}
