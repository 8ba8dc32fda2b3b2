// ItemBase: items made by class name.
#include "itembase.h"

#include "item.h"

Item* ItemBase::__NEW(const char* file, unsigned line, const char* className, LmlScript* owner, bool)
{
    script::ScrivoObject* made =
        script::ScrivoObject::newScrivoObject(file, static_cast<int>(line), className, owner);
    if (!made)
        return nullptr;
    Item* item = dynamic_cast<Item*>(made);
    if (!item && !made->node_getParent() && made->GetRef() == 0)
    {
        // Not an item and held by nobody: it goes at once.
        made->AddRef();
        made->Release();
    }
    return item;
}

Item* ItemBase::GETITEM() { return dynamic_cast<Item*>(this); }
