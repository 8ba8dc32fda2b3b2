// Weapon trails: the two engine samplers on a model and a skin player of
// the test's own, the blades of extend data written here in UTF-16, and
// the strip's sampling, subdivision, expiry, drawing on the null device
// and blade node, with the device clock set by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "file_2_memory.h"
#include "k3dbladestrip.h"
#include "k3dresmgr.h"
#include "model/action.h"
#include "model/framefixture.h"
#include "model/meshfixture.h"
#include "model/skeleton.h"
#include "model/skinfixture.h"
#include "model/skinplayer.h"
#include "particlefixture.h"
#include "xbcfile.h"

using particletest::ParticleDevice;

namespace
{
// Vertex i of every part sits at (i, 2i, 3i) plus the tick's elapsed
// milliseconds on x.
class VertexModel : public k3d::_MyRenderAble
{
public:
    // A model without extend data still reports one part, so part 0 exists and the case of a part
    // with no blade text can be tested. Otherwise the list sets the count, one part per entry.
    unsigned get_PartCount() const override { return unsigned(extend.empty() ? 1 : extend.size()); }
    unsigned get_VertexCount(unsigned) const override { return 8; }
    // An index at or past the list gives null instead of reading out of bounds. The bare model
    // relies on this: it reports one part but has an empty list.
    XbcNode* get_ExtendData(unsigned part) const override
    {
        return part < extend.size() ? extend[part].get() : nullptr;
    }
    // The range is half-open, and positions are packed three floats per vertex, starting at out[0]
    // whatever first is. Vertex 2 at m_AniTime 10 gives (12, 4, 6).
    int CalcVertex(unsigned long part, float* out, unsigned first, unsigned end, unsigned long what,
                   const k3d::TimeTick& time, unsigned long) override
    {
        lastPart = part;
        // A refusal returns 0 and leaves out untouched. Any request other than 2 is refused, as is
        // an empty range or one reaching past the eight vertices.
        if (what != 2 || first >= end || end > 8)
            return 0;
        for (unsigned i = first; i < end; ++i, out += 3)
        {
            out[0] = float(i) + float(time.m_AniTime);
            out[1] = float(2 * i);
            out[2] = float(3 * i);
        }
        return 1;
    }
    std::vector<REF<XbcFile>> extend;
    unsigned long lastPart = 99;
};

// The text goes in as raw char16_t units. size() leaves out the terminator, so the reader has to
// take the length from the node's data.
REF<XbcFile> ExtendData(const std::u16string& text)
{
    return meshtest::Node([&](XbcNodeWriter& w)
                          { w.m_data.Write(text.data(), uint32_t(text.size() * sizeof(char16_t))); });
}

const std::u16string kBlade = u"\u7D6E\u5AD6";
const std::u16string kName = u"\u9761\u8DBC";
const std::u16string kFirst = u"\uF700\u5B8E";
const std::u16string kSecond = u"\u8CE6\u65F0";

// An empty index leaves its attribute out altogether, which is how a test writes a blade with a
// missing index. The name attribute is written even when it is empty.
std::u16string Blade(const std::u16string& name, const std::u16string& first, const std::u16string& second)
{
    std::u16string s = u"<" + kBlade + u" " + kName + u"=\"" + name + u"\"";
    if (!first.empty())
        s += u" " + kFirst + u"=\"" + first + u"\"";
    if (!second.empty())
        s += u" " + kSecond + u"=\"" + second + u"\"";
    return s + u"/>";
}

K3Vector3 V(float x, float y, float z)
{
    return K3Vector3(x, y, z);
}

// Exact comparison is enough here: the expected values are small whole numbers, which a float
// holds exactly, or the very floats that were pushed. Points computed along the curve are compared
// with a tolerance instead.
bool Same(const K3Vector3& a, const K3Vector3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
} // namespace

TEST(BladeSampler, TheVertexSamplerPosesItsTwoVerticesAtItsTick)
{
    REF<VertexModel> model(new VertexModel());
    REF<k3d::_BladeStripVertexSampler> s(new k3d::_BladeStripVertexSampler(model, 0, 2, 5));
    // The tick is set by hand and reaches the model's CalcVertex, which adds m_AniTime to x. A
    // tick that was not passed on would leave x at 2 and 5.
    s->tick = k3d::TimeTick{10, 10};
    K3Vector3 a, b;
    s->SampleP4(a, b);
    // Vertex 2 gives (2 + 10, 4, 6) and vertex 5 gives (5 + 10, 10, 15).
    EXPECT_TRUE(Same(a, V(12, 4, 6)));
    EXPECT_TRUE(Same(b, V(15, 10, 15)));
    EXPECT_EQ(s->velocity, 0);

    // The sampler's ids answer; the strip's and others do not.
    for (uint64_t iid : {uint64_t(0), k3d::IID_BladeStripSampler, k3d::IID_PropertyEditAble,
                         k3d::IID_BladeStripVertexSampler})
    {
        void* out = nullptr;
        // A successful query adds a reference, which the Release below gives back. Without it the
        // sampler would outlive its REF.
        EXPECT_EQ(s->QueryInterface(iid, &out), 1) << std::hex << iid;
        EXPECT_EQ(out, static_cast<void*>(s.get()));
        s->Release();
    }
    // The pointer starts out non-null, so finding null afterwards proves that a refused query
    // clears it.
    void* out = &out;
    EXPECT_EQ(s->QueryInterface(k3d::IID_BladeStripSkeletonSampler, &out), 0);
    EXPECT_EQ(out, nullptr);
}

TEST(BladeSampler, TheSkeletonSamplerFollowsNamedBonesAndReportsTheOriginForAMissingOne)
{
    ParticleDevice d;
    REF<k3d::model::_SkinPlayer> player(new k3d::model::_SkinPlayer());
    player->set_Skeleton(skintest::TwoBones(d.device()));
    ASSERT_EQ(player->get_BoneCount(), 2u);
    // The matrices are indexed directly below, so a wrong size has to stop the test here.
    ASSERT_EQ(player->m_CurMatrices.size(), 2u);
    // The current matrices are written by hand instead of being played from an action. Each is a
    // pure translation, so the sampled point of a bone is simply its offset.
    D3DXMatrixTranslation(&player->m_CurMatrices[0], 1, 2, 3);
    D3DXMatrixTranslation(&player->m_CurMatrices[1], 4, 5, 6);

    REF<k3d::_BladeStripSkeletonSampler> s(new k3d::_BladeStripSkeletonSampler(player, "missing", "upper"));
    EXPECT_EQ(s->first, -1);
    EXPECT_EQ(s->second, 1);
    // Starting from 9 shows that the sampler really writes the zeros. One missing bone sends both
    // ends to the origin, although the second bone was found.
    K3Vector3 a(9, 9, 9), b(9, 9, 9);
    s->SampleP4(a, b);
    EXPECT_TRUE(Same(a, V(0, 0, 0)));
    EXPECT_TRUE(Same(b, V(0, 0, 0)));
    EXPECT_STREQ(s->get_First(), "");
    EXPECT_STREQ(s->get_Second(), "upper");

    // The name is resolved to an index when it is set, and get_First reads the name back through
    // that index. Once both bones are known, the next sample follows them.
    EXPECT_STREQ(s->set_First("lower"), "lower");
    EXPECT_EQ(s->first, 0);
    s->SampleP4(a, b);
    EXPECT_TRUE(Same(a, V(1, 2, 3)));
    EXPECT_TRUE(Same(b, V(4, 5, 6)));
    EXPECT_STREQ(s->get_First(), "lower");

    // A bone index past the player's bones is as missing.
    REF<k3d::_BladeStripSkeletonSampler> past(new k3d::_BladeStripSkeletonSampler(player, 0, 7));
    // Index 7 lies past the two bones and bypasses the lookup by name, so the range has to be
    // checked when sampling.
    past->SampleP4(a, b);
    EXPECT_TRUE(Same(a, V(0, 0, 0)));

    void* out = nullptr;
    EXPECT_EQ(s->QueryInterface(k3d::IID_BladeStripSkeletonSampler, &out), 1);
    s->Release();
    EXPECT_EQ(s->QueryInterface(k3d::IID_BladeStripVertexSampler, &out), 0);
}

TEST(BladeSampler, WithoutASkeletonBothBonesAreMissingAndNamesEmpty)
{
    ParticleDevice d;
    REF<k3d::model::_SkinPlayer> player(new k3d::model::_SkinPlayer());
    // The player never gets a skeleton, so no name can be resolved, neither here nor in the later
    // set_First.
    k3d::_BladeStripSkeletonSampler s(player, "lower", "upper");
    EXPECT_EQ(s.first, -1);
    EXPECT_EQ(s.second, -1);
    EXPECT_STREQ(s.get_First(), "");
    EXPECT_STREQ(s.get_Second(), "");
    s.set_First("lower");
    EXPECT_EQ(s.first, -1);
    K3Vector3 a(1, 1, 1), b(1, 1, 1);
    s.SampleP4(a, b);
    EXPECT_TRUE(Same(a, V(0, 0, 0)) && Same(b, V(0, 0, 0)));
}

TEST(BladeSampler, BladesAreFoundInThePartsExtendData)
{
    REF<VertexModel> model(new VertexModel());
    // Part 0 holds a nested blade ahead of two at the outer level, and their names differ in case
    // alone. That separates document order from nesting depth, and exact matching from loose
    // matching.
    model->extend.push_back(ExtendData(u"<model><parts>" + Blade(u"sword", u"12", u"7") + u"</parts>" +
                                       Blade(u"Axe", u" -3", u"x9") + Blade(u"axe", u"", u"4") +
                                       u"</model>"));
    model->extend.push_back(ExtendData(u"<not xml"));
    struct Case
    {
        unsigned part;
        const char16_t* name;
        int found;
        const char* blade;
        unsigned first, second;
    };
    // The 77s are the values the outputs start with: a search that fails must leave both indices
    // alone. A null name asks for the first blade of the part.
    const Case cases[] = {
        {0, nullptr, 1, "sword", 12, 7},        // the first in document order, nested
        {0, u"axe", 1, "axe", 0, 4},            // exact and case-sensitive; a missing index reads 0
        {0, u"Axe", 1, "Axe", unsigned(-3), 0}, // a sign read; no digits read 0
        {0, u"ax", 0, "", 77, 77},              // no prefix match
        {1, nullptr, 0, "", 77, 77},            // a text that does not parse
        {2, nullptr, 0, "", 77, 77},            // the part count itself
    };
    for (const Case& c : cases)
    {
        // Fresh outputs for each case keep a result from an earlier row from hiding a missing
        // write.
        qfx_singlebyte::XString name;
        unsigned first = 77, second = 77;
        EXPECT_EQ(k3d::GetBladeInfoFromExtendData(model, c.part, c.name, name, first, second), c.found)
            << c.part << " " << c.blade;
        EXPECT_STREQ(name, c.blade);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
    }
    qfx_singlebyte::XString name;
    unsigned first = 0, second = 0;
    EXPECT_EQ(k3d::GetBladeInfoFromExtendData(nullptr, 0, nullptr, name, first, second), 0);
    REF<VertexModel> bare(new VertexModel());
    // The part is in range here but its extend data is null, which differs from the null model
    // above and from the part index past the end.
    EXPECT_EQ(k3d::GetBladeInfoFromExtendData(bare, 0, nullptr, name, first, second), 0);
}

// ---- strips ----

namespace
{
class Strip
{
public:
    // The clock starts at 1000 because the strip's stamps are taken from it. The strip is built
    // from d, so d has to be constructed first.
    Strip() : strip(new k3d::_BladeStrip(&d.device())) { d.clock->now = 1000; }
    k3d::_BladeStripImpl& impl() { return strip->impl; }
    // A smoothed sample without tangents at the clock's time.
    void Push(uint64_t at, const K3Vector3& a, const K3Vector3& b)
    {
        // The clock moves before the push, since the push reads it to stamp the new pairs.
        d.clock->now = at;
        impl().PushPV2(a, V(0, 0, 0), b, V(0, 0, 0));
    }
    // Each pair is two neighbouring vertices, the first end at the even index and the second at
    // the odd one.
    size_t Pairs() { return impl().vertices.size() / 2; }
    // The draws from user memory logged since the last clear.
    std::vector<D3D9NullCall> Draws()
    {
        // All three kinds of draw call are gathered, so a stray draw of another kind would also
        // upset the count that the tests check.
        std::vector<D3D9NullCall> out;
        for (const D3D9NullCall& c : d.d.logCopy())
            if (c.kind == D3D9_CALL_DRAW_UP || c.kind == D3D9_CALL_DRAW || c.kind == D3D9_CALL_DRAW_INDEXED)
                out.push_back(c);
        return out;
    }

    // Members are built in this order and destroyed in reverse, so the device exists before the
    // strip and outlives it. Swapping the two would hand the strip a device that is not yet
    // constructed.
    ParticleDevice d;
    REF<k3d::_BladeStrip> strip;
};
} // namespace

TEST(BladeStrip, SubdivisionFollowsTheGapAndIsCapped)
{
    struct Case
    {
        const char* what;
        float maxDistance;
        float move; // of the tip, along x
        size_t pairs;
    };
    // The count is the whole part of move / maxDistance, plus one, held to 128. 1.2 / 0.5 = 2.4
    // gives 3, and 0.3 / 0.5 = 0.6 gives 1. With -0.5 the quotient -2.4 becomes -2, plus one is
    // -1, which as unsigned is huge and meets the cap. With -1 the sum is exactly 0.
    const Case cases[] = {
        {"1.2 over 0.5: 2 + 1 segments", 0.5f, 1.2f, 3},
        {"a jump of 1000 is capped", 0.5f, 1000.0f, 128},
        {"below maxDistance one pair", 0.5f, 0.3f, 1},
        {"maxDistance 0: one pair", 0.0f, 5.0f, 1},
        {"a quotient of 3e9, past the signed range", 1e-9f, 3.0f, 128},
        {"a negative maxDistance wraps to the cap", -0.5f, 1.2f, 128},
        {"a quotient of -1 appends nothing", -1.0f, 1.0f, 0},
    };
    for (const Case& c : cases)
    {
        Strip s;
        s.impl().maxDistance = c.maxDistance;
        s.impl().timeOut = 500;
        // The first sample has nothing to join to, so it is just remembered and no pair appears.
        s.Push(1000, V(0, 0, 0), V(0, 1, 0));
        EXPECT_EQ(s.Pairs(), 0u) << c.what;
        // One end stays put and the other moves, so the gap that decides the subdivision cannot be
        // read from the first end alone.
        s.Push(1300, V(0, 0, 0), V(c.move, 1, 0));
        ASSERT_EQ(s.Pairs(), c.pairs) << c.what;
        // The previous sample moves on even when nothing was appended.
        EXPECT_TRUE(Same(s.impl().prevSecond, V(c.move, 1, 0))) << c.what;
        if (!c.pairs)
            continue;
        // New pairs go to the back, so the last two vertices are the sample just pushed. Its stamp
        // is the time it dies: pushed at 1300 with a timeOut of 500, that is 1800.
        const auto& v = s.impl().vertices;
        EXPECT_TRUE(Same(v[v.size() - 1].position, V(c.move, 1, 0))) << c.what;
        EXPECT_TRUE(Same(v[v.size() - 2].position, V(0, 0, 0))) << c.what;
        EXPECT_EQ(v.back().stamp, 1800u) << c.what;
        EXPECT_EQ(v[0].v, 0.0f);
        EXPECT_EQ(v[1].v, 1.0f);
    }
}

TEST(BladeStrip, IntermediatePairsLieOnTheCurveAndExpireInOrder)
{
    Strip s;
    s.Push(1000, V(0, 0, 0), V(0, 1, 0));
    s.Push(1300, V(0, 0, 0), V(1.2f, 1, 0));
    const auto& v = s.impl().vertices;
    // The checks below index up to v[4], so a wrong count has to stop the test.
    ASSERT_EQ(v.size(), 6u);
    // Stamps spread over the 300 ms since the previous sample.
    EXPECT_EQ(v[0].stamp, 1600u);
    // Three segments split the 300 ms into sample times 1100, 1200 and 1300. Adding the default
    // life of 500 gives 1600, 1700 and 1800. Both vertices of a pair share one stamp, so they
    // expire together.
    EXPECT_EQ(v[1].stamp, 1600u);
    EXPECT_EQ(v[2].stamp, 1700u);
    EXPECT_EQ(v[4].stamp, 1800u);
    // With zero tangents the Hermite curve is 3t^2 - 2t^3 of the way.
    const float t = 1.0f / 3.0f, k = 3 * t * t - 2 * t * t * t;
    // At t = 1/3 the factor is 3/9 - 2/27 = 7/27, about 0.259, so x is about 0.311. A straight
    // line would have given 0.4.
    EXPECT_NEAR(v[1].position.x, 1.2f * k, 1e-5f);
    EXPECT_NEAR(v[1].position.y, 1.0f, 1e-6f);
}

TEST(BladeStrip, RawSamplesGiveCatmullRomTangentsOneSampleBehind)
{
    Strip s;
    k3d::_BladeStripImpl& impl = s.impl();
    // A tangent needs a neighbour on each side, so two raw samples just fill the history and
    // hasPrevious stays 0.
    impl.PushP4(V(0, 0, 0), V(0, 1, 0));
    impl.PushP4(V(1, 0, 0), V(1, 1, 0));
    EXPECT_EQ(impl.sampleCount, 2u);
    EXPECT_EQ(impl.hasPrevious, 0);
    // The third sample makes x = 1 the middle one, with tangent (4 - 0) / 2 = 2. It becomes the
    // previous smoothed sample, and no pair is appended yet.
    impl.PushP4(V(4, 0, 0), V(4, 1, 0));
    // The middle sample, with half the difference of its neighbours.
    EXPECT_EQ(impl.hasPrevious, 1);
    EXPECT_TRUE(Same(impl.prevFirst, V(1, 0, 0)));
    EXPECT_TRUE(Same(impl.prevFirstVelocity, V(2, 0, 0)));
    EXPECT_TRUE(Same(impl.prevSecondVelocity, V(2, 0, 0)));
    EXPECT_EQ(s.Pairs(), 0u);
    // Now x = 4 has both neighbours, so the stretch from 1 to 4 is appended. The newest raw
    // sample, at 5, is not yet in the trail.
    impl.PushP4(V(5, 0, 0), V(5, 1, 0));
    EXPECT_TRUE(Same(impl.prevFirst, V(4, 0, 0)));
    EXPECT_GT(s.Pairs(), 0u);
}

TEST(BladeStrip, AStillSamplerAddsNothingAndTheTrailExpires)
{
    Strip s;
    // A limit far above the step of 1 keeps each move to a single pair, so the counts below can be
    // read as counts of moves.
    s.impl().maxDistance = 10.0f;
    s.Push(1000, V(0, 0, 0), V(0, 1, 0));
    s.Push(1020, V(1, 0, 0), V(1, 1, 0));
    s.Push(1040, V(2, 0, 0), V(2, 1, 0));
    ASSERT_EQ(s.Pairs(), 2u);
    // Twelve more pushes from the same spot must not add pairs or renew the old stamps, otherwise
    // the trail of a resting blade would never fade.
    for (uint64_t t = 1060; t < 1300; t += 20)
        s.Push(t, V(2, 0, 0), V(2, 1, 0));
    EXPECT_EQ(s.Pairs(), 2u);
    // One millisecond before the older pair's stamp of 1520, both pairs are alive and there is
    // enough to draw.
    s.d.clock->now = 1519;
    EXPECT_EQ(s.impl().Render(K3Matrix4::IDENTITY, 0, 0), 1);
    EXPECT_EQ(s.Pairs(), 2u);
    // The pairs live until 1020 + 500 and 1040 + 500.
    s.d.clock->now = 1540;
    // The newer pair's stamp is exactly 1540, so a pair is dropped as soon as the clock reaches
    // its stamp, not one tick later. Rendering does the trimming, with no further push needed.
    EXPECT_EQ(s.impl().Render(K3Matrix4::IDENTITY, 0, 0), 0);
    EXPECT_EQ(s.Pairs(), 0u);
}

TEST(BladeStrip, SlowMovementAccumulatesFromTheLastAcceptedSample)
{
    Strip s;
    s.impl().minDistance = 0.1f;
    s.impl().maxDistance = 10.0f;
    std::vector<size_t> pairs;
    for (int frame = 0; frame < 7; ++frame)
    {
        // A step of 0.0501 is below minDistance, but two steps make 0.1002 and pass. Frames 2, 4
        // and 6 therefore append. The rejected sample must not become the previous one, or every
        // gap would stay at 0.0501 and slow movement would leave no trail.
        const float x = 0.0501f * float(frame);
        s.Push(1000 + uint64_t(frame) * 16, V(x, 0, 0), V(x, 1, 0));
        pairs.push_back(s.Pairs());
    }
    EXPECT_EQ(pairs, (std::vector<size_t>{0, 0, 1, 1, 2, 2, 3}));
}

TEST(BladeStrip, RenderDrawsOneStripWithUFromTheOldestPair)
{
    Strip s;
    s.impl().maxDistance = 10.0f;
    s.Push(1000, V(0, 0, 0), V(0, 1, 0));
    s.Push(1010, V(1, 0, 0), V(1, 1, 0));
    // The first push primes and the second appends, so there is one pair here. A single pair spans
    // no triangle, so Render has to return 0 without drawing.
    ASSERT_EQ(s.impl().vertices.size(), 2u);
    s.d.d.ClearLog();
    EXPECT_EQ(s.impl().Render(K3Matrix4::IDENTITY, 0, 0), 0);
    EXPECT_TRUE(s.Draws().empty());

    s.Push(1020, V(2, 0, 0), V(2, 1, 0));
    // The log is cleared again so that the one draw found below must come from this Render.
    s.d.d.ClearLog();
    EXPECT_EQ(s.impl().Render(K3Matrix4::IDENTITY, 0xFFFFFFFFu, 0), 1);
    const auto draws = s.Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitiveType, D3DPT_TRIANGLESTRIP);
    // A strip of n vertices makes n - 2 triangles, so the four vertices of two pairs give 2.
    EXPECT_EQ(draws[0].primitiveCount, 2u);
    // The stride is checked before the bytes are read as VVertex_PDT, because that cast is
    // meaningful only when the drawn layout is the same.
    EXPECT_EQ(draws[0].stride, 24u);
    ASSERT_EQ(draws[0].vertices.size(), 4u * 24u);
    const auto* drawn = reinterpret_cast<const k3d::VVertex_PDT*>(draws[0].vertices.data());
    // With two pairs u is 2/2 for the oldest and 1/2 for the newest. It shifts as pairs come and
    // go, so it is looked at in the drawn data.
    EXPECT_EQ(drawn[0].u, 1.0f);
    EXPECT_EQ(drawn[1].u, 1.0f);
    EXPECT_EQ(drawn[2].u, 0.5f);
    EXPECT_EQ(drawn[3].u, 0.5f);
    EXPECT_EQ(drawn[3].v, 1.0f);
    // The oldest pair was pushed at 1010 and lives the default 500 ms.
    EXPECT_EQ(drawn[0].stamp, 1510u);
}

TEST(BladeStrip, ResetsStartANewTrail)
{
    Strip s;
    s.impl().maxDistance = 10.0f;
    s.Push(1000, V(0, 0, 0), V(0, 1, 0));
    s.Push(1010, V(1, 0, 0), V(1, 1, 0));
    s.Push(1020, V(2, 0, 0), V(2, 1, 0));
    ASSERT_EQ(s.Pairs(), 2u);

    // The old trail stays; the new samples are not joined to it.
    s.impl().Reset_Pos_Velocity();
    // With no samples to cover, the box returns to FULLBOX instead of keeping the old trail's
    // extent.
    EXPECT_EQ(s.impl().boundBox.min.x, K3RadiusBox3::FULLBOX.min.x);
    // This push primes again and appends nothing. Had it been joined to the sample at x = 2, the
    // gap of 48 over a maxDistance of 10 would have added five pairs.
    s.Push(1030, V(50, 0, 0), V(50, 1, 0));
    EXPECT_EQ(s.Pairs(), 2u);
    // After the reset the box covers the new points only.
    EXPECT_EQ(s.impl().boundBox.min.x, 50.0f);
    EXPECT_EQ(s.impl().boundBox.max.y, 1.0f);
    // The box runs from (50, 0, 0) to (50, 1, 0), so its radius is half of that length of 1.
    EXPECT_NEAR(s.impl().boundBox.radius, 0.5f, 1e-6f);
    s.Push(1040, V(51, 0, 0), V(51, 1, 0));
    ASSERT_EQ(s.Pairs(), 3u);
    // Vertices 0 to 3 are the old trail, so index 4 opens the first pair of the new one.
    EXPECT_EQ(s.impl().vertices[4].position.x, 51.0f);

    // Unlike Reset_Pos_Velocity, a full Reset also throws away the pairs already laid.
    s.impl().Reset();
    EXPECT_EQ(s.Pairs(), 0u);
    EXPECT_EQ(s.impl().hasPrevious, 0);
    EXPECT_EQ(s.impl().boundBox.max.x, K3RadiusBox3::FULLBOX.max.x);
    // Comparing addresses shows that the strip hands out the box of its impl, so callers see later
    // changes to it.
    EXPECT_EQ(&s.strip->get_BoundBox(), &s.impl().boundBox);
}

TEST(BladeStrip, UpdateAsksTheSamplerAndDrawSubsetPicksTheEffect)
{
    Strip s;
    REF<VertexModel> model(new VertexModel());
    REF<k3d::_BladeStripVertexSampler> sampler(new k3d::_BladeStripVertexSampler(model, 0, 0, 1));
    s.strip->set_Sampler(sampler);
    s.impl().maxDistance = 10.0f;
    for (int64_t t = 0; t < 5; ++t)
    {
        // The two clocks are independent: the sampler's tick moves the model's vertices, while the
        // device clock stamps the pairs. Both have to advance for a moving trail.
        sampler->tick = k3d::TimeTick{t, t};
        s.d.clock->now = 1000 + uint64_t(t) * 10;
        s.strip->Update();
    }
    // Two fill the history, the third primes, two more append.
    EXPECT_EQ(s.Pairs(), 2u);
    EXPECT_EQ(s.strip->get_VertexCount(0), 4u);
    // Room for four vertices of three floats, exactly what the strip holds. The call below asks
    // for an end of 99, so it must be cut to the vertex count or it would overrun this array.
    float out[12] = {};
    EXPECT_EQ(s.strip->CalcVertex(0, out, 0, 99, 0x2, {}, 0), 1);
    // The trail runs one sample behind: ticks 0 and 1 append nothing, and the two pairs stand at
    // ticks 2 and 3. Vertex 0 has x = 0 + 2 and vertex 1 has x = 1 + 2.
    EXPECT_EQ(out[0], 2.0f); // vertex 0 at tick 2
    EXPECT_EQ(out[3], 3.0f); // vertex 1 at tick 2
    // For 0x100 each vertex gives two floats. The range starts at vertex 1, so out[0] and out[1]
    // are the u and v of the first pair's tip.
    EXPECT_EQ(s.strip->CalcVertex(0, out, 1, 3, 0x100, {}, 0), 1);
    EXPECT_EQ(out[1], 1.0f); // the tip's v
    // A first index equal to the count leaves an empty range, and 0x10 on the next line is data
    // the strip does not supply. Both answer 0.
    EXPECT_EQ(s.strip->CalcVertex(0, out, 4, 5, 0x2, {}, 0), 0);
    EXPECT_EQ(s.strip->CalcVertex(0, out, 0, 1, 0x10, {}, 0), 0);

    // A new sampler resets the strip.
    s.strip->set_Sampler(nullptr);
    EXPECT_EQ(s.Pairs(), 0u);
    // Without a sampler Update must do nothing, not even count a sample.
    s.strip->Update();
    EXPECT_EQ(s.impl().sampleCount, 0u);

    void* out2 = nullptr;
    EXPECT_EQ(s.strip->QueryInterface(k3d::IID_BladeStrip, &out2), 1);
    s.strip->Release();
    EXPECT_EQ(s.impl().QueryInterface(k3d::IID_BladeStripImpl, &out2), 1);
    s.impl().Release();
}

// ---- the blade node ----

namespace
{
// Saving to bytes lets two strips be compared whole. EXPECT is used because the ASSERT macros
// return without a value and do not compile in a function that returns one.
modeltest::Bytes Saved(const k3d::_BladeStripImpl& impl)
{
    XbcFileWrite w;
    EXPECT_EQ(impl.Save(&w), 1);
    modeltest::Bytes bytes;
    EXPECT_TRUE(modeltest::SaveBytes(w, bytes));
    return bytes;
}
} // namespace

TEST(BladeStripFile, SaveLoadSaveGivesTheSameBytes)
{
    Strip a;
    k3d::_BladeStripImpl& impl = a.impl();
    // Each field gets a distinct value so that a dropped or swapped one shows up in the comparison
    // of bytes.
    impl.timeOut = 750;
    impl.color = 0x80FF4020;
    impl.minDistance = 0.25f;
    impl.maxDistance = 0.75f;
    impl.mtl.m_dwRefColor = 0x10203040;
    impl.mtl.m_uTechnique = 2;
    impl.mtl.Mtl.Power = 7.5f;
    impl.mtl.Mtl.dwReserved[1] = 0xABCD;
    a.strip->set_ShaderFile("fx/blade.fx");
    // The folder is cut off when the name is set, so the bare file name is what gets saved.
    EXPECT_STREQ(impl.mtl.ShaderFile, "blade.fx");
    const modeltest::Bytes first = Saved(impl);

    Strip b;
    // The second strip already carries a trail before loading, so the empty strip seen afterwards
    // must be the work of Load.
    b.Push(1000, V(0, 0, 0), V(0, 1, 0));
    b.Push(1010, V(1, 0, 0), V(1, 1, 0));
    REF<XbcFile> node = modeltest::ReadBack(first);
    ASSERT_EQ(b.impl().Load(node), 1);
    EXPECT_EQ(b.impl().timeOut, 750u);
    EXPECT_EQ(b.impl().color, 0x80FF4020u);
    EXPECT_EQ(b.impl().maxDistance, 0.75f);
    EXPECT_EQ(b.impl().mtl.Mtl.Power, 7.5f);
    EXPECT_EQ(b.impl().mtl.m_uTechnique, 2u);
    // Loading resets the strip.
    EXPECT_EQ(b.Pairs(), 0u);
    EXPECT_EQ(b.impl().hasPrevious, 0);
    // This comparison also covers the fields not checked one by one above, such as minDistance,
    // m_dwRefColor and the reserved word of the material.
    EXPECT_EQ(Saved(b.impl()), first);
}

TEST(BladeStripFile, RefusedNodesLeaveTheStripAsItWas)
{
    // The node varies in three ways: its magic, the size of its data block, and whether TimeOut
    // has the type that Load asks for. Changing one at a time ties each refusal to a single cause.
    auto node = [](int64_t magic, size_t block, bool floatTimeOut)
    {
        return meshtest::Node(
            [&](XbcNodeWriter& w)
            {
                w.SetMagic(magic);
                if (floatTimeOut)
                    w.SetValueF("TimeOut", 1.0f);
                else
                    w.SetValueDW("TimeOut", 99);
                const std::vector<uint8_t> bytes(block, 0x11);
                if (block)
                    w.m_data.Write(bytes.data(), uint32_t(block));
            });
    };
    Strip s;
    s.impl().timeOut = 321;
    EXPECT_EQ(s.impl().Load(nullptr), 0);
    // Here the block size is the accepted 92 and the magic is wrong. The next two lines have the
    // right magic and a block that is too short or empty.
    EXPECT_EQ(s.impl().Load(node(modeltest::MagicOf("KMS PART"), 92, false)), 0);
    EXPECT_EQ(s.impl().Load(node(modeltest::MagicOf("KMS BLAD"), 60, false)), 0);
    EXPECT_EQ(s.impl().Load(node(modeltest::MagicOf("KMS BLAD"), 0, false)), 0);
    // The refused nodes carry a TimeOut of 99, so 321 shows that none of it was stored.
    EXPECT_EQ(s.impl().timeOut, 321u);
    // A value of the wrong type throws instead of returning 0, and it too must leave the old value
    // in place. Direct callers of Load have to be ready for both outcomes.
    EXPECT_THROW(s.impl().Load(node(modeltest::MagicOf("KMS BLAD"), 92, true)), std::exception);
    EXPECT_EQ(s.impl().timeOut, 321u);
    // The loader of files reports it as not loaded.
    EXPECT_FALSE(k3d::_HlpLoadBladeStrip(&s.d.device(), node(modeltest::MagicOf("KMS BLAD"), 92, true)));
    // The same magic and block with a TimeOut of the right type loads, so the failure just above
    // is due to the type alone.
    REF<k3d::_BladeStrip> loaded =
        k3d::_HlpLoadBladeStrip(&s.d.device(), node(modeltest::MagicOf("KMS BLAD"), 92, false));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->impl.timeOut, 99u);
    // Without a texture value no texture is written back.
    XbcFileWrite w;
    loaded->Save(&w);
    REF<XbcFile> back = modeltest::ReadBack(w);
    qfx_singlebyte::XString texture;
    // The value is expected in the saved node exactly when the strip holds a texture. The shader
    // name on the next line is written in either case.
    EXPECT_EQ(back->GetValueS("Texture", texture), loaded->impl.mtl.m_pTextures[0] ? 1 : 0);
    EXPECT_EQ(back->GetValueS("Shader", texture), 1);
}

// ---- the editor's properties ----

namespace
{
// A null set or one without this group gives an empty list. The list holds plain pointers and
// takes no references, so the set has to stay alive while they are used.
std::vector<PropertyDescribe*> Entries(IPropertyExtraction* set)
{
    if (!set)
        return {};
    IPropertyExtraction::PropertySet* all = set->GetPropertySet();
    auto at = all->find("");
    return at == all->end() ? std::vector<PropertyDescribe*>() : at->second;
}

// The ids come back in the set's own order, so comparing the whole list checks the order in which
// entries are shown as well as their names.
std::vector<std::string> Ids(IPropertyExtraction* set)
{
    std::vector<std::string> out;
    for (PropertyDescribe* p : Entries(set))
        out.push_back(static_cast<PropertyExtractionBase::VariableBase*>(p)->GetId());
    return out;
}

// A missing id marks the test as failed but lets it run on, so Get and Put both have to cope with
// the null returned here.
PropertyDescribe* Find(IPropertyExtraction* set, const std::string& id)
{
    for (PropertyDescribe* p : Entries(set))
        if (static_cast<PropertyExtractionBase::VariableBase*>(p)->GetId() == id)
            return p;
    ADD_FAILURE() << "no entry " << id;
    return nullptr;
}

std::string Get(IPropertyExtraction* set, const std::string& id)
{
    qfx_singlebyte::XString v;
    if (PropertyDescribe* p = Find(set, id))
        p->GetValue(v);
    return static_cast<const char*>(v);
}

// The result of SetValue is passed through, 0 meaning the text was not taken. An absent entry
// gives 0 as well, but Find has then already failed the test.
int Put(IPropertyExtraction* set, const std::string& id, const char* text)
{
    PropertyDescribe* p = Find(set, id);
    return p ? p->SetValue(text) : 0;
}
} // namespace

TEST(BladeStripProperties, TheStripAndItsSamplerEditAsText)
{
    Strip s;
    ATL::CComPtr<IPropertyExtraction> set = s.strip->CreatePropertyExtraction();
    ASSERT_TRUE(set);
    EXPECT_EQ(Ids(set), (std::vector<std::string>{"ShaderFile", "Technique", "TextureFile", "StripCount",
                                                  "Life", "Color", "MinDistance", "MaxDistance", "Sampler"}));
    EXPECT_EQ(Get(set, "Life"), "500");
    EXPECT_EQ(Put(set, "Life", "750"), 1);
    EXPECT_EQ(s.impl().timeOut, 750u);
    EXPECT_EQ(Put(set, "MinDistance", "0.25"), 1);
    EXPECT_EQ(s.impl().minDistance, 0.25f);
    EXPECT_EQ(Get(set, "MinDistance"), "0.25");
    // The default colour is 0xFFFFFFFF, shown as an unsigned decimal number and not as -1 or in
    // hex.
    EXPECT_EQ(Get(set, "Color"), "4294967295");
    EXPECT_EQ(Put(set, "Technique", "3"), 1);
    EXPECT_EQ(s.impl().mtl.m_uTechnique, 3u);
    // The count of vertices is shown, not set.
    EXPECT_EQ(Put(set, "StripCount", "9"), 0);
    EXPECT_EQ(Get(set, "StripCount"), "0");

    // The same entry is asked for its child before and after a sampler is set. The child therefore
    // has to be looked up at each call, not fixed when the set was created.
    PropertyDescribe* sampler = Find(set, "Sampler");
    ASSERT_TRUE(sampler);
    EXPECT_EQ(sampler->GetChild(), nullptr);
    REF<VertexModel> model(new VertexModel());
    REF<k3d::_BladeStripVertexSampler> vs(new k3d::_BladeStripVertexSampler(model, 0, 1, 2));
    s.strip->set_Sampler(vs);
    IPropertyExtraction* child = sampler->GetChild();
    ASSERT_TRUE(child);
    EXPECT_EQ(Ids(child), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(Get(child, "Second"), "2");
    // Writing through the child set changes the live sampler itself, as the next line checks.
    EXPECT_EQ(Put(child, "First", "6"), 1);
    EXPECT_EQ(vs->first, 6u);

    ParticleDevice d;
    REF<k3d::model::_SkinPlayer> player(new k3d::model::_SkinPlayer());
    player->set_Skeleton(skintest::TwoBones(d.device()));
    REF<k3d::_BladeStripSkeletonSampler> ss(new k3d::_BladeStripSkeletonSampler(player, 0, 1));
    ATL::CComPtr<IPropertyExtraction> bones = ss->CreatePropertyExtraction();
    // The bone sampler stores indices but edits as names: index 1 shows as "upper", and writing
    // "lower" is resolved to index 0.
    EXPECT_EQ(Get(bones, "Second"), "upper");
    EXPECT_EQ(Put(bones, "Second", "lower"), 1);
    EXPECT_EQ(ss->second, 0);
}

// ---- the editor ----

namespace
{
class BladeEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(folder);
        // Both resource managers get the factory for real files, because the editor opens models,
        // skeletons and actions by path.
        d.device().GetMgrVMObj()->set_ResFactory(files);
        d.device().GetMgrRAMObj()->set_ResFactory(files);
        // This puts the device clock at 2 seconds, which the sampler's tick later shows as 2000
        // ms.
        d.At(2);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    // Binary mode keeps the bytes unchanged. The full path is returned because the editor stores
    // and saves the name it is given.
    std::string Write(const std::string& name, const modeltest::Bytes& bytes)
    {
        const std::filesystem::path path = folder / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path.string();
    }
    // A frame model of four vertices, with a blade in its extend data when
    // given.
    std::string Frame(const std::string& name, const std::u16string& extend)
    {
        frametest::FrameSpec spec;
        // The lambda holds extend by reference. That works because PutFrame is called inside this
        // function, while the argument is still alive.
        if (!extend.empty())
            spec.first = [&](XbcNodeWriter& w) {
                w.AddNode("ExtData")->m_data.Write(extend.data(), uint32_t(extend.size() * sizeof(char16_t)));
            };
        XbcFileWrite w;
        frametest::PutFrame(w, spec);
        return Write(name, modeltest::FileBytes(w));
    }
    std::string Skeleton()
    {
        modeltest::SkeletonSpec skeleton;
        skeleton.parts = {modeltest::Part(0)};
        skeleton.bones = {modeltest::Bone(u"root", -1), modeltest::Bone(u"tip", 0)};
        return Write("hero.k3ske", modeltest::SkeletonFile(skeleton));
    }
    std::string Action()
    {
        // One bone gets four poses whose second coordinate runs 0, 1, 2, 3, so the action has some
        // length to play.
        modeltest::ActionSpec spec;
        spec.bones = {modeltest::ActionBone{0,
                                            {modeltest::Pose(0, {0, 0, 0}), modeltest::Pose(1, {0, 1, 0}),
                                             modeltest::Pose(2, {0, 2, 0}), modeltest::Pose(3, {0, 3, 0})},
                                            {}}};
        return Write("swing.k3act", modeltest::ActionFile(spec));
    }
    REF<k3d::_BladeStripEditor> Editor() { return k3d::_HlpCreateBladeStripEditor(&d.device()); }

    ParticleDevice d;
    // The process id in the name keeps test processes running side by side from deleting each
    // other's files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("k3dblade_" + std::to_string(::getpid()));
    REF<VFile2ResFactory> files{new VFile2ResFactory()};
};

// The reference taken by the query is given back at once, so the result is borrowed and valid only
// while the editor keeps that sampler. Fetch it again after each change of the sampler file.
template <class T> T* As(k3d::_BladeStripSampler* s, uint64_t iid)
{
    void* out = nullptr;
    if (!s || !s->QueryInterface(iid, &out))
        return nullptr;
    s->Release();
    return static_cast<T*>(static_cast<k3d::_BladeStripSampler*>(out));
}
} // namespace

TEST_F(BladeEditor, AModelFileGivesAVertexSamplerOnItsFirstBlade)
{
    REF<k3d::_BladeStripEditor> e = Editor();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->autoUpdate, 1);
    // With nothing loaded the duration is 1 and not 0.
    EXPECT_EQ(e->get_ActDuration(0), 1);

    const std::string sword = Frame("sword.k3f", u"<model>" + Blade(u"edge", u"1", u"3") + u"</model>");
    e->set_SamplerFile(qfx_singlebyte::XString(sword.c_str()));
    auto* v = As<k3d::_BladeStripVertexSampler>(e->sampler, k3d::IID_BladeStripVertexSampler);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->first, 1u);
    EXPECT_EQ(v->second, 3u);
    // The sampler starts from the device clock that SetUp moved to 2 seconds.
    EXPECT_EQ(v->tick.m_CurTime, 2000);
    EXPECT_STREQ(e->samplerFile, sword.c_str());
    // A frame model has no player: the action is not taken.
    e->set_ActionFile(qfx_singlebyte::XString(Action().c_str()));
    // A name that cannot be used is not kept either, so the stored names describe what is really
    // loaded. The skin name below follows the same rule.
    EXPECT_TRUE(e->actionFile.IsEmpty());
    e->set_SkinFile("skin.k3s");
    EXPECT_TRUE(e->skinFile.IsEmpty());

    // Without a blade both ends are vertex 0; a file that is not there
    // keeps the sampler and the name.
    const std::string plain = Frame("plain.k3f", u"");
    e->set_SamplerFile(qfx_singlebyte::XString(plain.c_str()));
    // The sampler was replaced by the new file, so the earlier pointer must not be used and is
    // fetched again.
    v = As<k3d::_BladeStripVertexSampler>(e->sampler, k3d::IID_BladeStripVertexSampler);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->first, 0u);
    EXPECT_EQ(v->second, 0u);
    // The plain pointer serves for an identity check: a failed load must keep this very sampler,
    // not build an equal one.
    k3d::_BladeStripSampler* before = e->sampler;
    e->set_SamplerFile((folder / "missing.k3f").string().c_str());
    EXPECT_EQ(e->sampler.get(), before);
    EXPECT_STREQ(e->samplerFile, plain.c_str());

    // Drawn with the model: the flags stay in the caller's argument.
    k3d::_RenderArgument arg;
    arg.Flags = 0x40000;
    arg.Time = k3d::TimeTick{40, 40};
    e->DrawSubset(&d.device(), K3Matrix4::IDENTITY, arg);
    // DrawSubset changes the caller's argument: 0x100000 is added, while 0x20 stays clear for a
    // frame model. A skeleton sampler sets 0x20 as well.
    EXPECT_TRUE(arg.Flags & 0x100000);
    EXPECT_FALSE(arg.Flags & 0x20);
    // The time of the draw call replaces the tick from the device clock, in the sampler and in the
    // editor alike.
    EXPECT_EQ(v->tick.m_AniTime, 40);
    EXPECT_EQ(e->tick.m_AniTime, 40);
}

TEST_F(BladeEditor, ASkeletonFileGivesABoneSamplerThatPlaysTheAction)
{
    REF<k3d::_BladeStripEditor> e = Editor();
    e->set_SamplerFile(qfx_singlebyte::XString(Skeleton().c_str()));
    auto* s = As<k3d::_BladeStripSkeletonSampler>(e->sampler, k3d::IID_BladeStripSkeletonSampler);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->player);
    ASSERT_TRUE(s->player->get_Skeleton());
    EXPECT_EQ(s->player->get_SkinCount(), 1u);
    // No bone has been chosen yet, so both ends start at bone 0, much as a model without a blade
    // starts at vertex 0.
    EXPECT_EQ(s->first, 0);
    EXPECT_EQ(s->second, 0);
    // A skeleton of its own belongs to a sampled skinned model only.
    e->set_SkeletonFile("other.k3ske");
    EXPECT_TRUE(e->skeletonFile.IsEmpty());

    const std::string action = Action();
    e->set_ActionFile(qfx_singlebyte::XString(action.c_str()));
    EXPECT_STREQ(e->actionFile, action.c_str());
    // The action file is handed to the player and not just remembered by name, so it must turn up
    // in part 0 of the player's action set.
    const k3d::model::_ActionPartInst* part = s->player->get_ActionSet().get_Part(0);
    ASSERT_TRUE(part);
    ASSERT_TRUE(part->get_Action());
    EXPECT_GT(e->get_ActDuration(0), 0);

    k3d::_RenderArgument arg;
    arg.Flags = 0x40000;
    e->DrawSubset(&d.device(), K3Matrix4::IDENTITY, arg);
    EXPECT_TRUE(arg.Flags & 0x20);
}

TEST_F(BladeEditor, TheFourNamesRoundTripThroughTheBladeNode)
{
    REF<k3d::_BladeStripEditor> a = Editor();
    const std::string skeleton = Skeleton(), action = Action();
    a->set_SamplerFile(qfx_singlebyte::XString(skeleton.c_str()));
    a->set_ActionFile(qfx_singlebyte::XString(action.c_str()));
    // A life other than the default 500 shows that the strip's own settings travel in the same
    // node as the file names.
    a->impl.timeOut = 900;
    XbcFileWrite w;
    ASSERT_EQ(a->Save(&w), 1);
    const modeltest::Bytes bytes = modeltest::FileBytes(w);

    REF<k3d::_BladeStripEditor> b = Editor();
    // Loading the node opens the named files again to rebuild the sampler, so they must still be
    // on disk at this point.
    ASSERT_EQ(b->Load(modeltest::ReadBack(bytes)), 1);
    EXPECT_STREQ(b->samplerFile, skeleton.c_str());
    EXPECT_STREQ(b->actionFile, action.c_str());
    EXPECT_TRUE(b->skeletonFile.IsEmpty());
    EXPECT_EQ(b->impl.timeOut, 900u);
    ASSERT_TRUE(As<k3d::_BladeStripSkeletonSampler>(b->sampler, k3d::IID_BladeStripSkeletonSampler));
    XbcFileWrite again;
    ASSERT_EQ(b->Save(&again), 1);
    // Equal bytes cover the names and the strip's settings together.
    EXPECT_EQ(modeltest::FileBytes(again), bytes);

    // A name of another type is not loaded and changes nothing.
    REF<XbcFile> bad = meshtest::Node(
        [](XbcNodeWriter& n)
        {
            // The magic is right and just the type of the name is wrong. The editor's Load returns
            // 0 for this, where the strip's own Load throws on a value of the wrong type.
            n.SetValueDW("SamplerFile", 1);
            n.SetMagic(k3d::kBladeMagic);
        });
    EXPECT_EQ(b->Load(bad), 0);
    EXPECT_STREQ(b->samplerFile, skeleton.c_str());

    ATL::CComPtr<IPropertyExtraction> set = b->CreatePropertyExtraction();
    EXPECT_EQ(Ids(set), (std::vector<std::string>{"_BladeStrip", "SamplerFile", "SkeletonFile", "ActionFile",
                                                  "SkinFile"}));
    EXPECT_EQ(Get(set, "ActionFile"), action);
}
