#pragma once
// AIEventObj ("AIEvent"): a named event placed in the world (a noise, a
// call for help) with a position, a radius, an area and an owner NPC. On
// every update it asks the world registry of its group ("_aiworld") for
// the NPCs of its area and tells each NPC's brain, through the brain's
// control part that the NPC's proxy holds, whether the NPC is inside or
// outside its radius; the brain keeps each event once, so only changes
// count. Deleting it tells the whole area it has gone.
//
// A transient event (lifetime 0) lives for exactly three updates and
// refuses to be deleted before; the refusal holds for deletion requests
// during play only: when its parent or the tree goes, it goes too. A
// positive lifetime set by SetLifetime deletes it after that many
// milliseconds; any other lasts until deleted. Main thread only.
#include <cstdint>
#include <string>

#include "aicontrolinterface.h"
#include "item.h"
#include "scrivomembers.h"

class AIWorldInfo;
class CAIProxy;

// The "AIEInit" payload: 32 little-endian bytes, then the name's n bytes.
struct AIEventInitMessage
{
    static constexpr int32_t kHeadSize = 32;
    float pos[3] = {0, 0, 0};
    float radius = 0.0f;
    int32_t area = 0;
    int32_t target = 0;
    int32_t lifetime = 0;
    std::string name;
};
enum class AIEventInitResult
{
    Empty, // no payload: nothing changes
    Short, // fewer bytes than the head, or than the name it announces
    Whole,
};
// Reads the payload (bytes past the name are ignored); out is untouched
// unless the answer is Whole.
AIEventInitResult DecodeAIEventInit(const char* data, int32_t length, AIEventInitMessage& out);

class AIEventObj : public Item
{
    LUMO_SCRIPT_CLASS(AIEventObj, "AIEventObj", Item, Item)
    SCRIVO_MEMBER_TABLE(AIEventObj, Item)

public:
    using ItemIo::netFun;

    AIEventObj();
    ~AIEventObj() override;

    // Finds the world and takes the next event id.
    void OnCreat() override;
    // The first area refresh, when the world is known.
    void OnCreated() override;
    // Area refresh, debug drawing; a transient event deletes itself in its
    // third update (count 2).
    void OnUpdate(unsigned long updateCount) override;
    // Refuses while transient and not expired (unless an item above goes);
    // otherwise tells the area the event is gone.
    bool OnDelete() override;
    // "AIEInit" (always answered 1); every other message goes to ItemIo.
    long netFun(int id, const char* data, IOMSG* msg) override;

    // Stores the lifetime; a positive one also schedules the deletion.
    void SetLifetime(int32_t ms);
    // The group's "_aiworld", cached once found.
    AIWorldInfo* GetAIWorld();
    // Tells every NPC of the area whether it is inside.
    void UpdateNpcs();
    void CheckNpc(CAIProxy* npc);
    // Tells every NPC of the area with a brain, the owner included, that
    // the event is gone.
    void LeaveAllNpcs();
    // The name and a circle of the radius, through the debug-drawing service.
    void DebugDraw();

    // The process-wide next event id: ids run 0 to 0xFFFFFFFD, then 0 again.
    static uint32_t NextId();
    static void SetNextId(uint32_t id);

    AIEventInfo info;
    // Made by a script without "AIEInit" or SetLifetime: lasts until deleted.
    int32_t lifetime = -1;
    bool expired = false;

private:
    script::VREFT<AIWorldInfo> m_world;
};
