// Camera animation files and their sampling (camanim.h).
#include "camanim.h"

#include <cmath>
#include <cstring>

#include "lumofile.h"
#include "ixprobe.h"

namespace
{
// Turns the bytes of a camera animation into keys and answers poses from them, by time or by where
// a point stands; it also builds and searches the line track and fills a rule's line.
// LoadFromBytes replaces the key list and length that both ways of sampling read. Sampling by time
// runs through Pair and Blend and keeps no state, while sampling by position starts from the
// cursor left by the call before. The track's searches probe the curve around its current
// parameter without moving it.
constexpr size_t kHeader = 12;
constexpr size_t kPoseRecord = 44;
constexpr size_t kLensRecord = 40;

uint32_t Word(const unsigned char* p)
{
    // Assembled byte by byte, so neither the alignment of p nor the machine's byte order matters:
    // 01 02 00 00 reads as 513.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
float Float(const unsigned char* p)
{
    const uint32_t w = Word(p);
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}
D3DXVECTOR3 Vec(const unsigned char* p)
{
    return D3DXVECTOR3(Float(p), Float(p + 4), Float(p + 8));
}
D3DXVECTOR3 Unit(const D3DXVECTOR3& v)
{
    D3DXVECTOR3 out = v;
    // A zero vector has no direction and comes back unchanged, so callers can get a result of
    // length 0.
    if (D3DXVec3Length(&v) > 0)
        D3DXVec3Normalize(&out, &v);
    return out;
}
} // namespace

bool CameraAnim::LoadFromBytes(const void* bytes, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    // This test must come first: it keeps size - kHeader below from wrapping around.
    if (!p || size < kHeader)
        return false;
    const uint64_t length = uint64_t(Word(p)) | uint64_t(Word(p + 4)) << 32;
    // The product is taken in 64 bits, so no 32-bit count can overflow it. Two keys need 168 bytes
    // after the header, 180 in all; surplus bytes are accepted.
    const uint32_t count = Word(p + 8);
    // The count is the file's word: it must fit the bytes that follow.
    if (uint64_t(count) * (kPoseRecord + kLensRecord) > size - kHeader)
        return false;
    // Parsed into a local list and moved in at the end, so the members change only once every key
    // is read. A count of 0 is valid and leaves the animation empty.
    std::vector<Key> keys(count);
    const unsigned char* pose = p + kHeader;
    // The lens records start after the last pose record, not beside each pose: with two keys at
    // byte 12 + 88 = 100.
    const unsigned char* lens = pose + size_t(count) * kPoseRecord;
    for (uint32_t i = 0; i < count; ++i, pose += kPoseRecord, lens += kLensRecord)
    {
        Key& k = keys[i];
        k.index = int(i);
        k.time = Word(pose);
        k.eye = Vec(pose + 8);
        k.lookAt = Vec(pose + 20);
        k.up = Vec(pose + 32);
        k.dir = Unit(k.lookAt - k.eye);
        k.fov = Float(lens + 8);
    }
    m_length = length;
    m_keys = std::move(keys);
    return true;
}

bool CameraAnim::LoadCameraAnim(const char* name)
{
    if (!name || !*name)
        return true;
    File file;
    const char* data = file.load(name, "rb");
    // A failed load counts as size 0, and the test below also stops a negative size before the
    // cast to size_t.
    const int size = data ? file.size() : 0;
    if (size <= 0)
        return true;
    if (!LoadFromBytes(data, size_t(size)))
        ixprobe::getInstance()->trace("camera animation %s: key count does not fit the file's %d bytes, not loaded\n", name, size);
    return true;
}

CameraAnim::Key CameraAnim::ZeroKey()
{
    Key k;
    // A default key has up (0, 1, 0) and direction (0, 0, 1), so both must be cleared by hand.
    k.up = D3DXVECTOR3(0, 0, 0);
    k.dir = D3DXVECTOR3(0, 0, 0);
    return k;
}

bool CameraAnim::Pair(uint32_t timeMs, size_t& index, float& f) const
{
    // The length is the file's signed word; 0 loops nothing.
    const int64_t length = int64_t(m_length);
    if (length == 0 || m_keys.size() < 2)
        return false;
    // The remainder takes the sign of the dividend, so t is not negative even for a negative
    // length. With length 100, 1234 ms gives 246 % 100 = 46.
    const uint32_t t = uint32_t(int64_t(timeMs / 5) % length);
    for (size_t i = 0; i + 1 < m_keys.size(); ++i)
    {
        const Key& a = m_keys[i];
        const Key& b = m_keys[i + 1];
        // Passing this test implies a.time < b.time, so the division below has a positive divisor;
        // two keys with equal times are never chosen as a pair.
        if (!(a.time <= t && t < b.time))
            continue;
        index = i;
        // For t = 46 between keys at 40 and 60, f is 6 / 20 = 0.3.
        f = float(double(t - a.time) / double(b.time - a.time));
        return true;
    }
    return false;
}

namespace
{
CameraAnim::Key Blend(const CameraAnim::Key& a, const CameraAnim::Key& b, float f)
{
    CameraAnim::Key out;
    out.index = a.index;
    out.time = a.time;
    out.eye = a.eye + (b.eye - a.eye) * f;
    out.lookAt = a.lookAt + (b.lookAt - a.lookAt) * f;
    // Blending unit vectors shortens them, hence Unit; exact opposites cancel halfway and stay
    // zero.
    out.dir = Unit(a.dir + (b.dir - a.dir) * f);
    out.up = Unit(a.up + (b.up - a.up) * f);
    out.fov = a.fov + (b.fov - a.fov) * f;
    return out;
}

// Signed and plain distance of a point to a key's plane (through the eye,
// normal direction x up). A degenerate plane gives 0 for both.
void PlaneDistance(const CameraAnim::Key& k, const D3DXVECTOR3& p, float& s, float& d)
{
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &k.dir, &k.up);
    const float len = D3DXVec3Length(&n);
    if (!(len > 0))
    {
        s = 0;
        d = 0;
        return;
    }
    // s is scaled by the length of n, so callers use only its sign; d is the true distance.
    s = D3DXVec3Dot(&n, &p) - D3DXVec3Dot(&n, &k.eye);
    d = std::fabs(s) / len;
}

float Share(float near, float far)
{
    // Both on their planes: the nearer key.
    const float sum = near + far;
    return sum > 0 ? near / sum : 0.0f;
}
} // namespace

bool CameraAnim::Sample(uint32_t timeMs, Key& out) const
{
    size_t i = 0;
    float f = 0;
    if (!Pair(timeMs, i, f))
        return false;
    out = Blend(m_keys[i], m_keys[i + 1], f);
    // Blend copied the time of key i; the sampled time replaces it.
    out.time = uint32_t(int64_t(timeMs / 5) % int64_t(m_length));
    return true;
}

CameraAnim::Key CameraAnim::SampleKey(uint32_t timeMs) const
{
    Key k = ZeroKey();
    Sample(timeMs, k);
    return k;
}

CameraAnim::Key CameraAnim::SampleByPosition(const D3DXVECTOR3& p)
{
    const int n = int(m_keys.size());
    if (n == 0)
        return ZeroKey();
    // Besides the first call, this catches a cursor left beyond the end of a shorter key list.
    if (m_cursor < 0 || m_cursor >= n)
    {
        int lo = 0, hi = n - 1;
        float s, dlo, dhi, dmid;
        PlaneDistance(m_keys[lo], p, s, dlo);
        PlaneDistance(m_keys[hi], p, s, dhi);
        while (hi - lo > 1)
        {
            const int mid = (lo + hi) / 2;
            PlaneDistance(m_keys[mid], p, s, dmid);
            // Drops the end whose plane is farther away. This compares distances, not signs, so it
            // yields only a starting key for the walk below.
            if (dhi < dlo)
            {
                lo = mid;
                dlo = dmid;
            }
            else
            {
                hi = mid;
                dhi = dmid;
            }
        }
        m_cursor = lo;
        m_lastKey = m_keys[lo];
    }
    const int c = m_cursor;
    float s0, d0;
    PlaneDistance(m_keys[c], p, s0, d0);
    // Each direction remembers the plane values of the key it visited last, so every test compares
    // two neighbouring keys.
    float sDown = s0, dDown = d0, sUp = s0, dUp = d0;
    for (int i = 1; i <= 20; ++i)
    {
        if (c - i >= 0)
        {
            float s, d;
            PlaneDistance(m_keys[c - i], p, s, d);
            // A product of 0 also ends the search: the point is on one of the planes, or a plane
            // is degenerate.
            if (sDown * s <= 0)
            {
                // Blends from the key nearer the start of the walk: distances 1 and 3 give a share
                // of 0.25. Index and time therefore come from key c - i + 1, though the cursor
                // moves to c - i.
                m_lastKey = Blend(m_keys[c - i + 1], m_keys[c - i], Share(dDown, d));
                m_cursor = c - i;
                return m_lastKey;
            }
            sDown = s;
            dDown = d;
        }
        if (c + i < n)
        {
            float s, d;
            PlaneDistance(m_keys[c + i], p, s, d);
            if (sUp * s <= 0)
            {
                m_lastKey = Blend(m_keys[c + i - 1], m_keys[c + i], Share(dUp, d));
                m_cursor = c + i;
                return m_lastKey;
            }
            sUp = s;
            dUp = d;
        }
    }
    return m_lastKey;
}

bool CameraAnim::EndPlane(const D3DXVECTOR3& p, D3DXPLANE& plane) const
{
    const size_t n = m_keys.size();
    if (n < 2)
        return false;
    size_t i, j;
    if (p == m_keys[0].eye)
    {
        i = 0;
        j = 1;
    }
    else if (p == m_keys[n - 1].eye)
    {
        i = n - 1;
        j = n - 2;
    }
    else
        return false;
    D3DXVECTOR3 normal;
    D3DXVec3Cross(&normal, &m_keys[i].dir, &m_keys[i].up);
    const D3DXVECTOR3 towards = m_keys[j].eye - m_keys[i].eye;
    // The cross product may point either way; flipping it puts the neighbour's eye on the positive
    // side.
    if (D3DXVec3Dot(&normal, &towards) < 0)
        normal = -normal;
    plane = D3DXPLANE(normal.x, normal.y, normal.z, -D3DXVec3Dot(&normal, &m_keys[i].eye));
    return true;
}

// The line track.

const float CLineLimitTrack::kBasis[4][4] = {
    {2, -2, 1, 1},
    {-3, 3, -2, -1},
    {0, 0, 1, 0},
    {1, 0, 0, 0},
};

void CLineLimitTrack::SetPoints(const std::vector<D3DXVECTOR3>& points)
{
    m_points = points;
    m_tangents.clear();
    m_lengths.clear();
    m_total = 0;
    m_closed = false;
    const size_t n = m_points.size();
    if (n >= 2)
    {
        const std::vector<D3DXVECTOR3>& P = m_points;
        m_closed = P.front() == P.back();
        m_tangents.resize(n);
        // On a closed curve the last point repeats the first, so the point before the start is P[n
        // - 2].
        m_tangents[0] = (P[1] - (m_closed && n > 2 ? P[n - 2] : P[0])) * 0.5f;
        for (size_t i = 1; i + 1 < n; ++i)
            m_tangents[i] = (P[i + 1] - P[i - 1]) * 0.5f;
        // Sharing the first tangent lets a closed curve pass its seam without a kink.
        m_tangents[n - 1] = m_closed ? m_tangents[0] : (P[n - 1] - P[n - 2]) * 0.5f;
        for (size_t i = 0; i + 1 < n; ++i)
        {
            const D3DXVECTOR3 chord = P[i + 1] - P[i];
            m_total += D3DXVec3Length(&chord);
            // Running totals: chords of 3 and 5 store 3 and 8.
            m_lengths.push_back(m_total);
        }
    }
    // Must come last, since evaluating the curve reads the points, tangents, lengths and closed
    // flag set above.
    GetPos(0, true);
}

D3DXVECTOR3 CLineLimitTrack::FindStep(const D3DXVECTOR3& q)
{
    float step = 0.5f;
    for (int i = 1; i <= 5; ++i)
    {
        // The divisor grows each round, so the steps are 0.5, 0.25, 0.083, 0.021 and 0.004; the
        // first that gets nearer wins. If both sides are equally near, a smaller step is tried.
        step /= float(i);
        const D3DXVECTOR3 a = Point(m_u + step) - q;
        const D3DXVECTOR3 b = Point(m_u - step) - q;
        const D3DXVECTOR3 c = m_current - q;
        const float da = D3DXVec3Length(&a), db = D3DXVec3Length(&b), dc = D3DXVec3Length(&c);
        float answer = 0;
        if (da > dc && dc < db)
            answer = 0;
        else if (da < dc && da < db)
            answer = step;
        else if (dc > db && da > db)
            answer = -step;
        if (answer != 0)
            return D3DXVECTOR3(answer, 0, 0);
    }
    return D3DXVECTOR3(0, 0, 0);
}

D3DXVECTOR3 CLineLimitTrack::SideOf(const D3DXVECTOR3& q, const D3DXVECTOR3& r)
{
    const D3DXVECTOR3 a = Unit(Point(m_u + 0.001f) - q);
    const D3DXVECTOR3 b = Unit(Point(m_u - 0.001f) - q);
    const D3DXVECTOR3 back = -r;
    D3DXVECTOR3 ca, cb;
    D3DXVec3Cross(&ca, &a, &back);
    D3DXVec3Cross(&cb, &b, &back);
    // With a and b of unit length, the cross products compare how far each probe lies off the line
    // of r. A tie gives 1.
    return D3DXVECTOR3(D3DXVec3Length(&ca) > D3DXVec3Length(&cb) ? -1.0f : 1.0f, 0, 0);
}

// The rule.

void CameraRule::SetLine(const D3DXVECTOR3& start, const D3DXVECTOR3& end)
{
    m_vLineStart = start;
    m_vLineEnd = end;
    m_vViewDir = Unit(end - start);
    const D3DXVECTOR3 d = end - start;
    m_fDistance = D3DXVec3Length(&d);
    m_bHasLine = true;
}

void CameraRule::createLineTrack(const std::vector<D3DXVECTOR3>& points)
{
    // Too few points leave an existing track in place.
    if (points.size() < 2)
        return;
    // A new track is made rather than the old one refilled, so copies of the rule keep theirs.
    m_pTrack = std::make_shared<CLineLimitTrack>(points);
}

D3DXVECTOR3 CameraRule::DirectionFromAngles(float a, float b, float c)
{
    constexpr float kDegree = 0.017453292f;
    D3DXMATRIX m;
    // The function takes yaw, pitch, roll, hence b before a. Angles of 0 give (0, 0, 1); b = 90
    // alone gives about (1, 0, 0).
    D3DXMatrixRotationYawPitchRoll(&m, b * kDegree, a * kDegree, c * kDegree);
    return D3DXVECTOR3(m._31, m._32, m._33);
}
