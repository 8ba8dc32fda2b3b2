#pragma once
// The physics body ("PhyBody") as other code reaches it: the interface ids
// its item answers through QueryInterface2, IPhysics4Game (through which
// the game, the NPC AI and the projectiles move and query a body),
// IPhysicsEventListener (what movement and hit code calls on a body's
// listeners), the body's BodyData, and IPhysNotifyContact (the game's logic
// map, told of bodies that touch).
//
// QueryInterface2 hands out the body's parts without adding a reference:
// a holder uses a part only while the body lives and never releases it.
#include <cstdint>
#include <vector>

#include "d3dx9math.h"
#include "vobject.h"

class Item;
class PhyProxy;
struct HitReport;

// The body item itself (two ids answer it).
inline constexpr uint64_t IID_PhyBodyItem = qfxMakeId(0x844c7911, 0x9010f684);
inline constexpr uint64_t IID_PhyBodyItemAlt = qfxMakeId(0xaf520d83, 0x3a1c8641);
inline constexpr uint64_t IID_BodyData = qfxMakeId(0x8f136443, 0x1811e3c9);
inline constexpr uint64_t IID_IPhysics4Game = qfxMakeId(0x9c8e45c3, 0x9ae4ea28);
// Passed on to the body's child "HitBody".
inline constexpr uint64_t IID_IHitBody = qfxMakeId(0x972a0d0a, 0xdc042ebd);
inline constexpr uint64_t IID_IPhysicsEventListener = qfxMakeId(0xa40ff0b5, 0xddef781b);
inline constexpr uint64_t IID_IPhysNotifyContact = qfxMakeId(0xb8e3e2d1, 0x54e44ff6);
// The type under which the character's user-data object hands its
// UserInterface part to scripts ("GetUserInterface" answers such a handle).
inline constexpr uint64_t kUserInterfaceHandleType = qfxMakeId(0x55534552, 0x49544631);

// The body's identity, collision proxies and contact state. Other classes
// read and write the fields through the pointer.
class BodyData : public VIUnknown
{
public:
    int32_t bodyId = 0;
    int32_t groupId = 0;
    int32_t triggerTag = 0;
    // The body this one was last detached from.
    int32_t ownerId = 0;
    uint8_t isProjectile = 0;
    int32_t arrowId = 1;
    int32_t arrowOwner = 0;
    std::vector<int32_t> hitList;
    PhyProxy* physBox = nullptr;
    PhyProxy* followBox = nullptr;
    PhyProxy* triggerBox = nullptr;
    // Ceiling 4, wall 2, ground 1, as the movement control last saw them;
    // -1 before the first change.
    int32_t contactBits = -1;
};

// A receiver of a body's movement and hit events.
class IPhysicsEventListener
{
public:
    virtual void IPhyEvt_OnHit(const HitReport* report) = 0;
    // code: 1 landed, 2 airborne for a while, 3/4 wall begins/ends, 5/6
    // ceiling begins/ends, 7 first contact after none; contactBits as in
    // BodyData.
    virtual void IPhyEvt_OnCollision(int code, int contactBits) = 0;
    virtual void IPhyEvt_OnEnd() = 0;

protected:
    ~IPhysicsEventListener() = default;
};

// The game's logic map: told once per frame step of each pair of bodies
// ("PhyBody" items) that touched.
class IPhysNotifyContact
{
public:
    virtual ~IPhysNotifyContact() = default;
    virtual void onContactObjAndObj(Item* a, Item* b) = 0;
};

// A body as the game drives it. The centre frame is the body's world matrix
// (row 3 the centre of its sphere); the reference point (the feet) is the
// body's model offset carried by the centre frame. Without a movement
// record the setters do nothing and the getters answer zero.
class IPhysics4Game : public AuxIUnknown<IPhysics4Game, VIUnknown>
{
public:
    // Added to the next step's motion; a step longer than 20 is traced.
    virtual void IPhy_SetStep(const D3DXVECTOR3& step) = 0;
    // Turns by d radians; the heading wraps into [-pi, pi].
    virtual void IPhy_SetAngStep(float d) = 0;
    // Moves the body so that its reference point lands on p.
    virtual void IPhy_SetPos(const D3DXVECTOR3& p) = 0;
    // Sets the heading (one 2 pi step toward the range at most).
    virtual void IPhy_SetDir(float a) = 0;
    virtual int IPhy_Reserved8() = 0;
    virtual void IPhy_SetVel(const D3DXVECTOR3& v) = 0;
    virtual void IPhy_SetFallSpeed(float y) = 0;
    // Obeyed only while gravity control is on; a value that is not finite
    // is reported and ignored.
    virtual void IPhy_SetG(float g) = 0;
    virtual float IPhy_GetG() = 0;
    virtual void IPhy_SwitchGrCtrl(bool on) = 0;
    virtual float IPhy_Reserved14() = 0;
    // The height of the centre above the feet; the feet stay where they are.
    virtual void IPhy_SetNearGndH(float h) = 0;
    virtual void IPhy_SetRad(float r) = 0;
    virtual float IPhy_GetRad() = 0;
    // The sum of the three velocities.
    virtual D3DXVECTOR3* IPhy_GetVel(D3DXVECTOR3* out) = 0;
    virtual const D3DXVECTOR3* IPhy_GetFallVel() = 0;
    virtual float IPhy_GetModelYaw() = 0;
    virtual float IPhy_GetYawTotal() = 0;
    // The reference point.
    virtual D3DXVECTOR3* IPhy_GetPos(D3DXVECTOR3* out) = 0;
    // The same as IPhy_SetCollisionFlag.
    virtual void IPhy_SwitchCollision(bool on) = 0;
    virtual void IPhy_SetIMass(float m) = 0;
    virtual void IPhy_SetCollisionFlag(bool on) = 0;
    virtual int IPhy_GetGroupId() = 0;
    virtual void IPhy_SetOffset(const D3DXVECTOR3& offset) = 0;
    // A frame whose origin is the reference point.
    virtual void IPhy_SetGbPose(const D3DXMATRIX& m) = 0;
    virtual D3DXMATRIX* IPhy_GetGbPose(D3DXMATRIX* out) = 0;
    // The centre frame itself.
    virtual void IPhy_SetCtrPose(const D3DXMATRIX& m) = 0;
    virtual const D3DXMATRIX* IPhy_GetCtrPose() = 0;
    virtual D3DXVECTOR3* IPhy_GetCtrPos(D3DXVECTOR3* out) = 0;
    // Scales the centre frame's axes; the reference point stays.
    virtual void IPhy_Scale(const D3DXVECTOR3& s) = 0;
    virtual void IPhy_UpdateCbvPose(uint32_t index, const D3DXMATRIX* m) = 0;
    virtual void IPhy_RemoveCbv(uint32_t index) = 0;
    // The movement controller's sensor switch.
    virtual void IPhy_SetMovFlag(bool on) = 0;
};
