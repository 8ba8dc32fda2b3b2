#pragma once
// Triangle normals and measures, side tests, axis angles, normals of a
// height map and the library's pseudo-random generator.
#include <cstdint>

#include "d3dx9math.h"
#include "qfxgeometry_api.h"

// (b - a) x (c - a); divided by its length when normalize is set and the
// length is at least 1e-6.
QFXGEOMETRY_API void CalcNormal(D3DVECTOR& out, const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& c,
                                int normalize);
// |x + y + z| / 2 of (b - a) x (c - a): the area for a triangle in a plane
// perpendicular to an axis, not in general. CalcArea2 omits the half.
QFXGEOMETRY_API float CalcArea(const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& c);
QFXGEOMETRY_API float CalcArea2(const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& c);
// -1, 1 or 0 by the sign of cross(a - p, b - a): -1 when positive.
QFXGEOMETRY_API int WhichSide2D(const D3DXVECTOR2& p, const D3DXVECTOR2& a, const D3DXVECTOR2& b);
// 1 when the three vectors are linearly dependent, tested exactly (no
// tolerance) on their Gram determinant in single precision.
QFXGEOMETRY_API int IsSamePlane(const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& c);

// Angles in [0, 2pi] (2pi as 6.2831855) of a vector in one coordinate plane;
// a vector with both used components zero gives 0.
QFXGEOMETRY_API float CalAngleXZ(const D3DVECTOR& v);
QFXGEOMETRY_API float CalAngleYZ(const D3DVECTOR& v);
QFXGEOMETRY_API float CalAngleXY(const D3DVECTOR& v);

// One unit normal per grid point from the y components of a width x height
// grid of points (rows heightStride bytes apart) into a grid of the same
// shape (rows outStride bytes apart): (dx, -scale, dz) normalised, with
// unhalved central differences inside and one-sided ones at the borders.
// A negative scale gives normals pointing up. Writes nothing for a grid
// smaller than 2 x 2, a null grid, or a stride shorter than a row.
QFXGEOMETRY_API void SlopeNormalMapFromHighMap(D3DVECTOR* out, int outStride, const D3DVECTOR* heights,
                                               int heightStride, unsigned width, unsigned height,
                                               float scale);

// seed = seed * 214013 + 2531011; returns bits 16..30 of the new seed
// (0..32767). One process-wide seed, 1 at load, not locked: threads
// calling at once may see repeated values.
QFXGEOMETRY_API int __rand();
// Sets the seed, so that a run of draws can be repeated (tests, tools).
QFXGEOMETRY_API void __srand(uint32_t seed);
