#pragma once
// What the collision world's tests share: a scene of their own on the
// process's SDK, meshes and boxes made in a line, the allocator's count of
// live blocks, and a recording debug-drawing service.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ixmalloc.h"
#include "phyobjects.h"
#include "phyworld/inspectdraw.h"
#include "phyworld/nxphy/physcene.h"
#include "phyworld/nxphy/physhape.h"
#include "phyworld/nxphy/phytrimesh.h"
#include "phyworld/nxphy/phytrimeshshape.h"

namespace phyworld_test
{
using V = D3DXVECTOR3;

inline D3DXMATRIX translation(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

inline size_t liveBlocks()
{
    return ixmalloc::getInstance()->liveBlocks();
}

// Triangles as corner lists, made into a mesh of the SDK.
struct Tris
{
    std::vector<V> vertices;
    std::vector<uint32_t> indices;

    // The triangle faces the side from which a, b, c run counter-clockwise.
    Tris& add(const V& a, const V& b, const V& c)
    {
        const uint32_t base = static_cast<uint32_t>(vertices.size());
        vertices.insert(vertices.end(), {a, b, c});
        indices.insert(indices.end(), {base, base + 1, base + 2});
        return *this;
    }
    // A square facing +y at height y, half side h, about (x, z).
    Tris& floor(float x, float y, float z, float h)
    {
        add(V(x - h, y, z - h), V(x - h, y, z + h), V(x + h, y, z + h));
        return add(V(x - h, y, z - h), V(x + h, y, z + h), V(x + h, y, z - h));
    }
    PhyTriMeshDesc desc() const
    {
        PhyTriMeshDesc d;
        d.vertexCount = static_cast<uint32_t>(vertices.size());
        d.triangleCount = static_cast<uint32_t>(indices.size() / 3);
        d.vertices = vertices.data();
        d.triangles = indices.data();
        return d;
    }
};

// n x n quads of side cell from (x0, z0), facing up, y by height.
template <class Height> Tris grid(int n, float cell, float x0, float z0, Height height)
{
    Tris t;
    const int side = n + 1;
    for (int i = 0; i < side; ++i)
        for (int k = 0; k < side; ++k)
        {
            const float x = x0 + cell * i, z = z0 + cell * k;
            t.vertices.push_back(V(x, height(x, z), z));
        }
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < n; ++k)
        {
            const uint32_t a = i * side + k, b = a + 1, c = a + side, d = c + 1;
            t.indices.insert(t.indices.end(), {a, b, c, b, d, c});
        }
    return t;
}

// A scene of the test's own on the process's SDK, released with the test.
class SceneTest : public testing::Test
{
protected:
    void SetUp() override
    {
        sdk = GetPhysicsSDK();
        ASSERT_NE(sdk, nullptr);
        PhySceneDesc desc;
        desc.triggerReport = triggerReport;
        desc.contactReport = contactReport;
        scene = sdk->createScene(&desc);
        ASSERT_NE(scene, nullptr);
    }
    void TearDown() override
    {
        if (scene)
            sdk->releaseScene(scene);
    }

    PhyActor* meshActor(const Tris& tris, const D3DXMATRIX& pose)
    {
        const PhyTriMeshDesc md = tris.desc();
        PhyTriMeshShapeDesc shape;
        shape.mesh = sdk->createTriangleMesh(&md);
        PhyActorDesc desc;
        desc.globalPose = pose;
        desc.shapes.push_back(&shape);
        return scene->createActor(&desc);
    }
    PhyActor* boxActor(const V& half, const D3DXMATRIX& pose, uint32_t flags = 0)
    {
        PhyBoxShapeDesc box;
        box.dimensions = half;
        box.flags = flags;
        PhyActorDesc desc;
        desc.globalPose = pose;
        desc.shapes.push_back(&box);
        return scene->createActor(&desc);
    }
    static PhyShape* firstShape(PhyActor* actor) { return actor->getShapeArray()[0]; }

    PhysicsSDK* sdk = nullptr;
    PhyScene* scene = nullptr;
    PhyTriggerReport* triggerReport = nullptr;
    PhyContactReport* contactReport = nullptr;
};

// The debug-drawing service as tests see it: every line, in call order.
class RecordingDraw : public InspectKit
{
public:
    struct Line
    {
        V from, to;
        uint32_t color;
    };

    RecordingDraw() { SetDebugDrawServiceForTest(this); }
    ~RecordingDraw() { SetDebugDrawServiceForTest(nullptr); }

    void* CreateVisualRouteList() override { return nullptr; }
    void DrawReserved(uint32_t, uint32_t, uint32_t) override {}
    int DrawLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, uint32_t argb) override
    {
        lines.push_back({from, to, argb});
        return static_cast<int>(lines.size() * 2);
    }
    void DrawText(const D3DXVECTOR3&, const char*, uint32_t) override {}
    void DrawBox(const D3DXVECTOR3&, const D3DXVECTOR3&, uint32_t) override {}
    void Clear() override { lines.clear(); }

    std::vector<Line> lines;
};

inline void expectNear(const V& a, const V& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}
} // namespace phyworld_test
