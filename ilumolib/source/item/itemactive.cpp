// ItemActive: deleting an item. Deletion marks the item destroyed (the
// engine's active mark) after its children; the tidy pass of the parent's
// child list drops it later.
#include "itemactive.h"

#include "child.h"
#include "item.h"

bool ItemActive::delAllChild() { return !m_child || m_child->delAll(); }

bool ItemActive::del()
{
    if (isDestroyed())
        return false;
    // A caller's reference keeps the item whole until the deletion is done;
    // an item nobody holds yet is not taken over here.
    script::VREFT<Item> keep;
    if (GetRef() > 0)
        keep = static_cast<Item*>(this);
    if (!delAllChild())
        return false;
    if (!OnDelete())
        return false;
    _setActive(1);
    scriptprc("OnDelete");
    return true;
}

void ItemActive::_delInDestructor()
{
    if (m_child)
        m_child->delAll();
    _setActive(1);
}
