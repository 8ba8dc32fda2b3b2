#pragma once
// The NPC's AI context record, shared by the AI proxy, the brain and the
// AI variables: a table of the NPC's parts. The proxy owns the record and
// fills its body interfaces and its game data; the brain points its data
// at its own AI data when it binds itself. Both grow with the proxy and
// the brain. A null entry is a part the NPC does not have (yet).
#include <cstdint>

#include "aivars/aidata2.h"

class ActionInterface;
class AINpcInfo;
class FsmInterface;
class GameData;
class IObjPoseMgr;
class Item;

struct BTreeRunData
{
    // 1 once the proxy has gone: the brain may hold the record longer.
    uint8_t proxyGone = 0;
    FsmInterface* fsm = nullptr;       // the state machine (the current state)
    IObjPoseMgr* poseMgr = nullptr;    // the body's pose
    ActionInterface* action = nullptr; // the model (its alpha)
    GameData* gameData = nullptr;      // the proxy's game data
    AIData2* aiData = nullptr;         // the bound brain's data
    AINpcInfo* npcInfo = nullptr;      // the proxy's engine record
    Item* group = nullptr;             // the NPC's script item

    // Stores the brain's clock into its data (nothing without data).
    static void SetClock(BTreeRunData& context, uint32_t clock);
};
using AIContext = BTreeRunData;
