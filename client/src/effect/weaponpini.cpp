#include "effect/weaponpini.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "d3dx9math.h"
#include "inireader.h"

namespace weaponp
{
WeaponIndexValue DecodeIndexValue(float v)
{
    WeaponIndexValue out;
    // Out of int's range the value means nothing as a weapon index (and the
    // conversion would be undefined).
    if (!std::isfinite(v) || std::fabs(double(v)) * 10.0 >= 2147483647.0)
        return out;
    out.iBlade = int(v) / 10 > 0 ? 1 : 0;
    out.fScale = float(double(int(double(v) * 10.0) % 100) / 10.0);
    return out;
}

std::string MakeIniName(int variant, const char* name)
{
    std::string out;
    MakeIniName(variant, name, out);
    return out;
}

void MakeIniName(int variant, const char* name, std::string& out)
{
    if (!name)
    {
        out.clear();
        return;
    }
    const char* dot = std::strrchr(name, '.');
    if (!dot)
    {
        out.assign(name);
        return;
    }
    // The stem and its new end in one go: this runs for every effect file
    // of a weapon on every change of its particle id.
    char tail[24];
    char* at = tail;
    if (variant > 1)
    {
        *at++ = '.';
        at = std::to_chars(at, tail + sizeof tail, variant).ptr;
    }
    std::memcpy(at, ".ini", 4);
    at += 4;
    out.assign(name, size_t(dot - name)).append(tail, size_t(at - tail));
}

WeaponOffsetIni OffsetOf(const IniReader& ini)
{
    auto number = [&](const char* key) { return float(std::atof(ini.GetString("all", key, "-1").c_str())); };
    WeaponOffsetIni out;
    out.vPos = K3Vector3(number("posx"), number("posy"), number("posz"));
    out.vRot = K3Vector3(number("rotatex"), number("rotatey"), number("rotatez"));
    out.sBone = ini.GetString("all", "bone", "");
    return out;
}

WeaponOffsetIni ReadOffsetIni(const char* file)
{
    return OffsetOf(IniReader(file));
}

K3Matrix4 Placement(const WeaponOffsetIni& offset, float scale)
{
    const D3DXVECTOR3 unit(1.0f, 1.0f, 1.0f);
    const D3DXVECTOR3 at(offset.vPos.x, offset.vPos.y, offset.vPos.z);
    D3DXQUATERNION rotation;
    D3DXQuaternionRotationYawPitchRoll(&rotation, offset.vRot.y, offset.vRot.x, offset.vRot.z);
    K3Matrix4 placed;
    D3DXMatrixTransformation(&placed, nullptr, nullptr, &unit, nullptr, &rotation, &at);
    K3Matrix4 scaling;
    D3DXMatrixScaling(&scaling, scale, scale, scale);
    K3Matrix4 out;
    D3DXMatrixMultiply(&out, &placed, &scaling);
    return out;
}
} // namespace weaponp
