// The body's event hub (bodyeventmgr.h).
//
// A removal swaps the list's last reference into the gap. Done in the middle
// of a delivery, that would move a listener not yet called behind the walk
// and so skip it; there the entry is only marked and the swaps wait for the
// end of the outermost delivery, in the order the removals were asked for.
#include "bodyeventmgr.h"

#include "phyworld/phyalloc.h"

PHY_DEFINE_ALLOCATION(BodyEventMgr, "BodyEventMgr::Release")

BodyEventMgr::BodyEventMgr() = default;

BodyEventMgr::~BodyEventMgr() = default;

void BodyEventMgr::Register(int eventNumber, BodyEventRef listener)
{
    m_listeners[eventNumber].push_back(Entry{listener, false});
}

void BodyEventMgr::removeFrom(std::vector<Entry>& list, IBodyEventListener* listener)
{
    for (size_t i = 0; i < list.size(); ++i)
    {
        Entry& e = list[i];
        if (e.removed || e.ref.GetPointer() != listener)
            continue;
        if (m_firing > 0)
        {
            e.removed = true;
            m_removedWhileFiring = true;
            return;
        }
        // A live last reference comes with its link, a dead one as an empty
        // reference that keeps its target word.
        if (i + 1 < list.size())
            e = list.back();
        list.pop_back();
        return;
    }
}

void BodyEventMgr::Unregister(int eventNumber, IBodyEventListener* listener)
{
    auto it = m_listeners.find(eventNumber);
    if (it != m_listeners.end())
        removeFrom(it->second, listener);
}

void BodyEventMgr::UnregisterAll(IBodyEventListener* listener)
{
    for (auto& [number, list] : m_listeners)
        removeFrom(list, listener);
}

void BodyEventMgr::compact()
{
    m_removedWhileFiring = false;
    for (auto& [number, list] : m_listeners)
        for (size_t i = 0; i < list.size();)
        {
            if (!list[i].removed)
            {
                ++i;
                continue;
            }
            if (i + 1 < list.size())
                list[i] = list.back();
            list.pop_back();
        }
}

void BodyEventMgr::Fire(int eventNumber, int32_t a, int32_t b, uintptr_t c)
{
    auto it = m_listeners.find(eventNumber);
    if (it == m_listeners.end())
        return;
    // A receiver may end the body, and the body lets go of its hub.
    AddRef();
    ++m_firing;
    std::vector<Entry>& list = it->second;
    for (size_t i = 0; i < list.size(); ++i)
    {
        const Entry& e = list[i];
        if (e.removed)
            continue;
        if (IBodyEventListener* target = e.ref.Get())
            target->OnHubEvent(eventNumber, a, b, c);
    }
    if (--m_firing == 0 && m_removedWhileFiring)
        compact();
    Release();
}

size_t BodyEventMgr::Count(int eventNumber) const
{
    auto it = m_listeners.find(eventNumber);
    return it == m_listeners.end() ? 0 : it->second.size();
}

std::vector<IBodyEventListener*> BodyEventMgr::Targets(int eventNumber) const
{
    std::vector<IBodyEventListener*> out;
    auto it = m_listeners.find(eventNumber);
    if (it != m_listeners.end())
        for (const Entry& e : it->second)
            out.push_back(e.ref.GetPointer());
    return out;
}
