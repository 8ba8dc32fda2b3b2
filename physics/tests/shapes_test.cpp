// The box and triangle-mesh shapes: ray and segment casts with their limits,
// what a hit record gets, when a mesh's world copy is rebuilt, and their
// debug geometry.
#include <cmath>

#include "phyworld/nxphy/debugrender/mydbgrenderable.h"
#include "phyworld_test.h"

namespace
{
using namespace phyworld_test;

using Shapes = SceneTest;

// Fills the record with values that a cast can be caught changing. No real hit has the distance
// -5, so finding it afterwards means the cast left the record alone; the two user words must
// survive even a hit, while flags must change from 7 to all bits set.
PhyRaycastHit markedHit()
{
    PhyRaycastHit hit{};
    hit.userWord0 = 0x1234;
    hit.userWord1 = 0x5678;
    hit.flags = 7;
    hit.distance = -5;
    return hit;
}

TEST_F(Shapes, RaysReachNoFartherThanTenThousand)
{
    // A wall facing the ray's origin, near or beyond the limit, as a box and
    // as a mesh (two triangles facing -x).
    struct Case
    {
        const char* what;
        float wallAt;
        bool hits;
    };
    const Case cases[] = {{"a wall at 5000", 5000, true}, {"a wall at 15000", 15000, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The box is centred one half extent behind the wall position, so its near face lies at
        // wallAt itself: 5001 - 1 = 5000. Both shapes can then share one expected distance.
        PhyActor* box = boxActor(V(1, 10, 10), translation(c.wallAt + 1, 0, 0));
        Tris wall;
        // The vertex order sets the side the wall faces. Here (0, 20, 20) x (0, 20, 0) = (-400, 0,
        // 0), which matches the normal (-1, 0, 0) expected below; swapping two corners would turn
        // the wall away from the ray.
        wall.add(V(c.wallAt, -10, -10), V(c.wallAt, 10, 10), V(c.wallAt, 10, -10));
        wall.add(V(c.wallAt, -10, -10), V(c.wallAt, -10, 10), V(c.wallAt, 10, 10));
        PhyActor* mesh = meshActor(wall, translation(0, 0, 0));
        const PhyRay ray{V(0, 0, 0), V(1, 0, 0)};
        for (PhyShape* shape : {firstShape(box), firstShape(mesh)})
        {
            PhyRaycastHit far = markedHit(), limit = markedHit();
            // The wall at 15000 is within the 50000 asked for and must still be missed, so the cap
            // is applied by rayCast itself and not left to the caller.
            const bool hitFar = shape->rayCast(ray, 50000, ~0u, far, 1);
            const bool hitLimit = shape->rayCast(ray, 10000, ~0u, limit, 1);
            EXPECT_EQ(hitFar, c.hits);
            EXPECT_EQ(hitLimit, c.hits);
            if (!c.hits)
            {
                EXPECT_EQ(far.distance, -5); // untouched
                continue;
            }
            EXPECT_NEAR(far.distance, c.wallAt, 0.01f);
            EXPECT_LE(far.distance, 10000);
            EXPECT_EQ(far.shape, shape);
            EXPECT_NEAR(far.worldImpact.x, c.wallAt, 0.01f);
            EXPECT_EQ(far.worldNormal, V(-1, 0, 0));
            // 50000 behaves exactly as 10000.
            EXPECT_EQ(far.distance, limit.distance);
            EXPECT_EQ(far.worldImpact, limit.worldImpact);
            EXPECT_EQ(far.faceIndex, limit.faceIndex);
            // The middle words stay the caller's; the last has every bit set.
            EXPECT_EQ(far.userWord0, 0x1234u);
            EXPECT_EQ(far.userWord1, 0x5678u);
            EXPECT_EQ(far.flags, 0xFFFFFFFFu);
        }
        scene->releaseActor(box);
        scene->releaseActor(mesh);
    }
}

TEST_F(Shapes, SegmentsHitFromOutsideOnlyAndNeverWithCoincidingEnds)
{
    // With half extents of 1 about y = 5 the box spans y from 4 to 6. The segment coming down from
    // y = 10 therefore meets the top after 4 units.
    PhyActor* box = boxActor(V(1, 1, 1), translation(0, 5, 0));
    Tris floor;
    floor.floor(0, 0, 0, 3);
    PhyActor* mesh = meshActor(floor, translation(0, 0, 0));
    struct Case
    {
        const char* what;
        PhyShape* shape;
        V p0, p1;
        bool hits;
        // Measured in world units from p0, not as a fraction of the segment: the 10 unit drop onto
        // the box gives 4, not 0.4.
        float distance;
        V normal;
    };
    const Case cases[] = {
        {"down onto the box top", firstShape(box), V(0, 10, 0), V(0, 0, 0), true, 4, V(0, 1, 0)},
        {"out of the box from inside", firstShape(box), V(0, 5, 0), V(0, 10, 0), false, 0, V()},
        {"a point on the box face", firstShape(box), V(0, 6, 0), V(0, 6, 0), false, 0, V()},
        {"down onto the floor", firstShape(mesh), V(1, 2, 1), V(1, -2, 1), true, 2, V(0, 1, 0)},
        {"a point on the floor", firstShape(mesh), V(1, 0, 1), V(1, 0, 1), false, 0, V()},
        {"up through the floor's back", firstShape(mesh), V(1, -2, 1), V(1, 2, 1), false, 0, V()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PhyRaycastHit hit = markedHit();
        EXPECT_EQ(c.shape->segmentCast(c.p0, c.p1, hit), c.hits);
        if (!c.hits)
        {
            EXPECT_EQ(hit.distance, -5);
            continue;
        }
        EXPECT_NEAR(hit.distance, c.distance, 1e-5f);
        EXPECT_EQ(hit.worldNormal, c.normal);
        // The impact point must agree with the reported distance, so it is worked out again from
        // p0 along the unit direction: (1, 2, 1) + (0, -1, 0) * 2 = (1, 0, 1) for the floor.
        V dir = c.p1 - c.p0;
        D3DXVec3Normalize(&dir, &dir);
        expectNear(hit.worldImpact, c.p0 + dir * c.distance);
        EXPECT_EQ(hit.userWord0, 0x1234u);
        EXPECT_EQ(hit.flags, 0xFFFFFFFFu);
    }
}

// A shape created straight on the actor has no world copy and no octree until setPose is called.
// Until then worldMesh() is the mesh itself and the queries below answer false instead of failing
// on the absent tree.
TEST_F(Shapes, AMeshShapeBeforeItsFirstPoseMissesEverything)
{
    PhyActorDesc desc;
    PhyActor* actor = scene->createActor(&desc);
    Tris floor;
    floor.floor(0, 0, 0, 3);
    const PhyTriMeshDesc md = floor.desc();
    PhyTriMeshShapeDesc shape;
    shape.mesh = sdk->createTriangleMesh(&md);
    auto* mesh = static_cast<PhyTriMeshShapeImp*>(actor->createShape(&shape)); // not posed
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->worldMesh(), mesh->mesh());
    EXPECT_FALSE(mesh->octree().hasRoot());
    EXPECT_EQ(mesh->worldBounds().min, V(-3, 0, -3)); // the mesh's own until then
    PhyRaycastHit hit = markedHit();
    EXPECT_FALSE(mesh->rayCast(PhyRay{V(0, 5, 0), V(0, -1, 0)}, 100, ~0u, hit, 1));
    EXPECT_FALSE(mesh->segmentCast(V(0, 5, 0), V(0, -5, 0), hit));
    // The list starts with one entry, so a miss is seen neither to add a contact nor to clear what
    // the caller already had.
    std::vector<PhySphereContact> contacts(1);
    EXPECT_FALSE(mesh->sphereContacts(V(0, 0.5f, 0), 1, contacts));
    EXPECT_EQ(contacts.size(), 1u);
    std::vector<sCollision> swept;
    EXPECT_FALSE(mesh->sweepSphere(V(0, 5, 0), V(0, -5, 0), 1, swept, {}));
    EXPECT_TRUE(swept.empty());
    // The actor's pose places it.
    actor->setPose(translation(0, 0, 0));
    // This is the same segment that missed above; only the pose has been set in between.
    EXPECT_TRUE(mesh->segmentCast(V(0, 5, 0), V(0, -5, 0), hit));
}

// The cases run in order on one actor, each starting from the pose the last rebuild left behind,
// so reordering them can change which ones pass the threshold.
TEST_F(Shapes, AMeshIsRebuiltOnlyWhenItsPoseMovesMoreThanATenth)
{
    Tris floor;
    floor.floor(0, 0, 0, 3);
    PhyActor* actor = meshActor(floor, translation(0, 0, 0));
    auto* mesh = static_cast<PhyTriMeshShapeImp*>(firstShape(actor));
    const PhyTriMeshImp* world = mesh->worldMesh();
    ASSERT_NE(world, mesh->mesh());
    struct Case
    {
        const char* what;
        D3DXMATRIX pose;
        bool rebuilt;
    };
    D3DXMATRIX fourth = translation(0, 0, 0);
    // These differ from the identity by 5 and 2, far more than a tenth, yet cause no rebuild: the
    // comparison leaves the fourth column out.
    fourth._14 = 5;
    fourth._44 = 3;
    D3DXMATRIX turned;
    // The largest change in an element is sin(0.05), about 0.05, so this stays below the tenth.
    // For the 0.3 turn it is sin(0.3), about 0.296, which exceeds it.
    D3DXMatrixRotationY(&turned, 0.05f);
    D3DXMATRIX turnedMore;
    D3DXMatrixRotationY(&turnedMore, 0.3f);
    const Case cases[] = {
        {"0.05 along x", translation(0.05f, 0, 0), false},
        {"only the fourth column", fourth, false},
        {"turned by 0.05", turned, false},
        {"0.2 along y", translation(0, 0.2f, 0), true},
        {"turned by 0.3", turnedMore, true},
    };
    // The pose of the last rebuild. A skipped pose is not stored in the shape, so getGlobalPose
    // must still return this one after a small move.
    D3DXMATRIX applied = translation(0, 0, 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const PhyOctNode* rootBefore = mesh->octree().root();
        const K3Box3 treeBefore = mesh->octree().vertexBounds();
        const K3Box3 boundsBefore = mesh->worldBounds();
        // Taken by value, because a rebuild writes the new positions into the same world mesh.
        const V corner = world->vertices()[0];
        actor->setPose(c.pose);
        D3DXMATRIX global;
        mesh->getGlobalPose(global);
        // The copy is made once and kept.
        EXPECT_EQ(mesh->worldMesh(), world);
        if (c.rebuilt)
        {
            applied = c.pose;
            EXPECT_NE(mesh->octree().vertexBounds().min, treeBefore.min); // built over the moved copy
            EXPECT_EQ(global, c.pose);
            V moved;
            // A rebuild transforms the mesh's own vertices, not the previous world copy. After the
            // 0.2 rise the turned pose must bring the corner back to y = 0; transforming the copy
            // again would leave it at 0.2.
            D3DXVec3TransformCoord(&moved, &mesh->mesh()->vertices()[0], &c.pose);
            expectNear(world->vertices()[0], moved);
            expectNear(mesh->worldBounds().min, world->bounds().min, 0);
        }
        else
        {
            // An unchanged root pointer shows that the tree was kept. The rebuilt case compares
            // bounds instead, since an allocator may hand a freed address out again.
            EXPECT_EQ(mesh->octree().root(), rootBefore);
            EXPECT_EQ(global, applied);
            EXPECT_EQ(world->vertices()[0], corner);
            EXPECT_EQ(mesh->worldBounds().min, boundsBefore.min);
            EXPECT_EQ(mesh->worldBounds().max, boundsBefore.max);
        }
    }
}

TEST_F(Shapes, DebugGeometryFollowsThePoseInTheBoxAndMeshColours)
{
    PhyActor* plain = boxActor(V(1, 2, 3), translation(10, 0, 0));
    PhyActor* trigger = boxActor(V(1, 1, 1), translation(0, 0, 0), 1);
    Tris floor;
    floor.add(V(0, 0, 0), V(0, 0, 1), V(1, 0, 0));
    PhyActor* mesh = meshActor(floor, translation(0, 7, 0));
    struct Case
    {
        const char* what;
        PhyActor* actor;
        uint32_t lines;
        uint32_t color;
    };
    const Case cases[] = {
        {"a plain box", plain, 12, 0x000000FF},
        {"a trigger box", trigger, 12, 0x00FF00FF},
        {"a mesh's wireframe", mesh, 3, 0x00777700},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MyDbgRenderable* r = firstShape(c.actor)->getDebugRenderable();
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->GetLineCount(), c.lines);
        for (uint32_t i = 0; i < c.lines; ++i)
            EXPECT_EQ(r->GetLines()[i].color, c.color);
        EXPECT_EQ(firstShape(c.actor)->getDebugRenderable(), r); // the same one every time
        c.actor->setEnabled(0);
        EXPECT_EQ(firstShape(c.actor)->getDebugRenderable(), nullptr);
        // Needed beyond this loop: the checks below fetch the renderables of plain and mesh again,
        // and a disabled actor gives null.
        c.actor->setEnabled(1);
    }
    // In world space: the plain box's corners lie 10 along x, its edges are
    // the twelve of a 2 x 4 x 6 box.
    MyDbgRenderable* r = firstShape(plain)->getDebugRenderable();
    float length = 0;
    for (uint32_t i = 0; i < 12; ++i)
    {
        const DbgLine& l = r->GetLines()[i];
        // The half extent along x is 1, so a corner's x is either 9 or 11.
        EXPECT_NEAR(std::fabs(l.p0.x - 10), 1, 1e-5f);
        const V edge = l.p1 - l.p0;
        length += D3DXVec3Length(&edge);
    }
    // Half extents of 1, 2 and 3 give edges of 2, 4 and 6, four of each, 48 in total. A line drawn
    // across a face would make the sum larger.
    EXPECT_FLOAT_EQ(length, 4 * (2 + 4 + 6));
    MyDbgRenderable* wire = firstShape(mesh)->getDebugRenderable();
    // The lines follow the triangle's vertex order, a to b, b to c, c to a, with the pose's 7
    // added to y.
    EXPECT_EQ(wire->GetLines()[0].p0, V(0, 7, 0));
    EXPECT_EQ(wire->GetLines()[0].p1, V(0, 7, 1));
    EXPECT_EQ(wire->GetLines()[2].p1, V(0, 7, 0)); // closed
}

TEST_F(Shapes, BoxBoundsStayAtTheOriginAndMeshBoundsFollowTheWorldCopy)
{
    PhyShape* box = firstShape(boxActor(V(1, 1, 1), translation(50, 0, 0)));
    EXPECT_TRUE(box->overlapsBounds(V(-1, -1, -1), V(1, 1, 1)));
    EXPECT_TRUE(box->overlapsBounds(V(0, 0, 0), V(1, 1, 1))); // touching counts
    // The box stands at x = 50, yet a query around that place misses: its bounds ignore the pose,
    // so this call cannot be used to find a box by its world position.
    EXPECT_FALSE(box->overlapsBounds(V(49, -1, -1), V(51, 1, 1)));
    Tris floor;
    floor.floor(0, 0, 0, 1);
    PhyShape* mesh = firstShape(meshActor(floor, translation(20, 0, 0)));
    EXPECT_TRUE(mesh->overlapsBounds(V(20.5f, -1, -1), V(22, 1, 1)));
    EXPECT_TRUE(mesh->overlapsBounds(V(21, 0, 1), V(22, 1, 2))); // a corner touching
    // The mesh's own bounds, -1 to 1, would overlap this query. The miss shows that the moved
    // ones, x from 19 to 21, are used.
    EXPECT_FALSE(mesh->overlapsBounds(V(-1, -1, -1), V(1, 1, 1)));
}
} // namespace
