// MotionKit2's body-against-body collision against Bullet, timed in one run
// on the same inputs (ours_over_bullet below 1 means ours is faster):
//   BoxPair  100,000 pairs of turned boxes of half size (0.5, 0.9, 0.4),
//            centres within 1.6 of each other (about half overlap): our
//            testBoxPair with a contact buffer against btBoxBoxDetector's
//            getClosestPoints with a counting result. Target: at most 1.
//   Crowd    200 bodies with one fine box each standing in a 26 x 26 square
//            (many touching, fewer pairs than the 256 contact records): the engine's detectContacts, which
//            tests every pair, against a btCollisionWorld of the same btBoxShape objects over a
//            btDbvtBroadphase, performDiscreteCollisionDetection with its boxes moved a little every round so
//            the broadphase works. Target: at most 4.
//   CastRay  10,000 rays over a 39,200-triangle terrain with 24 walls, from
//            above it in random directions below the horizon, 200 long: the
//            Physics object's castRay (the map one registered body with a
//            mesh of the ground group) against btCollisionWorld::rayTest
//            with a ClosestRayResultCallback over the same mesh as a
//            btBvhTriangleMeshShape. Target: at most 1.5.
//   BoxTable a box table of about 1 MB (a physics-box row, a trigger row,
//            then rows of a kind that makes no box): LoadBoxTable on a body,
//            which reads the file through the table reader and makes the
//            two boxes, against libcsv splitting the same bytes into rows
//            and cells and each cell at ';'. Target: at most 1.5.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include <csv.h>

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btBoxBoxDetector.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>

#include "body/boxtable.h"
#include "body/testbody.h"
#include "bullet_mesh.h"
#include "bullet_peer.h"
#include "fixture_mesh.h"
#include "phyfixture.h"
#include "phymgr.h"
#include "phyworld/phymgrobj.h"
#include "collision/collisionengine.h"
#include "movcontrol/movcontrol.h"
#include "start.h"

namespace
{
using V = D3DXVECTOR3;
using bullet_peer::toBt;

// Half extents, so the full box is 1 by 1.8 by 0.8.
const V kHalf(0.5f, 0.9f, 0.4f);

// Yaw covers the full circle, while pitch and roll are scaled to about 0.94 radians either way.
// The position goes into row 4 after the rotation call, because that call writes the whole matrix.
D3DXMATRIX turned(std::mt19937& rng, const V& at)
{
    std::uniform_real_distribution<float> angle(-3.14159f, 3.14159f);
    D3DXMATRIX m;
    D3DXMatrixRotationYawPitchRoll(&m, angle(rng), angle(rng) * 0.3f, angle(rng) * 0.3f);
    m._41 = at.x;
    m._42 = at.y;
    m._43 = at.z;
    return m;
}

// Index i is the same pair in all four arrays: a and b for our test, ta and tb for Bullet, made
// from the same two matrices.
struct Pairs
{
    std::vector<SBox> a, b;
    std::vector<btTransform> ta, tb;
};

const Pairs& pairs()
{
    static const Pairs p = []
    {
        Pairs r;
        std::mt19937 rng(149);
        std::uniform_real_distribution<float> off(-1.6f, 1.6f);
        for (int i = 0; i < 100000; ++i)
        {
            const D3DXMATRIX ma = turned(rng, V(0, 0, 0));
            // The offset reaches 1.6 on each axis separately, so the centres can be up to about
            // 2.77 apart at a corner.
            const D3DXMATRIX mb = turned(rng, V(off(rng), off(rng), off(rng)));
            r.a.emplace_back(ma, kHalf);
            r.b.emplace_back(mb, kHalf);
            r.ta.push_back(toBt(ma));
            r.tb.push_back(toBt(mb));
        }
        return r;
    }();
    return p;
}

// Bullet reports penetration as a negative distance and may add several points for one pair. A
// flag instead of a counter makes the pair count once, and points that are merely close don't
// count.
struct CountingResult : btDiscreteCollisionDetectorInterface::Result
{
    void setShapeIdentifiersA(int, int) override {}
    void setShapeIdentifiersB(int, int) override {}
    void addContactPoint(const btVector3&, const btVector3&, btScalar depth) override
    {
        if (depth < 0)
            touched = true;
    }
    bool touched = false;
};

int64_t oursBoxPairs()
{
    const Pairs& p = pairs();
    ContactBuffer buffer;
    int64_t found = 0;
    for (size_t i = 0; i < p.a.size(); ++i)
    {
        // Emptied for each pair, so contacts of earlier pairs don't pile up and fill the buffer.
        buffer.clear();
        found += testBoxPair(p.a[i], p.b[i], &buffer, nullptr, nullptr);
    }
    return found;
}

int64_t bulletBoxPairs()
{
    const Pairs& p = pairs();
    // One shape stands for both boxes, since they share kHalf and differ only in the transforms
    // handed over per pair.
    static btBoxShape shape(toBt(kHalf));
    btBoxBoxDetector detector(&shape, &shape);
    int64_t found = 0;
    for (size_t i = 0; i < p.ta.size(); ++i)
    {
        btDiscreteCollisionDetectorInterface::ClosestPointInput in;
        in.m_transformA = p.ta[i];
        in.m_transformB = p.tb[i];
        CountingResult result;
        detector.getClosestPoints(in, result, nullptr);
        found += result.touched;
    }
    return found;
}

void BoxPair(benchmark::State& state)
{
    // Builds the static data before the clock starts; otherwise the first timed call of our side
    // would pay for it.
    pairs();
    bullet_peer::sideBySide(state, 100000, oursBoxPairs, bulletBoxPairs);
}
BENCHMARK(BoxPair)->Unit(benchmark::kMillisecond);

// ---- A crowd of 200 ---------------------------------------------------------

constexpr int kCrowd = 200;

// Both crowds are built from this one list, so they start from the same poses.
std::vector<D3DXMATRIX>& crowdPlaces()
{
    static std::vector<D3DXMATRIX> places = []
    {
        std::vector<D3DXMATRIX> r;
        std::mt19937 rng(200);
        std::uniform_real_distribution<float> at(0, 26);
        for (int i = 0; i < kCrowd; ++i)
            r.push_back(turned(rng, V(at(rng), 0.9f, at(rng))));
        return r;
    }();
    return places;
}

// Controllers without a body: their body frame is the identity, so each
// fine box is placed in the world directly.
struct OurCrowd
{
    OurCrowd()
    {
        MotionKit2Start([](const char*, script::ScrivoObject*) {});
        for (const D3DXMATRIX& m : crowdPlaces())
        {
            script::VREFT<MovControl> c(new MovControl());
            c->AddCbv(m, kHalf);
            // The engine takes an array of raw pointers; held keeps a reference to each controller
            // so these stay valid after c leaves scope.
            list.push_back(c.get());
            held.push_back(c);
        }
    }
    CCollisionEngine engine;
    std::vector<MovControl*> list;
    std::vector<script::VREFT<MovControl>> held;
};

struct BulletCrowd
{
    // The dispatcher and the world are given the addresses of members declared before them, so the
    // declaration order of config, dispatcher, broadphase and world matters.
    BulletCrowd() : dispatcher(&config), world(&dispatcher, &broadphase, &config), shape(toBt(kHalf))
    {
        for (const D3DXMATRIX& m : crowdPlaces())
        {
            auto o = std::make_unique<btCollisionObject>();
            o->setCollisionShape(&shape);
            o->setWorldTransform(toBt(m));
            world.addCollisionObject(o.get());
            objects.push_back(std::move(o));
        }
    }
    // Members are destroyed in reverse order, so objects would go before the world. Taking them
    // out here keeps the world from holding pointers to freed objects while it is destroyed
    // itself.
    ~BulletCrowd()
    {
        for (auto& o : objects)
            world.removeCollisionObject(o.get());
    }
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btCollisionWorld world;
    btBoxShape shape;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
};

// sideBySide takes plain function pointers, which can't capture anything, so the two sides reach
// their worlds through these globals. They are set just for the length of a run.
OurCrowd* g_ours = nullptr;
BulletCrowd* g_bullet = nullptr;
int g_round = 0;

int64_t oursCrowd()
{
    g_ours->engine.detectContacts(g_ours->list.data(), static_cast<uint32_t>(g_ours->list.size()));
    return g_ours->engine.contacts().size();
}

int64_t bulletCrowd()
{
    // Each round moves the boxes a little, as walking bodies do.
    const float dx = (g_round++ & 1) ? 0.001f : -0.001f;
    // The step changes sign every round, -0.001 and then +0.001, so the boxes swing about their
    // places and the crowd doesn't drift away from ours.
    for (auto& o : g_bullet->objects)
    {
        btTransform t = o->getWorldTransform();
        t.getOrigin().setX(t.getOrigin().x() + dx);
        o->setWorldTransform(t);
    }
    g_bullet->world.performDiscreteCollisionDetection();
    // A manifold can hold points that are near but not touching, with a distance of 0 or more. A
    // pair counts once, at its first point below 0.
    int64_t touching = 0;
    btDispatcher* d = g_bullet->world.getDispatcher();
    for (int i = 0; i < d->getNumManifolds(); ++i)
    {
        btPersistentManifold* m = d->getManifoldByIndexInternal(i);
        for (int k = 0; k < m->getNumContacts(); ++k)
            if (m->getContactPoint(k).getDistance() < 0)
            {
                ++touching;
                break;
            }
    }
    return touching;
}

void Crowd(benchmark::State& state)
{
    OurCrowd ours;
    BulletCrowd bullet;
    g_ours = &ours;
    g_bullet = &bullet;
    bullet_peer::sideBySide(state, kCrowd, oursCrowd, bulletCrowd);
    g_ours = nullptr;
    g_bullet = nullptr;
}
BENCHMARK(Crowd)->Unit(benchmark::kMicrosecond);
// ---- Rays over a map -------------------------------------------------------

float terrainHeight(float x, float z)
{
    // Gives both the mesh heights and the ray starts, so the two agree; the result stays within
    // 2.8 of zero.
    return 2.5f * std::sin(x * 0.05f) * std::cos(z * 0.043f) + 0.3f * std::sin(x * 0.37f + z * 0.29f);
}

const bench_mesh::MeshArrays& rayMap()
{
    static const bench_mesh::MeshArrays m = []
    {
        phyfixture::MeshRecord r = phyfixture::groundGrid(140, 1.0f, 0, 0, terrainHeight);
        std::mt19937 rng(104);
        std::uniform_real_distribution<float> at(20, 120), turn(0, 6.2831855f);
        for (int i = 0; i < 24; ++i)
        {
            // A wall runs 6 units from its start at angle a: with a = 0 it goes from (x, 0, z) to
            // (x + 6, 0, z). Starts between 20 and 120 keep its ends between 14 and 126, away from
            // the grid's border.
            const float x = at(rng), z = at(rng), a = turn(rng);
            r.append(phyfixture::wall({x, 0, z}, {x + 6 * std::cos(a), 0, z + 6 * std::sin(a)}, -3, 6));
        }
        return bench_mesh::MeshArrays(r);
    }();
    return m;
}

struct Ray
{
    V from, dir;
};

const std::vector<Ray>& rays()
{
    static const std::vector<Ray> r = []
    {
        std::vector<Ray> out;
        std::mt19937 rng(10000);
        std::uniform_real_distribution<float> at(5, 135), up(3, 12), d(-1, 1);
        // Loops on the size reached, not on tries, so skipped directions are drawn again and the
        // count is exactly 10,000.
        while (out.size() < 10000)
        {
            // The shift puts y between -1.6 and 0.4 before normalizing: most rays go down, but
            // some still rise and may hit nothing.
            V dir(d(rng), d(rng) - 0.6f, d(rng));
            // A very short vector is dropped because normalizing it would divide by a length near
            // zero.
            if (D3DXVec3Length(&dir) < 0.1f)
                continue;
            D3DXVec3Normalize(&dir, &dir);
            const float x = at(rng), z = at(rng);
            out.push_back({V(x, terrainHeight(x, z) + up(rng), z), dir});
        }
        return out;
    }();
    return r;
}

// Directions have unit length, so this is a true distance: our side passes it as the reach, Bullet
// gets the end point from + dir * 200.
constexpr float kRayLength = 200;

struct OurRays
{
    OurRays()
    {
        MotionKit2Start([](const char*, script::ScrivoObject*) {});
        const bench_mesh::MeshArrays& m = rayMap();
        // The vertices are passed as a flat float array, which relies on D3DXVECTOR3 being three
        // packed floats and on the mesh not being empty.
        PhyActor* actor =
            GetPhyMgr()->createBodyMeshActor(static_cast<uint32_t>(m.vertices.size()), &m.vertices[0].x,
                                             static_cast<uint32_t>(m.triangles()), m.indices.data(), false);
        actor->setGroup(1);
        body = new CTestBody();
        // This reference belongs to the struct and is released in the destructor; the second
        // AddRef below is for the physics object that adopts the body.
        body->AddRef();
        auto* proxy = new (__FILE__, __LINE__, "OurRays") PhyProxy();
        proxy->actor = actor;
        // Links the actor back to its proxy, the opposite direction of proxy->actor, as a pointer
        // stored in an integer.
        actor->setUserData(reinterpret_cast<uintptr_t>(proxy));
        body->Data().physBox = proxy;
        physics = new CPhyMgrObj();
        body->AddRef();
        physics->AdoptBodies({body});
    }
    ~OurRays()
    {
        // The physics object is let go first, before the body it adopted is torn down.
        physics = nullptr;
        body->del();
        body->Release();
    }
    script::VREFT<CPhyMgrObj> physics;
    CTestBody* body = nullptr;
};

OurRays* g_rays = nullptr;
bullet_peer::StaticWorld* g_bulletRays = nullptr;

int64_t oursRays()
{
    int64_t hits = 0;
    for (const Ray& r : rays())
    {
        // Set anew for each ray, so nothing a previous cast might leave here shortens the next
        // one.
        float d = kRayLength;
        V n;
        hits += g_rays->physics->castRay(PhyRay{r.from, r.dir}, d, &n, 0);
    }
    return hits;
}

int64_t bulletRays()
{
    int64_t hits = 0;
    for (const Ray& r : rays())
    {
        const btVector3 from = toBt(r.from), to = toBt(r.from + r.dir * kRayLength);
        // The callback remembers the closest hit so far, so each ray needs a fresh one.
        btCollisionWorld::ClosestRayResultCallback cb(from, to);
        g_bulletRays->world().rayTest(from, to, cb);
        hits += cb.hasHit();
    }
    return hits;
}

void CastRay(benchmark::State& state)
{
    OurRays ours;
    const bench_mesh::MeshArrays& m = rayMap();
    // Array, shape and world each point into the one before without copying it. Declared in this
    // order, they are destroyed in the reverse one, and the mesh itself is static.
    auto array = bullet_peer::meshArray(&m.vertices[0].x, m.vertices.size(), m.indices.data(), m.triangles());
    auto shape = bullet_peer::bvhShape(*array);
    bullet_peer::StaticWorld bullet(shape.get());
    g_rays = &ours;
    g_bulletRays = &bullet;
    bullet_peer::sideBySide(state, 10000, oursRays, bulletRays);
    g_rays = nullptr;
    g_bulletRays = nullptr;
}
BENCHMARK(CastRay)->Unit(benchmark::kMillisecond);

// ---- The box table ---------------------------------------------------------

std::string boxTableBytes()
{
    // The last cell is a 4 x 4 identity matrix, sixteen numbers parted by semicolons.
    const std::string tail = ",bone,1;0;0;0;0;1;0;0;0;0;1;0;0;0;0;1\r\n";
    std::string s = "name,kind,unused,boxid,unused,size,bone,local\r\n";
    s += "body,1,0,-1,0,0.6;1.8;0.6" + tail;
    s += "trigger,2,0,12,0,1;2;1" + tail;
    // Rows are added until the text reaches 1,048,576 bytes, so it ends less than one row beyond
    // that. The index keeps names and box ids distinct.
    for (int i = 0; s.size() < (1u << 20); ++i)
        s += "part" + std::to_string(i) + ",3,0," + std::to_string(i) + ",0,0.5;0.1;0.5" + tail;
    return s;
}

// Nested as rows, cells and the pieces of a cell; row collects cells until csvRowEnd moves it into
// rows.
struct CsvCells
{
    std::vector<std::vector<std::vector<std::string>>> rows;
    std::vector<std::vector<std::string>> row;
};

// Splits one cell at its semicolons: "1;2;1" gives three pieces, and empty pieces are dropped. An
// empty cell is still pushed, as an empty list, so later cells keep their column.
void csvField(void* field, size_t size, void* data)
{
    auto* t = static_cast<CsvCells*>(data);
    std::vector<std::string> cell;
    const char* p = static_cast<const char*>(field);
    const char* end = p + size;
    while (p < end)
    {
        const char* semi = static_cast<const char*>(std::memchr(p, ';', static_cast<size_t>(end - p)));
        const char* stop = semi ? semi : end;
        if (stop > p)
            cell.emplace_back(p, static_cast<size_t>(stop - p));
        p = stop + 1;
    }
    t->row.push_back(std::move(cell));
}

void csvRowEnd(int, void* data)
{
    auto* t = static_cast<CsvCells*>(data);
    t->rows.push_back(std::move(t->row));
    // A moved-from vector has no promised contents, so it is cleared before the next row fills it.
    t->row.clear();
}

size_t parseWithLibcsv(const std::string& bytes)
{
    CsvCells out;
    csv_parser p;
    csv_init(&p, 0);
    csv_parse(&p, bytes.data(), bytes.size(), csvField, csvRowEnd, &out);
    // Hands over a last field or row that no line end closed, so it has to run before the parser
    // is freed.
    csv_fini(&p, csvField, csvRowEnd, &out);
    csv_free(&p);
    return out.rows.size();
}

void BoxTable(benchmark::State& state)
{
    MotionKit2Start([](const char*, script::ScrivoObject*) {});
    const std::string bytes = boxTableBytes();
    // The process id in the name keeps benchmarks running at the same time from sharing a file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("collision_bench_" + std::to_string(getpid()) + ".csv"))
            .string();
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // first load. Binary mode keeps the bytes equal to those libcsv gets.
    std::ofstream(path, std::ios::binary) << bytes;
    script::VREFT<CTestBody> body(new CTestBody());
    using Clock = std::chrono::steady_clock;
    double ours = 0, theirs = 0;
    size_t rows = 0;
    // The benchmark's own time covers both sides together, so each is timed separately here for
    // the ratio. Ours includes opening and reading the file, while libcsv works from memory.
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        LoadBoxTable(path.c_str(), body.get());
        const auto t1 = Clock::now();
        rows = parseWithLibcsv(bytes);
        const auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
    }
    // Without this check, a load that failed early would show up as a very good ratio.
    if (!body->Data().physBox || !body->Data().triggerBox)
        state.SkipWithError("the table made no boxes");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    state.counters["ours_over_libcsv"] = theirs > 0 ? ours / theirs : 0;
    // Includes the header line, which libcsv treats as a row like the others.
    state.counters["rows"] = static_cast<double>(rows);
    body->del();
    std::filesystem::remove(path);
}
BENCHMARK(BoxTable)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
