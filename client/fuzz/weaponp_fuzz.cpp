// The weapon effects' small formats on arbitrary bytes (WP_FORM: 1 the
// offset INI files, served from the input; 2 the weapon_p_index decoding
// of every float the bytes spell, and the INI names of texts). What holds
// whatever the bytes: an offset's bone holds no line break; a decoded scale lies in (-10, 10) and the trail
// switch is 0 or 1, set only from 10 up; an INI name is the whole name, or
// ends in ".ini".
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "effect/weaponpini.h"
#include "inputfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_input.assign(reinterpret_cast<const char*>(data), size);
#if WP_FORM == 1
    const WeaponOffsetIni offset = weaponp::ReadOffsetIni("fuzz.ini");
    check(offset.sBone.find('\n') == std::string::npos);
    const K3Matrix4 placed = weaponp::Placement(offset, 2.0f);
    (void)placed;
#else
    for (size_t at = 0; at + 4 <= size; at += 4)
    {
        float v;
        std::memcpy(&v, data + at, sizeof v);
        const WeaponIndexValue d = weaponp::DecodeIndexValue(v);
        check(d.iBlade == 0 || d.iBlade == 1);
        check(std::isfinite(d.fScale) && d.fScale > -10.0f && d.fScale < 10.0f);
        check(d.iBlade == 0 || v >= 10.0f);
    }
    const std::string text(g_input.c_str());
    const int variant = size > 0 ? int(int8_t(data[0])) : 0;
    const std::string name = weaponp::MakeIniName(variant, text.c_str());
    check(name == text || (name.size() >= 4 && name.compare(name.size() - 4, 4, ".ini") == 0));
#endif
    return 0;
}
