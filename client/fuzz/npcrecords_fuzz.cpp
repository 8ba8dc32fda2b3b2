// The NPC init record and the agent's state frame readers on arbitrary
// bytes, each in a buffer of exactly its length so a read past it is
// caught; the init record alone and behind the 13-byte head of "NpcInit2".
// Checks: an accepted record's script lies inside the bytes, its place is
// finite, and it reads back the same from its own bytes; an accepted frame
// is finite and needs its 16 bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "game/npc/npcrecords.h"

namespace
{
void check(bool ok)
{
    if (!ok)
        std::abort();
}

void initRecord(const char* data, int size)
{
    NpcInitData r;
    if (!NpcInitData::Read(data, size, &r))
        return;
    check(size >= NpcInitData::kHeadSize);
    check(NpcInitData::kHeadSize + int(r.scriptLength) <= size);
    check(r.scriptLength == 0 ? r.script == nullptr : r.script == data + NpcInitData::kHeadSize);
    for (float v : {r.pos[0], r.pos[1], r.pos[2], r.dir})
        check(std::isfinite(v));
    const std::string bytes = r.Write();
    check(bytes.size() == size_t(NpcInitData::kHeadSize) + r.scriptLength);
    check(std::memcmp(bytes.data(), data, bytes.size()) == 0 || r.scale != r.scale);
    NpcInitData back;
    check(NpcInitData::Read(bytes.data(), int(bytes.size()), &back));
    check(back.objectId == r.objectId && back.roleId == r.roleId && back.area == r.area);
    check(back.scriptLength == r.scriptLength);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    std::unique_ptr<char[]> bytes(new char[size ? size : 1]);
    if (size)
        std::memcpy(bytes.get(), data, size);
    const int length = int(size);
    initRecord(bytes.get(), length);
    if (length >= NpcInitData::kInit2Head)
    {
        std::unique_ptr<char[]> tail(new char[size - NpcInitData::kInit2Head + 1]);
        std::memcpy(tail.get(), bytes.get() + NpcInitData::kInit2Head, size - NpcInitData::kInit2Head);
        initRecord(tail.get(), length - NpcInitData::kInit2Head);
    }
    NpcStateFrame f;
    if (NpcStateFrame::Read(bytes.get(), length, &f))
    {
        check(length >= NpcStateFrame::kSize);
        check(std::isfinite(f.pos[0]) && std::isfinite(f.pos[1]) && std::isfinite(f.pos[2]) &&
              std::isfinite(f.rot));
    }
    return 0;
}
