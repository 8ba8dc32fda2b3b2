// The face step (aifacetopos5.h).
#include "executor/aifacetopos5.h"

#include <cmath>

#include "aimath.h"
#include "iobjposemgr.h"
#include "itargetgetpos.h"
#include "kitlog.h"
#include "physbody.h"
#include "taskthread.h"

namespace
{
// WantFrom and BeginPass negate the result of YawToPos and take this quarter turn off, which puts
// the target's direction on the same footing as body yaw plus yawOffset.
constexpr float kHalfPi = 1.5707963705062866f;
constexpr float kTwoPi = 6.2831854820251465f;
// A turn step below this turns nothing.
constexpr float kNoTurn = 0.0001f;

AIPoint At(const D3DXVECTOR3& v)
{
    return {v.x, v.y, v.z};
}

// The turn taken the way the act turns: a positive act turns a negative
// need the long way round, and the other way about.
float WithSignOf(float turnStep, float turn)
{
    // With an act of +1.57 and a need of -0.5 this gives about 5.78, the same heading reached the
    // positive way. A zero on either side leaves the turn as it is.
    if (turnStep > 0.0f && turn < 0.0f)
        return turn + kTwoPi;
    if (turnStep < 0.0f && turn > 0.0f)
        return turn - kTwoPi;
    return turn;
}

using FaceToPosE = AIFaceToPos5::FaceToPosE;
} // namespace

AIFaceToPos5::AIFaceToPos5()
{
    kind = kFaceToPos;
    context = nullptr;
}

AIFaceToPos5::~AIFaceToPos5()
{
    // The task's body works on this object's members, so it is closed here, while they still
    // exist.
    CloseTask();
}

void AIFaceToPos5::Start(ITargetGetPos* where)
{
    target = where;
    status = kStarted;
    Reset();
}

// Only stores the values; a run under way meets them at its next test. The third argument is not
// used. A time limit of zero or less means no limit.
void AIFaceToPos5::Setup(ITargetGetPos* where, int32_t timeLimitMs, float, float closenessRad)
{
    target = where;
    timeLimit = timeLimitMs;
    closeness = closenessRad;
}

// Keeps actRecords parallel to acts, because BeginPass uses one index for both. An id without a
// record gets a placeholder with actId -1, which ClosestAct skips. The context has to be set
// first: without it there are only placeholders, and a run that needs a turn ends with kNoAct.
void AIFaceToPos5::SetActs(const std::vector<int32_t>& actIds)
{
    acts = actIds;
    actRecords.clear();
    for (int32_t id : acts)
    {
        BehavProp* prop = context && context->actConfig ? context->actConfig->GetBehavProp(id) : nullptr;
        if (prop)
            actRecords.push_back(*prop);
        else
        {
            BehavProp none;
            none.actId = -1;
            actRecords.push_back(none);
        }
    }
}

// Compares each act's own angle with the need taken in that act's direction. For a turn of -1.0,
// an act of +1.57 is 3.71 away (need 5.28) and one of -1.57 only 0.57, so the second wins. On a
// tie the earlier act stays; -1 means none can turn.
int AIFaceToPos5::ClosestAct(float turn) const
{
    int best = -1;
    float bestDistance = 0.0f;
    for (size_t i = 0; i < actRecords.size(); ++i)
    {
        const BehavProp& rec = actRecords[i];
        if (rec.actId < 0 || std::fabs(rec.turnAngle) < kNoTurn)
            continue;
        const float d = std::fabs(rec.turnAngle - WithSignOf(rec.turnAngle, turn));
        if (best < 0 || d < bestDistance)
        {
            best = static_cast<int>(i);
            bestDistance = d;
        }
    }
    return best;
}

// Both ways of starting a run test this first, because the pass methods use these pointers without
// checking them.
bool AIFaceToPos5::Bound() const
{
    return context && context->fsm && context->action && context->poseMgr && context->physics &&
           context->aiData && doAct && target;
}

float AIFaceToPos5::BodyYaw() const
{
    D3DXVECTOR3 ypr(0, 0, 0);
    return context->poseMgr->GetYPR(&ypr)->y;
}

float AIFaceToPos5::TurnTotal() const
{
    // The turn total alone: the targets are built from it alone too.
    return context->physics->IPhy_GetYawTotal();
}

float AIFaceToPos5::WantFrom(const D3DXVECTOR3& at) const
{
    D3DXVECTOR3 p(0, 0, 0);
    target->GetTargetPos(&p);
    return NormalizeAngle(-YawToPos(At(at), At(p)) - kHalfPi);
}

// Works out where the turn stands but stores nothing in the object, so QuietSlice can look first
// and still leave the slice to the task. Needs the lastWant and passTurn that BeginPass set.
AIFaceToPos5::FaceToPosE AIFaceToPos5::Progress(float& moving, float& want) const
{
    D3DXVECTOR3 q(0, 0, 0);
    context->poseMgr->GetPos(&q);
    want = WantFrom(q);
    // The goal follows a moving target: if the wanted heading goes from 0.50 to 0.60, the turn
    // total to reach rises by 0.10 too.
    moving = movingTurnTotalTarget + NormalizeAngle(want - lastWant);
    const bool aligned =
        std::fabs(NormalizeAngle(want - (BodyYaw() + context->aiData->yawOffset))) < alignedTolerance;
    const float turned = TurnTotal();
    const bool passed = passTurn > 0.0f ? turned > moving : turned < moving;
    if (aligned)
        return FaceToPosE{FaceToPosE::kDone, FaceToPosE::kAlignedInAct};
    if (passed)
        return FaceToPosE{FaceToPosE::kDone, FaceToPosE::kPassedInAct};
    return FaceToPosE{};
}

// Stores the new goal and heading together, even when the run ends. Storing only one would count
// the same change of heading again, or lose it, at the next look.
AIFaceToPos5::FaceToPosE AIFaceToPos5::TakeProgress()
{
    float moving = 0.0f, want = 0.0f;
    const FaceToPosE ending = Progress(moving, want);
    movingTurnTotalTarget = moving;
    lastWant = want;
    return ending;
}

void AIFaceToPos5::CheckProgress()
{
    const FaceToPosE ending = TakeProgress();
    if (ending.kind >= 0)
        throw ending;
}

void AIFaceToPos5::Reset()
{
    // A run taken without the task starts afresh too.
    m_outside = OutsideRun{};
    IAIAction5Base::Reset();
}

// Takes one pass of the body's inner loop while the body stays at its yield. It answers only a
// wait armed since the last reset, and leaves a wind-down to the task. False means nothing was
// changed and the task must run the slice.
bool AIFaceToPos5::QuietSlice()
{
    if (!m_wait.armed || m_wait.handed || !Suspended() || m_wait.resets != ResetCount() || windDown)
        return false;
    // CheckProgress, leaving everything to the task when it ends the pass.
    float moving = 0.0f, want = 0.0f;
    // The new values are dropped here, so the task's TakeProgress measures from the same lastWant
    // and comes to the ending itself.
    if (Progress(moving, want).kind >= 0)
        return false;
    movingTurnTotalTarget = moving;
    lastWant = want;
    // The loop's next pass: the do-action component's slice, and what it
    // reports is the task's to act on.
    doAct->RunSlice();
    const int32_t phase = doAct->GetPhase();
    if (phase == 6 || phase == 3 || phase == 1 || doAct->status == kFinished)
    {
        // Set before the task is resumed, because the body reads it right after its yield. It then
        // skips TakeProgress, and ActSlice skips the do-action slice; both were already done here.
        m_wait.handed = true;
        IAIAction5Base::RunSlice();
    }
    return true;
}

// Starts a run on m_outside instead of in the task, and from then on OutsideSlice carries it to
// its end. Needs a body at rest and a finished do-action component, since there is no waiting loop
// here.
bool AIFaceToPos5::QuietStart()
{
    if (!AtRest() || windDown || !Bound())
        return false;
    AIData2* data = context->aiData;
    // The task writes the lines; a do-action component still busy is
    // waited for in the task.
    if (data->logPlan || data->debugFaceToPos || doAct->status != kFinished)
        return false;
    // The run's first slice as the task takes it, up to its first yield.
    status = kStarted;
    doAct->DropPending();
    OutsideRun& r = m_outside;
    r = OutsideRun{};
    r.active = true;
    r.start = data->clock;
    status = kBusy;
    Pass(false);
    return true;
}

// Begins a pass and runs the act's first slice in the same call, as the body does before its first
// yield. Only done and between are cleared; the measured act time and the scaled flag carry over
// from pass to pass.
void AIFaceToPos5::Pass(bool next)
{
    OutsideRun& r = m_outside;
    FileLogObj log(2);
    if (next)
        ++r.passes;
    r.elapsed = static_cast<int32_t>(context->aiData->clock - r.start);
    r.done = false;
    r.between = false;
    FaceToPosE e = BeginPass(r.elapsed, r.measuredActMs, r.scaled, false, false, log);
    if (e.kind < 0)
        e = ActSlice(false, r.done, r.measuredActMs, r.scaled);
    if (e.kind >= 0)
        FinishOutside(e);
}

void AIFaceToPos5::FinishOutside(const FaceToPosE& e)
{
    // The count is copied before the state is wiped, and the wipe clears active, so the next
    // RunSlice no longer continues this run.
    const int passes = m_outside.passes;
    m_outside = OutsideRun{};
    FileLogObj log(2);
    Finish(e, passes, false, false, log);
}

// Each slice looks at the progress first, then takes one step: the act's slices until done, then
// AfterAct, then in the following slice a new pass. These steps must stay in line with the yields
// of Act_Run, or the two ways of running would differ in timing.
void AIFaceToPos5::OutsideSlice()
{
    // What the body does from the yield it would wait in to its next.
    OutsideRun& r = m_outside;
    if (const FaceToPosE ending = TakeProgress(); ending.kind >= 0)
    {
        FinishOutside(ending);
        return;
    }
    if (r.between)
    {
        Pass(true);
        return;
    }
    if (!r.done)
    {
        if (const FaceToPosE ending = ActSlice(false, r.done, r.measuredActMs, r.scaled); ending.kind >= 0)
            FinishOutside(ending);
        return;
    }
    if (const FaceToPosE ending = AfterAct(r.elapsed); ending.kind >= 0)
        FinishOutside(ending);
    else
        r.between = true;
}

// A run already going outside the task is continued first. Otherwise a waiting body may be
// answered by QuietSlice, a resting one started by QuietStart, and what both refuse goes to the
// task.
void AIFaceToPos5::RunSlice()
{
    if (m_outside.active)
    {
        OutsideSlice();
        return;
    }
    if (QuietSlice())
        return;
    if (QuietStart())
        return;
    IAIAction5Base::RunSlice();
}

// Judges a finished act by the turn total rather than by the heading. An empty result means that
// another pass is needed.
AIFaceToPos5::FaceToPosE AIFaceToPos5::AfterAct(int32_t elapsed) const
{
    const float turned = TurnTotal();
    if (std::fabs(turned - turnTotalTarget) <= alignedTolerance)
        return FaceToPosE{FaceToPosE::kDone, FaceToPosE::kTotalReached};
    bool passed = passTurn > 0.0f ? turned > turnTotalTarget : turned < turnTotalTarget;
    // Falling a little short also counts: with a goal of 3.0, a total of 2.9 and a closeness of
    // 0.2, the turn is done.
    if (!passed)
        passed = std::fabs(turned - turnTotalTarget) < closeness;
    if (passed)
        return FaceToPosE{FaceToPosE::kDone, FaceToPosE::kPassedAfter};
    if (timeLimit > 0 && elapsed > timeLimit)
        return FaceToPosE{FaceToPosE::kTimeOut, 0};
    if (windDown)
        return FaceToPosE{FaceToPosE::kDone, FaceToPosE::kWindDown};
    return FaceToPosE{};
}

// Measures the need afresh, picks the act, sets the goals and queues one act. An ending is
// returned before anything is queued.
AIFaceToPos5::FaceToPosE AIFaceToPos5::BeginPass(int32_t elapsed, int32_t measuredActMs, bool& scaled,
                                                 bool debug, bool verbose, FileLogObj& log)
{
    AIData2* data = context->aiData;
    D3DXVECTOR3 p(0, 0, 0), q(0, 0, 0);
    target->GetTargetPos(&p);
    context->poseMgr->GetPos(&q);
    float want = NormalizeAngle(-YawToPos(At(q), At(p)) - kHalfPi);
    // Kept from the present position, before the correction for a moving act below, because
    // Progress compares it with headings that are also taken from the body's position.
    lastWant = want;
    const float facing = data->yawOffset + BodyYaw();
    float turn = NormalizeAngle(want - facing);
    if (std::fabs(turn) <= startTolerance)
        return FaceToPosE{FaceToPosE::kDone, FaceToPosE::kAlreadyFacing};

    const int i = ClosestAct(turn);
    if (i < 0 || i >= static_cast<int>(acts.size()))
        return FaceToPosE{FaceToPosE::kNoAct, 0};
    const int32_t act = acts[i];
    const BehavProp& rec = actRecords[i];

    // An act that moves the body is judged from where it leaves it.
    if (rec.value8 != 0.0f || rec.value9 != 0.0f)
    {
        const float psi = BodyYaw();
        // Rotates the act's own displacement by the body yaw: at yaw 0 it is (value8, value9) in x
        // and z, at a quarter turn (value9, -value8).
        const float x = rec.value8 * std::cos(psi) + rec.value9 * std::sin(psi);
        const float z = rec.value9 * std::cos(psi) - rec.value8 * std::sin(psi);
        const D3DXVECTOR3 moved(q.x + x, q.y, q.z + z);
        want = NormalizeAngle(-YawToPos(At(moved), At(p)) - kHalfPi);
        turn = NormalizeAngle(want - facing);
    }

    if (timeLimit > 0)
    {
        const int32_t remaining = timeLimit - elapsed;
        // A time measured in this run goes before the configured one. With a limit of 1000, 850
        // elapsed and an act of 1000, the 150 left is not above 200, so no act is started.
        const int32_t actMs = measuredActMs != 0 ? measuredActMs : rec.actTime;
        if (!(static_cast<double>(remaining) > static_cast<double>(actMs) / 5.0))
            return FaceToPosE{FaceToPosE::kTooLittle, 0};
    }

    turn = WithSignOf(rec.turnAngle, turn);
    passTurn = turn;
    // The turn now has the act's sign, so the share is not negative, and ClosestAct has ruled out
    // angles near zero. A need of 0.785 with an act of 1.57 gives 0.5.
    const float share = turn / rec.turnAngle;
    turnTotalTarget = turn + TurnTotal();
    movingTurnTotalTarget = turnTotalTarget;
    doAct->DropPending();

    float scale = 1.0f;
    // A share of 0.5 plays the act at half its turn. A share of 2 plays it unscaled and leaves the
    // rest to a further pass.
    if (share > 0.1f && share < 1.5f)
    {
        scaled = true;
        scale = share;
    }
    if (share < minShare)
        return FaceToPosE{FaceToPosE::kDone, FaceToPosE::kBelowShare};
    log.IfLog(verbose, "FaceToPos:angk=%f", scale);
    if (data->simV4)
    {
        log.IfLog(debug, "AI FaceToPos 要求DoAct做动作 %d", act);
        doAct->QueueActs(act, 1, 1.0f, 1.0f);
    }
    else
    {
        log.IfLog(debug, "AI FaceToPos 要求DoAct做动作 %d,旋转缩放=%f", act, scale);
        doAct->QueueActs(act, 1, 1.0f, scale);
    }
    return FaceToPosE{};
}

// Runs the do-action component for one slice and turns its phase into an ending, or sets done when
// the act is over. It must look every slice, since phases 1, 3 and 6 last only one.
AIFaceToPos5::FaceToPosE AIFaceToPos5::ActSlice(bool handed, bool& done, int32_t& measuredActMs, bool scaled)
{
    // A quiet slice that handed over has run this slice already.
    if (!handed)
        doAct->RunSlice();
    const int32_t phase = doAct->GetPhase();
    if (phase == 6)
    {
        // Zero stands for not measured yet, so the first act that reports a time sets it for the
        // rest of the run.
        if (measuredActMs == 0)
            measuredActMs = doAct->GetLastActMs();
        done = true;
        // A scaled act was meant to cover the whole need, so its end ends the run without
        // AfterAct.
        if (scaled)
            return FaceToPosE{FaceToPosE::kDone, FaceToPosE::kScaledActDone};
    }
    if (phase == 3)
        return FaceToPosE{FaceToPosE::kBroken, 0};
    // Mode 0 lets the component go on busy after a blocked way instead of staying failed.
    if (phase == 1)
        doAct->SetMode(0);
    if (doAct->status == kFinished)
        done = true;
    if (windDown)
        return FaceToPosE{FaceToPosE::kDone, FaceToPosE::kWindDown};
    return FaceToPosE{};
}

// The whole run as the task plays it: wait for the do-action component, then passes of BeginPass,
// act slices and AfterAct until one returns an ending, which Finish turns into the status.
void AIFaceToPos5::Act_Run()
{
    FileLogObj log(2);
    AIData2* data = context ? context->aiData : nullptr;
    const bool debug = data && data->debugFaceToPos;
    const bool verbose = data && (data->logPlan || data->debugFaceToPos);
    log.IfLog(debug, "AI FaceToPos start");
    status = kStarted;
    int passes = 0;
    int32_t measuredActMs = 0;
    bool scaled = false;
    // The endings are returned, not thrown: a pass ends this way on every
    // turn, and unwinding costs more than the pass.
    const FaceToPosE e = [&]() -> FaceToPosE
    {
        // Unbound, the do-action component would fail for ever and the
        // wait below never end.
        if (!Bound())
            return FaceToPosE{FaceToPosE::kNotInit, 0};
        // Requests not yet started are dropped, but one already started is kept, so the loop plays
        // it out before the turn is measured.
        doAct->DropPending();
        while (doAct->status != kFinished)
        {
            doAct->RunSlice();
            YieldThread();
        }
        log.IfLog(debug, "AI FaceToPos 等待DoAct就绪 完成");

        const uint32_t start = data->clock;
        status = kBusy;
        while (true)
        {
            const int32_t elapsed = static_cast<int32_t>(data->clock - start);
            if (const FaceToPosE ending = BeginPass(elapsed, measuredActMs, scaled, debug, verbose, log);
                ending.kind >= 0)
                return ending;

            bool handed = false;
            for (bool done = false; !done;)
            {
                if (const FaceToPosE ending = ActSlice(handed, done, measuredActMs, scaled); ending.kind >= 0)
                    return ending;
                handed = false;
                // The next pass of this loop, unless the act is done, can be
                // taken without the task (QuietSlice).
                m_wait = PassWait{!done, false, ResetCount()};
                YieldThread();
                m_wait.armed = false;
                // The wait is armed only while the act is not done, so a handed-over slice always
                // goes back into ActSlice.
                if (m_wait.handed)
                {
                    m_wait.handed = false;
                    handed = true;
                    continue;
                }
                if (const FaceToPosE ending = TakeProgress(); ending.kind >= 0)
                    return ending;
            }

            if (const FaceToPosE ending = AfterAct(elapsed); ending.kind >= 0)
                return ending;
            YieldThread();
            if (const FaceToPosE ending = TakeProgress(); ending.kind >= 0)
                return ending;
            // Counts only passes that were followed by another, so a run that ends during its
            // first act logs 0.
            ++passes;
        }
    }();
    Finish(e, passes, verbose, debug, log);
}

// The common end of runs in and outside the task. Context and doAct can be null only with
// kNotInit, which is why the kDone case uses data without a test.
void AIFaceToPos5::Finish(const FaceToPosE& e, int passes, bool verbose, bool debug, FileLogObj& log)
{
    AIData2* data = context ? context->aiData : nullptr;
    lastEnding = e;
    switch (e.kind)
    {
    case FaceToPosE::kNotInit:
        log.IfLog(verbose, "AI FaceToPos NotInit");
        status = kFailed;
        break;
    case FaceToPosE::kNoAct:
        log.IfLog(debug, "FaceToPos 没有动作");
        status = kFailed;
        break;
    // Sets no status, so the kBusy of the run stands.
    case FaceToPosE::kBroken:
        log.IfLog(verbose, "FaceToPos 动作被打断");
        break;
    case FaceToPosE::kDone:
        log.IfLog(verbose, "FaceToPos 完成, code=%d", e.code);
        status = kFinished;
        data->nextActAtOnce = 1;
        break;
    case FaceToPosE::kTimeOut:
        log.IfLog(verbose, "FaceToPos 超时");
        status = kFailed;
        break;
    case FaceToPosE::kTooLittle:
        log.IfLog(verbose, "FaceToPos 剩余时间太少");
        status = kFinished;
        break;
    }
    log.IfLog(verbose, "FaceToPos 做了%d次转向", passes);
    if (doAct)
        doAct->DropPending();
    // Left set, it would keep QuietStart from starting the next run and end that run after its
    // first act slice.
    windDown = 0;
}
