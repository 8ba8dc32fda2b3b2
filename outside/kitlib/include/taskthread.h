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
// Runs the task until its body yields or returns.
KITLIB_API TaskThreadState RunTaskThread(int handle);
// The next run starts the body from its beginning. A suspended run is
// abandoned by unwinding its stack (the destructors of its locals run); for
// a task that is running now, that happens once it yields.
KITLIB_API void ResetThread(int handle);
// Ends the current slice of the running task; outside any task it does
// nothing but trace the fact.
KITLIB_API void YieldThread();
// Frees the task, unwinding a suspended run; a running task is freed once
// it yields or returns.
KITLIB_API void CloseTaskThread(int handle);
// Names the running task.
KITLIB_API void SetTaskThreadName(const char* name);
// The task's name ("" when never named); null for a refused handle.
KITLIB_API const char* GetTaskThreadName(int handle);
// The number of tasks created and not yet freed.
KITLIB_API int GetTaskThreadCount();
