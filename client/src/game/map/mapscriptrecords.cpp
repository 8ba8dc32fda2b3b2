/*
 * Turns the payload bytes of the map script commands into records without reading past the given
 * length. Both readers share one decoder and differ in how they arrive at the number of records.
 */
#include "game/map/mapscriptrecords.h"

namespace mapscript
{
namespace
{
CommandRecord recordAt(const uint8_t* p)
{
    CommandRecord r;
    r.kind = p[2];
    const uint32_t id = uint32_t(p[3]) | uint32_t(p[4]) << 8 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 24;
    r.paramId = static_cast<int32_t>(id);
    return r;
}
} // namespace

Commands ReadRecords(const uint8_t* data, int length, bool oneOnly)
{
    Commands out;
    if (!data || length < kRecordSize)
        return out;
    int64_t count = length / kRecordSize;
    if (oneOnly)
        count = 1;
    for (int64_t i = 0; i < count; ++i)
        out.records.push_back(recordAt(data + i * kRecordSize));
    return out;
}

Commands ReadInit2(const uint8_t* data, int length)
{
    Commands out;
    if (!data || length < 2)
        return out;
    const int16_t declared = static_cast<int16_t>(uint16_t(data[0]) | uint16_t(data[1]) << 8);
    const int64_t present = (int64_t(length) - 2) / kRecordSize;
    // A 17-byte payload that declares 3 records has room for (17 - 2) / 7 = 2, so two are read.
    const int64_t count = declared < 0 || declared > present ? present : declared;
    for (int64_t i = 0; i < count; ++i)
        out.records.push_back(recordAt(data + 2 + i * kRecordSize));
    if (declared >= 0)
    {
        // The flag's place follows from the declared count, not the present one: 3 declared
        // records put it at byte 23, outside those 17.
        const int64_t at = 2 + int64_t(declared) * kRecordSize;
        if (at < length)
            out.flag = data[at];
    }
    return out;
}
} // namespace mapscript
