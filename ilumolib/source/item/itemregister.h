#pragma once
// The live-item register: every item made while g_RecordAllItems is on, for
// the memory listing. Main thread only.
#include <vector>

class Item;

namespace itemregister
{
std::vector<Item*>& liveItems();
// Adds the item without looking for it first.
void add(Item* item);
// Removes one entry of the item, if any.
void remove(Item* item);
} // namespace itemregister
