#pragma once
// Vectors and planes, laid out as their D3DX counterparts so that they pass
// to any D3DX function or to the device unchanged.
#include "d3dx9math.h"
#include "qfxgeometry_api.h"

struct QFXGEOMETRY_API K3Vector2 : public D3DXVECTOR2
{
    K3Vector2() = default;
    constexpr K3Vector2(float fx, float fy) : D3DXVECTOR2(fx, fy) {}
    constexpr K3Vector2(const D3DXVECTOR2& v) : D3DXVECTOR2(v) {}

    // The vector scaled to length 1; the zero vector gives (0, 0).
    K3Vector2 GetNormalized() const;
    // Scales this vector to length 1 in place, by the same rule.
    K3Vector2& Normalize();
};

struct QFXGEOMETRY_API K3Vector3 : public D3DXVECTOR3
{
    K3Vector3() = default;
    constexpr K3Vector3(float fx, float fy, float fz) : D3DXVECTOR3(fx, fy, fz) {}
    constexpr K3Vector3(const D3DVECTOR& v) : D3DXVECTOR3(v) {}

    static const K3Vector3 ZERO;
    static const K3Vector3 ONE;
    static const K3Vector3 UNIT_X;
    static const K3Vector3 UNIT_Y;
    static const K3Vector3 UNIT_Z;
    static const K3Vector3 UNIT_MINUS_X;
    static const K3Vector3 UNIT_MINUS_Y;
    static const K3Vector3 UNIT_MINUS_Z;
};

struct QFXGEOMETRY_API K3Vector4 : public D3DXVECTOR4
{
    K3Vector4() = default;
    constexpr K3Vector4(float fx, float fy, float fz, float fw) : D3DXVECTOR4(fx, fy, fz, fw) {}
    constexpr K3Vector4(const D3DXVECTOR4& v) : D3DXVECTOR4(v) {}

    static const K3Vector4 ZERO;
    static const K3Vector4 ONE;
    static const K3Vector4 UNIT_X;
    static const K3Vector4 UNIT_Y;
    static const K3Vector4 UNIT_Z;
    static const K3Vector4 UNIT_W;
    static const K3Vector4 UNIT_MINUS_X;
    static const K3Vector4 UNIT_MINUS_Y;
    static const K3Vector4 UNIT_MINUS_Z;
    static const K3Vector4 UNIT_MINUS_W;
};

// The plane a*x + b*y + c*z + d = 0; positive values lie in front.
struct QFXGEOMETRY_API K3Plane3 : public D3DXPLANE
{
    K3Plane3() = default;
    constexpr K3Plane3(float fa, float fb, float fc, float fd) : D3DXPLANE(fa, fb, fc, fd) {}
    constexpr K3Plane3(const D3DXPLANE& p) : D3DXPLANE(p) {}

    static const K3Plane3 X_FRONT;
    static const K3Plane3 Y_FRONT;
    static const K3Plane3 Z_FRONT;
    static const K3Plane3 X_BACK;
    static const K3Plane3 Y_BACK;
    static const K3Plane3 Z_BACK;
};

static_assert(sizeof(K3Vector2) == sizeof(D3DXVECTOR2));
static_assert(sizeof(K3Vector3) == sizeof(D3DXVECTOR3));
static_assert(sizeof(K3Vector4) == sizeof(D3DXVECTOR4));
static_assert(sizeof(K3Plane3) == sizeof(D3DXPLANE));
