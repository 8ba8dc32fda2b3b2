// View, projection and shadow matrices, and screen positions carried back
// into space.
#include "k3camera.h"

namespace
{
// The projection builders below set just their non-zero elements and rely on the rest being zero.
D3DMATRIX zeroMatrix()
{
    return D3DMATRIX{{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}};
}

float dot(const D3DVECTOR& a, const D3DVECTOR& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The axes form the columns, and the last row moves the eye to the origin. With the eye at
// (0,0,-5) and look (0,0,1), the last row's z is 5, so the world origin lands 5 in front. Nothing
// is normalised: look, up and right must be unit length and perpendicular.
void viewMatrix(D3DMATRIX& out, const D3DVECTOR& eye, const D3DVECTOR& look, const D3DVECTOR& up,
                const D3DVECTOR& right)
{
    out = D3DXMATRIX(right.x, up.x, look.x, 0, //
                     right.y, up.y, look.y, 0, //
                     right.z, up.z, look.z, 0, //
                     -dot(eye, right), -dot(eye, up), -dot(eye, look), 1);
}
} // namespace

// Identical to ViewMatrix_rh. The handedness lies entirely in the vectors the caller passes.
void ViewMatrix_lh(D3DMATRIX& out, const D3DVECTOR& eye, const D3DVECTOR& look, const D3DVECTOR& up,
                   const D3DVECTOR& right)
{
    viewMatrix(out, eye, look, up, right);
}

void ViewMatrix_rh(D3DMATRIX& out, const D3DVECTOR& eye, const D3DVECTOR& look, const D3DVECTOR& up,
                   const D3DVECTOR& right)
{
    viewMatrix(out, eye, look, up, right);
}

// D3DX derives perpendicular unit axes itself, so up need not be exact here. It must not be
// parallel to the line from eye to at, though.
void LookAt_lh(D3DMATRIX& out, const D3DVECTOR& eye, const D3DVECTOR& at, const D3DVECTOR& up)
{
    const D3DXVECTOR3 e(eye), a(at), u(up);
    D3DXMATRIX m;
    out = *D3DXMatrixLookAtLH(&m, &e, &a, &u);
}

void LookAt_rh(D3DMATRIX& out, const D3DVECTOR& eye, const D3DVECTOR& at, const D3DVECTOR& up)
{
    const D3DXVECTOR3 e(eye), a(at), u(up);
    D3DXMATRIX m;
    out = *D3DXMatrixLookAtRH(&m, &e, &a, &u);
}

void LookArrow(D3DMATRIX& out, const D3DVECTOR& eye, const D3DVECTOR& direction, const D3DVECTOR& up)
{
    const D3DXVECTOR3 u(up), d(direction);
    D3DXVECTOR3 right;
    // Up cross direction gives the left-handed right vector: (0,1,0) and (0,0,1) give (1,0,0). It
    // has unit length only if up and direction are perpendicular unit vectors, as viewMatrix
    // needs.
    D3DXVec3Cross(&right, &u, &d);
    viewMatrix(out, eye, direction, up, right);
}

// The angle is the full vertical one, in radians; aspect is width over height.
void PerspectiveFovLH(D3DMATRIX& out, float fovy, float aspect, float zn, float zf)
{
    D3DXMATRIX m;
    out = *D3DXMatrixPerspectiveFovLH(&m, fovy, aspect, zn, zf);
}

void PerspectiveFovRH(D3DMATRIX& out, float fovy, float aspect, float zn, float zf)
{
    D3DXMATRIX m;
    out = *D3DXMatrixPerspectiveFovRH(&m, fovy, aspect, zn, zf);
}

// Width and height are measured at the near plane, so changing zn alone also changes the field of
// view.
void PerspectiveLH(D3DMATRIX& out, float w, float h, float zn, float zf)
{
    D3DXMATRIX m;
    out = *D3DXMatrixPerspectiveLH(&m, w, h, zn, zf);
}

void PerspectiveRH(D3DMATRIX& out, float w, float h, float zn, float zf)
{
    D3DXMATRIX m;
    out = *D3DXMatrixPerspectiveRH(&m, w, h, zn, zf);
}

void PerspectiveOffCenterLH(D3DMATRIX& out, float l, float r, float b, float t, float zn, float zf)
{
    D3DMATRIX m = zeroMatrix();
    m._11 = 2 / (r - l);
    m._22 = 2 / (t - b);
    m._31 = (l + r) / (l - r);
    m._32 = (b + t) / (b - t);
    // Together with _43 this maps zn to 0 and zf to 1 after the division by w. For 1 and 5 the
    // values are 1.25 and -1.25: depth 5 gives 5 / 5 = 1.
    m._33 = zf / (zf - zn);
    m._34 = 1;
    m._43 = zn * zf / (zn - zf);
    out = m;
}

void PerspectiveOffCenterRH(D3DMATRIX& out, float l, float r, float b, float t, float zn, float zf)
{
    D3DMATRIX m = zeroMatrix();
    m._11 = 2 / (r - l);
    m._22 = 2 / (t - b);
    m._31 = (l + r) / (r - l);
    m._32 = (b + t) / (t - b);
    m._33 = zf / (zn - zf);
    // The view looks down negative z, so w becomes -z. That is why the terms multiplied by z have
    // the opposite sign to the left-handed version.
    m._34 = -1;
    m._43 = zn * zf / (zn - zf);
    out = m;
}

void OrthogonalLH(D3DMATRIX& out, float w, float h, float zn, float zf)
{
    D3DMATRIX m = zeroMatrix();
    m._11 = 2 / w;
    m._22 = 2 / h;
    m._33 = 1 / (zf - zn);
    m._43 = zn / (zn - zf);
    // With _34 left at zero, w stays 1 and depth is linear from 0 at zn to 1 at zf.
    m._44 = 1;
    out = m;
}

void OrthogonalRH(D3DMATRIX& out, float w, float h, float zn, float zf)
{
    OrthogonalLH(out, w, h, zn, zf);
    // Only the sign of z differs between the two hands, so one element is patched after the
    // left-handed matrix is complete.
    out._33 = 1 / (zn - zf);
}

void OrthoOffCenterLH(D3DMATRIX& out, float l, float r, float b, float t, float zn, float zf)
{
    D3DMATRIX m = zeroMatrix();
    m._11 = 2 / (r - l);
    m._22 = 2 / (t - b);
    m._33 = 1 / (zf - zn);
    // Centres the range: l = 0 and r = 4 give a scale of 0.5 and a shift of -1, so 0 maps to -1
    // and 4 to 1.
    m._41 = (l + r) / (l - r);
    m._42 = (b + t) / (b - t);
    m._43 = zn / (zn - zf);
    m._44 = 1;
    out = m;
}

void OrthoOffCenterRH(D3DMATRIX& out, float l, float r, float b, float t, float zn, float zf)
{
    OrthoOffCenterLH(out, l, r, b, t, zn, zf);
    out._33 = 1 / (zn - zf);
}

// The zero w makes light a direction. For the plane y = 0 and light (1,-1,0), k is -1 and the
// point (0,2,0) becomes (-2,0,0,-1), which is (2,0,0) after dividing by w. That division is
// required, as w equals k; light parallel to the plane makes k zero and gives no projection.
void ShadowInPlane(D3DMATRIX& out, const D3DVECTOR& light, const D3DXPLANE& plane)
{
    const float p[4] = {plane.a, plane.b, plane.c, plane.d};
    const float l[4] = {light.x, light.y, light.z, 0.0f};
    const float k = p[0] * l[0] + p[1] * l[1] + p[2] * l[2];
    D3DMATRIX m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m.m[i][j] = (i == j ? k : 0.0f) - p[i] * l[j];
    out = m;
}

int ScreenRayToWorld(float x, float y, float w, float h, const D3DMATRIX& projection, const D3DMATRIX& view,
                     D3DVECTOR& direction, D3DVECTOR& origin)
{
    // Written as a negation so that a NaN size is rejected too. Every failure returns 0 before the
    // outputs are written.
    if (!(w > 0 && h > 0) || projection._11 == 0 || projection._22 == 0)
        return 0;
    const D3DXMATRIX v(view);
    D3DXMATRIX inv;
    if (!D3DXMatrixInverse(&inv, nullptr, &v))
        return 0;
    // Pixels map to -1 to 1 and are then undone through the projection scale: x = 600 of 800 gives
    // 0.5. Screen y grows downwards, hence the minus sign on vy.
    const float vx = (2 * x / w - 1) / projection._11;
    const float vy = -(2 * y / h - 1) / projection._22;
    // The view-space point at depth 1 is turned without translation, so the direction is not unit
    // length. Depth +1 means a view that looks along positive z.
    direction = D3DVECTOR{vx * inv._11 + vy * inv._21 + inv._31, //
                          vx * inv._12 + vy * inv._22 + inv._32, //
                          vx * inv._13 + vy * inv._23 + inv._33};
    // The last row of the inverted view matrix is the eye position.
    origin = D3DVECTOR{inv._41, inv._42, inv._43};
    return 1;
}

int ScreenRayToWorld(float x, float y, float w, float h, const D3DMATRIX& projection, const D3DMATRIX& view,
                     D3DVECTOR& direction)
{
    D3DVECTOR origin;
    return ScreenRayToWorld(x, y, w, h, projection, view, direction, origin);
}

int ScreenToWorld(float x, float y, float w, float h, const D3DMATRIX& mat, D3DVECTOR& point)
{
    if (!(w > 0 && h > 0))
        return 0;
    const D3DXMATRIX m(mat);
    D3DXMATRIX inv;
    if (!D3DXMatrixInverse(&inv, nullptr, &m))
        return 0;
    // Depth 0 puts the point on the near plane. The transform below divides by w, so mat may
    // include a perspective projection.
    D3DXVECTOR3 p(2 * x / w - 1, 1 - 2 * y / h, 0);
    D3DXVec3TransformCoord(&p, &p, &inv);
    point = p;
    return 1;
}

int ScreenToView(float x, float y, float w, float h, const D3DMATRIX& mat, D3DVECTOR& point)
{
    // The matrix decides the resulting space: passing only a projection leads back to view space.
    return ScreenToWorld(x, y, w, h, mat, point);
}

// Steps apply left to right: remove the half pixel, scale to a width and height of 2, move the
// corner to (-1, 1), then undo the projection scale. For w = 800, x = 400.5 ends at 0. The sizes
// and both projection scales must be non-zero, as nothing checks them.
void ZZScreenWorldMatrix(D3DMATRIX& out, float w, float h, const D3DMATRIX& projection)
{
    D3DXMATRIX r, t;
    D3DXMatrixTranslation(&r, -0.5f, -0.5f, 0);
    D3DXMatrixScaling(&t, 2 / w, -2 / h, 1);
    D3DXMatrixMultiply(&r, &r, &t);
    D3DXMatrixTranslation(&t, -1, 1, 0);
    D3DXMatrixMultiply(&r, &r, &t);
    D3DXMatrixScaling(&t, 1 / projection._11, 1 / projection._22, 1);
    D3DXMatrixMultiply(&r, &r, &t);
    out = r;
}

namespace
{
// Row vectors go through the factors from left to right: first back, then c, then forth. Swapping
// the order would make c act about another point.
void rotateAbout(D3DMATRIX& out, const D3DXVECTOR3& back, const D3DMATRIX& c, const D3DXVECTOR3& forth)
{
    D3DXMATRIX r, t;
    const D3DXMATRIX cm(c);
    D3DXMatrixTranslation(&r, back.x, back.y, back.z);
    D3DXMatrixMultiply(&r, &r, &cm);
    D3DXMatrixTranslation(&t, forth.x, forth.y, forth.z);
    D3DXMatrixMultiply(&r, &r, &t);
    out = r;
}
} // namespace

void ZZRotateViewMatrix(D3DMATRIX& out, const D3DMATRIX& a, const D3DMATRIX& b, const D3DMATRIX& c,
                        const D3DVECTOR& p, const D3DVECTOR& q)
{
    const D3DXMATRIX am(a);
    const D3DXVECTOR3 pin(p);
    D3DXVECTOR3 pp;
    D3DXVec3TransformCoord(&pp, &pin, &am);
    // Moves the transformed p to the origin before c acts. The z of the move back comes from b._33
    // and q.z, not from pp.z.
    rotateAbout(out, -pp, c, D3DXVECTOR3(pp.x + q.x, pp.y + q.y, b._33 + q.z));
}

void ZZRotateViewMatrix(D3DMATRIX& out, const D3DMATRIX& a, const D3DMATRIX& b, const D3DMATRIX& c,
                        const D3DXVECTOR2& p, const D3DVECTOR& q)
{
    const D3DXMATRIX am(a);
    const D3DXVECTOR3 pin(p.x, p.y, 0);
    D3DXVECTOR3 pp;
    D3DXVec3TransformCoord(&pp, &pin, &am);
    // The flat variant leaves z untouched on the way to the origin, so c acts about pp in x and y
    // only.
    rotateAbout(out, D3DXVECTOR3(-pp.x, -pp.y, 0), c, D3DXVECTOR3(pp.x + q.x, pp.y + q.y, b._33 + q.z));
}
