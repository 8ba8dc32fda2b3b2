// The particle location controllers on a render-able of the test's own
// (which counts its posings and answers known vertices), the pursuit's
// integration, and the named emission points of extend data written here
// in UTF-16.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "k3dparticle.h"
#include "k3drenderable.h"
#include "model/meshfixture.h"
#include "particlefixture.h"
#include "xbcfile.h"

namespace
{
// Vertex i of every part sits at (i + elapsed seconds, 2i, 3i).
class PosedModel : public k3d::_MyRenderAble
{
public:
    // A model without extend data still counts one part, so the controllers have something to
    // pose. Otherwise the parts are exactly the entries of the list.
    unsigned get_PartCount() const override { return unsigned(extend.size()) ? unsigned(extend.size()) : 1; }
    unsigned get_VertexCount(unsigned) const override { return vertices; }
    int get_ActDuration(unsigned) const override { return duration; }
    // Hands out a borrowed pointer; the list keeps the node alive. A part past the list gives
    // null.
    XbcNode* get_ExtendData(unsigned part) const override
    {
        return part < extend.size() ? extend[part].get() : nullptr;
    }
    int RestoreObjects() override
    {
        ++restores;
        return 1;
    }
    int CalcVertex(unsigned long, float* out, unsigned first, unsigned end, unsigned long what,
                   const k3d::TimeTick& time, unsigned long flags) override
    {
        ++posings;
        lastTick = time;
        // Checked inside the fake, so every posing in every test has to ask for the same vertex
        // data with the same flags.
        EXPECT_EQ(what, 2u);
        EXPECT_EQ(flags, 0x4000002u);
        // Stops at the smaller of end and the vertex count. The first triple written belongs to
        // vertex first, not to vertex 0, so a caller after one vertex needs room for only three
        // floats.
        for (unsigned i = first; i < end && i < vertices; ++i, out += 3)
        {
            // Only x carries the time, in seconds: vertex 2 at 500 ms is (2.5, 4, 6).
            out[0] = float(i) + float(time.m_AniTime) * 0.001f;
            out[1] = float(2 * i);
            out[2] = float(3 * i);
        }
        return 1;
    }

    unsigned vertices = 4;
    int duration = -1;
    int posings = 0;
    int restores = 0;
    k3d::TimeTick lastTick;
    std::vector<REF<XbcFile>> extend;
};

REF<PosedModel> Model()
{
    return REF<PosedModel>(new PosedModel());
}

// A node whose data block is the UTF-16 text (no terminator).
REF<XbcFile> ExtendData(const std::u16string& text)
{
    return meshtest::Node([&](XbcNodeWriter& w)
                          { w.m_data.Write(text.data(), uint32_t(text.size() * sizeof(char16_t))); });
}

// The element and attribute names of the format, as code points.
const std::u16string kElement = u"\u859C\u8D7D";
const std::u16string kName = u"\u9761\u8DBC";
const std::u16string kVertex = u"\u5F07\u79BB";

// The element closes itself, so the result can stand inside a parent or serve as a whole document.
std::u16string Point(const std::u16string& name, const std::u16string& vertex)
{
    return u"<" + kElement + u" " + kName + u"=\"" + name + u"\" " + kVertex + u"=\"" + vertex + u"\"/>";
}
} // namespace

TEST(ParticleLocation, ACustomControllerPlacesEveryParticleAtItsPosition)
{
    particletest::ParticleDevice d;
    d.At(10);
    REF<k3d::_Particle> p = d.System();
    REF<k3d::_ParticleCustomLocationCtrl> at(new k3d::_ParticleCustomLocationCtrl());
    at->m_vPosition = {1, 2, 3};
    // Attached before InitObjects, so the first batch is already placed by the controller.
    p->LocationCtrl = at;
    p->InitObjects();
    d.At(11);
    p->Update(1);
    const auto live = particletest::Live(*p);
    // Requires more than a handful of live particles, so that the loop below cannot pass on an
    // empty list.
    ASSERT_GT(live.size(), 5u);
    for (const auto& g : live)
        EXPECT_EQ(g.vPosition, K3Vector3(1, 2, 3));
}

TEST(ParticleLocation, AVertexControllerPosesOneVertexAndKeepsItsPlacePastTheVertices)
{
    REF<PosedModel> model = Model();
    model->duration = 1000;
    k3d::_ParticleVertexLocationCtrl c;
    c.m_pModel = model;
    c.m_nVertex = 2;
    c.m_Tick.m_AniTime = 2500; // wraps into the action to 500
    c.Update(0);
    EXPECT_EQ(c.m_Tick.m_AniTime, 500);
    EXPECT_EQ(c.Sample(), K3Vector3(2.5f, 4, 6));
    // Valid indices are 0 to 3. The controller must notice this before posing, which is why the
    // count stays at 1 and the last place is kept.
    c.m_nVertex = 4; // one past the last
    c.m_Tick.m_AniTime = 0;
    c.Update(0);
    EXPECT_EQ(c.Sample(), K3Vector3(2.5f, 4, 6));
    EXPECT_EQ(model->posings, 1);

    // Losing the model also keeps the last place, so particles do not jump to the origin.
    c.m_pModel = nullptr;
    c.Update(0);
    EXPECT_EQ(c.Sample(), K3Vector3(2.5f, 4, 6));
}

TEST(ParticleLocation, AMeshControllerPosesOncePerBatchTime)
{
    REF<PosedModel> model = Model();
    k3d::_ParticleMeshLocationCtrl c;
    c.m_pModel = model;
    c.Update(1.0f);
    // The same time as the call before, so the stored positions are reused without posing the
    // whole mesh again.
    c.Update(1.0f);
    EXPECT_EQ(model->posings, 1);
    ASSERT_EQ(c.m_Positions.size(), 4u);
    for (int i = 0; i < 20; ++i)
    {
        const K3Vector3 v = c.Sample();
        // Holds because the elapsed time is zero here, which makes x the bare vertex index. A
        // sample that took its components from different vertices would break the ratio.
        EXPECT_EQ(v.y, 2 * v.x);
        EXPECT_EQ(v.z, 3 * v.x);
    }
    // Reset records its time as the last update, so an Update at that same time does not pose and
    // the next new time does.
    c.Reset(2.0f);
    c.Update(2.0f);
    EXPECT_EQ(model->posings, 1);
    c.Update(3.0f);
    EXPECT_EQ(model->posings, 2);

    model->vertices = 0; // an empty part
    k3d::_ParticleMeshLocationCtrl empty;
    empty.m_pModel = model;
    empty.Update(1.0f);
    // With no positions to choose from, Sample has to return the origin instead of indexing an
    // empty list.
    EXPECT_EQ(empty.Sample(), K3Vector3(0, 0, 0));
    EXPECT_EQ(k3d::_ParticleMeshLocationCtrl().Sample(), K3Vector3(0, 0, 0));
}

TEST(ParticleLocation, PursuitTakesItsFirstStepWithoutDamping)
{
    k3d::_ParticlePursueLocationCtrl c;
    c.Reset(0.0f);
    c.m_vPursue = {10, 0, 0};
    c.Update(0.05f);
    // The numbers fit an acceleration of 1 towards the goal: the speed is 1 times 0.05, and the
    // way is half of 0.05 squared, 0.00125. The 10 units to the goal do not enter the first step.
    EXPECT_NEAR(c.m_vSpeed.x, 0.05f, 1e-7f);
    EXPECT_EQ(c.m_vSpeed.y, 0.0f);
    EXPECT_NEAR(c.Sample().x, 0.00125f, 1e-8f);
    EXPECT_EQ(c.Sample().y, 0.0f);
}

TEST(ParticleLocation, APauseIsIntegratedInStepsOfAFifthOfATenth)
{
    // One update after a second equals twenty updates 0.05 s apart.
    k3d::_ParticlePursueLocationCtrl once, steps;
    // Both pursuits get the same goal and the same speed limit, so only the spacing of the updates
    // differs.
    for (auto* c : {&once, &steps})
    {
        c->Reset(0.0f);
        c->m_vPursue = {10, 5, 0};
        c->m_fMaxSpeed = 0.3f;
    }
    once.Update(1.0f);
    float t = 0;
    for (int i = 0; i < 20; ++i)
    {
        t += 0.05f;
        steps.Update(t);
    }
    // The tolerance allows for rounding, as one clock adds 0.05 twenty times and the other jumps
    // straight to 1.
    EXPECT_NEAR(once.m_vPosition.x, steps.m_vPosition.x, 1e-5f);
    EXPECT_NEAR(once.m_vPosition.y, steps.m_vPosition.y, 1e-5f);
    EXPECT_NEAR(once.m_vSpeed.x, steps.m_vSpeed.x, 1e-5f);
    // The limit applies to the length of the speed, not to x and y separately.
    EXPECT_LE(std::hypot(once.m_vSpeed.x, once.m_vSpeed.y), 0.3f + 1e-6f);
    // A second at 0.02 s steps would not match.
    k3d::_ParticlePursueLocationCtrl fine;
    fine.Reset(0.0f);
    fine.m_vPursue = {10, 5, 0};
    fine.m_fMaxSpeed = 0.3f;
    // Shows that the step size matters to the result. Without this, the match above could come
    // from a formula that gives the same answer for any step.
    for (int i = 1; i <= 50; ++i)
        fine.Update(0.02f * float(i));
    EXPECT_GT(std::fabs(fine.m_vPosition.x - once.m_vPosition.x), 1e-5f);

    // Backwards and non-finite times only move the clock.
    once.Update(0.5f);
    once.Update(NAN);
    // A NaN that reached the position would stay there through all later arithmetic.
    EXPECT_TRUE(std::isfinite(once.m_vPosition.x));
}

TEST(ParticleLocation, APursuitWithATargetSnapsToItOnResetAndFollowsIt)
{
    REF<k3d::_ParticleCustomLocationCtrl> target(new k3d::_ParticleCustomLocationCtrl());
    target->m_vPosition = {3, 0, 0};
    k3d::_ParticlePursueLocationCtrlEx c;
    c.m_pTarget = target;
    // Reset puts the pursuit on its target, so it does not set out from the origin. Update then
    // reads the target again and only begins to move towards the new place.
    c.Reset(1.0f);
    EXPECT_EQ(c.Sample(), K3Vector3(3, 0, 0));
    target->m_vPosition = {3, 4, 0};
    c.Update(1.05f);
    EXPECT_EQ(c.m_vPursue, K3Vector3(3, 4, 0));
    EXPECT_GT(c.Sample().y, 0.0f);
}

TEST(ParticleLocation, NamedPointsAreFoundInThePartsExtendData)
{
    REF<PosedModel> model = Model();
    // The vertex text " 7x" has a leading blank and a trailing letter and must still read as 7.
    // The last element carries the same attributes under another element name.
    model->extend.push_back(ExtendData(u"<locations>" + Point(u"muzzle", u"12") + Point(u"tail", u" 7x") +
                                       u"<other " + kName + u"=\"muzzle\" " + kVertex +
                                       u"=\"99\"/></locations>"));
    model->extend.push_back(ExtendData(Point(u"root", u"3")));
    model->extend.push_back(ExtendData(u"<" + kElement + u" " + kName + u"=\"bare\"/>"));
    struct Case
    {
        const char* what;
        uint32_t part;
        const char16_t* name;
        int found;
        const char* outName;
        uint32_t outVertex;
    };
    const Case cases[] = {
        {"a null name takes the first point", 0, nullptr, 1, "muzzle", 12},
        {"a name takes its point", 0, u"tail", 1, "tail", 7},
        {"an unknown name finds nothing", 0, u"nose", 0, "unchanged", 77},
        {"the document element itself counts", 1, u"root", 1, "root", 3},
        {"a missing vertex reads 0", 2, nullptr, 1, "bare", 0},
        {"a part at the count finds nothing", 3, nullptr, 0, "unchanged", 77},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both outputs start with marker values, so the rows that find nothing also prove that a
        // failed search leaves them untouched.
        qfx_singlebyte::XString name("unchanged");
        uint32_t vertex = 77;
        EXPECT_EQ(k3d::GetParticleLocationFromExtendData(model, c.part, c.name, name, vertex), c.found);
        EXPECT_STREQ(static_cast<const char*>(name), c.outName);
        EXPECT_EQ(vertex, c.outVertex);
    }
    qfx_singlebyte::XString name;
    uint32_t vertex = 0;
    EXPECT_EQ(k3d::GetParticleLocationFromExtendData(nullptr, 0, nullptr, name, vertex), 0);
    // Text that does not parse gives 0, the same answer as a name that is not found.
    model->extend[0] = ExtendData(u"<not xml");
    EXPECT_EQ(k3d::GetParticleLocationFromExtendData(model, 0, nullptr, name, vertex), 0);
}
