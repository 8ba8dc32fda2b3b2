#pragma once
// The NPC's AI context record, shared by the AI proxy, the brain, its plan
// steps and the AI variables: a table of the NPC's parts. The proxy owns
// the record and fills the body's interfaces, its game data, its engine
// record and its turn controller; the brain, when it binds itself, writes
// its AI data, its action configuration and the group item, and later the
// map's data, the scene's physics manager and the route it walks. A null
// entry is a part the NPC does not have (yet).
#include <cstdint>
#include <vector>

#include "aivars/aidata2.h"
#include "d3dx9math.h"

class ActionInterface;
class AIMap2;
class AINpcInfo;
class FsmInterface;
class GameData;
class GroundPosInterface;
class IActProb;
class IEnvCollision;
class IFSMEvent;
class IHitBody;
class IObjPoseMgr;
class IPhysics4Game;
class Item;
class MsgSendInterface;
class PosmgrInterface;
struct AITurnController;

// Hears how a move step gets on (the test harness): 0 started, 1000 set
// out toward a route node, 2 a node reached, 4 ended with the route done,
// 1 ended.
class IAIEvtListener
{
public:
    virtual void OnAIEvt(int32_t code) = 0;

protected:
    ~IAIEvtListener() = default;
};

// Switches the NPC's attack on or off with a value (the character's side
// of the executor's "AiSwitchAtk").
class IAttackSwitch
{
public:
    virtual void AttackSwitch(bool on, int32_t value) = 0;

protected:
    ~IAttackSwitch() = default;
};

struct BTreeRunData
{
    // 1 once the proxy has gone: the brain may hold the record longer.
    uint8_t proxyGone = 0;
    FsmInterface* fsm = nullptr;             // the state machine ("setfsm")
    IObjPoseMgr* poseMgr = nullptr;          // the body's pose ("setposemgr")
    IActProb* actConfig = nullptr;           // the brain's action configuration
    IPhysics4Game* physics = nullptr;        // the physics body ("setphy")
    IHitBody* hitBody = nullptr;             // the hit body ("setphy")
    AIData2* aiData = nullptr;               // the bound brain's data
    GameData* gameData = nullptr;            // the proxy's game data
    PosmgrInterface* posMgr = nullptr;       // the position manager ("SetPosMgr")
    AIMap2* aiMap = nullptr;                 // the map's area data ("SetAIMap")
    ActionInterface* action = nullptr;       // the model ("setaction")
    GroundPosInterface* groundPos = nullptr; // the model's ground ("setaction")
    IEnvCollision* envCollision = nullptr;   // the map's collision queries ("SetAIMap")
    // Raised by 1.0 for every blocking collision the physics reports; the
    // plan executor reads and clears it.
    float moveBlocked = 0.0f;
    MsgSendInterface* msgSend = nullptr;   // the character's network sender
    AINpcInfo* npcInfo = nullptr;          // the proxy's engine record
    AITurnController* moveState = nullptr; // the proxy's turn controller
    IAIEvtListener* evtListener = nullptr; // null unless set
    // The NPC's script item: the proxy's group, the object that answers
    // "FindPath".
    Item* group = nullptr;
    // The scene's physics manager, the "Physics" script object; its ray
    // casts through its scene query (IID_IPhysSceneQuery).
    Item* phyMgr = nullptr;
    IAttackSwitch* attackSwitch = nullptr; // null unless set
    IFSMEvent* fsmListener = nullptr;      // hears every state-machine report
    // The route being walked, for the debug drawing.
    std::vector<D3DXVECTOR3> route;

    // Stores the brain's clock into its data (nothing without data).
    static void SetClock(BTreeRunData& context, uint32_t clock);
};
using AIContext = BTreeRunData;
