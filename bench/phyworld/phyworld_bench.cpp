// MotionKit2's collision world against Bullet doing the same work on the same
// meshes, timed in one run (ours_over_bullet below 1 means ours is faster):
//   OctreeBuild   a 100,352-triangle terrain: PhyOctTree init and build
//                 against a quantized btBvhTriangleMeshShape built over a
//                 btTriangleIndexVertexArray of the same arrays; also the
//                 bytes per triangle each keeps (octree_bytes_per_triangle:
//                 its vertex, index and plane copies and its nodes;
//                 bvh_bytes_per_triangle: what Bullet allocated for the shape
//                 and its BVH; bvh_and_mesh_bytes_per_triangle adds the mesh
//                 arrays Bullet reads in place and the octree copies)
//   Segments      100,000 nearest front-face hits on that terrain:
//                 PhyOctTree::raycastSegment against
//                 btBvhTriangleMeshShape::performRaycast with back faces
//                 filtered
//   Sweeps        10,000 spheres swept through PhyMgr::sweepSphere against
//                 btCollisionWorld::convexSweepTest with a btSphereShape, the
//                 terrain the one static object of both worlds
//   Contacts      10,000 spheres resting on the terrain: PhyMgr::sphereContacts
//                 against btCollisionWorld::contactTest
//   LoadScene     a 10 MB scene physics file through ScePhyLoader (actors,
//                 meshes, world copies, octrees and wireframes made), in MB/s,
//                 beside Bullet's BVH build of the same meshes
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include "bullet_mesh.h"
#include "bullet_peer.h"
#include "fixture_mesh.h"
#include "lumofile.h"
#include "phyfixture.h"
#include "phymgr.h"
#include "phyworld/nxphy/phyocttree.h"
#include "phyworld/scephyloader.h"
#include "start.h"

namespace
{
using V = D3DXVECTOR3;
using bullet_peer::toBt;

// Each count sets how many queries are generated and is also passed to sideBySide, so the work
// done and the number reported stay in step when a value here changes.
constexpr size_t kSegments = 100000;
constexpr size_t kSweeps = 10000;
constexpr size_t kContacts = 10000;
// One radius serves both libraries' sweeps and contacts. The starting heights in sweeps() and
// restingSpheres() are chosen around 0.5, so changing it alone changes which spheres start clear
// of the ground and which touch it.
constexpr float kRadius = 0.5f;

// Bullet's allocations are counted from its first one on.
const bool g_counting = (bullet_peer::AllocationCounter::install(), true);

// The mesh is built from this function and the spheres are placed by it, so both must use the same
// one or the spheres would float or sink. The two waves add up to at most 6.8 either way; at x =
// 0, z = 0 the height is 0.
float height(float x, float z)
{
    return 6.0f * std::sin(x * 0.031f) * std::cos(z * 0.027f) + 0.8f * std::sin(x * 0.41f + z * 0.37f);
}

// A terrain of 224 x 224 quads of side 1: 100,352 triangles facing up.
struct Terrain : bench_mesh::MeshArrays
{
    // 224 x 224 quads of two triangles give the 100,352. The query ranges further down (2 to 222,
    // 5 to 219) are fitted to this extent and have to move with it.
    Terrain() : MeshArrays(phyfixture::groundGrid(224, 1.0f, 0, 0, height)) {}
};

const Terrain& terrain()
{
    // Built on the first call and kept until exit. The Bullet arrays point into these vectors, so
    // they must not be changed or resized afterwards.
    static const Terrain t;
    return t;
}

std::mt19937& rng()
{
    // The fixed seed makes runs of one build repeatable. The generator is shared by segments(),
    // sweeps() and restingSpheres(), so the data also depend on which of them is called first: a
    // run filtered to one benchmark draws different numbers from a full run.
    static std::mt19937 r(2024);
    return r;
}
float uniform(float lo, float hi)
{
    return std::uniform_real_distribution<float>(lo, hi)(rng());
}

std::unique_ptr<PhyOctTree> buildOctree(const Terrain& t)
{
    auto tree = std::make_unique<PhyOctTree>(nullptr);
    // The last argument counts indices, not triangles: 301,056 for the 100,352 triangles.
    // createMeshActor in oursWorld() takes the triangle count instead.
    tree->init(static_cast<uint32_t>(t.vertices.size()), t.vertices.data(), t.indices.data(),
               static_cast<uint32_t>(t.indices.size()));
    tree->build();
    return tree;
}

std::unique_ptr<btTriangleIndexVertexArray> terrainArray()
{
    const Terrain& t = terrain();
    // Passing the address of the first x treats the vertices as one run of floats, which works
    // because D3DXVECTOR3 is three packed floats.
    return bullet_peer::meshArray(&t.vertices[0].x, t.vertices.size(), t.indices.data(), t.triangles());
}

// --- Build and memory --------------------------------------------------------

void OctreeBuild(benchmark::State& state)
{
    const Terrain& t = terrain();
    double oursSeconds = 0, bulletSeconds = 0;
    size_t octreeBytes = 0;
    int64_t bvhBytes = 0;
    int32_t leaves = 0, listed = 0;
    // Both builds run in the same pass with their own clock readings, so the two sums cover equal
    // numbers of builds. The time the benchmark library itself prints covers both together; the
    // separate figures are the counters.
    for (auto _ : state)
    {
        const double t0 = bullet_peer::now();
        std::unique_ptr<PhyOctTree> tree = buildOctree(t);
        const double t1 = bullet_peer::now();
        std::unique_ptr<btTriangleIndexVertexArray> array = terrainArray();
        // Read after the index array is made and before the shape, so the difference holds the
        // shape and its BVH but not the array wrapper. It is read again each pass, so nothing
        // accumulates.
        const int64_t before = bullet_peer::AllocationCounter::bytes();
        const double t2 = bullet_peer::now();
        std::unique_ptr<btBvhTriangleMeshShape> shape = bullet_peer::bvhShape(*array);
        const double t3 = bullet_peer::now();
        bvhBytes = bullet_peer::AllocationCounter::bytes() - before;
        // The sizes and leaf counts are overwritten, not summed: the counters show the last pass.
        octreeBytes = tree->memoryBytes();
        leaves = tree->leafCount();
        listed = tree->leafTriangleSum();
        oursSeconds += t1 - t0;
        bulletSeconds += t3 - t2;
        benchmark::DoNotOptimize(shape.get());
    }
    const double n = static_cast<double>(state.iterations());
    const double triangles = static_cast<double>(t.triangles());
    // Twelve bytes a vertex and four an index, the arrays that Bullet needs kept alive beside its
    // BVH.
    const double meshBytes = static_cast<double>(t.vertices.size() * sizeof(V) + t.indices.size() * 4);
    state.counters["ours_ms"] = oursSeconds / n * 1e3;
    state.counters["bullet_ms"] = bulletSeconds / n * 1e3;
    // The iteration count cancels out, so the sums are divided directly: 2 s against 4 s gives
    // 0.5.
    state.counters["ours_over_bullet"] = oursSeconds / bulletSeconds;
    state.counters["triangles"] = triangles;
    state.counters["octree_leaves"] = leaves;
    // A triangle may be listed in more than one leaf. A value of 1.5 would mean 150,528 listings
    // for the 100,352 triangles.
    state.counters["octree_listings_per_triangle"] = listed / triangles;
    state.counters["octree_bytes_per_triangle"] = static_cast<double>(octreeBytes) / triangles;
    state.counters["bvh_bytes_per_triangle"] = static_cast<double>(bvhBytes) / triangles;
    state.counters["bvh_and_mesh_bytes_per_triangle"] =
        (static_cast<double>(bvhBytes) + meshBytes) / triangles;
}
BENCHMARK(OctreeBuild)->Unit(benchmark::kMillisecond)->Iterations(10);

// --- Segments ------------------------------------------------------------------

struct Segment
{
    V from, to;
};

const std::vector<Segment>& segments()
{
    static const std::vector<Segment> all = []
    {
        std::vector<Segment> out;
        out.reserve(kSegments);
        for (size_t i = 0; i < kSegments; ++i)
        {
            // Down onto the ground from a little above it, or slanting across
            // it: most hit, some pass over or start below.
            const V from(uniform(2, 222), uniform(-2, 14), uniform(2, 222));
            // The vertical change runs from -16 to 4, so most segments go down and meet the upward
            // faces from the front. Sideways they may travel 12, so one starting near an edge can
            // end outside the terrain.
            const V to = from + V(uniform(-12, 12), uniform(-16, 4), uniform(-12, 12));
            out.push_back({from, to});
        }
        return out;
    }();
    return all;
}

PhyOctTree& terrainOctree()
{
    static const std::unique_ptr<PhyOctTree> tree = buildOctree(terrain());
    return *tree;
}

btBvhTriangleMeshShape& terrainBvh()
{
    // The shape keeps a pointer to the array, so the array is declared first: statics are
    // destroyed in reverse order, and the shape goes before what it reads.
    static const std::unique_ptr<btTriangleIndexVertexArray> array = terrainArray();
    static const std::unique_ptr<btBvhTriangleMeshShape> shape = bullet_peer::bvhShape(*array);
    return *shape;
}

int64_t oursSegments()
{
    PhyOctTree& tree = terrainOctree();
    int64_t hits = 0;
    for (const Segment& s : segments())
    {
        // A new hit for each segment, so nothing found for one carries over to the next.
        PhyOctFaceHit hit;
        hits += tree.raycastSegment(s.from, s.to, hit);
        benchmark::DoNotOptimize(hit.distance);
    }
    return hits;
}

// The nearest front face: each hit shortens what may still count.
class NearestRay : public btTriangleRaycastCallback
{
public:
    NearestRay(const btVector3& from, const btVector3& to)
        : btTriangleRaycastCallback(from, to, kF_FilterBackfaces)
    {
    }
    // Bullet stores the returned value as m_hitFraction and reports later triangles only below it.
    // After a hit at 0.6 a triangle at 0.8 is dropped and one at 0.3 is reported, so the last
    // report is the nearest whatever order the BVH visits them in.
    btScalar reportHit(const btVector3&, btScalar fraction, int, int) override
    {
        hit = true;
        return fraction;
    }
    bool hit = false;
};

int64_t bulletSegments()
{
    btBvhTriangleMeshShape& shape = terrainBvh();
    int64_t hits = 0;
    for (const Segment& s : segments())
    {
        const btVector3 from = toBt(s.from), to = toBt(s.to);
        // m_hitFraction starts at 1 and only shrinks, so a ray object cannot be reused: the next
        // segment would lose hits beyond the previous one's distance.
        NearestRay ray(from, to);
        shape.performRaycast(&ray, from, to);
        hits += ray.hit;
        benchmark::DoNotOptimize(ray.m_hitFraction);
    }
    return hits;
}

void Segments(benchmark::State& state)
{
    // Called for their side effect: the first call builds the structure, which would otherwise
    // happen inside the first measured query run.
    terrainOctree();
    terrainBvh();
    bullet_peer::sideBySide(state, kSegments, &oursSegments, &bulletSegments);
}
BENCHMARK(Segments)->Unit(benchmark::kMillisecond);

// --- Sweeps and contacts through the worlds ------------------------------------

// The physics manager's scene with the terrain as one static mesh actor.
PhyMgr& oursWorld()
{
    static PhyMgr* mgr = []
    {
        // Start-up comes before GetPhyMgr is asked for the manager. Being inside the static's
        // initializer, it runs once however many benchmarks use this world.
        MotionKit2Start([](const char*, script::ScrivoObject*) {});
        PhyMgr* m = GetPhyMgr();
        const Terrain& t = terrain();
        m->createMeshActor(static_cast<uint32_t>(t.vertices.size()), &t.vertices[0].x,
                           static_cast<uint32_t>(t.triangles()), t.indices.data(), false);
        return m;
    }();
    return *mgr;
}

bullet_peer::StaticWorld& bulletWorld()
{
    // Uses the same shape as the Segments benchmark. The shape is finished before the world's
    // constructor runs, so at exit the world is destroyed first.
    static bullet_peer::StaticWorld world(&terrainBvh());
    return world;
}

const std::vector<Segment>& sweeps()
{
    static const std::vector<Segment> all = []
    {
        std::vector<Segment> out;
        for (size_t i = 0; i < kSweeps; ++i)
        {
            // A body's step: from just above the ground, a few units down and
            // along.
            const float x = uniform(5, 219), z = uniform(5, 219);
            // Starts at least 0.6 above the ground, more than the radius: over level ground at
            // height 2 the lowest centre is 2.6 and the sphere's underside 2.1. With x and z in 5
            // to 219 and a sideways step of at most 3, the path stays over the terrain.
            const V from(x, height(x, z) + uniform(0.6f, 3), z);
            out.push_back({from, from + V(uniform(-3, 3), uniform(-4, 0.5f), uniform(-3, 3))});
        }
        return out;
    }();
    return all;
}

int64_t oursSweeps()
{
    PhyMgr& mgr = oursWorld();
    std::vector<sCollision> contacts;
    const std::vector<SFaceId> ignore;
    int64_t found = 0;
    for (const Segment& s : sweeps())
    {
        // Clearing keeps the vector's capacity, so repeated sweeps need not allocate again.
        contacts.clear();
        found += mgr.sweepSphere(s.from, s.to, kRadius, nullptr, contacts, ignore);
        benchmark::DoNotOptimize(contacts.data());
    }
    return found;
}

int64_t bulletSweeps()
{
    btCollisionWorld& world = bulletWorld().world();
    btSphereShape sphere(kRadius);
    int64_t found = 0;
    for (const Segment& s : sweeps())
    {
        const btVector3 from = toBt(s.from), to = toBt(s.to);
        // The callback remembers its closest fraction, so each sweep needs a new one. It adds at
        // most 1 to the count, however many triangles the sphere meets.
        btCollisionWorld::ClosestConvexResultCallback result(from, to);
        // Identity rotation at both ends makes this a pure translation.
        world.convexSweepTest(&sphere, btTransform(btQuaternion::getIdentity(), from),
                              btTransform(btQuaternion::getIdentity(), to), result);
        found += result.hasHit();
    }
    return found;
}

void Sweeps(benchmark::State& state)
{
    // Each benchmark prepares the worlds it needs, so it can be run alone through a filter.
    oursWorld();
    bulletWorld();
    bullet_peer::sideBySide(state, kSweeps, &oursSweeps, &bulletSweeps);
}
BENCHMARK(Sweeps)->Unit(benchmark::kMillisecond);

const std::vector<V>& restingSpheres()
{
    static const std::vector<V> all = []
    {
        std::vector<V> out;
        for (size_t i = 0; i < kContacts; ++i)
        {
            const float x = uniform(5, 219), z = uniform(5, 219);
            // The centre lies at most 0.45 above the ground height, under the radius of 0.5, and
            // as low as 0.1 below it. At ground height 2 and offset 0.3 the sphere's underside is
            // at 1.7, so it overlaps the surface.
            out.push_back(V(x, height(x, z) + uniform(-0.1f, 0.45f), z));
        }
        return out;
    }();
    return all;
}

int64_t oursContacts()
{
    PhyMgr& mgr = oursWorld();
    std::vector<PhyShapeContacts> results;
    int64_t contacts = 0;
    for (const V& c : restingSpheres())
    {
        results.clear();
        mgr.sphereContacts(c, kRadius, results, true);
        // Results are grouped by shape, so the points of each group are added up to give a total
        // comparable in kind with Bullet's count of single points.
        for (const PhyShapeContacts& r : results)
            contacts += static_cast<int64_t>(r.contacts.size());
    }
    return contacts;
}

class CountingContacts : public btCollisionWorld::ContactResultCallback
{
public:
    // contactTest calls this once for each contact point; the return value plays no part in the
    // count.
    btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override
    {
        ++contacts;
        return 0;
    }
    int64_t contacts = 0;
};

int64_t bulletContacts()
{
    btCollisionWorld& world = bulletWorld().world();
    btSphereShape sphere(kRadius);
    // The probe is never added to the world. contactTest takes an outside object, so moving its
    // origin is enough and no broadphase entry has to be updated.
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    // One counter serves all the spheres: it only sums, so unlike the ray and sweep callbacks it
    // needs no reset.
    CountingContacts counter;
    for (const V& c : restingSpheres())
    {
        probe.getWorldTransform().setOrigin(toBt(c));
        world.contactTest(&probe, counter);
    }
    return counter.contacts;
}

void Contacts(benchmark::State& state)
{
    oursWorld();
    bulletWorld();
    bullet_peer::sideBySide(state, kContacts, &oursContacts, &bulletContacts);
}
BENCHMARK(Contacts)->Unit(benchmark::kMillisecond);

// --- Loading a scene physics file ----------------------------------------------

// About 10 MB: ground grids of 100 x 100 quads, 20,000 triangles each, side
// by side, with a few walls and boxes.
const phyfixture::SceneFile& bigScene()
{
    static const phyfixture::SceneFile file = []
    {
        phyfixture::SceneFile f;
        // The size is tested before a group is added, so the file ends at or just over 10,485,760
        // bytes, by less than one group.
        for (int k = 0; f.bytes().size() < 10u * 1024 * 1024; ++k)
        {
            phyfixture::MeshRecord m =
                phyfixture::groundGrid(100, 2.0f, 200.0f * (k % 6), 200.0f * (k / 6), height);
            m.name = "ground";
            m.id = 1;
            f.statics.push_back(m);
            // Walls and crates are not wrapped into rows of six like the grids, whose side of 100
            // x 2.0 matches the 200 spacing. For k = 7 the grid starts at 200, 200 but the wall at
            // x = 1400.
            phyfixture::MeshRecord w = phyfixture::wall({200.0f * k, 0, 0}, {200.0f * k + 50, 0, 0}, 0, 8);
            w.name = "wall";
            w.id = -1;
            f.statics.push_back(w);
            phyfixture::BoxRecord b;
            b.name = "crate";
            b.pose = phyfixture::Pose::at(200.0f * k, 0, 10);
            f.dynamics.push_back(b);
        }
        return f;
    }();
    return file;
}

void LoadScene(benchmark::State& state)
{
    // Loading goes into the same scene that holds the terrain actor, so the pass must remove only
    // what it added.
    PhyMgr& mgr = oursWorld();
    PhyScene* scene = mgr.getScene();
    const std::vector<uint8_t> bytes = bigScene().bytes();
    File memory;
    // Registers the bytes under the name LoadPhyFile is given below, which keeps disk reads out of
    // the timing. The buffer outlives the entry, which is removed after the loop.
    memory.createFileByPointBuf("bench.phy", bytes.data(), static_cast<int>(bytes.size()));
    // The same meshes as Bullet's arrays.
    std::vector<std::vector<float>> vertices;
    // Converted once, before the loop, so the copying is not timed. Bullet is given pointers into
    // these vectors, so they stay unchanged while its shapes exist. Only the statics are taken;
    // the crates are box records without a mesh.
    std::vector<std::vector<uint32_t>> indices;
    for (const phyfixture::MeshRecord& m : bigScene().statics)
    {
        vertices.emplace_back();
        for (const phyfixture::Vec3& v : m.vertices)
            vertices.back().insert(vertices.back().end(), {v.x, v.y, v.z});
        indices.emplace_back(m.indices.begin(), m.indices.end());
    }
    double oursSeconds = 0, bulletSeconds = 0;
    size_t made = 0;
    for (auto _ : state)
    {
        const uint32_t before = scene->getActorCount();
        const double t0 = bullet_peer::now();
        {
            // The inner block ends the loader's life before t1 is read, so its destructor counts
            // as part of the load.
            ScePhyLoader loader;
            loader.LoadPhyFile("bench.phy", nullptr);
        }
        const double t1 = bullet_peer::now();
        made = scene->getActorCount() - before;
        // Declared before the shapes so that it is destroyed after them. Holding the arrays by
        // pointer also keeps each one at a fixed address while the vector grows.
        std::vector<std::unique_ptr<btTriangleIndexVertexArray>> arrays;
        std::vector<std::unique_ptr<btBvhTriangleMeshShape>> shapes;
        const double t2 = bullet_peer::now();
        for (size_t i = 0; i < vertices.size(); ++i)
        {
            // The float count is divided by three for vertices and the index count by three for
            // triangles. Here making the array is inside the timed span, unlike in OctreeBuild.
            arrays.push_back(bullet_peer::meshArray(vertices[i].data(), vertices[i].size() / 3,
                                                    indices[i].data(), indices[i].size() / 3));
            shapes.push_back(bullet_peer::bvhShape(*arrays.back()));
        }
        const double t3 = bullet_peer::now();
        oursSeconds += t1 - t0;
        bulletSeconds += t3 - t2;
        // Brings the scene back to its count before the load, outside both timed spans. Without it
        // each pass would load into a fuller scene.
        ReleaseActorsOf(scene, before);
    }
    File::removeFromeMem("bench.phy");
    const double megabytes = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
    const double n = static_cast<double>(state.iterations());
    state.counters["file_mb"] = megabytes;
    state.counters["actors"] = static_cast<double>(made);
    // Both rates use the size of the whole file: 10 MB loaded 3 times in 0.6 s gives 50 MB/s.
    // Bullet's side only builds from ready arrays and parses nothing, so its rate is a yardstick,
    // not a loading speed.
    state.counters["ours_mb_per_second"] = megabytes * n / oursSeconds;
    state.counters["bullet_bvh_mb_per_second"] = megabytes * n / bulletSeconds;
    state.counters["ours_over_bullet"] = oursSeconds / bulletSeconds;
}
BENCHMARK(LoadScene)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

BENCHMARK_MAIN();
