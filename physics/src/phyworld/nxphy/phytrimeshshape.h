#pragma once
// The triangle-mesh shape: its mesh in its own space, a world-space copy of
// it and an octree over the copy, rebuilt when the pose moves by more than
// 0.1 in the rotation or the translation; and the mesh's wireframe.
#include "physhape.h"
#include "phyocttree.h"

class PhyTriMeshImp;

class PhyTriMeshShapeImp : public PhyShapeImp
{
public:
    // Ray lengths are cut to this.
    static constexpr float kMaxRayDistance = 10000.0f;
    // A pose element moving more than this rebuilds the world copy.
    static constexpr float kPoseTolerance = 0.1f;
    static constexpr uint32_t kWireColor = 0x00777700;

    PhyTriMeshShapeImp();
    // Destroys both meshes, the wireframe and the octree.
    ~PhyTriMeshShapeImp() override;

    void setGlobalPose(const D3DXMATRIX& pose) override;
    bool rayCast(const PhyRay& ray, float maxDist, uint32_t hint, PhyRaycastHit& hit, uint8_t flag) override;
    bool segmentCast(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, PhyRaycastHit& hit) override;
    bool sphereContacts(const D3DXVECTOR3& centre, float radius, std::vector<PhySphereContact>& out) override;
    bool sweepSphere(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, float radius, std::vector<sCollision>& out,
                     const std::vector<SFaceId>& ignore) override;
    // Takes the descriptor's mesh over; the octree waits for the first pose.
    bool create(const PhyShapeDesc* desc) override;
    MyDbgRenderable* getDebugRenderable() override;
    // The wireframe of the mesh in the shape's own space.
    bool genDbgData();

    PhyOctTree& octree() { return m_octree; }
    const PhyTriMeshImp* mesh() const { return m_mesh; }
    const PhyTriMeshImp* worldMesh() const { return m_worldMesh; }

private:
    void fillHit(PhyRaycastHit& hit, const PhyOctFaceHit& face, const D3DXVECTOR3& origin,
                 const D3DXVECTOR3& dir);

    PhyTriMeshImp* m_mesh = nullptr;
    PhyTriMeshImp* m_worldMesh = nullptr;
    PhyOctTree m_octree;
    MyDbgRenderable* m_debug = nullptr;
    D3DXMATRIX m_appliedPose;
};
