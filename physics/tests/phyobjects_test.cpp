// The collision world's objects and triangle meshes: what actors and shapes
// are made from their descriptors, who releases whom, and the meshes' copies,
// planes, bounds and transforms.
#include <cmath>

#include "phyworld/nxphy/physdk.h"
#include "phyworld_test.h"

namespace
{
using namespace phyworld_test;

using ObjectModel = SceneTest;

// Only globalPose is set on the descriptor, so every other answer checked here is a default. The
// scene comes from the fixture and has to start without actors, because the count is expected to
// be exactly 1 after one createActor.
TEST_F(ObjectModel, AnActorKeepsItsDescriptorsPoseAndEmptyContainersAnswerNull)
{
    EXPECT_EQ(scene->getActorArray(), nullptr); // no actors yet
    PhyActorDesc desc;
    desc.globalPose = translation(1, 2, 3);
    PhyActor* actor = scene->createActor(&desc);
    ASSERT_NE(actor, nullptr);
    D3DXMATRIX pose;
    // getPose takes a matrix to work with and also answers one; only the answer is compared.
    EXPECT_EQ(actor->getPose(pose), translation(1, 2, 3));
    EXPECT_EQ(actor->getShapeCount(), 0u);
    EXPECT_EQ(actor->getShapeArray(), nullptr);
    EXPECT_EQ(scene->getActorCount(), 1u);
    EXPECT_EQ(scene->getActorArray()[0], actor);
    EXPECT_EQ(actor->getScene(), scene);
    // Defaults nobody set.
    EXPECT_EQ(actor->isEnabled(), 1);
    EXPECT_EQ(actor->hasReference(), 0);
    EXPECT_EQ(actor->getGroup(), 0);
    EXPECT_EQ(actor->getCollisionGroup(), 0u);
    // flags() is reached through the implementation class, hence the cast.
    EXPECT_EQ(static_cast<PhyActorImp*>(actor)->flags(), 256u);
}

TEST_F(ObjectModel, OnlyBoxAndMeshKindsMakeShapes)
{
    // The helper's actor already carries its box, so the shape count starts at 1, and a refused
    // createShape has to leave it there.
    PhyActor* actor = boxActor(V(1, 1, 1), translation(0, 0, 0));
    ASSERT_NE(actor, nullptr);
    PhyBoxShapeDesc odd;
    // A box descriptor with only its kind overwritten: the kind alone decides the refusal, and
    // createShape answers null instead of falling back to a box.
    odd.kind = 3;
    EXPECT_EQ(actor->createShape(&odd), nullptr);
    EXPECT_EQ(actor->getShapeCount(), 1u);
    EXPECT_EQ(actor->createShape(nullptr), nullptr);
    PhyBoxShapeDesc box;
    box.dimensions = V(2, 3, 4);
    box.flags = 1;
    PhyShape* made = actor->createShape(&box);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(actor->getShapeCount(), 2u);
    EXPECT_EQ(made->getKind(), kPhyShapeBox);
    EXPECT_EQ(made->getActor(), actor);
    EXPECT_TRUE(made->getFlag(1));
    // 3 asks for bits 1 and 2 together, and the descriptor set only bit 1. A test for any common
    // bit would answer true here, since 1 & 3 is 1.
    EXPECT_FALSE(made->getFlag(3)); // not all of them
    // The descriptor's dimensions are half extents already and are stored as given: 2, 3, 4 and
    // not 1, 1.5, 2.
    EXPECT_EQ(static_cast<PhyBoxShapeImp*>(made)->halfExtents(), V(2, 3, 4));
    actor->releaseShape(made);
    EXPECT_EQ(actor->getShapeCount(), 1u);
}

TEST_F(ObjectModel, ReleasingASceneReleasesItsActorsShapesMeshesAndWorldCopies)
{
    // Counted before the scene exists, so the comparison at the end covers the scene's own blocks
    // as well as those of its actors, shapes and meshes.
    const size_t before = liveBlocks();
    PhyScene* other = sdk->createScene(nullptr);
    ASSERT_NE(other, nullptr);
    // After the swap scene is the new one and other holds the fixture's. The second swap below
    // undoes this, so that releaseScene gets the new scene and the fixture keeps its own.
    std::swap(scene, other); // the helpers make actors in scene
    Tris floor;
    floor.floor(0, 0, 0, 10);
    PhyActor* mesh = meshActor(floor, translation(0, 1, 0)); // posed: a world copy and an octree
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(static_cast<PhyTriMeshShapeImp*>(firstShape(mesh))->worldMesh(),
              static_cast<PhyTriMeshShapeImp*>(firstShape(mesh))->mesh());
    // The same triangles under an identity pose, so the release is tried on both a posed and an
    // unposed mesh actor, and on a box.
    ASSERT_NE(meshActor(floor, translation(0, 0, 0)), nullptr);
    ASSERT_NE(boxActor(V(1, 1, 1), translation(0, 0, 0)), nullptr);
    EXPECT_EQ(scene->getActorCount(), 3u);
    // Shows that the counter moves at all; without it the equality at the end would also hold for
    // a counter that stands still.
    EXPECT_GT(liveBlocks(), before);
    std::swap(scene, other);
    sdk->releaseScene(other);
    EXPECT_EQ(liveBlocks(), before);
}

TEST(PhysicsSdk, CreatingWhileOneLivesHandsOutThatOne)
{
    PhysicsSDK* const kept = GetPhysicsSDK();
    ASSERT_NE(kept, nullptr);
    PhyScene* scene = kept->createScene(nullptr);
    // Taken after createScene, so the scene's blocks are on both sides of the comparison and only
    // the two CreatePhysicsSDK calls could change it.
    const size_t before = liveBlocks();
    EXPECT_EQ(CreatePhysicsSDK(), kept);
    EXPECT_EQ(CreatePhysicsSDK(), kept);
    EXPECT_EQ(GetPhysicsSDK(), kept);
    EXPECT_EQ(liveBlocks(), before); // nothing made, nothing lost
    // Its scenes are still its own.
    EXPECT_EQ(scene->getSDK(), kept);
    kept->releaseScene(scene);
}

TEST(PhysicsSdk, ReleasingTheProcessSdkForgetsIt)
{
    // Exchanging in null empties the process's slot and hands the old SDK to this test. With the
    // slot still filled, CreatePhysicsSDK would answer kept, and the release below would free the
    // SDK the other tests use.
    PhysicsSDK* const kept = ExchangePhysicsSDK(nullptr);
    ASSERT_NE(kept, nullptr);
    PhysicsSDK* mine = CreatePhysicsSDK();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(GetPhysicsSDK(), mine);
    PhyScene* s = mine->createScene(nullptr);
    EXPECT_EQ(s->getSDK(), mine);
    mine->release();
    // A freed SDK is handed to nobody.
    EXPECT_EQ(GetPhysicsSDK(), nullptr);
    // The slot was just seen to be empty, so the answer of this exchange can be dropped.
    ExchangePhysicsSDK(kept);

    // One that was never the process's leaves it alone.
    PhysicsSDK* loose = PHY_NEW("test") PhysicsSDKImp();
    // Built directly and not by CreatePhysicsSDK, so it never entered the slot. Its release must
    // clear the slot only when the slot holds that very object, or kept would be forgotten here.
    loose->release();
    EXPECT_EQ(GetPhysicsSDK(), kept);
}

TEST(PhysicsSdk, GroupTablesStoreAndAnswerInsideTheirRanges)
{
    // An SDK of its own, so the changed tables do not reach tests that use the process's.
    PhysicsSDK* sdk = PHY_NEW("test") PhysicsSDKImp();
    EXPECT_EQ(sdk->isGroupPairEnabled(5, 9), 1); // all enabled at first
    sdk->setGroupPairEnabled(5, 9, 0);
    EXPECT_EQ(sdk->isGroupPairEnabled(5, 9), 0);
    EXPECT_EQ(sdk->isGroupPairEnabled(9, 5), 1); // ordered pairs
    sdk->setGroupPairEnabled(40, 1, 0);          // outside: ignored, always enabled
    EXPECT_EQ(sdk->isGroupPairEnabled(40, 1), 1);
    EXPECT_EQ(sdk->getGroupPairValue(3, 200), 0u);
    // The value table is wider than the enabled table: 200 is a valid second index here, while 40
    // was already outside above. Outside its range a value is dropped on writing and reads as 0,
    // as 300 shows.
    sdk->setGroupPairValue(3, 200, 77);
    EXPECT_EQ(sdk->getGroupPairValue(3, 200), 77u);
    sdk->setGroupPairValue(300, 1, 5);
    EXPECT_EQ(sdk->getGroupPairValue(300, 1), 0u);
    sdk->release();
}

// ---- Triangle meshes -------------------------------------------------------

PhyTriMeshImp* makeMesh(const PhyTriMeshDesc& desc)
{
    // Goes through the process's SDK, which must exist, and casts down to reach the accessors the
    // tests compare. The caller releases the mesh.
    return static_cast<PhyTriMeshImp*>(GetPhysicsSDK()->createTriangleMesh(&desc));
}

void expectSameMesh(const PhyTriMeshImp& a, const PhyTriMeshImp& b)
{
    // The counts are asserted, not just expected: the loops below run by a's counts and index b
    // with them, so unequal counts have to end the helper first.
    ASSERT_EQ(a.vertexCount(), b.vertexCount());
    ASSERT_EQ(a.triangleCount(), b.triangleCount());
    for (uint32_t i = 0; i < a.vertexCount(); ++i)
        EXPECT_EQ(a.vertices()[i], b.vertices()[i]);
    for (uint32_t i = 0; i < a.triangleCount() * 3; ++i)
        EXPECT_EQ(a.indices()[i], b.indices()[i]);
    for (uint32_t i = 0; i < a.triangleCount(); ++i)
    {
        // Normals and plane constants are held one per triangle, unlike the indices, of which
        // there are three. The comparison is exact, so it suits meshes built or copied from the
        // same numbers, not rotated ones.
        EXPECT_EQ(a.normals()[i], b.normals()[i]);
        EXPECT_EQ(a.planeConstants()[i], b.planeConstants()[i]);
    }
    EXPECT_EQ(a.bounds().min, b.bounds().min);
    EXPECT_EQ(a.bounds().max, b.bounds().max);
}

TEST(TriangleMesh, SixteenAndThirtyTwoBitIndicesAndStridesReadTheSameTriangles)
{
    const float dense[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    // The same vertices with a fourth float after each, which is skipped.
    const float padded[] = {0, 0, 0, 99, 1, 0, 0, 99, 0, 1, 0, 99, 1, 1, 0, 99};
    const uint32_t wide[] = {0, 1, 2, 1, 3, 2};
    const uint16_t narrow[] = {0, 1, 2, 1, 3, 2};
    // Leaves the strides at their defaults, which read packed vertices of three floats and 32-bit
    // indices. The other two descriptors start as copies and change only what they test.
    PhyTriMeshDesc a;
    a.vertexCount = 4;
    a.triangleCount = 2;
    a.vertices = dense;
    a.triangles = wide;
    PhyTriMeshDesc b = a;
    b.triangles = narrow;
    b.flags = kPhyMeshShortIndices;
    // Three 16-bit indices make 6 bytes per triangle.
    b.triangleStride = 6;
    PhyTriMeshDesc c = a;
    c.vertices = padded;
    // Four floats make 16 bytes per vertex. With the stride ignored, the second vertex would start
    // at the 99 and the comparison with the first mesh would fail.
    c.vertexStride = 16;
    PhyTriMeshImp* ma = makeMesh(a);
    PhyTriMeshImp* mb = makeMesh(b);
    PhyTriMeshImp* mc = makeMesh(c);
    expectSameMesh(*ma, *mb);
    expectSameMesh(*ma, *mc);
    // The flag records how the descriptor was read, not how the mesh is stored; indexSize() tells
    // the stored width.
    EXPECT_EQ(mb->flags(), kPhyMeshShortIndices);
    EXPECT_EQ(mb->indexSize(), 4u); // held as 32-bit whatever was read
    ma->release();
    mb->release();
    mc->release();
}

TEST(TriangleMesh, PlanesBoundsTransformAndAnIndependentClone)
{
    Tris t;
    t.add(V(0, 0, 0), V(1, 0, 0), V(0, 1, 0));
    // The edges are (0, 0, 2) and (3, 0, 0); their cross product is (0, 6, 0), which is scaled to
    // the unit normal (0, 1, 0). Swapping the last two corners would turn it to -y.
    t.add(V(0, 0, 0), V(0, 0, 2), V(3, 0, 0)); // faces +y
    PhyTriMeshImp* mesh = makeMesh(t.desc());
    ASSERT_EQ(mesh->triangleCount(), 2u);
    EXPECT_EQ(mesh->normals()[0], V(0, 0, 1));
    EXPECT_EQ(mesh->planeConstants()[0], 0.0f);
    EXPECT_EQ(mesh->normals()[1], V(0, 1, 0));
    EXPECT_EQ(mesh->bounds().min, V(0, 0, 0));
    // Each maximum is taken over both triangles: x = 3 and z = 2 come from the second, y = 1 from
    // the first.
    EXPECT_EQ(mesh->bounds().max, V(3, 1, 2));

    PhyTriMeshImp* copy = static_cast<PhyTriMeshImp*>(mesh->clone());
    ASSERT_NE(copy, nullptr);
    expectSameMesh(*mesh, *copy);
    EXPECT_NE(copy->vertices(), mesh->vertices());
    // Reads mesh and writes the result into copy, which already has the same counts. The x range 0
    // to 3 becomes 10 to 13; the shift runs along both planes, so their constants stay 0.
    mesh->transform(translation(10, 0, 0), copy);
    EXPECT_EQ(copy->bounds().min, V(10, 0, 0));
    EXPECT_EQ(copy->bounds().max, V(13, 1, 2));
    EXPECT_EQ(copy->normals()[0], V(0, 0, 1));
    EXPECT_EQ(copy->normals()[1], V(0, 1, 0));
    EXPECT_EQ(copy->planeConstants()[0], 0.0f);
    EXPECT_EQ(copy->planeConstants()[1], 0.0f); // y = 0 still
    EXPECT_EQ(copy->vertices()[1], V(11, 0, 0));
    // The source is untouched.
    EXPECT_EQ(mesh->vertices()[1], V(1, 0, 0));
    EXPECT_EQ(mesh->bounds().min, V(0, 0, 0));

    // A rotation turns the planes with the triangles.
    D3DXMATRIX turn;
    D3DXMatrixRotationX(&turn, static_cast<float>(M_PI / 2));
    // Starts from mesh again, so the earlier shift by 10 is replaced and not added to. A quarter
    // turn about x takes +y to +z, compared with a tolerance because the cosine of the float angle
    // is not exactly 0.
    mesh->transform(turn, copy);
    expectNear(copy->normals()[1], V(0, 0, 1));
    mesh->release();
    copy->release();
}

TEST(TriangleMesh, ARefusedDescriptorLeavesAMeshWithoutTriangles)
{
    const float three[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // Three vertices allow the indices 0 to 2, so 3 is the first one outside.
    const uint32_t outside[] = {0, 1, 3};
    const uint16_t outsideShort[] = {0, 1, 3};
    const uint32_t fine[] = {0, 1, 2};
    struct Case
    {
        const char* what;
        uint32_t vertexCount;
        const void* vertices;
        uint32_t triangleCount;
        const void* triangles;
        uint32_t flags;
        bool created;
        uint32_t expectVertices, expectTriangles;
    };
    // Vertices are accepted before the triangles are looked at, so a bad index still leaves 3
    // vertices and 0 triangles. An entirely empty descriptor succeeds, while a triangle without
    // vertices is refused.
    const Case cases[] = {
        {"an index at the vertex count", 3, three, 1, outside, 0, false, 3, 0},
        {"a short index at the vertex count", 3, three, 1, outsideShort, kPhyMeshShortIndices, false, 3, 0},
        {"no vertices", 0, three, 1, fine, 0, false, 0, 0},
        {"triangles but no index array", 3, three, 1, nullptr, 0, false, 3, 0},
        {"vertices but no array", 3, nullptr, 1, fine, 0, false, 0, 0},
        {"nothing at all", 0, nullptr, 0, nullptr, 0, true, 0, 0},
        {"a good one", 3, three, 1, fine, 0, true, 3, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PhyTriMeshDesc desc;
        desc.vertexCount = c.vertexCount;
        desc.vertices = c.vertices;
        desc.triangleCount = c.triangleCount;
        desc.triangles = c.triangles;
        desc.flags = c.flags;
        // create() is called on the mesh itself because its result is needed; the SDK's
        // createTriangleMesh hands back a mesh for refused descriptors too.
        auto* mesh = PHY_NEW("test") PhyTriMeshImp();
        EXPECT_EQ(mesh->create(&desc), c.created);
        EXPECT_EQ(mesh->vertexCount(), c.expectVertices);
        EXPECT_EQ(mesh->triangleCount(), c.expectTriangles);
        if (!c.expectVertices)
        {
            // A mesh without vertices has zero bounds, not the inverted ones a search for minimum
            // and maximum would start from.
            EXPECT_EQ(mesh->bounds().min, V(0, 0, 0));
            EXPECT_EQ(mesh->bounds().max, V(0, 0, 0));
        }
        mesh->release();
        // The SDK answers such a mesh all the same.
        PhyTriMesh* made = GetPhysicsSDK()->createTriangleMesh(&desc);
        EXPECT_NE(made, nullptr);
        GetPhysicsSDK()->releaseTriangleMesh(made);
    }
}
} // namespace
