// The skill messages as the server writes them and reads them back, and the
// hash of records and binaries it checks the client's proofs with:
// little-endian fields.
#include <algorithm>

#include "testgameserver.h"

namespace testserver::skill
{
namespace
{
// Low byte first: 0x1234 becomes the bytes 34 12.
std::string u16(uint16_t v)
{
    return std::string{char(v & 0xFF), char(v >> 8)};
}

std::string u32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(v >> (8 * i));
    return s;
}

// Takes the top byte first and shifts, so data[at] ends up lowest. It checks no bounds: the
// callers have tested the exact size before. The uint8_t cast keeps a byte such as 0xFE from being
// sign-extended over the bits already read.
uint32_t readU32(const std::string& data, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | uint8_t(data[at + size_t(i)]);
    return v;
}
} // namespace

std::string Record(const SpecRecord& r)
{
    std::string out = u16(0) + u16(r.remain) + u16(r.extra) + char(r.id) + char(r.order);
    // Fixed width: 8 bytes of head and 50 of levels make 58. A shorter list is padded with zeros,
    // a longer one is cut at 50.
    std::string levels(50, '\0');
    std::copy_n(r.levels.begin(), std::min<size_t>(r.levels.size(), 50), levels.begin());
    return out + levels;
}

std::string Binary(uint16_t base, uint16_t second, const std::vector<SpecRecord>& records)
{
    std::string out = u16(base) + u16(second);
    for (const SpecRecord& r : records)
        out += Record(r);
    return out;
}

// 32-bit FNV-1a: a byte is xored in before the multiplication, and the unsigned product wraps.
// Empty input gives the start value. A change of field order or width in Record changes the hash.
uint32_t Hash(const std::string& bytes)
{
    uint32_t h = 2166136261u;
    for (char c : bytes)
    {
        h ^= uint8_t(c);
        h *= 16777619u;
    }
    return h;
}

std::string I32(int32_t v)
{
    return u32(uint32_t(v));
}

std::string I32s(const std::vector<int32_t>& values)
{
    std::string out;
    for (int32_t v : values)
        out += u32(uint32_t(v));
    return out;
}

std::string SendSingleSP(uint32_t kind, const SpecRecord& r)
{
    return u32(kind) + Record(r);
}

std::string AddSBSucceed(uint16_t points, uint8_t id, uint8_t order)
{
    return u16(points) + char(id) + char(order);
}

std::string HaveNoSkill(uint16_t base, uint16_t second)
{
    return u16(base) + u16(second);
}

std::string VerifyFail(int32_t kind, int32_t id, const std::string& binary)
{
    return u32(uint32_t(kind)) + u32(uint32_t(id)) + binary;
}

std::optional<Verify> ReadSkillVerify(const std::string& data)
{
    // The exact length keeps the three unchecked reads at 0, 4 and 8 inside the data; longer data
    // is refused too.
    if (data.size() != 12)
        return std::nullopt;
    return Verify{readU32(data, 0), int32_t(readU32(data, 4)), readU32(data, 8)};
}

std::optional<Check> ReadCheckSpecialize(const std::string& data)
{
    if (data.size() != 5)
        return std::nullopt;
    return Check{uint8_t(data[0]), readU32(data, 1)};
}

std::optional<uint32_t> ReadU32(const std::string& data)
{
    if (data.size() != 4)
        return std::nullopt;
    return readU32(data, 0);
}

std::optional<uint16_t> ReadU16(const std::string& data)
{
    if (data.size() != 2)
        return std::nullopt;
    return uint16_t(uint8_t(data[0]) | uint8_t(data[1]) << 8);
}
} // namespace testserver::skill
