#pragma once
// The position manager of a character ("POSMGR") as the other components
// reach it: the keyboard interface, the states, the state machine, the game
// body and the NPC AI turn, place and step the body through it. Items hand
// it out through QueryInterface2 with kId. Operations in slot order.
//
// Yaw arguments are degrees unless named *Rad; times are milliseconds.
#include <cstdint>

#include "d3dx9math.h"

class PosmgrInterface
{
public:
    // Low word 0x550A9288, high word 0xAB025E45.
    static constexpr uint64_t kId = (uint64_t(0xab025e45u) << 32) | 0x550a9288u;

    // Turns toward the camera-relative key direction (361: none).
    virtual void KeyRote(float keyDir) { (void)keyDir; }
    virtual void SetRoteMode(int mode) { (void)mode; }
    // The turn in 0..360 from the body's yaw to camera yaw + key direction
    // turned by 180 degrees.
    virtual float GetKeyTurn(float keyDir)
    {
        (void)keyDir;
        return 0.0f;
    }
    // Turns to an absolute yaw: at once below 0.00001 ms, else over the time.
    virtual void SetRote(float yaw, float timeMs)
    {
        (void)yaw;
        (void)timeMs;
    }
    virtual void GetPos(float* x, float* y, float* z)
    {
        (void)x;
        (void)y;
        (void)z;
    }
    // An AI turn by a step, then the rotation sync message.
    virtual void AiRote(float stepRad) { (void)stepRad; }
    // Places the body, then the position sync message.
    virtual void SetPosAndSync(const D3DXVECTOR3* pos) { (void)pos; }
    // The target yaw while key input is on or no body is bound, else the
    // body's yaw.
    virtual float GetRote() { return 0.0f; }
    virtual void AddRote(float stepRad) { (void)stepRad; }
    // Turns over a time to an absolute yaw, then the pose message.
    virtual void RoteTo(float timeMs, float yaw)
    {
        (void)timeMs;
        (void)yaw;
    }
    // Places the body at once, without a message.
    virtual void SetPosImm(const D3DXVECTOR3* pos) { (void)pos; }

    virtual void SetRoteImm(float yaw) = 0;
    virtual void SetRoteAndSync(float yaw) = 0;
    // Advances every offset timeline by dt.
    virtual void UpdateOffset(int dtMs) = 0;
    // Hands this frame's offsets to the body, scaled.
    virtual void ApplyOffset(float scaleXZ, float scaleAngle, float scaleUp) = 0;
    virtual void ClearAngOff() = 0;
    virtual void ClearPlanOff() = 0;
    // Scales the angle timeline so that its whole turn becomes totalRad.
    virtual void SetOffScale(float totalRad) = 0;
    // The scale of every planar, vertical and root-motion step.
    virtual void SetSpeed(float scale) = 0;

protected:
    ~PosmgrInterface() = default;
};
