// The SDK (physdk.h) and the process's one SDK.
#include "physdk.h"

#include <algorithm>
#include <cstring>

#include "debugrender/mydbgrenderable.h"
#include "phytrimesh.h"
#include "physcene.h"
#include "phyworld/inspectdraw.h"

namespace
{
PhysicsSDK* g_sdk = nullptr;
} // namespace

PhysicsSDK* CreatePhysicsSDK()
{
    // One SDK for the process: while it lives, a second creation hands it
    // out. Overwriting it would lose the first (its scenes too) or, freed,
    // pull it from under whoever holds it.
    if (!g_sdk)
        g_sdk = PHY_NEW("CreatePhysicsSDK") PhysicsSDKImp();
    return g_sdk;
}

PhysicsSDK* GetPhysicsSDK()
{
    return g_sdk;
}

PhysicsSDK* ExchangePhysicsSDK(PhysicsSDK* sdk)
{
    PhysicsSDK* before = g_sdk;
    g_sdk = sdk;
    return before;
}

PhysicsSDKImp::PhysicsSDKImp()
{
    std::memset(m_pairEnabled, 1, sizeof(m_pairEnabled));
    std::memset(m_pairValue, 0, sizeof(m_pairValue));
}

PhysicsSDKImp::~PhysicsSDKImp()
{
    while (!m_scenes.empty())
        releaseScene(m_scenes.front());
    // Nobody may be handed a freed SDK.
    if (g_sdk == this)
        g_sdk = nullptr;
}

void PhysicsSDKImp::release()
{
    delete this;
}

PhyScene* PhysicsSDKImp::createScene(const PhySceneDesc* desc)
{
    const PhySceneDesc defaults;
    PhySceneImp* scene = PHY_NEW("PhysicsSDKImp::createScene") PhySceneImp(desc ? *desc : defaults);
    if (scene)
        m_scenes.push_back(scene);
    return scene;
}

void PhysicsSDKImp::releaseScene(PhyScene* scene)
{
    if (!scene)
        return;
    auto it = std::find(m_scenes.begin(), m_scenes.end(), scene);
    if (it != m_scenes.end())
    {
        *it = m_scenes.back();
        m_scenes.pop_back();
    }
    scene->release();
}

PhyTriMesh* PhysicsSDKImp::createTriangleMesh(const PhyTriMeshDesc* desc)
{
    PhyTriMeshImp* mesh = PHY_NEW("PhysicsSDKImp::createTriangleMesh") PhyTriMeshImp();
    if (mesh)
        mesh->create(desc);
    return mesh;
}

void PhysicsSDKImp::releaseTriangleMesh(PhyTriMesh* mesh)
{
    if (mesh)
        mesh->release();
}

void PhysicsSDKImp::setGroupPairEnabled(uint16_t a, uint16_t b, uint8_t enabled)
{
    if (a < kPairGroups && b < kPairGroups)
        m_pairEnabled[a][b] = enabled;
}

uint8_t PhysicsSDKImp::isGroupPairEnabled(uint16_t a, uint16_t b) const
{
    return a < kPairGroups && b < kPairGroups ? m_pairEnabled[a][b] : 1;
}

void PhysicsSDKImp::setGroupPairValue(uint16_t a, uint16_t b, uint32_t value)
{
    if (a < kValueGroups && b < kValueGroups)
        m_pairValue[a][b] = value;
}

uint32_t PhysicsSDKImp::getGroupPairValue(uint16_t a, uint16_t b) const
{
    return a < kValueGroups && b < kValueGroups ? m_pairValue[a][b] : 0;
}

void PhysicsSDKImp::drawDebugShapes()
{
    // Looked for once per drawing: the debug-drawing item may come and go.
    InspectKit* draw = DebugDrawService();
    // Without it nothing is drawn, and moving the wireframes would be waste.
    if (!draw)
        return;
    for (PhyScene* scene : m_scenes)
    {
        for (uint32_t a = 0; a < scene->getActorCount(); ++a)
        {
            PhyActor* actor = scene->getActorArray()[a];
            for (uint32_t s = 0; s < actor->getShapeCount(); ++s)
            {
                MyDbgRenderable* debug = actor->getShapeArray()[s]->getDebugRenderable();
                // A shape without one ends this actor's drawing.
                if (!debug)
                    break;
                const DbgLine* lines = debug->GetLines();
                for (uint32_t i = 0; lines && i < debug->GetLineCount(); ++i)
                    draw->DrawLine(lines[i].p0, lines[i].p1, lines[i].color);
            }
        }
    }
}
