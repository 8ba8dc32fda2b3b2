// ixsystemTimer: sixteen timer lists run by the main loop.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <time.h>
#include <vector>

#include "ixcallback.h"
#include "ixsystemTimer.h"
#include "xkeel_services.h"

namespace
{
// One list of timed callbacks. Each entry owns one reference to its callback, and whoever turns
// alive to false under m_lock must then give that reference back, outside the lock. Callbacks run
// unlocked, so they may schedule or remove on this same list.
class timerListImp : public ixtimerlist
{
public:
    void schedule(ixcallback* callback, int64_t start, int64_t interval, uint64_t count) override
    {
        if (!callback)
            return;
        callback->AddRef();
        // The first due time is start itself, so a start already past runs at the next update.
        // Scheduling the same callback twice makes two entries with a reference each.
        auto e = std::make_shared<Entry>(Entry{callback, start, start, interval, count, 0, true});
        std::lock_guard<std::mutex> guard(m_lock);
        m_entries.push_back(std::move(e));
    }

    bool remove(ixcallback* callback) override
    {
        std::vector<std::shared_ptr<Entry>> dropped;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (auto& e : m_entries)
                if (e->callback == callback)
                {
                    // An update working on its snapshot still sees this entry; the flag makes it
                    // skip the run.
                    e->alive = false;
                    dropped.push_back(e);
                }
            eraseDead();
        }
        // Unlocked: the last release may delete the callback, whose
        // destructor may come back to this list.
        for (auto& e : dropped)
            e->callback->release(__FILE__, __LINE__, "ixtimerlist::remove");
        return !dropped.empty();
    }

    size_t update(int64_t now) override
    {
        std::vector<std::shared_ptr<Entry>> snapshot;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The copy keeps the loop valid while callbacks change m_entries; entries added during
            // the pass wait for the next update.
            snapshot = m_entries;
        }
        size_t ran = 0;
        for (auto& e : snapshot)
        {
            ixcallback* cb;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (!e->alive || now < e->next)
                    continue;
                cb = e->callback;
                // Kept alive while it runs, even if removed meanwhile.
                cb->AddRef();
            }
            if (!cb->getReleaseFlag())
            {
                cb->run();
                ++ran;
            }
            bool drop = false;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                // If the entry was removed during its run, the remover has already released the
                // list's reference, so only the one taken above is left to give back.
                if (e->alive)
                {
                    ++e->runs;
                    // A count of 3 drops the entry after its third run; a set release flag drops
                    // it even though the run was skipped.
                    drop = cb->getReleaseFlag() || (e->count != 0 && e->runs >= e->count);
                    if (drop)
                    {
                        e->alive = false;
                        eraseDead();
                    }
                    else
                        e->next = nextDue(*e, now);
                }
            }
            if (drop)
                cb->release(__FILE__, __LINE__, "ixtimerlist::update");
            cb->release(__FILE__, __LINE__, "ixtimerlist::update");
        }
        return ran;
    }

    size_t size() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_entries.size();
    }

    void clear()
    {
        std::vector<std::shared_ptr<Entry>> dropped;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (auto& e : m_entries)
                e->alive = false;
            // Emptied under the lock but released after it, for the same reason as in remove.
            dropped.swap(m_entries);
        }
        for (auto& e : dropped)
            e->callback->release(__FILE__, __LINE__, "ixsystemTimer::stop");
    }

private:
    struct Entry
    {
        ixcallback* callback;
        int64_t start;
        int64_t next;
        int64_t interval;
        uint64_t count; // 0: without end
        uint64_t runs;
        bool alive;
    };

    // The first time start + k * interval after now.
    static int64_t nextDue(const Entry& e, int64_t now)
    {
        if (e.interval <= 0)
            return now;
        // Missed periods are skipped, not made up: start 1000, interval 100 and now 1250 give 3
        // periods and 1300. At exactly 1200 the result is also 1300. The wide type keeps the
        // arithmetic from overflowing before the clamp.
        __int128 periods = (static_cast<__int128>(now) - e.start) / e.interval + 1;
        __int128 next = e.start + periods * e.interval;
        return next > INT64_MAX ? INT64_MAX : static_cast<int64_t>(next);
    }

    // Call with m_lock held. It releases no callbacks, so callers must keep what they need for
    // that.
    void eraseDead()
    {
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [](auto& e) { return !e->alive; }),
                        m_entries.end());
    }

    std::mutex m_lock;
    std::vector<std::shared_ptr<Entry>> m_entries;
};

// <chrono> cannot be used: its unit texts do not convert to GBK.
int64_t monotonicMillis()
{
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class xsystemTimerImp : public ixsystemTimer
{
public:
    void stop() override
    {
        for (timerListImp& list : m_lists)
            list.clear();
    }

    ixtimerlist* timerList(int index) override
    {
        return index >= 0 && index < kListCount ? &m_lists[index] : nullptr;
    }

    size_t pump(int64_t now) override
    {
        size_t ran = 0;
        for (timerListImp& list : m_lists)
            ran += list.update(now);
        return ran;
    }

    int64_t now() override
    {
        // Loaded once, so the null test and the call use the same pointer even if setClock runs
        // between them.
        int64_t (*clock)() = m_clock.load();
        return clock ? clock() : monotonicMillis();
    }

    void setClock(int64_t (*clock)()) override { m_clock = clock; }

private:
    timerListImp m_lists[kListCount];
    std::atomic<int64_t (*)()> m_clock{nullptr};
};
} // namespace

namespace xkeel
{
ixsystemTimer& timerService()
{
    // Never deleted, so pointers from timerList stay valid until the process ends.
    static xsystemTimerImp* service = new xsystemTimerImp;
    return *service;
}
} // namespace xkeel
