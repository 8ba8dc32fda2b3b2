#pragma once
// The geometry behind a triangle-mesh shape: vertices, triangles as index
// triples (always held as 32-bit), and per triangle its unit normal and plane
// constant, with the bounds of the vertices.
#include <cstdint>

#include "k3box.h"
#include "phyobjects.h"
#include "phyworld/phyalloc.h"

class PhyTriMeshImp : public PhyTriMesh
{
public:
    PHY_ALLOCATED

    PhyTriMeshImp() = default;
    ~PhyTriMeshImp() override;
    PhyTriMeshImp(const PhyTriMeshImp&) = delete;
    PhyTriMeshImp& operator=(const PhyTriMeshImp&) = delete;

    // Rebuilds the mesh from the descriptor. False, leaving the vertices but
    // no triangles, when an index is not below the vertex count or an array
    // the counts ask for is missing or cannot be had.
    bool create(const PhyTriMeshDesc* desc) override;
    void release() override;
    // Null when the copies cannot be had.
    PhyTriMesh* clone() const override;
    // Does nothing when dst holds fewer vertices or other triangles.
    void transform(const D3DXMATRIX& m, PhyTriMesh* dst) const override;

    const D3DXVECTOR3* vertices() const { return m_vertices; }
    uint32_t vertexCount() const { return m_vertexCount; }
    const uint32_t* indices() const { return m_indices; }
    uint32_t triangleCount() const { return m_triangleCount; }
    const D3DXVECTOR3* normals() const { return m_normals; }
    const float* planeConstants() const { return m_planeD; }
    const K3Box3& bounds() const { return m_bounds; }
    uint32_t flags() const { return m_flags; }
    uint32_t indexSize() const { return m_indexSize; }

private:
    void freeArrays();
    void dropTriangles();
    // Bounds over the vertices, from the first (zero without vertices).
    void computeBounds();
    void computePlanes();

    D3DXVECTOR3* m_vertices = nullptr;
    uint32_t m_vertexCount = 0;
    uint32_t* m_indices = nullptr;
    uint32_t m_triangleCount = 0;
    D3DXVECTOR3* m_normals = nullptr;
    float* m_planeD = nullptr;
    K3Box3 m_bounds = K3Box3::NULLBOX;
    uint32_t m_flags = 0;
    uint32_t m_indexSize = 4;
};
