// HitBody (hitbody.h): loading boxes from a table file, an ArrowDefine row
// or native code, enabling and arming them, and posing them on the model's
// bones at a sample time.
#include "body/hitbody.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "excel.h"
#include "ixprobe.h"
#include "phyworld/phyhitworld.h"
#include "primitives.h"
#include "sbox.h"
#include "scriptquery.h"
#include "system.h"
#include "tbdata.h"

HitBoneRef::HitBoneRef()
{
    D3DXMatrixIdentity(&cachedMatrix);
}

namespace
{
// A name longer than the field is cut. The last byte stays zero from the memset, which strncpy
// alone would not ensure; null gives an empty name.
void SetName(HitBox& b, const char* name)
{
    std::memset(b.name, 0, sizeof b.name);
    if (name)
        std::strncpy(b.name, name, sizeof b.name - 1);
}

void Widen(D3DXVECTOR3& lo, D3DXVECTOR3& hi, const D3DXVECTOR3& bmin, const D3DXVECTOR3& bmax)
{
    lo.x = std::min(lo.x, bmin.x);
    lo.y = std::min(lo.y, bmin.y);
    lo.z = std::min(lo.z, bmin.z);
    hi.x = std::max(hi.x, bmax.x);
    hi.y = std::max(hi.y, bmax.y);
    hi.z = std::max(hi.z, bmax.z);
}

// Needs b.world to be up to date, as it derives the world-aligned bounds from it. Shapes other
// than 0 and 1 keep the bounds they had.
void BoxBounds(HitBox& b)
{
    const D3DXVECTOR3 c = b.Center();
    if (b.shape == 0)
    {
        // The world matrix has its origin at the middle of the box's base, while SBox is given the
        // centre, so only the translation is replaced. With an identity world and size (2, 4, 2)
        // the centre is (0, 2, 0) and y runs from 0 to 4.
        D3DXMATRIX m = b.world;
        m._41 = c.x;
        m._42 = c.y;
        m._43 = c.z;
        SBox box(m, b.size * 0.5f);
        OBB_Bounds(box.getTransform(), box.halfSize, b.boundsMin, b.boundsMax);
    }
    else if (b.shape == 1)
    {
        // A capsule: the segment runs from the origin along the y axis for size.y, and size.x is
        // the radius, scaled by the length of the x axis. With an identity world, radius 0.5 and
        // length 2, y runs from -0.5 to 2.5.
        const D3DXVECTOR3 p0(b.world._41, b.world._42, b.world._43);
        const D3DXVECTOR3 p1 = p0 + D3DXVECTOR3(b.world._21, b.world._22, b.world._23) * b.size.y;
        const D3DXVECTOR3 axisX(b.world._11, b.world._12, b.world._13);
        const float r = D3DXVec3Length(&axisX) * b.size.x;
        b.boundsMin =
            D3DXVECTOR3(std::min(p0.x, p1.x) - r, std::min(p0.y, p1.y) - r, std::min(p0.z, p1.z) - r);
        b.boundsMax =
            D3DXVECTOR3(std::max(p0.x, p1.x) + r, std::max(p0.y, p1.y) + r, std::max(p0.z, p1.z) + r);
    }
}
} // namespace

// The bounds start inside out, so the first box given to Widen sets all six values; until then
// they describe an empty volume.
HitBody::HitBody() : boundsMin(FLT_MAX, FLT_MAX, FLT_MAX), boundsMax(-FLT_MAX, -FLT_MAX, -FLT_MAX) {}

// After OnDelete the world link is already null and nothing happens here; this covers a body
// destroyed while still in a world.
HitBody::~HitBody()
{
    if (CPhyHitWorld* w = world.Get())
        w->RemoveBody(this);
}

int HitBody::QueryInterface2(uint64_t id, void** out)
{
    if (id != IID_IHitBody)
        return 0;
    // The cast matters: with several base classes the IHitBody part has its own address, and a
    // void pointer cannot be adjusted later. No reference is added.
    if (out)
        *out = static_cast<IHitBody*>(this);
    return 1;
}

void HitBody::OnCreated()
{
    Item::OnCreated();
    if (Item* parent = getParent())
    {
        void* owner = nullptr;
        parent->QueryInterface2(IID_IBeRefObject, &owner);
        if (void* s = ScriptQueryInterface(parent, IID_BodyData))
        {
            // A weak link is set in two steps: the typed pointer that is called, then the parent's
            // referable part, through which its deletion is noticed.
            parentHitSettings = static_cast<BodyData*>(s);
            parentHitSettings = static_cast<IBeRefObject*>(owner);
        }
        if (void* e = ScriptQueryInterface(parent, IID_BodyEventMgr))
        {
            parentEvents = static_cast<BodyEventMgr*>(e);
            parentEvents = static_cast<IBeRefObject*>(owner);
        }
    }
    // A projectile needs no table file: its single box is loaded here from the arrow id in the
    // parent's settings.
    if (BodyData* s = parentHitSettings.Get(); s && s->isProjectile)
        LoadFromArrowTB(s->arrowId);
    if (BodyEventMgr* hub = parentEvents.Get())
    {
        BodyEventRef self(static_cast<IBodyEventListener*>(this));
        self = static_cast<IBeRefObject*>(this);
        // Code 10 is the one OnHubEvent reacts to, so other codes would need both a registration
        // here and a branch there.
        hub->Register(10, self);
    }
    flags |= 1;
}

bool HitBody::OnDelete()
{
    if (CPhyHitWorld* w = world.Get())
        w->RemoveBody(this);
    world = nullptr;
    // The listener items are often the body's own parent: holding them on
    // would keep the whole character alive.
    listeners.clear();
    return Item::OnDelete();
}

void HitBody::OnHubEvent(int code, int32_t a, int32_t, uintptr_t)
{
    if (code == 10)
        EnableBody(a > 0, 0);
}

// Never answers null: an unknown id gives the shared spare box, so callers can write without a
// check but do not learn that the id was wrong. The reference points into the vector and must not
// be kept across adding or removing boxes.
HitBox& HitBody::Box(int32_t id)
{
    for (HitBox& b : boxes)
        if (b.id == id)
            return b;
    return spareBox;
}

// Both lists go together because a box stores its bone as an index into bones.
void HitBody::ClearBoxes()
{
    boxes.clear();
    bones.clear();
}

bool HitBody::LoadHitBoxTable(const char* file)
{
    fileName = file ? file : "";
    script::VREFT<Excel> table(new Excel());
    table->setSrc(fileName.c_str());
    const int n = table->getYcount();
    // The old boxes are still untouched here, so a failed load keeps them; only fileName has
    // changed.
    if (n < 0)
        return false;
    ClearBoxes();
    for (int r = 0; r < n; ++r)
    {
        if (table->GetInt(r, 1) != 0)
            continue;
        HitBox b;
        // The id is the row number, counting skipped rows too: if row 1 is skipped, the boxes of
        // rows 0 and 2 have the ids 0 and 2.
        b.id = r;
        SetName(b, table->GetString(r, 0));
        b.shape = table->GetInt(r, 2);
        b.groupId = table->GetInt(r, 3);
        b.hurtType = table->GetInt(r, 4);
        // Boxes that can be hit start enabled; the others wait for one of the enable calls or
        // ArmBox.
        b.enabled = b.hurtType == 0;
        float* size = &b.size.x;
        for (int i = 0; i < 3; ++i)
            size[i] = table->HasValue(r, 5, i) ? table->GetFloat(r, 5, i) : 0.0f;
        const char* bone = table->GetString(r, 6);
        if (bone && *bone)
        {
            // Boxes on the same bone share one reference, so its matrix is worked out once per
            // sample time.
            auto it = std::find_if(bones.begin(), bones.end(),
                                   [&](const HitBoneRef& ref) { return ref.name == bone; });
            if (it == bones.end())
            {
                HitBoneRef ref;
                ref.name = bone;
                bones.push_back(ref);
                // push_back may move the vector's storage, which makes the earlier iterator
                // invalid, so it is taken again from the end.
                it = bones.end() - 1;
            }
            b.boneIndex = static_cast<int32_t>(it - bones.begin());
        }
        // A row without an offset keeps the box on its bone.
        if (table->ValueCount(r, 7) > 0)
            for (int j = 0; j < 16; ++j)
                (&b.offset._11)[j] = table->GetFloat(r, 7, j);
        b.owner = this;
        // The outline is built from shape and size, so it comes after both are set and before the
        // box is copied into the list.
        b.BuildOutline();
        boxes.push_back(b);
    }
    return true;
}

bool HitBody::LoadFromArrowTB(int32_t rowId)
{
    const int32_t key = rowId;
    TBDATA::CDBRow row("k_g_clinet.mdb", "ArrowDefine", 0, &key, 0);
    // Checked before ClearBoxes, so a missing row or a negative box id leaves the present boxes as
    // they are.
    if (!row.IsReady() || row.GetInt(6) < 0)
        return false;
    ClearBoxes();
    HitBoneRef ref;
    bones.push_back(ref);
    HitBox b;
    SetName(b, "ArrowHitBox");
    b.boneIndex = 0;
    b.owner = this;
    b.shape = row.GetInt(5);
    b.id = row.GetInt(6);
    b.hurtType = 1;
    b.size = D3DXVECTOR3(row.GetFloat(7), row.GetFloat(8), row.GetFloat(9));
    // Only the translation is read; the rest of the offset stays the identity set by the HitBox
    // constructor.
    b.offset._41 = row.GetFloat(10);
    b.offset._42 = row.GetFloat(11);
    b.offset._43 = row.GetFloat(12);
    b.BuildOutline();
    boxes.push_back(b);
    return true;
}

// Adds a capsule that follows the model's world matrix instead of a bone, which is what boneIndex
// -1 means to PoseBox. The parameters change places in size: length 2 and radius 0.5 are stored as
// (0.5, 2, 0).
int32_t HitBody::AddModelBox(float length, float radius, const D3DXMATRIX* offset, int32_t)
{
    HitBox b;
    b.shape = 1;
    b.hurtType = 1;
    b.id = static_cast<int32_t>(boxes.size());
    b.boneIndex = -1;
    if (offset)
        b.offset = *offset;
    b.size = D3DXVECTOR3(radius, length, 0);
    b.owner = this;
    b.BuildOutline();
    boxes.push_back(b);
    return b.id;
}

// Removes the first box with the id and ignores an unknown one. The bone references stay, since
// erasing one would shift the indices held by other boxes.
void HitBody::RemoveBox(int32_t id)
{
    auto it = std::find_if(boxes.begin(), boxes.end(), [id](const HitBox& b) { return b.id == id; });
    if (it != boxes.end())
        boxes.erase(it);
}

// Sets the two switches of the whole body and leaves each box's own enabled flag alone. A value of
// which outside 0 to 2 changes nothing.
void HitBody::EnableBody(bool on, int32_t which)
{
    if (which == 0 || which == 1)
        attackEnabled = on;
    if (which == 0 || which == 2)
        hurtEnabled = on;
}

void HitBody::EnableBox(int32_t id, bool on)
{
    Box(id).enabled = on;
}

void HitBody::EnableGroup(int32_t groupId, bool on)
{
    for (HitBox& b : boxes)
        if (b.groupId == groupId)
            b.enabled = on;
}

void HitBody::EnableBoxes(bool on, int32_t which)
{
    for (HitBox& b : boxes)
        if (which == 0 || (which == 1 && b.hurtType != 0) || (which == 2 && b.hurtType == 0))
            b.enabled = on;
}

// Copies the hit data, so the caller's struct may be a local. An unknown id arms the spare box,
// which is not in the list that UpdateBoxes walks.
void HitBody::ArmBox(const HitData* d)
{
    if (!d)
        return;
    HitBox& b = Box(d->boxId);
    b.armed = true;
    b.hitData = *d;
    EnableBox(d->boxId, true);
}

void HitBody::GetBoxCenter(int32_t id, D3DXVECTOR3* out)
{
    if (out)
        *out = Box(id).Center();
}

const D3DXMATRIX* HitBody::GetBoxMatrix(int32_t id, bool refresh)
{
    HitBox& b = Box(id);
    // Poses this one box at the current time. Without refresh the matrix is the one from the last
    // posing.
    if (refresh)
        UpdateBoxes(System::currentTimeMillis(), 0, &b);
    return &b.world;
}

void HitBody::SetPose(IObjPoseMgr* p, IBeRefObject* owner)
{
    pose = nullptr;
    if (p && owner)
    {
        pose = p;
        pose = owner;
    }
}

void HitBody::JoinWorld(CPhyHitWorld* w)
{
    // The old world is left before the link changes, and the new link is set before AddBody, so
    // World() already answers the new world during that call. Joining the same world again removes
    // and re-adds the body.
    if (CPhyHitWorld* old = world.Get())
        old->RemoveBody(this);
    world = nullptr;
    if (!w)
        return;
    world = w;
    world = static_cast<IBeRefObject*>(w);
    if (CPhyHitWorld* now = world.Get())
        now->AddBody(this);
}

void HitBody::AddListener(Item* item, IPhysicsEventListener* listener)
{
    if (item && listener)
        listeners.push_back(Listener{listener, script::VREFT<Item>(item)});
}

// Answers a separate list, so a listener that adds another while being called does not disturb the
// caller's loop. The pointers in it are not counted.
std::vector<IPhysicsEventListener*> HitBody::LiveListeners() const
{
    std::vector<IPhysicsEventListener*> out;
    for (const Listener& l : listeners)
        if (l.listener && l.item && !l.item->isDestroyed())
            out.push_back(l.listener);
    return out;
}

void HitBody::TraceBoxes(int value)
{
    ixprobe* probe = ixprobe::getInstance();
    probe->traceLevel(70, "物理 HitBody::OnChangeBody %d, 载入物理块个数:%d\n", value,
                      static_cast<int>(boxes.size()));
    for (const HitBox& b : boxes)
        probe->traceLevel(70, "   id=%d , hurt=%d\n", b.id, b.hurtType);
}

void HitBody::GetHurtTypes(HurtTypeList& out) const
{
    for (const HitBox& b : boxes)
        out.emplace_back(b.groupId, b.hurtType);
}

// Pairs are applied in order, so the last one for a group wins: (3, 1) then (3, 0) leaves group 3
// at 0. The enabled flags are not touched.
void HitBody::SetHurtTypes(const HurtTypeList& pairs)
{
    for (const auto& p : pairs)
        for (HitBox& b : boxes)
            if (b.groupId == p.first)
                b.hurtType = p.second;
}

bool HitBody::BoneMatrix(int k, int64_t now, int32_t offset, D3DXMATRIX& out)
{
    IObjPoseMgr* p = pose.Get();
    if (!p || k < 0 || size_t(k) >= bones.size())
        return false;
    HitBoneRef& ref = bones[size_t(k)];
    // -2 means not found yet. The search is repeated at later samples until it succeeds, and the
    // index is then kept.
    if (ref.poseIndex == -2)
    {
        const int found = p->FindBone(ref.name.c_str());
        if (found != -2)
            ref.poseIndex = found;
    }
    if (ref.cacheTime == sampleTime)
    {
        out = ref.cachedMatrix;
        return true;
    }
    D3DXMATRIX bone;
    // Preset so that the product below is defined even if the pose writes no bone matrix.
    D3DXMatrixIdentity(&bone);
    p->GetBoneMatrixAt(ref.poseIndex, offset, &bone);
    D3DXMATRIX w;
    p->GetWorldMatrix(&w);
    // Shifts the model along its last movement to where it was at the sample time. With now =
    // 1000, prevPositionTime = 900 and offset = -20, t is 0.2, a fifth of the way back to
    // prevPosition; a positive offset moves it ahead. Equal times would divide by zero.
    if (offset != 0 && now != prevPositionTime)
    {
        const float t = -float(offset) / float(now - prevPositionTime);
        w._41 += (prevPosition.x - w._41) * t;
        w._42 += (prevPosition.y - w._42) * t;
        w._43 += (prevPosition.z - w._43) * t;
    }
    D3DXMatrixMultiply(&ref.cachedMatrix, &bone, &w);
    ref.cacheTime = sampleTime;
    out = ref.cachedMatrix;
    return true;
}

void HitBody::PoseBox(HitBox& b, const D3DXMATRIX& model, int64_t now, int32_t offset)
{
    D3DXMATRIX frame = model;
    if (b.boneIndex >= 0 && !BoneMatrix(b.boneIndex, now, offset, frame))
        frame = model;
    // Row vectors: the box's offset applies first, then the bone or model frame. BoxBounds reads
    // b.world and so must follow.
    D3DXMatrixMultiply(&b.world, &b.offset, &frame);
    BoxBounds(b);
}

void HitBody::UpdateBoxes(int64_t now, int32_t offset, HitBox* only)
{
    // Set before any box is posed, because BoneMatrix compares it with each bone's cache time to
    // decide whether to compute again.
    sampleTime = now + offset;
    IObjPoseMgr* p = pose.Get();
    if (!p)
        return;
    D3DXMATRIX model;
    p->GetWorldMatrix(&model);
    // A single box is posed even when disabled, and the body's bounds and group are left alone.
    if (only)
    {
        PoseBox(*only, model, now, offset);
        return;
    }
    boundsMin = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
    boundsMax = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (HitBox& b : boxes)
    {
        // An armed box takes part in the tests even when its owner has
        // disabled it since, so it is posed too.
        if (!b.enabled && !b.armed)
            continue;
        PoseBox(b, model, now, offset);
        // Only boxes that can be hit count towards the body's bounds; with none posed, the bounds
        // stay inside out.
        if (b.hurtType == 0)
            Widen(boundsMin, boundsMax, b.boundsMin, b.boundsMax);
    }
    // The parent's group, while the parent exists, replaces on each full update whatever SetGroup
    // stored.
    if (BodyData* s = parentHitSettings.Get())
        group = s->groupId;
}
