#pragma once
// The plug-in's start-up: the prototypes it registers with the script engine
// when it is loaded.
#include <new>

#include "ixmalloc.h"
#include "scrivoobject.h"

// A prototype built in the shared allocator, tagged as the start-up's; null
// when the allocation fails (the class is then registered with null).
template <class T>
script::ScrivoObject* lumo2ctrlPrototype(const char* file, int line)
{
    void* block = ixmalloc::getInstance()->allocate(sizeof(T), 0, file, line, "_initDll");
    if (!block)
        return nullptr;
    return new (block) T();
}
