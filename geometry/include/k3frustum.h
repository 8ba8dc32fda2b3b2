#pragma once
// The six-plane view volume the engine culls with. A point is inside a plane
// when the plane's value a*x + b*y + c*z + d there is not below the test's
// threshold, and inside the frustum when it is inside all six planes.
#include "k3box.h"
#include "qfxgeometry_api.h"

// What a visibility test found: nothing inside, possibly crossing the
// boundary (look at the children), or wholly inside (draw everything).
enum ENUM_VISUAL_TYPE
{
    VISUAL_NONE = 0,
    VISUAL_PART = 1,
    VISUAL_FULL = 2,
};

// An apex and the four corners of the base, in order around it.
struct K3Pyramid
{
    K3Vector3 apex;
    K3Vector3 corners[4];
};

static_assert(sizeof(K3Pyramid) == 60);

struct QFXGEOMETRY_API K3Frustum
{
    // Built from eight corners: near, far, left, right, top, bottom.
    D3DXPLANE planes[6];

    // corners[i]: bit 0 of i selects the right side, bit 1 the top, bit 2
    // the far end. Corners of a left-handed volume give planes facing
    // inwards; a mirrored arrangement gives all six facing out, and the
    // caller then calls Invert.
    void Build(const D3DXVECTOR3 corners[8]);
    // From the eye p0 and the corners p1..p4 in order about the view, with
    // the near and far planes given as they stand.
    void Build(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, const D3DXVECTOR3& p3,
               const D3DXVECTOR3& p4, const D3DXPLANE& first, const D3DXPLANE& second);
    // The volume of a pyramid: side planes through the apex, plane 0 through
    // the apex and plane 1 in the base, both parallel to the base; all face
    // the inside.
    void Build(const K3Pyramid& pyramid);
    void BuildFromPyramid(const K3Vector3& apex, const K3Vector3 corners[4]);

    // Reflects the frustum through the origin: normals turned, d kept.
    void Mirror();
    // Swaps inside and outside of every plane.
    void Invert();

    // Points: 1 when inside all six planes (threshold 0).
    int MaybeVisual(const D3DVECTOR& point) const;
    ENUM_VISUAL_TYPE VisualType(const D3DVECTOR& point) const;
    int Eye_MaybeVisual(const D3DVECTOR& point) const;
    ENUM_VISUAL_TYPE Eye_VisualType(const D3DVECTOR& point) const;

    // Spheres. The matrix forms scale the radius by the longest of the
    // matrix's first three rows; MaybeVisual transforms the centre with w
    // taken as 1, the Eye_ and VisualType forms divide by w. The Eye_
    // VisualType forms leave out the near plane.
    int MaybeVisual(const D3DVECTOR& center, float radius) const;
    int Eye_MaybeVisual(const D3DVECTOR& center, float radius) const;
    int MaybeVisual(const D3DVECTOR& center, float radius, const D3DXMATRIX& world) const;
    int Eye_MaybeVisual(const D3DVECTOR& center, float radius, const D3DXMATRIX& world) const;
    ENUM_VISUAL_TYPE VisualType(const D3DVECTOR& center, float radius) const;
    ENUM_VISUAL_TYPE Eye_VisualType(const D3DVECTOR& center, float radius) const;
    ENUM_VISUAL_TYPE VisualType(const D3DVECTOR& center, float radius, const D3DXMATRIX& world) const;
    ENUM_VISUAL_TYPE Eye_VisualType(const D3DVECTOR& center, float radius, const D3DXMATRIX& world) const;

    // Boxes, by their eight corners (conservative: a box outside beyond an
    // edge of the frustum may give VISUAL_PART). A box empty on x gives 0; a
    // box whose min x is exactly -1000000 (FULLBOX) gives 2 wherever it
    // lies. MaybeVisual stops at the first corner inside and answers 1, or 0,
    // or 2 for the marker box. With a matrix, each corner is transformed
    // with w taken as 1. The Eye_ forms are the same tests; a K3RadiusBox3 is
    // tested by its min and max.
    ENUM_VISUAL_TYPE VisualType(const K3Box3& box) const;
    ENUM_VISUAL_TYPE Eye_VisualType(const K3Box3& box) const;
    int MaybeVisual(const K3Box3& box) const;
    int Eye_MaybeVisual(const K3Box3& box) const;
    ENUM_VISUAL_TYPE VisualType(const K3Box3& box, const D3DXMATRIX& world) const;
    ENUM_VISUAL_TYPE Eye_VisualType(const K3Box3& box, const D3DXMATRIX& world) const;
    int MaybeVisual(const K3Box3& box, const D3DXMATRIX& world) const;
    int Eye_MaybeVisual(const K3Box3& box, const D3DXMATRIX& world) const;
    ENUM_VISUAL_TYPE VisualType(const K3RadiusBox3& box) const;
    ENUM_VISUAL_TYPE Eye_VisualType(const K3RadiusBox3& box) const;
    int MaybeVisual(const K3RadiusBox3& box) const;
    int Eye_MaybeVisual(const K3RadiusBox3& box) const;
    ENUM_VISUAL_TYPE VisualType(const K3RadiusBox3& box, const D3DXMATRIX& world) const;
    ENUM_VISUAL_TYPE Eye_VisualType(const K3RadiusBox3& box, const D3DXMATRIX& world) const;
    int MaybeVisual(const K3RadiusBox3& box, const D3DXMATRIX& world) const;
    int Eye_MaybeVisual(const K3RadiusBox3& box, const D3DXMATRIX& world) const;

    // Pyramids, by the apex and the four base corners.
    ENUM_VISUAL_TYPE VisualType(const K3Pyramid& pyramid) const;
    int MaybeVisual(const K3Pyramid& pyramid) const;
};

static_assert(sizeof(K3Frustum) == 96);
