#pragma once
// The skeleton of skinned models: an ordered list of bones, each with a
// name and a parent, and the list of parts (the groups of bones that
// separate actions animate). It holds no transforms: actions give the
// poses, the skin player composes them along the parents read from here.
//
// A shared resource loaded once per file ("KMS SKEL", version 1): it keeps
// the node it was loaded from, so that its data can be dropped
// (DeleteResource) and restored from the node again.
//
// Bone indices are the indices of the skin player's bone matrices and of
// the bone references in actions and skinned meshes. The parent of a bone
// other than bone 0 is -1 or a smaller index; bone 0 is always a root. A
// parent that breaks this is kept as stored (the skin player treats it as
// a root). Part records and the last 24 bytes of every bone record are not
// interpreted; they are kept and saved as loaded.
//
// Loading, restoring and lookups run on the thread that owns the device;
// references may be dropped on any thread.
#include <cstddef>
#include <cstdint>

#include "k3dinterface.h"
#include "xbcfile.h"

namespace k3d::model
{
inline constexpr uint64_t IID_Skeleton = qfxMakeId(0x46FCEC50, 0x441D79E3);

// One bone, stored raw: 156 bytes.
struct SkeletonBone
{
    char16_t Name[64]; // UTF-16, zero-terminated unless it fills the field
    int32_t Parent;    // index of the parent bone, -1 for a root
    uint8_t Reserved[24];
};
static_assert(sizeof(SkeletonBone) == 156 && offsetof(SkeletonBone, Parent) == 128);

// One part, stored raw and kept as it is: 156 bytes.
struct SkeletonPart
{
    uint8_t Data[156];
};
static_assert(sizeof(SkeletonPart) == 156);

class K3DCORE_API _Skeleton : public SharedRes
{
public:
    explicit _Skeleton(_Device* device, VIUnknown* outer = nullptr);
    ~_Skeleton() override;

    int QueryInterface(uint64_t iid, void** out) override;
    // Drops the records, the name and the node, then leaves the device's
    // chain and the owning manager.
    int FinalCleanup() override;
    const char* GetName() override { return m_strName; }
    // Reads the records from the kept node when not loaded; 1 when loaded.
    int RestoreResource() override;
    // The records live in system memory and survive a device loss.
    int InvalidateResource() override { return 1; }
    // Drops the records; the node stays, so a restore reloads them.
    int DeleteResource() override;

    // Keeps the name and the node, drops the present records and restores
    // from the node: 1 when the skeleton loaded. A file that does not load
    // leaves a skeleton without bones.
    int Load(XbcNode* node, const char* name);
    // The XBC form of the records held now (zero counts when not loaded).
    int Save(XbcNodeWriter* node) const;
    // The index of the first bone whose name is this GBK name in UTF-16,
    // compared unit by unit with case; -1 (all bits set) when none matches.
    uint32_t FindBoneByName(const char* name) const;

    uint32_t get_PartCount() const { return m_dwPartCount; }
    uint32_t get_BoneCount() const { return m_dwBoneCount; }
    const SkeletonPart* get_Parts() const { return m_pParts; }
    const SkeletonBone* get_Bones() const { return m_pBones; }
    // Null for an index not below the bone count.
    const SkeletonBone* get_Bone(uint32_t index) const
    {
        return index < m_dwBoneCount ? m_pBones + index : nullptr;
    }
    XbcNode* get_Node() const { return m_pNode; }

private:
    void FreeRecords();

    uint32_t m_dwPartCount = 0;
    SkeletonPart* m_pParts = nullptr;
    uint32_t m_dwBoneCount = 0;
    SkeletonBone* m_pBones = nullptr;
    qfx_singlebyte::XString m_strName;
    REF<XbcNode> m_pNode;
};
} // namespace k3d::model
