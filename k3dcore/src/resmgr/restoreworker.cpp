// The resource-restore worker.
#include "k3drestoreworker.h"

namespace k3d
{
_RestoreWorker::_RestoreWorker() = default;

_RestoreWorker::~_RestoreWorker()
{
    StopThread();
}

_RestoreWorker* _RestoreWorker::Instance()
{
    static _RestoreWorker worker;
    return &worker;
}

bool _RestoreWorker::Push(SharedRes* res)
{
    if (!res)
        return false;
    std::lock_guard<std::mutex> guard(m_Lock);
    res->AddRef();
    m_IncomingList.push_back(res);
    m_bWake = true;
    m_bIdle.store(false, std::memory_order_release);
    m_WakeEvent.notify_one();
    return true;
}

unsigned _RestoreWorker::ThreadProc(void* param)
{
    auto* worker = static_cast<_RestoreWorker*>(param);
    if (!worker)
        return 0;
    while (!worker->m_bStop.load(std::memory_order_acquire))
        worker->RunPass();
    return 0;
}

void _RestoreWorker::RunPass()
{
    // The batch in hand, in push order; the restore runs without the lock.
    // Between two resources the thread may be told to stop: the rest of the
    // batch stays for the next thread.
    while (!m_WorkList.empty())
    {
        if (m_bStop.load(std::memory_order_acquire))
            return;
        SharedRes* res = m_WorkList.front();
        m_WorkList.pop_front();
        res->RestoreResourceThread();
        res->Release();
    }

    std::unique_lock<std::mutex> lock(m_Lock);
    m_bIdle.store(true, std::memory_order_release);
    m_WakeEvent.wait(lock, [this] { return m_bWake || m_bStop.load(std::memory_order_acquire); });
    if (m_bStop.load(std::memory_order_acquire))
        return;
    // The test of the incoming list and the reset of the event happen under
    // the lock: a Push between them would otherwise be lost, its wake reset
    // with nothing taken, until the next Push came.
    if (m_IncomingList.empty())
    {
        m_bWake = false;
        return;
    }
    m_WorkList.insert(m_WorkList.end(), m_IncomingList.begin(), m_IncomingList.end());
    m_IncomingList.clear();
    m_bIdle.store(false, std::memory_order_release);
    m_bWake = false;
}

bool _RestoreWorker::StartThread()
{
    if (m_thread.joinable())
        return false;
    m_bStop.store(false, std::memory_order_release);
    m_thread = std::thread([this] { ThreadProc(this); });
    return true;
}

void _RestoreWorker::StopThread()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_bStop.store(true, std::memory_order_release);
    }
    m_WakeEvent.notify_all();
    m_thread.join();
    m_bStop.store(false, std::memory_order_release);
}
} // namespace k3d
