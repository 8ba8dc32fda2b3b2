#pragma once
// Whether an item is being deleted because an item above it goes: its
// parent's (or an ancestor's) del, or destruction, is deleting its
// children. An item that refuses a deletion of its own while it still has
// work to do uses it to go with its parent all the same, so that a refusal
// never keeps the parent alive. Main thread only, as the item tree.
#include "lumo2_api.h"

class ItemActive;

LUMO2_API bool ItemAncestorGoing(const ItemActive* item);
