#pragma once
// CActionSimulate: a point that walks scripted paths, with the two extra
// channels a camera target needs: a pitch turned at a bounded rate and a
// shot kick that springs back to zero. Plain data, no script class; the
// binding point owns two (the role's and the camera's).
//
// Paths are keyed 0, 1, 2 ... without gaps: a path is followed only while
// its key is below the number of paths. Times are the runtime's clock
// (System::currentTimeMillis), 64-bit milliseconds. Main thread only.
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "k3vector.h"

struct SimPoint
{
    K3Vector3 position{0, 0, 0};
    int64_t duration = 0; // milliseconds the point is held
    uint8_t loop = 1;     // 1: the path starts again after its last point
};

class CActionSimulate
{
public:
    static constexpr uint16_t kNoPath = 0xFFFF;
    // The camera path file: a little-endian int32 count, then records of
    // three float triples, of which the second is the position.
    static constexpr size_t kCameraRecordSize = 36;
    static constexpr size_t kCameraPositionOffset = 12;

    CActionSimulate();
    virtual ~CActionSimulate();
    CActionSimulate(const CActionSimulate&) = delete;
    CActionSimulate& operator=(const CActionSimulate&) = delete;

    // Stops following and deactivates; the paths, the recover rate and the
    // limits stay.
    void Reset();
    // Appends a point (loop 1) to the path of key, made when missing.
    void RegPositionParam(uint16_t key, const K3Vector3& position, int64_t duration);
    // Nothing on an empty table; otherwise sets the loop byte of every point
    // of key's path and makes key the current path (the point stays).
    void SetLoop(uint16_t key, bool loop);
    void ClearPaths();
    // The point current when the call began, stepping on when its duration
    // has passed; (0, 0, 0) while inactive or following nothing.
    K3Vector3 GetPosition();
    // The same at a time the caller read once for several channels.
    K3Vector3 GetPosition(int64_t now);
    // Turns the pitch by 0.017453292 / elapsed ms x speed within
    // [lower, upper]; nothing while inactive.
    void UpdatePitch(float upper, float lower, float speed);
    // Every position of the camera path file at path as a point of key; 1,
    // or -1 (nothing registered) for a null path, an unreadable file, a
    // count below 1 or no complete record.
    int LoadCameraCA(uint16_t key, const char* path, int64_t duration);
    // The file's bytes, read as LoadCameraCA reads them: only records that
    // are complete in the buffer, at most count of them.
    int LoadCameraData(uint16_t key, const char* data, size_t size, int64_t duration);
    // Units per second, kept per millisecond.
    void SetRecoverRate(const K3Vector3& perSecond);
    void SetOffsetLimits(const K3Vector3& upper, const K3Vector3& lower);
    // Moves the offset toward zero by the rate x the time since the last
    // recovery, never past zero.
    void RecoverOffset();
    void RecoverOffset(int64_t now);
    // offset += kick, clamped to [lower, upper] per member.
    void AddOffset(const K3Vector3& kick);
    void SetActive(bool on) { m_bActive = on; }
    bool IsActive() const { return m_bActive; }
    // Writes rotation.y; the pitch accumulator keeps its value.
    void SetPitch(float pitch) { m_Rotation.y = pitch; }
    // Accepted when index <= the number of paths (equal selects nothing).
    void SetPathIndex(uint16_t index);
    K3Vector3 GetRotation() const { return m_Rotation; }
    K3Vector3 GetOffset() const { return m_Offset; }

    // What tests and callers read back.
    uint16_t CurrentPath() const { return m_nCurPath; }
    uint16_t CurrentPoint() const { return m_nCurPoint; }
    float Pitch() const { return m_fPitch; }
    size_t PathCount() const { return m_Paths.size(); }
    const std::vector<SimPoint>* Path(uint16_t key) const;

private:
    // A path of up to this many points is followed from a copy inside the
    // simulation, next to the rest of what a frame reads, rather than from
    // its own heap array.
    static constexpr size_t kHeldPoints = 8;

    // The points of the current key, looked up once per choice of path and
    // again after its points changed (added, cleared, loop set); null (and
    // 0) without them.
    const SimPoint* CurrentPoints(size_t& count)
    {
        if (m_nCachedPath != m_nCurPath || !m_pCurPoints)
            LookUpPoints();
        count = m_nCurCount;
        return m_pCurPoints;
    }
    void LookUpPoints();

    std::map<uint16_t, std::unique_ptr<std::vector<SimPoint>>> m_Paths;
    const SimPoint* m_pCurPoints = nullptr;
    size_t m_nCurCount = 0;
    uint16_t m_nCachedPath = kNoPath;
    bool m_bActive = false;
    K3Vector3 m_Rotation{0, 0, 0};
    K3Vector3 m_Offset{0, 0, 0};
    K3Vector3 m_RecoverRate{0, 0, 0}; // units per millisecond
    K3Vector3 m_UpperLimit{0, 0, 0};
    K3Vector3 m_LowerLimit{0, 0, 0};
    uint16_t m_nCurPath = kNoPath;
    uint16_t m_nCurPoint = 0;
    int64_t m_nStepTime = 0;
    int64_t m_nPitchTime = 0;
    int64_t m_nRecoverTime = 0;
    float m_fPitch = 0;
    // The current path's points when it is short enough (see kHeldPoints).
    SimPoint m_HeldPoints[kHeldPoints];
};

// Inline: the binding point follows both of its paths for every model every
// frame.
inline K3Vector3 CActionSimulate::GetPosition(int64_t now)
{
    if (!m_bActive || m_nCurPath >= m_Paths.size())
        return K3Vector3(0, 0, 0);
    size_t count = 0;
    const SimPoint* path = CurrentPoints(count);
    if (!path || count == 0)
        return K3Vector3(0, 0, 0);
    // A path made again after ClearPaths may be shorter than the point
    // held: it starts over rather than reading past its end.
    if (m_nCurPoint >= count)
        m_nCurPoint = 0;
    const SimPoint& point = path[m_nCurPoint];
    const K3Vector3 position = point.position;

    if (now - m_nStepTime > point.duration)
    {
        const uint8_t loop = point.loop;
        m_nStepTime = now;
        if (size_t(m_nCurPoint) + 1 >= count)
            m_nCurPoint = 0;
        else
            ++m_nCurPoint;
        if (m_nCurPoint == 0 && loop == 0)
            m_nCurPath = kNoPath;
    }
    return position;
}

inline void CActionSimulate::RecoverOffset(int64_t now)
{
    const float elapsed = float(now - m_nRecoverTime);
    float* offset[3] = {&m_Offset.x, &m_Offset.y, &m_Offset.z};
    const float rate[3] = {m_RecoverRate.x, m_RecoverRate.y, m_RecoverRate.z};
    for (int i = 0; i < 3; ++i)
    {
        float& v = *offset[i];
        if (std::fabs(v) <= 0.00001f)
            continue;
        const float step = rate[i] * elapsed;
        if (v > 0)
        {
            v -= step;
            if (v < 0)
                v = 0;
        }
        else
        {
            v += step;
            if (v > 0)
                v = 0;
        }
    }
    m_nRecoverTime = now;
}
