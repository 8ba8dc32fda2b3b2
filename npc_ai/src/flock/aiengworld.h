#pragma once
// AIEng_World ("AIE_World"): the AI engine's world of one map area as a
// script item. Every update of the item runs one engine pass (UpdateAI) over
// the NPC records and events that joined it, with the milliseconds since its
// previous update; it names itself "AIEWorld" when created, so scripts find
// it by name. The map's AI root makes one per area and sets its offset
// ("offpos").
//
// NPC records join through their proxies, which hold the world by a weak
// reference (AIEWorldMembership) linked to the world's IBeRefObject part: a
// deleted world reads as none and is never asked to remove anything.
// Main thread only, as the item tree.
#include <cstdint>

#include "aimanager.h"
#include "aimath.h"
#include "item.h"
#include "objptr.h"
#include "scrivomembers.h"

class AIEng_World : public Item, public AIManager, public IBeRefObject
{
    LUMO_SCRIPT_CLASS(AIEng_World, "AIEng_World", Item, Item)
    SCRIVO_MEMBER_TABLE(AIEng_World, Item)

public:
    // The item's count, not the referable part's link.
    using Item::AddRef;

    AIEng_World() = default;
    ~AIEng_World() override;

    // Names the item "AIEWorld".
    void OnCreated() override;
    // One engine pass: 0 ms on the first update, then the time since the
    // previous one (signed 32-bit, so a wrapped clock gives the small step).
    void OnUpdate(unsigned long updateCount) override;
    // The weak references to the world turn empty.
    bool OnDelete() override;
    // IID_IBeRefObject answers the referable part.
    int QueryInterface2(uint64_t id, void** out) override;

    // The world part of a script value (unwrapped first); null for any
    // other value.
    static AIEng_World* FromValue(script::ScriptObject* value);

    // Kept from the system's default construction; nothing reads it.
    bool enabled = true;

private:
    DeltaClock m_clock;
};

// The world an NPC record belongs to, as its proxy holds it.
class AIEWorldMembership
{
public:
    // Takes the record out of the world it is in (while that world lives),
    // then, unless world is null, joins world: joining the world it is in
    // removes the record and adds it again.
    void Join(AINpcInfo& record, AIEng_World* world);
    // The world while it lives, else null.
    AIEng_World* World() const { return m_world.Get(); }

private:
    IObjPtrT<AIEng_World> m_world;
};
