/*
 * Turns NPC init records and agent state frames from packed bytes into structs, and init records
 * back into bytes. Each Read checks pointers and length first, decodes at fixed offsets into
 * locals, and fills the caller's struct only after its finite checks pass. Write appends the init
 * fields in the order of those offsets, so both must change together.
 */
#include "game/npc/npcrecords.h"

#include <cmath>
#include <cstring>

#include "d3dx9math.h"

namespace
{
template <class T> T readAt(const char* data, int offset)
{
    // The records are packed, so a field may lie unaligned, such as the int32 at offset 18;
    // copying the bytes avoids a misaligned read.
    T v;
    std::memcpy(&v, data + offset, sizeof v);
    return v;
}

float halfAt(const char* data, int offset)
{
    return D3DXFloat16To32(readAt<D3DXFLOAT16>(data, offset));
}

void putHalf(std::string& out, float f)
{
    D3DXFLOAT16 h;
    D3DXFloat32To16Array(&h, &f, 1);
    out.append(reinterpret_cast<const char*>(&h), 2);
}

template <class T> void put(std::string& out, T v)
{
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

bool finite3(const float* v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}
} // namespace

bool NpcInitData::Read(const char* data, int length, NpcInitData* out)
{
    if (!data || !out || length < kHeadSize)
        return false;
    NpcInitData r;
    r.objectId = readAt<int32_t>(data, 0);
    r.roleId = readAt<int32_t>(data, 4);
    for (int i = 0; i < 3; ++i)
        r.pos[i] = halfAt(data, 8 + 2 * i);
    r.dir = halfAt(data, 14);
    r.dataId = readAt<int16_t>(data, 16);
    r.area = readAt<int32_t>(data, 18);
    r.value22 = readAt<float>(data, 22);
    r.life = readAt<float>(data, 26);
    r.scale = halfAt(data, 30);
    r.mode = readAt<int8_t>(data, 32);
    r.fightAtCreation = readAt<uint8_t>(data, 33);
    r.boss = readAt<uint8_t>(data, 34);
    // One byte, so a script has at most 255 bytes. With a length of 10 the record needs 36 + 10 =
    // 46 bytes, and a payload of 40 is refused.
    r.scriptLength = readAt<uint8_t>(data, 35);
    // A script that runs past the payload refuses the whole record.
    if (kHeadSize + int(r.scriptLength) > length)
        return false;
    r.script = r.scriptLength ? data + kHeadSize : nullptr;
    // The body is placed at the spawn place.
    for (float v : {r.pos[0], r.pos[1], r.pos[2], r.dir})
        if (!std::isfinite(v))
            return false;
    *out = r;
    return true;
}

std::string NpcInitData::Write() const
{
    std::string out;
    put(out, objectId);
    put(out, roleId);
    for (float v : pos)
        putHalf(out, v);
    putHalf(out, dir);
    put(out, dataId);
    put(out, area);
    put(out, value22);
    put(out, life);
    putHalf(out, scale);
    put(out, mode);
    put(out, fightAtCreation);
    put(out, boss);
    put(out, scriptLength);
    if (script && scriptLength)
        out.append(script, scriptLength);
    // Pads with zeros when scriptLength is set but script is null: a length of 5 still gives 41
    // bytes, which matches the length byte that Read checks.
    out.resize(size_t(kHeadSize) + scriptLength, '\0');
    return out;
}

bool NpcStateFrame::Read(const char* data, int length, NpcStateFrame* out)
{
    if (!data || !out || length < kSize)
        return false;
    float v[6];
    for (int i = 0; i < 6; ++i)
        v[i] = D3DXFloat16To32(readAt<D3DXFLOAT16>(data, 4 + 2 * i));
    if (!finite3(v) || !std::isfinite(v[3]))
        return false;
    out->serial = readAt<uint16_t>(data, 0);
    out->state = readAt<int16_t>(data, 2);
    out->pos[0] = v[0];
    out->pos[1] = v[1];
    out->pos[2] = v[2];
    out->rot = v[3];
    out->actA = v[4];
    out->actB = v[5];
    return true;
}
