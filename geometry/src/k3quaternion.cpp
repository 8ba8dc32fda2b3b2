// Operations on K3Quaternion.
#include <cmath>

#include "k3measure.h"
#include "k3quaternion.h"

// Converts quaternions to and from angles and axes, rotates vectors and takes logarithms. Two
// conventions meet here: ToAxes, FromAxes and the vector operator use the inverse of the rotation
// whose axes XAxis, YAxis and ZAxis return, so the two groups cannot be mixed freely.
const K3Quaternion K3Quaternion::IDENTITY(0, 0, 0, 1);
const K3Quaternion K3Quaternion::ZERO(0, 0, 0, 0);

// Combines half-angle turns of a about x, b about y and c about z. With b and c zero this leaves x
// = sin(a/2) and w = cos(a/2).
void K3Quaternion::FromEular(float a, float b, float c)
{
    const float sa = std::sin(a * 0.5f), ca = std::cos(a * 0.5f);
    const float sb = std::sin(b * 0.5f), cb = std::cos(b * 0.5f);
    const float sc = std::sin(c * 0.5f), cc = std::cos(c * 0.5f);
    x = sa * cb * cc - ca * sb * sc;
    y = ca * sb * cc + sa * cb * sc;
    z = ca * cb * sc - sa * sb * cc;
    w = ca * cb * cc + sa * sb * sc;
}

void K3Quaternion::ToAxes(D3DVECTOR& ax, D3DVECTOR& ay, D3DVECTOR& az) const
{
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, this);
    ax = D3DVECTOR{m._11, m._21, m._31};
    ay = D3DVECTOR{m._12, m._22, m._32};
    az = D3DVECTOR{m._13, m._23, m._33};
}

// Places the axes in the matrix columns, mirroring ToAxes; they must be orthonormal to describe a
// rotation.
void K3Quaternion::FromAxes(const D3DVECTOR& ax, const D3DVECTOR& ay, const D3DVECTOR& az)
{
    const D3DXMATRIX m(ax.x, ay.x, az.x, 0, ax.y, ay.y, az.y, 0, ax.z, ay.z, az.z, 0, 0, 0, 0, 1);
    D3DXQuaternionRotationMatrix(this, &m);
}

K3Vector3 K3Quaternion::XAxis() const
{
    return K3Vector3(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y));
}

K3Vector3 K3Quaternion::YAxis() const
{
    return K3Vector3(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (w * x + y * z));
}

K3Vector3 K3Quaternion::ZAxis() const
{
    return K3Vector3(2 * (w * y + x * z), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y));
}

D3DVECTOR K3Quaternion::operator*(const D3DVECTOR& v) const
{
    // The negated vector part applies the inverse turn: a quarter turn about z takes (1,0,0) to
    // (0,-1,0), while XAxis gives (0,1,0).
    const D3DXVECTOR3 u(-x, -y, -z), p(v);
    D3DXVECTOR3 t, ut;
    D3DXVec3Cross(&t, &u, &p);
    D3DXVec3Cross(&ut, &u, &t);
    return p + t * (2.0f * w) + ut * 2.0f;
}

void K3Quaternion::Log()
{
    const float oldW = w;
    w = 0.0f;
    // Expects a unit quaternion. The guard keeps acos in range, and near-zero sines skip the
    // division, leaving x, y and z unscaled.
    if (std::fabs(oldW) < 1.0f)
    {
        const float theta = std::acos(oldW);
        const float s = std::sin(theta);
        if (std::fabs(s) >= 1e-6f)
        {
            const float k = theta / s;
            x *= k;
            y *= k;
            z *= k;
        }
    }
}

K3Quaternion K3Quaternion::GetLog() const
{
    K3Quaternion q(*this);
    q.Log();
    return q;
}

void K3Quaternion::ToYawPicthRoll(float& a, float& b, float& c) const
{
    D3DXVECTOR3 axis;
    float angle;
    D3DXQuaternionToAxisAngle(this, &axis, &angle);
    // c is the turn about the axis, while b and a only give the axis direction, so FromEular does
    // not generally reverse this.
    c = angle;
    b = CalAngleXZ(axis);
    a = CalAngleYZ(axis);
}
