// The octree scene against btDbvt on the same 10,000 boxes in a 2048-wide
// world: re-placing 1,000 moved objects per frame (the scene's Update
// against btDbvt::update), the nearest hit of 1,000 rays (PickupObject
// against rayTest with a nearest-hit callback) and culling by a view
// frustum (CullingObjects against collideKDOP with its six planes, its
// callback taking the visible objects of the groups as the scene does).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <memory>
#include <random>
#include <vector>

#include <BulletCollision/BroadphaseCollision/btDbvt.h>

#include "k3doctree.h"
#include "paired.h"

namespace
{
constexpr int kObjects = 10000;
// Replace moves things[i * 10], so kMoved times 10 must not exceed kObjects: the last index
// touched is 9,990.
constexpr int kMoved = 1000;
constexpr int kRays = 1000;

class Thing : public k3d::_MovableObject
{
public:
    Thing() : _MovableObject(k3d::MOVEABLE_MODEL) {}
    const K3RadiusBox3& get_BoundBox() const override { return box; }
    int get_BoundBoxType() override { return 1; }
    // Fills the box from its corners, with the radius as half the diagonal: a cube of half width 3
    // gets about 5.2. The base's Update comes last because get_BoundBox hands out this same field.
    void Set(const K3Box3& b)
    {
        box.min = b.min;
        box.max = b.max;
        box.center = (b.min + b.max) * 0.5f;
        const D3DXVECTOR3 half = b.max - box.center;
        box.radius = D3DXVec3Length(&half);
        Update(K3Matrix4::IDENTITY, nullptr);
    }
    K3RadiusBox3 box = K3RadiusBox3::IDENTITY;
};

// Counts the node itself and its descendants, skipping null children, so a lone root gives 1. The
// node passed in must not be null.
size_t Cells(const k3d::_OctreeNode* n)
{
    size_t c = 1;
    for (const k3d::_OctreeNode* child : n->children)
        if (child)
            c += Cells(child);
    return c;
}

btDbvtVolume Volume(const K3Box3& b)
{
    return btDbvtVolume::FromMM(btVector3(b.min.x, b.min.y, b.min.z), btVector3(b.max.x, b.max.y, b.max.z));
}

// Gives a cube whose centre lies within 1000 of the origin on each axis and whose half width is
// 0.25 to 5, so no side goes beyond 1005.
K3Box3 RandomBox(std::mt19937& random)
{
    std::uniform_real_distribution<float> place(-1000, 1000), size(0.25f, 5);
    const D3DXVECTOR3 c(place(random), place(random), place(random));
    const float h = size(random);
    return K3Box3{c - D3DXVECTOR3(h, h, h), c + D3DXVECTOR3(h, h, h)};
}

struct World
{
    World()
    {
        scene->Initiliaze({2, 2, 2}, 10, 0.05f);
        std::mt19937 random(11);
        // Each structure built in a run of its own, so that neither finds its
        // nodes strewn between the other's.
        for (int i = 0; i < kObjects; ++i)
        {
            things.emplace_back(new Thing);
            things.back()->Set(RandomBox(random));
        }
        for (auto& t : things)
            scene->AddNode(t.get());
        scene->Update();
        // leaves[i] belongs to things[i], which Replace relies on. The Thing pointer stored as
        // leaf data lets the two sides' answers be compared by address.
        for (auto& t : things)
            leaves.push_back(tree.insert(Volume(K3Box3{t->box.min, t->box.max}), t.get()));
        // Two sets of target boxes are used in turn; with one set, the objects would already be in
        // place from the second pass on.
        for (int set = 0; set < 2; ++set)
            for (int i = 0; i < kMoved; ++i)
            {
                K3Box3 b = RandomBox(random);
                moves[set].push_back(b);
            }
    }
    // Runs before any member is destroyed, so the scene is cleaned up while the things still
    // exist.
    ~World() { scene->FinalCleanup(); }
    struct Releaser
    {
        void operator()(Thing* t) const { t->Release(); }
    };
    std::unique_ptr<k3d::_OctreeScene, void (*)(k3d::_OctreeScene*)> scene{
        new k3d::_OctreeScene, [](k3d::_OctreeScene* s) { s->Release(); }};
    std::vector<std::unique_ptr<Thing, Releaser>> things;
    btDbvt tree;
    std::vector<btDbvtNode*> leaves;
    std::vector<K3Box3> moves[2];
};

void Replace(benchmark::State& state)
{
    World w;
    int set = 0;
    benchpaired::Paired(
        state, "octree", "dbvt",
        [&] {
            for (int i = 0; i < kMoved; ++i)
                w.things[size_t(i) * 10]->Set(w.moves[set][size_t(i)]);
            w.scene->Update();
        },
        [&] {
            for (int i = 0; i < kMoved; ++i)
            {
                // btDbvt::update takes the volume by non-const reference, so it needs a named
                // variable. It reinserts the same leaf node, which keeps the pointers in leaves
                // valid.
                btDbvtVolume v = Volume(w.moves[set][size_t(i)]);
                w.tree.update(w.leaves[size_t(i) * 10], v);
            }
            // Flipped at the end of the peer's turn, so both sides move to the same boxes as long
            // as the octree's turn comes first in each pair.
            set ^= 1;
        });
    state.counters["cells"] = double(Cells(&w.scene->root));
}
BENCHMARK(Replace)->Unit(benchmark::kMicrosecond);

// The entry t of the ray into the box, or FLT_MAX.
float Slab(const btDbvtVolume& v, const btVector3& o, const btVector3& d)
{
    // Starting t0 at 0 makes an origin inside the box give 0 and a box behind the origin a miss.
    float t0 = 0, t1 = FLT_MAX;
    for (int a = 0; a < 3; ++a)
    {
        // A ray parallel to this pair of faces either misses outright or is not limited by them;
        // dividing by the zero would give infinities or NaN.
        if (d[a] == 0)
        {
            if (o[a] < v.Mins()[a] || o[a] > v.Maxs()[a])
                return FLT_MAX;
            continue;
        }
        float n = (v.Mins()[a] - o[a]) / d[a], f = (v.Maxs()[a] - o[a]) / d[a];
        // A negative direction meets the far face first: from 20 along -1, faces at 10 and 12 give
        // 10 and 8, swapped to 8 and 10.
        if (n > f)
            std::swap(n, f);
        t0 = std::max(t0, n);
        t1 = std::min(t1, f);
        if (t0 > t1)
            return FLT_MAX;
    }
    return t0;
}

struct Nearest : btDbvt::ICollide
{
    void Process(const btDbvtNode* leaf) override
    {
        const float t = Slab(leaf->volume, origin, direction);
        // The strict comparison keeps the first of equal hits and turns away a miss, since FLT_MAX
        // is not below the starting best.
        if (t < best)
        {
            best = t;
            hit = leaf->data;
        }
    }
    btVector3 origin, direction;
    float best = FLT_MAX;
    void* hit = nullptr;
};

void Pick(benchmark::State& state)
{
    World w;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> place(-1000, 1000);
    std::vector<K3Line3> rays;
    for (int i = 0; i < kRays; ++i)
    {
        D3DXVECTOR3 from(place(random), place(random), -1500), to(place(random), place(random), 1500);
        D3DXVECTOR3 d = to - from;
        // With a unit direction, the t from Slab is a distance, and the 4000 used for the peer's
        // ray is a length.
        D3DXVec3Normalize(&d, &d);
        rays.push_back({from, d});
    }
    int agree = 0;
    std::vector<void*> ours(kRays), peers(kRays);
    benchpaired::Paired(
        state, "octree", "dbvt",
        [&] {
            for (int i = 0; i < kRays; ++i)
                ours[size_t(i)] = w.scene->PickupObject(rays[size_t(i)], ~0ul, 0xFFFFFFFF);
        },
        [&] {
            for (int i = 0; i < kRays; ++i)
            {
                const K3Line3& r = rays[size_t(i)];
                Nearest n;
                n.origin = btVector3(r.origin.x, r.origin.y, r.origin.z);
                n.direction = btVector3(r.direction.x, r.direction.y, r.direction.z);
                // The steepest slant possible, 2000 by 2000 by 3000, is about 4123 long, so 4000
                // along it still climbs about 2910, from z = -1500 to 1410, past the highest box
                // at 1005.
                btDbvt::rayTest(w.tree.m_root, n.origin, n.origin + n.direction * 4000, n);
                peers[size_t(i)] = n.hit;
            }
        });
    for (int i = 0; i < kRays; ++i)
        agree += ours[size_t(i)] == peers[size_t(i)];
    state.counters["same_hits"] = agree;
}
BENCHMARK(Pick)->Unit(benchmark::kMicrosecond);

// The peer's answer as the scene gives it: the visible objects of the
// pass's groups, appended to a list.
struct Collect : btDbvt::ICollide
{
    void Process(const btDbvtNode* leaf) override
    {
        // The data was stored as a Thing pointer, so this cast from void* needs the base to sit at
        // the start of Thing; a further base class put before it would break that.
        auto* o = static_cast<k3d::_MovableObject*>(leaf->data);
        if (o->visible && (o->groupType & mask) != 0)
            out->push_back(o);
    }
    k3d::_ObjectList* out = nullptr;
    unsigned long mask = ~0ul;
};

void Cull(benchmark::State& state)
{
    World w;
    // A view from (0, 0, -1200) down +z, a quarter turn wide, 1 to 2000 deep.
    D3DXVECTOR3 corners[8];
    // Bit 0 of i picks the side in x, bit 1 in y and bit 2 the far end. Corner 0 is (-1, -0.75,
    // -1199) and corner 7 is (2000, 1500, 800).
    for (int i = 0; i < 8; ++i)
    {
        const float z = (i & 4) ? 2000.0f : 1.0f;
        corners[i] = D3DXVECTOR3((i & 1) ? z : -z, (i & 2) ? z * 0.75f : -z * 0.75f, z - 1200);
    }
    K3Frustum frustum;
    frustum.Build(corners);
    btVector3 normals[6];
    btScalar offsets[6];
    for (int i = 0; i < 6; ++i)
    {
        // collideKDOP drops a volume lying wholly where normal · p + offset is negative, so the
        // frustum's planes must face inward to be passed on unchanged.
        normals[i] = btVector3(frustum.planes[i].a, frustum.planes[i].b, frustum.planes[i].c);
        offsets[i] = frustum.planes[i].d;
    }
    k3d::_ObjectList out, peerOut;
    benchpaired::Paired(
        state, "octree", "dbvt",
        [&] {
            out.clear();
            w.scene->root.CullingObjects(out, frustum, ~0ul, 1);
        },
        [&] {
            peerOut.clear();
            Collect c;
            c.out = &peerOut;
            btDbvt::collideKDOP(w.tree.m_root, normals, offsets, 6, c);
        });
    state.counters["octree_found"] = double(out.size());
    state.counters["dbvt_found"] = double(peerOut.size());
    // The two trees report objects in different orders, so both lists are sorted by address before
    // they are compared. They hold the last pass's finds, as each pass clears them first.
    std::sort(out.begin(), out.end());
    std::sort(peerOut.begin(), peerOut.end());
    state.counters["same_found"] = double(out == peerOut);
}
BENCHMARK(Cull)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
