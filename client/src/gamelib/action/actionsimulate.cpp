// CActionSimulate: scripted paths, pitch and shot kick of a camera target.
#include "actionsimulate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lumofile.h"
#include "system.h"

namespace
{
// Puts the bytes together low byte first, whatever the host's order: 01 02 00 00 gives 513. Each
// byte is widened before its shift so that the top one does not run into an int's sign bit.
uint32_t ReadU32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

float ReadFloat(const unsigned char* p)
{
    const uint32_t bits = ReadU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}
} // namespace

CActionSimulate::CActionSimulate()
{
    Reset();
}

CActionSimulate::~CActionSimulate() = default;

// All three clocks restart together, so time that passed before the reset counts neither as a
// step, a turn nor a recovery.
void CActionSimulate::Reset()
{
    m_Rotation = K3Vector3(0, 0, 0);
    m_Offset = K3Vector3(0, 0, 0);
    m_nCurPath = kNoPath;
    m_nCurPoint = 0;
    m_fPitch = 0;
    m_bActive = false;
    const int64_t now = System::currentTimeMillis();
    m_nStepTime = now;
    m_nPitchTime = now;
    m_nRecoverTime = now;
}

void CActionSimulate::RegPositionParam(uint16_t key, const K3Vector3& position, int64_t duration)
{
    auto& path = m_Paths[key];
    if (!path)
        path = std::make_unique<std::vector<SimPoint>>();
    SimPoint point;
    point.position = position;
    point.duration = duration;
    // GetPosition looks at the flag of the point it leaves when it wraps, which is the last one. A
    // point added after SetLoop(key, false) therefore makes the path loop again.
    point.loop = 1;
    path->push_back(point);
    // The array may have moved.
    m_pCurPoints = nullptr;
}

void CActionSimulate::SetLoop(uint16_t key, bool loop)
{
    if (m_Paths.empty())
        return;
    auto it = m_Paths.find(key);
    if (it != m_Paths.end())
    {
        for (SimPoint& point : *it->second)
            point.loop = loop ? 1 : 0;
        // The held copy of the points is out of date.
        m_pCurPoints = nullptr;
    }
    // Reached for an unknown key too; GetPosition then answers zero because it finds no points.
    m_nCurPath = key;
}

// The chosen key and point number stay, so following goes on once a path is registered again under
// that key.
void CActionSimulate::ClearPaths()
{
    m_Paths.clear();
    m_pCurPoints = nullptr;
    m_nCurCount = 0;
    m_nCachedPath = kNoPath;
}

// Up to 8 points are copied into m_HeldPoints; with 9 the pointer goes straight into the path's
// vector. Either way it goes stale when the path changes, so code that alters m_Paths or its
// points must set m_pCurPoints to null.
void CActionSimulate::LookUpPoints()
{
    auto it = m_Paths.find(m_nCurPath);
    std::vector<SimPoint>* path = it == m_Paths.end() ? nullptr : it->second.get();
    m_pCurPoints = nullptr;
    m_nCurCount = 0;
    if (path && !path->empty())
    {
        m_nCurCount = path->size();
        if (m_nCurCount <= kHeldPoints)
        {
            std::copy(path->begin(), path->end(), m_HeldPoints);
            m_pCurPoints = m_HeldPoints;
        }
        else
            m_pCurPoints = path->data();
    }
    m_nCachedPath = m_nCurPath;
}

const std::vector<SimPoint>* CActionSimulate::Path(uint16_t key) const
{
    auto it = m_Paths.find(key);
    return it == m_Paths.end() ? nullptr : it->second.get();
}

K3Vector3 CActionSimulate::GetPosition()
{
    return GetPosition(System::currentTimeMillis());
}

void CActionSimulate::UpdatePitch(float upper, float lower, float speed)
{
    // The pitch clock is not moved while inactive, so the first turn after activation measures
    // from the last turn or Reset.
    if (!m_bActive)
        return;
    const int64_t now = System::currentTimeMillis();
    const float elapsed = float(now - m_nPitchTime);
    // The step divides by the time since the last call: two calls within
    // one millisecond would divide by zero, so the second turns nothing.
    if (elapsed > 0)
        m_fPitch += (0.017453292f / elapsed) * speed;
    m_nPitchTime = now;
    // The lower bound is applied last and wins if the two cross. Rotation.y is then overwritten,
    // so a value from SetPitch lasts only until the next active call.
    if (upper <= m_fPitch)
        m_fPitch = upper;
    if (lower >= m_fPitch)
        m_fPitch = lower;
    m_Rotation.y = m_fPitch;
}

int CActionSimulate::LoadCameraCA(uint16_t key, const char* path, int64_t duration)
{
    if (!path)
        return -1;
    File file(path, "rb", 300000);
    const int size = file.size();
    const char* data = file.getFileBuf();
    if (!data || size <= 0)
        return -1;
    // The file's own copy: the runtime's buffer stays the file cache's.
    std::vector<char> buffer(data, data + size);
    return LoadCameraData(key, buffer.data(), buffer.size(), duration);
}

// The points are appended, so loading into a key that already has some lengthens its path.
int CActionSimulate::LoadCameraData(uint16_t key, const char* data, size_t size, int64_t duration)
{
    if (!data || size < 4)
        return -1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    // The count is the file's word: below 1 nothing is read, and never more
    // records than the buffer holds whole.
    const int32_t count = int32_t(ReadU32(bytes));
    if (count <= 0)
        return -1;
    // A buffer of 86 bytes leaves 82 after the count, which is 2 whole records; a count of 5 is
    // then cut to 2.
    const size_t present = (size - 4) / kCameraRecordSize;
    const size_t records = std::min(size_t(count), present);
    if (records == 0)
        return -1;
    for (size_t i = 0; i < records; ++i)
    {
        const unsigned char* p = bytes + 4 + i * kCameraRecordSize + kCameraPositionOffset;
        RegPositionParam(key, K3Vector3(ReadFloat(p), ReadFloat(p + 4), ReadFloat(p + 8)), duration);
    }
    return 1;
}

void CActionSimulate::SetRecoverRate(const K3Vector3& perSecond)
{
    m_RecoverRate = K3Vector3(perSecond.x / 1000.0f, perSecond.y / 1000.0f, perSecond.z / 1000.0f);
}

// The present offset is not clamped again until the next AddOffset. Both limits start at zero, so
// until they are set every kick is clamped away.
void CActionSimulate::SetOffsetLimits(const K3Vector3& upper, const K3Vector3& lower)
{
    m_UpperLimit = upper;
    m_LowerLimit = lower;
}

void CActionSimulate::RecoverOffset()
{
    RecoverOffset(System::currentTimeMillis());
}

void CActionSimulate::AddOffset(const K3Vector3& kick)
{
    m_Offset += kick;
    m_Offset.x = std::max(std::min(m_Offset.x, m_UpperLimit.x), m_LowerLimit.x);
    m_Offset.y = std::max(std::min(m_Offset.y, m_UpperLimit.y), m_LowerLimit.y);
    m_Offset.z = std::max(std::min(m_Offset.z, m_UpperLimit.z), m_LowerLimit.z);
}

// With 3 paths, index 3 is accepted and stops the following, as GetPosition wants a key below the
// count. The point goes back to the first, but the step clock runs on.
void CActionSimulate::SetPathIndex(uint16_t index)
{
    if (index > m_Paths.size())
        return;
    m_nCurPoint = 0;
    m_nCurPath = index;
}
