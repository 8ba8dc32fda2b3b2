#pragma once
// The plan executor: carries an NPC's plan out step by step on its own
// cooperative task. Instant steps change a setting of the NPC and are done
// at once, so a row of them runs within one slice; action steps configure
// one of the step actions (do an act, move, face, turn) and wait, slice by
// slice, until it reports finished or failed. A failed step does not end
// the plan: it only turns the second argument of "OnPlanEnd" to 0.
//
// Around the steps the executor calls the brain's script procedures
// "OnPlanStart"(plan), "OnPlanEnter"(plan, step index) and
// "OnPlanEnd"(plan, all finished), replicates its switches and the
// progress of area-change routes through the brain. It reaches the brain
// only through IPlanOwner. Main thread only: every slice runs inside the
// brain's update.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "aiengevent.h"
#include "airefptr.h"
#include "aiswitches.h"
#include "behavior/aiaction.h"
#include "behavior/aiactionseq.h"
#include "executor/adjrotbyact.h"
#include "executor/aidoact5.h"
#include "executor/aifacetopos5.h"
#include "executor/aimovtopos5.h"
#include "executor/findway.h"
#include "executor/targetpos.h"
#include "prefetchlines.h"
#include "scrivoobject.h"

// The plan procedures of a brain's script.
enum class PlanProc : uint8_t
{
    Start, // "OnPlanStart"(plan)
    Enter, // "OnPlanEnter"(plan, step index)
    End,   // "OnPlanEnd"(plan, 1 when every step went well, else 0)
};
// The procedure's name in the script.
const char* PlanProcName(PlanProc which);

// What the executor needs of the brain that owns it.
class IPlanOwner
{
public:
    // One of the plan procedures of the brain's script with integer
    // arguments; the result is not used.
    virtual void CallPlanProc(PlanProc which, std::initializer_list<long> args) = 0;
    // The plan procedures the brain's script has, as bits 1 << PlanProc:
    // a call of any other would do nothing, and the executor skips it. The
    // answer holds until a script runs.
    virtual unsigned PlanProcs() { return 7u; }
    // A script procedure of the brain without arguments ("RunFun").
    virtual void RunProc(const char* name) = 0;
    // A step's time expression evaluated by the brain, as an integer.
    virtual long EvalTime(const char* expression) = 0;
    // The id of the target the method chooses (the brain makes it current).
    virtual int32_t SelectTarget(int32_t method) = 0;
    // Starts an area change toward the area.
    virtual void ToArea(int32_t area, float x, float y, float z, int32_t extra, int32_t how) = 0;
    virtual void SetDecisionMode(int32_t mode, bool fromServer) = 0;
    // Runs from the engine event (see RunAwaySteps).
    virtual void RunAwayTo(const AIRefPtr<AIEngEvent>& event) = 0;
    // The engine event the brain reacts to now; null without one.
    virtual AIEngEvent* CurrentEvent() = 0;
    // Sends a named message to the server (only while the network is on
    // and this client runs the NPC: the brain decides).
    virtual void SendAIMessage(const char* name, const void* payload, int32_t length) = 0;
    // The plan id the brain decides by; -1 for a brain that has none.
    virtual int32_t CurrentPlanId() { return -1; }
    // Sets the brain's plan ids (its own and the one its data reports).
    virtual void SetPlanIds(int32_t plan) { (void)plan; }
    // The brain's own sequence filled with these steps; null when the
    // brain has none.
    virtual const AI_ActionSeq* InstallDirectSteps(const std::vector<std::string>& texts)
    {
        (void)texts;
        return nullptr;
    }

protected:
    ~IPlanOwner() = default;
};

// Why a run of the executor's body ends early.
enum class PlanExecExp : int32_t
{
    kNoStep = 1, // no step where one is expected, or nothing to wait on
    kBadWay = 3, // a move step's way is not 0, 1 or 2 (text 6 is shown)
};

// The running plan's steps. A plan whose steps are a run of one step
// block's own list (as a parsed sequence's are) is not copied: the queue
// looks at that run and holds one reference to the block. Any other plan,
// or one a step is inserted into, is a list of the queue's own, kept from
// plan to plan so that it allocates nothing once grown, holding the steps
// outside its block one by one.
class PlanQueue
{
public:
    PlanQueue() = default;
    PlanQueue(const PlanQueue&) = delete;
    PlanQueue& operator=(const PlanQueue&) = delete;
    ~PlanQueue() { Clear(); }

    // The list becomes all steps of the vector; parsed, when known, is the
    // block they were parsed into (AI_ActionSeq::ParsedBlock).
    void Load(const std::vector<AIActionRef>& steps, const AIStepBlock* parsed = nullptr);
    // The list becomes the sequence's steps; steps it vouches for as its
    // parsed block's first ones are looked at without comparing them.
    void Load(const AI_ActionSeq& sequence);
    // Nothing queued, and so nothing held: a load then has nothing to let go.
    bool Empty() const { return m_end == 0; }
    // On an empty queue (Empty), what Load does for a sequence whose steps
    // are exactly its parsed block's first n (n > 0).
    void LoadExact(const AIStepBlock* block, uint32_t n)
    {
        ++m_version;
        m_block = const_cast<AIStepBlock*>(block);
        m_block->AddRef();
        m_view = true;
        m_head = 0;
        m_end = n;
    }
    // The list as long as the vector, its entries from start on taken from
    // it; those before start kept.
    void LoadFrom(const std::vector<AIActionRef>& steps, int start);
    void PopFront()
    {
        if (m_head >= m_end)
            return;
        if (!m_view)
            m_steps[m_head] = nullptr;
        if (++m_head == m_end)
            Clear();
    }
    // A reference to the front step, so the step lives while it runs
    // whatever happens to the queue.
    AIActionRef TakeFront() const;
    AIAction* Front() const { return m_head < m_end ? Data()[m_head] : nullptr; }
    // The steps from the front on (Count of them); valid until the queue
    // changes.
    AIAction* const* Live() const { return Data() + m_head; }
    // The codes of the steps from the front on while the queue looks at a
    // run of that block; null otherwise.
    const AIStepCode* Codes(const AIStepBlock* block) const
    {
        return m_view && m_block == block ? m_block->Codes() + m_head : nullptr;
    }
    // The fold of the settings when the list is exactly its block's leading
    // run of settings (none of them done yet); null otherwise.
    const AIStepFold* WholeFold() const
    {
        if (!m_view || m_head != 0)
            return nullptr;
        const AIStepFold& fold = m_block->LeadingFold();
        return fold.steps == m_end ? &fold : nullptr;
    }
    // The block that keeps every step of the list alive on its own; null
    // when some step is held one by one.
    AIStepBlock* WholeBlock() const { return m_holds.empty() ? m_block : nullptr; }
    int Count() const { return static_cast<int>(m_end - m_head); }
    // Moves with every change but PopFront and Drop: Live stays valid while
    // it stays.
    uint32_t Version() const { return m_version; }
    // Done with the front n steps (n no more than Count).
    void Drop(int n);
    void Clear()
    {
        if (m_view)
        {
            if (AIStepBlock* block = ClearView())
                block->Release();
        }
        else
            ClearOwn();
    }
    // Clear, the reference to the block (WholeBlock) handed to the caller
    // instead of let go; null when there is none.
    AIStepBlock* ClearTakingBlock() { return m_view ? ClearView() : ClearOwnTakingBlock(); }
    // Right behind the front step; nothing on an empty list.
    void InsertSecond(const AIActionRef& step);

    // The area-change route of the running plan, -1 for none.
    int32_t routeId = -1;

private:
    AIAction* const* Data() const { return m_view ? m_block->Steps() : m_steps.data(); }
    // Viewed: the steps are the block's from m_head to m_end, and the
    // queue holds none of its own (m_steps and m_holds are empty).
    // Otherwise they are m_steps[m_head] to m_end (those before are done).
    bool m_view = false;
    uint32_t m_version = 0;
    // 32 bits (a plan is a few steps): the executor's fields that a plan's
    // start reads stay within the lines they had.
    uint32_t m_head = 0;
    uint32_t m_end = 0;
    // One reference to the block most steps are in, and one to each step
    // outside it.
    AIStepBlock* m_block = nullptr;
    std::vector<AIAction*> m_steps;
    std::vector<AIActionRef> m_holds;
    void Hold(const AIActionRef& step);
    // Clear of a viewed run: nothing of the queue's own to let go; the
    // block's reference is handed back.
    AIStepBlock* ClearView()
    {
        ++m_version;
        m_view = false;
        m_head = 0;
        m_end = 0;
        AIStepBlock* block = m_block;
        m_block = nullptr;
        return block;
    }
    void ClearOwn();
    AIStepBlock* ClearOwnTakingBlock();
    // The list becomes the block's first n steps, looked at where they are.
    void LoadRun(const AIStepBlock* block, size_t n);
    // Load of steps that are not the start of their parsed block.
    void LoadOther(const std::vector<AIActionRef>& steps);
    // The viewed run copied into the queue's own list.
    void Own();
};

// The position of the brain's current engine event as a move target.
class AIEEvtTarget : public ITargetPosRef
{
public:
    explicit AIEEvtTarget(AIEngEvent* event) : m_event(event) {}
    // The event's position; (0, 0, 0) without one.
    D3DXVECTOR3* GetTargetPos(D3DXVECTOR3* out) override;

private:
    AIRefPtr<AIEngEvent> m_event;
};

class CPlanExecutor final : public CThreadRun
{
public:
    CPlanExecutor();
    ~CPlanExecutor() override;

    // The context goes to every action (null while no proxy is bound).
    void SetContext(AIContext* value);
    void SetDoAct(IDoAct* value);
    // Another move action in use (not owned; the own one stays).
    void SetMovToPos(AIMovToPos5* value);

    // Loads the plan and restarts the body at the next slice; reports an
    // earlier plan that never reported its end, then "OnPlanStart".
    // Nothing without an owner.
    void StartPlan(const AI_ActionSeq& sequence)
    {
        if (!QuickStart(sequence)) [[unlikely]]
            StartPlanGeneral(sequence);
    }
    // Right behind the running step; lost when nothing is queued.
    void InsertStep(const AIActionRef& step);
    // The do-action component stops its current state.
    void StopCurrentAct();

    // The switches: the local effect, then (on the agent) the message.
    // False when the interface they need is missing.
    bool AiSwitchG(bool on);
    bool AiSwitchAtk(bool on, int32_t value);
    bool AiSwitchCd(bool on);
    bool AiFade(bool on, int32_t ms);
    // After every step of an area-change route, on the agent: the route,
    // the steps left, the position and the yaw as "AIActStepChgArea".
    void SendCurStep();
    // The agent's area-change progress as another client reports it:
    // ignored for a negative route or count, emptied by a count of 0.
    void SetSubChgInfo(int32_t routeId, int32_t remaining, const float* pos, float yaw);
    // This client became the agent: a route the previous agent was on is
    // taken over where it stood (the skipped steps' settings applied, the
    // NPC placed where it was reported); an area change of its own is
    // dropped.
    void OnSubChg();
    // The settings of the first n steps, without their logs; those steps
    // are then erased.
    void ApplyInstantSteps(std::vector<AIActionRef>& steps, int n);

    // Asks for each line of the executor that a start and a folded slice
    // use (from the task's restart fields to the run's begun flag, nothing
    // else of it), and for the context's line they read (its data pointer,
    // not necessarily on the context's first line).
    __attribute__((always_inline)) void PrefetchForStart() const
    {
        PrefetchLines<1>(RestartFields(), &m_run.begun);
        if (context)
            __builtin_prefetch(&context->aiData);
    }
    // One slice of the plan (the leading instant steps of a fresh run
    // without a stack switch, the rest in the task).
    void RunSlice() override
    {
        if (!QuickFold()) [[unlikely]]
            RunSliceGeneral();
    }
    // While the waiting step's act only plays on, the slice that would
    // see just that, done without the task (see AIData2::waitingAct);
    // false when the slice has something to do.
    bool QuietWait();
    // The body, one plan per run.
    void Run();
    // Winds the waited-on action down, slice by slice (the task's own).
    void StopCurAction();
    // Winds the do-action component down until it is finished.
    void WaitDoActReady();
    // Between slices of a waiting step: clears a movement block met while
    // the do-action component plays.
    void CheckMovBlock();
    // The NPC's position plus distance along the facing turned by angle
    // (degrees).
    D3DXVECTOR3 PosByDirDist(float angleDeg, float distance) const;
    // A free direction from the path worker, else a + pi (the task's own).
    float FindValidDir(float a, float length);

    // What every slice and step reads comes first, the step actions after:
    // a tick of many brains touches as few of each executor's cache lines
    // as it can.
    IPlanOwner* owner = nullptr;
    PlanQueue planQueue;
    AIContext* context = nullptr;
    IAIAction5* curAction = nullptr;
    IDoAct* doAct = nullptr;
    uint8_t idle = 1;
    // Whether the owner's PlanProcs answer follows the script engine's
    // procedure epoch (script::ScrivoObject::procedureEpoch), as a brain's
    // does: while the epoch stays, so does the answer, and the owner is not
    // asked again. Otherwise it is asked as each plan starts and as its run
    // begins. Set together with the owner.
    bool procsFollowEpoch = false;
    float nearDist = -1.0f;
    int32_t endOwedPlanId = -1;

protected:
    void ThreadProc() override { Run(); }

private:
    // What a run reads once, and where it stands: a run begun outside the
    // task goes on in the task at its first step that may wait. While it
    // is begun, no plan has started since (m_generation is its own).
    struct RunState
    {
        int32_t uid = 0;
        bool logOn = false;
        bool doActDebug = false;
        bool trace = false;
        bool allOk = true;
        bool begun = false;
        D3DXVECTOR3 origin{0, 0, 0};
        int32_t index = 0;
    };
    // Set by StartPlan, taken by the run it starts.
    bool m_armed = false;
    // Set by a waiting step that configured nothing: it does not wait.
    bool m_skipWait = false;
    // The owner's plan procedures as last asked (IPlanOwner::PlanProcs),
    // and whether no script can have run since.
    uint8_t m_procs = 0;
    bool m_procsKnown = false;
    // Counts the plans started, so that a run notices a new one.
    uint32_t m_generation = 0;
    // The procedure epoch m_procs was asked at, and the owner that answered
    // then (null: asked without following the epoch).
    unsigned m_procsEpoch = 0;
    const IPlanOwner* m_procsOwner = nullptr;
    // A plan start and a folded slice read nothing of it but begun.
    RunState m_run;

public:
    TargetPos targetPos;
    AIDoAct5 doActPart;
    AdjRotByAct adjRot;
    AIMovToPos5* movToPos = nullptr;
    AIMovToPos5* ownMovToPos = nullptr;
    AIFaceToPos5 faceToPos;
    HitChgDirToPos hitChgDir;
    LineWayToPos lineWay;
    AutoFindingToPos autoFinding;
    IFindWay* ways[3] = {&lineWay, &hitChgDir, &autoFinding};
    int32_t subChgRouteId = -1;
    int32_t subChgRemaining = 0;
    float subChgPos[3] = {0.0f, 0.0f, 0.0f};
    float subChgYaw = 0.0f;
    std::vector<float> gravitySave;
    std::vector<float> collideSave;
    std::vector<uint8_t> netBuf;

private:
    void RunStep(AIAction& step, int32_t uid, bool logOn, const D3DXVECTOR3& origin, bool doActDebug);
    // A setting step's value where it goes (what RunStep does for it).
    void ApplySetting(const AIAction& step);
    // The same from the step's code.
    void ApplyCode(const AIStepCode& code);
    // The setting steps of the block at the front of the queue, one after
    // another without the task; false when a plan procedure started
    // another plan.
    bool RunSettings(AIStepBlock* block, uint32_t generation);
    // Whether the owner's script has that plan procedure: asked again only
    // when it had not and a script may have run since.
    bool Wants(PlanProc which);
    // Whether m_procs is the owner's answer now: it follows the procedure
    // epoch, answered at this one, and is still the owner.
    bool ProcsCurrent() const
    {
        return procsFollowEpoch && owner && owner == m_procsOwner &&
               script::ScrivoObject::procedureEpoch() == m_procsEpoch;
    }
    // The common start, all of it inline: a sequence exactly its parsed
    // block's first steps into an empty queue, the procedures known, and
    // none of them to call. False (nothing done) for any other start.
    bool QuickStart(const AI_ActionSeq& sequence)
    {
        const AIStepBlock* const exact = sequence.ExactBlock();
        const size_t n = sequence.steps.size();
        if (!exact || n == 0 || !planQueue.Empty() || !ProcsCurrent())
            return false;
        AIData2* const data = context ? context->aiData : nullptr;
        const int32_t plan = data ? data->behavId : -1;
        constexpr unsigned kStart = 1u << unsigned(PlanProc::Start);
        constexpr unsigned kEnd = 1u << unsigned(PlanProc::End);
        if ((m_procs & kStart) || ((m_procs & kEnd) && endOwedPlanId >= 0 && endOwedPlanId != plan))
            return false;
        m_procsKnown = true;
        planQueue.LoadExact(exact, uint32_t(n));
        ++m_generation;
        m_armed = true;
        m_run.begun = false;
        if (data)
            data->waitingAct = 0;
        idle = 0;
        Restart();
        endOwedPlanId = plan;
        return true;
    }
    // The rest of StartPlan, out of line so that the common start saves no
    // registers for it.
    void StartPlanGeneral(const AI_ActionSeq& sequence);
    // The common slice, all of it inline: a fresh run of a plan that is its
    // block's whole leading fold, with the procedures still known, no
    // "OnPlanEnter", no trace and no route (what RunFolded does then).
    // False (nothing done) for any other slice.
    bool QuickFold()
    {
        constexpr unsigned kEnter = 1u << unsigned(PlanProc::Enter);
        if (!m_armed || Suspended() || (m_procs & kEnter) || planQueue.routeId >= 0 || !ProcsCurrent())
            return false;
        const AIStepFold* const fold = planQueue.WholeFold();
        if (!fold || AISwitches().DebugPlan)
            return false;
        m_armed = false;
        curAction = nullptr;
        m_procsKnown = true;
        ApplyFold(*fold);
        EndFold(planQueue.ClearTakingBlock());
        return true;
    }
    // The fold's settings: the last value of each that its steps write.
    void ApplyFold(const AIStepFold& fold)
    {
        const unsigned writes = fold.writes;
        if (AIData2* data = context ? context->aiData : nullptr)
        {
            if (writes & AIStepFold::kTurnRate)
                data->turnRate = fold.turnRate;
            if (writes & AIStepFold::kFrontDir)
                data->yawOffset = fold.yawOffset;
            if (writes & AIStepFold::kRushTurnAng)
                data->rushTurnAngle = fold.rushTurnAngle;
        }
        if (writes & AIStepFold::kNear)
            nearDist = fold.nearDist;
    }
    // The end of a folded run, its queue cleared: "OnPlanEnd" when the
    // script has it (m_procs known), then idle; the block the queue held
    // lives until then.
    void EndFold(AIStepBlock* block)
    {
        if (m_procs & (1u << unsigned(PlanProc::End))) [[unlikely]]
        {
            EndFoldCalling(block);
            return;
        }
        endOwedPlanId = -1;
        idle = 1;
        block->Release();
    }
    void EndFoldCalling(AIStepBlock* block);
    // The rest of RunSlice, out of line.
    void RunSliceGeneral();
    // m_procs from the owner, unless the procedure epoch it follows shows
    // the answer is the one already held.
    void AskProcs()
    {
        if (!procsFollowEpoch)
        {
            m_procsOwner = nullptr;
            m_procs = uint8_t(owner->PlanProcs());
            m_procsKnown = true;
        }
        else if (ProcsCurrent())
            m_procsKnown = true;
        else
            AskOwner();
    }
    // The same out of line, so that the callers that rarely ask stay small.
    void AskOwner();
    // The plan procedure, when the owner's script has it.
    void CallProc(PlanProc which, std::initializer_list<long> args);
    // Stops the running action and waits for the do-action component.
    void StopAndWait();
    // targetPos on the current target's position, (0, 0, 0) without one.
    void AimAtTarget();
    D3DXVECTOR3 Position() const;
    int32_t PlanId() const;
    bool Agent() const;
    void Send(const char* name);

    // A plan started from inside a step (a script the step ran): the run
    // stops where it is, and the reset starts the new plan at once.
    bool Abandon(bool inTask);
    // procsAsked: the owner's procedures were just asked for this run.
    void BeginRun(bool procsAsked = false);
    // Asks the owner's plan procedures for a run about to begin (see
    // BeginRun).
    void AskProcsForRun();
    // A fresh run of a plan that is one folded run of settings, carried out
    // whole when nothing can look between its steps; false (nothing done
    // but the procedures asked, procsAsked) when the general path must run.
    bool RunFolded(bool& procsAsked);
    // The brain's waiting-for-action flag.
    void SetWaitingAct(bool on);
    // The steps from the front of the queue on, to the end of the plan
    // (false); outside the task it stops before the first step that may
    // wait (true: the task goes on from there).
    bool StepLoop(bool inTask);
};

// The steps of a run-away: the engine event's action text expanded (a
// temporary event item over the record) and split at "|"; nothing when
// the text is 3 characters or shorter.
std::vector<std::string> RunAwaySteps(AIEngEvent* event);
