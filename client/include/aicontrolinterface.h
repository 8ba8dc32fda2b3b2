#pragma once
// What the game and the AI's own events use of an NPC's brain: the brain's
// state-machine listener (IFSMEvent) and its control interface
// (IAIControl), both handed out by the AI object through QueryInterface2
// with their ids, and the AI event record they pass. Every operation has a
// do-nothing body, so a test double names only what it records.
// Header-only, so that the brain's plug-in includes it without linking
// the game.
#include <cstdint>
#include <string>

class Item;

// A named AI event: an "AIEvent" item's record (a process-wide serial id),
// or a character's or brain's own (id 0, target -1 for a character's).
struct AIEventInfo
{
    uint32_t id = 0;
    std::string name = "NA";
    float pos[3] = {0, 0, 0};
    float radius = 0.0f; // a negative radius reaches every NPC of the area
    int32_t area = 0;
    int32_t target = 0; // uid of the NPC that owns the event
};

class IFSMEvent
{
public:
    // Low word 0x6C98BE8A, high word 0x49AB1C0B.
    static constexpr uint64_t kId = (uint64_t(0x49ab1c0bu) << 32) | 0x6c98be8au;

    // A state was entered (at each state report).
    virtual void FSMEnter(int stateIndex) { (void)stateIndex; }
    // A state was left: flag 1 a reported leave, 0 a switch request.
    virtual void FSMLeave(int stateIndex, int flag)
    {
        (void)stateIndex;
        (void)flag;
    }

protected:
    ~IFSMEvent() = default;
};

// The brain's control interface, in its slot order.
class IAIControl
{
public:
    // Low word 0x5B5E03CF, high word 0xA7D52C87.
    static constexpr uint64_t kId = (uint64_t(0xa7d52c87u) << 32) | 0x5b5e03cfu;

    // 1: the AI data's object id.
    virtual void SetObjectId(int objectId) { (void)objectId; }
    // 2: turns the brain's AI on or off (the state machine's AI state
    // byte and its "AISwitch" both come here).
    virtual void EnableAI(bool on) { (void)on; }
    // 3: the state machine's auto-play request; the brain does nothing.
    virtual void AutoPlay(int roleId, int mode)
    {
        (void)roleId;
        (void)mode;
    }
    // 4, 5: the local player came nearest to this brain's body, or left
    // it; the brain runs its script handlers of the same names.
    virtual void OnSelfClose(int userId, float distance)
    {
        (void)userId;
        (void)distance;
    }
    virtual void OnSelfLeave(int userId, float distance)
    {
        (void)userId;
        (void)distance;
    }
    // 6: a player's request: the target (the asking body's init data) and
    // the quest value.
    virtual void SetQuestTarget(int target, int quest)
    {
        (void)target;
        (void)quest;
    }
    // 7, 8: a user came close or left.
    virtual void OnUserClose(int userId) { (void)userId; }
    virtual void OnUserLeave(int userId) { (void)userId; }
    // 9: the body was hit by that role.
    virtual void OnBeHit(int attackerUid) { (void)attackerUid; }
    // 10: the same, as the server reports it (the machine passes -1 first).
    virtual void OnBeHitBy(int ignored, int attackerUid)
    {
        (void)ignored;
        (void)attackerUid;
    }
    // 11: the NPC is inside the event that source raised; the brain keeps
    // it once per event id.
    virtual void AddEvent(const AIEventInfo* info, Item* source)
    {
        (void)info;
        (void)source;
    }
    // 12: the NPC is outside it (again).
    virtual void RemoveEvent(const AIEventInfo* info, Item* source)
    {
        (void)info;
        (void)source;
    }
    // 13: a named event handed on without the id check (a character's).
    virtual void PostEvent(const AIEventInfo* info, Item* source)
    {
        (void)info;
        (void)source;
    }
    // 14, 15: idle sequences from the map's idle table n, or from text.
    virtual bool AddIdleFromMap(int n)
    {
        (void)n;
        return false;
    }
    virtual bool AddIdleSeq(const char* text, int index)
    {
        (void)text;
        (void)index;
        return false;
    }
    // 16: the agent's area-change progress relayed to this client: route
    // id, remaining steps, position and yaw. Acts only while the brain is
    // enabled.
    virtual void SetMoveGoal(int routeId, int remaining, const float* pos, float yaw)
    {
        (void)routeId;
        (void)remaining;
        (void)pos;
        (void)yaw;
    }
    // 17: wakes the AI when its wake-up time is due.
    virtual void CheckTimer() {}
    // 18: the NPC entered that area.
    virtual void EnterArea(int areaId) { (void)areaId; }
    // 19: the map's side value; a negative value is stored as 0.
    virtual void SetAIValue(int value) { (void)value; }
    // 20: no effect.
    virtual void Reserved20(int a, int b, int c)
    {
        (void)a;
        (void)b;
        (void)c;
    }
    // 21: the scene's physics manager.
    virtual void SetPhysicsManager(Item* manager) { (void)manager; }

protected:
    ~IAIControl() = default;
};
