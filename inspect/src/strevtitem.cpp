// The string event item (strevtitem.h).
#include "strevtitem.h"

#include <cstdio>
#include <cstring>

#include "ixprobe.h"

// Turns events delivered by the hub into calls of the item's script functions. OnCreated finds the
// hub and registers one listener reference for three event kinds; without a hub it registers
// nothing. OnListenEvent builds the handler name in m_szHandler and runs it with the event's
// value, and OnDelete withdraws the references before the base class does its part.
void StrEvtItem::OnCreated()
{
    Item::OnCreated();
    KsGetEvtMgr::FindEventMgr(getGroup());
    IEventMgr* hub = GetEvtMgr();
    if (!hub)
        return;
    IObjPtrT<EventListener> self(static_cast<EventListener*>(this));
    self = static_cast<IBeRefObject*>(this);
    for (int kind : {GEVT_NAMED, GEVT_NAMED_INT, GEVT_NAMED_FLOAT})
        hub->AddListener(self, kind);
}

bool StrEvtItem::OnDelete()
{
    DelSelf();
    return Item::OnDelete();
}

bool StrEvtItem::OnListenEvent(GameEventRec* e)
{
    if (!e || e->kind < GEVT_NAMED || e->kind > GEVT_NAMED_FLOAT || !e->text)
        return true;
    const size_t length = std::strlen(e->text);
    if (length > static_cast<size_t>(kMaxEventName))
    {
        ixprobe::getInstance()->trace("StrEvtItem: event name of %u characters skipped (at most %d)\n",
                                      static_cast<unsigned>(length), kMaxEventName);
        return true;
    }
    // The longest accepted name fills the buffer exactly: 2 for "E_", 61 for the name and 1 for
    // the terminator make 64, so the name is not cut here.
    std::snprintf(m_szHandler, sizeof m_szHandler, "E_%s", e->text);
    // The page's handler may delete the item; it lives to the end of the
    // call.
    script::VREFT<StrEvtItem> hold(this);
    if (e->kind == GEVT_NAMED)
        scriptprc(m_szHandler);
    else
    {
        script::ARGS args;
        if (e->kind == GEVT_NAMED_INT)
            args.add(static_cast<long>(e->iValue));
        else
            args.add(static_cast<double>(e->fValue));
        scriptprc(m_szHandler, args);
    }
    return true;
}

const script::MemberTable& StrEvtItem::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<StrEvtItem, Item>({});
    return t;
}
