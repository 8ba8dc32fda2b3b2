#pragma once
// The game world's camera rules and camera animation files, shared by the
// debug tools' track camera and the game client (one implementation; an
// object library compiled into each of them).
//
// A camera animation file, little-endian:
//   total length (8 bytes: low 32-bit word, then high word);
//   key count N (32-bit);
//   N records of 44 bytes: time (32-bit), a word not read, eye position,
//     look-at point and up vector (3 floats each);
//   N records of 40 bytes, of which the third 32-bit word is the key's field
//     of view (a float, as the eye projection takes it).
// Main thread only (loads through the runtime's File).
//
// Beside the animation: the rule's line track (a Hermite curve through a
// list of points that the track camera slides along, behind ILimitedPos) and
// IntLerp, a linear ramp over integer times.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "d3dx9math.h"

class CameraAnim
{
public:
    struct Key
    {
        int index = 0;
        uint32_t time = 0;
        D3DXVECTOR3 eye{0, 0, 0};
        D3DXVECTOR3 lookAt{0, 0, 0};
        D3DXVECTOR3 up{0, 1, 0};
        // Unit vector from the eye to the look-at point.
        D3DXVECTOR3 dir{0, 0, 1};
        float fov = 0;
    };

    // Reads the whole file through the runtime's File. Always true; a file
    // that cannot be read, or whose key count does not fit its length,
    // leaves the animation as it was.
    bool LoadCameraAnim(const char* name);
    // The same from bytes already in memory; false (nothing changed) when
    // they do not hold a whole animation.
    bool LoadFromBytes(const void* bytes, size_t size);

    // The pose at a time in milliseconds: t = time / 5 modulo the length
    // (the length's word read as signed), between key i and key i + 1 with
    // key i time <= t < key i + 1 time; position and field of view linear,
    // direction and up linear then normalised, index that of key i. False,
    // out untouched, outside the keys: before the first, at or after the
    // last, a single key, length 0.
    bool Sample(uint32_t timeMs, Key& out) const;
    // The same as a value: the key with every field 0 where Sample is false.
    Key SampleKey(uint32_t timeMs) const;
    // The key for where a point stands: the keys' planes (through each eye,
    // spanned by its direction and up) are searched for the pair the point
    // lies between, up to 20 keys each way from the last pair found (found
    // first by bisection), and the pair is interpolated by the point's
    // distances to their planes. No sign change within reach: the key
    // found last, cursor kept. One key: that key; none: the all-zero key.
    Key SampleByPosition(const D3DXVECTOR3& point);
    // At the first or last key's eye exactly: true and the plane through it
    // whose normal points towards its neighbour key. False elsewhere and for
    // fewer than two keys.
    bool EndPlane(const D3DXVECTOR3& point, D3DXPLANE& plane) const;

    bool HasKeys() const { return !m_keys.empty(); }
    int KeyCount() const { return int(m_keys.size()); }
    const std::vector<Key>& Keys() const { return m_keys; }
    uint64_t Length() const { return m_length; }
    // The position sampler's pair (-1 before the first search; loading a
    // file does not reset it) and the key it answered last.
    int32_t Cursor() const { return m_cursor; }
    const Key& LastKey() const { return m_lastKey; }
    void Clear()
    {
        m_keys.clear();
        m_length = 0;
    }
    static Key ZeroKey();

private:
    // Key i and the factor towards key i + 1 for a time; false outside.
    bool Pair(uint32_t timeMs, size_t& i, float& f) const;

    uint64_t m_length = 0;
    std::vector<Key> m_keys;
    int32_t m_cursor = -1;
    Key m_lastKey = ZeroKey();
};

// A position limited to a curve: the track camera's slide.
class ILimitedPos
{
public:
    virtual ~ILimitedPos() = default;
    // The curve point at parameter u; with update it and u become current.
    virtual D3DXVECTOR3 GetPos(float u, bool update) = 0;
    // GetPos(current u + du), always made current.
    virtual D3DXVECTOR3 Advance(float du, bool flag) = 0;
    // (step, 0, 0): the step in u that brings the current point nearer to
    // the target, or 0.
    virtual D3DXVECTOR3 FindStep(const D3DXVECTOR3& target) = 0;
    // (-1, 0, 0) or (1, 0, 0): on which side of the curve a viewer at point
    // looking along direction stands. Changes nothing.
    virtual D3DXVECTOR3 SideOf(const D3DXVECTOR3& point, const D3DXVECTOR3& direction) = 0;
};

// A cubic Hermite curve through points, parameter u over the whole chord
// length (0 first point, 1 last). Closed when the first point equals the
// last exactly: u then wraps; open, it is clamped to [0, 1].
class CLineLimitTrack : public ILimitedPos
{
public:
    CLineLimitTrack() = default;
    explicit CLineLimitTrack(const std::vector<D3DXVECTOR3>& points) { SetPoints(points); }

    // Replaces the points, rebuilds the curve and makes the first point
    // current.
    void SetPoints(const std::vector<D3DXVECTOR3>& points);

    D3DXVECTOR3 GetPos(float u, bool update) override;
    D3DXVECTOR3 Advance(float du, bool flag) override;
    D3DXVECTOR3 FindStep(const D3DXVECTOR3& target) override;
    D3DXVECTOR3 SideOf(const D3DXVECTOR3& point, const D3DXVECTOR3& direction) override;

    bool IsClosed() const { return m_closed; }
    float Param() const { return m_u; }
    const D3DXVECTOR3& Current() const { return m_current; }
    float TotalLength() const { return m_total; }
    const std::vector<D3DXVECTOR3>& Points() const { return m_points; }
    const std::vector<D3DXVECTOR3>& Tangents() const { return m_tangents; }
    // Per segment, the chord length up to its end.
    const std::vector<float>& Lengths() const { return m_lengths; }
    // The Hermite basis (rows 2 -2 1 1, -3 3 -2 -1, 0 0 1 0, 1 0 0 0).
    static const float kBasis[4][4];

private:
    D3DXVECTOR3 Point(float u) const;

    std::vector<D3DXVECTOR3> m_points;
    std::vector<D3DXVECTOR3> m_tangents;
    std::vector<float> m_lengths;
    float m_total = 0;
    bool m_closed = false;
    float m_u = 0;
    D3DXVECTOR3 m_current{0, 0, 0};
};

// The curve point: inline, the track camera and its users evaluate it often.
inline D3DXVECTOR3 CLineLimitTrack::Point(float u) const
{
    const size_t count = m_points.size();
    if (count == 0)
        return D3DXVECTOR3(0, 0, 0);
    if (count == 1)
        return m_points[0];
    if (m_closed)
    {
        if (u > 0)
            u -= std::floor(u);
        else if (u < 0)
            u += std::floor(1 - u);
    }
    u = u < 0 ? 0 : (u > 1 ? 1 : u);
    if (!(u == u)) // NaN: the start
        u = 0;
    const float L = m_total * u;
    const int last = int(m_lengths.size()) - 1;
    int n = int(float(count) * u);
    n = n > last ? last : (n < 0 ? 0 : n);
    while (n > 0 && !(m_lengths[n - 1] < L))
        --n;
    while (n < last && m_lengths[n] < L)
        ++n;
    const float start = n > 0 ? m_lengths[n - 1] : 0.0f;
    const float length = m_lengths[n] - start;
    float t = length > 0 ? (L - start) / length : 0.0f;
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    // (t^3, t^2, t, 1) times the basis (kBasis): the weights of P0, P1, T0,
    // T1, written out. Exact at both ends: 1, 0, 0, 0 and 0, 1, 0, 0.
    const float t2 = t * t, t3 = t2 * t;
    const float w0 = 2 * t3 - 3 * t2 + 1, w1 = 3 * t2 - 2 * t3, w2 = t3 - 2 * t2 + t, w3 = t3 - t2;
    const D3DXVECTOR3& p0 = m_points[n];
    const D3DXVECTOR3& p1 = m_points[n + 1];
    const D3DXVECTOR3& d0 = m_tangents[n];
    const D3DXVECTOR3& d1 = m_tangents[n + 1];
    return D3DXVECTOR3(p0.x * w0 + p1.x * w1 + d0.x * w2 + d1.x * w3, p0.y * w0 + p1.y * w1 + d0.y * w2 + d1.y * w3,
                       p0.z * w0 + p1.z * w1 + d0.z * w2 + d1.z * w3);
}

inline D3DXVECTOR3 CLineLimitTrack::GetPos(float u, bool update)
{
    const D3DXVECTOR3 p = Point(u);
    if (update)
    {
        m_current = p;
        m_u = m_closed ? u : (u < 0 ? 0 : (u > 1 ? 1 : u));
    }
    return p;
}

inline D3DXVECTOR3 CLineLimitTrack::Advance(float du, bool)
{
    return GetPos(m_u + du, true);
}

// A value ramped linearly over integer times, held at both ends.
class IntLerp
{
public:
    // T1 equal to T0 becomes T0 + 1 (no division by zero).
    void Set(int32_t t0, float v0, int32_t t1, float v1)
    {
        m_t0 = t0;
        m_t1 = t1 == t0 ? t0 + 1 : t1;
        m_v0 = v0;
        m_v1 = v1;
    }
    float Value(int32_t t) const
    {
        double f = (double(t) - double(m_t0)) / (double(m_t1) - double(m_t0));
        f = f < 0 ? 0 : (f > 1 ? 1 : f);
        return m_v0 + (m_v1 - m_v0) * float(f);
    }
    int32_t T0() const { return m_t0; }
    int32_t T1() const { return m_t1; }
    float V0() const { return m_v0; }
    float V1() const { return m_v1; }

private:
    int32_t m_t0 = 0;
    int32_t m_t1 = 1;
    float m_v0 = 0;
    float m_v1 = 0;
};

// A camera rule. The defaults are those of a rule nobody filled.
class CameraRule
{
public:
    CameraRule() = default;
    CameraRule(const CameraRule&) = default;
    CameraRule& operator=(const CameraRule&) = default;
    virtual ~CameraRule() = default;

    int32_t m_nId = 0;
    std::string m_strName;
    int32_t m_nKind = 1;
    bool m_bSwitch = false; // column 5 of the camera table
    int32_t m_nMode = 0;
    D3DXVECTOR3 m_vLineStart{0, 0, 0};
    D3DXVECTOR3 m_vAxis{0, 0, 1};
    D3DXVECTOR3 m_vLineEnd{0, 0, 0};
    D3DXVECTOR3 m_vOffset{0, 0, 0};
    float m_fValue6 = 0.1f; // column 6
    float m_fValue7 = 0.1f; // column 7
    float m_fAngle = 180.0f;
    float m_fStep = 0.1f;
    float m_fDistance = 2.5f;
    CameraAnim m_anim;
    D3DXVECTOR3 m_vViewDir{0, 0, 0};
    float m_fFov = 40.0f; // degrees
    float m_fFixedFactor = 0.5f;
    bool m_bFlag = true;
    bool m_bHasLine = false;
    bool m_bHasBox = false;
    D3DXVECTOR3 m_vBoxMin{-10000, -10000, -10000};
    D3DXVECTOR3 m_vBoxMax{10000, 10000, 10000};
    D3DXVECTOR3 m_vColumn16{0, 0, 0};
    float m_fNearest = 5.0f;
    float m_fFarthest = 10.0f;
    // Shared with the copies of the rule: it lives while any refers to it.
    std::shared_ptr<CLineLimitTrack> m_pTrack;

    // The line from start to end: view direction along it, distance its
    // length, has-line set.
    void SetLine(const D3DXVECTOR3& start, const D3DXVECTOR3& end);
    // The rule's line track through the points; none for fewer than two.
    void createLineTrack(const std::vector<D3DXVECTOR3>& points);
    // The view direction of three angles in degrees: the forward row of the
    // yaw-pitch-roll rotation with yaw b, pitch a, roll c.
    static D3DXVECTOR3 DirectionFromAngles(float a, float b, float c);
};
