#pragma once
// What a character's state machine uses of an NPC's brain: the brain's
// state-machine listener (IFSMEvent) and its control interface
// (IAIControl), both handed out by the AI object through QueryInterface2
// with their ids, and the AI event record. Only the operations the machine
// calls are named; the others keep their slots. Header-only, so that the
// brain's plug-in includes it without linking the game.
#include <cstdint>
#include <string>

class Item;

// A named AI event. A character fills the type (0), the name and the
// target (-1); the rest stays 0.
struct AIEventInfo
{
    int32_t type = 0;
    std::string name = "NA";
    float pos[3] = {0, 0, 0};
    float radius = 0.0f;
    int32_t area = 0;
    int32_t target = 0;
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

class IAIControl
{
public:
    // Low word 0x5B5E03CF, high word 0xA7D52C87.
    static constexpr uint64_t kId = (uint64_t(0xa7d52c87u) << 32) | 0x5b5e03cfu;

    // 0: turns the brain's AI on or off.
    virtual void AISwitch(bool on) { (void)on; }
    // 1: the AI state byte of the state machine (1 opens, 0 closes).
    virtual void SetAIState(uint8_t state) { (void)state; }
    // 2: plays the role automatically in a mode.
    virtual void AutoPlay(int roleId, int mode)
    {
        (void)roleId;
        (void)mode;
    }
    // 3: a player's request to the brain: the asking body's init data and
    // a number.
    virtual void PlayerRequest(int initData, int number)
    {
        (void)initData;
        (void)number;
    }
    virtual void Reserved4() {}
    virtual void Reserved5() {}
    virtual void Reserved6() {}
    virtual void Reserved7() {}
    virtual void Reserved8() {}
    // 9: a server event with its value (the machine passes -1 first).
    virtual void OnServerEvent(int a, int value)
    {
        (void)a;
        (void)value;
    }
    // 10: the body was hit by that role.
    virtual void BeHit(int attackerId) { (void)attackerId; }
    virtual void Reserved11() {}
    // 12: a named AI event and the item that raised it.
    virtual void OnAIEvent(const AIEventInfo* info, Item* sender)
    {
        (void)info;
        (void)sender;
    }
    // The local player came nearest to this brain's body, or left it; the
    // brain runs its script handlers of the same names.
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

    // What an NPC character tells its brain when it is initialised, changes
    // area or follows the agent's relayed steps; ignored by default.
    virtual void SetObjId(int objectId) { (void)objectId; }
    // Acts only while the brain is enabled.
    virtual void ActStepChgArea(int a, int b, const float* pos, float f)
    {
        (void)a;
        (void)b;
        (void)pos;
        (void)f;
    }
    virtual void CheckTimer() {}
    virtual void EnterArea(int areaId) { (void)areaId; }
    // A negative value is stored as 0.
    virtual void SetSideValue(int value) { (void)value; }
    virtual void SetPhyMgr(Item* manager) { (void)manager; }

protected:
    ~IAIControl() = default;
};
