// The tool functions of CGameStatic: map types, per-class table names and
// the 16-bit floats of the share records.
#include <cstdio>
#include <cstring>

#include "gamestatic.h"
#include "ixprobe.h"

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

const char* CGameStatic::MakeAttrFieldName(int classIndex, int variant, std::string& out, const char* suffix)
{
    out.clear();
    if (classIndex < 0)
    {
        // No table of a made-up name is ever opened.
        ixprobe::getInstance()->traceLevel(337, "CGameStatic::MakeAttrFieldName 职业索引错误[%d]\n", classIndex);
        return out.c_str();
    }
    if (variant == 0 && classIndex < 50)
        classIndex += 50;
    char name[32];
    std::snprintf(name, sizeof name, "a%03d", classIndex);
    out = name;
    if (suffix)
        out += suffix;
    return out.c_str();
}

uint16_t CGameStatic::FloatToHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    uint32_t mantissa = bits & 0x7FFFFFu;
    if (exponent == 0xFF) // infinity, or NaN kept quiet with its top bits
        return uint16_t(sign | 0x7C00u | (mantissa ? 0x200u | (mantissa >> 13) : 0u));
    const int e = int(exponent) - 127 + 15;
    if (e >= 31)
        return uint16_t(sign | 0x7C00u);
    if (e <= 0)
    {
        if (e < -10) // below half the smallest subnormal
            return sign;
        mantissa |= 0x800000u;
        const unsigned shift = unsigned(14 - e);
        uint32_t h = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1u);
        const uint32_t halfway = 1u << (shift - 1u);
        if (rest > halfway || (rest == halfway && (h & 1u)))
            ++h;
        return uint16_t(sign | h);
    }
    uint32_t h = (uint32_t(e) << 10) | (mantissa >> 13);
    const uint32_t rest = mantissa & 0x1FFFu;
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
