// Quaternion conversions, products and interpolation.
#include <algorithm>
#include <cmath>

#include "d3dx9math.h"

// Converts rotations between quaternions, matrices, yaw-pitch-roll angles and axis-angle form, in
// the row vector convention of the matrix builders. Quaternion results are put in out whole after
// the inputs are read, so out may be one of them. Rotation inputs are expected to be of unit
// length, and D3DXQuaternionNormalize brings a quaternion there.
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* q1,
                                       const D3DXQUATERNION* q2)
{
    // q1 first, then q2: the Hamilton product q2 q1.
    const D3DXQUATERNION a = *q2, b = *q1;
    *out = D3DXQUATERNION(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, //
                          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, //
                          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, //
                          a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* mat)
{
    const D3DXMATRIX& m = *mat;
    // For a unit quaternion the trace is 4ww - 1, and each diagonal combination below singles out
    // x, y or z likewise.
    const float trace = m._11 + m._22 + m._33;
    D3DXQUATERNION q;
    // Divide by the largest of the four candidates for precision.
    if (trace > 0.0f)
    {
        // s is 4w. The identity has trace 3, so s = 4 and w = 0.25 * 4 = 1.
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = D3DXQUATERNION((m._23 - m._32) / s, (m._31 - m._13) / s, (m._12 - m._21) / s, 0.25f * s);
    }
    else if (m._11 > m._22 && m._11 > m._33)
    {
        // s is 4x here: a half turn about x has the diagonal (1, -1, -1), so s = 4 and x = 1.
        const float s = std::sqrt(1.0f + m._11 - m._22 - m._33) * 2.0f;
        q = D3DXQUATERNION(0.25f * s, (m._12 + m._21) / s, (m._13 + m._31) / s, (m._23 - m._32) / s);
    }
    else if (m._22 > m._33)
    {
        const float s = std::sqrt(1.0f + m._22 - m._11 - m._33) * 2.0f;
        q = D3DXQUATERNION((m._12 + m._21) / s, 0.25f * s, (m._23 + m._32) / s, (m._31 - m._13) / s);
    }
    else
    {
        const float s = std::sqrt(1.0f + m._33 - m._11 - m._22) * 2.0f;
        q = D3DXQUATERNION((m._13 + m._31) / s, (m._23 + m._32) / s, 0.25f * s, (m._12 - m._21) / s);
    }
    *out = q;
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, FLOAT yaw, FLOAT pitch, FLOAT roll)
{
    // Roll about z, then pitch about x, then yaw about y, as the matrix form.
    const float sy = std::sin(yaw * 0.5f), cy = std::cos(yaw * 0.5f);
    const float sp = std::sin(pitch * 0.5f), cp = std::cos(pitch * 0.5f);
    const float sr = std::sin(roll * 0.5f), cr = std::cos(roll * 0.5f);
    *out = D3DXQUATERNION(cy * sp * cr + sy * cp * sr, //
                          sy * cp * cr - cy * sp * sr, //
                          cy * cp * sr - sy * sp * cr, //
                          cy * cp * cr + sy * sp * sr);
    return out;
}

// The axis is the bare vector part, its length sin(angle / 2), not 1. Either output may be null.
void D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DXVECTOR3* axis, FLOAT* angle)
{
    if (axis)
        *axis = D3DXVECTOR3(q->x, q->y, q->z);
    // A unit quaternion's w may round just past 1; acos would give NaN.
    if (angle)
        *angle = 2.0f * std::acos(std::clamp(q->w, -1.0f, 1.0f));
}

D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q)
{
    const float len = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
    // A zero quaternion has no direction, so it stays zero rather than being divided by zero.
    if (len == 0.0f)
    {
        *out = D3DXQUATERNION(0, 0, 0, 0);
        return out;
    }
    *out = *q * (1.0f / len);
    return out;
}
