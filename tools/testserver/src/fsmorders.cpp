// The state machine's orders as the server writes them and its reports as
// the server reads them: little-endian fields, texts with their zero.
#include <cmath>
#include <cstring>

#include "testgameserver.h"

namespace testserver::fsm
{
namespace
{
// The shift works on the unsigned form, so negative values keep their two's complement bytes: -2
// becomes FE FF FF FF.
std::string i32(int32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char(uint32_t(v) >> (8 * i));
    return s;
}

// Does not check the range; callers test the message size before reading, and the same holds for
// i32At.
uint16_t u16At(const std::string& d, size_t at)
{
    return uint16_t(uint8_t(d[at]) | uint8_t(d[at + 1]) << 8);
}

int32_t i32At(const std::string& d, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | uint8_t(d[at + size_t(i)]);
    return int32_t(v);
}
} // namespace

std::string AIEvent(int32_t value, const std::string& name) { return i32(value) + name + std::string(1, '\0'); }
std::string StartEmitterAtk(int32_t emitterId, int32_t argument) { return i32(emitterId) + i32(argument); }
std::string TriggerTime(int32_t interval, int32_t step, int32_t limit, int32_t start)
{
    return i32(interval) + i32(step) + i32(limit) + i32(start);
}
// Unlike the orders built with i32, the id travels as decimal text: 7 becomes "7" and a zero.
std::string FaceTo(int32_t roleId) { return std::to_string(roleId) + std::string(1, '\0'); }
std::string CreateEff(int32_t a, int32_t b) { return i32(a) + i32(b); }
std::string AwaitState(int32_t value) { return i32(value); }
std::string SkillState(const std::string& group) { return group + std::string(1, '\0'); }

// Decodes an IEEE half: 5 exponent bits with bias 15, 10 mantissa bits. 0x3C00 has exponent 15 and
// mantissa 0, so 1024 * 2^-10 = 1.
float HalfToFloat(uint16_t bits)
{
    const int exponent = (bits >> 10) & 0x1F;
    const int mantissa = bits & 0x3FF;
    float v;
    // Zero and subnormals have no implied leading bit, so the mantissa alone is scaled; 0x0001
    // gives 2^-24.
    if (exponent == 0)
        v = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        v = mantissa ? NAN : INFINITY;
    else
        v = std::ldexp(float(mantissa | 0x400), exponent - 25);
    // The sign is applied last, so it reaches infinities and zero too; 0xC000 gives -2.
    return (bits & 0x8000) ? -v : v;
}

std::optional<SyncRecord> ReadSyncRecord(const std::string& data)
{
    // The length alone tells the two forms apart: 16 bytes carry two more halves and mark the
    // record as an NPC's.
    if (data.size() != 12 && data.size() != 16)
        return std::nullopt;
    SyncRecord r;
    r.sequence = u16At(data, 0);
    // Going through int16_t restores the sign, so 0xFFFF reads as -1.
    r.index = int16_t(u16At(data, 2));
    r.x = HalfToFloat(u16At(data, 4));
    r.y = HalfToFloat(u16At(data, 6));
    r.z = HalfToFloat(u16At(data, 8));
    r.yaw = HalfToFloat(u16At(data, 10));
    if (data.size() == 16)
    {
        r.npc = true;
        r.factor1 = HalfToFloat(u16At(data, 12));
        r.factor2 = HalfToFloat(u16At(data, 14));
    }
    return r;
}

std::optional<SkillReport> ReadSkillReport(const std::string& data)
{
    if (data.size() != 10)
        return std::nullopt;
    // The 32-bit fields sit at offsets 2 and 6, unaligned, which reading byte by byte allows.
    return SkillReport{int16_t(u16At(data, 0)), i32At(data, 2), i32At(data, 6)};
}
} // namespace testserver::fsm
