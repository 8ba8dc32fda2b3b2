#pragma once
// GameEventMgr ("CGameEventMgr"): the game's event hub, an invisible item
// that relays world events between components (not scripts). A listener
// registers for an event id through the hub's IEventMgr part and every
// event fired with that id reaches each listener still alive, in order of
// registration. Listeners are held by weak references, so one that has gone
// is skipped and its entry reused by the next registration.
//
// Components find the hub at index 1 among its siblings (it moves itself
// there when created) through "getevtmgr", which answers a handle of its
// IEventMgr part in the process's native object table: the same number on
// every call, and one that stops resolving once the hub is deleted. Main
// thread only, as the item tree.
#include <cstdint>
#include <map>
#include <vector>

#include "ieventmgr.h"
#include "item.h"
#include "objptr.h"
#include "scrivomembers.h"

class GameEventMgr : public Item, public IEventMgr, public IBeRefObject
{
    LUMO_SCRIPT_CLASS(GameEventMgr, "GameEventMgr", Item, Item)
    SCRIVO_MEMBER_TABLE(GameEventMgr, Item)

public:
    // The item's count; the referable part's AddRef is reached through
    // IBeRefObject.
    using Item::AddRef;

    GameEventMgr();
    ~GameEventMgr() override;

    // The IEventMgr part and the IBeRefObject part; any other id is refused.
    int QueryInterface2(uint64_t id, void** out) override;
    void update() override;
    // To index 1 among its siblings, then the item's creation; no updates
    // and not shown.
    void OnCreated() override;
    // The handle stops resolving here: a deleted hub is no longer found.
    bool OnDelete() override;
    void OnUpdate(unsigned long) override {}

    bool FireEvent(GameEventRec* e) override;
    void Touch(void* arg) override;
    void Clear() override;
    void AddListener(IObjPtrT<EventListener> listener, int kind) override;
    void RemoveListener(IObjPtrT<EventListener> listener, int kind) override;
    void Replay(EventListener* listener) override;

    // "getevtmgr"'s answer; 0 once the hub is deleted.
    int64_t Handle() const { return m_handle; }
    // The entries of a kind, live or not (null without a list).
    const std::vector<IObjPtrT<EventListener>>* Listeners(int kind) const;
    // Kept for Replay; nothing in the game adds to it but tests.
    std::vector<GameEventRec>& StoredEvents() { return m_stored; }

private:
    void DropHandle();

    std::map<int32_t, std::vector<IObjPtrT<EventListener>>> m_listeners;
    std::vector<GameEventRec> m_stored;
    int64_t m_handle = 0;
};
