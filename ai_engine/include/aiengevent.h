#pragma once
// AIEngEvent: something in the world that NPCs may respond to. Its members
// are public: the plug-in that creates events fills them directly, and the
// manager reads them each tick.
//
// Who an event addresses (AIEngEvent::AppliesTo): targetKeyA is -1 or equals
// the NPC's groupKeyA, and either the four other filters are all -1 (a
// broadcast) or targetType is -1 or equals the NPC's npcType and at least one
// of: targetNpcId, targetKeyB and targetKeyC all -1; targetNpcId equals
// npcId; targetKeyB equals groupKeyB; targetKeyC equals groupKeyC.
#include <cstdint>
#include <string>

#include "aienginetypes.h"
#include "airefptr.h"
#include "mindcore_api.h"

class AINpcInfo;

class MINDCORE_API AIEngEvent
{
public:
    int32_t id = -1; // -1: the manager gives the next free id when added
    AIVector3 position;
    float viewRadius = -1.0f;   // -1: no limit
    float effectRadius = -1.0f; // the event's core
    int32_t targetKeyA = -1;
    int32_t targetNpcId = -1;
    int32_t targetKeyB = -1;
    int32_t targetKeyC = -1;
    int32_t targetType = -1;
    int32_t spareInt = -1;
    AIPriority priorityEffect;  // added to the weights of every NPC that scores the event
    AIRefPtr<AIAttr> inEffect;  // required by the manager
    AIRefPtr<AIAttr> outEffect; // acts on NPCs outside effectRadius
    std::string text;
    int32_t sendEventNpcId = -1; // -1: a world event in map coordinates
    int32_t emergency = 20;
    int32_t hateTargetId = -1;
    int32_t refCount = 0;

    AIEngEvent() = default;
    // Copies share the two effects. A copy is a new object: it starts with
    // its own count at 0, and assignment keeps the target's count, so that
    // copying never changes how many holders an event believes it has.
    AIEngEvent(const AIEngEvent& other);
    AIEngEvent& operator=(const AIEngEvent& other);
    ~AIEngEvent();

    void setValues(int id, const AIVector3& position, float viewRadius, float effectRadius, int targetNpcId,
                   int targetKeyB, int targetKeyC, int targetType, int spareInt, int sendEventNpcId,
                   int targetKeyA);

    // Whether the event still offers anything: some value of inEffect or
    // outEffect is not 0.
    bool IsEfficiency() const;
    // Uses up honour: a positive inEffect.honour loses amount, not below 0.
    bool UpdateValues(float amount);

    // Whether the event addresses npc by its filters (see above).
    bool AppliesTo(const AINpcInfo& npc) const;
    // True for a hate event: hateTargetId set and inEffect.hate above 0.
    bool IsHateEvent() const;

    long addRef();
    long release(const char* file, unsigned line, const char* function);
};
