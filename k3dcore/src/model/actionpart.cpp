// Actions: loading both stored versions from the kept node, the playback
// of a bone between two keys, saving the version 1 form.
//
// Every count of a file is checked against the bytes that must hold its
// data before anything is allocated. A load that fails leaves an empty
// action with part index -1.
//
// Version 2 keeps per bone its stored keys and their key numbers. Where a
// key of the table lies among them (its key position: s + the fraction of
// the way from stored key s to s + 1, in time) is found at playback by a
// search over the bone's key numbers, so memory stays linear in the file
// (a table per bone of one position per key would grow with bones x keys,
// which a small file can make enormous).
#include <algorithm>
#include <cstring>
#include <exception>

#include "k3dconfig.h"
#include "k3matrix.h"
#include "model/action.h"
#include "modelio.h"

namespace k3d::model
{
namespace
{
constexpr int64_t kMagic = io::Magic("KMS ACTP");
// A stored key of version 2: rotation, scale, matrix A.
constexpr uint32_t kStoredRecordBytes = 92;
// Its key number and its record.
constexpr uint32_t kStoredKeyBytes = 2 + kStoredRecordBytes;
// What a stored key costs: its pose and its key number.
constexpr uint64_t kStoredKeyMemory = sizeof(BoneNode) + 2;

void ReadStoredRecord(const uint8_t* record, BoneNode& out)
{
    std::memcpy(&out.Rotation, record, 16);
    std::memcpy(&out.Scale, record + 16, 12);
    std::memcpy(&out.MatrixA, record + 28, 64);
    out.MatrixB = out.MatrixA;
    out.Position = D3DXVECTOR3(out.MatrixA._41, out.MatrixA._42, out.MatrixA._43);
    out.PositionW = out.MatrixA._44;
}
} // namespace

_ActionPart::_ActionPart(_Device* device, VIUnknown* outer) : SharedRes(device, outer)
{
    m_BoundBox = K3RadiusBox3::EMPTYBOX;
}

_ActionPart::~_ActionPart()
{
    FinalCleanup();
    m_pNode = nullptr;
}

int _ActionPart::QueryInterface(uint64_t iid, void** out)
{
    if (out && iid == IID_ActionPart)
        return AnswerSelf(out);
    return SharedRes::QueryInterface(iid, out);
}

void _ActionPart::FreeBones()
{
    K3D_FREE_ARRAY(m_pBoneIndices);
    K3D_FREE_ARRAY(m_ppKeys);
    K3D_FREE_ARRAY(m_pKeyBlock);
    K3D_FREE_ARRAY(m_pStoredKeyCounts);
    K3D_FREE_ARRAY(m_ppKeyNumbers);
    K3D_FREE_ARRAY(m_pKeyNumberBlock);
    m_dwBoneCount = 0;
}

int _ActionPart::DeleteResource()
{
    FreeBones();
    m_nPartIndex = 0;
    m_KeyTime.DeleteObjects();
    SetResSize(0);
    return 1;
}

int _ActionPart::FinalCleanup()
{
    FreeBones();
    m_nPartIndex = 0;
    m_KeyTime.FinalCleanup();
    m_strName.Empty();
    m_pNode = nullptr;
    SharedRes::FinalCleanup();
    return 1;
}

int _ActionPart::Load(XbcNode* node, const char* name)
{
    DeleteObjects();
    m_strName = name ? name : "";
    m_pNode = node;
    try
    {
        return RestoreObjects();
    }
    catch (const std::exception&)
    {
        return 0;
    }
}

int _ActionPart::_CreateBones(uint32_t count)
{
    FreeBones();
    m_nVersion = 1;
    if (count == 0)
        return 1;
    const uint64_t keys = uint64_t(count) * m_KeyTime.KeyCount;
    m_pBoneIndices = K3D_ALLOC_ARRAY(uint32_t, count);
    m_ppKeys = K3D_ALLOC_ARRAY(BoneNode*, count);
    m_pKeyBlock = K3D_ALLOC_ARRAY(BoneNode, keys);
    if (!m_pBoneIndices || !m_ppKeys || (keys && !m_pKeyBlock))
    {
        FreeBones();
        return 0;
    }
    for (uint32_t b = 0; b < count; ++b)
        m_ppKeys[b] = m_pKeyBlock ? m_pKeyBlock + uint64_t(b) * m_KeyTime.KeyCount : nullptr;
    m_dwBoneCount = count;
    return 1;
}

int _ActionPart::RestoreResource()
{
    if (GetResSize() != 0)
        return 1;
    if (!m_pNode)
        return 0;
    int result = 0;
    try
    {
        io::DataBlock block(m_pNode);
        result = LoadData(block.Data(), block.Length());
    }
    catch (const std::exception&)
    {
        // A value of the wrong kind, or no memory for a table.
        result = 0;
    }
    if (!result)
    {
        FreeBones();
        m_KeyTime.FinalCleanup();
        m_nPartIndex = -1;
        m_nVersion = 0;
        m_BoundBox = K3RadiusBox3::EMPTYBOX;
        SetResSize(0);
    }
    return result;
}

int _ActionPart::LoadData(const uint8_t* data, uint32_t length)
{
    XbcNode* node = m_pNode;
    int64_t magic = 0;
    int32_t version = 0, part = 0;
    uint32_t bones = 0;
    K3Box3 box;
    if (!node->GetMagic(magic) || magic != kMagic)
        return 0;
    if (!node->GetValueI("Version", version) || (version != 1 && version != 2))
        return 0;
    if (!node->GetValueData("BoundBox", box) || !node->GetValueI("PartIndex", part) ||
        !node->GetValueDW("BoneCount", bones))
        return 0;
    m_BoundBox.min = box.min;
    m_BoundBox.max = box.max;
    io::CompleteBox(m_BoundBox);
    if (!m_KeyTime.Load(node->GetNode("KeyTime")))
        return 0;
    m_nPartIndex = part;
    uint64_t size = 1 + 4 * uint64_t(m_KeyTime.KeyCount);

    VMemoryReader reader(data, length);
    FreeBones();
    m_dwBoneCount = 0;
    const int loaded = version == 1 ? LoadVersion1(reader, size, bones) : LoadVersion2(reader, size, bones);
    if (!loaded)
        return 0;
    m_nVersion = version;
    SetResSize(io::ResSize(size));
    return 1;
}

int _ActionPart::LoadVersion1(VMemoryReader& reader, uint64_t& size, uint32_t bones)
{
    const uint64_t keys = m_KeyTime.KeyCount;
    const uint64_t indexBytes = 4 * uint64_t(bones);
    if (indexBytes > reader.Left() ||
        uint64_t(bones) * keys > (reader.Left() - indexBytes) / sizeof(BoneNode))
        return 0;
    if (!_CreateBones(bones))
        return 0;
    if (!io::ReadExact(reader, m_pBoneIndices, indexBytes))
        return 0;
    for (uint32_t b = 0; b < bones; ++b)
        if (!io::ReadExact(reader, m_ppKeys[b], keys * sizeof(BoneNode)))
            return 0;
    size += indexBytes + uint64_t(bones) * keys * sizeof(BoneNode);
    return 1;
}

int _ActionPart::LoadVersion2(VMemoryReader& reader, uint64_t& size, uint32_t bones)
{
    const uint32_t keys = m_KeyTime.KeyCount;
    const uint64_t indexBytes = 4 * uint64_t(bones);
    if (indexBytes > reader.Left())
        return 0;
    if (bones)
    {
        m_pBoneIndices = K3D_ALLOC_ARRAY(uint32_t, bones);
        m_ppKeys = K3D_ALLOC_ARRAY(BoneNode*, bones);
        m_pStoredKeyCounts = K3D_ALLOC_ARRAY(uint32_t, bones);
        m_ppKeyNumbers = K3D_ALLOC_ARRAY(uint16_t*, bones);
        if (!m_pBoneIndices || !m_ppKeys || !m_pStoredKeyCounts || !m_ppKeyNumbers)
            return 0;
    }
    if (!io::ReadExact(reader, m_pBoneIndices, indexBytes))
        return 0;
    size += indexBytes;

    // First pass: the stored key counts and key numbers, checked, and their
    // sum, which sizes the key block.
    VMemoryReader scan = reader;
    uint64_t sum = 0;
    for (uint32_t b = 0; b < bones; ++b)
    {
        uint16_t n = 0;
        if (!io::ReadExact(scan, &n, 2) || n == 0 || n > keys || uint64_t(n) * kStoredKeyBytes > scan.Left())
            return 0;
        const uint8_t* numbers = scan.m_base + scan.m_pos;
        uint16_t previous = 0;
        for (uint32_t j = 0; j < n; ++j)
        {
            uint16_t key;
            std::memcpy(&key, numbers + 2 * j, 2);
            if (key >= keys || (j > 0 && key <= previous))
                return 0;
            previous = key;
        }
        if (n >= 2)
        {
            uint16_t first;
            std::memcpy(&first, numbers, 2);
            if (first != 0 || previous != keys - 1)
                return 0;
        }
        scan.m_pos += uint32_t(n) * kStoredKeyBytes;
        m_pStoredKeyCounts[b] = n;
        sum += n;
    }
    if (sum)
    {
        m_pKeyBlock = K3D_ALLOC_ARRAY(BoneNode, sum);
        m_pKeyNumberBlock = K3D_ALLOC_ARRAY(uint16_t, sum);
        if (!m_pKeyBlock || !m_pKeyNumberBlock)
            return 0;
    }

    // Second pass: the key numbers and records.
    uint64_t first = 0;
    for (uint32_t b = 0; b < bones; ++b)
    {
        uint16_t n = 0;
        if (!io::ReadExact(reader, &n, 2) || n != m_pStoredKeyCounts[b])
            return 0;
        m_ppKeys[b] = m_pKeyBlock + first;
        m_ppKeyNumbers[b] = m_pKeyNumberBlock + first;
        if (!io::ReadExact(reader, m_ppKeyNumbers[b], 2 * uint64_t(n)))
            return 0;
        for (uint32_t j = 0; j < n; ++j)
        {
            uint8_t record[kStoredRecordBytes];
            if (!io::ReadExact(reader, record, kStoredRecordBytes))
                return 0;
            ReadStoredRecord(record, m_ppKeys[b][j]);
        }
        first += n;
    }
    m_dwBoneCount = bones;
    size += kStoredKeyMemory * sum;
    return 1;
}

uint32_t _ActionPart::get_StoredKeyCount(uint32_t bone) const
{
    if (bone >= m_dwBoneCount)
        return 0;
    return m_nVersion == 2 ? m_pStoredKeyCounts[bone] : m_KeyTime.KeyCount;
}

const uint16_t* _ActionPart::get_StoredKeyNumbers(uint32_t bone) const
{
    return m_nVersion == 2 && bone < m_dwBoneCount ? m_ppKeyNumbers[bone] : nullptr;
}

namespace
{
// Where key k lies among the stored keys of one bone, given the stored key
// s at or before it: s plus the fraction of the time from stored key s to
// s + 1 (the differences as unsigned 32-bit numbers, divided as floats); an
// integer on a stored key. Two stored keys at one time count as one step.
float PositionAt(const uint32_t* times, const uint16_t* numbers, uint32_t n, uint32_t s, uint32_t k)
{
    if (s + 1 >= n)
        return float(n - 1);
    const uint32_t start = times[numbers[s]];
    const uint32_t span = times[numbers[s + 1]] - start;
    if (span == 0)
        return float(s);
    return float(s) + float(times[k] - start) / float(span);
}

// Interpolation of two keys in the playback's mode.
void BlendKeys(BoneNode& result, const BoneNode& a, const BoneNode& b, float t, int32_t mode)
{
    if (mode == _ActionPart::kPoseMode)
    {
        SlerpPose(result, a, b, t);
        BuildMatrixA(result);
    }
    else
    {
        SlerpLinear(result.MatrixA, a.MatrixA, b.MatrixA, t);
    }
}
} // namespace

void _ActionPart::GetBonePose(uint32_t bone, BoneNode& result, uint32_t from, uint32_t to, float t,
                              int32_t mode) const
{
    const BoneNode* keys = m_ppKeys[bone];
    if (m_nVersion != 2)
    {
        if (from == to)
            result = keys[from];
        else
            BlendKeys(result, keys[from], keys[to], t, mode);
        return;
    }
    const uint32_t n = m_pStoredKeyCounts[bone];
    if (n == 1)
    {
        result = keys[0];
        return;
    }
    const uint16_t* numbers = m_ppKeyNumbers[bone];
    // The stored key at or before from (the first one is key 0), then the
    // one at or before to.
    uint32_t s = uint32_t(std::upper_bound(numbers, numbers + n, from) - numbers) - 1;
    const float atFrom = PositionAt(m_KeyTime.Times, numbers, n, s, from);
    float atTo = atFrom;
    if (to != from)
    {
        while (s + 1 < n && numbers[s + 1] <= to)
            ++s;
        atTo = PositionAt(m_KeyTime.Times, numbers, n, s, to);
    }
    float p = atFrom + (atTo - atFrom) * t;
    // Within the stored keys whatever weight a caller gives.
    if (!(p > 0.0f))
        p = 0.0f;
    else if (p > float(n - 1))
        p = float(n - 1);
    const uint32_t i = uint32_t(p);
    const float f = p - float(i);
    if (f != 0.0f && i < n - 1)
        BlendKeys(result, keys[i], keys[i + 1], f, mode);
    else
        result = keys[std::min(i, n - 1)];
}

void _ActionPart::GetPoses(BoneNode* results, uint32_t from, uint32_t to, float t, int32_t mode) const
{
    const uint32_t keys = m_KeyTime.KeyCount;
    if (!results || !m_ppKeys || keys == 0)
        return;
    from = std::min(from, keys - 1);
    to = std::min(to, keys - 1);
    for (uint32_t b = 0; b < m_dwBoneCount; ++b)
        GetBonePose(b, results[b], from, to, t, mode);
}

void _ActionPart::SlerpBoneToResult(D3DXMATRIX* out, uint32_t flags, const TweenParam& tween) const
{
    const uint32_t keys = m_KeyTime.KeyCount;
    if (!out || !m_ppKeys || keys == 0)
        return;
    const uint32_t from = std::min(tween.from, keys - 1);
    const uint32_t to = std::min(tween.to, keys - 1);
    const uint32_t mode = flags & 3;
    for (uint32_t b = 0; b < m_dwBoneCount; ++b)
    {
        // The two keys as version 1 holds them; version 2 evaluates them.
        BoneNode evaluated[2];
        const BoneNode* a = m_ppKeys[b] + from;
        const BoneNode* z = m_ppKeys[b] + to;
        if (m_nVersion == 2)
        {
            evaluated[0] = evaluated[1] = DefaultBoneNode();
            GetBonePose(b, evaluated[0], from, from, 1.0f, kPoseMode);
            GetBonePose(b, evaluated[1], to, to, 1.0f, kPoseMode);
            evaluated[0].MatrixB = evaluated[0].MatrixA;
            evaluated[1].MatrixB = evaluated[1].MatrixA;
            a = &evaluated[0];
            z = &evaluated[1];
        }
        D3DXMATRIX& target = out[m_pBoneIndices[b]];
        if (mode == 1 || mode == 2)
        {
            if (from == to)
            {
                target = a->MatrixA;
            }
            else
            {
                BoneNode pose;
                SlerpPose(pose, *a, *z, tween.fraction);
                PoseMatrix(target, pose.Rotation, pose.Position, pose.Scale);
            }
        }
        else if (from == to)
        {
            target = a->MatrixB;
        }
        else
        {
            SlerpLinear(target, a->MatrixB, z->MatrixB, tween.fraction);
        }
    }
}

void _ActionPart::FixBone()
{
    const float part = float(uint32_t(m_nPartIndex));
    for (uint32_t b = 0; b < m_dwBoneCount; ++b)
    {
        const uint32_t n = get_StoredKeyCount(b);
        for (uint32_t k = 0; k < n; ++k)
            m_ppKeys[b][k].PositionW = part;
    }
}

int _ActionPart::Save(XbcNodeWriter* node)
{
    if (!node)
        return 0;
    RestoreObjects();
    if (!m_KeyTime.Save(node->GetNodeForce("KeyTime")))
        return 0;
    node->SetMagic(kMagic);
    node->SetValueI("Version", 1);
    node->SetValueData("BoundBox", K3Box3{m_BoundBox.min, m_BoundBox.max});
    node->SetValueI("PartIndex", m_nPartIndex);
    node->SetValueDW("BoneCount", m_dwBoneCount);
    if (!io::WriteAll(node->m_data, m_pBoneIndices, 4 * uint64_t(m_dwBoneCount)))
        return 0;
    const uint32_t keys = m_KeyTime.KeyCount;
    for (uint32_t b = 0; b < m_dwBoneCount; ++b)
    {
        if (m_nVersion != 2)
        {
            if (!io::WriteAll(node->m_data, m_ppKeys[b], uint64_t(keys) * sizeof(BoneNode)))
                return 0;
            continue;
        }
        for (uint32_t k = 0; k < keys; ++k)
        {
            BoneNode pose = DefaultBoneNode();
            GetBonePose(b, pose, k, k, 1.0f, kPoseMode);
            pose.MatrixB = pose.MatrixA;
            if (!io::WriteAll(node->m_data, &pose, sizeof pose))
                return 0;
        }
    }
    return 1;
}
} // namespace k3d::model
