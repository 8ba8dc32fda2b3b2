#pragma once
// The turn controller of one NPC: turns the body toward a target facing at
// a limited rate on every brain update, and keeps the other clients that
// show the NPC in step (the agent sends each new rate and target). Each AI
// proxy owns one; the context record points at it, the brain becomes its
// owner when it binds the proxy, "setphy" gives it the physics body.
// Main thread only.
#include <cstdint>

class IPhysics4Game;
class NewAI4;

struct AITurnController
{
    NewAI4* owner = nullptr;          // the bound brain; messages go through it
    IPhysics4Game* physics = nullptr; // the body turned; not owned
    int16_t rate = 0;                 // tenths of a radian per second; 0 does not turn
    int32_t tickCount = 0;            // updates counted since the last new rate
    float target = 0.0f;              // the target facing, radians
    int32_t tickLimit = 2;            // counted updates after which the rate falls to 0
};
