#pragma once
// Quaternions (x, y, z, w) in the D3DX convention: the rotation by angle a
// about the unit axis n is (n sin(a/2), cos(a/2)).
#include "k3vector.h"
#include "qfxgeometry_api.h"

struct QFXGEOMETRY_API K3Quaternion : public D3DXQUATERNION
{
    K3Quaternion() = default;
    constexpr K3Quaternion(float fx, float fy, float fz, float fw) : D3DXQUATERNION(fx, fy, fz, fw) {}
    constexpr K3Quaternion(const D3DXQUATERNION& q) : D3DXQUATERNION(q) {}

    // The turn by a about x, then by b about y, then by c about z.
    void FromEular(float a, float b, float c);
    // The columns of the rotation matrix.
    void ToAxes(D3DVECTOR& x, D3DVECTOR& y, D3DVECTOR& z) const;
    // From the columns of a rotation matrix.
    void FromAxes(const D3DVECTOR& x, const D3DVECTOR& y, const D3DVECTOR& z);
    // The rows of the rotation matrix: the images of the axes.
    K3Vector3 XAxis() const;
    K3Vector3 YAxis() const;
    K3Vector3 ZAxis() const;

    using D3DXQUATERNION::operator*;
    // v rotated by the conjugate, which equals the rotation matrix applied
    // to v as a column vector.
    D3DVECTOR operator*(const D3DVECTOR& v) const;

    // w becomes 0; (x, y, z) is scaled by theta / sin(theta), theta = acos(w),
    // when |w| < 1 and sin(theta) is not tiny.
    void Log();
    K3Quaternion GetLog() const;
    // c: the angle; b and a: the angles of the rotation axis in the x-z and
    // y-z planes (CalAngleXZ and CalAngleYZ).
    void ToYawPicthRoll(float& a, float& b, float& c) const;

    static const K3Quaternion IDENTITY;
    static const K3Quaternion ZERO;
};

static_assert(sizeof(K3Quaternion) == sizeof(D3DXQUATERNION));
