#include "executor/aidoact5.h"

#include <cstdint>
#include <cmath>
#include <utility>

#include "actioninterface.h"
#include "aiswitches.h"
#include "aiworld/envcollision.h"
#include "behavior/aiconfig.h"
#include "fsminterface.h"
#include "iobjposemgr.h"
#include "kitlog.h"
#include "physbody.h"
#include "taskthread.h"

namespace
{
constexpr float kHalfPi = 1.5707963705062866f;
// The reason the state machine gives for a state that ended by itself.
constexpr int kEndedNormally = 0;
constexpr int kStandbyState = 1;

// Asks the state machine for a request's act: a direct switch or the AI
// input.
void SendAct(FsmInterface* fsm, const DoActRequest& request)
{
    if (request.bySwitch)
    {
        fsm->SwitchState(request.actId);
        return;
    }
    FsmAiInput input;
    input.index = request.actId;
    input.turnScale = request.turnScale;
    input.stateParam = request.stateParam;
    fsm->Ai_Input(&input);
}
} // namespace

AIDoAct5::AIDoAct5()
{
    kind = kDoAct;
    context = nullptr;
}

AIDoAct5::~AIDoAct5()
{
    CloseTask();
}

uint32_t AIDoAct5::Clock() const
{
    return context && context->aiData ? context->aiData->clock : 0;
}

AIConfig* AIDoAct5::Config() const
{
    return context && context->actConfig ? context->actConfig->AsConfig() : nullptr;
}

bool AIDoAct5::IsIdle(int actId) const
{
    if (AIConfig* config = Config())
        return config->IsIdleAct(actId);
    return actId < 2;
}

bool AIDoAct5::Debug() const
{
    return context && context->aiData && context->aiData->debugDoAct;
}

void AIDoAct5::QueueActs(int32_t actId, int32_t count, float stateParam, float turnScale)
{
    DoActRequest request;
    request.actId = actId;
    request.stateParam = stateParam;
    request.turnScale = turnScale;
    for (int32_t i = 0; i < count; ++i)
        queue.push_back(request);
    phase = 0;
}

void AIDoAct5::QueueActForTime(int32_t actId, int32_t wantMs, bool bySwitch, float stateParam,
                               float turnScale)
{
    DoActRequest request;
    request.actId = actId;
    request.bySwitch = bySwitch ? 1 : 0;
    request.stateParam = stateParam;
    request.turnScale = turnScale;

    FileLogObj log(2);
    const bool debug = AISwitches().DebugPlan;
    BehavProp* prop = context && context->actConfig ? context->actConfig->GetBehavProp(actId) : nullptr;
    int n = 1;
    int duration = 0;
    if (!prop)
        log.IfLog(debug, "DoAct(%d) 动作不存在", actId);
    else if (prop->actTime <= 0)
    {
        log.IfLog(debug, "DoAct(%d) 没有查询到动作时间", actId);
        return;
    }
    else
    {
        duration = prop->actTime;
        n = static_cast<int>(static_cast<float>(wantMs) / static_cast<float>(duration) + 0.5f);
        if (n < 1)
            n = 1;
    }
    int remaining = wantMs;
    for (int i = 0; i < n; ++i)
    {
        if (i == n - 1)
            request.wantMs = remaining > 0 ? remaining : 0;
        queue.push_back(request);
        remaining -= duration;
    }
    phase = 0;
}

void AIDoAct5::DropPending()
{
    queue.remove_if([](const DoActRequest& r) { return r.started == 0; });
}

void AIDoAct5::StopCurrentState()
{
    if (context && context->fsm)
        m_nStopAct = context->fsm->GetStateValueA();
}

void AIDoAct5::RunSlice()
{
    // Not a quiet slice for the executor: it ends the run, which the
    // executor's own slice has to see.
    if (QuietEnd())
        return;
    if (QuietSlice())
        return;
    if (QuietActEnd())
        return;
    if (QuietStart())
        return;
    IDoAct::RunSlice();
}

void AIDoAct5::Reset()
{
    m_quiet.armed = false;
    m_end.armed = false;
    // A body that is still suspended, or a request played without the
    // task, starts afresh; a body that counts as done already goes on to
    // its end at the next slice.
    if (Suspended() || m_outside.at != Outside::kNone)
        m_actEndedOutside = false;
    m_outside = OutsideRun{};
    IDoAct::Reset();
}

bool AIDoAct5::QuietEnd()
{
    if (!m_end.armed || !WaitsAt(Outside::kEnded) || m_end.resets != ResetCount() || queue.empty())
        return false;
    // With more requests, only a run of this side's goes on here.
    const bool more = queue.size() > 1;
    if (more && m_outside.at != Outside::kEnded)
        return false;
    m_end.armed = false;
    // What the body does next: the request off, then the next one, or
    // phase 4 and done.
    queue.pop_front();
    m_actEndedOutside = false;
    if (more)
    {
        m_outside = OutsideRun{};
        if (!QuietRequest(false))
        {
            // The task takes the next request up, in this slice.
            m_outside = OutsideRun{Outside::kNext, 0};
            IDoAct::RunSlice();
        }
        return true;
    }
    phase = 4;
    status = kFinished;
    FileLogObj log(2);
    log.IfLog(Debug(), "AIDoAct5::Act_Run 正常结束");
    // A request played without the task leaves the body at rest as it was;
    // a task that waits unwinds at its next slice.
    if (m_outside.at == Outside::kEnded)
        m_outside = OutsideRun{};
    else
        EndOutside();
    return true;
}

bool AIDoAct5::QuietActEnd()
{
    if (!m_quiet.armed || !m_quiet.request || windDown || !WaitsAt(Outside::kWaiting) ||
        m_quiet.resets != ResetCount() || Debug())
        return false;
    // The wait's next look (WaitAActEnd), for the endings that are not a
    // break: the progress fallen back, the wanted time run out, a change
    // into state 1 or for reason 0.
    FsmInterface* fsm = m_quiet.fsm;
    const int current = fsm->GetStateValueA();
    const float progress = fsm->GetCurStateProgress();
    bool ends;
    if (current == m_quiet.state)
    {
        const AIData2* data = m_quiet.data;
        ends = progress < m_quiet.progress || (data && data->useActTm && m_nWantActTm > 0 &&
                                               static_cast<int32_t>(Clock() - actStartClock) >= m_nWantActTm);
    }
    else
        ends = current == kStandbyState || fsm->GetStateValueC() == kEndedNormally;
    if (!ends)
        return false;
    // What the body does then, up to its yield with phase 6.
    m_quiet.armed = false;
    m_actEndedOutside = true;
    if (m_outside.at == Outside::kWaiting)
        m_outside.at = Outside::kEnded;
    lastAct = m_requestAct;
    lastActMs = static_cast<int32_t>(Clock() - actStartClock);
    phase = 6;
    m_end = RequestEnd{true, ResetCount()};
    return true;
}

bool AIDoAct5::QuietSlice()
{
    // The wait's next look, as WaitAActEnd takes it: no wind-down asked, the
    // same state, its progress not fallen back, the wanted time not run out.
    if (!m_quiet.armed || windDown || !WaitsAt(Outside::kWaiting) || m_quiet.resets != ResetCount())
        return false;
    if (m_quiet.fsm->GetStateValueA() != m_quiet.state)
        return false;
    const float progress = m_quiet.fsm->GetCurStateProgress();
    if (progress < m_quiet.progress)
        return false;
    const AIData2* data = m_quiet.data;
    if (data && data->useActTm && m_nWantActTm > 0 &&
        static_cast<int32_t>(Clock() - actStartClock) >= m_nWantActTm)
        return false;
    m_quiet.progress = progress;
    status = kBusy;
    phase = 4;
    return true;
}

bool AIDoAct5::QuietStart()
{
    if (m_outside.at != Outside::kNone || !AtRest())
        return false;
    if (queue.empty())
    {
        if (windDown || Debug() || !context || !context->fsm || !context->action)
            return false;
        // A run with nothing to play.
        phase = 4;
        status = kFinished;
        return true;
    }
    return QuietRequest(true);
}

bool AIDoAct5::QuietRequest(bool first)
{
    if (windDown || clearanceCheck || Debug() || !context || !context->fsm || !context->action)
        return false;
    FsmInterface* fsm = context->fsm;
    AIData2* data = context->aiData;
    // What Act_Run and DoAct decide before the request's input, changing
    // nothing: a link act to play or a running act to wait for first is
    // the task's.
    DoActRequest& front = queue.front();
    const int current = fsm->GetStateValueA();
    int previous = lastAct;
    if (current != lastAct && !IsIdle(current))
        previous = current;
    if (data && !data->hasFightEvent && data->autoSwitchAct)
    {
        std::pair<int, int> links{-1, -1};
        if (AIConfig* config = Config())
            links = config->FindSwitch(previous, front.actId);
        for (int id : {links.first, links.second})
            if (id > 0 && id != previous && id != front.actId)
                return false;
    }
    if (current != front.actId && !IsIdle(current) &&
        !(data && (data->alwaysStopCurAct || data->nextActAtOnce)))
        return false;

    // The request's first slice as the task takes it, up to its yield.
    if (first)
        status = kStarted;
    front.started = 1;
    const DoActRequest request = front;
    actStartClock = Clock();
    m_nWantActTm = request.wantMs;
    m_requestAct = request.actId;
    m_playingRequest = true;
    if (data)
        data->nextActAtOnce = 0;
    m_nStopAct = -1;
    if (current != request.actId)
    {
        SendAct(fsm, request);
        if (fsm->GetStateValueA() != request.actId)
        {
            // The first read: the task reads again from the next slice on.
            m_outside = OutsideRun{Outside::kShowing, 1};
            return true;
        }
    }
    status = kBusy;
    // The wait's first look (WaitAActEnd).
    const int watched = fsm->GetStateValueA();
    const int now = fsm->GetStateValueA();
    const float progress = fsm->GetCurStateProgress();
    m_outside = OutsideRun{Outside::kWaiting, 0};
    if (now != watched || progress < 0.0f)
    {
        // It ends the wait at once: the task takes the look, in this slice.
        m_quiet = QuietWait{false, fsm, data, watched, 0.0f, ResetCount(), true};
        IDoAct::RunSlice();
        return true;
    }
    phase = 4;
    m_quiet = QuietWait{true, fsm, data, now, progress, ResetCount(), true};
    return true;
}

void AIDoAct5::Act_Run()
{
    SetTaskThreadName("AIDoAct5::Act_Run");
    FileLogObj log(2);
    // A run a slice without the task has begun (QuietStart) has begun.
    if (m_outside.at == Outside::kNone)
    {
        status = kStarted;
        log.IfLog(Debug(), "AIDoAct5::Act_Run 开始");
    }
    try
    {
        if (!context || !context->fsm || !context->action)
            throw kDoActNotInit;
        while (!queue.empty())
        {
            auto it = queue.begin();
            // A request a slice without the task has begun goes on from
            // where that slice left it.
            OutsideRun from = m_outside;
            m_outside = OutsideRun{};
            // Only the request is new: the run went on without the task.
            if (from.at == Outside::kNext)
                from.at = Outside::kNone;
            if (from.at == Outside::kNone)
                it->started = 1;
            const DoActRequest request = *it;

            m_playingRequest = false;
            int previous = lastAct;
            const int current = context->fsm->GetStateValueA();
            if (current != lastAct && !IsIdle(current))
                previous = current;

            AIData2* data = context->aiData;
            if (from.at == Outside::kNone && data && !data->hasFightEvent && data->autoSwitchAct)
            {
                std::pair<int, int> links{-1, -1};
                if (AIConfig* config = Config())
                    links = config->FindSwitch(previous, request.actId);
                for (int id : {links.first, links.second})
                {
                    if (id <= 0 || id == previous || id == request.actId)
                        continue;
                    DoActRequest link;
                    link.actId = id;
                    try
                    {
                        DoAct(link);
                    }
                    catch (DoActExcept)
                    {
                        Log("DoAct Do InsertAct Err");
                    }
                }
            }

            if (from.at == Outside::kNone)
            {
                actStartClock = Clock();
                m_nWantActTm = request.wantMs;
                m_requestAct = request.actId;
            }
            m_playingRequest = true;
            if (from.at != Outside::kEnded)
                DoAct(request, from.at, from.reads);
            m_playingRequest = false;
            if (EndedOutside())
                return; // a run ended without the task, unwinding (QuietEnd)

            if (m_actEndedOutside)
                m_actEndedOutside = false; // this slice is the one after phase 6
            else
            {
                lastAct = request.actId;
                lastActMs = static_cast<int32_t>(Clock() - actStartClock);
                phase = 6;
                m_end = RequestEnd{true, ResetCount()};
                YieldThread();
            }
            m_end.armed = false;
            if (EndedOutside())
                return; // the request is off and the run ended (QuietEnd)
            // Only this request can be started: DropPending kept it.
            queue.erase(it);
        }
        phase = 4;
        status = kFinished;
        log.IfLog(Debug(), "AIDoAct5::Act_Run 正常结束");
    }
    catch (DoActExcept e)
    {
        queue.clear();
        switch (e)
        {
        case kDoActNotInit:
            log.IfLog(Debug(), "AI Doact NotInit");
            // An unbound body fails its step instead of being run again
            // on every slice.
            status = kFailed;
            break;
        case kDoActBreak:
            status = kFailed;
            log.IfLog(Debug(), "AI Doact BeBreak");
            break;
        case kDoActFailed:
            Log("DoAct Failed");
            status = kFailed;
            log.IfLog(Debug(), "AI Doact Failed");
            break;
        }
    }
}

void AIDoAct5::DoAct(DoActRequest request, Outside from, int reads)
{
    FileLogObj log(2);
    if (from == Outside::kNone)
        log.IfLog(Debug(), "DoAct(%d) 函数开始", request.actId);
    if (!context || !context->fsm || !context->action)
        throw kDoActNotInit;
    FsmInterface* fsm = context->fsm;
    AIData2* data = context->aiData;

    // Waiting for the state to show: none when it runs already.
    bool showing = from == Outside::kShowing;
    if (from == Outside::kNone)
    {
        // The act's record is read only for the clearance check: the lookup
        // costs more than a slice of the act.
        BehavProp* prop =
            clearanceCheck && context->actConfig ? context->actConfig->GetBehavProp(request.actId) : nullptr;
        if (clearanceCheck && context->envCollision && prop && context->poseMgr)
        {
            const float radius = context->physics ? context->physics->IPhy_GetRad() : 0.0f;
            D3DXVECTOR3 rot, pos;
            context->poseMgr->GetYPR(&rot);
            context->poseMgr->GetPos(&pos);
            const float a = -kHalfPi - rot.y;
            const D3DXVECTOR3 f(std::cos(a), 0.0f, std::sin(a));
            const D3DXVECTOR3 ahead = pos + f * radius;
            const D3DXVECTOR3 to = pos + f * prop->value5 + f * radius;
            if (context->envCollision->GetPassRate(ahead, to, 1.5f) < 0.5f)
            {
                phase = 1;
                status = kFailed;
                YieldThread();
                phase = 0;
                if (mode == 0 || mode == 1)
                    status = kBusy;
            }
        }

        int current = fsm->GetStateValueA();
        if (current != request.actId && !IsIdle(current) &&
            !(data && (data->alwaysStopCurAct || data->nextActAtOnce)))
        {
            status = kBusy;
            log.IfLog(Debug(), "%x 等待上个动作完成 开始",
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
            WaitAActEnd(true);
            log.IfLog(Debug(), "%x 等待上个动作完成 结束",
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
        }
        if (data)
            data->nextActAtOnce = 0;
        m_nStopAct = -1;

        current = fsm->GetStateValueA();
        if (current != request.actId)
        {
            SendAct(fsm, request);
            showing = true;
            reads = 0;
        }
    }
    if (showing)
    {
        // The state has to show in this slice or one of the eight after it.
        for (++reads;; ++reads)
        {
            if (reads == 10)
                throw kDoActFailed;
            if (fsm->GetStateValueA() == request.actId)
                break;
            YieldThread();
        }
    }

    const bool resumed = from == Outside::kWaiting;
    if (!resumed)
    {
        status = kBusy;
        log.IfLog(Debug(), "%x 等待当前动作完成开始",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    }
    WaitAActEnd(false, resumed);
    if (m_actEndedOutside || EndedOutside())
        return; // ended without the task (QuietActEnd, QuietEnd)
    log.IfLog(Debug(), "%x 等待当前动作完成结束", static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    log.IfLog(Debug(), "DoAct(%d) 函数结束,已经进入指定状态。", request.actId);
}

void AIDoAct5::WaitAActEnd(bool early, bool resumed)
{
    FileLogObj log(2);
    FsmInterface* fsm = context->fsm;
    AIData2* data = context->aiData;
    // Resumed, the wait goes on from the look the quiet slices kept.
    int current = resumed ? m_quiet.state : fsm->GetStateValueA();
    int last = current;
    float lastProgress = 0.0f;
    // An early wait looks at how far the running act is before deciding to
    // cut it: one that has run a fifth of its time or more is waited for.
    float progress = resumed ? m_quiet.progress : early ? fsm->GetCurStateProgress() : 0.0f;
    if (resumed)
        m_quiet.armed = false;
    else
        log.IfLog(Debug(), "AIDoAct5::WaitAActEnd 开始 curState=%d", current);
    while (true)
    {
        if (windDown || early)
        {
            if (data && data->hasFightEvent)
            {
                log.IfLog(Debug(), "AIDoAct5::WaitAActEnd 有战斗事件不再等待 m_bHasFightEvent = false");
                data->hasFightEvent = 0;
                break;
            }
            if (data && data->alwaysStopCurAct)
            {
                log.IfLog(Debug(), "AIDoAct5::WaitAActEnd 配置为立即切换，停止执行当前动作");
                break;
            }
            if (data && data->nextActAtOnce)
            {
                log.IfLog(Debug(), "AIDoAct5::WaitAActEnd 要求下个动作立即执行，停止执行当前动作");
                break;
            }
            if (current == m_nStopAct || IsIdle(current))
            {
                log.IfLog(
                    Debug(),
                    "AIDoAct5::WaitAActEnd 是要求立即停止的事件或者待机，停止执行当前动作 m_nStopAct = %d",
                    m_nStopAct);
                break;
            }
            if (early && progress < 0.2f)
            {
                log.IfLog(Debug(), "AIDoAct5::WaitAActEnd 当前动作刚开始，直接打断 pos=%f", progress);
                break;
            }
        }
        last = current;
        lastProgress = progress;
        current = fsm->GetStateValueA();
        progress = fsm->GetCurStateProgress();
        if (current == last)
        {
            if (progress < lastProgress)
            {
                log.IfLog(Debug(), "AIDoAct5::WaitAActEnd 当前动作时间到了 ，curtm = %d,lasttm=%d",
                          // thousandths of the act's time, for the integer fields
                          static_cast<int>(progress * 1000.0f), static_cast<int>(lastProgress * 1000.0f));
                break;
            }
            if (data && data->useActTm && m_nWantActTm > 0 &&
                static_cast<int32_t>(Clock() - actStartClock) >= m_nWantActTm)
            {
                log.IfLog(Debug(), "AIDoAct5::WaitAActEnd 到了动作指定的时间，停止 ，m_nWantActTm = %d",
                          m_nWantActTm);
                break;
            }
        }
        else
        {
            log.IfLog(Debug(), "AIDoAct5::WaitAActEnd 状态发生了改变：last=%d,cur=%d", last, current);
            if (current == kStandbyState)
            {
                log.IfLog(Debug(), "AIDoAct5::WaitAActEnd 被强制结束，因为是待机动作。");
                break;
            }
            const int reason = fsm->GetStateValueC();
            log.IfLog(Debug(), "AIDoAct5::WaitAActEnd 查询FSM，状态改变的原因是:%d", reason);
            if (reason == kEndedNormally)
            {
                log.IfLog(Debug(), "AIDoAct5::WaitAActEnd 因为FSM 状态正常完成 ，DoAct结束");
                break;
            }
            phase = 3;
            YieldThread();
            throw kDoActBreak;
        }
        status = kBusy;
        phase = 4;
        // Until the next look that finds something, the slices are
        // answered without the task (QuietSlice), which keeps the
        // progress they saw.
        if (!early)
            m_quiet = QuietWait{true, fsm, data, current, progress, ResetCount(), m_playingRequest};
        YieldThread();
        if (EndedOutside())
            return; // the run was ended without the task (QuietEnd)
        if (!early)
        {
            m_quiet.armed = false;
            progress = m_quiet.progress;
            if (m_actEndedOutside)
                return;
        }
    }
    log.IfLog(Debug(), "AIDoAct5::WaitAActEnd 结束");
}
