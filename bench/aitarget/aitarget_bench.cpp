// A target rule's condition, hp<50&&(distance<=10||team!=2), parsed once
// and evaluated over 2,000 NPCs against muParser evaluating the same
// expression (in its own syntax) with the same values bound.
//
// Each NPC answers its variables by name through IGetVar, as the brain's
// target selection asks them. TreeVsMuParser binds muParser's three
// variables to the values each NPC answers (the same three questions),
// then evaluates: tree_over_muparser is the time ratio, the target at
// most 3. TreeVsMuParserBound gives muParser the values from plain arrays,
// read ahead of the timing: the evaluator alone against our tree with its
// name lookups (no target).
#include <benchmark/benchmark.h>

#include <muParser.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "aiproxy/aiproxy.h"
#include "decision/script/tarselstr.h"
#include "paired.h"
#include "testpose.h"

namespace
{
// It is both the population size and the upper bound in the result checks: a match count equal to
// it means the rule told no NPC apart.
constexpr int kNpcs = 2000;
// Must state the same condition as kMuRule. If only one of the two is edited, the counts can
// differ and the benchmarks end in an error.
constexpr const char* kRule = "hp<50&&(distance<=10||team!=2)";
constexpr const char* kMuRule = "hp<50 && (distance<=10 || team!=2)";

// An NPC's named variables: hit points and team as integers, the distance
// to the asking NPC as a float; any other name has no value.
class Npc : public AIObject
{
public:
    // The reference returned for a known name is to the one record this NPC owns, so the next
    // known name asked of the same NPC overwrites it. Read the value before asking again.
    AIVarValue& GetVar(const char* name) override
    {
        if (std::strcmp(name, "hp") == 0)
            CompValue::Int(hp).ToRecord(m_record);
        else if (std::strcmp(name, "distance") == 0)
            CompValue::Float(distance).ToRecord(m_record);
        else if (std::strcmp(name, "team") == 0)
            CompValue::Int(team).ToRecord(m_record);
        else
            return EmptyValue();
        return m_record;
    }

    int32_t hp = 0;
    float distance = 0.0f;
    int32_t team = 0;

private:
    AIVarValue m_record;
};

// The fixed seed and the fixed order of draws give every benchmark here the same NPCs. About
// 50/101 of them have hp below 50, and about 5/6 pass the bracket (1 - 1/2 * 1/3), so some 825 of
// the 2,000 should match.
std::vector<std::unique_ptr<Npc>> MakeNpcs()
{
    std::mt19937 rand(186);
    // Both ends are included: hp takes 101 values and team is 1, 2 or 3.
    std::uniform_int_distribution<int> hp(0, 100), team(1, 3);
    std::uniform_real_distribution<float> distance(0.0f, 20.0f);
    std::vector<std::unique_ptr<Npc>> npcs;
    for (int i = 0; i < kNpcs; ++i)
    {
        auto n = std::make_unique<Npc>();
        n->hp = hp(rand);
        n->distance = distance(rand);
        n->team = team(rand);
        npcs.push_back(std::move(n));
    }
    return npcs;
}

// Hands back a plain number instead of the record, so a later GetVar on the same NPC cannot change
// a value already read.
double Number(IGetVar& vars, const char* name)
{
    return CompValue::FromRecord(vars.GetVar(name)).AsFloat();
}

void TreeVsMuParser(benchmark::State& state)
{
    const auto npcs = MakeNpcs();
    TarSelStrParser parser;
    CompTree tree(parser.ParseStr(kRule));
    // muParser keeps the addresses of these variables, so assigning to them is enough to feed the
    // next Eval. They are declared before the parser so that they outlive it.
    double hp = 0, distance = 0, team = 0;
    mu::Parser peer;
    peer.DefineVar("hp", &hp);
    peer.DefineVar("distance", &distance);
    peer.DefineVar("team", &team);
    // muParser turns the text into bytecode at the first Eval and reuses it afterwards, so the
    // expression is set once and not per NPC.
    peer.SetExpr(kMuRule);
    int ours = 0, theirs = 0;
    benchpaired::Paired(
        state, "tree", "muparser",
        [&]
        {
            int n = 0;
            for (const auto& npc : npcs)
                n += tree->Evaluate(npc.get()) ? 1 : 0;
            benchmark::DoNotOptimize(n);
            // Carries the count out of the lambda for the comparison after the runs; each run
            // overwrites it with the same number.
            ours = n;
        },
        [&]
        {
            int n = 0;
            for (const auto& npc : npcs)
            {
                // All three values are fetched for every NPC, even when hp alone already decides
                // the rule.
                hp = Number(*npc, "hp");
                distance = Number(*npc, "distance");
                team = Number(*npc, "team");
                n += peer.Eval() != 0.0 ? 1 : 0;
            }
            benchmark::DoNotOptimize(n);
            theirs = n;
        });
    // Equal counts prove little if nothing or everything matched, so the result must also lie
    // strictly between 0 and kNpcs.
    if (ours != theirs || ours == 0 || ours == kNpcs)
        state.SkipWithError("the two counts disagree");
    state.counters["matches"] = ours;
}
BENCHMARK(TreeVsMuParser)->Unit(benchmark::kMicrosecond);

void TreeVsMuParserBound(benchmark::State& state)
{
    const auto npcs = MakeNpcs();
    TarSelStrParser parser;
    CompTree tree(parser.ParseStr(kRule));
    // Filled before the paired runs, so muParser's side makes no GetVar calls. The int32_t and
    // float values widen to double exactly, which keeps the comparisons the same.
    std::vector<double> hps, distances, teams;
    for (const auto& npc : npcs)
    {
        hps.push_back(npc->hp);
        distances.push_back(npc->distance);
        teams.push_back(npc->team);
    }
    double hp = 0, distance = 0, team = 0;
    mu::Parser peer;
    peer.DefineVar("hp", &hp);
    peer.DefineVar("distance", &distance);
    peer.DefineVar("team", &team);
    peer.SetExpr(kMuRule);
    int ours = 0, theirs = 0;
    benchpaired::Paired(
        state, "tree", "muparser",
        [&]
        {
            int n = 0;
            for (const auto& npc : npcs)
                n += tree->Evaluate(npc.get()) ? 1 : 0;
            benchmark::DoNotOptimize(n);
            ours = n;
        },
        [&]
        {
            int n = 0;
            for (size_t i = 0; i < hps.size(); ++i)
            {
                hp = hps[i];
                distance = distances[i];
                team = teams[i];
                n += peer.Eval() != 0.0 ? 1 : 0;
            }
            benchmark::DoNotOptimize(n);
            theirs = n;
        });
    if (ours != theirs)
        state.SkipWithError("the two counts disagree");
    state.counters["matches"] = ours;
}
BENCHMARK(TreeVsMuParserBound)->Unit(benchmark::kMicrosecond);

// Runs the comparison of TreeVsMuParser on real CAIProxy objects, so both sides get their values
// from the proxies' own GetVar.
void ProxiesTreeVsMuParser(benchmark::State& state)
{
    const auto npcs = MakeNpcs();
    script::VREFT<CAIProxy> asking(new CAIProxy());
    TestPose askingPose(0.0f, 0.0f, 0.0f);
    asking->GetContext()->poseMgr = &askingPose;
    std::vector<script::VREFT<CAIProxy>> proxies;
    // Sized in full up front because each proxy is given a pointer to its element; growing the
    // vector later would move the poses and leave those pointers dangling.
    std::vector<TestPose> poses(npcs.size());
    for (size_t i = 0; i < npcs.size(); ++i)
    {
        script::VREFT<CAIProxy> p(new CAIProxy());
        p->gameData.SetUid(int32_t(i) + 1);
        p->gameData.SetHp(npcs[i]->hp);
        p->gameData.SetTeam(npcs[i]->team);
        // The asking proxy stands at the origin, so an offset along x alone makes the separation
        // equal the drawn distance: 7.5 gives (7.5, 0, 0), which is 7.5 away.
        poses[i].pos = D3DXVECTOR3(npcs[i]->distance, 0.0f, 0.0f);
        p->GetContext()->poseMgr = &poses[i];
        p->SetPeer(asking.get());
        // The vector's reference keeps the proxy after p leaves scope; the loops below pass only
        // raw pointers and references.
        proxies.push_back(p);
    }
    TarSelStrParser parser;
    CompTree tree(parser.ParseStr(kRule));
    double hp = 0, distance = 0, team = 0;
    mu::Parser peer;
    peer.DefineVar("hp", &hp);
    peer.DefineVar("distance", &distance);
    peer.DefineVar("team", &team);
    peer.SetExpr(kMuRule);
    int ours = 0, theirs = 0;
    benchpaired::Paired(
        state, "tree", "muparser",
        [&]
        {
            int n = 0;
            for (const auto& p : proxies)
                n += tree->Evaluate(p.get()) ? 1 : 0;
            benchmark::DoNotOptimize(n);
            ours = n;
        },
        [&]
        {
            int n = 0;
            for (const auto& p : proxies)
            {
                hp = Number(*p, "hp");
                distance = Number(*p, "distance");
                team = Number(*p, "team");
                n += peer.Eval() != 0.0 ? 1 : 0;
            }
            benchmark::DoNotOptimize(n);
            theirs = n;
        });
    if (ours != theirs || ours == 0 || ours == kNpcs)
        state.SkipWithError("the two counts disagree");
    state.counters["matches"] = ours;
}
BENCHMARK(ProxiesTreeVsMuParser)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
