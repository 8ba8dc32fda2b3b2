// ObjectPose (objectpose.h): the model binding, the five bone and animation
// operations, the reports to the sink and the per-update push into the
// model.
#include "body/objectpose.h"

#include <cmath>

#include "fsminterface.h"
#include "ixprobe.h"
#include "lm3danictrl.h"
#include "lm3dmovable.h"
#include "lm3dskinmodel.h"
#include "userdtmgrinterface.h"

ObjectPose::ObjectPose() = default;

ObjectPose::~ObjectPose() = default;

int ObjectPose::QueryInterface2(uint64_t id, void** out)
{
    void* answer = nullptr;
    // The casts matter because the two parts sit at different addresses inside the object, and the
    // caller gets back only a void pointer. An unknown id returns 0 and leaves out unwritten; a
    // null out still answers 1, so a caller can just ask whether the part exists.
    if (id == IID_IObjPoseMgr)
        answer = static_cast<IObjPoseMgr*>(this);
    else if (id == IID_IBeRefObject)
        answer = static_cast<IBeRefObject*>(this);
    else
        return 0;
    if (out)
        *out = answer;
    return 1;
}

bool ObjectPose::OnDelete()
{
    m_sinkItem = nullptr;
    m_fsmItem = nullptr;
    poseSink = nullptr;
    fsm = nullptr;
    return Item::OnDelete();
}

void ObjectPose::update()
{
    ixprobe* probe = ixprobe::getInstance();
    probe->markBegin("Body\\ObjPose", 120, "ObjectPose::update");
    Item::update();
    probe->markEnd("Body\\ObjPose", 122, "ObjectPose::update");
}

void ObjectPose::OnUpdate(unsigned long context)
{
    // The push comes first, since building the world matrix can fill position and angles from the
    // bound model, and the two reports then read those caches. Reporting here also catches changes
    // made through setters that do not report, such as SetQuat.
    ApplyToModelAgain(static_cast<uint32_t>(context));
    ReportPosition();
    ReportAngles();
}

void ObjectPose::SetYPR(const D3DXVECTOR3& angles)
{
    ObjPoseBase::SetYPR(angles);
    ReportAngles();
}

void ObjectPose::SetPos(const D3DXVECTOR3& p)
{
    ObjPoseBase::SetPos(p);
    ReportPosition();
}

void ObjectPose::ReportPosition()
{
    DropDeleted();
    if (!poseSink)
        return;
    if (!posValid)
    {
        // p is thrown away: the call is made for its side effect of filling posCache, which the
        // comparison below reads.
        D3DXVECTOR3 p;
        GetPos(&p);
    }
    // The comparison is with the last accepted report, so slow drift adds up: at 0.0004 per update
    // nothing is sent for two updates, and the third, at 0.0012, goes out. reportedPos starts at
    // FLT_MAX, so the first position counts as a change.
    if (std::fabs(posCache.x - reportedPos.x) > 0.001f || std::fabs(posCache.y - reportedPos.y) > 0.001f ||
        std::fabs(posCache.z - reportedPos.z) > 0.001f)
    {
        if (poseSink->SetRolePos(posCache.x, posCache.y, posCache.z))
            reportedPos = posCache;
    }
}

void ObjectPose::ReportAngles()
{
    DropDeleted();
    if (!poseSink)
        return;
    if (!yprValid)
    {
        D3DXVECTOR3 a;
        GetYPR(&a);
    }
    if (yprCache.x != reportedYpr.x || yprCache.y != reportedYpr.y || yprCache.z != reportedYpr.z)
    {
        if (poseSink->SetRoleRote(yprCache.x, yprCache.y, yprCache.z))
            reportedYpr = yprCache;
    }
}

void ObjectPose::DropDeleted()
{
    // The reference held here does not stop the item from being destroyed, so its state is asked
    // before the interface pointer is used. The two are cleared together, because the pointer
    // leads into that item.
    if (m_sinkItem && m_sinkItem->isDestroyed())
    {
        m_sinkItem = nullptr;
        poseSink = nullptr;
    }
    if (m_fsmItem && m_fsmItem->isDestroyed())
    {
        m_fsmItem = nullptr;
        fsm = nullptr;
    }
}

FsmInterface* ObjectPose::FindStateMachine()
{
    DropDeleted();
    if (fsm)
        return fsm;
    Item* parent = getParent();
    Item* machine = parent ? parent->find("FSM", 1) : nullptr;
    void* itf = nullptr;
    if (machine && machine->QueryInterface2(FsmInterface::kId, &itf) && itf)
    {
        // Only a hit is kept. While the parent, the child or its interface is absent, fsm stays
        // null and the next call searches again, so a machine added later is found.
        m_fsmItem = machine;
        fsm = static_cast<FsmInterface*>(itf);
    }
    return fsm;
}

bool ObjectPose::GetBoneMatrixAt(int bone, int timeOffset, D3DXMATRIX* out)
{
    if (timeOffset > 0 || !skinModel || !out)
        return false;
    const K3Matrix4* m = nullptr;
    if (timeOffset == 0)
        m = skinModel->get_CurBoneMatrixRel(bone);
    else if (bone < 0)
        m = &K3Matrix4::IDENTITY;
    else
    {
        const float s = GetTimeScale();
        LM3D_AniCtrl* ctrl = skinModel->get_AniCtrl();
        const int position = ctrl ? ctrl->get_Position() : 0;
        // A speed of zero (or one that is not a number) would make the
        // offset unbounded: such a machine is taken as running at 1.
        const float scale = (std::isfinite(s) && s != 0.0f) ? s : 1.0f;
        // The offset is divided by the speed: at position 500, an offset of -100 gives frame 450
        // at speed 2 and frame 300 at speed 0.5. The lower bound keeps a huge negative quotient
        // inside the range of int before the cast, and a frame before the start becomes 0.
        const double shifted = double(timeOffset) / double(scale);
        int frame = position + static_cast<int>(std::trunc(std::fmax(shifted, -2147483647.0)));
        if (frame < 0)
            frame = 0;
        m = skinModel->get_BoneMatrix(bone, int64_t(frame));
    }
    if (!m)
        return false;
    *out = *m;
    return true;
}

void ObjectPose::GetActionMatrices(uint32_t time, std::vector<K3Matrix4>& out)
{
    if (skinModel)
        skinModel->get_ActAtTm(int64_t(time), out);
}

void ObjectPose::GetActionMatricesFrom(uint32_t time, std::vector<K3Matrix4>& out, const K3Matrix4& base)
{
    if (skinModel)
    {
        // base may refer to an element of out, which the call fills, so its value is copied first.
        const K3Matrix4 copy = base;
        skinModel->get_ActAtTm(int64_t(time), out, copy);
    }
}

int ObjectPose::GetAnimPosition()
{
    LM3D_AniCtrl* ctrl = skinModel ? skinModel->get_AniCtrl() : nullptr;
    return ctrl ? ctrl->get_Position() : 0;
}

float ObjectPose::GetTimeScale()
{
    FsmInterface* machine = FindStateMachine();
    return machine ? machine->GetActBlend() : 1.0f;
}

void ObjectPose::SetModel(Item* modelItem, const char* kind)
{
    VREF as = modelItem ? modelItem->QueryInterface("LM3D_Movable") : VREF();
    auto* m = dynamic_cast<LM3D_Movable*>(as.get());
    // An item that is not movable, or no item, leaves the earlier binding in place.
    if (!m)
        return;
    movable = m;
    if (kind && std::string(kind) == "s")
    {
        // A movable of another type gives null here; it still receives the pose, but the bone
        // operations answer as if no skinned model were bound.
        skinModel = dynamic_cast<LM3D_SkinModel*>(m);
        model = nullptr;
    }
    else
    {
        model = m;
        skinModel = nullptr;
    }
}

void ObjectPose::AttachTo(Item* poseItem, const char* bone)
{
    VREF as = poseItem ? poseItem->QueryInterface("ObjectPose") : VREF();
    auto* t = dynamic_cast<ObjectPose*>(as.get());
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    Attach(t ? static_cast<IObjPoseMgr*>(t) : nullptr, t ? static_cast<IBeRefObject*>(t) : nullptr, bone,
           identity);
}

void ObjectPose::SetName(const char* name)
{
    setName(name ? name : "");
    const char* n = getName();
    if (!n || !*n)
        return;
    moveIndexOfParent(2);
    if (Item* parent = getParent())
        parent->setVar(n, this);
}

void ObjectPose::SetSink(Item* sinkItem)
{
    void* itf = nullptr;
    if (sinkItem && sinkItem->QueryInterface2(userdtmgrinterface::kId, &itf) && itf)
    {
        m_sinkItem = sinkItem;
        poseSink = static_cast<userdtmgrinterface*>(itf);
    }
    else
    {
        m_sinkItem = nullptr;
        poseSink = nullptr;
    }
}
