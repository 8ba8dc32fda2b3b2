// Static game rules: skill codes, bit fields, map ids, "table.field" names
// of role values, and roles' positions and distances.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "d3dx9math.h"
#include "gamestatic.h"
#include "kscutil.h"

namespace
{
// Accepts letters, digits and underscores, so quotes, spaces and dots fail. An empty name fails
// too, but a leading digit is allowed.
bool plainIdentifier(const std::string& name)
{
    if (name.empty())
        return false;
    // The unsigned type matters: isalnum has undefined behaviour for negative values, which a
    // plain char can hold for non-ASCII bytes.
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_')
            return false;
    return true;
}
} // namespace

// Joins three numbers in decimal places: 4, 21 and 3 give 400000 + 2100 + 3 = 402103.
// UnpackSkillCode restores them only while second stays below 1000, third below 100 and first at
// most 42948, beyond which the 32-bit sum can wrap.
uint32_t CGameStatic::PackSkillCode(uint16_t first, uint16_t second, uint16_t third)
{
    return uint32_t(first) * 100000u + uint32_t(second) * 100u + third;
}

// Mind the parameter order: first comes last. Code 402103 gives second = 4021 % 1000 = 21, third =
// 3 and first = 4.
void CGameStatic::UnpackSkillCode(uint32_t code, uint16_t& second, uint16_t& third, uint16_t& first)
{
    second = uint16_t(code / 100 % 1000);
    third = uint16_t(code % 100);
    first = uint16_t(code / 100000);
}

// Both ends are included: bits 4 to 7 of 0xF0 give 15. Positions outside 0 to 63 give -1 and a
// reversed range gives 0. The result is cut to an int, so wide fields can lose their upper bits.
int CGameStatic::GetBitField(uint64_t value, int low, int high)
{
    if (low < 0 || high > 63)
        return -1;
    if (high < low)
        return 0;
    const int width = high - low + 1;
    // Shifting a 64-bit value by 64 is undefined, so the full width gets its mask directly.
    const uint64_t mask = width >= 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
    return int((value >> low) & mask);
}

void CGameStatic::SetBitField(uint64_t& value, int low, int high, int field)
{
    // A negative value, like one too wide for the field, is refused.
    if (low < 0 || high > 63 || high < low || field < 0)
        return;
    const int width = high - low + 1;
    // A field of 3 bits takes 0 to 7; 8 equals 2 to the power 3 and leaves value untouched.
    if (double(field) >= std::pow(2.0, width))
        return;
    const uint64_t mask = (width >= 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1) << low;
    value = (value & ~mask) | ((uint64_t(uint32_t(field)) << low) & mask);
}

bool CGameStatic::IsHighMapId(int mapId)
{
    return mapId >= 100000 && mapId != 700010 && mapId != 800010;
}

bool CGameStatic::Is10727(int id)
{
    return id == 10727;
}

// Needs exactly one dot, as in "table.field". A false result can still leave table filled, and
// column at -1 when the field is unknown, so callers should use them only after true.
bool CGameStatic::ParseMdbStr(const char* text, std::string& table, int& column)
{
    if (!text)
        return false;
    const std::vector<std::string> pieces = SplitString(text, ".", 0);
    if (pieces.size() != 2)
        return false;
    table = pieces[0];
    // The name goes into a select text: only a plain identifier is taken.
    if (!plainIdentifier(table))
        return false;
    TBDATA::CDBTable wrapper(kServerDb, table.c_str(), true);
    if (!wrapper.IsReady())
        return false;
    column = wrapper.GetFieldIndex(pieces[1].c_str());
    return column != -1;
}

// A name without a dot is looked up in rolessvp. A missing row gives 0, but an unknown field, or
// column 0, gives 1, so neither number alone proves a stored value.
int32_t GetRoleValueByName(const char* name, ShareDt* dt)
{
    if (!dt || !name)
        return 0;
    const std::string text = name;
    const size_t dot = text.find('.');
    const std::string table = dot == std::string::npos ? "rolessvp" : text.substr(0, dot);
    const std::string field = dot == std::string::npos ? text : text.substr(dot + 1);
    TBDATA::CDBRow* row = CGameStatic::GetDbRow(dt, table.c_str());
    if (!row || !row->IsValid())
        return 0;
    CDBSetInterface* set = TBDATA::GetDBSetInterface();
    const int column = set ? set->GetFieldIndex(CGameStatic::kServerDb, table.c_str(), field.c_str()) : -1;
    if (column < 1)
        return 1;
    return row->GetInt(column);
}

// Either output may be null when the caller wants just the other one, as GetDistance does. Without
// a row both stay unchanged.
bool CGameStatic::getRole_Pos_rote(int roleId, D3DXVECTOR3* position, D3DXVECTOR3* rotation)
{
    const int32_t key = roleId;
    TBDATA::CDBRow row(kServerDb, "role_pos_rote", 0, &key, 0);
    if (!row.IsValid())
        return false;
    if (position)
        *position = D3DXVECTOR3(row.GetFloat(1), row.GetFloat(2), row.GetFloat(3));
    if (rotation)
        *rotation = D3DXVECTOR3(row.GetFloat(4), row.GetFloat(5), row.GetFloat(6));
    return true;
}

// The distance covers all three axes: positions (0, 0, 0) and (3, 4, 0) give 5. A real distance is
// never negative, so -1 marks a role without a position row.
float CGameStatic::GetDistance(int roleA, int roleB)
{
    D3DXVECTOR3 a, b;
    if (!getRole_Pos_rote(roleA, &a, nullptr) || !getRole_Pos_rote(roleB, &b, nullptr))
        return -1.0f;
    const D3DXVECTOR3 d = b - a;
    return D3DXVec3Length(&d);
}
