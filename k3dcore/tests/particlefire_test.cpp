// The particle fire and its model on the null device with the device clock
// set by the test: the particle count and its limits, rebirth by emitter
// with the draws it takes from both generators, the fixed step and its
// catch-up, the fire node with and without saved particles, the two
// drawing paths with their buffers, and the editor properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "file_2_memory.h"
#include "k3dparticlefire.h"
#include "k3dresmgr.h"
#include "k3dtexturemgr.h"
#include "k3measure.h"
#include "model/meshfixture.h"
#include "model/modelfixture.h"
#include "particlefixture.h"
#include "texfixture.h"

using particletest::ParticleDevice;
using Fire = k3d::_ParticleFire;
using Particle = k3d::_ParticleFire::VertexInfo;

namespace
{
// Looks only under the empty-named category of the set, where this test expects the model's
// entries. An unknown id records a failure here and yields null, so callers have to check the
// pointer.
PropertyDescribe* Find(IPropertyExtraction* set, const std::string& id)
{
    IPropertyExtraction::PropertySet* all = set->GetPropertySet();
    auto at = all->find("");
    if (at != all->end())
        for (PropertyDescribe* p : at->second)
            if (static_cast<PropertyExtractionBase::VariableBase*>(p)->GetId() == id)
                return p;
    ADD_FAILURE() << "no entry " << id;
    return nullptr;
}

// Hands back SetValue's own result. An unknown id gives 0, so a check against 1 at the call fails
// as well as the lookup.
int Put(IPropertyExtraction* set, const std::string& id, const char* text)
{
    PropertyDescribe* p = Find(set, id);
    return p ? p->SetValue(text) : 0;
}

std::string Get(IPropertyExtraction* set, const std::string& id)
{
    PropertyDescribe* p = Find(set, id);
    qfx_singlebyte::XString v;
    if (p)
        p->GetValue(v);
    return std::string(static_cast<const char*>(v));
}

// Keeps the log's order, so a test can index the calls as the sequence in which the device got
// them. The log grows until ClearLog, so tests that count calls clear it just before the draw.
std::vector<D3D9NullCall> Calls(k3dtest::BuiltDevice& d, D3D9_NULL_CALL kind)
{
    std::vector<D3D9NullCall> out;
    for (const D3D9NullCall& c : d.logCopy())
        if (c.kind == kind)
            out.push_back(c);
    return out;
}

// Compares bytes, not values: the spare floats count too, and one bit of rounding difference makes
// two particles unequal. That is what lets the tests demand an exact replay or an exact copy.
bool Same(const Particle& a, const Particle& b)
{
    return std::memcmp(&a, &b, sizeof(Particle)) == 0;
}

// The fire node as Save writes it.
REF<XbcFile> Saved(const Fire& fire, int saveVertex)
{
    XbcFileWrite w;
    EXPECT_EQ(fire.Save(&w, saveVertex), 1);
    return modeltest::ReadBack(w);
}

// The next values of both generators after a run from the seeds.
struct Draws
{
    int geometry;
    int c;
};
Draws Next()
{
    // Takes one value from each generator, so it has to come after everything that is being
    // measured. Two runs from the same seeds that used the same number of draws get the same pair
    // here; one draw more or less shifts it.
    return {__rand(), std::rand()};
}
} // namespace

TEST(ParticleFire, TheDefaultsGive128ParticlesAndTheCountStaysInsideTheLimit)
{
    ParticleDevice d;
    // The clock is set before the model is built because construction already fills the fire and
    // runs it up to the present.
    d.At(100.0);
    REF<k3d::_PFireModel> model(new k3d::_PFireModel(&d.device()));
    Fire& fire = model->m_Fire;
    EXPECT_EQ(fire.m_Particles.size(), 128u);
    EXPECT_EQ(fire.Count(), 128u);
    EXPECT_EQ(fire.m_dwLevel, 5u);
    EXPECT_EQ(fire.m_fInterval, 0.02f);
    // The ranges follow from how a rebirth draws them: b0 is 128 plus a remainder of 128, so 128
    // to 255, b2 is a remainder of 2, and the life is 1 plus up to 0.5 seconds.
    for (const Particle& p : fire.m_Particles)
    {
        EXPECT_GE(p.b0, 128);
        EXPECT_EQ(p.b1, 0);
        EXPECT_LE(p.b2, 1);
        EXPECT_EQ(p.b3, 0); // one animation row
        EXPECT_GE(p.lifeFraction, 0.0f);
        EXPECT_LE(p.lifeFraction, 1.0f);
        EXPECT_GE(p.life, 1.0f);
        EXPECT_LE(p.life, 1.5f);
        EXPECT_EQ(p.spare[0], 0.0f);
        EXPECT_EQ(p.spare[1], 0.0f);
        // Every particle is alive at the present.
        EXPECT_GE(p.death, 100.0f - 0.02f);
        EXPECT_GE(p.position.x, fire.m_BoundBox.min.x);
        EXPECT_LE(p.position.y, fire.m_BoundBox.max.y);
    }
    // The box is the particles' and its centre and radius follow it.
    const K3RadiusBox3& box = fire.m_BoundBox;
    EXPECT_LT(box.min.y, box.max.y);
    EXPECT_FLOAT_EQ(box.center.y, (box.min.y + box.max.y) * 0.5f);
    // The radius is the distance from the centre to a corner, half the box's diagonal, so the
    // sphere encloses the whole box.
    EXPECT_NEAR(box.radius,
                std::sqrt(std::pow(box.min.x - box.center.x, 2.0f) +
                          std::pow(box.min.y - box.center.y, 2.0f) +
                          std::pow(box.min.z - box.center.z, 2.0f)),
                1e-5f);
    // The pre-run ends with the last step at or before the present and
    // the next one after it.
    EXPECT_LE(fire.m_fLastTime, 100.0f);
    EXPECT_GT(fire.m_fSimTime, 100.0f);

    struct Case
    {
        uint32_t level;
        float x, y, z;
        uint32_t count;
    };
    // The count is x + y·level + z·level², cut to a whole number and held between 0 and 65,536.
    // Level 2 with (1.5, 1, 1) gives 1.5 + 2 + 4 = 7.5, so 7; level 4 with (10, 2, 0.5) gives 10 +
    // 8 + 8 = 26. A negative sum or NAN gives 0, and the huge sums stop at the limit.
    const Case cases[] = {
        {5, 128, 0, 0, 128},     {2, 1.5f, 1, 1, 7}, {5, -100, 0, 0, 0},      {9, 1e9f, 0, 0, 65536},
        {9, 0, 0, 1e30f, 65536}, {3, NAN, 0, 0, 0},  {0, 65536, 9, 9, 65536}, {4, 10, 2, 0.5f, 26},
    };
    // Without a pre-run, InitObjects need not simulate up to 65,536 particles over many steps for
    // each case.
    fire.m_fInitTime = 0.0f;
    for (const Case& c : cases)
    {
        fire.m_dwLevel = c.level;
        fire.m_vCount = K3Vector3(c.x, c.y, c.z);
        EXPECT_EQ(fire.Count(), c.count) << c.level << " " << c.x;
        fire.InitObjects();
        EXPECT_EQ(fire.m_Particles.size(), size_t(c.count));
    }

    void* out = nullptr;
    EXPECT_EQ(model->QueryInterface(k3d::IID_PFireModel, &out), 1);
    EXPECT_EQ(out, model.get());
    // QueryInterface adds a reference for the pointer it hands out, and this gives it back; the
    // REF above still holds the model.
    model->Release();
    // The fire is a member of the model, so the address that comes back must be that member and
    // not a separate object.
    EXPECT_EQ(fire.QueryInterface(k3d::IID_ParticleFire, &out), 1);
    EXPECT_EQ(out, &fire);
    fire.Release();
    EXPECT_EQ(model->get_PartCount(), 1u);
    EXPECT_EQ(model->get_Mesh(0), nullptr);
    EXPECT_EQ(model->get_MtlCount(0), 0u);
    EXPECT_EQ(model->get_Mtl(0, 0), nullptr);
    EXPECT_EQ(&model->get_BoundBox(), &fire.m_BoundBox);
}

// Each emitter places the particle from its own draws, then the speed, the
// direction and the life follow; the C library gives the three bytes.
TEST(ParticleFire, EachEmitterTakesItsDrawsInOrder)
{
    ParticleDevice d;
    Fire fire(&d.device());
    fire.m_fOffset = 2.0f;
    fire.m_fMinSpeed = 0.5f;
    fire.m_fAddSpeed = 1.0f;
    fire.m_dwYCount = 4;
    // Both constants scale a draw whose top value is 32767: the first maps it to 0..1, the second
    // to an angle, as 32767 × 0.00019175345 is about 6.2832, one full turn.
    const float kRnd = 1.0f / 32767.0f, kAngle = 0.00019175345f;
    struct Case
    {
        int emitter;
        int threeD;
        int positionDraws;
    };
    // The third number is how many geometry draws the position takes: one for the line, two for
    // the ring, three for the sphere. Making the fire 3D leaves that number alone and changes only
    // the draws for the direction.
    const Case cases[] = {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {0, 1, 1}, {2, 1, 3}};
    for (const Case& c : cases)
    {
        fire.m_nEmitter = c.emitter;
        fire.m_b3DFire = c.threeD;
        // The draws a rebirth should take, read from the same seeds.
        __srand(77);
        std::srand(5);
        const int velocityDraws = c.threeD ? 3 : 1;
        std::vector<int> g(size_t(c.positionDraws + 1 + velocityDraws + 1));
        for (int& v : g)
            v = __rand();
        // The order matters: b0, b2 and b3 each take one C library draw in this sequence, and b1
        // takes none.
        const int b0 = std::rand(), b2 = std::rand(), b3 = std::rand();
        const Draws after = Next();

        __srand(77);
        std::srand(5);
        Particle p{};
        fire.RandomFire(p, 10.0f);
        const Draws next = Next();
        // Equal next values show that the rebirth used exactly the expected number of draws.
        // Without this check an extra draw at the end would go unnoticed, though it would shift
        // every later particle.
        EXPECT_EQ(next.geometry, after.geometry) << "emitter " << c.emitter;
        EXPECT_EQ(next.c, after.c) << "emitter " << c.emitter;

        size_t i = 0;
        K3Vector3 at(0, 0, 0);
        // The line is centred on the origin along x and is as long as the offset: with 2 the draw
        // 0 lands at -1 and 32767 at +1.
        if (c.emitter == 0)
            at = K3Vector3(2.0f * float(g[i++]) * kRnd - 1.0f, 0, 0);
        else if (c.emitter == 1)
        {
            // The square root is taken before half the offset is subtracted, so the radius runs
            // from -1 to 1. A draw at a quarter of the range gives 2 × 0.5 - 1 = 0, the centre.
            const float r = 2.0f * std::sqrt(float(g[i]) * kRnd) - 1.0f;
            const float a = float(g[i + 1]) * kAngle;
            at = K3Vector3(std::cos(a) * r, 0, std::sin(a) * r);
            i += 2;
        }
        else
        {
            // The first draw is skipped; the offset is the radius.
            const float a = float(g[i + 1]) * kAngle, b = float(g[i + 2]) * kAngle;
            at = K3Vector3(std::cos(a) * std::cos(b) * 2.0f, std::sin(a) * 2.0f,
                           std::cos(a) * std::sin(b) * 2.0f);
            i += 3;
            // The two angles only choose a direction, since cos²a(cos²b + sin²b) + sin²a is 1. The
            // particle therefore lies on the sphere's surface at the full offset, not inside it.
            EXPECT_NEAR(std::sqrt(p.position.x * p.position.x + p.position.y * p.position.y +
                                  p.position.z * p.position.z),
                        2.0f, 1e-5f);
        }
        EXPECT_NEAR(p.position.x, at.x, 1e-5f) << "emitter " << c.emitter;
        EXPECT_NEAR(p.position.y, at.y, 1e-5f) << "emitter " << c.emitter;
        EXPECT_NEAR(p.position.z, at.z, 1e-5f) << "emitter " << c.emitter;
        // The minimum speed is 0.5 and the added part at most 1, so speeds lie between 0.5 and
        // 1.5. The direction has unit length, which is why the velocity's length must equal this
        // value.
        const float speed = 1.0f * float(g[i++]) * kRnd + 0.5f;
        const float length = std::sqrt(p.velocity.x * p.velocity.x + p.velocity.y * p.velocity.y +
                                       p.velocity.z * p.velocity.z);
        EXPECT_NEAR(length, speed, 1e-5f);
        if (c.threeD)
        {
            // The direction is the normalised triple of draws.
            const float x = float(g[i]) * kRnd, y = float(g[i + 1]) * kRnd, z = float(g[i + 2]) * kRnd;
            const float n = std::sqrt(x * x + y * y + z * z);
            EXPECT_NEAR(p.velocity.x, x / n * speed, 1e-5f);
            EXPECT_NEAR(p.velocity.z, z / n * speed, 1e-5f);
            i += 3;
        }
        else
        {
            // The flat fire needs a single angle in the xy plane for its direction, so z gets no
            // speed at all.
            const float a = float(g[i++]) * kAngle;
            EXPECT_NEAR(p.velocity.x, std::cos(a) * speed, 1e-5f);
            EXPECT_NEAR(p.velocity.y, std::sin(a) * speed, 1e-5f);
            EXPECT_EQ(p.velocity.z, 0.0f);
        }
        // The life is the last geometry draw. With the default settings it is 1 second plus up to
        // half a second, and the death is that much after the time passed in, here 10.
        const float life = 0.5f * float(g[i]) * kRnd + 1.0f;
        EXPECT_FLOAT_EQ(p.life, life);
        EXPECT_FLOAT_EQ(p.death, 10.0f + life);
        EXPECT_EQ(p.lifeFraction, 1.0f);
        EXPECT_EQ(p.b0, 128 + b0 % 128);
        EXPECT_EQ(p.b1, 0);
        EXPECT_EQ(p.b2, b2 % 2);
        // The remainder by the row count picks the particle's animation row, so four rows give 0
        // to 3.
        EXPECT_EQ(p.b3, b3 % 4);
    }
}

// With an offset of 1 the ring's radius is √rnd - 0.5, which is negative while rnd is below 0.25.
// The angle is not changed for that, so rnd = 0.04 gives 0.2 - 0.5 = -0.3 and puts the particle
// 0.3 away on the opposite side.
TEST(ParticleFire, TheRingsNegativeRadiusPutsTheParticleAcrossTheRing)
{
    ParticleDevice d;
    Fire fire(&d.device());
    fire.m_nEmitter = Fire::EMITTER_RING;
    fire.m_fOffset = 1.0f;
    int across = 0, near = 0;
    for (uint32_t i = 1; i < 400; ++i)
    {
        // Seeds spread over the whole range: small ones all start low.
        const uint32_t seed = i * 2654435761u;
        __srand(seed);
        const float rnd = float(__rand()) / 32767.0f;
        const float a = float(__rand()) * 0.00019175345f;
        // Seeding again makes RandomFire take the same two draws that were just read, so rnd and a
        // are its own radius and angle.
        __srand(seed);
        Particle p{};
        fire.RandomFire(p, 0.0f);
        // The side of the ring the angle points to.
        const float along = p.position.x * std::cos(a) + p.position.z * std::sin(a);
        if (rnd < 0.25f)
        {
            // The small tolerance covers a radius close to 0, where rounding can tip the
            // projection to the other sign.
            EXPECT_LT(along, 1e-6f) << seed;
            ++across;
        }
        else
        {
            EXPECT_GE(along, -1e-6f) << seed;
            ++near;
        }
        EXPECT_NEAR(std::fabs(along), std::fabs(std::sqrt(rnd) - 0.5f), 1e-5f);
        EXPECT_EQ(p.position.y, 0.0f);
    }
    // About a quarter of the 399 seeds should fall across, near 100, and the others near 300. The
    // bounds are loose because the test is about both cases turning up, not about the
    // distribution.
    EXPECT_GT(across, 50);
    EXPECT_GT(near, 200);
}

// Sets up one living and one dead particle by hand and runs a single step of 0.25 seconds, from
// 9.75 to 10, so that each result can be worked out on paper.
TEST(ParticleFire, AStepMovesLiftsAndPullsAndRebirthsTheDead)
{
    ParticleDevice d;
    Fire fire(&d.device());
    fire.m_fCentripetal = 0.5f;
    fire.m_fUpForce = 0.25f;
    fire.m_fBaseUpForce = 0.125f;
    Particle p{};
    p.position = K3Vector3(1.0f, 2.0f, 3.0f);
    p.velocity = K3Vector3(2.0f, 1.0f, 4.0f);
    p.life = 2.0f;
    p.death = 11.0f;
    p.lifeFraction = 1.0f;
    Particle dead = p;
    // A death at 9 lies before the step's time of 10, while the other particle's 11 lies after it.
    dead.death = 9.0f;
    fire.m_Particles.assign({p, dead});
    fire.m_fLastTime = 9.75f;
    fire.m_fSimTime = 10.0f;

    struct Case
    {
        int threeD;
    };
    for (const Case c : {Case{0}, Case{1}})
    {
        // The step changes both the particles and the last time, so each case puts them back. The
        // simulation time needs no reset: LoopFire reads it and leaves moving it to its caller.
        fire.m_Particles.assign({p, dead});
        fire.m_fLastTime = 9.75f;
        fire.m_b3DFire = c.threeD;
        fire.LoopFire();
        EXPECT_EQ(fire.m_fLastTime, 10.0f);
        const Particle& q = fire.m_Particles[0];
        // x and y move by a quarter second; the new x pulls and lifts.
        EXPECT_FLOAT_EQ(q.position.x, 1.5f);
        EXPECT_FLOAT_EQ(q.position.y, 2.25f);
        // The pull uses the position after the move: 2 - 1.5 × 0.5 = 1.25. With the old x of 1 it
        // would be 1.5.
        EXPECT_FLOAT_EQ(q.velocity.x, 2.0f - 1.5f * 0.5f);
        // The lift weakens away from the axis, being divided by 1 plus the new x: 1 + 0.25 / 2.5 +
        // 0.125 = 1.225. In the 3D case the expected value is the same, so z has no part in it.
        EXPECT_FLOAT_EQ(q.velocity.y, 1.0f + 0.25f / 2.5f + 0.125f);
        if (c.threeD)
        {
            EXPECT_FLOAT_EQ(q.position.z, 4.0f);
            EXPECT_FLOAT_EQ(q.velocity.z, 4.0f - 4.0f * 0.5f);
        }
        else
        {
            // A flat fire neither moves nor pulls along z, even when the particle has a speed
            // there.
            EXPECT_EQ(q.position.z, 3.0f);
            EXPECT_EQ(q.velocity.z, 4.0f);
        }
        // One second is left of a life of two, (11 - 10) / 2, so the fraction falls from 1 at
        // birth towards 0 at death.
        EXPECT_FLOAT_EQ(q.lifeFraction, 0.5f);
        // The dead one is born again at the simulation time.
        const Particle& r = fire.m_Particles[1];
        // The rebirth draws from generators that were not seeded here, so only what does not
        // depend on the draws can be checked: the full fraction and a death counted from the
        // step's time.
        EXPECT_EQ(r.lifeFraction, 1.0f);
        EXPECT_FLOAT_EQ(r.death, 10.0f + r.life);
    }
}

// A pause of up to ten steps is run step by step, exactly as LoopFire run
// by hand; a longer one moves the clocks and the deaths and runs one step.
TEST(ParticleFire, APauseUpToTenStepsIsSimulatedALongerOneSkipped)
{
    ParticleDevice d;
    d.At(64.0);
    REF<k3d::_PFireModel> model(new k3d::_PFireModel(&d.device()));
    Fire& fire = model->m_Fire;
    fire.m_fInterval = 0.25f; // exact in binary: the clocks add up exactly
    fire.InitObjects();
    ASSERT_EQ(fire.m_fLastTime, 64.0f);
    // After a start the simulation time is the time of the next step, one interval after the last
    // one. Render and the comparison by hand both rely on this pair.
    ASSERT_EQ(fire.m_fSimTime, 64.25f);

    struct Case
    {
        double pause;   // seconds after the last step
        uint32_t steps; // run by Render
        bool skipped;
    };
    // A step is due as soon as its time is reached, so a pause of exactly 0.25 runs one. 2.5
    // seconds are ten steps and still run in full; 2.75 would be eleven and are skipped.
    const Case cases[] = {{0.1, 0, false},  {0.25, 1, false}, {1.0, 4, false},
                          {2.5, 10, false}, {2.75, 1, true},  {600.0, 1, true}};
    for (const Case& c : cases)
    {
        // The cases run on from each other: each pause is counted from the last step of the case
        // before, not from 64.
        const float last = fire.m_fLastTime;
        // The copy has to be taken before Render, as it is the starting state for the run by hand.
        Fire byHand(fire);
        d.At(double(last) + c.pause);
        __srand(9);
        std::srand(9);
        ASSERT_EQ(fire.Render(K3Vector3(0, 0, 0)), 1) << c.pause;

        // Rebirths during the steps draw from both generators. The same seeds before both runs
        // make these draws equal, without which no reborn particle would match.
        __srand(9);
        std::srand(9);
        const float now = float(double(last) + c.pause);
        if (c.skipped)
        {
            // The shift leaves exactly one interval to simulate. For a pause of 2.75 it is 2.5, so
            // the single step ends at the present. Moving the deaths by the same amount keeps each
            // particle's remaining life, otherwise most of the fire would die at once after a long
            // pause.
            const float shift = (now - last) - 0.25f;
            byHand.m_fLastTime += shift;
            byHand.m_fSimTime += shift;
            for (Particle& p : byHand.m_Particles)
                p.death += shift;
        }
        for (uint32_t s = 0; s < c.steps; ++s)
        {
            byHand.LoopFire();
            // The step runs at the simulation time first and the clock moves on afterwards. In the
            // other order each step would cover two intervals to begin with.
            byHand.m_fSimTime += 0.25f;
        }
        EXPECT_EQ(fire.m_fLastTime, byHand.m_fLastTime) << c.pause;
        EXPECT_EQ(fire.m_fSimTime, byHand.m_fSimTime) << c.pause;
        ASSERT_EQ(fire.m_Particles.size(), byHand.m_Particles.size());
        // Counting the equal particles gives one message per case instead of one for each particle
        // that differs.
        size_t same = 0;
        for (size_t i = 0; i < fire.m_Particles.size(); ++i)
            same += Same(fire.m_Particles[i], byHand.m_Particles[i]);
        EXPECT_EQ(same, fire.m_Particles.size()) << c.pause;
        // When Render returns, the present lies between the two clocks: the last step is not after
        // it and the next one is.
        EXPECT_GT(fire.m_fSimTime, now);
        EXPECT_LE(fire.m_fLastTime, now);
    }
}

// An interval too small, negative or undefined for the clocks to move
// still steps by the shortest interval, and a huge pre-run is bounded.
TEST(ParticleFire, BrokenIntervalsAndHugePreRunsEndInBoundedTime)
{
    ParticleDevice d;
    d.At(1000000.0); // far from zero a float cannot hold a millisecond
    Fire fire(&d.device());
    fire.m_vCount = K3Vector3(16, 0, 0);
    // At 1,000,000 neighbouring floats are 0.0625 apart, so adding even the ordinary 0.02 rounds
    // back to the same number. A loop that waited for the clock to pass the present would not end,
    // whichever of these intervals is set.
    for (float interval : {0.0f, -1.0f, NAN, 1e-9f, 0.02f})
    {
        fire.m_fInterval = interval;
        // At 0.02 seconds a step this pre-run would be about 50 billion steps, so the work has to
        // be limited by a number of steps.
        fire.m_fInitTime = 1e9f;
        EXPECT_EQ(fire.InitObjects(), 1);
        EXPECT_EQ(fire.m_Particles.size(), 16u);
        // Also catches NAN, because a comparison with NAN is false and the check would fail if the
        // undefined interval came through.
        EXPECT_GE(fire.StepInterval(), Fire::kMinInterval);
        d.At(1000000.0 + 3600.0);
        EXPECT_EQ(fire.Render(K3Vector3(0, 0, 0)), 1);
        // The clock goes back so that the next interval starts from the same present and not an
        // hour later.
        d.At(1000000.0);
    }
    // Undefined times from a file: the fire still runs, and a particle
    // that died at no definite time is born again.
    d.At(100.0);
    fire.m_fInterval = 0.02f;
    fire.m_fInitTime = NAN;
    ASSERT_EQ(fire.InitObjects(), 1);
    // Ordered comparisons with NAN are false, so asking whether the death lies before the present
    // would never find this particle dead. The finite death after Render shows that it was reborn
    // all the same.
    fire.m_Particles[0].death = NAN;
    d.At(100.5);
    ASSERT_EQ(fire.Render(K3Vector3(0, 0, 0)), 1);
    EXPECT_GT(fire.m_fLastTime, 100.0f);
    EXPECT_TRUE(std::isfinite(fire.m_Particles[0].death));
    EXPECT_TRUE(std::isfinite(fire.m_Particles[0].life));
    // Saved particles with an undefined last time keep their deaths.
    XbcFileWrite saved;
    ASSERT_EQ(fire.Save(&saved, 1), 1);
    saved.m_values.erase(qfx_singlebyte::XString("LastTime"));
    saved.SetValueF("LastTime", NAN);
    Fire back(&d.device());
    ASSERT_EQ(back.Load(modeltest::ReadBack(saved)), 1);
    ASSERT_EQ(back.m_Particles.size(), fire.m_Particles.size());
    // Subtracting an undefined last time from the present would give NAN, and adding that would
    // spoil the death of every particle. Load therefore leaves the deaths as they were saved.
    EXPECT_EQ(back.m_Particles[3].death, fire.m_Particles[3].death);

    // A pre-run of a million steps runs only the last of them.
    d.At(1000.0);
    fire.m_fInterval = 0.001f;
    fire.m_fInitTime = 1000.0f;
    ASSERT_EQ(fire.InitObjects(), 1);
    // Even with the early steps dropped, the clocks must end around the present as after a full
    // pre-run, or the first Render would have to catch up.
    EXPECT_LE(fire.m_fLastTime, 1000.0f);
    EXPECT_GT(fire.m_fSimTime, 1000.0f);
    for (const Particle& p : fire.m_Particles)
        EXPECT_GE(p.death, 1000.0f - 0.002f);
}

// Saves a fire at 50 seconds, loads it at 80 and expects the same particles with only their deaths
// moved, so that time spent in the file does not count as life.
TEST(ParticleFire, SavedParticlesResumeWithTheirDeathsMovedByThePause)
{
    ParticleDevice d;
    d.At(50.0);
    Fire fire(&d.device());
    fire.m_nEmitter = Fire::EMITTER_SPHERE;
    fire.m_b3DFire = 1;
    fire.m_fOffset = 0.75f;
    fire.m_dwXCount = 4;
    fire.m_dwYCount = 2;
    fire.m_vCount = K3Vector3(10, 2, 1);
    fire.m_dwLevel = 3;
    fire.InitObjects();
    // 10 + 2 × 3 + 1 × 3² = 25 particles, each saved as its 48 bytes, which makes 1200 bytes of
    // node data.
    ASSERT_EQ(fire.m_Particles.size(), 25u);
    REF<XbcFile> node = Saved(fire, 1);
    ASSERT_TRUE(node);
    int32_t saveVertex = 0;
    EXPECT_EQ(node->GetValueI("SaveVertex", saveVertex), 1);
    EXPECT_EQ(saveVertex, 1);
    EXPECT_EQ(node->m_data.Length(), 25u * 48u);
    qfx_singlebyte::XString texture;
    EXPECT_EQ(node->GetValueS("Texture", texture), 0); // no texture, no name

    d.At(80.0);
    Fire back(&d.device());
    ASSERT_EQ(back.Load(node), 1);
    EXPECT_EQ(back.m_nEmitter, Fire::EMITTER_SPHERE);
    EXPECT_EQ(back.m_b3DFire, 1);
    EXPECT_EQ(back.m_fOffset, 0.75f);
    EXPECT_EQ(back.m_dwXCount, 4u);
    EXPECT_EQ(back.m_dwYCount, 2u);
    EXPECT_EQ(back.m_vCount, fire.m_vCount);
    EXPECT_EQ(back.m_dwLevel, 3u);
    EXPECT_EQ(std::memcmp(&back.m_BoundBox, &fire.m_BoundBox, sizeof(K3RadiusBox3)), 0);
    EXPECT_EQ(back.m_fSimTime, 80.0f);
    // The last step is set one interval before the present and the next one to the present itself,
    // so the first Render after loading steps at once, by a normal interval.
    EXPECT_EQ(back.m_fLastTime, 80.0f - 0.02f);
    ASSERT_EQ(back.m_Particles.size(), 25u);
    // The pause is measured from the last step before saving, not from the moment of saving,
    // because the deaths are meant relative to the simulation's clock.
    const float away = 80.0f - fire.m_fLastTime;
    for (size_t i = 0; i < 25; ++i)
    {
        Particle moved = fire.m_Particles[i];
        moved.death += away;
        EXPECT_TRUE(Same(back.m_Particles[i], moved)) << i;
    }
    // Loading makes no device buffers; they come with the first draw.
    EXPECT_FALSE(back.HasBuffers());

    // Saved again without particles: the settings alone, the same values.
    XbcFileWrite first, second;
    ASSERT_EQ(fire.Save(&first, 0), 1);
    EXPECT_EQ(first.DataLength(), 0u);
    REF<XbcFile> settings = modeltest::ReadBack(first);
    // A fire saved without particles does not write the key at all, so reading it answers 0
    // instead of finding a stored zero.
    EXPECT_EQ(settings->GetValueI("SaveVertex", saveVertex), 0);
    Fire third(&d.device());
    ASSERT_EQ(third.Load(settings), 1);
    // A fire loaded from settings alone starts anew, so its box and last time are its own. Both
    // are written to the node, and copying them over leaves the settings as the only thing that
    // could make the bytes differ.
    third.m_BoundBox = fire.m_BoundBox;
    third.m_fLastTime = fire.m_fLastTime;
    ASSERT_EQ(third.Save(&second, 0), 1);
    modeltest::Bytes a, b;
    ASSERT_TRUE(modeltest::SaveBytes(first, a));
    ASSERT_TRUE(modeltest::SaveBytes(second, b));
    EXPECT_EQ(a, b);
}

// The folder is dropped on saving: a texture set as fx/flame.tga is written as flame.tga and is
// asked for by that name when loading. That is why the factory holds the image under both names.
TEST(ParticleFire, TheTextureIsSavedByItsFileNameAndLoadedByIt)
{
    ParticleDevice d;
    d.At(5.0);
    auto* files = new k3dtest::MemoryFactory();
    files->Add("fx/flame.tga", k3dtest::SolidTga(4, 4, 0xFFFF8000u));
    files->Add("flame.tga", k3dtest::SolidTga(4, 4, 0xFFFF8000u));
    d.device().GetMgrTexture()->set_ResFactory(files);
    Fire fire(&d.device());
    fire.set_TextureFile(qfx_singlebyte::XString("fx/flame.tga"));
    ASSERT_TRUE(fire.m_pTexture);
    REF<XbcFile> node = Saved(fire, 0);
    ASSERT_TRUE(node);
    qfx_singlebyte::XString name;
    EXPECT_EQ(node->GetValueS("Texture", name), 1);
    EXPECT_STREQ(name, "flame.tga");

    // Forgets the request made by set_TextureFile, so a name found below can only come from Load.
    files->ClearAsked();
    Fire back(&d.device());
    ASSERT_EQ(back.Load(node), 1);
    EXPECT_TRUE(back.m_pTexture);
    EXPECT_STREQ(back.get_TextureFile(), "flame.tga");
    const std::vector<std::string> asked = files->Asked();
    EXPECT_NE(std::find(asked.begin(), asked.end(), "flame.tga"), asked.end());
    // The manager lets go of the factory first, then the test gives up the reference it got from
    // new.
    d.device().GetMgrTexture()->set_ResFactory(nullptr);
    files->Release();
}

TEST(ParticleFire, RefusedAndShortNodesLeaveTheFireOrStartItAnew)
{
    ParticleDevice d;
    d.At(20.0);
    Fire fire(&d.device());
    fire.InitObjects();
    const auto before = fire.m_Particles;
    // Builds a node that asks for 8 particles at level 0, last stepped at 5 seconds. The callback
    // runs last, so it can add keys or replace the ones set here.
    const auto node = [](int64_t magic, const std::function<void(XbcNodeWriter&)>& more)
    {
        return meshtest::Node(
            [&](XbcNodeWriter& w)
            {
                w.SetMagic(magic);
                w.SetValueF("MinLife", 1.0f);
                w.SetValueF("Interval", 0.02f);
                w.SetValueDW("Level", 0);
                w.SetValueData("Count", K3Vector3(8, 0, 0));
                w.SetValueDW("YCount", 1);
                w.SetValueF("LastTime", 5.0f);
                more(w);
            });
    };
    const auto unchanged = [&]
    {
        ASSERT_EQ(fire.m_Particles.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_TRUE(Same(fire.m_Particles[i], before[i]));
        EXPECT_EQ(fire.m_fMinLife, 1.0f);
        // The nodes ask for a count of 8, so 128 shows that none of their settings was taken over.
        EXPECT_EQ(fire.m_vCount.x, 128.0f);
    };

    // Another magic: refused, nothing changed.
    EXPECT_EQ(fire.Load(nullptr), 0);
    EXPECT_EQ(fire.Load(node(modeltest::MagicOf("KMS BLAD"), [](XbcNodeWriter&) {})), 0);
    unchanged();

    // A value stored with another type throws before anything changed, and
    // the loader of files reports the node as not loaded.
    const auto badType =
        node(modeltest::MagicOf("KMS PFRE"), [](XbcNodeWriter& w) { w.SetValueI("Offset", 3); });
    // The offset is a float, and reading it from a stored integer throws. Load must therefore read
    // the values before it writes to the fire, or a failure halfway would leave a mixture of old
    // and new settings.
    EXPECT_THROW(fire.Load(badType), qfx_bad_cast);
    unchanged();
    // The helper turns both kinds of refusal, the exception and the wrong magic, into an empty
    // result, so its callers need not catch anything.
    EXPECT_FALSE(k3d::_HlpLoadPFireModel(&d.device(), badType));
    EXPECT_FALSE(
        k3d::_HlpLoadPFireModel(&d.device(), node(modeltest::MagicOf("KMS PART"), [](XbcNodeWriter&) {})));

    // Saved particles fewer than the count asks for: a new fire.
    const std::vector<uint8_t> seven(7 * 48 + 47, 0x41);
    d.At(30.0);
    // The data is 7 × 48 + 47 = 383 bytes, one less than eight particles need. A part of the saved
    // particles is not used: the whole fire starts again.
    ASSERT_EQ(fire.Load(node(modeltest::MagicOf("KMS PFRE"),
                             [&](XbcNodeWriter& w)
                             {
                                 w.SetValueI("SaveVertex", 1);
                                 meshtest::WriteData(&w, seven);
                             })),
              1);
    ASSERT_EQ(fire.m_Particles.size(), 8u);
    for (const Particle& p : fire.m_Particles)
    {
        // Every byte of the data is 0x41, while a particle that was born has 0 in b1, so this
        // shows whether any saved bytes got in.
        EXPECT_NE(p.b1, 0x41);
        EXPECT_GE(p.death, 30.0f - 0.02f);
    }
    // The new fire takes its clocks from the present, 30, and not from the 5 stored in the node.
    EXPECT_LE(fire.m_fLastTime, 30.0f);
    EXPECT_GT(fire.m_fSimTime, 30.0f);

    // A count past the limit is clamped before the data is measured: 65,536
    // particles need 65,536 × 48 bytes, which eight do not give.
    const std::vector<uint8_t> eight(8 * 48, 0x00);
    ASSERT_EQ(fire.Load(node(modeltest::MagicOf("KMS PFRE"),
                             [&](XbcNodeWriter& w)
                             {
                                 w.m_values.erase(qfx_singlebyte::XString("Count"));
                                 w.SetValueData("Count", K3Vector3(1e12f, 0, 0));
                                 w.SetValueI("SaveVertex", 1);
                                 meshtest::WriteData(&w, eight);
                             })),
              1);
    EXPECT_EQ(fire.m_Particles.size(), size_t(Fire::kMaxParticles));
    // The supplied bytes are all zero, so a positive life in the last particle shows that the fire
    // was really filled to its end by rebirths.
    EXPECT_GT(fire.m_Particles.back().life, 0.0f);

    // Just enough data: the saved particles, deaths moved by 30 − 5.
    std::vector<uint8_t> exact(8 * 48, 0x00);
    for (size_t i = 0; i < 8; ++i)
    {
        Particle p{};
        p.death = float(i);
        p.life = 2.0f;
        std::memcpy(exact.data() + i * 48, &p, 48);
    }
    ASSERT_EQ(fire.Load(node(modeltest::MagicOf("KMS PFRE"),
                             [&](XbcNodeWriter& w)
                             {
                                 w.SetValueI("SaveVertex", 1);
                                 meshtest::WriteData(&w, exact);
                             })),
              1);
    ASSERT_EQ(fire.m_Particles.size(), 8u);
    // The first five deaths move to 25 through 29, before the present of 30, and are still kept.
    // Load only shifts them; the rebirth is left to the next step.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(fire.m_Particles[i].death, float(i) + 25.0f);

    // Missing keys read as zero: a fire of no particles, which draws
    // nothing and answers 0.
    ASSERT_EQ(fire.Load(meshtest::Node([](XbcNodeWriter& w) { w.SetMagic(modeltest::MagicOf("KMS PFRE")); })),
              1);
    EXPECT_EQ(fire.m_Particles.size(), 0u);
    EXPECT_EQ(fire.m_fMaxSize, 0.0f);
    EXPECT_EQ(fire.Render(K3Vector3(0, 0, 0)), 0);
}

// Particles and clocks belong to one fire, so two loads of the same file must not share a model,
// or drawing one would move the other.
TEST(ParticleFire, TheModelCacheMakesANewFireForEveryLoad)
{
    ParticleDevice d;
    d.At(10.0);
    // The process number in the name keeps test runs at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("k3dpfire_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto write = [&](const char* name, const std::function<void(XbcNodeWriter&)>& fill)
    {
        XbcFileWrite w;
        fill(w);
        modeltest::Bytes bytes;
        EXPECT_TRUE(modeltest::SaveBytes(w, bytes));
        const std::filesystem::path path = folder / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path.string();
    };
    Fire source(&d.device());
    source.m_vCount = K3Vector3(12, 0, 0);
    const std::string good = write("fire.kms", [&](XbcNodeWriter& w) { source.Save(&w, 0); });
    // Emitter is put in as text ahead of Save, and the load at the end is expected to fail on that
    // type.
    const std::string bad = write("bad.kms",
                                  [&](XbcNodeWriter& w)
                                  {
                                      w.SetValueS("Emitter", "ring");
                                      source.Save(&w, 0);
                                  });
    k3d::_MgrVMObj* vm = d.device().GetMgrVMObj();
    vm->set_ResFactory(REF<VFile2ResFactory>(new VFile2ResFactory()));
    REF<k3d::_RenderAble> a = vm->LoadModel(good.c_str(), 0);
    REF<k3d::_RenderAble> b = vm->LoadModel(good.c_str(), 0);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    void* out = nullptr;
    ASSERT_EQ(a->QueryInterface(k3d::IID_PFireModel, &out), 1);
    // The untyped pointer is read as _MyRenderAble first and only then cast down. A direct cast
    // from void* applies no base class offset and could give a wrong address.
    auto* model = static_cast<k3d::_PFireModel*>(static_cast<k3d::_MyRenderAble*>(out));
    EXPECT_EQ(model->m_Fire.m_Particles.size(), 12u);
    model->Release();
    // A value of another type: not loaded.
    EXPECT_FALSE(vm->LoadModel(bad.c_str(), 0));
    std::filesystem::remove_all(folder);
}

// ---- drawing ----

TEST(ParticleFire, TheInstancedPathDrawsOneQuadForEveryParticle)
{
    ParticleDevice d;
    d.At(10.0);
    REF<k3d::_PFireModel> model(new k3d::_PFireModel(&d.device()));
    Fire& fire = model->m_Fire;
    fire.m_dwXCount = 4;
    fire.m_dwYCount = 2;
    // The rows of the particles are drawn when they are born, so the fire starts again after the
    // row count has changed.
    fire.InitObjects();
    K3Matrix4 world = K3Matrix4::IDENTITY;
    world._41 = 3, world._42 = 4, world._43 = 5;
    k3d::_RenderArgument arg;
    // Drops the calls made while the model was built, so that the counts below belong to this one
    // draw.
    d.d.ClearLog();
    ASSERT_EQ(model->DrawSubset(&d.device(), world, arg), 1);
    ASSERT_EQ(fire.m_bInstancing, 1);

    D3DVERTEXBUFFER_DESC vb{};
    D3DINDEXBUFFER_DESC ib{};
    fire.m_pTemplateBuffer->GetDesc(&vb);
    // Four corners of 36 bytes each. The quad is stored once however many particles there are;
    // only the instance buffer grows with their number.
    EXPECT_EQ(vb.Size, 144u);
    fire.m_pInstanceBuffer->GetDesc(&vb);
    EXPECT_EQ(vb.Size, 128u * 20u);
    // The instance data is written anew as the particles move, which is what a dynamic, write-only
    // buffer is meant for.
    EXPECT_EQ(vb.Usage, DWORD(D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC));
    fire.m_pIndexBuffer->GetDesc(&ib);
    EXPECT_EQ(ib.Size, 12u);
    EXPECT_EQ(ib.Format, D3DFMT_INDEX16);

    // The template quad: half width 0.3, two widths high, one cell of four
    // by two.
    const modeltest::Bytes quad = meshtest::BufferBytes(fire.m_pTemplateBuffer.p);
    ASSERT_EQ(quad.size(), 144u);
    Fire::TemplateVertex v[4];
    std::memcpy(v, quad.data(), sizeof(v));
    // One cell is 1/4 wide and 1/2 high in the texture. Its v runs downwards, so the foot of the
    // quad has 0.5 and the top 0, and the origin lies in the middle of the foot.
    const float expected[4][4] = {
        {-0.3f, 0, 0, 0.5f}, {-0.3f, 0.6f, 0, 0}, {0.3f, 0, 0.25f, 0.5f}, {0.3f, 0.6f, 0.25f, 0}};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_FLOAT_EQ(v[k].x, expected[k][0]);
        EXPECT_FLOAT_EQ(v[k].y, expected[k][1]);
        EXPECT_EQ(v[k].nz, -1.0f);
        EXPECT_EQ(v[k].colour, 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(v[k].u, expected[k][2]);
        EXPECT_FLOAT_EQ(v[k].v, expected[k][3]);
    }
    const modeltest::Bytes six = meshtest::BufferBytes(fire.m_pIndexBuffer.p);
    // Two triangles that share the edge from corner 1 to corner 2.
    const uint16_t want[6] = {0, 1, 2, 2, 1, 3};
    ASSERT_EQ(six.size(), sizeof(want));
    EXPECT_EQ(std::memcmp(six.data(), want, sizeof(want)), 0);

    // Each particle's first 20 bytes, once.
    const modeltest::Bytes instances = meshtest::BufferBytes(fire.m_pInstanceBuffer.p);
    ASSERT_EQ(instances.size(), 128u * 20u);
    for (size_t i = 0; i < 128; ++i)
        EXPECT_EQ(std::memcmp(instances.data() + i * 20, &fire.m_Particles[i], 20), 0) << i;

    const auto draws = Calls(d.d, D3D9_CALL_DRAW_INDEXED);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitiveCount, 2u);
    EXPECT_EQ(draws[0].vertexCount, 4u);
    const auto freq = Calls(d.d, D3D9_CALL_SET_STREAMSOURCEFREQ);
    // Two calls before the draw repeat the quad 128 times and advance the instance stream once per
    // quad. The other two set both streams back to 1, since the setting stays on the device and
    // would affect the next ordinary draw.
    ASSERT_EQ(freq.size(), 4u);
    EXPECT_EQ(freq[0].value, DWORD(D3DSTREAMSOURCE_INDEXEDDATA | 128u));
    EXPECT_EQ(freq[1].value, DWORD(D3DSTREAMSOURCE_INSTANCEDATA | 1u));
    EXPECT_EQ(freq[2].value, 1u);
    EXPECT_EQ(freq[3].value, 1u);

    // The animation cells reach the effect; the world is a billboard at the
    // model's place.
    bool aniCount = false;
    // The flag is set again at each match, so the last value uploaded decides.
    for (const D3D9NullCall& c : Calls(d.d, D3D9_CALL_EFFECT_UNIFORM))
        if (c.name == "g_vAniCount" && c.data.size() >= 8)
        {
            float xy[2];
            std::memcpy(xy, c.data.data(), sizeof(xy));
            aniCount = xy[0] == 4.0f && xy[1] == 2.0f;
        }
    EXPECT_TRUE(aniCount);
    bool placed = false;
    for (const D3D9NullCall& c : Calls(d.d, D3D9_CALL_EFFECT_UNIFORM))
        if (c.name == "World" && c.data.size() >= 64)
        {
            float m[16];
            std::memcpy(m, c.data.data(), sizeof(m));
            // The translation is the fourth row of the matrix, elements 12 to 14 in memory, where
            // _41, _42 and _43 were set above.
            placed = m[12] == 3.0f && m[13] == 4.0f && m[14] == 5.0f;
        }
    EXPECT_TRUE(placed);

    // The 3D fire draws with its own variant.
    fire.m_b3DFire = 1;
    d.d.ClearLog();
    ASSERT_EQ(model->DrawSubset(&d.device(), world, arg), 1);
    bool tween = false;
    // The effect for the 3D fire is created on its first draw, so its macros appear in the log
    // that was cleared just before.
    for (const D3D9NullCall& c : Calls(d.d, D3D9_CALL_EFFECT_CREATE))
        for (const auto& [name, value] : c.macros)
            tween = tween || (name == "BOOL_TWEEN" && value == "true");
    EXPECT_TRUE(tween);
}

// With vertex shader 2.0 the device offers no hardware instancing, so the quad and the particle's
// data are written out for each particle and drawn as one plain indexed mesh.
TEST(ParticleFire, TheReplicatedPathUsesWideIndicesAbove16384)
{
    const D3D9AdapterDescription adapters = particletest::AdaptersWithVertexShader(0x0200);
    ParticleDevice d(&adapters);
    d.At(10.0);
    Fire fire(&d.device());
    struct Case
    {
        float count;
        D3DFORMAT format;
        UINT indexBytes;
    };
    // 16,384 quads have 65,536 corners, whose highest index 65,535 just fits in 16 bits. One quad
    // more reaches 65,539 and needs 32-bit indices.
    const Case cases[] = {{100, D3DFMT_INDEX16, 2}, {16384, D3DFMT_INDEX16, 2}, {16385, D3DFMT_INDEX32, 4}};
    for (const Case& c : cases)
    {
        fire.m_vCount = K3Vector3(c.count, 0, 0);
        fire.m_fInitTime = 0.0f;
        fire.InitObjects();
        const UINT n = UINT(c.count);
        d.d.ClearLog();
        ASSERT_EQ(fire.Render(K3Vector3(0, 0, 0)), 1) << n;
        EXPECT_EQ(fire.m_bInstancing, 0);
        D3DVERTEXBUFFER_DESC vb{};
        D3DINDEXBUFFER_DESC ib{};
        fire.m_pTemplateBuffer->GetDesc(&vb);
        EXPECT_EQ(vb.Size, n * 144u);
        fire.m_pInstanceBuffer->GetDesc(&vb);
        // Each of the four corners needs its own copy of the particle's 20 bytes, because the
        // stream advances with every vertex here.
        EXPECT_EQ(vb.Size, n * 80u);
        fire.m_pIndexBuffer->GetDesc(&ib);
        EXPECT_EQ(ib.Format, c.format);
        EXPECT_EQ(ib.Size, n * 6u * c.indexBytes);

        // The last quad's indices reach its own four corners.
        const modeltest::Bytes indices = meshtest::BufferBytes(fire.m_pIndexBuffer.p);
        ASSERT_EQ(indices.size(), size_t(n) * 6 * c.indexBytes);
        uint32_t last[6];
        for (int k = 0; k < 6; ++k)
        {
            const size_t at = (size_t(n - 1) * 6 + size_t(k)) * c.indexBytes;
            // Cleared first because a 16-bit index fills only two of the four bytes; on a
            // little-endian machine these are the low ones.
            last[k] = 0;
            std::memcpy(&last[k], indices.data() + at, c.indexBytes);
        }
        // For 16,385 particles this is 65,536, the first corner number that 16 bits would wrap to
        // 0.
        const uint32_t b = (n - 1) * 4;
        const uint32_t want[6] = {b, b + 1, b + 2, b + 2, b + 1, b + 3};
        EXPECT_EQ(std::memcmp(last, want, sizeof(want)), 0) << n;

        // Every corner carries its particle's 20 bytes.
        const modeltest::Bytes instances = meshtest::BufferBytes(fire.m_pInstanceBuffer.p);
        ASSERT_EQ(instances.size(), size_t(n) * 80);
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(
                std::memcmp(instances.data() + (size_t(n - 1) * 4 + k) * 20, &fire.m_Particles[n - 1], 20),
                0);

        const auto draws = Calls(d.d, D3D9_CALL_DRAW_INDEXED);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].primitiveCount, n * 2);
        EXPECT_EQ(draws[0].vertexCount, n * 4);
        EXPECT_TRUE(Calls(d.d, D3D9_CALL_SET_STREAMSOURCEFREQ).empty());
    }
}

// The buffers belong to the device and can be made again from the particles, so a lost device
// costs the fire nothing but a rebuild on the next draw.
TEST(ParticleFire, ALostDeviceTakesTheBuffersAndTheNextDrawRebuildsThem)
{
    ParticleDevice d;
    d.At(10.0);
    REF<k3d::_PFireModel> model(new k3d::_PFireModel(&d.device()));
    k3d::_RenderArgument arg;
    ASSERT_EQ(model->DrawSubset(&d.device(), K3Matrix4::IDENTITY, arg), 1);
    EXPECT_TRUE(model->m_Fire.HasBuffers());
    d.device().InvalidateResChain();
    EXPECT_FALSE(model->m_Fire.HasBuffers());
    d.At(10.5);
    d.d.ClearLog();
    ASSERT_EQ(model->DrawSubset(&d.device(), K3Matrix4::IDENTITY, arg), 1);
    EXPECT_TRUE(model->m_Fire.HasBuffers());
    EXPECT_EQ(Calls(d.d, D3D9_CALL_DRAW_INDEXED).size(), 1u);

    // A copy has the particles and makes buffers of its own.
    Fire copy(model->m_Fire);
    EXPECT_FALSE(copy.HasBuffers());
    ASSERT_EQ(copy.m_Particles.size(), 128u);
    EXPECT_TRUE(Same(copy.m_Particles[5], model->m_Fire.m_Particles[5]));
    ASSERT_EQ(copy.Render(K3Vector3(0, 0, 0)), 1);
    EXPECT_TRUE(copy.HasBuffers());
    EXPECT_NE(copy.m_pTemplateBuffer.p, model->m_Fire.m_pTemplateBuffer.p);
    // Assignment drops the buffers it had.
    copy = model->m_Fire;
    // The buffers are sized by the particle count, so ones kept through an assignment might not
    // fit the particles just copied in.
    EXPECT_FALSE(copy.HasBuffers());
}

// ---- properties ----

TEST(PFireModel, PropertiesReadAndWriteTheSettingsAndRestartWhereTheyMust)
{
    ParticleDevice d;
    d.At(10.0);
    REF<k3d::_PFireModel> model(new k3d::_PFireModel(&d.device()));
    Fire& fire = model->m_Fire;
    ATL::CComPtr<IPropertyExtraction> set = model->CreatePropertyExtraction();
    ASSERT_TRUE(set);

    const char* ids[] = {"DetailLevel", "MaxCount", "Emitter",          "Is3DFire", "MaxOffset",
                         "MinSpeed",    "AddSpeed", "MinLife",          "AddLife",  "MaxSize",
                         "BaseUpForce", "UpForce",  "CentripetalForce", "InitTime", "TextureFile",
                         "AniXCount",   "AniYCount"};
    for (const char* id : ids)
        EXPECT_NE(Find(set, id), nullptr) << id;
    auto* emitter = static_cast<PropertyExtractionBase::VariableBase*>(Find(set, "Emitter"));
    ASSERT_TRUE(emitter);

    // The three parts are the terms of the count: at level 5 they give 100 + 10 × 5 + 1 × 25 =
    // 175, and at level 0 only the 100 remains. The particles follow at once, without a draw in
    // between.
    EXPECT_EQ(Put(set, "MaxCount", "100;10;1"), 1);
    EXPECT_EQ(fire.m_Particles.size(), 175u);
    EXPECT_EQ(Put(set, "DetailLevel", "0"), 1);
    EXPECT_EQ(fire.m_Particles.size(), 100u);
    EXPECT_EQ(Get(set, "DetailLevel"), "0");

    EXPECT_EQ(Get(set, "Is3DFire"), "False");
    EXPECT_EQ(Put(set, "Is3DFire", "true"), 1);
    EXPECT_EQ(fire.m_b3DFire, 1);
    EXPECT_EQ(Get(set, "Is3DFire"), "True");
    // Numbers are accepted as well as words, but reading back gives True or False whichever form
    // was written.
    EXPECT_EQ(Put(set, "Is3DFire", "0"), 1);
    EXPECT_EQ(fire.m_b3DFire, 0);

    EXPECT_EQ(Put(set, "Emitter", "2"), 1);
    EXPECT_EQ(fire.m_nEmitter, 2);
    EXPECT_EQ(Get(set, "Emitter"), "2");

    // Settings that change the quad or the start restart the fire; the
    // others leave the particles alone.
    struct Case
    {
        const char* id;
        const char* text;
        const float* field;
        float value;
        bool restarts;
    };
    const Case cases[] = {
        {"MaxOffset", "0.5", &fire.m_fOffset, 0.5f, false},
        {"MinSpeed", "0.25", &fire.m_fMinSpeed, 0.25f, false},
        {"AddSpeed", "2", &fire.m_fAddSpeed, 2.0f, false},
        {"MinLife", "3", &fire.m_fMinLife, 3.0f, false},
        {"AddLife", "1", &fire.m_fAddLife, 1.0f, false},
        {"BaseUpForce", "0.5", &fire.m_fBaseUpForce, 0.5f, false},
        {"UpForce", "0.125", &fire.m_fUpForce, 0.125f, false},
        {"CentripetalForce", "0.0625", &fire.m_fCentripetal, 0.0625f, false},
        {"MaxSize", "0.75", &fire.m_fMaxSize, 0.75f, true},
        {"InitTime", "1", &fire.m_fInitTime, 1.0f, true},
    };
    for (const Case& c : cases)
    {
        k3d::_RenderArgument arg;
        // Draws first so that there are buffers to lose. The device clock stands still at 10, so
        // this draw runs no further step and any difference in the particles comes from the
        // property.
        ASSERT_EQ(model->DrawSubset(&d.device(), K3Matrix4::IDENTITY, arg), 1);
        ASSERT_TRUE(fire.HasBuffers());
        const auto before = fire.m_Particles;
        EXPECT_EQ(Put(set, c.id, c.text), 1) << c.id;
        EXPECT_EQ(*c.field, c.value) << c.id;
        // A restart shows in two ways, dropped buffers and new particles. The quad's size is baked
        // into the template buffer, so a new MaxSize could not take effect while that buffer is
        // kept.
        EXPECT_EQ(fire.HasBuffers(), !c.restarts) << c.id;
        size_t same = 0;
        // Neither of the restarting settings here changes the count, so both lists have the same
        // length and can share the index.
        for (size_t i = 0; i < before.size(); ++i)
            same += Same(before[i], fire.m_Particles[i]);
        EXPECT_EQ(same == before.size(), !c.restarts) << c.id;
    }
    EXPECT_EQ(Put(set, "AniXCount", "8"), 1);
    EXPECT_EQ(fire.m_dwXCount, 8u);
    EXPECT_EQ(Put(set, "AniYCount", "3"), 1);
    EXPECT_EQ(fire.m_dwYCount, 3u);
    // The restart draws each row as a remainder by the new row count, so no particle may point
    // past the third row.
    for (const Particle& p : fire.m_Particles)
        EXPECT_LT(p.b3, 3);
    EXPECT_EQ(Get(set, "AniYCount"), "3");
    EXPECT_EQ(Put(set, "TextureFile", ""), 1);
    EXPECT_FALSE(fire.m_pTexture);
}
