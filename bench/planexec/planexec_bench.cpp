// StartPlan plus one slice of a ten-step plan of instant steps, for 1,000
// NPCs, against a plain switch over the same steps applying the same
// settings to the same kind of records; both sides end with the same
// values. Three rows: the plan executor alone under a brain whose plan
// procedures do nothing (StartAndSliceVsSwitch) and under one whose
// script has none (StartAndSliceWithoutProceduresVsSwitch), and 1,000
// real brains ("AI", bound to their proxies, each with the plan in its
// own table) started through NewAI4::StartPlan and stepped by
// NewAI4::StepPlan, their plan procedures called through the script
// engine (BrainStartAndStepVsSwitch).
#include <benchmark/benchmark.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "aicontext.h"
#include "aiproxy/aiproxy.h"
#include "behavior/aiactionseq.h"
#include "brain/newai4.h"
#include "executor/planexecutor.h"
#include "paired.h"

namespace
{
constexpr int kNpcs = 1000;
const char* const kPlanSteps[] = {"TurnRate,90", "FrontDir,10", "RushTurnAng,45", "Near,2",
                                  "TurnRate,45", "FrontDir,5",  "Near,3",         "RushTurnAng,30",
                                  "TurnRate,60", "Near,1"};
constexpr int32_t kPlanId = 7;

// A brain whose script procedures do nothing; with procs 0, a brain whose
// script has none of the three.
class QuietBrain final : public IPlanOwner
{
public:
    explicit QuietBrain(unsigned p = 7) : procs(p) {}
    void CallPlanProc(PlanProc, std::initializer_list<long> args) override { calls += args.size(); }
    unsigned PlanProcs() override { return procs; }
    void RunProc(const char*) override {}
    long EvalTime(const char*) override { return 0; }
    int32_t SelectTarget(int32_t) override { return -1; }
    void ToArea(int32_t, float, float, float, int32_t, int32_t) override {}
    void SetDecisionMode(int32_t, bool) override {}
    void RunAwayTo(const AIRefPtr<AIEngEvent>&) override {}
    AIEngEvent* CurrentEvent() override { return nullptr; }
    void SendAIMessage(const char*, const void*, int32_t) override {}
    size_t calls = 0;
    unsigned procs;
};

struct Npc
{
    AIData2 data;
    AIContext context;
    CPlanExecutor exec;
    float nearDist = -1.0f;
};

// The peer: the same settings by a switch on the step kind.
void Apply(const AI_ActionSeq& plan, AIData2& data, float& nearDist)
{
    for (const AIActionRef& ref : plan.steps)
    {
        const AIAction& step = *ref;
        switch (step.kind)
        {
        case AIAct_TurnRate:
            data.turnRate = static_cast<const AIActAngle&>(step).angle;
            break;
        case AIAct_FrontDir:
            data.yawOffset = static_cast<const AIActAngle&>(step).angle;
            break;
        case AIAct_RushTurnAng:
            data.rushTurnAngle = static_cast<const AIActAngle&>(step).angle;
            break;
        case AIAct_Near:
            nearDist = static_cast<const AIActDist&>(step).dist;
            break;
        default:
            break;
        }
    }
}

// The peer's loops, out of line and on a boundary of their own: their code
// then stays the same bytes at the same alignment whatever changes in the
// code around them, so the peer's time does not move with ours.
template <class Record> __attribute__((noinline, aligned(64))) void ApplyAll(const AI_ActionSeq& plan, Record* records, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        Apply(plan, records[i].data, records[i].nearDist);
}

// The executor row; its brain has the plan procedures (procs 7) or none.
void ExecutorVsSwitch(benchmark::State& state, unsigned procs)
{
    AI_ActionSeq plan;
    for (const char* text : kPlanSteps)
        plan.AddAction(text, nullptr);
    if (plan.steps.size() != 10)
    {
        state.SkipWithError("the plan did not parse");
        return;
    }
    QuietBrain brain(procs);
    std::vector<std::unique_ptr<Npc>> ours(kNpcs);
    std::vector<Npc> peers(kNpcs);
    for (auto& n : ours)
    {
        n = std::make_unique<Npc>();
        n->context.aiData = &n->data;
        n->data.behavId = 7;
        n->exec.owner = &brain;
        n->exec.SetContext(&n->context);
    }
    benchpaired::Paired(
        state, "executor", "switch",
        [&]
        {
            for (auto& n : ours)
            {
                n->exec.StartPlan(plan);
                n->exec.RunSlice();
            }
        },
        [&]
        {
            ApplyAll(plan, peers.data(), peers.size());
            benchmark::DoNotOptimize(peers.data());
        });
    for (int i = 0; i < kNpcs; ++i)
        if (!ours[size_t(i)]->exec.idle || ours[size_t(i)]->data.turnRate != peers[size_t(i)].data.turnRate ||
            ours[size_t(i)]->exec.nearDist != peers[size_t(i)].nearDist ||
            ours[size_t(i)]->data.yawOffset != peers[size_t(i)].data.yawOffset)
        {
            state.SkipWithError("the executor and the switch disagree");
            return;
        }
}
void StartAndSliceVsSwitch(benchmark::State& state)
{
    ExecutorVsSwitch(state, 7);
}
BENCHMARK(StartAndSliceVsSwitch)->Unit(benchmark::kMillisecond);
// The same under a brain whose script has no plan procedures: what the
// executor itself costs.
void StartAndSliceWithoutProceduresVsSwitch(benchmark::State& state)
{
    ExecutorVsSwitch(state, 0);
}
BENCHMARK(StartAndSliceWithoutProceduresVsSwitch)->Unit(benchmark::kMillisecond);

struct PlainRecord
{
    AIData2 data;
    float nearDist = -1.0f;
};

void BrainStartAndStepVsSwitch(benchmark::State& state)
{
    const std::vector<std::string> texts(std::begin(kPlanSteps), std::end(kPlanSteps));
    AI_ActionSeq plan;
    for (const std::string& t : texts)
        plan.AddAction(t.c_str(), nullptr);
    std::vector<script::VREFT<CAIProxy>> proxies;
    std::vector<script::VREFT<NewAI4>> brains;
    for (int i = 0; i < kNpcs; ++i)
    {
        script::VREFT<CAIProxy> proxy(new CAIProxy());
        script::VREFT<NewAI4> brain(new NewAI4());
        proxy->gameData.SetUid(i + 1);
        if (!brain->SetAIProxy(proxy.get()) ||
            !brain->methods.DefineFromList(kPlanId, "bench", texts, &brain->config) ||
            brain->methods.Find(kPlanId)->steps.size() != texts.size())
        {
            state.SkipWithError("a brain did not bind or did not take the plan");
            return;
        }
        proxies.push_back(proxy);
        brains.push_back(brain);
    }
    std::vector<PlainRecord> peers(kNpcs);
    benchpaired::Paired(
        state, "brain", "switch",
        [&]
        {
            for (auto& b : brains)
            {
                b->StartPlan(kPlanId);
                b->StepPlan(20);
            }
        },
        [&]
        {
            ApplyAll(plan, peers.data(), peers.size());
            benchmark::DoNotOptimize(peers.data());
        });
    for (int i = 0; i < kNpcs; ++i)
    {
        const NewAI4& b = *brains[size_t(i)];
        const PlainRecord& r = peers[size_t(i)];
        if (!b.executor.idle || b.curPlanId != -1 || b.data.turnRate != r.data.turnRate ||
            b.executor.nearDist != r.nearDist || b.data.yawOffset != r.data.yawOffset ||
            b.data.rushTurnAngle != r.data.rushTurnAngle)
        {
            state.SkipWithError("the brains and the switch disagree");
            return;
        }
    }
}
BENCHMARK(BrainStartAndStepVsSwitch)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
