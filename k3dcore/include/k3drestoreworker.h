#pragma once
// The resource-restore worker: one background thread per process that
// restores the resources the render thread queues for it, so that a
// resource can be made ready without stalling a frame.
//
// Producers Push resources (each held by one counted reference until it is
// restored); the worker takes everything queued as one batch, restores it
// in push order, and takes what was pushed meanwhile as the next batch. The
// device starts the thread after each build and stops it before a rebuild
// (stop flag, wake, join): work queued while no thread runs waits for the
// next one, and a thread stopped in the middle of a batch leaves the rest of
// the batch to the next.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "k3dinterface.h"

namespace k3d
{
class K3DCORE_API _RestoreWorker
{
public:
    _RestoreWorker();
    // Stops the thread. References still queued are not released: their
    // devices may be gone by the time the process ends.
    ~_RestoreWorker();
    _RestoreWorker(const _RestoreWorker&) = delete;
    _RestoreWorker& operator=(const _RestoreWorker&) = delete;

    // The process's worker, made on the first call.
    static _RestoreWorker* Instance();

    // Queues the resource (adding a reference) and wakes the thread. False
    // for null.
    bool Push(SharedRes* res);
    // True when the worker has nothing in hand.
    bool IsIdle() const { return m_bIdle.load(std::memory_order_acquire); }

    // The thread's procedure: passes until the worker is told to stop;
    // param is the worker (null returns at once).
    static unsigned ThreadProc(void* param);

    // Starts the thread; false when it runs already.
    bool StartThread();
    // Stops the thread and waits for it: one being idle at once, one
    // restoring after the resource in hand. Nothing when none runs.
    void StopThread();
    bool IsThreadRunning() const { return m_thread.joinable(); }
    // True from a stop's request until its thread has ended: the thread
    // takes nothing more from the batch in hand.
    bool IsStopping() const { return m_bStop.load(std::memory_order_acquire); }

private:
    // One pass: the batch in hand, then wait for the next.
    void RunPass();

    std::deque<SharedRes*> m_WorkList;     // the worker thread's own
    std::vector<SharedRes*> m_IncomingList; // under m_Lock
    std::atomic<bool> m_bIdle{true};
    // The lock guards the incoming list and the wake event (m_bWake), a
    // manual-reset event signalled by Push and reset only by the worker.
    std::mutex m_Lock;
    std::condition_variable m_WakeEvent;
    bool m_bWake = false;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};
} // namespace k3d
