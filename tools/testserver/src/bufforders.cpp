// The buff messages as the server writes them and the list hash as it reads
// it back: little-endian fields.
#include <cstring>

#include "testgameserver.h"

namespace testserver::buff
{
namespace
{
// Shifting puts the low byte first whatever the host's byte order: 0x01020304 goes out as 04 03 02
// 01.
std::string u32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(v >> (8 * i));
    return s;
}

std::string u16(uint16_t v)
{
    return std::string{char(v & 0xFF), char(v >> 8)};
}

std::string f32(float v)
{
    uint32_t bits = 0;
    // Copies the bit pattern rather than converting the value, so 1.0f goes out as 00 00 80 3F.
    std::memcpy(&bits, &v, sizeof bits);
    return u32(bits);
}
} // namespace

std::string SetBuff(uint32_t id, uint32_t seconds, uint8_t count, uint16_t timeMul, uint16_t countMul)
{
    return u32(id) + u32(seconds) + std::string(1, char(count)) + u16(timeMul) + u16(countMul);
}

std::string ModifyBuffTNMul(uint32_t id, float timeMul, float countMul)
{
    return u32(id) + f32(timeMul) + f32(countMul);
}

std::string BuffId(uint32_t id)
{
    return u32(id);
}

// Only ids is counted, in one signed byte, so it should hold at most 127. The timed pairs have no
// count and run to the end of the message: two ids and one pair make 1 + 8 + 8 = 17 bytes.
std::string DBuffInit(const std::vector<uint32_t>& ids,
                      const std::vector<std::pair<uint32_t, uint32_t>>& timed)
{
    std::string out(1, char(int8_t(ids.size())));
    for (uint32_t id : ids)
        out += u32(id);
    for (const auto& [id, seconds] : timed)
        out += u32(id) + u32(seconds);
    return out;
}

std::string SpBuf(const std::vector<SkillPoints>& records)
{
    std::string out;
    for (const SkillPoints& r : records)
    {
        out += u32(r.spid) + u32(r.csid) + std::string(1, char(r.total));
        // Copied as the array lies in memory, without going through u32, so its element type and
        // size are part of the message format.
        out.append(reinterpret_cast<const char*>(r.values), sizeof r.values);
    }
    return out;
}

// Always 20 bytes, with a zero word at offset 10 between count and column3.
std::string Record(uint32_t id, uint8_t type, uint32_t durationMs, uint8_t count, uint16_t column3,
                   uint16_t timeMul, uint16_t countMul)
{
    return u32(id) + std::string(1, char(type)) + u32(durationMs) + std::string(1, char(count)) + u32(0) +
           u16(column3) + u16(timeMul) + u16(countMul);
}

// 32-bit FNV-1a, relying on unsigned wraparound, except that an empty list gives 0 instead of the
// start value.
uint32_t ListHash(const std::string& list)
{
    if (list.empty())
        return 0;
    uint32_t h = 2166136261u;
    for (char c : list)
    {
        // Without the cast, a negative char would sign-extend and flip the upper 24 bits as well.
        h ^= uint8_t(c);
        h *= 16777619u;
    }
    return h;
}

std::optional<uint32_t> ReadGetInitBuf(const std::string& data)
{
    if (data.size() != 4)
        return std::nullopt;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | uint8_t(data[size_t(i)]);
    return v;
}
} // namespace testserver::buff
