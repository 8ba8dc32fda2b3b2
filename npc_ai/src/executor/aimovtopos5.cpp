// The move step (aimovtopos5.h).
#include "executor/aimovtopos5.h"

#include <cmath>

#include "aimath.h"
#include "aiturncontroller.h"
#include "behavior/aiconfig.h"
#include "executor/aifacetopos5.h"
#include "executor/computethread.h"
#include "fsminterface.h"
#include "iobjposemgr.h"
#include "kitlog.h"
#include "taskthread.h"

namespace
{
// HeadingError subtracts this quarter turn from the negated YawToPos angle, which puts the result
// in the same terms as FacingYaw.
constexpr float kHalfPi = 1.5707963705062866f;
// A collision on a found path re-faces the node only beyond this.
constexpr float kRefaceAngle = 0.5235987901687622f;
// The goal may move this far from where it was planned.
constexpr float kReplanDistance = 3.0f;

AIPoint At(const D3DXVECTOR3& v)
{
    return {v.x, v.y, v.z};
}

// Throws the code unless the condition holds.
void MovPosThrowIf(bool condition, AIMovToPos5RunException code)
{
    if (!condition)
        throw code;
}

// Height is left out, so a slope or step does not keep a node from counting as reached: (3, 10, 4)
// is 5 away from the origin.
float Horizontal(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const float x = a.x - b.x, z = a.z - b.z;
    return std::sqrt(x * x + z * z);
}

// Level with node n or past it along the leg from b.
bool Past(const D3DXVECTOR3& p, const D3DXVECTOR3& n, const D3DXVECTOR3& b)
{
    // Dot product of the leg's direction and the body's offset from the node. With b at (0, 0), n
    // at (10, 0) and p at (10.5, 3) it is 0.5 * 10 + 3 * 0 = 5, so the node counts as passed
    // however far to the side the body is. A leg of zero length gives 0 and also counts, so a
    // doubled node cannot hold up the walk.
    return (p.x - n.x) * (n.x - b.x) + (p.z - n.z) * (n.z - b.z) >= 0.0f;
}
} // namespace

AIMovToPos5::AIMovToPos5()
{
    kind = kMovToPos;
    context = nullptr;
}

AIMovToPos5::~AIMovToPos5()
{
    // The task's body works on this object's members, so the task is closed here, before they are
    // destroyed.
    CloseTask();
}

void AIMovToPos5::SetTarget(TargetPos* where)
{
    // The pointer is kept and read again during the whole walk to see whether the goal moved, so
    // the object must outlive the run. The route itself is planned when the body next starts.
    target = where;
    status = kStarted;
    CThreadRun::Reset();
}

AIConfig* AIMovToPos5::Config() const
{
    return context && context->actConfig ? context->actConfig->AsConfig() : nullptr;
}

D3DXVECTOR3 AIMovToPos5::BodyPos() const
{
    // Stays at the origin without a pose manager. A run does not get that far, because Bound is
    // tested first.
    D3DXVECTOR3 p(0, 0, 0);
    if (context && context->poseMgr)
        context->poseMgr->GetPos(&p);
    return p;
}

bool AIMovToPos5::Bound() const
{
    // These are the pointers a run needs from the start. The others it uses (actConfig, gameData,
    // moveState, evtListener, face) may be null and are tested where they are used.
    return context && context->aiData && context->poseMgr && context->fsm && context->action && doAct &&
           target;
}

void AIMovToPos5::Event(int32_t code)
{
    // Act_Run sends 0 at its start, 1000 when the wait before a node is over, 2 for a node done, 4
    // on arrival and 1 last of all, whether the run succeeded or not.
    if (context && context->evtListener)
        context->evtListener->OnAIEvt(code);
}

float AIMovToPos5::HeadingError(const D3DXVECTOR3& point) const
{
    // The signed turn still needed to look at the point. It is not wrapped, so callers pass it
    // through NormalizeAngle before they compare or steer by it.
    return -YawToPos(At(BodyPos()), At(point)) - kHalfPi - FacingYaw(*context);
}

void AIMovToPos5::Steer(const D3DXVECTOR3& aim)
{
    // Wrapping makes the controller take the short way round: an error of 6.1 rad becomes about
    // -0.18. The target is the present facing plus that error, so it has to be set again as the
    // body moves.
    const float a = NormalizeAngle(HeadingError(aim));
    if (AITurnController* turn = context->moveState)
    {
        turn->SetRate(context->aiData->turnRate);
        turn->SetTarget(FacingYaw(*context) + a);
    }
}

int32_t AIMovToPos5::GetMoveAct()
{
    // A fixed act set from outside goes before the configuration's choice.
    if (moveAct > 0)
        return moveAct;
    std::vector<int32_t> allowed;
    GameData* game = context ? context->gameData : nullptr;
    if (game)
        game->GetMoveActs(allowed);
    AIConfig* config = Config();
    const float emergency = context && context->aiData ? context->aiData->emergency : 0.0f;
    const int act = config ? config->FindMoveActIn(game ? game->moveClass : 0, emergency, allowed) : -1;
    // Zero counts as no act too. RushToNode turns the -1 into kMovNoAct.
    return act > 0 ? act : -1;
}

// The wait used inside a walk. The caller fills in m_walk.poll and its data first, since
// WalkQuietly reads them while the task is suspended. Returns the milliseconds waited, or throws
// when the walk has to end.
int32_t AIMovToPos5::YieldStep()
{
    // The slices taken without the task meanwhile (WalkQuietly) move t0 on
    // and have counted their own time.
    m_walk.t0 = context->aiData->clock;
    m_walk.resets = ResetCount();
    YieldThread();
    // Cleared as soon as the task runs again, so that a later yield which sets no poll, such as
    // those in BuildRoute, is not mistaken for this wait.
    m_walk.poll = Poll::kNone;
    if (m_walk.broken)
    {
        m_walk.broken = false;
        throw kMovBroken; // the quiet slice has done the rest of the yield
    }
    // The rest of the yield belongs to the wait a quiet slice went on to.
    if (m_walk.walkedOn)
        return 0;
    return AfterYield();
}

int32_t AIMovToPos5::AfterYield()
{
    ++m_yields;
    const int32_t d = static_cast<int32_t>(context->aiData->clock - m_walk.t0);
    // With a limit of 5000 and 4990 already spent, a wait of 16 ms makes 5006 and throws. The sum
    // is stored before the test, so each later yield throws again. A limit of 0 or less is no
    // limit.
    elapsed += d;
    if (timeLimit > 0 && elapsed > timeLimit)
        throw kMovTimeOut;
    if (windDown)
        throw kMovStop;
    return d;
}

bool AIMovToPos5::NodeReached(int i) const
{
    // Node 0 is the start of the route and counts as reached. An index past the end does not.
    if (i <= 0)
        return true;
    const int n = static_cast<int>(route.size());
    if (i >= n)
        return false;
    const D3DXVECTOR3 p = BodyPos();
    if (Past(p, route[i], route[i - 1]))
        return true;
    const float r = i == n - 1 ? arriveRadius : nodeRadius;
    return r > Horizontal(p, route[i]);
}

void AIMovToPos5::BuildRoute()
{
    route.clear();
    const D3DXVECTOR3 start = BodyPos();
    D3DXVECTOR3 end(0, 0, 0);
    target->GetPos(&end);
    // Remembered so that the walk can measure how far the goal has moved since this plan.
    plannedGoal = end;

    // A refused request (every slot busy) is submitted again next tick.
    int32_t id;
    // Waits with YieldThread instead of YieldStep: nothing is thrown from here, the wait is not
    // added to elapsed, and poll stays kNone, so WalkQuietly leaves these slices to the task.
    // m_yields is raised by hand because Act_Run compares it.
    do
    {
        id = ComputeServer::FindPath(*context, start, end, 0.0f);
        YieldThread();
        ++m_yields;
    } while (id < 0);
    while (true)
    {
        uint8_t pending = 0;
        xref<ComputeThread::Cmd> request = ComputeServer::GetResult(id, pending);
        if (!request && !pending)
            break; // lost: the straight line below
        if (request && request->IsDone())
        {
            const auto* found = static_cast<const FindPathCmd*>(request.get());
            // Read again on a collision: with noPath set, RushToNode gives the node up instead of
            // turning back toward it.
            context->aiData->noPath = found->success == 0 ? 1 : 0;
            if (!found->success)
                Log("MovPos 寻路失败");
            route = found->path;
            break;
        }
        YieldThread();
        ++m_yields;
    }
    // Leaves at least a start and an end, so node 1 exists and each node has a predecessor for
    // Past.
    if (route.size() <= 1)
        route = {start, end};
    context->route = route;
}

void AIMovToPos5::FaceTo(const D3DXVECTOR3& point)
{
    if (!face)
        return;
    // A member and not a local, because the face step holds its address while it runs over many
    // slices.
    m_faceTarget.SetPos(point);
    face->Start(&m_faceTarget);
    std::vector<int32_t> turns;
    if (context->gameData)
        context->gameData->GetTurnActs(turns);
    face->SetActs(turns);
    try
    {
        // The do-action component is not run in this loop, as the face step drives it from inside
        // its own slice. A failed turn ends the loop like a finished one and the walk goes on.
        while (face->status != kFinished && face->status != kFailed)
        {
            face->RunSlice();
            m_walk.poll = Poll::kFace;
            YieldStep();
        }
    }
    catch (AIMovToPos5RunException)
    {
        // An abandoned turn is not resumed by the face step's next driver.
        face->Reset();
        throw;
    }
}

// Walks to node i and tells how that ended. Some endings are returned and others thrown by
// YieldStep; Act_Run brings both into the same switch. An index outside the route's legs returns
// kMovNextNode.
AIMovToPos5RunException AIMovToPos5::RushToNode(int i)
{
    const int count = static_cast<int>(route.size());
    if (i <= 0 || i >= count)
        return kMovNextNode;
    const D3DXVECTOR3 node = route[i];
    float r = nodeRadius;
    AIData2* data = context->aiData;

    int32_t act = GetMoveAct();
    if (act <= 0)
        return kMovNoAct;
    // The configuration's record is shared and refilled on every call: a
    // copy keeps this act's values.
    const BehavProp* found = context->actConfig ? context->actConfig->GetBehavProp(act) : nullptr;
    if (!(found && found->value5 > 0.0f))
        return kMovNoActProp;
    BehavProp rec = *found;

    // Lets the act still playing run out before the walk begins, so that the turn below starts
    // with the component free.
    doAct->DropPending();
    while (doAct->status != kFinished)
    {
        doAct->RunSlice();
        m_walk.poll = Poll::kDoActReady;
        YieldStep();
    }
    // Needed even after Act_Run's own FaceTo: that one depends on allowFace, and the body may have
    // turned since.
    if (data->rushTurnAngle < std::fabs(NormalizeAngle(HeadingError(node))))
        FaceTo(node);

    int lastState = -1;
    bool moving = false;
    while (true)
    {
        // A change of emergency picks another walking act. If the new one has no usable record the
        // old act stays. The act already playing is not cut short; the new one is used at the next
        // QueueActs.
        if (actEmergency != data->emergency)
        {
            actEmergency = data->emergency;
            AIConfig* config = Config();
            const int act2 = config
                                 ? config->FindMoveAct(context->gameData ? context->gameData->moveClass : 0,
                                                       data->emergency)
                                 : -1;
            const BehavProp* rec2 = context->actConfig ? context->actConfig->GetBehavProp(act2) : nullptr;
            if (rec2 && rec2->value5 > 0.0f)
            {
                act = act2;
                rec = *rec2;
            }
        }
        const D3DXVECTOR3 p = BodyPos();
        D3DXVECTOR3 goal(0, 0, 0);
        target->GetPos(&goal);
        const D3DXVECTOR3 moved = goal - plannedGoal;
        // Height counts here, unlike in Horizontal: a goal moved by (2, 1, 2) is exactly 3 away
        // and brings a new plan.
        if (std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z) >= kReplanDistance)
            return kMovGoalMoved;
        if (i == count - 1)
            r = arriveRadius;
        if (Horizontal(p, node) <= r)
            return kMovNodeDone;
        if (Past(p, node, route[i - 1]))
            return kMovNodeDone;
        if (context->moveBlocked > 0.0f)
        {
            // Cleared at once so that one collision is handled once.
            context->moveBlocked = 0.0f;
            if (data->noPath)
            {
                doAct->StopCurrentState();
                return kMovBlocked;
            }
            // Wrapped, so that a small error written the long way round
            // does not stop the walk for a turn.
            if (std::fabs(NormalizeAngle(HeadingError(node))) > kRefaceAngle)
                FaceTo(node);
        }
        doAct->RunSlice();
        if (doAct->GetPhase() == 3)
            return kMovBroken;
        // Queues the walking act again each time it runs out, which keeps the body moving until
        // one of the tests above ends the rush.
        if (doAct->status == kFinished)
            doAct->QueueActs(act, 1, 1.0f, 1.0f);
        const int s = context->fsm->GetStateValueA();
        // The configuration is asked only when the state changes; the answer is kept in moving.
        if (s != lastState)
        {
            lastState = s;
            AIConfig* config = Config();
            moving = config && config->IsMoveAct(s);
        }
        // Steering is held back while the state machine plays something other than a walking act.
        if (moving)
            Steer(node);
        // Hands the loop's locals to WalkQuietly, which may take many passes of this loop before
        // the task runs again. lastState and moving are read back after the yield because those
        // passes may change them.
        m_walk.poll = Poll::kRush;
        m_walk.i = i;
        m_walk.node = node;
        m_walk.act = act;
        m_walk.lastState = lastState;
        m_walk.moving = moving;
        YieldStep();
        if (m_walk.walkedOn)
        {
            m_walk.walkedOn = false;
            return kMovWalkedOn;
        }
        lastState = m_walk.lastState;
        moving = m_walk.moving;
    }
}

// Moves from a finished node to the wait before the next one without waking the task. On false
// nothing has been changed, so the task can make the same transition itself.
bool AIMovToPos5::WalkOnQuietly()
{
    Walk& w = m_walk;
    const int i = w.i + 1;
    // Not the route's end, no line to write, the next node not reached at
    // once, and a wait for the do-action component to take.
    if (m_debug || i >= static_cast<int>(route.size()) || NodeReached(i) || doAct->status == kFinished)
        return false;
    AIData2* data = context->aiData;
    // Completes the yield that the rush is waiting in. Its time is booked here, and t0 is set anew
    // below for the wait that begins.
    ++m_yields;
    elapsed += static_cast<int32_t>(data->clock - w.t0);
    // The rush's end with the node done, then the next node's start up to
    // the first yield of its wait.
    Event(2);
    doAct->DropPending();
    AIConfig* config = Config();
    const bool moving = config && config->IsMoveAct(context->fsm->GetStateValueA());
    doAct->RunSlice();
    w.poll = Poll::kReadyNode;
    w.i = i;
    w.node = route[static_cast<size_t>(i)];
    w.moving = moving;
    w.t0 = data->clock;
    w.resets = ResetCount();
    w.walkedOn = true;
    return true;
}

// Waits until the do-action component is free, steering on if a walking act still plays. Nodes
// reached meanwhile are ticked off by raising i and aim, and true means the route's end was
// reached that way. With resumed set, a quiet slice has begun the wait, and the rest of its yield
// is done first.
bool AIMovToPos5::WaitReady(int& i, D3DXVECTOR3& aim, bool moving, bool& done, bool resumed)
{
    try
    {
        if (resumed)
        {
            AfterYield();
            if (moving)
                Steer(aim);
        }
        while (doAct->status != kFinished)
        {
            if (NodeReached(i))
            {
                done = true;
                if (++i >= static_cast<int>(route.size()))
                    return true;
                aim = route[static_cast<size_t>(i)];
            }
            doAct->RunSlice();
            m_walk.poll = Poll::kReadyNode;
            m_walk.i = i;
            m_walk.node = aim;
            m_walk.moving = moving;
            YieldStep();
            if (moving)
                Steer(aim);
        }
    }
    catch (AIMovToPos5RunException)
    {
        // A time-out or a stop ends the wait only; the next yield raises
        // it again.
    }
    return false;
}

// Takes one slice of the current wait without the task. The first switch only looks and returns
// false where the task must decide; the second does the work. Both mirror the loops of RushToNode,
// FaceTo and WaitReady, so a change to one of those loops has to be made here too.
bool AIMovToPos5::WalkQuietly()
{
    Walk& w = m_walk;
    // The recorded wait holds only while the task is still suspended at that same yield; a reset
    // since then changes the count.
    if (w.poll == Poll::kNone || w.broken || !Suspended() || w.resets != ResetCount() || windDown)
        return false;
    AIData2* data = context->aiData;
    // Whatever the yield or the loop would act on (a time-out, a stop, the
    // end of the wait, a reached node, a moved goal, a collision, another
    // walking act), and the task takes the slice. Checked before anything
    // changes: steering touches neither the body nor the do-action
    // component.
    const int32_t d = static_cast<int32_t>(data->clock - w.t0);
    // Tests the new time without storing it. On false t0 is untouched, so AfterYield counts the
    // same span and throws.
    if (timeLimit > 0 && elapsed + d > timeLimit)
        return false;
    switch (w.poll)
    {
    case Poll::kDoActReady:
        if (doAct->status == kFinished)
            return false;
        break;
    case Poll::kFace:
        if (face->status == kFinished || face->status == kFailed)
            return false;
        break;
    case Poll::kReadyNode:
        if (doAct->status == kFinished || NodeReached(w.i))
            return false;
        break;
    case Poll::kRush:
    {
        if (actEmergency != data->emergency)
            return false;
        D3DXVECTOR3 goal(0, 0, 0);
        target->GetPos(&goal);
        const D3DXVECTOR3 moved = goal - plannedGoal;
        if (std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z) >= kReplanDistance)
            return false;
        const int count = static_cast<int>(route.size());
        const float r = w.i == count - 1 ? arriveRadius : nodeRadius;
        const D3DXVECTOR3 p = BodyPos();
        if (Horizontal(p, w.node) <= r || Past(p, w.node, route[static_cast<size_t>(w.i - 1)]))
            return WalkOnQuietly();
        if (context->moveBlocked > 0.0f)
            return false;
        break;
    }
    case Poll::kNone:
        return false;
    }

    // The yield's own part, then the rest of the loop's pass as the task
    // takes it.
    ++m_yields;
    // Time is booked and t0 moved together, so no span counts twice: with t0 at 1000 and the clock
    // at 1016 this adds 16, and a task woken at 1032 adds 16 more, not 32.
    elapsed += d;
    w.t0 = data->clock;
    switch (w.poll)
    {
    case Poll::kDoActReady:
        doAct->RunSlice();
        break;
    case Poll::kFace:
        face->RunSlice();
        break;
    case Poll::kReadyNode:
        // Steers before the component's slice, the order WaitReady has after its yield.
        if (w.moving)
            Steer(w.node);
        doAct->RunSlice();
        break;
    case Poll::kRush:
    {
        doAct->RunSlice();
        if (doAct->GetPhase() == 3)
        {
            // Thrown in the task, at once.
            w.broken = true;
            IAIAction5Base::RunSlice();
            return true;
        }
        if (doAct->status == kFinished)
            doAct->QueueActs(w.act, 1, 1.0f, 1.0f);
        const int s = context->fsm->GetStateValueA();
        if (s != w.lastState)
        {
            w.lastState = s;
            AIConfig* config = Config();
            w.moving = config && config->IsMoveAct(s);
        }
        if (w.moving)
            Steer(w.node);
        break;
    }
    case Poll::kNone:
        break;
    }
    return true;
}

void AIMovToPos5::RunSlice()
{
    if (WalkQuietly())
        return;
    IAIAction5Base::RunSlice();
}

// The outer loop plans a route and the inner one walks its nodes, each as a wait, an optional turn
// and a rush. done tells whether the node last dealt with was reached, abandoned that the run must
// fail. A walk that ends with neither set, as after a moved goal, is planned again unless windDown
// is set.
void AIMovToPos5::Act_Run()
{
    // Also keeps WalkOnQuietly from skipping the log lines of a node's start.
    m_debug = context && context->aiData && context->aiData->debugMovPos;
    Event(0);
    SetTaskThreadName("MovToPos5::ActRun");
    elapsed = 0;
    // An earlier run may have been broken off with the flag still set.
    m_walk.walkedOn = false;
    FileLogObj log(1);
    log.IfLog(m_debug, "AI MovToPos start");
    status = kStarted;
    bool done = false;
    // Codes 1, 2, 3 and 5 (and an unbound body) end at once, without
    // stopping the do-action component's state.
    bool abandoned = false;
    try
    {
        MovPosThrowIf(Bound(), kMovNotInit);
        AIData2* data = context->aiData;
        AIConfig* config = Config();
        while (true)
        {
            const uint64_t yieldsBefore = m_yields;
            BuildRoute();
            bool replan = false;
            // Nothing to walk: planning again would give the same.
            MovPosThrowIf(route.size() >= 2, kMovNoRoute);
            // The wait before node i was begun by a quiet slice (WalkOnQuietly).
            bool walkedOn = false;
            for (int i = 1; i < static_cast<int>(route.size()) && !abandoned;)
            {
                bool moving;
                D3DXVECTOR3 aim;
                if (walkedOn)
                {
                    moving = m_walk.moving;
                    aim = m_walk.node;
                }
                else
                {
                    log.IfLog(m_debug, "MovPos 开始第%d个节点。", i);
                    // A node already reached needs no wait or rush. If it was the last one, done
                    // ends the run as a success.
                    if (NodeReached(i))
                    {
                        log.IfLog(m_debug, "MovPos 刚开始就发现第%d个节点完成。", i);
                        done = true;
                        ++i;
                        continue;
                    }
                    doAct->DropPending();
                    const int s = context->fsm->GetStateValueA();
                    moving = config && config->IsMoveAct(s);
                    log.IfLog(moving && m_debug, "MovPos 还在做移动动作 act=%d", s);
                    aim = route[i];
                    log.IfLog(m_debug, "MovPos 等待 DoAct就绪。");
                }
                // May raise i past several nodes, so i and aim can differ from what they were
                // before the call.
                const bool routeDone = WaitReady(i, aim, moving, done, walkedOn);
                walkedOn = false;
                if (routeDone)
                    break;
                Event(1000);
                log.IfLog(m_debug, "MovPos 等待 DoAct就绪完成。");
                // Forgets nodes ticked off during the wait; from here success depends on the rush
                // to the present node.
                done = false;

                AIMovToPos5RunException code = kMovNextNode;
                try
                {
                    if (allowFace)
                    {
                        log.IfLog(m_debug, "MovPos 朝向第%d个节点", i);
                        FaceTo(route[i]);
                    }
                    log.IfLog(m_debug, "冲向第%d个节点", i);
                    code = RushToNode(i);
                }
                catch (AIMovToPos5RunException e)
                {
                    code = e;
                }
                switch (code)
                {
                case kMovNodeDone:
                    done = true;
                    log.IfLog(m_debug, "AI MovToPos 完成");
                    Event(2);
                    break;
                case kMovTimeOut:
                    log.IfLog(m_debug, "AI MovToPos timeout");
                    abandoned = true;
                    break;
                case kMovNoAct:
                    log.IfLog(m_debug || data->logPlan, "MovPos 查找动作失败。");
                    abandoned = true;
                    break;
                case kMovNoActProp:
                    log.IfLog(m_debug, "MovPos 没有动作属性");
                    abandoned = true;
                    break;
                case kMovBroken:
                    log.IfLog(m_debug, "AI MovToPos 被打断");
                    abandoned = true;
                    break;
                case kMovBlocked:
                    log.IfLog(m_debug, "AI MovToPos 碰撞中断");
                    // Neither done nor abandoned: the walk tries the next node, and after the last
                    // one the outer loop plans again.
                    break;
                case kMovGoalMoved:
                    replan = true;
                    break;
                case kMovWalkedOn:
                    // Node i is done and the wait before the next begun.
                    done = true;
                    walkedOn = true;
                    // Balances the increment at the loop's end: if the quiet slice went on to node
                    // 3, i becomes 2 here and 3 again there.
                    i = m_walk.i - 1;
                    break;
                default:
                    break;
                }
                if (abandoned)
                    break;
                if (replan)
                {
                    log.IfLog(m_debug, "AI MovToPos 目标改变过大，需要重新寻路");
                    break;
                }
                ++i;
            }
            // Reached with done false after a moved goal or a blocked last node, which then leads
            // to a new plan.
            if (abandoned || done || windDown)
                break;
            // A pass that never yielded would plan again in the same slice
            // for ever.
            if (m_yields == yieldsBefore)
                YieldStep();
        }
    }
    catch (AIMovToPos5RunException e)
    {
        if (e == kMovNotInit)
            log.IfLog(m_debug, "AI MovToPos NotInit");
        else if (e == kMovNoRoute)
            log.IfLog(m_debug, "MovPos 路径点不足");
        else if (e == kMovTimeOut)
            log.IfLog(m_debug, "AI MovToPos timeout");
        abandoned = true;
        done = false;
    }
    // done can be true only after Bound held, so doAct is valid here. The failing branch leaves
    // the component alone, as it may be null in an unbound run.
    if (done && !abandoned)
    {
        status = kFinished;
        Event(4);
        doAct->StopCurrentState();
    }
    else
        status = kFailed;
    // Cleared on each ending, or an old stop request would end the next run at its first
    // YieldStep.
    windDown = 0;
    Event(1);
    log.IfLog(m_debug, "AI MovToPos 结束");
}
