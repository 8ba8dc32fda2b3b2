// The particle system on the null device with a clock the test sets:
// the pool and the interval from the detail level, emission by batches,
// expiry from the head, the emitter's life, colours, the file keys, the
// pixel budget, the limits on file values, and the two drawing paths as
// the device's call log shows them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "k3dconfig.h"
#include "k3dparticle.h"
#include "k3dsoftparticle.h"
#include "k3dstate.h"
#include "model/allocwatch.h"
#include "model/meshfixture.h"
#include "particlefixture.h"
#include "xbcfile.h"

using particletest::Live;
using particletest::ParticleDevice;

namespace
{
// Copies the matching calls in the order they were made. The log grows until it is cleared, so a
// test that counts calls clears it just before the render it wants to look at.
std::vector<D3D9NullCall> Calls(k3dtest::BuiltDevice& d, D3D9_NULL_CALL kind)
{
    std::vector<D3D9NullCall> out;
    for (const D3D9NullCall& c : d.log())
        if (c.kind == kind)
            out.push_back(c);
    return out;
}

// The system's effect, registered as the particle script object does.
void WithEffect(k3d::_Particle& p)
{
    // The tests that render or restore device objects call this before they do so; those that only
    // emit and expire particles do without it.
    p.SetShaderFile(nullptr);
}
} // namespace

TEST(ParticleSystem, TheDefaultsEmitOneParticleATenthOfASecondIntoARingOf21)
{
    ParticleDevice d;
    d.At(10);
    REF<k3d::_Particle> p = d.System();
    EXPECT_EQ(p->Update(1), 0); // no pool before InitObjects
    // The first batch is dated one interval before the clock, here 9.9, so a new system has a
    // particle at once instead of staying empty for a tenth of a second.
    EXPECT_EQ(p->InitObjects(), 1);
    // A life of 2 s at one particle every 0.1 s keeps 20 alive at once, and the pool has one slot
    // more than that. The live count stays below the pool size, which the maximum of 20 below
    // confirms.
    EXPECT_EQ(p->PoolSize(), 21u);
    EXPECT_EQ(p->LiveCount(), 1u); // the batch one interval before now
    d.At(10.55);
    EXPECT_EQ(p->Update(1), 1);
    EXPECT_EQ(p->LiveCount(), 7u); // 9.9 to 10.5
    uint32_t most = 0;
    // The clock runs from 10.55 to 16.45, about three lifetimes, so the count passes its peak and
    // settles where each new batch replaces an expired one.
    for (int i = 0; i < 60; ++i)
    {
        d.At(10.55 + 0.1 * i);
        p->Update(1);
        most = std::max(most, p->LiveCount());
    }
    EXPECT_EQ(most, 20u);
    EXPECT_EQ(p->m_BoundBox.max.x, 1.0f); // every particle at the origin, grown by the estimate
    EXPECT_EQ(p->m_BoundBox.min.y, -1.0f);
}

TEST(ParticleSystem, DetailLevelNineGivesAnIntervalOfAHundredth)
{
    ParticleDevice d;
    REF<k3d::_Particle> p = d.System();
    // The level has to be set before InitObjects, which works out the interval from it.
    p->m_dwDetailLevel = 9;
    p->InitObjects();
    EXPECT_NEAR(p->m_fInterval, 0.01f, 1e-6f);
}

TEST(ParticleSystem, NoParticlesPerBatchEmitNothingButTheClocksGoOn)
{
    ParticleDevice d;
    d.At(5);
    REF<k3d::_Particle> p = d.System();
    p->m_vMaxCount = {0, 0, 0};
    p->InitObjects();
    d.At(8.04);
    p->Update(1);
    EXPECT_EQ(p->LiveCount(), 0u);
    // Empty batches still move the batch clock. The times run in steps of 0.1 from the start at 5,
    // so the first one not before 8.04 is 8.1, which lies within one interval of now. If the clock
    // stood still, a later change of the batch size would release all the missed batches together.
    EXPECT_GE(p->m_fNextBatch, 8.04f);
    EXPECT_LT(p->m_fNextBatch, 8.04f + 0.1f);
    EXPECT_EQ(p->m_fTimeNow, p->m_fNextBatch);
}

TEST(ParticleSystem, ALongPauseEmitsTheMissedBatchesWithTheirOwnBirthTimes)
{
    ParticleDevice d;
    d.At(10);
    REF<k3d::_Particle> p = d.System();
    p->InitObjects();
    d.At(10.3);
    p->Update(1);
    // Emission stopped for a minute and a half, then on again.
    d.At(100.05);
    p->Update(1);
    const auto live = Live(*p);
    // Of the roughly 900 batches missed, those born from 98.1 to 100.0 are still within their 2 s
    // at 100.05, which makes 20. The one from 98.0 ended at 100.0. The size is asserted because
    // the loop below indexes by it.
    ASSERT_EQ(live.size(), 20u);
    for (size_t i = 0; i < live.size(); ++i)
    {
        EXPECT_LT(live[i].fBirth, 100.05f);
        EXPECT_GT(live[i].fBirth + live[i].fLife, 100.05f); // each one still alive
        if (i)
        {
            // Neighbours must be one interval apart, which shows that the batches kept their own
            // times and were not all born at the moment of the update. The tolerance is wide
            // because rounding builds up over hundreds of steps.
            EXPECT_NEAR(live[i].fBirth - live[i - 1].fBirth, 0.1f, 1e-3f);
        }
    }
}

TEST(ParticleSystem, EmitterLifeStopsTheBatchesAndTheParticlesLiveOn)
{
    ParticleDevice d;
    d.At(20);
    REF<k3d::_Particle> p = d.System();
    // Started at 20 with a life of 3, the emitter ends at 23.0. The update at 22.95 falls just
    // before that end and the one at 23.5 just after it.
    p->m_fEmitterLife = 3;
    p->InitObjects();
    d.At(22.95);
    p->Update(1);
    const uint32_t before = p->LiveCount();
    EXPECT_GT(before, 0u);
    d.At(23.5);
    EXPECT_EQ(p->Update(1), 1);
    // An update that arrives late must not date any batch past the emitter's end, though particles
    // born before it go on living.
    for (const auto& g : Live(*p))
        EXPECT_LE(g.fBirth, 23.0f);
    d.At(30);
    // The last possible particle, born at 23.0, ends at 25.0, so nothing is left at 30. Update
    // still answers 1 for a system that has run dry.
    EXPECT_EQ(p->Update(1), 1);
    EXPECT_EQ(p->LiveCount(), 0u);
}

TEST(ParticleSystem, AShortLifeBehindALongOneIsNotExpiredBeforeIt)
{
    ParticleDevice d;
    d.At(1);
    REF<k3d::_Particle> p = d.System();
    p->InitObjects();
    d.At(1.05);
    p->Update(1);
    // Two particles, born at 0.9 and 1.0. The next lines write to both list nodes directly, hence
    // the assert.
    ASSERT_EQ(p->LiveCount(), 2u);
    // The head now ends at 5.9 and the one behind it at 1.2, the reverse of the usual order, in
    // which equal lives end in birth order.
    p->m_pHead->grain.fLife = 5.0f;
    p->m_pHead->next->grain.fLife = 0.2f;
    d.At(2.5);
    // Zero turns emission off, so the count can change only through expiry. At 2.5 the second
    // particle is past its life but stays, because expiry stops at the first particle from the
    // head that still lives.
    p->Update(0);
    EXPECT_EQ(p->LiveCount(), 2u);
    // At 6.0 the head is past 5.9; once it goes, the one behind it is reached and goes in the same
    // update.
    d.At(6.0);
    p->Update(0);
    EXPECT_EQ(p->LiveCount(), 0u);
}

TEST(ParticleSystem, OnlyANewColourReachesTheLiveParticles)
{
    ParticleDevice d;
    d.At(3);
    REF<k3d::_Particle> p = d.System();
    p->InitObjects();
    d.At(3.45);
    p->Update(1);
    p->m_bChanged = 0; // as after an upload
    // White is the colour the system already has, so nothing is marked for upload. The next value
    // differs, and it must reach the particles already alive as well as set the flag.
    p->SetColor(0xFFFFFFFF);
    EXPECT_EQ(p->m_bChanged, 0);
    p->SetColor(0x80FF0000);
    EXPECT_EQ(p->m_bChanged, 1);
    for (const auto& g : Live(*p))
        EXPECT_EQ(g.dwColor, 0x80FF0000u);
    // Reset empties the pool and also puts the colour back to opaque white.
    p->Reset();
    EXPECT_EQ(p->LiveCount(), 0u);
    EXPECT_EQ(p->m_dwColor, 0xFFFFFFFFu);
}

TEST(ParticleSystem, TheFileKeysComeBackAndALoadedSystemStartsEmpty)
{
    ParticleDevice d;
    d.At(40);
    REF<k3d::_Particle> p = d.System();
    p->m_EmitInfo.fLife = 3;
    p->m_EmitInfo.vSize = {2, 3};
    p->m_EmitInfo.vEstimateSize = {4, 5, 6};
    p->m_vInterval = {0.2f, 0, 0};
    p->m_vMaxCount = {2, 0, 0};
    p->m_fEmitterLife = 7;
    p->m_fInitTime = 1.5f;
    p->m_dwAniXCount = 4;
    p->m_dwAniYCount = 2;
    // With this flag on, Save writes the live particles along with the settings; the length check
    // below depends on it.
    p->m_bSaveVertex = 1;
    p->m_pEmitter = k3d::_ParticleEmitter::CreateEmitter(k3d::kEmitIdSphere);
    p->InitObjects();
    d.At(41.05);
    p->Update(1);
    const uint32_t live = p->LiveCount();
    // Batches of two from 39.8 to 41.0 in steps of 0.2 make 14 particles, all within their 3 s.
    // There must be more than two, or the count after the load could not show whether the saved
    // ones were dropped.
    ASSERT_GT(live, 2u);

    XbcFileWrite w;
    ASSERT_EQ(p->Save(&w), 1);
    // Each particle takes a record of 80 bytes, so 14 of them make 1120 bytes of data.
    EXPECT_EQ(w.DataLength(), live * 80u);
    REF<XbcFile> node = modeltest::ReadBack(w);
    ASSERT_TRUE(node);
    int32_t count = 0;
    node->GetValueI("VertexCount", count);
    EXPECT_EQ(uint32_t(count), live);
    // The file holds the id as a signed 64-bit number; the cast back to unsigned keeps all its
    // bits for the comparison.
    int64_t id = 0;
    node->GetValueI64("EmitId", id);
    EXPECT_EQ(uint64_t(id), k3d::kEmitIdSphere);
    ASSERT_NE(node->GetNode("Emitter"), nullptr);

    // The clock moves on before the load so that new and saved particles cannot be confused: the
    // saved ones were born by 41.0, the new batch at 60 - 0.2 = 59.8. No InitObjects is called on
    // this system, so Load itself has to make the pool and start it.
    d.At(60);
    REF<k3d::_Particle> q = d.System();
    ASSERT_EQ(q->Load(node), 1);
    EXPECT_EQ(q->m_EmitInfo.fLife, 3);
    EXPECT_EQ(q->m_EmitInfo.vSize, K3Vector2(2, 3));
    EXPECT_EQ(q->m_EmitInfo.vEstimateSize, K3Vector3(4, 5, 6));
    EXPECT_EQ(q->m_vMaxCount, K3Vector3(2, 0, 0));
    EXPECT_EQ(q->m_fEmitterLife, 7);
    EXPECT_EQ(q->m_fInitTime, 1.5f);
    EXPECT_EQ(q->m_dwAniXCount, 4u);
    EXPECT_EQ(q->m_dwAniYCount, 2u);
    ASSERT_TRUE(q->m_pEmitter);
    EXPECT_EQ(q->m_pEmitter->get_EmitId(), k3d::kEmitIdSphere);
    // Only the first batch of the new start, none of the saved particles.
    EXPECT_EQ(q->LiveCount(), 2u);
    for (const auto& g : Live(*q))
        EXPECT_NEAR(g.fBirth, 59.8f, 1e-4f);
}

TEST(ParticleSystem, ALoadWithoutAnEmitterKeepsTheEmitterAndAbsentKeysReadZero)
{
    ParticleDevice d;
    REF<k3d::_Particle> p = d.System();
    p->m_pEmitter = k3d::_ParticleEmitter::CreateEmitter(k3d::kEmitIdRing);
    // The address is compared later, so an equal emitter made anew would not pass for the one that
    // was there.
    k3d::_ParticleEmitter* before = p->m_pEmitter.get();
    // The node has the right magic and a single value. The checks after the load show that the
    // other settings become zero instead of keeping the constructor's defaults, while a node
    // without an emitter id leaves the emitter alone.
    REF<XbcFile> node = meshtest::Node(
        [](XbcNodeWriter& w)
        {
            w.SetMagic(k3d::kParticleMagic);
            w.SetValueF("ei.fLife", 1);
        });
    ASSERT_EQ(p->Load(node), 1);
    EXPECT_EQ(p->m_pEmitter.get(), before);
    EXPECT_EQ(p->m_EmitInfo.fAngleSpeed, 0.0f);
    EXPECT_EQ(p->m_EmitInfo.vSize, K3Vector2(0, 0));
    EXPECT_EQ(p->m_vInterval, K3Vector3(0, 0, 0));

    // An id that matches no emitter kind does not fail the load, but unlike an absent id it clears
    // the emitter.
    REF<XbcFile> unknown = meshtest::Node(
        [](XbcNodeWriter& w)
        {
            w.SetMagic(k3d::kParticleMagic);
            w.SetValueI64("EmitId", 0x55);
            w.AddNode("Emitter");
        });
    ASSERT_EQ(p->Load(unknown), 1);
    EXPECT_FALSE(p->m_pEmitter);

    REF<XbcFile> wrong = meshtest::Node([](XbcNodeWriter& w) { w.SetMagic(0x1122334455667788); });
    // A marker value: a wrong magic or a null node must be refused before any field is written, so
    // the 9 has to survive both calls.
    p->m_fEmitterLife = 9;
    EXPECT_EQ(p->Load(wrong), 0);
    EXPECT_EQ(p->Load(nullptr), 0);
    EXPECT_EQ(p->m_fEmitterLife, 9);
    EXPECT_EQ(p->Save(nullptr), 0);
}

TEST(ParticleSystem, AValueOfAnotherTypeThrowsAndLeavesTheSystemAsItWas)
{
    ParticleDevice d;
    REF<k3d::_Particle> p = d.System();
    p->m_fEmitterLife = 4;
    // The life is valid and the matrix type is text where a number is expected. The life staying
    // at its default of 2 shows that a good value from the same node is not stored when another
    // one throws.
    REF<XbcFile> bad = meshtest::Node(
        [](XbcNodeWriter& w)
        {
            w.SetMagic(k3d::kParticleMagic);
            w.SetValueF("ei.fLife", 9);
            w.SetValueS("MatrixType", qfx_singlebyte::XString("two"));
        });
    EXPECT_THROW(p->Load(bad), std::exception);
    EXPECT_EQ(p->m_fEmitterLife, 4);
    EXPECT_EQ(p->m_EmitInfo.fLife, 2.0f);
}

TEST(ParticleSystem, FileValuesThatWouldBreakThePoolAreRefused)
{
    ParticleDevice d;
    d.At(2);
    // Each case gives the three inputs, the pool size they must lead to and whether any particle
    // may appear.
    struct Case
    {
        const char* what;
        K3Vector3 interval;
        K3Vector3 maxCount;
        uint32_t detail;
        uint32_t pool;
        bool emits;
    };
    // An interval that is zero, negative or not a number must end in the small pool of 8 and emit
    // nothing. The NaN case matters because every ordered comparison with NaN is false, so a test
    // for "zero or less" alone would let it through. The other three cases ask for far too many
    // particles and must be cut to the pool limit while still emitting.
    const Case cases[] = {
        {"a zero interval", {0, 0, 0}, {1, 0, 0}, 0, 8, false},
        {"a negative interval", {-0.5f, 0, 0}, {1, 0, 0}, 0, 8, false},
        {"a non-finite interval", {NAN, 0, 0}, {1, 0, 0}, 0, 8, false},
        {"a huge batch", {0.1f, 0, 0}, {1e9f, 0, 0}, 0, k3d::kParticleMaxPool, true},
        {"a huge detail level", {0.1f, 0, 0}, {1, 0, 1}, 4000000000u, k3d::kParticleMaxPool, true},
        {"a tiny interval", {1e-30f, 0, 0}, {1, 0, 0}, 0, k3d::kParticleMaxPool, true},
    };
    for (const Case& c : cases)
    {
        // Names the case in any failure message, since all six share the same checks.
        SCOPED_TRACE(c.what);
        REF<k3d::_Particle> p = d.System();
        p->m_vInterval = c.interval;
        p->m_vMaxCount = c.maxCount;
        p->m_dwDetailLevel = c.detail;
        EXPECT_EQ(p->InitObjects(), 1);
        EXPECT_EQ(p->PoolSize(), c.pool);
        d.At(3);
        EXPECT_EQ(p->Update(1), 1);
        EXPECT_EQ(p->LiveCount() > 0, c.emits);
        // Holds for the cut pools too: even with far more particles due than there are slots, the
        // ring is not filled to its last slot.
        EXPECT_LT(p->LiveCount(), p->PoolSize());
        // Each case must start at the same time, so the clock goes back to 2 before the next
        // system is made.
        d.At(2);
    }
}

TEST(ParticleSystem, ScreenCoordinatesArePlacedByTheInverseViewAndProjection)
{
    ParticleDevice d;
    d.At(1);
    REF<k3d::_Particle> p = d.System();
    WithEffect(*p);
    p->m_dwMatrixType = 2;
    p->InitObjects();
    k3d::_StateMachine* states = d.device().GetStateMachine();
    K3Matrix4 view, projection;
    D3DXMatrixTranslation(&view, 1, 2, 3);
    D3DXMatrixScaling(&projection, 2, 4, 1);
    states->set_MatrixView(view);
    states->set_MatrixProjection(projection);
    d.d.ClearLog();
    ASSERT_EQ(p->Render(K3Matrix4::IDENTITY), 1);
    D3DXMATRIX want, iv, ip;
    D3DXMatrixInverse(&iv, nullptr, &view);
    D3DXMatrixInverse(&ip, nullptr, &projection);
    // With row vectors the projection is undone first and the view second, so the product is
    // inverse projection times inverse view. For these matrices the point (2, 4, 1) scales to (1,
    // 1, 1) and then shifts by (-1, -2, -3) to (0, -1, -2).
    D3DXMatrixMultiply(&want, &ip, &iv);
    // Without this flag the test would pass when no world transform was set at all, because the
    // loop would compare nothing.
    bool placed = false;
    for (const D3D9NullCall& c : Calls(d.d, D3D9_CALL_SET_TRANSFORM))
        if (c.type == D3DTS_WORLD)
        {
            placed = true;
            // Reads both matrices as 16 consecutive floats, starting at _11.
            for (int i = 0; i < 16; ++i)
                EXPECT_NEAR((&c.matrix._11)[i], (&want._11)[i], 1e-5f);
        }
    EXPECT_TRUE(placed);
}

TEST(ParticleSystem, AParticlePixelTotalAboveTheBudgetSkipsEmission)
{
    ParticleDevice d;
    d.At(1);
    REF<k3d::_Particle> p = d.System();
    WithEffect(*p);
    p->InitObjects();
    // The query comes into being with the first render, so this has to run before an answer can be
    // prepared for it.
    ASSERT_EQ(p->Render(K3Matrix4::IDENTITY), 1);
    ASSERT_NE(p->m_pQuery, nullptr);
    ASSERT_NE(p->m_pQuery->GetD3DQuery(), nullptr);
    // The last frame's particles covered 5000 pixels.
    const uint32_t pixels = 5000;
    // The answer is the raw four bytes of the pixel count; collecting the results then turns it
    // into the total that Update compares with the budget.
    D3D9NullQueryAnswer answer;
    answer.data.assign(reinterpret_cast<const uint8_t*>(&pixels),
                       reinterpret_cast<const uint8_t*>(&pixels) + 4);
    ASSERT_TRUE(D3D9NullSetQueryAnswers(p->m_pQuery->GetD3DQuery(), {answer}));
    d.device().GetPerfQueryMgr().CollectResults();
    ASSERT_EQ(d.device().GetPerfQueryMgr().GetParticlePixels(), 5000.0f);

    K3DCoreConfig* config = getK3DCoreConfig();
    // The configuration is shared by the whole process, so the old budget is kept and put back at
    // the end. The checks in between are EXPECT, which does not leave the test early and skip that
    // step.
    const float budget = config->dbgMaxParticleOcc;
    config->dbgMaxParticleOcc = 4000;
    d.At(1.55);
    // Cleared by hand, so that a flag set afterwards could only come from this update. With 5000
    // pixels against a budget of 4000 it must stay clear, although several batches are due by
    // 1.55.
    p->m_bChanged = 0;
    p->Update(1);
    for (const auto& g : Live(*p))
        EXPECT_LT(g.fBirth, 1.0f); // only the first particle was written
    EXPECT_EQ(p->m_bChanged, 0);
    config->dbgMaxParticleOcc = 6000;
    d.At(1.75);
    p->Update(1);
    bool fresh = false;
    // The budget is now above the total. The limit of 1.6 lies after the skipped update, so only a
    // batch emitted by this one counts, such as the one due at 1.7.
    for (const auto& g : Live(*p))
        fresh = fresh || g.fBirth > 1.6f;
    EXPECT_TRUE(fresh);
    config->dbgMaxParticleOcc = budget;
}

// ---- drawing on the null device ----

TEST(ParticleSystem, VertexShaderThreeDrawsOneInstancedQuadWithTheSoftMapOnStage14)
{
    ParticleDevice d;
    d.At(1);
    REF<k3d::_Particle> p = d.System();
    WithEffect(*p);
    p->InitObjects();
    d.At(1.35);
    p->Update(1);
    const uint32_t live = p->LiveCount();
    ASSERT_EQ(live, 5u); // 0.9 to 1.3
    k3d::SoftParticleHandle* soft = d.device().GetSoftParticleHandle();
    ASSERT_NE(soft, nullptr);
    // The soft map is bound only if the handle is initialised and the device flag is on, so both
    // are set before the render.
    soft->Init();
    d.device().m_bSoftParticle = 1;
    d.d.ClearLog();
    ASSERT_EQ(p->Render(K3Matrix4::IDENTITY), 1);
    EXPECT_EQ(p->m_bInstancing, 1);
    EXPECT_EQ(p->m_dwDrawn, live);
    const auto draws = Calls(d.d, D3D9_CALL_DRAW_INDEXED);
    ASSERT_EQ(draws.size(), 1u);
    // One quad is two triangles on four vertices whatever the number of particles; the number is
    // carried by the stream frequency checked below.
    EXPECT_EQ(draws[0].primitiveCount, 2u);
    EXPECT_EQ(draws[0].vertexCount, 4u);
    const auto freqs = Calls(d.d, D3D9_CALL_SET_STREAMSOURCEFREQ);
    // Two calls set up the instancing: the quad on stream 0 is repeated once per live particle, 5
    // times here, and stream 1 steps one record per instance. The other two put both streams back
    // to 1, without which later draws on the device would still be instanced.
    ASSERT_EQ(freqs.size(), 4u);
    EXPECT_EQ(freqs[0].value, D3DSTREAMSOURCE_INDEXEDDATA | live);
    EXPECT_EQ(freqs[1].value, D3DSTREAMSOURCE_INSTANCEDATA | 1u);
    EXPECT_EQ(freqs[2].value, 1u);
    EXPECT_EQ(freqs[3].value, 1u);
    bool stage14 = false;
    for (const D3D9NullCall& c : Calls(d.d, D3D9_CALL_SET_TEXTURE))
        stage14 = stage14 || (c.stage == 14 && c.texture);
    EXPECT_TRUE(stage14);

    // Soft particles off: the map stays unbound.
    d.device().m_bSoftParticle = 0;
    d.d.ClearLog();
    ASSERT_EQ(p->Render(K3Matrix4::IDENTITY), 1);
    for (const D3D9NullCall& c : Calls(d.d, D3D9_CALL_SET_TEXTURE))
        EXPECT_NE(c.stage, 14u);
    // Nothing alive, nothing drawn; the particle switch off, nothing drawn.
    getK3DCoreConfig()->dbgShowParticle = false;
    d.d.ClearLog();
    // Hiding particles is not an error, so Render still answers 1. The check is EXPECT so that the
    // shared switch is turned on again even if it fails.
    EXPECT_EQ(p->Render(K3Matrix4::IDENTITY), 1);
    EXPECT_TRUE(Calls(d.d, D3D9_CALL_DRAW_INDEXED).empty());
    getK3DCoreConfig()->dbgShowParticle = true;
}

TEST(ParticleSystem, VertexShaderTwoReplicatesEachRecordOnItsOwnQuad)
{
    // Declared before the device, which is given a pointer to it, so that it is destroyed after
    // the device.
    const D3D9AdapterDescription adapters = particletest::AdaptersWithVertexShader(0x0200);
    ParticleDevice d(&adapters);
    d.At(1);
    REF<k3d::_Particle> p = d.System();
    WithEffect(*p);
    p->InitObjects();
    d.At(1.35);
    p->Update(1);
    d.d.ClearLog();
    ASSERT_EQ(p->Render(K3Matrix4::IDENTITY), 1);
    EXPECT_EQ(p->m_bInstancing, 0);
    const auto draws = Calls(d.d, D3D9_CALL_DRAW_INDEXED);
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(p->LiveCount(), 5u);
    // Without instancing, one draw covers all five particles: 5 * 2 = 10 triangles on 5 * 4 = 20
    // vertices.
    EXPECT_EQ(draws[0].primitiveCount, 10u);
    EXPECT_EQ(draws[0].vertexCount, 20u);
    EXPECT_TRUE(Calls(d.d, D3D9_CALL_SET_STREAMSOURCEFREQ).empty());
    // The four copies of each record lie side by side.
    void* bytes = nullptr;
    // An offset and size of zero lock the whole buffer, here only for reading.
    ASSERT_EQ(p->m_pParticleBuffer->Lock(0, 0, &bytes, D3DLOCK_READONLY), D3D_OK);
    const auto live = Live(*p);
    const auto* grains = static_cast<const k3d::_ParticleGrain*>(bytes);
    // Copy k of particle i lies at record i * 4 + k, so particle 2 fills records 8 to 11. No
    // update has run since the render, so the live list still has the order in which it was
    // uploaded.
    for (size_t i = 0; i < live.size(); ++i)
        for (size_t k = 0; k < 4; ++k)
            EXPECT_EQ(std::memcmp(&grains[i * 4 + k], &live[i], 80), 0);
    p->m_pParticleBuffer->Unlock();
}

TEST(ParticleSystem, ReplicatedPoolsAbove16384ParticlesDrawWith32BitIndices)
{
    const D3D9AdapterDescription adapters = particletest::AdaptersWithVertexShader(0x0200);
    ParticleDevice d(&adapters);
    d.At(1);
    REF<k3d::_Particle> p = d.System();
    WithEffect(*p);
    // 10000 particles every 0.1 s for 2 s ask for about 200000 slots, far beyond 16384. At four
    // vertices each, 16384 particles use up the 65536 vertices that a 16-bit index can address.
    p->m_vMaxCount = {10000, 0, 0};
    p->InitObjects();
    ASSERT_GT(p->PoolSize(), k3d::kParticleMaxPool16);
    // Makes the buffers without drawing, which is enough to look at the index format.
    ASSERT_EQ(p->RestoreObjects(), 1);
    D3DINDEXBUFFER_DESC desc{};
    ASSERT_EQ(p->m_pIndexBuffer->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Format, D3DFMT_INDEX32);
    void* bytes = nullptr;
    ASSERT_EQ(p->m_pIndexBuffer->Lock(0, 0, &bytes, D3DLOCK_READONLY), D3D_OK);
    const auto* indices = static_cast<const uint32_t*>(bytes);
    const uint32_t last = p->PoolSize() - 1;
    // A quad has six indices, the sixth of them naming its fourth vertex. The last quad is the one
    // to check, because its numbers are the largest and would be cut off in 16 bits.
    EXPECT_EQ(indices[last * 6 + 5], last * 4 + 3);
    p->m_pIndexBuffer->Unlock();
}

TEST(ParticleSystem, ADeviceLossRebuildsTheObjectsAndUploadsTheParticlesAgain)
{
    ParticleDevice d;
    d.At(1);
    REF<k3d::_Particle> p = d.System();
    WithEffect(*p);
    p->InitObjects();
    ASSERT_EQ(p->Render(K3Matrix4::IDENTITY), 1);
    EXPECT_EQ(p->m_bChanged, 0);
    // Kept to ask the manager about it after the loss; by then it serves as a value to look up and
    // must not be dereferenced.
    k3d::_PerfQuery* query = p->m_pQuery;
    ASSERT_TRUE(d.device().GetPerfQueryMgr().Owns(query));
    p->InvalidateObjects();
    EXPECT_EQ(p->m_pDecl, nullptr);
    EXPECT_EQ(p->m_pQuery, nullptr);
    EXPECT_FALSE(d.device().GetPerfQueryMgr().Owns(query));
    EXPECT_EQ(p->LiveCount(), 1u); // the particles survive
    // No restore call comes before this: Render makes the lost objects again itself. The upload
    // flag was clear before the loss, so the particle has to be uploaded anew for the count of one
    // to mean anything.
    ASSERT_EQ(p->Render(K3Matrix4::IDENTITY), 1);
    EXPECT_EQ(p->m_dwDrawn, 1u);
    // A failed buffer is tried again at the next render.
    p->DeleteObjects();
    // The fault hits a single buffer creation, so the first render fails and answers 0, and the
    // second finds nothing in its way. The objects are deleted first, because otherwise no buffer
    // would have to be created.
    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_BUFFER, 1);
    EXPECT_EQ(p->Render(K3Matrix4::IDENTITY), 0);
    EXPECT_EQ(p->Render(K3Matrix4::IDENTITY), 1);
}

// The null device records every call it gets in its log, which allocates;
// so the draw is measured against itself: an upload adds nothing to a
// render, and every frame's render costs the same.
TEST(ParticleSystem, UpdateUploadAndDrawAllocateNothingAfterInitObjects)
{
    if (!modeltest::AllocWatch::Available())
        GTEST_SKIP() << "no allocation hook in this build";
    ParticleDevice d;
    d.At(1);
    REF<k3d::_Particle> p = d.System();
    WithEffect(*p);
    // Five particles every hundredth of a second, so that each frame of 33 ms has several batches
    // to emit and upload.
    p->m_vInterval = {0.01f, 0, 0};
    p->m_vMaxCount = {5, 0, 0};
    REF<k3d::_ParticleMeshLocationCtrl> mesh(new k3d::_ParticleMeshLocationCtrl());
    p->LocationCtrl = mesh;
    p->InitObjects();
    p->Render(K3Matrix4::IDENTITY); // device objects and the query made
    // One more frame, so that the null device's own log has grown to a
    // frame's calls before anything is counted.
    d.At(1.02);
    p->Update(1);
    p->Render(K3Matrix4::IDENTITY);
    p->Render(K3Matrix4::IDENTITY);
    size_t updates = 0;
    std::vector<size_t> uploading, still;
    for (int frame = 1; frame <= 30; ++frame)
    {
        // A step of 33 ms spans about three batches, so every update emits something and leaves
        // the upload flag set. The assert below relies on that, as the first render of each frame
        // must be the one that uploads.
        d.At(1 + 0.033 * frame);
        d.d.ClearLog();
        {
            modeltest::AllocWatch watch;
            p->Update(1);
            // The count is read inside the scope, before the vectors and the checks of the test
            // can allocate anything.
            updates += watch.Count();
        }
        ASSERT_EQ(p->m_bChanged, 1);
        {
            modeltest::AllocWatch watch;
            p->Render(K3Matrix4::IDENTITY);
            // The argument is evaluated before push_back runs, so growth of the vector itself is
            // not counted.
            uploading.push_back(watch.Count());
        }
        // The log is emptied again so that both renders of a frame start from the same state and
        // their counts can be compared.
        d.d.ClearLog();
        {
            modeltest::AllocWatch watch;
            p->Render(K3Matrix4::IDENTITY); // nothing changed: no upload
            still.push_back(watch.Count());
        }
    }
    // After the last frame at 1.99 about 100 batches of five are alive, near 500 particles, which
    // shows that the zero below was measured under a real load.
    EXPECT_GT(p->LiveCount(), 400u);
    EXPECT_EQ(updates, 0u);
    for (size_t i = 0; i < uploading.size(); ++i)
    {
        // Equal counts mean the upload itself allocates nothing; the comparison with the first
        // frame shows that the cost does not grow with the number of particles.
        EXPECT_EQ(uploading[i], still[i]) << "frame " << i + 1;
        EXPECT_EQ(still[i], still[0]) << "frame " << i + 1;
    }
}
