// ItemActive: deleting an item. Deletion marks the item destroyed (the
// engine's active mark) after its children and unhooks it; the tidy pass of
// the parent's child list drops it later.
#include "itemactive.h"

#include <algorithm>
#include <vector>

#include "child.h"
#include "item.h"
#include "itemdeletion.h"
#include "xassert.h"

namespace
{
// The items whose children are being deleted right now, innermost last.
// Never destroyed: items that are static objects are deleted during the
// process's exit, after the statics of this file may be gone.
std::vector<const ItemActive*>& DeletingChildren()
{
    static auto* items = new std::vector<const ItemActive*>();
    return *items;
}

struct DeletingChildrenMark
{
    explicit DeletingChildrenMark(const ItemActive* item) { DeletingChildren().push_back(item); }
    ~DeletingChildrenMark() { DeletingChildren().pop_back(); }
    DeletingChildrenMark(const DeletingChildrenMark&) = delete;
    DeletingChildrenMark& operator=(const DeletingChildrenMark&) = delete;
};
} // namespace

bool ItemAncestorGoing(const ItemActive* item)
{
    const std::vector<const ItemActive*>& going = DeletingChildren();
    if (!item || going.empty())
        return false;
    for (const Item* p = static_cast<const Item*>(item)->getParent(); p; p = p->getParent())
        if (std::find(going.begin(), going.end(), static_cast<const ItemActive*>(p)) != going.end())
            return true;
    return false;
}

ItemActive::~ItemActive()
{
    // A child list that still holds the item must not see it go.
    xassert(m_cRelease != ITEMRELEASE_INSYSTEM, "m_cRelease!=ITEMRELEASE_INSYSTEM", __FILE__, __LINE__);
}

bool ItemActive::delAllChild()
{
    const DeletingChildrenMark mark(this);
    return !m_child || m_child->delAll();
}

bool ItemActive::del()
{
    if (isDestroyed())
        return false;
    Item* me = static_cast<Item*>(this);
    // A caller's reference keeps the item whole until the deletion is done;
    // an item nobody holds yet is not taken over here.
    script::VREFT<Item> keep;
    if (GetRef() > 0)
        keep = me;
    if (!delAllChild())
        return false;
    if (!OnDelete())
        return false;
    me->setFocus(false);
    me->__setFocusObj(nullptr);
    me->repaint(true);
    if (me->__isShare() && me->willDelInClient())
        me->delshare();
    script::VREFT<Item> parent(getParent());
    if (parent && parent->__getFocusObj() == me)
        parent->__setFocusObj(nullptr);
    if (ItemEvent::__getDragItem() == me)
        ItemEvent::__popDragItem();
    _setActive(1);
    me->tellParentAdjust();
    scriptprc("OnDelete");
    me->setIo(nullptr);
    save_Del();
    if (getName() && parent)
        parent->__OnChildSetName(nullptr, getName());
    _tidyVar();
    return true;
}

void ItemActive::delayDel(int ms)
{
    if (isDestroyed())
        return;
    if (ms < 0)
    {
        m_delTime = -1;
        return;
    }
    m_delTime = currentTimeMillis() + ms;
    // Only an updated item meets its deletion time.
    enableUpdate(2);
}

void ItemActive::_delInDestructor()
{
    const DeletingChildrenMark mark(this);
    if (m_child)
        m_child->delAll();
    _setActive(1);
}
