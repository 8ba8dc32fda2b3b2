#pragma once
// CVaCollisionSys ("PhysVaCollisionSys"): the item that runs the body
// collision engine once per frame. While it exists its engine is the
// physics manager's current one (whose pair table also filters the world
// actors in the bodies' sphere sweeps). Without such an item no body moves.
// Scripts switch group pairs (the two camps of a team battle), the vertical
// part of corrections, debug drawing, the proximity settings and the contact
// listener (the game's logic map) through its methods.
#include "item.h"
#include "scrivomembers.h"
#include "vacollisionengine.h"

class CVaCollisionSys : public Item
{
    LUMO_SCRIPT_CLASS(CVaCollisionSys, "CVaCollisionSys", Item, Item)
    SCRIVO_MEMBER_TABLE(CVaCollisionSys, Item)

public:
    CVaCollisionSys();
    ~CVaCollisionSys() override;

    void update() override;
    // Publishes the engine to the physics manager (the first update).
    void OnCreated() override;
    // Withdraws it.
    bool OnDelete() override;
    // One engine step; the engine measures its own time.
    void OnUpdate(unsigned long) override;

    CVaCollisionEngine& Engine() { return *engine; }

private:
    CVaCollisionEngine* engine;
};
