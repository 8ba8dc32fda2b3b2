#pragma once
// ObjectPose ("modelpose"): a pose that scripts bind to a 3D model, attach
// to another pose or one of its bones, and move, turn and scale. Other code
// works through its IObjPoseMgr part (QueryInterface2 with IID_IObjPoseMgr);
// this class gives the bone matrices at a time offset, the animation
// position and speed (the state machine's action speed), reports position
// and angle changes to an optional sink of the game (the user-data
// manager), and pushes the pose into the bound model on every update.
//
// The sink and the state machine are items of the character: both are held
// by a counted reference to their item for as long as the pose uses them.
#include "body/objposebase.h"
#include "item.h"
#include "objptr.h"
#include "scrivomembers.h"

class FsmInterface;
class userdtmgrinterface;

class ObjectPose : public Item, public ObjPoseBase, public IBeRefObject
{
    LUMO_SCRIPT_CLASS(ObjectPose, "ObjectPose", Item, Item)
    SCRIVO_MEMBER_TABLE(ObjectPose, Item)

public:
    // Counting is the item's; the referable part's links have their own names.
    using Item::AddRef;
    using Item::Release;

    ObjectPose();
    ~ObjectPose() override;

    int QueryInterface2(uint64_t id, void** out) override;
    void update() override;
    void OnCreated() override {}
    // Lets go of the sink and the state machine.
    bool OnDelete() override;
    void OnUpdate(unsigned long context) override;

    void SetYPR(const D3DXVECTOR3& angles) override;
    void SetPos(const D3DXVECTOR3& p) override;
    bool GetBoneMatrixAt(int bone, int timeOffset, D3DXMATRIX* out) override;
    void GetActionMatrices(uint32_t time, std::vector<K3Matrix4>& out) override;
    void GetActionMatricesFrom(uint32_t time, std::vector<K3Matrix4>& out, const K3Matrix4& base) override;
    int GetAnimPosition() override;
    float GetTimeScale() override;

    // Script operations, also used by native callers.
    void SetModel(Item* modelItem, const char* kind);
    void AttachTo(Item* poseItem, const char* bone);
    void SetName(const char* name);
    void SetSink(Item* sinkItem);

    // Sends the position (beyond 0.001 on an axis) and the angles (any
    // change) to the sink; a refused report is sent again next time.
    void ReportPosition();
    void ReportAngles();
    // The parent's child "FSM", asked for its FsmInterface while none is known.
    FsmInterface* FindStateMachine();

    userdtmgrinterface* poseSink = nullptr;
    FsmInterface* fsm = nullptr;

private:
    // Forgets a sink or state machine whose item was deleted.
    void DropDeleted();

    script::VREFT<Item> m_sinkItem;
    script::VREFT<Item> m_fsmItem;
};
