#pragma once
// The plug-in's start-up: its module instance and the prototypes it
// registers with the script engine when it is loaded.
#include <new>

#include "ixmalloc.h"
#include "scrivoobject.h"
#include "wintypes.h"

// The module instance the entry received; the table editor's dialog template
// is registered under it.
extern HINSTANCE g_hLumo2exInstance;

// A prototype built in the shared allocator, tagged as the start-up's; null
// when the allocation fails (the class is then registered with null).
template <class T>
script::ScrivoObject* lumo2exPrototype(const char* file, int line)
{
    void* block = ixmalloc::getInstance()->allocate(sizeof(T), 0, file, line, "_initDll");
    if (!block)
        return nullptr;
    return new (block) T();
}
