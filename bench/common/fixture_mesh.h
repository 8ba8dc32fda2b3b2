#pragma once
// A mesh of the scene physics fixture writer as the flat arrays the
// physics manager and Bullet take: three floats a vertex, three indices a
// triangle.
#include <cstdint>
#include <vector>

#include "d3dx9math.h"
#include "phyfixture.h"

namespace bench_mesh
{
struct MeshArrays
{
    explicit MeshArrays(const phyfixture::MeshRecord& m)
    {
        for (const phyfixture::Vec3& v : m.vertices)
            vertices.push_back(D3DXVECTOR3(v.x, v.y, v.z));
        indices.assign(m.indices.begin(), m.indices.end());
    }
    size_t triangles() const { return indices.size() / 3; }
    std::vector<D3DXVECTOR3> vertices;
    std::vector<uint32_t> indices;
};
} // namespace bench_mesh
