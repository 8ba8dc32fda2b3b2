#pragma once
// EventTimeLine<T>: entries of a payload at times (milliseconds from the
// start), reported to a listener as the time passes them, then the end.
//
// The first entry is due when the elapsed time reaches its time, every
// later one when the elapsed time has passed its time. Each entry keeps a
// mark once reported, so an entry added while the timeline runs is reported
// at the next update that finds it due, wherever it stands; several due
// entries are reported in one update in time order, and the end follows in
// the update that reports the last one. A timeline without entries never
// ends. After the end nothing is reported until Restart.
//
// The listener may add entries or restart the timeline from inside a
// report: an update that was restarted stops there.
#include <cstdint>
#include <utility>
#include <vector>

template <class T> class ITimeLineEventListener
{
public:
    virtual void OnTimeEvent(const T& payload) = 0;
    virtual void OnTimeEnd() = 0;

protected:
    ~ITimeLineEventListener() = default;
};

template <class T> class EventTimeLine
{
public:
    struct Entry
    {
        int32_t time;
        T payload;
        bool done;
    };

    void SetListener(ITimeLineEventListener<T>* listener) { m_pListener = listener; }

    // At a time already present the payload is replaced (its mark stays);
    // otherwise a new entry goes in time order.
    void Add(int32_t time, T payload)
    {
        size_t i = 0;
        for (; i < m_Entries.size(); ++i)
        {
            if (m_Entries[i].time == time)
            {
                m_Entries[i].payload = std::move(payload);
                return;
            }
            if (m_Entries[i].time > time)
                break;
        }
        m_Entries.insert(m_Entries.begin() + static_cast<std::ptrdiff_t>(i),
                         Entry{time, std::move(payload), false});
    }

    void Update(int32_t dt)
    {
        // Saturates: a timeline left running for weeks stays at its end.
        const int64_t elapsed = static_cast<int64_t>(m_nElapsed) + dt;
        m_nElapsed = elapsed > INT32_MAX   ? INT32_MAX
                     : elapsed < INT32_MIN ? INT32_MIN
                                           : static_cast<int32_t>(elapsed);
        if (m_bEnded)
            return;
        const unsigned run = m_nRun;
        while (true)
        {
            const int due = NextDue();
            if (due < 0)
                break;
            m_Entries[static_cast<size_t>(due)].done = true;
            // A copy: the report may add entries and move the store.
            const T payload = m_Entries[static_cast<size_t>(due)].payload;
            if (m_pListener)
                m_pListener->OnTimeEvent(payload);
            if (run != m_nRun)
                return;
        }
        if (!m_Entries.empty() && AllDone())
        {
            m_bEnded = true;
            if (m_pListener)
                m_pListener->OnTimeEnd();
        }
    }

    void Restart()
    {
        ++m_nRun;
        m_nElapsed = 0;
        m_bEnded = false;
        for (Entry& e : m_Entries)
            e.done = false;
    }

    // Whether the end has been reported (since the last restart).
    bool IsAtEnd() const { return m_bEnded; }
    int32_t get_Elapsed() const { return m_nElapsed; }
    const std::vector<Entry>& get_Entries() const { return m_Entries; }

private:
    int NextDue() const
    {
        for (size_t i = 0; i < m_Entries.size(); ++i)
        {
            const Entry& e = m_Entries[i];
            if (e.done)
                continue;
            const bool due = i == 0 ? m_nElapsed >= e.time : m_nElapsed > e.time;
            // Sorted by time: nothing after a pending entry is due before it.
            return due ? static_cast<int>(i) : -1;
        }
        return -1;
    }
    bool AllDone() const
    {
        for (const Entry& e : m_Entries)
            if (!e.done)
                return false;
        return true;
    }

    std::vector<Entry> m_Entries;
    ITimeLineEventListener<T>* m_pListener = nullptr;
    int32_t m_nElapsed = 0;
    bool m_bEnded = false;
    // Counts restarts, so an update sees one made by its own reports.
    unsigned m_nRun = 0;
};
