// The picker against its peers, in the same iterations (paired.h).
//
// BM_TryPick: 1,000 frame models of one quad each on the null device, a
// camera looking along +z through three of them (at z 1, 2 and 3); the
// other 997 stand off the ray. One click pick at the viewport's centre
// (TryPick: the ray, the movables' generation found unchanged so no object
// is asked, the segment down the tree of cached world boxes, the
// model-space box and posed-triangle tests of the three it meets, the
// nearest hit told) against Bullet's btCollisionWorld::rayTest with the
// closest-hit callback over the same quads as triangle-mesh shapes at the
// same places. Reports ours_over_bullet (aim <= 3). BM_TryPickHover: the
// per-frame hover pick with mouse and scene still (nobody told), the same
// peer and aim. BM_TryPickAskingEveryCount: that pick when every object
// must be asked its change count, as after each frame's update (for the
// record).
//
// BM_Rejection: the per-object first test (the world matrix inverted, the
// pick segment taken into model space, the segment against the box) over
// the 997 objects the ray misses, against the same steps written with glm.
// Reports ours_over_glm (aim <= 1.2).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "d3d9layer.h"
#include "flatbind.h"
#include "graphics.h"
#include "ixgraphicsrecord.h"
#include "k3ddevice.h"
#include "k3dstate.h"
#include "lm3dcamera.h"
#include "lm3ddev.h"
#include "lm3dfmodel.h"
#include "lm3dmodelfiles.h"
#include "paired.h"
#include "qfxtrace.h"
#include "screen.h"
#include "trace_to_file.h"
#include "vapicker.h"
#include "window.h"
#include "winwindow.h"

namespace
{
constexpr int kModels = 1000;
constexpr int kOnRay = 3;
constexpr int kWidth = 640;
constexpr int kHeight = 480;
// The geometry library's tolerance for an axis the segment runs along.
constexpr double kParallel = 1e-7;

// The quad (0,0)-(1,1) at z = 0 of the frame fixture, centred on each
// model's place.
K3Vector3 Place(int i)
{
    if (i < kOnRay)
        return K3Vector3(-0.5f, -0.5f, float(i + 1));
    // A grid beside the ray, 3 units apart, at z 10: no quad reaches x or
    // y = 0.
    const int j = i - kOnRay;
    return K3Vector3(float(j % 40 - 20) * 3 + 1.5f, float(j / 40 - 12) * 3 + 1.5f, 10);
}

struct World
{
    World()
    {
        D3D9SetBackend(D3D9_BACKEND_NULL);
        LM3D_Device::sm_bSkipPresent = 1;
        screen = new Screen();
        Screen::screen = screen.get();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "hitselect_bench";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "hitselect_bench", "", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr,
                               nullptr, nullptr);
        setFlatrenderLibrary("hitselect_bench_no_renderer.dll");
        window = new Window();
        window->setParent(screen.get(), nullptr);
        window->init(hwnd, "", 1, 0);
        graphics.setFlatrender(&eng);
        window->setGraph(&graphics);
        root = new Item();
        root->setParent(window.get(), nullptr);
        LM3D_Device::INITD3D(root.get());
        k3d::_Device* device = LM3D_Device::GetDevice();
        device->GetStateMachine()->m_Viewport = D3DVIEWPORT9{0, 0, kWidth, kHeight, 0, 1};
        const std::string quad = folder.Write("quad.k3f", lm3dtest::FrameModelFile(*device, lm3dtest::FrameSpec()));
        camera = Make<LM3D_Camera>();
        camera->MakePosDirUp(D3DXVECTOR3(0, 0, -5), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0));
        eye = Make<LM3D_EyeProj>();
        eye->set_ViewWidth(float(kWidth));
        eye->set_ViewHeight(float(kHeight));
        picker.Init(1000, 0, 0, kWidth, kHeight, eye, camera);
        for (int i = 0; i < kModels; ++i)
        {
            LM3D_FModel* m = Make<LM3D_FModel>();
            m->setSrc(quad.c_str());
            m->set_Pos(Place(i));
            // Kind 2 without procedures: told by name, nothing runs.
            picker.AddObj(m, 2);
            models.push_back(m);
        }
    }
    ~World()
    {
        models.clear();
        window->setGraph(nullptr);
        root->del();
        if (Item* d = window->getD3D())
            d->del();
        window->del();
        screen->del();
        Screen::screen = nullptr;
        DestroyWindow(hwnd);
    }
    template <class T> T* Make()
    {
        T* o = new T();
        o->setParent(root.get(), nullptr);
        o->OnCreat();
        return o;
    }

    lm3dtest::ModelFolder folder{"hitselect_bench"};
    script::VREFT<Screen> screen;
    script::VREFT<Window> window;
    script::VREFT<Item> root;
    HWND hwnd = nullptr;
    ixgraphicsrecord eng;
    Graphics graphics;
    LM3D_Camera* camera = nullptr;
    LM3D_EyeProj* eye = nullptr;
    VPicking::CVaPicker picker;
    std::vector<LM3D_FModel*> models;
};

World& TheWorld()
{
    static World* world = new World();
    return *world;
}

// The same quads for Bullet: one shared two-triangle mesh, one object per
// place.
struct BulletWorld
{
    BulletWorld()
        : mesh(2, indices, 3 * sizeof(int), 4, vertices, 3 * sizeof(float)), shape(&mesh, true, true),
          dispatcher(&config), world(&dispatcher, &broadphase, &config)
    {
        objects.resize(kModels);
        for (int i = 0; i < kModels; ++i)
        {
            const K3Vector3 p = Place(i);
            objects[i].setCollisionShape(&shape);
            objects[i].getWorldTransform().setIdentity();
            objects[i].getWorldTransform().setOrigin(btVector3(p.x, p.y, p.z));
            world.addCollisionObject(&objects[i]);
        }
        world.updateAabbs();
    }
    ~BulletWorld()
    {
        for (auto& o : objects)
            world.removeCollisionObject(&o);
    }
    float vertices[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    int indices[6] = {0, 1, 2, 2, 1, 3};
    btTriangleIndexVertexArray mesh;
    btBvhTriangleMeshShape shape;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher;
    btDbvtBroadphase broadphase;
    btCollisionWorld world;
    std::vector<btCollisionObject> objects;
};

void BM_TryPick(benchmark::State& state)
{
    World& w = TheWorld();
    BulletWorld b;
    D3DXVECTOR3 origin, direction;
    if (!w.picker.MakeRay(0, 0, origin, direction))
    {
        state.SkipWithError("no ray");
        return;
    }
    const btVector3 from(origin.x, origin.y, origin.z);
    const btVector3 to = from + btVector3(direction.x, direction.y, direction.z) * 1000;
    int hits = 0;
    float bulletZ = 0;
    benchpaired::Paired(
        state, "ours", "bullet",
        [&]
        {
            // Alternating kinds so that every pick tells the front object.
            w.picker.TryPick(kWidth / 2, kHeight / 2, 0, 0);
            hits = int(VPicking::CVaPicker::HitList().size());
        },
        [&]
        {
            btCollisionWorld::ClosestRayResultCallback cb(from, to);
            b.world.rayTest(from, to, cb);
            bulletZ = cb.hasHit() ? cb.m_hitPointWorld.z() : -1;
            benchmark::DoNotOptimize(bulletZ);
        });
    state.counters["hits"] = hits;
    state.counters["bullet_hit_z"] = bulletZ;
    if (hits != kOnRay || bulletZ != 1.0f)
        state.SkipWithError("the two did not see the same three quads");
}
BENCHMARK(BM_TryPick);

// The hover pick the game world asks for every frame, with the mouse and the
// scene still: the same three hits, the same triangle under the mouse, so
// nobody is told (and nothing traced) after the first.
void BM_TryPickHover(benchmark::State& state)
{
    World& w = TheWorld();
    BulletWorld b;
    D3DXVECTOR3 origin, direction;
    if (!w.picker.MakeRay(0, 0, origin, direction))
    {
        state.SkipWithError("no ray");
        return;
    }
    const btVector3 from(origin.x, origin.y, origin.z);
    const btVector3 to = from + btVector3(direction.x, direction.y, direction.z) * 1000;
    int hits = 0;
    float bulletZ = 0;
    w.picker.TryPick(kWidth / 2, kHeight / 2, 1, 0);
    benchpaired::Paired(
        state, "ours", "bullet",
        [&]
        {
            w.picker.TryPick(kWidth / 2, kHeight / 2, 1, 0);
            hits = int(VPicking::CVaPicker::HitList().size());
        },
        [&]
        {
            btCollisionWorld::ClosestRayResultCallback cb(from, to);
            b.world.rayTest(from, to, cb);
            bulletZ = cb.hasHit() ? cb.m_hitPointWorld.z() : -1;
            benchmark::DoNotOptimize(bulletZ);
        });
    w.picker.ResetHover();
    state.counters["hits"] = hits;
    state.counters["bullet_hit_z"] = bulletZ;
    if (hits != kOnRay || bulletZ != 1.0f)
        state.SkipWithError("the two did not see the same three quads");
}
BENCHMARK(BM_TryPickHover);

// The same hover pick after something somewhere may have changed (the
// movables' generation raised), as after every frame's update, with
// nothing really moved: every object is asked its change count (its world
// already composed, as the update leaves it) and no cache is remade. For
// the record; no aim.
void BM_TryPickAskingEveryCount(benchmark::State& state)
{
    World& w = TheWorld();
    BulletWorld b;
    D3DXVECTOR3 origin, direction;
    if (!w.picker.MakeRay(0, 0, origin, direction))
    {
        state.SkipWithError("no ray");
        return;
    }
    const btVector3 from(origin.x, origin.y, origin.z);
    const btVector3 to = from + btVector3(direction.x, direction.y, direction.z) * 1000;
    int hits = 0;
    size_t refreshed = 0;
    float bulletZ = 0;
    w.picker.TryPick(kWidth / 2, kHeight / 2, 1, 0);
    benchpaired::Paired(
        state, "ours", "bullet",
        [&]
        {
            LM3D_Movable::RaiseChangeGeneration();
            w.picker.TryPick(kWidth / 2, kHeight / 2, 1, 0);
            hits = int(VPicking::CVaPicker::HitList().size());
            refreshed += w.picker.LastRefreshed();
        },
        [&]
        {
            btCollisionWorld::ClosestRayResultCallback cb(from, to);
            b.world.rayTest(from, to, cb);
            bulletZ = cb.hasHit() ? cb.m_hitPointWorld.z() : -1;
            benchmark::DoNotOptimize(bulletZ);
        });
    w.picker.ResetHover();
    state.counters["hits"] = hits;
    if (hits != kOnRay || bulletZ != 1.0f || refreshed != 0)
        state.SkipWithError("the two did not see the same three quads, or a cache was remade");
}
BENCHMARK(BM_TryPickAskingEveryCount);

bool GlmSegmentMeetsBox(const glm::mat4& world, const glm::vec3& start, const glm::vec3& end, const glm::vec3& lo,
                        const glm::vec3& hi)
{
    const glm::mat4 inverse = glm::inverse(world);
    const glm::vec4 a = inverse * glm::vec4(start, 1), b = inverse * glm::vec4(end, 1);
    const glm::vec3 p0 = glm::vec3(a) / a.w, p1 = glm::vec3(b) / b.w;
    // The geometry library's conservative test, step for step: an end or
    // the middle inside, both ends beyond one face, a near-parallel axis,
    // then the entry faces.
    auto inside = [&](const glm::vec3& p) { return glm::all(glm::greaterThanEqual(p, lo)) && glm::all(glm::lessThanEqual(p, hi)); };
    const glm::vec3 mid = (p0 + p1) * 0.5f;
    if (inside(p0) || inside(p1) || inside(mid))
        return true;
    for (int i = 0; i < 3; ++i)
        if ((p0[i] < lo[i] && p1[i] < lo[i]) || (p0[i] > hi[i] && p1[i] > hi[i]))
            return false;
    const glm::vec3 dir = p1 - p0;
    for (int i = 0; i < 3; ++i)
        if (dir[i] >= -kParallel && dir[i] <= kParallel)
            return true;
    for (int a = 0; a < 3; ++a)
    {
        const float t = ((dir[a] > 0 ? lo[a] : hi[a]) - p0[a]) / dir[a];
        if (t < 0.0f || t > 1.0f)
            continue;
        const glm::vec3 at = p0 + dir * t;
        bool within = true;
        for (int c = 0; c < 3; ++c)
            if (c != a && (at[c] < lo[c] || at[c] > hi[c]))
                within = false;
        if (within)
            return true;
    }
    return false;
}

void BM_Rejection(benchmark::State& state)
{
    World& w = TheWorld();
    D3DXVECTOR3 origin, direction;
    w.picker.MakeRay(0, 0, origin, direction);
    const D3DXVECTOR3 end = origin + direction * 1000.0f;
    struct Object
    {
        D3DXMATRIX world;
        D3DXVECTOR3 lo, hi;
        glm::mat4 gworld;
    };
    std::vector<Object> objects;
    for (int i = kOnRay; i < kModels; ++i)
    {
        Object o;
        o.world = w.models[i]->get_WorldMatrix();
        const K3RadiusBox3& box = w.models[i]->get_BoundBox();
        o.lo = box.min;
        o.hi = box.max;
        // Row vectors: D3DX's matrix is glm's transpose in memory order.
        std::memcpy(glm::value_ptr(o.gworld), &o.world, sizeof(glm::mat4));
        objects.push_back(o);
    }
    const glm::vec3 gStart(origin.x, origin.y, origin.z), gEnd(end.x, end.y, end.z);
    int oursMet = 0, glmMet = 0;
    benchpaired::Paired(
        state, "ours", "glm",
        [&]
        {
            int met = 0;
            for (const Object& o : objects)
                met += VPicking::CVaPicker::SegmentMeetsBox(o.world, origin, end, o.lo, o.hi);
            oursMet = met;
            benchmark::DoNotOptimize(met);
        },
        [&]
        {
            int met = 0;
            for (const Object& o : objects)
                met += GlmSegmentMeetsBox(o.gworld, gStart, gEnd, glm::vec3(o.lo.x, o.lo.y, o.lo.z),
                                          glm::vec3(o.hi.x, o.hi.y, o.hi.z));
            glmMet = met;
            benchmark::DoNotOptimize(met);
        });
    state.counters["ours_ns"] = state.counters["ours_ns"] / double(objects.size());
    state.counters["glm_ns"] = state.counters["glm_ns"] / double(objects.size());
    if (oursMet != 0 || glmMet != 0)
        state.SkipWithError("an object beside the ray was met");
}
BENCHMARK(BM_Rejection);
} // namespace

// Every click pick traces a line: the trace goes where the launcher routes
// it.
int main(int argc, char** argv)
{
    return RunBenchmarksTracingToFile(argc, argv, "hitselect-bench");
}
