// The tool functions of CGameStatic: map types, per-class table names and
// the 16-bit floats of the share records.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "gamestatic.h"
#include "itemio.h"
#include "ixprobe.h"
#include "kscutil.h"
#include "xmem.h"

namespace
{
// Packs, splits and converts the small values the game passes around: ids joined in decimal, table
// names built from class numbers, flags in bits or decimal digits, times and 16-bit floats. The
// serial counter is the one piece of state kept here between calls. Several text helpers fill the
// caller's string and return a pointer into it, valid until that string changes.
// SendDataToEVENT_HALL combines the two row writers: head first, then one field, then the buffer
// goes to the connection.
uint32_t g_serial = 0;
} // namespace

// Reverses PackId3: 1203045 gives 12, 3 and 45.
void SplitCompositeId(int id, int (&parts)[3])
{
    parts[0] = id / 100000;
    parts[1] = id % 100000 / 1000;
    parts[2] = id % 1000;
}

bool CGameStatic::IsSpecialArea(int areaId)
{
    return areaId >= 100000 && areaId != 700010 && areaId != 800010;
}

// Types not listed, negative ones included, count as battle maps.
int CGameStatic::IsBattleMap(int mapType)
{
    switch (mapType)
    {
    case 0:
    case 1:
    case 2:
    case 6:
    case 7:
        return 0;
    default:
        return 1;
    }
}

// With map type 0, area 100010 gives false, but 100011 gives true through its last digit.
bool CGameStatic::UseHitWorld(int areaId, int mapType)
{
    return areaId % 10 != 0 || mapType == 4 || mapType == 5 || areaId >= 900000;
}

const char* CGameStatic::MakeAttrFieldName(int classIndex, int variant, std::string& out, const char* suffix)
{
    out.clear();
    if (classIndex < 0)
    {
        // No table of a made-up name is ever opened.
        ixprobe::getInstance()->traceLevel(337, "CGameStatic::MakeAttrFieldName 职业索引错误[%d]\n", classIndex);
        return out.c_str();
    }
    // Variant 0 moves classes below 50 up by 50: class 3 gives "a053", or "a003" with another
    // variant. Numbers from 50 up stay as they are.
    if (variant == 0 && classIndex < 50)
        classIndex += 50;
    char name[32];
    std::snprintf(name, sizeof name, "a%03d", classIndex);
    out = name;
    if (suffix)
        out += suffix;
    return out.c_str();
}

const char* CGameStatic::MakePrcTableName(int classIndex, int variant, std::string& out)
{
    return MakeAttrFieldName(classIndex, variant, out, classIndex < 0 ? nullptr : "prcdef");
}

// Takes off the shift of MakeAttrFieldName from 51 up, so 53 gives 3.
int CGameStatic::ClassIndex(int classIndex)
{
    return classIndex < 51 ? classIndex : classIndex - 50;
}

// Splits back correctly while second is 0 to 99 and third 0 to 999; a larger part carries over, as
// 1, 100, 0 packs to 200000 and splits to 2, 0, 0.
int CGameStatic::PackId3(int first, int second, int third)
{
    return first * 100000 + second * 1000 + third;
}

void CGameStatic::SplitBaseInfo(int code, int (&parts)[4])
{
    // A code of 0 or less leaves parts untouched, so the caller presets them. 12345678 gives 12,
    // 34, 56, 78.
    if (code <= 0)
        return;
    parts[0] = code / 1000000;
    parts[1] = code % 1000000 / 10000;
    parts[2] = code % 10000 / 100;
    parts[3] = code % 100;
}

int CGameStatic::SkillStep(int value)
{
    // Division truncates toward zero: 4 gives 0, -7 gives -1, and 100 is clamped to 4.
    const int step = value / 5;
    return step < -4 ? -4 : step > 4 ? 4 : step;
}

const char* CGameStatic::AccountNextSk(int key, int points, std::string& out)
{
    if (key == 0 || points == 0)
        return nullptr;
    int step = SkillStep(points);
    const int32_t rowKey = key;
    TBDATA::CDBRow row("game.mdb", "skillpoint", 0, &rowKey, 0);
    if (!row.IsValid())
        return nullptr;
    const int direction = points > 0 ? 1 : -1;
    // Looks outward from the step after the current one, in the direction of the points' sign;
    // steps -4 to 4 sit in columns 4 to 12. With 7 points the step is 1 and the search starts at
    // column 10; a 1205 found at step 3 gives "15.1205". At step 4 or -4 nothing lies further out,
    // so the result is null.
    for (step += direction; step >= -4 && step <= 4; step += direction)
    {
        const int next = row.GetInt(step + 8);
        if (next != 0)
        {
            char text[32];
            std::snprintf(text, sizeof text, "%d.%d", step * 5, next);
            out = text;
            return out.c_str();
        }
    }
    return nullptr;
}

int CGameStatic::GetListInt(const char* text, int index, char separator)
{
    if (!text || !*text || index < 0)
        return 0;
    const std::vector<std::string> pieces = SplitStringBySeparator(text, std::string(1, separator), 0);
    // 0 stands for a missing piece as well as for a piece that reads as 0.
    return size_t(index) < pieces.size() ? std::atoi(pieces[size_t(index)].c_str()) : 0;
}

uint32_t CGameStatic::TestBit(uint32_t value, int bit)
{
    // Gives the masked bit, not 1: bit 3 yields 8. The range test is needed because shifting by 32
    // or more, or by a negative count, is undefined.
    return bit >= 0 && bit < 32 ? value & (1u << bit) : 0;
}

uint32_t CGameStatic::SetBit(uint32_t& value, int bit, int flag)
{
    // A flag of exactly 1 sets the bit; other values clear it.
    if (bit >= 0 && bit < 32)
        value = flag == 1 ? value | (1u << bit) : value & ~(1u << bit);
    return value;
}

bool CGameStatic::GetDigitFlag(uint8_t value, int which)
{
    // The flags are decimal digits, units for 0 and tens for 1, and a digit counts as on when it
    // is 1.
    if (which == 0)
        return value % 10 == 1;
    if (which == 1)
        return value / 10 % 10 == 1;
    return true;
}

uint8_t CGameStatic::SetDigitFlag(uint8_t& value, bool on, int which)
{
    // Replaces one digit and keeps the others: 25 with the tens switched on becomes 15.
    if (which == 0)
        value = uint8_t(value - value % 10 + (on ? 1 : 0));
    else if (which == 1)
        value = uint8_t(value - value / 10 % 10 * 10 + (on ? 10 : 0));
    return value;
}

uint32_t CGameStatic::NextSerial()
{
    // The first serial is 1; after 4200000000 the count goes back to 0.
    if (++g_serial > 4200000000u)
        g_serial = 0;
    return g_serial;
}

void CGameStatic::SetSerialForTest(uint32_t value)
{
    g_serial = value;
}

bool CGameStatic::HasInitState(const ShareDt& dt)
{
    return dt.usersvp.IsReady() && dt.usersvp.GetInt(16) > 0;
}

const char* CGameStatic::FormatTime(std::string& out, int64_t time)
{
    out.clear();
    // A time of 0 or less means now, which GetNowText relies on.
    const time_t when = time > 0 ? time_t(time) : std::time(nullptr);
    struct tm local;
    if (!localtime_r(&when, &local))
        return out.c_str();
    char text[64];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local))
        out = text;
    return out.c_str();
}

const char* CGameStatic::GetNowText(std::string& out)
{
    return FormatTime(out, 0);
}

std::string CGameStatic::GetChatItemsStr(int entryId, int64_t, int)
{
    const int32_t key = entryId;
    TBDATA::CDBRow row("k_g_goods.mdb", "Items", 0, &key, 0);
    const char* name = row.GetString(3);
    // Without a name the result is empty, not a bare "[]".
    if (!name || !*name)
        return std::string();
    return "[" + std::string(name) + "]";
}

// Both names go in with their terminating zero. The field count comes before the fields, so the
// caller must know it and follow with that many WriteRowBufField calls.
void CGameStatic::WriteRowBufHead(xmem& out, const char* dbName, const char* tableName, int keyColumn,
                                  const void* key, uint32_t keySize, uint16_t fieldCount)
{
    out.append(dbName, std::strlen(dbName) + 1);
    out.append(tableName, std::strlen(tableName) + 1);
    out.addInt(uint32_t(keyColumn));
    out.addInt(keySize);
    out.append(key, keySize);
    out.addShort(fieldCount);
}

void CGameStatic::WriteRowBufField(xmem& out, uint8_t column, const void* bytes, uint16_t length)
{
    out.addByte(column);
    // The length prefix grows with the length: up to 253 it is one byte, 300 is written as 254 and
    // 46, and from 501 a 255 is followed by the 16-bit length.
    if (length <= 253)
        out.addByte(uint8_t(length));
    else if (length < 501)
    {
        out.addByte(254);
        out.addByte(uint8_t(length - 254));
    }
    else
    {
        out.addByte(255);
        out.addShort(length);
    }
    out.append(bytes, length);
}

void CGameStatic::SendDataToEVENT_HALL(ItemIo* connection, int eventId, const char* text)
{
    if (!connection)
        return;
    if (!text)
        text = "";
    // Counts the terminating zero, so a null or empty text still sends one byte.
    const size_t length = std::strlen(text) + 1;
    if (length > 0xFFFF) // a field holds at most 65535 bytes
    {
        ixprobe::getInstance()->trace("CGameStatic::SendDataToEVENT_HALL text too long [%u]\n", unsigned(length));
        return;
    }
    xmem out("public\\GameStatic\\CGStatic_Tool", __LINE__, "SendDataToEVENT_HALL", 64 + length, 64);
    const int32_t key = eventId;
    WriteRowBufHead(out, "GameUI.mdb", "EVENT_HALL", 0, &key, sizeof key, 1);
    WriteRowBufField(out, 3, text, uint16_t(length));
    connection->toc("SetNetDBRow", out.getBuf(), int(out.size()), nullptr, 0);
}

uint16_t CGameStatic::FloatToHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    uint32_t mantissa = bits & 0x7FFFFFu;
    // The forced 0x200 keeps a NaN's mantissa non-zero even when the shift drops its set bits;
    // with zero it would read as infinity.
    if (exponent == 0xFF) // infinity, or NaN kept quiet with its top bits
        return uint16_t(sign | 0x7C00u | (mantissa ? 0x200u | (mantissa >> 13) : 0u));
    // Moves the exponent from the float's bias of 127 to the half's 15: 1.0 has 127, so e is 15
    // and the result 0x3C00.
    const int e = int(exponent) - 127 + 15;
    if (e >= 31)
        return uint16_t(sign | 0x7C00u);
    if (e <= 0)
    {
        if (e < -10) // below half the smallest subnormal
            return sign;
        // Subnormal halves have no implied leading one, so it is made explicit and shifted down
        // with the rest, by 14 to 24 places.
        mantissa |= 0x800000u;
        const unsigned shift = unsigned(14 - e);
        uint32_t h = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1u);
        const uint32_t halfway = 1u << (shift - 1u);
        // Rounds to nearest, ties to even: exactly 2^-25 is a tie with h at 0 and stays 0.
        if (rest > halfway || (rest == halfway && (h & 1u)))
            ++h;
        return uint16_t(sign | h);
    }
    uint32_t h = (uint32_t(e) << 10) | (mantissa >> 13);
    const uint32_t rest = mantissa & 0x1FFFu;
    // Same rounding over the 13 dropped bits. 65520 is a tie with an odd h, so it carries up to
    // 0x7C00.
    if (rest > 0x1000u || (rest == 0x1000u && (h & 1u)))
        ++h; // a carry into the exponent ends at infinity, as it should
    return uint16_t(sign | h);
}

float CGameStatic::HalfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    uint32_t mantissa = half & 0x3FFu;
    uint32_t bits;
    if (exponent == 0x1F)
        bits = sign | 0x7F800000u | (mantissa << 13);
    else if (exponent != 0)
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    else if (mantissa == 0)
        bits = sign;
    else
    {
        // Subnormal: normalise into the float's wider exponent.
        int e = 127 - 15 + 1;
        // Ends because the mantissa is non-zero here. Half 0x0001 takes ten shifts, bringing e
        // from 113 to 103, which is 2^-24.
        while (!(mantissa & 0x400u))
        {
            mantissa <<= 1;
            --e;
        }
        bits = sign | (uint32_t(e) << 23) | ((mantissa & 0x3FFu) << 13);
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
