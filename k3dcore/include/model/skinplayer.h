#pragma once
// k3d::model::_SkinPlayer, the animated skinned model: skin slots holding
// skin meshes, an embedded action set bound to a skeleton, and per bone the
// pose, the cross-fade record and the current matrix.
//
// Every frame the caller gives a time and a world matrix (UpdateBone, or
// PipeRender, which calls it): each part's action gives its bones' poses,
// every bone fades from the pose it showed when its part's action changed
// to the new action's pose over the blend duration, bones controlled by
// scripts (IBoneCtrl) replace or offset their local matrix, and the
// hierarchy is composed in increasing bone order into one matrix per bone,
// the world matrix included. The same time again with a moved world only
// moves the matrices by the change of the world.
//
// A bone's parent is -1 or a smaller index; any other parent is taken as a
// root, so no bone is composed with a matrix not yet computed this frame.
// Fades run on the 64-bit clock time. Controller and query calls with a
// bone not below the bone count do nothing.
//
// The per-bone lists are sized once per skeleton; the evaluation and the
// queueing of the slots' subsets allocate nothing.
//
// Render thread only; counting in the aggregation pattern (a composition
// embeds a player that counts on it).
#include <cstdint>
#include <vector>

#include "k3box.h"
#include "k3dcore_api.h"
#include "k3drenderable.h"
#include "k3dtimetick.h"
#include "k3matrix.h"
#include "model/action.h"
#include "model/skinmesh.h"

namespace k3d::model
{
inline constexpr uint64_t IID_SkinPlayer = qfxMakeId(0xD734FF13, 0x441ECAAC);

// The bone-control interface of a skin player (the script functions that
// take over, turn and move single bones).
class IBoneCtrl
{
public:
    virtual unsigned IB_GetBoneCount() = 0;
    // The skeleton's record; null (with a message box) for a bone that is
    // not there.
    virtual const SkeletonBone* IB_GetBone(int bone) = 0;
    virtual int IB_Reserved(unsigned) = 0;
    // mode 1 takes the bone over from its animated pose, 2 adds an offset
    // after the animation, 0 lets it go back over duration ms. The
    // previous mode, 0 when the bone had no controller.
    virtual int IB_SetBoneCtrl(unsigned bone, int mode, unsigned duration) = 0;
    virtual int IB_GetBoneCtrl(unsigned bone) = 0;
    // Angles in radians about x, y and z.
    virtual void IB_SetBoneRot(unsigned bone, float rx, float ry, float rz) = 0;
    virtual void IB_SetBonePos(unsigned bone, float x, float y, float z) = 0;
    virtual void IB_SetBoneMatrix(unsigned bone, const K3Matrix4& matrix) = 0;
    virtual K3Vector3 IB_GetBoneRot(unsigned bone) = 0;
    virtual K3Vector3 IB_GetBonePos(unsigned bone) = 0;
    virtual K3Matrix4 IB_GetBoneMatrix(unsigned bone) = 0;
    virtual void IB_Update(int64_t time) = 0;

protected:
    ~IBoneCtrl() = default;
};

// One bone taken over or offset by a script.
struct BoneCtrlEntry
{
    uint32_t Bone = 0;
    int32_t Mode = 0; // 1 override, 2 offset
    BoneNode Pose;    // matrix A is the entry's matrix
    BoneNode ReleasePose;
    int64_t ReleaseStart = 0; // clock ms; above 0 while a release runs
    uint32_t ReleaseDuration = 0;
};

class K3DCORE_API _SkinPlayer : public AuxIUnknown<_SkinPlayer, _RenderAble>, public IBoneCtrl
{
public:
    // One bone's cross-fade: the pose it started from, its clock start and
    // length.
    struct BoneInterpInfo
    {
        BoneNode Pose = DefaultBoneNode();
        int64_t Start = 0;
        uint32_t Duration = 0;
    };

    explicit _SkinPlayer(VIUnknown* outer = nullptr);
    // The action set, the slots, the blend duration, the last SetPart time,
    // the box, the dirty flag and the last clock time; lists sized for the
    // skeleton; state 0; no controllers.
    _SkinPlayer(const _SkinPlayer& src, VIUnknown* outer = nullptr);
    // As the copy; the last update time and world stay this player's.
    _SkinPlayer& operator=(const _SkinPlayer& src);
    ~_SkinPlayer() override;

    // The null id and the player's id; then the render-able's ids; others
    // to the outer object.
    int QueryInterface(uint64_t iid, void** out) override;

    // ---- slots, skeleton, actions ----
    unsigned set_SkinCount(unsigned count);
    unsigned get_SkinCount() const { return unsigned(m_Skins.size()); }
    // Null, nothing changed, for a slot not below the count.
    _SkinMesh* set_Skin(unsigned slot, _SkinMesh* mesh);
    _SkinMesh* get_Skin(unsigned slot) const { return slot < m_Skins.size() ? m_Skins[slot].get_Skin() : nullptr; }
    _SkinInst* get_SkinInst(unsigned slot) { return slot < m_Skins.size() ? &m_Skins[slot] : nullptr; }
    _Skeleton* set_Skeleton(_Skeleton* skeleton);
    _Skeleton* get_Skeleton() const { return m_ActionSet.get_Skeleton(); }
    _ActionSet& get_ActionSet() { return m_ActionSet; }
    IBoneCtrl* GetBoneCtrl() { return this; }

    // The part's action from the time on, its bones fading from what they
    // show now: the action set's result.
    int SetPart(_ActionPart* action, const TimeTick& time);
    // Also the length of every running fade.
    unsigned set_BlendDuration(unsigned ms);
    unsigned get_BlendDuration() const { return m_dwBlendDuration; }

    // The current matrices at the time and world: false only when nothing
    // changed.
    bool UpdateBone(const TimeTick& time, const D3DXMATRIX& world);
    // A fresh evaluation into the current matrices; 0 without skeleton.
    int SlerpAction(const D3DXMATRIX& world, const TimeTick& time);
    // The evaluation into out (one matrix per bone); 0 without skeleton.
    int __SlerpAction(const K3Matrix4& root, D3DXMATRIX* out, const TimeTick& time);
    int __SlerpAction(D3DXMATRIX* out, const TimeTick& time) { return __SlerpAction(K3Matrix4::IDENTITY, out, time); }

    // 0 for a part out of range.
    float getActProgress(int part, int reserved = 0) const;
    // The identity for a bone out of range.
    const K3Matrix4* GetCurBoneMatrix(unsigned bone) const;
    // Model-space matrices of every bone at the time; the bone's, valid
    // until the next call, or null for a bone out of range.
    const K3Matrix4* GetBoneMatrix(unsigned bone, const TimeTick& time, unsigned long flags);
    void OutBoneMatAtTm(const TimeTick& time, std::vector<K3Matrix4>& out, const K3Matrix4* root = nullptr);
    void CheckUsedBone();
    void ForceUseBone(unsigned bone, int flag);
    uint32_t get_BoneCount() const { return m_nBones; }
    uint8_t get_State() const { return m_byState; }

    // ---- drawing ----
    int PrepareForMesh(unsigned part, unsigned long what, const TimeTick& time, unsigned long flags) override;
    // One entry per material of every shown slot, last slot and material
    // first; the visibility.
    ENUM_VISUAL_TYPE PipeRender(_Device* device, const K3Matrix4& world, _RenderArgument& argument) override;
    ENUM_VISUAL_TYPE ImmediateRender(_Device* device, const K3Matrix4& world,
                                     _RenderArgument& argument) override;
    int CalcVertex(unsigned long part, float* out, unsigned first, unsigned end, unsigned long what,
                   const TimeTick& time, unsigned long flags) override;
    int CalcVertex(unsigned long what, const TimeTick& time, unsigned long flags);
    int CalcVertex(unsigned slot, unsigned long what, const TimeTick& time, unsigned long flags);
    int SoftProcessSkin(const TimeTick& time, unsigned long flags);
    int RestoreObjects() override;
    int FinalCleanup() override;
    void RenderBoundBox(_Device* device, const K3Matrix4& world, TimeTick time, unsigned long colour) override;
    int DrawSubset(_Device* device, const K3Matrix4& world, _RenderArgument& argument) override;
    const K3RadiusBox3& get_BoundBox() const override { return m_BoundBox; }
    unsigned get_PartCount() const override { return unsigned(m_Skins.size()); }
    XbcNode* get_ExtendData(unsigned part) const override;
    unsigned get_MtlCount(unsigned part) const override;
    _MtlAtom* get_Mtl(unsigned part, unsigned index) const override;
    _SharedMtlAtom* get_SharedMtl(unsigned part, unsigned index) const override;
    _Mesh* get_Mesh(unsigned part) const override;
    unsigned get_ActCount() const override { return m_ActionSet.get_PartCount(); }
    int get_ActDuration(unsigned part) const override;
    unsigned get_VertexCount(unsigned part) const override;

    // One slot now with the current matrices: software with kSoftSkin.
    int Render(unsigned slot, const D3DXMATRIX& world, _RenderArgument& argument);
    int HardRender(unsigned slot, const D3DXMATRIX& world, _RenderArgument& argument);
    int SoftRender(unsigned slot, const D3DXMATRIX& world, _RenderArgument& argument);
    // One line per bone with a parent, in a state-restore scope; the colour
    // is the texture factor the lines take their alpha from.
    int RenderSkeleton(_Device* device, D3DCOLOR colour);

    // IBoneCtrl.
    unsigned IB_GetBoneCount() override { return m_nBones; }
    const SkeletonBone* IB_GetBone(int bone) override;
    int IB_Reserved(unsigned) override { return -1; }
    int IB_SetBoneCtrl(unsigned bone, int mode, unsigned duration) override;
    int IB_GetBoneCtrl(unsigned bone) override;
    void IB_SetBoneRot(unsigned bone, float rx, float ry, float rz) override;
    void IB_SetBonePos(unsigned bone, float x, float y, float z) override;
    void IB_SetBoneMatrix(unsigned bone, const K3Matrix4& matrix) override;
    K3Vector3 IB_GetBoneRot(unsigned) override { return K3Vector3(0, 0, 0); }
    K3Vector3 IB_GetBonePos(unsigned) override { return K3Vector3(0, 0, 0); }
    K3Matrix4 IB_GetBoneMatrix(unsigned) override { return K3Matrix4::IDENTITY; }
    void IB_Update(int64_t) override {}
    const std::vector<BoneCtrlEntry>& get_BoneCtrls() const { return m_BoneCtrls; }

    // ---- members, in order ----
    std::vector<_SkinInst> m_Skins;
    _ActionSet m_ActionSet;
    std::vector<K3Matrix4> m_CurMatrices;
    std::vector<K3Matrix4> m_SkinMatrices;
    std::vector<K3Matrix4> m_QueryMatrices;
    std::vector<BoneCtrlEntry> m_BoneCtrls;
    std::vector<BoneNode> m_Poses;
    std::vector<BoneInterpInfo> m_Interp;
    uint8_t m_byState = 0;
    uint32_t m_dwBlendDuration = 0;
    TimeTick m_LastSetPart;
    K3RadiusBox3 m_BoundBox = K3RadiusBox3::EMPTYBOX;
    int32_t m_bUsedBonesDirty = 1;
    TimeTick m_LastUpdate{-1, -1};
    K3Matrix4 m_LastWorld = K3Matrix4::IDENTITY;
    int64_t m_nLastClock = 0;

protected:
    // The culling, the debug boxes and the bone update the two render
    // operations start with: false when they stop (the visibility set).
    bool Prologue(_Device* device, const K3Matrix4& world, _RenderArgument& argument,
                  ENUM_VISUAL_TYPE& visibility, K3Matrix4& drawMatrix);
    void BuildBoundBox();

private:
    // The per-bone lists emptied, or sized for the bones (new entries
    // identity, default poses, fresh fade records).
    void ClearLists();
    void SizeLists(uint32_t bones);
    BoneCtrlEntry* FindCtrl(unsigned bone);
    // The bone's pose in its part's playing action, the neutral pose when
    // no action drives it.
    BoneNode ActionResult(unsigned bone) const;
    // One slot drawn with matrices B (the current ones).
    int DrawSlot(unsigned slot, const D3DXMATRIX& world, _RenderArgument& argument, bool soft);
    int SlotCalc(unsigned slot, float* out, unsigned first, unsigned end, unsigned long what,
                 const TimeTick& time, unsigned long flags);

    uint32_t m_nBones = 0;
};

// The foot skin player keeps its foot bone in place horizontally and moves
// the model along the correction SetEndPos works out instead. Foot bone -1
// (the start) draws as a skin player.
class K3DCORE_API _FootSkinPlayer : public _SkinPlayer
{
public:
    _FootSkinPlayer();

    // The bone kept in place, -1 for none.
    int set_FootBone(int bone)
    {
        m_nFootBone = bone;
        return bone;
    }
    int get_FootBone() const { return m_nFootBone; }
    // The correction that carries the bone, measured from the foot bone,
    // to the target at the time's action time; kept as it was at action
    // time 0 or when a matrix cannot be had.
    void SetEndPos(const K3Vector3& target, unsigned bone, const TimeTick& time, unsigned long flags);
    // position less the bone's offset from the foot bone at the time;
    // (0, 0, 0) without a foot bone or matrices.
    K3Vector3 GetFootPos(const K3Vector3& position, unsigned bone, const TimeTick& time, unsigned long flags);
    const K3Vector3& get_Correction() const { return m_vCorrection; }

    ENUM_VISUAL_TYPE PipeRender(_Device* device, const K3Matrix4& world, _RenderArgument& argument) override;
    ENUM_VISUAL_TYPE ImmediateRender(_Device* device, const K3Matrix4& world,
                                     _RenderArgument& argument) override;

    // The world matrix with the foot moved back to the origin horizontally
    // and the correction added by the action's progress.
    K3Matrix4 CorrectedWorld(const K3Matrix4& world, const _RenderArgument& argument) const;

    K3Vector3 m_vCorrection{0, 0, 0};
    int32_t m_nFootBone = -1;

private:
    // The duration of the action on the bone's part, 0 without one.
    int PartDuration(unsigned bone) const;
};

K3DCORE_API REF<_SkinMesh> _HlpCreateSkinMesh(_Device* device);
K3DCORE_API REF<_SkinPlayer> _HlpCreateSkinPlayer();
} // namespace k3d::model
