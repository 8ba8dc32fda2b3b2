#pragma once
// Finding the script items the player's character talks to, and reading
// what a script call answered. The items are the designers': each is looked
// up when needed, and a destroyed one counts as missing.
#include <initializer_list>
#include <string>

#include "item.h"
#include "window.h"

namespace selfitems
{
// A live item of that name under the window of who, or null.
inline Item* inWindow(Item* who, const char* name, int depth)
{
    Window* window = who ? who->getWindow() : nullptr;
    Item* found = window ? window->find(name, depth) : nullptr;
    return found && !found->isDestroyed() ? found : nullptr;
}

// The live item a script variable of the holder names, or null.
inline Item* itemVar(Item* holder, const char* name)
{
    script::ScriptObject* o = holder ? holder->getObjectOfValue(name) : nullptr;
    if (!o)
        return nullptr;
    VREF asItem = o->QueryInterface("Item");
    auto* item = dynamic_cast<Item*>(asItem.get());
    return item && !item->isDestroyed() ? item : nullptr;
}

// The whole number a call answered; false when it was not handled, failed
// or answered nothing.
inline bool longResult(const script::CFUNRESULT& r, long& out)
{
    if (!r.IsCall() || r.isError() || !r.hasValue())
        return false;
    out = r.value()->to_long();
    return true;
}

// The text a call answered; empty when it answered nothing.
inline std::string textResult(const script::CFUNRESULT& r)
{
    if (!r.IsCall() || r.isError() || !r.hasValue())
        return {};
    return std::string(r.value()->to_string().str());
}
// Calls the member on a live item, kept alive for the call; nothing for a
// missing or destroyed one.
inline void call(Item* on, const char* name, const script::Argument& args = script::Argument())
{
    if (!on || on->isDestroyed())
        return;
    script::VREFT<Item> keep(on);
    on->fun(name, args);
}

// An argument list of whole numbers.
inline script::ARGS ints(std::initializer_list<long> values)
{
    script::ARGS args;
    for (long v : values)
        args.add(v);
    return args;
}
} // namespace selfitems
