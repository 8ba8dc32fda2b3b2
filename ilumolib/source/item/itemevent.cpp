// ItemEvent: delivering event records to an item and down its tree.
#include "itemevent.h"

#include "child.h"
#include "item.h"
#include "xevent.h"

ItemEvent::~ItemEvent() = default;

Item* ItemEvent::__getFocusObj() const { return m_focusObj.get(); }

void ItemEvent::__setFocusObj(Item* item) { m_focusObj = item; }

bool ItemEvent::outEvent(Event* e, bool toChildren, bool reverse)
{
    if (!e)
        return false;
    Item* me = static_cast<Item*>(this);
    if (e->message == Event::EVENT_SAVEXML)
        return me->OnEvent(e->message, e);
    // Nothing in a hidden subtree sees keys.
    if ((e->message == 0x100 || e->message == 0x101 || e->message == 0x102) && !me->isVisible())
        return false;
    bool taken = e->wndMsg ? OnAcceptWndMsg(e->message, static_cast<unsigned>(e->wParam), static_cast<long>(e->lParam))
                           : me->OnEvent(e->message, e);
    if (taken)
        return true;
    // The item asked that its children be skipped; its later siblings still
    // see the record.
    if (!e->toChild)
    {
        e->toChild = true;
        return false;
    }
    if (!toChildren || !m_child)
        return false;
    if (e->message == Event::EVENT_TITEMDRAW)
    {
        const int ox = me->getLeft2(), oy = me->getTop2();
        e->x += ox;
        e->y += oy;
        bool r = m_child->outEvent(e, toChildren, reverse);
        e->x -= ox;
        e->y -= oy;
        return r;
    }
    if (e->message == 0x20A)
    {
        if (!me->isVisible())
            return false;
        const int ox = me->getViewLeft(), oy = me->getViewTop();
        e->x += ox;
        e->y += oy;
        bool r = m_child->outEvent(e, toChildren, reverse);
        e->x -= ox;
        e->y -= oy;
        return r;
    }
    return m_child->outEvent(e, toChildren, reverse);
}

bool ItemEvent::outEventToChild(Event* e, bool toChildren, bool reverse)
{
    return m_child ? m_child->outEvent(e, toChildren, reverse) : false;
}

Item* ItemEvent::outMsgToParent(Item* from, unsigned message, unsigned wParam, long lParam)
{
    Item* parent = getParent();
    return parent ? parent->outMsgToParent(from, message, wParam, lParam) : nullptr;
}
