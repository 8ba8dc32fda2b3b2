#pragma once
// AIManager: the engine's world. It registers NPC records (not owned), holds
// counted references to the world events and a table of hate between NPC
// types, and once per frame (UpdateAI) scores the events and hated targets
// around every AI-driven NPC and hands the winner to the NPC as a task.
//
// Everything runs on the thread that updates the item tree; nothing locks.
// A record belongs to one manager at a time: registering it again (here or
// with another manager) first takes it out of where it was, and a record
// that is removed, or whose manager goes away, no longer names a manager.
// Commands sent during UpdateAI may add or remove events and records; the
// walk over the records picks up after the current id each time.
#include <cstdint>
#include <map>
#include <vector>

#include "aiengevent.h"
#include "aienginetypes.h"
#include "ailog.h"
#include "ainpcinfo.h"
#include "airefptr.h"
#include "mindcore_api.h"

class MINDCORE_API AIEng
{
public:
    virtual bool UpdateAI(long elapsedMs) = 0;
    virtual bool EvictResources() = 0;
    virtual bool AddAIEvent(AIEngEvent* event) = 0;
    virtual AIEngEvent* FindAIEvent(int id) = 0;
    virtual bool RemoveAIEvent(int id) = 0;
    virtual bool RemoveAIEvent(AIEngEvent* event) = 0;
    virtual bool ClearAIEvent() = 0;
    virtual AIEngEvent* SearchSafeEvent(AINpcInfo* npc) = 0;
    virtual bool AddAINpcInfo(AINpcInfo* npc) = 0;
    virtual AINpcInfo* FindAINpcInfo(int npcId) = 0;
    virtual bool RemoveAINpcInfo(int npcId) = 0;
    virtual bool RemoveAINpcInfo(AINpcInfo* npc) = 0;
    virtual bool ClearAINpcInfo() = 0;
    virtual bool AddHateToTable(int npcType, int targetType, float hate) = 0;
    virtual bool RemoveHateFromTable(int npcType) = 0;
    virtual void ClearHateTable() = 0;
    virtual void SetOffPos(AIVector3* offset) = 0;

protected:
    ~AIEng() = default;
};

// One entry of a score map: the event id (kinds 1 to 6) or NPC id (kind 7).
struct MINDCORE_API AttrCompare
{
    int32_t id = 0;
    int32_t kind = 0;
};

// A score map: score -> candidate; one entry per score value, a later one of
// exactly the same score replaces the earlier.
using AIScoreMap = std::map<float, AttrCompare>;

struct MINDCORE_API KindScore
{
    int32_t kind = 0;
    float value = 0;
};

class MINDCORE_API AIManager : public AIEng
{
public:
    using EventMap = std::map<int, AIRefPtr<AIEngEvent>>;
    using NpcMap = std::map<int, AINpcInfo*>;
    using HateTable = std::map<int, std::map<int, float>>;

    EventMap events;
    EventMap outEffectEvents; // the stored events that have an outEffect
    NpcMap npcs;              // not owned
    AIVector3 offset;
    HateTable hateTable; // npc type -> target type -> base hate
    std::vector<KindScore> candidates;
    int32_t nextEventId = 10000;
    bool logEnabled = false;
    AILogManager* logs = nullptr; // owned

    // Every new manager seeds the engine's generator from this clock.
    using SeedClockFn = uint32_t (*)();

    AIManager();
    virtual ~AIManager();

    // The seed clock of the managers made from now on (the plug-in hands it
    // the runtime's clock, so a fake clock makes the engine's draws repeat);
    // null restores the monotonic clock. Main thread only.
    static void SetSeedClock(SeedClockFn clock);
    AIManager(const AIManager&) = delete;
    AIManager& operator=(const AIManager&) = delete;

    bool UpdateAI(long elapsedMs) override;
    bool EvictResources() override;

    bool AddAIEvent(AIEngEvent* event) override;
    AIEngEvent* FindAIEvent(int id) override;
    bool RemoveAIEvent(int id) override;
    bool RemoveAIEvent(AIEngEvent* event) override;
    bool ClearAIEvent() override;
    AIEngEvent* SearchSafeEvent(AINpcInfo* npc) override;

    bool AddAINpcInfo(AINpcInfo* npc) override;
    AINpcInfo* FindAINpcInfo(int npcId) override;
    bool RemoveAINpcInfo(int npcId) override;
    bool RemoveAINpcInfo(AINpcInfo* npc) override;
    bool ClearAINpcInfo() override;

    bool AddHateToTable(int npcType, int targetType, float hate) override;
    bool RemoveHateFromTable(int npcType) override;
    void ClearHateTable() override;
    bool FindHate(int npcType, std::map<int, float>& out) const;

    void SetOffPos(AIVector3* offset) override;

    bool IsExecuteAttack(AINpcInfo* npc);
    bool IsNpcSphereCollision(AINpcInfo* npc);
    int ComputeNpcAvoidCrowd(AINpcInfo* npc);

    // Rewrites npc's decision log from its score map (when logging is on and
    // the NPC has a log here).
    void updateLog(AIScoreMap scores, AINpcInfo* npc);

    // Scores one event for npc: at most one entry in scores.
    bool _ComputeNpcToDo(AIScoreMap& scores, AINpcInfo* npc, AIEngEvent* event, float distance, float angle);
    // Adds the hated targets within npc's view.
    bool _ComputeNpcHate(AIScoreMap& scores, AINpcInfo* npc);

    // The wrapped angle between the NPC's facing and the direction to pos.
    static float FacingAngle(const AINpcInfo& npc, const AIVector3& pos);

private:
    void DecideOne(int key, AINpcInfo* npc, long elapsedMs);
    void DistributeHate(AIEngEvent* event);
    void DetachRecord(AINpcInfo* npc);
};
