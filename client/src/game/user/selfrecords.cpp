/*
 * Decodes fixed-layout message payloads into records and formats values as the texts scripts take.
 * Each Read checks the pointer and the size once, before any field is touched. The two helpers
 * then work from byte offsets with no size check of their own, so a new offset must stay below the
 * record's kSize. A refused payload gives no record at all, never a half-filled one.
 */
#include "selfrecords.h"

#include <cstdio>
#include <cstring>

namespace
{
// Copies the bytes instead of casting the pointer, because a payload may start at any address. The
// value is taken in the host's byte order.
template <class T> T at(const char* data, size_t offset)
{
    T v;
    std::memcpy(&v, data + offset, sizeof v);
    return v;
}

// The text of a fixed field; none when its terminator is not inside.
std::optional<std::string> fieldText(const char* data, size_t offset, size_t width)
{
    const void* end = std::memchr(data + offset, 0, width);
    if (!end)
        return std::nullopt;
    return std::string(data + offset, size_t(static_cast<const char*>(end) - (data + offset)));
}
} // namespace

std::string ComeInRoomRecord::AddressText() const
{
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%d", unsigned(address[0]), unsigned(address[1]),
                  unsigned(address[2]), unsigned(address[3]), int(port));
    return text;
}

std::optional<ComeInRoomRecord> ComeInRoomRecord::Read(const char* data, size_t size)
{
    if (!data || size < kSize)
        return std::nullopt;
    std::optional<std::string> target = fieldText(data, 4, kTargetSize);
    if (!target)
        return std::nullopt;
    ComeInRoomRecord r;
    r.target = std::move(*target);
    r.value = at<int32_t>(data, 68);
    std::memcpy(r.address, data + 72, 4);
    r.port = at<int32_t>(data, 76);
    r.mapType = at<uint8_t>(data, 80);
    // The map type is one byte at 80; bytes 81 to 83 are not read.
    r.copyId = at<int32_t>(data, 84);
    r.pvpMap = at<int32_t>(data, 88);
    return r;
}

std::optional<AidConfirmRecord> AidConfirmRecord::Read(const char* data, size_t size)
{
    if (!data || size < kSize)
        return std::nullopt;
    std::optional<std::string> nickname = fieldText(data, 16, kTextSize);
    std::optional<std::string> weapon = fieldText(data, 56, kTextSize);
    if (!nickname || !weapon)
        return std::nullopt;
    AidConfirmRecord r;
    r.joinerId = at<int32_t>(data, 0);
    r.team = at<int32_t>(data, 4);
    r.members = at<int32_t>(data, 8);
    r.level = at<int32_t>(data, 12);
    r.nickname = std::move(*nickname);
    r.weapon = std::move(*weapon);
    r.refinement = at<int32_t>(data, 96);
    r.revivalCoins = at<int32_t>(data, 100);
    return r;
}

std::string PairListText(const std::vector<std::pair<int32_t, int32_t>>& pairs)
{
    std::string out;
    // Two numbers of up to 11 characters, two semicolons and the terminator need 25 bytes.
    char piece[32];
    for (const auto& [a, b] : pairs)
    {
        std::snprintf(piece, sizeof piece, "%d;%d;", int(a), int(b));
        out += piece;
    }
    return out;
}
