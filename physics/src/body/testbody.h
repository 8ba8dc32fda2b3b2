#pragma once
// CTestBody ("PhyBody"): the physics body of one character, NPC, projectile
// or object, a child item of what it moves. It owns the movement record
// (position, heading, velocities, gravity, radius), its event hub and its
// collision proxies, hands out its interface parts by id, finds the game's
// companion items around it, joins the body registry, and after each move
// brings the bound model pose and its boxes to the new place and tells its
// parent.
//
// The body does not move itself: its "MovControl" child does, driven by the
// frame driver, and calls AfterMove when it has.
//
// The interface parts are members that count through the body item: a
// balanced AddRef and Release on a part is a balanced pair on the item, and
// the last Release ends it as the item's own would. Parts are handed out
// without a reference and live exactly as long as the body.
#include <cstdint>
#include <string>
#include <vector>

#include "bodyeventmgr.h"
#include "bodyevents.h"
#include "d3dx9math.h"
#include "ieventmgr.h"
#include "iobjposemgr.h"
#include "item.h"
#include "movestate.h"
#include "objptr.h"
#include "phymgr.h"
#include "physbody.h"
#include "scriptquery.h"

class BoneFrame;
class MovControl;

// One box definition of the body's box table.
struct BoxDef
{
    int32_t boxId = 0;
    // Full size in x, y, z.
    D3DXVECTOR3 size{0, 0, 0};
    std::string bone;
    D3DXMATRIX local;
    BoxDef();
};

// What the body answers to its group's proximity query.
struct VolumeAnswer
{
    Item* parent = nullptr;
    D3DXVECTOR3 refPoint{0, 0, 0};
    // 0 sphere, 1 box.
    int32_t kind = 0;
    float radius = 0;
    float sizeX = 0;
    float sizeZ = 0;
};

class CTestBody : public Item
{
    LUMO_SCRIPT_CLASS(CTestBody, "CTestBody", Item, Item)
    // The item's members, reached directly from scripts: a body's own script
    // methods join this table.
    SCRIVO_MEMBER_TABLE(CTestBody, Item)

public:
    CTestBody();
    ~CTestBody() override;

    int QueryInterface2(uint64_t id, void** out) override;
    void update() override;
    void OnCreated() override;
    bool OnDelete() override;

    // Publishes a moved reference point (hub event 14), places the bound
    // model and moves the follow and trigger boxes.
    virtual void SyncPose();
    // After the movement controller moved the body: SyncPose, then the
    // parent's "OnCollisionEnd" with the reference point as a 3-vector.
    void AfterMove();
    // The body's "MovControl" (searched for below the body, then kept).
    MovControl* GetMovControl();
    Item* GetHitBody();
    // Lets go of everything the body owns or is registered with.
    void ReleaseParts();

    // The movement event of the controller, passed to the companion items
    // and the hub (event 5).
    void OnMovEvent(int code, int contactBits);
    // What the body does with its own hub's events: 8 stops it, 9 deletes
    // its parent.
    void OnHubEvent(int id, int32_t a, int32_t b, uintptr_t c);
    // The group's event 19; answered by the body's volume (true always).
    bool OnGroupEvent(const GameEventRec* e);
    // A projectile's settings from its ArrowDefine row of the client
    // database (column 4 the facing mode, 17 the gravity); false, nothing
    // changed, without the record or the row.
    bool LoadFromArrowTB(int arrowId);
    // A hit reported by a hit reporter; flag set for the body's own hit
    // (event 1), clear for being hit (event 2).
    virtual void OnPhyHit(PhyHitInfo* info, bool flag);
    // A trigger contact; other is the other body's proxy owner, or null.
    virtual void OnTrigger(int a, int b, IPhyProxyOwner* other);

    // The reference point: modelOffset carried by the centre frame.
    D3DXVECTOR3 RefPoint() const;
    // Keeps the reference point where it was before the centre frame
    // changed: adds (before - after) to the translation.
    void KeepRefPoint(const D3DXVECTOR3& before);
    // The centre frame with the reference point as its translation; false
    // without a movement record.
    bool FrameAtRefPoint(D3DXMATRIX& out) const;

    // A controller bound to this body; the body unbinds it when it goes.
    void BindControl(MovControl* control);
    void UnbindControl(MovControl* control);

    // The model poses, held for as long as their owners live.
    void SetModelPose(IObjPoseMgr* pose, IBeRefObject* owner);
    void SetBonePose(IObjPoseMgr* pose, IBeRefObject* owner);
    IObjPoseMgr* ModelPose() const { return modelPose.Get(); }
    IObjPoseMgr* BonePose() const { return bonePose.Get(); }

    MoveState* GetMoveState() const { return moveState; }
    BodyData& Data() { return m_data; }
    BodyEventMgr* Events() const { return events; }
    IPhysics4Game* Physics() { return &m_physics; }
    IPhysicsEventListener* Listener() { return &m_listener; }
    IPhyProxyOwner* ProxyOwner() { return &m_proxyOwner; }
    IBeRefObject* RefObject() { return &m_refObject; }
    // The group's event hub and the user-data interface, resolved from the
    // handles OnCreated kept; null once their objects are gone.
    IEventMgr* GroupEvents() const;
    void* UserData() const;

    // The parts scripts reach by "QueryInterface": each registered under its
    // id while the body holds it.
    ScriptInterfaces& Interfaces() { return m_interfaces; }
    // The box table's boxes (boxtable.cpp): a physics box standing on its
    // base and a trigger box of group 6.
    void CreatePhyBox(const BoxDef& d);
    void CreateTriggBox(const BoxDef& d);

    bool IsHidden() const { return hidden; }
    void SetHidden(bool on) { hidden = on; }

    // Fields (the movement record's own live in MoveState).
    int64_t groupEventsHandle = 0;
    VolumeAnswer volumeAnswer;
    MoveState* moveState = nullptr;
    script::VREFT<Item> hitBody;
    script::VREFT<MovControl> movControl;
    BoneFrame* boneFrame = nullptr;
    BodyEventMgr* events = nullptr;
    script::VREFT<Item> group;
    std::string attachTarget;
    IObjPtrT<IObjPoseMgr> modelPose;
    IObjPtrT<IObjPoseMgr> bonePose;
    int32_t movControlType = 0;
    // Bit 1 (value 2): the follow and trigger boxes follow the body.
    int32_t poseUpdateFlags = 3;
    bool alignCam = false;
    BoxDef physBoxDef;
    BoxDef triggerDef;
    D3DXVECTOR3 lastRefPoint{0, 0, 0};
    bool savePos = false;
    float moveSpeed = 0;
    D3DXMATRIX attachMatrix;
    script::VREFT<Item> liftManager;
    script::VREFT<Item> objEvtMgr;
    script::VREFT<Item> hitRule;
    int64_t userDataHandle = 0;
    // Pose sync mode: the body places its model itself.
    bool selfMove = false;
    int32_t createdFlags = 0;
    void* posSubscriber = nullptr;
    float lastYaw = 0;
    D3DXVECTOR3 modelOffset{0, 0, 0};
    // IPhy_SetG is obeyed only while set.
    bool gravityControl = true;
    bool hidden = false;

private:
    template <class I> class CountedPart : public I
    {
    public:
        explicit CountedPart(CTestBody& b) : body(b) {}
        int QueryInterface(uint64_t, void** out) override
        {
            if (out)
                *out = nullptr;
            return 0;
        }
        int AddRef() override { return static_cast<int>(body.Item::AddRef()); }
        int Release() override { return static_cast<int>(body.Item::Release()); }

    protected:
        CTestBody& body;
    };

    class SelfPart : public CountedPart<VIUnknown>
    {
    public:
        using CountedPart::CountedPart;
    };
    class ProxyOwnerPart : public CountedPart<IPhyProxyOwner>
    {
    public:
        using CountedPart::CountedPart;
        D3DXMATRIX* GetAttachMatrix(D3DXMATRIX* out) override;
    };
    class EventSinkPart : public IBodyEventListener
    {
    public:
        explicit EventSinkPart(CTestBody& b) : body(b) {}
        void OnHubEvent(int id, int32_t a, int32_t b, uintptr_t c) override { body.OnHubEvent(id, a, b, c); }

    private:
        CTestBody& body;
    };
    class DataPart : public CountedPart<BodyData>
    {
    public:
        using CountedPart::CountedPart;
    };
    class GroupSinkPart : public EventListener
    {
    public:
        explicit GroupSinkPart(CTestBody& b) : body(b) {}
        ListenPos GetListenPos() override { return {}; }
        bool OnListenEvent(GameEventRec* e) override { return body.OnGroupEvent(e); }

    private:
        CTestBody& body;
    };
    class ListenerPart : public IPhysicsEventListener
    {
    public:
        explicit ListenerPart(CTestBody& b) : body(b) {}
        void IPhyEvt_OnHit(const HitReport* report) override;
        void IPhyEvt_OnCollision(int code, int contactBits) override { body.OnMovEvent(code, contactBits); }
        void IPhyEvt_OnEnd() override;

    private:
        CTestBody& body;
    };

    // Each slot of IPhysics4Game (body4game.cpp).
    class PhysicsPart : public CountedPart<IPhysics4Game>
    {
    public:
        using CountedPart::CountedPart;
        void IPhy_SetStep(const D3DXVECTOR3& step) override;
        void IPhy_SetAngStep(float d) override;
        void IPhy_SetPos(const D3DXVECTOR3& p) override;
        void IPhy_SetDir(float a) override;
        int IPhy_Reserved8() override { return 0; }
        void IPhy_SetVel(const D3DXVECTOR3& v) override;
        void IPhy_SetFallSpeed(float y) override;
        void IPhy_SetG(float g) override;
        float IPhy_GetG() override;
        void IPhy_SwitchGrCtrl(bool on) override;
        float IPhy_Reserved14() override { return 0.0f; }
        void IPhy_SetNearGndH(float h) override;
        void IPhy_SetRad(float r) override;
        float IPhy_GetRad() override;
        D3DXVECTOR3* IPhy_GetVel(D3DXVECTOR3* out) override;
        const D3DXVECTOR3* IPhy_GetFallVel() override;
        float IPhy_GetModelYaw() override;
        float IPhy_GetYawTotal() override;
        D3DXVECTOR3* IPhy_GetPos(D3DXVECTOR3* out) override;
        void IPhy_SwitchCollision(bool on) override { IPhy_SetCollisionFlag(on); }
        void IPhy_SetIMass(float m) override;
        void IPhy_SetCollisionFlag(bool on) override;
        int IPhy_GetGroupId() override;
        void IPhy_SetOffset(const D3DXVECTOR3& offset) override;
        void IPhy_SetGbPose(const D3DXMATRIX& m) override;
        D3DXMATRIX* IPhy_GetGbPose(D3DXMATRIX* out) override;
        void IPhy_SetCtrPose(const D3DXMATRIX& m) override;
        const D3DXMATRIX* IPhy_GetCtrPose() override;
        D3DXVECTOR3* IPhy_GetCtrPos(D3DXVECTOR3* out) override;
        void IPhy_Scale(const D3DXVECTOR3& s) override;
        void IPhy_UpdateCbvPose(uint32_t index, const D3DXMATRIX* m) override;
        void IPhy_RemoveCbv(uint32_t index) override;
        void IPhy_SetMovFlag(bool on) override;
    };

    void registerGroupSink();
    template <class T> T* findKept(script::VREFT<T>& slot, const char* name);

    // In the order the body's parts are laid out.
    SelfPart m_self;
    IBeRefObject m_refObject;
    ProxyOwnerPart m_proxyOwner;
    EventSinkPart m_eventSink;
    DataPart m_data;
    GroupSinkPart m_groupSink;
    PhysicsPart m_physics;
    ListenerPart m_listener;
    std::vector<MovControl*> m_boundControls;
    ScriptInterfaces m_interfaces;
};

// Wraps a yaw into [-pi, pi] by whole turns, then one more half-turn step.
float WrapYaw(float yawTotal);
