// The hit-box world and the pose conversions, each against its peer on the
// same inputs in the same run, with the time ratio as ours_over_peer.
//
// World step: 100 bodies of 20 boxes and capsules each on a 10 x 10 grid,
// 10 of them with an armed attack capsule, a frame gap of 80 ms (four
// sub-steps): CPhyHitWorld::Step (posing every box four times, bounds, the
// exact tests and the reports) against a btCollisionWorld of the same
// btBoxShape and btCapsuleShape objects, moved to the same places at each
// sub-step and queried with contactTest for each attack shape.
//
// Pose conversions: matrix to angles, composition and the quaternion from
// angles of the pose base against glm's extractEulerAngleYXZ, yawPitchRoll
// (with the same scale and translation) and quat_cast.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/euler_angles.hpp>

#include "body/hitbody.h"
#include "body/objectpose.h"
#include "bullet_peer.h"
#include "phyworld/phyhitworld.h"

namespace
{
using bullet_peer::now;
using bullet_peer::toBt;

constexpr int kBodies = 100;
constexpr int kBoxesPerBody = 20;
constexpr int kAttackers = 10;
constexpr int64_t kGap = 80;

// One box of a body: its offset from the body, for both sides.
struct BoxSpec
{
    int shape;
    D3DXVECTOR3 size;
    D3DXMATRIX offset;
};

std::vector<BoxSpec> BodyBoxes(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<BoxSpec> out;
    for (int i = 0; i < kBoxesPerBody; ++i)
    {
        BoxSpec b;
        b.shape = i % 2;
        b.size = b.shape == 0 ? D3DXVECTOR3(0.3f, 0.4f, 0.3f) : D3DXVECTOR3(0.12f, 0.4f, 0);
        D3DXMatrixRotationYawPitchRoll(&b.offset, u(rng) * 3, u(rng), u(rng));
        b.offset._41 = u(rng);
        b.offset._42 = 0.2f + float(i) * 0.08f;
        b.offset._43 = u(rng);
        out.push_back(b);
    }
    return out;
}

// Our world with its bodies, and the Bullet world with one object per box.
struct Arena
{
    script::VREFT<CPhyHitWorld> world;
    std::vector<script::VREFT<ObjectPose>> poses;
    std::vector<script::VREFT<HitBody>> bodies;
    int64_t t = 100000;
    int64_t reports = 0;

    std::unique_ptr<btDefaultCollisionConfiguration> config;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broadphase;
    std::unique_ptr<btCollisionWorld> bt;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    // Per object: the body and box it stands for.
    std::vector<std::pair<int, int>> owners;
    std::vector<btCollisionObject*> attacks;

    Arena()
    {
        std::mt19937 rng(161);
        world = new CPhyHitWorld();
        config = std::make_unique<btDefaultCollisionConfiguration>();
        dispatcher = std::make_unique<btCollisionDispatcher>(config.get());
        broadphase = std::make_unique<btDbvtBroadphase>();
        bt = std::make_unique<btCollisionWorld>(dispatcher.get(), broadphase.get(), config.get());
        for (int k = 0; k < kBodies; ++k)
        {
            script::VREFT<ObjectPose> pose(new ObjectPose());
            pose->SetScale(D3DXVECTOR3(1, 1, 1));
            pose->SetYPR(D3DXVECTOR3(0, float(k) * 0.3f, 0));
            pose->SetPos(D3DXVECTOR3(float(k % 10) * 1.2f, 0, float(k / 10) * 1.2f));
            script::VREFT<HitBody> body(new HitBody());
            body->flags |= 1;
            body->group = k + 1;
            body->SetPose(pose.get(), pose.get());
            const std::vector<BoxSpec> specs = BodyBoxes(rng);
            for (int i = 0; i < int(specs.size()); ++i)
            {
                HitBox b;
                b.id = i;
                b.shape = specs[size_t(i)].shape;
                b.size = specs[size_t(i)].size;
                b.offset = specs[size_t(i)].offset;
                b.enabled = true;
                b.owner = body.get();
                // The attackers' first box is a long sword capsule.
                if (k % (kBodies / kAttackers) == 0 && i == 0)
                {
                    b.shape = 1;
                    b.hurtType = 1;
                    b.size = D3DXVECTOR3(0.15f, 1.4f, 0);
                    D3DXMatrixRotationYawPitchRoll(&b.offset, 0, 1.5707964f, 0);
                    b.offset._42 = 1.0f;
                }
                body->boxes.push_back(b);
                const HitBox& made = body->boxes.back();
                std::unique_ptr<btCollisionShape> shape;
                if (made.shape == 0)
                    shape = std::make_unique<btBoxShape>(toBt(made.size * 0.5f));
                else
                    shape = std::make_unique<btCapsuleShape>(made.size.x, made.size.y);
                auto object = std::make_unique<btCollisionObject>();
                object->setCollisionShape(shape.get());
                bt->addCollisionObject(object.get());
                if (made.hurtType != 0)
                    attacks.push_back(object.get());
                owners.emplace_back(k, i);
                shapes.push_back(std::move(shape));
                objects.push_back(std::move(object));
            }
            body->JoinWorld(world.get());
            poses.push_back(pose);
            bodies.push_back(body);
        }
        world->attacking = true;
    }

    // Our side: one step over a gap of four sub-steps.
    int64_t Ours()
    {
        t += kGap;
        world->now = t;
        world->lastStepTime = t - kGap;
        world->Step();
        return int64_t(CPhyHitWorld::HitCounter());
    }

    // Bullet's: at each sub-step every object placed where our box is (the
    // centre of its shape) and each attack shape tested against the world.
    int64_t Bullet()
    {
        struct Count : btCollisionWorld::ContactResultCallback
        {
            int64_t n = 0;
            btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                                     const btCollisionObjectWrapper*, int, int) override
            {
                ++n;
                return 0;
            }
        } count;
        for (int sub = 0; sub < 4; ++sub)
        {
            for (size_t o = 0; o < objects.size(); ++o)
            {
                const HitBox& b = bodies[size_t(owners[o].first)]->boxes[size_t(owners[o].second)];
                D3DXMATRIX m = b.world;
                const D3DXVECTOR3 c = b.Center();
                m._41 = c.x;
                m._42 = c.y;
                m._43 = c.z;
                objects[o]->setWorldTransform(toBt(m));
            }
            bt->updateAabbs();
            for (btCollisionObject* a : attacks)
                bt->contactTest(a, count);
        }
        return count.n;
    }
};

Arena& TheArena()
{
    static Arena arena;
    return arena;
}

void WorldStep(benchmark::State& state)
{
    Arena& a = TheArena();
    double ours = 0, peer = 0;
    int64_t oursFound = 0, peerFound = 0;
    for (auto _ : state)
    {
        const int64_t before = int64_t(CPhyHitWorld::HitCounter());
        const double t0 = now();
        oursFound = a.Ours() - before;
        const double t1 = now();
        peerFound = a.Bullet();
        const double t2 = now();
        ours += t1 - t0;
        peer += t2 - t1;
    }
    state.counters["ours_over_peer"] = peer > 0 ? ours / peer : 0;
    state.counters["ours_us_per_step"] = ours / double(state.iterations()) * 1e6;
    state.counters["bullet_us_per_step"] = peer / double(state.iterations()) * 1e6;
    state.counters["ours_hits"] = double(oursFound);
    state.counters["bullet_contacts"] = double(peerFound);
}
BENCHMARK(WorldStep)->Unit(benchmark::kMicrosecond);

// ---- pose conversions ----

struct Angles
{
    std::vector<D3DXMATRIX> d3d;
    std::vector<glm::mat4> glm;
    std::vector<D3DXVECTOR3> ypr;
    Angles()
    {
        std::mt19937 rng(121);
        std::uniform_real_distribution<float> u(-1.4f, 1.4f);
        for (int i = 0; i < 1024; ++i)
        {
            const float y = u(rng) * 2, p = u(rng), r = u(rng);
            D3DXMATRIX m;
            D3DXMatrixRotationYawPitchRoll(&m, y, p, r);
            d3d.push_back(m);
            // The same rotation: glm's column-vector matrix is D3DX's transposed.
            glm::mat4 g(1.0f);
            for (int row = 0; row < 4; ++row)
                for (int col = 0; col < 4; ++col)
                    g[row][col] = (&m._11)[row * 4 + col];
            this->glm.push_back(g);
            ypr.push_back(D3DXVECTOR3(p, y, r));
        }
    }
};

const Angles& TheAngles()
{
    static Angles a;
    return a;
}

// Each side sums every component it made, so that neither can leave out
// work whose result nobody reads.
template <class Ours, class Peer> void Paired(benchmark::State& state, Ours ours, Peer peer)
{
    double t_ours = 0, t_peer = 0;
    float sinkOurs = 0, sinkPeer = 0;
    const int64_t n = int64_t(TheAngles().d3d.size());
    for (auto _ : state)
    {
        const double t0 = now();
        sinkOurs += ours();
        const double t1 = now();
        sinkPeer += peer();
        const double t2 = now();
        t_ours += t1 - t0;
        t_peer += t2 - t1;
    }
    benchmark::DoNotOptimize(sinkOurs);
    benchmark::DoNotOptimize(sinkPeer);
    state.counters["ours_over_peer"] = t_peer > 0 ? t_ours / t_peer : 0;
    state.counters["ours_ns_each"] = t_ours / double(state.iterations() * n) * 1e9;
    state.counters["glm_ns_each"] = t_peer / double(state.iterations() * n) * 1e9;
}

void MatrixToAngles(benchmark::State& state)
{
    const Angles& a = TheAngles();
    Paired(
        state,
        [&]
        {
            float s = 0;
            for (const D3DXMATRIX& m : a.d3d)
            {
                const D3DXVECTOR3 v = PoseMath::MatrixToAngles(PoseMath::NormalizedAxes(m));
                s += v.x + v.y + v.z;
            }
            return s;
        },
        [&]
        {
            float s = 0;
            for (const glm::mat4& m : a.glm)
            {
                // The axes normalised as ours are, then the angles.
                glm::mat4 n(1.0f);
                for (int c = 0; c < 3; ++c)
                    n[c] = glm::vec4(glm::normalize(glm::vec3(m[c])), 0.0f);
                float y, p, r;
                glm::extractEulerAngleYXZ(n, y, p, r);
                s += y + p + r;
            }
            return s;
        });
}
BENCHMARK(MatrixToAngles);

void Composition(benchmark::State& state)
{
    const Angles& a = TheAngles();
    const D3DXVECTOR3 scale(1.5f, 1.5f, 1.5f), pos(1, 2, 3);
    Paired(
        state,
        [&]
        {
            float s = 0;
            static const D3DXQUATERNION unused(0, 0, 0, 1);
            for (const D3DXVECTOR3& v : a.ypr)
            {
                const D3DXMATRIX m = PoseMath::Compose(&v, unused, scale, pos);
                for (int k = 0; k < 16; ++k)
                    s += (&m._11)[k];
            }
            return s;
        },
        [&]
        {
            float s = 0;
            for (const D3DXVECTOR3& v : a.ypr)
            {
                glm::mat4 m = glm::yawPitchRoll(v.y, v.x, v.z);
                m[0] *= scale.x;
                m[1] *= scale.y;
                m[2] *= scale.z;
                m[3] = glm::vec4(pos.x, pos.y, pos.z, 1.0f);
                for (int c = 0; c < 4; ++c)
                    for (int r = 0; r < 4; ++r)
                        s += m[c][r];
            }
            return s;
        });
}
BENCHMARK(Composition);

// A pose to run GetQuat on: the angles set (which drops the cached
// quaternion), then the quaternion asked for.
class BarePose : public ObjPoseBase
{
public:
    bool GetBoneMatrixAt(int, int, D3DXMATRIX*) override { return false; }
    void GetActionMatrices(uint32_t, std::vector<K3Matrix4>&) override {}
    void GetActionMatricesFrom(uint32_t, std::vector<K3Matrix4>&, const K3Matrix4&) override {}
    int GetAnimPosition() override { return 0; }
    float GetTimeScale() override { return 1.0f; }
};

void QuatFromAngles(benchmark::State& state)
{
    const Angles& a = TheAngles();
    BarePose pose;
    Paired(
        state,
        [&]
        {
            float s = 0;
            D3DXQUATERNION q;
            for (const D3DXVECTOR3& v : a.ypr)
            {
                pose.SetYPR(v);
                pose.GetQuat(&q);
                s += q.x + q.y + q.z + q.w;
            }
            return s;
        },
        [&]
        {
            float s = 0;
            for (const D3DXVECTOR3& v : a.ypr)
            {
                const glm::quat q = glm::quat_cast(glm::yawPitchRoll(v.y, v.x, v.z));
                s += q.x + q.y + q.z + q.w;
            }
            return s;
        });
}
BENCHMARK(QuatFromAngles);
} // namespace

BENCHMARK_MAIN();
