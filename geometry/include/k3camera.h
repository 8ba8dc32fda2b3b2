#pragma once
// View and projection builders, the planar shadow matrix and the way back
// from a screen position (pixels, x right, y down, view size w x h) into
// view or world space. Matrices are for row vectors.
#include "d3dx9math.h"
#include "qfxgeometry_api.h"

// The camera axes are used as given: no normalisation, no orthogonalisation.
// The two names are one operation.
QFXGEOMETRY_API void ViewMatrix_lh(D3DMATRIX& out, const D3DVECTOR& eye, const D3DVECTOR& look,
                                   const D3DVECTOR& up, const D3DVECTOR& right);
QFXGEOMETRY_API void ViewMatrix_rh(D3DMATRIX& out, const D3DVECTOR& eye, const D3DVECTOR& look,
                                   const D3DVECTOR& up, const D3DVECTOR& right);
QFXGEOMETRY_API void LookAt_lh(D3DMATRIX& out, const D3DVECTOR& eye, const D3DVECTOR& at,
                               const D3DVECTOR& up);
QFXGEOMETRY_API void LookAt_rh(D3DMATRIX& out, const D3DVECTOR& eye, const D3DVECTOR& at,
                               const D3DVECTOR& up);
// right = up x direction, unnormalised; then as ViewMatrix_lh.
QFXGEOMETRY_API void LookArrow(D3DMATRIX& out, const D3DVECTOR& eye, const D3DVECTOR& direction,
                               const D3DVECTOR& up);

QFXGEOMETRY_API void PerspectiveFovLH(D3DMATRIX& out, float fovy, float aspect, float zn, float zf);
QFXGEOMETRY_API void PerspectiveFovRH(D3DMATRIX& out, float fovy, float aspect, float zn, float zf);
QFXGEOMETRY_API void PerspectiveLH(D3DMATRIX& out, float w, float h, float zn, float zf);
QFXGEOMETRY_API void PerspectiveRH(D3DMATRIX& out, float w, float h, float zn, float zf);
// l, r, b, t are the extent of the view volume at distance 1 from the eye,
// so _11 = 2 / (r - l) and _22 = 2 / (t - b), without a factor zn.
QFXGEOMETRY_API void PerspectiveOffCenterLH(D3DMATRIX& out, float l, float r, float b, float t, float zn,
                                            float zf);
QFXGEOMETRY_API void PerspectiveOffCenterRH(D3DMATRIX& out, float l, float r, float b, float t, float zn,
                                            float zf);
QFXGEOMETRY_API void OrthogonalLH(D3DMATRIX& out, float w, float h, float zn, float zf);
QFXGEOMETRY_API void OrthogonalRH(D3DMATRIX& out, float w, float h, float zn, float zf);
QFXGEOMETRY_API void OrthoOffCenterLH(D3DMATRIX& out, float l, float r, float b, float t, float zn, float zf);
QFXGEOMETRY_API void OrthoOffCenterRH(D3DMATRIX& out, float l, float r, float b, float t, float zn, float zf);

// Flattens points onto the plane along the direction of a light at
// infinity. The plane need not be normalised.
QFXGEOMETRY_API void ShadowInPlane(D3DMATRIX& out, const D3DVECTOR& light, const D3DXPLANE& plane);

// The world-space direction (not normalised) of the ray through pixel
// (x, y), and in the second form the ray's origin, the eye. 1 on success; 0
// with the outputs untouched when the view cannot be inverted, the view size
// is not positive or the projection has a zero _11 or _22.
QFXGEOMETRY_API int ScreenRayToWorld(float x, float y, float w, float h, const D3DMATRIX& projection,
                                     const D3DMATRIX& view, D3DVECTOR& direction);
QFXGEOMETRY_API int ScreenRayToWorld(float x, float y, float w, float h, const D3DMATRIX& projection,
                                     const D3DMATRIX& view, D3DVECTOR& direction, D3DVECTOR& origin);
// The pixel as a clip-space point at depth 0, carried back by the inverse of
// mat. The two names are one operation. 1 on success; 0 with the point
// untouched when mat cannot be inverted or the view size is not positive.
QFXGEOMETRY_API int ScreenToWorld(float x, float y, float w, float h, const D3DMATRIX& mat, D3DVECTOR& point);
QFXGEOMETRY_API int ScreenToView(float x, float y, float w, float h, const D3DMATRIX& mat, D3DVECTOR& point);

// Maps a pixel (x, y, 0) to the view-space point under the pixel's centre
// on the plane at distance 1.
QFXGEOMETRY_API void ZZScreenWorldMatrix(D3DMATRIX& out, float w, float h, const D3DMATRIX& projection);
// translation(-p') * c * translation(p'.x + q.x, p'.y + q.y, b._33 + q.z),
// with p' the point p transformed by a.
QFXGEOMETRY_API void ZZRotateViewMatrix(D3DMATRIX& out, const D3DMATRIX& a, const D3DMATRIX& b,
                                        const D3DMATRIX& c, const D3DVECTOR& p, const D3DVECTOR& q);
// The same for the point (p.x, p.y, 0), moved back by (-p'.x, -p'.y, 0).
QFXGEOMETRY_API void ZZRotateViewMatrix(D3DMATRIX& out, const D3DMATRIX& a, const D3DMATRIX& b,
                                        const D3DMATRIX& c, const D3DXVECTOR2& p, const D3DVECTOR& q);
