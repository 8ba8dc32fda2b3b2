/*
 * Decodes the entry record by copying each field from its fixed byte offset. The map type at
 * offset 37 decides which extra fields are filled, and null or too short data yields no record.
 */
#include "selfentry.h"

#include <cstring>

namespace
{
template <class T> T at(const char* data, size_t offset)
{
    // Fields from offset 33 on are not aligned to four bytes, so the value is copied, not read
    // through a cast pointer.
    T v;
    std::memcpy(&v, data + offset, sizeof v);
    return v;
}
} // namespace

std::optional<SelfEntry> SelfEntry::Read(const char* data, size_t size)
{
    if (!data || size < kSize)
        return std::nullopt;
    SelfEntry e;
    e.userId = at<int32_t>(data, 0);
    e.roleId = at<int32_t>(data, 4);
    e.enterParam = at<int32_t>(data, 8);
    e.teamId = at<int32_t>(data, 12);
    for (int i = 0; i < 3; ++i)
        e.pos[i] = at<float>(data, 16 + 4 * size_t(i));
    e.dir = at<float>(data, 28);
    e.byteValue = at<uint8_t>(data, 32);
    e.mapId = at<int32_t>(data, 33);
    e.mapType = at<int32_t>(data, 37);
    e.areaId = at<int32_t>(data, 41);
    if (e.mapType == kSideMapType)
    {
        e.sideId = at<int32_t>(data, 45);
        e.sideValue = at<int32_t>(data, 49);
    }
    if (e.mapType == kPvpMapType)
    {
        if (size < kPvpSize)
            return std::nullopt;
        for (size_t i = 0; i < 4; ++i)
            e.mapIndex[i] = at<int32_t>(data, kSize + 4 * i);
    }
    return e;
}
