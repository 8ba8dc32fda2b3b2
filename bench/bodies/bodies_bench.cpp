// MotionKit2's moving bodies against Bullet's character controller, timed in
// one run on the same world (ours_over_bullet below 1 means ours is faster):
//   Bodies  500 bodies walking and falling over a 49,928-triangle terrain
//           with 24 walls, one frame each: for every body the movement
//           controller's AdvSim and OnMove (the frame driver's remember,
//           step and end of frame, the body's pose sync and events
//           included), against btKinematicCharacterController::updateAction
//           of a btSphereShape of radius 0.3 on a btPairCachingGhostObject
//           over the same mesh as a btBvhTriangleMeshShape. Both fall under
//           gravity 30, walk at 3 units a second, and turn a little every
//           frame, so they keep to the middle of the terrain.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>

#include "body/testbody.h"
#include "bullet_mesh.h"
#include "bullet_peer.h"
#include "fixture_mesh.h"
#include "movcontrol/movcontrol.h"
#include "movestate.h"
#include "paired.h"
#include "phyfixture.h"
#include "phymgr.h"
#include "start.h"

namespace
{
using V = D3DXVECTOR3;
using bullet_peer::toBt;

constexpr int kBodies = 500;
constexpr float kRadius = 0.3f;
constexpr float kGravity = 30.0f;
constexpr float kSpeed = 3.0f;
constexpr float kDt = 0.033f;

float height(float x, float z)
{
    return 2.5f * std::sin(x * 0.05f) * std::cos(z * 0.043f) + 0.3f * std::sin(x * 0.37f + z * 0.29f);
}

// The terrain, 158 x 158 quads of side 1, and 24 walls standing on it.
phyfixture::MeshRecord terrainWithWalls()
{
    phyfixture::MeshRecord m = phyfixture::groundGrid(158, 1.0f, 0, 0, height);
    std::mt19937 rng(148);
    std::uniform_real_distribution<float> at(30, 128), turn(0, 6.2831855f);
    for (int i = 0; i < 24; ++i)
    {
        const float x = at(rng), z = at(rng), a = turn(rng);
        const phyfixture::Vec3 from{x, 0, z}, to{x + 6 * std::cos(a), 0, z + 6 * std::sin(a)};
        m.append(phyfixture::wall(from, to, height(x, z) - 3, height(x, z) + 4));
    }
    return m;
}

struct World : bench_mesh::MeshArrays
{
    World() : MeshArrays(terrainWithWalls()) {}
};

const World& world()
{
    static const World w;
    return w;
}

struct Start
{
    V centre;
    float heading;
};

// Half stand on the ground, half drop from up to 6 above it.
const std::vector<Start>& starts()
{
    static const std::vector<Start> all = []
    {
        std::mt19937 rng(2025);
        std::uniform_real_distribution<float> at(40, 118), drop(0.5f, 6), turn(0, 6.2831855f);
        std::vector<Start> out;
        for (int i = 0; i < kBodies; ++i)
        {
            const float x = at(rng), z = at(rng);
            out.push_back({V(x, height(x, z) + kRadius + (i % 2 ? drop(rng) : 0.05f), z), turn(rng)});
        }
        return out;
    }();
    return all;
}

V walkVelocity(int body, int frame)
{
    const float a = starts()[size_t(body)].heading + 0.01f * static_cast<float>(frame);
    return V(kSpeed * std::cos(a), 0, kSpeed * std::sin(a));
}

// Ours: the bodies and their controllers as scripts build them, the terrain
// one static mesh of the physics manager's scene.
class OurBodies
{
public:
    OurBodies()
    {
        MotionKit2Start([](const char*, script::ScrivoObject*) {});
        const World& w = world();
        GetPhyMgr()->createMeshActor(static_cast<uint32_t>(w.vertices.size()), &w.vertices[0].x,
                                     static_cast<uint32_t>(w.triangles()), w.indices.data(), false);
        for (const Start& s : starts())
        {
            script::VREFT<CTestBody> body(new CTestBody());
            script::VREFT<MovControl> control(new MovControl());
            control->setName("MovControl");
            control->setParent(body.get(), nullptr);
            body->OnCreated();
            control->OnCreated();
            MoveState* state = body->GetMoveState();
            state->gravity = V(0, -kGravity, 0);
            state->pose._41 = s.centre.x;
            state->pose._42 = s.centre.y;
            state->pose._43 = s.centre.z;
            m_bodies.push_back(body);
            m_controls.push_back(control);
        }
        m_start.resize(m_controls.size());
        m_flags.resize(m_controls.size());
    }
    ~OurBodies()
    {
        for (auto& body : m_bodies)
        {
            body->del();
            body->__tidy();
        }
    }

    // One frame as the collision engine's step runs it, the game's walk set
    // before it.
    void frame(int n)
    {
        for (size_t i = 0; i < m_controls.size(); ++i)
        {
            m_bodies[i]->Physics()->IPhy_SetVel(walkVelocity(static_cast<int>(i), n));
            const MoveState* s = m_controls[i]->GetMoveState();
            m_start[i] = V(s->pose._41, s->pose._42, s->pose._43);
            m_flags[i] = m_controls[i]->contactFlags;
        }
        for (auto& c : m_controls)
            c->AdvSim(kDt);
        for (size_t i = 0; i < m_controls.size(); ++i)
            m_controls[i]->OnMove(m_start[i], m_flags[i]);
    }
    int onGround() const
    {
        int n = 0;
        for (const auto& c : m_controls)
            n += c->contactFlags.ground;
        return n;
    }

private:
    std::vector<script::VREFT<CTestBody>> m_bodies;
    std::vector<script::VREFT<MovControl>> m_controls;
    std::vector<V> m_start;
    std::vector<ContactFlags> m_flags;
};

// Bullet: a character controller per body, ghosts that meet the terrain and
// not each other (body against body is a pass of its own in both systems).
class BulletBodies
{
public:
    BulletBodies()
        : m_array(bullet_peer::meshArray(&world().vertices[0].x, world().vertices.size(),
                                         world().indices.data(), world().triangles())),
          m_shape(bullet_peer::bvhShape(*m_array)), m_world(m_shape.get()), m_sphere(kRadius)
    {
        m_world.world().getBroadphase()->getOverlappingPairCache()->setInternalGhostPairCallback(
            &m_ghostPairs);
        for (const Start& s : starts())
        {
            auto ghost = std::make_unique<btPairCachingGhostObject>();
            ghost->setWorldTransform(btTransform(btQuaternion::getIdentity(), toBt(s.centre)));
            ghost->setCollisionShape(&m_sphere);
            ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
            auto controller = std::make_unique<btKinematicCharacterController>(ghost.get(), &m_sphere, 0.2f,
                                                                               btVector3(0, 1, 0));
            controller->setGravity(btVector3(0, -kGravity, 0));
            m_world.world().addCollisionObject(ghost.get(), btBroadphaseProxy::CharacterFilter,
                                               btBroadphaseProxy::StaticFilter |
                                                   btBroadphaseProxy::DefaultFilter);
            m_ghosts.push_back(std::move(ghost));
            m_controllers.push_back(std::move(controller));
        }
    }
    ~BulletBodies()
    {
        for (auto& g : m_ghosts)
            m_world.world().removeCollisionObject(g.get());
    }

    void frame(int n)
    {
        for (size_t i = 0; i < m_controllers.size(); ++i)
        {
            m_controllers[i]->setWalkDirection(toBt(walkVelocity(static_cast<int>(i), n) * kDt));
            m_controllers[i]->updateAction(&m_world.world(), kDt);
        }
    }
    int onGround() const
    {
        int n = 0;
        for (const auto& c : m_controllers)
            n += c->onGround();
        return n;
    }

private:
    std::unique_ptr<btTriangleIndexVertexArray> m_array;
    std::unique_ptr<btBvhTriangleMeshShape> m_shape;
    bullet_peer::StaticWorld m_world;
    btGhostPairCallback m_ghostPairs;
    btSphereShape m_sphere;
    std::vector<std::unique_ptr<btPairCachingGhostObject>> m_ghosts;
    std::vector<std::unique_ptr<btKinematicCharacterController>> m_controllers;
};

void Bodies(benchmark::State& state)
{
    static OurBodies ours;
    static BulletBodies bullet;
    static int frame = 0;
    // The drops land before anything is timed.
    for (; frame < 30; ++frame)
    {
        ours.frame(frame);
        bullet.frame(frame);
    }
    benchpaired::Paired(
        state, "ours", "bullet", [&] { ours.frame(frame); }, [&] { bullet.frame(frame++); });
    state.counters["bodies"] = kBodies;
    state.counters["triangles"] = static_cast<double>(world().triangles());
    state.counters["ours_on_ground"] = ours.onGround();
    state.counters["bullet_on_ground"] = bullet.onGround();
}
BENCHMARK(Bodies)->Unit(benchmark::kMillisecond)->Iterations(300);
} // namespace

BENCHMARK_MAIN();
