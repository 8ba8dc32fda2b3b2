// MotionKit2's collision primitives against Bullet doing the same work on
// the same inputs, timed in one run (bullet_peer.h: ours_over_bullet below 1
// means ours is faster):
//   SweptSphere      10^6 sphere sweeps against single triangles:
//                    NCdDyn::QuIntOfSphAndTri against a sphere-versus-
//                    btTriangleShape time of impact (btContinuousConvexCollision)
//   SegTri           10^6 segments against triangles, front faces only:
//                    Seg_Tri_Hit against btTriangleRaycastCallback::processTriangle
//   SegAABB, LnAABB  10^6 segments or lines against boxes: Seg_AABB_Hit and
//                    Ln_AABB_Hit against btRayAabb
//   BoxBox           10^5 pairs of turned boxes: OBB_OBB_Contact against
//                    btBoxBoxDetector::getClosestPoints
//   CapsuleCapsule   10^5 pairs: Seg_Seg_Dist + Capsule_Contact against
//                    btGjkPairDetector on two btCapsuleShape
//   CapsuleBox       10^5 pairs: Seg_OBB_Dist + Capsule_Box_Contact against
//                    btGjkPairDetector on btCapsuleShape and btBoxShape
// and CollideAndSlide alone: a sphere moving under gravity among 64
// triangles, every triangle swept in every step (the brute-force generator).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <BulletCollision/CollisionDispatch/btBoxBoxDetector.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btContinuousConvexCollision.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <LinearMath/btAabbUtil2.h>

#include "bullet_peer.h"
#include "collideslide.h"
#include "hittests.h"
#include "primitives.h"
#include "start.h"
#include "sweptsphere.h"
#include "triangleworld.h"

namespace
{
using V = D3DXVECTOR3;
using bullet_peer::toBt;

constexpr size_t kMillion = 1000000;
constexpr size_t kPairs = 100000;
constexpr float kSphereRadius = 0.5f;

// One generator with a fixed seed feeds every case builder, so the numbers a set receives depend
// on which sets were built before it. Running BoxBox alone therefore gives other pairs than
// running it after the triangle benchmarks. Both sides of one comparison still see equal input,
// since each set is built once and kept.
std::mt19937& rng()
{
    static std::mt19937 r(101);
    return r;
}
float uniform(float lo, float hi)
{
    return std::uniform_real_distribution<float>(lo, hi)(rng());
}
// Draws a point from a cube, not a ball: each coordinate lies within scale of zero. C++ leaves the
// order of the three calls open, so the same seed can give other vectors under another compiler.
V vec(float scale)
{
    return V(uniform(-scale, scale), uniform(-scale, scale), uniform(-scale, scale));
}
float dot(const V& a, const V& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// --- Triangles: sweeps and segments ---------------------------------------

struct TriangleCase
{
    motionkit_test::Triangle tri;
    V from, to;
};

// Triangles about the origin of size about 2, met by moves from around them
// aimed near their middle: about half touch.
const std::vector<TriangleCase>& triangleCases()
{
    // Built on the first call and kept for the rest of the process. That first call pays for a
    // million cases, which is why prepareTriangles makes it ahead of the timing.
    static const std::vector<TriangleCase> cases = []
    {
        std::vector<TriangleCase> out;
        out.reserve(kMillion);
        for (size_t i = 0; i < kMillion; ++i)
        {
            const V c = vec(10);
            TriangleCase t{motionkit_test::triangle(c + vec(1.5f), c + vec(1.5f), c + vec(1.5f)), V(), V()};
            // The move starts on the side the normal points to and heads against it, as a test of
            // front faces needs. With side at 2 normals and a factor of 0.5 it runs from 2 in
            // front of c to 1 behind, before the random offsets. Those offsets can carry the end
            // past the edges or leave it in front, which gives the misses.
            const V side = t.tri.plane.normal * uniform(0.6f, 3.0f);
            t.from = c + side + vec(0.5f);
            t.to = c - side * uniform(0.2f, 1.2f) + vec(1.5f);
            out.push_back(t);
        }
        return out;
    }();
    return cases;
}

int64_t oursSweeps()
{
    std::vector<sCollision> contacts;
    // The capacity survives the clear() in the loop, so a case adding up to four contacts costs no
    // allocation inside the timed work.
    contacts.reserve(4);
    const std::vector<SFaceId> ignore;
    int64_t touches = 0;
    for (const TriangleCase& c : triangleCases())
    {
        contacts.clear();
        touches += NCdDyn::QuIntOfSphAndTri(c.from, c.to, kSphereRadius, c.tri.a, c.tri.b, c.tri.c,
                                            c.tri.plane, SFaceId{1, 0}, ignore, contacts);
        benchmark::DoNotOptimize(contacts.data());
    }
    return touches;
}

int64_t bulletSweeps()
{
    // The sphere and both solvers serve all cases, while the triangle shape and the cast are built
    // anew for each one, so their construction is part of the measured time.
    btSphereShape sphere(kSphereRadius);
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver depth;
    btTransform still;
    still.setIdentity();
    int64_t touches = 0;
    for (const TriangleCase& c : triangleCases())
    {
        btTriangleShape triangle(toBt(c.tri.a), toBt(c.tri.b), toBt(c.tri.c));
        btContinuousConvexCollision cast(&sphere, &triangle, &simplex, &depth);
        btConvexCast::CastResult result;
        btTransform from(btQuaternion::getIdentity(), toBt(c.from));
        btTransform to(btQuaternion::getIdentity(), toBt(c.to));
        // Only the sphere moves: the triangle gets the same transform for its start and its end.
        // The bool result adds 0 or 1 to the count.
        touches += cast.calcTimeOfImpact(from, to, still, still, result);
        benchmark::DoNotOptimize(result.m_fraction);
    }
    return touches;
}

int64_t oursSegTri()
{
    int64_t hits = 0;
    for (const TriangleCase& c : triangleCases())
    {
        // Every case is copied into locals first, and that small cost is timed too. The third
        // corner is called cc because c is already the case.
        V p0 = c.from, p1 = c.to, a = c.tri.a, b = c.tri.b, cc = c.tri.c, n = c.tri.plane.normal;
        float t = 0;
        hits += Seg_Tri_Hit(p0, p1, a, b, cc, n, c.tri.plane.d, t, true);
        benchmark::DoNotOptimize(t);
    }
    return hits;
}

// The base class does the intersection and calls reportHit only for an accepted crossing. The
// fraction returned becomes its new limit, so a later triangle would have to be nearer to count.
// With one triangle for each object, hits ends as 0 or 1.
class CountingRay : public btTriangleRaycastCallback
{
public:
    CountingRay(const btVector3& from, const btVector3& to)
        : btTriangleRaycastCallback(from, to, kF_FilterBackfaces)
    {
    }
    btScalar reportHit(const btVector3&, btScalar fraction, int, int) override
    {
        ++hits;
        return fraction;
    }
    int hits = 0;
};

int64_t bulletSegTri()
{
    int64_t hits = 0;
    for (const TriangleCase& c : triangleCases())
    {
        btVector3 tri[3] = {toBt(c.tri.a), toBt(c.tri.b), toBt(c.tri.c)};
        // A new ray for each case is needed, because the end points are fixed at construction and
        // a hit shortens the range that is still accepted.
        CountingRay ray(toBt(c.from), toBt(c.to));
        ray.processTriangle(tri, 0, 0);
        hits += ray.hits;
    }
    return hits;
}

// --- Boxes: segments and lines --------------------------------------------

struct BoxCase
{
    V lo, hi, from, to;
};

const std::vector<BoxCase>& boxCases()
{
    static const std::vector<BoxCase> cases = []
    {
        std::vector<BoxCase> out;
        out.reserve(kMillion);
        for (size_t i = 0; i < kMillion; ++i)
        {
            // Each half size is at least 0.3, so lo stays below hi on every axis. With c at (10,
            // 0, 0) and half sizes of 1 the box spans x from 9 to 11, while the segment starts at
            // x between 4 and 16 and ends between 7.5 and 12.5. Segments may thus cross the box,
            // miss it or begin inside it.
            const V c = vec(20), half(uniform(0.3f, 2), uniform(0.3f, 2), uniform(0.3f, 2));
            out.push_back({c - half, c + half, c + vec(6), c + vec(2.5f)});
        }
        return out;
    }();
    return cases;
}

int64_t oursSegAABB()
{
    int64_t hits = 0;
    for (const BoxCase& c : boxCases())
    {
        V normal;
        float t = 0;
        hits += Seg_AABB_Hit(c.from, c.to, c.lo, c.hi, normal, t, false);
        benchmark::DoNotOptimize(t);
    }
    return hits;
}

int64_t oursLnAABB()
{
    int64_t hits = 0;
    for (const BoxCase& c : boxCases())
    {
        float tNear = 0, tFar = 0;
        // The direction is the whole difference of the end points, not a unit vector. A line has
        // no ends, so it can meet a box that the segment of the same case stops short of, and this
        // count may exceed that of oursSegAABB.
        hits += Ln_AABB_Hit(c.from, c.to - c.from, c.lo, c.hi, tNear, tFar);
        benchmark::DoNotOptimize(tNear);
    }
    return hits;
}

int64_t bulletRayAabb()
{
    int64_t hits = 0;
    for (const BoxCase& c : boxCases())
    {
        // btRayAabb reads param as the farthest fraction allowed and overwrites it with the entry
        // fraction on a hit. It must go back to 1 for each box, or one hit would shorten the next
        // segment.
        btScalar param = 1;
        btVector3 normal;
        hits += btRayAabb(toBt(c.from), toBt(c.to), toBt(c.lo), toBt(c.hi), param, normal);
        benchmark::DoNotOptimize(param);
    }
    return hits;
}

// --- Box and capsule pairs ----------------------------------------------------

D3DXMATRIX randomPose(float spread)
{
    D3DXMATRIX m;
    D3DXMatrixRotationYawPitchRoll(&m, uniform(-3.14f, 3.14f), uniform(-3.14f, 3.14f),
                                   uniform(-3.14f, 3.14f));
    const V at = vec(spread);
    // D3DX matrices keep the translation in the fourth row. It is written after the rotation call,
    // which fills the whole matrix and would wipe it out.
    m._41 = at.x, m._42 = at.y, m._43 = at.z;
    return m;
}

// The core segment runs from start to start + dir, so dir carries the length as well as the
// direction. The radius is added around that segment, also beyond its ends.
struct Capsule
{
    V start, dir;
    float radius;
};

// Holds the same two boxes and two capsules in both libraries' forms, so neither side converts
// anything while timed. The unique_ptr members make it movable but not copyable.
struct PairCase
{
    SBox a, b;
    Capsule ca, cb;
    std::unique_ptr<btBoxShape> btA, btB;
    std::unique_ptr<btCapsuleShape> btCa, btCb;
    btTransform ta, tb, tca, tcb;
};

// Bullet's capsule lies along its local Y axis with its middle at the origin, so the pose turns Y
// onto dir and moves the origin to the segment's midpoint. The centre must be taken before
// normalize(), while axis still has its full length: start (0, 0, 0) and dir (0, 0, 2) give centre
// (0, 0, 1). A zero dir has no direction to normalize.
btTransform capsulePose(const Capsule& c)
{
    btVector3 axis = toBt(c.dir);
    const btVector3 centre = toBt(c.start) + axis * 0.5f;
    axis.normalize();
    return btTransform(shortestArcQuat(btVector3(0, 1, 0), axis), centre);
}

// Pairs close enough that about half touch.
const std::vector<PairCase>& pairCases()
{
    static const std::vector<PairCase> cases = []
    {
        std::vector<PairCase> out(kPairs);
        for (PairCase& p : out)
        {
            // The first box sits at the origin and the second within 2.2 of it on each axis. Half
            // sizes of 0.3 to 1.5 then give both overlapping and separate pairs.
            p.a = SBox(randomPose(0), V(uniform(0.3f, 1.5f), uniform(0.3f, 1.5f), uniform(0.3f, 1.5f)));
            p.b = SBox(randomPose(2.2f), V(uniform(0.3f, 1.5f), uniform(0.3f, 1.5f), uniform(0.3f, 1.5f)));
            p.btA = std::make_unique<btBoxShape>(toBt(p.a.halfSize));
            p.btB = std::make_unique<btBoxShape>(toBt(p.b.halfSize));
            p.ta = toBt(p.a.transform);
            p.tb = toBt(p.b.transform);
            p.ca = Capsule{vec(1.5f), vec(1.5f), uniform(0.2f, 0.8f)};
            p.cb = Capsule{vec(1.5f), vec(1.5f), uniform(0.2f, 0.8f)};
            const float lenA = std::sqrt(dot(p.ca.dir, p.ca.dir)), lenB = std::sqrt(dot(p.cb.dir, p.cb.dir));
            // btCapsuleShape takes the height without the round caps, which is the length of dir.
            // A length of 2 with radius 0.5 is passed as 2, though the capsule measures 3 from tip
            // to tip.
            p.btCa = std::make_unique<btCapsuleShape>(p.ca.radius, lenA);
            p.btCb = std::make_unique<btCapsuleShape>(p.cb.radius, lenB);
            p.tca = capsulePose(p.ca);
            p.tcb = capsulePose(p.cb);
        }
        return out;
    }();
    return cases;
}

// Collects what a Bullet detector reports. The depth is a signed distance, negative when the
// shapes overlap, so points of separate shapes are ignored. The counter counts points, not pairs:
// four points at -0.1 leave touching at 4, and callers reduce that to one pair with a test against
// 0.
class CountingResult : public btDiscreteCollisionDetectorInterface::Result
{
public:
    void setShapeIdentifiersA(int, int) override {}
    void setShapeIdentifiersB(int, int) override {}
    void addContactPoint(const btVector3& normal, const btVector3& point, btScalar depth) override
    {
        if (depth < 0)
            ++touching;
        benchmark::DoNotOptimize(normal);
        benchmark::DoNotOptimize(point);
    }
    int touching = 0;
};

int64_t oursBoxBox()
{
    int64_t touching = 0;
    for (const PairCase& p : pairCases())
    {
        V point, normal;
        touching += OBB_OBB_Contact(p.a, p.b, &point, &normal);
        benchmark::DoNotOptimize(point);
    }
    return touching;
}

int64_t bulletBoxBox()
{
    int64_t touching = 0;
    for (const PairCase& p : pairCases())
    {
        btBoxBoxDetector detector(p.btA.get(), p.btB.get());
        btDiscreteCollisionDetectorInterface::ClosestPointInput input;
        input.m_transformA = p.ta;
        input.m_transformB = p.tb;
        CountingResult result;
        detector.getClosestPoints(input, result, nullptr);
        touching += result.touching > 0;
    }
    return touching;
}

int64_t oursCapsuleCapsule()
{
    int64_t touching = 0;
    for (const PairCase& p : pairCases())
    {
        V pa, pb;
        const float sq = Seg_Seg_Dist(p.ca.start, p.ca.dir, p.cb.start, p.cb.dir, &pa, &pb);
        const float reach = p.ca.radius + p.cb.radius;
        // The distance is squared, so it is compared with the squared sum of the radii and no root
        // is needed. Radii of 0.3 and 0.5 touch up to 0.64. Only touching pairs go on to the
        // contact step.
        if (sq <= reach * reach)
        {
            V normal;
            Capsule_Contact(pa, pb, p.ca.radius, p.cb.radius, p.ca.dir, p.cb.dir, normal);
            benchmark::DoNotOptimize(normal);
            ++touching;
        }
    }
    return touching;
}

// Shared loop for the capsule benchmarks: the four accessors choose which shapes and poses of a
// pair are tested. They return pointers and references into the cached pairs, so no shape or
// transform is copied on the way.
int64_t bulletGjk(const btConvexShape* (*shapeA)(const PairCase&),
                  const btConvexShape* (*shapeB)(const PairCase&),
                  const btTransform& (*poseA)(const PairCase&), const btTransform& (*poseB)(const PairCase&))
{
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver depth;
    int64_t touching = 0;
    for (const PairCase& p : pairCases())
    {
        btGjkPairDetector detector(shapeA(p), shapeB(p), &simplex, &depth);
        // The input's default distance limit is huge, so separate pairs can report a point as
        // well. CountingResult sorts those out by the sign of the depth.
        btDiscreteCollisionDetectorInterface::ClosestPointInput input;
        input.m_transformA = poseA(p);
        input.m_transformB = poseB(p);
        CountingResult result;
        detector.getClosestPoints(input, result, nullptr);
        touching += result.touching > 0;
    }
    return touching;
}

int64_t bulletCapsuleCapsule()
{
    return bulletGjk([](const PairCase& p) -> const btConvexShape* { return p.btCa.get(); },
                     [](const PairCase& p) -> const btConvexShape* { return p.btCb.get(); },
                     [](const PairCase& p) -> const btTransform& { return p.tca; },
                     [](const PairCase& p) -> const btTransform& { return p.tcb; });
}

int64_t oursCapsuleBox()
{
    int64_t touching = 0;
    for (const PairCase& p : pairCases())
    {
        const V centre(p.b.transform._41, p.b.transform._42, p.b.transform._43);
        const V axes[3] = {p.b.getAxisRef(0), p.b.getAxisRef(1), p.b.getAxisRef(2)};
        V onSegment, onBox;
        const float sq = Seg_OBB_Dist(p.ca.start, p.ca.dir, centre, axes, p.b.halfSize, &onSegment, &onBox);
        // The distance runs from the capsule's core segment to the box itself, so only the
        // capsule's radius counts as reach, compared squared as in oursCapsuleCapsule.
        if (sq <= p.ca.radius * p.ca.radius)
        {
            V normal;
            Capsule_Box_Contact(onBox, onSegment, centre, p.ca.radius, normal);
            benchmark::DoNotOptimize(normal);
            ++touching;
        }
    }
    return touching;
}

// Pairs capsule a with box b, the same two shapes oursCapsuleBox takes, so the box's pose is tb
// and not tcb.
int64_t bulletCapsuleBox()
{
    return bulletGjk([](const PairCase& p) -> const btConvexShape* { return p.btCa.get(); },
                     [](const PairCase& p) -> const btConvexShape* { return p.btB.get(); },
                     [](const PairCase& p) -> const btTransform& { return p.tca; },
                     [](const PairCase& p) -> const btTransform& { return p.tb; });
}

// prepare must build the set that both functions walk before the timing starts, or the first timed
// call would include the building. items must match the number of cases one call goes through.
void SideBySide(benchmark::State& state, int64_t items, int64_t (*ours)(), int64_t (*bullet)(),
                void (*prepare)())
{
    prepare();
    bullet_peer::sideBySide(state, items, ours, bullet);
}

// Called only for its side effect of filling the static set; the returned reference is dropped.
void prepareTriangles()
{
    triangleCases();
}
void prepareBoxes()
{
    boxCases();
}
void preparePairs()
{
    pairCases();
}

BENCHMARK_CAPTURE(SideBySide, SweptSphere, kMillion, oursSweeps, bulletSweeps, prepareTriangles)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SideBySide, SegTri, kMillion, oursSegTri, bulletSegTri, prepareTriangles)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SideBySide, SegAABB, kMillion, oursSegAABB, bulletRayAabb, prepareBoxes)
    ->Unit(benchmark::kMillisecond);
// The Bullet side is the segment test again, so here a line test is measured against a segment
// test on the same boxes.
BENCHMARK_CAPTURE(SideBySide, LnAABB, kMillion, oursLnAABB, bulletRayAabb, prepareBoxes)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SideBySide, BoxBox, kPairs, oursBoxBox, bulletBoxBox, preparePairs)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SideBySide, CapsuleCapsule, kPairs, oursCapsuleCapsule, bulletCapsuleCapsule, preparePairs)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SideBySide, CapsuleBox, kPairs, oursCapsuleBox, bulletCapsuleBox, preparePairs)
    ->Unit(benchmark::kMillisecond);

// --- Collide and slide ----------------------------------------------------

// 64 triangles: a floor of 16 squares and four walls of 4 squares each.
const std::vector<motionkit_test::Triangle>& slideWorld()
{
    static const std::vector<motionkit_test::Triangle> world = []
    {
        // Square centres at -3, -1, 1 and 3 with a half side of 1 tile the floor from -4 to 4. The
        // walls stand on those borders with normals facing inwards. That makes 16 + 16 squares of
        // two triangles each, 64 in all.
        std::vector<motionkit_test::Triangle> w;
        for (int x = 0; x < 4; ++x)
            for (int z = 0; z < 4; ++z)
                motionkit_test::addSquare(w, V(-3 + 2.0f * x, 0, -3 + 2.0f * z), V(0, 1, 0), 1);
        for (int i = 0; i < 4; ++i)
        {
            const float along = -3 + 2.0f * i;
            motionkit_test::addSquare(w, V(-4, 1, along), V(1, 0, 0), 1);
            motionkit_test::addSquare(w, V(4, 1, along), V(-1, 0, 0), 1);
            motionkit_test::addSquare(w, V(along, 1, -4), V(0, 0, 1), 1);
            motionkit_test::addSquare(w, V(along, 1, 4), V(0, 0, -1), 1);
        }
        return w;
    }();
    return world;
}

void CollideAndSlide64(benchmark::State& state)
{
    // The plug-in's start sets the ground threshold; no classes are wanted.
    MotionKit2Start([](const char*, script::ScrivoObject*) {});
    constexpr int kMoves = 10000;
    // The moves are drawn once, before the timed loop, so every iteration repeats the same path.
    // Each one also goes 0.2 down, which keeps pressing the sphere onto the floor.
    std::vector<V> moves;
    for (int i = 0; i < kMoves; ++i)
        moves.push_back(V(uniform(-0.4f, 0.4f), -0.2f, uniform(-0.4f, 0.4f)));
    const V gravity(0, -0.2f, 0);
    motionkit_test::BruteForceGenerator generator(slideWorld());
    for (auto _ : state)
    {
        // With radius 0.5 the sphere starts just resting on the floor at y = 0. Starting here
        // again in each iteration keeps the work equal.
        V pos(0, 0.5f, 0);
        for (const V& move : moves)
        {
            V out, dir;
            NPhysUtil::CollideAndSlide(pos, pos + move, false, 0.5f, generator, out, dir, &gravity, true,
                                       NPhysUtil::eSkipBoth, NPhysUtil::uiDEF_ITERATION_MAX);
            // Each move begins where the last one ended, so a small change in one result shifts
            // all the moves after it.
            pos = out;
        }
        benchmark::DoNotOptimize(pos);
    }
    state.SetItemsProcessed(state.iterations() * kMoves);
    // generator.calls adds up over all iterations, hence the division by iterations times moves to
    // get an average for one move.
    state.counters["generator_calls_per_move"] =
        static_cast<double>(generator.calls) / static_cast<double>(state.iterations() * kMoves);
}
BENCHMARK(CollideAndSlide64)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
