// GameEventMgr: listener lists by event id over weak references.
#include "game/eventmgr/gameeventmgr.h"

#include "child.h"
#include "ixprobe.h"
#include "qfxnativeobjects.h"

// The cast fixes which base's address goes into the table: with several bases the IEventMgr part
// need not start at the item's own address, and it is stored under IID_IEventMgr. The entry holds
// a bare pointer to this object, so it must be taken out again before the object dies.
GameEventMgr::GameEventMgr()
    : m_handle(qfx::NativeObjectTable::instance().add(IID_IEventMgr, static_cast<IEventMgr*>(this)))
{
}

GameEventMgr::~GameEventMgr()
{
    // Normally OnDelete has dropped the handle already and this does nothing; it matters for a hub
    // destroyed without OnDelete.
    DropHandle();
    m_listeners.clear();
    m_stored.clear();
    // The IBeRefObject part goes next and empties the references to the hub.
}

// Zeroing m_handle makes a second call harmless, which is needed because both OnDelete and the
// destructor come through here.
void GameEventMgr::DropHandle()
{
    if (m_handle)
        qfx::NativeObjectTable::instance().remove(m_handle);
    m_handle = 0;
}

// Each cast hands out the address of the part asked for, since a void pointer can't be adjusted
// later. A refused id leaves null in *out, and no reference is added here for the caller.
int GameEventMgr::QueryInterface2(uint64_t id, void** out)
{
    if (!out)
        return 0;
    if (id == IID_IEventMgr)
        *out = static_cast<IEventMgr*>(this);
    else if (id == IID_IBeRefObject)
        *out = static_cast<IBeRefObject*>(this);
    else
        *out = nullptr;
    return *out ? 1 : 0;
}

void GameEventMgr::update()
{
    xprobescope scope(__FILE__, __LINE__, "GameEventMgr::update");
    Item::update();
}

void GameEventMgr::OnCreated()
{
    moveIndexOfParent(1);
    Item::OnCreated();
    enableUpdate(0);
    setVisible(false);
}

bool GameEventMgr::OnDelete()
{
    // The handle goes before the item is torn down, so nothing resolves it to a hub that is half
    // deleted.
    DropHandle();
    return Item::OnDelete();
}

// False means only a null event; an id without listeners still answers true.
bool GameEventMgr::FireEvent(GameEventRec* e)
{
    if (!e)
        return false;
    auto found = m_listeners.find(e->kind);
    if (found == m_listeners.end())
        return true;
    // A listener may register others while it handles the event: the list
    // is indexed afresh at each step, never iterated by reference.
    const int32_t kind = e->kind;
    // The size is read again at each step, so an entry appended by a handler is reached in the
    // same firing: with two entries, a third registered during the first call is called at i = 2.
    // If a handler calls Clear, the lookup fails and the loop ends.
    for (size_t i = 0;; ++i)
    {
        auto again = m_listeners.find(kind);
        if (again == m_listeners.end() || i >= again->second.size())
            break;
        if (EventListener* listener = again->second[i].Get())
            listener->OnListenEvent(e);
    }
    return true;
}

void GameEventMgr::Touch(void*) {}

void GameEventMgr::Clear()
{
    m_stored.clear();
    m_listeners.clear();
}

void GameEventMgr::AddListener(IObjPtrT<EventListener> listener, int kind)
{
    auto found = m_listeners.find(kind);
    if (found == m_listeners.end())
    {
        m_listeners[kind].push_back(listener);
        return;
    }
    std::vector<IObjPtrT<EventListener>>& list = found->second;
    IObjPtrT<EventListener>* free = nullptr;
    // The whole list is scanned before a dead entry is reused, because the same listener may stand
    // behind it: in [A, gone, B], adding B again must change nothing, while adding C fills the gap
    // and is then called before B. Of several dead entries the last one is taken.
    for (IObjPtrT<EventListener>& entry : list)
    {
        if (entry.IsValid())
        {
            if (entry.GetPointer() == listener.GetPointer())
                return;
        }
        else
            free = &entry;
    }
    if (free)
        *free = listener;
    else
        list.push_back(listener);
}

void GameEventMgr::RemoveListener(IObjPtrT<EventListener> listener, int kind)
{
    auto found = m_listeners.find(kind);
    if (found == m_listeners.end())
        return;
    for (IObjPtrT<EventListener>& entry : found->second)
        if (entry.IsValid() && entry.GetPointer() == listener.GetPointer())
        {
            // The entry is emptied, not erased, so the indices of a FireEvent in progress still
            // point at the same listeners. AddListener fills the gap later.
            entry = nullptr;
            return;
        }
}

// Delivers the stored events in their stored order, to this listener alone and only for kinds it
// is registered for. They stay stored, so another call delivers them again.
void GameEventMgr::Replay(EventListener* listener)
{
    if (!listener)
        return;
    for (size_t i = 0; i < m_stored.size(); ++i)
    {
        auto found = m_listeners.find(m_stored[i].kind);
        if (found == m_listeners.end())
            continue;
        for (size_t j = 0; j < found->second.size(); ++j)
            if (found->second[j].Get() == listener)
                listener->OnListenEvent(&m_stored[i]);
    }
}

const std::vector<IObjPtrT<EventListener>>* GameEventMgr::Listeners(int kind) const
{
    auto found = m_listeners.find(kind);
    return found == m_listeners.end() ? nullptr : &found->second;
}

const script::MemberTable& GameEventMgr::scriptMemberTable()
{
    using M = script::Members<GameEventMgr>;
    static const script::MemberTable t = script::MemberTable::make<GameEventMgr, Item>({
        M::method("getevtmgr", [](GameEventMgr& hub, script::MemberArgs&)
                  { return script::Ret::integer(long(hub.Handle())); })
            .doc("() the hub's handle for the world's components; the same number on every call"),
    });
    return t;
}
