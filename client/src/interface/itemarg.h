#pragma once
// The item a script argument holds, as the classes that keep an item take
// it: the object asked for its "Item" interface; null for a number, a text
// or an object that is no item.
#include "item.h"
#include "scrivomembers.h"

namespace ksc
{
inline Item* ItemArgument(script::MemberArgs& args, int i)
{
    script::ScriptObject* o = args.object(i);
    if (!o)
        return nullptr;
    VREF asItem = o->QueryInterface("Item");
    return dynamic_cast<Item*>(asItem.get());
}
} // namespace ksc
