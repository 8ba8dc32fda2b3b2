// Events for notifications. All events share one lock and one condition:
// waiting on several events at once needs a wake-up from any of them, and
// the sound layer signals a few events per buffer period, so one lock costs
// nothing worth a finer scheme.
#include "dsevent.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace
{
struct EventHub
{
    std::mutex lock;
    std::condition_variable changed;
};

EventHub& Hub()
{
    // Never destroyed: threads of other modules may still wait at exit.
    static EventHub* hub = new EventHub;
    return *hub;
}
} // namespace

DSEvent::DSEvent(bool manualReset, bool initiallySet) : m_manualReset(manualReset), m_set(initiallySet) {}

DSEvent::~DSEvent() = default;

void DSEvent::Set()
{
    EventHub& hub = Hub();
    {
        std::lock_guard<std::mutex> guard(hub.lock);
        m_set = true;
    }
    hub.changed.notify_all();
}

void DSEvent::Reset()
{
    std::lock_guard<std::mutex> guard(Hub().lock);
    m_set = false;
}

bool DSEvent::IsSet() const
{
    std::lock_guard<std::mutex> guard(Hub().lock);
    return m_set;
}

bool DSEvent::Wait(uint32_t timeoutMs)
{
    DSEvent* self = this;
    return WaitAny(&self, 1, timeoutMs) == 0;
}

int DSEvent::WaitAny(DSEvent* const* events, int count, uint32_t timeoutMs)
{
    if (!events || count <= 0)
        return DSEVENT_TIMEOUT;
    EventHub& hub = Hub();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> guard(hub.lock);
    for (;;)
    {
        for (int i = 0; i < count; ++i)
        {
            DSEvent* e = events[i];
            if (e && e->m_set)
            {
                if (!e->m_manualReset)
                    e->m_set = false;
                return i;
            }
        }
        if (timeoutMs == DSEVENT_INFINITE)
            hub.changed.wait(guard);
        else if (hub.changed.wait_until(guard, deadline) == std::cv_status::timeout)
        {
            // One last look: a Set may have come with the time-out.
            for (int i = 0; i < count; ++i)
            {
                DSEvent* e = events[i];
                if (e && e->m_set)
                {
                    if (!e->m_manualReset)
                        e->m_set = false;
                    return i;
                }
            }
            return DSEVENT_TIMEOUT;
        }
    }
}
