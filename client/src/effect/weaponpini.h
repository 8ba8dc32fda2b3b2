#pragma once
// The weapon effects' small formats, apart from the item so that they are
// tested and fuzzed alone: the weapon_p_index column value, the INI names
// of the weapon_p_group files, the offset INI files and the placement an
// offset gives.
#include <cstdint>
#include <string>

#include "k3matrix.h"
#include "k3vector.h"

class IniReader;

// What a weapon_p_index value says of a position.
struct WeaponIndexValue
{
    int32_t iBlade = 0;
    float fScale = 0.0f;
};

// The offset INI of one composed effect.
struct WeaponOffsetIni
{
    K3Vector3 vPos{-1.0f, -1.0f, -1.0f};
    K3Vector3 vRot{-1.0f, -1.0f, -1.0f}; // rotatex, rotatey, rotatez in radians
    std::string sBone;                   // empty means "hezi01"
};

namespace weaponp
{
// The trail switch from trunc(v) / 10 and the scale from
// trunc(v × 10, formed in double precision) mod 100, / 10: a stored 2.3
// (2.2999999…) gives 2.2. A value outside int's range gives neither.
WeaponIndexValue DecodeIndexValue(float v);
// "base.ext" → "base.ini" (variants 0, 1) or "base.<v>.ini"; a name
// without "." stays whole; null → "".
std::string MakeIniName(int variant, const char* name);
// The same into out, whose storage is used again.
void MakeIniName(int variant, const char* name, std::string& out);
// Section "all": the six numbers read as text with the default "-1" and
// converted with atof, then "bone" (empty when missing).
WeaponOffsetIni OffsetOf(const IniReader& ini);
WeaponOffsetIni ReadOffsetIni(const char* file);
// The rotation (yaw rotatey, pitch rotatex, roll rotatez) and position of
// the offset, then the whole uniformly scaled (row vectors: the point is
// rotated and moved first).
K3Matrix4 Placement(const WeaponOffsetIni& offset, float scale);
} // namespace weaponp
