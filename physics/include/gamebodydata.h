#pragma once
// The game body's data record: what a character body, a dropped object or
// an object emitter tells the components around it about itself. Holders
// answer their script method "GetBodyData" with a handle of the record in
// the process's native object table, under kGameBodyDataHandleType, never
// with its address; a reader resolves the handle at each use, so a body
// gone since gives no record.
//
// The physics body's own BodyData (physbody.h) is another record; this one
// belongs to the game's bodies and is kept apart by its namespace.
#include <cstdint>
#include <string>

#include "k3vector.h"
#include "qfxnativeobjects.h"
#include "vobject.h"

namespace gamebody
{
inline constexpr uint64_t kGameBodyDataHandleType = qfxMakeId(0x424f4459, 0x44415441);

// Fields in the record's order with the values of a fresh record. The
// fields named fieldN are carried for the bodies that fill them.
struct BodyData
{
    // 1 player, 2 NPC, 3 item.
    int32_t kind = 1;
    // The owner's id, handed on by an emitter to what it drops.
    int32_t selfId = 0;
    int32_t field2 = 0;
    int32_t field3 = 0;
    std::string name;
    K3Vector3 pos{0.0f, 0.0f, 0.0f};
    float yaw = 0.0f;
    int32_t field7 = 0;
    int32_t team = -10;
    int32_t field9 = 0;
    // selfId of the emitter that dropped the body; -1 for none.
    int32_t spawnerId = -1;
    int32_t field11 = -1;
    int32_t field12 = 0;
    int32_t field13 = 0;
    int32_t field14 = 0;
    // The object's kind; the object events act on kind 5001.
    int32_t objKind = -1;
    // Set when a landing is to be reported to the server.
    uint8_t reportFlag = 0;
};

// The record of a handle, null for 0, a stale handle or one of another type.
inline BodyData* ResolveBodyData(int64_t handle)
{
    if (handle <= 0)
        return nullptr;
    return static_cast<BodyData*>(qfx::NativeObjectTable::instance().find(handle, kGameBodyDataHandleType));
}
} // namespace gamebody
