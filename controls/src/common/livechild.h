#pragma once
// Controls that keep plain pointers to their own child items (the tool bar's
// icons and background, the drag item's picture) look them up here before
// use: a script may delete a child at any time, and a deleted child leaves
// the parent's child list at once, so a pointer that is no longer in the list
// is only compared, never followed.
#include "child.h"
#include "item.h"

// The child, when it is still one of parent's live children; else null.
template <class T>
T* LiveChildOf(Item* parent, T* child)
{
    if (!parent || !child)
        return nullptr;
    Child* children = parent->getChild();
    if (!children)
        return nullptr;
    for (int i = 0, n = children->size(); i < n; ++i)
    {
        Item* item = children->elementAt(i);
        if (item && dynamic_cast<T*>(item) == child)
            return item->isDestroyed() ? nullptr : child;
    }
    return nullptr;
}
