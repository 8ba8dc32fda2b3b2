// The particle emitters: where each type places a particle and how it
// moves it, what their files keep, the registry the library fills at
// start-up, and the fixed order of the random draws (a table of grains
// worked out here from the documented order).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>

#include "k3dparticle.h"
#include "k3measure.h"
#include "model/meshfixture.h"
#include "particlefixture.h"
#include "xbcfile.h"

using k3d::_ParticleGrain;

namespace
{
constexpr float kPi = std::numbers::pi_v<float>;

// Pitch and roll are fixed at 0.4 and 0.3, so even a yaw of zero gives a matrix that mixes all
// three axes. The translation goes into the fourth row because vectors are rows here, and it is
// written after the D3DX call, which fills the whole matrix and would wipe it.
K3Matrix4 Turned(float yaw, float x, float y, float z)
{
    K3Matrix4 m;
    D3DXMatrixRotationYawPitchRoll(&m, yaw, 0.4f, 0.3f);
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

float Length(const D3DXVECTOR3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Emits n particles one after another from the shared random generator, so a caller that needs
// repeatable grains must call __srand first. All of them use one default-constructed emit info.
std::vector<_ParticleGrain> EmitMany(k3d::_ParticleEmitter& e, const K3Vector3& at, int n)
{
    std::vector<_ParticleGrain> out;
    out.resize(size_t(n));
    const k3d::_ParticleEmitInfo info;
    for (auto& g : out)
    {
        // Clears every byte first, so whatever a check reads later is either zero or something
        // EmitParticle wrote.
        std::memset(&g, 0, sizeof(g));
        e.EmitParticle(g, at, info);
    }
    return out;
}
} // namespace

TEST(ParticleEmitter, EachTypeShapesItsParticles)
{
    __srand(99);
    // One row per emitter type: make builds a configured emitter, and check runs on each of its
    // 200 grains. The checks hold the location by reference, so it has to outlive the loop below.
    struct Case
    {
        const char* name;
        std::function<REF<k3d::_ParticleEmitter>()> make;
        std::function<void(const _ParticleGrain&)> check;
    };
    const K3Vector3 at(1, 2, 3);
    const Case cases[] = {
        {"an all-zero point emits at the location without motion",
         [] { return k3d::_ParticleEmitter::CreateEmitter(k3d::kEmitIdPoint); },
         [&](const _ParticleGrain& g)
         {
             EXPECT_EQ(g.vPosition, at);
             EXPECT_EQ(g.vSpeed, K3Vector3(0, 0, 0));
             EXPECT_EQ(g.vAcc, K3Vector3(0, 0, 0));
         }},
        {"a box stays within its half extents about the translation, whatever the rotation",
         []
         {
             auto e = k3d::_ParticleEmitter::CreateEmitter(k3d::kEmitIdBox);
             // The cast relies on the box id giving a box emitter. The extents are set before
             // SetMatrix so that anything derived from them there sees the final values.
             static_cast<k3d::_ParticleBoxEmitter*>(e.get())->vPosAdd = K3Vector3(1, 2, 3);
             e->SetMatrix(Turned(1.1f, 10, 20, 30));
             return e;
         },
         [&](const _ParticleGrain& g)
         {
             // The centre is the location plus the translation: 1 + 10, 2 + 20 and 3 + 30. If the
             // box turned with the matrix, its z half extent of 3 alone could reach about 2.5
             // along x, far over the limit of 1.
             EXPECT_LE(std::fabs(g.vPosition.x - 11), 1.0001f);
             EXPECT_LE(std::fabs(g.vPosition.y - 22), 2.0001f);
             EXPECT_LE(std::fabs(g.vPosition.z - 33), 3.0001f);
         }},
        {"a sphere of radius 2 emits on the sphere, speed 1 outward",
         []
         {
             auto e = k3d::_ParticleEmitter::CreateEmitter(k3d::kEmitIdSphere);
             auto* s = static_cast<k3d::_ParticleSphereEmitter*>(e.get());
             s->m_fRadius = 2;
             s->m_fSpeed = 1;
             return e;
         },
         [&](const _ParticleGrain& g)
         {
             const D3DXVECTOR3 off = g.vPosition - at;
             // The lengths fix the distance and the speed, and the dot product fixes the
             // direction: 2 times 1 gives 2 only when both vectors point the same way, while an
             // inward speed would give -2.
             EXPECT_NEAR(Length(off), 2.0f, 1e-4f);
             EXPECT_NEAR(Length(g.vSpeed), 1.0f, 1e-4f);
             EXPECT_NEAR(D3DXVec3Dot(&off, &g.vSpeed), 2.0f, 1e-4f); // along the radius
         }},
        {"a ring with equal angles emits at that one angle",
         []
         {
             auto e = k3d::_ParticleEmitter::CreateEmitter(k3d::kEmitIdRing);
             auto* r = static_cast<k3d::_ParticleRingEmitter*>(e.get());
             r->m_fRadius = 1;
             // The results here and in the quarter-turn test fit an angle of start plus a signed
             // draw times (end - start). With equal ends the draw is multiplied by zero, which
             // leaves 0.5.
             r->m_fStartAngle = r->m_fEndAngle = 0.5f;
             return e;
         },
         [&](const _ParticleGrain& g)
         {
             EXPECT_NEAR(g.vPosition.x - at.x, std::cos(0.5f), 1e-5f);
             EXPECT_NEAR(g.vPosition.y - at.y, std::sin(0.5f), 1e-5f);
             // A ring made in code lies in the xy plane, so z does not change. This differs from a
             // ring loaded from a file that names no axis, which lies in the yz plane.
             EXPECT_FLOAT_EQ(g.vPosition.z, at.z);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        REF<k3d::_ParticleEmitter> e = c.make();
        // Stops the test on a null emitter, since the loop dereferences it.
        ASSERT_TRUE(e);
        for (const _ParticleGrain& g : EmitMany(*e, at, 200))
            c.check(g);
    }
}

// The end angle acts as a reach to both sides of the start, not as the far end of an arc. A
// quarter turn therefore spreads the particles over half a circle.
TEST(ParticleEmitter, ARingFromZeroToAQuarterTurnCoversMinusToPlusAQuarter)
{
    __srand(5);
    k3d::_ParticleRingEmitter ring;
    ring.m_fRadius = 1;
    ring.m_fEndAngle = kPi / 2;
    // Both start values lie outside the range of atan2, so the first particle replaces them.
    float lowest = 10, highest = -10;
    for (const _ParticleGrain& g : EmitMany(ring, K3Vector3(0, 0, 0), 2000))
    {
        const float a = std::atan2(g.vPosition.y, g.vPosition.x);
        lowest = std::min(lowest, a);
        highest = std::max(highest, a);
    }
    // 2000 draws over an arc of pi lie about 0.0016 apart on average, so the extremes should come
    // well within 0.01 of the ends.
    EXPECT_NEAR(lowest, -kPi / 2, 0.01f);
    EXPECT_NEAR(highest, kPi / 2, 0.01f);
}

TEST(ParticleEmitter, ARingLoadedWithoutAngleOrAxisIsAFullCirclePerpendicularToX)
{
    // Only the radius is in the node, so every other field takes the value Load gives to an absent
    // key.
    REF<XbcFile> node = meshtest::Node([](XbcNodeWriter& w) { w.SetValueF("Radius", 2.0f); });
    k3d::_ParticleRingEmitter ring;
    ASSERT_EQ(ring.Load(node), 1);
    EXPECT_FLOAT_EQ(ring.m_fEndAngle, 6.2831855f);
    EXPECT_EQ(ring.eUprightAxis, 0u);
    __srand(11);
    for (const _ParticleGrain& g : EmitMany(ring, K3Vector3(0, 0, 0), 100))
    {
        // Axis 0 keeps x at zero and leaves the radius to y and z.
        EXPECT_FLOAT_EQ(g.vPosition.x, 0.0f);
        EXPECT_NEAR(std::hypot(g.vPosition.y, g.vPosition.z), 2.0f, 1e-5f);
    }
}

TEST(ParticleEmitter, TheRingTurnsItsParticlesByTheirPlaceWhenAsked)
{
    k3d::_ParticleRingEmitter ring;
    ring.m_fRadius = 1;
    ring.m_bDisplaceAngle = 1;
    __srand(3);
    const k3d::_ParticleEmitInfo info;
    _ParticleGrain g{};
    // A start angle other than zero shows that the ring adds its own angle to the grain's instead
    // of overwriting it.
    g.fAngle = 0.25f;
    ring.EmitParticle(g, K3Vector3(0, 0, 0), info);
    // With radius 1 the position is the cosine and sine of the place on the ring. Comparing these,
    // and not the angles themselves, keeps a difference of a whole turn from failing the test.
    EXPECT_NEAR(std::cos(g.fAngle - 0.25f), g.vPosition.x, 1e-5f);
    EXPECT_NEAR(std::sin(g.fAngle - 0.25f), g.vPosition.y, 1e-5f);
}

TEST(ParticleEmitter, TheRegistryKnowsTheFourTypesAndKeepsTheFirstFactory)
{
    const std::pair<uint64_t, const char*> types[] = {{k3d::kEmitIdPoint, "point"},
                                                      {k3d::kEmitIdSphere, "sphere"},
                                                      {k3d::kEmitIdBox, "box"},
                                                      {k3d::kEmitIdRing, "ring"}};
    for (const auto& [id, name] : types)
    {
        SCOPED_TRACE(name);
        REF<k3d::_ParticleEmitter> e = k3d::_ParticleEmitter::CreateEmitter(id);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->get_EmitId(), id);
        // Starts as a non-null pointer, so the check for null below proves that the failed query
        // cleared it.
        void* out = &out;
        EXPECT_EQ(e->QueryInterface(0, &out), 0); // no interface without an outer object
        EXPECT_EQ(out, nullptr);
    }
    // An unregistered id gives an empty reference, which callers have to test for.
    EXPECT_FALSE(k3d::_ParticleEmitter::CreateEmitter(0x1234));

    // Static, so the pointer handed to the registry stays valid after this test returns.
    static k3d::_ParticleEmitter::EmitFactoryImpl<k3d::_ParticleRingEmitter> ringAgain;
    // A second registration under a taken id must have no effect. If it replaced the first, later
    // tests in the same process that ask for a point would get a ring.
    k3d::_ParticleEmitter::RegisterEmitter(k3d::kEmitIdPoint, &ringAgain);
    EXPECT_EQ(k3d::_ParticleEmitter::CreateEmitter(k3d::kEmitIdPoint)->get_EmitId(), k3d::kEmitIdPoint);
}

TEST(ParticleEmitter, EveryTypeKeepsItsKeysThroughSaveAndLoad)
{
    k3d::_ParticlePointEmitter point;
    point.vPos = {1, 2, 3};
    point.vPosAdd = {0.5f, 0, 0};
    point.vSpeed = {0, 4, 0};
    point.vSpeedAdd = {0, 0, 1};
    point.vSpeedAcc = {0, -9.8f, 0};
    point.vSpeedAccAdd = {1, 1, 1};
    k3d::_ParticleBoxEmitter box;
    box.vPosAdd = {1, 2, 3};
    box.vSpeed = {5, 0, 0};
    k3d::_ParticleSphereEmitter sphere;
    sphere.vPos = {1, 0, 0};
    sphere.m_fRadius = 3;
    sphere.m_fSpeed = 2;
    sphere.m_fSpeedAccAdd = 0.5f;
    sphere.m_vGravity = {0, -1, 0};
    sphere.m_fGravityAdd = 0.25f;
    k3d::_ParticleRingEmitter ring;
    ring.eUprightAxis = 1;
    ring.m_fRadius = 4;
    ring.m_bDisplaceAngle = 1;
    ring.m_fStartAngle = 0.5f;
    ring.m_fEndAngle = 1.5f;
    ring.m_vGravity = {0, 0, -2};

    // Works through the base class, so each type's own Save and Load run. The target is a fresh
    // emitter, and a key lost on the way shows as a default value in the comparisons that follow.
    auto roundTrip = [](const k3d::_ParticleEmitter& from, k3d::_ParticleEmitter& to)
    {
        XbcFileWrite w;
        EXPECT_EQ(from.Save(&w), 1);
        REF<XbcFile> node = modeltest::ReadBack(w);
        EXPECT_EQ(to.Load(node), 1);
    };
    k3d::_ParticlePointEmitter point2;
    roundTrip(point, point2);
    EXPECT_EQ(point2.vPos, point.vPos);
    EXPECT_EQ(point2.vSpeedAcc, point.vSpeedAcc);
    EXPECT_EQ(point2.vWorldSpeedAccAdd, point.vSpeedAccAdd); // world fields as with the identity
    k3d::_ParticleBoxEmitter box2;
    roundTrip(box, box2);
    EXPECT_EQ(box2.vPosAdd, box.vPosAdd);
    EXPECT_EQ(box2.vWorldPosAdd, box.vPosAdd);
    EXPECT_EQ(box2.vSpeed, box.vSpeed);
    k3d::_ParticleSphereEmitter sphere2;
    roundTrip(sphere, sphere2);
    EXPECT_EQ(sphere2.vPos, sphere.vPos);
    EXPECT_EQ(sphere2.m_fRadius, 3);
    EXPECT_EQ(sphere2.m_fSpeedAccAdd, 0.5f);
    EXPECT_EQ(sphere2.m_vGravity, sphere.m_vGravity);
    EXPECT_EQ(sphere2.m_fGravityAdd, 0.25f);
    k3d::_ParticleRingEmitter ring2;
    roundTrip(ring, ring2);
    EXPECT_EQ(ring2.eUprightAxis, 1u);
    // The source ring only had eUprightAxis set, so a matching m_nAxis shows that Load brings the
    // working axis into line with the stored one.
    EXPECT_EQ(ring2.m_nAxis, 1u);
    EXPECT_EQ(ring2.m_fRadius, 4);
    EXPECT_EQ(ring2.m_bDisplaceAngle, 1);
    EXPECT_EQ(ring2.m_fStartAngle, 0.5f);
    EXPECT_EQ(ring2.m_fEndAngle, 1.5f);
    EXPECT_EQ(ring2.m_vGravity, ring.m_vGravity);

    // A null node is reported by a return of 0.
    EXPECT_EQ(point.Load(nullptr), 0);
    EXPECT_EQ(ring.Save(nullptr), 0);
}

TEST(ParticleEmitter, TheMatrixMovesThePointAndTurnsItsSpeeds)
{
    k3d::_ParticlePointEmitter point;
    point.vPos = {1, 0, 0};
    point.vSpeed = {1, 0, 0};
    K3Matrix4 m;
    D3DXMatrixRotationZ(&m, kPi / 2);
    // Set after the rotation call, which writes all sixteen elements.
    m._41 = 5;
    point.SetMatrix(m);
    // The quarter turn takes (1, 0, 0) to (0, 1, 0), and the translation then gives (5, 1, 0). The
    // speed is only turned, since adding the translation would give it an x of 5.
    EXPECT_NEAR(point.vWorldPos.x, 5, 1e-5f);
    EXPECT_NEAR(point.vWorldPos.y, 1, 1e-5f);
    EXPECT_NEAR(point.vWorldSpeed.x, 0, 1e-5f);
    EXPECT_NEAR(point.vWorldSpeed.y, 1, 1e-5f);
    EXPECT_EQ(point.vPos, K3Vector3(1, 0, 0)); // stored values stay
}

// The draws of one particle in the documented order, from a copy of the
// generator: animation row (C library), life, rotation, angular speed,
// angular acceleration, start scale, x, y, end scale, x, y, then the point
// emitter's position x, y, z, velocity x, y, z, acceleration x, y, z.
TEST(ParticleEmitter, AFixedEmissionOrderGivesTheGrainsOfTheTable)
{
    particletest::ParticleDevice d;
    auto configure = [](k3d::_Particle& p)
    {
        k3d::_ParticleEmitInfo& ei = p.m_EmitInfo;
        ei.fAngle = 0.1f;
        ei.fAngleAdd = 0.2f;
        ei.fAngleSpeedAdd = 0.3f;
        ei.fAngleAccAdd = 0.4f;
        ei.fSizeScale = 0.5f;
        ei.vSizeAdd = {0.1f, 0.2f};
        ei.fSizeEndScale = 0.25f;
        ei.vSizeEndAdd = {0.3f, 0.4f};
        ei.fLifeAdd = 1.0f;
        // With four rows the row value is one of 0, 0.25, 0.5 and 0.75.
        p.m_dwAniYCount = 4;
        p.m_vMaxCount = {3, 0, 0};
        auto e = k3d::_ParticleEmitter::CreateEmitter(k3d::kEmitIdPoint);
        auto* point = static_cast<k3d::_ParticlePointEmitter*>(e.get());
        point->vPosAdd = {1, 2, 3};
        point->vSpeedAdd = {4, 5, 6};
        point->vSpeedAccAdd = {7, 8, 9};
        point->vSpeed = {0, 1, 0};
        // Called once all the fields are set; the identity makes the world values equal to the
        // stored ones.
        point->SetMatrix(K3Matrix4::IDENTITY);
        p.m_pEmitter = e;
    };
    // Builds a new system and reseeds both generators each time, so two runs can differ only
    // through state that leaks between them.
    auto run = [&]
    {
        d.At(50);
        REF<k3d::_Particle> p = d.System();
        configure(*p);
        __srand(4321);
        std::srand(7);
        p->InitObjects(); // the first batch: three particles at 49.9
        return particletest::Live(*p);
    };
    const std::vector<_ParticleGrain> first = run();
    const std::vector<_ParticleGrain> second = run();
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(std::memcmp(first.data(), second.data(), 3 * sizeof(_ParticleGrain)), 0);

    uint32_t seed = 4321;
    // Steps a private copy of the generator, with unsigned wrap-around, and keeps 15 bits. From
    // 4321 the state becomes 927281184, so the first value is 14149.
    auto raw = [&]
    {
        seed = seed * 214013u + 2531011u;
        return float((seed >> 16) & 0x7FFF);
    };
    auto r = [&] { return raw() * k3d::kRandUnit; };
    auto s = [&] { return raw() * k3d::kRandSigned - 1.0f; };
    // Restarts the C library sequence, which the two runs above have already advanced.
    std::srand(7);
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        // Each particle takes one value from the C library and 19 from the copied generator. One
        // draw added, dropped or moved shifts everything after it, including the following
        // particles.
        _ParticleGrain want{};
        want.fAniRow = float(std::rand() % 4) / 4.0f;
        want.fLife = 1.0f * r() + 2.0f;
        // Keeps the subtraction in float instead of writing 49.9, because the comparison at the
        // end is bit for bit.
        want.fBirth = float(50.0 * 1.0) - 0.1f;
        want.fAngle = 0.2f * r() + 0.1f;
        want.fAngleSpeed = 0.3f * r() + 3.1415927f;
        want.fAngleAcc = 0.4f * r() + 0.0f;
        // One scale draw serves both x and y, and each then adds a draw of its own. The change is
        // stored as end minus start: with every draw at zero the size is 0.5, the end 0.1 and the
        // change -0.4.
        const float sc = 0.5f * r() + 1.0f;
        const float sx = 0.1f * r() + 0.5f * sc;
        const float sy = 0.2f * r() + 0.5f * sc;
        const float ec = 0.25f * r() + 1.0f;
        const float ex = 0.3f * r() + 0.1f * ec;
        const float ey = 0.4f * r() + 0.1f * ec;
        want.vSize = {sx, sy};
        want.vSizeChange = {ex - sx, ey - sy};
        want.dwColor = 0xFFFFFFFF;
        // Position draws are signed and spread to both sides, while velocity and acceleration
        // draws only add upwards from their base. Separate declarators fix the order of the calls,
        // which operands of one expression would not.
        const float px = 1 * s(), py = 2 * s(), pz = 3 * s();
        want.vPosition = {px, py, pz};
        const float vx = 4 * r(), vy = 5 * r() + 1, vz = 6 * r();
        want.vSpeed = {vx, vy, vz};
        const float ax = 7 * r(), ay = 8 * r(), az = 9 * r();
        want.vAcc = {ax, ay, az};
        // Compares all bytes of the grain, so a field this table leaves at zero must be zero in
        // the system as well.
        EXPECT_EQ(std::memcmp(&want, &first[i], sizeof(want)), 0)
            << "life " << first[i].fLife << " vs " << want.fLife << ", x " << first[i].vPosition.x << " vs "
            << want.vPosition.x;
    }
}
