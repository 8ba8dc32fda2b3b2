// The layer's state, thread queues and thread end, the last-error code.
#include <atomic>

#include "winstate.h"

namespace platform_win::detail
{
namespace
{
thread_local DWORD t_lastError = 0;

DWORD newThreadId()
{
    static std::atomic<DWORD> next{1};
    return next.fetch_add(1);
}

void endThread(const std::shared_ptr<ThreadQueue>& q);

// Owns the calling thread's queue; its destruction at thread end frees the
// thread's windows and answers every message still sent to it.
struct QueueOwner
{
    std::shared_ptr<ThreadQueue> queue;
    ~QueueOwner()
    {
        if (queue)
            endThread(queue);
    }
};

thread_local QueueOwner t_queue;
thread_local DWORD t_threadId = 0;

void endThread(const std::shared_ptr<ThreadQueue>& q)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    q->alive = false;
    for (const std::shared_ptr<SentMessage>& m : q->sent)
    {
        m->result = 0;
        m->done = true;
        if (m->sender)
            m->sender->wake.notify_all();
    }
    q->sent.clear();
    q->posted.clear();
    q->input.clear();
    q->timers.clear();
    std::vector<HWND> owned;
    s.windows.forEach(
        [&](uintptr_t h, WindowRec& w)
        {
            if (w.thread == q)
                owned.push_back(toHwnd(h));
        });
    for (HWND h : owned)
        freeWindowTreeLocked(h);
    desktopThreadEndedLocked(*q);
    if (s.clipboardOpenBy == q->id)
        s.clipboardOpenBy = 0;
    s.threads.erase(q->id);
}
} // namespace

State& state()
{
    // Never destroyed: threads may still end after static destruction begins.
    static State* s = new State;
    return *s;
}

DWORD currentThreadId()
{
    if (t_threadId == 0)
        t_threadId = newThreadId();
    return t_threadId;
}

std::shared_ptr<ThreadQueue> currentQueueLocked()
{
    if (!t_queue.queue)
    {
        auto q = std::make_shared<ThreadQueue>();
        q->id = currentThreadId();
        state().threads[q->id] = q;
        t_queue.queue = q;
    }
    return t_queue.queue;
}

void wakeAllLocked()
{
    for (auto& entry : state().threads)
        entry.second->wake.notify_all();
}
} // namespace platform_win::detail

using namespace platform_win::detail;

DWORD GetLastError()
{
    return t_lastError;
}

void SetLastError(DWORD code)
{
    t_lastError = code;
}

DWORD GetCurrentThreadId()
{
    return currentThreadId();
}
