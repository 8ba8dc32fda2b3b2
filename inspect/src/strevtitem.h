#pragma once
// StrEvtItem ("StrEvtItem"): turns the game's named events into script
// calls. On creation it looks up through its group's ancestors for the hub
// child "GameEvtMgr" and registers for the named events (kinds 21, 22 and
// 23); from then on an event named Hit calls the item's script function
// E_Hit, with no argument, the event's integer or its number. The hub holds
// the item by a weak reference linked to the item's referable part, emptied
// when the item is deleted, so a deleted item is skipped; an item that found
// no hub stays silent.
// Main thread only.
#include "evtmgrfind.h"
#include "ieventmgr.h"
#include "item.h"
#include "objptr.h"

class StrEvtItem : public Item, public EventListener, public KsGetEvtMgr, public IBeRefObject
{
    LUMO_SCRIPT_CLASS(StrEvtItem, "StrEvtItem", Item, Item)
    // No members of its own: the table keeps scripts on the direct path.
    SCRIVO_MEMBER_TABLE(StrEvtItem, Item)

public:
    // The item's count, not the referable part's link (IObjPtr reaches that
    // through its own base).
    using Item::AddRef;

    // "E_" and at most this many characters of the event's name fit the
    // handler name; longer names are skipped.
    static constexpr int kMaxEventName = 61;

    StrEvtItem() = default;
    StrEvtItem(const StrEvtItem&) = delete;
    StrEvtItem& operator=(const StrEvtItem&) = delete;
    ~StrEvtItem() override = default;

    // Binds the hub and registers for kinds 21, 22 and 23.
    void OnCreated() override;
    // Ends the hub's references at once: scripts may hold a deleted item a
    // while longer, and it must hear nothing more.
    bool OnDelete() override;

    // ---- EventListener ----
    ListenPos GetListenPos() override { return {}; }
    // Kinds 21 to 23 call "E_" + name; every event answers true.
    bool OnListenEvent(GameEventRec* e) override;

    // The handler name built for the event dispatched last.
    const char* get_HandlerName() const { return m_szHandler; }

private:
    char m_szHandler[64] = {};
};
