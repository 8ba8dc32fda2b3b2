// The triangle-mesh shape (phytrimeshshape.h).
#include "phytrimeshshape.h"

#include <algorithm>
#include <cmath>

#include "debugrender/mydbgrenderable.h"
#include "phytrimesh.h"

// Answers ray, segment and sphere queries against a triangle mesh by handing them to an octree
// over a world-space copy of it. create() adopts the mesh, the first setGlobalPose() clones it,
// and each accepted pose transforms the original into that clone and rebuilds the tree. Queries
// take world coordinates and depend on a pose having been applied first. The identity set here is
// what the first pose is compared with, though a missing tree forces the build anyway.
PhyTriMeshShapeImp::PhyTriMeshShapeImp() : PhyShapeImp(kPhyShapeTriMesh), m_octree(this)
{
    D3DXMatrixIdentity(&m_appliedPose);
}

PhyTriMeshShapeImp::~PhyTriMeshShapeImp()
{
    // Until the first pose is applied both pointers name the same mesh, which must be deleted
    // once.
    if (m_worldMesh != m_mesh)
        delete m_worldMesh;
    delete m_mesh;
    delete m_debug;
}

bool PhyTriMeshShapeImp::create(const PhyShapeDesc* desc)
{
    // The shape owns this mesh from here on. The world pointer shares it until setGlobalPose()
    // makes the clone.
    m_mesh = m_worldMesh = static_cast<PhyTriMeshImp*>(static_cast<const PhyTriMeshShapeDesc*>(desc)->mesh);
    if (m_mesh)
        m_bounds = m_mesh->bounds();
    genDbgData();
    return PhyShapeImp::create(desc);
}

bool PhyTriMeshShapeImp::genDbgData()
{
    m_debug = PHY_NEW("PhyTriMeshShapeImp::genDbgData") MyDbgRenderable();
    // A missing wireframe is not treated as a failure.
    if (!m_debug)
        return true;
    m_debug->Clear();
    if (m_mesh)
    {
        const D3DXVECTOR3* v = m_mesh->vertices();
        const uint32_t* index = m_mesh->indices();
        for (uint32_t t = 0; t < m_mesh->triangleCount(); ++t)
        {
            const D3DXVECTOR3& a = v[index[t * 3]];
            const D3DXVECTOR3& b = v[index[t * 3 + 1]];
            const D3DXVECTOR3& c = v[index[t * 3 + 2]];
            m_debug->AddLine(a, b, kWireColor);
            m_debug->AddLine(b, c, kWireColor);
            m_debug->AddLine(c, a, kWireColor);
        }
    }
    m_debug->End();
    return true;
}

void PhyTriMeshShapeImp::setGlobalPose(const D3DXMATRIX& pose)
{
    // Rotation and translation only: the fourth column says nothing of where
    // the triangles are.
    static const int kCompared[12][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2},
                                         {2, 0}, {2, 1}, {2, 2}, {3, 0}, {3, 1}, {3, 2}};
    bool changed = false;
    // Compared with the last applied pose, not the last requested one, so small moves add up: from
    // x = 0, a move to 0.06 is ignored and a further one to 0.12 rebuilds.
    for (const auto& e : kCompared)
        changed = changed || std::fabs(pose.m[e[0]][e[1]] - m_appliedPose.m[e[0]][e[1]]) > kPoseTolerance;
    if (!changed && m_octree.hasRoot())
        return;
    if (!m_mesh)
        return;
    m_appliedPose = pose;
    if (m_worldMesh == m_mesh)
    {
        PhyTriMeshImp* copy = static_cast<PhyTriMeshImp*>(m_mesh->clone());
        // Without a copy of its own the shape keeps no world geometry.
        if (!copy)
            return;
        m_worldMesh = copy;
    }
    // Always starts from the untouched original, so rounding errors do not build up over many
    // poses. It has to precede the reads of the bounds and vertices below.
    m_mesh->transform(pose, m_worldMesh);
    m_bounds = m_worldMesh->bounds();
    m_globalPose = pose;
    m_octree.destroyTree();
    // The last argument counts indices, three per triangle.
    m_octree.init(m_worldMesh->vertexCount(), m_worldMesh->vertices(), m_worldMesh->indices(),
                  m_worldMesh->triangleCount() * 3);
    m_octree.build();
}

void PhyTriMeshShapeImp::fillHit(PhyRaycastHit& hit, const PhyOctFaceHit& face, const D3DXVECTOR3& origin,
                                 const D3DXVECTOR3& dir)
{
    hit.shape = this;
    hit.distance = face.distance;
    // The distance is a length along dir, so the point is right only for a unit dir: segmentCast()
    // normalizes its own, while rayCast() passes on the caller's.
    hit.worldImpact = origin + dir * face.distance;
    // The clone keeps the triangle order, so the tree's triangle index also selects the normal and
    // is the original mesh's face number.
    hit.worldNormal = m_worldMesh->normals()[face.triIndex];
    hit.faceIndex = face.triIndex;
    hit.flags = 0xFFFFFFFFu;
}

bool PhyTriMeshShapeImp::rayCast(const PhyRay& ray, float maxDist, uint32_t, PhyRaycastHit& hit, uint8_t)
{
    // A request for 50000 is searched to 10000; a shorter one keeps its length.
    maxDist = std::min(maxDist, kMaxRayDistance);
    PhyOctFaceHit face;
    if (!m_octree.raycastSegment(ray.orig, ray.orig + ray.dir * maxDist, face))
        return false;
    fillHit(hit, face, ray.orig, ray.dir);
    return true;
}

bool PhyTriMeshShapeImp::segmentCast(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, PhyRaycastHit& hit)
{
    PhyOctFaceHit face;
    if (!m_octree.raycastSegment(p0, p1, face))
        return false;
    const D3DXVECTOR3 delta = p1 - p0;
    D3DXVECTOR3 dir;
    D3DXVec3Normalize(&dir, &delta);
    fillHit(hit, face, p0, dir);
    return true;
}

bool PhyTriMeshShapeImp::sphereContacts(const D3DXVECTOR3& centre, float radius,
                                        std::vector<PhySphereContact>& out)
{
    return m_octree.sphereContacts(centre, radius, out);
}

bool PhyTriMeshShapeImp::sweepSphere(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, float radius,
                                     std::vector<sCollision>& out, const std::vector<SFaceId>& ignore)
{
    return m_octree.sweepSphere(p0, p1, radius, out, ignore);
}

MyDbgRenderable* PhyTriMeshShapeImp::getDebugRenderable()
{
    return posedDebug(m_debug);
}
