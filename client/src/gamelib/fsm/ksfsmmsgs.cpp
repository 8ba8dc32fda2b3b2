// The state machine's message bytes: each reader checks the length before
// it reads a field; texts stop at the payload's end when no zero comes.
#include "ksfsmmsgs.h"

#include <cstring>

#include "d3dx9math.h"

namespace fsmnet
{
namespace
{
int32_t int32At(const char* p)
{
    // Read as unsigned bytes, since a signed char of 0x80 or more would spread its sign over the
    // higher bytes. Going byte by byte also needs no alignment: 01 02 00 00 gives 513.
    const auto* b = reinterpret_cast<const uint8_t*>(p);
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

// The pointer is taken by reference and moves on, so the order of the put calls is the order of
// the fields.
void put16(uint8_t*& out, uint16_t v)
{
    *out++ = uint8_t(v & 0xff);
    *out++ = uint8_t(v >> 8);
}

void put32(uint8_t*& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        *out++ = uint8_t(v >> (8 * i));
}

// A half keeps 11 significant bits: between 1024 and 2048 the values are 1 apart, so large
// coordinates arrive coarser than small ones.
void putHalf(uint8_t*& out, float v) { put16(out, D3DXFloat32To16(v).value); }
} // namespace

// The view points into the payload and is not zero-terminated in itself; copy it before the
// payload goes or before passing it as a C string.
std::string_view ReadText(const char* data, size_t length)
{
    if (!data || length == 0)
        return {};
    const void* zero = std::memchr(data, 0, length);
    return std::string_view(data, zero ? size_t(static_cast<const char*>(zero) - data) : length);
}

std::optional<AIEventMsg> ReadAIEvent(const char* data, size_t length)
{
    if (!data || length < 4)
        return std::nullopt;
    // A payload of exactly 4 bytes is accepted and has an empty name.
    return AIEventMsg{int32At(data), ReadText(data + 4, length - 4)};
}

std::optional<EmitterAtkMsg> ReadEmitterAtk(const char* data, size_t length)
{
    if (!data || length < 8)
        return std::nullopt;
    return EmitterAtkMsg{int32At(data), int32At(data + 4)};
}

std::optional<TriggerTimeMsg> ReadTriggerTime(const char* data, size_t length)
{
    if (!data || length < 16)
        return std::nullopt;
    return TriggerTimeMsg{int32At(data), int32At(data + 4), int32At(data + 8), int32At(data + 12)};
}

std::optional<int32_t> ReadFaceRole(const char* data, size_t length)
{
    // As a C reader of numbers would take it: blanks, a sign, digits, and
    // whatever follows ignored; but a text with no digit or a value beyond
    // 32 bits is no role.
    const std::string_view text = ReadText(data, length);
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    int64_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
    {
        value = value * 10 + (text[i] - '0');
        // Checked at each digit, so a long text cannot overflow the 64-bit value. The one extra
        // lets 2147483648 through, which is needed for -2147483648.
        if (value > int64_t(INT32_MAX) + 1)
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    value = negative ? -value : value;
    // Catches 2147483648 without a minus sign, the one value the loop lets through that does not
    // fit.
    if (value > INT32_MAX)
        return std::nullopt;
    return int32_t(value);
}

std::optional<CreateEffMsg> ReadCreateEff(const char* data, size_t length)
{
    if (!data || length < 8)
        return std::nullopt;
    return CreateEffMsg{int32At(data), int32At(data + 4)};
}

std::string CreateEffScript(const CreateEffMsg& msg)
{
    // Only the two decimal numbers enter the script text: 3 and 7 give EffMgr.CreateEff(3,7);
    return "EffMgr.CreateEff(" + std::to_string(msg.a) + "," + std::to_string(msg.b) + ");";
}

std::optional<int32_t> ReadAwaitState(const char* data, size_t length)
{
    if (!data || length < 4)
        return std::nullopt;
    return int32At(data);
}

size_t WriteSyncRecord(const SyncRecord& record, uint8_t* out)
{
    put16(out, record.sequence);
    put16(out, uint16_t(record.index));
    putHalf(out, record.x);
    putHalf(out, record.y);
    putHalf(out, record.z);
    putHalf(out, record.yaw);
    // Up to here 2 + 2 + 4 halves of 2 bytes make 12; the two factors bring it to 16. A new field
    // must change the size constants too.
    if (!record.npc)
        return kSyncRecordSize;
    putHalf(out, record.factor1);
    putHalf(out, record.factor2);
    return kNpcSyncRecordSize;
}

// Fields are put one after another without padding, 2 + 4 + 4 = 10 bytes; out needs room for
// kSkillStateSize.
void WriteSkillState(int16_t index, int32_t key, int32_t group, uint8_t* out)
{
    put16(out, uint16_t(index));
    put32(out, uint32_t(key));
    put32(out, uint32_t(group));
}
} // namespace fsmnet
