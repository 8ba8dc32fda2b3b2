#pragma once
// Cooperative task threads: straight-line code that waits in loops and gives
// up the processor once per tick with YieldThread, so an owner's update
// advances each of its long jobs by one step without threads of its own.
//
// A task runs only inside RunTaskThread, on the caller's thread, on a stack
// of its own. RunTaskThread may be called from inside another task (tasks
// drive tasks); YieldThread always returns to whoever called RunTaskThread
// for the yielding task. After the body returns, the next RunTaskThread
// starts it afresh. Tasks are created, run and closed on one thread (the
// main thread, where every owner lives).
//
// Handles are small non-negative integers that carry a generation count: a
// closed handle is never handed out again, and a stale or unknown handle is
// refused with a trace and no effect.
#include <boost/context/fiber.hpp>

#include <cstddef>

#include "kitlib_api.h"

using TaskThreadEntry = void (*)(void* object);

enum TaskThreadState
{
    TASKTHREAD_REFUSED = -1,  // no such task, or it is running already
    TASKTHREAD_SUSPENDED = 0, // the body yielded; the next run resumes it
    TASKTHREAD_FINISHED = 1,  // the body returned (or threw); the next run starts it afresh
};

// A task that calls entry(object) when first run; -1 when no handle is left.
// The third argument is the callers' form: every caller passes false, and
// nothing runs before the first RunTaskThread either way.
KITLIB_API int CreateTaskThread(void* object, TaskThreadEntry entry, bool start);
// Runs the task until its body yields or returns (below, inline).
inline TaskThreadState RunTaskThread(int handle);
// The next run starts the body from its beginning. A suspended run is
// abandoned by unwinding its stack (the destructors of its locals run); for
// a task that is running now, that happens once it yields.
KITLIB_API void ResetThread(int handle);
// Ends the current slice of the running task; outside any task it does
// nothing but trace the fact (below, inline).
inline void YieldThread();
// Frees the task, unwinding a suspended run; a running task is freed once
// it yields or returns.
KITLIB_API void CloseTaskThread(int handle);
// Names the running task.
KITLIB_API void SetTaskThreadName(const char* name);
// The task's name ("" when never named); null for a refused handle.
KITLIB_API const char* GetTaskThreadName(int handle);
// The number of tasks created and not yet freed.
KITLIB_API int GetTaskThreadCount();

// The switch itself is inline in the caller: a stack switch inside a called
// function makes the processor mispredict the function's return on both
// sides, which costs more than the switch. Everything rare (refusals, first
// runs, resets and closes pending after a slice) happens in the library.
namespace kitlib
{
// The switching state of a task: all that a slice reads and writes. It
// sits in the library's record of the task, or in the owner's own storage
// (CreateTaskThreadAt), where the owner's slice finds it on a cache line
// it touches anyway instead of on two more lines missed one after another.
struct TaskCore
{
    TaskCore() = default;
    TaskCore(const TaskCore&) = delete;
    TaskCore& operator=(const TaskCore&) = delete;

    boost::context::fiber self;   // the suspended run; empty before the first run and after the body ended
    boost::context::fiber caller; // while running: where YieldThread goes back to
    TaskCore* outer = nullptr;    // while running: the task that ran when this one was resumed
    void* record = nullptr;       // the library's record of the task
    bool running = false;
    bool unwinding = false;
    bool resetPending = false;
    bool closePending = false; // and for good once the task is freed
};

struct TaskSlot
{
    TaskCore* task = nullptr;
    int generation = 1;
};

inline constexpr int kTaskIndexBits = 16;
inline constexpr int kTaskIndexMask = (1 << kTaskIndexBits) - 1;

// The innermost running task, and the handle table as it stands.
extern KITLIB_API TaskCore* g_runningTask;
extern KITLIB_API TaskSlot* g_taskSlots;
extern KITLIB_API size_t g_taskSlotCount;

// A task as CreateTaskThread makes it, whose switching state lives in the
// caller's core. The core must stay where it is until the task is freed
// (CloseTaskThread on its handle) and is never given to another task.
KITLIB_API int CreateTaskThreadAt(TaskCore* core, void* object, TaskThreadEntry entry);
// RunTaskThread for the owner of such a core: the same slice, found
// without the handle table (below, inline).
inline TaskThreadState RunTaskCore(TaskCore* core);

KITLIB_API TaskThreadState RefuseRun(int handle);
KITLIB_API TaskThreadState RefuseCore(TaskCore* core);
KITLIB_API void StartRun(TaskCore* t);
KITLIB_API void AfterSlice(TaskCore* t);
KITLIB_API void RefuseYield();

inline TaskCore* LookupTask(int handle)
{
    const size_t index = static_cast<size_t>(handle & kTaskIndexMask);
    if (handle < 0 || index >= g_taskSlotCount)
        return nullptr;
    const TaskSlot& slot = g_taskSlots[index];
    TaskCore* t = slot.task;
    if (!t || slot.generation != (handle >> kTaskIndexBits) || t->closePending)
        return nullptr;
    return t;
}

// One slice of a task that is neither freed nor running.
inline TaskThreadState RunSlice(TaskCore* t)
{
    if (!t->self) [[unlikely]]
        StartRun(t);
    t->running = true;
    t->outer = g_runningTask;
    g_runningTask = t;
    t->self = std::move(t->self).resume();
    g_runningTask = t->outer;
    t->running = false;
    const TaskThreadState state = t->self ? TASKTHREAD_SUSPENDED : TASKTHREAD_FINISHED;
    if (t->closePending || t->resetPending) [[unlikely]]
        AfterSlice(t); // may free the task
    return state;
}

inline TaskThreadState RunTaskCore(TaskCore* core)
{
    if (core->closePending || core->running) [[unlikely]]
        return RefuseCore(core);
    return RunSlice(core);
}
} // namespace kitlib

inline TaskThreadState RunTaskThread(int handle)
{
    kitlib::TaskCore* t = kitlib::LookupTask(handle);
    if (!t || t->running) [[unlikely]]
        return kitlib::RefuseRun(handle);
    return kitlib::RunSlice(t);
}

inline void YieldThread()
{
    kitlib::TaskCore* t = kitlib::g_runningTask;
    if (!t || t->unwinding) [[unlikely]]
        return kitlib::RefuseYield();
    t->caller = std::move(t->caller).resume();
}
