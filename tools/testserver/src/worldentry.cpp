// The sample role's entry into the world: its settings file and the
// messages the server sends the player's character once the room is
// entered.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>

#include "d3dx9math.h"
#include "testgameserver.h"

namespace testserver::world
{
namespace
{
void putI32(std::string& out, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(static_cast<uint32_t>(v) >> (8 * i)));
}

void putF32(std::string& out, float v)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    putI32(out, static_cast<int32_t>(bits));
}

// A row buffer's entry: field, length code, value bytes.
void putEntry(std::string& out, uint8_t field, const std::string& bytes)
{
    out.push_back(static_cast<char>(field));
    const size_t n = bytes.size();
    if (n <= 253)
        out.push_back(static_cast<char>(n));
    else if (n <= 500)
    {
        out.push_back('\xFE');
        out.push_back(static_cast<char>(n - 254));
    }
    else
    {
        out.push_back('\xFF');
        out.push_back(static_cast<char>(n & 0xFF));
        out.push_back(static_cast<char>(n >> 8));
    }
    out += bytes;
}

bool readInt(const std::string& text, int32_t& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

bool readFloat(const std::string& text, float& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtof(text.c_str(), &end);
    return *end == '\0';
}
} // namespace

bool LoadRole(const std::string& path, Role& out, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        error = "cannot be read";
        return false;
    }
    Role role;
    bool named = false, hasRole = false, hasMap = false, hasArea = false;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const size_t eq = line.find('=');
        const std::string key = eq == std::string::npos ? line : line.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
        bool ok = false;
        if (eq == std::string::npos)
            ok = false;
        else if (key == "name")
        {
            // A text field of the tables: no zero byte, at most 31 bytes.
            ok = !value.empty() && value.size() < 32 && value.find('\0') == std::string::npos;
            role.name = value;
            named = ok;
        }
        else if (key == "role")
            ok = hasRole = readInt(value, role.roleId) && role.roleId > 0;
        else if (key == "level")
            ok = readInt(value, role.level);
        else if (key == "map")
            ok = hasMap = readInt(value, role.mapId);
        else if (key == "maptype")
            // A PvP map's entry needs its map index, which a sample role has not.
            ok = readInt(value, role.mapType) && role.mapType >= 0 && role.mapType != 5;
        else if (key == "area")
            ok = hasArea = readInt(value, role.areaId);
        else if (key == "team")
            ok = readInt(value, role.teamId);
        else if (key == "x")
            ok = readFloat(value, role.x);
        else if (key == "y")
            ok = readFloat(value, role.y);
        else if (key == "z")
            ok = readFloat(value, role.z);
        else if (key == "dir")
            ok = readFloat(value, role.dir);
        else if (key == "userid")
            ok = readInt(value, role.userId);
        else if (key == "walkradius")
            ok = readFloat(value, role.walkRadius) && std::isfinite(role.walkRadius) && role.walkRadius >= 0;
        else if (key == "walkstep")
            ok = readInt(value, role.walkStepMs) && role.walkStepMs >= 0;
        else if (key == "objectid")
            ok = readInt(value, role.objectId) && role.objectId >= 0;
        else if (key == "walkpoints")
            ok = readInt(value, role.walkPoints) && role.walkPoints > 0 && role.walkPoints <= 360;
        else if (key == "greeting" || key == "later")
        {
            // Chat texts go into the chat's markup as they stand.
            ok = !value.empty() && value.find_first_of("<>&'\"") == std::string::npos;
            (key == "greeting" ? role.greeting : role.later) = value;
        }
        else if (key == "life")
            ok = readInt(value, role.life) && role.life >= 0;
        else if (key == "maxlife")
            ok = readInt(value, role.maxLife) && role.maxLife >= 0;
        else
            ok = false;
        if (!ok)
        {
            error = "line " + std::to_string(number) + " cannot be read: " + line;
            return false;
        }
    }
    if (!named || !hasRole || !hasMap || !hasArea)
    {
        error = "needs name, role, map and area";
        return false;
    }
    if (role.life > role.maxLife)
    {
        error = "life above maxlife";
        return false;
    }
    out = role;
    return true;
}

std::string SelfInit(int32_t userId, const Role& r)
{
    std::string out;
    putI32(out, userId);
    putI32(out, r.roleId);
    putI32(out, 0); // entry parameter
    putI32(out, r.teamId);
    putF32(out, r.x);
    putF32(out, r.y);
    putF32(out, r.z);
    putF32(out, r.dir);
    out.push_back('\0'); // the display byte
    putI32(out, r.mapId);
    putI32(out, r.mapType);
    putI32(out, r.areaId);
    putI32(out, 0); // the side values, read on side maps only
    putI32(out, 0);
    return out;
}

std::string RoleRow(const Role& r)
{
    std::string out = std::string("k_g_server.mdb", 15) + std::string("rolesvp", 8);
    putI32(out, 0); // key field
    putI32(out, 4); // key length
    putI32(out, r.roleId);
    out.push_back(2); // entries
    out.push_back(0);
    putEntry(out, 3, r.name + std::string(1, '\0'));
    std::string level;
    putI32(level, r.level);
    putEntry(out, 5, level);
    return out;
}

namespace
{
// A row buffer of k_g_server.mdb keyed by the role id with one whole
// number.
std::string OneIntRow(const char* table, int32_t roleId, uint8_t field, int32_t value)
{
    std::string out = std::string("k_g_server.mdb", 15) + std::string(table, std::strlen(table) + 1);
    putI32(out, 0); // key field
    putI32(out, 4); // key length
    putI32(out, roleId);
    out.push_back(1); // entries
    out.push_back(0);
    std::string bytes;
    putI32(bytes, value);
    putEntry(out, field, bytes);
    return out;
}
} // namespace

std::string PosRow(const Role& r)
{
    std::string out = std::string("k_g_server.mdb", 15) + std::string("role_pos_rote", 14);
    putI32(out, 0); // key field
    putI32(out, 4); // key length
    putI32(out, r.roleId);
    out.push_back(4); // entries
    out.push_back(0);
    const std::pair<uint8_t, float> fields[] = {{1, r.x}, {2, r.y}, {3, r.z}, {5, r.dir}};
    for (const auto& [field, value] : fields)
    {
        std::string bytes;
        putF32(bytes, value);
        putEntry(out, field, bytes);
    }
    return out;
}

std::string LifeRow(const Role& r)
{
    return OneIntRow("rolescp", r.roleId, 2, r.life);
}

std::string MaxLifeRow(const Role& r)
{
    return OneIntRow("rolessvp", r.roleId, 6, r.maxLife);
}

std::string SetUserInfo(int32_t attribute, const std::string& rowBuffer)
{
    std::string out;
    putI32(out, attribute);
    return out + rowBuffer;
}

std::string SetMapId(int32_t mapId)
{
    std::string out;
    putI32(out, mapId);
    return out;
}

std::string LoadRoleOk(int32_t first, int32_t roleId)
{
    std::string out;
    putI32(out, first);
    putI32(out, roleId);
    return out;
}

std::string ChatInit(const Role& r)
{
    std::string out(1, static_cast<char>(r.mapType));
    out.append(16, '\0'); // no peer addresses: the sample's players meet through the server
    if (r.mapType == 3)
        out.push_back('\0'); // the inburst flag
    putI32(out, r.userId);
    out += r.name + std::string(1, '\0');
    out.push_back('\0'); // the shared text
    putI32(out, r.roleId);
    for (int i = 0; i < 7; ++i)
        putI32(out, 0);
    // Map types 0, 1, 2, 6 and 7 are no battle maps; the others carry two
    // values more.
    const int t = r.mapType;
    if (!(t == 0 || t == 1 || t == 2 || t == 6 || t == 7))
    {
        putI32(out, r.teamId);
        putI32(out, 0);
    }
    out.push_back('\0'); // the display byte
    // A walker shows where its walk begins: its first frames then move it
    // on by a step, never across the circle.
    const WalkPoint at = WalkAt(r, 0);
    putF32(out, at.x);
    putF32(out, at.y);
    putF32(out, at.z);
    putF32(out, at.yaw);
    for (int i = 0; i < 25; ++i)
        putI32(out, 0);
    return out;
}

WalkPoint WalkAt(const Role& r, int64_t step)
{
    WalkPoint p{r.x, r.y, r.z, r.dir};
    if (r.walkRadius <= 0 || r.walkStepMs <= 0 || r.walkPoints <= 0)
        return p;
    const int64_t n = ((step % r.walkPoints) + r.walkPoints) % r.walkPoints;
    const double angle = 2.0 * M_PI * double(n) / double(r.walkPoints);
    p.x = float(r.x + r.walkRadius * std::cos(angle));
    p.z = float(r.z + r.walkRadius * std::sin(angle));
    // Anticlockwise seen from above: the way on is the circle's tangent.
    p.yaw = float(std::atan2(std::cos(angle), -std::sin(angle)));
    return p;
}

namespace
{
void putHalf(std::string& out, float v)
{
    const uint16_t h = D3DXFloat32To16(v).value;
    out.push_back(static_cast<char>(h & 0xFF));
    out.push_back(static_cast<char>(h >> 8));
}
} // namespace

std::string MoveFrame(const WalkPoint& p)
{
    std::string out;
    for (float v : {p.x, p.y, p.z, p.yaw, p.yaw})
        putHalf(out, v);
    return out;
}

std::string StateFrame(uint16_t serial, int16_t state, const WalkPoint& p)
{
    std::string out;
    out.push_back(static_cast<char>(serial & 0xFF));
    out.push_back(static_cast<char>(serial >> 8));
    const auto s = static_cast<uint16_t>(state);
    out.push_back(static_cast<char>(s & 0xFF));
    out.push_back(static_cast<char>(s >> 8));
    for (float v : {p.x, p.y, p.z, p.yaw})
        putHalf(out, v);
    return out;
}

std::string NpcInit2(const Role& r)
{
    std::string out;
    putI32(out, -1); // no name keys: the definition's name stands
    putI32(out, 0);
    putI32(out, 0);
    out.push_back('\1'); // shown
    putI32(out, r.objectId);
    putI32(out, r.roleId);
    for (float v : {r.x, r.y, r.z, r.dir})
        putHalf(out, v);
    out.push_back('\xFF'); // data id -1: no designer data to load
    out.push_back('\xFF');
    putI32(out, r.areaId);
    putF32(out, 1.0f);   // the role value
    putF32(out, 100.0f); // life: alive
    putHalf(out, 1.0f);  // scale
    out.push_back('\0'); // mode
    out.push_back('\0'); // no fight at creation
    out.push_back('\0'); // no boss
    out.push_back('\0'); // no init script
    return out;
}

std::string NpcPlace(const Role& r)
{
    std::string out;
    putF32(out, r.x);
    putF32(out, r.y);
    putF32(out, r.z);
    out.push_back('\0');
    return out;
}

std::string SelfThink(int32_t flags)
{
    std::string out;
    putI32(out, flags);
    return out;
}
} // namespace testserver::world
