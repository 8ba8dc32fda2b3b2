#pragma once
// ksObjEx ("KsObjEx") and ksNpcEx ("KsNpcEx"): a simple object that the
// server places in an area (a gate, a barrel, a pick-up) and that is no full
// character. It is the child of a body item whose other children hold the
// object's physics body ("PhyBody"), model pose ("ModelPose") and action
// item ("Action"). One "SetParams" from the server configures it: it keeps
// the object's rolescp and role_pos_rote rows, sets up the physics body
// from the kind's npcbase row of npcdef.mdb, registers the body in the
// area's logic map, shows or hides it by area and view distance, and passes
// the object's position between clients ("SyncPose"). A ksObjEx never owns
// the position: it applies what the server passes on and sends nothing.
// ksNpcEx only gives the class its own identity.
//
// Every partner (the physics body, the pose, the logic map, the local
// player) is looked up when needed; a missing one skips its step. Payloads
// are outside input: "SetParams" and "SyncPose" are read through their
// bounded readers (objexparams.h), which refuse short records and values
// that are not finite; "NetScriptFun" runs its text only when it came over
// the game connection. Main thread only.
#include <cstdint>
#include <span>

#include "item.h"
#include "physbody.h"
#include "scrivomembers.h"
#include "tbdata.h"

class IObjPoseMgr;
class LogicMap;
struct IOMSG;
struct ObjExParams;

class ksObjEx : public Item, public IPhysicsEventListener
{
    LUMO_SCRIPT_CLASS(ksObjEx, "ksObjEx", Item, Item)
    SCRIVO_MEMBER_TABLE(ksObjEx, Item)

public:
    ksObjEx();
    ksObjEx(const ksObjEx&) = delete;
    ksObjEx& operator=(const ksObjEx&) = delete;
    ~ksObjEx() override;

    // The listener part for IID_IPhysicsEventListener; other ids go to the
    // item.
    int QueryInterface2(uint64_t id, void** out) override;

    // ---- item ----
    void OnUpdate(unsigned long tick) override;
    bool OnDelete() override;
    long netFun(int id, const char* data, IOMSG* msg) override;
    // The ids netFun handles.
    static std::span<const int> netFunIds();

    // ---- the operations after the item's ----
    // Shows or hides the object by the local player's area.
    virtual void MyChgArea();
    // Whether this client sends the object's position: never here.
    virtual bool IsPoseOwner() { return false; }
    // Configures the object from a "SetParams" record (null: nothing).
    virtual void SetParams(const ObjExParams* params);
    // Before the rows are written; tail is what follows the script text.
    virtual bool PrepareInit(const char* tail, size_t tailLength)
    {
        (void)tail, (void)tailLength;
        return true;
    }
    virtual void FinishInit() {}
    // Opens and writes the object's rolescp and role_pos_rote rows; true
    // only when both could be written.
    virtual bool CreateDbRec(const float* pos, const float* quat);

    // ---- IPhysicsEventListener ----
    void IPhyEvt_OnHit(const HitReport* report) override { (void)report; }
    void IPhyEvt_OnCollision(int code, int contactBits) override;
    void IPhyEvt_OnEnd() override {}

    // ---- position messages ----
    // Sends the body's position ("SyncPose") when this client owns it.
    void SyncPose();
    // Applies a received position when this client does not own it.
    void OnSyncPose(const float* pos);
    // Binds the parent body to the role: "SetMyRid", object type, and
    // (by SetParams) "SETBODYID".
    void SetParentInfo();
    // Every tenth update on maps of type 2: the shared view budget decides
    // whether the body shows at its distance from the local player.
    void CheckViewDistance();

    // The partners, looked up each time.
    IPhysics4Game* Physics();
    IObjPoseMgr* Pose();

    int32_t GetRoleId() const { return m_RoleId; }
    int32_t GetTypeId() const { return m_TypeId; }
    int32_t GetArea() const { return m_AreaId; }
    int64_t GetBirthTime() const { return m_BirthTime; }

    // ---- fields ----
    int32_t m_RoleId = 0;
    int32_t m_TypeId = 0;
    int32_t m_AreaId = 0;
    // The body's gravity while the object is hidden.
    float m_SavedGravity = 0.0f;
    // Place the object on the ground of its area when it is configured.
    uint8_t m_bTouchGround = 0;
    int64_t m_BirthTime = 0;
    xref<TBDATA::CDBRow> m_RoleRow;
    xref<TBDATA::CDBRow> m_PosRow;

    // The trace a refused record leaves.
    static constexpr const char* kRefused = "ksObjEx::netFun: %s refused (%d bytes)\n";
};

class ksNpcEx : public ksObjEx
{
    LUMO_SCRIPT_CLASS(ksNpcEx, "ksNpcEx", ksObjEx, ksObjEx)

public:
    ksNpcEx() = default;
    void OnCreated() override { Item::OnCreated(); }
};
