#pragma once
// The turn controller of one NPC: turns the body toward a target facing at
// a limited rate on every brain update, and keeps the other clients that
// show the NPC in step (the agent sends each new rate as "airotr" and each
// new target as "airott"; the other clients' brains write what they
// receive into the fields). Each AI proxy owns one; the context record
// points at it, "setphy" gives it the physics body, and the brain, when it
// binds the proxy, becomes its owner by setting the sender through which
// the messages go. Without an owner nothing changes and nothing is sent.
// Main thread only.
#include <cstdint>
#include <functional>

class IPhysics4Game;

struct AITurnController
{
    // Sends a named message with its payload to the server (the brain's
    // SendToServer, which sends only on the agent).
    using Sender = std::function<void(const char* name, const void* payload, int length)>;

    Sender owner;                     // empty until a brain binds
    IPhysics4Game* physics = nullptr; // the body turned; not owned
    int16_t rate = 0;                 // tenths of a radian per second; 0 does not turn
    int32_t tickCount = 0;            // counted updates since the last new rate
    float target = 0.0f;              // the target facing, radians
    int32_t tickLimit = 2;            // counted updates after which the rate falls to 0

    // Radians per second; stored in tenths, truncated toward zero. Always
    // restarts the tick count; a new value is stored and sent only with an
    // owner.
    void SetRate(float radPerSec);
    // A target more than 0.04 rad from the current one is stored and sent
    // (with an owner); smaller changes are ignored.
    void SetTarget(float facing);
    // Turns the body toward the target by at most the rate's share of dtMs
    // (a plain difference, not wrapped: 3.1 from -3.1 turns the long way).
    // With countTicks (the agent), the rate falls to 0 after tickLimit
    // updates without a new rate.
    void Update(int32_t dtMs, float facing, bool countTicks);
    float GetRate() const { return static_cast<float>(rate) / 10.0f; }
    float GetTarget() const { return target; }
};
