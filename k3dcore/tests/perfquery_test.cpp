// The device's query collector on the null Direct3D device: group totals
// collected after Present from the answers the test gives each query, the
// particle total, groups made and erased, queries given back, and the
// Direct3D queries released and made again around a device loss.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "d3d9layer.h"
#include "k3dperfquery.h"
#include "k3dtest.h"

using k3dtest::BuiltDevice;

namespace
{
// A finished answer for an occlusion query: S_OK and four bytes holding the count as a 32-bit
// number. Pixels(9) is later read back as a group total of 9.0f.
D3D9NullQueryAnswer Pixels(uint32_t count)
{
    D3D9NullQueryAnswer a;
    a.result = S_OK;
    a.data.resize(4);
    std::memcpy(a.data.data(), &count, 4);
    return a;
}

// An answer without data. S_FALSE keeps the query outstanding; D3DERR_DEVICELOST makes the
// collector drop its Direct3D query.
D3D9NullQueryAnswer Answer(HRESULT result)
{
    D3D9NullQueryAnswer a;
    a.result = result;
    return a;
}

// One frame: every query brackets a draw, then the device presents and the
// collector adds up.
void Frame(BuiltDevice& d, const std::vector<k3d::_PerfQuery*>& queries)
{
    for (k3d::_PerfQuery* q : queries)
    {
        q->Begin();
        q->End();
    }
    EXPECT_EQ(d.device().Present(), D3D_OK);
}

// Counts the successful Issue calls logged for one Direct3D query. A begin and an end are logged
// separately, so a full bracket adds 2. The log runs on until cleared, so callers clear it before
// the frame they measure.
size_t Issues(BuiltDevice& d, const IDirect3DQuery9* query)
{
    size_t n = 0;
    for (const D3D9NullCall& c : d.log())
        n += c.kind == D3D9_CALL_QUERY_ISSUE && c.object == query && c.result == D3D_OK;
    return n;
}
} // namespace

// Five queries in four groups go through one frame. "ParticleX" would expose a prefix compare, and
// "" shows that an empty name is a group like the others, while null is refused.
TEST(PerfQuery, GroupsAddUpTheirPixelsAndOnlyParticleSetsTheParticleTotal)
{
    BuiltDevice d;
    k3d::_PerfQueryMgr& mgr = d.device().GetPerfQueryMgr();
    EXPECT_EQ(mgr.GetGroupResult("Never"), 0.0f);
    EXPECT_EQ(mgr.GetGroupResult(nullptr), 0.0f);
    EXPECT_EQ(mgr.AddQuery(nullptr), nullptr);

    struct Case
    {
        const char* group;
        uint32_t pixels;
    };
    const Case cases[] = {{"Particle", 100}, {"Particle", 23}, {"ParticleX", 5000}, {"Shadow", 7}, {"", 1}};
    std::vector<k3d::_PerfQuery*> queries;
    for (const Case& c : cases)
    {
        k3d::_PerfQuery* q = mgr.AddQuery(c.group);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->GetType(), D3DQUERYTYPE_OCCLUSION);
        EXPECT_EQ(q->GetD3DQuery(), nullptr) << "made at the first Begin";
        queries.push_back(q);
    }
    // The first Begin makes the Direct3D query; the answers go to it.
    for (size_t i = 0; i < queries.size(); ++i)
    {
        // Answers are attached to the Direct3D query object, which is null until Begin, so they
        // have to be set between Begin and the Present that asks for them.
        queries[i]->Begin();
        ASSERT_NE(queries[i]->GetD3DQuery(), nullptr);
        ASSERT_TRUE(D3D9NullSetQueryAnswers(queries[i]->GetD3DQuery(), {Pixels(cases[i].pixels)}));
        queries[i]->End();
    }
    EXPECT_EQ(mgr.GetGroupResult("Particle"), 0.0f) << "nothing before the frame is presented";
    EXPECT_EQ(d.device().Present(), D3D_OK);

    EXPECT_EQ(mgr.GetGroupResult("Particle"), 123.0f);
    EXPECT_EQ(mgr.GetGroupResult("ParticleX"), 5000.0f);
    EXPECT_EQ(mgr.GetGroupResult("Shadow"), 7.0f);
    EXPECT_EQ(mgr.GetGroupResult(""), 1.0f);
    EXPECT_EQ(mgr.GetGroupResult("particle"), 0.0f) << "names compare byte for byte";
    EXPECT_EQ(mgr.GetParticlePixels(), 123.0f) << "only the group named exactly Particle";
    // Groups in byte order of their names.
    std::vector<std::string> names;
    for (const auto& [name, group] : mgr.GetGroups())
        names.push_back(group.name);
    EXPECT_EQ(names, (std::vector<std::string>{"", "Particle", "ParticleX", "Shadow"}));

    for (k3d::_PerfQuery* q : queries)
        mgr.RemoveQuery(q);
    EXPECT_TRUE(mgr.GetGroups().empty());
}

// Follows one query over four presents. An S_FALSE answer must neither clear the group total nor
// let Begin restart the query, because restarting would throw away the result still on its way.
TEST(PerfQuery, ANotYetAnswerKeepsThePreviousResultAndHoldsTheNextBeginUntilItArrives)
{
    BuiltDevice d;
    k3d::_PerfQueryMgr& mgr = d.device().GetPerfQueryMgr();
    k3d::_PerfQuery* q = mgr.AddQuery("Particle");
    q->Begin();
    IDirect3DQuery9* d3dQuery = q->GetD3DQuery();
    ASSERT_NE(d3dQuery, nullptr);
    // One answer is used per Present: 40 in the first, S_FALSE in the second and third, 9 in the
    // fourth.
    ASSERT_TRUE(D3D9NullSetQueryAnswers(d3dQuery, {Pixels(40), Answer(S_FALSE), Answer(S_FALSE), Pixels(9)}));
    q->End();
    EXPECT_EQ(d.device().Present(), D3D_OK);
    EXPECT_EQ(mgr.GetGroupResult("Particle"), 40.0f);
    EXPECT_TRUE(q->IsReady());

    // Not yet: the total keeps 40, and while the result is out the query
    // issues nothing.
    d.ClearLog();
    Frame(d, {q});
    EXPECT_EQ(Issues(d, d3dQuery), 2u) << "the frame after a result begins and ends";
    EXPECT_FALSE(q->IsReady());
    EXPECT_EQ(mgr.GetGroupResult("Particle"), 40.0f);
    EXPECT_EQ(mgr.GetParticlePixels(), 40.0f);
    d.ClearLog();
    Frame(d, {q});
    EXPECT_EQ(Issues(d, d3dQuery), 0u) << "a result still outstanding";
    EXPECT_EQ(mgr.GetGroupResult("Particle"), 40.0f);
    // Begin is still held back at the start of this frame; the 9 that arrives at its Present
    // belongs to the bracket issued two frames earlier.
    Frame(d, {q});
    EXPECT_TRUE(q->IsReady());
    EXPECT_EQ(mgr.GetGroupResult("Particle"), 9.0f);
    mgr.RemoveQuery(q);
}

// Loses the device between two results. The query object survives and becomes ready again, so the
// following Begin is not held back waiting for an answer that cannot come.
TEST(PerfQuery, ALostDeviceAnswerReleasesTheDirect3DQueryAndTheNextBeginMakesANewOne)
{
    BuiltDevice d;
    k3d::_PerfQueryMgr& mgr = d.device().GetPerfQueryMgr();
    k3d::_PerfQuery* q = mgr.AddQuery("Shadow");
    q->Begin();
    ASSERT_TRUE(D3D9NullSetQueryAnswers(q->GetD3DQuery(), {Pixels(17), Answer(D3DERR_DEVICELOST)}));
    q->End();
    // Taken while the Direct3D query exists, so the drop of exactly one below is that query.
    const int live = D3D9NullLiveObjects();
    EXPECT_EQ(d.device().Present(), D3D_OK);
    EXPECT_EQ(mgr.GetGroupResult("Shadow"), 17.0f);
    Frame(d, {q});
    EXPECT_EQ(q->GetD3DQuery(), nullptr);
    EXPECT_TRUE(q->IsReady());
    EXPECT_EQ(D3D9NullLiveObjects(), live - 1) << "the Direct3D query is gone";
    EXPECT_EQ(mgr.GetGroupResult("Shadow"), 17.0f) << "the result block keeps what it held";
    EXPECT_FALSE(q->Poll()) << "no Direct3D query to ask";
    q->Begin();
    EXPECT_NE(q->GetD3DQuery(), nullptr);
    mgr.RemoveQuery(q);
}

// Separates three stages of a query's life: held in a group, forgotten by the group but still
// owned by the collector, and removed. Also covers removals that must change nothing.
TEST(PerfQuery, RemovingAGroupsOnlyQueryErasesItAndAGivenBackQueryIsIgnoredAfter)
{
    BuiltDevice d;
    k3d::_PerfQueryMgr& mgr = d.device().GetPerfQueryMgr();
    k3d::_PerfQuery* a = mgr.AddQuery("Particle");
    k3d::_PerfQuery* b = mgr.AddQuery("Particle");
    k3d::_PerfQuery* c = mgr.AddQuery("Particle");
    // Removal moves the last query into the gap.
    mgr.ForgetQuery(a);
    // The list was a, b, c. Taking out a puts c into slot 0, giving c, b, so the order within a
    // group is not the order of adding.
    EXPECT_EQ(mgr.GetGroups().at("Particle").queries, (std::vector<k3d::_PerfQuery*>{c, b}));
    EXPECT_FALSE(mgr.Holds(a));
    EXPECT_TRUE(mgr.Owns(a)) << "forgotten, still the collector's";
    mgr.RemoveQuery(a);
    // From here a may point to nothing alive, so Owns has to go by the address and not read
    // through it.
    EXPECT_FALSE(mgr.Owns(a));
    // Given back twice, and things the collector did not make: the second
    // time and those are nothing (the sanitizer build sees no double free).
    mgr.RemoveQuery(b);
    mgr.RemoveQuery(b);
    mgr.RemoveQuery(a);
    mgr.RemoveQuery(nullptr);
    // The pipeline counter is the collector's own and did not come from AddQuery, so giving it
    // back must leave it in place.
    mgr.RemoveQuery(mgr.GetPipelineTimings());
    EXPECT_EQ(mgr.GetPipelineTimings()->GetOwner(), &mgr);
    c->Begin();
    ASSERT_TRUE(D3D9NullSetQueryAnswers(c->GetD3DQuery(), {Pixels(55)}));
    c->End();
    EXPECT_EQ(d.device().Present(), D3D_OK);
    EXPECT_EQ(mgr.GetGroupResult("Particle"), 55.0f);
    const int live = D3D9NullLiveObjects();
    mgr.RemoveQuery(c);
    EXPECT_EQ(D3D9NullLiveObjects(), live - 1) << "its Direct3D query released";
    EXPECT_TRUE(mgr.GetGroups().empty());
    EXPECT_EQ(mgr.GetGroupResult("Particle"), 0.0f);
    // The particle total is a stored value, and removing the group does not recompute it, whereas
    // GetGroupResult looks the group up and reads 0.
    EXPECT_EQ(mgr.GetParticlePixels(), 55.0f) << "the last frame the group existed";

    // A new query of the name makes the group again, with an empty total.
    k3d::_PerfQuery* again = mgr.AddQuery("Particle");
    EXPECT_EQ(mgr.GetGroups().at("Particle").total, 0.0f);
    EXPECT_EQ(mgr.GetGroupResult("Particle"), 0.0f);
    mgr.RemoveQuery(again);
    EXPECT_TRUE(mgr.GetGroups().empty());
}

// On an adapter without occlusion support AddQuery still hands out an object, and Begin, End, Poll
// and Present have to work with no Direct3D query behind it.
TEST(PerfQuery, WithoutOcclusionQueriesNothingIsMadeAndTotalsStay0)
{
    D3D9AdapterDescription adapters = D3D9NullDefaultAdapters();
    adapters.adapters[0].queries = {D3DQUERYTYPE_EVENT};
    BuiltDevice d(800, 600, &adapters);
    k3d::_PerfQueryMgr& mgr = d.device().GetPerfQueryMgr();
    EXPECT_EQ(mgr.CreateQuery(D3DQUERYTYPE_OCCLUSION), nullptr);
    k3d::_PerfQuery* q = mgr.AddQuery("Particle");
    Frame(d, {q});
    EXPECT_EQ(q->GetD3DQuery(), nullptr);
    EXPECT_FALSE(q->Poll());
    EXPECT_EQ(mgr.GetGroupResult("Particle"), 0.0f);
    EXPECT_EQ(mgr.GetParticlePixels(), 0.0f);
    for (const D3D9NullCall& c : d.log())
        EXPECT_NE(c.kind, D3D9_CALL_QUERY_ISSUE);
    mgr.RemoveQuery(q);
}

// Checks the four built-in counters on an adapter that lacks them and on one that offers them. The
// counter object with its type and result size exists either way; the Direct3D query behind it
// needs the adapter's support.
TEST(PerfQuery, TheCountersAreMadeOnlyWhereOfferedAndWithTheirResultSizes)
{
    struct Case
    {
        k3d::_PerfQuery* (k3d::_PerfQueryMgr::*counter)();
        D3DQUERYTYPE type;
        DWORD size;
    };
    // The sizes are those of the Direct3D result structures, made of 4-byte floats: five floats
    // are 20 bytes, two are 8, four are 16.
    const Case cases[] = {{&k3d::_PerfQueryMgr::GetBandwidthTimings, D3DQUERYTYPE_BANDWIDTHTIMINGS, 20},
                          {&k3d::_PerfQueryMgr::GetCacheUtilization, D3DQUERYTYPE_CACHEUTILIZATION, 8},
                          {&k3d::_PerfQueryMgr::GetInterfaceTimings, D3DQUERYTYPE_INTERFACETIMINGS, 20},
                          {&k3d::_PerfQueryMgr::GetPipelineTimings, D3DQUERYTYPE_PIPELINETIMINGS, 16}};
    {
        // The default adapter offers events and occlusion only.
        BuiltDevice d;
        for (const Case& c : cases)
        {
            k3d::_PerfQuery* q = (d.device().GetPerfQueryMgr().*c.counter)();
            EXPECT_EQ(q->GetType(), c.type);
            EXPECT_EQ(q->GetData().Size(), c.size);
            EXPECT_EQ(q->GetOwner(), &d.device().GetPerfQueryMgr());
            q->Begin();
            EXPECT_EQ(q->GetD3DQuery(), nullptr);
        }
    }
    D3D9AdapterDescription adapters = D3D9NullDefaultAdapters();
    for (const Case& c : cases)
        adapters.adapters[0].queries.push_back(c.type);
    BuiltDevice d(800, 600, &adapters);
    k3d::_PerfQueryMgr& mgr = d.device().GetPerfQueryMgr();
    for (const Case& c : cases)
    {
        k3d::_PerfQuery* q = (mgr.*c.counter)();
        q->Begin();
        ASSERT_NE(q->GetD3DQuery(), nullptr);
        EXPECT_EQ(q->GetD3DQuery()->GetType(), c.type);
        EXPECT_EQ(q->GetD3DQuery()->GetDataSize(), c.size);
        // No answer was set for these queries; the null device completes them by itself, so Poll
        // succeeds at once.
        q->End();
        EXPECT_TRUE(q->Poll());
    }
    // No counter's Direct3D query outlives a device loss.
    mgr.ReleaseQueries();
    for (const Case& c : cases)
        EXPECT_EQ((mgr.*c.counter)()->GetD3DQuery(), nullptr);
}

// A collector built on its own has no device to create queries from. Begin, End and collecting
// must then do nothing rather than reach for the missing device.
TEST(PerfQuery, ACollectorNotBoundToADeviceMakesNoQuery)
{
    k3d::_PerfQueryMgr mgr;
    EXPECT_EQ(mgr.CreateQuery(D3DQUERYTYPE_OCCLUSION), nullptr);
    k3d::_PerfQuery* q = mgr.AddQuery("Particle");
    q->Begin();
    q->End();
    EXPECT_EQ(q->GetD3DQuery(), nullptr);
    mgr.CollectResults();
    EXPECT_EQ(mgr.GetGroupResult("Particle"), 0.0f);
    // The collector deletes what it still holds.
}
