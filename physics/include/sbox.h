#pragma once
// The oriented box: rows 1 to 3 of transform are the box's x, y and z axes in
// world space, row 4 its centre; halfSize the half extents along those axes.
// After normalize the axes are unit length, any scale moved into halfSize:
// the box tests assume that, and that the axes are perpendicular.
#include <utility>
#include <vector>

#include "d3dx9math.h"
#include "motionkit_api.h"

class MOTIONKIT_API SBox
{
public:
    // Leaves both members unset; the caller fills them.
    SBox() = default;
    // Copies both, then normalizes.
    SBox(const D3DXMATRIX& m, const D3DXVECTOR3& halfSize);

    // Axis i (0 = x, 1 = y, 2 = z): the first three floats of row i + 1.
    D3DXVECTOR3& getAxisRef(unsigned int i);
    const D3DXVECTOR3& getAxisRef(unsigned int i) const;
    const D3DXMATRIX& getTransform() const { return transform; }

    // Makes out hold exactly the twelve edges in world space: four along z,
    // four along x, four along y (each corner transformed once).
    void getSides(std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>>& out) const;

    // Moves each axis's scale into its half extent. An axis of squared length
    // at most 1e-8, or within 1e-5 of 1, is left as it is; the centre row and
    // the fourth column are never touched.
    void normalize();

    D3DXMATRIX transform;
    D3DXVECTOR3 halfSize;
};
