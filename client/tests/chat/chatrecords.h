#pragma once
// Writers of the records other players' characters receive, field by field
// as the server and the other clients write them: the "ChatInit" record
// (map type, two peer addresses, the inburst flag on map type 3, the share
// record), the village record and its extension block, and the "M0"/"M1"
// frames with half floats.
#include <cstdint>
#include <cstring>
#include <string>

#include "d3dx9math.h"

namespace chatrecords
{
class Writer
{
public:
    Writer& i32(int32_t v) { return raw(&v, 4); }
    Writer& u16(uint16_t v) { return raw(&v, 2); }
    Writer& u8(uint8_t v) { return raw(&v, 1); }
    Writer& f32(float v) { return raw(&v, 4); }
    Writer& half(float v) { return u16(D3DXFloat32To16(v).value); }
    Writer& text(const std::string& t)
    {
        bytes.append(t);
        bytes.push_back('\0');
        return *this;
    }
    Writer& raw(const void* p, size_t n)
    {
        bytes.append(static_cast<const char*>(p), n);
        return *this;
    }
    std::string bytes;
};

// The values of one other player's role.
struct Role
{
    int32_t user = 0;
    int32_t role = 0;
    std::string name = "Rival";
    int32_t defId = 12;
    int32_t team = 0;
    int32_t area = 30;
    int32_t level = 9;
    float pos[3] = {1.5f, 2.0f, -3.25f};
    float facing = 0.5f; // radians
};

inline void seven(Writer& w, const Role& r)
{
    // definition id, rolesvp 2, team, rolesvp 20, area, level, rolescp 2
    w.i32(r.defId).i32(1).i32(r.team).i32(1002).i32(r.area).i32(r.level).i32(500);
}

// The share record of a role (the full form).
inline std::string share(const Role& r, bool battle)
{
    Writer w;
    w.i32(r.user).text(r.name).text("N").i32(r.role);
    seven(w, r);
    if (battle)
        w.i32(70).i32(3);
    w.u8(0);
    for (float v : r.pos)
        w.f32(v);
    w.f32(r.facing);
    for (int i = 0; i < 25; ++i)
        w.i32(100 + i);
    return w.bytes;
}

// The "ChatInit" record: map type, the two peer addresses (4 address
// bytes, port, number), the inburst flag on map type 3, the share.
inline std::string chatInit(uint8_t mapType, const Role& r, uint8_t inburst = 0, bool battle = false)
{
    Writer w;
    w.u8(mapType);
    w.u8(10).u8(0).u8(0).u8(1).u16(4000).u16(1);
    w.u8(192).u8(168).u8(0).u8(7).u16(4001).u16(2);
    if (mapType == 3)
        w.u8(inburst);
    w.raw(share(r, battle).data(), share(r, battle).size());
    return w.bytes;
}

// The village record: user, role, position as halves.
inline std::string village(const Role& r)
{
    Writer w;
    w.i32(r.user).i32(r.role);
    for (float v : r.pos)
        w.half(v);
    return w.bytes;
}

// The village extension block: name, shared text, the seven values, the
// flags, the facing as a half, the looks and the second text.
inline std::string villageExt(const Role& r)
{
    Writer w;
    w.text(r.name).text("N");
    seven(w, r);
    w.u8(0).half(r.facing);
    for (int i = 0; i < 25; ++i)
        w.i32(200 + i);
    w.text("x");
    return w.bytes;
}

inline std::string m0(uint16_t serial, int16_t state, float x, float y, float z)
{
    Writer w;
    w.u16(serial).u16(uint16_t(state)).half(x).half(y).half(z).half(0.0f);
    return w.bytes;
}

inline std::string m1(float x, float y, float z, float r1)
{
    Writer w;
    w.half(x).half(y).half(z).half(r1);
    return w.bytes;
}
inline std::string m1(float x, float y, float z, float r1, float r2)
{
    Writer w;
    w.half(x).half(y).half(z).half(r1).half(r2);
    return w.bytes;
}
} // namespace chatrecords
