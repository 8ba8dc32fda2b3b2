// Matrix products, inverse and the transform and camera builders.
#include <cmath>

#include "d3dx9math.h"

// Builds and combines 4x4 matrices for row vectors: a point multiplies from the left, so the
// leftmost factor of a product acts first and translation sits in the fourth row. Builders write
// through out and return it, so calls can be nested; the inverse returns null instead when it has
// no usable determinant. D3DXMatrixMultiply joins the rotation builders into yaw-pitch-roll and
// into the general transformation, while both look-at forms share lookAlong and viewFromAxes.
// Nothing is kept between calls.
D3DXMATRIX::D3DXMATRIX(const float* f)
{
    for (int i = 0; i < 16; ++i)
        m[i / 4][i % 4] = f[i];
}

D3DXMATRIX& D3DXMATRIX::operator+=(const D3DXMATRIX& mat)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] += mat.m[r][c];
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator-=(const D3DXMATRIX& mat)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] -= mat.m[r][c];
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator*=(float f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] *= f;
    return *this;
}

// Compares exact float values: 0.0f equals -0.0f, and a matrix holding a NaN does not equal even
// itself.
bool D3DXMATRIX::operator==(const D3DXMATRIX& mat) const
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[r][c] != mat.m[r][c])
                return false;
    return true;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* m1, const D3DXMATRIX* m2)
{
    // Built in a temporary: out may be either input.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
    {
        const float a0 = m1->m[i][0], a1 = m1->m[i][1], a2 = m1->m[i][2], a3 = m1->m[i][3];
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a0 * m2->m[0][j] + a1 * m2->m[1][j] + a2 * m2->m[2][j] + a3 * m2->m[3][j];
    }
    *out = r;
    return out;
}

// Inverts by cofactors: the determinant and the adjugate are both put together from twelve 2x2
// minors. A scale of (2, 4, 8) gives s0 = 8, c5 = 8 and d = 64, so r.m[0][0] is 4 * 8 / 64 = 0.5.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, FLOAT* det, const D3DXMATRIX* mat)
{
    const float(*a)[4] = mat->m;
    // 2x2 minors of the top two rows (s) and of the bottom two rows (c).
    const float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    const float s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const float s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const float s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    const float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const float c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const float c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const float c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    // Laplace expansion along the top two rows: each s minor meets the c minor of the two columns
    // it leaves out, with the sign of that column choice.
    const float d = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    if (det)
        *det = d;
    // Only exactly zero, infinite or NaN determinants are refused, before out is written; a tiny
    // one still divides.
    if (d == 0.0f || !std::isfinite(d))
        return nullptr;
    const float k = 1.0f / d;

    // Gathered apart from out, which may be the same matrix as mat, whose entries a still reads.
    D3DXMATRIX r;
    r.m[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * k;
    r.m[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * k;
    r.m[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * k;
    r.m[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * k;
    r.m[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * k;
    r.m[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * k;
    r.m[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * k;
    r.m[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * k;
    r.m[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * k;
    r.m[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * k;
    r.m[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * k;
    r.m[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * k;
    r.m[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * k;
    r.m[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * k;
    r.m[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * k;
    r.m[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * k;
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, FLOAT x, FLOAT y, FLOAT z)
{
    *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, FLOAT sx, FLOAT sy, FLOAT sz)
{
    *out = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, FLOAT angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, FLOAT angle)
{
    // The minus sign sits opposite to the other two axis builders: at pi/2 the z axis becomes (1,
    // 0, 0) and x becomes (0, 0, -1).
    const float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, FLOAT angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    *out = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, FLOAT angle)
{
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, axis);
    // D3DXVec3Normalize leaves a zero vector zero; with no axis to turn about the result is the
    // identity.
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f)
        return D3DXMatrixIdentity(out);
    const float c = std::cos(angle), s = std::sin(angle), k = 1.0f - c;
    const float x = n.x, y = n.y, z = n.z;
    *out = D3DXMATRIX(k * x * x + c, k * x * y + s * z, k * x * z - s * y, 0, //
                      k * x * y - s * z, k * y * y + c, k * y * z + s * x, 0, //
                      k * x * z + s * y, k * y * z - s * x, k * z * z + c, 0, //
                      0, 0, 0, 1);
    return out;
}

// Applies roll about z first, then pitch about x, then yaw about y, the same order as
// D3DXQuaternionRotationYawPitchRoll.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, FLOAT yaw, FLOAT pitch, FLOAT roll)
{
    D3DXMATRIX rz, rx, ry;
    D3DXMatrixRotationZ(&rz, roll);
    D3DXMatrixRotationX(&rx, pitch);
    D3DXMatrixRotationY(&ry, yaw);
    D3DXMatrixMultiply(out, &rz, &rx);
    return D3DXMatrixMultiply(out, out, &ry);
}

// Expects a unit quaternion: the entries are not divided by its length, so another length would
// bring in distortion. A turn of pi/2 about z, z = w = 0.7071, gives the first row (0, 1, 0).
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q)
{
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    *out = D3DXMATRIX(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0, //
                      2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0, //
                      2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0, //
                      0, 0, 0, 1);
    return out;
}

namespace
{
// Swaps just the upper 3x3 part; the fourth row and column are copied as they are. For a pure
// rotation this is its inverse.
D3DXMATRIX transposed3(const D3DXMATRIX& m)
{
    D3DXMATRIX r = m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m.m[j][i];
    return r;
}
} // namespace

D3DXMATRIX* D3DXMatrixTransformation(D3DXMATRIX* out, const D3DXVECTOR3* scalingCenter,
                                     const D3DXQUATERNION* scalingRotation, const D3DXVECTOR3* scaling,
                                     const D3DXVECTOR3* rotationCenter, const D3DXQUATERNION* rotation,
                                     const D3DXVECTOR3* translation)
{
    // Msc^-1 * Msr^-1 * Ms * Msr * Msc * Mrc^-1 * Mr * Mrc * Mt, each step the
    // identity when its argument is absent. A rotation's inverse is its
    // transpose.
    D3DXMATRIX r, t;
    if (!scalingCenter && !scalingRotation && !rotationCenter)
    {
        // Without centres and scaling frame (the common placement): Ms * Mr
        // is the rotation's rows times the scale factors, the same products
        // the steps below make, without their multiplications by identities.
        if (rotation)
            D3DXMatrixRotationQuaternion(&r, rotation);
        else
            D3DXMatrixIdentity(&r);
        // Row i is scaled by factor i, which is Ms * Mr: the scale acts along the object's axes
        // before the turn.
        if (scaling)
        {
            const float f[3] = {scaling->x, scaling->y, scaling->z};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    r.m[i][j] *= f[i];
        }
        if (translation)
        {
            // The fourth column is still (0, 0, 0, 1) here, so adding to the fourth row equals
            // multiplying by the translation matrix.
            r._41 += translation->x;
            r._42 += translation->y;
            r._43 += translation->z;
        }
        *out = r;
        return out;
    }
    D3DXMatrixIdentity(&r);
    // Without a scaling the centre and the frame of scaling have no effect, so the whole group is
    // left out.
    if (scaling)
    {
        const D3DXVECTOR3 sc = scalingCenter ? *scalingCenter : D3DXVECTOR3(0, 0, 0);
        D3DXMatrixTranslation(&r, -sc.x, -sc.y, -sc.z);
        D3DXMATRIX sr;
        D3DXMatrixIdentity(&sr);
        if (scalingRotation)
            D3DXMatrixRotationQuaternion(&sr, scalingRotation);
        t = transposed3(sr);
        D3DXMatrixMultiply(&r, &r, &t);
        D3DXMatrixScaling(&t, scaling->x, scaling->y, scaling->z);
        D3DXMatrixMultiply(&r, &r, &t);
        D3DXMatrixMultiply(&r, &r, &sr);
        D3DXMatrixTranslation(&t, sc.x, sc.y, sc.z);
        D3DXMatrixMultiply(&r, &r, &t);
    }
    if (rotation)
    {
        const D3DXVECTOR3 rc = rotationCenter ? *rotationCenter : D3DXVECTOR3(0, 0, 0);
        D3DXMatrixTranslation(&t, -rc.x, -rc.y, -rc.z);
        D3DXMatrixMultiply(&r, &r, &t);
        D3DXMatrixRotationQuaternion(&t, rotation);
        D3DXMatrixMultiply(&r, &r, &t);
        D3DXMatrixTranslation(&t, rc.x, rc.y, rc.z);
        D3DXMatrixMultiply(&r, &r, &t);
    }
    if (translation)
    {
        r._41 += translation->x;
        r._42 += translation->y;
        r._43 += translation->z;
    }
    *out = r;
    return out;
}

// Mirrors points across the plane, p - 2 * (n . p + d) * n with the normal at unit length. For the
// plane (0, 0, 1, -1), that is z = 1, the point z = 3 goes to -3 + 2 = -1.
D3DXMATRIX* D3DXMatrixReflect(D3DXMATRIX* out, const D3DXPLANE* plane)
{
    float a = plane->a, b = plane->b, c = plane->c, d = plane->d;
    const float len = std::sqrt(a * a + b * b + c * c);
    if (len != 0.0f)
    {
        const float inv = 1.0f / len;
        a *= inv;
        b *= inv;
        c *= inv;
        d *= inv;
    }
    else
    {
        // A plane without a normal then yields the identity.
        a = b = c = d = 0.0f;
    }
    *out = D3DXMATRIX(1 - 2 * a * a, -2 * a * b, -2 * a * c, 0, //
                      -2 * a * b, 1 - 2 * b * b, -2 * b * c, 0, //
                      -2 * a * c, -2 * b * c, 1 - 2 * c * c, 0, //
                      -2 * a * d, -2 * b * d, -2 * c * d, 1);
    return out;
}

namespace
{
// The view matrix whose camera axes (in world space) are x, y and z.
D3DXMATRIX* viewFromAxes(D3DXMATRIX* out, const D3DXVECTOR3& eye, const D3DXVECTOR3& x, const D3DXVECTOR3& y,
                         const D3DXVECTOR3& z)
{
    *out = D3DXMATRIX(x.x, y.x, z.x, 0, //
                      x.y, y.y, z.y, 0, //
                      x.z, y.z, z.z, 0, //
                      -D3DXVec3Dot(&x, &eye), -D3DXVec3Dot(&y, &eye), -D3DXVec3Dot(&z, &eye), 1);
    return out;
}

// Builds an orthonormal camera frame: z along forward, x across up and z, y from both. up need not
// be a unit vector or square to forward, but it must not be parallel to it, as x would have no
// direction.
D3DXMATRIX* lookAlong(D3DXMATRIX* out, const D3DXVECTOR3& eye, const D3DXVECTOR3& forward,
                      const D3DXVECTOR3& up)
{
    D3DXVECTOR3 z, x, y;
    D3DXVec3Normalize(&z, &forward);
    D3DXVec3Cross(&x, &up, &z);
    D3DXVec3Normalize(&x, &x);
    D3DXVec3Cross(&y, &z, &x);
    return viewFromAxes(out, eye, x, y, z);
}
} // namespace

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up)
{
    return lookAlong(out, *eye, *at - *eye, *up);
}

D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up)
{
    // The camera looks down its -z axis.
    return lookAlong(out, *eye, *eye - *at, *up);
}

// Depth zn maps to 0 and zf to 1 after the division by w, which is the view z. With zn = 1 and zf
// = 5, z = 5 gives 5 * 1.25 - 1.25 = 5, and over 5 that is 1. zn must differ from zf.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, FLOAT fovy, FLOAT aspect, FLOAT zn, FLOAT zf)
{
    const float ys = 1.0f / std::tan(fovy * 0.5f);
    const float xs = ys / aspect;
    *out = D3DXMATRIX(xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, -zn * zf / (zf - zn), 0);
    return out;
}

// The view looks along -z, so w is -z: with zn = 1 and zf = 5, z = -5 gives 6.25 - 1.25 = 5, and
// over 5 that is 1.
D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* out, FLOAT fovy, FLOAT aspect, FLOAT zn, FLOAT zf)
{
    const float ys = 1.0f / std::tan(fovy * 0.5f);
    const float xs = ys / aspect;
    *out = D3DXMATRIX(xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0, zn * zf / (zn - zf), 0);
    return out;
}

// w and h are the view's size at the near plane: a point at x = w / 2, z = zn comes out with x =
// zn and w = zn, so 1 after the division.
D3DXMATRIX* D3DXMatrixPerspectiveLH(D3DXMATRIX* out, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf)
{
    *out = D3DXMATRIX(2 * zn / w, 0, 0, 0, 0, 2 * zn / h, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0,
                      zn * zf / (zn - zf), 0);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveRH(D3DXMATRIX* out, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf)
{
    *out = D3DXMATRIX(2 * zn / w, 0, 0, 0, 0, 2 * zn / h, 0, 0, 0, 0, zf / (zn - zf), -1, 0, 0,
                      zn * zf / (zn - zf), 0);
    return out;
}
