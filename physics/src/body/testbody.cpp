// The physics body (testbody.h): its life in the item tree, its interface
// query, its pose synchronisation and what it does with events.
#include "testbody.h"

#include <algorithm>
#include <cmath>

#include "ixprobe.h"
#include "lm3dconvert.h"
#include "movcontrol/bodyregistry.h"
#include "movcontrol/boneframe.h"
#include "movcontrol/movcontrol.h"
#include "phyworld/phyalloc.h"
#include "phyworld/worldlock.h"
#include "posemath.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "system.h"
#include "tbdata.h"

namespace
{
const char kConstruct[] = "CTestBody::CTestBody";

} // namespace

// A default-constructed D3DXMATRIX leaves its elements unset, so the identity has to be written
// here; the other members carry their own defaults.
BoxDef::BoxDef()
{
    D3DXMatrixIdentity(&local);
}

// Takes out the whole turns first, which leaves less than one full turn either way, so a single
// correction by 2 pi is enough. 10 gives one turn and r = 3.717, which becomes -2.566; -10 gives
// 2.566.
float WrapYaw(float yawTotal)
{
    const float pi = 3.1415927f;
    const int turns = static_cast<int>(yawTotal * 0.15915494f);
    float r = yawTotal - static_cast<float>(2 * turns) * pi;
    if (r > pi)
        r -= 6.2831855f;
    if (r < -pi)
        r += 6.2831855f;
    return r;
}

CTestBody::CTestBody()
    : m_self(*this), m_proxyOwner(*this), m_eventSink(*this), m_data(*this), m_groupSink(*this),
      m_physics(*this), m_listener(*this)
{
    moveState = PHY_NEW(kConstruct) MoveState();
    boneFrame = PHY_NEW(kConstruct) BoneFrame();
    events = PHY_NEW(kConstruct) BodyEventMgr();
    D3DXMatrixIdentity(&attachMatrix);
    // The record and the hub must exist by now: they are answered as plain pointers, and a null
    // answer is not exposed. IID_IHitBody is not in the list because that answer comes from a
    // child, not from the body.
    for (uint64_t id :
         {uint64_t(0), IID_IPhyProxyOwner, IID_PhyBodyItem, IID_PhyBodyItemAlt, IID_IBeRefObject,
          IID_MoveState, IID_BodyData, IID_BodyEventMgr, IID_IPhysics4Game, IID_IPhysicsEventListener})
    {
        void* part = nullptr;
        if (QueryInterface2(id, &part) && part)
            m_interfaces.expose(id, part);
    }
}

// OnDelete may already have released everything. ReleaseParts nulls each pointer it lets go of, so
// the record, the hub and the boxes are not released a second time here.
CTestBody::~CTestBody()
{
    ixprobe::getInstance()->trace("CTestBody::~CTestBody 0x%x============================\n",
                                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    ReleaseParts();
}

int CTestBody::QueryInterface2(uint64_t id, void** out)
{
    void* answer = nullptr;
    switch (id)
    {
    case 0:
    case IID_IPhyProxyOwner:
        // The cast to the interface has to come before the conversion to void*: the receiver casts
        // back to exactly that type, and a base may sit at another address than the part itself.
        answer = static_cast<IPhyProxyOwner*>(&m_proxyOwner);
        break;
    case IID_PhyBodyItem:
    case IID_PhyBodyItemAlt:
        answer = this;
        break;
    case IID_IBeRefObject:
        answer = &m_refObject;
        break;
    case IID_MoveState:
        answer = moveState;
        break;
    case IID_BodyData:
        answer = static_cast<BodyData*>(&m_data);
        break;
    case IID_BodyEventMgr:
        answer = events;
        break;
    case IID_IPhysics4Game:
        answer = static_cast<IPhysics4Game*>(&m_physics);
        break;
    // The child's own result and out value are returned unchanged.
    case IID_IHitBody:
        if (Item* hit = find("HitBody", 0))
            return hit->QueryInterface2(id, out);
        return 0;
    case IID_IPhysicsEventListener:
        answer = static_cast<IPhysicsEventListener*>(&m_listener);
        break;
    default:
        break;
    }
    if (out)
        *out = answer;
    return answer ? 1 : 0;
}

void CTestBody::update()
{
    ixprobe* probe = ixprobe::getInstance();
    probe->markBegin("Body\\testBody", 502, "CTestBody::update");
    Item::update();
    probe->markEnd("Body\\testBody", 504, "CTestBody::update");
}

// Wires the body from the inside out: its own hub, the group's hub, the arrow settings, the
// registry, then the parent's user data and companion items. Each outside partner is optional; a
// missing one leaves a zero handle or an empty reference.
void CTestBody::OnCreated()
{
    Item::OnCreated();
    Item* parent = getParent();
    volumeAnswer.parent = parent;
    if (!getName() || !*getName())
        setName("PhyBody");
    moveIndexOfParent(8);
    group = getGroup();

    // The body's own hub events: 8 stops it, 9 ends its parent.
    BodyEventRef self;
    // The reference takes two assignments: first the listener to call, then the object that tells
    // whether the body still exists.
    self = static_cast<IBodyEventListener*>(&m_eventSink);
    self = &m_refObject;
    if (events)
    {
        events->Register(8, self);
        events->Register(9, self);
    }

    if (group)
    {
        static const int getEvtMgr = System::hascord("getevtmgr", -1);
        const script::CFUNRESULT answer = group->funtosub(1, getEvtMgr, script::Argument(), nullptr);
        // Cleared before the answer is examined, so a failed call cannot leave an earlier hub's
        // handle behind.
        groupEventsHandle = 0;
        if (answer.hasValue())
        {
            const int64_t handle = answer.value()->to_long();
            // The number is kept only if the table knows it as an event hub; anything else the
            // group returns is dropped.
            if (qfx::NativeObjectTable::instance().find(handle, IID_IEventMgr))
                groupEventsHandle = handle;
        }
        registerGroupSink();
    }

    // isProjectile and arrowId must be set before creation for this to take effect. A missing row
    // leaves facing mode and gravity alone, yet hasEntity is cleared all the same.
    if (m_data.isProjectile && moveState)
    {
        LoadFromArrowTB(m_data.arrowId);
        moveState->hasEntity = 0;
    }

    TheBodyRegistry().Add(this);

    // A handle that is already set wins; the parent's "user" child is asked only without one.
    if (!userDataHandle && parent)
        if (Item* user = parent->find("user", 0))
        {
            const script::CFUNRESULT answer = user->fun("GetUserInterface", script::Argument());
            if (answer.hasValue())
            {
                const int64_t handle = answer.value()->to_long();
                if (qfx::NativeObjectTable::instance().find(handle, kUserInterfaceHandleType))
                    userDataHandle = handle;
            }
        }
    if (parent)
    {
        auto companion = [&](script::VREFT<Item>& slot, const char* name)
        {
            // A companion that is still alive is kept. An empty slot or a destroyed item is
            // searched for again and may stay empty, so users of the slots test them each time.
            if (!slot || slot->isDestroyed())
                slot = parent->find(name, 0);
        };
        companion(liftManager, "LiftManager");
        companion(objEvtMgr, "ObjEvtMgr");
        companion(hitRule, "CIFRULE");
    }
    createdFlags |= 1;
}

void CTestBody::registerGroupSink()
{
    IEventMgr* hub = GroupEvents();
    if (!hub)
        return;
    // Held through the body, so the hub skips a body that is gone.
    IObjPtrT<EventListener> sink;
    sink = static_cast<EventListener*>(&m_groupSink);
    sink = &m_refObject;
    hub->AddListener(sink, GEVT_ADDPLAYERRGN);
}

// Resolved afresh on each call, so a hub that has gone yields null. Use the pointer at once and do
// not store it.
IEventMgr* CTestBody::GroupEvents() const
{
    return static_cast<IEventMgr*>(qfx::NativeObjectTable::instance().find(groupEventsHandle, IID_IEventMgr));
}

void* CTestBody::UserData() const
{
    return qfx::NativeObjectTable::instance().find(userDataHandle, kUserInterfaceHandleType);
}

// Releasing here instead of waiting for the destructor matters because holds such as the one in
// SyncPose can keep the object alive after its deletion. From then on moveState and events are
// null, which is why the methods test them.
bool CTestBody::OnDelete()
{
    ReleaseParts();
    return true;
}

// The list holds plain pointers and owns nothing. A second entry for the same controller would
// make ReleaseParts call Unbind on it twice.
void CTestBody::BindControl(MovControl* control)
{
    if (std::find(m_boundControls.begin(), m_boundControls.end(), control) == m_boundControls.end())
        m_boundControls.push_back(control);
}

void CTestBody::UnbindControl(MovControl* control)
{
    m_boundControls.erase(std::remove(m_boundControls.begin(), m_boundControls.end(), control),
                          m_boundControls.end());
}

void CTestBody::ReleaseParts()
{
    // The controllers first: one collected for this frame must find nothing
    // to write into.
    const std::vector<MovControl*> bound = m_boundControls;
    // Emptied before the loop, which walks the copy: a controller that calls UnbindControl from
    // its Unbind then changes this empty list and not the one being walked.
    m_boundControls.clear();
    for (MovControl* control : bound)
        control->Unbind();
    movControl = nullptr;
    hitBody = nullptr;
    modelPose = nullptr;
    bonePose = nullptr;
    // Scene queries on a worker see the body either whole or gone.
    WorldLock::Exclusive lock;
    TheBodyRegistry().Remove(this);
    // No handle names a part that is gone.
    m_interfaces.clear();
    // Nothing reaches a deleted body through a weak link any more.
    m_refObject.DelSelf();
    delete boneFrame;
    boneFrame = nullptr;
    // The loop goes over the addresses of the three pointers, so that the slots themselves become
    // null and not just copies of them.
    for (PhyProxy** box : {&m_data.physBox, &m_data.followBox, &m_data.triggerBox})
    {
        if (*box)
            (*box)->Release();
        *box = nullptr;
    }
    // Counted: a delivery or a movement step under way keeps its own hold.
    if (events)
        events->Release();
    events = nullptr;
    if (moveState)
        moveState->Release();
    moveState = nullptr;
    group = nullptr;
    liftManager = nullptr;
    objEvtMgr = nullptr;
    hitRule = nullptr;
}

// The offset is transformed as a point, so rotation, scale and translation all apply. With
// modelOffset (0, -1, 0) and an unrotated pose at (10, 5, 2) the result is (10, 4, 2). Without a
// record it is the origin.
D3DXVECTOR3 CTestBody::RefPoint() const
{
    D3DXVECTOR3 p(0, 0, 0);
    if (moveState)
        D3DXVec3TransformCoord(&p, &modelOffset, &moveState->pose);
    return p;
}

// The caller takes before with RefPoint ahead of its change. If before is (10, 4, 2) and a doubled
// scale moved the point to (10, 3, 2), the difference (0, 1, 0) brings it back to y = 4.
void CTestBody::KeepRefPoint(const D3DXVECTOR3& before)
{
    if (!moveState)
        return;
    MoveTranslation(moveState->pose, before - RefPoint());
}

bool CTestBody::FrameAtRefPoint(D3DXMATRIX& out) const
{
    if (!moveState)
        return false;
    out = moveState->pose;
    SetTranslation(out, RefPoint());
    return true;
}

// The old pose is dropped first, so a null pose or owner unbinds the model. Both are needed: the
// pose is what gets called, the owner is what ends the link when it goes.
void CTestBody::SetModelPose(IObjPoseMgr* pose, IBeRefObject* owner)
{
    modelPose = nullptr;
    if (pose && owner)
    {
        modelPose = pose;
        modelPose = owner;
    }
}

void CTestBody::SetBonePose(IObjPoseMgr* pose, IBeRefObject* owner)
{
    bonePose = nullptr;
    if (pose && owner)
    {
        bonePose = pose;
        bonePose = owner;
    }
}

// Publishes first, then places the model, then the boxes. The receivers of the event can change or
// release the body, so the later steps run only if the movement record is still the same one.
void CTestBody::SyncPose()
{
    if (!moveState)
        return;
    // Held: a receiver of event 14 may delete the body.
    script::VREFT<CTestBody> hold(this);
    MoveState* state = moveState;
    // A hold of its own on the record: ReleaseParts may drop the body's reference during the
    // event, and the comparison and the pose below still need the object. Every way out from here
    // must release it.
    state->AddRef();
    D3DXVECTOR3 p = RefPoint();
    // Compared with the last published point, not the last seen one, so slow drift adds up: after
    // steps of 0.00006 on one axis the first stays silent and the second, at 0.00012, fires.
    if (std::fabs(p.x - lastRefPoint.x) > 0.0001f || std::fabs(p.y - lastRefPoint.y) > 0.0001f ||
        std::fabs(p.z - lastRefPoint.z) > 0.0001f)
    {
        // Stored before the event goes out, so a receiver that calls SyncPose again does not
        // publish the same point a second time.
        lastRefPoint = p;
        // The event carries the address of a local variable, which receivers may use only during
        // the call.
        if (BodyEventMgr* hub = events)
            hub->Fire(14, 0, 0, reinterpret_cast<uintptr_t>(&p));
    }
    if (moveState != state)
    {
        state->Release();
        return;
    }
    if (IObjPoseMgr* model = modelPose.Get())
    {
        const D3DXMATRIX& m = state->pose;
        const bool attached = state->attachParent != nullptr;
        // An attached body, or a self-moving one in facing mode 2, takes its model's angles from
        // the pose. In mode 0 the yaw drives the model and the pose is rebuilt from it. In the
        // remaining cases the model is left alone.
        if (attached || (selfMove && state->facingMode == 2))
        {
            model->SetPos(RefPoint());
            // Reads the angles from the first row of the pose. pi/2 - acos(m._12) is the arcsine
            // of m._12: 0 gives no tilt, 0.5 gives 1.5708 - 1.0472 = 0.5236, or 30 degrees.
            model->SetYPR(D3DXVECTOR3(0, -std::atan2(m._13, m._11), 1.5707964f - std::acos(m._12)));
        }
        else if (selfMove && state->facingMode == 0)
        {
            model->SetPos(p);
            if (state->yaw != lastYaw)
            {
                model->SetYPR(D3DXVECTOR3(0, state->yaw, 0));
                D3DXMATRIX world;
                model->GetWorldMatrix(&world);
                // The model's origin stands at the reference point, so the centre lies at the
                // negated offset in the model's frame. With offset (0, -1, 0) and an unrotated
                // model at (10, 4, 2) the centre comes out at (10, 5, 2). The model must be placed
                // and turned before its matrix is read.
                const D3DXVECTOR3 back(-modelOffset.x, -modelOffset.y, -modelOffset.z);
                D3DXVECTOR3 centre;
                D3DXVec3TransformCoord(&centre, &back, &world);
                state->pose = world;
                SetTranslation(state->pose, centre);
            }
        }
    }
    if (poseUpdateFlags & 2)
    {
        D3DXMATRIX frame;
        D3DXMatrixIdentity(&frame);
        PhyProxy* follow = m_data.followBox;
        if (follow && follow->actor)
        {
            frame = state->pose;
            // Lowers the follow box by the radius: a centre at height 5 with radius 0.5 puts the
            // box at 4.5.
            frame._42 -= state->worldRadius;
            follow->actor->setPose(frame);
        }
        PhyProxy* trigger = m_data.triggerBox;
        if (trigger && trigger->actor)
        {
            if (triggerDef.bone.empty())
                m_proxyOwner.GetAttachMatrix(&frame);
            else
                m_proxyOwner.GetBoneFrame(triggerDef.bone.c_str(), &frame, 1);
            D3DXMATRIX placed;
            // With row vectors the left matrix acts first: the box's own placement, then the frame
            // it hangs on.
            D3DXMatrixMultiply(&placed, &triggerDef.local, &frame);
            trigger->actor->setPose(placed);
        }
    }
    lastYaw = state->yaw;
    state->Release();
}

void CTestBody::AfterMove()
{
    script::VREFT<CTestBody> hold(this);
    SyncPose();
    Item* parent = getParent();
    // Tested after SyncPose, whose receivers may have deleted the body or taken away its parent.
    if (!parent || !moveState)
        return;
    D3DXVECTOR3 ref = RefPoint();
    static const int onCollisionEnd = System::hascord("OnCollisionEnd", -1);
    script::ARGS args;
    args.add(_ToScriptObject(ref).get());
    parent->fun(onCollisionEnd, args);
}

// The descendant of that name viewed as that class, kept in slot until it
// is deleted; null when there is none.
template <class T> T* CTestBody::findKept(script::VREFT<T>& slot, const char* name)
{
    if (slot && slot->isDestroyed())
        slot = nullptr;
    if (!slot)
        if (Item* item = find(name, 1))
        {
            VREF as = item->QueryInterface(name);
            // An item of that name but of another class leaves the slot empty, so the next call
            // searches again.
            slot = dynamic_cast<T*>(as.get());
        }
    return slot.get();
}

MovControl* CTestBody::GetMovControl()
{
    return findKept(movControl, "MovControl");
}

Item* CTestBody::GetHitBody()
{
    return findKept(hitBody, "HitBody");
}

void CTestBody::OnMovEvent(int code, int contactBits)
{
    script::VREFT<CTestBody> hold(this);
    static const int onMovEvent = System::hascord("OnMovEvent", -1);
    static const int objEvent = System::hascord("ObjEvent", -1);
    // Each companion is copied into a local reference before the call, so it outlives the call
    // even if the receiver makes the body drop its slots.
    if (script::VREFT<Item> lift = liftManager; lift && !lift->isDestroyed())
        lift->fun(onMovEvent, script::ARGS(static_cast<long>(code)));
    if (script::VREFT<Item> obj = objEvtMgr; obj && !obj->isDestroyed())
        obj->fun(objEvent, script::ARGS(2L, static_cast<long>(contactBits)));
    if (BodyEventMgr* hub = events)
        hub->Fire(5, code, contactBits, 0);
}

void CTestBody::OnHubEvent(int id, int32_t, int32_t, uintptr_t)
{
    if (id == 8)
    {
        if (moveState)
        {
            // Control and fall velocity and the vertical gravity are zeroed; extraVelocity and
            // pendingOffset stay as they are.
            moveState->controlVelocity = D3DXVECTOR3(0, 0, 0);
            moveState->fallVelocity = D3DXVECTOR3(0, 0, 0);
            moveState->gravity.y = 0;
        }
    }
    else if (id == 9)
    {
        if (Item* parent = getParent())
        {
            // Deleting the parent can take this body with it, so the parent is held until del has
            // returned.
            script::VREFT<Item> keep(parent);
            parent->del();
        }
    }
}

bool CTestBody::OnGroupEvent(const GameEventRec* e)
{
    if (!e || e->kind != GEVT_ADDPLAYERRGN || !e->pointer || !moveState || m_data.isProjectile)
        return true;
    volumeAnswer.refPoint = RefPoint();
    volumeAnswer.radius = m_physics.IPhy_GetRad();
    // Only a body with some extent answers: a sphere by its radius, a box by either of its two
    // sides. A radius of 0.5 answers, a radius of 0 stays silent.
    const bool answer = volumeAnswer.kind == 0
                            ? volumeAnswer.radius > 0.0001f
                            : (volumeAnswer.sizeX > 0.0001f || volumeAnswer.sizeZ > 0.001f);
    if (answer)
        static_cast<IVolumeQuery*>(e->pointer)->OnVolume(&volumeAnswer);
    return true;
}

bool CTestBody::LoadFromArrowTB(int arrowId)
{
    if (!moveState)
        return false;
    const int32_t key = arrowId;
    TBDATA::CDBRow row("k_g_clinet.mdb", "ArrowDefine", 0, &key, 0);
    if (!row.IsReady())
        return false;
    moveState->facingMode = row.GetInt(4);
    // Replaces the whole vector, so any sideways gravity set before is gone.
    moveState->gravity = D3DXVECTOR3(0, row.GetFloat(17), 0);
    ixprobe::getInstance()->traceLevel(70,
                                       "物理部分 PhyBody 从ArrowDefine表中得到箭数据: dirtype:%d, G:%f \n",
                                       moveState->facingMode, static_cast<double>(moveState->gravity.y));
    return true;
}

// Completes the hit record, then tells the hub, the object event manager and finally either the
// lift manager or the hit rule, depending on flag, mode and hitKind.
void CTestBody::OnPhyHit(PhyHitInfo* info, bool flag)
{
    if (!info || !info->source || !info->other)
        return;
    script::VREFT<CTestBody> hold(this);
    CTestBody* a = info->source;
    CTestBody* b = info->other;
    BodyData& da = a->Data();
    int32_t idA = da.bodyId;
    const int32_t idB = b->Data().bodyId;
    const bool projectile = da.isProjectile || info->mode == 2;
    info->fromProjectile = projectile ? 1 : 0;
    // In mode 2 the hit counts for the owner, not for the projectile itself: with bodyId 40 and
    // ownerId 7 the source is 7, in other modes 40.
    if (info->mode == 2)
        idA = da.ownerId;
    if (projectile)
    {
        info->arrowOwner = da.arrowOwner;
        info->hitList = da.hitList;
    }
    else
        info->hitList.clear();
    // Receivers get the record by handle, for this call only.
    qfx::NativeCallHandle handle(kPhyHitInfoHandleType, info);
    const long h = static_cast<long>(handle.handle());
    if (BodyEventMgr* hub = events)
        hub->Fire(flag ? 1 : 2, idA, idB, static_cast<uintptr_t>(h));
    static const int objEvent = System::hascord("ObjEvent", -1);
    static const int onPhyHit = System::hascord("OnPhyHit", -1);
    if (!flag && info->hitKind != 1)
    {
        if (script::VREFT<Item> obj = objEvtMgr; obj && !obj->isDestroyed())
            obj->fun(objEvent, script::ARGS(2L, 8L));
        ixprobe::getInstance()->traceLevel(71, "物理部分 打中人，通知一下，如果是桶就爆炸删除了\n");
    }
    // The hub received the ids as arguments. The script receivers below get only the record's
    // handle, so the ids must be in the record before they are called.
    info->sourceId = idA;
    info->otherId = idB;
    if (!flag && info->mode == 2)
    {
        // For a mode 2 hit with flag clear only hitKind 0 goes on to the lift manager. The hit
        // rule below needs flag set, so it is not called on this path.
        if (info->hitKind != 0)
            return;
        if (script::VREFT<Item> lift = liftManager; lift && !lift->isDestroyed())
            lift->fun(onPhyHit, script::ARGS(h));
    }
    if (info->hitKind == 0 && flag)
        if (script::VREFT<Item> rule = hitRule; rule && !rule->isDestroyed())
            rule->fun(onPhyHit, script::ARGS(h));
}

void CTestBody::OnTrigger(int a, int b, IPhyProxyOwner* other)
{
    script::VREFT<CTestBody> hold(this);
    CTestBody* o = nullptr;
    if (other)
        for (CTestBody* candidate : TheBodyRegistry().Bodies())
            if (candidate->ProxyOwner() == other)
            {
                o = candidate;
                break;
            }
    TriggerNote note;
    // A null owner, or one that matches no registered body, leaves o null: the tag is then -1,
    // otherParent is null and notSelf is 1.
    note.otherTag = o ? o->Data().triggerTag : -1;
    Item* parent = getParent();
    if (!parent)
        return;
    note.notSelf = o != this ? 1 : 0;
    note.a = a;
    note.b = b;
    note.otherParent = o ? o->getParent() : nullptr;
    // The parent's handler may delete the parent, so it is held until the call and the check of
    // its answer are done.
    script::VREFT<Item> keep(parent);
    qfx::NativeCallHandle handle(kTriggerNoteHandleType, &note);
    static const int onTrigger = System::hascord("OnTrigger", -1);
    const script::CFUNRESULT r = parent->fun(onTrigger, script::ARGS(static_cast<long>(handle.handle())));
    if (!r.hasValue() || r.isError())
        ixprobe::getInstance()->traceLevel(
            71, "物理 CTestBody::OnTrigger 给parent发送 OnTrigger 函数，返回不对 nr=%d",
            r.hasValue() ? 1 : 0);
}

D3DXMATRIX* CTestBody::ProxyOwnerPart::GetAttachMatrix(D3DXMATRIX* out)
{
    if (out)
        *out = body.attachMatrix;
    return out;
}

void CTestBody::ListenerPart::IPhyEvt_OnHit(const HitReport*)
{
    // The script routine may delete the body, so it is held until the routine returns.
    script::VREFT<CTestBody> hold(&body);
    body.scriptprc("OnHit");
}

void CTestBody::ListenerPart::IPhyEvt_OnEnd()
{
    if (BodyEventMgr* hub = body.events)
        hub->Fire(15, 0, 0, 0);
}
