// Triangle meshes (phytrimesh.h).
#include "phytrimesh.h"

#include <cstring>

namespace
{
// Keeps a triangle mesh in arrays of its own, together with the data derived from it: the vertex
// bounds and one plane per triangle. create() copies the caller's vertices, widens the indices to
// 32 bits and then derives the rest; transform() writes moved vertices into a second mesh and
// derives the same data there. The triangle count is set after the indices have been checked, so
// loops over triangles see a complete set or none. Failures and the destructor free through the
// same two helpers.
const char kCreate[] = "PhyTriMeshImp::create";
const char kClone[] = "PhyTriMeshImp::clone";

template <class T> T* copyArray(const T* from, size_t count)
{
    // A count of 0 gives null, the same answer as an exhausted heap, so clone() calls this for
    // non-empty arrays only.
    T* to = PhyNewArray<T>(count, kClone);
    if (to)
        std::memcpy(to, from, count * sizeof(T));
    return to;
}
} // namespace

PhyTriMeshImp::~PhyTriMeshImp()
{
    freeArrays();
}

void PhyTriMeshImp::freeArrays()
{
    PhyDeleteArray(m_vertices, kCreate);
    m_vertexCount = 0;
    dropTriangles();
}

void PhyTriMeshImp::dropTriangles()
{
    // Freeing goes by the pointers, not the count, so arrays filled halfway, while m_triangleCount
    // is still 0, are released too.
    PhyDeleteArray(m_indices, kCreate);
    PhyDeleteArray(m_normals, kCreate);
    PhyDeleteArray(m_planeD, kCreate);
    m_triangleCount = 0;
}

bool PhyTriMeshImp::create(const PhyTriMeshDesc* desc)
{
    freeArrays();
    // Reset before the first early return, so a failed create() does not keep the bounds of the
    // old mesh.
    m_bounds = K3Box3::NULLBOX;
    if (!desc)
        return false;
    m_flags = desc->flags;
    if (desc->vertexCount)
    {
        if (!desc->vertices)
            return false;
        m_vertices = PhyNewArray<D3DXVECTOR3>(desc->vertexCount, kCreate);
        if (!m_vertices)
            return false;
        m_vertexCount = desc->vertexCount;
        const auto* from = static_cast<const uint8_t*>(desc->vertices);
        // The stride steps over whatever else a source vertex carries: with a stride of 32, vertex
        // 2 is read at byte 64, and 12 bytes of it are kept.
        for (uint32_t i = 0; i < m_vertexCount; ++i, from += desc->vertexStride)
            std::memcpy(&m_vertices[i], from, sizeof(D3DXVECTOR3));
    }
    computeBounds();
    if (!desc->triangleCount)
        return true;
    // Widened before multiplying: in 32 bits, 1431655766 triangles would give 2 indices instead of
    // 4294967298.
    const size_t indexCount = size_t(desc->triangleCount) * 3;
    m_indices = PhyNewArray<uint32_t>(indexCount, kCreate);
    m_normals = PhyNewArray<D3DXVECTOR3>(desc->triangleCount, kCreate);
    m_planeD = PhyNewArray<float>(desc->triangleCount, kCreate);
    if (!desc->triangles || !m_indices || !m_normals || !m_planeD)
    {
        dropTriangles();
        return false;
    }
    const bool shortIndices = (m_flags & kPhyMeshShortIndices) != 0;
    for (size_t i = 0; i < indexCount; ++i)
    {
        uint32_t index;
        if (shortIndices)
        {
            uint16_t v;
            std::memcpy(&v, static_cast<const uint8_t*>(desc->triangles) + i * 2, 2);
            index = v;
        }
        else
            std::memcpy(&index, static_cast<const uint8_t*>(desc->triangles) + i * 4, 4);
        // The planes and every query read the vertices through these.
        if (index >= m_vertexCount)
        {
            dropTriangles();
            return false;
        }
        m_indices[i] = index;
    }
    // Set before computePlanes(), which loops up to this count.
    m_triangleCount = desc->triangleCount;
    computePlanes();
    return true;
}

void PhyTriMeshImp::release()
{
    delete this;
}

PhyTriMesh* PhyTriMeshImp::clone() const
{
    PhyTriMeshImp* copy = PHY_NEW(kClone) PhyTriMeshImp();
    if (!copy)
        return nullptr;
    copy->m_flags = m_flags;
    copy->m_indexSize = m_indexSize;
    copy->m_bounds = m_bounds;
    if (m_vertexCount)
    {
        copy->m_vertices = copyArray(m_vertices, m_vertexCount);
        if (!copy->m_vertices)
        {
            // The destructor frees whatever the copy already holds.
            delete copy;
            return nullptr;
        }
        copy->m_vertexCount = m_vertexCount;
    }
    if (m_triangleCount)
    {
        // Counted in 32-bit elements: 10 triangles with an index size of 4 give 10 * 4 * 3 / 4 =
        // 30.
        copy->m_indices = copyArray(m_indices, size_t(m_triangleCount) * m_indexSize * 3 / sizeof(uint32_t));
        copy->m_normals = copyArray(m_normals, m_triangleCount);
        copy->m_planeD = copyArray(m_planeD, m_triangleCount);
        if (!copy->m_indices || !copy->m_normals || !copy->m_planeD)
        {
            delete copy;
            return nullptr;
        }
        copy->m_triangleCount = m_triangleCount;
    }
    return copy;
}

void PhyTriMeshImp::transform(const D3DXMATRIX& m, PhyTriMesh* dstMesh) const
{
    auto* dst = static_cast<PhyTriMeshImp*>(dstMesh);
    if (!dst || dst->m_vertexCount < m_vertexCount || dst->m_triangleCount != m_triangleCount)
        return;
    for (uint32_t i = 0; i < m_vertexCount; ++i)
    {
        D3DXVECTOR4 out;
        D3DXVec3Transform(&out, &m_vertices[i], &m);
        // The w component is dropped without a divide, so the matrix has to be affine.
        dst->m_vertices[i] = D3DXVECTOR3(out.x, out.y, out.z);
    }
    dst->computeBounds();
    // The planes are computed through the indices dst already has; only vertices are written here,
    // so dst should be a clone of this mesh.
    dst->computePlanes();
}

void PhyTriMeshImp::computeBounds()
{
    if (!m_vertexCount)
    {
        m_bounds = K3Box3::NULLBOX;
        return;
    }
    m_bounds.min = m_bounds.max = K3Vector3(m_vertices[0]);
    for (uint32_t i = 1; i < m_vertexCount; ++i)
        m_bounds |= m_vertices[i];
}

void PhyTriMeshImp::computePlanes()
{
    for (uint32_t t = 0; t < m_triangleCount; ++t)
    {
        const D3DXVECTOR3& p0 = m_vertices[m_indices[t * 3]];
        const D3DXVECTOR3& p1 = m_vertices[m_indices[t * 3 + 1]];
        const D3DXVECTOR3& p2 = m_vertices[m_indices[t * 3 + 2]];
        const D3DXVECTOR3 e1 = p1 - p0, e2 = p2 - p0;
        D3DXVECTOR3 n;
        D3DXVec3Cross(&n, &e1, &e2);
        D3DXVec3Normalize(&m_normals[t], &n);
        // Points p on the plane satisfy dot(normal, p) + d = 0. For (0,0,2), (1,0,2), (0,1,2) the
        // normal is (0,0,1) and d is -2.
        m_planeD[t] = -D3DXVec3Dot(&m_normals[t], &p0);
    }
}
