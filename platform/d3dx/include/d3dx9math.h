#pragma once
// The D3DX 9 math types and the math functions the system calls, declared and
// written by us. The types keep the published layouts; the functions give the
// published results in single precision, with row vectors (p' = p * M) and
// return their output pointer, or null where a result does not exist.
#include <cstdint>
#include <cstring>

#include "d3d9mathtypes.h"

struct D3DXMATRIX;
struct D3DXQUATERNION;

struct D3DXFLOAT16
{
    WORD value;
};

struct D3DXVECTOR2
{
    float x;
    float y;

    D3DXVECTOR2() = default;
    constexpr D3DXVECTOR2(float fx, float fy) : x(fx), y(fy) {}
    explicit D3DXVECTOR2(const float* f) : x(f[0]), y(f[1]) {}

    operator float*() { return &x; }
    operator const float*() const { return &x; }

    D3DXVECTOR2& operator+=(const D3DXVECTOR2& v)
    {
        x += v.x;
        y += v.y;
        return *this;
    }
    D3DXVECTOR2& operator-=(const D3DXVECTOR2& v)
    {
        x -= v.x;
        y -= v.y;
        return *this;
    }
    D3DXVECTOR2& operator*=(float f)
    {
        x *= f;
        y *= f;
        return *this;
    }
    D3DXVECTOR2& operator/=(float f)
    {
        const float inv = 1.0f / f;
        x *= inv;
        y *= inv;
        return *this;
    }

    D3DXVECTOR2 operator+() const { return *this; }
    D3DXVECTOR2 operator-() const { return D3DXVECTOR2(-x, -y); }
    D3DXVECTOR2 operator+(const D3DXVECTOR2& v) const { return D3DXVECTOR2(x + v.x, y + v.y); }
    D3DXVECTOR2 operator-(const D3DXVECTOR2& v) const { return D3DXVECTOR2(x - v.x, y - v.y); }
    D3DXVECTOR2 operator*(float f) const { return D3DXVECTOR2(x * f, y * f); }
    D3DXVECTOR2 operator/(float f) const
    {
        const float inv = 1.0f / f;
        return D3DXVECTOR2(x * inv, y * inv);
    }
    friend D3DXVECTOR2 operator*(float f, const D3DXVECTOR2& v) { return v * f; }

    bool operator==(const D3DXVECTOR2& v) const { return x == v.x && y == v.y; }
    bool operator!=(const D3DXVECTOR2& v) const { return !(*this == v); }
};

struct D3DXVECTOR3 : public D3DVECTOR
{
    D3DXVECTOR3() = default;
    constexpr D3DXVECTOR3(float fx, float fy, float fz) : D3DVECTOR{fx, fy, fz} {}
    constexpr D3DXVECTOR3(const D3DVECTOR& v) : D3DVECTOR(v) {}
    explicit D3DXVECTOR3(const float* f) : D3DVECTOR{f[0], f[1], f[2]} {}

    operator float*() { return &x; }
    operator const float*() const { return &x; }

    D3DXVECTOR3& operator+=(const D3DXVECTOR3& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    D3DXVECTOR3& operator-=(const D3DXVECTOR3& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    D3DXVECTOR3& operator*=(float f)
    {
        x *= f;
        y *= f;
        z *= f;
        return *this;
    }
    D3DXVECTOR3& operator/=(float f)
    {
        const float inv = 1.0f / f;
        x *= inv;
        y *= inv;
        z *= inv;
        return *this;
    }

    D3DXVECTOR3 operator+() const { return *this; }
    D3DXVECTOR3 operator-() const { return D3DXVECTOR3(-x, -y, -z); }
    D3DXVECTOR3 operator+(const D3DXVECTOR3& v) const { return D3DXVECTOR3(x + v.x, y + v.y, z + v.z); }
    D3DXVECTOR3 operator-(const D3DXVECTOR3& v) const { return D3DXVECTOR3(x - v.x, y - v.y, z - v.z); }
    D3DXVECTOR3 operator*(float f) const { return D3DXVECTOR3(x * f, y * f, z * f); }
    D3DXVECTOR3 operator/(float f) const
    {
        const float inv = 1.0f / f;
        return D3DXVECTOR3(x * inv, y * inv, z * inv);
    }
    friend D3DXVECTOR3 operator*(float f, const D3DXVECTOR3& v) { return v * f; }

    bool operator==(const D3DXVECTOR3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const D3DXVECTOR3& v) const { return !(*this == v); }
};

struct D3DXVECTOR4
{
    float x;
    float y;
    float z;
    float w;

    D3DXVECTOR4() = default;
    constexpr D3DXVECTOR4(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}
    constexpr D3DXVECTOR4(const D3DVECTOR& v, float fw) : x(v.x), y(v.y), z(v.z), w(fw) {}
    explicit D3DXVECTOR4(const float* f) : x(f[0]), y(f[1]), z(f[2]), w(f[3]) {}

    operator float*() { return &x; }
    operator const float*() const { return &x; }

    D3DXVECTOR4& operator+=(const D3DXVECTOR4& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        w += v.w;
        return *this;
    }
    D3DXVECTOR4& operator-=(const D3DXVECTOR4& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        w -= v.w;
        return *this;
    }
    D3DXVECTOR4& operator*=(float f)
    {
        x *= f;
        y *= f;
        z *= f;
        w *= f;
        return *this;
    }
    D3DXVECTOR4& operator/=(float f) { return *this *= 1.0f / f; }

    D3DXVECTOR4 operator+() const { return *this; }
    D3DXVECTOR4 operator-() const { return D3DXVECTOR4(-x, -y, -z, -w); }
    D3DXVECTOR4 operator+(const D3DXVECTOR4& v) const
    {
        return D3DXVECTOR4(x + v.x, y + v.y, z + v.z, w + v.w);
    }
    D3DXVECTOR4 operator-(const D3DXVECTOR4& v) const
    {
        return D3DXVECTOR4(x - v.x, y - v.y, z - v.z, w - v.w);
    }
    D3DXVECTOR4 operator*(float f) const { return D3DXVECTOR4(x * f, y * f, z * f, w * f); }
    D3DXVECTOR4 operator/(float f) const { return *this * (1.0f / f); }
    friend D3DXVECTOR4 operator*(float f, const D3DXVECTOR4& v) { return v * f; }

    bool operator==(const D3DXVECTOR4& v) const { return x == v.x && y == v.y && z == v.z && w == v.w; }
    bool operator!=(const D3DXVECTOR4& v) const { return !(*this == v); }
};

struct D3DXQUATERNION
{
    float x;
    float y;
    float z;
    float w;

    D3DXQUATERNION() = default;
    constexpr D3DXQUATERNION(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}
    explicit D3DXQUATERNION(const float* f) : x(f[0]), y(f[1]), z(f[2]), w(f[3]) {}

    operator float*() { return &x; }
    operator const float*() const { return &x; }

    D3DXQUATERNION& operator+=(const D3DXQUATERNION& q)
    {
        x += q.x;
        y += q.y;
        z += q.z;
        w += q.w;
        return *this;
    }
    D3DXQUATERNION& operator-=(const D3DXQUATERNION& q)
    {
        x -= q.x;
        y -= q.y;
        z -= q.z;
        w -= q.w;
        return *this;
    }
    D3DXQUATERNION& operator*=(const D3DXQUATERNION& q);
    D3DXQUATERNION& operator*=(float f)
    {
        x *= f;
        y *= f;
        z *= f;
        w *= f;
        return *this;
    }
    D3DXQUATERNION& operator/=(float f) { return *this *= 1.0f / f; }

    D3DXQUATERNION operator+() const { return *this; }
    D3DXQUATERNION operator-() const { return D3DXQUATERNION(-x, -y, -z, -w); }
    D3DXQUATERNION operator+(const D3DXQUATERNION& q) const
    {
        return D3DXQUATERNION(x + q.x, y + q.y, z + q.z, w + q.w);
    }
    D3DXQUATERNION operator-(const D3DXQUATERNION& q) const
    {
        return D3DXQUATERNION(x - q.x, y - q.y, z - q.z, w - q.w);
    }
    // The rotation of this quaternion followed by that of q, as the product
    // of their matrices in the same order.
    D3DXQUATERNION operator*(const D3DXQUATERNION& q) const;
    D3DXQUATERNION operator*(float f) const { return D3DXQUATERNION(x * f, y * f, z * f, w * f); }
    D3DXQUATERNION operator/(float f) const { return *this * (1.0f / f); }
    friend D3DXQUATERNION operator*(float f, const D3DXQUATERNION& q) { return q * f; }

    bool operator==(const D3DXQUATERNION& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const D3DXQUATERNION& q) const { return !(*this == q); }
};

// The plane a*x + b*y + c*z + d = 0.
struct D3DXPLANE
{
    float a;
    float b;
    float c;
    float d;

    D3DXPLANE() = default;
    constexpr D3DXPLANE(float fa, float fb, float fc, float fd) : a(fa), b(fb), c(fc), d(fd) {}
    explicit D3DXPLANE(const float* f) : a(f[0]), b(f[1]), c(f[2]), d(f[3]) {}

    operator float*() { return &a; }
    operator const float*() const { return &a; }

    D3DXPLANE operator+() const { return *this; }
    D3DXPLANE operator-() const { return D3DXPLANE(-a, -b, -c, -d); }

    bool operator==(const D3DXPLANE& p) const { return a == p.a && b == p.b && c == p.c && d == p.d; }
    bool operator!=(const D3DXPLANE& p) const { return !(*this == p); }
};

struct D3DXMATRIX : public D3DMATRIX
{
    D3DXMATRIX() = default;
    constexpr D3DXMATRIX(const D3DMATRIX& mat) : D3DMATRIX(mat) {}
    explicit D3DXMATRIX(const float* f);
    constexpr D3DXMATRIX(float f11, float f12, float f13, float f14, float f21, float f22, float f23,
                         float f24, float f31, float f32, float f33, float f34, float f41, float f42,
                         float f43, float f44)
        : D3DMATRIX{{{f11, f12, f13, f14, f21, f22, f23, f24, f31, f32, f33, f34, f41, f42, f43, f44}}}
    {
    }

    float& operator()(UINT row, UINT col) { return m[row][col]; }
    float operator()(UINT row, UINT col) const { return m[row][col]; }

    operator float*() { return &_11; }
    operator const float*() const { return &_11; }

    D3DXMATRIX& operator*=(const D3DXMATRIX& mat);
    D3DXMATRIX& operator+=(const D3DXMATRIX& mat);
    D3DXMATRIX& operator-=(const D3DXMATRIX& mat);
    D3DXMATRIX& operator*=(float f);
    D3DXMATRIX& operator/=(float f) { return *this *= 1.0f / f; }

    D3DXMATRIX operator+() const { return *this; }
    D3DXMATRIX operator-() const { return *this * -1.0f; }
    D3DXMATRIX operator*(const D3DXMATRIX& mat) const;
    D3DXMATRIX operator+(const D3DXMATRIX& mat) const
    {
        D3DXMATRIX r(*this);
        return r += mat;
    }
    D3DXMATRIX operator-(const D3DXMATRIX& mat) const
    {
        D3DXMATRIX r(*this);
        return r -= mat;
    }
    D3DXMATRIX operator*(float f) const
    {
        D3DXMATRIX r(*this);
        return r *= f;
    }
    D3DXMATRIX operator/(float f) const { return *this * (1.0f / f); }
    friend D3DXMATRIX operator*(float f, const D3DXMATRIX& mat) { return mat * f; }

    bool operator==(const D3DXMATRIX& mat) const;
    bool operator!=(const D3DXMATRIX& mat) const { return !(*this == mat); }
};

static_assert(sizeof(D3DXVECTOR2) == 8);
static_assert(sizeof(D3DXVECTOR3) == 12);
static_assert(sizeof(D3DXVECTOR4) == 16);
static_assert(sizeof(D3DXQUATERNION) == 16);
static_assert(sizeof(D3DXPLANE) == 16);
static_assert(sizeof(D3DXMATRIX) == 64);
static_assert(sizeof(D3DXFLOAT16) == 2);

// Small helpers that the rest of the math is written with.
inline float D3DXVec2Length(const D3DXVECTOR2* v)
{
    return __builtin_sqrtf(v->x * v->x + v->y * v->y);
}
inline float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z;
}
inline float D3DXVec3LengthSq(const D3DXVECTOR3* v)
{
    return D3DXVec3Dot(v, v);
}
inline float D3DXVec3Length(const D3DXVECTOR3* v)
{
    return __builtin_sqrtf(D3DXVec3LengthSq(v));
}
inline D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    const D3DXVECTOR3 r(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
    *out = r;
    return out;
}
inline float D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v)
{
    return p->a * v->x + p->b * v->y + p->c * v->z + p->d;
}
inline D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out)
{
    *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return out;
}

// Vectors. A zero vector normalises to zero. The transforms are further
// down, inline.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v);
D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v);

// Planes. FromPoints has the normal (p2 - p1) x (p3 - p1), normalised;
// FromPointNormal keeps the normal as given. IntersectLine meets the whole
// line through v1 and v2 with the plane; null when they are parallel.
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                               const D3DXVECTOR3* p3);
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* normal);
D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* plane, const D3DXVECTOR3* v1,
                                    const D3DXVECTOR3* v2);

// Matrices. Every output may be one of the inputs. Inverse returns null and
// leaves out as it was when the matrix is singular (its determinant, written
// to det when det is not null, is zero or not finite).
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, FLOAT* det, const D3DXMATRIX* mat);
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2);
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, FLOAT x, FLOAT y, FLOAT z);
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, FLOAT sx, FLOAT sy, FLOAT sz);
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, FLOAT angle);
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, FLOAT angle);
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, FLOAT angle);
// A zero axis gives the identity.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, FLOAT angle);
// Roll about z first, then pitch about x, then yaw about y.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, FLOAT yaw, FLOAT pitch, FLOAT roll);
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q);
// Scaling about a centre in a rotated frame, then rotation about a centre,
// then translation. Any argument but out may be null (no such step).
D3DXMATRIX* D3DXMatrixTransformation(D3DXMATRIX* out, const D3DXVECTOR3* scalingCenter,
                                     const D3DXQUATERNION* scalingRotation, const D3DXVECTOR3* scaling,
                                     const D3DXVECTOR3* rotationCenter, const D3DXQUATERNION* rotation,
                                     const D3DXVECTOR3* translation);
// Mirror through the plane, which is normalised first.
D3DXMATRIX* D3DXMatrixReflect(D3DXMATRIX* out, const D3DXPLANE* plane);
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up);
D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up);
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, FLOAT fovy, FLOAT aspect, FLOAT zn, FLOAT zf);
D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* out, FLOAT fovy, FLOAT aspect, FLOAT zn, FLOAT zf);
D3DXMATRIX* D3DXMatrixPerspectiveLH(D3DXMATRIX* out, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf);
D3DXMATRIX* D3DXMatrixPerspectiveRH(D3DXMATRIX* out, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf);

// Quaternions (x, y, z, w) for the rotation by angle a about the unit axis n
// are (n * sin(a/2), cos(a/2)); their matrices are those of RotationAxis.
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* mat);
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, FLOAT yaw, FLOAT pitch, FLOAT roll);
// The axis is (x, y, z) as it stands, not normalised; the angle 2 * acos(w).
// Either output may be null.
void D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DXVECTOR3* axis, FLOAT* angle);
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q);
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* q1,
                                       const D3DXQUATERNION* q2);

// Ray probes: TRUE when some point origin + t * direction with t >= 0 lies in
// the box or sphere (surfaces included).
BOOL D3DXBoxBoundProbe(const D3DXVECTOR3* min, const D3DXVECTOR3* max, const D3DXVECTOR3* rayPosition,
                       const D3DXVECTOR3* rayDirection);
BOOL D3DXSphereBoundProbe(const D3DXVECTOR3* center, FLOAT radius, const D3DXVECTOR3* rayPosition,
                          const D3DXVECTOR3* rayDirection);

// IEEE half precision. The narrowing rounds to nearest, ties to even; values
// beyond the half range become infinities, NaNs stay NaNs.
FLOAT* D3DXFloat16To32Array(FLOAT* out, const D3DXFLOAT16* in, UINT n);
D3DXFLOAT16* D3DXFloat32To16Array(D3DXFLOAT16* out, const FLOAT* in, UINT n);

// One half widened as D3DXFloat16To32Array does (which calls this), inline
// for the same reason as the narrowing below. The half's exponent and
// mantissa shifted into a float's place and scaled by 2^112 give every
// normal and subnormal half exactly; infinity and NaN (exponent 31) keep
// their mantissa as the payload.
inline FLOAT D3DXFloat16To32(D3DXFLOAT16 h)
{
    const uint32_t sign = uint32_t(h.value & 0x8000) << 16;
    const uint32_t em = h.value & 0x7FFFu;
    uint32_t bits = em << 13;
    float f;
    if (em >= 0x7C00u) [[unlikely]]
        bits |= 0x7F800000u;
    else
    {
        const uint32_t scaleBits = 0x77800000u; // 2^112
        float scale;
        std::memcpy(&f, &bits, 4);
        std::memcpy(&scale, &scaleBits, 4);
        f *= scale;
        std::memcpy(&bits, &f, 4);
    }
    bits |= sign;
    std::memcpy(&f, &bits, 4);
    return f;
}

// One float narrowed as D3DXFloat32To16Array does (which calls this). Inline
// here because pose messages and vertex packing convert a few values at a
// time, where a call per value costs as much as the conversion.
//
// 65520 and above become infinity, NaN keeps its top payload bits. The
// normal range rebiases the exponent and rounds in one integer addition.
inline D3DXFLOAT16 D3DXFloat32To16(FLOAT f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
    uint32_t abs = bits & 0x7FFFFFFF;
    if (abs >= 0x477FF000u) [[unlikely]]
    {
        if (abs > 0x7F800000u)
            return D3DXFLOAT16{WORD(sign | 0x7E00 | ((abs >> 13) & 0x3FF))}; // NaN stays NaN
        return D3DXFLOAT16{WORD(sign | 0x7C00)};
    }
    if (abs < 0x38800000u) [[unlikely]]
    {
        // A subnormal or zero: adding 0.5 lines the half's bits up at the
        // bottom of the float's mantissa, rounded to nearest even by the
        // addition itself.
        const uint32_t magicBits = 0x3F000000u;
        float a, magic;
        std::memcpy(&a, &abs, 4);
        std::memcpy(&magic, &magicBits, 4);
        a += magic;
        uint32_t r;
        std::memcpy(&r, &a, 4);
        return D3DXFLOAT16{WORD(sign | (r - magicBits))};
    }
    // Exponent bias 127 to 15, plus just under half a unit, plus the odd bit
    // for ties; a carry into the exponent is the correct next value.
    abs += 0xC8000FFFu + ((abs >> 13) & 1);
    return D3DXFLOAT16{WORD(sign | (abs >> 13))};
}

inline D3DXQUATERNION D3DXQUATERNION::operator*(const D3DXQUATERNION& q) const
{
    D3DXQUATERNION r;
    D3DXQuaternionMultiply(&r, this, &q);
    return r;
}
inline D3DXQUATERNION& D3DXQUATERNION::operator*=(const D3DXQUATERNION& q)
{
    D3DXQuaternionMultiply(this, this, &q);
    return *this;
}

// Along the shorter arc. Inline, as animation blends it per bone per frame
// in tight loops.
inline D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* q1,
                                           const D3DXQUATERNION* q2, FLOAT t)
{
    const D3DXQUATERNION a = *q1;
    D3DXQUATERNION b = *q2;
    float cosine = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // The shorter arc: a negative cosine flips the signs of it and of b.
    // Done as a sign mask rather than a branch, which animation data takes
    // either way at random; flipping the sign bit is exactly the negation.
    const unsigned flip = cosine < 0.0f ? 0x80000000u : 0u;
    const auto negateIf = [flip](float f)
    { return __builtin_bit_cast(float, __builtin_bit_cast(unsigned, f) ^ flip); };
    cosine = negateIf(cosine);
    b = D3DXQUATERNION(negateIf(b.x), negateIf(b.y), negateIf(b.z), negateIf(b.w));
    float ka = 1.0f - t, kb = t;
    // Close quaternions: sin(theta) is too small to divide by; blend linearly.
    if (cosine < 1.0f - 1e-6f)
    {
        const float theta = __builtin_acosf(cosine);
        const float inv = 1.0f / __builtin_sinf(theta);
        ka = __builtin_sinf((1.0f - t) * theta) * inv;
        kb = __builtin_sinf(t * theta) * inv;
    }
    *out = D3DXQUATERNION(ka * a.x + kb * b.x, ka * a.y + kb * b.y, ka * a.z + kb * b.z, ka * a.w + kb * b.w);
    return out;
}
inline D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& mat) const
{
    D3DXMATRIX r;
    D3DXMatrixMultiply(&r, this, &mat);
    return r;
}
inline D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& mat)
{
    D3DXMatrixMultiply(this, this, &mat);
    return *this;
}

// Vector transforms. TransformCoord divides by the transformed w; Transform
// keeps w; TransformNormal ignores the translation row. Inline because the
// engine runs them over whole vertex arrays, where a call per point costs
// more than the arithmetic. The output may be the input.
inline D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* mat)
{
    const D3DXMATRIX& m = *mat;
    const float x = v->x, y = v->y, z = v->z, w = v->w;
    *out = D3DXVECTOR4(
        x * m._11 + y * m._21 + z * m._31 + w * m._41, x * m._12 + y * m._22 + z * m._32 + w * m._42,
        x * m._13 + y * m._23 + z * m._33 + w * m._43, x * m._14 + y * m._24 + z * m._34 + w * m._44);
    return out;
}
inline D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* mat)
{
    const D3DXVECTOR4 v4(*v, 1.0f);
    return D3DXVec4Transform(out, &v4, mat);
}
inline D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* mat)
{
    const D3DXMATRIX& m = *mat;
    const float x = v->x, y = v->y, z = v->z;
    const float w = x * m._14 + y * m._24 + z * m._34 + m._44;
    *out = D3DXVECTOR3((x * m._11 + y * m._21 + z * m._31 + m._41) / w,
                       (x * m._12 + y * m._22 + z * m._32 + m._42) / w,
                       (x * m._13 + y * m._23 + z * m._33 + m._43) / w);
    return out;
}
inline D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* mat)
{
    const D3DXMATRIX& m = *mat;
    const float x = v->x, y = v->y, z = v->z;
    *out = D3DXVECTOR3(x * m._11 + y * m._21 + z * m._31, x * m._12 + y * m._22 + z * m._32,
                       x * m._13 + y * m._23 + z * m._33);
    return out;
}
