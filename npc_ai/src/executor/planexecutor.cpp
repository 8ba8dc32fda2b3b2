#include "executor/planexecutor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <type_traits>

#include "actioninterface.h"
#include "aiengevent.h"
#include "aimanager.h"
#include "aimath.h"
#include "ainpcinfo.h"
#include "aiproxy/aiproxy.h"
#include "aiswitches.h"
#include "aiworld/aimap2.h"
#include "aiworld/notebox.h"
#include "behavior/aiactionseq.h"
#include "executor/computethread.h"
#include "flock/aiengeventitem.h"
#include "fsminterface.h"
#include "iobjposemgr.h"
#include "ixprobe.h"
#include "kitlog.h"
#include "npcmindstart.h"
#include "physbody.h"
#include "posmgrinterface.h"
#include "taskthread.h"

namespace
{
constexpr double kHalfPi = 1.5707963705062866;
constexpr double kPi = 3.1415927410125732;

// The executor's progress trace ("v5seq:..."): extra debug output, written
// only while the process-wide switch DebugPlan is on. Off, it costs the
// test of a flag read once per run: a trace line is a formatted, locked
// write, dearer than a whole instant step.
void Trace(bool on, const char* text)
{
    if (!on)
        return;
    if (ixprobe* probe = ixprobe::getInstance())
        probe->trace("%s", text);
}

AIPoint P(const D3DXVECTOR3& v)
{
    return {v.x, v.y, v.z};
}

D3DXVECTOR3 V(const AIVec3& v)
{
    return D3DXVECTOR3(v.x, v.y, v.z);
}

// The arrival radius of a move: never below 0.05.
float Radius(float wanted)
{
    return wanted > 0.05f ? wanted : 0.05f;
}

template <class T> void Put(std::vector<uint8_t>& buf, const T& value)
{
    const size_t at = buf.size();
    buf.resize(at + sizeof(T));
    std::memcpy(buf.data() + at, &value, sizeof(T));
}
} // namespace

const char* PlanProcName(PlanProc which)
{
    switch (which)
    {
    case PlanProc::Start:
        return "OnPlanStart";
    case PlanProc::Enter:
        return "OnPlanEnter";
    case PlanProc::End:
        return "OnPlanEnd";
    }
    return "";
}

// ---- PlanQueue ----

void PlanQueue::ClearOwn()
{
    ++m_version;
    m_view = false;
    m_steps.clear();
    m_head = 0;
    m_end = 0;
    m_holds.clear();
    if (AIStepBlock* block = m_block)
    {
        m_block = nullptr;
        block->Release();
    }
}

AIStepBlock* PlanQueue::ClearOwnTakingBlock()
{
    AIStepBlock* block = WholeBlock();
    if (block)
        m_block = nullptr;
    ClearOwn();
    return block;
}

void PlanQueue::Hold(const AIActionRef& step)
{
    AIAction* p = step.get();
    if (!p)
        return;
    if (p->block && !m_block)
    {
        m_block = p->block;
        m_block->AddRef();
    }
    if (!p->block || p->block != m_block)
        m_holds.push_back(step);
}

namespace
{
// Whether the references are those records, in that order.
bool SameSteps(const AIActionRef* refs, AIAction* const* records, size_t n)
{
    // A reference is its record's pointer alone.
    static_assert(sizeof(AIActionRef) == sizeof(AIAction*) && std::is_standard_layout_v<AIActionRef>);
    return std::memcmp(refs, records, n * sizeof(AIAction*)) == 0;
}
} // namespace

void PlanQueue::LoadRun(const AIStepBlock* block, size_t n)
{
    ++m_version;
    AIStepBlock* old = m_block;
    m_block = const_cast<AIStepBlock*>(block);
    m_block->AddRef();
    m_view = true;
    m_head = 0;
    m_end = uint32_t(n);
    m_steps.clear();
    if (old)
        old->Release();
}

void PlanQueue::Load(const AI_ActionSeq& sequence)
{
    const std::vector<AIActionRef>& steps = sequence.steps;
    const AIStepBlock* exact = sequence.ExactBlock();
    if (exact && !steps.empty() && m_holds.empty())
    {
        LoadRun(exact, steps.size());
        return;
    }
    Load(steps, sequence.ParsedBlock());
}

void PlanQueue::Load(const std::vector<AIActionRef>& steps, const AIStepBlock* parsed)
{
    const size_t n = steps.size();
    // Steps that are the start of the block they were parsed into, as a
    // table's sequences are, are looked at where they are; the steps are
    // told by their pointers alone.
    if (parsed && n && m_holds.empty() && parsed->StepCount() >= n &&
        SameSteps(steps.data(), parsed->Steps(), n))
    {
        LoadRun(parsed, n);
        return;
    }
    LoadOther(steps);
}

// Out of line, so that the common case above saves no registers for it.
__attribute__((noinline)) void PlanQueue::LoadOther(const std::vector<AIActionRef>& steps)
{
    const size_t n = steps.size();
    ++m_version;
    // The new steps are held before the old ones are let go: they may be
    // the same records.
    AIStepBlock* old = m_block;
    m_block = nullptr;
    std::vector<AIActionRef> oldHolds;
    if (!m_holds.empty())
        oldHolds.swap(m_holds);
    m_head = 0;
    m_end = uint32_t(n);
    // Any other run of its block's own list is looked at where it is too.
    AIStepBlock* block = n && steps[0] ? steps[0]->block : nullptr;
    const size_t first = block ? steps[0]->blockIndex : 0;
    const bool view =
        block && first + n <= block->StepCount() && SameSteps(steps.data(), block->Steps() + first, n);
    if (view)
    {
        m_view = true;
        m_block = block;
        block->AddRef();
        m_head = uint32_t(first);
        m_end = uint32_t(first + n);
        m_steps.clear();
    }
    else
    {
        m_view = false;
        m_steps.resize(n);
        for (size_t i = 0; i < n; ++i)
        {
            m_steps[i] = steps[i].get();
            Hold(steps[i]);
        }
    }
    if (old)
        old->Release();
}

void PlanQueue::Own()
{
    if (!m_view)
        return;
    ++m_version;
    AIAction* const* run = m_block->Steps();
    m_steps.assign(run + m_head, run + m_end);
    m_end -= m_head;
    m_head = 0;
    m_view = false;
}

void PlanQueue::Drop(int n)
{
    if (n <= 0)
        return;
    const uint32_t k = std::min(uint32_t(n), m_end - m_head);
    if (!m_view)
        std::fill_n(m_steps.begin() + static_cast<std::ptrdiff_t>(m_head), k, nullptr);
    m_head += k;
    if (m_head == m_end)
        Clear();
}

void PlanQueue::LoadFrom(const std::vector<AIActionRef>& steps, int start)
{
    const size_t kept = start > 0 ? size_t(start) : 0;
    std::vector<AIActionRef> all(steps.size());
    for (size_t i = 0; i < steps.size(); ++i)
    {
        if (i >= kept)
            all[i] = steps[i];
        else if (i < size_t(Count()) && Live()[i])
        {
            Live()[i]->AddRef();
            all[i] = AIActionRef::Adopt(Live()[i]);
        }
    }
    Load(all);
}

AIActionRef PlanQueue::TakeFront() const
{
    AIAction* p = Front();
    if (p)
        p->AddRef();
    return AIActionRef::Adopt(p);
}

void PlanQueue::InsertSecond(const AIActionRef& step)
{
    if (m_head >= m_end)
        return;
    ++m_version;
    Own();
    Hold(step);
    m_steps.insert(m_steps.begin() + static_cast<std::ptrdiff_t>(m_head + 1), step.get());
    ++m_end;
}

// ---- AIEEvtTarget ----

D3DXVECTOR3* AIEEvtTarget::GetTargetPos(D3DXVECTOR3* out)
{
    if (m_event)
        *out = D3DXVECTOR3(m_event->position.x, m_event->position.y, m_event->position.z);
    else
        *out = D3DXVECTOR3(0, 0, 0);
    return out;
}

// ---- CPlanExecutor ----

CPlanExecutor::CPlanExecutor()
{
    ownMovToPos = new AIMovToPos5();
    movToPos = ownMovToPos;
    SetDoAct(&doActPart);
    netBuf.reserve(64);
}

CPlanExecutor::~CPlanExecutor()
{
    // The body's locals unwind while the actions they use still live.
    CloseTask();
    delete ownMovToPos;
}

void CPlanExecutor::SetContext(AIContext* value)
{
    context = value;
    doActPart.context = value;
    adjRot.context = value;
    faceToPos.context = value;
    faceToPos.doAct = doAct;
    if (movToPos)
    {
        movToPos->context = value;
        movToPos->doAct = doAct;
        movToPos->face = &faceToPos;
    }
    autoFinding.context = value;
    hitChgDir.context = value;
}

void CPlanExecutor::SetDoAct(IDoAct* value)
{
    doAct = value;
    faceToPos.context = context;
    faceToPos.doAct = value;
    if (movToPos)
    {
        movToPos->context = context;
        movToPos->doAct = value;
    }
}

void CPlanExecutor::SetMovToPos(AIMovToPos5* value)
{
    movToPos = value ? value : ownMovToPos;
    movToPos->context = context;
    movToPos->doAct = doAct;
    movToPos->face = &faceToPos;
}

int32_t CPlanExecutor::PlanId() const
{
    return context && context->aiData ? context->aiData->behavId : -1;
}

bool CPlanExecutor::Agent() const
{
    return context && context->aiData && context->aiData->agent;
}

__attribute__((noinline)) void CPlanExecutor::AskOwner()
{
    // The epoch is read before the owner answers: a change while it
    // answers is seen at the next ask.
    m_procsKnown = true;
    if (procsFollowEpoch)
    {
        const unsigned epoch = script::ScrivoObject::procedureEpoch();
        if (owner == m_procsOwner && epoch == m_procsEpoch)
            return;
        m_procsOwner = owner;
        m_procsEpoch = epoch;
    }
    else
        m_procsOwner = nullptr;
    m_procs = uint8_t(owner->PlanProcs());
}

bool CPlanExecutor::Wants(PlanProc which)
{
    const unsigned bit = 1u << unsigned(which);
    if (!(m_procs & bit) && !m_procsKnown && owner)
        AskOwner();
    return (m_procs & bit) != 0;
}

void CPlanExecutor::CallProc(PlanProc which, std::initializer_list<long> args)
{
    if (!owner || !Wants(which))
        return;
    owner->CallPlanProc(which, args);
    // The script may have defined or dropped procedures.
    m_procsKnown = false;
}

__attribute__((noinline)) void CPlanExecutor::StartPlanGeneral(const AI_ActionSeq& sequence)
{
    if (!owner)
        return;
    AskProcs();
    planQueue.Load(sequence);
    ++m_generation;
    m_armed = true;
    m_run.begun = false;
    // The old run's wait, if any, is abandoned with it.
    AIData2* const data = context ? context->aiData : nullptr;
    if (data)
        data->waitingAct = 0;
    idle = 0;
    Restart();
    const int32_t plan = data ? data->behavId : -1;
    if (endOwedPlanId >= 0 && endOwedPlanId != plan)
        CallProc(PlanProc::End, {endOwedPlanId, 0});
    CallProc(PlanProc::Start, {plan});
    endOwedPlanId = plan;
}

void CPlanExecutor::InsertStep(const AIActionRef& step)
{
    planQueue.InsertSecond(step);
}

void CPlanExecutor::StopCurrentAct()
{
    if (doAct)
        doAct->StopCurrentState();
}

D3DXVECTOR3 CPlanExecutor::Position() const
{
    D3DXVECTOR3 pos(0, 0, 0);
    if (context && context->poseMgr)
        context->poseMgr->GetPos(&pos);
    return pos;
}

namespace
{
// How a slice outside the task treats a step.
enum StepClass : uint8_t
{
    kOther = 0,   // instant, carried out through RunStep
    kSetting = 1, // instant, one value of the executor or the NPC set here
    kMayYield = 2,
};

// Steps whose own work may wait a slice (stop the running action, wait for
// the do-action component or the path worker), besides every step that
// waits for its action; and the settings, which call nothing that could
// change the plan under them.
constexpr uint8_t StepClassOf(int kind)
{
    switch (kind)
    {
    case AIAct_DoAct:
    case AIAct_MovPos:
    case AIAct_CloseObj:
    case AIAct_FaceTarget:
    case AIAct_Rush:
    case AIAct_FacePos:
    case AIAct_FaceToAValidDir:
    case AIAct_RunAway:
    case AIAct_AdjDir:
        return kMayYield;
    case AIAct_TurnRate:
    case AIAct_FrontDir:
    case AIAct_RushTurnAng:
    case AIAct_Near:
    case AIAct_TurnDir:
        return kSetting;
    default:
        return kOther;
    }
}

constexpr int kKinds = 64;
struct StepClassTable
{
    uint8_t of[kKinds] = {};
    constexpr StepClassTable()
    {
        for (int k = 0; k < kKinds; ++k)
            of[k] = StepClassOf(k);
    }
};
constexpr StepClassTable kStepClass;

inline uint8_t ClassOf(const AIAction& step)
{
    if (step.instant == 0)
        return kMayYield;
    const unsigned k = static_cast<unsigned>(step.kind);
    return k < unsigned(kKinds) ? kStepClass.of[k] : uint8_t(kOther);
}

// One reference to a block for as long as a loop over its steps lasts.
class BlockHold
{
public:
    explicit BlockHold(AIStepBlock* block) : m_block(block)
    {
        if (m_block)
            m_block->AddRef();
    }
    // Takes over a reference the caller had.
    static BlockHold Adopt(AIStepBlock* block)
    {
        BlockHold hold(nullptr);
        hold.m_block = block;
        return hold;
    }
    ~BlockHold()
    {
        if (m_block)
            m_block->Release();
    }
    BlockHold(const BlockHold&) = delete;
    BlockHold& operator=(const BlockHold&) = delete;
    BlockHold(BlockHold&& other) noexcept : m_block(other.m_block) { other.m_block = nullptr; }
    AIStepBlock* get() const { return m_block; }

private:
    AIStepBlock* m_block;
};
} // namespace

inline void CPlanExecutor::ApplySetting(const AIAction& step)
{
    AIData2* data = context ? context->aiData : nullptr;
    switch (step.kind)
    {
    case AIAct_TurnRate:
        if (data)
            data->turnRate = static_cast<const AIActAngle&>(step).angle;
        break;
    case AIAct_FrontDir:
        if (data)
            data->yawOffset = static_cast<const AIActAngle&>(step).angle;
        break;
    case AIAct_RushTurnAng:
        if (data)
            data->rushTurnAngle = static_cast<const AIActAngle&>(step).angle;
        break;
    case AIAct_Near:
        nearDist = static_cast<const AIActDist&>(step).dist;
        break;
    case AIAct_TurnDir:
        if (IPhysics4Game* phy = context ? context->physics : nullptr)
            phy->IPhy_SetAngStep(static_cast<const AIActAngle&>(step).angle);
        break;
    default:
        break;
    }
}

inline void CPlanExecutor::ApplyCode(const AIStepCode& code)
{
    AIData2* data = context ? context->aiData : nullptr;
    switch (code.setting)
    {
    case AIAct_TurnRate:
        if (data)
            data->turnRate = code.value;
        break;
    case AIAct_FrontDir:
        if (data)
            data->yawOffset = code.value;
        break;
    case AIAct_RushTurnAng:
        if (data)
            data->rushTurnAngle = code.value;
        break;
    case AIAct_Near:
        nearDist = code.value;
        break;
    case AIAct_TurnDir:
        if (IPhysics4Game* phy = context ? context->physics : nullptr)
            phy->IPhy_SetAngStep(code.value);
        break;
    default:
        break;
    }
}

bool CPlanExecutor::RunSettings(AIStepBlock* block, uint32_t generation)
{
    // The run of setting steps of the plan's block at the front, applied
    // right from the list. The front stays the step being entered, as the
    // plan procedure may look at the queue or add to it; the list is read
    // afresh whenever the queue has changed.
    RunState& r = m_run;
    const bool plain = !r.trace && planQueue.routeId < 0;
    while (planQueue.Count() > 0)
    {
        // Settings run no script, so a brain without "OnPlanEnter" gains
        // none while they run.
        const bool enter = owner && Wants(PlanProc::Enter);
        const AIStepCode* codes = planQueue.Codes(block);
        const int n = planQueue.Count();
        if (codes && !enter && plain)
        {
            // Nothing looks at the queue between these steps: they are
            // applied from their codes and leave the queue together. What
            // they write is looked up once (nothing they call can rebind
            // the context).
            AIData2* const data = context ? context->aiData : nullptr;
            float near = nearDist;
            int k = 0;
            for (; k < n && codes[k].setting; ++k)
            {
                const AIStepCode c = codes[k];
                switch (c.setting)
                {
                case AIAct_TurnRate:
                    if (data)
                        data->turnRate = c.value;
                    break;
                case AIAct_FrontDir:
                    if (data)
                        data->yawOffset = c.value;
                    break;
                case AIAct_RushTurnAng:
                    if (data)
                        data->rushTurnAngle = c.value;
                    break;
                case AIAct_Near:
                    near = c.value;
                    break;
                default:
                    ApplyCode(c);
                    break;
                }
            }
            nearDist = near;
            r.index += k;
            planQueue.Drop(k);
            return true;
        }
        const uint32_t version = planQueue.Version();
        if (codes && plain)
        {
            // "OnPlanEnter" for each, with the step it enters at the front.
            int i = 0;
            for (; i < n && codes[i].setting; ++i)
            {
                CallProc(PlanProc::Enter, {PlanId(), r.index});
                if (m_generation != generation)
                    return false;
                ApplyCode(codes[i]);
                ++r.index;
                planQueue.PopFront();
                if (planQueue.Version() != version)
                    break;
            }
            if (i < n && planQueue.Version() == version)
                return true; // at a step that is no setting
            continue;
        }
        AIAction* const* live = planQueue.Live();
        for (int i = 0; i < n; ++i)
        {
            const AIAction* step = live[i];
            if (codes ? !codes[i].setting : !step || step->block != block || ClassOf(*step) != kSetting)
                return true;
            if (enter)
            {
                CallProc(PlanProc::Enter, {PlanId(), r.index});
                if (m_generation != generation)
                    return false;
            }
            if (codes)
                ApplyCode(codes[i]);
            else
                ApplySetting(*step);
            ++r.index;
            planQueue.PopFront();
            if (!plain)
            {
                Trace(r.trace, "v5seq:OneAction end\n");
                if (planQueue.routeId >= 0)
                    SendCurStep();
            }
            if (planQueue.Version() != version)
                break;
        }
    }
    return true;
}

__attribute__((noinline)) void CPlanExecutor::RunSliceGeneral()
{
    // A fresh run carries out its leading instant steps here, on the
    // caller's stack: only a step that may wait needs the task, so a plan
    // of instant steps (and a slice with no plan at all) switches no stack.
    if (!Suspended())
    {
        if (m_armed)
        {
            bool procsAsked = false;
            if (RunFolded(procsAsked))
                return;
            BeginRun(procsAsked);
            try
            {
                if (!StepLoop(false))
                    return;
            }
            catch (const std::exception& e)
            {
                // As the task would: the run ends, traced; the next slice
                // finds nothing armed.
                m_run.begun = false;
                ixprobe::getInstance()->trace("CPlanExecutor::Run ended by an exception: %s\n", e.what());
                return;
            }
        }
        else if (!m_run.begun)
        {
            idle = 1;
            return;
        }
    }
    CThreadRun::RunSlice();
}

void CPlanExecutor::Run()
{
    FileLogObj log(0);
    SetTaskThreadName("CPlanExecutor::Run");
    // One run per started plan: a body that has returned starts afresh on
    // every later slice, and must neither report the end of a plan that is
    // not running nor retry the steps an abandoned plan left queued.
    if (!m_run.begun)
    {
        if (!m_armed)
        {
            idle = 1;
            return;
        }
        BeginRun();
    }
    StepLoop(true);
}

void CPlanExecutor::SetWaitingAct(bool on)
{
    if (context && context->aiData)
        context->aiData->waitingAct = on ? 1 : 0;
}

bool CPlanExecutor::QuietWait()
{
    // A movement block met meanwhile is for the executor's own slice.
    if (!Suspended() || !curAction || curAction != doAct || (context && context->moveBlocked > 0.0f))
        return false;
    return doAct->QuietSlice();
}

void CPlanExecutor::AskProcsForRun()
{
    // Scripts may have run since the plan started; an owner that had all
    // three is called anyway (a call of a missing one does nothing).
    if (m_procs == 7u)
        return;
    if (owner)
        AskProcs();
    else
    {
        m_procs = 0;
        m_procsKnown = true;
    }
}

bool CPlanExecutor::RunFolded(bool& procsAsked)
{
    // What the general path does for such a plan with no trace, no route
    // and no "OnPlanEnter": the settings in order, nothing between them,
    // then the end. Only the last value of each setting can be seen, so the
    // fold's values are written once each. The run's own state (origin,
    // uid, debug flags, index) is read by steps only, and this run has none
    // that reads it: it is left as it is. The procedures are asked first,
    // once, as BeginRun would ask them: nothing before it calls the owner.
    AskProcsForRun();
    procsAsked = true;
    if (owner && (m_procs & (1u << unsigned(PlanProc::Enter))))
        return false;
    const AIStepFold* fold = planQueue.WholeFold();
    if (!fold || planQueue.routeId >= 0 || AISwitches().DebugPlan)
        return false;
    m_armed = false;
    curAction = nullptr;
    ApplyFold(*fold);
    EndFold(planQueue.ClearTakingBlock());
    return true;
}

__attribute__((noinline)) void CPlanExecutor::EndFoldCalling(AIStepBlock* block)
{
    // As in the general path the steps live until the end was reported.
    const BlockHold plan = BlockHold::Adopt(block);
    try
    {
        CallProc(PlanProc::End, {PlanId(), 1});
    }
    catch (const std::exception& e)
    {
        // As a run's end in the slice: traced, and the end stays owed.
        ixprobe::getInstance()->trace("CPlanExecutor::Run ended by an exception: %s\n", e.what());
        return;
    }
    endOwedPlanId = -1;
    idle = 1;
}

void CPlanExecutor::BeginRun(bool procsAsked)
{
    m_armed = false;
    const AIGlobalSwitches& sw = AISwitches();
    GameData* game = context ? context->gameData : nullptr;
    AIData2* data = context ? context->aiData : nullptr;
    RunState& r = m_run;
    r.logOn = sw.DebugPlan && data && data->planDebug;
    r.origin = D3DXVECTOR3(0, 0, 0);
    if (context && context->aiMap && game)
    {
        const K3Vector3 off = context->aiMap->GetAreaOffPos(game->GetArea());
        r.origin = D3DXVECTOR3(off.x, off.y, off.z);
    }
    r.doActDebug = data && data->debugDoAct;
    // The uid is only ever written in a log line.
    r.uid = game && (r.logOn || r.doActDebug) ? game->GetUid() : 0;
    r.trace = sw.DebugPlan;
    r.index = 0;
    r.allOk = true;
    r.begun = true;
    if (!procsAsked)
        AskProcsForRun();
    Trace(r.trace, "v5seq:start\n");
    curAction = nullptr;
}

bool CPlanExecutor::StepLoop(bool inTask)
{
    RunState& r = m_run;
    // A begun run's plan is the latest started; one started from a step
    // changes the count.
    const uint32_t generation = m_generation;
    // Outside the task the plan's own steps stay alive through one
    // reference to their block for the whole loop, whatever the steps'
    // scripts do to the queue; so its setting steps are carried out right
    // from the list, with no reference taken per step.
    const BlockHold plan(inTask ? nullptr : planQueue.WholeBlock());
    try
    {
        while (planQueue.Count() >= 1)
        {
            AIAction* step = planQueue.Front();
            if (!step)
                throw PlanExecExp::kNoStep;
            if (!inTask)
            {
                // A run of the plan's block tells its settings by their
                // codes, without reading the records.
                const AIStepCode* codes = planQueue.Codes(plan.get());
                const uint8_t cls = codes && codes[0].setting ? uint8_t(kSetting) : ClassOf(*step);
                if (cls == kMayYield)
                    return true;
                if (cls == kSetting && (codes || (step->block && step->block == plan.get())))
                {
                    if (!RunSettings(plan.get(), generation))
                        return Abandon(inTask);
                    continue;
                }
            }
            // The queue may change under the step (a new plan, AddAction):
            // the record lives until the step is done.
            const AIActionRef keep = planQueue.TakeFront();
            CallProc(PlanProc::Enter, {PlanId(), r.index});
            if (m_generation != generation)
                return Abandon(inTask);
            m_skipWait = false;
            RunStep(*step, r.uid, r.logOn, r.origin, r.doActDebug);
            if (m_generation != generation)
                return Abandon(inTask);
            if (step->instant == 0 && !m_skipWait)
            {
                if (!curAction)
                    throw PlanExecExp::kNoStep;
                while (true)
                {
                    curAction->RunSlice();
                    if (curAction->status == IAIAction5::kFinished)
                        break;
                    if (curAction->status == IAIAction5::kFailed)
                    {
                        r.allOk = false;
                        break;
                    }
                    CheckMovBlock();
                    // The plan waits for the body while the act it asked
                    // for plays: the brain sees it, and a state change
                    // meanwhile is an interruption.
                    SetWaitingAct(curAction == doAct && doAct->WaitingForActEnd());
                    YieldThread();
                }
                SetWaitingAct(false);
                if (m_generation != generation)
                    return Abandon(inTask);
            }
            // The step's own scripts, and other brains' while it waited.
            m_procsKnown = false;
            ++r.index;
            planQueue.PopFront();
            Trace(r.trace, "v5seq:OneAction end\n");
            if (planQueue.routeId >= 0)
                SendCurStep();
        }
    }
    catch (PlanExecExp e)
    {
        r.begun = false;
        if (e == PlanExecExp::kBadWay)
            NoteBox("%s", NpcMindText(6));
        Trace(r.trace, "v5seq:end\n\n\n");
        idle = 1;
        return false;
    }
    r.begun = false;
    CallProc(PlanProc::End, {PlanId(), r.allOk ? 1 : 0});
    endOwedPlanId = -1;
    Trace(r.trace, "v5seq:end\n\n\n");
    idle = 1;
    return false;
}

bool CPlanExecutor::Abandon(bool inTask)
{
    // Inside the task the pending reset unwinds this run at the yield;
    // outside it the new plan is armed and starts at the next slice.
    if (inTask)
        YieldThread();
    return false;
}

void CPlanExecutor::StopCurAction()
{
    if (!curAction)
        return;
    curAction->windDown = 1;
    while (true)
    {
        curAction->RunSlice();
        if (curAction->status == IAIAction5::kFinished || curAction->status == IAIAction5::kFailed)
            break;
        YieldThread();
    }
}

void CPlanExecutor::WaitDoActReady()
{
    if (!doAct)
        return;
    FileLogObj log(0);
    const bool debug = context && context->aiData && context->aiData->debugDoAct;
    log.IfLog(debug, "PlanExec 等待DoAct就绪 开始");
    doAct->windDown = 1;
    // A component that cannot play (no state machine) fails at once: it
    // plays nothing either, so it counts as ready.
    while (doAct->status != IAIAction5::kFinished && doAct->status != IAIAction5::kFailed)
    {
        doAct->RunSlice();
        YieldThread();
    }
    doAct->windDown = 0;
    log.IfLog(debug, "PlanExec 等待DoAct就绪 完成");
}

void CPlanExecutor::StopAndWait()
{
    StopCurAction();
    WaitDoActReady();
}

void CPlanExecutor::CheckMovBlock()
{
    if (!context || !(context->moveBlocked > 0.0f) || !curAction || curAction->kind != IAIAction5::kDoAct)
        return;
    Trace(AISwitches().DebugPlan, "v5seq:DoAct met a movement block\n");
    context->moveBlocked = 0.0f;
}

D3DXVECTOR3 CPlanExecutor::PosByDirDist(float angleDeg, float distance) const
{
    const float facing = context ? FacingYaw(*context) : 0.0f;
    const double a = -(facing + angleDeg * kPi / 180.0) - kHalfPi;
    const D3DXVECTOR3 pos = Position();
    return D3DXVECTOR3(pos.x + static_cast<float>(std::cos(a) * distance), pos.y,
                       pos.z + static_cast<float>(std::sin(a) * distance));
}

float CPlanExecutor::FindValidDir(float a, float length)
{
    const float fallback = static_cast<float>(a + kPi);
    if (!context)
        return fallback;
    const int32_t id = ComputeServer::GetAValidDir(*context, length);
    if (id < 0)
        return fallback;
    while (true)
    {
        uint8_t pending = 0;
        xref<ComputeThread::Cmd> request = ComputeServer::GetResult(id, pending);
        if (!request && !pending)
            return fallback;
        if (request && request->IsDone())
            return static_cast<const GetAValidDirCmd*>(request.get())->result;
        YieldThread();
    }
}

void CPlanExecutor::AimAtTarget()
{
    CAIProxy* target = context && context->aiData ? context->aiData->target.Get() : nullptr;
    if (target)
    {
        IObjPtrT<ITargetGetPos> ref(static_cast<ITargetGetPos*>(target));
        ref = static_cast<IBeRefObject*>(target);
        targetPos.SetTarget(ref);
    }
    else
        targetPos.SetPos(D3DXVECTOR3(0, 0, 0));
}

void CPlanExecutor::Send(const char* name)
{
    if (owner && Agent())
        owner->SendAIMessage(name, netBuf.data(), static_cast<int32_t>(netBuf.size()));
}

bool CPlanExecutor::AiSwitchG(bool on)
{
    IPhysics4Game* phy = context ? context->physics : nullptr;
    if (!phy)
        return false;
    if (on)
    {
        phy->IPhy_SwitchGrCtrl(true);
        phy->IPhy_SetG(-30.0f);
    }
    else
    {
        phy->IPhy_SetG(0.0f);
        phy->IPhy_SwitchGrCtrl(false);
    }
    netBuf.clear();
    Put<uint8_t>(netBuf, on ? 1 : 0);
    Send("AiSwitchG");
    return true;
}

bool CPlanExecutor::AiSwitchAtk(bool on, int32_t value)
{
    IAttackSwitch* atk = context ? context->attackSwitch : nullptr;
    if (!atk)
        return false;
    atk->AttackSwitch(on, value);
    netBuf.clear();
    Put<uint8_t>(netBuf, on ? 1 : 0);
    Put<int32_t>(netBuf, value);
    Send("AiSwitchAtk");
    return true;
}

bool CPlanExecutor::AiSwitchCd(bool on)
{
    IPhysics4Game* phy = context ? context->physics : nullptr;
    if (!phy)
        return false;
    phy->IPhy_SwitchCollision(on);
    netBuf.clear();
    Put<uint8_t>(netBuf, on ? 1 : 0);
    Send("AiSwitchCd");
    return true;
}

bool CPlanExecutor::AiFade(bool on, int32_t ms)
{
    ActionInterface* action = context ? context->action : nullptr;
    if (!action)
        return false;
    if (!action->FadeTo(on ? 0.0f : 1.0f, ms))
        return false;
    netBuf.clear();
    Put<uint8_t>(netBuf, on ? 1 : 0);
    Put<int32_t>(netBuf, ms);
    if (AISwitches().HasNet)
        Send("AiFade");
    return true;
}

void CPlanExecutor::SendCurStep()
{
    if (planQueue.routeId < 0 || !owner || !context || !context->poseMgr || !Agent())
        return;
    std::vector<uint8_t> buf;
    buf.reserve(64);
    Put<int32_t>(buf, planQueue.routeId);
    Put<int32_t>(buf, planQueue.Count());
    const D3DXVECTOR3 pos = Position();
    Put<float>(buf, pos.x);
    Put<float>(buf, pos.y);
    Put<float>(buf, pos.z);
    Put<float>(buf, context->physics ? context->physics->IPhy_GetModelYaw() : 0.0f);
    owner->SendAIMessage("AIActStepChgArea", buf.data(), static_cast<int32_t>(buf.size()));
}

void CPlanExecutor::RunStep(AIAction& step, int32_t uid, bool logOn, const D3DXVECTOR3& origin,
                            bool doActDebug)
{
    FileLogObj log(0);
    AIData2* data = context ? context->aiData : nullptr;
    GameData* game = context ? context->gameData : nullptr;
    IPhysics4Game* phy = context ? context->physics : nullptr;
    auto turnActs = [game]
    {
        std::vector<int32_t> acts;
        if (game)
            game->GetTurnActs(acts);
        return acts;
    };
    switch (step.kind)
    {
    case AIAct_DoAct:
    {
        auto& s = static_cast<AIActDoAct&>(step);
        WaitDoActReady();
        int32_t time = s.actParam;
        if (!s.actParamVar.empty() && owner)
            time = static_cast<int32_t>(owner->EvalTime(s.actParamVar.c_str()));
        log.IfLog(logOn || doActDebug, "%d 执行 DoAct ：%d 时间：%d", uid, s.actId, time);
        doAct->DropPending();
        curAction = doAct;
        if (auto* timed = dynamic_cast<AIDoAct5*>(doAct))
            timed->QueueActForTime(s.actId, time, s.now != 0, 1.0f, s.rotFactor);
        if (AISwitches().CheckDoAct && time <= 0 && context && context->fsm &&
            context->fsm->IFSM_GetNexAct(s.actId) == s.actId)
            NoteBox(NpcMindText(17), s.actId);
        break;
    }
    case AIAct_SetPos:
    {
        auto& s = static_cast<AIActSetPos&>(step);
        D3DXVECTOR3 pos(0, 0, 0);
        if (s.pos.mode == 1)
            pos = PosByDirDist(s.pos.polarAngle, s.pos.polarDist);
        else if (s.pos.mode != 2)
            pos = V(s.pos.localPos) + origin;
        if (s.keepHeight)
            pos.y = Position().y;
        if (context && context->posMgr)
            context->posMgr->SetPosAndSync(&pos);
        log.IfLog(logOn, "%d 执行 SetPos, 相对位置（%f,%f,%f），绝对位置（%f,%f,%f）", uid, pos.x - origin.x,
                  pos.y - origin.y, pos.z - origin.z, pos.x, pos.y, pos.z);
        if (phy)
            phy->IPhy_SetFallSpeed(0.0f);
        break;
    }
    case AIAct_MovPos:
    {
        auto& s = static_cast<AIActMovPos&>(step);
        StopAndWait();
        D3DXVECTOR3 goal = V(s.pos.localPos);
        if (s.pos.mode == 0)
            goal += origin;
        else if (s.pos.mode == 1)
            goal = PosByDirDist(s.pos.polarAngle, s.pos.polarDist);
        targetPos.SetPos(goal);
        movToPos->SetTarget(&targetPos);
        if (s.moveStyle < 0 || s.moveStyle > 2)
            throw PlanExecExp::kBadWay;
        movToPos->SetFindWay(ways[s.moveStyle]);
        movToPos->SetAllowFace(s.turn);
        movToPos->SetArriveRadius(Radius(nearDist));
        movToPos->SetRush(0);
        movToPos->SetMoveAct(0);
        movToPos->SetTimeOut(step.duration);
        curAction = movToPos;
        if (logOn)
        {
            const D3DXVECTOR3 at = Position();
            D3DXVECTOR3 rot(0, 0, 0);
            if (context && context->poseMgr)
                context->poseMgr->GetYPR(&rot);
            log.IfLog(
                true,
                "%d 执行MovPos 目标（%f,%f,%f），相对目标（%f,%f,%f）,%s，移动转向速度：%f,curpos:%f,%f,%f, "
                "curdir=%f",
                uid, goal.x, goal.y, goal.z, goal.x - origin.x, goal.y - origin.y, goal.z - origin.z,
                s.turn ? "允许转向动作" : "不允许转向动作", data ? data->turnRate : 0.0f, at.x, at.y, at.z,
                rot.y);
        }
        break;
    }
    case AIAct_CloseObj:
    {
        auto& s = static_cast<AIActCloseObj&>(step);
        StopAndWait();
        if (s.closeMode == 1)
            targetPos.SetTargetRef(new AIEEvtTarget(owner ? owner->CurrentEvent() : nullptr));
        else
            AimAtTarget();
        movToPos->SetTarget(&targetPos);
        movToPos->SetFindWay(&autoFinding);
        movToPos->SetAllowFace(1);
        movToPos->SetArriveRadius(Radius(s.dist));
        movToPos->SetRush(0);
        movToPos->SetMoveAct(0);
        movToPos->SetTimeOut(step.duration);
        curAction = movToPos;
        log.IfLog(logOn, "%d 执行CloseObj 靠近距离:%f,允许转向动作，移动转向速度%f", uid, s.dist,
                  data ? data->turnRate : 0.0f);
        break;
    }
    case AIAct_LeaveObj:
    case AIAct_SurroundObj:
        // Parsed as waiting steps, but nothing carries them out.
        m_skipWait = true;
        break;
    case AIAct_Target:
    {
        auto& s = static_cast<AIActTarget&>(step);
        const int32_t id = owner ? owner->SelectTarget(s.ruleId) : -1;
        log.IfLog(logOn, "%d 执行Target 使用方法：%d, 返回目标：%d", uid, s.ruleId, id);
        break;
    }
    case AIAct_RunFun:
        if (owner)
            owner->RunProc(static_cast<AIActRunFun&>(step).funName.c_str());
        break;
    case AIAct_FaceTarget:
    {
        auto& s = static_cast<AIActFaceTarget&>(step);
        StopAndWait();
        AimAtTarget();
        curAction = &faceToPos;
        faceToPos.Setup(&targetPos, step.duration, 0.0f, s.tolerance);
        faceToPos.SetActs(turnActs());
        log.IfLog(logOn, "%d 执行FaceTarget", uid);
        break;
    }
    case AIAct_TurnDir:
        ApplySetting(step);
        break;
    case AIAct_Rush:
    {
        auto& s = static_cast<AIActRush&>(step);
        StopAndWait();
        AimAtTarget();
        movToPos->SetFindWay(s.moveStyle == 1 ? static_cast<IFindWay*>(&hitChgDir) : &autoFinding);
        movToPos->SetAllowFace(0);
        movToPos->SetArriveRadius(Radius(s.rushValue));
        movToPos->SetTimeOut(std::max(s.minTime, step.duration));
        movToPos->SetMoveAct(s.rushActId);
        movToPos->SetRush(1);
        movToPos->SetTarget(&targetPos);
        curAction = movToPos;
        log.IfLog(logOn, "%d 执行Rush,指定动作%d, 靠近距离：%f ", uid, s.rushActId, s.rushValue);
        break;
    }
    case AIAct_ToArea:
    {
        auto& s = static_cast<AIActToArea&>(step);
        if (owner)
            owner->ToArea(s.areaId, s.areaPos.x, s.areaPos.y, s.areaPos.z, s.timeout, 1);
        log.IfLog(logOn, "%d 执行ToArea, 目标%d区(%f,%f,%f)", uid, s.areaId, s.areaPos.x, s.areaPos.y,
                  s.areaPos.z);
        break;
    }
    case AIAct_TurnRate:
        ApplySetting(step);
        break;
    case AIAct_FrontDir:
        ApplySetting(step);
        break;
    case AIAct_SetDir:
    {
        auto& s = static_cast<AIActSetDir&>(step);
        float angle = s.angle;
        if (s.useAngle)
            log.IfLog(logOn, "%d 执行 SetDir 直接设置弧度%f", uid, angle);
        else
        {
            const D3DXVECTOR3 to = V(s.dirPoint) + origin;
            angle = static_cast<float>(-kHalfPi - YawToPos(P(Position()), P(to)));
            log.IfLog(logOn, "%d 执行 SetDir 设置位置 相对（%f,%f,%f）绝对（%f,%f,%f）,得到弧度%f", uid,
                      s.dirPoint.x, s.dirPoint.y, s.dirPoint.z, to.x, to.y, to.z, angle);
        }
        if (context && context->posMgr)
        {
            float yaw = 0.0f;
            if (phy)
                yaw = phy->IPhy_GetModelYaw();
            else if (context->poseMgr)
            {
                D3DXVECTOR3 rot(0, 0, 0);
                context->poseMgr->GetYPR(&rot);
                yaw = rot.y;
            }
            context->posMgr->AiRote(angle - yaw);
        }
        break;
    }
    case AIAct_ChuanQiang:
        if (static_cast<AIActSwitch&>(step).enable)
        {
            if (phy)
            {
                gravitySave.push_back(phy->IPhy_GetG());
                collideSave.push_back(phy->IPhy_GetRad());
                phy->IPhy_SetG(0.0f);
                phy->IPhy_SetRad(0.0f);
            }
            log.IfLog(logOn, "%d 打开穿墙", uid);
        }
        else if (!gravitySave.empty() && !collideSave.empty())
        {
            // Without a body the saved values stay for a later off-step.
            if (phy)
            {
                phy->IPhy_SetG(gravitySave.back());
                phy->IPhy_SetRad(collideSave.back());
                gravitySave.pop_back();
                collideSave.pop_back();
            }
            log.IfLog(logOn, "%d 关闭穿墙", uid);
        }
        break;
    case AIAct_FacePos:
    {
        auto& s = static_cast<AIActFacePos&>(step);
        StopAndWait();
        const D3DXVECTOR3 to = V(s.localPos) + origin;
        targetPos.SetPos(to);
        curAction = &faceToPos;
        faceToPos.Setup(&targetPos, step.duration, 0.0f, s.tolerance);
        faceToPos.SetActs(s.turnActId > 0 ? std::vector<int32_t>{s.turnActId} : turnActs());
        log.IfLog(logOn, "%d 执行 FacePos 相对目标（%f,%f,%f）绝对目标（%f,%f,%f），动作：，误差：", uid,
                  s.localPos.x, s.localPos.y, s.localPos.z, to.x, to.y, to.z);
        break;
    }
    case AIAct_SwitchG:
        AiSwitchG(static_cast<AIActSwitch&>(step).enable != 0);
        break;
    case AIAct_SwitchAtk:
    {
        auto& s = static_cast<AIActSwitch&>(step);
        AiSwitchAtk(s.enable != 0, s.value);
        break;
    }
    case AIAct_SwitchCd:
        AiSwitchCd(static_cast<AIActSwitch&>(step).enable != 0);
        break;
    case AIAct_Fade:
    {
        auto& s = static_cast<AIActSwitch&>(step);
        AiFade(s.enable != 0, s.value);
        break;
    }
    case AIAct_Near:
        ApplySetting(step);
        break;
    case AIAct_UseAct:
    {
        auto& s = static_cast<AIActUseAct&>(step);
        if (!game)
            break;
        if (s.actIds.empty())
            game->SetAllActWeights(100.0f);
        else
        {
            game->SetAllActWeights(0.0f);
            for (int32_t id : s.actIds)
                game->SetActWeight(id, 1000.0f);
        }
        break;
    }
    case AIAct_FaceToAValidDir:
    {
        auto& s = static_cast<AIActDist&>(step);
        StopAndWait();
        if (context)
        {
            const D3DXVECTOR3 pos = Position();
            D3DXVECTOR3 rot(0, 0, 0);
            if (context->poseMgr)
                context->poseMgr->GetYPR(&rot);
            const float a = static_cast<float>(-rot.y - kHalfPi);
            const float r = FindValidDir(a, s.dist);
            if (data)
                data->lastValidDir = r;
            targetPos.SetPos(pos + D3DXVECTOR3(std::cos(r), 0.0f, std::sin(r)) * 20.0f);
            curAction = &faceToPos;
            faceToPos.Setup(&targetPos, step.duration, 0.0f, 0.0f);
            faceToPos.SetActs(turnActs());
        }
        log.IfLog(logOn, "%d 执行FaceToAValidDir", uid);
        break;
    }
    case AIAct_AddHate:
    {
        auto& s = static_cast<AIActAddHate&>(step);
        if (context && context->npcInfo)
            context->npcInfo->AddDynamicHate(s.objId, s.hate);
        break;
    }
    case AIAct_TargetID:
        if (data)
            data->SetTargetID(static_cast<AIActTargetID&>(step).objId);
        break;
    case AIAct_RunAway:
    {
        StopAndWait();
        AINpcInfo* npc = context ? context->npcInfo : nullptr;
        AIManager* manager = npc ? npc->getAIManager() : nullptr;
        AIEngEvent* safe = manager ? manager->SearchSafeEvent(npc) : nullptr;
        if (safe && owner)
            owner->RunAwayTo(AIRefPtr<AIEngEvent>(safe));
        break;
    }
    case AIAct_DecisionMode:
        if (owner)
            owner->SetDecisionMode(static_cast<AIActDecisionMode&>(step).mode, false);
        break;
    case AIAct_RushTurnAng:
        ApplySetting(step);
        break;
    case AIAct_AdjDir:
    {
        auto& s = static_cast<AIActAdjDir&>(step);
        CAIProxy* target = data ? data->target.Get() : nullptr;
        BTreeRunData* theirs = target ? target->GetContext() : nullptr;
        if (s.useOffset || !theirs || !theirs->poseMgr || theirs->proxyGone)
        {
            // Skipped, or nobody to turn to: nothing to wait on.
            m_skipWait = true;
            break;
        }
        D3DXVECTOR3 at(0, 0, 0);
        theirs->poseMgr->GetPos(&at);
        const float a = YawToPos(P(Position()), P(at));
        const float angle = NormalizeAngle(static_cast<float>(-a - kHalfPi));
        curAction = &adjRot;
        adjRot.Set(s.adjA, angle, s.adjB);
        break;
    }
    default:
        // Passed over: RestoreTili, UseNuQi, MapFun, ShowEffect, LookAtTar.
        break;
    }
}

std::vector<std::string> RunAwaySteps(AIEngEvent* event)
{
    std::vector<std::string> steps;
    if (!event)
        return steps;
    script::VREFT<AIEng_Event> temporary(new AIEng_Event());
    temporary->SetEvent(event);
    const std::string text = temporary->ExpandAction();
    temporary->SetEvent(nullptr);
    if (text.size() <= 3)
        return steps;
    size_t start = 0;
    while (true)
    {
        const size_t bar = text.find('|', start);
        steps.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return steps;
}

void CPlanExecutor::SetSubChgInfo(int32_t routeId, int32_t remaining, const float* pos, float yaw)
{
    if (routeId < 0 || remaining < 0)
        return;
    if (remaining == 0)
    {
        subChgRouteId = -1;
        subChgRemaining = 0;
        return;
    }
    subChgRouteId = routeId;
    subChgRemaining = remaining;
    if (pos)
        std::copy(pos, pos + 3, subChgPos);
    subChgYaw = yaw;
}

void CPlanExecutor::ApplyInstantSteps(std::vector<AIActionRef>& steps, int n)
{
    const int count = std::min<int>(std::max(n, 0), int(steps.size()));
    const D3DXVECTOR3 origin(0, 0, 0);
    for (int i = 0; i < count; ++i)
    {
        AIAction* step = steps[size_t(i)].get();
        if (!step)
            continue;
        switch (step->kind)
        {
        case AIAct_Target:
        case AIAct_RunFun:
        case AIAct_TurnDir:
        case AIAct_TurnRate:
        case AIAct_FrontDir:
        case AIAct_ChuanQiang:
        case AIAct_SwitchG:
        case AIAct_SwitchAtk:
        case AIAct_SwitchCd:
        case AIAct_Fade:
        case AIAct_Near:
        case AIAct_UseAct:
        case AIAct_AddHate:
        case AIAct_TargetID:
        case AIAct_DecisionMode:
        case AIAct_RushTurnAng:
            RunStep(*step, 0, false, origin, false);
            break;
        default:
            break;
        }
    }
    steps.erase(steps.begin(), steps.begin() + count);
}

void CPlanExecutor::OnSubChg()
{
    if (!owner || !Agent())
        return;
    const bool log = context && context->aiData && context->aiData->debugHandOver;
    const int32_t chgArea = AISwitches().ChgAreaSeq;
    if (owner->CurrentPlanId() == chgArea)
    {
        IfLog(log, "[DebugSubChg] 自己以前正在换区，不能继续执行残留的换区命令。");
        planQueue.Clear();
        Reset();
    }
    if (subChgRouteId < 0 || subChgRemaining < 1)
        return;
    owner->SetPlanIds(chgArea);
    IfLog(log, "[DebugSubChg] CPlanExecutor::OnSubChg 还在换区中: iRouteId=%d, 剩余:%d", subChgRouteId,
          subChgRemaining);
    const Map_ChgAreaRgn* route =
        context && context->aiMap ? context->aiMap->GetChgArea(subChgRouteId) : nullptr;
    if (!route)
        return;
    const AI_ActionSeq* direct = owner->InstallDirectSteps(route->rawseq);
    if (!direct)
        return;
    AI_ActionSeq seq = *direct;
    const int total = int(seq.steps.size());
    const int remaining = std::min(subChgRemaining, total);
    const int done = total - remaining;
    IfLog(log, "[DebugSubChg] 原代理正在换区 清除前面的，执行到第%d个,剩余%d", done, remaining);
    ApplyInstantSteps(seq.steps, done);
    IfLog(log, "[DebugSubChg] 原代理正在换区 清除前面的，执行到第%d个完了，剩余%d个", done,
          int(seq.steps.size()));
    StartPlan(seq);
    planQueue.routeId = subChgRouteId;
    if (context && context->physics)
        context->physics->IPhy_SetDir(subChgYaw);
    if (context && context->poseMgr)
        context->poseMgr->SetPos(D3DXVECTOR3(subChgPos[0], subChgPos[1], subChgPos[2]));
    subChgRouteId = -1;
}
