#pragma once
// AIEventMgr: a brain's list of pending AI events, filled when an event
// reaches the brain (an "AIEvent" item's area refresh, or the brain's own
// game events) and read and settled by the brain's decisions. Slots are
// freed in place and reused before the list grows; it never shrinks. A
// source is only compared, never used: the manager holds no reference to
// it. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "aicontrolinterface.h"

class AIEventMgr
{
public:
    struct EventEntry
    {
        AIEventInfo info;
        const void* source = nullptr;
        int32_t value = 0;
        bool taken = false;
        bool free = true;
    };

    AIEventMgr() : m_entries(1) {}
    virtual ~AIEventMgr() = default;

    // Stores a copy of the record from that source in the first free slot
    // (else a new one); false for a null record or source, or when a live
    // slot already holds that source and name.
    bool AddEvent(const AIEventInfo* info, const void* source, int32_t value);
    // Frees every live slot of that source and name.
    void RemoveEvent(const AIEventInfo* info, const void* source);
    void RemoveBySource(const void* source);
    void RemoveByName(const std::string& name);
    bool HasEvent() const { return m_liveCount > 0; }
    // Marks the first live slot of that name taken and returns it (it stays
    // live); null when there is none.
    EventEntry* TakeEvent(const std::string& name);
    // 0: taken slots are put back; 1: taken slots are freed; 2: every live
    // slot is freed.
    void Settle(int mode);
    void ClearUnless(bool flag)
    {
        if (!flag)
            Settle(2);
    }
    // The live slots' names in slot order, joined by ",".
    std::string GetNameList() const;
    void SetFilter(std::vector<std::string> names) { m_filter = std::move(names); }
    const std::vector<std::string>& GetFilter() const { return m_filter; }
    int GetSlotCount() const { return int(m_entries.size()); }
    // Slot i when it is live, else null.
    EventEntry* GetEvent(int i);
    int GetLiveCount() const { return m_liveCount; }

private:
    void Free(EventEntry& e)
    {
        e.free = true;
        e.taken = false;
        --m_liveCount;
    }

    std::vector<EventEntry> m_entries;
    int32_t m_liveCount = 0;
    std::vector<std::string> m_filter;
};
