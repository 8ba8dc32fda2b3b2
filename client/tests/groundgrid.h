#pragma once
// Ground meshes for the ground octree and ground texture tests: a grid of
// quads, two triangles each, wound so that their planes face up (+y).
#include <cstdint>
#include <functional>
#include <vector>

#include "k3vector.h"

namespace groundtest
{
struct Grid
{
    std::vector<K3Vector3> positions;
    std::vector<int32_t> indices;
    int cells = 0;
    float cell = 1;

    int triangles() const { return static_cast<int>(indices.size() / 3); }
};

// cells x cells quads of side `cell` from (x0, z0), heights from height(x, z).
inline Grid makeGrid(int cells, float cell, const std::function<float(float, float)>& height, float x0 = 0,
                     float z0 = 0)
{
    Grid g;
    g.cells = cells;
    g.cell = cell;
    for (int r = 0; r <= cells; ++r)
        for (int c = 0; c <= cells; ++c)
        {
            const float x = x0 + c * cell, z = z0 + r * cell;
            g.positions.emplace_back(x, height(x, z), z);
        }
    const int w = cells + 1;
    for (int r = 0; r < cells; ++r)
        for (int c = 0; c < cells; ++c)
        {
            const int a = r * w + c, b = a + 1, d = a + w, e = d + 1;
            // (a, d, b) and (b, d, e): cross(P2 - P1, P0 - P1) points up.
            for (int i : {a, d, b, b, d, e})
                g.indices.push_back(i);
        }
    return g;
}

inline Grid flatGrid(int cells, float cell, float y = 0)
{
    return makeGrid(cells, cell, [y](float, float) { return y; });
}
} // namespace groundtest
