// The skeleton resource: restoring its records from the kept node, saving
// them, and finding bones by name.
//
// The counts of a file are checked against its data block before anything
// is allocated, and the records replace the held ones only once read whole.
#include "model/skeleton.h"

#include <cstring>
#include <exception>
#include <string>

#include "codepage.h"
#include "modelio.h"

namespace k3d::model
{
namespace
{
constexpr int64_t kMagic = io::Magic("KMS SKEL");
// What a bone costs in memory beyond its record: the resource size counts
// 220 bytes a bone and 156 a part.
constexpr uint64_t kBoneBytes = 220;
constexpr uint64_t kPartBytes = 156;
} // namespace

_Skeleton::_Skeleton(_Device* device, VIUnknown* outer) : SharedRes(device, outer) {}

_Skeleton::~_Skeleton()
{
    FinalCleanup();
    m_pNode = nullptr;
}

int _Skeleton::QueryInterface(uint64_t iid, void** out)
{
    if (out && iid == IID_Skeleton)
        return AnswerSelf(out);
    return SharedRes::QueryInterface(iid, out);
}

void _Skeleton::FreeRecords()
{
    K3D_FREE_ARRAY(m_pParts);
    K3D_FREE_ARRAY(m_pBones);
    m_dwPartCount = 0;
    m_dwBoneCount = 0;
}

int _Skeleton::FinalCleanup()
{
    FreeRecords();
    m_strName.Empty();
    m_pNode = nullptr;
    SharedRes::FinalCleanup();
    return 1;
}

int _Skeleton::DeleteResource()
{
    FreeRecords();
    SetResSize(0);
    return 1;
}

int _Skeleton::Load(XbcNode* node, const char* name)
{
    m_strName = name ? name : "";
    m_pNode = node;
    DeleteObjects();
    try
    {
        return RestoreObjects();
    }
    catch (const std::exception&)
    {
        return 0;
    }
}

int _Skeleton::RestoreResource()
{
    if (GetResSize() != 0)
        return 1;
    if (!m_pNode)
        return 0;
    try
    {
        int64_t magic = 0;
        int32_t version = 0;
        uint32_t parts = 0, bones = 0;
        if (!m_pNode->GetMagic(magic) || magic != kMagic)
            return 0;
        if (!m_pNode->GetValueI("Version", version) || version != 1)
            return 0;
        if (!m_pNode->GetValueDW("PartCount", parts) || !m_pNode->GetValueDW("BoneCount", bones))
            return 0;
        const uint64_t partBytes = uint64_t(parts) * sizeof(SkeletonPart);
        const uint64_t boneBytes = uint64_t(bones) * sizeof(SkeletonBone);
        io::DataBlock block(m_pNode);
        if (!block.Holds(partBytes + boneBytes))
            return 0;
        SkeletonPart* partRecords = K3D_ALLOC_ARRAY(SkeletonPart, parts);
        SkeletonBone* boneRecords = K3D_ALLOC_ARRAY(SkeletonBone, bones);
        if ((parts && !partRecords) || (bones && !boneRecords))
        {
            K3D_FREE_ARRAY(partRecords);
            K3D_FREE_ARRAY(boneRecords);
            return 0;
        }
        if (parts)
            std::memcpy(static_cast<void*>(partRecords), block.Data(), size_t(partBytes));
        if (bones)
            std::memcpy(static_cast<void*>(boneRecords), block.Data() + partBytes, size_t(boneBytes));
        FreeRecords();
        m_pParts = partRecords;
        m_dwPartCount = parts;
        m_pBones = boneRecords;
        m_dwBoneCount = bones;
        // 1 for "loaded", then what the records occupy.
        SetResSize(io::ResSize(1 + bones * kBoneBytes + parts * kPartBytes));
        return 1;
    }
    catch (const std::exception&)
    {
        // A value of the wrong kind.
        return 0;
    }
}

int _Skeleton::Save(XbcNodeWriter* node) const
{
    if (!node)
        return 0;
    node->SetMagic(kMagic);
    node->SetValueI("Version", 1);
    node->SetValueDW("PartCount", m_dwPartCount);
    node->SetValueDW("BoneCount", m_dwBoneCount);
    return io::WriteAll(node->m_data, m_pParts, uint64_t(m_dwPartCount) * sizeof(SkeletonPart)) &&
           io::WriteAll(node->m_data, m_pBones, uint64_t(m_dwBoneCount) * sizeof(SkeletonBone));
}

uint32_t _Skeleton::FindBoneByName(const char* name) const
{
    constexpr uint32_t kNone = 0xFFFFFFFF;
    if (!name || !m_pBones)
        return kNone;
    const std::u16string wanted = codepage::GbkToUtf16(name);
    constexpr size_t kUnits = sizeof(SkeletonBone::Name) / sizeof(char16_t);
    if (wanted.size() > kUnits)
        return kNone;
    for (uint32_t i = 0; i < m_dwBoneCount; ++i)
    {
        // A name that fills its field has no terminator: it ends there.
        const char16_t* stored = m_pBones[i].Name;
        size_t length = 0;
        while (length < kUnits && stored[length])
            ++length;
        if (length == wanted.size() && std::memcmp(stored, wanted.data(), length * sizeof(char16_t)) == 0)
            return i;
    }
    return kNone;
}
} // namespace k3d::model
