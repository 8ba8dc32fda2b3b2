// ixcallbackmgr: the queue from any thread to the main thread.
#include <deque>
#include <mutex>

#include "ixcallback.h"
#include "ixcallbackmgr.h"
#include "xkeel_services.h"

namespace
{
// Keeps posted callbacks in order until pump runs them, holding one reference for each queued
// entry. post and pump share only m_queue, guarded by m_lock, and pending leaves out a batch that
// pump has already taken.
class xcallbackmgrImp : public ixcallbackmgr
{
public:
    void post(ixcallback* callback) override
    {
        if (!callback)
            return;
        // Taken before the push, since a pump on another thread may release the entry as soon as
        // it is queued.
        callback->AddRef();
        std::lock_guard<std::mutex> guard(m_lock);
        m_queue.push_back(callback);
    }

    void postWith(ixcallback* callback, int, int) override { post(callback); }

    size_t pump() override
    {
        std::deque<ixcallback*> batch;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Emptying the queue here lets callbacks run without the lock, so one may post again;
            // its entry waits for the next pump.
            batch.swap(m_queue);
        }
        size_t ran = 0;
        for (ixcallback* cb : batch)
        {
            if (!cb->getReleaseFlag())
            {
                cb->run();
                ++ran;
            }
            cb->release(__FILE__, __LINE__, "ixcallbackmgr::pump");
        }
        return ran;
    }

    size_t pending() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_queue.size();
    }

private:
    std::mutex m_lock;
    std::deque<ixcallback*> m_queue;
};
} // namespace

namespace xkeel
{
ixcallbackmgr& callbackService()
{
    static xcallbackmgrImp* service = new xcallbackmgrImp;
    return *service;
}
} // namespace xkeel
