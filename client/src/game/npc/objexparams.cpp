// The simple object's records, read field by field from bounded bytes.
#include "game/npc/objexparams.h"

#include <cmath>
#include <cstring>

namespace
{
// Copies through memcpy because a field need not be aligned: with an empty script the age sits at
// offset 46. Callers check the bounds beforehand.
template <class T> T at(const char* data, size_t offset)
{
    T v;
    std::memcpy(&v, data + offset, sizeof v);
    return v;
}

template <class T> void put(std::string& out, T v)
{
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
} // namespace

bool ObjExParams::Read(const char* data, size_t size, ObjExParams* out)
{
    if (!data || !out || size < kHeadSize)
        return false;
    // Everything is read into a local first, so a record refused by a later check leaves the
    // caller's object as it was.
    ObjExParams r;
    r.typeId = at<int32_t>(data, 0);
    r.areaId = at<int32_t>(data, 4);
    for (int i = 0; i < 3; ++i)
        r.pos[i] = at<float>(data, 8 + 4 * size_t(i));
    for (int i = 0; i < 4; ++i)
        r.quat[i] = at<float>(data, 20 + 4 * size_t(i));
    r.scale = at<float>(data, 36);
    r.roleId = at<int32_t>(data, 40);
    r.scriptLength = at<uint16_t>(data, 44);
    // The age follows the script text: both must lie inside the bytes.
    const size_t tailAt = kHeadSize + r.scriptLength;
    // With a script of 10 bytes the tail starts at 56, so at least 60 bytes are needed.
    if (size < tailAt + sizeof(int32_t))
        return false;
    for (float v : {r.pos[0], r.pos[1], r.pos[2], r.quat[0], r.quat[1], r.quat[2], r.quat[3], r.scale})
        if (!std::isfinite(v))
            return false;
    // script and tail point into data, so the caller must keep those bytes alive for as long as it
    // uses the record.
    r.script = r.scriptLength ? data + kHeadSize : nullptr;
    r.tail = data + tailAt;
    r.tailLength = size - tailAt;
    r.age = at<int32_t>(data, tailAt);
    *out = r;
    return true;
}

// The order of the puts must match the offsets in Read; values are appended without padding.
std::string ObjExParams::Write() const
{
    std::string out;
    put(out, typeId);
    put(out, areaId);
    for (float v : pos)
        put(out, v);
    for (float v : quat)
        put(out, v);
    put(out, scale);
    put(out, roleId);
    put(out, scriptLength);
    // A null script with a length still writes that many zero bytes, so the age stays where Read
    // expects it.
    if (script)
        out.append(script, scriptLength);
    else
        out.append(scriptLength, '\0');
    put(out, age);
    return out;
}

bool ObjExPose::Read(const char* data, size_t size, ObjExPose* out)
{
    if (!data || !out || size < kSize)
        return false;
    ObjExPose p;
    for (int i = 0; i < 3; ++i)
    {
        p.pos[i] = at<float>(data, 4 * size_t(i));
        if (!std::isfinite(p.pos[i]))
            return false;
    }
    *out = p;
    return true;
}

std::string ObjExPose::Write() const
{
    std::string out;
    for (float v : pos)
        put(out, v);
    return out;
}
