// The ground pick's geometry against its peers, both sides on the same
// inputs in each iteration (bullet_peer::sideBySide; ours_over_<peer> is the
// time ratio, below 1 ours is faster; the found counts show both did the
// same work):
//   SegTriHitVsGlm       10^6 segment-triangle pairs: Seg_Tri_Hit with its
//                        weights (cull off) against glm::intersectRayTriangle
//                        (both two-sided; glm's hit is kept when 0 <= t <= 1).
//   SegAabbHitVsBullet   10^6 segment-box pairs: Seg_AABB_Hit against
//                        btRayAabb. Their counts differ by about 1%: ours
//                        takes entry faces only (a start inside the box is
//                        no hit without the flag), Bullet's slab test also
//                        answers segments that start inside.
//   GroundProbesVsBvh    10^5 vertical probes (500 to -500) over a 256 x 256
//                        ground (131,072 triangles): PhyOctTree::SegmentQuery
//                        against btBvhTriangleMeshShape::performRaycast
//                        (back faces filtered, nearest hit kept).
//   GroundBuildVsBvh     building that octree (minimum node size 5, as the
//                        ground texture object builds it) against building
//                        the BVH.
#define GLM_ENABLE_EXPERIMENTAL
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include <LinearMath/btAabbUtil2.h>
#include <glm/glm.hpp>
#include <glm/gtx/intersect.hpp>

#include "bullet_mesh.h"
#include "bullet_peer.h"
#include "gamelib/texturecolor/phyocttree.h"
#include "segmenthit.h"

namespace
{
using bullet_peer::toBt;
using V = D3DXVECTOR3;

constexpr int64_t kPairs = 1000000;
constexpr int64_t kProbes = 100000;

// One generator serves both triPairs and boxPairs, so the box pairs drawn depend on whether the
// triangle pairs were made first. A run filtered to one benchmark can see other boxes than a full
// run.
std::mt19937& rng()
{
    static std::mt19937 r(151);
    return r;
}

float uniform(float lo, float hi)
{
    return std::uniform_real_distribution<float>(lo, hi)(rng());
}

// --- Segment and triangle ------------------------------------------------------

struct TriPair
{
    // n has unit length and d is set so that dot(n, x) + d is 0 for points x on the triangle's
    // plane; Seg_Tri_Hit takes both ready-made.
    V from, to, p0, p1, p2, n;
    float d;
};

// Small triangles near the origin and segments through the region, so that
// about a third of the pairs hit.
const std::vector<TriPair>& triPairs()
{
    // Built once, on the first call, and then shared, so both sides walk the very same pairs.
    static const std::vector<TriPair> pairs = [] {
        std::vector<TriPair> out;
        out.reserve(kPairs);
        while (static_cast<int64_t>(out.size()) < kPairs)
        {
            TriPair p;
            p.p0 = V(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
            p.p1 = p.p0 + V(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
            p.p2 = p.p0 + V(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
            V e1 = p.p1 - p.p0, e2 = p.p2 - p.p0, n;
            D3DXVec3Cross(&n, &e1, &e2);
            // The cross product's length is twice the triangle's area, so areas under 0.0005 are
            // thrown away before the normal is divided by that length. A rejected draw adds
            // nothing, and the loop runs on until kPairs are kept.
            if (D3DXVec3Length(&n) < 1e-3f)
                continue;
            D3DXVec3Normalize(&p.n, &n);
            // Needs the normalised n from the line above. With p0 = (0, 2, 0) and n = (0, 1, 0), d
            // is -2.
            p.d = -D3DXVec3Dot(&p.n, &p.p0);
            // The centroid, moved by up to 0.6 in x and y but not in z, so the target may lie
            // beside the triangle or off its plane.
            const V target = (p.p0 + p.p1 + p.p2) / 3.0f + V(uniform(-0.6f, 0.6f), uniform(-0.6f, 0.6f), 0);
            p.from = target + V(uniform(-3, 3), uniform(-3, 3), uniform(-3, 3));
            // The factor sets where the target falls on the segment: at 2 it is the midpoint (t =
            // 0.5), at 1 the end, and at 0.5 the segment stops halfway to it. Factors below 1, a
            // third of the range, give segments that fall short of the target.
            p.to = p.from + (target - p.from) * uniform(0.5f, 2.0f);
            out.push_back(p);
        }
        return out;
    }();
    return pairs;
}

int64_t oursSegTri()
{
    int64_t hits = 0;
    for (const TriPair& p : triPairs())
    {
        float t = 0, u = 0, v = 0;
        hits += Seg_Tri_Hit(p.from, p.to, p.p0, p.p1, p.p2, p.n, p.d, t, false, &u, &v);
        // Uses the weights and the fraction, so the compiler can't drop the work of computing
        // them.
        benchmark::DoNotOptimize(u + v + t);
    }
    return hits;
}

int64_t glmSegTri()
{
    int64_t hits = 0;
    for (const TriPair& p : triPairs())
    {
        glm::vec2 bary(0, 0);
        float t = 0;
        // Left unnormalised so that t comes out as a fraction of the segment, as the range test
        // below needs: from x = 0 to x = 4, a hit at x = 3 gives t = 0.75.
        const V dir = p.to - p.from;
        const bool hit = glm::intersectRayTriangle(glm::vec3(p.from.x, p.from.y, p.from.z),
                                                   glm::vec3(dir.x, dir.y, dir.z), glm::vec3(p.p0.x, p.p0.y, p.p0.z),
                                                   glm::vec3(p.p1.x, p.p1.y, p.p1.z),
                                                   glm::vec3(p.p2.x, p.p2.y, p.p2.z), bary, t);
        hits += hit && t >= 0 && t <= 1;
        benchmark::DoNotOptimize(bary.x + bary.y + t);
    }
    return hits;
}

void SegTriHitVsGlm(benchmark::State& state)
{
    // Makes the pairs before the comparison starts; otherwise the side that ran first would also
    // pay for building them.
    triPairs();
    bullet_peer::sideBySide(state, kPairs, &oursSegTri, &glmSegTri);
    // The helper names its peer Bullet; here the peer is glm.
    for (const char* key : {"over", "found", "per_second"})
    {
        // "over" turns ours_over_bullet into ours_over_glm, and "found" turns bullet_found into
        // glm_found. The keys must match the helper's exactly, because looking up a missing
        // counter creates one that reads 0.
        const std::string from = std::string(key) == "over" ? "ours_over_bullet" : "bullet_" + std::string(key);
        const std::string to = std::string(key) == "over" ? "ours_over_glm" : "glm_" + std::string(key);
        // Copies the whole counter, so flags such as a rate setting go with the value.
        state.counters[to] = state.counters[from];
        state.counters.erase(from);
    }
}
BENCHMARK(SegTriHitVsGlm)->Unit(benchmark::kMillisecond);

// --- Segment and box -------------------------------------------------------------

struct BoxPair
{
    V from, to, lo, hi;
    // The same four points in Bullet's type, converted ahead so that the measured loops hold no
    // conversion.
    btVector3 btFrom, btTo, btLo, btHi;
};

const std::vector<BoxPair>& boxPairs()
{
    static const std::vector<BoxPair> pairs = [] {
        std::vector<BoxPair> out(kPairs);
        for (BoxPair& p : out)
        {
            p.lo = V(uniform(-1, 0), uniform(-1, 0), uniform(-1, 0));
            // Each side is at least 0.2 long, so hi stays above lo on every axis and no box is
            // flat.
            p.hi = p.lo + V(uniform(0.2f, 1.5f), uniform(0.2f, 1.5f), uniform(0.2f, 1.5f));
            p.from = V(uniform(-4, 4), uniform(-4, 4), uniform(-4, 4));
            // Aims near the origin or past it, on the far side from the start. With from.x = 4, a
            // factor of 0.5 and a first term of 1, to.x is 1 - 2 = -1. It reads p.from, so that
            // must be set first.
            p.to = V(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)) * 2.0f - p.from * uniform(0, 0.5f);
            p.btFrom = toBt(p.from), p.btTo = toBt(p.to), p.btLo = toBt(p.lo), p.btHi = toBt(p.hi);
        }
        return out;
    }();
    return pairs;
}

int64_t oursSegBox()
{
    int64_t hits = 0;
    for (const BoxPair& p : boxPairs())
    {
        V n;
        float t = 0;
        hits += Seg_AABB_Hit(p.from, p.to, p.lo, p.hi, n, t, false);
        benchmark::DoNotOptimize(t);
    }
    return hits;
}

int64_t bulletSegBox()
{
    int64_t hits = 0;
    for (const BoxPair& p : boxPairs())
    {
        // btRayAabb reads t as the far limit of the search and overwrites it with the entry
        // fraction on a hit. It must therefore go back to 1, the whole segment, for each pair.
        btScalar t = 1;
        btVector3 n;
        hits += btRayAabb(p.btFrom, p.btTo, p.btLo, p.btHi, t, n);
        benchmark::DoNotOptimize(t);
    }
    return hits;
}

void SegAabbHitVsBullet(benchmark::State& state)
{
    boxPairs();
    bullet_peer::sideBySide(state, kPairs, &oursSegBox, &bulletSegBox);
}
BENCHMARK(SegAabbHitVsBullet)->Unit(benchmark::kMillisecond);

// --- The ground ------------------------------------------------------------------

struct Ground
{
    std::vector<K3Vector3> positions;
    std::vector<int32_t> indices;
    // The same values as indices, held unsigned for the Bullet mesh. Bullet's array refers to this
    // memory instead of copying it, so it must outlive the shape; ground() keeps it in a static.
    std::vector<uint32_t> bulletIndices;
    int triangles() const { return static_cast<int>(indices.size() / 3); }
};

// 256 x 256 cells of side 2, rolling hills; quads wound to face up.
const Ground& ground()
{
    static const Ground g = [] {
        Ground out;
        // 256 cells need 257 vertices along each side, so w is the step from one row to the next.
        const int cells = 256, w = cells + 1;
        for (int r = 0; r <= cells; ++r)
            for (int c = 0; c <= cells; ++c)
            {
                const float x = c * 2.0f, z = r * 2.0f;
                // Heights stay within -10 to 10, well inside the probes' span of 500 to -500.
                out.positions.emplace_back(x, 6 * std::sin(x / 23) + 4 * std::cos(z / 17), z);
            }
        for (int r = 0; r < cells; ++r)
            for (int c = 0; c < cells; ++c)
            {
                // For r = 1 and c = 2 the corners are a = 259, b = 260, d = 516 and e = 517.
                const int a = r * w + c, b = a + 1, d = a + w, e = d + 1;
                // Both triangles share the edge d-b. For the first, (d - a) x (b - a) is (0, 0, 2)
                // x (2, 0, 0) = (0, 4, 0), which points up; reversing the order would make
                // Bullet's back-face filter drop hits from above.
                for (int i : {a, d, b, b, d, e})
                    out.indices.push_back(i);
            }
        out.bulletIndices.assign(out.indices.begin(), out.indices.end());
        return out;
    }();
    return g;
}

std::unique_ptr<PhyOctTree> buildOctree()
{
    const Ground& g = ground();
    auto tree = std::make_unique<PhyOctTree>();
    // Node size and mesh are both given before BuildTree, which works from them.
    tree->m_minNodeSize = 5.0f;
    tree->SetMesh(g.positions.data(), static_cast<int>(g.positions.size()), g.indices.data(),
                  static_cast<int>(g.indices.size()));
    tree->BuildTree();
    return tree;
}

std::unique_ptr<btTriangleIndexVertexArray> groundArray()
{
    const Ground& g = ground();
    return bullet_peer::meshArray(&g.positions[0].x, g.positions.size(), g.bulletIndices.data(), g.triangles());
}

PhyOctTree& groundOctree()
{
    static const std::unique_ptr<PhyOctTree> tree = buildOctree();
    return *tree;
}

btBvhTriangleMeshShape& groundBvh()
{
    // Declared before the shape, which refers to it: statics are destroyed in reverse order, so
    // the shape goes first.
    static const std::unique_ptr<btTriangleIndexVertexArray> array = groundArray();
    static const std::unique_ptr<btBvhTriangleMeshShape> shape = bullet_peer::bvhShape(*array);
    return *shape;
}

const std::vector<V>& probes()
{
    static const std::vector<V> xz = [] {
        // A generator of their own: the same probes whatever ran before.
        std::mt19937 own(1510);
        // 512 is 256 cells of side 2, so the probes cover the whole ground and stay over it.
        std::uniform_real_distribution<float> across(0, 512);
        std::vector<V> out(kProbes);
        for (V& p : out)
            p = V(across(own), 0, across(own));
        return out;
    }();
    return xz;
}

int64_t oursProbes()
{
    const PhyOctTree& tree = groundOctree();
    int64_t hits = 0;
    for (const V& p : probes())
    {
        OctHit hit;
        hits += tree.SegmentQuery(K3Vector3(p.x, 500, p.z), K3Vector3(p.x, -500, p.z), hit);
        benchmark::DoNotOptimize(hit.u);
    }
    return hits;
}

class NearestRay : public btTriangleRaycastCallback
{
public:
    NearestRay(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to, kF_FilterBackfaces) {}
    // Bullet calls this for a hit nearer than the current m_hitFraction and stores the returned
    // value there, so later triangles must be nearer still. A surface at y = 4 gives (500 - 4) /
    // 1000 = 0.496.
    btScalar reportHit(const btVector3&, btScalar fraction, int, int) override
    {
        hit = true;
        return fraction;
    }
    bool hit = false;
};

int64_t bulletProbes()
{
    btBvhTriangleMeshShape& shape = groundBvh();
    int64_t hits = 0;
    for (const V& p : probes())
    {
        const btVector3 from(p.x, 500, p.z), to(p.x, -500, p.z);
        // A new callback for each probe, since hit and m_hitFraction would otherwise carry over
        // from the last one.
        NearestRay ray(from, to);
        shape.performRaycast(&ray, from, to);
        hits += ray.hit;
        benchmark::DoNotOptimize(ray.m_hitFraction);
    }
    return hits;
}

void GroundProbesVsBvh(benchmark::State& state)
{
    // The trees and probes are built here so that their cost stays out of the query times.
    groundOctree();
    groundBvh();
    probes();
    bullet_peer::sideBySide(state, kProbes, &oursProbes, &bulletProbes);
    state.counters["triangles"] = ground().triangles();
}
BENCHMARK(GroundProbesVsBvh)->Unit(benchmark::kMillisecond);

void GroundBuildVsBvh(benchmark::State& state)
{
    // Makes the mesh up front, or the first octree build would include it.
    ground();
    double oursSeconds = 0, bulletSeconds = 0;
    int32_t leaves = 0;
    for (auto _ : state)
    {
        const double t0 = bullet_peer::now();
        std::unique_ptr<PhyOctTree> tree = buildOctree();
        const double t1 = bullet_peer::now();
        std::unique_ptr<btTriangleIndexVertexArray> array = groundArray();
        // Wrapping the mesh for Bullet falls between t1 and t2 and is charged to neither side. The
        // trees are freed at the end of the loop body, also outside both intervals, though the
        // benchmark's own time includes all of it.
        const double t2 = bullet_peer::now();
        std::unique_ptr<btBvhTriangleMeshShape> shape = bullet_peer::bvhShape(*array);
        const double t3 = bullet_peer::now();
        leaves = tree->m_leafCount;
        oursSeconds += t1 - t0;
        bulletSeconds += t3 - t2;
        benchmark::DoNotOptimize(shape.get());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = oursSeconds / n * 1e3;
    state.counters["bullet_ms"] = bulletSeconds / n * 1e3;
    // A ratio of totals, equal to the ratio of the averages because the iteration count cancels
    // out.
    state.counters["ours_over_bullet"] = oursSeconds / bulletSeconds;
    state.counters["octree_leaves"] = leaves;
}
BENCHMARK(GroundBuildVsBvh)->Unit(benchmark::kMillisecond);
} // namespace

// Stands outside the unnamed namespace because it defines the program's main.
BENCHMARK_MAIN();
