#pragma once
// Actions and action sets.
//
// An action (_ActionPart, "KMS ACTP") animates one part of a skeleton: for
// every bone it moves (named by its skeleton bone index) a list of key
// poses placed in time by a key-time table. Version 1 stores every key of
// every bone; version 2 stores per bone only the keys that matter (at
// least one; with two or more, the first and last key of the table among
// them) and playback places each key of the table among them.
//
// An action set (_ActionSet) binds actions to a skeleton: one playing
// instance (_ActionPartInst) per skeleton part, so that legs can run while
// arms attack, and for every skeleton bone the action and action bone that
// drive it. The skin player embeds one, advances it every frame and reads
// each instance's poses.
//
// Actions are refused by the set when they name a part or a bone the
// skeleton does not have, so neither the set nor the skin player ever
// indexes past its per-bone tables.
//
// Playback allocates nothing once an action is set. Everything runs on the
// thread that owns the device; references may be dropped on any thread.
#include <cstddef>
#include <cstdint>

#include "d3dx9math.h"
#include "k3box.h"
#include "k3dinterface.h"
#include "k3matrix.h"
#include "k3dtimetick.h"
#include "model/keytime.h"
#include "model/pose.h"
#include "model/skeleton.h"
#include "xbcfile.h"

namespace k3d::model
{
inline constexpr uint64_t IID_ActionPart = qfxMakeId(0x1435A382, 0x441C14B7);
inline constexpr uint64_t IID_ActionSet = qfxMakeId(0x9C90364F, 0x441D7AE9);

// One key pose of one bone, and the pose handed on to the skin player;
// stored raw in version 1 files: 172 bytes. Rotation, position and scale
// describe the same transform as matrix A, which the playback rebuilds
// from them.
struct BoneNode
{
    D3DXQUATERNION Rotation; // x, y, z, w
    D3DXVECTOR3 Position;
    float PositionW; // 1 in keys built from a matrix; carried along, not used
    D3DXVECTOR3 Scale;
    D3DXMATRIX MatrixA; // the bone's local transform
    D3DXMATRIX MatrixB; // read only by SlerpBoneToResult's matrix modes
};
static_assert(sizeof(BoneNode) == 172);
static_assert(offsetof(BoneNode, Position) == 16 && offsetof(BoneNode, PositionW) == 28 &&
              offsetof(BoneNode, Scale) == 32 && offsetof(BoneNode, MatrixA) == 44 &&
              offsetof(BoneNode, MatrixB) == 108);

// A fresh pose: no rotation, at the origin (w 0), unit scale, identity
// matrices.
inline BoneNode DefaultBoneNode()
{
    constexpr D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return BoneNode{
        D3DXQUATERNION(0, 0, 0, 1), D3DXVECTOR3(0, 0, 0), 0.0f, D3DXVECTOR3(1, 1, 1), identity, identity};
}

// Matrix A from the pose's rotation, position and scale.
inline void BuildMatrixA(BoneNode& pose)
{
    PoseMatrix(pose.MatrixA, pose.Rotation, pose.Position, pose.Scale);
}

// Pose interpolation from a to b with weight t: the rotation slerped,
// position (w included) and scale blended; out's matrices are left alone.
inline void SlerpPose(BoneNode& out, const BoneNode& a, const BoneNode& b, float t)
{
    D3DXQuaternionSlerp(&out.Rotation, &a.Rotation, &b.Rotation, t);
    out.Position = Lerp(a.Position, b.Position, t);
    out.PositionW = Lerp(a.PositionW, b.PositionW, t);
    out.Scale = Lerp(a.Scale, b.Scale, t);
}

class K3DCORE_API _ActionPart : public SharedRes
{
public:
    // Interpolation modes of the playback: 2 blends poses and rebuilds
    // matrix A, any other value blends matrix A element by element.
    static constexpr int32_t kPoseMode = 2;

    explicit _ActionPart(_Device* device, VIUnknown* outer = nullptr);
    ~_ActionPart() override;

    int QueryInterface(uint64_t iid, void** out) override;
    int FinalCleanup() override;
    const char* GetName() override { return m_strName; }
    // Loads from the kept node when not loaded; 1 when loaded.
    int RestoreResource() override;
    int InvalidateResource() override { return 1; }
    // Drops the data (keys, bones, key times); the node stays.
    int DeleteResource() override;

    // Drops the present data, keeps the name and the node and loads from
    // it: 1 when the action loaded. One that does not load is empty, with
    // part index -1, so that no action set takes it.
    int Load(XbcNode* node, const char* name);
    // The version 1 form, restoring the action first. An action loaded from
    // version 2 writes for every bone the poses its playback gives at each
    // key (matrix B equal to matrix A). 0 as soon as a write is short.
    int Save(XbcNodeWriter* node);
    // count bones of KeyCount keys each (version 1 layout), contents
    // undefined: 1, or 0 with no bones when the memory cannot be had.
    int _CreateBones(uint32_t count);
    // For every action bone, its matrix at the lookup into out[its skeleton
    // bone index]: flags & 3 of 1 or 2 the pose matrix, 0 or 3 matrix B
    // (blended element by element). out must hold an element for the
    // highest bone index.
    void SlerpBoneToResult(D3DXMATRIX* out, uint32_t flags, const TweenParam& tween) const;
    // The part index, as a float, into the position w of every key.
    void FixBone();

    // The poses of all action bones between keys from and to with weight
    // t (both below KeyCount) into results, in the interpolation mode.
    void GetPoses(BoneNode* results, uint32_t from, uint32_t to, float t, int32_t mode) const;

    const _KeyTime& get_KeyTime() const { return m_KeyTime; }
    int32_t get_PartIndex() const { return m_nPartIndex; }
    uint32_t get_BoneCount() const { return m_dwBoneCount; }
    const uint32_t* get_BoneIndices() const { return m_pBoneIndices; }
    // 1 or 2 once loaded.
    int32_t get_Version() const { return m_nVersion; }
    const K3RadiusBox3& get_BoundBox() const { return m_BoundBox; }
    // Bone b's keys: KeyCount of them in version 1, its stored keys in
    // version 2. Null for a bone out of range.
    const BoneNode* get_Keys(uint32_t bone) const
    {
        return bone < m_dwBoneCount && m_ppKeys ? m_ppKeys[bone] : nullptr;
    }
    // Version 2: the number of stored keys of bone b and their key numbers.
    uint32_t get_StoredKeyCount(uint32_t bone) const;
    const uint16_t* get_StoredKeyNumbers(uint32_t bone) const;
    XbcNode* get_Node() const { return m_pNode; }

private:
    int LoadData(const uint8_t* data, uint32_t length);
    int LoadVersion1(VMemoryReader& reader, uint64_t& size, uint32_t bones);
    int LoadVersion2(VMemoryReader& reader, uint64_t& size, uint32_t bones);
    void FreeBones();
    void GetBonePose(uint32_t bone, BoneNode& result, uint32_t from, uint32_t to, float t,
                     int32_t mode) const;

    _KeyTime m_KeyTime;
    int32_t m_nPartIndex = -1;
    uint32_t m_dwBoneCount = 0;
    uint32_t* m_pBoneIndices = nullptr;
    BoneNode** m_ppKeys = nullptr;          // per bone, into m_pKeyBlock
    BoneNode* m_pKeyBlock = nullptr;        // every key of every bone
    uint32_t* m_pStoredKeyCounts = nullptr; // version 2
    K3RadiusBox3 m_BoundBox;
    uint16_t** m_ppKeyNumbers = nullptr; // version 2: per bone, into m_pKeyNumberBlock
    uint16_t* m_pKeyNumberBlock = nullptr;
    qfx_singlebyte::XString m_strName;
    REF<XbcNode> m_pNode;
    int32_t m_nVersion = 0;
};

// The action playing on one skeleton part, with the poses of its bones at
// the last time set.
class K3DCORE_API _ActionPartInst
{
public:
    enum SlerpMethod : int32_t
    {
        SlerpDefault = 1,
    };

    _ActionPartInst();
    _ActionPartInst(const _ActionPartInst&) = delete;
    _ActionPartInst& operator=(const _ActionPartInst&) = delete;
    ~_ActionPartInst();

    // Holds the action (restored first) from the time's clock time on; the
    // result records are kept when the bone count stays. Null: nothing.
    void SetActionPart(_ActionPart* action, const TimeTick& time);
    // The poses at the time's animation time, which wraps into the action's
    // cycle; the progress does not wrap. Nothing without an action or with
    // a duration of 0 (or above 0x7FFFFFFF).
    void setCurTime(const TimeTick& time);
    void setActBlend(int duration, SlerpMethod method);
    int FinalCleanup();
    void _CreateBones(uint32_t) {}
    void UpdateBoneSlerp(int64_t) {}

    _ActionPart* get_Action() const { return m_pAction; }
    const BoneNode* get_Results() const { return m_pResults; }
    uint32_t get_ResultCount() const { return m_dwResultCount; }
    float get_Progress() const { return m_fProgress; }
    int64_t get_StartTime() const { return m_nStartTime; }
    int64_t get_BlendDuration() const { return m_nBlendDuration; }
    SlerpMethod get_SlerpMethod() const { return m_eSlerpMethod; }
    float get_MaxActError() const { return m_fMaxActError; }
    int32_t get_InterpMode() const { return m_nInterpMode; }

private:
    void FreeResults();

    REF<_ActionPart> m_pAction;
    BoneNode* m_pResults = nullptr;
    int32_t m_nInterpMode = _ActionPart::kPoseMode;
    SlerpMethod m_eSlerpMethod = SlerpDefault;
    int64_t m_nStartTime = -1;
    int64_t m_nBlendDuration = 200;
    uint32_t m_dwResultCount = 0;
    float m_fMaxActError;
    float m_fProgress = 0.0f;
    BoneNode* m_pScratch = nullptr; // kept for the blending, zeroed
};

// What drives one skeleton bone: the action (not counted), the bone's index
// within it and the part. The two flags belong to the skin player.
struct BoneAssign
{
    _ActionPart* pAction;
    uint32_t dwBone;
    uint32_t dwPart;
    uint16_t wForced;
    uint16_t wUsedBySkin;
};

class K3DCORE_API _ActionSet : public ResInterface
{
public:
    explicit _ActionSet(VIUnknown* outer = nullptr);
    // The source's skeleton, its parts' actions and times, part matrices
    // and bound box.
    _ActionSet(const _ActionSet& src, VIUnknown* outer = nullptr);
    _ActionSet& operator=(const _ActionSet& src);
    ~_ActionSet() override;

    int QueryInterface(uint64_t iid, void** out) override;
    // Restores the skeleton and every part's action; 1.
    virtual int RestoreObjects();
    virtual int RestoreObjectsThread() { return 1; }
    virtual int InvalidateObjects() { return 1; }
    virtual int DeleteObjects() { return 1; }
    // Empties the set; 1.
    virtual int FinalCleanup();

    // Binds the skeleton, dropping every part; null or a skeleton without
    // bones leaves the set empty. Returns the argument.
    _Skeleton* set_Skeleton(_Skeleton* skeleton);
    // Plays the action on its part from the time on: 1, or 0 and the set
    // unchanged without a skeleton, for a null action, or for an action
    // whose part or bones the skeleton does not have.
    int SetPart(_ActionPart* action, const TimeTick& time);
    // Every part's poses at the time.
    void UpdateTime(const TimeTick& time);
    // 1 when the bone exists in the skeleton, else 0; nothing is written.
    int GetBoneMatrix(D3DXMATRIX& out, uint32_t bone, int64_t time, uint32_t flags,
                      const D3DXMATRIX* root) const;
    int GetBoneMatrix(D3DXMATRIX& out, uint32_t bone, int64_t time, uint32_t flags, const _ActionSet* other,
                      uint32_t index) const;
    int CheckActBlend(const _ActionSet*, uint32_t, const D3DXMATRIX*) const { return 1; }
    // Frees the per-bone and per-part tables and releases the skeleton.
    void __Cleanup();

    _Skeleton* get_Skeleton() const { return m_pSkeleton; }
    uint32_t get_PartCount() const { return m_dwPartCount; }
    // Null for an index out of range.
    _ActionPartInst* get_Part(uint32_t part) const
    {
        return part < m_dwPartCount ? m_pParts + part : nullptr;
    }
    const BoneAssign* get_BoneAssign(uint32_t bone) const;
    BoneAssign* get_BoneAssign(uint32_t bone);
    const TimeTick* get_PartTime(uint32_t part) const
    {
        return part < m_dwPartCount ? m_pPartTimes + part : nullptr;
    }
    K3Matrix4* get_PartMatrix(uint32_t part) const
    {
        return part < m_dwPartCount ? m_pPartMatrices + part : nullptr;
    }
    const K3RadiusBox3& get_BoundBox() const { return m_BoundBox; }

private:
    void CopyFrom(const _ActionSet& src);
    void BuildBoundBox();

    REF<_Skeleton> m_pSkeleton;
    // The skeleton's bone count when it was bound: the size of the per-bone
    // table, which every action set on a part must fit.
    uint32_t m_dwBoneCount = 0;
    BoneAssign* m_pBoneAssign = nullptr; // one per skeleton bone
    uint32_t m_dwPartCount = 0;
    TimeTick* m_pPartTimes = nullptr;
    K3Matrix4* m_pPartMatrices = nullptr;
    _ActionPartInst* m_pParts = nullptr;
    K3RadiusBox3 m_BoundBox;
};
} // namespace k3d::model
