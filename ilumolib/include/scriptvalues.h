#pragma once
// The values the runtime hands to scripts: numbers and texts as the engine's
// value classes, and the factories of vectors and arrays an item offers
// (syspoint2, syspoint3, syspoint4, sysarray). Every value is made and freed
// through the one allocator this process links, whichever library drops the
// last reference.
#include "lumo2_api.h"
#include "scriptvalue.h"

namespace lumo2
{
// A new text value holding a copy of text (null reads as the empty text).
LUMO2_API script::VREF newStringObject(const char* text);
// A new number value.
LUMO2_API script::VREF newLongObject(long value);

// A new factory of T values; its new_object ignores its arguments and makes
// a T by T's default constructor.
template <class T> script::VREF newFactory()
{
    return script::VREF(new script::Factory<T>());
}
} // namespace lumo2
