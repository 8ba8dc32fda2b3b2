#pragma once
// A GameNpc of the tests: stands where it is put, faces where it is turned,
// and records every task the engine sends it.
#include <functional>
#include <vector>

#include "mindcore.h"

class FakeNpc : public GameNpc
{
public:
    void AIEngExecEvent(const AINpcToDo& task) override
    {
        tasks.push_back(task);
        if (onTask)
            onTask(task);
    }
    AIVector3* GetNpcPos(AIVector3* out) override
    {
        *out = pos;
        return out;
    }
    float GetNpcDir() override { return dir; }

    AIVector3 pos;
    float dir = 0;
    std::vector<AINpcToDo> tasks;
    std::function<void(const AINpcToDo&)> onTask;
};

// An NPC record wired to its own FakeNpc.
struct TestNpc
{
    explicit TestNpc(int id, int type = 1000, AIVector3 at = {})
    {
        info.npcId = id;
        info.npcType = type;
        info.gameNpc = &npc;
        npc.pos = at;
        info.position = at;
    }
    FakeNpc npc;
    AINpcInfo info;
};

// A heap event taken by the caller, as a creator holds it.
inline AIRefPtr<AIEngEvent> MakeEvent(int id, AIVector3 pos, AIAttr offer, AIAttr* out = nullptr)
{
    AIRefPtr<AIEngEvent> e(new AIEngEvent);
    e->id = id;
    e->position = pos;
    e->inEffect = new AIAttr(offer);
    if (out)
        e->outEffect = out;
    return e;
}
