#pragma once
// The SDK: the scenes, the triangle meshes it makes, and the shape group
// tables the scenes' steps read.
#include <vector>

#include "phyobjects.h"
#include "phyworld/phyalloc.h"

// Makes sdk the process's SDK (tests) and answers the one before.
PhysicsSDK* ExchangePhysicsSDK(PhysicsSDK* sdk);

class PhysicsSDKImp : public PhysicsSDK
{
public:
    PHY_ALLOCATED

    static constexpr uint16_t kPairGroups = 32;
    static constexpr uint16_t kValueGroups = 256;

    PhysicsSDKImp();
    // Releases the scenes; the process's SDK is gone with it.
    ~PhysicsSDKImp() override;
    PhysicsSDKImp(const PhysicsSDKImp&) = delete;
    PhysicsSDKImp& operator=(const PhysicsSDKImp&) = delete;

    void release() override;
    bool reserved(uint32_t, uint32_t) override { return true; }
    PhyScene* createScene(const PhySceneDesc* desc) override;
    void releaseScene(PhyScene* scene) override;
    // The mesh even when its descriptor was refused (it then has no
    // triangles); null only when it cannot be allocated.
    PhyTriMesh* createTriangleMesh(const PhyTriMeshDesc* desc) override;
    void releaseTriangleMesh(PhyTriMesh* mesh) override;
    void setGroupPairEnabled(uint16_t a, uint16_t b, uint8_t enabled) override;
    uint8_t isGroupPairEnabled(uint16_t a, uint16_t b) const override;
    void setGroupPairValue(uint16_t a, uint16_t b, uint32_t value) override;
    uint32_t getGroupPairValue(uint16_t a, uint16_t b) const override;
    void drawDebugShapes() override;

private:
    uint8_t m_pairEnabled[kPairGroups][kPairGroups];
    uint32_t m_pairValue[kValueGroups][kValueGroups];
    std::vector<PhyScene*> m_scenes;
};
