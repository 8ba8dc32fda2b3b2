// The simple object's "SetParams" record and "SyncPose" position readers on
// arbitrary bytes, each in a buffer of exactly its length so a read past it
// is caught. Checks: an accepted record's script text and age lie inside the
// bytes, its values are finite, and it reads back the same from its own
// bytes; an accepted position is finite and needs its 12 bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzzcheck.h"
#include "game/npc/objexparams.h"

namespace
{
void record(const char* data, size_t size)
{
    ObjExParams r;
    if (!ObjExParams::Read(data, size, &r))
        return;
    check(size >= ObjExParams::kHeadSize + r.scriptLength + sizeof(int32_t));
    check(r.scriptLength == 0 ? r.script == nullptr : r.script == data + ObjExParams::kHeadSize);
    check(r.tail == data + ObjExParams::kHeadSize + r.scriptLength);
    check(r.tail + r.tailLength == data + size);
    for (float v : {r.pos[0], r.pos[1], r.pos[2], r.quat[0], r.quat[1], r.quat[2], r.quat[3], r.scale})
        check(std::isfinite(v));
    const std::string bytes = r.Write();
    check(bytes.size() == ObjExParams::kHeadSize + r.scriptLength + sizeof(int32_t));
    check(std::memcmp(bytes.data(), data, bytes.size()) == 0);
    ObjExParams back;
    check(ObjExParams::Read(bytes.data(), bytes.size(), &back));
    check(back.typeId == r.typeId && back.areaId == r.areaId && back.roleId == r.roleId && back.age == r.age);
    check(back.scriptLength == r.scriptLength && back.tailLength == sizeof(int32_t));
}

void pose(const char* data, size_t size)
{
    ObjExPose p;
    if (!ObjExPose::Read(data, size, &p))
        return;
    check(size >= ObjExPose::kSize);
    check(std::isfinite(p.pos[0]) && std::isfinite(p.pos[1]) && std::isfinite(p.pos[2]));
    check(p.Write() == std::string(data, ObjExPose::kSize));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 70000)
        return 0;
    std::unique_ptr<char[]> bytes(new char[size ? size : 1]);
    if (size)
        std::memcpy(bytes.get(), data, size);
    record(bytes.get(), size);
    pose(bytes.get(), size);
    return 0;
}
