#pragma once
// The plug-in's start-up: the prototypes it registers with the script engine
// when it is loaded.
#include <new>

#include "ixmalloc.h"
#include "lumo2ctrl_api.h"
#include "scrivoobject.h"

// A prototype built in the shared allocator, tagged as the start-up's; null
// when the allocation fails (the class is then registered with null).
template <class T> script::ScrivoObject* lumo2ctrlPrototype(const char* file, int line)
{
    void* block = ixmalloc::getInstance()->allocate(sizeof(T), 0, file, line, "_initDll");
    if (!block)
        return nullptr;
    return new (block) T();
}

// Where the start-up hands each prototype: the script engine's addClass.
using Lumo2CtrlAddClass = void (*)(const char* name, script::ScrivoObject* prototype);
// Makes a new prototype of every class, in registration order, and hands
// each to add with its script name (null when its allocation failed). The
// start-up calls it once with the engine's addClass; the prototypes it made
// are never freed.
LUMO2CTRL_API void Lumo2CtrlRegisterClasses(Lumo2CtrlAddClass add);
