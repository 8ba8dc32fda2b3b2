#pragma once
// CPhyMgrObj ("Physics"): one per map scene. It loads the map's scene
// physics file ("loadphy"), keeps the bodies the file produced (its
// registry, each entry holding the one reference the loader took) and
// answers questions about the static world over their triangle meshes: the
// nearest hit of a ray, the ground height under a point, whether a box
// touches any wall or floor, and their extent.
//
// An entry counts while its body still has its physics-box record and that
// record its actor: a body deleted elsewhere has let go of its record and is
// skipped, never reached beyond that check.
#include <mutex>
#include <vector>

#include "d3dx9math.h"
#include "lm3dmovable.h"
#include "motionkit_api.h"
#include "phyobjects.h"
#include "physscenequery.h"

class MOTIONKIT_API CPhyMgrObj : public LM3D_Movable, public IPhysSceneQuery
{
    LM3D_SCRIPT_CLASS(CPhyMgrObj, LM3D_Movable)

public:
    CPhyMgrObj();
    ~CPhyMgrObj() override;

    // The nearest hit within distance (in: the maximum; out: the hit's
    // distance, unchanged on a miss) of the meshes of actor group 1 or 2
    // (group 0) or of that actor group; a later hit must be nearer by more
    // than 0.00001. May be called from one worker thread.
    bool castRay(const PhyRay& ray, float& distance, D3DXVECTOR3* normal, int group) const override;
    // The height of the ground (actor group 1) under (x, z), from y = 1000.
    bool groundHeight(float x, float z, float& height, D3DXVECTOR3* normal) const;

    bool overlapsBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max) override;
    void getBounds(D3DXVECTOR3& min, D3DXVECTOR3& max) override;

    int QueryInterface2(uint64_t id, void** out) override;
    bool OnDelete() override;
    void OnUpdate(unsigned long tick) override;

    // Replaces the registry by the bodies of the file (the old entries'
    // references released); the file's static meshes placed at offset.
    void LoadPhy(const char* path, const D3DXVECTOR3& offset);
    // The registry becomes entries, each bringing the one reference it
    // holds; the old entries' references are released.
    void AdoptBodies(std::vector<Item*> entries);
    // setEnabled on the actor of every usable entry.
    void SwitchState(bool on);

    size_t BodyCount() const { return bodies.size(); }
    const std::vector<Item*>& Bodies() const { return bodies; }

    uint8_t debugDraw = 0;
    uint32_t lastUpdate = 0;

private:
    // The triangle-mesh shape of a usable entry (first shape of kind 5),
    // null otherwise; groupFilter as castRay's group, -1 for groups 1 and 2.
    PhyShape* meshOf(Item* entry, int groupFilter) const;
    void releaseBodies();

    std::vector<Item*> bodies;
    // The octree's box query marks its triangles: one box query at a time.
    std::mutex m_boxQuery;
};
