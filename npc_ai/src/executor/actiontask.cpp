#include "executor/actiontask.h"

#include "taskthread.h"

void CThreadRun::EnsureTask()
{
    if (m_task < 0)
        m_task = CreateTaskThread(this, &CThreadRun::TaskEntry, false);
}

void CThreadRun::Reset()
{
    EnsureTask();
    ResetThread(m_task);
}

void CThreadRun::RunSlice()
{
    EnsureTask();
    RunTaskThread(m_task);
}

void CThreadRun::CloseTask()
{
    if (m_task >= 0)
        CloseTaskThread(m_task);
    m_task = -1;
}

CThreadRun::~CThreadRun()
{
    CloseTask();
}

void CThreadRun::TaskEntry(void* object)
{
    static_cast<CThreadRun*>(object)->ThreadProc();
}
