#pragma once
// HitBody ("HitBody"): the hit boxes of one character, a child item of its
// physics body. Boxes follow the bones of the character's model through the
// model's pose; they come from a table file ("loadhitbox"), from a
// projectile's ArrowDefine row, or one by one from native code (IHitBody).
// The body joins one hit-box world, which poses its boxes and tests them
// against the other bodies' (phyworld/phyhitworld.h), and hears of hits
// through the listeners given with "hiteventto".
//
// Links to other objects are weak: the pose and the world through their
// referable parts, each listener through a counted reference to its item,
// so a deleted pose, world or listener item is noticed and skipped rather
// than called.
#include <cstdint>
#include <string>
#include <vector>

#include "bodyeventmgr.h"
#include "d3dx9math.h"
#include "ihitbody.h"
#include "iobjposemgr.h"
#include "item.h"
#include "objptr.h"
#include "scrivomembers.h"

class BodyData;
class CPhyHitWorld;

// One bone used by boxes, posed once per sample time.
struct HitBoneRef
{
    std::string name;
    // -2 until the pose's skeleton resolves it.
    int32_t poseIndex = -2;
    D3DXMATRIX cachedMatrix;
    int64_t cacheTime = 0;
    HitBoneRef();
};

class HitBody : public Item, public IBodyEventListener, public IHitBody, public IBeRefObject
{
    LUMO_SCRIPT_CLASS(HitBody, "HitBody", Item, Item)
    SCRIVO_MEMBER_TABLE(HitBody, Item)

public:
    // Counting is the item's; the referable part's links have their own names.
    using Item::AddRef;
    using Item::Release;

    HitBody();
    ~HitBody() override;

    int QueryInterface2(uint64_t id, void** out) override;
    void OnCreated() override;
    bool OnDelete() override;
    void OnUpdate(unsigned long) override {}

    // Code 10 switches attacking and being hit together.
    void OnHubEvent(int code, int32_t a, int32_t b, uintptr_t c) override;

    void SetGroup(int32_t g) override { group = g; }
    void Reserved1(int32_t) override {}
    bool LoadHitBoxTable(const char* file) override;
    int32_t AddModelBox(float length, float radius, const D3DXMATRIX* offset, int32_t reserved) override;
    void Reserved4(int32_t) override {}
    void RemoveBox(int32_t id) override;
    void Reserved6(int32_t) override {}
    void EnableBody(bool on, int32_t which) override;
    void EnableBox(int32_t id, bool on) override;
    void EnableGroup(int32_t groupId, bool on) override;
    void EnableBoxes(bool on, int32_t which) override;
    void ArmBox(const HitData* d) override;
    HitData* GetHitData(int32_t id) override { return &Box(id).hitData; }
    void GetBoxCenter(int32_t id, D3DXVECTOR3* out) override;
    const D3DXMATRIX* GetBoxMatrix(int32_t id, bool refresh) override;
    void SetBodyId(int32_t id) override { bodyId = id; }

    // The first box with the id, or the spare box.
    HitBox& Box(int32_t id);
    // One box from the projectile's ArrowDefine row; false, nothing
    // changed, without the row or with a negative box id in it.
    bool LoadFromArrowTB(int32_t rowId);
    // Removes every box and bone reference.
    void ClearBoxes();
    // Poses the enabled boxes at now + offset (ms); only the box given when
    // one is.
    void UpdateBoxes(int64_t now, int32_t offset, HitBox* only = nullptr);
    // Leaves the world it is in, joins the one given (none for null).
    void JoinWorld(CPhyHitWorld* w);
    CPhyHitWorld* World() const { return world.Get(); }
    IObjPoseMgr* Pose() const { return pose.Get(); }
    void SetPose(IObjPoseMgr* p, IBeRefObject* owner);
    void AddListener(Item* item, IPhysicsEventListener* listener);
    // The live listeners, in order (a deleted listener item is left out).
    std::vector<IPhysicsEventListener*> LiveListeners() const;
    // The box trace with a value.
    void TraceBoxes(int value);
    bool Active() const { return (flags & 1) != 0; }

    // The pair lists of "GetHurtType" and "SetHurtType".
    void GetHurtTypes(HurtTypeList& out) const;
    void SetHurtTypes(const HurtTypeList& pairs);

    std::vector<HitBoneRef> bones;
    std::vector<HitBox> boxes;
    int32_t group = 0;
    D3DXVECTOR3 boundsMin;
    D3DXVECTOR3 boundsMax;
    std::string userPath;
    std::string fileName;
    bool attackEnabled = true;
    bool hurtEnabled = true;
    int32_t bodyId = 0;
    HitBox spareBox;
    uint32_t flags = 0;
    int64_t sampleTime = 0;
    D3DXVECTOR3 prevPosition{0, 0, 0};
    int64_t prevPositionTime = 0;

private:
    struct Listener
    {
        IPhysicsEventListener* listener;
        script::VREFT<Item> item;
    };
    // The bone matrix of reference k at the sample time, into out; false
    // (nothing written) for k out of range.
    bool BoneMatrix(int k, int64_t now, int32_t offset, D3DXMATRIX& out);
    void PoseBox(HitBox& b, const D3DXMATRIX& model, int64_t now, int32_t offset);

    IObjPtrT<IObjPoseMgr> pose;
    IObjPtrT<BodyData> parentHitSettings;
    IObjPtrT<BodyEventMgr> parentEvents;
    IObjPtrT<CPhyHitWorld> world;
    std::vector<Listener> listeners;
};
