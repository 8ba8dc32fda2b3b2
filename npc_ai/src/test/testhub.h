#pragma once
// The game's event hub of a character as the brain finds it: a child named
// "GameEvtMgr" answering the event manager's and the referenced object's
// interfaces. Test and benchmark doubles derive from it and look only at
// the events fired.
#include "ieventmgr.h"
#include "item.h"

class EventHubDouble : public Item, public IEventMgr, public IBeRefObject
{
public:
    using Item::AddRef;
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (out && id == IID_IEventMgr)
        {
            *out = static_cast<IEventMgr*>(this);
            return 1;
        }
        if (out && id == IID_IBeRefObject)
        {
            *out = static_cast<IBeRefObject*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    void Touch(void*) override {}
    void Clear() override {}
    void AddListener(IObjPtrT<EventListener>, int) override {}
    void Replay(EventListener*) override {}
};
