// AIEventMgr: slots freed in place, the first free one reused.
#include "aieventmgr.h"

// Keeps pending events in reusable slots, where a source and name pair is live at most once.
// Adding raises the live count and Free lowers it, so each change of a slot's free flag must go
// with the count. TakeEvent marks an event without removing it, and Settle later decides what
// becomes of the mark. Growing the list can move the slots, so an entry pointer must not be kept
// across AddEvent.
bool AIEventMgr::AddEvent(const AIEventInfo* info, const void* source, int32_t value)
{
    if (!info || !source)
        return false;
    EventEntry* slot = nullptr;
    for (EventEntry& e : m_entries)
    {
        if (e.free)
        {
            // The scan goes on after a free slot is found, because a duplicate may sit in a later
            // one.
            if (!slot)
                slot = &e;
            continue;
        }
        if (e.source == source && e.info.name == info->name)
            return false;
    }
    if (!slot)
        slot = &m_entries.emplace_back();
    slot->info = *info;
    slot->source = source;
    slot->value = value;
    slot->taken = false;
    slot->free = false;
    ++m_liveCount;
    return true;
}

void AIEventMgr::RemoveEvent(const AIEventInfo* info, const void* source)
{
    if (!info || !source)
        return;
    for (EventEntry& e : m_entries)
        if (!e.free && e.source == source && e.info.name == info->name)
            Free(e);
}

void AIEventMgr::RemoveBySource(const void* source)
{
    if (!source)
        return;
    for (EventEntry& e : m_entries)
        if (!e.free && e.source == source)
            Free(e);
}

void AIEventMgr::RemoveByName(const std::string& name)
{
    for (EventEntry& e : m_entries)
        if (!e.free && e.info.name == name)
            Free(e);
}

AIEventMgr::EventEntry* AIEventMgr::TakeEvent(const std::string& name)
{
    for (EventEntry& e : m_entries)
        if (!e.free && e.info.name == name)
        {
            e.taken = true;
            return &e;
        }
    return nullptr;
}

void AIEventMgr::Settle(int mode)
{
    for (EventEntry& e : m_entries)
    {
        if (e.free)
            continue;
        // Mode 1 keeps live events that were not taken; mode 0 frees nothing and clears the marks.
        if (mode == 2 || (mode == 1 && e.taken))
            Free(e);
        else if (mode == 0)
            e.taken = false;
    }
}

std::string AIEventMgr::GetNameList() const
{
    std::string out;
    bool first = true;
    for (const EventEntry& e : m_entries)
    {
        if (e.free)
            continue;
        if (!first)
            out += ',';
        first = false;
        out += e.info.name;
    }
    return out;
}

AIEventMgr::EventEntry* AIEventMgr::GetEvent(int i)
{
    // Tests the index before the slot is touched, so callers can loop to GetSlotCount and skip
    // nulls.
    if (i < 0 || size_t(i) >= m_entries.size() || m_entries[size_t(i)].free)
        return nullptr;
    return &m_entries[size_t(i)];
}
