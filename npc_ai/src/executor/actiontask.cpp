/*
 * Runs a job's body as a cooperative task and tracks whether it is suspended, parked or done. The
 * task is created at the first slice or reset; each slice switches in and then records how the
 * body left, which decides whether a later reset must drop its stack.
 */
#include "executor/actiontask.h"

#include "taskthread.h"

void CThreadRun::CreateTask()
{
    m_task = kitlib::CreateTaskThreadAt(&m_core, this, &CThreadRun::TaskEntry);
}

void CThreadRun::Unwind()
{
    ResetThread(m_task);
    m_endedOutside = false; // the next run starts on a fresh stack
}

void CThreadRun::RunSlice()
{
    EnsureTask();
    const uint32_t resets = m_resets;
    const bool outer = m_inSlice;
    m_inSlice = true;
    m_parked = false;
    const TaskThreadState state = m_task >= 0 ? kitlib::RunTaskCore(&m_core) : RunTaskThread(m_task);
    m_inSlice = outer;
    if (state != TASKTHREAD_REFUSED)
    {
        ++m_taskSlices;
        // A parked body also stands at a yield but counts as done, and a reset during the slice
        // has already discarded the run, so neither is marked suspended.
        m_suspended = state == TASKTHREAD_SUSPENDED && resets == m_resets && !m_parked;
    }
}

bool CThreadRun::Park()
{
    // Ended already by a slice without the task: this slice is a new run's.
    if (m_endedOutside)
    {
        m_endedOutside = false;
        return true;
    }
    // Only this object's own running task may yield here; otherwise some other task would be
    // suspended.
    if (kitlib::g_runningTask != &m_core)
        return false;
    m_parked = true;
    YieldThread();
    return true;
}

void CThreadRun::EndOutside()
{
    m_endedOutside = true;
    m_suspended = false;
}

bool CThreadRun::EndedOutside()
{
    return m_endedOutside;
}

void CThreadRun::CloseTask()
{
    if (m_task >= 0)
        CloseTaskThread(m_task);
    m_task = -1;
    m_taskSlices = 0;
    m_endedOutside = false;
    m_suspended = false;
}

CThreadRun::~CThreadRun()
{
    CloseTask();
}

void CThreadRun::TaskEntry(void* object)
{
    static_cast<CThreadRun*>(object)->ThreadProc();
}
