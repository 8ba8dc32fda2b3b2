#pragma once
// DistanceChecker ("DistanceChecker"): sits in a panel of a conversation
// with an NPC. Every 50 updates, at most once per interval, it measures the
// player's distance to the NPC and runs the parent's "OnOutOfDistance" when
// the player has walked too far. All checkers together count the live
// conversations per NPC: the first one for an NPC plays its greeting on the
// NPC's "SndMgr", and the farewell pass (UpdateDelayedUserSounds, every
// frame from the script tools) plays the farewell a second after the last
// one went; a new conversation within that second cancels it.
//
// Times are timeGetTime stamps compared by unsigned difference, so the
// counter's wrap changes nothing. Main thread only.
#include <cstdint>
#include <map>

#include "item.h"
#include "scrivomembers.h"

class DistanceChecker : public Item
{
    LUMO_SCRIPT_CLASS(DistanceChecker, "DistanceChecker", Item, Item)
    SCRIVO_MEMBER_TABLE(DistanceChecker, Item)

public:
    DistanceChecker() = default;
    ~DistanceChecker() override = default;

    void SetSelfRid(int32_t rid) { m_selfRid = rid; }
    // Registers the conversation; a checker given a second NPC keeps the
    // first one counted.
    void SetNpcRid(int32_t rid);
    void SetMaxDistance(float d) { m_maxDistance = d; }
    void SetInterval(int32_t ms) { m_interval = ms; }

    void OnUpdate(unsigned long updateCount) override;
    bool OnDelete() override;

    int32_t m_selfRid = -1;
    int32_t m_npcRid = -1;
    float m_maxDistance = 5.0f;
    uint32_t m_lastCheck = 0;
    int32_t m_interval = 500;

    // The run's state, shared by every checker; it starts again at the
    // run's end.
    struct Shared
    {
        std::map<int32_t, int32_t> conversations; // NPC role id -> live checkers
        std::map<int32_t, uint32_t> farewells;    // NPC role id -> when its last checker went
        uint32_t lastPass = 0;                    // the last farewell pass
    };
    static Shared& shared();
    // Ours, for tests: the shared state as at start.
    static void ResetSharedForTest();
};

// The farewell pass: at most every 101 ms, plays the farewell of every NPC
// whose last conversation ended 1001 ms ago or more, in id order.
void UpdateDelayedUserSounds();
