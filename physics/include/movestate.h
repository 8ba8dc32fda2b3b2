#pragma once
// A physics body's movement record: its world matrix (row 3 the centre of
// its collision sphere), heading, the three velocities and gravity, the
// displacement waiting for the next step, the limit box, the radius, and
// the fields of the attachment that no code path completes. The body owns
// it for its whole life and hands it out through QueryInterface2 with
// IID_MoveState; the movement controller moves it each frame.
#include <cstddef>
#include <cstdint>
#include <string>

#include "d3dx9math.h"
#include "motionkit_api.h"
#include "vobject.h"

class IPhyProxyOwner;

inline constexpr uint64_t IID_MoveState = qfxMakeId(0x984aaf3a, 0x039ba143);

class MOTIONKIT_API MoveState : public AuxIUnknown<MoveState, VIUnknown>
{
public:
    static void* operator new(size_t size, const char* file, int line, const char* func) noexcept;
    static void operator delete(void* block, const char* file, int line, const char* func) noexcept;
    static void operator delete(void* block) noexcept;

    MoveState();
    ~MoveState() override;

    // Added to fallVelocity every step.
    D3DXVECTOR3 gravity{0, -30, 0};
    // Radians, kept in [-pi, pi]; yawTotal is the unwrapped heading.
    float yaw = 0;
    float yawTotal = 0;
    // The radius in world units, as the game last set it.
    float worldRadius = 0.3f;
    // 2: the body turns to face its motion.
    int32_t facingMode = 0;
    D3DXVECTOR3 controlVelocity{0, 0, 0};
    D3DXVECTOR3 fallVelocity{0, 0, 0};
    D3DXVECTOR3 extraVelocity{0, 0, 0};
    // Added once to the next motion, then cleared.
    D3DXVECTOR3 pendingOffset{0, 0, 0};
    D3DXVECTOR3 lastMotion{0, 0, 0};
    float travelled = 0;
    // An axis whose min equals its max is not limited.
    D3DXVECTOR3 limitMin{0, 0, 0};
    D3DXVECTOR3 limitMax{0, 0, 0};
    D3DXVECTOR3 surfaceMove{0, 0, 0};
    D3DXVECTOR3 surfaceRotate{0, 0, 0};
    // The attachment (set by nothing in this system; see BoneFrame).
    uint8_t canBeAttached = 1;
    IPhyProxyOwner* attachParent = nullptr;
    std::string attachBone;
    std::string attachName2;
    D3DXMATRIX attachOffset;
    uint8_t attached = 1;
    uint8_t hasEntity = 1;
    uint8_t reservedByte = 0;
    uint8_t canAttach = 1;
    // Identity at (0, 2, 0).
    D3DXMATRIX pose;
    // In the body's local frame; scaled by the length of pose's Y axis.
    float radius = 0.3f;
    float inverseMass = 100.0f;
};
