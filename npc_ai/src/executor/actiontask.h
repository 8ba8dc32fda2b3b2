#pragma once
// The long jobs of an NPC's plan (the plan executor and its step actions)
// as cooperative tasks: each object owns one task whose body is written as
// straight-line code that waits in loops and yields once per slice. The
// brain's update runs the executor's slice, which runs the slice of the
// action it waits on, and so on down, so every job advances at most one
// step per tick, all on the main thread.
//
// An action reports through status: 0 started, 1 finished, 2 failed or
// broken off, 3 busy waiting. Only 1 and 2 end a driver's wait, and a body
// that has returned starts afresh on the next slice, so a driver that
// gives an action a new job runs a slice before it reads status. A
// driver asks a running action to stop with windDown. Each action throws
// only its own exception type and catches it inside its body.
#include <cstdint>

#include "aicontext.h"
#include "taskthread.h"

class CThreadRun
{
public:
    CThreadRun() = default;
    CThreadRun(const CThreadRun&) = delete;
    CThreadRun& operator=(const CThreadRun&) = delete;

    // The next slice starts the body from its beginning.
    virtual void Reset() { Restart(); }
    // Runs the body until it yields or returns.
    virtual void RunSlice();
    virtual ~CThreadRun();
    virtual void ThreadProc() = 0;

    // Creates the task on first use, never in the constructor.
    void EnsureTask()
    {
        if (m_task < 0) [[unlikely]]
            CreateTask();
    }
    // What Reset does, without the virtual call: a body that is neither
    // suspended nor running starts afresh anyway, so then only the count
    // moves and the task table is not touched.
    void Restart()
    {
        EnsureTask();
        if (m_suspended || m_inSlice) [[unlikely]]
            Unwind();
        m_suspended = false;
        ++m_resets;
    }
    int TaskHandle() const { return m_task; }
    // Whether the body yielded and the next slice resumes it (false before
    // the first slice, after the body returned and after a reset).
    bool Suspended() const { return m_suspended; }
    // Grows at every reset: state kept for a suspended body is stale once
    // it differs from the count the body saw.
    uint32_t ResetCount() const { return m_resets; }
    // The slices that switched into the task (slices taken without it are
    // not counted).
    uint32_t TaskSlices() const { return m_taskSlices; }

protected:
    // Frees the task now, unwinding a suspended body. Concrete jobs call it
    // first in their destructors, so that the body's locals unwind while
    // the members they use still live.
    void CloseTask();
    // Called by a body that is done, from its task: the slice ends as if it
    // had returned, and the next one goes on from here as a fresh start
    // would, without a new stack. False outside the task (nothing waits).
    bool Park();
    // Called by a slice taken without the task that did what the body's
    // last slice would do: the body counts as done, and when next run, its
    // task sees EndedOutside() at the yield it waits in, and returns.
    void EndOutside();
    // At the body's yield: whether the run was ended without it (Park
    // clears the mark when the body has gone back to its start).
    bool EndedOutside();
    // The body has run and rests between runs (returned, parked, ended
    // without the task or reset): its next slice starts it afresh, so a
    // slice without the task may start a run in its place.
    bool AtRest() const { return m_taskSlices != 0 && !m_suspended && !m_inSlice; }
    // The first of the fields Restart reads and writes (for a prefetch).
    const void* RestartFields() const { return &m_task; }

private:
    static void TaskEntry(void* object);
    void CreateTask();
    // The body's stack dropped for a reset.
    void Unwind();

    // The task's switching state, kept here: a slice then reads no line
    // but this object's and the task's stack.
    kitlib::TaskCore m_core;
    int32_t m_task = -1;
    bool m_suspended = false;
    // The body is parked: done, and the next slice starts it again.
    bool m_parked = false;
    // A slice without the task ended the body (EndOutside).
    bool m_endedOutside = false;
    // Inside this object's RunTaskThread (its body runs, or was refused).
    bool m_inSlice = false;
    // Counts resets: one asked for during a slice unwinds the body after it.
    uint32_t m_resets = 0;
    // Slices that switched into the task (0: its body has not begun).
    uint32_t m_taskSlices = 0;
};

class IAIAction5
{
public:
    enum Status : int32_t
    {
        kStarted = 0,
        kFinished = 1,
        kFailed = 2,
        kBusy = 3,
    };
    // What the executor drives (its table of action kinds).
    enum Kind : int32_t
    {
        kNoKind = -1,
        kDoAct = 1,
        kFaceToPos = 2,
        kMovToPos = 3,
    };

    int32_t status = kStarted;
    int32_t kind = kNoKind;
    uint8_t windDown = 0;

    virtual ~IAIAction5() = default;
    // The task body: sets status 0 when it begins, leaves 1 or 2.
    virtual void Act_Run() = 0;
    virtual void Act_Hook() = 0;
    virtual void RunSlice() = 0;
    virtual void Reset() = 0;
};

// One action, one task: the task's body is the action's Act_Run.
class IAIAction5Base : public IAIAction5, public CThreadRun
{
public:
    AIContext* context = nullptr;

    void RunSlice() override { CThreadRun::RunSlice(); }
    void Reset() override { CThreadRun::Reset(); }
    void Act_Hook() override {}

protected:
    // A finished run parks its task instead of ending it: acts and turns
    // start by the thousand per second, and a new run would take a stack
    // from the pool and build its frames afresh each time.
    void ThreadProc() override
    {
        do
            Act_Run();
        while (Park());
    }
};

// The do-action component as the face and move steps reach it.
class IDoAct : public IAIAction5Base
{
public:
    // Appends count requests for the act; phase 0 even when count <= 0.
    virtual void QueueActs(int32_t actId, int32_t count, float stateParam, float turnScale) = 0;
    // Removes the requests not yet started.
    virtual void DropPending() = 0;
    // Lets a wind-down cut the running state short at once.
    virtual void StopCurrentState() = 0;
    virtual int32_t GetPhase() = 0;
    virtual void SetMode(int32_t mode) = 0;
    // Clock time from start to end of the last finished request.
    virtual int32_t GetLastActMs() = 0;
    // Whether the component waits for the act it asked for to end (the
    // body plays it; only the body can end the wait).
    virtual bool WaitingForActEnd() const { return false; }
    // Whether this slice would only see the act play on; when so, it has
    // done what the slice would have done, and the task need not run.
    virtual bool QuietSlice() { return false; }
};
